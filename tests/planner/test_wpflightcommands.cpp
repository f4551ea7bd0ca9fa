// The operator's flight commands and the ends of a flight as the plan's page
// tells them, against the two simulated aircraft over loopback TCP: Come
// Home without a link (or before it is set up) is told and never sent later;
// Come Home ends a flight as "Finished!" on both links, or as not started
// during an upload that had not started it, and keeps the point to resume
// at as Stop does; a pilot's abort reads "Aborted!"; and an ACI flight that
// ended while the link was down is told once the link is back.
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>
#include <memory>

#include "../maps/wpfixture.h"
#include "linkfixture.h"
#include "link/korvelpackethandler.h"
#include "maps/wpdata.h"
#include "planner/wpmain.h"
#include "planner/wptoolline.h"
#include "support/aciaircraft.h"
#include "support/testkit.h"
#include "support/v1aircraft.h"

using KorvelTest::AciAircraft;
using KorvelTest::PromptScript;
using KorvelTest::waitFor;
using LinkFixture::Aircraft;

namespace {
const QString kFinished = QStringLiteral("<font color='green'><b>Finished!</b></font>");

const WPToolLine::StatusWidgets &page(WPMain *w) { return w->toolLine()->statusWidgets(); }
QString statusOf(WPMain *w) { return page(w).status->text(); }

// The page of a flight that ended: idle, the tool bar free, Start at resume.
void checkEnded(WPMain *w, const QString &status, int resume)
{
    QCOMPARE(w->toolLine()->flightState(), 0);
    QCOMPARE(statusOf(w), status);
    QCOMPARE(page(w).startButton->text(), QString("Start"));
    QCOMPARE(page(w).start->value(), resume);
    QVERIFY(w->toolBar()->isEnabled());
}

// The tab as the operator sees it, kept with KORVEL_SHOTS on an X server.
void shoot(WPMain *w, const QString &name)
{
    if (qEnvironmentVariableIsEmpty("KORVEL_SHOTS"))
        return;
    // The tab area of the smallest main window, within a small screen.
    w->resize(QGuiApplication::primaryScreen()->availableSize().boundedTo(QSize(1000, 500)));
    w->show();
    if (QTest::qWaitForWindowExposed(w))
        KorvelTest::screenshot(name);
    w->hide();
}

// What the aircraft (ACI) read since a moment: its waypoint commands and
// the simple commands it took.
struct AciSince {
    int commands = 0, simple = 0;
    explicit AciSince(const AciAircraft &ac)
        : commands(ac.waypointCommands.size()), simple(ac.simpleCommands.size()) {}
    QList<quint8> commandsOf(const AciAircraft &ac) const { return ac.waypointCommands.mid(commands); }
    QList<quint8> simpleOf(const AciAircraft &ac) const { return ac.simpleCommands.mid(simple); }
};
}  // namespace

class TestWPFlightCommands : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_map;

    WPMain *plan(Aircraft &air, int count, int type)
    {
        WPMain *w = LinkFixture::planTab(air.h.get(), m_map, count, type);
        w->getWPData()->setFilePath(m_dir.filePath("steer.zfp"));
        return w;
    }

    // A plan of four waypoints flying on air, its second waypoint reached
    // and the aircraft on its way to the third.
    WPMain *flying(Aircraft &air)
    {
        if (!air.connect())
            return nullptr;
        WPMain *w = plan(air, 4, air.aci ? 0 : 3);
        page(w).startButton->click();
        if (!waitFor([&] { return w->getWPData()->waypoint_flightstatus(2) == 2u; }))
            return nullptr;
        return w;
    }

    // What an ACI aircraft answered up to now has been read by the program:
    // a later reading shows on the page.
    static bool answersRead(Aircraft &air, WPMain *w, quint16 flightTime)
    {
        AciAircraft::Telemetry t;
        t.flightTime = flightTime;
        air.ac.setTelemetry(t);
        const QString shown = QStringLiteral("00:00:%1").arg(flightTime / 10, 2, 10, QLatin1Char('0'));
        return air.tellUntil([&] { return page(w).flightTime->text() == shown; });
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

    // Come Home with the link down: the operator is told at once that it
    // was not sent and why, and nothing of it goes to the aircraft, also
    // not once the link is back. The ACI aircraft flies on and its page
    // follows it; Come Home pressed then reaches it once.
    void comeHomeWithoutALink_data() { protocols_data(); }
    void comeHomeWithoutALink()
    {
        QFETCH(bool, aci);
        PromptScript prompts;
        Aircraft air;
        air.aci = aci;
        std::unique_ptr<WPMain> w(flying(air));
        QVERIFY(w);
        QVERIFY(air.dropLink());
        const QString lost = statusOf(w.get());
        const AciSince since(air.ac);

        page(w.get()).comeHome->click();
        QCOMPARE(prompts.requests().size(), 1);
        QCOMPARE(prompts.requests().first().title, QString("Not Connected!"));
        QCOMPARE(prompts.texts().first(),
                 QString("Come Home was not sent: there is no link to the aircraft. Connect to it "
                         "(File → Connect...) and press Come Home again."));
        QCOMPARE(statusOf(w.get()), lost);

        QVERIFY(air.reconnect());
        if (!aci) {
            // A mark: what the aircraft got before it was written before it.
            air.markNow();
            QVERIFY(waitFor([&] { return air.markArrived(); }));
            QCOMPARE(air.v1.comeHomeRequests(), 0);
            return;
        }
        QVERIFY(air.tellUntil([&] { return w->toolLine()->flightState() == 1; }));
        QVERIFY(statusOf(w.get()).contains("Flying"));
        QVERIFY(air.ac.flying());
        // Pressed now, it goes: the stop and the call, each once.
        page(w.get()).comeHome->click();
        QVERIFY(waitFor([&] { return !since.simpleOf(air.ac).isEmpty(); }));
        QVERIFY(answersRead(air, w.get(), 310));
        shoot(w.get(), "come-home-aci");
        QCOMPARE(since.simpleOf(air.ac), QList<quint8>{6});
        QCOMPARE(since.commandsOf(air.ac), QList<quint8>{7});
        QCOMPARE(prompts.requests().size(), 1);
        checkEnded(w.get(), kFinished, 3);
    }

    // ACI: Come Home while the link still negotiates the aircraft's lists
    // is told and not kept to go once the lists are in.
    void comeHomeWhileTheLinkIsSetUp()
    {
        PromptScript prompts;
        Aircraft air;
        air.aci = true;
        // Stalled: the lists come neither from the store nor item by item.
        air.ac.answerMagic = false;
        air.ac.dropItemRequests = 1 << 30;
        QVERIFY(air.ac.listenTcp());
        std::unique_ptr<WPMain> w(plan(air, 4, 0));
        QSignalSpy ready(air.h.get(), &KorvelPacketHandler::comACIusing);
        QTcpSocket *socket = LinkFixture::connectTo(air.ac.tcpPort());
        QVERIFY(socket);
        air.h->setDevice(socket);
        QVERIFY(waitFor([&] { return air.h->protocol() == LinkProtocol::Aci; }));
        QVERIFY(air.h->isSettingUp());

        page(w.get()).comeHome->click();
        QCOMPARE(prompts.requests().size(), 1);
        QCOMPARE(prompts.requests().first().title, QString("Link not ready!"));
        QCOMPARE(prompts.texts().first(),
                 QString("Come Home was not sent: the link to the aircraft is still being set "
                         "up. Press Come Home again in a moment."));

        air.ac.answerMagic = true;
        air.ac.dropItemRequests = 0;
        QVERIFY(waitFor([&] { return ready.size() == 1; }));
        // A mark: the call asked for now is the only one the aircraft takes.
        page(w.get()).comeHome->click();
        QVERIFY(waitFor([&] { return !air.ac.simpleCommands.isEmpty(); }));
        QVERIFY(answersRead(air, w.get(), 320));
        QCOMPARE(air.ac.simpleCommands, QList<quint8>{6});
        QCOMPARE(air.ac.waypointCommands, QList<quint8>{7});
        QCOMPARE(prompts.requests().size(), 1);
    }

    // Come Home in flight reads "Finished!" on both links, also once the
    // aircraft has answered the stop it carries, and Start resumes at the
    // waypoint the aircraft was flying to, as after Stop; the plan then
    // flies from there to its end.
    void comeHomeInFlight_data() { protocols_data(); }
    void comeHomeInFlight()
    {
        QFETCH(bool, aci);
        PromptScript prompts;
        Aircraft air;
        air.aci = aci;
        std::unique_ptr<WPMain> w(flying(air));
        QVERIFY(w);
        page(w.get()).comeHome->click();
        QVERIFY(waitFor([&] {
            return aci ? air.ac.simpleCommands.contains(6) : air.v1.comeHomeRequests() == 1;
        }));
        if (aci)
            QVERIFY(answersRead(air, w.get(), 330));
        checkEnded(w.get(), kFinished, 3);
        QVERIFY(!air.h->isFlightRunning());

        air.flyOn();
        if (!aci)
            air.markNow();
        page(w.get()).startButton->click();
        QVERIFY(waitFor([&] { return w->toolLine()->flightState() == 0; }));
        QCOMPARE(statusOf(w.get()), kFinished);
        for (int n = 1; n <= 4; ++n)
            QCOMPARE(w->getWPData()->waypoint_flightstatus(n), 2u);
        // Waypoints 3 and 4 went, resends apart.
        QSet<QByteArray> sent;
        bool since = false;
        for (const QByteArray &r : air.v1.requests) {
            since = since || r == Aircraft::kMark;
            if (since && r.startsWith(">*>ws"))
                sent << r;
        }
        QCOMPARE(aci ? air.ac.storedWaypoints.size() : sent.size(), 2);
        QVERIFY(prompts.requests().isEmpty());
    }

    // ACI: Come Home during the upload ends the upload where it stood and
    // calls the aircraft home. Before the aircraft was told to start, the
    // page does not call the flight finished: it says it did not start.
    // The aircraft's answer to the stop changes nothing of it.
    void comeHomeDuringTheUpload_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("ended");
        // Type 1: the flight starts once eight (or all) waypoints are up.
        QTest::newRow("before the start") << 1
                                          << "<font color='red'><b>Not started</b></font>, "
                                             "aircraft called home";
        QTest::newRow("after the start") << 0 << kFinished;
    }
    void comeHomeDuringTheUpload()
    {
        QFETCH(int, type);
        QFETCH(QString, ended);
        PromptScript prompts;
        Aircraft air;
        air.aci = true;
        air.ac.ignoreWaypointFrom = 3;  // the upload stands at 2 of 6
        QVERIFY(air.connect());
        air.ac.autoFly = false;          // started, it holds where it is
        std::unique_ptr<WPMain> w(plan(air, 6, type));
        const QString idle = statusOf(w.get());
        page(w.get()).startButton->click();
        QVERIFY(waitFor([&] { return page(w.get()).upload->text() == "Uploading Waypoint 2 (2 of 6)"; }));
        // The third waypoint went too, unanswered.
        QVERIFY(waitFor([&] { return air.ac.waypointCommands.count(15) == 3; }));
        QCOMPARE(statusOf(w.get()),
                 type == 0 ? QString("<font color='green'><b>Started!</b></font>") : idle);
        QCOMPARE(air.ac.flying(), type == 0);
        const AciSince since(air.ac);

        page(w.get()).comeHome->click();
        QVERIFY(waitFor([&] { return since.simpleOf(air.ac) == QList<quint8>{6}; }));
        QVERIFY(answersRead(air, w.get(), 340));
        QCOMPARE(since.commandsOf(air.ac), QList<quint8>{7});
        checkEnded(w.get(), ended, 1);
        QCOMPARE(page(w.get()).upload->text(), QString("Stopped: 2 of 6 uploaded"));
        shoot(w.get(), QStringLiteral("come-home-during-upload-type%1").arg(type));
        QVERIFY(!air.h->isFlightRunning());
        QVERIFY(prompts.requests().isEmpty());
    }

    // ACI: the next flight stopped or called home before the aircraft
    // answered its first waypoint. The upload line keeps nothing of the
    // last flight's upload (its "4 of 4 uploaded"), before the end and
    // after it.
    void anEarlyEndKeepsNoUploadOfTheLastFlight_data()
    {
        QTest::addColumn<bool>("comeHome");
        QTest::newRow("Stop") << false;
        QTest::newRow("Come Home") << true;
    }
    void anEarlyEndKeepsNoUploadOfTheLastFlight()
    {
        QFETCH(bool, comeHome);
        PromptScript prompts;
        Aircraft air;
        air.aci = true;
        std::unique_ptr<WPMain> w(flying(air));
        QVERIFY(w);
        QCOMPARE(page(w.get()).upload->text(), QString("4 of 4 uploaded"));
        page(w.get()).startButton->click();
        QCOMPARE(w->toolLine()->flightState(), 0);

        air.ac.ignoreWaypointFrom = 1;  // no answer to the next upload
        const AciSince since(air.ac);
        page(w.get()).startButton->click();
        QVERIFY(waitFor([&] { return since.commandsOf(air.ac).contains(15); }));  // its first waypoint went
        QCOMPARE(page(w.get()).upload->text(), QString("-"));
        if (comeHome)
            page(w.get()).comeHome->click();
        else
            page(w.get()).startButton->click();
        QVERIFY(answersRead(air, w.get(), 350));
        QCOMPARE(w->toolLine()->flightState(), 0);
        QCOMPARE(page(w.get()).upload->text(), QString("-"));
        QVERIFY(prompts.requests().isEmpty());
    }

    // V1: the aircraft's pilot takes over. The page reads "Aborted!" and
    // keeps it; Start resumes at the waypoint the aircraft was flying to.
    void pilotAbortReadsAborted()
    {
        PromptScript prompts;
        Aircraft air;
        std::unique_ptr<WPMain> w(flying(air));
        QVERIFY(w);
        air.v1.pilotAbort();
        QVERIFY(waitFor([&] { return w->toolLine()->flightState() == 0; }));
        const QString aborted = QStringLiteral("<font color='red'><b>Aborted!</b></font>");
        checkEnded(w.get(), aborted, 3);
        // Still so once a later record of the aircraft was read.
        KorvelTest::V1Aircraft::Telemetry t;
        t.flightTime = 77;
        air.v1.sendTelemetry(t);
        QVERIFY(waitFor([&] { return page(w.get()).flightTime->text() == "00:01:17"; }));
        checkEnded(w.get(), aborted, 3);
        shoot(w.get(), "v1-pilot-abort");
        QVERIFY(!air.h->isFlightRunning());
        QVERIFY(prompts.requests().isEmpty());
    }

    // ACI: the aircraft ends its flight while the link is down. Once the
    // link is back and the aircraft has told, the page says how it ended:
    // given up by the aircraft, or flown to its end.
    void flightEndedWhileTheLinkWasDown_data()
    {
        QTest::addColumn<bool>("givesUp");
        QTest::addColumn<QString>("told");
        QTest::newRow("given up") << true
                                  << "<font color='red'><b>Ended while the link was lost</b></font>";
        QTest::newRow("flown to its end") << false << kFinished;
    }
    void flightEndedWhileTheLinkWasDown()
    {
        QFETCH(bool, givesUp);
        QFETCH(QString, told);
        PromptScript prompts;
        Aircraft air;
        air.aci = true;
        std::unique_ptr<WPMain> w(flying(air));
        QVERIFY(w);
        QVERIFY(air.dropLink());
        QVERIFY(statusOf(w.get()).contains("Link lost"));
        if (givesUp) {
            air.ac.leaveMission();
        } else {
            air.flyOn();
            QVERIFY(waitFor([&] { return air.ac.reached == 4; }));
        }
        QVERIFY(!air.ac.hasPeer());

        QVERIFY(air.reconnect());
        QVERIFY(air.tellUntil([&] { return statusOf(w.get()) == told; }));
        QCOMPARE(w->toolLine()->flightState(), 0);
        QCOMPARE(page(w.get()).start->value(), givesUp ? 3 : 1);
        QCOMPARE(page(w.get()).upload->text(), QString("4 of 4 uploaded"));
        QVERIFY(w->toolBar()->isEnabled());
        QCOMPARE(air.h->unknownFlight(), KorvelPacketHandler::UnknownFlight::None);
        QVERIFY(prompts.requests().isEmpty());
        shoot(w.get(), givesUp ? "ended-while-link-lost" : "finished-while-link-lost");
    }
};

KORVEL_TEST_MAIN(TestWPFlightCommands)
#include "test_wpflightcommands.moc"
