/*
 * Runs a three-page dialog that either builds a thermal project from the recordings in an import
 * folder or picks an existing project from the thermal folder. The start page chooses the way.
 * Next then reads the chosen folder or lists the projects, and Finish either creates the project
 * through a THThread job with a progress dialog or opens the selected one. The result is left in
 * projectName: set to the project made or picked, and cleared on Cancel. Folder reads and checks
 * run on the drive's worker through DriveWork or DriveFill, and m_looking keeps a second click
 * from starting another while one waits.
 */
#include "thermal/editor/thstartwizard.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <optional>
#include <utility>

#include "core/data.h"
#include "core/choicepanel.h"
#include "core/pagestack.h"
#include "core/drivefill.h"
#include "core/drive/drivenotice.h"
#include "core/drive/drivework.h"
#include "core/drive/noticeroom.h"
#include "core/headerwidget.h"
#include "core/listviewmod.h"
#include "core/prompt/prompt.h"
#include "thermal/araheader.h"
#include "thermal/editor/ththread.h"
#include "thermal/editor/ththreaddiag.h"
#include "thermal/project/thermalpaths.h"
#include "thermal/project/thprojectfile.h"
#include "thermal/view/thview.h"

namespace {
// Indices of the pages in m_pages, in the order they are added.
enum Page { StartPage, NewPage, LoadPage };

// Names a header's file mode; mode 2, Photo, is also the one checked at first on import.
QString typeText(quint16 mode)
{
    switch (mode) {
    case 1: return QStringLiteral("Video");
    case 2: return QStringLiteral("Photo");
    case 3: return QStringLiteral("Serie");
    default: return QStringLiteral("Unknown");
    }
}
}  // namespace

THStartWizard::THStartWizard(THData *project, QWidget *parent) : QDialog(parent), m_project(project)
{
    setWindowTitle(tr("Korvel Thermal Editor Wizard"));
    setWindowIcon(QIcon(QStringLiteral(":/thermal.png")));

    // Start page
    auto *start = new QWidget;
    // Row 0 is New Project and row 1 is Open Project; chooseNaviChanged and nextClicked go by
    // these row numbers.
    m_choiceModel = new QStandardItemModel(this);
    m_choiceModel->appendRow(new QStandardItem(QIcon(QStringLiteral(":/th_newproject.png")), tr("New Project")));
    m_choiceModel->appendRow(new QStandardItem(QIcon(QStringLiteral(":/th_open.png")), tr("Open Project")));
    m_choices = new ListViewMod;
    m_choices->setModel(m_choiceModel);
    m_choices->setCurrentIndex(m_choiceModel->index(0, 0));
    m_description = new QLabel(tr("Nothing"));
    auto *startLayout = new QVBoxLayout(start);
    startLayout->addWidget(new QLabel(tr("Select option:")));
    startLayout->addWidget(new ChoicePanel(m_choices, m_description), 1);
    // Any pointer or keyboard move over the choices updates the description.
    for (auto signal : {&QAbstractItemView::entered, &QAbstractItemView::clicked,
                        &QAbstractItemView::activated, &QAbstractItemView::pressed})
        connect(m_choices, signal, this, &THStartWizard::chooseNaviChanged);
    connect(m_choices, &ListViewMod::selection, this, &THStartWizard::chooseNaviChanged);
    // A double click acts like Next.
    connect(m_choices, &ListViewMod::doubleclicked, this, &THStartWizard::nextClicked);

    // New-project page
    auto *newPage = new QWidget;
    auto *info = new QLabel(tr("<b>Select the files, you want to load.</b><br><br>These files will be "
                               "copied to your workspace in your project folder."));
    info->setWordWrap(true);
    m_files = new QTreeWidget;
    m_files->setHeaderLabels({tr("Filename"), tr("Time"), tr("Type")});
    m_files->setRootIsDecorated(false);
    auto *all = new QPushButton(tr("Select All"));
    auto *photos = new QPushButton(tr("Select only photos"));
    auto *none = new QPushButton(tr("Deselect all"));
    connect(all, &QPushButton::clicked, this, &THStartWizard::selectAll);
    connect(photos, &QPushButton::clicked, this, &THStartWizard::selectOnlyPhotos);
    connect(none, &QPushButton::clicked, this, &THStartWizard::deselectAll);
    auto *selectRow = new QHBoxLayout;
    selectRow->addWidget(all);
    selectRow->addWidget(photos);
    selectRow->addWidget(none);
    auto *leftColumn = new QVBoxLayout;
    leftColumn->addWidget(info);
    leftColumn->addWidget(m_files);
    leftColumn->addLayout(selectRow);
    m_name = new QLineEdit;
    // A name starts with a letter, digit or underscore and holds 2 to 100 word characters or
    // spaces; the field can still be left empty, which createProject catches.
    m_name->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[\\w][\\w\\s]{1,99}")), m_name));
    m_preview = new THView;
    m_preview->setPreviewMode();
    auto *rightColumn = new QVBoxLayout;
    rightColumn->addWidget(new QLabel(tr("Project:")));
    rightColumn->addWidget(m_name);
    rightColumn->addWidget(new QLabel(tr("Preview:")));
    rightColumn->addWidget(m_preview, 0, Qt::AlignCenter);
    rightColumn->addStretch();
    auto *newLayout = new QHBoxLayout(newPage);
    newLayout->addLayout(leftColumn, 1);
    newLayout->addLayout(rightColumn);
    // A null item, such as when the list empties, leaves the preview as it was.
    connect(m_files, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        if (item)
            showPreview(item->data(0, Qt::UserRole).toString());
    });

    // Load page
    auto *loadPage = new QWidget;
    m_projects = new QTreeWidget;
    m_projects->setHeaderLabels({tr("Name"), tr("Last modified"), tr("Flir images"), QString()});
    // The hidden fourth column receives each project's secondCount from listNow.
    m_projects->setColumnHidden(3, true);
    m_projects->setSortingEnabled(true);
    // Dates are written as yyyy-MM-dd hh:mm, so sorting them as text orders them by time, oldest
    // first.
    m_projects->sortByColumn(1, Qt::AscendingOrder);
    m_projects->setRootIsDecorated(false);
    m_projects->setAnimated(true);
    m_projects->setColumnWidth(0, 160);
    m_projects->setColumnWidth(1, 140);
    m_projects->setColumnWidth(2, 160);
    // A double click finishes like Next, which reads the selection rather than the clicked item.
    connect(m_projects, &QTreeWidget::itemDoubleClicked, this, &THStartWizard::nextClicked);
    auto *loadLayout = new QVBoxLayout(loadPage);
    loadLayout->addWidget(new QLabel(tr("Select a thermal project to load:")));
    loadLayout->addWidget(m_projects);

    auto *stack = new PageStack;
    m_pages = stack;
    m_pages->addWidget(start);
    m_pages->addWidget(newPage);
    m_pages->addWidget(loadPage);

    m_next = new QPushButton(tr("Next"));
    m_back = new QPushButton(tr("Back"));
    m_cancel = new QPushButton(tr("Cancel"));
    // Back is shown only after an import folder's recordings have been listed.
    m_back->hide();
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_back);
    buttons->addWidget(m_next);
    connect(m_next, &QPushButton::clicked, this, &THStartWizard::nextClicked);
    connect(m_back, &QPushButton::clicked, this, &THStartWizard::backClicked);
    connect(m_cancel, &QPushButton::clicked, this, &THStartWizard::cancelClicked);

    chooseNaviChanged();  // describe the preselected entry rather than show "Nothing"

    // Above every page: the import folder's drive or the projects'.
    m_notice = new DriveNotice;
    m_notice->setFolders({ThermalPaths::thermalFolderPath()});
    // The aircraft data on a pulled stick is said, not shown as no projects.
    m_missing = notFoundLabel(this);
    auto *layout = new QVBoxLayout(this);
    // Kept in advance: the lines move no frame of the list as they come and go.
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
    layout->addLayout(buttons);
    // As high as its tallest page needs below the lines kept in advance,
    // 400 at least: no page scrolls where the screen has room (a small
    // screen makes it smaller, its page scrolls).
    setFixedSize(stack->windowSize(layout, pages, QSize(800, 400)));
    // Once the buttons are in the dialog: before, they are in no window yet.
    setTabOrder(m_next, m_back);
    setTabOrder(m_back, m_cancel);
}

int THStartWizard::page() const
{
    // The index of the shown page, as numbered in Page.
    return m_pages->currentIndex();
}

void THStartWizard::chooseNaviChanged()
{
    const int row = m_choices->currentIndex().row();
    if (row == 0)
        m_description->setText(tr("Create a new thermal project<br><br>This will copy your thermal images "
                                  "into a project folder in your workspace."));
    else if (row == 1)
        m_description->setText(tr("Open a thermal project<br><br>Choose a thermal project, you already "
                                  "created in your workspace and modify it by your needs"));
    // Returning to the choice always restores the Next label.
    m_next->setText(tr("Next"));
}

void THStartWizard::nextClicked()
{
    switch (m_pages->currentIndex()) {
    case StartPage:
        // Open Project lists the thermal folder and turns Next into Finish; the other choice first
        // asks for an import folder.
        if (m_choices->currentIndex().row() == 1) {
            listProjects();
            m_pages->setCurrentIndex(LoadPage);
            m_next->setText(tr("Finish"));
        } else {
            Data *data = Data::instance();
            const QString last = data->rememberedFolder(QStringLiteral("Last Thermal Editor Import Path"));
            const QString folder = Prompt::directory(this, tr("Open FLIR image directory..."), last,
                                                     QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
            // A cancelled folder dialog leaves the wizard on the start page.
            if (folder.isEmpty())
                return;
            // The chosen folder's parent path is remembered, so choosing A/B stores A and the next
            // dialog opens beside B.
            data->rememberFolder(QStringLiteral("Last Thermal Editor Import Path"), QFileInfo(folder).absolutePath());
            readFolder(folder);
        }
        break;
    case NewPage:
        createProject();
        break;
    case LoadPage: {
        const QList<QTreeWidgetItem *> selected = m_projects->selectedItems();
        if (selected.isEmpty()) {
            Prompt::message(this, QStringLiteral(":/icons/80/warning"), tr("No log selected"),
                            tr("Please select a project to load"));
            return;
        }
        // The stick may have been pulled since the list was read: said so,
        // not opened as a project that cannot be read. A drive that does
        // not answer is said by the notice.
        if (m_looking)
            return;  // a second click while the first looks
        m_looking = true;
        const QString data = Data::instance()->harlekSDPath();
        const QString name = selected.first()->text(0);
        // Only the data folder's existence is checked. The name is taken from the selected row
        // before the wait, so a selection changed meanwhile does not matter.
        DriveWork::ask(
            data, this, [data] { return QFileInfo(data).isDir(); },
            [this, name](std::optional<bool> there) {
                m_looking = false;
                // Empty means the drive gave no answer in time; the notice already says so and the
                // dialog stays open.
                if (!there)
                    return;
                if (!*there) {
                    // The data folder is gone, so the project list empties and the missing-folder
                    // line is shown.
                    showDataFolder(false);
                    return;
                }
                projectName = name;
                // The dialog closes with projectName holding the pick.
                close();
            });
        break;
    }
    }
}

void THStartWizard::createProject()
{
    const QString name = m_name->text();
    // An empty name is stopped here, since the validator allows an empty field.
    if (name.isEmpty()) {
        Prompt::message(this, QStringLiteral(":/icons/80/info"), tr("No project name given"),
                        tr("Please enter a project name."), QMessageBox::Ok, QMessageBox::Ok);
        return;
    }
    if (m_looking)
        return;  // a second click while the first looks
    QStringList files;
    // Each checked row contributes the full path kept in its user data.
    for (int i = 0; i < m_files->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = m_files->topLevelItem(i);
        if (row->checkState(0) == Qt::Checked)
            files << row->data(0, Qt::UserRole).toString();
    }
    // Whether the name is free is looked at on the drive's thread: a stick
    // that hangs is said by the notice, Finish waits disabled meanwhile, and
    // the project is made once the drive answers, unless the user went
    // back or away first.
    m_looking = true;
    const QString folder = ThermalPaths::thermalFolderPath();
    // The last callback disables Finish while the check waits; the answer enables it again
    // whatever it is.
    const DriveJob job = DriveWork::start(
        folder, this, [name] { return THThread::projectExists(name); },
        [this, name, files](bool exists) {
            m_looking = false;
            m_next->setEnabled(true);
            // If the user went back meanwhile, nothing is created.
            if (m_pages->currentIndex() != NewPage)
                return;
            if (exists) {
                Prompt::message(this, QStringLiteral(":/icons/80/info"), tr("Project already exists"),
                                tr("The project name, you entered, already exists. Please choose another "
                                   "name.<br><br>Hint: You can rename your projects in your database."));
                return;
            }
            runCreation(name, files);
        },
        [this] { m_next->setEnabled(false); });
    DriveWork::wait(job);
}

void THStartWizard::runCreation(const QString &name, const QStringList &files)
{
    // The job lives in this stack frame, so it is waited for below before the method returns.
    THThread job(m_project);
    job.projectName = name;
    for (const QString &file : files)
        job.addFile(file);
    // Without files no job runs, and no progress dialog may wait for one.
    if (job.files.isEmpty()) {
        Prompt::message(this, QStringLiteral(":/icons/80/info"), tr("No files selected"),
                        tr("Please select at least one file."));
        return;
    }
    THThreadDiag progress(this);
    connect(&job, &THThread::flirProject, &progress, &THThreadDiag::creatFlirProject);
    connect(&job, &THThread::cleanup, &progress, &THThreadDiag::cleanUp);
    connect(&job, &THThread::copyFile, &progress, &THThreadDiag::copyFile);
    connect(&job, &QThread::finished, &progress, &THThreadDiag::threadfinished);
    // Cancel reaches the job's canceled slot directly, in the thread that emits it.
    connect(&progress, &THThreadDiag::cancelClicked, &job, &THThread::canceled, Qt::DirectConnection);
    job.createFlirProject();
    // A job that has already ended needs no progress dialog; otherwise the dialog runs modally.
    if (!job.isFinished())
        progress.exec();
    // Waiting ensures that success, unsureFiles and errorString are final before they are read.
    job.wait();
    // The files that may not have reached the drive are listed in the warning, escaped as HTML.
    if (job.success && !job.unsureFiles.isEmpty())
        Prompt::warning(this, tr("Project created, not sure"),
                        tr("The thermal project was created, but it may not be on the drive.<br><br>%1")
                            .arg(job.unsureFiles.join(QLatin1Char('\n')).toHtmlEscaped()));
    if (job.success)
        projectName = name;
    else
        Prompt::error(this, tr("Project not created"),
                      tr("The thermal project could not be created.<br><br>%1").arg(job.errorString.toHtmlEscaped()));
    // The wizard closes after every run, whether it succeeded or failed.
    close();
}

void THStartWizard::backClicked()
{
    // Back always leads to the start page.
    m_pages->setCurrentIndex(StartPage);
    m_back->hide();
    m_next->setText(tr("Next"));
}

void THStartWizard::cancelClicked()
{
    // After Cancel, projectName is empty.
    projectName.clear();
    close();
}

void THStartWizard::selectAll()
{
    for (int i = 0; i < m_files->topLevelItemCount(); ++i)
        m_files->topLevelItem(i)->setCheckState(0, Qt::Checked);
}

void THStartWizard::deselectAll()
{
    for (int i = 0; i < m_files->topLevelItemCount(); ++i)
        m_files->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
}

void THStartWizard::selectOnlyPhotos()
{
    // Only adds photos to the checked rows; rows that are already checked stay checked.
    for (int i = 0; i < m_files->topLevelItemCount(); ++i)
        if (m_files->topLevelItem(i)->text(2) == QLatin1String("Photo"))
            m_files->topLevelItem(i)->setCheckState(0, Qt::Checked);
}

namespace {

// One recording of an import folder, as its row shows it.
struct Recording {
    // name and path fill a row; time is the formatted GPS time or a note; type is the mode name;
    // photo marks rows that start checked.
    QString name, path, time, type;
    bool photo = false;
};

// The recordings of a folder: nullopt when it holds no .ara or .raw file.
std::optional<QList<Recording>> readRecordings(const QString &folder)
{
    // The name filters are checked again by lower-cased suffix below, so only .ara and .raw files
    // remain.
    const QFileInfoList entries =
        QDir(folder).entryInfoList({QStringLiteral("*.ARA"), QStringLiteral("*.ara"), QStringLiteral("*.RAW")},
                                   QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    QFileInfoList matching;
    for (const QFileInfo &e : entries) {
        const QString suffix = e.suffix().toLower();
        if (suffix == QLatin1String("ara") || suffix == QLatin1String("raw"))
            matching << e;
    }
    // With no such file at all the result is nullopt; files that exist but fail below give an
    // empty list instead.
    if (matching.isEmpty())
        return std::nullopt;
    QList<Recording> rows;
    for (const QFileInfo &e : qAsConst(matching)) {
        QFile file(e.absoluteFilePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // Only the header block is read; a file that cannot be opened, or that lacks the magic
        // value, is skipped.
        const AraHeader header(file.read(AraHeader::blockSize));
        if (header.magic() != AraHeader::magicValue)
            continue;
        const int week = header.gpsWeek();
        const int ms = int(header.gpsTimeOfWeek());
        // A zero GPS week or time of week reads as no GPS data; otherwise the date and time are
        // built from the week and the milliseconds.
        rows.append({e.fileName(), e.absoluteFilePath(),
                     week == 0 || ms == 0 ? THStartWizard::tr("No GPS Data")
                                          : QDateTime(gpsWeekToDate(week, ms), gpsMsToTime(ms))
                                                .toString(QStringLiteral("yyyy-MM-dd  hh:mm")),
                     typeText(header.fileMode()), header.fileMode() == 2});
    }
    return rows;
}

}  // namespace

void THStartWizard::readFolder(const QString &folder)
{
    if (m_looking)
        return;  // a second click while the first reads
    m_looking = true;
    // Cleared first, so an old folder's rows do not remain while this one is read.
    m_files->clear();
    // The recordings' card may hang: read on its drive's worker; one that
    // does not answer by the deadline is said by the notice, and the page
    // stays.
    m_notice->setFolders({ThermalPaths::thermalFolderPath(), folder});
    // The notice now watches the import folder as well. In the answer, the outer optional is empty
    // when the drive did not answer in time, and the inner one when the folder holds no recording
    // file.
    DriveWork::ask(
        folder, this, [folder] { return readRecordings(folder); },
        [this](const std::optional<std::optional<QList<Recording>>> &read) {
            m_looking = false;
            if (!read)
                return;
            if (!*read) {
                Prompt::message(this, QStringLiteral(":/icons/80/error"), tr("No data available"),
                                tr("There are no images in this folder available. Please choose another folder"));
                return;
            }
            m_files->clear();
            for (const Recording &r : **read) {
                auto *row = new QTreeWidgetItem;
                row->setText(0, r.name);
                row->setData(0, Qt::UserRole, r.path);
                row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
                row->setText(1, r.time);
                row->setText(2, r.type);
                // Photos start checked; videos and series start unchecked.
                row->setCheckState(0, r.photo ? Qt::Checked : Qt::Unchecked);
                m_files->addTopLevelItem(row);
            }
            m_files->resizeColumnToContents(0);
            m_files->resizeColumnToContents(1);
            // If files were found but none was readable, the wizard stays on the start page
            // without a message.
            if (m_files->topLevelItemCount() == 0)
                return;
            m_pages->setCurrentIndex(NewPage);
            m_back->show();
            m_next->setText(tr("Finish"));
        });
}

// A recording's preview, read on its drive's thread: the list moves on
// meanwhile, and only the latest row's frame is shown.
void THStartWizard::showPreview(const QString &path)
{
    // Each request takes a new ticket, so a read that finishes after a later one has started is
    // dropped.
    const quint64 ticket = m_previewRead.next();
    DriveWork::run(
        path, this,
        [path] {
            AraFile frame;
            frame.load(path);
            return frame;
        },
        [this, ticket](AraFile frame) {
            // A frame that failed to load leaves the previous preview in place.
            if (m_previewRead.isLatest(ticket) && frame.status() == AraFile::Ok)
                m_preview->showFile(std::move(frame));
        });
}

void THStartWizard::listProjects()
{
    // The old rows go at once, before any listing answers.
    m_projects->clear();
    // One listing at a time: behind a drive that hangs a second one would
    // only wait, so it runs once the first is done.
    if (m_listings.start())
        listNow();
}

void THStartWizard::listNow()
{
    const QString folder = ThermalPaths::thermalFolderPath();
    const QString data = Data::instance()->harlekSDPath();
    DriveFill::show(
        folder, this,
        [folder, data] {
            // first tells whether the data folder exists. second holds one row per project whose
            // summary reads Ok: name, time written, image count and secondCount.
            std::pair<bool, QList<QStringList>> listing{QFileInfo(data).isDir(), {}};
            QList<QStringList> &rows = listing.second;
            for (const QString &name : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                THProjectFileContent content;
                if (THProjectFile::readSummary(ThermalPaths::projectFilePath(name), &content) != THProjectFile::Ok)
                    continue;
                rows << QStringList{name, content.written.toString(QStringLiteral("yyyy-MM-dd hh:mm")),
                                    QString::number(content.images.size()), QString::number(content.secondCount)};
            }
            return listing;
        },
        [this](const std::pair<bool, QList<QStringList>> &listing) {
            // A listing requested while this one ran starts now, and this result is dropped as
            // possibly stale.
            if (m_listings.next()) {
                m_projects->clear();
                listNow();
                return;
            }
            m_projects->clear();
            for (const QStringList &row : listing.second)
                m_projects->addTopLevelItem(new QTreeWidgetItem(row));
            // The missing-folder line follows the data folder state found by this same listing.
            showDataFolder(listing.first);
        });
}

void THStartWizard::showDataFolder(bool there)
{
    if (!there) {
        // A missing data folder also empties the project list, so no project in it can be picked.
        m_projects->clear();
        m_missing->setText(Data::notFoundText({Data::instance()->harlekSDPath()}));
    }
    m_missing->setVisible(!there);
}
