/*
 * Shows the battery's charge as a percentage together with its voltage. A charge below 10 raises
 * code 15 and a red pulse; a charge from 10 to 39 raises code 5 and a yellow pulse. Each code's
 * negative withdraws it, and clear withdraws both. Each pulse's finished handler restarts it only
 * while the last reported quality stays in its band, so the overlay beats once a second until the
 * quality leaves that band.
 */
#include "link/blsbbattery.h"

#include <QPropertyAnimation>

BLSBBattery::BLSBBattery(QWidget *parent) : BLSBBase(parent)
{
    m_errorPulse = makePulse("pError", 255, [this] { pErrorFinished(); });
    m_warningPulse = makePulse("pWarning", 255, [this] { pWarningFinished(); });
}

QString BLSBBattery::valueText() const
{
    // When only one value is known, the other shows as a dash, for example "80% / -".
    if (!m_qualityKnown && !m_voltageKnown)
        return QStringLiteral("-");
    const QString dash = QStringLiteral("-");
    return QStringLiteral("%1 / %2")
        .arg(m_qualityKnown ? QStringLiteral("%1%").arg(m_quality) : dash,
             m_voltageKnown ? QStringLiteral("%1V").arg(m_voltage) : dash);
}

void BLSBBattery::clear()
{
    m_quality = 0;
    m_voltage = 0;
    m_qualityKnown = m_voltageKnown = false;
    stopPulses();
    emit status(-15);
    emit status(-5);
    update();
}

void BLSBBattery::setBatteryVoltage(double v)
{
    m_voltage = v;
    m_voltageKnown = true;
    update();
}

void BLSBBattery::setBatteryQuality(int q)
{
    m_quality = q;
    m_qualityKnown = true;
    if (q < 10) {
        emit status(-5);
        emit status(15);
        startPulse(m_errorPulse);
    } else if (q <= 39) {
        // No yellow pulse starts over a running red one. If the charge rises from 8 to 20, the red
        // beat finishes, its handler sees 20 and does not restart it, and the yellow pulse waits
        // for the next report.
        if (!errorPulseRunning() && !warningPulseRunning())
            startPulse(m_warningPulse);
        emit status(5);
        emit status(-15);
    } else {
        emit status(-15);
        emit status(-5);
    }
    update();
}

void BLSBBattery::batteryState(int) {}

void BLSBBattery::pErrorFinished()
{
    if (m_qualityKnown && m_quality < 10)
        startPulse(m_errorPulse);
}

void BLSBBattery::pWarningFinished()
{
    if (m_qualityKnown && m_quality >= 10 && m_quality <= 39)
        startPulse(m_warningPulse);
}

void BLSBBattery::paintEvent(QPaintEvent *)
{
    QColor overlay;
    // The red overlay wins over the yellow one when both are non-zero.
    if (pError() != 0)
        overlay = QColor(255, 0, 0, qBound(0, pError(), 255));
    else if (pWarning() != 0)
        overlay = QColor(255, 215, 0, qBound(0, pWarning(), 255));
    paintFrame(tr("Battery:"), valueText(), overlay);
}
