/*
 * Shows one photo tagger project on the database page and offers its actions. setData reads the
 * project file on the drive's thread with a ticket, so only the newest read fills the labels, and
 * showProject turns the loaded content into the page's values. Rename, delete, merge and split
 * first refuse a project that is open. They then do file work on the drive's thread through
 * DriveWork or the DBPage helpers and report with signals such as ptRenamed, ptRemoved and
 * ptMerged. m_reading, m_exportReading and m_merging track work still in flight and block repeated
 * clicks.
 */
#include "database/dbphototagger.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

#include "atomicfile/atomicfile.h"
#include "core/data.h"
#include "core/drive/drivework.h"
#include "core/drive/noticeroom.h"
#include "core/headerwidget.h"
#include "core/prompt/prompt.h"
#include "database/dbpageparts.h"
#include "database/dbphototaggermergediag.h"
#include "database/dbrenamediag.h"
#include "database/zpx/zpxexportdialog.h"
#include "phototagger/ptdata.h"
#include "phototagger/ptprojectfile.h"
#include "phototagger/ui/dbphototaggersplitdiag.h"
#include "phototagger/ui/ptexport.h"

namespace {
// Rich text shown in the Version label when the project file does not load.
const QString NotValid = QStringLiteral("<b><font color=\"red\">NOT VALID!</color></b>");
using DBPage::errorBox;
}  // namespace

DBPhotoTagger::DBPhotoTagger(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new HeaderWidget(tr("Photo Tagger Project"), this, true));
    // The projects on a pulled stick are said, not shown as no projects.
    m_missing = notFoundLabel(this);
    // Kept in advance: the lines move no row or button as they come and go.
    auto *room = new NoticeRoom(2, this);
    room->add(m_missing);
    layout->addWidget(room);
    QPushButton *rename = DBPage::pushButton(this, tr("Rename"), tr("Rename photo tagger project..."));
    QPushButton *remove = DBPage::pushButton(this, tr("Delete..."), tr("Delete photo tagger project..."));
    m_values[Name] = DBPage::addNameRow(layout, this, tr("<b>Name: </b>"), QStringLiteral("-"), {rename, remove});
    // A second room keeps the page's WaitLine, which reports drive waits below the name row.
    room = new NoticeRoom(2, this);
    room->add(new WaitLine);
    layout->addWidget(room);
    m_values[Version] = DBPage::addValueRow(layout, this, tr("File version: "));
    m_values[Date] = DBPage::addValueRow(layout, this, tr("Date: "));
    m_values[Format] = DBPage::addValueRow(layout, this, tr("Format: "));
    // Format starts as "-" rather than "0", as it shows a name rather than a count.
    m_values[Format]->setText(QStringLiteral("-"));
    layout->addWidget(new HeaderWidget(tr("Informaton"), this, true));
    m_values[Location] = DBPage::addValueRow(layout, this, tr("<b>Location:</b> "));
    layout->addSpacing(10);
    // These labels are made before the grid so the grid can place them by row and column.
    for (Value v : {TotalTags, ImageTags, Disabled, Latitude, Longitude, Height})
        m_values[v] = new QLabel(QStringLiteral("0"), this);
    auto *gridRow = new QHBoxLayout;
    gridRow->addSpacing(20);
    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(tr("Longitude of first tag: "), this), 1, 0);
    grid->addWidget(m_values[Longitude], 1, 1);
    grid->addWidget(new QLabel(tr("Latitude of first tag: "), this), 2, 0);
    grid->addWidget(m_values[Latitude], 2, 1);
    grid->addWidget(new QLabel(tr("Height of first tag: "), this), 3, 0);
    grid->addWidget(m_values[Height], 3, 1);
    grid->addWidget(new QLabel(tr("Total tags: "), this), 1, 3);
    grid->addWidget(m_values[TotalTags], 1, 4);
    grid->addWidget(new QLabel(tr("Image tags: "), this), 2, 3);
    grid->addWidget(m_values[ImageTags], 2, 4);
    grid->addWidget(new QLabel(tr("Tags disabled: "), this), 3, 3);
    grid->addWidget(m_values[Disabled], 3, 4);
    grid->setColumnMinimumWidth(2, 40);
    grid->setColumnStretch(2, 1);
    grid->setColumnStretch(5, 1);
    gridRow->addLayout(grid);
    gridRow->addStretch();
    layout->addLayout(gridRow);
    layout->addStretch();
    layout->addWidget(new HeaderWidget(tr("Options"), this, true));
    QToolBar *toolBar = DBPage::optionsBar(this);
    // tool adds a button to the options bar and connects its click to a slot of this page.
    auto tool = [&](const QString &text, const char *icon, const QString &tip, void (DBPhotoTagger::*slot)()) {
        connect(DBPage::addTool(toolBar, text, QLatin1String(icon), tip), &QToolButton::clicked, this, slot);
    };
    tool(tr("Open project"), ":/pt_loadproject.png", tr("Open photo tagger project"), &DBPhotoTagger::openProjectClicked);
    tool(tr("Export"), ":/ptexport.png", tr("Export project to CSV or AgiSoft Photoscan"),
         &DBPhotoTagger::exportProjectClicked);
    tool(tr("Merge project"), ":/ptfuse.png", tr("Merge project with other photo tagger project"),
         &DBPhotoTagger::mergeClicked);
    tool(tr("Split project"), ":/ptsplit.png", tr("Split photo tagger project in two projects"),
         &DBPhotoTagger::splitClicked);
    tool(tr("Export ZPX"), ":/zpx_export.png", tr("Export the photo tagger project to an ZPX file"),
         &DBPhotoTagger::export2ZPX);
    layout->addWidget(toolBar);
    connect(rename, &QPushButton::clicked, this, &DBPhotoTagger::renameClicked);
    connect(remove, &QPushButton::clicked, this, &DBPhotoTagger::deleteClicked);
}

// Returns the label's current text, including placeholders such as "reading..." or "-".
QString DBPhotoTagger::value(Value v) const { return m_values[v]->text(); }
QString DBPhotoTagger::name() const { return m_values[Name]->text(); }

// Finds a tool button by its visible text and returns nullptr when none matches. The text is
// translated, so callers must pass the same tr string.
QToolButton *DBPhotoTagger::button(const QString &text) const
{
    for (QToolButton *b : findChildren<QToolButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

namespace {

// What the page shows of a project, read on the drive's thread.
struct ProjectRead {
    // rootThere tells whether the data root is a folder, so a pulled stick shows the not-found
    // line rather than only an invalid project.
    bool rootThere = false;
    // The status stays CannotOpen until load sets it.
    PTProjectFile::Status status = PTProjectFile::Status::CannotOpen;
    PTProjectContent content;
};

}  // namespace

void DBPhotoTagger::setData(const QString &name)
{
    qDebug() << "[DBPhotoTagger] setData " << name;
    m_values[Name]->setText(name);
    // Every value from Version on reads "reading..." until the answer comes.
    for (int v = Version; v < ValueCount; ++v)
        m_values[v]->setText(tr("reading..."));
    const QString root = Data::instance()->harlekSDPath();
    const QString file = PTProjectFile::projectFilePath(name);
    // m_reading counts reads in flight, so isReading stays true while an older read is still out,
    // even one whose answer will be dropped.
    ++m_reading;
    // Each call takes a new ticket, and an answer arriving after a later setData fails isLatest.
    const quint64 ticket = m_read.next();
    // Read on the drive's thread: a stick that hangs must not hold the window.
    DriveWork::run(
        root, this,
        [root, file] {
            ProjectRead read;
            // Both the root check and the load run on the drive's thread, so a hanging drive
            // blocks neither the window nor the other check.
            read.rootThere = QFileInfo(root).isDir();
            read.status = PTProjectFile::load(file, read.content);
            return read;
        },
        [this, ticket, root](const ProjectRead &read) {
            // The counter drops before the ticket check, so a dropped answer still ends its read.
            --m_reading;
            if (!m_read.isLatest(ticket))
                return;  // another project is shown by now
            m_missing->setText(read.rootThere ? QString() : Data::notFoundText({root}));
            m_missing->setVisible(!read.rootThere);
            showProject(read.status, read.content);
            // What the file did not give.
            for (QLabel *label : m_values) {
                // Only labels still showing the placeholder change. Values showProject set,
                // NotValid included, stay as they are.
                if (label->text() == tr("reading..."))
                    label->setText(QStringLiteral("-"));
            }
        });
}

bool DBPhotoTagger::isReading() const
{
    return m_reading > 0;
}

void DBPhotoTagger::showProject(PTProjectFile::Status status, const PTProjectContent &content)
{
    if (status != PTProjectFile::Status::Ok) {
        m_values[Version]->setText(NotValid);
        return;
    }
    // From version 120 on, the file stores the image type. Older files derive it from the tags'
    // names, with PTImageJpeg passed to imageTypeFromNames.
    const int type = content.version >= 120 ? content.imageType
                                            : PTProjectFile::imageTypeFromNames(content.tags, PTImageJpeg);
    static const char *const formats[] = {"JPEG", "TIFF", "ARW"};
    // Types 0, 1 and 2 map to JPEG, TIFF and ARW; anything else, negative numbers included, shows
    // Invalid.
    m_values[Format]->setText(type >= 0 && type <= 2 ? QLatin1String(formats[type]) : QStringLiteral("Invalid"));
    // The version is stored times 100. For example, 120 shows as "1.2", and 'g' drops trailing
    // zeros, so 100 shows "1".
    m_values[Version]->setText(QString::number(content.version / 100.0, 'g', 6));
    m_values[TotalTags]->setText(QString::number(content.tags.size()));
    int images = 0, disabled = 0;
    for (const PTTag &t : content.tags) {
        // A tag counts as an image tag when it names an image, and as disabled when it is not
        // enabled.
        images += t.imageName.isEmpty() ? 0 : 1;
        disabled += t.enabled ? 0 : 1;
    }
    m_values[ImageTags]->setText(QString::number(images));
    m_values[Disabled]->setText(QString::number(disabled));
    // Without tags there is no first tag to give a date, position or place, so those values show
    // "-".
    if (content.tags.isEmpty()) {
        for (Value v : {Date, Latitude, Longitude, Height, Location})
            m_values[v]->setText(QStringLiteral("-"));
        return;
    }
    const PTTag &first = content.tags.first();
    m_values[Date]->setText(first.time.toString(QStringLiteral("d. MMMM yyyy - hh:mm")));
    m_values[Latitude]->setText(QString::number(first.latitude, 'g', 10) + QChar(0x00B0));
    m_values[Longitude]->setText(QString::number(first.longitude, 'g', 10) + QChar(0x00B0));
    m_values[Height]->setText(QString::number(first.relativeHeight, 'g', 6) + QStringLiteral("m"));
    // The place is looked up from the first tag, longitude first; an empty answer shows Unknown.
    const QString place = Data::instance()->placeNameAt(first.longitude, first.latitude);
    m_values[Location]->setText(place.isEmpty() ? tr("Unknown") : place);
}

void DBPhotoTagger::deleteClicked()
{
    qDebug() << "[DBPhotoTagger] deleteClicked";
    const QString n = name();
    const DBPage::DeleteTexts texts{
        tr("Can't delete photo tagger project"),
        tr("The photo tagger project cannot be deleted because it is still in use. Please close the "
           "project before deleting it!"),
        tr("Are you sure you want to delete this photo tagger project from your database?"),
        tr("This photo tagger project couldn't be deleted! Make sure, that it is not opened.")};
    // The whole project folder is the item deleted, so its files go with it.
    const QString folder = PTProjectFile::projectFolder(n);
    DBPage::deleteItem(this, tr("The photo tagger project \"%1\"").arg(n),
                       Data::instance()->isOpen(OpenKind::PhotoTagger, n), folder,
                       [folder] { return Data::removeDirRecursively(folder); }, texts, [this, n] {
                           Data::instance()->removeRecent(OpenKind::PhotoTagger, n);
                           emit ptRemoved(n);
                       });
}

void DBPhotoTagger::renameClicked()
{
    qDebug() << "[DBPhotoTagger] renameClicked";
    const QString old = name();
    if (Data::instance()->isOpen(OpenKind::PhotoTagger, old)) {
        errorBox(tr("Can't rename photo tagger project"),
                 tr("The photo tagger project cannot be renamed because it is still in use. Please close the "
                    "project before renaming it!"));
        return;
    }
    DBRenameDiag diag(old);
    diag.exec();
    const QString fresh = diag.newName;
    if (fresh.isEmpty())
        return;
    const QString failText = tr("The photo tagger project can't' be renamed. Please check, if the name already "
                                "exists or if you have the access rights to rename it.");
    // The projects folder picks the drive whose thread runs the work.
    const QString projects = PTProjectFile::projectsFolder();
    const QString oldFolder = PTProjectFile::projectFolder(old);
    const QString newFolder = PTProjectFile::projectFolder(fresh);
    // On the drive's thread, waited for: the name check and both renames.
    DBPage::changeOnDrive(
        this, projects, tr("The photo tagger project \"%1\"").arg(old),
        tr("Can't rename photo tagger project"),
        [projects, old, fresh, oldFolder, newFolder] {
            // Another project of that name in any case would collide on
            // disk or in the lists.
            for (const QString &p : QDir(projects).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                // The comparison ignores case. Renaming "A" to "a" passes because old itself is
                // skipped, but renaming to "b" while "B" exists is refused.
                if (p != old && p.compare(fresh, Qt::CaseInsensitive) == 0)
                    return false;
            }
            // The file is renamed first, inside the old folder, and then the folder. For example,
            // with old "A" and fresh "B", A/A.zpt becomes A/B.zpt, then A becomes B, leaving
            // B/B.zpt.
            const QString oldFile = oldFolder + QLatin1Char('/') + old + QStringLiteral(".zpt");
            const QString midFile = oldFolder + QLatin1Char('/') + fresh + QStringLiteral(".zpt");
            if (!AtomicFile::renameNoReplace(oldFile, midFile))
                return false;
            if (!AtomicFile::renameNoReplace(oldFolder, newFolder)) {
                // When the folder rename fails, the file is renamed back so the old project stays
                // whole. If even that fails, a warning is logged and false is still returned.
                if (!AtomicFile::renameNoReplace(midFile, oldFile))
                    qWarning() << "[DBPhotoTagger] project file left as" << midFile;
                return false;
            }
            return true;
        },
        [this, old, fresh, failText](bool renamed) {
            if (!renamed) {
                errorBox(tr("Can't rename photo tagger project"), failText);
                return;
            }
            // The signal and the recent-list rename run even when the answer comes after the
            // deadline.
            emit ptRenamed(old, fresh);
            Data::instance()->renameRecent(OpenKind::PhotoTagger, old, fresh);
            // Told late, the page may show another project by now.
            if (name() == old)
                m_values[Name]->setText(fresh);
        },
        DriveWork::kDeadlineMs, DBPage::renameTexts(tr("The photo tagger project \"%1\"").arg(old), fresh));
}

void DBPhotoTagger::openProjectClicked()
{
    qDebug() << "[DBPhotoTagger] openProjectClicked ";
    emit openProject(name());
}

void DBPhotoTagger::exportProjectClicked()
{
    qDebug() << "[DBPhotoTagger] exportProjectClicked";
    if (m_exportReading)
        return;  // a second click while the first reads
    const QString n = name();
    // Read on the drive's thread: one that does not answer is said on the
    // page, and the export dialog opens once it answered.
    m_exportReading = true;
    // The line is held as a QPointer, so the later callbacks find it null if it was destroyed
    // meanwhile.
    const QPointer<WaitLine> line = findChild<WaitLine *>(QStringLiteral("driveWait"));
    DriveWork::run(
        PTProjectFile::projectFilePath(n), this, [n] { return PTData::read(n); },
        [this, n, line](const PTData::Read &read) {
            // The flag is cleared first, so every return below allows another export.
            m_exportReading = false;
            // The line is cleared only while it shows a wait.
            if (line && line->isWaiting())
                line->clear();
            // PTData is built on the window's thread from what the drive's thread read;
            // loadProject returns the file's version.
            PTData data(this);
            const int version = data.loadProject(n, read);
            if (data.loadStatus() != PTData::Loaded) {
                errorBox(tr("Can't open photo tagger project"),
                         tr("The photo tagger project could not be read: %1").arg(data.errorString()));
                return;
            }
            // The warning comes before the export dialog, which still opens afterwards.
            if (version == 100) {
                Prompt::message(nullptr, QStringLiteral(":/icons/80/warning"), tr("Old file version"),
                                tr("The photo tagger project was created with an older Korvel Tarvendel version "
                                   "and didn't support exporting height in WGS84 Mode."),
                                QMessageBox::Ok, QMessageBox::Ok);
            }
            PTExport dialog(&data, this);
            dialog.exec();
        },
        [line, n] {
            if (line)
                line->waits(tr("Reading the photo tagger project \"%1\" waits for the drive.").arg(n));
        });
}

void DBPhotoTagger::mergeClicked()
{
    qDebug() << "[DBPhotoTagger] mergeClicked";
    if (Data::instance()->isOpen(OpenKind::PhotoTagger, name())) {
        errorBox(tr("Can't merge photo tagger project"),
                 tr("The photo tagger project cannot be merged with anothers because it is still in use. Please "
                    "close the project before merging!"));
        return;
    }
    // m_merging is set only after the open check. The answers below clear it on each of their
    // returns.
    if (m_merging)
        return;  // a second click while the first reads
    m_merging = true;
    const QString root = Data::instance()->harlekSDPath();
    // askDrive shows the no-answer box itself; the callback then gets an empty optional.
    DBPage::askDrive(
        this, root, tr("Can't merge photo tagger project"), [root] { return QFileInfo(root).isDir(); },
        [this, root](std::optional<bool> there) {
            if (!there) {
                m_merging = false;
                return;
            }
            if (!*there) {
                m_merging = false;
                errorBox(tr("Can't merge photo tagger project"), Data::notFoundText({root}));
                return;
            }
            // Its projects are read as it opens; shown once they are.
            auto *diag = new DBPhotoTaggerMergeDiag(name(), this);
            diag->whenRead([this, diag] {
                // The unique_ptr takes over the dialog, so every return below deletes it.
                const std::unique_ptr<DBPhotoTaggerMergeDiag> owned(diag);
                m_merging = false;
                // The dialog's own reading may find the drive silent even though the root check
                // answered.
                if (diag->driveSilent()) {
                    errorBox(tr("Can't merge photo tagger project"),
                             DriveNotice::textFor(PTProjectFile::projectsFolder()));
                    return;
                }
                if (diag->candidateCount() == 0) {
                    Prompt::message(nullptr, QStringLiteral(":/icons/80/warning"), tr("No projects"),
                                    tr("There are no projects available for merging with this project!"),
                                    QMessageBox::Ok, QMessageBox::Ok);
                    return;
                }
                // Only an accepted merge reports success and emits ptMerged.
                if (diag->exec() == QDialog::Accepted) {
                    Prompt::message(nullptr, QStringLiteral(":/icons/80/info"), tr("Merging complete!"),
                                    tr("The photo tagger projects have been merged successfully."),
                                    QMessageBox::Ok, QMessageBox::Ok);
                    emit ptMerged();
                }
            });
        });
}

void DBPhotoTagger::splitClicked()
{
    if (Data::instance()->isOpen(OpenKind::PhotoTagger, name())) {
        errorBox(tr("Can't split photo tagger project"),
                 tr("The photo tagger project cannot be split because it is still in use. Please close the "
                    "project before splitting!"));
        return;
    }
    DBPhotoTaggerSplitDiag diag(name(), this);
    // An accepted split emits ptMerged too, the same signal a merge sends.
    if (diag.exec() == QDialog::Accepted) {
        Prompt::message(nullptr, QStringLiteral(":/icons/80/info"), tr("Splitting complete!"),
                        tr("The photo tagger project has been split successfully."), QMessageBox::Ok,
                        QMessageBox::Ok);
        emit ptMerged();
    }
}

void DBPhotoTagger::export2ZPX()
{
    qDebug() << "[DBPhotoTagger] export2ZPX";
    ZPXExportDialog dialog;
    dialog.selectItem(ZPXExportDialog::ProjectItem, name());
    dialog.exec();
    // updateDB is emitted whatever the dialog returns.
    emit updateDB();
}
