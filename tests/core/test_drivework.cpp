// Work on a drive runs on that drive's own thread: a drive that does not
// answer is told past the deadline, holds no other drive, and its late
// answer still arrives, but never to a receiver that is gone.
#include <QtTest/QtTest>

#include <QSemaphore>

#include "core/drivework.h"
#include "support/testkit.h"

class TestDriveWork : public QObject
{
    Q_OBJECT
private slots:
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
        const std::optional<int> other = DriveWork::await(QStringLiteral("/"), [] { return 7; });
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
        while (!(answer = DriveWork::await(QStringLiteral("/proc"), [] { return 1; }, deadline))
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
        QCOMPARE(DriveWork::await(QStringLiteral("/proc"), [] { return 2; }, KorvelTest::kWaitMs),
                 std::optional<int>(2));
        QVERIFY(ended);
        QVERIFY(!called);
    }

    void awaitGivesUpAtTheDeadline()
    {
        QSemaphore held;
        const std::optional<int> r = DriveWork::await(
            QStringLiteral("/proc"),
            [&held] {
                held.acquire();
                return 3;
            },
            100);
        QVERIFY(!r);
        QVERIFY(DriveWork::hung(QStringLiteral("/proc")));
        // Work behind the silent one waits for it, and is late too.
        QVERIFY(!DriveWork::await(QStringLiteral("/proc/self"), [] { return 4; }, 100));
        held.release();
        QTRY_VERIFY_WITH_TIMEOUT(!DriveWork::hung(QStringLiteral("/proc")), KorvelTest::kWaitMs);
        QCOMPARE(DriveWork::await(QStringLiteral("/proc"), [] { return 5; }), std::optional<int>(5));
    }

    void shutdownLeavesAStuckDriveBehind()
    {
        // Outlives the process's statics: the work never ends.
        static auto *never = new QSemaphore;
        DriveWork::run(QStringLiteral("/dev/shm"), this, [] {
            never->acquire();
            return 0;
        }, [](int) {});
        // Returns at all: bounded by its own wait, not by the stuck work.
        DriveWork::shutdown(200);
    }
};

QTEST_MAIN(TestDriveWork)
#include "test_drivework.moc"
