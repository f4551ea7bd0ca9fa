// The link handler against the simulated V1 aircraft: protocol detection,
// hand-over to ACI, commands, lost links and the V1 waypoint flight.
#include <QBuffer>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtEndian>
#include <cstring>

#include "link/comtracer.h"
#include "link/comv1.h"
#include "link/korvelpackethandler.h"
#include "support/testkit.h"
#include "support/v1aircraft.h"

using KorvelTest::V1Aircraft;
using KorvelTest::waitFor;

// Stands in for ComACI: records what the handler asks of the ACI side.
class FakeAci : public KorvelAciLink {
    Q_OBJECT
public:
    // Each override only counts or stores what the handler asked, so the tests can check which ACI
    // calls were made.
    void initDevice() override { ++inits; }
    void deviceClosed() override { ++closes; }
    void receiveData(QByteArray data) override { received += data; }
    CalledHome comeHome() override
    {
        ++homes;
        // Reports a resume waypoint of 5 and a started flight; the ACI come-home row expects
        // "called home, started at 5".
        return {5, true};
    }
    void clearWaypoints() override { kinds.clear(); }
    void addWaypoint(ZEPH_WAYPOINT, int kind) override { kinds << kind; }
    void startWaypointUpload() override { ++uploads; }
    // A fixed value, so stopAciWaypointFlight can be shown to pass the ACI side's result through.
    int stopWaypointFlight() override { return 7; }
    // The count goes through a pointer into the test object, because the fake is destroyed with
    // the handler.
    void shutdown() override { ++(*shutdowns); }

    int inits = 0, closes = 0, homes = 0, uploads = 0;
    int *shutdowns = nullptr;
    QByteArray received;
    QList<int> kinds;
};

namespace {
QTcpSocket *connectTo(V1Aircraft &air)
{
    // Returns a socket only when it is connected and the aircraft has registered it as its peer,
    // so frames the aircraft sends next have a receiver. On failure it returns nullptr, which
    // setDevice is then given.
    auto *s = new QTcpSocket;
    s->connectToHost(QHostAddress::LocalHost, air.tcpPort());
    if (!s->waitForConnected(KorvelTest::kWaitMs) || !waitFor([&] { return air.hasPeer(); })) {
        delete s;
        return nullptr;
    }
    return s;
}

WAYPOINT waypoint(int n)
{
    WAYPOINT wp{};
    // Only max_speed and the coordinates vary with n, so each waypoint's bytes differ while the
    // number and properties stay the same.
    wp.wp_number = 1;
    wp.properties = 0x37;
    wp.max_speed = quint8(50 + n);
    wp.X = 116000000 + n;
    wp.Y = 480000000 + n;
    // The checksum is computed last, over the fields set above, so any field change must come
    // before this line.
    wp.chksum = v1WaypointChecksum(wp);
    return wp;
}

QByteArray bytesOf(const WAYPOINT &wp)
{
    // The waypoint's raw memory, to compare with the bytes the aircraft received.
    return QByteArray(reinterpret_cast<const char *>(&wp), int(sizeof wp));
}

// What the handler tells a flight's plan of its end, in order.
QStringList *recordEnds(KorvelPacketHandler *h, QObject *context)
{
    // The list is deleted when context is destroyed, and the connections use context as receiver,
    // so they end with it. Each end signal adds one line of text, so the tests compare the whole
    // sequence.
    auto *told = new QStringList;
    QObject::connect(context, &QObject::destroyed, [told] { delete told; });
    using H = KorvelPacketHandler;
    QObject::connect(h, &H::wpV1Finished, context, [told] { *told << "finished"; });
    QObject::connect(h, &H::wpV1Pilotaborted, context, [told] { *told << "aborted"; });
    QObject::connect(h, &H::flightEndedByAircraft, context, [told] { *told << "ended by the aircraft"; });
    QObject::connect(h, &H::flightDoneAt, context,
                     [told](int wp, int last) { *told << QString("done at %1 of %2").arg(wp).arg(last); });
    QObject::connect(h, &H::flightLinkLost, context, [told] { *told << "link lost"; });
    QObject::connect(h, &H::flightCalledHome, context, [told](int resume, bool started) {
        *told << QString("called home, %1 at %2").arg(started ? "started" : "not started").arg(resume);
    });
    QObject::connect(h, &H::flightEndedWhileLinkLost, context,
                     [told] { *told << "ended while the link was lost"; });
    return told;
}
}  // namespace

class TestLinkHandler : public QObject {
    Q_OBJECT

    int m_shutdowns = 0;
    // Points at the fake most recently made by the factory installed in init.
    FakeAci *m_aci = nullptr;

private slots:
    void init()
    {
        // Clears the handler's static edge state, so no test sees what an earlier one left.
        KorvelPacketHandler::resetEdgeMemory();
        KorvelPacketHandler::setAciFactory([this] {
            m_aci = new FakeAci;
            m_aci->shutdowns = &m_shutdowns;
            return m_aci;
        });
    }
    // A null factory lets later handlers build the program's own ACI side.
    void cleanup() { KorvelPacketHandler::setAciFactory(nullptr); }

    // Two link records give two quality updates but select V1 only once: comV1using fires once,
    // and neither deviceOpened nor the ACI init follows.
    void v1LinkRecordSelectsV1Once()
    {
        V1Aircraft air;
        QVERIFY(air.listenTcp());
        KorvelPacketHandler h;
        QSignalSpy v1(&h, &KorvelPacketHandler::comV1using);
        QSignalSpy opened(&h, &KorvelPacketHandler::deviceOpened);
        QSignalSpy quality(&h, &KorvelPacketHandler::linkQualityUpdate);
        h.setDevice(connectTo(air));
        QVERIFY(h.isConnected());
        QVERIFY(h.isDetecting());
        air.sendLink();
        air.sendLink();
        QVERIFY(waitFor([&] { return quality.count() == 2; }));
        QCOMPARE(v1.count(), 1);
        QCOMPARE(h.comType(), 1);
        QVERIFY(!h.isDetecting());
        // A V1 link record reports a quality of 95.
        QCOMPARE(quality.at(0).at(0).toInt(), 95);
        QCOMPARE(opened.count(), 0);
        QCOMPARE(m_aci->inits, 0);
    }

    void silenceSelectsAciAfter3000ms()
    {
        V1Aircraft air;
        QVERIFY(air.listenTcp());
        KorvelPacketHandler h;
        QSignalSpy opened(&h, &KorvelPacketHandler::deviceOpened);
        QSignalSpy v1(&h, &KorvelPacketHandler::comV1using);
        QElapsedTimer clock;
        clock.start();
        h.setDevice(connectTo(air));
        QVERIFY(waitFor([&] { return opened.count() == 1; }));
        // With the default detection interval, ACI is chosen only after about 3000 ms of silence;
        // 2900 allows for timer slack.
        QVERIFY(clock.elapsed() >= 2900);
        QCOMPARE(h.comType(), 2);
        QCOMPARE(m_aci->inits, 1);

        // Later bytes go to the ACI side and can no longer select V1.
        const QByteArray link = V1Aircraft::frame(96, V1Aircraft::linkRecord());
        // After ACI is chosen, even a V1 link frame is passed unchanged to the ACI side.
        air.send(link);
        QVERIFY(waitFor([&] { return m_aci->received.size() == link.size(); }));
        QCOMPARE(m_aci->received, link);
        QCOMPARE(v1.count(), 0);
        QCOMPARE(h.comType(), 2);
    }

    void realAciSideTakesOverAfterSilence()
    {
        KorvelPacketHandler::setAciFactory(nullptr);  // the program's own ComACI
        V1Aircraft air;
        QVERIFY(air.listenTcp());
        KorvelPacketHandler h;
        QVERIFY(h.comACI());
        // Shortened from the 3000 ms default so the test does not wait for it.
        h.setDetectionInterval(30);
        h.setDevice(connectTo(air));
        QVERIFY(waitFor([&] { return h.comType() == 2; }));
        // The ACI engine starts asking for its lists: ACI frames reach the aircraft.
        QVERIFY(waitFor([&] { return air.raw.contains("!#!"); }));
        // Only ACI frames were written; the aircraft saw no V1 request.
        QVERIFY(air.requests.isEmpty());
        // Closed so that the real ACI side stops talking to the aircraft before the test ends.
        h.closeDevice();
    }

    void closeDeviceStopsDetection()
    {
        V1Aircraft air;
        QVERIFY(air.listenTcp());
        KorvelPacketHandler h;
        h.setDetectionInterval(50);
        QSignalSpy opened(&h, &KorvelPacketHandler::deviceOpened);
        QSignalSpy closed(&h, &KorvelPacketHandler::deviceClosed);
        h.setDevice(connectTo(air));
        // Closed at once, while still undecided: one deviceClosed, and the ACI side is told too.
        h.closeDevice();
        QCOMPARE(closed.count(), 1);
        QCOMPARE(m_aci->closes, 1);
        QTest::qWait(200);  // only to show that no detection ends after the close (interval 50 ms)
        QCOMPARE(opened.count(), 0);
        // comType 0 is the undecided state that both a close and a new device return to.
        QCOMPARE(h.comType(), 0);
        QVERIFY(!h.isConnected());

        // A new device starts the detection again from "undecided".
        QSignalSpy v1(&h, &KorvelPacketHandler::comV1using);
        V1Aircraft air2;
        QVERIFY(air2.listenTcp());
        h.setDevice(connectTo(air2));
        QVERIFY(h.isDetecting());
        air2.sendLink();
        QVERIFY(waitFor([&] { return v1.count() == 1; }));
        QCOMPARE(h.comType(), 1);
    }

    void setDeviceReplacesOpenDevice()
    {
        V1Aircraft a, b;
        QVERIFY(a.listenTcp());
        QVERIFY(b.listenTcp());
        KorvelPacketHandler h;
        QSignalSpy closed(&h, &KorvelPacketHandler::deviceClosed);
        // QPointer shows that the handler deleted the first socket when it was replaced.
        QPointer<QTcpSocket> first = connectTo(a);
        h.setDevice(first);
        QTcpSocket *second = connectTo(b);
        h.setDevice(second);
        // Replacing a device counts as one close of the old one.
        QCOMPARE(closed.count(), 1);
        QVERIFY(first.isNull());
        QCOMPARE(h.device(), second);
        b.sendLink();
        QVERIFY(waitFor([&] { return h.comType() == 1; }));

        // Replacing a link without closing it first still detects the new one.
        V1Aircraft c;
        QVERIFY(c.listenTcp());
        h.setDetectionInterval(30);
        // Replacing a V1 link resets the type to 0 and starts detection again, which after 30 ms
        // of silence chooses ACI.
        h.setDevice(connectTo(c));
        QCOMPARE(closed.count(), 2);
        QCOMPARE(h.comType(), 0);
        QVERIFY(waitFor([&] { return h.comType() == 2; }));
    }

    void commandsPerProtocol()
    {
        V1Aircraft air;
        QVERIFY(air.listenTcp());
        KorvelPacketHandler h;
        h.setDevice(connectTo(air));
        // Undecided: nothing is sent.
        h.comeHome();
        h.sendBatteryType(1);
        h.sendEmergencyMode(2);
        h.unblockHarlek();
        QTest::qWait(50);  // only to show that nothing reaches the aircraft
        QCOMPARE(air.requests.size(), 0);
        QCOMPARE(m_aci->homes, 0);

        air.sendLink();
        QVERIFY(waitFor([&] { return h.comType() == 1; }));
        h.comeHome();
        h.sendBatteryType(1);
        h.sendEmergencyMode(3);
        h.unblockHarlek();
        // The four V1 commands arrive as four requests; their order is not checked.
        QVERIFY(waitFor([&] { return air.requests.size() >= 4; }));
        QVERIFY(air.requests.contains(">*>wh"));
        QVERIFY(air.requests.contains(">*>V8"));
        QVERIFY(air.requests.contains(QByteArray::fromHex("3e2a3e63450800b2aa")));
        QVERIFY(air.requests.contains(">*>F"));
    }

    void aciLinkCommandsAndForwards()
    {
        V1Aircraft air;
        QVERIFY(air.listenTcp());
        KorvelPacketHandler h;
        h.setDetectionInterval(20);
        QSignalSpy aciUsing(&h, &KorvelPacketHandler::comACIusing);
        h.setDevice(connectTo(air));
        QVERIFY(waitFor([&] { return h.comType() == 2; }));
        // On an ACI link, battery type, emergency mode and unblock reach nothing, while come home
        // goes to the ACI side.
        h.sendBatteryType(1);
        h.sendEmergencyMode(2);
        h.unblockHarlek();
        h.comeHome();
        QCOMPARE(m_aci->homes, 1);
        QTest::qWait(50);  // only to show that nothing reaches the aircraft
        QCOMPARE(air.requests.size(), 0);

        // The ACI side's initDone is what announces comACIusing.
        emit m_aci->initDone();
        QCOMPARE(aciUsing.count(), 1);
        QSignalSpy pitch(&h, &KorvelPacketHandler::pitchUpdate);
        QSignalSpy gps(&h, &KorvelPacketHandler::gpsQualityUpdate);
        QSignalSpy fly(&h, &KorvelPacketHandler::wpV1Flying);
        QSignalSpy reached(&h, &KorvelPacketHandler::wpV1waypointreached);
        QSignalSpy finished(&h, &KorvelPacketHandler::wpV1Finished);
        QSignalSpy battery(&h, &KorvelPacketHandler::batteryQualityUpdate);
        QSignalSpy link(&h, &KorvelPacketHandler::linkQualityUpdate);
        QSignalSpy home(&h, &KorvelPacketHandler::homePosition);
        emit m_aci->pitchUpdate(3.5);
        emit m_aci->gpsQuality(77);
        // navfly2WP maps to wpV1Flying, navWPFinished to wpV1waypointreached, and navStop to
        // wpV1Finished.
        emit m_aci->navfly2WP(4);
        emit m_aci->navWPFinished(4);
        emit m_aci->navStop();
        emit m_aci->batteryQuality(64);
        ZEPH_RF_API_LINKINFO_REDUCED li{};
        li.quality[0] = 2; li.quality[1] = 2; li.quality[2] = 5; li.quality[3] = 5;
        emit m_aci->linkInfo(li);
        ZEPH_MSG_HOME_POSITION hp{};
        hp.latitude = 481234567;
        hp.longitude = -116000000;
        emit m_aci->homePositionUpdate(hp);
        QCOMPARE(pitch.at(0).at(0).toDouble(), 3.5);
        QCOMPARE(gps.at(0).at(0).toInt(), 77);
        QCOMPARE(fly.at(0).at(0).toInt(), 4);
        QCOMPARE(reached.at(0).at(0).toInt(), 4);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(battery.at(0).at(0).toInt(), 64);
        QCOMPARE(link.at(0).at(0).toInt(), 20);  // min(4 * 5, 10 * 3.34)
        // Home comes as longitude then latitude, each divided by 10^7: -116000000 gives -11.6 and
        // 481234567 gives 48.1234567.
        QCOMPARE(home.at(0).at(0).toDouble(), -11.6);
        QCOMPARE(home.at(0).at(1).toDouble(), 48.1234567);

        // Waypoint calls pass straight through to the ACI side, and the stop returns its value.
        h.clearAciWaypoints();
        h.addAciWaypoint(ZEPH_WAYPOINT{}, 11);
        h.startAciWaypointUpload();
        QCOMPARE(m_aci->kinds, QList<int>{11});
        QCOMPARE(m_aci->uploads, 1);
        QCOMPARE(h.stopAciWaypointFlight(), 7);

        // ACI frames reach the aircraft unchanged.
        emit m_aci->write2Device(">*>F");
        // Bytes the ACI side writes reach the aircraft unchanged.
        QVERIFY(waitFor([&] { return air.requests.contains(">*>F"); }));
    }

    // What a planning tab opened now is given: the last value of each field
    // of this connection, whichever protocol raised it.
    void telemetryOfTheConnection()
    {
        V1Aircraft v1;
        QVERIFY(v1.listenTcp());
        KorvelPacketHandler h;
        h.setDetectionInterval(50);
        h.setDevice(connectTo(v1));
        v1.sendLink();
        QSignalSpy battery(&h, &KorvelPacketHandler::batteryQualityUpdate);
        v1.sendTelemetry(V1Aircraft::Telemetry());
        QVERIFY(waitFor([&] { return !battery.isEmpty(); }));
        // QCOMPARE inside a lambda returns only from the lambda, so each call is followed by a
        // check of currentTestFailed.
        const auto v1Values = [](const LinkTelemetry &t) {
            QCOMPARE(t.linkQuality, std::optional<int>(95));
            QCOMPARE(t.batteryQuality, std::optional<int>(75));
            QCOMPARE(t.batteryVoltage, std::optional<double>(16.4));
            QCOMPARE(t.batteryState, std::optional<int>(0));
            QCOMPARE(t.gpsQuality, std::optional<int>(80));
            QCOMPARE(t.satellites, std::optional<int>(9));
            QCOMPARE(t.height, std::optional<double>(12.5));
            QCOMPARE(t.flightTime, std::optional<unsigned short>(65));
            QCOMPARE(t.position, std::optional<QPointF>(QPointF(11.005, 48.005)));
            // The ACI-only fields stay empty on a V1 connection.
            QVERIFY(!t.gpsHeight && !t.home && !t.gasReading);
        };
        v1Values(h.telemetry());
        if (QTest::currentTestFailed())
            return;
        // A closed link keeps what it knew.
        h.closeDevice();
        v1Values(h.telemetry());
        if (QTest::currentTestFailed())
            return;

        // The next connection starts empty; ACI values are kept as V1's.
        V1Aircraft silent;
        QVERIFY(silent.listenTcp());
        h.setDevice(connectTo(silent));
        // A new device clears the telemetry before any record arrives.
        QVERIFY(!h.telemetry().batteryQuality && !h.telemetry().satellites);
        QVERIFY(waitFor([&] { return h.protocol() == LinkProtocol::Aci; }));
        // ACI values go into the same fields the V1 records fill.
        emit m_aci->batteryQuality(64);
        emit m_aci->gpsHeightUpdate(432.1);
        emit m_aci->gasSensorUpdate(1234);
        ZEPH_RF_API_LINKINFO_REDUCED li{};
        li.quality[0] = 2; li.quality[1] = 2; li.quality[2] = 5; li.quality[3] = 5;
        emit m_aci->linkInfo(li);
        ZEPH_MSG_HOME_POSITION hp{};
        hp.latitude = 480000000;
        hp.longitude = 110000000;
        emit m_aci->homePositionUpdate(hp);
        const LinkTelemetry &t = h.telemetry();
        QCOMPARE(t.batteryQuality, std::optional<int>(64));
        QCOMPARE(t.gpsHeight, std::optional<double>(432.1));
        QCOMPARE(t.gasReading, std::optional<int>(1234));
        QCOMPARE(t.linkQuality, std::optional<int>(20));
        // Home is stored as (longitude, latitude): 110000000 and 480000000 become 11.0 and 48.0.
        QCOMPARE(t.home, std::optional<QPointF>(QPointF(11.0, 48.0)));
        // Fields only V1 fills stay empty on the ACI connection.
        QVERIFY(!t.satellites && !t.flightTime && !t.position);
    }

    void v3LinkInfoQuality_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("quality");
        QTest::newRow("2,2,5,5") << QByteArray::fromHex("02020505") << 20;
        QTest::newRow("strong") << QByteArray::fromHex("0b0b1010") << 100;
        QTest::newRow("b limits") << QByteArray::fromHex("20200505") << 33;
        // Quality from the four bytes: 2,2,5,5 gives 20; 11,11,16,16 gives 100; 32,32,5,5 gives
        // 33; all zero gives 0.
        QTest::newRow("none") << QByteArray::fromHex("00000000") << 0;
    }
    void v3LinkInfoQuality()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, quality);
        KorvelPacketHandler h;
        QSignalSpy link(&h, &KorvelPacketHandler::linkQualityUpdate);
        ZEPH_RF_API_LINKINFO_REDUCED r{};
        std::memcpy(r.quality, bytes.constData(), 4);
        // Called directly, with no device or protocol set.
        h.v3LinkInfo(r);
        QCOMPARE(link.at(0).at(0).toInt(), quality);
    }

    void lostTcpLinkIsNoticed()
    {
        V1Aircraft air;
        QVERIFY(air.listenTcp());
        KorvelPacketHandler h;
        QSignalSpy closed(&h, &KorvelPacketHandler::deviceClosed);
        h.setDevice(connectTo(air));
        air.sendLink();
        QVERIFY(waitFor([&] { return h.comType() == 1; }));
        // When the aircraft closes the socket, the handler notices without being asked: one
        // deviceClosed, and the type goes back to undecided.
        air.closeLink();
        QVERIFY(waitFor([&] { return closed.count() == 1; }));
        QVERIFY(!h.isConnected());
        QCOMPARE(h.comType(), 0);
        QTest::qWait(50);  // only to show that no second close follows
        QCOMPARE(closed.count(), 1);
    }

    void serialPortOverPty()
    {
        V1Aircraft air;
        QVERIFY(air.openPty());
        KorvelPacketHandler h;
        QSignalSpy v1(&h, &KorvelPacketHandler::comV1using);
        QSignalSpy closed(&h, &KorvelPacketHandler::deviceClosed);
        // The port is set up and opened here and then handed over already open.
        auto *port = new QSerialPort(air.programPort());
        port->setBaudRate(57600);
        QVERIFY(port->open(QIODevice::ReadWrite));
        h.setDevice(port);
        air.sendLink();
        QVERIFY(waitFor([&] { return v1.count() == 1; }));
        h.comeHome();
        QVERIFY(waitFor([&] { return air.requests.contains(">*>wh"); }));

        // Other serial errors leave the link open; a vanished port closes it.
        h.serialError(QSerialPort::ParityError);
        // A parity error leaves the link open; only the vanished port that follows closes it,
        // once.
        QVERIFY(h.isConnected());
        air.closeLink();
        QVERIFY(waitFor([&] { return closed.count() == 1; }));
        QVERIFY(!h.isConnected());
    }

    void destructionStopsAciSide()
    {
        m_shutdowns = 0;
        { KorvelPacketHandler h; }
        // The handler's destruction shuts the ACI side down exactly once.
        QCOMPARE(m_shutdowns, 1);
    }

    // ---- V1 waypoint flight ----

    void startNeedsOpenLinkAndClearedAbort()
    {
        V1Aircraft air;
        QVERIFY(air.listenTcp());
        KorvelPacketHandler h;
        h.addV1Waypoint(waypoint(1));
        // A start needs an open device.
        QVERIFY(!h.startV1WaypointFlight(1));  // no device
        h.setDevice(connectTo(air));
        // The abort flag is set from construction, so a start also needs setV1WPaborted(false)
        // first.
        QVERIFY(!h.startV1WaypointFlight(1));  // aborted since construction
        h.setV1WPaborted(false);
        QVERIFY(h.startV1WaypointFlight(1));
        QVERIFY(waitFor([&] { return air.waypoints.size() == 1; }));
    }

    void v1ResendsKeepTheirSecond()
    {
        // A coarse timer fires up to 5 % early or late; the resends must not drift.
        KorvelPacketHandler h;
        // Checks the resend timer's type, not its timing.
        QCOMPARE(h.v1ResendTimerType(), Qt::PreciseTimer);
    }

    void flightFromWaypoint5WithLossAndCorruption()
    {
        V1Aircraft air;
        QVERIFY(air.listenTcp());
        KorvelPacketHandler h;
        // A 40 ms resend makes the lost acknowledgements cost little time.
        h.setV1ResendInterval(40);
        h.setDevice(connectTo(air));
        air.sendLink();
        QVERIFY(waitFor([&] { return h.comType() == 1; }));

        QStringList events;
        connect(&h, &KorvelPacketHandler::wpV1Flying, this, [&](int n) { events << QString("fly %1").arg(n); });
        connect(&h, &KorvelPacketHandler::wpV1waypointreached, this, [&](int n) { events << QString("reached %1").arg(n); });
        connect(&h, &KorvelPacketHandler::wpV1Sending, this, [&] { events << "sending"; });
        connect(&h, &KorvelPacketHandler::wpV1reachedPos, this, [&] { events << "pos"; });
        connect(&h, &KorvelPacketHandler::wpV1reachedPos20m, this, [&] { events << "20m"; });
        connect(&h, &KorvelPacketHandler::wpV1Finished, this, [&] { events << "finished"; });
        QSignalSpy unmark(&h, &KorvelPacketHandler::unmarkSince);

        h.clearV1Waypoints();
        for (int i = 5; i <= 7; ++i)
            h.addV1Waypoint(waypoint(i));
        h.setV1WPaborted(false);
        air.dropAcks = 2;     // two acknowledgements lost
        air.corruptAcks = 1;  // one arrives with a wrong code
        QVERIFY(h.startV1WaypointFlight(5));
        // The start first emits unmarkSince with the starting waypoint.
        QCOMPARE(unmark.at(0).at(0).toInt(), 5);
        QVERIFY(waitFor([&] { return events.contains("fly 5"); }));
        // Two dropped and one corrupted acknowledgement mean three unacknowledged sends, and the
        // fourth copy is acknowledged.
        QCOMPARE(air.waypoints.size(), 4);  // sent until acknowledged
        for (const QByteArray &w : qAsConst(air.waypoints))
            QCOMPARE(w, bytesOf(waypoint(5)));

        // A corrupted status frame is ignored; bits 0 and 1 together report
        // the position before the waypoint.
        QByteArray bad = V1Aircraft::frame(100, V1Aircraft::lowPrio3(0x0003));
        // Flipping one bit in the record must make the handler drop the frame; only the good copy
        // sent next counts.
        bad[10] = char(bad[10] ^ 0x02);
        air.send(bad);
        air.sendNavStatus(0x0003);
        QVERIFY(waitFor([&] { return events.contains("fly 6"); }));
        // Bits 0 and 1 give "pos", then the reach of 5, the send of the next waypoint and its
        // flight.
        QCOMPARE(events, (QStringList{"fly 5", "pos", "reached 5", "sending", "fly 6"}));
        QCOMPARE(air.waypoints.last(), bytesOf(waypoint(6)));

        // Bit 1 held over several records counts once.
        air.sendNavStatus(0x0002);
        // A reach counts when bit 1 rises. The first 0x0002 follows 0x0003, which already had bit
        // 1, so it counts nothing. 0x0006 adds bit 2 ("20m"), and 0 followed by 2 reaches 6.
        air.sendNavStatus(0x0006);
        air.sendNavStatus(0x0000);
        air.sendNavStatus(0x0002);
        QVERIFY(waitFor([&] { return events.contains("fly 7"); }));
        // Again 0 then 2, the reach of the last waypoint, which ends the flight.
        air.sendNavStatus(0x0000);
        air.sendNavStatus(0x0002);
        QVERIFY(waitFor([&] { return events.contains("finished"); }));
        QCOMPARE(events.mid(5), (QStringList{"20m", "reached 6", "sending", "fly 7", "reached 7", "finished"}));
        QVERIFY(!h.isV1FlightActive());
        const int sent = air.waypoints.size();
        // The resend timer must have stopped at the end; 120 ms covers three 40 ms intervals.
        QTest::qWait(120);  // only to show that nothing is resent after the end (interval 40 ms)
        QCOMPARE(air.waypoints.size(), sent);
    }

    // An acknowledgement late past the waypoint's reach, or a second one of
    // a resent waypoint, marks nothing: the waypoint stays reached.
    void lateAcknowledgementsMarkNothing()
    {
        V1Aircraft air;
        QVERIFY(air.listenTcp());
        KorvelPacketHandler h;
        h.setDevice(connectTo(air));
        air.sendLink();
        QVERIFY(waitFor([&] { return h.comType() == 1; }));
        QStringList events;
        connect(&h, &KorvelPacketHandler::wpV1Flying, this, [&](int n) { events << QString("fly %1").arg(n); });
        connect(&h, &KorvelPacketHandler::wpV1waypointreached, this,
                [&](int n) { events << QString("reached %1").arg(n); });
        connect(&h, &KorvelPacketHandler::wpV1Finished, this, [&] { events << "finished"; });
        h.clearV1Waypoints();
        h.addV1Waypoint(waypoint(1));
        h.addV1Waypoint(waypoint(2));
        h.setV1WPaborted(false);
        QVERIFY(h.startV1WaypointFlight(1));
        QVERIFY(waitFor([&] { return events.contains("fly 1"); }));
        // An extra acknowledgement while waypoint 1 is flying must not mark or send anything.
        h.ackV1Waypoint();  // the second acknowledgement of a resent waypoint
        LCD_INFO_LOW_PRIO_PART3 r{};
        r.nav_status = 0x0002;
        // Bit 1 rising reaches 1 and starts waypoint 2.
        h.packetLCDINFOLOWPRIO3(r);
        QVERIFY(waitFor([&] { return events.contains("fly 2"); }));
        r.nav_status = 0x0000;
        h.packetLCDINFOLOWPRIO3(r);
        r.nav_status = 0x0002;
        h.packetLCDINFOLOWPRIO3(r);
        // An acknowledgement after the flight has finished changes nothing in the events.
        h.ackV1Waypoint();  // waypoint 2's, arriving after its reach
        QCOMPARE(events, (QStringList{"fly 1", "reached 1", "fly 2", "reached 2", "finished"}));
    }

    void abortStopsSending()
    {
        V1Aircraft air;
        QVERIFY(air.listenTcp());
        KorvelPacketHandler h;
        h.setV1ResendInterval(30);
        QTcpSocket *link = connectTo(air);
        QVERIFY(link);
        qint64 written = 0;
        // Counts every byte the program writes, so the check below can tell when all of them have
        // arrived.
        connect(link, &QIODevice::bytesWritten, this, [&written](qint64 n) { written += n; });
        h.setDevice(link);
        // Without acknowledgements the waypoint is resent every 30 ms until the stop.
        air.autoAck = false;
        h.addV1Waypoint(waypoint(1));
        h.addV1Waypoint(waypoint(2));
        h.setV1WPaborted(false);
        QVERIFY(h.startV1WaypointFlight(3));
        QVERIFY(waitFor([&] { return air.waypoints.size() >= 2; }));  // resending
        // Setting the abort flag returns 3 here, the number the start was given.
        QCOMPARE(h.setV1WPaborted(true), 3);
        // Records written before the stop may still be on their way: count
        // once every byte the program wrote has arrived.
        QVERIFY(waitFor([&] { return link->bytesToWrite() == 0 && air.raw.size() == written; }));
        // Counted only after everything has arrived, so a copy still in transit is not mistaken
        // for a resend.
        const int sent = air.waypoints.size();
        QTest::qWait(150);  // only to show that nothing is resent after the stop (interval 30 ms)
        QCOMPARE(air.waypoints.size(), sent);
        // A reached bit after the stop marks nothing.
        QSignalSpy reached(&h, &KorvelPacketHandler::wpV1waypointreached);
        // A rising bit 1 after the abort must not give a reach.
        air.sendNavStatus(0x0002);
        QTest::qWait(100);  // only to show that no reach is marked
        QCOMPARE(reached.count(), 0);
    }

    void pilotAbortEndsFlight()
    {
        KorvelPacketHandler h;
        V1Aircraft air;
        QVERIFY(air.listenTcp());
        h.setDevice(connectTo(air));
        h.addV1Waypoint(waypoint(1));
        h.setV1WPaborted(false);
        QVERIFY(h.startV1WaypointFlight(1));
        QSignalSpy aborted(&h, &KorvelPacketHandler::wpV1Pilotaborted);
        QSignalSpy reached(&h, &KorvelPacketHandler::wpV1waypointreached);
        LCD_INFO_LOW_PRIO_PART3 r{};
        r.nav_status = 0x0008;
        // Bit 3 (0x0008) ends the flight as a pilot abort.
        h.packetLCDINFOLOWPRIO3(r);
        QCOMPARE(aborted.count(), 1);
        QVERIFY(!h.isV1FlightActive());
        r.nav_status = 0x000A;
        // 0x000A has bit 1 set, but since the flight has ended it marks no reach.
        h.packetLCDINFOLOWPRIO3(r);
        QCOMPARE(reached.count(), 0);
    }

    void linkClosedMidUpload()
    {
        V1Aircraft air;
        QVERIFY(air.listenTcp());
        KorvelPacketHandler h;
        h.setV1ResendInterval(30);
        QSignalSpy closed(&h, &KorvelPacketHandler::deviceClosed);
        QSignalSpy reached(&h, &KorvelPacketHandler::wpV1waypointreached);
        h.setDevice(connectTo(air));
        // The aircraft closes the link after the first waypoint, so the upload is cut off midway.
        air.closeAfterWaypoints = 1;
        h.addV1Waypoint(waypoint(1));
        h.setV1WPaborted(false);
        QVERIFY(h.startV1WaypointFlight(1));
        QVERIFY(waitFor([&] { return closed.count() == 1; }));
        // Losing the link ends the flight.
        QVERIFY(!h.isV1FlightActive());
        QTest::qWait(100);  // the resend timer is stopped: nothing is written to the closed link
        LCD_INFO_LOW_PRIO_PART3 r{};
        r.nav_status = 0x0002;
        // A status record handed over after the close marks nothing.
        h.packetLCDINFOLOWPRIO3(r);
        QCOMPARE(reached.count(), 0);
    }

    // Each way a V1 flight ends ends it once: it no longer runs, its plan is
    // told what became of it, and no waypoint of it goes to the aircraft
    // after the end (the one awaiting its acknowledgement is resent until
    // then). Come Home tells where the flight stood: the aircraft has
    // taken none of its waypoints, so it did not start.
    void v1FlightEndsOnce_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<QStringList>("told");
        QTest::newRow("done") << "done" << QStringList{"finished"};
        QTest::newRow("aborted by the pilot") << "aborted" << QStringList{"aborted"};
        QTest::newRow("stopped") << "stopped" << QStringList();
        QTest::newRow("come home") << "come home" << QStringList{"called home, not started at 1"};
        QTest::newRow("link lost") << "link lost" << QStringList{"link lost"};
    }
    void v1FlightEndsOnce()
    {
        QFETCH(QString, end);
        QFETCH(QStringList, told);
        V1Aircraft air;
        QVERIFY(air.listenTcp());
        KorvelPacketHandler h;
        h.setV1ResendInterval(30);
        h.setDevice(connectTo(air));
        air.sendLink();
        QVERIFY(waitFor([&] { return h.comType() == 1; }));
        // The plan lives on the stack; recordEnds ties its list and connections to it, so both end
        // with the test.
        QObject plan;
        QStringList *ends = recordEnds(&h, &plan);
        air.autoAck = false;
        h.addV1Waypoint(waypoint(1));
        // Binds the flight to the plan, which is where the end signals are aimed.
        h.beginFlight(&plan, "plan");
        h.setV1WPaborted(false);
        QVERIFY(h.startV1WaypointFlight(1));
        // At least two copies show that the waypoint is still awaiting its acknowledgement when
        // the end comes.
        QVERIFY(waitFor([&] { return air.waypoints.size() >= 2; }));  // resent

        if (end == "done")
            air.sendNavStatus(0x0002);
        else if (end == "aborted")
            air.sendNavStatus(0x0008);
        else if (end == "stopped")
            h.stopWaypointFlight();
        else if (end == "come home")
            h.comeHome();
        else
            air.closeLink();
        QVERIFY(waitFor([&] { return !h.isFlightRunning(); }));
        QVERIFY(!h.isV1FlightActive());
        QCOMPARE(*ends, told);
        // With the link gone, nothing can be written afterwards, so the later checks apply only to
        // the other rows.
        if (end == "link lost")
            return;
        // Timers fire in the order they fall due: once this one has, a
        // resend the end left running would have been written.
        bool resendDue = false;
        // 40 ms is past the 30 ms resend interval, so a resend the end failed to stop would come
        // before this timer fires.
        QTimer::singleShot(40, Qt::PreciseTimer, &air, [&] { resendDue = true; });
        QVERIFY(waitFor([&] { return resendDue; }));
        // Stopped or called home, the flight sends nothing until a start is
        // allowed again.
        if (end == "stopped" || end == "come home")
            h.wpV1sendWP();
        // The request list after this marker must hold only the marker.
        h.unblockHarlek();  // a mark: what came after it was written after the end
        QVERIFY(waitFor([&] { return air.count(">*>F") == 1; }));
        const QList<QByteArray> since = air.requests.mid(air.requests.indexOf(">*>F"));
        QCOMPARE(since, QList<QByteArray>{">*>F"});
        // Only the come-home row sends one come-home request.
        QCOMPARE(air.comeHomeRequests(), end == "come home" ? 1 : 0);
        // A reached bit after the end marks nothing.
        QSignalSpy reached(&h, &KorvelPacketHandler::wpV1waypointreached);
        air.sendNavStatus(0x0000);
        air.sendNavStatus(0x0002);
        air.sendLink();
        // Created before the event loop runs, so the spy sees the link record sent after the bits.
        // Waiting for it proves the bits were read first.
        QSignalSpy link(&h, &KorvelPacketHandler::linkQualityUpdate);
        QVERIFY(waitFor([&] { return link.count() == 1; }));  // read after the bits
        QCOMPARE(reached.count(), 0);
        QCOMPARE(*ends, told);
    }

    // Each way an ACI flight ends, told by the ACI side or asked of it, ends
    // it once. A lost link leaves the aircraft flying it: until the aircraft
    // of the next link tells, that flight stands between it and any start.
    void aciFlightEndsOnce_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<QStringList>("told");
        QTest::newRow("done") << "done" << QStringList{"finished"};
        QTest::newRow("done at a held waypoint") << "done at" << QStringList{"done at 4 of 6"};
        QTest::newRow("aborted by the aircraft") << "aborted" << QStringList{"ended by the aircraft"};
        QTest::newRow("stopped") << "stopped" << QStringList();
        QTest::newRow("come home") << "come home" << QStringList{"called home, started at 5"};
        QTest::newRow("link lost") << "link lost" << QStringList{"link lost"};
    }
    void aciFlightEndsOnce()
    {
        QFETCH(QString, end);
        QFETCH(QStringList, told);
        KorvelPacketHandler h;
        h.setDetectionInterval(10);
        // A fresh QBuffer never delivers bytes, so after the 10 ms detection interval the handler
        // chooses ACI. Each call replaces the previous device.
        const auto aciLink = [&h] {
            auto *buffer = new QBuffer;
            buffer->open(QIODevice::ReadWrite);
            h.setDevice(buffer);
            return waitFor([&] { return h.comType() == 2; });
        };
        QVERIFY(aciLink());
        QObject plan;
        QStringList *ends = recordEnds(&h, &plan);
        h.beginFlight(&plan, "plan");
        // Starting the ACI upload is what makes the flight count as running.
        h.startAciWaypointUpload();
        QVERIFY(h.isFlightRunning());

        if (end == "done")
            emit m_aci->navStop();
        else if (end == "done at")
            emit m_aci->flightDoneAt(4, 6);
        else if (end == "aborted")
            emit m_aci->flightAborted();
        else if (end == "stopped")
            h.stopWaypointFlight();
        else if (end == "come home")
            h.comeHome();
        else
            h.closeDevice();
        QVERIFY(!h.isFlightRunning());
        QCOMPARE(*ends, told);
        if (end == "link lost") {
            // On a new link, the flight lost with the old one is reported as LinkLost until the
            // ACI side tells that it ended.
            QVERIFY(aciLink());
            QCOMPARE(h.unknownFlight(), KorvelPacketHandler::UnknownFlight::LinkLost);
            emit m_aci->lostFlightEnded(false);
            // That end is told to the same plan, after "link lost".
            told << "ended while the link was lost";
            QCOMPARE(*ends, told);
        }
        QCOMPARE(h.unknownFlight(), KorvelPacketHandler::UnknownFlight::None);
        // The plan stays set after the end, so late reports still reach it.
        QCOMPARE(h.flightPlan(), &plan);  // late reports still go to it
    }

    void sentWaypointsLeaveNoTraceWhileTracerIsOff()
    {
        QTemporaryDir dir;
        V1Aircraft air;
        QVERIFY(air.listenTcp());
        KorvelPacketHandler h;
        h.setDevice(connectTo(air));
        h.addV1Waypoint(waypoint(1));
        h.setV1WPaborted(false);
        QVERIFY(h.startV1WaypointFlight(1));
        // Starting a flight with the tracer off writes no trace file.
        QVERIFY(!h.tracer()->isEnabled());
        QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());

        // Switched on, every sent waypoint becomes one record behind the
        // head of three strings (24, 4 and 12 characters).
        const QString path = dir.filePath("link.zt1");
        QVERIFY(h.tracer()->start(path));
        h.wpV1sendWP();
        QVERIFY(h.tracer()->stop());
        // Head: the magic's 24 characters as 4 + 48 bytes, the version's 4 as 4 + 8, and the
        // time's 12 as 4 + 24, 92 bytes in all.
        const qint64 head = (4 + 48) + (4 + 8) + (4 + 24);
        // One record: 19 head bytes plus a 28-byte waypoint payload.
        QCOMPARE(QFileInfo(path).size(), head + 4 + 6 + 4 + 1 + 4 + 28);
    }
};

KORVEL_TEST_MAIN(TestLinkHandler)
#include "test_linkhandler.moc"
