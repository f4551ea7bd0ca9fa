// What an ACI aircraft answers is taken as what it is: the answer to a stop
// sent after a flight ended (the operator stopping whatever the aircraft
// flies) tells no flight stopped, and the first answer of a new link's
// aircraft counts also where its change counter stands where the last
// aircraft's stood. The test ticks the ACI side by hand against the
// simulated aircraft.
#include <QSignalSpy>
#include <QtTest>
#include <memory>

#include "link/comaci.h"
#include "link/comacisingleton.h"
#include "support/aciaircraft.h"
#include "support/testkit.h"

using KorvelTest::AciAircraft;

namespace {
ZEPH_WAYPOINT waypoint(int n)
{
    Waypoint v;
    v.latitude = 47.0 + n * 0.001;
    v.longitude = 8.0 + n * 0.001;
    v.height = 20000;
    return zephWaypoint(v, n);
}
}  // namespace

class TestAciAnswers : public QObject {
    Q_OBJECT
    std::unique_ptr<AciAircraft> m_ac;
    std::unique_ptr<ComACI> m_aci;
    QByteArray m_pending;  // what the aircraft sent, until pump()

    void pump()
    {
        while (!m_pending.isEmpty()) {
            const QByteArray b = m_pending;
            m_pending.clear();
            m_aci->receiveData(b);
        }
    }
    void step(int ticks = 1)
    {
        for (int i = 0; i < ticks; ++i) {
            ComACISingleTon::instance()->tick();
            pump();
        }
    }
    bool negotiate()
    {
        QSignalSpy done(m_aci.get(), &ComACI::initDone);
        m_aci->initDevice();
        for (int i = 0; i < 3000 && done.isEmpty(); ++i)
            step();
        return done.size() == 1;
    }
    void nav(quint32 status, int id)
    {
        m_ac->sendNavStatus(status, quint16(id));
        pump();
        step();
    }

    // An aircraft of its own behind the link (the first, or another one
    // once the last link was lost).
    void newAircraft()
    {
        if (m_ac)
            m_aci->disconnect(m_ac.get());
        m_pending.clear();
        m_ac = std::make_unique<AciAircraft>();
        connect(m_aci.get(), &ComACI::write2Device, m_ac.get(), &AciAircraft::feed);
        connect(m_ac.get(), &AciAircraft::output, this, [this](const QByteArray &b) { m_pending += b; });
    }

private slots:
    void init()
    {
        m_aci = std::make_unique<ComACI>();
        m_aci->setJoystickSource(std::make_unique<NoJoystickSource>());
        m_aci->shutdown();  // the test ticks
        newAircraft();
    }
    void cleanup()
    {
        m_aci.reset();
        m_ac.reset();
        m_pending.clear();
    }

    // Each end the aircraft tells: done at the last waypoint, done short of
    // it where a lost link cut the upload (the aircraft holds four of six),
    // and given up by the aircraft.
    void endedFlightIsNotStoppedAgain_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("done") << "done";
        QTest::newRow("done at a held waypoint") << "done at";
        QTest::newRow("given up") << "given up";
    }
    void endedFlightIsNotStoppedAgain()
    {
        QFETCH(QString, end);
        QVERIFY(negotiate());
        m_ac->setTelemetry(AciAircraft::Telemetry());
        const int held = end == "done at" ? 4 : 6;
        m_ac->ignoreWaypointFrom = held + 1;
        for (int n = 1; n <= 6; ++n)
            m_aci->addWaypoint(waypoint(n), 0);
        QSignalSpy started(m_aci.get(), &ComACI::waypointFlightStarted);
        QSignalSpy done(m_aci.get(), &ComACI::navStop);
        QSignalSpy doneAt(m_aci.get(), &ComACI::flightDoneAt);
        QSignalSpy aborted(m_aci.get(), &ComACI::flightAborted);
        m_aci->startWaypointUpload();
        for (int i = 0; i < 200 && m_ac->storedWaypoints.size() < held; ++i)
            step();
        step(3);
        QCOMPARE(m_ac->storedWaypoints.size(), held);
        QCOMPARE(started.size(), 1);
        if (end == "done at") {
            m_aci->deviceClosed();
            m_pending.clear();
            QVERIFY(negotiate());
        }
        if (end == "given up") {
            nav(4, 1);
            nav(0, 1);
        } else {
            for (int n = 1; n <= held; ++n) {
                nav(4, n);
                nav(0x80, n);
            }
            nav(1, held);
        }
        QCOMPARE(done.size(), end == "done" ? 1 : 0);
        QCOMPARE(doneAt.size(), end == "done at" ? 1 : 0);
        QCOMPARE(aborted.size(), end == "given up" ? 1 : 0);
        QVERIFY(!m_aci->isFlightActive());

        m_aci->stopWaypointFlight();
        for (int i = 0; i < 5; ++i) {
            m_ac->sendVarPackets();
            pump();
            step();
        }
        QCOMPARE(m_ac->waypointCommands.last(), quint8(7));
        QCOMPARE(m_ac->value(145).left(3), QByteArray::fromHex("010700"));  // answered
        QCOMPARE(started.size(), 1);  // no "stopped" for the ended flight

        // The next flight, called home while its upload waits for more
        // waypoints before the start: not started, and its first waypoint
        // is where a start goes on, not where the last flight stood.
        m_ac->ignoreWaypointFrom = 2;
        m_aci->clearWaypoints();
        for (int n = 1; n <= 3; ++n)
            m_aci->addWaypoint(waypoint(n), 1);  // kind 1: starts with eight, or all
        m_aci->startWaypointUpload();
        for (int i = 0; i < 20; ++i)
            step();
        QCOMPARE(m_ac->storedWaypoints.size(), 1);
        const KorvelAciLink::CalledHome home = m_aci->comeHome();
        QCOMPARE(home.resume, 1);
        QVERIFY(!home.started);
        QCOMPARE(started.size(), 1);
    }

    // The last aircraft answered once (a stop); the aircraft of the next
    // link, its count started afresh, answers the begin of an upload with
    // the same count: the upload goes on.
    void firstAnswerOfANewAircraftCounts()
    {
        QVERIFY(negotiate());
        m_aci->stopWaypointFlight();
        for (int i = 0; i < 5; ++i)
            step();
        const QByteArray answered = m_ac->value(145);
        QCOMPARE(answered.left(3), QByteArray::fromHex("010700"));

        m_aci->deviceClosed();
        newAircraft();
        QVERIFY(negotiate());
        for (int n = 1; n <= 2; ++n)
            m_aci->addWaypoint(waypoint(n), 0);
        m_aci->startWaypointUpload();
        step();
        QCOMPARE(m_ac->value(145).at(5), answered.at(5));  // the begin's answer, same count
        for (int i = 0; i < 200 && m_ac->storedWaypoints.size() < 2; ++i)
            step();
        QCOMPARE(m_ac->waypointCommands.mid(0, 3), (QList<quint8>{18, 14, 15}));
        QCOMPARE(m_ac->storedWaypoints.size(), 2);
    }
};

KORVEL_TEST_MAIN(TestAciAnswers)
#include "test_acianswers.moc"
