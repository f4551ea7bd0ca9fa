#pragma once
// First-run wizard: asks for the three workspace folders and the camera in
// use, creates the folders and marks the program as configured.
#include <QList>
#include <QWizard>
#include <QWizardPage>

#include "core/drive/drivework.h"

class QComboBox;
class QLabel;
class QLineEdit;

class StartPage : public QWizardPage
{
    Q_OBJECT
public:
    explicit StartPage(QWidget *parent = nullptr);
};

class WorkspacePage : public QWizardPage
{
    Q_OBJECT
public:
    explicit WorkspacePage(QWidget *parent = nullptr);

public slots:
    void browseHarlekSD();
    void browseMap();
    void browseWaypoint();

private:
    void browse(QLineEdit *edit);
    QLineEdit *m_harlekSDEdit;
    QLineEdit *m_mapEdit;
    QLineEdit *m_waypointEdit;
};

class CameraPage : public QWizardPage
{
    Q_OBJECT
public:
    explicit CameraPage(QWidget *parent = nullptr);

private:
    QComboBox *m_cameraBox;
};

class EndPage : public QWizardPage
{
    Q_OBJECT
public:
    explicit EndPage(QWidget *parent = nullptr);

    // What Finish waits for, said on the page; empty: nothing.
    void waits(const QString &text);
    QLabel *waitLine() const { return m_wait; }
    QLabel *notKeptLine() const { return m_notKept; }

private:
    QLabel *m_wait;
    QLabel *m_notKept;
};

class StartWizard : public QWizard
{
    Q_OBJECT
public:
    explicit StartWizard(QWidget *parent = nullptr);

    void accept() override;
    EndPage *endPage() const { return m_end; }
    // Finish makes the folders, or waits for a drive to make them.
    bool isMaking() const { return m_making; }

private:
    // Finishes once the workspace's folders were made.
    void madeFolders();
    // The folders asked for are no longer wanted (the operator went back):
    // what has not started yet is withdrawn, what comes later is dropped.
    void dropMaking();

    EndPage *m_end;
    bool m_making = false;  // Finish makes the folders
    quint64 m_attempt = 0;  // each Finish; answers of an earlier one are dropped
    QList<DriveJob> m_jobs;
};
