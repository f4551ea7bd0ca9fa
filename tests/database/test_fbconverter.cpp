/*
 * Tests the log-book export: FBConverterThread reads each log folder in turn and writes one
 * semicolon-separated row per usable log into a CSV after a fixed header, naming unreadable logs
 * in a single error signal. FBConverter::start wraps that worker in a LogExportProgress window,
 * which deletes itself when done and reports the outcome through a prompt. runWorker drives the
 * thread directly and blocks until it ends, while the window tests wait for the window to be
 * deleted. One test holds a log file open so that a cancel arrives while a read is still running.
 * The static sixteen-bit readers are checked on a log built by hand.
 */
#include "database/flightbook/fbconverter.h"
#include "database/flightbook/logexportprogress.h"
#include "core/drive/drivesteps.h"
#include "logfixtures.h"
#include "support/heldfile.h"
#include "support/testkit.h"

#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

using namespace LogFixtures;

namespace {

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as "<missing>", so a book that was never written fails
    // the comparison instead of matching an empty expectation.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Type-1 log: start 2016-03-05 14:07:59.900 UTC, 100 h air time, battery
// records whose first non-zero voltage is 16900 mV and last 16800 mV.
HarlekLogContent fcLog(bool withRecords = true)
{
    HarlekLogContent c;
    c.type = LogTypeFC;
    c.startUTC = 1457186879900LL;
    c.position = Position{48.25, 11.5, 500};
    // In seconds: 360000 / 3600 gives the "100:00:00" flight time expected below.
    c.airTime = 360000.0;
    // Expected in the book with three decimals, as "1.000".
    c.maxDistance = 1.0005;
    c.maxDistance3D = 2.5;
    c.maxHeight = 120;
    c.messages = {harleklog::batteryMessage()};
    if (withRecords)
        c.records = {{12, harleklog::batteryRecord(1, 0, 0, 0)},
                     {12, harleklog::batteryRecord(2, 16900, 10, 0)},
                     {12, harleklog::batteryRecord(3, 16800, -7, 0)}};
    return c;
}

QStringList runWorker(const QString& csv, const QStringList& logs, int cancelAt = 0)
{
    FBConverterThread worker(csv, logs);
    QStringList errors;
    // Direct connections, because the signals come from the worker's thread while this thread is
    // blocked in wait(); queued calls to these lambdas would only arrive after runWorker returned,
    // so the errors and the cancel would be lost.
    QObject::connect(&worker, &FBConverterThread::error, &worker, [&](const QString& e) { errors << e; },
                     Qt::DirectConnection);
    QObject::connect(&worker, &FBConverterThread::processing, &worker, [&](int i, int) {
        // Cancels from inside the worker when processing reports index cancelAt;
        // cancelStopsBeforeTheNextLog passes 3 and expects exactly three rows.
        if (i == cancelAt)
            worker.cancelIt();
    }, Qt::DirectConnection);
    worker.start();
    worker.wait();
    return errors;
}

// Every book starts with this header, and each row ends in ";" before its line feed, just as the
// header does.
const QByteArray kHeader = "Date & Time (UTC);Log Directory;Flight time;Start Longitude;Start Latitude;"
                           "Maximal Distance 2D;Maximal Distance 3D;Maximal Height;Battery Voltage Start;"
                           "Battery Voltage End;Used capacity;\n";

} // namespace

class TestFBConverter : public QObject
{
    Q_OBJECT

private slots:
    void logBookRows()
    {
        QTemporaryDir dir;
        const QString basic = write(dir.filePath("sydney"), sydney());
        const QString fc = write(dir.filePath("fc"), fcLog());
        HarlekLogContent grounded = sydney();
        grounded.airTime = 0.0;
        const QString noAir = write(dir.filePath("grounded"), grounded);
        HarlekLogContent noFix = sydney();
        noFix.startUTC = kGpsEpochMs;
        const QString noTime = write(dir.filePath("nofix"), noFix);
        const QString broken = dir.filePath("broken");
        QDir().mkpath(broken);
        const QString noBattery = write(dir.filePath("nobattery"), fcLog(false));
        HarlekLogContent endless = sydney();
        endless.airTime = 1e300;
        const QString tooLong = write(dir.filePath("endless"), endless);

        const QString csv = dir.filePath("book.csv");
        // Rows follow the input order; the grounded log and the one whose start time is the GPS
        // epoch are left out without any error.
        const QStringList errors = runWorker(csv, {basic, noAir, fc, noTime, broken, noBattery, tooLong});
        // The basic log has no battery columns, while the type-1 log adds 16.900 and 16.800 volts
        // and -7 as used capacity.
        const QByteArray expected = kHeader
            + "05-03-2016 14:07;" + basic.toUtf8() + ";00:00:59;151.2152967000;-33.8567844000;75.250;80.500;120.000;\n"
            + "05-03-2016 14:07;" + fc.toUtf8() + ";100:00:00;11.5000000000;48.2500000000;1.000;2.500;120.000;"
              "16.900;16.800;-7;\n";
        QCOMPARE(readFile(csv), expected);
        // The unreadable logs are named once, together.
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors.at(0).contains("broken"));
        QVERIFY(errors.at(0).contains("nobattery"));
        QVERIFY(errors.at(0).contains("endless"));
        QVERIFY(errors.at(0).contains("has no data!"));
    }

    void emptyListGivesHeaderOnly()
    {
        QTemporaryDir dir;
        QVERIFY(runWorker(dir.filePath("empty.csv"), {}).isEmpty());
        // An empty list writes just the header and raises no error.
        QCOMPARE(readFile(dir.filePath("empty.csv")), kHeader);
    }

    void unwritableFileIsReported()
    {
        QTemporaryDir dir;
        // The folder does not exist, so the book cannot be opened; the single error names the
        // file.
        const QStringList errors = runWorker(dir.filePath("no/such/folder.csv"), {});
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors.at(0).contains("folder.csv"));
    }

    void cancelStopsBeforeTheNextLog()
    {
        QTemporaryDir dir;
        QStringList logs;
        for (int i = 0; i < 5; ++i)
            logs << write(dir.filePath(QString("log%1").arg(i)), sydney());
        const QString csv = dir.filePath("book.csv");
        runWorker(csv, logs, 3);
        const QList<QByteArray> lines = readFile(csv).split('\n');
        // With cancelAt 3, log0 to log2 are written and log3 onward are not.
        QCOMPARE(lines.size(), 1 + 3 + 1);  // header, three logs, empty rest after the last line feed
        QVERIFY(lines.at(3).contains("log2"));
    }

    void sixteenBitReaders()
    {
        zephrinLog::ZephrinLog log;
        log.addMessageInfo(std::make_shared<zephrinLog::ZephrinLogMessageInfo>(
            12, "ZEPH_MSG_BATTERY_STATE",
            std::vector<zephrinLog::ZephrinLogVariableInfo>{{"voltage", zephrinLog::TypeUInt16, 0},
                                                            {"usedCapacity", zephrinLog::TypeInt16, 2},
                                                            {"far", zephrinLog::TypeInt16, 6}}));
        // Returns the LogException text, or an empty string when nothing was thrown.
        auto message = [&](auto fn) -> QString {
            try {
                fn();
            } catch (const LogException& e) {
                return QString::fromStdString(e.what());
            }
            return QString();
        };
        // No record has been added yet, so even a declared variable has no data.
        QCOMPARE(message([&] { FBConverterThread::lastUInt16Value(log, "ZEPH_MSG_BATTERY_STATE", "voltage"); }),
                 QString("Message \"ZEPH_MSG_BATTERY_STATE\" has no data!"));
        log.addRecord(12, harleklog::batteryRecord(5, 16800, -2, 0));
        log.addRecord(12, harleklog::batteryRecord(6, 40000, -300, 0));
        // 40000 is beyond the int16 range, so it only reads back right as unsigned; both readers
        // take the last record.
        QCOMPARE(FBConverterThread::lastUInt16Value(log, "ZEPH_MSG_BATTERY_STATE", "voltage"), 40000u);
        QCOMPARE(FBConverterThread::lastInt16Value(log, "ZEPH_MSG_BATTERY_STATE", "usedCapacity"), -300);
        // Each reader checks the variable's declared type and throws on a mismatch.
        QCOMPARE(message([&] { FBConverterThread::lastInt16Value(log, "ZEPH_MSG_BATTERY_STATE", "voltage"); }),
                 QString("Types dont match on \"voltage\" in \"ZEPH_MSG_BATTERY_STATE\""));
        QCOMPARE(message([&] { FBConverterThread::lastUInt16Value(log, "ZEPH_MSG_BATTERY_STATE", "usedCapacity"); }),
                 QString("Types dont match on \"usedCapacity\" in \"ZEPH_MSG_BATTERY_STATE\""));
        // A six-byte record has no word at offset 6.
        QVERIFY(!message([&] { FBConverterThread::lastInt16Value(log, "ZEPH_MSG_BATTERY_STATE", "far"); }).isEmpty());
    }

    // The book written is said so, as the other exports say theirs.
    void aWrittenBookIsSaid()
    {
        QTemporaryDir dir;
        const QStringList logs{write(dir.filePath("log0"), sydney()), write(dir.filePath("log1"), fcLog())};
        const QString csv = dir.filePath("book.csv");
        KorvelTest::PromptScript prompts;
        // The window deletes itself when it is done, which nulls the QPointer.
        QPointer<LogExportProgress> window = FBConverter::start(csv, logs);
        QVERIFY(KorvelTest::waitFor([&] { return !window; }));
        QCOMPARE(prompts.requests().size(), 1);
        QCOMPARE(prompts.requests().first().title, QString("Log book written"));
        QCOMPARE(prompts.requests().first().text, QString("The log book \"%1\" was written.").arg(csv));
        // The header plus one row for each of the two logs.
        QCOMPARE(readFile(csv).count('\n'), 3);
    }

    // Escape (and Cancel) while a log is read on its drive's thread: the
    // window says it cancels and stays until that read ended; the lines read
    // so far are written, that log's too when its drive answered in time.
    void escapeCancelsAndWaits()
    {
        QTemporaryDir dir;
        QStringList logs;
        for (int i = 0; i < 3; ++i)
            logs << write(dir.filePath(QString("log%1").arg(i)), sydney());
        const QString csv = dir.filePath("book.csv");
        // Holds the second log's file so its read blocks on the drive's thread until the file is
        // released.
        KorvelTest::HeldFile held(logs.at(1) + "/KORVEL.LOG");
        QVERIFY(held.ok());
        KorvelTest::PromptScript prompts;
        QPointer<LogExportProgress> window = FBConverter::start(csv, logs);
        QCOMPARE(window->windowTitle(), QString("Create log book"));
        QVERIFY(!window->isModal());
        // Waits until the worker is really blocked in that read before Escape is pressed.
        QVERIFY(KorvelTest::waitFor([&] { return held.readers() > 0; }));
        // Taken before Escape: when late is set, the held log counts as unread and is listed as
        // missing along with the third; otherwise only the third is missing.
        const bool late = window->steps()->isLate();
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->text(), QString("Cancelling..."));
        // Releases the file so the blocked read can finish and the window can close.
        QVERIFY(held.letWhole());
        QVERIFY(KorvelTest::waitFor([&] { return !window; }));
        // What the book holds is said.
        QCOMPARE(prompts.requests().size(), 1);
        QCOMPARE(prompts.requests().first().title, QString("Export cancelled"));
        QCOMPARE(prompts.requests().first().text,
                 QString("The export was cancelled. The log book \"%1\" was written with the logs read before.\n\n"
                         "These logs were not read and are missing in the log book:\n%2")
                     .arg(csv, QStringList(logs.mid(late ? 1 : 2)).join('\n')));
        const QList<QByteArray> lines = readFile(csv).split('\n');
        QCOMPARE(lines.size(), 1 + (late ? 1 : 2) + 1);
        // The third log is never read.
        QVERIFY(!readFile(csv).contains("log2"));
    }
};

KORVEL_TEST_MAIN(TestFBConverter)
#include "test_fbconverter.moc"
