#pragma once
// Lists the stored flight plans and lets the operator pick one. The list is
// read on the plan folder's drive's thread: the dialog is there at once and
// says so when that drive does not answer, and that the folder is gone when
// its stick was pulled.
#include <QDialog>
#include <QList>

#include "core/flightplaninfo.h"

class DriveNotice;
class QLabel;
class QPushButton;
class QTreeWidget;

class WPOpenFileDialog : public QDialog {
    Q_OBJECT
public:
    explicit WPOpenFileDialog(QWidget *parent = nullptr);

    QString name() const { return m_name; }
    QTreeWidget *tree() const { return m_tree; }
    QPushButton *openButton() const { return m_open; }
    QPushButton *cancelButton() const { return m_cancel; }
    QLabel *missingLabel() const { return m_missing; }
    DriveNotice *notice() const { return m_notice; }
    // The plan folder is not listed yet.
    bool isListing() const { return m_listing; }

private slots:
    void okclicked();

private:
    void listed(bool folderThere, const QList<FlightPlanInfo> &plans);

    QList<FlightPlanInfo> m_plans;
    bool m_listing = true;
    bool m_looking = false;  // OK looks at the plans' folder
    DriveNotice *m_notice;
    QTreeWidget *m_tree;
    QLabel *m_missing;
    QPushButton *m_open;
    QPushButton *m_cancel;
    QString m_name;
};
