// Geo-referencing an own image: three pins, the transform they define, the
// sidecar file, storing the map, and the canvas's zoom, pan and pins.
#include <QDoubleSpinBox>
#include <QGraphicsSceneMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QtTest>

#include <cerrno>
#include <cstring>

#include "brokenmapfolder.h"
#include "core/data.h"
#include "core/geo.h"
#include "maps/acquisition/gmleftbar.h"
#include "maps/acquisition/gmmain.h"
#include "maps/acquisition/gmmap.h"
#include "maps/acquisition/gmpoint.h"
#include "core/mapdescription.h"
#include "support/exfatmount.h"
#include "support/stickhang.h"
#include "support/testkit.h"

namespace {

// Writes a flat-coloured w×h JPEG named after name into the test home's aerials folder, creating
// the folder if needed. It returns the image's path, or an empty string if the image cannot be
// saved. A sidecar is written only when its bytes are not empty.
QString makeImage(const QString &name, int w, int h, const QByteArray &sidecar = QByteArray())
{
    const QString dir = KorvelTest::home()->path() + "/aerials";
    QDir().mkpath(dir);
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(120, 140, 90));
    const QString path = dir + "/" + name + ".jpg";
    if (!image.save(path))
        return QString();
    if (!sidecar.isEmpty()) {
        // The sidecar takes the image's base name with .ini beside it, which is where GMMain::read
        // picks it up, as the sidecar test shows.
        QFile ini(dir + "/" + name + ".ini");
        ini.open(QIODevice::WriteOnly);
        ini.write(sidecar);
    }
    return path;
}

// For field(), false selects the longitude box and true the latitude box. Setting a value is
// enough to make the window recalculate: threePinTransform reads calc.last() right after setPin
// without calling calcTransMatrix.
void setPin(GMLeftbar *bar, int pin, double lon, double lat)
{
    bar->field(pin, false)->setValue(lon);
    bar->field(pin, true)->setValue(lat);
}

// The event goes synchronously to the viewport, because a graphics view takes its mouse input
// there. button is the button that changes, and buttons is the set held after it. So a press
// passes Left/Left, a move passes NoButton/Left, and a release passes Left/NoButton.
void send(QWidget *viewport, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
          QPoint pos)
{
    QMouseEvent event(type, pos, viewport->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
}

// A point on the pin's body, in view coordinates.
QPoint onPin(GMMap *map, GMPoint *pin)
{
    // Maps the body's centre from item to scene to view coordinates, so a press lands on the pin's
    // body rather than on its tip at the image point.
    return map->mapFromScene(pin->mapToScene(pin->boundingRect().center()));
}


}  // namespace

class TestGeoRef : public QObject {
    Q_OBJECT

private slots:
    // The expected distances fit a sphere of radius 6371 km. One degree on the equator is
    // 6371000·π/180 ≈ 111194.93 m, 0.01° of latitude is one hundredth of that, and 0.01° of
    // longitude at 48° is that hundredth times cos 48° ≈ 744.04 m.
    void haversine_data()
    {
        QTest::addColumn<double>("lat1");
        QTest::addColumn<double>("lon1");
        QTest::addColumn<double>("lat2");
        QTest::addColumn<double>("lon2");
        QTest::addColumn<double>("metres");
        QTest::newRow("east") << 48.0 << 11.0 << 48.0 << 11.01 << 744.0392863754693;
        QTest::newRow("south") << 48.0 << 11.0 << 47.99 << 11.0 << 1111.9492664453662;
        QTest::newRow("equator degree") << 0.0 << 0.0 << 0.0 << 1.0 << 111194.92664455874;
        QTest::newRow("same point") << 48.0 << 11.0 << 48.0 << 11.0 << 0.0;
    }
    void haversine()
    {
        QFETCH(double, lat1);
        QFETCH(double, lon1);
        QFETCH(double, lat2);
        QFETCH(double, lon2);
        QFETCH(double, metres);
        // The tolerance is a micrometre, so the radius and formula must match exactly, not just
        // roughly.
        QVERIFY(qAbs(GeoMath::haversineMetres(GeoPoint::latLon(lat1, lon1), GeoPoint::latLon(lat2, lon2)) - metres) < 1e-6);
    }

    // A turned map: lon = 11 + 1e-5 x - 1e-5 y, lat = 48 + 5e-6 x - 2e-5 y.
    void threePinTransform()
    {
        // The odd size 201×101 makes the centre pixel (100, 50) whole. The pins below sit on the
        // transform in the comment: pin 1 at (20, 10) gives lon 11 + 0.0002 − 0.0001 = 11.0001 and
        // lat 48 + 0.0001 − 0.0002 = 47.9999.
        const QString path = makeImage("turned", 201, 101);
        GMMain window(GMMain::read(path));
        window.resize(900, 600);
        window.show();
        // The first argument of each calculation signal tells whether a transform exists.
        QSignalSpy calc(&window, &GMMain::calculation);
        GMLeftbar *bar = window.leftbar();
        QCOMPARE(bar->getName(), QString("turned"));
        QCOMPARE(bar->getSource(), QString("Custom"));
        // With no coordinates entered, saving is off from the start.
        QVERIFY(!bar->saveButton()->isEnabled());
        window.map()->pin(1)->setImagePosition(20, 10);
        window.map()->pin(2)->setImagePosition(180, 10);
        window.map()->pin(3)->setImagePosition(20, 90);
        setPin(bar, 1, 11.0001, 47.9999);
        // Coordinates still on one line (the rest are 0): no map.
        QCOMPARE(calc.last().at(0).toBool(), false);
        QVERIFY(!bar->saveButton()->isEnabled());
        // "-" is what the labels show while no transform exists.
        QCOMPARE(bar->areaWidthLabel()->text(), QString("-"));
        setPin(bar, 2, 11.0017, 48.0007);
        // Pin 2 at (180, 10) gives (11.0017, 48.0007), and pin 3 at (20, 90) gives (10.9993,
        // 47.9983). The three points are not collinear, so the transform is solved.
        setPin(bar, 3, 10.9993, 47.9983);
        QCOMPARE(calc.last().at(0).toBool(), true);
        QVERIFY(bar->saveButton()->isEnabled());

        const QTransform t = window.pixelToGeo();
        // The tolerance of 1e-9 degrees checks the transform is exact for points that are not
        // pins: (0, 0) and the top-right corner (201, 0).
        auto near = [](QPointF a, QPointF b) { return qAbs(a.x() - b.x()) < 1e-9 && qAbs(a.y() - b.y()) < 1e-9; };
        QVERIFY(near(t.map(QPointF(20, 10)), {11.0001, 47.9999}));
        QVERIFY(near(t.map(QPointF(0, 0)), {11.0, 48.0}));
        QVERIFY(near(t.map(QPointF(201, 0)), {11.00201, 48.001005}));
        // Odd size: the centre is pixel (100, 50).
        QVERIFY(qAbs(bar->middleLongitudeLabel()->text().toDouble() - 11.0005) < 1e-9);
        QVERIFY(qAbs(bar->middleLatitudeLabel()->text().toDouble() - 47.9995) < 1e-9);
        // The width runs along the top edge from pixel (0, 0) to (201, 0). The height runs down
        // the left edge to (0, 101), where lon = 11 − 0.00101 and lat = 48 − 0.00202.
        const double width = GeoMath::haversineMetres(GeoPoint::latLon(48.0, 11.0), GeoPoint::latLon(48.001005, 11.00201));
        const double height = GeoMath::haversineMetres(GeoPoint::latLon(48.0, 11.0), GeoPoint::latLon(48.0 - 0.00202, 11.0 - 0.00101));
        // The labels print six significant digits followed by "m".
        QCOMPARE(bar->areaWidthLabel()->text(), QString::number(width, 'g', 6) + "m");
        QCOMPARE(bar->areaHeightLabel()->text(), QString::number(height, 'g', 6) + "m");

        // Three pins on one line: no transform, no saving.
        window.map()->pin(3)->setImagePosition(100, 10);
        // Moving a pin by setImagePosition emits no recalculate signal (canvasPins counts only
        // releases), so the transform is recomputed by hand. (100, 10) lies on the line y = 10
        // with pins 1 and 2.
        window.calcTransMatrix();
        QCOMPARE(calc.last().at(0).toBool(), false);
        QVERIFY(!bar->saveButton()->isEnabled());
        QCOMPARE(bar->middleLatitudeLabel()->text(), QString("-"));
        // Putting pin 3 back restores a solvable layout and turns saving on again.
        window.map()->pin(3)->setImagePosition(20, 90);
        window.calcTransMatrix();
        QVERIFY(bar->saveButton()->isEnabled());
    }

    // A sidecar is used only if its first section is [Top_Left] and two corners parse as finite
    // numbers. The second header's name is not checked: storeMap's "[BR]" sidecar is used. The
    // rows with [B] fail for other reasons.
    void sidecar_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<bool>("used");
        QTest::newRow("corners") << QByteArray("[Top_Left]\nLatitude=48.2\nLongitude=11.5\n"
                                               "[Bottom_Right]\nLatitude=48.1\nLongitude=11.7\n")
                                 << true;
        // CRLF line endings must parse like LF ones.
        QTest::newRow("crlf") << QByteArray("[Top_Left]\r\nLatitude=48.2\r\nLongitude=11.5\r\n"
                                            "[Bottom_Right]\r\nLatitude=48.1\r\nLongitude=11.7\r\n")
                              << true;
        QTest::newRow("other first line")
            << QByteArray("[Corners]\nLatitude=48.2\nLongitude=11.5\n[B]\nLatitude=48.1\nLongitude=11.7\n")
            << false;
        QTest::newRow("cut short") << QByteArray("[Top_Left]\nLatitude=48.2\nLongitude=11.5\n")
                                   << false;
        QTest::newRow("no numbers")
            << QByteArray("[Top_Left]\nLatitude=north\nLongitude=11.5\n[B]\nLatitude=48.1\nLongitude=11.7\n")
            << false;
        QTest::newRow("nan latitude")
            << QByteArray("[Top_Left]\nLatitude=nan\nLongitude=11.5\n[B]\nLatitude=48.1\nLongitude=11.7\n")
            << false;
        QTest::newRow("inf longitude")
            << QByteArray("[Top_Left]\nLatitude=48.2\nLongitude=11.5\n[B]\nLatitude=48.1\nLongitude=-inf\n")
            << false;
        QTest::newRow("inf latitude")
            << QByteArray("[Top_Left]\nLatitude=48.2\nLongitude=11.5\n[B]\nLatitude=inf\nLongitude=11.7\n")
            << false;
    }
    // Each row gets its own image and sidecar. For example, the tag "cut short" becomes
    // "scan_cut_short", so one row's files cannot leak into another.
    void sidecar()
    {
        QFETCH(QByteArray, ini);
        QFETCH(bool, used);
        const QString path = makeImage(QString("scan %1").arg(QTest::currentDataTag()).replace(' ', '_'),
                                       400, 300, ini);
        GMMain window(GMMain::read(path));
        GMLeftbar *bar = window.leftbar();
        if (!used) {
            // An unused sidecar leaves pin 1 at its default image point (100, 100) with
            // coordinates (0, 0), so there is no transform.
            QCOMPARE(bar->pinGeo1(), QPointF(0, 0));
            QCOMPARE(window.map()->pin1Position(), QPointF(100, 100));
            QVERIFY(!window.hasTransform());
            QVERIFY(!bar->saveButton()->isEnabled());
            return;
        }
        // Points are (longitude, latitude). Pin 3 at the bottom-left corner takes the top-left's
        // longitude and the bottom-right's latitude.
        QCOMPARE(bar->pinGeo1(), QPointF(11.5, 48.2));
        QCOMPARE(bar->pinGeo2(), QPointF(11.7, 48.1));
        QCOMPARE(bar->pinGeo3(), QPointF(11.5, 48.1));
        QCOMPARE(window.map()->pin1Position(), QPointF(0, 0));
        QCOMPARE(window.map()->pin2Position(), QPointF(400, 300));
        QCOMPARE(window.map()->pin3Position(), QPointF(0, 300));
        QVERIFY(window.hasTransform());
        QVERIFY(bar->saveButton()->isEnabled());
        // North up: top-right is (lon2, lat1); even size: centre is the mean.
        const QPointF tr = window.pixelToGeo().map(QPointF(400, 0));
        QVERIFY(qAbs(tr.x() - 11.7) < 1e-9 && qAbs(tr.y() - 48.2) < 1e-9);
        QVERIFY(qAbs(bar->middleLongitudeLabel()->text().toDouble() - 11.6) < 1e-9);
        QVERIFY(qAbs(bar->middleLatitudeLabel()->text().toDouble() - 48.15) < 1e-9);
    }

    void storeMap()
    {
        const QByteArray ini = "[Top_Left]\nLatitude=48.2\nLongitude=11.5\n[BR]\nLatitude=48.1\nLongitude=11.7\n";
        const QString path = makeImage("Quarry", 400, 300, ini);
        Data *data = Data::instance();
        // Taken before anything is stored, so the check near the end sees whether storing touched
        // the index.
        const int indexed = data->mapIndexCount();
        // The prompts the window raises are read back from here by title, text and icon, in the
        // order raised.
        KorvelTest::PromptScript prompts;
        GMMain window(GMMain::read(path));
        QSignalSpy finished(&window, &GMMain::gmfinished);
        GMLeftbar *bar = window.leftbar();

        // Saving stays enabled without a name, because the button follows the transform. The name
        // is checked only on click.
        bar->setName(QString());
        QVERIFY(bar->saveButton()->isEnabled());
        bar->saveButton()->click();
        QCOMPARE(prompts.requests().size(), 1);
        QCOMPARE(prompts.requests()[0].title, QString("No name given"));
        QCOMPARE(prompts.requests()[0].text,
                 QString("Please enter a name for your map to store it in your database."));

        // A '|' in the name is refused before anything is written.
        bar->setName("bad|name");  // as a file name could give it
        bar->saveButton()->click();
        QCOMPARE(prompts.requests()[1].title, QString("Invalid name"));

        bar->setName("Quarry");
        QString failure;
        {
            // The map folder is restored when this block ends. The wait for the third prompt
            // therefore sits inside the block, so the save fails against the broken folder. The
            // expected text is built from the same path and ENOTDIR error.
            BrokenMapFolder broken;
            failure = broken.failure("Quarry");
            bar->saveButton()->click();
            // The save may be told after the click returns: the folder stays
            // broken until it is.
            QTRY_COMPARE_WITH_TIMEOUT(prompts.requests().size(), 3, KorvelTest::kWaitMs);
        }
        QCOMPARE(prompts.requests()[2].title, QString("Map not saved"));
        QCOMPARE(prompts.requests()[2].text, failure);
        QCOMPARE(prompts.requests()[2].iconPath, QString(":/icons/80/error"));
        // A failed save does not report the map as finished.
        QCOMPARE(finished.count(), 0);

        bar->sourceEdit()->setText("Survey 2019");
        bar->saveButton()->click();
        // Success is signalled with the stored path and the window itself, and raises no prompt.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, KorvelTest::kWaitMs);
        QCOMPARE(prompts.requests().size(), 3);
        const QString target = data->orthoMapPath() + QDir::separator() + "Quarry.jpg";
        QCOMPARE(finished[0][0].toString(), target);
        QCOMPARE(finished[0][1].value<GMMain *>(), &window);
        QCOMPARE(QImage(target).size(), QSize(400, 300));
        // The aerial JPEG is stored as it is: its description is the one
        // segment added to its bytes, and no pixel changes.
        const QByteArray aerial = KorvelTest::fileBytes(path), stored = KorvelTest::fileBytes(target);
        // FF FE is the JPEG comment marker. Its two-byte big-endian length counts itself but not
        // the marker. For example, a 300-byte text gives length 302 = 0x01 0x2E, so the whole
        // segment takes 4 + text size bytes.
        const QByteArray text = "Description: " + MapDescription::readText(target).toUtf8();
        const int at = stored.indexOf("\xFF\xFE" + QByteArray(1, char((text.size() + 2) >> 8))
                                      + QByteArray(1, char((text.size() + 2) & 0xFF)) + text);
        // at > 0 places the segment after the image's start bytes, not in front of them.
        QVERIFY(at > 0);
        // Cutting that one segment out must give back the aerial's bytes exactly.
        QCOMPARE(stored.left(at) + stored.mid(at + 4 + text.size()), aerial);
        QCOMPARE(QImage(target), QImage(path));
        const QStringList f = MapDescription::parse(MapDescription::readText(target)).fields();
        // The fields are the name, the source, then ten-decimal lon/lat pairs for the top-left,
        // top-right, bottom-left, bottom-right and centre.
        QCOMPARE(f.mid(0, 12), QStringList({"Quarry", "Survey 2019", "11.5000000000", "48.2000000000",
                                            "11.7000000000", "48.2000000000", "11.5000000000",
                                            "48.1000000000", "11.7000000000", "48.1000000000",
                                            "11.6000000000", "48.1500000000"}));
        // Sizes: haversine, 5 decimals.
        QCOMPARE(f[12].section('.', 1).size(), 5);
        // The width is the top edge: 0.2° of longitude at latitude 48.2.
        QVERIFY(qAbs(f[12].toDouble() - GeoMath::haversineMetres(GeoPoint::latLon(48.2, 11.5), GeoPoint::latLon(48.2, 11.7))) < 1e-4);
        // The height is 0.1° of latitude, a tenth of the equator degree in haversine_data:
        // 11119.49266 m.
        QVERIFY(qAbs(f[13].toDouble() - 11119.49266) < 1e-4);
        // The index is the caller's business.
        QCOMPARE(data->mapIndexCount(), indexed);

        // The same name a second time is refused as a duplicate, and finished stays at one.
        bar->saveButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(prompts.requests().size(), 4, KorvelTest::kWaitMs);
        QCOMPARE(prompts.requests()[3].title, QString("Location name already exists"));
        QCOMPARE(prompts.requests()[3].text,
                 QString("The location name, you entered, already exists. Please choose another "
                         "one.<br><br>Hint: You can delete maps or change its name in the "
                         "database (on <i>Window</i>-><i>Database</i>)"));
        QCOMPARE(finished.count(), 1);
    }

    // The map folder on a stick whose driver stops: storing the map keeps
    // the window answering, says it waits for the drive, and stores it and
    // goes on once the drive answers.
    void storeOnHungStick()
    {
        // Without a mountable stick the test is skipped and says why.
        KorvelTest::ExfatMount stick(QStringLiteral("64M"));
        if (stick.path().isEmpty())
            QSKIP(qPrintable(stick.reason()));
        // Maps are stored under the stick's Maps folder, as the target path below confirms.
        KorvelTest::MapsOn maps(stick.path() + "/Maps");
        const QByteArray ini = "[Top_Left]\nLatitude=48.2\nLongitude=11.5\n[BR]\nLatitude=48.1\nLongitude=11.7\n";
        KorvelTest::PromptScript prompts;
        GMMain window(GMMain::read(makeImage("Pit", 400, 300, ini)));
        window.show();
        QSignalSpy finished(&window, &GMMain::gmfinished);
        QLabel *waitLine = nullptr;
        // The lambda runs while the stick's driver is stopped. The result reports whether it
        // stopped, why not, and the gaps in the window's answering.
        const KorvelTest::StickHang stored = KorvelTest::hang(stick, &window, [&] {
            window.leftbar()->saveButton()->click();
            // Said once the drive's deadline passed, the driver still stopped.
            waitLine = window.findChild<QLabel *>("driveWait");
            QVERIFY(waitLine);
            // Waits until the wait line shows or the driver resumes. The next checks then require
            // the former, so an early resume fails instead of passing by chance.
            QVERIFY(KorvelTest::waitFor([&] { return waitLine->isVisible() || !stick.driverStopped(); }));
            QVERIFY(waitLine->isVisible());
            QVERIFY(stick.driverStopped());
            KorvelTest::keepShot(&window, "georef-store-waits");
            QCOMPARE(finished.count(), 0);
        });
        QVERIFY2(stored.stopped, qPrintable(stored.why));
        qInfo("map stored, driver stopped: %s", qPrintable(stored.gaps));
        // The window must never go 200 ms without answering while the drive hangs.
        QVERIFY2(stored.maxGapMs < 200, qPrintable(stored.gaps));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, KorvelTest::kWaitMs);
        const QString target = stick.path() + "/Maps/Ortho/Pit.jpg";
        QCOMPARE(finished[0][0].toString(), target);
        QCOMPARE(QImage(target).size(), QSize(400, 300));
        // Once the drive answers, the map is on the stick, the wait line is hidden again and no
        // prompt was raised.
        QVERIFY(waitLine && !waitLine->isVisible());
        QVERIFY2(prompts.requests().isEmpty(), qPrintable(prompts.texts().join(" | ")));
    }

    void unreadableImage()
    {
        KorvelTest::PromptScript prompts;
        // A missing file still yields a window, marked invalid, after one prompt. That prompt ends
        // with the path and the system's text for ENOENT.
        GMMain window(GMMain::read(KorvelTest::home()->path() + "/missing.jpg"));
        QVERIFY(!window.isValid());
        QCOMPARE(prompts.requests().size(), 1);
        QCOMPARE(prompts.requests()[0].title, QString("Can't load file"));
        QVERIFY2(prompts.requests()[0].text.endsWith(KorvelTest::home()->path() + "/missing.jpg: "
                                                     + QString::fromLocal8Bit(strerror(ENOENT))),
                 qPrintable(prompts.requests()[0].text));
        // The invalid window must still take showing, zooming and recalculating, and never get a
        // transform or enable saving.
        window.resize(600, 400);
        window.show();
        window.map()->zoomOut();
        window.calcTransMatrix();
        QVERIFY(!window.hasTransform());
        QVERIFY(!window.leftbar()->saveButton()->isEnabled());
    }

    void canvasZoom()
    {
        // The minimum zoom lets the image cover the view. For a 400×300 image in 300×200 that is
        // max(300/400, 200/300) = 0.75.
        GMMap map(QImage(makeImage("zoom", 400, 300)));
        map.resize(300, 200);
        map.show();
        QVERIFY(QTest::qWaitForWindowExposed(&map));
        QCOMPARE(map.minimumZoom(), 0.75);
        QCOMPARE(map.zoom(), 1.0);
        map.zoomOut();
        map.zoomOut();
        // Each zoomOut multiplies by 0.9: 1.0 → 0.9 → 0.81.
        QVERIFY(qAbs(map.zoom() - 0.81) < 1e-12);
        map.zoomOut();  // 0.729 would leave the view uncovered
        // A step that would fall below the minimum is refused, not clamped to 0.75.
        QVERIFY(qAbs(map.zoom() - 0.81) < 1e-12);
        QVERIFY(qAbs(map.transform().m11() - 0.81) < 1e-12);
        for (int i = 0; i < 30; ++i)
            map.zoomIn();
        QVERIFY(map.zoom() > 10);
        for (int i = 0; i < 40; ++i)
            map.zoomOut();
        // Forty zoomOuts end at the last step above 0.75, not below it.
        QVERIFY(qAbs(map.zoom() - 0.81) < 0.1 && map.zoom() >= 0.75);

        // Wheel: forward zooms in, backward out.
        const double before = map.zoom();
        QWheelEvent up(QPointF(50, 50), map.mapToGlobal(QPoint(50, 50)), QPoint(), QPoint(0, 120),
                       Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(map.viewport(), &up);
        // One wheel notch of 120 multiplies the zoom by 1.1.
        QVERIFY(qAbs(map.zoom() - before * 1.1) < 1e-12);

        // Growing the view zooms in so the image still covers it; shrinking does not zoom out.
        map.resize(800, 600);
        // For an 800×600 view, max(800/400, 600/300) = 2.0. The current zoom was lower, so it is
        // raised to 2.0.
        QTRY_COMPARE_WITH_TIMEOUT(map.minimumZoom(), 2.0, KorvelTest::kWaitMs);
        QCOMPARE(map.zoom(), 2.0);
        QCOMPARE(map.transform().m11(), 2.0);
        map.resize(300, 200);
        // The minimum follows the smaller view back to 0.75, but the zoom keeps 2.0.
        QTRY_COMPARE_WITH_TIMEOUT(map.minimumZoom(), 0.75, KorvelTest::kWaitMs);
        QCOMPARE(map.zoom(), 2.0);
        // A pin keeps its size on screen at every zoom.
        GMPoint *pin = map.pin(1);
        const QRect onScreen = map.mapFromScene(pin->mapToScene(pin->boundingRect())).boundingRect();
        // At zoom 2.0 the pin is still about 44 screen pixels wide, within a pixel.
        QVERIFY(qAbs(onScreen.width() - 44) <= 1);
    }

    void canvasPins()
    {
        GMMap map(QImage(makeImage("pins", 400, 300)));
        // The view matches the image size. The pin starts at its default (100, 100) and stacks
        // above the image at z 10.
        map.resize(400, 300);
        map.show();
        QVERIFY(QTest::qWaitForWindowExposed(&map));
        QSignalSpy recalc(&map, &GMMap::recalculate);
        GMPoint *pin = map.pin(1);
        QCOMPARE(pin->imagePosition(), QPointF(100, 100));
        QCOMPARE(pin->zValue(), 10.0);
        QSignalSpy pressed(pin, &GMPoint::wppressed);

        // Drag far beyond the top-left corner: the pin stays on the corner,
        // turned so that its body is on the image.
        QWidget *vp = map.viewport();
        const QPoint start = onPin(&map, pin);
        send(vp, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, start);
        QCOMPARE(pressed.count(), 1);
        QCOMPARE(pressed[0][0].toInt(), 1);
        // Moving a pin does not recalculate. Only the release does, once per drag.
        send(vp, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, start + QPoint(-500, -500));
        QCOMPARE(recalc.count(), 0);
        send(vp, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, start + QPoint(-500, -500));
        QCOMPARE(recalc.count(), 1);
        QCOMPARE(pin->imagePosition(), QPointF(0, 0));
        // Each pin's body turns by where its tip sits. The top-left corner gives 135, the
        // bottom-right −45, the top edge 180, the bottom-left 45 and the inside 0.
        QCOMPARE(pin->bodyRotation(), 135.0);
        // The tip still marks the corner: body offset (14, 7) screen pixels.
        QCOMPARE(pin->pos(), QPointF(-14, -7));

        // Beyond the bottom-right corner: clamped to the image's size.
        map.pin(2)->setImagePosition(5000, 5000);
        QCOMPARE(map.pin2Position(), QPointF(400, 300));
        QCOMPARE(map.pin(2)->bodyRotation(), -45.0);
        map.pin(3)->setImagePosition(200, -3);
        // Only the coordinate outside the image is clamped: y = −3 becomes 0, and x stays 200.
        QCOMPARE(map.pin3Position(), QPointF(200, 0));
        QCOMPARE(map.pin(3)->bodyRotation(), 180.0);
        map.pin(3)->setImagePosition(200, 150);
        QCOMPARE(map.pin(3)->bodyRotation(), 0.0);

        // A right-button press on a pin pans and moves no pin, but its
        // release still recalculates.
        const QPoint at = onPin(&map, map.pin(3));
        send(vp, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, at);
        send(vp, QEvent::MouseMove, Qt::NoButton, Qt::RightButton, at + QPoint(30, 30));
        send(vp, QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, at + QPoint(30, 30));
        // A right-button drag pans but moves no pin. Its release still raises recalculate from one
        // to two.
        QCOMPARE(map.pin3Position(), QPointF(200, 150));
        QCOMPARE(recalc.count(), 2);

        // This is the same layout as a used sidecar: pin 1 top-left, pin 2 bottom-right, pin 3
        // bottom-left.
        map.placePinsAtCorners();
        QCOMPARE(map.pin1Position(), QPointF(0, 0));
        QCOMPARE(map.pin2Position(), QPointF(400, 300));
        QCOMPARE(map.pin3Position(), QPointF(0, 300));
        QCOMPARE(map.pin(3)->bodyRotation(), 45.0);
    }
};

KORVEL_TEST_MAIN(TestGeoRef)
#include "test_georef.moc"
