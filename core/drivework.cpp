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

namespace {

struct Drive {
    QThreadPool *pool = nullptr;  // one thread; never deleted, it may be stuck
    int late = 0;                 // work past its deadline, not ended yet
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

Drive *driveNamed(const QString &drive)
{
    QMutexLocker locker(&drivesLock());
    Drive *&d = drives()[drive];
    if (!d) {
        d = new Drive;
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

}  // namespace

DriveWork *DriveWork::instance()
{
    static DriveWork *one = new DriveWork;
    return one;
}

QString DriveWork::driveOf(const QString &path)
{
    // Made absolute by text only: resolving links would ask the drive.
    const QString absolute = QDir::cleanPath(QDir::isAbsolutePath(path)
                                                 ? path
                                                 : QDir::currentPath() + QLatin1Char('/') + path);
    QString best = QStringLiteral("/");
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return best;
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5)
            continue;
        const QString mount = unescapeMountPoint(fields.at(4));
        if (mount.size() > best.size() && under(absolute, mount))
            best = mount;
    }
    return best;
}

void DriveWork::runErased(const QString &path, QObject *context,
                          std::function<std::function<void()>()> work,
                          std::function<void()> late, int deadlineMs)
{
    const QString drive = driveOf(path);
    Drive *d = driveNamed(drive);
    // Both ends of the job meet on the instance's thread (the window's):
    // whether it ended and whether it was late need no other lock.
    struct State {
        bool ended = false;
        bool wasLate = false;
    };
    auto state = std::make_shared<State>();
    const QPointer<QObject> receiver(context);
    DriveWork *self = instance();

    QTimer::singleShot(deadlineMs, self, [self, state, d, drive, receiver, late] {
        if (state->ended)
            return;
        state->wasLate = true;
        bool first;
        {
            QMutexLocker locker(&drivesLock());
            first = ++d->late == 1;
        }
        if (first)
            emit self->driveHangs(drive);
        if (receiver && late)
            late();
    });

    d->pool->start(QRunnable::create([self, state, d, drive, receiver, work = std::move(work)] {
        std::function<void()> deliver = work();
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
                if (receiver)
                    deliver();
            },
            Qt::QueuedConnection);
    }));
}

bool DriveWork::awaitErased(const QString &path, std::function<void()> work, int deadlineMs)
{
    QEventLoop loop;
    QObject guard;  // gone when this returns: a late answer then reaches nobody
    auto answered = std::make_shared<bool>(false);
    auto timedOut = std::make_shared<bool>(false);
    runErased(
        path, &guard,
        [work = std::move(work), answered, &loop]() mutable -> std::function<void()> {
            work();
            return [answered, &loop] {
                *answered = true;
                loop.quit();
            };
        },
        [timedOut, &loop] {
            *timedOut = true;
            loop.quit();
        },
        deadlineMs);
    // User input waits: a second click must not start the same wait inside
    // this one. Timers and painting go on.
    if (!*answered && !*timedOut)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return *answered;
}

bool DriveWork::hung(const QString &path)
{
    const QString drive = driveOf(path);
    QMutexLocker locker(&drivesLock());
    const Drive *d = drives().value(drive);
    return d && d->late > 0;
}

QStringList DriveWork::hungDrives()
{
    QStringList out;
    QMutexLocker locker(&drivesLock());
    for (auto it = drives().cbegin(); it != drives().cend(); ++it) {
        if (it.value()->late > 0)
            out << it.key();
    }
    out.sort();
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
