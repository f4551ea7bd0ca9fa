// Work whose steps lie on several drives: each step on its own drive's
// thread with its own deadline, side by side; a step past its deadline is
// told with its path, and a cancel takes it back at once while one on a
// drive that answers ends; registered as a window's writes, a step taken
// back no longer counts as under way.
#include <QtTest/QtTest>

#include <QSemaphore>
#include <QSignalSpy>

#include <memory>

#include "core/drive/drivesteps.h"
#include "core/drivewrites.h"
#include "support/testkit.h"

namespace {

// Work held until released; it may end after the test that started it.
struct Held {
    std::shared_ptr<QSemaphore> go = std::make_shared<QSemaphore>();
    std::shared_ptr<QSemaphore> started = std::make_shared<QSemaphore>();
    auto work(int result) const
    {
        return [go = go, started = started, result](const DriveGate &) {
            started->release();
            go->acquire();
            return result;
        };
    }
};

}  // namespace

class TestDriveSteps : public QObject
{
    Q_OBJECT
private slots:
    // One drive stops under one step while another drive answers: the
    // notice's path is the stopped one's, Cancel takes that step back at
    // once and lets the other end, whose result still counts.
    void aCancelTakesBackOnlyTheStepThatWaits()
    {
        DriveSteps steps;
        QSignalSpy waits(&steps, &DriveSteps::waits);
        QSignalSpy answered(&steps, &DriveSteps::answered);
        Held stopped, running;
        QList<int> results;
        steps.run(QStringLiteral("/sys/kernel"), stopped.work(1), [&](int r) { results << r; }, 50);
        steps.run(QStringLiteral("/proc/self"), running.work(2), [&](int r) { results << r; },
                  KorvelTest::kWaitMs);
        QVERIFY(running.started->tryAcquire(1, KorvelTest::kWaitMs));
        QTRY_COMPARE_WITH_TIMEOUT(waits.count(), 1, KorvelTest::kWaitMs);
        QCOMPARE(waits.at(0).at(0).toString(), QStringLiteral("/sys/kernel"));
        QCOMPARE(steps.latePaths(), QStringList("/sys/kernel"));
        QCOMPARE(steps.paths(), (QStringList{"/sys/kernel", "/proc/self"}));

        QVERIFY(!steps.cancel());  // the one that answers ends first
        QCOMPARE(steps.paths(), QStringList("/proc/self"));
        QVERIFY(!steps.isLate());
        QCOMPARE(answered.count(), 1);
        stopped.go->release();
        running.go->release();
        QTRY_VERIFY_WITH_TIMEOUT(!steps.isRunning(), KorvelTest::kWaitMs);
        QCOMPARE(results, QList<int>{2});
        QVERIFY(steps.wasLate());
        // The stopped drive's late answer is dropped too.
        QTRY_VERIFY_WITH_TIMEOUT(DriveWork::idle(QStringLiteral("/sys")), KorvelTest::kWaitMs);
        QCOMPARE(results, QList<int>{2});
    }

    // Steps registered as a window's writes: under way while they run, and
    // no longer once a cancel took one back, so the window closes without
    // a question.
    void aRegisteredStepTakenBackIsNoLongerUnderWay()
    {
        QObject window;
        DriveSteps *steps = DriveWrites::steps(QStringLiteral("The export"), &window);
        Held held;
        bool told = false;
        steps->run(QStringLiteral("/sys/kernel"), held.work(1), [&](int) { told = true; }, 50);
        QVERIFY(held.started->tryAcquire(1, KorvelTest::kWaitMs));
        QVERIFY(DriveWrites::pending(&window));
        QCOMPARE(DriveWrites::waiting(&window), QStringList("The export"));
        QTRY_VERIFY_WITH_TIMEOUT(steps->isLate(), KorvelTest::kWaitMs);
        QVERIFY(steps->cancel());
        QVERIFY(!DriveWrites::pending(&window));
        held.go->release();
        QTRY_VERIFY_WITH_TIMEOUT(DriveWork::idle(QStringLiteral("/sys")), KorvelTest::kWaitMs);
        QVERIFY(!told);
    }
};

KORVEL_TEST_MAIN(TestDriveSteps)
#include "test_drivesteps.moc"
