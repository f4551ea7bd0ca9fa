/*
 * Builds Radiconv's window and takes a run from the listed recordings to converted files. Paths
 * from arguments, dialogs and drops go to the RecordingFinder, and its results fill the FileModel.
 * Convert checks or makes the target folder on its drive's thread through DriveWork, then
 * targetLooked hands the list to an AraConverter, whose started, progress and finished signals
 * drive the progress dialog and the final report. m_converting spans the whole run: while it is
 * on, the controls rest and a timer looks at each drive the run uses. m_closing turns a close
 * during a run into a close once the run has ended or been called off.
 */
#include "radiconv/mainwindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "radiconv/araconverter.h"
#include "radiconv/droparea.h"
#include "radiconv/droplist.h"
#include "radiconv/filelistdelegate.h"
#include "radiconv/filemodel.h"
#include "atomicfile/atomicfile.h"
#include "settings/settingsstore.h"
#include "core/drive/drivenotice.h"
#include "core/drive/noticeroom.h"
#include "core/prompt/prompt.h"

namespace {

// Shown as the right-aligned label at the bottom of the window.
const char *const version = RADICONV_VERSION;

// Together with application, names the settings file and the legacy file it may be read from.
const char *const organization = "Brisolan Technologies";
const char *const application = "Korvel Radiconv";

// The keys Radiconv keeps.
const SettingsKey TargetLocation{"TargetLocation", QMetaType::QString, [] { return QVariant(QDir::homePath()); }};

// Installed as the store's failure handler: the reason is first framed by AtomicFile for the file,
// then by the store. The prompt has no parent because the store is set up before the window
// exists.
void tellSettingsFailure(const QString &file, const QString &reason)
{
    Prompt::error(nullptr, QStringLiteral("Korvel Radiconv"),
                  SettingsStore::failureText(AtomicFile::failureText(file, reason)));
}

// Installed as the store's wait handler at exit: status is handed on so the prompt can show it
// while it waits, and it offers to quit without saving. Its result is whatever Prompt::waitWhile
// gives back.
bool showSettingsWait(const std::function<QString()> &status)
{
    return Prompt::waitWhile(nullptr, QStringLiteral("Korvel Radiconv"), status, QStringLiteral("Quit without saving"));
}

}  // namespace

// The lambda runs once, on the first call, since a function-local static is initialised only once.
// main() makes that first call before the window is built, so any damage warning comes first.
SettingsStore *MainWindow::settings()
{
    // One store for the process, never destroyed: main() saves it at the end.
    static SettingsStore *store = [] {
        // Made on the heap and never deleted, so it outlives the window for the saveAtExit call in
        // main().
        auto *s = new SettingsStore(SettingsStore::pathFor(QLatin1String(organization), QLatin1String(application)));
        // Both handlers are set before load, so they are in place for everything the store does
        // from here on.
        SettingsStore::setFailureHandler(tellSettingsFailure);
        SettingsStore::setExitWaitHandler(showSettingsWait);
        const SettingsStore::Damage damage =
            s->load(SettingsStore::legacyPathFor(QLatin1String(organization), QLatin1String(application)));
        // A damaged file does not stop start-up: the user is warned and the store is used as
        // loaded.
        if (damage.damaged())
            Prompt::warning(nullptr, QStringLiteral("Korvel Radiconv"), damage.message());
        // Autosave is turned on only once loading is done.
        s->setAutoSave(true);
        return s;
    }();
    return store;
}

// The model and the finder are children of the window, so Qt deletes them with it.
MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , m_model(new FileModel(this))
    , m_lastFileFolder(QDir::homePath())
    , m_lastDirFolder(QDir::homePath())
    , m_finder(new RecordingFinder(this))
{
    setWindowTitle(QStringLiteral("Korvel Radiconv"));
    setMinimumSize(420, 640);
    // Must come before the connect of m_clearAction further down, which needs the action to exist.
    createToolBar();

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);

    m_list = new DropList(central);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new FileListDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::ContiguousSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setTextElideMode(Qt::ElideMiddle);
    // A height of zero hides the list while it has no rows; updateList grows it to fit them.
    m_list->setMaximumHeight(0);
    QPalette pal = m_list->palette();
    // The list's background takes the palette's Dark colour, in every colour group.
    pal.setColor(QPalette::All, QPalette::Base, pal.color(QPalette::Dark));
    m_list->setPalette(pal);
    m_list->setStyleSheet(QStringLiteral("QListView::item {border-bottom: 1px solid black}"));

    m_dropArea = new DropArea(central);
    m_dropArea->setTextFormat(Qt::RichText);
    m_dropArea->setText(QStringLiteral("Drop ARA images here or <a href='#'>Select files...</a>"));
    m_dropArea->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // The link's href is not used: any click on it opens the Add Files dialog.
    connect(m_dropArea, &QLabel::linkActivated, this, &MainWindow::addFilesDialog);

    auto *listBlock = new QVBoxLayout;
    listBlock->setSpacing(0);
    // The list takes the room its rows need (up to its maximum height);
    // the drop area keeps the rest.
    listBlock->addWidget(m_list, 1);
    listBlock->addWidget(m_dropArea, 0);
    layout->addLayout(listBlock, 1);

    // The notice of a drive that does not answer has its room from the
    // start (where a spacing stood): showing it moves no control.
    m_notice = new DriveNotice;
    auto *noticeRoom = new NoticeRoom(3, central);
    noticeRoom->add(m_notice);
    layout->addWidget(noticeRoom);
    layout->addWidget(new QLabel(QStringLiteral("Select target location:"), central));
    auto *targetRow = new QHBoxLayout;
    m_targetEdit = new QLineEdit(central);
    // Starts from the saved TargetLocation, or the home folder when none is saved.
    m_targetEdit->setText(QDir::toNativeSeparators(
        settings()->value(TargetLocation).toString()));
    auto *browse = new QPushButton(QStringLiteral("Browse..."), central);
    connect(browse, &QPushButton::clicked, this, &MainWindow::setTargetLocationDialog);
    targetRow->addWidget(m_targetEdit, 1);
    targetRow->addWidget(browse);
    layout->addLayout(targetRow);

    layout->addSpacing(18);
    m_convertButton = new QPushButton(QIcon(QStringLiteral(":/icons/32x32/refresh.png")),
                                      QStringLiteral("Convert to FLIR"), central);
    m_convertButton->setIconSize(QSize(32, 32));
    const QSize natural = m_convertButton->sizeHint();
    // Twice the natural width and one and a half times its height: a hint of 100x40 gives at least
    // 200x60.
    m_convertButton->setMinimumSize(natural.width() * 2, int(natural.height() * 1.5));
    // Stays off until updateList sees rows and no run is on.
    m_convertButton->setEnabled(false);
    connect(m_convertButton, &QPushButton::clicked, this, &MainWindow::startConversion);
    layout->addWidget(m_convertButton, 0, Qt::AlignHCenter);

    auto *versionLabel = new QLabel(QString::fromLatin1(version), central);
    versionLabel->setAlignment(Qt::AlignRight);
    layout->addWidget(versionLabel);
    // On a small screen at a large scale the window is smaller than its
    // content: the content scrolls rather than lying over itself.
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // With widgetResizable, central fills the viewport whenever it fits, so scroll bars appear
    // only when the window is smaller than the content.
    scroll->setWidgetResizable(true);
    scroll->setWidget(central);
    // Kept so setConverting can disable the content and not the scroll area around it.
    m_content = central;
    setCentralWidget(scroll);

    connect(m_list, &DropList::dropped, this, &MainWindow::handleDrop);
    connect(m_dropArea, &DropArea::dropped, this, &MainWindow::handleDrop);
    // These three model signals rerun updateList, which sets the list height and the Convert
    // button.
    connect(m_model, &QAbstractItemModel::dataChanged, this, &MainWindow::updateList);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &MainWindow::updateList);
    connect(m_model, &QAbstractItemModel::modelReset, this, &MainWindow::updateList);
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, &MainWindow::updateRemove);
    connect(m_model, &QAbstractItemModel::modelReset, this, &MainWindow::updateRemove);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &MainWindow::updateRemove);
    // The finder reports its results here, asynchronously.
    connect(m_finder, &RecordingFinder::found, this, &MainWindow::found);
    // The folders the finder is waiting on join the run's folders in the drive notice.
    connect(m_finder, &RecordingFinder::readingChanged, this, &MainWindow::showNotice);
    // Clear also forgets what is still being looked for.
    connect(m_clearAction, &QAction::triggered, m_finder, &RecordingFinder::drop);
    // While a run is on, each drive of the run is looked at every 500 ms.
    m_driveLooks.setInterval(500);
    connect(&m_driveLooks, &QTimer::timeout, this, &MainWindow::lookAtDrives);
    // statusBar() creates the bar the first time it is called.
    statusBar();  // its room from the start too

    qDebug() << "MainWindow::MainWindow() Application started";
}

MainWindow::~MainWindow() = default;

void MainWindow::createToolBar()
{
    QToolBar *bar = addToolBar(QStringLiteral("Main Toolbar"));
    bar->setObjectName(QStringLiteral("Main Toolbar"));
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setIconSize(QSize(60, 32));

    m_addFilesAction = bar->addAction(QIcon(QStringLiteral(":/icons/24x24/file-multiple.png")),
                                      QStringLiteral("Add Files"));
    connect(m_addFilesAction, &QAction::triggered, this, &MainWindow::addFilesDialog);
    m_addFolderAction = bar->addAction(QIcon(QStringLiteral(":/icons/24x24/folder-multiple.png")),
                                       QStringLiteral("Add Folder"));
    connect(m_addFolderAction, &QAction::triggered, this, &MainWindow::addFolderDialog);

    // The expanding spacer pushes Remove and Clear to the far end of the bar.
    auto *spacer = new QWidget(bar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    bar->addWidget(spacer);

    m_removeAction = bar->addAction(QIcon(QStringLiteral(":/icons/24x24/minus-circle.png")),
                                    QStringLiteral("Remove"));
    // Enabled by updateRemove only while rows are selected.
    m_removeAction->setEnabled(false);
    connect(m_removeAction, &QAction::triggered, this, &MainWindow::removeSelected);
    m_clearAction = bar->addAction(QIcon(QStringLiteral(":/icons/24x24/delete-forever.png")),
                                   QStringLiteral("Clear"));
    // Clear empties the model; the constructor also connects it to the finder's drop.
    connect(m_clearAction, &QAction::triggered, m_model, &FileModel::clear);
}

void MainWindow::updateList()
{
    // Every row is taken to be as tall as row 0: with no margins, rows of 30 px, 4 rows and a
    // frame width of 1, the maximum height is 121.
    const int rows = m_model->rowCount();
    if (rows == 0) {
        m_dropArea->clear();
        m_list->setMaximumHeight(0);
        m_convertButton->setEnabled(false);
        return;
    }
    const QMargins margins = m_list->contentsMargins();
    m_list->setMaximumHeight(margins.top() + margins.bottom() + rows * m_list->sizeHintForRow(0) +
                             m_list->frameWidth());
    // During a run Convert stays off; setConverting turns it back on when the run ends.
    m_convertButton->setEnabled(!m_converting);
}

void MainWindow::updateRemove()
{
    m_removeAction->setEnabled(m_list->selectionModel()->hasSelection());
}

void MainWindow::removeSelected()
{
    const QModelIndexList rows = m_list->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    qDebug().noquote() << QStringLiteral("MainWindow Removing %1 items").arg(rows.size());
    // The selection is contiguous; start at its top row, whichever end the
    // user began selecting from.
    int first = rows.first().row();
    // Looks for the smallest row: a selection of rows 7, 5 and 6 removes 3 rows starting at 5.
    // This relies on the ContiguousSelection mode set in the constructor.
    for (const QModelIndex &index : rows)
        first = qMin(first, index.row());
    m_model->removeRows(first, rows.size());
}

void MainWindow::addFilesOrDirectories(const QStringList &paths)
{
    m_finder->find(paths);
}

void MainWindow::found(const QVector<RecordingFinder::Result> &results, bool late)
{
    QStringList files;
    QStringList folders;
    for (const RecordingFinder::Result &r : results) {
        // A folder result adds every recording found in it and its path; a single-file result adds
        // its files only when it has any.
        if (r.folder) {
            qDebug() << "MainWindow::addFilesOrDirectories() Found directory " << r.path;
            files << r.files;
            folders << QDir::toNativeSeparators(r.path);
            qDebug().noquote() << QStringLiteral("MainWindow::addFilesOrDirectories() Dir contains %1 ARA file(s)").arg(files.size());
        } else if (!r.files.isEmpty()) {
            // Only the log line depends on the extension, compared without case: .ara is logged as
            // an image, anything else as a movie.
            if (r.path.toLower().endsWith(QLatin1String(".ara")))
                qDebug() << "MainWindow::addFilesOrDirectories() Found single image" << r.path;
            else
                qDebug() << "MainWindow::addFilesOrDirectories() Found single movie" << r.path;
            files << r.files;
        }
    }
    // A search its drive kept waiting is told as it ends, as nothing else
    // would show that it did.
    if (late && !folders.isEmpty())
        statusBar()->showMessage(QStringLiteral("%1 recording(s) found in %2")
                                     .arg(files.size())
                                     .arg(folders.join(QStringLiteral(", "))));
    // When nothing was found the model is left as it is.
    if (files.isEmpty()) {
        qWarning() << "MainWindow::addFiles() No files to convert";
        m_dropArea->clear();
        return;
    }
    qDebug() << "MainWindow::addFiles() Files to convert :" << files;
    m_model->addFiles(files);
}

void MainWindow::addFilesDialog()
{
    qDebug() << "MainWindow::addFilesDialog()";
    const QStringList files =
        Prompt::openFiles(this, QStringLiteral("Add Files..."), m_lastFileFolder, QStringLiteral("ARA files (*.ARA *.ARV)"));
    if (files.isEmpty())
        return;
    // The next Add Files dialog opens in the folder of the first file chosen.
    m_lastFileFolder = QFileInfo(files.first()).absolutePath();
    addFilesOrDirectories(files);
}

void MainWindow::addFolderDialog()
{
    qDebug() << "MainWindow::addFolderDialog()";
    const QString dir = Prompt::directory(this, QStringLiteral("Add Directory..."), m_lastDirFolder);
    if (dir.isEmpty())
        return;
    // The next Add Folder dialog opens at the folder chosen now.
    m_lastDirFolder = dir;
    addFilesOrDirectories({dir});
}

void MainWindow::setTargetLocationDialog()
{
    // Opens at the folder in the edit; on cancel the edit is left as it was.
    const QString dir = Prompt::directory(this, QStringLiteral("Select target location"), m_targetEdit->text());
    if (!dir.isEmpty())
        m_targetEdit->setText(QDir::toNativeSeparators(dir));
}

void MainWindow::handleDrop(const QMimeData *mimeData)
{
    if (!mimeData || !mimeData->hasUrls()) {
        qWarning() << "MainWindow::handleDrop() Received empty MIME data";
        return;
    }
    qDebug() << "MainWindow::handleDrop() Received MIME data :" << mimeData->urls();
    QStringList paths;
    for (const QUrl &url : mimeData->urls()) {
        // URLs that are not local files give an empty path and are skipped; the finder is called
        // even if none is left.
        const QString local = url.toLocalFile();
        if (!local.isEmpty())
            paths << local;
    }
    addFilesOrDirectories(paths);
}

void MainWindow::startConversion()
{
    // Guards against a second start while a run, or its look at the target, is on.
    if (m_converting)
        return;
    qDebug() << "MainWindow::startConversion()";
    const QString target = QDir::toNativeSeparators(m_targetEdit->text());
    // Saved by the store on its own thread.
    settings()->setValue(TargetLocation, target);

    const QStringList files = m_model->files();
    // Kept so that conversionEnded removes exactly the rows that were listed at this moment.
    m_total = files.size();
    // A folder of each drive the run reads or writes, the target first.
    m_runFolders.clear();
    // One folder per drive, and the target's drive comes first. For example, target D:\out with
    // sources in D:\a, E:\b and E:\c gives D:\out and E:\b.
    QSet<QString> drives;
    if (!target.isEmpty()) {
        m_runFolders << target;
        drives << DriveWork::mountKeyOf(target);
    }
    QStringList sourceFolders;
    for (const QString &file : files)
        sourceFolders << QFileInfo(file).absolutePath();
    sourceFolders.removeDuplicates();
    for (const QString &folder : qAsConst(sourceFolders)) {
        const QString drive = DriveWork::mountKeyOf(folder);
        if (!drives.contains(drive)) {
            drives << drive;
            m_runFolders << folder;
        }
    }
    setConverting(true);
    // An empty target converts beside the sources, with no look at any target.
    if (target.isEmpty()) {  // beside the sources
        convert(files);
        return;
    }
    // Made in a folder that is there: a target remembered on a drive that
    // is gone is not made again where that drive was.
    m_targetLook = DriveWork::start(
        target, this,
        [target] {
            if (QDir(target).exists())
                return QString();
            return AtomicFile::makeFolders(QFileInfo(target).absolutePath(), target);
        },
        [this, files, target](const QString &why) { targetLooked(files, target, why); },
        [this] {
            // The notice above names the folder.
            statusBar()->showMessage(QStringLiteral("The conversion starts once the target folder's drive answers."));
        });
    DriveWork::wait(m_targetLook);
}

void MainWindow::targetLooked(const QStringList &files, const QString &target, const QString &why)
{
    // The job has reported, so there is nothing left for closeEvent to withdraw.
    m_targetLook = DriveJob();
    // std::exchange reads m_closing and clears it in one step. closeEvent's direct call with empty
    // arguments ends here, so those arguments never reach convert.
    if (std::exchange(m_closing, false)) {  // closed while it waited: the run is called off
        setConverting(false);
        return;
    }
    // An empty reason means the target exists or was just made.
    if (why.isEmpty()) {
        statusBar()->clearMessage();
        convert(files);
        return;
    }
    // The run is called off before the error dialog, so the window is usable again once it is
    // closed.
    setConverting(false);
    statusBar()->clearMessage();
    Prompt::Request rq;
    rq.iconPath = QStringLiteral(":/icons/80/error");
    rq.icon = QMessageBox::Critical;
    rq.title = QStringLiteral("Invalid Target Location");
    rq.text = QStringLiteral("The specified target location does not exist, and could not be created:\n"
                             "\n"
                             "\t%1\n"
                             "\n"
                             "Please chose a writable location.")
                  .arg(target);
    rq.informativeText = why;
    rq.buttons = QMessageBox::Ok;
    Prompt::ask(rq);
    qCritical() << "MainWindow::startConversion() Invalid Target Location; Aborting!";
}

void MainWindow::convert(const QStringList &files)
{
    // The window owns the converter; conversionEnded releases it with deleteLater.
    m_converter = new AraConverter(this);
    m_converter->setTargetLocation(m_targetEdit->text());
    m_converter->addFiles(files);
    // All connections are made before start(), so no signal emitted from start() onwards is
    // missed.
    connect(m_converter, &AraConverter::started, this, &MainWindow::showProgress);
    connect(m_converter, &AraConverter::progress, this, [this](int done, int total) {
        // Progress can arrive before showProgress has made a dialog; until then it is dropped.
        if (m_progress) {
            m_progress->setMaximum(total);
            m_progress->setValue(done);
        }
    });
    connect(m_converter, &AraConverter::finished, this, &MainWindow::conversionEnded);
    m_converter->start();
}

// The list and the buttons rest from Convert until the run is told; the
// drives of the run are looked at meanwhile.
void MainWindow::setConverting(bool on)
{
    m_converting = on;
    // Disabling m_content rather than the scroll area leaves scrolling possible, so the drive
    // notice can still be reached.
    m_content->setEnabled(!on);  // the scroll bar stays, to reach the notice
    for (QToolBar *bar : findChildren<QToolBar *>())
        bar->setEnabled(!on);
    // At the end of a run, Convert comes back only if rows are left in the list.
    m_convertButton->setEnabled(!on && m_model->rowCount() > 0);
    if (on) {
        m_driveLooks.start();
    } else {
        m_driveLooks.stop();
        // Clearing the folders as well as stopping the timer takes them out of the notice at the
        // showNotice call below.
        m_runFolders.clear();
    }
    showNotice();
}

// A look at each drive of the run that has none on its way: one that stops
// answering holds it past the deadline, and the notice says so.
void MainWindow::lookAtDrives()
{
    for (const QString &folder : qAsConst(m_runFolders)) {
        // A folder whose last look has not returned gets no new one, so looks do not pile up every
        // 500 ms on a drive that hangs. The done callback frees the folder whatever the result.
        if (m_looking.contains(folder))
            continue;
        m_looking << folder;
        DriveWork::run(
            folder, this, [folder] { return QFileInfo::exists(folder); },
            [this, folder](bool) { m_looking.remove(folder); });
    }
}

void MainWindow::showNotice()
{
    // Run folders come first, then the finder's folders that are not already among them.
    // setFolders is called only when the list has changed.
    QStringList folders = m_runFolders;
    for (const QString &f : m_finder->reading())
        if (!folders.contains(f))
            folders << f;
    if (folders != m_notice->folders())
        m_notice->setFolders(folders);
}

void MainWindow::showProgress(int jobs, int threads)
{
    // A range of 0 to 0 shows a busy bar until the first progress signal sets the maximum.
    m_progress = new QProgressDialog(m_converter->progressLabel(), QStringLiteral("Cancel"), 0, 0, this);
    m_progress->setWindowTitle(QStringLiteral("Korvel Radiconv"));
    // Without autoReset, reaching the maximum does not reset the dialog; conversionEnded does
    // that.
    m_progress->setAutoReset(false);
    // A run still going after 4000 ms gets the dialog at its next progress.
    m_progress->setMinimumDuration(4000);  // any run that takes long
    connect(m_progress, &QProgressDialog::canceled, m_converter, &AraConverter::cancel);
    connect(m_progress, &QDialog::rejected, m_converter, &AraConverter::cancel);  // Escape
    // Runs with more than twice as many jobs as threads show the dialog at once and modal. With 8
    // threads, 17 jobs do and 16 do not.
    if (jobs > 2 * threads) {
        m_progress->setWindowModality(Qt::ApplicationModal);
        m_progress->show();
    }
}

void MainWindow::conversionEnded()
{
    if (m_progress) {
        // Disconnected first, so nothing the dialog emits while it is taken down reaches the
        // converter.
        m_progress->disconnect(m_converter);
        m_progress->reset();
        m_progress->hide();
        m_progress->deleteLater();
        m_progress = nullptr;
    }
    // What was listed at Convert leaves the list; what was found meanwhile
    // stays for the next run.
    if (m_total > 0)
        m_model->removeRows(0, qMin(m_total, m_model->rowCount()));
    setConverting(false);
    // m_converter is cleared before the report, so a close during its dialog is no longer held
    // back.
    AraConverter *converter = m_converter;
    m_converter = nullptr;
    reportRun(*converter, m_total);
    converter->deleteLater();
    emit conversionFinished();
    // Carries out a close that was held back while the converter ran.
    if (std::exchange(m_closing, false))
        close();
}

void MainWindow::reportRun(const AraConverter &converter, int total)
{
    const QList<AraConverter::Failure> failures = converter.failures();
    const int converted = converter.convertedCount();
    statusBar()->showMessage(QStringLiteral("%1 of %2 file(s) converted").arg(converted).arg(total));
    if (failures.isEmpty())
        return;

    QStringList lines;
    // At most 15 failures are listed: 20 failures give 15 lines and "... and 5 more".
    const int shown = qMin(failures.size(), 15);
    for (int i = 0; i < shown; ++i)
        lines << QStringLiteral("%1: %2").arg(QFileInfo(failures[i].file).fileName(), failures[i].reason);
    if (failures.size() > shown)
        lines << QStringLiteral("... and %1 more (see the log)").arg(failures.size() - shown);

    Prompt::Request rq;
    rq.parent = this;
    rq.iconPath = QStringLiteral(":/icons/80/warning");
    rq.icon = QMessageBox::Warning;
    // The title tells a cancelled run from one that ran to its end with failures.
    rq.title = converter.wasCanceled() ? QStringLiteral("Conversion cancelled")
                                       : QStringLiteral("Conversion incomplete");
    rq.text = QStringLiteral("%1 of %2 file(s) converted. These had problems:").arg(converted).arg(total);
    rq.informativeText = lines.join(QLatin1Char('\n'));
    Prompt::ask(rq);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The conversion tasks use this window; it stays until they end, and
    // closes then.
    if (m_converter) {
        // The close is ignored now; conversionEnded sees m_closing and closes the window.
        m_closing = true;
        statusBar()->showMessage(QStringLiteral("Radiconv closes once the conversion has ended."));
        event->ignore();
        return;
    }
    // A run still waiting for its target's drive is called off.
    if (m_converting) {
        m_closing = true;
        // When withdraw succeeds, targetLooked is called here with empty arguments, and m_closing
        // makes it only end the run. Either way the window then closes.
        if (m_targetLook.withdraw())
            targetLooked({}, QString(), QString());
    }
    QMainWindow::closeEvent(event);
}
