/*
 * Runs the KML export dialog. build() shows a modal dialog that lives on its own stack and returns
 * once that dialog has closed. Browse fills the read-only path and enables Export. Export calls
 * exportLog() for one file, or exportLogs() for several, which lets FolderPress look at the target
 * folder on its drive before the dialog closes. run() pairs logs with targets and hands
 * LogExportRun the static kmlContent(), which builds the whole document in memory. createKMLFile()
 * writes that same content atomically. The dialog has no options, so nothing is captured for the
 * export.
 */
#include "database/flightbook/fbkmlexportdiag.h"
#include "database/flightbook/logexport.h"
#include "database/flightbook/logexportdialogs.h"

#include "atomicfile/atomicfile.h"
#include "core/drive/drivenotice.h"
#include "core/drive/noticeroom.h"
#include "core/drive/drivework.h"
#include "core/prompt/prompt.h"
#include "database/flightbook/logexportprogress.h"
#include "database/flightbook/logexportrun.h"

#include <QDebug>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

FBKMLExportDiag::FBKMLExportDiag(const QString& logPath, QWidget* owner) : m_owner(owner), m_logPath(logPath)
{
    build(false);
}

FBKMLExportDiag::FBKMLExportDiag(const QVector<QString>& logPaths, QWidget* owner)
    : m_owner(owner), m_logPaths(logPaths)
{
    build(true);
}

FBKMLExportDiag::~FBKMLExportDiag() = default;

void FBKMLExportDiag::build(bool severalLogs)
{
    qDebug() << "[FBKMLExportDiag] Constructor START";
    // Widgets added through the layout become children of this stack dialog and go with it when
    // build() returns; m_dialog is reset after exec() for that reason.
    QDialog dialog;
    m_dialog = &dialog;
    m_path = new QLineEdit;
    m_path->setObjectName(QStringLiteral("path"));
    // The field is read-only in both modes, so a path reaches the export slots only through the
    // choosers.
    m_path->setReadOnly(true);
    m_path->setMinimumWidth(320);
    QPushButton* browse = new QPushButton(tr("Browse"));
    QLabel* hint = new QLabel(tr("<b>Hint:</b><br>The <font color=\"#00FF00\">green</font> path shows the flight "
                                 "with GPS Mode, the <font color=\"#FFFF00\">yellow</font> one is the path with "
                                 "Height Mode and the <font color=\"#FF0000\">red</font> path shows the flight "
                                 "path in Manual Mode."));
    hint->setWordWrap(true);
    QLabel* label = new QLabel(severalLogs ? tr("Target folder:") : tr("Filename:"));
    QPushButton* cancel = new QPushButton(tr("Cancel"));
    m_export = new QPushButton(tr("Export"));
    m_export->setEnabled(false);
    QDialogButtonBox* buttons = new QDialogButtonBox;
    buttons->addButton(m_export, QDialogButtonBox::AcceptRole);
    // A ResetRole button triggers neither accepted nor rejected, so Cancel gets its own
    // connections.
    buttons->addButton(cancel, QDialogButtonBox::ResetRole);

    QVBoxLayout* layout = new QVBoxLayout(&dialog);
    QHBoxLayout* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(m_path);
    row->addWidget(browse);
    layout->addLayout(row);
    layout->addWidget(hint);
    layout->addStretch();
    // Its room kept: a folder whose drive does not answer moves no button.
    m_notice = new DriveNotice;
    QLabel* pressLine = LogExportDialogs::pressLine();
    auto* room = new NoticeRoom(4);
    room->add(m_notice);
    room->add(pressLine);
    layout->addWidget(room);
    layout->addWidget(buttons);

    // The export action runs through the button box and closes the dialog
    // itself (a folder export may keep it open when overwriting is refused).
    connect(cancel, &QPushButton::clicked, m_path, &QLineEdit::clear);
    if (severalLogs)
        connect(browse, &QPushButton::clicked, this, &FBKMLExportDiag::browseFolder);
    else
        connect(browse, &QPushButton::clicked, this, &FBKMLExportDiag::browseFile);
    if (severalLogs)
        connect(buttons, &QDialogButtonBox::accepted, this, &FBKMLExportDiag::exportLogs);
    else
        connect(buttons, &QDialogButtonBox::accepted, this, &FBKMLExportDiag::exportLog);
    // Cancel's two connections run in the order they were made: the path is cleared, then the
    // dialog is rejected.
    connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    m_press = new LogExportDialogs::FolderPress(&dialog, m_export, m_path, m_notice, pressLine);

    // Blocks until an export slot accepts or Cancel rejects.
    dialog.exec();
    m_dialog = nullptr;
    qDebug() << "[FBKMLExportDiag] Constructor END";
}

void FBKMLExportDiag::browseFile()
{
    const QString name = LogExportDialogs::chooseFile(tr("Export as KML file..."), tr("KML file (*.kml)"),
                                                      QStringLiteral(".kml"));
    if (name.isEmpty())
        return;
    m_path->setText(name);
    m_export->setEnabled(true);
}

void FBKMLExportDiag::browseFolder()
{
    const QString folder = LogExportDialogs::chooseFolder(tr("Export as KML files to folder..."));
    // A cancelled chooser returns an empty folder and changes nothing.
    if (folder.isEmpty())
        return;
    m_path->setText(folder);
    m_export->setEnabled(true);
}

void FBKMLExportDiag::exportLog()
{
    // The name is used exactly as the chooser returned it. accept() takes effect when this slot
    // returns, so run() can still read m_path.
    m_dialog->accept();
    run({m_path->text()});
}

void FBKMLExportDiag::exportLogs()
{
    if (m_press->looking())
        return;  // its folder is looked at
    const QString folder = m_path->text();
    // One target per log, with the extension kml, in the order of m_logPaths; run() pairs them by
    // index.
    const QStringList targets = LogExport::folderTargets(folder, m_logPaths.size(), QStringLiteral("kml"));
    // On the folder's drive: one that does not answer is said below the
    // hint, and the press is taken once it answers.
    m_press->press(folder, targets, [this, folder, targets](const LogExport::FolderLook& look) {
        // The warning leaves the dialog open for another folder.
        if (!look.there) {
            Prompt::warning(nullptr, tr("No target folder"),
                            tr("The folder \"%1\" does not exist.").arg(QDir::toNativeSeparators(folder)));
            return;
        }
        // A refused overwrite also keeps the dialog open.
        if (!LogExportDialogs::mayOverwrite(look.existing))
            return;
        m_dialog->accept();
        run(targets);
    });
}

void FBKMLExportDiag::run(const QStringList& targets)
{
    // In single-log mode m_logPaths is empty, so the list becomes the one m_logPath and
    // exportLog() gives exactly one target.
    const QVector<QString> logs = m_logPaths.isEmpty() ? QVector<QString>{m_logPath} : m_logPaths;
    QList<LogExportRun::File> files;
    // targets.at(i) is read for each log, so there must be no fewer targets than logs.
    for (int i = 0; i < logs.size(); ++i)
        files.append({logs.at(i), targets.at(i)});
    LogExportRun::Texts texts;
    texts.several = !m_logPaths.isEmpty();
    texts.logTag = "[FBKMLExportDiag]";
    // For several logs the failure fields keep their default values; a single log gets the same
    // text for a failed read and a failed write.
    if (texts.several) {
        texts.what = tr("The KML export to \"%1\"").arg(QDir::toNativeSeparators(m_path->text()));
        texts.successTitle = tr("Logs exported!");
        texts.successText = tr("Logfiles successfully exported to KML files!");
    } else {
        texts.what = tr("The KML file \"%1\"").arg(QDir::toNativeSeparators(targets.first()));
        texts.successTitle = tr("Log exported!");
        texts.successText = tr("Logfile successfully exported to KML file!");
        texts.failedTitle = tr("Log not exported!");
        texts.readFailed = tr("The log could not be exported:\n%1");
        texts.writeFailed = tr("The log could not be exported:\n%1");
    }
    // kmlContent is static and captures nothing, so it can run for each file wherever LogExportRun
    // calls it.
    m_progress = LogExportRun::start(m_owner, files, &FBKMLExportDiag::kmlContent, texts);
}

bool FBKMLExportDiag::kmlContent(const QString& logPath, QByteArray* content, QString* error)
{
    // The whole log is read before the target is touched.
    std::unique_ptr<HarlekLog> log = LogExport::openLog(logPath, error);
    // openLog() has already set *error here.
    if (!log)
        return false;
    // Photo tags and flightPath(0) both come from the open log; any std::exception from the reader
    // becomes false with its message.
    try {
        *content = LogExport::kmlDocument(log->photoTags(), log->flightPath(0));
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromStdString(e.what());
        return false;
    }
    return true;
}

bool FBKMLExportDiag::createKMLFile(const QString& logPath, const QString& fileName, QString* error)
{
    QByteArray content;
    // A log that cannot be read leaves the target untouched, because the content is complete
    // before the write.
    if (!kmlContent(logPath, &content, error))
        return false;
    qDebug() << "[FBKMLExportDiag] createKMLFile filename " << fileName;
    // One AtomicFile write; written() turns its result into the bool and *error.
    return LogExportDialogs::written(fileName, AtomicFile::write(fileName, content), error);
}
