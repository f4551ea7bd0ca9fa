// The aircraft log page: what it shows of a log, its failures, delete and
// rename.
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include "core/data.h"
#include "database/dbharleklog.h"
#include "database/dbrenamediag.h"
#include "logfixtures.h"
#include "support/testkit.h"

namespace {

// Every test writes its logs into this folder, and setLog takes a log's folder name relative to
// it, such as "2017.05.01" for logs() + "/2017.05.01".
QString logs() { return Data::instance()->harlekSDPath() + "/logs"; }

// The page's log read, its figures or failure shown.
bool read(const DBHarlekLog &page)
{
    // Polls until the page's read has ended. Callers QVERIFY the result, so a false return fails
    // the test.
    return KorvelTest::waitFor([&] { return !page.isReading(); });
}

QStringList values(const DBHarlekLog &page)
{
    QStringList out;
    // Collects the texts of the eight value rows in order. Row 0 is the log's name and row 7 the
    // flight time, as the tests below compare them.
    for (int i = 0; i < 8; ++i)
        out << page.value(i)->text();
    return out;
}

}  // namespace

class TestDBHarlekLog : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // Runs before each test. Removing and recreating the logs folder means no log or cut file
        // from an earlier test is read.
        QDir(logs()).removeRecursively();
        QDir().mkpath(logs());
    }

    void flightTime_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        // 3725.9 s is 3600 + 120 + 5.9, shown as 01:02:05: the fraction is dropped, not rounded up
        // to 06. Likewise 0.4 s gives 00:00:00.
        QTest::newRow("1 h 2 min 5.9 s") << 3725.9 << "01:02:05";
        QTest::newRow("0.4 s") << 0.4 << "00:00:00";
        // Hours do not wrap. 360000 / 3600 gives 100, shown with three digits.
        QTest::newRow("100 h") << 360000.0 << "100:00:00";
    }
    void flightTime()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(DBHarlekLog::flightTimeText(seconds), text);
    }

    void showsTheLog()
    {
        HarlekLogContent c = LogFixtures::sydney();
        // The position's first number appears in value(5) and its second in value(4), each with
        // twelve decimals.
        c.position = Position{48.1, 11.5, 500};
        c.airTime = 3725.9;
        LogFixtures::write(logs() + "/2017.05.01", c);
        DBHarlekLog page;
        // Before any log is set, row 3 already reads "0".
        QCOMPARE(page.value(3)->text(), QString("0"));
        KorvelTest::PromptScript script;
        page.setLog("2017.05.01");
        QVERIFY(read(page));
        // A well-formed log raises no prompt at all.
        QCOMPARE(script.requests().size(), 0);
        QCOMPARE(values(page),
                 QStringList({"2017.05.01",
                              QDateTime::fromMSecsSinceEpoch(*c.startUTC, Qt::UTC).toString(Qt::TextDate),
                              "Harlek 8", "Unknown", "11.500000000000", "48.100000000000", "2",
                              "01:02:05"}));
    }

    // An empty folder, and a log whose files end inside their first lines:
    // the reader's message with the folder, "-" everywhere else, and no crash.
    void unreadableLogs_data()
    {
        // A cut of -1 writes no files, so the folder is empty. A cut of 7 truncates each of the
        // fixture's files.
        QTest::addColumn<int>("cut");  // -1: no log at all
        QTest::newRow("no log") << -1;
        QTest::newRow("cut in the first lines") << 7;
    }
    void unreadableLogs()
    {
        QFETCH(int, cut);
        const QString folder = logs() + "/Broken";
        QDir().mkpath(folder);
        if (cut >= 0) {
            LogFixtures::write(folder, LogFixtures::sydney());
            for (const QFileInfo &fi : QDir(folder).entryInfoList(QDir::Files)) {
                QFile f(fi.filePath());
                // qMin keeps resize from growing a file that is already shorter than the cut.
                QVERIFY(f.resize(qMin<qint64>(cut, fi.size())));
            }
        }
        DBHarlekLog page;
        KorvelTest::PromptScript script;
        page.setLog("Broken");
        QVERIFY(read(page));
        QCOMPARE(values(page), QStringList({"Broken", "-", "-", "-", "-", "-", "-", "-"}));
        QCOMPARE(script.requests().size(), 1);
        // The prompt's text must end with ": " and the log's path.
        QVERIFY2(script.requests().first().text.endsWith(": " + page.logPath()),
                 qPrintable(script.requests().first().text));
        // The message must also hold text before the path, so it is longer than the path plus the
        // two characters of ": ".
        QVERIFY(script.requests().first().text.size() > page.logPath().size() + 2);
    }

    // Files cut short further on: what they hold is shown, and said to be cut.
    void cutShortLog()
    {
        const QString folder = logs() + "/Cut";
        LogFixtures::write(folder, LogFixtures::sydney());
        QFile records(folder + "/KORVEL.LOG");
        // Dropping 5 bytes from the end of KORVEL.LOG leaves its last record unfinished.
        QVERIFY(records.resize(records.size() - 5));  // inside the last point
        DBHarlekLog page;
        KorvelTest::PromptScript script;
        page.setLog("Cut");
        QVERIFY(read(page));
        QCOMPARE(script.requests().size(), 0);
        QCOMPARE(page.value(6)->text(), QString("2"));
        // Whatever was read is shown: two points and 59 s. The cut is noted after the time, naming
        // the file and the line where it ends, and raises no prompt.
        QCOMPARE(page.value(7)->text(), QString("00:00:59  (log cut short: KORVEL.LOG ends inside line 7)"));

        // Both files cut after 40 bytes: the start time is cut off the marker.
        for (const QFileInfo &fi : QDir(folder).entryInfoList(QDir::Files)) {
            QFile f(fi.filePath());
            // 40 bytes leaves too little for the start time, so row 1 shows the kGpsEpochMs
            // instant instead.
            QVERIFY(f.resize(40));
        }
        page.setLog("Cut");
        QVERIFY(read(page));
        QCOMPARE(script.requests().size(), 0);
        QCOMPARE(page.value(1)->text(), QDateTime::fromMSecsSinceEpoch(kGpsEpochMs, Qt::UTC).toString(Qt::TextDate));
        QCOMPARE(page.value(7)->text(),
                 QString("00:00:00  (log cut short: KORVEL.IFO ends inside line 3; KORVEL.LOG ends inside line 2)"));
    }

    void deleteALog_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("no") << int(QMessageBox::No) << false;
        QTest::newRow("yes") << int(QMessageBox::Yes) << true;
    }
    void deleteALog()
    {
        QFETCH(int, answer);
        QFETCH(bool, deleted);
        // The links inside the log folder point to a file and a folder outside it. After a Yes,
        // both targets must still exist, so the delete removes the links without following them.
        QTemporaryDir outside;
        QFile target(outside.path() + "/keep");
        QVERIFY(target.open(QIODevice::WriteOnly));
        target.write("keep");
        target.close();
        const QString folder = logs() + "/L";
        LogFixtures::write(folder, LogFixtures::sydney());
        QVERIFY(QFile::link(outside.path(), folder + "/linkdir"));
        QVERIFY(QFile::link(target.fileName(), folder + "/linkfile"));
        DBHarlekLog page;
        page.setLog("L");
        QSignalSpy spy(&page, &DBHarlekLog::logDeleted);
        KorvelTest::PromptScript script;
        // The scripted answer to the "Confirm deletion" box decides whether the folder goes.
        script.button(answer);
        page.deleteButton()->click();
        QCOMPARE(script.requests().first().title, QString("Confirm deletion"));
        // Told when the drive answers: the page is held till then.
        QTRY_VERIFY_WITH_TIMEOUT(page.isEnabled(), KorvelTest::kWaitMs);
        QCOMPARE(QFileInfo::exists(folder), !deleted);
        // logDeleted is emitted only when the folder was actually removed.
        QCOMPARE(spy.size(), deleted ? 1 : 0);
        QVERIFY(QFile::exists(target.fileName()));
        QCOMPARE(QDir(outside.path()).entryList(QDir::Files), QStringList("keep"));
    }

    void renameThenExportUnderTheNewPath_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("box");
        QTest::newRow("free name") << "Renamed" << "";
        QTest::newRow("taken name") << "Other" << "Can't rename Harlek log";
        // An empty name makes the modal handler click Cancel instead of typing.
        QTest::newRow("cancelled") << "" << "";
    }
    void renameThenExportUnderTheNewPath()
    {
        QFETCH(QString, typed);
        QFETCH(QString, box);
        LogFixtures::write(logs() + "/L", LogFixtures::sydney());
        // A folder named "Other" already exists, so renaming to it is refused with the "Can't
        // rename" box.
        QDir().mkpath(logs() + "/Other");
        DBHarlekLog page;
        page.setLog("L");
        QSignalSpy spy(&page, &DBHarlekLog::logRenamed);
        KorvelTest::PromptScript script;
        KorvelTest::whenModal([typed](QWidget *w) {
            auto *d = qobject_cast<DBRenameDiag *>(w);
            if (typed.isEmpty())
                return d->cancelButton()->click();
            d->nameEdit()->setText(typed);
            d->renameButton()->click();
        });
        page.renameButton()->click();
        // Told when the drive answers: the page is held till then. Its
        // figures, still being read when the folder was renamed on a slow
        // machine, come in too, with no word of an unreadable log.
        QTRY_VERIFY_WITH_TIMEOUT(page.isEnabled() && !page.isReading(), KorvelTest::kWaitMs);
        // On failure, every prompt text is shown, joined with " | ".
        QVERIFY2(script.requests().size() == (box.isEmpty() ? 0 : 1), qPrintable(script.texts().join(" | ")));
        // After any of the three outcomes, the flight time from the earlier read is still shown.
        QCOMPARE(page.value(7)->text(), QString("00:00:59"));
        const bool renamed = typed == "Renamed";
        QCOMPARE(spy.size(), renamed ? 1 : 0);
        QCOMPARE(page.value(0)->text(), QString(renamed ? "Renamed" : "L"));
        // logPath follows the rename only when it succeeded. Otherwise it still points at L, which
        // must remain a folder.
        QCOMPARE(QDir(page.logPath()).absolutePath(),
                 QDir(logs() + (renamed ? "/Renamed" : "/L")).absolutePath());
        QVERIFY(QFileInfo(page.logPath()).isDir());
    }

    void tagImagesAndArchiveExport()
    {
        LogFixtures::write(logs() + "/L", LogFixtures::sydney());
        DBHarlekLog page;
        page.setLog("L");
        QSignalSpy tag(&page, &DBHarlekLog::createPTproject), update(&page, &DBHarlekLog::updateDB);
        page.tagButton()->click();
        // createPTproject carries the log's folder name.
        QCOMPARE(tag.first().first().toString(), QString("L"));
        // The dialog opened by the zpx button is rejected, yet updateDB is still emitted once.
        KorvelTest::whenModal([](QWidget *w) { qobject_cast<QDialog *>(w)->reject(); });
        page.zpxButton()->click();
        QCOMPARE(update.size(), 1);
    }
};

KORVEL_TEST_MAIN(TestDBHarlekLog)
#include "test_dbharleklog.moc"
