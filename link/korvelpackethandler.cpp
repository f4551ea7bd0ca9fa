/*
 * Links the program to an aircraft over one QIODevice and speaks one of two protocols on it, V1 or
 * ACI, chosen afresh for each link. Incoming bytes first go to the V1 parser (ComV1). Its first
 * link record selects V1; if none arrives before the single-shot detection timer fires, ACI
 * (KorvelAciLink) is chosen and receives every later byte. Readings from both sides come out as
 * one common set of signals, which keepTelemetry also copies into a snapshot. A waypoint flight is
 * tracked by m_flight for the flight as a whole and by m_v1 for V1's one-waypoint-at-a-time
 * sending; both change only through setFlight and setV1, so tellFlight sees each change.
 */
#include "link/korvelpackethandler.h"

#include <QAbstractSocket>
#include <QDebug>
#include <QIODevice>
#include <cstring>

#include "core/prompt/flightreach.h"
#include "link/comaci.h"
#include "link/comtracer.h"
#include "link/comv1.h"
#include "link/gassensor.h"

namespace {
// Kept once for the whole program: the first high-priority record after
// start-up with the preset bit set counts as a rising edge.
quint16 g_lastPresetBit = 0;
// Last nav_status word of a V1 part-3 record. Like the preset bit, it is shared by every handler,
// so only bits that newly rise act. resetEdgeMemory clears both.
quint16 g_lastNavStatus = 0;

// When set, the factory builds the ACI object instead of a plain ComACI. It may return null, which
// leaves the handler without ACI; the handler deletes whatever it returns.
KorvelPacketHandler::AciFactory &aciFactory()
{
    static KorvelPacketHandler::AciFactory factory;
    return factory;
}

// Bits of the V1 nav_status word. packetLCDINFOLOWPRIO3 acts on each one only as it rises.
enum NavBits : quint16 {
    NavReachedPos = 0x0001,
    NavWaypointReached = 0x0002,
    NavReachedPos20m = 0x0004,
    NavPilotAbort = 0x0008,
};
}  // namespace

void KorvelPacketHandler::setAciFactory(AciFactory factory)
{
    aciFactory() = std::move(factory);
}

// After a reset, the next record with the preset bit or a navigation bit set counts as a rising
// edge again.
void KorvelPacketHandler::resetEdgeMemory()
{
    g_lastPresetBit = 0;
    g_lastNavStatus = 0;
}

KorvelPacketHandler::KorvelPacketHandler(QObject *parent) : QObject(parent)
{
    qDebug() << "[KorvelPacketHandler] Constructor START";

    // Registering these record types lets them travel through queued signal connections.
    qRegisterMetaType<SEARCH_LIST>("SEARCH_LIST");
    qRegisterMetaType<IMU_CALCDATA>("IMU_CALCDATA");
    qRegisterMetaType<LL_STATUS>("LL_STATUS");
    qRegisterMetaType<GPS_DATA_ADVANCED>("GPS_DATA_ADVANCED");
    qRegisterMetaType<CURRENT_WAY>("CURRENT_WAY");
    qRegisterMetaType<IMU_RAWDATA>("IMU_RAWDATA");
    qRegisterMetaType<LCD_INFO_HIGH_PRIO>("LCD_INFO_HIGH_PRIO");
    qRegisterMetaType<LCD_INFO_LINK>("LCD_INFO_LINK");
    qRegisterMetaType<LCD_INFO_LOW_PRIO>("LCD_INFO_LOW_PRIO");
    qRegisterMetaType<LCD_INFO_LOW_PRIO_PART2>("LCD_INFO_LOW_PRIO_PART2");
    qRegisterMetaType<LCD_INFO_LOW_PRIO_PART3>("LCD_INFO_LOW_PRIO_PART3");
    qRegisterMetaType<HL_EEPROM_INFO>("HL_EEPROM_INFO");
    qRegisterMetaType<BUILD_INFO>("BUILD_INFO");
    qRegisterMetaType<BUILD_INFO_LL>("BUILD_INFO_LL");
    qRegisterMetaType<ZEPH_MSG_HOME_POSITION>("ZEPH_MSG_HOME_POSITION");
    qRegisterMetaType<ZEPH_WAYPOINT>("ZEPH_WAYPOINT");
    qRegisterMetaType<ZEPH_MSG_NAVIGATION_STATUS>("ZEPH_MSG_NAVIGATION_STATUS");
    qRegisterMetaType<ZEPH_RF_API_LINKINFO_REDUCED>("ZEPH_RF_API_LINKINFO_REDUCED");
    qRegisterMetaType<QList<QStringList>>("QList<QStringList>");

    m_comV1 = new ComV1(this);
    m_tracer = new ComTracer(this);

    // Runs once per link. setDevice starts it; the first V1 link record or closeDevice stops it.
    m_detectionTimer.setInterval(3000);
    m_detectionTimer.setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the aircraft gets its full 3 s.
    m_detectionTimer.setTimerType(Qt::PreciseTimer);
    m_v1ResendTimer.setInterval(1000);
    // The aircraft expects the waypoint once a second; a coarse timer drifts by 5 %.
    m_v1ResendTimer.setTimerType(Qt::PreciseTimer);
    // Each timeout runs testData, which emits fixed values.
    m_testDataTimer.setInterval(300);

    connect(m_comV1, &ComV1::serialWrite, this, &KorvelPacketHandler::writeData2SerialDev);
    connect(m_comV1, &ComV1::packetLCDINFOLINK, this, &KorvelPacketHandler::packetLCDINFOLINK);
    connect(m_comV1, &ComV1::packetLCDINFOLINKNEW, this, &KorvelPacketHandler::packetLCDINFOLINKNEW);
    connect(m_comV1, &ComV1::packetLCDINFOHIGHPRIO, this, &KorvelPacketHandler::packetLCDINFOHIGHPRIO);
    connect(m_comV1, &ComV1::packetLCDINFOLOWPRIO, this, &KorvelPacketHandler::packetLCDINFOLOWPRIO);
    connect(m_comV1, &ComV1::packetLCDINFOLOWPRIO2, this, &KorvelPacketHandler::packetLCDINFOLOWPRIO2);
    connect(m_comV1, &ComV1::packetLCDINFOLOWPRIO3, this, &KorvelPacketHandler::packetLCDINFOLOWPRIO3);
    connect(m_comV1, &ComV1::packetbuildinfo, this, &KorvelPacketHandler::packetbuildinfo);
    connect(m_comV1, &ComV1::packetbuildInfoHL, this, &KorvelPacketHandler::packetbuildinfoHL);
    connect(m_comV1, &ComV1::packetbuildInfoDiv, this, &KorvelPacketHandler::packetbuildinfoDiv);
    connect(m_comV1, &ComV1::packetbuildInfoDis, this, &KorvelPacketHandler::packetbuildinfoDivLCD);
    connect(m_comV1, &ComV1::packetbuildInfoLL, this, &KorvelPacketHandler::packetbuildinfoLL);
    connect(m_comV1, &ComV1::packetHLEEPROMInfo, this, &KorvelPacketHandler::packetHLEEPROM);
    connect(m_comV1, &ComV1::ackWaypointReceived, this, &KorvelPacketHandler::ackV1Waypoint);

    connect(&m_v1ResendTimer, &QTimer::timeout, this, &KorvelPacketHandler::wpV1sendWP);
    connect(&m_detectionTimer, &QTimer::timeout, this, &KorvelPacketHandler::comTypeTimerTimeout);
    connect(&m_testDataTimer, &QTimer::timeout, this, &KorvelPacketHandler::testData);
    // Before anyone else listens, so a receiver reads a snapshot that holds
    // the value it is given.
    keepTelemetry();

    // The constructor takes ownership: the destructor shuts the ACI object down and deletes it.
    m_comACI = aciFactory() ? aciFactory()() : new ComACI;
    if (m_comACI)
        wireAci();

    qDebug() << "[KorvelPacketHandler] Constructor END";
}

KorvelPacketHandler::~KorvelPacketHandler()
{
    m_detectionTimer.stop();
    m_v1ResendTimer.stop();
    m_testDataTimer.stop();
    if (m_comACI) {
        // The ACI worker must have ended before its object goes.
        m_comACI->shutdown();
        delete m_comACI;
        m_comACI = nullptr;
    }
    if (m_device) {
        // The device's signals are cut before it closes, so a socket's disconnected signal cannot
        // run closeDevice during destruction.
        m_device->disconnect(this);
        m_device->close();
    }
}

namespace {
// Passes a report of the ACI side on only while the link speaks ACI: one
// still queued from a link that has closed is the last aircraft's.
template <typename... Args>
void relayAci(KorvelPacketHandler *h, KorvelAciLink *aci, void (KorvelAciLink::*from)(Args...),
              void (KorvelPacketHandler::*to)(Args...))
{
    // The protocol is checked when the report is delivered, not when it was sent. A queued report
    // that arrives after the link closed or chose V1 is dropped.
    QObject::connect(aci, from, h, [h, to](Args... args) {
        if (h->protocol() == LinkProtocol::Aci)
            (h->*to)(args...);
    });
}
}  // namespace

void KorvelPacketHandler::wireAci()
{
    KorvelAciLink *aci = m_comACI;
    using A = KorvelAciLink;
    using H = KorvelPacketHandler;
    // Each relay joins an ACI signal to the handler signal with the same arguments, guarded by
    // relayAci's protocol check.
    const auto relay = [this, aci](auto from, auto to) { relayAci(this, aci, from, to); };
    // ACI telemetry reaches the same common signals as V1.
    relay(&A::aciAvailableVars, &H::aciAvailableVars);
    relay(&A::aciAvailableCmds, &H::aciAvailableCmds);
    relay(&A::aciAvailablePars, &H::aciAvailablePars);
    relay(&A::pitchUpdate, &H::pitchUpdate);
    relay(&A::rollUpdate, &H::rollUpdate);
    relay(&A::yawUpdate, &H::yawUpdate);
    relay(&A::gpsQuality, &H::gpsQualityUpdate);
    relay(&A::gasSensorUpdate, &H::gasSensorUpdate);
    relay(&A::gpsPosUpdate, &H::gpsPosUpdate);
    relay(&A::flightimeUpdate, &H::flightimeUpdate);
    relay(&A::gpsHeightUpdate, &H::gpsheightUpdate);
    relay(&A::batteryVoltageUpdate, &H::batteryVoltage);
    relay(&A::velocityUpdate, &H::velocityUpdate);
    relay(&A::heightUpdate, &H::heightUpdate);
    relay(&A::initDone, &H::comACIusing);
    relay(&A::coreTexts, &H::coreErrorText);
    relay(&A::syncStatusUpdated, &H::syncStatusUpdated);
    relay(&A::waypointUploadStatus, &H::waypointUploadStatus);
    relay(&A::waypointFlightStarted, &H::waypointFlightStarted);
    relay(&A::aciNavStatus, &H::aciNavStatus);
    // ACI navigation progress goes out on the same waypoint signals as V1's, so one receiver
    // serves both protocols.
    relay(&A::navfly2WP, &H::wpV1Flying);
    relay(&A::navWPFinished, &H::wpV1waypointreached);
    relay(&A::flightResumed, &H::aciFlightResumed);
    // The aircraft's own ends of its flight.
    const auto ends = [this, aci](auto from, FlightEnd how) {
        // These reports go to endFlight rather than straight to a signal, so the flight's state
        // changes before anything is emitted. Any waypoint arguments the ACI signal carries are
        // passed along.
        connect(aci, from, this, [this, how](auto... args) {
            if (m_comType == LinkProtocol::Aci)
                endFlight(how, args...);
        });
    };
    ends(&A::navStop, FlightEnd::Done);
    ends(&A::flightDoneAt, FlightEnd::DoneAt);
    ends(&A::flightAborted, FlightEnd::Aborted);
    // isSettingUp counts an ACI link as set up only once this flag is set.
    connect(aci, &A::initDone, this, [this] {
        if (m_comType == LinkProtocol::Aci)
            m_aciReady = true;
    });
    // The aircraft of the next link flies none of the lost flight. The
    // same aircraft ended it meanwhile: its plan is told.
    connect(aci, &A::lostFlightEnded, this, [this](bool otherAircraft) {
        // Acts only on a flight left running by a lost link. With the same aircraft, the plan
        // hears flightEndedWhileLinkLost; with another aircraft, the flight is dropped silently.
        if (m_comType != LinkProtocol::Aci || m_flight != Flight::LinkLost)
            return;
        setFlight(Flight::None);
        if (!otherAircraft)
            emit flightEndedWhileLinkLost();
    });
    // Waypoints of no flight here: while one runs, the aircraft has not
    // taken it up yet.
    connect(aci, &A::unknownFlight, this, [this](bool flying) {
        if (m_comType != LinkProtocol::Aci)
            return;
        // Only None and Unknown swap here. A Running or LinkLost flight belongs to this program
        // and is left alone.
        if (flying && m_flight == Flight::None)
            setFlight(Flight::Unknown);
        else if (!flying && m_flight == Flight::Unknown)
            setFlight(Flight::None);
    });
    relay(&A::batteryQuality, &H::zephrinBatteryQuali);
    relay(&A::linkInfo, &H::v3LinkInfo);
    relay(&A::homePositionUpdate, &H::zephrinHomePostition);
    connect(aci, &A::write2Device, this, &H::writeData2SerialDev);
    // The handler listens to its own signal, so ACI hears of every close, including the one
    // setDevice makes.
    connect(this, &H::deviceClosed, this, [this] {
        if (m_comACI)
            m_comACI->deviceClosed();
    });
}

void KorvelPacketHandler::aciFlightResumed()
{
    qDebug().noquote() << QStringLiteral("[KorvelPacketHandler] the aircraft flies on: %1")
                              .arg(m_flightPlanName);
    setFlight(Flight::Running);
    emit flightResumed();
}

void KorvelPacketHandler::keepTelemetry()
{
    using H = KorvelPacketHandler;
    LinkTelemetry &t = m_telemetry;
    // The lambdas capture a reference to m_telemetry and live as long as this object. Each one
    // writes one field, and setDevice resets the whole snapshot for each new link.
    connect(this, &H::linkQualityUpdate, this, [&t](int v) { t.linkQuality = v; });
    connect(this, &H::batteryQualityUpdate, this, [&t](int v) { t.batteryQuality = v; });
    connect(this, &H::batteryVoltage, this, [&t](double v) { t.batteryVoltage = v; });
    connect(this, &H::batteryState, this, [&t](int v) { t.batteryState = v; });
    connect(this, &H::gpsQualityUpdate, this, [&t](int v) { t.gpsQuality = v; });
    connect(this, &H::numberSatUpdate, this, [&t](int v) { t.satellites = v; });
    connect(this, &H::heightUpdate, this, [&t](double v) { t.height = v; });
    connect(this, &H::gpsheightUpdate, this, [&t](double v) { t.gpsHeight = v; });
    connect(this, &H::flightimeUpdate, this, [&t](unsigned short v) { t.flightTime = v; });
    connect(this, &H::gpsPosUpdate, this, [&t](double lon, double lat) { t.position = QPointF(lon, lat); });
    connect(this, &H::homePosition, this, [&t](double lon, double lat) { t.home = QPointF(lon, lat); });
    // Each reading enters the gas level's average here, once, before any
    // panel shows it.
    connect(this, &H::gasSensorUpdate, this, [&t](int v) {
        t.gasReading = v;
        // Connected once here, so each reading enters GasSensor's average exactly once. setDevice
        // clears the readings for each new link.
        GasSensor::addReading(v);
    });
}

void KorvelPacketHandler::setDetectionInterval(int ms)
{
    m_detectionTimer.setInterval(ms);
}

void KorvelPacketHandler::setV1ResendInterval(int ms)
{
    m_v1ResendTimer.setInterval(ms);
}

void KorvelPacketHandler::setDevice(QIODevice *device)
{
    // An open old device is closed first through closeDevice, so its flight ends as lost and
    // deviceClosed goes out. Only then is the device deleted.
    if (m_device) {
        QIODevice *old = m_device;
        old->disconnect(this);
        if (old->isOpen())
            closeDevice();
        // Cleared before the delete, so m_device never points at a deleted device.
        m_device = nullptr;
        delete old;
    }
    // Every new link is detected afresh, even when the caller did not close
    // the previous one first, and owes nothing to the last one's values.
    m_comType = LinkProtocol::None;
    m_aciReady = false;
    m_telemetry = LinkTelemetry();
    // What the last link's aircraft flew is this one's to tell.
    if (m_flight == Flight::Unknown)
        setFlight(Flight::None);
    // The gas level's average starts over with the new link.
    GasSensor::clearReadings();
    m_device = device;
    qDebug() << "[KorvelPacketHandler] device assigned";
    if (!device)
        return;
    emit connectionStarted();
    // The handler becomes the device's parent. The next setDevice deletes it.
    device->setParent(this);
    connect(device, &QIODevice::readyRead, this, &KorvelPacketHandler::recdata);
    // A vanished port or a dropped TCP connection closes the link, so the
    // operator sees "Disconnected" instead of a link that silently died.
    if (auto *port = qobject_cast<QSerialPort *>(device))
        connect(port, &QSerialPort::errorOccurred, this, &KorvelPacketHandler::serialError);
    if (auto *socket = qobject_cast<QAbstractSocket *>(device))
        connect(socket, &QAbstractSocket::disconnected, this, &KorvelPacketHandler::closeDevice);
    // From here, ACI is chosen unless a V1 link record arrives within the detection interval: 3000
    // ms unless setDetectionInterval changed it.
    m_detectionTimer.start();
    // Bytes that arrived before we listened are not lost.
    if (device->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &KorvelPacketHandler::recdata, Qt::QueuedConnection);
}

void KorvelPacketHandler::closeDevice()
{
    // m_closing blocks a second pass: closing a socket can emit disconnected, which is connected
    // back to this slot.
    if (!m_device || m_closing)
        return;
    m_closing = true;
    qDebug() << "[KorvelPacketHandler] closeDevice";
    // A quick disconnect must not select ACI on a closed link.
    m_detectionTimer.stop();
    m_device->close();
    // This runs while m_comType still names the link's protocol. A running flight becomes LinkLost
    // only on an ACI link, so resetting the protocol first would drop it to None.
    endFlight(FlightEnd::LinkLost);
    m_comType = LinkProtocol::None;
    m_aciReady = false;
    m_closing = false;
    emit deviceClosed();
}

// True from the moment the device is open until the protocol is known and, for ACI, until initDone
// has arrived.
bool KorvelPacketHandler::isSettingUp() const
{
    if (!m_device || !m_device->isOpen())
        return false;
    return m_comType == LinkProtocol::None || (m_comType == LinkProtocol::Aci && !m_aciReady);
}

bool KorvelPacketHandler::isConnected()
{
    qDebug() << "[KorvelPacketHandler] isconnected?";
    return m_device && m_device->isOpen();
}

void KorvelPacketHandler::recdata()
{
    if (!m_device || !m_device->isOpen())
        return;
    const QByteArray data = m_device->readAll();
    // Until a protocol is chosen, bytes go to the V1 parser, since only a V1 link record can
    // select V1. If the device closes mid-read, the rest of that read is dropped.
    if (m_comType == LinkProtocol::None || m_comType == LinkProtocol::V1) {
        for (char c : data) {
            m_comV1->processByte(uchar(c));
            // A link record may have just chosen V1 or the device may be gone.
            if (!m_device || !m_device->isOpen())
                break;
        }
    } else if (m_comType == LinkProtocol::Aci) {
        if (m_comACI)
            m_comACI->receiveData(data);
    }
}

void KorvelPacketHandler::writeData2SerialDev(QByteArray data)
{
    // Frames still queued by a protocol after the link closed go nowhere.
    if (!m_device || !m_device->isOpen())
        return;
    // QIODevice::write returns -1 on failure; the failure is only logged.
    if (m_device->write(data) == -1)
        qWarning() << "[KorvelPacketHandler] write failed:" << m_device->errorString();
}

void KorvelPacketHandler::serialError(QSerialPort::SerialPortError error)
{
    // Only ResourceError, which QSerialPort reports when the port goes away, closes the link. All
    // other errors are ignored.
    if (error != QSerialPort::ResourceError)
        return;
    closeDevice();
    qWarning() << "ERROR - Device Closed";
}

void KorvelPacketHandler::comTypeTimerTimeout()
{
    // Runs when the detection timer fires. A link that already chose V1, or that has closed, is
    // left as it is.
    if (!isConnected() || m_comType != LinkProtocol::None)
        return;
    m_comType = LinkProtocol::Aci;
    if (m_comACI)
        m_comACI->initDevice();
    // deviceOpened is emitted only here, on the ACI path; V1 announces itself with comV1using.
    emit deviceOpened();
}

void KorvelPacketHandler::comeHome()
{
    qDebug() << "KorvelPacketHandler::comeHome";
    qDebug() << "l:155: Come home; comType: " << comType();
    // The flight the call ends, where it is this program's: one that runs,
    // or (ACI) one of a lost link the aircraft may still fly.
    const bool ours = m_flight == Flight::Running || m_v1 == V1Send::Flying ||
                      (m_flight == Flight::LinkLost && m_comType == LinkProtocol::Aci);
    KorvelAciLink::CalledHome at;
    // With no protocol chosen, nothing is sent, the flight is not ended and no signal goes out.
    if (m_comType == LinkProtocol::V1) {
        // V1 reports where the flight stood as the current waypoint's number (offset plus index)
        // and whether the aircraft had taken that waypoint.
        at = {m_v1Offset + m_v1Index, m_v1Taken};
        m_comV1->comeHome();
    } else if (m_comType == LinkProtocol::Aci && m_comACI) {
        at = m_comACI->comeHome();
    } else {
        return;
    }
    // ours was computed before this call, because endFlight resets the m_flight and m_v1 it
    // tested.
    endFlight(FlightEnd::CameHome);
    if (ours)
        emit flightCalledHome(at.resume, at.started);
}

void KorvelPacketHandler::sendBatteryType(int type)
{
    // V1-only command: on an ACI link, or before detection, it is dropped.
    if (m_comType == LinkProtocol::V1)
        m_comV1->sendBatteryType(type);
}

void KorvelPacketHandler::sendEmergencyMode(int mode)
{
    if (m_comType == LinkProtocol::V1)
        m_comV1->sendEmergencyMode(mode);
}

void KorvelPacketHandler::unblockHarlek()
{
    if (m_comType == LinkProtocol::V1)
        m_comV1->unblockHarlek();
}

// ---- V1 records ----

void KorvelPacketHandler::linkRecord(int upPresent, int downPresent, int upBad, int downBad,
                                     int upGood, int downGood)
{
    // A direction that is flagged present but has counted no packet yet has
    // quality 0 rather than a division by zero.
    const unsigned up = (upPresent == 0 && upGood == 0) || upBad + upGood == 0
                            ? 0u
                            : unsigned(upGood) * 100u / unsigned(upBad + upGood);
    const unsigned down = (downPresent == 0 && downGood == 0) || downBad + downGood == 0
                              ? 0u
                              : unsigned(downGood) * 100u / unsigned(downBad + downGood);
    // Example: upGood 90 and upBad 10 give 90; downGood 50 and downBad 50 give 50. The link
    // quality is then (90 + 50) / 2 = 70.
    m_linkQuality = int((up + down) / 2);
    emit linkQualityUpdate(m_linkQuality);
    // The first link record on an undetected link selects V1 and stops the detection timer, so the
    // timer can no longer choose ACI.
    if (m_comType == LinkProtocol::None) {
        m_comType = LinkProtocol::V1;
        m_detectionTimer.stop();
        emit comV1using();
    }
}

void KorvelPacketHandler::packetLCDINFOLINK(LCD_INFO_LINK r)
{
    linkRecord(r.upPresent, r.downPresent, r.upBad, r.downBad, r.upGood, r.downGood);
}

void KorvelPacketHandler::packetLCDINFOLINKNEW(LCD_INFO_LINK_NEW r)
{
    linkRecord(r.upPresent, r.downPresent, r.upBad, r.downBad, r.upGood, r.downGood);
}

void KorvelPacketHandler::packetLCDINFOHIGHPRIO(LCD_INFO_HIGH_PRIO r)
{
    // Only the low seven bits are kept. The copy in m_gpsQualityRecord is what
    // packetLCDINFOLOWPRIO tests before it emits recordGPS.
    m_gpsQuality = r.gps_quality & 0x7F;
    m_gpsQualityRecord = m_gpsQuality;
    // Fixed-point fields: pitch 1234 gives 12.34, and speed 57 gives 5.7.
    m_pitch = r.pitch / 100.0;
    m_roll = r.roll / 100.0;
    m_yaw = r.yaw / 100.0;
    m_speed = r.speed / 10.0;
    m_batteryVoltage = r.battery_voltage / 10.0;

    const quint16 preset = r.status & 0x2000;
    // presetHarlek goes out only when bit 0x2000 changes from clear to set. Later records that
    // keep it set emit nothing.
    const bool presetRose = preset && !g_lastPresetBit;
    g_lastPresetBit = preset;
    if (presetRose)
        emit presetHarlek();

    emit gpsQualityUpdate(m_gpsQuality);
    emit pitchUpdate(m_pitch);
    emit rollUpdate(m_roll);
    emit yawUpdate(m_yaw);
    emit velocityUpdate(m_speed);
    emit batteryVoltage(m_batteryVoltage);

    int mode = 0;
    // The tests run in order. status & 0x0C equal to 0 gives mode 0, and 0x04 gives mode 1.
    // Otherwise bit 0x08 is set and bit 0x40 decides: clear gives 2, set gives 3.
    if ((r.status & 0x0C) == 0)
        mode = 0;
    else if ((r.status & 0x0C) == 0x04)
        mode = 1;
    else if ((r.status & 0x48) == 0x08)
        mode = 2;
    else if ((r.status & 0x48) == 0x48)
        mode = 3;
    m_flightMode = mode;
    emit flightModeUpdate(m_flightMode);

    // Emits false only when bit 0x0002 is set and motor is not 255; otherwise it emits true.
    emit motorState(!((r.status & 0x0002) && r.motor != 255));
}

void KorvelPacketHandler::packetLCDINFOLOWPRIO(LCD_INFO_LOW_PRIO r)
{
    // Bits 0 to 10 hold the flight time and bits 12 and up hold the satellite count; bit 11 goes
    // to neither. Example: 0x3064 gives flight time 100 and 3 satellites.
    m_flightTime = r.flighttime_sats & 0x07FF;
    m_satellites = r.flighttime_sats >> 12;
    // Degrees scaled by 10^7: 123456789 gives 12.3456789.
    m_longitude = r.longitude / 10000000.0;
    m_latitude = r.latitude / 10000000.0;
    m_horAcc = r.hor_accuracy / 10.0;
    m_vertAcc = r.vert_accuracy / 10.0;

    emit gpsPosChanged(QPointF(m_longitude, m_latitude));
    emit gpsPosUpdate(m_longitude, m_latitude);
    emit numberSatUpdate(m_satellites);
    emit flightimeUpdate((unsigned short)m_flightTime);
    emit horizontalaccUpdate(m_horAcc);
    emit verticalaccUpdate(m_vertAcc);
    // A position is recorded only when the last high-priority record's GPS quality was above 60.
    if (m_gpsQualityRecord > 60)
        emit recordGPS(m_longitude, m_latitude);
}

void KorvelPacketHandler::packetLCDINFOLOWPRIO2(LCD_INFO_LOW_PRIO_PART2 r)
{
    m_height = r.height / 10.0;
    m_camAngle = r.cam_angle / 10.0;
    emit heightUpdate(m_height);
    emit camangle(m_camAngle);
}

void KorvelPacketHandler::packetLCDINFOLOWPRIO3(LCD_INFO_LOW_PRIO_PART3 r)
{
    const quint16 nav = r.nav_status;
    if (nav != g_lastNavStatus) {
        // rising holds the bits set now that were clear in the previous word. The previous word is
        // updated even when no V1 flight runs, so bits that rose then never act later.
        const quint16 rising = nav & quint16(~g_lastNavStatus);
        g_lastNavStatus = nav;
        if (m_v1 == V1Send::Flying) {
            if (rising & NavReachedPos) {
                qDebug() << "[KorvelPacketHandler] packetLCDINFOLOWPRIO3 WP_NAVSTAT_REACHED_POS";
                emit wpV1reachedPos();
            }
            if (rising & NavWaypointReached) {
                emit wpV1waypointreached(m_v1Offset + m_v1Index);
                // nextV1Waypoint can end the flight as Done, which sets m_v1 to Ready. That is why
                // the abort test below checks for Flying again.
                nextV1Waypoint();
            }
            if (rising & NavReachedPos20m)
                emit wpV1reachedPos20m();
            if ((rising & NavPilotAbort) && m_v1 == V1Send::Flying) {
                qDebug() << "[KorvelPacketHandler] packetLCDINFOLOWPRIO3 WP_NAVSTAT_PILOT_ABORT";
                endFlight(FlightEnd::Aborted);
            }
        }
    }

    // Low two bits: 1 gives state 0, 2 gives 1, and 0 or 3 give 2.
    switch (r.battery_state & 0x03) {
    case 1: m_batteryState = 0; break;
    case 2: m_batteryState = 1; break;
    default: m_batteryState = 2; break;
    }
    emit batteryState(m_batteryState);

    // No full capacity known yet: report an empty battery rather than divide by zero.
    if (r.battery_full == 0) {
        m_batteryQuality = 0;
    } else {
        // Example: 300 used of 1000 full gives 70. Use above full would go negative and is clamped
        // to 0.
        const int q = 100 - int(unsigned(r.battery_used) * 100u / unsigned(r.battery_full));
        m_batteryQuality = q < 0 ? 0 : q;
    }
    emit batteryQualityUpdate(m_batteryQuality);

    if (nav & 0x2000)
        m_windState = 2;
    else if (nav & 0x4000)
        m_windState = 1;
    else
        m_windState = 0;
    // Taken from nav_status: bit 0x2000 gives 2 and wins over bit 0x4000, which gives 1; neither
    // gives 0.
    emit windState(m_windState);
}

void KorvelPacketHandler::packetbuildinfo(BUILD_INFO) {}

void KorvelPacketHandler::packetbuildinfoLL(BUILD_INFO_LL r)
{
    qDebug().noquote() << QStringLiteral("[KorvelPacketHandler] packetbuildinfoLL Harlek serial %1")
                              .arg(quint32(r.serial));
    // Major plus minor / 100: 2 and 5 give 2.05. The same rule holds for every build record below.
    m_versionLL = r.version_major + r.version_minor / 100.0;
    emit versionLLUpdate(m_versionLL);
}

void KorvelPacketHandler::packetbuildinfoHL(BUILD_INFO r)
{
    qDebug() << "[KorvelPacketHandler] packetbuildinfoHL ";
    m_versionHL = r.version_major + r.version_minor / 100.0;
    emit versionHLUpdate(m_versionHL);
}

void KorvelPacketHandler::packetbuildinfoDiv(BUILD_INFO r)
{
    qDebug() << "[KorvelPacketHandler] packetbuildinfoDiv ";
    m_versionDiv = r.version_major + r.version_minor / 100.0;
    emit versionDivUpdate(m_versionDiv);
}

void KorvelPacketHandler::packetbuildinfoDivLCD(BUILD_INFO r)
{
    qDebug() << "[KorvelPacketHandler] packetbuildinfoDivLCD ";
    m_versionDivLCD = r.version_major + r.version_minor / 100.0;
    emit versionDivLCDUpdate(m_versionDivLCD);
}

void KorvelPacketHandler::packetHLEEPROM(HL_EEPROM_INFO r)
{
    qDebug() << "[KorvelPacketHandler] packetHLEEPROM ";
    m_camera = r.camera;
    qDebug().noquote() << QStringLiteral("[KorvelPacketHandler] camUpdate %1").arg(m_camera);
    emit camUpdate(m_camera);
}

// ---- V1 waypoint flight ----

void KorvelPacketHandler::clearV1Waypoints()
{
    m_v1Waypoints.clear();
}

void KorvelPacketHandler::addV1Waypoint(WAYPOINT wp)
{
    m_v1Waypoints.append(wp);
}

int KorvelPacketHandler::setV1WPaborted(bool aborted)
{
    qDebug() << "[KorvelPacketHandler] setV1WPaborted";
    // Stopping puts V1 sending into Held until a call with false releases it to Ready. Either way,
    // the return value is the number of the waypoint the flight stood at.
    if (aborted)
        endFlight(FlightEnd::Stopped);
    else if (m_v1 == V1Send::Held)
        setV1(V1Send::Ready);
    return m_v1Offset + m_v1Index;
}

bool KorvelPacketHandler::startV1WaypointFlight(int start)
{
    qDebug().noquote() << QStringLiteral("[KorvelPacketHandler] startV1WaypointFlight %1").arg(start);
    // Refused while Held: after a stop or a call home, the caller must first call
    // setV1WPaborted(false).
    if (!isConnected() || m_v1 == V1Send::Held)
        return false;
    setV1(V1Send::Flying);
    // Numbers are reported as offset plus index: start 4 gives offset 3 and index 1, so the first
    // waypoint reports as 4 and the next as 5. The list is still read from its first element
    // (index - 1), whatever start is.
    m_v1Offset = start - 1;
    m_v1Index = 1;
    m_v1Taken = false;
    wpV1sendWP();
    emit unmarkSince(start);
    return true;
}

void KorvelPacketHandler::wpV1sendWP()
{
    qDebug().noquote() << QStringLiteral("[KorvelPacketHandler] wpV1sendWP %1").arg(m_v1Waypoints.size());
    // Also runs at each resend timeout: the same waypoint goes out again until ackV1Waypoint stops
    // the timer.
    if (m_v1Waypoints.isEmpty() || m_v1 == V1Send::Held)
        return;
    // An index outside the list ends resending and sends nothing.
    if (m_v1Index < 1 || m_v1Index > m_v1Waypoints.size()) {
        m_v1ResendTimer.stop();
        return;
    }
    // Restarted before each send, so the next resend comes a full interval after it.
    m_v1ResendTimer.start();
    const WAYPOINT &wp = m_v1Waypoints.at(m_v1Index - 1);
    m_comV1->sendWaypoint(wp);
    m_tracer->packetWAYPOINT(wp);
}

void KorvelPacketHandler::ackV1Waypoint()
{
    // An acknowledgement counts only while a waypoint awaits one: a resent
    // waypoint's second one, or one late past the reach or the flight's end,
    // would mark a reached waypoint as flown to again.
    if (m_v1 != V1Send::Flying || !m_v1ResendTimer.isActive())
        return;
    m_v1ResendTimer.stop();
    m_v1Taken = true;
    qDebug().noquote() << QStringLiteral("[KorvelPacketHandler] ackV1Waypoint %1 %2 %3")
                              .arg(m_v1Offset + m_v1Index)
                              .arg(m_v1Index)
                              .arg(m_v1Offset);
    emit wpV1Flying(m_v1Offset + m_v1Index);
}

void KorvelPacketHandler::nextV1Waypoint()
{
    qDebug() << "[KorvelPacketHandler] nextV1Waypoint";
    // Example with three waypoints: once waypoint 3 is reached, m_v1Index is 3, equal to the size,
    // so the flight ends as Done.
    if (m_v1Index >= m_v1Waypoints.size()) {
        qDebug() << "[KorvelPacketHandler] nextV1Waypoint finished!";
        endFlight(FlightEnd::Done);
    } else if (!m_v1Waypoints.isEmpty()) {
        emit wpV1Sending();
        ++m_v1Index;
        qDebug().noquote() << QStringLiteral("[KorvelPacketHandler] nextV1Waypoint %1").arg(m_v1Index);
        wpV1sendWP();
    }
}

// ---- ACI ----

void KorvelPacketHandler::clearAciWaypoints()
{
    if (m_comACI)
        m_comACI->clearWaypoints();
}

void KorvelPacketHandler::addAciWaypoint(ZEPH_WAYPOINT wp, int kind)
{
    if (m_comACI)
        m_comACI->addWaypoint(wp, kind);
}

void KorvelPacketHandler::startAciWaypointUpload()
{
    if (m_comACI)
        m_comACI->startWaypointUpload();
}

int KorvelPacketHandler::stopAciWaypointFlight()
{
    endFlight(FlightEnd::Stopped);
    // Returns what the ACI side reports for the stopped flight, or 0 when there is no ACI object.
    return m_comACI ? m_comACI->stopWaypointFlight() : 0;
}

// ---- the flight's plan ----

void KorvelPacketHandler::setFlight(Flight flight)
{
    // Each assignment of m_flight goes through here, so FlightReach::setUnderWay hears of every
    // change.
    m_flight = flight;
    tellFlight();
}

void KorvelPacketHandler::setV1(V1Send send)
{
    m_v1 = send;
    tellFlight();
}

void KorvelPacketHandler::tellFlight()
{
    // Under way while the aircraft flies, or may fly, waypoints: this
    // program's flight, one it reports of its own, or (ACI) one flown on
    // without the link.
    FlightReach::setUnderWay(this, m_flight != Flight::None || m_v1 == V1Send::Flying);
}

void KorvelPacketHandler::beginFlight(QObject *plan, const QString &name)
{
    qDebug().noquote() << QStringLiteral("[KorvelPacketHandler] flight of %1").arg(name);
    m_flightPlan = plan;
    m_flightPlanName = name;
    setFlight(Flight::Running);
    // A new flight replaces any flight the ACI side kept from a lost link.
    if (m_comACI)
        m_comACI->forgetLostFlight();
}

KorvelPacketHandler::UnknownFlight KorvelPacketHandler::unknownFlight() const
{
    // Only an ACI link can carry a flight this program did not start; on V1 or with no link, the
    // result is None.
    if (m_comType != LinkProtocol::Aci)
        return UnknownFlight::None;
    switch (m_flight) {
    case Flight::LinkLost:
        return UnknownFlight::LinkLost;
    case Flight::Unknown:
        return UnknownFlight::Reported;
    case Flight::None:
    case Flight::Running:
        break;
    }
    return UnknownFlight::None;
}

void KorvelPacketHandler::endFlight(FlightEnd how, int wp, int last)
{
    // Both values are read before any change, because the signals below depend on what was flying.
    const Flight was = m_flight;
    const bool v1Flew = m_v1 == V1Send::Flying;
    // V1: nothing more of this flight is sent, and later navigation bits
    // mark nothing. Stopped or called home, it sends nothing until a start
    // is allowed again.
    m_v1ResendTimer.stop();
    // Stopped and CameHome put V1 into Held. Other ends return a flying V1 to Ready and leave Held
    // or Ready as they were.
    if (how == FlightEnd::Stopped || how == FlightEnd::CameHome)
        setV1(V1Send::Held);
    else if (v1Flew)
        setV1(V1Send::Ready);

    switch (how) {
    // Example: a Running flight on ACI becomes LinkLost, while on V1 it becomes None. A flight
    // already LinkLost stays so when the link is lost again.
    case FlightEnd::LinkLost:
        // A V1 aircraft takes one waypoint at a time: without the link its
        // flight cannot go on. An ACI aircraft holds the list and flies
        // on, until the aircraft of a later link tells otherwise.
        if (was == Flight::Running && m_comType == LinkProtocol::Aci)
            setFlight(Flight::LinkLost);
        else if (was != Flight::LinkLost)
            setFlight(Flight::None);
        break;
    // With no link, only a Running flight ends; an Unknown or LinkLost flight stays as it is.
    case FlightEnd::Stopped:
    case FlightEnd::CameHome:
        // Told to the aircraft, it leaves whatever waypoints it flew; with
        // no link, only a flight of this program's ends.
        if (was == Flight::Running || m_comType != LinkProtocol::None)
            setFlight(Flight::None);
        break;
    case FlightEnd::Done:
    case FlightEnd::DoneAt:
    case FlightEnd::Aborted:
        setFlight(Flight::None);
        break;
    }

    // Signals go out after the state has changed, so receivers already see the flight as ended.
    switch (how) {
    case FlightEnd::Done:
        emit wpV1Finished();
        break;
    case FlightEnd::DoneAt:
        emit flightDoneAt(wp, last);
        break;
    case FlightEnd::Aborted:
        // A V1 abort is reported as the pilot's; any other abort as the aircraft's own.
        if (v1Flew)
            emit wpV1Pilotaborted();
        else
            emit flightEndedByAircraft();
        break;
    case FlightEnd::Stopped:
        break;  // its plan stopped it
    case FlightEnd::CameHome:
        break;  // told by comeHome(), with where the flight stood
    case FlightEnd::LinkLost:
        if (was == Flight::Running)
            emit flightLinkLost();
        break;
    }
}

int KorvelPacketHandler::stopWaypointFlight()
{
    // Each protocol stops in its own way and returns its waypoint number. With no protocol, the
    // flight still ends as Stopped and 0 is returned.
    switch (m_comType) {
    case LinkProtocol::V1:
        return setV1WPaborted(true);
    case LinkProtocol::Aci:
        return stopAciWaypointFlight();
    case LinkProtocol::None:
        break;
    }
    endFlight(FlightEnd::Stopped);
    return 0;
}

void KorvelPacketHandler::zephrinHomePostition(ZEPH_MSG_HOME_POSITION r)
{
    // Same 10^7 scaling as V1 positions.
    emit homePosition(r.longitude / 10000000.0, r.latitude / 10000000.0);
}

void KorvelPacketHandler::v3LinkInfo(ZEPH_RF_API_LINKINFO_REDUCED r)
{
    // Example: quality sums of 12 and 20 give 60 and int(66.8) = 66, so 60 is emitted. A sum above
    // 20 (first pair) or above 30 (second pair) makes that part 100.
    const int a = r.quality[0] + r.quality[1];
    const int b = r.quality[2] + r.quality[3];
    const int first = a > 20 ? 100 : a * 5;
    const int second = b > 30 ? 100 : int(b * 3.34);
    emit linkQualityUpdate(qMin(first, second));
}

void KorvelPacketHandler::testData()
{
    // Fixed values with no device: link 40, GPS 10, battery 20.
    emit linkQualityUpdate(40);
    emit gpsQualityUpdate(10);
    emit batteryQualityUpdate(20);
}

// Like the V1 records, these store the value in the matching member and then emit it.
void KorvelPacketHandler::zephrinpitchUpdate(double v) { m_pitch = v; emit pitchUpdate(v); }
void KorvelPacketHandler::zephrinrollUpdate(double v) { m_roll = v; emit rollUpdate(v); }
void KorvelPacketHandler::zephrinyawUpdate(double v) { m_yaw = v; emit yawUpdate(v); }
void KorvelPacketHandler::zephringpsQualityUpdate(int v) { m_gpsQuality = v; emit gpsQualityUpdate(v); }
void KorvelPacketHandler::zephringpsPosUpdate(double lon, double lat)
{
    m_longitude = lon;
    m_latitude = lat;
    emit gpsPosUpdate(lon, lat);
}
void KorvelPacketHandler::zephrinflightimeUpdate(ushort v) { m_flightTime = v; emit flightimeUpdate(v); }
void KorvelPacketHandler::zephringpsheightUpdate(double v) { m_height = v; emit gpsheightUpdate(v); }
void KorvelPacketHandler::zephrinbatteryVoltage(double v) { m_batteryVoltage = v; emit batteryVoltage(v); }
void KorvelPacketHandler::zephrinvelocityUpdate(double v) { m_speed = v; emit velocityUpdate(v); }
void KorvelPacketHandler::zephrinBatteryQuali(int v) { m_batteryQuality = v; emit batteryQualityUpdate(v); }
