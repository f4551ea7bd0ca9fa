/*
 * Encodes a QImage into memory in the format named by the file's suffix, adds EXIF tags built from
 * the AraHeader for tag-carrying formats, and hands the bytes to AtomicFile in one write. Failing
 * to tag does not fail the export: the plain bytes are written and the result says
 * WrittenWithoutTags.
 */
#include "thermal/editor/thimageexport.h"

#include <QBuffer>
#include <QDateTime>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>


#include "atomicfile/atomicfile.h"
#include "exif/exifhandler.h"
#include "thermal/araheader.h"

namespace THImageExport {

QByteArray formatOf(const QString &fileName)
{
    // "Shot.JPG" gives "jpg"; a name without a suffix gives an empty format.
    return QFileInfo(fileName).suffix().toLower().toLatin1();
}

bool takesTags(const QString &fileName)
{
    const QByteArray format = formatOf(fileName);
    // Only the exact suffixes "jpg" and "tif" count, so a ".jpeg" or ".tiff" name is written
    // without tags.
    return format == "jpg" || format == "tif";
}

Result write(const QImage &image, const AraHeader &header, const QString &fileName, QString *error,
             const std::function<bool()> &mayCommit)
{
    auto fail = [&](const QString &reason) {
        if (error)
            *error = AtomicFile::failureText(fileName, reason);
        return Result::Failed;
    };
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The writer's format comes from the file name's suffix; the quality of 100 applies to formats
    // whose writers use it.
    QImageWriter writer(&buffer, formatOf(fileName));
    writer.setQuality(100);
    if (!writer.write(image))
        return fail(writer.errorString());
    buffer.close();

    bool tagged = true;
    if (takesTags(fileName)) {
        ExifHandler exif;
        exif.setModel(QStringLiteral("Tau 640"));
        exif.setMake(QStringLiteral("FLIR"));
        exif.setSoftware(QStringLiteral("Korvel Tarvendel"));
        // The header's integer fields are scaled down by fixed factors before they go into the
        // tags.
        exif.setGPSLonLat(header.longitude() / 10000000.0, header.latitude() / 10000000.0);
        exif.setCameraPitch(header.cameraPitch() / 100.0);
        exif.setCameraRoll(header.cameraRoll() / 100.0);
        exif.setGPSImgDirection(header.yaw() / 100.0);
        exif.setImageSize(image.size());
        exif.setGPSAltitude(header.altitude() / 1000.0);
        exif.setGPSMapDatum();
        exif.setDateTime(QDateTime::fromMSecsSinceEpoch(header.gpsMSecsSinceEpoch(), Qt::UTC));
        // Tags go into a copy, so when saveExif fails the plain encoded bytes are still the ones
        // written.
        QByteArray taggedBytes = bytes;
        tagged = exif.saveExif(taggedBytes);
        if (tagged)
            bytes = taggedBytes;
    }
    const AtomicFile::Written written = AtomicFile::write(fileName, [&](QIODevice &device) {
        // A short write, or a mayCommit that answers false, makes the callback return false and
        // AtomicFile keeps the old file.
        return device.write(bytes) == bytes.size() && (!mayCommit || mayCommit());
    });
    if (!written)
        return fail(written.reason);
    // After a write, error is either cleared or holds the unsure text, so Written with a non-empty
    // error means written but not known to be on the drive.
    if (error)
        *error = written.durable ? QString() : AtomicFile::unsureText(fileName, written.durabilityReason);
    return tagged ? Result::Written : Result::WrittenWithoutTags;
}

}  // namespace THImageExport
