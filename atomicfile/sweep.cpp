// The sweep: what killed writers left goes, only that, and only once no
// living writer can hold it (its lock, or a day's age where locks are not
// seen by every machine or there are none). Each writer sweeps its folder
// when it starts.
#include "atomicfile/atomicfile.h"
#include "atomicfile/internal.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMutex>

#include <cerrno>
#include <cstring>
#include <vector>
#include <mutex>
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

// How far each file system's clock is from this machine's, as a file made
// there found it a moment ago: one such file a minute, not one a sweep.
// This process's own (a child forked meanwhile reads the clock afresh).
constexpr qint64 ClockReadMs = 60 * 1000;
struct ClockOffset {
    qint64 seconds = 0;
    pid_t pid = 0;
    qint64 readMs = 0;
};
std::mutex clockLock;
QHash<quint64, ClockOffset> clockOffsets;

qint64 monotonicMs()
{
    static QElapsedTimer clock;
    static std::once_flag started;
    std::call_once(started, [] { clock.start(); });
    return clock.elapsed();
}

// The file system's own clock: the time it gives a file made in the folder
// open at dirFd now. On a share that is the server's, which may be days
// from this machine's, and it is the server's clock that stamps the times
// a sweep judges by. Where nothing can be made there (a full disk), the
// newest of the folder's own times, which is no later.
qint64 fileSystemNow(int dirFd)
{
    struct stat folder;
    const bool known = ::fstat(dirFd, &folder) == 0;
    if (known) {
        std::lock_guard<std::mutex> locked(clockLock);
        const auto it = clockOffsets.constFind(quint64(folder.st_dev));
        if (it != clockOffsets.constEnd() && it->pid == ::getpid() && monotonicMs() - it->readMs < ClockReadMs)
            return machineTime() + it->seconds;
    }
    for (int attempt = 0; attempt < 10; ++attempt) {
        const QByteArray probe = tempFileName(ClockBase);
        const int fd = createAt(Steps::Kind::Create, dirFd, probe.constData(),
                                O_WRONLY | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            break;
        struct stat st;
        const bool stamped = ::fstat(fd, &st) == 0;
        ::close(fd);
        (void)removeAt(dirFd, probe.constData());
        if (!stamped)
            break;
        if (known) {
            std::lock_guard<std::mutex> locked(clockLock);
            clockOffsets.insert(quint64(folder.st_dev), {qint64(st.st_mtime) - machineTime(), ::getpid(), monotonicMs()});
        }
        return qint64(st.st_mtime);
    }
    if (known)
        return qMax(qint64(folder.st_mtime), qint64(folder.st_ctime));
    return machineTime();
}

// How long ago, by the file system's clock, the time stamp was made. now:
// that clock, read once a sweep (0 until read).
qint64 ageOf(int dirFd, qint64 stamp, qint64 *now)
{
    qint64 own = 0;
    if (!now)
        now = &own;
    if (*now == 0)
        *now = fileSystemNow(dirFd);
    return *now - stamp;
}

}  // namespace

qint64 ageOnFileSystem(const QString &folder, qint64 stampMs)
{
    const int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const qint64 behind = fileSystemNow(dirFd) - qint64(::time(nullptr));
    if (dirFd >= 0)
        ::close(dirFd);
    // A second either way is one clock read a moment apart: this machine's
    // then, to the millisecond.
    const qint64 now = QDateTime::currentMSecsSinceEpoch() + (qAbs(behind) <= 1 ? 0 : behind * 1000);
    return now - stampMs;
}

int tryLockFile(int fd)
{
    while (lockFd(fd) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

namespace {

// A mark left in a folder that has its name (a kill between its rename and
// the mark's removal), proven the door's by the name it holds, goes once
// no writer holds the folder. Its age, where asked, by the clock read in
// the folder open at clockFd (the one swept).
int removeLeftMarks(int dirFd, const QByteArray &folderName, bool locksSeen, qint64 *now, int clockFd)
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
            free = ageOf(clockFd, qint64(st.st_mtime), now) >= SweepAgeSeconds;
        if (free && removeAt(dirFd, mark) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

// The marks left in the folder `name` in the folder open at dirFd, which a
// note of its finishing names (a kill between its rename and the removal
// of its mark).
int removeFinishedMarks(int dirFd, const QByteArray &name, bool locksSeen, qint64 *now)
{
    if (name.isEmpty() || isTemporary(name.constData()))
        return 0;
    const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    int removed = removeLeftMarks(fd, name, locksSeen, now, dirFd);
    // A mark still under its temporary's name (a kill while it was
    // written): its writer is gone, as the note was free to take.
    if (DIR *dir = listing(fd)) {
        std::vector<QByteArray> temps;
        while (const struct dirent *e = ::readdir(dir)) {
            if (isOfBase(e->d_name, AsideMark) || isOfBase(e->d_name, StagingMark))
                temps.emplace_back(e->d_name);
        }
        ::closedir(dir);
        for (const QByteArray &t : temps)
            removed += removeAt(fd, t.constData()) == 0;
    }
    ::close(fd);
    return removed;
}

}  // namespace

namespace detail {

// Opens what a sweep found under a temporary's name when no living writer
// holds it: not this process's own, and its lock could be taken, or, where
// locks are not seen by every machine or there are none, nothing in it
// changed for a day by the file system's clock (anyAge: what no writer
// works in, whatever its age; now: that clock, read once a sweep, 0 until
// read). Locked where it could be. -1 when a writer may hold it, or it is
// of no kind the door makes; the name is checked again, as a writer that
// finished has renamed it away.
int claimFound(int dirFd, const char *name, bool locksSeen, bool anyAge, struct stat *own, qint64 *now)
{
    if (heldHere(name))
        return -1;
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
            free = anyAge || ageOf(dirFd, newestChange(dirFd, name, 8), now) >= SweepAgeSeconds;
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
    qint64 now = 0;  // the file system's clock, read where an age is asked
    for (const QByteArray &name : qAsConst(names)) {
        // A folder being removed is no writer's, nor a file that read the
        // clock: they go whatever their age.
        const bool removal = isOfBase(name.constData(), RemovalBase);
        const bool anyAge = removal || isOfBase(name.constData(), ClockBase);
        struct stat own;
        const int fd = claimFound(dirFd, name.constData(), locksSeen, anyAge, &own, &now);
        if (fd < 0)
            continue;
        QByteArray back;
        if (!S_ISDIR(own.st_mode)) {
            if (isOfBase(name.constData(), RecordBase)) {
                settleRecord(dirFd, name.constData(), fd, own);
                ++removed;
            } else if (isOfBase(name.constData(), FinishBase)) {
                // A folder was taking the name it holds: its mark goes too.
                removed += removeFinishedMarks(dirFd, nameHeld(fd), locksSeen, &now);
                if (removeAt(dirFd, name.constData()) == 0)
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
            // Noted until its mark is gone, as a writer's put-back is.
            bool returned;
            {
                const FinishingNote note(dirFd, back);
                returned = putBack(from, to, fd);
            }
            if (returned) {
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
        } else if (entriesBesides(fd) == 0 && removeAt(dirFd, name.constData(), AT_REMOVEDIR) == 0) {
            ++removed;  // a staging folder killed before its mark: nothing in it to lose
        }
        ::close(fd);
    }
    if (marks) {
        QString own, parent;
        splitPath(physicalFolder(folder), &parent, &own);
        removed += removeLeftMarks(dirFd, encoded(own), locksSeen, &now, dirFd);
    }
    ::closedir(dir);
    return removed;
}

void forgetRecentSweeps()
{
    {
        QMutexLocker locked(&sweptLock);
        swept.clear();
    }
    forgetFileSystemClocks();
}

namespace detail {

void forgetFileSystemClocks()
{
    std::lock_guard<std::mutex> locked(clockLock);
    clockOffsets.clear();
}

}  // namespace detail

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
