/*
 * Shows one thermal project's name, version, date, image counts and measurement type, and offers
 * rename, delete, open and export for it. Every drive access runs on the drive's thread through
 * DriveWork, DriveWrites or DriveChange, and the result is delivered back to a callback. A further
 * callback reports that the drive is slow, and a shared late flag lets the finish update the wait
 * line only when that happened. Reads carry tickets so only the newest fills the labels, and
 * m_deleting keeps the buttons off for a project whose delete is pending. The name label doubles
 * as the current project for every action.
 */
#include "thermal/editor/dbthermal.h"

#include <cerrno>

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>
#include <optional>

#include "atomicfile/atomicfile.h"
#include "core/changereason.h"
#include "core/data.h"
#include "core/drive/drivenotice.h"
#include "core/drivechange.h"
#include "core/drive/drivework.h"
#include "core/drive/noticeroom.h"
#include "core/drivewrites.h"
#include "core/headerwidget.h"
#include "core/prompt/prompt.h"
#include "core/waitline.h"
#include "thermal/editor/thexportproject.h"
#include "thermal/project/thdata.h"
#include "thermal/project/thermalpaths.h"
#include "thermal/project/thprojectfile.h"

DBThermal::DBThermal(QWidget *parent) : QWidget(parent)
{
    // Builds six caption rows whose values start as "-", the placeholder that refresh treats as no
    // project; rename and delete sit on the name row.
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new HeaderWidget(tr("Thermal Project"), this, true));
    m_notice = new DriveNotice(this);
    // The notice watches the thermal folder so it can tell the user when that drive does not
    // answer.
    m_notice->setFolders({thermalFolderPath()});
    m_wait = new WaitLine(this);
    // Kept in advance: the lines move no row or button as they come and go.
    auto *room = new NoticeRoom(3, this);
    room->add(m_notice);
    room->add(m_wait);
    layout->addWidget(room);
    const QString captions[6] = {tr("<b>Name</b>: "), tr("Version: "), tr("Date: "),
                                 tr("Total Thermal Images: "), tr("Total Enable Images: "),
                                 tr("Measurement Type: ")};
    m_rename = new QPushButton(tr("Rename"));
    m_delete = new QPushButton(tr("Delete..."));
    for (int i = 0; i < 6; ++i) {
        auto *row = new QHBoxLayout;
        row->addSpacing(20);
        row->addWidget(new QLabel(captions[i]));
        m_values[i] = new QLabel(QStringLiteral("-"));
        row->addWidget(m_values[i]);
        row->addStretch();
        if (i == 0) {
            row->addWidget(m_rename);
            row->addWidget(m_delete);
        }
        layout->addLayout(row);
    }
    layout->addStretch();
    layout->addWidget(new HeaderWidget(tr("Options"), this, true));
    auto *tools = new QToolBar;
    tools->setMovable(false);
    tools->setStyleSheet(QStringLiteral("QToolBar {border-bottom: 0px solid black; border-top: 0px solid black;}"));
    auto *open = new QToolButton;
    open->setText(tr("Open project"));
    open->setIcon(QIcon(QStringLiteral(":/th_open.png")));
    open->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    open->setStatusTip(tr("Open Thermal Project"));
    auto *exportButton = new QToolButton;
    exportButton->setText(tr("Export Images"));
    exportButton->setIcon(QIcon(QStringLiteral(":/th_createreport.png")));
    exportButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    exportButton->setStatusTip(tr("Create Report"));
    tools->addWidget(open);
    tools->addWidget(exportButton);
    layout->addWidget(tools);

    connect(m_delete, &QPushButton::clicked, this, &DBThermal::deleteClicked);
    connect(m_rename, &QPushButton::clicked, this, &DBThermal::renameClicked);
    connect(open, &QToolButton::clicked, this, &DBThermal::openProjectClicked);
    connect(exportButton, &QToolButton::clicked, this, &DBThermal::exportProjectClicked);
}

QString DBThermal::thermalFolderPath()
{
    return ThermalPaths::thermalFolderPath();
}

QString DBThermal::value(int row) const
{
    // Rows outside 0..5 give an empty string.
    return row >= 0 && row < 6 ? m_values[row]->text() : QString();
}

void DBThermal::showProjectInfo(const QString &name)
{
    // The name shows at once and the other rows say reading... until the drive answers; the
    // buttons follow the new name's delete state.
    m_values[0]->setText(name);
    for (int i = 1; i < 6; ++i)
        m_values[i]->setText(tr("reading..."));
    updateButtons();
    read(name);
}

void DBThermal::refresh()
{
    // Skipped when no project was ever shown or the last read failed, because a failed read also
    // sets the name row to "-".
    const QString name = m_values[0]->text();
    if (!name.isEmpty() && name != QLatin1String("-"))
        read(name);
}

void DBThermal::read(const QString &name)
{
    // The ticket marks this read; m_reading counts every unfinished read, stale or not, for
    // isReading.
    const quint64 ticket = m_read.next();
    ++m_reading;
    const QString file = ThermalPaths::projectFilePath(name);
    // Read on the drive's thread: a stick that hangs must not hold the window.
    DriveWork::run(
        file, this,
        [file]() -> std::optional<THProjectFileContent> {
            // Any readFile status other than Ok becomes nullopt, which shows as an empty page.
            THProjectFileContent content;
            if (THProjectFile::readFile(file, &content) != THProjectFile::Ok)
                return std::nullopt;
            return content;
        },
        [this, name, ticket](const std::optional<THProjectFileContent> &content) {
            --m_reading;
            // An older answer that arrives after another project was picked is dropped: A's
            // result, coming after B's read began, is ignored.
            if (m_read.isLatest(ticket))
                showProject(name, content ? &*content : nullptr);
        });
}

void DBThermal::updateButtons()
{
    // A project whose delete waits is neither deleted nor renamed again.
    const bool free = !m_deleting.contains(m_values[0]->text());
    m_delete->setEnabled(free);
    m_rename->setEnabled(free);
}

bool DBThermal::isReading() const
{
    return m_reading > 0;
}

void DBThermal::showProject(const QString &name, const THProjectFileContent *read)
{
    // A missing, foreign or damaged file shows nothing of it.
    if (!read) {
        for (QLabel *label : m_values)
            label->setText(QStringLiteral("-"));
        return;
    }
    const THProjectFileContent &content = *read;
    int enabled = 0;
    // One flag per measurement type 0..2; types outside that range count as no kind.
    bool kinds[3] = {false, false, false};
    for (const THImageRecord &img : qAsConst(content.images)) {
        enabled += img.enabled ? 1 : 0;
        if (img.measurementType >= 0 && img.measurementType <= 2)
            kinds[img.measurementType] = true;
    }
    // Images of types 1 and 2 give found = 2 and Mixed; no images, or only out-of-range types,
    // give Unknown Type.
    const int found = int(kinds[0]) + int(kinds[1]) + int(kinds[2]);
    QString type = tr("Unknown Type");
    if (found > 1)
        type = tr("Mixed Temperature Measurement");
    else if (kinds[0])
        type = tr("No Temperature Measurement");
    else if (kinds[1])
        type = tr("Low Resolution Temperature Measurement");
    else if (kinds[2])
        type = tr("High Resolution Temperature Measurement");
    m_values[0]->setText(name);
    m_values[1]->setText(QString::number(content.version));
    // written is shown as day, full month name, year and time.
    m_values[2]->setText(content.written.toString(QStringLiteral("d. MMMM yyyy - hh:mm")));
    m_values[3]->setText(QString::number(content.images.size()));
    m_values[4]->setText(QString::number(enabled));
    m_values[5]->setText(type);
}

void DBThermal::openProjectClicked()
{
    qDebug() << "[DBThermal] openProjectClicked ";
    // Sends whatever the name row shows, including the "-" placeholder.
    emit openProject(m_values[0]->text());
}

void DBThermal::exportProjectClicked()
{
    const QString name = m_values[0]->text();
    // One read at a time: a second click while the drive hangs waits too.
    if (m_exporting)
        return;
    m_exporting = true;
    // The folder may be another drive since the page was made.
    m_notice->setFolders({thermalFolderPath()});
    // Set by the slow-drive callback; the finish reads it and clears the wait line only if a wait
    // was shown.
    auto late = std::make_shared<bool>(false);
    DriveWork::run(
        ThermalPaths::projectFilePath(name), this, [name] { return THData::read(name); },
        [this, name, late](const std::shared_ptr<const THData::Read> &read) {
            // Cleared before the dialog opens, so a new export can be asked for once this one has
            // its data.
            m_exporting = false;
            if (*late)
                m_wait->clear();
            THData project;
            // The project is built from data already read on the drive's thread and is shown in a
            // modal export dialog.
            project.openProject(name, *read);
            THExportProject dialog(&project, this);
            dialog.exec();
        },
        [this, name, late] {
            *late = true;
            m_wait->waits(tr("The export of \"%1\" waits for the drive.").arg(name));
        });
}

void DBThermal::deleteClicked()
{
    const QString name = m_values[0]->text();
    qDebug() << "[DBThermal] deleteClicked" << name;
    if (m_deleting.contains(name))
        return;  // its delete waits for the drive
    // A project still open elsewhere is refused before anything on the drive is touched.
    if (Data::instance()->isOpen(OpenKind::Thermal, name)) {
        Prompt::message(nullptr, QStringLiteral(":/icons/80/error"), tr("Can't delete thermal project"),
                        tr("The thermal project cannot be deleted because it is still in use. Please close "
                           "the project before deleting it!"),
                        QMessageBox::Ok, QMessageBox::Ok);
        return;
    }
    // No is the default button, so pressing Enter does not delete.
    if (Prompt::message(this, QStringLiteral(":/icons/80/question"), tr("Confirm deletion"),
                        tr("Are you sure you want to delete this thermal project from your database?"),
                        QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // The project's folder is the thermal folder plus the project name.
    const QString folder = thermalFolderPath() + QDir::separator() + name;
    m_notice->setFolders({thermalFolderPath()});
    // Marked before the work starts, so the buttons go off and a second click returns at once.
    m_deleting.insert(name);
    updateButtons();
    // On the drive's thread: a stick that hangs holds only it. The result
    // is told when it comes, however late. Registered: closing the program
    // while it waits asks, as a delete cut off leaves half a project.
    auto late = std::make_shared<bool>(false);
    DriveWrites::run(
        folder, this, tr("The thermal project \"%1\"").arg(name),
        [folder] {
            // A nonzero error from the removal step stops the delete and is turned into the reason
            // text.
            if (const int err = AtomicFile::Steps::step(AtomicFile::Steps::Kind::RemoveFolder, folder)) {
                qWarning().noquote() << "[DBThermal] cannot delete" << folder << ":" << qt_error_string(err);
                return ChangeReason::of(err);
            }
            // errno is reset so that a failure reports the error from removeDirRecursively, not an
            // older one.
            errno = 0;
            return Data::removeDirRecursively(folder) ? QString() : ChangeReason::of(errno);
        },
        [this, name, late, folder](const QString &failure) {
            // Whether the delete worked or not, the name is free again and the buttons are
            // updated.
            m_deleting.remove(name);
            updateButtons();
            if (failure.isEmpty()) {
                // Only a success drops the project from the recent list, tells the wait line if a
                // wait was shown, and announces the removal.
                Data::instance()->removeRecent(OpenKind::Thermal, name);
                if (*late)
                    m_wait->told(tr("The thermal project \"%1\" was deleted.").arg(name));
                emit thRemoved(name);
                return;
            }
            // On failure the wait line is cleared and the box shows the folder and the reason.
            m_wait->clear();
            Prompt::message(nullptr, QStringLiteral(":/icons/80/error"), tr("Can't delete thermal project"),
                            ChangeReason::boxText(tr("This thermal project couldn't be deleted! Make sure, that it is not opened."),
                                       folder, failure));
        },
        [this, name, late] {
            *late = true;
            m_wait->waits(tr("Deleting \"%1\" waits for the drive.").arg(name));
        });
}

void DBThermal::renameClicked()
{
    qDebug() << "[DBThermal] renameClicked";
    const QString old = m_values[0]->text();
    if (m_deleting.contains(old))
        return;  // its delete waits for the drive
    if (Data::instance()->isOpen(OpenKind::Thermal, old)) {
        Prompt::message(nullptr, QStringLiteral(":/icons/80/error"), tr("Can't rename thermal project"),
                        tr("The thermal project cannot be renamed because it is still in use. Please close "
                           "the project before renaming it!"));
        return;
    }
    // With no asker set, or an empty answer, the rename is dropped.
    const QString name = renameAsker ? renameAsker(old) : QString();
    if (name.isEmpty())
        return;
    const QString root = thermalFolderPath() + QDir::separator();
    const QString oldFolder = root + old;
    // The project file lives inside its folder as name.zth, so both the file and the folder carry
    // the name.
    const QString oldFile = oldFolder + QDir::separator() + old + QStringLiteral(".zth");
    const QString movedFile = oldFolder + QDir::separator() + name + QStringLiteral(".zth");
    auto fail = [oldFolder](const QString &why) {
        Prompt::message(nullptr, QStringLiteral(":/icons/80/error"), tr("Can't rename thermal project"),
                        ChangeReason::boxText(tr("The thermal project can't be renamed. Please check, if the name already exists "
                                      "or if you have the access rights to rename it."),
                                   oldFolder, why),
                        QMessageBox::Ok, QMessageBox::Ok);
    };
    // On the drive's thread, waited for: the name check and both renames.
    DriveChange::run(
        this, root, tr("The thermal project \"%1\"").arg(old),
        [root, name, oldFolder, oldFile, movedFile] {
            // An existing folder of that name would take the project inside it.
            if (QFileInfo::exists(root + name))
                return ChangeReason::of(EEXIST);
            errno = 0;
            // The file inside is renamed first, then the folder; renameNoReplace keeps either step
            // from overwriting something that already exists.
            if (!AtomicFile::renameNoReplace(oldFile, movedFile))
                return ChangeReason::of(errno);
            errno = 0;
            if (!AtomicFile::renameNoReplace(oldFolder, root + name)) {
                // If the folder step fails, the file is renamed back so the project keeps its old
                // name whole; the folder error is reported either way.
                const QString why = ChangeReason::of(errno);
                if (!AtomicFile::renameNoReplace(movedFile, oldFile))
                    qWarning() << "[DBThermal] project file left as" << movedFile;
                return why;
            }
            return QString();
        },
        [this, old, name, fail](const QString &failure) {
            if (!failure.isEmpty()) {
                fail(failure);
                return;
            }
            emit thRenamed(old, name);
            // The recent list follows the new name only after both renames have succeeded.
            Data::instance()->renameRecent(OpenKind::Thermal, old, name);
            // Told late, the page may show another project by now.
            if (m_values[0]->text() == old)
                m_values[0]->setText(name);
        },
        [] {
            // This callback brings no result; it shows the drive notice for the thermal folder in
            // an error box.
            Prompt::message(nullptr, QStringLiteral(":/icons/80/error"), tr("Can't rename thermal project"),
                            DriveNotice::textFor(thermalFolderPath()), QMessageBox::Ok, QMessageBox::Ok);
        });
}
