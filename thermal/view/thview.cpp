/*
 * Shows one ARA thermal frame in a graphics scene, coloured by ThermalRenderer with the current
 * palette between m_scaleMin and m_scaleMax. It lets the user place measurement pins, drag out
 * rectangle or circle selections, pan with the right button and zoom with the wheel. m_mode picks
 * the left-button tool: 1 places a pin, 2 drags a rectangle and 3 a circle. Changes leave as
 * signals such as newPoint, changePoint, deletePoint, newRectAngle, newCircle, updateMinMax and
 * dataChanged, while setPoints() and setRectangles() rebuild the overlay from stored data.
 * m_viewScale keeps the product of every zoom factor so overlay items can be given the total
 * scale.
 */
#include "thermal/view/thview.h"

#include <QDebug>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include "core/data.h"
#include "thermal/thermalrenderer.h"
#include "thermal/view/thermalpoint.h"
#include "thermal/view/thermalrectangle.h"

namespace {
template <typename Item>
void dropLater(QGraphicsScene *scene, Item *item)
{
    // The item is taken out of the scene first, so the scene stops drawing it and will not delete
    // it itself; deleteLater() leaves the deletion to the event loop.
    if (item->scene() == scene)
        scene->removeItem(item);
    item->deleteLater();
}
}  // namespace

THView::THView(QWidget *parent) : QGraphicsView(parent)
{
    qDebug() << "[THView] Constructor START";
    m_scene = new QGraphicsScene(this);
    setScene(m_scene);
    // The image item and the error item start outside the scene and are swapped in and out by
    // showLoaded() and showNoImage(); while outside, only the view holds them.
    m_pixmapItem = new QGraphicsPixmapItem;
    m_errorItem = new QGraphicsSimpleTextItem(tr("Error: Can't open file!"));
    Data *data = Data::instance();
    m_palette = data->thermalPalette();
    qDebug() << "[THView] Constructor 1";
    m_rectSelection = new ThermalRectangleSelection;
    m_circleSelection = new ThermalCircleSelection;
    // The circle selection is handled through its rectangle-selection base. Both selections stay
    // in the scene, hidden and inactive at Z 60 above the other items, until a drag shows one.
    for (ThermalRectangleSelection *selection : {m_rectSelection, static_cast<ThermalRectangleSelection *>(m_circleSelection)}) {
        selection->setActive(false);
        selection->setVisible(false);
        selection->setZValue(60);
        m_scene->addItem(selection);
    }
    qDebug() << "[THView] Constructor 2";
    // The palette follows the application-wide setting for as long as the view lives.
    connect(data, &Data::thermalPaletteChanged, this, &THView::changePalette);
    setRenderHint(QPainter::Antialiasing);
    setStyleSheet(QStringLiteral("QGraphicsView { background:transparent;  border-style: none; }"));
    qDebug() << "[THView] Constructor FINISHED";
}

THView::~THView()
{
    // Items not in the scene are ours alone.
    if (!m_pixmapItem->scene())
        delete m_pixmapItem;
    if (!m_errorItem->scene())
        delete m_errorItem;
}

bool THView::loadFile(const QString &path)
{
    qDebug().noquote() << QStringLiteral("[THView] loadFile %1 ").arg(path);
    AraFile loaded;
    // The frame is loaded into a local first, so a file that cannot be read leaves the shown frame
    // as it is.
    if (!loaded.load(path))
        return false;
    return showLoaded(loaded, true, 0, 0);
}

bool THView::showFile(AraFile frame)
{
    if (frame.status() != AraFile::Ok)
        return false;
    return showLoaded(frame, true, 0, 0);
}

bool THView::setImageData(const QByteArray &header, const QByteArray &sensorData, int scaleMin,
                          int scaleMax)
{
    qDebug().noquote() << QStringLiteral("[THView] setImageData %1 %2").arg(scaleMin).arg(scaleMax);
    AraFile loaded;
    if (!loaded.setData(header, sensorData))
        return false;
    return showLoaded(loaded, false, scaleMin, scaleMax);
}

bool THView::showLoaded(AraFile &loaded, bool computeScale, int scaleMin, int scaleMax)
{
    // Only a frame read whole replaces what the view holds.
    m_file = std::move(loaded);
    // With computeScale, the limits come from the frame's own lowest and highest counts;
    // setImageData() passes stored limits instead.
    if (computeScale) {
        const QPoint mm = getMinMax(m_file.counts());
        scaleMin = mm.x();
        scaleMax = mm.y();
    }
    m_scaleMin = scaleMin;
    m_scaleMax = scaleMax;
    fill();
    // A preview keeps the half scale set by setPreviewMode().
    if (!m_preview)
        setOriginSize();
    if (m_errorItem->scene() == m_scene)
        m_scene->removeItem(m_errorItem);
    if (m_pixmapItem->scene() != m_scene)
        m_scene->addItem(m_pixmapItem);
    m_noImage = false;
    // arrangeMinMax carries the limits out after every successful load.
    emit arrangeMinMax(QPoint(m_scaleMin, m_scaleMax));
    return true;
}

void THView::fill()
{
    m_image = ThermalRenderer::colorize(m_file.counts(), m_file.width(), m_file.height(), m_palette,
                                        m_scaleMin, m_scaleMax);
    m_pixmapItem->setPixmap(QPixmap::fromImage(m_image));
    // The scene rect matches the frame size, so scene coordinates are the frame's pixel
    // coordinates.
    m_scene->setSceneRect(0, 0, m_image.width(), m_image.height());
}

void THView::setPreviewMode()
{
    qDebug() << "[THView] setPreviewMode";
    scaleView(0.5);
    // The scale is applied before m_preview is set, and later loads then skip setOriginSize().
    setFixedSize(320, 256);
    m_preview = true;
}

void THView::showNoImage()
{
    m_noImage = true;
    setOriginSize();
    if (m_errorItem->scene() != m_scene)
        m_scene->addItem(m_errorItem);
    if (m_pixmapItem->scene() == m_scene)
        m_scene->removeItem(m_pixmapItem);
}

bool THView::showsImage() const
{
    return m_pixmapItem->scene() == m_scene;
}

QPoint THView::getMinMax(const QVector<quint16> &counts)
{
    return ThermalRenderer::minMax(counts);
}

QPoint THView::getImageMinMax() const
{
    return getMinMax(m_file.counts());
}

int THView::getRawValue(int x, int y) const
{
    // Returns 0 while no frame has been coloured.
    if (m_image.isNull())
        return 0;
    return m_file.count(x, y);
}

QByteArray THView::header() const
{
    return m_file.header().bytes();
}

QByteArray THView::rawData() const
{
    return ThermalRenderer::toBytes(m_file.counts());
}

void THView::setScaleMinMax(double min, double max)
{
    // The limits are truncated to int. Each of the three setters repaints and then emits
    // updateMinMax and dataChanged, whereas autoScale() emits arrangeMinMax and updateMinMax but
    // not dataChanged.
    m_scaleMin = int(min);
    m_scaleMax = int(max);
    fill();
    emit updateMinMax(QPoint(m_scaleMin, m_scaleMax));
    emit dataChanged();
}

void THView::changeScaleMin(double value)
{
    m_scaleMin = int(value);
    fill();
    emit updateMinMax(QPoint(m_scaleMin, m_scaleMax));
    emit dataChanged();
}

void THView::changeScaleMax(double value)
{
    m_scaleMax = int(value);
    fill();
    emit updateMinMax(QPoint(m_scaleMin, m_scaleMax));
    emit dataChanged();
}

QPoint THView::autoScale()
{
    const QPoint mm = getImageMinMax();
    m_scaleMin = mm.x();
    m_scaleMax = mm.y();
    emit arrangeMinMax(mm);
    fill();
    emit updateMinMax(mm);
    return mm;
}

void THView::changePalette(int palette)
{
    m_palette = palette;
    fill();
}

void THView::scaleView(double factor)
{
    // The test is written as !(factor > 0) so that zero, negative and NaN factors are all
    // rejected, keeping m_viewScale positive for the division in setOriginSize().
    if (!(factor > 0))
        return;
    scale(factor, factor);
    // For example, two zoomIn() calls leave m_viewScale at 1.21, and setOriginSize() then scales
    // by 1/1.21 back to 1.
    m_viewScale *= factor;
    for (ThermalPoint *p : qAsConst(m_points))
        p->setScale(m_viewScale);
    for (ThermalRectangle *r : qAsConst(m_rectangles))
        r->setScale(m_viewScale);
    m_rectSelection->setScale(m_viewScale);
    m_circleSelection->setScale(m_viewScale);
}

void THView::zoomIn()
{
    scaleView(1.1);
}

void THView::zoomOut()
{
    scaleView(0.9);
}

void THView::setOriginSize()
{
    scaleView(1.0 / m_viewScale);
}

void THView::setMode(int tmode)
{
    m_mode = tmode;
    for (ThermalPoint *p : qAsConst(m_points))
        p->setMode(tmode);
}

QImage THView::sceneImage()
{
    // Pins are deselected and the zoom is reset so the image shows no selection marks and draws
    // overlay items at scale 1. The scene is then rendered at frame size onto a transparent ARGB
    // image.
    for (ThermalPoint *p : qAsConst(m_points))
        p->setSelected(0);
    setOriginSize();
    QImage out(m_file.width(), m_file.height(), QImage::Format_ARGB32);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    m_scene->render(&painter, QRectF(out.rect()), QRectF(0, 0, out.width(), out.height()),
                    Qt::KeepAspectRatio);
    return out;
}

int THView::nextPointId() const
{
    // Returns the smallest positive id that no pin uses: with pins 1, 2 and 4 it returns 3.
    int id = 1;
    for (;;) {
        bool used = false;
        for (ThermalPoint *p : m_points)
            used = used || p->id() == id;
        if (!used)
            return id;
        ++id;
    }
}

void THView::setThermalPoint(QPointF p)
{
    auto *pin = new ThermalPoint(p.x(), p.y(), m_viewScale, nextPointId(), m_image.width(),
                                 m_image.height());
    pin->setMode(m_mode);
    connect(pin, &ThermalPoint::pointpressed, this, &THView::pointSelected);
    connect(pin, &ThermalPoint::pointMoved, this, &THView::pointMoved);
    m_scene->addItem(pin);
    pin->setPointPosition(p.x(), p.y());
    m_points.append(pin);
    // The pin's own position: a click off the image marks the nearest edge.
    const QPointF at = pin->pointPosition();
    // The value is read at the clicked position truncated to whole pixels, and the orientation
    // starts at 0.
    emit newPoint(pin->id(), at, getRawValue(int(p.x()), int(p.y())), 0);
    emit dataChanged();
}

void THView::pointSelected(int id)
{
    // m_selectedPoint holds an index into m_points, not an id, and is -1 when no pin has that id.
    m_selectedPoint = -1;
    for (int i = 0; i < m_points.size(); ++i) {
        const bool hit = m_points[i]->id() == id;
        m_points[i]->setSelected(hit ? 1 : 0);
        if (hit)
            m_selectedPoint = i;
    }
}

void THView::pointMoved(int id, double x, double y)
{
    // This moves the pin at m_selectedPoint, which pointSelected() set when that pin was pressed.
    if (m_selectedPoint < 0 || m_selectedPoint >= m_points.size())
        return;
    ThermalPoint *pin = m_points[m_selectedPoint];
    pin->setPointPosition(x, y);
    emit changePoint(id, QPointF(x, y), getRawValue(int(x), int(y)), pin->orientation());
    emit dataChanged();
}

void THView::setOrient(int id, int orient)
{
    for (ThermalPoint *p : qAsConst(m_points)) {
        if (p->id() == id) {
            // Every pin with that id is changed, and each change emits dataChanged.
            p->setOrientation(orient);
            emit dataChanged();
        }
    }
}

void THView::changeID(int oldId, int newId)
{
    for (ThermalPoint *p : qAsConst(m_points)) {
        if (p->id() == oldId) {
            p->setId(newId);
            emit dataChanged();
        }
    }
}

void THView::markRectangleMinMax(QPointF start, QPointF end, double &min, double &max,
                                 double &mean, QPointF &minPos, QPointF &maxPos, bool loaded)
{
    mean = 0;
    // These sentinels stay when the area is empty, and minPos and maxPos are then left untouched.
    max = -99999;
    min = 99999;
    const int left = int(qMin(start.x(), end.x()));
    const int right = int(qMax(start.x(), end.x()));
    const int top = int(qMin(start.y(), end.y()));
    const int bottom = int(qMax(start.y(), end.y()));
    // Corners are truncated to pixels and the right and bottom edges are excluded. From (3, 5) to
    // (10.7, 8) this covers x 3 to 9 and y 5 to 7, so n = 21.
    const double n = double(bottom - top) * double(right - left);
    if (n <= 0)
        return;
    for (int x = left; x < right; ++x) {
        for (int y = top; y < bottom; ++y) {
            const int c = getRawValue(x, y);
            // The mean is built by adding c / n for each pixel.
            mean += c / n;
            if (c < min) {
                min = c;
                minPos = QPointF(x, y);
            }
            if (c > max) {
                max = c;
                maxPos = QPointF(x, y);
            }
        }
    }
    // A selection made by hand, rather than one restored from a file, gets pins at its lowest and
    // highest count, and each pin emits newPoint.
    if (!loaded) {
        setThermalPoint(minPos);
        setThermalPoint(maxPos);
    }
}

void THView::addRectangle(int id, QPointF start, QPointF end)
{
    auto *rect = new ThermalRectangle(id, m_viewScale);
    rect->setStartPoint(start);
    rect->setEndPoint(end);
    m_scene->addItem(rect);
    m_rectangles.append(rect);
}

void THView::deleteRectangle(int id)
{
    // id is the rectangle's 1-based position. Ids from that position on, the removed one included,
    // are lowered by one, so with three rectangles, deleting 2 leaves numbers 1 and 2, as
    // THData::removeRect() numbers them.
    const int at = id - 1;
    if (at < 0 || at >= m_rectangles.size())
        return;
    for (int i = at; i < m_rectangles.size(); ++i)
        m_rectangles[i]->setId(m_rectangles[i]->id() - 1);
    ThermalRectangle *rect = m_rectangles.takeAt(at);
    dropLater(m_scene, rect);
}

void THView::setPoints(const THDataPointList &points)
{
    clearPoints();
    // Pins are made only up to the shortest of the three lists; the stored values are not used
    // here.
    const int n = qMin(qMin(points.positions.size(), points.ids.size()),
                       points.orientations.size());
    for (int i = 0; i < n; ++i) {
        const QPointF at = points.positions[i];
        auto *pin = new ThermalPoint(at.x(), at.y(), m_viewScale, points.ids[i], m_image.width(),
                                     m_image.height());
        pin->setMode(m_mode);
        pin->setOrientation(points.orientations[i]);
        connect(pin, &ThermalPoint::pointpressed, this, &THView::pointSelected);
        connect(pin, &ThermalPoint::pointMoved, this, &THView::pointMoved);
        m_scene->addItem(pin);
        pin->setPointPosition(at.x(), at.y());
        m_points.append(pin);
    }
}

void THView::setRectangles(const QList<QRectF> &rects)
{
    clearRectangles();
    // No rectangle items are made here: each stored rectangle goes out as newRectAngleLoaded with
    // its 1-based number.
    for (int i = 0; i < rects.size(); ++i)
        emit newRectAngleLoaded(rects[i].topLeft(), rects[i].bottomRight(), i + 1);
}

void THView::clearPoints()
{
    m_selectedPoint = -1;
    for (ThermalPoint *p : qAsConst(m_points))
        dropLater(m_scene, p);
    m_points.clear();
}

void THView::clearRectangles()
{
    for (ThermalRectangle *r : qAsConst(m_rectangles))
        dropLater(m_scene, r);
    m_rectangles.clear();
}

void THView::mousePressEvent(QMouseEvent *event)
{
    // The selection is reset before the base class handles the press. A pin hit during that
    // handling calls pointSelected() and sets it again, so -1 afterwards means no pin was hit and
    // all pins get deselected.
    m_selectedPoint = -1;
    m_dragStarted = false;
    if (event->button() == Qt::RightButton && !toolsOff()) {
        m_panning = true;
        m_lastX = event->x();
        m_lastY = event->y();
    } else if (event->button() == Qt::LeftButton && !toolsOff()) {
        const QPointF p = mapToScene(event->pos());
        if (m_mode == 1) {
            setThermalPoint(p);
        } else if (m_mode == 2 || m_mode == 3) {
            // A drag starts only strictly inside the image; otherwise m_dragStarted stays false
            // and the move and release ignore the gesture.
            if (p.x() > 0 && p.x() < m_image.width() && p.y() > 0 && p.y() < m_image.height()) {
                ThermalRectangleSelection *sel = m_mode == 2 ? m_rectSelection : m_circleSelection;
                sel->setStartPoint(p);
                sel->setActive(true);
                sel->setVisible(true);
                m_dragStarted = true;
            }
        }
    }
    QGraphicsView::mousePressEvent(event);
    if (m_selectedPoint == -1) {
        for (ThermalPoint *p : qAsConst(m_points))
            p->setSelected(0);
    }
}

void THView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_panning) {
        // The scroll bars move by the mouse's movement since the last event, in the opposite
        // direction, so the image follows the mouse.
        verticalScrollBar()->setValue(verticalScrollBar()->value() + (m_lastY - event->y()));
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + (m_lastX - event->x()));
        m_lastX = event->x();
        m_lastY = event->y();
        return;
    }
    if (m_mode == 2 || m_mode == 3) {
        // In modes 2 and 3, moves never reach the base class, whether or not a drag is running.
        if (!m_dragStarted)
            return;
        QPointF p = mapToScene(event->pos());
        // The end corner is clamped to the image, so a selection never reaches outside the frame.
        p.setX(qBound(0.0, p.x(), double(m_image.width())));
        p.setY(qBound(0.0, p.y(), double(m_image.height())));
        (m_mode == 2 ? m_rectSelection : m_circleSelection)->setEndPoint(p);
        m_scene->update();
        return;
    }
    QGraphicsView::mouseMoveEvent(event);
}

void THView::mouseReleaseEvent(QMouseEvent *event)
{
    m_panning = false;
    if (event->button() == Qt::LeftButton && !toolsOff() && (m_mode == 2 || m_mode == 3)) {
        ThermalRectangleSelection *sel = m_mode == 2 ? m_rectSelection : m_circleSelection;
        sel->setActive(false);
        sel->setVisible(false);
        // Only a drag that started inside the image counts; the selection
        // otherwise still holds the corners of the last one.
        if (m_dragStarted) {
            const QPointF a = sel->startPoint();
            const QPointF b = sel->endPoint();
            // Both sides must be longer than 10 scene units; smaller drags emit nothing.
            if (qAbs(a.x() - b.x()) > 10 && qAbs(a.y() - b.y()) > 10) {
                if (m_mode == 2)
                    emit newRectAngle(a, b);
                else
                    emit newCircle(a, b);
            }
        }
        m_dragStarted = false;
    }
    QGraphicsView::mouseReleaseEvent(event);
    viewport()->update();
}

void THView::wheelEvent(QWheelEvent *event)
{
    if (toolsOff())
        return;
    // Any wheel step that is not upward, zero included, zooms out.
    scaleView(event->angleDelta().y() > 0 ? 1.1 : 0.9);
}

void THView::keyPressEvent(QKeyEvent *event)
{
    // Only Delete is handled; other keys are dropped without reaching the base class.
    if (event->key() != Qt::Key_Delete)
        return;
    if (m_selectedPoint < 0 || m_selectedPoint >= m_points.size())
        return;
    ThermalPoint *pin = m_points.takeAt(m_selectedPoint);
    const int id = pin->id();
    m_selectedPoint = -1;
    // deletePoint goes out with the id before the pin is dropped.
    emit deletePoint(id);
    dropLater(m_scene, pin);
    emit dataChanged();
}
