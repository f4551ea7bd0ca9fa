/*
 * Reads ARA thermal frames, each a fixed-size header block followed by sensor data that is either
 * raw 16-bit little-endian counts or lines decoded by AraDecoder. load opens a file and hands the
 * header and data to setData. setData validates the header, unpacks every pixel and only then
 * commits width, height and counts; any failure goes through fail, which leaves no image. count
 * reads the unpacked counts, and frameOffsets splits a concatenation of frames using each header's
 * data size.
 */
#include "thermal/arafile.h"

#include <QFile>
#include <QtEndian>

#include "atomicfile/atomicfile.h"
#include "thermal/aradecoder.h"

// Records why the load failed and drops any earlier image, so count returns 0 and the size reads 0
// x 0; returns false for callers to pass on.
bool AraFile::fail(Status status)
{
    m_status = status;
    m_counts.clear();
    m_width = m_height = 0;
    return false;
}

bool AraFile::load(const QString &path)
{
    // A named pipe in a frame's place is refused, not waited on.
    QFile file;
    if (!AtomicFile::openToRead(file, path))
        return fail(CannotOpen);
    // Exactly one header block is read; everything after it is taken as sensor data.
    const QByteArray block = file.read(AraHeader::blockSize);
    if (block.size() < AraHeader::blockSize)
        return fail(TooShort);
    return setData(block, file.readAll());
}

bool AraFile::setData(const QByteArray &headerBlock, const QByteArray &sensorData)
{
    // Only keptSize bytes of the header are needed here, so direct callers may pass a shorter
    // block than load reads.
    if (headerBlock.size() < AraHeader::keptSize)
        return fail(TooShort);
    // Stored before the checks, so after a failure m_header still describes the rejected header.
    m_header = AraHeader(headerBlock);
    if (m_header.magic() != AraHeader::magicValue)
        return fail(BadMagic);
    const quint32 width = m_header.width();
    const quint32 height = m_header.height();
    // Each side must be 1..65535 and the product at most maxPixels; the product is computed in 64
    // bits so a huge header cannot overflow before the int casts below.
    if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF
        || qint64(width) * height > maxPixels)
        return fail(BadSize);
    const qint64 pixels = qint64(width) * height;

    QVector<quint16> counts;
    if (m_header.compression() == 0) {
        // Two bytes per pixel: 640 x 480 needs 614400 bytes, and any extra bytes are ignored.
        if (sensorData.size() < pixels * 2)
            return fail(MissingPixels);
        counts.resize(int(pixels));
        const uchar *data = reinterpret_cast<const uchar *>(sensorData.constData());
        for (int i = 0; i < int(pixels); ++i)
            counts[i] = qFromLittleEndian<quint16>(data + 2 * i);
    } else if (m_header.compression() == 3) {
        AraDecoder decoder;
        const QByteArray lines = decoder.decompressLines(sensorData, int(width), int(height));
        // An empty result counts as damage only when the decoder left a message; an empty result
        // without one is reported as MissingPixels below.
        if (lines.isEmpty() && *decoder.lastMessage())
            return fail(DecodeError);
        if (lines.size() < pixels * 2)
            return fail(MissingPixels);
        counts.resize(int(pixels));
        const uchar *data = reinterpret_cast<const uchar *>(lines.constData());
        for (int i = 0; i < int(pixels); ++i)
            counts[i] = qFromLittleEndian<quint16>(data + 2 * i);
    } else {
        return fail(BadCompression);
    }
    // Committed only here, after every check has passed.
    m_counts = std::move(counts);
    m_width = int(width);
    m_height = int(height);
    m_status = Ok;
    return true;
}

QString AraFile::errorString() const
{
    switch (m_status) {
    case Ok: return QString();
    case CannotOpen: return QStringLiteral("The file cannot be opened.");
    case TooShort: return QStringLiteral("The file is shorter than an ARA header.");
    case BadMagic: return QStringLiteral("The file is not an ARA image.");
    case BadSize: return QStringLiteral("The image size in the header is not valid.");
    case BadCompression: return QStringLiteral("The image uses an unknown compression.");
    case DecodeError: return QStringLiteral("The compressed image data are damaged.");
    case MissingPixels: return QStringLiteral("The image data are incomplete.");
    case NotLoaded: return QStringLiteral("No image was loaded.");
    }
    return QString();
}

quint16 AraFile::count(int x, int y) const
{
    // When nothing is loaded, or the last load failed, every point reads as count 0.
    if (m_counts.isEmpty())
        return 0;
    // Coordinates are clamped, so points outside the image read the nearest edge pixel: x = -5
    // reads column 0.
    x = qBound(0, x, m_width - 1);
    y = qBound(0, y, m_height - 1);
    return m_counts.at(y * m_width + x);
}

QList<qint64> AraFile::frameOffsets(const QByteArray &recording)
{
    QList<qint64> offsets;
    const qint64 size = recording.size();
    qint64 at = 0;
    // Each frame is a header block plus its sensorDataSize bytes; the walk stops at the first
    // wrong magic or at a frame that runs past the end, so only offsets of complete frames are
    // returned.
    while (at + AraHeader::blockSize <= size) {
        const AraHeader header(recording.mid(int(at), AraHeader::keptSize));
        if (header.magic() != AraHeader::magicValue)
            break;
        const qint64 next = at + AraHeader::blockSize + qint64(header.sensorDataSize());
        if (next > size)
            break;
        offsets << at;
        at = next;
    }
    return offsets;
}
