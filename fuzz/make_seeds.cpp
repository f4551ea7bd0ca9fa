// Writes the seed corpus of every fuzz target, one folder per target, with
// the project's own writers and generators:
//   make_seeds <folder>
#include <QApplication>
#include <QBuffer>
#include <QColor>
#include <QDateTime>
#include <QRect>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimeZone>
#include <cstdio>
#include <memory>
#include <vector>

#include "settings/settingsformat.h"
#include "core/mapdescription.h"
#include "core/placemarks.h"
#include "fuzzkit.h"
#include "harleklog/harleklogwriter.h"
#include "link/aciengine.h"
#include "maps/vardeckproject.h"
#include "maps/wpdata.h"
#include "maps/waypointimport.h"
#include "phototagger/ptphotoimage.h"
#include "radifmt/araimage.h"
#include "radifmt/flirwriter.h"
#include "support/aragen.h"
#include "support/v1aircraft.h"

namespace {

// Root folder of the corpus, set from the command line in main; each target's seeds go into a
// sub-folder named after the target.
QDir s_out;
// Seeds written in full; main exits with 1 while it stays 0.
int s_count = 0;

// Writes one seed file target/name below s_out, making the target folder first. It counts only if
// the open succeeds and every byte is written; a failed open or short write is reported on stderr
// and the run goes on.
void seed(const QString &target, const QString &name, const QByteArray &data)
{
    s_out.mkpath(target);
    QFile f(s_out.filePath(target + "/" + name));
    if (f.open(QIODevice::WriteOnly) && f.write(data) == data.size())
        ++s_count;
    else
        fprintf(stderr, "cannot write seed %s/%s\n", qPrintable(target), qPrintable(name));
}

// Whole contents of a file or Qt resource (":/" paths), or an empty array when it cannot be
// opened, which callers pass on as an empty seed.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Drops everything up to and including the first '\n'. Without a newline indexOf gives -1, so
// mid(0) keeps everything: "a;b\n1;2\n" becomes "1;2\n", while "1;2" stays "1;2".
QByteArray withoutHeader(const QByteArray &csv) { return csv.mid(csv.indexOf('\n') + 1); }

// Plans: templates read into a plan on the map, then written by the plan.
void plans()
{
    // Both CSV templates come from the Qt resources; each goes to the target its name matches,
    // with its header line removed.
    for (const char *templ : {":/WP_template_Steerwise.csv", ":/WP_template_Zephrin.csv"}) {
        const QByteArray csv = fileBytes(templ);
        seed(QString(templ).contains("Zephrin") ? "fuzz_wpcsv_zephrin" : "fuzz_wpcsv_steerwisev2",
             "template", withoutHeader(csv));
    }
    // The first kind: "WP#;Latitude;Longitude;Height;Heading;..." rows.
    // Numbers beyond int that once reached an undefined conversion.
    seed("fuzz_wpcsv_steerwisev2", "beyond-int", "11.355;48.094;30;0;1;90;1e300;2.5;2;100;x\n");
    seed("fuzz_wpcsv_zephrin", "beyond-int", "S;11.355;48.094;30;;-90;-9073127473;x\n");
    seed("fuzz_wpcsv_steerwisev1", "rows",
         "1;48.0942;11.3556;30.00;97.82;2;2.5;1;-90\n"
         "2;48.0941;11.3557;40;;;;;\n"
         "3;48.5;11.9;10;0;1;1;1;0\n");

    // A plan holding only the map image, written to disk and read back as the seed for an empty
    // plan file.
    WPData plan;
    plan.loadMapImage(FuzzKit::map());
    plan.setFilePath(FuzzKit::folder() + "/empty.zfp");
    plan.writeFile();
    seed("fuzz_zfp", "empty", fileBytes(plan.filePath()));

    // The Zephrin template is copied to a real file because WaypointImport::readFile takes a path.
    const QString csv = FuzzKit::writeFile("plan.csv", fileBytes(":/WP_template_Zephrin.csv"));
    {
        WaypointImport import(&plan, Waypoint());
        import.readFile(csv);
        // Each imported row becomes a waypoint at the pixel its longitude and latitude map to on
        // the loaded map, numbered from 1 in row order, with the row's type passed as an int.
        for (int i = 0; i < import.rows.size(); ++i) {
            const Waypoint &w = import.rows[i];
            const QPointF at = plan.geoToPixel(w.longitude, w.latitude);
            plan.addWaypoint(new WPWaypoint(at.x(), at.y(), 1.0, i + 1, int(w.type)), w);
        }
    }
    plan.setFilePath(FuzzKit::folder() + "/plan.zfp");
    plan.writeFile();
    seed("fuzz_zfp", "zephrin-template", fileBytes(plan.filePath()));

    // The archive seed is written only when writeProjectArchive reports success; otherwise the
    // target gets no "plan" seed.
    const QString archive = FuzzKit::folder() + "/plan.znp";
    if (writeProjectArchive(plan, archive))
        seed("fuzz_vardeck", "plan", fileBytes(archive));
}

void logs()
{
    // Five path points 200 ms apart, each one 0.0001° (about 11 m) further north and 1 m higher.
    HarlekLogContent basic;
    for (int i = 0; i < 5; ++i) {
        PathPoint p;
        p.time = 1300000000000LL + 200 * i;
        p.latitude = 48.09 + 0.0001 * i;
        p.longitude = 11.35;
        p.height = 500 + i;
        p.flightMode = FlightModeGPS;
        basic.path.push_back(p);
    }
    PhotoTag tag;
    // The tag takes the third point's time, so it falls inside the path.
    tag.time = basic.path[2].time;
    tag.latitude = 48.0902;
    basic.tags.push_back(tag);
    // Joins the info and records texts with the "\n%%\n" marker that FuzzKit::split cuts at: the
    // first part keeps the info text with its newline, the second gets the records.
    auto both = [](const HarlekLogContent &c) {
        return QByteArray::fromStdString(harleklog::infoText(c)) + "\n%%\n"
               + QByteArray::fromStdString(harleklog::recordsText(c));
    };
    seed("fuzz_harleklog", "basic", both(basic));
    // Records cut inside their last line, as a card pulled in flight leaves them.
    seed("fuzz_harleklog", "cut", both(basic).chopped(7));

    // A copy of the basic log turned into a controller log with one message (id 3) and two
    // six-byte records, enough for both variables: two bytes at offset 0 and a four-byte float at
    // offset 2.
    HarlekLogContent fc = basic;
    fc.type = LogTypeFC;
    fc.startUTC = 1600000000000LL;
    using namespace zephrinLog;
    fc.messages.emplace_back(3, "BATT", std::vector<ZephrinLogVariableInfo>{
                                            {"volt", TypeUInt16, 0}, {"temp", TypeFloat, 2}});
    ZephrinLogRecord r;
    r.time = 1300000000100LL;
    r.data = {0, 0, 0, 0, 0x80, 0x3f};
    fc.records.emplace_back(3, r);
    r.data = {0x10, 0x2e, 0, 0, 0x20, 0x41};
    fc.records.emplace_back(3, r);
    seed("fuzz_harleklog", "controller", both(fc));
}

void places()
{
    // A one-group placemark tree holding a point and a three-corner polygon; KindRole tells
    // Placemarks::save what each item is, LonRole and LatRole carry the coordinates.
    QStandardItemModel model;
    auto *group = new QStandardItem("Field A");
    group->setData(Placemarks::Group, Placemarks::KindRole);
    auto *point = new QStandardItem("Gate|north");
    point->setData(Placemarks::Point, Placemarks::KindRole);
    point->setData(11.355, Placemarks::LonRole);
    point->setData(48.095, Placemarks::LatRole);
    auto *polygon = new QStandardItem("Plot");
    polygon->setData(Placemarks::Polygon, Placemarks::KindRole);
    // Corners step 0.001° east and alternate between 48.09 and 48.092 latitude (i % 2 gives 0, 1,
    // 0), so the three do not lie on one line.
    for (int i = 0; i < 3; ++i) {
        auto *corner = new QStandardItem(QString("c%1").arg(i));
        corner->setData(Placemarks::PolygonPoint, Placemarks::KindRole);
        corner->setData(11.35 + 0.001 * i, Placemarks::LonRole);
        corner->setData(48.09 + 0.002 * (i % 2), Placemarks::LatRole);
        polygon->appendRow(corner);
    }
    group->appendRow(point);
    group->appendRow(polygon);
    model.appendRow(group);
    const QString path = FuzzKit::folder() + "/placemarks.txt";
    if (Placemarks::save(&model, path))
        seed("fuzz_placemarks", "tree", fileBytes(path));

    // The description stored with the kit's map; the second seed is the same text with every '|'
    // turned into ','.
    const QString record = MapDescription::readText(FuzzKit::map());
    seed("fuzz_mapdescription", "record", record.toUtf8());
    seed("fuzz_mapdescription", "commas", QString(record).replace('|', ',').toUtf8());
    {
        // A stored map's JPEG, its description in a comment segment.
        QImage map(16, 8, QImage::Format_RGB32);
        map.fill(Qt::darkGreen);
        map.setText(QStringLiteral("Description"), record);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, "jpeg").write(map);
        seed("fuzz_mapdescription", "map jpeg", bytes);
    }
    seed("fuzz_sidecar", "corners",
         "[Top_Left]\nLatitude=48.10\nLongitude=11.35\n[Bottom_Right]\nLatitude=48.09\n"
         "Longitude=11.36\n");
}

void thermal()
{
    AraGen::FrameParams small;
    small.width = 16;
    small.height = 8;
    // One 16 x 8 scene written both raw and line-compressed; the recording holds two frames, the
    // second from scene(16, 8, 4).
    const QVector<quint16> counts = AraGen::scene(16, 8, 3);
    const QByteArray raw = AraGen::araFile(small, counts);
    const QByteArray packed = AraGen::araFile(small, counts, AraGen::LineCompressed);
    const QByteArray arv = AraGen::arvRecording({small, small}, {counts, AraGen::scene(16, 8, 4)},
                                                AraGen::LineCompressed);
    // The three ARA targets each get the same three seeds.
    for (const char *t : {"fuzz_araimage", "fuzz_arafile", "fuzz_araframes"}) {
        seed(t, "raw", raw);
        seed(t, "compressed", packed);
        seed(t, "recording", arv);
    }
    // The bare decoder input: the width in two bytes, then the lines.
    seed("fuzz_arafile", "lines", QByteArray("\x10\x00", 2) + AraGen::compressLines(counts, 16, 8));

    // A radiometric JPEG: our own segments between SOI and EOI.
    const AraImage image = AraImage::fromData(reinterpret_cast<const uint8_t *>(raw.constData()),
                                              raw.size());
    // The APP1 data is built from the raw ARA image; if read fails, no FLIR seed is written.
    FLIRWriter writer;
    if (writer.read(&image)) {
        writer.createCompleteFLIRData();
        const std::vector<uint8_t> app1 = writer.getAPP1Data();
        const QByteArray segments(reinterpret_cast<const char *>(app1.data()), int(app1.size()));
        seed("fuzz_flirreader", "app1", QByteArray("\xff\xd8", 2) + segments
                                             + QByteArray("\xff\xd9", 2));
    }
}

// Buffer the send callback fills; a file-scope pointer because the callback is a plain function
// with no context argument, so links() points it at a local vector while the engine sends and
// clears it afterwards.
std::vector<uint8_t> *s_sent = nullptr;
// Appends each outgoing frame as it is sent; s_sent must point at a live vector whenever the
// engine sends.
void capture(const uint8_t *frame, uint16_t length) { s_sent->insert(s_sent->end(), frame, frame + length); }

void links()
{
    seed("fuzz_comv1", "link-and-status",
         KorvelTest::V1Aircraft::linkRecord() + KorvelTest::V1Aircraft::lowPrio3(3) + KorvelTest::V1Aircraft::ack()
             + KorvelTest::V1Aircraft::frame(0x2a, QByteArray(12, '\x01')));

    // ACI: frames from the aircraft's side, made by the engine's own framing.
    std::vector<uint8_t> sent;
    s_sent = &sent;
    // The engine gets capture as its send hook, so every frame built below lands in sent in call
    // order and the seed is their concatenation.
    auto engine = std::make_unique<AciEngine>();
    aciEngineInit(engine.get());
    aciEngineSetSendCallback(engine.get(), capture);
    // Each frame goes from the own address to the peer, its payload length cast to 16 bits.
    auto frame = [&](uint8_t id, const QByteArray &payload) {
        aciEngineSendFrame(engine.get(), id, ACI_ADDR_OWN, ACI_ADDR_PEER, payload.constData(),
                           uint16_t(payload.size()));
    };
    frame(ACIMT_VARLISTHEADER, QByteArray::fromHex("0200" "0100" "0200"));
    QByteArray item(ACI_ITEM_RECORD_SIZE, '\0');
    item[0] = 1;
    item[2] = char(2 << 3);
    item.replace(4, 5, "alt_m");
    frame(ACIMT_VARITEM, item);
    frame(ACIMT_INFOREPLY, QByteArray(ACI_INFO_RECORD_SIZE, '\x02'));
    frame(ACIMT_MAGICCODES, QByteArray::fromHex("0102030405060708"));
    frame(ACIMT_ACK, QByteArray::fromHex("01"));
    frame(ACIMT_VARPACKET0, QByteArray::fromHex("0000e803"));
    seed("fuzz_aci", "lists", QByteArray(reinterpret_cast<const char *>(sent.data()), int(sent.size())));
    // Cleared before sent goes out of scope, so the callback never points at a destroyed vector.
    s_sent = nullptr;
}

// Settings stores with every kind of value, streamed ones among them.
void settings()
{
    // Values of the kinds the settings format stores; the first seed covers the plain ones.
    QVariantMap values{{"Config", 1}, {"MapPath", "/home/u/maps/"}, {"Last Latitude", 48.137171},
                       {"Recent", QStringList{"a", "b"}}, {"geometry", QByteArray("\x01\xd9\xd0", 3)},
                       {"Window", QRect(1, 2, 3, 4)}, {"When", QDateTime(QDate(2024, 2, 29), QTime(1, 2), Qt::UTC)}};
    seed("fuzz_settings", "plain", SettingsFormat::encode(values));
    values.insert("Colour", QColor(1, 2, 3, 4));
    values.insert("Zoned", QDateTime(QDate(2024, 5, 1), QTime(8, 0), QTimeZone("Europe/Berlin")));
    // The custom zone has an offset of 5400 s, UTC+1:30, next to the named zone added above.
    values.insert("Own zone", QDateTime(QDate(2024, 5, 1), QTime(8, 0),
                                        QTimeZone("Field", 5400, "Field time", "FLD", QLocale::AnyCountry, "")));
    values.insert("Nested", QVariantHash{{"l", QVariantList{1, QStringList{"x"}, QVariantMap{{"m", 2.5}}}}});
    seed("fuzz_settings", "streamed", SettingsFormat::encode(values));
    // replace() changes crlf in place: every "\n" becomes " \r\n", giving trailing blanks and CR
    // line ends, and a byte-order mark goes in front.
    QByteArray crlf = SettingsFormat::encode(values);
    seed("fuzz_settings", "text tools", "\xef\xbb\xbf" + crlf.replace("\n", " \r\n"));
}

// Photos: baseline and progressive JPEGs, one cut off, a preview with the
// damage note.
void photos()
{
    // A blue image with a white quarter at the top left, so the JPEG holds more than one colour.
    QImage img(48, 32, QImage::Format_RGB32);
    img.fill(QColor(40, 120, 200));
    QPainter(&img).fillRect(0, 0, 24, 16, Qt::white);
    for (bool progressive : {false, true}) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setProgressiveScanWrite(progressive);
        writer.write(img);
        seed("fuzz_photoimage", progressive ? "progressive" : "baseline", bytes);
        if (!progressive) {
            // The baseline JPEG is also cut to three quarters of its bytes (1000 bytes give 750)
            // and passed through PTPhotoImage::withDamageNote.
            seed("fuzz_photoimage", "cut", bytes.left(bytes.size() * 3 / 4));
            seed("fuzz_photoimage", "noted", PTPhotoImage::withDamageNote(bytes));
        }
    }
}

}  // namespace

int main(int argc, char **argv)
{
    // Exactly one argument, the output folder; anything else prints the usage and exits with 2.
    if (argc != 2) {
        fprintf(stderr, "usage: make_seeds <folder>\n");
        return 2;
    }
    // start() must come first: it creates the application object and the temporary folder that
    // FuzzKit::map and FuzzKit::folder use.
    FuzzKit::start(&argc, &argv);
    // The folder is created if missing; the writers then run in a fixed order, each adding its own
    // targets.
    s_out = QDir(QString::fromLocal8Bit(argv[1]));
    s_out.mkpath(".");
    plans();
    logs();
    places();
    thermal();
    links();
    settings();
    photos();
    fprintf(stderr, "%d seeds in %s\n", s_count, argv[1]);
    // Success only if at least one seed was written.
    return s_count > 0 ? 0 : 1;
}
