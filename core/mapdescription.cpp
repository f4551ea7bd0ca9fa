/*
 * Builds, reads and writes the 14-field map description record and stores it as the "Description"
 * text of a map image. A record keeps its fields as text in m_fields and, for the twelve number
 * fields, a double copy in m_numbers; parse() fills both once, and setNumber() writes both so they
 * stay in step. The setters call complete() first, because they index m_fields directly. The image
 * helpers open files through AtomicFile and encode through the Qt image reader and writer.
 */
#include "core/mapdescription.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>

#include "atomicfile/atomicfile.h"

namespace {

// Coordinates carry 10 decimals, the sizes 5.
QString numberText(MapDescription::Field field, double value)
{
    // Only number fields reach this, so the test splits coordinates from sizes: TopLeftLon 12.5
    // gives "12.5000000000", Width 300 gives "300.00000".
    return QString::number(value, 'f', field < MapDescription::Width ? 10 : 5);
}

double toNumber(const QString &text)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    // Text that is not a number, empty text included, reads as 0, so one damaged field yields 0
    // instead of failing the whole record.
    return ok ? v : 0.0;
}

}  // namespace

MapDescription::MapDescription(const QString &name, const QString &source,
                               const std::array<GeoPoint, 4> &corners, GeoPoint centre,
                               double widthMetres, double heightMetres)
{
    // The record must have all 14 fields before the indexed assignments and setNumber() below can
    // run.
    complete();
    m_fields[Name] = name;
    m_fields[Source] = source;
    for (int i = 0; i < 4; ++i) {
        // Corner i's longitude field is TopLeftLon + 2i and its latitude follows it; for i = 2
        // that is BottomLeftLon (6) and BottomLeftLat (7).
        setNumber(Field(TopLeftLon + 2 * i), corners[i].lon());
        setNumber(Field(TopLeftLat + 2 * i), corners[i].lat());
    }
    setNumber(CentreLon, centre.lon());
    setNumber(CentreLat, centre.lat());
    setNumber(Width, widthMetres);
    setNumber(Height, heightMetres);
}

MapDescription MapDescription::parse(const QString &text, bool allowComma)
{
    MapDescription record;
    record.m_fields = text.split('|');
    // The comma split is tried only after the "|" split gave a field count other than 14, so a
    // correct "|" record is never split again.
    if (record.m_fields.size() != FieldCount && allowComma) {
        record.m_fields = text.split(',');
        if (record.m_fields.size() != FieldCount)
            qDebug() << "header wrong!";
    }
    // A short record leaves the later numbers at their zero start values, and a field count above
    // 14 stops at Height, so m_numbers is never indexed past its 12 slots.
    for (int f = TopLeftLon; f < FieldCount && f < record.m_fields.size(); ++f)
        record.m_numbers[f - TopLeftLon] = toNumber(record.m_fields[f]);
    return record;
}

QString MapDescription::text() const
{
    return m_fields.join('|');
}

double MapDescription::number(Field field) const
{
    // Name and Source have no slot in m_numbers and read as 0.
    return field >= TopLeftLon ? m_numbers[field - TopLeftLon] : 0.0;
}

GeoPoint MapDescription::corner(Corner corner) const
{
    // Corner's order matches the field pairs, so corner c's longitude is at TopLeftLon + 2c.
    const Field lon = Field(TopLeftLon + 2 * corner);
    return GeoPoint::lonLat(number(lon), number(Field(lon + 1)));
}

GeoPoint MapDescription::centre() const
{
    return GeoPoint::lonLat(number(CentreLon), number(CentreLat));
}

void MapDescription::complete()
{
    while (m_fields.size() < FieldCount) {
        const int f = m_fields.size();
        // Missing Name or Source fields become empty text and missing number fields become
        // formatted zeros; m_numbers already holds 0 for those.
        m_fields << (f < TopLeftLon ? QString() : numberText(Field(f), 0.0));
    }
}

void MapDescription::setNumber(Field field, double value)
{
    m_fields[field] = numberText(field, value);
    m_numbers[field - TopLeftLon] = value;
}

void MapDescription::setName(const QString &name)
{
    complete();
    m_fields[Name] = name;
}

void MapDescription::setSource(const QString &source)
{
    complete();
    m_fields[Source] = source;
}

QString MapDescription::readText(const QString &imagePath)
{
    QFile file;
    if (!AtomicFile::openToRead(file, imagePath))
        return QString();
    QImageReader reader(&file);
    // canRead() checks the header before text() asks for the key, so a file that is not a readable
    // image gives empty text.
    if (!reader.canRead())
        return QString();
    return reader.text(QLatin1String(TextKey));
}

QImage MapDescription::readImage(const QString &imagePath)
{
    QFile file;
    if (!AtomicFile::openToRead(file, imagePath))
        return QImage();
    QImageReader reader(&file);
    return reader.read();
}

bool MapDescription::writeImage(const QString &path, QImage image, const MapDescription &record,
                                QString *error, const std::function<bool()> &mayCommit)
{
    return writeImage(path, std::move(image), record.text(), error, mayCommit);
}

bool MapDescription::writeImage(const QString &path, QImage image, const QString &text,
                                QString *error, const std::function<bool()> &mayCommit)
{
    image.setText(QLatin1String(TextKey), text);
    QString encoding;  // the image writer's own reason
    const QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
    const bool jpeg = format == "jpg" || format == "jpeg";
    const AtomicFile::Written written = AtomicFile::write(path, [&](QIODevice &dev) {
        QImageWriter writer(&dev, format);
        if (jpeg)
            writer.setQuality(JpegQuality);
        if (writer.write(image))
            return !mayCommit || mayCommit();
        encoding = writer.errorString();
        return false;
    });
    if (!written && error)
        *error = encoding.isEmpty() ? written.reason : encoding;
    if (written && jpeg)
        qDebug().noquote() << "[MapDescription] map stored as a JPEG of quality" << JpegQuality << "-" << path;
    return written.done;
}
