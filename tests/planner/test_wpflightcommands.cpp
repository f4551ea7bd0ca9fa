// The operator's flight commands as the plan's page tells them, against the
// two simulated aircraft over loopback TCP: Come Home without a link (or
// before it is set up) is told and never sent later.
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
const WPToolLine::StatusWidgets &page(WPMain *w) { return w->toolLine()->statusWidgets(); }
QString statusOf(WPMain *w) { return page(w).status->text(); }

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
        QCOMPARE(since.simpleOf(air.ac), QList<quint8>{6});
        QCOMPARE(since.commandsOf(air.ac), QList<quint8>{7});
        QCOMPARE(prompts.requests().size(), 1);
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
};

KORVEL_TEST_MAIN(TestWPFlightCommands)
#include "test_wpflightcommands.moc"
