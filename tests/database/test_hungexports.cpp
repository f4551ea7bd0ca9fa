// The log book's exports and the pack for sending onto the kit's exFAT stick
// while its driver is stopped (3 s and 10 s), started as an operator starts
// them: the window's thread keeps its timers, no modal window stands in the
// way, the export says the drive does not answer, and it tells its result
// once the drive answers. A flight's Stop reaches the simulated aircraft
// meanwhile; closing the flight book while an export waits asks. A large
// export onto a stick that is only slow is not said to hang.
#include "core/data.h"
#include "core/drivewrites.h"
#include "core/mappage.h"
#include "database/dbharleklog.h"
#include "database/flightbook/flightbook.h"
#include "database/flightbook/logexportprogress.h"
#include "logfixtures.h"
#include "planner/linkfixture.h"
#include "support/exfatmount.h"
#include "support/stickhang.h"
#include "support/testkit.h"
#include "support/tickgaps.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

using namespace LogFixtures;
using KorvelTest::kWaitMs;
using KorvelTest::waitFor;

namespace {

// The flight book without the web engine: the exports need no map.
class NoMap : public QObject, public MapPage
{
public:
    using QObject::QObject;
    QObject* pageObject() override { return this; }
    void open(const QUrl&) override {}
    void runScript(const QString&) override {}
    void gotoLatLon(double, double) override {}
    void addPin(double, double) override {}
    void addPathPoints(const QVector<GeoPoint>&) override {}
    void drawPath() override {}
    void cleanMarkers() override {}
    void clearPath() override {}
    void hideToolbar() override {}
    QString getLatLonFromPixel(double, double) override { return QString(); }
    bool waitForFrame(int) override { return false; }
    QImage viewImage() const override { return QImage(); }
};

MapView noMapView(QWidget* parent)
{
    MapView v;
    v.view = new QWidget(parent);
    v.page = new NoMap(v.view);
    return v;
}

QPushButton* button(QWidget* w, const QString& text)
{
    for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// The notice of a shown window (an export's, the dialog's) that says its
// drive does not answer.
QLabel* anyNotice()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            if (QLabel* notice = KorvelTest::driveNotice(w))
                return notice;
    return nullptr;
}

// The export's window that is shown (the several logs' progress).
QWidget* exportWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == QLatin1String("exportProgress"))
            return w;
    return nullptr;
}

bool exportShown()
{
    return exportWindow() != nullptr;
}

// A thread of this process waits for a FUSE driver's answer (a step on
// the stopped stick has begun).
bool aThreadWaitsOnAFuseDriver()
{
    for (const QString& tid : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile wchan("/proc/self/task/" + tid + "/wchan");
        if (!wchan.open(QIODevice::ReadOnly))
            continue;
        const QByteArray at = wchan.readAll();
        if (at.startsWith("request_wait_answer") || at.startsWith("fuse_"))
            return true;
    }
    return false;
}

// Once the export's window shows (the target folder looked at already).
const std::function<bool()> atWindow = &exportShown;
const std::function<bool()> atOnce;

// An export of the flight book's or a page's button, through its dialog:
// Browse (the script's path), then Export.
void throughDialog(QToolButton* b)
{
    KorvelTest::whenModal([](QWidget* w) {
        button(w, "Browse")->click();
        button(w, "Export")->click();
    });
    b->click();
}

// Runs fn each time events are processed (a posted event that posts itself
// again), however busy the machine.
class EachPass : public QObject
{
public:
    explicit EachPass(std::function<void()> fn) : m_fn(std::move(fn)) { post(); }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        m_fn();
        post();
        return true;
    }

private:
    void post() { QCoreApplication::postEvent(this, new QEvent(QEvent::User)); }
    std::function<void()> m_fn;
};

struct Hung
{
    bool stopped = false;
    QString why;
    qint64 maxGapMs = 0;
    QString gaps;
    bool noticeShown = false;  // an export's notice showed while the driver was stopped
    bool modalFree = false;    // and no modal window stood in the operator's way then
};

// Stops the stick's driver for forMs, and on a machine slower than that
// until a notice says so (as hangUntilSaid does), at once or once stopWhen()
// holds; act() starts the export from the window's thread. whileSaid() runs
// once the notice shows, the driver still stopped.
Hung hungExport(KorvelTest::ExfatMount& stick, const std::function<bool()>& stopWhen, const std::function<void()>& act,
                const std::function<void()>& whileSaid, int forMs)
{
    Hung run;
    waitFor([&] { return DriveWork::idle(stick.path()); });
    KorvelTest::TickGaps ticks;
    ticks.start();
    QElapsedTimer since;
    const auto stop = [&] {
        if (run.stopped || !run.why.isEmpty())
            return;
        since.start();
        // The kit continues it after this, should the window's thread hang.
        run.stopped = stick.stopDriver(forMs + kWaitMs);
        if (!run.stopped)
            run.why = stick.reason();
    };
    auto goOn = qScopeGuard([&] { stick.continueDriver(); });
    std::unique_ptr<EachPass> trigger;
    if (stopWhen)
        trigger = std::make_unique<EachPass>([&] {
            if (stopWhen())
                stop();
        });
    else
        stop();
    act();
    waitFor([&] { return run.stopped || !run.why.isEmpty(); });
    trigger.reset();
    if (!run.stopped) {
        run.why += QStringLiteral(" (what the stop waits for did not come)");
        return run;
    }
    run.noticeShown = waitFor([&] { return anyNotice() || !stick.driverStopped(); }) && stick.driverStopped();
    run.modalFree = run.noticeShown && !QApplication::activeModalWidget();
    if (run.noticeShown && whileSaid)
        whileSaid();
    waitFor([&] { return since.elapsed() >= forMs || !stick.driverStopped(); }, forMs + kWaitMs);
    stick.continueDriver();
    ticks.stop();
    run.maxGapMs = ticks.maxGapMs();
    run.gaps = ticks.describe();
    return run;
}

enum Kind { GpxSeveral, KmlSeveral, LogBook, GpxOne, PageKml, Pack };

} // namespace

class TestHungExports : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_card;  // three logs, on the computer's own disk
    std::unique_ptr<KorvelTest::ExfatMount> m_stick;

    QString logsFolder() const { return Data::instance()->harlekSDPath() + "/logs"; }

    // Three logs, a day apart, in folder.
    static void writeCard(const QString& folder)
    {
        for (int day = 1; day <= 3; ++day) {
            HarlekLogContent c = sydney();
            c.startUTC = 1451606400000LL + int64_t(day) * 86400000LL;
            write(folder + QString("/L%1").arg(day), c);
        }
    }

    // A flight book showing a card (the disk's own by default), its rows
    // selected (all when count is 3).
    std::unique_ptr<Flightbook> flightBook(int count, const QString& card = QString())
    {
        auto fb = std::make_unique<Flightbook>();
        fb->resize(900, 600);
        fb->show();
        if (!fb->chooseFolder(card.isEmpty() ? m_card : card) || !waitFor([&] { return !fb->isBusy() && fb->logTree()->topLevelItemCount() == 3; }))
            return nullptr;
        for (int i = 0; i < count; ++i)
            fb->logTree()->topLevelItem(i)->setSelected(true);
        return fb;
    }

private slots:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
        setMapViewMaker(&noMapView);
        m_card = m_dir.filePath("card");
        writeCard(m_card);
        write(logsFolder() + "/Flight", sydney());
        m_stick = std::make_unique<KorvelTest::ExfatMount>(QStringLiteral("64M"));
    }

    void init()
    {
        if (m_stick->path().isEmpty())
            QSKIP(qPrintable(m_stick->reason()));
    }

    void exportOntoAStickThatStops_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("stopMs");
        const QList<QPair<const char*, Kind>> kinds = {{"GPX of several logs", GpxSeveral},
                                                       {"KML of several logs", KmlSeveral},
                                                       {"CSV log book", LogBook},
                                                       {"GPX of one log", GpxOne},
                                                       {"KML from the log's page", PageKml},
                                                       {"pack for sending", Pack}};
        int row = 0;
        for (int ms : {3000, 10000})
            for (const auto& k : kinds)
                if (KorvelTest::ownsRow(row++))
                    QTest::newRow(qPrintable(QString("%1, %2 s").arg(k.first).arg(ms / 1000))) << int(k.second) << ms;
    }

    void exportOntoAStickThatStops()
    {
        QFETCH(int, kind);
        QFETCH(int, stopMs);
        const QString target = m_stick->path() + "/" + QString::number(kind) + "-" + QString::number(stopMs);
        QVERIFY(QDir().mkpath(target));
        std::unique_ptr<Flightbook> fb = flightBook(kind == GpxOne ? 1 : 3);
        QVERIFY(fb);
        DBHarlekLog page;
        page.setLog("Flight");
        page.show();
        QVERIFY(waitFor([&] { return !page.isReading(); }));

        KorvelTest::PromptScript prompts;
        QString title, text;  // of the box that tells the result
        QStringList written;  // below target
        std::function<void()> act;
        const auto dialog = &throughDialog;
        switch (Kind(kind)) {
        case GpxSeveral:
        case KmlSeveral: {
            const QString suffix = kind == GpxSeveral ? "gpx" : "kml";
            prompts.path(target);
            act = [&, suffix] { dialog(kind == GpxSeveral ? fb->gpxButton() : fb->kmlButton()); };
            title = "Logs exported!";
            text = QString("Logfiles successfully exported to %1 files!").arg(suffix.toUpper());
            for (int n = 1; n <= 3; ++n)
                written << QString("%1_%2.%3").arg(QFileInfo(target).fileName()).arg(n).arg(suffix);
            break;
        }
        case LogBook:
            prompts.path(target + "/book.csv");
            act = [&] { fb->csvButton()->click(); };
            title = "Log book written";
            written << "book.csv";
            break;
        case GpxOne:
            prompts.path(target + "/one.gpx");
            act = [&] { dialog(fb->gpxButton()); };
            title = "Log exported!";
            text = "Logfile successfully exported to GPX file!";
            written << "one.gpx";
            break;
        case PageKml:
            prompts.path(target + "/page.kml");
            act = [&] { dialog(page.kmlButton()); };
            title = "Log exported!";
            text = "Logfile successfully exported to KML file!";
            written << "page.kml";
            break;
        case Pack:
            prompts.path(target + "/send.zip");
            act = [&] { fb->packButton()->click(); };
            title = "File packed!";
            text = "The flights have been packed successfully!";
            written << "send.zip";
            break;
        }
        QString pageLine;
        const Hung run = hungExport(*m_stick, kind == GpxSeveral || kind == KmlSeveral ? atWindow : atOnce, act, [&] {
            KorvelTest::screenshot(QString("export-%1-waits").arg(kind));
            const QLabel* line = page.findChild<QLabel*>("driveWait");
            pageLine = line && !line->isHidden() ? line->text() : QString();
        }, stopMs);
        QVERIFY2(run.stopped, qPrintable(run.why));
        qInfo("%s: %s", QTest::currentDataTag(), qPrintable(run.gaps));
        QVERIFY2(run.maxGapMs < 200, qPrintable(run.gaps));
        QVERIFY(run.noticeShown);
        QVERIFY(run.modalFree);
        if (kind == PageKml)
            QCOMPARE(pageLine, QString("The export of \"Flight\" waits for the drive."));

        // Told where it was asked once the drive answered, and so.
        QVERIFY(waitFor([&] { return !prompts.requests().isEmpty() && prompts.requests().last().title == title; }));
        if (!text.isEmpty())
            QCOMPARE(prompts.requests().last().text, text);
        QCOMPARE(QDir(target).entryList(QDir::Files | QDir::Hidden), written);
        QVERIFY(waitFor([&] { return !anyNotice(); }));
        if (kind == PageKml)
            QCOMPARE(page.findChild<QLabel*>("driveWait")->text(), QString("The export of \"Flight\" has ended."));
    }

    // A large log's GPX written onto a stick that is only slow, each burst
    // of its work held past a step's usual deadline: the time a slow card
    // takes for that many bytes is allowed, so nothing says that the drive
    // does not answer, and the log is exported.
    void aLargeExportOntoASlowStickIsNotSaidToHang()
    {
        if (!KorvelTest::firstShard())
            QSKIP("run by the first part");
        // The log's GPX is built within the read step's time; at the
        // sanitizers' pace that, not the stick, would be measured.
        if (KorvelTest::pace() > 4)
            QSKIP("the machine's pace is far from the stick's");
        const QString card = m_dir.filePath("large");
        HarlekLogContent c = sydney();
        const PathPoint first = c.path.front();
        c.path.clear();
        c.tags.clear();
        for (int i = 0; i < 120000; ++i) {  // 200 minutes at 10 points a second
            PathPoint p = first;
            p.time += i * 100;
            p.latitude += i * 1e-7;
            p.height += (i % 1000) * 0.1;
            c.path.push_back(p);
        }
        write(card + "/L1", c);
        const QString target = m_stick->path() + "/large";
        QVERIFY(QDir().mkpath(target));
        Flightbook fb;
        fb.show();
        QVERIFY(fb.chooseFolder(card));
        QVERIFY(waitFor([&] { return !fb.isBusy() && fb.logTree()->topLevelItemCount() == 1; }));
        fb.logTree()->topLevelItem(0)->setSelected(true);
        KorvelTest::PromptScript prompts;
        prompts.path(target + "/large.gpx");
        // Slow from the moment the export's window shows (the log read, the
        // target folder looked at before): its write meets the slow stick.
        bool tried = false, slowed = false;
        QString said;
        auto fast = qScopeGuard([&] { m_stick->slowDriver(0); });
        const EachPass watch([&] {
            if (!tried && exportShown()) {
                tried = true;
                // Two bursts, each past a step's usual deadline.
                slowed = m_stick->slowDriver(1200, 2);
            }
            if (QLabel* notice = anyNotice())
                said = notice->text();
        });
        KorvelTest::whenModal([](QWidget* w) {
            for (QCheckBox* box : w->findChildren<QCheckBox*>())
                if (box->text() == "Export Flight Path")
                    box->setChecked(true);
            button(w, "Browse")->click();
            button(w, "Export")->click();
        });
        fb.gpxButton()->click();
        QElapsedTimer took;
        took.start();
        QVERIFY(waitFor([&] { return !prompts.requests().isEmpty() && prompts.requests().last().title == "Log exported!"; }));
        const qint64 size = QFileInfo(target + "/large.gpx").size();
        qInfo("a log of %lld bytes, its GPX %lld bytes, exported in %lld ms", qint64(QFileInfo(card + "/L1/KORVEL.LOG").size()),
              size, took.elapsed());
        QVERIFY2(slowed, qPrintable(m_stick->reason()));
        QVERIFY2(said.isEmpty(), qPrintable(said));
        QVERIFY(size > 8 << 20);  // a deadline of seconds more than a small file's
    }

    // Cancel while the export waits past its deadline: taken back at once,
    // and it says what was written and what was not; once the drive
    // answers, nothing more of it is named or left on the stick.
    void cancelWhileItWaits_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("left");  // on the stick at the end
        QTest::addColumn<QString>("told");
        const QString gpx = m_stick->path() + "/cancel-%1/cancel-%1_%2.gpx";
        QTest::newRow("GPX, one file written")
            << int(GpxSeveral) << QStringList{"cancel-0_3.gpx"}
            << QString("The export was cancelled.\n\nThese files were written:\n%1\n\nThese files were not written:\n%2\n%3")
                   .arg(gpx.arg(0).arg(3), gpx.arg(0).arg(2), gpx.arg(0).arg(1));
        QTest::newRow("CSV log book, its write taken back")
            << int(LogBook) << QStringList()
            << QString("The export was cancelled: the log book \"%1\" was not written.").arg(m_stick->path() + "/cancel-2/book.csv");
        QTest::newRow("pack, its archive taken back")
            << int(Pack) << QStringList()
            << QString("The export was cancelled: the archive \"%1\" was not made.").arg(m_stick->path() + "/cancel-5/send.zip");
    }
    void cancelWhileItWaits()
    {
        if (!KorvelTest::ownsFunction())
            QSKIP("run by another part");
        QFETCH(int, kind);
        QFETCH(QStringList, left);
        QFETCH(QString, told);
        std::unique_ptr<Flightbook> fb = flightBook(3);
        QVERIFY(fb);
        const QString target = m_stick->path() + "/cancel-" + QString::number(kind);
        QVERIFY(QDir().mkpath(target));
        KorvelTest::PromptScript prompts;
        std::function<void()> act;
        std::function<bool()> stopWhen = atOnce;
        switch (Kind(kind)) {
        case GpxSeveral:
            prompts.path(target);
            act = [&] { throughDialog(fb->gpxButton()); };
            // Stopped once the first file's step ended: it stays, the others do not come.
            stopWhen = [] {
                auto* window = qobject_cast<LogExportProgress*>(exportWindow());
                return window && window->value() >= 1;
            };
            break;
        case LogBook:
            prompts.path(target + "/book.csv");
            act = [&] { fb->csvButton()->click(); };
            break;
        default:
            prompts.path(target + "/send.zip");
            act = [&] { fb->packButton()->click(); };
            break;
        }
        bool gone = false;
        int shownAtCancel = -1;
        const Hung run = hungExport(*m_stick, stopWhen, act, [&] {
            shownAtCancel = prompts.requests().size();
            button(exportWindow(), "Cancel")->click();
            gone = waitFor([&] { return !exportShown() || !m_stick->driverStopped(); }) && m_stick->driverStopped();
        }, 3000);
        QVERIFY2(run.stopped, qPrintable(run.why));
        QVERIFY(run.noticeShown);
        QVERIFY(gone);
        // Told at once, while the drive still did not answer.
        QCOMPARE(prompts.requests().size(), shownAtCancel + 1);
        QCOMPARE(prompts.requests().last().title, QString("Export cancelled"));
        QCOMPARE(prompts.requests().last().text, told);
        QVERIFY(waitFor([&] { return DriveWork::idle(m_stick->path()); }));
        QVERIFY(waitFor([&] { return QDir(target).entryList(QDir::Files | QDir::Hidden) == left; }));
        QCOMPARE(prompts.requests().size(), shownAtCancel + 1);
    }

    // Cancel while a log on a stick that stops is read: the log book of
    // what was read before is then to be written on that stick too, which
    // still does not answer. That write is taken back as well, and the
    // window goes; it does not stay until the stick answers. Pressed once
    // the read waits past its deadline, or while it still runs on time
    // (let end then, it goes late after the press).
    void cancelWhileALogWaitsTakesTheBookBackToo_data()
    {
        QTest::addColumn<bool>("whileOnTime");
        QTest::newRow("pressed once the read waits") << false;
        QTest::newRow("pressed while the read runs on time") << true;
    }
    void cancelWhileALogWaitsTakesTheBookBackToo()
    {
        if (!KorvelTest::ownsFunction())
            QSKIP("run by another part");
        QFETCH(bool, whileOnTime);
        const QString card = m_stick->path() + (whileOnTime ? "/on-time-card" : "/waiting-card");
        writeCard(card);
        std::unique_ptr<Flightbook> fb = flightBook(3, card);
        QVERIFY(fb);
        const QString target = m_stick->path() + (whileOnTime ? "/on-time-book" : "/waiting-book");
        QVERIFY(QDir().mkpath(target));
        KorvelTest::PromptScript prompts;
        prompts.path(target + "/book.csv");
        bool gone = false;
        int shownAtCancel = -1;
        const auto cancel = [&] {
            shownAtCancel = prompts.requests().size();
            button(exportWindow(), "Cancel")->click();
        };
        const Hung run = hungExport(*m_stick, atOnce, [&] {
            fb->csvButton()->click();
            if (whileOnTime && waitFor(aThreadWaitsOnAFuseDriver))
                cancel();
        }, [&] {
            if (!whileOnTime)
                cancel();
            gone = waitFor([&] { return !exportShown() || !m_stick->driverStopped(); }) && m_stick->driverStopped();
        }, 3000);
        QVERIFY2(run.stopped, qPrintable(run.why));
        QVERIFY(run.noticeShown);
        QVERIFY(gone);
        QCOMPARE(prompts.requests().size(), shownAtCancel + 1);
        QCOMPARE(prompts.requests().last().title, QString("Export cancelled"));
        QCOMPARE(prompts.requests().last().text,
                 QString("The export was cancelled: the log book \"%1\" was not written.").arg(target + "/book.csv"));
        QVERIFY(waitFor([&] { return DriveWork::idle(m_stick->path()); }));
        QVERIFY(waitFor([&] { return QDir(target).entryList(QDir::Files | QDir::Hidden).isEmpty(); }));
        QCOMPARE(prompts.requests().size(), shownAtCancel + 1);
    }

    // The logs' stick pulled during an export (its driver stopped while the
    // first log is read, then gone, as when the stick's reader is pulled):
    // the logs not read are told as on a drive that is gone, not as
    // folders that hold no log.
    void stickPulledDuringAnExport_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("GPX of several logs") << int(GpxSeveral);
        QTest::newRow("CSV log book") << int(LogBook);
        QTest::newRow("pack for sending") << int(Pack);
    }
    void stickPulledDuringAnExport()
    {
        if (!KorvelTest::ownsFunction())
            QSKIP("run by another part");
        QFETCH(int, kind);
        KorvelTest::ExfatMount& stick = *m_stick;
        // Plugged in again for what follows, as it was.
        auto back = qScopeGuard([&stick] { QVERIFY2(stick.remount(), qPrintable(stick.reason())); });
        const QString card = stick.path() + "/pulled-card-" + QString::number(kind);
        writeCard(card);
        std::unique_ptr<Flightbook> fb = flightBook(3, card);
        QVERIFY(fb);
        const QString target = m_dir.filePath(QString("pulled-%1").arg(kind));
        QVERIFY(QDir().mkpath(target));
        KorvelTest::PromptScript prompts;
        std::function<void()> act;
        switch (Kind(kind)) {
        case GpxSeveral:
            prompts.path(target);
            act = [&] { throughDialog(fb->gpxButton()); };
            break;
        case LogBook:
            prompts.path(target + "/book.csv");
            act = [&] { fb->csvButton()->click(); };
            break;
        default:
            prompts.path(target + "/send.zip");
            act = [&] { fb->packButton()->click(); };
            break;
        }
        const Hung run = hungExport(stick, atOnce, act, [&] {
            QVERIFY2(stick.killDriver(), qPrintable(stick.reason()));  // pulled
        }, 3000);
        QVERIFY2(run.stopped, qPrintable(run.why));
        QVERIFY(run.noticeShown);
        QVERIFY(waitFor([&] { return !exportShown() && prompts.requests().size() >= 2; }));
        const QString told = prompts.texts().join("\n----\n");
        QVERIFY2(!told.contains("No Korvel Harlek log"), qPrintable(told));
        // The drive named: what answers no more is its mount point.
        QVERIFY2(told.contains(QString("Path not found.%1%2%1%1Maybe your external drive is not connected?")
                                   .arg(kind == Pack ? "<br>" : "\n", stick.path())),
                 qPrintable(told));
    }

    // Export pressed while the target folder's stick does not answer: the
    // dialog says so and that the press waits, moves no button, and takes
    // the press once the stick answers; a folder changed meanwhile drops it,
    // and the dialog says it was not taken.
    void exportPressedOnAStickThatStops_data()
    {
        QTest::addColumn<bool>("changed");
        QTest::newRow("taken once it answers") << false;
        QTest::newRow("folder changed meanwhile") << true;
    }
    void exportPressedOnAStickThatStops()
    {
        if (!KorvelTest::ownsFunction())
            QSKIP("run by another part");
        QFETCH(bool, changed);
        const QString target = m_stick->path() + (changed ? "/pressed-changed" : "/pressed");
        QVERIFY(QDir().mkpath(target));
        std::unique_ptr<Flightbook> fb = flightBook(3);
        QVERIFY(fb);
        KorvelTest::PromptScript prompts;
        prompts.path(target);
        bool said = false, stayed = false, kept = false;
        QString waiting, dropped;
        const Hung run = hungExport(*m_stick, atOnce, [&] {
            KorvelTest::whenModal([&](QWidget* w) {
                button(w, "Browse")->click();
                const QPoint at = button(w, "Export")->mapToGlobal(QPoint());
                button(w, "Export")->click();
                said = waitFor([&] { return KorvelTest::driveNotice(w) || !m_stick->driverStopped(); })
                       && m_stick->driverStopped();
                kept = button(w, "Export")->mapToGlobal(QPoint()) == at;
                KorvelTest::screenshot("export-folder-look-waits");
                stayed = w->isVisible() && !exportShown();
                const QLabel* line = w->findChild<QLabel*>("exportWaits");
                waiting = line && !line->isHidden() ? line->text() : QString();
                if (changed) {
                    w->findChild<QLineEdit*>("path")->setText(target + "-other");
                    dropped = line && !line->isHidden() ? line->text() : QString();
                }
                m_stick->continueDriver();  // the stick answers again
                if (changed) {
                    QVERIFY(waitFor([&] { return !KorvelTest::driveNotice(w) && DriveWork::idle(target); }));
                    QVERIFY(w->isVisible());
                    QVERIFY(button(w, "Export")->isEnabled());
                    button(w, "Cancel")->click();
                } else if (!waitFor([&] { return !w->isVisible(); })) {
                    button(w, "Cancel")->click();  // the press was lost: the test goes on to say so
                }
            });
            fb->gpxButton()->click();
        }, {}, 3000);
        QVERIFY2(run.stopped, qPrintable(run.why));
        QVERIFY2(run.maxGapMs < 200, qPrintable(run.gaps));
        QVERIFY(said);
        QVERIFY(stayed);
        QVERIFY(kept);  // the notice moved no button
        QCOMPARE(waiting, QString("The drive does not answer: the export starts once it answers."));
        if (changed) {
            QCOMPARE(dropped, QString("Not exported: the target folder was changed before its drive answered."));
            QCOMPARE(prompts.requests().size(), 1);  // the chooser
            QVERIFY(QDir(target).entryList(QDir::Files).isEmpty());
            return;
        }
        // Pressed once, taken once the drive answered.
        QVERIFY(waitFor([&] { return !prompts.requests().isEmpty() && prompts.requests().last().title == "Logs exported!"; }));
        QCOMPARE(QDir(target).entryList(QDir::Files).size(), 3);
    }

    // A flight flies while the pack waits for its stick: Stop reaches the
    // aircraft during the stop.
    void flightStopsWhileAnExportWaits()
    {
        if (!KorvelTest::ownsFunction())
            QSKIP("run by another part");
        LinkFixture::resetShared();
        LinkFixture::Aircraft air;  // on its way to the third waypoint once the second is reached
        air.aci = true;
        QVERIFY(air.connect());
        std::unique_ptr<WPMain> plan(LinkFixture::planTab(air.h.get(), WPFixture::writeMap(m_dir.path()), 4, 0));
        plan->show();
        const auto& s = plan->toolLine()->statusWidgets();
        s.startButton->click();
        QVERIFY(waitFor([&] { return air.ac.flying() && air.ac.reached >= 2; }));

        const QString target = m_stick->path() + "/flying";
        QVERIFY(QDir().mkpath(target));
        std::unique_ptr<Flightbook> fb = flightBook(3);
        QVERIFY(fb);
        KorvelTest::PromptScript prompts;
        prompts.path(target + "/send.zip");
        bool stopReached = false;
        const Hung run = hungExport(*m_stick, atOnce, [&] { fb->packButton()->click(); }, [&] {
            s.startButton->click();
            stopReached = waitFor([&] { return air.stopped() || !m_stick->driverStopped(); }) && air.stopped()
                          && m_stick->driverStopped();
        }, 10000);
        QVERIFY2(run.stopped, qPrintable(run.why));
        QVERIFY2(run.maxGapMs < 200, qPrintable(run.gaps));
        QVERIFY(run.noticeShown);
        QVERIFY(stopReached);
        QVERIFY(s.status->text().contains("Stopped!"));
        QVERIFY(waitFor([&] { return !prompts.requests().isEmpty() && prompts.requests().last().title == "File packed!"; }));
        plan.reset();
    }

    // Closing the flight book while its pack waits asks; closed without
    // it, nothing is named on the stick, nothing of it is left there, and
    // nothing is told as done.
    void closingWhileAnExportWaitsAsks()
    {
        if (!KorvelTest::ownsFunction())
            QSKIP("run by another part");
        const QString target = m_stick->path() + "/closing";
        QVERIFY(QDir().mkpath(target));
        std::unique_ptr<Flightbook> fb = flightBook(3);
        QVERIFY(fb);
        KorvelTest::PromptScript prompts;
        prompts.path(target + "/send.zip");
        QSignalSpy told(DriveWrites::instance(), &DriveWrites::told);
        QString question;
        DriveWrites::Choice choice = DriveWrites::Choice::Stay;
        const Hung run = hungExport(*m_stick, atOnce, [&] { fb->packButton()->click(); }, [&] {
            prompts.extraButton(1);
            choice = DriveWrites::askBeforeClosing(nullptr, fb.get(), DriveWrites::Closing::Window, {});
            question = prompts.requests().last().text;
            if (choice == DriveWrites::Choice::Leave)
                fb.reset();
        }, 3000);
        QVERIFY2(run.stopped, qPrintable(run.why));
        QVERIFY(run.noticeShown);
        QCOMPARE(int(choice), int(DriveWrites::Choice::Leave));
        QVERIFY2(question.contains("The archive") && question.contains("It is then not saved."), qPrintable(question));
        QVERIFY(waitFor([&] { return DriveWork::idle(m_stick->path()); }));
        QVERIFY(waitFor([&] { return QDir(target).entryList(QDir::Files | QDir::Hidden).isEmpty(); }));
        QCOMPARE(told.size(), 0);
        QCOMPARE(prompts.requests().size(), 2);  // the chooser and the question
    }
};

KORVEL_TEST_MAIN(TestHungExports)
#include "test_hungexports.moc"
