// What an ACI aircraft answers is taken as what it is: the first answer of
// a new link's aircraft counts also where its change counter stands where
// the last aircraft's stood. The test ticks the ACI side by hand against
// the simulated aircraft.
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
