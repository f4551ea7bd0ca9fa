#include "demophotos.h"

#include <QBuffer>
#include <QDateTime>
#include <QFileInfo>
#include <QImage>

#include <cmath>

#include "atomicfile/atomicfile.h"

namespace DemoPhotos {

namespace {

constexpr qint64 kGpsEpochMs = 315964800000LL;
// The shutter closes this long after the aircraft's trigger.
constexpr qint64 kShutterDelayMs = 350;

void put16(QByteArray &out, quint16 v)
{
    out.append(char(v & 0xff)).append(char(v >> 8));
}

void put32(QByteArray &out, quint32 v)
{
    put16(out, quint16(v & 0xffff));
    put16(out, quint16(v >> 16));
}

// A little-endian TIFF block as EXIF carries it: IFD0 with make, model and
// the pointer to the EXIF IFD, which holds the capture time.
QByteArray exifBlock(const QString &captureTime)
{
    struct Ascii {
        quint16 tag;
        QByteArray text;  // with its NUL
    };
    const QByteArray make("KORVEL DEMO\0", 12);
    const QByteArray model("Survey camera\0", 14);
    const QByteArray time = captureTime.toLatin1() + '\0';
    // Layout: header (8), IFD0 (2 + 3 * 12 + 4), EXIF IFD (2 + 1 * 12 + 4),
    // then the texts.
    const quint32 ifd0 = 8;
    const quint32 exifIfd = ifd0 + 2 + 3 * 12 + 4;
    quint32 data = exifIfd + 2 + 12 + 4;
    QByteArray out("II", 2);
    put16(out, 42);
    put32(out, ifd0);
    QByteArray texts;
    const auto ascii = [&](quint16 tag, const QByteArray &text) {
        put16(out, tag);
        put16(out, 2);  // ASCII
        put32(out, quint32(text.size()));
        put32(out, data + quint32(texts.size()));
        texts += text;
    };
    put16(out, 3);
    ascii(0x010f, make);
    ascii(0x0110, model);
    put16(out, 0x8769);  // the EXIF IFD
    put16(out, 4);       // LONG
    put32(out, 1);
    put32(out, exifIfd);
    put32(out, 0);
    put16(out, 1);
    ascii(0x9003, time);  // DateTimeOriginal
    put32(out, 0);
    return out + texts;
}

}  // namespace

QByteArray photo(const PhotoTag &tag, int w, int h, const QString &captureTime)
{
    // Rows of a crop seen from above, drifting with the position, and a
    // lighter track that moves across them.
    QImage image(w, h, QImage::Format_RGB32);
    const double phase = tag.longitude * 40000.0 + tag.latitude * 25000.0;
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const double row = std::sin((x + y * 0.3) / 9.0 + phase);
            const double track = std::exp(-std::pow((x - w * 0.5 - 60.0 * std::sin(phase)) / 14.0, 2));
            const int g = int(110 + 40 * row + 80 * track);
            line[x] = qRgb(int(60 + 20 * row + 90 * track), qBound(0, g, 255), int(40 + 70 * track));
        }
    }
    // Encoded in memory only; the photo reaches its file through the door
    // (write() below), whole or not at all.
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "JPG", 85) || jpeg.size() < 2)
        return QByteArray();
    // The EXIF segment right after the start of image.
    const QByteArray tiff = exifBlock(captureTime);
    QByteArray app1("\xff\xe1", 2);
    const int length = 2 + 6 + tiff.size();
    app1.append(char(length >> 8)).append(char(length & 0xff));
    app1.append("Exif\0\0", 6);
    app1 += tiff;
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

bool write(const QString &folder, const std::vector<PhotoTag> &tags, QString *error)
{
    const QString made = AtomicFile::makeFolders(AtomicFile::nearestFolder(folder), folder);
    if (!made.isEmpty()) {
        if (error)
            *error = folder + QStringLiteral(": ") + made;
        return false;
    }
    int n = 0;
    for (const PhotoTag &tag : tags) {
        const qint64 utc = tag.time + kGpsEpochMs + kShutterDelayMs;
        const QString time = QDateTime::fromMSecsSinceEpoch(utc + kCameraClockMs, Qt::UTC)
                                 .toString(QStringLiteral("yyyy:MM:dd hh:mm:ss"));
        const QByteArray bytes = photo(tag, 320, 240, time);
        const QString path = folder + QStringLiteral("/DSC%1.JPG").arg(++n, 5, 10, QLatin1Char('0'));
        if (bytes.isEmpty()) {
            if (error)
                *error = path + QStringLiteral(": the JPEG encoder is missing");
            return false;
        }
        const AtomicFile::Written written = AtomicFile::write(path, bytes);
        if (!written) {
            if (error)
                *error = AtomicFile::failureText(path, written);
            return false;
        }
    }
    return true;
}

}  // namespace DemoPhotos
