/*
 * Runs the GPX export dialog. A constructor calls build(), which shows a modal dialog that lives
 * on build()'s own stack and returns only after the dialog has closed. Browse fills the path and
 * enables Export. Export then calls exportLog() for one file, or exportLogs() for a folder; in the
 * folder case FolderPress first checks the folder on its drive. Both paths end in run(). It pairs
 * each log with its target and hands LogExportRun a lambda that fills a record through
 * fillRecord() and turns it into text with gpxDocument(). The options are copied into that lambda,
 * so it reads no widget.
 */
#include "database/flightbook/fbgpxexportdiag.h"
#include "database/flightbook/logexportdialogs.h"

#include "atomicfile/atomicfile.h"
#include "core/drive/drivenotice.h"
#include "core/drive/noticeroom.h"
#include "core/drive/drivework.h"
#include "core/prompt/prompt.h"
#include "database/flightbook/logexportprogress.h"
#include "database/flightbook/logexportrun.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

FBGPXExportDiag::FBGPXExportDiag(const QString& logPath, QWidget* owner) : m_owner(owner), m_logPath(logPath)
{
    build(false);
}

FBGPXExportDiag::FBGPXExportDiag(const QVector<QString>& logPaths, QWidget* owner)
    : m_owner(owner), m_logPaths(logPaths)
{
    build(true);
}

FBGPXExportDiag::~FBGPXExportDiag() = default;

void FBGPXExportDiag::build(bool severalLogs)
{
    // Every widget below becomes a child of this stack dialog through the layout, so the widget
    // members point to nothing once build() returns; m_dialog is reset after exec() for the same
    // reason.
    QDialog dialog;
    m_dialog = &dialog;
    m_cancel = new QPushButton(tr("Cancel"));
    m_export = new QPushButton(tr("Export"));
    m_export->setEnabled(false);
    m_path = new QLineEdit;
    m_path->setObjectName(QStringLiteral("path"));
    // Only the folder field can be typed in, which is why exportLogs() checks that the folder is
    // there; a single file name comes only from the chooser.
    m_path->setReadOnly(!severalLogs);
    m_path->setMinimumWidth(320);
    m_browse = new QPushButton(tr("Browse"));
    QLabel* label = new QLabel(severalLogs ? tr("Target folder: ") : tr("Filename: "));
    m_tags = new QCheckBox(tr("Export Photo Tags"));
    m_tags->setChecked(true);
    m_flightPath = new QCheckBox(tr("Export Flight Path"));
    m_flightPath->setChecked(false);
    QDialogButtonBox* buttons = new QDialogButtonBox;
    buttons->addButton(m_export, QDialogButtonBox::AcceptRole);
    buttons->addButton(m_cancel, QDialogButtonBox::ResetRole);
    m_step = new QSpinBox;
    // Several logs take a step of 100 to 10000 ms, one log 1 to 1000 ms; the start value of 100
    // fits both ranges.
    if (severalLogs)
        m_step->setRange(100, 10000);
    else
        m_step->setRange(1, 1000);
    m_step->setValue(100);
    // The step only thins the flight path, so it follows the Flight Path box through the toggled
    // connection below and starts disabled like the unchecked box.
    m_step->setEnabled(false);
    QLabel* stepLabel = new QLabel(tr("Minimum time step: "));
    QLabel* unit = new QLabel(tr(" ms"));

    QVBoxLayout* layout = new QVBoxLayout(&dialog);
    QHBoxLayout* pathRow = new QHBoxLayout;
    pathRow->addWidget(label);
    pathRow->addWidget(m_path);
    pathRow->addWidget(m_browse);
    layout->addLayout(pathRow);
    layout->addWidget(m_tags);
    layout->addWidget(m_flightPath);
    QHBoxLayout* stepRow = new QHBoxLayout;
    stepRow->addWidget(stepLabel);
    stepRow->addWidget(m_step);
    stepRow->addWidget(unit);
    layout->addLayout(stepRow);
    // Its room kept: a folder whose drive does not answer moves no button.
    m_notice = new DriveNotice;
    QLabel* pressLine = LogExportDialogs::pressLine();
    auto* room = new NoticeRoom(4);
    room->add(m_notice);
    room->add(pressLine);
    layout->addWidget(room);
    layout->addWidget(buttons);

    if (severalLogs)
        connect(m_browse, &QPushButton::clicked, this, &FBGPXExportDiag::browseFolder);
    else
        connect(m_browse, &QPushButton::clicked, this, &FBGPXExportDiag::browseFile);
    connect(m_flightPath, &QCheckBox::toggled, m_step, &QSpinBox::setEnabled);
    if (severalLogs)
        connect(buttons, &QDialogButtonBox::accepted, this, &FBGPXExportDiag::exportLogs);
    else
        connect(buttons, &QDialogButtonBox::accepted, this, &FBGPXExportDiag::exportLog);
    // A ResetRole button makes the box emit neither accepted nor rejected, so Cancel is wired to
    // reject() directly.
    connect(m_cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    m_press = new LogExportDialogs::FolderPress(&dialog, m_export, m_path, m_notice, pressLine);

    // Blocks until an export slot calls accept() or Cancel rejects; the constructor returns only
    // then.
    dialog.exec();
    m_dialog = nullptr;
}

void FBGPXExportDiag::browseFile()
{
    const QString name = LogExportDialogs::chooseFile(tr("Export to GPX file..."), tr("GPX file (*.gpx)"),
                                                      QStringLiteral(".gpx"));
    // An empty name means the chooser was cancelled: the path and the Export button stay as they
    // were.
    if (name.isEmpty())
        return;
    m_path->setText(name);
    m_export->setEnabled(true);
}

void FBGPXExportDiag::browseFolder()
{
    const QString folder = LogExportDialogs::chooseFolder(tr("Export as GPX files to folder..."));
    if (folder.isEmpty())
        return;
    m_path->setText(folder);
    m_export->setEnabled(true);
}

// openLog() sets *error itself when it fails. After that, only the parts the options ask for are
// read. Any std::exception from the reader becomes false with its message, so nothing is thrown
// into the export run.
bool FBGPXExportDiag::fillRecord(const QString& logPath, bool tags, bool flightPath, int stepMs,
                                 LogExport::GPXExportRecord& record, QString* error)
{
    std::unique_ptr<HarlekLog> log = LogExport::openLog(logPath, error);
    if (!log)
        return false;
    try {
        record.startTime = log->timeUTC();
        if (tags)
            record.photoTags = log->photoTags();
        if (flightPath)
            record.pathPoints = LogExport::thinPathPoints(log->flightPath(0), stepMs);
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromStdString(e.what());
        return false;
    }
    return true;
}

void FBGPXExportDiag::exportLog()
{
    QString fileName = m_path->text();
    // Case is ignored: "track.GPX" stays as it is, "track" becomes "track.gpx".
    if (!fileName.toLower().endsWith(QLatin1String(".gpx")))
        fileName += QLatin1String(".gpx");
    // accept() only ends exec() once this slot returns, so run() can still read the widgets.
    m_dialog->accept();
    run({fileName});
}

void FBGPXExportDiag::exportLogs()
{
    if (m_press->looking())
        return;  // its folder is looked at
    const QString folder = m_path->text();
    // Captures the folder by value, so the press callback can still call it later.
    const auto missing = [folder] {
        // The folder text is editable: refuse a folder that is not there.
        Prompt::warning(nullptr, tr("No target folder"),
                        tr("The folder \"%1\" does not exist.").arg(QDir::toNativeSeparators(folder)));
    };
    // Blank or whitespace-only text is refused at once, without asking the drive.
    if (folder.trimmed().isEmpty()) {
        missing();
        return;
    }
    // One target name per log, with the extension gpx; run() pairs log i with target i.
    const QStringList targets = LogExport::folderTargets(folder, m_logPaths.size(), QStringLiteral("gpx"));
    // On the folder's drive: one that does not answer is said below the
    // fields, and the press is taken once it answers.
    m_press->press(folder, targets, [this, missing, targets](const LogExport::FolderLook& look) {
        // The warning leaves the dialog open so another folder can be chosen.
        if (!look.there) {
            missing();
            return;
        }
        if (!LogExportDialogs::mayOverwrite(look.existing))
            return;  // the export dialog stays open for another folder
        m_dialog->accept();
        run(targets);
    });
}

void FBGPXExportDiag::run(const QStringList& targets)
{
    // In single-log mode m_logPaths is empty, so the one m_logPath is used and exportLog() has
    // passed exactly one target.
    const QVector<QString> logs = m_logPaths.isEmpty() ? QVector<QString>{m_logPath} : m_logPaths;
    QList<LogExportRun::File> files;
    // targets.at(i) is read for each log, so there must be at least as many targets as logs.
    for (int i = 0; i < logs.size(); ++i)
        files.append({logs.at(i), targets.at(i)});
    const bool tags = m_tags->isChecked();
    const bool flightPath = m_flightPath->isChecked();
    const int step = m_step->value();
    LogExportRun::Texts texts;
    texts.several = !m_logPaths.isEmpty();
    texts.logTag = "[FBGPXExportDiag]";
    // Only a single log sets the failure titles and texts; for several logs those fields keep
    // their default values.
    if (texts.several) {
        texts.what = tr("The GPX export to \"%1\"").arg(QDir::toNativeSeparators(m_path->text()));
        texts.successTitle = tr("Logs exported!");
        texts.successText = tr("Logfiles successfully exported to GPX files!");
    } else {
        texts.what = tr("The GPX file \"%1\"").arg(QDir::toNativeSeparators(targets.first()));
        texts.successTitle = tr("Log exported!");
        texts.successText = tr("Logfile successfully exported to GPX file!");
        texts.failedTitle = tr("Log not exported!");
        texts.readFailed = tr("The log could not be read:\n%1");
        texts.writeFailed = tr("The GPX file could not be written:\n%1");
    }
    // m_progress is a QPointer, so progress() gives null again once the progress window is
    // destroyed.
    m_progress = LogExportRun::start(
        m_owner, files,
        [tags, flightPath, step](const QString& log, QByteArray* content, QString* error) {
            LogExport::GPXExportRecord record;
            if (!fillRecord(log, tags, flightPath, step, record, error))
                return false;
            *content = LogExport::gpxDocument(record);
            return true;
        },
        texts);
}

bool FBGPXExportDiag::createGPXFile(const LogExport::GPXExportRecord& record, const std::string& fileName,
                                   QString* error)
{
    const QString path = QString::fromStdString(fileName);
    // The whole document is built first and written in one AtomicFile call; written() turns that
    // result into the bool and *error.
    return LogExportDialogs::written(path, AtomicFile::write(path, LogExport::gpxDocument(record)), error);
}
