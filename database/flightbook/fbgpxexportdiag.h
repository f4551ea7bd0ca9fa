#ifndef FBGPXEXPORTDIAG_H
#define FBGPXEXPORTDIAG_H

#include "database/flightbook/logexport.h"
#include "database/flightbook/logexportprogress.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

#include <string>

class DriveNotice;
namespace LogExportDialogs {
class FolderPress;
}
class QCheckBox;
class QDialog;
class QLineEdit;
class QPushButton;
class QSpinBox;

// Exports aircraft logs as GPX 1.1 files. Each constructor shows its dialog
// modally and returns when it has closed: one log into a chosen file, or
// several logs into a folder, one numbered file each. The export then runs
// on the drives' threads in a window of its own (progress()), which goes
// with owner, the window that asked; the target folder is looked at on its
// drive before the dialog closes.
class FBGPXExportDiag : public QObject
{
    Q_OBJECT
public:
    explicit FBGPXExportDiag(const QString& logPath, QWidget* owner = nullptr);
    explicit FBGPXExportDiag(const QVector<QString>& logPaths, QWidget* owner = nullptr);
    ~FBGPXExportDiag() override;

    // The export started, while it runs; null when none was.
    LogExportProgress* progress() const { return m_progress; }

    // Writes the record as a GPX file; false with *error set when the file
    // could not be written completely (an older file is then left as it was);
    // true with *error set where it may not be on the drive.
    static bool createGPXFile(const LogExport::GPXExportRecord& record, const std::string& fileName,
                              QString* error = nullptr);

private slots:
    void browseFile();
    void browseFolder();
    void exportLog();
    void exportLogs();

private:
    void build(bool severalLogs);
    // Reads the log into the record as the options say; on a drive's thread.
    static bool fillRecord(const QString& logPath, bool tags, bool flightPath, int stepMs,
                           LogExport::GPXExportRecord& record, QString* error);
    void run(const QStringList& targets);

    QWidget* m_owner = nullptr;
    QPointer<LogExportProgress> m_progress;
    LogExportDialogs::FolderPress* m_press = nullptr;  // Export: the target folder looked at
    DriveNotice* m_notice = nullptr;
    QString m_logPath;
    QVector<QString> m_logPaths;
    QDialog* m_dialog = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_export = nullptr;
    QLineEdit* m_path = nullptr;
    QPushButton* m_browse = nullptr;
    QCheckBox* m_tags = nullptr;
    QCheckBox* m_flightPath = nullptr;
    QSpinBox* m_step = nullptr;
};

#endif
