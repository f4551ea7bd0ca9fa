/*
 * Tracks the one step DriveSteps runs: begin numbers it, ended and wentLate ignore calls for any
 * other or finished step, and cancel withdraws a step not yet started or one running late.
 */
#include "core/drivesteps.h"

DriveSteps::DriveSteps(const QString &what, QObject *parent) : QObject(parent), m_what(what) {}

DriveSteps::~DriveSteps()
{
    if (m_running)
        DriveWrites::withdraw(m_job);
}

int DriveSteps::deadlineFor(qint64 bytes)
{
    // A 40 MB step (41943040 bytes) adds 10240 ms; a negative size adds nothing, and the sum is
    // capped at one hour.
    const qint64 ms = DriveWork::kDeadlineMs + qMax<qint64>(0, bytes) / 4096;
    return int(qMin<qint64>(ms, 3600 * 1000));
}

quint64 DriveSteps::begin(const QString &path, std::shared_ptr<std::atomic<bool>> started)
{
    m_path = path;
    m_started = std::move(started);
    m_running = true;
    m_late = false;
    // A new number makes any answer still coming from an earlier step miss.
    return ++m_step;
}

bool DriveSteps::ended(quint64 step)
{
    if (step != m_step || !m_running)
        return false;
    m_running = false;
    // answered only follows a waits of this same step.
    if (std::exchange(m_late, false))
        emit answered();
    return true;
}

void DriveSteps::wentLate(quint64 step)
{
    if (step != m_step || !m_running)
        return;
    m_late = true;
    m_wasLate = true;
    emit waits(m_path);
}

bool DriveSteps::cancel()
{
    m_cancelled = true;
    if (!m_running)
        return true;
    // A step on a drive that answers ends within its deadline: it is let
    // end, so what it read or wrote still counts.
    if (m_started && m_started->load() && !m_late)
        return false;
    if (!DriveWrites::withdraw(m_job))
        return false;
    m_running = false;
    if (std::exchange(m_late, false))
        emit answered();
    return true;
}
