// Two plans open on one link, against the two simulated aircraft over
// loopback TCP: a flight belongs to the plan that started it. The other plan
// shows nothing of it, and its Start is refused until the flight is stopped
// or has ended, also when the flying plan was closed.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtEndian>
#include <QtTest>
#include <memory>

#include "../maps/wpfixture.h"
#include "linkfixture.h"
#include "link/comaci.h"
#include "link/korvelpackethandler.h"
#include "link/v1records.h"
#include "maps/wpdata.h"
#include "planner/wpmain.h"
#include "planner/wptoolline.h"
#include "support/aciaircraft.h"
#include "support/testkit.h"
#include "support/v1aircraft.h"

using KorvelTest::AciAircraft;
using KorvelTest::PromptScript;
using KorvelTest::V1Aircraft;
using KorvelTest::waitFor;

namespace {
constexpr double kSteerSouth = 2e-3, kOtherSouth = 4e-3;  // the two plans' rows

// One aircraft of either protocol behind one handler, with what a test
// needs to hold it, to let it fly on and to read what it was sent.
struct Aircraft {
    bool aci = false;
    V1Aircraft v1;
    AciAircraft ac;
    std::unique_ptr<KorvelPacketHandler> h = LinkFixture::aciHandler();
    bool holdAt2 = true;  // stays on its way to waypoint 3 once 2 is reached

    bool connect()
    {
        if (aci) {
            ac.autoFly = true;
            QObject::connect(&ac, &AciAircraft::waypointReached, &ac, [this](int n) {
                if (n == 2 && holdAt2)
                    ac.autoFly = false;
            });
            return LinkFixture::connectAci(h.get(), ac);
        }
        v1.autoFly = true;
        QObject::connect(&v1, &V1Aircraft::waypointReached, &v1, [this] {
            if (v1.reached == 2 && holdAt2)
                v1.autoFly = false;
        });
        return LinkFixture::connectV1(h.get(), v1);
    }
    void flyOn()
    {
        holdAt2 = false;
        ac.autoFly = v1.autoFly = true;
    }
    // The latitude of every waypoint record the aircraft took, in order.
    QList<qint32> latitudes() const
    {
        QList<qint32> out;
        const int offset = aci ? 2 : 16;
        for (const QByteArray &r : aci ? ac.storedWaypoints.toList() : v1.waypoints)
            out << qFromLittleEndian<qint32>(r.constData() + offset);
        return out;
    }
    // Whether the link still flies the plan at this latitude.
    bool flies(qint32 latitude) const
    {
        if (aci) {
            auto *c = static_cast<ComACI *>(h->comACI());
            return c->isFlightActive() && c->waypointAt(0).latitude == latitude;
        }
        return h->isV1FlightActive() && latitudes().last() == latitude;
    }
    bool stopped() const { return aci ? !ac.flying() : !h->isV1FlightActive(); }
    // The latitude of w's waypoints as this link sends it.
    qint32 latitudeOf(WPMain *w) const
    {
        const double latitude = w->getWPData()->record(1).latitude;
        return aci ? zephDegreesToFixed(latitude) : v1DegreesToFixed(latitude);
    }
};

QList<quint32> marks(WPMain *w)
{
    QList<quint32> out;
    for (int n = 1; n <= w->getWPData()->count(); ++n)
        out << w->getWPData()->waypoint_flightstatus(n);
    return out;
}

QList<quint32> reachedAll(int count) { return QVector<quint32>(count, 2).toList(); }

// What the status page of a plan shows of a flight.
struct PageState {
    QString status, upload;
    int start = 0, progress = 0, state = 0;
    bool toolBar = false;
    QList<quint32> marks;
    bool operator==(const PageState &o) const
    {
        return status == o.status && upload == o.upload && start == o.start &&
               progress == o.progress && state == o.state && toolBar == o.toolBar &&
               marks == o.marks;
    }
};
PageState pageOf(WPMain *w)
{
    const auto &s = w->toolLine()->statusWidgets();
    return {s.status->text(), s.upload->text(), s.start->value(), s.progress->value(),
            w->toolLine()->flightState(), w->toolBar()->isEnabled(), marks(w)};
}

// "steer" of four waypoints and "south" of six on one link to one aircraft.
struct TwoPlans {
    Aircraft air;
    std::unique_ptr<WPMain> steer, south;
    PageState southIdle;       // south's page as it was opened
    qint32 steerLatitude = 0;  // steer's waypoints as the link sends them
};
}  // namespace

namespace QTest {
template <>
char *toString(const PageState &p)
{
    QStringList m;
    for (quint32 v : p.marks)
        m << QString::number(v);
    return qstrdup(QStringLiteral("status %1, upload %2, start %3, progress %4, state %5, "
                                  "tool bar %6, marks %7")
                       .arg(p.status, p.upload)
                       .arg(p.start)
                       .arg(p.progress)
                       .arg(p.state)
                       .arg(p.toolBar)
                       .arg(m.join(QLatin1Char(',')))
                       .toUtf8()
                       .constData());
}
}  // namespace QTest

class TestWPFlightOwner : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_map;

    // A saved plan of count waypoints, its row south of the map's top.
    WPMain *plan(KorvelPacketHandler *h, const QString &name, int count, bool aci, double south)
    {
        WPMain *w = LinkFixture::planTab(h, m_map, count, aci ? 0 : 3, south);
        w->getWPData()->setFilePath(m_dir.filePath(name + ".zfp"));
        return w;
    }

    static void click(WPMain *w) { w->toolLine()->statusWidgets().startButton->click(); }

    // The two plans on a link to an aircraft of that protocol, steer
    // started and its second waypoint reached.
    bool steerFlies(bool aci, TwoPlans &p)
    {
        p.air.aci = aci;
        if (!p.air.connect())
            return false;
        p.steer.reset(plan(p.air.h.get(), "steer", 4, aci, kSteerSouth));
        p.south.reset(plan(p.air.h.get(), "south", 6, aci, kOtherSouth));
        p.southIdle = pageOf(p.south.get());
        click(p.steer.get());
        if (!waitFor([&] { return p.steer->getWPData()->waypoint_flightstatus(2) == 2; }))
            return false;
        p.steerLatitude = p.air.latitudeOf(p.steer.get());
        return true;
    }
    static bool finished(WPMain *w)
    {
        return w->toolLine()->flightState() == 0 &&
               w->toolLine()->statusWidgets().status->text().contains("Finished!");
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_map = WPFixture::writeMap(m_dir.path());
    }
    void init() { LinkFixture::resetShared(); }

    void protocols_data()
    {
        QTest::addColumn<bool>("aci");
        QTest::newRow("V1") << false;
        QTest::newRow("ACI") << true;
    }

    // "steer" flies; "south" shows none of it, is refused mid-flight with
    // nothing sent, and flies its own waypoints once steer is stopped;
    // steer then flies on without south seeing it.
    void flightBelongsToItsPlan_data() { protocols_data(); }
    void flightBelongsToItsPlan()
    {
        QFETCH(bool, aci);
        PromptScript prompts;
        TwoPlans p;
        QVERIFY(steerFlies(aci, p));
        QCOMPARE(pageOf(p.south.get()), p.southIdle);
        const qint32 southLatitude = p.air.latitudeOf(p.south.get());
        QCOMPARE(p.steer->toolLine()->statusWidgets().start->value(), 3);

        click(p.south.get());
        QCOMPARE(prompts.requests().size(), 1);
        QCOMPARE(prompts.requests().first().title, QString("Flight running!"));
        QCOMPARE(prompts.requests().first().iconPath, QString(":/icons/80/warning"));
        QVERIFY(prompts.texts().first().contains("\"steer\""));
        QCOMPARE(pageOf(p.south.get()), p.southIdle);
        QVERIFY(p.air.flies(p.steerLatitude));
        QCOMPARE(p.steer->toolLine()->flightState(), 1);

        // Stopped, steer leaves the link to south.
        click(p.steer.get());
        QVERIFY(waitFor([&] { return p.air.stopped(); }));
        const PageState steerStopped = pageOf(p.steer.get());
        const int sentBefore = p.air.latitudes().size();
        p.air.flyOn();
        click(p.south.get());
        QVERIFY(waitFor([&] { return finished(p.south.get()); }));
        QCOMPARE(marks(p.south.get()), reachedAll(6));
        QCOMPARE(pageOf(p.steer.get()), steerStopped);
        const QList<qint32> sent = aci ? p.air.latitudes() : p.air.latitudes().mid(sentBefore);
        QVERIFY(!sent.isEmpty());
        for (qint32 latitude : sent)
            QCOMPARE(latitude, southLatitude);
        QCOMPARE(prompts.requests().size(), 1);

        // The flight ended: steer starts again, and south sees none of it.
        const PageState southFlown = pageOf(p.south.get());
        click(p.steer.get());
        QVERIFY(waitFor([&] { return finished(p.steer.get()); }));
        QCOMPARE(marks(p.steer.get()), reachedAll(4));
        QCOMPARE(pageOf(p.south.get()), southFlown);
        QCOMPARE(prompts.requests().size(), 1);
        p.steer.reset();
        p.south.reset();
    }

    // A plan closed during its flight leaves the flight flying, and every
    // Start refused until it is stopped: the refusal offers the stop.
    void closedPlanLeavesItsFlightRunning_data() { protocols_data(); }
    void closedPlanLeavesItsFlightRunning()
    {
        QFETCH(bool, aci);
        PromptScript prompts;
        TwoPlans p;
        QVERIFY(steerFlies(aci, p));
        QCOMPARE(pageOf(p.south.get()), p.southIdle);
        p.steer.reset();
        QVERIFY(p.air.flies(p.steerLatitude));

        QVERIFY(prompts.requests().isEmpty());
        prompts.button(QMessageBox::No);
        click(p.south.get());
        QCOMPARE(prompts.requests().size(), 1);
        QCOMPARE(prompts.requests().first().title, QString("Flight running!"));
        QCOMPARE(prompts.requests().first().iconPath, QString(":/icons/80/question"));
        QCOMPARE(prompts.requests().first().defaultButton, QMessageBox::No);
        QVERIFY(prompts.texts().first().contains("\"steer\""));
        QCOMPARE(pageOf(p.south.get()), p.southIdle);
        QVERIFY(p.air.flies(p.steerLatitude));

        // Yes stops steer's flight; this Start is still refused.
        prompts.button(QMessageBox::Yes);
        click(p.south.get());
        QCOMPARE(prompts.requests().size(), 2);
        QVERIFY(waitFor([&] { return p.air.stopped(); }));
        QCOMPARE(pageOf(p.south.get()), p.southIdle);

        p.air.flyOn();
        click(p.south.get());
        QVERIFY(waitFor([&] { return finished(p.south.get()); }));
        QCOMPARE(prompts.requests().size(), 2);
        QCOMPARE(marks(p.south.get()), reachedAll(6));
        p.south.reset();
    }
};

KORVEL_TEST_MAIN(TestWPFlightOwner)
#include "test_wpflightowner.moc"
