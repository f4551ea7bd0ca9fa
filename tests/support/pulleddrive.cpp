/*
 * Mounts a 64 MB tmpfs on a fresh temporary folder; any failed step leaves m_reason set and
 * m_mounted false. pull() detaches it, and the destructor pulls a drive still mounted.
 */
#include "support/pulleddrive.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

namespace KorvelTest {

PulledDrive::PulledDrive() : m_dir(QDir::tempPath() + QStringLiteral("/korvel-drive-XXXXXX"))
{
    if (::geteuid() != 0) {
        m_reason = QStringLiteral("not root (a mount needs root)");
        return;
    }
    if (!m_dir.isValid()) {
        m_reason = QStringLiteral("no folder for the mount point");
        return;
    }
    if (::mount("korvel-test-drive", QFile::encodeName(m_dir.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                "size=64m") != 0) {
        m_reason = QStringLiteral("tmpfs cannot be mounted: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return;
    }
    m_mounted = true;
}

PulledDrive::~PulledDrive()
{
    if (m_mounted)
        pull();
}

bool PulledDrive::pull()
{
    // MNT_DETACH unmounts at once even with files on it open, as a pulled stick does.
    if (m_mounted && ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH) == 0)
        m_mounted = false;
    // True only once unmounted and the folder beneath lists nothing, hidden entries included.
    return !m_mounted
           && QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty();
}

}  // namespace KorvelTest
