/*
 * The GPS widget of the status line: it stores the satellite count, but its text shows only the
 * quality.
 */
#pragma once
#include "link/blsbbase.h"

class BLSBGPS : public BLSBBase {
    Q_OBJECT
public:
    explicit BLSBGPS(QWidget *parent = nullptr);
    int quality() const { return m_quality; }
    int satellites() const { return m_satellites; }
    QString valueText() const
    {
        return m_known ? QStringLiteral("%1%").arg(m_quality) : QStringLiteral("-");
    }

signals:
    void status(int code);

public slots:
    void setGPSQuality(int q);
    void setGPSSatellite(int n);
    // Nothing told yet (a new aircraft): "-", no pulse, code withdrawn.
    void clear();

private slots:
    void pErrorFinished();

protected:
    void paintEvent(QPaintEvent *) override;

private:
    int m_quality = 0;
    int m_satellites = 0;
    // The flag starts true, so "0%" shows until clear() is called.
    bool m_known = true;  // zero until cleared
};
