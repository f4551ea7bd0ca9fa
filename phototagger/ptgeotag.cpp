#include "phototagger/ptgeotag.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include "atomicfile/atomicfile.h"
#include "exif/exifhandler.h"
#include "phototagger/ptphotofile.h"

namespace PTGeotag {

namespace {

const char *const Software = "Korvel Tarvendel by Brisolan Technologies GmbH";

void applyTags(ExifHandler &exif, const Tags &g)
{
    exif.setSoftware(QString::fromLatin1(Software));
    exif.setGPSLonLat(g.longitude, g.latitude);
    exif.setCameraPitch(g.pitch);
    exif.setCameraRoll(g.roll);
    exif.setGPSImgDirection(g.yaw);
    exif.setGPSAltitude(g.altitude);
    if (g.mapDatum)
        exif.setGPSMapDatum();
}

// A file read as a JPEG's head up to its scan and the rest, or whole into
// head when it is no JPEG.
QString readParts(const QString &from, QByteArray &head, QByteArray &rest)
{
    // A named pipe would wait for a writer.
    const QString notFile = AtomicFile::notAFile(from);
    if (!notFile.isEmpty())
        return AtomicFile::failureText(from, QStringLiteral("it is no file but %1").arg(notFile));
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return AtomicFile::failureText(from, in.errorString());
    head.clear();
    const qint64 headEnd = PTPhotoFile::jpegHeadEnd(in, head);
    if (headEnd < 0) {
        head += in.readAll();
        rest.clear();
    } else {
        rest = head.mid(int(headEnd)) + in.readAll();
        head.truncate(int(headEnd));
    }
    if (in.error() != QFileDevice::NoError)
        return AtomicFile::failureText(from, in.errorString());
    return QString();
}

QString writeParts(const QString &target, const QByteArray &head, const QByteArray &rest, AtomicFile::Mode mode,
                   const std::function<bool()> &mayCommit, int *osError = nullptr)
{
    AtomicFile::Writer out(target, mode);
    // The copies are checked whole before the next export keeps one, and
    // their sources stay: a sync per photo would halve the export's speed
    // (a kill still leaves no cut-off copy).
    out.setSynced(false);
    if (!out.open())
        return AtomicFile::failureText(target, out.reason());
    out.write(head);
    out.write(rest);
    if (mayCommit && !out.failed() && !mayCommit()) {
        out.cancel();
        return AtomicFile::failureText(target, QStringLiteral("the export was stopped"));
    }
    if (!out.commit()) {
        if (osError)
            *osError = out.osError();
        return AtomicFile::failureText(target, out.reason());
    }
    return QString();
}

}  // namespace

Tagged read(const Tags &g)
{
    Tagged t;
    QByteArray head;
    t.error = readParts(g.source, head, t.rest);
    if (!t.error.isEmpty())
        return t;
    ExifHandler exif;
    exif.loadExifFromBytes(head);
    applyTags(exif, g);
    if (!exif.saveExif(head))
        t.error = AtomicFile::failureText(g.source, QStringLiteral("its EXIF tags could not be written"));
    t.head = head;
    return t;
}

QString write(const Tags &g, const Tagged &t, const std::function<bool()> &mayCommit)
{
    QFileInfo target(g.target);
    if (!target.exists() && !target.isSymLink()) {
        if (!t.error.isEmpty())
            return t.error;
        int error = 0;
        const QString written = writeParts(g.target, t.head, t.rest, AtomicFile::Mode::NoReplace, mayCommit, &error);
        if (error != EEXIST)
            return written;
        // Another export into the same folder took the name meanwhile: what
        // it wrote is taken as any file found there.
        target.refresh();
    }
    if (target.isFile() && PTPhotoFile::isWhole(g.target)) {
        if (!target.isWritable())
            return AtomicFile::failureText(g.target, AtomicFile::systemReason(EACCES));
        // Kept: it gets the photo's tags and ours.
        ExifHandler exif;
        if (t.error.isEmpty())
            exif.loadExifFromBytes(t.head);
        applyTags(exif, g);
        QByteArray head, rest;
        const QString unread = readParts(g.target, head, rest);
        if (!unread.isEmpty())
            return unread;
        if (!exif.saveExif(head))
            return AtomicFile::failureText(g.target, QStringLiteral("its EXIF tags could not be written"));
        return writeParts(g.target, head, rest, AtomicFile::Mode::Replace, mayCommit);
    }
    if (!t.error.isEmpty())
        return t.error;
    return writeParts(g.target, t.head, t.rest, AtomicFile::Mode::Replace, mayCommit);
}

}  // namespace PTGeotag
