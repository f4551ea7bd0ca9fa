// Path segments: the shapes of grid turns, the camera check, and the drawn
// items kept in step with a plan as waypoints come and go.
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QTemporaryDir>
#include <QtMath>
#include <QtTest>
#include <cmath>

#include "../maps/wpfixture.h"
#include "core/camera.h"
#include "core/data.h"
#include "maps/items/wpwaypoint.h"
#include "maps/wpdata.h"
#include "planner/geometry/pathsegments.h"
#include "planner/wpeditorpaths.h"
#include "support/testkit.h"

using PathSegments::Point;

namespace {

// The largest distance of the path's points from the line a-b.
double offLine(const QPainterPath &path, const QPointF &a, const QPointF &b)
{
    // Uses the cross product of b - a and p - a divided by the length of a-b, which is the
    // perpendicular distance: for a = (0,0), b = (100,0) and p = (50,3) the cross product is 300
    // and the distance is 3. Every element counts, including curve control points, so a path
    // passes only if all of them lie on the line. a and b must differ.
    const QLineF line(a, b);
    double worst = 0;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPointF p = path.elementAt(i);
        const double cross = (b.x() - a.x()) * (p.y() - a.y()) - (b.y() - a.y()) * (p.x() - a.x());
        worst = qMax(worst, std::fabs(cross) / line.length());
    }
    return worst;
}

// Adds a camera that differs only in processTime and makes it current; the time is part of the
// name, so each value gets its own entry. A failing QVERIFY here returns from this helper, not
// from the test that called it.
void useCamera(int processTime)
{
    Camera c;
    c.name = QString("check %1").arg(processTime);
    c.sensorSize = QSizeF(13.2, 8.8);
    c.imageSize = QSize(5472, 3648);
    c.focalLength = 8.8;
    c.processTime = processTime;
    Data::instance()->addCamera(c);
    QVERIFY(Data::instance()->setCurrentCamera(c.name));
}

}  // namespace

// Each slot builds its own WPData on the map written once in initTestCase, but Data::instance() is
// shared: a current camera or effects setting left by one slot is still there in the next unless
// that slot sets it again.
class TestPathSegments : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Map image written into m_dir, which lives as long as the test object; every slot loads it.
    QString m_map;

    // Adds waypoints (type, scene position) and their segments as the
    // editor does.
    void add(WPData &plan, WPEditorPaths &paths, const QList<QPair<int, QPointF>> &wps)
    {
        for (const auto &w : wps) {
            // Numbers are 1-based and follow the plan's current count. Every waypoint gets speed 5
            // and acceleration 2, and the timing figures below are worked out from these.
            auto *item = new WPWaypoint(w.second.x(), w.second.y(), 1.0, plan.count() + 1, w.first);
            plan.addWaypoint(item, WPFixture::Typed().trigger().pitch(-90).pictures(1).posAcc(2)
                                       .type(w.first).speed(5.0f).acc(2.0f));
            // The first waypoint adds no segment. Each later one appends the segment that ends at
            // it, passing the type just added, so segment k joins waypoints k + 1 and k + 2.
            if (plan.count() > 1)
                paths.appendPath(w.first);
        }
    }

private slots:
    // Effects stay at 0 for every slot; tooFastSegment alone sets them to 1 and back.
    void initTestCase()
    {
        m_map = WPFixture::writeMap(m_dir.path());
        Data::instance()->setFlightplanEffects(0);
    }

    void turns()
    {
        const Point a(0, 0, 0), b(100, 0, 0);
        struct Row {
            const char *name;
            Point pp, p;
            bool usePP;
            enum { Straight, HalfCircle, Longer } shape;
        };
        // Heading of P->A is along +y; A->B turns 90 degrees.
        const QList<Row> rows = {
            {"turn under 18 degrees", {}, Point(-100, -17, 0), false, Row::Straight},
            {"exactly 90 degrees", {}, Point(0, -100, 0), false, Row::HalfCircle},
            {"both turns 18 degrees or more", Point(-100, -100, 0), Point(0, -100, 0), true, Row::Straight},
            {"60 degrees: straight on, then round", {}, Point(-50, -86.6, 0), false, Row::Longer},
            {"120 degrees: round, then straight on", {}, Point(50, -86.6, 0), false, Row::Longer},
        };
        // Angle between P->A and A->B for each row: P = (-100,-17) gives about 9.6 degrees,
        // (0,-100) gives 90, (-50,-86.6) gives 60 and (50,-86.6) gives 120. In the row with PP,
        // the turn PP->P and the turn P->A are both 90 degrees, and that segment still comes out
        // straight.
        for (const Row &row : rows) {
            // Kind 1 in every row; the point before P is passed only where usePP is set.
            const QPainterPath path = PathSegments::segmentPath(1, a, b, &row.p, row.usePP ? &row.pp : nullptr);
            // Whatever the shape, the path starts exactly at A and ends exactly at B.
            QVERIFY2(path.elementAt(0) == QPointF(0, 0) && path.currentPosition() == QPointF(100, 0), row.name);
            switch (row.shape) {
            case Row::Straight:
                QVERIFY2(offLine(path, {0, 0}, {100, 0}) < 1e-3, row.name);
                break;
            case Row::HalfCircle:
                // A half circle with AB as diameter: every element lies 50 from the midpoint
                // (50,0).
                for (int i = 0; i < path.elementCount(); ++i) {
                    const QPointF q = path.elementAt(i);
                    QVERIFY2(qAbs(std::hypot(q.x() - 50, q.y()) - 50) < 1e-3, row.name);
                }
                // 50π is about 157.1; the looser 0.5 allows for length measured along curve
                // elements.
                QVERIFY(qAbs(path.length() - 50 * M_PI) < 0.5);
                break;
            case Row::Longer:
                // Any detour is longer than the straight 100; 110 leaves a margin above it.
                QVERIFY2(path.length() > 110, row.name);
                break;
            }
        }
        // Without a point before, and for the straight kinds, a line.
        for (int kind : {0, 5, 11, 1})
            QCOMPARE(PathSegments::segmentPath(kind, a, b, nullptr, nullptr).length(), 100.0);
        // With no point before, kinds 0, 5, 11 and 1 each give the plain line of length 100, while
        // kind 7 gives an empty path.
        QVERIFY(PathSegments::segmentPath(7, a, b, nullptr, nullptr).isEmpty());
    }

    void cameraCheck()
    {
        struct Row {
            double pixels, ppm, speed;
            int processTime;
            bool tooFast;
        };
        // 20 px at 2 px/m is 10 m, which takes 2000 ms at 5 m/s. A process time of 2001 ms is too
        // fast and 2000 is not. A speed of 0, a negative speed, a NaN speed and a scale of 0 px/m
        // are never too fast, even at 99999 ms.
        const QList<Row> rows = {
            {20, 2, 5, 2001, true},   {20, 2, 5, 2000, false}, {20, 2, 0, 99999, false},
            {20, 2, -3, 99999, false}, {20, 0, 5, 99999, false}, {20, 2, qQNaN(), 99999, false},
        };
        for (const Row &row : rows)
            QCOMPARE(PathSegments::tooFast(row.pixels, row.ppm, row.speed, row.processTime), row.tooFast);
    }

    // A grid segment of 10 m at 5 m/s takes 2000 ms; a speed change checks
    // it again. Its blink runs only while a segment is too fast: an idle
    // canvas draws no frames.
    void tooFastSegment()
    {
        // Blinking only takes place with effects at 1.
        Data::instance()->setFlightplanEffects(1);
        WPData plan;
        QVERIFY(plan.loadMapImage(m_map));
        QGraphicsScene scene;
        WPEditorPaths paths(&plan);
        paths.setScene(&scene);
        // Ten metres in this map's scene pixels.
        const double ten = 10 * plan.pixelsPerMeter();
        // Segment 0 is the 10 m leg the camera checks aim at; segment 1 runs 300 px down to a type
        // 11 waypoint.
        add(plan, paths, {{1, {100, 400}}, {1, {100 + ten, 400}}, {11, {100 + ten, 700}}});
        QCOMPARE(paths.kind(0), 1);
        QVERIFY(!paths.isBlinking());
        // The same segment is checked at both times: at 2001 it is flagged and drawn opaque red,
        // and the pass at 2000 clears the flag set by the first pass.
        for (int time : {2001, 2000}) {
            useCamera(time);
            paths.checkAllSegments();
            QCOMPARE(paths.isTooFast(0), time == 2001);
            QCOMPARE(paths.isBlinking(), true);  // until its next frame finds none
            QCOMPARE(paths.item(0)->pen().color(), time == 2001 ? QColor(255, 0, 0, 255) : QColor(255, 255, 100, 180));
        }
        useCamera(2001);
        paths.checkAllSegments();
        QVERIFY(paths.isTooFast(0));
        // A frame dims only the flagged segment; segment 1 stays fully opaque.
        paths.animatePath(-0.25);
        QCOMPARE(paths.item(0)->opacity(), 0.25);
        QCOMPARE(paths.item(1)->opacity(), 1.0);
        // The segment takes its speed from waypoint 2, its end. At 4 m/s the 10 m take 2500 ms,
        // which is over 2001, so the plan change alone clears the flag and restores opacity, with
        // no call to checkAllSegments.
        plan.setV3Speed(2, 4);  // 2500 ms
        QVERIFY(!paths.isTooFast(0));
        QCOMPARE(paths.item(0)->opacity(), 1.0);
        // Blinking ends only at the next frame that finds no flagged segment, and that frame
        // leaves opacity at 1.
        QVERIFY(paths.isBlinking());
        paths.animatePath(-0.5);
        QVERIFY(!paths.isBlinking());
        QCOMPARE(paths.item(0)->opacity(), 1.0);
        // Reset so that later slots see effects at 0.
        Data::instance()->setFlightplanEffects(0);
    }

    // A U-turn between two rows is a half circle; the leg after it runs
    // straight.
    void gridTurns()
    {
        // No scene is set; kinds and lengths are computed without one.
        WPData plan;
        QVERIFY(plan.loadMapImage(m_map));
        WPEditorPaths paths(&plan);
        // Right 200, down 200, left 200 and down 200 scene pixels, with a type 11 waypoint closing
        // the third leg.
        add(plan, paths, {{1, {100, 100}}, {1, {300, 100}}, {1, {300, 300}}, {11, {100, 300}}, {0, {100, 500}}});
        QCOMPARE(QList<int>({paths.kind(0), paths.kind(1), paths.kind(2), paths.kind(3)}),
                 QList<int>({1, 1, 1, 0}));
        // pathLength is numbered from 1 by start waypoint, while kind and item are numbered from
        // 0, so pathLength(2) belongs to segment 1.
        QVERIFY(qAbs(paths.pathLength(1) - 200) < 1e-3);
        // From (300,100) down to (300,300) between two opposite legs the turn is a half circle of
        // radius 100: 100π, about 314.2.
        QVERIFY(qAbs(paths.pathLength(2) - 100 * M_PI) < 1);
        QVERIFY(qAbs(paths.pathLength(3) - 200) < 1e-3);
        QVERIFY(qAbs(paths.pathLength(4) - 200) < 1e-3);
        // No segment starts at the last waypoint, so its length is 0.
        QCOMPARE(paths.pathLength(5), 0.0);
    }

    void onlySegmentReused()
    {
        WPData plan;
        QVERIFY(plan.loadMapImage(m_map));
        QGraphicsScene scene;
        WPEditorPaths paths(&plan);
        paths.setScene(&scene);
        add(plan, paths, {{0, {100, 100}}, {0, {300, 100}}});
        QGraphicsPathItem *first = paths.item(0);
        // The plan is changed first and the paths second, the same order as in removeWaypoints.
        plan.removeWaypoint(2);
        paths.removeWaypoint(2);
        QCOMPARE(paths.count(), 0);
        // When the last segment goes, its item is hidden but stays alive.
        QVERIFY(!first->isVisible());
        add(plan, paths, {{0, {100, 300}}});
        QCOMPARE(paths.count(), 1);
        // Adding a segment again reuses the hidden item instead of making a second one, and
        // redraws it to the new end.
        QCOMPARE(paths.itemCount(), 1);
        QCOMPARE(paths.item(0), first);
        QVERIFY(first->isVisible());
        QCOMPARE(first->path().currentPosition(), QPointF(100, 300));
    }

    // Removing any waypoint leaves one drawn segment between each pair of
    // neighbours, and each too-fast flag stays with its own segment.
    void removeWaypoints_data()
    {
        QTest::addColumn<int>("removed");
        for (int n : {1, 2, 3, 4, 5, 6})
            QTest::addRow("waypoint %d of 6", n) << n;
    }
    void removeWaypoints()
    {
        QFETCH(int, removed);
        // At 2001 ms only the 10 m leg (2000 ms) is too fast; the 30 m and 40 m legs take 6000 and
        // 8000 ms.
        useCamera(2001);
        WPData plan;
        QVERIFY(plan.loadMapImage(m_map));
        QGraphicsScene scene;
        WPEditorPaths paths(&plan);
        paths.setScene(&scene);
        const double ten = 10 * plan.pixelsPerMeter();
        // One straight run; the leg from the fourth to the fifth waypoint
        // is 10 m, the others 30 m or more.
        const QList<double> xs = {100, 100 + 3 * ten, 100 + 6 * ten, 100 + 9 * ten, 100 + 10 * ten,
                                  100 + 14 * ten};
        QList<QPair<int, QPointF>> wps;
        // Legs of 30, 30, 30, 10 and 40 m; only the last waypoint has type 11.
        for (int i = 0; i < xs.size(); ++i)
            wps << qMakePair(i == xs.size() - 1 ? 11 : 1, QPointF(xs[i], 400));
        add(plan, paths, wps);
        QCOMPARE(paths.count(), 5);
        // Segment 3 is the 10 m leg from waypoint 4 to waypoint 5.
        QVERIFY(paths.isTooFast(3));

        // Removing waypoint 4 or 5 merges the short leg into one of 40 or 50 m and clears the
        // flag. Removing waypoint 1, 2 or 3 moves the flagged leg to index 2. Removing waypoint 6
        // leaves it at index 3.
        plan.removeWaypoint(removed);
        paths.removeWaypoint(removed);
        QCOMPARE(paths.count(), plan.count() - 1);
        for (int k = 0; k < paths.count(); ++k) {
            const QPainterPath path = paths.item(k)->path();
            const QPointF a = plan.waypointPos(k + 1), b = plan.waypointPos(k + 2);
            QVERIFY2(QLineF(path.elementAt(0), a).length() < 1e-3 && QLineF(path.currentPosition(), b).length() < 1e-3,
                     qPrintable(QString("segment %1 does not join its waypoints").arg(k)));
            QVERIFY(paths.item(k)->isVisible());
            // 20 m separates the 10 m leg from every other leg, all of which are 30 m or more.
            const bool shortLeg = QLineF(a, b).length() < 20 * plan.pixelsPerMeter();
            QVERIFY2(paths.isTooFast(k) == shortLeg, qPrintable(QString("flag of segment %1").arg(k)));
        }
        // Items beyond the count stay hidden for reuse instead of being deleted.
        for (int k = paths.count(); k < paths.itemCount(); ++k)
            QVERIFY(!paths.item(k)->isVisible());
    }

    // The estimate reads the drawn legs in metres: the leg into waypoint n
    // is the segment starting at waypoint n - 1.
    void estimateFromPlan()
    {
        WPData plan;
        QVERIFY(plan.loadMapImage(m_map));
        WPEditorPaths paths(&plan);
        const double ppm = plan.pixelsPerMeter();
        // Legs of 100 m and 4 m.
        add(plan, paths, {{0, {100, 100}}, {0, {100 + 100 * ppm, 100}}, {0, {100 + 104 * ppm, 100}}});
        const auto r = paths.estimate(1, 3);
        QVERIFY(r.known);
        // The expected seconds fit a ramp at 2 m/s² up to 5 m/s. The 100 m leg takes 2.5 s up,
        // 87.5 m at 5 m/s and 2.5 s down, 22.5 s in all. The 4 m leg never reaches 5 m/s and takes
        // 2√2 s. Each leg adds 2 s, so 24.5 + 4.828 = 29.328.
        QVERIFY(qAbs(r.seconds - 29.3284271) < 1e-3);
        QVERIFY(qAbs(r.metres - 104) < 1e-3);
        // Covers only the 4 m leg into waypoint 3: 2√2 s plus the 2 s per leg.
        QVERIFY(qAbs(paths.estimate(3, 3).seconds - (2 * std::sqrt(2.0) + 2)) < 1e-3);
    }

    // The canvas may take its scene down before its segments.
    void sceneGoesFirst()
    {
        WPData plan;
        QVERIFY(plan.loadMapImage(m_map));
        WPEditorPaths paths(&plan);
        auto *scene = new QGraphicsScene;
        add(plan, paths, {{0, {100, 100}}, {0, {300, 100}}});
        // Segments made before the scene was set move into it.
        paths.setScene(scene);
        QCOMPARE(paths.item(0)->scene(), scene);
        // The items are detached from the plan before the scene's destructor deletes the items it
        // holds. Once the scene is gone the paths count none, and adding segments works again.
        plan.detachItems();
        delete scene;
        QCOMPARE(paths.count(), 0);
        add(plan, paths, {{0, {300, 300}}});
        QCOMPARE(paths.count(), 1);
    }

    void scale()
    {
        WPData plan;
        QVERIFY(plan.loadMapImage(m_map));
        WPEditorPaths paths(&plan);
        add(plan, paths, {{0, {100, 100}}, {0, {300, 100}}});
        // Scale 2 gives a pen width of 2; the dotted style, z value -80 and colour checked below
        // belong to the segment between these two type 0 waypoints.
        paths.setScale(2);
        QCOMPARE(paths.item(0)->pen().widthF(), 2.0);
        QCOMPARE(paths.item(0)->pen().style(), Qt::DotLine);
        QCOMPARE(paths.item(0)->zValue(), -80.0);
        QCOMPARE(paths.item(0)->pen().color(), QColor(100, 255, 255, 180));
    }
};

KORVEL_TEST_MAIN(TestPathSegments)
#include "test_pathsegments.moc"
