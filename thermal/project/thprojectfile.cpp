/*
 * Reads and writes the binary project file with QDataStream. The file holds a header (magic
 * string, version, write time, image count, second count) followed by one record per image with
 * its names, enabled flag, scale limits, points, rectangles and report texts. write() always
 * produces version 3. read() accepts versions 2 and 3; version 2 has a single ignored 32-bit value
 * where version 3 has its rectangle list. Reader checks every count and string length against the
 * bytes left on the device, so a damaged file ends as Damaged rather than as a huge allocation,
 * and readSummary() stops after the header.
 */
#include "thermal/project/thprojectfile.h"

#include <QDataStream>
#include <QFile>
#include <QtEndian>

#include "atomicfile/atomicfile.h"

namespace THProjectFile {

const char *const magic = "KorvelTarvendelThermalFile";

namespace {

// Smallest sizes on the stream, to hold counts to the bytes left.
constexpr qint64 minImageBytes = 4 + 4 + 1 + 4 * 3 + 4 + 4 + 4 + 4;
// minImageBytes is 37: four empty strings at 4 bytes each, the 1-byte flag, three 32-bit ints and
// the two 32-bit counts. pointBytes is three 32-bit values plus a QPointF of two doubles.
constexpr qint64 pointBytes = 4 * 3 + 16;
// Two QPointF corners of two doubles each.
constexpr qint64 rectBytes = 32;

class Reader {
public:
    explicit Reader(QIODevice &device) : m_device(device), m_in(&device)
    {
        m_in.setVersion(QDataStream::Qt_4_6);  // serialisation version 12
    }

    // Failure is sticky: once fail() has run or the stream has erred, every later read reports
    // false.
    bool ok() const { return !m_failed && m_in.status() == QDataStream::Ok; }
    qint64 left() const { return m_device.bytesAvailable(); }

    // QString as the stream stores it, with its length checked first, so a
    // damaged length cannot ask for gigabytes.
    bool string(QString *out)
    {
        quint32 bytes = 0;
        m_in >> bytes;
        if (!ok())
            return fail();
        // 0xFFFFFFFF is the QDataStream mark for a null QString, with no characters after it.
        if (bytes == 0xFFFFFFFFu) {
            *out = QString();
            return true;
        }
        // The length is in bytes of UTF-16, so an odd length, or one beyond the bytes left, means
        // damage. The raw bytes are decoded here as big-endian code units so that this check comes
        // before any allocation.
        if (bytes % 2 || bytes > left())
            return fail();
        const QByteArray raw = m_device.read(bytes);
        if (raw.size() != int(bytes))
            return fail();
        QString s(int(bytes / 2), Qt::Uninitialized);
        const uchar *d = reinterpret_cast<const uchar *>(raw.constData());
        for (int i = 0; i < s.size(); ++i)
            s[i] = QChar(qFromBigEndian<quint16>(d + 2 * i));
        *out = s;
        return true;
    }

    bool count(qint32 *out, qint64 each)
    {
        m_in >> *out;
        // The count times the smallest size of one entry must fit in what is left; for example,
        // 1000 images need at least 37000 bytes after the count. Negative counts fail too.
        if (!ok() || *out < 0 || qint64(*out) * each > left())
            return fail();
        return true;
    }

    template <typename T>
    bool value(T *out)
    {
        m_in >> *out;
        // ok() || fail() records a failure and returns false in one expression.
        return ok() || fail();
    }

    bool fail()
    {
        m_failed = true;
        return false;
    }

private:
    QIODevice &m_device;
    QDataStream m_in;
    bool m_failed = false;
};

Status readHeader(Reader &r, THProjectFileContent *content, qint32 *imageCount)
{
    QString m;
    if (!r.string(&m))
        return Damaged;
    if (m != QLatin1String(magic))
        return BadMagic;
    if (!r.value(&content->version))
        return Damaged;
    // Only versions 2 and 3 are known.
    if (content->version != 2 && content->version != 3)
        return UnknownVersion;
    if (!r.value(&content->written) || !r.count(imageCount, minImageBytes)
        || !r.value(&content->secondCount))
        return Damaged;
    return Ok;
}

}  // namespace

Status read(QIODevice &device, THProjectFileContent *content)
{
    Reader r(device);
    qint32 images = 0;
    *content = THProjectFileContent();
    const Status header = readHeader(r, content, &images);
    if (header != Ok)
        return header;
    for (qint32 i = 0; i < images; ++i) {
        THImageRecord img;
        qint8 enabled = 0;
        qint32 points = 0;
        if (!r.string(&img.fileName) || !r.string(&img.secondFileName) || !r.value(&enabled)
            || !r.value(&img.scaleMin) || !r.value(&img.scaleMax) || !r.value(&img.measurementType)
            || !r.count(&points, pointBytes))
            return Damaged;
        img.enabled = enabled != 0;
        for (qint32 p = 0; p < points; ++p) {
            qint32 id = 0, value = 0, orient = 0;
            QPointF pos;
            if (!r.value(&id) || !r.value(&value) || !r.value(&orient) || !r.value(&pos))
                return Damaged;
            // The file order is id, value, orientation, position, while appendFullPoint() takes
            // them in its own order.
            img.points.appendFullPoint(id, pos, orient, value);
        }
        if (content->version == 3) {
            qint32 rects = 0;
            if (!r.count(&rects, rectBytes))
                return Damaged;
            for (qint32 k = 0; k < rects; ++k) {
                QPointF a, b;
                if (!r.value(&a) || !r.value(&b))
                    return Damaged;
                img.rects << QRectF(a, b);
            }
        } else {
            // Version 2 has one 32-bit value here, which is read and dropped, so those files load
            // without rectangles.
            qint32 ignored = 0;
            if (!r.value(&ignored))
                return Damaged;
        }
        if (!r.string(&img.reportTitle) || !r.string(&img.reportText))
            return Damaged;
        content->images << img;
    }
    return Ok;
}

Status readFile(const QString &path, THProjectFileContent *content)
{
    QFile file;
    if (!AtomicFile::openToRead(file, path))
        return CannotOpen;
    return read(file, content);
}

Status readSummary(const QString &path, THProjectFileContent *content)
{
    QFile file;
    if (!AtomicFile::openToRead(file, path))
        return CannotOpen;
    Reader r(file);
    qint32 images = 0;
    *content = THProjectFileContent();
    const Status status = readHeader(r, content, &images);
    // The image records stay unread; the count is what a summary shows.
    for (qint32 i = 0; status == Ok && i < images; ++i)
        content->images << THImageRecord();
    // On an Ok header, content holds one empty image record per counted image so that its count
    // shows; otherwise it holds none.
    return status;
}

QString statusText(Status status)
{
    switch (status) {
    case Ok: return QString();
    case CannotOpen: return QStringLiteral("The project file cannot be opened.");
    case BadMagic: return QStringLiteral("The file is not a thermal project.");
    case UnknownVersion: return QStringLiteral("The project file has an unknown version.");
    case Damaged: return QStringLiteral("The project file is damaged.");
    }
    return QString();
}

bool write(QIODevice &device, const THProjectFileContent &content)
{
    QDataStream out(&device);
    // The same stream version as Reader, so both sides agree on the encoding.
    out.setVersion(QDataStream::Qt_4_6);
    out << QString::fromLatin1(magic) << qint32(3) << content.written << qint32(content.images.size())
        << content.secondCount;
    for (const THImageRecord &img : content.images) {
        out << img.fileName << img.secondFileName << qint8(img.enabled ? 1 : 0) << img.scaleMin
            << img.scaleMax << img.measurementType;
        const THDataPointList &p = img.points;
        // Points are written only up to the shortest of the four lists, so lists of unequal length
        // are never read past their end.
        const int n = qMin(qMin(p.ids.size(), p.values.size()),
                           qMin(p.orientations.size(), p.positions.size()));
        out << qint32(n);
        for (int i = 0; i < n; ++i)
            out << qint32(p.ids[i]) << qint32(p.values[i]) << qint32(p.orientations[i]) << p.positions[i];
        // Rectangles are stored as top-left and bottom-right corners, which read() turns back into
        // QRectF(a, b).
        out << qint32(img.rects.size());
        for (const QRectF &r : img.rects)
            out << r.topLeft() << r.bottomRight();
        out << img.reportTitle << img.reportText;
    }
    // Only the stream status is checked; a device write error sets it and so gives false.
    return out.status() == QDataStream::Ok;
}

}  // namespace THProjectFile
