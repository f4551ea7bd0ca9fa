// Database window: a full refresh of a workspace with 1,000 plans, 500 maps
// of 4000 x 3000 pixels and 300 logs, and the time from selecting a map to
// its page. Runs in a private home on the offscreen platform.
//
//   bench_database [work-folder]

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <cstdio>

#include "benchmap.h"
#include "core/data.h"
#include "core/mapdescription.h"
#include "database/dbmain.h"

// Points HOME and the XDG folders into a fresh temporary folder, fills the plan, map and log
// folders that DBMain reports with generated files, then shows DBMain on the offscreen platform
// and times it. Ten full refreshes are timed, each waiting in the event loop until isRefreshing()
// turns false, and the best and mean are printed. Five map selections are then timed until the
// page stack shows the map page. The environment is set before QApplication is built, since Qt
// reads QT_QPA_PLATFORM when the application object is constructed.
int main(int argc, char **argv)
{
    // With a work folder given, the home is made there as dbbench-XXXXXX; otherwise QTemporaryDir
    // picks its default place. Either way it is deleted when main returns.
    QTemporaryDir home(argc > 1 ? QString::fromLocal8Bit(argv[1]) + "/dbbench-XXXXXX" : QString());
    if (!home.isValid())
        return 1;
    // Each variable gets a subfolder named after itself, e.g. home/XDG_CACHE_HOME.
    for (const char *var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(var, (home.path() + "/" + var).toLocal8Bit());
    // HOME is then set again to the bare temporary folder, overriding the HOME subfolder from the
    // loop.
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("KORVEL_PROBE_URL", "off");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setOrganizationName("Brisolan Technologies");
    QApplication::setApplicationName("Korvel Tarvendel");

    const QString plans = DBMain::folderOf(DBMain::FlightPlans);
    const QString maps = DBMain::folderOf(DBMain::Maps);
    const QString logs = DBMain::folderOf(DBMain::Logs);
    for (const QString &d : {plans, maps, logs})
        QDir().mkpath(d);
    // All 1000 plans share one 2000-byte body; only the names plan0.zfp to plan999.zfp differ.
    const QByteArray plan(2000, 'p');
    for (int i = 0; i < 1000; ++i) {
        QFile f(plans + QString("/plan%1.zfp").arg(i));
        f.open(QIODevice::WriteOnly);
        f.write(plan);
    }
    // One map image, stored 500 times under its own names.
    QImage image(4000, 3000, QImage::Format_RGB32);
    // Red is x mod 256, green y mod 256, blue (x xor y) mod 256: pixel (300, 10) becomes (44, 10,
    // 38).
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb(x % 256, y % 256, (x ^ y) % 256);
    }
    const QString first = maps + "/map0.jpg";
    MapDescription::writeImage(first, image, benchMapRecord("map0"));
    // The 499 copies keep map0.jpg's bytes, including the record written for "map0".
    for (int i = 1; i < 500; ++i)
        QFile::copy(first, maps + QString("/map%1.jpg").arg(i));
    // 300 folders of four 50,000-byte files, 60,000,000 bytes in all.
    for (int i = 0; i < 300; ++i) {
        const QString folder = logs + QString("/log%1").arg(i);
        QDir().mkpath(folder);
        for (const char *name : {"KORVEL.LOG", "MESSAGES.LOG", "TAGS.LOG", "PATH.BIN"}) {
            QFile f(folder + "/" + name);
            f.open(QIODevice::WriteOnly);
            f.write(QByteArray(50000, 'l'));
        }
    }

    DBMain db;
    db.resize(1000, 900);
    db.show();
    QElapsedTimer t;
    double best = 1e9, sum = 0;
    const int rounds = 10;
    for (int r = 0; r < rounds; ++r) {
        t.start();
        db.updateDBComplete();  // listed on the drive's thread
        // Each wait lasts at most 50 ms, so a refresh's time includes up to that much idle
        // waiting.
        while (db.isRefreshing())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const double ms = t.nsecsElapsed() / 1e6;
        best = qMin(best, ms);
        sum += ms;
    }
    std::printf("full refresh (1000 plans, 500 maps, 300 logs): best %.1f ms, mean %.1f ms\n", best,
                sum / rounds);

    double selectSum = 0;
    const int selections = 5;
    for (int r = 0; r < selections; ++r) {
        // Items 0, 37, 74, 111 and 148 are chosen, so at least 149 maps must be listed.
        QTreeWidgetItem *item = db.items(DBMain::Maps).at(r * 37);
        // Moving to the overview first makes each timed selection a real change of page.
        db.tree()->setCurrentItem(db.overviewNode());
        t.start();
        db.tree()->setCurrentItem(item);
        // There is no time limit: if the map page never appears, this loop never ends.
        while (db.pages()->currentIndex() != DBMain::MapPage)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        selectSum += t.nsecsElapsed() / 1e6;
    }
    std::printf("select a 4000 x 3000 map to its page: mean %.1f ms\n", selectSum / selections);
    return 0;
}
