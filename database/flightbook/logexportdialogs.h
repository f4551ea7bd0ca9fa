#ifndef LOGEXPORTDIALOGS_H
#define LOGEXPORTDIALOGS_H

// Pieces the GPX and KML export dialogs share.

#include <QString>
#include <QStringList>

#include "atomicfile/atomicfile.h"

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
void reportFolderExport(const QString& successTitle, const QString& successText, const QStringList& failures,
                        const QStringList& unsure = {});

// What a one-file export's writer answered, for its messages: false with
// *error where it failed; true, *error then empty, or telling that the
// file may not be on the drive (its folder's sync failed).
bool written(const QString& path, const AtomicFile::Written& answer, QString* error);

// The final message of a one-file export: the success text, or a warning
// where the file may not be on the drive (unsure: why, as written() gave it).
void reportFileExport(const QString& successTitle, const QString& successText, const QString& unsure);

} // namespace LogExportDialogs

#endif
