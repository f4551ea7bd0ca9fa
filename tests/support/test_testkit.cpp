// What the test kit promises the tests that lean on it: a forked child of a
// test does not outlive it, a test stops as a plain process does when the
// run is stopped, and a stopped stick stays stopped while its test is busy,
// not once the test is stuck on it.
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/exfatmount.h"
#include "support/testkit.h"

namespace {

// The child's end, waited for within the kit's wait; killed when it hangs.
int endOf(pid_t child)
{
    int status = 0;
    const bool done = KorvelTest::waitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; });
    if (!done) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return -1;
    }
    return status;
}

}  // namespace

class TestTestKit : public QObject
{
    Q_OBJECT
private slots:
    // A test killed on its time limit or by Ctrl-C leaves no child of its
    // own running on (holding its files, its mount, ctest's output).
    void forkedChildEndsWithItsTest()
    {
        int told[2];
        QCOMPARE(::pipe2(told, O_CLOEXEC), 0);
        const pid_t test = ::fork();  // the test that gets killed
        if (test == 0) {
            const pid_t child = KorvelTest::forkChild();
            if (child == 0) {
                for (;;)
                    ::pause();
            }
            (void)!::write(told[1], &child, sizeof child);
            for (;;)
                ::pause();
        }
        ::close(told[1]);
        pid_t child = 0;
        const bool known = ::read(told[0], &child, sizeof child) == sizeof child;
        ::close(told[0]);
        ::kill(test, SIGKILL);
        ::waitpid(test, nullptr, 0);
        QVERIFY(known && child > 0);
        const bool gone = KorvelTest::waitFor([&] { return KorvelTest::processEnded(child); });
        if (!gone)
            ::kill(child, SIGKILL);
        QVERIFY2(gone, "the child runs on after its test was killed");
    }

    // Ctrl-C reaches every process of the run: a test ends of it, also when
    // it came in the middle of an allocation (the test library's handler
    // allocates: such a test hung for ever, holding its mount, and else
    // ended of SIGABRT). The test runs this program's own function below.
    void stopsOfTheSignal_data()
    {
        QTest::addColumn<int>("sig");
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGHUP") << SIGHUP;
    }
    void stopsOfTheSignal()
    {
        QFETCH(int, sig);
        int out[2];
        QCOMPARE(::pipe2(out, O_CLOEXEC), 0);
        const QByteArray program = QFile::encodeName(QCoreApplication::applicationFilePath());
        // Its home, which a test stopped by a signal cannot remove, goes with this.
        const QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QByteArray tmpPath = QFile::encodeName(tmp.path());
        const pid_t test = KorvelTest::forkChild();
        if (test == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::setenv("KORVEL_TESTKIT_ALLOCATE", "1", 1);
            ::setenv("TMPDIR", tmpPath.constData(), 1);
            ::execl(program.constData(), program.constData(), "allocatingUntilStopped", nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        ::fcntl(out[0], F_SETFL, O_NONBLOCK);
        // Its output up to the line the function prints as it starts.
        QByteArray said;
        const bool started = KorvelTest::waitFor([&] {
            char buf[512];
            const ssize_t n = ::read(out[0], buf, sizeof buf);
            if (n > 0)
                said.append(buf, int(n));
            return said.contains("allocating\n") || n == 0;  // 0: it ended
        }) && said.contains("allocating\n");
        ::close(out[0]);
        if (!started)
            ::kill(test, SIGKILL);
        QVERIFY2(started, said.constData());
        ::kill(test, sig);
        const int status = endOf(test);
        QVERIFY2(status != -1, "the test hung in a signal handler");
        QVERIFY2(WIFSIGNALED(status), qPrintable(QStringLiteral("ended with %1").arg(WEXITSTATUS(status))));
        QCOMPARE(WTERMSIG(status), sig);
    }

    // A stop that lasts until the test saw what it waits for: the test's
    // thread computing past the stop's time (as a sanitizer build on a
    // loaded machine paints a window), before and after it asked for more,
    // leaves the stick stopped.
    void aStopOutlastsATestThatComputes()
    {
        KorvelTest::ExfatMount stick(QStringLiteral("16M"));
        if (stick.path().isEmpty())
            QSKIP(qPrintable(stick.reason()));
        const auto compute = [](int ms) {
            QElapsedTimer t;
            t.start();
            std::atomic<unsigned> sink{0};
            while (t.elapsed() < ms)
                sink.fetch_add(1, std::memory_order_relaxed);
        };
        QVERIFY2(stick.stopDriver(300, 300 + KorvelTest::kWaitMs), qPrintable(stick.reason()));
        compute(1500);
        QVERIFY2(stick.driverStopped(), "ended while the test computed, before it asked for more");
        stick.holdStopped(300);
        compute(1500);
        QVERIFY2(stick.driverStopped(), "ended while the test computed after it asked for more");
        stick.continueDriver();

        // A plain stop the same: its time is the test's sleep, and it ends
        // by itself once the test slept it.
        QVERIFY2(stick.stopDriver(300), qPrintable(stick.reason()));
        compute(1500);
        QVERIFY2(stick.driverStopped(), "a plain stop ended while the test computed");
        QVERIFY(KorvelTest::waitFor([&] { return !stick.driverStopped(); }));
    }

    // The test's thread stuck on the stopped stick cannot ask for more: the
    // stop ends once it slept its time there, long before the stop's limit.
    void aStopEndsForATestStuckOnIt()
    {
        KorvelTest::ExfatMount stick(QStringLiteral("16M"));
        if (stick.path().isEmpty())
            QSKIP(qPrintable(stick.reason()));
        QElapsedTimer t;
        t.start();
        QVERIFY2(stick.stopDriver(300, 2 * KorvelTest::kWaitMs), qPrintable(stick.reason()));
        struct statx looked;
        QCOMPARE(::statx(AT_FDCWD, QFile::encodeName(stick.path()).constData(), AT_STATX_FORCE_SYNC,
                         STATX_BASIC_STATS, &looked),
                 0);
        QVERIFY(!stick.driverStopped());
        QVERIFY2(t.elapsed() < KorvelTest::kWaitMs, qPrintable(QString::number(t.elapsed())));
    }

    // Run by stopsOfTheSignal alone: allocates until a signal stops it.
    void allocatingUntilStopped()
    {
        if (!qEnvironmentVariableIsSet("KORVEL_TESTKIT_ALLOCATE"))
            QSKIP("run by stopsOfTheSignal");
        std::fputs("allocating\n", stdout);
        std::fflush(stdout);
        void *volatile kept = nullptr;
        for (size_t n = 1;; n = n % 65536 + 4099) {
            void *p = std::malloc(n);
            std::free(kept);
            kept = p;
        }
    }
};

KORVEL_TEST_MAIN(TestTestKit)
#include "test_testkit.moc"
