// Work that writes to a workspace on a stick whose driver stops: a plan's
// export to an archive, a thermal project's delete and save, a photo-tagger
// project's save. The window keeps answering, says the work waits for the
// drive, and tells its result when it comes; the result is on the stick.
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
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QLineEdit>
#include <QtTest>

#include <functional>
#include <memory>

#include "../phototagger/ptfixtures.h"
#include "app/mainwindow.h"
#include "core/data.h"
#include "core/drivewrites.h"
#include "database/dbwaypoints.h"
#include "database/zpx/zpxexportdialog.h"
#include "phototagger/ptdata.h"
#include "phototagger/ptprojectfile.h"
#include "phototagger/window/ptmain.h"
#include "support/aragen.h"
#include "support/exfatmount.h"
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

// The flight plans in folder (made if need be) for as long as it lives.
class PlansOn {
public:
    explicit PlansOn(const QString &folder) : m_old(Data::instance()->waypointPath())
    {
        QDir().mkpath(folder);
        Data::instance()->setWaypointPath(folder);
        Data::instance()->initWorkspace();
    }
    ~PlansOn()
    {
        Data::instance()->setWaypointPath(m_old);
        Data::instance()->initWorkspace();
    }

private:
    QString m_old;
};

bool writeThermalProject(const QString &name)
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
    return project.saveCurrentProject();
}

// What the page's line about the drive says now (empty when hidden).
QString waitText(QWidget *page)
{
    const QLabel *line = page->findChild<QLabel *>(QStringLiteral("driveWait"));
    return line && !line->isHidden() ? line->text() : QString();
}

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
    const QString folder = qEnvironmentVariable("KORVEL_SHOTS");
    if (folder.isEmpty())
        return;
    QProcess import;
    import.start(QStringLiteral("import"), {"-window", "root", folder + "/" + name + ".png"});
    KorvelTest::waitFor([&] { return import.state() == QProcess::NotRunning; });
}

}  // namespace

class TestHungWrites : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
        Data::instance();
    }

    void writesOnAStickThatHangs_data()
    {
        QTest::addColumn<QString>("work");
        QTest::newRow("plan's export to ZPX") << "export";
        QTest::newRow("thermal project's delete") << "thermal delete";
        QTest::newRow("thermal project's export") << "thermal export";
        QTest::newRow("thermal project's save") << "thermal save";
        QTest::newRow("photo-tagger project's save") << "photo-tagger save";
        QTest::newRow("photo-tagger photo's removal") << "photo-tagger removal";
    }

    void writesOnAStickThatHangs()
    {
        QFETCH(QString, work);
        KorvelTest::ExfatMount stick(QStringLiteral("64M"));
        if (stick.path().isEmpty())
            QSKIP(qPrintable(stick.reason()));
        KorvelTest::HarlekOn harlek(stick.path() + "/Harlek");
        PlansOn plans(stick.path() + "/Plans");
        KorvelTest::PromptScript script;
        QTemporaryDir out;
        std::unique_ptr<THData> thermal;
        std::unique_ptr<QWidget> page;
        std::function<void()> act;
        std::function<void()> again;  // a second request while the first waits
        std::function<void()> after;  // what is on the stick, and told, afterwards
        QString told;                 // the page's words once the work ended late
        QString saving;               // how a save that waits is named to whoever closes

        if (work == "export") {
            QVERIFY(KorvelTest::putFileBytes(Data::instance()->waypointPath() + "/Route.zfp", "no plan"));
            auto *p = new DBWaypoints;
            page.reset(p);
            p->setData("Route", "-", "-", "0");
            const QString archive = out.filePath("route.zpx");
            auto ticked = std::make_shared<QStringList>();
            KorvelTest::whenModal([archive, ticked](QWidget *modal) {
                auto *d = qobject_cast<ZPXExportDialog *>(modal);
                if (!d)
                    return;
                *ticked = checkedNames(d->tree()->topLevelItem(ZPXExportDialog::FlightPlanItem));
                d->pathField()->setText(archive);
                QMetaObject::invokeMethod(d, "saveClicked", Qt::QueuedConnection);
            });
            act = [p] { p->exportButton()->click(); };
            again = act;
            after = [&script, archive, ticked, p] {
                QVERIFY(KorvelTest::waitFor([&] { return QFileInfo(archive).size() > 0; }));
                QCOMPARE(*ticked, QStringList("Route"));
                QCOMPARE(script.texts().count("Hint: For this flightplan, there is no map available."), 1);
                QVERIFY(KorvelTest::waitFor(
                    [&] { return script.texts().contains("Data successfully exported to ZPX file!"); }));
                QVERIFY(waitText(p).isEmpty());
            };
        } else if (work == "thermal delete") {
            QVERIFY(writeThermalProject("Gone"));
            auto *p = new DBThermal;
            page.reset(p);
            p->showProjectInfo("Gone");
            QVERIFY(KorvelTest::waitFor([p] { return !p->isReading(); }));
            QCOMPARE(p->value(3), QString("1"));
            script.button(QMessageBox::Yes).button(QMessageBox::Yes);
            auto removed = std::make_shared<QSignalSpy>(p, &DBThermal::thRemoved);
            act = [p] { p->deleteButton()->click(); };
            again = [p] { p->deleteClicked(); };
            told = "The thermal project \"Gone\" was deleted.";
            saving = "The thermal project \"Gone\"";
            after = [removed, &script] {
                QVERIFY(KorvelTest::waitFor([&] { return removed->size() == 1; }));
                QCOMPARE(script.texts().count(
                             "Are you sure you want to delete this thermal project from your database?"),
                         1);
                QCOMPARE(removed->first().first().toString(), QString("Gone"));
                QVERIFY(!QFileInfo::exists(DBThermal::thermalFolderPath() + "/Gone"));
            };
        } else if (work == "thermal export") {
            QVERIFY(writeThermalProject("Shown"));
            auto *p = new DBThermal;
            page.reset(p);
            p->showProjectInfo("Shown");
            QVERIFY(KorvelTest::waitFor([p] { return !p->isReading(); }));
            auto dialogs = std::make_shared<int>(0);
            KorvelTest::whenModal([dialogs](QWidget *modal) {
                if (auto *d = qobject_cast<THExportProject *>(modal)) {
                    ++*dialogs;
                    d->reject();
                }
            });
            act = [p] { p->exportProjectClicked(); };
            again = act;
            after = [dialogs, p] {
                QVERIFY(KorvelTest::waitFor([&] { return *dialogs == 1 && waitText(p).isEmpty(); }));
            };
        } else if (work == "thermal save") {
            QVERIFY(writeThermalProject("Kept"));
            thermal = std::make_unique<THData>();
            QCOMPARE(thermal->openProject("Kept"), 100);
            auto *p = new THMain(thermal.get());
            page.reset(p);
            thermal->scaleMin[0] = 7123;
            emit p->dataChanged();
            QVERIFY(p->isModified());
            auto error = std::make_shared<QString>();
            act = [p, error] { p->save(error.get()); };
            again = [p, error, &thermal] {
                thermal->scaleMin[0] = 7200;
                emit p->dataChanged();
                p->save(error.get());
            };
            told = "\"Kept\" was saved.";
            saving = "The thermal project \"Kept\"";
            after = [p, error] {
                QVERIFY(KorvelTest::waitFor([p] { return !p->isModified() && !p->isSaving(); }));
                QCOMPARE(*error, QString());
                THProjectFileContent stored;
                QCOMPARE(THProjectFile::readFile(ThermalPaths::projectFilePath("Kept"), &stored),
                         THProjectFile::Ok);
                QCOMPARE(stored.images.value(0).scaleMin, 7200);
            };
        } else if (work == "photo-tagger removal") {
            const QString folder = PTFixture::project("Photos", {PTFixture::tag("a.jpg"), PTFixture::tag("b.jpg")});
            for (const char *n : {"a.jpg", "thumb_a.jpg", "b.jpg", "thumb_b.jpg"})
                QVERIFY(PTFixture::photo(folder + "/" + QString(n), 32, 24, false));
            auto *data = new PTData;
            QCOMPARE(data->loadProject("Photos"), 120);
            auto *p = new PTMain(data);
            page.reset(p);
            p->list()->selectionModel()->select(p->list()->model()->index(0, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
            script.button(QMessageBox::Yes);
            act = [p] { p->removeAction()->trigger(); };
            told = "The project was saved.";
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
                QCOMPARE(p->list()->topLevelItem(0)->text(1), QString());
            };
            saving = "The photo tagger project \"Photos\"";
        } else {
            PTFixture::project("Tags", {PTFixture::tag(""), PTFixture::tag("", 48.2, 11.6)});
            auto *data = new PTData;
            QCOMPARE(data->loadProject("Tags"), 120);
            auto *p = new PTMain(data);
            page.reset(p);
            p->list()->selectionModel()->select(p->list()->model()->index(0, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
            act = [p] { p->enableAction()->trigger(); };
            again = [p] {
                p->list()->clearSelection();
                p->list()->selectionModel()->select(p->list()->model()->index(1, 0),
                                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
                p->enableAction()->trigger();
            };
            told = "The project was saved.";
            saving = "The photo tagger project \"Tags\"";
            after = [] {
                // The first save may land before the one that follows it
                // with the second change: wait for the state of the last.
                PTProjectContent stored;
                QVERIFY(KorvelTest::waitFor([&] {
                    return PTProjectFile::load(PTProjectFile::projectFilePath("Tags"), stored)
                               == PTProjectFile::Status::Ok
                           && stored.tags.size() == 2 && !stored.tags.at(0).enabled
                           && stored.tags.at(1).enabled;
                }));
            };
        }
        QVERIFY(Data::instance()->waypointPath().startsWith(stick.path()));
        page->resize(800, 600);
        page->show();

        KorvelTest::TickGaps ticks;
        ticks.start();
        QVERIFY2(stick.stopDriver(5000), qPrintable(stick.reason()));
        auto goOn = qScopeGuard([&] { stick.continueDriver(); });
        act();
        // Said while the driver is still stopped, not only afterwards.
        const bool said = KorvelTest::waitFor([&] {
                              return waitText(page.get()).contains("waits for the drive")
                                  || !stick.driverStopped();
                          })
                          && stick.driverStopped();
        // Closing the program meanwhile would know what waits.
        const QStringList waiting = DriveWrites::waiting(page.get());
        const bool late = DriveWrites::late(page.get());
        if (said && again)
            again();
        if (said)
            shoot(QString(QTest::currentDataTag()).replace(' ', '_').remove('\''));
        QVERIFY(KorvelTest::waitFor([&] { return !stick.driverStopped(); }, 5000 + KorvelTest::kWaitMs));
        ticks.stop();
        qInfo("%s, driver stopped: %s", qPrintable(work), qPrintable(ticks.describe()));
        QVERIFY2(ticks.maxGapMs() < 200, qPrintable(ticks.describe()));
        QVERIFY2(said, qPrintable(waitText(page.get())));
        QCOMPARE(waiting, saving.isEmpty() ? QStringList() : QStringList(saving));
        QCOMPARE(late, !saving.isEmpty());

        after();
        if (QTest::currentTestFailed())
            return;
        if (!told.isEmpty())
            QVERIFY2(KorvelTest::waitFor([&] { return waitText(page.get()) == told; }),
                     qPrintable(waitText(page.get())));
        QVERIFY(!DriveWrites::pending(page.get()));
        // Nothing was said to have failed.
        for (const QString &text : script.texts())
            QVERIFY2(!text.contains("couldn't") && !text.contains("could not"), qPrintable(text));
    }

    // Closing the database tab, or the program, while a thermal project's
    // delete waits for its drive asks as for a save: a delete cut off at
    // exit leaves half a project.
    void closingWhileADeleteWaits_data()
    {
        QTest::addColumn<bool>("program");
        QTest::addColumn<bool>("wait");
        QTest::newRow("tab, wait") << false << true;
        QTest::newRow("tab, close without saving") << false << false;
        QTest::newRow("program, wait") << true << true;
        QTest::newRow("program, quit without saving") << true << false;
    }
    void closingWhileADeleteWaits()
    {
        QFETCH(bool, program);
        QFETCH(bool, wait);
        KorvelTest::ExfatMount stick(QStringLiteral("64M"));
        if (stick.path().isEmpty())
            QSKIP(qPrintable(stick.reason()));
        KorvelTest::HarlekOn harlek(stick.path() + "/Harlek");
        QVERIFY(writeThermalProject("Halved"));
        auto going = qScopeGuard([&stick] {
            stick.continueDriver();
            KorvelTest::waitFor([] { return !DriveWrites::pending(); });
        });
        MainWindow w;
        w.resize(1000, 700);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.action("Database")->trigger();
        QPointer<ToolWindow> db = w.findWindow(OpenKind::Database);
        QVERIFY(db);
        auto *tree = db->findChild<QTreeWidget *>();
        QList<QTreeWidgetItem *> found;
        QVERIFY(KorvelTest::waitFor(
            [&] { return (found = tree->findItems("Halved", Qt::MatchRecursive)).size() == 1; }));
        tree->setCurrentItem(found.first());
        auto *page = db->findChild<DBThermal *>();
        QVERIFY(page);
        QVERIFY(KorvelTest::waitFor([page] { return !page->isReading() && page->value(3) == "1"; }));

        KorvelTest::PromptScript prompts;
        prompts.button(QMessageBox::Yes).extraButton(wait ? 0 : 1);
        QVERIFY2(stick.stopDriver(5000), qPrintable(stick.reason()));
        page->deleteButton()->click();
        QVERIFY(KorvelTest::waitFor([&] { return waitText(page).contains("waits for the drive"); }));
        if (program)
            w.close();
        else
            QMetaObject::invokeMethod(&w, "tabclosed", Q_ARG(int, w.tabs()->indexOf(db)));
        QVERIFY(stick.driverStopped());
        QCOMPARE(prompts.requests().size(), 2);
        const Prompt::Request asked = prompts.requests().last();
        QCOMPARE(asked.title, QString("Saving"));
        QCOMPARE(asked.text, QString("The thermal project \"Halved\" is still being saved: its drive does not "
                                     "answer.\n\nWait until it is saved, or close without it?"));
        QCOMPARE(asked.extraButtons,
                 (QStringList{"Wait", program ? "Quit without saving" : "Close without saving"}));
        // Waiting, nothing closes yet; going without, it closes at once.
        QCOMPARE(bool(db), wait || program);
        QCOMPARE(w.isVisible(), wait || !program);

        QVERIFY(KorvelTest::waitFor([&] { return !stick.driverStopped(); }, 5000 + KorvelTest::kWaitMs));
        QVERIFY(KorvelTest::waitFor([] { return !DriveWrites::pending(); }));
        // Once deleted, what waited closes by itself, without asking again.
        if (program)
            QVERIFY(KorvelTest::waitFor([&] { return !w.isVisible(); }));
        else
            QVERIFY(KorvelTest::waitFor([&] { return !db; }));
        QCOMPARE(prompts.requests().size(), 2);
        QVERIFY(!QFileInfo::exists(ThermalPaths::thermalFolderPath() + "/Halved"));
    }
};

KORVEL_TEST_MAIN(TestHungWrites)
#include "test_hungwrites.moc"
