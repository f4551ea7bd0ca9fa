// The settings store's saving thread: saves asked for, waited for (also at
// exit, within a bound) and told.
#include "settings/settingsstore.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QTimer>

#include "atomicfile/atomicfile.h"
#include "settings/settingsformat.h"
#include "settings/storeinternal.h"

using namespace SettingsDetail;

quint64 SettingsStore::request(int exitLockWaitMs, bool tell)
{
    QMutexLocker lock(&m_saver->mutex);
    if (exitLockWaitMs >= 0) {
        m_saver->exiting = true;
        m_saver->exitDeadline = QDeadlineTimer(exitLockWaitMs);
        m_saver->exitWaitMs = exitLockWaitMs;
    }
    if (tell)
        m_saver->reportFailure = true;
    const quint64 serial = ++m_saver->requested;
    ++savesPending;
    startSaver();
    return serial;
}

void SettingsStore::startSaver()
{
    if (!m_saver->running) {
        if (m_saver->thread)
            m_saver->ended << m_saver->thread;
        m_saver->thread = QThread::create([this] { runSaver(); });
        m_saver->thread->setObjectName(QStringLiteral("settings saver"));
        m_saver->running = true;
        m_saver->thread->start();
    }
    m_saver->wake.wakeAll();
}

SettingsStore::Result SettingsStore::wait(quint64 serial, int lockWaitMs, QString *reason, int totalMs)
{
    QMutexLocker lock(&m_saver->mutex);
    // Against lockWaitMs only the time the lock is found held counts: the
    // saving thread's turn on a busy machine and the write itself are
    // waited for as any write is, up to totalMs; a save already given up
    // on so is not waited for again.
    const bool hung = totalMs >= 0 && m_saver->hung;
    const QDeadlineTimer total(totalMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever)
                                           : QDeadlineTimer(hung ? 0 : totalMs));
    qint64 waited = 0;
    while (m_saver->finished < serial) {
        const bool lockHeld = lockWaitMs >= 0 && m_saver->lockWaiting;
        if ((lockHeld && waited >= lockWaitMs) || total.hasExpired()) {
            if (!m_saver->lockWaiting && totalMs >= 0)
                m_saver->hung = true;
            *reason = m_saver->lockWaiting ? m_saver->lockReason
                      : hung ? QStringLiteral("an earlier save has waited %1 for the disk: this one goes on in "
                                              "the background")
                                   .arg(seconds(m_saver->saving.elapsed() / 1000))
                             : QStringLiteral("the save takes longer than a moment: it goes on in "
                                              "the background");
            // Nobody waits for it now: should it fail, the user hears of it.
            m_saver->reportFailure = true;
            return Result::Waiting;
        }
        if (lockHeld) {
            QElapsedTimer clock;
            clock.start();
            const QDeadlineTimer left(lockWaitMs - waited);
            m_saver->changed.wait(&m_saver->mutex, qMin(left, total));
            waited += clock.elapsed();
        } else {
            m_saver->changed.wait(&m_saver->mutex, total);
        }
    }
    *reason = m_saver->reason;
    return m_saver->result;
}

SettingsStore::Result SettingsStore::saveAndWait(QString *reason)
{
    if (QThread::currentThread() == thread())
        m_timer->stop();
    const bool gui = onGuiThread();
    return wait(request(), gui ? GuiLockWaitMs : TellAfterMs, reason, gui ? guiWaitMs() : -1);
}

int SettingsStore::guiWaitMs() { return guiWait.load(); }

void SettingsStore::setGuiWaitMs(int ms) { guiWait.store(ms); }

void SettingsStore::runSaver()
{
    QMutexLocker lock(&m_saver->mutex);
    for (;;) {
        while (m_saver->finished == m_saver->requested && !m_saver->stop)
            m_saver->wake.wait(&m_saver->mutex);
        if (m_saver->finished == m_saver->requested) {
            // Ends under the mutex: a request from now on starts another.
            m_saver->running = false;
            m_saver->changed.wakeAll();
            return;
        }
        quint64 serial = m_saver->requested;
        const bool tell = m_saver->reportFailure;
        m_saver->reportFailure = false;
        m_saver->saving.start();
        lock.unlock();
        QString reason;
        const Result result = saveNow(&reason, &serial);
        lock.relock();
        // ... or one gave up waiting for it meanwhile.
        const bool told = tell || m_saver->reportFailure;
        lock.unlock();
        // Told before the save counts as ended: whoever then finds nothing
        // pending finds the telling on its way.
        if (result == Result::Failed && told)
            report(m_file, reason, Delivery::Queued);
        lock.relock();
        // Given up as the program ends: no later request is saved either.
        if (result == Result::Failed && (m_saver->stop || (m_saver->exiting && m_saver->exitDeadline.hasExpired())))
            serial = m_saver->requested;
        if (serial > m_saver->finished) {
            savesPending -= serial - m_saver->finished;
            m_saver->finished = serial;
        }
        m_saver->result = result;
        m_saver->reason = reason;
        m_saver->lockWaiting = false;
        m_saver->hung = false;  // the disk answered
        m_saver->changed.wakeAll();
    }
}

void SettingsStore::finishAll()
{
    QMutexLocker lock(&living().mutex);
    living().routine = false;  // a later application object registers again
    const QDeadlineTimer bound(ExitLockWaitMs);
    for (SettingsStore *store : qAsConst(living().stores)) {
        bool abandoned;
        {
            QMutexLocker saver(&store->m_saver->mutex);
            abandoned = store->m_saver->abandoned;
        }
        if (!abandoned)
            (void)store->stopSaver(bound);
    }
}

bool SettingsStore::stopSaver(QDeadlineTimer deadline)
{
    QList<QThread *> threads;
    {
        QMutexLocker lock(&m_saver->mutex);
        m_saver->stop = true;
        m_saver->wake.wakeAll();
        threads = m_saver->ended;
        if (m_saver->thread)
            threads << m_saver->thread;
    }
    bool ended = true;
    for (QThread *t : qAsConst(threads))
        ended = t->wait(deadline) && ended;
    QMutexLocker lock(&m_saver->mutex);
    // Those that ended go; one started meanwhile (asked by another thread)
    // serves on, and ends as this one did once nothing is asked of it.
    for (QThread *t : qAsConst(threads)) {
        if (!t->isFinished())
            continue;
        m_saver->ended.removeAll(t);
        if (m_saver->thread == t && !m_saver->running)
            m_saver->thread = nullptr;
        if (m_saver->thread != t)
            delete t;
    }
    m_saver->stop = false;
    return ended && !m_saver->thread && m_saver->ended.isEmpty();
}

bool SettingsStore::sync(QString *error, bool *waiting)
{
    QString reason;
    const Result result = saveAndWait(&reason);
    if (waiting)
        *waiting = result == Result::Waiting;
    if (result == Result::Saved)
        return true;
    if (error)
        *error = AtomicFile::failureText(m_file, reason);
    return false;
}

bool SettingsStore::save(Delivery delivery)
{
    QString reason;
    const Result result = saveAndWait(&reason);
    if (result == Result::Failed)
        report(m_file, reason, delivery);
    return result == Result::Saved;
}

bool SettingsStore::saveAtExit(int lockWaitMs)
{
    if (QThread::currentThread() == thread())
        m_timer->stop();
    bool pending;
    QStringList unsaved;
    {
        QMutexLocker lock(&m_mutex);
        pending = differsFromFile();
        if (pending)
            unsaved = unsavedKeys();
    }
    const QDeadlineTimer bound(qMax(0, lockWaitMs));
    Result result = Result::Saved;
    QString reason;
    if (pending) {
        const quint64 serial = request(lockWaitMs);
        ExitWaitHandler shown;
        {
            QMutexLocker lock(&reports().mutex);
            shown = reports().exitWait;
        }
        // A save that takes more than a moment is shown with what it waits
        // for, and the user may quit without it.
        result = shown && onGuiThread() ? wait(serial, -1, &reason, ExitShowAfterMs) : Result::Waiting;
        if (result == Result::Waiting && shown && onGuiThread()
            && shown([this, serial, unsaved] { return exitStatus(serial, unsaved); })) {
            {
                QMutexLocker lock(&m_saver->mutex);
                m_saver->abandoned = true;
            }
            reason = QStringLiteral("the program was quit without waiting for the save: %1")
                         .arg(unsaved.isEmpty() ? QStringLiteral("the file stays as it was")
                                                : QStringLiteral("these changes are lost: %1")
                                                      .arg(unsaved.join(QStringLiteral(", "))));
            noteSave(m_file, false, reason);
            qWarning().noquote() << "[Settings]" << AtomicFile::failureText(m_file, reason);
            return false;
        }
        if (result == Result::Waiting)
            result = wait(serial, -1, &reason);
    }
    // The saving thread ends once nothing is asked of it; what other
    // threads ask keeps it longer, which is not waited for past the bound.
    (void)stopSaver(bound);
    if (result == Result::Saved)
        return true;
    report(m_file, reason, Delivery::Now);
    return false;
}

QStringList SettingsStore::unsavedKeys() const
{
    QStringList keys;
    for (auto it = m_values.begin(); it != m_values.end(); ++it) {
        const auto was = m_saved.constFind(it.key());
        if (was == m_saved.constEnd() || !SettingsFormat::sameValue(*was, it.value()))
            keys << it.key();
    }
    for (auto it = m_saved.begin(); it != m_saved.end(); ++it) {
        if (!m_values.contains(it.key()))
            keys << it.key();
    }
    for (const QString &key : m_formerRemoved)
        keys << key;
    keys.sort();
    return keys;
}

QString SettingsStore::exitStatus(quint64 serial, const QStringList &unsaved) const
{
    QMutexLocker lock(&m_saver->mutex);
    if (m_saver->finished >= serial)
        return QString();
    const QString what = m_saver->lockWaiting
                             ? m_saver->lockReason
                             : QStringLiteral("the disk has not answered for %1")
                                   .arg(seconds(m_saver->saving.elapsed() / 1000));
    const QString lost = unsaved.isEmpty()
                             ? QStringLiteral("Quitting without waiting leaves the settings file as it was.")
                             : QStringLiteral("Quitting without waiting loses these changes: %1.")
                                   .arg(unsaved.join(QStringLiteral(", ")));
    return QStringLiteral("Saving the settings to %1: %2. The program ends once they are saved.\n\n%3")
        .arg(QDir::toNativeSeparators(m_file), what, lost);
}
