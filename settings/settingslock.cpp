#include "settings/settingslock.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "atomicfile/atomicfile.h"

namespace {

constexpr char LockMagic[] = "KorvelSettingsLock 1";
// A lock file this new whose file lock is free is being taken, not left.
constexpr qint64 MakingMs = 1000;

QMutex lockStepMutex;
std::function<void()> lockStepHook;

std::atomic<bool> simulatedOtherNamespace{false};
std::atomic<int> simulatedStaleMs{0};

qint64 staleMs()
{
    const int simulated = simulatedStaleMs.load();
    return simulated > 0 ? simulated : qint64(SettingsLock::StaleSeconds) * 1000;
}

qint64 freshMs()
{
    const int simulated = simulatedStaleMs.load();
    return simulated > 0 ? qMax(1, simulated / 6) : qint64(SettingsLock::FreshSeconds) * 1000;
}

void lockStep()
{
    std::function<void()> hook;
    {
        QMutexLocker lock(&lockStepMutex);
        hook = lockStepHook;
    }
    if (hook)
        hook();
}

QByteArray encoded(const QString &path) { return QFile::encodeName(path); }

bool heldByAnother(int err) { return err == EWOULDBLOCK || err == EAGAIN; }

QByteArray readAll(int fd)
{
    char block[4096];
    ssize_t n;
    while ((n = ::pread(fd, block, sizeof block, 0)) < 0 && errno == EINTR) {
    }
    return QByteArray(block, n > 0 ? int(n) : 0);
}

// A lock file opened for judging or holding, for reading only (nothing is
// written into it but by the door), never following a link, never waiting
// on what is no file. Where a file lock is made of record locks (NFS), one
// on a file opened so is refused (EBADF): the lock file's time tells there.
int openLockFile(const QString &path)
{
    return ::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
}

quint64 inodeAt(const QString &path)
{
    struct stat st;
    return ::lstat(encoded(path).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
}

// ---- The lock file's changes to the file system, each in one place.

// Makes the lock file with bytes in it, under its name only when the name
// is free (through the door, whose steps count it: it appears whole, never
// empty where the file system can take a name in one step). Unsynced: a
// power cut ends every holder, and a lock file it leaves names a boot that
// is over. 0, or errno (EEXIST: taken) with *reason.
int makeLockFile(const QString &path, const QByteArray &bytes, QString *reason)
{
    AtomicFile::Writer out(path, AtomicFile::Mode::NoReplace);
    out.setSynced(false);
    if (!out.open()) {
        *reason = out.reason();
        return out.osError() ? out.osError() : EIO;
    }
    out.write(bytes);
    if (out.failed() || !out.commit()) {
        *reason = out.reason();
        const int err = out.osError() ? out.osError() : EIO;
        out.cancel();
        return err;
    }
    lockStep();
    return 0;
}

// Removes the lock file, a step of the door's count like its own.
bool removeLockFile(const QString &path)
{
    if (const int err = AtomicFile::Steps::step(AtomicFile::Steps::Kind::Unlink, path)) {
        errno = err;
        return false;
    }
    const bool removed = ::unlink(encoded(path).constData()) == 0;
    const int err = errno;
    lockStep();
    errno = err;
    return removed;
}

// ---- What a process is.

QByteArray firstLineOf(const char *path)
{
    QFile f(QString::fromLatin1(path));
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readLine(256).trimmed();
}

// The fields of a /proc/.../stat after the program's name (which may hold
// blanks and parentheses): the state first, the start time twentieth.
QList<QByteArray> procStat(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = f.read(4096);
    const int end = text.lastIndexOf(')');
    if (end < 0)
        return {};
    return text.mid(end + 1).simplified().split(' ');
}

// Whether /proc numbers processes as this process's namespace does (a
// sandbox that kept its parent's /proc does not): only then does
// /proc/<pid> say anything of a process id of this namespace.
bool procIsOurs()
{
    static const bool ours = [] {
        QFile f(QStringLiteral("/proc/self/stat"));
        if (!f.open(QIODevice::ReadOnly))
            return false;
        const QByteArray text = f.read(64);
        return text.left(text.indexOf(' ')).toLongLong() == qint64(::getpid());
    }();
    return ours;
}

QByteArray pidNamespace()
{
    char link[128];
    const ssize_t n = ::readlink("/proc/self/ns/pid", link, sizeof link - 1);
    return n > 0 ? QByteArray(link, int(n)) : QByteArray();
}

QString ago(qint64 seconds)
{
    if (seconds < 120)
        return seconds == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(seconds);
    if (seconds < 2 * 3600)
        return QStringLiteral("%1 minutes").arg(seconds / 60);
    if (seconds < 2 * 86400)
        return QStringLiteral("%1 hours").arg(seconds / 3600);
    return QStringLiteral("%1 days").arg(seconds / 86400);
}

// ---- Taking over without locks, one process of this host at a time.

// A lock among the processes of this host by a name: an abstract socket
// address, which one socket holds at a time and which its process gives up
// with its life. Nothing is written for it. Where no such socket can be
// made, the takeover goes on without it (and a second copy then finds the
// file it judged gone, or another in its place, and leaves that).
class HostMutex {
public:
    explicit HostMutex(const QByteArray &name)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0) {
            m_held = true;
            return;
        }
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const size_t n = qMin(size_t(name.size()), sizeof address.sun_path - 1);
        std::memcpy(address.sun_path + 1, name.constData(), n);  // sun_path[0] stays 0: abstract
        const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + n);
        m_held = ::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), length) == 0 || errno != EADDRINUSE;
    }
    ~HostMutex()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    HostMutex(const HostMutex &) = delete;
    HostMutex &operator=(const HostMutex &) = delete;
    bool held() const { return m_held; }

private:
    int m_fd = -1;
    bool m_held = false;
};

}  // namespace

// ---- Keeping the lock file fresh while it is held (where its time is what
// tells a live holder): a thread of the lock's own, idle while it is not held.

struct SettingsLock::Freshener {
    std::mutex mutex;
    std::condition_variable wake;
    int fd = -1;  // the lock file, while held and to be kept fresh
    bool stop = false;
    std::thread thread;

    Freshener()
    {
        thread = std::thread([this] {
            std::unique_lock<std::mutex> lock(mutex);
            while (!stop) {
                if (fd < 0) {
                    wake.wait(lock);
                    continue;
                }
                wake.wait_for(lock, std::chrono::milliseconds(freshMs()));
                if (fd >= 0 && !stop)
                    (void)::futimens(fd, nullptr);
            }
        });
    }
    ~Freshener()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        wake.notify_all();
        thread.join();
    }
    void keep(int file)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            fd = file;
        }
        wake.notify_all();
    }
};

// ---- Holder

SettingsLock::Holder SettingsLock::Holder::self()
{
    static const QByteArray host = QSysInfo::machineHostName().toUtf8();
    static const QByteArray machine = [] {
        const QByteArray id = firstLineOf("/etc/machine-id");
        return id.isEmpty() ? firstLineOf("/var/lib/dbus/machine-id") : id;
    }();
    static const QByteArray boot = firstLineOf("/proc/sys/kernel/random/boot_id");
    static const QByteArray pidns = pidNamespace();
    // A forked child is a process of its own: its start is read anew.
    static qint64 startedOf = 0;
    static QByteArray started;
    static QMutex startedMutex;
    Holder h;
    h.pid = ::getpid();
    {
        QMutexLocker lock(&startedMutex);
        if (startedOf != h.pid) {
            started = procStat(QStringLiteral("/proc/self/stat")).value(19);
            startedOf = h.pid;
        }
        h.started = started;
    }
    h.host = host;
    h.machine = machine;
    h.boot = boot;
    h.pidns = pidns;
    if (simulatedOtherNamespace.load()) {
        // A sandbox's numbers: no process of this namespace has them.
        h.pid += qint64(1) << 22;
        h.pidns = "pid:[simulated " + QByteArray::number(qint64(::getpid())) + "]";
    }
    h.program = QCoreApplication::applicationName().toUtf8();
    return h;
}

QByteArray SettingsLock::Holder::text() const
{
    const auto field = [](const char *name, const QByteArray &value) {
        QByteArray v = value;
        v.replace('\n', ' ');
        return QByteArray(name) + ' ' + v + '\n';
    };
    return QByteArray(LockMagic) + '\n' + field("pid", QByteArray::number(pid)) + field("host", host)
           + field("machine", machine) + field("boot", boot) + field("pidns", pidns) + field("started", started)
           + field("program", program) + field("token", token);
}

bool SettingsLock::Holder::parse(const QByteArray &text, Holder *holder)
{
    const QList<QByteArray> lines = text.split('\n');
    if (lines.value(0) != LockMagic)
        return false;
    Holder h;
    bool pidRead = false, hostRead = false;
    for (const QByteArray &line : lines.mid(1)) {
        const int space = line.indexOf(' ');
        const QByteArray name = space < 0 ? line : line.left(space);
        const QByteArray value = space < 0 ? QByteArray() : line.mid(space + 1);
        if (name == "pid")
            h.pid = value.toLongLong(&pidRead);
        else if (name == "host")
            h.host = value, hostRead = true;
        else if (name == "machine")
            h.machine = value;
        else if (name == "boot")
            h.boot = value;
        else if (name == "pidns")
            h.pidns = value;
        else if (name == "started")
            h.started = value;
        else if (name == "program")
            h.program = value;
        else if (name == "token")
            h.token = value;
    }
    if (!pidRead || h.pid <= 0 || !hostRead)
        return false;
    *holder = h;
    return true;
}

bool SettingsLock::Holder::onThisHost() const
{
    const Holder here = self();
    return host == here.host && machine == here.machine;
}

bool SettingsLock::Holder::pidSeenHere() const
{
    const Holder here = self();
    // A lock file that does not say its namespace (an earlier build's) is
    // of none known here.
    return onThisHost() && !boot.isEmpty() && boot == here.boot && !pidns.isEmpty() && pidns == here.pidns;
}

bool SettingsLock::Holder::ended() const
{
    const Holder here = self();
    if (onThisHost() && !boot.isEmpty() && !here.boot.isEmpty() && boot != here.boot)
        return true;  // the machine started again since
    if (!pidSeenHere())
        return false;
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return true;
    if (!procIsOurs())
        return false;
    const QList<QByteArray> stat = procStat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.value(0) == "Z" || stat.value(0) == "X")
        return true;  // ended, not yet waited for
    // Another process under the same id.
    return !started.isEmpty() && !stat.value(19).isEmpty() && stat.value(19) != started;
}

QString SettingsLock::Holder::describe() const
{
    const QString who = program.isEmpty() ? QStringLiteral("another copy of the program")
                                          : QStringLiteral("another copy of %1").arg(QString::fromUtf8(program));
    QString where;
    if (!onThisHost())
        where = QStringLiteral("on %1").arg(QString::fromUtf8(host));
    else if (pidns != self().pidns)
        where = QStringLiteral("of another process namespace on this computer");
    else
        where = QStringLiteral("on this computer");
    return QStringLiteral("%1 (process %2 %3)").arg(who).arg(pid).arg(where);
}

// ---- SettingsLock

struct SettingsLock::Judged {
    int fd = -1;          // the file judged, open; its lock held when lockFree
    quint64 inode = 0;
    QByteArray bytes;
    bool lockFree = false;  // its file lock was free, and is now held by the judge
    QString why;          // for a stale one: why
    ~Judged()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

SettingsLock::SettingsLock(const QString &settingsFile)
    : m_file(QFileInfo(settingsFile).absoluteFilePath())
    , m_folder(QFileInfo(m_file).absolutePath())
    , m_lockFile(lockFileFor(m_file))
{
    Holder h = Holder::self();
    h.token = QByteArray::number(QRandomGenerator::system()->generate64(), 36);
    m_text = h.text();
}

SettingsLock::~SettingsLock()
{
    unlock();
}

QString SettingsLock::lockFileFor(const QString &settingsFile)
{
    const QFileInfo file(settingsFile);
    return file.absolutePath() + QStringLiteral("/.") + file.fileName() + QStringLiteral(".lock");
}

void SettingsLock::setStepHook(std::function<void()> hook)
{
    QMutexLocker lock(&lockStepMutex);
    lockStepHook = std::move(hook);
}

qint64 SettingsLock::staleLimitMs() { return staleMs(); }

void SettingsLock::simulate(const Simulation &s)
{
    simulatedOtherNamespace = s.otherNamespace;
    simulatedStaleMs = s.staleMs;
}

bool SettingsLock::held() const { return m_fd >= 0; }

SettingsLock::State SettingsLock::fail(int err, const QString &reason)
{
    m_errno = err;
    m_error = reason;
    return State::Failed;
}

bool SettingsLock::locksSeen(quint64 device)
{
    // A statfs, and on FUSE a reading of the mount table: not at every save.
    if (!m_locksKnown || m_locksDevice != device) {
        m_locksSeen = AtomicFile::locksSeenByAllMachines(m_folder);
        m_locksDevice = device;
        m_locksKnown = true;
    }
    return m_locksSeen;
}

SettingsLock::State SettingsLock::tryLock()
{
    if (held())
        return State::Held;
    const State state = attempt();
    m_busy = state == State::Busy;
    return state;
}

SettingsLock::State SettingsLock::attempt()
{
    m_holder.clear();
    m_wayOut.clear();
    m_error.clear();
    m_errno = 0;
    if (m_busy) {
        // Another held it a moment ago: the lock file is judged before one
        // is made in vain.
        Judged j;
        switch (judge(&j)) {
        case Found::None:
            break;
        case Found::Live:
            return State::Busy;
        case Found::Stale:
            if (!takeOver(&j))
                return State::Busy;
            break;
        }
    }
    // A stale file taken over, or one gone as it was read: a few rounds.
    for (int round = 0; round < 4; ++round) {
        QString reason;
        const int err = makeLockFile(m_lockFile, m_text, &reason);
        if (err == 0) {
            if (claim())
                return State::Held;
            continue;  // taken from under it at once: another round
        }
        if (err != EEXIST)
            return fail(err, AtomicFile::failureText(m_lockFile, reason));
        Judged j;
        switch (judge(&j)) {
        case Found::None:
            continue;
        case Found::Live:
            return State::Busy;
        case Found::Stale:
            if (!takeOver(&j))
                return State::Busy;
            continue;
        }
    }
    m_holder = QStringLiteral("other copies of the program, one after another");
    m_wayOut = QStringLiteral("they take and let go of its lock file %1 in turn").arg(m_lockFile);
    return State::Busy;
}

bool SettingsLock::claim()
{
    // Held only with its file lock taken (where there are such locks) and
    // its name still its own: a copy that found the new file before its lock
    // was taken may have judged it left behind and removed it.
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int fd = openLockFile(m_lockFile);
        if (fd < 0)
            return false;
        const int err = AtomicFile::tryLockFile(fd);
        if (heldByAnother(err)) {
            // A copy judging it holds it for a moment.
            ::close(fd);
            QThread::usleep(500);
            continue;
        }
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || inodeAt(m_lockFile) != quint64(st.st_ino)
            || readAll(fd) != m_text) {
            ::close(fd);
            return false;
        }
        m_fd = fd;
        m_trusted = err == 0 && locksSeen(quint64(st.st_dev));
        if (!m_trusted) {
            startFreshening();
            removeLostWrites();
        }
        return true;
    }
    return false;
}

void SettingsLock::startFreshening()
{
    if (!m_freshener)
        m_freshener = std::make_unique<Freshener>();
    m_freshener->keep(m_fd);
}

void SettingsLock::clearLeftBehind()
{
    if (held())
        return;
    Judged j;
    if (judge(&j) == Found::Stale)
        (void)takeOver(&j);
}

SettingsLock::Found SettingsLock::judge(Judged *j)
{
    m_watched = -1;
    const int fd = openLockFile(m_lockFile);
    if (fd < 0) {
        if (errno == ENOENT)
            return Found::None;
        const int err = errno;
        if (err == ELOOP) {
            m_holder = QStringLiteral("something that is no lock file");
            m_wayOut = QStringLiteral("%1 is a link, no lock file of the program: once no copy of the program "
                                      "runs, it can be removed")
                           .arg(m_lockFile);
        } else {
            m_holder = QStringLiteral("another copy of the program");
            m_wayOut = QStringLiteral("its lock file %1 cannot be read (%2)")
                           .arg(m_lockFile, AtomicFile::systemReason(err));
        }
        return Found::Live;
    }
    j->fd = fd;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        m_holder = QStringLiteral("something that is no lock file");
        m_wayOut = QStringLiteral("%1 is no lock file of the program: once no copy of the program runs, it can "
                                  "be removed")
                       .arg(m_lockFile);
        return Found::Live;
    }
    j->inode = quint64(st.st_ino);
    const int err = AtomicFile::tryLockFile(fd);
    j->lockFree = err == 0;
    j->bytes = readAll(fd);
    const qint64 stamp = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    // By the clock that stamps it, for telling: a share's server's, or the
    // holder's own where the client sets the times (SMB), either of which
    // may run minutes from this machine's.
    const qint64 age = qMax<qint64>(0, AtomicFile::ageOnFileSystem(m_folder, stamp));
    Holder h;
    const bool named = Holder::parse(j->bytes, &h);
    // Not made fresh since this process first saw it so, by its own clock:
    // the only age that holds whatever the clocks say. A holder's making it
    // fresh changes its times; anything else that changes it is a change too.
    // A named holder's token makes its file its own, whatever its number:
    // a FUSE driver numbers a file anew once the kernel let go of it.
    const Seen seen{named ? 0 : j->inode, qint64(st.st_size),
                    qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                    qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec, j->bytes};
    if (!(seen == m_seen) || !m_seenSince.isValid()) {
        m_seen = seen;
        m_seenSince.start();
    }
    const qint64 watched = m_seenSince.elapsed();
    // Where every holder's file lock is seen here, the file system is this
    // machine's own (or stamps by its own clock), and its stamp may count.
    const bool locksTrusted = j->lockFree && locksSeen(quint64(st.st_dev));
    const qint64 unchanged = locksTrusted ? qMax(age, watched) : watched;
    const bool old = unchanged > staleMs();
    // Just made: its maker takes its file lock a moment after the name.
    const bool justMade = age < MakingMs && watched < MakingMs;

    m_holder = named ? h.describe() : QStringLiteral("another copy of the program");
    m_wayOut = QStringLiteral("its lock file %1 was last written %2 ago; once that program no longer runs, the "
                              "lock file can be removed")
                   .arg(m_lockFile, ago(age / 1000));
    if (heldByAnother(err))
        return Found::Live;  // held this very moment, from whichever namespace or host
    if (j->bytes == m_text) {
        j->why = QStringLiteral("this copy left it");
        return Found::Stale;
    }
    if (!named) {
        // Half made (a kill between the reservation of its name and its
        // content, where the file system needs two steps): its making takes
        // a moment.
        if (old) {
            j->why = QStringLiteral("it names no holder and has not changed for %1").arg(ago(unchanged / 1000));
            return Found::Stale;
        }
        m_holder = QStringLiteral("another copy of the program (its lock is being made)");
        m_watched = watched;
        return Found::Live;
    }
    if (h.ended()) {
        j->why = h.pidSeenHere() ? QStringLiteral("process %1 that made it has ended").arg(h.pid)
                                 : QStringLiteral("this computer has started again since it was made");
        return Found::Stale;
    }
    if (h.pidSeenHere()) {
        // A live process of this namespace: about to take its file lock, or
        // holding it where there are none (a stopped one too). One that lets
        // its file lock stay free is no holder.
        if (locksTrusted && old) {
            j->why = QStringLiteral("process %1 no longer holds it").arg(h.pid);
            return Found::Stale;
        }
        return Found::Live;
    }
    if (locksTrusted && !justMade) {
        // Every holder holds its file lock, and every holder's is seen here.
        j->why = QStringLiteral("nobody holds it (%1)").arg(h.describe());
        return Found::Stale;
    }
    if (old) {
        j->why = QStringLiteral("it has not been made fresh for %1 (%2)").arg(ago(unchanged / 1000), h.describe());
        return Found::Stale;
    }
    m_watched = watched;
    return Found::Live;
}

bool SettingsLock::takeOver(Judged *j)
{
    // The very file judged, still there and unchanged: where its file lock
    // is held by this judge, no other can take it over meanwhile, nor can
    // its maker claim it; elsewhere one process of this host at a time does,
    // and judges it again.
    std::unique_ptr<HostMutex> mutex;
    if (!j->lockFree) {
        struct stat folder;
        if (::stat(encoded(m_folder).constData(), &folder) != 0)
            return false;
        mutex = std::make_unique<HostMutex>(QByteArrayLiteral("korvel-settings-lock/")
                                            + QByteArray::number(quint64(folder.st_dev)) + '/'
                                            + QByteArray::number(quint64(folder.st_ino)));
        if (!mutex->held()) {
            m_holder = QStringLiteral("another copy of the program (it is taking over a lock left behind)");
            return false;
        }
        Judged again;
        if (judge(&again) != Found::Stale || again.inode != j->inode || again.bytes != j->bytes)
            return again.fd < 0 && again.inode == 0;
    }
    if (inodeAt(m_lockFile) != j->inode || readAll(j->fd) != j->bytes)
        return false;
    if (!removeLockFile(m_lockFile) && errno != ENOENT) {
        m_holder = QStringLiteral("a copy that ended without letting go");
        m_wayOut = QStringLiteral("its lock file %1 cannot be removed (%2)")
                       .arg(m_lockFile, AtomicFile::systemReason(errno));
        return false;
    }
    qWarning().noquote() << "[Settings] took over" << m_lockFile << "-" << j->why;
    return true;
}

bool SettingsLock::stillHeld() const
{
    return held() && (m_trusted || ownsName());
}

bool SettingsLock::ownsName() const
{
    // By its name, as another copy finds it: this lock's very file (its
    // number, while open here, is its own on any file system) holding this
    // lock's own words, which no other lock's hold.
    const int fd = openLockFile(m_lockFile);
    if (fd < 0)
        return false;
    struct stat named, own;
    const bool same = ::fstat(fd, &named) == 0 && ::fstat(m_fd, &own) == 0 && named.st_ino == own.st_ino
                      && named.st_dev == own.st_dev && readAll(fd) == m_text;
    ::close(fd);
    return same;
}

void SettingsLock::removeLostWrites()
{
    // Only a holder of the lock writes the settings file, so a temporary of
    // it found now is of a copy that lost the lock (paused past the
    // staleness limit) or died: taken away before this copy reads the file,
    // its rename fails, or it came first and this copy reads what it wrote.
    const QString prefix = QStringLiteral(".%1.").arg(QFileInfo(m_file).fileName());
    const QByteArray folder = encoded(m_folder);
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return;
    QStringList found;
    while (const dirent *entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name.startsWith(prefix) && AtomicFile::isTemporaryName(name)
            && name.indexOf(QLatin1Char('.'), prefix.size()) < 0)
            found << m_folder + QLatin1Char('/') + name;
    }
    ::closedir(dir);
    for (const QString &path : qAsConst(found)) {
        struct stat st;
        if (::lstat(encoded(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (removeLockFile(path))
            qWarning().noquote() << "[Settings] removed" << path << "- a copy that lost the lock was writing it";
    }
}

void SettingsLock::unlock()
{
    if (!held())
        return;
    if (m_freshener)
        m_freshener->keep(-1);
    // Only the file this lock made: never one that took its place (which a
    // file system that hands a freed number on may give the same one).
    // Removed while its file lock is still held.
    struct stat st;
    if (m_trusted ? ::fstat(m_fd, &st) == 0 && inodeAt(m_lockFile) == quint64(st.st_ino) : ownsName()) {
        if (!removeLockFile(m_lockFile))
            qWarning().noquote() << "[Settings] could not remove" << m_lockFile << "-"
                                 << AtomicFile::systemReason(errno);
    } else {
        qWarning().noquote() << "[Settings]" << m_lockFile << "was no longer this copy's";
    }
    ::close(m_fd);
    m_fd = -1;
    m_trusted = false;
}
