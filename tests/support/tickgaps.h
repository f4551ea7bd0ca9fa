#pragma once
// Whether a thread keeps answering, as its user feels it: a timer on it runs
// every few ms and the longest time between two runs is kept. A hold counts
// whether the thread is blocked (a drive, a lock) or computing; what the
// machine adds is left out, and nothing else: the thread's waits for a
// processor, and the registered X server's running and waiting for one
// while the thread waits on an X connection for its reply. Computing counts
// at the pace of the machine the bounds were set on (pace()), so a slower
// machine or the sanitizer build does not read as a held thread and a
// second of work reads as a second everywhere. Made and started on the
// thread to watch (the window's thread).
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

namespace KorvelTest {

// The X server of the test's own, once started: a window's thread waits on
// it for a reply now and then, and what the server runs and waits for a
// processor meanwhile is the machine's load, left out (DisplayWait).
void setDisplayServer(qint64 pid);
qint64 displayServer();  // 0 when none is registered

// A thread's schedstat ("<ns on a processor> <ns waiting for one> <slices>"),
// read from its open file; false when it cannot be read.
bool readSchedstat(int fd, qint64 *runNs, qint64 *queuedNs);
// The calling thread's own schedstat file, kept open per thread.
int ownSchedstat();

// A wait of the calling thread on an X connection, for its span: the
// registered server's running and waiting for a processor meanwhile (at
// most the span) is left out of what the thread was held. The kit wraps
// the X library's waits for a reply in one (xkeys.cpp).
class DisplayWait {
public:
    DisplayWait();
    ~DisplayWait();
    DisplayWait(const DisplayWait &) = delete;
    DisplayWait &operator=(const DisplayWait &) = delete;

private:
    qint64 m_startNs = 0, m_serverNs = 0, m_queuedNs = 0;
    bool m_outer = false;
};

// Marks a call of the test kit's own on the watched thread (stopping a
// drive's driver drops the kernel's caches first, a quarter of a second
// on a busy machine): its time, blocked or computing, is left out of every
// TickGaps and HeldTime there. The program is not what holds the thread.
class KitTime {
public:
    KitTime();
    ~KitTime();
    KitTime(const KitTime &) = delete;
    KitTime &operator=(const KitTime &) = delete;

private:
    qint64 m_wall = 0, m_run = 0, m_machine = 0;
};

// How much slower than the machine the bounds were set on this build and
// machine compute, at least 1: a fixed piece of work (strings, a hash, a
// sort, an image painted) timed on a processor once per process.
// KORVEL_TEST_PACE=<factor> sets it instead.
double pace();

// What a span of the calling thread held it, in ns: blocked (time that
// passed, less the machine's waits above, less the computing) and
// computing (on a processor); the test kit's own time left out of both.
struct Held {
    qint64 blockedNs = 0, computingNs = 0;
    // Blocked, plus computing at the reference pace.
    qint64 feltMs() const;
    // "1504 ms (blocked 2, computing 1502 at ×1.0)"
    QString describe() const;
};

// The calling thread's clocks, to take Held between two readings.
struct ThreadClocks {
    qint64 wallNs = 0, runNs = 0, machineNs = 0, kitWallNs = 0, kitRunNs = 0;
    static ThreadClocks now();
    Held since(const ThreadClocks &before) const;
};

// How long the calling thread was held since it was made (or restarted).
class HeldTime {
public:
    HeldTime() { restart(); }
    void restart();
    qint64 elapsedMs() const { return m_clock.elapsed(); }  // all of it
    qint64 heldMs() const { return held().feltMs(); }
    Held held() const;
    // "held 104 ms (blocked 100, computing 4 at ×1.0) of 2310 ms"
    QString describe() const;

private:
    QElapsedTimer m_clock;
    ThreadClocks m_start;
};

class TickGaps : public QObject {
public:
    explicit TickGaps(int intervalMs = 10, QObject *parent = nullptr);

    void start();  // forgets what was measured so far
    void stop();   // once stopped, again does nothing

    qint64 maxGapMs() const { return m_max.feltMs(); }
    // "longest 4710 ms held without a timer (blocked 4700, computing 10 at
    // ×2.4), from +1.203 s (512 runs in 9.8 s)"
    QString describe() const;

private:
    void tick();

    QTimer m_timer;
    QElapsedTimer m_clock;
    ThreadClocks m_last;
    Held m_max;
    qint64 m_lastAt = 0, m_maxAt = 0;
    int m_ticks = 0;
};

// Started at once; at the end of its scope stopped, and what it measured
// goes to the test's output, whether the test passed or not.
class LoggedTickGaps : public TickGaps {
public:
    LoggedTickGaps() { start(); }
    ~LoggedTickGaps() override;
};

}  // namespace KorvelTest
