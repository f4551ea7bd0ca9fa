// A file or folder moved out of the way under a temporary's name while its
// replacement takes its place; a folder's mark brings it back after a kill.
#include "atomicfile/atomicfile.h"
#include "atomicfile/internal.h"

#include <QFileInfo>

#include <cerrno>
#include <optional>
#include <unistd.h>

namespace AtomicFile {

using namespace detail;

Aside::~Aside()
{
    release();
}

void Aside::release()
{
    // Left aside undone, it is swept as what a kill leaves.
    if (!m_aside.isEmpty()) {
        releaseName(m_aside);
        m_aside.clear();
    }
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
    // A note beside it while it is marked under its own name: a kill
    // before it has moved leaves what the next sweep of the folder it
    // stands in finds, and the marks go.
    QString parent, own;
    splitPath(original, &parent, &own);
    std::optional<FinishingNote> noted;
    if (folder)
        noted.emplace(parent, encoded(own));
    if (folder && !markAside(fd, encoded(own))) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return false;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString aside = tempName(original);
        // A file aside keeps its old times, which a sweep that cannot see
        // locks ages it by: this process's own sweeps leave it.
        holdName(aside);
        if (renameNoReplace(original, aside)) {
            m_original = original;
            m_aside = aside;
            m_fd = fd;
            m_folder = folder;
            return true;
        }
        const int err = errno;
        releaseName(aside);
        errno = err;
        if (err != EEXIST)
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
    bool back;
    if (m_folder) {
        // A note beside it until its mark is gone: a kill once it is back
        // leaves what the next sweep of the folder it stands in finds.
        QString parent, name;
        splitPath(m_original, &parent, &name);
        const FinishingNote note(parent, encoded(name));
        back = putBack(m_aside, m_original, m_fd);
    } else {
        back = renameNoReplace(m_aside, m_original);
    }
    if (!back)
        return false;
    release();
    return true;
}

bool Aside::remove()
{
    if (m_aside.isEmpty())
        return true;
    const bool gone = m_folder ? discardPath(m_aside) : removeAt(AT_FDCWD, encoded(m_aside).constData()) == 0;
    release();
    return gone;
}

}  // namespace AtomicFile
