// A tour of the program's windows and their file actions with the whole
// workspace (aircraft data, maps, plans) and the folders chosen on the kit's
// stick that tells which thread asks it (CallerStick): the window's thread
// must ask it nothing; every look, read and write goes to the drive's
// worker. What the tour covers is the table in tour().
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <functional>
#include <memory>

#include "../phototagger/ptfixtures.h"
#include "app/mainwindow.h"
#include "core/data.h"
#include "core/drive/drivework.h"
#include "core/drivewrites.h"
#include "core/listviewmod.h"
#include "app/ptstartwizard.h"
#include "app/settingsprogram.h"
#include "core/placemarks.h"
#include "database/dbmain.h"
#include "app/welinfo.h"
#include "database/dbharleklog.h"
#include "database/dbmaps.h"
#include "database/dbphototagger.h"
#include "database/dbwaypoints.h"
#include "database/dbrenamediag.h"
#include "database/flightbook/flightbook.h"
#include "database/flightbook/logcopyprogress.h"
#include "database/flightbook/logexportprogress.h"
#include "database/zpx/zpxexportdialog.h"
#include "maps/acquisition/gmmain.h"
#include "maps/acquisition/newwaypoint.h"
#include "maps/acquisition/pmmain.h"
#include "maps/wpdata.h"
#include "maps/wpimport.h"
#include "phototagger/ui/ptexport.h"
#include "phototagger/window/ptmain.h"
#include "planner/wpeditor.h"
#include "planner/wpmain.h"
#include "planner/wpopenfiledialog.h"
#include "planner/wpsavefiledialog.h"
#include "harleklog/harlekdemo.h"
#include "harleklog/harleklogwriter.h"
#include "support/aragen.h"
#include "support/callerstick.h"
#include "support/maprecord.h"
#include "support/stickhang.h"
#include "support/testkit.h"
#include "thermal/editor/dbthermal.h"
#include "thermal/editor/thbottom.h"
#include "thermal/editor/thexportproject.h"
#include "thermal/editor/thmain.h"
#include "thermal/editor/thstartwizard.h"
#include "thermal/project/thdata.h"
#include "thermal/project/thermalpaths.h"

namespace {

using KorvelTest::waitFor;

// Three images of 16 x 12 pixels.
bool writeThermalProject(const QString &name)
{
    // The image folder is made first; the project file and the images are written inside it.
    QDir().mkpath(ThermalPaths::imageFolderPath(name));
    THData project;
    project.projectFile = ThermalPaths::projectFilePath(name);
    project.imageFolder = ThermalPaths::imageFolderPath(name);
    AraGen::FrameParams p;
    p.width = 16;
    p.height = 12;
    p.fileMode = 2;
    // Three images, 0.ara to 2.ara, each 16x12, from scenes 1 to 3, so their pixels differ.
    for (int i = 0; i < 3; ++i) {
        project.appendImage(QStringLiteral("%1.ara").arg(i), true, 7000, 7600, 2);
        // Stops at the first image that cannot be written; the project file is saved only once all
        // three exist.
        if (!AraGen::writeFile(project.imagePath(i), AraGen::araFile(p, AraGen::scene(16, 12, i + 1))))
            return false;
    }
    return project.saveCurrentProject();
}

// One of each kind the windows list: a stored map, a log, a photo-tagger
// project, two thermal projects, recordings to import.
bool fillWorkspace(const QString &stick)
{
    // Each part returns false on failure and fillWorkspace stops there, so the test fails before
    // the tour with a partial workspace.
    Data *d = Data::instance();
    QImage image(400, 400, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    // The map "Field" is stored with a 400x400 image; updateMapIndex then lists it for the
    // windows.
    if (!d->saveMapImage(image, KorvelTest::mapRecord("Field", "Test", {11.0, 48.01, 11.02, 48.01, 11.0, 48.0, 11.02,
                                                                        48.0, 11.01, 48.005, 1486.0, 1112.0})))
        return false;
    d->updateMapIndex();
    // A log named "Flight" in the logs folder, built from the demo short hop at a fixed start
    // value so it is the same each run.
    if (!harleklog::writeLog((d->logsPath() + "/Flight").toStdString(),
                             harleklog::shortHop(1750000000000LL, harleklog::DemoSite{})))
        return false;
    // A photo-tagger project "Survey" with two tagged photos, each written as a 64x48 image.
    const QString photos = PTFixture::project("Survey", {PTFixture::tag("IMG_1.JPG"), PTFixture::tag("IMG_2.JPG")});
    if (!PTFixture::photo(photos + "/IMG_1.JPG", 64, 48) || !PTFixture::photo(photos + "/IMG_2.JPG", 64, 48))
        return false;
    // "Roof" is opened and edited in the tour; "Spare" is later renamed to "Kept" and deleted.
    if (!writeThermalProject("Roof") || !writeThermalProject("Spare"))
        return false;
    // Two recordings under DCIM on the stick, scenes 4 and 5, are what the thermal wizard turns
    // into "From the card".
    AraGen::FrameParams p;
    p.width = 16;
    p.height = 12;
    p.fileMode = 2;
    return QDir().mkpath(stick + "/DCIM")
           && AraGen::writeFile(stick + "/DCIM/a.ara", AraGen::araFile(p, AraGen::scene(16, 12, 4)))
           && AraGen::writeFile(stick + "/DCIM/b.ara", AraGen::araFile(p, AraGen::scene(16, 12, 5)));
}

template <typename T>
T *shown(QWidget *w)
{
    // Gives null for a null widget or any other class, so each whenModal handler can ignore modals
    // not meant for it.
    return w ? qobject_cast<T *>(w) : nullptr;
}

QTreeWidgetItem *itemNamed(DBMain *db, DBMain::Kind kind, const QString &name)
{
    // Linear search of one kind's items by first-column text; null when absent, which the waits
    // use to see a rename or delete take effect.
    for (QTreeWidgetItem *item : db->items(kind))
        if (item->text(0) == name)
            return item;
    return nullptr;
}

// Answers the rename dialog with this name.
std::function<void(QWidget *)> renameTo(const QString &name)
{
    // A handler for whenModal that fills the rename dialog and clicks Rename, and leaves other
    // modals alone.
    return [name](QWidget *modal) {
        if (auto *rename = shown<DBRenameDiag>(modal)) {
            rename->nameEdit()->setText(name);
            rename->renameButton()->click();
        }
    };
}

// The import's progress passes; its result is closed.
void closeImportResult(QWidget *modal)
{
    // The ZPX import shows a progress modal first; instead of closing it, the handler registers
    // itself for the next modal, so the result dialog that follows is the one closed.
    if (modal->windowTitle() == "Importing to ZPX file...") {
        KorvelTest::whenModal(closeImportResult);
        return;
    }
    modal->close();
}

QAbstractButton *buttonNamed(QWidget *w, const QString &text)
{
    // The first button, searched among all descendants, whose text matches exactly; null when
    // there is none.
    for (QAbstractButton *b : w->findChildren<QAbstractButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

}  // namespace

// One test walks the program through a chain of steps; step() runs each one and records what the
// window's thread asked of the stick, and all findings are reported together at the end.
class TestWindowTour : public QObject {
    Q_OBJECT
    std::unique_ptr<KorvelTest::CallerStick> m_stick;
    QStringList m_found;   // "<step>: <operation> <path>"
    QStringList m_steps;   // the steps taken, in order
    QStringList m_stuck;   // windows a step left open
    // Each step name appears once, however many calls it made; its size goes into the final
    // message.
    QStringList m_calledIn;  // the steps in which it did

    // Where a file on the stick lies in its backing folder: the test looks
    // there, so that its own looks are not taken for the program's.
    QString backed(const QString &path) const
    {
        // Replaces the stick's path prefix with the backing folder: with the stick at P and
        // backing B, P + "/a.csv" becomes B + "/a.csv".
        return m_stick->backing() + path.mid(m_stick->path().size());
    }

    // Everything handed to the stick has ended, its results delivered.
    void settle()
    {
        // Waits until the stick's drive worker is idle and no deferred writes remain, then
        // processes events once so queued results reach the windows.
        waitFor([this] { return DriveWork::idle(m_stick->path()) && !DriveWrites::pending(); });
        QCoreApplication::processEvents();
    }

    // One stop of the tour: what the window's thread asked of the stick
    // during it is kept under its name.
    void step(const QString &name, const std::function<void()> &act)
    {
        // Once a step has failed, every later step is skipped.
        if (QTest::currentTestFailed())
            return;  // what follows builds on this
        m_steps << name;
        qInfo("step: %s", qPrintable(name));
        // A window the step left open (its answer did not come) is closed,
        // so the tour goes on and says so.
        QTimer stuck;
        // Fires every kWaitMs while the step runs; each time a modal is active it is recorded in
        // m_stuck and closed, so a dialog whose scripted answer never came cannot block the tour.
        stuck.setInterval(KorvelTest::kWaitMs);
        connect(&stuck, &QTimer::timeout, this, [this, name] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                m_stuck << name + QStringLiteral(": ") + QString::fromLatin1(modal->metaObject()->className());
                modal->close();
            }
        });
        stuck.start();
        // The timer already runs while act does, so a modal opened by act is caught even while act
        // waits inside that modal's event loop.
        act();
        // Settling before reading the calls puts work handed off during this step in this step's
        // findings, not the next one's.
        settle();
        stuck.stop();
        // Each call once, with how often it came.
        QStringList calls;
        QHash<QString, int> times;
        // times counts repeats while calls keeps first-seen order: calls A, A, B give "name: A (2
        // times)" and "name: B".
        for (const QString &call : m_stick->windowCalls()) {
            if (!times[call]++)
                calls << call;
        }
        if (!calls.isEmpty())
            m_calledIn << name;
        for (const QString &call : qAsConst(calls))
            m_found << QStringLiteral("%1: %2%3").arg(name, call, times[call] > 1 ? QStringLiteral(" (%1 times)").arg(times[call]) : QString());
    }

private slots:
    void initTestCase()
    {
        // Debug output is off so the log holds the step lines and the findings.
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
        // Data is created here so its start-up happens outside every step.
        Data::instance();
    }

    void windowsAskTheStickNothing()
    {
        m_stick = std::make_unique<KorvelTest::CallerStick>();
        // Without a usable stick the test is skipped with the stick's reason.
        if (m_stick->path().isEmpty())
            QSKIP(qPrintable(m_stick->reason()));
        const QString on = m_stick->path();
        // These objects put the aircraft data, maps and plans on the stick for their lifetime, so
        // the windows' files live there.
        KorvelTest::HarlekOn harlek(on + "/Harlek");
        KorvelTest::MapsOn maps(on + "/Maps");
        KorvelTest::PlansOn plans(on + "/Plans");
        // The placemarks are read before the tour, so that reading does not land in the first
        // step.
        QVERIFY(waitFor([] { return Data::instance()->placemarksRead(); }));
        QVERIFY(fillWorkspace(on));
        settle();
        m_stick->take();  // what the test made is not the program's
        // script answers file prompts and message boxes for the whole tour; script.path and
        // script.button set the next answer before the action that asks.
        KorvelTest::PromptScript script;
        // Declared after the folder objects, this guard runs before they are destroyed, so no
        // drive work is still running when they go.
        auto going = qScopeGuard([this] { settle(); });

        // The main window is made inside the first step so its construction is checked like any
        // other step.
        std::unique_ptr<MainWindow> w;
        step("the main window shown", [&] {
            w = std::make_unique<MainWindow>();
            w->resize(1200, 800);
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        });

        // The Database tab: listed, then each item's page.
        DBMain *db = nullptr;
        step("Database: the tab listed", [&] {
            w->action("Database")->trigger();
            db = qobject_cast<DBMain *>(w->findWindow(OpenKind::Database));
            QVERIFY(db);
            // The listing counts as done once refreshing has stopped and both thermal projects are
            // listed.
            QVERIFY(waitFor([&] { return !db->isRefreshing() && db->items(DBMain::Thermal).size() == 2; }));
        });
        // The loop below needs db, so a failed first step ends the test here.
        QVERIFY(db);
        // Every item of every kind is selected in turn, one step each, so each page's loading is
        // checked on its own.
        for (int k = 0; k < DBMain::KindCount; ++k) {
            for (QTreeWidgetItem *item : db->items(DBMain::Kind(k))) {
                step("Database: the page of " + item->text(0), [&] {
                    db->tree()->setCurrentItem(item);
                });
            }
        }
        auto *thermalPage = db->findChild<DBThermal *>();
        QVERIFY(thermalPage);
        // Even a cancelled export dialog counts for what opening it asked.
        step("Database: a thermal project's page, Export Images", [&] {
            db->tree()->setCurrentItem(itemNamed(db, DBMain::Thermal, "Roof"));
            QVERIFY(waitFor([&] { return !thermalPage->isReading(); }));
            // whenModal registers a handler for the next modal, so it is set before the action
            // that opens that modal.
            KorvelTest::whenModal([](QWidget *modal) {
                if (auto *d = shown<THExportProject>(modal))
                    d->reject();
            });
            thermalPage->exportProjectClicked();
        });

        // The thermal editor.
        THMain *editor = nullptr;
        step("Thermal editor: opened from the Database page", [&] {
            db->tree()->setCurrentItem(itemNamed(db, DBMain::Thermal, "Roof"));
            // value(0) reading "Roof" shows the page has loaded that project before Open project
            // is clicked.
            QVERIFY(waitFor([&] { return !thermalPage->isReading() && thermalPage->value(0) == "Roof"; }));
            buttonNamed(thermalPage, "Open project")->click();
            QVERIFY(waitFor([&] { return !w->isOpening(); }));
            editor = qobject_cast<THMain *>(w->findWindow(OpenKind::Thermal, "Roof"));
            QVERIFY(editor);
            QVERIFY(waitFor([&] { return !editor->bottomPanel()->isReadingDates(); }));
        });
        QVERIFY(editor);
        // The editor's image list; rows 1 and 2 are used by the next steps.
        QTreeWidget *images = editor->bottomPanel()->list();
        step("Thermal editor: an image picked", [&] {
            images->setCurrentItem(images->topLevelItem(1));
            QVERIFY(waitFor([&] { return !editor->isOpeningImage(); }));
        });
        step("Thermal editor: the image exported", [&] {
            // The file prompt gets a path on the stick; the size check reads the backing file so
            // the test's own look is not counted.
            script.path(on + "/frame.jpg");
            editor->exportFile();
            QVERIFY(waitFor([&] { return !editor->isExporting(); }));
            QVERIFY(QFileInfo(m_stick->backing() + "/frame.jpg").size() > 0);
        });
        step("Thermal editor: the project exported", [&] {
            KorvelTest::whenModal([on](QWidget *modal) {
                auto *d = shown<THExportProject>(modal);
                if (!d)
                    return;
                // The handler puts a folder on the stick and saves; report.html must then exist in
                // the backing folder.
                d->folderEdit()->setText(on + "/report");
                d->saveClicked();
            });
            editor->bottomPanel()->exportAction()->trigger();
            QVERIFY(QFileInfo(m_stick->backing() + "/report/report.html").size() > 0);
        });
        step("Thermal editor: an image deleted", [&] {
            images->setCurrentItem(images->topLevelItem(2));
            QVERIFY(waitFor([&] { return !editor->isOpeningImage(); }));
            // Yes answers the delete confirmation.
            script.button(QMessageBox::Yes);
            editor->bottomPanel()->deleteAction()->trigger();
            QVERIFY(waitFor([&] { return !editor->bottomPanel()->isDeleting() && !editor->isSaving(); }));
        });
        step("Thermal editor: saved", [&] {
            // Emitting dataChanged marks the project modified, so Save Project has something to
            // write.
            emit editor->dataChanged();
            w->action("Save Project")->trigger();
            QVERIFY(waitFor([&] { return !editor->isSaving() && !editor->isModified(); }));
        });
        step("Thermal editor: closed", [&] {
            // tabclosed is invoked by name with the editor's tab index, as closing the tab would.
            QMetaObject::invokeMethod(w.get(), "tabclosed", Q_ARG(int, w->tabs()->indexOf(editor)));
            QVERIFY(waitFor([&] { return !w->findWindow(OpenKind::Thermal, "Roof"); }));
        });

        // The thermal wizard, both ways.
        step("Thermal wizard: an existing project opened", [&] {
            KorvelTest::whenModal([](QWidget *modal) {
                auto *wizard = shown<THStartWizard>(modal);
                if (!wizard)
                    return;
                // Row 1 of the choice list leads to existing projects; the first listed one is
                // selected and opened.
                wizard->choiceList()->setCurrentIndex(wizard->choiceList()->model()->index(1, 0));
                wizard->nextClicked();
                QVERIFY(waitFor([&] { return !wizard->isListing() && wizard->projectList()->topLevelItemCount() > 0; }));
                wizard->projectList()->topLevelItem(0)->setSelected(true);
                wizard->nextClicked();
            });
            w->action("Thermal Editor")->trigger();
            QVERIFY(waitFor([&] { return !w->isOpening() && w->findWindow(OpenKind::Thermal); }));
        });
        step("Thermal wizard: a project made from recordings", [&] {
            // The first choice is kept: the folder prompt gets DCIM on the stick, all files are
            // selected and the project is named "From the card".
            script.path(on + "/DCIM");
            KorvelTest::whenModal([](QWidget *modal) {
                auto *wizard = shown<THStartWizard>(modal);
                if (!wizard)
                    return;
                wizard->nextClicked();
                QVERIFY(waitFor([&] { return wizard->page() == 1; }));
                wizard->fileList()->setCurrentItem(wizard->fileList()->topLevelItem(1));
                wizard->selectAll();
                wizard->nameEdit()->setText("From the card");
                wizard->nextClicked();
            });
            w->action("Thermal Editor")->trigger();
            QVERIFY(waitFor([&] { return !w->isOpening() && w->findWindow(OpenKind::Thermal, "From the card"); }));
        });

        step("Thermal editor: the projects closed", [&] {
            // Closes thermal tabs one by one until none is found.
            while (ToolWindow *tab = w->findWindow(OpenKind::Thermal))
                QMetaObject::invokeMethod(w.get(), "tabclosed", Q_ARG(int, w->tabs()->indexOf(tab)));
        });

        // Photo tagger.
        PTMain *tagger = nullptr;
        step("Photo tagger wizard: a project opened", [&] {
            KorvelTest::whenModal([](QWidget *modal) {
                auto *wizard = shown<PTStartWizard>(modal);
                if (!wizard)
                    return;
                // The wizard reads logs first; row 1 of its navigation then leads to the project
                // list.
                QVERIFY(waitFor([wizard] { return !wizard->isReadingLogs(); }));
                auto *navi = wizard->findChild<ListViewMod *>();
                navi->setCurrentIndex(navi->model()->index(1, 0));
                buttonNamed(wizard, "Next")->click();
                QTreeWidget *projects = wizard->findChild<QTreeWidget *>("projectTree");
                QVERIFY(waitFor([projects] { return projects->topLevelItemCount() > 0; }));
                projects->setCurrentItem(projects->topLevelItem(0));
                buttonNamed(wizard, "Finish")->click();
            });
            w->action("Photo Tagger")->trigger();
            QVERIFY(waitFor([&] { return !w->isOpening() && w->findWindow(OpenKind::PhotoTagger, "Survey"); }));
            tagger = qobject_cast<PTMain *>(w->findWindow(OpenKind::PhotoTagger, "Survey"));
        });
        // The photo-tagger steps need its window; if it did not open they are left out and the
        // step's failure stands.
        if (tagger) {
            step("Photo tagger: a photo switched off (saved)", [&] {
                // Row 0 is selected as a whole row; the enable action switches it off, which saves
                // the project.
                tagger->list()->selectionModel()->select(tagger->list()->model()->index(0, 0),
                                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
                tagger->enableAction()->trigger();
                QVERIFY(waitFor([&] { return !tagger->isSaving(); }));
            });
            step("Photo tagger: CSV export", [&] {
                KorvelTest::whenModal([&script, on](QWidget *modal) {
                    auto *d = shown<PTExport>(modal);
                    if (!d)
                        return;
                    // The CSV path is set inside the handler, just before browsing asks for it.
                    script.path(on + "/photos.csv");
                    d->browseCSVFile();
                    d->exportFile();
                    QVERIFY(waitFor([d] { return !d->isVisible(); }));
                });
                tagger->exportAction()->trigger();
                QVERIFY(QFileInfo(m_stick->backing() + "/photos.csv").size() > 0);
            });
            step("Photo tagger: a photo removed (saved)", [&] {
                // The selection is cleared first, so only row 1 is removed.
                tagger->list()->clearSelection();
                tagger->list()->selectionModel()->select(tagger->list()->model()->index(1, 0),
                                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
                script.button(QMessageBox::Yes);
                tagger->removeAction()->trigger();
                QVERIFY(waitFor([&] { return !tagger->isSaving(); }));
            });
            step("Photo tagger: closed", [&] {
                QMetaObject::invokeMethod(w.get(), "tabclosed", Q_ARG(int, w->tabs()->indexOf(tagger)));
                QVERIFY(waitFor([&] { return !w->findWindow(OpenKind::PhotoTagger); }));
            });
        }

        // Flight plans.
        WPMain *plan = nullptr;
        step("New Flightplan: on the stored map", [&] {
            KorvelTest::whenModal([](QWidget *modal) {
                auto *dialog = shown<NewWaypoint>(modal);
                if (!dialog)
                    return;
                // Row 1 of the start list uses a stored map; the second Next waits until the map
                // list has rows.
                dialog->startList()->setCurrentIndex(dialog->startList()->model()->index(1, 0));
                dialog->nextButton()->click();
                QVERIFY(waitFor([dialog] { return dialog->mapList()->model()->rowCount() > 0; }));
                dialog->nextButton()->click();
            });
            w->action("New Flightplan...")->trigger();
            QVERIFY(waitFor([&] { return !w->isOpening(); }));
            // The new plan opens as the current tab.
            plan = qobject_cast<WPMain *>(w->tabs()->currentWidget());
            QVERIFY(plan);
        });
        if (plan) {
            step("Flight plan: saved under a name", [&] {
                // One waypoint is placed by a click at (100, 100) in waypoint mode; select mode is
                // restored before saving.
                plan->editor()->changeState(WPEditor::WaypointState);
                QTest::mouseClick(plan->editor()->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
                plan->editor()->changeState(WPEditor::SelectState);
                KorvelTest::whenModal([](QWidget *modal) {
                    auto *dialog = shown<WPSaveFileDialog>(modal);
                    if (!dialog)
                        return;
                    // Saved as "Route", the name the Open Flightplan and Database steps look for.
                    dialog->nameEdit()->setText("Route");
                    dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
                });
                w->action("Save Project as...")->trigger();
                QVERIFY(waitFor([&] { return !plan->isSaving() && !plan->isModified(); }));
            });
            step("Flight plan: saved again", [&] {
                plan->editor()->changeState(WPEditor::WaypointState);
                // A second waypoint at (160, 140) makes the plan modified again, so Save Project
                // writes.
                QTest::mouseClick(plan->editor()->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(160, 140));
                plan->editor()->changeState(WPEditor::SelectState);
                w->action("Save Project")->trigger();
                QVERIFY(waitFor([&] { return !plan->isSaving() && !plan->isModified(); }));
            });
            step("Flight plan: waypoints imported from a file", [&] {
                // The CSV goes straight into the backing folder, so the test's write is not
                // counted; it holds one waypoint under the header line.
                QVERIFY(KorvelTest::putFileBytes(m_stick->backing() + "/route.csv",
                                                 "Type;Longitude;Latitude;Height;Heading;Camera pitch;Velocity\n"
                                                 "S;11.002;48.005;10;90;-45;2.5\n"));
                KorvelTest::whenModal([&script, on](QWidget *modal) {
                    auto *d = shown<WPImport>(modal);
                    if (!d)
                        return;
                    script.path(on + "/route.csv");
                    d->openFile();
                    QVERIFY(waitFor([d] { return !d->isReading(); }));
                    d->accept();
                });
                // The waypoint count must grow by the import.
                const int before = plan->getWPData()->count();
                w->action("Import Waypoints...")->trigger();
                QVERIFY(plan->getWPData()->count() > before);
            });
            step("Flight plan: the waypoint template saved", [&] {
                KorvelTest::whenModal([&script, on](QWidget *modal) {
                    auto *d = shown<WPImport>(modal);
                    if (!d)
                        return;
                    script.path(on + "/template.csv");
                    // The template is written to the stick, pending writes are awaited, and the
                    // dialog is dismissed.
                    d->saveTemplate(2);
                    QVERIFY(waitFor([] { return !DriveWrites::pending(); }));
                    d->reject();
                });
                w->action("Import Waypoints...")->trigger();
                QVERIFY(QFileInfo(m_stick->backing() + "/template.csv").size() > 0);
            });
            step("Flight plan: exported as a Vardeck project", [&] {
                script.path(on + "/export.znp");
                w->action("Export Vardeck project")->trigger();
                QVERIFY(waitFor([this] { return QFileInfo(m_stick->backing() + "/export.znp").size() > 0; }));
            });
            step("Flight plan: closed, the imported waypoints saved", [&] {
                // Save answers the close prompt about the imported waypoints.
                script.button(QMessageBox::Save);
                QMetaObject::invokeMethod(w.get(), "tabclosed", Q_ARG(int, w->tabs()->indexOf(plan)));
                QVERIFY(waitFor([&] { return !w->findWindow(OpenKind::FlightPlan); }));
            });
        }
        step("Open Flightplan: the plan opened", [&] {
            KorvelTest::whenModal([](QWidget *modal) {
                auto *dialog = shown<WPOpenFileDialog>(modal);
                if (!dialog)
                    return;
                // The plan list must be filled before its first entry, "Route", is opened.
                QVERIFY(waitFor([dialog] { return !dialog->isListing() && dialog->tree()->topLevelItemCount() > 0; }));
                dialog->tree()->setCurrentItem(dialog->tree()->topLevelItem(0));
                dialog->openButton()->click();
            });
            w->action("Open Flightplan...")->trigger();
            QVERIFY(waitFor([&] { return !w->isOpening() && w->findWindow(OpenKind::FlightPlan, "Route"); }));
        });
        step("Open Flightplan: the plan closed", [&] {
            QMetaObject::invokeMethod(w.get(), "tabclosed",
                                      Q_ARG(int, w->tabs()->indexOf(w->findWindow(OpenKind::FlightPlan, "Route"))));
            QVERIFY(waitFor([&] { return !w->findWindow(OpenKind::FlightPlan); }));
        });

        // The Database tab's pages at work.
        step("Database: the plan exported to an archive", [&] {
            // Back on the Database tab, "Route" is exported together with the log "Flight" into
            // route.zpx on the stick.
            w->tabs()->setCurrentWidget(db);
            db->tree()->setCurrentItem(itemNamed(db, DBMain::FlightPlans, "Route"));
            KorvelTest::whenModal([on](QWidget *modal) {
                auto *d = shown<ZPXExportDialog>(modal);
                if (!d)
                    return;
                QVERIFY(waitFor([d] { return d->isFilled(); }));
                d->selectItem(ZPXExportDialog::LogItem, "Flight");
                d->pathField()->setText(on + "/route.zpx");
                d->saveButton()->setEnabled(true);
                d->saveButton()->click();
            });
            auto *plans = db->findChild<DBWaypoints *>();
            QVERIFY(plans);
            plans->exportButton()->click();
            QVERIFY(waitFor([&] { return QFileInfo(m_stick->backing() + "/route.zpx").size() > 0; }));
        });
        step("Import ZPX: the archive imported", [&] {
            script.path(on + "/route.zpx");
            KorvelTest::whenModal(closeImportResult);
            w->action("Import ZPX...")->trigger();
            // The import asked for the archive, so the last prompt must be the ZPX open dialog.
            QCOMPARE(script.requests().last().title, QString("Open ZPX file..."));
        });
        step("Database: a map renamed", [&] {
            // "Field" becomes "Meadow", the name the later map steps use.
            db->tree()->setCurrentItem(itemNamed(db, DBMain::Maps, "Field"));
            KorvelTest::whenModal([](QWidget *modal) {
                if (auto *rename = shown<DBRenameDiag>(modal)) {
                    rename->nameEdit()->setText("Meadow");
                    rename->renameButton()->click();
                }
            });
            auto *maps = db->findChild<DBMaps *>();
            QVERIFY(maps);
            QVERIFY(waitFor([maps] { return maps->renameButton()->isEnabled(); }));
            maps->renameButton()->click();
            QVERIFY(waitFor([&] { return itemNamed(db, DBMain::Maps, "Meadow"); }));
        });
        step("Database: a thermal project renamed", [&] {
            // "Spare" becomes "Kept", which the next step deletes.
            db->tree()->setCurrentItem(itemNamed(db, DBMain::Thermal, "Spare"));
            KorvelTest::whenModal([](QWidget *modal) {
                if (auto *rename = shown<DBRenameDiag>(modal)) {
                    rename->nameEdit()->setText("Kept");
                    rename->renameButton()->click();
                }
            });
            thermalPage->renameButton()->click();
            QVERIFY(waitFor([&] { return itemNamed(db, DBMain::Thermal, "Kept"); }));
        });
        step("Database: a thermal project deleted", [&] {
            db->tree()->setCurrentItem(itemNamed(db, DBMain::Thermal, "Kept"));
            script.button(QMessageBox::Yes);
            thermalPage->deleteButton()->click();
            QVERIFY(waitFor([&] { return !itemNamed(db, DBMain::Thermal, "Kept"); }));
        });
        step("Database: a photo-tagger project's export dialog", [&] {
            db->tree()->setCurrentItem(itemNamed(db, DBMain::PhotoTagger, "Survey"));
            KorvelTest::whenModal([](QWidget *modal) {
                if (auto *d = qobject_cast<QDialog *>(modal))
                    d->reject();
            });
            // The export dialog is only opened and rejected.
            db->photoTaggerPage()->button("Export")->click();
        });

        step("Database: a photo-tagger project renamed", [&] {
            db->tree()->setCurrentItem(itemNamed(db, DBMain::PhotoTagger, "Survey"));
            KorvelTest::whenModal(renameTo("Survey 2"));
            buttonNamed(db->photoTaggerPage(), "Rename")->click();
            QVERIFY(waitFor([&] { return itemNamed(db, DBMain::PhotoTagger, "Survey 2"); }));
        });
        auto *logPage = db->findChild<DBHarlekLog *>();
        QVERIFY(logPage);
        step("Database: a log's page exports it to GPX", [&] {
            // The handler sets the path, then clicks Browse and Export in the modal; page.gpx must
            // appear in the backing folder.
            db->tree()->setCurrentItem(itemNamed(db, DBMain::Logs, "Flight"));
            QVERIFY(waitFor([&] { return logPage->gpxButton()->isEnabled(); }));
            KorvelTest::whenModal([&script, on](QWidget *modal) {
                script.path(on + "/page.gpx");
                buttonNamed(modal, "Browse")->click();
                buttonNamed(modal, "Export")->click();
            });
            logPage->gpxButton()->click();
            QVERIFY(waitFor([this] { return QFileInfo(m_stick->backing() + "/page.gpx").size() > 0; }));
        });
        step("Database: a log renamed", [&] {
            // "Flight" becomes "Hop".
            db->tree()->setCurrentItem(itemNamed(db, DBMain::Logs, "Flight"));
            KorvelTest::whenModal(renameTo("Hop"));
            logPage->renameButton()->click();
            QVERIFY(waitFor([&] { return itemNamed(db, DBMain::Logs, "Hop"); }));
        });
        step("Database: a photo-tagger project deleted", [&] {
            db->tree()->setCurrentItem(itemNamed(db, DBMain::PhotoTagger, "Survey 2"));
            script.button(QMessageBox::Yes);
            buttonNamed(db->photoTaggerPage(), "Delete...")->click();
            QVERIFY(waitFor([&] { return !itemNamed(db, DBMain::PhotoTagger, "Survey 2"); }));
        });
        auto *planPage = db->findChild<DBWaypoints *>();
        step("Database: a plan renamed", [&] {
            db->tree()->setCurrentItem(itemNamed(db, DBMain::FlightPlans, "Route"));
            KorvelTest::whenModal(renameTo("Way"));
            planPage->renameButton()->click();
            QVERIFY(waitFor([&] { return itemNamed(db, DBMain::FlightPlans, "Way"); }));
        });
        step("Database: a plan deleted", [&] {
            db->tree()->setCurrentItem(itemNamed(db, DBMain::FlightPlans, "Way"));
            script.button(QMessageBox::Yes);
            planPage->deleteButton()->click();
            QVERIFY(waitFor([&] { return !itemNamed(db, DBMain::FlightPlans, "Way"); }));
        });
        auto *mapPage = db->findChild<DBMaps *>();
        step("Database: a flight plan made on a map's page", [&] {
            db->tree()->setCurrentItem(itemNamed(db, DBMain::Maps, "Meadow"));
            QVERIFY(waitFor([&] { return mapPage->newFlightPlanButton()->isEnabled(); }));
            // A plan made from the map page is closed at once, and the Database tab is made
            // current again for the next step.
            mapPage->newFlightPlanButton()->click();
            QVERIFY(waitFor([&] { return !w->isOpening() && w->findWindow(OpenKind::FlightPlan); }));
            QMetaObject::invokeMethod(w.get(), "tabclosed",
                                      Q_ARG(int, w->tabs()->indexOf(w->findWindow(OpenKind::FlightPlan))));
            QVERIFY(waitFor([&] { return !w->findWindow(OpenKind::FlightPlan); }));
            w->tabs()->setCurrentWidget(db);
        });
        step("Database: a map deleted", [&] {
            db->tree()->setCurrentItem(itemNamed(db, DBMain::Maps, "Meadow"));
            QVERIFY(waitFor([&] { return mapPage->deleteButton()->isEnabled(); }));
            script.button(QMessageBox::Yes);
            mapPage->deleteButton()->click();
            QVERIFY(waitFor([&] { return !itemNamed(db, DBMain::Maps, "Meadow"); }));
        });

        // The welcome tab's recent entries.
        step("Welcome: the recent entries opened", [&] {
            // Each visible recent button, filled by what the tour opened, is clicked from the
            // welcome tab and its opening awaited.
            w->tabs()->setCurrentIndex(0);
            auto *welcome = w->findChild<WelInfo *>();
            QVERIFY(welcome);
            int opened = 0;
            for (QToolButton *recent : welcome->recentButtons()) {
                if (!recent->isVisible())
                    continue;
                ++opened;
                w->tabs()->setCurrentIndex(0);
                recent->click();
                QVERIFY(waitFor([&] { return !w->isOpening(); }));
            }
            QVERIFY(opened > 0);
            // All but the welcome and the Database tab closed again.
            for (int i = w->tabs()->count() - 1; i > 0; --i) {
                if (w->tabs()->widget(i) != db)
                    QMetaObject::invokeMethod(w.get(), "tabclosed", Q_ARG(int, i));
            }
        });

        // A new plan on an image of the user's own: the geo-referencing window.
        step("New Flightplan: on an own image, geo-referencing", [&] {
            QImage image(500, 500, QImage::Format_RGB32);
            image.fill(Qt::darkGreen);
            // The image is written into the backing folder; row 2 of the start list is clicked
            // with the mouse at its visual centre.
            QVERIFY(image.save(m_stick->backing() + "/aerial.jpg"));
            script.path(on + "/aerial.jpg");
            KorvelTest::whenModal([](QWidget *modal) {
                auto *dialog = shown<NewWaypoint>(modal);
                if (!dialog)
                    return;
                const QRect r = dialog->startList()->visualRect(dialog->startList()->model()->index(2, 0));
                QTest::mouseClick(dialog->startList()->viewport(), Qt::LeftButton, {}, r.center());
                dialog->nextButton()->click();
            });
            w->action("New Flightplan...")->trigger();
            QVERIFY(waitFor([&] { return !w->isOpening(); }));
            auto *geo = qobject_cast<GMMain *>(w->tabs()->currentWidget());
            QVERIFY(geo);
            QMetaObject::invokeMethod(w.get(), "tabclosed", Q_ARG(int, w->tabs()->indexOf(geo)));
        });

        // The flight book.
        step("Flightbook: the logs listed", [&] {
            w->action("Flightbook")->trigger();
            auto *book = qobject_cast<Flightbook *>(w->findWindow(OpenKind::Flightbook));
            QVERIFY(book);
            // The book lists the database's own logs folder.
            book->chooseFolder(Data::instance()->logsPath());
            QVERIFY(waitFor([book] { return !book->isBusy() && book->logTree()->topLevelItemCount() > 0; }));
        });
        step("Flightbook: a log exported to GPX", [&] {
            auto *book = qobject_cast<Flightbook *>(w->findWindow(OpenKind::Flightbook));
            QVERIFY(book);
            book->logTree()->setCurrentItem(book->logTree()->topLevelItem(0));
            KorvelTest::whenModal([&script, on](QWidget *modal) {
                script.path(on + "/flight.gpx");
                buttonNamed(modal, "Browse")->click();
                buttonNamed(modal, "Export")->click();
            });
            book->gpxButton()->click();
            QVERIFY(waitFor([book] { return !book->isBusy() && book->findChildren<LogExportProgress *>().isEmpty(); }));
            QVERIFY(QFileInfo(m_stick->backing() + "/flight.gpx").size() > 0);
        });
        step("Flightbook: a log exported to KML", [&] {
            auto *book = qobject_cast<Flightbook *>(w->findWindow(OpenKind::Flightbook));
            KorvelTest::whenModal([&script, on](QWidget *modal) {
                script.path(on + "/flight.kml");
                buttonNamed(modal, "Browse")->click();
                buttonNamed(modal, "Export")->click();
            });
            book->kmlButton()->click();
            QVERIFY(waitFor([book] { return !book->isBusy() && book->findChildren<LogExportProgress *>().isEmpty(); }));
            QVERIFY(QFileInfo(m_stick->backing() + "/flight.kml").size() > 0);
        });
        step("Flightbook: the log book written as CSV", [&] {
            auto *book = qobject_cast<Flightbook *>(w->findWindow(OpenKind::Flightbook));
            script.path(on + "/book.csv");
            book->csvButton()->click();
            QVERIFY(waitFor([book] { return !book->isBusy() && book->findChildren<LogExportProgress *>().isEmpty(); }));
            QVERIFY(QFileInfo(m_stick->backing() + "/book.csv").size() > 0);
        });
        step("Flightbook: packed for sending", [&] {
            auto *book = qobject_cast<Flightbook *>(w->findWindow(OpenKind::Flightbook));
            script.path(on + "/pack.zip");
            book->packButton()->click();
            QVERIFY(waitFor([book] { return !book->isBusy() && book->findChildren<LogExportProgress *>().isEmpty(); }));
            QVERIFY(QFileInfo(m_stick->backing() + "/pack.zip").size() > 0);
        });
        step("Flightbook: a log from a card copied into the database", [&] {
            auto *book = qobject_cast<Flightbook *>(w->findWindow(OpenKind::Flightbook));
            // A second log under card/Other on the stick; choosing card must list exactly that one
            // log.
            QVERIFY(harleklog::writeLog((m_stick->backing() + "/card/Other").toStdString(),
                                        harleklog::shortHop(1760000000000LL, harleklog::DemoSite{})));
            QVERIFY(book->chooseFolder(on + "/card"));
            QVERIFY(waitFor([book] { return !book->isBusy() && book->logTree()->topLevelItemCount() == 1; }));
            book->logTree()->setCurrentItem(book->logTree()->topLevelItem(0));
            KorvelTest::whenModal([](QWidget *modal) {
                // The copy dialog gets the name "Copied"; the log must then exist in the
                // database's logs folder, looked up through backed().
                QTest::keyClicks(modal->findChild<QLineEdit *>("name"), "Copied");
                modal->findChild<QPushButton *>("copy")->click();
            });
            book->copyButton()->click();
            QVERIFY(waitFor([book] { return !book->isBusy() && book->findChildren<LogCopyProgress *>().isEmpty(); }));
            QVERIFY(waitFor([this] { return QFileInfo::exists(backed(Data::instance()->logsPath()) + "/Copied"); }));
        });
        step("Flightbook: closed", [&] {
            auto *book = w->findWindow(OpenKind::Flightbook);
            QMetaObject::invokeMethod(w.get(), "tabclosed", Q_ARG(int, w->tabs()->indexOf(book)));
            QVERIFY(waitFor([&] { return !w->findWindow(OpenKind::Flightbook); }));
        });
        step("Database: the copied log deleted", [&] {
            w->tabs()->setCurrentWidget(db);
            // The Database tab lists "Copied" once its listing catches up.
            QVERIFY(waitFor([&] { return itemNamed(db, DBMain::Logs, "Copied"); }));
            db->tree()->setCurrentItem(itemNamed(db, DBMain::Logs, "Copied"));
            script.button(QMessageBox::Yes);
            logPage->deleteButton()->click();
            QVERIFY(waitFor([&] { return !itemNamed(db, DBMain::Logs, "Copied"); }));
        });

        // The settings and the dialogs of the menus.
        step("Program Settings: the aircraft data folder browsed", [&] {
            KorvelTest::whenModal([&script, on](QWidget *modal) {
                auto *d = shown<SettingsProgram>(modal);
                if (!d)
                    return;
                script.path(on + "/Harlek");
                // The browse uses the scripted path; the wait covers the drive worker of the
                // aircraft data path.
                d->browseHarlekSD();
                QVERIFY(waitFor([] { return DriveWork::idle(Data::instance()->harlekSDPath()); }));
                d->close();
            });
            w->action("Program Settings")->trigger();
        });
        step("Placemarks: edited and saved", [&] {
            KorvelTest::whenModal([](QWidget *modal) {
                if (!shown<PMMain>(modal))
                    return;
                // A group "Harbour" with all four roles "0" is appended; the stored file must then
                // start with "Harbour|0|".
                auto *group = new QStandardItem("Harbour");
                group->setData(QStringLiteral("0"), Placemarks::KindRole);
                group->setData(QStringLiteral("0"), Placemarks::LonRole);
                group->setData(QStringLiteral("0"), Placemarks::LatRole);
                group->setData(QStringLiteral("0"), Placemarks::PathRole);
                Data::instance()->placemarkModel()->appendRow(group);
                modal->close();
            });
            w->action("Placemarks")->trigger();
            const QString stored = backed(Data::instance()->placemarksPath());
            QVERIFY(waitFor([stored] { return KorvelTest::fileBytes(stored).startsWith("Harbour|0|"); }));
        });
        // Four menu entries, each opened and closed by a handler that closes any modal.
        for (const char *entry : {"About Korvel Tarvendel", "Introduction", "Check for new Version", "Connect..."}) {
            step(QStringLiteral("%1: shown and closed").arg(entry), [&] {
                KorvelTest::whenModal([](QWidget *modal) { modal->close(); });
                w->action(entry)->trigger();
            });
        }

        step("Quit", [&] {
            w->close();
            QVERIFY(waitFor([&] { return !w->isVisible(); }));
        });

        qInfo("%d steps: %s", int(m_steps.size()), qPrintable(m_steps.join(QStringLiteral("; "))));
        // The stuck windows are checked first; when that check fails, the findings below are not
        // reported.
        QVERIFY2(m_stuck.isEmpty(), qPrintable(QStringLiteral("left open: ") + m_stuck.join(QStringLiteral("; "))));
        for (const QString &line : qAsConst(m_found))
            qWarning("the window's thread asked the stick, %s", qPrintable(line));
        QVERIFY2(m_found.isEmpty(), qPrintable(QStringLiteral("the window's thread asked the stick %1 things in %2 steps")
                                                   .arg(m_found.size())
                                                   .arg(m_calledIn.size())));
    }
};

KORVEL_TEST_MAIN(TestWindowTour)
#include "test_windowtour.moc"
