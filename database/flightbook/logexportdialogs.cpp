/*
 * Helpers shared by the GPX and KML export dialogs: the last folder remembered under one key in
 * Data, file and folder choice through Prompt, the overwrite question, and the final messages of
 * folder, file and cancelled exports. Every final message goes through Prompt, either as info on
 * full success or as a warning or info listing failures, missing folders and files that may not be
 * on the drive. FolderPress checks a target folder on its drive before the dialog takes Export.
 * Each press gets a number in m_press, and every drive answer compares it first, so answers after
 * drop() or a later press are ignored.
 */
#include "database/flightbook/logexportdialogs.h"

#include "core/data.h"
#include "core/drive/drivenotice.h"
#include "core/drive/drivework.h"
#include "core/prompt/prompt.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace LogExportDialogs {

namespace {
QString tr(const char* text)
{
    return QCoreApplication::translate("LogExportDialogs", text);
}
} // namespace

QString lastFolder()
{
    return Data::instance()->rememberedFolder(QLatin1String(kLastPathKey));
}

void storeLastFolder(const QString& folder)
{
    Data::instance()->rememberFolder(QLatin1String(kLastPathKey), folder);
}

QString chooseFile(const QString& title, const QString& filter, const QString& suffix)
{
    // Cancelling the prompt returns an empty name, which is passed back unchanged and nothing is
    // remembered.
    QString name = Prompt::saveFile(nullptr, title, lastFolder(), filter);
    if (name.isEmpty())
        return name;
    // Only the name is lowercased, so suffix must be given in lowercase: "Track.GPX" stays as it
    // is, while "track" becomes "track.gpx".
    if (!name.toLower().endsWith(suffix))
        name += suffix;
    // The file's folder is remembered, not the file, so the next prompt opens there.
    storeLastFolder(QFileInfo(name).absolutePath());
    return name;
}

QString chooseFolder(const QString& title)
{
    const QString folder = Prompt::directory(nullptr, title, lastFolder(),
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    if (!folder.isEmpty())
        storeLastFolder(QFileInfo(folder).absolutePath());
    return folder;
}

bool mayOverwrite(const QStringList& existing)
{
    // With nothing to overwrite no question is asked.
    if (existing.isEmpty())
        return true;
    QStringList names;
    for (const QString& f : existing)
        names << QDir::toNativeSeparators(f);
    return Prompt::question(nullptr, tr("Overwrite files?"),
                            tr("The target folder already holds these files:\n%1\n\nOverwrite them?")
                                .arg(names.join(QLatin1Char('\n'))));
}

QString notFound()
{
    return tr("not found");
}

void reportFolderExport(const QString& successTitle, const QString& successText, const QStringList& failures,
                        const QStringList& unsure, const QStringList& gone)
{
    // gone is listed only beside failures or unsure files; on its own it still yields the success
    // message.
    if (failures.isEmpty() && unsure.isEmpty()) {
        Prompt::info(nullptr, successTitle, successText);
        return;
    }
    QStringList parts;
    if (!failures.isEmpty())
        parts << tr("These logs could not be exported:\n%1").arg(failures.join(QLatin1Char('\n')));
    if (!gone.isEmpty())
        parts << Data::notFoundText(gone);
    if (!unsure.isEmpty())
        parts << tr("These files were written, but may not be on the drive:\n%1").arg(unsure.join(QLatin1Char('\n')));
    Prompt::warning(nullptr, tr("Export incomplete"), parts.join(QStringLiteral("\n\n")));
}

void reportCancelled(const QStringList& written, const QStringList& notWritten, const QStringList& failures,
                     const QStringList& unsure, const QStringList& gone)
{
    // The short forms name at most the one file not written and leave out unsure and gone.
    if (written.isEmpty() && failures.isEmpty() && notWritten.size() == 1) {
        reportCancelled(tr("The export was cancelled: \"%1\" was not written.").arg(notWritten.first()));
        return;
    }
    if (written.isEmpty() && failures.isEmpty()) {
        reportCancelled(tr("The export was cancelled: no file was written."));
        return;
    }
    QStringList parts{tr("The export was cancelled.")};
    if (!written.isEmpty())
        parts << tr("These files were written:\n%1").arg(written.join(QLatin1Char('\n')));
    if (!notWritten.isEmpty())
        parts << tr("These files were not written:\n%1").arg(notWritten.join(QLatin1Char('\n')));
    if (!failures.isEmpty())
        parts << tr("These logs could not be exported:\n%1").arg(failures.join(QLatin1Char('\n')));
    if (!gone.isEmpty())
        parts << Data::notFoundText(gone);
    if (!unsure.isEmpty())
        parts << tr("These files were written, but may not be on the drive:\n%1").arg(unsure.join(QLatin1Char('\n')));
    reportCancelled(parts.join(QStringLiteral("\n\n")));
}

void reportCancelled(const QString& text)
{
    Prompt::info(nullptr, tr("Export cancelled"), text);
}

bool written(const QString& path, const AtomicFile::Written& answer, QString* error)
{
    // The answer's bool conversion decides failure; the failure text then comes from AtomicFile.
    if (!answer) {
        if (error)
            *error = AtomicFile::failureText(path, answer);
        return false;
    }
    if (error)
        *error = answer.durable ? QString() : AtomicFile::unsureText(path, answer.durabilityReason);
    return true;
}

void reportFileExport(const QString& successTitle, const QString& successText, const QString& unsure)
{
    if (unsure.isEmpty())
        Prompt::info(nullptr, successTitle, successText);
    else
        Prompt::warning(nullptr, tr("Export not sure"),
                        tr("The file was written, but it may not be on the drive:\n%1").arg(unsure));
}

FolderPress::FolderPress(QDialog* dialog, QPushButton* exportButton, QLineEdit* path, DriveNotice* notice,
                         QLabel* line)
    : QObject(dialog), m_export(exportButton), m_notice(notice), m_line(line)
{
    // Editing the target path cancels a look in progress, so an answer about the old folder is
    // never applied to the new one.
    connect(path, &QLineEdit::textChanged, this, &FolderPress::drop);
}

void FolderPress::press(const QString& folder, const QStringList& targets, Answered answered)
{
    // A second press during a look is dropped rather than queued.
    if (m_looking)
        return;
    m_looking = true;
    m_waiting = false;
    m_export->setEnabled(false);
    m_line->hide();
    m_notice->setFolders({folder});
    // The number is captured by both callbacks; drop() or a later press raises m_press and makes
    // them stale.
    const int press = ++m_press;
    // A look changes nothing: its answer counts whenever it comes, as long
    // as it is still this press's.
    const DriveJob job = DriveWork::start(
        folder, this, [folder, targets] { return LogExport::lookAtFolder(folder, targets); },
        [this, press, answered](const LogExport::FolderLook& look) {
            if (press != m_press)
                return;
            // Export is enabled again before answered runs, so answered may press again or close
            // the dialog.
            m_looking = false;
            m_waiting = false;
            m_line->hide();
            m_export->setEnabled(true);
            answered(look);
        },
        [this, press] {
            if (press != m_press)
                return;
            // Past the deadline the look keeps running; m_waiting lets drop() explain why nothing
            // was exported.
            m_waiting = true;
            m_line->setText(LogExportDialogs::tr("The drive does not answer: the export starts once it answers."));
            m_line->show();
        });
    DriveWork::wait(job);
}

void FolderPress::drop()
{
    if (!m_looking)
        return;
    // A pending answer now fails the press check and is ignored.
    ++m_press;
    m_looking = false;
    m_export->setEnabled(true);
    // If the waiting line was shown, it stays visible with the reason instead of being hidden
    // silently.
    if (m_waiting)
        m_line->setText(LogExportDialogs::tr("Not exported: the target folder was changed before its drive answered."));
    else
        m_line->hide();
    m_waiting = false;
}

QLabel* pressLine()
{
    // The line starts hidden; FolderPress shows it only when the drive misses its deadline.
    auto* line = new QLabel;
    line->setObjectName(QStringLiteral("exportWaits"));
    line->setWordWrap(true);
    line->hide();
    return line;
}

} // namespace LogExportDialogs
