// The program's main window for bench_idle: built as the program builds it
// (same home, same code), shown with one tab current, it says "shown" once
// that tab has painted and then idles until it is ended.
//
//   bench_idlewindow <tab>   (welcome, flightplan, database, flightbook)
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "../bench/benchmap.h"
#include "app/mainwindow.h"
#include "core/data.h"
#include "maps/wpdata.h"
#include "planner/wpmain.h"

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

}  // namespace

int main(int argc, char **argv)
{
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setOrganizationName(QStringLiteral("Brisolan Technologies"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("brisolan.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Korvel Tarvendel"));
    QApplication app(argc, argv);
    const QString tab = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("welcome");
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
    if (tab == QLatin1String("flightplan")) {
        auto *plan = new WPData;
        plan->loadMapImage(writeBenchMap(maps.path()));
        auto *w = new WPMain(window.link(), plan);
        w->addWP(benchWaypoint(0));
        window.addProjectTab(w, QIcon(), QStringLiteral("Bench"));
        tabs->setCurrentWidget(w);
        reportWhenPainted(w);
    } else if (tab == QLatin1String("welcome")) {
        reportWhenPainted(tabs->currentWidget());
    } else {
        const QString text = tab == QLatin1String("database") ? QStringLiteral("Database")
                                                               : QStringLiteral("Flightbook");
        QAction *a = window.action(text);
        if (!a) {
            std::fprintf(stderr, "no action %s\n", qPrintable(text));
            return 1;
        }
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
        a->trigger();
    }
    window.show();
    return app.exec();
}
