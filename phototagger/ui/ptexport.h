#pragma once
// Export dialog of a loaded photo-tagger project: user CSV, PhotoScan,
// Pix4D or ContextCapture, one page each.
#include <QDialog>

#include "phototagger/ui/ptexportrun.h"

class DriveNotice;
class PTData;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QRadioButton;
class QStackedWidget;

namespace ContextCaptureExport {
class ExportWidget;
}

class PTExport : public QDialog {
    Q_OBJECT
public:
    PTExport(PTData *data, QWidget *parent = nullptr);

public slots:
    void browsePSZFile();
    void browseCSVFile();
    void browsePix4DFile();
    void switchSavingType(int index);
    void exportFile();
    void reject() override;

private:
    void noFileLocation();
    // Runs an export of kind ("CSV") on target's drive; what names it
    // ("The CSV file %1").
    void run(const QString &kind, const QString &what, const QString &target, bool copyImages,
             PTExportRun::File file);
    // The notice speaks for the target's folder and the photos'.
    void noticeFor(const QString &target);
    // The export of kind to target was written: told, then the dialog closes.
    void tellWritten(const QString &kind, const QString &target, const QString &unsure);
    // missing: what of the target's folder is not there (its drive pulled).
    void tellFailed(const PTExportRun::Result &result, const QString &missing);

    PTData *m_data;
    QComboBox *m_type;
    QStackedWidget *m_pages;
    QLineEdit *m_csvFile;
    QCheckBox *m_csvCopy;
    QComboBox *m_separator;
    QRadioButton *m_relative;
    QRadioButton *m_absolute;
    QRadioButton *m_offset;
    QDoubleSpinBox *m_offsetValue;
    QLineEdit *m_pszFile;
    QCheckBox *m_pszCopy;
    QComboBox *m_projectType;
    QLineEdit *m_pix4dFile;
    QCheckBox *m_pix4dCopy;
    ContextCaptureExport::ExportWidget *m_contextCapture;
    DriveNotice *m_notice;
    bool m_exporting = false;
};
