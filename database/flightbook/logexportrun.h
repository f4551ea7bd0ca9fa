#ifndef LOGEXPORTRUN_H
#define LOGEXPORTRUN_H

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class LogExportProgress;
class QWidget;

// An export of aircraft logs to GPX or KML files, one file per log, run on
// the drives' threads under its window (LogExportProgress): each log looked
// at and read on its own drive, its file written on the target's. The
// result is told in that window when the last file ended: success only when
// every file is written and sure to be on its drive. A cancel says which
// files were written and which were not.
class LogExportRun : public QObject
{
    Q_OBJECT
public:
    struct File
    {
        QString log;     // the log folder
        QString target;  // the file written for it
    };
    // Reads a log and makes the content of its file; false with *error when
    // the log cannot be read. Runs on the log's drive's thread.
    using Make = std::function<bool(const QString& log, QByteArray* content, QString* error)>;
    struct Texts
    {
        bool several = false;  // into a folder: told as reportFolderExport does
        QString what;          // names the export where a close asks about it
        QString successTitle;  // "Log exported!"
        QString successText;
        QString failedTitle;   // one log: "Log not exported!"
        QString readFailed;    // one log: the log could not be read (%1 the reason)
        QString writeFailed;   // one log: its file could not be written (%1 the reason)
        const char* logTag = "";
    };

    // Starts the export and returns its window (shown at once for several
    // logs, for one only when it takes a while); the window goes with owner.
    static LogExportProgress* start(QWidget* owner, const QList<File>& files, const Make& make, const Texts& texts);

private:
    LogExportRun(LogExportProgress* window, const QList<File>& files, const Make& make, const Texts& texts);
    void next();
    void read(qint64 bytes);
    void write(const QByteArray& content);
    void written(const QString& failure, const QString& unsure);
    void end();
    void tellCancelled();

    LogExportProgress* m_window;
    QList<File> m_files;
    Make m_make;
    Texts m_texts;
    int m_index = 0;
    QString m_readError, m_writeError;  // one log: why it was not exported
    QStringList m_failures, m_unsure;
    QStringList m_gone;     // what of the logs' folders was not there as they were read
    QStringList m_written;  // the targets that stand
    QList<bool> m_ended;    // per file: written, or failed and told so
};

#endif
