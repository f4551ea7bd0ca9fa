/*
 * Keeps the description records of the stored map JPEGs and answers point queries on them. read()
 * scans a folder without touching the index, and set() swaps the new list in under the write lock,
 * so rebuild() is read() then set(). The query methods take a snapshot with entries() under the
 * read lock and then test each record with holds(), so no lock is held while the geometry runs.
 */
#include "core/mapindex.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>

#include "core/geo.h"

void MapIndex::rebuild(const QString &folder)
{
    set(read(folder));
}

void MapIndex::set(QList<MapDescription> entries)
{
    QWriteLocker lock(&m_lock);
    // After the swap, the caller's argument holds the old list, so only a swap happens while the
    // lock is held.
    m_entries.swap(entries);
}

QList<MapDescription> MapIndex::read(const QString &folder)
{
    QList<MapDescription> fresh;
    const QDir dir(folder);
    // In name order: which of two equal maps comes first must not hang on
    // how the file system lists them.
    const QFileInfoList files = dir.entryInfoList(
        {"*.JPG", "*.jpg"}, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo &fi : files) {
        const QString text = MapDescription::readText(fi.absoluteFilePath());
        if (text.isEmpty())
            continue;
        // Commas are not allowed here, so only "|" records with exactly 14 fields enter the index.
        MapDescription record = MapDescription::parse(text, false);
        if (!record.isComplete())
            continue;
        record.setName(fi.completeBaseName());  // "a.b.jpg" is the map "a.b"
        fresh << record;
    }
    return fresh;
}

void MapIndex::clear()
{
    QWriteLocker lock(&m_lock);
    m_entries.clear();
}

int MapIndex::count() const
{
    QReadLocker lock(&m_lock);
    return m_entries.size();
}

MapDescription MapIndex::entry(int i) const
{
    QReadLocker lock(&m_lock);
    if (i < 0 || i >= m_entries.size())
        return {};
    return m_entries.at(i);
}

QList<MapDescription> MapIndex::entries() const
{
    QReadLocker lock(&m_lock);
    return m_entries;
}

bool MapIndex::holds(const MapDescription &record, double lon, double lat, double *dxOut,
                     double *dyOut)
{
    // The offset from the map centre to the point is in flat east and north metres, and only its
    // size counts in either direction.
    const GeoMath::FlatOffset d =
        GeoMath::flatOffsetMetres(record.centre(), GeoPoint::lonLat(lon, lat));
    const double dx = std::fabs(d.east);
    const double dy = std::fabs(d.north);
    if (dxOut)
        *dxOut = dx;
    if (dyOut)
        *dyOut = dy;
    // The bounds are strict: on a map 1000 m wide, a point 499 m east of the centre is inside it,
    // and one 500 m east is not.
    return dx < record.width() * 0.5 && dy < record.height() * 0.5;
}

QStringList MapIndex::mapsContaining(double lon, double lat) const
{
    QStringList names;
    const QList<MapDescription> all = entries();
    for (const MapDescription &e : all) {
        if (holds(e, lon, lat))
            names << e.name();
    }
    return names;
}

QString MapIndex::placeNameAt(double lon, double lat) const
{
    const QList<MapDescription> all = entries();
    int best = -1;
    double bestD = 0, bestW = 0;
    for (int i = 0; i < all.size(); ++i) {
        double dx = 0, dy = 0;
        if (!holds(all[i], lon, lat, &dx, &dy))
            continue;
        const double d = std::sqrt(dx * dx + dy * dy);
        const double w = all[i].width();
        // With equal widths, a nearer centre replaces the best; otherwise only a narrower map
        // does. Of maps 2000 m and 1000 m wide the second wins, and a full tie keeps the earlier
        // one.
        if (best < 0 || (bestW == w ? bestD > d : bestW > w)) {
            best = i;
            bestD = d;
            bestW = w;
        }
    }
    return best < 0 ? QString() : all[best].name();
}
