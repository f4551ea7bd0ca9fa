// Reading half of ExifHandler: loading a file and the getters.
#include "exif/exifhandler.h"

#include <QDir>
#include <QFile>

#include <exiv2/error.hpp>
#include <exiv2/exif.hpp>
#include <exiv2/image.hpp>

#include "atomicfile/atomicfile.h"

// The load's result is not kept: after a failed load the set is empty and the getters give empty
// values.
ExifHandler::ExifHandler(const QString &path)
    : QObject(nullptr)
    , m_exif(new Exiv2::ExifData)
{
    initializeLibrary();
    loadExif(path);
}

bool ExifHandler::loadExif(const QString &path)
{
    // Native separators for Exiv2, which takes the path as the bytes from QFile::encodeName.
    const QString nativePath = QDir::toNativeSeparators(path);
    // What is no file (a named pipe would wait for a writer) is not opened.
    if (!AtomicFile::notAFile(path).isEmpty()) {
        qCDebug(lcExifHandler) << "loadExif: " << nativePath << " is no file.";
        return false;
    }
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(QFile::encodeName(nativePath).toStdString());
        if (!image.get()) {
            qCDebug(lcExifHandler) << "loadExif: " << nativePath << " could not be read.";
            return false;
        }
        // A damaged file throws here; the held set stays as it was.
        image->readMetadata();
        *m_exif = image->exifData();
    } catch (const Exiv2::AnyError &e) {
        qCDebug(lcExifHandler) << "loadExif: " << e.what();
        return false;
    } catch (const std::exception &e) {
        qCDebug(lcExifHandler) << "loadExif: " << e.what();
        return false;
    }
    // The held set was replaced before this test, so an image without EXIF leaves an empty set
    // behind, not the old tags.
    if (m_exif->empty()) {
        qCDebug(lcExifHandler) << "loadExif: " << nativePath << " has no EXIF data.";
        return false;
    }
    return true;
}

// Like loadExif without the file check: the set is replaced by the image's tags, and false comes
// back on an error or an empty set.
bool ExifHandler::loadExifFromBytes(const QByteArray &imageData)
{
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(
            reinterpret_cast<const Exiv2::byte *>(imageData.constData()), long(imageData.size()));
        if (!image.get())
            return false;
        image->readMetadata();
        *m_exif = image->exifData();
    } catch (const Exiv2::AnyError &e) {
        qCDebug(lcExifHandler) << "loadExif from memory:" << e.what();
        return false;
    } catch (const std::exception &e) {
        qCDebug(lcExifHandler) << "loadExif from memory:" << e.what();
        return false;
    }
    return !m_exif->empty();
}

const Exiv2::Value &ExifHandler::findKey(const std::string &key) const
{
    // An ill-formed key string throws from the ExifKey constructor, so a caller's catch of
    // AnyError covers both a bad and a missing key.
    const Exiv2::ExifKey exifKey(key);
    const auto it = m_exif->findKey(exifKey);
    if (it == m_exif->end())
        throw Exiv2::Error(Exiv2::kerErrorMessage, "No such key " + key);
    // The reference points into the held set and stays valid only until the set changes.
    return it->value();
}

QString ExifHandler::textOf(const char *key) const
{
    // Empty when the key is missing; the miss is logged.
    QString text;
    try {
        text = QString::fromStdString(findKey(key).toString());
    } catch (const Exiv2::AnyError &e) {
        qCDebug(lcExifHandler) << e.what();
    }
    return text;
}

QString ExifHandler::textOf(const char *imageKey, const char *photoKey) const
{
    // The photo directory wins; the image directory is the fallback.
    QString text;
    // Both keys are read in turn: a missing photo key leaves the image text, and both missing give
    // an empty text.
    try {
        text = QString::fromStdString(findKey(imageKey).toString());
    } catch (const Exiv2::AnyError &e) {
        qCDebug(lcExifHandler) << e.what();
    }
    try {
        text = QString::fromStdString(findKey(photoKey).toString());
    } catch (const Exiv2::AnyError &e) {
        qCDebug(lcExifHandler) << e.what();
    }
    return text;
}

QString ExifHandler::getDateTimeOriginalString() const
{
    return textOf("Exif.Photo.DateTimeOriginal");
}

QDateTime ExifHandler::getDateTimeOriginal() const
{
    QDateTime result;
    try {
        const QString text = QString::fromStdString(findKey("Exif.Photo.DateTimeOriginal").toString());
        // A text not in this form gives an invalid QDateTime, as does a missing key.
        result = QDateTime::fromString(text, QStringLiteral("yyyy:MM:dd hh:mm:ss"));
    } catch (const Exiv2::AnyError &e) {
        qCDebug(lcExifHandler) << e.what();
    }
    return result;
}

QString ExifHandler::getExposureTime() const
{
    return textOf("Exif.Image.ExposureTime", "Exif.Photo.ExposureTime");
}

QString ExifHandler::getFNumber() const
{
    return textOf("Exif.Image.FNumber", "Exif.Photo.FNumber");
}

QString ExifHandler::getFocalLength() const
{
    return textOf("Exif.Image.FocalLength", "Exif.Photo.FocalLength");
}

QString ExifHandler::getFocalLength35mm() const
{
    return textOf("Exif.Photo.FocalLengthIn35mmFilm");
}

QSize ExifHandler::getImageSize() const
{
    QSize size;
    try {
        // toLong(0) takes the first component; if either key is missing the size stays QSize(),
        // which is invalid.
        const long width = findKey("Exif.Photo.PixelXDimension").toLong(0);
        const long height = findKey("Exif.Photo.PixelYDimension").toLong(0);
        size = QSize(static_cast<int>(width), static_cast<int>(height));
    } catch (const Exiv2::AnyError &e) {
        qCDebug(lcExifHandler) << e.what();
    }
    return size;
}

QString ExifHandler::getMake() const
{
    return textOf("Exif.Image.Make");
}

QString ExifHandler::getModel() const
{
    return textOf("Exif.Image.Model");
}

QString ExifHandler::getOrientation() const
{
    return textOf("Exif.Image.Orientation");
}
