// Work that writes to a workspace on a stick whose driver stops: a plan's
// export to an archive, a thermal project's delete and save, a photo-tagger
// project's save, the database pages' deletes and renames. The window keeps answering, says the work waits for the
// drive, and tells its result when it comes; the result is on the stick.
#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QtTest>

#include <functional>
#include <memory>

#include "../database/logfixtures.h"
#include "../database/zpxfixtures.h"
#include "../phototagger/ptfixtures.h"
#include "app/mainwindow.h"
#include "app/settingsprogram.h"
#include "core/data.h"
#include "core/drivewrites.h"
#include "database/dbharleklog.h"
#include "database/dbmain.h"
#include "database/dbmaps.h"
#include "database/dbpageparts.h"
#include "database/dbrenamediag.h"
#include "database/dbwaypoints.h"
#include "core/mapdescription.h"
#include "database/zpx/zpxexportdialog.h"
#include "database/zpx/zpxexportthreaddiag.h"
#include "database/zpx/zpximportthreaddiag.h"
#include "maps/acquisition/newmapform.h"
#include "maps/acquisition/wpsavemap.h"
#include "phototagger/ptdata.h"
#include "phototagger/ptprojectfile.h"
#include "phototagger/window/ptmain.h"
#include "support/aragen.h"
#include "support/dblisted.h"
#include "support/exfatmount.h"
#include "support/maprecord.h"
#include "support/stickhang.h"
#include "support/testkit.h"
#include "support/tickgaps.h"
#include "thermal/editor/dbthermal.h"
#include "thermal/editor/thexportproject.h"
#include "thermal/editor/thmain.h"
#include "thermal/project/thdata.h"
#include "thermal/project/thermalpaths.h"
#include "thermal/project/thprojectfile.h"

namespace {

// A row of a table split among the test's parts (SHARDS in CMakeLists.txt):
// added only in the part that owns it.
template <typename... Values>
void splitRow(int &index, const char *name, const Values &...values)
{
    // The index grows for every row, owned or not, so a row keeps its number whichever part runs;
    // the fold streams the values in the order given, which must be the order of the columns
    // added.
    if (KorvelTest::ownsRow(index++))
        (QTest::newRow(name) << ... << values);
}

using KorvelTest::PlansOn;

// A small map, "Field", saved into the maps' folder.
bool saveFieldMap()
{
    // Four pixels square: the tests that use it count the maps in the index and read no pixel of
    // the map.
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::gray);
    // The result is saveMapImage's own, so a caller can QVERIFY the save itself.
    return Data::instance()->saveMapImage(image,
                                          KorvelTest::mapRecord("Field", "", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

// A thermal project named name with one recording, a.ara, written where ThermalPaths puts that
// project; true once its project file was saved.
bool writeThermalProject(const QString &name)
{
    // The image folder first, with any parent it needs: the recording below is written into it.
    QDir().mkpath(ThermalPaths::imageFolderPath(name));
    THData project;
    project.projectFile = ThermalPaths::projectFilePath(name);
    project.imageFolder = ThermalPaths::imageFolderPath(name);
    project.appendImage("a.ara", true, 7000, 7600, 2);
    AraGen::FrameParams p;
    p.width = 16;
    p.height = 12;
    // Written at the path the project gives its first image, so the entry appended above and the
    // file on disk agree; 16 by 12 is the frame size set just before.
    AraGen::writeFile(project.imagePath(0), AraGen::araFile(p, AraGen::scene(16, 12, 1)));
    return project.saveCurrentProject();
}

// What the page's line about the drive says now (empty when hidden).
QString waitText(QWidget *page)
{
    // Searched among all the page's children by object name; a page without such a label, or with
    // it hidden, gives an empty string, which the tests read as nothing said.
    const QLabel *line = page->findChild<QLabel *>(QStringLiteral("driveWait"));
    return line && !line->isHidden() ? line->text() : QString();
}

// Only the direct children of top, in their order: for children Route (checked) and Other
// (unchecked) the list is Route alone.
QStringList checkedNames(QTreeWidgetItem *top)
{
    QStringList out;
    for (int i = 0; i < top->childCount(); ++i)
        if (top->child(i)->checkState(0) == Qt::Checked)
            out << top->child(i)->text(0);
    return out;
}

// The screen (Xvfb) as a PNG into $KORVEL_SHOTS, taken by a process of its
// own while the window's thread goes on.
void shoot(const QString &name)
{
    // No picture unless KORVEL_SHOTS names a folder; the folder is not created here.
    const QString folder = qEnvironmentVariable("KORVEL_SHOTS");
    if (folder.isEmpty())
        return;
    // If the import tool cannot start, the process goes back to NotRunning and the wait ends with
    // no picture taken.
    QProcess import;
    import.start(QStringLiteral("import"), {"-window", "root", folder + "/" + name + ".png"});
    KorvelTest::waitFor([&] { return import.state() == QProcess::NotRunning; });
}

}  // namespace

// Each test takes a stick of its own (a 64M ExfatMount), puts the program's folders on it, stops
// its driver and checks the windows meanwhile and once it runs again; where no stick can be made
// the test is skipped.
class TestHungWrites : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Debug lines of the default category are dropped, which leaves the qInfo timing lines
        // readable in the log.
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
        // The shared Data instance is made here, once for the whole run, before any test moves its
        // folders onto a stick.
        Data::instance();
    }

    void writesOnAStickThatHangs_data()
    {
        // The test matches this string with ==; the row's name is only its label and the
        // screenshot's name.
        QTest::addColumn<QString>("work");
        int row = 0;
        // Each call takes the next index, so a row inserted here can move the rows after it to
        // other parts.
        splitRow(row, "plan's export to ZPX", QString("export"));
        splitRow(row, "thermal project's delete", QString("thermal delete"));
        splitRow(row, "thermal project's export", QString("thermal export"));
        splitRow(row, "thermal project's save", QString("thermal save"));
        splitRow(row, "photo-tagger project's save", QString("photo-tagger save"));
        splitRow(row, "photo-tagger photo's removal", QString("photo-tagger removal"));
    }

    // Each branch builds its page and sets act, again, after, told and saving; the common part
    // then stops the driver for 5 s, runs act, checks the window's timers and its wait line, and
    // runs after once the driver runs again.
    void writesOnAStickThatHangs()
    {
        QFETCH(QString, work);
        // Its path is empty where no stick could be made, and the row is then skipped with the
        // kit's reason.
        KorvelTest::ExfatMount stick(QStringLiteral("64M"));
        if (stick.path().isEmpty())
            QSKIP(qPrintable(stick.reason()));
        // The Harlek folder and the plans' folder point into the stick while these live; a check
        // further down holds the waypoint path to it.
        KorvelTest::HarlekOn harlek(stick.path() + "/Harlek");
        PlansOn plans(stick.path() + "/Plans");
        // Message boxes are answered by the script, not by a user; texts() gathers each one shown,
        // read at the end for words of failure.
        KorvelTest::PromptScript script;
        // The export's archive goes here, on the machine's own disk, away from the stopped stick.
        QTemporaryDir out;
        // Declared before page, so it is destroyed after it: THMain is given only its raw pointer.
        std::unique_ptr<THData> thermal;
        std::unique_ptr<QWidget> page;
        std::function<void()> act;
        std::function<void()> again;  // a second request while the first waits
        std::function<void()> after;  // what is on the stick, and told, afterwards
        QString told;                 // the page's words once the work ended late
        QString saving;               // how a save that waits is named to whoever closes

        if (work == "export") {
            // Bytes that are no real plan: the export still lists it by name and tells that no map
            // is available for it.
            QVERIFY(KorvelTest::putFileBytes(Data::instance()->waypointPath() + "/Route.zfp", "no plan"));
            auto *p = new DBWaypoints;
            page.reset(p);
            p->setData("Route", "-", "-", "0");
            const QString archive = out.filePath("route.zpx");
            // Shared by the modal handler and after, which run at different times and each hold a
            // copy of the pointer.
            auto ticked = std::make_shared<QStringList>();
            // Any other modal that opens meanwhile is left alone by this handler.
            KorvelTest::whenModal([archive, ticked](QWidget *modal) {
                auto *d = qobject_cast<ZPXExportDialog *>(modal);
                if (!d)
                    return;
                *ticked = checkedNames(d->tree()->topLevelItem(ZPXExportDialog::FlightPlanItem));
                d->pathField()->setText(archive);
                // Queued: the save runs from the event loop once the handler has returned, not
                // inside the handler's call.
                QMetaObject::invokeMethod(d, "saveClicked", Qt::QueuedConnection);
            });
            act = [p] { p->exportButton()->click(); };
            // The second click asks for the same export while the first still waits for the drive.
            again = act;
            after = [&script, archive, ticked, p] {
                // The archive is written once the driver runs again; no file, or a size of 0,
                // keeps the wait going.
                QVERIFY(KorvelTest::waitFor([&] { return QFileInfo(archive).size() > 0; }));
                QCOMPARE(*ticked, QStringList("Route"));
                // Export was clicked twice, yet the hint must come once: the second request showed
                // nothing of its own.
                QCOMPARE(script.texts().count("Hint: For this flightplan, there is no map available."), 1);
                QVERIFY(KorvelTest::waitFor(
                    [&] { return script.texts().contains("Data successfully exported to ZPX file!"); }));
                // An export has no told line: once it is done, the page says nothing about the
                // drive.
                QVERIFY(waitText(p).isEmpty());
            };
        } else if (work == "thermal delete") {
            QVERIFY(writeThermalProject("Gone"));
            auto *p = new DBThermal;
            page.reset(p);
            p->showProjectInfo("Gone");
            // The page reads the project on its own; field 3 is only checked once that read ended.
            QVERIFY(KorvelTest::waitFor([p] { return !p->isReading(); }));
            QCOMPARE(p->value(3), QString("1"));
            // Two Yes answers stand ready, one for each request; after requires the question to
            // have been asked once only.
            script.button(QMessageBox::Yes).button(QMessageBox::Yes);
            // On the heap, so the after lambda keeps the spy alive once this branch's scope has
            // ended.
            auto removed = std::make_shared<QSignalSpy>(p, &DBThermal::thRemoved);
            act = [p] { p->deleteButton()->click(); };
            // The slot itself, not the button, carries the second request.
            again = [p] { p->deleteClicked(); };
            told = "The thermal project \"Gone\" was deleted.";
            saving = "The thermal project \"Gone\"";
            after = [removed, &script] {
                QVERIFY(KorvelTest::waitFor([&] { return removed->size() == 1; }));
                QCOMPARE(script.texts().count(
                             "Are you sure you want to delete this thermal project from your database?"),
                         1);
                // The signal's first argument names the project that was removed.
                QCOMPARE(removed->first().first().toString(), QString("Gone"));
                QVERIFY(!QFileInfo::exists(DBThermal::thermalFolderPath() + "/Gone"));
            };
        } else if (work == "thermal export") {
            QVERIFY(writeThermalProject("Shown"));
            auto *p = new DBThermal;
            page.reset(p);
            p->showProjectInfo("Shown");
            QVERIFY(KorvelTest::waitFor([p] { return !p->isReading(); }));
            // Counted in the handler and read by after; shared so both copies see one count.
            auto dialogs = std::make_shared<int>(0);
            KorvelTest::whenModal([dialogs](QWidget *modal) {
                if (auto *d = qobject_cast<THExportProject *>(modal)) {
                    ++*dialogs;
                    // Each export dialog is closed unused: only its coming is counted.
                    d->reject();
                }
            });
            act = [p] { p->exportProjectClicked(); };
            again = act;
            after = [dialogs, p] {
                // One dialog for two requests, and the wait line gone once it came.
                QVERIFY(KorvelTest::waitFor([&] { return *dialogs == 1 && waitText(p).isEmpty(); }));
            };
        } else if (work == "thermal save") {
            QVERIFY(writeThermalProject("Kept"));
            thermal = std::make_unique<THData>();
            QCOMPARE(thermal->openProject("Kept"), 100);
            auto *p = new THMain(thermal.get());
            page.reset(p);
            // A change to the first image's lower scale value, told by dataChanged, makes the page
            // modified so the save has work to do.
            thermal->scaleMin[0] = 7123;
            emit p->dataChanged();
            QVERIFY(p->isModified());
            auto error = std::make_shared<QString>();
            // The error text is shared, so after can see what either save left in it.
            act = [p, error] { p->save(error.get()); };
            // The second save carries a newer value, 7200, while the first, with 7123, still waits
            // for the drive.
            again = [p, error, &thermal] {
                thermal->scaleMin[0] = 7200;
                emit p->dataChanged();
                p->save(error.get());
            };
            told = "\"Kept\" was saved.";
            saving = "The thermal project \"Kept\"";
            after = [p, error] {
                // Both the modified flag and the saving flag must clear: the last save has landed.
                QVERIFY(KorvelTest::waitFor([p] { return !p->isModified() && !p->isSaving(); }));
                QCOMPARE(*error, QString());
                THProjectFileContent stored;
                QCOMPARE(THProjectFile::readFile(ThermalPaths::projectFilePath("Kept"), &stored),
                         THProjectFile::Ok);
                // 7200, the second save's value, not 7123: the later save is the one that stays on
                // the stick.
                QCOMPARE(stored.images.value(0).scaleMin, 7200);
            };
        } else if (work == "photo-tagger removal") {
            // Two tags, each with its photo; the photos and their thumbnails are written as files
            // into the project's folder.
            const QString folder = PTFixture::project("Photos", {PTFixture::tag("a.jpg"), PTFixture::tag("b.jpg")});
            for (const char *n : {"a.jpg", "thumb_a.jpg", "b.jpg", "thumb_b.jpg"})
                QVERIFY(PTFixture::photo(folder + "/" + QString(n), 32, 24, false));
            auto *data = new PTData;
            QCOMPARE(data->loadProject("Photos"), 120);
            auto *p = new PTMain(data);
            page.reset(p);
            // Row 0 only, the tag of a.jpg, is what the removal acts on.
            p->list()->selectionModel()->select(p->list()->model()->index(0, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
            script.button(QMessageBox::Yes);
            // No again in this row: a second removal is not asked for, so that step is skipped
            // below.
            act = [p] { p->removeAction()->trigger(); };
            told = "The project was saved.";
            // The tag stays with its image name emptied, b.jpg keeps its own, and a.jpg with its
            // thumbnail is gone from the folder; the page must also have stopped saving.
            after = [folder, p] {
                PTProjectContent stored;
                QVERIFY(KorvelTest::waitFor([&] {
                    return PTProjectFile::load(PTProjectFile::projectFilePath("Photos"), stored)
                               == PTProjectFile::Status::Ok
                           && stored.tags.size() == 2 && stored.tags.at(0).imageName.isEmpty()
                           && !p->isSaving();
                }));
                QCOMPARE(stored.tags.at(1).imageName, QString("b.jpg"));
                QVERIFY(!QFileInfo::exists(folder + "/a.jpg"));
                QVERIFY(!QFileInfo::exists(folder + "/thumb_a.jpg"));
                QVERIFY(QFileInfo::exists(folder + "/b.jpg"));
                // The list's second column for the first row shows no image name any more.
                QCOMPARE(p->list()->topLevelItem(0)->text(1), QString());
            };
            saving = "The photo tagger project \"Photos\"";
        } else {
            // Two tags without photos, the second with a position; each toggle of enable saves the
            // project at once.
            PTFixture::project("Tags", {PTFixture::tag(""), PTFixture::tag("", 48.2, 11.6)});
            auto *data = new PTData;
            QCOMPARE(data->loadProject("Tags"), 120);
            auto *p = new PTMain(data);
            page.reset(p);
            p->list()->selectionModel()->select(p->list()->model()->index(0, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
            act = [p] { p->enableAction()->trigger(); };
            // The selection is cleared first, so the second toggle acts on row 1 alone and leaves
            // row 0 as the first toggle set it.
            again = [p] {
                p->list()->clearSelection();
                p->list()->selectionModel()->select(p->list()->model()->index(1, 0),
                                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
                p->enableAction()->trigger();
            };
            told = "The project was saved.";
            saving = "The photo tagger project \"Tags\"";
            after = [p] {
                // The first save (the first point off) lands before the one
                // that follows it with the second change (both off): wait
                // for the state of the last.
                PTProjectContent stored;
                QVERIFY(KorvelTest::waitFor([&] {
                    return !p->isSaving()
                           && PTProjectFile::load(PTProjectFile::projectFilePath("Tags"), stored)
                                  == PTProjectFile::Status::Ok
                           && stored.tags.size() == 2 && !stored.tags.at(0).enabled
                           && !stored.tags.at(1).enabled;
                }));
            };
        }
        // Whatever the branch, the plans' folder must lie on the stick, where PlansOn put it.
        QVERIFY(Data::instance()->waypointPath().startsWith(stick.path()));
        page->resize(800, 600);
        page->show();

        // Started before the stop, so the whole hang, from the first request to the driver's
        // return, is timed.
        KorvelTest::TickGaps ticks;
        ticks.start();
        // The kit continues the driver after 5000 ms at the latest.
        QVERIFY2(stick.stopDriver(5000), qPrintable(stick.reason()));
        // A failing check returns early; the guard still lets the driver run again before the
        // stick goes.
        auto goOn = qScopeGuard([&] { stick.continueDriver(); });
        act();
        // Said while the driver is still stopped, not only afterwards.
        const bool said = KorvelTest::waitFor([&] {
                              // waitFor also ends when the driver runs again; the check after it
                              // turns that case false, so a line shown only after the return does
                              // not pass.
                              return waitText(page.get()).contains("waits for the drive")
                                  || !stick.driverStopped();
                          })
                          && stick.driverStopped();
        // Closing the program meanwhile would know what waits.
        const QStringList waiting = DriveWrites::waiting(page.get());
        // Both are read while the driver is still stopped; they are compared only further down,
        // after the timing checks.
        const bool late = DriveWrites::late(page.get());
        // A second request only once the first is known to wait; rows without one leave again
        // empty.
        if (said && again)
            again();
        // The picture's name is the row's tag with spaces made underscores and quotes removed:
        // plan's export to ZPX gives plans_export_to_ZPX.
        if (said)
            shoot(QString(QTest::currentDataTag()).replace(' ', '_').remove('\''));
        // Up to the kit's 5000 ms plus the test's usual wait, for the driver to run again.
        QVERIFY(KorvelTest::waitFor([&] { return !stick.driverStopped(); }, 5000 + KorvelTest::kWaitMs));
        // Stopped only after the driver ran again, so the timing covers the whole stop.
        ticks.stop();
        qInfo("%s, driver stopped: %s", qPrintable(work), qPrintable(ticks.describe()));
        // 200 ms without the window's timers, at any point of the hang, fails the row.
        QVERIFY2(ticks.maxGapMs() < 200, qPrintable(ticks.describe()));
        QVERIFY2(said, qPrintable(waitText(page.get())));
        // Only saves are named to whoever closes: for thermal export, waiting must be empty and
        // late false; for thermal save, waiting is exactly the project's name and late true.
        QCOMPARE(waiting, saving.isEmpty() ? QStringList() : QStringList(saving));
        QCOMPARE(late, !saving.isEmpty());

        after();
        // A failed check inside after returns only from that lambda; this keeps the checks below
        // off a row that already failed.
        if (QTest::currentTestFailed())
            return;
        // Where told is set, the page's line must come to say exactly that once the driver ran
        // again.
        if (!told.isEmpty())
            QVERIFY2(KorvelTest::waitFor([&] { return waitText(page.get()) == told; }),
                     qPrintable(waitText(page.get())));
        // Nothing of the page is left waiting for the drive.
        QVERIFY(!DriveWrites::pending(page.get()));
        // Nothing was said to have failed.
        for (const QString &text : script.texts())
            QVERIFY2(!text.contains("couldn't") && !text.contains("could not"), qPrintable(text));
    }

    // A save that waits for its stopped stick, and the user closes its tab
    // (its dialog) without saving: the save is withdrawn before its file
    // takes its name, the question says so, and once the drive answers the
    // file is the one from before (no new map). Nothing is told later.
    void closingWithoutSavingWritesNothing_data()
    {
        // The window that closes: a project tab in the main window, or the dialog that saves a
        // map.
        QTest::addColumn<QString>("window");
        int row = 0;
        splitRow(row, "thermal project's tab", QString("thermal"));
        splitRow(row, "photo-tagger project's tab", QString("photo-tagger"));
        splitRow(row, "map dialog", QString("map"));
    }
    // The save is asked for while the driver is stopped, the close comes once DriveWrites calls it
    // late, and the question that follows is answered Close without saving.
    void closingWithoutSavingWritesNothing()
    {
        QFETCH(QString, window);
        KorvelTest::ExfatMount stick(QStringLiteral("64M"));
        if (stick.path().isEmpty())
            QSKIP(qPrintable(stick.reason()));
        KorvelTest::HarlekOn harlek(stick.path() + "/Harlek");
        KorvelTest::MapsOn maps(stick.path() + "/Maps");
        // Declared after stick, so it runs before the stick goes: the driver runs again and the
        // test waits until no write is pending.
        auto going = qScopeGuard([&stick] {
            stick.continueDriver();
            KorvelTest::waitFor([] { return !DriveWrites::pending(); });
        });
        MainWindow w;
        w.resize(1000, 700);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Catches any later telling of a result; the test requires none.
        QSignalSpy told(DriveWrites::instance(), &DriveWrites::told);
        KorvelTest::PromptScript prompts;
        // The second extra button answers the close question: Close without saving, by the list
        // checked further down.
        prompts.extraButton(1);
        std::unique_ptr<THData> thermal;
        std::unique_ptr<WPSaveMap> dialog;
        QPointer<QWidget> closing;  // what closes: its saves are asked about
        QString file, what;         // what the save writes, and its name for the user
        std::function<void()> change, save, close;
        if (window == "thermal") {
            QVERIFY(writeThermalProject("Kept"));
            thermal = std::make_unique<THData>();
            QCOMPARE(thermal->openProject("Kept"), 100);
            auto *tab = new THMain(thermal.get());
            w.addProjectTab(tab, QIcon(), "Kept");
            // The tab is what closes; its deletion is how the test sees the close, as a null
            // QPointer below.
            closing = tab;
            file = ThermalPaths::projectFilePath("Kept");
            what = "The thermal project \"Kept\"";
            // The project changes before the stop, so only the save itself meets the stopped
            // driver.
            change = [&thermal, tab] {
                thermal->scaleMin[0] = 7123;
                emit tab->dataChanged();
            };
            save = [tab] {
                // The save's error text is dropped; the test checks the file and the tellings
                // instead.
                QString error;
                tab->save(&error);
            };
        } else if (window == "photo-tagger") {
            PTFixture::project("Tags", {PTFixture::tag(""), PTFixture::tag("", 48.2, 11.6)});
            auto *data = new PTData;
            QCOMPARE(data->loadProject("Tags"), 120);
            auto *tab = new PTMain(data);
            w.addProjectTab(tab, QIcon(), "Tags");
            closing = tab;
            file = PTProjectFile::projectFilePath("Tags");
            what = "The photo tagger project \"Tags\"";
            // Each change is saved as it is made.
            change = [] {};
            // Row 0 selected and enable toggled: the save this starts is the one that gets
            // withdrawn.
            save = [tab] {
                tab->list()->selectionModel()->select(tab->list()->model()->index(0, 0),
                                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
                tab->enableAction()->trigger();
            };
        } else {
            // The maps' folder must be there before the dialog saves into it.
            QVERIFY(QDir().mkpath(DBMain::folderOf(DBMain::Maps)));
            dialog = std::make_unique<WPSaveMap>();
            QImage image(40, 20, QImage::Format_RGB32);
            image.fill(Qt::darkGreen);
            // The map comes without a name of its own; the name field set below gives it Captured.
            dialog->setMap(image, KorvelTest::mapRecord("", "", {11, 48.1, 11.1, 48.1, 11, 48, 11.1, 48, 11.05, 48.05,
                                                                 1200, 800}));
            dialog->show();
            dialog->form()->nameEdit->setText("Captured");
            closing = dialog.get();
            // The name typed above gives the file: Captured becomes Captured.jpg in the maps'
            // folder.
            file = DBMain::folderOf(DBMain::Maps) + "/Captured.jpg";
            what = "The map \"Captured\"";
            change = [] {};
            // OK starts the save; reject, below, is the dialog's close.
            save = [&dialog] { dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click(); };
            close = [&dialog] { dialog->reject(); };
        }
        // For tabs the main window's tabclosed slot is called by name, with the tab's index in the
        // tab bar.
        if (!close)
            close = [&w, &closing] {
                QMetaObject::invokeMethod(&w, "tabclosed", Q_ARG(int, w.tabs()->indexOf(closing)));
            };
        // The file's bytes before any change; for the map it does not exist yet, and what
        // fileBytes gives then is what must remain.
        const QByteArray before = KorvelTest::fileBytes(file);
        change();
        // Nothing queued on the stick before the stop, so the work the driver holds is the save
        // alone.
        QVERIFY(KorvelTest::waitFor([&] { return DriveWork::idle(stick.path()); }));
        // Longer than the drive work's deadline, so the save can be called late before the driver
        // runs again.
        QVERIFY2(stick.stopDriver(DriveWork::kDeadlineMs + 4000), qPrintable(stick.reason()));
        save();
        // The close comes only once the save is late: the question checked below is the one for a
        // late save.
        QVERIFY(KorvelTest::waitFor([&] { return DriveWrites::late(closing); }));
        close();
        // The question was asked and answered while the driver still hung.
        QVERIFY(stick.driverStopped());
        QCOMPARE(prompts.requests().size(), 1);
        const Prompt::Request asked = prompts.requests().first();
        // what names the item: for the thermal tab the text begins The thermal project "Kept" is
        // still being saved.
        QCOMPARE(asked.text, what + " is still being saved: its drive does not answer.\n\n"
                                    "Wait until it is saved, or close without it? It is then not saved.");
        QCOMPARE(asked.extraButtons, (QStringList{"Wait", "Close without saving"}));
        // A dialog is only hidden; a tab is deleted, and its QPointer then reads null.
        if (dialog)
            QVERIFY(!dialog->isVisible());
        else
            QVERIFY(!closing);
        // Answered Close without saving, the save is withdrawn at once, though the drive has not
        // answered yet.
        QVERIFY(!DriveWrites::pending());

        QVERIFY(KorvelTest::waitFor([&] { return !stick.driverStopped(); }, 10000 + KorvelTest::kWaitMs));
        QVERIFY(KorvelTest::waitFor([&] { return DriveWork::idle(stick.path()); }));
        // The file's bytes are the ones from before: the withdrawn save wrote nothing into it.
        QCOMPARE(KorvelTest::fileBytes(file), before);
        // Nothing is told afterwards, and no second question is asked.
        QVERIFY(told.isEmpty());
        QCOMPARE(prompts.requests().size(), 1);
        // Nothing of the withdrawn write is left on the stick.
        QCOMPARE(QDir(QFileInfo(file).path()).entryList(QDir::Files | QDir::Hidden).filter("korvel-tmp"),
                 QStringList());
    }

    // An item's page in the Database tab while its stick's driver stops:
    // the tab says the drive does not answer, and the page keeps its item,
    // says that its work waits, and tells the result there once the drive
    // answers (also when the item then leaves the list). A question that
    // comes after the drive answered names the item it is about.
    void aPageKeepsItsItemWhileItsDriveStops_data()
    {
        // The work done on the item's page while its stick hangs; log only shows a log and does
        // nothing to it.
        QTest::addColumn<QString>("work");
        int row = 0;
        splitRow(row, "thermal delete", QString("thermal delete"));
        splitRow(row, "thermal export", QString("thermal export"));
        splitRow(row, "plan export", QString("plan export"));
        splitRow(row, "map delete", QString("map delete"));
        splitRow(row, "map rename", QString("map rename"));
        splitRow(row, "log shown", QString("log"));
    }
    // The driver stops just before the work starts (for a rename, inside its dialog); the test
    // waits for the tab's no answer and the page's wait line, checks the page still shows its
    // item, then, once the driver runs again, what the page says and what the tree holds.
    void aPageKeepsItsItemWhileItsDriveStops()
    {
        QFETCH(QString, work);
        KorvelTest::ExfatMount stick(QStringLiteral("64M"));
        if (stick.path().isEmpty())
            QSKIP(qPrintable(stick.reason()));
        KorvelTest::HarlekOn harlek(stick.path() + "/Harlek");
        PlansOn plans(stick.path() + "/Plans");
        KorvelTest::MapsOn maps(stick.path() + "/Maps");
        // An Ortho folder under the maps, there before the database first looks.
        QVERIFY(QDir().mkpath(stick.path() + "/Maps/Ortho"));
        // As above: the driver runs again and no write is pending before the stick goes.
        auto going = qScopeGuard([&stick] {
            stick.continueDriver();
            KorvelTest::waitFor([] { return !DriveWrites::pending(); });
        });
        // Thermal by default; each branch below sets the tree's kind and the page for its item.
        DBMain::Kind kind = DBMain::Thermal;
        QString name, waits, told;  // the item; its page's line while the drive hangs, and after
        int page = DBMain::ThermalPage;
        if (work.startsWith("thermal")) {
            // name is set inside the call, so the tree is searched for Gone below.
            QVERIFY(writeThermalProject(name = "Gone"));
            if (work == "thermal delete") {
                waits = "Deleting \"Gone\" waits for the drive.";
                told = "The thermal project \"Gone\" was deleted.";
            } else {
                // An export's result is a dialog, not a told line.
                waits = "The export of \"Gone\" waits for the drive.";
            }
        } else if (work == "plan export") {
            QVERIFY(KorvelTest::putFileBytes(Data::instance()->waypointPath() + "/known1.zfp", "no plan"));
            name = "known1";
            kind = DBMain::FlightPlans;
            page = DBMain::FlightPlanPage;
            waits = "The export of \"known1\" waits for the drive.";
        } else if (work.startsWith("map")) {
            QImage image(40, 20, QImage::Format_RGB32);
            image.fill(Qt::darkGreen);
            QVERIFY(MapDescription::writeImage(
                DBMain::folderOf(DBMain::Maps) + "/Harbour.jpg", image,
                KorvelTest::mapRecord("Harbour", "osm", {11, 48.1, 11.1, 48.1, 11, 48, 11.1, 48, 11.05, 48.05, 1200, 800})));
            // Indexed now, so the database lists the map.
            Data::instance()->updateMapIndex();
            name = "Harbour";
            kind = DBMain::Maps;
            page = DBMain::MapPage;
            if (work == "map delete") {
                waits = "The map \"Harbour\" is deleted once its drive answers.";
                told = "The map \"Harbour\" was deleted.";
            } else {
                waits = "The map \"Harbour\" is renamed once its drive answers.";
                told = "The map \"Harbour\" was renamed to \"Field\".";
            }
        } else {
            // A log the database lists as Sydney; shown only, it gets no wait line, so only the
            // tab's word and the page are checked for it.
            LogFixtures::write(Data::instance()->logsPath() + "/Sydney", LogFixtures::sydney());
            name = "Sydney";
            kind = DBMain::Logs;
            page = DBMain::LogPage;
        }
        KorvelTest::PromptScript prompts;
        // Deletes ask first; Yes lets them go on.
        if (work.endsWith("delete"))
            prompts.button(QMessageBox::Yes);
        // The rename's dialog, or the export's once its drive answered.
        auto dialogs = std::make_shared<QStringList>();
        // The drive stays stopped until the test saw what it waits for, as
        // long as the machine takes; the kit continues it at the latest
        // well after the test's wait.
        const int stopMs = 2 * KorvelTest::kWaitMs;
        // Set by the rename's handler: true once the driver was stopped there, checked right after
        // the click.
        auto stopped = std::make_shared<bool>(false);
        if (work.contains("export") || work.endsWith("rename"))
            KorvelTest::whenModal(
                [dialogs, stopped, stopMs, &stick](QWidget *modal) {
                    *dialogs << modal->metaObject()->className();
                    // For a rename, the new name Field is typed and the driver stopped before
                    // Rename is clicked.
                    if (auto *rename = qobject_cast<DBRenameDiag *>(modal)) {
                        rename->nameEdit()->setText("Field");
                        // The drive stops only now: the tab's look, which
                        // goes on while the dialog is open, would otherwise
                        // hold the drive's thread before the rename reaches
                        // it, and the rename is then withdrawn.
                        *stopped = KorvelTest::waitFor([&stick] { return DriveWork::idle(stick.path()); })
                                && stick.stopDriver(stopMs);
                        // Rename is clicked with the driver already stopped, so the rename itself
                        // waits for it.
                        rename->renameButton()->click();
                    } else if (auto *dialog = qobject_cast<QDialog *>(modal)) {
                        // Any other dialog, such as an export's once its drive answered, is closed
                        // unused after its class was noted.
                        dialog->reject();
                    }
                },
                stopMs + KorvelTest::kWaitMs);
        DBMain db;
        db.resize(1000, 700);
        db.show();
        db.activated();
        QVERIFY(KorvelTest::listed(db));
        // Exactly one item of that name in the whole tree, searched recursively.
        QList<QTreeWidgetItem *> found = db.tree()->findItems(name, Qt::MatchRecursive);
        QCOMPARE(found.size(), 1);
        db.tree()->setCurrentItem(found.first());
        // Choosing an item turns the page stack to its kind's page.
        QVERIFY(KorvelTest::waitFor([&] { return db.pages()->currentIndex() == page; }));
        QWidget *shown = db.pages()->currentWidget();
        // A thermal page reads its project on its own; its work starts only once that read ended.
        if (auto *thermal = qobject_cast<DBThermal *>(shown))
            QVERIFY(KorvelTest::waitFor([thermal] { return !thermal->isReading() && thermal->value(3) == "1"; }));
        if (auto *log = qobject_cast<DBHarlekLog *>(shown))
            QVERIFY(KorvelTest::waitFor([log] { return !log->isReading(); }));
        // Nothing under way on the stick, so the work below is what the stopped driver holds.
        QVERIFY(KorvelTest::waitFor([&] { return DriveWork::idle(stick.path()); }));

        // A rename stops the driver inside its dialog instead.
        if (work != "map rename")
            QVERIFY2(stick.stopDriver(stopMs), qPrintable(stick.reason()));
        if (work == "thermal delete")
            db.thermalPage()->deleteButton()->click();
        else if (work == "thermal export")
            db.thermalPage()->exportProjectClicked();
        else if (work == "plan export")
            db.flightPlanPage()->exportButton()->click();
        else if (work == "map delete")
            db.mapPage()->deleteButton()->click();
        else if (work == "map rename") {
            db.mapPage()->renameButton()->click();
            // The dialog, and the handler's stop with it, came and went within the click.
            QVERIFY2(*stopped, qPrintable(stick.reason()));
        }
        // Until the tab says its folder does not answer (its look went past
        // the deadline), and the page that its work waits.
        const bool said = KorvelTest::waitFor([&] {
                              // Column 3 of the kind's node is the tab's word for its folder; for
                              // the log, with no wait line expected, that word alone is checked.
                              return db.kindNode(kind)->text(3) == "no answer"
                                     && (waits.isEmpty() || waitText(shown) == waits);
                          })
                          && stick.driverStopped();
        // Here the picture's name keeps the tag as it is, as in dbpage-waits-map delete.
        if (said)
            shoot(QString("dbpage-waits-") + QTest::currentDataTag());
        QVERIFY2(said, qPrintable(db.kindNode(kind)->text(3) + " / " + waitText(shown)));
        // The page, and the tree's current item by name, are still those of the item.
        QCOMPARE(db.pages()->currentIndex(), page);
        QVERIFY(db.tree()->currentItem());
        QCOMPARE(db.tree()->currentItem()->text(0), name);

        stick.continueDriver();
        // Idle, and no write pending: the work that waited has ended.
        QVERIFY(KorvelTest::waitFor([&] { return DriveWork::idle(stick.path()) && !DriveWrites::pending(); }));
        if (!told.isEmpty())
            QVERIFY2(KorvelTest::waitFor([&] { return waitText(shown) == told; }), qPrintable(waitText(shown)));
        // The export's dialog comes only after the drive answered, and the handler closes it.
        if (work == "thermal export")
            QVERIFY(KorvelTest::waitFor([&] { return dialogs->contains("THExportProject"); }));
        if (work == "plan export") {
            QVERIFY(KorvelTest::waitFor([&] { return dialogs->contains("ZPXExportDialog"); }));
            // One prompt, the hint, whose informative text names the plan and says its drive has
            // answered.
            QCOMPARE(prompts.requests().size(), 1);
            QCOMPARE(prompts.requests().first().text, QString("Hint: For this flightplan, there is no map available."));
            QCOMPARE(prompts.requests().first().informativeText,
                     QString("About the export of the flight plan \"known1\", whose drive has answered now."));
        }
        // The tree is listed again after the change.
        QVERIFY(KorvelTest::listed(db));
        // The page is where it was, with what became of its item.
        QCOMPARE(db.pages()->currentIndex(), page);
        if (work.endsWith("delete")) {
            // A delete takes the item out of the tree; nothing of it is left to be current, so the
            // test ends here.
            QVERIFY(db.tree()->findItems(name, Qt::MatchRecursive).isEmpty());
            return;
        }
        QVERIFY(db.tree()->currentItem());
        // Other work keeps the item current; a rename shows it under its new name, Field.
        QCOMPARE(db.tree()->currentItem()->text(0), work == "map rename" ? QString("Field") : name);
    }

    // A plan deleted on the machine's own disk while the maps' stick hangs:
    // the plan goes at once, and the map index it changes is read again on
    // the stick's thread, not on the window's.
    void planDeletedWhileTheMapsHang()
    {
        // Runs in the first part only, as every test that is not split does.
        if (!KorvelTest::firstShard())
            QSKIP("run by the first part");
        KorvelTest::ExfatMount stick(QStringLiteral("64M"));
        if (stick.path().isEmpty())
            QSKIP(qPrintable(stick.reason()));
        KorvelTest::MapsOn maps(stick.path() + "/Maps");
        QVERIFY(QDir().mkpath(stick.path() + "/Maps/Ortho"));
        // The plan lies on the machine's own disk; only the maps are on the stick.
        const QString plan = Data::instance()->waypointPath() + "/Gone.zfp";
        QVERIFY(!plan.startsWith(stick.path()));
        QVERIFY(QDir().mkpath(Data::instance()->waypointPath()));
        QVERIFY(KorvelTest::putFileBytes(plan, "no plan"));
        DBWaypoints page;
        page.setData("Gone", "-", "-", "0");
        page.show();
        QSignalSpy removed(&page, &DBWaypoints::wpRemoved);
        KorvelTest::PromptScript script;
        script.button(QMessageBox::Yes);
        // hang stops the driver, runs the click, and reports whether it stopped, why not, and the
        // gaps in the window's timers.
        const KorvelTest::StickHang hung =
            KorvelTest::hang(stick, &page, [&] { page.deleteButton()->click(); });
        QVERIFY2(hung.stopped, qPrintable(hung.why));
        qInfo("plan delete, maps' driver stopped: %s", qPrintable(hung.gaps));
        QVERIFY2(hung.maxGapMs < 200, qPrintable(hung.gaps));
        // The plan is removed once, while the maps' drive still hangs.
        QCOMPARE(removed.size(), 1);
        QVERIFY(!QFileInfo::exists(plan));
        // Only the question was shown: no message about the map index came.
        QCOMPARE(script.texts().size(), 1);  // the question only
    }

    // The settings' "Update Map Index" with the maps on a stick that hangs:
    // the count comes, and is told, once the drive answers.
    void mapIndexUpdateWhileTheMapsHang()
    {
        if (!KorvelTest::firstShard())
            QSKIP("run by the first part");
        KorvelTest::ExfatMount stick(QStringLiteral("64M"));
        if (stick.path().isEmpty())
            QSKIP(qPrintable(stick.reason()));
        KorvelTest::MapsOn maps(stick.path() + "/Maps");
        Data *data = Data::instance();
        // One map, Field, is on the stick before the update.
        QVERIFY(saveFieldMap());
        SettingsProgram settings;
        settings.show();
        // The button and the count label are found by their object names.
        auto *button = settings.findChild<QAbstractButton *>("updateIndex");
        auto *count = settings.findChild<QLabel *>("mapCount");
        QVERIFY(button && count);
        KorvelTest::PromptScript script;
        const KorvelTest::StickHang hung = KorvelTest::hang(stick, &settings, [&] { button->click(); });
        QVERIFY2(hung.stopped, qPrintable(hung.why));
        qInfo("map index update, maps' driver stopped: %s", qPrintable(hung.gaps));
        QVERIFY2(hung.maxGapMs < 200, qPrintable(hung.gaps));
        // The message comes once the drive answers, within the test's usual wait.
        QTRY_COMPARE_WITH_TIMEOUT(script.requests().size(), 1, KorvelTest::kWaitMs);
        QCOMPARE(script.requests().at(0).text, QString("Map index successfully updated!"));
        // The label shows the index's count, and that count is 1: the Field map.
        QCOMPARE(count->text(), QString::number(data->mapIndexCount()));
        QCOMPARE(data->mapIndexCount(), 1);
        // The button takes clicks again once the update is done.
        QVERIFY(button->isEnabled());
    }

    // A ZPX import of a plan, or an export that deletes one, while the maps'
    // stick hangs: the work ends and its dialog closes, and the map index is
    // read again once the maps' drive answers, not on the window's thread.
    void zpxWhileTheMapsHang_data()
    {
        QTest::addColumn<bool>("import");
        QTest::newRow("import") << true;
        QTest::newRow("export that deletes") << false;
    }
    void zpxWhileTheMapsHang()
    {
        QFETCH(bool, import);
        if (!KorvelTest::firstShard())
            QSKIP("run by the first part");
        KorvelTest::ExfatMount stick(QStringLiteral("64M"));
        if (stick.path().isEmpty())
            QSKIP(qPrintable(stick.reason()));
        KorvelTest::MapsOn maps(stick.path() + "/Maps");
        Data *data = Data::instance();
        // Field saved and indexed: the count starts at 1.
        QVERIFY(saveFieldMap());
        data->updateMapIndex();
        QCOMPARE(data->mapIndexCount(), 1);
        // Gone behind the program's back: only a new read of the index tells.
        QVERIFY(QDir(stick.path() + "/Maps").removeRecursively());
        QVERIFY(QDir().mkpath(stick.path() + "/Maps"));
        const QString plan = data->waypointPath() + "/Hung.zfp";
        // The plan is on the machine's own disk, so the import or export itself does not wait for
        // the stick.
        QVERIFY(!plan.startsWith(stick.path()));
        QVERIFY(QDir().mkpath(data->waypointPath()));
        QTemporaryDir dir;
        const QString archive = dir.filePath("plan.zpx");
        // Import: an archive holding one plan, Hung.zfp, with content p. Export: the plan file
        // itself, to be packed and then deleted.
        if (import)
            QVERIFY(ZpxFixture::makeArchive(archive, {{"flightplan/Hung.zfp", "p"}}));
        else
            QVERIFY(KorvelTest::putFileBytes(plan, "p"));
        // A plain window whose thread the hang watches.
        QWidget window;
        window.show();
        QStringList imported;
        int exported = 0;
        const KorvelTest::StickHang hung = KorvelTest::hang(stick, &window, [&] {
            if (import) {
                // The import runs within hang's call; its result is read once startDiag returned.
                ZPXImportThreadDiag d;
                d.setFilename(archive);
                d.startDiag();
                imported = d.importResult();
            } else {
                ZPXExportThreadDiag d;
                d.setData({}, {"Hung"}, {}, {});
                d.setFilename(archive);
                // The plan is deleted once it is packed.
                d.setDeleteAfterExport(true);
                d.startDiag();
                exported = d.getResult();
            }
        });
        QVERIFY2(hung.stopped, qPrintable(hung.why));
        qInfo("ZPX %s, maps' driver stopped: %s", import ? "import" : "export", qPrintable(hung.gaps));
        QVERIFY2(hung.maxGapMs < 200, qPrintable(hung.gaps));
        if (import) {
            QCOMPARE(imported, QStringList({"Amout of data 1", "0*flightplan*Hung.zfp"}));
            // The plan on disk holds the p that was packed into the archive.
            QCOMPARE(KorvelTest::fileBytes(plan), QByteArray("p"));
        } else {
            // One plan exported, its file gone and the archive written.
            QCOMPARE(exported, 1);
            QVERIFY(!QFileInfo::exists(plan));
            QVERIFY(QFileInfo(archive).size() > 0);
        }
        // 1 becomes 0: the index was read again once the drive answered, and found the emptied
        // folder.
        QTRY_COMPARE_WITH_TIMEOUT(data->mapIndexCount(), 0, KorvelTest::kWaitMs);
    }

    // Closing the database tab, or the program, while a delete or a rename
    // of one of its pages waits for its drive asks as for a save: a delete
    // cut off at exit leaves half a project, a rename ends unseen.
    void closingWhileAChangeWaits_data()
    {
        // Which change, whether the program or only the tab closes, and whether the question is
        // answered Wait.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("program");
        QTest::addColumn<bool>("wait");
        // From 1: the first part also runs the tests that are not split.
        int row = 1;
        splitRow(row, "thermal delete, tab, wait", QString("thermal delete"), false, true);
        splitRow(row, "thermal delete, tab, close without saving", QString("thermal delete"), false, false);
        splitRow(row, "thermal delete, program, wait", QString("thermal delete"), true, true);
        splitRow(row, "thermal delete, program, quit without saving", QString("thermal delete"), true, false);
        splitRow(row, "thermal rename, tab, wait", QString("thermal rename"), false, true);
        splitRow(row, "map delete, program, quit without saving", QString("map delete"), true, false);
        splitRow(row, "map rename, tab, close without saving", QString("map rename"), false, false);
        splitRow(row, "flight plan delete, tab, wait", QString("flight plan delete"), false, true);
        splitRow(row, "flight plan rename, program, wait", QString("flight plan rename"), true, true);
        splitRow(row, "photo tagger delete, program, quit without saving", QString("photo tagger delete"), true, false);
        splitRow(row, "photo tagger rename, tab, close without saving", QString("photo tagger rename"), false, false);
        splitRow(row, "harlek log delete, tab, close without saving", QString("harlek log delete"), false, false);
        splitRow(row, "harlek log rename, program, wait", QString("harlek log rename"), true, true);
        splitRow(row, "trace delete, program, quit without saving", QString("trace delete"), true, false);
    }
    void closingWhileAChangeWaits()
    {
        QFETCH(QString, change);
        QFETCH(bool, program);
        QFETCH(bool, wait);
        KorvelTest::ExfatMount stick(QStringLiteral("64M"));
        if (stick.path().isEmpty())
            QSKIP(qPrintable(stick.reason()));
        KorvelTest::HarlekOn harlek(stick.path() + "/Harlek");
        PlansOn plans(stick.path() + "/Plans");
        KorvelTest::MapsOn maps(stick.path() + "/Maps");
        QVERIFY(QDir().mkpath(stick.path() + "/Maps/Ortho"));
        Data *data = Data::instance();
        // Rows ending in delete remove the item; the rest rename it to Whole.
        const bool remove = change.endsWith("delete");
        QString name, fresh, what;      // the item, its new name, how the question names it
        QString kept, made;             // a path the change takes away, one it makes
        if (change.startsWith("thermal")) {
            QVERIFY(writeThermalProject(name = "Halved"));
            what = "The thermal project \"Halved\"";
            kept = ThermalPaths::thermalFolderPath() + "/Halved";
            // A renamed project lives in a folder of its new name, holding a project file of that
            // name.
            made = ThermalPaths::thermalFolderPath() + "/Whole/Whole.zth";
        } else if (change.startsWith("map")) {
            QImage image(40, 20, QImage::Format_RGB32);
            image.fill(Qt::darkGreen);
            kept = DBMain::folderOf(DBMain::Maps) + "/Harbour.jpg";
            QVERIFY(MapDescription::writeImage(
                kept, image,
                KorvelTest::mapRecord("Harbour", "osm", {11, 48.1, 11.1, 48.1, 11, 48, 11.1, 48, 11.5, 48.1, 1200, 800})));
            data->updateMapIndex();
            name = "Harbour";
            what = "The map \"Harbour\"";
            made = DBMain::folderOf(DBMain::Maps) + "/Whole.jpg";
        } else if (change.startsWith("flight plan")) {
            kept = data->waypointPath() + "/Route.zfp";
            QVERIFY(KorvelTest::putFileBytes(kept, "no plan"));
            name = "Route";
            what = "The flight plan \"Route\"";
            made = data->waypointPath() + "/Whole.zfp";
        } else if (change.startsWith("photo tagger")) {
            // The fixture returns the project's folder, the path a delete or a rename takes away.
            kept = PTFixture::project(name = "Photos", {PTFixture::tag("")});
            what = "The photo tagger project \"Photos\"";
            made = PTProjectFile::projectFilePath("Whole");
        } else if (change.startsWith("harlek log")) {
            kept = data->logsPath() + "/Sydney";
            LogFixtures::write(kept, LogFixtures::sydney());
            name = "Sydney";
            what = "The harlek log \"Sydney\"";
            made = data->logsPath() + "/Whole";
        } else {
            // Traces have delete rows only, so made stays empty.
            kept = DBMain::folderOf(DBMain::Traces) + "/Track.zt1";
            QVERIFY(QDir().mkpath(DBMain::folderOf(DBMain::Traces)));
            QVERIFY(KorvelTest::putFileBytes(kept, "no trace"));
            name = "Track";
            what = "The trace file \"Track\"";
        }
        if (!remove)
            fresh = "Whole";
        auto going = qScopeGuard([&stick] {
            stick.continueDriver();
            KorvelTest::waitFor([] { return !DriveWrites::pending(); });
        });
        MainWindow w;
        w.resize(1000, 700);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The Database tab is opened through its action, then found as the main window's tool
        // window.
        w.action("Database")->trigger();
        QPointer<ToolWindow> db = w.findWindow(OpenKind::Database);
        QVERIFY(db);
        auto *main = qobject_cast<DBMain *>(db.data());
        QVERIFY(main);
        QList<QTreeWidgetItem *> found;
        // found is set inside the wait, so it holds the item once the tree lists exactly one of
        // that name.
        QVERIFY(KorvelTest::waitFor(
            [&] { return (found = main->tree()->findItems(name, Qt::MatchRecursive)).size() == 1; }));
        main->tree()->setCurrentItem(found.first());
        // A map's page comes once its loader read it.
        QVERIFY(KorvelTest::waitFor([main] { return main->pages()->currentIndex() > DBMain::OverviewPage; }));
        QWidget *page = main->pages()->currentWidget();
        QPushButton *button = nullptr;
        // The page's button whose text starts with Delete or Rename; the last such one found is
        // used.
        for (QPushButton *b : page->findChildren<QPushButton *>())
            if (b->text().startsWith(remove ? "Delete" : "Rename"))
                button = b;
        QVERIFY(button);
        if (auto *thermal = qobject_cast<DBThermal *>(page))
            QVERIFY(KorvelTest::waitFor([thermal] { return !thermal->isReading() && thermal->value(3) == "1"; }));
        // The log page's own read of the log ended: a delete waits for it
        // before it starts, and one not started is left when the tab goes.
        if (auto *log = qobject_cast<DBHarlekLog *>(page))
            QVERIFY(KorvelTest::waitFor([log] { return !log->isReading(); }));
        // What the tab looks at on its own (a page's read, the tree's look)
        // stays out of the way: the change is the work the stopped driver
        // holds, not work queued behind a look (withdrawn, and said so).
        w.tabs()->setCurrentIndex(0);
        // Another tab is current, so the database tab's own looks at its folders keep out of the
        // stopped driver's way.
        QVERIFY(w.tabs()->currentWidget() != db);
        QVERIFY(KorvelTest::waitFor([&] { return DriveWork::idle(stick.path()); }));

        KorvelTest::PromptScript prompts;
        if (remove)
            prompts.button(QMessageBox::Yes);
        else
            KorvelTest::whenModal([fresh](QWidget *m) {
                // The rename dialog gets the new name Whole and is confirmed at once.
                if (auto *diag = qobject_cast<DBRenameDiag *>(m)) {
                    diag->nameEdit()->setText(fresh);
                    diag->renameButton()->click();
                }
            });
        // 0 answers Wait; 1 the close or quit button, the second of the two checked below.
        prompts.extraButton(wait ? 0 : 1);
        // A delete stays stopped past its own removal time, a rename past the drive work deadline,
        // each with 4 s more.
        const int stopMs = (remove ? DBPage::kRemoveMs : DriveWork::kDeadlineMs) + 4000;
        QVERIFY2(stick.stopDriver(stopMs), qPrintable(stick.reason()));
        button->click();
        // The close waits until the change is called late, within the stop's time.
        QVERIFY(KorvelTest::waitFor([&] { return DriveWrites::late(db); }, stopMs));
        // The program's close or the tab's tabclosed slot: both must ask the same kind of
        // question.
        if (program)
            w.close();
        else
            QMetaObject::invokeMethod(&w, "tabclosed", Q_ARG(int, w.tabs()->indexOf(db)));
        QVERIFY(stick.driverStopped());
        // A delete asked its Yes question first, so the closing question is the second prompt; a
        // rename's dialog is no prompt, so there it is the first.
        QCOMPARE(prompts.requests().size(), remove ? 2 : 1);
        const Prompt::Request asked = prompts.requests().last();
        QCOMPARE(asked.title, QString("Saving"));
        // Started, a change cannot be taken back: the question says so.
        QCOMPARE(asked.text, what + " is still being saved: its drive does not answer.\n\n"
                                    "It can no longer be stopped: "
                     + (program ? "it may still be done once the drive answers, also after the program has quit."
                                  "\n\nIf you quit, the window goes at once, but the system may keep the program's "
                                  "process until the drive answers or is removed.\n\nWait until it is saved, or quit now?"
                                : "it is done once the drive answers, also if you close now, and you are told then."
                                  "\n\nWait until it is saved, or close now?"));
        QCOMPARE(asked.extraButtons, (QStringList{"Wait", program ? "Quit now" : "Close now"}));
        // Waiting, nothing closes yet; going without, it closes at once.
        QCOMPARE(bool(db), wait || program);
        // Quit without saving leaves the tool window but hides the main window; close without
        // saving takes the tab and leaves the window; Wait keeps both.
        QCOMPARE(w.isVisible(), wait || !program);

        // The driver runs again, and the change that waited ends.
        QVERIFY(KorvelTest::waitFor([&] { return !stick.driverStopped(); }, stopMs + KorvelTest::kWaitMs));
        QVERIFY(KorvelTest::waitFor([] { return !DriveWrites::pending(); }));
        // Once changed, what waited closes by itself, without asking again.
        if (program)
            QVERIFY(KorvelTest::waitFor([&] { return !w.isVisible(); }));
        else
            QVERIFY(KorvelTest::waitFor([&] { return !db; }));
        // Closing by itself asked nothing more.
        QCOMPARE(prompts.requests().size(), remove ? 2 : 1);
        // Started before the question, the change ends also when left, and
        // the window that stays says so.
        if (!wait && !program) {
            // The label that tells the result of a change whose window had already gone.
            auto *told = w.findChild<QLabel *>("savesTold");
            QVERIFY(told && told->isVisible());
            QVERIFY2(told->text().startsWith(QString(what + ": done once its drive answered, after its window had "
                                                            "closed.")),
                     qPrintable(told->text()));
        }
        // The old path is gone after a delete and after a rename alike.
        QVERIFY2(!QFileInfo::exists(kept), qPrintable(kept));
        // A rename makes its new path; a trace has none to check.
        if (!made.isEmpty() && !remove)
            QVERIFY2(QFileInfo::exists(made), qPrintable(made));
    }
};

KORVEL_TEST_MAIN(TestHungWrites)
#include "test_hungwrites.moc"
