#pragma once
// What the planning-window tests need of a live link: a planning tab on the
// fixture map, a loopback TCP socket to a simulated aircraft, a link handler
// whose ACI side reads no joystick, a gas alarm that makes no sound, and a
// clean slate of what links share between tests.
#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QtEndian>
#include <functional>
#include <memory>

#include "link/comaci.h"
#include "link/gassensor.h"
#include "link/gassensorstatuswidget.h"
#include "link/joystick.h"
#include "../maps/wpfixture.h"
#include "link/korvelpackethandler.h"
#include "link/v1records.h"
#include "maps/wpdata.h"
#include "planner/wpmain.h"
#include "planner/wptoolline.h"
#include "support/aciaircraft.h"
#include "support/testkit.h"
#include "support/v1aircraft.h"

namespace LinkFixture {

// The toolkit's sample loader, started by a real alarm, may still be loading
// when the test process ends, and a loader thread that outlives the
// application crashes the exit.
struct SilentAlarm : GasAlarmSound {
    void setLoopCount(int count) override { m_loops = count; }
    int loopCount() const override { return m_loops; }
    bool isPlaying() const override { return false; }
    void play() override {}
    int m_loops = -1;
};

// Forgets what one test's links leave for the next: the edge memory all
// handlers share (preset bit, navigation status) and the shared gas readings.
inline void resetShared()
{
    KorvelPacketHandler::resetEdgeMemory();
    GasSensor::resetShared();
}

// A planning tab on map with count waypoints of one type, its status page
// shown; the waypoints lie in a row south of the map's north edge by south
// degrees.
inline WPMain *planTab(KorvelPacketHandler *handler, const QString &map, int count, int type,
                       double south = 2e-3)
{
    auto *plan = new WPData;
    plan->loadMapImage(map);
    auto *w = new WPMain(handler, plan);
    w->resize(1000, 700);
    for (int k = 1; k <= count; ++k)
        w->addWP(WPFixture::Typed().at({WPFixture::west + k * 1e-3, WPFixture::north - south})
                     .height(20).trigger().pitch(-90).pictures(1).posAcc(2.5)
                     .wait(type == 3 ? 3.0 : 0.0).maxSpeed(80).type(type).speed(4.0f)
                     .acc(3.0f));
    w->toolLine()->setGeneralToolLine();
    return w;
}

// A socket connected to port on 127.0.0.1, or nullptr.
inline QTcpSocket *connectTo(quint16 port)
{
    auto *socket = new QTcpSocket;
    socket->connectToHost(QHostAddress::LocalHost, port);
    if (!socket->waitForConnected(KorvelTest::kWaitMs)) {
        delete socket;
        return nullptr;
    }
    return socket;
}

// A handler with the real ACI side (no joystick) that chooses ACI after 50 ms.
inline std::unique_ptr<KorvelPacketHandler> aciHandler()
{
    KorvelPacketHandler::setAciFactory([] {
        auto *c = new ComACI;
        c->setJoystickSource(std::make_unique<NoJoystickSource>());
        return c;
    });
    auto h = std::make_unique<KorvelPacketHandler>();
    KorvelPacketHandler::setAciFactory(nullptr);
    h->setDetectionInterval(50);
    return h;
}

// An ACI link on h to ac, its lists negotiated.
inline bool connectAci(KorvelPacketHandler *h, KorvelTest::AciAircraft &ac)
{
    if (!ac.tcpPort() && !ac.listenTcp())
        return false;
    QSignalSpy ready(h, &KorvelPacketHandler::comACIusing);
    h->setDetectionInterval(50);
    QTcpSocket *socket = connectTo(ac.tcpPort());
    if (!socket)
        return false;
    h->setDevice(socket);
    return KorvelTest::waitFor([&] { return ready.size() == 1; }) &&
           h->protocol() == LinkProtocol::Aci;
}

// A V1 link on h to ac, chosen by the aircraft's link record.
inline bool connectV1(KorvelPacketHandler *h, KorvelTest::V1Aircraft &ac)
{
    if (!ac.tcpPort() && !ac.listenTcp())
        return false;
    // The link record must come before the handler falls back to ACI, on
    // a busy machine too.
    h->setDetectionInterval(KorvelTest::kWaitMs);
    QTcpSocket *socket = connectTo(ac.tcpPort());
    if (!socket)
        return false;
    h->setDevice(socket);
    if (!KorvelTest::waitFor([&] { return ac.hasPeer(); }))
        return false;
    ac.sendLink();
    return KorvelTest::waitFor([&] { return h->protocol() == LinkProtocol::V1; });
}

// One aircraft of either protocol behind one handler, with what a test
// needs to hold it, to let it fly on and to read what it was sent.
struct Aircraft {
    bool aci = false;
    KorvelTest::V1Aircraft v1;
    KorvelTest::AciAircraft ac;
    std::unique_ptr<KorvelPacketHandler> h = aciHandler();
    bool holdAt2 = true;  // stays on its way to waypoint 3 once 2 is reached
    bool slowAt2 = false;  // V1: also reads nothing more then, until v1.readOn()

    bool connect()
    {
        if (aci) {
            ac.autoFly = true;
            // The program reads the aircraft's variables at its own pace: on
            // a busy machine two quick steps may read as one, and the last
            // waypoint's own report would be missed.
            ac.flyDelayMs = 100;
            QObject::connect(&ac, &KorvelTest::AciAircraft::waypointReached, &ac, [this](int n) {
                if (n == 2 && holdAt2)
                    ac.autoFly = false;
            });
            return connectAci(h.get(), ac);
        }
        v1.autoFly = true;
        QObject::connect(&v1, &KorvelTest::V1Aircraft::waypointReached, &v1, [this] {
            if (v1.reached == 2 && holdAt2) {
                v1.autoFly = false;
                v1.holdReading = slowAt2;
            }
        });
        return connectV1(h.get(), v1);
    }
    void flyOn()
    {
        holdAt2 = false;
        ac.autoFly = v1.autoFly = true;
    }
    // The link dropped by the aircraft's side (a radio unplugged, a bridge
    // that went away).
    bool dropLink()
    {
        if (aci)
            ac.closeLink();
        else
            v1.closeLink();
        return KorvelTest::waitFor([&] {
            return h->protocol() == LinkProtocol::None && !(aci ? ac.hasPeer() : v1.hasPeer());
        });
    }
    // A new link to the same aircraft.
    bool reconnect() { return aci ? connectAci(h.get(), ac) : connectV1(h.get(), v1); }
    // ACI: the aircraft's variables until cond holds: a real one sends
    // them all the time.
    bool tellUntil(const std::function<bool()> &cond)
    {
        return KorvelTest::waitFor([&] {
            ac.sendVarPackets();
            return cond();
        });
    }
    // The latitude of every waypoint record the aircraft took, in order.
    QList<qint32> latitudes() const
    {
        QList<qint32> out;
        const int offset = aci ? 2 : 16;
        for (const QByteArray &r : aci ? ac.storedWaypoints.toList() : v1.waypoints)
            out << qFromLittleEndian<qint32>(r.constData() + offset);
        return out;
    }
    // V1: a request the program sends only when asked, written now. The
    // aircraft gets the program's writes in the order they were made, so
    // what it gets after this was sent later, however late it arrives.
    void markNow() { h->unblockHarlek(); }
    bool markArrived() const { return v1.count(kMark) > 0; }
    // The latitude of every waypoint the aircraft got after the mark.
    QList<qint32> latitudesSinceMark() const
    {
        QList<qint32> out;
        bool since = false;
        for (const QByteArray &r : v1.requests) {
            since = since || r == kMark;
            if (since && r.startsWith(">*>ws"))
                out << qFromLittleEndian<qint32>(r.constData() + 5 + 16);
        }
        return out;
    }
    static constexpr const char *kMark = ">*>F";
    // Whether the link still flies the plan at this latitude.
    bool flies(qint32 latitude) const
    {
        if (aci) {
            auto *c = static_cast<ComACI *>(h->comACI());
            return c->isFlightActive() && c->waypointAt(0).latitude == latitude;
        }
        return h->isV1FlightActive() && latitudes().last() == latitude;
    }
    bool stopped() const { return aci ? !ac.flying() : !h->isV1FlightActive(); }
    // The latitude of w's waypoints as this link sends it.
    qint32 latitudeOf(WPMain *w) const
    {
        const double latitude = w->getWPData()->record(1).latitude;
        return aci ? zephDegreesToFixed(latitude) : v1DegreesToFixed(latitude);
    }
};

}  // namespace LinkFixture
