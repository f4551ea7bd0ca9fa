#include "core/logwriter.h"

#include <QFile>
#include <QStringList>
#include <QFileInfo>
#include <QDir>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/debuglog.h"
#include "core/settingskeys.h"

namespace {
// How often a writer process that dies is started again before one writes.
constexpr int kStartsInARow = 3;
// How a wait on the writer process looks again whether it was given up on.
constexpr int kPollMs = 100;
}  // namespace

struct LogWriter::Piece
{
    QByteArray bytes;
    qint64 at;  // where it starts in the bytes of the write; a note: -1
};

LogWriter::LogWriter(const QString &path, const QStringList &fallbackFolders)
{
    const QString name = QFileInfo(path).fileName();
    QStringList places{QFileInfo(path).absolutePath()};
    for (const QString &folder : fallbackFolders)
        if (!places.contains(QDir::cleanPath(folder)))
            places << QDir::cleanPath(folder);
    QStringList problems;
    QString made;
    for (int i = 0; i < places.size() && made.isEmpty(); ++i) {
        const QString folder = places.at(i);
        // Below the user's data home or home folder only (a fallback also
        // below the settings' root): a log folder on a drive that is gone is
        // not made where that drive was.
        if (!QFileInfo(folder).isDir()) {
            const QStringList roots =
                i == 0 ? QStringList() : QStringList{qEnvironmentVariable("XDG_CONFIG_HOME")};
            const QString why = Setting::makeFolders(folder, roots);
            if (!why.isEmpty()) {
                problems << QStringLiteral("Creating dir failed!\n%1\n%2").arg(QDir::toNativeSeparators(folder), why);
                continue;
            }
        }
        // Made new: never over the log of an earlier run started in the same second.
        const QString asked = folder + QLatin1Char('/') + name;
        const QString stem = asked.endsWith(QLatin1String(".log")) ? asked.left(asked.size() - 4) : asked;
        QString candidate = asked;
        for (int n = 1; !m_log.create(candidate); ++n) {
            if (m_log.osError() != EEXIST || n > 999) {
                problems << QStringLiteral("Could not open log file!\n%1\n%2")
                                .arg(QDir::toNativeSeparators(asked), m_log.reason());
                candidate.clear();
                break;
            }
            candidate = QStringLiteral("%1_%2.log").arg(stem).arg(n);
        }
        made = candidate;
    }
    if (!problems.isEmpty()) {
        m_problem = problems.join(QStringLiteral("\n\n")) + QStringLiteral("\n\n")
                    + (made.isEmpty() ? QStringLiteral("The program runs without a run log: its lines go to the "
                                                       "console only.")
                                      : QStringLiteral("The run log is written to %1 instead.")
                                            .arg(QDir::toNativeSeparators(made)));
    }
    m_name = made.isEmpty() ? path : made;
    m_path = QFileInfo(m_name).absoluteFilePath();
    // Closed at once: a mount that stops answering before the writer
    // process holds the file cannot hold the program's end.
    m_made = m_log.isOpen();
    m_log.close();
    // Looked up here, on the thread that made the application.
    m_program = QFile::encodeName(DebugLog::writerProgram());
}

void LogWriter::start()
{
    if (!m_made)
        return;
    QString error;
    const Exchange started = startProcess(&m_fileEnd, &error);
    if (started != Exchange::Failed)
        return;  // written by it; or given up on, where the program touches the drive no more
    if (!m_program.isEmpty()) {
        // Said, as an install without it loses the protection from a hung drive.
        std::fprintf(stderr, "%s cannot be started (%s): the program writes its run log itself\n",
                     m_program.constData(), qPrintable(error));
    }
    if (m_log.reopen(m_path))
        m_fileEnd = qMax<qint64>(0, m_log.size());
    else
        m_error = QStringLiteral("the file could not be opened again (%1)").arg(m_log.reason());
}

// Starts the writer process m_program on the file, which it opens by its
// name, and reads its first answer: where the file ends (size). Failed
// where none starts or it cannot open the file (error says why).
LogWriter::Exchange LogWriter::startProcess(qint64 *size, QString *error)
{
    if (m_program.isEmpty()) {
        *error = QStringLiteral("no writer process");
        return Exchange::Failed;
    }
    if (::access(m_program.constData(), X_OK) != 0) {
        *error = qt_error_string(errno);
        return Exchange::Failed;
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        *error = qt_error_string(errno);
        return Exchange::Failed;
    }
    const QByteArray path = QFile::encodeName(m_path);
    posix_spawn_file_actions_t files;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&files);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_adddup2(&files, pair[1], 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&files, 3);
    // A session of its own: the terminal's signals are the program's, and
    // the lines sent before they came are still written.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    char appendFlag[] = "--append";
    char *argv[] = {m_program.data(), appendFlag, const_cast<char *>(path.constData()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, m_program.constData(), &files, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    ::close(pair[1]);
    if (spawned != 0) {
        ::close(pair[0]);
        *error = qt_error_string(spawned);
        return Exchange::Failed;
    }
    m_channel = pair[0];
    m_process = pid;
    // Its first answer: the file's size, or why it cannot open it.
    qint64 hello[2] = {0, 0};
    const Exchange result = receive(hello);
    if (result == Exchange::Abandoned)
        return result;
    if (result == Exchange::Written && hello[1] == 0) {
        *size = hello[0];
        return result;
    }
    *error = result == Exchange::Written ? qt_error_string(int(hello[1])) : ended();
    quitProcess(true);
    return Exchange::Failed;
}

// Lets the writer process go: at the end of its input it ends, once it has
// written what it holds. Waited for a moment only (it ends at once when it
// has answered everything).
void LogWriter::quitProcess(bool wait)
{
    if (m_channel < 0)
        return;
    ::close(m_channel);
    m_channel = -1;
    int status = 0;
    for (int i = 0; i < (wait ? 200 : 1) && ::waitpid(pid_t(m_process), &status, WNOHANG) == 0; ++i)
        ::usleep(5000);
    m_process = 0;
}

LogWriter::~LogWriter()
{
    bool abandoned;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        abandoned = m_abandoned;
    }
    quitProcess(!abandoned);
    m_log.close();
}

QString LogWriter::errorString() const
{
    return m_error.isEmpty() ? m_log.reason() : m_error;
}

void LogWriter::abandon(qint64 *landed, qint64 *handed)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_abandoned = true;
    *landed = m_landed;
    *handed = m_frameSent ? m_frameEndsAt : m_landed;
}

void LogWriter::setLanded(qint64 landed)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_landed = landed;
}

// Sends without ever blocking while the mutex is held, so abandon() learns
// at once whether the piece went over whole and nothing goes after it.
LogWriter::Exchange LogWriter::sendAll(const char *data, qint64 size, bool frameEnd)
{
    for (qint64 sent = 0; sent < size;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_abandoned)
                return Exchange::Abandoned;
            const ssize_t n = ::send(m_channel, data + sent, size_t(size - sent), MSG_DONTWAIT | MSG_NOSIGNAL);
            const int err = errno;
            if (n > 0) {
                sent += n;
                m_frameSent = frameEnd && sent == size;
                continue;
            }
            if (n < 0 && err == EINTR)
                continue;
            if (n == 0 || (err != EAGAIN && err != EWOULDBLOCK))
                return Exchange::Died;
        }
        pollfd ready{m_channel, POLLOUT, 0};
        ::poll(&ready, 1, kPollMs);
    }
    return Exchange::Written;
}

LogWriter::Exchange LogWriter::receive(qint64 (&answer)[2])
{
    char *at = reinterpret_cast<char *>(answer);
    for (size_t got = 0; got < sizeof answer;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_abandoned)
                return Exchange::Abandoned;
        }
        const ssize_t n = ::recv(m_channel, at + got, sizeof answer - got, MSG_DONTWAIT);
        if (n > 0) {
            got += size_t(n);
        } else if (n == 0) {
            return Exchange::Died;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd ready{m_channel, POLLIN, 0};
            ::poll(&ready, 1, kPollMs);
        } else if (errno != EINTR) {
            return Exchange::Died;
        }
    }
    return Exchange::Written;
}

// One piece to the writer process: its length and bytes, then its one
// answer, the bytes written and 0 or an errno. One answer per piece, read
// before the next is sent, so the answers never fill the way back while the
// program is still sending.
LogWriter::Exchange LogWriter::exchange(const QByteArray &frame, qint64 *written)
{
    *written = 0;
    const quint32 length = quint32(frame.size());
    Exchange result = sendAll(reinterpret_cast<const char *>(&length), sizeof length, false);
    if (result == Exchange::Written)
        result = sendAll(frame.constData(), frame.size(), true);
    qint64 answer[2] = {0, 0};
    if (result == Exchange::Written)
        result = receive(answer);
    if (result != Exchange::Written)
        return result;
    *written = qBound(qint64(0), answer[0], qint64(frame.size()));
    if (answer[1] == 0 && *written == frame.size())
        return Exchange::Written;
    m_error = qt_error_string(int(answer[1] != 0 ? answer[1] : EIO));
    return Exchange::Failed;
}

// Without a writer process: the program appends to the file itself.
LogWriter::Exchange LogWriter::writeHere(const QByteArray &bytes, qint64 *written)
{
    *written = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_abandoned)
            return Exchange::Abandoned;
        m_frameSent = true;  // from here on the system has them
    }
    if (m_log.append(bytes, written))
        return Exchange::Written;
    m_error = m_log.reason();
    return Exchange::Failed;
}

// How the writer process ended; it is gone after.
QString LogWriter::ended()
{
    ::close(m_channel);
    m_channel = -1;
    int status = 0;
    pid_t reaped = 0;
    for (int i = 0; i < 200 && (reaped = ::waitpid(pid_t(m_process), &status, WNOHANG)) == 0; ++i)
        ::usleep(5000);
    m_process = 0;
    if (reaped > 0 && WIFSIGNALED(status))
        return QStringLiteral("killed by signal %1").arg(WTERMSIG(status));
    if (reaped > 0 && WIFEXITED(status))
        return QStringLiteral("exit code %1").arg(WEXITSTATUS(status));
    return QStringLiteral("it closed its connection");
}

// After the writer process ended: another one, or else the program itself,
// goes on. size: where the file ends now; note: the line that says so.
LogWriter::Exchange LogWriter::restart(const QString &how, qint64 *size, QByteArray *note)
{
    const QString name = QFileInfo(QFile::decodeName(m_program)).fileName();
    const QString gone = QStringLiteral("[warning] [DebugLog] the run log's writer %1 ended (%2)").arg(name, how);
    QString why;
    if (m_startsInARow < kStartsInARow) {
        ++m_startsInARow;
        m_program = QFile::encodeName(DebugLog::writerProgram());
        const Exchange started = startProcess(size, &why);
        if (started == Exchange::Abandoned)
            return started;
        if (started == Exchange::Written) {
            *note = (gone + QStringLiteral(" and was started again")).toUtf8();
            return started;
        }
    } else {
        why = QStringLiteral("it ended %1 times in a row before writing").arg(kStartsInARow);
    }
    // Only while the drive answers: a writer process that died is no hung mount.
    const qint64 end = m_log.reopen(m_path) ? m_log.size() : -1;
    if (end >= 0) {
        *size = end;
        *note = (gone + QStringLiteral(" and could not be started again (%1): the program writes "
                                        "its log itself from here")
                             .arg(why))
                    .toUtf8();
        return Exchange::Written;
    }
    m_error = QStringLiteral("its writer process ended (%1) and could not be started again (%2), "
                             "and the file could not be opened again (%3)")
                  .arg(how, why, m_log.reason());
    m_log.close();
    return Exchange::Failed;
}

bool LogWriter::write(const QByteArray &bytes, qint64 *landed)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_landed = 0;
        m_frameSent = false;
        m_frameEndsAt = 0;
    }
    *landed = 0;
    if (!isOpen())
        return false;
    QList<Piece> pieces{{bytes, 0}};
    Exchange result = Exchange::Written;
    while (result == Exchange::Written && !pieces.isEmpty()) {
        const Piece piece = pieces.takeFirst();
        if (piece.bytes.isEmpty())
            continue;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_frameSent = false;
            m_frameEndsAt = piece.at < 0 ? m_landed : piece.at + piece.bytes.size();
        }
        qint64 written = 0;
        result = m_channel >= 0 ? exchange(piece.bytes, &written) : writeHere(piece.bytes, &written);
        if (result == Exchange::Died) {
            // Another writer goes on where the file ends: the rest of a line
            // the dead one cut short, then a line saying so, then the rest.
            qint64 size = 0;
            QByteArray note;
            result = restart(ended(), &size, &note);
            if (result != Exchange::Written)
                break;
            const qint64 done = size - m_fileEnd;
            m_fileEnd = size;
            QByteArray said = note;
            qint64 from = done;
            // A note of an earlier end stays before this one.
            qint64 lineEnd = piece.at < 0 ? piece.bytes.size() : done;
            if (done >= 0 && done <= piece.bytes.size()) {
                if (piece.at >= 0)
                    setLanded(piece.at + done);
                if (done > 0 && piece.bytes.at(int(done - 1)) != '\n') {
                    const int newline = piece.bytes.indexOf('\n', int(done));
                    lineEnd = newline < 0 ? piece.bytes.size() : newline + 1;
                }
            } else {
                // Not what was written to it: all of the piece goes again.
                said += "; the log file was changed meanwhile, so lines next to this one may be "
                        "missing or stand twice";
                from = 0;
                if (piece.at >= 0)
                    lineEnd = 0;
            }
            QList<Piece> again;
            const auto add = [&again](const Piece &p) {
                if (!p.bytes.isEmpty())
                    again << p;
            };
            add({piece.bytes.mid(int(from), int(lineEnd - from)), piece.at < 0 ? -1 : piece.at + from});
            while (!pieces.isEmpty() && pieces.first().at < 0)
                add(pieces.takeFirst());
            add({said + '\n', -1});
            add({piece.bytes.mid(int(lineEnd)), piece.at < 0 ? -1 : piece.at + lineEnd});
            pieces = again + pieces;
            continue;
        }
        m_fileEnd += written;
        if (piece.at >= 0)
            setLanded(piece.at + written);
        if (result == Exchange::Written && piece.at >= 0)
            m_startsInARow = 0;
    }
    // Nothing is under way until the next write.
    std::lock_guard<std::mutex> lock(m_mutex);
    *landed = m_landed;
    m_landed = 0;
    m_frameSent = false;
    return result == Exchange::Written;
}
