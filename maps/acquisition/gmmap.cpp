/*
 * Shows the image as the scene's backdrop, at z -100 under the pins, with three numbered pins over
 * it, and passes any pin's move on as recalculate. m_scale follows the view's total zoom: zoomBy
 * and resizeEvent change it together with the view's own scale and hand it to the pins. m_minScale
 * is the smallest zoom at which the image still covers the viewport. Right-button drags pan by
 * moving the scroll bars, while every press still reaches the scene.
 */
#include "maps/acquisition/gmmap.h"

#include <QGraphicsScene>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include "maps/acquisition/gmkarte.h"
#include "maps/acquisition/gmpoint.h"

GMMap::GMMap(const QImage &image, QWidget *parent) : QGraphicsView(parent), m_image(image)
{
    setStyleSheet(QStringLiteral("QGraphicsView { border-style: none; }"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    m_scene = new QGraphicsScene(this);
    m_scale = 1.0;
    m_karte = new GMKarte(m_image);
    m_karte->setZValue(-100);
    m_scene->addItem(m_karte);

    m_pin1 = new GMPoint(50, 50, m_scale, 1);
    m_pin2 = new GMPoint(100, 50, m_scale, 2);
    m_pin3 = new GMPoint(50, 100, m_scale, 3);
    for (GMPoint *p : {m_pin1, m_pin2, m_pin3}) {
        p->setBounds(m_image.size());
        m_scene->addItem(p);
    }
    // All three start on one image row (y 100), so GMMain's calcTransMatrix finds no transform
    // until a pin leaves that row.
    m_pin1->setImagePosition(100, 100);
    m_pin2->setImagePosition(150, 100);
    m_pin3->setImagePosition(200, 100);
    // Holds only until the first resizeEvent computes it from the viewport.
    m_minScale = 0.8;
    m_scene->setSceneRect(0, 0, m_image.width(), m_image.height());
    setScene(m_scene);
    for (GMPoint *p : {m_pin1, m_pin2, m_pin3})
        connect(p, &GMPoint::pointMoved, this, &GMMap::recalculate);
}

GMMap::~GMMap() = default;

QPointF GMMap::pin1Position() const
{
    return m_pin1->imagePosition();
}

QPointF GMMap::pin2Position() const
{
    return m_pin2->imagePosition();
}

QPointF GMMap::pin3Position() const
{
    return m_pin3->imagePosition();
}

GMPoint *GMMap::pin(int number) const
{
    // Any number other than 1, 2 or 3 gives nullptr.
    return number == 1 ? m_pin1 : number == 2 ? m_pin2 : number == 3 ? m_pin3 : nullptr;
}

void GMMap::placePinsAtCorners()
{
    m_pin1->setImagePosition(0, 0);
    // Bottom-right matches the sidecar's second corner; pin 3 at bottom-left takes lon1 with lat2
    // in GMMain.
    m_pin2->setImagePosition(m_image.width(), m_image.height());
    m_pin3->setImagePosition(0, m_image.height());
}

void GMMap::applyScaleToPins()
{
    for (GMPoint *p : {m_pin1, m_pin2, m_pin3})
        p->setScale(m_scale);
}

void GMMap::zoomBy(double factor)
{
    const double newScale = m_scale * factor;
    // Refused rather than clamped: at zoom 0.85 with minimum 0.8, zooming out gives 0.765, so the
    // zoom stays 0.85.
    if (newScale < m_minScale)
        return;
    m_scale = newScale;
    applyScaleToPins();
    scale(factor, factor);
}

void GMMap::zoomIn()
{
    zoomBy(1.1);
}

void GMMap::zoomOut()
{
    zoomBy(0.9);
}

void GMMap::wheelEvent(QWheelEvent *event)
{
    // Only an upward step (y at least 1) zooms in; zero or a horizontal-only wheel zooms out.
    zoomBy(event->angleDelta().y() >= 1 ? 1.1 : 0.9);
    event->accept();
}

void GMMap::resizeEvent(QResizeEvent *event)
{
    // An image without pixels has no zoom that covers the view.
    if (m_image.width() > 0 && m_image.height() > 0) {
        // The larger ratio makes both sides cover: for a 800x600 viewport and a 1600x600 image,
        // max(0.5, 1.0) gives 1.0.
        m_minScale = qMax(double(viewport()->width()) / m_image.width(),
                          double(viewport()->height()) / m_image.height());
        if (m_minScale > m_scale) {
            // scale() multiplies the current transform, so the ratio is applied: from 0.8 to a
            // minimum of 1.0 the factor is 1.25.
            const double factor = m_minScale / m_scale;
            scale(factor, factor);
            m_scale = m_minScale;
            applyScaleToPins();
        }
    }
    QGraphicsView::resizeEvent(event);
}

void GMMap::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        m_panning = true;
        m_lastX = event->x();
        m_lastY = event->y();
    }
    // The scene sees every press, so a pin under the pointer still hears
    // the release that follows.
    QGraphicsView::mousePressEvent(event);
}

void GMMap::mouseMoveEvent(QMouseEvent *event)
{
    if (m_panning) {
        // The bars move against the pointer, so the image follows it.
        verticalScrollBar()->setValue(verticalScrollBar()->value() + (m_lastY - event->y()));
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + (m_lastX - event->x()));
        m_lastX = event->x();
        m_lastY = event->y();
        // Returning here keeps the move from the scene, so no pin is dragged while panning.
        return;
    }
    QGraphicsView::mouseMoveEvent(event);
}

void GMMap::mouseReleaseEvent(QMouseEvent *event)
{
    // Any button's release ends panning, not only the right one.
    m_panning = false;
    QGraphicsView::mouseReleaseEvent(event);
}
