#include "atomicfile/atomicfile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/vfs.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace AtomicFile {

namespace {

constexpr qint64 BufferSize = 256 * 1024;
// Part of every temporary's name: what carries it is ours to sweep.
constexpr char Marker[] = ".korvel-tmp-";
// The mark after it: random characters, then a check of the whole name.
constexpr int RandomChars = 8;
constexpr int CheckChars = 4;
constexpr int MarkChars = RandomChars + CheckChars;
// Room left in a file name for the dot, the marker and the mark.
constexpr int MaxBaseBytes = NAME_MAX - 32;
// The file the door puts into a staging folder: the folder is then its own.
constexpr char StagingMark[] = ".korvel-staging";
// The file the door puts into a folder it moves aside: it holds the name the
// folder goes back to.
constexpr char AsideMark[] = ".korvel-aside";
// Where locks are each machine's own, what has not changed for this long
// has no living writer: every write touches its file, and the files written
// into a staging folder are its own (a writer paused for a day is not
// worth holding what a kill left on the share that long).
constexpr qint64 SharedSweepAgeSeconds = 24 * 60 * 60;

// ---- The system calls that file systems differ in, and their stand-ins ----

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
    std::atomic<bool> observed{false};
    QMutex observerLock;
    std::function<void(Simulation::Step, const QString &)> observer;
};
Lacks lacks;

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

// ---- Steps: every change of the file system, told to the hook first ----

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

int renameAt(const char *from, const char *to, unsigned flags = 0)
{
    if (stepAt(Steps::Kind::Rename, AT_FDCWD, to) != 0)
        return -1;
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
}

int removeAt(int dirFd, const char *name, int flags = 0)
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

// Errors that say the file system cannot do a thing, not that it failed.
bool unsupported(int err)
{
    return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == ENOTSUP;
}

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// ---- Names ----

quint32 nameCheck(const QByteArray &bytes)
{
    quint32 h = 2166136261u;  // FNV-1a
    for (const char c : bytes) {
        h ^= quint8(c);
        h *= 16777619u;
    }
    return h;
}

QByteArray base36(quint64 value, int chars)
{
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    QByteArray out(chars, '0');
    for (int i = chars - 1; i >= 0; --i) {
        out[i] = digits[value % 36];
        value /= 36;
    }
    return out;
}

QByteArray checkOf(const QByteArray &withRandom)
{
    constexpr quint32 Range = 36 * 36 * 36 * 36;
    return base36(nameCheck(withRandom) % Range, CheckChars);
}

// ".<name>.korvel-tmp-<mark>" beside the target: hidden from folder
// listings, so a write cut off by a kill never shows as a file of its own.
// A long name is shortened so the temporary's name still fits.
QString tempName(const QString &target)
{
    const int slash = target.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash >= 0 ? target.left(slash) : QStringLiteral(".");
    QString base = target.mid(slash + 1);
    while (encoded(base).size() > MaxBaseBytes) {
        base.chop(1);
        if (!base.isEmpty() && base.at(base.size() - 1).isHighSurrogate())
            base.chop(1);
    }
    // 36^8 values: random enough that two writers never meet.
    constexpr quint64 Range = 2821109907456ULL;
    const QByteArray name = '.' + encoded(base) + Marker
                            + base36(QRandomGenerator::global()->generate64() % Range, RandomChars);
    return (folder.isEmpty() ? QString() : folder) + QLatin1Char('/') + QFile::decodeName(name + checkOf(name));
}

bool isTemporary(const char *name)
{
    if (name[0] != '.')
        return false;
    const size_t length = std::strlen(name);
    const size_t markerLength = sizeof(Marker) - 1;
    if (length < 2 + markerLength + MarkChars)
        return false;
    const char *mark = name + length - MarkChars;
    if (std::memcmp(mark - markerLength, Marker, markerLength) != 0)
        return false;
    for (int i = 0; i < MarkChars; ++i) {
        if (!((mark[i] >= '0' && mark[i] <= '9') || (mark[i] >= 'a' && mark[i] <= 'z')))
            return false;
    }
    const QByteArray head(name, int(length) - CheckChars);
    return checkOf(head) == QByteArray(mark + RandomChars, CheckChars);
}

bool sameEntry(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the name still leads to the object open at fd: a sweep may have
// taken the name between its creation and its lock.
bool stillNamed(int fd, const QByteArray &name)
{
    struct stat own, named;
    return ::fstat(fd, &own) == 0 && own.st_nlink > 0 && ::lstat(name.constData(), &named) == 0
           && sameEntry(own, named);
}

// Gives the unnamed file at fd the name temp (O_TMPFILE's way: the file is
// locked before it has a name at all). False with errno set.
bool linkUnnamed(int fd, const QByteArray &temp)
{
    if (linkAt(fd, "", AT_FDCWD, temp.constData(), AT_EMPTY_PATH) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    // Without the privilege for AT_EMPTY_PATH, through the process's own
    // view of its descriptors.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    return linkAt(AT_FDCWD, self.constData(), AT_FDCWD, temp.constData(), AT_SYMLINK_FOLLOW) == 0;
}

// Opens a new temporary file beside target, locked from the moment it has
// a name where the file system has locks. -1 with errno set on failure;
// nothing is left behind then.
int openTemp(const QString &target, QString *temp)
{
    const QByteArray folder = encoded(QFileInfo(target).absolutePath());
    bool unnamedWorks = true;
    for (int attempt = 0; attempt < 100; ++attempt) {
        *temp = tempName(target);
        const QByteArray name = encoded(*temp);
        if (unnamedWorks) {
            const int fd = openUnnamed(folder.constData());
            if (fd >= 0) {
                // Unnamed, nobody else can hold its lock: a failure means
                // the file system has none.
                lockFd(fd);
                if (linkUnnamed(fd, name))
                    return fd;
                const int err = errno;
                ::close(fd);
                if (err == EEXIST)
                    continue;
                // Without links (or /proc): a named file instead.
                if (err != ENOENT && err != EPERM && err != EACCES && !unsupported(err)) {
                    errno = err;
                    return -1;
                }
            } else if (errno != EISDIR && !unsupported(errno)) {
                return -1;
            }
            unnamedWorks = false;
        }
        const int fd = createAt(Steps::Kind::Create, AT_FDCWD, name.constData(), O_WRONLY | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return -1;
        }
        if (lockFd(fd) != 0) {
            const int err = errno;
            if (!lockedByOther(err))
                return fd;  // no locks here: it goes on unlocked, and no sweep takes it
            // A sweep holds it and removes it: another name.
            ::close(fd);
            continue;
        }
        // A sweep that took the name before the lock has unlinked the file:
        // then it starts again under another name.
        if (stillNamed(fd, name))
            return fd;
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

// The folder a path stands in, as the system finds it (links followed).
// The spelled folder when it cannot be resolved.
QString physicalFolder(const QString &folder)
{
    char buffer[PATH_MAX];
    if (::realpath(encoded(folder).constData(), buffer))
        return QFile::decodeName(buffer);
    return folder;
}

QString absoluteSpelled(const QString &path)
{
    return QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path;
}

// The folder part and the name of a path, as the system splits it.
void splitPath(const QString &path, QString *folder, QString *name)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    const int slash = p.lastIndexOf(QLatin1Char('/'));
    *folder = slash > 0 ? p.left(slash) : QStringLiteral("/");
    *name = p.mid(slash + 1);
}

// The path with its folder resolved by the system, so a name's ".." or a
// linked folder mean what they mean to the system.
QString physicalPath(const QString &path)
{
    QString folder, name;
    splitPath(absoluteSpelled(path), &folder, &name);
    folder = physicalFolder(folder);
    return (folder == QLatin1String("/") ? QString() : folder) + QLatin1Char('/') + name;
}

// The path a link leads to (links followed one by one, each relative one
// from its own folder as the system resolves it); the path itself when it is
// not a link. 0 or errno.
int resolveLinks(const QString &path, QString *real)
{
    QString at = physicalPath(path);
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        const QByteArray name = encoded(at);
        if (::lstat(name.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *real = at;
            return 0;
        }
        QByteArray to(PATH_MAX, Qt::Uninitialized);
        const ssize_t n = ::readlink(name.constData(), to.data(), size_t(to.size()));
        if (n < 0)
            return errno;
        to.truncate(int(n));
        const QString next = QFile::decodeName(to);
        QString folder, base;
        splitPath(at, &folder, &base);
        at = physicalPath(QDir::isAbsolutePath(next) ? next : folder + QLatin1Char('/') + next);
    }
    return ELOOP;
}

// Whether the file at name may be replaced by its user. The mode bits count
// for every user: a file nobody may write is read-only even to root.
int writable(const QByteArray &name, const struct stat &st)
{
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return EACCES;
    return ::access(name.constData(), W_OK) == 0 ? 0 : errno;
}

bool syncFolderOf(const QString &path)
{
    return syncFolder(QFileInfo(path).absolutePath());
}

// Removes a folder and everything in it, never following a link. False
// when something stayed.
bool removeTree(int parentFd, const char *name)
{
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        if (DIR *dir = ::fdopendir(fd)) {
            while (const dirent *e = ::readdir(dir)) {
                if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
                    continue;
                if (removeAt(fd, e->d_name) != 0 && (errno == EISDIR || errno == EPERM))
                    removeTree(fd, e->d_name);
            }
            ::closedir(dir);  // closes fd
        } else {
            ::close(fd);
        }
    }
    return removeAt(parentFd, name, AT_REMOVEDIR) == 0;
}

// Puts the door's mark into a staging folder open at fd. False with errno.
bool markStaging(int fd)
{
    const int mark = createAt(Steps::Kind::Mark, fd, StagingMark, O_WRONLY | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (mark < 0)
        return errno == EEXIST;
    return ::close(mark) == 0 || errno == EINTR;
}

bool markedStaging(int fd)
{
    struct stat st;
    return ::fstatat(fd, StagingMark, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// Puts the mark of a folder moved aside, with the name it goes back to,
// into the folder open at fd. False with errno.
bool markAside(int fd, const QByteArray &name)
{
    const int mark = createAt(Steps::Kind::Mark, fd, AsideMark, O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (mark < 0)
        return false;
    const bool written = stepOn(Steps::Kind::Mark, mark) == 0
                         && ::write(mark, name.constData(), size_t(name.size())) == name.size();
    const int err = errno;
    if (::close(mark) != 0 && errno != EINTR)
        return false;
    errno = written ? 0 : (err ? err : EIO);
    return written;
}

// The name a folder moved aside goes back to; empty when it carries no
// mark, or one that names no entry of its own folder.
QByteArray asideName(int fd)
{
    const int mark = ::openat(fd, AsideMark, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (mark < 0)
        return QByteArray();
    char buffer[NAME_MAX + 1];
    const ssize_t n = ::read(mark, buffer, sizeof buffer);
    ::close(mark);
    if (n <= 0 || n > NAME_MAX)
        return QByteArray();
    const QByteArray name(buffer, int(n));
    if (name.contains('/') || name.contains('\0') || name == "." || name == ".." || isTemporary(name.constData()))
        return QByteArray();
    return name;
}

// The newest change of a file, or of a folder and what stands in it: how
// long ago a writer last worked on it.
qint64 newestChange(int dirFd, const char *name, int depth)
{
    struct stat st;
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return 0;
    qint64 newest = st.st_mtim.tv_sec;
    if (!S_ISDIR(st.st_mode) || depth <= 0)
        return newest;
    const int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return newest;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return newest;
    }
    while (const dirent *e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            newest = qMax(newest, newestChange(fd, e->d_name, depth - 1));
    }
    ::closedir(dir);
    return newest;
}

// A listing of the folder open at fd, leaving fd open. Null with errno set.
DIR *listing(int fd)
{
    const int dup = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dup < 0)
        return nullptr;
    DIR *dir = ::fdopendir(dup);
    if (!dir) {
        const int err = errno;
        ::close(dup);
        errno = err;
    }
    return dir;
}

bool emptyFolder(int fd)
{
    DIR *dir = listing(fd);
    if (!dir)
        return false;
    bool empty = true;
    while (const dirent *e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    ::closedir(dir);
    return empty;
}

// Syncs what stands below the folder open at fd (at path) and the folder
// itself. On failure *failed (when given) is the path of what failed.
bool syncBelow(int fd, const QString &path, QString *failed = nullptr)
{
    DIR *dir = listing(fd);
    if (!dir)
        return false;
    bool ok = true;
    int err = 0;
    while (const dirent *e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        struct stat st;
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            const int sub = ::openat(fd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            const QString at = path + QLatin1Char('/') + QFile::decodeName(e->d_name);
            if (sub < 0 || !syncBelow(sub, at, failed)) {
                ok = false;
                err = errno;
                if (failed && sub < 0)
                    *failed = at;
            }
            if (sub >= 0)
                ::close(sub);
        } else if (S_ISREG(st.st_mode) && std::strcmp(e->d_name, StagingMark) != 0) {
            // (the door's mark is empty: its name goes with the folder's sync)
            const int file = ::openat(fd, e->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            const int rc = file < 0 ? -1 : syncFileData(file, false);
            if (rc != 0) {
                ok = false;
                err = errno;
                if (failed)
                    *failed = path + QLatin1Char('/') + QFile::decodeName(e->d_name);
            } else {
                notify(Simulation::Step::FileSynced, path + QLatin1Char('/') + QFile::decodeName(e->d_name));
            }
            if (file >= 0)
                ::close(file);
        }
        if (!ok)
            break;
    }
    ::closedir(dir);
    if (ok && syncFd(fd) != 0 && !unsupported(errno)) {
        ok = false;
        err = errno;
        if (failed)
            *failed = path;
    }
    errno = err;
    return ok;
}

// Opens and locks what a sweep found under a temporary's name; -1 when it
// cannot be locked (a living writer's, or no locks here) or is of no kind
// the door makes.
int lockFound(int dirFd, const char *name, struct stat *own)
{
    // Read and write where possible: some network file systems lock only
    // what is open for writing.
    int fd = ::openat(dirFd, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // Where locks are each machine's own, another machine's writer holds
    // none that this one could see.
    struct stat named;
    const bool unseen = lacks.machineLocalLocks.load(std::memory_order_relaxed);
    if (::fstat(fd, own) == 0 && (S_ISREG(own->st_mode) || S_ISDIR(own->st_mode)) && (unseen || lockFd(fd) == 0)
        && ::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && sameEntry(*own, named))
        return fd;
    ::close(fd);
    return -1;
}

// What killed writers left beside a file goes before each write. A folder
// of thousands of files takes a while to read, so a folder swept a moment
// ago is not read again at once: sweeps take at most about one twentieth of
// the time, and what a kill left goes at the next sweep after the pause.
struct Swept {
    qint64 endNs = 0;
    qint64 costNs = 0;
};
QMutex sweptLock;
QHash<QString, Swept> swept;

void sweepBeforeWrite(const QString &folder)
{
    static QElapsedTimer clock;
    {
        QMutexLocker locked(&sweptLock);
        if (!clock.isValid())
            clock.start();
        const qint64 now = clock.nsecsElapsed();
        const Swept last = swept.value(folder, {-1, 0});
        if (last.endNs >= 0 && now < last.endNs + 20 * last.costNs)
            return;
        if (swept.size() > 1000)
            swept.clear();
        swept.insert(folder, {now, last.costNs});  // others wait meanwhile
    }
    const qint64 start = clock.nsecsElapsed();
    removeAbandoned(folder);
    const qint64 end = clock.nsecsElapsed();
    QMutexLocker locked(&sweptLock);
    swept.insert(folder, {end, end - start});
}

}  // namespace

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
    QMutexLocker locked(&lacks.observerLock);
    lacks.observer = s.observe;
    lacks.observed = bool(s.observe);
}

QString describe(const QString &path, const QString &reason)
{
    return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), reason);
}

QString systemReason(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

QString temporaryName(const QString &target)
{
    return tempName(QFileInfo(target).absoluteFilePath());
}

bool isTemporaryName(const QString &fileName)
{
    return isTemporary(encoded(fileName).constData());
}

bool isReservedName(const QString &fileName)
{
    return fileName == QLatin1String(StagingMark) || fileName == QLatin1String(AsideMark)
           || isTemporaryName(fileName);
}

bool renameNoReplace(const QString &from, const QString &to)
{
    const QByteArray src = encoded(from), dst = encoded(to);
    if (renameFlags(src.constData(), dst.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (!unsupported(errno))
        return false;
    // The file system cannot rename without replacing: a hard link takes the
    // name only when it is free. A folder cannot be linked, and some file
    // systems link nothing: then the name is checked and the entry renamed.
    struct stat st;
    if (::lstat(src.constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        if (linkAt(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), 0) == 0) {
            if (removeAt(AT_FDCWD, src.constData()) != 0)
                qWarning().noquote() << "[AtomicFile]" << from << "stays beside" << to << "-"
                                     << systemReason(errno);
            return true;
        }
        if (errno != EPERM && !unsupported(errno))
            return false;
    }
    // The name is reserved by an exclusive create and then renamed over: a
    // file or folder another program makes meanwhile keeps the name.
    notify(Simulation::Step::NameChecked, to);
    const bool folder = S_ISDIR(st.st_mode);
    if (folder) {
        if (makeFolderAt(Steps::Kind::Reserve, AT_FDCWD, dst.constData(), 0700) != 0)
            return false;
    } else {
        const int fd = createAt(Steps::Kind::Reserve, AT_FDCWD, dst.constData(), O_WRONLY | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        ::close(fd);
    }
    struct stat reserved;
    const bool known = ::lstat(dst.constData(), &reserved) == 0;
    if (renameAt(src.constData(), dst.constData()) == 0)
        return true;
    const int err = errno;
    struct stat now;
    if (known && ::lstat(dst.constData(), &now) == 0 && sameEntry(now, reserved))
        (void)removeAt(AT_FDCWD, dst.constData(), folder ? AT_REMOVEDIR : 0);
    errno = err;
    return false;
}

bool syncFolder(const QString &folder)
{
    if (const int err = lacks.nameSyncError.load(std::memory_order_relaxed)) {
        errno = err;
        return false;
    }
    const int fd = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const int rc = syncFd(fd);
    const int err = errno;
    ::close(fd);
    // Some file systems cannot sync a folder; there is nothing more to do.
    if (rc != 0 && unsupported(err))
        return true;
    errno = err;
    return rc == 0;
}

bool syncTree(const QString &folder)
{
    const int fd = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = syncBelow(fd, folder);
    const int err = errno;
    ::close(fd);
    errno = err;
    return ok;
}

bool syncFileSystem(const QString &folder)
{
    const int fd = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = stepOn(Steps::Kind::Sync, fd) == 0 && ::syncfs(fd) == 0;
    const int err = errno;
    ::close(fd);
    errno = err;
    return ok;
}

namespace {

// The kinds of file system a folder can stand on, as far as syncing and
// locking go.
enum class FsKind { LocalBlock, Memory, Network, Fuse, Unknown };

FsKind fileSystemKind(const QString &folder)
{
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
    case 0x4D44UL:      // the kernel's FAT
    case 0x2011BAB0UL:  // the kernel's exFAT
    case 0x7366746EUL:  // the kernel's NTFS (ntfs3)
    case 0x5346544EUL:  // the older kernel NTFS
    case 0x482BUL:      // HFS+
    case 0x4244UL:      // HFS
        return FsKind::LocalBlock;
    case 0x01021994UL:  // tmpfs
    case 0x858458F6UL:  // ramfs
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

bool fileSystemSyncReachesDevice(const QString &folder)
{
    if (lacks.untrustedSync.load(std::memory_order_relaxed))
        return false;
    const FsKind kind = fileSystemKind(folder);
    return kind == FsKind::LocalBlock || kind == FsKind::Memory;
}

bool locksSeenByAllMachines(const QString &folder)
{
    if (lacks.machineLocalLocks.load(std::memory_order_relaxed))
        return false;
    const FsKind kind = fileSystemKind(folder);
    return kind == FsKind::Fuse ? fuseOverLocalDevice(folder) : kind != FsKind::Network;
}

int removeAbandoned(const QString &folder)
{
    const QByteArray path = encoded(folder);
    const int dirFd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return 0;
    DIR *dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return 0;
    }
    QList<QByteArray> names;
    while (const dirent *e = ::readdir(dir)) {
        if (isTemporary(e->d_name))
            names << QByteArray(e->d_name);
    }
    int removed = 0;
    const bool locksShared = names.isEmpty() || locksSeenByAllMachines(folder);
    const qint64 now = ::time(nullptr);
    for (const QByteArray &name : qAsConst(names)) {
        // A writer on another machine holds a lock this one cannot see.
        if (!locksShared && now - newestChange(dirFd, name.constData(), 8) < SharedSweepAgeSeconds)
            continue;
        // Locked by its writer while it is at work; the name checked again
        // under the lock, as a writer that finished has renamed it away.
        struct stat own;
        const int fd = lockFound(dirFd, name.constData(), &own);
        if (fd < 0)
            continue;
        QByteArray back;
        if (!S_ISDIR(own.st_mode)) {
            if (removeAt(dirFd, name.constData()) == 0)
                ++removed;
        } else if (!(back = asideName(fd)).isEmpty()) {
            // Put aside by a process killed before its replacement took the
            // name: back where the name is still free, else it goes.
            const QString from = folder + QLatin1Char('/') + QFile::decodeName(name);
            const QString to = folder + QLatin1Char('/') + QFile::decodeName(back);
            if (renameNoReplace(from, to)) {
                removeAt(fd, AsideMark);
                qWarning().noquote() << "[AtomicFile]" << to << "was put back: the program was stopped while it "
                                                               "was moved aside";
                ++removed;
            } else if (errno == EEXIST && removeTree(dirFd, name.constData())) {
                ++removed;
            }
        } else if (markedStaging(fd)) {
            // The mark goes first: a writer on another machine that sees it
            // gone knows its folder is being taken.
            removeAt(fd, StagingMark);
            if (removeTree(dirFd, name.constData()))
                ++removed;
        } else if (emptyFolder(fd) && removeAt(dirFd, name.constData(), AT_REMOVEDIR) == 0) {
            ++removed;  // a staging folder killed before its mark: nothing in it to lose
        }
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

void forgetRecentSweeps()
{
    QMutexLocker locked(&sweptLock);
    swept.clear();
}

int removeAbandonedBelow(const QString &folder, int depth)
{
    int removed = removeAbandoned(folder);
    if (depth <= 0)
        return removed;
    const QStringList subs = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden
                                                    | QDir::NoSymLinks);
    for (const QString &sub : subs) {
        if (!isTemporaryName(sub))
            removed += removeAbandonedBelow(folder + QLatin1Char('/') + sub, depth - 1);
    }
    return removed;
}

// ---- FolderLock ----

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

// ---- Aside ----

Aside::~Aside()
{
    release();
}

void Aside::release()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool Aside::take(const QString &path)
{
    const QString original = physicalPath(path);
    const QByteArray name = encoded(original);
    struct stat st;
    if (::lstat(name.constData(), &st) != 0)
        return false;
    const bool folder = S_ISDIR(st.st_mode);
    const int fd = ::open(name.constData(), (folder ? O_RDONLY | O_DIRECTORY : O_RDWR) | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Locked before it has a temporary's name, so no sweep takes it while
    // it may still go back; marked, so one takes it after a kill.
    if (lockFd(fd) != 0 && lockedByOther(errno)) {
        ::close(fd);
        errno = EBUSY;
        return false;
    }
    if (folder && !markAside(fd, encoded(QFileInfo(original).fileName()))) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return false;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString aside = tempName(original);
        if (renameNoReplace(original, aside)) {
            m_original = original;
            m_aside = aside;
            m_fd = fd;
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    const int err = errno;
    if (folder)
        removeAt(fd, AsideMark);
    ::close(fd);
    errno = err;
    return false;
}

bool Aside::restore()
{
    if (m_aside.isEmpty()) {
        errno = ENOENT;
        return false;
    }
    if (!renameNoReplace(m_aside, m_original))
        return false;
    removeAt(AT_FDCWD, encoded(m_original + QLatin1Char('/') + QLatin1String(AsideMark)).constData());
    m_aside.clear();
    release();
    return true;
}

bool Aside::remove()
{
    if (m_aside.isEmpty())
        return true;
    const QByteArray name = encoded(m_aside);
    struct stat st;
    const bool gone = ::lstat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode)
                          ? removeTree(AT_FDCWD, name.constData())
                          : removeAt(AT_FDCWD, name.constData()) == 0;
    m_aside.clear();
    release();
    return gone;
}

// ---- Writer ----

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
    m_real = physicalPath(m_path);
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
        }
    }
    const QString folder = QFileInfo(m_real).absolutePath();
    sweepBeforeWrite(folder);
    m_syncReachesDevice = fileSystemSyncReachesDevice(folder);
    m_fd = openTemp(m_real, &m_temp);
    if (m_fd < 0) {
        m_temp.clear();
        return fail(errno);
    }
    if (m_mode == Mode::Replace) {
        // A replaced file keeps its permissions.
        struct stat st;
        if (::stat(encoded(m_real).constData(), &st) == 0 && S_ISREG(st.st_mode))
            ::fchmod(m_fd, st.st_mode & 07777);
    }
    m_buffer.reserve(int(BufferSize));
    QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    return true;
}

bool Writer::fail(int err, const QString &what)
{
    if (!failed()) {
        m_errno = err;
        m_reason = what.isEmpty() ? systemReason(err) : what;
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
    if (!stillNamed(m_fd, encoded(m_temp))) {
        fail(ENOENT, tr("another program removed the file while it was written (%1)")
                         .arg(QDir::toNativeSeparators(m_temp)));
        removeTemp();
        return false;
    }
    // Renamed while still open and locked: a sweep never sees it unlocked
    // under its temporary name.
    const QByteArray src = encoded(m_temp), dst = encoded(m_real);
    const bool renamed = m_mode == Mode::Replace ? renameAt(src.constData(), dst.constData()) == 0
                                                 : renameNoReplace(m_temp, m_real);
    if (!renamed) {
        fail(errno);
        removeTemp();
        return false;
    }
    m_temp.clear();
    notify(Simulation::Step::NameTaken, m_real);
    const int fd = m_fd;
    m_fd = -1;
    QIODevice::close();
    m_committed = true;
    // The old file is gone now: whatever follows, the new one has its name.
    // It survives a power cut once its folder is synced, and only then may
    // a source be deleted (durable()).
    if (::close(fd) != 0 && errno != EINTR)
        m_durabilityReason = systemReason(errno);
    else if (m_synced && !syncFolderOf(m_real))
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

// ---- One-call forms ----

bool write(const QString &path, const std::function<bool(QIODevice &)> &writer, QString *error,
           Mode mode, bool *durable)
{
    if (durable)
        *durable = false;
    Writer file(path, mode);
    if (!file.open()) {
        if (error)
            *error = file.reason();
        return false;
    }
    const bool ok = writer(file);
    if (!ok || file.failed()) {
        // The system's reason comes first: the writer may only have seen
        // that a write did not go through.
        if (error && file.failed())
            *error = file.reason();
        else if (error && error->isEmpty())
            *error = QStringLiteral("writing was abandoned");
        file.cancel();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.reason();
        return false;
    }
    if (durable)
        *durable = file.durable();
    return true;
}

bool copy(const QString &from, const QString &to, Mode mode, QString *sourceError, QString *targetError,
          bool synced)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) {
        if (sourceError)
            *sourceError = in.errorString();
        return false;
    }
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

bool write(const QString &path, const QByteArray &content, QString *error, Mode mode, bool *durable)
{
    return write(
        path, [&](QIODevice &dev) { return dev.write(content) == content.size(); }, error, mode, durable);
}

// ---- Folder ----

Folder::Folder(const QString &target) : m_target(physicalPath(target)) {}

Folder::~Folder()
{
    if (!m_committed)
        cancel();
}

bool Folder::fail(int err, const QString &what)
{
    m_errno = err;
    m_reason = what.isEmpty() ? systemReason(err) : what;
    return false;
}

bool Folder::open()
{
    if (m_fd >= 0)
        return true;
    sweepBeforeWrite(QFileInfo(m_target).absolutePath());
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
        if (!markStaging(fd)) {
            const int err = errno;
            ::close(fd);
            removeTree(AT_FDCWD, name.constData());
            return fail(err);
        }
        m_fd = fd;
        m_temp = temp;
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
        return fail(err, describe(file, systemReason(err)));
    }
    // On a share used from two machines, another's sweep may have taken the
    // folder or begun to (its mark goes first): told so, never a folder
    // with files missing.
    if (!intact())
        return fail(ENOENT, takenReason());
    // Marked until it has its name: a kill before the rename, or a failed
    // one, leaves a folder the sweep and cancel() know as the door's.
    if (!renameNoReplace(m_temp, m_target))
        return fail(errno);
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
    ::close(m_fd);
    m_fd = -1;
    m_committed = true;
    if (!syncFolderOf(m_target)) {
        m_durabilityReason = systemReason(errno);
        qWarning().noquote() << "[AtomicFile]" << m_target
                             << "is in place, but its name may not survive a power cut:" << m_durabilityReason;
    }
    return true;
}

void Folder::cancel()
{
    if (!m_temp.isEmpty()) {
        removeTree(AT_FDCWD, encoded(m_temp).constData());
        m_temp.clear();
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool Folder::intact() const
{
    if (m_fd < 0 || m_temp.isEmpty()) {
        errno = EBADF;
        return false;
    }
    const QByteArray temp = encoded(m_temp);
    if (markedStaging(m_fd) && stillNamed(m_fd, temp))
        return true;
    // Taken, unless the system cannot even say (a drive gone).
    struct stat st;
    if (::fstat(m_fd, &st) == 0 && (::lstat(temp.constData(), &st) == 0 || errno == ENOENT))
        errno = ENOENT;
    return false;
}

QString Folder::takenReason() const
{
    return QStringLiteral("another program removed the files being assembled for it in %1")
        .arg(QDir::toNativeSeparators(m_temp));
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
