/*
 * Tests the status-bar widgets that turn battery, GPS and link quality into signed status codes,
 * and the status button's state texts and colours. It also tests the bottom line that collects
 * active codes and error texts. Pulse animations are found as child QPropertyAnimation objects by
 * property name and jumped to their end. The GPS and link widgets emit their codes only when a
 * pulse ends, while the battery emits at once. As the expected lists show, a negated code clears
 * an active one. The last slots connect simulated V1 and ACI aircraft through LinkFixture to check
 * that shown values follow the current link.
 */
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTextEdit>
#include <QtTest>

#include "link/blsbbattery.h"
#include "link/blsbflighttime.h"
#include "link/blsbgps.h"
#include "link/blsbheight.h"
#include "link/blsblink.h"
#include "link/blstatusbutton.h"
#include "app/bottomline.h"
#include "../planner/linkfixture.h"
#include "support/testkit.h"

namespace {
// Returns the first child animation on the named property, or null; the widgets' pulses are told
// apart only by pError and pWarning.
QPropertyAnimation *pulse(QObject *w, const char *property)
{
    for (auto *a : w->findChildren<QPropertyAnimation *>())
        if (a->propertyName() == property)
            return a;
    return nullptr;
}
// Lets a running pulse end at once.
void finish(QPropertyAnimation *a)
{
    // Only a running animation is moved to its end; a null or stopped pulse is left alone, so
    // calling this when no pulse runs does nothing.
    if (a && a->state() == QAbstractAnimation::Running)
        a->setCurrentTime(a->duration());
}
// Takes the first argument of each captured status signal, in emission order.
QList<int> codes(const QSignalSpy &spy)
{
    QList<int> out;
    for (const auto &args : spy)
        out << args.at(0).toInt();
    return out;
}
}  // namespace

class TestStatusLine : public QObject {
    Q_OBJECT
private slots:
    void batteryCodes_data()
    {
        QTest::addColumn<int>("quality");
        QTest::addColumn<QList<int>>("expected");
        QTest::addColumn<bool>("red");
        QTest::addColumn<bool>("yellow");
        // Rows sit on both sides of 10 and 40: below 10 raises 15 and clears 5 with the red pulse,
        // 10 to 39 does the reverse with yellow, and 40 clears both.
        QTest::newRow("9") << 9 << QList<int>{-5, 15} << true << false;
        QTest::newRow("10") << 10 << QList<int>{5, -15} << false << true;
        QTest::newRow("39") << 39 << QList<int>{5, -15} << false << true;
        QTest::newRow("40") << 40 << QList<int>{-15, -5} << false << false;
    }
    void batteryCodes()
    {
        QFETCH(int, quality);
        QFETCH(QList<int>, expected);
        QFETCH(bool, red);
        QFETCH(bool, yellow);
        BLSBBattery b;
        QSignalSpy spy(&b, &BLSBBattery::status);
        // Battery codes are emitted as soon as the quality is set, with no pulse needing to end
        // first.
        b.setBatteryQuality(quality);
        QCOMPARE(codes(spy), expected);
        QCOMPARE(b.errorPulseRunning(), red);
        QCOMPARE(b.warningPulseRunning(), yellow);
    }
    void batteryRedPulseNotRestarted()
    {
        BLSBBattery b;
        // Quality 5 starts the red pulse; once it has run a little, a second low value of 4 must
        // leave it running rather than restart it at 0.
        b.setBatteryQuality(5);
        auto *red = pulse(&b, "pError");
        QTRY_VERIFY_WITH_TIMEOUT(red->currentTime() > 0, KorvelTest::kWaitMs);
        const int t = red->currentTime();
        b.setBatteryQuality(4);
        QVERIFY(red->currentTime() >= t);  // not restarted
        // After recovery to 50, the current pulse is finished by hand and no new one may start.
        b.setBatteryQuality(50);
        finish(red);
        QVERIFY(!b.errorPulseRunning());  // quality recovered: no new pulse
    }
    void gpsCodeAfterPulse()
    {
        BLSBGPS g;
        QSignalSpy spy(&g, &BLSBGPS::status);
        // 20 is still fine and 19 starts the red pulse, but code 1 arrives only when that pulse
        // ends.
        g.setGPSQuality(20);
        QVERIFY(!g.errorPulseRunning());
        g.setGPSQuality(19);
        QVERIFY(g.errorPulseRunning());
        QVERIFY(spy.isEmpty());
        finish(pulse(&g, "pError"));
        QCOMPARE(codes(spy), QList<int>{1});
        // The pulse repeats on its own while GPS stays poor.
        QVERIFY(g.errorPulseRunning());
        // At 80 the clearing code -1 also comes only at the end of the pulse.
        g.setGPSQuality(80);
        finish(pulse(&g, "pError"));
        QCOMPARE(codes(spy), (QList<int>{1, -1}));
    }
    void linkCodes_data()
    {
        QTest::addColumn<int>("quality");
        QTest::addColumn<bool>("red");
        QTest::addColumn<bool>("yellow");
        QTest::addColumn<QList<int>>("afterPulse");
        // Boundaries at 30 and 50: under 30 is red with codes -10 and 20, 30 to 49 is yellow with
        // -20 and 10, and 50 has neither pulse nor codes.
        QTest::newRow("29") << 29 << true << false << QList<int>{-10, 20};
        QTest::newRow("30") << 30 << false << true << QList<int>{-20, 10};
        QTest::newRow("49") << 49 << false << true << QList<int>{-20, 10};
        QTest::newRow("50") << 50 << false << false << QList<int>{};
    }
    void linkCodes()
    {
        QFETCH(int, quality);
        QFETCH(bool, red);
        QFETCH(bool, yellow);
        QFETCH(QList<int>, afterPulse);
        BLSBLink l;
        QSignalSpy spy(&l, &BLSBLink::status);
        l.setLinkQuality(quality);
        QCOMPARE(l.errorPulseRunning(), red);
        QCOMPARE(l.warningPulseRunning(), yellow);
        QVERIFY(spy.isEmpty());  // codes change only when a pulse ends
        // At 50 no pulse runs, so finish() does nothing and the spy stays empty.
        finish(pulse(&l, red ? "pError" : "pWarning"));
        QCOMPARE(codes(spy), afterPulse);
        // A poor link keeps pulsing on its own.
        QCOMPARE(l.errorPulseRunning() || l.warningPulseRunning(), red || yellow);
    }
    void valueTexts()
    {
        // format takes seconds: 3725 is 1 h 2 min 5 s, and 65535 is 18 h 12 min 15 s.
        QCOMPARE(BLSBFlighttime::format(3725), QString("01:02:05"));
        QCOMPARE(BLSBFlighttime::format(0), QString("00:00:00"));
        QCOMPARE(BLSBFlighttime::format(65535), QString("18:12:15"));
        BLSBBattery b;
        b.setBatteryQuality(77);
        b.setBatteryVoltage(16.85);
        // Battery text joins quality and voltage, with the voltage shown to two decimals.
        QCOMPARE(b.valueText(), QString("77% / 16.85V"));
        BLSBHeight h;
        h.setRelativeHeight(12.345);
        h.setAbsoluteHeight(500);
        // Both heights are shown to two decimals with their rel. and abs. labels.
        QCOMPARE(h.valueText(), QString("12.35m rel. / 500.00m abs."));
    }
    void statusButtonStates()
    {
        BLStatusButton b;
        // A new button is disconnected, grey and disabled.
        QCOMPARE(b.stateText(), QString("Disconnected"));
        QCOMPARE(b.stateColor(), QColor(200, 200, 200));
        QVERIFY(!b.isEnabled());
        b.aciSyncStatus(1, 0);  // initialising from the start
        QCOMPARE(b.stateText(), QString("Initialization... 0%"));
        b.devOpenend();
        QCOMPARE(b.state(), 1);
        QCOMPARE(b.stateColor(), QColor(255, 255, 0));
        // Before the protocol is known, a status level does not move the button out of state 1.
        b.setSystemStatus(20);  // protocol not known yet
        QCOMPARE(b.state(), 1);
        // Sync progress of 100 still reads 99%; only the protocol report comACI brings System Ok
        // and enables the button.
        b.aciSyncStatus(3, 100);
        QCOMPARE(b.stateText(), QString("Initialization... 99%"));
        b.comACI();
        QCOMPARE(b.stateText(), QString("System Ok"));
        QVERIFY(b.isEnabled());
        // 11 reads Error, 10 and 1 read Warning, and 0 and -3 read System Ok, each with its own
        // colour.
        const QList<std::tuple<int, QString, QColor>> levels = {
            {11, "Error", QColor(255, 0, 0)},
            {10, "Warning", QColor(255, 215, 0)},
            {1, "Warning", QColor(255, 215, 0)},
            {0, "System Ok", QColor(0, 255, 0)},
            {-3, "System Ok", QColor(0, 255, 0)}};
        for (const auto &l : levels) {
            b.setSystemStatus(std::get<0>(l));
            QCOMPARE(b.stateText(), std::get<1>(l));
            QCOMPARE(b.stateColor(), std::get<2>(l));
        }
        // Core errors put the button in state 3, and while there a status level is ignored.
        b.coreErrors({"Motor 3"});
        QCOMPARE(b.stateText(), QString("System Error"));
        b.setSystemStatus(0);  // cannot leave the core-error state
        QCOMPARE(b.state(), 3);
        // Closing the device leaves the core-error state; after that a status level alone keeps
        // the button in state 0.
        b.deviceClosed();
        QCOMPARE(b.stateText(), QString("Disconnected"));
        b.setSystemStatus(0);
        QCOMPARE(b.state(), 0);
    }
    void v1LinkMarksConnected()
    {
        // A V1 link reports its protocol without a device-opened signal
        // reaching the button first; warnings must still show.
        BLStatusButton b;
        b.comV1();
        b.setSystemStatus(5);
        QCOMPARE(b.stateText(), QString("Warning"));
    }
    void appendStatusAndErrors()
    {
        // Built without a packet handler; only the status button and the error box are used here.
        BottomLine line(nullptr);
        BLStatusButton *b = line.statusButton();
        b->devOpenend();
        b->comACI();
        // A repeated code is kept once, and active codes keep the order they were first raised.
        line.appendStatus(5);
        line.appendStatus(5);
        line.appendStatus(20);
        QCOMPARE(line.activeCodes(), (QList<int>{5, 20}));
        // With 20 active the button reads Error; clearing 20 leaves 5, a warning.
        QCOMPARE(b->stateText(), QString("Error"));
        line.appendStatus(-20);
        QCOMPARE(b->stateText(), QString("Warning"));
        line.appendStatus(-7);  // not active: nothing changes
        QCOMPARE(line.activeCodes(), QList<int>{5});
        line.appendStatus(-5);
        QCOMPARE(b->stateText(), QString("System Ok"));
        // After raising 1, code 0 leaves no active codes.
        line.appendStatus(1);
        line.appendStatus(0);
        QVERIFY(line.activeCodes().isEmpty());

        // Error texts are sorted by character code, so uppercase comes first, one per line.
        line.setErrorText({"b", "B", "a"});
        QCOMPARE(line.errorBox()->toPlainText(), QString("B\na\nb"));
        // 10 is raised before the core error so that there is a level to return to once the errors
        // clear.
        line.appendStatus(10);
        b->coreErrors({"b"});
        QCOMPARE(b->state(), 3);
        // Errors cleared on a live link: back to the current level, not "Disconnected".
        b->coreErrors({});
        line.setErrorText({});
        QCOMPARE(b->stateText(), QString("Warning"));
        QVERIFY(line.errorBox()->toPlainText().isEmpty());
    }
    // A V1 aircraft's values, then a link to an ACI aircraft in the same
    // run: the status button's menu shows none of the V1 link's values;
    // each reads "-" until the new aircraft tells it.
    void aNewLinkShowsItsOwnValues()
    {
        // Clears link state shared between tests so the V1 link starts fresh.
        LinkFixture::resetShared();
        std::unique_ptr<KorvelPacketHandler> h = LinkFixture::aciHandler();
        BottomLine line(h.get());
        KorvelTest::V1Aircraft v1;
        QVERIFY(LinkFixture::connectV1(h.get(), v1));
        v1.sendTelemetry({});
        // The V1 telemetry is in once the flight time shows 00:01:05.
        QVERIFY(KorvelTest::waitFor([&] { return line.flighttime()->valueText() == "00:01:05"; }));
        const auto shown = [&] {
            return QStringList{line.battery()->valueText(), line.linkWidget()->valueText(), line.gps()->valueText(),
                               line.height()->valueText(), line.flighttime()->valueText()};
        };
        // All five values must have been filled in by the V1 link.
        QVERIFY(!shown().contains("-"));
        v1.closeLink();
        QVERIFY(KorvelTest::waitFor([&] { return h->protocol() == LinkProtocol::None; }));

        KorvelTest::AciAircraft ac;
        ac.autoPackets = false;  // it tells nothing until asked below
        QVERIFY(LinkFixture::connectAci(h.get(), ac));
        // Right after the ACI connection, all five values read -.
        QCOMPARE(shown(), QStringList({"-", "-", "-", "-", "-"}));
        KorvelTest::AciAircraft::Telemetry t;
        t.flightTime = 1230;
        ac.setTelemetry(t);
        // Packets are sent inside the wait condition on each poll until the value shows, since
        // autoPackets is off.
        QVERIFY(KorvelTest::waitFor([&] {
            ac.sendVarPackets();
            return line.flighttime()->valueText() == "00:02:03";
        }));
        // An ACI aircraft tells no link quality.
        QCOMPARE(line.linkWidget()->valueText(), QString("-"));
        QVERIFY(line.battery()->valueText() != "-");
    }
    void statusTip()
    {
        // Setting an empty tip clears the status bar message.
        BottomLine line(nullptr);
        line.showStatusTip("Exit the program");
        QCOMPARE(line.statusBar()->currentMessage(), QString("Exit the program"));
        line.showStatusTip(QString());
        QVERIFY(line.statusBar()->currentMessage().isEmpty());
    }
};

KORVEL_TEST_MAIN(TestStatusLine)
#include "test_statusline.moc"
