#include "support/tickgaps.h"

#include "support/testkit.h"

namespace KorvelTest {

TickGaps::TickGaps(int intervalMs, QObject *parent) : QObject(parent)
{
    m_timer.setInterval(intervalMs);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &TickGaps::tick);
}

void TickGaps::start()
{
    m_clock.start();
    m_last = 0;
    m_lastQueued = queuedMs();
    m_maxGap = m_maxAt = 0;
    m_ticks = 0;
    m_timer.start();
}

void TickGaps::stop()
{
    if (!m_timer.isActive())
        return;
    tick();  // a thread still held counts up to now
    m_timer.stop();
}

void TickGaps::tick()
{
    const qint64 now = m_clock.elapsed(), queued = queuedMs();
    const qint64 gap = (now - m_last) - (queued - m_lastQueued);
    if (gap > m_maxGap) {
        m_maxGap = gap;
        m_maxAt = m_last;
    }
    m_last = now;
    m_lastQueued = queued;
    ++m_ticks;
}

QString TickGaps::describe() const
{
    return QStringLiteral("longest %1 ms without a timer, from +%2 s (%3 runs in %4 s)")
        .arg(m_maxGap)
        .arg(m_maxAt / 1000.0, 0, 'f', 3)
        .arg(m_ticks)
        .arg(m_last / 1000.0, 0, 'f', 1);
}

LoggedTickGaps::~LoggedTickGaps()
{
    stop();
    qInfo().noquote() << "window's thread:" << describe();
}

}  // namespace KorvelTest
