#pragma once
// Work of many steps on drives, one step at a time (an export of many files:
// each log read on its card's drive, each file written on the target's).
// Each step runs on the thread of the drive its path lies on and is
// registered with DriveWrites as what for as long as it runs, so closing the
// window or the program while one waits asks. A step takes a DriveGate and
// may be taken back until it passes it: a step that only reads, or writes a
// temporary, never passes it, and going without the work withdraws it; the
// step that names a file passes it just before. Past a step's deadline
// waits() tells the path it waits for, answered() once that step ended.
// then() of a step gets its result once it ended, also after cancel(): the
// caller decides what comes next (what was written so far may still be
// named, as the operator expects of a cancel).
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>
#include <utility>

#include "core/drivewrites.h"

class DriveSteps : public QObject
{
    Q_OBJECT
public:
    // what names the work for the question when its window closes; the
    // parent's window is that window.
    explicit DriveSteps(const QString &what, QObject *parent = nullptr);
    // A step still to be taken back goes with it; one past its gate ends
    // unseen, told by DriveWrites.
    ~DriveSteps() override;

    // The deadline of a step that reads or writes bytes: the drive's usual
    // one, and a millisecond more for every 4 KB, a slow card's pace, so a
    // large file on a drive that is only slow is not said to hang.
    static int deadlineFor(qint64 bytes);

    // Runs work(gate) on the drive of path; then(result) runs here once it
    // ended, unless it was withdrawn (cancel(), or its window closed without
    // it). One step at a time: the next is started from then().
    template <typename Work, typename Then>
    void run(const QString &path, Work work, Then then, int deadlineMs = DriveWork::kDeadlineMs)
    {
        using R = std::invoke_result_t<Work, const DriveGate &>;
        auto started = std::make_shared<std::atomic<bool>>(false);
        const quint64 step = begin(path, started);
        m_job = DriveWrites::run(
            path, this, m_what,
            [started, work = std::move(work)](const DriveGate &gate) mutable -> R {
                started->store(true);
                return work(gate);
            },
            [this, step, then = std::move(then)](R result) mutable {
                if (ended(step))
                    then(std::move(result));
            },
            [this, step] { wentLate(step); }, deadlineMs);
    }

    // No further step is wanted: the step under way is withdrawn while it
    // has not started, or waits past its deadline (its drive does not
    // answer), and has not passed its gate. True when nothing runs any more
    // (then() does not come); else its then() comes when it ends, within
    // its deadline as a rule.
    bool cancel();
    bool isCancelled() const { return m_cancelled; }
    bool isRunning() const { return m_running; }
    // The step under way is past its deadline.
    bool isLate() const { return m_late; }
    // Some step went past its deadline since the work began.
    bool wasLate() const { return m_wasLate; }
    DriveJob job() const { return m_job; }

signals:
    void waits(const QString &path);
    void answered();

private:
    quint64 begin(const QString &path, std::shared_ptr<std::atomic<bool>> started);
    bool ended(quint64 step);
    void wentLate(quint64 step);

    QString m_what;
    QString m_path;  // of the step under way
    DriveJob m_job;
    std::shared_ptr<std::atomic<bool>> m_started;
    quint64 m_step = 0;
    bool m_running = false;
    bool m_late = false;
    bool m_wasLate = false;
    bool m_cancelled = false;
};
