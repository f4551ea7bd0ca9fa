#ifndef LOGEXPORTDIALOGS_H
#define LOGEXPORTDIALOGS_H

// Pieces the GPX and KML export dialogs share.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

#include "atomicfile/atomicfile.h"
#include "database/flightbook/logexport.h"

class DriveNotice;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace LogExportDialogs {

constexpr const char* kLastPathKey = "Last Waypoint XML Export Path";

QString lastFolder();
void storeLastFolder(const QString& folder);

// Asks for the target file of a one-log export, adds the suffix (".gpx")
// when missing and remembers the folder; empty when the operator cancelled.
QString chooseFile(const QString& title, const QString& filter, const QString& suffix);

// Asks for the target folder of a several-log export and remembers where it
// lies; empty when the operator cancelled.
QString chooseFolder(const QString& title);

// Asks once whether files of a folder export may be overwritten; true when
// none exists or the operator agreed.
bool mayOverwrite(const QStringList& existing);

// Final message of a folder export: the success text when nothing failed
// and every file is sure to be on the drive, otherwise a warning listing
// what failed and the files that may not be on the drive.
// gone: folders of logs that were not there as they were read (a stick
// pulled), said with Data::notFoundText.
void reportFolderExport(const QString& successTitle, const QString& successText, const QStringList& failures,
                        const QStringList& unsure = {}, const QStringList& gone = {});

// The reason of a log whose folder was not there, in a list of failures.
QString notFound();

// The message of a cancelled export of files: those written before the
// cancel, those not written, the logs that failed before (as
// reportFolderExport lists them) and the files that may not be on the drive.
void reportCancelled(const QStringList& written, const QStringList& notWritten, const QStringList& failures = {},
                     const QStringList& unsure = {}, const QStringList& gone = {});

// The message of a cancelled export that writes one file: what was left of
// it (the text, "the log book ... was not written").
void reportCancelled(const QString& text);

// What a one-file export's writer answered, for its messages: false with
// *error where it failed; true, *error then empty, or telling that the
// file may not be on the drive (its folder's sync failed).
bool written(const QString& path, const AtomicFile::Written& answer, QString* error);

// The final message of a one-file export: the success text, or a warning
// where the file may not be on the drive (unsure: why, as written() gave it).
void reportFileExport(const QString& successTitle, const QString& successText, const QString& unsure);

// Export pressed in a folder export's dialog: the target folder is looked
// at on its drive (whether it is there, the files it would overwrite)
// before the dialog closes, Export refused meanwhile. A drive that does not
// answer within its deadline is said in the dialog with the press waiting,
// and the press is taken once the drive answers, unless the folder was
// changed first (said so) or the dialog closed.
class FolderPress : public QObject
{
public:
    using Answered = std::function<void(const LogExport::FolderLook&)>;
    // notice and line stand in the room the dialog keeps for them.
    FolderPress(QDialog* dialog, QPushButton* exportButton, QLineEdit* path, DriveNotice* notice, QLabel* line);

    void press(const QString& folder, const QStringList& targets, Answered answered);
    bool looking() const { return m_looking; }

private:
    void drop();

    QPushButton* m_export;
    DriveNotice* m_notice;
    QLabel* m_line;
    int m_press = 0;
    bool m_looking = false;  // within the moment, or waiting for the drive
    bool m_waiting = false;  // past the deadline: taken once the drive answers
};

// The line below a folder export's fields that says a press waits.
QLabel* pressLine();

} // namespace LogExportDialogs

#endif
