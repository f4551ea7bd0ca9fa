#ifndef FBKMLEXPORTDIAG_H
#define FBKMLEXPORTDIAG_H

#include "database/flightbook/logexportprogress.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

class DriveNotice;
namespace LogExportDialogs {
class FolderPress;
}
class QDialog;
class QLineEdit;
class QPushButton;

// Exports aircraft logs as KML 2.1 files with photo placemarks and the flight
// path coloured by flight mode. Each constructor shows its dialog modally and
// returns when it has closed; the export then runs on the drives' threads in
// a window of its own (progress()), which goes with owner, the window that
// asked.
class FBKMLExportDiag : public QObject
{
    Q_OBJECT
public:
    explicit FBKMLExportDiag(const QString& logPath, QWidget* owner = nullptr);
    explicit FBKMLExportDiag(const QVector<QString>& logPaths, QWidget* owner = nullptr);
    ~FBKMLExportDiag() override;

    // The export started, while it runs; null when none was.
    LogExportProgress* progress() const { return m_progress; }

    // The KML document of a log; false with *error when it cannot be read.
    static bool kmlContent(const QString& logPath, QByteArray* content, QString* error);

    // Reads the log and writes it as a KML file; false with *error set when
    // the log cannot be read or the file cannot be written completely; true
    // with *error set where it may not be on the drive.
    static bool createKMLFile(const QString& logPath, const QString& fileName, QString* error = nullptr);

private slots:
    void browseFile();
    void browseFolder();
    void exportLog();
    void exportLogs();

private:
    void build(bool severalLogs);
    void run(const QStringList& targets);

    QWidget* m_owner = nullptr;
    QPointer<LogExportProgress> m_progress;
    LogExportDialogs::FolderPress* m_press = nullptr;  // Export: the target folder looked at
    DriveNotice* m_notice = nullptr;
    QString m_logPath;
    QVector<QString> m_logPaths;
    QDialog* m_dialog = nullptr;
    QLineEdit* m_path = nullptr;
    QPushButton* m_export = nullptr;
};

#endif
