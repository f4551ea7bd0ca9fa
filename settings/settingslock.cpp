#include "settings/settingslock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSysInfo>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "atomicfile/atomicfile.h"

namespace {

// A lock file that names no holder (a kill between the reservation of its
// name and its content, where the file system needs two steps) is taken
// for stale once it is this old: its making takes a moment.
constexpr qint64 NamelessStaleSeconds = 30;
// How long a folder whose lock was refused is taken to refuse it still.
constexpr qint64 RefusalKnownMs = 60000;
constexpr char LockMagic[] = "KorvelSettingsLock 1";

QMutex lockStepMutex;
std::function<void()> lockStepHook;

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

// ---- The lock file's changes to the file system, each in one place.

// Makes the lock file with bytes in it, under its name only when the name
// is free (through the door, whose steps count it: it appears whole, never
// empty where the file system can take a name in one step). Unsynced: a power cut ends every
// holder, and a lock file it leaves names a boot that is over. 0, or errno
// (EEXIST: taken) with *reason.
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
    const bool removed = ::unlink(QFile::encodeName(path).constData()) == 0;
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

// The fields of /proc/<pid>/stat after the program's name (which may hold
// blanks and parentheses): the state first, the start time twentieth.
QList<QByteArray> procStat(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = f.read(4096);
    const int end = text.lastIndexOf(')');
    if (end < 0)
        return {};
    return text.mid(end + 1).simplified().split(' ');
}

QByteArray startOf(qint64 pid)
{
    return procStat(pid).value(19);
}

// ---- Taking over, one process of this host at a time.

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

// ---- Holder

SettingsLock::Holder SettingsLock::Holder::self()
{
    static const QByteArray host = QSysInfo::machineHostName().toUtf8();
    static const QByteArray machine = [] {
        const QByteArray id = firstLineOf("/etc/machine-id");
        return id.isEmpty() ? firstLineOf("/var/lib/dbus/machine-id") : id;
    }();
    Holder h;
    h.pid = ::getpid();
    h.host = host;
    h.machine = machine;
    h.boot = firstLineOf("/proc/sys/kernel/random/boot_id");
    h.started = startOf(h.pid);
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
           + field("machine", machine) + field("boot", boot) + field("started", started)
           + field("program", program);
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
        else if (name == "started")
            h.started = value;
        else if (name == "program")
            h.program = value;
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

bool SettingsLock::Holder::ended() const
{
    const Holder here = self();
    if (!boot.isEmpty() && !here.boot.isEmpty() && boot != here.boot)
        return true;  // the machine started again since
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return true;
    const QList<QByteArray> stat = procStat(pid);
    if (stat.value(0) == "Z" || stat.value(0) == "X")
        return true;  // ended, not yet waited for
    // Another process under the same id.
    return !started.isEmpty() && !stat.value(19).isEmpty() && stat.value(19) != started;
}

QString SettingsLock::Holder::describe() const
{
    const QString where = onThisHost() ? QStringLiteral("on this computer")
                                       : QStringLiteral("on %1").arg(QString::fromUtf8(host));
    const QString who = program.isEmpty() ? QStringLiteral("another copy of the program")
                                          : QStringLiteral("another copy of %1").arg(QString::fromUtf8(program));
    return QStringLiteral("%1 (process %2 %3)").arg(who).arg(pid).arg(where);
}

// ---- SettingsLock

SettingsLock::SettingsLock(const QString &settingsFile)
    : m_file(QFileInfo(settingsFile).absoluteFilePath())
    , m_folder(QFileInfo(m_file).absolutePath())
    , m_lockFile(lockFileFor(m_file))
{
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

SettingsLock::State SettingsLock::fail(const QString &reason)
{
    m_error = reason;
    return State::Failed;
}

SettingsLock::State SettingsLock::tryLock()
{
    if (m_held)
        return State::Held;
    m_holder.clear();
    m_error.clear();
    // Found refused a moment ago: not asked again (the door says so each time).
    if (m_mode == Mode::Unknown && m_refused.isValid() && !m_refused.hasExpired(RefusalKnownMs))
        m_mode = Mode::LockFile;
    if (m_mode != Mode::LockFile) {
        auto folderLock = std::make_unique<AtomicFile::FolderLock>(m_folder);
        if (folderLock->busy()) {
            m_mode = Mode::Folder;
            m_holder = QStringLiteral("another copy of the program");
            return State::Busy;
        }
        // The door answers "locked" also where the file system has no locks
        // to give; a second lock of the folder is refused only while the
        // first is really held.
        bool real = false;
        if (folderLock->locked()) {
            const AtomicFile::FolderLock second(m_folder);
            real = second.busy();
        }
        if (real) {
            m_mode = Mode::Folder;
            if (!lockFileCleared())
                return State::Busy;
            m_folderLock = std::move(folderLock);
            m_held = true;
            return State::Held;
        }
        m_mode = Mode::LockFile;
        m_refused.start();
    }
    return tryLockFile();
}

SettingsLock::State SettingsLock::tryLockFile()
{
    // A stale file taken over, or one gone as it was read: a few rounds.
    for (int round = 0; round < 4; ++round) {
        QString reason;
        const int err = makeLockFile(m_lockFile, Holder::self().text(), &reason);
        if (err == 0) {
            struct stat st;
            m_ownInode = ::lstat(QFile::encodeName(m_lockFile).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
            m_held = true;
            return State::Held;
        }
        if (err != EEXIST)
            return fail(AtomicFile::failureText(m_lockFile, reason));
        if (!lockFileCleared())
            return State::Busy;
    }
    m_holder = QStringLiteral("other copies of the program, one after another");
    return State::Busy;
}

void SettingsLock::clearLeftBehind()
{
    if (!m_held)
        (void)lockFileCleared();
}

bool SettingsLock::lockFileCleared()
{
    quint64 inode = 0;
    QByteArray bytes;
    QString why;
    switch (judge(&inode, &bytes, &why)) {
    case Found::None:
        return true;
    case Found::Live:
        return false;
    case Found::Stale:
        break;
    }
    return takeOver(inode, bytes, why);
}

SettingsLock::Found SettingsLock::judge(quint64 *inode, QByteArray *bytes, QString *why)
{
    const int fd = ::open(QFile::encodeName(m_lockFile).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return Found::None;
        m_holder = QStringLiteral("another copy of the program (its lock file %1 cannot be read: %2)")
                       .arg(m_lockFile, AtomicFile::systemReason(errno));
        return Found::Live;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        m_holder = QStringLiteral("something at %1 that is no lock file").arg(m_lockFile);
        return Found::Live;
    }
    char block[4096];
    ssize_t n;
    while ((n = ::read(fd, block, sizeof block)) < 0 && errno == EINTR) {
    }
    ::close(fd);
    *inode = st.st_ino;
    *bytes = QByteArray(block, n > 0 ? int(n) : 0);
    Holder h;
    if (!Holder::parse(*bytes, &h)) {
        const qint64 age = QDateTime::currentSecsSinceEpoch() - qint64(st.st_mtim.tv_sec);
        if (age > NamelessStaleSeconds) {
            *why = QStringLiteral("it names no holder and is %1 seconds old").arg(age);
            return Found::Stale;
        }
        m_holder = QStringLiteral("another copy of the program (its lock is being made)");
        return Found::Live;
    }
    if (h.onThisHost() && h.ended()) {
        *why = QStringLiteral("process %1 that made it has ended").arg(h.pid);
        return Found::Stale;
    }
    m_holder = h.describe();
    return Found::Live;
}

bool SettingsLock::takeOver(quint64 inode, const QByteArray &bytes, const QString &why)
{
    // One process of this host at a time, named by the folder.
    struct stat folder;
    if (::stat(QFile::encodeName(m_folder).constData(), &folder) != 0)
        return false;
    const HostMutex mutex(QByteArrayLiteral("korvel-settings-lock/") + QByteArray::number(quint64(folder.st_dev))
                          + '/' + QByteArray::number(quint64(folder.st_ino)));
    if (!mutex.held()) {
        m_holder = QStringLiteral("another copy of the program (it is taking over a lock left behind)");
        return false;
    }
    // The very file judged stale, still there: no other can have replaced it
    // meanwhile (its holder has ended, and the one who takes it over holds
    // the mutex).
    quint64 nowInode = 0;
    QByteArray nowBytes;
    QString nowWhy;
    const Found now = judge(&nowInode, &nowBytes, &nowWhy);
    if (now != Found::Stale || nowInode != inode || nowBytes != bytes)
        return now == Found::None;
    if (!removeLockFile(m_lockFile) && errno != ENOENT) {
        m_holder = QStringLiteral("a copy that ended without letting go (its lock file %1 cannot be removed: %2)")
                       .arg(m_lockFile, AtomicFile::systemReason(errno));
        return false;
    }
    qInfo().noquote() << "[Settings] took over" << m_lockFile << "-" << why;
    return true;
}

void SettingsLock::unlock()
{
    if (!m_held)
        return;
    m_held = false;
    m_mode = Mode::Unknown;
    if (m_folderLock) {
        m_folderLock.reset();
        return;
    }
    // Only the file this lock made: never one that took its place.
    struct stat st;
    if (::lstat(QFile::encodeName(m_lockFile).constData(), &st) == 0 && quint64(st.st_ino) == m_ownInode) {
        if (!removeLockFile(m_lockFile))
            qWarning().noquote() << "[Settings] could not remove" << m_lockFile << "-"
                                 << AtomicFile::systemReason(errno);
    } else {
        qWarning().noquote() << "[Settings]" << m_lockFile << "was no longer this copy's";
    }
}
