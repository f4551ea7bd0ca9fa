/*
 * Draws the common frame of the status-line widgets and drives their two pulse properties. A
 * subclass creates its pulses with makePulse on the pError or pWarning property, starts them with
 * startPulse, and reads pError() and pWarning() in its paintEvent to choose an overlay colour.
 * Each setter calls update(), so every animation step repaints the widget. stopPulses halts both
 * animations and zeroes both properties, so no overlay is left behind.
 */
#include "link/blsbbase.h"

#include <QApplication>
#include <QPainter>
#include <QPropertyAnimation>

BLSBBase::BLSBBase(QWidget *parent) : QWidget(parent) {}

void BLSBBase::setPError(int v)
{
    m_pError = v;
    update();
}

void BLSBBase::setPWarning(int v)
{
    m_pWarning = v;
    update();
}

bool BLSBBase::errorPulseRunning() const
{
    // The null check matters because a subclass may create only one of the pulses, as the GPS
    // widget does.
    return m_errorPulse && m_errorPulse->state() == QAbstractAnimation::Running;
}

bool BLSBBase::warningPulseRunning() const
{
    return m_warningPulse && m_warningPulse->state() == QAbstractAnimation::Running;
}

QPropertyAnimation *BLSBBase::makePulse(const QByteArray &property, int peak,
                                        std::function<void()> finished)
{
    // The animation is parented to the widget, so it is deleted along with it.
    auto *a = new QPropertyAnimation(this, property, this);
    a->setDuration(1000);
    a->setStartValue(0);
    // With a peak of 255, the property climbs from 0 to 255 over the first 500 ms and falls back
    // to 0 at 1000 ms.
    a->setKeyValueAt(0.5, peak);
    a->setEndValue(0);
    // The callback lets the subclass decide whether to start the next beat, which is how a pulse
    // repeats.
    connect(a, &QAbstractAnimation::finished, this, std::move(finished));
    return a;
}

void BLSBBase::startPulse(QPropertyAnimation *pulse)
{
    // Calling start() on a running animation would restart it from 0, so repeated reports keep a
    // single beat going.
    if (pulse && pulse->state() != QAbstractAnimation::Running)
        pulse->start();
}

void BLSBBase::stopPulses()
{
    for (QPropertyAnimation *pulse : {m_errorPulse, m_warningPulse})
        if (pulse)
            pulse->stop();
    // A stopped animation leaves its property at its mid-pulse value, so both properties are
    // zeroed here.
    setPError(0);
    setPWarning(0);
}

void BLSBBase::paintFrame(const QString &label, const QString &value, const QColor &overlay,
                          const QFont *font)
{
    QPainter p(this);
    p.setPen(Qt::NoPen);
    p.setBrush(QApplication::palette().brush(QPalette::Window));
    p.drawRect(rect());
    if (overlay.isValid()) {
        p.setBrush(overlay);
        p.drawRect(rect());
    }
    p.setPen(Qt::black);
    if (font)
        p.setFont(*font);
    // In the 300-pixel status-line menu the texts keep a 5-pixel margin.
    const QRect r = width() == 300 ? rect().adjusted(5, 5, -5, -5) : rect();
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, label);
    p.drawText(r, Qt::AlignRight | Qt::AlignVCenter, value);
}
