// Folders made for a write, only below a folder that is there.
#include "atomicfile/atomicfile.h"
#include "atomicfile/internal.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <unistd.h>

namespace AtomicFile {

using namespace detail;

namespace {

QString absoluteClean(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString shown(const QString &path) { return QDir::toNativeSeparators(path); }

// What stands in the way of the folder at path; the folder the caller
// named (target) is named by the caller, any other one here.
QString inTheWay(const QString &path, const QString &target, int err, bool making)
{
    // (A name the drive cannot hold, named.)
    const QString refused = making ? refusedName(QFileInfo(path).fileName(), QFileInfo(path).absolutePath(), err)
                                   : QString();
    if (path == target)
        return refused.isEmpty() ? systemReason(err) : refused;
    if (err == ENOTDIR)
        return QStringLiteral("%1 is not a folder").arg(shown(path));
    if (!refused.isEmpty())
        return QStringLiteral("the folder %1 could not be made: %2").arg(shown(path), refused);
    if (making)
        return QStringLiteral("the folder %1 could not be made (%2)").arg(shown(path), systemReason(err));
    return QStringLiteral("the folder %1 cannot be opened (%2)").arg(shown(path), systemReason(err));
}

// The folder at name in parent, opened; made first where it is missing, its
// name then synced in parent. -1 with *reason on failure.
int openOrMake(int parent, const QByteArray &name, const QString &path, const QString &target, QString *reason)
{
    int fd = ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        if (makeFolderAt(Steps::Kind::MakeFolder, parent, name.constData(), 0777) == 0) {
            // Files written into it sync their own folder; its name in
            // parent is synced here.
            if (!syncFolderFd(parent))
                qWarning().noquote() << "[AtomicFile]" << failureText(path, systemReason(errno))
                                     << "made, but its name may not survive a power cut";
        } else if (errno != EEXIST) {
            *reason = inTheWay(path, target, errno, true);
            return -1;
        }
        fd = ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0)
        *reason = inTheWay(path, target, errno, false);
    return fd;
}

}  // namespace

QString rootOf(const QString &path, const QStringList &roots)
{
    const QString target = absoluteClean(path);
    for (const QString &candidate : roots) {
        if (!QDir::isAbsolutePath(candidate))
            continue;
        const QString root = QDir::cleanPath(candidate);
        if (target.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/')))
            return root;
    }
    return QString();
}

QString nearestFolder(const QString &path)
{
    QString existing = absoluteClean(path);
    while (!QFileInfo(existing).isDir() && !QFileInfo(existing).isRoot())
        existing = QFileInfo(existing).absolutePath();
    return existing;
}

QString makeFolders(const QString &root, const QString &path)
{
    const QString top = absoluteClean(root);
    const QString target = absoluteClean(path);
    const QString below = top.endsWith(QLatin1Char('/')) ? top : top + QLatin1Char('/');
    if (target != top && !target.startsWith(below))
        return QStringLiteral("%1 is not inside %2, the folder it may be made in").arg(shown(target), shown(top));
    // Opened first, and every folder made through it: a drive pulled meanwhile
    // takes the folder with it, and nothing lands where it was mounted.
    int fd = ::open(encoded(top).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err != ENOENT && !driveError(err))
            return inTheWay(top, target, err, false);
        return top == target ? QStringLiteral("the drive was removed or the folder is gone (%1)").arg(systemReason(err))
                             : QStringLiteral("the drive was removed or the folder %1 is gone (%2)")
                                   .arg(shown(top), systemReason(err));
    }
    QString reason;
    QString reached = top;
    const QStringList names = target.mid(top.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &name : names) {
        reached = reached.endsWith(QLatin1Char('/')) ? reached + name : reached + QLatin1Char('/') + name;
        const int next = openOrMake(fd, encoded(name), reached, target, &reason);
        ::close(fd);
        if (next < 0)
            return reason;
        fd = next;
    }
    ::close(fd);
    return QString();
}

}  // namespace AtomicFile
