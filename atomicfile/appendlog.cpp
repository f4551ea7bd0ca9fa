/*
 * Wraps one log descriptor, made by LogFd::create or LogFd::reopen or adopted from elsewhere, and
 * appends through LogFd::append. Every failing step goes through fail(), which records errno and a
 * reason for the user, naming a vanished drive where driveError says so. The device recorded at
 * open or adopt feeds that reason. Each open first closes what is held and clears the last
 * failure.
 */
#include "atomicfile/appendlog.h"

#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "atomicfile/appendlogfd.h"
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
    // Set again after the reason is built, so a caller reading errno after a false return sees
    // this failure.
    errno = err;
    return false;
}

bool AppendLog::open(const QString &path, bool create)
{
    // A failed open therefore leaves the object closed, with m_fd at -1.
    close();
    m_path = path;
    m_errno = 0;
    m_reason.clear();
    m_device = 0;
    uint64_t device = 0;
    const QByteArray name = encoded(path);
    const int fd = create ? LogFd::create(name.constData(), &device)
                          : LogFd::reopen(name.constData(), &device);
    if (fd < 0)
        return fail(errno);
    m_fd = fd;
    m_device = quint64(device);
    return true;
}

bool AppendLog::create(const QString &path) { return open(path, true); }

bool AppendLog::reopen(const QString &path) { return open(path, false); }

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
    int64_t done = 0;
    const int err = LogFd::append(m_fd, data, size, &done);
    if (landed)
        *landed = done;
    // fail() returns false, so this is true only for err 0; *landed is set even on failure.
    return err == 0 || fail(err);
}

qint64 AppendLog::size()
{
    const int64_t bytes = LogFd::size(m_fd);
    if (bytes < 0)
        fail(errno);
    return bytes;
}

bool AppendLog::close()
{
    if (m_fd < 0)
        return true;
    const int fd = m_fd;
    // Cleared before the close, so the log counts as closed even when close reports an error.
    m_fd = -1;
    // Closed either way (a close interrupted on Linux has closed it too).
    return ::close(fd) == 0 || errno == EINTR || fail(errno);
}

QString AppendLog::errorString() const
{
    return m_reason.isEmpty() ? QString() : failureText(m_path, m_reason);
}

}  // namespace AtomicFile
