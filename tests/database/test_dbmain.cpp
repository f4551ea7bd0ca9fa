// The database window's tree, totals, selection and overview page.
#include <QDataStream>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cerrno>
#include <sys/mount.h>
#include <optional>
#include <QTimer>
#include <QScrollArea>
#include <QtTest>

#include "atomicfile/atomicfile.h"
#include "core/data.h"
#include "core/drivewrites.h"
#include "core/drive/drivenotice.h"
#include "core/drive/drivework.h"
#include "core/mapdescription.h"
#include "database/dbmain.h"
#include "database/dboverview.h"
#include "database/dbrenamediag.h"
#include "database/dbwaypoints.h"
#include "database/dbharleklog.h"
#include "database/dbthread.h"
#include "database/dbtrace.h"
#include "database/dbphototagger.h"
#include "logfixtures.h"
#include "support/dblisted.h"
#include "support/exfatmount.h"
#include "support/heldfile.h"
#include "support/maprecord.h"
#include "support/testkit.h"
#include "support/stickhang.h"
#include "support/tickgaps.h"
#include "thermal/editor/dbthermal.h"
#include "thermal/project/thdata.h"
#include "thermal/project/thermalpaths.h"
#include "zpxfixtures.h"

using namespace ZpxFixture;

namespace {

// Empties the workspace folders of every kind.
void cleanWorkspace()
{
    for (int k = 0; k < DBMain::KindCount; ++k) {
        const QString dir = DBMain::folderOf(DBMain::Kind(k));
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
    }
}

QString in(DBMain::Kind kind, const QString &rel)
{
    return DBMain::folderOf(kind) + "/" + rel;
}

QStringList names(const DBMain &db, DBMain::Kind kind)
{
    QStringList out;
    for (QTreeWidgetItem *item : db.items(kind))
        out << item->text(0);
    out.sort();
    return out;
}

QTreeWidgetItem *itemNamed(const DBMain &db, DBMain::Kind kind, const QString &name)
{
    for (QTreeWidgetItem *item : db.items(kind)) {
        if (item->text(0) == name)
            return item;
    }
    return nullptr;
}

// One of each kind, with sizes that add up to known totals.
void fillWorkspace()
{
    cleanWorkspace();
    writeFile(in(DBMain::FlightPlans, "Route.zfp"), QByteArray(1000, 'p'));
    writeFile(in(DBMain::FlightPlans, "ROUTE.ZFP"), QByteArray(24, 'p'));
    writeFile(in(DBMain::FlightPlans, ".hidden.zfp"), QByteArray(0, 'p'));
    writeFile(in(DBMain::FlightPlans, "odd.Zfp"), "not listed");
    writeFile(in(DBMain::Maps, "a.b.jpg"), QByteArray(2048, 'm'));
    writeFile(in(DBMain::Logs, "2017.05.01/KORVEL.LOG"), QByteArray(1024, 'l'));
    writeFile(in(DBMain::Logs, "2017.05.01/sub/x"), QByteArray(1024, 'l'));
    writeFile(in(DBMain::Logs, ".hidden/KORVEL.LOG"), "l");
    writeFile(in(DBMain::PhotoTagger, "Proj/p.zpt"), QByteArray(512, 't'));
    writeFile(in(DBMain::Traces, "T1.zt1"), QByteArray(100, 'r'));
    writeFile(in(DBMain::Thermal, "Heat/x"), QByteArray(412, 'h'));
}

// A FUSE mount of one empty folder whose listings fail with EIO when told
// (the helper faultyfs), as a drive whose sectors go bad: the folder still
// stats. The helper unmounts when this goes, or this process ends.
class FaultyMount {
public:
    FaultyMount()
    {
        QDir().mkpath(m_dir.path() + "/mnt");
        m_helper.start(QCoreApplication::applicationDirPath() + "/faultyfs", {path()});
        if (!m_helper.waitForStarted(KorvelTest::kWaitMs) || !m_helper.waitForReadyRead(KorvelTest::kWaitMs))
            m_said = "faultyfs did not start";
        else
            m_said = QString::fromLocal8Bit(m_helper.readLine()).trimmed();
    }
    ~FaultyMount()
    {
        m_helper.closeWriteChannel();
        if (!m_helper.waitForFinished(KorvelTest::kWaitMs))
            m_helper.kill();
    }
    bool mounted() const { return m_said == "mounted"; }
    QString said() const { return m_said; }
    QString path() const { return m_dir.path() + "/mnt"; }
    void failReads(bool fail) { m_helper.write(fail ? "eio\n" : "ok\n"); m_helper.waitForBytesWritten(KorvelTest::kWaitMs); }

private:
    QTemporaryDir m_dir;
    QProcess m_helper;
    QString m_said;
};

// Shown, the tab says the root is not found within the wait, though no
// event came, and says its totals leave it out.
void saysRootGone(DBMain &db, const QString &root, const QString &shot)
{
    QTRY_VERIFY_WITH_TIMEOUT(db.overview()->missingLabel()->isVisible(), KorvelTest::kWaitMs);
    QCOMPARE(db.overview()->missingLabel()->text(), "Path not found.\n" + QDir::toNativeSeparators(root)
                                                        + "\n\nMaybe your external drive is not connected?");
    QCOMPARE(db.kindNode(DBMain::Logs)->text(3), QString("not found"));
    QCOMPARE(db.harlekNode()->text(3), QString("not found"));
    QVERIFY(db.items(DBMain::Logs).isEmpty());
    KorvelTest::screenshot(shot);
}

// Shown as the tab is shown, and told so; true once its folders answered.
bool showActivated(DBMain &db)
{
    db.resize(900, 700);
    db.show();
    if (!QTest::qWaitForWindowExposed(&db))
        return false;
    db.activated();
    return KorvelTest::listed(db);
}

// The logs' root made a link to a folder on a drive, the workspace's own
// folder set aside, as with a workspace on a stick; the folder is back when
// this goes.
class RootOnDrive {
public:
    explicit RootOnDrive(const QString &drive) : m_root(DBMain::rootOf(DBMain::Logs))
    {
        m_aside = QDir().rename(m_root, m_root + ".local");
        m_linked = m_aside && QFile::link(drive, m_root);
    }
    ~RootOnDrive()
    {
        if (!m_aside)
            return;
        QFile::remove(m_root);
        QDir().rename(m_root + ".local", m_root);
    }
    bool linked() const { return m_linked; }

private:
    QString m_root;
    bool m_aside = false, m_linked = false;
};

// One log on the kit's exFAT stick, the aircraft data's root linked onto
// it, and the tab shown (show(); see stick.reason() when there is no stick).
struct LogOnStick {
    KorvelTest::ExfatMount stick{QStringLiteral("64M")};
    std::optional<RootOnDrive> linked;
    std::optional<DBMain> db;

    bool show()
    {
        cleanWorkspace();
        const QString onStick = stick.path() + "/Harlek";
        LogFixtures::write(onStick + "/logs/A", LogFixtures::sydney());
        linked.emplace(onStick);
        db.emplace();
        return linked->linked() && showActivated(*db) && db->kindNode(DBMain::Logs)->text(2) == "1";
    }
};

// Asks for a refresh and waits until every folder answered.
bool refreshed(DBMain &db)
{
    db.updateDBComplete();
    return KorvelTest::listed(db);
}

}  // namespace

class TestDBMain : public QObject {
    Q_OBJECT
private slots:
    void sizeText_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "0 Bytes";
        QTest::newRow("negative") << qint64(-5) << "-5 Bytes";
        QTest::newRow("1024") << qint64(1024) << "1024 Bytes";
        QTest::newRow("1025") << qint64(1025) << "1.0 KB";
        QTest::newRow("1536") << qint64(1536) << "1.5 KB";
        QTest::newRow("2^20") << qint64(1 << 20) << "1024.0 KB";
        QTest::newRow("2^20+1") << qint64((1 << 20) + 1) << "1.0 MB";
        QTest::newRow("2^30") << qint64(1 << 30) << "1024.0 MB";
        QTest::newRow("5 GB") << qint64(5LL << 30) << "5.0 GB";
    }
    void sizeText()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(DBMain::sizeText(bytes, 0, 1), text);
    }

    void emptyWorkspace()
    {
        cleanWorkspace();
        DBMain db;
        QCOMPARE(db.overview()->amountLabel()->text(), QString("0"));
        QCOMPARE(db.overview()->diskUsageLabel()->text(), QString("0"));
        QCOMPARE(db.pages()->currentIndex(), int(DBMain::OverviewPage));
        QVERIFY(refreshed(db));
        for (int k = 0; k < DBMain::KindCount; ++k) {
            QCOMPARE(db.kindNode(DBMain::Kind(k))->text(2), QString("0"));
            QCOMPARE(db.kindNode(DBMain::Kind(k))->text(3), QString("0 Bytes"));
        }
        QCOMPARE(db.harlekNode()->text(2), QString());
        QCOMPARE(db.harlekNode()->text(3), QString("0 Bytes"));
        QCOMPARE(db.overviewNode()->text(3), QString("0 Bytes"));
        QCOMPARE(db.overview()->amountLabel()->text(), QString("0"));
        QCOMPARE(db.overview()->diskUsageLabel()->text(), QString("0 Bytes"));
    }

    // In a tab as large as a 1600 x 1000 screen leaves it, every page shows
    // its buttons whole above the tree (the log page's exports were cut by
    // the splitter), and the split stays where it is from page to page:
    // choosing an item moves no row of the tree under the pointer.
    void everyPageShowsItsButtons()
    {
        cleanWorkspace();
        DBMain db;
        db.resize(1600, 880);
        db.show();
        QVERIFY(QTest::qWaitForWindowExposed(&db));
        auto *area = qobject_cast<QScrollArea *>(db.pages()->parentWidget()->parentWidget());
        QVERIFY(area);
        const int treeTop = db.findChild<QTreeWidget *>()->mapTo(&db, QPoint()).y();
        for (int page = 0; page < db.pages()->count(); ++page) {
            db.pages()->setCurrentIndex(page);
            QVERIFY(QTest::qWaitFor([&] { return db.pages()->currentIndex() == page; }));
            QApplication::processEvents();
            KorvelTest::keepShot(&db, QStringLiteral("database-page-%1").arg(page));
            QCOMPARE(db.findChild<QTreeWidget *>()->mapTo(&db, QPoint()).y(), treeTop);
            const QRect seen = area->viewport()->rect();
            for (QAbstractButton *b : db.pages()->currentWidget()->findChildren<QAbstractButton *>()) {
                if (!b->isVisibleTo(db.pages()->currentWidget()))
                    continue;
                const QRect at(b->mapTo(area->viewport(), QPoint()), b->size());
                QVERIFY2(seen.contains(at), qPrintable(QString("page %1: %2 at %3,%4 %5x%6 outside %7x%8")
                                                           .arg(page).arg(b->text()).arg(at.x()).arg(at.y())
                                                           .arg(at.width()).arg(at.height()).arg(seen.width()).arg(seen.height())));
            }
        }
    }

    // A pulled stick: the folder is said as missing, with its path, and the
    // totals say what they leave out; nothing reads as an empty workspace.
    void missingWorkspaceFolderIsSaid()
    {
        fillWorkspace();
        const QString root = DBMain::rootOf(DBMain::Logs);
        QVERIFY(QDir().rename(root, root + ".away"));
        DBMain db;
        QVERIFY(refreshed(db));
        QVERIFY(!QFileInfo::exists(root));  // listing made no folder
        const QString said = "Path not found.\n" + QDir::toNativeSeparators(root)
            + "\n\nMaybe your external drive is not connected?";
        QCOMPARE(db.overview()->missingLabel()->text(), said);
        QVERIFY(!db.overview()->missingLabel()->isHidden());
        QCOMPARE(db.overview()->diskUsageLabel()->text(),
                 QString("3.0 KB (without the folders not found)"));
        QCOMPARE(db.overview()->amountLabel()->text(), QString("4 (without the folders not found)"));
        for (DBMain::Kind k : {DBMain::Logs, DBMain::PhotoTagger, DBMain::Traces, DBMain::Thermal}) {
            QCOMPARE(db.kindNode(k)->text(2), QString());
            QCOMPARE(db.kindNode(k)->text(3), QString("not found"));
        }
        QCOMPARE(db.harlekNode()->text(3), QString("not found"));
        QCOMPARE(db.kindNode(DBMain::FlightPlans)->text(2), QString("3"));

        // The stick back: the whole workspace again, with no word of it.
        QVERIFY(QDir().rename(root + ".away", root));
        QVERIFY(refreshed(db));
        QVERIFY(db.overview()->missingLabel()->isHidden());
        QCOMPARE(db.overview()->diskUsageLabel()->text(), QString("6.0 KB"));
        QCOMPARE(db.overview()->amountLabel()->text(), QString("8"));
        QCOMPARE(db.kindNode(DBMain::Logs)->text(2), QString("1"));
    }

    // The stick pulled while the tab is shown: the tab says so by itself,
    // without being left and opened again, and shows the data when it is back.
    void pulledWhileShownIsSaidAtOnce()
    {
        fillWorkspace();
        const QString root = DBMain::rootOf(DBMain::Logs);
        auto back = qScopeGuard([&] {
            if (!QFileInfo::exists(root))
                QDir().rename(root + ".away", root);
        });
        DBMain db;
        QVERIFY(showActivated(db));
        QCOMPARE(db.kindNode(DBMain::Logs)->text(2), QString("1"));
        QVERIFY(db.overview()->missingLabel()->isHidden());
        KorvelTest::PromptScript script;  // the fixture's log does not read
        db.tree()->setCurrentItem(db.items(DBMain::Logs).first());
        QCOMPARE(db.pages()->currentIndex(), int(DBMain::LogPage));

        // The log's page gives way to the overview, which says what is missing.
        QVERIFY(QDir().rename(root, root + ".away"));
        QTRY_VERIFY_WITH_TIMEOUT(db.overview()->missingLabel()->isVisible(), KorvelTest::kWaitMs);
        QCOMPARE(db.pages()->currentIndex(), int(DBMain::OverviewPage));
        QVERIFY(db.overview()->missingLabel()->text().startsWith("Path not found.\n"
                                                                 + QDir::toNativeSeparators(root)));
        QVERIFY(db.items(DBMain::Logs).isEmpty());
        QCOMPARE(db.kindNode(DBMain::Logs)->text(3), QString("not found"));
        QCOMPARE(db.overview()->amountLabel()->text(), QString("4 (without the folders not found)"));

        QVERIFY(QDir().rename(root + ".away", root));
        QTRY_VERIFY_WITH_TIMEOUT(db.overview()->missingLabel()->isHidden(), KorvelTest::kWaitMs);
        QCOMPARE(db.kindNode(DBMain::Logs)->text(2), QString("1"));
        QCOMPARE(db.overview()->amountLabel()->text(), QString("8"));
    }

    // A log's page comes at once while its reader is held on the log's
    // file, its figures when the log is read; a log chosen after it shows
    // its own figures, and the held read, let go later, changes nothing.
    // A log read on the window's thread would hold the click until the
    // file's safety time.
    void logPageAtOnceFiguresWhenRead()
    {
        cleanWorkspace();
        HarlekLogContent a = LogFixtures::sydney();
        a.position = Position{48.1, 11.5, 500};
        LogFixtures::write(in(DBMain::Logs, "A"), a);
        LogFixtures::write(in(DBMain::Logs, "B"), LogFixtures::sydney());
        DBMain db;
        QVERIFY(showActivated(db));
        KorvelTest::PromptScript script;
        DBHarlekLog *page = db.logPage();
        {
            KorvelTest::HeldFile held(in(DBMain::Logs, "A/KORVEL.LOG"));
            QVERIFY(held.ok());
            db.kindNode(DBMain::Logs)->setExpanded(true);
            db.tree()->setCurrentItem(itemNamed(db, DBMain::Logs, "A"));
            QVERIFY(!held.isLet());
            QCOMPARE(db.pages()->currentIndex(), int(DBMain::LogPage));
            QCOMPARE(page->value(0)->text(), QString("A"));
            for (int i = 1; i < 8; ++i)
                QCOMPARE(page->value(i)->text(), QString("reading..."));
            QVERIFY(page->isReading());
            KorvelTest::screenshot("dbmain-log-reading");

            db.tree()->setCurrentItem(itemNamed(db, DBMain::Logs, "B"));
            QCOMPARE(page->value(0)->text(), QString("B"));
            QTRY_COMPARE_WITH_TIMEOUT(page->value(7)->text(), QString("00:00:59"), KorvelTest::kWaitMs);
            QCOMPARE(page->value(5)->text(), QString("-33.856784400000"));
            QVERIFY(held.letWhole());
            QTRY_VERIFY_WITH_TIMEOUT(!page->isReading(), KorvelTest::kWaitMs);
            QCOMPARE(page->value(0)->text(), QString("B"));
            QCOMPARE(page->value(5)->text(), QString("-33.856784400000"));
        }
        db.tree()->setCurrentItem(itemNamed(db, DBMain::Logs, "A"));
        QTRY_COMPARE_WITH_TIMEOUT(page->value(5)->text(), QString("48.100000000000"), KorvelTest::kWaitMs);
        KorvelTest::screenshot("dbmain-log-read");
        QCOMPARE(page->value(3)->text(), QString("Unknown"));
        QCOMPARE(page->value(2)->text(), QString("Harlek 8"));
        QVERIFY(script.requests().isEmpty());
    }

    // A stick whose FUSE driver died answers ENOTCONN: the shown tab says
    // "Path not found." by itself, as for a stick pulled, though no event
    // comes. On a real exFAT mount whose exfat-fuse process is killed.
    void deadDriverIsAPulledDrive()
    {
        LogOnStick on;
        if (on.stick.path().isEmpty())
            QSKIP(qPrintable(on.stick.reason()));
        QVERIFY(on.show());
        QVERIFY(on.db->overview()->missingLabel()->isHidden());

        QVERIFY2(on.stick.killDriver(), qPrintable(on.stick.reason()));
        const QString root = DBMain::rootOf(DBMain::Logs);
        int err = 0;
        QVERIFY(DBMain::folderGone(root, &err));
        QCOMPARE(err, ENOTCONN);
        saysRootGone(*on.db, root, "dbmain-dead-driver");
    }

    // A stick unmounted while the tab is shown is said as soon as the mount
    // table changes, not at the next timed look (they are stopped here).
    void unmountIsSeenWithoutWaitingForTheLook()
    {
        LogOnStick on;
        if (on.stick.path().isEmpty())
            QSKIP(qPrintable(on.stick.reason()));
        QVERIFY(on.show());
        for (QTimer *timer : on.db->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (timer->isActive() && !timer->isSingleShot())
                timer->stop();
        }
        on.stick.release();
        QTRY_COMPARE_WITH_TIMEOUT(on.db->kindNode(DBMain::Logs)->text(3), QString("not found"),
                                  KorvelTest::kWaitMs);
    }

    // Left alone with every folder answering, the tab looks ever more
    // seldom: down to its slowest pace where a folder lies on a stick, and
    // more seldom still where all lie on this machine's own disks (their
    // changes are watched). The tab shown again, and it looks at its quick
    // pace again.
    void idleTabLooksSeldom()
    {
        {
            cleanWorkspace();
            DBMain db;
            QVERIFY(showActivated(db));
            QTRY_VERIFY_WITH_TIMEOUT(db.lookPaceMs() >= DBMain::kSlowestLookMs, KorvelTest::kWaitMs);
        }
        LogOnStick on;
        if (on.stick.path().isEmpty())
            QSKIP(qPrintable(on.stick.reason()));
        QVERIFY(on.show());
        DBMain &db = *on.db;
        QTRY_COMPARE_WITH_TIMEOUT(db.lookPaceMs(), DBMain::kSlowestLookMs, KorvelTest::kWaitMs);
        db.hide();
        db.show();
        QVERIFY(db.lookPaceMs() < DBMain::kSlowestLookMs);
    }

    // Other programs' mounts (a machine whose tests mount sticks all the
    // time) start no look at the folders, also while they keep coming; a
    // mount over a folder of the tab is listed by itself, and so is its
    // unmount.
    void othersMountsStartNoLook()
    {
        cleanWorkspace();
        writeFile(in(DBMain::Logs, "A/KORVEL.LOG"), "l");
        QTemporaryDir elsewhere;
        const QByteArray other = QFile::encodeName(elsewhere.path());
        if (::mount("none", other.constData(), "tmpfs", 0, nullptr) != 0)
            QSKIP(qPrintable("mounting needs root: " + qt_error_string(errno)));
        QCOMPARE(::umount(other.constData()), 0);
        DBMain db;
        QVERIFY(showActivated(db));
        QCOMPARE(db.kindNode(DBMain::Logs)->text(2), QString("1"));
        for (QTimer *timer : db.findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (timer->isActive() && !timer->isSingleShot())
                timer->stop();  // no timed look meanwhile
        }
        const int looks = db.looksStarted();
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(::mount("none", other.constData(), "tmpfs", 0, nullptr), 0);
            QCOMPARE(::umount(other.constData()), 0);
            QCoreApplication::processEvents();
        }
        // Every change of the burst looked at: none waits, or the table was
        // looked at since (other programs may keep mounting meanwhile).
        const int tableLooks = db.mountLooks();
        QTRY_VERIFY_WITH_TIMEOUT(!db.isCheckingMounts() || db.mountLooks() > tableLooks, KorvelTest::kWaitMs);
        QVERIFY(KorvelTest::listed(db));
        QCOMPARE(db.looksStarted(), looks);

        const QByteArray root = QFile::encodeName(DBMain::rootOf(DBMain::Logs));
        QCOMPARE(::mount("none", root.constData(), "tmpfs", 0, nullptr), 0);
        auto away = qScopeGuard([&] { ::umount2(root.constData(), MNT_DETACH); });
        QTRY_COMPARE_WITH_TIMEOUT(db.kindNode(DBMain::Logs)->text(2), QString("0"), KorvelTest::kWaitMs);
        QCOMPARE(::umount(root.constData()), 0);
        QTRY_COMPARE_WITH_TIMEOUT(db.kindNode(DBMain::Logs)->text(2), QString("1"), KorvelTest::kWaitMs);
    }

    // What changes in the workspace folders while the tab is shown comes by
    // itself, without the timed look (stopped here): told by the file
    // system. The item shown keeps its page and stays the same item.
    void changesAreSeenWithoutTheTimedLook()
    {
        cleanWorkspace();
        writeFile(in(DBMain::FlightPlans, "Kept.zfp"), "k");
        writeFile(in(DBMain::FlightPlans, "Gone.zfp"), "g");
        DBMain db;
        QVERIFY(showActivated(db));
        for (QTimer *timer : db.findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (timer->isActive() && !timer->isSingleShot())
                timer->stop();
        }
        QTreeWidgetItem *kept = itemNamed(db, DBMain::FlightPlans, "Kept");
        QVERIFY(kept);
        db.tree()->setCurrentItem(kept);
        QCOMPARE(db.pages()->currentIndex(), int(DBMain::FlightPlanPage));
        QSignalSpy pages(db.pages(), &QStackedWidget::currentChanged);
        QSignalSpy picked(db.tree(), &QTreeWidget::currentItemChanged);

        writeFile(in(DBMain::FlightPlans, "New.zfp"), "n");
        QVERIFY(QFile::remove(in(DBMain::FlightPlans, "Gone.zfp")));
        writeFile(in(DBMain::Logs, "Fresh/KORVEL.LOG"), "l");
        QTRY_COMPARE_WITH_TIMEOUT(db.kindNode(DBMain::Logs)->text(2), QString("1"), KorvelTest::kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(itemNamed(db, DBMain::FlightPlans, "New") && !itemNamed(db, DBMain::FlightPlans, "Gone"),
                                 KorvelTest::kWaitMs);
        QCOMPARE(db.kindNode(DBMain::FlightPlans)->text(2), QString("2"));
        QCOMPARE(db.tree()->currentItem(), kept);
        QVERIFY(picked.isEmpty());
        QVERIFY(pages.isEmpty());
    }

    // A stick whose driver hangs (stopped, not dead), as a failing USB reader
    // or a stalled share: every call there waits in the kernel. The window
    // keeps answering, the tab says the drive does not answer, and it shows
    // the stick's data again by itself once the driver goes on.
    void hungDriveKeepsTheWindowAnswering()
    {
        KorvelTest::ExfatMount stick(QStringLiteral("64M"));
        if (stick.path().isEmpty())
            QSKIP(qPrintable(stick.reason()));
        cleanWorkspace();
        const QString onStick = stick.path() + "/Harlek";
        LogFixtures::write(onStick + "/logs/A", LogFixtures::sydney());
        KorvelTest::HarlekOn harlek(onStick);
        DBMain db;
        QVERIFY(showActivated(db));
        QTRY_COMPARE_WITH_TIMEOUT(db.kindNode(DBMain::Logs)->text(2), QString("1"), KorvelTest::kWaitMs);
        QVERIFY(db.driveNotice()->isHidden());
        const QString size = db.kindNode(DBMain::Logs)->text(3);

        KorvelTest::LoggedTickGaps gaps;
        // Longer than the tab's slowest pace of looks, continued by the kit
        // also if this thread hangs on it.
        QVERIFY2(stick.stopDriver(DBMain::kSlowestLookMs + 5000), qPrintable(stick.reason()));
        QTRY_COMPARE_WITH_TIMEOUT(db.kindNode(DBMain::Logs)->text(3), QString("no answer"), KorvelTest::kWaitMs);
        QVERIFY(stick.driverStopped());
        QCOMPARE(db.harlekNode()->text(3), QString("no answer"));
        QCOMPARE(db.kindNode(DBMain::Thermal)->text(3), QString("no answer"));
        QCOMPARE(db.kindNode(DBMain::Logs)->text(2), QString());
        QTRY_VERIFY_WITH_TIMEOUT(db.driveNotice()->isVisible(), KorvelTest::kWaitMs);
        QCOMPARE(db.driveNotice()->text(), DriveNotice::textFor(onStick));
        QCOMPARE(db.overview()->amountLabel()->text(), QString("0 (without the folders not answering)"));
        QVERIFY(db.overview()->missingLabel()->isHidden());
        // The folders on other drives are listed as ever.
        QCOMPARE(db.kindNode(DBMain::FlightPlans)->text(2), QString("0"));
        QCOMPARE(db.kindNode(DBMain::FlightPlans)->text(3), QString("0 Bytes"));
        KorvelTest::keepShot(&db, "dbmain-drive-hangs");
        // Still said while the tab looks again, until the driver goes on.
        bool said = true;
        QVERIFY(KorvelTest::waitFor([&] {
            const bool stopped = stick.driverStopped();  // before the look: it was stopped then
            said = said && (!stopped || db.kindNode(DBMain::Logs)->text(3) == "no answer");
            return !stopped;
        }));
        QVERIFY(said);
        QTRY_COMPARE_WITH_TIMEOUT(db.kindNode(DBMain::Logs)->text(2), QString("1"), KorvelTest::kWaitMs);
        QCOMPARE(db.kindNode(DBMain::Logs)->text(3), size);
        QCOMPARE(db.harlekNode()->text(3), size);
        QTRY_VERIFY_WITH_TIMEOUT(db.driveNotice()->isHidden(), KorvelTest::kWaitMs);
        QCOMPARE(db.overview()->amountLabel()->text(), QString("1"));
        gaps.stop();
        QVERIFY2(gaps.maxGapMs() <= 200, qPrintable(gaps.describe()));
    }

    // Pages of items on a stick whose driver hangs come at once, and the
    // tab closes and the drives' work is let go while a map load, a log
    // read and the pages' reads wait on it: none of them holds the window
    // or the exit.
    void endsWhileADriveHangs()
    {
        KorvelTest::ExfatMount stick(QStringLiteral("64M"));
        if (stick.path().isEmpty())
            QSKIP(qPrintable(stick.reason()));
        cleanWorkspace();
        const QString onStick = stick.path() + "/Harlek";
        LogFixtures::write(onStick + "/logs/A", LogFixtures::sydney());
        writeFile(onStick + "/trace/T.zt1", "t");
        writeFile(stick.path() + "/map.jpg", "m");
        KorvelTest::HarlekOn harlek(onStick);
        auto db = std::make_unique<DBMain>();
        QVERIFY(showActivated(*db));
        KorvelTest::PromptScript script;

        KorvelTest::LoggedTickGaps gaps;
        // Continued by the kit after a minute at the latest.
        QVERIFY2(stick.stopDriver(60000), qPrintable(stick.reason()));
        auto goOn = qScopeGuard([&stick] { stick.continueDriver(); });
        db->mapLoader()->loadMap("map", stick.path() + "/map.jpg");
        db->logPage()->setLog("A");
        db->tracePage()->setTraceFile("T", onStick + "/trace/T.zt1");
        db->photoTaggerPage()->setData("P");
        db->thermalPage()->showProjectInfo("H");
        QTRY_VERIFY_WITH_TIMEOUT(db->driveNotice()->isVisible(), KorvelTest::kWaitMs);
        QVERIFY(db->mapLoader()->isRunning());
        QVERIFY(db->logPage()->isReading());
        QVERIFY(db->photoTaggerPage()->isReading());
        QVERIFY(db->thermalPage()->isReading());
        QCOMPARE(db->tracePage()->versionLabel()->text(), QString("reading..."));
        gaps.stop();
        QVERIFY2(gaps.maxGapMs() <= 200, qPrintable(gaps.describe()));

        // Let go while the driver is still stopped: nothing waited for it
        // (the kit goes on with it only after a minute).
        db.reset();
        DriveWork::shutdown(500);
        QVERIFY2(stick.driverStopped(), "the tab or the drives' work waited for the stopped drive");
    }

    // A drive failing its reads (EIO) while the folder still stats, as a
    // stick going bad: the same, and the folders again when it reads again.
    void failingReadsAreAPulledDrive()
    {
        FaultyMount drive;
        if (!drive.mounted())
            QSKIP(qPrintable(drive.said()));
        cleanWorkspace();
        const QString root = DBMain::rootOf(DBMain::Logs);
        RootOnDrive linked(drive.path());
        QVERIFY(linked.linked());
        DBMain db;
        QVERIFY(showActivated(db));
        QCOMPARE(db.harlekNode()->text(3), QString("0 Bytes"));
        QVERIFY(db.overview()->missingLabel()->isHidden());

        drive.failReads(true);
        QVERIFY(QFileInfo(root).isDir());
        int err = 0;
        QVERIFY(DBMain::folderGone(root, &err));
        QCOMPARE(err, EIO);
        saysRootGone(db, root, "dbmain-eio");

        drive.failReads(false);
        QTRY_VERIFY_WITH_TIMEOUT(db.overview()->missingLabel()->isHidden(), KorvelTest::kWaitMs);
        QCOMPARE(db.harlekNode()->text(3), QString("0 Bytes"));
    }

    void treeListsEveryKind()
    {
        fillWorkspace();
        DBMain db;
        QVERIFY(refreshed(db));
        QCOMPARE(names(db, DBMain::FlightPlans), QStringList({".hidden", "ROUTE", "Route"}));
        QCOMPARE(names(db, DBMain::Maps), QStringList("a.b"));
        QCOMPARE(names(db, DBMain::Logs), QStringList("2017.05.01"));
        QCOMPARE(names(db, DBMain::PhotoTagger), QStringList("Proj"));
        QCOMPARE(names(db, DBMain::Traces), QStringList("T1"));
        QCOMPARE(names(db, DBMain::Thermal), QStringList("Heat"));
        QCOMPARE(itemNamed(db, DBMain::Logs, "2017.05.01")->text(1), QString("Harlek Log"));
        QCOMPARE(itemNamed(db, DBMain::Logs, "2017.05.01")->text(3), QString("2.0 KB"));
        QCOMPARE(db.kindNode(DBMain::FlightPlans)->text(2), QString("3"));
        QCOMPARE(db.kindNode(DBMain::FlightPlans)->text(3), QString("1024 Bytes"));
        // Harlek: 2048 + 512 + 100 + 412 = 3072; Overview adds 1024 + 2048.
        QCOMPARE(db.harlekNode()->text(3), QString("3.0 KB"));
        QCOMPARE(db.overviewNode()->text(3), QString("6.0 KB"));
        QCOMPARE(db.overview()->amountLabel()->text(), QString("8"));
        QCOMPARE(db.overview()->diskUsageLabel()->text(), QString("6.0 KB"));
        // Fixed nodes in name order.
        QTreeWidgetItem *overview = db.overviewNode();
        QCOMPARE(overview->child(0)->text(0), QString("Flightplans"));
        QCOMPARE(overview->child(1)->text(0), QString("Harlek"));
        QCOMPARE(overview->child(2)->text(0), QString("Maps"));
        QCOMPARE(db.kindNode(DBMain::FlightPlans)->child(0)->text(0), QString(".hidden"));
    }

    void selectionSurvivesARefresh_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("page");
        QTest::newRow("plan") << int(DBMain::FlightPlans) << "ROUTE" << int(DBMain::FlightPlanPage);
        QTest::newRow("map") << int(DBMain::Maps) << "a.b" << int(DBMain::MapPage);
        QTest::newRow("log") << int(DBMain::Logs) << "2017.05.01" << int(DBMain::LogPage);
        QTest::newRow("project") << int(DBMain::PhotoTagger) << "Proj" << int(DBMain::PhotoTaggerPage);
        QTest::newRow("trace") << int(DBMain::Traces) << "T1" << int(DBMain::TracePage);
        QTest::newRow("thermal") << int(DBMain::Thermal) << "Heat" << int(DBMain::ThermalPage);
    }
    void selectionSurvivesARefresh()
    {
        QFETCH(int, kind);
        QFETCH(QString, name);
        QFETCH(int, page);
        fillWorkspace();
        DBMain db;
        QVERIFY(refreshed(db));
        KorvelTest::PromptScript script;  // the log page reports its unreadable log
        db.tree()->setCurrentItem(itemNamed(db, DBMain::Kind(kind), name));
        QTRY_COMPARE_WITH_TIMEOUT(db.pages()->currentIndex(), page, KorvelTest::kWaitMs);
        QVERIFY(refreshed(db));
        QVERIFY(db.tree()->currentItem());
        QCOMPARE(db.tree()->currentItem()->text(0), name);
        QCOMPARE(db.currentName(), name);
        QTRY_COMPARE_WITH_TIMEOUT(db.pages()->currentIndex(), page, KorvelTest::kWaitMs);
        db.tree()->setCurrentItem(db.kindNode(DBMain::Kind(kind)));
        QCOMPARE(db.pages()->currentIndex(), int(DBMain::OverviewPage));
    }

    // The whole tree of kinds must stay usable in a short window; a category
    // row clicked with the mouse brings back the overview.
    void shortWindowShowsTheTreeAndCategoryRowsWork()
    {
        fillWorkspace();
        DBMain db;
        db.resize(1000, 515);  // what the tab gets in a 1000 x 600 main window
        db.show();
        QVERIFY(QTest::qWaitForWindowExposed(&db));
        QVERIFY(refreshed(db));
        QTreeWidget *tree = db.tree();
        const QRect view = tree->viewport()->rect();
        QList<QTreeWidgetItem *> fixed{db.overviewNode(), db.harlekNode()};
        for (int k = 0; k < DBMain::KindCount; ++k)
            fixed << db.kindNode(DBMain::Kind(k));
        for (QTreeWidgetItem *node : fixed) {
            tree->scrollToTop();
            QVERIFY2(view.contains(tree->visualItemRect(node)), qPrintable(node->text(0)));
        }
        QVERIFY(db.pages()->height() >= 150);

        tree->expandAll();
        KorvelTest::PromptScript script;  // the log page reports its unreadable log
        const QList<QPair<QTreeWidgetItem *, int>> clicks{
            {itemNamed(db, DBMain::FlightPlans, "Route"), DBMain::FlightPlanPage},
            {db.kindNode(DBMain::Maps), DBMain::OverviewPage},
            {itemNamed(db, DBMain::Logs, "2017.05.01"), DBMain::LogPage},
            {db.kindNode(DBMain::Logs), DBMain::OverviewPage},
            {itemNamed(db, DBMain::Traces, "T1"), DBMain::TracePage},
            {db.harlekNode(), DBMain::OverviewPage},
            {itemNamed(db, DBMain::Thermal, "Heat"), DBMain::ThermalPage},
            {db.kindNode(DBMain::Thermal), DBMain::OverviewPage},
        };
        for (const auto &click : clicks) {
            tree->scrollToItem(click.first);
            const QRect rect = tree->visualItemRect(click.first);
            QVERIFY2(view.contains(rect), qPrintable(click.first->text(0)));
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
            QVERIFY2(tree->currentItem() == click.first, qPrintable(click.first->text(0)));
            QCOMPARE(db.pages()->currentIndex(), click.second);
        }
    }

    // Every page sits in the stack: nothing is drawn loose over the split.
    void onlyTheSplitShowsOnTheWindow()
    {
        cleanWorkspace();
        DBMain db;
        db.resize(1000, 515);
        db.show();
        QVERIFY(QTest::qWaitForWindowExposed(&db));
        for (QWidget *child : db.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (child->isVisible())
                QVERIFY2(child == db.splitter(), child->metaObject()->className());
        }
    }

    void pagesKeepTheirHeightInATallWindowAndADraggedSplitHolds()
    {
        cleanWorkspace();
        DBMain db;
        db.resize(1600, 1000);
        db.show();
        QVERIFY(QTest::qWaitForWindowExposed(&db));
        // As high as the tallest page asks, no higher: the tree the rest.
        const int wanted = db.pages()->sizeHint().height();
        QVERIFY2(wanted > 400, "no page as tall as the log page");
        QCOMPARE(db.splitter()->sizes().first(), wanted);
        QVERIFY(db.tree()->height() > 400);

        db.resize(1000, 515);
        const int shortPages = db.splitter()->sizes().first();
        QVERIFY(shortPages < 400);
        QVERIFY(db.tree()->height() >= db.splitter()->height() / 3);

        // The operator's own split is kept when the window changes size.
        db.splitter()->setSizes({120, 360});
        emit db.splitter()->splitterMoved(120, 1);
        db.resize(1000, 700);
        QCOMPARE(db.splitter()->sizes().first(), 120);
    }

    void removalDropsTheAmountAtOnce()
    {
        fillWorkspace();
        DBMain db;
        QVERIFY(refreshed(db));
        QFile::remove(in(DBMain::FlightPlans, "Route.zfp"));
        db.wpRemoved("Route");
        db.wpRemoved("Nonexistent");
        QCOMPARE(db.kindNode(DBMain::FlightPlans)->text(2), QString("2"));
        QCOMPARE(db.overview()->amountLabel()->text(), QString("7"));
        QCOMPARE(db.kindNode(DBMain::FlightPlans)->text(3), QString("1024 Bytes"));
        QVERIFY(refreshed(db));
        QCOMPARE(db.kindNode(DBMain::FlightPlans)->text(3), QString("24 Bytes"));
        db.logRenamed("2017.05.01", "renamed");
        QCOMPARE(names(db, DBMain::Logs), QStringList("renamed"));
    }

    // A map renamed in the window whose file then refuses the new name in
    // its description: the user is told, with the file and the reason.
    void mapRenameThatCannotBeWrittenIsSaid()
    {
        cleanWorkspace();
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        const QString file = in(DBMain::Maps, "New.jpg");
        QVERIFY(MapDescription::writeImage(in(DBMain::Maps, "Old.jpg"), picture,
                                           KorvelTest::mapRecord("Old", "x", {10.99, 48.01, 11.01, 48.01, 10.99, 47.99, 11.01, 47.99, 11, 48, 100, 100})));
        DBMain db;
        QVERIFY(refreshed(db));
        QVERIFY(QFile::rename(in(DBMain::Maps, "Old.jpg"), file));
        QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner));
        KorvelTest::PromptScript prompts;
        db.mapRenamed("Old", "New");
        QCOMPARE(names(db, DBMain::Maps), QStringList("New"));
        // Written on the drive's thread: told when it ends.
        QTRY_VERIFY_WITH_TIMEOUT(!DriveWrites::pending(&db), KorvelTest::kWaitMs);
        QCOMPARE(prompts.requests().size(), 1);
        QVERIFY2(prompts.requests().first().text.endsWith(
                     AtomicFile::failureText(file, QString::fromLocal8Bit(strerror(EACCES)))),
                 qPrintable(prompts.requests().first().text));
        QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QVERIFY(QFile::remove(file));
        Data::instance()->updateMapIndex();  // the next tests find no map here
    }

    // The new name goes into the map file on the map stick's drive: with
    // its driver stopped the window keeps answering, and the name is
    // written once the driver goes on.
    void mapRenameOnHungStickKeepsTheWindowAnswering()
    {
        KorvelTest::ExfatMount stick(QStringLiteral("64M"));
        if (stick.path().isEmpty())
            QSKIP(qPrintable(stick.reason()));
        cleanWorkspace();
        KorvelTest::MapsOn maps(stick.path() + "/Maps");
        QVERIFY(QDir().mkpath(stick.path() + "/Maps/Ortho"));
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        const QString file = in(DBMain::Maps, "New.jpg");
        QVERIFY(file.startsWith(stick.path()));
        QVERIFY(MapDescription::writeImage(in(DBMain::Maps, "Old.jpg"), picture,
                                           KorvelTest::mapRecord("Old", "x", {10.99, 48.01, 11.01, 48.01, 10.99, 47.99, 11.01, 47.99, 11, 48, 100, 100})));
        DBMain db;
        db.show();
        QVERIFY(refreshed(db));
        QVERIFY(QFile::rename(in(DBMain::Maps, "Old.jpg"), file));
        KorvelTest::PromptScript prompts;
        const KorvelTest::StickHang renamed = KorvelTest::hang(stick, &db, [&] { db.mapRenamed("Old", "New"); });
        QVERIFY2(renamed.stopped, qPrintable(renamed.why));
        qInfo("map renamed, driver stopped: %s", qPrintable(renamed.gaps));
        QVERIFY2(renamed.maxGapMs < 200, qPrintable(renamed.gaps));
        QTRY_COMPARE_WITH_TIMEOUT(names(db, DBMain::Maps), QStringList("New"), KorvelTest::kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(MapDescription::parse(MapDescription::readText(file)).name(), QString("New"),
                                  KorvelTest::kWaitMs);
        QVERIFY2(prompts.requests().isEmpty(), qPrintable(prompts.texts().join(" | ")));
    }

    void doubleClickOpensPlansMapsAndProjects()
    {
        fillWorkspace();
        writeFile(in(DBMain::Maps, "Up.JPG"), "m");
        DBMain db;
        QVERIFY(refreshed(db));
        QSignalSpy plans(&db, &DBMain::openFlightplan), maps(&db, &DBMain::openMap),
            projects(&db, &DBMain::openPhotoTaggerProject),
            thermal(&db, &DBMain::openThermalProject);
        db.openItem(itemNamed(db, DBMain::FlightPlans, "Route"));
        db.openItem(itemNamed(db, DBMain::Maps, "a.b"));
        db.openItem(itemNamed(db, DBMain::Maps, "Up"));
        db.openItem(itemNamed(db, DBMain::PhotoTagger, "Proj"));
        db.openItem(itemNamed(db, DBMain::Thermal, "Heat"));
        db.openItem(itemNamed(db, DBMain::Logs, "2017.05.01"));
        db.openItem(itemNamed(db, DBMain::Traces, "T1"));
        db.openItem(db.overviewNode());
        QCOMPARE(plans.size(), 1);
        QCOMPARE(plans.first().first().toString(), QString("Route"));
        QCOMPARE(maps.size(), 2);
        QCOMPARE(maps.at(0).first().toString(), in(DBMain::Maps, "a.b.jpg"));
        QCOMPARE(maps.at(1).first().toString(), in(DBMain::Maps, "Up.JPG"));
        QCOMPARE(projects.size(), 1);
        QCOMPARE(thermal.size(), 1);
    }

    void planPageOfANameWithPoints()
    {
        cleanWorkspace();
        QByteArray bytes;
        QDataStream s(&bytes, QIODevice::WriteOnly);
        s.setVersion(12);
        s << QStringLiteral("KorvelWPData") << qint32(192) << qint32(2);
        for (double x : {11.0, 11.5}) {
            s << x << 48.0;
            s.writeRawData(QByteArray(44, '\0').constData(), 44);
        }
        writeFile(in(DBMain::FlightPlans, "a.b.zfp"), bytes);
        writeFile(in(DBMain::FlightPlans, "a.zfp"), "not a plan");
        DBMain db;
        QVERIFY(refreshed(db));
        db.tree()->setCurrentItem(itemNamed(db, DBMain::FlightPlans, "a.b"));
        QCOMPARE(db.pages()->currentIndex(), int(DBMain::FlightPlanPage));
        QCOMPARE(db.flightPlanPage()->nameLabel()->text(), QString("a.b"));
        // Read on the drive's thread.
        QTRY_COMPARE_WITH_TIMEOUT(db.flightPlanPage()->countLabel()->text(), QString("2"), KorvelTest::kWaitMs);
        QCOMPARE(db.flightPlanPage()->locationLabel()->text(), QString("Unknown"));
        QCOMPARE(db.flightPlanPage()->dateLabel()->text(),
                 QFileInfo(in(DBMain::FlightPlans, "a.b.zfp"))
                     .lastModified()
                     .toString("dd. MMMM yyyy hh:mm:ss"));
    }

    void thermalPage()
    {
        cleanWorkspace();
        QDir().mkpath(ThermalPaths::imageFolderPath("Heat"));
        THData project;
        project.projectFile = ThermalPaths::projectFilePath("Heat");
        project.appendImage("a.ara", true, 0, 0, 2);
        QVERIFY(project.saveCurrentProject());
        DBMain db;
        QVERIFY(refreshed(db));
        QSignalSpy opened(&db, &DBMain::openThermalProject);
        db.tree()->setCurrentItem(itemNamed(db, DBMain::Thermal, "Heat"));
        QTRY_VERIFY_WITH_TIMEOUT(!db.thermalPage()->isReading(), KorvelTest::kWaitMs);
        QCOMPARE(db.pages()->currentIndex(), int(DBMain::ThermalPage));
        QCOMPARE(db.pages()->currentWidget(), db.thermalPage());
        QCOMPARE(db.thermalPage()->value(0), QString("Heat"));
        QCOMPARE(db.thermalPage()->value(3), QString("1"));

        db.thermalPage()->openProjectClicked();
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().first().toString(), QString("Heat"));

        // The window's own rename dialog: Cancel keeps the name.
        KorvelTest::whenModal([](QWidget *m) {
            auto *diag = qobject_cast<DBRenameDiag *>(m);
            QVERIFY(diag);
            diag->cancelButton()->click();
        });
        db.thermalPage()->renameButton()->click();
        QCOMPARE(names(db, DBMain::Thermal), QStringList("Heat"));

        KorvelTest::whenModal([](QWidget *m) {
            auto *diag = qobject_cast<DBRenameDiag *>(m);
            QVERIFY(diag);
            QCOMPARE(diag->nameEdit()->text(), QString("Heat"));
            diag->nameEdit()->setText("Warm");
            diag->renameButton()->click();
        });
        db.thermalPage()->renameButton()->click();
        // Told when the drive answers: the page is held till then.
        QTRY_VERIFY_WITH_TIMEOUT(db.thermalPage()->isEnabled(), KorvelTest::kWaitMs);
        QVERIFY(QFile::exists(ThermalPaths::projectFilePath("Warm")));
        QVERIFY(!QFileInfo::exists(in(DBMain::Thermal, "Heat")));
        QCOMPARE(names(db, DBMain::Thermal), QStringList("Warm"));
        QCOMPARE(db.tree()->currentItem()->text(0), QString("Warm"));
        QVERIFY(refreshed(db));
        QCOMPARE(names(db, DBMain::Thermal), QStringList("Warm"));
    }

    void overviewImport()
    {
        cleanWorkspace();
        QTemporaryDir dir;
        const QString archive = dir.path() + "/in.zpx";
        QVERIFY(makeArchive(archive, {{"flightplan/New.zfp", "p"}}));
        SettingsStore &settings = *Data::instance()->settings();
        settings.setValue("Last ZPX Import Path", "/before");
        DBMain db;
        QVERIFY(refreshed(db));
        KorvelTest::PromptScript script;
        script.cancel();
        db.overview()->importButton()->click();
        QCOMPARE(settings.value("Last ZPX Import Path").toString(), QString("/before"));
        QCOMPARE(db.kindNode(DBMain::FlightPlans)->text(2), QString("0"));

        // Twice: the second brings nothing new and still refreshes.
        for (int round = 0; round < 2; ++round) {
            script.path(archive);
            std::function<void(QWidget *)> close = [&close](QWidget *m) {
                if (m->windowTitle() != "Imported ZPX file result") {
                    KorvelTest::whenModal(close);
                    return;
                }
                m->close();
            };
            KorvelTest::whenModal(close);
            if (round == 1)  // a change outside the archive shows up too
                writeFile(in(DBMain::FlightPlans, "Other.zfp"), "o");
            db.overview()->importButton()->click();
            QCOMPARE(settings.value("Last ZPX Import Path").toString(), dir.path());
            QTRY_COMPARE_WITH_TIMEOUT(names(db, DBMain::FlightPlans),
                                      round == 0 ? QStringList("New") : QStringList({"New", "Other"}),
                                      KorvelTest::kWaitMs);
        }
    }
};

KORVEL_TEST_MAIN(TestDBMain)
#include "test_dbmain.moc"
