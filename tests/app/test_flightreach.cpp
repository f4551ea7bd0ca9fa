// Stop and Come Home reach the aircraft whatever the program shows. On an X
// server of the test's own, with input given through the server as a hand
// gives it (the click lands on whatever window stands at the place), against
// the simulated aircraft on both links: with a flight under way, a save that
// fails as the stick is pulled (its "Error!" box), a question or a file
// chooser stands; a click where Stop stands stops the flight, one where Come
// Home stands calls the aircraft home, each at once, while the box stays and
// keeps the rest of the window from input; Escape then still reaches the
// box, whose caller goes on. So also for a box that stood before the flight
// began, and for the box that Come Home itself opens without a link. With
// KORVEL_TEST_WM set (openbox), under that window manager.
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

#include "../maps/wpfixture.h"
#include "../planner/linkfixture.h"
#include "app/mainwindow.h"
#include "core/prompt/prompt.h"
#include "link/korvelpackethandler.h"
#include "maps/wpdata.h"
#include "planner/wpmain.h"
#include "planner/wptoolline.h"
#include "support/aciaircraft.h"
#include "support/pulleddrive.h"
#include "support/testkit.h"
#include "support/v1aircraft.h"
#include "support/windowmanager.h"
#include "support/xkeys.h"

using KorvelTest::waitFor;

namespace {

constexpr quint32 kEscape = 0xff1b;

QRect onScreen(const QWidget *w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

// An aircraft of either link flying a plan of the main window: on its way
// to waypoint 3, where it stays.
struct Flying {
    bool aci = false;
    KorvelTest::V1Aircraft v1;
    KorvelTest::AciAircraft ac;
    WPMain *plan = nullptr;

    bool connect(KorvelPacketHandler *h)
    {
        if (aci) {
            ac.autoFly = true;
            ac.flyDelayMs = 100;
            QObject::connect(&ac, &KorvelTest::AciAircraft::waypointReached, &ac, [this](int n) {
                if (n == 2)
                    ac.autoFly = false;
            });
            return LinkFixture::connectAci(h, ac);
        }
        v1.autoFly = true;
        QObject::connect(&v1, &KorvelTest::V1Aircraft::waypointReached, &v1, [this] {
            if (v1.reached == 2)
                v1.autoFly = false;
        });
        return LinkFixture::connectV1(h, v1);
    }
    const WPToolLine::StatusWidgets &page() const { return plan->toolLine()->statusWidgets(); }
    bool flies() const { return plan->getWPData()->waypoint_flightstatus(2) == 2u; }
};

// Calls steps with the box titled title once it is on the screen, from
// within the box's own loop, as a user acts while it stands. A box the steps
// leave standing (a check failed) is closed afterwards.
void whenShown(const QString &title, std::function<void(QWidget *)> steps)
{
    auto *timer = new QTimer(qApp);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, title, steps] {
        QWidget *box = QApplication::activeModalWidget();
        if (!box || !box->isVisible() || box->windowTitle() != title)
            return;
        timer->stop();
        timer->deleteLater();
        QPointer<QWidget> shown = box;
        if (QTest::qWaitForWindowExposed(box))
            steps(box);
        else
            qWarning("the box \"%s\" did not come on the screen", qPrintable(title));
        if (shown && shown->isVisible())
            QMetaObject::invokeMethod(shown, "reject", Qt::QueuedConnection);
    });
    timer->start();
}

}  // namespace

class TestFlightReach : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_map;
    KorvelTest::XInput m_x;
    std::unique_ptr<MainWindow> m_window;
    QProcess m_wm;

    // The main window, its plan tab "Flying" on the status page with Stop
    // and Come Home in sight, and the aircraft connected.
    bool open(Flying &f)
    {
        LinkFixture::resetShared();
        m_window = std::make_unique<MainWindow>();
        m_window->resize(1000, 700);
        m_window->move(0, 0);
        m_window->show();
        m_window->activateWindow();
        if (!QTest::qWaitForWindowActive(m_window.get()))
            return false;
        if (!f.connect(m_window->link()))
            return false;
        f.plan = LinkFixture::planTab(m_window->link(), m_map, 4, f.aci ? 0 : 3);
        m_window->addProjectTab(f.plan, QIcon(), "Flying");
        m_window->tabs()->setCurrentWidget(f.plan);
        f.plan->toolLine()->findChild<QScrollArea *>()->ensureWidgetVisible(f.page().comeHome);
        return QTest::qWaitForWindowExposed(m_window.get());
    }

    bool fly(Flying &f)
    {
        f.page().startButton->click();
        return waitFor([&] { return f.flies(); });
    }

    // A click where the place's middle is, once the program took it.
    void click(const QRect &place)
    {
        m_x.click(place.center());
        // Not taken: a window of the toolkit's modality drops it unseen.
        QVERIFY2(m_x.settle(), "the click reached no window of the program");
    }

    // V1: the aircraft got a call home before a mark written now, so one
    // sent at once.
    static bool calledHome(Flying &f, KorvelPacketHandler *link)
    {
        const QByteArray mark = LinkFixture::Aircraft::kMark;
        const int before = f.v1.count(mark);
        link->unblockHarlek();
        if (!waitFor([&] { return f.v1.count(mark) > before; }))
            return false;
        const int at = f.v1.requests.lastIndexOf(mark);
        return f.v1.requests.mid(0, at).count(">*>wh") == 1;
    }

    // Escape to the box; true once it went.
    bool escape(QWidget *box)
    {
        QPointer<QWidget> shown = box;
        m_x.key(kEscape);
        return waitFor([&] { return !shown || !shown->isVisible(); });
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_map = WPFixture::writeMap(m_dir.path());
        QString why;
        if (!m_x.open(&why))
            QSKIP(qPrintable(why));
        // With a window manager, which raises and focuses what is clicked.
        const QString wm = qEnvironmentVariable("KORVEL_TEST_WM");
        if (!wm.isEmpty()) {
            // Its own settings only: none of the user's.
            QVERIFY2(KorvelTest::startWindowManager(m_wm, wm, qEnvironmentVariable("DISPLAY"), m_dir.path(), &why),
                     qPrintable(why));
        }
        // The ACI side of the main window's link reads no joystick.
        KorvelPacketHandler::setAciFactory([] {
            auto *c = new ComACI;
            c->setJoystickSource(std::make_unique<NoJoystickSource>());
            return c;
        });
    }
    void cleanup() { m_window.reset(); }
    void cleanupTestCase()
    {
        KorvelPacketHandler::setAciFactory(nullptr);
        if (m_wm.state() != QProcess::NotRunning) {
            m_wm.terminate();
            if (!m_wm.waitForFinished(KorvelTest::kWaitMs))
                m_wm.kill();
        }
    }

    void stopAndComeHomeThroughABox_data()
    {
        QTest::addColumn<bool>("aci");
        QTest::addColumn<QString>("box");
        for (const bool aci : {false, true})
            for (const char *box : {"a save that failed", "a question", "a file chooser"})
                QTest::newRow(qPrintable(QString("%1, %2").arg(aci ? "ACI" : "V1", box))) << aci << QString(box);
    }
    void stopAndComeHomeThroughABox()
    {
        QFETCH(bool, aci);
        QFETCH(QString, box);
        Flying f;
        f.aci = aci;
        QVERIFY(open(f));
        // The plan lies on a stick, pulled during the flight.
        KorvelTest::PulledDrive stick;
        QTemporaryDir gone;
        const QString folder = (stick.reason().isEmpty() ? stick.path() : gone.path()) + "/waypoints";
        QVERIFY(QDir().mkpath(folder));
        f.plan->getWPData()->setFilePath(folder + "/Flying.zfp");
        QVERIFY(fly(f));
        const QRect stop = onScreen(f.page().startButton), home = onScreen(f.page().comeHome);
        const QString title = box == "a save that failed" ? "Error!" : box == "a question" ? "Flight running!" : "Open a plan";

        bool done = false;
        whenShown(title, [&](QWidget *shown) {
            if (box == "a file chooser") {
                // Over both: the chooser offers them where they stand.
                shown->move(stop.united(home).center() - QPoint(shown->width() / 2, shown->height() / 2));
                QVERIFY(waitFor([&] { return shown->frameGeometry().contains(stop) && shown->frameGeometry().contains(home); }));
                // Neither the chooser nor the window below it: what offers them.
                const auto offered = [&](const QRect &place) {
                    QWidget *at = QApplication::widgetAt(place.center());
                    return at && at->window() != shown && at->window() != m_window.get()
                           && at->window()->windowHandle()->isExposed();
                };
                QVERIFY2(waitFor([&] { return offered(stop) && offered(home); }),
                         "the chooser stands over Stop and Come Home and offers neither");
            }
            const int commands = f.ac.waypointCommands.size(), simple = f.ac.simpleCommands.size();

            click(stop);
            QCOMPARE(f.plan->toolLine()->flightState(), 0);
            QCOMPARE(f.page().startButton->text(), QString("Start"));
            QVERIFY(!m_window->link()->isFlightRunning());
            if (aci)
                QVERIFY(waitFor([&] { return f.ac.waypointCommands.mid(commands) == QList<quint8>{7}; }));
            QVERIFY(shown->isVisible());

            // The rest of the window stays the box's: a click on its menu
            // bar opens no menu.
            QMenuBar *menus = m_window->menuBar();
            const QRect file(menus->mapToGlobal(menus->actionGeometry(menus->actions().first()).topLeft()),
                             menus->actionGeometry(menus->actions().first()).size());
            QCOMPARE(QApplication::widgetAt(file.center()), static_cast<QWidget *>(menus));
            click(file);
            QVERIFY(!QApplication::activePopupWidget());
            QVERIFY(shown->isVisible());

            click(home);
            if (aci)
                QVERIFY(waitFor([&] { return f.ac.simpleCommands.mid(simple) == QList<quint8>{6}; }));
            else
                QVERIFY(calledHome(f, m_window->link()));
            QVERIFY(shown->isVisible());

            // The box keeps the keyboard: it is the active window again,
            // and Escape reaches it.
            QVERIFY(waitFor([&] { return QApplication::activeWindow() == shown; }));
            QVERIFY(escape(shown));
            done = true;
        });
        if (box == "a save that failed") {
            if (stick.reason().isEmpty())
                QVERIFY(stick.pull());
            else
                QVERIFY(QDir(gone.path()).removeRecursively());  // no stick here: its folder goes
            m_x.key('s', 0xffe3);  // Ctrl+S
            QVERIFY(waitFor([&] { return done; }));
        } else if (box == "a question") {
            // Its caller goes on with the answer: No, as Escape gives it.
            QVERIFY(!Prompt::question(m_window.get(), title, "Go on?"));
        } else {
            QVERIFY(Prompt::openFile(m_window.get(), title, QDir::homePath()).isEmpty());
        }
        QVERIFY(done);
    }

    // A question that stood as the flight began (started elsewhere):
    // Stop and Come Home reach the aircraft through it all the same.
    void aBoxThatStoodAsTheFlightBegan()
    {
        Flying f;
        QVERIFY(open(f));
        bool done = false;
        whenShown("A question", [&](QWidget *shown) {
            QVERIFY(fly(f));
            click(onScreen(f.page().startButton));
            QCOMPARE(f.plan->toolLine()->flightState(), 0);
            click(onScreen(f.page().comeHome));
            QVERIFY(calledHome(f, m_window->link()));
            QVERIFY(shown->isVisible());
            QVERIFY(escape(shown));
            done = true;
        });
        QVERIFY(!Prompt::question(m_window.get(), "A question", "Go on?"));
        QVERIFY(done);
    }

    // The link lost while an ACI aircraft flies on: Come Home pressed
    // through a question opens a box of its own, which says it was not
    // sent; Escape answers that box, then the question.
    void comeHomeWithoutALinkThroughABox()
    {
        Flying f;
        f.aci = true;
        QVERIFY(open(f));
        QVERIFY(fly(f));
        f.ac.closeLink();
        QVERIFY(waitFor([&] { return f.page().status->text().contains("Link lost"); }));
        const int simple = f.ac.simpleCommands.size();
        bool told = false, done = false;
        whenShown("A question", [&](QWidget *question) {
            whenShown("Not Connected!", [&](QWidget *box) {
                told = static_cast<QMessageBox *>(box)->text().startsWith("Come Home was not sent");
                QVERIFY(escape(box));
            });
            click(onScreen(f.page().comeHome));
            QVERIFY(told);
            QCOMPARE(QApplication::activeModalWidget(), question);
            QVERIFY(waitFor([&] { return QApplication::activeWindow() == question; }));
            QVERIFY(escape(question));
            done = true;
        });
        QVERIFY(!Prompt::question(m_window.get(), "A question", "Go on?"));
        QVERIFY(done);
        QCOMPARE(f.ac.simpleCommands.size(), simple);
    }
};

KORVEL_TEST_MAIN_ON_X(TestFlightReach)
#include "test_flightreach.moc"
