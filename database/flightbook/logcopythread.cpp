#include "database/flightbook/logcopythread.h"

LogCopyThread::LogCopyThread(QObject* parent) : QThread(parent) {}

LogCopyThread::~LogCopyThread()
{
    // A log copy cannot be cut short without leaving its temporary folder to
    // the sweep; it ends whole or not at all, so it is waited for.
    wait();
}

void LogCopyThread::setJob(const QString& source, const QString& logsFolder, const QString& name)
{
    m_source = source;
    m_logsFolder = logsFolder;
    m_name = name;
    m_result = LogCopy::Result();
}

void LogCopyThread::run()
{
    m_result = LogCopy::copyLog(m_source, m_logsFolder, m_name);
}
