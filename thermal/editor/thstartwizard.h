#pragma once
// The thermal editor's start: a new project from a folder of recordings,
// built by the worker while the progress dialog waits, or an existing one.
#include <QDialog>

#include "core/latestrequest.h"
#include "core/drive/oneinflight.h"

class DriveNotice;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QStandardItemModel;
class QTreeWidget;
class ListViewMod;
class THData;
class THView;

class THStartWizard : public QDialog
{
    Q_OBJECT
public:
    explicit THStartWizard(THData *project, QWidget *parent = nullptr);

    // The project created or chosen; empty when cancelled or nothing made.
    QString getProjectName() const { return projectName; }

    // Lists the recordings of folder on the new project's page, once its
    // drive answered.
    void readFolder(const QString &folder);
    // Fills the project list: at once when the thermal folder's drive
    // answers in time, else once it does.
    void listProjects();
    bool isListing() const { return m_listings.busy(); }
    // Finish looks on the drive whether the new project's name is free.
    bool isLooking() const { return m_looking; }
    DriveNotice *notice() const { return m_notice; }

    int page() const;
    QTreeWidget *fileList() const { return m_files; }
    QTreeWidget *projectList() const { return m_projects; }
    QLineEdit *nameEdit() const { return m_name; }
    ListViewMod *choiceList() const { return m_choices; }
    QPushButton *nextButton() const { return m_next; }
    QPushButton *backButton() const { return m_back; }
    QLabel *descriptionLabel() const { return m_description; }
    THView *preview() const { return m_preview; }

public slots:
    void nextClicked();
    void backClicked();
    void cancelClicked();
    void chooseNaviChanged();
    void selectAll();
    void selectOnlyPhotos();
    void deselectAll();

private:
    void listNow();
    void createProject();
    // The project made from the files, once its name was found free.
    void runCreation(const QString &name, const QStringList &files);
    // Says the aircraft data folder is gone (a pulled stick) and empties
    // the project list, or takes that back.
    void showDataFolder(bool there);
    void showPreview(const QString &path);

    THData *m_project;
    QStackedWidget *m_pages;
    QPushButton *m_next;
    QPushButton *m_back;
    QPushButton *m_cancel;
    ListViewMod *m_choices;
    QStandardItemModel *m_choiceModel;
    QLabel *m_description;
    QTreeWidget *m_files;
    THView *m_preview;
    QLineEdit *m_name;
    QTreeWidget *m_projects;
    DriveNotice *m_notice;
    QLabel *m_missing;
    QString projectName;
    OneInFlight<> m_listings;  // behind a drive that hangs a second listing would only wait
    bool m_looking = false;  // Next reads the drive
    LatestRequest m_previewRead;
};
