#include "link/comaci.h"
#include "link/gassensor.h"

#include <QDebug>
#include <QMutexLocker>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>

QString aciTypeName(quint16 code)
{
    switch (code) {
    case 0x08: return QStringLiteral("INT8");
    case 0x09: return QStringLiteral("UINT8");
    case 0x10: return QStringLiteral("INT16");
    case 0x11: return QStringLiteral("UINT16");
    case 0x20: return QStringLiteral("INT32");
    case 0x21: return QStringLiteral("UINT32");
    case 0x22: return QStringLiteral("SINGLE");
    case 0x40: return QStringLiteral("INT64");
    case 0x41: return QStringLiteral("UINT64");
    case 0x42: return QStringLiteral("DOUBLE");
    case 0x64: return QStringLiteral("VECTOR_3F");
    case 0x65: return QStringLiteral("VECTOR_3I");
    case 0x84: return QStringLiteral("QUAT");
    case 0x44: return QStringLiteral("VECTOR_2F");
    case 0x45: return QStringLiteral("VECTOR_2I");
    default: break;
    }
    static const char *const kinds[4] = {"SIGNED with size %1", "UNSIGNED with size %1",
                                         "FLOAT with size %1", "STRUCT with size %1"};
    return QString::fromLatin1(kinds[code & 0x3]).arg(code >> 3);
}

namespace {
template <typename T>
T fieldValue(const quint8 *bytes)
{
    T v;
    std::memcpy(&v, bytes, sizeof v);
    return qFromLittleEndian(v);
}

float fieldFloat(const quint8 *bytes)
{
    float f;
    std::memcpy(&f, bytes, sizeof f);
    return f;
}

// Whether a navigation status tells of a waypoint flight under way: heading
// for a waypoint (4, 256) or the current one just finished (bit 7). 1 (at
// the end of its list) and 0 (no waypoint flight) do not.
bool aciFliesWaypoints(quint32 status)
{
    return (status & 0x80u) || status == 4 || status == 256;
}

QString fieldText(const quint8 *text, size_t width)
{
    size_t n = 0;
    while (n < width && text[n])
        ++n;
    return QString::fromLatin1(reinterpret_cast<const char *>(text), int(n));
}
}  // namespace

ComACI::ComACI(QObject *parent)
    : KorvelAciLink(parent)
    , m_joystick(new LinuxJoystickSource)
{
    registerAciRecordTypes();
    ComACISingleTon *s = ComACISingleTon::instance();
    connect(s, &ComACISingleTon::varListUpdateFinished, s, &ComACISingleTon::comACIGetDeviceCmdList,
            Qt::UniqueConnection);
    connect(s, &ComACISingleTon::cmdListUpdateFinished, s, &ComACISingleTon::comACIGetDeviceParList,
            Qt::UniqueConnection);
    connect(s, &ComACISingleTon::parListUpdateFinished, this, &ComACI::listall);
    connect(s, &ComACISingleTon::variableUpdated, this, &ComACI::varUpdate);
    connect(s, &ComACISingleTon::writeData, this, &ComACI::write2Device);
    connect(s, &ComACISingleTon::syncStatusUpdated, this, &ComACI::syncStatusUpdated);
    connect(s, &ComACISingleTon::linkInfo, this, &ComACI::linkInfo);
    m_worker.reset(QThread::create([this] { run(); }));
    m_worker->setObjectName(QStringLiteral("ComACI"));
    m_worker->start(QThread::InheritPriority);
}

ComACI::~ComACI()
{
    shutdown();
}

void ComACI::shutdown()
{
    if (!isRunning())
        return;
    m_worker->requestInterruption();
    wakeWorker(-1, true);
    m_worker->wait();
}

void ComACI::wakeWorker(int deviceOpen, bool stop)
{
    QMutexLocker lock(&m_wakeMutex);
    const bool changed = deviceOpen >= 0 && m_deviceOpen.fetchAndStoreOrdered(deviceOpen) != deviceOpen;
    if (stop)
        m_stopWorker = true;
    if (changed || stop)
        m_wake.wakeAll();
}

bool ComACI::isRunning() const
{
    return m_worker && m_worker->isRunning();
}

void ComACI::setJoystickSource(std::unique_ptr<JoystickSource> source)
{
    QMutexLocker lock(&m_joystickMutex);
    m_joystick = source ? std::move(source) : std::make_unique<NoJoystickSource>();
}

// ---- Worker thread ------------------------------------------------------------

void ComACI::run()
{
    QMutexLocker lock(&m_wakeMutex);
    while (!m_stopWorker) {
        if (!m_deviceOpen.loadAcquire()) {
            // No link: nothing to send or tick, so no reason to wake (a
            // field laptop runs on its battery).
            m_workerIdle.storeRelease(1);
            m_wake.wait(&m_wakeMutex);
            m_wakeups.fetchAndAddOrdered(1);
            continue;
        }
        m_workerIdle.storeRelease(0);
        lock.unlock();
        sendJoystick();
        ComACISingleTon::instance()->tick();
        lock.relock();
        // The aircraft's pace; a stop does not wait for it.
        if (!m_stopWorker)
            m_wake.wait(&m_wakeMutex, 10);
        m_wakeups.fetchAndAddOrdered(1);
    }
}

void ComACI::sendJoystick()
{
    JoystickReading reading;
    {
        QMutexLocker lock(&m_joystickMutex);
        if (m_joystick->deviceCount() == 0) {
            // Once per connection: the loop runs a hundred times a second.
            if (m_joystickMissingLogged.testAndSetOrdered(0, 1))
                qDebug() << "[ERROR] driver not installed";
            return;
        }
        if (!m_joystick->read(1, reading) && !m_joystick->read(0, reading))
            return;
    }
    ComACISingleTon::instance()->sendFrame(ACIMT_JOYSTICK, ACI_ADDR_RADIO, ACI_ADDR_OWN,
                                           aciJoystickPayload(reading, m_joystickCounter++));
}

// ---- GUI-thread operations ----------------------------------------------------

void ComACI::initDevice()
{
    qDebug() << "+++++++++++++ DEVICE OPEN, INIT ACI";
    m_joystickMissingLogged.storeRelease(0);
    // The first value this aircraft sends is reported, whatever the last one showed.
    m_told.clear();
    m_gas = 0xFFFF;
    m_unknownFlight = false;
    ComACISingleTon::instance()->init();
    wakeWorker(1, false);
}

void ComACI::deviceClosed()
{
    wakeWorker(0, false);
    m_unknownFlight = false;
    endFlight(FlightEnd::LinkLost);
}

void ComACI::resetUpload()
{
    m_phase = Phase::Idle;
    m_statusRequested = false;
    m_stopRequested = false;
    m_watchdog = 1000;
    m_flightStartRaised = false;
    m_startSent = false;
    m_uploaded = 0;
    m_allUploaded = true;
    m_reached.clear();
    m_lostHome.reset();
    m_uploadCut = false;
}

void ComACI::endFlight(FlightEnd how, int current)
{
    switch (how) {
    case FlightEnd::LinkLost:
        if (m_phase == Phase::Idle) {
            resetUpload();
            return;
        }
        // The aircraft flies on without the link. Nothing of the flight
        // goes on by itself on the next link: it is followed again only
        // once that link's aircraft tells it flies these waypoints
        // (resolveLostFlight).
        if (m_phase != Phase::Lost) {
            m_lostHome.reset();
            if (m_told.contains(AciVar::HomePosition))
                m_lostHome = m_home;
            m_uploadCut = !m_allUploaded;
        }
        m_phase = Phase::Lost;
        m_statusRequested = false;
        m_stopRequested = false;
        m_watchdog = 1000;
        return;
    case FlightEnd::Stopped:
    case FlightEnd::CameHome:
        m_phase = Phase::Idle;
        // Whatever the aircraft flew, it was told to stop: a lost flight is
        // not taken up again, and its next report tells what it flies. The
        // answer to a stop ends the flight for the planner; a call home is
        // told as it is made, and its answer tells nothing more.
        setUnknownFlight(false);
        m_stopRequested = true;
        if (how == FlightEnd::CameHome)
            m_flightStartRaised = false;
        return;
    case FlightEnd::Done:
        // Told here: a later stop's answer does not end it again.
        m_phase = Phase::Idle;
        m_flightStartRaised = false;
        emit navStop();
        return;
    case FlightEnd::DoneAt:
    case FlightEnd::Aborted:
        // No stop comes to answer this flight's start.
        m_phase = Phase::Idle;
        m_flightStartRaised = false;
        if (how == FlightEnd::DoneAt) {
            qDebug() << "[ComACI] the aircraft is done at" << current << "of"
                     << m_waypoints.last().wpNumber;
            emit flightDoneAt(current, m_waypoints.last().wpNumber);
        } else {
            qDebug() << "[ComACI] the aircraft left its waypoint flight at" << current;
            emit flightAborted();
        }
        return;
    }
}

void ComACI::receiveData(QByteArray data)
{
    ComACISingleTon::instance()->receiveBytes(data);
}

QList<QStringList> ComACI::toRows(const QList<ComACISingleTon::Row> &rows) const
{
    QList<QStringList> out;
    for (const ComACISingleTon::Row &r : rows)
        out << QStringList{QStringLiteral("0x%1").arg(r.id, 4, 16, QLatin1Char('0')), aciTypeName(r.type),
                           r.name, r.description, r.unit};
    return out;
}

void ComACI::listvariables() { emit aciAvailableVars(toRows(ComACISingleTon::instance()->variableRows())); }
void ComACI::listcommands() { emit aciAvailableCmds(toRows(ComACISingleTon::instance()->commandRows())); }
void ComACI::listparameters() { emit aciAvailablePars(toRows(ComACISingleTon::instance()->parameterRows())); }

void ComACI::listall()
{
    listcommands();
    listvariables();
    listparameters();
    ComACISingleTon::instance()->initPackets();
    qDebug() << "INIT Packets";
    emit initDone();
}

void ComACI::waypointHandler() {}

// ---- Telemetry ----------------------------------------------------------------

bool ComACI::toTell(const ComACISingleTon::Fields &f, quint16 varId, bool changed)
{
    if (!f.hasReceived(varId) || (!changed && m_told.contains(varId)))
        return false;
    m_told.insert(varId);
    return true;
}

void ComACI::varUpdate()
{
    const ComACISingleTon::Fields f = ComACISingleTon::instance()->fields();

    const float height = fieldFloat(f.height);
    if (toTell(f, AciVar::Height, std::fabs(double(height) - double(m_height)) > 0.001)) {
        m_height = height;
        emit heightUpdate(height);
    }

    const float pitch = fieldFloat(f.attitude);
    if (toTell(f, AciVar::Attitude, pitch != m_pitch)) {
        m_pitch = pitch;
        m_roll = fieldFloat(f.attitude + 4);
        m_yaw = fieldFloat(f.attitude + 8);
        emit pitchUpdate(m_pitch);
        emit rollUpdate(m_roll);
        emit yawUpdate(m_yaw);
    }

    if (toTell(f, AciVar::GpsQuality, f.gpsQuality[0] != m_gpsQuality)) {
        m_gpsQuality = f.gpsQuality[0];
        emit gpsQuality(m_gpsQuality);
    }

    // Every reading the aircraft sends enters the sensor's average, so a
    // steady value shows its own level; a steady "no sensor" is told once.
    const quint16 gas = fieldValue<quint16>(f.gas);
    if (f.gasReadings != m_gasReadings) {
        m_gasReadings = f.gasReadings;
        if (f.hasReceived(AciVar::Gas) && (gas != m_gas || gas != GasSensor::NoSensorReading)) {
            m_gas = gas;
            emit gasSensorUpdate(gas);
        }
    }

    const qint32 lon = fieldValue<qint32>(f.longitude);
    if (toTell(f, AciVar::Longitude, lon != m_longitude)) {
        m_longitude = lon;
        m_latitude = fieldValue<qint32>(f.latitude);
        emit gpsPosUpdate(m_longitude / 1e7, m_latitude / 1e7);
    }

    const quint16 flightTime = fieldValue<quint16>(f.flightTime);
    if (toTell(f, AciVar::FlightTime, flightTime != m_flightTime)) {
        m_flightTime = flightTime;
        emit flightimeUpdate(ushort(flightTime / 10));
    }

    // The quality needs this aircraft's capacity, and one that is not 0.
    m_capacity = fieldValue<quint16>(f.capacity);
    const quint16 used = fieldValue<quint16>(f.capacityUsed);
    if (f.hasReceived(AciVar::Capacity) && m_capacity != 0 &&
        toTell(f, AciVar::CapacityUsed, used != m_capacityUsed)) {
        m_capacityUsed = used;
        emit batteryQuality((int(m_capacity) - int(m_capacityUsed)) * 100 / int(m_capacity));
    }

    const qint32 gpsHeight = fieldValue<qint32>(f.gpsHeight);
    if (toTell(f, AciVar::GpsHeight, gpsHeight != m_gpsHeight)) {
        m_gpsHeight = gpsHeight;
        emit gpsHeightUpdate(gpsHeight / 1000.0);
    }

    const quint16 voltage = fieldValue<quint16>(f.batteryVoltage);
    if (toTell(f, AciVar::BatteryVoltage, voltage != m_batteryVoltage)) {
        m_batteryVoltage = voltage;
        emit batteryVoltageUpdate(voltage / 1000.0);
    }

    const quint32 velocity = fieldValue<quint32>(f.velocity);
    if (toTell(f, AciVar::Velocity, velocity != m_velocity)) {
        m_velocity = velocity;
        emit velocityUpdate(velocity / 1000.0);
    }

    if (toTell(f, AciVar::HomePosition, f.homePosition[0] != m_home.changed)) {
        std::memcpy(&m_home, f.homePosition, sizeof m_home);
        emit homePositionUpdate(m_home);
        qDebug() << "HOME POS" << int(m_home.changed) << m_home.longitude << m_home.latitude;
    }

    // Waypoint watchdog and responses.
    if (following() && !m_allUploaded && m_watchdog > 0)
        --m_watchdog;
    // The first answer of a new link's aircraft counts whatever its change
    // counter: another aircraft's (or one started again) may stand where
    // the last one's stood.
    if (toTell(f, AciVar::WaypointResponse, f.wpResponse[5] != m_wpResponse[5])) {
        std::memcpy(m_wpResponse, f.wpResponse, sizeof m_wpResponse);
        handleWaypointResponse();
        m_watchdog = 1000;
    } else if (m_watchdog == 0 && following() && !m_allUploaded) {
        if (m_statusRequested) {
            qDebug() << "Timeout!! rerequest Status";
            requestWaypointStatus();
        } else {
            qDebug() << "Timeout!! resend Waypoint " << m_uploaded + 1;
            sendWaypoint(m_uploaded + 1, true);
        }
        m_watchdog = 1000;
    }

    bool navTold = toTell(f, AciVar::NavigationStatus, f.navStatus[14] != m_nav.changeCounter);
    if (navTold)
        std::memcpy(&m_nav, f.navStatus, sizeof m_nav);
    if (m_phase == Phase::Lost) {
        // Decided once this link's aircraft has told its navigation and,
        // where the lost flight knew one, its home; a value queued from the
        // link that was lost decides nothing.
        const bool told = isDeviceOpen() && f.hasReceived(AciVar::NavigationStatus) &&
                          (!m_lostHome || f.hasReceived(AciVar::HomePosition));
        navTold = told;
        if (told)
            resolveLostFlight(f);
    }
    if (navTold) {
        handleNavigationStatus();
        if (!isFlightActive())
            setUnknownFlight(aciFliesWaypoints(m_nav.status));
    }

    m_statusCount = fieldValue<qint32>(f.statusCount);
    const QString text = fieldText(f.statusText, sizeof f.statusText);
    if (!m_statusTexts.contains(text))
        m_statusTexts << text;
    if (m_statusTexts.size() == m_statusCount) {
        emit coreTexts(m_statusTexts);
        m_statusTexts.clear();
    } else if (m_statusTexts.size() > m_statusCount) {
        m_statusTexts.clear();
    }
}

// ---- Waypoints ----------------------------------------------------------------

quint16 ComACI::waypointCrc16(const ZEPH_WAYPOINT &wp)
{
    return aciCrc16(0x00FF, &wp, sizeof wp);
}

quint32 ComACI::kindFlags(int kind)
{
    switch (kind) {
    case 0: return 0x2200045u;
    case 1: return 0x2410045u;
    case 2: return 0x2810045u;
    case 5: return 0x20010060u;
    case 11: return 0x2410145u;
    case 12: return 0x2810145u;
    default: return 0;
    }
}

void ComACI::addWaypoint(ZEPH_WAYPOINT wp, int kind)
{
    wp.flags |= kindFlags(kind);
    m_waypoints << wp;
    m_kinds << kind;
}

void ComACI::clearWaypoints()
{
    m_waypoints.clear();
    m_kinds.clear();
}

void ComACI::sendWaypointCommand(AciWaypointCommand command, Seq seq, quint16 crc, const ZEPH_WAYPOINT *data)
{
    m_wpCommand[0] = quint8(command);
    m_wpCommand[1] = quint8(crc & 0xFF);
    m_wpCommand[2] = quint8(crc >> 8);
    m_wpCommand[3] = 0;
    m_wpCommand[4] = 0;
    // The aircraft takes a command whose number differs from the last one's.
    // 1 is the begin's own: another command carrying it (the first stop of
    // a program started during a flight) would hide the next begin.
    if (seq == Seq::First) {
        m_wpCommand[5] = 1;
    } else if (seq == Seq::Next) {
        ++m_wpCommand[5];
        if (m_wpCommand[5] == 1)
            ++m_wpCommand[5];
    }
    ComACISingleTon *s = ComACISingleTon::instance();
    // One hold of the shared lock: a resend by the link's worker in between
    // would carry this command's checksum with the last waypoint's bytes.
    QMutexLocker lock(s->mutex());
    s->setWaypointCommand(qFromLittleEndian<quint32>(m_wpCommand),
                          quint16(m_wpCommand[4] | (m_wpCommand[5] << 8)));
    if (data)
        s->setWaypointData(*data);
    s->sendCommandPacket(0);
}

void ComACI::restartUpload()
{
    m_uploaded = 0;
    m_allUploaded = m_waypoints.isEmpty();
    sendWaypoint(1, false);
}

void ComACI::sendWaypoint(int number, bool resend)
{
    // Never past either end of the list, whatever the aircraft reports.
    if (number < 1 || number > m_waypoints.size())
        return;
    const ZEPH_WAYPOINT &wp = m_waypoints.at(number - 1);
    sendWaypointCommand(AciWaypointCommand::Waypoint, resend ? Seq::Keep : Seq::Next, waypointCrc16(wp), &wp);
}

void ComACI::requestWaypointStatus()
{
    sendWaypointCommand(AciWaypointCommand::Status, Seq::Next);
}

void ComACI::startWaypointFlight()
{
    sendWaypointCommand(AciWaypointCommand::StartFlight, Seq::Next);
    m_startSent = true;
    m_flightStartRaised = true;
    emit waypointFlightStarted(true);
}

void ComACI::startWaypointUpload()
{
    // A new upload starts a new flight: what the last flight confirmed must
    // not keep this one from starting.
    const bool startRaised = m_flightStartRaised;
    resetUpload();
    m_flightStartRaised = startRaised;
    if (m_waypoints.isEmpty()) {
        m_phase = Phase::Uploading;
        qDebug() << "NO WAYPOINT UPLOADED";
        return;
    }
    m_phase = Phase::Beginning;
    // A stop or call home before the start resumes at the first waypoint,
    // not where the last flight stood.
    m_lastId = 0;
    m_prevId = quint16(m_waypoints.first().wpNumber - 1);
    sendWaypointCommand(AciWaypointCommand::BeginUpload, Seq::First);
}

int ComACI::stopWaypointFlight()
{
    sendWaypointCommand(AciWaypointCommand::StopFlight, Seq::Next);
    endFlight(FlightEnd::Stopped);
    return m_prevId + 1;
}

void ComACI::forgetLostFlight()
{
    if (m_phase == Phase::Lost)
        resetUpload();
}

KorvelAciLink::CalledHome ComACI::comeHome()
{
    const CalledHome at{m_prevId + 1, m_phase != Phase::Idle && m_startSent};
    sendWaypointCommand(AciWaypointCommand::StopFlight, Seq::Next);
    endFlight(FlightEnd::CameHome);
    ComACISingleTon::instance()->sendSimpleCommand(quint8(AciSimpleCommand::ComeHome));
    return at;
}

void ComACI::handleWaypointResponse()
{
    const auto kind = AciResponseKind(m_wpResponse[0]);
    const auto command = AciWaypointCommand(m_wpResponse[1] | (m_wpResponse[2] << 8));
    const int status = m_wpResponse[3] | (m_wpResponse[4] << 8);
    // The answer to a stop comes after the stop ended the upload.
    const bool stopAnswer = kind == AciResponseKind::Result && command == AciWaypointCommand::StopFlight
                            && m_stopRequested;
    if (!following() && !stopAnswer)
        return;
    // Until the aircraft takes this upload's begin, any other answer belongs
    // to an older command (a status asked before a stop, say): acting on it
    // would send waypoints into the list of the last upload.
    const bool anyStopAnswer = kind == AciResponseKind::Result && command == AciWaypointCommand::StopFlight;
    if (m_phase == Phase::Beginning && !anyStopAnswer) {
        if (kind != AciResponseKind::Acknowledge || command != AciWaypointCommand::BeginUpload)
            return;
        m_phase = Phase::Uploading;
    }
    const int total = m_waypoints.size();
    qDebug() << "**** WPLIST DATA ****" << int(kind) << int(command) << status;
    m_allUploaded = m_uploaded >= total;

    if (kind == AciResponseKind::Result) {
        switch (command) {
        case AciWaypointCommand::ReadyToFly:
            startWaypointFlight();
            break;
        case AciWaypointCommand::ListCleared:
            restartUpload();
            break;
        case AciWaypointCommand::StartFlight:
            if (!m_allUploaded) {
                qDebug() << "upload Waypoint Nr: " << m_uploaded + 1;
                sendWaypoint(m_uploaded + 1, false);
            }
            if (m_phase == Phase::Uploading)
                m_phase = Phase::Started;
            break;
        case AciWaypointCommand::StopFlight:
            // What the aircraft flies is to be told anew.
            if (m_phase == Phase::Flying)
                m_phase = Phase::Started;
            m_stopRequested = false;
            // Once per started flight, however often the stop is answered.
            if (m_flightStartRaised) {
                m_flightStartRaised = false;
                emit waypointFlightStarted(false);
            }
            break;
        default:
            break;
        }
        return;
    }

    if (kind == AciResponseKind::Acknowledge) {
        switch (command) {
        case AciWaypointCommand::BeginUpload:
            sendWaypointCommand(AciWaypointCommand::ListCleared, Seq::Next);
            break;
        case AciWaypointCommand::Waypoint: {
            if (m_allUploaded)
                break;
            ++m_uploaded;
            const int id = m_waypoints.at(m_uploaded - 1).wpNumber;
            qDebug() << "waypoint successfully uploaded: " << m_uploaded << " id: " << id;
            emit waypointUploadStatus(id, m_uploaded, total);
            if (m_uploaded >= total)
                m_allUploaded = true;
            const bool waitForEight = m_waypoints.first().flags & 0x400000u;
            const bool mayStart = (!waitForEight && m_uploaded >= 1) || (waitForEight && m_uploaded >= 8)
                                  || m_allUploaded;
            if (m_phase == Phase::Uploading && mayStart) {
                m_lastId = 0;
                m_prevId = quint16(m_waypoints.first().wpNumber - 1);
                qDebug() << "start flight with id: " << m_waypoints.first().wpNumber;
                startWaypointFlight();
            } else if (!m_allUploaded) {
                if (status != 0) {
                    qDebug() << "upload Waypoint Nr: " << m_uploaded + 1;
                    sendWaypoint(m_uploaded + 1, false);
                } else {
                    m_statusRequested = true;
                    qDebug() << "no space left, get status";
                    requestWaypointStatus();
                }
            }
            break;
        }
        case AciWaypointCommand::ListCleared:
            restartUpload();
            break;
        case AciWaypointCommand::WaypointTaken:
            if (!m_allUploaded) {
                ++m_uploaded;
                qDebug() << "waypoint successfully uploaded: " << m_uploaded;
                qDebug() << "upload Waypoint Nr: " << m_uploaded + 1;
                m_allUploaded = m_uploaded >= total;
                sendWaypoint(m_uploaded + 1, false);
            }
            break;
        case AciWaypointCommand::Status:
            if (!m_allUploaded && status > 0) {
                qDebug() << "upload Waypoint Nr: " << m_uploaded + 1;
                sendWaypoint(m_uploaded + 1, false);
                m_statusRequested = false;
            } else {
                requestWaypointStatus();
            }
            break;
        default:
            break;
        }
        return;
    }

    if (kind == AciResponseKind::UploadError && command == AciWaypointCommand::Waypoint) {
        if (status == int(AciUploadError::Checksum)) {
            qDebug() << "################### CRC ERROR!!!";
            sendWaypoint(m_uploaded + 1, false);
        } else if (status == int(AciUploadError::BufferFull)) {
            qDebug() << "################### BUFFER FULL!!!";
            m_statusRequested = true;
            requestWaypointStatus();
        }
    }
}

void ComACI::reportReached(int id)
{
    // The finished bit and the next target both tell of the same waypoint.
    if (m_reached.contains(id))
        return;
    m_reached.insert(id);
    // A stop or call home now resumes after it.
    if (id > m_prevId)
        m_prevId = quint16(id);
    emit navWPFinished(id);
}

void ComACI::handleNavigationStatus()
{
    if (!isFlightActive() || m_nav.changeCounter == m_lastNavCounter)
        return;
    m_lastNavCounter = m_nav.changeCounter;
    const quint32 status = m_nav.status;
    const int current = m_nav.currentWpId;
    qDebug() << "handleNavigationStatus! " << status << " prev: " << m_prevId << " last: " << m_lastId
             << " current " << current << " distance: " << m_nav.distance;
    emit aciNavStatus(m_nav);
    if (m_waypoints.isEmpty())
        return;

    // A finished waypoint of this flight also tells that the aircraft flies
    // it: the program reads the variables at its own pace and may have
    // missed the record that headed for it.
    if (status & 0x80u) {
        m_phase = Phase::Flying;
        noteHeld(current);
        // Those before it are behind the aircraft too, also where the
        // records that said so were missed.
        for (int k = std::max(int(m_prevId) + 1, int(m_waypoints.first().wpNumber)); k < current; ++k)
            reportReached(k);
        reportReached(current);
        return;
    }
    if ((status == 4 || status == 256) && current != m_lastId) {
        m_phase = Phase::Flying;
        noteHeld(current);
        emit navfly2WP(current);
        if (current == m_waypoints.first().wpNumber)
            qDebug() << "first Waypoint!";
        else
            for (int k = m_prevId + 1; k <= current - 1; ++k)
                reportReached(k);
        m_lastId = quint16(current);
        m_prevId = quint16(current - 1);
    } else if (status == 1 && m_phase == Phase::Flying) {
        // At the end of the list it holds. While waypoints are still being
        // uploaded it waits there for the next; when none is to come, the
        // flight ends there, at the plan's last waypoint or short of it.
        for (int k = m_prevId + 1; k <= current - 1; ++k)
            reportReached(k);
        const int last = m_waypoints.last().wpNumber;
        if (current != last && !m_allUploaded)
            return;
        noteHeld(current);
        // It holds at the waypoint it ends at, so it reached it, also when
        // the record that said so was missed.
        reportReached(current);
        endFlight(current == last ? FlightEnd::Done : FlightEnd::DoneAt, current);
    } else if (status == 0 && m_phase == Phase::Flying) {
        // The aircraft flies no waypoints any more, untold: it gave the
        // flight up by itself (the pilot took over, a low battery).
        endFlight(FlightEnd::Aborted, current);
    }
}

void ComACI::noteHeld(int id)
{
    if (!m_uploadCut || m_waypoints.isEmpty())
        return;
    const int count = id - m_waypoints.first().wpNumber + 1;
    if (count <= m_uploaded || count > m_waypoints.size())
        return;
    // Its answer to that waypoint went with the link.
    m_uploaded = count;
    emit waypointUploadStatus(id, m_uploaded, m_waypoints.size());
}

void ComACI::resolveLostFlight(const ComACISingleTon::Fields &f)
{
    const quint32 status = m_nav.status;
    const int current = m_nav.currentWpId;
    // On a waypoint flight, or holding at the end of the list it holds.
    const bool onFlight = aciFliesWaypoints(status) || status == 1;
    const bool ofThisFlight = !m_waypoints.isEmpty() && current >= m_waypoints.first().wpNumber &&
                              current <= m_waypoints.last().wpNumber;
    ZEPH_MSG_HOME_POSITION home;
    std::memcpy(&home, f.homePosition, sizeof home);
    // An aircraft keeps its home through a flight; another one that flies
    // waypoints of the same numbers has a home of its own.
    const bool sameAircraft = !m_lostHome || (home.latitude == m_lostHome->latitude &&
                                              home.longitude == m_lostHome->longitude);
    qDebug() << "[ComACI] after the lost link: status" << status << "waypoint" << current
             << "same home" << sameAircraft;
    if (onFlight && ofThisFlight && sameAircraft) {
        m_phase = Phase::Flying;
        // An upload the lost link cut short is not continued: which of its
        // waypoints the aircraft took is not known. It flies those it holds.
        m_allUploaded = true;
        // This status is handled as news, however the counter ran meanwhile.
        m_lastNavCounter = quint8(m_nav.changeCounter - 1);
        emit flightResumed();
        return;
    }
    resetUpload();
    emit lostFlightEnded(!sameAircraft);
}

void ComACI::setUnknownFlight(bool flying)
{
    if (flying == m_unknownFlight)
        return;
    m_unknownFlight = flying;
    emit unknownFlight(flying);
}
