/*
 * Keeps a store's values in memory under a mutex and asks for saves: each change counts up
 * m_changes and, with auto-save on, starts a zero-interval single-shot timer on the store's
 * thread, whose timeout asks the saving thread for a save without waiting for it. Process-wide
 * state lives in two heap objects that are never destroyed: the set of living stores, whose post
 * routine is registered once, and each file's failure record with the handlers, all under one
 * mutex. report() and noteSave() keep those records so that a reason reaches the user once until a
 * save of that file succeeds. The destructor saves what still differs from the file, then waits
 * for the saving thread without bound.
 */
#include "settings/settingsstore.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include "atomicfile/atomicfile.h"
#include "settings/settingsformat.h"
#include "settings/settingslock.h"
#include "settings/storeinternal.h"

using namespace SettingsDetail;

namespace SettingsDetail {

// Any value above zero makes anySavePending() true.
std::atomic<quint64> savesPending{0};

std::atomic<int> guiWait{SettingsStore::GuiWaitMs};

Living &living()
{
    static Living *l = new Living;  // never destroyed: a saving thread may outlive statics
    return *l;
}

Reports &reports()
{
    // Never destroyed: a save the user quit without may still end as the
    // process does.
    static Reports *r = new Reports;
    return *r;
}

static void deliver(const QString &file, const QString &reason)
{
    // The handler is copied under the lock and called after it is released, so a handler that
    // reports again or installs another does not block on the non-recursive mutex.
    SettingsStore::FailureHandler handler;
    {
        QMutexLocker lock(&reports().mutex);
        handler = reports().handler;
    }
    if (handler)
        handler(file, reason);
}

bool onGuiThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// The user hears of a failure once, until a save succeeds again; a failure
// for another reason (the last save at exit after a wait for the lock) is
// told too.
void report(const QString &file, const QString &reason, SettingsStore::Delivery delivery)
{
    QCoreApplication *app = QCoreApplication::instance();
    // Now counts only on the GUI thread; from any other thread the failure is queued as with
    // Queued.
    const bool now = delivery == SettingsStore::Delivery::Now && onGuiThread();
    {
        QMutexLocker lock(&reports().mutex);
        Record &r = reports().records[file];
        r.failing = true;
        r.reason = reason;
        // The record is updated either way, but a reason already told goes no further: told "X", a
        // second report of "X" returns here, while a report of "Y" goes on.
        if (r.told == reason)
            return;
        // A queued failure is marked told only inside the queued call, so a save that succeeds
        // before the event loop runs it clears failing and cancels the message.
        if (now)
            r.told = reason;
    }
    if (now) {
        deliver(file, reason);
        return;
    }
    // Without an application object a queued failure is never delivered; the record still says
    // failing.
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [file, reason] {
            {
                QMutexLocker lock(&reports().mutex);
                Record &r = reports().records[file];
                if (!r.failing || r.told == reason)  // saved since, or told already
                    return;
                r.told = reason;
            }
            deliver(file, reason);
        },
        Qt::QueuedConnection);
}

void noteSave(const QString &file, bool ok, const QString &reason)
{
    QMutexLocker lock(&reports().mutex);
    Record &r = reports().records[file];
    r.failing = !ok;
    r.reason = reason;
    // Clearing told lets the next failure be told again, even for the same reason.
    if (ok)
        r.told.clear();
}

void step()
{
    // Copied out under the lock and run outside it, as with the failure handler.
    std::function<void()> hook;
    {
        QMutexLocker lock(&reports().mutex);
        hook = reports().step;
    }
    if (hook)
        hook();
}

QString seconds(qint64 n)
{
    // seconds(1) gives "1 second", seconds(5) gives "5 seconds".
    return n == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(n);
}

}  // namespace SettingsDetail

QString SettingsStore::pathFor(const QString &organization, const QString &application)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/')
           + organization + QLatin1Char('/') + application + QStringLiteral(".settings");
}

QString SettingsStore::legacyPathFor(const QString &organization, const QString &application)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/')
           + organization + QLatin1Char('/') + application + QStringLiteral(".conf");
}

QString SettingsStore::lockPathFor(const QString &file)
{
    return SettingsLock::lockFileFor(file);
}

// The path is made absolute, so one file reached through different relative paths shares one
// failure record.
SettingsStore::SettingsStore(const QString &file, QObject *parent)
    : QObject(parent)
    , m_file(QFileInfo(file).absoluteFilePath())
    , m_timer(new QTimer(this))
    , m_lock(new SettingsLock(m_file))
    , m_saver(new Saver)
{
    {
        QMutexLocker lock(&living().mutex);
        living().stores.insert(this);
        // Registered once per process, and only once an application object exists; a store made
        // before it leaves the routine to a later store.
        if (!living().routine && QCoreApplication::instance()) {
            living().routine = true;
            qAddPostRoutine(&SettingsStore::finishAll);
        }
    }
    // Changes made in one pass of the event loop restart the same timer and end in one save.
    m_timer->setSingleShot(true);
    m_timer->setInterval(0);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // Not waited for: the window's thread never waits on a disk. The
        // saving thread tells a failure itself.
        (void)request(-1, true);
    });
}

SettingsStore::~SettingsStore()
{
    {
        QMutexLocker lock(&living().mutex);
        // Taken out of the living set first, so the exit routine that goes over that set no longer
        // reaches this store.
        living().stores.remove(this);
    }
    m_timer->stop();
    bool pending;
    {
        QMutexLocker lock(&m_mutex);
        pending = differsFromFile();
    }
    {
        QMutexLocker saver(&m_saver->mutex);
        // A save the user quit without at exit is never waited for again, so nothing is saved here
        // then.
        pending = pending && !m_saver->abandoned;
    }
    if (pending) {
        QString reason;
        // The lock is waited for up to ExitLockWaitMs; the save itself has no total bound, and a
        // failure is only logged.
        if (wait(request(ExitLockWaitMs), -1, &reason) != Result::Saved)
            qWarning().noquote() << "[Settings] not saved at the end:" << AtomicFile::failureText(m_file, reason);
    }
    // The thread uses this store: it is waited for, however long the write
    // under way takes.
    while (!stopSaver(QDeadlineTimer(QDeadlineTimer::Forever))) {
    }
    // Deleted only after the saving thread has ended, as it uses both.
    delete m_lock;
    delete m_saver;
}

// ---- Values

QVariant SettingsStore::value(const QString &key, const QVariant &fallback) const
{
    QMutexLocker lock(&m_mutex);
    return m_values.value(key, fallback);
}

QVariant SettingsStore::value(const SettingsKey &key) const
{
    QVariant v = value(key.key());
    // An absent key gives an invalid value; that, or a value that will not convert (text "abc" for
    // an int key), yields the key's default.
    if (!v.isValid() || !v.convert(key.type))
        return key.fallback();
    return v;
}

bool SettingsStore::setValue(const QString &key, const QVariant &value)
{
    if (!SettingsFormat::isKept(value.userType())) {
        qWarning().noquote() << "[Settings] not stored:" << key << "holds" << SettingsFormat::typeName(value)
                             << "- a settings file keeps only the plain kinds of the program's keys";
        return false;
    }
    QMutexLocker lock(&m_mutex);
    const auto it = m_values.constFind(key);
    // The same value counts no change and asks for no save.
    if (it != m_values.constEnd() && SettingsFormat::sameValue(*it, value))
        return true;
    m_values.insert(key, value);
    // A save compares m_changes before and after it ran, to keep values changed meanwhile.
    ++m_changes;
    changed();
    return true;
}

bool SettingsStore::setValue(const SettingsKey &key, const QVariant &value)
{
    QVariant v = value;
    // The converted value then passes through the plain setValue(), which checks its type again.
    if (!SettingsFormat::isKept(key.type) || !v.convert(key.type)) {
        qWarning().noquote() << "[Settings] not stored:" << key.key() << "holds" << SettingsFormat::typeName(value)
                             << "where its key keeps" << QMetaType::typeName(key.type);
        return false;
    }
    return setValue(key.key(), v);
}

void SettingsStore::remove(const QString &key)
{
    QMutexLocker lock(&m_mutex);
    // The slash keeps siblings: removing "a" drops "a" and "a/b" but keeps "ab".
    const QString below = key + QLatin1Char('/');
    bool removed = false;
    for (auto it = m_values.begin(); it != m_values.end();) {
        if (it.key() == key || it.key().startsWith(below)) {
            it = m_values.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    for (auto it = m_former.begin(); it != m_former.end();) {
        if (*it == key || it->startsWith(below)) {
            // Remembered so that the next save drops those carried lines from the file.
            m_formerRemoved.insert(*it);
            it = m_former.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    if (removed) {
        ++m_changes;
        changed();
    }
}

bool SettingsStore::contains(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_values.contains(key);
}

QStringList SettingsStore::allKeys() const
{
    QMutexLocker lock(&m_mutex);
    return m_values.keys();
}

QVariantMap SettingsStore::values() const
{
    QMutexLocker lock(&m_mutex);
    return m_values;
}

void SettingsStore::changed()
{
    if (!m_autoSave)
        return;
    // A timer can only be started on its own thread; from any other the start is queued.
    if (QThread::currentThread() == thread())
        m_timer->start();
    else
        QMetaObject::invokeMethod(m_timer, qOverload<>(&QTimer::start), Qt::QueuedConnection);
}

void SettingsStore::setAutoSave(bool on)
{
    QMutexLocker lock(&m_mutex);
    m_autoSave = on;
    // Switching off drops a save that was due; switching on asks for one if the values already
    // differ from the file.
    if (!on)
        m_timer->stop();
    else if (differsFromFile())
        changed();
}

bool SettingsStore::isSavePending() const
{
    if (m_timer->isActive())
        return true;
    QMutexLocker lock(&m_saver->mutex);
    // Pending while requests have not all been covered by a finished save.
    return m_saver->finished < m_saver->requested;
}

bool SettingsStore::anySavePending() { return savesPending.load() > 0; }

bool SettingsStore::differsFromFile() const
{
    // Values equal to m_saved still count as unsaved while a rewrite is forced or a carried line
    // was removed.
    return m_rewrite || !m_formerRemoved.isEmpty() || !SettingsFormat::sameValues(m_values, m_saved);
}

void SettingsStore::setExitWaitHandler(ExitWaitHandler handler)
{
    QMutexLocker lock(&reports().mutex);
    reports().exitWait = std::move(handler);
}

SettingsStore::FailureHandler SettingsStore::setFailureHandler(FailureHandler handler)
{
    QMutexLocker lock(&reports().mutex);
    // The swap leaves the previous handler in the argument, which is returned.
    std::swap(reports().handler, handler);
    return handler;
}

QString SettingsStore::failureText(const QString &error)
{
    return QStringLiteral("Settings could not be saved: ") + error;
}

void SettingsStore::markReported(const QString &file)
{
    QMutexLocker lock(&reports().mutex);
    // Made absolute as the constructor does, and told set to the current reason, so report() stops
    // at its told check for that reason.
    Record &r = reports().records[QFileInfo(file).absoluteFilePath()];
    r.told = r.reason;
}

void SettingsStore::setStepHook(std::function<void()> hook)
{
    // The same hook is given to the lock and kept here for step().
    SettingsLock::setStepHook(hook);
    QMutexLocker lock(&reports().mutex);
    reports().step = std::move(hook);
}
