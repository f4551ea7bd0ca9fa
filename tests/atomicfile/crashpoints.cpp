#include "crashpoints.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include "support/exfatmount.h"
#include "support/testkit.h"

#include <algorithm>
#include <iterator>
#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef __has_feature
#define __has_feature(x) 0
#endif
#if defined(__SANITIZE_ADDRESS__) || __has_feature(address_sanitizer)
#define KORVEL_CRASHPOINTS_SANITIZED 1
// AddressSanitizer keeps no stack of each allocation and release here: a row
// forks hundreds of children, and recording those stacks (and copying the
// pages of their store into every child) was a third of its processor time.
// Every access is checked as before, and a report still says where the
// fault came; its allocation's and release's stacks come back when the row
// is run again (its deaths repeat exactly) with
// ASAN_OPTIONS=malloc_context_size=30, which the environment overrides.
extern "C" const char *__asan_default_options()
{
    return "malloc_context_size=0";
}
#endif

namespace CrashPoints {

namespace {

constexpr int DiedAtStep = 71;
constexpr int MostStalls = 8;

// What a child tells its parent, in memory both share. What every child
// writes comes first, in one page: each process that touches a page of it
// takes a fault of its own.
struct Shared {
    std::atomic<int> steps;
    int status;
    int diedKind;         // the step the child died at (its path in diedAt)
    // The undisturbed run: where each of Operation::stalls comes, the step
    // stalled before and the one to die at (0: not taken).
    int stallStep[MostStalls];
    int dieStep[MostStalls];
    // A run asked to stall before a step: whether it did, there.
    int stalled;
    // The user's entries made while their names were reserved, by bit, and
    // for each the step its writer took next (in its thread), once taken:
    // where the door says the create found the name taken.
    std::atomic<int> raced;
    int afterRace[31];
    // What a setup made that is the door's own, one path a line, and
    // whether it fitted.
    int leftoversFitted;
    char said[4096];
    char diedAt[4096];
    char leftovers[1 << 16];
};

Shared *shared()
{
    static Shared *s = [] {
        void *p = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            qFatal("crashpoints: no shared memory");
        return new (p) Shared();
    }();
    return s;
}

// The child's wait status, or -1 when it had to be killed, after the time
// ctest gives the test (a loaded machine is slow, not broken). Its end is
// awaited on a descriptor of the process: a poll every millisecond costs a
// wake-up each on a busy machine and comes late.
int waitFor(pid_t child)
{
    const int fd = int(::syscall(SYS_pidfd_open, child, 0));
    QDeadlineTimer bound(KorvelTest::timeoutMs());
    int status = 0;
    int answer = -1;
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) {
            answer = status;
            break;
        }
        if (done < 0 && errno != EINTR)
            break;
        if (bound.hasExpired()) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            break;
        }
        if (fd >= 0) {
            struct pollfd ended = {fd, POLLIN, 0};
            ::poll(&ended, 1, int(qMin<qint64>(bound.remainingTime(), 60 * 1000)));
        } else {
            const struct timespec pause = {0, 1000 * 1000};
            ::nanosleep(&pause, nullptr);
        }
    }
    if (fd >= 0)
        ::close(fd);
    return answer;
}

void enter(const Kind &kind)
{
    AtomicFile::forgetRecentSweeps();
    AtomicFile::simulate(kind.lacks);
}

// How a child ended.
struct Ending {
    bool died = false;   // at the step it was to die at
    bool ended = false;  // finished its work
    QString odd;         // anything else: how it ended
    Answer answer;
    int steps = 0;
    AtomicFile::Steps::Kind diedKind = AtomicFile::Steps::Kind::Create;  // where it died
    QString diedAt;
};

void stall(double seconds)
{
    const qint64 ns = qint64(seconds * 1e9);
    struct timespec pause = {time_t(ns / 1000000000), long(ns % 1000000000)};
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

// In a child, before the door's exclusive create at path: the user's entry
// of op made there first (Operation::usersWhileReserved). Which one, or -1.
int userBefore(const Operation &op, const QString &path)
{
    for (size_t i = 0; i < op.usersWhileReserved.size() && i < 31; ++i) {
        const Operation::UserEntry &u = op.usersWhileReserved[i];
        if (!path.endsWith(QLatin1Char('/') + u.name))
            continue;
        const QByteArray at = QFile::encodeName(path);
        const int fd = u.folder ? -1 : ::open(at.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0)
            ::close(fd);
        if (fd >= 0 || (u.folder && ::mkdir(at.constData(), 0755) == 0)) {
            shared()->raced |= 1 << i;
            return int(i);
        }
    }
    return -1;
}

// In a child: counts the steps, dying at step dieAt (never at 0), with the
// stall of op (when given) before the step that comes just before it, and
// before step stallBefore (Operation::stalls, when not 0). With record,
// notes where the steps of op's stalls come.
void countSteps(int dieAt, const Operation *op, int stallBefore = 0, bool record = false)
{
    static std::mutex lock;  // the door's steps come from several threads
    Shared *s = shared();
    for (int i = 0; i < MostStalls; ++i)
        s->stallStep[i] = s->dieStep[i] = 0;
    s->stalled = 0;
    AtomicFile::Steps::setHook([dieAt, op, stallBefore, record](AtomicFile::Steps::Kind k, const QString &path) {
            Shared *s = shared();
            const int step = ++s->steps;
            if (step == dieAt) {
                const QByteArray at = path.toUtf8().left(int(sizeof s->diedAt) - 1);
                std::memcpy(s->diedAt, at.constData(), size_t(at.size()) + 1);
                s->diedKind = int(k);
                ::_exit(DiedAtStep);
            }
            // The step after a user's entry made at a name (and the create
            // that found it) is taken: the door has said so by then.
            static thread_local int raced = -1;
            if (raced >= 0)
                s->afterRace[std::exchange(raced, -1)] = step;
            if (op && k == AtomicFile::Steps::Kind::Reserve)
                raced = userBefore(*op, path);
            if (op && op->stallSeconds > 0 && step + 1 == dieAt && k == op->stallKind && !op->stallAt.isEmpty()
                && path.endsWith(op->stallAt))
                stall(op->stallSeconds);
            if (op && record) {
                std::lock_guard<std::mutex> locked(lock);
                for (size_t i = 0; i < op->stalls.size() && i < size_t(MostStalls); ++i) {
                    const Operation::Stall &st = op->stalls[i];
                    if (s->stallStep[i] == 0 && k == st.kind && path.endsWith(st.at))
                        s->stallStep[i] = step;
                    else if (s->stallStep[i] != 0 && s->dieStep[i] == 0 && k == st.dieKind && path.endsWith(st.dieAt))
                        s->dieStep[i] = step;
                }
            }
            if (op && step == stallBefore) {
                for (const Operation::Stall &st : op->stalls) {
                    if (k == st.kind && path.endsWith(st.at)) {
                        s->stalled = 1;
                        if (st.aged > 0)
                            age(QFileInfo(path).absolutePath(), st.aged);
                        else
                            stall(op->stallSeconds);
                        break;
                    }
                }
            }
            return 0;
        });
}

// In a child: what work answered, for the parent.
void tell(const Answer &a)
{
    Shared *s = shared();
    const QByteArray said = a.said.toUtf8().left(int(sizeof s->said) - 1);
    std::memcpy(s->said, said.constData(), size_t(said.size()) + 1);
    s->status = int(a.status);
}

void startChild()
{
    Shared *s = shared();
    s->steps = 0;
    s->status = -1;
    s->said[0] = 0;
    s->diedAt[0] = 0;
    s->raced = 0;
    std::fill(std::begin(s->afterRace), std::end(s->afterRace), 0);
    std::fflush(stdout);
    std::fflush(stderr);
}

[[noreturn]] void endChild()
{
    AtomicFile::Steps::setHook({});
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(0);
}

Ending noChild()
{
    Ending e;
    e.odd = QStringLiteral("no child: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    return e;
}

// How a child ended, from its wait status (-1: it hung and was killed).
Ending endingOf(int status)
{
    const Shared *s = shared();
    Ending e;
    e.steps = s->steps;
    e.diedKind = AtomicFile::Steps::Kind(s->diedKind);
    e.diedAt = QString::fromUtf8(s->diedAt);
    if (status == -1)
        e.odd = QStringLiteral("the child hung (killed after %1 s)").arg(KorvelTest::timeoutMs() / 1000);
    else if (WIFEXITED(status) && WEXITSTATUS(status) == DiedAtStep)
        e.died = true;
    else if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && s->status >= 0) {
        e.ended = true;
        e.answer.status = Answer::Status(s->status);
        e.answer.said = QString::fromUtf8(s->said);
    } else if (WIFSIGNALED(status))
        e.odd = QStringLiteral("the child crashed (signal %1)").arg(WTERMSIG(status));
    else
        e.odd = QStringLiteral("the child ended with %1").arg(WEXITSTATUS(status));
    return e;
}

// How the child pid ended, once it has.
Ending ending(pid_t pid)
{
    return endingOf(waitFor(pid));
}

// Runs work in a forked child under kind, dying at step dieAt (never at 0);
// the stall of op (when given) before the step that comes just before it,
// and before step stallBefore; with record, noting where op's stalls come.
Ending child(const Kind &kind, int dieAt, const std::function<Answer()> &work, const Operation *op = nullptr,
             int stallBefore = 0, bool record = false)
{
    startChild();
    const pid_t pid = KorvelTest::forkChild();
    if (pid == 0) {
        enter(kind);
        countSteps(dieAt, op, stallBefore, record);
        tell(work());
        endChild();
    }
    return pid < 0 ? noChild() : ending(pid);
}

// A row's children come from a server: a process forked once as the row
// starts, that forks each of them on request and tells how it ended. The
// test process between two children snapshots, compares and allocates; had
// the children been forked from it, every page it then wrote would first be
// copied (a fault and a flush of every processor its threads ran on), for
// each child anew. The server writes little between its forks and has one
// thread. Each child is forked from it as it stands, as the row's first
// child was: the next run still starts as a new process would.
struct Request {
    enum Type { Setup, Run, NextRun };
    int type = Run;
    int dieAt = 0;
    int stallBefore = 0;
    int record = 0;
    int turn = 0;  // the next run's, in the bytes it exchanges with the test
};

// The whole of size bytes through call (read or write), despite signals and
// short counts; false at an end or an error.
template <typename Byte, typename Call>
bool fully(int fd, Byte *data, size_t size, Call call)
{
    while (size > 0) {
        const ssize_t n = call(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool readFully(int fd, void *data, size_t size) { return fully(fd, static_cast<char *>(data), size, ::read); }

bool writeFully(int fd, const void *data, size_t size)
{
    return fully(fd, static_cast<const char *>(data), size, ::write);
}

// Its answer to a request that made no child: the setup done, or no child.
constexpr int SetupDone = -2;
constexpr int NoChild = -3;

class Server
{
public:
    // Forks the server of op under kind in dir; false when it could not.
    bool start(const Operation &op, const Kind &kind, const QString &dir)
    {
        int fds[4][2];
        for (int i = 0; i < 4; ++i) {
            if (::pipe2(fds[i], O_CLOEXEC) != 0) {
                for (int j = 0; j < i; ++j) {
                    ::close(fds[j][0]);
                    ::close(fds[j][1]);
                }
                return false;
            }
        }
        shared();
        std::fflush(stdout);
        std::fflush(stderr);
        m_pid = KorvelTest::forkChild();
        if (m_pid == 0) {
            ::close(fds[0][1]);
            ::close(fds[1][0]);
            ::close(fds[2][0]);
            ::close(fds[3][1]);
            serve(op, kind, dir, fds[0][0], fds[1][1], fds[2][1], fds[3][0]);
        }
        ::close(fds[0][0]);
        ::close(fds[1][1]);
        ::close(fds[2][1]);
        ::close(fds[3][0]);
        m_requests = fds[0][1];
        m_answers = fds[1][0];
        m_up = fds[2][0];
        m_down = fds[3][1];
        if (m_pid < 0) {
            stop();
            return false;
        }
        return true;
    }

    ~Server() { stop(); }

    void stop()
    {
        for (int *fd : {&m_requests, &m_answers, &m_up, &m_down}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
        if (m_pid > 0)
            (void)waitFor(m_pid);
        m_pid = -1;
    }

    // The setup's leftovers, made in dir afresh; false when it failed.
    bool setup(QStringList *leftovers)
    {
        Request q;
        q.type = Request::Setup;
        int status = 0;
        if (!ask(q, &status) || status != SetupDone || !shared()->leftoversFitted)
            return false;
        const QString left = QString::fromUtf8(shared()->leftovers);
        *leftovers = left.isEmpty() ? QStringList() : left.split(QLatin1Char('\n'));
        return true;
    }

    // The operation in a child, dying at step dieAt (never at 0), as child().
    Ending run(int dieAt, int stallBefore = 0, bool record = false)
    {
        Request q;
        q.dieAt = dieAt;
        q.stallBefore = stallBefore;
        q.record = record;
        int status = 0;
        startChild();
        if (!ask(q, &status))
            return gone();
        return status == NoChild ? noChild() : endingOf(status);
    }

    // The next run, as one new process makes it: the sweep, then, once the
    // test has looked meanwhile at what it left, the operation again.
    std::pair<Ending, Ending> nextRun(const std::function<void()> &meanwhile)
    {
        Request q;
        q.type = Request::NextRun;
        q.turn = ++m_turn;
        const char turn = char(q.turn);
        startChild();
        std::pair<Ending, Ending> out;
        if (!writeFully(m_requests, &q, sizeof q)) {
            out.first = gone();
            return out;
        }
        // The sweep's end, or the child's.
        for (;;) {
            struct pollfd ends[2] = {{m_up, POLLIN, 0}, {m_answers, POLLIN, 0}};
            if (::poll(ends, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                out.first = gone();
                return out;
            }
            char go = 0;
            if (ends[0].revents != 0) {
                if (::read(m_up, &go, 1) != 1) {
                    out.first = gone();
                    return out;
                }
                if (go != turn)
                    continue;  // (a byte of a child that ended oddly before)
                out.first.ended = true;
                out.first.answer = Answer{Answer::Status(shared()->status), QString::fromUtf8(shared()->said)};
                meanwhile();
                (void)writeFully(m_down, &turn, 1);
                int status = 0;
                out.second = readFully(m_answers, &status, sizeof status) ? endingOf(status) : gone();
                return out;
            }
            int status = 0;
            out.first = !readFully(m_answers, &status, sizeof status) ? gone()
                        : status == NoChild                          ? noChild()
                                                                     : endingOf(status);
            out.second.odd = QStringLiteral("not run, as the first did not end");
            return out;
        }
    }

private:
    bool ask(const Request &q, int *status)
    {
        return writeFully(m_requests, &q, sizeof q) && readFully(m_answers, status, sizeof *status);
    }

    static Ending gone()
    {
        Ending e;
        e.odd = QStringLiteral("the server of the row's children is gone");
        return e;
    }

    [[noreturn]] static void serve(const Operation &op, const Kind &kind, const QString &dir, int requests,
                                   int answers, int up, int down)
    {
        // The test's free heap given back: a child's allocations then
        // take fresh pages rather than copies of the test's.
        ::malloc_trim(0);
        // The threads of a child (a batch's pool) allocate where its first
        // one does, rather than each mapping and setting up an arena of its
        // own in every child anew.
        ::mallopt(M_ARENA_MAX, 1);
        Request q;
        while (readFully(requests, &q, sizeof q)) {
            int status = SetupDone;
            if (q.type == Request::Setup) {
                QDir(dir).removeRecursively();
                QDir().mkpath(dir);
                const QByteArray left = op.setup(dir, kind).join(QLatin1Char('\n')).toUtf8();
                Shared *s = shared();
                s->leftoversFitted = left.size() < int(sizeof s->leftovers);
                if (s->leftoversFitted)
                    std::memcpy(s->leftovers, left.constData(), size_t(left.size()) + 1);
                ::malloc_trim(0);
            } else {
                std::fflush(stdout);
                std::fflush(stderr);
                const pid_t pid = KorvelTest::forkChild();
                if (pid == 0) {
                    ::close(requests);
                    ::close(answers);
                    enter(kind);
                    if (q.type == Request::Run) {
                        countSteps(q.dieAt, &op, q.stallBefore, q.record != 0);
                        tell(op.run(dir));
                        endChild();
                    }
                    countSteps(0, &op);  // (only its users' entries: nothing dies or stalls)
                    tell(Answer{Answer::Done, QString::number(AtomicFile::removeAbandonedBelow(dir, 3))});
                    const char turn = char(q.turn);
                    char go = 0;
                    if (!writeFully(up, &turn, 1))
                        endChild();  // the test is gone
                    do {
                        if (::read(down, &go, 1) != 1)
                            endChild();
                    } while (go != turn);
                    AtomicFile::forgetRecentSweeps();
                    shared()->status = -1;
                    tell(op.run(dir));
                    endChild();
                }
                status = pid < 0 ? NoChild : waitFor(pid);
            }
            if (!writeFully(answers, &status, sizeof status))
                break;
        }
        ::_exit(0);
    }

    pid_t m_pid = -1;
    int m_requests = -1, m_answers = -1, m_up = -1, m_down = -1;
    int m_turn = 0;
};

bool under(const QString &path, const QString &name)
{
    return path == name || (path.startsWith(name) && path.at(name.size()) == QLatin1Char('/'));
}

bool underAny(const QString &path, const QStringList &names)
{
    for (const QString &n : names) {
        if (under(path, n))
            return true;
    }
    return false;
}

Snapshot below(const Snapshot &s, const QString &name)
{
    Snapshot out;
    for (auto it = s.lowerBound(name); it != s.constEnd() && it.key().startsWith(name); ++it) {
        if (under(it.key(), name))
            out.insert(it.key(), it.value());
    }
    return out;
}

// The door's mark inside a folder reservation, and the line a file
// reservation holds, naming its record.
const QLatin1String ReservationMark(".korvel-reservation");
const QByteArray ReservationProof = "korvel-reserved ";

bool isMark(const QString &path)
{
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    return name == QLatin1String(".korvel-staging") || name == QLatin1String(".korvel-aside")
           || name == ReservationMark;
}

// Whether a name holds what the door reserves it with: an empty file or
// folder, a file that holds the door's line naming its record, or a folder
// that holds only the door's mark.
bool isReservation(const Snapshot &now, const QString &name)
{
    if (now.size() == 1)
        return now.first() == "d" || now.first() == "f"
               || (now.first().startsWith("f" + ReservationProof) && now.first().endsWith('\n'));
    return now.size() == 2 && now.value(name) == "d" && now.contains(name + QLatin1Char('/') + ReservationMark);
}

// The names the door's records beside names note last, each not refused:
// names whose exclusive create was under way at the death, in its thread
// or in another one naming beside it (a batch names on several threads).
QStringList beingReserved(const QString &dir, const QStringList &names)
{
    QSet<QString> folders;
    for (const QString &n : names) {
        const QString path = dir + QLatin1Char('/') + n;
        folders.insert(path.left(path.lastIndexOf(QLatin1Char('/'))));
    }
    QStringList out;
    for (const QString &folder : qAsConst(folders)) {
        const QStringList records = QDir(folder).entryList({QStringLiteral("..korvel-reserve.korvel-tmp-*")},
                                                           QDir::Files | QDir::Hidden | QDir::System);
        for (const QString &record : records) {
            QFile f(folder + QLatin1Char('/') + record);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            QByteArray last;
            for (const QByteArray &line : f.readAll().split('\n')) {
                if (line.startsWith("reserving "))
                    last = QByteArray::fromHex(line.mid(10));
                else if (line.startsWith("refused ") && QByteArray::fromHex(line.mid(8)) == last)
                    last.clear();
            }
            if (!last.isEmpty())
                out << folder + QLatin1Char('/') + QFile::decodeName(last);
        }
    }
    return out;
}

bool inTemporary(const QString &path)
{
    for (const QString &part : path.split(QLatin1Char('/'))) {
        if (AtomicFile::isTemporaryName(part))
            return true;
    }
    return false;
}

// Without what the door has under way in a name (its marks, its
// temporaries) that neither the old nor the new content has.
Snapshot withoutDoors(const Snapshot &s, const Snapshot &old, const Snapshot &nw)
{
    Snapshot out;
    for (auto it = s.constBegin(); it != s.constEnd(); ++it) {
        if (!(isMark(it.key()) || inTemporary(it.key())) || old.contains(it.key()) || nw.contains(it.key()))
            out.insert(it.key(), it.value());
    }
    return out;
}

QString describe(const Snapshot &s, const QString &name)
{
    if (s.isEmpty())
        return QStringLiteral("nothing");
    QStringList parts;
    for (auto it = s.constBegin(); it != s.constEnd() && parts.size() < 6; ++it) {
        const QString rel = it.key() == name ? QStringLiteral(".") : it.key().mid(name.size() + 1);
        const QByteArray &v = it.value();
        parts << (v.startsWith('d') ? rel + QLatin1Char('/')
                                    : QStringLiteral("%1 (%2 bytes)").arg(rel).arg(v.size() - 1));
    }
    return parts.join(QStringLiteral(", ")) + (s.size() > 6 ? QStringLiteral(", ...") : QString());
}

enum class Phase { AfterDeath, AfterSweep, AfterRepeat };

// What a row expects of the names: the world before (the user's entries
// among it) and after an undisturbed run, and the names the operation
// writes.
struct Expect {
    Snapshot old, nw;
    QStringList names, whole;
    std::vector<QStringList> together;
    QStringList folders;  // made on the way
    QStringList leftovers;  // the door's, made by the setup
    // Whole contents a name may also hold, passed through on the way to
    // the new one (another writer's, in between).
    QMap<QString, QList<QByteArray>> between;
    QStringList all() const
    {
        QStringList a = names + whole + folders;
        for (const QStringList &g : together)
            a += g;
        return a;
    }
};

// The entries below name in s, under the name base in their place.
Snapshot rebased(const Snapshot &s, const QString &from, const QString &to)
{
    Snapshot out;
    for (auto it = s.constBegin(); it != s.constEnd(); ++it)
        out.insert(to + it.key().mid(from.size()), it.value());
    return out;
}

// Whether the old content of name stands aside, under a temporary's name
// beside it (the door's marks in it aside).
bool standsAside(const Snapshot &s, const QString &name, const Snapshot &was)
{
    const int slash = name.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash >= 0 ? name.left(slash + 1) : QString();
    for (auto it = s.constBegin(); it != s.constEnd(); ++it) {
        const QString &p = it.key();
        if (!p.startsWith(folder) || p.indexOf(QLatin1Char('/'), folder.size()) >= 0
            || !AtomicFile::isTemporaryName(p.mid(folder.size())))
            continue;
        Snapshot back;
        const Snapshot aside = rebased(below(s, p), p, name);
        for (auto a = aside.constBegin(); a != aside.constEnd(); ++a) {
            if (!isMark(a.key()))
                back.insert(a.key(), a.value());
        }
        if (back == was)
            return true;
    }
    return false;
}

// What the state s breaks of the promises, in the phase given.
QStringList check(Phase phase, const Snapshot &s, const Expect &e, int *reserved)
{
    QStringList faults;
    const QStringList all = e.all();
    // The user's entries, byte for byte.
    for (auto it = e.old.constBegin(); it != e.old.constEnd(); ++it) {
        if (underAny(it.key(), all) || underAny(it.key(), e.leftovers))
            continue;
        if (!s.contains(it.key()))
            faults << QStringLiteral("the user's %1 is gone").arg(it.key());
        else if (s.value(it.key()) != it.value())
            faults << QStringLiteral("the user's %1 changed").arg(it.key());
    }
    // The names written: old or new, whole; a reservation only right after
    // the death, and only where the name was free.
    // A folder made on the way: a part of its new tree, each file whole.
    const auto partOfNew = [](const Snapshot &now, const Snapshot &will) {
        for (auto it = now.constBegin(); it != now.constEnd(); ++it) {
            if (will.value(it.key()) != it.value())
                return false;
        }
        return true;
    };
    const auto judge = [&](const QString &name, bool asideMeanwhile, bool onTheWay = false) {
        const Snapshot now = below(s, name), was = below(e.old, name), will = below(e.nw, name);
        // (An empty folder made on the way is no reservation.)
        const bool reservation = isReservation(now, name) && !(onTheWay && partOfNew(now, will));
        if (phase != Phase::AfterDeath) {
            // None of the names holds a reservation or a mark of the door's
            // once the next run has swept.
            if (reservation && now != was && now != will) {
                faults << QStringLiteral("%1 holds %2 (a reservation)").arg(name, describe(now, name));
                return;
            }
            for (auto it = now.constBegin(); it != now.constEnd(); ++it) {
                if (isMark(it.key()) && !was.contains(it.key()) && !will.contains(it.key())) {
                    faults << QStringLiteral("the door's mark %1 is left").arg(it.key());
                    return;
                }
            }
        }
        if (phase == Phase::AfterRepeat) {
            if (now != will)
                faults << QStringLiteral("%1 holds %2, not its new content").arg(name, describe(now, name));
            return;
        }
        const auto passedThrough = [&](const Snapshot &state) {
            return state.size() == 1 && state.contains(name) && state.value(name).startsWith('f')
                   && e.between.value(name).contains(state.value(name).mid(1));
        };
        if (now == was || now == will || passedThrough(now) || (onTheWay && partOfNew(now, will)))
            return;
        if (phase == Phase::AfterDeath) {
            const Snapshot bare = withoutDoors(now, e.old, e.nw);
            if (!now.isEmpty()
                && (bare == was || bare == will || passedThrough(bare) || (onTheWay && partOfNew(bare, will))))
                return;
            if (reservation && was.isEmpty()) {
                ++*reserved;
                return;
            }
            // A folder put aside while its replacement takes the name (or
            // while it is put back, its name reserved).
            if ((now.isEmpty() || reservation) && asideMeanwhile && standsAside(s, name, was)) {
                *reserved += reservation;
                return;
            }
        }
        if (now.isEmpty())
            faults << QStringLiteral("%1 holds nothing, where it held %2").arg(name, describe(was, name));
        else
            faults << QStringLiteral("%1 holds %2").arg(name, describe(now, name));
    };
    for (const QString &n : e.names)
        judge(n, false);
    for (const QString &n : e.whole)
        judge(n, true);
    for (const QString &n : e.folders)
        judge(n, false, true);
    for (const QStringList &g : e.together) {
        for (const QString &n : g)
            judge(n, false);
        bool allOld = true, allNew = true;
        for (const QString &n : g) {
            const Snapshot now = below(s, n), was = below(e.old, n);
            allOld = allOld && (now == was || (phase == Phase::AfterDeath && was.isEmpty() && isReservation(now, n)));
            allNew = allNew && now == below(e.nw, n);
        }
        if (!(allNew || (allOld && phase != Phase::AfterRepeat))) {
            QStringList held;
            for (const QString &n : g)
                held << QStringLiteral("%1 holds %2").arg(n, describe(below(s, n), n));
            faults << held.join(QStringLiteral("; ")) + QStringLiteral(" (neither the old contents nor the new)");
        }
    }
    // Nothing else, once the next run has swept.
    if (phase != Phase::AfterDeath) {
        QStringList extra;
        for (auto it = s.constBegin(); it != s.constEnd(); ++it) {
            const QString &p = it.key();
            if (underAny(p, all) || (e.old.contains(p) && !underAny(p, e.leftovers)) || underAny(p, extra))
                continue;
            extra << p;
        }
        for (const QString &p : extra)
            faults << QStringLiteral("%1 is left").arg(p);
    }
    return faults;
}

struct Row {
    QString operation;
    QString kind;
    Result result;
};
std::vector<Row> &rowsRun()
{
    static std::vector<Row> rows;
    return rows;
}

}  // namespace

const std::vector<Kind> &kinds()
{
    static const std::vector<Kind> all = [] {
        std::vector<Kind> k;
        k.push_back({QStringLiteral("local"), {}, false});
        Kind fat{QStringLiteral("exFAT/FAT through FUSE"), {}, false};
        fat.lacks.noRenameFlags = true;
        fat.lacks.noHardLinks = true;
        fat.lacks.noUnnamedFiles = true;
        fat.lacks.untrustedSync = true;
        fat.mounted = true;
        k.push_back(fat);
        Kind noLocks{QStringLiteral("no locks"), {}, true};
        noLocks.lacks.lockError = ENOLCK;
        k.push_back(noLocks);
        Kind share{QStringLiteral("share"), {}, true};
        share.lacks.machineLocalLocks = true;
        k.push_back(share);
        Kind unsynced{QStringLiteral("sync not reaching the device"), {}, false};
        unsynced.lacks.untrustedSync = true;
        k.push_back(unsynced);
        Kind again = fat;
        again.name = QStringLiteral("exFAT through FUSE, mounted again");
        again.remounted = true;
        k.push_back(again);
        return k;
    }();
    return all;
}

namespace {

KorvelTest::ExfatMount *exfat()
{
    // Made at the first mounted row, removed as the process ends (the
    // script removes it also when the process is killed). Its image in
    // memory where it can be, as the rows are: a kill, not a power cut, is
    // what is tried.
    static const std::unique_ptr<KorvelTest::ExfatMount> mount =
        std::make_unique<KorvelTest::ExfatMount>(QStringLiteral("256M"), KorvelTest::memoryFolder());
    return mount.get();
}

}  // namespace

bool realMount(QString *why)
{
    // The sanitizer run: the plain run has these rows on the real mount,
    // whose driver's round trips are most of their time.
    if (qEnvironmentVariableIntValue("KORVEL_CRASHPOINTS_SIMULATED") != 0) {
        if (why)
            *why = QStringLiteral("KORVEL_CRASHPOINTS_SIMULATED is set");
        return false;
    }
    KorvelTest::ExfatMount *m = exfat();
    if (why)
        *why = m->reason();
    return !m->path().isEmpty();
}

int stride()
{
#ifdef KORVEL_CRASHPOINTS_SANITIZED
    return 5;
#else
    return 1;
#endif
}

bool inChild(const Kind &kind, const std::function<void()> &work)
{
    const Ending e = child(kind, 0, [&] {
        work();
        ::_exit(DiedAtStep);  // as a kill ends it
        return Answer();
    });
    return e.died;
}

void dieAt(AtomicFile::Steps::Kind kind, const QString &suffix)
{
    AtomicFile::Steps::setHook([kind, suffix](AtomicFile::Steps::Kind k, const QString &path) {
        if (k == kind && path.endsWith(suffix))
            ::_exit(DiedAtStep);
        return 0;
    });
}

namespace {

bool linksWork(const QString &dir, QString *why)
{
    QDir().mkpath(dir);
    const QByteArray link = QFile::encodeName(dir + QStringLiteral("/.link-probe"));
    if (::symlink("target", link.constData()) != 0) {
        *why = QStringLiteral("no symbolic links on this file system (%1)")
                   .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    ::unlink(link.constData());
    return true;
}

QString fileSystemOf(const QString &dir)
{
    struct statfs fs;
    if (::statfs(QFile::encodeName(dir).constData(), &fs) != 0)
        return QStringLiteral("?");
    switch (quint64(fs.f_type)) {
    case 0x01021994: return QStringLiteral("tmpfs");
    case 0xEF53: return QStringLiteral("ext4");
    case 0x65735546: return QStringLiteral("FUSE");
    case 0x58465342: return QStringLiteral("xfs");
    case 0x9123683E: return QStringLiteral("btrfs");
    case 0x794c7630: return QStringLiteral("overlayfs");
    default: return QStringLiteral("0x%1").arg(quint64(fs.f_type), 0, 16);
    }
}

// Whether a death at step k of a row of so many steps is tried: at each,
// or in a build that samples them every stride()-th from the first, the
// last two, and those a stall goes with (forced).
bool tried(int k, int steps, const QSet<int> &forced)
{
    return (k - 1) % stride() == 0 || k >= steps - 1 || forced.contains(k);
}

// The deaths a row of so many steps owes.
int deathsDue(int steps, const QSet<int> &forced)
{
    int due = 0;
    for (int k = 1; k <= steps; ++k)
        due += tried(k, steps, forced);
    return due;
}

Result runRow(const Operation &op, const Kind &asked, const QString &askedRoot,
              const QMap<QString, QList<QByteArray>> &between)
{
    Result r;
    Kind kind = asked;
    QString root = askedRoot;
    if (kind.mounted) {
        QString why;
        if (realMount(&why)) {
            kind.lacks = AtomicFile::Simulation();  // the real thing
            root = exfat()->path() + QStringLiteral("/crashpoints/") + QFileInfo(askedRoot).fileName();
        } else if (kind.remounted) {
            r.skipped = QStringLiteral("no real exFAT file system through FUSE here: ") + why;
            return r;
        } else {
            static bool told = false;
            if (!told)
                qInfo("%s: simulated, as there is no real exFAT file system through FUSE here: %s",
                      qPrintable(kind.name), qPrintable(why));
            told = true;
            kind.mounted = false;
        }
    }
    const QString dir = root + QStringLiteral("/w");
    // The snapshots after every death read the tree's files into memory the
    // last one freed, not into fresh pages: a page fault costs dearly on some
    // virtual machines. (The server gives its free heap back before forking.)
    static const bool heapKept = ::mallopt(M_MMAP_THRESHOLD, 32 << 20) && ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
    Q_UNUSED(heapKept)
    QDir().mkpath(root);
    r.where = QStringLiteral("%1 (%2)").arg(root, kind.mounted ? QStringLiteral("exFAT through FUSE") : fileSystemOf(root));
    if (op.links && !linksWork(root, &r.skipped))
        return r;
    Server server;
    if (!server.start(op, kind, dir)) {
        r.faults << QStringLiteral("no server for the row's children: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return r;
    }
    QStringList leftovers;
    Snapshot old;
    bool setUp = true;
    const auto fresh = [&] {
        setUp = server.setup(&leftovers) && setUp;
        old = snapshot(dir);
    };

    // Undisturbed: the new content, how many steps it takes, and where the
    // stalls come.
    fresh();
    const Ending whole = server.run(0, 0, true);
    r.steps = whole.steps;
    if (!whole.ended || whole.answer.status == Answer::Failed) {
        r.faults << QStringLiteral("undisturbed: %1").arg(whole.ended ? whole.answer.said : whole.odd);
        return r;
    }
    // (Counts of the rows' own places: another root may give others.)
    const QString countKey = kind.name + (asked.mounted && !kind.mounted ? QStringLiteral(" simulated") : QString());
    const bool counted = kind.mounted || qEnvironmentVariable("KORVEL_CRASHPOINTS_ROOT").isEmpty();
    if (counted && op.steps.contains(countKey) && op.steps.value(countKey) != r.steps)
        r.faults << QStringLiteral("undisturbed: %1 steps, where %2 are expected (a step of the door's gained or lost)")
                        .arg(r.steps)
                        .arg(op.steps.value(countKey));
    // The deaths that stall first, by the step they stall before.
    QHash<int, int> stallFor;
    QHash<int, size_t> stallOf;  // and which of them
    for (size_t i = 0; i < op.stalls.size(); ++i) {
        const int s = i < size_t(MostStalls) ? shared()->stallStep[i] : 0;
        const int d = i < size_t(MostStalls) ? shared()->dieStep[i] : 0;
        if (s > 0 && d > 0) {
            stallFor.insert(d, s);
            stallOf.insert(d, i);
        } else if (asked.mounted) {  // names are reserved there: the steps must come
            r.faults << QStringLiteral("undisturbed: no step %1 %2, then %3 %4, to stall before and die at")
                            .arg(QLatin1String(AtomicFile::Steps::name(op.stalls[i].kind)), op.stalls[i].at,
                                 QLatin1String(AtomicFile::Steps::name(op.stalls[i].dieKind)), op.stalls[i].dieAt);
        }
    }
    QSet<int> forced;
    for (auto it = stallFor.constBegin(); it != stallFor.constEnd(); ++it)
        forced.insert(it.key());
    const Snapshot nw = snapshot(dir);
    const Answer::Status expected = whole.answer.status;
    const Expect plain{old, nw, op.names, op.whole, op.together, op.folders, leftovers, between};
    QStringList wrong;
    for (const QString &f : check(Phase::AfterSweep, nw, plain, &r.reservations))
        wrong << QStringLiteral("undisturbed: ") + f;
    if (!wrong.isEmpty()) {
        r.faults += wrong;
        return r;
    }
    // (A count that differs is a fault; the deaths are still tried, so what
    // the change does to them is seen too.)

    const int last = r.steps;
    bool pastLast = false;
    for (int k = 1; k <= last + 1; ++k) {
        // A sample of the steps in a slow build, the last ones always.
        if (k <= last && !tried(k, last, forced))
            continue;
        fresh();
        Expect e{old, nw, op.names, op.whole, op.together, op.folders, leftovers, between};
        const int stallBefore = stallFor.value(k);
        const Ending death = server.run(k, stallBefore);
        const QString at = QStringLiteral("died at step %1 of %2: ").arg(k).arg(last);
        if (stallBefore > 0 && death.died) {
            bool planned = false;
            for (const Operation::Stall &st : op.stalls)
                planned = planned || (death.diedKind == st.dieKind && death.diedAt.endsWith(st.dieAt));
            if (shared()->stalled && planned)
                ++r.stalled;
            else
                r.faults << at + QStringLiteral("it was to stall before step %1 and die at %2 %3, as the undisturbed "
                                                "run had them")
                                     .arg(stallBefore)
                                     .arg(QLatin1String(AtomicFile::Steps::name(death.diedKind)), death.diedAt);
        }
        if (k > last) {
            // One step past the last, it ends as undisturbed.
            pastLast = true;
            if (death.died)
                r.faults << at + QStringLiteral("it took more steps than undisturbed");
            else if (!death.ended)
                r.faults << at + death.odd;
            else if (death.answer.status != expected)
                r.faults << at + QStringLiteral("ended without dying, answering \"%1\"").arg(death.answer.said);
            break;
        }
        ++r.tried;
        if (!death.died) {
            const QString step = QStringLiteral("step %1 of %2: ").arg(k).arg(last);
            r.faults << step + (death.ended ? QStringLiteral("no death there: it ended after %1 steps").arg(death.steps)
                                            : death.odd);
            continue;
        }
        ++r.deaths;
        QStringList faults;
        // The tree as the death left it, and as the user's entries below
        // change it: nothing else writes in it before the next run.
        Snapshot now = snapshot(dir);
        for (const QString &f : check(Phase::AfterDeath, now, e, &r.reservations))
            faults << QStringLiteral("after the death, ") + f;
        // The user puts an empty file or folder at each name left free: at
        // once, and at the names whose exclusive create the death came at
        // (or another thread's was under way) a minute later.
        QStringList placed;
        if (op.usersEmpties) {
            QStringList cut = beingReserved(dir, op.names);
            if (death.diedKind == AtomicFile::Steps::Kind::Reserve)
                cut << death.diedAt;
            for (const bool later : {false, true}) {
                if (later)
                    age(dir, op.usersLater);
                for (const QString &n : op.names) {
                    const QString path = dir + QLatin1Char('/') + n;
                    if (!below(now, n).isEmpty() || below(nw, n).isEmpty() || cut.contains(path) != later)
                        continue;
                    const bool folder = nw.value(n) == "d";
                    if (folder ? QDir().mkdir(path) : put(path, QByteArray())) {
                        now.insert(n, folder ? "d" : "f");
                        placed << n;
                        e.names.removeOne(n);
                        e.old.insert(n, folder ? "d" : "f");
                    } else {
                        faults << QStringLiteral("the user's empty %1 could not be made").arg(n);
                    }
                }
            }
        }
        // What the death leaves that nothing tells from a user's entry
        // (Stall::stays), and the entries the user made while the door
        // reserved their names, once the record says so: the user's now.
        const auto usersNow = [&](const QString &n) {
            const Snapshot held = below(now, n);
            for (auto it = held.constBegin(); it != held.constEnd(); ++it)
                e.old.insert(it.key(), it.value());
            e.names.removeOne(n);
            placed << n;
            return !held.isEmpty();
        };
        if (stallBefore > 0 && death.died && shared()->stalled && op.stalls.at(stallOf.value(k)).stays) {
            for (const QString &n : op.names) {
                if (op.stalls.at(stallOf.value(k)).at == QLatin1Char('/') + n && !usersNow(n))
                    faults << QStringLiteral("the stalled death left nothing at %1 to stay").arg(n);
            }
        }
        for (size_t i = 0; i < op.usersWhileReserved.size() && i < 31; ++i) {
            if (shared()->afterRace[i] > 0)
                usersNow(op.usersWhileReserved[i].name);
        }
        r.usersEmpties += placed.size();
        if (kind.aged)
            age(dir);
        if (kind.remounted && !exfat()->remount())
            faults << QStringLiteral("not mounted again: ") + exfat()->reason();
        // The next run: a sweep, looked at, then the operation again.
        Snapshot swept;
        const auto lookAtSwept = [&] {
            swept = snapshot(dir);
            for (const QString &f : check(Phase::AfterSweep, swept, e, &r.reservations))
                faults << QStringLiteral("after the next sweep, ") + f;
        };
        const auto next = server.nextRun(lookAtSwept);
        const Ending &sweep = next.first, &again = next.second;
        if (!sweep.ended) {
            faults << QStringLiteral("the sweep: ") + sweep.odd;
            lookAtSwept();
        }
        if (!again.ended) {
            faults << QStringLiteral("the repeat: ") + again.odd;
        } else if (!placed.isEmpty()) {
            if (again.answer.status != Answer::Taken)
                faults << QStringLiteral("the repeat said \"%1\", with the user's %2 at its names")
                              .arg(again.answer.said, placed.join(QStringLiteral(", ")));
        } else if (again.answer.status != expected) {
            // "Taken" is true where the killed run had put a new content
            // there whole (a batch's items, some named before the death).
            bool someNew = false;
            for (const QString &n : op.names + op.whole)
                someNew = someNew || (!below(nw, n).isEmpty() && below(swept, n) == below(nw, n));
            if (again.answer.status != Answer::Taken || !someNew)
                faults << QStringLiteral("the repeat said \"%1\"").arg(again.answer.said);
        }
        for (const QString &f : check(Phase::AfterRepeat, snapshot(dir), e, &r.reservations))
            faults << QStringLiteral("after the repeat, ") + f;
        for (const QString &f : qAsConst(faults))
            r.faults << at + f;
    }
    // Counted apart from the loop: a loop cut short is a fault too.
    if (r.deaths != deathsDue(last, forced))
        r.faults << QStringLiteral("%1 deaths of %2 due at its %3 steps").arg(r.deaths).arg(deathsDue(last, forced)).arg(last);
    if (!pastLast)
        r.faults << QStringLiteral("the step past the last was not reached");
    if (!setUp)
        r.faults << QStringLiteral("a setup failed, or its leftovers did not fit in what the server tells");
    QDir(dir).removeRecursively();
    return r;
}

}  // namespace

Result run(const Operation &op, const Kind &kind, const QString &root, const QMap<QString, QList<QByteArray>> &between)
{
    QElapsedTimer clock;
    clock.start();
    Result r = runRow(op, kind, root, between);
    r.seconds = clock.elapsed() / 1000.0;
    return r;
}

void addRows(const std::vector<Operation> &operations)
{
    QTest::addColumn<int>("row");
    const int kindCount = int(kinds().size()), opCount = int(operations.size());
    // Rows dealt out to the parts of a split test by their cost, the
    // dearest first, each to the part with the least so far: the real
    // mounts' rows and the dearest operations would otherwise meet in one
    // part and take it past its time on a busy machine. Every part deals
    // the same way, so each row has one part.
    struct Row {
        int number;
        double cost;
    };
    std::vector<Row> rows;
    for (int o = 0; o < opCount; ++o) {
        for (int k = 0; k < kindCount; ++k)
            rows.push_back({o * kindCount + k,
                            operations.at(size_t(o)).cost * (kinds().at(size_t(k)).mounted ? 4 : 1)});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.cost > b.cost; });
    std::vector<double> load(size_t(KorvelTest::shardCount()), 0.0);
    QSet<int> mine;
    for (const Row &row : rows) {
        const auto least = std::min_element(load.begin(), load.end());
        *least += row.cost;
        if (KorvelTest::ownsRow(int(least - load.begin())))
            mine.insert(row.number);
    }
    for (int o = 0; o < opCount; ++o) {
        for (int k = 0; k < kindCount; ++k) {
            if (mine.contains(o * kindCount + k))
                QTest::newRow(qPrintable(operations.at(size_t(o)).name + QStringLiteral(" / ") + kinds().at(size_t(k)).name))
                    << o * kindCount + k;
        }
    }
}

QString rootFolder()
{
    static const QString root = [] {
        // Deaths cost no sync: a memory file system where there is one
        // (the kill, not a power cut, is what is tried), unless told where.
        QString base = qEnvironmentVariable("KORVEL_CRASHPOINTS_ROOT");
        if (base.isEmpty())
            base = KorvelTest::memoryFolder();
        if (base.isEmpty())
            return KorvelTest::home()->path() + QStringLiteral("/crashpoints");
        static QTemporaryDir dir(base + QStringLiteral("/korvel-crashpoints-XXXXXX"));
        return dir.path();
    }();
    return root;
}

void verifyRow(const std::vector<Operation> &operations)
{
    QFETCH(int, row);
    const int kindCount = int(kinds().size());
    const Operation &op = operations.at(size_t(row / kindCount));
    const Kind &kind = kinds().at(size_t(row % kindCount));
    const QString root = rootFolder() + QStringLiteral("/%1").arg(row);
    const Result r = run(op, kind, root);
    rowsRun().push_back({op.name, kind.name, r});
    if (!r.skipped.isEmpty())
        QSKIP(qPrintable(r.skipped));
    qInfo("%s / %s: %d steps, %d deaths, %d reservations seen, %d user's empty entries put, %d stalled, %d faults, "
          "in %s, %.1f s",
          qPrintable(op.name), qPrintable(kind.name), r.steps, r.deaths, r.reservations, r.usersEmpties, r.stalled,
          int(r.faults.size()), qPrintable(r.where), r.seconds);
    QVERIFY2(r.faults.isEmpty(), qPrintable(QStringLiteral("%1 faults:\n  ").arg(r.faults.size())
                                            + r.faults.mid(0, 12).join(QStringLiteral("\n  "))));
}

QString matrix()
{
    QStringList kindNames;
    for (const Kind &k : kinds())
        kindNames << k.name;
    QStringList ops;
    for (const Row &row : rowsRun()) {
        if (!ops.contains(row.operation))
            ops << row.operation;
    }
    int width = 10;
    for (const QString &o : qAsConst(ops))
        width = qMax(width, o.size());
    QString out = QStringLiteral("%1").arg(QString(), -width);
    for (const QString &k : qAsConst(kindNames))
        out += QStringLiteral(" | %1").arg(k);
    out += QLatin1Char('\n');
    // Totals by where the rows ran: the file system of each, and whether
    // it was mounted again.
    struct Total {
        int cells = 0, steps = 0, deaths = 0, faults = 0, skipped = 0;
        double seconds = 0;
    };
    QMap<QString, Total> totals;
    for (const QString &o : qAsConst(ops)) {
        out += QStringLiteral("%1").arg(o, -width);
        for (const QString &k : qAsConst(kindNames)) {
            QString cell = QStringLiteral("-");
            for (const Row &row : rowsRun()) {
                if (row.operation != o || row.kind != k)
                    continue;
                const Result &x = row.result;
                const QString place = x.where.section(QLatin1Char('('), -1).chopped(1)
                                      + (k.contains(QLatin1String("mounted again")) ? QStringLiteral(", mounted again")
                                                                                    : QString());
                Total &t = totals[x.skipped.isEmpty() ? place : QStringLiteral("skipped")];
                if (!x.skipped.isEmpty()) {
                    cell = QStringLiteral("skipped");
                    ++t.skipped;
                    continue;
                }
                cell = QStringLiteral("%1 steps, %2 deaths%3")
                           .arg(x.steps)
                           .arg(x.deaths)
                           .arg(x.faults.isEmpty() ? QString() : QStringLiteral(", %1 FAULTS").arg(x.faults.size()));
                t.steps += x.steps;
                t.deaths += x.deaths;
                t.faults += x.faults.size();
                t.seconds += x.seconds;
                ++t.cells;
            }
            out += QStringLiteral(" | %1").arg(cell, -k.size());
        }
        out += QLatin1Char('\n');
    }
    out += QStringLiteral("%1 operations x %2 kinds, every %3. step tried\n").arg(ops.size()).arg(kindNames.size()).arg(stride());
    for (auto it = totals.constBegin(); it != totals.constEnd(); ++it) {
        if (it.key() == QLatin1String("skipped"))
            out += QStringLiteral("skipped: %1 cells\n").arg(it.value().skipped);
        else
            out += QStringLiteral("on %1: %2 cells, %3 steps, %4 deaths, %5 faults, %6 s\n")
                       .arg(it.key())
                       .arg(it.value().cells)
                       .arg(it.value().steps)
                       .arg(it.value().deaths)
                       .arg(it.value().faults)
                       .arg(it.value().seconds, 0, 'f', 1);
    }
    return out;
}

}  // namespace CrashPoints
