#pragma once
// One export of the export dialog: optionally the exported photos copied
// beside the file first, each with its geotags (a progress with Abort), then
// the file written. Its steps run on the drives they concern (DriveSteps,
// registered as the dialog's writes): each photo read on the photos' drive
// and its copy written on the target's, a file that needs the photos' EXIF
// made on theirs and written on the target's. A drive that does not answer
// holds only its own thread, the dialog's notice names it, and Abort takes
// back at once a step that waits on it; closing the dialog while the
// export waits asks.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

#include "phototagger/ptdata.h"

class QWidget;

namespace PTExportRun {

// What an export did.
struct Result {
    bool written = false;  // the file stands under its name
    bool aborted = false;  // the copy was aborted: nothing of this export is left
    bool opened = true;    // not written: false when the file could not even be made
    QString error;         // not written: the folder or file and the system's reason
    QString unsure;        // written, but it may not be on the drive (its folder's sync failed)
    QStringList failedCopies, reasons;  // photos that could not be copied or tagged, and why
    // For DriveWrites: what failed (nothing for an abort, which the user asked for).
    QString failed() const { return written || aborted ? QString() : error; }
};

// How the file is made and written.
struct File {
    // Made on the photos' drive, for a file that reads their EXIF: its
    // bytes, or empty with *error. None: the file is made as it is written.
    std::function<QByteArray(const PTData &data, QString *error)> make;
    // Writes the file on the target's drive from what make made; mayCommit
    // is asked just before it takes its name (false: nothing written).
    std::function<Result(PTData &data, const QByteArray &made, const std::function<bool()> &mayCommit)> write;
};

// Where the photos go.
struct Copy {
    QString folder;            // empty: no copy
    bool makeFolder = false;   // made when missing (else a missing one skips the copy:
                               // the file's write says why it is gone)
};

// Starts the export of a copy of source: what names it for the question
// when the dialog closes. With a photo copy a progress with Abort shows over
// page's window; an Abort takes back the photos and the folder this export
// made and writes no file. done(result) runs on page's thread once it
// ended, or was aborted and nothing of it waits on a drive that answers
// (not once page is gone), after the photos that could not be copied were
// told.
void start(QWidget *page, const PTData &source, const QString &target, const QString &what, const Copy &copy,
           File file, std::function<void(const Result &)> done);

// A file of PTData's exports (a WriteResult and its writeError()) as a Result.
Result fromWriteResult(int result, const QString &writeError);

// A file made on the photos' drive (File::make) written at target.
Result writeMade(PTData &data, const QString &target, const QByteArray &made,
                 const std::function<bool()> &mayCommit = {});

}  // namespace PTExportRun
