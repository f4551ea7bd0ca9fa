// What the kit's measures of a held window promise the tests of a hang
// (TickGaps, HeldTime, XKeyProbe): the window's thread held 1.5 s reads as
// held whether it is blocked or computing, also while the test's X server
// is busy on the same core; what the machine adds (a core shared with other
// work, the X server's own time on a reply the thread waits for) reads as
// nothing. On an X server of the test's own.
#include <QtTest/QtTest>

#include <QWidget>

#include <xcb/xcb.h>

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "support/testkit.h"
#include "support/tickgaps.h"
#include "support/xkeys.h"

namespace {

constexpr qint64 kHoldMs = 1500;
constexpr qint64 kBoundMs = 200;  // what the tests of a hang allow

qint64 cpuMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The X server's (main thread's) time on a processor and waiting for one
// so far.
qint64 serverBusyMs()
{
    QFile stat(QStringLiteral("/proc/%1/schedstat").arg(KorvelTest::displayServer()));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> times = stat.readAll().split(' ');
    return (times.value(0).toLongLong() + times.value(1).toLongLong()) / 1000000;
}

// The calling thread, the X server, and children made meanwhile on one
// core (the last the test may use: a run beside others is often given the
// first ones) for its scope.
class OneCore
{
public:
    OneCore()
    {
        CPU_ZERO(&m_mine);
        ::sched_getaffinity(0, sizeof m_mine, &m_mine);
        ::sched_getaffinity(pid_t(KorvelTest::displayServer()), sizeof m_server, &m_server);
        int last = CPU_SETSIZE - 1;
        while (last > 0 && !CPU_ISSET(last, &m_mine))
            --last;
        CPU_ZERO(&m_one);
        CPU_SET(last, &m_one);
        ::sched_setaffinity(0, sizeof m_one, &m_one);
        ::sched_setaffinity(pid_t(KorvelTest::displayServer()), sizeof m_one, &m_one);
    }
    ~OneCore()
    {
        for (const pid_t child : m_children) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        ::sched_setaffinity(0, sizeof m_mine, &m_mine);
        ::sched_setaffinity(pid_t(KorvelTest::displayServer()), sizeof m_server, &m_server);
    }
    OneCore(const OneCore &) = delete;
    OneCore &operator=(const OneCore &) = delete;

    // Other work on the core: processes that compute until the scope ends.
    void load(int processes)
    {
        for (int i = 0; i < processes; ++i) {
            const pid_t child = KorvelTest::forkChild();
            if (child == 0) {
                for (volatile quint64 n = 0;; ++n) {
                }
            }
            m_children.push_back(child);
        }
    }

private:
    cpu_set_t m_mine, m_server, m_one;
    std::vector<pid_t> m_children;
};

// An X connection of the calling thread's own with a large picture on the
// server, copied onto itself: each copy is a few ms of the server's work.
class ServerWork
{
public:
    ServerWork()
    {
        m_c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_c))
            return;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_pixmap = xcb_generate_id(m_c);
        xcb_create_pixmap(m_c, screen->root_depth, m_pixmap, screen->root, kSide, kSide);
        m_gc = xcb_generate_id(m_c);
        const uint32_t white = screen->white_pixel;
        xcb_create_gc(m_c, m_gc, m_pixmap, XCB_GC_FOREGROUND, &white);
        roundTrip();
    }
    ~ServerWork() { xcb_disconnect(m_c); }
    ServerWork(const ServerWork &) = delete;
    ServerWork &operator=(const ServerWork &) = delete;

    bool ok() const { return !xcb_connection_has_error(m_c); }

    // Copies sent, then a reply waited for: the server does them first.
    void batch(int copies = 5)
    {
        for (int i = 0; i < copies; ++i)
            xcb_copy_area(m_c, m_pixmap, m_pixmap, m_gc, i % 2, 0, (i + 1) % 2, 1, kSide - 1, kSide - 1);
        roundTrip();
    }

private:
    void roundTrip() { std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }

    static constexpr int kSide = 2048;
    xcb_connection_t *m_c = nullptr;
    xcb_pixmap_t m_pixmap = 0;
    xcb_gcontext_t m_gc = 0;
};

// The X server kept busy from a thread of its own for its scope, once it
// started working.
class BusyServer
{
public:
    BusyServer()
    {
        std::atomic<bool> started{false};
        m_thread = std::thread([this, &started] {
            ServerWork work;
            while (!m_stop) {
                work.batch();
                started = true;
            }
            started = true;
        });
        KorvelTest::waitFor([&] { return started.load(); });
    }
    ~BusyServer()
    {
        m_stop = true;
        m_thread.join();
    }
    BusyServer(const BusyServer &) = delete;
    BusyServer &operator=(const BusyServer &) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// How the window's thread is held, each for kHoldMs.
enum class Hold { Blocked, Computing, WaitingOnTheServer, Answering };

void hold(Hold how)
{
    QElapsedTimer clock;
    clock.start();
    switch (how) {
    case Hold::Blocked:  // a drive's answer awaited, say
        std::this_thread::sleep_for(std::chrono::milliseconds(kHoldMs));
        break;
    case Hold::Computing: {  // a large log turned into a track, say
        const qint64 start = cpuMs();
        while (cpuMs() - start < kHoldMs) {
        }
        break;
    }
    case Hold::WaitingOnTheServer: {  // round trips, the server slow to answer
        ServerWork work;
        while (clock.elapsed() < kHoldMs)
            work.batch();
        break;
    }
    case Hold::Answering:  // the event loop runs
        KorvelTest::waitFor([&] { return clock.elapsed() >= kHoldMs; });
        break;
    }
}

struct Reading {
    qint64 gapMs, heldMs, keyMs, serverMs;
    QString said;
    qint64 firstKeyMs = 0;  // from the hold's start to its first key handed on
};

// The three measures around one hold, a window shown to take the keys.
Reading measure(Hold how)
{
    QWidget window;
    window.resize(200, 100);
    window.show();
    window.activateWindow();
    KorvelTest::waitFor([&] { return QTest::qWaitForWindowExposed(&window, 50); });
    KorvelTest::XKeyProbe keys(10);
    QString why;
    if (!keys.start(&why))
        return {-1, -1, -1, -1, why};
    KorvelTest::TickGaps gaps;
    gaps.start();
    // Keys reach the window before the hold: the probe's path works.
    KorvelTest::waitFor([&] { return keys.reachedSoFar() >= 2; });
    const qint64 serverBefore = serverBusyMs();
    const KorvelTest::HeldTime held;
    const qint64 began = KorvelTest::ThreadClocks::now().wallNs;
    hold(how);
    const qint64 heldMs = held.heldMs();
    const QString heldSaid = held.describe();
    const qint64 serverMs = serverBusyMs() - serverBefore;
    gaps.stop();
    keys.stop();
    const qint64 firstKey = keys.firstSentFrom(began);
    const qint64 firstKeyMs = firstKey < 0 ? kHoldMs : (firstKey - began) / 1000000;
    const QString said = QStringLiteral("timers: %1\nHeldTime: %2\nkeys: %3, the first of the hold handed on after %4 ms\n"
                                        "the X server ran or waited for a processor %5 ms meanwhile, pace ×%6")
                             .arg(gaps.describe(), heldSaid, keys.describe())
                             .arg(firstKeyMs)
                             .arg(serverMs)
                             .arg(KorvelTest::pace(), 0, 'f', 2);
    qInfo().noquote() << said;
    return {gaps.maxGapMs(), heldMs, keys.longestMs(), serverMs, said, firstKeyMs};
}

}  // namespace

class TestTickGaps : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(KorvelTest::displayServer() > 0);
        QVERIFY(ServerWork().ok());
    }

    // A hold the user feels reads as held, by every measure.
    void aHoldReadsAsHeld_data()
    {
        QTest::addColumn<int>("how");
        QTest::addColumn<bool>("serverBusy");
        QTest::newRow("blocked") << int(Hold::Blocked) << false;
        // The server's running is not the thread's: it waits on no reply.
        QTest::newRow("blocked, the X server busy on its core") << int(Hold::Blocked) << true;
        QTest::newRow("computing") << int(Hold::Computing) << false;
    }
    void aHoldReadsAsHeld()
    {
        QFETCH(int, how);
        QFETCH(bool, serverBusy);
        std::unique_ptr<OneCore> core;
        std::unique_ptr<BusyServer> busy;
        if (serverBusy) {
            core = std::make_unique<OneCore>();
            busy = std::make_unique<BusyServer>();
        }
        const Reading r = measure(Hold(how));
        busy.reset();
        QVERIFY2(r.gapMs >= 0, qPrintable(r.said));
        if (serverBusy)
            QVERIFY2(r.serverMs >= kHoldMs / 2, qPrintable(r.said));
        if (Hold(how) == Hold::Computing) {
            // Work the length of a hold, at this machine's pace: as long as
            // it would take on the machine the bounds were set on.
            const qint64 least = qint64(kHoldMs / KorvelTest::pace() * 0.9);
            // Under the sanitizers the pace is some twenty times slower: a
            // hold of this length is then short work, which shows nothing.
            if (least <= kBoundMs)
                QSKIP(qPrintable(QStringLiteral("at this machine's pace (x%1) the hold is short work")
                                     .arg(KorvelTest::pace(), 0, 'f', 1)));
            for (const qint64 ms : {r.gapMs, r.heldMs})
                QVERIFY2(ms >= least, qPrintable(r.said));
            QVERIFY2(r.keyMs >= least - r.firstKeyMs, qPrintable(r.said));
        } else {
            QVERIFY2(r.gapMs >= kHoldMs - 20 && r.heldMs >= kHoldMs - 20, qPrintable(r.said));
            // The first key of the hold comes a little after it began, on a
            // loaded machine later: it waits the rest of the hold.
            QVERIFY2(r.keyMs >= kHoldMs - std::max<qint64>(100, r.firstKeyMs + 20), qPrintable(r.said));
        }
    }

    // What the machine adds reads as nothing: the thread's waits for a
    // processor on a core other work shares, the X server's time on the
    // replies the thread waits for (the server on the same core, loaded too).
    void theMachineIsLeftOut_data()
    {
        QTest::addColumn<int>("how");
        QTest::addColumn<int>("load");
        QTest::newRow("a loaded core") << int(Hold::Answering) << 3;
        QTest::newRow("waiting on the X server's replies") << int(Hold::WaitingOnTheServer) << 0;
        QTest::newRow("waiting on the X server's replies, a loaded core") << int(Hold::WaitingOnTheServer) << 2;
    }
    void theMachineIsLeftOut()
    {
        QFETCH(int, how);
        QFETCH(int, load);
        OneCore core;
        core.load(load);
        const Reading r = measure(Hold(how));
        QVERIFY2(r.gapMs >= 0, qPrintable(r.said));
        if (Hold(how) == Hold::WaitingOnTheServer)
            QVERIFY2(r.serverMs >= kHoldMs / 2, qPrintable(r.said));
        QVERIFY2(r.gapMs < kBoundMs, qPrintable(r.said));
        QVERIFY2(r.keyMs < kBoundMs, qPrintable(r.said));
        if (Hold(how) == Hold::WaitingOnTheServer)
            QVERIFY2(r.heldMs < kBoundMs, qPrintable(r.said));
    }

    // The kit's own calls on the watched thread are not the program's,
    // blocked or computing.
    void theKitsOwnTimeIsLeftOut()
    {
        KorvelTest::TickGaps gaps;
        gaps.start();
        const KorvelTest::HeldTime held;
        {
            const KorvelTest::KitTime own;
            hold(Hold::Blocked);
            hold(Hold::Computing);
        }
        gaps.stop();
        QVERIFY2(gaps.maxGapMs() < kBoundMs, qPrintable(gaps.describe()));
        QVERIFY2(held.heldMs() < kBoundMs, qPrintable(held.describe()));
    }
};

KORVEL_TEST_MAIN_ON_X(TestTickGaps)
#include "test_tickgaps.moc"
