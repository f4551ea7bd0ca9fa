#pragma once
// One export of the export dialog run on its target's drive: optionally the
// exported photos copied beside the file first (with a progress and its
// Abort), then the file written. A drive that does not answer holds only
// its own thread; closing the dialog while the export waits asks.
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

// Writes the file once the photos are there; mayCommit is asked just before
// it takes its name (false: nothing written).
using WriteFile = std::function<Result(PTData &data, const std::function<bool()> &mayCommit)>;

// Where the photos go.
struct Copy {
    QString folder;            // empty: no copy
    bool makeFolder = false;   // made when missing (else a missing one skips the copy:
                               // the file's write says why it is gone)
};

// The export itself, without widgets, on any thread: the photos copied
// into copy.folder, then file(). step is the photo copy's
// (PTData::CopyStep): false aborts it, and the photos and the folder this
// export made go again, and no file is written. mayCommit goes to file().
Result write(PTData &data, const Copy &copy, const PTData::CopyStep &step, const WriteFile &file,
             const std::function<bool()> &mayCommit = {});

// Starts the export of a copy of source on target's drive: what names it
// for the question when the dialog closes. With a photo copy a progress
// with Abort shows over page's window. done(result) runs on page's thread
// once it ended (not once page is gone), after the photos that could not be
// copied were told.
void start(QWidget *page, const PTData &source, const QString &target, const QString &what, const Copy &copy,
           WriteFile file, std::function<void(const Result &)> done);

// A file of PTData's exports (a WriteResult and its writeError()) as a Result.
Result fromWriteResult(int result, const QString &writeError);

}  // namespace PTExportRun
