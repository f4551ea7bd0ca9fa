// Folders walked: listed, synced below and removed, never through a link.
#include "atomicfile/atomicfile.h"
#include "atomicfile/internal.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace AtomicFile {

using namespace detail;

namespace detail {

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

// Whether the folder open at fd holds an entry other than one named
// allowed (when given): 1 when it does, 0 when not, -1 when it could not be
// listed. *allowedThere (when given): whether allowed was seen.
int entriesBesides(int fd, const char *allowed, bool *allowedThere)
{
    if (allowedThere)
        *allowedThere = false;
    DIR *dir = listing(fd);
    if (!dir)
        return -1;
    int other = 0;
    while (const dirent *e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        if (!allowed || std::strcmp(e->d_name, allowed) != 0) {
            other = 1;
            break;
        }
        if (allowedThere)
            *allowedThere = true;
    }
    ::closedir(dir);
    return other;
}

// Syncs what stands below the folder open at fd (at path) and the folder
// itself. On failure *failed (when given) is the path of what failed.
bool syncBelow(int fd, const QString &path, QString *failed)
{
    DIR *dir = listing(fd);
    if (!dir) {
        if (failed)
            *failed = path;
        return false;
    }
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

}  // namespace detail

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

}  // namespace AtomicFile
