// Data's store services: stored maps and their index, cameras, placemarks
// and map pages, on a private home.
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QtTest>
#include <memory>

#include "atomicfile/atomicfile.h"
#include "core/data.h"
#include "core/mapdescription.h"
#include "core/placemarks.h"
#include "support/maprecord.h"
#include "support/testkit.h"

namespace {

// Returns an empty array when the file cannot be opened, so a missing file compares like an empty
// one instead of failing here.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The pixels do not matter; each save only needs an image to encode.
QImage picture()
{
    QImage img(32, 24, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    return img;
}

// Map of w x h metres centred at (lon, lat); the corners are not used by
// the index queries.
QList<double> around(double lon, double lat, double w, double h)
{
    // Twelve values: four corner pairs at ±0.01 degrees around the centre, then the centre, width
    // and height. For example, around(11, 48, 1000, 1000) gives corners between 10.99 and 11.01 by
    // 47.99 and 48.01, centre (11, 48) and size 1000 x 1000.
    return {lon - 0.01, lat + 0.01, lon + 0.01, lat + 0.01, lon - 0.01, lat - 0.01,
            lon + 0.01, lat - 0.01, lon,        lat,        w,          h};
}

// A flight-plan file of the given version with waypoints at pts.
void writePlan(const QString &path, qint32 version, const QList<QPointF> &pts, int cutBytes = 0)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Pins the stream format so the bytes do not follow the toolkit's default version.
    out.setVersion(12);
    out << QString("KorvelWPData") << version << qint32(pts.size());
    for (const QPointF &p : pts) {
        out << p.x() << p.y();
        // Each waypoint is two doubles plus zero padding: 16 + 32 = 48 bytes for version 32, 16 +
        // 44 = 60 bytes for any other version.
        out.writeRawData(QByteArray(version == 32 ? 32 : 44, '\0').constData(),
                         version == 32 ? 32 : 44);
    }
    // With the default cutBytes of 0 the data is unchanged; a positive value truncates the last
    // record(s) to imitate a damaged file.
    bytes.chop(cutBytes);
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

// Qt Test runs the private slots in declaration order on one shared Data, so files and settings
// one test leaves (or removes) are what the next one starts from.
class TestDataStores : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_data = std::make_unique<Data>();
        // Later saves and flight-plan reads expect these folders to exist already.
        QDir().mkpath(m_data->mapPath());
        QDir().mkpath(m_data->waypointPath());
    }

    void savedMapRecordAndIndex()
    {
        Data &d = *m_data;
        QVERIFY(QDir().mkpath(d.mapApiPath() + "/MapBox Satellite"));
        QVERIFY(d.setCurrentMapService("MapBox Satellite"));
        // Coordinates are written with ten decimals and the two sizes with five, so 250 becomes
        // "250.00000" and 412.5 becomes "412.50000".
        const QList<double> v{11.575002, 48.137171, 11.6, 48.137171, 11.575002, 48.13,
                              11.6,      48.13,     11.5875, 48.1335, 250,     412.5};
        QVERIFY(d.saveMapImage(picture(), KorvelTest::mapRecord("Lake", "", v)));
        const QString jpg = d.orthoMapPath() + "/Lake.jpg";
        const QString record = "Lake|MapBox|11.5750020000|48.1371710000|11.6000000000|48.1371710000|"
                               "11.5750020000|48.1300000000|11.6000000000|48.1300000000|"
                               "11.5875000000|48.1335000000|250.00000|412.50000";
        QCOMPARE(QImage(jpg).text("Description"), record);
        // Checked in the raw bytes as well, so the record is stored as a readable "Description: "
        // text entry inside the JPEG.
        QVERIFY(readAll(jpg).contains("Description: " + record.toUtf8()));

        // An explicit source is kept; the same name twice leaves one JPEG
        // and two index lines.
        QVERIFY(d.saveMapImage(picture(), KorvelTest::mapRecord("Lake", "MapBox Streets", v)));
        QCOMPARE(QImage(jpg).text("Description").section('|', 1, 1), QString("MapBox Streets"));
        const QByteArray index = readAll(d.orthoMapPath() + "/index");
        // Each save appends a line to the index file, while the JPEG of the same name is
        // overwritten, so only one image remains.
        QCOMPARE(index, record.toUtf8() + "\n" +
                            QString(record).replace("|MapBox|", "|MapBox Streets|").toUtf8() + "\n");
        QCOMPARE(QDir(d.orthoMapPath()).entryList({"*.jpg"}), QStringList{"Lake.jpg"});
        QVERIFY(d.setCurrentMapService("OpenStreetMap"));

        // Rebuilds the in-memory index from the JPEGs; the index file is gone afterwards and the
        // single entry carries the later source.
        d.updateMapIndex();
        QVERIFY(!QFile::exists(d.orthoMapPath() + "/index"));
        QCOMPARE(d.mapIndexCount(), 1);
        QCOMPARE(d.mapIndexEntry(0).source(), QString("MapBox Streets"));
        // An index one past the end yields an empty entry, not a failure.
        QVERIFY(d.mapIndexEntry(d.mapIndexCount()).isEmpty());

        // A JPEG that cannot be written is reported, and not indexed.
        QVERIFY(!d.saveMapImage(picture(), KorvelTest::mapRecord("no/such/folder", "", v)));
        QVERIFY(!QFile::exists(d.orthoMapPath() + "/index"));
        QVERIFY(QFile::remove(jpg));
        d.updateMapIndex();

        // An index file that cannot be written is logged with its reason; the
        // map is stored all the same.
        const QString indexPath = d.orthoMapPath() + "/index";
        // A directory at the index path makes the index write fail while the JPEG write still
        // succeeds.
        QVERIFY(QDir().mkpath(indexPath));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^\\[Data\\] saveMapImage: " +
                                                QRegularExpression::escape(indexPath) + ": .+"));
        QVERIFY(d.saveMapImage(picture(), KorvelTest::mapRecord("Lake", "", v)));
        QVERIFY(QFile::exists(jpg));
        // Removed again so later tests see no index and no Lake map.
        QVERIFY(QDir(indexPath).removeRecursively());
        QVERIFY(QFile::remove(jpg));
        d.updateMapIndex();
    }

    void mapDescriptionSplits()
    {
        Data &d = *m_data;
        const QString dir = d.orthoMapPath();
        QString comma = KorvelTest::mapRecord("C", "x", around(11, 48, 100, 100)).text();
        comma.replace('|', ',');
        QVERIFY(MapDescription::writeImage(dir + "/Comma.jpg", picture(), comma));
        // Commas are accepted as separators: the rewritten record still splits into 14 fields.
        QCOMPARE(d.mapDescription("Comma").fieldCount(), 14);
        // Only 13 fields, which mapDescription reports with "header wrong!".
        QVERIFY(MapDescription::writeImage(dir + "/Short.jpg", picture(), "a|b|1|2|3|4|5|6|7|8|9|10|11"));
        QTest::ignoreMessage(QtDebugMsg, "header wrong!");
        d.mapDescription("Short");
        QTest::ignoreMessage(QtDebugMsg, "header wrong!");
        // A missing file is reported the same way and yields one empty field.
        QCOMPARE(d.mapDescription("Missing").fields(), QStringList{QString()});
        QFile::remove(dir + "/Comma.jpg");
        QFile::remove(dir + "/Short.jpg");
    }

    void mapsOfFlightPlan()
    {
        Data &d = *m_data;
        using KorvelTest::mapRecord;
        QVERIFY(d.saveMapImage(picture(), mapRecord("North", "", around(11, 48, 1000, 1000))));
        QVERIFY(d.saveMapImage(picture(), mapRecord("South", "", around(11, 47, 1000, 1000))));
        QVERIFY(d.saveMapImage(picture(), mapRecord("Wide", "", around(11, 47, 5000, 5000))));
        d.updateMapIndex();
        QCOMPARE(d.mapIndexCount(), 3);
        // South and Wide share the centre (11, 47); this lookup answers with South.
        QCOMPARE(d.placeNameAt(11.001, 47.001), QString("South"));

        const QString plans = d.waypointPath();
        writePlan(plans + "/one.zfp", 192, {{11.001, 48.001}, {11.002, 48.0}, {10.999, 47.999}});
        // All three waypoints lie within North, and the name is listed once.
        QCOMPARE(d.mapsOfFlightPlan("one"), QStringList{"North"});
        writePlan(plans + "/two.zfp", 32, {{11.0, 47.0}, {11.001, 48.001}, {11.0, 47.01}});
        QStringList two = d.mapsOfFlightPlan("two");
        // The first waypoint falls in South and Wide, whose order is not fixed (hence the sort);
        // the second adds North, so North comes last.
        QCOMPARE(two.size(), 3);
        QCOMPARE(two.last(), QString("North"));
        two.removeLast();
        two.sort();
        QCOMPARE(two, QStringList({"South", "Wide"}));
        writePlan(plans + "/v33.zfp", 33, {{11.0, 48.0}});
        // Version 33 plans yield no maps; nor do empty or missing plan files.
        QVERIFY(d.mapsOfFlightPlan("v33").isEmpty());
        writePlan(plans + "/empty.zfp", 192, {});
        QVERIFY(d.mapsOfFlightPlan("empty").isEmpty());
        QVERIFY(d.mapsOfFlightPlan("missing").isEmpty());
        // The second record is cut short: the first still counts.
        writePlan(plans + "/cut.zfp", 192, {{11.0, 48.0}, {11.0, 47.0}}, 10);
        QCOMPARE(d.mapsOfFlightPlan("cut"), QStringList{"North"});
    }

    void updateMapNameKeepsTheFile()
    {
        Data &d = *m_data;
        const QString dir = d.orthoMapPath();
        // The file name is already the new name, with an upper-case extension; the rename rewrites
        // the record inside it.
        QVERIFY(MapDescription::writeImage(dir + "/Renamed.JPG", picture(),
                                           KorvelTest::mapRecord("Old", "x", around(1, 2, 3, 4))));
        d.updateMapName("Old", "Renamed");
        QCOMPARE(QImage(dir + "/Renamed.JPG", "JPG").text("Description").section('|', 0, 0),
                 QString("Renamed"));
        // The rename rewrote the upper-case file in place and made no lower-case copy.
        QVERIFY(!QFile::exists(dir + "/Renamed.jpg"));
        QFile::remove(dir + "/Renamed.JPG");

        QTest::ignoreMessage(QtDebugMsg,
                             qPrintable(QString("updateMapName ERROR:  \"%1/Gone\"  not found").arg(dir)));
        // No file exists for the new name; the call logs that and creates nothing.
        QVERIFY(d.updateMapName("Old", "Gone"));
        QVERIFY(!QFile::exists(dir + "/Gone.jpg"));

        // A full disk: the file stays as it was and the failure is said.
        QVERIFY(MapDescription::writeImage(dir + "/Full.jpg", picture(),
                                           KorvelTest::mapRecord("Old", "x", around(1, 2, 3, 4))));
        const QByteArray before = readAll(dir + "/Full.jpg");
        QString error;
        {
            // While this object lives, writes are limited, so the rewrite fails with EFBIG.
            KorvelTest::DiskLimit full(100);
            QVERIFY(!d.updateMapName("Old", "Full", &error));
        }
        QCOMPARE(error, AtomicFile::failureText(dir + "/Full.jpg", QString::fromLocal8Bit(strerror(EFBIG))));
        // The failed rewrite leaves the original bytes intact.
        QCOMPARE(readAll(dir + "/Full.jpg"), before);
        QFile::remove(dir + "/Full.jpg");
    }

    // A rename changes the name field alone, whatever the other fields
    // hold; a record without exactly 14 "|" fields is left as it is.
    void updateMapNameKeepsTheRecord_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("after");
        // Thirteen fields after the name, holding numbers in odd forms, with one field empty, to
        // show the rename does not parse them.
        const QString rest = "|x|1.1e1|+48| 11.5 |nan|0x10||-0|1,5|11.5875000000|48.1335000000|"
                             "412.50000|250.00000";
        QTest::newRow("odd numbers") << "Old" + rest << "Renamed" + rest;
        using KorvelTest::mapRecord;
        QTest::newRow("written") << mapRecord("Old", "x", around(1, 2, 3, 4)).text()
                                 << mapRecord("Renamed", "x", around(1, 2, 3, 4)).text();
        // 15 fields with the extra one, 13 without a field, and a comma-separated record are all
        // left unchanged, though mapDescription reads commas.
        QTest::newRow("extra field") << "Old" + rest + "|extra" << "Old" + rest + "|extra";
        QTest::newRow("missing field") << "Old|x|1|2|3|4|5|6|7|8|9|10|11"
                                       << "Old|x|1|2|3|4|5|6|7|8|9|10|11";
        QTest::newRow("commas") << "Old,x,1,2,3,4,5,6,7,8,9,10,11,12"
                                << "Old,x,1,2,3,4,5,6,7,8,9,10,11,12";
    }
    void updateMapNameKeepsTheRecord()
    {
        QFETCH(QString, text);
        Data &d = *m_data;
        const QString path = d.orthoMapPath() + "/Renamed.jpg";
        // The file already has the new name, so updateMapName rewrites this same file.
        QVERIFY(MapDescription::writeImage(path, picture(), text));
        d.updateMapName("Old", "Renamed");
        QTEST(QImage(path).text("Description"), "after");
        QFile::remove(path);
    }

    void cameras()
    {
        Data &d = *m_data;
        // A first start takes the first built-in camera.
        QCOMPARE(d.templateCameraNames().size(), 16);
        QCOMPARE(d.cameraNames(), QStringList{"Sony RX1-RII"});
        QCOMPARE(d.currentCamera().name, QString("Sony RX1-RII"));
        QCOMPARE(d.currentCamera().imageSize, QSize(7952, 5304));

        bool found = true;
        const Camera a7 = d.templateCamera("Sony Alpha 7R", &found);
        QVERIFY(found);
        QVERIFY(d.addCamera(a7));
        // Adding the same camera again is refused.
        QVERIFY(!d.addCamera(a7));
        // The stored camera file begins with this fixed header.
        QVERIFY(readAll(d.cameraStorePath()).startsWith(QByteArray("\0\0\0\x08\0V\0001\0.\0000\0\0\0\x02", 16)));
        d.camera("Nope", &found);
        QVERIFY(!found);
        QVERIFY(d.camera("Nope").name.isEmpty());

        QSignalSpy changed(&d, &Data::currentCameraChanged);
        // An unknown name changes nothing and emits no signal.
        QVERIFY(!d.setCurrentCamera("Nope"));
        QCOMPARE(changed.count(), 0);
        QVERIFY(d.setCurrentCamera("Sony Alpha 7R"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().toString(), QString("Sony Alpha 7R"));
        // The choice is kept in the settings under "currentCamera".
        QCOMPARE(d.settings()->value("currentCamera").toString(), QString("Sony Alpha 7R"));
        QCOMPARE(d.currentCamera().processTime, 1500);

        // The store saves itself after a change, on a thread of its own.
        QTRY_VERIFY_WITH_TIMEOUT(!d.settings()->isSavePending(), KorvelTest::kWaitMs);
        {
            Data restarted;
            QCOMPARE(restarted.cameraNames(), QStringList({"Sony RX1-RII", "Sony Alpha 7R"}));
            QCOMPARE(restarted.currentCamera().name, QString("Sony Alpha 7R"));
        }
        // Removed cameras stay removed; the current one falls back to the first.
        QVERIFY(d.removeCamera("Sony Alpha 7R"));
        QVERIFY(!d.removeCamera("Sony Alpha 7R"));
        // Removing the current camera does not switch this instance away from it; only a fresh
        // Data falls back to the first camera.
        QCOMPARE(d.currentCamera().name, QString("Sony Alpha 7R"));
        {
            Data restarted;
            QCOMPARE(restarted.cameraNames(), QStringList{"Sony RX1-RII"});
            QCOMPARE(restarted.currentCamera().name, QString("Sony RX1-RII"));
        }
    }

    void placemarks()
    {
        Data &d = *m_data;
        QStandardItemModel *model = d.placemarkModel();
        model->clear();
        // KindRole "0" marks a group and "1" a placemark inside it.
        auto *group = new QStandardItem("Field A");
        group->setData("0", Placemarks::KindRole);
        model->appendRow(group);
        auto *tower = new QStandardItem("Tower");
        tower->setData("1", Placemarks::KindRole);
        tower->setData(11.5, Placemarks::LonRole);  // the editor may store numbers
        tower->setData(48.25, Placemarks::LatRole);
        group->appendRow(tower);
        QSignalSpy changed(&d, &Data::pmChanged);
        // Any text other than empty shows the callback was not yet called; success calls it with
        // an empty string.
        QString failure = QStringLiteral("not told");
        d.savePlacemarks(this, [&failure](const QString &f) { failure = f; });
        QVERIFY(KorvelTest::waitFor([&] { return failure.isEmpty(); }));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(readAll(d.mapPath() + "/placemarks"),
                 QByteArray("Field A|0|||0\nTower|1|11.5|48.25|Field A\n"));
        Data restarted;  // read on the map folder's drive's thread
        // The fresh Data fills its model asynchronously, hence the wait.
        QTRY_COMPARE_WITH_TIMEOUT(restarted.placemarkModel()->rowCount(), 1, KorvelTest::kWaitMs);
        QCOMPARE(restarted.placemarkModel()->item(0)->child(0)->text(), QString("Tower"));
    }

    void mapPages()
    {
        Data &d = *m_data;
        const QString api = QDir(d.mapApiPath()).absolutePath();
        QVERIFY(d.mapServices().contains("OpenStreetMap"));
        QCOMPARE(d.mapPageUrl(), "file://localhost" + api + "/OpenStreetMap/index.html");
        QVERIFY(readAll(api + "/OpenStreetMap/index.html")
                    .contains("\"file://localhost" + api.toUtf8() + "/OpenStreetMap/map.css\""));

        QVERIFY(!d.setCurrentMapService("Nope"));
        // The failed switch leaves the service chosen earlier in savedMapRecordAndIndex.
        QCOMPARE(d.settings()->value("CurrentMapApiPath").toString(), QString("OpenStreetMap"));

        const QString name = d.writeMapBoxPage("mapbox://styles/user/abc123", "pk.token");
        // The style URL becomes the folder name with "://" and "/" replaced by dots.
        QCOMPARE(name, QString("mapbox.styles.user.abc123"));
        // The same style a second time returns an empty name.
        QVERIFY(d.writeMapBoxPage("mapbox://styles/user/abc123", "pk.token").isEmpty());
        QVERIFY(d.setCurrentMapService(name));
        QCOMPARE(d.currentMapService(), name);
        d.setMapPagePosition(11.575002, 48.137171);
        const QString page = QString::fromUtf8(readAll(api + "/" + name + "/index.html"));
        // The position is written rounded: 11.575002 appears as 11.575 and 48.137171 as 48.1372.
        QVERIFY(page.contains("\nvar lon = 11.575;\nvar lat = 48.1372;\n"));

        // The service is switched away before it is removed.
        QVERIFY(d.setCurrentMapService("OpenStreetMap"));
        d.removeMapService(name);
        QVERIFY(!QFile::exists(api + "/" + name));
        QVERIFY(!d.mapServices().contains(name));
    }

private:
    // Created once in initTestCase and shared by every test slot.
    std::unique_ptr<Data> m_data;
};

KORVEL_TEST_MAIN(TestDataStores)
#include "test_datastores.moc"
