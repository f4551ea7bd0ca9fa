#include "core/drive/drivework.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QRunnable>
#include <QThreadPool>
#include <QTimer>
#include <QVector>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include <unistd.h>

namespace {

struct Drive {
    QThreadPool *pool = nullptr;  // one thread; never deleted, it may be stuck
    QString point;                // where it is mounted
    int late = 0;                 // work past its deadline, not ended yet
    QStringList latePaths;        // the paths of that work, oldest first
    int busy = 0;                 // work handed to it whose result is not handed over yet
};

// Left to the end of the process: a thread stuck in the kernel may still
// reach them while statics are torn down.
QMutex &drivesLock()
{
    static auto *lock = new QMutex;
    return *lock;
}

QHash<QString, Drive *> &drives()
{
    static auto *all = new QHash<QString, Drive *>;
    return *all;
}

// Keyed by the mount's id and point: one mount, one thread.
Drive *driveNamed(const QString &key, const QString &point)
{
    QMutexLocker locker(&drivesLock());
    Drive *&d = drives()[key];
    if (!d) {
        d = new Drive;
        d->point = point;
        d->pool = new QThreadPool;
        d->pool->setMaxThreadCount(1);
        // The thread stays while idle: one drive, one thread for the run.
        d->pool->setExpiryTimeout(-1);
    }
    return d;
}

// A mount point as the kernel's table writes it: space, tab, newline and
// backslash as three octal digits after a backslash.
QString unescapeMountPoint(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int c = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out += char(c);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return QFile::decodeName(out);
}

bool under(const QString &path, const QString &mount)
{
    if (mount == QLatin1String("/"))
        return true;
    return path == mount
        || (path.startsWith(mount) && path.at(mount.size()) == QLatin1Char('/'));
}

struct Mount {
    QString key;    // "<id> <point>"
    QString point;
};

struct TableEntry {
    Mount mount;
    QByteArray type;    // the file system's kind ("ext4", "fuseblk")
    QByteArray device;  // "<major>:<minor>"
};

QVector<TableEntry> mountTable()
{
    QVector<TableEntry> out;
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return out;
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5)
            continue;
        TableEntry e;
        const QString point = unescapeMountPoint(fields.at(4));
        e.mount = {QString::fromLatin1(fields.at(0)) + QLatin1Char(' ') + point, point};
        e.device = fields.at(2);
        const int dash = fields.indexOf("-", 6);
        if (dash > 0 && dash + 1 < fields.size())
            e.type = fields.at(dash + 1);
        out.append(e);
    }
    return out;
}

// The deepest mount holding an absolute path; of two at one point the later
// one lies on top.
const TableEntry *deepest(const QVector<TableEntry> &table, const QString &absolute)
{
    const TableEntry *best = nullptr;
    for (const TableEntry &e : table) {
        if (under(absolute, e.mount.point) && (!best || e.mount.point.size() >= best->mount.point.size()))
            best = &e;
    }
    return best;
}

bool removable(const QByteArray &device)
{
    static auto *known = new QHash<QByteArray, bool>;
    {
        QMutexLocker locker(&drivesLock());
        const auto it = known->constFind(device);
        if (it != known->constEnd())
            return *it;
    }
    // A partition's flag is its disk's, one folder up.
    const QString base = QStringLiteral("/sys/dev/block/") + QString::fromLatin1(device);
    QFile flag(base + QStringLiteral("/removable"));
    if (!flag.exists())
        flag.setFileName(base + QStringLiteral("/../removable"));
    const bool out = !flag.open(QIODevice::ReadOnly) || flag.read(1) != "0";
    QMutexLocker locker(&drivesLock());
    known->insert(device, out);
    return out;
}

// Whether a name on this mount may be looked at from any thread: one of the
// machine's own disks (or memory), which answer, as a stick, a card, a
// share or a FUSE driver may not; and none whose work is late now.
bool answersAlways(const TableEntry &e)
{
    static const QByteArray memory[] = {"tmpfs", "ramfs", "overlay"};
    static const QByteArray disks[] = {"ext2", "ext3", "ext4", "xfs", "btrfs", "f2fs"};
    bool ok = std::find(std::begin(memory), std::end(memory), e.type) != std::end(memory);
    if (!ok && std::find(std::begin(disks), std::end(disks), e.type) != std::end(disks))
        ok = !removable(e.device);
    if (!ok)
        return false;
    QMutexLocker locker(&drivesLock());
    const Drive *d = drives().value(e.mount.key);
    return !d || d->late == 0;
}

// The path with the links in it followed as far as they lie on drives that
// always answer: a plan folder linked onto a stick is on the stick. A name
// on any other drive is not looked at (readlink would ask that drive).
QString followLinks(const QVector<TableEntry> &table, QString absolute)
{
    int hops = 0;
    int from = 1;
    while (from < absolute.size()) {
        int end = absolute.indexOf(QLatin1Char('/'), from);
        if (end < 0)
            end = absolute.size();
        const QString prefix = absolute.left(end);
        from = end + 1;
        const TableEntry *on = deepest(table, prefix);
        if (!on)
            break;
        if (on->mount.point == prefix)
            continue;  // a mount point is no link
        if (!answersAlways(*on))
            break;
        char target[PATH_MAX];
        const ssize_t size = ::readlink(QFile::encodeName(prefix).constData(), target, sizeof target);
        if (size <= 0 || size == ssize_t(sizeof target))
            continue;  // no link (or none to follow)
        if (++hops > 40)
            break;
        QString to = QFile::decodeName(QByteArray(target, int(size)));
        if (!to.startsWith(QLatin1Char('/')))
            to = prefix.left(prefix.lastIndexOf(QLatin1Char('/'))) + QLatin1Char('/') + to;
        absolute = QDir::cleanPath(to + absolute.mid(end));
        from = 1;
    }
    return absolute;
}

// The deepest mount holding path in table: a look at the path itself would
// ask its drive.
const TableEntry *entryOf(const QVector<TableEntry> &table, const QString &path)
{
    // Made absolute by text; links followed only where that asks no drive
    // that may hang.
    const QString absolute = followLinks(
        table, QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path));
    return deepest(table, absolute);
}

Mount mountOf(const QString &path)
{
    const QVector<TableEntry> table = mountTable();
    const TableEntry *best = entryOf(table, path);
    return best ? best->mount : Mount{QStringLiteral("- /"), QStringLiteral("/")};
}

}  // namespace

struct DriveJobState {
    // Passed: the work went past its gate (a gated job only).
    enum Phase { Queued, Running, Passed, Withdrawn };
    std::atomic<int> phase{Queued};
    bool gated = false;  // set before it is queued
    // Both ends of the job meet on the instance's thread (the window's):
    // these need no other lock.
    bool ended = false;
    bool wasLate = false;
    QEventLoop *waiter = nullptr;
};

bool DriveJob::withdraw()
{
    if (!m_state)
        return false;
    int queued = DriveJobState::Queued;
    if (m_state->phase.compare_exchange_strong(queued, DriveJobState::Withdrawn))
        return true;
    int running = DriveJobState::Running;
    return m_state->gated && m_state->phase.compare_exchange_strong(running, DriveJobState::Withdrawn);
}

bool DriveJob::canWithdraw() const
{
    if (!m_state)
        return false;
    const int phase = m_state->phase;
    return phase == DriveJobState::Queued || (m_state->gated && phase == DriveJobState::Running);
}

bool DriveGate::pass() const
{
    int running = DriveJobState::Running;
    return m_state->phase.compare_exchange_strong(running, DriveJobState::Passed)
        || running == DriveJobState::Passed;
}

bool DriveJob::ended() const
{
    return m_state && m_state->ended;
}

bool DriveJob::late() const
{
    return m_state && m_state->wasLate;
}

bool DriveJob::withdrawn() const
{
    return m_state && m_state->phase == DriveJobState::Withdrawn;
}

DriveWork *DriveWork::instance()
{
    static DriveWork *one = new DriveWork;
    return one;
}

QString DriveWork::driveOf(const QString &path)
{
    return mountOf(path).point;
}

QString DriveWork::mountKeyOf(const QString &path)
{
    return mountOf(path).key;
}

QStringList DriveWork::mountKeysOf(const QStringList &paths, bool followLinks)
{
    const QVector<TableEntry> table = mountTable();
    QStringList out;
    for (const QString &path : paths) {
        const TableEntry *best = followLinks ? entryOf(table, path) : deepest(table, QDir::cleanPath(path));
        out << (best ? best->mount.key : QStringLiteral("- /"));
    }
    return out;
}

QString DriveWork::followedPath(const QString &path)
{
    return followLinks(mountTable(), QDir::cleanPath(QDir::isAbsolutePath(path)
                                                         ? path
                                                         : QDir::currentPath() + QLatin1Char('/') + path));
}

QStringList DriveWork::mountsIn(const QString &folder)
{
    const QString at = QDir::cleanPath(folder);
    const QString prefix = at.endsWith(QLatin1Char('/')) ? at : at + QLatin1Char('/');
    QStringList out;
    for (const TableEntry &e : mountTable()) {
        const QString &point = e.mount.point;
        if (point.size() > prefix.size() && point.startsWith(prefix)
            && point.indexOf(QLatin1Char('/'), prefix.size()) < 0)
            out << point.mid(prefix.size());
    }
    out.removeDuplicates();
    return out;
}

void DriveWork::eachName(const QString &folder,
                         const std::function<void(const QString &, const QString &, bool)> &each)
{
    const QStringList mounts = mountsIn(folder);
    // Every kind of name, so that the iterator looks at none of them.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        it.next();
        const QString name = it.fileName();
        if (!name.startsWith(QLatin1Char('.')))
            each(name, it.filePath(), mounts.contains(name));
    }
}

DriveJob DriveWork::startErased(const QString &path, QObject *context,
                                 std::function<std::function<void()>(const DriveGate &)> work, bool gated,
                                 std::function<void()> late, int deadlineMs)
{
    const Mount mount = mountOf(path);
    const QString drive = mount.point;
    Drive *d = driveNamed(mount.key, mount.point);
    {
        QMutexLocker locker(&drivesLock());
        ++d->busy;
    }
    auto state = std::make_shared<DriveJobState>();
    state->gated = gated;
    const QPointer<QObject> receiver(context);
    DriveWork *self = instance();

    QTimer::singleShot(deadlineMs, self, [self, state, d, drive, path, receiver, late] {
        if (state->ended || state->phase == DriveJobState::Withdrawn)
            return;
        state->wasLate = true;
        bool first;
        {
            QMutexLocker locker(&drivesLock());
            first = ++d->late == 1;
            d->latePaths << path;
        }
        if (first)
            emit self->driveHangs(drive);
        if (state->waiter)
            state->waiter->quit();
        if (receiver && late)
            late();
    });

    d->pool->start(QRunnable::create([self, state, d, drive, path, receiver, work = std::move(work)]() mutable {
        int queued = DriveJobState::Queued;
        // Withdrawn: it never runs, and tells nothing but that it left the queue.
        std::function<void()> deliver;
        if (state->phase.compare_exchange_strong(queued, DriveJobState::Running))
            deliver = work(DriveGate(state.get()));
        // Withdrawn before its gate: what it did is undone, and not told.
        if (state->phase == DriveJobState::Withdrawn)
            deliver = nullptr;
        work = nullptr;  // what it holds goes here, not on the window's thread
        QMetaObject::invokeMethod(
            self,
            [self, state, d, drive, path, receiver, deliver = std::move(deliver)] {
                state->ended = true;
                if (state->wasLate) {
                    bool last;
                    {
                        QMutexLocker locker(&drivesLock());
                        last = --d->late == 0;
                        d->latePaths.removeOne(path);
                    }
                    if (last)
                        emit self->driveAnswers(drive);
                }
                if (state->waiter)
                    state->waiter->quit();
                if (receiver && deliver)
                    deliver();
                // After what the result started: a drive is idle only once
                // that ended too.
                QMutexLocker locker(&drivesLock());
                --d->busy;
            },
            Qt::QueuedConnection);
    }));
    return DriveJob(state);
}

namespace {

// The window's input held by waits: one inside another (begun by the
// result of the first) takes what is left of the first one's moment.
struct Hold {
    int depth = 0;  // waits under way, one inside another
    QDeadlineTimer ends;
};

Hold &hold()
{
    static Hold h;
    return h;
}

bool pending(const DriveJobState *state)
{
    return state && !state->ended && !state->wasLate && state->phase != DriveJobState::Withdrawn;
}

}  // namespace

namespace {
std::atomic<int> s_graceMs{DriveWork::kGraceMs};
}

int DriveWork::graceMs() { return s_graceMs.load(); }

void DriveWork::setGraceMs(int ms) { s_graceMs = qMax(0, ms); }

bool DriveWork::wait(const DriveJob &job)
{
    return wait(QList<DriveJob>{job});
}

bool DriveWork::wait(const QList<DriveJob> &jobs)
{
    Hold &h = hold();
    if (h.depth == 0)
        h.ends = QDeadlineTimer(graceMs());
    const auto waiting = [&jobs] {
        for (const DriveJob &job : jobs)
            if (pending(job.m_state.get()))
                return true;
        return false;
    };
    if (waiting() && !h.ends.hasExpired()) {
        ++h.depth;
        QEventLoop loop;
        QTimer moment;
        moment.setSingleShot(true);
        moment.setTimerType(Qt::PreciseTimer);
        connect(&moment, &QTimer::timeout, &loop, &QEventLoop::quit);
        moment.start(int(qMax<qint64>(0, h.ends.remainingTime())));
        // Each job's end (or deadline) wakes the loop; it ends once none waits.
        QList<DriveJobState *> watched;
        for (const DriveJob &job : jobs) {
            DriveJobState *state = job.m_state.get();
            if (pending(state) && !state->waiter) {
                state->waiter = &loop;
                watched << state;
            }
        }
        while (waiting() && moment.isActive()) {
            loop.exec(QEventLoop::ExcludeUserInputEvents);
            if (!moment.isActive())
                break;
        }
        for (DriveJobState *state : qAsConst(watched))
            if (state->waiter == &loop)
                state->waiter = nullptr;
        --h.depth;
    }
    for (const DriveJob &job : jobs)
        if (!(job.m_state && job.m_state->ended && job.m_state->phase != DriveJobState::Withdrawn))
            return false;
    return true;
}

void DriveWork::waitAtStart(const std::function<bool()> &answered)
{
    while (!answered())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

bool DriveWork::mayHang(const QString &path)
{
    const QVector<TableEntry> table = mountTable();
    const TableEntry *on = entryOf(table, path);
    return !on || !answersAlways(*on);
}

bool DriveWork::idle(const QString &path)
{
    const QString key = mountKeyOf(path);
    QMutexLocker locker(&drivesLock());
    const Drive *d = drives().value(key);
    return !d || d->busy == 0;
}

bool DriveWork::hung(const QString &path)
{
    const QString key = mountKeyOf(path);
    QMutexLocker locker(&drivesLock());
    const Drive *d = drives().value(key);
    return d && d->late > 0;
}

QStringList DriveWork::latePaths(const QString &path)
{
    const QString key = mountKeyOf(path);
    QMutexLocker locker(&drivesLock());
    const Drive *d = drives().value(key);
    return d ? d->latePaths : QStringList();
}

QStringList DriveWork::hungDrives()
{
    QStringList out;
    QMutexLocker locker(&drivesLock());
    for (auto it = drives().cbegin(); it != drives().cend(); ++it) {
        if (it.value()->late > 0)
            out << it.value()->point;
    }
    out.sort();
    out.removeDuplicates();
    return out;
}

bool DriveWork::shutdown(int msecs)
{
    QList<Drive *> all;
    {
        QMutexLocker locker(&drivesLock());
        all = drives().values();
    }
    const QDeadlineTimer deadline(msecs);
    const auto left = [&deadline] { return int(qMax<qint64>(0, deadline.remainingTime())); };
    bool ended = true;
    for (Drive *d : qAsConst(all)) {
        if (!d->pool->waitForDone(left())) {
            qWarning("[DriveWork] a drive does not answer; its work is left behind at exit");
            ended = false;
        }
    }
    // Qt waits on the shared pool without limit as the application ends;
    // its jobs read logs and photos and write batches on the drives too.
    if (!QThreadPool::globalInstance()->waitForDone(left())) {
        qWarning("[DriveWork] shared work waits on a drive; left behind at exit");
        ended = false;
    }
    return ended;
}

int DriveWork::EndsAtOnce::end(int code, int msecs)
{
    m_stuck = !shutdown(msecs);
    m_code = code;
    return code;
}

DriveWork::EndsAtOnce::~EndsAtOnce()
{
    if (!m_stuck)
        return;
    std::fflush(nullptr);
    std::_Exit(m_code);
}
