// Windows on a stick whose driver stops (a failing reader), on an X server
// of the test's own, as a user meets them: a folder's Browse and a file
// chooser with a path typed on the stick, the thermal wizard's preview of a
// recording there, and a map deleted from its Database page. Meanwhile the
// window's thread never goes 200 ms without its timers (a thread stuck on
// the mount), and a key pressed through the X server reaches its window
// within 200 ms (a wait that holds user input). Both leave out what the
// machine's load adds.
#include <QtTest/QtTest>

#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTreeWidget>

#include <functional>

#include "app/settingsprogram.h"
#include "core/data.h"
#include "core/drive/drivework.h"
#include "database/dbmain.h"
#include "database/dbmaps.h"
#include "database/dbpageparts.h"
#include "maps/wpdata.h"
#include "maps/wpimport.h"
#include "support/aragen.h"
#include "support/dblisted.h"
#include "support/exfatmount.h"
#include "support/maprecord.h"
#include "support/stickhang.h"
#include "support/testkit.h"
#include "support/tickgaps.h"
#include "support/xkeys.h"
#include "thermal/editor/thstartwizard.h"
#include "thermal/project/thdata.h"
#include "thermal/view/thview.h"

namespace {

struct Held {
    qint64 gapMs = -1;  // the window's thread's longest time without its timers
    QString gaps;
    qint64 keyMs = -1;  // the longest a key took to reach its window
    QString keys;
};

// The window's thread and keys measured while a stick's driver is stopped
// (continued by the kit after forMs at the latest), from start() to
// finish(); the driver runs again when it goes.
class HungRun
{
public:
    explicit HungRun(KorvelTest::ExfatMount &stick) : m_stick(stick) {}
    ~HungRun() { m_stick.continueDriver(); }

    // Once nothing handed to the stick is under way.
    bool start(int forMs, QString *why)
    {
        if (!KorvelTest::waitFor([&] { return DriveWork::idle(m_stick.path()); })) {
            *why = "the stick stays busy";
            return false;
        }
        if (!m_keys.start(why))
            return false;
        m_ticks.start();
        if (!m_stick.stopDriver(forMs)) {
            *why = m_stick.reason();
            return false;
        }
        return true;
    }
    // What was measured; once.
    Held finish()
    {
        if (!m_finished) {
            m_finished = true;
            m_ticks.stop();
            m_keys.stop();
            m_held = {m_ticks.maxGapMs(), m_ticks.describe(), m_keys.longestMs(), m_keys.describe()};
        }
        return m_held;
    }

private:
    KorvelTest::ExfatMount &m_stick;
    KorvelTest::XKeyProbe m_keys;
    KorvelTest::TickGaps m_ticks;
    bool m_finished = false;
    Held m_held;
};

// act() runs while the driver is stopped, then whileStopped() until it
// returns true (or the driver runs again).
Held whileHung(KorvelTest::ExfatMount &stick, const std::function<void(HungRun &)> &act,
               const std::function<bool()> &whileStopped, int forMs = 5000)
{
    HungRun run(stick);
    QString why;
    if (!run.start(forMs, &why))
        return {-1, why, -1, why};
    act(run);
    KorvelTest::waitFor([&] { return !stick.driverStopped() || whileStopped(); }, forMs + KorvelTest::kWaitMs);
    return run.finish();
}

// The screen as a PNG into $KORVEL_SHOTS, by a process of its own while
// the window's thread goes on.
void shoot(const QString &name)
{
    const QString folder = qEnvironmentVariable("KORVEL_SHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    QProcess import;
    import.start(QStringLiteral("import"), {"-window", "root", folder + "/" + name + ".png"});
    KorvelTest::waitFor([&] { return import.state() == QProcess::NotRunning; });
}

// Keeps the driver stopped a while after the window said so, for the keys
// pressed meanwhile; true once that time is over.
std::function<bool()> afterNotice(QWidget *&window, int moreMs = 1500)
{
    auto since = std::make_shared<QElapsedTimer>();
    return [&window, since, moreMs] {
        if (!since->isValid()) {
            if (window && KorvelTest::driveNotice(window))
                since->start();
            return false;
        }
        return since->elapsed() >= moreMs;
    };
}

void checkHeld(const Held &held, const char *what)
{
    qInfo("%s: %s; %s", what, qPrintable(held.gaps), qPrintable(held.keys));
    QVERIFY2(held.gapMs >= 0, qPrintable(held.gaps));
    QVERIFY2(held.keyMs >= 0, qPrintable(held.keys));
    QVERIFY2(held.gapMs < 200, qPrintable(held.gaps));
    QVERIFY2(held.keyMs < 200, qPrintable(held.keys));
}

}  // namespace

class TestHungWaits : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
        Data::instance();
    }

    // What a wait on a drive holds for its moment is the user's input: no
    // key reaches a window inside it (a second click must not start the
    // same work there); they come once it ended.
    void keysWaitOutAWaitOnADrive()
    {
        const int grace = DriveWork::graceMs();
        DriveWork::setGraceMs(DriveWork::kGraceMs);
        auto back = qScopeGuard([grace] { DriveWork::setGraceMs(grace); });
        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        KorvelTest::XKeyProbe keys(10);
        QString why;
        if (!keys.start(&why))
            QSKIP(qPrintable(why));
        QVERIFY(KorvelTest::waitFor([&] { return keys.reachedSoFar() > 0; }));
        QSemaphore held;
        const DriveJob job = DriveWork::start(
            QStringLiteral("/proc"), this,
            [&held] {
                held.acquire();
                return 0;
            },
            [](int) {}, {}, KorvelTest::kWaitMs);
        const int sent = keys.sentSoFar(), reached = keys.reachedSoFar();
        QVERIFY(!DriveWork::wait(job));
        const int sentInside = keys.sentSoFar() - sent, reachedInside = keys.reachedSoFar() - reached;
        held.release();
        QVERIFY(KorvelTest::waitFor([&] { return keys.reachedSoFar() > reached; }));
        keys.stop();
        qInfo("%d keys sent while the window waited for the drive, %d reached it then", sentInside, reachedInside);
        QCOMPARE(reachedInside, 0);
    }

    // Settings, Folder, Browse beside a folder on the stick: the chooser
    // opens at once and says the drive does not answer; it takes keys.
    void browseAFolderOnAStoppedStick()
    {
        KorvelTest::ExfatMount stick(QStringLiteral("64M"));
        if (stick.path().isEmpty())
            QSKIP(qPrintable(stick.reason()));
        KorvelTest::HarlekOn harlek(stick.path() + "/Harlek");
        SettingsProgram settings;
        settings.show();
        QVERIFY(QTest::qWaitForWindowExposed(&settings));
        auto *browse = settings.findChild<QPushButton *>("harlekSDPathBrowse");
        QVERIFY(browse);
        // A process's first chooser reads the toolkit's icons and cursors
        // from the machine's own disk, slow when that disk is busy: opened
        // once while the stick answers, what is timed below is the stick.
        bool warm = false;
        KorvelTest::whenModal([&warm](QWidget *modal) {
            warm = true;
            if (auto *d = qobject_cast<QDialog *>(modal))
                d->reject();
        });
        browse->click();
        QVERIFY(KorvelTest::waitFor([&] { return warm && !QApplication::activeModalWidget(); }));
        QWidget *chooser = nullptr;
        bool noticed = false;
        const auto said = afterNotice(chooser);
        const Held held = whileHung(
            stick,
            [&](HungRun &run) {
                KorvelTest::whenModal([&](QWidget *modal) {
                    chooser = modal;
                    KorvelTest::waitFor([&] { return said() || !stick.driverStopped(); }, 60000);
                    noticed = stick.driverStopped() && KorvelTest::driveNotice(modal);
                    run.finish();  // the screenshot's own work is not the window's
                    if (noticed)
                        shoot("browse-on-a-stopped-stick");
                    stick.continueDriver();
                    if (auto *d = qobject_cast<QDialog *>(modal))
                        d->reject();
                });
                browse->click();
            },
            [] { return true; }, 60000);
        QVERIFY(chooser);
        checkHeld(held, "folder browse, driver stopped");
        QVERIFY(noticed);  // said while the driver was stopped
        QCOMPARE(Data::instance()->harlekSDPath(), stick.path() + "/Harlek");
    }

    // File, Import Waypoints, Select file, a path on the stick typed: the
    // names it offers are read on the stick's thread.
    void typeAPathOnAStoppedStick()
    {
        KorvelTest::ExfatMount stick(QStringLiteral("64M"));
        if (stick.path().isEmpty())
            QSKIP(qPrintable(stick.reason()));
        QVERIFY(QDir().mkpath(stick.path() + "/Plans"));
        QVERIFY(KorvelTest::putFileBytes(stick.path() + "/Plans/route.csv", "lat,lon\n"));
        WPData plan;
        WPImport import(&plan);
        import.show();
        QVERIFY(QTest::qWaitForWindowExposed(&import));
        auto *select = [&] {
            for (QPushButton *b : import.findChildren<QPushButton *>())
                if (b->text() == "Select file...")
                    return b;
            return static_cast<QPushButton *>(nullptr);
        }();
        QVERIFY(select);
        // The first path typed builds the list of names offered, which
        // reads the toolkit's icons and plug-ins from the machine's own
        // disk, slow when that disk is busy: done once while the stick
        // answers, what is timed below is the stick.
        bool warm = false;
        KorvelTest::whenModal([&](QWidget *modal) {
            if (auto *edit = modal->findChild<QLineEdit *>("fileNameEdit"))
                QTest::keyClicks(edit, stick.path() + "/Pl");
            warm = true;
            if (auto *d = qobject_cast<QDialog *>(modal))
                d->reject();
        });
        select->click();
        QVERIFY(KorvelTest::waitFor([&] { return warm && !QApplication::activeModalWidget(); }));
        // The chooser is opened while the stick answers: stopping the driver
        // drops every name the kernel holds, the machine's own too, and
        // building a window then reads them again from a disk that may be
        // busy. What is timed is the typed path.
        QWidget *chooser = nullptr;
        bool noticed = false;
        const auto said = afterNotice(chooser);
        HungRun run(stick);
        QString why;
        bool started = false;
        KorvelTest::whenModal([&](QWidget *modal) {
            chooser = modal;
            auto *edit = modal->findChild<QLineEdit *>("fileNameEdit");
            if (edit && (started = run.start(60000, &why))) {
                QTest::keyClicks(edit, stick.path() + "/Plans/ro");
                KorvelTest::waitFor([&] { return said() || !stick.driverStopped(); }, 60000);
                noticed = stick.driverStopped() && KorvelTest::driveNotice(modal);
                stick.continueDriver();
            }
            if (auto *d = qobject_cast<QDialog *>(modal))
                d->reject();
        });
        select->click();
        const Held held = run.finish();
        QVERIFY2(started, qPrintable(why));
        QVERIFY(chooser);
        checkHeld(held, "a path typed, driver stopped");
        QVERIFY(noticed);  // the typed folder's drive said not to answer
    }

    // The thermal wizard's new project from recordings on the stick: moving
    // through the list previews each, read on the stick's thread; the
    // preview comes once it answers.
    void previewARecordingOnAStoppedStick()
    {
        KorvelTest::ExfatMount stick(QStringLiteral("64M"));
        if (stick.path().isEmpty())
            QSKIP(qPrintable(stick.reason()));
        const QString card = stick.path() + "/DCIM";
        QVERIFY(QDir().mkpath(card));
        AraGen::FrameParams p;
        for (const char *name : {"a.ara", "b.ara"}) {
            p.width = name[0] == 'a' ? 32 : 48;
            p.height = 24;
            AraGen::writeFile(card + "/" + name, AraGen::araFile(p, AraGen::scene(p.width, p.height, 1)));
        }
        THData project;
        THStartWizard wizard(&project);
        wizard.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wizard));
        {
            KorvelTest::PromptScript script;
            script.path(card);
            wizard.nextClicked();
            QVERIFY(KorvelTest::waitFor([&] { return wizard.fileList()->topLevelItemCount() == 2; }));
        }
        const auto row = [&](const char *name) { return wizard.fileList()->findItems(name, Qt::MatchExactly).value(0); };
        QVERIFY(row("a.ara") && row("b.ara"));
        wizard.fileList()->setCurrentItem(row("a.ara"));
        QVERIFY(KorvelTest::waitFor([&] { return wizard.preview()->imageWidth() == 32; }));
        QElapsedTimer since;
        const Held held = whileHung(
            stick,
            [&](HungRun &) {
                wizard.fileList()->setCurrentItem(row("b.ara"));
                since.start();
            },
            [&] { return since.elapsed() > 2000; });
        checkHeld(held, "preview, driver stopped");
        QVERIFY(KorvelTest::waitFor([&] { return wizard.preview()->imageWidth() == 48; }));
    }

    // A map deleted from its Database page: after "Yes" the window takes
    // keys while the delete waits for the stick; the delete is told when
    // it happened.
    void deleteAMapOnAStoppedStick()
    {
        KorvelTest::ExfatMount stick(QStringLiteral("64M"));
        if (stick.path().isEmpty())
            QSKIP(qPrintable(stick.reason()));
        Data *data = Data::instance();
        KorvelTest::MapsOn onStick(stick.path() + "/Maps");
        const QString maps = data->orthoMapFolder();
        QVERIFY(QDir().mkpath(maps));
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::gray);
        QVERIFY(data->saveMapImage(image, KorvelTest::mapRecord("Harbour", "", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})));
        data->updateMapIndex();
        DBMain db;
        db.resize(900, 600);
        db.show();
        QVERIFY(QTest::qWaitForWindowExposed(&db));
        db.updateDBComplete();
        QVERIFY(KorvelTest::listed(db));
        QTreeWidgetItem *item = nullptr;
        QVERIFY(KorvelTest::waitFor([&] {
            const QList<QTreeWidgetItem *> found = db.tree()->findItems("Harbour", Qt::MatchExactly | Qt::MatchRecursive);
            item = found.value(0);
            return item != nullptr;
        }));
        db.tree()->setCurrentItem(item);
        QVERIFY(KorvelTest::waitFor([&] { return db.pages()->currentIndex() == int(DBMain::MapPage); }));
        DBMaps *page = db.mapPage();
        QVERIFY(KorvelTest::waitFor([&] { return page->name() == "Harbour"; }));
        QSignalSpy deleted(page, &DBMaps::mapDeleted);
        KorvelTest::PromptScript script;
        script.button(QMessageBox::Yes);
        QElapsedTimer since;
        const Held held = whileHung(
            stick,
            [&](HungRun &) {
                page->deleteButton()->click();
                since.start();
            },
            [&] { return since.elapsed() > 3000; }, DBPage::kRemoveMs + 2000);
        checkHeld(held, "map delete, driver stopped");
        QVERIFY(KorvelTest::waitFor([&] { return deleted.size() == 1; }));
        QVERIFY(!QFileInfo::exists(maps + "/Harbour.jpg"));
        QCOMPARE(script.texts().size(), 1);  // the question only
    }
};

KORVEL_TEST_MAIN_ON_X(TestHungWaits)
#include "test_hungwaits.moc"
