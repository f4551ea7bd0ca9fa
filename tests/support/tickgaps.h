#pragma once
// Whether a thread keeps answering: a timer on it runs every few ms and the
// longest time between two runs is kept, less the time the thread ran or
// waited for a processor, so a loaded machine or a slow build of the
// window's own work does not read as a thread held by a drive. Made and
// started on the thread to watch (the window's thread).
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

namespace KorvelTest {

// The X server of the test's own, once started: a window's thread waits on
// it for a reply now and then, and what the server runs and waits for a
// processor meanwhile is the machine's load, left out as the thread's own.
void setDisplayServer(qint64 pid);

// Marks a call of the test kit's own on the watched thread (stopping a
// drive's driver drops the kernel's caches first, a quarter of a second
// on a busy machine): its time is left out of every TickGaps there, as the
// thread's running is. The program is not what holds the thread then.
class KitTime {
public:
    KitTime();
    ~KitTime();
    KitTime(const KitTime &) = delete;
    KitTime &operator=(const KitTime &) = delete;

private:
    QElapsedTimer m_clock;
    qint64 m_run = 0, m_queued = 0;
};

// How long the calling thread was held since it was made (or restarted):
// the time that passed, less what the thread ran and waited for a
// processor meanwhile, as TickGaps counts a gap. What a busy machine adds
// is left out; a wait the program makes is not.
class HeldTime {
public:
    HeldTime() { restart(); }
    void restart();
    qint64 elapsedMs() const { return m_clock.elapsed(); }  // all of it
    qint64 heldMs() const;
    // "held 104 ms of 2310 ms"
    QString describe() const;

private:
    QElapsedTimer m_clock;
    qint64 m_run = 0, m_queued = 0;
};

class TickGaps : public QObject {
public:
    explicit TickGaps(int intervalMs = 10, QObject *parent = nullptr);

    void start();  // forgets what was measured so far
    void stop();   // once stopped, again does nothing

    qint64 maxGapMs() const { return m_maxGap; }
    // "longest 4710 ms without a timer, from +1.203 s (512 runs in 9.8 s)"
    QString describe() const;

private:
    void tick();

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0, m_lastQueued = 0, m_lastRun = 0, m_lastKit = 0, m_maxGap = 0, m_maxAt = 0;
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
