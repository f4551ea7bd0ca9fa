// Saves under way on a drive's thread, as whoever closes a window sees
// them: pending until their work has ended, told late past the drive's
// deadline, and asked about (wait, go without, or neither) only while they
// still wait.
#include <QtTest/QtTest>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScopeGuard>
#include <QSemaphore>

#include <memory>
#include <optional>

#include "core/drivewrites.h"
#include "support/testkit.h"

namespace {
// A save on the root drive that waits until released; its work may end
// after the test function that started it. A gated one asks its gate once
// released, as a write asks just before its file takes its name.
struct HeldSave {
    std::shared_ptr<QSemaphore> gate = std::make_shared<QSemaphore>();
    std::shared_ptr<QSemaphore> after = std::make_shared<QSemaphore>();  // a gated one, past its gate
    std::shared_ptr<QAtomicInt> passed = std::make_shared<QAtomicInt>(-1);  // what its gate said
    bool told = false;
    bool late = false;
    DriveJob job;
    void start(QObject *owner, const QString &what, bool gated = false, int deadlineMs = DriveWork::kDeadlineMs)
    {
        const auto done = [this](int result) {
            // Its result is told while it is no longer pending.
            QVERIFY(!DriveWrites::pending());
            told = result == 7;
        };
        if (gated)
            job = DriveWrites::run(
                QStringLiteral("/"), owner, what,
                [gate = gate, after = after, passed = passed](const DriveGate &g) {
                    gate->acquire();
                    passed->storeRelease(g.pass() ? 1 : 0);
                    after->acquire();
                    return 7;
                },
                done, [this] { late = true; }, deadlineMs);
        else
            job = DriveWrites::run(
                QStringLiteral("/"), owner, what,
                [gate = gate] {
                    gate->acquire();
                    return 7;
                },
                done, [this] { late = true; }, deadlineMs);
    }
    // Up to its gate, and held past it.
    void releaseToGate() { gate->release(); }
    void release()
    {
        gate->release();
        after->release();
    }
    ~HeldSave() { release(); }
};

// Closes as a window does: a close answered Later comes again through
// again(), until it is decided. The first answer, and the decided one.
struct Closing {
    explicit Closing(const QObject *o, DriveWrites::Closing k = DriveWrites::Closing::Window) : owner(o), kind(k) {}
    const QObject *owner;
    DriveWrites::Closing kind;
    std::optional<DriveWrites::Choice> first, decided;
    void close()
    {
        const DriveWrites::Choice c = DriveWrites::askBeforeClosing(nullptr, owner, kind, [this] { close(); });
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
        save.start(&owner, "the flight plan \"C\"", false, 3000);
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
        // Its work runs and takes no gate: it can no longer be taken back.
        QCOMPARE(rq.text, QString("the flight plan \"C\" is still being saved: its drive does not answer.\n\n"
                                  "It can no longer be stopped: it is done once the drive answers, also if "
                                  "you close now, and you are told then.\n\nWait until it is saved, or close now?"));
        QCOMPARE(rq.extraButtons, (QStringList{"Wait", "Close now"}));
        QCOMPARE(rq.defaultExtra, 0);
        QVERIFY(rq.watch);
    }

    // Going without a save: one that has not passed its gate is withdrawn
    // (its gate says no, its result is told to nobody, nothing waits for
    // it), and the question said so; one past it, or without a gate, ends
    // all the same, and its result is told for the user, not to its window.
    void leavingWithdrawsWhatCanStillBeTakenBack_data()
    {
        QTest::addColumn<bool>("gated");
        QTest::addColumn<bool>("program");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("leave");
        QTest::newRow("before its gate, a tab")
            << true << false
            << "the flight plan \"E\" is still being saved: its drive does not answer.\n\n"
               "Wait until it is saved, or close without it? It is then not saved."
            << "Close without saving";
        QTest::newRow("before its gate, the program")
            << true << true
            << "the flight plan \"E\" is still being saved: its drive does not answer.\n\n"
               "If you quit, the window goes at once, but the system may keep the program's process until the "
               "drive answers or is removed.\n\n"
               "Wait until it is saved, or quit without it? It is then not saved."
            << "Quit without saving";
        QTest::newRow("no gate, a tab")
            << false << false
            << "the flight plan \"E\" is still being saved: its drive does not answer.\n\n"
               "It can no longer be stopped: it is done once the drive answers, also if you close now, and "
               "you are told then.\n\nWait until it is saved, or close now?"
            << "Close now";
        QTest::newRow("no gate, the program")
            << false << true
            << "the flight plan \"E\" is still being saved: its drive does not answer.\n\n"
               "It can no longer be stopped: it may still be done once the drive answers, also after the "
               "program has quit.\n\nIf you quit, the window goes at once, but the system may keep the "
               "program's process until the drive answers or is removed.\n\nWait until it is saved, or quit now?"
            << "Quit now";
    }
    void leavingWithdrawsWhatCanStillBeTakenBack()
    {
        QFETCH(bool, gated);
        QFETCH(bool, program);
        QFETCH(QString, text);
        QFETCH(QString, leave);
        QObject owner;
        HeldSave save;
        save.start(&owner, "the flight plan \"E\"", gated);
        QSignalSpy told(DriveWrites::instance(), &DriveWrites::told);
        KorvelTest::PromptScript prompts;
        prompts.extraButton(1);
        Closing closing(&owner, program ? DriveWrites::Closing::Program : DriveWrites::Closing::Window);
        closing.close();
        QVERIFY(closing.waitDecided());
        QCOMPARE(*closing.decided, DriveWrites::Choice::Leave);
        QCOMPARE(prompts.requests().size(), 1);
        QCOMPARE(prompts.requests().first().text, text);
        QCOMPARE(prompts.requests().first().extraButtons, (QStringList{"Wait", leave}));
        // Withdrawn, nothing of it is waited for any more.
        QCOMPARE(DriveWrites::pending(&owner), !gated);
        save.release();
        QVERIFY(KorvelTest::waitFor([] { return DriveWork::idle(QStringLiteral("/")); }));
        QVERIFY(!DriveWrites::pending());
        QCOMPARE(save.passed->loadAcquire(), gated ? 0 : -1);
        // Its window is not told: the user went without it.
        QVERIFY(!save.told);
        if (gated) {
            QVERIFY(told.isEmpty());
        } else {
            QCOMPARE(told.size(), 1);
            QCOMPARE(told.first().first().toString(),
                     QString("the flight plan \"E\": done once its drive answered, after its window had closed."));
        }
    }

    // Saves of one window, one past its gate and one queued behind it:
    // the question names each as it stands, and going without them
    // withdraws the one and tells the other when it ends.
    void eachSaveIsNamedAsItStands()
    {
        QObject owner;
        HeldSave past, queued;
        past.start(&owner, "the thermal project \"F\"", true);
        queued.start(&owner, "the flight plan \"G\"", true);
        QVERIFY(past.job.canWithdraw());
        past.releaseToGate();
        QVERIFY(KorvelTest::waitFor([&] { return past.passed->loadAcquire() == 1; }));
        QVERIFY(!past.job.canWithdraw());
        QVERIFY(queued.job.canWithdraw());
        QVERIFY(DriveWrites::mayLand(&owner));
        QSignalSpy told(DriveWrites::instance(), &DriveWrites::told);
        KorvelTest::PromptScript prompts;
        prompts.extraButton(1);
        Closing closing(&owner);
        closing.close();
        QVERIFY(closing.waitDecided());
        QCOMPARE(*closing.decided, DriveWrites::Choice::Leave);
        QCOMPARE(prompts.requests().first().text,
                 QString("These are still being saved: their drives do not answer.\n\n"
                         "Not saved if you close now:\nthe flight plan \"G\"\n\n"
                         "No longer to be stopped, they are done once their drives answer, also if you "
                         "close now, and you are told then:\nthe thermal project \"F\"\n\n"
                         "Wait until they are saved, or close now?"));
        QCOMPARE(prompts.requests().first().extraButtons, (QStringList{"Wait", "Close now"}));
        QCOMPARE(DriveWrites::waiting(&owner), QStringList("the thermal project \"F\""));
        past.release();
        queued.release();
        QVERIFY(KorvelTest::waitFor([] { return DriveWork::idle(QStringLiteral("/")); }));
        QCOMPARE(queued.passed->loadAcquire(), -1);  // never ran
        QVERIFY(!past.told && !queued.told);
        QCOMPARE(told.size(), 1);
        QCOMPARE(told.first().first().toString(),
                 QString("the thermal project \"F\": done once its drive answered, after its window had closed."));
    }

    // The quit question keeps its text, size and buttons while it shows,
    // also when the save it says is not saved passes its gate meanwhile
    // (two looks a second apart). Going without the save then asks anew,
    // the new question's leave button where the one clicked stood, and
    // that one goes as it says.
    void theQuestionStaysAsItIsShown()
    {
        QObject owner;
        HeldSave save;
        save.start(&owner, "the flight plan \"H\"", true);
        QVERIFY(KorvelTest::waitFor([&] { return save.late; }));
        struct Look {
            bool shown = false;
            QRect box, leave;
            QString text;
            QStringList buttons;
            bool operator==(const Look &o) const
            {
                return shown == o.shown && box == o.box && leave == o.leave && text == o.text && buttons == o.buttons;
            }
        };
        const auto look = [](QMessageBox *box) {
            Look l;
            l.shown = box->isVisible();
            l.box = box->frameGeometry();
            l.text = box->text();
            for (QAbstractButton *b : box->buttons()) {
                l.buttons << b->text();
                if (b->text().startsWith("Quit"))
                    l.leave = QRect(b->mapToGlobal(QPoint()), b->size());
            }
            return l;
        };
        const auto shown = [](QMessageBox *other) -> QMessageBox * {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<QMessageBox *>(w))
                    if (box != other && box->isVisible())
                        return box;
            return nullptr;
        };
        const auto press = [](QMessageBox *box, const QString &text) {
            for (QAbstractButton *b : box->buttons())
                if (b->text() == text)
                    b->click();
        };
        Look first, later, anew;
        bool passed = false, askedAnew = false;
        QTimer::singleShot(0, [&] {
            QMessageBox *box = nullptr;
            if (!KorvelTest::waitFor([&] { return (box = shown(nullptr)) != nullptr; }))
                return;
            QPointer<QMessageBox> alive(box);
            first = look(box);
            save.releaseToGate();
            passed = KorvelTest::waitFor([&] { return save.passed->loadAcquire() == 1; });
            QElapsedTimer since;
            since.start();
            KorvelTest::waitFor([&] { return !alive || !(look(alive) == first) || since.elapsed() >= 1000; });
            if (!alive)
                return;
            later = look(alive);
            QTimer::singleShot(0, [&, alive] {
                QMessageBox *second = nullptr;
                askedAnew = KorvelTest::waitFor([&] { return (second = shown(alive)) != nullptr; });
                if (!askedAnew)
                    return;
                anew = look(second);
                press(second, "Quit now");
            });
            press(alive, "Quit without saving");
        });
        Closing closing(&owner, DriveWrites::Closing::Program);
        closing.close();
        QVERIFY(passed);
        QVERIFY(first.text.endsWith("It is then not saved."));
        QCOMPARE(first.buttons, (QStringList{"Wait", "Quit without saving"}));
        QVERIFY2(later == first, qPrintable(later.text));
        // Saved after all: asked anew, its leave button where the pointer is.
        QVERIFY(askedAnew);
        QVERIFY2(anew.text.contains("It can no longer be stopped"), qPrintable(anew.text));
        QCOMPARE(anew.buttons, (QStringList{"Wait", "Quit now"}));
        QCOMPARE(anew.leave, first.leave);
        QCOMPARE(*closing.decided, DriveWrites::Choice::Leave);
        QSignalSpy told(DriveWrites::instance(), &DriveWrites::told);
        save.release();
        QVERIFY(KorvelTest::waitFor([&] { return !told.isEmpty(); }));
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

    // A save its window waits for a moment (runWaiting): a drive that
    // answers within it gives the result at once, as if written on the
    // window's thread; one that does not gives nothing then, and the
    // result is told when it comes. (The moment made long enough that a
    // busy machine's drive answers within it.)
    void aSaveWaitedForGivesItsResultInTheMoment()
    {
        const int grace = DriveWork::graceMs();
        DriveWork::setGraceMs(KorvelTest::kWaitMs);
        auto back = qScopeGuard([grace] { DriveWork::setGraceMs(grace); });
        QObject owner;
        QString told = QStringLiteral("nothing");
        const auto tell = [&told](const QString &result) { told = result; };
        const std::optional<QString> quick =
            DriveWrites::runWaiting(QStringLiteral("/"), &owner, "quick", [] { return QString(); }, tell);
        QCOMPARE(quick, std::optional<QString>(QString()));
        QCOMPARE(told, QString("nothing"));

        DriveWork::setGraceMs(0);
        auto gate = std::make_shared<QSemaphore>();
        const std::optional<QString> slow = DriveWrites::runWaiting(
            QStringLiteral("/"), &owner, "slow",
            [gate] {
                gate->acquire();
                return QStringLiteral("full");
            },
            tell);
        QVERIFY(!slow);
        gate->release();
        QVERIFY(KorvelTest::waitFor([&] { return told == "full"; }));
    }
};

KORVEL_TEST_MAIN(TestDriveWrites)
#include "test_drivewrites.moc"
