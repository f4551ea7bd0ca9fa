#include "database/dbmountwatch.h"

#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "core/drive/drivework.h"

DBMountWatch::DBMountWatch(QObject *parent) : QObject(parent), m_check(new QTimer(this))
{
    m_check->setSingleShot(true);
    connect(m_check, &QTimer::timeout, this, &DBMountWatch::tick);
    m_sinceCheck.start();
    // The kernel marks the table's file at every mount and unmount
    // (POLLPRI); the mark stays until the file is polled again.
    m_fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        return;
    m_watch = new QSocketNotifier(m_fd, QSocketNotifier::Exception, this);
    m_watch->setEnabled(false);  // until setActive
    connect(m_watch, &QSocketNotifier::activated, this, &DBMountWatch::changed);
}

DBMountWatch::~DBMountWatch()
{
    delete m_watch;
    if (m_fd >= 0)
        ::close(m_fd);
}

void DBMountWatch::follow(const QStringList &folders)
{
    m_folders = folders;
    m_paths.clear();
    for (const QString &folder : folders)
        m_paths << DriveWork::followedPath(folder);
    m_keys = DriveWork::mountKeysOf(m_paths, false);
}

void DBMountWatch::setActive(bool on)
{
    m_active = on;
    if (!m_watch)
        return;
    m_check->stop();
    m_watch->setEnabled(false);
    // On again: what changed while it was off is still marked.
    if (on)
        m_check->start(0);
}

bool DBMountWatch::isChecking() const
{
    return m_check->isActive();
}

bool DBMountWatch::marked() const
{
    pollfd p{m_fd, POLLPRI, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLPRI | POLLERR));
}

void DBMountWatch::changed()
{
    m_watch->setEnabled(false);
    if (m_sinceCheck.hasExpired(2 * kSlowestMs))
        m_paceMs = 0;
    const qint64 wait = m_paceMs - m_sinceCheck.elapsed();
    if (wait <= 0) {
        check();
        m_watch->setEnabled(m_active);
        return;
    }
    // Changes come one after another: from now on the mark is looked at
    // on the pace's timer, not at every change, until one finds none.
    m_pending = true;
    m_check->start(int(wait));
}

void DBMountWatch::tick()
{
    if (!m_active)
        return;
    if (!m_pending && !marked()) {
        m_watch->setEnabled(true);
        return;
    }
    m_pending = false;
    check();
    if (m_paceMs == 0)
        m_watch->setEnabled(true);
    else
        m_check->start(m_paceMs);
}

void DBMountWatch::check()
{
    m_sinceCheck.start();
    ++m_looks;
    const QStringList keys = DriveWork::mountKeysOf(m_paths, false);
    if (keys == m_keys) {
        // Another program's mount: while they keep coming, looked at ever
        // more seldom.
        m_paceMs = qBound(kQuickMs, 2 * m_paceMs, kSlowestMs);
        return;
    }
    QStringList folders;
    for (int i = 0; i < keys.size() && i < m_keys.size(); ++i) {
        if (keys.at(i) != m_keys.at(i))
            folders << m_folders.at(i);
    }
    m_keys = keys;
    m_paceMs = 0;
    emit moved(folders);
}
