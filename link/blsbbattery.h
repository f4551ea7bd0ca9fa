/*
 * The battery widget of the status line: its slots take voltage and quality reports, and it
 * repaints with a pulsing overlay and emits status codes for the quality band.
 */
#pragma once
#include "link/blsbbase.h"

class BLSBBattery : public BLSBBase {
    Q_OBJECT
public:
    explicit BLSBBattery(QWidget *parent = nullptr);
    int quality() const { return m_quality; }
    double voltage() const { return m_voltage; }
    QString valueText() const;

signals:
    void status(int code);

public slots:
    void setBatteryVoltage(double v);
    void setBatteryQuality(int q);
    void batteryState(int state);
    // Nothing told yet (a new aircraft): "-", no pulse, codes withdrawn.
    void clear();

private slots:
    void pErrorFinished();
    void pWarningFinished();

protected:
    void paintEvent(QPaintEvent *) override;

private:
    double m_voltage = 0;
    int m_quality = 0;
    // Both flags start true, so a new widget shows "0% / 0V" until clear() is called.
    bool m_voltageKnown = true, m_qualityKnown = true;  // zeros until cleared
};
