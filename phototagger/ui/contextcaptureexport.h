#pragma once
// ContextCapture page of the export dialog: picks the BlocksExchange file,
// optionally copies the geotagged photos beside it, and writes the file on
// the target's drive's thread, told when it ends.
#include <QStringList>
#include <QWidget>

#include <functional>

#include "phototagger/ptdata.h"

class QCheckBox;
class QLineEdit;

namespace ContextCaptureExport {

// What an export did.
struct Result {
    bool written = false;  // the file stands under its name
    bool aborted = false;  // the copy was aborted: nothing of this export is left
    QString error;         // not written: the folder or file and the system's reason
    QString unsure;        // written, but it may not be on the drive (its folder's sync failed)
    QStringList failedCopies, reasons;  // photos that could not be copied or tagged, and why
    // For DriveWrites: what failed (nothing for an abort, which the user asked for).
    QString failed() const { return written || aborted ? QString() : error; }
};

// The export itself, without widgets, on any thread: copies the exported
// photos into "<file's base name>_images" beside target (when copyImages),
// then writes the file. step is the photo copy's (PTData::CopyStep): false
// aborts it, and the photos and the folder this export made go again.
// mayCommit is asked before the file takes its name: false writes nothing.
Result write(PTData &data, const QString &target, bool copyImages, const PTData::CopyStep &step = {},
             const std::function<bool()> &mayCommit = {});

class ExportWidget : public QWidget {
    Q_OBJECT
public:
    ExportWidget(PTData *data, QWidget *parent = nullptr);
    // Starts the export on the target's drive (with a progress of the
    // photo copy and its Abort); exported() tells when it ended. False when
    // it did not start (no file chosen, or one under way): the user is told.
    bool exportFile();
    bool isExporting() const { return m_exporting; }
    QString fileLocation() const;

signals:
    // The export ended: written, result.unsure says where the file may not
    // be on the drive. A failure was told already; an abort is silent.
    void exported(const ContextCaptureExport::Result &result);

public slots:
    void browseFile();

private:
    PTData *m_data;
    QLineEdit *m_file;
    QCheckBox *m_copy;
    bool m_exporting = false;
};

}  // namespace ContextCaptureExport

namespace PTCopyProgress {
// Error box listing the photos of a copy that failed, then the reasons.
void reportFailures(QWidget *parent, const QStringList &failed,
                    const QStringList &reasons = QStringList());
}  // namespace PTCopyProgress
