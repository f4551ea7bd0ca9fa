// The map loading thread and the map page.
#include <QLabel>
#include <QScopeGuard>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include "core/data.h"
#include "core/drivewrites.h"
#include "core/mapdescription.h"
#include "database/dbmain.h"
#include "database/dbmaps.h"
#include "database/dbpageparts.h"
#include "database/dbrenamediag.h"
#include "database/dbthread.h"
#include "support/dblisted.h"
#include "support/exfatmount.h"
#include "support/maprecord.h"
#include "support/stickhang.h"
#include "support/testkit.h"
#include "zpxfixtures.h"

using namespace ZpxFixture;

namespace {

// Read on each call rather than cached, so every helper follows whatever map folder Data reports
// at that moment.
QString maps() { return Data::instance()->orthoMapPath(); }

// Writes a solid dark green RGB32 image carrying a map record named recordName with source "osm",
// 40x20 unless a size is given; a failed write is reported through QVERIFY.
void storeMap(const QString &file, const QString &recordName, QSize size = QSize(40, 20))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QVERIFY(MapDescription::writeImage(
        maps() + "/" + file, image,
        KorvelTest::mapRecord(recordName, "osm",
                                   {11, 48.1, 11.1, 48.1, 11, 48, 11.1, 48, 11.5, 48.1, 1200, 800})));
}

// Gathers the names in recent slots 0 to 9; tests only ask whether a name is among them, so order
// doesn't matter.
QStringList recent()
{
    QStringList out;
    for (int i = 0; i < 10; ++i)
        out << Data::instance()->recentName(i);
    return out;
}

// Linear search of the Maps items by exact, case-sensitive column 0 text; nullptr when absent,
// which tests use to prove a map left the tree.
QTreeWidgetItem *itemNamed(const DBMain &db, const QString &name)
{
    for (QTreeWidgetItem *item : db.items(DBMain::Maps)) {
        if (item->text(0) == name)
            return item;
    }
    return nullptr;
}

// The map loader has ended and everything it sent has arrived: its signals
// are queued before it ends.
bool loaderEnded(const DBMain &db)
{
    // Polls until the loader thread has finished; false on timeout, so the caller's QVERIFY fails
    // instead of hanging.
    if (!KorvelTest::waitFor([&] { return db.mapLoader()->isFinished(); }))
        return false;
    // Delivers the queued signals the loader posted before ending, so their effect on the page is
    // visible to the next check.
    QCoreApplication::sendPostedEvents();
    return true;
}

}  // namespace

// Qt Test runs each private slot as a test; a slot ending in _data supplies rows to the slot of
// the same name.
class TestDBMaps : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test function and row, emptying and recreating the map folder so files
    // from an earlier row can't leak in.
    void init()
    {
        QDir(maps()).removeRecursively();
        QDir().mkpath(maps());
    }

    // Each row gives a source size and the expected preview size: 4000x2000 becomes 600x300 (2:1
    // kept), 1000x4000 becomes 90x360 (height 360, width 1000*360/4000), and 100x100 grows to
    // 360x360, so small images are scaled up.
    void preview_data()
    {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QSize>("preview");
        QTest::newRow("wide") << QSize(4000, 2000) << QSize(600, 300);
        QTest::newRow("tall") << QSize(1000, 4000) << QSize(90, 360);
        QTest::newRow("small") << QSize(100, 100) << QSize(360, 360);
    }
    void preview()
    {
        QFETCH(QSize, image);
        QFETCH(QSize, preview);
        // preview is static, so it is checked without starting the loader thread.
        QCOMPARE(DBThread::preview(QImage(image, QImage::Format_RGB32)).size(), preview);
    }

    // Full, short and missing records: the name is always the selected
    // file's, missing values show "-".
    void pageShowsTheRecord_data()
    {
        // fields are the pipe-separated record parts given to MapDescription::parse; shown lists
        // the six value labels in order, where only the 11th to 14th fields of the full record
        // appear, with ° and m added.
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("full") << QString("n|s|1|2|3|4|5|6|7|8|11.5|48.1|1200|800").split('|')
                              << QStringList{"sel", "s", "11.5°", "48.1°", "1200m", "800m"};
        QTest::newRow("short") << QStringList{"n", "s", "1"}
                               << QStringList{"sel", "s", "-", "-", "-", "-"};
        QTest::newRow("none") << QStringList{"sel"} << QStringList{"sel", "-", "-", "-", "-", "-"};
    }
    void pageShowsTheRecord()
    {
        QFETCH(QStringList, fields);
        QFETCH(QStringList, shown);
        DBMaps page;
        // Before any file is set, label 0 shows "-" and label 1 shows "0".
        QCOMPARE(page.value(0)->text(), QString("-"));
        QCOMPARE(page.value(1)->text(), QString("0"));
        // Set before the record, and label 0 shows "sel" from here even in the full row whose
        // record names "n".
        page.setFile("sel", maps() + "/sel.jpg");
        page.setMapData(MapDescription::parse(fields.join('|'), false));
        QStringList texts;
        for (int i = 0; i < 6; ++i)
            texts << page.value(i)->text();
        QCOMPARE(texts, shown);
    }

    void selectingMapsEndsOnTheLast()
    {
        // First is large, Second small, Broken is text in a .jpg; the upper-case extension of
        // Second.JPG is still listed as plain "Second".
        storeMap("First.jpg", "First", QSize(3000, 2000));
        storeMap("Second.JPG", "Second");
        writeFile(maps() + "/Broken.jpg", "not an image");
        DBMain db;
        db.updateDBComplete();
        QVERIFY(KorvelTest::listed(db));
        db.tree()->setCurrentItem(itemNamed(db, "First"));
        // The loading page appears at once on selection, before the loader thread reports
        // anything.
        QCOMPARE(db.pages()->currentIndex(), int(DBMain::LoadingPage));
        db.tree()->setCurrentItem(itemNamed(db, "Second"));
        QTRY_COMPARE_WITH_TIMEOUT(db.pages()->currentIndex(), int(DBMain::MapPage), KorvelTest::kWaitMs);
        // Waiting for "osm" in label 1 proves Second's record arrived, not just that the page
        // switched.
        QTRY_COMPARE_WITH_TIMEOUT(db.mapPage()->value(1)->text(), QString("osm"), KorvelTest::kWaitMs);
        QVERIFY(loaderEnded(db));  // an older load would show its map now
        QCOMPARE(db.mapPage()->name(), QString("Second"));
        // Second's 40x20 image is 2:1 like the wide preview row, so it is scaled up to 600x300.
        QCOMPARE(db.mapPage()->previewLabel()->pixmap(Qt::ReturnByValue).size(), QSize(600, 300));

        // An unreadable map still gets its page, not the loading page forever.
        db.tree()->setCurrentItem(itemNamed(db, "Broken"));
        QTRY_COMPARE_WITH_TIMEOUT(db.pages()->currentIndex(), int(DBMain::MapPage), KorvelTest::kWaitMs);
        // A file with no readable record shows "-" for the record values, as in the "none" row.
        QTRY_COMPARE_WITH_TIMEOUT(db.mapPage()->value(1)->text(), QString("-"), KorvelTest::kWaitMs);
        QCOMPARE(db.mapPage()->name(), QString("Broken"));

        // A load that ends after another kind was selected leaves that page.
        db.tree()->setCurrentItem(itemNamed(db, "First"));
        // The overview is selected while First's load may still be running.
        db.tree()->setCurrentItem(db.overviewNode());
        QVERIFY(loaderEnded(db));
        QCOMPARE(db.pages()->currentIndex(), int(DBMain::OverviewPage));
    }

    // open registers the map as open first; typed is the name entered in the rename dialog, empty
    // meaning Cancel; box is the title of the one expected prompt, empty for none; files is the
    // sorted folder content, where "Other.jpg" sorts before "harbour.JPG" because upper case comes
    // first.
    void deleteAndRename_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("open");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("delete in use") << "delete" << true << "" << "Can't delete Map"
                                       << QStringList{"Other.jpg", "harbour.JPG"};
        QTest::newRow("delete") << "delete" << false << "" << "Confirm deletion"
                                << QStringList{"Other.jpg"};
        QTest::newRow("rename in use") << "rename" << true << "x" << "Can't rename Map"
                                       << QStringList{"Other.jpg", "harbour.JPG"};
        QTest::newRow("rename to a taken name") << "rename" << false << "Other" << "Can't rename map"
                                                << QStringList{"Other.jpg", "harbour.JPG"};
        QTest::newRow("rename") << "rename" << false << "Bay" << ""
                                << QStringList{"Bay.JPG", "Other.jpg"};
        QTest::newRow("rename cancelled") << "rename" << false << "" << ""
                                          << QStringList{"Other.jpg", "harbour.JPG"};
    }
    void deleteAndRename()
    {
        QFETCH(QString, action);
        QFETCH(bool, open);
        QFETCH(QString, typed);
        QFETCH(QString, box);
        QFETCH(QStringList, files);
        Data *data = Data::instance();
        storeMap("harbour.JPG", "harbour");
        storeMap("Other.jpg", "Other");
        data->updateMapIndex();
        data->addRecent(OpenKind::Map, "harbour");
        // The id is only used to unregister afterwards; -1 marks a map not opened.
        const int id = open ? data->registerOpen(OpenKind::Map, "harbour") : -1;
        DBMain db;
        db.updateDBComplete();
        QVERIFY(KorvelTest::listed(db));
        db.tree()->setCurrentItem(itemNamed(db, "harbour"));
        QTRY_COMPARE_WITH_TIMEOUT(db.pages()->currentIndex(), int(DBMain::MapPage), KorvelTest::kWaitMs);
        DBMaps *page = db.mapPage();
        QSignalSpy deleted(page, &DBMaps::mapDeleted);
        bool ordered = false;
        // Runs when mapDeleted fires: ordered is true only if harbour had already left the recent
        // list, so the removal must happen before the signal.
        connect(page, &DBMaps::mapDeleted, page, [&] { ordered = !recent().contains("harbour"); });
        KorvelTest::PromptScript script;
        // Yes answers the deletion question; the script also records every prompt's title for the
        // check below.
        script.button(QMessageBox::Yes);
        // The rename dialog only appears for a map not in use; the in-use rows are refused before
        // it opens.
        if (action == "rename" && !open) {
            KorvelTest::whenModal([typed](QWidget *w) {
                auto *d = qobject_cast<DBRenameDiag *>(w);
                // An empty typed name cancels the dialog, which must leave both files untouched.
                if (typed.isEmpty())
                    return d->cancelButton()->click();
                d->nameEdit()->setText(typed);
                d->renameButton()->click();
            });
        }
        (action == "delete" ? page->deleteButton() : page->renameButton())->click();
        // Told when the drive answers, the page held till then; a rename
        // then writes the new name into the map file on the drive's thread.
        QTRY_VERIFY_WITH_TIMEOUT(page->isEnabled() && !DriveWrites::pending(&db), KorvelTest::kWaitMs);
        // Unregistered only after the action, so the in-use check saw the map open throughout.
        if (open)
            data->unregisterOpen(id);
        QStringList titles;
        for (const Prompt::Request &rq : script.requests())
            titles << rq.title;
        // Exactly one prompt with the expected title, or none at all.
        QCOMPARE(titles, box.isEmpty() ? QStringList() : QStringList(box));
        // Both extension cases are listed so a renamed file keeping ".JPG" (Bay.JPG) is found too.
        QStringList left = QDir(maps()).entryList({"*.jpg", "*.JPG"}, QDir::Files);
        left.sort();
        QCOMPARE(left, files);
        if (action == "delete" && !open) {
            QCOMPARE(deleted.size(), 1);
            QVERIFY(ordered);
            QVERIFY(!itemNamed(db, "harbour"));
            // Only Other should remain in the index; waited for, since the index may update later.
            QVERIFY(KorvelTest::waitFor([data] { return data->mapIndexCount() == 1; }));
        }
        if (typed == "Bay") {
            QVERIFY(itemNamed(db, "Bay"));
            QCOMPARE(page->name(), QString("Bay"));
            QVERIFY(recent().contains("Bay"));
            // The record stored in the renamed file starts with the new name as its first field.
            QVERIFY(MapDescription::readText(maps() + "/Bay.JPG").startsWith("Bay|"));
            // Data is shared between rows and init only clears the folder, so recent entries are
            // removed by hand.
            data->removeRecent(OpenKind::Map, "Bay");
        }
        data->removeRecent(OpenKind::Map, "harbour");
    }

    // A rename and a delete on a stick whose driver stops for 5 s (a
    // failing reader): the window keeps answering, says the drive does not
    // answer, and tells the change once, when it happened, with the page,
    // the tree and the recent list following it. Nothing is said to have
    // failed. On the kit's real exFAT mount.
    void renameAndDeleteOnAStoppedStick()
    {
        // An empty path means no stick could be mounted; the test is skipped with the mount's
        // reason.
        KorvelTest::ExfatMount stick(QStringLiteral("64M"));
        if (stick.path().isEmpty())
            QSKIP(qPrintable(stick.reason()));
        Data *data = Data::instance();
        // Lives until the test returns, so the maps stored below go on the stick.
        KorvelTest::MapsOn onStick(stick.path() + "/Maps");
        QVERIFY(QDir().mkpath(maps()));
        storeMap("harbour.jpg", "harbour");
        storeMap("Other.jpg", "Other");
        data->updateMapIndex();
        data->addRecent(OpenKind::Map, "harbour");
        // Not shown: the tab's own looks at the stick stay out of the way.
        DBMain db;
        db.updateDBComplete();
        QVERIFY(KorvelTest::listed(db));
        db.tree()->setCurrentItem(itemNamed(db, "harbour"));
        QTRY_COMPARE_WITH_TIMEOUT(db.pages()->currentIndex(), int(DBMain::MapPage), KorvelTest::kWaitMs);
        QVERIFY(loaderEnded(db));
        DBMaps *page = db.mapPage();
        QSignalSpy renamed(page, &DBMaps::mapRenamed);
        QSignalSpy deleted(page, &DBMaps::mapDeleted);
        KorvelTest::PromptScript script;
        KorvelTest::whenModal([](QWidget *w) {
            auto *d = qobject_cast<DBRenameDiag *>(w);
            d->nameEdit()->setText("Bay");
            d->renameButton()->click();
        });
        bool waited = false;
        // The click runs while the stick's driver is stopped; the second callback records whether,
        // at that point, the page was held and no rename had yet been told, and keeps a
        // screenshot.
        const KorvelTest::StickHang rename = KorvelTest::hangUntilSaid(
            stick, &db, [&] { page->renameButton()->click(); },
            [&] {
                waited = !page->isEnabled() && renamed.isEmpty();
                KorvelTest::keepShot(&db, "drive-data-dbmaps-rename-hung");
            });
        QVERIFY2(rename.stopped, qPrintable(rename.why));
        qInfo("map rename, driver stopped: %s", qPrintable(rename.gaps));
        // The largest gap between event loop turns during the stop must stay within 200 ms, so the
        // window kept answering.
        QVERIFY2(rename.maxGapMs <= 200, qPrintable(rename.gaps));
        QVERIFY(rename.noticeShown);
        QVERIFY(waited);
        QTRY_COMPARE_WITH_TIMEOUT(renamed.size(), 1, KorvelTest::kWaitMs);
        // No prompt at all: a slow drive is not reported as a failure.
        QCOMPARE(script.texts(), QStringList());
        QStringList left = QDir(maps()).entryList({"*.jpg", "*.JPG"}, QDir::Files);
        left.sort();
        QCOMPARE(left, (QStringList{"Bay.jpg", "Other.jpg"}));
        QCOMPARE(page->name(), QString("Bay"));
        QCOMPARE(page->path(), maps() + "/Bay.jpg");
        QVERIFY(page->isEnabled());
        QVERIFY(itemNamed(db, "Bay"));
        QVERIFY(!itemNamed(db, "harbour"));
        QVERIFY(recent().contains("Bay"));
        QVERIFY(!recent().contains("harbour"));
        // The drive notice goes away once the drive answers again.
        QTRY_VERIFY_WITH_TIMEOUT(!KorvelTest::driveNotice(&db), KorvelTest::kWaitMs);

        // The delete that follows uses the name and file the map has now;
        // a delete waits longer than a rename before it is late.
        script.button(QMessageBox::Yes);
        // The last argument gives DBPage::kRemoveMs plus 2000 ms, beyond the delete's own limit
        // before it is late.
        const KorvelTest::StickHang remove = KorvelTest::hang(
            stick, &db, [&] { page->deleteButton()->click(); }, {}, DBPage::kRemoveMs + 2000);
        QVERIFY2(remove.stopped, qPrintable(remove.why));
        qInfo("map delete, driver stopped: %s", qPrintable(remove.gaps));
        QVERIFY2(remove.maxGapMs <= 200, qPrintable(remove.gaps));
        QTRY_COMPARE_WITH_TIMEOUT(deleted.size(), 1, KorvelTest::kWaitMs);
        // The delete is told under the current name Bay, not harbour.
        QCOMPARE(deleted.first().first().toString(), QString("Bay"));
        QCOMPARE(script.texts().size(), 1);  // the question only
        QCOMPARE(script.requests().first().title, QString("Confirm deletion"));
        QCOMPARE(QDir(maps()).entryList({"*.jpg", "*.JPG"}, QDir::Files), QStringList{"Other.jpg"});
        QVERIFY(!itemNamed(db, "Bay"));
        QVERIFY(!recent().contains("Bay"));
        // The delete didn't emit a second mapRenamed.
        QCOMPARE(renamed.size(), 1);
    }

    void newFlightPlanOpensTheStoredFile()
    {
        // A page on its own, without DBMain or a loader.
        DBMaps page;
        // The archive export refreshes the tree however its dialog ends.
        QSignalSpy update(&page, &DBMaps::updateDB);
        // Rejects whatever modal the export opens; updateDB must still be emitted once.
        KorvelTest::whenModal([](QWidget *w) { qobject_cast<QDialog *>(w)->reject(); });
        page.exportButton()->click();
        QCOMPARE(update.size(), 1);
        page.setFile("harbour", maps() + "/harbour.JPG");
        QSignalSpy open(&page, &DBMaps::openMap);
        page.newFlightPlanButton()->click();
        // The path is sent with the platform's native separators.
        QCOMPARE(open.first().first().toString(), QDir::toNativeSeparators(maps() + "/harbour.JPG"));
    }
};

KORVEL_TEST_MAIN(TestDBMaps)
#include "test_dbmaps.moc"
