#pragma once
// The per-run log: every debug, warning, critical and fatal message is echoed
// to standard error and appended, on a thread of its own, to one log file.
// A thread that logs is never held by the disk: every line is kept while the
// queue has room; a full queue waits for a writer that gets on, and while it
// cannot write, the lines beyond the queue are dropped and counted, and the
// count is written once writing works again. Closing waits until the queue
// is written; only a writer that fails, or writes nothing for stallLimitMs()
// while lines wait, is given up on, said on standard error with what it left.
// The file is written by a process of its own, korvel-runlog beside the
// program (runlogwriter.cpp), which alone holds it: a program whose log's
// mount stops answering still ends. Where it cannot be started, the
// program writes the file itself.
#include <QFile>
#include <memory>
#include <thread>
#include <QObject>
#include <QString>
#include <QTextStream>
#include <QtGlobal>

class LogWriter
{
public:
    // Opens path for writing. When a file of that name exists already (two
    // starts in the same second) the next free "<name>_<n>.log" is used, so
    // an earlier run's log is never replaced. The file then goes to the
    // writer process, where there is one.
    explicit LogWriter(const QString &path);
    ~LogWriter();

    QString fileName() const { return m_file.fileName(); }
    bool isOpen() const { return m_channel >= 0 || m_file.isOpen(); }

    static QString freePath(const QString &path);

    // Appends one line; false once the file cannot take it (errorString()).
    bool write(const QString &line);
    QString errorString() const { return m_channel >= 0 ? m_error : m_file.errorString(); }

private:
    bool startProcess();

    QFile m_file;
    QTextStream m_stream;
    int m_channel = -1;  // the socket to the writer process
    qint64 m_process = 0;
    QString m_error;
};

class DebugLog : public QObject
{
    Q_OBJECT
public:
    explicit DebugLog(const QString &path, QObject *parent = nullptr);
    ~DebugLog() override;  // writes what is queued, stops the thread, closes the file

    QString fileName() const { return m_fileName; }

    // How long the writer may write nothing while lines wait before it is
    // taken for hung (a mount that stopped answering) and given up on.
    static int stallLimitMs();
    // How many lines may wait for the writer.
    static int queueCapacity();
    static void setStallLimitMsForTest(int ms);
    // The writer process's program; by default korvel-runlog beside the
    // running program. Empty: the program writes the file itself.
    static QString writerProgram();
    static void setWriterProgram(const QString &path);
    // Called on the writer thread before each line; a test slows it down.
    static void setBeforeWriteForTest(void (*hook)());

    struct Queue;

private:
    QString m_fileName;
    std::shared_ptr<Queue> m_queue;
    std::thread m_writerThread;
};

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);
