/*
 * Simulates an aircraft for tests: it speaks a framed binary protocol over a local TCP socket or a
 * pseudo-terminal and records what a ground station sends it. Incoming bytes go through feed,
 * which finds frames by their "!#!" marker and CRC, logs each one in received and passes it to
 * handle. handle answers list and item requests from the three item tables and stores packet and
 * command layouts. Command packets then drive simple commands and waypoint upload and flight.
 * Responses are kept as variable values in m_values and go out only when sendVarPackets builds the
 * configured packets. Public flags such as corruptNextFrame, dropItemRequests and
 * crcErrorOnWaypoint inject faults.
 */
#include "support/aciaircraft.h"

#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace KorvelTest {

namespace {
// Bit-wise reflected CRC-CCITT (0x8408); the program uses a byte-wise form.
quint16 crcBits(quint16 crc, const QByteArray &data)
{
    for (char ch : data) {
        crc ^= quint8(ch);
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0x8408) : quint16(crc >> 1);
    }
    return crc;
}

// Reads a little-endian 16-bit value from bytes at and at+1; callers check the size before
// calling.
quint16 rd16(const QByteArray &b, int at)
{
    return quint16(quint8(b.at(at)) | (quint8(b.at(at + 1)) << 8));
}

// Builds an Item; description and unit default to empty strings.
AciAircraft::Item item(quint16 id, quint16 type, const char *name, const char *desc = "",
                       const char *unit = "")
{
    AciAircraft::Item i;
    i.id = id;
    i.type = type;
    i.name = name;
    i.description = desc;
    i.unit = unit;
    return i;
}
}  // namespace

quint16 AciAircraft::crc(const QByteArray &data, quint16 start)
{
    return crcBits(start, data);
}

QByteArray AciAircraft::le16(quint16 v)
{
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray AciAircraft::le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// Layout: "!#!", destination, source, id, payload length as LE16, payload, then the CRC of
// everything after the marker. A 3-byte payload gives 3+5+3+2 = 13 bytes, which is the 10 + len
// that feed expects.
QByteArray AciAircraft::frame(quint8 destination, quint8 source, quint8 id, const QByteArray &payload)
{
    QByteArray body;
    body.append(char(destination)).append(char(source)).append(char(id));
    body.append(le16(quint16(payload.size())));
    body.append(payload);
    return QByteArray("!#!") + body + le16(crc(body));
}

// Fixed 132-byte record: id at 0, description in 32 bytes at 2, name in 64 at 34, unit in 32 at
// 98, type at 130. Longer strings are cut off and shorter ones are zero-padded.
QByteArray AciAircraft::itemRecord(const Item &it)
{
    QByteArray r(132, '\0');
    qToLittleEndian(it.id, r.data());
    std::memcpy(r.data() + 2, it.description.constData(), size_t(qMin(32, it.description.size())));
    std::memcpy(r.data() + 34, it.name.constData(), size_t(qMin(64, it.name.size())));
    std::memcpy(r.data() + 98, it.unit.constData(), size_t(qMin(32, it.unit.size())));
    qToLittleEndian(it.type, r.data() + 130);
    return r;
}

AciAircraft::AciAircraft(QObject *parent)
    : QObject(parent)
{
    // The size in bytes of each value is type >> 3, as sizeOf reads it: 0x20 gives 4, 0x11 gives
    // 2, 0x64 gives 12, and (62 << 3) | 3 gives 62. The order of the list feeds the magic codes.
    variables = {
        item(146, 0x20, "GPS_height", "GPS height", "mm"),
        item(141, 0x21, "GPS_status", "GPS status"),
        item(140, 0x20, "GPS_num_sv", "satellites"),
        item(139, 0x11, "flight_time", "flight time", "0.1s"),
        item(137, 0x22, "height", "fused height", "m"),
        item(132, 0x20, "GPS_lon", "longitude", "1e-7 deg"),
        item(131, 0x20, "GPS_lat", "latitude", "1e-7 deg"),
        item(138, 0x64, "attitude", "pitch roll yaw", "deg"),
        item(136, 0x21, "velocity", "speed", "mm/s"),
        item(35, 0x20, "status_count", "status texts"),
        item(36, (62 << 3) | 3, "status_block", "status block"),
        item(130, 0x11, "battery_voltage", "battery", "mV"),
        item(145, (6 << 3) | 3, "wp_response", "waypoint response"),
        item(154, (15 << 3) | 3, "nav_status", "navigation status"),
        item(155, (21 << 3) | 3, "home_position", "home position"),
        item(169, 0x11, "battery_state", "battery state"),
        item(172, 0x11, "capacity", "battery capacity", "mAh"),
        item(171, 0x11, "capacity_used", "capacity used", "mAh"),
        item(2304, 0x11, "gas_raw", "gas sensor", "raw"),
        item(142, 0x09, "cmd_ack", "simple command acknowledgement"),
        item(39, 0x20, "status_flags", "flags"),
        item(37, (43 << 3) | 3, "status_text", "status text"),
        item(1, 0x10, "temperature", "board temperature", "0.1 C"),
        item(2, 0x84, "quaternion", "attitude quaternion"),
    };
    // The sizes here (6, 42 and 8 bytes) are the ones handleCommandPacket and waypointCommand
    // check against.
    commands = {
        item(5, (6 << 3) | 3, "wp_command", "waypoint command"),
        item(4, (42 << 3) | 3, "wp_data", "waypoint data"),
        item(2, (8 << 3) | 3, "simple_cmd", "simple commands"),
        item(3, 0x09, "camera_trigger", "camera"),
    };
    parameters = {
        item(1000, 0x22, "max_speed", "maximum speed", "m/s"),
        item(1001, 0x11, "rth_height", "come-home height", "m"),
    };
}

// The extra slave handle kept by openPty is closed by its own destroyed connection.
AciAircraft::~AciAircraft()
{
    if (m_ptyMaster >= 0)
        ::close(m_ptyMaster);
}

// Returns 12 bytes: for each table, a CRC seeded with 0x00FF over every item's id and type as LE16
// in list order, then the three item counts. Reordering or retyping any item changes its code.
QByteArray AciAircraft::magicCodes() const
{
    QByteArray out;
    const QList<Item> *lists[3] = {&variables, &commands, &parameters};
    for (const QList<Item> *l : lists) {
        quint16 c = 0x00FF;
        for (const Item &it : *l)
            c = crc(le16(it.id) + le16(it.type), c);
        out += le16(c);
    }
    for (const QList<Item> *l : lists)
        out += le16(quint16(l->size()));
    return out;
}

// ---- Transports ---------------------------------------------------------------

bool AciAircraft::listenTcp(quint16 port)
{
    m_server = new QTcpServer(this);
    // Only one station at a time; a second connection is closed at once while the first is still
    // held.
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        QTcpSocket *s = m_server->nextPendingConnection();
        if (m_socket) {
            s->close();
            s->deleteLater();
            return;
        }
        m_socket = s;
        connect(s, &QTcpSocket::readyRead, this, [this, s] { feed(s->readAll()); });
        // A lost link leaves the aircraft as it is, flying included; the
        // next station that connects negotiates and configures afresh.
        connect(s, &QTcpSocket::disconnected, this, [this, s] {
            if (m_socket == s)
                m_socket = nullptr;
            s->deleteLater();
            m_rx.clear();
            m_packetConfigured[0] = m_packetConfigured[1] = false;
            m_cmdIds.clear();
        });
        emit peerConnected();
    });
    // Listens on localhost only; port 0 picks a free port, which tcpPort reports.
    return m_server->listen(QHostAddress::LocalHost, port);
}

quint16 AciAircraft::tcpPort() const
{
    // Returns 0 until listenTcp has created the server.
    return m_server ? m_server->serverPort() : 0;
}

bool AciAircraft::openPty()
{
    // The master is non-blocking, so the notifier's read returns EAGAIN rather than blocking.
    // grantpt and unlockpt must succeed before the slave can be opened.
    m_ptyMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_ptyMaster < 0 || ::grantpt(m_ptyMaster) != 0 || ::unlockpt(m_ptyMaster) != 0)
        return false;
    termios t;
    // Raw mode passes bytes through unchanged, with no echo or line handling that would alter or
    // reflect frames.
    if (::tcgetattr(m_ptyMaster, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(m_ptyMaster, TCSANOW, &t);
    }
    m_ptyName = QString::fromLocal8Bit(::ptsname(m_ptyMaster));
    // Keep one slave handle of our own, so the master never sees a hang-up
    // between the program's opens.
    const int keep = ::open(m_ptyName.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (keep >= 0) {
        termios s;
        if (::tcgetattr(keep, &s) == 0) {
            ::cfmakeraw(&s);
            ::tcsetattr(keep, TCSANOW, &s);
        }
        setProperty("ptyKeep", keep);
        connect(this, &QObject::destroyed, [keep] { ::close(keep); });
    }
    // Each activation reads up to 4096 bytes; any read error other than EAGAIN or EINTR turns the
    // notifier off for good.
    m_ptyNotifier = new QSocketNotifier(m_ptyMaster, QSocketNotifier::Read, this);
    connect(m_ptyNotifier, &QSocketNotifier::activated, this, [this] {
        char buf[4096];
        const ssize_t n = ::read(m_ptyMaster, buf, sizeof buf);
        if (n > 0)
            feed(QByteArray(buf, int(n)));
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            m_ptyNotifier->setEnabled(false);
    });
    return true;
}

void AciAircraft::closeLink()
{
    if (m_socket)
        m_socket->disconnectFromHost();
}

bool AciAircraft::hasPeer() const
{
    // True as soon as a pty is open, whether or not anything has opened its slave.
    return m_socket || m_ptyMaster >= 0;
}

void AciAircraft::write(const QByteArray &bytes)
{
    // Tests see every outgoing byte through output before it goes to both transports; the result
    // of the pty write is ignored.
    emit output(bytes);
    if (m_socket)
        m_socket->write(bytes);
    if (m_ptyMaster >= 0) {
        const ssize_t n = ::write(m_ptyMaster, bytes.constData(), size_t(bytes.size()));
        Q_UNUSED(n);
    }
}

void AciAircraft::sendRaw(const QByteArray &bytes)
{
    write(bytes);
}

void AciAircraft::sendFrame(quint8 id, const QByteArray &payload, quint8 source)
{
    QByteArray f = frame(0x80, source, id, payload);
    // Byte 8 is the first payload byte when the payload is non-empty. The CRC is not recomputed,
    // so the receiver rejects this one frame.
    if (corruptNextFrame && f.size() > 10) {
        f[8] = char(f.at(8) ^ 0x01);
        corruptNextFrame = false;
    }
    write(f);
}

// ---- Receiver -----------------------------------------------------------------

void AciAircraft::feed(const QByteArray &bytes)
{
    // Counts every raw byte, including bytes later thrown away as noise.
    bytesReceived += bytes.size();
    m_rx += bytes;
    for (;;) {
        const int start = m_rx.indexOf("!#!");
        if (start < 0) {
            // Keeps two bytes in case a marker is split across reads, such as "!#" at the end of
            // one chunk.
            m_rx = m_rx.right(2);
            return;
        }
        m_rx.remove(0, start);
        // The length field sits at bytes 6 and 7, so eight bytes are needed before it can be read.
        if (m_rx.size() < 8)
            return;
        const int len = rd16(m_rx, 6);
        if (m_rx.size() < 10 + len)
            return;
        const QByteArray body = m_rx.mid(3, 5 + len);
        const quint16 got = rd16(m_rx, 8 + len);
        if (crc(body) != got) {
            // Dropping only one byte lets the search resume at the next marker, even one inside
            // the rejected bytes.
            m_rx.remove(0, 1);
            continue;
        }
        Frame f;
        f.destination = quint8(body.at(0));
        f.source = quint8(body.at(1));
        f.id = quint8(body.at(2));
        f.payload = body.mid(5);
        m_rx.remove(0, 10 + len);
        received << f;
        handle(f);
    }
}

int AciAircraft::countReceived(quint8 id) const
{
    int n = 0;
    for (const Frame &f : received)
        n += f.id == id;
    return n;
}

// Maps a list request (3, 6, 9) or an item request (1, 4, 7) to its table; other ids give null.
const QList<AciAircraft::Item> *AciAircraft::listFor(quint8 msg) const
{
    switch (msg) {
    case 1: case 3: return &variables;
    case 4: case 6: return &commands;
    case 7: case 9: return &parameters;
    default: return nullptr;
    }
}

// Unknown ids give 0, so they take up no bytes in a packet.
int AciAircraft::sizeOf(quint16 varId) const
{
    for (const Item &it : variables)
        if (it.id == varId)
            return it.type >> 3;
    return 0;
}

int AciAircraft::cmdSize(quint16 cmdId) const
{
    for (const Item &it : commands)
        if (it.id == cmdId)
            return it.type >> 3;
    return 0;
}

void AciAircraft::handle(const Frame &f)
{
    // Frames sent to 0x30 with id 0x82 are only recorded, whatever their content.
    if (f.destination == 0x30 && f.id == 0x82) {
        joystickPayloads << f.payload;
        return;
    }
    switch (f.id) {
    case 98:
        if (answerMagic)
            sendFrame(98, magicCodes());
        break;
    // The reply is the count followed by every id, in frame 64, 67 or 70 for request 3, 6 or 9.
    case 3: case 6: case 9: {
        const QList<Item> *l = listFor(f.id);
        QByteArray p = le16(quint16(l->size()));
        for (const Item &it : *l)
            p += le16(it.id);
        sendFrame(quint8(f.id == 3 ? 64 : f.id == 6 ? 67 : 70), p);
        break;
    }
    // dropItemRequests swallows whole requests. Otherwise each LE16 id that matches an item gets
    // one record in frame request + 64; unknown ids and a trailing odd byte are skipped.
    case 1: case 4: case 7: {
        if (dropItemRequests > 0) {
            --dropItemRequests;
            break;
        }
        const QList<Item> *l = listFor(f.id);
        for (int i = 0; i + 1 < f.payload.size(); i += 2) {
            const quint16 id = rd16(f.payload, i);
            for (const Item &it : *l)
                if (it.id == id)
                    sendFrame(quint8(f.id + 64), itemRecord(it));
        }
        break;
    }
    // Id 10 sets up packet 0 and 83 sets up packet 1. Byte 0 is a check byte that sendVarPackets
    // repeats, and LE16 variable ids follow.
    case 10: case 83: {
        const int pk = f.id == 10 ? 0 : 1;
        if (f.payload.isEmpty())
            break;
        m_packetCheck[pk] = quint8(f.payload.at(0));
        m_packetIds[pk].clear();
        for (int i = 1; i + 1 < f.payload.size(); i += 2)
            m_packetIds[pk] << rd16(f.payload, i);
        m_packetConfigured[pk] = true;
        sendFrame(81, QByteArray(1, char(f.id)) + char(1));
        break;
    }
    case 16:
        if (f.payload.size() < 2)
            break;
        // Byte 1 is skipped; command ids start at byte 2.
        m_cmdCheck = quint8(f.payload.at(0));
        m_cmdIds.clear();
        for (int i = 2; i + 1 < f.payload.size(); i += 2)
            m_cmdIds << rd16(f.payload, i);
        sendFrame(81, QByteArray(1, char(16)) + char(1));
        break;
    case 17:
        // The acknowledgement names 18 with status 0 and goes out before the packet is checked.
        sendFrame(81, QByteArray(1, char(18)) + char(0));
        handleCommandPacket(f.payload);
        break;
    default:
        break;
    }
}

void AciAircraft::handleCommandPacket(const QByteArray &payload)
{
    // A check byte that differs from the one set by frame 16 makes the whole packet ignored.
    if (payload.isEmpty() || quint8(payload.at(0)) != m_cmdCheck)
        return;
    int at = 1;
    QByteArray wpCmd, wpData, queue;
    // Values follow in configured id order, each taking cmdSize bytes. Short payloads give short
    // values, which then fail the size checks below.
    for (quint16 id : m_cmdIds) {
        const int size = cmdSize(id);
        const QByteArray v = payload.mid(at, size);
        at += size;
        if (id == 5)
            wpCmd = v;
        else if (id == 4)
            wpData = v;
        else if (id == 2)
            queue = v;
    }
    // Each of the 8 slots is recorded once while it stays non-zero; its bit in m_ackByte is
    // cleared only when the slot returns to zero. If slot 2 holds 5 across three packets, 5 is
    // recorded once.
    if (queue.size() == 8) {
        for (int i = 0; i < 8; ++i) {
            const quint8 bit = quint8(1u << i);
            if (queue.at(i) == 0)
                m_ackByte &= quint8(~bit);
            else if (ackSimpleCommands && !(m_ackByte & bit)) {
                m_ackByte |= bit;
                simpleCommands << quint8(queue.at(i));
            }
        }
        setValue(142, QByteArray(1, char(m_ackByte)));
    }
    // Byte 0 is the command, bytes 1-2 the parameter and byte 5 a sequence number. A repeated
    // sequence or a zero command does nothing, so resent packets are not run twice.
    if (wpCmd.size() == 6) {
        const quint8 seq = quint8(wpCmd.at(5));
        if (seq != m_lastSeq && wpCmd.at(0) != 0) {
            m_lastSeq = seq;
            waypointCommands << quint8(wpCmd.at(0));
            waypointCommand(quint8(wpCmd.at(0)), rd16(wpCmd, 1), wpData);
        }
    }
    if (autoPackets)
        sendVarPackets();
}

// Every reply goes through respond into variable 145.
void AciAircraft::waypointCommand(quint8 command, quint16 param, const QByteArray &data)
{
    switch (command) {
    case 18: respond(4, 18, 1); break;
    case 14: storedWaypoints.clear(); respond(4, 14, 1); break;
    case 15: {
        const int number = data.size() == 42 ? rd16(data, 0) : 0;
        if (ignoreWaypointFrom > 0 && number >= ignoreWaypointFrom)
            break;
        // Waypoint data must be 42 bytes, and its CRC must equal the parameter. crcErrorOnWaypoint
        // fails that number once, and bufferFullOnWaypoint rejects it once with status 3.
        if (data.size() != 42 || crc(data) != param
            || (number == crcErrorOnWaypoint && !m_crcErrorDone)) {
            if (number == crcErrorOnWaypoint)
                m_crcErrorDone = true;
            respond(5, 15, 1);
            break;
        }
        if (number == bufferFullOnWaypoint && !m_bufferFullDone) {
            m_bufferFullDone = true;
            respond(5, 15, 3);
            break;
        }
        storedWaypoints << data;
        // Replies with the space left, never below 0: a capacity of 10 with 3 stored gives 7.
        respond(4, 15, quint16(qMax(0, bufferCapacity - storedWaypoints.size())));
        break;
    }
    // Reports at least 1 even when the buffer is full.
    case 16: respond(4, 16, quint16(qMax(1, bufferCapacity - storedWaypoints.size()))); break;
    case 5:
        respond(1, 5, 1);
        flyStored();
        break;
    case 7:
        respond(1, 7, 1);
        if (m_flying)
            leaveMission();
        break;
    default: break;
    }
}

// m_flying is set even without autoFly; the timer is created once and each start goes back to the
// first waypoint.
void AciAircraft::flyStored()
{
    m_flying = true;
    if (!autoFly)
        return;
    if (!m_flyTimer) {
        m_flyTimer = new QTimer(this);
        connect(m_flyTimer, &QTimer::timeout, this, &AciAircraft::flyStep);
    }
    m_flyIndex = 0;
    m_atEnd = false;
    m_flyTimer->start(flyDelayMs);
}

void AciAircraft::leaveMission()
{
    m_flying = false;
    if (m_flyTimer)
        m_flyTimer->stop();
    // Uses the waypoint being flown, clamped to the last one; with no waypoints it reports 0.
    const int i = qMin(m_flyIndex / 2, storedWaypoints.size() - 1);
    sendNavStatus(0, i >= 0 ? rd16(storedWaypoints.at(i), 0) : 0);
}

void AciAircraft::flyStep()
{
    const int i = m_flyIndex / 2;
    if (!m_flying || storedWaypoints.isEmpty()) {
        m_flyTimer->stop();
        return;
    }
    if (!autoFly)
        return;  // holds where it is until flown on
    // m_flyIndex does not move here, so a waypoint appended later is flown on the next tick.
    // Status 1 is sent only once per stop.
    if (i >= storedWaypoints.size()) {
        // At the end of the list it holds there, as the aircraft does: the
        // station may still be uploading (the flight starts meanwhile), and
        // a waypoint that comes later is flown on to.
        if (!m_atEnd)
            sendNavStatus(1, rd16(storedWaypoints.last(), 0));
        m_atEnd = true;
        return;
    }
    m_atEnd = false;
    const quint16 number = rd16(storedWaypoints.at(i), 0);
    // Each waypoint takes two ticks: status 4 first, then 0x80 counted as reached. m_flyIndex 3 is
    // waypoint 1 on its second tick.
    if (m_flyIndex % 2 == 0) {
        sendNavStatus(4, number);
    } else {
        sendNavStatus(0x80, number);
        ++reached;
        emit waypointReached(number);
    }
    ++m_flyIndex;
}

void AciAircraft::setTelemetry(const Telemetry &t)
{
    setFloat(137, t.height);
    // Scaled by 1e7 and rounded: 48.1234567 degrees becomes 481234567.
    setInt32(132, qint32(qRound(t.longitude * 1e7)));
    setInt32(131, qint32(qRound(t.latitude * 1e7)));
    setUInt16(139, t.flightTime);
    setUInt16(172, t.capacity);
    setUInt16(171, t.capacityUsed);
    setUInt16(130, t.millivolts);
    setInt32(136, t.velocity);
    // A one-byte status padded to the 4 bytes this variable holds.
    setValue(141, QByteArray(1, char(t.gpsStatus)) + QByteArray(3, '\0'));
    setUInt16(2304, t.gas);
    // The first byte counts changes of the home position; the station
    // reads the position again only when it moves on.
    QByteArray home(21, '\0');
    // Bytes 1-4 hold the latitude and bytes 5-8 the longitude; the rest stay zero.
    home.replace(1, 8, le32(quint32(qRound(t.homeLatitude * 1e7))) +
                           le32(quint32(qRound(t.homeLongitude * 1e7))));
    const QByteArray old = value(155);
    quint8 counter = old.isEmpty() ? 0 : quint8(old.at(0));
    // The counter moves only when those eight bytes change, and it wraps after 255.
    if (old.mid(1, 8) != home.mid(1, 8))
        ++counter;
    home[0] = char(counter);
    setValue(155, home);
}

void AciAircraft::respond(quint8 kind, quint16 command, quint16 status)
{
    QByteArray r;
    // Six bytes: kind, command, status, then a counter that makes each response differ even when
    // its contents repeat.
    r.append(char(kind)).append(le16(command)).append(le16(status)).append(char(++m_responseCounter));
    setValue(145, r);
}

// ---- Telemetry ----------------------------------------------------------------

void AciAircraft::setValue(quint16 varId, const QByteArray &bytes)
{
    // Values go to the station only through sendVarPackets.
    m_values[varId] = bytes;
}

void AciAircraft::setFloat(quint16 varId, float v)
{
    QByteArray b(4, '\0');
    // Stored in host byte order.
    std::memcpy(b.data(), &v, 4);
    setValue(varId, b);
}

void AciAircraft::sendVarPackets()
{
    for (int pk = 0; pk < 2; ++pk) {
        if (!m_packetConfigured[pk])
            continue;
        QByteArray p(1, char(m_packetCheck[pk]));
        for (quint16 id : m_packetIds[pk]) {
            // Each value is cut off or zero-padded to its declared size, so a missing value sends
            // zeros. Packet 0 goes out as frame 80 and packet 1 as frame 177.
            QByteArray v = m_values.value(id).left(sizeOf(id));
            v.append(QByteArray(sizeOf(id) - v.size(), '\0'));
            p += v;
        }
        sendFrame(pk == 0 ? 80 : 177, p);
    }
}

void AciAircraft::sendNavStatus(quint32 status, quint16 currentId, float distance)
{
    // Fifteen bytes, as nav_status declares: status LE32, current id LE16, distance, four zero
    // bytes and a counter.
    QByteArray r = le32(status) + le16(currentId);
    QByteArray d(4, '\0');
    std::memcpy(d.data(), &distance, 4);
    r += d + QByteArray(4, '\0');
    r.append(char(++m_navCounter));
    setValue(154, r);
    if (autoPackets)
        sendVarPackets();
}

void AciAircraft::sendLinkInfo(quint8 a, quint8 b, quint8 c, quint8 d)
{
    // Fifty-eight zero bytes with the four given bytes at 48 to 51, sent with source 0x30.
    QByteArray p(58, '\0');
    p[48] = char(a);
    p[49] = char(b);
    p[50] = char(c);
    p[51] = char(d);
    sendFrame(129, p, 0x30);
}

}  // namespace KorvelTest
