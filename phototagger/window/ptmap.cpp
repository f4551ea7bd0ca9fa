/*
 * Draws a project's tags as numbered discs on a plain scene, placed by longitude and latitude and
 * joined in tag order by dashed lines. PTMap builds one PTMapPhoto per tag and one line per
 * consecutive pair. On every resize it recomputes the degree frame in calcMapReference and moves
 * the discs and lines to match in placeItems. Each disc's colour comes from its tag's state, which
 * stateOf reads from the project. A click on a disc is passed on as itemSelected with the disc's
 * one-based number, and digit images are rendered from SVG resources and kept in a process-wide
 * cache.
 */
#include "phototagger/window/ptmap.h"

#include <QDebug>
#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QRadialGradient>
#include <QResizeEvent>
#include <QSvgRenderer>
#include <cmath>

#include "phototagger/ptdata.h"

namespace {

// The disc is 25 units square in item coordinates; subtracting Half from a point puts the disc's
// centre, not its corner, on that point.
constexpr double DiscSize = 25.0;
constexpr double Half = 12.5;
// A frame edge never closes on a zero span (tags on one meridian, one
// parallel or one point): such a span is widened to this many degrees.
constexpr double MinSpan = 0.001;

// Each digit is rendered once per size and reused by every disc.
QPixmap digitPixmap(int digit, const QSize &size, qreal dpr)
{
    // Never emptied: one entry for each digit, pixel size and device pixel ratio seen, kept for
    // the life of the process.
    static QHash<QString, QPixmap> cache;
    const QString key = QStringLiteral("%1/%2x%3@%4").arg(digit).arg(size.width()).arg(size.height()).arg(dpr);
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    // Backed by size times dpr physical pixels so the digit stays sharp on high-density screens,
    // while painters still see size in logical units.
    QPixmap pm(size * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/%1.svg").arg(digit));
    QPainter p(&pm);
    renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(size)));
    p.end();
    cache.insert(key, pm);
    return pm;
}

}  // namespace

PTMapPhoto::PTMapPhoto(double x, double y, int number) : m_x(x), m_y(y), m_number(number)
{
    // The disc looks the same wherever it goes; moves and repaints of the
    // map reuse the cached picture until the state changes.
    setCacheMode(QGraphicsItem::DeviceCoordinateCache);
    setPos(x - Half, y - Half);
}

QRectF PTMapPhoto::boundingRect() const { return QRectF(0, 0, DiscSize, DiscSize); }

void PTMapPhoto::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    // Rows are indexed by State from NoImage to Disabled, each holding an inner and an outer
    // colour.
    static const QColor colours[4][2] = {
        {QColor(255, 150, 150), QColor(255, 0, 0)},
        {QColor(255, 255, 255), QColor(255, 255, 0)},
        {QColor(150, 255, 150), QColor(0, 255, 0)},
        {QColor(150, 150, 150), QColor(200, 200, 200)},
    };
    const int s = (m_state >= 0 && m_state < 4) ? m_state : 0;  // Damaged: red
    // The light centre sits at (15,15), 2.5 units right of and below the disc's centre, and fades
    // to the outer colour 13 units out.
    QRadialGradient gradient(15, 15, 13);
    gradient.setColorAt(0, colours[s][0]);
    gradient.setColorAt(1, colours[s][1]);
    painter->setBrush(gradient);
    painter->setPen(QPen(Qt::black, 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->drawEllipse(QRectF(0, 0, DiscSize, DiscSize));
    drawNumber(painter);
}

// Fewer digits get larger boxes: one digit gets 8 by 12, two share that height side by side, and
// three shrink to 6 by 9. Any number of 9 or less gets the single box.
QList<QRectF> PTMapPhoto::digitRects(int number)
{
    if (number <= 9)
        return {QRectF(9, 7, 8, 12)};
    if (number <= 99)
        return {QRectF(5, 7, 8, 12), QRectF(13, 7, 8, 12)};
    if (number <= 999)
        return {QRectF(4, 8, 6, 9), QRectF(10, 8, 6, 9), QRectF(16, 8, 6, 9)};
    // Four digits: narrower still, centred in the disc.
    return {QRectF(3, 9, 5, 7), QRectF(8, 9, 5, 7), QRectF(13, 9, 5, 7), QRectF(18, 9, 5, 7)};
}

void PTMapPhoto::drawNumber(QPainter *painter)
{
    painter->save();
    painter->setPen(QPen(Qt::black, 2.0, Qt::SolidLine, Qt::RoundCap));
    const QString digits = QString::number(m_number);
    const QList<QRectF> rects = digitRects(m_number);
    // Numbers beyond four digits keep their last four.
    const QString shown = digits.right(rects.size());
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // Horizontal scale of the painter's transform; the digit is rendered at its box size times
    // this so it is not stretched up from a smaller bitmap.
    const qreal scale = painter->worldTransform().m11();
    for (int k = 0; k < rects.size() && k < shown.size(); ++k) {
        const QRectF r = rects.at(k);
        // Example: an 8 by 12 box at scale 1.5 asks for a 12 by 18 pixmap; a size never rounds
        // below one pixel.
        const QSize px(qMax(1, qRound(r.width() * scale)), qMax(1, qRound(r.height() * scale)));
        // The source rect covers the whole pixmap in physical pixels, so the entire bitmap is
        // mapped onto r.
        painter->drawPixmap(r, digitPixmap(shown.at(k).digitValue(), px, dpr),
                            QRectF(QPointF(0, 0), QSizeF(px * dpr)));
    }
    painter->restore();
}

// Any mouse press on the disc reports its one-based tag number.
void PTMapPhoto::mousePressEvent(QGraphicsSceneMouseEvent *) { emit clicked(m_number); }

void PTMapPhoto::setState(int state)
{
    // A selection touches every disc; only those that change repaint.
    if (m_state == state)
        return;
    m_state = state;
    update();
}

// Unlike setState, this always moves the item; x and y are the disc's centre, which centre()
// returns for the connecting lines.
void PTMapPhoto::setPosition(double x, double y)
{
    m_x = x;
    m_y = y;
    setPos(x - Half, y - Half);
}

PTMap::PTMap(PTData *project, QWidget *parent)
    : QGraphicsView(parent), m_project(project), m_scene(new QGraphicsScene(this))
{
    qDebug() << "[PTMap] Constructor";
    setMinimumSize(160, 120);  // what a small screen leaves beside the preview
    setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    setFocusPolicy(Qt::NoFocus);
    setScene(m_scene);
    setContentsMargins(0, 0, 0, 0);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Only discs change state; repainting their bounding rects is enough.
    setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
    // Items are found by scanning rather than through a BSP tree, so moving every disc on a resize
    // leaves no index to rebuild.
    m_scene->setItemIndexMethod(QGraphicsScene::NoIndex);

    // The frame is worked out from the widget's size at construction; resizeEvent recomputes it
    // for each new size.
    calcMapReference();
    const int n = m_project->getCount();
    const double w = width(), h = height();
    QPen linePen(QColor(40, 40, 255), 4.0, Qt::DashLine);
    for (int i = 0; i < n; ++i) {
        // The mapping matches placeItems: the west edge maps to x 20 and the east edge to w - 50.
        // With w 300, a tag midway lands at 135.
        const double x = (m_project->getLongitude(i) - m_frame.west) / (m_frame.east - m_frame.west) * (w - 70) + 20;
        const double y = (m_project->getLatitude(i) - m_frame.top) / (m_frame.bottom - m_frame.top) * (h - 70) + 20;
        // Discs are numbered from one, so disc i + 1 stands for tag i.
        auto *disc = new PTMapPhoto(x, y, i + 1);
        if (m_project->getImageName(i).isEmpty())
            disc->setState(PTMapPhoto::NoImage);
        else
            disc->setState(m_project->isPhotoDamaged(i) ? PTMapPhoto::Damaged : PTMapPhoto::HasImage);
        m_scene->addItem(disc);
        connect(disc, &PTMapPhoto::clicked, this, &PTMap::mapItemselected);
        // Line i joins disc i and disc i + 1, so there is one line fewer than there are discs; z
        // -10 keeps the lines beneath the discs.
        if (i > 0) {
            QGraphicsLineItem *line = m_scene->addLine(QLineF(m_discs.last()->centre(), disc->centre()), linePen);
            line->setZValue(-10);
            m_lines.append(line);
        }
        m_discs.append(disc);
    }
}

void PTMap::calcMapReference()
{
    const int n = m_project->getCount();
    const int w = width();
    const int h = height();
    // With no tags the frame is a small box around 0,0, so later divisions never meet a zero span.
    if (n == 0) {
        m_frame = {-MinSpan, MinSpan, MinSpan, -MinSpan};
        return;
    }
    // With one tag the frame is centred on it, so its disc lands midway across the drawing area on
    // both axes.
    if (n == 1) {
        const double lon = m_project->getLongitude(0), lat = m_project->getLatitude(0);
        m_frame = {lon - MinSpan, lon + MinSpan, lat - MinSpan, lat + MinSpan};
        return;
    }
    // These start beyond any valid latitude and longitude, so the first tag sets every extreme.
    double minLat = 999, maxLat = -999, minLon = 999, maxLon = -999;
    for (int i = 0; i < n; ++i) {
        minLat = qMin(minLat, m_project->getLatitude(i));
        maxLat = qMax(maxLat, m_project->getLatitude(i));
        minLon = qMin(minLon, m_project->getLongitude(i));
        maxLon = qMax(maxLon, m_project->getLongitude(i));
    }
    if (maxLon - minLon <= 0) {
        minLon -= MinSpan;
        maxLon += MinSpan;
    }
    if (maxLat - minLat <= 0) {
        minLat -= MinSpan;
        maxLat += MinSpan;
    }
    const double dLon = maxLon - minLon;
    const double dLat = maxLat - minLat;
    // Padding goes on the longer screen axis: half the difference between width and height, turned
    // into degrees using the other axis's span. Example: w 400, h 200 and dLat 0.1 give half 100
    // and s 0.1 / 220, so west and east each move out by about 0.045 degrees.
    const int half = std::abs(w - h) / 2;
    // A square view counts as landscape, with half 0 and so no padding.
    const bool portrait = double(w + 20) / double(h + 20) < 1.0;
    if (portrait) {
        const double s = dLon / (w + 20);
        // Here top is the northern edge, so higher latitudes map to smaller y.
        m_frame = {minLon, maxLon, maxLat + half * s, minLat - half * s};
    } else {
        const double s = dLat / (h + 20);
        m_frame = {minLon - half * s, maxLon + half * s, maxLat, minLat};
    }
    qDebug() << "lonref " << double(w) / h << dLon / dLat << portrait;
}

// Assumes the project still has at least as many tags as there are discs; only positions change
// here, not the number of items.
void PTMap::placeItems()
{
    const double w = width(), h = height();
    for (int i = 0; i < m_discs.size(); ++i) {
        const double x = (m_project->getLongitude(i) - m_frame.west) / (m_frame.east - m_frame.west) * (w - 70) + 20;
        const double y = (m_project->getLatitude(i) - m_frame.top) / (m_frame.bottom - m_frame.top) * (h - 70) + 20;
        m_discs[i]->setPosition(x, y);
    }
    // The lines are refitted after the discs so that they join the new centres.
    for (int i = 0; i < m_lines.size(); ++i)
        m_lines[i]->setLine(QLineF(m_discs[i]->centre(), m_discs[i + 1]->centre()));
}

void PTMap::resizeEvent(QResizeEvent *event)
{
    // The base handler runs first; then the frame, the item positions and the scene rect all
    // follow the new widget size, so the scene covers the area the positions were computed for.
    QGraphicsView::resizeEvent(event);
    calcMapReference();
    placeItems();
    m_scene->setSceneRect(0, 0, width(), height());
}

// A disabled tag shows as Disabled even when it has no image or a damaged photo; after that, a
// missing image takes precedence over damage.
int PTMap::stateOf(int i) const
{
    if (!m_project->isEnabled(i))
        return PTMapPhoto::Disabled;
    if (m_project->getImageName(i).isEmpty())
        return PTMapPhoto::NoImage;
    return m_project->isPhotoDamaged(i) ? PTMapPhoto::Damaged : PTMapPhoto::HasImage;
}

void PTMap::updateItems()
{
    for (int i = 0; i < m_discs.size(); ++i)
        m_discs[i]->setState(stateOf(i));
}

// number is one-based; a value that matches no disc, such as 0, leaves every disc with its
// stateOf, so nothing shows as selected.
void PTMap::setSelectedItem(int number)
{
    for (int i = 0; i < m_discs.size(); ++i)
        m_discs[i]->setState(i + 1 == number ? int(PTMapPhoto::Selected) : stateOf(i));
}

// Relays a disc's click as the view's own signal, keeping the same one-based number.
void PTMap::mapItemselected(int number) { emit itemSelected(number); }
