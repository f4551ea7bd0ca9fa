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
#include <QtGlobal>

#include "atomicfile/appendlog.h"

class LogWriter
{
public:
    // Makes the file at path, empty, and closes it again: until start(),
    // the program holds nothing on the log's drive. When a file of that
    // name exists already (two starts in the same second) the next free
    // "<name>_<n>.log" is used, so an earlier run's log is never replaced.
    explicit LogWriter(const QString &path);
    ~LogWriter();
    LogWriter(const LogWriter &) = delete;
    LogWriter &operator=(const LogWriter &) = delete;

    QString fileName() const { return m_name; }
    QString path() const { return m_path; }  // absolute
    // Whether the file was made (where not, the user was told then).
    bool made() const { return m_made; }
    bool isOpen() const { return m_channel >= 0 || m_log.isOpen(); }
    // Starts the writer process on the file; where none starts, the
    // program opens it again and writes it itself. Called once, on the
    // thread that writes, before the first write.
    void start();

    // Appends bytes (whole lines, each ended by "\n"). False once the file
    // cannot take them (errorString()), or after abandon(); landed then says
    // how many of the bytes are in the file.
    bool write(const QByteArray &bytes, qint64 *landed);
    QString errorString() const;

    // From another thread, when the writer is given up on: the write under
    // way ends without sending more. Says how many of its bytes are in the
    // file or handed over to be written (handed), and of those how many the
    // file is known to hold (landed).
    void abandon(qint64 *landed, qint64 *handed);

private:
    enum class Exchange { Written, Failed, Died, Abandoned };
    struct Piece;
    Exchange startProcess(qint64 *size, QString *error);
    Exchange exchange(const QByteArray &frame, qint64 *written);
    Exchange writeHere(const QByteArray &bytes, qint64 *written);
    Exchange sendAll(const char *data, qint64 size, bool frameEnd);
    Exchange receive(qint64 (&answer)[2]);
    QString ended();
    Exchange restart(const QString &how, qint64 *size, QByteArray *note);
    void quitProcess(bool wait);
    void setLanded(qint64 landed);

    AtomicFile::AppendLog m_log;  // while the program holds the file itself
    QString m_name;         // as the caller gave it, or the free one used
    QString m_path;         // absolute
    QByteArray m_program;   // the writer process's program
    int m_channel = -1;     // the socket to the writer process
    qint64 m_process = 0;
    qint64 m_fileEnd = 0;   // where the file ends, by what was written to it
    int m_startsInARow = 0; // writer processes started since one last wrote
    bool m_made = false;
    QString m_error;

    // Shared with abandon(), about the bytes under way.
    std::mutex m_mutex;
    bool m_abandoned = false;
    bool m_frameSent = false;  // the piece under way is handed over whole
    qint64 m_frameEndsAt = 0;  // the bytes that are handed over once it is
    qint64 m_landed = 0;       // the bytes the file holds
};

class DebugLog : public QObject
{
    Q_OBJECT
public:
    explicit DebugLog(const QString &path, QObject *parent = nullptr);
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
