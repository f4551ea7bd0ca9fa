#pragma once
// The planning tab of one flight plan: the tool bar, the map canvas and the
// column of the tool panel. It owns the plan and is where a plan leaves the
// program for the aircraft.
#include <QList>
#include <array>

#include "core/savequeue.h"
#include "core/toolwindow.h"

class KorvelPacketHandler;
class QAction;
class QLabel;
class QToolBar;
class WPData;
class WPEditor;
class WPToolLine;
struct Waypoint;

class WPMain : public ToolWindow {
    Q_OBJECT
public:
    WPMain(KorvelPacketHandler *handler, WPData *data, QWidget *parent = nullptr);
    ~WPMain() override;

    WPData *getWPData();
    WPEditor *editor() const { return m_editor; }
    QToolBar *toolBar() const { return m_toolBar; }
    QWidget *toolPanelColumn() const;
    WPToolLine *toolLine() const { return m_toolLine; }
    int currentState() const { return m_state; }

    // The actions of the tool bar.
    enum class Tool {
        Select,
        Waypoint,
        Matrix,
        Polygon,
        LineMatrix,
        QuickSurvey,
        Poi,
        Coi,
        Panorama,
        ZoomIn,
        ZoomOut,
        Ruler,
    };
    QAction *toolAction(Tool tool) const;

    // Appends a waypoint with all its values (imports).
    void addWP(const Waypoint &wp);
    // After a run of addWP: the status page shows the plan as it now is.
    void rowsAdded();

    // ToolWindow
    OpenKind kind() const override;
    QString projectName() const override;
    Commands commands() const override;
    bool asksToSave() const override;
    bool save(QString *error) override;
    bool saveAs(QString *error) override;

    // The line above the plan that says where its save stands (hidden
    // when there is nothing to say).
    QLabel *saveNotice() const { return m_saveNotice; }
    // A save of the plan is under way on its drive's thread (or follows
    // the one that is).
    bool isSaving() const;

signals:
    void dataChanged();

public slots:
    void selectActionSelected();
    void addWaypointActionSelected();
    void addMatrixActionSelected();
    void addPOIActionSelected();
    void addCOIActionSelected();
    void addPanoramaActionSelected();
    void addPolygonMatrixActionSelected();
    void addQuickSurveyActionSelected();
    void addLineMatrixActionSelected();
    void linealActionSelected();
    void setHeadingOnMapClicked();
    void setHeadingOnMapBack();
    void createMatrixOnMap(double speed);
    void createMatrixOnMap();
    void createCOIOnMap();
    void startFlight(int start, int end);
    void stopFlight();
    void finishedV1Flight();
    void linkLostInFlight();
    void flightResumed();
    void flightEndedByAircraft();
    void flightDoneAt(int wp, int last);
    void flightCalledHome(int resume, bool started);
    void flightEndedWhileLinkLost();
    // Come Home from the page: sent, or told why not.
    void comeHome();

private:
    bool handleSwitchState(int state);
    void uncheckAll();
    void zoomIn();
    void zoomOut();
    void refuseStart();
    // Whether the link takes a command now; if not, the operator is told
    // why, with the text for no link or for a link still being set up.
    bool linkTakes(const QString &noLink, const QString &notReady);
    static QString startNotReady();
    // Stops the link's flight as the operator's Stop does and frees the
    // tool bar; returns the waypoint to resume at (0: nothing was stopped).
    int stopLinkFlight();
    // The plan's name as its tab shows it: the file's, or the map's while unsaved.
    QString flightName() const;
    bool otherPlanFlies() const;
    void refuseWhileOtherFlies();
    // Asks whether to stop what the aircraft flies; Start is refused either way.
    void askToStopAircraft(const QString &text);
    bool saveProject(bool saveAs, QString *error, const QString &proposed = QString());
    // A save: to the plan's own file as it is when the save starts (path
    // empty), or to a name chosen, taken only where it is free (fresh).
    struct SaveRequest {
        QString path;
        bool fresh = false;
    };
    // What a save writes: the plan as it is now, its result.
    struct Saved {
        bool nameTaken = false;
        QString failure;
        QString failed() const;
    };
    using Saves = SaveQueue<SaveRequest, Saved>;
    // The plan as it is now, for the save queue; nothing when the plan was
    // emptied or has no name meanwhile (said, or asked, then).
    std::optional<Saves::Save> planSave(const SaveRequest &request);
    void saveEnded(const QString &path, const QByteArray &bytes, bool nameTaken, const QString &failure);
    // The name asked for again, name offered.
    void askNameLater(const QString &name);
    void showSaveNotice(const QString &text, bool trouble);
    void connectToolLine();

    KorvelPacketHandler *m_handler;
    WPData *m_data;
    WPEditor *m_editor;
    WPToolLine *m_toolLine;
    QToolBar *m_toolBar;
    std::array<QAction *, size_t(Tool::Ruler) + 1> m_tools{};
    int m_state = 0;
    int m_savedState = 0;
    QLabel *m_saveNotice = nullptr;
    bool m_saveLate = false;  // the save under way went past its drive's deadline
    bool m_noticeTrouble = false;  // the notice says what went wrong, or waits
    // A save asked for while one is under way follows it, with the plan as
    // it is then; a name chosen meanwhile (Save As) is not lost to a plain
    // save asked for after it.
    Saves m_saves{this, [this](const SaveRequest &request) { return planSave(request); },
                  [](const SaveRequest &queued, const SaveRequest &asked) {
                      return asked.fresh || !queued.fresh ? asked : queued;
                  }};
    QString m_lastSaveName;  // of the save that ended last: offered when a name is asked
};
