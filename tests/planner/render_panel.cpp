// Draws every page of the planning tool panel, a planning tab during a
// flight against the simulated V1 aircraft, two plans on one link while one
// of them flies, a tab after a V1 aircraft followed an ACI one, and tabs
// before and after their link was lost mid-flight into PNG files, to look at: render_panel
// <folder> [map folder]. With a map folder it also leaves the small test map
// there, to open and fly by hand. Not a test.
#include <QApplication>
#include <QLabel>
#include <QDir>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QScreen>
#include <QPushButton>
#include <QStandardItem>
#include <QTcpSocket>
#include <cstdio>

#include "../maps/wpfixture.h"
#include "linkfixture.h"
#include "core/data.h"
#include "link/korvelpackethandler.h"
#include "maps/wpdata.h"
#include "planner/wpmain.h"
#include "planner/wptoolline.h"
#include "support/aciaircraft.h"
#include "support/testkit.h"
#include "support/v1aircraft.h"

using KorvelTest::AciAircraft;
using KorvelTest::V1Aircraft;
using KorvelTest::waitFor;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: render_panel <folder>\n");
        return 2;
    }
    KorvelTest::TestHome::keepAddressesLocal();
    KorvelTest::TestHome home;
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());
    // KORVEL_RENDER_HOLD=<name>: that picture's window stays up for three
    // seconds after "holding <name>" is printed, to shoot the whole screen.
    const QString hold = qEnvironmentVariable("KORVEL_RENDER_HOLD");
    auto save = [&out, hold](QWidget *w, const QString &name) {
        w->grab().save(out.filePath(name + QStringLiteral(".png")));
        if (name != hold)
            return;
        std::printf("holding %s\n", qPrintable(name));
        std::fflush(stdout);
        QElapsedTimer held;
        held.start();
        while (held.elapsed() < 3000)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
    };

    Camera camera;
    camera.name = QStringLiteral("Survey 24");
    camera.sensorSize = QSizeF(23.5, 15.6);
    camera.imageSize = QSize(6000, 4000);
    camera.focalLength = 20;
    camera.processTime = 1500;
    Data::instance()->addCamera(camera);
    Data::instance()->setCurrentCamera(camera.name);

    WPData plan;
    Waypoint wp;
    wp.height = 50000;
    wp.type = Waypoint::Matrix;
    for (int i = 0; i < 3; ++i)
        plan.addWaypoint(nullptr, wp);
    wp.height = 51000;
    wp.type = Waypoint::Steerwise;
    plan.addWaypoint(nullptr, wp);
    WPToolLine panel(&plan);
    panel.resize(300, 900);
    panel.show();
    const char *names[] = {"00-status", "01-waypoint", "02-matrix-intro", "03-matrix-config",
                           "04-placemark", "05-ruler", "06-coi-intro", "07-coi-config",
                           "08-polygon-intro", "09-polygon-config", "10-line-intro",
                           "11-line-config", "12-conversion"};
    QStandardItem placemark(QStringLiteral("Tower"));
    placemark.setData(11.25, Qt::UserRole + 1);
    placemark.setData(48.5, Qt::UserRole + 2);
    placemark.setData(QStringLiteral("Masts"), Qt::UserRole + 3);
    for (int page = 0; page < 13; ++page) {
        switch (page) {
        case 0: panel.setGeneralToolLine(); break;
        case 1: panel.setWaypointData({1, 2}); break;
        case 2: panel.setMatrixIntroPage(); panel.setNumberOfMatrixPointsOnMap(1); break;
        case 3: panel.setMatrixConfigPage(); panel.setMatrixAreaQM(12500); break;
        case 4: panel.setPM(&placemark); break;
        case 5:
            panel.setLinealPage();
            panel.setLinealPoint1(QPointF(11.0012, 48.0034));
            panel.setLinealPoint2(QPointF(11.0051, 48.0061), 412.7);
            break;
        case 6: panel.setCOIIntroPage(); break;
        case 7:
            panel.setCoiPoint1(QPointF(11.005, 48.005));
            panel.setCoiPoint2(35);
            panel.setNumberOfCOIPointsOnMap(2);
            break;
        case 8: panel.setPolyIntroPage(); break;
        case 9: panel.setPolygonAreaQM(8400); panel.polygonFinishedClicked(); break;
        case 10: panel.setLineMatrixIntroPage(); break;
        case 11: panel.lmFinishedClicked(); break;
        case 12: panel.setWaypointData({3, 4}); break;
        }
        QApplication::processEvents();
        save(&panel, QString::fromLatin1(names[page]));
    }

    // A tab during a flight: two of four waypoints reached.
    const QString map = WPFixture::writeMap(home.path());
    if (argc > 2)
        WPFixture::writeMap(QString::fromLocal8Bit(argv[2]));
    V1Aircraft ac;
    ac.listenTcp();
    ac.autoFly = true;
    KorvelPacketHandler handler;
    auto *socket = new QTcpSocket;
    socket->connectToHost(QHostAddress::LocalHost, ac.tcpPort());
    socket->waitForConnected(KorvelTest::kWaitMs);
    handler.setDevice(socket);
    waitFor([&] { return ac.hasPeer(); });
    ac.sendLink();
    waitFor([&] { return handler.protocol() == LinkProtocol::V1; });
    auto *data = new WPData;
    data->loadMapImage(map);
    WPMain tab(&handler, data);
    tab.resize(1280, 800);
    tab.show();
    for (int k = 1; k <= 4; ++k)
        tab.addWP(WPFixture::Typed()
                      .at({WPFixture::west + 0.002 * k, WPFixture::north - 0.002 - 0.001 * (k % 2)})
                      .height(20).trigger().pitch(-90).pictures(1).posAcc(2.5).wait(3.0)
                      .maxSpeed(80).type(Waypoint::Steerwise).speed(4.0f).acc(3.0f));
    tab.toolLine()->setGeneralToolLine();
    QObject::connect(&ac, &V1Aircraft::waypointReached, &ac, [&ac](int n) {
        if (n == 2)
            ac.autoFly = false;
    });
    ac.sendTelemetry(V1Aircraft::Telemetry());
    tab.toolLine()->statusWidgets().startButton->click();
    waitFor([&] { return ac.waypoints.size() == 3; });
    // The round ends with the battery record, 250 of 1000 used: the panel
    // shows the whole round once the handler reports 75 %.
    bool shown = false;
    QObject::connect(&handler, &KorvelPacketHandler::batteryQualityUpdate, &tab,
                     [&shown](int quality) { shown = shown || quality == 75; });
    ac.sendTelemetry(V1Aircraft::Telemetry());
    waitFor([&] { return shown; });
    save(&tab, QStringLiteral("tab-flight"));
    tab.toolLine()->statusWidgets().startButton->click();

    // Two plans on one link, "steer" flying: "south" beside it shows the
    // aircraft and none of the flight, and is refused a start.
    {
        V1Aircraft v1;
        v1.autoFly = true;
        KorvelPacketHandler link;
        LinkFixture::connectV1(&link, v1);
        QWidget both;
        auto *row = new QHBoxLayout(&both);
        std::unique_ptr<WPMain> steer(LinkFixture::planTab(&link, map, 4, Waypoint::Steerwise));
        std::unique_ptr<WPMain> south(
            LinkFixture::planTab(&link, map, 6, Waypoint::Steerwise, 4e-3));
        steer->getWPData()->setFilePath(home.path() + QStringLiteral("/steer.zfp"));
        south->getWPData()->setFilePath(home.path() + QStringLiteral("/south.zfp"));
        row->addWidget(steer.get());
        row->addWidget(south.get());
        both.resize(2400, 800);
        both.show();
        QObject::connect(&v1, &V1Aircraft::waypointReached, &v1, [&v1] {
            if (v1.reached == 2)
                v1.autoFly = false;
        });
        steer->toolLine()->statusWidgets().startButton->click();
        waitFor([&] { return steer->getWPData()->waypoint_flightstatus(2) == 2; });
        v1.sendTelemetry(V1Aircraft::Telemetry());
        waitFor([&] { return link.telemetry().batteryQuality == 75; });
        QApplication::processEvents();
        save(&both, QStringLiteral("two-plans-flight"));
        // South's Start, refused: the whole screen with the message box.
        KorvelTest::whenModal([&out](QWidget *box) {
            QElapsedTimer shown;
            shown.start();
            while (shown.elapsed() < 500)
                QApplication::processEvents();
            QGuiApplication::primaryScreen()->grabWindow(0).save(
                out.filePath(QStringLiteral("two-plans-refused.png")));
            box->close();
        });
        south->toolLine()->statusWidgets().startButton->click();
        steer->toolLine()->statusWidgets().startButton->click();
    }

    // A tab opened during an ACI session, then a V1 aircraft: nothing of the
    // ACI aircraft stays; V1 tells no home, so no distance.
    {
        AciAircraft aci;
        V1Aircraft v1;
        auto link = LinkFixture::aciHandler();
        LinkFixture::connectAci(link.get(), aci);
        AciAircraft::Telemetry t;
        t.homeLongitude = 11.002;
        t.homeLatitude = 48.002;
        aci.setTelemetry(t);
        waitFor([&] {
            aci.sendVarPackets();
            return link->telemetry().home && link->telemetry().position;
        });
        std::unique_ptr<WPMain> w(LinkFixture::planTab(link.get(), map, 4, Waypoint::Steerwise));
        w->resize(1280, 800);
        w->show();
        QApplication::processEvents();
        save(w.get(), QStringLiteral("second-aircraft-0-aci"));
        link->closeDevice();
        LinkFixture::connectV1(link.get(), v1);
        QApplication::processEvents();
        save(w.get(), QStringLiteral("second-aircraft-1-v1-connected"));
        v1.sendTelemetry(V1Aircraft::Telemetry());
        waitFor([&] { return link->telemetry().batteryQuality == 75; });
        QApplication::processEvents();
        save(w.get(), QStringLiteral("second-aircraft-2-v1-telemetry"));
    }
    // A plan whose link was lost mid-flight, two of four waypoints
    // reached, after the aircraft told its values: V1, then ACI with its
    // upload finished and cut off (also in the tab area of the smallest
    // main window); the ACI aircraft flying on when the link comes back,
    // and giving the flight up by itself.
    enum Kind { V1Lost, AciLost, AciCutOff };
    for (const Kind kind : {V1Lost, AciLost, AciCutOff}) {
        const bool aci = kind != V1Lost;
        V1Aircraft v1;
        AciAircraft ac2;
        auto link = LinkFixture::aciHandler();
        v1.autoFly = ac2.autoFly = true;
        if (kind == AciCutOff)
            ac2.ignoreWaypointFrom = 3;
        if (aci) {
            LinkFixture::connectAci(link.get(), ac2);
            ac2.setTelemetry(AciAircraft::Telemetry());
            QObject::connect(&ac2, &AciAircraft::waypointReached, &ac2, [&ac2](int n) {
                if (n == 2)
                    ac2.autoFly = false;
            });
        } else {
            LinkFixture::connectV1(link.get(), v1);
            QObject::connect(&v1, &V1Aircraft::waypointReached, &v1, [&v1] {
                if (v1.reached == 2)
                    v1.autoFly = false;
            });
        }
        std::unique_ptr<WPMain> w(LinkFixture::planTab(link.get(), map, 4,
                                                       aci ? Waypoint::Single : Waypoint::Steerwise));
        w->getWPData()->setFilePath(home.path() + QStringLiteral("/steer.zfp"));
        w->resize(1280, 800);
        w->show();
        w->toolLine()->statusWidgets().startButton->click();
        waitFor([&] { return w->getWPData()->waypoint_flightstatus(2) == 2; });
        waitFor([&] {
            if (aci) {
                ac2.sendVarPackets();
                ac2.sendLinkInfo(4, 4, 9, 9);
            } else {
                v1.sendTelemetry(V1Aircraft::Telemetry());
            }
            return link->telemetry().batteryQuality && link->telemetry().linkQuality &&
                   link->telemetry().flightTime;
        });
        QApplication::processEvents();
        const QString name = kind == V1Lost    ? QStringLiteral("v1")
                             : kind == AciLost ? QStringLiteral("aci")
                                               : QStringLiteral("aci-cut-off");
        save(w.get(), QStringLiteral("link-live-%1").arg(name));
        if (aci)
            ac2.closeLink();
        else
            v1.closeLink();
        waitFor([&] { return link->protocol() == LinkProtocol::None; });
        QApplication::processEvents();
        save(w.get(), QStringLiteral("link-lost-%1").arg(name));
        if (kind == AciCutOff) {
            w->resize(1000, 500);
            QApplication::processEvents();
            save(w.get(), QStringLiteral("link-lost-%1-small").arg(name));
        }
        if (kind != AciLost)
            continue;
        waitFor([&] { return !ac2.hasPeer(); });
        LinkFixture::connectAci(link.get(), ac2);
        waitFor([&] {
            ac2.sendVarPackets();
            return w->toolLine()->flightState() == 1 && link->telemetry().batteryQuality;
        });
        QApplication::processEvents();
        save(w.get(), QStringLiteral("link-lost-aci-flies-on"));
        ac2.leaveMission();
        waitFor([&] { return w->toolLine()->flightState() == 0; });
        QApplication::processEvents();
        save(w.get(), QStringLiteral("ended-by-aircraft"));
    }
    // An ACI upload of six cut at four by a lost link; the link back, the
    // aircraft flies the four it holds and is done there.
    {
        AciAircraft ac3;
        auto link = LinkFixture::aciHandler();
        ac3.autoFly = true;
        ac3.flyDelayMs = 100;
        ac3.ignoreWaypointFrom = 5;
        LinkFixture::connectAci(link.get(), ac3);
        ac3.setTelemetry(AciAircraft::Telemetry());
        bool hold = true;
        QObject::connect(&ac3, &AciAircraft::waypointReached, &ac3, [&](int n) {
            if (n == 2 && hold)
                ac3.autoFly = false;
        });
        std::unique_ptr<WPMain> w(LinkFixture::planTab(link.get(), map, 6, Waypoint::Single));
        w->getWPData()->setFilePath(home.path() + QStringLiteral("/six.zfp"));
        w->resize(1280, 800);
        w->show();
        const auto &s = w->toolLine()->statusWidgets();
        s.startButton->click();
        waitFor([&] {
            return w->getWPData()->waypoint_flightstatus(2) == 2 && s.upload->text().contains("4 of 6");
        });
        ac3.closeLink();
        waitFor([&] { return link->protocol() == LinkProtocol::None && !ac3.hasPeer(); });
        ac3.ignoreWaypointFrom = 0;
        LinkFixture::connectAci(link.get(), ac3);
        waitFor([&] {
            ac3.sendVarPackets();
            ac3.sendLinkInfo(4, 4, 9, 9);
            return w->toolLine()->flightState() == 1 && link->telemetry().batteryQuality;
        });
        hold = false;
        ac3.autoFly = true;
        waitFor([&] {
            ac3.sendVarPackets();
            return w->toolLine()->flightState() == 0;
        });
        QApplication::processEvents();
        save(w.get(), QStringLiteral("cut-upload-ended"));
    }
    std::printf("pages written to %s\n", qPrintable(out.path()));
    return 0;
}
