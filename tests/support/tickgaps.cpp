/*
 * Measures how long the calling thread was held, from its own /proc schedstat (time on a processor
 * and time waiting for one) and from a registered display server's schedstat. ThreadClocks::now
 * gathers wall time, run time, the machine's share (own queueing plus accumulated display waits)
 * and the kit's own time into one reading, and since() turns two readings into a Held split into
 * blocked and computing. DisplayWait and KitTime add into thread-local totals that later readings
 * include, so their spans must end before the reading that should see them. TickGaps takes a
 * reading on each timer run and keeps the gap with the longest felt time, with computing scaled by
 * pace().
 */
#include "support/tickgaps.h"

#include <QDebug>
#include <QHash>
#include <QImage>
#include <QPainter>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <vector>

namespace KorvelTest {

namespace {

// Shared by all threads. -1 means no server is registered; readSchedstat then fails and leaves
// both counts at zero, so serverBusyNs() reads 0.
std::atomic<int> displayServerFd{-1};
std::atomic<qint64> displayServerPid{0};

qint64 clockNs(clockid_t id)
{
    timespec t{};
    ::clock_gettime(id, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The registered X server's running and waiting for a processor so far.
qint64 serverBusyNs()
{
    qint64 run = 0, queued = 0;
    readSchedstat(displayServerFd.load(), &run, &queued);
    return run + queued;
}

// The calling thread's X servers' reply time so far (DisplayWait), and
// its time in the kit's own calls, blocked and computing (KitTime).
thread_local qint64 displayWaitNs = 0;
// The depth counters make nested DisplayWait and KitTime scopes count only the outermost span, so
// time inside an inner one is not added twice.
thread_local int displayWaitDepth = 0;
thread_local qint64 kitOwnWallNs = 0, kitOwnRunNs = 0;
thread_local int kitDepth = 0;

// A piece of work like a window's: strings into a hash, a sort, shapes
// painted into an image. Its time on a processor, in ns.
qint64 referenceWorkNs()
{
    // Timed on the thread's own processor clock, so waits for a processor and other threads' work
    // stay out of the result.
    const qint64 start = clockNs(CLOCK_THREAD_CPUTIME_ID);
    QHash<QString, int> names;
    for (int i = 0; i < 4000; ++i)
        names.insert(QString::number(i * 7919, 16) + QLatin1String(" - item"), i);
    std::vector<quint32> values(40000);
    quint32 x = 12345;
    for (quint32 &v : values) {
        // A fixed-seed linear congruential generator, so every run sorts the same values and the
        // work is identical on every machine.
        x = x * 1103515245u + 12345u;
        v = x >> 8;
    }
    std::sort(values.begin(), values.end());
    QImage image(240, 240, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < 60; ++i) {
            p.setPen(QColor::fromHsv(i * 6, 200, 200));
            p.drawEllipse(QPointF(120, 120), i * 2 + 1, i + 1);
            p.drawLine(0, i * 4, 239, 239 - i * 4);
        }
    }
    // The volatile store uses a result from each part, so the compiler cannot drop any of the work
    // as unused.
    volatile int keep = names.size() + int(values[values.size() / 2] & 1) + image.pixel(7, 7);
    (void)keep;
    return clockNs(CLOCK_THREAD_CPUTIME_ID) - start;
}

// referenceWorkNs() on the machine the bounds were set on, the plain build
// unloaded (an 8-core x86-64 server of 2024).
constexpr qint64 kReferenceWorkNs = 5000000;

double measuredPace()
{
    bool given = false;
    // Only a positive KORVEL_TEST_PACE is taken. Zero, negative or unparsable values fall through
    // to measuring.
    const double set = qEnvironmentVariable("KORVEL_TEST_PACE").toDouble(&given);
    if (given && set > 0)
        return set;
    referenceWorkNs();  // the first pays for what is made once
    std::vector<qint64> rounds;
    for (int i = 0; i < 7; ++i)
        rounds.push_back(referenceWorkNs());
    // The median of seven rounds ignores a round slowed by a stray interruption. For example, a
    // median of 12 ms against the 5 ms reference gives a pace of 2.4, while a faster machine's 3
    // ms is raised to 1.
    std::sort(rounds.begin(), rounds.end());
    return std::max(1.0, double(rounds[rounds.size() / 2]) / double(kReferenceWorkNs));
}

}  // namespace

bool readSchedstat(int fd, qint64 *runNs, qint64 *queuedNs)
{
    char text[128];
    // pread at offset 0 rereads the file from the start each time, so one descriptor kept open
    // serves every reading. One byte is kept back for the terminator.
    const ssize_t n = fd >= 0 ? ::pread(fd, text, sizeof text - 1, 0) : -1;
    if (n <= 0)
        return false;
    text[n] = 0;
    char *end = nullptr;
    *runNs = std::strtoll(text, &end, 10);
    *queuedNs = end && *end == ' ' ? std::strtoll(end + 1, nullptr, 10) : 0;
    return true;
}

int ownSchedstat()
{
    // Each thread opens its own file once, on first call, and keeps it. The value is -1 when it
    // cannot be opened, which readSchedstat reports as unreadable.
    thread_local const int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    return fd;
}

void setDisplayServer(qint64 pid)
{
    const QByteArray file = "/proc/" + QByteArray::number(pid) + "/schedstat";
    const int fd = ::open(file.constData(), O_RDONLY | O_CLOEXEC);
    // A failed open (for example, pid 0) stores -1, which makes serverBusyNs() read 0 from then
    // on. The previous descriptor is closed only after the new one is in place.
    const int old = displayServerFd.exchange(fd);
    displayServerPid = pid;
    if (old >= 0)
        ::close(old);
}

qint64 displayServer()
{
    return displayServerPid.load();
}

// Only the outermost DisplayWait records its starting server time, thread queueing and monotonic
// clock.
DisplayWait::DisplayWait() : m_outer(displayWaitDepth++ == 0)
{
    if (!m_outer)
        return;
    m_serverNs = serverBusyNs();
    qint64 run = 0;
    readSchedstat(ownSchedstat(), &run, &m_queuedNs);
    m_startNs = clockNs(CLOCK_MONOTONIC);
}

DisplayWait::~DisplayWait()
{
    --displayWaitDepth;
    if (!m_outer)
        return;
    // The server's added busy time is bounded to the span less the thread's own queueing. For
    // example, a 10 ms span in which the thread queued 2 ms and the server was busy 15 ms adds 8
    // ms; a negative difference adds 0.
    const qint64 span = clockNs(CLOCK_MONOTONIC) - m_startNs;
    qint64 run = 0, queued = m_queuedNs;
    readSchedstat(ownSchedstat(), &run, &queued);
    // The thread's own waits for a processor meanwhile are left out already.
    displayWaitNs += qBound<qint64>(0, serverBusyNs() - m_serverNs, span - (queued - m_queuedNs));
}

KitTime::KitTime()
{
    // Only the outermost KitTime takes a reading; nested ones only move the depth.
    if (kitDepth++ > 0)
        return;
    const ThreadClocks t = ThreadClocks::now();
    m_wall = t.wallNs;
    m_run = t.runNs;
    m_machine = t.machineNs;
}

KitTime::~KitTime()
{
    if (--kitDepth > 0)
        return;
    const ThreadClocks t = ThreadClocks::now();
    // The machine's share over the kit call is taken out of the kit's wall time, because since()
    // subtracts machine and kit time separately and would otherwise remove that share twice.
    kitOwnWallNs += qMax<qint64>(0, (t.wallNs - m_wall) - (t.machineNs - m_machine));
    kitOwnRunNs += qMax<qint64>(0, t.runNs - m_run);
}

double pace()
{
    // A function-local static, so the measuring happens once per process, on the first call.
    static const double measured = measuredPace();
    return measured;
}

qint64 Held::feltMs() const
{
    // Computing is divided by pace so work reads at the reference machine's speed. For example,
    // 100 ms blocked plus 240 ms computing at pace 2.4 gives 200 ms.
    return (blockedNs + qint64(double(computingNs) / pace())) / 1000000;
}

QString Held::describe() const
{
    return QStringLiteral("%1 ms (blocked %2, computing %3 at ×%4)")
        .arg(feltMs())
        .arg(blockedNs / 1000000)
        .arg(computingNs / 1000000)
        .arg(pace(), 0, 'f', 1);
}

ThreadClocks ThreadClocks::now()
{
    ThreadClocks t;
    qint64 queued = 0;
    readSchedstat(ownSchedstat(), &t.runNs, &queued);
    // The thread's processor queueing plus the display waits it has accumulated so far, so since()
    // can subtract both as one difference.
    t.machineNs = queued + displayWaitNs;
    t.kitWallNs = kitOwnWallNs;
    t.kitRunNs = kitOwnRunNs;
    t.wallNs = clockNs(CLOCK_MONOTONIC);
    return t;
}

Held ThreadClocks::since(const ThreadClocks &before) const
{
    Held h;
    // For example, 500 ms wall, 100 ms machine, 50 ms kit wall, 200 ms run and 20 ms kit run give
    // 180 ms computing. The program's time is 500 − 100 − 50 = 350 ms, so blocked is 350 − 180 =
    // 170 ms.
    h.computingNs = qMax<qint64>(0, (runNs - before.runNs) - (kitRunNs - before.kitRunNs));
    const qint64 program = (wallNs - before.wallNs) - (machineNs - before.machineNs) - (kitWallNs - before.kitWallNs);
    h.blockedNs = qMax<qint64>(0, program - h.computingNs);
    return h;
}

void HeldTime::restart()
{
    // Calling pace() here keeps the one-time measuring out of the span that starts next.
    pace();  // measured before the clock starts, once
    m_start = ThreadClocks::now();
    m_clock.start();
}

Held HeldTime::held() const
{
    return ThreadClocks::now().since(m_start);
}

QString HeldTime::describe() const
{
    return QStringLiteral("held %1 of %2 ms").arg(held().describe()).arg(m_clock.elapsed());
}

TickGaps::TickGaps(int intervalMs, QObject *parent) : QObject(parent)
{
    m_timer.setInterval(intervalMs);
    // A precise timer keeps Qt from stretching a short interval, so the gaps reflect the thread
    // rather than timer slack.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &TickGaps::tick);
}

void TickGaps::start()
{
    pace();
    m_clock.start();
    m_last = ThreadClocks::now();
    m_lastAt = 0;
    // Everything from an earlier run is reset, so a restart starts measuring afresh.
    m_max = {};
    m_maxAt = 0;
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
    const qint64 at = m_clock.elapsed();
    const ThreadClocks now = ThreadClocks::now();
    const Held gap = now.since(m_last);
    // A gap is kept only when it feels longer than the current maximum. Its start is the previous
    // tick's time, not this one's.
    if (gap.feltMs() > m_max.feltMs()) {
        m_max = gap;
        m_maxAt = m_lastAt;
    }
    m_last = now;
    m_lastAt = at;
    ++m_ticks;
}

QString TickGaps::describe() const
{
    return QStringLiteral("longest %1 held without a timer, from +%2 s (%3 runs in %4 s)")
        .arg(m_max.describe())
        .arg(m_maxAt / 1000.0, 0, 'f', 3)
        .arg(m_ticks)
        .arg(m_lastAt / 1000.0, 0, 'f', 1);
}

LoggedTickGaps::~LoggedTickGaps()
{
    // stop() takes a last tick, so a hold still going at the end of the scope is counted before
    // the result is logged.
    stop();
    qInfo().noquote() << "window's thread:" << describe();
}

}  // namespace KorvelTest
