// ACI shared state and link thread against the simulated aircraft: lists and
// the stored file, telemetry, simple commands, waypoint upload with checksum
// errors and a full buffer, navigation, come-home, and one end-to-end run of
// the real link thread through the link handler.
#include <QFile>
#include <QMutex>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>

#include <thread>

#include "support/aciaircraft.h"
#include "link/comaci.h"
#include "link/comacisingleton.h"
#include "core/data.h"
#include "link/gassensor.h"
#include "link/korvelpackethandler.h"
#include "support/scriptedjoystick.h"
#include "support/testkit.h"

using KorvelTest::AciAircraft;
using KorvelTest::ScriptedJoystickSource;

namespace {
QMutex g_logMutex;
QStringList g_log;
QtMessageHandler g_previous = nullptr;

void captureLog(QtMsgType type, const QMessageLogContext &ctx, const QString &msg)
{
    {
        QMutexLocker lock(&g_logMutex);
        g_log << msg;
    }
    if (type != QtDebugMsg && g_previous)
        g_previous(type, ctx, msg);
}

int logCount(const QString &text)
{
    QMutexLocker lock(&g_logMutex);
    int n = 0;
    for (const QString &l : g_log)
        n += l.contains(text);
    return n;
}

ZEPH_WAYPOINT waypoint(int n, quint32 flags = 0)
{
    Waypoint v;
    v.latitude = 47.0 + n * 0.001;
    v.longitude = 8.0 + n * 0.001;
    v.height = 20000;
    ZEPH_WAYPOINT w = zephWaypoint(v, n);
    w.flags |= flags;
    return w;
}

QByteArray text43(const char *t)
{
    QByteArray b(t);
    b.append(QByteArray(43 - b.size(), '\0'));
    return b;
}
}  // namespace

class TestAciLink : public QObject {
    Q_OBJECT
    std::unique_ptr<AciAircraft> m_ac;
    std::unique_ptr<ComACI> m_aci;
    QByteArray m_pending;
    ComACISingleTon *s() { return ComACISingleTon::instance(); }

    // Connects a fresh ComACI (its thread idle: the test ticks by hand) to
    // a fresh simulated aircraft. Replies are held back until pump().
    void connectAircraft()
    {
        m_ac.reset(new AciAircraft);
        m_aci.reset(new ComACI);
        m_aci->setJoystickSource(std::make_unique<NoJoystickSource>());
        connect(m_aci.get(), &ComACI::write2Device, m_ac.get(), &AciAircraft::feed);
        connect(m_ac.get(), &AciAircraft::output, this, [this](const QByteArray &b) { m_pending += b; });
    }

    // The link to the aircraft is lost; the next connection reaches a fresh
    // aircraft (nothing of the old upload on board) with the same ComACI.
    void reconnectNewAircraft()
    {
        m_aci->deviceClosed();
        m_pending.clear();
        m_ac.reset(new AciAircraft);
        connect(m_aci.get(), &ComACI::write2Device, m_ac.get(), &AciAircraft::feed);
        connect(m_ac.get(), &AciAircraft::output, this, [this](const QByteArray &b) { m_pending += b; });
    }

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
            s()->tick();
            pump();
        }
    }

    // One connection's negotiation; true once ComACI reported initDone.
    bool negotiate()
    {
        QSignalSpy done(m_aci.get(), &ComACI::initDone);
        s()->init();
        for (int i = 0; i < 3000 && done.isEmpty(); ++i)
            step();
        pump();
        return done.size() == 1;
    }

    // count waypoints uploaded and their flight started, every answer in.
    void uploadAndStart(int count)
    {
        for (int n = 1; n <= count; ++n)
            m_aci->addWaypoint(waypoint(n), 0);
        m_aci->startWaypointUpload();
        for (int i = 0; i < 200 && m_ac->storedWaypoints.size() < count; ++i)
            step();
        step(3);
    }

    void deliverTelemetry()
    {
        m_ac->sendVarPackets();
        pump();
        step();
    }

private slots:
    void initTestCase()
    {
        g_previous = qInstallMessageHandler(captureLog);
        Data::instance();
    }

    void init()
    {
        QMutexLocker lock(&g_logMutex);
        g_log.clear();
        m_pending.clear();
    }

    void cleanup()
    {
        m_aci.reset();
        m_ac.reset();
    }

    void listsStoredFileAndPackets()
    {
        QFile::remove(Data::instance()->aciStoragePath());
        connectAircraft();
        // Texts that fill their fields without a terminator.
        m_ac->variables[1].name = QByteArray(64, 'N');
        m_ac->variables[1].description = QByteArray(32, 'D');
        m_ac->variables[1].unit = QByteArray(32, 'U');
        QSignalSpy vars(m_aci.get(), &ComACI::aciAvailableVars);
        QSignalSpy cmds(m_aci.get(), &ComACI::aciAvailableCmds);
        QSignalSpy pars(m_aci.get(), &ComACI::aciAvailablePars);
        QSignalSpy sync(m_aci.get(), &ComACI::syncStatusUpdated);
        QVERIFY(negotiate());
        QVERIFY(m_ac->countReceived(3) > 0);
        QCOMPARE(vars.size(), 1);
        QCOMPARE(cmds.size(), 1);
        QCOMPARE(pars.size(), 1);
        QVERIFY(!sync.isEmpty());
        const QList<QStringList> rows = vars.first().first().value<QList<QStringList>>();
        QCOMPARE(rows.size(), m_ac->variables.size());
        QCOMPARE(rows.first(), (QStringList{"0x0092", "INT32", "GPS_height", "GPS height", "mm"}));
        QCOMPARE(rows.at(1), (QStringList{"0x008d", "UINT32", QString(64, 'N'), QString(32, 'D'), QString(32, 'U')}));
        QCOMPARE(rows.at(7), (QStringList{"0x008a", "VECTOR_3F", "attitude", "pitch roll yaw", "deg"}));
        QCOMPARE(rows.at(10).at(1), QString("STRUCT with size 62"));
        QCOMPARE(rows.at(18).at(0), QString("0x0900"));
        QCOMPARE(pars.first().first().value<QList<QStringList>>().at(0).at(1), QString("SINGLE"));

        // Bindings in table order, each packet's ids as configured.
        QCOMPARE(m_ac->packetIds(0),
                 (QVector<quint16>{146, 141, 140, 35, 36, 155, 169, 172, 171, 142, 39, 37}));
        QCOMPARE(m_ac->packetIds(1), (QVector<quint16>{139, 137, 132, 131, 138, 136, 130, 145, 154, 2304}));

        // The stored list file was written; the next connection reads it.
        QVERIFY(QFile::exists(Data::instance()->aciStoragePath()));
        m_ac->received.clear();
        vars.clear();
        QVERIFY(negotiate());
        QCOMPARE(m_ac->countReceived(3) + m_ac->countReceived(6) + m_ac->countReceived(9), 0);
        QCOMPARE(m_ac->countReceived(98), 1);
        QCOMPARE(vars.size(), 1);
        QCOMPARE(vars.first().first().value<QList<QStringList>>(), rows);
    }

    void telemetry()
    {
        connectAircraft();
        QVERIFY(negotiate());
        QSignalSpy height(m_aci.get(), &ComACI::heightUpdate);
        QSignalSpy pitch(m_aci.get(), &ComACI::pitchUpdate);
        QSignalSpy roll(m_aci.get(), &ComACI::rollUpdate);
        QSignalSpy pos(m_aci.get(), &ComACI::gpsPosUpdate);
        QSignalSpy time(m_aci.get(), &ComACI::flightimeUpdate);
        QSignalSpy battery(m_aci.get(), &ComACI::batteryQuality);
        QSignalSpy gpsHeight(m_aci.get(), &ComACI::gpsHeightUpdate);
        QSignalSpy voltage(m_aci.get(), &ComACI::batteryVoltageUpdate);
        QSignalSpy velocity(m_aci.get(), &ComACI::velocityUpdate);
        QSignalSpy gas(m_aci.get(), &ComACI::gasSensorUpdate);
        QSignalSpy quality(m_aci.get(), &ComACI::gpsQuality);
        QSignalSpy home(m_aci.get(), &ComACI::homePositionUpdate);
        QSignalSpy texts(m_aci.get(), &ComACI::coreTexts);

        m_ac->setFloat(137, 12.5f);
        QByteArray att(12, '\0');
        const float pry[3] = {1.5f, -2.0f, 90.0f};
        std::memcpy(att.data(), pry, 12);
        m_ac->setValue(138, att);
        m_ac->setInt32(132, 81234567);
        m_ac->setInt32(131, -471234567);
        m_ac->setUInt16(139, 1234);
        m_ac->setUInt16(172, 5000);
        m_ac->setUInt16(171, 1250);
        m_ac->setInt32(146, 432100);
        m_ac->setUInt16(130, 16800);
        m_ac->setInt32(136, 3500);
        m_ac->setUInt16(2304, 222);
        m_ac->setValue(141, QByteArray::fromHex("55000000"));
        QByteArray homeRec(21, '\0');
        homeRec[0] = 1;
        m_ac->setValue(155, homeRec.replace(1, 8, AciAircraft::le32(quint32(-338000000)) + AciAircraft::le32(1512000000)));
        deliverTelemetry();

        QCOMPARE(height.size(), 1);
        QCOMPARE(height.first().first().toDouble(), 12.5);
        QCOMPARE(pitch.first().first().toDouble(), 1.5);
        QCOMPARE(roll.first().first().toDouble(), -2.0);
        QCOMPARE(pos.first().at(0).toDouble(), 8.1234567);
        QCOMPARE(pos.first().at(1).toDouble(), -47.1234567);
        QCOMPARE(time.first().first().value<ushort>(), ushort(123));
        QCOMPARE(battery.first().first().toInt(), 75);
        QCOMPARE(gpsHeight.first().first().toDouble(), 432.1);
        QCOMPARE(voltage.first().first().toDouble(), 16.8);
        QCOMPARE(velocity.first().first().toDouble(), 3.5);
        QCOMPARE(gas.first().first().toInt(), 222);
        QCOMPARE(quality.first().first().toInt(), 0x55);
        QCOMPARE(home.size(), 1);
        const ZEPH_MSG_HOME_POSITION hp = home.first().first().value<ZEPH_MSG_HOME_POSITION>();
        QCOMPARE(hp.latitude, -338000000);
        QCOMPARE(hp.longitude, 1512000000);

        // Unchanged values raise nothing again; a roll change alone neither.
        step(3);
        std::memcpy(att.data() + 4, "\0\0\0\x40", 4);
        m_ac->setValue(138, att);
        deliverTelemetry();
        QCOMPARE(height.size(), 1);
        QCOMPARE(pitch.size(), 1);
        QCOMPARE(roll.size(), 1);
        QCOMPARE(home.size(), 1);

        // Three distinct status texts with a declared count of 3: one list.
        m_ac->setInt32(35, 3);
        for (const char *t : {"GPS weak", "Compass", "GPS weak", "Battery low"}) {
            m_ac->setValue(37, text43(t));
            deliverTelemetry();
        }
        QCOMPARE(texts.size(), 1);
        QCOMPARE(texts.first().first().toStringList(), (QStringList{"GPS weak", "Compass", "Battery low"}));
        // A text that fills its field without a terminator is cut at the field.
        texts.clear();
        m_ac->setInt32(35, 1);
        m_ac->setValue(37, QByteArray(43, 'X'));
        deliverTelemetry();
        QCOMPARE(texts.size(), 1);
        QCOMPARE(texts.first().first().toStringList(), QStringList{QString(43, 'X')});

        // The next connection tells each first value of its aircraft, alike
        // as they are to the last one's, and none before it sent them.
        const QList<QSignalSpy *> told = {&height, &pitch, &pos, &time, &battery, &gpsHeight,
                                          &voltage, &velocity, &quality, &home};
        QList<int> sizes;
        for (const QSignalSpy *spy : told)
            sizes << spy->size();
        QHash<quint16, QByteArray> sent;
        for (quint16 id : {137, 138, 132, 131, 139, 172, 171, 146, 130, 136, 141, 155})
            sent[id] = m_ac->value(id);
        reconnectNewAircraft();
        for (auto it = sent.cbegin(); it != sent.cend(); ++it)
            m_ac->setValue(it.key(), it.value());
        m_aci->initDevice();
        m_aci->deviceClosed();  // keep the worker idle: the test ticks
        QVERIFY(negotiate());
        step(5);
        for (int i = 0; i < told.size(); ++i)
            QCOMPARE(told[i]->size(), sizes[i]);
        deliverTelemetry();
        deliverTelemetry();
        for (int i = 0; i < told.size(); ++i) {
            QCOMPARE(told[i]->size(), sizes[i] + 1);
            QCOMPARE(told[i]->last(), told[i]->at(sizes[i] - 1));
        }
    }

    void simpleCommands()
    {
        connectAircraft();
        QVERIFY(negotiate());
        m_ac->ackSimpleCommands = false;
        for (int i = 1; i <= 9; ++i)
            s()->sendSimpleCommand(quint8(i));
        QCOMPARE(s()->pendingSimpleCommands(), 8);
        QCOMPARE(s()->fields().simpleQueue[7], quint8(8));  // the ninth was dropped
        step();

        // 0x00 -> 0x01 -> 0x03 -> 0x02: slot 0, then slot 1, then nothing.
        for (quint8 ack : {quint8(0x01), quint8(0x03), quint8(0x02)}) {
            m_ac->setValue(142, QByteArray(1, char(ack)));
            deliverTelemetry();
        }
        QCOMPARE(s()->pendingSimpleCommands(), 6);
        QCOMPARE(s()->fields().simpleQueue[0], quint8(0));
        QCOMPARE(s()->fields().simpleQueue[1], quint8(0));
        QCOMPARE(s()->fields().simpleQueue[2], quint8(3));

        // Unacknowledged: the command packet goes out again every 200 ticks.
        const int before = m_ac->countReceived(17);
        step(400);
        QCOMPARE(m_ac->countReceived(17) - before, 2);
        QCOMPARE(logCount("timeout!"), 2);

        // A new connection starts with an empty queue: nothing from the last
        // connection flies off with the next.
        s()->init();
        QCOMPARE(s()->pendingSimpleCommands(), 0);
    }

    void linkInfo()
    {
        connectAircraft();
        QVERIFY(negotiate());
        QSignalSpy info(m_aci.get(), &ComACI::linkInfo);
        m_ac->sendLinkInfo(2, 2, 5, 5);
        m_ac->sendRaw(AciAircraft::frame(0x80, 0x30, 129, QByteArray(57, '\1')));
        m_ac->sendRaw(AciAircraft::frame(0x80, 0x30, 128, QByteArray(58, '\1')));
        pump();
        QCOMPARE(info.size(), 1);
        const ZEPH_RF_API_LINKINFO_REDUCED r = info.first().first().value<ZEPH_RF_API_LINKINFO_REDUCED>();
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(r.quality), 4).toHex(), QByteArray("02020505"));
    }

    void waypointUploadFlightAndComeHome()
    {
        connectAircraft();
        QVERIFY(negotiate());
        m_ac->crcErrorOnWaypoint = 2;
        m_ac->bufferFullOnWaypoint = 4;
        QSignalSpy status(m_aci.get(), &ComACI::waypointUploadStatus);
        QSignalSpy started(m_aci.get(), &ComACI::waypointFlightStarted);
        QSignalSpy fly(m_aci.get(), &ComACI::navfly2WP);
        QSignalSpy finished(m_aci.get(), &ComACI::navWPFinished);
        QSignalSpy stop(m_aci.get(), &ComACI::navStop);
        QSignalSpy nav(m_aci.get(), &ComACI::aciNavStatus);

        m_aci->clearWaypoints();
        // The first waypoint's kind leaves bit 22 clear: the flight starts
        // after the first upload and the rest follows during the flight.
        for (int n = 1; n <= 5; ++n)
            m_aci->addWaypoint(waypoint(n), n == 1 ? 0 : n == 5 ? 11 : 1);
        QCOMPARE(m_aci->waypointAt(0).flags, 0x2200045u);
        QCOMPARE(m_aci->waypointAt(1).flags, 0x2410045u);
        QCOMPARE(m_aci->waypointAt(4).flags, 0x2410145u);
        m_aci->startWaypointUpload();
        for (int i = 0; i < 200 && m_ac->storedWaypoints.size() < 5; ++i)
            step();
        step(3);  // the last acknowledgement reaches the ground

        QCOMPARE(m_ac->storedWaypoints.size(), 5);
        for (int n = 1; n <= 5; ++n) {
            const ZEPH_WAYPOINT w = m_aci->waypointAt(n - 1);
            QCOMPARE(m_ac->storedWaypoints[n - 1], QByteArray(reinterpret_cast<const char *>(&w), 42));
        }
        QCOMPARE(m_ac->waypointCommands,
                 (QList<quint8>{18, 14, 15, 5, 15, 15, 15, 15, 16, 15, 15}));
        QCOMPARE(logCount("CRC ERROR!!!"), 1);
        QCOMPARE(logCount("BUFFER FULL!!!"), 1);
        QCOMPARE(status.size(), 5);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(status.at(i), (QList<QVariant>{i + 1, i + 1, 5}));
        QCOMPARE(started.size(), 1);
        QCOMPARE(started.first().first().toBool(), true);
        QVERIFY(m_ac->flying());
        QVERIFY(m_aci->isFlightActive());

        // Navigation: first waypoint, a jump to the third, arrival at the last.
        m_ac->sendNavStatus(4, 1);
        pump();
        step();
        m_ac->sendNavStatus(4, 3);
        pump();
        step();
        QCOMPARE(fly.size(), 2);
        QCOMPARE(fly.at(1).first().toInt(), 3);
        QCOMPARE(finished.size(), 2);  // 1 and 2
        QCOMPARE(finished.at(1).first().toInt(), 2);
        m_ac->sendNavStatus(0x84, 3);  // bit 7: current one finished
        pump();
        step();
        QCOMPARE(finished.last().first().toInt(), 3);
        // The end at the last waypoint, its own reached record and the
        // fourth's missed: the aircraft holds there, so both were reached.
        m_ac->sendNavStatus(1, 5);
        pump();
        step();
        QCOMPARE(finished.last().first().toInt(), 5);
        QList<int> reached;
        for (const QList<QVariant> &args : finished)
            reached << args.first().toInt();
        QCOMPARE(reached, (QList<int>{1, 2, 3, 4, 5}));  // each once
        QCOMPARE(stop.size(), 1);
        QVERIFY(!m_aci->isUploadActive());
        QCOMPARE(nav.size(), 4);

        // Come-home: stop (7), simple command 6 acknowledged; the flight
        // ended already, so neither the call nor its answer ends it again.
        m_aci->comeHome();
        for (int i = 0; i < 5; ++i)
            deliverTelemetry();
        QCOMPARE(m_ac->waypointCommands.last(), quint8(7));
        QCOMPARE(stop.size(), 1);
        QCOMPARE(started.size(), 1);
        QCOMPARE(m_ac->simpleCommands, QList<quint8>{6});
        QCOMPARE(s()->pendingSimpleCommands(), 0);

        // A second flight in the same connection starts as the first did.
        m_aci->clearWaypoints();
        m_aci->addWaypoint(waypoint(1), 0);
        m_aci->addWaypoint(waypoint(2), 0);
        m_ac->waypointCommands.clear();
        m_ac->storedWaypoints.clear();
        m_aci->startWaypointUpload();
        for (int i = 0; i < 100 && m_ac->storedWaypoints.size() < 2; ++i)
            step();
        step(3);
        QCOMPARE(m_ac->waypointCommands, (QList<quint8>{18, 14, 15, 5, 15}));
        QVERIFY(m_ac->flying());
        QCOMPARE(started.size(), 2);
        QCOMPARE(started.last().first().toBool(), true);
    }

    void stopMidFlightEndsTheFlightOnce()
    {
        connectAircraft();
        QVERIFY(negotiate());
        QSignalSpy started(m_aci.get(), &ComACI::waypointFlightStarted);
        QSignalSpy finished(m_aci.get(), &ComACI::navWPFinished);
        uploadAndStart(4);
        // The aircraft reports each waypoint finished and then flies on to
        // the next one: both tell of the same waypoint.
        for (auto [status, id] : {std::pair<quint32, quint16>{4, 1}, {0x84, 1}, {4, 2}, {0x84, 2}, {4, 3}}) {
            m_ac->sendNavStatus(status, id);
            pump();
            step();
        }
        QCOMPARE(finished.size(), 2);
        QCOMPARE(finished.at(0).first().toInt(), 1);
        QCOMPARE(finished.at(1).first().toInt(), 2);

        QCOMPARE(m_aci->stopWaypointFlight(), 3);
        for (int i = 0; i < 5; ++i)
            deliverTelemetry();
        QVERIFY(!m_ac->flying());
        QCOMPARE(started.size(), 2);
        QCOMPARE(started.at(0).first().toBool(), true);
        QCOMPARE(started.at(1).first().toBool(), false);
        // A second stop is answered too, but the flight ended already.
        m_aci->stopWaypointFlight();
        for (int i = 0; i < 5; ++i)
            deliverTelemetry();
        QCOMPARE(started.size(), 2);
    }

    // The program reads the aircraft's records at its own pace and may miss
    // some: a waypoint finished also tells that those before it were
    // reached, each told once.
    void aFinishedWaypointTellsOfThoseBefore_data()
    {
        QTest::addColumn<QList<quint32>>("records");  // status << 16 | waypoint
        QTest::addColumn<QList<int>>("reached");
        QTest::newRow("the first one's finish and the second's heading missed")
            << QList<quint32>{4u << 16 | 1, 0x80u << 16 | 2, 4u << 16 | 3} << QList<int>{1, 2};
        QTest::newRow("two finishes missed") << QList<quint32>{4u << 16 | 1, 0x84u << 16 | 3} << QList<int>{1, 2, 3};
        QTest::newRow("every heading missed")
            << QList<quint32>{0x80u << 16 | 1, 0x80u << 16 | 2, 0x80u << 16 | 4} << QList<int>{1, 2, 3, 4};
        QTest::newRow("none missed") << QList<quint32>{4u << 16 | 1, 0x80u << 16 | 1, 4u << 16 | 2, 0x80u << 16 | 2}
                                     << QList<int>{1, 2};
    }
    void aFinishedWaypointTellsOfThoseBefore()
    {
        QFETCH(QList<quint32>, records);
        QFETCH(QList<int>, reached);
        connectAircraft();
        QVERIFY(negotiate());
        QSignalSpy finished(m_aci.get(), &ComACI::navWPFinished);
        uploadAndStart(4);
        for (const quint32 r : records) {
            m_ac->sendNavStatus(r >> 16, quint16(r & 0xffffu));
            pump();
            step();
        }
        QList<int> ids;
        for (const QList<QVariant> &f : finished)
            ids << f.first().toInt();
        QCOMPARE(ids, reached);
    }

    // No waypoint flight reported (status 0) once the aircraft has flown
    // this one ends it as given up by the aircraft; before, it is the
    // aircraft not yet under way. A finished waypoint tells it flies too,
    // where the record that headed for it was not read.
    void aircraftGivesTheFlightUp_data()
    {
        QTest::addColumn<QList<quint32>>("statuses");  // each on waypoint 1
        QTest::addColumn<bool>("givenUp");
        QTest::newRow("after heading for a waypoint") << QList<quint32>{4, 0} << true;
        QTest::newRow("after finishing one") << QList<quint32>{0x80, 0} << true;
        QTest::newRow("before it flew") << QList<quint32>{0} << false;
    }
    void aircraftGivesTheFlightUp()
    {
        QFETCH(QList<quint32>, statuses);
        QFETCH(bool, givenUp);
        connectAircraft();
        QVERIFY(negotiate());
        uploadAndStart(2);
        QSignalSpy aborted(m_aci.get(), &ComACI::flightAborted);
        for (quint32 status : statuses) {
            m_ac->sendNavStatus(status, 1);
            pump();
            step();
        }
        QCOMPARE(aborted.size(), givenUp ? 1 : 0);
        QCOMPARE(m_aci->isFlightActive(), !givenUp);
    }

    // A link lost mid-flight leaves the flight with the aircraft. The next
    // link follows it again only once its aircraft has told that it flies
    // these waypoints and has the home it had; anything else it flies is
    // nobody's flight, and nothing of the lost one goes on by itself.
    void lostFlightAfterTheAircraftTells_data()
    {
        QTest::addColumn<quint32>("status");
        QTest::addColumn<int>("current");
        QTest::addColumn<bool>("otherHome");
        QTest::addColumn<bool>("resumed");
        QTest::addColumn<bool>("unknown");
        QTest::newRow("flies on to the next") << 4u << 3 << false << true << false;
        QTest::newRow("finished its list meanwhile") << 1u << 4 << false << true << false;
        QTest::newRow("gave the flight up") << 0u << 2 << false << false << false;
        QTest::newRow("another aircraft, same numbers") << 4u << 3 << true << false << true;
        QTest::newRow("waypoints of another list") << 0x84u << 9 << false << false << true;
    }
    void lostFlightAfterTheAircraftTells()
    {
        QFETCH(quint32, status);
        QFETCH(int, current);
        QFETCH(bool, otherHome);
        QFETCH(bool, resumed);
        QFETCH(bool, unknown);
        connectAircraft();
        m_aci->shutdown();  // the test ticks
        m_aci->initDevice();
        QVERIFY(negotiate());
        AciAircraft::Telemetry t;
        m_ac->setTelemetry(t);
        uploadAndStart(4);
        for (auto [st, id] : {std::pair<quint32, quint16>{4, 1}, {0x84, 1}, {4, 2}}) {
            m_ac->sendNavStatus(st, id);
            pump();
            step();
        }

        QSignalSpy resumes(m_aci.get(), &ComACI::flightResumed);
        QSignalSpy ends(m_aci.get(), &ComACI::lostFlightEnded);
        QSignalSpy unknowns(m_aci.get(), &ComACI::unknownFlight);
        QSignalSpy flying(m_aci.get(), &ComACI::navfly2WP);
        QSignalSpy stop(m_aci.get(), &ComACI::navStop);
        m_aci->deviceClosed();
        QVERIFY(m_aci->hasLostFlight());
        QVERIFY(!m_aci->isFlightActive());
        step(3);  // what the lost link left queued decides nothing
        QVERIFY(m_aci->hasLostFlight());

        const int commands = m_ac->waypointCommands.size();
        m_aci->initDevice();
        QVERIFY(negotiate());
        step(5);
        QVERIFY(m_aci->hasLostFlight());  // not told yet
        if (otherHome) {
            t.homeLatitude += 0.001;
            m_ac->setTelemetry(t);
        }
        m_ac->sendNavStatus(status, quint16(current));
        pump();
        step(3);
        QVERIFY(!m_aci->hasLostFlight());
        QCOMPARE(resumes.size(), resumed ? 1 : 0);
        QCOMPARE(ends.size(), resumed ? 0 : 1);
        QCOMPARE(unknowns.size(), unknown ? 1 : 0);
        if (unknown)
            QCOMPARE(unknowns.first().first().toBool(), true);
        QCOMPARE(m_aci->isFlightActive(), resumed && status != 1);
        QCOMPARE(stop.size(), resumed && status == 1 ? 1 : 0);
        QCOMPARE(flying.size(), resumed && status == 4 ? 1 : 0);
        // Nothing of the lost upload or flight went again.
        for (int i = 0; i < 3; ++i)
            deliverTelemetry();
        QCOMPARE(m_ac->waypointCommands.size(), commands);
    }

    // An upload the lost link cut short: the aircraft flies the waypoints
    // it holds and is done at the last of them, and the flight ends there.
    // What it reports also tells of one it holds whose answer went with the
    // link. While the upload goes on, the end of what it holds so far ends
    // nothing: the next waypoint is on its way.
    void doneWhereTheHeldWaypointsEnd_data()
    {
        QTest::addColumn<int>("held");
        QTest::addColumn<bool>("answerLost");
        QTest::addColumn<bool>("cut");
        QTest::newRow("cut at 4") << 4 << false << true;
        QTest::newRow("cut at 5, its answer lost") << 5 << true << true;
        QTest::newRow("still uploading") << 3 << false << false;
    }
    void doneWhereTheHeldWaypointsEnd()
    {
        QFETCH(int, held);
        QFETCH(bool, answerLost);
        QFETCH(bool, cut);
        connectAircraft();
        m_aci->shutdown();  // the test ticks
        m_aci->initDevice();
        QVERIFY(negotiate());
        m_ac->setTelemetry(AciAircraft::Telemetry());
        m_ac->ignoreWaypointFrom = held + 1;
        for (int n = 1; n <= 6; ++n)
            m_aci->addWaypoint(waypoint(n), 0);
        QSignalSpy uploaded(m_aci.get(), &ComACI::waypointUploadStatus);
        QSignalSpy done(m_aci.get(), &ComACI::flightDoneAt);
        QSignalSpy stop(m_aci.get(), &ComACI::navStop);
        QSignalSpy reached(m_aci.get(), &ComACI::navWPFinished);
        m_aci->startWaypointUpload();
        for (int i = 0; i < 200 && m_ac->storedWaypoints.size() < held; ++i) {
            s()->tick();
            if (m_ac->storedWaypoints.size() < held)
                pump();
        }
        QCOMPARE(m_ac->storedWaypoints.size(), held);
        if (answerLost)
            m_pending.clear();
        step(3);
        QCOMPARE(uploaded.last().at(1).toInt(), answerLost ? held - 1 : held);
        if (cut) {
            m_aci->deviceClosed();
            m_pending.clear();
            m_aci->initDevice();
            QVERIFY(negotiate());
        }
        for (int n = 1; n <= held; ++n) {
            for (quint32 status : {4u, 0x80u}) {
                m_ac->sendNavStatus(status, quint16(n));
                pump();
                step();
            }
        }
        m_ac->sendNavStatus(1, quint16(held));
        pump();
        step(3);
        QList<int> ids;
        for (const QList<QVariant> &r : reached)
            ids << r.first().toInt();
        QCOMPARE(ids.size(), held);
        QCOMPARE(ids.last(), held);
        QVERIFY(stop.isEmpty());
        if (!cut) {
            QVERIFY(done.isEmpty());
            QVERIFY(m_aci->isFlightActive());
            return;
        }
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.first().at(0).toInt(), held);
        QCOMPARE(done.first().at(1).toInt(), 6);
        QVERIFY(!m_aci->isFlightActive());
        QCOMPARE(uploaded.last().at(1).toInt(), held);
        QCOMPARE(uploaded.last().at(2).toInt(), 6);
    }

    // An answer to the last upload (a status asked after a full buffer) that
    // reaches the ground after a new upload began is not taken for this
    // one's: the old list is cleared before the first waypoint goes.
    void lateAnswerOfTheLastUploadIsIgnored()
    {
        connectAircraft();
        QVERIFY(negotiate());
        const ZEPH_WAYPOINT old = waypoint(9);
        m_ac->storedWaypoints = {QByteArray(reinterpret_cast<const char *>(&old), 42)};
        for (int n = 1; n <= 3; ++n)
            m_aci->addWaypoint(waypoint(n), 0);
        m_aci->startWaypointUpload();
        s()->tick();  // the begin goes; its answer is held back
        QCOMPARE(m_ac->waypointCommands, QList<quint8>{18});
        const QByteArray beginAnswer = m_ac->value(145);
        m_pending.clear();
        m_ac->setValue(145, QByteArray::fromHex("0410006100") + char(beginAnswer.at(5) + 100));
        deliverTelemetry();
        step();  // what the program answers goes
        QCOMPARE(m_ac->waypointCommands, QList<quint8>{18});
        m_ac->setValue(145, beginAnswer);
        for (int i = 0; i < 200 && m_ac->storedWaypoints.size() < 3; ++i)
            deliverTelemetry();
        QCOMPARE(m_ac->waypointCommands.mid(0, 3), (QList<quint8>{18, 14, 15}));
        QCOMPARE(m_ac->storedWaypoints.size(), 3);
        for (int n = 1; n <= 3; ++n) {
            const ZEPH_WAYPOINT w = m_aci->waypointAt(n - 1);
            QCOMPARE(m_ac->storedWaypoints[n - 1], QByteArray(reinterpret_cast<const char *>(&w), 42));
        }
    }

    void uploadOfALostLinkIsNotResumed()
    {
        connectAircraft();
        QVERIFY(negotiate());
        // Bit 22: the flight waits for more waypoints; the aircraft goes
        // silent from the third on, so the link drops mid-upload.
        m_ac->ignoreWaypointFrom = 3;
        for (int n = 1; n <= 5; ++n)
            m_aci->addWaypoint(waypoint(n, n == 1 ? 0x400000u : 0u), 0);
        m_aci->startWaypointUpload();
        step(50);
        QCOMPARE(m_ac->storedWaypoints.size(), 2);
        QVERIFY(m_aci->isUploadActive());

        reconnectNewAircraft();
        QSignalSpy uploaded(m_aci.get(), &ComACI::waypointUploadStatus);
        QSignalSpy started(m_aci.get(), &ComACI::waypointFlightStarted);
        QVERIFY(negotiate());
        QVERIFY(!m_aci->isUploadActive());
        // Well past the time-out that would resend a waypoint or ask the status.
        for (int i = 0; i < 12; ++i)
            deliverTelemetry();
        step(1100);
        QCOMPARE(m_ac->countReceived(17), 0);  // no command packet at all
        QVERIFY(m_ac->waypointCommands.isEmpty());
        QVERIFY(m_ac->storedWaypoints.isEmpty());
        QVERIFY(uploaded.isEmpty());
        QVERIFY(started.isEmpty());
        QCOMPARE(logCount("Timeout!!"), 0);

        // Asked again, the whole plan goes from its beginning.
        m_ac->ignoreWaypointFrom = 0;
        m_aci->startWaypointUpload();
        for (int i = 0; i < 200 && m_ac->storedWaypoints.size() < 5; ++i)
            step();
        QCOMPARE(m_ac->storedWaypoints.size(), 5);
        QCOMPARE(m_ac->waypointCommands.mid(0, 3), (QList<quint8>{18, 14, 15}));
    }

    void gasAndGpsQualityOnlyFromTheAircraft_data()
    {
        QTest::addColumn<int>("raw");
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("reports");
        // Every packet is a reading of its own.
        QTest::newRow("steady 230: above the alarm level") << 230 << 30 << 5;
        QTest::newRow("steady 1234") << 1234 << 413 << 5;
        // The link starts from "no sensor": nothing new to tell.
        QTest::newRow("no sensor") << GasSensor::NoSensorReading << 0 << 0;
    }

    void gasAndGpsQualityOnlyFromTheAircraft()
    {
        QFETCH(int, raw);
        QFETCH(int, level);
        QFETCH(int, reports);
        GasSensor::resetShared();
        GasSensor sensor;
        sensor.setCalibration(175, 280);
        connectAircraft();
        connect(m_aci.get(), &ComACI::gasSensorUpdate, &sensor, &GasSensor::setRawValue);
        QSignalSpy gas(m_aci.get(), &ComACI::gasSensorUpdate);
        QSignalSpy quality(m_aci.get(), &ComACI::gpsQuality);
        m_ac->setUInt16(2304, quint16(raw));
        m_ac->setValue(141, QByteArray::fromHex("07000000"));
        QVERIFY(negotiate());
        step(5);  // ticks before any telemetry arrived
        for (int i = 0; i < 5; ++i)
            deliverTelemetry();

        QCOMPARE(gas.size(), reports);
        for (const QList<QVariant> &args : gas)
            QCOMPARE(args.first().toInt(), raw);
        QCOMPARE(quality.size(), 1);
        QCOMPARE(quality.first().first().toInt(), 7);
        QCOMPARE(sensor.lelValue(), level);
        QCOMPARE(sensor.lelValue() >= GasSensor::warnHighLevel(), raw == 230 || raw == 1234);

        // The next connection reports its own first value, not the last one's.
        reconnectNewAircraft();
        m_ac->setUInt16(2304, quint16(raw));
        m_ac->setValue(141, QByteArray::fromHex("07000000"));
        m_aci->initDevice();
        m_aci->deviceClosed();  // keep the worker idle: the test ticks
        QVERIFY(negotiate());
        step(5);
        deliverTelemetry();
        QCOMPARE(gas.size(), reports + (reports ? 1 : 0));
        for (const QList<QVariant> &args : gas)
            QCOMPARE(args.first().toInt(), raw);
        QCOMPARE(sensor.lelValue(), level);
    }

    void steadyGasAfterAChangeShowsItsOwnLevel()
    {
        GasSensor::resetShared();
        GasSensor sensor;
        sensor.setCalibration(175, 280);
        connectAircraft();
        connect(m_aci.get(), &ComACI::gasSensorUpdate, &sensor, &GasSensor::setRawValue);
        m_ac->setUInt16(2304, 100);
        QVERIFY(negotiate());
        for (int i = 0; i < 3; ++i)
            deliverTelemetry();
        QCOMPARE(sensor.lelValue(), 0);
        // Gas rises and stays: once the last ten readings are all 230 the
        // level is 230's own, above the alarm level.
        m_ac->setUInt16(2304, 230);
        for (int i = 0; i < 10; ++i)
            deliverTelemetry();
        QCOMPARE(sensor.lelValue(), 30);
        QVERIFY(sensor.lelValue() >= GasSensor::warnHighLevel());
    }

    void flightStartRule_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("bit22");
        QTest::addColumn<int>("startsAfter");
        QTest::newRow("start after the first") << 10 << false << 1;
        QTest::newRow("bit 22: after eight") << 10 << true << 8;
        QTest::newRow("bit 22, fewer than eight: after all") << 3 << true << 3;
    }

    void flightStartRule()
    {
        QFETCH(int, count);
        QFETCH(bool, bit22);
        QFETCH(int, startsAfter);
        connectAircraft();
        QVERIFY(negotiate());
        for (int n = 1; n <= count; ++n)
            m_aci->addWaypoint(waypoint(n, n == 1 && bit22 ? 0x400000u : 0u), 0);
        m_aci->startWaypointUpload();
        for (int i = 0; i < 300 && !m_ac->waypointCommands.contains(5); ++i)
            step();
        const QList<quint8> cmds = m_ac->waypointCommands;
        QVERIFY(cmds.contains(5));
        QCOMPARE(int(cmds.mid(0, cmds.indexOf(5)).count(15)), startsAfter);
        for (int i = 0; i < 300 && m_ac->storedWaypoints.size() < count; ++i)
            step();
        QCOMPARE(m_ac->storedWaypoints.size(), count);
    }

    // A waypoint command and its data are set under one hold of the link's
    // lock: the worker, which sends both at its next tick, never finds a
    // waypoint's checksum beside the last waypoint's bytes. In the program
    // the aircraft's answers are handled on the window's thread, outside the
    // worker's tick, as here.
    void waypointCommandAndDataSetAsOne()
    {
        connectAircraft();
        QVERIFY(negotiate());
        QVERIFY(disconnect(s(), &ComACISingleTon::variableUpdated, m_aci.get(), &ComACI::varUpdate));
        connect(s(), &ComACISingleTon::variableUpdated, m_aci.get(), &ComACI::varUpdate, Qt::QueuedConnection);
        int waypoints = 0, gaps = 0;
        ComACISingleTon::setAfterWaypointCommandForTest([&] {
            if (s()->fields().wpCommand[0] != quint8(AciWaypointCommand::Waypoint))
                return;
            ++waypoints;
            // As the worker would: take the lock from another thread.
            std::thread worker([&] {
                if (s()->mutex()->tryLock()) {
                    ++gaps;
                    s()->mutex()->unlock();
                }
            });
            worker.join();
        });
        const auto reset = qScopeGuard([] { ComACISingleTon::setAfterWaypointCommandForTest({}); });
        for (int n = 1; n <= 3; ++n)
            m_aci->addWaypoint(waypoint(n), n == 3 ? 11 : 1);
        m_aci->startWaypointUpload();
        for (int i = 0; i < 200 && m_ac->storedWaypoints.size() < 3; ++i) {
            step();
            QCoreApplication::processEvents();
        }
        QCOMPARE(m_ac->storedWaypoints.size(), 3);
        QVERIFY(waypoints >= 3);
        QCOMPARE(gaps, 0);
    }

    void uploadEdges()
    {
        connectAircraft();
        QVERIFY(negotiate());
        // A stop as the link's first command (a flight found flying) does
        // not take the begin's number: the upload after it is taken.
        m_aci->stopWaypointFlight();
        step(5);
        m_aci->addWaypoint(waypoint(1), 0);
        m_aci->startWaypointUpload();
        for (int i = 0; i < 50 && m_ac->storedWaypoints.isEmpty(); ++i)
            step();
        QCOMPARE(m_ac->waypointCommands.mid(0, 3), (QList<quint8>{7, 18, 14}));
        QCOMPARE(m_ac->storedWaypoints.size(), 1);
        m_aci->stopWaypointFlight();
        step(5);
        m_ac->waypointCommands.clear();
        m_ac->storedWaypoints.clear();

        // Nothing to upload: logged, nothing sent.
        m_aci->clearWaypoints();
        const int before = m_ac->countReceived(17);
        m_aci->startWaypointUpload();
        step(5);
        QCOMPARE(logCount("NO WAYPOINT UPLOADED"), 1);
        QCOMPARE(m_ac->countReceived(17), before);

        // An aircraft that goes silent after the first waypoint: after 1000
        // telemetry updates the waypoint goes again with the same sequence.
        m_ac->ignoreWaypointFrom = 2;
        m_aci->addWaypoint(waypoint(1), 0);
        m_aci->addWaypoint(waypoint(2), 0);
        m_aci->startWaypointUpload();
        step(50);
        QCOMPARE(m_ac->storedWaypoints.size(), 1);
        const QList<quint8> cmds = m_ac->waypointCommands;
        const int sent17 = m_ac->countReceived(17);
        step(1010);
        QCOMPARE(logCount("Timeout!! resend Waypoint "), 1);
        QCOMPARE(m_ac->countReceived(17), sent17 + 1);
        QCOMPARE(m_ac->waypointCommands, cmds);  // same sequence number: not a new command

        // Responses that claim more uploads than the list holds never reach
        // past its end.
        m_ac->autoPackets = true;
        for (int i = 0; i < 5; ++i) {
            m_ac->setValue(145, QByteArray::fromHex("0404000100") + char(0x40 + i));
            deliverTelemetry();
        }
        QVERIFY(m_aci->uploadedCount() <= 2);
    }

    void endToEndThroughTheHandler_data()
    {
        QTest::addColumn<bool>("pty");
        QTest::newRow("tcp") << false;
        QTest::newRow("pty") << true;
    }

    void endToEndThroughTheHandler()
    {
        QFETCH(bool, pty);
        AciAircraft ac;
        QIODevice *device = nullptr;
        if (pty) {
            QVERIFY(ac.openPty());
            auto *port = new QSerialPort(ac.programPort());
            QVERIFY(port->open(QIODevice::ReadWrite));
            device = port;
        } else {
            QVERIFY(ac.listenTcp());
            auto *socket = new QTcpSocket;
            socket->connectToHost(QHostAddress::LocalHost, ac.tcpPort());
            QVERIFY(socket->waitForConnected(KorvelTest::kWaitMs));
            device = socket;
        }
        ScriptedJoystickSource::Script js;
        js.devices = 1;
        js.readings[0] = JoystickReading{65535, 0, 0x10005};
        KorvelPacketHandler::setAciFactory([&js] {
            auto *c = new ComACI;
            c->setJoystickSource(std::make_unique<ScriptedJoystickSource>(&js));
            return c;
        });
        auto handler = std::make_unique<KorvelPacketHandler>();
        KorvelPacketHandler::setAciFactory(nullptr);
        handler->setDetectionInterval(50);
        QSignalSpy using_(handler.get(), &KorvelPacketHandler::comACIusing);
        QSignalSpy vars(handler.get(), &KorvelPacketHandler::aciAvailableVars);
        QSignalSpy height(handler.get(), &KorvelPacketHandler::heightUpdate);
        QSignalSpy uploaded(handler.get(), &KorvelPacketHandler::waypointUploadStatus);
        QSignalSpy flying(handler.get(), &KorvelPacketHandler::waypointFlightStarted);
        // What the handler hands to the open link (its own connection comes
        // first, so the link is open here exactly when it was there).
        qint64 handedOver = 0;
        connect(handler->comACI(), &KorvelAciLink::write2Device, this, [&](const QByteArray &data) {
            if (device->isOpen())
                handedOver += data.size();
        });
        handler->setDevice(device);
        QVERIFY(KorvelTest::waitFor([&] { return using_.size() == 1; }));
        QCOMPARE(handler->comType(), 2);
        QCOMPARE(vars.size(), 1);
        QCOMPARE(logCount("ACI link lacks"), 0);  // every signal the handler wires exists

        // Telemetry streams in while the link thread ticks.
        ac.setFloat(137, 33.0f);
        QTimer pace;
        connect(&pace, &QTimer::timeout, &ac, &AciAircraft::sendVarPackets);
        pace.start(20);
        QVERIFY(KorvelTest::waitFor([&] { return !height.isEmpty(); }));
        QCOMPARE(height.last().first().toDouble(), 33.0);

        // Joystick frames every pass, from joystick 0 as joystick 1 is absent.
        QVERIFY(KorvelTest::waitFor([&] { return ac.joystickPayloads.size() >= 3; }));
        const QByteArray jp = ac.joystickPayloads.last();
        QCOMPARE(jp.size(), 29);
        QCOMPARE(jp.left(4).toHex(), QByteArray("a0000010"));
        QCOMPARE(jp.mid(14, 2).toHex(), QByteArray("00f8"));  // y 0 -> -2048
        QCOMPARE(jp.mid(18, 2).toHex(), QByteArray("ff07"));  // x 65535 -> 2047
        QCOMPARE(jp.mid(26, 2).toHex(), QByteArray("0500"));
        QCOMPARE(quint8(ac.joystickPayloads.at(1).at(28)), quint8(ac.joystickPayloads.at(0).at(28) + 1));

        // Upload and start through the handler's plain operations.
        handler->clearAciWaypoints();
        for (int n = 1; n <= 3; ++n)
            handler->addAciWaypoint(waypoint(n), 0);
        ac.crcErrorOnWaypoint = 2;
        handler->startAciWaypointUpload();
        QVERIFY(KorvelTest::waitFor([&] { return ac.storedWaypoints.size() == 3 && ac.flying(); }));
        QVERIFY(KorvelTest::waitFor([&] { return uploaded.size() == 3; }));
        QCOMPARE(flying.size(), 1);
        // No waypoint reached yet: the next start resumes at the first.
        QCOMPARE(handler->stopAciWaypointFlight(), 1);
        QVERIFY(KorvelTest::waitFor([&] { return !ac.flying(); }));
        QVERIFY(KorvelTest::waitFor([&] { return flying.size() == 2; }));
        QCOMPARE(flying.last().first().toBool(), false);
        handler->comeHome();
        QVERIFY(KorvelTest::waitFor([&] { return ac.simpleCommands == QList<quint8>{6}; }));
        QVERIFY(!ac.flying());

        // Closing stops the frames; the handler stops the thread on its way out.
        // Frames handed over before the close may still be on their way: a
        // socket sends what it holds before it closes, a serial port drops it.
        const qint64 dropped = pty ? device->bytesToWrite() : 0;
        handler->closeDevice();
        pace.stop();
        QVERIFY(KorvelTest::waitFor([&] { return ac.bytesReceived == handedOver - dropped; }));
        const int frames = ac.joystickPayloads.size();
        QTest::qWait(100);  // only to show that no frame follows the close
        QCOMPARE(ac.joystickPayloads.size(), frames);
        auto *aci = static_cast<ComACI *>(handler->comACI());
        QVERIFY(aci->isRunning());
        handler.reset();
    }

    void noJoystickIsLoggedOncePerConnection()
    {
        ComACI aci;
        ScriptedJoystickSource::Script js;  // no devices
        aci.setJoystickSource(std::make_unique<ScriptedJoystickSource>(&js));
        aci.initDevice();
        QVERIFY(KorvelTest::waitFor([&] { return js.reads == 0 && logCount("driver not installed") >= 1; }));
        QTest::qWait(60);  // only to show that the next passes log nothing more
        QCOMPARE(logCount("driver not installed"), 1);
        aci.deviceClosed();
        aci.initDevice();
        QVERIFY(KorvelTest::waitFor([&] { return logCount("driver not installed") >= 2; }));
        QTest::qWait(60);  // only to show that the next passes log nothing more
        aci.deviceClosed();
        QCOMPARE(logCount("driver not installed"), 2);
        aci.shutdown();
        QVERIFY(!aci.isRunning());
    }

    // Without a link the worker sleeps until there is one: counted against
    // a 10 ms timer of the test, it does not wake once, before the first
    // link nor after one closed. A link wakes it at once, and it runs at
    // the link's pace again.
    void idleWorkerDoesNotWake()
    {
        ComACI aci;
        aci.setJoystickSource(std::make_unique<NoJoystickSource>());
        int ticks = 0;
        QTimer clock;
        connect(&clock, &QTimer::timeout, [&] { ++ticks; });
        clock.start(10);
        const auto quietFor = [&](int count) {
            const int from = aci.workerWakeups();
            const int until = ticks + count;
            if (!KorvelTest::waitFor([&] { return ticks >= until; }))
                return false;
            return aci.workerWakeups() == from && aci.isWorkerIdle();
        };
        QVERIFY(KorvelTest::waitFor([&] { return aci.isWorkerIdle(); }));
        QVERIFY2(quietFor(30), qPrintable(QString::number(aci.workerWakeups())));

        for (int link = 0; link < 2; ++link) {
            const int before = aci.workerWakeups();
            aci.initDevice();
            QVERIFY(KorvelTest::waitFor([&] { return aci.workerWakeups() >= before + 5; }));
            QVERIFY(!aci.isWorkerIdle());
            aci.deviceClosed();
            QVERIFY(KorvelTest::waitFor([&] { return aci.isWorkerIdle(); }));
            QVERIFY2(quietFor(30), qPrintable(QString::number(aci.workerWakeups())));
        }
        aci.shutdown();
        QVERIFY(!aci.isRunning());
    }
};

KORVEL_TEST_MAIN(TestAciLink)
#include "test_acilink.moc"
