#pragma once
// Previews of a project's photos. A photo is decoded once, at its preview's
// size; the JPEG library's complaints about its image data (a file cut off,
// corrupt scan data) make it a damaged photo, whose preview then carries a
// note saying so, so the project's window can tell without decoding the
// photo again.
#include <QImage>
#include <QString>
#include <QStringList>

namespace PTPhotoImage {

enum class Condition {
    Good,        // decoded without complaint
    Damaged,     // decoded, but the decoder found image data missing or corrupt
    Unreadable,  // no image at all
};

struct Decoded {
    QImage image;  // null when unreadable
    Condition condition = Condition::Unreadable;
    QString reason;  // the decoder's first complaint, for the log
};

// Whether the bytes begin as a JPEG does (FF D8 FF).
bool isJpeg(const QByteArray &head);

// Decodes a JPEG to width pixels wide (height in proportion, integer
// division, at least 1), with the library's own reduced-size decoding where
// it fits, smoothly scaled the rest of the way. Every scan is read whole,
// so data missing anywhere is found.
Decoded decodeJpeg(const QByteArray &data, int width);

// The photo at path, as above: JPEGs (by their bytes) through decodeJpeg,
// other formats through Qt's readers, which are Good when they decode.
Decoded readScaled(const QString &path, int width);

// Encodes a preview as JPEG and writes it through the write door; the
// preview of a photo that is not good carries the note. Errors come as
// "<file>: <reason>".
bool savePreview(const QImage &image, const QString &path, Condition photo, QString *error = nullptr);

// The note: a JPEG comment segment (FF FE) of exactly these bytes.
QByteArray damageNote();
// Inserts the note into encoded JPEG bytes, after their JFIF segment.
QByteArray withDamageNote(const QByteArray &jpeg);
// Whether the JPEG head in bytes carries the note before its first scan.
bool hasDamageNote(const QByteArray &head);
// Whether the preview file at path carries it (reads its first bytes only).
bool previewSaysDamaged(const QString &path);

// The message that names photos found damaged while they were added.
QString damagedTitle();
QString damagedText(const QStringList &names);

}  // namespace PTPhotoImage
