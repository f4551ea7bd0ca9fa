/*
 * Replaces a file with a FIFO of the same name, held open read-write, so readers' opens succeed
 * and their reads wait; the file's bytes are kept to be put back. A safety thread waits on m_go
 * and lets go by itself when safetyMs runs out; the destructor lets go, then releases m_go so that
 * thread ends. feed() and let() share m_mutex, and once let() set m_fd to -1 both return false.
 */
#include "support/heldfile.h"

#include "support/testkit.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KorvelTest {

HeldFile::HeldFile(const QString &file, int safetyMs) : m_file(file)
{
    // The bytes are read before the file is removed, as the FIFO takes its name.
    m_bytes = fileBytes(file);
    QFile::remove(file);
    const QByteArray name = QFile::encodeName(file);
    m_ok = ::mkfifo(name.constData(), 0600) == 0;
    // O_RDWR gives the FIFO a writer without waiting for a reader, so this open does not block.
    m_fd = m_ok ? ::open(name.constData(), O_RDWR | O_CLOEXEC) : -1;
    m_ok = m_fd >= 0;
    struct stat st;
    if (m_ok && ::fstat(m_fd, &st) == 0) {
        m_device = st.st_dev;
        m_inode = st.st_ino;
    }
    if (safetyMs < 0)
        safetyMs = kWaitMs + 5000;
    m_safety = std::thread([this, safetyMs] {
        if (!m_go.tryAcquire(1, safetyMs))
            let();
    });
}

HeldFile::~HeldFile()
{
    let();
    m_go.release();
    m_safety.join();
}

int HeldFile::readers() const
{
    int readers = 0;
    const int own = m_fd;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // Counts descriptors on the FIFO's device and inode, leaving out the kit's own.
    for (const QString &fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        if (fd.toInt() == own)
            continue;
        struct stat st;
        if (::stat(QFile::encodeName(fds.filePath(fd)).constData(), &st) == 0 && st.st_dev == m_device
            && st.st_ino == m_inode)
            ++readers;
    }
    return readers;
}

bool HeldFile::feed(const QByteArray &bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd < 0)
        return false;
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

bool HeldFile::letWhole()
{
    return feed(m_bytes) && let();
}

bool HeldFile::let()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd < 0)
        return false;
    // The file back under its name before the held readers see the end.
    const QString back = m_file + ".back";
    // Renamed into place so the name always points at something; closing the last writer
    // afterwards gives held readers end of file.
    putFileBytes(back, m_bytes);
    ::rename(QFile::encodeName(back).constData(), QFile::encodeName(m_file).constData());
    ::close(m_fd);
    m_fd = -1;
    m_let = true;
    return true;
}

}  // namespace KorvelTest
