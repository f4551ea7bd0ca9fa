#pragma once
// The database window's first page: totals over the whole workspace and the
// archive import.
#include <QWidget>

class QLabel;
class QToolButton;

class DBOverview : public QWidget
{
    Q_OBJECT
public:
    explicit DBOverview(QWidget *parent = nullptr);

    // Workspace folders that are not there: said on the page, and the totals
    // say they leave them out, so a pulled stick is never shown as empty.
    void setMissingFolders(const QStringList &folders);
    // Workspace folders whose drive does not answer: the totals leave them
    // out too (the window's drive notice says which).
    void setSilentFolders(const QStringList &folders);
    void setAmount(int photoTagger, int traces, int logs, int maps, int flightPlans, int thermal);
    void setDiskUsage(double photoTagger, double traces, double logs, double maps,
                      double flightPlans, double thermal);

    QLabel *amountLabel() const { return m_amount; }
    QLabel *diskUsageLabel() const { return m_diskUsage; }
    QLabel *missingLabel() const { return m_missing; }
    QToolButton *importButton() const { return m_import; }

signals:
    void updateDB();

public slots:
    void importZPX();

private:
    QString withMissing(const QString &total) const;

    QLabel *m_amount;
    QLabel *m_diskUsage;
    QLabel *m_missing;
    bool m_anyMissing = false;
    bool m_anySilent = false;
    QToolButton *m_import;
};
