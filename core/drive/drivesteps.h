#pragma once
// Work whose steps lie on several drives: an export of many files (each log
// or photo read on its own drive, each file written on the target's), a
// search of folders on several drives. Each step runs on the thread of the
// drive its path lies on (DriveWork) with its own deadline (deadlineFor() for
// one that moves many bytes); a step past it is told by waits(path), so the
// window's notice names the drive that holds it, and answered() once no step
// waits any more. Steps may run side by side (a read on one drive beside a
// write on another); then() of each gets its result here, on this object's
// thread, also after cancel(): the caller decides what comes next.
//
// A step takes a DriveGate and can be taken back while it is queued, and
// while it runs until it passes the gate: a step that only reads, or writes
// a temporary, never passes it; the step that names a file passes it just
// before. How steps reach their drives is the Starter's: by default
// DriveWork::start, which nobody is asked about when a window closes;
// DriveWrites::steps() registers each step as a write of the window, so
// closing it or the program while one waits asks.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "core/drive/drivework.h"

class DriveSteps : public QObject
{
    Q_OBJECT
public:
    // A step's result as it leaves its drive's thread, and what failed in
    // it (DriveWork::failureOf), for whoever tells it once its window is
    // gone.
    struct Handed {
        std::shared_ptr<void> result;
        QString failure;
        QString failed() const { return failure; }
    };
    using StepWork = std::function<Handed(const DriveGate &)>;

    // Hands steps to their drives' threads.
    class Starter
    {
    public:
        virtual ~Starter() = default;
        // As DriveWork::start: done(handed) on context's thread once the
        // work ended (not once context is gone), late() at the deadline.
        virtual DriveJob start(const QString &path, QObject *context, StepWork work,
                               std::function<void(Handed)> done, std::function<void()> late, int deadlineMs);
        // Takes back a step not past its gate (DriveJob::withdraw).
        virtual bool withdraw(DriveJob &job);
    };

    // Steps handed by starter (DriveWork's own when null).
    explicit DriveSteps(QObject *parent = nullptr, std::unique_ptr<Starter> starter = {});
    // Steps still to be taken back go with it; the others end unseen.
    ~DriveSteps() override;

    // The deadline of a step that reads or writes bytes: the drive's usual
    // one, and a millisecond more for every 4 KB, a slow card's pace, so a
    // large file on a drive that is only slow is not said to hang.
    static int deadlineFor(qint64 bytes);

    // Runs work(gate) on the drive of path; then(result) runs here once it
    // ended, unless it was taken back (cancel(), the window closed without
    // it, this object gone).
    template <typename Work, typename Then>
    void run(const QString &path, Work work, Then then, int deadlineMs = DriveWork::kDeadlineMs)
    {
        using R = std::invoke_result_t<Work, const DriveGate &>;
        const quint64 id = ++m_lastId;
        auto started = std::make_shared<std::atomic<bool>>(false);
        m_steps.append({id, path, DriveJob(), started, false});
        const DriveJob job = m_starter->start(
            path, this,
            [started, work = std::move(work)](const DriveGate &gate) mutable {
                started->store(true);
                auto result = std::make_shared<R>(work(gate));
                Handed handed;
                handed.failure = DriveWork::failureOf(*result);
                handed.result = std::move(result);
                return handed;
            },
            [this, id, then = std::move(then)](Handed handed) mutable {
                if (ended(id))
                    then(std::move(*std::static_pointer_cast<R>(handed.result)));
            },
            [this, id] { wentLate(id); }, deadlineMs);
        for (Step &s : m_steps)
            if (s.id == id)
                s.job = job;
        emit stepsChanged();
    }

    // No further step is wanted: each step under way is taken back while it
    // has not started, or waits past its deadline (its drive does not
    // answer) and has not passed its gate; one that runs on a drive that
    // answers is let end, so what it read or wrote still counts. True when
    // nothing runs any more (no then() comes); else the then() of those let
    // end comes, within their deadline as a rule. Called again once one of
    // them went late, it takes that one back too.
    bool cancel();
    bool isCancelled() const { return m_cancelled; }
    bool isRunning() const { return !m_steps.isEmpty(); }
    // A step under way is past its deadline.
    bool isLate() const;
    // Some step went past its deadline since the work began.
    bool wasLate() const { return m_wasLate; }
    // The paths of the steps under way, and of those past their deadline.
    QStringList paths() const;
    QStringList latePaths() const;

signals:
    // A step went past its deadline: path is where it works.
    void waits(const QString &path);
    // No step waits past its deadline any more.
    void answered();
    // A step began or ended.
    void stepsChanged();

private:
    struct Step {
        quint64 id = 0;
        QString path;
        DriveJob job;
        std::shared_ptr<std::atomic<bool>> started;
        bool late = false;
    };
    bool ended(quint64 id);
    void wentLate(quint64 id);
    // Takes the step out of those under way; answered() when it was the
    // last that waited.
    void remove(int index);

    std::unique_ptr<Starter> m_starter;
    QVector<Step> m_steps;  // under way
    quint64 m_lastId = 0;
    bool m_wasLate = false;
    bool m_cancelled = false;
};
