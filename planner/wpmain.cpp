/*
 * Builds a flight-plan tool window from the WPEditor canvas, the WPToolLine panel and a vertical
 * toolbar, and mediates between them and the link's KorvelPacketHandler. Toolbar actions switch
 * the editor's state through handleSwitchState, with m_state and m_savedState tracking which tool
 * is active. Flight reports from the link reach this plan only while the link's flight belongs to
 * it, whereas aircraft position and telemetry reach every plan. startFlight runs a fixed chain of
 * checks before sending waypoints. Saves go through the m_saves queue: planSave builds each write,
 * which runs on the drive's thread, and saveEnded reports the outcome in a dialog or in a notice
 * over the map.
 */
#include "planner/wpmain.h"

#include <QAction>
#include <QDebug>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QStandardItem>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QtMath>
#include <cmath>

#include "core/data.h"
#include "core/drive/noticeoverlay.h"
#include "core/drivewrites.h"
#include "core/prompt/prompt.h"
#include "link/acirecords.h"
#include "link/korvelpackethandler.h"
#include "link/v1records.h"
#include "maps/wpdata.h"
#include "planner/geometry/flightestimate.h"
#include "planner/wpeditor.h"
#include "planner/wpsavefiledialog.h"
#include "planner/wptoolline.h"

namespace {
constexpr int kToolPanelWidth = 300;

// Passes a report of the link's waypoint flight on to the slot only when the
// flight is plan's: every plan sees the aircraft, only one its flight.
template <typename Receiver, typename... Args>
void followFlight(const WPMain *plan, KorvelPacketHandler *link,
                  void (KorvelPacketHandler::*signal)(Args...), Receiver *receiver,
                  void (Receiver::*slot)(Args...))
{
    // Ownership is tested each time the signal fires, so a flight begun or ended later is followed
    // without reconnecting. The receiver is the connection's context, so the connection ends with
    // the receiver.
    QObject::connect(link, signal, receiver, [plan, link, receiver, slot](Args... args) {
        if (link->flightPlan() == plan)
            (receiver->*slot)(args...);
    });
}

QAction *makeTool(QToolBar *bar, const QString &icon, const QString &tip, bool checkable)
{
    auto *a = new QAction(QIcon(icon), QString(), bar);
    a->setCheckable(checkable);
    // An empty tip, as the quick-survey tool passes, leaves the action without status or tool
    // tips.
    if (!tip.isEmpty()) {
        a->setStatusTip(tip);
        a->setToolTip(tip);
    }
    bar->addAction(a);
    return a;
}
}  // namespace

WPMain::WPMain(KorvelPacketHandler *handler, WPData *data, QWidget *parent)
    : ToolWindow(parent), m_handler(handler), m_data(data)
{
    qDebug() << "[WPMain] Constructor with KorvelPacketHandler and WPData";
    m_editor = new WPEditor(m_data, this);
    m_toolLine = new WPToolLine(m_data, this);
    m_toolLine->setObjectName(QStringLiteral("toolPanelColumn"));
    m_toolLine->setFixedWidth(kToolPanelWidth);

    // Connected first and then called once, so the editor starts from the camera already current.
    connect(Data::instance(), &Data::currentCameraChanged, m_editor, &WPEditor::onCameraSwitched);
    m_editor->onCameraSwitched();
    connect(m_data, &WPData::wpDataChanged, m_editor, &WPEditor::onDataChanged);
    connect(m_data, &WPData::wpDataChanged, m_toolLine, &WPToolLine::onWpDataChanged);
    m_toolLine->setGeneralToolLine();

    m_toolBar = new QToolBar(this);
    m_toolBar->setOrientation(Qt::Vertical);
    m_toolBar->setMovable(false);
    m_toolBar->setStyleSheet(
        QStringLiteral("QToolBar {border-bottom: 0px solid black; border-top: 0px solid black;}"));
    // Each action is stored in m_tools at its Tool's index, where toolAction later looks it up.
    const auto add = [this](Tool tool, const char *icon, const QString &tip, bool checkable) {
        QAction *a = makeTool(m_toolBar, QString::fromLatin1(icon), tip, checkable);
        m_tools[size_t(tool)] = a;
        return a;
    };
    add(Tool::Select, ":/wp_pfeil.png", tr("Select any object for editing"), true)
        ->setChecked(true);
    add(Tool::Waypoint, ":/wp_wegpunkt.png",
        tr("Add a waypoint with individually adjustable parameters"), true);
    // Hidden but still connected below, so the matrix state stays reachable through
    // addMatrixActionSelected.
    add(Tool::Matrix, ":/wp_matrix.png", tr("Create a matrix for imaging an area"), true)
        ->setVisible(false);
    add(Tool::Polygon, ":/wp_polygon.png", tr("Create a matrix for imaging an area"), true);
    add(Tool::LineMatrix, ":/wp_linematrix.png", tr("Create a line for imaging a path"), true);
    add(Tool::QuickSurvey, ":/wp_qsf.png", QString(), true)->setVisible(false);
    QAction *poi = add(Tool::Poi, ":/wp_poi.png",
                       tr("Add a point of interest, on which waypoints will be focused"), true);
    // Hidden and disabled; its handler does nothing.
    poi->setVisible(false);
    poi->setEnabled(false);
    add(Tool::Coi, ":/wp_coi.png", tr("Set a circle of interest that will always be in focus"),
        true);
    QAction *panorama = add(Tool::Panorama, ":/wp_pano.png",
                            tr("Create a panorama point for making panoramas"), true);
    panorama->setVisible(false);
    panorama->setEnabled(false);
    // Zoom actions follow the separator and are not checkable, so uncheckAll leaves them alone.
    m_toolBar->addSeparator();
    add(Tool::ZoomIn, ":/th_zoomin.png", tr("Zoom In"), false);
    add(Tool::ZoomOut, ":/th_zoomout.png", tr("Zoom Out"), false);
    add(Tool::Ruler, ":/wp_lineal.png", tr("Measure distance between two points"), true);

    // The canvas and panel share the inner row; the toolbar sits to their left.
    auto *inner = new QHBoxLayout;
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(m_editor);
    inner->addWidget(m_toolLine);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_toolBar);
    row->addLayout(inner);
    // Over the map's top edge: a line above the page would move Start,
    // Stop and Come Home under the pointer as it comes and goes.
    m_saveNotice = new QLabel(this);
    m_saveNotice->setObjectName(QStringLiteral("saveNotice"));
    m_saveNotice->setMargin(4);
    m_saveNotice->hide();
    (new NoticeOverlay(m_editor))->add(m_saveNotice);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(row);

    // Each tool's triggered signal goes to the slot paired with it here.
    const QList<QPair<Tool, void (WPMain::*)()>> handlers = {
        {Tool::Select, &WPMain::selectActionSelected},
        {Tool::Waypoint, &WPMain::addWaypointActionSelected},
        {Tool::Matrix, &WPMain::addMatrixActionSelected},
        {Tool::Polygon, &WPMain::addPolygonMatrixActionSelected},
        {Tool::QuickSurvey, &WPMain::addQuickSurveyActionSelected},
        {Tool::Poi, &WPMain::addPOIActionSelected},
        {Tool::Coi, &WPMain::addCOIActionSelected},
        {Tool::Panorama, &WPMain::addPanoramaActionSelected},
        {Tool::LineMatrix, &WPMain::addLineMatrixActionSelected},
        {Tool::Ruler, &WPMain::linealActionSelected},
        {Tool::ZoomIn, &WPMain::zoomIn},
        {Tool::ZoomOut, &WPMain::zoomOut},
    };
    for (const auto &h : handlers)
        connect(toolAction(h.first), &QAction::triggered, this, h.second);

    connect(m_editor, &WPEditor::headingOnMapSetted, this, &WPMain::setHeadingOnMapBack);
    connect(m_editor, &WPEditor::wpdataChanged, this, &WPMain::dataChanged);
    // What the last save said stands until the plan changes again.
    connect(this, &WPMain::dataChanged, this, [this] {
        if (!isSaving())
            m_saveNotice->hide();
    });
    // Without a handler no link signal is followed, and the flight and Come Home paths see no
    // link.
    if (m_handler) {
        using H = KorvelPacketHandler;
        followFlight(this, m_handler, &H::wpV1Finished, this, &WPMain::finishedV1Flight);
        followFlight(this, m_handler, &H::wpV1Flying, m_editor, &WPEditor::markV1WP);
        followFlight(this, m_handler, &H::wpV1waypointreached, m_editor,
                     &WPEditor::markV1WPFinished);
        followFlight(this, m_handler, &H::unmarkSince, m_editor, &WPEditor::unmarkSince);
        followFlight(this, m_handler, &H::flightLinkLost, this, &WPMain::linkLostInFlight);
        followFlight(this, m_handler, &H::flightResumed, this, &WPMain::flightResumed);
        followFlight(this, m_handler, &H::flightEndedByAircraft, this,
                     &WPMain::flightEndedByAircraft);
        followFlight(this, m_handler, &H::flightDoneAt, this, &WPMain::flightDoneAt);
        followFlight(this, m_handler, &H::flightCalledHome, this, &WPMain::flightCalledHome);
        followFlight(this, m_handler, &H::flightEndedWhileLinkLost, this,
                     &WPMain::flightEndedWhileLinkLost);
        // Position, heading and home are shown on every plan's canvas, whoever's flight runs.
        connect(m_handler, &KorvelPacketHandler::connectionStarted, m_editor,
                &WPEditor::forgetAircraft);
        connect(m_handler, &KorvelPacketHandler::gpsPosUpdate, m_editor, &WPEditor::setHarlekPos);
        connect(m_handler, &KorvelPacketHandler::yawUpdate, m_editor, &WPEditor::setHarlekAngle);
        connect(m_handler, &KorvelPacketHandler::homePosition, m_editor,
                &WPEditor::setHomePosition);
    }
    connectToolLine();
}

QWidget *WPMain::toolPanelColumn() const { return m_toolLine; }

void WPMain::connectToolLine()
{
    WPToolLine *t = m_toolLine;
    WPEditor *e = m_editor;
    // Selection and panel edits flow both ways between canvas and panel; flight buttons on the
    // panel go to this window.
    connect(e, &WPEditor::singleWaypointSelected, t, &WPToolLine::setWaypointData);
    connect(e, &WPEditor::noWaypointSelected, t, &WPToolLine::setGeneralToolLine);
    connect(t, &WPToolLine::switchWPNr, e, &WPEditor::switchWPAfter);
    connect(t, &WPToolLine::yawChangedByNumber, e, &WPEditor::setYawAngle);
    connect(t, &WPToolLine::pitchChangedByNumber, e, &WPEditor::setPitchAngle);
    connect(t, &WPToolLine::heightChangedByNumber, e, &WPEditor::setHeight);
    connect(t, &WPToolLine::setHeadingOnMap, this, &WPMain::setHeadingOnMapClicked);
    connect(e, &WPEditor::matrixPointsOnMap, t, &WPToolLine::setNumberOfMatrixPointsOnMap);
    connect(e, &WPEditor::coiPointsOnMap, t, &WPToolLine::setNumberOfCOIPointsOnMap);
    connect(t, &WPToolLine::matrixDirInc, e, &WPEditor::matrixDirIncrease);
    connect(t, &WPToolLine::matrixDirDec, e, &WPEditor::matrixDirDecrease);
    connect(t, &WPToolLine::wpTypeChanged, e, &WPEditor::wpTypeChanged);
    connect(t, &WPToolLine::startFlight, this, &WPMain::startFlight);
    connect(t, &WPToolLine::stopFlight, this, &WPMain::stopFlight);
    connect(t, &WPToolLine::switchChanges, e, &WPEditor::setChanges);
    connect(e, &WPEditor::markPM, t, &WPToolLine::setPM);
    // Panel edits reach both the window, which feeds the save notice, and the canvas.
    connect(t, &WPToolLine::dataChanged, this, &WPMain::dataChanged);
    connect(t, &WPToolLine::dataChanged, e, &WPEditor::onDataChanged);
    connect(t, &WPToolLine::applyMatrixClicked, this, &WPMain::dataChanged);
    connect(e, &WPEditor::firstLinealPoint, t, &WPToolLine::setLinealPoint1);
    connect(e, &WPEditor::secondLinealPoint, t, &WPToolLine::setLinealPoint2);
    connect(e, &WPEditor::matrixAreaQM, t, &WPToolLine::setMatrixAreaQM);
    connect(e, &WPEditor::polygonAreaQM, t, &WPToolLine::setPolygonAreaQM);
    connect(e, &WPEditor::firstCOIPoint, t, &WPToolLine::setCoiPoint1);
    connect(e, &WPEditor::secondCOIPoint, t, &WPToolLine::setCoiPoint2);
    connect(t, &WPToolLine::editPolygonMatrix, e, &WPEditor::finishPolygonAdded);
    connect(t, &WPToolLine::polygonDirInc, e, &WPEditor::polygonDirIncrease);
    connect(t, &WPToolLine::polygonDirDec, e, &WPEditor::polygonDirDecrease);
    connect(e, &WPEditor::moreThan3PolyPoints, t, &WPToolLine::poly3added);
    connect(t, &WPToolLine::editLineMatrix, e, &WPEditor::finishLineMatrixAdded);
    connect(e, &WPEditor::approxTime, t, &WPToolLine::approxTime);
    connect(e, &WPEditor::relativeValues, t, &WPToolLine::relativeValues);
    connect(t, &WPToolLine::requestApproxTime, e, &WPEditor::requestApproxTime);
    connect(t, &WPToolLine::generateMatrixClicked, e, &WPEditor::generateMatrix);
    connect(t, &WPToolLine::generateCOIClicked, e, &WPEditor::generateCOI);
    connect(t, &WPToolLine::generateLineMatrix, e, &WPEditor::generateLineMatrix);
    // Apply on the matrix page takes the overload without a speed, which passes 8.0; the polygon
    // and line pages pass their own speed.
    connect(t, &WPToolLine::applyMatrixClicked, this,
            QOverload<>::of(&WPMain::createMatrixOnMap));
    connect(t, &WPToolLine::applCOIClicked, this, &WPMain::createCOIOnMap);
    connect(t, &WPToolLine::applyPolygonClicked, this,
            QOverload<double>::of(&WPMain::createMatrixOnMap));
    connect(t, &WPToolLine::applyLineMatrixClicked, this,
            QOverload<double>::of(&WPMain::createMatrixOnMap));
    connect(t, &WPToolLine::comeHome, this, &WPMain::comeHome);
    // The rest wires the link and needs a handler.
    if (!m_handler)
        return;
    KorvelPacketHandler *h = m_handler;
    using H = KorvelPacketHandler;
    using T = WPToolLine;
    // Flight progress goes to the panel only for this plan's flight.
    followFlight(this, h, &H::wpV1reachedPos, t, &T::wpV1reachedPos);
    followFlight(this, h, &H::wpV1Finished, t, &T::wpV1Finished);
    followFlight(this, h, &H::wpV1Sending, t, &T::wpV1Sending);
    followFlight(this, h, &H::wpV1Flying, t, &T::wpV1Flying);
    followFlight(this, h, &H::wpV1reachedPos20m, t, &T::wpV1reachedPos20m);
    followFlight(this, h, &H::wpV1Pilotaborted, t, &T::wpV1Pilotaborted);
    followFlight(this, h, &H::waypointFlightStarted, t, &T::setWaypointFlightStatus);
    followFlight(this, h, &H::waypointUploadStatus, t, &T::setWaypointUploadStatus);
    followFlight(this, h, &H::aciNavStatus, t, &T::aciNavigationStatus);
    followFlight(this, h, &H::wpV1waypointreached, t, &T::wpFinished);
    // Battery, GPS, link quality and other readings go to every plan's panel.
    connect(h, &KorvelPacketHandler::batteryQualityUpdate, t, &WPToolLine::setBatteryQuality);
    connect(h, &KorvelPacketHandler::batteryVoltage, t, &WPToolLine::setBatteryVoltage);
    connect(h, &KorvelPacketHandler::batteryState, t, &WPToolLine::batteryState);
    connect(h, &KorvelPacketHandler::gpsQualityUpdate, t, &WPToolLine::setGPSQuality);
    connect(h, &KorvelPacketHandler::numberSatUpdate, t, &WPToolLine::setGPSSatellite);
    connect(h, &KorvelPacketHandler::linkQualityUpdate, t, &WPToolLine::setLinkQuality);
    connect(h, &KorvelPacketHandler::gpsheightUpdate, t, &WPToolLine::setAbsoluteHeight);
    connect(h, &KorvelPacketHandler::heightUpdate, t, &WPToolLine::setRelativeHeight);
    connect(h, &KorvelPacketHandler::flightimeUpdate, t, &WPToolLine::setFlighttime);
    connect(h, &KorvelPacketHandler::velocityUpdate, t, &WPToolLine::setVelocity);
    connect(h, &KorvelPacketHandler::gpsPosUpdate, t, &WPToolLine::setCurrentPosition);
    connect(h, &KorvelPacketHandler::homePosition, t, &WPToolLine::setHomePosition);
    connect(h, &KorvelPacketHandler::gasSensorUpdate, t, &WPToolLine::gasSensorValueChanged);
    connect(h, &KorvelPacketHandler::connectionStarted, t, &WPToolLine::newConnection);
    connect(h, &KorvelPacketHandler::deviceClosed, t, &WPToolLine::linkClosed);
    // The link reports a value when it changes: a tab opened on a running
    // link starts from what the link knows instead of zeros; on a closed
    // one it keeps what is not a reading.
    const LinkTelemetry &now = h->telemetry();
    t->setTelemetry(now);
    // A device that exists but is not connected makes the panel show the link as closed.
    if (h->device() && !h->isConnected())
        t->linkClosed();
    // Home and position are optional and are set only when the link has them.
    if (now.home)
        m_editor->setHomePosition(now.home->x(), now.home->y());
    if (now.position)
        m_editor->setHarlekPos(now.position->x(), now.position->y());
}

WPMain::~WPMain()
{
    // The canvas detaches the plan's items before its scene goes; then the plan.
    delete m_editor;
    m_editor = nullptr;
    // The window owns the plan and deletes it after the canvas.
    delete m_data;
}

WPData *WPMain::getWPData()
{
    qDebug() << "[WPMain] getWPData";
    return m_data;
}

// Indexes m_tools by the Tool's value; any Tool passed must have been registered by add in the
// constructor.
QAction *WPMain::toolAction(Tool tool) const { return m_tools[size_t(tool)]; }

void WPMain::addWP(const Waypoint &wp)
{
    qDebug().noquote() << QStringLiteral("[WPMain] addWP lon/lat: %1 %2")
                              .arg(QString::number(wp.longitude, 'g'),
                                   QString::number(wp.latitude, 'g'));
    m_editor->addWaypoint(wp);
}

void WPMain::rowsAdded()
{
    // The status page follows the plan once the rows are in, however many.
    if (m_toolLine->currentPage() == WPToolLine::StatusPage)
        m_toolLine->setGeneralToolLine();
}

// ---- generators ----
void WPMain::createMatrixOnMap(double speed)
{
    qDebug() << "[WPMain] createMatrixOnMap";
    // After generating points, the toolbar returns to the select tool.
    m_editor->createMatrixOnMap(speed);
    selectActionSelected();
}

void WPMain::createMatrixOnMap() { createMatrixOnMap(8.0); }

void WPMain::createCOIOnMap()
{
    qDebug() << "[WPMain] createCOIOnMap";
    m_editor->createCOIOnMap();
    selectActionSelected();
}

// ---- tool states ----
bool WPMain::handleSwitchState(int state)
{
    qDebug().noquote() << QStringLiteral("[WPMain] handleSwitchState %1").arg(state);
    // Leaving the heading-on-map state takes the heading from the map first.
    if (m_state == WPEditor::HeadingOnMapState)
        m_toolLine->getHeadingFromMap();
    // Choosing the polygon tool again while it is active returns false, so the caller keeps the
    // polygon in progress and its page.
    if (m_state == WPEditor::PolygonState && state == WPEditor::PolygonState)
        return false;
    // The editor changes state before m_state is updated.
    m_editor->changeState(state);
    m_state = state;
    return true;
}

void WPMain::uncheckAll()
{
    // The two zoom actions are not checkable: this leaves them alone.
    for (QAction *a : qAsConst(m_tools))
        a->setChecked(false);
}

void WPMain::selectActionSelected()
{
    if (handleSwitchState(WPEditor::SelectState)) {
        uncheckAll();
        toolAction(Tool::Select)->setChecked(true);
    }
}

void WPMain::addWaypointActionSelected()
{
    if (handleSwitchState(WPEditor::WaypointState)) {
        uncheckAll();
        toolAction(Tool::Waypoint)->setChecked(true);
    }
}

void WPMain::addMatrixActionSelected()
{
    // Triggering the checked matrix action unchecks it; this checks it again and keeps the matrix
    // page as it is.
    if (m_state == WPEditor::MatrixState) {
        toolAction(Tool::Matrix)->setChecked(true);
        return;
    }
    if (handleSwitchState(WPEditor::MatrixState)) {
        uncheckAll();
        toolAction(Tool::Matrix)->setChecked(true);
        m_toolLine->setMatrixIntroPage();
    }
}

void WPMain::addCOIActionSelected()
{
    if (handleSwitchState(WPEditor::CoiState)) {
        uncheckAll();
        toolAction(Tool::Coi)->setChecked(true);
        m_toolLine->setCOIIntroPage();
    }
}

void WPMain::addPolygonMatrixActionSelected()
{
    // Checked before the switch, so the button stays checked even when handleSwitchState refuses a
    // repeated polygon choice; the intro page appears only on a real switch.
    uncheckAll();
    toolAction(Tool::Polygon)->setChecked(true);
    if (handleSwitchState(WPEditor::PolygonState))
        m_toolLine->setPolyIntroPage();
}

void WPMain::addLineMatrixActionSelected()
{
    if (handleSwitchState(WPEditor::LineMatrixState)) {
        uncheckAll();
        toolAction(Tool::LineMatrix)->setChecked(true);
        m_toolLine->setLineMatrixIntroPage();
    }
}

void WPMain::linealActionSelected()
{
    if (handleSwitchState(WPEditor::RulerState)) {
        uncheckAll();
        toolAction(Tool::Ruler)->setChecked(true);
        m_toolLine->setLinealPage();
    }
}

void WPMain::addQuickSurveyActionSelected()
{
    // Checks the action only: the editor's state and m_state are not changed.
    uncheckAll();
    toolAction(Tool::QuickSurvey)->setChecked(true);
}

void WPMain::addPOIActionSelected() {}
void WPMain::addPanoramaActionSelected() {}

void WPMain::zoomIn()
{
    // Zooming keeps the view centre fixed. The factors are not inverses: one step in and one out
    // leaves a scale of 0.99.
    m_editor->setTransformationAnchor(QGraphicsView::AnchorViewCenter);
    qDebug() << "WPMain::zoomInAction triggered";
    m_editor->scaleView(1.1);
}

void WPMain::zoomOut()
{
    m_editor->setTransformationAnchor(QGraphicsView::AnchorViewCenter);
    qDebug() << "WPMain::zoomOutAction triggered";
    m_editor->scaleView(0.9);
}

void WPMain::setHeadingOnMapClicked()
{
    // Ignored while already active, so m_savedState is not overwritten with the heading state
    // itself.
    if (m_state == WPEditor::HeadingOnMapState)
        return;
    uncheckAll();
    m_editor->changeState(WPEditor::HeadingOnMapState);
    // The state to return to is saved before m_state is overwritten.
    m_savedState = m_state;
    m_state = WPEditor::HeadingOnMapState;
}

void WPMain::setHeadingOnMapBack()
{
    // The heading is read here, and m_state is restored before the tool is reselected, so
    // handleSwitchState does not read it a second time.
    m_toolLine->getHeadingFromMap();
    m_state = m_savedState;
    switch (m_savedState) {
    case WPEditor::SelectState:
        selectActionSelected();
        break;
    case WPEditor::WaypointState:
        addWaypointActionSelected();
        break;
    case WPEditor::MatrixState:
        addMatrixActionSelected();
        break;
    case WPEditor::CoiState:
        addCOIActionSelected();
        break;
    // Other saved states only restore m_state; no tool is reselected.
    default:
        break;
    }
    // Emitted in every case, since the heading may have changed the plan.
    emit dataChanged();
}

// ---- flights ----
void WPMain::refuseStart()
{
    // Nothing started: the page reads as it did before Start. The link is
    // stopped as by the operator's Stop (a V1 start that found its device
    // gone leaves no flight behind), which tells the page nothing.
    m_toolLine->cancelStart();
    stopLinkFlight();
}

int WPMain::stopLinkFlight()
{
    // The toolbar is re-enabled even when nothing is stopped. The result is 0 when nothing was
    // sent to the link, and otherwise whatever stopWaypointFlight returns, which stopFlight uses
    // as a resume waypoint.
    m_toolBar->setEnabled(true);
    // A plan whose flight ended with its link stops nothing of another's.
    const LinkProtocol protocol = m_handler ? m_handler->protocol() : LinkProtocol::None;
    if (protocol == LinkProtocol::None || otherPlanFlies())
        return 0;
    return m_handler->stopWaypointFlight();
}

QString WPMain::flightName() const
{
    const QString name = projectName();
    // A plan without a file of its own is named after its map file.
    return name.isEmpty() ? QFileInfo(m_data->mapPath()).completeBaseName() : name;
}

bool WPMain::otherPlanFlies() const
{
    // False when no flight runs or when the running flight is this plan's.
    return m_handler && m_handler->isFlightRunning() && m_handler->flightPlan() != this;
}

// Nothing goes to the link while another plan's flight runs: it would leave
// that flight's waypoints for these.
void WPMain::refuseWhileOtherFlies()
{
    const QString name = m_handler->flightPlanName();
    // A non-null flight plan means the flying plan's tab is still open and can stop its own
    // flight.
    if (m_handler->flightPlan()) {
        Prompt::message(this, QStringLiteral(":/icons/80/warning"), tr("Flight running!"),
                        tr("The plan \"%1\" is flying. Stop its flight first.").arg(name),
                        QMessageBox::Ok, QMessageBox::Ok);
        m_toolLine->cancelStart();
    } else {
        // Its tab was closed: this is the only place left to stop it.
        askToStopAircraft(tr("The plan \"%1\" is still flying, though its tab was closed. Stop "
                             "its flight?")
                              .arg(name));
    }
}

void WPMain::askToStopAircraft(const QString &text)
{
    Prompt::Request rq;
    rq.parent = this;
    rq.iconPath = QStringLiteral(":/icons/80/question");
    rq.title = tr("Flight running!");
    rq.text = text;
    rq.buttons = QMessageBox::Yes | QMessageBox::No;
    // No is the default, so pressing Enter leaves the aircraft flying; the panel's start is
    // cancelled either way.
    rq.defaultButton = QMessageBox::No;
    if (Prompt::ask(rq) == QMessageBox::Yes)
        m_handler->stopWaypointFlight();
    m_toolLine->cancelStart();
}

void WPMain::startFlight(int start, int end)
{
    qDebug().noquote() << QStringLiteral("[WPMain] startFlight %1").arg(start);
    // The checks run in this order: another plan's flight, an aircraft flying an unknown flight,
    // link readiness, the waypoint range, and then the waypoint types per protocol.
    if (otherPlanFlies()) {
        refuseWhileOtherFlies();
        return;
    }
    // An aircraft that may fly waypoints of no running flight gets no
    // others on top: the operator decides first.
    using Unknown = KorvelPacketHandler::UnknownFlight;
    // With no handler, the unknown-flight checks pass and linkTakes reports the missing link.
    const Unknown unknown = m_handler ? m_handler->unknownFlight() : Unknown::None;
    if (unknown == Unknown::LinkLost) {
        askToStopAircraft(tr("The link was lost while the plan \"%1\" was flying, and the "
                             "aircraft has not told yet whether it flies on. Stop its waypoint "
                             "flight?")
                              .arg(m_handler->flightPlanName()));
        return;
    }
    if (unknown == Unknown::Reported) {
        askToStopAircraft(tr("The aircraft is flying waypoints, and it is not known of which "
                             "plan. Stop its waypoint flight?"));
        return;
    }
    const LinkProtocol protocol = m_handler ? m_handler->protocol() : LinkProtocol::None;
    // The prompt has no parent; refuseStart then resets the panel and stops the link.
    auto wrongType = [this] {
        Prompt::message(nullptr, QString(), QString(),
                        tr("Wrong waypointtype detected!\nPlease convert waypoints to the "
                           "appropriate type"));
        refuseStart();
    };
    // Once this passes, the handler exists and its protocol is not None, so every branch below may
    // use it.
    if (!linkTakes(tr("You are not connected to an Korvel Harlek 8."), startNotReady())) {
        m_toolLine->cancelStart();
        return;
    }
    // Numbers beyond the plan are not flown; a range left empty is refused
    // rather than started with nothing to fly.
    start = std::max(start, 1);
    // For example, start 0 and end 12 on a 10-waypoint plan fly 1 to 10; start 11 and end 12 give
    // 11 > 10 and are refused.
    end = std::min(end, m_data->count());
    if (start > end) {
        Prompt::message(this, QStringLiteral(":/icons/80/warning"), tr("Invalid range!"),
                        tr("The start waypoint lies after the end waypoint."));
        refuseStart();
        return;
    }
    if (protocol == LinkProtocol::V1) {
        // Earlier waypoints are cleared first, since a refused start can leave some added before
        // the wrong type is found.
        m_handler->clearV1Waypoints();
        for (int n = start; n <= end; ++n) {
            // Only Steerwise waypoints may go over V1.
            if (m_data->waypointType(n) != Waypoint::Steerwise) {
                wrongType();
                return;
            }
            m_handler->addV1Waypoint(v1MakeWaypoint(m_data->record(n)));
        }
        // beginFlight makes this plan the link's flight plan before the start, so followFlight
        // passes on the reports that the start triggers.
        m_handler->beginFlight(this, flightName());
        m_handler->setV1WPaborted(false);
        if (!m_handler->startV1WaypointFlight(start)) {
            // The link went away under us (device closed).
            linkTakes(tr("You are not connected to an Korvel Harlek 8."), startNotReady());
            refuseStart();
            return;
        }
        selectActionSelected();
        // The toolbar stays disabled until a flight-end slot or stopLinkFlight re-enables it.
        m_toolBar->setEnabled(false);
        return;
    }
    // Any protocol other than V1 takes this path, which refuses Steerwise waypoints and sends each
    // one with its type.
    m_handler->clearAciWaypoints();
    for (int n = start; n <= end; ++n) {
        const int type = m_data->waypointType(n);
        if (type == Waypoint::Steerwise) {
            wrongType();
            return;
        }
        m_handler->addAciWaypoint(zephWaypoint(m_data->record(n), n), type);
    }
    m_handler->beginFlight(this, flightName());
    m_handler->startAciWaypointUpload();
    selectActionSelected();
    m_toolBar->setEnabled(false);
    // Clears the canvas marks on the range about to be flown.
    m_editor->unmarkRange(start, end);
}

void WPMain::stopFlight()
{
    qDebug() << "[WPMain] stopV1Flight";
    // A nonzero result becomes the panel's V1 start waypoint for a later resume.
    if (const int resume = stopLinkFlight())
        m_toolLine->setStartV1WP(resume);
}

void WPMain::finishedV1Flight() { m_toolBar->setEnabled(true); }

QString WPMain::startNotReady()
{
    return tr("The link to the aircraft is still being set up. Press Start again in a moment.");
}

bool WPMain::linkTakes(const QString &noLink, const QString &notReady)
{
    // A link that is still being set up would lose what it is given, or
    // send it later, when the operator may want something else.
    if (m_handler && m_handler->isSettingUp()) {
        Prompt::message(this, QStringLiteral(":/icons/80/warning"), tr("Link not ready!"), notReady,
                        QMessageBox::Ok, QMessageBox::Ok);
        return false;
    }
    // Otherwise, no handler, no protocol or no connection all give the no-link message.
    if (m_handler && m_handler->protocol() != LinkProtocol::None && m_handler->isConnected())
        return true;
    Prompt::message(this, QStringLiteral(":/icons/80/error"), tr("Not Connected!"), noLink,
                    QMessageBox::Ok, QMessageBox::Ok);
    return false;
}

void WPMain::comeHome()
{
    qDebug() << "[WPMain] comeHome";
    // Both messages say Come Home was not sent and what to do before pressing it again.
    if (linkTakes(tr("Come Home was not sent: there is no link to the aircraft. Connect to it "
                     "(File → Connect...) and press Come Home again."),
                  tr("Come Home was not sent: the link to the aircraft is still being set up. "
                     "Press Come Home again in a moment.")))
        m_handler->comeHome();
}

void WPMain::flightCalledHome(int resume, bool started)
{
    m_toolLine->calledHome(resume, started);
    // Every flight-ending slot re-enables the toolbar that startFlight disabled.
    m_toolBar->setEnabled(true);
}

void WPMain::flightEndedWhileLinkLost() { m_toolLine->endedWhileLinkLost(); }

void WPMain::linkLostInFlight()
{
    // The toolbar is re-enabled, so the operator can act while the link is gone.
    m_toolLine->linkLost();
    m_toolBar->setEnabled(true);
}

void WPMain::flightResumed()
{
    // A resumed flight locks the toolbar again, as startFlight does.
    selectActionSelected();
    m_toolBar->setEnabled(false);
    m_toolLine->resumeFlight();
}

void WPMain::flightEndedByAircraft()
{
    m_toolLine->endedByAircraft();
    m_toolBar->setEnabled(true);
}

void WPMain::flightDoneAt(int wp, int last)
{
    m_toolLine->endedByAircraft(wp, last);
    m_toolBar->setEnabled(true);
}


// ---- the tool-window contract ----
OpenKind WPMain::kind() const { return OpenKind::FlightPlan; }

// Empty for a plan that has no file yet, which saveProject and planSave use to tell that a name
// must be asked for.
QString WPMain::projectName() const { return QFileInfo(m_data->filePath()).completeBaseName(); }

ToolWindow::Commands WPMain::commands() const
{
    return SaveCommand | SaveAsCommand | ImportWaypointsCommand | ExportVardeckCommand;
}

// An empty plan is never offered for saving, matching saveProject's refusal of one.
bool WPMain::asksToSave() const { return isModified() && m_data->count() > 0; }

bool WPMain::save(QString *error) { return saveProject(false, error); }
bool WPMain::saveAs(QString *error) { return saveProject(true, error); }

bool WPMain::isSaving() const { return m_saves.busy(); }

// A taken name wins over any failure text.
QString WPMain::Saved::failed() const { return nameTaken ? tr("its name is taken") : failure; }

// Every outcome is told to the user here; error stays empty. The file is
// written on its drive's thread: true once it was written within the
// moment, else the result comes later (savedLater()).
bool WPMain::saveProject(bool saveAs, QString *error, const QString &proposed)
{
    if (error)
        error->clear();
    // An empty plan is refused with a message and nothing is queued.
    if (m_data->count() == 0) {
        qDebug() << "[MAIN] MainWindow::saveWp No Waypoints!";
        Prompt::message(window(), QStringLiteral(":/icons/80/warning"), tr("No Waypoints!"),
                        tr("There are no waypoints in the flightplan!"), QMessageBox::Ok,
                        QMessageBox::Ok);
        qDebug() << "[MAIN] MainWindow::saveWp No Waypoints!";
        return false;
    }
    const QString path = m_data->filePath();
    SaveRequest request;
    // A plain save while one is under way follows it to the file it writes
    // (a plan saved for the first time is named once).
    if (saveAs || (QFileInfo(path).completeBaseName().isEmpty() && !m_saves.busy())) {
        WPSaveFileDialog dialog(window(), proposed.isEmpty() ? QFileInfo(path).completeBaseName() : proposed);
        dialog.exec();
        if (dialog.isCanceled())
            return false;
        // fresh marks a new name, which the write refuses if the file already exists.
        request = {Data::instance()->flightPlanFile(dialog.getName()), true};
    }
    // One save at a time: a second would race the first for the file.
    return m_saves.ask(request);
}

void WPMain::askNameLater(const QString &name)
{
    // Nobody takes this save's answer: one written at once is told as a
    // later one is.
    QTimer::singleShot(0, this, [this, name] {
        if (saveProject(true, nullptr, name))
            emit savedLater();
    });
}

std::optional<WPMain::Saves::Save> WPMain::planSave(const SaveRequest &request)
{
    // Emptied meanwhile: said as a save asked for now would say it, once
    // for this one and any that waits behind it.
    if (m_data->count() == 0) {
        // Waiting saves are dropped, and a fresh saveProject shows the No Waypoints message.
        m_saves.dropQueued();
        QTimer::singleShot(0, this, [this] {
            if (saveProject(false, nullptr))
                emit savedLater();
        });
        return std::nullopt;
    }
    // A plan that has no file yet (its first Save As failed) is named
    // first, the name that failed offered.
    if (!request.fresh && QFileInfo(m_data->filePath()).completeBaseName().isEmpty()) {
        askNameLater(m_lastSaveName);
        return std::nullopt;
    }
    const QString path = request.path.isEmpty() ? m_data->filePath() : request.path;
    const bool fresh = request.fresh;
    // The plan's content is copied now; saveEnded compares it with the plan's content then to
    // decide whether the plan is still modified.
    const QByteArray bytes = m_data->fileBytes();
    const QString name = QFileInfo(path).completeBaseName();
    // Cleared here so only the late callback of this save marks it late.
    m_saveLate = false;
    // What went wrong before is no news now; a save told done stays true.
    if (m_noticeTrouble)
        m_saveNotice->hide();
    Saves::Save save;
    save.path = path;
    save.what = tr("The flight plan \"%1\"").arg(name);
    // The work captures only copies of path, bytes and fresh, not the window.
    save.work = [path, bytes, fresh](const DriveGate &gate) {
        Saved o;
        // A new name is taken only where it is free: asked here, on the
        // drive's thread, and kept so by the write itself.
        if (fresh && QFileInfo::exists(path)) {
            o.nameTaken = true;
            return o;
        }
        // Closed without saving before the file takes its name: the old
        // file stays.
        o.failure = WPData::writeFileBytes(path, bytes, !fresh, [&gate] { return gate.pass(); });
        // A failed new-name write whose file now exists counts as a taken name, not a failure.
        if (!o.failure.isEmpty() && fresh && QFileInfo::exists(path)) {
            o.nameTaken = true;
            o.failure.clear();
        }
        return o;
    };
    save.ended = [this, path, bytes](const Saved &o, bool inTime) {
        saveEnded(path, bytes, o.nameTaken, o.failure);
        // A save that ended in time is reported by its caller; a late success is announced through
        // savedLater.
        if (!inTime && !o.nameTaken && o.failure.isEmpty())
            emit savedLater();
    };
    save.late = [this, name] {
        // Marked so saveEnded reports the outcome in the notice rather than leaving it to the
        // caller.
        m_saveLate = true;
        showSaveNotice(tr("Saving the flight plan \"%1\" waits for its drive, which does not "
                          "answer. It is saved once the drive answers.")
                           .arg(name),
                       true);
    };
    return save;
}

// A save that failed is told; what was asked for after it is written all
// the same (SaveQueue), with the plan as it is then, where it was asked to
// go: a plan that has no file yet is named first, the name that failed
// offered.
void WPMain::saveEnded(const QString &path, const QByteArray &bytes, bool nameTaken, const QString &failure)
{
    const bool wasLate = m_saveLate;
    m_saveLate = false;
    const QString name = QFileInfo(path).completeBaseName();
    // Kept so planSave can offer this name when a later save has no file to go to.
    m_lastSaveName = name;
    if (nameTaken) {
        m_saveNotice->hide();
        WPSaveFileDialog::tellNameTaken(window());
        // Asked at once, the name is asked again; a late answer only says
        // so. A save asked for meanwhile goes first.
        if (!wasLate && !m_saves.queued())
            askNameLater(name);
        return;
    }
    if (!failure.isEmpty()) {
        qDebug() << "[MAIN] MainWindow::saveWp An unexpected error";
        // A late failure replaces the waiting notice with a red one; the error dialog appears
        // either way.
        if (wasLate)
            showSaveNotice(tr("The flight plan \"%1\" was not saved: %2").arg(name, failure), true);
        else
            m_saveNotice->hide();
        Prompt::message(window(), QStringLiteral(":/icons/80/error"), tr("Error!"),
                        tr("An unexpected error occured during saving: The flightplan file could "
                           "not be opened for writing.")
                            + QStringLiteral("\n\n") + failure,
                        QMessageBox::Ok, QMessageBox::Ok);
        return;
    }
    qDebug() << "[MAIN] MainWindow::saveWp Flightplan saved";
    // Later plain saves go to the file just written.
    m_data->setFilePath(path);
    // Changes made while the save waited are not in the file.
    if (m_data->fileBytes() == bytes)
        setModified(false);
    if (wasLate)
        showSaveNotice(tr("The flight plan \"%1\" is saved.").arg(name), false);
}

void WPMain::showSaveNotice(const QString &text, bool trouble)
{
    // Recorded so planSave hides only a trouble notice when the next save begins, keeping a saved
    // notice up.
    m_noticeTrouble = trouble;
    m_saveNotice->setText(text);
    // Red for trouble, green for a completed late save.
    m_saveNotice->setStyleSheet(trouble ? QStringLiteral("QLabel { background: #c62828; color: white; }")
                                        : QStringLiteral("QLabel { background: #2e7d32; color: white; }"));
    m_saveNotice->show();
}
