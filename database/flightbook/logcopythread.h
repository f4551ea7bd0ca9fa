#ifndef LOGCOPYTHREAD_H
#define LOGCOPYTHREAD_H

#include <QString>
#include <QThread>

#include "database/flightbook/logcopy.h"

// Copies one log folder into the workspace (listing, copy, syncs) away from
// the window's thread. Set the job, start, read the result once finished.
class LogCopyThread : public QThread
{
    Q_OBJECT
public:
    explicit LogCopyThread(QObject* parent = nullptr);
    ~LogCopyThread() override;  // waits for a running copy

    void setJob(const QString& source, const QString& logsFolder, const QString& name);
    // Valid once the thread has finished.
    LogCopy::Result result() const { return m_result; }

protected:
    void run() override;

private:
    QString m_source;
    QString m_logsFolder;
    QString m_name;
    LogCopy::Result m_result;
};

#endif
