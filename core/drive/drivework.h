#pragma once
// Work on a drive (a listing, an open, a read of a workspace folder) runs on
// a thread of that drive's own. A drive that stops answering (a stalled USB
// reader, a share, a FUSE driver stopped) holds a call in the kernel without
// limit: here it holds only its drive's thread, never the window's. Past a
// deadline the caller is told the drive does not answer; the result still
// comes once the drive answers, unless the work was withdrawn before it
// started. Threads stuck in the kernel are left behind at exit.
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

struct DriveJobState;

// Handed to work that can still be taken back while it runs, up to the step
// after which its change stands (a save's file about to take its name):
// the work calls pass() just before that step. False when the job was
// withdrawn meanwhile: the work then undoes what it did so far (the write
// door drops its temporary) and ends, and its result is told to nobody.
class DriveGate
{
public:
    bool pass() const;

private:
    friend class DriveWork;
    explicit DriveGate(DriveJobState *state) : m_state(state) {}
    DriveJobState *m_state;
};

// One piece of work handed to a drive's thread. A job still queued (behind
// work the drive holds) can be withdrawn: it then never runs, and nothing
// of it is told. So can one whose work takes a DriveGate, until it passes
// it. Any other that started cannot be stopped: its result is told when it
// ends, however late. Copies share the job.
class DriveJob
{
public:
    DriveJob() = default;
    // True when the work had not started, or had not passed its gate: it
    // changes nothing then. False once it runs past that point or ran (its
    // result still comes), and for an empty job.
    bool withdraw();
    // Whether withdraw() would succeed now.
    bool canWithdraw() const;
    bool isValid() const { return bool(m_state); }
    // Its result was handed over, or it was withdrawn and let go.
    bool ended() const;
    // Its deadline passed before it ended.
    bool late() const;
    bool withdrawn() const;
    bool operator==(const DriveJob &other) const { return m_state == other.m_state; }

private:
    friend class DriveWork;
    explicit DriveJob(std::shared_ptr<DriveJobState> state) : m_state(std::move(state)) {}
    std::shared_ptr<DriveJobState> m_state;
};

class DriveWork : public QObject
{
    Q_OBJECT
public:
    // How long work may take before its drive is said not to answer.
    static constexpr int kDeadlineMs = 1000;

    // What work() returns, whether it takes a DriveGate or nothing.
    template <typename Work>
    using ResultOf = typename std::conditional_t<std::is_invocable_v<Work, const DriveGate &>,
                                                 std::invoke_result<Work, const DriveGate &>,
                                                 std::invoke_result<Work>>::type;

    // The one instance, living on the application's thread; its signals
    // tell every window at once.
    static DriveWork *instance();

    // The drive a path lies on: the mount point of the deepest mount that
    // holds it, read from the kernel's mount table (never from the drive).
    static QString driveOf(const QString &path);
    // The kernel's id of that mount and its point, as "<id> <point>": a
    // stick mounted where another one was (lazily unmounted, its driver
    // still stuck) is another drive with a thread of its own.
    static QString mountKeyOf(const QString &path);
    // mountKeyOf of each path, from one reading of the kernel's table;
    // without following links in them (paths that followedPath gave: a
    // look at a changed table then costs no call on a path).
    static QStringList mountKeysOf(const QStringList &paths, bool followLinks = true);
    // The path made absolute, its links followed as far as drives that
    // always answer (as the work for it is placed). Asks no drive.
    static QString followedPath(const QString &path);
    // The names in a folder that other drives are mounted on, from the
    // kernel's mount table: a look at such a name (its size, its time)
    // asks that drive, so a listing of the folder leaves them unlooked at.
    static QStringList mountsIn(const QString &folder);
    // Each visible name in a folder (hidden ones left out) with its path and
    // whether another drive is mounted on it; the walk itself looks at no
    // name, so a mount point's drive is not asked. Run on the folder's drive.
    static void eachName(const QString &folder,
                         const std::function<void(const QString &name, const QString &path, bool mountPoint)> &each);

    // Runs work() on the thread of the drive `path` lies on; done(result)
    // then runs on context's thread, unless context is gone by then. When
    // work has not ended after deadlineMs, late() runs there first, once.
    // The job can be withdrawn while it waits behind other work, and while
    // it runs when work takes a DriveGate (work(gate)) and has not passed it.
    template <typename Work, typename Done>
    static DriveJob start(const QString &path, QObject *context, Work work, Done done,
                          std::function<void()> late = {}, int deadlineMs = kDeadlineMs)
    {
        using R = ResultOf<Work>;
        constexpr bool gated = std::is_invocable_v<Work, const DriveGate &>;
        return startErased(
            path, context,
            [work = std::move(work), done = std::move(done)](const DriveGate &gate) mutable
            -> std::function<void()> {
                std::shared_ptr<R> result;
                if constexpr (gated)
                    result = std::make_shared<R>(work(gate));
                else
                    result = std::make_shared<R>(work());
                return [done = std::move(done), result]() mutable { done(std::move(*result)); };
            },
            gated, std::move(late), deadlineMs);
    }

    // start() for a caller that keeps no handle.
    template <typename Work, typename Done>
    static void run(const QString &path, QObject *context, Work work, Done done,
                    std::function<void()> late = {}, int deadlineMs = kDeadlineMs)
    {
        start(path, context, std::move(work), std::move(done), std::move(late), deadlineMs);
    }

    // How long the window waits for a drive with its input held, so that a
    // second click does not start the same work inside the wait: a drive
    // that answers has answered by then, and the caller goes on as if the
    // work had run at once. Past it the caller goes on without the answer,
    // and is told it when it comes.
    static constexpr int kGraceMs = 100;
    // The moment in use; tests set it to 0 to meet every drive as one that
    // answers late.
    static int graceMs();
    static void setGraceMs(int ms);

    // Waits for a job at most graceMs() while the window's timers and
    // painting go on (not its input): true once its done() ran, false when
    // the moment passed first (or it was withdrawn); done() then runs when
    // the job ends, late() at its deadline. A wait begun inside another
    // (by the first job's result) takes what is left of that one's moment:
    // input is never held longer.
    static bool wait(const DriveJob &job);
    // The same for jobs that run side by side (on their drives' threads):
    // one moment for all of them; true once every done() ran.
    static bool wait(const QList<DriveJob> &jobs);

    // For a caller that cannot go on without the answer (a dialog about to
    // show what a folder holds, a look before OK): runs work on the drive's
    // thread and waits for it as wait() does. done(result) runs once the
    // work ended within deadlineMs, done(empty) once the deadline passed
    // first: the work is then withdrawn if it has not started, and a result
    // that comes later is dropped (a look changes nothing). When the drive
    // answered within the moment done() has run when ask() returns; else it
    // runs later, on context's thread, never once context is gone. The job
    // has ended() once done() ran with the result. A change (a rename, a
    // delete) uses start() and wait() instead, so that its late result is
    // told.
    template <typename Work, typename Done>
    static DriveJob ask(const QString &path, QObject *context, Work work, Done done,
                        int deadlineMs = kDeadlineMs)
    {
        using R = std::invoke_result_t<Work>;
        struct Asked {
            DriveJob job;
            bool told = false;
            Done done;
        };
        auto asked = std::make_shared<Asked>(Asked{DriveJob(), false, std::move(done)});
        asked->job = start(
            path, context, std::move(work),
            [asked](R result) {
                if (!std::exchange(asked->told, true))
                    asked->done(std::optional<R>(std::move(result)));
            },
            [asked] {
                if (std::exchange(asked->told, true))
                    return;
                asked->job.withdraw();
                asked->done(std::optional<R>());
            },
            deadlineMs);
        const DriveJob job = asked->job;
        wait(job);
        return job;
    }

    // ask() for the program's start, before any window takes input (the
    // workspace looked at before the first window opens): waited for until
    // it is answered, at the latest at the deadline, the events going on,
    // input included, as nothing can yet be started twice. Empty when the
    // drive did not answer in time.
    template <typename Work>
    static std::optional<std::invoke_result_t<Work>> askAtStart(const QString &path, Work work,
                                                               int deadlineMs = kDeadlineMs)
    {
        using R = std::invoke_result_t<Work>;
        auto answer = std::make_shared<std::optional<std::optional<R>>>();
        ask(path, instance(), std::move(work), [answer](std::optional<R> r) { *answer = std::move(r); },
            deadlineMs);
        waitAtStart([answer] { return answer->has_value(); });
        return std::move(**answer);
    }
    // The wait of askAtStart: the events run, input included, until
    // answered() holds (each answer comes through them). Only before any
    // window takes input.
    static void waitAtStart(const std::function<bool()> &answered);

    // Whether the drive of `path` is one that may stop answering (a stick,
    // a card, a share, a FUSE driver; one whose work is late now), not one
    // of the machine's own disks or memory. Asks no drive.
    static bool mayHang(const QString &path);
    // Whether no work handed to the drive of `path` waits, runs, or has its
    // result still on the way (a test stops a drive once it is idle).
    static bool idle(const QString &path);
    // Whether work on the drive of `path` is past its deadline now.
    static bool hung(const QString &path);
    // The drives whose work is past its deadline now.
    static QStringList hungDrives();
    // The paths that work past its deadline on the drive of `path` was
    // given, oldest first: what a notice names.
    static QStringList latePaths(const QString &path);

    // What failed, read from work's result: a QString (empty: done), a bool
    // (true: done), or a type with a QString failed() const; anything else
    // does not fail.
    template <typename R>
    static QString failureOf(const R &result)
    {
        if constexpr (std::is_same_v<R, QString>)
            return result;
        else if constexpr (std::is_same_v<R, bool>)
            return result ? QString() : tr("it could not be done");
        else if constexpr (HasFailed<R>::value)
            return result.failed();
        else
            return QString();
    }

    // At exit: waits at most msecs for the drives' threads and the shared
    // pool to end their work; false when some is stuck (in the kernel, on a
    // drive that does not answer) and left behind. The user's quit waits on
    // it: short.
    static bool shutdown(int msecs = 500);

    // The end of a program's main(): made right after the application, so
    // that it goes after everything else of main() but before the
    // application, which would wait without limit for shared work stuck on a
    // drive that does not answer. end() waits as shutdown() does; when work
    // is left behind, the program ends as this goes, with code, its output
    // flushed (write its log and settings before end()).
    class EndsAtOnce
    {
    public:
        EndsAtOnce() = default;
        ~EndsAtOnce();
        EndsAtOnce(const EndsAtOnce &) = delete;
        EndsAtOnce &operator=(const EndsAtOnce &) = delete;
        // Returns code, for main() to return.
        int end(int code, int msecs = 500);

    private:
        bool m_stuck = false;
        int m_code = 0;
    };

signals:
    // A drive's work went past its deadline, or all of it ended since.
    void driveHangs(const QString &drive);
    void driveAnswers(const QString &drive);

private:
    template <typename R, typename = void>
    struct HasFailed : std::false_type {};
    template <typename R>
    struct HasFailed<R, std::void_t<decltype(std::declval<const R &>().failed())>> : std::true_type {};

    DriveWork() = default;
    static DriveJob startErased(const QString &path, QObject *context,
                                std::function<std::function<void()>(const DriveGate &)> work, bool gated,
                                std::function<void()> late, int deadlineMs);
};
