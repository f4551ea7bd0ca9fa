#include "support/tickgaps.h"

#include <QDebug>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace KorvelTest {

namespace {

// The calling thread's time on a processor and waiting for one (ms), from
// "<ns on a processor> <ns waiting for one> <slices>".
struct CpuTimes {
    qint64 runMs = 0, queuedMs = 0;
};

std::atomic<int> displayServerFd{-1};

void addTimes(int fd, CpuTimes *t)
{
    char text[128];
    const ssize_t n = fd >= 0 ? ::pread(fd, text, sizeof text - 1, 0) : -1;
    if (n <= 0)
        return;
    text[n] = 0;
    char *end = nullptr;
    t->runMs += std::strtoll(text, &end, 10) / 1000000;
    if (end && *end == ' ')
        t->queuedMs += std::strtoll(end + 1, nullptr, 10) / 1000000;
}

// The calling thread's, and the test's own X server's: a reply the thread
// waits for is the server's running.
CpuTimes cpuTimes()
{
    thread_local const int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    CpuTimes t;
    addTimes(fd, &t);
    addTimes(displayServerFd.load(), &t);
    return t;
}

// The calling thread's time in KitTime scopes so far, less its running and
// waiting for a processor there (TickGaps leaves those out already).
thread_local qint64 kitMs = 0;

}  // namespace

void setDisplayServer(qint64 pid)
{
    const QByteArray file = "/proc/" + QByteArray::number(pid) + "/schedstat";
    const int fd = ::open(file.constData(), O_RDONLY | O_CLOEXEC);
    const int old = displayServerFd.exchange(fd);
    if (old >= 0)
        ::close(old);
}

KitTime::KitTime()
{
    const CpuTimes t = cpuTimes();
    m_run = t.runMs;
    m_queued = t.queuedMs;
    m_clock.start();
}

KitTime::~KitTime()
{
    const CpuTimes t = cpuTimes();
    kitMs += qMax<qint64>(0, m_clock.elapsed() - (t.runMs - m_run) - (t.queuedMs - m_queued));
}

void HeldTime::restart()
{
    const CpuTimes t = cpuTimes();
    m_run = t.runMs;
    m_queued = t.queuedMs;
    m_clock.start();
}

qint64 HeldTime::heldMs() const
{
    const qint64 elapsed = m_clock.elapsed();
    const CpuTimes t = cpuTimes();
    return qMax<qint64>(0, elapsed - (t.runMs - m_run) - (t.queuedMs - m_queued));
}

QString HeldTime::describe() const
{
    return QStringLiteral("held %1 ms of %2 ms").arg(heldMs()).arg(m_clock.elapsed());
}

TickGaps::TickGaps(int intervalMs, QObject *parent) : QObject(parent)
{
    m_timer.setInterval(intervalMs);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &TickGaps::tick);
}

void TickGaps::start()
{
    m_clock.start();
    m_last = 0;
    const CpuTimes t = cpuTimes();
    m_lastQueued = t.queuedMs;
    m_lastRun = t.runMs;
    m_lastKit = kitMs;
    m_maxGap = m_maxAt = 0;
    m_ticks = 0;
    m_timer.start();
}

void TickGaps::stop()
{
    if (!m_timer.isActive())
        return;
    tick();  // a thread still held counts up to now
    m_timer.stop();
}

void TickGaps::tick()
{
    const qint64 now = m_clock.elapsed();
    const CpuTimes t = cpuTimes();
    // Held, not busy: the thread's own running (building a window, slower
    // under the sanitizers) and its waits for a processor are left out;
    // a wait in the kernel on a drive is not, unless the test kit's own.
    const qint64 gap =
        (now - m_last) - (t.queuedMs - m_lastQueued) - (t.runMs - m_lastRun) - (kitMs - m_lastKit);
    if (gap > m_maxGap) {
        m_maxGap = gap;
        m_maxAt = m_last;
    }
    m_last = now;
    m_lastQueued = t.queuedMs;
    m_lastRun = t.runMs;
    m_lastKit = kitMs;
    ++m_ticks;
}

QString TickGaps::describe() const
{
    return QStringLiteral("longest %1 ms held without a timer (its own running left out), from +%2 s (%3 runs in %4 s)")
        .arg(m_maxGap)
        .arg(m_maxAt / 1000.0, 0, 'f', 3)
        .arg(m_ticks)
        .arg(m_last / 1000.0, 0, 'f', 1);
}

LoggedTickGaps::~LoggedTickGaps()
{
    stop();
    qInfo().noquote() << "window's thread:" << describe();
}

}  // namespace KorvelTest
