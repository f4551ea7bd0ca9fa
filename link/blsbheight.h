/*
 * The height widget of the status line: it shows relative and absolute height in metres with two
 * decimals, each as "-" until it is reported, and it has no pulses.
 */
#pragma once
#include "link/blsbbase.h"

class BLSBHeight : public BLSBBase {
    Q_OBJECT
public:
    explicit BLSBHeight(QWidget *parent = nullptr) : BLSBBase(parent) {}
    QString valueText() const
    {
        if (!m_relativeKnown && !m_absoluteKnown)
            return QStringLiteral("-");
        const auto metres = [](bool known, double h) {
            // For example, a known relative height of 12.5 with no absolute height gives "12.50m
            // rel. / - abs.".
            return known ? QStringLiteral("%1m").arg(h, 0, 'f', 2) : QStringLiteral("-");
        };
        return QStringLiteral("%1 rel. / %2 abs.")
            .arg(metres(m_relativeKnown, m_relative), metres(m_absoluteKnown, m_absolute));
    }

public slots:
    void setAbsoluteHeight(double h)
    {
        m_absolute = h;
        m_absoluteKnown = true;
        update();
    }
    void setRelativeHeight(double h)
    {
        m_relative = h;
        m_relativeKnown = true;
        update();
    }
    // Nothing told yet (a new aircraft): "-".
    void clear()
    {
        m_relativeKnown = m_absoluteKnown = false;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QFont f(QStringLiteral("Helvetica"), 12);
        paintFrame(tr("Height:"), valueText(), QColor(), &f);
    }

private:
    double m_absolute = 0;
    double m_relative = 0;
    // Both flags start true, so "0.00m rel. / 0.00m abs." shows until clear() is called.
    bool m_absoluteKnown = true, m_relativeKnown = true;  // zeros until cleared
};
