// The main window's flight-plan and map commands: new, open, save, import,
// export and the hand-over from geo-referencing.
#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <QTabWidget>
#include <cerrno>

#include "app/mainwindow.h"
#include "atomicfile/atomicfile.h"
#include "core/data.h"
#include "core/drive/drivework.h"
#include "core/mapdescription.h"
#include "core/prompt/prompt.h"
#include "database/dbmain.h"
#include "link/korvelpackethandler.h"
#include "maps/acquisition/gmmain.h"
#include "maps/acquisition/mapsnapshot.h"
#include "maps/acquisition/newwaypoint.h"
#include "maps/acquisition/wpopenchoosemap.h"
#include "maps/acquisition/wpsavemap.h"
#include "maps/vardeckproject.h"
#include "maps/wpdata.h"
#include "maps/wpimport.h"
#include "planner/wpmain.h"
#include "planner/wpopenfiledialog.h"

namespace {

// Builds a map image's full path from its bare name: the ortho map folder, the platform separator,
// the name and ".jpg". For example, "field" becomes "<folder>/field.jpg" where the separator is
// '/'.
QString mapImagePath(const QString &mapName)
{
    return Data::instance()->orthoMapFolder() + QDir::separator() + mapName + QStringLiteral(".jpg");
}

// A plan file as its drive's thread read it.
struct PlanFile {
    // Stays ReadOk unless the open fails. showFlightPlan parses bytes only while this is still
    // ReadOk.
    WPData::ReadResult result = WPData::ReadOk;
    QString reason;  // why it could not be opened
    // The whole file, or empty when the open failed. It is parsed later on the GUI thread from a
    // QBuffer.
    QByteArray bytes;
};

// Runs inside loadFlightPlan's worker, so it only opens and reads; parsing is left to
// showFlightPlan. A failed open is split by whether anything still exists at the path: something
// there gives CannotOpen with AtomicFile's reason, nothing there gives FileMissing.
PlanFile readPlanFile(const QString &path)
{
    PlanFile plan;
    QFile file;
    // A named pipe or a folder at the name is refused, never waited on.
    if (!AtomicFile::openToRead(file, path, &plan.reason))
        plan.result = QFileInfo::exists(path) ? WPData::CannotOpen : WPData::FileMissing;
    else
        plan.bytes = file.readAll();
    return plan;
}

// Why the plan file at path cannot be opened, in the user's words; empty
// when it is a file. Looked at on its drive's thread, before anything
// opens it.
QString planNotThere(const QString &name, const QString &path)
{
    // err stays 0 unless notAFile reports a system error. The checks go in order: gone, any other
    // error, then something present that is not a file, whose kind notAFile hands back in other.
    int err = 0;
    const QString other = AtomicFile::notAFile(path, &err);
    // ENOENT gets its own wording, so a plan deleted or moved while the user was choosing is not
    // shown as a bare system error.
    if (err == ENOENT) {
        return MainWindow::tr("The flightplan \"%1\" is no longer there:\n%2\n\nIt may have been deleted, "
                              "renamed or moved meanwhile.")
            .arg(name, QDir::toNativeSeparators(path));
    }
    if (err != 0)
        return MainWindow::tr("The flightplan \"%1\" cannot be opened: %2")
            .arg(name, AtomicFile::failureText(path, AtomicFile::systemReason(err)));
    if (!other.isEmpty())
        return MainWindow::tr("The flightplan \"%1\" cannot be opened: %2 is no file but %3.")
            .arg(name, QDir::toNativeSeparators(path), other);
    // An empty result lets the caller go on to read the plan's maps and first position.
    return QString();
}

QString mapNameOf(const QString &mapPath)
{
    // The folder is stripped with the native separator and then with '/'. On Windows both
    // "maps\field.jpg" and "maps/field.jpg" give "field".
    QString name = mapPath.mid(mapPath.lastIndexOf(QDir::separator()) + 1);
    // Paths may come with either separator.
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    // Only a trailing, lower-case ".jpg" is cut: "field.JPG" and "field.png" keep their suffixes.
    if (name.endsWith(QLatin1String(".jpg")))
        name.chop(4);
    return name;
}

// A modal box with no parent and a single Ok button, which is also the default.
void errorBox(const QString &title, const QString &text)
{
    Prompt::message(nullptr, QStringLiteral(":/icons/80/error"), title, text, QMessageBox::Ok,
                    QMessageBox::Ok);
}

}  // namespace

// A map that does not load gives no plan: drawing on nothing only hides the
// fault until the first waypoint lands nowhere.
WPData *MainWindow::loadMap(const QString &mapPath, const QImage &image)
{
    // The plan belongs to the main window only until addFlightPlanTab reparents it to its tab. An
    // image that loads but has an empty size also counts as failed.
    auto *plan = new WPData(this);
    if (!plan->loadMapImage(mapPath, image) || plan->imageSize().isEmpty()) {
        // Deleted here, so a caller never receives a plan without a usable map.
        delete plan;
        qDebug() << "[MAIN] MainWindow::openMap map not loaded" << mapPath;
        errorBox(tr("Map not loaded!"),
                 tr("The map \"%1\" could not be loaded. It may be missing or damaged.")
                     .arg(mapNameOf(mapPath)));
        // Callers treat nullptr as the end: the error box has already been shown.
        return nullptr;
    }
    return plan;
}

WPMain *MainWindow::addFlightPlanTab(WPData *plan, const QString &title)
{
    auto *window = new WPMain(m_link, plan, this);
    // The tab now owns the plan, so closing the tab frees both.
    plan->setParent(window);
    // Edits in this tab reach wpdatachanged.
    connect(window, &WPMain::dataChanged, this, &MainWindow::wpdatachanged);
    const int index = addToolTab(window, QIcon(QStringLiteral(":/flightplan_icon.png")), title);
    m_tabs->setCurrentIndex(index);
    return window;
}

WPMain *MainWindow::currentFlightPlan() const
{
    // Null when the current tab is not a WPMain. The import and export commands use this to ignore
    // the click.
    return qobject_cast<WPMain *>(m_tabs->currentWidget());
}

void MainWindow::newwpclicked()
{
    qDebug() << "[MAIN] MainWindow::newwp";
    NewWaypoint dialog(this);
    dialog.exec();
    qDebug().noquote() << QStringLiteral("[MAIN] MainWindow::newwp state %1").arg(dialog.getChoice());
    // Choice 1 opens an existing map, and choice 2 starts geo-referencing in its own tab. Any
    // other value does nothing.
    if (dialog.getChoice() == 1) {
        openMap(dialog.getMapName());
    } else if (dialog.getChoice() == 2) {
        const QString image = dialog.getMapName();
        auto *gm = new GMMain(dialog.image(), this);
        QString title = image.mid(image.lastIndexOf(QDir::separator()) + 1);
        title = title.mid(title.lastIndexOf(QLatin1Char('/')) + 1);
        // Unlike mapNameOf, remove drops every ".jpg" in the name, not only a trailing one.
        title.remove(QStringLiteral(".jpg"));
        const int index = m_tabs->addTab(gm, QIcon(QStringLiteral(":/gcp_map.png")), title);
        m_tabs->setCurrentIndex(index);
        // When geo-referencing finishes, gmcreated closes this tab and opens the new map.
        connect(gm, &GMMain::gmfinished, this, &MainWindow::gmcreated);
    }
}

void MainWindow::openMap(const QString &mapPath) { openMapThen(mapPath, {}); }

// Opens the map with no follow-up action once its tab exists.
void MainWindow::openMapThen(const QString &mapPath, const std::function<void(WPMain *)> &then)
{
    qDebug() << "[MAIN] MainWindow::openMap" << mapPath;
    // The map is read on its drive's thread: a stick that hangs holds only that.
    ++m_reads;
    // The worker captures only mapPath and runs off the GUI thread. The second lambda runs back on
    // this object with the image it returned.
    DriveWork::run(mapPath, this, [mapPath] { return MapDescription::readImage(mapPath); },
                   [this, mapPath, then](const QImage &image) {
                       --m_reads;
                       WPData *plan = loadMap(mapPath, image);
                       if (!plan)
                           return;
                       const QString name = mapNameOf(mapPath);
                       WPMain *window = addFlightPlanTab(plan, name);
                       // The tab is registered under the map's bare name, the same name the recent
                       // list receives.
                       registerTab(window, OpenKind::Map, name);
                       Data::instance()->addRecent(OpenKind::Map, name);
                       // then runs only when a tab was created, so airbusImport never imports into
                       // a map that failed to load.
                       if (then)
                           then(window);
                   });
}

void MainWindow::gmcreated(const QString &mapPath, GMMain *window)
{
    for (int i = 0; i < m_tabs->count(); ++i) {
        if (m_tabs->widget(i) == window) {
            // The geo-referencing tab is found by pointer. deleteLater defers the deletion to the
            // event loop because this slot runs inside that window's own gmfinished emission.
            m_tabs->removeTab(i);
            window->deleteLater();
            break;
        }
    }
    openMap(mapPath);
    // Refreshes the map index so later lookups see the map just created.
    Data::instance()->refreshMapIndex();
}

void MainWindow::openWPclicked()
{
    qDebug() << "[MAIN] MainWindow::openWP";
    WPOpenFileDialog dialog;
    dialog.exec();
    // An empty name means nothing was chosen.
    if (!dialog.name().isEmpty())
        openFlightPlan(dialog.name());
}

void MainWindow::openFlightPlan(const QString &name)
{
    qDebug() << "Open FlightPlan";
    // Only flight-plan tabs are compared. A trailing '*' marks unsaved changes (see projectSaved),
    // so "Plan1*" matches "Plan1" and that tab is brought forward instead of opening a second
    // copy.
    for (int i = 0; i < m_tabs->count(); ++i) {
        if (!qobject_cast<WPMain *>(m_tabs->widget(i)))
            continue;
        QString title = m_tabs->tabText(i);
        if (title.endsWith(QLatin1Char('*')))
            title.chop(1);
        if (title == name) {
            Prompt::message(nullptr, QStringLiteral(":/icons/80/info"), tr("Already opened!"),
                            tr("Fligtplan already opened!"), QMessageBox::Ok, QMessageBox::Ok);
            m_tabs->setCurrentIndex(i);
            qDebug() << "[MAIN] MainWindow::openWP Fligtplan already opened!";
            return;
        }
    }
    // The plan's maps and first position come from its file, read on the
    // plan folder's drive.
    struct Found {
        // A default Found{} means the plan folder itself is missing. The result lambda checks this
        // case first.
        bool folderThere = false;
        QString notThere;  // the plan is gone, or no file
        QStringList maps;
        QPointF start;
    };
    const QString folder = Data::instance()->waypointPath();
    openProject(OpenKind::FlightPlan, name, folder,
                [name, folder] {
                    const Data *data = Data::instance();
                    if (!QFileInfo(folder).isDir())
                        return Found{};
                    const QString notThere = planNotThere(name, data->flightPlanFile(name));
                    if (!notThere.isEmpty())
                        return Found{true, notThere, {}, {}};
                    // The map list and start point are read only once the plan file is known to be
                    // a file.
                    return Found{true, QString(), data->mapsOfFlightPlan(name), data->flightPlanFirstPosition(name)};
                },
                [this, folder, name](const Found &found) {
                    // A pulled stick is said as such, not as a plan without maps,
                    // and so is a plan that is gone or no file.
                    if (!found.folderThere) {
                        errorBox(tr("Can't open flightplan"), Data::notFoundText({folder}));
                        return;
                    }
                    if (!found.notThere.isEmpty()) {
                        qDebug().noquote() << "[MAIN] MainWindow::openFlightPlan" << found.notThere;
                        errorBox(tr("Can't open flightplan"), found.notThere);
                        return;
                    }
                    // Only a plan that passed both checks reaches map choice.
                    chooseFlightPlanMap(name, found.maps, found.start);
                });
}

void MainWindow::chooseFlightPlanMap(const QString &name, const QStringList &maps, const QPointF &start)
{
    // With one map, that map opens directly. With several, the user picks one, and cancelling
    // opens nothing. With none, the user is offered a snapshot.
    if (maps.size() == 1) {
        loadFlightPlan(name, mapImagePath(maps.first()));
        return;
    }
    if (maps.size() > 1) {
        WPOpenChooseMap choose(maps, this);
        if (choose.exec() != QDialog::Accepted)
            return;
        loadFlightPlan(name, mapImagePath(choose.getMapName()));
        return;
    }
    Prompt::Request rq;
    rq.parent = this;
    rq.iconPath = QStringLiteral(":/icons/80/question");
    rq.title = tr("No map found");
    rq.text = tr("There is no map available for this flightplan. Do you want to create a new map "
                 "using the map online service?<br><br>Hint: The map snapshot tool will be opened "
                 "at the place of the first waypoint of the flightplan.");
    rq.buttons = QMessageBox::Yes | QMessageBox::No;
    rq.defaultButton = QMessageBox::Yes;
    if (Prompt::ask(rq) != QMessageBox::Yes)
        return;
    // Repeats until a snapshot covering the first waypoint is saved and named, or until the
    // snapshot tool closes unsaved. Declining the save dialog opens a fresh snapshot instead of
    // leaving.
    for (;;) {
        // The snapshot tool is opened at start's coordinates.
        MapSnapshot snapshot(true, start.x(), start.y(), this);
        snapshot.exec();
        if (!snapshot.isSaved())
            return;
        const MapDescription d = snapshot.getMapData();
        const GeoPoint topLeft = d.corner(MapDescription::TopLeft);
        const GeoPoint bottomRight = d.corner(MapDescription::BottomRight);
        // x is longitude and y is latitude, and every bound is strict. Example: with top-left (10,
        // 51) and bottom-right (11, 50), start (10.5, 50.5) passes, but (11.0, 50.5) on the edge
        // fails. An empty description fails as well.
        const bool inRange = !d.isEmpty() && topLeft.lon() < start.x() &&
                             start.x() < bottomRight.lon() && bottomRight.lat() < start.y() &&
                             start.y() < topLeft.lat();
        if (!inRange) {
            Prompt::message(this, QStringLiteral(":/icons/80/question"), tr("Map not in Range"),
                            tr("The map you have selected is not in the area of the waypoints of "
                               "your flightplan. Please select the right area. <br><br>Hint: The "
                               "map snapshot tool will be opened at the place of the first "
                               "waypoint of the flightplan."),
                            QMessageBox::Ok, QMessageBox::Ok);
            continue;
        }
        WPSaveMap save;
        save.setMap(snapshot.getImage(), d);
        if (save.exec() == QDialog::Accepted) {
            loadFlightPlan(name, save.getMapName());
            return;
        }
    }
}

void MainWindow::loadFlightPlan(const QString &name, const QString &mapPath)
{
    const QString path = Data::instance()->flightPlanFile(name);
    // An empty map path is reported before any drive work starts.
    if (mapPath.isEmpty()) {
        errorBox(tr("No map found!"), tr("There is no map found for your selected flightplan!"));
        qDebug() << "[MAIN] MainWindow::openWPclicked No Map found!";
        return;
    }
    // Both files are read on the plan folder's drive's thread.
    ++m_reads;
    DriveWork::run(
        path, this, [mapPath, path] { return std::make_pair(MapDescription::readImage(mapPath), readPlanFile(path)); },
        [this, name, mapPath, path](const std::pair<QImage, PlanFile> &read) {
            --m_reads;
            // The read result travels as an int and is turned back into a ReadResult in
            // showFlightPlan.
            showFlightPlan(name, mapPath, path, read.first, read.second.result, read.second.reason, read.second.bytes);
        });
}

void MainWindow::showFlightPlan(const QString &name, const QString &mapPath, const QString &path, const QImage &map,
                                int fileResult, const QString &reason, const QByteArray &bytes)
{
    Data *data = Data::instance();
    // The map is loaded first, so a map failure stops before the plan is parsed.
    WPData *plan = loadMap(mapPath, map);
    if (!plan)
        return;
    plan->setFilePath(path);
    // An open error from the drive thread keeps its result and skips parsing. Otherwise,
    // readFile's result replaces ReadOk.
    WPData::ReadResult r = WPData::ReadResult(fileResult);
    if (r == WPData::ReadOk) {
        QBuffer file;
        file.setData(bytes);
        file.open(QIODevice::ReadOnly);
        // Parsed from memory, so no disk access happens on the GUI thread.
        r = plan->readFile(file);
    }
    QString title, text;
    switch (r) {
    case WPData::FileMissing:
        qDebug() << "[MAIN] MainWindow::openWPclicked File not exists!";
        title = tr("File doesn't exists!");
        text = tr("The file, you have selected, doesn't exist anymore. Please choose another file "
                  "to open.");
        break;
    case WPData::CannotOpen:
        qDebug() << "[MAIN] MainWindow::openWPclicked I/O Error!";
        title = tr("I/O Error!");
        text = tr("The flightplan cannot be opened: %1.").arg(AtomicFile::failureText(path, reason));
        break;
    // A plan the reader could not take must not open: saving that tab
    // would overwrite the file with an empty or partial plan.
    case WPData::UnknownVersion:
        title = tr("Unknown version!");
        text = tr("The flightplan was written in a format this version of the program cannot "
                  "read.");
        break;
    case WPData::NotAFlightPlan:
        title = tr("No flightplan!");
        text = tr("The file is not a flightplan.");
        break;
    case WPData::Damaged:
        title = tr("Damaged flightplan!");
        text = tr("The flightplan file is damaged and cannot be opened.");
        break;
    // Covers ReadOk and any result not listed above; the title stays empty and the tab opens.
    default:
        break;
    }
    // A non-empty title marks failure. The plan is deleted before the box is shown.
    if (!title.isEmpty()) {
        qDebug() << "[MAIN] MainWindow::openWPclicked read result" << int(r) << path;
        delete plan;
        errorBox(title, text);
        return;
    }
    WPMain *window = addFlightPlanTab(plan, name);
    qDebug().noquote() << "[MAIN] MainWindow::openWPclicked " + name;
    // The map goes by its name, as the database looks it up.
    const QString mapName = mapNameOf(mapPath);
    // Registered twice, as the map and as the plan, so both names are known to be in use by this
    // one window.
    registerTab(window, OpenKind::Map, mapName);
    registerTab(window, OpenKind::FlightPlan, name);
    data->addRecent(OpenKind::FlightPlan, name);
    qDebug().noquote() << QStringLiteral("[MAIN] MainWindow::openWPclicked TabinUse %1 %2 ")
                              .arg(1)
                              .arg(mapName);
    qDebug().noquote() << QStringLiteral("[MAIN] MainWindow::openWPclicked TabinUse %1 %2 ")
                              .arg(2)
                              .arg(name);
}

void MainWindow::projectSaved(ToolWindow *window)
{
    // The Database tab's page of the project reads it again.
    if (auto *db = qobject_cast<DBMain *>(findWindow(OpenKind::Database)))
        db->projectSaved(window->kind(), window->projectName());
    // Only named flight plans get their tab title, registration and recent-list entry refreshed.
    if (window->kind() != OpenKind::FlightPlan || window->projectName().isEmpty())
        return;
    const QString name = window->projectName();
    const int index = m_tabs->indexOf(window);
    if (index >= 0)
        m_tabs->setTabText(index, window->isModified() ? name + QLatin1Char('*') : name);
    registerTab(window);
    Data::instance()->addRecent(OpenKind::FlightPlan, name);
    qDebug().noquote() << "[MAIN] MainWindow::saveWp Filename " + name;
}

void MainWindow::saveWpclicked(bool saveAs)
{
    qDebug() << "[MAIN] MainWindow::saveWp";
    ToolWindow *w = window(m_tabs->currentIndex());
    // The current tab must offer the matching command, SaveAsCommand for save-as and SaveCommand
    // otherwise; any other tab ignores the click.
    if (!w || !(w->commands() & (saveAs ? ToolWindow::SaveAsCommand : ToolWindow::SaveCommand))) {
        qDebug() << "[MAIN] MainWindow::saveWp ERROR Typecast WPMAIN Save";
        return;
    }
    saveWindow(w, saveAs);
}

void MainWindow::addImportedRows(WPMain *window, const WPImport &import)
{
    // Every row is appended before the window is told and headings are recalculated, so the
    // calculation sees the new rows.
    for (const Waypoint &row : import.rows)
        window->addWP(row);
    window->rowsAdded();
    WPData *plan = window->getWPData();
    plan->closeMatrixGroups();
    plan->calculateMatrixHeadings(QList<int>());
}

void MainWindow::importWPclicked()
{
    WPMain *window = currentFlightPlan();
    if (!window) {
        qDebug() << "[MAIN] MainWindow::importWPclicked ERROR Typecast WPMAIN Save";
        return;
    }
    WPImport import(window->getWPData(), this);
    if (import.exec() != QDialog::Accepted)
        return;
    addImportedRows(window, import);
    // wpdatachanged fires only when rows came in; an accepted import with no rows leaves the plan
    // marked unchanged.
    if (!import.rows.isEmpty())
        wpdatachanged();
}

void MainWindow::airbusImport(const QString &map, const QString &filename,
                              const QString &connString)
{
    // An empty map name does nothing.
    if (map.isEmpty())
        return;
    qDebug() << "[MAIN] MainWindow::airbusImport" << map << filename << connString;
    if (filename.isEmpty()) {
        // With no file, only the map opens. With a file, the import waits through openMapThen
        // until the map's tab exists.
        openMap(mapImagePath(map));
        return;
    }
    openMapThen(mapImagePath(map), [this, filename, connString](WPMain *window) {
        importAirbus(window, filename, connString);
    });
}

void MainWindow::importAirbus(WPMain *window, const QString &filename, const QString &connString)
{
    // Read on the file's drive: one that does not answer holds only its thread.
    const QPointer<WPMain> plan(window);
    DriveWork::run(
        filename, this,
        [filename]() -> std::optional<QByteArray> {
            QFile file;
            // nullopt marks a file that would not open. An empty file still goes on to an import
            // with no rows.
            if (!AtomicFile::openToRead(file, filename))
                return std::nullopt;
            return file.readAll();
        },
        [this, plan, connString](const std::optional<QByteArray> &bytes) {
            if (!bytes || !plan)
                return;
            QBuffer file;
            file.setData(*bytes);
            file.open(QIODevice::ReadOnly);
            WPImport import(plan->getWPData());
            // Consumed here, so the reader starts at the data rows.
            file.readLine();  // the header line
            import.readZephrin(&file);
            addImportedRows(plan, import);
            // With no connection string, only the import happens.
            if (connString.isEmpty())
                return;
            auto *port = new QSerialPort(connString);
            // 57600 baud in both directions. Only a port that opened is handed to the link.
            port->setBaudRate(57600, QSerialPort::AllDirections);
            if (port->open(QIODevice::ReadWrite))
                m_link->setDevice(port);
            else
                delete port;  // a port that did not open is of no use to anyone
        });
}

void MainWindow::exportVardeck()
{
    WPMain *window = currentFlightPlan();
    if (!window)
        return;
    // The map read on its drive, written on the target's: one that does not
    // answer is said above the tabs.
    QString map;
    const QString target = exportProjectArchive(window->getWPData(), this, &map);
    // An empty target ends the export with no notices.
    if (target.isEmpty())
        return;
    noticeFor(QFileInfo(map).absolutePath());
    noticeFor(QFileInfo(target).absolutePath());
}
