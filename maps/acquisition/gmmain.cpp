#include "maps/acquisition/gmmain.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QPolygonF>
#include <QRegularExpressionValidator>
#include <QTextStream>
#include <QVBoxLayout>
#include <QtMath>

#include <cmath>
#include <memory>

#include "atomicfile/atomicfile.h"
#include "core/data.h"
#include "core/drivewrites.h"
#include "core/drive/drivework.h"
#include "core/drive/noticeoverlay.h"
#include "core/geo.h"
#include "maps/acquisition/gmleftbar.h"
#include "maps/acquisition/gmmap.h"
#include "core/jpegtext.h"
#include "core/mapdescription.h"
#include "core/namerule.h"
#include "core/prompt/prompt.h"
#include "core/scrollcolumn.h"
#include "core/waitline.h"

namespace {
// Pins and corners are (longitude, latitude) points.
GeoPoint geoPoint(const QPointF &lonLat)
{
    return GeoPoint::lonLat(lonLat.x(), lonLat.y());
}

double haversine(const QPointF &a, const QPointF &b)
{
    return GeoMath::haversineMetres(geoPoint(a), geoPoint(b));
}
}

GMMain::GMMain(const GeoRefImage &image, QWidget *parent)
    : QWidget(parent), m_imagePath(image.path)
{
    qDebug() << "[GMMain] Contructor START";
    m_leftbar = new GMLeftbar(this);
    m_map = new GMMap(image.image, this);
    m_leftbar->setName(QFileInfo(image.path).baseName());
    m_wait = new WaitLine(this);
    // Over the image's top edge, where it moves neither the image nor the
    // pins' fields as it comes and goes.
    m_wait->setContentsMargins(6, 2, 6, 2);
    (new NoticeOverlay(m_map))->add(m_wait);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *layout = new QHBoxLayout;
    layout->addWidget(new ScrollColumn(m_leftbar));
    layout->addWidget(m_map, 1);
    outer->addLayout(layout, 1);

    connect(m_leftbar, &GMLeftbar::recalculate, this, &GMMain::calcTransMatrix);
    connect(m_map, &GMMap::recalculate, this, &GMMain::calcTransMatrix);
    connect(this, &GMMain::calculation, m_leftbar, &GMLeftbar::calcComplete);
    connect(m_leftbar, &GMLeftbar::saveMapClicked, this, &GMMain::addMapInDatabase);

    if (!m_map->isValid()) {
        qWarning() << "[GMMain] image cannot be loaded:" << image.path;
        Prompt::message(this, QStringLiteral(":/icons/80/error"), tr("Can't load file"),
                        tr("The image can't be loaded. Maybe the fileformat is incorrect or the "
                           "image is broken.")
                            + QStringLiteral("\n\n") + AtomicFile::failureText(image.path, image.error));
    } else if (image.hasCorners) {
        m_map->placePinsAtCorners();
        m_leftbar->setPinValues(image.lon1, image.lat1, image.lon2, image.lat2, image.lon1, image.lat2);
        calcTransMatrix();
    }
    qDebug() << "[GMMain] Contructor END";
}

GeoRefImage GMMain::read(const QString &imagePath)
{
    GeoRefImage out;
    out.path = imagePath;
    QFile file;
    if (!AtomicFile::openToRead(file, imagePath, &out.error))
        return out;
    QImageReader reader(&file);
    out.image = reader.read();
    if (out.image.isNull()) {
        out.error = reader.errorString();
        return out;
    }
    out.hasCorners = readSidecar(imagePath, &out.lon1, &out.lat1, &out.lon2, &out.lat2);
    return out;
}

GMMain::~GMMain() = default;

bool GMMain::isValid() const
{
    return m_map->isValid();
}

bool GMMain::readSidecar(const QString &imagePath, double *lon1, double *lat1, double *lon2,
                         double *lat2)
{
    const QFileInfo info(imagePath);
    const QString sidecar = info.absolutePath() + "/" + info.completeBaseName() + ".ini";
    QFile file;
    if (!AtomicFile::openToRead(file, sidecar))
        return false;
    QStringList lines;
    QTextStream in(&file);
    while (!in.atEnd() && lines.size() < 6)
        lines << in.readLine();
    if (lines.isEmpty() || !lines[0].startsWith(QLatin1String("[Top_Left]")))
        return false;
    if (lines.size() < 6) {
        qWarning() << "[GMMain] sidecar file too short:" << sidecar;
        return false;
    }
    // "Latitude=" and "Longitude=" in front of the numbers; the key names
    // themselves are not checked.
    bool ok[4];
    const double v[4] = {lines[1].mid(9).trimmed().toDouble(&ok[0]),
                         lines[2].mid(10).trimmed().toDouble(&ok[1]),
                         lines[4].mid(9).trimmed().toDouble(&ok[2]),
                         lines[5].mid(10).trimmed().toDouble(&ok[3])};
    // "nan" and "inf" read as numbers too, but give no corner.
    if (!ok[0] || !ok[1] || !ok[2] || !ok[3] || !std::isfinite(v[0]) || !std::isfinite(v[1]) ||
        !std::isfinite(v[2]) || !std::isfinite(v[3])) {
        qWarning() << "[GMMain] sidecar file holds no coordinates:" << sidecar;
        return false;
    }
    *lat1 = v[0];
    *lon1 = v[1];
    *lat2 = v[2];
    *lon2 = v[3];
    return true;
}

void GMMain::calcTransMatrix()
{
    qDebug() << "[GMMain] calcTransMatrix START";
    const QPointF g0 = m_leftbar->pinGeo1(), g1 = m_leftbar->pinGeo2(), g2 = m_leftbar->pinGeo3();
    const QPointF p0 = m_map->pin1Position(), p1 = m_map->pin2Position(),
                  p2 = m_map->pin3Position();
    const QPolygonF geo({g0, g1, g2, g0 + g2 - g1});
    const QPolygonF pixel({p0, p1, p2, p0 + p2 - p1});
    QTransform t;
    // Pins on one line, or coordinates on one line (all still 0, say), give
    // no map: every corner would land on that line.
    if (!m_map->isValid() || !QTransform::quadToQuad(pixel, geo, t) || !t.isInvertible()) {
        m_transformValid = false;
        emit calculation(false);
        return;
    }
    m_pixelToGeo = t;
    m_transformValid = true;
    const int w = m_map->image().width(), h = m_map->image().height();
    const QPointF tl = t.map(QPointF(0, 0)), topRight = t.map(QPointF(w, 0)),
                  bl = t.map(QPointF(0, h)), centre = t.map(QPointF(w / 2, h / 2));
    const double width = haversine(tl, topRight);
    const double height = haversine(tl, bl);
    m_leftbar->setAreaWidth(width);
    m_leftbar->setAreaHeight(height);
    m_leftbar->setMiddleLongitude(centre.x());
    m_leftbar->setMiddleLatitude(centre.y());
    emit calculation(true);
    qDebug() << "[GMMain] calcTransMatrix END " << width << height << centre;
}

void GMMain::addMapInDatabase()
{
    const QString warning = QStringLiteral(":/icons/80/warning");
    const QString name = m_leftbar->getName();
    if (name.isEmpty()) {
        Prompt::message(this, warning, tr("No name given"),
                        tr("Please enter a name for your map to store it in your database."));
        return;
    }
    // The name may come from the image's file name and so hold characters
    // that a map name cannot (a "|" would break the description record).
    QRegularExpressionValidator rule(NameRule::pattern());
    QString probe = name;
    int pos = 0;
    if (rule.validate(probe, pos) == QValidator::Invalid) {
        Prompt::message(this, warning, tr("Invalid name"),
                        tr("A map name starts with a letter or digit and holds only letters, "
                           "digits, blanks, '-', '(' and ')', at most 100 characters."));
        return;
    }
    if (!m_transformValid || m_storing)
        return;  // a store under way tells its end itself
    // Named by text alone: the folder is looked at on its drive's thread.
    const QString mapFolder = Data::instance()->mapPath();
    const QString target = Data::instance()->orthoMapFolder() + QDir::separator() + name + ".jpg";
    const int w = m_map->image().width(), h = m_map->image().height();
    const QTransform &t = m_pixelToGeo;
    const QPointF tl = t.map(QPointF(0, 0)), topRight = t.map(QPointF(w, 0)),
                  bl = t.map(QPointF(0, h)), br = t.map(QPointF(w, h)),
                  centre = t.map(QPointF(w / 2, h / 2));
    const MapDescription record(name, m_leftbar->getSource(),
                                {geoPoint(tl), geoPoint(topRight), geoPoint(bl), geoPoint(br)},
                                geoPoint(centre), haversine(tl, topRight), haversine(tl, bl));
    struct Outcome {
        bool exists = false;
        QString failure;
        QString failed() const { return exists ? tr("its name is taken") : failure; }
    };
    m_storing = true;
    // A drive that answers is waited for a moment (the window's timers and
    // painting go on), so the store ends as it always did; one that does
    // not by its deadline is said here, and the store's end when it comes.
    // Registered: closing the program while it waits says so.
    const std::optional<Outcome> inTime = DriveWrites::runWaiting(
        target, this, tr("The map \"%1\"").arg(name),
        [mapFolder, target, source = m_imagePath, image = m_map->image(), record](const DriveGate &gate) {
            Outcome o;
            Data::madeOrthoFolder(mapFolder);
            o.exists = QFile::exists(target);
            if (o.exists)
                return o;
            // Closed without saving before the map takes its name: no map.
            const auto mayCommit = [&gate] { return gate.pass(); };
            // A JPEG (the one pinned, by its size) is stored as it is, its
            // description written into its bytes: the aerial image keeps
            // every pixel. Any other is encoded.
            JpegText jpeg;
            const bool stored = jpeg.read(source) && jpeg.size() == image.size()
                                    ? jpeg.writeAs(target, AtomicFile::Mode::NoReplace, MapDescription::TextKey,
                                                   record.text(), &o.failure, mayCommit)
                                    : MapDescription::writeImage(target, image, record, &o.failure, mayCommit);
            if (!stored)
                o.failure = AtomicFile::failureText(target, o.failure);
            return o;
        },
        [this, target](const Outcome &o) { stored(target, o.exists, o.failure); },
        [this, name] {
            m_wait->waits(tr("Saving the map \"%1\" waits for its drive, which does not answer. "
                             "It is saved once the drive answers.")
                              .arg(name));
        });
    if (inTime)
        stored(target, inTime->exists, inTime->failure);
}

void GMMain::stored(const QString &target, bool exists, const QString &failure)
{
    m_storing = false;
    m_wait->clear();
    if (exists) {
        Prompt::message(this, QStringLiteral(":/icons/80/warning"), tr("Location name already exists"),
                        tr("The location name, you entered, already exists. Please choose "
                           "another one.<br><br>Hint: You can delete maps or change its name in "
                           "the database (on <i>Window</i>-><i>Database</i>)"));
        return;
    }
    if (!failure.isEmpty()) {
        qWarning().noquote() << "[GMMain] map not written:" << failure;
        Prompt::message(this, QStringLiteral(":/icons/80/error"), tr("Map not saved"),
                        tr("The map could not be written to the map folder. Please check that "
                           "the folder is writable and the disk is not full.")
                            + QStringLiteral("\n\n") + failure);
        return;
    }
    emit gmfinished(target, this);
}
