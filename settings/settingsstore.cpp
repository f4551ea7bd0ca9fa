#include "settings/settingsstore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "atomicfile/atomicfile.h"
#include "settings/legacyini.h"
#include "settings/settingsformat.h"
#include "settings/settingslock.h"

namespace {

// ---- What the process knows of each settings file it saves: whether the
// user has been told of its failure.

struct Record {
    bool failing = false;  // the last save failed
    QString reason;        // ... for this reason
    QString told;          // the reason the user was told of while it fails
};

struct Reports {
    QMutex mutex;
    QHash<QString, Record> records;
    SettingsStore::FailureHandler handler;
    SettingsStore::ExitWaitHandler exitWait;
    std::function<void()> step;
};

// Saves asked of every store of the process and not ended.
std::atomic<quint64> savesPending{0};

std::atomic<int> guiWait{SettingsStore::GuiWaitMs};

// Every store of the process, for its saves to end before the statics
// they use do (a store that is never destroyed saves on its own thread).
struct Living {
    QMutex mutex;
    QSet<SettingsStore *> stores;
    bool routine = false;  // finishAll() is called as the application object goes
};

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

void deliver(const QString &file, const QString &reason)
{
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
    const bool now = delivery == SettingsStore::Delivery::Now && onGuiThread();
    {
        QMutexLocker lock(&reports().mutex);
        Record &r = reports().records[file];
        r.failing = true;
        r.reason = reason;
        if (r.told == reason)
            return;
        if (now)
            r.told = reason;
    }
    if (now) {
        deliver(file, reason);
        return;
    }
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

void noteSave(const QString &file, bool ok, const QString &reason = QString())
{
    QMutexLocker lock(&reports().mutex);
    Record &r = reports().records[file];
    r.failing = !ok;
    r.reason = reason;
    if (ok)
        r.told.clear();
}

void step()
{
    std::function<void()> hook;
    {
        QMutexLocker lock(&reports().mutex);
        hook = reports().step;
    }
    if (hook)
        hook();
}

// target with what changed from base to now: values added or changed, and
// keys removed.
void applyChanges(QVariantMap &target, const QVariantMap &base, const QVariantMap &now)
{
    for (auto it = now.begin(); it != now.end(); ++it) {
        const auto was = base.constFind(it.key());
        if (was == base.constEnd() || !SettingsFormat::sameValue(*was, it.value()))
            target.insert(it.key(), it.value());
    }
    for (auto it = base.begin(); it != base.end(); ++it) {
        if (!now.contains(it.key()))
            target.remove(it.key());
    }
}

// What stands at a path, looked at once: whether anything does (a dangling
// link too), and what it is when it is no file (links followed).
struct Found {
    bool exists = false;
    QString other;
};

Found lookAt(const QString &file)
{
    Found f;
    const QByteArray name = QFile::encodeName(file);
    struct stat st;
    if (::lstat(name.constData(), &st) != 0)
        return f;
    f.exists = true;
    if (S_ISLNK(st.st_mode) && ::stat(name.constData(), &st) != 0)
        return f;
    f.other = AtomicFile::nonFileKind(st.st_mode);
    return f;
}

QString notAFileReason(const QString &what)
{
    return QStringLiteral("it is no file but %1: it is left as it is, and the settings are not saved").arg(what);
}

// How a read of a settings file ended.
enum class Read {
    Whole,
    // What stands there is no settings file: no file at all, or one far
    // larger than a settings file may be.
    NotSettings,
    // The system refused to open or read it (no permission, an I/O error):
    // nothing is known of its bytes, and it is not taken for damaged.
    Refused,
};

// The file whole, never more than a settings file may be. What is no file
// is not opened (a pipe would wait for a writer, a device may do anything),
// and nothing waits.
// looked: the caller has just found it a file (lookAt), so it is not
// looked at again before it is opened.
Read readWhole(const QString &file, QByteArray *bytes, QString *reason, bool looked = false)
{
    const QString other = looked ? QString() : AtomicFile::notAFile(file);
    if (!other.isEmpty()) {
        *reason = QStringLiteral("it is no file but %1").arg(other);
        return Read::NotSettings;
    }
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        *reason = AtomicFile::systemReason(errno);
        return Read::Refused;
    }
    struct stat st;
    const bool known = ::fstat(fd, &st) == 0;
    if (known && !S_ISREG(st.st_mode)) {
        *reason = QStringLiteral("it is no file but %1").arg(AtomicFile::nonFileKind(st.st_mode));
        ::close(fd);
        return Read::NotSettings;
    }
    if (known && st.st_size > SettingsFormat::MaxFileSize) {
        *reason = QStringLiteral("it is far larger than a settings file");
        ::close(fd);
        return Read::NotSettings;
    }
    char block[65536];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *reason = AtomicFile::systemReason(errno);
            ::close(fd);
            return Read::Refused;
        }
        if (bytes->size() + n > SettingsFormat::MaxFileSize) {
            *reason = QStringLiteral("it is far larger than a settings file");
            ::close(fd);
            return Read::NotSettings;
        }
        bytes->append(block, int(n));
    }
    ::close(fd);
    return Read::Whole;
}

QString cannotReadProblem(const QString &reason)
{
    return QStringLiteral("it cannot be read (%1)").arg(reason);
}

QString cannotReadReason(const QString &reason)
{
    return cannotReadProblem(reason) + QStringLiteral(": it is left as it is, and the settings are not saved");
}

bool exists(const QString &file)
{
    struct stat st;
    return ::lstat(QFile::encodeName(file).constData(), &st) == 0;
}

QString seconds(qint64 n)
{
    return n == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(n);
}

QString laterVersionReason(int format, bool meanwhile)
{
    return QStringLiteral("it was written by a later version of the program (format %1)%2: it is left as it is, "
                          "and the changes made here are not saved")
        .arg(format)
        .arg(meanwhile ? QStringLiteral(" while this one ran") : QString());
}

}  // namespace

// ---- The saving thread

struct SettingsStore::Saver {
    QMutex mutex;
    QWaitCondition wake;     // for the thread: a request, or the end
    QWaitCondition changed;  // for those waiting: a save ended, or found the lock held
    QThread *thread = nullptr;   // the thread that serves the requests (or served them last)
    QList<QThread *> ended;      // earlier ones, to be waited for and deleted
    bool running = false;        // thread serves requests (it does not end while one waits)
    quint64 requested = 0;   // the last request
    quint64 finished = 0;    // the requests the last save that ended covered
    bool stop = false;           // end once nothing is asked
    bool reportFailure = false;  // a request wants a failure told (the store's own saves)
    bool exiting = false;        // the last save: the lock is waited for until exitDeadline
    QDeadlineTimer exitDeadline;
    int exitWaitMs = 0;
    bool lockWaiting = false;    // the save under way found another copy's lock held
    QString lockReason;
    // The window's thread gave up waiting for the save under way (a disk or
    // a share that does not answer): it does not wait for it again.
    bool hung = false;
    QElapsedTimer saving;        // since the save under way began
    bool abandoned = false;      // the user quit without waiting for it: never waited for again
    Result result = Result::Saved;  // of the last save that ended
    QString reason;
};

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
        if (!living().routine && QCoreApplication::instance()) {
            living().routine = true;
            qAddPostRoutine(&SettingsStore::finishAll);
        }
    }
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
        pending = pending && !m_saver->abandoned;
    }
    if (pending) {
        QString reason;
        if (wait(request(ExitLockWaitMs), -1, &reason) != Result::Saved)
            qWarning().noquote() << "[Settings] not saved at the end:" << AtomicFile::failureText(m_file, reason);
    }
    // The thread uses this store: it is waited for, however long the write
    // under way takes.
    while (!stopSaver(QDeadlineTimer(QDeadlineTimer::Forever))) {
    }
    delete m_lock;
    delete m_saver;
}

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

SettingsStore::Result SettingsStore::takeLock(QString *reason)
{
    QElapsedTimer clock;
    clock.start();
    int pause = 1;
    bool told = false;
    bool madeFolders = false;
    // A lock file unchanged all the while this copy waits may be one left
    // behind, taken over once it has been so for the staleness limit: the
    // user is told only if it is still there then.
    bool refreshed = false;
    qint64 watched = 0;
    for (;;) {
        switch (m_lock->tryLock()) {
        case SettingsLock::State::Held: {
            QMutexLocker lock(&m_saver->mutex);
            m_saver->lockWaiting = false;
            m_saver->changed.wakeAll();
            return Result::Saved;
        }
        case SettingsLock::State::Failed: {
            // No folder for the lock file: Qt made the folder for its stores;
            // this one does too, but only below a folder that is there: the
            // home folder, else the settings' root (XDG_CONFIG_HOME on a
            // stick); a store elsewhere makes none, its folder must be there.
            // Where that is gone (a stick pulled) nothing is made on the disk
            // that held its mount point.
            if (m_lock->errorNumber() == ENOENT && !madeFolders) {
                madeFolders = true;
                const QString folder = QFileInfo(m_file).absolutePath();
                QString root = AtomicFile::rootOf(folder, {QDir::homePath(), qEnvironmentVariable("XDG_CONFIG_HOME")});
                if (root.isEmpty())
                    root = folder;
                const QString madeIn = AtomicFile::makeFolders(root, folder);
                if (!madeIn.isEmpty()) {
                    *reason = madeIn;
                    return Result::Failed;
                }
                continue;
            }
            // Where there is no room for the lock file there is none for the
            // file: the user hears the one reason, of the settings file.
            const int err = m_lock->errorNumber();
            if (err == ENOSPC || err == EDQUOT || err == EFBIG)
                *reason = AtomicFile::systemReason(err);
            else
                *reason = QStringLiteral("its lock cannot be taken (%1)").arg(m_lock->error());
            return Result::Failed;
        }
        case SettingsLock::State::Busy:
            break;
        }
        const qint64 waited = clock.elapsed();
        const QString holder = m_lock->holder(), wayOut = m_lock->wayOut();
        refreshed = refreshed || m_lock->unchangedMs() < watched;
        watched = m_lock->unchangedMs();
        const qint64 tellAfter = refreshed ? TellAfterMs : TellAfterMs + SettingsLock::staleLimitMs();
        QString tell;
        {
            QMutexLocker lock(&m_saver->mutex);
            m_saver->lockWaiting = true;
            m_saver->lockReason = QStringLiteral("%1 holds its lock: the settings are saved once it lets go (%2)")
                                      .arg(holder, wayOut);
            m_saver->changed.wakeAll();
            if (m_saver->stop || (m_saver->exiting && m_saver->exitDeadline.hasExpired())) {
                *reason = QStringLiteral("%1 held its lock through the %2 this copy waited as it quit: the "
                                         "changes made since the last save are lost (%3)")
                              .arg(holder, seconds(((m_saver->exiting ? m_saver->exitWaitMs : waited) + 500) / 1000),
                                   wayOut);
                return Result::Failed;
            }
            if (!told && waited >= tellAfter) {
                told = true;
                tell = QStringLiteral("%1 has held its lock for %2: the settings are not being saved until it "
                                      "lets go (%3)")
                           .arg(holder, seconds(waited / 1000), wayOut);
            }
            if (tell.isEmpty())
                m_saver->wake.wait(&m_saver->mutex, QDeadlineTimer(pause));
        }
        if (!tell.isEmpty()) {
            qWarning().noquote() << "[Settings]" << AtomicFile::failureText(m_file, tell);
            report(m_file, tell, Delivery::Queued);
        }
        pause = qMin(pause * 2, 200);
    }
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
    if (it != m_values.constEnd() && SettingsFormat::sameValue(*it, value))
        return true;
    m_values.insert(key, value);
    ++m_changes;
    changed();
    return true;
}

bool SettingsStore::setValue(const SettingsKey &key, const QVariant &value)
{
    QVariant v = value;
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
    if (QThread::currentThread() == thread())
        m_timer->start();
    else
        QMetaObject::invokeMethod(m_timer, qOverload<>(&QTimer::start), Qt::QueuedConnection);
}

void SettingsStore::setAutoSave(bool on)
{
    QMutexLocker lock(&m_mutex);
    m_autoSave = on;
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
    return m_saver->finished < m_saver->requested;
}

bool SettingsStore::anySavePending() { return savesPending.load() > 0; }

bool SettingsStore::differsFromFile() const
{
    return m_rewrite || !m_formerRemoved.isEmpty() || !SettingsFormat::sameValues(m_values, m_saved);
}

// ---- Saving

bool SettingsStore::write(const QVariantMap &values, const QHash<QString, QByteArray> &fileLines,
                          const QHash<QString, QByteArray> &former, QString *reason, QByteArray *written,
                          bool *lost)
{
    // The lines carried take their places in key order, as the values'.
    QMap<QString, QByteArray> carried;
    for (auto it = former.begin(); it != former.end(); ++it)
        carried.insert(it.key(), it.value());
    QStringList keys = values.keys();
    if (!carried.isEmpty()) {
        keys += carried.keys();
        std::sort(keys.begin(), keys.end());
    }
    if (m_namesLine.isEmpty() || m_namesKeys != keys) {
        m_namesKeys = keys;
        m_namesLine = SettingsFormat::namesLine(m_namesKeys);
    }
    // The whole file first: the reader's limits hold before anything is
    // written. A line is encoded again only when its value changed.
    QByteArray content;
    content.reserve(m_known.size() + 4096);
    content += SettingsFormat::headerLine() + m_namesLine;
    auto next = carried.constBegin();
    for (auto it = values.begin(); it != values.end() && content.size() <= SettingsFormat::MaxFileSize; ++it) {
        for (; next != carried.constEnd() && next.key() < it.key(); ++next)
            content += next.value();
        const auto known = m_lines.constFind(it.key());
        if (known != m_lines.constEnd() && SettingsFormat::sameValue(known->first, it.value())) {
            content += known->second;
            continue;
        }
        QByteArray line = fileLines.value(it.key());
        if (line.isEmpty()) {
            QString why;
            line = SettingsFormat::valueLine(it.key(), it.value(), &why);
            if (line.isEmpty()) {
                *reason = QStringLiteral("the value of \"%1\" cannot be saved: %2").arg(it.key(), why);
                return false;
            }
        }
        m_lines.insert(it.key(), qMakePair(it.value(), line));
        content += line;
    }
    // Lines of values gone are no use any more.
    if (m_lines.size() > values.size()) {
        for (auto it = m_lines.begin(); it != m_lines.end();) {
            if (values.contains(it.key()))
                ++it;
            else
                it = m_lines.erase(it);
        }
    }
    for (; next != carried.constEnd(); ++next)
        content += next.value();
    content += SettingsFormat::endLine(keys.size());
    if (content.size() > SettingsFormat::MaxFileSize) {
        *reason = QStringLiteral("the settings take more than the %1 KB a settings file may hold")
                      .arg(SettingsFormat::MaxFileSize / 1024);
        return false;
    }
    AtomicFile::Writer out(m_file);
    if (!out.open()) {
        *reason = out.reason();
        return false;
    }
    // In parts of about a block each, with a step between them.
    constexpr int Part = 4096;
    for (int at = 0; at < content.size(); at += Part) {
        out.write(content.constData() + at, qMin(Part, content.size() - at));
        step();
    }
    // Just before the rename: a copy paused past the staleness limit may
    // have lost the lock, and another have written the file since this one
    // read it. (One that took the lock since has removed this temporary:
    // the rename then fails instead.)
    if (!out.failed() && !m_lock->stillHeld()) {
        *lost = true;
        *reason = lostLockReason();
        out.cancel();
        return false;
    }
    step();
    if (out.failed() || !out.commit()) {
        *lost = !m_lock->stillHeld();
        *reason = *lost ? lostLockReason() : out.reason();
        out.cancel();
        return false;
    }
    *written = content;
    return true;
}

SettingsStore::Result SettingsStore::saveNow(QString *reason, quint64 *serial)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_leftAlone) {
            // Told when it was found; nothing is saved to it.
            *reason = m_leftReason;
            noteSave(m_file, false, *reason);
            return Result::Failed;
        }
        if (!differsFromFile()) {
            // The file holds it all (a change was taken back).
            noteSave(m_file, true);
            return Result::Saved;
        }
    }
    // A save whose lock another copy took over meanwhile wrote nothing: it
    // takes the lock again, reads the file again and applies its changes to
    // what it holds now.
    for (int round = 1;; ++round) {
        bool lost = false;
        const Result result = saveLocked(reason, serial, &lost);
        if (!lost)
            return result;
        qWarning().noquote() << "[Settings]" << AtomicFile::failureText(m_file, *reason);
        if (round == LostRounds) {
            noteSave(m_file, false, *reason);
            return Result::Failed;
        }
    }
}

QString SettingsStore::lostLockReason() const
{
    return QStringLiteral("another copy took its lock over while this one saved (this copy was paused for "
                          "longer than %1): nothing was written over the other copy's changes")
        .arg(seconds(SettingsLock::staleLimitMs() / 1000));
}

SettingsStore::Result SettingsStore::saveLocked(QString *reason, quint64 *serial, bool *lost)
{
    const Result locked = takeLock(reason);
    if (locked != Result::Saved) {
        if (locked == Result::Failed)
            noteSave(m_file, false, *reason);
        return locked;
    }
    struct Unlock {
        SettingsLock *lock;
        ~Unlock() { lock->unlock(); }
    } unlock{m_lock};
    QMutexLocker files(&m_fileMutex);
    // What is no file is neither read nor put aside nor written over.
    const Found found = lookAt(m_file);
    if (!found.other.isEmpty()) {
        *reason = notAFileReason(found.other);
        noteSave(m_file, false, *reason);
        qWarning().noquote() << "[Settings]" << AtomicFile::failureText(m_file, *reason);
        return Result::Failed;
    }

    // What this save covers: every change made before the requests so far.
    {
        QMutexLocker lock(&m_saver->mutex);
        *serial = m_saver->requested;
    }
    QVariantMap values;
    QVariantMap base;
    QSet<QString> formerRemoved;
    bool mustWrite;
    quint64 changes;
    {
        QMutexLocker lock(&m_mutex);
        values = m_values;
        base = m_saved;
        formerRemoved = m_formerRemoved;
        mustWrite = m_rewrite;
        changes = m_changes;
    }

    // What the file holds now, read again under the lock: what this store
    // last read or wrote when the bytes are the same, else what they say.
    QVariantMap fileValues = base;
    QHash<QString, QByteArray> fileLines;  // the lines of values read from it
    QVariantMap readValues;
    QHash<QString, QByteArray> fileFormer = m_formerLines;  // lines of kinds not kept
    QString movedTo;  // where the damaged file went, when it was moved aside
    QByteArray bytes;
    bool sound = true;  // the file as it is can stand for what it holds
    bool changedMeanwhile = false;  // another wrote it since this store last read or wrote it
    if (!found.exists) {
        mustWrite = true;
        sound = false;
        fileFormer.clear();
    } else {
        QString why;
        const Read read = readWhole(m_file, &bytes, &why, true);
        // What the system does not let this copy read (its permissions
        // changed meanwhile) is not known to be damaged: it is neither put
        // aside nor written over.
        if (read == Read::Refused) {
            *reason = cannotReadReason(why);
            noteSave(m_file, false, *reason);
            qWarning().noquote() << "[Settings]" << AtomicFile::failureText(m_file, *reason);
            return Result::Failed;
        }
        const bool whole = read == Read::Whole;
        if (!whole || !m_knownValid || bytes != m_known) {
            changedMeanwhile = true;
            const SettingsFormat::Decoded decoded = SettingsFormat::decode(whole ? bytes : QByteArray());
            if (whole && decoded.laterVersion()) {
                *reason = laterVersionReason(decoded.version, true);
                qWarning().noquote() << "[Settings]" << AtomicFile::failureText(m_file, *reason);
                {
                    QMutexLocker lock(&m_mutex);
                    m_leftAlone = true;
                    m_leftReason = *reason;
                }
                noteSave(m_file, false, *reason);
                return Result::Failed;
            }
            if (whole && !decoded.damaged()) {
                fileValues = decoded.values;
            } else {
                sound = false;
                // Damaged since it was read: its bytes are kept before anything
                // takes their place, or the file is not written over.
                if (!whole || SettingsFormat::crc32(bytes) != m_keptCrc || bytes.size() != m_keptSize) {
                    Damage d;
                    bool moved = false;
                    if (!keepDamaged(whole ? &bytes : nullptr, &d, &moved)) {
                        *reason = QStringLiteral("it is damaged and its bytes could not be kept (%1)")
                                      .arg(d.keepError);
                        noteSave(m_file, false, *reason);
                        qWarning().noquote() << "[Settings]" << AtomicFile::failureText(m_file, *reason);
                        return Result::Failed;
                    }
                    qWarning().noquote() << "[Settings] damaged:" << AtomicFile::failureText(m_file, decoded.problem())
                                         << "- kept as" << d.keptAs;
                    if (moved)
                        movedTo = d.keptAs;
                }
                // What the damage took is not a removal: this store's values stay.
                for (auto it = decoded.values.begin(); it != decoded.values.end(); ++it)
                    fileValues.insert(it.key(), it.value());
                mustWrite = true;
            }
            fileLines = decoded.lines;
            readValues = decoded.values;
            fileFormer = decoded.droppedLines;
        }
    }
    // This store's own changes and removals, on what the file holds (on
    // what it last read or wrote: its values as they are).
    QVariantMap result = values;
    if (changedMeanwhile) {
        result = fileValues;
        applyChanges(result, base, values);
    }
    // The file as this store knew it, and its values differ from it (or the
    // save would have ended at once): written.
    if (!changedMeanwhile || !SettingsFormat::sameValues(result, fileValues))
        mustWrite = true;
    // An earlier version's lines stay, but for a key this store set or removed.
    QHash<QString, QByteArray> former = fileFormer;
    for (auto it = former.begin(); it != former.end();) {
        if (result.contains(it.key()) || formerRemoved.contains(it.key()))
            it = former.erase(it);
        else
            ++it;
    }
    if (former.size() != fileFormer.size())
        mustWrite = true;
    for (auto it = fileLines.begin(); it != fileLines.end();) {
        if (SettingsFormat::sameValue(result.value(it.key()), readValues.value(it.key())))
            ++it;
        else
            it = fileLines.erase(it);
    }
    if (mustWrite) {
        QByteArray written;
        if (!write(result, fileLines, former, reason, &written, lost)) {
            if (!*lost)
                noteSave(m_file, false, *reason);
            // Nothing took the damaged file's place: it goes back, so the next
            // start reads what it can of it rather than finding no settings.
            if (!movedTo.isEmpty() && !exists(m_file))
                (void)AtomicFile::renameNoReplace(movedTo, m_file);
            if (!*lost)
                qWarning().noquote() << "[Settings]" << AtomicFile::failureText(m_file, *reason);
            return Result::Failed;
        }
        bytes = written;
        sound = true;
    }
    noteSave(m_file, true);
    m_known = bytes;
    m_knownValid = sound;
    m_formerLines = former;

    QMutexLocker update(&m_mutex);
    m_former.clear();
    for (auto it = former.begin(); it != former.end(); ++it) {
        if (!m_formerRemoved.contains(it.key()))
            m_former.insert(it.key());
    }
    m_formerRemoved.subtract(formerRemoved);
    // Values this store changed while the save ran stay changed.
    if (m_changes != changes) {
        QVariantMap next = result;
        applyChanges(next, values, m_values);
        m_values = next;
    } else {
        m_values = result;
    }
    m_saved = result;
    m_rewrite = false;
    return Result::Saved;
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

void SettingsStore::setExitWaitHandler(ExitWaitHandler handler)
{
    QMutexLocker lock(&reports().mutex);
    reports().exitWait = std::move(handler);
}

SettingsStore::FailureHandler SettingsStore::setFailureHandler(FailureHandler handler)
{
    QMutexLocker lock(&reports().mutex);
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
    Record &r = reports().records[QFileInfo(file).absoluteFilePath()];
    r.told = r.reason;
}

void SettingsStore::setStepHook(std::function<void()> hook)
{
    SettingsLock::setStepHook(hook);
    QMutexLocker lock(&reports().mutex);
    reports().step = std::move(hook);
}

// ---- Reading

SettingsStore::Damage SettingsStore::load(const QString &legacyFile)
{
    {
        // The store opens afresh: what this process knew of the file is over.
        QMutexLocker lock(&reports().mutex);
        reports().records.remove(m_file);
    }
    // A lock file a copy that died left goes now, not at the first save.
    SettingsLock(m_file).clearLeftBehind();
    if (exists(m_file))
        return readFile();
    QVariantMap values;
    Damage d;
    const bool legacy = !legacyFile.isEmpty() && QFileInfo::exists(legacyFile);
    if (legacy) {
        QByteArray bytes;
        QString reason;
        const Read read = readWhole(legacyFile, &bytes, &reason);
        if (read == Read::Refused) {
            // Its values would never be taken if the new file were written
            // now: nothing is, until a start can read them.
            d.file = legacyFile;
            d.unreadable = true;
            d.problem = cannotReadProblem(reason);
            leaveUnread(&d, QStringLiteral("the earlier version's settings in %1 cannot be read (%2): they are left "
                                           "as they are, and the settings are not saved")
                                .arg(QDir::toNativeSeparators(legacyFile), reason));
            return d;
        }
        if (read == Read::Whole) {
            d = readLegacyIni(legacyFile, bytes, &values);
        } else {
            d.file = legacyFile;
            d.problem = cannotReadProblem(reason);
            d.nothingRead = true;
            d.unnamedLost = -1;
        }
        // A level the run log keeps (it leaves out the toolkit's info messages).
        qDebug().noquote() << "[Settings]" << values.size() << "values taken from" << legacyFile;
    }
    {
        QMutexLocker lock(&m_mutex);
        m_values = values;
        ++m_changes;
        m_saved.clear();
        m_former.clear();
        m_formerRemoved.clear();
        m_rewrite = legacy;  // the new file says the old one was read
    }
    if (d.damaged()) {
        qWarning().noquote() << "[Settings] damaged:" << AtomicFile::failureText(legacyFile, d.problem);
        d.keptAs = legacyFile;  // it stays where it is
        rewrite(&d);
    } else if (legacy) {
        save();
    }
    return d;
}

SettingsStore::Damage SettingsStore::readFile()
{
    Damage d;
    d.file = m_file;
    // What is no file is not opened: a pipe would hold the start for good.
    const QString other = AtomicFile::notAFile(m_file);
    if (!other.isEmpty()) {
        d.notAFile = true;
        d.problem = QStringLiteral("it is no file but %1").arg(other);
        leaveUnread(&d, notAFileReason(other));
        return d;
    }
    bool moved = false;
    bool rewriteIt = false;
    {
        QMutexLocker files(&m_fileMutex);
        QByteArray bytes;
        QString reason;
        // A file far larger than a settings file is not read at all.
        const Read read = readWhole(m_file, &bytes, &reason);
        if (read == Read::Refused) {
            // No permission, or the disk failed: the file is not known to be
            // damaged, and the user's settings stay in it, untouched.
            files.unlock();
            d.unreadable = true;
            d.problem = cannotReadProblem(reason);
            leaveUnread(&d, cannotReadReason(reason));
            return d;
        }
        const bool whole = read == Read::Whole;
        const SettingsFormat::Decoded decoded = SettingsFormat::decode(bytes);
        d.problem = whole ? decoded.problem() : cannotReadProblem(reason);
        d.laterVersion = whole && decoded.laterVersion();
        if (!d.laterVersion) {
            d.lost = decoded.lostNames();
            d.unnamedLost = whole || decoded.namesRead ? decoded.unnamedLost() : -1;
        }
        d.nothingRead = d.damaged() && decoded.values.isEmpty();
        {
            QMutexLocker lock(&m_mutex);
            m_values = decoded.values;
            ++m_changes;
            m_saved = decoded.values;
            m_former = QSet<QString>(decoded.dropped.begin(), decoded.dropped.end());
            m_formerRemoved.clear();
            m_rewrite = false;
            m_leftAlone = d.laterVersion;
            m_leftReason = d.laterVersion ? laterVersionReason(decoded.version, false) : QString();
        }
        if (!decoded.dropped.isEmpty())
            qWarning().noquote() << "[Settings]" << m_file << "- values of kinds this version does not keep are "
                                                             "kept as they are, at their defaults here:"
                                 << decoded.dropped.join(QStringLiteral(", "));
        m_formerLines = decoded.droppedLines;
        m_lines.clear();
        for (auto it = decoded.lines.begin(); it != decoded.lines.end(); ++it)
            m_lines.insert(it.key(), qMakePair(decoded.values.value(it.key()), it.value()));
        // A damaged file is written over only once its bytes are kept: until
        // then a save finds it changed and keeps them first.
        m_known = bytes;
        m_knownValid = !d.damaged();
        m_keptSize = -1;
        if (d.laterVersion) {
            qWarning().noquote() << "[Settings]" << AtomicFile::failureText(m_file, d.problem) << "- left as it is";
            d.keptAs = m_file;
            // Told by the start: the saves that are refused do not tell it again.
            noteSave(m_file, false, m_leftReason);
            markReported(m_file);
            return d;
        }
        if (!d.damaged())
            return d;
        qWarning().noquote() << "[Settings] damaged:" << AtomicFile::failureText(m_file, d.problem);
        if (whole && bytes.isEmpty())
            return d;  // nothing to keep
        rewriteIt = keepDamaged(whole ? &bytes : nullptr, &d, &moved);
        if (rewriteIt && !moved)
            m_knownValid = true;  // the bytes are kept: the file may be written over
    }
    if (!rewriteIt)
        return d;  // not written over until a copy exists
    rewrite(&d);
    // A file moved aside goes back when nothing could take its place: the
    // next start reads it again, and the next save keeps it first.
    if (moved && !d.saveError.isEmpty() && !exists(m_file) && AtomicFile::renameNoReplace(d.keptAs, m_file)) {
        d.keptAs.clear();
        QMutexLocker files(&m_fileMutex);
        m_knownValid = false;
        m_keptSize = -1;
    }
    return d;
}

void SettingsStore::leaveUnread(Damage *d, const QString &reason)
{
    d->nothingRead = true;
    d->keptAs = d->file;
    {
        QMutexLocker lock(&m_mutex);
        m_values.clear();
        ++m_changes;
        m_saved.clear();
        m_former.clear();
        m_formerRemoved.clear();
        m_rewrite = false;
        m_leftAlone = true;
        m_leftReason = reason;
    }
    qWarning().noquote() << "[Settings]" << AtomicFile::failureText(d->file, d->problem)
                         << "- left as it is, the settings at their defaults";
    // Told by the start: the saves that are refused do not tell it again.
    noteSave(m_file, false, reason);
    markReported(m_file);
}

void SettingsStore::rewrite(Damage *d)
{
    {
        QMutexLocker lock(&m_mutex);
        m_rewrite = true;
    }
    // Told with the damage, in one message. A save that waits for another
    // copy's lock goes on in the background, and is told should it fail.
    QString reason;
    if (saveAndWait(&reason) == Result::Failed) {
        d->saveError = AtomicFile::failureText(m_file, reason);
        markReported(m_file);
    }
}

bool SettingsStore::keepDamaged(const QByteArray *bytes, Damage *d, bool *moved)
{
    *moved = false;
    QString copyError;
    for (int n = 1; n < 100; ++n) {
        const QString copy = m_file + QStringLiteral(".damaged") + (n > 1 ? QStringLiteral(".%1").arg(n) : QString());
        if (exists(copy))
            continue;
        QString error;
        // A copy, when the bytes were read whole and there is room for it;
        // else the file itself is moved aside, which needs no room.
        if (bytes && copyError.isEmpty()) {
            const AtomicFile::Written written = AtomicFile::write(copy, *bytes, AtomicFile::Mode::NoReplace);
            error = written.reason;
            if (written) {
                d->keptAs = copy;
                m_keptCrc = SettingsFormat::crc32(*bytes);
                m_keptSize = bytes->size();
                return true;
            }
            if (exists(copy))
                continue;  // taken meanwhile
            copyError = error;
        }
        if (AtomicFile::renameNoReplace(m_file, copy)) {
            d->keptAs = copy;
            if (!copyError.isEmpty())  // told should the file have to go back
                d->keepError = AtomicFile::failureText(copy, copyError);
            *moved = true;
            return true;
        }
        error = AtomicFile::systemReason(errno);
        if (errno == EEXIST)
            continue;  // taken meanwhile
        d->keepError = AtomicFile::failureText(copy, copyError.isEmpty() ? error : copyError);
        return false;
    }
    d->keepError = AtomicFile::failureText(m_file + QStringLiteral(".damaged"),
                                        QStringLiteral("every name for a copy is taken"));
    return false;
}

QString SettingsStore::Damage::message() const
{
    if (notAFile) {
        return QStringLiteral("The settings file %1 is no file: %2. It is left as it is: the settings are at their "
                              "defaults, and no change to them can be saved until it is moved away.")
            .arg(QDir::toNativeSeparators(file), problem);
    }
    if (unreadable) {
        return QStringLiteral("The settings could not be read: %1.\nThe file is not known to be damaged, and it is "
                              "left as it is: the settings are at their defaults, and no change to them is saved "
                              "over it. Once it can be read (see its owner and permissions), start the program "
                              "again to use it.")
            .arg(AtomicFile::failureText(file, problem));
    }
    if (laterVersion) {
        return QStringLiteral("The settings file %1 was written by a later version of the program. It is left as it "
                              "is: this version uses what it can read of it, the rest at its defaults, and saves "
                              "no changes to it.")
            .arg(QDir::toNativeSeparators(file));
    }
    const QString found = AtomicFile::failureText(file, problem);
    const bool known = nothingRead || !lost.isEmpty() || unnamedLost > 0;
    QString text = known          ? QStringLiteral("The settings were found damaged and could not all be read: %1.")
                   : lostValues() ? QStringLiteral("The settings were found damaged: %1.")
                                  : QStringLiteral("The settings were found damaged, but every setting could still "
                                                   "be read: %1.");
    text = text.arg(found);
    if (keptAs == file)
        text += QStringLiteral("\nThe damaged file was left as it is.");
    else if (!keptAs.isEmpty())
        text += QStringLiteral("\nThe damaged file was kept as %1.").arg(QDir::toNativeSeparators(keptAs));
    else if (!keepError.isEmpty())
        text += QStringLiteral("\nNo copy of the damaged file could be made (%1): it is left as it is and is not "
                               "written over.")
                    .arg(keepError);
    if (nothingRead) {
        text += QStringLiteral("\nNone of them could be read: all settings are back at their defaults; "
                               "please check them.");
    } else if (!lost.isEmpty()) {
        QString names = lost.join(QStringLiteral(", "));
        if (unnamedLost > 0)
            names += QStringLiteral(", and %1 more whose names were lost").arg(unnamedLost);
        else if (unnamedLost < 0)
            names += QStringLiteral(", and perhaps others whose names were lost");
        text += QStringLiteral("\nThese settings are back at their defaults; please check them: %1.").arg(names);
    } else if (unnamedLost == 1) {
        text += QStringLiteral("\n1 setting whose name was lost is back at its default; please check your settings.");
    } else if (unnamedLost > 1) {
        text += QStringLiteral("\n%1 settings whose names were lost are back at their defaults; please check them.")
                    .arg(unnamedLost);
    } else if (unnamedLost < 0) {
        text += QStringLiteral("\nSettings whose names were lost may be back at their defaults; please check them.");
    }
    if (!saveError.isEmpty())
        text += QLatin1Char('\n') + failureText(saveError) + QLatin1Char('.');
    return text;
}
