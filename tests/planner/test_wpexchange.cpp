/*
 * Tests moving waypoint plans to and from files: export to a zip archive that holds project.json
 * and the map image, reading such archives and three CSV layouts back through the WPImport dialog,
 * saving templates, the plan name rule, and the save and open dialogs, including a plan folder
 * that is missing or whose drive hangs. Reading and saving finish later than the call that starts
 * them, so readIn and saved wait for the dialog before anything is checked.
 * KorvelTest::PromptScript answers file prompts with a scripted path and records each message box,
 * and the checks count these. Settings, the plan folder and m_dir are shared by all slots, so
 * slots that need an empty plan folder empty it first.
 */
#include <QBuffer>
#include <QDialogButtonBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTreeWidget>
#include <QtTest>

#include <quazip/quazipnewinfo.h>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include "../maps/wpfixture.h"
#include "core/data.h"
#include "core/drive/drivenotice.h"
#include "core/drivewrites.h"
#include "core/mapdescription.h"
#include "core/namerule.h"
#include "support/exfatmount.h"
#include "support/linkedfolder.h"
#include "support/maprecord.h"
#include "support/testkit.h"
#include "support/tickgaps.h"
#include "maps/vardeckproject.h"
#include "maps/wpdata.h"
#include "maps/wpimport.h"
#include "planner/wpopenfiledialog.h"
#include "planner/wpsavefiledialog.h"
#include "maps/items/wpwaypoint.h"

namespace {
// A north-up map around 11.355 E / 48.094 N, 0.004 degrees square.
QString makeMap(const QString &dir)
{
    // A 400 px square in one colour. The first ten values are the NW, NE, SW and SE corners and
    // the centre as longitude/latitude pairs. A failed write yields an empty string, which
    // initTestCase rejects.
    QImage img(400, 400, QImage::Format_RGB32);
    img.fill(QColor(90, 120, 80));
    const double w = 11.353, e = 11.357, n = 48.096, s = 48.092;
    const QList<double> v = {w, n, e, n, w, s, e, s, (w + e) / 2, (n + s) / 2, 297.0, 445.0};
    const QString path = dir + "/testmap.jpg";
    if (!MapDescription::writeImage(path, img, KorvelTest::mapRecord("testmap", "test", v)))
        return QString();
    return path;
}

// One value of every row, for comparing a column at once.
template <typename F>
auto column(const QVector<Waypoint> &rows, F value) -> QList<decltype(value(rows.first()))>
{
    // The list's element type follows the lambda's return type, so one helper gives QCOMPARE lists
    // of int, double, bool or float.
    QList<decltype(value(rows.first()))> out;
    for (const Waypoint &wp : rows)
        out << value(wp);
    return out;
}
QList<int> types(const QVector<Waypoint> &rows)
{
    return column(rows, [](const Waypoint &wp) { return int(wp.type); });
}
QList<double> heights(const QVector<Waypoint> &rows)
{
    return column(rows, [](const Waypoint &wp) { return wp.heightMetres(); });
}
QList<bool> follows(const QVector<Waypoint> &rows)
{
    return column(rows, [](const Waypoint &wp) { return wp.headingFollows(); });
}

QString write(const QString &path, const QByteArray &bytes)
{
    // Returns path on success and an empty string if the file cannot be opened, so a call can sit
    // inside readIn or script.path. The count written is not checked; the file closes when f goes
    // out of scope.
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    f.write(bytes);
    return path;
}
// Reads path as the dialog does, on the file's drive: the "File valid:"
// text once it was read.
QString readIn(WPImport &dialog, const QString &path)
{
    // readFile only starts the read; waitFor polls until isReading clears, and only then does the
    // label hold the verdict.
    dialog.readFile(path);
    KorvelTest::waitFor([&dialog] { return !dialog.isReading(); });
    return dialog.validLabel()->text();
}

// A template saved by the dialog, on the target's drive: once that ended.
bool saved(const WPImport &dialog)
{
    // True once no write started by this dialog is pending; QVERIFY checks that result.
    return KorvelTest::waitFor([&dialog] { return !DriveWrites::pending(&dialog); });
}

}  // namespace

class TestWpExchange : public QObject {
    Q_OBJECT
    QString m_dir;
    // Map written by makeMap in initTestCase; every slot loads it.
    QString m_map;

    void addWp(WPData &plan, double lon, double lat, int type, bool follows, double height = 30)
    {
        // Positions given as longitude/latitude go through geoToPixel, so the export writes back
        // the same values. The fixed wait 3, speed 5.5 and position accuracy 2.5 are what
        // projectDocument reads from the tasks.
        const QPointF px = plan.geoToPixel(lon, lat);
        auto *item = new WPWaypoint(px.x(), px.y(), 1.0, plan.count() + 1, type);
        plan.addWaypoint(item, WPFixture::Typed().height(height).yaw(45).trigger().pitch(-90)
                                   .pictures(1).posAcc(2.5).wait(3).type(type).speed(5.5f)
                                   .acc(2.0f).follows(follows));
    }

private slots:
    void initTestCase()
    {
        m_dir = KorvelTest::home()->path() + "/fixtures";
        // The folder must exist before makeMap writes into it.
        QDir().mkpath(m_dir);
        m_map = makeMap(m_dir);
        QVERIFY(!m_map.isEmpty());
    }

    void projectDocument()
    {
        WPData plan;
        QVERIFY(plan.loadMapImage(m_map));
        addWp(plan, 11.354, 48.093, 0, false);
        addWp(plan, 11.355, 48.094, 1, false);
        addWp(plan, 11.356, 48.094, 1, false);
        addWp(plan, 11.356, 48.095, 11, false);
        // Types 0, 1, 1 and 11 give Single, Matrix, Matrix and Matrix. With follows false each
        // Matrix task carries HeadingFixed, the type 11 one with EndOfMatrix before it, and the
        // Single task carries no flags.
        const QJsonObject doc = projectArchiveJson(plan).object();
        QCOMPARE(doc.value("version").toString(), QString("1.0"));
        QCOMPARE(doc.value("tarvendelVersion").toString(), QString("v3.4.5"));
        QCOMPARE(doc.value("heightReference").toString(), QString("Relative"));
        QCOMPARE(doc.value("projectType").toString(), QString("Tarvendel_Project"));
        QCOMPARE(doc.value("description").toString(), QString("Tarvendel exported Project"));
        QVERIFY(doc.value("camera").toObject().contains("sensorSize"));
        const QJsonArray tasks = doc.value("model").toObject().value("tasks").toArray();
        QCOMPARE(tasks.size(), 4);
        const QStringList types = {"Single", "Matrix", "Matrix", "Matrix"};
        const QList<QStringList> flags = {
            {}, {"HeadingFixed"}, {"HeadingFixed"}, {"EndOfMatrix", "HeadingFixed"}};
        for (int i = 0; i < 4; ++i) {
            const QJsonObject t = tasks.at(i).toObject();
            QCOMPARE(t.value("type").toString(), types.at(i));
            QCOMPARE(t.value("class").toString(), QString("SingleWaypoint"));
            QCOMPARE(t.value("action").toString(), QString("Trigger"));
            QStringList f;
            for (const QJsonValue &x : t.value("flags").toArray())
                f << x.toString();
            QCOMPARE(f, flags.at(i));
        }
        const QJsonObject t0 = tasks.at(0).toObject();
        QCOMPARE(t0.value("orientation").toObject().value("pitch").toDouble(), -90.0);
        QCOMPARE(t0.value("orientation").toObject().value("roll").toInt(), 0);
        QCOMPARE(t0.value("actionDelay").toDouble(), 3.0);
        QCOMPARE(t0.value("maxSpeed").toDouble(), 5.5);
        QVERIFY(qAbs(t0.value("position").toObject().value("longitude").toDouble() - 11.354) < 1e-6);
        // Keys come out sorted, as the format's readers expect.
        const QByteArray text = projectArchiveJson(plan).toJson();
        QVERIFY(text.indexOf("\"camera\"") < text.indexOf("\"description\""));
    }

    void archiveEntriesAndRoundTrip()
    {
        WPData plan;
        QVERIFY(plan.loadMapImage(m_map));
        addWp(plan, 11.354, 48.093, 0, false, 25);
        addWp(plan, 11.355, 48.094, 1, true, 40);
        addWp(plan, 11.356, 48.095, 11, true, 40);
        const QString path = m_dir + "/plan.znp";
        QString why;
        // why receives the reason on failure and is shown if the write fails.
        QVERIFY2(writeProjectArchive(plan, path, &why), qPrintable(why));
        QuaZip zip(path);
        QVERIFY(zip.open(QuaZip::mdUnzip));
        const QList<QuaZipFileInfo64> entries = zip.getFileInfoList64();
        // Exactly two entries, project.json first, both stored with method 8, deflate.
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries.at(0).name, QString("project.json"));
        QCOMPARE(entries.at(1).name, QString("map.jpg"));
        QCOMPARE(int(entries.at(0).method), 8);
        QCOMPARE(int(entries.at(1).method), 8);
        zip.close();
        QFile map(m_map);
        QVERIFY(map.open(QIODevice::ReadOnly));
        QuaZipFile mapEntry(path, "map.jpg");
        QVERIFY(mapEntry.open(QIODevice::ReadOnly));
        // The map entry holds the map file's bytes unchanged.
        QCOMPARE(mapEntry.readAll(), map.readAll());

        WPData target;
        QVERIFY(target.loadMapImage(m_map));
        WPImport dlg(&target);
        // A .znp file is read as a project; all three waypoints lie inside the map.
        QCOMPARE(readIn(dlg, path), QString("Yes (Vardeck Project)"));
        QCOMPARE(dlg.inMapCount, 3);
        QCOMPARE(types(dlg.rows), (QList<int>{0, 1, 11}));
        // Heights come back in metres as they were exported.
        QCOMPARE(heights(dlg.rows), (QList<double>{25, 40, 40}));
        // "HeadingFixed" goes out only where the flag is clear.
        QCOMPARE(follows(dlg.rows),
                 (QList<bool>{true, plan.headingInFlightDirection(2), plan.headingInFlightDirection(3)}));
        // The single waypoint was added with follows false yet reads back true, because its Single
        // task carries no HeadingFixed flag. The Matrix waypoints come back as the plan holds
        // them, which is true here.
        QVERIFY(plan.headingInFlightDirection(2));
        QVERIFY(qAbs(dlg.rows.at(1).longitude - 11.355) < 1e-6);
        QVERIFY(qAbs(dlg.rows.at(2).latitude - 48.095) < 1e-6);
        // maxSpeed 5.5 reads back as velocity 5.0, with the fraction dropped, just as 4.9 gives
        // 4.0 in vardeckSpeedBeyondInt.
        QCOMPARE(dlg.velocityOf(0), 5.0f);
        QVERIFY(dlg.importButton()->isEnabled());
    }

    void exportFailsWithoutMap()
    {
        WPData plan;
        QVERIFY(plan.loadMapImage(m_map));
        addWp(plan, 11.354, 48.093, 0, false);
        const QString gone = m_dir + "/gone.jpg";
        // The plan loads a copy of the map that is then deleted, so the export finds its map image
        // path unreadable.
        QVERIFY(QFile::copy(m_map, gone));
        QVERIFY(plan.loadMapImage(gone));
        QFile::remove(gone);
        const QString path = m_dir + "/broken.znp";
        QVERIFY(!writeProjectArchive(plan, path));
        // A failed write leaves neither the archive nor its ".part" file.
        QVERIFY(!QFile::exists(path));
        QVERIFY(!QFile::exists(path + ".part"));

        KorvelTest::PromptScript script;
        // The save prompt is answered with a path without a suffix; the export adds ".znp".
        script.path(m_dir + "/broken");
        exportProjectArchive(&plan);
        // Written on the target's drive: told when it ended.
        QVERIFY(KorvelTest::waitFor([&] { return script.requests().size() == 2; }));
        QCOMPARE(script.requests().at(0).title, QString("Export to Vardeck Project file..."));
        // The second request is the failure message, which names the lost image path.
        QCOMPARE(script.requests().at(1).text,
                 QString("Project export failed!\n\nmap image %1 cannot be read").arg(gone));
        QVERIFY(!QFile::exists(m_dir + "/broken.znp"));
    }

    void exportNames_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        // A missing suffix is added, and an upper-case one is kept as it is rather than doubled.
        QTest::newRow("no suffix") << "a" << "a.znp";
        QTest::newRow("upper case") << "b.ZNP" << "b.ZNP";
    }
    void exportNames()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        WPData plan;
        QVERIFY(plan.loadMapImage(m_map));
        KorvelTest::PromptScript script;
        script.path(m_dir + "/" + chosen);
        exportProjectArchive(&plan);
        QVERIFY(KorvelTest::waitFor([&] { return script.requests().size() == 2; }));
        QVERIFY(QFile::exists(m_dir + "/" + written));
        QCOMPARE(script.requests().last().text, QString("Project successfully exported!"));
        // The folder of the written file, not the file itself, is stored for the next export.
        QCOMPARE(Data::instance()->settings()->value("Last Vardeck Export Path").toString(), m_dir);
    }

    void vardeckReader_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("invalid");
        QTest::addColumn<int>("inMap");
        // The one good task: a Matrix with EndOfMatrix, height 12, pitch -45 and maxSpeed 12.5.
        const QByteArray task =
            R"({"class":"SingleWaypoint","type":"Matrix","flags":["EndOfMatrix"],
                "position":{"longitude":11.355,"latitude":48.094,"height":12},
                "orientation":{"yaw":10,"pitch":-45},"action":"Trigger","actionDelay":2,"maxSpeed":12.5})";
        // Without heightReference the file is still taken. Absolute is refused with every count at
        // 0, as are an empty task list and text that is not JSON. A task of type "Loop" counts as
        // invalid; another class, or a missing longitude, counts toward the total only.
        QTest::newRow("good") << QByteArray(R"({"heightReference":"Relative","model":{"tasks":[)" + task + "]}}") << true << 1 << 0 << 1;
        QTest::newRow("no reference") << QByteArray(R"({"model":{"tasks":[)" + task + "]}}") << true << 1 << 0 << 1;
        QTest::newRow("absolute") << QByteArray(R"({"heightReference":"Absolute","model":{"tasks":[)" + task + "]}}") << false << 0 << 0 << 0;
        QTest::newRow("empty tasks") << QByteArray(R"({"model":{"tasks":[]}})") << false << 0 << 0 << 0;
        QTest::newRow("not json") << QByteArray("garbage") << false << 0 << 0 << 0;
        QTest::newRow("bad task") << QByteArray(R"({"model":{"tasks":[{"class":"SingleWaypoint","type":"Loop","position":{},"orientation":{}}]}})") << true << 1 << 1 << 0;
        QTest::newRow("other class") << QByteArray(R"({"model":{"tasks":[{"class":"Matrix","type":"Single","position":{},"orientation":{}}]}})") << true << 1 << 0 << 0;
        QTest::newRow("no longitude") << QByteArray(R"({"model":{"tasks":[{"class":"SingleWaypoint","type":"Single","position":{"latitude":48.094},"orientation":{}}]}})") << true << 1 << 0 << 0;
    }
    void vardeckReader()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, valid);
        QFETCH(int, total);
        QFETCH(int, invalid);
        QFETCH(int, inMap);
        const QString path = m_dir + "/reader.zkp";
        QFile::remove(path);
        {
            QuaZip zip(path);
            QVERIFY(zip.open(QuaZip::mdCreate));
            QuaZipFile f(&zip);
            QVERIFY(f.open(QIODevice::WriteOnly, QuaZipNewInfo("project.json")));
            f.write(json);
        }
        WPData plan;
        QVERIFY(plan.loadMapImage(m_map));
        WPImport dlg(&plan);
        // readVardeckProject is called directly, so the .zkp suffix plays no part here.
        QCOMPARE(dlg.readVardeckProject(path), valid);
        QCOMPARE(dlg.totalCount, total);
        QCOMPARE(dlg.invalidCount, invalid);
        QCOMPARE(dlg.inMapCount, inMap);
        if (QTest::currentDataTag() == QString("good")) {
            // Matrix with EndOfMatrix gives type 11, maxSpeed 12.5 gives velocity 10, and no
            // HeadingFixed gives follows true; pictures default to 1.
            QCOMPARE(dlg.rows.first().type, 11);
            QCOMPARE(dlg.velocityOf(0), 10.0f);
            QCOMPARE(dlg.headingFollowsOf(0), true);
            QCOMPARE(int(dlg.rows.first().noPictures), 1);
            QCOMPARE(dlg.rows.first().pitchDegrees(), -45.0);
        }
    }
    // Numbers beyond the range of int clamp into the field's range.
    void vardeckSpeedBeyondInt_data()
    {
        QTest::addColumn<QByteArray>("maxSpeed");
        QTest::addColumn<float>("velocity");
        // 3e9 and 1e20 clamp to 10 and -3e9 to 0.5; 4.9 becomes 4.0 with the fraction dropped.
        QTest::newRow("3e9") << QByteArray("3e9") << 10.0f;
        QTest::newRow("1e20") << QByteArray("1e20") << 10.0f;
        QTest::newRow("-3e9") << QByteArray("-3e9") << 0.5f;
        QTest::newRow("4.9") << QByteArray("4.9") << 4.0f;
    }
    void vardeckSpeedBeyondInt()
    {
        QFETCH(QByteArray, maxSpeed);
        QFETCH(float, velocity);
        const QString path = m_dir + "/speed.znp";
        QFile::remove(path);
        {
            QuaZip zip(path);
            QVERIFY(zip.open(QuaZip::mdCreate));
            QuaZipFile f(&zip);
            QVERIFY(f.open(QIODevice::WriteOnly, QuaZipNewInfo("project.json")));
            f.write(R"({"model":{"tasks":[{"class":"SingleWaypoint","type":"Single",
                       "position":{"longitude":11.355,"latitude":48.094},"orientation":{},
                       "maxSpeed":)" + maxSpeed + "}]}}");
        }
        WPData plan;
        QVERIFY(plan.loadMapImage(m_map));
        WPImport dlg(&plan);
        QCOMPARE(readIn(dlg, path), QString("Yes (Vardeck Project)"));
        QCOMPARE(dlg.velocityOf(0), velocity);
    }

    // A project.json that inflates far beyond any real project is refused
    // without being taken into memory whole: valid JSON followed by blanks.
    void vardeckInflationCap()
    {
        const QString path = m_dir + "/bomb.znp";
        QFile::remove(path);
        // 1 MiB more than the reader accepts for project.json.
        const qint64 size = WaypointImport::maxProjectJsonSize + 1024 * 1024;
        {
            QuaZip zip(path);
            QVERIFY(zip.open(QuaZip::mdCreate));
            QuaZipFile f(&zip);
            // Deflate at compression level 1.
            QVERIFY(f.open(QIODevice::WriteOnly, QuaZipNewInfo("project.json"), nullptr, 0,
                           Z_DEFLATED, 1));
            f.write(R"({"model":{"tasks":[{"class":"SingleWaypoint","type":"Single",
                       "position":{"longitude":11.355,"latitude":48.094},"orientation":{}}]}})");
            // The blanks after the JSON keep it parseable if read whole, so only the size cap can
            // refuse it. They are written in 4 MiB pieces until size is reached.
            const QByteArray blanks(4 * 1024 * 1024, ' ');
            for (qint64 n = 0; n < size; n += blanks.size())
                QCOMPARE(f.write(blanks), qint64(blanks.size()));
        }
        // The archive stays under 1 MiB, so the refusal comes from the inflated size and not from
        // the file size.
        QVERIFY(QFileInfo(path).size() < 1024 * 1024);
        WPData plan;
        QVERIFY(plan.loadMapImage(m_map));
        WPImport dlg(&plan);
        QVERIFY(readIn(dlg, path).contains("Invalid project file"));
        QVERIFY2(dlg.error.contains("inflates beyond"), qPrintable(dlg.error));
        // Nothing read is kept, and import stays off.
        QVERIFY(dlg.rows.isEmpty());
        QVERIFY(!dlg.importButton()->isEnabled());
        QFile::remove(path);
    }

    // The export replaces an old archive in one step and leaves nothing else.
    void exportReplacesArchive()
    {
        WPData plan;
        QVERIFY(plan.loadMapImage(m_map));
        addWp(plan, 11.354, 48.093, 0, false);
        // A fresh folder, so the listing below shows only what the export left.
        QDir dir(m_dir + "/replace");
        dir.removeRecursively();
        QVERIFY(dir.mkpath("."));
        const QString path = dir.filePath("plan.znp");
        // The old file is not a zip at all, and the export must still replace it.
        write(path, "old archive");
        QVERIFY(writeProjectArchive(plan, path));
        // Hidden files are listed too, so no leftover temporary or dot file goes unnoticed.
        QCOMPARE(dir.entryList(QDir::Files | QDir::Hidden), QStringList{"plan.znp"});
        QuaZipFile entry(path, "project.json");
        // Opening project.json proves that the new archive took the old bytes' place.
        QVERIFY(entry.open(QIODevice::ReadOnly));

        // A failed export keeps the old archive as it was.
        const QString gone = m_dir + "/gone2.jpg";
        QVERIFY(QFile::copy(m_map, gone));
        // The map is lost in the same way as in exportFailsWithoutMap.
        QVERIFY(plan.loadMapImage(gone));
        QFile::remove(gone);
        QFile before(path);
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray old = before.readAll();
        QVERIFY(!writeProjectArchive(plan, path));
        QFile after(path);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), old);
        QCOMPARE(dir.entryList(QDir::Files | QDir::Hidden), QStringList{"plan.znp"});
    }

    void notAZip()
    {
        WPData plan;
        QVERIFY(plan.loadMapImage(m_map));
        WPImport dlg(&plan);
        // A .znp name on plain text.
        const QString path = write(m_dir + "/fake.znp", "not a zip at all");
        QVERIFY(readIn(dlg, path).contains("Invalid project file"));
        QVERIFY(!dlg.importButton()->isEnabled());
    }

    void csvKinds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("valid");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("invalid");
        QTest::addColumn<int>("inMap");
        // In v1, row 2 has latitude 48.2, outside the map's 48.092 to 48.096, and row 3 with only
        // a position is still valid: 3 in total, 2 in the map.
        QTest::newRow("steerwise v1")
            << "a.csv"
            << QByteArray("WP#;Latitude;Longitude;Height;Heading;Time;Acc;X;Cam\n"
                          "1;48,094;11,355;30;90;2;2.5;0;-90\n"
                          "2;48.2;11.355;30;90;2;2.5;0;-90\n"
                          "3;48.093;11.354\n")
            << "Yes (Korvel Steerwise CSV File Version 1)" << 3 << 0 << 2;
        // In v2 an empty height, the height "abc" and a row holding only a longitude are invalid.
        // Longitude 11.9 is valid but outside the map. The suffix ".CSV" in capitals is accepted.
        QTest::newRow("steerwise v2")
            << "b.CSV"
            << QByteArray("Longitude;Latitude;Height;Heading;T;C;P;A;W;S;Comment\n"
                          "11.355;48.094;30;97;;;;;;;\n"
                          "11.355;48.094;;97;1\n"
                          "11.355;48.094;abc;97;1\n"
                          "11.9;48.094;30;97;1\n"
                          "11.355\n")
            << "Yes (Korvel Steerwise CSV File Version 2)" << 5 << 3 << 1;
        // Empty Zephrin fields take the value from the row before. The lower-case "s", the
        // longitude "x", the heading "north" and the short last row are the four invalid rows.
        QTest::newRow("zephrin")
            << "c.csv"
            << QByteArray("Type;Longitude;Latitude;Height;Heading;Camera pitch;Velocity;Comment\n"
                          "M;11.354;48.093;30;follow;-90;12.7\n"
                          "M;11.355;48.093;;;;\n"
                          "M;11.356;48.093;;;;6.9\n"
                          "S;11.356;48.094;10;90;-90;;\n"
                          "s;11.356;48.094;10;90;-90;;\n"
                          "S;x;48.094;10;90\n"
                          "S;11.356;48.094;10;north\n"
                          "S;11.356\n")
            << "Yes (Korvel Zephrin CSV File)" << 8 << 4 << 4;
        // Four columns are too few for any layout, seven unknown names are refused, and a .txt
        // name is refused with every count at 0.
        QTest::newRow("short header") << "d.csv" << QByteArray("Longitude;Latitude;Height;Heading\n1;2;3;4\n")
                                      << "<b>Header has insufficient columns, or the columns are not separated by ';'</b>"
                                      << 0 << 0 << 0;
        QTest::newRow("unknown header") << "e.csv" << QByteArray("a;b;c;d;e;f;g\n")
                                        << "<b>Invalid CSV header. Please check your file, or use a a template from below</b>"
                                        << 0 << 0 << 0;
        QTest::newRow("txt") << "f.txt" << QByteArray("x")
                             << "<b>Unsupported file type. Please check your file, or use a a template from below</b>"
                             << 0 << 0 << 0;
    }
    void csvKinds()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, valid);
        QFETCH(int, total);
        QFETCH(int, invalid);
        QFETCH(int, inMap);
        WPData plan;
        QVERIFY(plan.loadMapImage(m_map));
        WPImport dlg(&plan);
        KorvelTest::PromptScript script;  // answers "Height relative?" if it comes
        QCOMPARE(readIn(dlg, write(m_dir + "/" + name, content)), valid);
        QCOMPARE(dlg.totalCount, total);
        QCOMPARE(dlg.invalidCount, invalid);
        QCOMPARE(dlg.inMapCount, inMap);
        // Only rows inside the map are kept, and import is enabled only when at least one is.
        QCOMPARE(dlg.rows.size(), inMap);
        QCOMPARE(dlg.importButton()->isEnabled(), inMap > 0);
        const QString tag = QTest::currentDataTag();
        if (tag == "steerwise v1") {
            QCOMPARE(dlg.rows.first().latitude, 48.094);  // "," read as decimal point
            // v1 rows come in as type 3 with max speed 100.
            QCOMPARE(dlg.rows.first().type, 3);
            QCOMPARE(dlg.maxSpeedOf(0), 100);
        } else if (tag == "steerwise v2") {
            // all defaults
            QCOMPARE(dlg.rows.first().triggerCamera, true);
            // The empty fields of the first v2 row take the defaults: trigger on, pitch 90, one
            // picture, 2.5 m, 2 s and 100.
            QCOMPARE(dlg.rows.first().pitchDegrees(), 90.0);
            QCOMPARE(int(dlg.rows.first().noPictures), 1);
            QCOMPARE(dlg.rows.first().posAccMetres(), 2.5);
            QCOMPARE(dlg.rows.first().timeSeconds(), 2.0);
            QCOMPARE(dlg.maxSpeedOf(0), 100);
            // Heights of 30 raise no height question.
            QVERIFY(script.requests().isEmpty());
        } else if (tag == "zephrin") {
            QCOMPARE(types(dlg.rows), (QList<int>{1, 1, 1, 0}));
            QCOMPARE(follows(dlg.rows), (QList<bool>{true, true, true, false}));
            // "follow" sets follows and yaw 0 on the M rows.
            QCOMPARE(column(dlg.rows, [](const Waypoint &wp) { return wp.yawDegrees(); }), (QList<double>{0, 0, 0, 90}));
            QCOMPARE(heights(dlg.rows), (QList<double>{30, 30, 30, 10}));
            // Velocities: 12.7 clamps to 10, an empty field keeps 10, 6.9 drops to 6, and the S
            // row with no value keeps 6.
            QCOMPARE(column(dlg.rows, [](const Waypoint &wp) { return wp.v3Speed; }), (QList<float>{10, 10, 6, 6}));
        }
    }
    // Integer fields beyond the range of int clamp, they never wrap.
    void csvNumbersBeyondInt()
    {
        WPData plan;
        QVERIFY(plan.loadMapImage(m_map));
        WPImport dlg(&plan);
        KorvelTest::PromptScript script;
        // Columns T, P and S hold 3e9, then 1e20, then small or negative values.
        readIn(dlg, write(m_dir + "/big.csv", "Longitude;Latitude;Height;Heading;T;C;P;A;W;S\n"
                                              "11.355;48.094;20;0;3000000000;90;3000000000;2;2;3000000000\n"
                                              "11.355;48.094;20;0;1e20;90;1e20;2;2;1e20\n"
                                              "11.355;48.094;20;0;0.5;90;-1e20;2;2;-3000000000\n"));
        QCOMPARE(dlg.rows.size(), 3);
        // Pictures clamp to 0..127. Trigger 0.5 drops to 0 and switches the trigger off. Max speed
        // clamps to 10..100, so -3e9 gives 10.
        QCOMPARE(column(dlg.rows, [](const Waypoint &wp) { return int(wp.noPictures); }),
                 (QList<int>{127, 127, 0}));
        QCOMPARE(column(dlg.rows, [](const Waypoint &wp) { return wp.triggerCamera; }),
                 (QList<bool>{true, true, false}));
        QCOMPARE(dlg.maxSpeedOf(0), 100);
        QCOMPARE(dlg.maxSpeedOf(1), 100);
        QCOMPARE(dlg.maxSpeedOf(2), 10);

        readIn(dlg, write(m_dir + "/bigz.csv", "Type;Longitude;Latitude;Height;Heading;Camera pitch;Velocity\n"
                                               "S;11.355;48.094;20;0;-90;-1e10\n"
                                               "S;11.355;48.094;20;0;-90;3e9\n"
                                               "S;11.355;48.094;20;0;-90;-3000000000\n"));
        // The Zephrin velocity clamps to 0.5 at the low end and 10 at the high end.
        QCOMPARE(column(dlg.rows, [](const Waypoint &wp) { return wp.v3Speed; }),
                 (QList<float>{0.5f, 10.0f, 0.5f}));
    }

    void templateReplacesFile()
    {
        const QString name = m_dir + "/existing-template.csv";
        // 100000 bytes, longer than the template, so writing over it in place would leave a tail.
        write(name, QByteArray(100000, 'x'));
        // Saving a template needs no plan.
        WPImport dlg(nullptr);
        KorvelTest::PromptScript script;
        script.path(name);
        dlg.saveTemplate(3);
        QVERIFY(saved(dlg));
        QFile f(name);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().startsWith("Type;Longitude;Latitude;"));
        // The same size as the template resource: none of the old 100000 bytes remain.
        QCOMPARE(f.size(), QFile(":/WP_template_Zephrin.csv").size());
    }

    void absoluteHeightWarnsOnce()
    {
        WPData plan;
        QVERIFY(plan.loadMapImage(m_map));
        WPImport dlg(&plan);
        KorvelTest::PromptScript script;
        // Heights 250 and -5; a single question covers the whole file.
        readIn(dlg, write(m_dir + "/h.csv", "Longitude;Latitude;Height;Heading;T;C;P\n"
                                            "11.355;48.094;250;0\n11.355;48.094;-5;0\n"));
        QCOMPARE(dlg.inMapCount, 2);
        QCOMPARE(script.requests().size(), 1);
        QCOMPARE(script.requests().first().title, QString("Height relative?"));
    }
    void speedsStayInTheirRanges()
    {
        WPData plan;
        QVERIFY(plan.loadMapImage(m_map));
        WPImport dlg(&plan);
        KorvelTest::PromptScript script;
        // Max speeds 100 and 5 lie beyond the seven header names and are still read; 5 is raised
        // to 10.
        readIn(dlg, write(m_dir + "/s.csv", "Longitude;Latitude;Height;Heading;T;C;P\n"
                                            "11.355;48.094;20;0;1;90;1;2;2;100\n"
                                            "11.355;48.094;20;0;1;90;1;2;2;5\n"));
        // Steerwise percent stays a percent; the velocity is the default.
        QCOMPARE(dlg.maxSpeedOf(0), 100);
        QCOMPARE(dlg.maxSpeedOf(1), 10);
        QCOMPARE(dlg.velocityOf(0), 6.0f);
        readIn(dlg, write(m_dir + "/z.csv", "Type;Longitude;Latitude;Height;Heading;Camera pitch;Velocity\n"
                                            "S;11.355;48.094;20;0;-90;3\nS;11.355;48.094;20;0;-90;0\n"));
        // A Zephrin velocity of 3 is kept and 0 is raised to 0.5.
        QCOMPARE(dlg.velocityOf(0), 3.0f);
        QCOMPARE(dlg.velocityOf(1), 0.5f);
        QCOMPARE(dlg.maxSpeedOf(0), 100);  // not 3 %
    }
    void secondFileReplacesRows()
    {
        WPData plan;
        QVERIFY(plan.loadMapImage(m_map));
        WPImport dlg(&plan);
        readIn(dlg, write(m_dir + "/one.csv", "Type;Longitude;Latitude;Height;Heading;Camera pitch;Velocity\n"
                                              "S;11.355;48.094;20;0;-90;3\nS;11.355;48.094;20;0;-90;3\n"));
        QCOMPARE(dlg.rows.size(), 2);
        KorvelTest::PromptScript script;
        // openFile asks for the file through the scripted prompt.
        script.path(write(m_dir + "/two.csv", "Type;Longitude;Latitude;Height;Heading;Camera pitch;Velocity\n"
                                             "S;11.356;48.094;20;0;-90;3\n"));
        dlg.openFile();
        QVERIFY(KorvelTest::waitFor([&] { return !dlg.isReading(); }));
        // The second file's single row replaces both earlier rows, and the counts start again with
        // it.
        QCOMPARE(dlg.rows.size(), 1);
        QCOMPARE(dlg.totalCount, 1);
        // The folder is stored for the next import.
        QCOMPARE(Data::instance()->settings()->value("Last Waypoint Import Path").toString(), m_dir);
    }
    void templatesByteForByte_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("expected");
        // Every line ends in CRLF, the last one included.
        QTest::newRow("steerwise") << 2 << QByteArray(
            "Longitude;Latitude;Height;Heading;Trigger? (default=1);Camera Angle (default=90);Amount of Pictures (default=1);Position Accuracy (default = 2.5m);Time at Waypoint (default=2);Maximum Speed (default = 100%);Comment (will be not used by the program)\r\n"
            "11.35557018;48.09417087;30.00;97.82;1;90.0;1;2.5;2;100;Full data.\r\n"
            "11.35576506;48.09415299;40.00;97.82;1;;2;;;50;All missing fields will be replaced with default values\r\n"
            "11.35595995;48.0941351;30.00;97.82;0;0;5;5;5;50;\r\n");
        QTest::newRow("zephrin") << 3 << QByteArray(
            "Type;Longitude;Latitude;Height;Heading;Camera pitch;Velocity;Comment (will be ignored)\r\n"
            "M;11.35426298;48.09428981;30.00;follow;-90;6;Type can be 'M'atrix Waypoint or 'S'ingle waypoint\r\n"
            "M;11.35554525;48.09417639;;;-90;;Lat, Lon, heading and pitch units are degree, height is in meters and velocity in m/s\r\n"
            "M;11.35547473;48.0936735;;;-90;;Non-changing values may be ommited\r\n"
            "S;11.35479512;48.09373127;10;90;-90;;'follow' heading flag applies for the whole matrix\r\n"
            "S;11.35416039;48.09378049;10;45;;6;\r\n");
    }
    void templatesByteForByte()
    {
        QFETCH(int, format);
        QFETCH(QByteArray, expected);
        WPImport dlg(nullptr);
        KorvelTest::PromptScript script;
        // Given without a suffix; saveTemplate adds ".csv".
        script.path(m_dir + "/template" + QString::number(format));
        dlg.saveTemplate(format);
        QVERIFY(saved(dlg));
        QFile f(m_dir + "/template" + QString::number(format) + ".csv");
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), expected);
        QCOMPARE(script.requests().first().title, QString("Save template..."));
        // The template reads back as its own kind.
        WPData plan;
        QVERIFY(plan.loadMapImage(m_map));
        WPImport reader(&plan);
        // Each template reads back as a valid file of its own kind, with no invalid row.
        QVERIFY(readIn(reader, f.fileName()).startsWith("Yes (Korvel"));
        QCOMPARE(reader.invalidCount, 0);
    }

    void nameRule_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        // Accepted: 2 to 100 characters, blanks and brackets inside, letters outside ASCII.
        // Refused: a leading blank, a leading hyphen, a slash.
        QTest::newRow("two") << "ab" << true;
        QTest::newRow("one") << "a" << false;
        QTest::newRow("blanks and brackets") << "Field 3 - north (v2)" << true;
        QTest::newRow("leading blank") << " ab" << false;
        QTest::newRow("leading hyphen") << "-ab" << false;
        QTest::newRow("slash") << "a/b" << false;
        QTest::newRow("umlaut") << QString::fromUtf8("Überflug") << true;
        QTest::newRow("100") << QString(100, 'x') << true;
        QTest::newRow("101") << QString(101, 'x') << false;
    }
    void nameRule()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(NameRule::isValid(name), valid);
        // The pattern used for the edit field must agree with isValid on every row; validate needs
        // a position it can write to.
        QRegularExpressionValidator v(NameRule::pattern());
        int pos = 0;
        QCOMPARE(v.validate(name, pos) == QValidator::Acceptable, valid);
    }

    void saveDialog()
    {
        const QString plans = Data::instance()->waypointPath();
        QDir().mkpath(plans);
        WPSaveFileDialog dlg(nullptr, QString());
        KorvelTest::PromptScript script;
        auto *box = dlg.findChild<QDialogButtonBox *>();
        // OK with an empty name shows the warning and leaves the dialog canceled.
        box->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(script.requests().last().title, QString("No flightplan name!"));
        QVERIFY(dlg.isCanceled());
        QTest::keyClicks(dlg.nameEdit(), "a");
        QCOMPARE(dlg.nameEdit()->hasAcceptableInput(), false);  // one character
        dlg.nameEdit()->setText("New plan (2)");
        // After setText the field holds an acceptable name, so Return accepts.
        QTest::keyClick(dlg.nameEdit(), Qt::Key_Return);  // Return acts as OK
        QVERIFY(!dlg.isCanceled());
        QCOMPARE(dlg.getName(), QString("New plan (2)"));

        WPSaveFileDialog bad(nullptr, "-bad name");  // a proposed name that breaks the rule
        // OK on a proposed name that breaks the rule is not accepted.
        bad.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        QVERIFY(bad.isCanceled());
    }
    void openDialog()
    {
        const QString plans = Data::instance()->waypointPath();
        // Start from an empty plan folder, since earlier slots may have written plans.
        for (const QString &f : QDir(plans).entryList(QDir::Files))
            QFile::remove(plans + "/" + f);
        {
            WPOpenFileDialog dlg;
            // Listing finishes later; wait for it before reading the tree.
            QTRY_VERIFY_WITH_TIMEOUT(!dlg.isListing(), KorvelTest::kWaitMs);
            QCOMPARE(dlg.tree()->topLevelItemCount(), 0);
            KorvelTest::PromptScript script;
            dlg.openButton()->click();
            // Open with no row shows one message and sets no name.
            QCOMPARE(script.requests().size(), 1);
            QCOMPARE(script.requests().first().title, QString("Nothing selected!"));
            QVERIFY(dlg.name().isEmpty());
        }
        WPData plan;
        QVERIFY(plan.loadMapImage(m_map));
        addWp(plan, 11.355, 48.094, 0, false);
        // The same plan is saved under two names.
        plan.setFilePath(Data::instance()->flightPlanFile("Alpha"));
        QVERIFY(plan.writeFile());
        plan.setFilePath(Data::instance()->flightPlanFile("Beta"));
        QVERIFY(plan.writeFile());
        {
            // The plan folder on a pulled stick: said with its path, not an empty list.
            QVERIFY(QDir().rename(plans, plans + ".away"));
            WPOpenFileDialog gone;
            QTRY_VERIFY_WITH_TIMEOUT(!gone.isListing(), KorvelTest::kWaitMs);
            // The folder is renamed back before the checks, so later steps find it.
            QVERIFY(QDir().rename(plans + ".away", plans));
            QCOMPARE(gone.tree()->topLevelItemCount(), 0);
            QVERIFY(!gone.missingLabel()->isHidden());
            QCOMPARE(gone.missingLabel()->text(),
                     "Path not found.\n" + QDir::toNativeSeparators(plans)
                         + "\n\nMaybe your external drive is not connected?");
        }
        WPOpenFileDialog dlg;
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.isListing(), KorvelTest::kWaitMs);
        QVERIFY(dlg.missingLabel()->isHidden());
        QCOMPARE(dlg.tree()->topLevelItemCount(), 2);
        // Sorting by name in descending order puts Beta first.
        dlg.tree()->sortByColumn(0, Qt::DescendingOrder);
        dlg.tree()->setCurrentItem(dlg.tree()->topLevelItem(0));
        QCOMPARE(dlg.tree()->topLevelItem(0)->text(3), QString("1"));
        dlg.openButton()->click();
        // Whether the plan folder is still there is asked of its drive.
        QTRY_COMPARE_WITH_TIMEOUT(dlg.name(), QString("Beta"), KorvelTest::kWaitMs);

        // The stick pulled while the list shows: Open says the folder is
        // gone and stays, instead of opening a plan that is not there.
        WPOpenFileDialog pulled;
        QTRY_VERIFY_WITH_TIMEOUT(!pulled.isListing(), KorvelTest::kWaitMs);
        QCOMPARE(pulled.tree()->topLevelItemCount(), 2);
        pulled.tree()->setCurrentItem(pulled.tree()->topLevelItem(0));
        QVERIFY(QDir().rename(plans, plans + ".away"));
        // The guard restores the folder even if a check below fails.
        auto back = qScopeGuard([&] { QDir().rename(plans + ".away", plans); });
        KorvelTest::PromptScript script;
        pulled.openButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!pulled.missingLabel()->isHidden(), KorvelTest::kWaitMs);
        QVERIFY(pulled.name().isEmpty());
        // result 0 is QDialog::Rejected. No message box is raised, and the list is cleared.
        QCOMPARE(pulled.result(), 0);
        QCOMPARE(script.requests().size(), 0);
        QCOMPARE(pulled.tree()->topLevelItemCount(), 0);
        QCOMPARE(pulled.missingLabel()->text(), Data::notFoundText({plans}));
    }

    // The row the list frames is the one Open takes: a single plan opens
    // with no click on it, also shown and focused as the operator sees it,
    // and also when its highlight was taken away.
    void openDialogTakesTheFramedPlan()
    {
        const QString plans = Data::instance()->waypointPath();
        QVERIFY(QDir().mkpath(plans));
        for (const QString &f : QDir(plans).entryList(QDir::Files))
            QFile::remove(plans + "/" + f);
        WPData plan;
        QVERIFY(plan.loadMapImage(m_map));
        addWp(plan, 11.355, 48.094, 0, false);
        plan.setFilePath(Data::instance()->flightPlanFile("Only"));
        QVERIFY(plan.writeFile());
        for (const bool cleared : {false, true}) {
            WPOpenFileDialog dlg;
            dlg.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dlg));
            QTRY_VERIFY_WITH_TIMEOUT(!dlg.isListing(), KorvelTest::kWaitMs);
            // The first row is current without any click.
            QCOMPARE(dlg.tree()->currentItem(), dlg.tree()->topLevelItem(0));
            if (cleared) {
                // Clearing the selection keeps the current item, which Open still takes.
                dlg.tree()->clearSelection();
            } else {
                QCOMPARE(dlg.tree()->selectedItems().size(), 1);
                KorvelTest::screenshot("openplan-first-selected");
            }
            KorvelTest::PromptScript script;
            dlg.openButton()->click();
            QTRY_COMPARE_WITH_TIMEOUT(dlg.name(), QString("Only"), KorvelTest::kWaitMs);
            QVERIFY(script.requests().isEmpty());
        }
    }

    // The plan folder on a stick whose driver hangs (stopped, not dead): the
    // dialog is there at once and the window's thread keeps running; the
    // dialog says the drive does not answer and lists the plans by itself
    // once the driver goes on.
    void openDialogWhileTheDriveHangs()
    {
        // An exFAT stick from the kit with size "64M"; the slot is skipped where the kit cannot
        // make one.
        KorvelTest::ExfatMount stick(QStringLiteral("64M"));
        if (stick.path().isEmpty())
            QSKIP(qPrintable(stick.reason()));
        const QString plans = Data::instance()->waypointPath();
        QVERIFY(QDir().mkpath(plans));
        // The plan folder links to a folder on the stick, so listing it goes through the stopped
        // driver.
        KorvelTest::LinkedFolder linked(plans, stick.path() + "/plans");
        QVERIFY(linked.linked());
        WPData plan;
        QVERIFY(plan.loadMapImage(m_map));
        addWp(plan, 11.355, 48.094, 0, false);
        plan.setFilePath(Data::instance()->flightPlanFile("OnStick"));
        QVERIFY(plan.writeFile());
        // The guard continues the driver on any exit, so a failed check leaves no stick stopped.
        auto going = qScopeGuard([&stick] { stick.continueDriver(); });

        // Records the gaps between event loop ticks until stop.
        KorvelTest::LoggedTickGaps gaps;
        // For 5 s, continued by the kit also if this thread hangs on it.
        QVERIFY2(stick.stopDriver(5000), qPrintable(stick.reason()));
        {
            WPOpenFileDialog dlg;
            dlg.show();
            auto *notice = dlg.findChild<DriveNotice *>();
            QVERIFY(notice);
            // The notice shows while the driver is still stopped, so listing did not block the
            // window.
            QTRY_VERIFY_WITH_TIMEOUT(notice->isVisible(), KorvelTest::kWaitMs);
            QVERIFY(stick.driverStopped());
            QCOMPARE(notice->text(), DriveNotice::textFor(plans));
            QCOMPARE(dlg.tree()->topLevelItemCount(), 0);
            QVERIFY(dlg.missingLabel()->isHidden());  // not taken for a pulled stick
            KorvelTest::keepShot(&dlg, "openplan-drive-hangs");

            // The kit continues the driver after 5 s, and the listing then finishes with no
            // further call from the test.
            QVERIFY(KorvelTest::waitFor([&] { return !stick.driverStopped(); }));
            QTRY_VERIFY_WITH_TIMEOUT(!dlg.isListing(), KorvelTest::kWaitMs);
            QCOMPARE(dlg.tree()->topLevelItemCount(), 1);
            QCOMPARE(dlg.tree()->topLevelItem(0)->text(0), QString("OnStick"));
            QTRY_VERIFY_WITH_TIMEOUT(!notice->isVisible(), KorvelTest::kWaitMs);
        }
        gaps.stop();
        // No tick gap over 200 ms: the window's thread kept running through the whole hang.
        QVERIFY2(gaps.maxGapMs() <= 200, qPrintable(gaps.describe()));
    }
};

KORVEL_TEST_MAIN(TestWpExchange)
#include "test_wpexchange.moc"
