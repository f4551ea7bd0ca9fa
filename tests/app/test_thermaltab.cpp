/*
 * Tests the thermal editor inside the main window: the Window menu running the start wizard,
 * projects opening as tabs, saving with and without failure, and opening from the Database page.
 * It also covers work on a stalled exFAT stick and damaged project files. Helpers write small
 * projects of generated .ara images under the thermal paths and read the editor's image list.
 * Opening, listing and saving run on a drive thread, so checks wait for isOpening, isSaving or the
 * expected text before asserting. workOnAStoppedStick keeps one ExfatMount in a member across its
 * data rows and skips when it cannot mount. hangUntilSaid stalls the stick during an action and
 * reports the window thread's timer gaps.
 */
#include <QAction>
#include <QDir>
#include <QDialog>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#include "app/mainwindow.h"
#include "atomicfile/atomicfile.h"
#include "core/data.h"
#include "core/waitline.h"
#include "support/aragen.h"
#include "support/exfatmount.h"
#include "support/stickhang.h"
#include "support/testkit.h"
#include "thermal/editor/dbthermal.h"
#include "thermal/editor/thbottom.h"
#include "thermal/editor/thmain.h"
#include "thermal/editor/thstartwizard.h"
#include "thermal/project/thdata.h"
#include "thermal/project/thermalpaths.h"
#include "thermal/project/thprojectfile.h"

namespace {

// Writes a one-image project: the image folder is made first, then a generated 16x12 frame is
// written at the project's first image path.
void saveProject(const QString &name)
{
    QDir().mkpath(ThermalPaths::imageFolderPath(name));
    THData project;
    project.projectFile = ThermalPaths::projectFilePath(name);
    project.imageFolder = ThermalPaths::imageFolderPath(name);
    project.appendImage("a.ara", true, 7000, 7600, 2);
    AraGen::FrameParams p;
    p.width = 16;
    p.height = 12;
    AraGen::writeFile(project.imagePath(0), AraGen::araFile(p, AraGen::scene(16, 12, 1)));
    QVERIFY(project.saveCurrentProject());
}

// A project of three images taken on 9 May 2018 at 12:00, 12:01, 12:02.
void saveProjectOfThree(const QString &name)
{
    QDir().mkpath(ThermalPaths::imageFolderPath(name));
    THData project;
    project.projectFile = ThermalPaths::projectFilePath(name);
    project.imageFolder = ThermalPaths::imageFolderPath(name);
    // Each image's time of week is 60000 above the one before, matching the one-minute steps in
    // the dates the tests expect.
    for (int i = 0; i < 3; ++i) {
        project.appendImage(QStringLiteral("%1.ara").arg(i), true, 7000, 7600, 2);
        AraGen::FrameParams p;
        p.width = 16;
        p.height = 12;
        p.gpsWeek = 1996;
        p.gpsTimeOfWeek = 302400000 + quint32(i) * 60000;
        AraGen::writeFile(project.imagePath(i), AraGen::araFile(p, AraGen::scene(16, 12, i + 1)));
    }
    QVERIFY(project.saveCurrentProject());
}

// Column 4 of each top-level row in the editor's bottom list holds the image's date.
QStringList dates(THMain *editor)
{
    QStringList out;
    QTreeWidget *list = editor->bottomPanel()->list();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out << list->topLevelItem(i)->text(4);
    return out;
}

// Returns the driveWait line's text only while it is shown, and an empty string otherwise, so a
// hidden leftover message never matches.
QString waitText(QWidget *w)
{
    const auto *line = w->findChild<WaitLine *>(QStringLiteral("driveWait"));
    return line && !line->isHidden() ? line->text() : QString();
}

// Polls until exactly one item in the whole tree has the name; the last search result is used
// either way, giving null when nothing matched.
QTreeWidgetItem *databaseItem(ToolWindow *db, const QString &name)
{
    auto *tree = db->findChild<QTreeWidget *>();
    QList<QTreeWidgetItem *> found;
    KorvelTest::waitFor([&] { return (found = tree->findItems(name, Qt::MatchRecursive)).size() == 1; });
    return found.value(0);
}

// Read on the drive's thread: waited for.
bool opened(MainWindow &w)
{
    return KorvelTest::waitFor([&w] { return !w.isOpening(); });
}

// Opens by name through the window's invokable slot, then waits for the read to finish.
void open(MainWindow &w, const QString &name)
{
    QMetaObject::invokeMethod(&w, "openThermalProject", Q_ARG(QString, name));
    QVERIFY(opened(w));
}

}  // namespace

class TestThermalTab : public QObject {
    Q_OBJECT
    std::unique_ptr<KorvelTest::ExfatMount> m_stick;

private slots:
    // Creates the Data singleton before any window uses it.
    void initTestCase() { Data::instance(); }

    void windowMenuRunsTheWizard()
    {
        MainWindow w;
        const int tabs = w.tabs()->count();
        bool sawWizard = false;
        // The modal handler records whether the dialog is the thermal wizard and cancels it, so
        // trigger() returns without adding a tab.
        KorvelTest::whenModal([&](QWidget *modal) {
            sawWizard = qobject_cast<THStartWizard *>(modal) != nullptr;
            static_cast<THStartWizard *>(modal)->cancelClicked();
        });
        w.action("Thermal Editor")->trigger();
        QVERIFY(sawWizard);
        QCOMPARE(w.tabs()->count(), tabs);
    }

    void projectsOpenAsTabsAndSave()
    {
        saveProject("Tab project");
        MainWindow w;
        KorvelTest::PromptScript script;
        open(w, "Tab project");
        auto *editor = qobject_cast<THMain *>(w.findWindow(OpenKind::Thermal, "Tab project"));
        QVERIFY(editor);
        QCOMPARE(w.tabs()->currentWidget(), editor);
        QVERIFY(Data::instance()->isOpen(OpenKind::Thermal, "Tab project"));
        QCOMPARE(Data::instance()->recentType(0), OpenKind::Thermal);
        const int tabs = w.tabs()->count();
        open(w, "Tab project");  // already open: the same tab
        QCOMPARE(w.tabs()->count(), tabs);

        // A dataChanged signal marks the tab text with a trailing asterisk.
        emit editor->dataChanged();
        const int index = w.tabs()->indexOf(editor);
        QVERIFY(w.tabs()->tabText(index).endsWith('*'));
        // Written on the drive's thread: the tab follows once it answered.
        const auto saved = [editor] { return KorvelTest::waitFor([editor] { return !editor->isSaving(); }); };
        w.action("Save Project")->trigger();
        QVERIFY(saved());
        QVERIFY(!w.tabs()->tabText(index).endsWith('*'));
        QVERIFY(script.requests().isEmpty());

        // A save that fails keeps the mark and says why.
        emit editor->dataChanged();
        // Putting a folder where the project file goes makes the next save fail with EISDIR.
        const QString file = ThermalPaths::projectFilePath("Tab project");
        QFile::remove(file);
        QDir().mkpath(file);  // a folder where the file should go
        w.action("Save Project")->trigger();
        QVERIFY(saved());
        QVERIFY(w.tabs()->tabText(index).endsWith('*'));
        QCOMPARE(script.requests().size(), 1);
        // The message must match the text AtomicFile builds for a failure, using the system's
        // wording for EISDIR.
        QCOMPARE(script.requests().first().text,
                 AtomicFile::failureText(file, QString::fromLocal8Bit(strerror(EISDIR))));
        // Removes the folder so that the save on close can succeed.
        QDir(file).removeRecursively();

        // Closing asks, and Save saves.
        script.button(QMessageBox::Save);
        emit w.tabs()->tabCloseRequested(index);
        QTRY_VERIFY_WITH_TIMEOUT(!w.findWindow(OpenKind::Thermal, "Tab project"), KorvelTest::kWaitMs);
        QVERIFY(QFile::exists(file));
        // Data marks the project closed only after the tab is gone, so this is polled too.
        QTRY_VERIFY_WITH_TIMEOUT(!Data::instance()->isOpen(OpenKind::Thermal, "Tab project"), KorvelTest::kWaitMs);
    }

    void databasePageOpensTheProject()
    {
        saveProject("From database");
        MainWindow w;
        KorvelTest::PromptScript script;
        w.action("Database")->trigger();
        ToolWindow *db = w.findWindow(OpenKind::Database);
        QVERIFY(db);
        auto *tree = db->findChild<QTreeWidget *>();
        // Listed on the drive's thread.
        QList<QTreeWidgetItem *> found;
        QTRY_COMPARE_WITH_TIMEOUT((found = tree->findItems("From database", Qt::MatchRecursive)).size(), 1,
                                  KorvelTest::kWaitMs);
        tree->setCurrentItem(found.first());
        auto *page = db->findChild<DBThermal *>();
        QVERIFY(page);
        QCOMPARE(db->findChild<QStackedWidget *>()->currentWidget(), page);
        // value(0) on the page is the project name.
        QCOMPARE(page->value(0), QString("From database"));
        QToolButton *openButton = nullptr;
        // The open button is found by its text.
        for (QToolButton *b : page->findChildren<QToolButton *>())
            if (b->text() == "Open project")
                openButton = b;
        QVERIFY(openButton);
        openButton->click();
        QVERIFY(opened(w));
        auto *editor = w.findWindow(OpenKind::Thermal, "From database");
        QVERIFY(editor);
        QCOMPARE(w.tabs()->currentWidget(), editor);
    }

    // The editor's work on a stick whose driver stops for 3 s: the image
    // list (its dates read from the images), an image's delete and the
    // wizard's Finish. The window's thread never goes 200 ms without a
    // timer, the tab (the wizard) says the drive does not answer, and the
    // result comes once it answers.
    void workOnAStoppedStick_data()
    {
        QTest::addColumn<QString>("work");
        QTest::newRow("image list") << "list";
        QTest::newRow("image delete") << "delete";
        QTest::newRow("wizard's Finish") << "finish";
    }
    void workOnAStoppedStick()
    {
        QFETCH(QString, work);
        // One stick for the rows: each works on projects of its own.
        if (!m_stick)
            m_stick = std::make_unique<KorvelTest::ExfatMount>(QStringLiteral("64M"));
        KorvelTest::ExfatMount &stick = *m_stick;
        // An empty path means the stick could not be mounted; reason() says why.
        if (stick.path().isEmpty())
            QSKIP(qPrintable(stick.reason()));
        KorvelTest::HarlekOn harlek(stick.path() + "/Harlek");
        KorvelTest::PromptScript script;
        const QStringList taken = {"2018-04-11 12:00", "2018-04-11 12:01", "2018-04-11 12:02"};
        MainWindow w;
        w.resize(1000, 700);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The main window is watched for timer gaps unless the wizard row replaces it.
        QWidget *window = &w;
        std::function<void()> act;
        std::function<void()> after;
        std::unique_ptr<THStartWizard> wizard;
        THData wizardProject;
        if (work == "list") {
            saveProjectOfThree("Listed");
            // The project is read before the stall, so act only builds the editor and adds its
            // tab; the dates are then read from the images while the stick hangs, and the editor
            // becomes the project's parent.
            auto *project = new THData;
            QCOMPARE(project->openProject("Listed"), 100);
            act = [&w, project] {
                auto *editor = new THMain(project);
                project->setParent(editor);
                w.addProjectTab(editor, QIcon(), "Listed");
            };
            after = [&w, taken] {
                auto *editor = qobject_cast<THMain *>(w.findWindow(OpenKind::Thermal, "Listed"));
                QVERIFY(editor);
                QTRY_COMPARE_WITH_TIMEOUT(dates(editor), taken, KorvelTest::kWaitMs);
            };
        } else if (work == "delete") {
            saveProjectOfThree("Deleting");
            w.action("Database")->trigger();
            ToolWindow *db = w.findWindow(OpenKind::Database);
            QVERIFY(db);
            auto *page = db->findChild<DBThermal *>();
            QTreeWidgetItem *item = databaseItem(db, "Deleting");
            QVERIFY(item);
            db->findChild<QTreeWidget *>()->setCurrentItem(item);
            // A count of 3 shows the Database page has counted all three images before anything is
            // deleted.
            QTRY_COMPARE_WITH_TIMEOUT(page->value(3), QString("3"), KorvelTest::kWaitMs);
            open(w, "Deleting");
            auto *editor = qobject_cast<THMain *>(w.findWindow(OpenKind::Thermal, "Deleting"));
            QVERIFY(editor);
            THBottom *bottom = editor->bottomPanel();
            QTRY_COMPARE_WITH_TIMEOUT(dates(editor), taken, KorvelTest::kWaitMs);
            // Selects the second image, 1.ara, and waits for it to open before deleting.
            bottom->list()->setCurrentItem(bottom->list()->topLevelItem(1));
            QVERIFY(KorvelTest::waitFor([editor] { return !editor->isOpeningImage(); }));
            // Yes is queued as the answer to the delete confirmation.
            script.button(QMessageBox::Yes);
            act = [bottom] { bottom->deleteAction()->trigger(); };
            after = [&w, &script, editor, db, page] {
                // The delete saves the project, and the wait line's saved message marks the end of
                // that work.
                QVERIFY(KorvelTest::waitFor([&] { return waitText(editor) == "\"Deleting\" was saved."; }));
                QVERIFY(!editor->isModified());
                QCOMPARE(script.texts().count("Are you sure you want to remove this image from the project?<br><br>"
                                              "<b>Warning:</b> This operation can't be undone. After deletion, the "
                                              "project will be saved!"),
                         1);
                // Only 1.ara is gone: the project file lists two images and the list keeps 12:00
                // and 12:02.
                QVERIFY(!QFileInfo::exists(ThermalPaths::imageFolderPath("Deleting") + "/1.ara"));
                QVERIFY(QFileInfo::exists(ThermalPaths::imageFolderPath("Deleting") + "/2.ara"));
                THProjectFileContent stored;
                QCOMPARE(THProjectFile::readFile(ThermalPaths::projectFilePath("Deleting"), &stored), THProjectFile::Ok);
                QCOMPARE(stored.images.size(), 2);
                QCOMPARE(dates(editor), (QStringList{"2018-04-11 12:00", "2018-04-11 12:02"}));
                // The Database page counts what is on the drive.
                w.tabs()->setCurrentWidget(db);
                QTRY_COMPARE_WITH_TIMEOUT(page->value(3), QString("2"), KorvelTest::kWaitMs);
                QCOMPARE(page->value(4), QString("2"));
            };
        } else {
            const QString recordings = KorvelTest::home()->path() + "/wizard recordings";
            QVERIFY(QDir().mkpath(recordings));
            AraGen::FrameParams p;
            p.width = 16;
            p.height = 12;
            p.fileMode = 2;
            QVERIFY(AraGen::writeFile(recordings + "/a.ara", AraGen::araFile(p, AraGen::scene(16, 12, 1))));
            // The thermal folder must exist for the wizard to make the project in it.
            QVERIFY(QDir().mkpath(ThermalPaths::thermalFolderPath()));
            wizard = std::make_unique<THStartWizard>(&wizardProject);
            wizard->show();
            window = wizard.get();
            // The chooser's answer is queued, then Next moves the wizard to page 1, where the name
            // is typed.
            script.path(recordings);
            wizard->nextClicked();
            QTRY_COMPARE_WITH_TIMEOUT(wizard->page(), 1, KorvelTest::kWaitMs);
            wizard->nameEdit()->setText("Made on the stick");
            // The second Next, which is the wizard's Finish, is the action run while the stick
            // hangs.
            act = [&wizard] { wizard->nextClicked(); };
            after = [&wizard] {
                // The name is reported once the project is made, and by then the wizard has
                // closed.
                QTRY_COMPARE_WITH_TIMEOUT(wizard->getProjectName(), QString("Made on the stick"), KorvelTest::kWaitMs);
                QVERIFY(!wizard->isVisible());
                THData made;
                QCOMPARE(made.openProject("Made on the stick"), 100);
                QCOMPARE(made.imageFileNames, QStringList("a.ara"));
            };
        }
        // Runs act on the stick, stalled for 3000 ms, while measuring the gaps between timer ticks
        // on the watched window's thread.
        const KorvelTest::StickHang hung = KorvelTest::hangUntilSaid(stick, window, act, {}, 3000);
        QVERIFY2(hung.stopped, qPrintable(hung.why));
        qInfo("%s, driver stopped: %s", qPrintable(work), qPrintable(hung.gaps));
        // 200 ms is the longest gap allowed on the window's thread during the stall.
        QVERIFY2(hung.maxGapMs < 200, qPrintable(hung.gaps));
        QVERIFY2(hung.noticeShown, "the window did not say that the drive does not answer");
        after();
        // A failing QVERIFY inside after's lambdas only returns from the lambda, so the failure is
        // checked here before going on.
        if (QTest::currentTestFailed())
            return;
        // Waits until the stick has no pending drive work, so the next row starts clean.
        QVERIFY(KorvelTest::waitFor([&] { return DriveWork::idle(stick.path()); }));
        // No prompt may report a failure or a "not" state.
        for (const QString &text : script.texts())
            QVERIFY2(!text.contains("not ") && !text.contains("failed"), qPrintable(text));
    }

    void unreadableProjectsOpenNothing()
    {
        // Text that is not a project is written where the project file belongs.
        QDir().mkpath(ThermalPaths::thermalFolderPath() + "/Broken tab");
        AraGen::writeFile(ThermalPaths::projectFilePath("Broken tab"), "not a project");
        MainWindow w;
        KorvelTest::PromptScript script;
        const int tabs = w.tabs()->count();
        open(w, "Broken tab");
        // No tab opens, and exactly one message names the file as damaged.
        QCOMPARE(w.tabs()->count(), tabs);
        QCOMPARE(script.requests().size(), 1);
        QCOMPARE(script.requests().first().title, QStringLiteral("Can't open thermal project"));
        const QString text = script.requests().first().text;
        QVERIFY2(text.contains(ThermalPaths::projectFilePath("Broken tab") + ": The project file is damaged."),
                 qPrintable(text));
    }
};

KORVEL_TEST_MAIN(TestThermalTab)
#include "test_thermaltab.moc"
