// Work on a drive runs on that drive's own thread: a drive that does not
// answer is told past the deadline, holds no other drive, and its late
// answer still arrives, but never to a receiver that is gone.
#include <QtTest/QtTest>

#include <QDir>
#include <QScopeGuard>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QThreadPool>
#include <QRunnable>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/drivefill.h"
#include "core/drive/drivework.h"
#include "support/exfatmount.h"
#include "support/testkit.h"
#include "support/tickgaps.h"

class TestDriveWork : public QObject
{
    Q_OBJECT

    // The longest the window's thread may be held by a wait that holds its
    // input: the program's moment is a tenth of a second.
    static constexpr qint64 MostHeldMs = 200;
private slots:
    // These measure the moment itself: the one the program has.
    void initTestCase() { DriveWork::setGraceMs(DriveWork::kGraceMs); }

    void driveOfReadsTheMountTable_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("drive");
        QTest::newRow("root") << "/" << "/";
        QTest::newRow("a mount") << "/proc" << "/proc";
        QTest::newRow("below a mount") << "/proc/self/status" << "/proc";
        QTest::newRow("a name that only starts like a mount") << "/procx/a" << "/";
        QTest::newRow("not there, below a mount") << "/proc/no/such/folder" << "/proc";
        QTest::newRow("dots") << "/proc/../proc/./self" << "/proc";
    }
    void driveOfReadsTheMountTable()
    {
        QFETCH(QString, path);
        QFETCH(QString, drive);
        QCOMPARE(DriveWork::driveOf(path), drive);
    }

    // How the hung-drive tests tell a held window: the kit's own waits on
    // the watched thread (stopping a driver drops the kernel's caches
    // first, slow on a busy machine) are left out; any other wait is not.
    void tickGapsLeaveOutOnlyTheKitsOwnWaits()
    {
        KorvelTest::TickGaps ticks;
        ticks.start();
        {
            const KorvelTest::KitTime own;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        ticks.stop();
        QVERIFY2(ticks.maxGapMs() < 200, qPrintable(ticks.describe()));
        ticks.start();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ticks.stop();
        QVERIFY2(ticks.maxGapMs() >= 250, qPrintable(ticks.describe()));
    }

    void aSilentDriveIsToldAndAnswersLater()
    {
        QSemaphore held;
        QObject receiver;
        bool late = false;
        int result = 0;
        QSignalSpy hangs(DriveWork::instance(), &DriveWork::driveHangs);
        QSignalSpy answers(DriveWork::instance(), &DriveWork::driveAnswers);
        DriveWork::run(
            QStringLiteral("/proc/self"), &receiver,
            [&held] {
                held.acquire();  // the drive that does not answer
                return 42;
            },
            [&result](int r) { result = r; }, [&late] { late = true; }, 50);
        QTRY_VERIFY_WITH_TIMEOUT(late, KorvelTest::kWaitMs);
        QVERIFY(DriveWork::hung(QStringLiteral("/proc/1")));
        QCOMPARE(DriveWork::hungDrives(), QStringList{"/proc"});
        QCOMPARE(hangs.count(), 1);
        QCOMPARE(hangs.at(0).at(0).toString(), QStringLiteral("/proc"));

        // Another drive's work goes on meanwhile.
        const std::optional<int> other = DriveWork::askAtStart(QStringLiteral("/"), [] { return 7; });
        QCOMPARE(other, std::optional<int>(7));
        QVERIFY(!DriveWork::hung(QStringLiteral("/")));

        held.release();
        QTRY_COMPARE_WITH_TIMEOUT(result, 42, KorvelTest::kWaitMs);
        QCOMPARE(answers.count(), 1);
        QVERIFY(!DriveWork::hung(QStringLiteral("/proc")));
    }

    void workEndedInTimeIsNeverLate()
    {
        // A short deadline, so the test sees it pass; a machine too busy to
        // end the work within it gets a longer one.
        int deadline = 20;
        std::optional<int> answer;
        while (!(answer = DriveWork::askAtStart(QStringLiteral("/proc"), [] { return 1; }, deadline))
               && deadline < KorvelTest::kWaitMs) {
            QTRY_VERIFY_WITH_TIMEOUT(!DriveWork::hung(QStringLiteral("/proc")), KorvelTest::kWaitMs);
            deadline *= 2;
        }
        QCOMPARE(answer, std::optional<int>(1));
        QSignalSpy hangs(DriveWork::instance(), &DriveWork::driveHangs);
        // A later deadline on another drive: once it passed, so did the first.
        QSemaphore held;
        bool late = false;
        DriveWork::run(QStringLiteral("/"), this, [&held] {
            held.acquire();
            return 0;
        }, [](int) {}, [&late] { late = true; }, 2 * deadline + 100);
        QTRY_VERIFY_WITH_TIMEOUT(late, KorvelTest::kWaitMs);
        held.release();
        QTRY_VERIFY_WITH_TIMEOUT(!DriveWork::hung(QStringLiteral("/")), KorvelTest::kWaitMs);
        QCOMPARE(hangs.count(), 1);
        QCOMPARE(hangs.at(0).at(0).toString(), QStringLiteral("/"));
        QVERIFY(!DriveWork::hung(QStringLiteral("/proc")));
    }

    void aReceiverGoneGetsNothing()
    {
        QSemaphore held;
        bool called = false;
        bool ended = false;
        auto *receiver = new QObject;
        DriveWork::run(
            QStringLiteral("/proc"), receiver,
            [&held, &ended] {
                held.acquire();
                ended = true;
                return 1;
            },
            [&called](int) { called = true; }, [&called] { called = true; }, 1);
        delete receiver;
        held.release();
        // Work after it on the same drive is answered after it.
        QCOMPARE(DriveWork::askAtStart(QStringLiteral("/proc"), [] { return 2; }, KorvelTest::kWaitMs),
                 std::optional<int>(2));
        QVERIFY(ended);
        QVERIFY(!called);
    }

    // The window waits for a drive only a moment, its input held: work
    // slower than that is told when it ends; jobs side by side share one
    // moment.
    void aWaitHoldsInputOnlyAMoment()
    {
        QSemaphore held;
        int told = 0;
        const auto slowJob = [&](const QString &drive) {
            return DriveWork::start(
                drive, this,
                [&held] {
                    held.acquire();
                    return 1;
                },
                [&told](int r) { told += r; }, {}, KorvelTest::kWaitMs);
        };
        const DriveJob slow = slowJob(QStringLiteral("/proc"));
        // A moment whatever the machine's load: what the thread ran or
        // waited for a processor meanwhile is left out of the time held.
        KorvelTest::HeldTime clock;
        QVERIFY(!DriveWork::wait(slow));
        QVERIFY(clock.elapsedMs() >= DriveWork::kGraceMs - 1);
        QVERIFY2(clock.heldMs() <= MostHeldMs, qPrintable(clock.describe()));
        QVERIFY(!slow.late());  // back long before the job's deadline

        const DriveJob other = slowJob(QStringLiteral("/sys"));
        // Side by side: one moment for all.
        clock.restart();
        QVERIFY(!DriveWork::wait(QList<DriveJob>{slow, other}));
        QVERIFY(clock.elapsedMs() >= DriveWork::kGraceMs - 1);
        QVERIFY2(clock.heldMs() <= MostHeldMs, qPrintable(clock.describe()));
        QCOMPARE(told, 0);
        held.release(2);
        QTRY_COMPARE_WITH_TIMEOUT(told, 2, KorvelTest::kWaitMs);
        QVERIFY(DriveWork::wait(QList<DriveJob>{slow, other}));  // ended: at once
    }

    // A wait begun by a job's result inside another wait takes what is left
    // of that one's moment: input is never held longer than one moment.
    void aWaitInsideAWaitTakesWhatIsLeft()
    {
        QSemaphore held;
        bool inside = false;
        DriveJob inner;
        const DriveJob outer = DriveWork::start(
            QStringLiteral("/proc"), this,
            [] {
                std::this_thread::sleep_for(std::chrono::milliseconds(60));
                return 1;
            },
            [&](int) {
                inner = DriveWork::start(
                    QStringLiteral("/sys"), this,
                    [&held] {
                        held.acquire();
                        return 2;
                    },
                    [](int) {}, {}, KorvelTest::kWaitMs);
                inside = true;
                DriveWork::wait(inner);
            },
            {}, KorvelTest::kWaitMs);
        KorvelTest::HeldTime clock;
        DriveWork::wait(outer);
        const QString took = clock.describe();
        const qint64 heldMs = clock.heldMs();
        held.release();
        QVERIFY(KorvelTest::waitFor([&] { return inner.ended(); }));
        qInfo("the wait inside %s: %s", inside ? "began within the moment" : "came after it", qPrintable(took));
        QVERIFY2(heldMs <= DriveWork::kGraceMs + 40, qPrintable(took));
    }

    // ask(): the answer within the deadline, or nothing once it passed; the
    // work is then withdrawn when it had not started, and a result that
    // comes later is dropped.
    void askAnswersOnceByTheDeadline()
    {
        std::optional<int> quick;
        DriveWork::ask(QStringLiteral("/proc"), this, [] { return 5; }, [&quick](std::optional<int> r) { quick = r; });
        QTRY_COMPARE_WITH_TIMEOUT(quick, std::optional<int>(5), KorvelTest::kWaitMs);

        const QString drive = QStringLiteral("/proc");
        QSemaphore held, started;
        int calls = 0;
        std::optional<int> answer = 9;
        DriveWork::ask(
            drive, this,
            [&held, &started] {
                started.release();
                held.acquire();
                return 3;
            },
            [&](std::optional<int> r) {
                ++calls;
                answer = r;
            },
            DriveWork::kDeadlineMs);
        QVERIFY(started.tryAcquire(1, KorvelTest::kWaitMs));
        bool ran = false;
        int queuedCalls = 0;
        DriveWork::ask(
            QStringLiteral("/proc/self"), this, [&ran] { return ran = true; },
            [&queuedCalls](std::optional<bool> r) { queuedCalls += r ? 100 : 1; }, DriveWork::kDeadlineMs);
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, KorvelTest::kWaitMs);
        QCOMPARE(answer, std::optional<int>());
        QTRY_COMPARE_WITH_TIMEOUT(queuedCalls, 1, KorvelTest::kWaitMs);
        QVERIFY(DriveWork::hung(drive));
        held.release();
        QTRY_VERIFY_WITH_TIMEOUT(DriveWork::idle(drive), KorvelTest::kWaitMs);
        QCOMPARE(calls, 1);  // the late result dropped
        QVERIFY(!ran);       // the queued look withdrawn
        QCOMPARE(queuedCalls, 1);
        QVERIFY(!DriveWork::hung(drive));
    }

    // A job still queued behind work the drive holds is withdrawn at its
    // deadline: it never runs and tells nothing. One that started cannot
    // be: its result is told when it ends.
    void aLateJobIsWithdrawnOrToldLate()
    {
        const QString drive = QStringLiteral("/sys");
        QSemaphore held, started;
        DriveWork::run(drive, this, [&held] {
            held.acquire();
            return 0;
        }, [](int) {});
        bool ran = false, told = false, saidLate = false;
        DriveJob queued = DriveWork::start(
            drive, this, [&ran] { return ran = true; }, [&told](bool) { told = true; },
            [&saidLate] { saidLate = true; }, 50);
        QVERIFY(!DriveWork::wait(queued));
        QVERIFY(queued.late());
        QVERIFY(saidLate);
        QVERIFY(queued.withdraw());
        QVERIFY(queued.withdrawn());
        QVERIFY(!DriveWork::wait(queued));
        // Withdrawn, it still waits behind the held work to leave the queue.
        QVERIFY(!DriveWork::idle(drive));
        held.release();
        // Work after it is answered once the held work ended.
        QCOMPARE(DriveWork::askAtStart(drive, [] { return 2; }, KorvelTest::kWaitMs), std::optional<int>(2));
        QVERIFY(DriveWork::idle(drive));
        QVERIFY(queued.ended());
        QVERIFY(!ran);
        QVERIFY(!told);
        QTRY_VERIFY_WITH_TIMEOUT(!DriveWork::hung(drive), KorvelTest::kWaitMs);

        int result = 0;
        DriveJob running = DriveWork::start(
            drive, this,
            [&held, &started] {
                started.release();
                held.acquire();
                return 5;
            },
            [&result](int r) { result += r; }, {}, 50);
        QVERIFY(started.tryAcquire(1, KorvelTest::kWaitMs));
        QVERIFY(!DriveWork::wait(running));
        QVERIFY(!running.withdraw());
        QVERIFY(DriveWork::hung(drive));
        held.release();
        QTRY_COMPARE_WITH_TIMEOUT(result, 5, KorvelTest::kWaitMs);
        QVERIFY(running.ended());
        QVERIFY(!DriveWork::hung(drive));
        QVERIFY(DriveWork::idle(drive));
        QVERIFY(DriveWork::wait(running));  // ended: at once
        QCOMPARE(result, 5);
    }

    // A dialog's fill slower than the deadline is read once, and that read
    // fills it when it ends.
    void aSlowFillReadsOnce()
    {
        const QString drive = QStringLiteral("/dev");
        QSemaphore held;
        std::atomic<int> reads{0};
        QStringList shown;
        QObject dialog;
        // Enough for a second read too, so that one would be counted.
        QTimer::singleShot(DriveWork::kDeadlineMs + 200, &dialog, [&held] { held.release(2); });
        DriveFill::show(
            drive, &dialog,
            [&held, &reads] {
                ++reads;
                held.acquire();
                return QStringList{"a"};
            },
            [&shown](const QStringList &read) { shown += read; });
        QVERIFY(shown.isEmpty());  // not in time: the dialog shows empty first
        QTRY_COMPARE_WITH_TIMEOUT(shown, QStringList{"a"}, KorvelTest::kWaitMs);
        // Whatever was queued on the drive has run by now.
        QCOMPARE(DriveWork::askAtStart(drive, [] { return 1; }, KorvelTest::kWaitMs), std::optional<int>(1));
        QCOMPARE(reads.load(), 1);
        QCOMPARE(shown, QStringList{"a"});
    }

    // A folder linked onto a stick is on the stick: its work waits for the
    // stick on the stick's thread, not on the thread of the disk that holds
    // the link, whose work goes on. The link is read where it lies; the
    // stick is not asked, also while its driver is stopped.
    void aLinkOntoAStickIsTheStick()
    {
        KorvelTest::ExfatMount stick(QStringLiteral("64M"));
        if (stick.path().isEmpty())
            QSKIP(qPrintable(stick.reason()));
        QTemporaryDir local;
        QVERIFY(QDir().mkpath(stick.path() + "/Plans/Deep"));
        const QString link = local.filePath("Plans");
        QVERIFY(QFile::link(stick.path() + "/Plans", link));
        QVERIFY(QFile::link("Plans/Deep", local.filePath("Deep")));  // relative, through the first
        const QString key = DriveWork::mountKeyOf(stick.path());
        QVERIFY(key != DriveWork::mountKeyOf(local.path()));
        QCOMPARE(DriveWork::mountKeyOf(link + "/Route.zfp"), key);
        QCOMPARE(DriveWork::mountKeyOf(local.filePath("Deep/Route.zfp")), key);
        QCOMPARE(DriveWork::driveOf(link), stick.path());

        QVERIFY2(stick.stopDriver(5000), qPrintable(stick.reason()));
        auto goOn = qScopeGuard([&stick] { stick.continueDriver(); });
        QCOMPARE(DriveWork::mountKeyOf(link + "/Deep/Route.zfp"), key);
        QVERIFY(stick.driverStopped());  // answered without asking the stick
        bool late = false;
        DriveWork::run(
            link, this, [link] { return QDir(link).entryList(); }, [](const QStringList &) {},
            [&late] { late = true; }, 100);
        QTRY_VERIFY_WITH_TIMEOUT(late, KorvelTest::kWaitMs);
        QVERIFY(DriveWork::hung(link));
        QVERIFY(DriveWork::hung(stick.path()));
        QVERIFY(!DriveWork::hung(local.path()));
        const std::optional<bool> there =
            DriveWork::askAtStart(local.path(), [&local] { return QFileInfo(local.path()).isDir(); }, KorvelTest::kWaitMs);
        QVERIFY(stick.driverStopped());
        QCOMPARE(there, std::optional<bool>(true));
        stick.continueDriver();
        QTRY_VERIFY_WITH_TIMEOUT(!DriveWork::hung(link), KorvelTest::kWaitMs);
    }

    // A drive is its mount, not its path: a stick whose driver hangs,
    // taken away lazily, and another one mounted at the same place. The new
    // one has a thread of its own and answers in time. On real exFAT FUSE
    // mounts.
    void aNewMountWhereAHungOneWasIsAnotherDrive()
    {
        KorvelTest::ExfatMount first(QStringLiteral("64M"));
        if (first.path().isEmpty())
            QSKIP(qPrintable(first.reason()));
        KorvelTest::ExfatMount second(QStringLiteral("64M"));
        QVERIFY2(!second.path().isEmpty(), qPrintable(second.reason()));
        QVERIFY(QDir().mkpath(second.path() + "/Maps"));
        const QString place = first.path();
        QVERIFY(QDir().mkpath(place + "/Old"));
        const QString firstKey = DriveWork::mountKeyOf(place);
        QCOMPARE(DriveWork::driveOf(place + "/Old"), place);

        // Continued by the kit after a minute at the latest.
        QVERIFY2(first.stopDriver(60000), qPrintable(first.reason()));
        auto goOn = qScopeGuard([&first] { first.continueDriver(); });
        bool late = false;
        DriveWork::run(
            place, this, [place] { return QDir(place).entryList(); }, [](const QStringList &) {},
            [&late] { late = true; }, 100);
        QTRY_VERIFY_WITH_TIMEOUT(late, KorvelTest::kWaitMs);
        QVERIFY(DriveWork::hung(place));
        QVERIFY2(first.detach(), qPrintable(first.reason()));
        QVERIFY2(second.mountAt(place), qPrintable(second.reason()));

        QVERIFY(DriveWork::mountKeyOf(place) != firstKey);
        QCOMPARE(DriveWork::driveOf(place), place);
        QVERIFY(!DriveWork::hung(place));
        const std::optional<QStringList> listed = DriveWork::askAtStart(
            place, [place] { return QDir(place).entryList(QDir::Dirs | QDir::NoDotAndDotDot); });
        QCOMPARE(listed, std::optional<QStringList>(QStringList{"Maps"}));
        QVERIFY(first.driverStopped());
    }

    // The shared pool counts as well: the application would wait for it
    // without limit as it ends, so the program ends at once instead.
    void shutdownTellsWorkStuckInTheSharedPool()
    {
        QSemaphore stuck;
        QThreadPool::globalInstance()->start(QRunnable::create([&stuck] { stuck.acquire(); }));
        auto release = qScopeGuard([&stuck] {
            stuck.release();
            QThreadPool::globalInstance()->waitForDone();
        });
        KorvelTest::HeldTime clock;
        QVERIFY(!DriveWork::shutdown(200));
        QVERIFY2(clock.heldMs() <= 200 + MostHeldMs / 2, qPrintable(clock.describe()));
        // The program's exit waits the default: its user's quit ends within seconds.
        clock.restart();
        QVERIFY(!DriveWork::shutdown());
        QVERIFY2(clock.heldMs() <= 5000, qPrintable(clock.describe()));
        stuck.release();
        QVERIFY(QThreadPool::globalInstance()->waitForDone(KorvelTest::kWaitMs));
    }

    // At exit the drives' threads are waited for a bounded time: work that
    // ends within it is waited for, and work stuck on several drives is
    // left behind within that one time, not one time for each drive.
    void shutdownLeavesAStuckDriveBehind()
    {
        std::atomic<bool> ended{false};
        DriveWork::run(QStringLiteral("/dev/shm"), this, [&ended] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ended = true;
            return 0;
        }, [](int) {});
        QVERIFY(DriveWork::shutdown(KorvelTest::kWaitMs));
        QVERIFY(ended);
        // Outlives the process's statics: the work never ends.
        static auto *never = new QSemaphore;
        for (const char *drive : {"/dev/shm", "/proc", "/sys"})
            DriveWork::run(QString::fromLatin1(drive), this, [] {
                never->acquire();
                return 0;
            }, [](int) {});
        KorvelTest::HeldTime clock;
        QVERIFY(!DriveWork::shutdown(200));
        QVERIFY2(clock.heldMs() <= 200 + MostHeldMs / 2, qPrintable(clock.describe()));
    }
};

QTEST_MAIN(TestDriveWork)
#include "test_drivework.moc"
