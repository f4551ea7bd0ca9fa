// The planning tool panel on a plan of its own, without the window: the
// flight status page, the waypoint property page, the generator pages, the
// ruler and placemark pages, type conversion and the camera chooser.
#include <QAbstractAnimation>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardItem>
#include <QToolButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>
#include <cmath>

#include "core/data.h"
#include "link/gassensor.h"
#include "link/gassensorstatuswidget.h"
#include "maps/waypoint.h"
#include "maps/wpdata.h"
#include "planner/wptoolline.h"
#include "support/testkit.h"

namespace {
// A camera of 60 x 45 degrees, 4000 px wide, 2 s between photos.
Camera testCamera(const QString &name, double hfov = 60, int width = 4000)
{
    Camera c;
    c.name = name;
    // Any focal length would do here: it cancels out of the view angles, which are all the tests
    // rely on.
    const double f = 10;
    // Width and height follow from the pinhole relation 2 f tan(angle / 2), so the fields of view
    // come back as chosen. For 60 degrees this gives 20 * tan 30° ≈ 11.547 wide, and 20 * tan
    // 22.5° ≈ 8.284 high for the 45-degree vertical view.
    c.sensorSize = QSizeF(2 * f * std::tan(hfov / 2 * M_PI / 180),
                          2 * f * std::tan(22.5 * M_PI / 180));
    c.focalLength = f;
    c.imageSize = QSize(width, 3000);
    c.processTime = 2000;
    return c;
}

// Builds one waypoint in the plan's fixed-point units. Height is stored in thousandths, so 20 m
// becomes 20000. Time is stored in hundredths, so 2 s becomes 200. Any int is cast straight to
// Waypoint::Type without a check, and the camera trigger is on by default.
Waypoint wpOf(int type, double height = 20, double time = 2)
{
    Waypoint wp;
    wp.type = Waypoint::Type(type);
    wp.height = qint32(height * 1000);
    wp.time = quint16(time * 100);
    wp.triggerCamera = true;
    wp.maxSpeed = 80;
    return wp;
}

// Appends one waypoint per listed type, each with the default 20 m and 2 s. The slots then address
// them by number starting at 1.
void fill(WPData &plan, const QList<int> &types)
{
    for (int t : types)
        plan.addWaypoint(nullptr, wpOf(t));
}
}  // namespace

// Each slot builds its own WPData and WPToolLine on the stack, so panels and plans do not outlive
// a test. Only the Data singleton carries state between slots: the registered cameras, the current
// camera and the settings store, which matrixFlowAndSettings writes to.
class TestWPToolLine : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before any slot. Both cameras are registered for the whole run. Test60 is made
    // current, and the returned bool is verified so that a name that does not match fails here
    // rather than in a later figure.
    void initTestCase()
    {
        Data::instance()->addCamera(testCamera(QStringLiteral("Test60")));
        Data::instance()->addCamera(testCamera(QStringLiteral("Wide90"), 90, 6000));
        QVERIFY(Data::instance()->setCurrentCamera(QStringLiteral("Test60")));
    }
    // Runs before every slot. cameraChooser leaves Wide90 current, so resetting to Test60 keeps
    // the 60-degree figures other slots expect ("60", a GSD of 20.207 at 70 m) independent of slot
    // order. The gas sensor reset is done here for the same reason: gasWidgetWithFirstValidReading
    // starts from it.
    void init()
    {
        Data::instance()->setCurrentCamera(QStringLiteral("Test60"));
        GasSensor::resetShared();
    }

    // ---- flight status page ----
    // A panel shorter than the status page scrolls it down to its last
    // row, Come Home, and not on into empty space; a row whose long value
    // takes a second line does not make the page the height of another.
    void shortPanelScrollsToTheLastRow()
    {
        WPData plan;
        fill(plan, {0, 0});
        WPToolLine t(&plan);
        // At 420 px the panel is shorter than the status page, so the scroll area must show a
        // vertical bar.
        t.resize(300, 420);
        t.show();
        // The layout only has real sizes once the window is exposed. The scroll range and mapTo
        // positions below depend on it.
        QVERIFY(QTest::qWaitForWindowExposed(&t));
        t.setGeneralToolLine();
        // Called through the meta-object by name with three ints. Following the pattern in
        // stopDuringUploadAndFinish, (120, 120, 250) gives "Uploading Waypoint 120 (120 of 250)",
        // the long value that may wrap.
        QMetaObject::invokeMethod(&t, "setWaypointUploadStatus", Q_ARG(int, 120), Q_ARG(int, 120),
                                  Q_ARG(int, 250));
        auto *area = t.findChild<QScrollArea *>();
        QScrollBar *bar = area->verticalScrollBar();
        // The range is set after a relayout, so the test polls until the page proves taller than
        // the viewport.
        QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() > 0, KorvelTest::kWaitMs);
        bar->setValue(bar->maximum());
        QPushButton *last = t.statusWidgets().comeHome;
        // Space left in the view under the last row, at the end of the scroll.
        const auto below = [&] {
            // The viewport height minus the y of the button's bottom edge in viewport coordinates.
            // A negative value means the row is cut off; a large value means empty space under it.
            return area->viewport()->height() -
                   last->mapTo(area->viewport(), QPoint(0, last->height())).y();
        };
        // The check allows slack of zero up to, but not including, two button heights. For
        // example, a 400 px viewport with the bottom edge at 380 gives 20, which passes for a
        // button taller than 10 px. The failure message prints the measured value.
        QTRY_VERIFY2_WITH_TIMEOUT(below() >= 0 && below() < 2 * last->height(),
                                  qPrintable(QString::number(below())), KorvelTest::kWaitMs);
    }

    void emptyPlanCannotStart()
    {
        WPData plan;
        WPToolLine t(&plan);
        t.setGeneralToolLine();
        const auto &s = t.statusWidgets();
        QCOMPARE(t.currentPage(), int(WPToolLine::StatusPage));
        QVERIFY(s.status->text().contains("Not Started"));
        // With no waypoints, both spin boxes have range 0 to 0, so neither start nor an end can be
        // chosen.
        QCOMPARE(s.start->maximum(), 0);
        QCOMPARE(s.stop->maximum(), 0);
        QVERIFY(!s.startButton->isEnabled());
        QVERIFY(!s.stopCheck->isEnabled());
    }

    void stopBoxFollowsPlanAndStart()
    {
        WPData plan;
        fill(plan, {3, 3, 3, 3, 3});
        WPToolLine t(&plan);
        // The spy is created before setGeneralToolLine, so it records the request that filling the
        // page emits.
        QSignalSpy approx(&t, &WPToolLine::requestApproxTime);
        t.setGeneralToolLine();
        const auto &s = t.statusWidgets();
        QCOMPARE(s.stop->value(), 5);
        QVERIFY(!s.stop->isEnabled());
        // The estimate is asked for over the whole plan: from waypoint 1 to the last one, 5.
        QCOMPARE(approx.last(), (QList<QVariant>{1, 5}));
        // Checked: an earlier end can be set, but never one before the start.
        s.stopCheck->click();
        QVERIFY(s.stop->isEnabled());
        s.start->setValue(3);
        s.stop->setValue(2);
        // Start is 3, so asking for an end of 2 leaves the end at 3.
        QCOMPARE(s.stop->value(), 3);
        s.stop->setValue(4);
        QSignalSpy start(&t, &WPToolLine::startFlight);
        s.startButton->click();
        // startFlight carries the chosen range as (start, end).
        QCOMPARE(start.value(0), (QList<QVariant>{3, 4}));
        // Unchecked again (after the flight): the end is the last waypoint.
        t.wpV1Finished();
        s.stopCheck->click();
        QCOMPARE(s.stop->value(), 5);
    }

    void timeTexts_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("estimate");
        QTest::addColumn<QString>("flightTime");
        // A fraction of a second shows as "-" in the estimate, while the flight time, cast to
        // ushort, is 0 and shows as 00:00:00.
        QTest::newRow("nothing") << 0.004 << "-" << "00:00:00";
        QTest::newRow("hour") << 3725.0 << "01:02:05" << "01:02:05";
        // 65535 is the largest ushort: 18 × 3600 + 12 × 60 + 15 = 65535.
        QTest::newRow("largest") << 65535.0 << "18:12:15" << "18:12:15";
        // 90061 s is 25 h 1 min 1 s. The estimate shows it modulo one day. The flight time is left
        // empty because the value does not fit a ushort.
        QTest::newRow("wraps at a day") << 90061.0 << "01:01:01" << "";
    }
    void timeTexts()
    {
        QFETCH(double, seconds);
        QFETCH(QString, estimate);
        QFETCH(QString, flightTime);
        WPData plan;
        WPToolLine t(&plan);
        t.approxTime(seconds);
        QCOMPARE(t.statusWidgets().estimate->text(), estimate);
        // Rows with an empty flight time skip setFlighttime, since the cast would wrap.
        if (!flightTime.isEmpty()) {
            t.setFlighttime(ushort(seconds));
            QCOMPARE(t.statusWidgets().flightTime->text(), flightTime);
        }
    }

    void homeDistanceOnlyAfterHome()
    {
        WPData plan;
        WPToolLine t(&plan);
        const auto &s = t.statusWidgets();
        // No home position has been set yet, so no distance can be shown.
        t.setCurrentPosition(11.001, 48.001);
        QCOMPARE(s.distance->text(), QString("-"));
        t.setHomePosition(11.0, 48.0);
        // The position text reads longitude, then latitude.
        QCOMPARE(s.position->text(), QString("11 / 48"));
        t.setCurrentPosition(11.0, 48.001);
        // A step of 0.001 degrees of latitude from home, shown in metres with two decimals.
        QCOMPARE(s.distance->text(), QString("111.30m"));
        t.setRelativeHeight(12.5);
        QCOMPARE(s.height->text(), QString("12.50m"));
    }

    void stopDuringUploadAndFinish()
    {
        WPData plan;
        fill(plan, {0, 0, 0, 0, 0});
        WPToolLine t(&plan);
        t.setGeneralToolLine();
        const auto &s = t.statusWidgets();
        QSignalSpy start(&t, &WPToolLine::startFlight);
        QSignalSpy stop(&t, &WPToolLine::stopFlight);
        QSignalSpy changes(&t, &WPToolLine::switchChanges);
        // Starting turns the same button into Stop and emits switchChanges(false).
        // abortedFlightReturnsToIdle shows that the waypoint edits come back on with
        // switchChanges(true).
        s.startButton->click();
        QCOMPARE(s.startButton->text(), QString("Stop"));
        QCOMPARE(changes.takeFirst().first().toBool(), false);
        // The arguments map as (waypoint number, count uploaded, total), giving "Uploading
        // Waypoint 2 (1 of 5)".
        t.setWaypointUploadStatus(2, 1, 5);
        QCOMPARE(s.upload->text(), QString("Uploading Waypoint 2 (1 of 5)"));
        // A second click on the same button emits stopFlight, not a second startFlight.
        s.startButton->click();
        QCOMPARE(start.count(), 1);
        QCOMPARE(stop.count(), 1);
        // The stop ended the upload: the line says how far it got.
        QCOMPARE(s.upload->text(), QString("Stopped: 1 of 5 uploaded"));
        QVERIFY(s.status->text().contains("Stopped!"));
        // Flight state 0 is the idle state the page returns to.
        QCOMPARE(t.flightState(), 0);
        QCOMPARE(changes.takeFirst().first().toBool(), true);
        QCOMPARE(s.startButton->text(), QString("Start"));

        // A flight that ends: the next one starts at 1 and "Finished!" stays.
        s.startButton->click();
        // With all 5 of 5 sent, the text reports the count and no longer says uploading.
        t.setWaypointUploadStatus(5, 5, 5);
        QCOMPARE(s.upload->text(), QString("5 of 5 uploaded"));  // not "Uploading" any more
        t.wpV1Sending();
        QVERIFY(s.status->text().contains("Sending!"));
        t.wpV1Flying(1);
        QCOMPARE(s.status->text(), QString("<b>Flying</b>"));
        // The last waypoint, 5, is reached, then the link reports the end. The resume point goes
        // back to 1.
        t.wpFinished(5);
        t.wpV1Finished();
        QCOMPARE(s.start->value(), 1);
        QVERIFY(s.status->text().contains("Finished!"));
        // Link texts that only count while a flight runs.
        t.wpV1Sending();
        QVERIFY(s.status->text().contains("Finished!"));
    }

    void progressInsideItsRange()
    {
        WPData plan;
        fill(plan, {0, 0, 0, 0, 0, 0});
        WPToolLine t(&plan);
        t.setGeneralToolLine();
        const auto &s = t.statusWidgets();
        s.start->setValue(3);
        s.startButton->click();
        // Starting at 3 of 6, the bar spans 3 to 6. Each finished waypoint n sets the bar to n and
        // the resume point to n + 1, so 3, 4, 5 give resume points 4, 5, 6.
        for (int n : {3, 4, 5}) {
            t.wpFinished(n);
            QCOMPARE(s.start->value(), n + 1);  // the resume point
            QCOMPARE(s.progress->minimum(), 3);
            QCOMPARE(s.progress->maximum(), 6);
            QCOMPARE(s.progress->value(), n);
        }
        // 0 lies outside the range 3 to 6, so the bar keeps 5, the last value inside it.
        t.wpFinished(0);
        QCOMPARE(s.progress->value(), 5);
    }

    // The pilot's abort returns the page to idle and says so, not "Stopped!".
    void abortedFlightReturnsToIdle()
    {
        WPData plan;
        fill(plan, {0, 0});
        WPToolLine t(&plan);
        t.setGeneralToolLine();
        QSignalSpy changes(&t, &WPToolLine::switchChanges);
        QSignalSpy stops(&t, &WPToolLine::stopFlight);
        t.statusWidgets().startButton->click();
        t.wpV1Pilotaborted();
        QCOMPARE(t.flightState(), 0);
        QCOMPARE(t.statusWidgets().status->text(), QString("<font color='red'><b>Aborted!</b></font>"));
        QCOMPARE(stops.size(), 1);  // the window holds the link and sets the resume point
        QCOMPARE(changes.last().first().toBool(), true);
        // After the abort the waypoint page's height box can be edited again.
        QVERIFY(t.waypointWidgets().height->isEnabled());
    }

    // Once a flight is stopped, or has its first waypoint reached, nothing
    // on the page animates: the busy bar's animation ends with the busy
    // state, though the bar then shows a value at its start.
    void idlePageAnimatesNothing_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::newRow("stopped before the first waypoint") << true;
        QTest::newRow("first waypoint reached") << false;
    }
    void idlePageAnimatesNothing()
    {
        QFETCH(bool, stop);
        WPData plan;
        fill(plan, {0, 0, 0});
        WPToolLine t(&plan);
        t.setGeneralToolLine();
        t.show();
        QVERIFY(QTest::qWaitForWindowExposed(&t));
        // Scans every animation owned by the panel, so a busy indicator anywhere on the page
        // counts.
        const auto animating = [&t] {
            for (const QAbstractAnimation *a : t.findChildren<QAbstractAnimation *>())
                if (a->state() == QAbstractAnimation::Running)
                    return true;
            return false;
        };
        const auto &s = t.statusWidgets();
        s.startButton->click();
        // Polls until the started flight has some animation running.
        QVERIFY(KorvelTest::waitFor(animating));  // busy, and painted so
        if (stop)
            s.startButton->click();
        else
            t.wpFinished(1);
        // Whichever way the busy state ends, the bar shows its minimum.
        QCOMPARE(s.progress->value(), s.progress->minimum());
        QVERIFY(KorvelTest::waitFor([&] { return !animating(); }));
    }

    void gasWidgetWithFirstValidReading()
    {
        WPData plan;
        WPToolLine t(&plan);
        t.show();
        // 65535 does not count as a reading, so the widget stays hidden. Emitting the panel's own
        // signal is enough to drive the widget.
        emit t.gasSensorValueChanged(65535);
        QVERIFY(t.statusWidgets().gas->isHidden());
        emit t.gasSensorValueChanged(400);
        QVERIFY(!t.statusWidgets().gas->isHidden());
        emit t.gasSensorValueChanged(65535);
        // Once a valid reading has shown the widget, a later 65535 does not hide it again.
        QVERIFY(!t.statusWidgets().gas->isHidden());
    }

    // ---- waypoint property page ----
    void typeBoxAndLastPoint()
    {
        WPData plan;
        // Types 1, 11 and 0: waypoint 2 has type 11, which the box shows at index 1 with the
        // last-point mark set.
        fill(plan, {1, 11, 0});
        WPToolLine t(&plan);
        const auto &w = t.waypointWidgets();
        t.setWaypointData({2});
        QCOMPARE(t.currentPage(), int(WPToolLine::WaypointPage));
        QCOMPARE(w.type->currentIndex(), 1);
        QVERIFY(w.lastPoint->isChecked());
        QSignalSpy typed(&t, &WPToolLine::wpTypeChanged);
        w.type->setCurrentIndex(2);
        // Index 2 writes type 12, and wpTypeChanged reports (waypoint 2, index 2).
        QCOMPARE(plan.waypointType(2), 12);
        QCOMPARE(typed.first(), (QList<QVariant>{2, 2}));

        // Steerwise sets 3 s at the waypoint, single sets 0.
        t.setWaypointData({3});
        // On waypoint 3, index 4 writes type 3 with a 3 s time at the waypoint, and index 0 writes
        // type 0 with 0 s.
        w.type->setCurrentIndex(4);
        QCOMPARE(plan.waypointType(3), 3);
        QCOMPARE(plan.time(3), 3.0);
        w.type->setCurrentIndex(0);
        QCOMPARE(plan.waypointType(3), 0);
        QCOMPARE(plan.time(3), 0.0);
    }

    void lastWaypointKeepsItsMark()
    {
        WPData plan;
        // Three type-1 waypoints. The last of the run is shown as a last point, and unchecking it
        // is refused: the box stays checked and the plan reads type 11.
        fill(plan, {1, 1, 1});
        WPToolLine t(&plan);
        const auto &w = t.waypointWidgets();
        t.setWaypointData({3});
        QVERIFY(w.lastPoint->isChecked());
        w.lastPoint->setChecked(false);
        QVERIFY(w.lastPoint->isChecked());
        QCOMPARE(plan.waypointType(3), 11);
        // The next edit still applies.
        w.height->setValue(33);
        QCOMPARE(plan.height(3), 33.0);
        // A member inside the run can be made a last point.
        t.setWaypointData({1});
        // The spy is created after the selection, so only the click is counted.
        QSignalSpy last(&t, &WPToolLine::wpv3LastPointChanged);
        w.lastPoint->setChecked(true);
        QCOMPARE(plan.waypointType(1), 11);
        QCOMPARE(last.count(), 1);
    }

    void headingInFlightDirection()
    {
        WPData plan;
        fill(plan, {1, 1, 1});
        plan.setYawSingle(1, 40);
        plan.setYawSingle(2, 70);
        // Only waypoint 1 gets the flag. While it is set, the heading box is disabled.
        plan.setHeadingInFlightDirection(1, true);
        WPToolLine t(&plan);
        const auto &w = t.waypointWidgets();
        t.setWaypointData({1});
        QVERIFY(w.headingInDir->isChecked());
        QVERIFY(!w.heading->isEnabled());
        // With waypoints 1 and 2 selected, unchecking enables the heading box at waypoint 1's yaw
        // and writes that yaw to waypoint 2 as well.
        t.setWaypointData({1, 2});
        w.headingInDir->setChecked(false);
        QVERIFY(w.heading->isEnabled());
        QCOMPARE(w.heading->value(), plan.yaw(1));
        QCOMPARE(plan.yaw(2), plan.yaw(1));
    }

    void differingValuesGreyAndOneEditWritesAll()
    {
        WPData plan;
        // Heights 50, 51, 51: waypoints 2 and 3 agree, waypoint 1 differs.
        plan.addWaypoint(nullptr, wpOf(0, 50));
        plan.addWaypoint(nullptr, wpOf(0, 51));
        plan.addWaypoint(nullptr, wpOf(0, 51));
        WPToolLine t(&plan);
        const auto &w = t.waypointWidgets();
        t.setWaypointData({2, 3});
        QVERIFY(!w.height->styleSheet().contains("grey"));
        // With two waypoints selected, lonValue reads "2".
        QCOMPARE(w.lonValue->text(), QString("2"));
        t.setWaypointData({1, 2});
        // When values differ, the box shows the first selected waypoint's value and turns grey.
        // Fields that agree, such as maxSpeed, stay normal.
        QCOMPARE(w.height->value(), 50.0);
        QCOMPARE(w.height->styleSheet(), QString("QDoubleSpinBox { color: grey }"));
        QVERIFY(!w.maxSpeed->styleSheet().contains("grey"));
        QSignalSpy changed(&t, &WPToolLine::dataChanged);
        QSignalSpy heights(&t, &WPToolLine::heightChangedByNumber);
        // One edit writes every selected waypoint and leaves waypoint 3 alone.
        // heightChangedByNumber is emitted once per waypoint, here 2 of them, while dataChanged is
        // emitted once for the whole edit.
        w.height->setValue(60);
        QCOMPARE(plan.height(1), 60.0);
        QCOMPARE(plan.height(2), 60.0);
        QCOMPARE(plan.height(3), 51.0);
        QCOMPARE(heights.count(), 2);
        QCOMPARE(changed.count(), 1);
        QVERIFY(!w.height->styleSheet().contains("grey"));
    }

    void groupEditTellsTheCanvasOncePerRun()
    {
        WPData plan;
        // Types 1, 1, 11, 0, 1, 11 make three groups: 1 to 3, 4 alone, and 5 to 6.
        fill(plan, {1, 1, 11, 0, 1, 11});
        WPToolLine t(&plan);
        t.setWaypointData({1, 2, 3, 4, 5, 6});
        QSignalSpy heights(&t, &WPToolLine::heightChangedByNumber);
        QSignalSpy pitches(&t, &WPToolLine::pitchChangedByNumber);
        t.waypointWidgets().height->setValue(42);
        t.waypointWidgets().pitch->setValue(-45);
        QList<int> told;
        for (const QList<QVariant> &args : heights)
            told << args.first().toInt();
        // The canvas is told only the first number of each group, 1, 4 and 5, for height and
        // likewise three times for pitch, while all six waypoints get the new values.
        QCOMPARE(told, (QList<int>{1, 4, 5}));
        QCOMPARE(pitches.count(), 3);
        for (int n = 1; n <= 6; ++n) {
            QCOMPARE(plan.height(n), 42.0);
            QCOMPARE(plan.camAngleNick(n), -45.0);
        }
    }

    void mixedKinds()
    {
        WPData plan;
        fill(plan, {3, 0, 1, 1});
        WPToolLine t(&plan);
        // Types 3 and 0 cannot share the waypoint page, so the conversion page opens instead.
        t.setWaypointData({1, 2});
        QCOMPARE(t.currentPage(), int(WPToolLine::ConversionPage));
        t.setWaypointData({2, 3});
        QCOMPARE(t.currentPage(), int(WPToolLine::WaypointPage));
        // Types 0 and 1 share the waypoint page, but the box shows index 3 with no text. Filling
        // it does not rewrite waypoint 2's type.
        QCOMPARE(t.waypointWidgets().type->currentIndex(), 3);
        QVERIFY(t.waypointWidgets().type->currentText().isEmpty());
        QCOMPARE(plan.waypointType(2), 0);
    }

    void fillingNeverWrites()
    {
        WPData plan;
        // Both waypoints have a time of 0, and selecting them in any combination must not write to
        // the plan.
        plan.addWaypoint(nullptr, wpOf(0, 20, 0));
        plan.addWaypoint(nullptr, wpOf(3, 25, 0));
        WPToolLine t(&plan);
        QSignalSpy changed(&t, &WPToolLine::dataChanged);
        t.setWaypointData({1});
        t.setWaypointData({2});
        t.setWaypointData({1, 2});
        t.setWaypointData({1});
        QCOMPARE(plan.time(1), 0.0);
        QCOMPARE(plan.time(2), 0.0);
        // The time box reads 1.0 while the plan keeps 0, and dataChanged is never emitted.
        QCOMPARE(t.waypointWidgets().time->value(), 1.0);
        QCOMPARE(changed.count(), 0);
    }

    void triggerOffDisablesCameraFields()
    {
        WPData plan;
        fill(plan, {3});
        plan.setShowCamera(1, true);
        WPToolLine t(&plan);
        t.show();
        const auto &w = t.waypointWidgets();
        t.setWaypointData({1});
        QVERIFY(w.pitch->isEnabled());
        // Turning the trigger off disables the pitch, pictures and show-camera fields and also
        // clears the plan's show-camera flag.
        w.trigger->click();
        QVERIFY(!plan.triggerCamera(1));
        QVERIFY(!w.pitch->isEnabled());
        QVERIFY(!w.pictures->isEnabled());
        QVERIFY(!w.showCamera->isEnabled());
        QVERIFY(!plan.showCamera(1));
    }

    void defaultsFromFirstSelected()
    {
        WPData plan;
        plan.addWaypoint(nullptr, wpOf(0, 30));
        plan.addWaypoint(nullptr, wpOf(0, 40));
        plan.addWaypoint(nullptr, wpOf(0, 77));
        WPToolLine t(&plan);
        t.setWaypointData({3});  // the hidden number box keeps 3
        t.setWaypointData({1, 2});
        // The defaults come from waypoint 1, the first selected, at 30 m, not from the 3 left
        // earlier in the hidden box.
        t.waypointWidgets().setDefault->click();
        QCOMPARE(plan.defaults().heightMetres(), 30.0);
        QCOMPARE(t.toolTip(), QString("Saved"));
    }

    void conversion()
    {
        WPData plan;
        fill(plan, {3, 3, 0});
        // A pitch of -90 on the single waypoint shows that conversion flips its sign to 90.
        plan.setCamAngleNick(3, -90);
        WPToolLine t(&plan);
        t.setWaypointData({1, 2, 3});
        // All three become type 3, and the panel goes back to the waypoint page.
        t.generatorWidgets().toSteerwise->click();
        QCOMPARE(plan.waypointType(3), 3);
        QCOMPARE(plan.waypointType(1), 3);
        QCOMPARE(plan.camAngleNick(3), 90.0);
        QCOMPARE(t.currentPage(), int(WPToolLine::WaypointPage));

        WPData plan2;
        fill(plan2, {3, 3, 0});
        WPToolLine t2(&plan2);
        t2.setWaypointData({1, 2, 3});
        // Converting the other way makes every selected waypoint type 0.
        t2.generatorWidgets().toZephrin->click();
        for (int n : {1, 2, 3})
            QCOMPARE(plan2.waypointType(n), 0);
        QCOMPARE(t2.currentPage(), int(WPToolLine::WaypointPage));
    }

    // ---- generator pages ----
    void heightAndGroundSampleDistance()
    {
        WPData plan;
        WPToolLine t(&plan);
        const auto &g = t.generatorWidgets();
        // At 70 m the 60-degree view covers 2 · 70 · tan 30° ≈ 80.83 m across. Over 4000 px that
        // is about 0.020207 m per pixel, the 20.207 shown. The box rounds it to 20.21.
        QCOMPARE(QString::number(WPToolLine::gsdForHeight(t.camera(), 70), 'f', 3),
                 QString("20.207"));
        QCOMPARE(g.mcGsd->value(), 20.21);
        // A GSD whose height lies within 0.03 m leaves the height as it is.
        g.mcGsd->setValue(20.20);
        // 20.20 gives a height of 70 · 20.20 / 20.207 ≈ 69.976, which is 0.024 away from 70,
        // inside 0.03, so the height stays.
        QCOMPARE(g.mcHeight->value(), 70.0);
        // 999.9 m: the GSD stops at the GSD of 999 m, and so does the height.
        g.mcHeight->setValue(999.9);
        // (the box keeps two decimals of the GSD limit, so within 0.03 m)
        QVERIFY(std::abs(g.mcHeight->value() - 999.0) < 0.03);
        QCOMPARE(g.mcGsd->value(), g.mcGsd->maximum());

        // Line page: the GSD box keeps its default limit of 99.99.
        t.lmFinishedClicked();
        QCOMPARE(t.currentPage(), int(WPToolLine::LineMatrixConfigPage));
        g.lmHeight->setValue(500);
        // 500 m would need a GSD of about 144, so the GSD stops at 99.99 and the height is pulled
        // back to that GSD's height, 70 · 99.99 / 20.207 ≈ 346.4 m.
        QCOMPARE(g.lmGsd->value(), 99.99);
        const double top = WPToolLine::heightForGsd(t.camera(), 99.99);
        QVERIFY(std::abs(g.lmHeight->value() - top) < 0.01);
        // A second height past the limit is kept as entered, while the GSD stays at its limit.
        g.lmHeight->setValue(600);
        QCOMPARE(g.lmHeight->value(), 600.0);
        QCOMPARE(g.lmGsd->value(), 99.99);
    }

    void polygonSpeed()
    {
        WPData plan;
        WPToolLine t(&plan);
        const auto &g = t.generatorWidgets();
        t.setPolyIntroPage();
        // Finish is disabled until the polygon has three points.
        QVERIFY(!g.pcFinish->isEnabled());
        t.poly3added();
        g.pcFinish->click();
        QCOMPARE(t.currentPage(), int(WPToolLine::PolygonConfigPage));
        g.pcHeight->setValue(70);
        g.pcCoverAlong->setValue(50);
        g.pcCoverCross->setValue(80);
        // vp = 14.49 is capped at 10; the turn limit between lines decides.
        QCOMPARE(g.pcSpeed->maximum(), 10.0);
        // At 70 m the ground is 2 · tan 30° · 70 ≈ 80.83 m across, and 0.2 (1 − 0.80 cross cover)
        // of that gives 16.17 m. Then √(16.17 · 2.5) ≈ 6.357, and subtracting 0.005 and rounding
        // to cents gives 6.35.
        const double s = 0.2 * 2 * std::tan(30 * M_PI / 180) * 70;
        QCOMPARE(g.pcSpeed->value(), std::round((std::sqrt(s * 2.5) - 0.005) * 100) / 100);
        // By hand: the speed stays, the maximum still follows the overlap.
        g.pcSpeed->setValue(4);
        // Setting the speed by hand unchecks automatic speed.
        QVERIFY(!g.pcAuto->isChecked());
        g.pcCoverAlong->setValue(85);
        QCOMPARE(g.pcSpeed->value(), 4.0);
        // Raising the along-track cover to 85 lowers the maximum speed below 10 but leaves the
        // hand-set 4.
        QVERIFY(g.pcSpeed->maximum() < 10);
        // Limits that push each other settle inside every range.
        g.pcAuto->setChecked(true);
        // Both extremes and then a low height again, checking that the linked boxes end inside
        // their ranges each time.
        for (double h : {10.0, 999.9, 12.0}) {
            g.pcHeight->setValue(h);
            QVERIFY(g.pcHeight->value() >= g.pcHeight->minimum());
            QVERIFY(g.pcCoverAlong->value() <= g.pcCoverAlong->maximum());
            QVERIFY(g.pcCoverCross->value() <= g.pcCoverCross->maximum());
            QVERIFY(g.pcSpeed->value() <= g.pcSpeed->maximum());
        }
    }

    void matrixFlowAndSettings()
    {
        WPData plan;
        WPToolLine t(&plan);
        const auto &g = t.generatorWidgets();
        t.setMatrixIntroPage();
        // Each point placed counts down the points still needed, 3, 2, 1. The fourth opens the
        // configuration page.
        for (int n : {1, 2, 3}) {
            t.setNumberOfMatrixPointsOnMap(n);
            QCOMPARE(t.currentPage(), int(WPToolLine::MatrixIntroPage));
            QCOMPARE(g.mcCount->text(), QString::number(4 - n));
        }
        t.setNumberOfMatrixPointsOnMap(4);
        QCOMPARE(t.currentPage(), int(WPToolLine::MatrixConfigPage));
        g.mcCoverH->setValue(30);
        g.mcCoverV->setValue(70);
        g.mcDirection->setChecked(false);
        QSignalSpy gen(&t, &WPToolLine::generateMatrixClicked);
        QSignalSpy apply(&t, &WPToolLine::applyMatrixClicked);
        g.mcGenerate->click();
        const QPointF fov = t.camera().fieldOfView();
        // The arguments are (height 70, vertical cover 70, horizontal cover 30, view x, view y,
        // direction).
        QCOMPARE(gen.value(0), (QList<QVariant>{70.0, 70, 30, fov.x(), fov.y(), false}));
        QVERIFY(g.mcApply->isEnabled());
        g.mcApply->click();
        QCOMPARE(apply.count(), 1);
        // Apply disables itself and writes the three settings that follow.
        QVERIFY(!g.mcApply->isEnabled());
        SettingsStore *st = Data::instance()->settings();
        QCOMPARE(st->value("WP Horizontal Cover").toInt(), 30);
        QCOMPARE(st->value("WP Vertical Cover").toInt(), 70);
        QCOMPARE(st->value("WP Check Direction").toBool(), false);

        // Polygon: along-track second, cross-track third, always in direction.
        t.polygonFinishedClicked();
        g.pcCoverCross->setValue(20);
        g.pcCoverAlong->setValue(60);
        g.pcGenerate->click();
        QCOMPARE(gen.last().mid(1, 2), (QList<QVariant>{60, 20}));
        QCOMPARE(gen.last().last().toBool(), true);
        QSignalSpy polyApply(&t, &WPToolLine::applyPolygonClicked);
        g.pcApply->click();
        // applyPolygonClicked carries the speed first.
        QCOMPARE(polyApply.value(0).first().toDouble(), g.pcSpeed->value());
        // The polygon stores its cross-track cover under the horizontal key and its along-track
        // cover under the vertical key, overwriting the matrix values.
        QCOMPARE(st->value("WP Horizontal Cover").toInt(), 20);
        QCOMPARE(st->value("WP Vertical Cover").toInt(), 60);

        // Line: height, vertical view angle, overlap.
        QSignalSpy line(&t, &WPToolLine::generateLineMatrix);
        t.lmFinishedClicked();
        g.lmGenerate->click();
        QCOMPARE(line.value(0), (QList<QVariant>{g.lmHeight->value(), fov.y(),
                                                 g.lmOverlap->value()}));
        QSignalSpy lineApply(&t, &WPToolLine::applyLineMatrixClicked);
        g.lmApply->click();
        QCOMPARE(lineApply.count(), 1);
        // As with the matrix, apply disables itself after one use.
        QVERIFY(!g.lmApply->isEnabled());

        // Circle: two points open its page; direction, step, height, angle.
        t.setCOIIntroPage();
        // With only one point the circle stays on its intro page.
        t.setNumberOfCOIPointsOnMap(1);
        QCOMPARE(t.currentPage(), int(WPToolLine::CoiIntroPage));
        t.setNumberOfCOIPointsOnMap(2);
        QCOMPARE(t.currentPage(), int(WPToolLine::CoiConfigPage));
        t.setCoiPoint1(QPointF(11.5, 48.25));
        t.setCoiPoint2(42.5);
        // Longitude is shown with a degree sign, and the radius in metres.
        QCOMPARE(g.coiLon->text(), QString("11.5\u00B0"));
        QCOMPARE(g.coiRadius->text(), QString("42.5m"));
        QSignalSpy coi(&t, &WPToolLine::generateCOIClicked);
        g.coiDirection->setCurrentIndex(1);
        g.coiIncrement->setValue(15);
        g.coiCamAngle->setValue(-30);
        g.coiGenerate->click();
        // The arguments are (direction index, step, height 70, camera angle).
        QCOMPARE(coi.value(0), (QList<QVariant>{1, 15, 70.0, -30.0}));
    }

    void areaTexts_data()
    {
        QTest::addColumn<double>("area");
        QTest::addColumn<QString>("text");
        QTest::newRow("m2") << 850.0 << QString("850m\u00B2");
        // Just under 10000 m² stays in m² with a decimal. 10000 m² is 1 ha, and 10,000,000 m² is
        // 10 km².
        QTest::newRow("below ha") << 9999.5 << QString("9999.5m\u00B2");
        QTest::newRow("ha") << 10000.0 << QString("1ha");
        QTest::newRow("km2") << 10000000.0 << QString("10km\u00B2");
    }
    void areaTexts()
    {
        QFETCH(double, area);
        QFETCH(QString, text);
        QCOMPARE(WPToolLine::areaText(area), text);
    }

    // ---- ruler, placemark, camera ----
    void rulerAndPlacemark()
    {
        WPData plan;
        WPToolLine t(&plan);
        const auto &g = t.generatorWidgets();
        t.setLinealPage();
        t.setLinealPoint1(QPointF(11.5, 48.123456789));
        t.setLinealPoint2(QPointF(11.6, 48.2), 1234567.0);
        QCOMPARE(g.rulerLon1->text(), QString("11.5\u00B0"));
        // Latitude keeps eight decimals, so 48.123456789 rounds to 48.12345679. The distance
        // prints with six significant digits.
        QCOMPARE(g.rulerLat1->text(), QString("48.12345679\u00B0"));
        QCOMPARE(g.rulerDistance->text(), QString("1.23457e+06m"));
        // Setting the first point again clears the second point and the distance.
        t.setLinealPoint1(QPointF(12, 49));
        QCOMPARE(g.rulerLon2->text(), QString("-"));
        QCOMPARE(g.rulerDistance->text(), QString("-"));

        // Without a placemark the page stays on the ruler.
        t.setPM(nullptr);
        QCOMPARE(t.currentPage(), int(WPToolLine::RulerPage));
        QStandardItem item("Tower");
        // The item's user roles carry longitude (+1), latitude (+2) and group (+3).
        item.setData(11.25, Qt::UserRole + 1);
        item.setData(48.5, Qt::UserRole + 2);
        item.setData("Masts", Qt::UserRole + 3);
        t.setPM(&item);
        QCOMPARE(t.currentPage(), int(WPToolLine::PlacemarkPage));
        QCOMPARE(g.pmName->text(), QString("Tower"));
        QCOMPARE(g.pmGroup->text(), QString("Masts"));
        QCOMPARE(g.pmLon->text(), QString("11.25"));
    }

    void cameraChooser()
    {
        WPData plan;
        WPToolLine t(&plan);
        const auto &g = t.generatorWidgets();
        QCOMPARE(g.hAngle->text(), QString("60"));
        // Test60's GSD limit is kept to show that the switch changes it.
        const double pcMax = g.pcGsd->maximum();
        // Choosing Wide90 updates both generator pages, recomputes the GSD limits from 999 m with
        // the new camera, and makes it the shared current camera.
        g.camera->setCurrentText("Wide90");
        QCOMPARE(t.camera().name, QString("Wide90"));
        QCOMPARE(g.hAngle->text(), QString("90"));
        QCOMPARE(g.mcCamera->text(), QString("Wide90"));
        QCOMPARE(g.mcHAngle->text(), QString("90"));
        QVERIFY(std::abs(g.pcGsd->maximum() - WPToolLine::gsdForHeight(t.camera(), 999)) < 0.01);
        QVERIFY(g.pcGsd->maximum() != pcMax);
        QCOMPARE(g.mcGsd->maximum(), g.pcGsd->maximum());
        QCOMPARE(Data::instance()->currentCamera().name, QString("Wide90"));
    }
};

// The class with Q_OBJECT is defined in this .cpp file, so its moc output is included after it.
KORVEL_TEST_MAIN(TestWPToolLine)
#include "test_wptoolline.moc"
