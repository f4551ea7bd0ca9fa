#pragma once
// Geo-referencing window: turns an own image into a stored map from three
// pins whose coordinates the user types.
#include <QImage>
#include <QString>
#include <QTransform>
#include <QWidget>

class GMLeftbar;
class GMMap;
class WaitLine;

// An image to geo-reference as its drive gave it: the pixels, and the
// corners its sidecar "<image>.ini" names (top-left and bottom-right).
struct GeoRefImage {
    QString path;
    QImage image;  // null when it could not be read as an image
    QString error;  // then why: the system's or the image reader's reason
    bool hasCorners = false;
    double lon1 = 0, lat1 = 0, lon2 = 0, lat2 = 0;
};

class GMMain : public QWidget
{
    Q_OBJECT
public:
    // The image as read(): the window reads no file itself.
    explicit GMMain(const GeoRefImage &image, QWidget *parent = nullptr);
    ~GMMain() override;

    // False when the image could not be loaded; the caller should not show
    // the window then (the user has been told).
    bool isValid() const;
    // True after a successful calculation.
    bool hasTransform() const { return m_transformValid; }
    QTransform pixelToGeo() const { return m_pixelToGeo; }

    GMLeftbar *leftbar() const { return m_leftbar; }
    GMMap *map() const { return m_map; }

    // Reads the image and its sidecar, on the image's drive's thread (a
    // named pipe or a device at the name is not read).
    static GeoRefImage read(const QString &imagePath);
    // Sidecar "<image>.ini": top-left and bottom-right corner coordinates.
    // False when there is none or it is not in the expected form.
    static bool readSidecar(const QString &imagePath, double *lon1, double *lat1, double *lon2,
                            double *lat2);

signals:
    void calculation(bool ok);
    void gmfinished(const QString &mapname, GMMain *me);

public slots:
    void calcTransMatrix();
    void addMapInDatabase();

private:
    // The store's end, told when it comes.
    void stored(const QString &target, bool exists, const QString &failure);

    QString m_imagePath;
    QTransform m_pixelToGeo;
    bool m_transformValid = false;
    GMLeftbar *m_leftbar = nullptr;
    GMMap *m_map = nullptr;
    WaitLine *m_wait = nullptr;
    bool m_storing = false;
};
