// Database pages whose item is gone: deleted after its drive's deadline
// (the page keeps it and tells what became of it), or taken by another
// program before the page's Delete. And the words of a rename refused while
// the item is in use.
#include <cerrno>

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QtTest>

#include "atomicfile/atomicfile.h"
#include "core/data.h"
#include "core/drive/drivework.h"
#include "core/mapdescription.h"
#include "core/waitline.h"
#include "database/dbharleklog.h"
#include "database/dbmain.h"
#include "database/dbmaps.h"
#include "database/dbphototagger.h"
#include "database/dbrenamediag.h"
#include "database/dbtrace.h"
#include "database/dbwaypoints.h"
#include "logfixtures.h"
#include "support/dblisted.h"
#include "support/heldstep.h"
#include "support/maprecord.h"
#include "support/testkit.h"
#include "thermal/editor/dbthermal.h"
#include "thermal/project/thdata.h"
#include "thermal/project/thermalpaths.h"

namespace {

// The parent folder is made first and its result ignored. The call returns true only when the file
// opens and every byte is written.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// One item of each kind (and a second of the same kind), each on this
// machine's own disk.
struct Item {
    // Selects the item's folder through DBMain::folderOf.
    DBMain::Kind kind;
    QString name;
    QString path;  // its file or folder
    // Index of the stacked page that DBMain is expected to show for this kind.
    int page;
};

// A plan gets ".zfp", a map ".jpg" and a trace ".zt1". A log, a photo tagger project and a thermal
// project take the bare name. Any other word, "thermal" among them, falls through to the thermal
// case at the end.
Item item(const QString &kind, const QString &name)
{
    if (kind == "plan")
        return {DBMain::FlightPlans, name, DBMain::folderOf(DBMain::FlightPlans) + "/" + name + ".zfp",
                DBMain::FlightPlanPage};
    if (kind == "map")
        return {DBMain::Maps, name, DBMain::folderOf(DBMain::Maps) + "/" + name + ".jpg", DBMain::MapPage};
    if (kind == "log")
        return {DBMain::Logs, name, DBMain::folderOf(DBMain::Logs) + "/" + name, DBMain::LogPage};
    if (kind == "photo tagger")
        return {DBMain::PhotoTagger, name, DBMain::folderOf(DBMain::PhotoTagger) + "/" + name,
                DBMain::PhotoTaggerPage};
    if (kind == "trace")
        return {DBMain::Traces, name, DBMain::folderOf(DBMain::Traces) + "/" + name + ".zt1", DBMain::TracePage};
    return {DBMain::Thermal, name, DBMain::folderOf(DBMain::Thermal) + "/" + name, DBMain::ThermalPage};
}

// Each kind gets content that its page can open. Plans and traces get placeholder bytes. A false
// return means some write failed.
bool store(const Item &it)
{
    QDir().mkpath(DBMain::folderOf(it.kind));
    switch (it.kind) {
    case DBMain::Maps: {
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        return MapDescription::writeImage(
            it.path, image,
            KorvelTest::mapRecord(it.name, "osm", {11, 48.1, 11.1, 48.1, 11, 48, 11.1, 48, 11.05, 48.05, 1200, 800}));
    }
    case DBMain::Logs:
        return !LogFixtures::write(it.path, LogFixtures::sydney()).isEmpty();
    case DBMain::PhotoTagger:
        // A photo tagger item is a folder holding one .zpt file of the same name.
        return writeFile(it.path + "/" + it.name + ".zpt", "not a project");
    case DBMain::Thermal: {
        // A project that reads (the page of one that does not acts on "-").
        QDir().mkpath(ThermalPaths::imageFolderPath(it.name));
        THData project;
        project.projectFile = ThermalPaths::projectFilePath(it.name);
        project.imageFolder = ThermalPaths::imageFolderPath(it.name);
        project.appendImage("a.ara", true, 7000, 7600, 2);
        return project.saveCurrentProject();
    }
    default:
        return writeFile(it.path, "not read");
    }
}

// An empty string means the line is missing or hidden, so tests compare with QString() for
// "nothing shown".
QString waitText(QWidget *page)
{
    const auto *line = page->findChild<WaitLine *>(QStringLiteral("driveWait"));
    return line && !line->isHidden() ? line->text() : QString();
}

// True only while the page's driveWait line exists and is waiting.
bool waiting(QWidget *page)
{
    const auto *line = page->findChild<WaitLine *>(QStringLiteral("driveWait"));
    return line && line->isWaiting();
}

// Returns the first button, in findChildren order, whose text starts with the prefix, or nullptr
// when there is none.
QAbstractButton *button(QWidget *page, const QString &startsWith)
{
    for (QAbstractButton *b : page->findChildren<QAbstractButton *>())
        if (b->text().startsWith(startsWith))
            return b;
    return nullptr;
}

// Keeps findChildren order, so two calls on the same page compare as lists.
QStringList enabledButtons(QWidget *page)
{
    QStringList out;
    for (QAbstractButton *b : page->findChildren<QAbstractButton *>())
        if (b->isEnabled())
            out << b->text();
    return out;
}

// The page's words for the item.
QString what(const QString &kind, const QString &name)
{
    static const QMap<QString, QString> words{{"plan", "The flight plan \"%1\""}, {"map", "The map \"%1\""},
                                              {"log", "The harlek log \"%1\""},
                                              {"photo tagger", "The photo tagger project \"%1\""},
                                              {"trace", "The trace file \"%1\""},
                                              {"thermal", "The thermal project \"%1\""}};
    return words.value(kind).arg(name);
}

}  // namespace

class TestDBGone : public QObject {
    Q_OBJECT
private slots:
    // Turns off default debug output and makes the shared Data exist before any page is built.
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
        Data::instance();
    }

    // Removes every kind's folder after each row, so names such as Gone1 and Kept do not carry
    // over into the next row.
    void cleanup()
    {
        for (int k = 0; k < DBMain::KindCount; ++k)
            QDir(DBMain::folderOf(DBMain::Kind(k))).removeRecursively();
    }

    // A delete that ends after its drive's deadline: the page kept the
    // item, says that it was deleted, and nothing on it acts any more (a
    // second Delete would only say that it "couldn't be deleted"). Another
    // item of the kind picked, the page acts again.
    void lateDeleteLeavesItsPageWithNothingToAct_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char *kind : {"plan", "map", "log", "photo tagger", "trace", "thermal"})
            QTest::newRow(kind) << QString(kind);
    }
    void lateDeleteLeavesItsPageWithNothingToAct()
    {
        QFETCH(QString, kind);
        // A second item of the same kind, so that after the first is gone another can be picked on
        // the same page.
        const Item gone = item(kind, "Gone1"), other = item(kind, "Other1");
        QVERIFY(store(gone) && store(other));
        DBMain db;
        db.resize(1000, 700);
        db.show();
        db.activated();
        QVERIFY(KorvelTest::listed(db));
        QList<QTreeWidgetItem *> found = db.tree()->findItems("Gone1", Qt::MatchRecursive);
        QCOMPARE(found.size(), 1);
        db.tree()->setCurrentItem(found.first());
        // Picking the tree entry switches the stacked pages to the kind's page.
        QVERIFY(KorvelTest::waitFor([&] { return db.pages()->currentIndex() == gone.page; }));
        QWidget *page = db.pages()->currentWidget();
        // Log and thermal pages read in the background, so the test waits for reading to end
        // before it records their buttons.
        if (auto *log = qobject_cast<DBHarlekLog *>(page))
            QVERIFY(KorvelTest::waitFor([log] { return !log->isReading(); }));
        if (auto *thermal = qobject_cast<DBThermal *>(page))
            QVERIFY(KorvelTest::waitFor([thermal] { return !thermal->isReading(); }));
        // Waits until no drive work is pending on the item, so the recorded button list is the
        // page at rest.
        QVERIFY(KorvelTest::waitFor([&] { return DriveWork::idle(gone.path); }));
        const QStringList live = enabledButtons(page);
        QVERIFY(live.size() >= 1);

        KorvelTest::PromptScript prompts;
        // The delete question is answered Yes.
        prompts.button(QMessageBox::Yes);
        {
            // The delete held on its drive's thread past the deadline.
            KorvelTest::HeldStep held("/Gone1");
            // The click comes inside the held block, so the delete step is held while the wait
            // line shows.
            button(page, "Delete")->click();
            QVERIFY2(KorvelTest::waitFor([&] { return waiting(page); }), qPrintable(waitText(page)));
            QVERIFY(held.held());
            // While the step is held, the file is still on disk.
            QVERIFY(QFileInfo::exists(gone.path));
        }
        // After the block ends, the page is expected to report the finished delete and stop
        // waiting.
        const QString told = what(kind, "Gone1") + " was deleted.";
        QVERIFY2(KorvelTest::waitFor([&] { return waitText(page) == told && !waiting(page); }),
                 qPrintable(waitText(page)));
        QVERIFY(!QFileInfo::exists(gone.path));
        QVERIFY(KorvelTest::waitFor([&] { return db.tree()->findItems("Gone1", Qt::MatchRecursive).isEmpty(); }));
        // The page is where it was, tells what became of its item, and has
        // nothing left to act on.
        QCOMPARE(db.pages()->currentIndex(), gone.page);
        // The tree no longer has a current entry, yet the page stays in place.
        QVERIFY(!db.tree()->currentItem());
        QVERIFY(page->isEnabled());
        // The page itself is enabled, but none of its buttons is.
        QCOMPARE(enabledButtons(page), QStringList());
        QVERIFY(DBMain::isItemGone(page));
        QCOMPARE(waitText(page), told);
        QCOMPARE(prompts.requests().size(), 1);  // the question only
        KorvelTest::screenshot("dbgone-" + QString(kind).replace(' ', '-'));

        // Another item of the kind: the page acts on it.
        db.tree()->setCurrentItem(db.tree()->findItems("Other1", Qt::MatchRecursive).value(0));
        QVERIFY(KorvelTest::waitFor([&] { return db.pages()->currentIndex() == other.page; }));
        QCOMPARE(db.pages()->currentWidget(), page);
        // With another item picked, the same buttons are enabled as before the delete.
        QCOMPARE(enabledButtons(page), live);
        QVERIFY(!DBMain::isItemGone(page));
        QCOMPARE(waitText(page), QString());
    }

    // The item was taken by another program while its page showed it: the
    // page's Delete says it is no longer there, not that it "couldn't be
    // deleted", and the item leaves the list.
    void deleteOfAnItemAlreadyGoneSaysSo_data()
    {
        QTest::addColumn<QString>("kind");
        // These rows leave out thermal.
        for (const char *kind : {"plan", "map", "log", "photo tagger", "trace"})
            QTest::newRow(kind) << QString(kind);
    }
    void deleteOfAnItemAlreadyGoneSaysSo()
    {
        QFETCH(QString, kind);
        const Item gone = item(kind, "Gone2");
        QVERIFY(store(gone));
        // The page is built directly, without DBMain. The spy watches each page type's own removal
        // signal.
        std::unique_ptr<QWidget> page;
        std::unique_ptr<QSignalSpy> removed;
        if (kind == "plan") {
            auto *p = new DBWaypoints;
            p->setData(gone.name, "-", "-", "0");
            p->setFile(gone.path);
            removed = std::make_unique<QSignalSpy>(p, &DBWaypoints::wpRemoved);
            page.reset(p);
        } else if (kind == "map") {
            auto *p = new DBMaps;
            p->setFile(gone.name, gone.path);
            removed = std::make_unique<QSignalSpy>(p, &DBMaps::mapDeleted);
            page.reset(p);
        } else if (kind == "log") {
            auto *p = new DBHarlekLog;
            p->setLog(gone.name);
            QVERIFY(KorvelTest::waitFor([p] { return !p->isReading(); }));
            removed = std::make_unique<QSignalSpy>(p, &DBHarlekLog::logDeleted);
            page.reset(p);
        } else if (kind == "photo tagger") {
            auto *p = new DBPhotoTagger;
            p->setData(gone.name);
            QVERIFY(KorvelTest::waitFor([p] { return !p->isReading(); }));
            removed = std::make_unique<QSignalSpy>(p, &DBPhotoTagger::ptRemoved);
            page.reset(p);
        } else {
            auto *p = new DBTrace;
            p->setTraceFile(gone.name, gone.path);
            removed = std::make_unique<QSignalSpy>(p, &DBTrace::traceDeleted);
            page.reset(p);
        }
        page->show();
        // Takes the item away behind the page: folder items recursively, file items with
        // QFile::remove.
        QVERIFY(QFileInfo(gone.path).isDir() ? QDir(gone.path).removeRecursively() : QFile::remove(gone.path));

        KorvelTest::PromptScript prompts;
        prompts.button(QMessageBox::Yes);
        button(page.get(), "Delete")->click();
        // Exactly one removal is awaited, and its first argument must be the item's name.
        QVERIFY(KorvelTest::waitFor([&] { return removed->size() == 1; }));
        QCOMPARE(removed->first().first().toString(), gone.name);
        QCOMPARE(prompts.texts().size(), 1);  // the question, no failure
        QCOMPARE(waitText(page.get()),
                 what(kind, "Gone2") + " is no longer there: it was deleted or moved elsewhere.");
    }

    // A rename refused while the item is open says it cannot be renamed.
    void renameRefusedWhileInUseSaysRename_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("map") << "map"
                             << "The Map cannot be renamed because it is still in use. Please close all windows, "
                                "which are using this map.";
        QTest::newRow("plan") << "plan"
                              << "The flightplan cannot be renamed because it is still in use. Please close the "
                                 "windows which are using it.";
        QTest::newRow("log") << "log"
                             << "The harlek log cannot be renamed because it is still in use. Please close all "
                                "windows, which are using this log.";
    }
    void renameRefusedWhileInUseSaysRename()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        const Item used = item(kind, "Used");
        QVERIFY(store(used));
        std::unique_ptr<QWidget> page;
        // Map unless the branch below changes it, so each kind registers as open under its own
        // kind.
        OpenKind open = OpenKind::Map;
        if (kind == "map") {
            auto *p = new DBMaps;
            p->setFile(used.name, used.path);
            page.reset(p);
        } else if (kind == "plan") {
            auto *p = new DBWaypoints;
            p->setData(used.name, "-", "-", "0");
            p->setFile(used.path);
            page.reset(p);
            open = OpenKind::FlightPlan;
        } else {
            auto *p = new DBHarlekLog;
            p->setLog(used.name);
            QVERIFY(KorvelTest::waitFor([p] { return !p->isReading(); }));
            page.reset(p);
            open = OpenKind::Log;
        }
        // Registering the item as open is what makes Rename refuse. The guard unregisters it on
        // any exit, so the shared Data does not keep it open for later rows.
        const int id = Data::instance()->registerOpen(open, used.name);
        auto unregister = qScopeGuard([id] { Data::instance()->unregisterOpen(id); });
        KorvelTest::PromptScript prompts;
        button(page.get(), "Rename")->click();
        // The refusal is the only prompt, and the file is left where it was.
        QCOMPARE(prompts.requests().size(), 1);
        QCOMPARE(prompts.requests().first().text, text);
        QVERIFY(QFileInfo::exists(used.path));
    }

    // A delete or rename that fails says why, with the item's path: the
    // system's reason, or that the name is taken.
    void aFailedChangeSaysWhy_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("newName");
        QTest::addColumn<QString>("reason");
        QTest::newRow("plan delete") << "plan" << "Delete" << "" << "Input/output error";
        QTest::newRow("log delete") << "log" << "Delete" << "" << "Input/output error";
        QTest::newRow("plan rename, name taken") << "plan" << "Rename" << "Taken" << "that name is taken";
        QTest::newRow("plan rename, drive fails") << "plan" << "Rename" << "Fresh" << "Input/output error";
        QTest::newRow("log rename, name taken") << "log" << "Rename" << "Taken" << "that name is taken";
        QTest::newRow("log rename, drive fails") << "log" << "Rename" << "Fresh" << "Input/output error";
    }
    void aFailedChangeSaysWhy()
    {
        QFETCH(QString, kind);
        QFETCH(QString, action);
        QFETCH(QString, newName);
        QFETCH(QString, reason);
        // A second item named "Taken" makes a rename to that name collide.
        const Item it = item(kind, "Kept");
        QVERIFY(store(it));
        QVERIFY(store(item(kind, "Taken")));
        std::unique_ptr<QWidget> page;
        if (kind == "plan") {
            auto *p = new DBWaypoints;
            p->setData(it.name, "-", "-", "0");
            p->setFile(it.path);
            page.reset(p);
        } else {
            auto *p = new DBHarlekLog;
            p->setLog(it.name);
            QVERIFY(KorvelTest::waitFor([p] { return !p->isReading(); }));
            page.reset(p);
        }
        page->show();
        // The drive refuses every step on the item and at its new name.
        const QString fresh = item(kind, "Fresh").path;
        // Any step at a path that starts with the item's path or the new name's path fails with
        // EIO. Any other path gets 0 and goes on.
        AtomicFile::Steps::setHook([path = it.path, fresh](AtomicFile::Steps::Kind, const QString &at) {
            return at.startsWith(path) || at.startsWith(fresh) ? EIO : 0;
        });
        // Clears the hook however the test ends, so later tests see a working drive.
        auto unhook = qScopeGuard([] { AtomicFile::Steps::setHook({}); });
        KorvelTest::PromptScript prompts;
        prompts.button(QMessageBox::Yes);
        if (action == "Rename") {
            // When the rename dialog opens modally, it gets the new name and its Rename button is
            // clicked.
            KorvelTest::whenModal([newName](QWidget *w) {
                auto *d = qobject_cast<DBRenameDiag *>(w);
                d->nameEdit()->setText(newName);
                d->renameButton()->click();
            });
        }
        button(page.get(), action)->click();
        // Waits for the last prompt to carry an icon path ending in "error".
        QVERIFY(KorvelTest::waitFor([&] {
            return !prompts.requests().isEmpty() && prompts.requests().last().iconPath.endsWith("error");
        }));
        const QString text = prompts.requests().last().text;
        // For example, a failed plan delete ends in a blank line, then "<plans folder>/Kept.zfp:
        // Input/output error".
        QVERIFY2(text.endsWith("\n\n" + it.path + ": " + reason), qPrintable(text));
        // Whatever failed, the item is still on disk.
        QVERIFY(QFileInfo::exists(it.path));
    }
};

KORVEL_TEST_MAIN(TestDBGone)
#include "test_dbgone.moc"
