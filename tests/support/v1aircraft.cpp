/*
 * Plays the aircraft end of a link for tests, over a loopback TCP port or a pair of
 * pseudo-terminals joined by socat. Incoming bytes go through onReadyRead into a buffer, and
 * parse() cuts it into fixed-length requests by their leading bytes, recording each one and
 * emitting signals. Waypoint uploads get acknowledgements shaped by the fields autoAck, dropAcks,
 * corruptAcks and closeAfterWaypoints, and with autoFly a delayed reached report follows. Outgoing
 * data is built by frame() and goes out through send(), which sends nothing while silent is set or
 * no peer is open. Only one peer is served at a time.
 */
#include "support/v1aircraft.h"


#include <QFileInfo>
#include <QProcess>
#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

#include "support/testkit.h"

namespace KorvelTest {

quint16 V1Aircraft::crc(const QByteArray &data)
{
    // Reflected CRC-16, polynomial 0x8408, start 0x00FF, no final inversion.
    quint16 crc = 0x00FF;
    for (char c : data) {
        crc ^= quint8(c);
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0x8408) : quint16(crc >> 1);
    }
    return crc;
}

QByteArray V1Aircraft::frame(quint8 descriptor, const QByteArray &data)
{
    QByteArray f(">*>");
    // The length is two bytes, low byte first; a 12-byte payload gives 0x0C 0x00.
    f.append(char(data.size() & 0xFF)).append(char((data.size() >> 8) & 0xFF));
    f.append(char(descriptor));
    f.append(data);
    // The CRC covers the payload only, not the length or the descriptor, and is appended low byte
    // first.
    const quint16 c = crc(data);
    f.append(char(c & 0xFF)).append(char(c >> 8));
    f.append("<#<");
    return f;
}

QByteArray V1Aircraft::ack(quint8 code)
{
    // Five bytes: the code between ">a" and "a<".
    QByteArray a(">a");
    a.append(char(code)).append("a<");
    return a;
}

QByteArray V1Aircraft::linkRecord(quint8 upGood, quint8 downGood, quint8 upBad, quint8 downBad)
{
    // Bytes 6 to 9 stay zero. The stored order is upBad, downBad, upGood, downGood, which differs
    // from the parameter order.
    QByteArray r(10, '\0');
    r[0] = 1;
    r[1] = 1;
    r[2] = char(upBad);
    r[3] = char(downBad);
    r[4] = char(upGood);
    r[5] = char(downGood);
    return r;
}

QByteArray V1Aircraft::lowPrio3(quint16 navStatus, quint16 used, quint16 full, quint8 batteryCode)
{
    // used, full and navStatus go at offsets 0, 2 and 4 as little-endian 16-bit values, and the
    // battery code at offset 10. The other bytes are zero.
    QByteArray r(12, '\0');
    qToLittleEndian<quint16>(used, r.data());
    qToLittleEndian<quint16>(full, r.data() + 2);
    qToLittleEndian<quint16>(navStatus, r.data() + 4);
    r[10] = char(batteryCode);
    return r;
}

V1Aircraft::V1Aircraft(QObject *parent) : QObject(parent) {}

V1Aircraft::~V1Aircraft()
{
    if (m_peer)
        m_peer->close();
    // socat is asked to end, killed if it does not within two seconds, then waited for again so it
    // has ended before its QProcess goes with this object.
    if (m_socat) {
        m_socat->terminate();
        if (!m_socat->waitForFinished(2000))
            m_socat->kill();
        m_socat->waitForFinished(2000);
    }
}

bool V1Aircraft::listenTcp(quint16 port)
{
    m_server = new QTcpServer(this);
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        // One newConnection signal may stand for several pending connections, so all of them are
        // drained.
        while (QTcpSocket *s = m_server->nextPendingConnection()) {
            if (hasPeer()) {
                s->close();  // one aircraft, one peer at a time
                s->deleteLater();
                continue;
            }
            // Reparented so the socket is deleted with the aircraft.
            s->setParent(this);
            attach(s);
        }
    });
    // With port 0 the system picks a free port, which tcpPort() reports.
    return m_server->listen(QHostAddress::LocalHost, port);
}

quint16 V1Aircraft::tcpPort() const
{
    return m_server ? m_server->serverPort() : 0;
}

bool V1Aircraft::openPty()
{
    // The temporary folder is made once, so the link names stay valid as long as the aircraft.
    if (!m_ptyDir)
        m_ptyDir = std::make_unique<QTemporaryDir>();
    if (!m_ptyDir->isValid())
        return false;
    m_programPort = m_ptyDir->filePath(QStringLiteral("program"));
    const QString air = m_ptyDir->filePath(QStringLiteral("aircraft"));
    m_socat = new QProcess(this);
    m_socat->setProgram(QStringLiteral("socat"));
    // socat joins two raw, echo-free pseudo-terminals and links each one to a name in the folder.
    // The program opens the one at m_programPort, and the aircraft opens the other.
    m_socat->setArguments({QStringLiteral("pty,raw,echo=0,link=") + m_programPort,
                           QStringLiteral("pty,raw,echo=0,link=") + air});
    m_socat->start();
    if (!m_socat->waitForStarted(kWaitMs))
        return false;
    // socat makes the links some time after it starts, so this waits for both names before opening
    // the port.
    if (!waitFor([&] { return QFileInfo::exists(m_programPort) && QFileInfo::exists(air); }))
        return false;
    auto *port = new QSerialPort(this);
    port->setPortName(air);
    if (!port->open(QIODevice::ReadWrite)) {
        delete port;
        return false;
    }
    port->setBaudRate(57600);
    attach(port);
    return true;
}

bool V1Aircraft::hasPeer() const
{
    return m_peer && m_peer->isOpen();
}

void V1Aircraft::attach(QIODevice *device)
{
    // A peer whose link was lost makes room for the next.
    if (m_peer && m_peer != device)
        m_peer->deleteLater();
    // Bytes left from an earlier peer are dropped, so a half-read request does not join the new
    // peer's stream.
    m_in.clear();
    m_peer = device;
    connect(device, &QIODevice::readyRead, this, &V1Aircraft::onReadyRead);
    if (auto *s = qobject_cast<QTcpSocket *>(device))
        connect(s, &QTcpSocket::disconnected, s, [s] { s->close(); });
    emit peerConnected();
}

void V1Aircraft::send(const QByteArray &bytes)
{
    if (silent || !hasPeer())
        return;
    m_peer->write(bytes);
    // Serial writes are flushed at once, so the bytes reach the pseudo-terminal without waiting
    // for the event loop.
    if (auto *port = qobject_cast<QSerialPort *>(m_peer.data()))
        port->flush();
}

void V1Aircraft::closeLink()
{
    // Over pseudo-terminals, stopping socat ends the link. Over TCP, only the socket is
    // disconnected and the server keeps listening.
    if (m_socat) {
        if (m_peer)
            m_peer->close();
        m_socat->terminate();
        m_socat->waitForFinished(kWaitMs);
        return;
    }
    if (auto *s = qobject_cast<QTcpSocket *>(m_peer.data()))
        s->disconnectFromHost();
}

int V1Aircraft::count(const QByteArray &request) const
{
    int n = 0;
    // Counts requests that begin with the given bytes, so a short prefix counts every request of
    // that type.
    for (const QByteArray &r : requests)
        n += r.startsWith(request) ? 1 : 0;
    return n;
}

void V1Aircraft::readOn()
{
    // readyRead fired while reading was held and left the bytes unread; it will not fire again for
    // them, so they are read here directly.
    holdReading = false;
    onReadyRead();
}

void V1Aircraft::onReadyRead()
{
    if (!m_peer || holdReading)
        return;
    const QByteArray bytes = m_peer->readAll();
    // raw keeps every byte received, noise included; m_in holds only what is not yet parsed.
    raw.append(bytes);
    m_in.append(bytes);
    parse();
}

void V1Aircraft::parse()
{
    while (!m_in.isEmpty()) {
        int need = 0;
        if (m_in.startsWith("##+#")) {
            need = 20;
        } else if (m_in.startsWith(">*>")) {
            if (m_in.size() < 4)
                return;
            switch (m_in.at(3)) {
            case 'w':
                if (m_in.size() < 5)
                    return;
                // Each request has a fixed length known from its leading bytes. ">*>ws" takes 33
                // bytes, whose last 28 become the waypoint, while ">*>w" followed by any other
                // byte takes 5.
                need = m_in.at(4) == 's' ? 33 : 5;
                break;
            case 'I': need = 4; break;
            case 'F': need = 4; break;
            case 'V': need = 5; break;
            case 'c': need = 9; break;
            default: need = 0; break;
            }
        } else if (QByteArray(">*>").startsWith(m_in.left(3)) || QByteArray("##+#").startsWith(m_in.left(4))) {
            return;  // a prefix of a request: wait for more
        }
        // Only one byte is dropped at a time, so a request that starts right after noise is still
        // found.
        if (need == 0) {
            m_in.remove(0, 1);  // noise
            continue;
        }
        if (m_in.size() < need)
            return;
        const QByteArray request = m_in.left(need);
        m_in.remove(0, need);
        requests << request;
        // Each ">*>wh" request bumps the flight counter, which cancels any reached report already
        // scheduled.
        if (request.startsWith(">*>wh"))
            ++m_flightsLeft;
        emit requestReceived(request);
        if (request.startsWith(">*>ws")) {
            waypoints << request.mid(5);
            emit waypointReceived(waypoints.size());
            // A negative closeAfterWaypoints disables this. Otherwise the link closes once that
            // many waypoints have arrived, without acknowledging the last one, and the rest of the
            // buffer is left unparsed.
            if (closeAfterWaypoints >= 0 && waypoints.size() >= closeAfterWaypoints) {
                closeLink();
                return;
            }
            if (!autoAck)
                continue;
            // The order decides which setting wins, each using up one of its count per waypoint.
            // For example, dropAcks 1 and corruptAcks 1 leave the first waypoint unanswered,
            // answer the second with code 0x25 and the third with the default ack.
            if (dropAcks > 0) {
                --dropAcks;
                continue;
            }
            if (corruptAcks > 0) {
                --corruptAcks;
                send(ack(0x25));
                continue;
            }
            send(ack());
            // Only a plain acknowledgement schedules a reached report.
            if (autoFly)
                reachLater();
        }
    }
}

void V1Aircraft::reachLater()
{
    // The flight counter is captured when the report is scheduled. If a ">*>wh" request or
    // pilotAbort changed it meanwhile, or the peer is gone, nothing is reported.
    QTimer::singleShot(flyDelayMs, this, [this, left = m_flightsLeft] {
        if (!hasPeer() || left != m_flightsLeft)
            return;
        // reached rises even while silent is set, since only send() checks silent.
        ++reached;
        send(frame(100, lowPrio3(0x0007)) + frame(100, lowPrio3(0)));
        emit waypointReached(reached);
    });
}

void V1Aircraft::pilotAbort()
{
    // Bumping the counter first cancels any reached report still pending.
    ++m_flightsLeft;
    send(frame(100, lowPrio3(0x0008)) + frame(100, lowPrio3(0)));
}

void V1Aircraft::sendTelemetry(const Telemetry &t)
{
    QByteArray high(12, '\0');
    // Values are scaled to integers: voltage, speed and height by 10, yaw by 100, coordinates by
    // 1e7, so 12.6 becomes 126. Single-byte fields keep only their low eight bits.
    high[0] = char(qRound(t.voltage * 10));
    high[1] = char(t.gpsQuality & 0x7F);
    high[2] = char(qRound(t.speed * 10));
    qToLittleEndian<quint16>(quint16(qRound(t.yaw * 100)), high.data() + 10);
    QByteArray low(12, '\0');
    // Flight time keeps its low 11 bits, and satellites start at bit 12 of the same word. For
    // example, 100 and 8 give 0x8064.
    qToLittleEndian<quint16>(quint16((t.flightTime & 0x07FF) | (t.satellites << 12)), low.data());
    qToLittleEndian<qint32>(qint32(qRound(t.latitude * 1e7)), low.data() + 2);
    qToLittleEndian<qint32>(qint32(qRound(t.longitude * 1e7)), low.data() + 6);
    QByteArray low2(12, '\0');
    qToLittleEndian<qint16>(qint16(qRound(t.height * 10)), low2.data() + 10);
    // The five frames, descriptors 96 to 100 in order, go out in a single write.
    send(frame(96, linkRecord()) + frame(97, high) + frame(98, low) + frame(99, low2) +
         frame(100, lowPrio3(0, t.batteryUsed, t.batteryFull, t.batteryCode)));
}

}  // namespace KorvelTest
