#include "core/drivework.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QRunnable>
#include <QThreadPool>
#include <QTimer>

#include <atomic>

namespace {

struct Drive {
    QThreadPool *pool = nullptr;  // one thread; never deleted, it may be stuck
    QString point;                // where it is mounted
    int late = 0;                 // work past its deadline, not ended yet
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

// The deepest mount holding path, from the kernel's table: a look at the
// path itself would ask its drive.
Mount mountOf(const QString &path)
{
    // Made absolute by text only: resolving links would ask the drive.
    const QString absolute = QDir::cleanPath(QDir::isAbsolutePath(path)
                                                 ? path
                                                 : QDir::currentPath() + QLatin1Char('/') + path);
    Mount best{QStringLiteral("- /"), QStringLiteral("/")};
    int bestSize = -1;
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return best;
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5)
            continue;
        const QString mount = unescapeMountPoint(fields.at(4));
        // Of two mounts at one point the later one lies on top.
        if (mount.size() >= bestSize && under(absolute, mount)) {
            best = {QString::fromLatin1(fields.at(0)) + QLatin1Char(' ') + mount, mount};
            bestSize = mount.size();
        }
    }
    return best;
}

}  // namespace

struct DriveJobState {
    enum Phase { Queued, Running, Withdrawn };
    std::atomic<int> phase{Queued};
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
    return m_state->phase.compare_exchange_strong(queued, DriveJobState::Withdrawn);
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

DriveJob DriveWork::startErased(const QString &path, QObject *context,
                                 std::function<std::function<void()>()> work,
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
    const QPointer<QObject> receiver(context);
    DriveWork *self = instance();

    QTimer::singleShot(deadlineMs, self, [self, state, d, drive, receiver, late] {
        if (state->ended || state->phase == DriveJobState::Withdrawn)
            return;
        state->wasLate = true;
        bool first;
        {
            QMutexLocker locker(&drivesLock());
            first = ++d->late == 1;
        }
        if (first)
            emit self->driveHangs(drive);
        if (state->waiter)
            state->waiter->quit();
        if (receiver && late)
            late();
    });

    d->pool->start(QRunnable::create([self, state, d, drive, receiver, work = std::move(work)]() mutable {
        int queued = DriveJobState::Queued;
        // Withdrawn: it never runs, and tells nothing but that it left the queue.
        std::function<void()> deliver;
        if (state->phase.compare_exchange_strong(queued, DriveJobState::Running))
            deliver = work();
        work = nullptr;  // what it holds goes here, not on the window's thread
        QMetaObject::invokeMethod(
            self,
            [self, state, d, drive, receiver, deliver = std::move(deliver)] {
                state->ended = true;
                if (state->wasLate) {
                    bool last;
                    {
                        QMutexLocker locker(&drivesLock());
                        last = --d->late == 0;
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

bool DriveWork::wait(const DriveJob &job)
{
    DriveJobState *state = job.m_state.get();
    if (!state)
        return false;
    if (!state->ended && !state->wasLate && state->phase != DriveJobState::Withdrawn && !state->waiter) {
        QEventLoop loop;
        state->waiter = &loop;
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        state->waiter = nullptr;
    }
    return state->ended && state->phase != DriveJobState::Withdrawn;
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

void DriveWork::shutdown(int msecs)
{
    QList<Drive *> all;
    {
        QMutexLocker locker(&drivesLock());
        all = drives().values();
    }
    const QDeadlineTimer deadline(msecs);
    for (Drive *d : qAsConst(all)) {
        if (!d->pool->waitForDone(int(qMax<qint64>(0, deadline.remainingTime()))))
            qWarning("[DriveWork] a drive does not answer; its work is left behind at exit");
    }
}
