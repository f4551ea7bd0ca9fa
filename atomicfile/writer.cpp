// A file written whole: built under a temporary's name, every write
// checked, synced, then renamed to its name. The one-call forms and the
// copy.
#include "atomicfile/atomicfile.h"
#include "atomicfile/internal.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <unistd.h>

namespace AtomicFile {

using namespace detail;

namespace {

constexpr qint64 BufferSize = 256 * 1024;

}  // namespace

Writer::Writer(const QString &path, Mode mode) : m_path(path), m_mode(mode) {}

Writer::~Writer()
{
    if (m_fd >= 0 && !m_ended)
        qWarning().noquote() << "[AtomicFile]" << m_path
                             << "was left without commit or cancel; its old contents stay";
    if (!m_committed)
        removeTemp();
}

bool Writer::open(OpenMode mode)
{
    if (isOpen())
        return !failed();
    if (mode & QIODevice::ReadOnly)
        return fail(EINVAL, tr("a file being written cannot be read"));
    int keptMode = -1;  // the permissions of the file replaced
    if (m_mode == Mode::Replace) {
        // A link stays: the file it leads to is the one replaced.
        if (const int err = resolveLinks(m_path, &m_real))
            return fail(err);
        // Only a file may be replaced: a rename over a device, a pipe or a
        // folder would put a file in its place.
        struct stat target;
        const QByteArray real = encoded(m_real);
        if (::lstat(real.constData(), &target) == 0) {
            if (S_ISDIR(target.st_mode))
                return fail(EISDIR);
            if (!S_ISREG(target.st_mode))
                return fail(EINVAL, tr("not a regular file"));
            if (const int err = writable(real, target))
                return fail(err);
            keptMode = int(target.st_mode & 07777);
        }
    } else {
        m_real = physicalPath(m_path);
    }
    const QString folder = QFileInfo(m_real).absolutePath();
    sweepBeforeWrite(folder);
    m_syncReachesDevice = fileSystemSyncReachesDevice(folder);
    m_folder = folder;
    m_device = deviceOf(folder);
    m_fd = openTemp(m_real, &m_temp);
    if (m_fd < 0) {
        m_temp.clear();
        return fail(errno);
    }
    holdName(m_temp);
    // A replaced file keeps its permissions.
    if (keptMode >= 0)
        ::fchmod(m_fd, mode_t(keptMode));
    m_buffer.reserve(int(BufferSize));
    QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    return true;
}

bool Writer::fail(int err, const QString &what)
{
    if (!failed()) {
        m_errno = err;
        m_reason = what;
        // A drive that went away is told as that, not as what the system
        // said of the write it refused, whenever it went (before the file
        // began too); so is a folder being assembled that went away.
        if (m_reason.isEmpty() && driveError(err) && !m_folder.isEmpty())
            m_reason = goneReason(m_folder, m_device, err);
        if (m_reason.isEmpty())
            m_reason = refusedName(QFileInfo(m_path).fileName(), m_folder, err);
        if (m_reason.isEmpty())
            m_reason = systemReason(err);
        setErrorString(m_reason);
    }
    return false;
}

bool Writer::writeAll(const char *p, qint64 left)
{
    while (left > 0) {
        const ssize_t n = writeAt(m_fd, p, size_t(left), m_filePos);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        if (n == 0)
            return fail(EIO);
        // A short write is followed by another, which then reports the
        // reason (a full disk) instead of passing unnoticed.
        p += n;
        left -= n;
        m_filePos += n;
    }
    return true;
}

bool Writer::flushBuffer()
{
    const bool ok = writeAll(m_buffer.constData(), m_buffer.size());
    m_buffer.resize(0);  // keeps the reserved block
    return ok;
}

qint64 Writer::writeData(const char *data, qint64 len)
{
    if (m_fd < 0 || failed())
        return -1;
    const qint64 at = pos();
    if (at != m_filePos + m_buffer.size()) {
        if (!flushBuffer())
            return -1;
        m_filePos = at;
    }
    if (m_buffer.size() + len > BufferSize && !flushBuffer())
        return -1;
    if (len >= BufferSize) {
        if (!writeAll(data, len))  // large blocks go straight to the file
            return -1;
    } else {
        m_buffer.append(data, int(len));
    }
    m_size = qMax(m_size, at + len);
    return len;
}

bool Writer::copyInKernel(int in, qint64 *copied)
{
    *copied = 0;
    if (m_fd < 0 || failed())
        return false;
    if (m_size != 0 || !m_buffer.isEmpty())
        return true;
    loff_t at = 0;
    for (;;) {
        const ssize_t n = stepOn(Steps::Kind::Write, m_fd) != 0
                              ? -1
                              : ::copy_file_range(in, nullptr, m_fd, &at, size_t(1) << 30, 0);
        if (n > 0)
            continue;
        if (n == 0)
            break;
        if (errno == EINTR)
            continue;
        // A full disk is the target's; anything else (no such copy on this
        // file system, a read error) is left to the plain copy to tell.
        if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT) {
            fail(errno);
            return false;
        }
        break;
    }
    *copied = qint64(at);
    m_filePos = at;
    m_size = at;
    return true;
}

qint64 Writer::readData(char *, qint64)
{
    return -1;
}

bool Writer::seek(qint64 to)
{
    if (to < 0 || m_fd < 0 || failed())
        return false;
    return QIODevice::seek(to);
}

bool Writer::commit()
{
    if (m_committed)
        return true;
    m_ended = true;
    if (m_fd < 0) {
        if (!failed())
            fail(EBADF, tr("the file was not opened"));
        removeTemp();
        return false;
    }
    if (failed() || !flushBuffer()) {
        removeTemp();
        return false;
    }
    // The data reaches the disk before the name changes, so a power cut
    // leaves the old file or the new one, never an empty one. An unsynced
    // file is left to its caller's one sync of the file system, but where
    // that sync does not reach the device, the file is synced itself.
    const bool syncData = m_synced || !m_syncReachesDevice;
    if (syncData && syncFileData(m_fd, true) != 0) {
        fail(errno);
        removeTemp();
        return false;
    }
    if (syncData)
        notify(Simulation::Step::FileSynced, m_temp);
    // Without a sync, the data is at least handed to the file system before
    // the rename: some say only then that they could not take it.
    if (!syncData && flushAtClose(m_fd) != 0) {
        fail(errno);
        removeTemp();
        return false;
    }
    // On a share used from two machines, another's sweep may have taken the
    // file: told so, never a name without its bytes.
    const QString lost = lostReason(m_folder, m_device, [this] { return stillNamed(m_fd, encoded(m_temp)); },
                                    tr("another program removed the file while it was written"));
    if (!lost.isEmpty()) {
        fail(ENOENT, lost);
        removeTemp();
        return false;
    }
    // Renamed while still open and locked: a sweep never sees it unlocked
    // under its temporary name.
    const QByteArray src = encoded(m_temp), dst = encoded(m_real);
    const bool renamed = m_mode == Mode::Replace ? renameAt(src.constData(), dst.constData()) == 0
                                                 : renameNoReplace(m_temp, m_real);
    if (!renamed) {
        const int err = errno;
        // Taken between the check and the rename.
        if (err == ENOENT && !stillNamed(m_fd, src) && goneReason(m_folder, m_device, err).isEmpty())
            fail(err, tr("another program removed the file while it was written"));
        fail(err);
        removeTemp();
        return false;
    }
    releaseName(m_temp);
    m_temp.clear();
    notify(Simulation::Step::NameTaken, m_real);
    const int fd = m_fd;
    m_fd = -1;
    QIODevice::close();
    m_committed = true;
    // The old file is gone now: whatever follows, the new one has its name.
    // It survives a power cut once its folder is synced (here, or by the
    // caller after its series of files), and only then may a source be
    // deleted (durable()).
    if (::close(fd) != 0 && errno != EINTR)
        m_durabilityReason = systemReason(errno);
    else if (m_synced && m_folderSynced && !syncFolderOf(m_real))
        m_durabilityReason = systemReason(errno);
    if (!m_durabilityReason.isEmpty())
        qWarning().noquote() << "[AtomicFile]" << m_path << "is written, but its name may not survive a power cut:"
                             << m_durabilityReason;
    return true;
}

void Writer::cancel()
{
    m_ended = true;
    removeTemp();
    if (isOpen())
        QIODevice::close();
}

void Writer::removeTemp()
{
    // Unlinked before the close: the lock holds until the name is gone.
    // Some file systems refuse to remove an open file (ntfs-3g when full):
    // then once it is closed.
    const QByteArray temp = encoded(m_temp);
    const bool left = !temp.isEmpty() && unlinkOpen(temp.constData()) != 0 && errno != ENOENT;
    if (!m_temp.isEmpty())
        releaseName(m_temp);
    m_temp.clear();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (left && removeAt(AT_FDCWD, temp.constData()) != 0 && errno != ENOENT)
        qWarning().noquote() << "[AtomicFile] the temporary file" << QFile::decodeName(temp)
                             << "could not be removed -" << systemReason(errno);
    m_buffer.clear();
}

Written write(const QString &path, const std::function<bool(QIODevice &)> &writer, Mode mode)
{
    Written answer;
    Writer file(path, mode);
    if (!file.open()) {
        answer.reason = file.reason();
        return answer;
    }
    const bool ok = writer(file);
    if (!ok || file.failed()) {
        // The system's reason comes first: the writer may only have seen
        // that a write did not go through.
        answer.reason = file.failed() ? file.reason() : QStringLiteral("writing was abandoned");
        file.cancel();
        return answer;
    }
    if (!file.commit()) {
        answer.reason = file.reason();
        return answer;
    }
    answer.done = true;
    answer.durable = file.durable();
    answer.durabilityReason = file.durabilityReason();
    return answer;
}

bool copy(const QString &from, const QString &to, Mode mode, QString *sourceError, QString *targetError,
          bool synced)
{
    QFile in;
    if (!openToRead(in, from, sourceError))
        return false;
    Writer out(to, mode);
    out.setSynced(synced);
    if (!out.open()) {
        if (targetError)
            *targetError = out.reason();
        return false;
    }
    // In the kernel where it can (no copy through this process, as cp does);
    // the rest by plain reads and writes, which also name the side that failed.
    qint64 copied = 0;
    if (!out.copyInKernel(in.handle(), &copied)) {
        if (targetError)
            *targetError = out.reason();
        out.cancel();
        return false;
    }
    if (copied > 0 && !(in.seek(copied) && out.seek(copied))) {
        if (sourceError)
            *sourceError = in.errorString();
        out.cancel();
        return false;
    }
    for (;;) {
        const QByteArray block = in.read(1 << 20);
        if (block.isEmpty() || out.write(block) != block.size())
            break;
    }
    if (in.error() != QFileDevice::NoError) {
        out.cancel();
        if (sourceError)
            *sourceError = in.errorString();
        return false;
    }
    if (!out.commit()) {
        if (targetError)
            *targetError = out.reason();
        return false;
    }
    return true;
}

Written write(const QString &path, const QByteArray &content, Mode mode)
{
    return write(path, [&](QIODevice &dev) { return dev.write(content) == content.size(); }, mode);
}

}  // namespace AtomicFile
