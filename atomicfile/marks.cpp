// The door's marks in folders (a staging folder's, a folder set aside),
// each holding the name the folder stands or goes back under, and the
// removal of folders of the door's: first renamed to a removal name, so
// what a kill midway leaves is still the door's.
#include "atomicfile/atomicfile.h"
#include "atomicfile/internal.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <unistd.h>

namespace AtomicFile {

using namespace detail;

namespace {

// Writes one of the door's marks into the folder open at fd, holding the
// name the folder is to stand under: a mark left in a folder that has its
// name is so proven the door's. False with errno.
bool writeMark(int fd, const char *mark, const QByteArray &name, int flags)
{
    const int file = createAt(Steps::Kind::Mark, fd, mark, O_WRONLY | O_CLOEXEC | O_NOFOLLOW | flags, 0666);
    if (file < 0)
        return false;
    const bool written = stepOn(Steps::Kind::Mark, file) == 0
                         && ::write(file, name.constData(), size_t(name.size())) == name.size();
    const int err = errno;
    if (::close(file) != 0 && errno != EINTR)
        return false;
    errno = written ? 0 : (err ? err : EIO);
    return written;
}

}  // namespace

namespace detail {

// Removes a folder of the door's (a staging folder, one set aside) for
// good. It is first renamed to a name that says so: a kill midway leaves
// what the next sweep still knows as the door's and takes whole, whatever
// marks went already. False when something stayed.
bool discard(int parentFd, const char *name)
{
    const QByteArray removal = tempFileName(RemovalBase);
    if (renameAt(name, removal.constData(), 0, parentFd, parentFd) != 0)
        return removeTree(parentFd, name);
    return removeTree(parentFd, removal.constData());
}

bool discardPath(const QString &path)
{
    const QByteArray parent = encoded(QFileInfo(path).absolutePath());
    const int fd = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool gone = discard(fd, encoded(QFileInfo(path).fileName()).constData());
    ::close(fd);
    return gone;
}

// A staging folder's mark: there (even empty), the folder is the door's.
// The name in it proves a mark left in the finished folder the door's; on
// a full disk the mark goes empty (a folder is made all the same, and a
// mark a kill leaves in it then stays, as it proves nothing).
bool markStaging(int fd, const QByteArray &name)
{
    if (writeMark(fd, StagingMark, name, O_EXCL))
        return true;
    struct stat st;
    return diskFull(errno) && ::fstatat(fd, StagingMark, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// The mark of a folder moved aside, which stands under its own name
// meanwhile: written whole under a temporary's name first, so no kill
// leaves a mark that does not prove itself the door's.
bool markAside(int fd, const QByteArray &name)
{
    QByteArray temp;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = tempFileName(AsideMark);
        if (writeMark(fd, temp.constData(), name, O_EXCL))
            break;
        if (errno != EEXIST)
            return false;
        temp.clear();
    }
    if (temp.isEmpty())
        return false;
    if (renameAt(temp.constData(), AsideMark, 0, fd, fd) == 0)
        return true;
    const int err = errno;
    (void)removeAt(fd, temp.constData());
    errno = err;
    return false;
}

// A note in the folder open at dirFd that a folder of the door's is about
// to take the name `name` there, locked while its writer lives: a kill
// between that folder's rename and the removal of its mark leaves it, and
// the next sweep of this folder takes the mark out of the finished folder
// (no sweep reads inside the folders it holds). Nothing is left where it
// could not be written.
FinishingNote::FinishingNote(int dirFd, const QByteArray &name) : m_dirFd(dirFd)
{
    begin(name);
}

FinishingNote::FinishingNote(const QString &folder, const QByteArray &name)
    : m_dirFd(::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), m_owned(true)
{
    begin(name);
}

FinishingNote::~FinishingNote()
{
    const int err = errno;
    end();
    if (m_owned && m_dirFd >= 0)
        ::close(m_dirFd);
    errno = err;
}

void FinishingNote::begin(const QByteArray &name)
{
    if (m_dirFd < 0)
        return;
    m_note = tempFileName(FinishBase);
    m_noteFd = createAt(Steps::Kind::Mark, m_dirFd, m_note.constData(), O_WRONLY | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_noteFd < 0)
        return;
    (void)lockFd(m_noteFd);
    if (stepOn(Steps::Kind::Mark, m_noteFd) != 0 || ::write(m_noteFd, name.constData(), size_t(name.size())) != name.size())
        end();
}

// Removes the note once the folder has its name and no mark.
void FinishingNote::end()
{
    if (m_noteFd < 0)
        return;
    const int err = errno;
    (void)removeAt(m_dirFd, m_note.constData());  // unlinked while still locked
    ::close(m_noteFd);
    m_noteFd = -1;
    errno = err;
}

// Puts a folder moved aside (open at folderFd) back under the name `to`
// when that is free, and takes its mark out; the caller notes it meanwhile
// (FinishingNote). False with errno.
bool putBack(const QString &from, const QString &to, int folderFd)
{
    const bool back = renameNoReplace(from, to);
    const int err = errno;
    if (back)
        (void)removeAt(folderFd, AsideMark);
    errno = err;
    return back;
}

// The mark (at its path) of a folder that reserves a name, holding the line
// that names its record.
bool markReservation(const QByteArray &mark, const QByteArray &proof)
{
    return writeMark(AT_FDCWD, mark.constData(), proof, O_EXCL);
}

// The name a mark in the folder open at fd holds; empty when there is no
// such mark, or one that names no entry of a folder.
QByteArray markedName(int fd, const char *mark)
{
    const int file = ::openat(fd, mark, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (file < 0)
        return QByteArray();
    const QByteArray name = nameHeld(file);
    ::close(file);
    return name;
}

// The name a mark or note open at file holds; empty where it names no
// entry of a folder.
QByteArray nameHeld(int file)
{
    char buffer[NAME_MAX + 1];
    const ssize_t n = ::pread(file, buffer, sizeof buffer, 0);
    if (n <= 0 || n > NAME_MAX)
        return QByteArray();
    const QByteArray name(buffer, int(n));
    if (name.contains('/') || name.contains('\0') || name == "." || name == "..")
        return QByteArray();
    return name;
}

bool markedStaging(int fd)
{
    struct stat st;
    return ::fstatat(fd, StagingMark, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// The name a folder moved aside goes back to; empty when it carries no
// mark, or one that names no entry of its own folder.
QByteArray asideName(int fd)
{
    const QByteArray name = markedName(fd, AsideMark);
    return isTemporary(name.constData()) ? QByteArray() : name;
}

}  // namespace detail

}  // namespace AtomicFile
