/*
 * Writes a ZIP archive through QuaZip into the AtomicFile writer `part`, and only `part.commit()`
 * gives the file its name at the target path. `Archive` expects its calls in order: `open()`, then
 * for each entry `begin()`, one or more `append()` and `end()`, then `commit()`; its destructor
 * cancels anything not committed. `pack()` runs that sequence on one thread using `sources()` and
 * `read()`. A file that can't be read goes to `leftOut`, a failed write stops with `error`, and a
 * cancel still commits the logs packed so far.
 */
#include "database/flightbook/logpack.h"

#include "atomicfile/atomicfile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>
#include <zlib.h>

struct LogPack::Archive::Private
{
    // `zip` writes into `&part`, so `part` must be built first; the member declaration order
    // guarantees this.
    explicit Private(const QString& target) : target(target), part(target), zip(&part) {}
    QString target;
    AtomicFile::Writer part;
    QuaZip zip;
    std::unique_ptr<QuaZipFile> entry;
    // `error` is set only by `fail()`; `unsure` is set only after a commit whose result the writer
    // reports as not durable.
    QString error, unsure;
    bool committed = false;

    // The archive's own failure: the system's reason when a write failed.
    bool fail(int zipError)
    {
        // When the writer itself records a failure, its reason is used, because the QuaZip code
        // alone would not say what the system reported.
        const QString why = part.failed() ? part.reason() : QStringLiteral("zip error %1").arg(zipError);
        qDebug() << "error writing zipfile" << target << why;
        error = AtomicFile::failureText(target, why);
        return false;
    }
};

LogPack::Archive::Archive(const QString& zipPath) : d(new Private(QFileInfo(zipPath).absoluteFilePath()))
{
    // With auto-close off, closing the zip leaves `part` open, so `commit()` or `cancel()` still
    // decides what happens to the file.
    d->zip.setAutoClose(false);
}

LogPack::Archive::~Archive()
{
    // Closed first, so nothing is written into an abandoned file.
    d->entry.reset();
    if (d->zip.isOpen())
        d->zip.close();
    // A committed archive has its name, so it must not be cancelled.
    if (!d->committed)
        d->part.cancel();
}

bool LogPack::Archive::open()
{
    if (!d->part.open())
        return d->fail(0);
    if (!d->zip.open(QuaZip::mdCreate))
        return d->fail(d->zip.getZipError());
    return true;
}

bool LogPack::Archive::begin(const Source& source)
{
    // The entry takes the listed name, time and permissions, for example "2017.05.01/a.log".
    QuaZipNewInfo info(source.entry);
    info.dateTime = source.modified;
    info.setPermissions(source.permissions);
    // Each `begin()` replaces the previous entry, so the entry before must already have been
    // ended.
    d->entry = std::make_unique<QuaZipFile>(&d->zip);
    // The entry goes into the archive's door writer: checked like every
    // write to it, the archive named only once committed whole.
    if (!d->entry->open(QIODevice::WriteOnly, info, nullptr, 0, Z_DEFLATED, Z_DEFAULT_COMPRESSION))
        return d->fail(d->zip.getZipError());
    return true;
}

bool LogPack::Archive::append(const QByteArray& bytes)
{
    // A short write counts as a failure, like an error.
    if (d->entry->write(bytes) != bytes.size())
        return d->fail(d->entry->getZipError());
    return true;
}

bool LogPack::Archive::end()
{
    // Closing the entry flushes its deflated data, so errors only show after `close()`; the writer
    // is checked too, since a failed device write may appear only there.
    d->entry->close();
    const int zipError = d->entry->getZipError();
    d->entry.reset();
    if (zipError != ZIP_OK || d->part.failed())
        return d->fail(zipError);
    return true;
}

bool LogPack::Archive::commit(const std::function<bool()>& mayName)
{
    // Closing the zip writes its directory; any failure there must be caught before the file is
    // named.
    d->zip.close();
    if (d->zip.getZipError() != ZIP_OK || d->part.failed())
        return d->fail(d->zip.getZipError());
    // A refusal returns false without setting `error`, so callers can tell a withdrawn naming from
    // a failure.
    if (mayName && !mayName())
        return false;
    if (!d->part.commit())
        return d->fail(0);
    // Set before the durability check so the destructor never cancels a named file.
    d->committed = true;
    if (!d->part.durable())
        d->unsure = AtomicFile::unsureText(d->target, d->part.durabilityReason());
    return true;
}

qint64 LogPack::Archive::size() const
{
    return d->part.size();
}

QString LogPack::Archive::error() const
{
    return d->error;
}

QString LogPack::Archive::unsure() const
{
    return d->unsure;
}

QString LogPack::zipFileName(const QString& typed)
{
    // The check ignores case: "Log.ZIP" is kept as typed, and "log" becomes "log.zip".
    if (typed.toLower().endsWith(QLatin1String(".zip")))
        return typed;
    return typed + QStringLiteral(".zip");
}

QList<LogPack::Source> LogPack::sources(const QString& logFolder)
{
    const QDir dir(QDir(logFolder).absolutePath());
    qDebug() << "Log Location:" << dir.absolutePath();
    QList<Source> out;
    // Only files directly in the folder are taken, in no set order; each entry prefix is just the
    // folder's last component, so "/data/2017.05.01" with "a.log" gives "2017.05.01/a.log".
    for (const QFileInfo& file : dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted))
        out.append({file.absoluteFilePath(), dir.dirName() + QLatin1Char('/') + file.fileName(), file.size(),
                    file.lastModified(), file.permissions()});
    return out;
}

bool LogPack::read(const Source& source, qint64 offset, qint64 max, QByteArray* bytes)
{
    QFile in(source.path);
    // Near the end of a file, `want` is less than `max`: with size 10 MiB, offset 8 MiB and max 4
    // MiB, 2 MiB is read.
    const qint64 want = qMin(max, source.size - offset);
    if (!in.open(QIODevice::ReadOnly) || (offset > 0 && !in.seek(offset))) {
        qDebug() << "logfile open failed" << source.path;
        return false;
    }
    const QByteArray got = in.read(want);
    // A file that shrank since it was listed gives fewer bytes than `want` and fails.
    if (in.error() != QFileDevice::NoError || got.size() != want) {
        qDebug() << "logfile open failed" << source.path;
        return false;
    }
    bytes->append(got);
    return true;
}

LogPack::Result LogPack::pack(const QStringList& logFolders, const QString& zipPath,
                              const std::function<bool(Step, const QString&)>& proceed)
{
    Result r;
    Archive archive(zipPath);
    if (!archive.open()) {
        r.error = archive.error();
        return r;
    }
    for (const QString& folder : logFolders) {
        // A refusal before a log leaves `logsPacked` at the logs already finished.
        if (proceed && !proceed(NextLog, folder)) {
            r.cancelled = true;
            break;
        }
        for (const Source& source : sources(folder)) {
            if (proceed && !proceed(NextFile, source.path)) {
                r.cancelled = true;
                break;
            }
            QByteArray bytes;
            if (!read(source, 0, source.size, &bytes)) {
                r.leftOut << source.entry;
                continue;
            }
            if (!archive.begin(source) || !archive.append(bytes) || !archive.end()) {
                r.error = archive.error();
                // Leaving here destroys `archive`, which cancels its unnamed file.
                return r;  // the partial archive goes with archive
            }
            qDebug() << "loglocation+name written" << source.entry;
        }
        if (r.cancelled)
            break;
        // A log counts as packed even when some of its files went to `leftOut`.
        ++r.logsPacked;
    }
    // Reached after a cancel too, so the archive is named with the logs packed so far; with no
    // folders it is committed empty.
    if (!archive.commit()) {
        r.error = archive.error();
        return r;
    }
    r.created = true;
    r.unsure = archive.unsure();
    return r;
}
