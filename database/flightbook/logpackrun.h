#ifndef LOGPACKRUN_H
#define LOGPACKRUN_H

#include "database/flightbook/logpack.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class LogExportProgress;
class QWidget;

// "Export for sending" of the flight book: the logs packed into one ZIP
// archive step by step under the export's window (LogExportProgress), each
// log listed and its files read on the logs' drive, each entry written on
// the archive's; the archive takes its name at the end, and the result is
// told then. Cancel keeps the logs packed so far in the archive, as long as
// its drive answers; a step on a drive that does not answer is taken back.
class LogPackRun : public QObject
{
    Q_OBJECT
public:
    // Starts packing and returns its window; it goes with owner.
    static LogExportProgress* start(QWidget* owner, const QStringList& logFolders, const QString& zipPath);
    ~LogPackRun() override;

private:
    enum class Phase { Opening, Listing, Reading, Writing, Naming };
    struct Target;

    LogPackRun(LogExportProgress* window, const QStringList& logFolders, const QString& zipPath);
    void opened(bool ok, const QString& error);
    void nextLog();
    void nextFile();
    void readOn();
    void writeOn();
    void name();
    void cancelled();
    // What of a log's folder was not there as it was read.
    void gone(const QString& missing);
    void end(const LogPack::Result& result);
    // The archive goes on its drive's thread, what was not named with it.
    void dropArchive();

    LogExportProgress* m_window;
    QStringList m_logs;
    QString m_zip, m_zipFolder;
    std::shared_ptr<Target> m_target;      // the archive: touched on its drive's thread only
    std::shared_ptr<QByteArray> m_bytes;   // the file being read, whole before it is written
    QList<LogPack::Source> m_sources;      // of the log being packed
    int m_log = -1, m_file = 0;
    qint64 m_done = 0;  // bytes of the file read, then written
    qint64 m_size = 0;  // the archive's bytes so far
    Phase m_phase = Phase::Opening;
    bool m_archiveLost = true;  // not open, or a step on it was taken back
    int m_entries = 0;          // ended in the archive
    LogPack::Result m_result;
    QStringList m_gone;  // what of the logs' folders was not there as they were read
};

#endif
