/*
 * A function-local static Shared holds the reading ring, the last raw value and the alarm levels
 * for every sensor object. Each object keeps its own two calibration points, turns the ring's mean
 * into %LEL in updateLel() and emits the result.
 */
#include "link/gassensor.h"

#include <QContiguousCache>
#include <cmath>

#include "core/data.h"
#include "core/settingskeys.h"

namespace {
struct Shared {
    int lastRaw = 4095;
    int warnLow = 10;
    int warnHigh = 20;
    // The ring holds ten readings. Appending an eleventh drops the oldest.
    QContiguousCache<int> ring{10};
};
Shared &shared()
{
    static Shared s;
    return s;
}
}  // namespace

GasSensor::GasSensor(QObject *parent)
    : QObject(parent)
{
    loadCalibration();
}

void GasSensor::loadCalibration()
{
    const SettingsStore *s = Data::instance()->settings();
    m_lel10 = s->value(Setting::Lel10PercentValue).toInt();
    m_lel50 = s->value(Setting::Lel50PercentValue).toInt();
    // Loading a calibration also overwrites the shared alarm levels for every sensor object.
    shared().warnLow = s->value(Setting::LelWarnLow).toInt();
    shared().warnHigh = s->value(Setting::LelWarnHigh).toInt();
}

void GasSensor::setRawValue(int raw)
{
    addReading(raw);
    showReading(raw);
}

void GasSensor::addReading(int raw)
{
    // The last raw value is kept even for the no-sensor reading, so rawValue() reports it.
    shared().lastRaw = raw;
    // "No sensor" is not a gas reading: it must neither dilute the average
    // nor raise an alarm.
    if (raw != NoSensorReading)
        shared().ring.append(raw);
}

void GasSensor::showReading(int raw)
{
    if (raw != NoSensorReading)
        updateLel();
    emit valueChanged(raw);
}

void GasSensor::setLel10RawValue(int raw)
{
    m_lel10 = raw;
    updateLel();
}

void GasSensor::setLel50RawValue(int raw)
{
    m_lel50 = raw;
    updateLel();
}

void GasSensor::setCalibration(int lel10, int lel50)
{
    m_lel10 = lel10;
    m_lel50 = lel50;
    updateLel();
}

void GasSensor::updateLel()
{
    const QContiguousCache<int> &ring = shared().ring;
    int level = 0;
    // No reading yet, or a calibration without a span: no level to give.
    if (!ring.isEmpty() && m_lel50 != m_lel10) {
        qint64 sum = 0;
        for (int i = ring.firstIndex(); i <= ring.lastIndex(); ++i)
            sum += ring.at(i);
        const int mean = int(sum / ring.count());
        // A straight line through (lel10, 10) and (lel50, 50). With 175 and 280, the step is
        // 40/105, about 0.381, so a mean of 280 gives 50 and a mean of 200 gives 19.52, which is
        // truncated to 19.
        const float step = 40.0f / float(m_lel50 - m_lel10);
        const float value = (10.0f - float(m_lel10) * step) + float(mean) * step;
        if (std::isfinite(value) && std::fabs(value) < 1e9f)
            level = int(value);
    }
    // Levels under 5, including negative ones, are shown as 0.
    if (level < 5)
        level = 0;
    m_level = level;
    emit LELchanged(level);
}

int GasSensor::rawValue() { return shared().lastRaw; }
int GasSensor::warnLowLevel() { return shared().warnLow; }
int GasSensor::warnHighLevel() { return shared().warnHigh; }
void GasSensor::setWarnLowLevel(int level) { shared().warnLow = level; }
void GasSensor::setWarnHighLevel(int level) { shared().warnHigh = level; }

void GasSensor::clearReadings()
{
    shared().ring.clear();
    // The last reading goes back to the start value of a fresh Shared.
    shared().lastRaw = Shared().lastRaw;
}

void GasSensor::resetShared()
{
    shared() = Shared();
}
