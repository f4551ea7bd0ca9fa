// The flight status page against the two simulated aircraft over loopback
// TCP: a tab opened on a running link shows what the link holds at once, and
// a new connection (V1 after ACI, ACI after V1) shows its own aircraft's
// values, with the upload status and the gas light started afresh.
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "../maps/wpfixture.h"
#include "linkfixture.h"
#include "link/blinkenlight.h"
#include "link/blsbbattery.h"
#include "link/blsbgps.h"
#include "link/blsblink.h"
#include "link/gassensorstatuswidget.h"
#include "link/korvelpackethandler.h"
#include "maps/wpdata.h"
#include "maps/items/harlekobject.h"
#include "maps/items/homeposition.h"
#include "planner/wpeditor.h"
#include "planner/wpmain.h"
#include "planner/wptoolline.h"
#include "support/aciaircraft.h"
#include "support/testkit.h"
#include "support/v1aircraft.h"

using KorvelTest::AciAircraft;
using KorvelTest::V1Aircraft;
using KorvelTest::waitFor;

using LinkFixture::SilentAlarm;
using LinkFixture::connectAci;
using LinkFixture::connectV1;

namespace {
// What the ACI aircraft sends in these tests: 16.8 V, 75 %, GPS quality 85,
// 25.5 m above start and 432.1 m above sea, 1234 s in the air, a gas reading
// of 1234 (413 %LEL with the default calibration), 400 m from home.
AciAircraft::Telemetry aciValues()
{
    AciAircraft::Telemetry t;
    t.height = 25.5f;
    t.flightTime = 12340;
    t.gas = 1234;
    t.homeLongitude = 11.002;
    t.homeLatitude = 48.002;
    return t;
}
constexpr qint32 kAciGpsHeight = 432100;  // mm

// And the V1 aircraft: 76 %, 1000 s in the air, 9 satellites.
V1Aircraft::Telemetry v1Values()
{
    V1Aircraft::Telemetry t;
    t.batteryUsed = 240;
    t.flightTime = 1000;
    return t;
}
}  // namespace

class TestWPTelemetry : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_map;

    WPMain *make(KorvelPacketHandler *handler)
    {
        return LinkFixture::planTab(handler, m_map, 4, 0);
    }

    // Sends the ACI values until the link has raised every one of them.
    static bool aciTelemetryArrives(KorvelPacketHandler *h, AciAircraft &ac)
    {
        QSignalSpy time(h, &KorvelPacketHandler::flightimeUpdate);
        QSignalSpy battery(h, &KorvelPacketHandler::batteryQualityUpdate);
        QSignalSpy gpsHeight(h, &KorvelPacketHandler::gpsheightUpdate);
        QSignalSpy home(h, &KorvelPacketHandler::homePosition);
        QSignalSpy gas(h, &KorvelPacketHandler::gasSensorUpdate);
        QSignalSpy link(h, &KorvelPacketHandler::linkQualityUpdate);
        ac.setTelemetry(aciValues());
        ac.setInt32(146, kAciGpsHeight);
        return waitFor([&] {
            ac.sendVarPackets();
            ac.sendLinkInfo(2, 2, 5, 5);  // 20 %
            return !time.isEmpty() && !battery.isEmpty() && !gpsHeight.isEmpty() &&
                   !home.isEmpty() && !gas.isEmpty() && !link.isEmpty();
        });
    }

    static void checkAciValues(const WPToolLine::StatusWidgets &s)
    {
        QCOMPARE(s.battery->quality(), 75);
        QCOMPARE(s.battery->voltage(), 16.8);
        QCOMPARE(s.gps->quality(), 85);
        QCOMPARE(s.link->quality(), 20);
        QCOMPARE(s.height->text(), QString("25.50m"));
        QCOMPARE(s.flightTime->text(), QString("00:20:34"));
        QCOMPARE(s.position->text(), QString("11.002 / 48.002"));
        QCOMPARE(s.distance->text(), QString("401.77m"));
    }

    static bool gasAlarm(const WPToolLine::StatusWidgets &s)
    {
        const QPropertyAnimation *light = s.gas->light()->animation();
        return !s.gas->isHidden() && s.gas->levelLabel()->text() == "413%" &&
               s.gas->rawLabel()->text() == "1234" && light->state() == QAbstractAnimation::Running &&
               light->keyValueAt(0.5).value<QColor>() == QColor(Qt::red);
    }

    static bool gasAfresh(const WPToolLine::StatusWidgets &s)
    {
        return s.gas->isHidden() && s.gas->levelLabel()->text() == "-" &&
               s.gas->rawLabel()->text() == "-" &&
               s.gas->light()->animation()->state() == QAbstractAnimation::Stopped;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_map = WPFixture::writeMap(m_dir.path());
        // A tab opened during a gas alarm sounds it at once.
        GasSensorStatusWidget::setSoundFactory([](const QString &) { return std::make_unique<SilentAlarm>(); });
    }
    void init() { LinkFixture::resetShared(); }

    // The aircraft's values are steady: the link has reported each once,
    // before the tab was there.
    void aciTabOpenedAfterConnectingShowsTheAircraftsValues()
    {
        AciAircraft ac;
        auto h = LinkFixture::aciHandler();
        QVERIFY(connectAci(h.get(), ac));
        QVERIFY(aciTelemetryArrives(h.get(), ac));

        std::unique_ptr<WPMain> w(make(h.get()));
        const auto &s = w->toolLine()->statusWidgets();
        checkAciValues(s);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(gasAlarm(s));
        QCOMPARE(s.upload->text(), QString("-"));
        // The map shows the aircraft and its home as well.
        QVERIFY(w->editor()->aircraftMarker()->isShown());
        QCOMPARE(w->editor()->homeMarker()->opacity(), 1.0);
        w.reset();
        h.reset();
    }

    void v1TabOpenedAfterConnectingShowsTheAircraftsValues()
    {
        V1Aircraft ac;
        auto h = LinkFixture::aciHandler();
        QVERIFY(connectV1(h.get(), ac));
        QSignalSpy time(h.get(), &KorvelPacketHandler::flightimeUpdate);
        QSignalSpy battery(h.get(), &KorvelPacketHandler::batteryQualityUpdate);
        ac.sendTelemetry(v1Values());
        QVERIFY(waitFor([&] { return !time.isEmpty() && !battery.isEmpty(); }));

        std::unique_ptr<WPMain> w(make(h.get()));
        const auto &s = w->toolLine()->statusWidgets();
        QCOMPARE(s.battery->quality(), 76);
        QCOMPARE(s.battery->voltage(), 16.4);
        QCOMPARE(s.gps->quality(), 80);
        QCOMPARE(s.gps->satellites(), 9);
        QCOMPARE(s.link->quality(), 95);
        QCOMPARE(s.height->text(), QString("12.50m"));
        QCOMPARE(s.flightTime->text(), QString("00:16:40"));
        // V1 reports no home position: nothing to show or measure from.
        QCOMPARE(s.position->text(), QString("-/-"));
        QCOMPARE(s.distance->text(), QString("-"));
        QVERIFY(s.gas->isHidden());
        w.reset();
        h.reset();
    }

    // ACI with an upload and a gas alarm, then V1, then the ACI aircraft
    // again with the very values it sent before; one tab watches it all.
    void eachConnectionShowsItsOwnAircraft()
    {
        AciAircraft aci, aciAgain;
        V1Aircraft v1;
        auto h = LinkFixture::aciHandler();
        std::unique_ptr<WPMain> w(make(h.get()));
        WPToolLine *t = w->toolLine();
        const auto &s = t->statusWidgets();

        QVERIFY(connectAci(h.get(), aci));
        QVERIFY(aciTelemetryArrives(h.get(), aci));
        QVERIFY(waitFor([&] { return gasAlarm(s); }));
        s.startButton->click();
        QVERIFY(waitFor([&] { return s.upload->text().contains(" of "); }));
        s.startButton->click();  // stop
        QCOMPARE(t->flightState(), 0);
        h->closeDevice();
        // No reading passes for a live one after a disconnect.
        QCOMPARE(s.battery->valueText(), QString("-"));
        QCOMPARE(s.flightTime->text(), QString("-"));

        QVERIFY(connectV1(h.get(), v1));
        v1.sendTelemetry(v1Values());
        QVERIFY(waitFor([&] { return s.flightTime->text() == "00:16:40"; }));
        QCOMPARE(s.battery->quality(), 76);
        QCOMPARE(s.upload->text(), QString("-"));
        QVERIFY(gasAfresh(s));
        h->closeDevice();

        QVERIFY(connectAci(h.get(), aciAgain));
        QVERIFY(aciTelemetryArrives(h.get(), aciAgain));
        QVERIFY(waitFor([&] { return s.flightTime->text() == "00:20:34"; }));
        checkAciValues(s);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(s.upload->text(), QString("-"));
        QVERIFY(waitFor([&] { return gasAlarm(s); }));

        // A tab opened now knows nothing of the V1 session.
        std::unique_ptr<WPMain> late(make(h.get()));
        checkAciValues(late->toolLine()->statusWidgets());
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(late->toolLine()->statusWidgets().gps->satellites(), 0);  // ACI sends none
        QVERIFY(gasAlarm(late->toolLine()->statusWidgets()));
        late.reset();
        w.reset();
        h.reset();
    }

    // A V1 aircraft after an ACI one: neither a tab opened before the ACI
    // session nor one opened during it keeps anything the ACI aircraft told,
    // on the page or on the map. V1 tells no home, so no distance either.
    void newAircraftOwesNothingToTheLast()
    {
        AciAircraft aci;
        V1Aircraft v1;
        auto h = LinkFixture::aciHandler();
        std::unique_ptr<WPMain> before(make(h.get()));
        QVERIFY(connectAci(h.get(), aci));
        QVERIFY(aciTelemetryArrives(h.get(), aci));
        std::unique_ptr<WPMain> during(make(h.get()));
        const QList<WPMain *> tabs = {before.get(), during.get()};
        for (WPMain *w : tabs) {
            QVERIFY(waitFor([&] { return gasAlarm(w->toolLine()->statusWidgets()); }));
            checkAciValues(w->toolLine()->statusWidgets());
            if (QTest::currentTestFailed())
                return;
        }
        h->closeDevice();
        // The home and the last position on the map are kept until the
        // next connection; the readings are not.
        for (WPMain *w : tabs) {
            QCOMPARE(w->toolLine()->statusWidgets().position->text(), QString("11.002 / 48.002"));
            QCOMPARE(w->toolLine()->statusWidgets().battery->valueText(), QString("-"));
            QCOMPARE(w->editor()->homeMarker()->opacity(), 1.0);
            QVERIFY(w->editor()->aircraftMarker()->isShown());
        }

        // Connected: the V1 aircraft has told only its link quality.
        QVERIFY(connectV1(h.get(), v1));
        for (WPMain *w : tabs) {
            const auto &s = w->toolLine()->statusWidgets();
            QCOMPARE(s.position->text(), QString("-/-"));
            QCOMPARE(s.distance->text(), QString("-"));
            QCOMPARE(s.height->text(), QString("-"));
            QCOMPARE(s.flightTime->text(), QString("-"));
            QCOMPARE(s.battery->valueText(), QString("-"));
            QCOMPARE(s.gps->valueText(), QString("-"));
            QCOMPARE(s.link->valueText(), QString("95%"));
            QVERIFY(gasAfresh(s));
            QCOMPARE(w->editor()->homeMarker()->opacity(), 0.0);
            QVERIFY(!w->editor()->aircraftMarker()->isShown());
        }

        // Its values, and still no home.
        QSignalSpy battery(h.get(), &KorvelPacketHandler::batteryQualityUpdate);
        v1.sendTelemetry(v1Values());
        QVERIFY(waitFor([&] { return !battery.isEmpty(); }));
        for (WPMain *w : tabs) {
            const auto &s = w->toolLine()->statusWidgets();
            QCOMPARE(s.flightTime->text(), QString("00:16:40"));
            QCOMPARE(s.height->text(), QString("12.50m"));
            QCOMPARE(s.battery->valueText(), QString("76% / 16.4V"));
            QCOMPARE(s.gps->valueText(), QString("80%"));
            QCOMPARE(s.position->text(), QString("-/-"));
            QCOMPARE(s.distance->text(), QString("-"));
            QCOMPARE(w->editor()->homeMarker()->opacity(), 0.0);
            QVERIFY(w->editor()->aircraftMarker()->isShown());
        }
        during.reset();
        before.reset();
        h.reset();
    }

    // A link that goes (unplugged, out of range) leaves no reading that
    // could pass for a live one: link, battery, GPS, height, flight time,
    // distance and gas show "-" on every protocol, in a tab open before and
    // in one opened after. The home stays: it is where the aircraft returns
    // to, not a reading.
    void lostLinkLeavesNoLiveValue_data()
    {
        QTest::addColumn<bool>("aci");
        QTest::newRow("V1") << false;
        QTest::newRow("ACI") << true;
    }
    void lostLinkLeavesNoLiveValue()
    {
        QFETCH(bool, aci);
        AciAircraft ac;
        V1Aircraft v1;
        auto h = LinkFixture::aciHandler();
        std::unique_ptr<WPMain> before(make(h.get()));
        const auto &s = before->toolLine()->statusWidgets();
        if (aci) {
            QVERIFY(connectAci(h.get(), ac));
            QVERIFY(aciTelemetryArrives(h.get(), ac));
            QVERIFY(waitFor([&] { return gasAlarm(s); }));
            checkAciValues(s);
            if (QTest::currentTestFailed())
                return;
            ac.closeLink();
        } else {
            QVERIFY(connectV1(h.get(), v1));
            v1.sendTelemetry(v1Values());
            QVERIFY(waitFor([&] { return s.flightTime->text() == "00:16:40"; }));
            QCOMPARE(s.link->valueText(), QString("95%"));
            v1.closeLink();
        }
        QVERIFY(waitFor([&] { return h->protocol() == LinkProtocol::None; }));

        std::unique_ptr<WPMain> after(make(h.get()));
        for (WPMain *w : {before.get(), after.get()}) {
            const auto &now = w->toolLine()->statusWidgets();
            QCOMPARE(now.link->valueText(), QString("-"));
            QCOMPARE(now.battery->valueText(), QString("-"));
            QCOMPARE(now.gps->valueText(), QString("-"));
            QCOMPARE(now.height->text(), QString("-"));
            QCOMPARE(now.flightTime->text(), QString("-"));
            QCOMPARE(now.distance->text(), QString("-"));
            QCOMPARE(now.position->text(), QString(aci ? "11.002 / 48.002" : "-/-"));
            QCOMPARE(now.gas->levelLabel()->text(), QString("-"));
            QCOMPARE(now.gas->rawLabel()->text(), QString("-"));
            QCOMPARE(now.gas->light()->animation()->state(), QAbstractAnimation::Stopped);
        }
        after.reset();
        before.reset();
        h.reset();
    }

    // The gas level is the mean of the aircraft's last ten readings however
    // many tabs are open: each reading counts once.
    void gasReadingsCountOnceWhateverTheTabs()
    {
        auto h = LinkFixture::aciHandler();
        std::unique_ptr<WPMain> a(make(h.get())), b(make(h.get()));
        for (int i = 0; i < 10; ++i)
            emit h->gasSensorUpdate(175);
        emit h->gasSensorUpdate(280);
        // Nine of 175 and one of 280: a mean of 185, 13 %LEL by the default
        // calibration (two of 280 would make 18 %).
        QCOMPARE(a->toolLine()->statusWidgets().gas->levelLabel()->text(), QString("13%"));
        QCOMPARE(b->toolLine()->statusWidgets().gas->levelLabel()->text(), QString("13%"));
        // A tab opened now is shown the last reading, and adds none.
        std::unique_ptr<WPMain> late(make(h.get()));
        QCOMPARE(late->toolLine()->statusWidgets().gas->levelLabel()->text(), QString("13%"));
        for (int i = 0; i < 9; ++i)
            emit h->gasSensorUpdate(175);
        QCOMPARE(a->toolLine()->statusWidgets().gas->levelLabel()->text(), QString("13%"));
        emit h->gasSensorUpdate(175);  // the 280 has left the last ten
        QCOMPARE(a->toolLine()->statusWidgets().gas->levelLabel()->text(), QString("10%"));
        late.reset();
        b.reset();
        a.reset();
        h.reset();
    }
};

KORVEL_TEST_MAIN(TestWPTelemetry)
#include "test_wptelemetry.moc"
