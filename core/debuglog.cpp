#include "core/debuglog.h"

#include <QDebug>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>
#include <QCoreApplication>
#include <QMutex>
#include <cstdio>
#include <cstdlib>

#include "core/logwriter.h"
#include "core/prompt/prompt.h"
#include "core/runlogstartcopy.h"

namespace {
using Clock = std::chrono::steady_clock;

// The memory the lines waiting for the writer may take; past it, lines are
// dropped and counted, so memory stays bounded whatever the disk does. A
// line costs its bytes and what keeping it costs besides.
constexpr qint64 kQueueBytes = 64 << 20;
constexpr qint64 kEntryCost = 64;
// A line's bytes at most; a longer one is cut (a message of many megabytes
// is a fault of its own, and would hold every line behind it).
constexpr int kLineLimit = 1 << 20;
// Lines and bytes written at most in one write (one line is always taken).
constexpr std::size_t kBatchLines = 512;
constexpr qint64 kBatchBytes = 1 << 20;
std::atomic<int> s_stallLimitMs{30000};
std::atomic<qint64> s_queueBytes{kQueueBytes};
// A program that has not said it is up by then (a start that hangs, a
// question waiting for the user) gets its writer process all the same.
std::atomic<int> s_latestWriterStartMs{5000};
std::atomic<void (*)()> s_beforeWrite{nullptr};
std::atomic<void (*)()> s_beforeStart{nullptr};
QMutex s_programMutex;
QString s_writerProgram;
bool s_writerProgramSet = false;

// The queue the handler hands lines to; null before the log exists and after
// it is gone. The mutex keeps a hand-over from racing the shut-down.
QMutex s_queueMutex;
std::shared_ptr<DebugLog::Queue> s_current;
QtMessageHandler s_previousHandler = nullptr;

// The line as the file holds it: UTF-8, cut at a character's start when it is
// longer than the limit, with a line below it that says so.
QByteArray fileLine(const QString &line)
{
    QByteArray text = line.toUtf8();
    if (text.size() <= kLineLimit)
        return text;
    int cut = kLineLimit;
    while (cut > 0 && (uchar(text.at(cut)) & 0xc0) == 0x80)
        --cut;
    const int whole = text.size();
    text.truncate(cut);
    return text + "\n[warning] [DebugLog] the line above was cut to its first "
        + QByteArray::number(cut) + " of " + QByteArray::number(whole) + " bytes";
}
}  // namespace

struct DebugLog::Queue
{
    // A line, or a note of the log's own (lines 0); a note of dropped lines
    // stands for them, so they are counted lost when it is not written.
    struct Entry
    {
        QByteArray text;
        quint64 lines = 1;
        quint64 dropped = 0;
    };
    // An entry being written: where in the batch its bytes end.
    struct Flight
    {
        qint64 end;
        quint64 lines;
        quint64 dropped;
    };

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Entry> lines;
    std::vector<Flight> flight;  // the batch being written
    qint64 bytes = 0;            // of the lines waiting and being written
    quint64 queued = 0;          // entries ever handed over
    quint64 handled = 0;         // entries written, or dropped after a failure
    quint64 lost = 0;            // lines known not to be written
    quint64 dropped = 0;         // lines turned away by a full queue, not yet told in the file
    bool closing = false;
    bool failed = false;
    bool told = false;  // the log never opened, which was said then
    bool abandoned = false;
    bool ended = false;  // the writer thread is gone: a late line has no one to write it
    // The writer process is to be started: the program is up, a line must be
    // written now, or the log ends. Until then lines wait for it by design.
    bool writerWanted = false;
    QString failure;
    const Clock::time_point opened = Clock::now();
    Clock::time_point lastProgress = opened;
    std::thread::id writerThread;
    std::unique_ptr<LogWriter> writer;
    std::unique_ptr<RunLogStartCopy> startCopy;  // until the writer thread takes the lines over

    bool waiting() const { return !lines.empty() || !flight.empty(); }
    static qint64 cost(const QByteArray &text) { return text.size() + 1 + kEntryCost; }

    // Whether lines wait while the writer has written nothing for the limit;
    // it counts from when the writer process was wanted.
    bool stalled() const
    {
        return writerWanted && waiting()
            && Clock::now() - lastProgress > std::chrono::milliseconds(s_stallLimitMs.load());
    }

    void wantWriter()
    {
        if (writerWanted)
            return;
        writerWanted = true;
        lastProgress = Clock::now();
        changed.notify_all();
    }

    void push(Entry entry)
    {
        if (startCopy)
            startCopy->append(entry.text);
        bytes += cost(entry.text);
        lines.push_back(std::move(entry));
        ++queued;
    }

    // Queues the line that tells the dropped lines, where they would have stood.
    void queueDropNote()
    {
        Entry note;
        note.text = QByteArray("[warning] [DebugLog] ") + QByteArray::number(dropped)
            + " lines were dropped while the log file could not be written";
        note.lines = 0;
        note.dropped = dropped;
        dropped = 0;
        push(std::move(note));
    }

    template<typename Done>
    void waitUntil(std::unique_lock<std::mutex> &lock, Done done)
    {
        // Woken on every batch written; the timeout only rechecks for a stall.
        while (!done() && !failed && !abandoned && !stalled())
            changed.wait_for(lock, std::chrono::milliseconds(100));
    }

    // Counts what is not written of the batch (beyond its first bytes
    // written) and of the queue as lost: lines, and of them dropped ones.
    void countLost(qint64 written, quint64 *droppedLost)
    {
        for (const Flight &f : flight)
            if (f.end > written) {
                lost += f.lines + f.dropped;
                *droppedLost += f.dropped;
            }
        for (const Entry &e : lines) {
            lost += e.lines + e.dropped;
            *droppedLost += e.dropped;
        }
        lost += dropped;
        *droppedLost += dropped;
        dropped = 0;
    }

    void put(const QString &line, bool untilWritten)
    {
        Entry entry;
        entry.text = fileLine(line);
        std::unique_lock<std::mutex> lock(mutex);
        if (failed || abandoned || ended) {
            ++lost;
            return;
        }
        // Kept while the writer gets on, however far behind it is (a busy
        // machine may not run it for a while): dropped only past the memory
        // cap, or while it has written nothing for the stall limit (a mount
        // that stopped answering). No sender ever waits for room. A fatal
        // line always goes: it is the last one.
        if (!untilWritten && (bytes + cost(entry.text) > s_queueBytes.load() || stalled())) {
            ++dropped;
            return;
        }
        if (!waiting())
            lastProgress = Clock::now();  // a stall counts from the first waiting line
        if (dropped > 0)
            queueDropNote();
        push(std::move(entry));
        const quint64 seq = queued;
        changed.notify_all();
        if (untilWritten)
            wantWriter();
        // A message of the writer thread itself must not wait for itself.
        if (untilWritten && std::this_thread::get_id() != writerThread)
            waitUntil(lock, [this, seq] { return handled >= seq; });
    }

    void run()
    {
        // The writer process is started here, once wanted, not by the
        // constructor: the program's start neither waits for it nor shares
        // a core with it, and what is logged meanwhile waits in the queue.
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait_until(lock, opened + std::chrono::milliseconds(s_latestWriterStartMs.load()),
                               [this] { return writerWanted || closing; });
            wantWriter();
        }
        if (void (*hook)() = s_beforeStart.load())
            hook();
        writer->start();
        std::unique_lock<std::mutex> lock(mutex);
        if (startCopy) {
            // From here on a crash takes what waits along, as it takes
            // whatever is not written yet of a running program.
            const bool taken = startCopy->takeOver();
            releaseFatalSignals(startCopy.get());
            if (!taken) {
                // A fatal signal wrote the lines: the process ends.
                lock.unlock();
                for (;;)
                    std::this_thread::sleep_for(std::chrono::hours(1));
            }
        }
        for (;;) {
            changed.wait(lock, [this] {
                return !lines.empty() || dropped > 0 || closing || abandoned;
            });
            if (lines.empty() && dropped > 0 && !abandoned)
                queueDropNote();  // writing works again and nothing else waits
            if (abandoned || lines.empty()) {
                ended = true;
                changed.notify_all();
                return;
            }
            // What waits goes in one write, up to a batch: a writer that
            // falls behind catches up in a few, however slow each round trip
            // to the file.
            QByteArray text;
            qint64 size = 0;
            qint64 kept = 0;  // of the queue's memory
            std::size_t count = 0;
            for (; count < lines.size() && count < kBatchLines; ++count) {
                const qint64 next = lines[count].text.size() + 1;
                if (count > 0 && size + next > kBatchBytes)
                    break;
                size += next;
                kept += cost(lines[count].text);
            }
            text.reserve(int(size));
            for (std::size_t i = 0; i < count; ++i) {
                const Entry &e = lines.front();
                text += e.text;
                text += '\n';
                flight.push_back({text.size(), e.lines, e.dropped});
                lines.pop_front();
            }
            lock.unlock();
            if (void (*hook)() = s_beforeWrite.load())
                hook();
            qint64 written = 0;
            const bool ok = writer->write(text, &written);
            lock.lock();
            if (abandoned) {
                // Counted when it was given up on.
                ended = true;
                changed.notify_all();
                return;
            }
            bytes -= kept;
            handled += count;
            lastProgress = Clock::now();
            if (!ok) {
                // Nothing more reaches the file: count what did not and let
                // the senders and the shut-down go on. A log that never
                // opened was told already.
                failed = true;
                quint64 droppedLost = 0;
                if (!told) {
                    failure = writer->errorString();
                    countLost(written, &droppedLost);
                }
                dropped = 0;
                handled += lines.size();
                lines.clear();
                bytes = 0;
            }
            flight.clear();
            changed.notify_all();
            if (failed) {
                ended = true;
                return;
            }
        }
    }
};

QString DebugLog::writerProgram()
{
    QMutexLocker lock(&s_programMutex);
    if (s_writerProgramSet)
        return s_writerProgram;
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() + QStringLiteral("/korvel-runlog")
                                        : QString();
}

void DebugLog::setWriterProgram(const QString &path)
{
    QMutexLocker lock(&s_programMutex);
    s_writerProgram = path;
    s_writerProgramSet = true;
}

qint64 DebugLog::queueLimitBytes() { return s_queueBytes.load(); }
void DebugLog::setQueueLimitBytesForTest(qint64 bytes) { s_queueBytes.store(bytes > 0 ? bytes : kQueueBytes); }
int DebugLog::lineLimitBytes() { return kLineLimit; }
int DebugLog::stallLimitMs() { return s_stallLimitMs.load(); }
void DebugLog::setStallLimitMsForTest(int ms) { s_stallLimitMs.store(ms); }
int DebugLog::latestWriterStartMs() { return s_latestWriterStartMs.load(); }
void DebugLog::setLatestWriterStartMsForTest(int ms) { s_latestWriterStartMs.store(ms); }
void DebugLog::setBeforeWriteForTest(void (*hook)()) { s_beforeWrite.store(hook); }
void DebugLog::setBeforeStartForTest(void (*hook)()) { s_beforeStart.store(hook); }

DebugLog::DebugLog(const QString &path, const QStringList &fallbackFolders, QObject *parent)
    : QObject(parent), m_queue(std::make_shared<Queue>())
{
    m_queue->writer = std::make_unique<LogWriter>(path, fallbackFolders);
    m_queue->told = !m_queue->writer->made();
    m_fileName = m_queue->writer->fileName();
    if (m_queue->writer->made()) {
        m_queue->startCopy = std::make_unique<RunLogStartCopy>(m_queue->writer->path());
        handleFatalSignals(m_queue->startCopy.get());
    }
    // The thread holds the queue too, so a writer given up on at the end
    // still has it when it wakes.
    std::shared_ptr<Queue> queue = m_queue;
    std::thread writer([queue] { queue->run(); });
    {
        std::lock_guard<std::mutex> lock(m_queue->mutex);
        m_queue->writerThread = writer.get_id();
    }
    m_writerThread = std::move(writer);
    {
        QMutexLocker lock(&s_queueMutex);
        s_current = m_queue;
    }
    qSetMessagePattern(QStringLiteral(
        "%{time h:mm:ss.zzz} [%{type}] %{if-category}%{category}%{endif}: %{message}"));
    const QtMessageHandler previous = qInstallMessageHandler(messageHandler);
    if (previous != messageHandler)
        s_previousHandler = previous;
    // Said once the log takes lines: the prompt layer logs every box.
    const QString problem = m_queue->writer->problem();
    if (!problem.isEmpty())
        Prompt::message(nullptr, QStringLiteral(":/icons/80/warning"), QString(), problem);
}

void DebugLog::startWriter()
{
    std::lock_guard<std::mutex> lock(m_queue->mutex);
    m_queue->wantWriter();
}

DebugLog::~DebugLog()
{
    {
        QMutexLocker lock(&s_queueMutex);
        s_current.reset();  // from here on nothing reaches the writer
    }
    // Later messages (last steps of shut-down) go to the console only.
    qInstallMessageHandler(s_previousHandler);

    // Wait for as long as the writer gets on with it: only a writer that
    // failed, or wrote nothing for the stall limit, is given up on.
    Queue &q = *m_queue;
    std::unique_lock<std::mutex> lock(q.mutex);
    q.closing = true;
    q.changed.notify_all();
    q.waitUntil(lock, [&q] { return q.lines.empty() && q.dropped == 0 && q.handled == q.queued; });
    const bool hung = !q.failed && q.waiting();
    quint64 dropped = 0;
    quint64 handed = 0;
    if (hung) {
        // What the writer holds is written once the disk answers: a batch
        // handed over whole, or the part of it written before. The rest of
        // the batch, and the queue, are not.
        qint64 landed = 0;
        qint64 given = 0;
        q.writer->abandon(&landed, &given);
        for (const Queue::Flight &f : q.flight)
            if (f.end > landed && f.end <= given)
                handed += f.lines;
        q.countLost(given, &dropped);
        q.abandoned = true;
        q.changed.notify_all();
        // A thread waiting for the writer process sees that at once; one
        // blocked in a write cannot be stopped, and ends by itself if the
        // write ever returns.
        q.changed.wait_for(lock, std::chrono::milliseconds(500), [&q] { return q.ended; });
    }
    const bool threadEnded = q.ended;
    const quint64 lost = q.lost;
    const QString failure = q.failure;
    lock.unlock();
    if (hung) {
        if (threadEnded)
            m_writerThread.join();
        else
            m_writerThread.detach();
        fprintf(stderr, "run log: %s wrote nothing for %g s; %llu lines not written",
                qPrintable(m_fileName), stallLimitMs() / 1000.0, lost);
        if (dropped > 0)
            fprintf(stderr, ", %llu of them dropped when the queue was full", dropped);
        if (handed == 1)
            fputs("; the line before them is written once the disk answers", stderr);
        else if (handed > 1)
            fprintf(stderr, "; the %llu lines before them are written once the disk answers", handed);
        fputc('\n', stderr);
    } else {
        m_writerThread.join();
        if (lost > 0)
            fprintf(stderr, "run log: %llu lines could not be written to %s: %s\n", lost,
                    qPrintable(m_fileName), qPrintable(failure));
    }
    fflush(stderr);
    // Where the thread never took the lines over (given up on first).
    releaseFatalSignals(m_queue->startCopy.get());
}

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    Q_UNUSED(context)
    const char *prefix = nullptr;
    switch (type) {
    case QtDebugMsg: prefix = "[debug] "; break;
    case QtWarningMsg: prefix = "[warning] "; break;
    case QtCriticalMsg: prefix = "[critical] "; break;
    case QtFatalMsg: prefix = "[fatal] "; break;
    default: return;  // info messages are not logged
    }
    const QString line = QLatin1String(prefix) + message;

    // The handler is running, so this nested message goes straight to stderr.
    qDebug() << line;
    fflush(stderr);

    std::shared_ptr<DebugLog::Queue> queue;
    {
        QMutexLocker lock(&s_queueMutex);
        queue = s_current;
    }
    // A fatal line is waited for: the process ends next, and the line must be
    // in the file behind every line queued before it.
    if (queue)
        queue->put(line, type == QtFatalMsg);
    if (type == QtFatalMsg)
        abort();
}
