/*
 * Collects the start choice of the photo tagger: a new project from one aircraft log, or an
 * existing project, over three stacked pages (start, log, project) whose order matches the Page
 * enum. The constructor has readListing() list the aircraft folder on that drive's thread, and
 * listed() later fills both trees, keys each log row by folder path in m_rows and starts m_reader.
 * Each log the reader finishes comes back through newItem(), which finds its row by that path.
 * Next on the log or project page first has whenDataFolderThere() check the folder on its drive,
 * then stores m_result, m_name, m_path and m_imageType and accepts; the caller reads them.
 */
#include "app/ptstartwizard.h"

#include "core/data.h"
#include "core/choicepanel.h"
#include "core/pagestack.h"
#include "core/drive/drivenotice.h"
#include "core/drive/noticeroom.h"
#include "core/drive/drivework.h"
#include "core/headerwidget.h"
#include "core/listviewmod.h"
#include "core/prompt/prompt.h"
#include "database/flightbook/flightbookthread.h"
#include "phototagger/ptprojectmerge.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Modal warning with no parent and only an Ok button; it is used for every refused Next.
void warn(const QString &title, const QString &text)
{
    Prompt::message(nullptr, QStringLiteral(":/icons/80/warning"), title, text, QMessageBox::Ok, QMessageBox::Ok);
}

}  // namespace

// What the wizard shows of the aircraft folder, read on its drive's thread.
struct PTStartWizard::Listing {
    // False when the aircraft data folder is not a directory; listed() then shows m_missing with
    // the not-found text.
    bool dataThere = false;
    // Every entry of the projects folder, files as well as folders, so projectExists() also
    // matches a file of that name.
    QStringList projectEntries;
    QList<QPair<QString, QString>> logs;      // folder name, its path
    QList<QPair<QString, QString>> projects;  // folder name, its project file
};

// Static and run on the drive's thread, so it touches no widget and no member; it only reads the
// three paths it is handed. A folder "Alpha" in the projects folder /p gives the project file
// /p/Alpha/Alpha.zpt, the same path projectFilePath() builds.
PTStartWizard::Listing PTStartWizard::readListing(const QString &dataPath, const QString &logsPath,
                                                  const QString &projectsPath)
{
    // A merge of projects cut off before ends first.
    PTProjectMerge::finishInterrupted();
    Listing l;
    l.dataThere = QFileInfo(dataPath).isDir();
    QDir projects(projectsPath);
    l.projectEntries = projects.entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const QFileInfo &folder : QDir(logsPath).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
        l.logs.append({folder.fileName(), folder.absoluteFilePath()});
    // The project folders are listed only when the folder exists and can be read; otherwise the
    // project list stays empty.
    if (projects.exists() && projects.isReadable()) {
        for (const QFileInfo &folder : projects.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
            l.projects.append({folder.fileName(), folder.absoluteFilePath() + QDir::separator()
                                                      + folder.fileName() + QStringLiteral(".zpt")});
    }
    return l;
}

PTStartWizard::PTStartWizard(QWidget *parent) : QDialog(parent)
{
    qDebug() << "[PTStartWizard] Constructor";
    setWindowTitle(tr("Korvel Photo Tagger Wizard"));
    setWindowIcon(QIcon(QStringLiteral(":/phototagger.png")));

    m_next = new QPushButton(tr("Next"), this);
    m_back = new QPushButton(tr("Back"), this);
    m_cancel = new QPushButton(tr("Cancel"), this);
    // Hidden on the start page; showPage() shows it on the other two.
    m_back->hide();

    auto *stack = new PageStack(this);
    m_pages = stack;
    // Insertion order gives the indexes StartPage 0, LogPage 1 and ProjectPage 2 that
    // nextClicked() and showPage() switch on.
    m_pages->addWidget(createStartWidget());
    m_pages->addWidget(createChooseLogWidget());
    m_pages->addWidget(createLoadProject());
    // The aircraft folder may lie on a stick that hangs: the wizard is
    // there at once and fills its lists when the drive answers.
    Data *data = Data::instance();
    m_notice = new DriveNotice(this);
    // The notice watches the same folder that the listing and the checks before each choice read.
    m_notice->setFolders({data->harlekSDPath()});
    // The aircraft data on a pulled stick is said, not shown as no logs or
    // projects.
    m_missing = notFoundLabel(this);

    auto *layout = new QVBoxLayout(this);
    // Kept in advance: the lines move no list or option as they come and go.
    auto *room = new NoticeRoom(2, this);
    room->add(m_notice);
    room->add(m_missing);
    layout->addWidget(room);
    // A page that does not fit (a small screen) scrolls.
    auto *pages = new QScrollArea(this);
    pages->setFrameShape(QFrame::NoFrame);
    pages->setWidgetResizable(true);
    pages->setWidget(m_pages);
    layout->addWidget(pages, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_back);
    buttons->addWidget(m_next);
    layout->addLayout(buttons);
    // As high as its tallest page needs below the lines kept in advance,
    // 400 at least: no page scrolls where the screen has room (a small
    // screen makes it smaller, its page scrolls).
    setFixedSize(stack->windowSize(layout, pages, QSize(800, 400)));
    // Tab goes Next, Back, Cancel, although the row shows Cancel first.
    setTabOrder(m_next, m_back);
    setTabOrder(m_back, m_cancel);

    connect(m_next, &QPushButton::clicked, this, &PTStartWizard::nextClicked);
    connect(m_cancel, &QPushButton::clicked, this, &PTStartWizard::cancelClicked);
    connect(m_back, &QPushButton::clicked, this, &PTStartWizard::backClicked);
    m_result = Nothing;

    // The paths are read here on the GUI thread and captured by value, so the work on the drive's
    // thread never calls Data; listed() gets the result back on the dialog's side.
    DriveWork::run(
        data->harlekSDPath(), this,
        [sd = data->harlekSDPath(), logs = getLogPath(), projects = projectsPath()] {
            return readListing(sd, logs, projects);
        },
        [this](const Listing &listing) { listed(listing); });
}

PTStartWizard::~PTStartWizard()
{
    // Deleting a child removes it from the dialog's children, so QObject does not delete it a
    // second time.
    delete m_reader;  // stops the reader and waits for it
}

void PTStartWizard::done(int result)
{
    // A listing that arrives after closing sees this and fills nothing.
    m_closed = true;
    m_reader->stop();
    QDialog::done(result);
}

bool PTStartWizard::isReadingLogs() const
{
    // True from construction until listed() runs, and afterwards while the reader says it is busy.
    return m_listing || m_reader->isBusy();
}

QWidget *PTStartWizard::createStartWidget()
{
    auto *page = new QWidget;
    m_navi = new ListViewMod(page);
    m_navi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_naviModel = new QStandardItemModel(this);
    m_naviModel->appendRow(new QStandardItem(QIcon(QStringLiteral(":/pt_newproject.png")), tr("New Project")));
    m_naviModel->appendRow(new QStandardItem(QIcon(QStringLiteral(":/pt_loadproject.png")), tr("Open Project")));
    m_navi->setModel(m_naviModel);
    m_navi->setIconSize(QSize(48, 48));

    // Placeholder: chooseNaviChanged() replaces it as soon as a row is chosen.
    m_info = new QLabel(tr("Nothing"), page);

    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(tr("Select option:"), page));
    layout->addWidget(new ChoicePanel(m_navi, m_info, page), 1);

    // Hovering, pressing, clicking, activating and the view's own selection signal all refresh the
    // description, so it follows whichever row the user points at.
    connect(m_navi, &QAbstractItemView::entered, this, &PTStartWizard::chooseNaviChanged);
    connect(m_navi, &QAbstractItemView::clicked, this, &PTStartWizard::chooseNaviChanged);
    connect(m_navi, &QAbstractItemView::activated, this, &PTStartWizard::chooseNaviChanged);
    connect(m_navi, &QAbstractItemView::pressed, this, &PTStartWizard::chooseNaviChanged);
    connect(m_navi, &ListViewMod::selection, this, &PTStartWizard::chooseNaviChanged);
    connect(m_navi, &ListViewMod::doubleclicked, m_next, &QPushButton::click);
    // The first row is selected and current from the start, so Next without a click means a new
    // project.
    m_navi->selectionModel()->select(m_naviModel->index(0, 0), QItemSelectionModel::ClearAndSelect);
    m_navi->setCurrentIndex(m_naviModel->index(0, 0));
    return page;
}

void PTStartWizard::chooseNaviChanged(const QModelIndex &index)
{
    switch (index.row()) {
    case 0:
        m_info->setText(tr("<p>Create a new photo tagger project</p><p>To do this, please copy the log file from your "
                           "harlek to the database. You will also need the SD card of your camera.</p><p>The result "
                           "will be created in the preset target folder. You can change that in the option menu."));
        m_next->setText(tr("Next"));
        break;
    case 1:
        m_info->setText(tr("Load a photo tagger project<br><br>"));
        m_next->setText(tr("Next"));
        break;
    // Any other row shows the fallback text and leaves the Next label as it was.
    default:
        m_info->setText(tr("Error 404: Not found"));
        break;
    }
}

QWidget *PTStartWizard::createChooseLogWidget()
{
    qDebug() << "[PTStartWizard] createChooseLogWidget";
    auto *page = new QWidget;
    m_logs = new QTreeWidget(page);
    m_logs->setObjectName(QStringLiteral("logTree"));
    // Column 0 holds the folder name, 1 the log's date and 2 its note; listed() and newItem()
    // write them by these numbers.
    m_logs->setColumnCount(3);
    m_logs->setHeaderLabels({tr("Name"), tr("Date"), tr("Infos")});
    m_logs->setSortingEnabled(true);
    m_logs->setRootIsDecorated(false);
    m_logs->setColumnWidth(0, 300);
    m_logs->setColumnWidth(1, 200);
    // Sorting by date, newest first, moves rows as their dates arrive from the reader.
    m_logs->sortByColumn(1, Qt::DescendingOrder);

    auto *heading = new QLabel(tr("Select logfile to load for photo tagging:"), page);
    heading->setWordWrap(true);
    m_formatLabel = new QLabel(tr("Image Format:"), page);
    m_format = new QComboBox(page);
    // Entry 0 is JPEG and 1 is TIFF; the index is stored as the image type.
    m_format->addItems({tr("JPEG File Interchange Format"), tr("TIFF - Tagged Image File Format")});
    m_addImages = new QCheckBox(tr("Add images automatically"), page);
    m_pathLabel = new QLabel(tr("Image Path:"), page);
    m_pathEdit = new QLineEdit(page);
    m_pathEdit->setReadOnly(true);
    m_browse = new QPushButton(tr("Browse..."), page);
    // Disabled until "Add images automatically" is checked, see checkStateChanged().
    m_pathLabel->setEnabled(false);
    m_pathEdit->setEnabled(false);
    m_browse->setEnabled(false);

    auto *layout = new QVBoxLayout(page);
    layout->addWidget(heading);
    layout->addWidget(m_logs);
    layout->addWidget(m_addImages);
    auto *pathRow = new QHBoxLayout;
    pathRow->addWidget(m_pathLabel);
    pathRow->addWidget(m_pathEdit);
    pathRow->addWidget(m_browse);
    layout->addLayout(pathRow);
    auto *formatRow = new QHBoxLayout;
    formatRow->addWidget(m_formatLabel);
    formatRow->addStretch();
    formatRow->addWidget(m_format);
    layout->addLayout(formatRow);

    // Created here, so every later stop(), isBusy() and the destructor find a reader.
    m_reader = new FlightBookScan(this);
    connect(m_reader, &FlightBookScan::newItem, this, &PTStartWizard::newItem);
    connect(m_addImages, &QCheckBox::stateChanged, this, &PTStartWizard::checkStateChanged);
    connect(m_browse, &QPushButton::clicked, this, &PTStartWizard::chooseBrowseClicked);
    connect(m_logs->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { chooseLogChanged(current); });
    return page;
}

QString PTStartWizard::getLogPath() const
{
    qDebug() << "[PTStartWizard] getLogPath";
    return Data::instance()->logsPath();
}

QString PTStartWizard::projectsPath() const
{
    return Data::instance()->photoTaggerPath();
}

QString PTStartWizard::projectFilePath(const QString &name) const
{
    // For "Alpha" this gives <projects>/Alpha/Alpha.zpt.
    return projectsPath() + QDir::separator() + name + QDir::separator() + name + QStringLiteral(".zpt");
}

bool PTStartWizard::projectExists(const QString &name) const
{
    // Case-insensitive: a log folder "alpha" counts as having a project when the projects folder
    // holds "Alpha".
    return m_projectEntries.contains(name, Qt::CaseInsensitive);
}

// Lists the log folders as the drive's thread found them, from their names
// alone, and has a thread read them: a large log takes seconds, which the
// window never waits for.
void PTStartWizard::listed(const Listing &listing)
{
    // Cleared before the closed check, so isListing() and isReadingLogs() stop reporting a listing
    // after a late close too.
    m_listing = false;
    if (m_closed)
        return;
    // Read once: each listed log and each change of the current log asks.
    m_projectEntries = listing.projectEntries;
    if (!listing.dataThere)
        m_missing->setText(Data::notFoundText({Data::instance()->harlekSDPath()}));
    m_missing->setVisible(!listing.dataThere);
    for (const auto &project : listing.projects) {
        // The project file path is kept in UserRole; the project page's Next hands it on as the
        // path.
        auto *item = new QTreeWidgetItem(m_projects, {project.first});
        item->setData(0, Qt::UserRole, project.second);
    }
    QStringList paths;
    for (const auto &folder : listing.logs) {
        // The folder path under PathRole is the key that newItem() finds the row by.
        auto *item = new QTreeWidgetItem(0);
        item->setText(0, folder.first);
        item->setData(0, FlightBookThread::PathRole, folder.second);
        // A log with a project keeps this note; nextClicked() reads its first word to tell that
        // the project exists.
        if (projectExists(folder.first)) {
            item->setText(2, tr("Photo Tagger project already exists"));
            for (int c = 0; c < 3; ++c)
                item->setForeground(c, QBrush(Qt::darkGreen));
        } else {
            item->setText(2, tr("Reading the log..."));
        }
        m_logs->addTopLevelItem(item);
        m_rows.insert(folder.second, item);
        paths << folder.second;
    }
    // A name asked for by setProject() while the list was still coming is chosen now and then
    // forgotten, so a later listing does not choose it again.
    if (!m_wantedLog.isNull())
        selectLog(m_wantedLog);
    m_wantedLog.clear();
    // The reader is started only when there are logs; its callback gives no place text for any
    // position.
    if (!paths.isEmpty())
        m_reader->read(paths, [](double, double) { return QString(); });  // the wizard shows no place
}

// The stick may have been pulled since the folders were listed: a choice
// then says the folder is gone and the lists go, instead of a log or project
// that is not there. A drive that does not answer is said by the notice.
void PTStartWizard::whenDataFolderThere(std::function<void()> then)
{
    // While one check runs, a further request is dropped and its then() never runs.
    if (m_looking)
        return;  // a second click while the first looks
    m_looking = true;
    const QString sd = Data::instance()->harlekSDPath();
    // The check runs on the drive's thread; the answer comes back empty when the drive does not
    // answer, and then nothing happens here, as the notice says it.
    DriveWork::ask(
        sd, this, [sd] { return QFileInfo(sd).isDir(); },
        [this, sd, then = std::move(then)](std::optional<bool> there) {
            m_looking = false;
            if (!there)
                return;
            // The folder is gone: the reader stops and both lists go. m_rows is emptied together
            // with the tree, whose clear() deletes the rows, so a log that still arrives finds no
            // row and is dropped.
            if (!*there) {
                m_reader->stop();
                m_rows.clear();
                m_logs->clear();
                m_projects->clear();
                m_projectEntries.clear();
                m_missing->setText(Data::notFoundText({sd}));
                m_missing->show();
                return;
            }
            then();
        });
}

// A log read: its figures go into its row. One that cannot be read is
// greyed with the reason and can no longer be chosen.
void PTStartWizard::newItem(QTreeWidgetItem *item)
{
    // Every log read has its row from listLogs().
    QTreeWidgetItem *row = m_rows.value(item->data(0, FlightBookThread::PathRole).toString());
    // No row for this path: the lists were cleared since it was listed.
    if (!row) {
        delete item;
        return;
    }
    const FlightBookThread::LogState state = FlightBookThread::state(item);
    row->setData(0, FlightBookThread::StateRole, state);
    // A skipped log loses the green colour, shows its reason and tooltip, and with only
    // ItemNeverHasChildren as its flags it can be neither selected nor enabled.
    if (state == FlightBookThread::Skipped) {
        const bool wasChosen = row->isSelected() || m_logs->currentItem() == row;
        row->setText(2, item->text(FlightBookThread::NoteColumn));
        for (int c = 0; c < 3; ++c) {
            row->setData(c, Qt::ForegroundRole, QVariant());
            row->setToolTip(c, item->toolTip(0));
        }
        row->setFlags(Qt::ItemNeverHasChildren);
        // If it was the chosen log, the choice goes, so Next cannot take a log that cannot be
        // read.
        if (wasChosen) {
            m_logs->setCurrentItem(nullptr);
            m_logs->clearSelection();
        }
    } else {
        // The date goes into column 1, which re-sorts the list.
        row->setText(1, item->text(1));
        // A row with a project keeps its "already exists" note, which nextClicked() relies on.
        if (!projectExists(row->text(0))) {
            // A log cut short can be tagged up to its cut; the row says so.
            row->setText(2, item->text(FlightBookThread::NoteColumn));
            for (int c = 0; c < 3; ++c)
                row->setToolTip(c, item->toolTip(c));
        }
    }
    delete item;
}

void PTStartWizard::chooseLogChanged(const QModelIndex &index)
{
    // An invalid index has row -1, which gives no item, so nothing counts as existing.
    const QTreeWidgetItem *item = m_logs->topLevelItem(index.row());
    const bool exists = index.isValid() && item && projectExists(item->text(0));
    // An existing project is opened, not created, so the image options do not apply and are
    // unchecked and greyed.
    if (exists)
        m_addImages->setChecked(false);
    m_addImages->setEnabled(!exists);
    m_formatLabel->setEnabled(!exists);
    m_format->setEnabled(!exists);
}

void PTStartWizard::checkStateChanged(int state)
{
    // Any nonzero state counts as on.
    const bool on = state != 0;
    m_pathEdit->setEnabled(on);
    m_browse->setEnabled(on);
    m_pathLabel->setEnabled(on);
}

void PTStartWizard::chooseBrowseClicked()
{
    Data *data = Data::instance();
    const QString start = data->rememberedFolder(QStringLiteral("Last Photo Tagger Import Path"));
    const QString folder = Prompt::directory(this, QString(), start, QFileDialog::ShowDirsOnly);
    // The parent of the chosen folder is remembered: choosing /a/b/photos stores /a/b. A cancelled
    // dialog stores an empty path.
    data->rememberFolder(QStringLiteral("Last Photo Tagger Import Path"),
                         folder.isEmpty() ? QString() : QFileInfo(folder).absolutePath());
    m_pathEdit->setText(folder);
}

QWidget *PTStartWizard::createLoadProject()
{
    auto *page = new QWidget;
    m_projects = new QTreeWidget(page);
    m_projects->setObjectName(QStringLiteral("projectTree"));
    m_projects->setHeaderLabels({tr("Name")});
    m_projects->setSortingEnabled(true);
    m_projects->setRootIsDecorated(false);
    // The projects are sorted by name.
    m_projects->sortByColumn(0, Qt::AscendingOrder);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel(tr("Choose an existing project to load:"), page));
    layout->addWidget(m_projects);
    connect(m_projects, &QTreeWidget::itemDoubleClicked, m_next, &QPushButton::click);
    return page;
}

int PTStartWizard::projectCount() const
{
    return m_projects->topLevelItemCount();
}

void PTStartWizard::showPage(int page)
{
    m_pages->setCurrentIndex(page);
    // Back shows on every page but the start page; Next reads Finish there.
    m_back->setVisible(page != StartPage);
    m_next->setText(page == StartPage ? tr("Next") : tr("Finish"));
}

void PTStartWizard::setProject(const QString &name)
{
    showPage(LogPage);
    // Chosen when the list comes.
    m_wantedLog = m_listing ? name : QString();
    selectLog(name);
}

void PTStartWizard::selectLog(const QString &name)
{
    // The first row whose name matches exactly, case included, becomes current; with no match
    // nothing is chosen.
    for (int i = 0; i < m_logs->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = m_logs->topLevelItem(i);
        if (item->text(0) == name) {
            m_logs->setCurrentItem(item);
            return;
        }
    }
    m_logs->setCurrentItem(nullptr);
    m_logs->clearSelection();
}

void PTStartWizard::nextClicked()
{
    qDebug() << "[PTStartWizard] nextClicked";
    switch (m_pages->currentIndex()) {
    case StartPage: {
        const QModelIndex current = m_navi->currentIndex();
        // With no current row, or the first one, the log page follows.
        if (!current.isValid() || current.row() == 0) {
            showPage(LogPage);
        } else if (current.row() == 1) {
            // A list still to come is shown as it comes; the notice says
            // when its drive does not answer.
            if (m_listing || projectCount() > 0)
                showPage(ProjectPage);
            else
                warn(tr("No projects available"),
                     tr("There are no projects to load. Please create a project before loading."));
        }
        break;
    }
    case LogPage: {
        const QList<QTreeWidgetItem *> selected = m_logs->selectedItems();
        if (selected.isEmpty()) {
            warn(tr("No log selected"), tr("Please select a logfile"));
            return;
        }
        const QString name = selected.first()->text(0);
        // Whether a project exists is read from the row's note, so the choice follows what the row
        // shows; a note beginning "Photo" means it exists.
        const bool exists = selected.first()->text(2).startsWith(QLatin1String("Photo"));
        // Name and flag are captured by value; the rest is checked only once the drive has said
        // the folder is there.
        whenDataFolderThere([this, name, exists] {
            if (m_addImages->isChecked() && m_pathEdit->text().isEmpty()) {
                warn(tr("No path for reading images"),
                     tr("There is no path given for reading images. Please select a path or disable <i>Add "
                        "images automatically</i>"));
                return;
            }
            if (exists) {
                const int answer =
                    Prompt::message(nullptr, QStringLiteral(":/icons/80/warning"), tr("Project already exists"),
                                    tr("The Photo Tagger project already exists. Do you want to open it?"),
                                    QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
                if (answer != QMessageBox::Yes)
                    return;
                m_name = name;
                // An existing project opens from its project file in the projects folder.
                m_path = projectFilePath(m_name);
                m_result = OpenProject;
                accept();
                return;
            }
            // The image folder is passed only when images are to be added; otherwise the path is
            // empty.
            m_path = m_addImages->isChecked() ? m_pathEdit->text() : QString();
            m_name = name;
            m_result = NewProject;
            // 0 for JPEG, 1 for TIFF, in the order of the format box.
            m_imageType = m_format->currentIndex();
            accept();
        });
        break;
    }
    case ProjectPage: {
        const QList<QTreeWidgetItem *> selected = m_projects->selectedItems();
        if (selected.isEmpty()) {
            warn(tr("No project selected"), tr("Please select a project"));
            return;
        }
        // The project file path stored in UserRole by listed().
        const QString path = selected.first()->data(0, Qt::UserRole).toString();
        const QString name = selected.first()->text(0);
        whenDataFolderThere([this, path, name] {
            m_path = path;
            m_name = name;
            m_result = OpenProject;
            accept();
        });
        break;
    }
    default:
        break;
    }
}

void PTStartWizard::backClicked()
{
    qDebug() << "[PTStartWizard] backClicked";
    if (m_pages->currentIndex() != StartPage)
        showPage(StartPage);
}

void PTStartWizard::cancelClicked()
{
    // reject() ends in done(), which also stops the reader.
    m_result = Nothing;
    reject();
}
