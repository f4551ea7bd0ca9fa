// The main window's flight-plan commands: new, open, save, import and
// export of plans on stored maps, as a user reaches them from the File menu.
#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolButton>
#include <QTabWidget>
#include <QtTest>

#include <quazip/quazip.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>

#include "app/bottomline.h"
#include "atomicfile/atomicfile.h"
#include "app/mainwindow.h"
#include "app/welinfo.h"
#include "app/welmain.h"
#include "core/data.h"
#include "core/drive/drivework.h"
#include "core/drivewrites.h"
#include "core/listviewmod.h"
#include "link/korvelpackethandler.h"
#include "maps/acquisition/gmmain.h"
#include "maps/acquisition/newwaypoint.h"
#include "maps/acquisition/wpopenchoosemap.h"
#include "maps/items/wpwaypoint.h"
#include "maps/vardeckproject.h"
#include "maps/wpdata.h"
#include "maps/wpimport.h"
#include "planner/wpeditor.h"
#include "planner/wpmain.h"
#include "planner/wpsavefiledialog.h"
#include "planner/wptoolline.h"
#include "support/exfatmount.h"
#include "support/linkedfolder.h"
#include "support/maprecord.h"
#include "support/testkit.h"
#include "support/tickgaps.h"

using KorvelTest::PromptScript;
using KorvelTest::whenModal;

namespace {
QString mapFile(const QString &name)
{
    // Joins the program's ortho map folder, the platform's separator, the name and ".jpg". For
    // "North" this gives <orthoMapPath>/North.jpg, whether or not such a map was ever stored,
    // which lets openMap be tested with a name like "Missing".
    return Data::instance()->orthoMapPath() + QDir::separator() + name + ".jpg";
}

// A stored map 640 x 480 pixels from west to west + 0.01 and 48.0 to 48.01.
void storeMap(const QString &name, double west)
{
    // Only the image's size reaches the map record. A QVERIFY inside a void helper returns from
    // the helper alone, so a failure here marks the test failed while the caller goes on.
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(QColor(70, 110, 60));
    // With west = 11.0 the map runs from 11.0 to 11.01. "Overlap" at 11.005 shares North's eastern
    // half, so a point at 11.007 lies on both maps. "Away" (12.0), "Unread" (13.0) and "Solo"
    // (14.0) are a degree or more apart and share nothing.
    const QList<double> values = {west, 48.01, west + 0.01, 48.01, west, 48.0, west + 0.01,
                                  48.0, west + 0.005, 48.005, 744.0, 1113.0};
    QVERIFY(Data::instance()->saveMapImage(image, KorvelTest::mapRecord(name, "test", values)));
}

// Writes a stored plan of waypoints at the given longitudes (latitude 48.005).
void storePlan(const QString &name, const QList<double> &lons, const QString &map = "North")
{
    // The map's image is loaded before any geoToPixel call, so each longitude is turned into a
    // pixel on that map's bounds. Each waypoint sits at latitude 48.005 and is numbered count() +
    // 1, giving 1, 2 and so on.
    WPData plan;
    QVERIFY(plan.loadMapImage(mapFile(map)));
    for (double lon : lons) {
        const QPointF p = plan.geoToPixel(lon, 48.005);
        Waypoint wp;
        wp.setHeightMetres(20);
        plan.addWaypoint(new WPWaypoint(p.x(), p.y(), 1.0, plan.count() + 1, 0), wp);
    }
    // The path comes from flightPlanFile, the same path that plansGoneOrNoFileAreSaidSo later
    // removes or replaces. An empty list writes a plan with no waypoints, and "Lost" relies on
    // that.
    plan.setFilePath(Data::instance()->flightPlanFile(name));
    QVERIFY(plan.writeFile());
}

// Opening WriteOnly truncates an existing file, so the file holds exactly these bytes. Returning
// the path lets a call name the file it made, as openMapOpensATabEachTimeButNotABrokenMap does
// with its broken map.
QString write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// Gives an empty array when the file cannot be opened, so a missing file and an empty one compare
// alike. Tests use it to show a plan file unchanged byte for byte.
QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A plan or map is read on its drive's thread: waited for.
bool opened(MainWindow &w)
{
    // Opening runs on the drive's thread, so the window reports isOpening until it is done. Each
    // caller verifies the bool that waitFor returns before it looks at tabs or prompts.
    return KorvelTest::waitFor([&w] { return !w.isOpening(); });
}

// Null when the current tab is no WPMain, for example the GMMain tab of geo-referencing, so
// callers verify the result before they use it.
WPMain *planTab(MainWindow &w) { return qobject_cast<WPMain *>(w.tabs()->currentWidget()); }

// A plan is written on its drive's thread: waited for.
bool saveEnded(WPMain *plan)
{
    return KorvelTest::waitFor([plan] { return !plan->isSaving(); });
}

// The tab's text is the plan's name, with a trailing "*" while it has unsaved changes. The tests
// read that mark: "Harbour*" before a save, "Harbour" after it.
QString title(MainWindow &w) { return w.tabs()->tabText(w.tabs()->currentIndex()); }

// Names the plan in the save dialog that the next command opens.
void answerSaveDialog(const QString &name)
{
    // Every caller arms this before it triggers the command that shows the dialog. The handler
    // then fills the name and presses OK, as a user would.
    whenModal([name](QWidget *d) {
        auto *dialog = qobject_cast<WPSaveFileDialog *>(d);
        // A QVERIFY here only leaves the handler, but it still marks the running test as failed.
        QVERIFY(dialog);
        dialog->nameEdit()->setText(name);
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });
}

// Places a waypoint with the canvas, as the user would.
void placeWaypoint(WPMain *window, QPoint at = QPoint(100, 100))
{
    // In WaypointState a left click on the viewport adds a waypoint. Going back to SelectState
    // keeps later clicks from adding more. Callers pass different points, such as (200, 150) or
    // (300, 200), so each new waypoint gets its own place.
    window->editor()->changeState(WPEditor::WaypointState);
    QTest::mouseClick(window->editor()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    window->editor()->changeState(WPEditor::SelectState);
}

// The plan folder on the kit's exFAT stick (linked in its place) and the
// main window with a plan of one waypoint saved there once, and a second
// waypoint placed since.
struct PlanOnStick {
    // Members are built in order of declaration and destroyed in reverse. The stick exists before
    // the link and the window, and the window goes first when the struct ends.
    KorvelTest::ExfatMount stick{QStringLiteral("64M")};
    // Held by pointer because the plan folder it replaces is only known once start() is called.
    std::unique_ptr<KorvelTest::LinkedFolder> linked;
    MainWindow w;
    // Becomes null once the tab is deleted. closingWhileTheSaveWaits reads that as the plan having
    // closed.
    QPointer<WPMain> plan;
    // Checks fail the test; the stick is there (stick.path() not empty).
    void start(const QString &plans, const QString &name)
    {
        // Links the stick's "plans" folder in place of the program's plan folder, so every save
        // into the plan folder reaches the exFAT drive.
        linked = std::make_unique<KorvelTest::LinkedFolder>(plans, stick.path() + "/plans");
        QVERIFY(linked->linked());
        w.resize(1000, 700);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The same openMap call the other tests use. opened() then waits for the plan tab that the
        // drive's thread builds.
        QMetaObject::invokeMethod(&w, "openMap", Q_ARG(QString, mapFile("North")));
        QVERIFY(opened(w));
        plan = planTab(w);
        QVERIFY(plan);
        placeWaypoint(plan);
        // The plan has no file yet, so Save asks for a name. The answer is armed first.
        answerSaveDialog(name);
        w.action("Save Project")->trigger();
        // Waiting here lets the first save finish on the stick while its driver still runs. Later
        // tests stop the driver only after this.
        QVERIFY(saveEnded(plan));
        QCOMPARE(title(w), name);
        // The second waypoint leaves the title as "name*", so the next Save has new content to
        // write.
        placeWaypoint(plan, QPoint(200, 150));
        QCOMPARE(title(w), name + "*");
    }
};
}  // namespace

class TestFlightPlanCommands : public QObject {
    Q_OBJECT

    QString m_plans;

private slots:
    void initTestCase()
    {
        // All five maps are stored before updateMapIndex, so the index is built with every one of
        // them. The plan folder is created up front for the saves that follow.
        storeMap("North", 11.0);
        storeMap("Overlap", 11.005);
        storeMap("Away", 12.0);
        storeMap("Unread", 13.0);
        storeMap("Solo", 14.0);
        Data::instance()->updateMapIndex();
        m_plans = Data::instance()->waypointPath();
        QDir().mkpath(m_plans);
    }

    void newFlightplanOnAStoredMap()
    {
        MainWindow w;
        whenModal([](QWidget *d) {
            auto *dialog = qobject_cast<NewWaypoint *>(d);
            QVERIFY(dialog);
            // Picks the second entry of the start list and pages on twice. The chosen map is only
            // checked to be one of North, Overlap and Away.
            const QRect r = dialog->startList()->visualRect(dialog->startList()->model()->index(1, 0));
            QTest::mouseClick(dialog->startList()->viewport(), Qt::LeftButton, {}, r.center());
            dialog->nextButton()->click();
            dialog->nextButton()->click();
        });
        w.action("New Flightplan...")->trigger();
        QVERIFY(opened(w));
        WPMain *plan = planTab(w);
        QVERIFY(plan);
        const QString map = title(w);
        QVERIFY(QStringList({"North", "Overlap", "Away"}).contains(map));
        // The new tab registers its map as open and puts it first among the recent items. Save and
        // export are enabled at once, with no waypoints yet.
        QVERIFY(Data::instance()->isOpen(OpenKind::Map, map));
        QCOMPARE(Data::instance()->recentName(0), map);
        QVERIFY(Data::instance()->recentType(0) == OpenKind::Map);
        QVERIFY(w.action("Save Project")->isEnabled());
        QVERIFY(w.action("Export Vardeck project")->isEnabled());
    }

    void newFlightplanOnAnOwnImageGoesThroughGeoReferencing()
    {
        MainWindow w;
        const QString image = KorvelTest::home()->path() + "/aerial.jpg";
        QImage(500, 500, QImage::Format_RGB32).save(image);
        PromptScript prompts;
        // The path prompt is answered with the 500 x 500 image, so the wizard's third entry leads
        // to a geo-referencing tab named after the file, "aerial".
        prompts.path(image);
        whenModal([](QWidget *d) {
            auto *dialog = qobject_cast<NewWaypoint *>(d);
            QVERIFY(dialog);
            const QRect r = dialog->startList()->visualRect(dialog->startList()->model()->index(2, 0));
            QTest::mouseClick(dialog->startList()->viewport(), Qt::LeftButton, {}, r.center());
            dialog->nextButton()->click();
        });
        w.action("New Flightplan...")->trigger();
        QVERIFY(opened(w));
        auto *gm = qobject_cast<GMMain *>(w.tabs()->currentWidget());
        QVERIFY(gm);
        QCOMPARE(title(w), QString("aerial"));
        const int tabs = w.tabs()->count();

        // The finished map replaces the geo-referencing tab.
        QPointer<GMMain> alive(gm);
        // Calls gmcreated as if geo-referencing had finished with North's file. The GMMain is then
        // deleted, and QPointer shows that. An unchanged tab count means the map's tab took its
        // place instead of being added.
        QMetaObject::invokeMethod(&w, "gmcreated", Q_ARG(QString, mapFile("North")),
                                  Q_ARG(GMMain *, gm));
        QVERIFY(opened(w));
        QTRY_VERIFY_WITH_TIMEOUT(!alive, KorvelTest::kWaitMs);
        QCOMPARE(w.tabs()->count(), tabs);
        QVERIFY(planTab(w));
        QCOMPARE(title(w), QString("North"));
    }

    void openMapOpensATabEachTimeButNotABrokenMap()
    {
        MainWindow w;
        QMetaObject::invokeMethod(&w, "openMap", Q_ARG(QString, mapFile("North")));
        QVERIFY(opened(w));
        // Opening the same map twice makes two tabs: one existing tab plus two new ones gives 3.
        QMetaObject::invokeMethod(&w, "openMap", Q_ARG(QString, mapFile("North")));
        QVERIFY(opened(w));
        QCOMPARE(w.tabs()->count(), 3);

        PromptScript prompts;
        // A ".jpg" whose bytes are no image, and then a map that was never stored, each give one
        // error prompt and no tab, so the count stays 3.
        const QString broken = write(Data::instance()->orthoMapPath() + "/Broken.jpg", "no image");
        QMetaObject::invokeMethod(&w, "openMap", Q_ARG(QString, broken));
        QVERIFY(opened(w));
        QMetaObject::invokeMethod(&w, "openMap", Q_ARG(QString, mapFile("Missing")));
        QVERIFY(opened(w));
        QCOMPARE(w.tabs()->count(), 3);
        // Exactly two prompts: one for the broken file and one for the missing file. The first
        // uses the error icon.
        QCOMPARE(prompts.requests().size(), 2);
        QCOMPARE(prompts.requests().first().iconPath, QString(":/icons/80/error"));
        QVERIFY(!Data::instance()->isOpen(OpenKind::Map, "Broken"));
        prompts.clear();

        // The canvas's position reaches the status line; a changed plan
        // without waypoints closes without a question.
        auto *plan = planTab(w);
        plan->resize(1000, 700);
        plan->show();
        // The Enter event before the move lets the editor take the mouse position. At (40, 40) on
        // North, which spans 11.0 to 11.01, any longitude shown starts with "11.00".
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(plan->editor(), &enter);
        QMouseEvent move(QEvent::MouseMove, QPointF(40, 40), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(plan->editor()->viewport(), &move);
        QVERIFY(w.bottomLine()->statusBar()->currentMessage().startsWith("Longitude/Latitude: 11.00"));
        // setModified adds the mark without adding a waypoint. Closing must then ask nothing,
        // which the empty request list shows.
        plan->setModified();
        QCOMPARE(title(w), QString("North*"));
        QPointer<WPMain> alive(plan);
        QMetaObject::invokeMethod(&w, "tabclosed", Q_ARG(int, w.tabs()->currentIndex()));
        QVERIFY(!alive);
        QVERIFY(prompts.requests().isEmpty());
        QFile::remove(broken);
    }

    void saveAndSaveAs()
    {
        MainWindow w;
        QMetaObject::invokeMethod(&w, "openMap", Q_ARG(QString, mapFile("North")));
        QVERIFY(opened(w));
        WPMain *plan = planTab(w);
        QVERIFY(plan);
        plan->resize(1000, 700);
        plan->show();

        {   // Nothing to save yet.
            // Each PromptScript is scoped to its own block, so requests from one step do not count
            // in the next.
            PromptScript prompts;
            w.action("Save Project")->trigger();
            QCOMPARE(prompts.texts(), QStringList{"There are no waypoints in the flightplan!"});
            QCOMPARE(prompts.requests().first().title, QString("No Waypoints!"));
        }
        placeWaypoint(plan);
        QCOMPARE(title(w), QString("North*"));

        answerSaveDialog("Harbour");
        w.action("Save Project")->trigger();
        QVERIFY(saveEnded(plan));
        QCOMPARE(title(w), QString("Harbour"));
        // The first save names the file <plan folder>/Harbour.zfp. It also registers the plan as
        // open and puts it at the top of the recent items.
        QVERIFY(QFile::exists(m_plans + "/Harbour.zfp"));
        QVERIFY(Data::instance()->isOpen(OpenKind::FlightPlan, "Harbour"));
        QCOMPARE(Data::instance()->recentName(0), QString("Harbour"));

        // Saved again: to the same file, without asking.
        placeWaypoint(plan, QPoint(200, 150));
        QCOMPARE(title(w), QString("Harbour*"));
        {
            PromptScript prompts;
            w.action("Save Project")->trigger();
            QVERIFY(saveEnded(plan));
            QVERIFY(prompts.requests().isEmpty());
        }
        QCOMPARE(title(w), QString("Harbour"));
        // Reading the file back with a fresh WPData shows the second save wrote both waypoints,
        // not just the first one.
        WPData reread;
        reread.loadMapImage(mapFile("North"));
        reread.setFilePath(m_plans + "/Harbour.zfp");
        // readFile's result is compared as an int so that QCOMPARE can print it when it fails.
        QCOMPARE(int(reread.readFile()), int(WPData::ReadOk));
        QCOMPARE(reread.count(), 2);

        // A failed write is told and the tab keeps its mark.
        placeWaypoint(plan, QPoint(250, 150));
        const QString good = plan->getWPData()->filePath();
        // A path inside a folder that does not exist makes the write fail. The good path is
        // restored afterwards, so later saves in this test write again.
        plan->getWPData()->setFilePath(KorvelTest::home()->path() + "/no/such/folder/Harbour.zfp");
        {
            PromptScript prompts;
            w.action("Save Project")->trigger();
            QVERIFY(saveEnded(plan));
            QCOMPARE(prompts.requests().size(), 1);
            QCOMPARE(prompts.requests().first().title, QString("Error!"));
        }
        // After the failed write the "*" stays, since nothing was saved.
        QCOMPARE(title(w), QString("Harbour*"));
        plan->getWPData()->setFilePath(good);

        // Save as always asks.
        answerSaveDialog("Harbour 2");
        w.action("Save Project as...")->trigger();
        QVERIFY(saveEnded(plan));
        QCOMPARE(title(w), QString("Harbour 2"));
        QVERIFY(QFile::exists(m_plans + "/Harbour 2.zfp"));

        // A name taken is told, found on the drive's thread, the file of
        // that name is left alone, and the name is asked again.
        {
            // The first file's bytes are taken before the attempt, to show that choosing the taken
            // name "Harbour" does not overwrite it.
            const QByteArray first = bytesOf(m_plans + "/Harbour.zfp");
            placeWaypoint(plan, QPoint(300, 150));
            PromptScript prompts;
            bool askedAgain = false;
            whenModal([&askedAgain](QWidget *d) {
                auto *dialog = qobject_cast<WPSaveFileDialog *>(d);
                QVERIFY(dialog);
                dialog->nameEdit()->setText("Harbour");
                dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
                // The dialog again, once the name was found taken.
                whenModal([&askedAgain](QWidget *again) {
                    auto *dialog = qobject_cast<WPSaveFileDialog *>(again);
                    QVERIFY(dialog);
                    askedAgain = true;
                    QCOMPARE(dialog->nameEdit()->text(), QString("Harbour"));
                    dialog->nameEdit()->setText("Harbour 3");
                    dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
                });
            });
            w.action("Save Project as...")->trigger();
            QTRY_COMPARE_WITH_TIMEOUT(title(w), QString("Harbour 3"), KorvelTest::kWaitMs);
            QVERIFY(askedAgain);
            // One prompt only, telling that the name exists. Nothing else is told between the two
            // dialogs.
            QCOMPARE(prompts.requests().size(), 1);
            QCOMPARE(prompts.requests().first().title, QString("Name already exists!"));
            QCOMPARE(bytesOf(m_plans + "/Harbour.zfp"), first);
            QVERIFY(QFile::exists(m_plans + "/Harbour 3.zfp"));
        }

        // Every name was registered for the tab; closing drops them all.
        QMetaObject::invokeMethod(&w, "tabclosed", Q_ARG(int, w.tabs()->currentIndex()));
        QVERIFY(!Data::instance()->isOpen(OpenKind::FlightPlan, "Harbour"));
        QVERIFY(!Data::instance()->isOpen(OpenKind::FlightPlan, "Harbour 2"));
        QVERIFY(!Data::instance()->isOpen(OpenKind::FlightPlan, "Harbour 3"));
    }

    // A save that fails says the file and the system's reason after the
    // window's own message, keeps the old file and the tab's mark.
    void failedSaveNamesTheFileAndTheReason_data()
    {
        QTest::addColumn<bool>("saveAs");
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("reason");
        // Each row pairs a way of failing with the errno whose strerror text is expected in the
        // message: a disk limit with EFBIG, a refused create with EACCES, a folder where the file
        // should be with EISDIR.
        QTest::newRow("save, full disk") << false << "full" << EFBIG;
        QTest::newRow("save, read-only folder") << false << "read-only" << EACCES;
        QTest::newRow("save, folder in the way") << false << "folder" << EISDIR;
        QTest::newRow("save as, full disk") << true << "full" << EFBIG;
        QTest::newRow("save as, read-only folder") << true << "read-only" << EACCES;
    }
    void failedSaveNamesTheFileAndTheReason()
    {
        QFETCH(bool, saveAs);
        QFETCH(QString, how);
        QFETCH(int, reason);
        // Rows share the plan folder, so anything a previous row left behind, file or folder, is
        // removed first.
        const QString saved = m_plans + "/Failing.zfp";
        QFile::remove(saved);
        QDir(saved).removeRecursively();
        QFile::remove(m_plans + "/Failing 2.zfp");
        MainWindow w;
        QMetaObject::invokeMethod(&w, "openMap", Q_ARG(QString, mapFile("North")));
        QVERIFY(opened(w));
        WPMain *plan = planTab(w);
        QVERIFY(plan);
        plan->resize(1000, 700);
        plan->show();
        placeWaypoint(plan);
        answerSaveDialog("Failing");
        w.action("Save Project")->trigger();
        QVERIFY(saveEnded(plan));
        QCOMPARE(title(w), QString("Failing"));
        placeWaypoint(plan, QPoint(200, 150));
        QCOMPARE(title(w), QString("Failing*"));

        // With a non-empty folder in place of Failing.zfp, a plain Save targets a directory. That
        // is the EISDIR row.
        if (how == "folder") {
            QVERIFY(QFile::remove(saved));
            QVERIFY(QDir().mkpath(saved + "/inside"));
        }
        // Snapshot of every file, hidden ones too, by name and bytes. A temporary file left
        // behind, or any file changed, then shows up in the comparison.
        const QHash<QString, QByteArray> before = [this] {
            QHash<QString, QByteArray> files;
            for (const QString &name : QDir(m_plans).entryList(QDir::Files | QDir::Hidden))
                files.insert(name, bytesOf(m_plans + "/" + name));
            return files;
        }();
        const QString target = saveAs ? m_plans + "/Failing 2.zfp" : saved;
        PromptScript prompts;
        {
            // The limit lives only inside this block, so the final save after the block meets a
            // disk with room.
            std::unique_ptr<KorvelTest::DiskLimit> full;
            if (how == "full")
                full = std::make_unique<KorvelTest::DiskLimit>(0);
            // The plan is written on its drive's thread, which a thread's
            // own permissions do not reach: the folder refuses through the
            // door's hook, as a read-only folder does.
            const QString plans = m_plans;
            if (how == "read-only")
                AtomicFile::Steps::setHook([plans](AtomicFile::Steps::Kind kind, const QString &at) {
                    // The hook refuses with EACCES only a Create inside the plan folder or below
                    // it, and returns 0 everywhere else. The settings file, for example, is still
                    // written.
                    return kind == AtomicFile::Steps::Kind::Create && (at == plans || at.startsWith(plans + "/")) ? EACCES : 0;
                });
            // Clears the hook when the block ends, even when a QVERIFY leaves early, so later rows
            // and tests write normally.
            const auto noHook = qScopeGuard([] { AtomicFile::Steps::setHook({}); });
            if (saveAs)
                answerSaveDialog("Failing 2");
            w.action(saveAs ? "Save Project as..." : "Save Project")->trigger();
            QVERIFY(saveEnded(plan));
            // The settings saved meanwhile meet the same disk.
            QVERIFY(KorvelTest::settingsSettled());
            // Gives the owner read, write and search rights on the plan folder again before the
            // block ends.
            QFile::setPermissions(m_plans, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                               | QFileDevice::ExeOwner);
        }
        // A save through the dialog remembers its folder in the settings:
        // with the disk full, that save fails too and is told as well.
        QList<Prompt::Request> told = prompts.requests();
        // With the disk full, the settings write that follows a save through the dialog fails as
        // well. Those prompts are dropped, so exactly one prompt, the plan's, must remain.
        told.erase(std::remove_if(told.begin(), told.end(),
                                  [&](const Prompt::Request &rq) {
                                      return how == "full" && rq.text.startsWith("Settings could not be saved: ");
                                  }),
                   told.end());
        QCOMPARE(told.size(), 1);
        QCOMPARE(told.first().title, QString("Error!"));
        // The window's own message comes first, then failureText for the target and the system's
        // reason. For "save, full disk" that is strerror(EFBIG) for <plans>/Failing.zfp.
        QCOMPARE(told.first().text,
                 QString("An unexpected error occured during saving: The flightplan file could not "
                         "be opened for writing.\n\n%1")
                     .arg(AtomicFile::failureText(target, QString::fromLocal8Bit(strerror(reason)))));
        QCOMPARE(title(w), QString("Failing*"));
        // Nothing changed in the folder, no temporary file left.
        QHash<QString, QByteArray> after;
        for (const QString &name : QDir(m_plans).entryList(QDir::Files | QDir::Hidden))
            after.insert(name, bytesOf(m_plans + "/" + name));
        QCOMPARE(after, before);
        // The plan still belongs to its file: the next save goes there.
        QDir(saved).removeRecursively();
        w.action("Save Project")->trigger();
        QVERIFY(saveEnded(plan));
        QCOMPARE(title(w), QString("Failing"));
        QVERIFY(QFileInfo(saved).isFile());
        QVERIFY(!QFile::exists(m_plans + "/Failing 2.zfp"));
        QMetaObject::invokeMethod(&w, "tabclosed", Q_ARG(int, w.tabs()->currentIndex()));
    }

    // The plan folder on a stick whose driver hangs (stopped, not dead):
    // Save and Save as go on while the window keeps running; the page says
    // the save waits for the drive, a second save follows it with the plan
    // as it is then, and the result is told once the drive answers.
    void saveWaitsForAStickThatHangs_data()
    {
        QTest::addColumn<bool>("saveAs");
        QTest::newRow("save") << false;
        QTest::newRow("save as") << true;
    }
    void saveWaitsForAStickThatHangs()
    {
        QFETCH(bool, saveAs);
        PlanOnStick on;
        // Without a mounted stick, path() is empty and the row is skipped, with the kit's reason.
        if (on.stick.path().isEmpty())
            QSKIP(qPrintable(on.stick.reason()));
        on.start(m_plans, "Stick");
        // A failed QVERIFY inside start() only returns from start(), so the test stops here
        // itself.
        if (QTest::currentTestFailed())
            return;
        KorvelTest::ExfatMount &stick = on.stick;
        MainWindow &w = on.w;
        WPMain *plan = on.plan;
        // Whatever happens below, the driver is continued when the test returns, so the stick can
        // be unmounted.
        auto going = qScopeGuard([&stick] { stick.continueDriver(); });
        // The bytes of the plan at the moment of the first save. The file must later hold newer
        // bytes than these.
        const QByteArray expected = plan->getWPData()->fileBytes();
        const QString name = saveAs ? "Stick 2" : "Stick";
        const QString target = m_plans + "/" + name + ".zfp";

        PromptScript prompts;
        KorvelTest::LoggedTickGaps gaps;
        // For 5 s, continued by the kit also if this thread hangs on it.
        QVERIFY2(stick.stopDriver(5000), qPrintable(stick.reason()));
        if (saveAs)
            answerSaveDialog(name);
        w.action(saveAs ? "Save Project as..." : "Save Project")->trigger();
        // The notice shows while the save is still running and the driver still stopped: the
        // window runs on during the wait.
        QTRY_VERIFY_WITH_TIMEOUT(plan->saveNotice()->isVisible(), KorvelTest::kWaitMs);
        QVERIFY(stick.driverStopped());
        QVERIFY(plan->isSaving());
        QCOMPARE(plan->saveNotice()->text(),
                 QString("Saving the flight plan \"%1\" waits for its drive, which does not answer. It is "
                         "saved once the drive answers.")
                     .arg(name));
        // The title keeps "Stick*" even for a save as, because the new name is taken only once the
        // save ends.
        QCOMPARE(title(w), QString("Stick*"));
        KorvelTest::keepShot(&w, "plan-save-waits");
        // A second save does not race the first: it follows it, asks
        // nothing (not even the name of a plan saved as), and says nothing
        // more meanwhile.
        w.action("Save Project")->trigger();
        QCOMPARE(plan->saveNotice()->text(),
                 QString("Saving the flight plan \"%1\" waits for its drive, which does not answer. It is "
                         "saved once the drive answers.")
                     .arg(name));
        QVERIFY(prompts.requests().isEmpty());
        // A change meanwhile is not in what is being saved, but in what
        // follows it.
        placeWaypoint(plan, QPoint(300, 200));
        const QByteArray latest = plan->getWPData()->fileBytes();
        QVERIFY(latest != expected);
        QVERIFY(stick.driverStopped());

        // Waits for the driver to run again, by the kit's 5 s limit or earlier, and then for both
        // saves to end.
        QVERIFY(KorvelTest::waitFor([&] { return !stick.driverStopped(); }));
        QVERIFY(saveEnded(plan));
        QCOMPARE(title(w), name);
        QCOMPARE(plan->saveNotice()->text(), QString("The flight plan \"%1\" is saved.").arg(name));
        QVERIFY(plan->saveNotice()->isVisible());
        // The target holds the plan from after the change, not the bytes from the first Save.
        QCOMPARE(bytesOf(target), latest);
        QCOMPARE(Data::instance()->recentName(0), name);
        QVERIFY(Data::instance()->isOpen(OpenKind::FlightPlan, name));
        QVERIFY(prompts.requests().isEmpty());
        gaps.stop();
        // No gap between ticks above 200 ms shows that the event loop was never blocked while the
        // drive hung.
        QVERIFY2(gaps.maxGapMs() <= 200, qPrintable(gaps.describe()));
        // Discard answers any question the tab may ask when it closes.
        prompts.button(QMessageBox::Discard);
        QMetaObject::invokeMethod(&w, "tabclosed", Q_ARG(int, w.tabs()->currentIndex()));
    }

    // Closing the plan, or the program, while its save waits for the drive:
    // the user is asked whether to wait for it or to go without it, and the
    // save is never told as failed. Waited for, it ends on the stick; gone
    // without, it is withdrawn before the file takes its name (the question
    // says so), and the file is the one from before.
    void closingWhileTheSaveWaits_data()
    {
        QTest::addColumn<bool>("program");
        QTest::addColumn<bool>("wait");
        QTest::newRow("plan, wait") << false << true;
        QTest::newRow("plan, close without saving") << false << false;
        QTest::newRow("program, wait") << true << true;
        QTest::newRow("program, quit without saving") << true << false;
    }
    void closingWhileTheSaveWaits()
    {
        QFETCH(bool, program);
        QFETCH(bool, wait);
        PlanOnStick on;
        if (on.stick.path().isEmpty())
            QSKIP(qPrintable(on.stick.reason()));
        on.start(m_plans, "Closing");
        if (QTest::currentTestFailed())
            return;
        KorvelTest::ExfatMount &stick = on.stick;
        MainWindow &w = on.w;
        QPointer<WPMain> &plan = on.plan;
        auto going = qScopeGuard([&stick] { stick.continueDriver(); });
        const QByteArray expected = plan->getWPData()->fileBytes();
        const QString target = m_plans + "/Closing.zfp";
        // The file on the stick still holds the single-waypoint plan of the first save, which
        // differs from the current two-waypoint plan.
        const QByteArray before = bytesOf(target);
        QVERIFY(before != expected);

        PromptScript prompts;
        // Extra button 0 is "Wait" and 1 is "… without saving". The row that closes only the plan
        // without waiting uses shownExtraButton instead, which takes a screenshot under the given
        // name.
        if (wait || program)
            prompts.extraButton(wait ? 0 : 1);
        else
            prompts.shownExtraButton(1, "plan-close-without-saving");
        KorvelTest::LoggedTickGaps gaps;
        QVERIFY2(stick.stopDriver(5000), qPrintable(stick.reason()));
        w.action("Save Project")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(plan->saveNotice()->isVisible(), KorvelTest::kWaitMs);
        if (program)
            w.close();
        else
            QMetaObject::invokeMethod(&w, "tabclosed", Q_ARG(int, w.tabs()->currentIndex()));
        QVERIFY(stick.driverStopped());
        // Closing asks exactly one question and never tells the save as failed.
        QCOMPARE(prompts.requests().size(), 1);
        const Prompt::Request asked = prompts.requests().first();
        QCOMPARE(asked.title, QString("Saving"));
        // Quitting adds a paragraph about the process and says "quit". Closing a plan says
        // "close". The rest of the text is the same.
        QCOMPARE(asked.text, QString("The flight plan \"Closing\" is still being saved: its drive does not "
                                     "answer.\n\n%1Wait until it is saved, or %2 without it? It is then not saved.")
                                 .arg(program ? "If you quit, the window goes at once, but the system may keep the "
                                                "program's process until the drive answers or is removed.\n\n"
                                              : "",
                                      program ? "quit" : "close"));
        QCOMPARE(asked.extraButtons,
                 (QStringList{"Wait", program ? "Quit without saving" : "Close without saving"}));
        QVERIFY(asked.watch);  // closes by itself once saved
        // Waiting, nothing closes yet; going without, it closes at once.
        QCOMPARE(bool(plan), wait || program);
        QCOMPARE(w.isVisible(), wait || !program);

        // Waits in order: the driver continues, queued drive writes drain, then the stick's worker
        // goes idle. Only then is the outcome checked.
        QVERIFY(KorvelTest::waitFor([&] { return !stick.driverStopped(); }));
        QVERIFY(KorvelTest::waitFor([] { return !DriveWrites::pending(); }));
        QVERIFY(KorvelTest::waitFor([&] { return DriveWork::idle(stick.path()); }));
        // Once saved, what waited closes by itself, without asking again.
        if (program)
            QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), KorvelTest::kWaitMs);
        else
            QTRY_VERIFY_WITH_TIMEOUT(!plan, KorvelTest::kWaitMs);
        // Waited for, the file holds the latest plan. Gone without, it is still the file from
        // before the Save.
        QCOMPARE(bytesOf(target), wait ? expected : before);
        // Still one request in all: what waited closes by itself without asking again.
        QCOMPARE(prompts.requests().size(), 1);
        gaps.stop();
        QVERIFY2(gaps.maxGapMs() <= 200, qPrintable(gaps.describe()));
    }

    // A second Save while the first is under way on the stick (its driver
    // stopped until then) follows it, and the file holds the plan as it was
    // when the second began. Nothing says the save waits before the drive's
    // deadline passed; once it has (held until the page says so), the wait
    // is told, then that it was saved.
    void aSecondSaveOnASlowStickFollowsTheFirst_data()
    {
        QTest::addColumn<bool>("late");
        QTest::newRow("asked while under way") << false;
        QTest::newRow("asked once said to wait") << true;
    }
    void aSecondSaveOnASlowStickFollowsTheFirst()
    {
        QFETCH(bool, late);
        PlanOnStick on;
        if (on.stick.path().isEmpty())
            QSKIP(qPrintable(on.stick.reason()));
        on.start(m_plans, "Slow");
        if (QTest::currentTestFailed())
            return;
        KorvelTest::ExfatMount &stick = on.stick;
        MainWindow &w = on.w;
        WPMain *plan = on.plan;

        PromptScript prompts;
        // Waiting until the stick's work is idle makes sure the stop hits this save and not work
        // left from start().
        QVERIFY(KorvelTest::waitFor([&] { return DriveWork::idle(stick.path()); }));
        // The driver stays stopped until it is continued below, at most kWaitMs.
        QVERIFY2(stick.stopDriver(KorvelTest::kWaitMs), qPrintable(stick.reason()));
        auto going = qScopeGuard([&stick] { stick.continueDriver(); });
        QElapsedTimer clock;
        clock.start();
        w.action("Save Project")->trigger();
        QVERIFY(plan->isSaving());
        if (late)
            QVERIFY(KorvelTest::waitFor([&] { return plan->saveNotice()->isVisible(); }));
        placeWaypoint(plan, QPoint(300, 200));
        const QByteArray latest = plan->getWPData()->fileBytes();
        w.action("Save Project")->trigger();
        // Reads what the page says right after the second Save, and when. Without waiting, a
        // notice may only appear once DriveWork::kDeadlineMs has passed.
        const QString said = plan->saveNotice()->isVisible() ? plan->saveNotice()->text() : QString();
        const qint64 saidAt = clock.elapsed();
        stick.continueDriver();
        QVERIFY(saveEnded(plan));
        // In the late row the wait was already told. In the early row, a notice only counts if it
        // came after the deadline.
        if (late)
            QVERIFY2(said.contains("waits for its drive"), qPrintable(said));
        else
            QVERIFY2(said.isEmpty() || saidAt >= DriveWork::kDeadlineMs, qPrintable(said));
        const QString left = plan->saveNotice()->isVisible() ? plan->saveNotice()->text() : QString();
        // In the late row the notice turns into "is saved". In the early row no wait is left on
        // the page.
        QVERIFY2(late ? left == "The flight plan \"Slow\" is saved." : !left.contains("waits"), qPrintable(left));
        QCOMPARE(bytesOf(m_plans + "/Slow.zfp"), latest);
        QCOMPARE(title(w), QString("Slow"));
        QVERIFY(prompts.requests().isEmpty());
        prompts.button(QMessageBox::Discard);
        QMetaObject::invokeMethod(&w, "tabclosed", Q_ARG(int, w.tabs()->currentIndex()));
    }

    void openAStoredPlan()
    {
        // "Single" lies only on Solo (14.0 to 14.01). "Shared" at 11.007 lies on both North and
        // Overlap. "Lost" has no waypoint, so no map holds it.
        storePlan("Single", {14.002, 14.003}, "Solo");
        storePlan("Shared", {11.007});
        storePlan("Lost", {});
        MainWindow w;
        QMetaObject::invokeMethod(&w, "openFlightPlan", Q_ARG(QString, "Single"));
        QVERIFY(opened(w));
        WPMain *plan = planTab(w);
        QVERIFY(plan);
        QCOMPARE(title(w), QString("Single"));
        QCOMPARE(plan->getWPData()->count(), 2);
        QCOMPARE(plan->getWPData()->mapPath(), mapFile("Solo"));
        // The map is known by its name, as the database looks it up.
        QVERIFY(Data::instance()->isOpen(OpenKind::Map, "Solo"));
        QVERIFY(Data::instance()->isOpen(OpenKind::FlightPlan, "Single"));
        QCOMPARE(Data::instance()->recentName(0), QString("Single"));

        // Already open, changed or not.
        plan->setModified();
        QCOMPARE(title(w), QString("Single*"));
        // The welcome tab is made current, so switching back to the plan tab shows the open plan
        // was found again, and no new tab was made.
        w.tabs()->setCurrentIndex(0);
        {
            PromptScript prompts;
            QMetaObject::invokeMethod(&w, "openFlightPlan", Q_ARG(QString, "Single"));
            QVERIFY(opened(w));
            QCOMPARE(prompts.texts(), QStringList{"Fligtplan already opened!"});
        }
        QCOMPARE(w.tabs()->currentWidget(), plan);
        QCOMPARE(w.tabs()->count(), 2);

        // Two maps hold it: the choice is asked; cancelled, nothing opens.
        bool asked = false;
        // The handler only records that the map choice was asked, and closes it as a cancel.
        whenModal([&asked](QWidget *d) {
            auto *dialog = qobject_cast<WPOpenChooseMap *>(d);
            asked = dialog != nullptr;
            d->close();
        });
        QMetaObject::invokeMethod(&w, "openFlightPlan", Q_ARG(QString, "Shared"));
        QVERIFY(opened(w));
        QVERIFY(asked);
        QCOMPARE(w.tabs()->count(), 2);

        // No map holds it: the user is asked whether to capture one.
        {
            PromptScript prompts;
            // Answering No declines capturing a map, so no tab opens.
            prompts.button(QMessageBox::No);
            QMetaObject::invokeMethod(&w, "openFlightPlan", Q_ARG(QString, "Lost"));
            QVERIFY(opened(w));
            QCOMPARE(prompts.requests().size(), 1);
            QCOMPARE(prompts.requests().first().title, QString("No map found"));
        }
        QCOMPARE(w.tabs()->count(), 2);
    }

    // A plan deleted since it was listed, or one whose name a folder or a
    // named pipe has taken, is said so: no question about a map for it, no
    // tab, and a pipe is not taken for a drive that does not answer.
    void plansGoneOrNoFileAreSaidSo_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("told");
        QTest::newRow("deleted") << "deleted" << "is no longer there";
        QTest::newRow("a folder") << "folder" << "is no file but a folder.";
        QTest::newRow("a named pipe") << "pipe" << "is no file but a named pipe.";
    }
    void plansGoneOrNoFileAreSaidSo()
    {
        QFETCH(QString, kind);
        QFETCH(QString, told);
        const QString name = "Gone " + kind;
        const QString path = Data::instance()->flightPlanFile(name);
        storePlan(name, {14.002}, "Solo");
        // The stored file is removed again. Then a folder or a named pipe may take its path.
        QVERIFY(QFile::remove(path));
        if (kind == "folder")
            QVERIFY(QDir().mkpath(path));
        else if (kind == "pipe")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        MainWindow w;
        {
            PromptScript prompts;
            // If a question about a map were ever asked, No would keep anything from being made.
            // The checks below still expect the one error only.
            prompts.button(QMessageBox::No);  // were a map offered: not made
            QMetaObject::invokeMethod(&w, "openFlightPlan", Q_ARG(QString, name));
            QVERIFY(opened(w));
            QCOMPARE(prompts.requests().size(), 1);
            const Prompt::Request &rq = prompts.requests().first();
            QCOMPARE(rq.title, QString("Can't open flightplan"));
            QVERIFY2(rq.text.startsWith("The flightplan \"" + name + "\"") && rq.text.contains(told),
                     qPrintable(rq.text));
            QVERIFY(!rq.text.contains("first waypoint"));
        }
        QCOMPARE(w.tabs()->count(), 1);
        QVERIFY(!Data::instance()->isOpen(OpenKind::FlightPlan, name));
        // Opening a pipe must not leave the plan folder's drive counted as hung, or later plans
        // would wait on it.
        QVERIFY(!DriveWork::hung(Data::instance()->waypointPath()));
        // The folder's drive answers on: the next plan opens.
        storePlan("After " + kind, {14.003}, "Solo");
        QMetaObject::invokeMethod(&w, "openFlightPlan", Q_ARG(QString, "After " + kind));
        QVERIFY(opened(w));
        QCOMPARE(title(w), "After " + kind);
        QFile::remove(path);
        QDir(path).removeRecursively();
    }

    void recentButtonsOpenPlansAndMaps()
    {
        storePlan("Recent plan", {14.004}, "Solo");
        // The map is added before the plan, and the plan's button comes first, so the most recent
        // item leads.
        Data::instance()->addRecent(OpenKind::Map, "North");
        Data::instance()->addRecent(OpenKind::FlightPlan, "Recent plan");
        MainWindow w;
        auto *welcome = qobject_cast<WelMain *>(w.findWindow(OpenKind::Welcome));
        QVERIFY(welcome);
        const QList<QToolButton *> buttons = welcome->panel()->recentButtons();
        QCOMPARE(buttons[0]->text(), QString("Recent plan"));
        QCOMPARE(buttons[1]->text(), QString("North"));
        buttons[0]->click();
        QVERIFY(opened(w));
        QCOMPARE(title(w), QString("Recent plan"));
        QCOMPARE(planTab(w)->getWPData()->count(), 1);
        buttons[1]->click();
        QVERIFY(opened(w));
        QCOMPARE(title(w), QString("North"));
        QVERIFY(planTab(w));
        // A recent map opens as a plan with no waypoints.
        QCOMPARE(planTab(w)->getWPData()->count(), 0);
    }

    void unreadablePlansOpenNoTab_data()
    {
        QTest::addColumn<QByteArray>("content");  // empty: no file
        QTest::addColumn<bool>("folder");        // a folder in the file's place
        QTest::addColumn<QString>("title");
        // Tags start with a digit so that each name built below stays distinct after cutting.
        QTest::newRow("1 missing") << QByteArray() << false << "File doesn't exists!";
        QTest::newRow("2 cannot open") << QByteArray() << true << "I/O Error!";
        QTest::newRow("2 a named pipe") << QByteArray("pipe") << false << "I/O Error!";
        QByteArray head;
        {
            QDataStream out(&head, QIODevice::WriteOnly);
            // A fixed stream version keeps the written header bytes the same on any Qt version.
            out.setVersion(12);
            out << QString("KorvelWPData") << qint32(99) << qint32(1);
        }
        QTest::newRow("3 unknown version") << head << false << "Unknown version!";
        QTest::newRow("5 not a plan") << QByteArray(64, 'x') << false << "No flightplan!";
        QByteArray damaged;
        {
            QDataStream out(&damaged, QIODevice::WriteOnly);
            out.setVersion(12);
            out << QString("KorvelWPData") << qint32(192) << qint32(50) << 11.0 << 48.0;
        }
        QTest::newRow("6 damaged") << damaged << false << "Damaged flightplan!";
    }
    void unreadablePlansOpenNoTab()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, folder);
        QFETCH(QString, title);
        // Keeps the first nine characters. For example "Bad 1 missing" becomes "Bad 1 mis", "Bad 2
        // cannot open" becomes "Bad 2 can" and "Bad 2 a named pipe" becomes "Bad 2 a n", so each
        // row has its own file.
        const QString name = QString("Bad %1").arg(QTest::currentDataTag()).left(9);
        const QString path = Data::instance()->flightPlanFile(name);
        // Leftovers from a previous run are removed first, whether file or folder.
        QFile::remove(path);
        QDir(path).removeRecursively();
        if (folder)
            QDir().mkpath(path);
        else if (content == "pipe")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (!content.isEmpty())
            write(path, content);
        MainWindow w;
        PromptScript prompts;
        // loadFlightPlan is given the "Unread" map. The checks show that neither the plan nor that
        // map stays registered once reading fails.
        QMetaObject::invokeMethod(&w, "loadFlightPlan", Q_ARG(QString, name),
                                  Q_ARG(QString, mapFile("Unread")));
        QVERIFY(opened(w));
        QCOMPARE(prompts.requests().size(), 1);
        QCOMPARE(prompts.requests().first().title, title);
        QCOMPARE(prompts.requests().first().iconPath, QString(":/icons/80/error"));
        if (folder || content == "pipe")
            QVERIFY2(prompts.requests().first().text.contains(folder ? ": it is no file but a folder."
                                                                     : ": it is no file but a named pipe."),
                     qPrintable(prompts.requests().first().text));
        QCOMPARE(w.tabs()->count(), 1);
        QVERIFY(!Data::instance()->isOpen(OpenKind::FlightPlan, name));
        QVERIFY(!Data::instance()->isOpen(OpenKind::Map, "Unread"));
        QFile::remove(path);
    }

    void importEachKind_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("count");
        // Each row is a file in one of the accepted column layouts, with the number of waypoints
        // expected after import. The Vardeck row is built below as an archive instead.
        QTest::newRow("steerwise v1")
            << "a.csv"
            << QByteArray("WP#;Latitude;Longitude;Height;Heading;Time;Acc;X;Cam\n"
                          "1;48.005;11.002;30;90;2;2.5;0;-90\n"
                          "2;48.006;11.003;35;90;2;2.5;0;-90\n")
            << 2;
        QTest::newRow("steerwise v2")
            << "b.csv"
            << QByteArray("Longitude;Latitude;Height;Heading;T;C;P;A;W;S;Comment\n"
                          "11.002;48.005;30;97;1;0;-90;2;1;60;a\n")
            << 1;
        QTest::newRow("zephrin")
            << "c.csv"
            << QByteArray("Type;Longitude;Latitude;Height;Heading;Camera pitch;Velocity;Comment\n"
                          "M;11.002;48.005;30;follow;-90;6.9\n"
                          "M;11.003;48.005;30;follow;-90;6.9\n"
                          "S;11.004;48.006;10;90;-45;2.5;\n")
            << 3;
        QTest::newRow("vardeck") << "d.znp" << QByteArray() << 2;
    }
    void importEachKind()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(int, count);
        MainWindow w;
        QMetaObject::invokeMethod(&w, "openMap", Q_ARG(QString, mapFile("North")));
        QVERIFY(opened(w));
        WPMain *plan = planTab(w);
        QVERIFY(plan);
        const QString path = KorvelTest::home()->path() + "/" + file;
        if (file.endsWith(".znp")) {
            WPData source;
            source.loadMapImage(mapFile("North"));
            // Max speed 40 and velocity 7.5 differ on purpose, so an import that mixes the two
            // fields is caught by the checks below.
            for (double lon : {11.002, 11.004}) {
                Waypoint wp;
                wp.setMaxSpeedPercent(40);
                wp.setVelocity(7.5);
                const QPointF p = source.geoToPixel(lon, 48.005);
                source.addWaypoint(new WPWaypoint(p.x(), p.y(), 1, source.count() + 1, 0), wp);
            }
            QVERIFY(writeProjectArchive(source, path));
        } else {
            write(path, content);
        }
        QVector<Waypoint> rows;
        QList<int> maxSpeeds;
        QList<float> velocities;
        // The handler reads the file itself, waits for the drive's thread, and records the
        // dialog's rows and the values it shows per row before pressing Import.
        whenModal([&](QWidget *d) {
            auto *dialog = qobject_cast<WPImport *>(d);
            QVERIFY(dialog);
            dialog->readFile(path);
            // Read on the file's drive: its rows once it answered.
            QVERIFY(KorvelTest::waitFor([dialog] { return !dialog->isReading(); }));
            rows = dialog->rows;
            for (int i = 0; i < rows.size(); ++i) {
                maxSpeeds << dialog->maxSpeedOf(i);
                velocities << dialog->velocityOf(i);
            }
            dialog->importButton()->click();
        });
        const auto &status = plan->toolLine()->statusWidgets();
        // Start is disabled on the empty plan beforehand, so its enabling below comes from the
        // import.
        QVERIFY(!status.startButton->isEnabled());
        w.action("Import Waypoints...")->trigger();
        WPData *data = plan->getWPData();
        QCOMPARE(data->count(), count);
        // Start is there as after any other change of the plan.
        QTRY_VERIFY_WITH_TIMEOUT(status.startButton->isEnabled(), KorvelTest::kWaitMs);
        QCOMPARE(plan->toolLine()->currentPage(), int(WPToolLine::StatusPage));
        // The status page covers every imported waypoint: with 3 rows, start's maximum and stop's
        // value are both 3.
        QCOMPARE(status.start->maximum(), count);
        QCOMPARE(status.stop->value(), count);
        QCOMPARE(rows.size(), count);
        for (int n = 1; n <= count; ++n) {
            // The plan's waypoints are numbered from 1, the dialog's rows from 0, so waypoint n
            // matches row n - 1.
            QCOMPARE(data->maxSpeed(n), maxSpeeds[n - 1]);
            QCOMPARE(data->v3Speed(n), velocities[n - 1]);
            QCOMPARE(data->height(n), rows[n - 1].heightMetres());
            QCOMPARE(data->desiredAcc(n), 3.0f);
        }
        // The first row's max speed and velocity must differ as numbers, or the checks above could
        // not tell the two fields apart.
        QVERIFY(maxSpeeds.first() != int(velocities.first()));  // the two are told apart
        QCOMPARE(title(w), QString("North*"));
    }

    void exportVardeckProject()
    {
        MainWindow w;
        QMetaObject::invokeMethod(&w, "openMap", Q_ARG(QString, mapFile("North")));
        QVERIFY(opened(w));
        WPMain *plan = planTab(w);
        plan->resize(1000, 700);
        plan->show();
        placeWaypoint(plan);
        const QString target = KorvelTest::home()->path() + "/export.znp";
        PromptScript prompts;
        // The path prompt answers the export's file dialog with the target.
        prompts.path(target);
        w.action("Export Vardeck project")->trigger();
        // The last prompt must come to "Project exported!". The archive must then open as a zip
        // holding "project.json".
        QTRY_COMPARE_WITH_TIMEOUT(prompts.requests().last().title, QString("Project exported!"), KorvelTest::kWaitMs);
        QuaZip zip(target);
        QVERIFY(zip.open(QuaZip::mdUnzip));
        QVERIFY(zip.getFileNameList().contains("project.json"));
    }

    void outsideImportFreesAPortThatDidNotOpen()
    {
        MainWindow w;
        const QString file = write(KorvelTest::home()->path() + "/airbus.csv",
                                   "Type;Longitude;Latitude;Height;Heading;Camera pitch;Velocity\n"
                                   "S;11.002;48.005;10;90;-45;2.5\n");
        // The port does not exist. The import still opens North with the file's single waypoint,
        // and the link ends with no device.
        w.airbusImport("North", file, "/dev/korvel-no-such-port");
        QVERIFY(opened(w));
        WPMain *plan = planTab(w);
        QVERIFY(plan);
        // The file is read on its drive's thread.
        QTRY_COMPARE_WITH_TIMEOUT(plan->getWPData()->count(), 1, KorvelTest::kWaitMs);
        QVERIFY(!w.link()->device());
        // Without a map the call makes no tab: the count stays 2, the welcome tab plus the
        // imported plan.
        w.airbusImport(QString(), file, QString());  // no map: nothing at all
        QCOMPARE(w.tabs()->count(), 2);
        QVERIFY(opened(w));
    }
};

KORVEL_TEST_MAIN(TestFlightPlanCommands)
#include "test_flightplancommands.moc"
