#pragma once
// The database page of one stored flight plan: its facts, rename, delete,
// open and archive export.
#include <QMessageBox>
#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;
class WaitLine;
class ZPXExportDialog;

class DBWaypoints : public QWidget
{
    Q_OBJECT
public:
    explicit DBWaypoints(QWidget *parent = nullptr);

    void setData(const QString &name, const QString &location, const QString &date,
                 const QString &count);
    QString name() const;
    // The plan's stored file as the listing found it (a delete or rename
    // then asks the drive nothing more on the window's thread).
    void setFile(const QString &path) { m_path = path; }

    QLabel *nameLabel() const { return m_name; }
    QLabel *locationLabel() const { return m_location; }
    QLabel *dateLabel() const { return m_date; }
    QLabel *countLabel() const { return m_count; }
    QPushButton *renameButton() const { return m_rename; }
    QPushButton *deleteButton() const { return m_delete; }
    QToolButton *openButton() const { return m_open; }
    QToolButton *exportButton() const { return m_export; }
    // Says an export waits for the drive before its dialog can show.
    WaitLine *waitLine() const { return m_wait; }
    bool isExporting() const { return m_exporting; }

signals:
    void wpRemoved(const QString &name);
    void wpRenamed(const QString &oldname, const QString &newname);
    void openFlightPlan(const QString &name);
    void updateDB();

private slots:
    void deleteClicked();
    void renameClicked();
    void openFlightPlanClicked();
    void exportToZPX();

private:
    QString planFile(const QString &name) const;
    void exportListed(const QString &name, ZPXExportDialog *dialog);
    // late: the drive answered after its deadline; the questions then name
    // the plan they are about.
    void exportWithMaps(const QString &name, ZPXExportDialog *dialog, const QStringList &maps, bool late);
    int askAbout(QWidget *parent, const QString &name, bool late, const QString &icon, const QString &title, const QString &text,
                 QMessageBox::StandardButtons buttons, QMessageBox::StandardButton byDefault);
    QString m_path;  // of the plan shown, when the listing gave it

    QLabel *m_name;
    QLabel *m_location;
    QLabel *m_date;
    QLabel *m_count;
    QPushButton *m_rename;
    QPushButton *m_delete;
    QToolButton *m_open;
    QToolButton *m_export;
    WaitLine *m_wait;
    bool m_exporting = false;  // an export looks at the drive before its dialog
};
