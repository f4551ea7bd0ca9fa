/*
 * Starts a FUSE driver that logs which thread made each request, mounts it over a backing folder
 * inside a fresh temporary folder, and reads its log back. The constructor checks for root,
 * /dev/fuse and the driver binary; on any failure it sets m_reason and leaves m_path empty, and on
 * success m_path is the mount point and m_driver the driver's pid. take() returns the log lines
 * added since its last call, and windowCalls() keeps only those of this process's first thread.
 * stopDriver() and continueDriver() freeze and resume the driver, so requests to the mount wait
 * until it runs again. release() resumes the driver, closes its input so it unmounts itself, then
 * removes the folders.
 */
#include "support/callerstick.h"

#include "support/testkit.h"
#include "support/tickgaps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace KorvelTest {

namespace {

// The file system type statfs reports for a FUSE mount; the constructor compares against it to
// tell the driver's mount from the plain folder under it.
constexpr long kFuseMagic = 0x65735546;

// Reads byte by byte up to the newline, which is left out; end of file or a read error also ends
// it, so a driver that exits without printing yields an empty line.
QByteArray line(int fd)
{
    QByteArray out;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n')
        out += c;
    return out;
}

bool mounted(const QString &path)
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    // Mount points in mountinfo stand between spaces, so ".../mnt" does not match ".../mnt2".
    const QByteArray point = ' ' + QFile::encodeName(path) + ' ';
    return table.readAll().contains(point);
}

}  // namespace

CallerStick::CallerStick()
{
    const QString program = binaryPath(QStringLiteral("bin/korvel_callerfs"));
    if (geteuid() != 0) {
        m_reason = QStringLiteral("not root (a FUSE mount needs root)");
        return;
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        m_reason = QStringLiteral("/dev/fuse: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return;
    }
    if (!QFileInfo(program).isExecutable()) {
        m_reason = QStringLiteral("%1 is missing (libfuse3-dev, tools/deps.sh installs it)").arg(program);
        return;
    }
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/korvel-caller-XXXXXX"));
    // The files themselves in memory where there is some: the door's syncs
    // cost nothing there.
    const QString memory = memoryFolder();
    QTemporaryDir backing((memory.isEmpty() ? QDir::tempPath() : memory) + QStringLiteral("/korvel-caller-files-XXXXXX"));
    if (!folder.isValid() || !backing.isValid() || !QDir().mkpath(folder.path() + QStringLiteral("/mnt"))) {
        m_reason = QStringLiteral("no folder for the stick");
        return;
    }
    // Both folders outlive this scope; release() removes them.
    folder.setAutoRemove(false);
    backing.setAutoRemove(false);
    m_folder = folder.path();
    m_backing = backing.path();
    m_log = m_folder + QStringLiteral("/calls");
    const QString mount = m_folder + QStringLiteral("/mnt");
    const QByteArray exe = QFile::encodeName(program), from = QFile::encodeName(m_backing),
                     at = QFile::encodeName(mount), log = QFile::encodeName(m_log);
    int in[2], out[2];
    // O_CLOEXEC keeps these ends out of other children; dup2 onto 0, 1 and 2 clears the flag for
    // the driver's own copies.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        m_reason = QStringLiteral("no pipe for the stick's driver");
        return;
    }
    // Twice forked, in a session of its own: not ended with this process,
    // it takes its mount away itself once this process lets go of its input.
    const pid_t child = ::fork();
    // The intermediate child exits at once, so the waitpid below reaps it and the driver is left
    // with no parent tie to this process.
    if (child == 0) {
        ::setsid();
        if (::fork() != 0)
            ::_exit(0);
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::execl(exe.constData(), exe.constData(), from.constData(), at.constData(), log.constData(),
                static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // Write end of the driver's standard input; closing it is what tells the driver to unmount and
    // end.
    m_toDriver = in[1];
    ::waitpid(child, nullptr, 0);
    // Blocks until the driver's first line; this side's copy of out[1] is already closed, so if
    // exec fails the grandchild's exit ends the read with an empty line.
    const QByteArray said = line(out[0]);
    ::close(out[0]);
    struct statfs fs {};
    if (!said.startsWith("mounted ")) {
        m_reason = said.isEmpty() ? QStringLiteral("korvel_callerfs did not start") : QString::fromLocal8Bit(said);
        release();
    } else if (::statfs(at.constData(), &fs) != 0 || fs.f_type != kFuseMagic) {
        m_reason = QStringLiteral("%1 is not a FUSE mount").arg(mount);
        release();
    } else {
        // The pid follows the 8 characters of "mounted ", so "mounted 4321" gives 4321.
        m_driver = pid_t(said.mid(8).toLong());
        m_path = mount;
    }
}

QList<CallerStick::Call> CallerStick::take()
{
    QList<Call> calls;
    QFile log(m_log);
    // m_read is the byte offset already consumed, so each call returns only new lines.
    if (m_log.isEmpty() || !log.open(QIODevice::ReadOnly) || !log.seek(m_read))
        return calls;
    const QByteArray more = log.readAll();
    m_read += more.size();
    m_partial += more;
    // An unfinished last line waits in m_partial for its newline; "12 open /a\n12 re" returns one
    // call and keeps "12 re".
    const int end = m_partial.lastIndexOf('\n');
    if (end < 0)
        return calls;
    const QByteArray whole = m_partial.left(end);
    m_partial = m_partial.mid(end + 1);
    for (const QByteArray &text : whole.split('\n')) {
        const int first = text.indexOf(' ');
        const int second = text.indexOf(' ', first + 1);
        if (first < 0 || second < 0)
            continue;
        // The path is everything after the second space, so rename and link entries keep their "
        // -> target" tail.
        calls.append({text.left(first).toLongLong(), QString::fromLatin1(text.mid(first + 1, second - first - 1)),
                      QFile::decodeName(text.mid(second + 1))});
    }
    return calls;
}

QStringList CallerStick::windowCalls()
{
    // The window's thread is the process's first: its id is the process's.
    const qint64 window = ::getpid();
    QStringList out;
    // take() consumes what it reads, so calls of other threads read here are not returned again.
    for (const Call &call : take()) {
        if (call.tid == window)
            out << call.op + QLatin1Char(' ') + call.path;
    }
    return out;
}

bool CallerStick::stopDriver()
{
    const KitTime own;
    if (m_driver <= 0 || ::kill(m_driver, SIGSTOP) != 0) {
        m_reason = QStringLiteral("stop %1: %2").arg(m_driver).arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    m_stopped = true;
    return true;
}

void CallerStick::continueDriver()
{
    const KitTime own;
    // SIGCONT is sent only after a successful stop.
    if (m_stopped && m_driver > 0)
        ::kill(m_driver, SIGCONT);
    m_stopped = false;
}

void CallerStick::release()
{
    // A stopped driver could not notice its input closing, so it is resumed first.
    continueDriver();
    if (m_toDriver >= 0) {
        ::close(m_toDriver);
        m_toDriver = -1;
    }
    const QString mount = m_folder + QStringLiteral("/mnt");
    // The folder and log go only once the mount is seen gone; the backing folder is removed in any
    // case.
    if (!m_folder.isEmpty() && waitFor([&] { return !mounted(mount); })) {
        // Only once the mount is gone: nothing is removed through it.
        QDir().rmdir(mount);
        QFile::remove(m_log);
        QDir().rmdir(m_folder);
    }
    if (!m_backing.isEmpty())
        QDir(m_backing).removeRecursively();
    m_path.clear();
    m_folder.clear();
    m_backing.clear();
    m_driver = 0;
}

}  // namespace KorvelTest
