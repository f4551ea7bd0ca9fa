// What the file systems the door writes to give it, and its stand-ins for
// what they lack (Simulation, for the tests of the fallbacks): every system
// call that changes the file system goes through here and is one step told
// to the step hook first. Also: which kinds of file system sync to the
// device and show locks to every machine, folder locks, and a drive that
// went away told as that.
#include "atomicfile/atomicfile.h"
#include "atomicfile/internal.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <functional>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace AtomicFile {

using namespace detail;

namespace {

struct Lacks {
    std::atomic<int> lockError{0};
    std::atomic<int> folderLockError{0};
    std::atomic<bool> noRenameFlags{false};
    std::atomic<bool> noHardLinks{false};
    std::atomic<bool> noUnnamedFiles{false};
    std::atomic<int> nameSyncError{0};
    std::atomic<int> closeError{0};
    std::atomic<bool> untrustedSync{false};
    std::atomic<bool> machineLocalLocks{false};
    std::atomic<int> openUnlinkError{0};
    std::atomic<int> fileSyncError{0};
    std::atomic<qint64> clockAhead{0};
    std::atomic<bool> observed{false};
    QMutex observerLock;
    std::function<void(Simulation::Step, const QString &)> observer;
};

Lacks lacks;

struct StepHook {
    std::atomic<bool> set{false};
    QMutex lock;
    Steps::Hook hook;
};

StepHook stepHook;

// The path of what fd is open at, as the system names it now.
QString pathOf(int fd)
{
    char buffer[PATH_MAX];
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t n = ::readlink(self.constData(), buffer, sizeof buffer - 1);
    return n > 0 ? QFile::decodeName(QByteArray(buffer, int(n))) : QString();
}

QString pathAt(int dirFd, const char *name)
{
    if (dirFd == AT_FDCWD || name[0] == '/')
        return QFile::decodeName(name);
    return pathOf(dirFd) + QLatin1Char('/') + QFile::decodeName(name);
}

// The kinds of file system a folder can stand on, as far as syncing and
// locking go; *anyName (where given): whether every name it is given
// stands as given (Linux's own file systems), so none is refused for its
// characters.
enum class FsKind { LocalBlock, Memory, Network, Fuse, Unknown };

FsKind fileSystemKind(const QString &folder, bool *anyName = nullptr)
{
    if (anyName)
        *anyName = false;
    struct statfs st;
    if (::statfs(encoded(folder).constData(), &st) != 0)
        return FsKind::Unknown;
    switch (static_cast<unsigned long>(st.f_type)) {
    case 0xEF53UL:      // ext2, ext3, ext4
    case 0x58465342UL:  // XFS
    case 0x9123683EUL:  // Btrfs
    case 0xF2F52010UL:  // F2FS
    case 0x3153464AUL:  // JFS
    case 0x52654973UL:  // ReiserFS
    case 0xCA451A4EUL:  // bcachefs
        if (anyName)
            *anyName = true;
        return FsKind::LocalBlock;
    case 0x4D44UL:      // the kernel's FAT
    case 0x2011BAB0UL:  // the kernel's exFAT
    case 0x7366746EUL:  // the kernel's NTFS (ntfs3)
    case 0x5346544EUL:  // the older kernel NTFS
    case 0x482BUL:      // HFS+
    case 0x4244UL:      // HFS
        return FsKind::LocalBlock;
    case 0x01021994UL:  // tmpfs
    case 0x858458F6UL:  // ramfs
        if (anyName)
            *anyName = true;
        return FsKind::Memory;
    case 0x65735546UL:  // FUSE
        return FsKind::Fuse;
    case 0x6969UL:      // NFS
    case 0x517BUL:      // SMB
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x01021997UL:  // 9p (VM shared folders)
    case 0x00C36400UL:  // Ceph
    case 0x5346414FUL:  // AFS
    case 0x6B414653UL:  // kAFS
    case 0x47504653UL:  // GPFS
    case 0x0BD00BD0UL:  // Lustre
    case 0x786F4256UL:  // VirtualBox shared folders
        return FsKind::Network;
    default:
        return FsKind::Unknown;
    }
}

// Whether the FUSE mount that holds folder is a driver over a block device
// of this machine (an exFAT or NTFS stick: "fuseblk"), not a client of a
// share on others (sshfs and the like: "fuse.<name>").
bool fuseOverLocalDevice(const QString &folder)
{
    struct stat st;
    if (::stat(encoded(folder).constData(), &st) != 0)
        return false;
    QFile mounts(QStringLiteral("/proc/self/mountinfo"));
    if (!mounts.open(QIODevice::ReadOnly))
        return false;
    const QByteArray device = QByteArray::number(major(st.st_dev)) + ':' + QByteArray::number(minor(st.st_dev));
    // "<id> <parent> <major:minor> <root> <mount point> <options> ... - <type> <source> <options>"
    for (const QByteArray &line : mounts.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const int dash = fields.indexOf("-");
        if (fields.size() > 2 && fields.at(2) == device && dash > 0 && dash + 1 < fields.size())
            return fields.at(dash + 1) == "fuseblk";
    }
    return false;
}

}  // namespace

namespace detail {

void notify(Simulation::Step step, const QString &path)
{
    if (!lacks.observed.load(std::memory_order_relaxed))
        return;
    std::function<void(Simulation::Step, const QString &)> observer;
    {
        QMutexLocker locked(&lacks.observerLock);
        observer = lacks.observer;
    }
    if (observer)
        observer(step, path);
}

int failWith(int err)
{
    errno = err;
    return -1;
}

// This machine's clock, in seconds since the epoch.
qint64 machineTime()
{
    return qint64(::time(nullptr)) + lacks.clockAhead.load(std::memory_order_relaxed);
}

// 0, or -1 with errno set where the hook refuses the step.
int stepAt(Steps::Kind kind, int dirFd, const char *name)
{
    if (!stepHook.set.load(std::memory_order_relaxed))
        return 0;
    const int err = Steps::step(kind, pathAt(dirFd, name));
    return err ? failWith(err) : 0;
}

int stepOn(Steps::Kind kind, int fd)
{
    if (!stepHook.set.load(std::memory_order_relaxed))
        return 0;
    const int err = Steps::step(kind, pathOf(fd));
    return err ? failWith(err) : 0;
}

// The system calls that change the file system, each one step.
int createAt(Steps::Kind kind, int dirFd, const char *name, int flags, mode_t mode)
{
    if (stepAt(kind, dirFd, name) != 0)
        return -1;
    return ::openat(dirFd, name, flags | O_CREAT, mode);
}

ssize_t writeAt(int fd, const void *data, size_t size, off_t at)
{
    if (stepOn(Steps::Kind::Write, fd) != 0)
        return -1;
    return at < 0 ? ::write(fd, data, size) : ::pwrite(fd, data, size, at);
}

int renameAt(const char *from, const char *to, unsigned flags, int fromDir, int toDir)
{
    if (stepAt(Steps::Kind::Rename, toDir, to) != 0)
        return -1;
    return ::renameat2(fromDir, from, toDir, to, flags);
}

int removeAt(int dirFd, const char *name, int flags)
{
    if (stepAt(flags & AT_REMOVEDIR ? Steps::Kind::RemoveFolder : Steps::Kind::Unlink, dirFd, name) != 0)
        return -1;
    return ::unlinkat(dirFd, name, flags);
}

int makeFolderAt(Steps::Kind kind, int dirFd, const char *name, mode_t mode)
{
    if (stepAt(kind, dirFd, name) != 0)
        return -1;
    return ::mkdirat(dirFd, name, mode);
}

int lockFd(int fd)
{
    if (const int err = lacks.lockError.load(std::memory_order_relaxed))
        return failWith(err);
    if (const int err = lacks.folderLockError.load(std::memory_order_relaxed)) {
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
            return failWith(err);
    }
    return ::flock(fd, LOCK_EX | LOCK_NB);
}

int renameFlags(const char *from, const char *to, unsigned flags)
{
    if (lacks.noRenameFlags.load(std::memory_order_relaxed))
        return failWith(EINVAL);
    return renameAt(from, to, flags);
}

int linkAt(int fromDir, const char *from, int toDir, const char *to, int flags)
{
    if (lacks.noHardLinks.load(std::memory_order_relaxed))
        return failWith(EPERM);
    if (stepAt(Steps::Kind::Link, toDir, to) != 0)
        return -1;
    return ::linkat(fromDir, from, toDir, to, flags);
}

int openUnnamed(const char *folder)
{
    if (lacks.noUnnamedFiles.load(std::memory_order_relaxed))
        return failWith(EOPNOTSUPP);
    if (stepAt(Steps::Kind::Create, AT_FDCWD, folder) != 0)
        return -1;
    return ::open(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

// Closes a duplicate of fd, fd itself (and its lock) staying open: the
// file system's flush runs at every close, and NFS and some FUSE mounts
// report a failed write (a full quota or disk, an I/O error) only there.
int flushAtClose(int fd)
{
    for (;;) {
        const int dup = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (dup < 0)
            return -1;
        if (::close(dup) == 0)
            break;
        // Interrupted, the flush may not have run: another close runs it.
        if (errno != EINTR)
            return -1;
    }
    if (const int err = lacks.closeError.load(std::memory_order_relaxed))
        return failWith(err);
    // Where flock is made of record locks (NFS), any close let it go: taken
    // again at once (a no-op where it was kept).
    (void)lockFd(fd);
    return 0;
}

// Removes the name of a file that is still open.
int unlinkOpen(const char *name)
{
    if (const int err = lacks.openUnlinkError.load(std::memory_order_relaxed))
        return failWith(err);
    return removeAt(AT_FDCWD, name);
}

int syncFd(int fd)
{
    if (stepOn(Steps::Kind::Sync, fd) != 0)
        return -1;
    int rc;
    while ((rc = ::fsync(fd)) != 0 && errno == EINTR) {
    }
    return rc;
}

// Syncs a file's data (dataOnly: not its times) to the device.
int syncFileData(int fd, bool dataOnly)
{
    if (const int err = lacks.fileSyncError.load(std::memory_order_relaxed))
        return failWith(err);
    if (!dataOnly)
        return syncFd(fd);
    if (stepOn(Steps::Kind::Sync, fd) != 0)
        return -1;
    int rc;
    while ((rc = ::fdatasync(fd)) != 0 && errno == EINTR) {
    }
    return rc;
}

// Whether a failed flock means that another holds the lock; any other
// failure means the file system has no locks to give.
bool lockedByOther(int err)
{
    return err == EWOULDBLOCK || err == EAGAIN;
}

bool diskFull(int err)
{
    return err == ENOSPC || err == EFBIG || err == EDQUOT;
}

// Errors that say the file system cannot do a thing, not that it failed.
bool unsupported(int err)
{
    return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == ENOTSUP;
}

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// Errors a drive that went away gives: a FUSE driver gone, a stick pulled,
// a folder removed, a network file system's handle gone stale.
bool driveError(int err)
{
    return driverGone(err) || err == EIO || err == ENODEV || err == ENXIO || err == ESHUTDOWN || err == ENOENT
           || err == ESTALE;
}

// Errors of a driver that answers no more (a FUSE driver's process ended
// or its connection was cut): the drive is gone, whatever the kernel still
// tells of its folders from what it cached.
bool driverGone(int err)
{
    return err == ENOTCONN || err == ECONNABORTED;
}

// The device a folder stands on, 0 when it cannot be reached.
quint64 deviceOf(const QString &folder)
{
    struct stat st;
    return ::stat(encoded(folder).constData(), &st) == 0 ? quint64(st.st_dev) : 0;
}

// Whether folder is still there on the device it stood on; *err (when
// given) the system's reason where not.
bool reachable(const QString &folder, quint64 device, int *err)
{
    struct stat st;
    if (::stat(encoded(folder).constData(), &st) != 0) {
        if (err)
            *err = errno;
        return false;
    }
    if (err)
        *err = ENOENT;  // another folder stands there now
    return device == 0 || quint64(st.st_dev) == device;
}

// What a writer whose folder stood on device tells where that folder went
// away: the drive was removed (or unmounted), its driver gone, or the
// folder is gone; a staging folder of the door's gone where its own folder
// is still there was taken by another program (a sweep on another machine
// of a share). Empty where the folder is there.
QString goneReason(const QString &folder, quint64 device, int err)
{
    int why = err;
    if (!driverGone(err)) {
        if (reachable(folder, device, &why))
            return QString();
        const QFileInfo info(folder);
        if (isTemporary(encoded(info.fileName()).constData()) && reachable(info.absolutePath(), device))
            return QLatin1String(TakenReason);
    }
    // The write's own error says most (not connected, an I/O error), a
    // missing folder least.
    const int shown = driveError(err) && err != ENOENT ? err : why;
    return QStringLiteral("the drive was removed or the folder is gone (%1)").arg(systemReason(shown));
}

// Empty while check() finds the writer's own entry as it left it; else
// why not: the drive gone (the error the check met, or the folder
// missing), or where its folder is still there, taken (another program
// removed it).
QString lostReason(const QString &folder, quint64 device, const std::function<bool()> &check, const QString &taken)
{
    errno = 0;
    if (check())
        return QString();
    const QString gone = goneReason(folder, device, driverGone(errno) ? errno : ENOENT);
    return gone.isEmpty() ? taken : gone;
}

bool syncFolderFd(int fd)
{
    if (const int err = lacks.nameSyncError.load(std::memory_order_relaxed)) {
        errno = err;
        return false;
    }
    if (syncFd(fd) == 0)
        return true;
    // Some file systems cannot sync a folder; there is nothing more to do.
    return unsupported(errno);
}

}  // namespace detail

void simulate(const Simulation &s)
{
    lacks.lockError = s.lockError;
    lacks.folderLockError = s.folderLockError;
    lacks.noRenameFlags = s.noRenameFlags;
    lacks.noHardLinks = s.noHardLinks;
    lacks.noUnnamedFiles = s.noUnnamedFiles;
    lacks.nameSyncError = s.nameSyncError;
    lacks.closeError = s.closeError;
    lacks.untrustedSync = s.untrustedSync;
    lacks.machineLocalLocks = s.machineLocalLocks;
    lacks.openUnlinkError = s.openUnlinkError;
    lacks.fileSyncError = s.fileSyncError;
    lacks.clockAhead = s.clockAhead;
    forgetFileSystemClocks();
    QMutexLocker locked(&lacks.observerLock);
    lacks.observer = s.observe;
    lacks.observed = bool(s.observe);
}

QString failureText(const QString &path, const QString &reason)
{
    // A folder being assembled is named as it will stand: the name a
    // temporary's is made from (".<name>.korvel-tmp-<mark>").
    QStringList parts = path.split(QLatin1Char('/'));
    for (QString &part : parts) {
        if (isTemporary(encoded(part).constData()))
            part = part.mid(1, part.lastIndexOf(QLatin1String(".korvel-tmp-")) - 1);
    }
    return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(parts.join(QLatin1Char('/'))), reason);
}

QString failureText(const QString &path, const Written &answer)
{
    return failureText(path, answer.reason);
}

QString systemReason(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

QString unsureText(const QString &path, const QString &reason, int names)
{
    const QString what = names > 0 ? (names == 1 ? QStringLiteral("1 new name there may not be on the drive yet")
                                                 : QStringLiteral("%1 new names there may not be on the drive yet")
                                                       .arg(names))
                                   : QStringLiteral("written, but it may not be on the drive yet");
    return failureText(path, QStringLiteral("%1 (%2)").arg(what, reason));
}

QString nonFileKind(unsigned mode)
{
    if (S_ISREG(mode))
        return QString();
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    return QStringLiteral("something other than a file");
}

QString notAFile(const QString &path, int *err)
{
    struct stat st;
    const bool found = ::stat(encoded(path).constData(), &st) == 0;
    if (err)
        *err = found ? 0 : errno;
    return found ? nonFileKind(st.st_mode) : QString();
}

bool openToRead(QFile &file, const QString &path, QString *reason, Pipes pipes)
{
    auto refuse = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
    // Looked at before it is opened: a device is not even opened.
    const QString pipe = nonFileKind(S_IFIFO);
    auto taken = [&](const QString &kind) { return kind.isEmpty() || (pipes == Pipes::Read && kind == pipe); };
    int err = 0;
    QString other = notAFile(path, &err);
    if (err != 0)
        return refuse(systemReason(err));
    if (!taken(other))
        return refuse(QStringLiteral("it is no file but %1").arg(other));
    // What took the name meanwhile is seen on what was opened: without
    // waiting, a pipe opens at once to be refused.
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return refuse(systemReason(errno));
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        return refuse(systemReason(e));
    }
    other = nonFileKind(st.st_mode);
    if (!taken(other)) {
        ::close(fd);
        return refuse(QStringLiteral("it is no file but %1").arg(other));
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return refuse(file.errorString());
    }
    return true;
}

bool isDriveGoneError(int err)
{
    return driveError(err);
}

namespace detail {

namespace {

// Whether the FAT family (FAT and exFAT, and NTFS and shares that keep to
// Windows' names) holds c in no name.
bool refusedInNames(QChar c)
{
    return c.unicode() < 0x20 || QStringLiteral("\"*:<>?\\|").contains(c);
}

}  // namespace

QString refusedName(const QString &name, const QString &folder, int err)
{
    // What drivers answer for such a name (exFAT through FUSE: "No such
    // file or directory"), which says nothing of the name.
    if (err != ENOENT && err != EINVAL && err != EILSEQ)
        return QString();
    QStringList shown;
    for (const QChar c : name) {
        if (!refusedInNames(c))
            continue;
        const QString one = c.unicode() < 0x20 ? QStringLiteral("U+%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper()
                                               : QStringLiteral("\"%1\"").arg(c);
        if (!shown.contains(one))
            shown << one;
    }
    // Only where the folder is there (else the drive or the folder went
    // away) and may refuse names.
    struct stat st;
    if (shown.isEmpty() || ::stat(encoded(folder).constData(), &st) != 0)
        return QString();
    bool anyName = false;
    (void)fileSystemKind(folder, &anyName);
    if (anyName)
        return QString();
    return QStringLiteral("the drive cannot hold %1 in a name (%2)")
        .arg(shown.join(QStringLiteral(", ")), systemReason(err));
}

}  // namespace detail

bool syncFolder(const QString &folder)
{
    const int fd = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = syncFolderFd(fd);
    const int err = errno;
    ::close(fd);
    errno = err;
    return synced;
}

bool fileSystemSyncReachesDevice(const QString &folder)
{
    if (lacks.untrustedSync.load(std::memory_order_relaxed))
        return false;
    const FsKind kind = fileSystemKind(folder);
    return kind == FsKind::LocalBlock || kind == FsKind::Memory;
}

namespace detail {

// Whether a file's sync in the folder open at dirFd also brings its name
// there to the device: so on the FAT family (exFAT and FAT sticks and
// cards), where a file is nothing but its entry in its folder besides its
// data, so that no sync of the file reaches the device without that entry.
// Asked only where a sync of the whole file system does not reach the device
// (through FUSE), and told by the hard links the FAT family lacks, on a
// driver of a device of this machine (not a share's client): a link to
// file, made there as a temporary's name, is refused. Where it is made (an
// NTFS stick) it goes again, and false.
bool fileSyncNamesIt(const QString &folder, int dirFd, const char *file)
{
    // A simulated FUSE mount is one of this machine's unless its locks are
    // simulated as a share's.
    const bool local = lacks.untrustedSync.load(std::memory_order_relaxed)
                           ? !lacks.machineLocalLocks.load(std::memory_order_relaxed)
                           : fileSystemKind(folder) == FsKind::Fuse && fuseOverLocalDevice(folder);
    if (!local)
        return false;
    const QByteArray probe = tempFileName(file[0] == '.' ? QByteArray(file + 1) : QByteArray(file));
    if (linkAt(dirFd, file, dirFd, probe.constData(), 0) == 0) {
        (void)removeAt(dirFd, probe.constData());
        return false;
    }
    return errno == EPERM || unsupported(errno);
}

}  // namespace detail

bool locksSeenByAllMachines(const QString &folder)
{
    if (lacks.machineLocalLocks.load(std::memory_order_relaxed))
        return false;
    const FsKind kind = fileSystemKind(folder);
    return kind == FsKind::Fuse ? fuseOverLocalDevice(folder) : kind != FsKind::Network;
}

FolderLock::FolderLock(const QString &folder)
    : m_fd(::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
    if (m_fd < 0)
        return;
    if (lockFd(m_fd) == 0) {
        m_locked = true;
    } else if (lockedByOther(errno)) {
        m_busy = true;
    } else {
        m_locked = true;  // no locks on this file system: the job runs unlocked
        qDebug().noquote() << "[AtomicFile] no lock on" << folder << "-" << systemReason(errno);
    }
}

FolderLock::~FolderLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

namespace Steps {

const char *name(Kind kind)
{
    switch (kind) {
    case Kind::Create: return "create";
    case Kind::Write: return "write";
    case Kind::Sync: return "sync";
    case Kind::Rename: return "rename";
    case Kind::Link: return "link";
    case Kind::Unlink: return "unlink";
    case Kind::MakeFolder: return "mkdir";
    case Kind::RemoveFolder: return "rmdir";
    case Kind::Reserve: return "reserve";
    case Kind::Mark: return "mark";
    }
    return "?";
}

void setHook(Hook hook)
{
    QMutexLocker locked(&stepHook.lock);
    stepHook.hook = std::move(hook);
    stepHook.set = bool(stepHook.hook);
}

int step(Kind kind, const QString &path)
{
    if (!stepHook.set.load(std::memory_order_relaxed))
        return 0;
    Hook hook;
    {
        QMutexLocker locked(&stepHook.lock);
        hook = stepHook.hook;
    }
    return hook ? hook(kind, path) : 0;
}

}  // namespace Steps

}  // namespace AtomicFile
