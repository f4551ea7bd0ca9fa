/*
 * Shows one photo tagger project as a preview, a map and a list with one row per trigger (tag),
 * where photos are added, removed, moved between triggers, enabled or disabled, imported from a
 * folder and exported. Each edit changes m_project first, refreshes the rows and the map, and then
 * calls saveProject, which asks m_saves for a write of the project file as projectSave describes
 * it. Photo files of removed rows are deleted only by a write that has already stored the file
 * without them, and a failed or refused save names them again through keepRemoved. When the drive
 * is slow, a waiting line over the map says so and later tells the outcome.
 */
#include "phototagger/window/ptmain.h"

#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSplitter>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "atomicfile/atomicfile.h"
#include "core/data.h"
#include "core/drive/drivenotice.h"
#include "core/drive/drivework.h"
#include "core/drive/noticeoverlay.h"
#include "core/drivewrites.h"
#include "core/prompt/prompt.h"
#include "core/waitline.h"
#include "phototagger/creation/ptdiag.h"
#include "phototagger/ptdata.h"
#include "phototagger/ptphotoimage.h"
#include "phototagger/ptprojectfile.h"
#include "phototagger/ui/ptadddiag.h"
#include "phototagger/ui/ptexport.h"
#include "phototagger/window/ptmap.h"
#include "phototagger/window/ptpreview.h"

namespace {
const char *const ToolBarStyle = "QToolBar {border-bottom: 0px solid black; border-top: 0px solid black;}";
}

PTMain::PTMain(PTData *project, QWidget *parent)
    : ToolWindow(parent), m_project(project)
{
    qDebug() << "[PTMain] Constructor START";
    // The window becomes the project's parent, and the destructor deletes it.
    m_project->setParent(this);
    m_projectName = m_project->getProjectName();
    m_map = new PTMap(m_project, this);
    m_preview = new PTPreview(this);

    m_list = new QTreeWidget(this);
    m_list->setHeaderLabels({QStringLiteral("#"), tr("Filename"), tr("Date"), tr("Height"), tr("Pitch"),
                             tr("Roll"), tr("Yaw")});
    m_list->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    // The filename and date columns get one and a half times the default width, for example 150
    // for a default of 100.
    const int wide = int(m_list->header()->defaultSectionSize() * 1.5);
    m_list->setColumnWidth(1, wide);
    m_list->setColumnWidth(2, wide);
    m_list->setAlternatingRowColors(true);
    // Sorting stays off so the rows keep the trigger order they are made in.
    m_list->setSortingEnabled(false);
    m_list->setRootIsDecorated(false);
    m_list->setAnimated(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setUniformRowHeights(true);

    auto *toolBar = new QToolBar(this);
    toolBar->setStyleSheet(QLatin1String(ToolBarStyle));
    auto makeAction = [&](const char *icon, const QString &tip) {
        auto *a = new QAction(QIcon(QLatin1String(icon)), QString(), this);
        a->setToolTip(tip);
        a->setStatusTip(tip);
        toolBar->addAction(a);
        return a;
    };
    m_addAct = makeAction(":/ptadd.png", tr("Add image(s) at selected position"));
    m_removeAct = makeAction(":/ptremove.png", tr("Remove images from the list"));
    m_enableAct = makeAction(":/pt_enable.png", tr("Disable points from the list"));
    m_importAct = makeAction(":/ptautoimport.png",
                             tr("Try to add automatically images in the right position of the list"));
    toolBar->addSeparator();
    m_upAct = makeAction(":/ptup.png", tr("Move selected images up to the next empty place"));
    m_downAct = makeAction(":/ptdown.png", tr("Move selected images down to the next empty place"));
    toolBar->addSeparator();
    m_exportAct = makeAction(":/ptexport.png", tr("Export data to another file format"));

    auto *top = new QSplitter(Qt::Horizontal, this);
    top->setHandleWidth(9);
    top->setChildrenCollapsible(false);
    top->addWidget(m_preview);
    top->addWidget(m_map);
    top->setSizes({500, 500});
    auto *bottom = new QWidget(this);
    auto *bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->addWidget(toolBar);
    bottomLayout->addWidget(m_list);
    auto *vertical = new QSplitter(Qt::Vertical, this);
    vertical->setHandleWidth(9);
    vertical->setChildrenCollapsible(false);
    vertical->addWidget(top);
    vertical->addWidget(bottom);
    m_notice = new DriveNotice(this);
    // The notice watches the folder that holds the project file.
    m_notice->setFolders({QFileInfo(m_project->projectFile()).absolutePath()});
    m_wait = new WaitLine(this);
    // Over the map's top edge: above the tab they would move the list and
    // the tools under the pointer as they come and go.
    m_notice->setContentsMargins(6, 2, 6, 2);
    m_wait->setContentsMargins(6, 2, 6, 2);
    auto *lines = new NoticeOverlay(m_map);
    lines->add(m_notice);
    lines->add(m_wait);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(vertical, 1);
    setContentsMargins(0, 0, 0, 0);

    // Which photos are damaged came with the project's read.
    QList<QTreeWidgetItem *> items;
    // Row i is made for tag i, so rows and tags start out in step; tagOf reads the tag back from
    // column 0.
    items.reserve(m_project->getCount());
    for (int i = 0; i < m_project->getCount(); ++i) {
        auto *item = new QTreeWidgetItem;
        fillRow(item, i);
        items.append(item);
    }
    m_list->addTopLevelItems(items);

    // Only the current item drives the preview, the map selection and the enable icon; other
    // selected rows do not.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current, const QModelIndex &) { selectionChanged(current); });
    connect(m_addAct, &QAction::triggered, this, &PTMain::addImages);
    connect(m_removeAct, &QAction::triggered, this, &PTMain::removeImage);
    connect(m_enableAct, &QAction::triggered, this, &PTMain::endisableItem);
    connect(m_importAct, &QAction::triggered, this, &PTMain::importImages);
    connect(m_upAct, &QAction::triggered, this, &PTMain::imageUp);
    connect(m_downAct, &QAction::triggered, this, &PTMain::imageDown);
    connect(m_exportAct, &QAction::triggered, this, &PTMain::exportProject);
    connect(m_map, &PTMap::itemSelected, this, &PTMain::mapItemSelected);
    m_map->updateItems();
    qDebug() << "[PTMain] Constructor END";
}

PTMain::~PTMain()
{
    qDebug() << "[PTMain] destructor";
    delete m_project;
}

void PTMain::fillRow(QTreeWidgetItem *item, int i)
{
    // Column 0 holds the 1-based tag padded to three digits, so tag 6 shows as 007.
    item->setText(0, QStringLiteral("%1").arg(i + 1, 3, 10, QLatin1Char('0')));
    item->setText(1, m_project->getImageName(i));
    item->setText(2, m_project->getTimeText(i));
    item->setText(3, m_project->getHeightText(i));
    item->setText(4, m_project->getPitchText(i));
    item->setText(5, m_project->getRollText(i));
    item->setText(6, m_project->getYawText(i));
    if (!m_project->isEnabled(i))
        setRowColour(item, false);
    markPhoto(item, i);
}

void PTMain::markPhoto(QTreeWidgetItem *item, int i)
{
    // A photo whose image data is cut off or damaged: red, as on the map.
    const bool damaged = m_project->isPhotoDamaged(i);
    // The icon in column 1 records the damaged state, so nothing is done when it already matches,
    // as for a damaged photo that already shows the icon.
    if (damaged == !item->icon(1).isNull())
        return;
    if (damaged) {
        item->setIcon(1, QIcon(QStringLiteral(":/icons/80/error")));
        item->setForeground(1, QColor(Qt::red));
        item->setToolTip(1, tr("The image data of this photo is cut off or damaged."));
    } else {
        item->setIcon(1, QIcon());
        // Clearing the mark gives the name column back the colour that its row's enabled state
        // calls for.
        item->setForeground(1, m_project->isEnabled(i)
                                   ? QApplication::palette().color(QPalette::Current, QPalette::Text)
                                   : QColor(Qt::gray));
        item->setToolTip(1, QString());
    }
}

void PTMain::setRowColour(QTreeWidgetItem *item, bool enabled)
{
    const QColor colour = enabled ? QApplication::palette().color(QPalette::Current, QPalette::Text)
                                  : QColor(Qt::gray);
    // Column 1 keeps its red while the damaged icon is set, so disabling a damaged row greys only
    // the other six columns.
    for (int c = 0; c < 7; ++c)
        if (c != 1 || item->icon(1).isNull())
            item->setForeground(c, colour);
}

void PTMain::refreshFileNames()
{
    // Reads every row's name and damaged mark from the project again, using the tag in column 0,
    // after anything has changed the names.
    for (int r = 0; r < m_list->topLevelItemCount(); ++r) {
        QTreeWidgetItem *item = m_list->topLevelItem(r);
        item->setText(1, m_project->getImageName(tagOf(item)));
        markPhoto(item, tagOf(item));
    }
}

bool PTMain::saveProject()
{
    // A project that did not load fully is never written. Removals waiting for this save go to
    // keepRemoved so their photos are named again; without removals, the refusal is shown as a
    // failed save.
    if (m_project->loadStatus() != PTData::Loaded) {
        m_project->updateZPTFile();  // refuses, and says why
        const QList<Removal> removals = std::exchange(m_toRemove, {});
        if (removals.isEmpty())
            saveEnded(m_project->errorString());
        else
            keepRemoved(removals, m_project->errorString());
        return false;
    }
    // One write at a time: the tags as they are then follow it.
    return m_saves.ask();
}

SaveQueue<>::Save PTMain::projectSave()
{
    // Taking the removals out stops a later save from deleting their files again; ended hands them
    // back if this save fails.
    const QList<Removal> removals = std::exchange(m_toRemove, {});
    QStringList photos;
    for (const Removal &r : removals)
        photos << r.files;
    const QString file = m_project->projectFile();
    const int type = m_project->getImageType();
    // File, type, tags and photo paths are captured by value, so the work never reads m_project
    // while it runs.
    const QVector<PTTag> tags = m_project->tags();
    // A drive that does not answer by its deadline is told here, the result
    // later.
    SaveQueue<>::Save save;
    save.path = file;
    save.what = tr("The photo tagger project \"%1\"").arg(m_projectName);
    // Returns an empty string on success and the failure text otherwise; the preview and photo
    // files of removed rows are deleted only after the project file was saved.
    save.work = [file, type, tags, photos](const DriveGate &gate) {
        QString reason;
        // Closed without saving before the file takes its name: the old
        // file and the photos stay.
        if (!PTProjectFile::save(file, type, tags, &reason, [&gate] { return gate.pass(); }))
            return AtomicFile::failureText(file, reason);
        for (const QString &photo : photos)
            QFile::remove(photo);
        return QString();
    };
    // When the save was late, the waiting line stays up so that saveEnded can tell the outcome on
    // it; a save that ends in time clears a line that is only waiting.
    save.ended = [this, removals](const QString &failure, bool inTime) {
        if (inTime && m_wait->isWaiting())
            m_wait->clear();  // a result told before stays
        // A failed save with removals restores their names; keepRemoved shows the error, so
        // saveEnded is skipped.
        if (!failure.isEmpty() && !removals.isEmpty()) {
            m_wait->clear();
            keepRemoved(removals, failure);
            return;
        }
        saveEnded(failure);
    };
    save.late = [this] { m_wait->waits(tr("Saving the project waits for the drive.")); };
    return save;
}

void PTMain::saveEnded(const QString &failure)
{
    // Success is told only when a waiting line was up, meaning the user saw the save wait; a quick
    // save stays silent.
    const bool wasWaiting = m_wait->isWaiting();
    if (failure.isEmpty()) {
        if (wasWaiting)
            m_wait->told(tr("The project was saved."));
    } else {
        m_wait->clear();
        Prompt::error(nullptr, tr("Can't save project"),
                      tr("The photo tagger project file could not be written. Your last change is "
                         "shown but not stored.\n\n%1").arg(failure));
    }
}

// Parses column 0 back to the 0-based tag, for example 012 gives 11.
int PTMain::tagOf(const QTreeWidgetItem *item) const { return item->text(0).toInt() - 1; }

// Gives the row numbers in the selection model's order, not sorted; moveImages sorts them itself.
QList<int> PTMain::selectedRows() const
{
    QList<int> rows;
    for (const QModelIndex &index : m_list->selectionModel()->selectedRows())
        rows.append(index.row());
    return rows;
}

void PTMain::noSelection()
{
    Prompt::info(nullptr, tr("No entry selected!"), tr("You have selected no entry!"));
}

void PTMain::selectionChanged(const QModelIndex &current)
{
    if (!current.isValid())
        return;
    const int row = current.row();
    qDebug() << QStringLiteral("[PTMain] selectionChanged %1").arg(row);
    const int n = tagOf(m_list->topLevelItem(row));
    // A tag outside the project's count leaves the preview and the map as they are.
    if (n < 0 || n >= m_project->getCount())
        return;
    const QString image = m_project->getImageName(n);
    qDebug() << "PT Image" << m_project->getImageType() << QFileInfo(image).completeBaseName();
    if (image.isEmpty())
        m_preview->setNoImage();
    else
        m_preview->requestImage(m_project->getProjectPath() + QLatin1Char('/')
                            + PTProjectFile::previewName(image, m_project->getImageType()));
    // The map numbers its items from 1, so row 0 is item 1.
    m_map->setSelectedItem(row + 1);
    // The button offers the opposite of the row's state: an enabled row shows the disable icon.
    m_enableAct->setIcon(QIcon(m_project->isEnabled(n) ? QStringLiteral(":/pt_disable.png")
                                                      : QStringLiteral(":/pt_enable.png")));
}

void PTMain::mapItemSelected(int number)
{
    // Numbers outside 1 to the row count are ignored. Setting the current item also runs
    // selectionChanged, which updates the preview.
    if (number < 1 || number > m_list->topLevelItemCount())
        return;
    m_list->setCurrentItem(m_list->topLevelItem(number - 1));
    m_map->setSelectedItem(number);
}

void PTMain::addImages()
{
    qDebug() << "[PTMain] addImages";
    // Only enabled triggers without a photo count as free: 10 rows with 6 photos and 1 disabled
    // empty row leave 3.
    int missing = 0;
    for (int i = 0; i < m_project->getCount(); ++i)
        if (m_project->isEnabled(i) && m_project->getImageName(i).isEmpty())
            ++missing;
    qDebug() << QStringLiteral("[PTMain] addImages missing_jpegs: %1").arg(missing);
    if (missing == 0) {
        Prompt::info(nullptr, tr("Can't add more images."),
                     tr("You can't add more images to this log file, because there is already an "
                        "image for each enabled trigger. Please delete images before adding new "
                        "ones, or enable additional triggers."));
        return;
    }
    // Adding starts at the current row, or at the first row when none is current.
    const int start = qMax(0, m_list->currentIndex().isValid() ? m_list->currentIndex().row() : 0);
    Data *data = Data::instance();
    // The chooser starts where exports went, but remembers the import folder.
    const QString folder = data->rememberedFolder(QStringLiteral("Last Photo Tagger Export Path"));
    QString filter;
    switch (m_project->getImageType()) {
    case PTImageArw: filter = tr("Sony Alpha Raw Files (*.ARW)"); break;
    case PTImageTiff: filter = tr("TIFF Files (*.tif)"); break;
    default: filter = tr("JPEG Files (*.jpg)"); break;
    }
    const QStringList files = Prompt::openFiles(this, tr("Add Images"), folder, filter);
    if (files.isEmpty()) {
        qDebug() << "[PTMain] addImages filename is empty -> return!";
        return;
    }
    // The first file's folder is remembered even when the count check below then refuses the
    // files.
    data->rememberFolder(QStringLiteral("Last Photo Tagger Import Path"), QFileInfo(files.first()).absolutePath());
    // More files than free triggers are refused as a whole, before any is copied.
    if (files.size() > missing) {
        Prompt::warning(nullptr, tr("Too many images!"),
                        tr("You can't add more images to the project than the number of missing images."));
        return;
    }
    // PTAddDiag places the files from start onward; the rows then read the names back from the
    // project before the save.
    PTAddDiag diag(files, start, m_project, this);
    diag.startDiag();
    if (!diag.errors().isEmpty())
        Prompt::error(nullptr, tr("Copy failed!"),
                      tr("%n photo(s) could not be added to the project.", nullptr, diag.errors().size())
                          + QStringLiteral("\n\n") + diag.errors().join(QLatin1Char('\n')));
    if (!diag.damaged().isEmpty())
        Prompt::warning(nullptr, PTPhotoImage::damagedTitle(), PTPhotoImage::damagedText(diag.damaged()));
    refreshFileNames();
    saveProject();
    m_map->updateItems();
}

void PTMain::removeImage()
{
    const QList<int> rows = selectedRows();
    if (rows.isEmpty()) {
        noSelection();
        return;
    }
    if (!Prompt::question(nullptr, tr("Removing image"),
                          tr("Are you sure you want to delete this image? It will be also removed "
                             "from the project.")))
        return;
    QStringList names;
    // Names of all tags, blanked for each removed row and then set back as a whole.
    for (int i = 0; i < m_project->getCount(); ++i)
        names << m_project->getImageName(i);
    for (int row : rows) {
        QTreeWidgetItem *item = m_list->topLevelItem(row);
        const int n = tagOf(item);
        const QString image = names.value(n);
        // A row without a photo has nothing to remove and is skipped.
        if (image.isEmpty())
            continue;
        const QString folder = m_project->getProjectPath() + QLatin1Char('/');
        // Each removal keeps the tag, the name and both files (preview, then photo), so a failed
        // save can name the photo again and a successful one can delete its files.
        m_toRemove << Removal{
            n, image,
            {folder + PTProjectFile::previewName(image, m_project->getImageType()), folder + image}};
        names[n] = QString();
    }
    // The photos leave the project now; their files go only when the save succeeds.
    m_project->setImageNames(names);
    refreshFileNames();
    saveProject();
    m_map->updateItems();
}

void PTMain::keepRemoved(const QList<Removal> &removals, const QString &why)
{
    // The file still names them: the photos stay, and so do their names.
    if (removals.isEmpty())
        return;
    QStringList names;
    for (int i = 0; i < m_project->getCount(); ++i)
        names << m_project->getImageName(i);
    QStringList kept;
    for (const Removal &r : removals) {
        // A name comes back only where its tag still exists and is still empty, so a photo placed
        // there since stays; the removed name is still listed as kept.
        if (r.tag < names.size() && names.at(r.tag).isEmpty())
            names[r.tag] = r.image;
        kept << r.image;
    }
    m_project->setImageNames(names);
    refreshFileNames();
    m_map->updateItems();
    Prompt::error(nullptr, tr("Can't save project"),
                  tr("The photo tagger project file could not be written, so the image "
                     "%1 was kept.").arg(kept.join(QStringLiteral(", ")))
                      + (why.isEmpty() ? QString() : QStringLiteral("\n\n") + why));
}

void PTMain::endisableItem()
{
    qDebug() << "[PTMain] endisableItem";
    const QList<int> rows = selectedRows();
    if (rows.isEmpty()) {
        noSelection();
        return;
    }
    // The first selected row decides for all of them: if it is enabled, every selected row is
    // disabled, so rows 2 (enabled) and 5 (disabled) both end up disabled.
    const bool disable = m_project->isEnabled(tagOf(m_list->topLevelItem(rows.first())));
    for (int row : rows) {
        QTreeWidgetItem *item = m_list->topLevelItem(row);
        setRowColour(item, !disable);
        m_project->setEnabled(tagOf(item), !disable);
    }
    // The icon again offers the opposite of the state just set.
    m_enableAct->setIcon(QIcon(disable ? QStringLiteral(":/pt_enable.png") : QStringLiteral(":/pt_disable.png")));
    m_map->updateItems();
    saveProject();
}

void PTMain::imageUp()
{
    qDebug() << "[PTMain] imageUp";
    moveImages(true);
}

void PTMain::imageDown()
{
    qDebug() << "[PTMain] imageDown";
    moveImages(false);
}

void PTMain::moveImages(bool up)
{
    QList<int> rows = selectedRows();
    if (rows.isEmpty()) {
        noSelection();
        return;
    }
    const int last = m_list->topLevelItemCount() - 1;
    // A selection that touches the edge in the direction of the move is refused before any search.
    if (up && rows.contains(0)) {
        Prompt::info(nullptr, tr("First entry!"), tr("You have selected the first entry of your list!"));
        return;
    }
    if (!up && rows.contains(last)) {
        Prompt::info(nullptr, tr("Last entry!"), tr("You have selected the last entry of your list!"));
        return;
    }
    // Sorting lets the search start beside the outermost selected row on the side the photos move
    // to.
    std::sort(rows.begin(), rows.end());
    // free becomes the nearest row past the selection whose name in column 1 is empty, which
    // refreshFileNames keeps in step with the project.
    int free = -1;
    if (up) {
        for (int r = rows.first() - 1; r >= 0; --r)
            if (m_list->topLevelItem(r)->text(1).isEmpty()) {
                free = r;
                break;
            }
    } else {
        for (int r = rows.last() + 1; r <= last; ++r) {
            qDebug() << m_list->topLevelItem(r)->text(1);
            if (m_list->topLevelItem(r)->text(1).isEmpty()) {
                free = r;
                break;
            }
        }
    }
    if (free < 0) {
        Prompt::info(nullptr, tr("Can't change image!"),
                     up ? tr("There is no free place for moving the image. Please first delete "
                             "images or enable disabled triggers.")
                        : tr("There is no free place for setting in the image. Please first delete "
                             "images or enable disabled triggers."));
        return;
    }
    QItemSelectionModel *selection = m_list->selectionModel();
    // Moves the current row to the free place without changing the selection; the change of
    // current also runs selectionChanged for the preview and the map.
    m_list->setCurrentItem(m_list->topLevelItem(free), 0, QItemSelectionModel::NoUpdate);
    if (!up)
        std::reverse(rows.begin(), rows.end());
    // Each swap moves a photo into the gap and leaves its old row empty for the next one. With
    // rows 3 and 4 moving up to a free row 1, photo 3 lands in row 1, photo 4 in row 3, row 4 ends
    // empty and row 2 keeps its photo.
    int target = free;
    for (int r : rows) {
        m_project->swapImages(tagOf(m_list->topLevelItem(r)), tagOf(m_list->topLevelItem(target)));
        // The selection follows the photos: the row a photo lands on is selected and the row it
        // left is deselected.
        selection->select(m_list->model()->index(target, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
        selection->select(m_list->model()->index(r, 0),
                          QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        target = r;
    }
    refreshFileNames();
    saveProject();
    m_map->updateItems();
    m_map->setSelectedItem(target + 1);
}

void PTMain::importImages()
{
    qDebug() << "[PTMain] importImages";
    if (!Prompt::question(nullptr, tr("Confirm importing"),
                          tr("Automatically imported images will replace all exisiting images in the "
                             "project, if a match is found. Are you sure you want to proceed?")))
        return;
    Data *data = Data::instance();
    const QString start = data->rememberedFolder(QStringLiteral("Last Photo Tagger Import Path"));
    const QString folder = Prompt::directory(this, QString(), start, QFileDialog::ShowDirsOnly);
    qDebug() << "[PTMain] importImages directory: " << folder;
    if (folder.isEmpty())
        return;
    // The parent of the chosen folder is remembered, so the next chooser opens beside it.
    QDir parent(folder);
    parent.cdUp();
    data->rememberFolder(QStringLiteral("Last Photo Tagger Import Path"), parent.absolutePath());
    qDebug() << QStringLiteral("[PTMain] importImages %1 %2").arg(m_projectName, folder);

    PTDiag diag(this);
    diag.setMergeOldProject(m_projectName, folder, m_project->getImageType());
    const int result = diag.exec();
    // A job stopped before its copy step accepts too, but copied nothing:
    // its matched names must not reach the project.
    if (result != 0 && diag.filesChanged()) {
        const QStringList names = diag.getImageOldProjectResult();
        // The names are taken only when there is exactly one per tag; a list of another length
        // leaves the project as it was.
        if (!names.isEmpty() && names.size() == m_project->getCount()) {
            m_project->setImageNames(names);
            // Damaged marks are cleared until the check below reports on the new photos.
            m_project->setDamagedPhotos({});
            refreshFileNames();
            // Their previews are looked at on the project's drive, before
            // the save that follows (its answer comes first).
            const QString folder = m_project->getProjectPath();
            DriveWork::run(
                folder, this,
                [folder, type = m_project->getImageType(), names] { return PTData::damagedPhotos(folder, type, names); },
                [this, names](const QSet<QString> &damaged) {
                    // The check's answer is used only if the project still holds exactly the names
                    // that were checked.
                    if (m_project->getCount() != names.size())
                        return;
                    for (int i = 0; i < names.size(); ++i)
                        if (m_project->getImageName(i) != names.at(i))
                            return;  // another photo set came meanwhile
                    m_project->setDamagedPhotos(damaged);
                    refreshFileNames();
                    m_map->updateItems();  // this may come after the import ended
                });
            saveProject();
        }
    } else if (diag.filesChanged()) {
        // The job had begun to change the folder: what is left of the old
        // photos no longer matches the names, so start from a clean folder
        // (on the drive's thread; the project is saved once it is made).
        const QString path = m_project->getProjectPath();
        // The names are cleared at once, so no row points at photos that are being removed.
        m_project->clearImageNames();
        refreshFileNames();
        // Shared with the late callback and set when the drive did not answer in time, so the
        // waiting line was shown.
        auto late = std::make_shared<bool>(false);
        DriveWrites::run(
            path, this, tr("The photo tagger project \"%1\"").arg(m_projectName),
            [path] {
                // Removes the project folder and makes it again, empty; the callback below gets a
                // reason, which is empty when nothing failed.
                Data::removeDirRecursively(path);
                return AtomicFile::makeFolders(QFileInfo(path).absolutePath(), path);
            },
            [this, path, late](const QString &why) {
                // A failure is only logged; the project is saved either way.
                if (!why.isEmpty())
                    qWarning().noquote() << "[PTMain]" << AtomicFile::failureText(path, why);
                // A save that ends in time clears the line: told here then.
                if (saveProject() && *late && !m_saves.busy())
                    m_wait->told(tr("The project was saved."));
                refreshFileNames();
                m_map->updateItems();
            },
            [this, late] {
                *late = true;
                m_wait->waits(tr("Saving the project waits for the drive."));
            });
    }
    // Runs however the dialog ended, including when nothing changed.
    m_map->updateItems();
}

void PTMain::exportProject()
{
    // exec blocks until the export dialog closes.
    PTExport dialog(m_project, this);
    dialog.exec();
}
