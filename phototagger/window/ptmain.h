#pragma once
// The photo-tagger tab: the tag list of one project, its map and the preview
// of the selected tag's photo. Every edit is written to the project file at
// once, so the tab never holds unsaved changes.
#include <QModelIndex>
#include <QString>

#include "core/savequeue.h"
#include "core/toolwindow.h"

class DriveNotice;
class PTData;
class PTMap;
class PTPreview;
class QAction;
class QTreeWidget;
class QTreeWidgetItem;
class WaitLine;

class PTMain : public ToolWindow {
    Q_OBJECT
    friend class TestPTWindow;

public:
    // Takes ownership of the project.
    PTMain(PTData *project, QWidget *parent = nullptr);
    ~PTMain() override;

    OpenKind kind() const override { return OpenKind::PhotoTagger; }
    QString projectName() const override { return m_projectName; }
    QString getProjectName() const { return m_projectName; }

    PTData *project() const { return m_project; }
    PTMap *map() const { return m_map; }
    PTPreview *preview() const { return m_preview; }
    QTreeWidget *list() const { return m_list; }
    QAction *addAction() const { return m_addAct; }
    QAction *removeAction() const { return m_removeAct; }
    QAction *enableAction() const { return m_enableAct; }
    QAction *importAction() const { return m_importAct; }
    QAction *upAction() const { return m_upAct; }
    QAction *downAction() const { return m_downAct; }
    QAction *exportAction() const { return m_exportAct; }
    // A write of the project file waits for its drive; told on the tab.
    bool isSaving() const { return m_saves.busy(); }
    WaitLine *waitLine() const { return m_wait; }

private slots:
    void selectionChanged(const QModelIndex &current);
    void addImages();
    void removeImage();
    void exportProject();
    void mapItemSelected(int number);
    void endisableItem();
    void imageUp();
    void imageDown();
    void importImages();

private:
    void fillRow(QTreeWidgetItem *item, int i);
    void setRowColour(QTreeWidgetItem *item, bool enabled);
    void markPhoto(QTreeWidgetItem *item, int i);
    void refreshFileNames();
    // Writes the project file on its drive's thread; tells the user when
    // that failed. True only once written: a save that follows another, or
    // waits for its drive, is not yet.
    bool saveProject();
    // The project as it is now, for the save queue.
    SaveQueue<>::Save projectSave();
    // A save ended, or was refused: told.
    void saveEnded(const QString &failure);
    // Photos taken from tags: their files go once a save that leaves them
    // out is written; a failed one gives them back.
    struct Removal {
        int tag;
        QString image;
        QStringList files;
    };
    void keepRemoved(const QList<Removal> &removals, const QString &why);
    int tagOf(const QTreeWidgetItem *item) const;
    QList<int> selectedRows() const;
    void noSelection();
    void moveImages(bool up);

    PTData *m_project;
    QString m_projectName;
    PTMap *m_map;
    PTPreview *m_preview;
    QTreeWidget *m_list;
    QAction *m_addAct;
    QAction *m_removeAct;
    QAction *m_enableAct;
    QAction *m_importAct;
    QAction *m_upAct;
    QAction *m_downAct;
    QAction *m_exportAct;
    DriveNotice *m_notice;
    WaitLine *m_wait;
    // One write at a time: the tags as they are then follow it.
    SaveQueue<> m_saves{this, [this](std::monostate) { return std::optional(projectSave()); }};
    QList<Removal> m_toRemove;  // for the next save
};
