/*
 * Runs one export step each time the thread is started: the mode set by startPause,
 * startExporting, canceled or deleteFile decides in run() whether to sleep, write the archive,
 * report a cancel or delete what was packed. The write puts a header and then a zip into an atomic
 * file. It packs every map and flight plan file, then every file in each log and project folder,
 * emits the copy signals for progress, and polls the mutex-guarded cancel flag between blocks. The
 * packed list and the durability reason it leaves behind drive the delete step, so deleteFile
 * depends on a successful write having run first.
 */
#include "database/zpx/zpxexportthread.h"

#include "atomicfile/atomicfile.h"

#include <QScopeGuard>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

using ZPX::Kind;

ZPXExportThread::ZPXExportThread(QObject *parent)
    : QThread(parent), m_places(ZPX::Places::fromData())
{
}

ZPXExportThread::ZPXExportThread(const ZPX::Places &places, QObject *parent)
    : QThread(parent), m_places(places)
{
}

ZPXExportThread::~ZPXExportThread()
{
    // Raises the cancel flag so that a running write stops at its next check. wait() then blocks
    // until run() has returned, and it must do so before the members that run() reads are
    // destroyed.
    terminateIt();
    wait();
}

void ZPXExportThread::setData(const QStringList &maps, const QStringList &flightplans,
                              const QStringList &logs, const QStringList &projects)
{
    m_maps = maps;
    m_flightplans = flightplans;
    m_logs = logs;
    m_projects = projects;
}

void ZPXExportThread::startPause()
{
    // run() reads the mode on the worker thread. Set it only while the thread is idle:
    // QThread::start does nothing on a running thread, so a new mode would otherwise change under
    // the step that is already running.
    m_mode = Pause;
    start(QThread::InheritPriority);
}

void ZPXExportThread::startExporting()
{
    m_mode = Write;
    start(QThread::InheritPriority);
}

void ZPXExportThread::canceled()
{
    m_mode = Remove;
    start(QThread::InheritPriority);
}

void ZPXExportThread::deleteFile()
{
    m_mode = Delete;
    start(QThread::InheritPriority);
}

void ZPXExportThread::terminateIt()
{
    // The test and the set share one lock with the final check in saveFile. A cancel therefore
    // either lands before the archive is marked as kept, or it is dropped.
    QMutexLocker lock(&m_mutex);
    if (!m_writeEnded)
        m_cancel = true;
}

bool ZPXExportThread::isTerminated() const
{
    QMutexLocker lock(&m_mutex);
    return m_cancel;
}

QString ZPXExportThread::itemFolder(Kind kind, const QString &name) const
{
    return m_places.folder(kind) + QLatin1Char('/') + name;
}

int ZPXExportThread::getMaxCount() const
{
    // Gives one step per map and per flight plan, plus one per regular, non-link file inside each
    // log and project folder. For example, 2 maps, 1 plan and a log of 3 files give 6. The folders
    // are read again in saveFile, so this count is only the progress total.
    int n = m_maps.size() + m_flightplans.size();
    for (const QString &name : m_logs)
        n += ZPX::itemFiles(itemFolder(Kind::Log, name)).size();
    for (const QString &name : m_projects)
        n += ZPX::itemFiles(itemFolder(Kind::Project, name)).size();
    return n;
}

void ZPXExportThread::run()
{
    switch (m_mode) {
    case Pause:
        msleep(500);
        break;
    case Write:
        m_result = saveFile();
        break;
    case Remove:
        // The archive is written to a temporary file that a cancel already
        // discarded; the file at the path, if any, belongs to the user.
        m_result = Cancelled;
        break;
    case Delete:
        m_result = deleteItems();
        break;
    default:
        break;
    }
}

int ZPXExportThread::saveFile()
{
    qDebug() << "[ZPXExportThread] saveFile START" << m_path;
    // Cleared so that a stopped or failed write does not pass on the packed items or the
    // durability reason of an earlier run to the delete step.
    m_packed.clear();
    m_error.clear();
    m_notDurable.clear();
    {
        QMutexLocker lock(&m_mutex);
        // Reset so that a cancel is accepted during this write even after an earlier write had
        // ended.
        m_writeEnded = false;
    }
    // Beside the target and moved into place only when complete: a cancel
    // or a failure leaves the old file as it was and no partial one.
    AtomicFile::Writer file(m_path);
    // The archive's failure: the system's reason when a write failed.
    const auto archiveFailed = [&](int result, int zipError) {
        // A failed device write wins over the zip code. Otherwise the code is shown, for example
        // "zip error 0" when a short write of the head is detected without a device failure.
        m_error = AtomicFile::failureText(m_path, file.failed() ? file.reason()
                                                                : QStringLiteral("zip error %1").arg(zipError));
        qWarning().noquote() << "[ZPXExportThread]" << m_error;
        return result;
    };
    if (!file.open())
        return archiveFailed(ArchiveFailed, 0);
    const int n = getMaxCount();
    int i = 0;
    QuaZip zip(&file);
    // Without auto-close, closing the zip leaves the device open, so the atomic file can still be
    // committed or cancelled after it.
    zip.setAutoClose(false);
    // Every way out but the commit abandons the archive (closed first, so
    // nothing is written into an abandoned file).
    auto abandon = qScopeGuard([&] {
        if (zip.isOpen())
            zip.close();
        file.cancel();
    });
    // Entries then carry their sizes in their local headers instead of trailing descriptors.
    zip.setDataDescriptorWritingEnabled(false);
    zip.setUtf8Enabled(true);
    if (!zip.open(QuaZip::mdCreate))
        return archiveFailed(ArchiveFailed, zip.getZipError());
    const QByteArray head =
        ZPX::makeHead(m_flightplans.size(), m_maps.size(), m_logs.size(), m_projects.size());
    // A short write of the header fails the whole archive.
    if (file.write(head) != head.size())
        return archiveFailed(ArchiveFailed, 0);

    QByteArray block;
    qint64 total = 0;
    // Copies one file into a new entry, checking the cancel flag per block.
    auto pack = [&](const QString &source, const QString &entry) -> int {
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly)) {
            m_error = AtomicFile::failureText(source, in.errorString());
            return SourceFailed;
        }
        QuaZipFile out(&zip);
        if (!out.open(QIODevice::WriteOnly, QuaZipNewInfo(entry, source), nullptr, 0,
                      Z_DEFLATED, Z_DEFAULT_COMPRESSION))
            return archiveFailed(EntryFailed, out.getZipError());
        for (;;) {
            if (cancelled()) {
                qDebug() << "******************************** TERMINATED! ************";
                return Stopped;
            }
            block.resize(int(ZPX::kBlockSize));
            const qint64 got = in.read(block.data(), block.size());
            if (got < 0) {
                m_error = AtomicFile::failureText(source, in.errorString());
                return SourceFailed;
            }
            if (got == 0)
                break;
            // The archive has no 64-bit sizes; files that grew after the
            // selection was measured must not overflow them.
            total += got;
            // The limit applies to the archive as a whole: a file that fits alone still fails here
            // once the files packed before it bring the running total past the limit.
            if (total > ZPX::kLimitBytes) {
                qWarning() << "[ZPXExportThread] more than the archive can hold at" << source;
                m_error = AtomicFile::failureText(source, tr("more than the archive can hold"));
                return EntryFailed;
            }
            if (out.write(block.constData(), got) != got)
                return archiveFailed(EntryFailed, out.getZipError());
        }
        out.close();
        // The entry counts as written only if the zip reports no error and the atomic file saw no
        // device failure while the data went through it.
        return out.getZipError() == ZIP_OK && !file.failed() ? int(Done)
                                                             : archiveFailed(EntryFailed, out.getZipError());
    };

    // Maps come first, then flight plans. Each is one file, stored under the top folder by the
    // case of suffix actually found on disk.
    const struct {
        Kind kind;
        const QStringList &names;
    } single[] = {{Kind::Map, m_maps}, {Kind::FlightPlan, m_flightplans}};
    for (const auto &list : single) {
        for (const QString &name : list.names) {
            if (cancelled())
                return Stopped;
            // Incremented before the emit, so progress runs from 1 to n.
            ++i;
            if (list.kind == Kind::Map)
                emit copyMap(name, i, n);
            else
                emit copyWP(name, i, n);
            const QString folder = m_places.folder(list.kind);
            const QString stored = ZPX::storedFileName(folder, name, ZPX::suffixOf(list.kind));
            // Empty when neither the lower-case nor the upper-case suffix names a regular,
            // non-link file. One missing item fails the whole export.
            if (stored.isEmpty()) {
                m_error = AtomicFile::failureText(folder + QLatin1Char('/') + name, tr("not found"));
                return SourceFailed;
            }
            const QString source = folder + QLatin1Char('/') + stored;
            const int r = pack(source, ZPX::entryName(list.kind, QString(), stored));
            if (r != Done)
                return r;
            // Recorded only after its entry was packed, so the delete step never touches an item
            // that is not in the archive.
            m_packed.append({list.kind, name, {source}});
        }
    }
    const struct {
        Kind kind;
        const QStringList &names;
    } folders[] = {{Kind::Log, m_logs}, {Kind::Project, m_projects}};
    for (const auto &list : folders) {
        for (const QString &name : list.names) {
            if (cancelled())
                return Stopped;
            const QString folder = itemFolder(list.kind, name);
            Item item{list.kind, name, {}};
            // Each file becomes the entry "top/name/file". An empty or linked folder packs
            // nothing, yet the item is still recorded with no files.
            for (const QString &fileName : ZPX::itemFiles(folder)) {
                ++i;
                const QString text = name + QStringLiteral(" - ") + fileName;
                if (list.kind == Kind::Log)
                    emit copyLog(text, i, n);
                else
                    emit copyPT(text, i, n);
                if (cancelled())
                    return Stopped;
                const QString source = folder + QLatin1Char('/') + fileName;
                const int r = pack(source, ZPX::entryName(list.kind, name, fileName));
                if (r != Done)
                    return r;
                item.files.append(source);
            }
            m_packed.append(item);
        }
    }

    {
        // The last cancel check before commit. From here on, terminateIt ignores requests, and the
        // dialog carries on to the delete step or closes.
        QMutexLocker lock(&m_mutex);
        if (m_cancel)
            return Stopped;
        m_writeEnded = true;  // from here on the archive is kept
    }
    zip.close();
    // The commit is attempted only when the zip closed cleanly and no device write failed.
    if (zip.getZipError() != ZIP_OK || file.failed() || !file.commit())
        return archiveFailed(ArchiveFailed, zip.getZipError());
    abandon.dismiss();
    // Non-empty when the commit succeeded but the sync of the folder did not; the delete step then
    // keeps every source.
    m_notDurable = file.durabilityReason();
    qDebug() << "[ZPXExportThread] saveFile END" << i << "files";
    return Done;
}

QString ZPXExportThread::unsureText() const
{
    return m_notDurable.isEmpty() ? QString() : AtomicFile::unsureText(m_path, m_notDurable);
}

// Acts on the items of the last write. It emits cleanUp first so the window switches to its busy
// state, and it always returns Done. What was removed goes to m_deleted, and what stayed goes to
// m_kept with a reason.
int ZPXExportThread::deleteItems()
{
    emit cleanUp();
    m_deleted.clear();
    m_kept.clear();
    for (const Item &item : qAsConst(m_packed)) {
        // The sources go only once the archive is sure to outlive a power cut.
        if (!m_notDurable.isEmpty()) {
            m_kept.append(tr("%1 (the archive may not survive a power cut: %2)").arg(item.name, m_notDurable));
            continue;
        }
        if (m_keep.contains(qMakePair(item.kind, item.name))) {
            m_kept.append(tr("%1 (still open)").arg(item.name));
            continue;
        }
        // Exactly the files that went into the archive; never a link's target.
        bool all = true;
        for (const QString &path : item.files)
            all = QFile::remove(path) && all;
        if (item.kind == Kind::Log || item.kind == Kind::Project) {
            // A folder goes only when nothing else is left in it.
            const QFileInfo info(itemFolder(item.kind, item.name));
            // A folder that is already gone counts as deleted. A file that failed to go above
            // leaves the folder non-empty, so rmdir fails and the item is kept.
            if ((info.exists() || info.isSymLink()) && !QDir().rmdir(itemFolder(item.kind, item.name))) {
                m_kept.append(tr("%1 (holds files that were not exported)").arg(item.name));
                continue;
            }
        } else if (!all) {
            m_kept.append(tr("%1 (cannot be deleted)").arg(item.name));
            continue;
        }
        m_deleted.append(item);
    }
    qDebug() << "[ZPXExportThread] deleted" << m_deleted.size() << "kept" << m_kept;
    return Done;
}
