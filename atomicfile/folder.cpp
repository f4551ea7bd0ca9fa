// A folder assembled under a temporary's name, marked as the door's, and
// renamed to its name whole.
#include "atomicfile/atomicfile.h"
#include "atomicfile/internal.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <unistd.h>

namespace AtomicFile {

using namespace detail;

Folder::Folder(const QString &target) : m_target(physicalPath(target)) {}

Folder::~Folder()
{
    if (!m_committed)
        cancel();
}

bool Folder::fail(int err, const QString &what)
{
    m_errno = err;
    m_reason = what;
    if (m_reason.isEmpty() && driveError(err))
        m_reason = goneReason(QFileInfo(m_target).absolutePath(), m_device, err);
    if (m_reason.isEmpty())
        m_reason = refusedName(QFileInfo(m_target).fileName(), QFileInfo(m_target).absolutePath(), err);
    if (m_reason.isEmpty())
        m_reason = systemReason(err);
    return false;
}

bool Folder::open()
{
    if (m_fd >= 0)
        return true;
    sweepBeforeWrite(QFileInfo(m_target).absolutePath());
    m_device = deviceOf(QFileInfo(m_target).absolutePath());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString temp = tempName(m_target);
        const QByteArray name = encoded(temp);
        if (makeFolderAt(Steps::Kind::MakeFolder, AT_FDCWD, name.constData(), 0777) != 0) {
            if (errno == EEXIST)
                continue;
            return fail(errno);
        }
        const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Empty and not yet locked, it may have gone to another writer's
        // sweep already: then again under another name.
        if (fd < 0 && errno == ENOENT)
            continue;
        if (fd < 0) {
            const int err = errno;
            removeAt(AT_FDCWD, name.constData(), AT_REMOVEDIR);
            return fail(err);
        }
        // Locked like a file being written, where the file system has
        // locks; a sweep that took the folder between its creation and the
        // lock has removed it (it was empty): then again.
        if (lockFd(fd) != 0 && lockedByOther(errno)) {
            ::close(fd);
            continue;
        }
        if (!stillNamed(fd, name)) {
            ::close(fd);
            continue;
        }
        if (!markStaging(fd, encoded(QFileInfo(m_target).fileName()))) {
            const int err = errno;
            ::close(fd);
            discardPath(temp);
            return fail(err);
        }
        m_fd = fd;
        m_temp = temp;
        holdName(m_temp);
        return true;
    }
    return fail(EEXIST);
}

bool Folder::commit()
{
    if (m_committed)
        return true;
    if (m_fd < 0) {
        m_errno = EBADF;
        m_reason = QStringLiteral("the folder was not created");
        return false;
    }
    // What was written into it reaches the disk before it takes its name:
    // a power cut then leaves it whole or absent. A caller's one sync of the
    // file system stands in for this only where it reaches the device.
    const QString parent = QFileInfo(m_target).absolutePath();
    QString failed;
    if ((m_synced || !fileSystemSyncReachesDevice(parent)) && !syncBelow(m_fd, m_temp, &failed)) {
        // Named as it would stand in the finished folder.
        const int err = errno;
        const QString file = failed.startsWith(m_temp) ? m_target + failed.mid(m_temp.size()) : failed;
        const QString gone = driveError(err) ? goneReason(parent, m_device, err) : QString();
        return fail(err, failureText(file, gone.isEmpty() ? systemReason(err) : gone));
    }
    // On a share used from two machines, another's sweep may have taken the
    // folder or begun to: told so, never a folder with files missing. Where
    // the folder it goes to is gone too, the drive went away.
    const QString lost = lostReason(
        parent, m_device, [this] { return markedStaging(m_fd) && stillNamed(m_fd, encoded(m_temp)); },
        QLatin1String(TakenReason));
    if (!lost.isEmpty())
        return fail(ENOENT, lost);
    // A note beside it until its mark is gone: a kill once it has its
    // name leaves what the next sweep of the folder it stands in finds.
    FinishingNote note(parent, encoded(QFileInfo(m_target).fileName()));
    // Marked until it has its name: a kill before the rename, or a failed
    // one, leaves a folder the sweep and cancel() know as the door's.
    if (!renameNoReplace(m_temp, m_target)) {
        const int err = errno;
        if (err == ENOENT && !stillNamed(m_fd, encoded(m_temp)) && goneReason(parent, m_device, err).isEmpty())
            return fail(err, QLatin1String(TakenReason));
        return fail(err);
    }
    releaseName(m_temp);
    m_temp.clear();
    notify(Simulation::Step::NameTaken, m_target);
    // The mark is looked for under the new name: a driver that loses a
    // folder's content at a rename (FAT through FUSE) or a sweep elsewhere
    // has left it without its files.
    const QByteArray mark = encoded(m_target + QLatin1Char('/') + QLatin1String(StagingMark));
    struct stat st;
    if (::lstat(mark.constData(), &st) != 0) {
        const int err = errno;
        ::close(m_fd);
        m_fd = -1;
        const QByteArray target = encoded(m_target);
        if (removeAt(AT_FDCWD, target.constData(), AT_REMOVEDIR) != 0)
            qWarning().noquote() << "[AtomicFile]" << m_target << "stays without all of its files -"
                                 << systemReason(errno);
        return fail(err == ENOENT ? EIO : err,
                    QStringLiteral("the folder lost its files as it took its name (%1)").arg(systemReason(err)));
    }
    // A kill before this leaves only the empty hidden mark in the finished
    // folder, which no reader lists.
    if (removeAt(AT_FDCWD, mark.constData()) != 0 && errno != ENOENT)
        qWarning().noquote() << "[AtomicFile] the staging mark stays in" << m_target << "-"
                             << systemReason(errno);
    note.end();
    ::close(m_fd);
    m_fd = -1;
    m_committed = true;
    if (!(note.folderFd() >= 0 ? syncFolderFd(note.folderFd()) : syncFolderOf(m_target))) {
        m_durabilityReason = systemReason(errno);
        qWarning().noquote() << "[AtomicFile]" << m_target
                             << "is in place, but its name may not survive a power cut:" << m_durabilityReason;
    }
    return true;
}

void Folder::cancel()
{
    if (!m_temp.isEmpty()) {
        discardPath(m_temp);
        releaseName(m_temp);
        m_temp.clear();
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

}  // namespace AtomicFile
