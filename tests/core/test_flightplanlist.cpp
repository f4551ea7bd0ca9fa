// The flight-plan folder listing (name, first position, place, count and
// change time of each plan) and the folder size and removal helpers.
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include "core/data.h"
#include "core/mapdescription.h"
#include "support/maprecord.h"
#include "support/testkit.h"

namespace {

// A plan file as the program writes it: head and version-192 records, of
// which only the positions matter here.
QByteArray planBytes(const QList<QPointF> &positions, const QString &magic = "KorvelWPData")
{
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    // A fixed stream version keeps the byte layout of the strings and integers below the same,
    // whatever Qt version runs the test.
    s.setVersion(12);
    // The head is the magic string, the record version 192 and the record count. With the default
    // 12-letter magic it takes 4 + 24 + 4 + 4 = 36 bytes. Passing another magic makes the plan the
    // listing test calls foreign.
    s << magic << qint32(192) << qint32(positions.size());
    for (const QPointF &p : positions) {
        s << p.x() << p.y();
        // Each record is 60 bytes: the longitude and latitude as two doubles, then 44 zero bytes
        // for the fields the listing does not read. Three positions therefore give 36 + 180 bytes.
        s.writeRawData(QByteArray(44, '\0').constData(), 44);
    }
    return bytes;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // A failed QVERIFY returns only from this helper; the failure is still recorded, and the
    // calling test runs on.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

}  // namespace

// Data is the shared instance and its plan folder is not emptied between slots, so the slots rely
// on their declared order. emptyFolder must see the folder before listing fills it.
class TestFlightPlanList : public QObject {
    Q_OBJECT
    Data *d = nullptr;
    QString folder;

    // Joins a file name onto the plan folder; the name must carry its suffix.
    QString plan(const QString &file) const { return folder + "/" + file; }

private slots:
    // Stores one map and rebuilds the map index, so that places can be looked up before any plan
    // is listed.
    void initTestCase()
    {
        d = Data::instance();
        folder = d->waypointPath();
        QVERIFY(QDir().mkpath(folder));
        // A stored map "Harbour" around 11.005 E, 48.005 N.
        QImage image(100, 80, QImage::Format_RGB32);
        image.fill(Qt::gray);
        // The values are the four corners as longitude/latitude pairs, then the centre, then the
        // width and height in metres. The box spans 0.01 degrees each way: 0.01 degree of latitude
        // is about 1113 m, and 0.01 degree of longitude at 48 N is about 744 m.
        const QList<double> values = {11.0, 48.01, 11.01, 48.01, 11.0, 48.0, 11.01, 48.0,
                                      11.005, 48.005, 744.0, 1113.0};
        QVERIFY(MapDescription::writeImage(d->orthoMapPath() + "/Harbour.jpg", image,
                                           KorvelTest::mapRecord("Harbour", "test", values)));
        // The map file was written straight into the folder, so the index must be rebuilt before
        // placeNameAt can find it.
        d->updateMapIndex();
        QCOMPARE(d->placeNameAt(11.005, 48.005), QString("Harbour"));
    }

    void emptyFolder()
    {
        // An empty folder gives a count of zero, an empty info for index 0 and for any name, and
        // (0, 0) as the first position.
        QCOMPARE(d->flightPlanCount(), 0);
        QVERIFY(d->flightPlanInfo(0).isEmpty());
        QVERIFY(d->flightPlanInfo("anything").isEmpty());
        QCOMPARE(d->flightPlanFirstPosition("anything"), QPointF(0, 0));
    }

    void listing()
    {
        writeFile(plan("Harbour Survey.zfp"),
                  planBytes({{11.004, 48.006}, {11.005, 48.005}, {11.006, 48.004}}));
        writeFile(plan("Field.North.zfp"), planBytes({{9.5, 47.1}, {9.6, 47.2}}));
        // A plan with no positions, in a file whose name starts with a point, is still listed, so
        // hidden files count.
        writeFile(plan(".hidden.zfp"), planBytes({}));
        // A damaged plan among them: its head ends before the first position.
        writeFile(plan("damaged.zfp"), planBytes({{11.005, 48.005}}).left(40));
        writeFile(plan("foreign.zfp"), planBytes({{11.005, 48.005}}, "SomethingElse"));
        // Only the lower-case ".zfp" suffix is listed, so this file is not among the five.
        writeFile(plan("upper.ZFP"), planBytes({{1, 2}}));
        writeFile(plan("notes.txt"), "not a plan");
        // A link to a plan is not listed, even though its target is.
        QVERIFY(QFile::link(plan("Harbour Survey.zfp"), plan("link.zfp")));
        // A directory is not listed, even though its name ends in ".zfp".
        QDir(folder).mkdir("folder.zfp");

        // Five are listed: the two good plans, the hidden one, the damaged one and the foreign
        // one.
        QCOMPARE(d->flightPlanCount(), 5);
        QStringList names;
        for (int i = 0; i < d->flightPlanCount(); ++i)
            names << d->flightPlanInfo(i).name;
        // The names are sorted because the test does not check the order of the listing.
        names.sort();
        QCOMPARE(names, (QStringList{".hidden", "Field.North", "Harbour Survey", "damaged", "foreign"}));
        // An index one past the last entry gives an empty info, as index 0 did in the empty
        // folder.
        QVERIFY(d->flightPlanInfo(5).isEmpty());

        FlightPlanInfo h = d->flightPlanInfo("Harbour Survey");
        QCOMPARE(h.name, QString("Harbour Survey"));
        QCOMPARE(h.waypointCount, 3);
        QCOMPARE(h.longitude, 11.004);
        // The first position is the first record written, not the centre of the plan's points.
        QCOMPARE(h.latitude, 48.006);
        // The plan's points lie inside the stored map, so the place is that map's name.
        QCOMPARE(h.location, QString("Harbour"));
        QCOMPARE(h.lastModified, QFileInfo(plan("Harbour Survey.zfp")).lastModified());

        // A name with a point is the whole name before the suffix.
        const FlightPlanInfo f = d->flightPlanInfo("Field.North");
        QCOMPARE(f.name, QString("Field.North"));
        QCOMPARE(f.waypointCount, 2);
        // A plan near 9.5 E lies outside the only stored map, so it gets the fallback place
        // "Unknown".
        QCOMPARE(f.location, QString("Unknown"));
        // Names are matched whole, so "Field" does not find "Field.North".
        QVERIFY(d->flightPlanInfo("Field").isEmpty());

        // A damaged or foreign plan is still listed under its name, with no points, position (0,
        // 0), place "Unknown" and the file's change time.
        for (const char *bad : {"damaged", "foreign"}) {
            const FlightPlanInfo b = d->flightPlanInfo(bad);
            QCOMPARE(b.name, QString(bad));
            QCOMPARE(b.waypointCount, 0);
            QCOMPARE(QPointF(b.longitude, b.latitude), QPointF(0, 0));
            QCOMPARE(b.location, QString("Unknown"));
            QVERIFY(b.lastModified.isValid());
        }
        // The empty name matches no plan; a name that starts with a point is matched whole
        // instead, as the next line shows.
        QVERIFY(d->flightPlanInfo("").isEmpty());
        const FlightPlanInfo hidden = d->flightPlanInfo(".hidden");
        QCOMPARE(hidden.waypointCount, 0);
        QVERIFY(hidden.lastModified.isValid());

        // The first position is read on its own. For the cut file it falls back to (0, 0), just
        // like an unknown name.
        QCOMPARE(d->flightPlanFirstPosition("Harbour Survey"), QPointF(11.004, 48.006));
        QCOMPARE(d->flightPlanFirstPosition("damaged"), QPointF(0, 0));
    }

    void pathSize()
    {
        // The tree is built inside a temporary directory that is removed when the slot ends, so
        // the links made below never outlive the test.
        QTemporaryDir tmp;
        const QString root = tmp.filePath("tree");
        QVERIFY(QDir().mkpath(root + "/sub/.deeper"));
        writeFile(root + "/ten", QByteArray(10, 'x'));
        writeFile(root + "/sub/five", QByteArray(5, 'x'));
        // 10 + 5 bytes: directories add nothing of their own, only the files under them.
        QCOMPARE(Data::pathSize(QFileInfo(root)), qint64(15));
        writeFile(root + "/sub/.deeper/.three", QByteArray(3, 'x'));
        writeFile(tmp.filePath("outside"), QByteArray(1000, 'x'));
        QVERIFY(QFile::link(tmp.filePath("outside"), root + "/linked"));
        QVERIFY(QFile::link(root, root + "/sub/loop"));
        // Adding the hidden 3-byte file gives 18. The 1000-byte file reached through a link, and
        // the link back to the root, add nothing, so links are neither followed nor counted.
        QCOMPARE(Data::pathSize(QFileInfo(root)), qint64(18));
        QCOMPARE(Data::pathSize(QFileInfo(root + "/ten")), qint64(10));
        QDir().mkpath(tmp.filePath("empty"));
        // A plain file gives its own size, and an empty directory gives zero.
        QCOMPARE(Data::pathSize(QFileInfo(tmp.filePath("empty"))), qint64(0));
    }

    void removeDirRecursively()
    {
        QTemporaryDir tmp;
        // A path that does not exist counts as removed.
        QVERIFY(Data::removeDirRecursively(tmp.filePath("missing")));

        const QString outside = tmp.filePath("outside");
        QVERIFY(QDir().mkpath(outside + "/keep"));
        writeFile(outside + "/keep/precious", "data");

        const QString root = tmp.filePath("project");
        QVERIFY(QDir().mkpath(root + "/a/b/.c"));
        writeFile(root + "/a/b/.c/.hidden", "x");
        writeFile(root + "/a/file", "x");
        writeFile(root + "/top", "x");
        // Links inside the tree, to a folder and a file outside it, and one
        // that points nowhere.
        QVERIFY(QFile::link(outside, root + "/a/to-outside"));
        QVERIFY(QFile::link(outside + "/keep/precious", root + "/file-link"));
        QVERIFY(QFile::link(tmp.filePath("nothing"), root + "/dangling"));
        // The links inside the tree go with it, but nothing they point to is touched. That
        // includes the file outside and a dangling link.
        QVERIFY(Data::removeDirRecursively(root));
        QVERIFY(!QFileInfo::exists(root));
        QVERIFY(QFile::exists(outside + "/keep/precious"));

        // The path itself a link to a folder: only the link goes.
        QVERIFY(QFile::link(outside, tmp.filePath("shortcut")));
        // When the path itself is a link to a directory, only the link is removed and the target's
        // contents stay.
        QVERIFY(Data::removeDirRecursively(tmp.filePath("shortcut")));
        QVERIFY(!QFileInfo(tmp.filePath("shortcut")).isSymLink());
        QVERIFY(QFile::exists(outside + "/keep/precious"));
    }

    void removeStopsAtAnEntryThatCannotGo()
    {
        QTemporaryDir tmp;
        const QString root = tmp.filePath("locked");
        QVERIFY(QDir().mkpath(root + "/inner"));
        writeFile(root + "/inner/file", "x");
        // The inner directory is made read-only, so the file in it cannot be unlinked.
        QFile::setPermissions(root + "/inner", QFile::ReadOwner | QFile::ExeOwner);
        QFile probe(root + "/inner/probe");
        // Some users, such as root, can still write despite the permissions. The probe finds this,
        // and the test is skipped because the failure cannot be forced.
        if (probe.open(QIODevice::WriteOnly)) {
            probe.remove();
            // The write bit is restored before skipping so the temporary directory can still be
            // cleaned up.
            QFile::setPermissions(root + "/inner", QFile::ReadOwner | QFile::WriteOwner |
                                                       QFile::ExeOwner);
            QSKIP("permissions are not enforced for this user");
        }
        // The removal reports failure, and the file it could not remove is still there.
        QVERIFY(!Data::removeDirRecursively(root));
        QVERIFY(QFile::exists(root + "/inner/file"));
        // The permissions are restored so the temporary directory can delete the tree when the
        // test ends.
        QFile::setPermissions(root + "/inner",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

KORVEL_TEST_MAIN(TestFlightPlanList)
#include "test_flightplanlist.moc"
