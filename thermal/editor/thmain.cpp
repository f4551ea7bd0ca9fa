/*
 * Builds the thermal editor tab: the current image's view with a vertical tool bar, a scale bar
 * with its scale menu, the image list below and the values panel on the right, and wires their
 * signals to each other and to the THData project. Images are read and exports checked and written
 * on the drive's thread through DriveFill, DriveWork and DriveWrites. Each answer comes back here
 * and is dropped when it no longer fits what is shown. Saves go through m_saves, which takes one
 * write at a time from projectSave, and m_changes counts edits so that a save clears the modified
 * mark only when nothing changed during it.
 */
#include "thermal/editor/thmain.h"

#include <QAction>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QMenu>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "atomicfile/atomicfile.h"
#include "core/data.h"
#include "core/drive/drivenotice.h"
#include "core/drive/drivework.h"
#include "core/drive/noticeoverlay.h"
#include "core/drivefill.h"
#include "core/drivewrites.h"
#include "core/pngicon.h"
#include "core/prompt/prompt.h"
#include "core/waitline.h"
#include "thermal/araheader.h"
#include "thermal/editor/thbottom.h"
#include "thermal/editor/thimageexport.h"
#include "thermal/editor/thright.h"
#include "thermal/project/thdata.h"
#include "thermal/project/thermalpaths.h"
#include "thermal/thermalrenderer.h"
#include "thermal/view/thscale.h"
#include "thermal/view/thscaleall.h"
#include "thermal/view/thview.h"

namespace {
const char *const kToolBarStyle = "QToolBar {border-bottom: 0px solid black; border-top: 0px solid black;}";

struct ExportFormat {
    const char *key;
    const char *filter;
};
// Each key is the first three letters of a writer format in lower case. exportFilter offers only
// the keys the running Qt can write, and extensionForFilter maps a chosen filter back: "TIF - ..."
// gives ".tif".
const ExportFormat kExtraFormats[] = {
    {"png", "PNG - Portable Network Graphics (*.png)"}, {"bmp", "BMP - Windows Bitmap (*.bmp)"},
    {"eps", "EPS - Encapsulated PostScript (*.eps)"},   {"tga", "TGA - Targa Image File (*.tga)"},
    {"tif", "TIF - Tagged Image File Format (*.tif)"},  {"pcx", "PCX - Picture Exchange V3.0 (*.pcx)"},
    {"ppm", "PPM - Portable Pixmap (*.ppm)"},           {"rgb", "RGB - SGI Image File (*.rgb)"},
    {"xpm", "XPM - X Pixmap Format (*.xpm)"},
};
}  // namespace

THMain::THMain(THData *project, QWidget *parent) : ToolWindow(parent), m_project(project)
{
    qDebug() << "[THMain] Constructor START";
    // Without a project the tab is still built, and the connections to the project below are
    // skipped.
    if (!project)
        qDebug() << "[THMain] Constructor ERROR: tdata == NULL!";

    m_view = new THView;
    m_scale = new THScale;
    m_right = new THRight;
    m_bottom = new THBottom(project);

    auto *tools = new QToolBar;
    tools->setOrientation(Qt::Vertical);
    tools->setMovable(false);
    tools->setStyleSheet(QString::fromLatin1(kToolBarStyle));
    // The label shows only where the icon is missing from the resources.
    auto add = [&](const char *icon, const QString &label, const QString &tip, bool checkable) {
        QAction *a = tools->addAction(PngIcon::fromFile(QString::fromLatin1(icon)), label);
        a->setToolTip(tip);
        a->setStatusTip(tip);
        a->setCheckable(checkable);
        // m_actions holds every tool bar action so setToolsEnabled can switch them together.
        m_actions << a;
        return a;
    };
    QAction *select = add(":/wp_pfeil.png", tr("Select"), tr("Select and edit an item on your thermal image"), true);
    select->setChecked(true);
    QAction *point = add(":/th_point.png", tr("Point"), tr("Add a measurement point on the thermal image"), true);
    QAction *rect = add(":/th_rect.png", tr("Area"), tr("Add rectangle to examine highest and lowest temperature in area"), true);
    QAction *circle = add(":/th_circle.png", tr("Circle"), QString(), true);
    // Circle and line are hidden but stay in m_modeActions, so modes 3 and 4 keep their place.
    circle->setVisible(false);
    QAction *line = add(":/th_meas.png", tr("Line"), QString(), true);
    line->setVisible(false);
    m_modeActions = {select, point, rect, circle, line};
    tools->addSeparator();
    QAction *origin = add(":/th_autoscale.png", tr("1:1"), tr("Scale image to origin size"), false);
    QAction *zoomIn = add(":/th_zoomin.png", tr("Zoom +"), tr("Zoom in the image"), false);
    QAction *zoomOut = add(":/th_zoomout.png", tr("Zoom -"), tr("Zoom out the image"), false);
    tools->addSeparator();
    QAction *exportAction = add(":/th_export.png", tr("Export"), tr("Export single image"), false);

    m_scaleButton = new QToolButton;
    m_scaleButton->setFixedWidth(100);
    m_scaleButton->setAutoRaise(true);
    m_scaleButton->setPopupMode(QToolButton::InstantPopup);
    m_scaleButton->setText(tr("Full Scale"));
    auto *menu = new QMenu(tr("Scale"), m_scaleButton);
    menu->setIcon(QIcon(QStringLiteral(":/th_export.png")));
    m_full = menu->addAction(QIcon(QStringLiteral(":/th_scale_full.png")), tr("Full scale"));
    m_deep = menu->addAction(QIcon(QStringLiteral(":/th_scale_deep.png")), tr("Deep scale"));
    menu->addSeparator();
    m_auto = menu->addAction(QIcon(QStringLiteral(":/th_scale_auto.png")), tr("Autoscale"));
    m_enter = menu->addAction(QIcon(QStringLiteral(":/th_scale_enter.png")), tr("Enter scale..."));
    m_all = menu->addAction(QIcon(QStringLiteral(":/th_scale_all.png")), tr("Scale all..."));
    m_scaleButton->setMenu(menu);
    // The tools stay disabled until an image has been shown.
    setToolsEnabled(false);

    auto *container = new QWidget;
    auto *top = new QHBoxLayout;
    top->addWidget(tools);
    top->addWidget(m_view, 1);
    auto *bottomRow = new QHBoxLayout;
    bottomRow->addWidget(m_scaleButton);
    bottomRow->addWidget(m_scale, 1);
    auto *column = new QVBoxLayout(container);
    column->addLayout(top, 1);
    column->addLayout(bottomRow);
    auto *vertical = new QSplitter(Qt::Vertical);
    vertical->addWidget(container);
    vertical->addWidget(m_bottom);
    auto *horizontal = new QSplitter(Qt::Horizontal);
    horizontal->addWidget(vertical);
    horizontal->addWidget(m_right);
    m_right->setMinimumWidth(200);  // more where the window has the room (its stretch)
    vertical->setStretchFactor(0, 3);
    vertical->setStretchFactor(1, 1);
    horizontal->setStretchFactor(0, 3);
    horizontal->setStretchFactor(1, 1);
    for (QSplitter *s : {vertical, horizontal}) {
        s->setChildrenCollapsible(false);
        s->setHandleWidth(1);
        s->setContentsMargins(0, 0, 0, 0);
        s->setStyleSheet(QStringLiteral("QSplitter::handle { background-color: black }"));
    }
    m_notice = new DriveNotice(this);
    // The notice starts on the thermal folder; projectSave sets it to the project file's folder,
    // and exportFile adds export folders.
    m_notice->setFolders({ThermalPaths::thermalFolderPath()});
    m_wait = new WaitLine(this);
    // The image list reports its copy deletions on the same line as saves and exports.
    m_bottom->setWaitLine(m_wait);
    // Over the image's top edge: above the tab they would move the image
    // list and the tools under the pointer as they come and go.
    m_notice->setContentsMargins(6, 2, 6, 2);
    m_wait->setContentsMargins(6, 2, 6, 2);
    auto *lines = new NoticeOverlay(m_view);
    lines->add(m_notice);
    lines->add(m_wait);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(horizontal, 1);

    connect(zoomIn, &QAction::triggered, m_view, &THView::zoomIn);
    connect(zoomOut, &QAction::triggered, m_view, &THView::zoomOut);
    connect(origin, &QAction::triggered, m_view, &THView::setOriginSize);
    connect(exportAction, &QAction::triggered, this, &THMain::exportFile);
    connect(m_scale, &THScale::updateMinValue, m_view, &THView::changeScaleMin);
    connect(m_scale, &THScale::updateMaxValue, m_view, &THView::changeScaleMax);
    connect(m_view, &THView::arrangeMinMax, m_scale, &THScale::setScaleValues);
    connect(m_bottom, &THBottom::itemSelected, this, &THMain::openFileIndex);
    if (project)
        connect(m_view, &THView::updateMinMax, project, &THData::minmaxUpdated);
    connect(m_view, &THView::updateMinMax, m_right, &THRight::updateMinMax);
    connect(m_full, &QAction::triggered, this, &THMain::fullScale);
    connect(m_deep, &QAction::triggered, this, &THMain::deepScale);
    connect(m_auto, &QAction::triggered, this, &THMain::autoScale);
    connect(m_enter, &QAction::triggered, this, &THMain::enterScale);
    connect(m_all, &QAction::triggered, this, &THMain::allScale);
    connect(select, &QAction::triggered, this, &THMain::selectMode);
    connect(point, &QAction::triggered, this, &THMain::pointMode);
    connect(rect, &QAction::triggered, this, &THMain::rectangleMode);
    connect(circle, &QAction::triggered, this, &THMain::circleMode);
    connect(line, &QAction::triggered, this, &THMain::lineMode);
    if (project) {
        connect(m_view, &THView::newPoint, project, &THData::newPointAdded);
        connect(m_view, &THView::changePoint, project, &THData::pointValuesChanged);
        connect(m_view, &THView::deletePoint, project, &THData::pointDeleted);
    }
    connect(m_view, &THView::newPoint, m_right, &THRight::newPointAdded);
    connect(m_view, &THView::changePoint, m_right, &THRight::pointValuesChanged);
    connect(m_view, &THView::deletePoint, m_right, &THRight::pointDeleted);
    connect(m_view, &THView::newRectAngle, this, &THMain::newRectAngle);
    connect(m_view, &THView::newRectAngleLoaded, this, &THMain::newRectAngleLoaded);
    connect(m_right, &THRight::deleteRectENTF, this, &THMain::deleteRect);
    if (project) {
        connect(m_right, &THRight::orientChanged, project, &THData::orientChanged);
        connect(m_right, &THRight::idnumberChanged, project, &THData::idNumberChanged);
    }
    connect(m_right, &THRight::orientChanged, m_view, &THView::setOrient);
    connect(m_right, &THRight::idnumberChanged, m_view, &THView::changeID);
    connect(m_view, &THView::dataChanged, this, &THMain::dataChanged);
    connect(m_bottom, &THBottom::dataChanged, this, &THMain::dataChanged);
    connect(m_bottom, &THBottom::saveProj, this, &THMain::saveProjectSignal);
    // The tab's "*" follows the project's changes.
    connect(this, &THMain::dataChanged, this, [this] {
        // A save records the count it started from and compares it when it ends.
        ++m_changes;
        setModified(true);
        // A waiting text is kept, because the drive is still slow and an edit does not change
        // that.
        if (!m_wait->isWaiting())
            m_wait->clear();  // a save told of is no news after an edit
    });
    qDebug() << "[THMain] Constructor END";
}

QString THMain::projectName() const
{
    return m_project ? m_project->projectName : QString();
}

bool THMain::save(QString *error)
{
    if (!m_project) {
        if (error)
            *error = tr("No project is open.");
        return false;
    }
    // Told here, in time or late: no error text for the caller.
    if (error)
        error->clear();
    // One write at a time: what changed since is written after it.
    return m_saves.ask();
}

SaveQueue<>::Save THMain::projectSave()
{
    // Path and content are copied now: the work runs later on the drive's thread and does not read
    // m_project.
    const QString file = m_project->projectFile;
    const THProjectFileContent content = m_project->content();
    // A save that starts at 5 and ends after an edit has raised m_changes to 6 leaves the tab
    // modified.
    const quint64 changes = m_changes;
    // The notice now watches only the folder of the project's file.
    m_notice->setFolders({QFileInfo(file).absolutePath()});
    // A drive that does not answer by its deadline is told on this tab, and
    // the result when it comes.
    SaveQueue<>::Save save;
    save.path = file;
    save.what = tr("The thermal project \"%1\"").arg(projectName());
    // Closed without saving before the file takes its name: the old file
    // stays.
    save.work = [file, content](const DriveGate &gate) {
        return THData::write(file, content, [&gate] { return gate.pass(); });
    };
    save.ended = [this, changes](const QString &failure, bool inTime) {
        if (inTime && m_wait->isWaiting())
            m_wait->clear();  // a result told before stays
        saveEnded(changes, failure, inTime);
    };
    save.late = [this] { m_wait->waits(tr("Saving \"%1\" waits for the drive.").arg(projectName())); };
    return save;
}

void THMain::saveEnded(quint64 changes, const QString &failure, bool inTime)
{
    if (failure.isEmpty()) {
        // What changed while the save was under way is not in it: still
        // modified, and written next.
        if (changes == m_changes)
            setModified(false);
        // Success that came late is told on the line only while it still waits, and savedLater
        // reports the file as written now.
        if (!inTime) {
            if (m_wait->isWaiting())
                m_wait->told(tr("\"%1\" was saved.").arg(projectName()));
            emit savedLater();
        }
    } else {
        // A failure clears the line, and the warning dialog tells what went wrong.
        m_wait->clear();
        Prompt::warning(this, tr("Save Project"), failure);
    }
}

bool THMain::isSaving() const
{
    return m_saves.busy();
}

bool THMain::saveProject(QString *error)
{
    return save(error);
}

QList<QAction *> THMain::scaleActions() const
{
    return {m_full, m_deep, m_auto, m_enter, m_all};
}

void THMain::setToolsEnabled(bool enabled)
{
    for (QAction *a : qAsConst(m_actions))
        a->setEnabled(enabled);
    m_scaleButton->setEnabled(enabled);
    m_scale->setEnabled(enabled);
}

void THMain::setMode(int mode)
{
    // Only the action at index mode is checked, so the mode actions act as one choice.
    for (int i = 0; i < m_modeActions.size(); ++i)
        m_modeActions[i]->setChecked(i == mode);
    m_view->setMode(mode);
}

void THMain::selectMode() { setMode(0); }
void THMain::pointMode() { setMode(1); }
void THMain::rectangleMode() { setMode(2); }
void THMain::circleMode() { setMode(3); }
void THMain::lineMode() { setMode(4); }

void THMain::openFileIndex(int i)
{
    qDebug() << "[THMain] openFileIndex";
    // An index outside the project's images is ignored.
    if (!m_project || i < 0 || i >= m_project->imageCount())
        return;
    // Read on the project's drive: one that does not answer holds only its
    // thread (the tab's notice says so), and the image shows once it
    // answered, unless another one was picked meanwhile.
    const QString path = m_project->imagePath(i);
    // Each pick takes a newer ticket, and an answer with an older one is dropped, so clicking
    // quickly shows only the last image picked.
    const quint64 ticket = m_imageRead.next();
    ++m_imageReads;
    DriveFill::show(
        path, this,
        [path]() -> std::optional<QByteArray> {
            QFile file;
            if (!AtomicFile::openToRead(file, path))
                return std::nullopt;
            return file.readAll();
        },
        [this, i, path, ticket](const std::optional<QByteArray> &bytes) {
            --m_imageReads;
            // The answer is also dropped when index i no longer names the same path, for example
            // after a removal shifted the images, or when the file could not be opened.
            if (bytes && m_imageRead.isLatest(ticket) && i < m_project->imageCount() && m_project->imagePath(i) == path)
                showFileIndex(i, bytes->left(512), bytes->mid(512));
        });
}

void THMain::showFileIndex(int i, const QByteArray &header, const QByteArray &pixels)
{
    const int min = m_project->scaleMin.value(i);
    const int max = m_project->scaleMax.value(i);
    // Data the view rejects shows no image and disables the tools; the rest of the panel is still
    // filled.
    if (m_view->setImageData(header, pixels, min, max)) {
        setToolsEnabled(true);
    } else {
        m_view->showNoImage();
        setToolsEnabled(false);
    }
    m_right->clearRects();
    m_scale->setScaleValues(QPoint(min, max));
    // The project's current image changes here, when an answer is shown, not at the moment of the
    // pick.
    m_project->setCurrentIndex(i);
    m_project->setCurrentImageRawData(pixels, m_view->image().size());
    m_right->fillHistogram(m_view->rawData(), QPoint(min, max));
    m_project->setCurrentMeasurementType(m_right->fillHeader(header));
    m_scaleButton->setText(tr("Full Scale"));
    // Each image shown starts on full scale, matching the button's text set above.
    m_scale->setScaleRange(ThermalRenderer::fullScaleMin, ThermalRenderer::fullScaleMax);
    if (THDataPointList *points = m_project->currentPointList()) {
        m_right->loadPoints(*points);
        m_view->setPoints(*points);
    }
    QList<QRectF> rects;
    if (QList<QRectF *> *stored = m_project->currentRectList())
        for (const QRectF *r : qAsConst(*stored))
            rects << *r;
    m_view->setRectangles(rects);
}

void THMain::newRectAngle(QPointF startP, QPointF stopP)
{
    double min, max, mean;
    QPointF minPos, maxPos;
    m_view->markRectangleMinMax(startP, stopP, min, max, mean, minPos, maxPos, false);
    // Without a project the rectangle gets id 0 and is not stored.
    const int id = m_project ? m_project->addRect(startP, stopP) : 0;
    m_right->newRectAngleAdded(id, min, max, mean);
    m_view->addRectangle(id, startP, stopP);
    emit dataChanged();
}

void THMain::newRectAngleLoaded(QPointF startP, QPointF stopP, int id)
{
    double min, max, mean;
    QPointF minPos, maxPos;
    // A loaded rectangle passes true here and emits no dataChanged, because it comes from the
    // project and is no edit.
    m_view->markRectangleMinMax(startP, stopP, min, max, mean, minPos, maxPos, true);
    m_right->newRectAngleAdded(id, min, max, mean);
    m_view->addRectangle(id, startP, stopP);
}

void THMain::deleteRect(int id)
{
    if (m_project)
        m_project->removeRect(id);
    m_view->deleteRectangle(id);
    m_right->deleteRect(id);
    emit dataChanged();
}

void THMain::fullScale()
{
    m_scaleButton->setText(tr("Full Scale"));
    minMax(false);
}

void THMain::deepScale()
{
    m_scaleButton->setText(tr("Deep Scale"));
    minMax(true);
}

void THMain::autoScale()
{
    m_view->autoScale();
}

void THMain::minMax(bool deep)
{
    // Full scale sets the scale bar to the renderer's fixed full range, while deep scale narrows
    // it to the image's own minimum and maximum.
    if (!deep) {
        m_scale->setScaleRange(ThermalRenderer::fullScaleMin, ThermalRenderer::fullScaleMax);
        return;
    }
    const QPoint mm = m_view->getImageMinMax();
    qDebug() << "minMax" << mm;
    // With an image spanning 100..400 and a scale set to 50..380, the minimum lies outside. The
    // user is asked, and a No puts the button back to Full Scale while the range stays as it was.
    if (m_view->scaleMin() < mm.x() || m_view->scaleMax() > mm.y()) {
        const int answer = Prompt::message(
            nullptr, QStringLiteral(":/icons/80/info"), tr("Current setting out or range"),
            tr("The current set minimal and/or maximal value is out of range of the minimal and/or "
               "maximal value of the image. The image have to be autoscaled.<br><br>Are you sure you "
               "want to proceed?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        if (answer == QMessageBox::No) {
            m_scaleButton->setText(tr("Full Scale"));
            return;
        }
        m_view->autoScale();
    }
    m_scale->setScaleRange(mm.x(), mm.y());
}

void THMain::enterScale()
{
    THScaleAll dialog(m_project, this);
    // A cancelled dialog changes nothing.
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QPoint mm = dialog.result();
    m_scale->setScaleValues(mm);
    m_view->setScaleMinMax(mm.x(), mm.y());
}

void THMain::allScale()
{
    const int answer = Prompt::message(
        this, QStringLiteral(":/icons/80/question"), tr("Confirm operation"),
        tr("All image temperature/raw value will be scaled to the values of the current image. Are you sure?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // Only a No, or a missing project, stops here.
    if (answer == QMessageBox::No || !m_project)
        return;
    m_project->applyCurrentScaleToAll();
    emit dataChanged();
}

QString THMain::exportFilter()
{
    QString filter = QStringLiteral("JPG - JPEG File Interchange Format (*.jpg)");
    QSet<QString> supported;
    // Writer formats are cut to three lower-case letters before the keys are compared; JPG is
    // offered first without a check.
    for (const QByteArray &f : QImageWriter::supportedImageFormats())
        supported.insert(QString::fromLatin1(f.left(3)).toLower());
    for (const ExportFormat &f : kExtraFormats)
        if (supported.contains(QString::fromLatin1(f.key)))
            filter += QStringLiteral(";;") + QString::fromLatin1(f.filter);
    return filter;
}

QString THMain::extensionForFilter(const QString &filter)
{
    // "PNG - ..." gives "png" and ".png". A filter that matches no key gives an empty string,
    // which exportFile turns into ".jpg".
    const QString key = filter.left(3).toLower();
    if (key == QLatin1String("jpg"))
        return QStringLiteral(".jpg");
    for (const ExportFormat &f : kExtraFormats)
        if (key == QLatin1String(f.key))
            return QLatin1Char('.') + key;
    return QString();
}

void THMain::exportFile()
{
    qDebug() << "[THMain] exportFile";
    // m_exporting allows a single export until its write answers or the user declines to
    // overwrite.
    if (m_exporting)
        return;  // the one under way is told when its drive answers
    Data *data = Data::instance();
    const QString start = data->rememberedFolder(QStringLiteral("Last Thermal Editor Export Path"));
    Prompt::Request request;
    request.kind = Prompt::Request::SaveFile;
    request.parent = this;
    request.title = tr("Export to Image");
    request.directory = start;
    request.filter = exportFilter();
    // Overwriting is asked below, after the existence check on the drive's thread, not by the file
    // dialog.
    request.options = QFileDialog::DontConfirmOverwrite;
    const Prompt::Answer answer = Prompt::choose(request);
    if (answer.paths.isEmpty() || answer.paths.first().isEmpty())
        return;
    QString fileName = answer.paths.first();
    QString ext = extensionForFilter(answer.selectedFilter);
    if (ext.isEmpty())
        ext = QStringLiteral(".jpg");  // the first filter
    // With the PNG filter "scan" becomes "scan.png", while "Scan.PNG" is kept because the check
    // ignores case.
    if (!fileName.toLower().endsWith(ext))
        fileName += ext;
    const QString folder = QFileInfo(fileName).absolutePath();
    data->rememberFolder(QStringLiteral("Last Thermal Editor Export Path"), folder);
    // The target folder joins the notice, so a slow export drive is told on the tab.
    if (!m_notice->folders().contains(folder))
        m_notice->setFolders(m_notice->folders() << folder);
    // The image and header are taken now, so edits made while the drive is answering do not reach
    // this export.
    const QImage image = m_view->sceneImage();
    const QByteArray header = m_view->header();
    // Looked at and written on the target's drive: one that does not answer
    // is said on the tab, and what became of the export when it answers.
    m_exporting = true;
    DriveWork::run(
        fileName, this, [fileName] { return QFileInfo::exists(fileName); },
        [this, image, header, fileName](bool there) {
            if (there) {
                Prompt::Request ask;
                ask.parent = this;
                ask.iconPath = QStringLiteral(":/icons/80/question");
                ask.text = tr("File already exists.");
                ask.informativeText = tr("Do you want to overwrite it?");
                ask.buttons = QMessageBox::Yes | QMessageBox::No;
                ask.defaultButton = QMessageBox::No;
                if (Prompt::ask(ask) != QMessageBox::Yes) {
                    // Declining leaves the file alone, frees the export and removes any waiting
                    // text.
                    m_exporting = false;
                    if (m_wait->isWaiting())
                        m_wait->clear();
                    return;
                }
            }
            writeExport(image, header, fileName);
        },
        [this] { m_wait->waits(tr("Exporting the image waits for the drive.")); });
}

void THMain::writeExport(const QImage &image, const QByteArray &header, const QString &fileName)
{
    // Carries the result and error back from the drive's thread; failed() gives the error only for
    // Failed and is empty otherwise.
    struct Exported {
        THImageExport::Result result = THImageExport::Result::Failed;
        QString error;
        QString failed() const { return result == THImageExport::Result::Failed ? error : QString(); }
    };
    DriveWrites::run(
        fileName, this, tr("The image %1").arg(QFileInfo(fileName).fileName()),
        [image, header, fileName](const DriveGate &gate) {
            Exported out;
            out.result = THImageExport::write(image, AraHeader(header), fileName, &out.error,
                                              [&gate] { return gate.pass(); });
            return out;
        },
        [this, fileName](const Exported &out) {
            m_exporting = false;
            // On a waiting line, a failure clears it, since the error dialog tells the rest; any
            // write turns it into the export's news.
            if (m_wait->isWaiting()) {
                if (out.result == THImageExport::Result::Failed)
                    m_wait->clear();
                else
                    m_wait->told(tr("The image was exported to %1.").arg(fileName));
            }
            const QString &error = out.error;
            switch (out.result) {
            // Written with an error text means the file was written but may not be on the drive.
            case THImageExport::Result::Written:
                if (!error.isEmpty())
                    Prompt::warning(this, tr("Export not sure"),
                                    tr("The image was saved, but it may not be on the drive.") + QStringLiteral("<br><br>")
                                        + error.toHtmlEscaped());
                break;
            // Missing tags are reported as an error even though the image itself was written.
            case THImageExport::Result::WrittenWithoutTags:
                Prompt::error(this, tr("Export failed"),
                              tr("The image was saved, but its EXIF tags could not be written to %1.").arg(fileName.toHtmlEscaped())
                                  + (error.isEmpty() ? QString() : QStringLiteral("<br><br>") + error.toHtmlEscaped()));
                break;
            case THImageExport::Result::Failed:
                Prompt::error(this, tr("Export failed"),
                              tr("The image could not be saved to %1.").arg(fileName.toHtmlEscaped()) + QStringLiteral("<br><br>")
                                  + error.toHtmlEscaped());
                break;
            }
        },
        [this] { m_wait->waits(tr("Exporting the image waits for the drive.")); });
}
