#pragma once
// ContextCapture page of the export dialog: picks the BlocksExchange file,
// optionally copies the geotagged photos beside it, and writes the file on
// the target's drive's thread, told when it ends.
#include <QStringList>
#include <QWidget>

#include <functional>

#include "phototagger/ptdata.h"
#include "phototagger/ui/ptexportrun.h"

class QCheckBox;
class QLineEdit;

namespace ContextCaptureExport {

// What an export did.
using Result = PTExportRun::Result;

// The file alone, without widgets, on any thread: the document for the
// photos where the project keeps them, written at target.
Result write(PTData &data, const QString &target);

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
