#include "atomicfile/appendlogfd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AtomicFile {
namespace LogFd {

namespace {

int open(const char *path, int flags, uint64_t *device)
{
    // O_APPEND: another writer of the log (one started again, the program
    // itself) never writes over what this one wrote, nor this one over it.
    // O_NONBLOCK: a pipe put at the name is refused, not waited on for a reader.
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | flags, 0666);
    if (fd < 0)
        return -1;
    struct stat st = {};
    int err = ::fstat(fd, &st) != 0 ? errno : 0;
    if (err == 0 && !S_ISREG(st.st_mode))
        err = EINVAL;  // a log is a file of its own
    if (err == 0 && ::fcntl(fd, F_SETFL, O_APPEND) != 0)
        err = errno;
    if (err != 0) {
        ::close(fd);
        errno = err;
        return -1;
    }
    if (device)
        *device = uint64_t(st.st_dev);
    return fd;
}

}  // namespace

int create(const char *path, uint64_t *device)
{
    // O_EXCL also refuses a link at the name, wherever it leads.
    return open(path, O_CREAT | O_EXCL, device);
}

int reopen(const char *path, uint64_t *device)
{
    // No O_CREAT: a log removed meanwhile stays removed.
    return open(path, 0, device);
}

int append(int fd, const char *data, int64_t size, int64_t *landed)
{
    int64_t done = 0;
    int err = fd < 0 ? EBADF : 0;
    while (err == 0 && done < size) {
        const ssize_t n = ::write(fd, data + done, size_t(size - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno != EINTR)
            err = errno;
        else if (n == 0)
            err = EIO;  // took nothing and said no reason: it would never take the rest
    }
    if (landed)
        *landed = done;
    return err;
}

int64_t size(int fd)
{
    struct stat st = {};
    if (fd < 0) {
        errno = EBADF;
        return -1;
    }
    return ::fstat(fd, &st) == 0 ? int64_t(st.st_size) : -1;
}

}  // namespace LogFd
}  // namespace AtomicFile
