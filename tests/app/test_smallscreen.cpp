// Every window of the program on a small screen (512 x 384 of the
// program's pixels: a 1024 x 768 screen at scale factor 2), as the screen
// fit leaves it: each control and text on each of its pages and tabs can
// be brought whole into view, through a scroll bar where the page does not
// fit, and nothing stands over anything else. Run on a display with
// KORVEL_SHOTS set, each window's screen is kept there.
#include <QAction>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTreeWidget>
#include <QWizard>
#include <QtTest>

#include <functional>
#include <memory>

#include "../database/logfixtures.h"
#include "../maps/wpfixture.h"
#include "../phototagger/ptfixtures.h"
#include "app/helpinfo.h"
#include "app/intromain.h"
#include "app/mainwindow.h"
#include "app/migratediag.h"
#include "app/ptstartwizard.h"
#include "app/settingsprogram.h"
#include "app/spcamera.h"
#include "app/startwizard.h"
#include "app/updatemain.h"
#include "core/data.h"
#include "core/prompt/filechooser.h"
#include "database/dbmain.h"
#include "database/dbphototaggermergediag.h"
#include "database/dbrenamediag.h"
#include "database/flightbook/logcopyprogress.h"
#include "database/flightbook/logexportprogress.h"
#include "database/zpx/zpxexportdialog.h"
#include "database/zpx/zpxexportthreaddiag.h"
#include "database/zpx/zpximportdialog.h"
#include "database/zpx/zpximportthreaddiag.h"
#include "link/connectwid.h"
#include "link/gassensorcalibrationdialog.h"
#include "maps/acquisition/gmmain.h"
#include "maps/acquisition/mapsnapshot.h"
#include "maps/acquisition/newwaypoint.h"
#include "maps/acquisition/pmmain.h"
#include "maps/acquisition/wpopenchoosemap.h"
#include "maps/acquisition/wpsavemap.h"
#include "maps/wpdata.h"
#include "maps/wpimport.h"
#include "phototagger/creation/ptdiag.h"
#include "phototagger/ptdata.h"
#include "phototagger/ui/dbphototaggersplitdiag.h"
#include "phototagger/ui/ptadddiag.h"
#include "phototagger/ui/ptexport.h"
#include "planner/wpopenfiledialog.h"
#include "planner/wprelativediag.h"
#include "planner/wpsavefiledialog.h"
#include "support/aragen.h"
#include "support/reachable.h"
#include "support/testkit.h"
#include "thermal/editor/thexportproject.h"
#include "thermal/editor/thstartwizard.h"
#include "thermal/editor/ththreaddiag.h"
#include "thermal/project/thdata.h"
#include "thermal/project/thermalpaths.h"
#include "thermal/view/thscaleall.h"

using MakeWindow = std::function<QWidget *()>;
// Registers the factory type with Qt's meta-type system so that addColumn and QFETCH can carry a
// std::function from each data row to the test.
Q_DECLARE_METATYPE(MakeWindow)

namespace {

// Offscreen's 800 x 600 screen at this factor is 512 x 384 of the
// program's pixels: what Qt sizes by the screen (a wizard's header) is as
// there. A run on a display of that size keeps its own.
const bool s_smallScreen = [] {
    // Qt reads QT_SCALE_FACTOR when the application starts, so this runs from a namespace-scope
    // initializer rather than in a slot. A factor already set in the environment is left alone. As
    // a check of the figures: 800 / 1.5625 = 512 and 600 / 1.5625 = 384.
    if (!qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        qputenv("QT_SCALE_FACTOR", "1.5625");
    // The stored value is never read; the variable exists only to run the lambda.
    return true;
}();

// Both paths are empty until initTestCase calls fillWorkspace. They are read later, when a row's
// factory runs, never when the rows are listed.
QString mapPath;    // a stored map
QString imagePath;  // an image to geo-reference

// A thermal project of one small frame.
bool writeThermalProject(const QString &name)
{
    // The image folder must exist before AraGen::writeFile puts the frame into it.
    QDir().mkpath(ThermalPaths::imageFolderPath(name));
    THData project;
    project.projectFile = ThermalPaths::projectFilePath(name);
    project.imageFolder = ThermalPaths::imageFolderPath(name);
    // This adds one image entry, which imagePath(0) below resolves to a file path. The raw frame
    // for that entry is then written there.
    project.appendImage("a.ara", true, 7000, 7600, 2);
    AraGen::FrameParams p;
    p.width = 64;
    p.height = 48;
    // The scene is 64 x 48, the same as the frame's width and height set just above.
    AraGen::writeFile(project.imagePath(0), AraGen::araFile(p, AraGen::scene(64, 48, 1)));
    // The project file is saved last, after its one image exists on disk.
    return project.saveCurrentProject();
}

// One of each kind in the workspace.
bool fillWorkspace()
{
    // The map goes into an Ortho folder under the workspace's map path. The plan loads that map
    // before it is written as Survey.zfp.
    const QString maps = Data::instance()->mapPath();
    QDir().mkpath(maps + "/Ortho");
    mapPath = WPFixture::writeMap(maps + "/Ortho");
    WPData plan;
    // A failed load or write returns false, and initTestCase's QVERIFY then stops the whole test
    // case.
    if (!plan.loadMapImage(mapPath))
        return false;
    QDir().mkpath(Data::instance()->waypointPath());
    plan.setFilePath(Data::instance()->waypointPath() + "/Survey.zfp");
    if (!plan.writeFile())
        return false;
    // The log is named KH8_0001, the same name the ZPX import and log copy rows use.
    LogFixtures::write(DBMain::folderOf(DBMain::Logs) + "/KH8_0001", LogFixtures::sydney());
    // The project lists two tags, but only a.jpg and a thumbnail for it are written as files.
    const QString photos = PTFixture::project("Photos", {PTFixture::tag("a.jpg"), PTFixture::tag("b.jpg")});
    PTFixture::photo(photos + "/a.jpg", 64, 48, false);
    PTFixture::photo(photos + "/thumb_a.jpg", 32, 24, false);
    if (!writeThermalProject("Heat"))
        return false;
    // The image sits outside the workspace, in the test home's aerials folder. It is read later
    // when the geo-referencing row builds its GMMain.
    QDir().mkpath(KorvelTest::home()->path() + "/aerials");
    imagePath = KorvelTest::home()->path() + "/aerials/Quarry.jpg";
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(QColor(120, 140, 90));
    return image.save(imagePath);
}

// The caller owns the returned PTData. Each row that uses it parents it to the dialog so it is
// deleted along with the dialog.
PTData *photoProject()
{
    auto *data = new PTData;
    data->loadProject("Photos");
    return data;
}

// The main window with one more tab, open and shown; null when none
// opened.
MainWindow *mainWith(const std::function<void(MainWindow *)> &open)
{
    // The unique_ptr deletes the window on every path that returns null. Ownership passes to the
    // caller only through release.
    std::unique_ptr<MainWindow> w(new MainWindow);
    // The tab count is taken before open runs, so a tab that open adds shows up as a rise above
    // this number.
    const int before = w->tabs()->count();
    open(w.get());
    // The wait needs both a new tab and isOpening false, since a tab may be added before its
    // contents finish loading. On timeout, the null return reaches the test's "did not open"
    // check.
    if (!KorvelTest::waitFor([&] { return w->tabs()->count() > before && !w->isOpening(); }))
        return nullptr;
    // The last tab, the one just added, is made current so that it is what gets shown and
    // inspected.
    w->tabs()->setCurrentIndex(w->tabs()->count() - 1);
    return w.release();
}

MainWindow *mainWithSlot(const char *slot, const QString &argument)
{
    // The slot is found by name at run time with one QString argument. If no such invokable
    // exists, no tab appears and mainWith times out to null.
    return mainWith([=](MainWindow *w) { QMetaObject::invokeMethod(w, slot, Q_ARG(QString, argument)); });
}

// The Database tab showing the first item of a kind.
MainWindow *mainWithDatabase(DBMain::Kind kind)
{
    // mainWith may return null; holding null in a unique_ptr is harmless, and the next line checks
    // for it.
    std::unique_ptr<MainWindow> w(mainWith([](MainWindow *w) { w->action("Database")->trigger(); }));
    auto *db = w ? qobject_cast<DBMain *>(w->tabs()->currentWidget()) : nullptr;
    // The wait covers the listing filling in items of this kind and the refresh finishing. Without
    // it, first() below could run on an empty list.
    if (!db || !KorvelTest::waitFor([&] { return !db->items(kind).isEmpty() && !db->isRefreshing(); }))
        return nullptr;
    // The information panel is filled with the first item so the page has content to lay out.
    db->updateInformationWidget(db->items(kind).first());
    return w.release();
}

// The first-run wizard on its page'th page.
QWidget *startWizardOn(int page)
{
    // The page index is mapped to an id through pageIds. value() gives 0 when the index is out of
    // range.
    auto *w = new StartWizard;
    w->setStartId(w->pageIds().value(page));
    // restart applies the new start id; setting it alone does not move a wizard that is already
    // built.
    w->restart();
    return w;
}

}  // namespace

class TestSmallScreen : public QObject {
    Q_OBJECT

private slots:
    // Every factory below depends on the files and paths written here.
    void initTestCase() { QVERIFY(fillWorkspace()); }

    // Each window of the program's menus, tabs, wizards and dialogs, with
    // something to show where it shows an item, at the size the screen fit
    // gives it; every page and tab in turn.
    void everyControlIsReachable_data()
    {
        QTest::addColumn<MakeWindow>("make");
        // Each factory runs only inside its own row, after initTestCase, so mapPath and imagePath
        // are filled by then.
        const QList<QPair<QString, MakeWindow>> windows = {
            // At the start.
            {"first-run wizard, start", [] { return startWizardOn(0); }},
            {"first-run wizard, workspace", [] { return startWizardOn(1); }},
            {"first-run wizard, camera", [] { return startWizardOn(2); }},
            {"first-run wizard, end", [] { return startWizardOn(3); }},
            {"migration", [] { return new MigrateDiag; }},
            // The main window's tabs.
            {"welcome", [] { return new MainWindow; }},
            {"plan", [] { return mainWithSlot("openMap", mapPath); }},
            {"geo-referencing",
             [] { return mainWith([](MainWindow *w) { w->tabs()->addTab(new GMMain(GMMain::read(imagePath), w), "Quarry"); }); }},
            {"flight book", [] { return mainWith([](MainWindow *w) { w->action("Flightbook")->trigger(); }); }},
            {"photo tagger", [] { return mainWithSlot("openPhototaggerProject", "Photos"); }},
            {"thermal editor", [] { return mainWithSlot("openThermalProject", "Heat"); }},
            {"published list",
             [] { return mainWith([](MainWindow *w) { QMetaObject::invokeMethod(w, "openHidACIList"); }); }},
            {"database, a plan", [] { return mainWithDatabase(DBMain::FlightPlans); }},
            {"database, a map", [] { return mainWithDatabase(DBMain::Maps); }},
            {"database, a log", [] { return mainWithDatabase(DBMain::Logs); }},
            {"database, a photo-tagger project", [] { return mainWithDatabase(DBMain::PhotoTagger); }},
            {"database, a thermal project", [] { return mainWithDatabase(DBMain::Thermal); }},
            // Dialogs.
            {"program settings", [] { return new SettingsProgram; }},
            {"new camera", [] { return new SPCameraAdd; }},
            {"about", [] { return new HelpInfo; }},
            {"new version", [] { return new UpdateMain; }},
            {"new flight plan", [] { return new NewWaypoint; }},
            {"online map", [] { return new MapSnapshot(false, 0, 0); }},
            {"choose map", [] { return new WPOpenChooseMap({"Field"}); }},
            {"save map", [] { return new WPSaveMap; }},
            {"placemarks", [] { return new PMMain; }},
            {"open flight plan", [] { return new WPOpenFileDialog; }},
            {"save flight plan", [] { return new WPSaveFileDialog(nullptr, "Survey"); }},
            {"relative change", [] { return new WPRelativeDiag(nullptr, true); }},
            {"import waypoints", [] {
                 // The plan is parented to the dialog and deleted with it. Whether the map load
                 // succeeded is not checked here.
                 auto *plan = new WPData;
                 plan->loadMapImage(mapPath);
                 auto *d = new WPImport(plan);
                 plan->setParent(d);
                 return d;
             }},
            {"connect", [] { return new ConnectWid(nullptr); }},
            {"gas sensor calibration", [] { return new GasSensorCalibrationDialog(100, 10); }},
            {"ZPX export", [] { return new ZPXExportDialog; }},
            {"ZPX export running", [] { return new ZPXExportThreadDiag; }},
            {"ZPX import", [] { return new ZPXimportDialog({"maps/Field.jpg: imported", "logs/KH8_0001: failed"}); }},
            {"ZPX import running", [] { return new ZPXImportThreadDiag; }},
            {"rename", [] { return new DBRenameDiag("Survey"); }},
            {"photo-tagger merge", [] { return new DBPhotoTaggerMergeDiag("Photos"); }},
            {"photo-tagger split", [] { return new DBPhotoTaggerSplitDiag("Photos"); }},
            {"log book export",
             [] { return new LogExportProgress("Create log book", "Initializing...", "the log book", nullptr); }},
            {"log copy", [] {
                 // One log is copied into the test home, with the same name for every field of the
                 // entry.
                 return new LogCopyProgress({{"KH8_0001", "KH8_0001", "KH8_0001"}}, KorvelTest::home()->path(), {});
             }},
            {"photo-tagger wizard", [] { return new PTStartWizard; }},
            {"new photo-tagger project", [] { return new PTDiag; }},
            {"photo-tagger add photos", [] {
                 // The project is created first so the dialog can be given it; setParent then
                 // hands ownership to the dialog.
                 PTData *data = photoProject();
                 auto *d = new PTAddDiag({"x.jpg"}, 0, data);
                 data->setParent(d);
                 return d;
             }},
            {"photo-tagger export", [] {
                 PTData *data = photoProject();
                 auto *d = new PTExport(data);
                 data->setParent(d);
                 return d;
             }},
            {"thermal wizard", [] { return new THStartWizard(nullptr); }},
            {"thermal export", [] {
                 // This opens the Heat project that writeThermalProject saved; the dialog takes
                 // ownership through setParent.
                 auto *project = new THData;
                 project->openProject("Heat");
                 auto *d = new THExportProject(project);
                 project->setParent(d);
                 return d;
             }},
            {"thermal scale", [] {
                 // Same pattern as the thermal export row, with a fresh project for this dialog.
                 auto *project = new THData;
                 project->openProject("Heat");
                 auto *d = new THScaleAll(project);
                 project->setParent(d);
                 return d;
             }},
            {"thermal progress", [] { return new THThreadDiag; }},
            {"file chooser", [] {
                 // A directory request that starts in the home folder.
                 Prompt::Request request;
                 request.kind = Prompt::Request::Directory;
                 request.directory = QDir::homePath();
                 return new FileChooser(request);
             }},
        };
        // The window's name becomes the row's data tag.
        for (const auto &w : windows)
            QTest::newRow(qPrintable(w.first)) << w.second;
        // There are six introduction rows. Row n clicks Next n-1 times on a fresh IntroMain, so
        // page 1 takes no clicks and page 6 takes five.
        for (int page = 0; page < 6; ++page) {
            QTest::addRow("introduction, page %d", page + 1) << MakeWindow([page] {
                auto *w = new IntroMain;
                for (int i = 0; i < page; ++i)
                    w->nextButton()->click();
                return w;
            });
        }
    }
    void everyControlIsReachable()
    {
        QFETCH(MakeWindow, make);
        // The window is deleted when the row ends, including when a QVERIFY returns early.
        std::unique_ptr<QWidget> window(make());
        QVERIFY2(window, "the window did not open");
        // The row fails if showInRoom reports false.
        QVERIFY(KorvelTest::showInRoom(window.get()));
        // What scrolls across does so for want of room, not where the window
        // could have opened wider.
        for (QScrollArea *area : window->findChildren<QScrollArea *>()) {
            // Only scroll areas visible within this window and belonging to it, not to a separate
            // top-level window, are checked. A horizontal bar maximum of 0 means nothing scrolls
            // sideways. Scrolling sideways is accepted only when the window is already at least as
            // wide as kSmallRoom; for example, a 400 px window in a 512 px room that still scrolls
            // sideways fails.
            if (area->isVisibleTo(window.get()) && area->window() == window.get())
                QVERIFY2(area->horizontalScrollBar()->maximum() == 0 || window->width() >= KorvelTest::kSmallRoom.width(),
                         qPrintable(QString("scrolls across in %1 px of %2")
                                        .arg(window->width()).arg(KorvelTest::kSmallRoom.width())));
        }
        // Every page and tab is checked; the row's tag, prefixed with "smallscreen", goes along
        // with the window.
        const QStringList faults =
            KorvelTest::unreachableOnEveryPage(window.get(), QString("smallscreen ") + QTest::currentDataTag());
        // Each fault is logged so that all of them appear, while the failure message itself
        // carries only the count and the first one.
        for (const QString &fault : faults)
            qWarning().noquote() << fault;
        QVERIFY2(faults.isEmpty(),
                 qPrintable(QString("%1 faults, the first: %2").arg(faults.size()).arg(faults.value(0))));
    }
};

// The .moc include below is needed because the Q_OBJECT class is declared in this .cpp file.
KORVEL_TEST_MAIN(TestSmallScreen)
#include "test_smallscreen.moc"
