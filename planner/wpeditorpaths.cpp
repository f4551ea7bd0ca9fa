/*
 * Keeps one QGraphicsPathItem per plan segment in step with the PathSegments bookkeeping in
 * m_book, which holds each segment's kind, pen and too-fast flag. Insertions and removals go
 * through m_book first, and the item list follows by index. Removed items are hidden and moved to
 * the end of m_items, so later insertions can reuse them. Shapes come from
 * PathSegments::segmentPath, fed with waypoint positions and heights read from the plan. redraw
 * and insertPath follow each new shape with a speed check, which can start the shared blink
 * animation that animatePath drives and stops once no segment is flagged.
 */
#include "planner/wpeditorpaths.h"

#include <QDebug>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QPen>
#include <cmath>

#include "core/data.h"
#include "maps/wpdata.h"

using PathSegments::Pen;

WPEditorPaths::WPEditorPaths(WPData *plan, QObject *parent) : QObject(parent), m_plan(plan)
{
    m_blink.setDuration(2000);
    m_blink.setStartValue(-1.0);
    m_blink.setEndValue(1.0);
    // A loop count of -1 repeats the animation until it is stopped.
    m_blink.setLoopCount(-1);
    // A speed change at waypoint n rechecks segment n-1, the one that ends at n and whose flight
    // time that speed governs.
    connect(m_plan, &WPData::v3SpeedChanged, this, [this](int n, double) { checkLengthPath(n); });
    connect(&m_blink, &QVariantAnimation::valueChanged, this, &WPEditorPaths::animatePath);
    // The blink runs only while a segment is too fast (checkSegment): an
    // idle canvas costs no frame at all.
}

WPEditorPaths::~WPEditorPaths()
{
    // Stopped first so no valueChanged reaches animatePath while the items are being deleted;
    // deleting an item also takes it out of its scene.
    m_blink.stop();
    qDeleteAll(m_items);
}

void WPEditorPaths::setScene(QGraphicsScene *scene)
{
    // Drops the old scene's destroyed connection, so that scene going later no longer clears the
    // items that now live elsewhere.
    if (m_scene)
        disconnect(m_scene, nullptr, this, nullptr);
    m_scene = scene;
    if (!scene)
        return;
    // Items made before any scene was set, or held by another scene, are placed here.
    for (QGraphicsPathItem *item : qAsConst(m_items))
        if (item->scene() != scene)
            scene->addItem(item);
    connect(scene, &QObject::destroyed, this, [this] {
        // The scene deleted the items with it.
        m_items.clear();
        m_book.clear();
        m_scene = nullptr;
    });
}

PathSegments::Point WPEditorPaths::point(int n) const
{
    const QPointF p = m_plan->waypointPos(n);
    // Height is taken in float precision, alongside x and y.
    return PathSegments::Point(float(p.x()), float(p.y()), float(m_plan->height(n)));
}

QGraphicsPathItem *WPEditorPaths::appendPath(int kind)
{
    // The newest segment runs from the second-to-last waypoint to the last.
    const int n = m_plan->count();
    return insertPath(n - 1, n, kind);
}

QGraphicsPathItem *WPEditorPaths::insertPath(int from, int to, int kind)
{
    // The bookkeeping decides the index k of the new segment.
    const int k = m_book.insert(kind);
    QGraphicsPathItem *item;
    // An index below the item list's size reuses the item stored there and shows it again;
    // otherwise a new item is made and, with a scene set, added to it.
    if (k < m_items.size()) {
        item = m_items[k];
        item->show();
    } else {
        item = new QGraphicsPathItem;
        item->setZValue(-80);
        m_items << item;
        if (m_scene)
            m_scene->addItem(item);
    }
    applyPen(k);
    // Starts as a straight line between the two waypoints; setSegmentType may redraw it into its
    // final shape.
    QPainterPath path;
    path.moveTo(m_plan->waypointPos(from));
    path.lineTo(m_plan->waypointPos(to));
    item->setPath(path);
    item->setOpacity(1.0);
    setSegmentType(to, kind);
    checkSegment(k);
    return item;
}

void WPEditorPaths::removePath(int k)
{
    if (k < 0 || k >= count())
        return;
    // The item leaves its slot but stays in the list, so count() and itemCount() can differ.
    QGraphicsPathItem *item = m_items.takeAt(k);
    item->hide();
    m_items << item;
    m_book.remove(k);
    // Segment k is now the one that followed the removed segment, and its shape may depend on its
    // new predecessor.
    updatePath(k);
}

// Kinds and flags move with their segments here too, so the flags of the
// segments after the first stay with them.
void WPEditorPaths::removeFirstPath() { removePath(0); }

void WPEditorPaths::removeLastPath() { removePath(count() - 1); }

void WPEditorPaths::removeWaypoint(int n)
{
    // The plan has already dropped waypoint n, so the count before the removal is passed: for
    // example 4 waypoints left after removing waypoint 3 gives 5.
    const auto r = PathSegments::Bookkeeping::forRemovedWaypoint(n, m_plan->count() + 1);
    if (r.removed < 0)
        return;
    removePath(r.removed);
    if (r.joined < 0) {
        // The first waypoint gone: the new first one has no incoming leg.
        if (n == 1 && count() > 0)
            redraw({0, 1});
        return;
    }
    // The joined segment ends at the waypoint that followed the removed
    // one; it takes that waypoint's look, and the curves after it depend on
    // its shape.
    setSegmentType(n, m_plan->waypointType(n));
    redraw({r.joined, r.joined + 1, r.joined + 2});
}

void WPEditorPaths::clear()
{
    // Hides before clearing, since count() comes from the bookkeeping; the items stay in m_items
    // for reuse.
    for (int k = 0; k < count(); ++k)
        m_items[k]->hide();
    m_book.clear();
}

void WPEditorPaths::setScale(double s)
{
    // The negated test also rejects NaN, which would otherwise reach the pen width.
    if (!(s > 0))
        return;
    m_scale = s;
    for (int k = 0; k < count(); ++k)
        applyPen(k);
}

void WPEditorPaths::redraw(const QVector<int> &segments)
{
    for (int k : segments) {
        // Out-of-range indices are skipped, so callers may pass neighbours that do not exist.
        if (k >= 0 && k < count()) {
            updatePath(k);
            checkSegment(k);
        }
    }
}

void WPEditorPaths::updateAround(int n)
{
    QVector<int> segments;
    // n > 1: segment n-2 ends at waypoint n; n < count: segment n-1 starts there. For n = 3 in a
    // 5-waypoint plan, that gives segments 1 and 2.
    if (n > 1)
        segments << n - 2;
    if (n < m_plan->count())
        segments << n - 1;
    redraw(segments);
}

void WPEditorPaths::updatePair(int a, int b) { redraw({a - 2, a - 1, b - 2, b - 1}); }

void WPEditorPaths::updatePath(int k)
{
    // Segment k ends at waypoint k+2, so the plan must already hold that waypoint.
    if (k < 0 || k >= count() || k + 2 > m_plan->count())
        return;
    const int kind = m_book.kind(k);
    if (kind == 11)
        qDebug() << "NUMMER CHECK 11 " << k;
    const PathSegments::Point a = point(k + 1), b = point(k + 2);
    PathSegments::Point p, pp;
    // Only a kind-1 segment that follows kind-1 segments gets the earlier points: waypoint k when
    // the previous segment is kind 1, and waypoint k-1 as well when the two before it are.
    const bool hasP = kind == 1 && k >= 1 && m_book.kind(k - 1) == 1;
    const bool hasPP = hasP && k >= 2 && m_book.kind(k - 2) == 1;
    if (hasP)
        p = point(k);
    if (hasPP)
        pp = point(k - 1);
    const QPainterPath path =
        PathSegments::segmentPath(kind, a, b, hasP ? &p : nullptr, hasPP ? &pp : nullptr);
    // An empty result leaves the item's previous path in place.
    if (!path.isEmpty())
        m_items[k]->setPath(path);
}

double WPEditorPaths::pathLength(int n) const
{
    // Segment n-1 runs from waypoint n to n+1; indices outside the active segments give 0.
    const int k = n - 1;
    if (k < 0 || k >= count())
        return 0.0;
    return m_items[k]->path().length();
}

FlightEstimate::Result WPEditorPaths::estimate(int start, int stop) const
{
    const int n = qMin(stop, m_plan->count());
    const double ppm = m_plan->pixelsPerMeter();
    QVector<FlightEstimate::Waypoint> wps;
    wps.reserve(n);
    for (int i = 1; i <= n; ++i) {
        FlightEstimate::Waypoint w;
        w.type = m_plan->waypointType(i);
        w.speed = m_plan->v3Speed(i);
        w.acceleration = m_plan->desiredAcc(i);
        w.time = m_plan->time(i);
        // Legs are converted from pixels to metres: a 300-pixel segment at 10 pixels per metre is
        // a 30 m leg. The first waypoint has no incoming leg, and a non-positive scale gives every
        // leg 0.
        w.leg = i > 1 && ppm > 0 ? pathLength(i - 1) / ppm : 0.0;
        wps << w;
    }
    return FlightEstimate::estimate(wps, start, stop);
}

void WPEditorPaths::setSegmentType(int n, int type)
{
    QVector<int> dirty;
    // The bookkeeping reports which segments changed through dirty; only those get a new pen and
    // shape.
    m_book.setSegmentType(n, type, m_plan->count(),
                          [this](int wp) { return m_plan->waypointType(wp); }, &dirty);
    for (int k : dirty) {
        applyPen(k);
        updatePath(k);
    }
}

void WPEditorPaths::checkSegment(int k)
{
    if (k < 0 || k >= count())
        return;
    bool fast = false;
    // Only kind-1 segments whose end waypoint exists are checked, using the end waypoint's speed
    // and the current camera's process time; every other segment is marked not too fast.
    if (m_book.kind(k) == 1 && k + 2 <= m_plan->count()) {
        fast = PathSegments::tooFast(m_items[k]->path().length(), m_plan->pixelsPerMeter(),
                                     m_plan->v3Speed(k + 2),
                                     Data::instance()->currentCamera().processTime);
    }
    m_book.applyCheck(k, fast);
    // The flag is read back from the bookkeeping after applyCheck rather than taken from fast
    // directly.
    if (!m_book.tooFast(k))
        m_items[k]->setOpacity(1.0);
    else if (m_blink.state() != QAbstractAnimation::Running && Data::instance()->flightplanEffects() != 0)
        m_blink.start();
    // The pen is applied last, so it shows the flag that was just set.
    applyPen(k);
}

void WPEditorPaths::checkAllSegments()
{
    for (int k = 0; k < count(); ++k)
        checkSegment(k);
}

void WPEditorPaths::checkLengthPath(int n) { checkSegment(n - 1); }

void WPEditorPaths::animatePath(const QVariant &value)
{
    // The value runs from -1 to 1, so its magnitude fades the flagged items from opaque to
    // transparent and back within each 2-second loop.
    const double opacity = std::fabs(value.toDouble());
    bool any = false;
    for (int k = 0; k < count(); ++k)
        if (m_book.tooFast(k)) {
            m_items[k]->setOpacity(opacity);
            any = true;
        }
    // The blink stops itself on the first frame that finds no flagged segment.
    if (!any)
        m_blink.stop();
}

void WPEditorPaths::applyPen(int k)
{
    QColor colour;
    switch (m_book.pen(k)) {
    // Each pen kind has its own colour; the too-fast pen is fully opaque, and the others use alpha
    // 180.
    case Pen::New:
        colour = QColor(255, 255, 255, 180);
        break;
    case Pen::Grid:
        colour = QColor(255, 255, 100, 180);
        break;
    case Pen::Other:
        colour = QColor(100, 255, 255, 180);
        break;
    case Pen::TooFast:
        colour = QColor(255, 0, 0, 255);
        break;
    }
    // The width is divided by the scale, so it shrinks in scene units as the scale grows: at scale
    // 2 the pen is 2 wide.
    QPen pen(colour, 4 / m_scale);
    pen.setStyle(Qt::DotLine);
    m_items[k]->setPen(pen);
}
