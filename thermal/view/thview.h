/*
 * A QGraphicsView subclass that keeps one AraFile frame and the QImage coloured from it, shown in
 * its own scene next to an error text item, numbered pins, rectangles and two selection items.
 * Frames arrive through loadFile, showFile or setImageData, and each of these hands off to the
 * private showLoaded. That method either works the scale out itself or takes a given minimum and
 * maximum. Scale, palette, zoom and the interaction mode live in fields. The slots change them,
 * and the signals report min/max and marker changes to outside widgets.
 */
#pragma once
// The view of one thermal image: raw counts coloured with the chosen palette
// between a scale minimum and maximum, zoom and panning, numbered pins and
// min/max rectangles. Every value it reports is a raw count.
#include <QGraphicsView>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRectF>

#include "thermal/arafile.h"
#include "thermal/thdatapointlist.h"

// Only pointers to these types are stored or returned, so forward declarations are enough and
// their headers stay out of this one.
class QGraphicsPixmapItem;
class QGraphicsSimpleTextItem;
class ThermalPoint;
class ThermalRectangle;
class ThermalRectangleSelection;
class ThermalCircleSelection;

class THView : public QGraphicsView
{
    Q_OBJECT
public:
    // Explicit, so a bare QWidget pointer never converts to a view by accident.
    explicit THView(QWidget *parent = nullptr);
    ~THView() override;

    // Reads an ARA file; a failed load leaves header, counts and image as
    // they were.
    bool loadFile(const QString &path);
    // A frame read elsewhere (a preview read on its drive's thread).
    bool showFile(AraFile frame);
    bool setImageData(const QByteArray &header, const QByteArray &sensorData, int scaleMin,
                      int scaleMax);
    void setPreviewMode();
    void showNoImage();

    // Static, so it works on any count vector without needing a view or a loaded frame.
    static QPoint getMinMax(const QVector<quint16> &counts);
    QPoint getImageMinMax() const;
    int getRawValue(int x, int y) const;
    void setScaleMinMax(double min, double max);
    void scaleView(double factor);
    QImage sceneImage();
    // Gives its results back only through the reference parameters: min, max and mean values plus
    // the positions of the minimum and maximum.
    void markRectangleMinMax(QPointF start, QPointF end, double &min, double &max, double &mean,
                             QPointF &minPos, QPointF &maxPos, bool loaded);
    void addRectangle(int id, QPointF start, QPointF end);
    void deleteRectangle(int id);
    void setPoints(const THDataPointList &points);
    void setRectangles(const QList<QRectF> &rects);
    void clearPoints();
    void clearRectangles();
    int nextPointId() const;

    // State, for the editor and tests.
    QByteArray header() const;              // bytes 0-243
    QByteArray rawData() const;             // little-endian counts
    const QVector<quint16> &counts() const { return m_file.counts(); }
    // Width, height and counts all come from m_file, so they change together whenever a new frame
    // replaces it.
    int imageWidth() const { return m_file.width(); }
    int imageHeight() const { return m_file.height(); }
    QImage image() const { return m_image; }
    int scaleMin() const { return m_scaleMin; }
    int scaleMax() const { return m_scaleMax; }
    int palette() const { return m_palette; }
    double viewScale() const { return m_viewScale; }
    int mode() const { return m_mode; }
    bool isPreview() const { return m_preview; }
    bool isNoImage() const { return m_noImage; }
    int selectedPoint() const { return m_selectedPoint; }
    const QList<ThermalPoint *> &points() const { return m_points; }
    const QList<ThermalRectangle *> &rectangles() const { return m_rectangles; }
    ThermalRectangleSelection *rectangleSelection() const { return m_rectSelection; }
    ThermalCircleSelection *circleSelection() const { return m_circleSelection; }
    bool showsImage() const;

public slots:
    void zoomIn();
    void zoomOut();
    void setOriginSize();
    void changeScaleMin(double value);
    void changeScaleMax(double value);
    QPoint autoScale();
    void setMode(int tmode);
    void pointMoved(int id, double x, double y);
    void setOrient(int id, int orient);
    void changeID(int oldId, int newId);
    void pointSelected(int id);
    void changePalette(int palette);
    void setThermalPoint(QPointF p);

signals:
    void arrangeMinMax(QPoint minmax);
    void updateMinMax(QPoint minmax);
    void newPoint(int id, QPointF koord, double value, int orient);
    void newRectAngle(QPointF startp, QPointF stopp);
    void newCircle(QPointF startp, QPointF stopp);
    void newRectAngleLoaded(QPointF startP, QPointF stopP, int id);
    void changePoint(int id, QPointF newKoord, double newValue, int orient);
    void deletePoint(int id);
    void dataChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Takes the frame by non-const reference and returns whether the display succeeded. The three
    // public loaders share this route.
    bool showLoaded(AraFile &loaded, bool computeScale, int scaleMin, int scaleMax);
    void fill();
    // Either the no-image state or the preview state is enough to turn the tools off.
    bool toolsOff() const { return m_noImage || m_preview; }

    QGraphicsScene *m_scene;
    QGraphicsPixmapItem *m_pixmapItem;
    QGraphicsSimpleTextItem *m_errorItem;
    // The current frame's header and counts. m_image is the coloured picture built from them.
    AraFile m_file;
    QImage m_image;
    // The scale bounds are kept as whole raw counts, although setScaleMinMax and
    // changeScaleMin/Max take doubles.
    int m_scaleMin = 0;
    int m_scaleMax = 0;
    int m_palette = 0;
    double m_viewScale = 1.0;
    bool m_preview = false;
    bool m_noImage = false;
    bool m_panning = false;
    bool m_dragStarted = false;  // left press inside the image in mode 2 or 3
    int m_lastX = 0;
    int m_lastY = 0;
    int m_mode = 0;
    // Starts at -1, meaning no pin has been selected yet.
    int m_selectedPoint = -1;
    // Pins and rectangles are held as raw pointers. Their lifetimes are managed outside these
    // lists.
    QList<ThermalPoint *> m_points;
    QList<ThermalRectangle *> m_rectangles;
    // Not initialised here, unlike the scalar fields, so the constructor must set these before any
    // use.
    ThermalRectangleSelection *m_rectSelection;
    ThermalCircleSelection *m_circleSelection;
};
