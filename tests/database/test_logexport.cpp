/*
 * Tests the flight-log export code: the GPX and KML documents built from a fixture log, the
 * thinning of path points by time, and the GPX and KML export dialogs. Helpers in the anonymous
 * namespace find widgets by their text, build a GPX record from a fixture folder, run external
 * tools on written files, and cancel progress windows through an application-wide event filter.
 * Each dialog test first scripts the answers to the file or folder prompt. It then registers a
 * whenModal callback that clicks Browse and Export, and only then constructs the dialog, so the
 * callback is in place when the dialog's modal window shows. Each test finally checks the recorded
 * prompt requests, the files written and the saved last export path.
 */
#include "atomicfile/atomicfile.h"
#include "database/flightbook/fbgpxexportdiag.h"
#include "database/flightbook/fbkmlexportdiag.h"
#include "database/flightbook/logexport.h"
#include "database/flightbook/logexportprogress.h"
#include "core/data.h"
#include "logfixtures.h"
#include "support/testkit.h"

#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

using namespace LogFixtures;

namespace {

// Returns an empty array when the file cannot be opened, so callers that need content check
// isEmpty to tell a missing fixture from a mismatch.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// Searches every descendant push button for an exact text match and returns the first one, or
// nullptr. Callers dereference the result directly, so labels must match exactly.
QPushButton* button(QWidget* w, const QString& text)
{
    for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// Same exact-text search as button, over check boxes.
QCheckBox* checkBox(QWidget* w, const QString& text)
{
    for (QCheckBox* b : w->findChildren<QCheckBox*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// Builds the record from flight path 0, thinned with a step of 100, plus the start time and photo
// tags. gpxDocument of this record must equal sydney.gpx, and the one-log dialog test expects the
// same bytes from the dialog.
LogExport::GPXExportRecord sydneyRecord(const QString& folder)
{
    HarlekLog log(folder.toStdString());
    LogExport::GPXExportRecord r;
    r.startTime = log.timeUTC();
    r.photoTags = log.photoTags();
    r.pathPoints = LogExport::thinPathPoints(log.flightPath(0), 100);
    return r;
}

// Runs a tool on a file; returns its exit code (-1 when it did not run).
int runTool(const QString& program, const QStringList& args, QByteArray* output = nullptr)
{
    // Merging the channels puts a tool's messages in output whichever stream it writes to. The
    // "validates" check relies on this.
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // waitForFinished also returns false when the program could not start, so a missing tool gives
    // -1, as a timeout does.
    if (!p.waitForFinished(KorvelTest::kWaitMs))
        return -1;
    if (output)
        *output = p.readAll();
    // A crash also counts as -1, so only a normal exit reports its own code.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Presses Cancel on every export's window as soon as it shows.
class ProgressCanceller : public QObject
{
public:
    // The filter sits on the application, so it sees the Show event of every object, not just one
    // window's. The destructor removes it so later tests are not affected.
    ProgressCanceller() { qApp->installEventFilter(this); }
    ~ProgressCanceller() override { qApp->removeEventFilter(this); }
    // Text of the last progress window that showed, read by the test after the export ends.
    QString label;

protected:
    // The label is read before Cancel is clicked, since the window may change once cancelled.
    // Returning false lets the Show event still reach the window.
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show)
            if (auto* p = qobject_cast<LogExportProgress*>(o)) {
                label = p->text();
                p->cancelButton()->click();
            }
        return false;
    }
};

// The export the dialog started ended (its window went), its result told.
template <typename Dialog>
bool ended(const Dialog& dialog)
{
    // True once the dialog's progress() returns null while waitFor polls. The dialog must stay
    // alive during the call; a temporary passed here lives until the end of the full expression.
    return KorvelTest::waitFor([&] { return !dialog.progress(); });
}

} // namespace

class TestLogExport : public QObject
{
    Q_OBJECT

private slots:
    // Compares the document built in memory, without the file-writing path, against the checked-in
    // fixture byte for byte.
    void gpxDocumentMatchesExpectedBytes()
    {
        QTemporaryDir dir;
        const QString log = write(dir.filePath("sydney"), sydney());
        const QByteArray gpx = LogExport::gpxDocument(sydneyRecord(log));
        const QByteArray expected = readFile(KorvelTest::sourcePath("tests/database/data/sydney.gpx"));
        // Guards against a missing fixture, since readFile yields empty on any open failure.
        QVERIFY(!expected.isEmpty());
        if (gpx != expected) {
            QFile out(dir.filePath("actual.gpx"));
            out.open(QIODevice::WriteOnly);
            out.write(gpx);
            out.flush();
            // Compared as strings so a failure prints readable XML instead of raw bytes.
            QCOMPARE(QString::fromUtf8(gpx), QString::fromUtf8(expected));
        }
    }

    void gpxPassesSchemaAndGpsbabel()
    {
        QTemporaryDir dir;
        const QString log = write(dir.filePath("sydney"), sydney());
        const QString file = dir.filePath("sydney.gpx");
        QString error;
        // createGPXFile returns false on failure and fills error, which becomes the failure
        // message.
        QVERIFY2(FBGPXExportDiag::createGPXFile(sydneyRecord(log), file.toStdString(), &error), qPrintable(error));
        QByteArray out;
        // Validates against the GPX 1.1 schema; xmllint must exit 0 and its output must say the
        // file validates.
        QCOMPARE(runTool("xmllint", {"--noout", "--schema", KorvelTest::sourcePath("tests/database/data/gpx11.xsd"), file}, &out), 0);
        QVERIFY2(out.contains("validates"), out.constData());
        // An empty track and no waypoints are valid too.
        const QString empty = dir.filePath("empty.gpx");
        // A default-constructed record has no path points and no photo tags. The file must still
        // validate, with one empty trkseg and no wpt element.
        QVERIFY(FBGPXExportDiag::createGPXFile(LogExport::GPXExportRecord(), empty.toStdString()));
        QCOMPARE(runTool("xmllint", {"--noout", "--schema", KorvelTest::sourcePath("tests/database/data/gpx11.xsd"), empty}), 0);
        const QByteArray emptyGpx = readFile(empty);
        QVERIFY(emptyGpx.contains("    <trk>\n        <trkseg/>\n    </trk>\n</gpx>\n"));
        QVERIFY(!emptyGpx.contains("<wpt"));

        // gpsbabel reads both camera triggers and the three kept track points.
        QCOMPARE(runTool("gpsbabel", {"-w", "-i", "gpx", "-f", file, "-o", "unicsv", "-F", "-"}, &out), 0);
        // A trigger's latitude and longitude from the fixture must appear in the CSV.
        QVERIFY2(out.contains("-33.856810") && out.contains("151.215311"), out.constData());
        // unicsv writes a header line plus one line per waypoint, hence 1 + 2 for the two
        // triggers; the track count below is 1 + 3 the same way.
        QCOMPARE(out.trimmed().split('\n').size(), 1 + 2);
        QCOMPARE(runTool("gpsbabel", {"-t", "-i", "gpx", "-f", file, "-o", "unicsv", "-F", "-"}, &out), 0);
        QCOMPARE(out.trimmed().split('\n').size(), 1 + 3);
    }

    // The target's folder does not exist. The call must fail, name the path in error, and leave no
    // file behind.
    void createGpxFileReportsFailure()
    {
        QTemporaryDir dir;
        QString error;
        QVERIFY(!FBGPXExportDiag::createGPXFile(LogExport::GPXExportRecord(),
                                                dir.filePath("missing/x.gpx").toStdString(), &error));
        QVERIFY(error.contains("missing/x.gpx"));
        QVERIFY(!QFile::exists(dir.filePath("missing/x.gpx")));
    }

    // Goes through createKMLFile, the file-writing path, then checks that the result equals the
    // fixture and that xmllint finds it well formed (no schema here).
    void kmlDocumentMatchesExpectedBytes()
    {
        QTemporaryDir dir;
        const QString log = write(dir.filePath("sydney"), sydney());
        const QString file = dir.filePath("sydney.kml");
        QString error;
        QVERIFY2(FBKMLExportDiag::createKMLFile(log, file, &error), qPrintable(error));
        const QByteArray kml = readFile(file);
        const QByteArray expected = readFile(KorvelTest::sourcePath("tests/database/data/sydney.kml"));
        QVERIFY(!expected.isEmpty());
        QCOMPARE(QString::fromUtf8(kml), QString::fromUtf8(expected));
        QCOMPARE(runTool("xmllint", {"--noout", file}), 0);
    }

    // Each row gives one flight mode per point, the expected style of each run, and the coordinate
    // count of each run. In "3 3 2 2 3" the runs are {3,3}, {2,2}, {3}, so the counts are 2, 2, 1:
    // a run does not repeat the last point of the one before. Across the rows, mode 1 maps to red,
    // 2 to yellow and 3 to green, while the unknown mode 4 maps to blue.
    void kmlRunsFollowTheFlightMode_data()
    {
        QTest::addColumn<QList<int>>("modes");
        QTest::addColumn<QStringList>("styles");
        QTest::addColumn<QList<int>>("tuples");
        QTest::newRow("3 3 2 2 3") << QList<int>{3, 3, 2, 2, 3}
                                   << QStringList{"#greenlineStyle", "#yellowlineStyle", "#greenlineStyle"}
                                   << QList<int>{2, 2, 1};
        QTest::newRow("unknown mode") << QList<int>{4, 4, 4} << QStringList{"#bluelineStyle"} << QList<int>{3};
        QTest::newRow("manual, height") << QList<int>{1, 2} << QStringList{"#redlineStyle", "#yellowlineStyle"}
                                        << QList<int>{1, 1};
        QTest::newRow("no points") << QList<int>{} << QStringList{} << QList<int>{};
    }
    void kmlRunsFollowTheFlightMode()
    {
        QFETCH(QList<int>, modes);
        QFETCH(QStringList, styles);
        QFETCH(QList<int>, tuples);
        std::vector<PathPoint> path;
        // One point per mode, one second apart, with the latitude rising so no two points share
        // coordinates.
        for (int i = 0; i < modes.size(); ++i)
            path.push_back(point(1457186880000LL + i * 1000, 48 + i * 0.001, 11.5, 500, modes.at(i)));
        // No photo tags are passed, so the Photos folder stays empty.
        const QString kml = QString::fromUtf8(LogExport::kmlDocument({}, path));
        // Matching starts at the Flight Path folder so placemarks elsewhere in the document are
        // not taken for runs.
        const int folder = kml.indexOf("<name>Flight Path</name>");
        QVERIFY(folder > 0);
        const QString runs = kml.mid(folder);
        // Captures run number, style URL and coordinates text. The lazy [\s\S]*? stops each match
        // at its own coordinates element instead of running on to a later run's.
        QRegularExpression placemark("<name>Korvel Harlek 8 Flight Path (\\d+)</name>\\s*<styleUrl>([^<]*)</styleUrl>"
                                     "[\\s\\S]*?<coordinates>([^<]*)</coordinates>");
        auto it = placemark.globalMatch(runs);
        int n = 0;
        while (it.hasNext()) {
            const auto m = it.next();
            QCOMPARE(m.captured(1).toInt(), n + 1);
            QCOMPARE(m.captured(2), styles.at(n));
            const QString coords = m.captured(3);
            // Every tuple, the last included, is followed by a space.
            QVERIFY(coords.endsWith(' '));
            // SkipEmptyParts drops the empty piece after that trailing space, so the count equals
            // the tuples.
            QCOMPARE(coords.split(' ', Qt::SkipEmptyParts).size(), tuples.at(n));
            ++n;
        }
        // Exactly one run per expected style; the "no points" row expects none.
        QCOMPARE(n, styles.size());
        // The photo folder holds only its name when there are no triggers.
        QVERIFY(kml.contains(QRegularExpression("<Folder>\\s*<name>Photos</name>\\s*</Folder>")));
    }

    void kmlPhotoTimesAreUtc()
    {
        // The tag's time has 900 ms past the second, but the expected <when> shows whole seconds
        // with a Z suffix. The coordinates come out longitude first, then latitude, then altitude,
        // with twelve decimals each.
        const QString kml = QString::fromUtf8(LogExport::kmlDocument({tag(1457186879900LL, -1.5, 2.25, 3.0)}, {}));
        QVERIFY(kml.contains("<name>trigger 1</name>"));
        QVERIFY(kml.contains("<when>2016-03-05T14:07:59Z</when>"));
        QVERIFY(kml.contains("<coordinates>2.250000000000,-1.500000000000,3.000000000000</coordinates>"));
    }

    // The rows agree with this rule: a point is kept when its time minus the last kept time is
    // greater than step, starting from zero. "edge", step 100: 1000 is kept (1000 > 100); 1050 and
    // 1100 are not (50 and 100); 1150 is kept (150); 1201 is not (51); 1251 is kept (101). In the
    // second row 100 is dropped because 100 is not greater than 100. An empty input gives an empty
    // output.
    void thinning_data()
    {
        QTest::addColumn<QList<qint64>>("times");
        QTest::addColumn<qint64>("step");
        QTest::addColumn<QList<qint64>>("kept");
        QTest::newRow("edge") << QList<qint64>{1000, 1050, 1100, 1150, 1201, 1251} << qint64(100)
                              << QList<qint64>{1000, 1150, 1251};
        QTest::newRow("first point not past step") << QList<qint64>{100, 150, 201} << qint64(100)
                                                   << QList<qint64>{150};
        QTest::newRow("step 1 keeps 1 ms apart? no") << QList<qint64>{10, 11, 12, 14} << qint64(1)
                                                     << QList<qint64>{10, 12, 14};
        QTest::newRow("empty") << QList<qint64>{} << qint64(100) << QList<qint64>{};
    }
    void thinning()
    {
        QFETCH(QList<qint64>, times);
        QFETCH(qint64, step);
        QFETCH(QList<qint64>, kept);
        std::vector<PathPoint> pts;
        for (qint64 t : times) {
            // Only time is set, since thinning is checked on times alone.
            PathPoint p;
            p.time = t;
            pts.push_back(p);
        }
        QList<qint64> got;
        for (const PathPoint& p : LogExport::thinPathPoints(pts, step))
            got << p.time;
        QCOMPARE(got, kept);
    }

    void gpxDialogExportsOneLog()
    {
        QTemporaryDir dir;
        const QString log = write(dir.filePath("sydney"), sydney());
        KorvelTest::PromptScript prompts;
        prompts.path(dir.filePath("track"));  // no extension: .gpx is added
        // Before Browse, Export is disabled and the path field is read-only. The point-step spin
        // box (range 1 to 1000) is enabled only while "Export Flight Path" is checked.
        KorvelTest::whenModal([](QWidget* w) {
            auto* path = w->findChild<QLineEdit*>("path");
            QVERIFY(path->isReadOnly());
            QVERIFY(!button(w, "Export")->isEnabled());
            auto* spin = w->findChild<QSpinBox*>();
            QVERIFY(!spin->isEnabled());
            QCOMPARE(spin->minimum(), 1);
            QCOMPARE(spin->maximum(), 1000);
            checkBox(w, "Export Flight Path")->setChecked(true);
            QVERIFY(spin->isEnabled());
            button(w, "Browse")->click();
            QVERIFY(button(w, "Export")->isEnabled());
            button(w, "Export")->click();
        });
        FBGPXExportDiag diag(log);
        QVERIFY(ended(diag));
        // Two requests: the file prompt, then the success message.
        QCOMPARE(prompts.requests().size(), 2);
        QCOMPARE(prompts.requests().at(0).title, QString("Export to GPX file..."));
        QCOMPARE(prompts.requests().at(0).filter, QString("GPX file (*.gpx)"));
        QCOMPARE(prompts.requests().at(1).text, QString("Logfile successfully exported to GPX file!"));
        QCOMPARE(prompts.requests().at(1).title, QString("Log exported!"));
        QCOMPARE(readFile(dir.filePath("track.gpx")), readFile(KorvelTest::sourcePath("tests/database/data/sydney.gpx")));
        SettingsStore &settings = *Data::instance()->settings();
        // The setting holds the folder of the chosen file, not the file itself.
        QCOMPARE(settings.value("Last Waypoint XML Export Path").toString(), dir.path());
    }

    // A file written whose folder's sync failed (a stick pulled just then)
    // is not said exported: a warning says it may not be on the drive, with
    // the reason, for one log and for a folder of them.
    void exportWhoseSyncFailedWarns()
    {
        QTemporaryDir dir;
        const QString log = write(dir.filePath("sydney"), sydney());
        // Every write now reports the name sync error EIO. The scope guard restores normal
        // behaviour when the test returns, including an early return from a failed QVERIFY.
        AtomicFile::Simulation lacks;
        lacks.nameSyncError = EIO;
        AtomicFile::simulate(lacks);
        const auto restore = qScopeGuard([] { AtomicFile::simulate({}); });
        {
            KorvelTest::PromptScript prompts;
            prompts.path(dir.filePath("track.gpx"));
            KorvelTest::whenModal([](QWidget* w) {
                button(w, "Browse")->click();
                button(w, "Export")->click();
            });
            FBGPXExportDiag diag(log);
            QVERIFY(ended(diag));
            QCOMPARE(prompts.requests().size(), 2);
            // One log: the title and text say the file may not be on the drive, with the reason
            // built by AtomicFile.
            QCOMPARE(prompts.requests().at(1).title, QString("Export not sure"));
            QCOMPARE(prompts.requests().at(1).text,
                     "The file was written, but it may not be on the drive:\n"
                         + AtomicFile::unsureText(dir.filePath("track.gpx"), AtomicFile::systemReason(EIO)));
        }
        QVERIFY(QDir().mkpath(dir.filePath("out")));
        KorvelTest::PromptScript prompts;
        prompts.path(dir.filePath("out"));
        KorvelTest::whenModal([](QWidget* w) {
            button(w, "Browse")->click();
            button(w, "Export")->click();
        });
        // The same log twice, so the folder export writes two files and each carries the failure.
        FBKMLExportDiag diag(QVector<QString>{log, log});
        QVERIFY(ended(diag));
        QCOMPARE(prompts.requests().size(), 2);
        QCOMPARE(prompts.requests().at(1).title, QString("Export incomplete"));
        QVERIFY2(prompts.requests().at(1).text.startsWith("These files were written, but may not be on the drive:\n"),
                 qPrintable(prompts.requests().at(1).text));
        // The reason appears once for each file.
        QCOMPARE(prompts.requests().at(1).text.count(AtomicFile::systemReason(EIO)), 2);
    }

    void gpxDialogReportsUnreadableLog()
    {
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath("broken"));
        // The log's KORVEL.IFO holds schema bytes instead of log data, so reading the log fails.
        QFile::copy(KorvelTest::sourcePath("tests/database/data/gpx11.xsd"), dir.filePath("broken/KORVEL.IFO"));
        KorvelTest::PromptScript prompts;
        prompts.path(dir.filePath("out.GPX"));
        KorvelTest::whenModal([](QWidget* w) {
            button(w, "Browse")->click();
            // An extension already given in upper case is kept as typed, with no .gpx appended.
            QCOMPARE(w->findChild<QLineEdit*>("path")->text().right(8), QString("/out.GPX"));
            button(w, "Export")->click();
        });
        FBGPXExportDiag diag(dir.filePath("broken"));
        QVERIFY(ended(diag));
        QCOMPARE(prompts.requests().size(), 2);
        QCOMPARE(prompts.requests().at(1).iconPath, QString(":/icons/80/error"));
        QVERIFY(prompts.requests().at(1).text.contains("could not be read"));
        // A log that could not be read leaves no output file.
        QVERIFY(!QFile::exists(dir.filePath("out.GPX")));
    }

    void logsWithUnwritableTimesAreNotExported()
    {
        // A time that would wrap to a year before Christ when the exports add
        // the GPS epoch: the log is refused instead.
        QTemporaryDir dir;
        HarlekLogContent c = sydney();
        // The last photo tag gets the largest int64 time. openLog must refuse the log and name the
        // file, line and cause in error.
        c.tags.back().time = std::numeric_limits<int64_t>::max();
        const QString folder = write(dir.filePath("late"), c);
        QString error;
        QVERIFY(!LogExport::openLog(folder, &error));
        QVERIFY2(error.contains("KORVEL.LOG, line 7: time out of range"), qPrintable(error));
    }

    void folderExportsGoOnPastBrokenLogs()
    {
        QTemporaryDir dir;
        const QString a = write(dir.filePath("a"), sydney());
        const QString b = dir.filePath("not-a-log");
        QDir().mkpath(b);
        // Two readable logs, a and c, around a folder that is not a log, b.
        const QString c = write(dir.filePath("c"), harleklog::shortHop(1457186879900LL, {}));
        const QString target = dir.filePath("exports");
        QDir().mkpath(target);

        for (const QString suffix : {"gpx", "kml"}) {
            KorvelTest::PromptScript prompts;
            prompts.path(target);
            KorvelTest::whenModal([](QWidget* w) {
                QVERIFY(!button(w, "Export")->isEnabled());
                button(w, "Browse")->click();
                button(w, "Export")->click();
            });
            // Each dialog is a temporary that lives until the end of the full expression, so ended
            // polls while it exists.
            if (suffix == QLatin1String("gpx"))
                QVERIFY(ended(FBGPXExportDiag(QVector<QString>{a, b, c})));
            else
                QVERIFY(ended(FBKMLExportDiag(QVector<QString>{a, b, c})));
            QCOMPARE(prompts.requests().size(), 2);
            // A folder export asks for a directory, not a file.
            QCOMPARE(prompts.requests().at(0).kind, Prompt::Request::Directory);
            QCOMPARE(prompts.requests().at(1).iconPath, QString(":/icons/80/warning"));
            QVERIFY(prompts.requests().at(1).text.contains("not-a-log"));
            // Files are named after the target folder with an index. Index 2 is missing because
            // its entry was not a log, and the warning names it.
            QVERIFY(QFile::exists(target + "/exports_3." + suffix));
            QVERIFY(!QFile::exists(target + "/exports_2." + suffix));
            QVERIFY(QFile::exists(target + "/exports_1." + suffix));
        }
        QCOMPARE(readFile(target + "/exports_3.kml"), readFile(KorvelTest::sourcePath("tests/database/data/sydney.kml")));
        SettingsStore &settings = *Data::instance()->settings();
        // For a folder export, the saved path is the parent of the chosen folder.
        QCOMPARE(settings.value("Last Waypoint XML Export Path").toString(), dir.path());

        // Files of an earlier export are overwritten only when the operator agrees.
        const QByteArray before = readFile(target + "/exports_1.gpx");
        {
            KorvelTest::PromptScript prompts;
            // The overwrite question is scripted to answer No.
            prompts.path(target).button(QMessageBox::No);
            KorvelTest::whenModal([&](QWidget* w) {
                button(w, "Browse")->click();
                button(w, "Export")->click();
                // The folder looked at on its drive, then the question.
                QTRY_COMPARE_WITH_TIMEOUT(prompts.requests().size(), 2, KorvelTest::kWaitMs);
                QVERIFY(w->isVisible());  // refused: choose another folder or cancel
                button(w, "Cancel")->click();
            });
            // No ended check: after the refusal the window was cancelled, so no export started.
            FBGPXExportDiag diag(QVector<QString>{c});
            QCOMPARE(prompts.requests().size(), 2);
            QVERIFY(prompts.requests().at(1).text.contains("exports_1.gpx"));
        }
        QCOMPARE(readFile(target + "/exports_1.gpx"), before);
        {
            KorvelTest::PromptScript prompts;
            // Yes this time, so three requests: the folder prompt, the overwrite question and the
            // success message.
            prompts.path(target).button(QMessageBox::Yes);
            KorvelTest::whenModal([](QWidget* w) {
                button(w, "Browse")->click();
                button(w, "Export")->click();
            });
            QVERIFY(ended(FBGPXExportDiag(QVector<QString>{a})));
            QCOMPARE(prompts.requests().size(), 3);
            QCOMPARE(prompts.requests().at(2).text, QString("Logfiles successfully exported to GPX files!"));
        }
        // With one log the single file is exports_1, and it was overwritten.
        QVERIFY(readFile(target + "/exports_1.gpx") != before);
    }

    void cancelledProgressWritesNothingMore()
    {
        QTemporaryDir dir;
        const QString log = write(dir.filePath("sydney"), sydney());
        const QString target = dir.filePath("out");
        QDir().mkpath(target);
        KorvelTest::PromptScript prompts;
        prompts.path(target);
        // Cancels every progress window as soon as it shows, so the export is stopped before it
        // writes a file.
        ProgressCanceller canceller;
        KorvelTest::whenModal([&](QWidget* w) {
            button(w, "Browse")->click();
            button(w, "Export")->click();
        });
        QVERIFY(ended(FBKMLExportDiag(QVector<QString>{log, log})));
        // The label confirms the folder export's progress window was the one cancelled.
        QCOMPARE(canceller.label, QString("Exporting files..."));
        // Said that nothing was written.
        QCOMPARE(prompts.requests().size(), 2);
        QCOMPARE(prompts.requests().at(1).title, QString("Export cancelled"));
        QCOMPARE(prompts.requests().at(1).text, QString("The export was cancelled: no file was written."));
        // The target folder must hold no file at all.
        QCOMPARE(QDir(target).entryList(QDir::Files), QStringList());
    }

    void folderExportRefusesMissingFolder()
    {
        QTemporaryDir dir;
        const QString log = write(dir.filePath("sydney"), sydney());
        KorvelTest::PromptScript prompts;
        prompts.path(dir.filePath("out"));
        KorvelTest::whenModal([&](QWidget* w) {
            button(w, "Browse")->click();  // a folder that is not (or no longer) there
            button(w, "Export")->click();
            // The warning about the missing folder is the second request; the dialog stays open
            // for another choice.
            QTRY_COMPARE_WITH_TIMEOUT(prompts.requests().size(), 2, KorvelTest::kWaitMs);
            QVERIFY(w->isVisible());
            auto* path = w->findChild<QLineEdit*>("path");
            // After the refusal the path field can be edited.
            QVERIFY(!path->isReadOnly());
            path->setText(QString());
            // An empty path also raises a prompt, the third request, and the window stays open.
            button(w, "Export")->click();
            QVERIFY(w->isVisible());
            button(w, "Cancel")->click();
        });
        FBGPXExportDiag diag(QVector<QString>{log});
        QCOMPARE(prompts.requests().size(), 3);
        QCOMPARE(prompts.requests().at(1).iconPath, QString(":/icons/80/warning"));
        // Nothing was written into the temporary folder.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
    }

    void kmlDialogSingleLog()
    {
        QTemporaryDir dir;
        const QString log = write(dir.filePath("sydney"), sydney());
        {
            KorvelTest::PromptScript prompts;
            // An upper-case .KML extension is kept as given.
            prompts.path(dir.filePath("flight.KML"));
            KorvelTest::whenModal([](QWidget* w) {
                button(w, "Browse")->click();
                button(w, "Export")->click();
            });
            QVERIFY(ended(FBKMLExportDiag(log)));
            QCOMPARE(prompts.requests().at(0).title, QString("Export as KML file..."));
            QCOMPARE(prompts.requests().at(1).text, QString("Logfile successfully exported to KML file!"));
            QCOMPARE(readFile(dir.filePath("flight.KML")), readFile(KorvelTest::sourcePath("tests/database/data/sydney.kml")));
        }
        {
            // A target that cannot be written is reported, not announced as success.
            KorvelTest::PromptScript prompts;
            prompts.path(dir.filePath("gone/flight"));
            KorvelTest::whenModal([](QWidget* w) {
                button(w, "Browse")->click();
                // A path without an extension gets .kml appended. Its folder does not exist, so
                // the export must end with an error.
                QVERIFY(w->findChild<QLineEdit*>("path")->text().endsWith("gone/flight.kml"));
                button(w, "Export")->click();
            });
            QVERIFY(ended(FBKMLExportDiag(log)));
            QCOMPARE(prompts.requests().at(1).iconPath, QString(":/icons/80/error"));
        }
        {
            KorvelTest::PromptScript prompts;
            // Cancelling at once raises no request at all, not even the file prompt.
            KorvelTest::whenModal([](QWidget* w) { button(w, "Cancel")->click(); });
            FBKMLExportDiag diag(log);
            QVERIFY(prompts.requests().isEmpty());
        }
    }
};

KORVEL_TEST_MAIN(TestLogExport)
#include "test_logexport.moc"
