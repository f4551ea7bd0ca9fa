/*
 * Builds the plan's map canvas from the parts in planner/canvas/, wires their signals to its own
 * slots and hands each mouse, key, wheel and gesture event to the part it belongs to, choosing by
 * the tool state m_state. The constructor adds the map image, then the parts in stacking order,
 * and only then connects them. On a mouse event the held keys go to the selection first, then
 * navigation and the placing tool act, then the scene's items get the event, then the selection.
 * changeState tears down the items of the tool being left. Every part shares the same plan and
 * scene, and applyScale gives them all the same zoom factor.
 */
#include "planner/wpeditor.h"

#include <QAction>
#include <QDebug>
#include <QGestureEvent>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QStandardItem>
#include <QWheelEvent>

#include "core/data.h"
#include "maps/items/wpeditorkarte.h"
#include "maps/items/wpselection.h"
#include "maps/wpdata.h"
#include "planner/canvas/canvasmarkers.h"
#include "planner/canvas/canvasmenu.h"
#include "planner/canvas/canvasnavigation.h"
#include "planner/canvas/canvaspreviews.h"
#include "planner/canvas/canvasselection.h"
#include "planner/canvas/canvaswaypoints.h"
#include "planner/canvas/circletool.h"
#include "planner/canvas/linematrixtool.h"
#include "planner/canvas/matrixtool.h"
#include "planner/canvas/pointchain.h"
#include "planner/canvas/polygontool.h"
#include "planner/wpeditframework.h"

WPEditor::WPEditor(WPData *plan, QWidget *parent) : QGraphicsView(parent), m_plan(plan)
{
    qDebug() << "[WPEditor] Constructor";
    // Without the grab no pinch arrives as QEvent::Gesture, so event() would never zoom by pinch.
    grabGesture(Qt::PinchGesture);
    m_nav = new CanvasNavigation(this, m_plan);
    // Smoothing is switched on only when the flightplanHighres setting is nonzero; otherwise the
    // view keeps its default render hints.
    if (Data::instance()->flightplanHighres() != 0)
        setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // Keeps the scene point under the cursor in place when the view's transform changes, so a zoom
    // centres on the mouse.
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    m_scene = new QGraphicsScene(this);
    setScene(m_scene);
    m_scene->setBackgroundBrush(QBrush(m_plan->backgroundColor()));
    m_mapItem = new WPEditorKarte(m_plan->map());
    // At z -100 the map stays under every item left at the default z of 0, whatever order the
    // items are added in.
    m_mapItem->setZValue(-100);
    m_mapItem->setPos(0, 0);
    m_scene->addItem(m_mapItem);
    setContentsMargins(0, 0, 0, 0);
    // Bars that always show keep the viewport the same size at every zoom, whether or not the
    // scene fits.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // With CustomContextMenu the base view opens no menu of its own; mouseReleaseEvent prepares
    // and pops up the waypoint menu.
    setContextMenuPolicy(Qt::CustomContextMenu);
    // Move events also arrive with no button held, so navigation always knows the cursor's scene
    // position, which pasteWP uses as the paste point.
    setMouseTracking(true);

    // Items of one height stack in the order they came into the scene: the
    // band lies under the waypoints of a read plan, they under the placemarks
    // and the tools' items, and those under what is added later.
    m_waypoints = new CanvasWaypoints(this, m_plan, this);
    m_selection = new CanvasSelection(m_scene, m_plan, m_waypoints, this);
    // A copy of the current camera; onCameraSwitched reads it again when the camera changes.
    m_camera = Data::instance()->currentCamera();
    m_waypoints->loadPlan();
    m_markers = new CanvasMarkers(m_scene, m_plan, this);
    m_menu = new CanvasMenu(this, m_plan, m_waypoints);
    m_matrix = new MatrixTool(m_scene, m_plan, this, this);
    m_circle = new CircleTool(m_scene, m_plan, this);
    m_polygon = new PolygonTool(m_scene, m_plan, this);
    m_lineMatrix = new LineMatrixTool(m_scene, this);
    m_previews = new CanvasPreviews(this, m_plan, m_waypoints, this);
    // Must run last: it connects to every part, and a part created after it would stay
    // unconnected.
    wireParts();
}

WPEditor::~WPEditor()
{
    // The plan owns its waypoint items; take them out before the scene goes.
    m_plan->detachItems();
}

void WPEditor::wireParts()
{
    // Navigation decides the scale; every scale-dependent item learns it through applyScale.
    connect(m_nav, &CanvasNavigation::scaleChanged, this, &WPEditor::applyScale);

    connect(m_waypoints, &CanvasWaypoints::pressed, this, &WPEditor::itemSelected);
    connect(m_waypoints, &CanvasWaypoints::rightClicked, this,
            &WPEditor::rightClickedOnSingleWaypoint);
    connect(m_waypoints, &CanvasWaypoints::dragged, this, &WPEditor::waypointMoved);
    connect(m_waypoints, &CanvasWaypoints::typeChanged, this, &WPEditor::swpTypeChanged);

    connect(m_selection, &CanvasSelection::singleWaypointSelected, this,
            &WPEditor::singleWaypointSelected);
    connect(m_selection, &CanvasSelection::noWaypointSelected, this,
            &WPEditor::noWaypointSelected);
    connect(m_selection, &CanvasSelection::markPM, this, &WPEditor::markPM);
    connect(m_selection, &CanvasSelection::wpdataChanged, this, &WPEditor::wpdataChanged);
    // The selection's move reaches the clipboard object directly, without going through a slot of
    // the view.
    connect(m_selection, &CanvasSelection::moved, m_menu->copyBuffer(), &WPEditFramework::setMove);

    connect(m_markers, &CanvasMarkers::placemarkPressed, this, &WPEditor::pmclicked);
    connect(m_markers, &CanvasMarkers::firstLinealPoint, this, &WPEditor::firstLinealPoint);
    connect(m_markers, &CanvasMarkers::secondLinealPoint, this, &WPEditor::secondLinealPoint);

    connect(m_menu->copyAction(), &QAction::triggered, this, &WPEditor::copySelectedItems);
    connect(m_menu->pasteAction(), &QAction::triggered, this, &WPEditor::pasteWP);
    // Backspace and the menu entry obey the lock as the Delete key does.
    connect(m_menu->deleteAction(), &QAction::triggered, this, [this] {
        // The menu's delete action obeys the same lock as the Delete key in keyPressEvent.
        if (m_selection->changesAllowed())
            removeSelectedItems();
    });
    connect(m_menu->selectAllAction(), &QAction::triggered, this, &WPEditor::markAll);
    connect(m_menu->invertAction(), &QAction::triggered, this, &WPEditor::invertWPPath);
    connect(m_menu->groupAction(), &QAction::triggered, this, &WPEditor::makeGroupOfWaypoints);
    connect(m_menu->relativeAction(), &QAction::triggered, this, &WPEditor::setRelativeValues);

    connect(m_matrix, &MatrixTool::pointPressed, this, &WPEditor::matrixPointSelected);
    connect(m_matrix, &MatrixTool::pointMoved, this, &WPEditor::matrixPointMoved);
    connect(m_matrix, &MatrixTool::cornersOnMap, this, &WPEditor::matrixPointsOnMap);
    connect(m_matrix, &MatrixTool::areaChanged, this, &WPEditor::matrixAreaQM);
    connect(m_circle, &CircleTool::pointPressed, this, &WPEditor::coiPointSelected);
    connect(m_circle, &CircleTool::pointMoved, this, &WPEditor::coiPointMoved);
    connect(m_circle, &CircleTool::pointsOnMap, this, &WPEditor::coiPointsOnMap);
    connect(m_circle, &CircleTool::centrePlaced, this, &WPEditor::firstCOIPoint);
    connect(m_circle, &CircleTool::radiusChanged, this, &WPEditor::secondCOIPoint);
    connect(m_polygon->chain(), &PointChain::pointPressed, this, &WPEditor::polygonPointSelected);
    connect(m_polygon->chain(), &PointChain::pointMoved, this, &WPEditor::polygonPointMoved);
    connect(m_polygon, &PolygonTool::areaChanged, this, &WPEditor::polygonAreaQM);
    connect(m_polygon, &PolygonTool::thirdPointAdded, this, &WPEditor::moreThan3PolyPoints);
    connect(m_lineMatrix->chain(), &PointChain::pointPressed, this, &WPEditor::lmPointSelected);
    connect(m_lineMatrix->chain(), &PointChain::pointMoved, this, &WPEditor::lmPointMoved);
    connect(m_lineMatrix, &LineMatrixTool::secondPointAdded, this, &WPEditor::moreThan2LMPoints);

    // A drag of the map reaches every item that can be dragged itself.
    connect(this, &WPEditor::moveMap, m_waypoints, &CanvasWaypoints::mapMoved);
    connect(this, &WPEditor::moveMap, m_matrix, &MatrixTool::mapMoved);
    connect(this, &WPEditor::moveMap, m_circle, &CircleTool::mapMoved);
    connect(this, &WPEditor::moveMap, m_polygon->chain(), &PointChain::mapMoved);
    connect(this, &WPEditor::moveMap, m_lineMatrix->chain(), &PointChain::mapMoved);
}

void WPEditor::applyScale(double s)
{
    // Each part that draws items whose size depends on the zoom gets the factor here; a part left
    // out would keep drawing at the old scale.
    m_plan->setScale(s);
    m_waypoints->setScale(s);
    m_selection->band()->setScale(s);
    m_markers->setScale(s);
    m_matrix->setScale(s);
    m_circle->setScale(s);
    m_polygon->setScale(s);
    m_lineMatrix->setScale(s);
    m_previews->setScale(s);
}

// ---- what the parts hold ----
double WPEditor::viewScale() const { return m_nav->scale(); }
// These accessors forward to the parts and keep no copy, so each call reports the part's present
// state.
double WPEditor::minimumScale() const { return m_nav->minimumScale(); }
QList<int> WPEditor::selection() const { return m_selection->numbers(); }
bool WPEditor::changesAllowed() const { return m_selection->changesAllowed(); }
QList<WPCameraAngle *> WPEditor::cameraItems() const { return m_waypoints->cameraItems(); }
QList<PMMarker *> WPEditor::placemarkMarkers() const { return m_markers->placemarkMarkers(); }
QList<QGraphicsPolygonItem *> WPEditor::placemarkOutlines() const
{
    return m_markers->placemarkOutlines();
}
WPEditFramework *WPEditor::copyBuffer() const { return m_menu->copyBuffer(); }
HarlekObject *WPEditor::aircraftMarker() const { return m_markers->aircraft(); }
HomePosition *WPEditor::homeMarker() const { return m_markers->home(); }
WPSelection *WPEditor::rubberBand() const { return m_selection->band(); }
const WPEditorPaths &WPEditor::paths() const { return m_waypoints->paths(); }
QMenu *WPEditor::contextMenu() const { return m_menu->menu(); }
QAction *WPEditor::copyAction() const { return m_menu->copyAction(); }
QAction *WPEditor::pasteAction() const { return m_menu->pasteAction(); }
QAction *WPEditor::deleteAction() const { return m_menu->deleteAction(); }
QAction *WPEditor::selectAllAction() const { return m_menu->selectAllAction(); }
QMenu *WPEditor::arrangeMenu() const { return m_menu->arrangeMenu(); }
QAction *WPEditor::invertAction() const { return m_menu->invertAction(); }
QAction *WPEditor::groupAction() const { return m_menu->groupAction(); }
QAction *WPEditor::relativeAction() const { return m_menu->relativeAction(); }
QList<MatrixPoint *> WPEditor::matrixCorners() const { return m_matrix->corners(); }
int WPEditor::visibleMatrixCorners() const { return m_matrix->visibleCorners(); }
QPair<int, int> WPEditor::matrixDirection() const { return m_matrix->direction(); }
QList<COIPoint *> WPEditor::coiHandles() const { return m_circle->handles(); }
QList<QPointF> WPEditor::polygonPoints() const { return m_polygon->points(); }
QList<QPointF> WPEditor::lineMatrixPoints() const { return m_lineMatrix->points(); }
QPair<int, int> WPEditor::polygonDirection() const { return m_polygon->direction(); }
QList<LinealPoint *> WPEditor::rulerHandles() const { return m_markers->rulerHandles(); }
QList<PreviewMatrixWP *> WPEditor::previews() const { return m_previews->items(); }

// Both conversions ask the plan, so they follow whatever map the plan currently holds.
QPointF WPEditor::sceneToGeo(const QPointF &p) const { return m_plan->pixelToGeo(p.x(), p.y()); }
QPointF WPEditor::geoToScene(double lon, double lat) const { return m_plan->geoToPixel(lon, lat); }

// ---- view events ----
bool WPEditor::event(QEvent *e)
{
    // A key let go while another window or widget had the keyboard never
    // reaches keyReleaseEvent: nothing counts as held once the canvas has
    // lost it.
    if (e->type() == QEvent::FocusOut || e->type() == QEvent::WindowDeactivate) {
        // Both flags go down here as well, because keyReleaseEvent only fires while the canvas has
        // the keyboard.
        m_selection->setCtrl(false);
        m_selection->setShift(false);
    }
    // Every event but a gesture, the focus and window events included, still reaches the base
    // view.
    if (e->type() != QEvent::Gesture)
        return QGraphicsView::event(e);
    // The cast holds because the type was checked to be QEvent::Gesture just above.
    auto *ge = static_cast<QGestureEvent *>(e);
    ge->accept();
    // A band begun by the first finger of a pinch would otherwise stay open while the view zooms.
    m_selection->cancelBand();
    m_nav->pinch(ge);
    // Returning true marks the gesture as handled here, so the base view never sees it.
    return true;
}

void WPEditor::wheelEvent(QWheelEvent *e)
{
    // The base view's wheel handling is not called, so the wheel never scrolls the bars; the
    // ignored event may still go on to the parent widget, and navigation zooms by the vertical
    // angle delta.
    e->ignore();
    m_nav->wheel(e->angleDelta().y());
}

// Each resize fits the whole map image to the new viewport size.
void WPEditor::resizeEvent(QResizeEvent *) { m_nav->fit(m_mapItem->sceneBoundingRect()); }

void WPEditor::enterEvent(QEvent *e)
{
    // Navigation keeps whether the cursor is over the canvas; leaveEvent clears it.
    m_nav->setMouseInside(true);
    QGraphicsView::enterEvent(e);
}

void WPEditor::leaveEvent(QEvent *e)
{
    m_nav->setMouseInside(false);
    QGraphicsView::leaveEvent(e);
}

// The selection tool reads Ctrl and Shift from each mouse event: they are
// the keyboard as it is at that moment, even when the key went down or up
// while a dialog had the keyboard.
void WPEditor::takeHeldKeys(const QMouseEvent *e)
{
    // Outside SelectState the selection sees no modifiers, so Ctrl or Shift held while using a
    // tool never widens or toggles the selection.
    m_selection->setHeld(m_state == SelectState ? e->modifiers() : Qt::NoModifier);
}

void WPEditor::mouseMoveEvent(QMouseEvent *e)
{
    takeHeldKeys(e);
    const QPoint pos = e->pos();
    // The states in which a drag past the threshold counts as moving the map; the placing states
    // PolygonState, LineMatrixState, RulerState and HeadingOnMapState are left out.
    static const QList<int> dragStates = {SelectState,  WaypointState,    MatrixState,
                                          CoiState,     PolygonDoneState, LineMatrixDoneState};
    if (m_nav->beyondDragThreshold(pos) && dragStates.contains(m_state))
        emit moveMap();
    const QPointF scenePos = mapToScene(pos);
    // The band is extended only when navigation did not take the move as a pan, so a pan never
    // resizes the band.
    if (!m_nav->pan(pos) && m_selection->bandActive())
        m_selection->extendBand(scenePos);
    // The scene position is handed to navigation on every move, the hover included; pasteWP later
    // reads it back as lastMouseScene.
    m_nav->track(scenePos);
    // The base view comes last, so items dragged under the cursor move after navigation and the
    // band have had the event.
    QGraphicsView::mouseMoveEvent(e);
}

// A left press with a placing tool.
void WPEditor::placeAt(const QPointF &p)
{
    // Reached only for a left press. For HeadingOnMapState the selected waypoints turn toward the
    // press, and mouseReleaseEvent then reports it with headingOnMapSetted.
    switch (m_state) {
    case HeadingOnMapState:
        m_waypoints->turnToward(m_selection->numbers(), p);
        break;
    case WaypointState:
        m_waypoints->addAt(p);
        emit wpdataChanged();
        break;
    case MatrixState:
        m_matrix->place(p);
        // The cursor depends on how many corners are visible: after the fourth corner
        // visibleCorners is 4 and updateCursor turns the cross into an arrow.
        updateCursor();
        break;
    case CoiState:
        m_circle->place(p);
        // As for the matrix, the cross lasts only until the circle shows its second point.
        updateCursor();
        break;
    case PolygonState:
        // No cursor update: PolygonState and LineMatrixState always show the cross.
        m_polygon->add(p);
        break;
    case LineMatrixState:
        m_lineMatrix->add(p);
        break;
    case RulerState:
        m_markers->placeRulerPoint(p);
        break;
    default:
        break;
    }
}

void WPEditor::mousePressEvent(QMouseEvent *e)
{
    takeHeldKeys(e);
    m_nav->press(e);
    qDebug() << "mousepressevent";
    // The press is mapped to scene pixels once and used by the placing tool and the selection
    // alike.
    const QPointF p = mapToScene(e->pos());
    const bool left = e->button() == Qt::LeftButton;
    // Placing tools act before the base view passes the press on to the items under the cursor.
    if (left)
        placeAt(p);
    QGraphicsView::mousePressEvent(e);
    // The selection hears of the press after the items have had it; the flag is true only for a
    // left press in SelectState.
    m_selection->pressed(p, left && m_state == SelectState);
    if (left) {
        m_matrix->showPress();
        m_polygon->chain()->showPress(m_state == PolygonDoneState);
    }
    // Accepted whatever the button and state.
    e->accept();
}

void WPEditor::mouseReleaseEvent(QMouseEvent *e)
{
    takeHeldKeys(e);
    QGraphicsView::mouseReleaseEvent(e);
    const bool right = e->button() == Qt::RightButton;
    // A right click in SelectState opens the menu only if the button did not pan; after a
    // right-button pan only the cursor is reset.
    if (right && m_state == SelectState) {
        if (!m_nav->panning()) {
            prepareContextMenu();
            // If the menu carries the korvelNoExec property set to true, it is prepared but not
            // shown.
            if (!contextMenu()->property("korvelNoExec").toBool())
                contextMenu()->popup(mapToGlobal(e->pos()));
        } else {
            updateCursor();
        }
    } else if (right && m_nav->panning()) {
        updateCursor();
    }
    // Released only after panning() was read above, so that check sees the pan that just ended.
    m_nav->release();
    if (m_selection->bandActive())
        m_selection->finishBand();
    // The waypoints were turned by the press in placeAt; the release only reports that the heading
    // is set.
    if (e->button() == Qt::LeftButton && m_state == HeadingOnMapState)
        emit headingOnMapSetted();
    m_selection->released();
    // A null rect lets the scene rect follow the items' bounds again after each release.
    m_scene->setSceneRect(QRectF());
}

void WPEditor::keyPressEvent(QKeyEvent *e)
{
    // Ctrl is read from this event's modifiers, not from the selection's flags.
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    const bool selecting = m_state == SelectState;
    switch (e->key()) {
    // Delete obeys the lock; every case below returns without passing the key to the base view.
    case Qt::Key_Delete:
        if (m_selection->changesAllowed()) {
            removeSelectedItems();
            qDebug() << "[WPEditor] keyPressEvent Qt::Key_Delete";
        }
        return;
    case Qt::Key_Control:
        if (selecting)
            m_selection->setCtrl(true);
        return;
    case Qt::Key_Shift:
        if (selecting)
            m_selection->setShift(true);
        return;
    case Qt::Key_Escape:
        // Ends a band that is still being drawn.
        if (m_selection->bandActive())
            m_selection->cancelBand();
        return;
    case Qt::Key_C:
        // Ctrl+C copies only in SelectState and only when something is selected.
        if (ctrl && selecting && !m_selection->isEmpty())
            copySelectedItems();
        return;
    case Qt::Key_V:
        if (ctrl && selecting)
            pasteWP();
        return;
    case Qt::Key_A:
        if (ctrl && selecting)
            markAll();
        return;
    default:
        // Keys that navigation takes for panning never reach the base view.
        if (!m_nav->panKey(e->key()))
            QGraphicsView::keyPressEvent(e);
    }
}

void WPEditor::keyReleaseEvent(QKeyEvent *e)
{
    // Releasing any key clears both flags, for example letting Shift go while Ctrl is still down;
    // the next mouse event sets them again from its modifiers through takeHeldKeys.
    m_selection->setCtrl(false);
    m_selection->setShift(false);
    QGraphicsView::keyReleaseEvent(e);
}

// ---- tool states ----
namespace {
// A tool drawn in two steps keeps its points while it is drawn and once it
// is finished; any other change drops them.
bool keepsPoints(int from, int to, int drawing, int finished)
{
    // True when the tool is being finished, or stays in drawing. Polygon to PolygonDone gives true
    // and keeps the points; PolygonDone to Polygon gives false and clears them; PolygonDone to
    // itself gives true.
    return to == finished || (from == drawing && to == drawing);
}
}  // namespace

void WPEditor::updateCursor()
{
    // The cross shows where a left press places something; the matrix and circle switch to the
    // arrow once all their points are placed.
    bool cross = false;
    switch (m_state) {
    case WaypointState:
    case HeadingOnMapState:
    case PolygonState:
    case LineMatrixState:
    case RulerState:
        cross = true;
        break;
    case MatrixState:
        cross = m_matrix->visibleCorners() < 4;
        break;
    case CoiState:
        cross = m_circle->visiblePoints() < 2;
        break;
    default:
        break;
    }
    viewport()->setCursor(cross ? Qt::CrossCursor : Qt::ArrowCursor);
}

void WPEditor::changeState(int state)
{
    // The switch below looks at the state being left, which is still in m_state; each case tears
    // down that tool's items unless the new state is the same tool.
    qDebug().noquote() << QStringLiteral("[WPEditor] changeState %1").arg(state);
    // The corner count is read before the tool is hidden and is then reported with
    // matrixPointsOnMap.
    const int corners = m_matrix->visibleCorners();
    switch (m_state) {
    case SelectState:
        // Moving on to HeadingOnMapState keeps the selection, since placeAt turns the selected
        // waypoints.
        if (state != HeadingOnMapState) {
            m_selection->set({});
            m_selection->show();
        }
        break;
    case MatrixState:
        if (state != MatrixState) {
            m_matrix->hide();
            m_previews->clear();
            emit noWaypointSelected();
            emit matrixPointsOnMap(corners);
        }
        break;
    case CoiState:
        if (state != CoiState) {
            m_circle->hide();
            m_previews->clear();
            emit noWaypointSelected();
            // The circle reports no points on the map, whereas the matrix reports the corner count
            // read above.
            emit coiPointsOnMap(0);
        }
        break;
    case RulerState:
        if (state != RulerState)
            m_markers->hideRuler();
        break;
    case PolygonState:
    case PolygonDoneState:
        if (!keepsPoints(m_state, state, PolygonState, PolygonDoneState)) {
            m_polygon->clear();
            m_previews->clear();
        }
        break;
    case LineMatrixState:
    case LineMatrixDoneState:
        if (!keepsPoints(m_state, state, LineMatrixState, LineMatrixDoneState)) {
            m_lineMatrix->clear();
            m_previews->clear();
        }
        break;
    default:
        break;
    }
    // The new state is set before the cursor is updated, because updateCursor reads m_state.
    m_state = state;
    updateCursor();
}

void WPEditor::finishPolygonAdded()
{
    // From PolygonState the change keeps the points through keepsPoints; the tool is finished only
    // after the state has changed.
    changeState(PolygonDoneState);
    m_polygon->finish();
}

void WPEditor::finishLineMatrixAdded() { changeState(LineMatrixDoneState); }

void WPEditor::prepareContextMenu()
{
    // The menu's entries depend on the selected waypoint numbers and on the lock.
    m_menu->prepare(m_selection->numbers(), m_selection->changesAllowed());
}

// ---- selection and its drag ----
void WPEditor::itemSelected(int n)
{
    // The tool state tells the selection whether the press selects (SelectState) or happens while
    // placing waypoints (WaypointState).
    m_selection->itemPressed(n, m_state == SelectState, m_state == WaypointState);
}

void WPEditor::waypointMoved(int id, double x, double y) { m_selection->dragged(id, x, y); }
void WPEditor::pmclicked(QStandardItem *placemark) { m_selection->placemarkPressed(placemark); }
void WPEditor::markAll() { m_selection->selectAll(); }

void WPEditor::setChanges(bool allowed)
{
    qDebug().noquote() << QStringLiteral("[WPEditor] setChanges %1").arg(allowed);
    m_selection->setChangesAllowed(allowed);
}

void WPEditor::rightClickedOnSingleWaypoint()
{
    // Only logs; the menu is opened from mouseReleaseEvent.
    qDebug() << "[WPEditor] rightClickedOnSingleWaypoint";
}

// ---- the waypoints ----
void WPEditor::addWaypoint(const Waypoint &wp) { m_waypoints->add(wp); }

void WPEditor::removeSelectedItems()
{
    const QList<int> numbers = m_selection->numbers();
    qDebug().noquote() << QStringLiteral("[WPEditor] removeSelectedItems %1").arg(numbers.size());
    // With nothing selected nothing is removed and no signal goes out.
    if (numbers.isEmpty())
        return;
    m_waypoints->remove(numbers);
    // The selection is emptied after the removal, and only then are listeners told of the change.
    m_selection->set({});
    emit wpdataChanged();
    emit noWaypointSelected();
}

void WPEditor::copySelectedItems() { m_menu->copy(m_selection->numbers()); }

void WPEditor::pasteWP()
{
    // The pasted waypoints, placed at the last cursor position in the scene, become the selection;
    // if nothing was pasted no signal goes out.
    m_selection->set(m_menu->paste(m_nav->lastMouseScene()));
    if (m_selection->isEmpty())
        return;
    m_selection->show();
    m_scene->update();
    emit wpdataChanged();
}

void WPEditor::invertWPPath()
{
    if (m_selection->isEmpty())
        return;
    m_waypoints->invert(m_selection->numbers());
    emit wpdataChanged();
    // After the order of the selected waypoints changes, the plan renumbers its waypoints.
    m_plan->refreshWaypointNumbers();
    m_scene->update();
}

void WPEditor::makeGroupOfWaypoints()
{
    if (m_selection->isEmpty())
        return;
    m_waypoints->group(m_selection->numbers());
    emit wpdataChanged();
    m_plan->refreshWaypointNumbers();
    // After grouping, the selection is emptied and shown empty.
    m_selection->set({});
    m_selection->show();
}

void WPEditor::setRelativeValues()
{
    // Listeners get the selected numbers first; then the placed items of those waypoints are
    // refreshed.
    emit relativeValues(m_selection->numbers());
    m_waypoints->refreshPlaced(m_selection->numbers());
}

void WPEditor::switchWPPath(int a, int b) { m_waypoints->switchPaths(a, b); }
void WPEditor::switchWP(int a, int b) { m_waypoints->switchWaypoints(a, b); }
void WPEditor::switchWPAfter(int from, int to) { m_waypoints->moveTo(from, to); }
void WPEditor::setHeight(int wp, double metres) { m_waypoints->setHeight(wp, metres); }
void WPEditor::setYawAngle(int wp, double degrees) { m_waypoints->setYawAngle(wp, degrees); }
void WPEditor::setPitchAngle(int wp, double degrees) { m_waypoints->setPitchAngle(wp, degrees); }
void WPEditor::wpTypeChanged(int wp, int type) { m_waypoints->setType(wp, type); }

void WPEditor::onCameraSwitched()
{
    qDebug() << "camera switched";
    // The copy taken in the constructor is refreshed, and every segment is checked again with the
    // new camera.
    m_camera = Data::instance()->currentCamera();
    m_waypoints->checkAllSegments();
}

void WPEditor::onDataChanged() { m_waypoints->refresh(); }

// ---- flight marks ----
void WPEditor::markV1WP(int n) { m_waypoints->markFlying(n); }
void WPEditor::markV1WPFinished(int n) { m_waypoints->markReached(n); }
// Waypoints are numbered from 1, so 1 to count clears every flight mark; unmarkSince clears from n
// to the last.
void WPEditor::markV1WPallClear() { unmarkRange(1, m_plan->count()); }
void WPEditor::unmarkRange(int start, int stop) { m_waypoints->unmarkRange(start, stop); }
void WPEditor::unmarkSince(int n) { unmarkRange(n, m_plan->count()); }

// ---- markers ----
void WPEditor::setHarlekPos(double lon, double lat) { m_markers->setAircraftPosition(lon, lat); }
void WPEditor::setHarlekAngle(double angle) { m_markers->setAircraftAngle(angle); }
void WPEditor::setHomePosition(double lon, double lat) { m_markers->setHomePosition(lon, lat); }
void WPEditor::forgetAircraft() { m_markers->forgetAircraft(); }
void WPEditor::updatePlacemarks() { m_markers->updatePlacemarks(); }

// ---- corner tools ----
void WPEditor::matrixPointSelected(int id) { m_matrix->pressed(id); }
void WPEditor::matrixPointMoved(int id, double x, double y) { m_matrix->move(id, x, y); }
void WPEditor::matrixDirIncrease() { m_matrix->increase(); }
void WPEditor::matrixDirDecrease() { m_matrix->decrease(); }

void WPEditor::coiPointSelected(int id)
{
    qDebug().noquote() << QStringLiteral("[WPEditor] matrixPointSelected %1").arg(id);
}

void WPEditor::coiPointMoved(int id, double x, double y) { m_circle->move(id, x, y); }
void WPEditor::polygonPointSelected(int id) { m_polygon->chain()->pressed(id); }

// The move is handed on together with whether the polygon is already finished.
void WPEditor::polygonPointMoved(int id, double x, double y)
{
    m_polygon->move(id, x, y, m_state == PolygonDoneState);
}

void WPEditor::polygonDirIncrease() { m_polygon->increase(); }
void WPEditor::polygonDirDecrease() { m_polygon->decrease(); }

void WPEditor::lmPointSelected(int id)
{
    qDebug().noquote() << QStringLiteral("[WPEditor] lmPointSelected %1").arg(id);
    // Logged, then handed to the line matrix's point chain, as polygon presses are to the
    // polygon's chain.
    m_lineMatrix->chain()->pressed(id);
}

void WPEditor::lmPointMoved(int id, double x, double y) { m_lineMatrix->move(id, x, y); }

// ---- navigation ----
void WPEditor::scaleView(double factor) { m_nav->scaleView(factor); }
