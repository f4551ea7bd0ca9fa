// The program's main window for bench_idle: built as the program builds it
// (same home, same code), shown with one tab current, it says "shown" once
// that tab has painted and then idles until it is ended. With "v1gone" the
// main window's link first speaks to a simulated V1 aircraft on loopback,
// which then goes away; on the flight-plan tab a flight is started and
// stopped before it goes.
//
//   bench_idlewindow <tab> [v1gone]   (welcome, flightplan, database, flightbook,
//                                     phototagger, thermal, acilist)
#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QHash>
#include <QTabWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "../bench/benchmap.h"
#include "app/mainwindow.h"
#include "core/data.h"
#include "core/proxy.h"
#include "link/korvelpackethandler.h"
#include "maps/wpdata.h"
#include "phototagger/ptprojectfile.h"
#include "planner/wpmain.h"
#include "planner/wptoolline.h"
#include "support/aragen.h"
#include "support/testkit.h"
#include "support/v1aircraft.h"
#include "thermal/project/thdata.h"
#include "thermal/project/thermalpaths.h"

namespace {

class ShownReporter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_done) {
            m_done = true;
            // Whatever the first paint started is done by the next turn.
            QTimer::singleShot(0, [] {
                std::fputs("shown\n", stdout);
                std::fflush(stdout);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_done = false;
};

// With KORVEL_BENCH_WAKEUPS=<seconds>: what woke the window's thread, by
// event kind and receiver (its class and object name), printed to the
// standard error that many seconds after the tab showed: where an idle tab
// spends its time.
class WakeupCount : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::Timer || type == QEvent::SockAct || type == QEvent::MetaCall
            || type == QEvent::UpdateRequest || type == QEvent::Paint) {
            const char *kind = type == QEvent::Timer ? "timer" : type == QEvent::SockAct ? "socket"
                             : type == QEvent::MetaCall ? "queued call" : type == QEvent::Paint ? "paint"
                                                                                                 : "update";
            QString who = QString::fromLatin1(watched->metaObject()->className());
            if (!watched->objectName().isEmpty())
                who += QLatin1Char(' ') + watched->objectName();
            if (watched->parent())
                who += QStringLiteral(" in ") + QString::fromLatin1(watched->parent()->metaObject()->className());
            ++m_counts[QStringLiteral("%1: %2").arg(QLatin1String(kind), who)];
        }
        return QObject::eventFilter(watched, event);
    }
    void print() const
    {
        QList<QPair<int, QString>> rows;
        for (auto it = m_counts.cbegin(); it != m_counts.cend(); ++it)
            rows.append({it.value(), it.key()});
        std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        std::fprintf(stderr, "wakeups of the window's thread:\n");
        for (const auto &row : rows)
            std::fprintf(stderr, "%8d  %s\n", row.first, qPrintable(row.second));
    }

private:
    QHash<QString, int> m_counts;
};

// Whether a widget has painted itself since it was watched.
class PaintSeen : public QObject {
public:
    explicit PaintSeen(QWidget *w) { w->installEventFilter(this); }
    bool seen = false;
    bool eventFilter(QObject *, QEvent *event) override
    {
        seen = seen || event->type() == QEvent::Paint;
        return false;
    }
};

// The link of window speaks V1 to aircraft, which tells its values and then
// goes away. With plan given, a flight of plan is started in between and
// stopped while the aircraft flies to the first waypoint (the page has
// shown the flight under way).
bool v1LinkGone(MainWindow &window, KorvelTest::V1Aircraft &aircraft, WPMain *plan)
{
    using KorvelTest::waitFor;
    KorvelPacketHandler *link = window.link();
    if (!aircraft.listenTcp())
        return false;
    auto *socket = new QTcpSocket;
    socket->connectToHost(QStringLiteral("127.0.0.1"), aircraft.tcpPort());
    if (!socket->waitForConnected(KorvelTest::kWaitMs)) {
        delete socket;
        return false;
    }
    link->setDevice(socket);
    if (!waitFor([&] { return aircraft.hasPeer(); }))
        return false;
    aircraft.sendLink();
    if (!waitFor([&] { return link->protocol() == LinkProtocol::V1; }))
        return false;
    aircraft.sendTelemetry(KorvelTest::V1Aircraft::Telemetry());
    if (!waitFor([&] { return bool(link->telemetry().flightTime); }))
        return false;
    if (plan) {
        QProgressBar *progress = plan->toolLine()->statusWidgets().progress;
        QPushButton *start = plan->toolLine()->statusWidgets().startButton;
        start->click();
        PaintSeen painted(progress);
        if (!waitFor([&] { return plan->getWPData()->waypoint_flightstatus(1) == 1 && painted.seen; }))
            return false;
        start->click();  // Stop
    }
    aircraft.closeLink();
    return waitFor([&] { return !link->isConnected(); });
}

// Opens the tab named (database, flightbook, phototagger, thermal, acilist)
// as its menu entry does, on a small project of its own where it needs one.
bool openTab(MainWindow &window, const QString &tab)
{
    const auto slot = [&window](const char *name, const QString &argument = QString()) {
        return argument.isEmpty() ? QMetaObject::invokeMethod(&window, name)
                                  : QMetaObject::invokeMethod(&window, name, Q_ARG(QString, argument));
    };
    if (tab == QLatin1String("database") || tab == QLatin1String("flightbook")) {
        QAction *a = window.action(tab == QLatin1String("database") ? QStringLiteral("Database")
                                                                     : QStringLiteral("Flightbook"));
        if (a)
            a->trigger();
        return a;
    }
    if (tab == QLatin1String("phototagger")) {
        // Three tagged photos of a survey, the photos themselves not there.
        const QString name = QStringLiteral("Idle");
        QVector<PTTag> tags;
        for (int k = 0; k < 3; ++k) {
            PTTag t;
            t.imageName = QStringLiteral("photo%1.jpg").arg(k);
            t.latitude = 48.01;
            t.longitude = 11.01 + k * 0.001;
            t.relativeHeight = 30;
            t.time = QDateTime(QDate(2016, 5, 1), QTime(8, 3, k), Qt::UTC);
            tags << t;
        }
        QDir().mkpath(PTProjectFile::projectFolder(name));
        PTProjectFile::save(PTProjectFile::projectFilePath(name), PTImageJpeg, tags);
        return slot("openPhototaggerProject", name);
    }
    if (tab == QLatin1String("thermal")) {
        // One small frame.
        const QString name = QStringLiteral("Idle");
        QDir().mkpath(ThermalPaths::imageFolderPath(name));
        THData project;
        project.projectFile = ThermalPaths::projectFilePath(name);
        project.imageFolder = ThermalPaths::imageFolderPath(name);
        project.appendImage(QStringLiteral("a.ara"), true, 7000, 7600, 2);
        AraGen::FrameParams p;
        p.width = 160;
        p.height = 120;
        AraGen::writeFile(project.imagePath(0), AraGen::araFile(p, AraGen::scene(160, 120, 1)));
        return project.saveCurrentProject() && slot("openThermalProject", name);
    }
    if (tab == QLatin1String("acilist"))
        return slot("openHidACIList");
    std::fprintf(stderr, "no tab %s\n", qPrintable(tab));
    return false;
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setOrganizationName(QStringLiteral("Brisolan Technologies"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("brisolan.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Korvel Tarvendel"));
    stopNetworkPolling();
    QApplication app(argc, argv);
    const QString tab = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("welcome");
    const bool v1Gone = argc > 2 && QByteArray(argv[2]) == "v1gone";
    // Only warnings: the program's debug lines would cost time of their own.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
        if (type >= QtWarningMsg)
            std::fprintf(stderr, "%s\n", qPrintable(msg));
    });
    if (!Data::instance()->isConfigured()) {
        std::fputs("the home is not set up\n", stderr);
        return 1;
    }

    MainWindow window;
    window.resize(1280, 800);
    QTabWidget *tabs = window.tabs();
    // The tab's own paint, or the window's for a tab drawn by a child of
    // its own (the web map's).
    const auto reportWhenPainted = [&window](QWidget *w) {
        auto *reporter = new ShownReporter(&window);
        w->installEventFilter(reporter);
        window.installEventFilter(reporter);
        w->update();
        window.update();
    };
    QTemporaryDir maps;
    KorvelTest::V1Aircraft aircraft;
    const auto goV1 = [&](WPMain *plan) {
        if (!v1Gone)
            return true;
        window.show();
        if (v1LinkGone(window, aircraft, plan))
            return true;
        std::fputs("the simulated V1 aircraft did not take the link\n", stderr);
        return false;
    };
    if (tab == QLatin1String("flightplan")) {
        auto *plan = new WPData;
        plan->loadMapImage(writeBenchMap(maps.path()));
        auto *w = new WPMain(window.link(), plan);
        // A V1 aircraft flies Steerwise waypoints only.
        for (int k = 0; k < 3; ++k) {
            Waypoint wp = benchWaypoint(v1Gone ? Waypoint::Steerwise : 0);
            wp.longitude = 11.01 + k * 0.002;
            wp.latitude = 48.01;
            w->addWP(wp);
        }
        w->toolLine()->setGeneralToolLine();
        window.addProjectTab(w, QIcon(), QStringLiteral("Bench"));
        tabs->setCurrentWidget(w);
        if (!goV1(w))
            return 1;
        reportWhenPainted(w);
    } else if (tab == QLatin1String("welcome")) {
        if (!goV1(nullptr))
            return 1;
        reportWhenPainted(tabs->currentWidget());
    } else {
        if (!goV1(nullptr))
            return 1;
        // The tab may come once its drive has answered.
        const int before = tabs->count();
        QObject::connect(tabs, &QTabWidget::currentChanged, &window, [=](int) {
            static bool once = false;
            if (!once && tabs->count() > before) {
                once = true;
                reportWhenPainted(tabs->currentWidget());
            }
        });
        window.show();
        if (!openTab(window, tab))
            return 1;
    }
    window.show();
    const int countFor = qEnvironmentVariableIntValue("KORVEL_BENCH_WAKEUPS");
    WakeupCount wakeups;
    if (countFor > 0) {
        app.installEventFilter(&wakeups);
        QTimer::singleShot(countFor * 1000, &app, [&wakeups] { wakeups.print(); });
    }
    return app.exec();
}
