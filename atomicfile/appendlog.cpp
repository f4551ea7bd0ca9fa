#include "atomicfile/appendlog.h"

#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "atomicfile/atomicfile.h"
#include "atomicfile/internal.h"

namespace AtomicFile {

using namespace detail;

AppendLog::~AppendLog()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool AppendLog::fail(int err)
{
    m_errno = err;
    m_reason.clear();
    // A drive that went away is told as that, not as what it said of the write.
    if (driveError(err) && !m_path.isEmpty())
        m_reason = goneReason(QFileInfo(m_path).absolutePath(), m_device, err);
    if (m_reason.isEmpty())
        m_reason = systemReason(err);
    errno = err;
    return false;
}

bool AppendLog::open(const QString &path, int flags)
{
    close();
    m_path = path;
    m_errno = 0;
    m_reason.clear();
    m_device = 0;
    // O_APPEND: another writer of the log (one started again, the program
    // itself) never writes over what this one wrote, nor this one over it.
    // O_NONBLOCK: a pipe put at the name is refused, not waited on for a reader.
    const int fd = ::open(encoded(path).constData(),
                          O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | flags, 0666);
    if (fd < 0)
        return fail(errno);
    struct stat st = {};
    int err = ::fstat(fd, &st) != 0 ? errno : 0;
    if (err == 0 && !S_ISREG(st.st_mode))
        err = EINVAL;  // a log is a file of its own
    if (err == 0 && ::fcntl(fd, F_SETFL, O_APPEND) != 0)
        err = errno;
    if (err != 0) {
        ::close(fd);
        return fail(err);
    }
    m_fd = fd;
    m_device = quint64(st.st_dev);
    return true;
}

bool AppendLog::create(const QString &path)
{
    // O_EXCL also refuses a link at the name, wherever it leads.
    return open(path, O_CREAT | O_EXCL);
}

bool AppendLog::reopen(const QString &path)
{
    // No O_CREAT: a log removed meanwhile stays removed.
    return open(path, 0);
}

void AppendLog::adopt(int fd, const QString &path)
{
    close();
    m_fd = fd;
    m_path = path;
    m_errno = 0;
    m_reason.clear();
    struct stat st = {};
    m_device = ::fstat(fd, &st) == 0 ? quint64(st.st_dev) : 0;
}

bool AppendLog::append(const char *data, qint64 size, qint64 *landed)
{
    qint64 done = 0;
    int err = m_fd < 0 ? EBADF : 0;
    while (err == 0 && done < size) {
        const ssize_t n = ::write(m_fd, data + done, size_t(size - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno != EINTR)
            err = errno;
        else if (n == 0)
            err = EIO;  // took nothing and said no reason: it would never take the rest
    }
    if (landed)
        *landed = done;
    return err == 0 || fail(err);
}

qint64 AppendLog::size()
{
    struct stat st = {};
    const int err = m_fd < 0 ? EBADF : ::fstat(m_fd, &st) != 0 ? errno : 0;
    if (err != 0) {
        fail(err);
        return -1;
    }
    return qint64(st.st_size);
}

bool AppendLog::close()
{
    if (m_fd < 0)
        return true;
    const int fd = m_fd;
    m_fd = -1;
    // Closed either way (a close interrupted on Linux has closed it too).
    return ::close(fd) == 0 || errno == EINTR || fail(errno);
}

QString AppendLog::errorString() const
{
    return m_reason.isEmpty() ? QString() : failureText(m_path, m_reason);
}

}  // namespace AtomicFile
