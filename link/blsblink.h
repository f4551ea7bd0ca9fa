#pragma once
#include "link/blsbbase.h"

class BLSBLink : public BLSBBase {
    Q_OBJECT
public:
    explicit BLSBLink(QWidget *parent = nullptr);
    int quality() const { return m_quality; }
    QString valueText() const
    {
        return m_known ? QStringLiteral("%1%").arg(m_quality) : QStringLiteral("-");
    }

signals:
    void status(int code);

public slots:
    void setLinkQuality(int q);
    // Nothing told yet (a new aircraft): "-", no pulse, codes withdrawn.
    void clear();

private slots:
    void pErrorFinished();
    void pWarningFinished();

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void reevaluate();
    int m_quality = 0;
    bool m_known = true;  // zero until cleared
};
