/*
 * Runs the exFAT mount through a shell script started in a session of its own, talking to it over
 * two pipes: the script answers a command with one line, "mounted" when it worked, and cleans
 * everything up once its input closes. The driver is found in /proc by its command line, so
 * stopping, slowing and killing all act on its process id. stopDriver() can hand the end of a stop
 * to a waker thread that measures the stopping thread's sleep through its schedstat. slowDriver()
 * runs a watcher thread that counts the driver's reads. Both threads wait on m_wakeLock and
 * m_wake, and release() ends the slower before the waker.
 */
#include "support/exfatmount.h"

#include "support/testkit.h"
#include "support/tickgaps.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace KorvelTest {

namespace {

// Dropping the kernel's names drops the machine's own too: the folders
// on the way to the stick (which the program looks at for links as it
// places work on a drive) are looked at again here, in the kit's time,
// not first by the window's thread from a disk other tests keep busy.
void lookAgainOnTheWayTo(const QString &path)
{
    // Each folder above the last part is looked at; for "/tmp/a/mnt" that is "/tmp" and "/tmp/a",
    // never the path itself.
    const QStringList parts = QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString prefix;
    for (int i = 0; i + 1 < parts.size(); ++i) {
        prefix += QLatin1Char('/') + parts.at(i);
        const QByteArray name = QFile::encodeName(prefix);
        // The results are not used: the calls are made only so the kernel looks each name up
        // again.
        struct stat st;
        ::lstat(name.constData(), &st);
        char target[256];
        (void)::readlink(name.constData(), target, sizeof target);
    }
}

// Returns the first thing lacking, or an empty string when all is there; the checks go root,
// /dev/fuse, then each tool in the table's order.
QString missing()
{
    if (geteuid() != 0)
        return QStringLiteral("not root (a loop device and a mount need root)");
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        return QStringLiteral("/dev/fuse: %1").arg(QString::fromLocal8Bit(strerror(errno)));
    // The sbin folders are searched after the folders of PATH.
    const QStringList path = qEnvironmentVariable("PATH").split(':') + QStringList{"/usr/sbin", "/sbin"};
    const struct {
        const char *tool, *package;
    } tools[] = {{"mkfs.exfat", "exfatprogs"}, {"mount.exfat-fuse", "exfat-fuse"},
                 {"fusermount", "fuse"}, {"losetup", "mount"}};
    for (const auto &t : tools) {
        if (QStandardPaths::findExecutable(t.tool, path).isEmpty())
            return QStringLiteral("%1 is missing (package %2, tools/deps.sh installs it)").arg(t.tool, t.package);
    }
    return QString();
}

// Reads one byte at a time up to end of file or an error; with line it stops at the first newline,
// which is not kept, so "mounted\n" gives "mounted" and whatever follows stays in the pipe for the
// next read.
QByteArray readAll(int fd, bool line)
{
    QByteArray out;
    char c;
    while (::read(fd, &c, 1) == 1 && !(line && c == '\n'))
        out += c;
    return out;
}

}  // namespace

// When something is missing nothing is started, so path() stays empty and reason() says why.
ExfatMount::ExfatMount(const QString &size, const QString &folder)
{
    m_reason = missing();
    if (m_reason.isEmpty())
        start(size, folder.isEmpty() ? QDir::tempPath() : folder);
}

bool ExfatMount::detach()
{
    // By the system call: the mount tool would look at the path first and
    // wait on the driver.
    if (m_path.isEmpty() || ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH) != 0) {
        // Also reached with no mount, where errno is whatever an earlier call left.
        m_reason = QStringLiteral("umount -l %1: %2").arg(m_path, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    return true;
}

// The extra path is kept in m_alsoAt only when the bind worked, so release() takes off just those.
bool ExfatMount::mountAt(const QString &path)
{
    if (m_path.isEmpty()
        || ::mount(QFile::encodeName(m_path).constData(), QFile::encodeName(path).constData(), nullptr, MS_BIND,
                   nullptr)
               != 0) {
        m_reason = QStringLiteral("mount --bind %1 %2: %3")
                       .arg(m_path, path, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    m_alsoAt << path;
    return true;
}

// Order matters: the slower thread ends and the extra paths come off first, then a stopped driver
// is continued so the script's unmount does not wait on it. Closing the pipe to the script is its
// sign to clean up, and reading its output to end of file waits until the script's side of the
// pipe has closed.
void ExfatMount::release()
{
    slowDriver(0);
    for (const QString &path : qAsConst(m_alsoAt))
        ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
    m_alsoAt.clear();
    continueDriver();
    if (m_callerStat >= 0)
        ::close(m_callerStat);
    m_callerStat = -1;
    if (m_toScript < 0)
        return;
    ::close(m_toScript);
    m_toScript = -1;
    const QByteArray said = readAll(m_fromScript, false);
    ::close(m_fromScript);
    // Whatever the script said while cleaning up is shown as a warning.
    if (!said.trimmed().isEmpty())
        qWarning("exfatmount.sh: %s", said.constData());
}

// Returns 0 with reason() set when nothing is mounted or no process matches; cmdline holds the
// arguments separated by zero bytes, so the split puts the program first.
int ExfatMount::driverPid()
{
    if (m_path.isEmpty())
        return 0;
    // The driver is the process whose arguments are the program and, last,
    // this mount point.
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number)
            continue;
        QFile cmdline("/proc/" + entry + "/cmdline");
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> args = cmdline.readAll().split('\0');
        if (args.size() >= 2 && args.first().endsWith("mount.exfat-fuse")
            && args.contains(QFile::encodeName(m_path)))
            return pid;
    }
    m_reason = QStringLiteral("no exfat-fuse process serves %1").arg(m_path);
    return 0;
}

bool ExfatMount::stopDriver(int forMs, int atMostMs)
{
    // A stop already in place counts as success and is left as it is.
    const KitTime own;
    if (m_stopped > 0)
        return true;
    if (m_waker.joinable())  // the last one's, done
        m_waker.join();
    const pid_t driver = driverPid();
    if (driver <= 0)
        return false;
    // Names the kernel still holds would be answered without the driver.
    // No sync() first: it would wait on any other mount that hangs.
    QFile drop(QStringLiteral("/proc/sys/vm/drop_caches"));
    // The write is unbuffered and must take both bytes at once, or the drop counts as failed.
    if (!drop.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || drop.write("2\n") != 2) {
        m_reason = QStringLiteral("/proc/sys/vm/drop_caches: %1").arg(drop.errorString());
        return false;
    }
    drop.close();
    // The kernel caches these names again now, before the stop, so later looks at them do not wait
    // on the stopped driver.
    lookAgainOnTheWayTo(m_path);
    lookAgainOnTheWayTo(QDir::homePath() + QStringLiteral("/x"));
    if (::kill(driver, SIGSTOP) != 0) {
        m_reason = QStringLiteral("stop %1: %2").arg(driver).arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    m_stopped = driver;
    if (m_callerStat >= 0)
        ::close(m_callerStat);
    // thread-self names the calling thread, so this descriptor stays the caller's even when the
    // waker thread reads it through callerBusyNs().
    m_callerStat = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    // The first hold starts here with forMs, so without a later holdStopped() the stop ends once
    // the caller slept forMs.
    holdStopped(forMs);
    if (forMs > 0) {
        m_waker = std::thread([this, forMs, atMostMs] {
            using namespace std::chrono;
            const auto begun = steady_clock::now();
            // The hard end: atMostMs when it is past forMs, else forMs plus kWaitMs; forMs 500
            // with atMostMs 0 gives 500 ms plus kWaitMs.
            const auto last = begun + milliseconds(atMostMs > forMs ? atMostMs : forMs + kWaitMs);
            auto until = begun + milliseconds(forMs);
            std::unique_lock<std::mutex> lock(m_wakeLock);
            // Until the caller slept as long as it last asked for: its own
            // thread cannot end a stop it is stuck in, and a busy machine
            // is no reason to end one early.
            while (!m_wake.wait_until(lock, until, [this] { return m_stopped == 0; })) {
                const auto now = steady_clock::now();
                if (now >= last)
                    break;
                // The hold is copied under its own lock, as the caller may renew it through
                // holdStopped() at any moment.
                Hold hold;
                {
                    std::lock_guard<std::mutex> held(m_holdLock);
                    hold = m_hold;
                }
                // Sleep is the time since the hold less the caller's running and queueing since
                // then; 900 ms gone with 400 ms busy is 500 ms slept, which ends a hold of 500 ms.
                const long long slept = (duration_cast<nanoseconds>(now.time_since_epoch()).count() - hold.atNs)
                                        - (callerBusyNs() - hold.busyNs);
                if (slept >= hold.sleepNs)
                    break;
                // Otherwise the wait goes on for the sleep still owed, never past the hard end.
                until = std::min(now + nanoseconds(hold.sleepNs - slept), last);
            }
            // The exchange lets only one of this thread and continueDriver() send SIGCONT.
            const int stopped = m_stopped.exchange(0);
            if (stopped > 0)
                ::kill(stopped, SIGCONT);
        });
    }
    return true;
}

long long ExfatMount::callerBusyNs() const
{
    qint64 run = 0, queued = 0;
    // 0 when the schedstat cannot be read, so then all time since the hold counts as sleep.
    return readSchedstat(m_callerStat, &run, &queued) ? run + queued : 0;
}

// Time and busy time are both taken at this call, so the caller's sleep is counted only from here.
void ExfatMount::holdStopped(int holdMs)
{
    using namespace std::chrono;
    Hold hold;
    hold.atNs = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
    hold.busyNs = callerBusyNs();
    hold.sleepNs = (long long)holdMs * 1000000;
    std::lock_guard<std::mutex> held(m_holdLock);
    m_hold = hold;
}

// The stop is ended at most once through the exchange. Taking the lock before notifying means the
// waker is either not yet waiting, and then sees m_stopped at 0, or already waiting and gets the
// wake.
void ExfatMount::continueDriver()
{
    const KitTime own;
    const int driver = m_stopped.exchange(0);
    if (driver > 0)
        ::kill(driver, SIGCONT);
    if (m_waker.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_wakeLock);
        }
        m_wake.notify_all();
        m_waker.join();
    }
}

namespace {

// The read calls a process made so far (a FUSE driver reads each request
// from /dev/fuse); -1 when it is gone.
qint64 readCalls(pid_t pid)
{
    QFile io(QStringLiteral("/proc/%1/io").arg(pid));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        // The syscr line of /proc/<pid>/io counts the process's read system calls.
        if (line.startsWith("syscr:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

}  // namespace

bool ExfatMount::slowDriver(int holdMs, int bursts)
{
    const KitTime own;
    // A slower already running always ends first, so each call replaces the last one.
    if (m_slower.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_wakeLock);
            m_slow = false;
        }
        m_wake.notify_all();
        m_slower.join();
    }
    // A holdMs of 0 or less only ends the slower.
    if (holdMs <= 0)
        return true;
    const pid_t driver = driverPid();
    if (driver <= 0)
        return false;
    // The io file is tried once here, so a driver whose counters cannot be read fails the call
    // rather than ending the thread silently.
    if (readCalls(driver) < 0) {
        m_reason = QStringLiteral("/proc/%1/io cannot be read").arg(driver);
        return false;
    }
    m_slow = true;
    m_slower = std::thread([this, driver, holdMs, bursts]() mutable {
        using namespace std::chrono;
        const auto pause = [this](milliseconds span) {
            std::unique_lock<std::mutex> lock(m_wakeLock);
            m_wake.wait_for(lock, span, [this] { return !m_slow; });
        };
        qint64 seen = readCalls(driver);
        // lastWork starts a second back, so the first work seen already counts as a new burst.
        auto lastWork = steady_clock::now() - seconds(1);
        while (m_slow) {
            const qint64 now = readCalls(driver);
            if (now < 0)
                break;
            if (now != seen) {
                // Work after a pause is a new burst: held as it comes.
                if (bursts != 0 && steady_clock::now() - lastWork >= milliseconds(20) && ::kill(driver, SIGSTOP) == 0) {
                    --bursts;
                    pause(milliseconds(holdMs));
                    ::kill(driver, SIGCONT);
                }
                // Read again after the hold: reads that keep coming within 20 ms move lastWork on,
                // so they run unheld as part of the same burst.
                seen = readCalls(driver);
                lastWork = steady_clock::now();
                continue;
            }
            // Polls every millisecond, cut short once m_slow goes false.
            pause(milliseconds(1));
        }
        ::kill(driver, SIGCONT);
    });
    return true;
}

bool ExfatMount::killDriverAfterALook()
{
    // Any stop and its waker thread are ended first.
    continueDriver();
    const pid_t driver = driverPid();
    if (driver <= 0)
        return false;
    struct statx looked;
    // AT_STATX_FORCE_SYNC has the kernel ask the driver for the root's attributes, so the kill
    // comes right after the driver answered that look.
    if (::statx(AT_FDCWD, QFile::encodeName(m_path).constData(), AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &looked)
            != 0
        || ::kill(driver, SIGKILL) != 0) {
        m_reason = QStringLiteral("look at %1, then kill %2: %3")
                       .arg(m_path)
                       .arg(driver)
                       .arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    // Returns true only once processEnded() says the driver is gone, within waitFor's time.
    if (!waitFor([driver] { return processEnded(driver); })) {
        m_reason = QStringLiteral("the driver %1 did not end").arg(driver);
        return false;
    }
    return true;
}

bool ExfatMount::killDriver()
{
    continueDriver();
    const pid_t driver = driverPid();
    if (driver <= 0)
        return false;
    if (::kill(driver, SIGKILL) != 0) {
        m_reason = QStringLiteral("kill %1: %2").arg(driver).arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    const QByteArray mount = QFile::encodeName(m_path);
    // The kill counts as done once a stat of the mount fails with ENOTCONN.
    const bool dead = waitFor([&] {
        struct stat st;
        return ::stat(mount.constData(), &st) != 0 && errno == ENOTCONN;
    });
    if (!dead)
        m_reason = QStringLiteral("%1 does not answer ENOTCONN after its driver was killed").arg(m_path);
    return dead;
}


bool ExfatMount::remount()
{
    // Needs a mount and a running script.
    if (m_path.isEmpty() || m_toScript < 0)
        return false;
    const char command[] = "remount\n";
    // A write that fails or is short stands for a script that is gone.
    const QByteArray said = ::write(m_toScript, command, sizeof command - 1) == ssize_t(sizeof command - 1)
                                ? readAll(m_fromScript, true)
                                : QByteArray("failed: exfatmount.sh is gone");
    struct statfs fs {};
    // The script's answer must be "mounted" and the path must pass the same file-system check as
    // in start().
    if (said != "mounted")
        m_reason = QString::fromLocal8Bit(said);
    else if (::statfs(QFile::encodeName(m_path).constData(), &fs) != 0 || fs.f_type != 0x65735546)
        m_reason = QStringLiteral("%1 is not a FUSE mount after it was mounted again").arg(m_path);
    else
        return true;
    return false;
}

void ExfatMount::start(const QString &size, const QString &parent)
{
    // In a folder of its own that the script removes.
    QTemporaryDir dir(parent + "/korvel-exfat-XXXXXX");
    // Auto-removal is off, so the folder outlives this object and is left to the script.
    dir.setAutoRemove(false);
    const QByteArray folder = QFile::encodeName(dir.path());
    const QByteArray script = QFile::encodeName(sourcePath("tests/safety/exfatmount.sh"));
    const QByteArray bytes = size.toLatin1();
    // in carries commands to the script's standard input; out brings its output and errors back.
    // dup2 gives the script copies without O_CLOEXEC, so they survive the exec.
    int in[2], out[2];
    if (!dir.isValid() || ::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        m_reason = QStringLiteral("no folder or pipe for the mount");
        return;
    }
    // Twice forked, so it is no child of this process and not ended with it.
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        if (::fork() != 0)
            ::_exit(0);
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::execl("/bin/sh", "sh", script.constData(), folder.constData(), bytes.constData(),
                static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    m_toScript = in[1];
    m_fromScript = out[0];
    ::waitpid(child, nullptr, 0);
    // The first line decides: "mounted" plus a FUSE file system at <folder>/mnt sets path();
    // otherwise that line is the reason, and an empty one means the script gave no answer.
    const QByteArray said = readAll(m_fromScript, true);
    const QString mount = dir.path() + "/mnt";
    struct statfs fs {};
    if (said != "mounted")
        m_reason = said.isEmpty() ? QStringLiteral("exfatmount.sh did not start") : QString::fromLocal8Bit(said);
    else if (::statfs(QFile::encodeName(mount).constData(), &fs) != 0 || fs.f_type != 0x65735546)
        m_reason = QStringLiteral("%1 is not a FUSE mount").arg(mount);
    else
        m_path = mount;
}

}  // namespace KorvelTest
