#pragma once
// Saves under way on their drive's thread (DriveWork), known to the whole
// program: a window registers each save it starts, and whatever is about to
// close a window or the program asks here whether one still waits for its
// drive, and asks the user whether to wait for it or to go without it. A
// save is never said to have failed while it may still happen, and going
// without it withdraws it where it can still be taken back; one that can
// no longer be is said so before the choice, and its result is told when
// it comes (the run log, and told()).
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/drive/drivework.h"

class DriveSteps;
class QTimer;

class DriveWrites : public QObject
{
    Q_OBJECT
public:
    // The one instance, on the application's thread.
    static DriveWrites *instance();

    // A save now under way: what names it for the user ("the flight plan
    // "Harbour""), path is where it writes. The ticket ends it.
    static int begin(QObject *owner, const QString &what, const QString &path);
    // The save went past its drive's deadline (the user is told it waits).
    static void markLate(int ticket);
    static void end(int ticket);

    // Whether saves of owner (of anyone when owner is null) are under way;
    // those of its children count as its own.
    static bool pending(const QObject *owner = nullptr);
    // Whether one of them waits past its drive's deadline.
    static bool late(const QObject *owner = nullptr);
    // What they save, for the user, oldest first.
    static QStringList waiting(const QObject *owner = nullptr);

    // Runs work as DriveWork::start does, registered for as long as it runs:
    // also when owner is gone before it ends, or the user went without it
    // (done and late are then not called; the result goes to the run log
    // and told()). done runs before the registration ends, so whoever waits
    // for it finds owner as the save left it. The job is for
    // DriveWork::wait. Work that takes a DriveGate can be withdrawn until it
    // passes it (see askBeforeClosing). What failed is read from the result:
    // a QString (empty: done), a bool (true: done), or a type with a
    // QString failed() const.
    template <typename Work, typename Done>
    static DriveJob run(const QString &path, QObject *owner, const QString &what, Work work, Done done,
                        std::function<void()> late = {}, int deadlineMs = DriveWork::kDeadlineMs)
    {
        using R = DriveWork::ResultOf<Work>;
        const int ticket = begin(owner, what, path);
        const QPointer<QObject> alive(owner);
        DriveJob job = DriveWork::start(
            path, instance(), std::move(work),
            [ticket, alive, done = std::move(done)](R result) mutable {
                if (finished(ticket, DriveWork::failureOf(result)) && alive)
                    done(std::move(result));
                end(ticket);
            },
            [ticket, alive, late = std::move(late)] {
                markLate(ticket);
                if (alive && late)
                    late();
            },
            deadlineMs);
        attach(ticket, job);
        return job;
    }

    // run() for a save its caller waits for a moment, as DriveWork::wait
    // does (not at all while its drive is known to hang): the result when
    // it ended within it. Else empty: the caller goes on, late() runs when
    // the drive's deadline passes first, and told(result) when the result
    // comes (neither when owner is gone by then).
    template <typename Work, typename Told>
    static std::optional<DriveWork::ResultOf<Work>> runWaiting(const QString &path, QObject *owner,
                                                              const QString &what, Work work, Told told,
                                                              std::function<void()> late = {})
    {
        using R = DriveWork::ResultOf<Work>;
        struct State {
            bool waiting = false;
            std::optional<R> result;
        };
        auto state = std::make_shared<State>();
        const DriveJob job = run(path, owner, what, std::move(work),
                                 [state, told = std::move(told)](R result) mutable {
                                     if (state->waiting)
                                         state->result = std::move(result);
                                     else
                                         told(std::move(result));
                                 },
                                 std::move(late));
        if (!DriveWork::hung(path)) {
            state->waiting = true;
            DriveWork::wait(job);
            state->waiting = false;
        }
        return std::move(state->result);
    }

    // Work of many steps on drives (DriveSteps), each step registered as
    // run() registers a save: as what, of the window parent is in.
    static DriveSteps *steps(const QString &what, QObject *parent);

    // Withdraws a job of run() that has not started (DriveJob::withdraw):
    // it then no longer counts as under way.
    static bool withdraw(DriveJob &job);

    enum class Choice {
        Ended,  // nothing (any more) waits
        Wait,   // the user waits for the saves: close once they ended
        Leave,  // the user goes without them
        Stay,   // the user closed the question: nothing closes
        Later,  // not known yet whether they wait: again() asks once it is
    };
    // What closes: a window (a tab, a dialog) or the program.
    enum class Closing { Window, Program };
    // Before owner (everything when owner is null) closes: gives its saves
    // a moment (DriveWork::wait's, the window's input held), and asks about
    // those still waiting once their drive's deadline passed: wait for
    // them, or leave. The question says which of them can no longer be
    // taken back, keeps its text, size and buttons while it shows, and
    // closes by itself when they end; leaving withdraws the others
    // (leave()). Should one it said is not saved pass its gate meanwhile,
    // leaving asks anew, its leave button where the one clicked stood.
    // Before that deadline the answer is Later: the window stays open and
    // takes input, and again() runs once they ended or their deadline
    // passed, to close again (not when parent is gone by then; a later
    // Later for the same parent and owner takes its place).
    static Choice askBeforeClosing(QWidget *parent, const QObject *owner, Closing closing,
                                   std::function<void()> again);

    // For a dialog about to close while work of owner waits: asks as
    // askBeforeClosing() does; true when it may close now (nothing waits any
    // more, or the user goes without it). When the user waits for the work,
    // closeAgain() runs once it ended; it runs too when a question comes
    // only later (Later).
    static bool mayClose(QWidget *dialog, const QObject *owner, std::function<void()> closeAgain);

    // The question's words while saves wait.
    static QString waitingText(const QObject *owner, Closing closing = Closing::Window);
    // Whether a save of owner can no longer be taken back.
    static bool mayLand(const QObject *owner = nullptr);
    // The user goes without the saves of owner: those that can still be
    // taken back are withdrawn; the others end unseen by owner, their
    // results told in the run log and by told().
    static void leave(const QObject *owner);

signals:
    // A save ended (done has run); owner is null when it is gone.
    void ended(QObject *owner);
    // The result of a save that nobody waited for any more (its window
    // closed without it), for the user.
    void told(const QString &text);

private:
    DriveWrites() = default;
    // Goes without the saves of owner as the question answered said:
    // false, nothing left, when one can no longer be taken back that it
    // did not name among landing (those no longer to be stopped).
    static bool leaveAsShown(const QObject *owner, const QStringList &landing);
    // Runs the again() of closes that are decided now.
    static void retry();
    static QTimer *retrying();
    // Work ended: no longer counted as pending while done runs. False when
    // nobody waits for its result any more (it is told here then).
    static bool finished(int ticket, const QString &failure);
    static void attach(int ticket, const DriveJob &job);
};
