// The sweep: what killed writers left goes, only that, and only once no
// living writer can hold it (its lock, or a day's age where locks are not
// seen by every machine or there are none). Each writer sweeps its folder
// when it starts.
#include "atomicfile/atomicfile.h"
#include "atomicfile/internal.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMutex>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace AtomicFile {

using namespace detail;

namespace {

// Where locks are each machine's own, what has not changed for this long
// has no living writer: every write touches its file, and the files written
// into a staging folder are its own (a writer paused for a day is not
// worth holding what a kill left on the share that long).
constexpr qint64 SweepAgeSeconds = 24 * 60 * 60;

// What killed writers left beside a file goes before each write. A folder
// of thousands of files takes a while to read, so a folder swept a moment
// ago is not read again at once: sweeps take at most about one twentieth of
// the time, and what a kill left goes at the next sweep after the pause.
struct Swept {
    qint64 endNs = 0;
    qint64 costNs = 0;
};

QMutex sweptLock;

QHash<QString, Swept> swept;

// A mark left in a folder that has its name (a kill between its rename and
// the mark's removal), proven the door's by the name it holds, goes once
// no writer holds the folder.
int removeLeftMarks(int dirFd, const QByteArray &folderName, bool locksSeen)
{
    int removed = 0;
    for (const char *mark : {StagingMark, AsideMark}) {
        struct stat st;
        if (::fstatat(dirFd, mark, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)
            || markedName(dirFd, mark) != folderName)
            continue;
        // Its writer holds the folder's lock until the mark is gone.
        const int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            continue;
        bool free = false;
        if (locksSeen && lockFd(fd) == 0)
            free = true;
        else if (!locksSeen || !lockedByOther(errno))
            free = ::time(nullptr) - qint64(st.st_mtime) >= SweepAgeSeconds;
        if (free && removeAt(dirFd, mark) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

}  // namespace

namespace detail {

// Opens what a sweep found under a temporary's name when no living writer
// holds it: its lock could be taken, or, where locks are not seen by every
// machine or there are none, nothing in it changed for a day (anyAge: what
// no writer works in, whatever its age). Locked where it could be. -1 when
// a writer may hold it, or it is of no kind the door makes; the name is
// checked again, as a writer that finished has renamed it away.
int claimFound(int dirFd, const char *name, bool locksSeen, bool anyAge, struct stat *own)
{
    // Read and write where possible: some network file systems lock only
    // what is open for writing.
    int fd = ::openat(dirFd, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    bool free = false;
    if (::fstat(fd, own) == 0 && (S_ISREG(own->st_mode) || S_ISDIR(own->st_mode))) {
        if (locksSeen && lockFd(fd) == 0)
            free = true;
        else if (!locksSeen || !lockedByOther(errno))
            free = anyAge || ::time(nullptr) - newestChange(dirFd, name, 8) >= SweepAgeSeconds;
    }
    struct stat named;
    if (free && ::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && sameEntry(*own, named))
        return fd;
    ::close(fd);
    return -1;
}

void sweepBeforeWrite(const QString &folder)
{
    static QElapsedTimer clock;
    {
        QMutexLocker locked(&sweptLock);
        if (!clock.isValid())
            clock.start();
        const qint64 now = clock.nsecsElapsed();
        const Swept last = swept.value(folder, {-1, 0});
        if (last.endNs >= 0 && now < last.endNs + 20 * last.costNs)
            return;
        if (swept.size() > 1000)
            swept.clear();
        swept.insert(folder, {now, last.costNs});  // others wait meanwhile
    }
    const qint64 start = clock.nsecsElapsed();
    removeAbandoned(folder);
    const qint64 end = clock.nsecsElapsed();
    QMutexLocker locked(&sweptLock);
    swept.insert(folder, {end, end - start});
}

}  // namespace detail

int removeAbandoned(const QString &folder)
{
    const QByteArray path = encoded(folder);
    const int dirFd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return 0;
    DIR *dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return 0;
    }
    // Records first: the names they reserved are free again before a
    // folder set aside goes back under its name.
    QList<QByteArray> names;
    int records = 0;
    bool marks = false;
    while (const dirent *e = ::readdir(dir)) {
        if (isOfBase(e->d_name, RecordBase))
            names.insert(records++, QByteArray(e->d_name));
        else if (isTemporary(e->d_name))
            names << QByteArray(e->d_name);
        else if (std::strcmp(e->d_name, StagingMark) == 0 || std::strcmp(e->d_name, AsideMark) == 0)
            marks = true;
    }
    int removed = 0;
    const bool locksSeen = (names.isEmpty() && !marks) || locksSeenByAllMachines(folder);
    for (const QByteArray &name : qAsConst(names)) {
        // A folder being removed is no writer's: it goes whatever its age.
        const bool removal = isOfBase(name.constData(), RemovalBase);
        struct stat own;
        const int fd = claimFound(dirFd, name.constData(), locksSeen, removal, &own);
        if (fd < 0)
            continue;
        QByteArray back;
        if (!S_ISDIR(own.st_mode)) {
            if (isOfBase(name.constData(), RecordBase)) {
                settleRecord(dirFd, name.constData(), fd, own);
                ++removed;
            } else if (removeAt(dirFd, name.constData()) == 0) {
                ++removed;
            }
        } else if (removal) {
            if (removeTree(dirFd, name.constData()))
                ++removed;
        } else if (!(back = asideName(fd)).isEmpty()) {
            // Put aside by a process killed before its replacement took the
            // name: back where the name is still free, else it goes.
            const QString from = folder + QLatin1Char('/') + QFile::decodeName(name);
            const QString to = folder + QLatin1Char('/') + QFile::decodeName(back);
            if (renameNoReplace(from, to)) {
                removeAt(fd, AsideMark);
                qWarning().noquote() << "[AtomicFile]" << to << "was put back: the program was stopped while it "
                                                               "was moved aside";
                ++removed;
            } else if (errno == EEXIST && discard(dirFd, name.constData())) {
                ++removed;
            }
        } else if (markedStaging(fd)) {
            // Renamed before anything in it goes: a writer on another
            // machine finds its folder gone, and a kill midway leaves what
            // the next sweep takes whole.
            if (discard(dirFd, name.constData()))
                ++removed;
        } else if (emptyFolder(fd) && removeAt(dirFd, name.constData(), AT_REMOVEDIR) == 0) {
            ++removed;  // a staging folder killed before its mark: nothing in it to lose
        }
        ::close(fd);
    }
    if (marks) {
        QString own, parent;
        splitPath(physicalFolder(folder), &parent, &own);
        removed += removeLeftMarks(dirFd, encoded(own), locksSeen);
    }
    ::closedir(dir);
    return removed;
}

void forgetRecentSweeps()
{
    QMutexLocker locked(&sweptLock);
    swept.clear();
}

int removeAbandonedBelow(const QString &folder, int depth)
{
    int removed = removeAbandoned(folder);
    if (depth <= 0)
        return removed;
    const QStringList subs = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden
                                                    | QDir::NoSymLinks);
    for (const QString &sub : subs) {
        if (!isTemporaryName(sub))
            removed += removeAbandonedBelow(folder + QLatin1Char('/') + sub, depth - 1);
    }
    return removed;
}

}  // namespace AtomicFile
