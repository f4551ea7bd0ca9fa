#ifndef LOGEXPORT_H
#define LOGEXPORT_H

// Widget-free writers of the GPX and KML log exports, and what the export
// dialogs share.

#include "harleklog/harleklog.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>
#include <vector>

class DriveGate;

namespace LogExport {

// Record times count from the GPS epoch; this turns them into ms since 1970.
inline qint64 toUnixMs(int64_t gpsMs) { return qint64(gpsMs) + kGpsEpochMs; }

// Keeps a point only when it is more than stepMs after the last kept one
// (the first kept point must be more than stepMs after time 0).
std::vector<PathPoint> thinPathPoints(const std::vector<PathPoint>& points, qint64 stepMs);

// Names of the files a folder export writes: <folder>/<folder name>_<n>.<suffix>,
// n counting down from count to 1.
QStringList folderTargets(const QString& folder, int count, const QString& suffix);

// The first of the targets that exist already; empty when none does.
QStringList existingTargets(const QStringList& targets);

// What a folder export finds at its folder before it asks to overwrite:
// whether the folder is there, and which targets stand in it already.
// Asks the folder's drive.
struct FolderLook
{
    bool there = false;
    QStringList existing;
};
FolderLook lookAtFolder(const QString& folder, const QStringList& targets);

// The bytes of the files of a log folder, as the time its reading takes
// goes by them. Asks the folder's drive.
qint64 logBytes(const QString& folder);

// What the write of an export's file answered, as DriveWrites reads it.
struct FileWritten
{
    QString failure;  // not written: "<file>: <reason>"
    QString unsure;   // written, but it may not be on the drive: why (AtomicFile::unsureText())
    QString failed() const { return failure; }
};
// Writes content to path through the door, taking the name only once gate
// passes (else the file stays as it was). Runs on path's drive's thread.
FileWritten writeFile(const QString& path, const QByteArray& content, const DriveGate& gate);

// Opens a log, turning reader errors into text; null with *error set on failure.
std::unique_ptr<HarlekLog> openLog(const QString& folder, QString* error);

// Text of the GPX 1.1 document of one log.
struct GPXExportRecord
{
    qint64 startTime = 0;              // ms since 1970 (UTC)
    std::vector<PathPoint> pathPoints;
    std::vector<PhotoTag> photoTags;
};
QByteArray gpxDocument(const GPXExportRecord& record);

// Text of the KML 2.1 document of one log.
QByteArray kmlDocument(const std::vector<PhotoTag>& tags, const std::vector<PathPoint>& path);

} // namespace LogExport

#endif
