// The names the door gives what it owns: a temporary's name carries a
// check, so a user's name is never taken for one; a temporary file is
// created locked where the file system has locks. Paths as the system
// resolves them.
#include "atomicfile/atomicfile.h"
#include "atomicfile/internal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace AtomicFile {

using namespace detail;

namespace {

// Part of every temporary's name: what carries it is ours to sweep.
constexpr char Marker[] = ".korvel-tmp-";

// The mark after it: random characters, then a check of the whole name.
constexpr int RandomChars = 8;

constexpr int CheckChars = 4;

constexpr int MarkChars = RandomChars + CheckChars;

// Room left in a file name for the dot, the marker and the mark.
constexpr int MaxBaseBytes = NAME_MAX - 32;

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

QString absoluteSpelled(const QString &path)
{
    return QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path;
}

}  // namespace

namespace detail {

// ".<name>.korvel-tmp-<mark>" beside the target: hidden from folder
// listings, so a write cut off by a kill never shows as a file of its own.
// A long name is shortened so the temporary's name still fits.
QByteArray tempFileName(const QByteArray &base)
{
    // 36^8 values: random enough that two writers never meet.
    constexpr quint64 Range = 2821109907456ULL;
    const QByteArray name = '.' + base + Marker + base36(QRandomGenerator::global()->generate64() % Range, RandomChars);
    return name + checkOf(name);
}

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
    return (folder.isEmpty() ? QString() : folder) + QLatin1Char('/') + QFile::decodeName(tempFileName(encoded(base)));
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

// A temporary's name made from base: one of the door's records, or a
// folder being removed.
bool isOfBase(const char *name, const char *base)
{
    const size_t length = std::strlen(base);
    return name[0] == '.' && std::strncmp(name + 1, base, length) == 0
           && std::strlen(name) == 1 + length + sizeof(Marker) - 1 + MarkChars && isTemporary(name);
}

namespace {

// The door's entries this process has under way, by name, with the process
// that holds each (a child forked meanwhile holds none of its parent's).
std::mutex heldLock;
QHash<QByteArray, pid_t> held;

QByteArray fileNameOf(const QString &path)
{
    return encoded(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
}

}  // namespace

// A temporary or staging folder this process is writing (path): no sweep of
// this process takes it, whatever its lock or its times say (a share whose
// server's clock is behind, a writer that took its time). By name, which
// the mark's random part keeps unique.
void holdName(const QString &path)
{
    const QByteArray name = fileNameOf(path);
    std::lock_guard<std::mutex> locked(heldLock);
    held.insert(name, ::getpid());
}

void releaseName(const QString &path)
{
    const QByteArray name = fileNameOf(path);
    std::lock_guard<std::mutex> locked(heldLock);
    held.remove(name);
}

bool heldHere(const char *name)
{
    std::lock_guard<std::mutex> locked(heldLock);
    const auto it = held.constFind(QByteArray::fromRawData(name, int(std::strlen(name))));
    return it != held.constEnd() && *it == ::getpid();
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

}  // namespace detail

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
           || fileName == QLatin1String(ReservedMark) || isTemporaryName(fileName);
}

}  // namespace AtomicFile
