// Two plans open on one link, against the two simulated aircraft over
// loopback TCP: a flight belongs to the plan that started it. The other plan
// shows nothing of it, and its Start is refused until the flight is stopped
// or has ended, also when the flying plan was closed, and also when the link
// drops and comes back while the aircraft flies on. What the aircraft
// reports decides whether a flight runs, not the life of the link.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtEndian>
#include <QtTest>
#include <functional>
#include <memory>

#include "../maps/wpfixture.h"
#include "linkfixture.h"
#include "link/comaci.h"
#include "link/korvelpackethandler.h"
#include "link/v1records.h"
#include "maps/wpdata.h"
#include "planner/wpmain.h"
#include "planner/wptoolline.h"
#include "support/aciaircraft.h"
#include "support/testkit.h"
#include "support/v1aircraft.h"

using KorvelTest::AciAircraft;
using KorvelTest::PromptScript;
using KorvelTest::V1Aircraft;
using KorvelTest::waitFor;
using LinkFixture::Aircraft;

namespace {
constexpr double kSteerSouth = 2e-3, kOtherSouth = 4e-3;  // the two plans' rows

QList<quint32> marks(WPMain *w)
{
    QList<quint32> out;
    for (int n = 1; n <= w->getWPData()->count(); ++n)
        out << w->getWPData()->waypoint_flightstatus(n);
    return out;
}

QList<quint32> reachedAll(int count) { return QVector<quint32>(count, 2).toList(); }

// What the status page of a plan shows of a flight.
struct PageState {
    QString status, upload;
    int start = 0, progress = 0, state = 0;
    bool toolBar = false;
    QList<quint32> marks;
    bool operator==(const PageState &o) const
    {
        return status == o.status && upload == o.upload && start == o.start &&
               progress == o.progress && state == o.state && toolBar == o.toolBar &&
               marks == o.marks;
    }
};
PageState pageOf(WPMain *w)
{
    const auto &s = w->toolLine()->statusWidgets();
    return {s.status->text(), s.upload->text(), s.start->value(), s.progress->value(),
            w->toolLine()->flightState(), w->toolBar()->isEnabled(), marks(w)};
}

// "steer" of four waypoints and "south" of six on one link to one aircraft.
struct TwoPlans {
    Aircraft air;
    std::unique_ptr<WPMain> steer, south;
    PageState southIdle;       // south's page as it was opened
    qint32 steerLatitude = 0;  // steer's waypoints as the link sends them
};
}  // namespace

namespace QTest {
template <>
char *toString(const PageState &p)
{
    QStringList m;
    for (quint32 v : p.marks)
        m << QString::number(v);
    return qstrdup(QStringLiteral("status %1, upload %2, start %3, progress %4, state %5, "
                                  "tool bar %6, marks %7")
                       .arg(p.status, p.upload)
                       .arg(p.start)
                       .arg(p.progress)
                       .arg(p.state)
                       .arg(p.toolBar)
                       .arg(m.join(QLatin1Char(',')))
                       .toUtf8()
                       .constData());
}
}  // namespace QTest

class TestWPFlightOwner : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_map;

    // A saved plan of count waypoints, its row south of the map's top.
    WPMain *plan(KorvelPacketHandler *h, const QString &name, int count, bool aci, double south)
    {
        WPMain *w = LinkFixture::planTab(h, m_map, count, aci ? 0 : 3, south);
        w->getWPData()->setFilePath(m_dir.filePath(name + ".zfp"));
        return w;
    }

    static void click(WPMain *w) { w->toolLine()->statusWidgets().startButton->click(); }

    // The two plans on a link to an aircraft of that protocol, steer
    // started and its second waypoint reached.
    bool steerFlies(bool aci, TwoPlans &p)
    {
        p.air.aci = aci;
        if (!p.air.connect())
            return false;
        p.steer.reset(plan(p.air.h.get(), "steer", 4, aci, kSteerSouth));
        p.south.reset(plan(p.air.h.get(), "south", 6, aci, kOtherSouth));
        p.southIdle = pageOf(p.south.get());
        click(p.steer.get());
        if (!waitFor([&] { return p.steer->getWPData()->waypoint_flightstatus(2) == 2; }))
            return false;
        p.steerLatitude = p.air.latitudeOf(p.steer.get());
        return true;
    }
    static bool finished(WPMain *w)
    {
        return w->toolLine()->flightState() == 0 &&
               w->toolLine()->statusWidgets().status->text().contains("Finished!");
    }
    // The one prompt of a refused Start: a warning naming the plan in flight,
    // or a question whose default leaves the aircraft as it is.
    static void checkRefusal(const PromptScript &prompts, bool asks, const QString &plan = QString())
    {
        QCOMPARE(prompts.requests().size(), 1);
        const Prompt::Request &rq = prompts.requests().first();
        const QString text = prompts.texts().first();
        QCOMPARE(rq.title, QString("Flight running!"));
        QCOMPARE(rq.iconPath, QString(asks ? ":/icons/80/question" : ":/icons/80/warning"));
        if (asks)
            QCOMPARE(rq.defaultButton, QMessageBox::No);
        if (!plan.isEmpty())
            QVERIFY2(text.contains("\"" + plan + "\""), qPrintable(text));
    }
    static QString statusOf(WPMain *w) { return w->toolLine()->statusWidgets().status->text(); }
    // Whether a label shows the whole of its text: on one line as wide as
    // it needs, or wrapped into lines it has the height for.
    static bool showsWhole(const QLabel *l)
    {
        if (!l->isVisible() || l->width() <= 0)
            return false;
        if (!l->wordWrap())
            return l->width() >= l->sizeHint().width();
        return l->height() >= l->heightForWidth(l->width()) &&
               l->width() >= l->minimumSizeHint().width();
    }
    static bool dropLink(Aircraft &air) { return air.dropLink(); }
    // Nothing of this plan's or any other went to the aircraft since.
    struct Sent {
        QList<quint8> commands;
        int records = 0;
        bool operator==(const Sent &o) const { return commands == o.commands && records == o.records; }
    };
    static Sent sentTo(const Aircraft &air)
    {
        return {air.ac.waypointCommands, air.aci ? air.ac.storedWaypoints.size() : air.v1.waypoints.size()};
    }
    static bool tellUntil(Aircraft &air, const std::function<bool()> &cond) { return air.tellUntil(cond); }
    // A plan's page while its link is lost: idle, saying so and what was
    // reached, the plan open to edits, its next start after the reached one.
    static void checkLinkLostPage(WPMain *w, int reached)
    {
        const auto &s = w->toolLine()->statusWidgets();
        QCOMPARE(w->toolLine()->flightState(), 0);
        QVERIFY2(s.status->text().contains("Link lost"), qPrintable(s.status->text()));
        QVERIFY2(s.status->text().contains(QStringLiteral("waypoint %1 reached").arg(reached)),
                 qPrintable(s.status->text()));
        QCOMPARE(s.startButton->text(), QString("Start"));
        QCOMPARE(s.start->value(), reached + 1);
        QVERIFY(s.progress->maximum() > 0);  // not busy
        QCOMPARE(s.progress->value(), reached);
        QVERIFY(w->toolBar()->isEnabled());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_map = WPFixture::writeMap(m_dir.path());
    }
    void init() { LinkFixture::resetShared(); }

    void protocols_data()
    {
        QTest::addColumn<bool>("aci");
        QTest::newRow("V1") << false;
        QTest::newRow("ACI") << true;
    }

    // "steer" flies; "south" shows none of it, is refused mid-flight with
    // nothing sent, and flies its own waypoints once steer is stopped;
    // steer then flies on without south seeing it.
    void flightBelongsToItsPlan_data() { protocols_data(); }
    void flightBelongsToItsPlan()
    {
        QFETCH(bool, aci);
        PromptScript prompts;
        TwoPlans p;
        p.air.slowAt2 = true;
        QVERIFY(steerFlies(aci, p));
        QCOMPARE(pageOf(p.south.get()), p.southIdle);
        const qint32 southLatitude = p.air.latitudeOf(p.south.get());
        QCOMPARE(p.steer->toolLine()->statusWidgets().start->value(), 3);

        click(p.south.get());
        checkRefusal(prompts, false, "steer");
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(pageOf(p.south.get()), p.southIdle);
        QVERIFY(p.air.flies(p.steerLatitude));
        QCOMPARE(p.steer->toolLine()->flightState(), 1);

        // Stopped, steer leaves the link to south. V1: the aircraft has not
        // read steer's third waypoint yet, and its resend is due every few
        // ms; what was sent before the Stop may arrive after it, but
        // nothing may be sent after it (the mark).
        if (!aci)
            p.air.h->setV1ResendInterval(5);
        click(p.steer.get());
        if (!aci)
            p.air.markNow();
        QVERIFY(waitFor([&] { return p.air.stopped(); }));
        const PageState steerStopped = pageOf(p.steer.get());
        if (!aci) {
            const int readAtStop = p.air.latitudes().size();
            p.air.v1.readOn();
            // Timers fire in the order they fall due: once this one has, a
            // resend the Stop left running would have been sent.
            bool resendDue = false;
            QTimer::singleShot(10, Qt::PreciseTimer, &p.air.v1, [&] { resendDue = true; });
            QVERIFY(waitFor([&] { return resendDue && p.air.markArrived(); }));
            QVERIFY(p.air.latitudes().size() > readAtStop);  // sent before the Stop, read after it
            // The aircraft's second again: each resend it answers is a waypoint it flies.
            p.air.h->setV1ResendInterval(1000);
        }
        p.air.flyOn();
        click(p.south.get());
        QVERIFY(waitFor([&] { return finished(p.south.get()); }));
        QCOMPARE(marks(p.south.get()), reachedAll(6));
        QCOMPARE(pageOf(p.steer.get()), steerStopped);
        const QList<qint32> sent = aci ? p.air.latitudes() : p.air.latitudesSinceMark();
        QVERIFY(!sent.isEmpty());
        for (qint32 latitude : sent)
            QCOMPARE(latitude, southLatitude);
        QCOMPARE(prompts.requests().size(), 1);

        // The flight ended: steer starts again, and south sees none of it.
        const PageState southFlown = pageOf(p.south.get());
        click(p.steer.get());
        QVERIFY(waitFor([&] { return finished(p.steer.get()); }));
        QCOMPARE(marks(p.steer.get()), reachedAll(4));
        QCOMPARE(pageOf(p.south.get()), southFlown);
        QCOMPARE(prompts.requests().size(), 1);
        p.steer.reset();
        p.south.reset();
    }

    // A plan closed during its flight leaves the flight flying, and every
    // Start refused until it is stopped: the refusal offers the stop.
    void closedPlanLeavesItsFlightRunning_data() { protocols_data(); }
    void closedPlanLeavesItsFlightRunning()
    {
        QFETCH(bool, aci);
        PromptScript prompts;
        TwoPlans p;
        QVERIFY(steerFlies(aci, p));
        QCOMPARE(pageOf(p.south.get()), p.southIdle);
        p.steer.reset();
        QVERIFY(p.air.flies(p.steerLatitude));

        QVERIFY(prompts.requests().isEmpty());
        prompts.button(QMessageBox::No);
        click(p.south.get());
        checkRefusal(prompts, true, "steer");
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(pageOf(p.south.get()), p.southIdle);
        QVERIFY(p.air.flies(p.steerLatitude));

        // Yes stops steer's flight; this Start is still refused.
        prompts.button(QMessageBox::Yes);
        click(p.south.get());
        QCOMPARE(prompts.requests().size(), 2);
        QVERIFY(waitFor([&] { return p.air.stopped(); }));
        QCOMPARE(pageOf(p.south.get()), p.southIdle);

        p.air.flyOn();
        click(p.south.get());
        QVERIFY(waitFor([&] { return finished(p.south.get()); }));
        QCOMPARE(prompts.requests().size(), 2);
        QCOMPARE(marks(p.south.get()), reachedAll(6));
        p.south.reset();
    }

    // Come Home ends the flight as the aircraft is told, pressed on the
    // flying plan's page or on the other's: steer's page ends it as a
    // finished flight, nothing of steer's goes to the aircraft after it,
    // and south flies without a question.
    void comeHomeEndsTheFlight_data()
    {
        QTest::addColumn<bool>("aci");
        QTest::addColumn<bool>("onSouth");
        QTest::newRow("V1") << false << false;
        QTest::newRow("V1, on the other page") << false << true;
        QTest::newRow("ACI") << true << false;
    }
    void comeHomeEndsTheFlight()
    {
        QFETCH(bool, aci);
        QFETCH(bool, onSouth);
        PromptScript prompts;
        TwoPlans p;
        QVERIFY(steerFlies(aci, p));
        const PageState southBefore = pageOf(p.south.get());
        WPMain *pressed = onSouth ? p.south.get() : p.steer.get();
        pressed->toolLine()->statusWidgets().comeHome->click();
        QVERIFY(waitFor([&] {
            return aci ? p.air.ac.simpleCommands.contains(6) : p.air.v1.comeHomeRequests() == 1;
        }));
        // Ended as a finished flight.
        QCOMPARE(p.steer->toolLine()->flightState(), 0);
        QCOMPARE(p.steer->toolLine()->statusWidgets().startButton->text(), QString("Start"));
        QVERIFY(finished(p.steer.get()));
        QVERIFY(p.steer->toolBar()->isEnabled());
        QVERIFY(!p.air.h->isFlightRunning());
        QCOMPARE(pageOf(p.south.get()), southBefore);
        if (!aci && !onSouth) {
            // The ended page painted as the operator sees it (kept with KORVEL_SHOTS).
            p.steer->resize(1000, 500);
            p.steer->show();
            QVERIFY(QTest::qWaitForWindowExposed(p.steer.get()));
            KorvelTest::screenshot(QStringLiteral("flight-v1-come-home"));
            p.steer->hide();
        }
        if (!aci)
            p.air.markNow();

        p.air.flyOn();
        const qint32 southLatitude = p.air.latitudeOf(p.south.get());
        click(p.south.get());
        QVERIFY(waitFor([&] { return finished(p.south.get()); }));
        QCOMPARE(marks(p.south.get()), reachedAll(6));
        QVERIFY2(prompts.requests().isEmpty(), qPrintable(prompts.texts().join('\n')));
        const QList<qint32> sent = aci ? p.air.latitudes() : p.air.latitudesSinceMark();
        QVERIFY(!sent.isEmpty());
        for (qint32 latitude : sent)
            QCOMPARE(latitude, southLatitude);
        QCOMPARE(marks(p.steer.get()).mid(0, 2), reachedAll(2));
    }

    // ACI: the link drops while steer flies and comes back to the same
    // aircraft, still flying steer's waypoints. Until it has told so,
    // south's Start asks and sends nothing; once it has, steer's page
    // follows the flight again and south's Start is refused with steer's
    // name. steer then flies to its end, and south flies its own.
    void flightOutlivesALinkDrop()
    {
        PromptScript prompts;
        TwoPlans p;
        QVERIFY(steerFlies(true, p));
        const Sent before = sentTo(p.air);
        QVERIFY(dropLink(p.air));
        checkLinkLostPage(p.steer.get(), 2);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(pageOf(p.south.get()), p.southIdle);

        QVERIFY(LinkFixture::connectAci(p.air.h.get(), p.air.ac));
        QVERIFY(p.air.ac.flying());
        click(p.south.get());
        checkRefusal(prompts, true, "steer");
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(pageOf(p.south.get()), p.southIdle);
        QCOMPARE(sentTo(p.air), before);

        QVERIFY(tellUntil(p.air, [&] { return p.steer->toolLine()->flightState() == 1; }));
        QVERIFY2(statusOf(p.steer.get()).contains("Flying"), qPrintable(statusOf(p.steer.get())));
        QCOMPARE(p.steer->toolLine()->statusWidgets().startButton->text(), QString("Stop"));
        QVERIFY(!p.steer->toolBar()->isEnabled());
        QCOMPARE(p.steer->toolLine()->statusWidgets().progress->value(), 2);
        click(p.south.get());
        QCOMPARE(prompts.requests().size(), 2);
        QCOMPARE(prompts.texts().last(),
                 QString("The plan \"steer\" is flying. Stop its flight first."));
        QCOMPARE(pageOf(p.south.get()), p.southIdle);
        QCOMPARE(sentTo(p.air), before);

        p.air.flyOn();
        QVERIFY(waitFor([&] { return finished(p.steer.get()); }));
        QCOMPARE(marks(p.steer.get()), reachedAll(4));
        const qint32 southLatitude = p.air.latitudeOf(p.south.get());
        click(p.south.get());
        QVERIFY(waitFor([&] { return finished(p.south.get()); }));
        QCOMPARE(marks(p.south.get()), reachedAll(6));
        for (qint32 latitude : p.air.latitudes())
            QCOMPARE(latitude, southLatitude);
        QCOMPARE(prompts.requests().size(), 2);
    }

    // ACI: Come Home on the page of a flight whose link dropped, pressed
    // once the link is back and before the aircraft told what it flies: the
    // flight ends there as finished, and Start goes back to the waypoint the
    // aircraft was flying to, whatever it was set to while the link was
    // lost.
    void comeHomeAfterALinkDropResumesWhereTheAircraftWas()
    {
        PromptScript prompts;
        TwoPlans p;
        QVERIFY(steerFlies(true, p));
        QVERIFY(dropLink(p.air));
        checkLinkLostPage(p.steer.get(), 2);
        if (QTest::currentTestFailed())
            return;
        const auto &s = p.steer->toolLine()->statusWidgets();
        s.start->setValue(1);  // the plan open to edits meanwhile
        QVERIFY(LinkFixture::connectAci(p.air.h.get(), p.air.ac));
        s.comeHome->click();
        QVERIFY(waitFor([&] { return p.air.ac.simpleCommands.contains(6); }));
        QVERIFY2(finished(p.steer.get()), qPrintable(statusOf(p.steer.get())));
        QCOMPARE(s.start->value(), 3);
        QVERIFY(prompts.requests().isEmpty());
    }

    // ACI: a flight the aircraft gives up by itself (the pilot took over,
    // the battery ran low) ends in the program: steer's page says so and
    // south flies without a question. Also when it gave up while the link
    // was lost: the link back, the aircraft says it flies nothing.
    void aircraftEndsItsFlight_data()
    {
        QTest::addColumn<bool>("whileLinkLost");
        QTest::newRow("on the link") << false;
        QTest::newRow("while the link was lost") << true;
    }
    void aircraftEndsItsFlight()
    {
        QFETCH(bool, whileLinkLost);
        PromptScript prompts;
        TwoPlans p;
        QVERIFY(steerFlies(true, p));
        if (whileLinkLost) {
            QVERIFY(dropLink(p.air));
            p.air.ac.leaveMission();
            QVERIFY(LinkFixture::connectAci(p.air.h.get(), p.air.ac));
            QVERIFY(tellUntil(p.air, [&] {
                return p.air.h->unknownFlight() == KorvelPacketHandler::UnknownFlight::None;
            }));
        } else {
            p.air.ac.leaveMission();
            QVERIFY(waitFor([&] { return p.steer->toolLine()->flightState() == 0; }));
            QVERIFY2(statusOf(p.steer.get()).contains("Ended by the aircraft"),
                     qPrintable(statusOf(p.steer.get())));
            QCOMPARE(p.steer->toolLine()->statusWidgets().start->value(), 3);
            QVERIFY(p.steer->toolBar()->isEnabled());
        }
        QCOMPARE(p.steer->toolLine()->flightState(), 0);

        p.air.flyOn();
        click(p.south.get());
        QVERIFY(waitFor([&] { return finished(p.south.get()); }));
        QCOMPARE(marks(p.south.get()), reachedAll(6));
        QVERIFY(prompts.requests().isEmpty());
    }

    // ACI: a program that did not start the flight it finds (started anew
    // while the aircraft flies, say) cannot tell which plan the aircraft
    // flies: Start asks before anything is uploaded. No leaves the aircraft
    // flying; Yes stops it, and the next Start flies the plan.
    void unknownFlightIsAskedAbout()
    {
        PromptScript prompts;
        TwoPlans p;
        QVERIFY(steerFlies(true, p));
        // The program ends while the aircraft flies on, and starts again.
        p.steer.reset();
        p.south.reset();
        p.air.h.reset();
        QVERIFY(waitFor([&] { return !p.air.ac.hasPeer(); }));
        p.air.h = LinkFixture::aciHandler();
        QVERIFY(LinkFixture::connectAci(p.air.h.get(), p.air.ac));
        p.south.reset(plan(p.air.h.get(), "south", 6, true, kOtherSouth));
        QVERIFY(tellUntil(p.air, [&] {
            return p.air.h->unknownFlight() == KorvelPacketHandler::UnknownFlight::Reported;
        }));
        const Sent before = sentTo(p.air);
        const PageState idle = pageOf(p.south.get());

        click(p.south.get());
        checkRefusal(prompts, true);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(pageOf(p.south.get()), idle);
        QCOMPARE(sentTo(p.air), before);
        QVERIFY(p.air.ac.flying());

        prompts.button(QMessageBox::Yes);
        click(p.south.get());
        QCOMPARE(prompts.requests().size(), 2);
        QVERIFY(waitFor([&] { return !p.air.ac.flying(); }));
        QCOMPARE(p.air.ac.waypointCommands.mid(before.commands.size()), QList<quint8>{7});
        QCOMPARE(p.air.ac.storedWaypoints.size(), before.records);
        QCOMPARE(pageOf(p.south.get()), idle);

        p.air.flyOn();
        click(p.south.get());
        QVERIFY(waitFor([&] { return finished(p.south.get()); }));
        QCOMPARE(marks(p.south.get()), reachedAll(6));
        QCOMPARE(prompts.requests().size(), 2);
    }

    // ACI: after a lost link the upload is not shown as if it went on. One
    // cut short says so and how far it got, a finished one that it
    // finished; the note stays while the aircraft of the next link flies
    // the flight on (what it holds was not completed). Each text, the live
    // one before too, fits the panel of a short window, its scroll bar
    // shown.
    void uploadAfterALostLink_data()
    {
        QTest::addColumn<int>("ignoreFrom");
        QTest::addColumn<QString>("live");
        QTest::addColumn<QString>("note");
        QTest::newRow("cut off") << 3 << "Uploading Waypoint 2 (2 of 4)"
                                 << "Cut off: 2 of 4 uploaded";
        QTest::newRow("finished") << 0 << "4 of 4 uploaded" << "4 of 4 uploaded";
    }
    void uploadAfterALostLink()
    {
        QFETCH(int, ignoreFrom);
        QFETCH(QString, live);
        QFETCH(QString, note);
        TwoPlans p;
        p.air.ac.ignoreWaypointFrom = ignoreFrom;
        QVERIFY(steerFlies(true, p));
        WPMain *steer = p.steer.get();
        // The tab area of the smallest main window.
        steer->resize(1000, 500);
        steer->show();
        QVERIFY(QTest::qWaitForWindowExposed(steer));
        const QLabel *upload = steer->toolLine()->statusWidgets().upload;
        QTRY_COMPARE_WITH_TIMEOUT(upload->text(), live, KorvelTest::kWaitMs);
        QVERIFY(tellUntil(p.air, [&] { return !steer->toolLine()->statusWidgets().gas->isHidden(); }));
        QTRY_VERIFY2_WITH_TIMEOUT(showsWhole(upload), qPrintable(upload->text()), KorvelTest::kWaitMs);

        QVERIFY(dropLink(p.air));
        QCOMPARE(upload->text(), note);
        QTRY_VERIFY2_WITH_TIMEOUT(showsWhole(upload), qPrintable(upload->text()), KorvelTest::kWaitMs);
        QTRY_VERIFY2_WITH_TIMEOUT(showsWhole(steer->toolLine()->statusWidgets().status),
                                  qPrintable(statusOf(steer)), KorvelTest::kWaitMs);

        QVERIFY(LinkFixture::connectAci(p.air.h.get(), p.air.ac));
        QVERIFY(tellUntil(p.air, [&] { return steer->toolLine()->flightState() == 1; }));
        QCOMPARE(upload->text(), note);
        QCOMPARE(p.south->toolLine()->statusWidgets().upload->text(), QString("-"));
    }

    // ACI: the link drops while the upload of six waypoints has brought
    // four to the aircraft. The link back, the aircraft flies the four it
    // holds and says it is done: the flight ends there, the page tells
    // where, and the other plan's Start is taken. The upload line says
    // how many waypoints reached the aircraft, before and after.
    void cutUploadEndsWhereTheAircraftIsDone()
    {
        PromptScript prompts;
        Aircraft air;
        air.aci = true;
        air.ac.ignoreWaypointFrom = 5;  // the link goes before the fifth arrives
        QVERIFY(air.connect());
        std::unique_ptr<WPMain> six(plan(air.h.get(), "six", 6, true, kSteerSouth));
        std::unique_ptr<WPMain> other(plan(air.h.get(), "other", 4, true, kOtherSouth));
        const auto &page = six->toolLine()->statusWidgets();
        click(six.get());
        QVERIFY(waitFor([&] {
            return six->getWPData()->waypoint_flightstatus(2) == 2 &&
                   page.upload->text() == "Uploading Waypoint 4 (4 of 6)";
        }));
        QVERIFY(dropLink(air));
        QCOMPARE(page.upload->text(), QString("Cut off: 4 of 6 uploaded"));

        air.ac.ignoreWaypointFrom = 0;
        QVERIFY(LinkFixture::connectAci(air.h.get(), air.ac));
        QVERIFY(tellUntil(air, [&] { return six->toolLine()->flightState() == 1; }));
        air.flyOn();
        QVERIFY(waitFor([&] { return six->toolLine()->flightState() == 0; }));
        QVERIFY2(statusOf(six.get()).contains("Ended by the aircraft at waypoint 4 of 6"),
                 qPrintable(statusOf(six.get())));
        QCOMPARE(marks(six.get()), (QList<quint32>{2, 2, 2, 2, 0, 0}));
        QCOMPARE(page.start->value(), 5);
        QCOMPARE(page.startButton->text(), QString("Start"));
        QCOMPARE(page.upload->text(), QString("Cut off: 4 of 6 uploaded"));
        QVERIFY(six->toolBar()->isEnabled());
        QVERIFY(!air.h->isFlightRunning());
        QCOMPARE(air.h->unknownFlight(), KorvelPacketHandler::UnknownFlight::None);

        click(other.get());
        QVERIFY(waitFor([&] { return finished(other.get()); }));
        QCOMPARE(marks(other.get()), reachedAll(4));
        QCOMPARE(other->toolLine()->statusWidgets().upload->text(), QString("4 of 4 uploaded"));
        QVERIFY2(prompts.requests().isEmpty(), qPrintable(prompts.texts().join('\n')));
        QCOMPARE(statusOf(six.get()), QString("<font color='red'><b>Ended by the aircraft at "
                                              "waypoint 4 of 6</b></font>"));
    }

    // Start while a new link still finds out which protocol the aircraft
    // speaks: nothing goes to the aircraft, the operator is told why, and
    // the page reads as it did. Once the link is up, Start flies.
    void startWhileTheLinkChoosesItsProtocol()
    {
        PromptScript prompts;
        AciAircraft ac;
        ac.autoFly = true;
        QVERIFY(ac.listenTcp());
        auto h = LinkFixture::aciHandler();
        std::unique_ptr<WPMain> w(plan(h.get(), "plan", 4, true, kSteerSouth));
        const PageState idle = pageOf(w.get());
        // Long enough that the choice is still open when Start is pressed.
        h->setDetectionInterval(KorvelTest::kWaitMs);
        QTcpSocket *socket = LinkFixture::connectTo(ac.tcpPort());
        QVERIFY(socket);
        h->setDevice(socket);
        QVERIFY(h->isDetecting());
        click(w.get());
        QCOMPARE(prompts.requests().size(), 1);
        QCOMPARE(prompts.requests().first().title, QString("Link not ready!"));
        QVERIFY2(!prompts.texts().first().contains("Not Connected"), qPrintable(prompts.texts().first()));
        QCOMPARE(pageOf(w.get()), idle);
        QVERIFY(!h->isFlightRunning());

        QSignalSpy ready(h.get(), &KorvelPacketHandler::comACIusing);
        h->setDetectionInterval(50);
        QVERIFY(waitFor([&] { return ready.size() == 1; }));
        QCOMPARE(ac.waypointCommands, QList<quint8>());
        click(w.get());
        QVERIFY(waitFor([&] { return finished(w.get()); }));
        QCOMPARE(marks(w.get()), reachedAll(4));
        QCOMPARE(prompts.requests().size(), 1);
    }

    // V1: the aircraft takes one waypoint at a time, so a lost link ends
    // the flight in the program. The page says so and what was reached,
    // with Start at the next waypoint instead of a Stop that can do
    // nothing; a new aircraft clears it.
    void v1PageAfterALostLink()
    {
        PromptScript prompts;
        TwoPlans p;
        QVERIFY(steerFlies(false, p));
        QVERIFY(dropLink(p.air));
        checkLinkLostPage(p.steer.get(), 2);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(marks(p.steer.get()).mid(0, 2), reachedAll(2));
        QCOMPARE(pageOf(p.south.get()), p.southIdle);

        V1Aircraft other;
        QVERIFY(LinkFixture::connectV1(p.air.h.get(), other));
        QCOMPARE(statusOf(p.steer.get()), QString("-"));
        QCOMPARE(p.steer->toolLine()->flightState(), 0);
        QCOMPARE(p.steer->toolLine()->statusWidgets().start->value(), 3);
        QVERIFY(prompts.requests().isEmpty());
    }
};

KORVEL_TEST_MAIN(TestWPFlightOwner)
#include "test_wpflightowner.moc"
