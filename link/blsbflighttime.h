/*
 * The flight-time widget of the status line: it shows seconds as hh:mm:ss in a 12-point font and
 * has no pulses.
 */
#pragma once
#include "link/blsbbase.h"

class BLSBFlighttime : public BLSBBase {
    Q_OBJECT
public:
    explicit BLSBFlighttime(QWidget *parent = nullptr) : BLSBBase(parent) {}
    // Because the count is an unsigned short, the largest value is 65535, which formats as
    // 18:12:15, so the hours always fit in two digits.
    static QString format(unsigned short seconds)
    {
        // For example, 3725 seconds formats as 01:02:05.
        return QStringLiteral("%1:%2:%3")
            .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
            .arg(seconds % 3600 / 60, 2, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    }
    QString valueText() const { return m_known ? format(m_seconds) : QStringLiteral("-"); }

public slots:
    void setFlighttime(unsigned short seconds)
    {
        m_seconds = seconds;
        m_known = true;
        update();
    }
    // Nothing told yet (a new aircraft): "-".
    void clear()
    {
        m_known = false;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QFont f(QStringLiteral("Helvetica"), 12);
        paintFrame(tr("Flighttime:"), valueText(), QColor(), &f);
    }

private:
    unsigned short m_seconds = 0;
    // The flag starts true, so "00:00:00" shows until clear() is called.
    bool m_known = true;  // zero until cleared
};
