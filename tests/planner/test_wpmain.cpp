// The planning window: its tools, the start and stop of a flight over both
// link protocols, the relative correction and its tool-window contract.
#include <QBuffer>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtEndian>
#include <QtTest>
#include <cmath>

#include "../maps/wpfixture.h"
#include "core/data.h"
#include "core/mapdescription.h"
#include "link/acirecords.h"
#include "link/korvelpackethandler.h"
#include "maps/items/wpcameraangle.h"
#include "maps/items/wpwaypoint.h"
#include "maps/wpdata.h"
#include "planner/wpeditor.h"
#include "planner/wpmain.h"
#include "planner/wprelativediag.h"
#include "planner/wptoolline.h"
#include "support/maprecord.h"
#include "support/testkit.h"
#include "support/v1aircraft.h"

using Tool = WPMain::Tool;

using KorvelTest::V1Aircraft;
using KorvelTest::waitFor;

// Stands in for the ACI side: keeps every record it is handed.
class RecordingAci : public KorvelAciLink {
    Q_OBJECT
public:
    // No lists to negotiate: ready at once.
    void initDevice() override { emit initDone(); }
    void deviceClosed() override {}
    void receiveData(QByteArray) override {}
    CalledHome comeHome() override { return {}; }
    // Empties both lists together so they stay index-aligned: kinds[i] is always the kind that was
    // passed with records[i].
    void clearWaypoints() override
    {
        records.clear();
        kinds.clear();
    }
    // Appends in call order, so a test can read back which waypoints reached the link, in what
    // order and with which kind.
    void addWaypoint(ZEPH_WAYPOINT wp, int kind) override
    {
        records << wp;
        kinds << kind;
    }
    // Counts upload starts; the tests compare this count to tell a Start that reached the link
    // from one refused before it.
    void startWaypointUpload() override { ++uploads; }
    // Counts each stop request and returns 4 whatever the state.
    int stopWaypointFlight() override
    {
        ++stops;
        return 4;
    }
    void shutdown() override {}

    // Public so the tests can read what the window handed over; addWaypoint fills these lists and
    // clearWaypoints empties them.
    QList<ZEPH_WAYPOINT> records;
    QList<int> kinds;
    // Both counters start at zero for each RecordingAci the factory creates.
    int uploads = 0;
    int stops = 0;
};

namespace {
using WPFixture::geoOf;

// Returns the little-endian 16-bit value starting at a byte offset of a record; the caller keeps
// offset + 2 within record.size().
quint16 word(const QByteArray &record, int offset)
{
    return qFromLittleEndian<quint16>(reinterpret_cast<const uchar *>(record.constData()) + offset);
}
}  // namespace

// Each test builds its own packet handler and window; init installs an ACI factory that stores
// each RecordingAci it creates in m_aci, and cleanup removes that factory again.
class TestWPMain : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Path of the fixture map, written once into m_dir by initTestCase and loaded by every call to
    // make.
    QString m_map;
    // Null until a test's handler settles on the ACI protocol and calls the factory; tests read it
    // only after waiting for that protocol.
    RecordingAci *m_aci = nullptr;

    // A window on the fixture map with one waypoint per type, the k-th at
    // pixel (100 k, 200).
    WPMain *make(KorvelPacketHandler *handler, const QList<int> &types)
    {
        // Each window gets its own freshly loaded plan on the same map, so its waypoint numbers
        // start at 1.
        auto *plan = new WPData;
        plan->loadMapImage(m_map);
        auto *w = new WPMain(handler, plan);
        w->resize(1000, 700);
        // k starts at 1, so types {3, 0} place a type-3 waypoint at pixel (100, 200) with height
        // 11 and a type-0 one at (200, 200) with height 12; an empty list adds no waypoint.
        for (int k = 1; k <= types.size(); ++k) {
            const QPointF g = geoOf(100 * k, 200);
            // Every waypoint shares wait 3.0 and pitch -90; the ACI test expects exactly these
            // back as waitTime 3000 and camPitch -9000.
            w->addWP(WPFixture::Typed().at(g).height(10 + k).trigger().pitch(-90).pictures(2)
                         .posAcc(2.5).wait(3.0).maxSpeed(80).type(types[k - 1]).speed(4.0f)
                         .acc(3.0f));
        }
        // The caller owns the window and either wraps it in QScopedPointer or deletes it itself.
        return w;
    }

    // A handler that has taken V1 from a link record over a buffer.
    void makeV1(KorvelPacketHandler &h, QBuffer *buffer)
    {
        // Opened ReadWrite so the handler can both read from and write to the same buffer.
        buffer->open(QIODevice::ReadWrite);
        h.setDevice(buffer);
        // Replaces the buffer's bytes with one V1 link record framed by V1Aircraft. Assigning to
        // the byte array does not emit readyRead, so parsing happens only through the direct
        // recdata call below, and the switch to V1 is complete before it returns.
        buffer->buffer() = V1Aircraft::frame(96, V1Aircraft::linkRecord());
        h.recdata();
    }

private slots:
    void initTestCase()
    {
        // A temporary directory that cannot be created fails the whole run here, since every test
        // loads its map from it.
        QVERIFY(m_dir.isValid());
        m_map = WPFixture::writeMap(m_dir.path());
    }
    void init()
    {
        // resetEdgeMemory is static, so it clears state the handler class keeps across instances
        // and one test's leftovers cannot change the next.
        KorvelPacketHandler::resetEdgeMemory();
        // Every ACI link created during a test is a RecordingAci, and the most recent one is kept
        // in m_aci. The lambda captures this, so it is removed in cleanup.
        KorvelPacketHandler::setAciFactory([this] { return m_aci = new RecordingAci; });
    }
    void cleanup() { KorvelPacketHandler::setAciFactory(nullptr); }

    void toolBar()
    {
        KorvelPacketHandler h;
        QScopedPointer<WPMain> w(make(&h, {}));
        // The toolbar is vertical and fixed in place, and the tool panel column has a fixed width
        // because its minimum and maximum are both 300.
        QCOMPARE(w->toolBar()->orientation(), Qt::Vertical);
        QVERIFY(!w->toolBar()->isMovable());
        QCOMPARE(w->toolPanelColumn()->minimumWidth(), 300);
        QCOMPARE(w->toolPanelColumn()->maximumWidth(), 300);
        // Shown and enabled as the tool set of this version has them.
        for (Tool hidden : {Tool::Matrix, Tool::QuickSurvey, Tool::Poi, Tool::Panorama})
            QVERIFY2(!w->toolAction(hidden)->isVisible(), qPrintable(QString::number(int(hidden))));
        // Poi and Panorama are disabled as well as hidden.
        QVERIFY(!w->toolAction(Tool::Poi)->isEnabled() &&
                !w->toolAction(Tool::Panorama)->isEnabled());
        QCOMPARE(w->toolAction(Tool::Coi)->statusTip(),
                 QString("Set a circle of interest that will always be in focus"));
        // The tooltip carries the same text as the status tip.
        QCOMPARE(w->toolAction(Tool::Coi)->toolTip(), w->toolAction(Tool::Coi)->statusTip());
        // A new window starts with Select as the checked tool.
        QVERIFY(w->toolAction(Tool::Select)->isChecked());

        // Each tool maps to an editor state number. Triggering a tool must set that state and
        // leave exactly one of the eight listed actions checked. Matrix is hidden but still
        // triggers, and Select comes last, so the loop leaves the editor in state 0.
        const QList<QPair<Tool, int>> tools = {
            {Tool::Waypoint, 1}, {Tool::Polygon, 6}, {Tool::LineMatrix, 8}, {Tool::Coi, 4},
            {Tool::Ruler, 10},   {Tool::Matrix, 2},  {Tool::Select, 0}};
        for (const auto &tool : tools) {
            w->toolAction(tool.first)->trigger();
            QCOMPARE(w->editor()->state(), tool.second);
            for (Tool other : {Tool::Select, Tool::Waypoint, Tool::Polygon, Tool::LineMatrix,
                               Tool::Coi, Tool::Ruler, Tool::Matrix, Tool::QuickSurvey})
                QCOMPARE(w->toolAction(other)->isChecked(), other == tool.first);
        }
        // The polygon tool chosen again keeps its points.
        w->toolAction(Tool::Polygon)->trigger();
        // In the polygon state, one click at viewport point (50, 50) adds one point.
        QTest::mouseClick(w->editor()->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
        // Triggering the polygon tool while it is already active keeps the point list as it was.
        w->toolAction(Tool::Polygon)->trigger();
        QCOMPARE(w->editor()->polygonPoints().size(), 1);
        // Quick survey checks itself and leaves the canvas as it is.
        w->toolAction(Tool::QuickSurvey)->trigger();
        // The state stays 6, the polygon state set just before, while the check moves to Quick
        // survey.
        QCOMPARE(w->editor()->state(), 6);
        QVERIFY(w->toolAction(Tool::QuickSurvey)->isChecked() &&
                !w->toolAction(Tool::Polygon)->isChecked());
    }

    void zoomInThenOutIsNotTheOldScale()
    {
        KorvelPacketHandler h;
        QScopedPointer<WPMain> w(make(&h, {}));
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.data()));
        // Starting from a set scale gives the comparison a defined base.
        w->editor()->scaleView(3.0);
        const double before = w->editor()->viewScale();
        w->toolAction(Tool::ZoomIn)->trigger();
        w->toolAction(Tool::ZoomOut)->trigger();
        // A zoom in followed by a zoom out leaves the scale at 0.99 of where it started, not back
        // at it; a scale of 3.0, for example, ends at 2.97.
        QVERIFY(qFuzzyCompare(w->editor()->viewScale(), before * 0.99));
    }

    void headingOnMapCountsFromTheMapsNorth()
    {
        // A map turned by some degrees: its north is not straight up.
        QImage image(1000, 800, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        // Map record values that give this image a north that is not straight up; the northAngle
        // check below confirms the turn.
        const QList<double> values = {11.0, 48.01, 11.01, 48.011, 10.999, 48.0, 11.009, 48.001,
                                      11.005, 48.0055, 744.0, 1113.0};
        const QString path = QDir(m_dir.path()).filePath("turned.jpg");
        MapDescription::writeImage(path, image, KorvelTest::mapRecord("T", "t", values));
        auto *plan = new WPData;
        QVERIFY(plan->loadMapImage(path));
        // The turn is more than one degree, so a yaw that ignored northAngle would miss the 0.01
        // tolerance.
        QVERIFY(std::abs(plan->northAngle()) > 1);
        KorvelPacketHandler h;
        WPMain w(&h, plan);
        w.resize(1000, 700);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The waypoint sits at the image centre, pixel (500, 400).
        const QPointF g = plan->pixelToGeo(500, 400);
        w.addWP(WPFixture::Typed().at(g).height(10).pitch(-45).posAcc(1).maxSpeed(80).speed(4).acc(3));
        // Selecting waypoint 1 gives the heading tool its target.
        w.editor()->itemSelected(1);
        QSignalSpy changed(&w, &WPMain::dataChanged);
        // Enters state 100 and keeps waypoint 1 as the selection.
        w.setHeadingOnMapClicked();
        QCOMPARE(w.editor()->state(), 100);
        QCOMPARE(w.editor()->selection(), QList<int>{1});
        // Clicked straight right of the waypoint: 270 degrees on the image.
        const QPointF click(700, 400);
        // Centring on (600, 400) keeps the click point inside the viewport.
        w.editor()->centerOn(QPointF(600, 400));
        QTest::mouseClick(w.editor()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          w.editor()->mapFromScene(click));
        // The click lands on a whole viewport pixel, so the expected angle uses the scene point
        // that pixel maps back to instead of the exact (700, 400).
        const QPointF at = w.editor()->mapToScene(w.editor()->mapFromScene(click));
        // Traced for this click: dx = 500 - about 700 = -200 and dy = 0, so atan2 gives 180 and
        // minus 90 gives 90 on the image, a value that is not wrapped.
        double expected = std::atan2(400 - at.y(), 500 - at.x()) * 180 / M_PI - 90;
        if (expected < 0)
            expected += 360;
        // Moves the angle into the map's own north by subtracting northAngle, then wraps once more
        // into 0..360.
        expected -= plan->northAngle();
        if (expected < 0)
            expected += 360;
        QVERIFY2(std::abs(plan->yaw(1) - expected) < 0.01,
                 qPrintable(QString("%1 vs %2").arg(plan->yaw(1)).arg(expected)));
        // A single click ends the tool: the state is back to 0, Select is checked, and dataChanged
        // fired once.
        QCOMPARE(w.editor()->state(), 0);
        QVERIFY(w.toolAction(Tool::Select)->isChecked());
        QCOMPARE(changed.count(), 1);
    }

    void startWithoutLink()
    {
        KorvelPacketHandler h;
        QScopedPointer<WPMain> w(make(&h, {3, 3}));
        // The script records each prompt the window raises, so the test can compare its text,
        // title and icon.
        KorvelTest::PromptScript script;
        w->startFlight(1, 2);
        QCOMPARE(script.texts(), QStringList{"You are not connected to an Korvel Harlek 8."});
        QCOMPARE(script.requests().first().title, QString("Not Connected!"));
        QCOMPARE(script.requests().first().iconPath, QString(":/icons/80/error"));
        // Nothing was queued for V1, and the toolbar stays usable as it does after any refused
        // start.
        QCOMPARE(h.v1WaypointCount(), 0);
        QVERIFY(w->toolBar()->isEnabled());
    }

    // A Start that is refused starts nothing: the page of a plan never
    // flown reads as it did before, not as a flight that stopped.
    void refusedStartLeavesThePage_data()
    {
        QTest::addColumn<QString>("link");  // none, V1, V1 closed
        QTest::addColumn<QList<int>>("types");
        QTest::addColumn<int>("end");
        // Each row gives one reason for refusal: no device, a type-0 waypoint that V1 will not
        // fly, an emptied stop range, or a V1 device closed without the handler knowing.
        QTest::newRow("no link") << "none" << QList<int>{3, 3} << 2;
        QTest::newRow("V1, a Zephrin waypoint") << "V1" << QList<int>{3, 0} << 2;
        QTest::newRow("V1, a range beyond the plan") << "V1" << QList<int>{3, 3} << 0;
        QTest::newRow("V1 gone unnoticed") << "V1 closed" << QList<int>{3, 3} << 2;
    }
    void refusedStartLeavesThePage()
    {
        QFETCH(QString, link);
        QFETCH(QList<int>, types);
        QFETCH(int, end);
        KorvelPacketHandler h;
        if (link != "none") {
            auto *buffer = new QBuffer;
            makeV1(h, buffer);
            if (link == "V1 closed")
                buffer->close();
        }
        QScopedPointer<WPMain> w(make(&h, types));
        WPToolLine *t = w->toolLine();
        t->setGeneralToolLine();
        const auto &s = t->statusWidgets();
        // Setting the maximum to 0 empties the stop range the panel offers, so no valid end
        // waypoint is left.
        if (end == 0)
            s.stop->setMaximum(0);  // the range the panel offers, emptied
        // Snapshot of every status-page field plus the flight state, compared as a whole before
        // and after the click.
        const auto page = [&] {
            return QStringList{s.status->text(), s.upload->text(), s.startButton->text(),
                               QString::number(s.start->value()),
                               QString::number(s.progress->minimum()),
                               QString::number(s.progress->maximum()),
                               QString::number(s.progress->value()),
                               QString::number(t->flightState())};
        };
        const QStringList before = page();
        KorvelTest::PromptScript script;
        s.startButton->click();
        // Every refusal row raises exactly one prompt.
        QCOMPARE(script.requests().size(), 1);
        QCOMPARE(page(), before);
        QVERIFY(w->toolBar()->isEnabled());
        // Neither protocol reports a running flight.
        QVERIFY(!h.isFlightRunning());
        QVERIFY(!h.isV1FlightActive());
    }

    void v1RefusesAnyButSteerwise()
    {
        V1Aircraft air;
        // A fake aircraft on a local TCP port; the handler talks to it over a real socket, so the
        // records it receives can be read on the aircraft side.
        QVERIFY(air.listenTcp());
        KorvelPacketHandler h;
        auto *socket = new QTcpSocket;
        socket->connectToHost(QHostAddress::LocalHost, air.tcpPort());
        QVERIFY(socket->waitForConnected(KorvelTest::kWaitMs));
        h.setDevice(socket);
        QVERIFY(waitFor([&] { return air.hasPeer(); }));
        // The aircraft sends its link record, and the handler switches to V1 once it has read it.
        air.sendLink();
        QVERIFY(waitFor([&] { return h.protocol() == LinkProtocol::V1; }));

        // Waypoint 5 is the type-0 waypoint that V1 refuses.
        QScopedPointer<WPMain> w(make(&h, {3, 3, 3, 3, 0, 3}));
        KorvelTest::PromptScript script;
        w->startFlight(1, 6);
        QCOMPARE(script.texts(),
                 QStringList{"Wrong waypointtype detected!\nPlease convert waypoints to the "
                             "appropriate type"});
        // Unlike the not-connected prompt, this refusal has no title.
        QVERIFY(script.requests().first().title.isEmpty());
        // The count reads 4, which matches the type-3 waypoints before the refused one, yet the
        // flight is not started and the aircraft receives nothing.
        QCOMPARE(h.v1WaypointCount(), 4);
        QVERIFY(!h.isV1FlightActive());
        QVERIFY(w->toolBar()->isEnabled());
        QTest::qWait(50);  // only to show that nothing reaches the aircraft
        QVERIFY(air.waypoints.isEmpty());

        // Start after end, or beyond the plan: refused, nothing sent.
        script.clear();
        // A start after its end and a range beyond six waypoints each raise their own prompt.
        w->startFlight(3, 2);
        w->startFlight(7, 9);
        QCOMPARE(script.requests().size(), 2);
        QVERIFY(!h.isV1FlightActive());
        QVERIFY(w->toolBar()->isEnabled());

        // One Steerwise waypoint: one record, with the words of its values.
        script.clear();
        // A range of only waypoint 6 is valid, so it starts the flight and disables the toolbar
        // while it flies.
        w->startFlight(6, 6);
        QVERIFY(script.requests().isEmpty());
        QCOMPARE(h.v1WaypointCount(), 1);
        QVERIFY(h.isV1FlightActive());
        QVERIFY(!w->toolBar()->isEnabled());
        QVERIFY(waitFor([&] { return !air.waypoints.isEmpty(); }));
        // A V1 waypoint record is 28 bytes; the words at offsets 2, 6 and 8 and the byte at offset
        // 1 are compared against fixed values for this waypoint.
        const QByteArray record = air.waypoints.first();
        QCOMPARE(record.size(), 28);
        QCOMPARE(word(record, 2), quint16(0x87D0));
        QCOMPARE(word(record, 6), quint16(0x412C));
        QCOMPARE(word(record, 8), quint16(2500));
        QCOMPARE(quint8(record.at(1)), quint8(2));

        // Stopping ends the V1 flight and enables the toolbar again.
        w->stopFlight();
        QVERIFY(!h.isV1FlightActive());
        QVERIFY(w->toolBar()->isEnabled());
    }

    void v1StartOnAClosedDeviceIsNotConnected()
    {
        KorvelPacketHandler h;
        auto *buffer = new QBuffer;
        makeV1(h, buffer);
        QCOMPARE(h.protocol(), LinkProtocol::V1);
        buffer->close();  // gone without the handler closing it
        QScopedPointer<WPMain> w(make(&h, {3}));
        KorvelTest::PromptScript script;
        // The handler still reports V1, yet Start treats the closed device as having no link.
        w->startFlight(1, 1);
        QCOMPARE(script.texts(), QStringList{"You are not connected to an Korvel Harlek 8."});
        QVERIFY(w->toolBar()->isEnabled());
    }

    void aciSendsEveryTypeButSteerwise()
    {
        KorvelPacketHandler h;
        // The buffer holds no V1 record, so the handler settles on ACI; the short detection
        // interval keeps that wait brief.
        h.setDetectionInterval(10);
        auto *buffer = new QBuffer;
        buffer->open(QIODevice::ReadWrite);
        h.setDevice(buffer);
        QVERIFY(waitFor([&] { return h.protocol() == LinkProtocol::Aci; }));
        // Detecting ACI ran the factory, so m_aci is now set.
        QVERIFY(m_aci);

        // The last waypoint is type 3, which ACI refuses.
        QScopedPointer<WPMain> w(make(&h, {0, 1, 1, 11, 5, 3}));
        // Waypoint 2 has heading in flight direction turned off and carries a finished mark; after
        // the start below its flags equal those of waypoints 3 and 4, and its flight status reads
        // 0.
        w->getWPData()->setHeadingInFlightDirection(2, false);
        w->editor()->markV1WPFinished(2);
        KorvelTest::PromptScript script;
        // A range containing the type-3 waypoint raises one prompt, uploads nothing and makes one
        // stop call.
        w->startFlight(1, 6);
        QCOMPARE(script.requests().size(), 1);  // the Steerwise waypoint
        QCOMPARE(m_aci->uploads, 0);
        QCOMPARE(m_aci->stops, 1);  // the refusal stops as the operator would

        // Range 2..5 leaves out waypoints 1 and 6: four records, numbered by their plan positions,
        // with kinds equal to the waypoint types.
        w->startFlight(2, 5);
        QCOMPARE(script.requests().size(), 1);
        QCOMPARE(m_aci->uploads, 1);
        QCOMPARE(m_aci->kinds, (QList<int>{1, 1, 11, 5}));
        QList<int> numbers;
        QList<quint32> flags;
        for (const ZEPH_WAYPOINT &r : m_aci->records) {
            numbers << r.wpNumber;
            flags << r.flags;
        }
        QCOMPARE(numbers, (QList<int>{2, 3, 4, 5}));
        // Flags are compared as whole words: one value for waypoints 2 to 4 and zero for waypoint
        // 5.
        QCOMPARE(flags, (QList<quint32>{0x20000, 0x20000, 0x20000, 0}));
        const ZEPH_WAYPOINT &first = m_aci->records.first();
        // Latitude is the fixed-point conversion of the plan's own geo y.
        QCOMPARE(first.latitude, zephDegreesToFixed(w->getWPData()->waypointGeo(2).y()));
        // The wait of 3.0 and the pitch of -90 set in make arrive scaled by 1000 and 100.
        QCOMPARE(first.waitTime, quint16(3000));
        QCOMPARE(first.camPitch, qint16(-9000));
        QCOMPARE(w->getWPData()->waypoint_flightstatus(2), 0u);
        QVERIFY(!w->toolBar()->isEnabled());
        w->stopFlight();
        // stopFlight adds the second stop call.
        QCOMPARE(m_aci->stops, 2);
        QVERIFY(w->toolBar()->isEnabled());
    }

    // A flight whose ACI link was lost: until the aircraft of the next link
    // tells whether it flies on, every Start asks first. Once it told it
    // flies nothing, another plan flies, and a stop of the first plan stops
    // nothing of that.
    void lostFlightHoldsStartsUntilTheAircraftTells()
    {
        KorvelPacketHandler h;
        h.setDetectionInterval(10);
        // Each call gives the handler a fresh empty buffer and waits for ACI, so the lambda can be
        // used again after closeDevice.
        const auto aciLink = [&h] {
            auto *buffer = new QBuffer;
            buffer->open(QIODevice::ReadWrite);
            h.setDevice(buffer);
            return waitFor([&] { return h.protocol() == LinkProtocol::Aci; });
        };
        QVERIFY(aciLink());
        KorvelTest::PromptScript script;
        // Two windows on the same handler, both with plans on the fixture map.
        QScopedPointer<WPMain> first(make(&h, {0, 0})), second(make(&h, {0, 0}));
        first->startFlight(1, 2);
        QCOMPARE(m_aci->uploads, 1);
        // Closing the device while the first plan flies leaves that flight lost.
        h.closeDevice();
        QVERIFY(aciLink());
        // The second plan's Start only prompts; uploads stay at 1 and stops at 0.
        second->startFlight(1, 2);
        QCOMPARE(script.texts(),
                 QStringList{"The link was lost while the plan \"fixture-map\" was flying, and "
                             "the aircraft has not told yet whether it flies on. Stop its "
                             "waypoint flight?"});
        QCOMPARE(m_aci->uploads, 1);
        QCOMPARE(m_aci->stops, 0);
        // The aircraft reports that the lost flight ended without flying on, which lifts the hold.
        emit m_aci->lostFlightEnded(false);
        script.clear();
        // Now the second plan uploads without any prompt.
        second->startFlight(1, 2);
        QCOMPARE(m_aci->uploads, 2);
        QVERIFY(script.requests().isEmpty());
        // An unsaved plan goes by its map's name, as its tab does.
        first->startFlight(1, 2);
        QCOMPARE(script.texts(),
                 QStringList{"The plan \"fixture-map\" is flying. Stop its flight first."});
        QCOMPARE(m_aci->uploads, 2);
        // Stopping the first plan sends no stop to the link, because the running flight belongs to
        // the second plan; the first window's toolbar is still usable.
        first->stopFlight();
        QCOMPARE(m_aci->stops, 0);
        QVERIFY(first->toolBar()->isEnabled());
        second->stopFlight();
        // Only the stop from the plan that owns the flight reaches the link.
        QCOMPARE(m_aci->stops, 1);
    }

    void relativeDialogVariants()
    {
        // Collects the texts of labels that are not hidden; isHidden is used because these dialogs
        // are never shown, and isVisible would be false for every label.
        const auto rows = [](WPRelativeDiag &d) {
            QStringList shown;
            for (QLabel *l : d.findChildren<QLabel *>())
                if (!l->isHidden())
                    shown << l->text();
            return shown;
        };
        // The bool picks the variant: false shows the picture count without Velocity, and true the
        // reverse.
        WPRelativeDiag steerwise(nullptr, false), zephrin(nullptr, true);
        QCOMPARE(steerwise.windowTitle(), QString("Relative correction..."));
        QVERIFY(!rows(steerwise).contains("Velocity"));
        QVERIFY(rows(steerwise).contains("Number of Pictures:"));
        for (const char *gone :
             {"Number of Pictures:", "Position Accuracy:", "Time at Waypoint:", "Maximal Speed:"})
            QVERIFY2(!rows(zephrin).contains(gone), gone);
        QVERIFY(rows(zephrin).contains("Velocity"));

        // Switching pages keeps what was typed on either.
        auto boxes = steerwise.findChildren<QDoubleSpinBox *>();
        // Page 0's first spin box holds the longitude offset, which longitudeMeters reads back as
        // 12.
        steerwise.findChild<QStackedWidget *>()->widget(0)->findChildren<QDoubleSpinBox *>()[0]->setValue(12);
        // Checking the direction box switches to page 1 and unchecking it returns to page 0; each
        // page keeps its own value.
        steerwise.directionBox()->setChecked(true);
        QCOMPARE(steerwise.offsetPages()->currentIndex(), 1);
        steerwise.offsetPages()->widget(1)->findChild<QDoubleSpinBox *>()->setValue(-7);
        steerwise.directionBox()->setChecked(false);
        QCOMPARE(steerwise.offsetPages()->currentIndex(), 0);
        QCOMPARE(steerwise.longitudeMeters(), 12.0);
        QCOMPARE(steerwise.offsetMeters(), -7.0);
        // cameraDirection follows the direction box, which is now unchecked.
        QVERIFY(steerwise.cameraDirection() == false);
        // Range ends are inclusive.
        for (QDoubleSpinBox *b : boxes)
            if (b->maximum() == 360)
                b->setValue(360);
        // The box whose maximum is 360 accepts 360 itself, and heading returns that value.
        QCOMPARE(steerwise.heading(), 360.0);
    }

    void relativeCorrectionFromTheCanvas()
    {
        KorvelPacketHandler h;
        QScopedPointer<WPMain> w(make(&h, {0, 0, 0}));
        WPData *plan = w->getWPData();
        // All three waypoints are selected, so the correction applies to each of them.
        w->editor()->markAll();
        const QPointF before1 = plan->waypointGeo(1), before3 = plan->waypointGeo(3);

        // Cancel: nothing changes.
        KorvelTest::whenModal([](QWidget *d) {
            auto *dialog = qobject_cast<WPRelativeDiag *>(d);
            QVERIFY(dialog);
            // A value is typed and then cancelled, to show that Cancel discards input.
            dialog->findChildren<QDoubleSpinBox *>()[0]->setValue(100);
            dialog->cancelButton()->click();
        });
        QSignalSpy changed(w.data(), &WPMain::dataChanged);
        w->editor()->setRelativeValues();
        // The position is unchanged and dataChanged never fired.
        QCOMPARE(plan->waypointGeo(1), before1);
        QCOMPARE(changed.count(), 0);

        // 100 m east and 5 m up for every selected waypoint.
        KorvelTest::whenModal([](QWidget *d) {
            auto *dialog = qobject_cast<WPRelativeDiag *>(d);
            QVERIFY(dialog);
            // 100 m goes into page 0's first box, the longitude offset; the height box is found by
            // its -200 minimum and set to 5.
            dialog->offsetPages()->widget(0)->findChildren<QDoubleSpinBox *>()[0]->setValue(100);
            for (QDoubleSpinBox *b : dialog->findChildren<QDoubleSpinBox *>())
                if (b->minimum() == -200)
                    b->setValue(5);
            dialog->okButton()->click();
        });
        w->editor()->setRelativeValues();
        // Expected longitude shift for 100 m on a sphere of the WGS-84 equatorial radius at the
        // waypoint's latitude; at 48 degrees, for example, 100 / (6378137 × 0.669) rad is about
        // 0.00134 degrees.
        const double dLon = 100 / (6378137.0 * std::cos(before1.y() * M_PI / 180)) * 180 / M_PI;
        QVERIFY(std::abs(plan->waypointGeo(1).x() - (before1.x() + dLon)) < 2e-7);
        // Waypoint 3 is checked against waypoint 1's shift within 2e-7 degrees, and its latitude
        // stays the same.
        QVERIFY(std::abs(plan->waypointGeo(3).x() - (before3.x() + dLon)) < 2e-7);
        QVERIFY(std::abs(plan->waypointGeo(3).y() - before3.y()) < 2e-7);
        // Heights 11 and 13 from make plus the 5 m added.
        QCOMPARE(plan->height(1), 16.0);
        QCOMPARE(plan->height(3), 18.0);
        QCOMPARE(changed.count(), 1);
        // The footprints followed.
        QVERIFY(QLineF(w->editor()->cameraItems()[2]->anchor(), plan->waypointPos(3)).length() < 1e-6);
    }

    void toolWindowContract()
    {
        KorvelPacketHandler h;
        QScopedPointer<WPMain> w(make(&h, {}));
        // The window reports itself as a flight plan and offers the export command.
        QVERIFY(w->kind() == OpenKind::FlightPlan);
        QVERIFY(w->commands() & ToolWindow::ExportVardeckCommand);
        // A plan without a file path has no project name.
        QVERIFY(w->projectName().isEmpty());
        w->setModified();
        QVERIFY(!w->asksToSave());  // nothing worth keeping
        w->getWPData()->setFilePath("/some/where/Harbour.zfp");
        // The project name is the file's base name without its suffix.
        QCOMPARE(w->projectName(), QString("Harbour"));
    }

    void closingFreesItemsOnce()
    {
        KorvelPacketHandler h;
        WPMain *w = make(&h, {0, 0, 0});
        w->show();
        // QPointer becomes null when the item is deleted, so the check after delete shows the
        // window's deletion freed it.
        QPointer<WPWaypoint> item = w->getWPData()->waypointItem(2);
        QVERIFY(item && item->scene());
        delete w;  // the sanitizer run tells a double delete
        QVERIFY(!item);
    }
};

KORVEL_TEST_MAIN(TestWPMain)
#include "test_wpmain.moc"
