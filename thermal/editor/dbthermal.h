#pragma once
// The thermal-project page of the database window: a project's summary,
// read straight from its file, and open, export, rename and delete.
#include <functional>
#include <QSet>
#include <QWidget>

#include "core/latestrequest.h"

struct THProjectFileContent;
class DriveNotice;
class QLabel;
class QPushButton;
class QToolButton;
class WaitLine;

class DBThermal : public QWidget
{
    Q_OBJECT
public:
    explicit DBThermal(QWidget *parent = nullptr);

    // Shows the name at once, what the project's file says once read.
    void showProjectInfo(const QString &name);
    // Reads the project shown again (it was saved): its values stay until
    // the read answers.
    void refresh();
    bool isReading() const;
    static QString thermalFolderPath();

    // Asks for the new name of a project; empty means cancelled. The
    // database window gives its rename dialog; without one nothing is renamed.
    std::function<QString(const QString &)> renameAsker;

    QString value(int row) const;  // 0 name .. 5 measurement type
    QPushButton *renameButton() const { return m_rename; }
    QPushButton *deleteButton() const { return m_delete; }
    // Says what waits for the drive, then what became of it.
    WaitLine *waitLine() const { return m_wait; }
    bool isDeleting(const QString &name) const { return m_deleting.contains(name); }

signals:
    void thRemoved(const QString &name);
    void thRenamed(const QString &oldname, const QString &newname);
    void openProject(const QString &name);

public slots:
    void deleteClicked();
    void renameClicked();
    void openProjectClicked();
    void exportProjectClicked();

private:
    void read(const QString &name);
    void showProject(const QString &name, const THProjectFileContent *content);
    void updateButtons();

    QLabel *m_values[6];
    LatestRequest m_read;  // the project asked for last
    int m_reading = 0;  // reads on their way
    QSet<QString> m_deleting;  // deletes on their way, by project
    bool m_exporting = false;  // the export's read is on its way
    DriveNotice *m_notice;
    WaitLine *m_wait;
    QPushButton *m_rename;
    QPushButton *m_delete;
};
