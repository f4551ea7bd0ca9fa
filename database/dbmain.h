#pragma once
// The database window: a tree of everything stored in the workspace, by
// kind, above a stack of detail pages. Nothing is cached between refreshes.
// Every look at the workspace folders runs on their drives' threads: a drive
// that does not answer is said so, and the window goes on.
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <QElapsedTimer>
#include <QHash>

#include <memory>

#include "core/latestrequest.h"
#include "core/drive/oneinflight.h"
#include "core/toolwindow.h"

class DBHarlekLog;
class DBMaps;
class DBMountWatch;
class DBOverview;
class DBPhotoTagger;
class DBThermal;
class DBThread;
class DBTrace;
class DBWaypoints;
class DriveNotice;
class QSplitter;
class QStackedWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

class DBMain : public ToolWindow
{
    Q_OBJECT
public:
    // The longest the tab goes without looking at its folders on drives
    // that may hang, while all of them answer and it is left alone.
    static constexpr int kSlowestLookMs = 16000;
    // Kinds in the order of the window's lists and totals.
    enum Kind { FlightPlans, Maps, Logs, PhotoTagger, Traces, Thermal, KindCount };
    // Stack indices of the pages.
    enum Page { LoadingPage, OverviewPage, MapPage, FlightPlanPage, TracePage, LogPage,
                PhotoTaggerPage, ThermalPage };

    explicit DBMain(QWidget *parent = nullptr);
    ~DBMain() override;

    OpenKind kind() const override { return OpenKind::Database; }
    // Lists again, and reads the thermal project shown again (an editor
    // may have changed it meanwhile).
    void activated() override;
    // A project was saved (by its editor): its page, when shown, reads it
    // again.
    void projectSaved(OpenKind kind, const QString &name);

    static QString sizeText(qint64 bytes, int width = 0, int precision = 1);
    // The folder a kind is listed from.
    static QString folderOf(Kind kind);
    // The workspace folder the kind's folder lies in (the plans', the maps'
    // or the aircraft data's); when it is not there the drive is missing,
    // not the data.
    static QString rootOf(Kind kind);
    // Whether a workspace folder is gone: not there, or its drive answers
    // as a pulled one (a FUSE driver that died: ENOTCONN; a drive failing
    // its reads: EIO). *err: the system's error, 0 when it reads. Asks the
    // drive: not on the window's thread.
    static bool folderGone(const QString &path, int *err = nullptr);
    // The workspace folders of rootOf, each once.
    static QStringList roots();

    // A look at some workspace folder is on its way (a refresh is not in).
    bool isRefreshing() const;
    // The workspace folders shown as not answering.
    QStringList silentRoots() const;
    DriveNotice *driveNotice() const { return m_notice; }
    int lookPaceMs() const;  // the time to the next look at the folders
    // Looks and listings of the folders started so far.
    int looksStarted() const { return m_looks; }
    // A change of the mount table waits to be looked at.
    bool isCheckingMounts() const;
    // Looks at the mount table so far.
    int mountLooks() const;

    QTreeWidget *tree() const { return m_tree; }
    QTreeWidgetItem *kindNode(Kind kind) const { return m_nodes[kind]; }
    QTreeWidgetItem *harlekNode() const { return m_harlek; }
    QTreeWidgetItem *overviewNode() const { return m_overview; }
    QList<QTreeWidgetItem *> items(Kind kind) const { return m_items[kind]; }
    QStackedWidget *pages() const { return m_stack; }
    QSplitter *splitter() const { return m_split; }
    DBOverview *overview() const { return m_overviewPage; }
    DBPhotoTagger *photoTaggerPage() const { return m_ptPage; }
    DBThermal *thermalPage() const { return m_thermalPage; }
    DBWaypoints *flightPlanPage() const { return m_waypointsPage; }
    DBMaps *mapPage() const { return m_mapsPage; }
    DBThread *mapLoader() const { return m_thread; }
    DBTrace *tracePage() const { return m_tracePage; }
    DBHarlekLog *logPage() const { return m_logPage; }
    QString currentName() const { return m_currentName; }
    // Whether page shows an item that is gone (its buttons disabled).
    static bool isItemGone(const QWidget *page);
    QString currentType() const { return m_currentType; }

signals:
    // Every workspace folder asked for has answered (or is shown as not
    // answering).
    void refreshed();
    void openPhotoTaggerProject(const QString &name);
    void openMap(const QString &path);
    void openFlightplan(const QString &name);
    void createPTProject(const QString &name);
    void openThermalProject(const QString &name);

public slots:
    void updateInformationWidget(QTreeWidgetItem *item);
    // Lists every workspace folder again, each on its drive's thread.
    void mapRemoved(const QString &name) { removed(Maps, "mapRemoved", name); }
    void mapRenamed(const QString &oldname, const QString &newname);
    void wpRemoved(const QString &name) { removed(FlightPlans, "wpRemoved", name); }
    void wpRenamed(const QString &oldname, const QString &newname)
    {
        renamed(FlightPlans, "wpRenamed", oldname, newname);
    }
    void trRemoved(const QString &name) { removed(Traces, "trRemoved", name); }
    void logRemoved(const QString &name) { removed(Logs, "logRemoved", name); }
    void logRenamed(const QString &oldname, const QString &newname)
    {
        renamed(Logs, "logRenamed", oldname, newname);
    }
    void ptRemoved(const QString &name) { removed(PhotoTagger, "ptRemoved", name); }
    void ptRenamed(const QString &oldname, const QString &newname)
    {
        renamed(PhotoTagger, "ptRenamed", oldname, newname);
    }
    void updatePTComplete();
    void updateDBComplete();
    void thRemoved(const QString &name) { removed(Thermal, "thRemoved", name); }
    void thRenamed(const QString &oldname, const QString &newname)
    {
        renamed(Thermal, "thRenamed", oldname, newname);
    }
    void updateDBOverview();
    void openItem(QTreeWidgetItem *item);

private:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

    // What a listing of one workspace folder found, made on its drive's
    // thread.
    struct Listed {
        QString fileName;
        qint64 size = 0;
    };
    struct Scan {
        bool gone = false;
        bool listed = false;  // a listing, not only a look at the folder
        QVector<Listed> kinds[KindCount];
        QVector<int> watches;  // the watches of its folders
    };
    // The file-system watcher of the workspace folders (inotify), shared
    // with the drives' threads that add its watches: a drive may hang in
    // that as in any other call on it.
    struct Watcher;
    // A workspace folder as the window knows it: one look (false) or
    // listing (true) on its way at a time, so work never piles up behind a
    // drive that hangs; a listing asked for meanwhile follows it.
    struct Root {
        OneInFlight<bool> looks{[](bool queued, bool asked) { return queued || asked; }};
        bool late = false;     // past its deadline: shown as not answering
        bool gone = false;     // as last listed
        bool mayHang = true;   // its drive may stop answering (DriveWork::mayHang)
    };
    static Scan scan(const QString &root, const QVector<int> &kinds, const QStringList &folders,
                     bool list, const std::shared_ptr<Watcher> &watcher);
    void ask(const QString &root, bool list);
    void look(const QString &root, bool list);
    // The looks' pace: quicker while a folder is gone or silent, slower
    // with each calm look while all answer, seldom where every folder lies
    // on a drive that always answers.
    void paceLooks(bool calm = false);
    // What the kernel's table says of each folder's drive.
    void placeRoots();
    // The folders whose mounts the tab follows: its roots and kinds.
    static QStringList mountPaths();
    // Folders of mountPaths() now on another mount.
    void mountsMoved(const QStringList &folders);
    // The watcher told of changes: the folders are listed again.
    void changed();
    // Whether the page shown tells what became of work done on its item.
    bool pageTold() const;
    void answered(const QString &root, const Scan &scan);
    void silent(const QString &root);
    void fill(Kind kind, const QVector<Listed> &entries);
    // An item gone from its folder leaves the tree; the page stays when it
    // tells what became of the item.
    void dropItem(Kind kind, QTreeWidgetItem *item);
    // A page showing a gone item has its buttons disabled; given another
    // item, they are back.
    static void setItemGone(QWidget *page, bool gone);
    // The figures shown of a kind: none while its folder does not answer.
    double shownTotal(Kind kind) const;
    int shownAmount(Kind kind) const;
    void showTotals();
    void placeSplit();
    void removed(Kind kind, const char *slot, const QString &name);
    bool renamed(Kind kind, const char *slot, const QString &oldname, const QString &newname);
    void switchToFlightplan(const QString &name, const QString &path);
    int kindOfType(const QString &type) const;
    // A drive pulled, put back or silent while the tab is shown is told by
    // itself: the workspace folders on drives that may hang are looked at
    // every 2 to 16 s, the others seldom (their changes are watched).
    void lookAgain();
    void lookSoon();  // every folder at once, and the looks at their quick pace again
    void lookAt(bool all);

    QString m_currentName;
    QString m_currentType;
    LatestRequest m_planRead;  // the plan page's figures
    QTreeWidget *m_tree;
    QTreeWidgetItem *m_overview;
    QTreeWidgetItem *m_harlek;
    QTreeWidgetItem *m_nodes[KindCount];
    QList<QTreeWidgetItem *> m_items[KindCount];
    QStackedWidget *m_stack;
    QSplitter *m_split;
    bool m_splitMoved = false;
    DBOverview *m_overviewPage;
    DBPhotoTagger *m_ptPage = nullptr;
    DBThermal *m_thermalPage = nullptr;
    DBWaypoints *m_waypointsPage;
    DBMaps *m_mapsPage;
    DBThread *m_thread;
    DBTrace *m_tracePage;
    DBHarlekLog *m_logPage;
    double m_totals[KindCount] = {};
    QTimer *m_lookAgain;  // while shown
    QElapsedTimer m_lookedAll;  // since every folder was looked at
    DBMountWatch *m_mountWatch;
    int m_looks = 0;
    QMap<QString, Root> m_roots;
    std::shared_ptr<Watcher> m_watcher;
    QHash<int, QString> m_watched;  // the watcher's watches, by folder
    QStringList m_changed;          // folders whose changes are to be listed
    QTimer *m_changes = nullptr;    // gathers a burst of changes into one listing
    DriveNotice *m_notice;
};
