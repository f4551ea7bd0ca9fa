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
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "atomicfile/appendlogfd.h"
#include "core/prompt/prompt.h"
#include "core/settingskeys.h"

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
// How often a writer process that dies is started again before one writes.
constexpr int kStartsInARow = 3;
// How a wait on the writer process looks again whether it was given up on.
constexpr int kPollMs = 100;
std::atomic<int> s_stallLimitMs{30000};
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

}  // namespace

// The lines of the start, until the writer thread takes them over, kept a
// second time where a handler of a fatal signal reaches them without a lock
// or an allocation: a program that crashes while it starts (its writer
// process waits for the program to be up) still leaves them in its log.
// Appended under the queue's mutex; read by the handler, which writes them
// to the file itself. Whichever of the two claims them first (the writer
// thread before its first write, or the handler) alone writes them.
class RunLogStartCopy
{
public:
    enum State { Kept, Taken, Crashed };

    explicit RunLogStartCopy(const QString &path) : m_path(QFile::encodeName(path)) {}

    void append(const QByteArray &text)
    {
        if (m_state.load() != Kept)
            return;
        const std::size_t size = std::size_t(text.size()) + 1;
        Block *block = m_block.load(std::memory_order_relaxed);
        const std::size_t used = block ? block->used.load(std::memory_order_relaxed) : 0;
        if (!block || used + size > block->capacity) {
            // A larger block with the bytes so far; the handler may still
            // be reading the old one, which is kept until the copy goes.
            auto grown = std::make_unique<Block>(std::max({std::size_t(64) << 10,
                                                           2 * (block ? block->capacity : 0), used + size}));
            if (block)
                std::memcpy(grown->data.get(), block->data.get(), used);
            grown->used.store(used, std::memory_order_relaxed);
            block = grown.get();
            m_blocks.push_back(std::move(grown));
            m_block.store(block, std::memory_order_release);
        }
        std::memcpy(block->data.get() + used, text.constData(), std::size_t(text.size()));
        block->data[used + size - 1] = '\n';
        block->used.store(used + size, std::memory_order_release);
    }

    // The writer thread takes the lines over; false when a crash took them
    // (the process ends, and they must not be written twice).
    bool takeOver()
    {
        int kept = Kept;
        if (!m_state.compare_exchange_strong(kept, Taken))
            return false;
        m_blocks.clear();
        m_block.store(nullptr);
        return true;
    }

    // In the handler of a fatal signal: the lines kept so far to the file,
    // unless the writer thread took them over already.
    void writeAtCrash(int stallLimitMs)
    {
        int kept = Kept;
        if (!m_state.compare_exchange_strong(kept, Crashed))
            return;
        const Block *block = m_block.load(std::memory_order_acquire);
        const std::size_t used = block ? block->used.load(std::memory_order_acquire) : 0;
        if (used == 0)
            return;
        // Written by a child, which waits for the log's mount where it stops
        // answering: this process ends all the same, once the child wrote
        // them or the stall limit has passed.
        const pid_t child = ::_Fork();
        if (child == 0) {
            writeTo(m_path.constData(), block->data.get(), used);
            ::_exit(0);
        }
        if (child < 0) {
            writeTo(m_path.constData(), block->data.get(), used);
            return;
        }
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const std::int64_t until = std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000 + stallLimitMs;
        while (::waitpid(child, nullptr, WNOHANG) == 0) {
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            if (std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000 >= until)
                break;
            const timespec pause{0, 5 * 1000 * 1000};
            ::nanosleep(&pause, nullptr);
        }
    }

private:
    struct Block
    {
        explicit Block(std::size_t size) : data(new char[size]), capacity(size) {}
        std::unique_ptr<char[]> data;
        const std::size_t capacity;
        std::atomic<std::size_t> used{0};
    };

    // Only calls a signal handler may make. Nothing was written to the file
    // before (the writer thread had not taken over): all goes at its end.
    static void writeTo(const char *path, const char *data, std::size_t size)
    {
        const int fd = AtomicFile::LogFd::reopen(path);
        if (fd < 0)
            return;
        AtomicFile::LogFd::append(fd, data, std::int64_t(size));
        ::close(fd);
    }

    const QByteArray m_path;
    std::atomic<int> m_state{Kept};
    std::atomic<Block *> m_block{nullptr};
    std::vector<std::unique_ptr<Block>> m_blocks;
};

namespace {

// The copy a fatal signal writes; set while a log keeps one. The signals
// handled are those whose action was the default one (the process ends):
// another handler of the program, or of a test kit, is left as it is.
std::atomic<RunLogStartCopy *> s_startCopy{nullptr};
constexpr int kFatalSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT,
                                 SIGBUS, SIGFPE, SIGSEGV, SIGTERM, SIGSYS, SIGXCPU};
std::atomic<std::uint64_t> s_handledSignals{0};

void onFatalSignal(int signal, siginfo_t *, void *)
{
    const int savedErrno = errno;
    if (RunLogStartCopy *copy = s_startCopy.load())
        copy->writeAtCrash(s_stallLimitMs.load());
    // The default action again, once this handler returns: the process ends
    // by the signal, as it would have without the log.
    struct sigaction defaults = {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    ::sigaction(signal, &defaults, nullptr);
    ::raise(signal);
    errno = savedErrno;
}

void handleFatalSignals(RunLogStartCopy *copy)
{
    s_startCopy.store(copy);
    std::uint64_t handled = 0;
    for (const int signal : kFatalSignals) {
        struct sigaction current = {};
        if (::sigaction(signal, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO)
            || current.sa_handler != SIG_DFL)
            continue;
        struct sigaction ours = {};
        ours.sa_sigaction = onFatalSignal;
        ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&ours.sa_mask);
        if (::sigaction(signal, &ours, nullptr) == 0)
            handled |= std::uint64_t(1) << signal;
    }
    s_handledSignals.fetch_or(handled);
}

// The copy is taken over or gone: the signals get their default action back,
// where no one else took them meanwhile.
void releaseFatalSignals(RunLogStartCopy *copy)
{
    RunLogStartCopy *expected = copy;
    if (!copy || !s_startCopy.compare_exchange_strong(expected, nullptr))
        return;
    const std::uint64_t handled = s_handledSignals.exchange(0);
    for (const int signal : kFatalSignals) {
        if (!(handled & (std::uint64_t(1) << signal)))
            continue;
        struct sigaction current = {};
        if (::sigaction(signal, nullptr, &current) != 0 || !(current.sa_flags & SA_SIGINFO)
            || current.sa_sigaction != onFatalSignal)
            continue;
        struct sigaction defaults = {};
        defaults.sa_handler = SIG_DFL;
        sigemptyset(&defaults.sa_mask);
        ::sigaction(signal, &defaults, nullptr);
    }
}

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
        if (!untilWritten && (bytes + cost(entry.text) > kQueueBytes || stalled())) {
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

struct LogWriter::Piece
{
    QByteArray bytes;
    qint64 at;  // where it starts in the bytes of the write; a note: -1
};

LogWriter::LogWriter(const QString &path)
{
    const QFileInfo info(path);
    const QDir folder = info.absoluteDir();
    // Below the user's data home or home folder only: a log folder on a
    // drive that is gone is not made where that drive was.
    if (!folder.exists() && !Setting::makeFolders(folder.absolutePath()).isEmpty())
        Prompt::message(nullptr, QString(), QString(),
                        QStringLiteral("Creating dir failed!\n") + folder.absolutePath());

    // Made new: never over the log of an earlier run started in the same second.
    QString candidate = path;
    const QString stem = path.endsWith(QLatin1String(".log")) ? path.left(path.size() - 4) : path;
    for (int n = 1; !m_log.create(candidate); ++n) {
        if (m_log.osError() != EEXIST || n > 999) {
            candidate = path;
            Prompt::message(nullptr, QString(), QString(),
                            QStringLiteral("Could not open log file!\n")
                                + QFileInfo(path).absoluteFilePath());
            break;
        }
        candidate = QStringLiteral("%1_%2.log").arg(stem).arg(n);
    }
    m_name = candidate;
    m_path = QFileInfo(candidate).absoluteFilePath();
    // Closed at once: a mount that stops answering before the writer
    // process holds the file cannot hold the program's end.
    m_made = m_log.isOpen();
    m_log.close();
    // Looked up here, on the thread that made the application.
    m_program = QFile::encodeName(DebugLog::writerProgram());
}

void LogWriter::start()
{
    if (!m_made)
        return;
    QString error;
    const Exchange started = startProcess(&m_fileEnd, &error);
    if (started != Exchange::Failed)
        return;  // written by it; or given up on, where the program touches the drive no more
    if (!m_program.isEmpty()) {
        // Said, as an install without it loses the protection from a hung drive.
        std::fprintf(stderr, "%s cannot be started (%s): the program writes its run log itself\n",
                     m_program.constData(), qPrintable(error));
    }
    if (m_log.reopen(m_path))
        m_fileEnd = qMax<qint64>(0, m_log.size());
    else
        m_error = QStringLiteral("the file could not be opened again (%1)").arg(m_log.reason());
}

// Starts the writer process m_program on the file, which it opens by its
// name, and reads its first answer: where the file ends (size). Failed
// where none starts or it cannot open the file (error says why).
LogWriter::Exchange LogWriter::startProcess(qint64 *size, QString *error)
{
    if (m_program.isEmpty()) {
        *error = QStringLiteral("no writer process");
        return Exchange::Failed;
    }
    if (::access(m_program.constData(), X_OK) != 0) {
        *error = qt_error_string(errno);
        return Exchange::Failed;
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        *error = qt_error_string(errno);
        return Exchange::Failed;
    }
    const QByteArray path = QFile::encodeName(m_path);
    posix_spawn_file_actions_t files;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&files);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_adddup2(&files, pair[1], 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&files, 3);
    // A session of its own: the terminal's signals are the program's, and
    // the lines sent before they came are still written.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    char appendFlag[] = "--append";
    char *argv[] = {m_program.data(), appendFlag, const_cast<char *>(path.constData()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, m_program.constData(), &files, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    ::close(pair[1]);
    if (spawned != 0) {
        ::close(pair[0]);
        *error = qt_error_string(spawned);
        return Exchange::Failed;
    }
    m_channel = pair[0];
    m_process = pid;
    // Its first answer: the file's size, or why it cannot open it.
    qint64 hello[2] = {0, 0};
    const Exchange result = receive(hello);
    if (result == Exchange::Abandoned)
        return result;
    if (result == Exchange::Written && hello[1] == 0) {
        *size = hello[0];
        return result;
    }
    *error = result == Exchange::Written ? qt_error_string(int(hello[1])) : ended();
    quitProcess(true);
    return Exchange::Failed;
}

// Lets the writer process go: at the end of its input it ends, once it has
// written what it holds. Waited for a moment only (it ends at once when it
// has answered everything).
void LogWriter::quitProcess(bool wait)
{
    if (m_channel < 0)
        return;
    ::close(m_channel);
    m_channel = -1;
    int status = 0;
    for (int i = 0; i < (wait ? 200 : 1) && ::waitpid(pid_t(m_process), &status, WNOHANG) == 0; ++i)
        ::usleep(5000);
    m_process = 0;
}

LogWriter::~LogWriter()
{
    bool abandoned;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        abandoned = m_abandoned;
    }
    quitProcess(!abandoned);
    m_log.close();
}

QString LogWriter::errorString() const
{
    return m_error.isEmpty() ? m_log.reason() : m_error;
}

void LogWriter::abandon(qint64 *landed, qint64 *handed)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_abandoned = true;
    *landed = m_landed;
    *handed = m_frameSent ? m_frameEndsAt : m_landed;
}

void LogWriter::setLanded(qint64 landed)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_landed = landed;
}

// Sends without ever blocking while the mutex is held, so abandon() learns
// at once whether the piece went over whole and nothing goes after it.
LogWriter::Exchange LogWriter::sendAll(const char *data, qint64 size, bool frameEnd)
{
    for (qint64 sent = 0; sent < size;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_abandoned)
                return Exchange::Abandoned;
            const ssize_t n = ::send(m_channel, data + sent, size_t(size - sent), MSG_DONTWAIT | MSG_NOSIGNAL);
            const int err = errno;
            if (n > 0) {
                sent += n;
                m_frameSent = frameEnd && sent == size;
                continue;
            }
            if (n < 0 && err == EINTR)
                continue;
            if (n == 0 || (err != EAGAIN && err != EWOULDBLOCK))
                return Exchange::Died;
        }
        pollfd ready{m_channel, POLLOUT, 0};
        ::poll(&ready, 1, kPollMs);
    }
    return Exchange::Written;
}

LogWriter::Exchange LogWriter::receive(qint64 (&answer)[2])
{
    char *at = reinterpret_cast<char *>(answer);
    for (size_t got = 0; got < sizeof answer;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_abandoned)
                return Exchange::Abandoned;
        }
        const ssize_t n = ::recv(m_channel, at + got, sizeof answer - got, MSG_DONTWAIT);
        if (n > 0) {
            got += size_t(n);
        } else if (n == 0) {
            return Exchange::Died;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd ready{m_channel, POLLIN, 0};
            ::poll(&ready, 1, kPollMs);
        } else if (errno != EINTR) {
            return Exchange::Died;
        }
    }
    return Exchange::Written;
}

// One piece to the writer process: its length and bytes, then its one
// answer, the bytes written and 0 or an errno. One answer per piece, read
// before the next is sent, so the answers never fill the way back while the
// program is still sending.
LogWriter::Exchange LogWriter::exchange(const QByteArray &frame, qint64 *written)
{
    *written = 0;
    const quint32 length = quint32(frame.size());
    Exchange result = sendAll(reinterpret_cast<const char *>(&length), sizeof length, false);
    if (result == Exchange::Written)
        result = sendAll(frame.constData(), frame.size(), true);
    qint64 answer[2] = {0, 0};
    if (result == Exchange::Written)
        result = receive(answer);
    if (result != Exchange::Written)
        return result;
    *written = qBound(qint64(0), answer[0], qint64(frame.size()));
    if (answer[1] == 0 && *written == frame.size())
        return Exchange::Written;
    m_error = qt_error_string(int(answer[1] != 0 ? answer[1] : EIO));
    return Exchange::Failed;
}

// Without a writer process: the program appends to the file itself.
LogWriter::Exchange LogWriter::writeHere(const QByteArray &bytes, qint64 *written)
{
    *written = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_abandoned)
            return Exchange::Abandoned;
        m_frameSent = true;  // from here on the system has them
    }
    if (m_log.append(bytes, written))
        return Exchange::Written;
    m_error = m_log.reason();
    return Exchange::Failed;
}

// How the writer process ended; it is gone after.
QString LogWriter::ended()
{
    ::close(m_channel);
    m_channel = -1;
    int status = 0;
    pid_t reaped = 0;
    for (int i = 0; i < 200 && (reaped = ::waitpid(pid_t(m_process), &status, WNOHANG)) == 0; ++i)
        ::usleep(5000);
    m_process = 0;
    if (reaped > 0 && WIFSIGNALED(status))
        return QStringLiteral("killed by signal %1").arg(WTERMSIG(status));
    if (reaped > 0 && WIFEXITED(status))
        return QStringLiteral("exit code %1").arg(WEXITSTATUS(status));
    return QStringLiteral("it closed its connection");
}

// After the writer process ended: another one, or else the program itself,
// goes on. size: where the file ends now; note: the line that says so.
LogWriter::Exchange LogWriter::restart(const QString &how, qint64 *size, QByteArray *note)
{
    const QString name = QFileInfo(QFile::decodeName(m_program)).fileName();
    const QString gone = QStringLiteral("[warning] [DebugLog] the run log's writer %1 ended (%2)").arg(name, how);
    QString why;
    if (m_startsInARow < kStartsInARow) {
        ++m_startsInARow;
        m_program = QFile::encodeName(DebugLog::writerProgram());
        const Exchange started = startProcess(size, &why);
        if (started == Exchange::Abandoned)
            return started;
        if (started == Exchange::Written) {
            *note = (gone + QStringLiteral(" and was started again")).toUtf8();
            return started;
        }
    } else {
        why = QStringLiteral("it ended %1 times in a row before writing").arg(kStartsInARow);
    }
    // Only while the drive answers: a writer process that died is no hung mount.
    const qint64 end = m_log.reopen(m_path) ? m_log.size() : -1;
    if (end >= 0) {
        *size = end;
        *note = (gone + QStringLiteral(" and could not be started again (%1): the program writes "
                                        "its log itself from here")
                             .arg(why))
                    .toUtf8();
        return Exchange::Written;
    }
    m_error = QStringLiteral("its writer process ended (%1) and could not be started again (%2), "
                             "and the file could not be opened again (%3)")
                  .arg(how, why, m_log.reason());
    m_log.close();
    return Exchange::Failed;
}

bool LogWriter::write(const QByteArray &bytes, qint64 *landed)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_landed = 0;
        m_frameSent = false;
        m_frameEndsAt = 0;
    }
    *landed = 0;
    if (!isOpen())
        return false;
    QList<Piece> pieces{{bytes, 0}};
    Exchange result = Exchange::Written;
    while (result == Exchange::Written && !pieces.isEmpty()) {
        const Piece piece = pieces.takeFirst();
        if (piece.bytes.isEmpty())
            continue;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_frameSent = false;
            m_frameEndsAt = piece.at < 0 ? m_landed : piece.at + piece.bytes.size();
        }
        qint64 written = 0;
        result = m_channel >= 0 ? exchange(piece.bytes, &written) : writeHere(piece.bytes, &written);
        if (result == Exchange::Died) {
            // Another writer goes on where the file ends: the rest of a line
            // the dead one cut short, then a line saying so, then the rest.
            qint64 size = 0;
            QByteArray note;
            result = restart(ended(), &size, &note);
            if (result != Exchange::Written)
                break;
            const qint64 done = size - m_fileEnd;
            m_fileEnd = size;
            QByteArray said = note;
            qint64 from = done;
            // A note of an earlier end stays before this one.
            qint64 lineEnd = piece.at < 0 ? piece.bytes.size() : done;
            if (done >= 0 && done <= piece.bytes.size()) {
                if (piece.at >= 0)
                    setLanded(piece.at + done);
                if (done > 0 && piece.bytes.at(int(done - 1)) != '\n') {
                    const int newline = piece.bytes.indexOf('\n', int(done));
                    lineEnd = newline < 0 ? piece.bytes.size() : newline + 1;
                }
            } else {
                // Not what was written to it: all of the piece goes again.
                said += "; the log file was changed meanwhile, so lines next to this one may be "
                        "missing or stand twice";
                from = 0;
                if (piece.at >= 0)
                    lineEnd = 0;
            }
            QList<Piece> again;
            const auto add = [&again](const Piece &p) {
                if (!p.bytes.isEmpty())
                    again << p;
            };
            add({piece.bytes.mid(int(from), int(lineEnd - from)), piece.at < 0 ? -1 : piece.at + from});
            while (!pieces.isEmpty() && pieces.first().at < 0)
                add(pieces.takeFirst());
            add({said + '\n', -1});
            add({piece.bytes.mid(int(lineEnd)), piece.at < 0 ? -1 : piece.at + lineEnd});
            pieces = again + pieces;
            continue;
        }
        m_fileEnd += written;
        if (piece.at >= 0)
            setLanded(piece.at + written);
        if (result == Exchange::Written && piece.at >= 0)
            m_startsInARow = 0;
    }
    // Nothing is under way until the next write.
    std::lock_guard<std::mutex> lock(m_mutex);
    *landed = m_landed;
    m_landed = 0;
    m_frameSent = false;
    return result == Exchange::Written;
}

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

qint64 DebugLog::queueLimitBytes() { return kQueueBytes; }
int DebugLog::lineLimitBytes() { return kLineLimit; }
int DebugLog::stallLimitMs() { return s_stallLimitMs.load(); }
void DebugLog::setStallLimitMsForTest(int ms) { s_stallLimitMs.store(ms); }
int DebugLog::latestWriterStartMs() { return s_latestWriterStartMs.load(); }
void DebugLog::setLatestWriterStartMsForTest(int ms) { s_latestWriterStartMs.store(ms); }
void DebugLog::setBeforeWriteForTest(void (*hook)()) { s_beforeWrite.store(hook); }
void DebugLog::setBeforeStartForTest(void (*hook)()) { s_beforeStart.store(hook); }

DebugLog::DebugLog(const QString &path, QObject *parent)
    : QObject(parent), m_queue(std::make_shared<Queue>())
{
    m_queue->writer = std::make_unique<LogWriter>(path);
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
