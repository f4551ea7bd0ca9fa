#pragma once
// The per-run log: every debug, warning, critical and fatal message is echoed
// to standard error and appended, on a thread of its own, to one log file.
// A thread that logs is never held by the disk: every line is kept while the
// writer gets on, however far behind; only past the queue's memory cap, or
// while the writer has written nothing for stallLimitMs(), are lines dropped
// and counted, and the count is written once writing works again, where they
// would have stood. A fatal line waits (within the stall limit) until it is
// written behind every line before it. A line longer than
// lineLimitBytes() is cut, and a line below it says so. Closing waits until
// the queue is written; only a writer that fails, or writes nothing for
// stallLimitMs() while lines wait, is given up on, said on standard error
// with what it left. Every line is either in the file or counted lost, never
// both.
// The file is written by a process of its own, korvel-runlog beside the
// program (runlogwriter.cpp), which alone holds it: a program whose log's
// mount stops answering still ends. Starting a process costs a core a few
// milliseconds, so it is started once the program is up (startWriter()),
// by the log's thread; the lines of the start wait in the queue until then
// like any line, a fatal line or the log's end starts it at once, and
// latestWriterStartMs() after the log opened it starts anyway. A fatal
// signal meanwhile (a crash, abort, SIGTERM) still writes them to the file,
// from a copy its handler reaches without a lock. A writer
// process that dies is started again, goes on where the file ends and the
// file says so there; where none can be started, the program writes the
// file itself. Either writes it through the door's log part: the program
// through AppendLog, the writer process, which loads no Qt, through its
// steps (atomicfile/appendlogfd.h).
#include <QList>
#include <memory>
#include <mutex>
#include <thread>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class DebugLog : public QObject
{
    Q_OBJECT
public:
    // The log at path; where its folder cannot be made or the file not
    // made there, in the first of fallbackFolders where it can. Whatever
    // failed is shown in a box once the log takes lines, so the log holds
    // it too.
    explicit DebugLog(const QString &path, const QStringList &fallbackFolders = {}, QObject *parent = nullptr);
    ~DebugLog() override;  // writes what is queued, stops the thread, closes the file

    QString fileName() const { return m_fileName; }
    // The program is up: the log's thread starts the writer process now,
    // and it writes what waits. The caller does not wait for it.
    void startWriter();

    // How long the writer may write nothing while lines wait before it is
    // taken for hung (a mount that stopped answering) and given up on.
    static int stallLimitMs();
    // The memory the lines waiting for the writer may take (their bytes and
    // what keeping each costs besides); past it, lines are dropped.
    static qint64 queueLimitBytes();
    // 0 restores the program's own limit.
    static void setQueueLimitBytesForTest(qint64 bytes);
    // The bytes a line of the file holds at most (UTF-8, its prefix
    // included); a longer one is cut.
    static int lineLimitBytes();
    static void setStallLimitMsForTest(int ms);
    // How long after the log opened the writer process is started when the
    // program has not said it is up by then.
    static int latestWriterStartMs();
    static void setLatestWriterStartMsForTest(int ms);
    // The writer process's program; by default korvel-runlog beside the
    // running program. Empty: the program writes the file itself.
    static QString writerProgram();
    static void setWriterProgram(const QString &path);
    // Called on the writer thread before each line; a test slows it down.
    static void setBeforeWriteForTest(void (*hook)());
    // Called on the writer thread before it starts the writer process; a
    // test holds the start back.
    static void setBeforeStartForTest(void (*hook)());

    struct Queue;

private:
    QString m_fileName;
    std::shared_ptr<Queue> m_queue;
    std::thread m_writerThread;
};

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);
