#include "core/debuglog.h"

#include <QDebug>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/prompt/prompt.h"
#include "core/settingskeys.h"

namespace {
using Clock = std::chrono::steady_clock;

// Lines waiting for the writer; past this lines are dropped and counted, so
// memory stays bounded whatever the disk does.
constexpr std::size_t kQueueCap = 10000;
// Lines written at most in one write.
constexpr std::size_t kBatchLines = 512;
// How long a sender waits for room while the writer gets on with it. A
// writer that has written nothing for this long cannot write just now (a
// mount that stopped answering), and the sender does not wait at all.
constexpr std::chrono::milliseconds kPatience{50};
std::atomic<int> s_stallLimitMs{30000};
std::atomic<void (*)()> s_beforeWrite{nullptr};
QMutex s_programMutex;
QString s_writerProgram;
bool s_writerProgramSet = false;

// The queue the handler hands lines to; null before the log exists and after
// it is gone. The mutex keeps a hand-over from racing the shut-down.
QMutex s_queueMutex;
std::shared_ptr<DebugLog::Queue> s_current;
QtMessageHandler s_previousHandler = nullptr;
}  // namespace

struct DebugLog::Queue
{
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<QString> lines;
    quint64 queued = 0;   // lines ever handed over
    quint64 handled = 0;  // lines written, or dropped after a failure
    quint64 lost = 0;
    quint64 dropped = 0;  // lines turned away by a full queue, not yet told in the file
    bool closing = false;
    bool failed = false;
    bool abandoned = false;
    bool ended = false;  // the writer thread is gone: a late line has no one to write it
    QString failure;
    Clock::time_point lastProgress = Clock::now();
    std::thread::id writerThread;
    std::unique_ptr<LogWriter> writer;

    // Whether lines wait while the writer has written nothing for the limit.
    bool stalled() const
    {
        return !lines.empty()
            && Clock::now() - lastProgress > std::chrono::milliseconds(s_stallLimitMs.load());
    }

    // Queues the line that tells the dropped lines, where they would have stood.
    void queueDropNote()
    {
        lines.push_back(QStringLiteral("[warning] [DebugLog] %1 lines were dropped while the log "
                                       "file could not be written")
                            .arg(dropped));
        dropped = 0;
        ++queued;
    }

    // Whether the writer wrote a line, or was handed the first, a moment ago.
    bool gettingOn() const { return Clock::now() - lastProgress < kPatience; }

    template<typename Done>
    void waitUntil(std::unique_lock<std::mutex> &lock, Done done)
    {
        // Woken on every line written; the timeout only rechecks for a stall.
        while (!done() && !failed && !abandoned && !stalled())
            changed.wait_for(lock, std::chrono::milliseconds(100));
    }

    void put(const QString &line, bool untilWritten)
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (std::this_thread::get_id() == writerThread) {
            // A message of the writer itself (a failing write warns): it must
            // not wait for itself. A last line is written here, behind the rest.
            if (untilWritten && !failed) {
                while (!lines.empty()) {
                    writer->write(lines.front());
                    lines.pop_front();
                    ++handled;
                }
                writer->write(line);
                return;
            }
        } else {
            // Never longer than the patience: a thread that logs is never
            // held by the disk.
            const Clock::time_point giveUp = Clock::now() + kPatience;
            while (lines.size() >= kQueueCap && !failed && !abandoned && gettingOn()
                   && changed.wait_until(lock, giveUp) == std::cv_status::no_timeout) {
            }
        }
        if (failed || abandoned || ended) {
            ++lost;
            return;
        }
        // A fatal line may go past the queue: it is the last one.
        if (lines.size() >= kQueueCap && !untilWritten) {
            ++dropped;
            return;
        }
        if (lines.empty())
            lastProgress = Clock::now();  // a stall counts from the first waiting line
        if (dropped > 0)
            queueDropNote();
        lines.push_back(line);
        const quint64 seq = ++queued;
        changed.notify_all();
        if (untilWritten)
            waitUntil(lock, [this, seq] { return handled >= seq; });
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [this] {
                return !lines.empty() || dropped > 0 || closing || abandoned;
            });
            if (lines.empty() && dropped > 0 && !abandoned)
                queueDropNote();  // writing works again and nothing else waits
            if (abandoned || lines.empty()) {
                ended = true;
                return;
            }
            // What waits goes in one write: a writer that falls behind
            // catches up in a few, however slow each round trip to the file.
            const std::size_t batch = std::min(lines.size(), kBatchLines);
            QString text = lines.front();
            for (std::size_t i = 1; i < batch; ++i)
                text += QLatin1Char('\n') + lines.at(i);
            lock.unlock();
            if (void (*hook)() = s_beforeWrite.load())
                hook();
            const bool ok = writer->isOpen() && writer->write(text);
            lock.lock();
            lines.erase(lines.begin(), lines.begin() + std::ptrdiff_t(batch));
            handled += batch;
            lastProgress = Clock::now();
            if (!ok) {
                // Nothing more reaches the file: drop what waits and let the
                // senders and the shut-down go on. A log that never opened
                // was told already.
                failed = true;
                if (writer->isOpen()) {
                    failure = writer->errorString();
                    lost += batch + lines.size() + dropped;
                }
                dropped = 0;
                handled += lines.size();
                lines.clear();
            }
            changed.notify_all();
            if (failed) {
                ended = true;
                return;
            }
        }
    }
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

    // NewOnly: never replace the log of an earlier run started in the same second.
    QString candidate = path;
    const QString stem = path.endsWith(QLatin1String(".log")) ? path.left(path.size() - 4) : path;
    for (int n = 1;; ++n) {
        m_file.setFileName(candidate);
        if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            break;
        if (!QFileInfo::exists(candidate) || n > 999) {
            m_file.setFileName(path);
            Prompt::message(nullptr, QString(), QString(),
                            QStringLiteral("Could not open log file!\n")
                                + QFileInfo(path).absoluteFilePath());
            break;
        }
        candidate = QStringLiteral("%1_%2.log").arg(stem).arg(n);
    }
    m_stream.setDevice(&m_file);
    if (m_file.isOpen())
        startProcess();
}

// Hands the file to the writer process: the program keeps only a socket to
// it. False where there is none (the program then writes the file itself).
bool LogWriter::startProcess()
{
    const QByteArray program = QFile::encodeName(DebugLog::writerProgram());
    if (program.isEmpty())
        return false;
    // Said, as an install without it loses the protection from a hung drive.
    auto unstarted = [&program](int err) {
        std::fprintf(stderr, "%s cannot be started (%s): the program writes its run log itself\n",
                     program.constData(), std::strerror(err));
        return false;
    };
    if (::access(program.constData(), X_OK) != 0)
        return unstarted(errno);
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return false;
    posix_spawn_file_actions_t files;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&files);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_adddup2(&files, pair[1], 0);
    posix_spawn_file_actions_adddup2(&files, m_file.handle(), 3);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&files, 4);
    // A session of its own: the terminal's signals are the program's, and
    // the lines sent before they came are still written.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    char *argv[] = {const_cast<char *>(program.constData()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.constData(), &files, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    ::close(pair[1]);
    if (spawned != 0) {
        ::close(pair[0]);
        return unstarted(spawned);
    }
    m_channel = pair[0];
    m_process = pid;
    // Closed while the mount answers: from here on only the writer holds it.
    m_file.close();
    return true;
}

LogWriter::~LogWriter()
{
    if (m_channel >= 0) {
        // The writer has answered every line: at the end of its input it ends.
        ::close(m_channel);
        int status = 0;
        for (int i = 0; i < 200 && ::waitpid(pid_t(m_process), &status, WNOHANG) == 0; ++i)
            ::usleep(5000);
        return;
    }
    m_stream.flush();
    m_file.close();
}

bool LogWriter::write(const QString &line)
{
    if (m_channel >= 0) {
        if (!m_error.isEmpty())
            return false;
        const QByteArray bytes = line.toUtf8() + '\n';
        for (qint64 sent = 0; sent < bytes.size();) {
            const ssize_t n = ::send(m_channel, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_error = QStringLiteral("its writer process ended");
                return false;
            }
            sent += n;
        }
        // Each write of the writer is answered: the bytes written, or its
        // failure.
        for (qint64 written = 0; written < bytes.size();) {
            qint64 answer = 0;
            char *at = reinterpret_cast<char *>(&answer);
            size_t got = 0;
            while (got < sizeof answer) {
                const ssize_t n = ::recv(m_channel, at + got, sizeof answer - got, 0);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    m_error = QStringLiteral("its writer process ended");
                    return false;
                }
                got += size_t(n);
            }
            if (answer < 0) {
                m_error = qt_error_string(int(-answer));
                return false;
            }
            written += answer;
        }
        return true;
    }
    if (!m_file.isOpen())
        return false;
    m_stream << line << "\n";
    m_stream.flush();
    return m_stream.status() == QTextStream::Ok && m_file.error() == QFileDevice::NoError;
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

int DebugLog::queueCapacity() { return int(kQueueCap); }
int DebugLog::stallLimitMs() { return s_stallLimitMs.load(); }
void DebugLog::setStallLimitMsForTest(int ms) { s_stallLimitMs.store(ms); }
void DebugLog::setBeforeWriteForTest(void (*hook)()) { s_beforeWrite.store(hook); }

DebugLog::DebugLog(const QString &path, QObject *parent)
    : QObject(parent), m_queue(std::make_shared<Queue>())
{
    m_queue->writer = std::make_unique<LogWriter>(path);
    m_fileName = m_queue->writer->fileName();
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
    const bool hung = !q.failed && !q.lines.empty();
    const quint64 dropped = q.dropped;
    if (hung) {
        q.lost += q.lines.size() + q.dropped;
        q.abandoned = true;
        q.changed.notify_all();
    }
    const quint64 lost = q.lost;
    const QString failure = q.failure;
    lock.unlock();
    if (hung) {
        // A thread blocked in a write cannot be stopped; it ends by itself
        // if the write ever returns.
        m_writerThread.detach();
        fprintf(stderr, "run log: %s wrote nothing for %g s; %llu lines not written",
                qPrintable(m_fileName), stallLimitMs() / 1000.0, lost);
        if (dropped > 0)
            fprintf(stderr, ", %llu of them dropped when the queue was full", dropped);
        fputc('\n', stderr);
    } else {
        m_writerThread.join();
        if (lost > 0)
            fprintf(stderr, "run log: %llu lines could not be written to %s: %s\n", lost,
                    qPrintable(m_fileName), qPrintable(failure));
    }
    fflush(stderr);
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
