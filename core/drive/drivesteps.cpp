/*
 * Tracks the steps of one piece of work that a Starter hands to drives' threads, each keyed by an
 * id from run(). A step stays in m_steps from run() until its done callback reaches ended() or
 * cancel() withdraws it. wentLate() marks a step and emits waits(), and remove() emits answered()
 * once the last late step leaves. A step already removed by cancel() makes ended() return false,
 * so its then() never runs.
 */
#include "core/drive/drivesteps.h"

DriveJob DriveSteps::Starter::start(const QString &path, QObject *context, StepWork work,
                                    std::function<void(Handed)> done, std::function<void()> late, int deadlineMs)
{
    return DriveWork::start(path, context, std::move(work), std::move(done), std::move(late), deadlineMs);
}

bool DriveSteps::Starter::withdraw(DriveJob &job)
{
    return job.withdraw();
}

DriveSteps::DriveSteps(QObject *parent, std::unique_ptr<Starter> starter)
    : QObject(parent), m_starter(starter ? std::move(starter) : std::make_unique<Starter>())
{
}

DriveSteps::~DriveSteps()
{
    for (Step &s : m_steps)
        m_starter->withdraw(s.job);
}

int DriveSteps::deadlineFor(qint64 bytes)
{
    // Negative sizes count as 0. For example, 4 MB (4194304 bytes) adds 1024 ms, giving 2024 ms.
    const qint64 ms = DriveWork::kDeadlineMs + qMax<qint64>(0, bytes) / 4096;
    // Capped at one hour, which also keeps the value within int range.
    return int(qMin<qint64>(ms, 3600 * 1000));
}

bool DriveSteps::ended(quint64 id)
{
    for (int i = 0; i < m_steps.size(); ++i) {
        if (m_steps.at(i).id == id) {
            remove(i);
            return true;
        }
    }
    return false;  // taken back meanwhile
}

void DriveSteps::remove(int index)
{
    const bool wasLate = m_steps.at(index).late;
    m_steps.removeAt(index);
    // Only removing the last late step emits answered(); removing a step that was on time never
    // does.
    if (wasLate && !isLate())
        emit answered();
    emit stepsChanged();
}

void DriveSteps::wentLate(quint64 id)
{
    for (Step &s : m_steps) {
        if (s.id != id)
            continue;
        s.late = true;
        m_wasLate = true;
        emit waits(s.path);
        return;
    }
}

bool DriveSteps::cancel()
{
    m_cancelled = true;
    // Walks backwards so that remove(i) does not shift the steps still to be visited.
    for (int i = m_steps.size() - 1; i >= 0; --i) {
        Step &s = m_steps[i];
        // A step on a drive that answers ends within its deadline.
        if (s.started->load() && !s.late)
            continue;
        if (m_starter->withdraw(s.job))
            remove(i);
    }
    return m_steps.isEmpty();
}

bool DriveSteps::isLate() const
{
    for (const Step &s : m_steps)
        if (s.late)
            return true;
    return false;
}

QStringList DriveSteps::paths() const
{
    QStringList out;
    for (const Step &s : m_steps)
        if (!out.contains(s.path))
            out << s.path;
    return out;
}

QStringList DriveSteps::latePaths() const
{
    QStringList out;
    for (const Step &s : m_steps)
        if (s.late && !out.contains(s.path))
            out << s.path;
    return out;
}
