#include "core/runlogstartcopy.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <QFile>
#include <sys/wait.h>
#include <unistd.h>

#include "atomicfile/appendlogfd.h"
#include "core/debuglog.h"

RunLogStartCopy::RunLogStartCopy(const QString &path) : m_path(QFile::encodeName(path)) {}

void RunLogStartCopy::append(const QByteArray &text)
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

bool RunLogStartCopy::takeOver()
{
    int kept = Kept;
    if (!m_state.compare_exchange_strong(kept, Taken))
        return false;
    m_blocks.clear();
    m_block.store(nullptr);
    return true;
}

// Only calls a signal handler may make. Nothing was written to the file
// before (the writer thread had not taken over): all goes at its end.
void RunLogStartCopy::writeTo(const char *path, const char *data, std::size_t size)
{
    const int fd = AtomicFile::LogFd::reopen(path);
    if (fd < 0)
        return;
    AtomicFile::LogFd::append(fd, data, std::int64_t(size));
    ::close(fd);
}

void RunLogStartCopy::writeAtCrash(int stallLimitMs)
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
        copy->writeAtCrash(DebugLog::stallLimitMs());
    // The default action again, once this handler returns: the process ends
    // by the signal, as it would have without the log.
    struct sigaction defaults = {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    ::sigaction(signal, &defaults, nullptr);
    ::raise(signal);
    errno = savedErrno;
}

}  // namespace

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
