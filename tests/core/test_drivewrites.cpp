// Saves under way on a drive's thread, as whoever closes a window sees
// them: pending until their work has ended, told late past the drive's
// deadline, and asked about (wait, go without, or neither) only while they
// still wait.
#include <QtTest/QtTest>

#include <QSemaphore>

#include <memory>
#include <optional>

#include "core/drivewrites.h"
#include "support/testkit.h"

namespace {
// A save on the root drive that waits until released; its work may end
// after the test function that started it.
struct HeldSave {
    std::shared_ptr<QSemaphore> gate = std::make_shared<QSemaphore>();
    bool told = false;
    bool late = false;
    void start(QObject *owner, const QString &what, int deadlineMs = DriveWork::kDeadlineMs)
    {
        DriveWrites::run(
            QStringLiteral("/"), owner, what,
            [gate = gate] {
                gate->acquire();
                return 7;
            },
            [this](int result) {
                // Its result is told while it is no longer pending.
                QVERIFY(!DriveWrites::pending());
                told = result == 7;
            },
            [this] { late = true; }, deadlineMs);
    }
    void release() { gate->release(); }
    ~HeldSave() { gate->release(); }
};

// Closes as a window does: a close answered Later comes again through
// again(), until it is decided. The first answer, and the decided one.
struct Closing {
    explicit Closing(const QObject *o) : owner(o) {}
    const QObject *owner;
    std::optional<DriveWrites::Choice> first, decided;
    void close()
    {
        const DriveWrites::Choice c =
            DriveWrites::askBeforeClosing(nullptr, owner, "Close without saving", [this] { close(); });
        if (!first)
            first = c;
        if (c != DriveWrites::Choice::Later)
            decided = c;
    }
    bool waitDecided() { return KorvelTest::waitFor([this] { return decided.has_value(); }); }
};
}  // namespace

class TestDriveWrites : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { QVERIFY(KorvelTest::waitFor([] { return !DriveWrites::pending(); })); }

    void aSaveIsPendingUntilItsWorkEnds()
    {
        QObject window, other;
        QObject owner(&window);  // a page of the window: its saves are the window's
        HeldSave save;
        QSignalSpy ended(DriveWrites::instance(), &DriveWrites::ended);
        save.start(&owner, "the flight plan \"A\"");
        QVERIFY(DriveWrites::pending(&owner));
        QVERIFY(DriveWrites::pending(&window));
        QVERIFY(DriveWrites::pending());
        QVERIFY(!DriveWrites::pending(&other));
        QCOMPARE(DriveWrites::waiting(), QStringList{"the flight plan \"A\""});
        QVERIFY(KorvelTest::waitFor([&] { return save.late; }));
        QVERIFY(DriveWrites::late(&owner));
        QVERIFY(!DriveWrites::late(&other));
        save.release();
        QVERIFY(KorvelTest::waitFor([&] { return !ended.isEmpty(); }));
        QVERIFY(save.told);
        QCOMPARE(ended.first().first().value<QObject *>(), &owner);
        QVERIFY(!DriveWrites::pending(&owner));
        QVERIFY(DriveWrites::waitingText(&owner).isEmpty());
    }

    // The owner gone before its save ends: the save is counted until it
    // ends, and nothing of the owner's is called.
    void aSaveOutlivesItsOwner()
    {
        HeldSave save;
        auto *owner = new QObject;
        save.start(owner, "the map \"B\"");
        delete owner;
        QVERIFY(DriveWrites::pending());
        QSignalSpy ended(DriveWrites::instance(), &DriveWrites::ended);
        save.release();
        QVERIFY(KorvelTest::waitFor([&] { return !ended.isEmpty(); }));
        QVERIFY(!save.told);
        QVERIFY(!DriveWrites::pending());
    }

    // A save queued behind work its drive holds, withdrawn: it never runs,
    // and nobody is asked to wait for it.
    void aWithdrawnSaveIsNoLongerWaitedFor()
    {
        QObject owner;
        HeldSave held;
        held.start(&owner, "the flight plan \"C\"");
        bool ran = false, told = false;
        DriveJob queued = DriveWrites::run(
            QStringLiteral("/"), &owner, "the flight plan \"D\"", [&ran] { return ran = true; },
            [&told](bool) { told = true; });
        QCOMPARE(DriveWrites::waiting(&owner), (QStringList{"the flight plan \"C\"", "the flight plan \"D\""}));
        QVERIFY(KorvelTest::waitFor([&] { return held.late; }));
        QVERIFY(DriveWrites::withdraw(queued));
        QCOMPARE(DriveWrites::waiting(&owner), QStringList{"the flight plan \"C\""});
        held.release();
        QVERIFY(KorvelTest::waitFor([] { return !DriveWrites::pending(); }));
        QVERIFY(KorvelTest::waitFor([&] { return DriveWork::idle(QStringLiteral("/")); }));
        QVERIFY(!ran);
        QVERIFY(!told);
        QVERIFY(!DriveWrites::withdraw(queued));  // withdrawn once, and gone
        QVERIFY(held.told);
    }

    void closingAsks_data()
    {
        QTest::addColumn<int>("answer");  // -1: the box closed otherwise, -2: the save ends meanwhile
        QTest::addColumn<int>("choice");
        QTest::newRow("wait") << Prompt::extra(0) << int(DriveWrites::Choice::Wait);
        QTest::newRow("leave") << Prompt::extra(1) << int(DriveWrites::Choice::Leave);
        QTest::newRow("closed") << -1 << int(DriveWrites::Choice::Stay);
        QTest::newRow("saved meanwhile") << -2 << int(DriveWrites::Choice::Ended);
    }
    void closingAsks()
    {
        QFETCH(int, answer);
        QFETCH(int, choice);
        QObject owner;
        HeldSave save;
        // A deadline far beyond the moment a close waits, however busy the machine.
        save.start(&owner, "the flight plan \"C\"", 3000);
        KorvelTest::PromptScript prompts;
        prompts.handler([&](const Prompt::Request &) {
            Prompt::Answer a;
            a.button = answer >= 0 ? answer : int(QMessageBox::NoButton);
            if (answer == -2) {
                save.release();
                KorvelTest::waitFor([&] { return !DriveWrites::pending(&owner); });
            }
            return a;
        });
        Closing closing(&owner);
        closing.close();
        // Not waited for until the drive's deadline: the window goes on,
        // nothing is asked yet, and the close comes again.
        QVERIFY(!save.late);
        QCOMPARE(*closing.first, DriveWrites::Choice::Later);
        QVERIFY(prompts.requests().isEmpty());
        QVERIFY(closing.waitDecided());
        QCOMPARE(int(*closing.decided), choice);
        QVERIFY(save.late);
        QCOMPARE(prompts.requests().size(), 1);
        const Prompt::Request rq = prompts.requests().first();
        QCOMPARE(rq.title, QString("Saving"));
        QCOMPARE(rq.text, QString("the flight plan \"C\" is still being saved: its drive does not answer.\n\n"
                                  "Wait until it is saved, or close without it?"));
        QCOMPARE(rq.extraButtons, (QStringList{"Wait", "Close without saving"}));
        QCOMPARE(rq.defaultExtra, 0);
        QVERIFY(rq.watch);
    }

    // A save that ends within the drive's deadline is waited for without a
    // question; with none under way, nothing is asked at all.
    void aQuickSaveAsksNothing()
    {
        QObject owner;
        KorvelTest::PromptScript prompts;
        Closing none(&owner);
        none.close();
        QCOMPARE(*none.first, DriveWrites::Choice::Ended);
        bool told = false;
        DriveWrites::run(
            QStringLiteral("/"), &owner, "quick", [] { return true; }, [&](bool) { told = true; });
        Closing quick(&owner);
        quick.close();
        QVERIFY(quick.waitDecided());  // at once, unless the machine is too busy for the moment
        QCOMPARE(*quick.decided, DriveWrites::Choice::Ended);
        QVERIFY(told);
        QVERIFY(prompts.requests().isEmpty());
    }
};

KORVEL_TEST_MAIN(TestDriveWrites)
#include "test_drivewrites.moc"
