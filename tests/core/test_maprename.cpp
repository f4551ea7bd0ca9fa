// A stored map's new name written into its JPEG: the description's comment
// segment changes in the file's bytes, every pixel and every other byte
// stays; exiv2 and exiftool read the new record. Damaged files are refused
// with the reason and left as they were.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include "atomicfile/atomicfile.h"
#include "core/data.h"
#include "core/jpegtext.h"
#include "core/mapdescription.h"
#include "support/maprecord.h"
#include "support/testkit.h"

namespace {

const QString Key = QStringLiteral("Description");

QString recordOf(const QString &name, const QString &source = QStringLiteral("MapBox"))
{
    return KorvelTest::mapRecord(name, source,
                                 {11.5, 48.2, 11.6, 48.2, 11.5, 48.1, 11.6, 48.1, 11.55, 48.15, 7400, 11100})
        .text();
}

// A picture with detail in every pixel (an aerial photo's noise on a
// gradient), so any encoding again changes pixels.
QImage aerial(int width, int height, quint32 seed)
{
    QImage img(width, height, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int n = int(random.bounded(64));
            img.setPixel(x, y, qRgb((x * 255 / width + n) % 256, (y * 255 / height + n) % 256, (x + y + n) % 256));
        }
    return img;
}

QByteArray jpeg(const QImage &img, int quality, const QString &description)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    QImage texted = img;
    texted.setText(Key, description);
    if (!writer.write(texted))
        qFatal("jpeg: %s", qPrintable(writer.errorString()));
    return bytes;
}

QImage decoded(const QByteArray &bytes)
{
    QImage img;
    img.loadFromData(bytes, "JPEG");
    return img.convertToFormat(QImage::Format_RGB32);
}

// Where "Description: " + record's comment segment stands, found by its
// marker and length alone; -1 when it is not there whole.
int segmentAt(const QByteArray &bytes, const QByteArray &text)
{
    const int at = bytes.indexOf("\xFF\xFE" + QByteArray(1, char((text.size() + 2) >> 8))
                                 + QByteArray(1, char((text.size() + 2) & 0xFF)) + text);
    return at;
}

QString outside(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(KorvelTest::kWaitMs) || p.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>").arg(program, QString::fromUtf8(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// A small JPEG's segments by hand (not decodable: the scan is two bytes).
QByteArray segment(uchar marker, const QByteArray &payload)
{
    QByteArray s("\xFF", 1);
    s.append(char(marker)).append(char((payload.size() + 2) >> 8)).append(char((payload.size() + 2) & 0xFF));
    return s + payload;
}
const QByteArray Soi("\xFF\xD8", 2);
const QByteArray App0 = segment(0xE0, QByteArray("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
const QByteArray Dqt = segment(0xDB, QByteArray("\0\1\2\3", 4));
const QByteArray Scan = segment(0xDA, QByteArray("\1\0\0", 3)) + QByteArray("\x12\x34\xFF\xD9", 4);
QByteArray com(const QByteArray &text) { return segment(0xFE, text); }

}  // namespace

class TestMapRename : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_maps = KorvelTest::home()->documents() + "/KorvelTarvendel/maps";
        QVERIFY(QDir().mkpath(m_maps));
        m_ortho = Data::madeOrthoFolder(m_maps);
        QVERIFY(QFileInfo(m_ortho).isDir());
    }
    void init()
    {
        // A row that failed leaves nothing for the next.
        QDir ortho(m_ortho);
        for (const QString &name : ortho.entryList(QDir::Files | QDir::Hidden))
            QVERIFY(ortho.remove(name));
    }

    // Renamed twice, as from the Database page: the file takes the new name
    // and the description is written into it; the image is not encoded
    // again, at any quality.
    void renameKeepsEveryPixel_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<int>("quality");
        QTest::newRow("a stick map, quality 92") << aerial(320, 240, 7) << 92;
        QTest::newRow("full detail 640x480, quality 100") << aerial(640, 480, 11) << 100;
    }
    void renameKeepsEveryPixel()
    {
        QFETCH(QImage, image);
        QFETCH(int, quality);
        const QByteArray original = jpeg(image, quality, recordOf("Field"));
        const QImage pixels = decoded(original);
        QVERIFY(!pixels.isNull());
        QString path = m_ortho + "/Field.jpg";
        QVERIFY(KorvelTest::putFileBytes(path, original));

        QByteArray before = original;
        QString oldRecord = recordOf("Field");
        for (const QString &name : {QStringLiteral("North field"), QStringLiteral("Feld Nord")}) {
            const QString renamed = m_ortho + "/" + name + ".jpg";
            QVERIFY(AtomicFile::renameNoReplace(path, renamed));
            path = renamed;
            QString error;
            QVERIFY2(Data::writeMapName(m_maps, name, &error), qPrintable(error));
            QVERIFY(error.isEmpty());

            const QByteArray after = KorvelTest::fileBytes(path);
            QCOMPARE(decoded(after), pixels);
            const QByteArray oldText = "Description: " + oldRecord.toUtf8();
            const QByteArray newText = "Description: " + recordOf(name).toUtf8();
            const int was = segmentAt(before, oldText);
            const int is = segmentAt(after, newText);
            QVERIFY(was > 0);
            QCOMPARE(is, was);
            QCOMPARE(after.left(is), before.left(was));
            QCOMPARE(after.mid(is + 4 + newText.size()), before.mid(was + 4 + oldText.size()));
            QCOMPARE(after.size() - before.size(), newText.size() - oldText.size());

            // The program, exiv2 and exiftool read the new record.
            QCOMPARE(MapDescription::readImage(path).text(Key), recordOf(name));
            QCOMPARE(outside("exiv2", {"-pc", path}), QString::fromUtf8(newText));
            QCOMPARE(outside("exiftool", {"-s3", "-Comment", path}), QString::fromUtf8(newText));
            before = after;
            oldRecord = recordOf(name);
        }
        QFile::remove(path);
    }

    // The bytes a rename writes, pinned: the first segment the toolkit
    // reads as the description takes the new text, later ones go (the
    // program reads the last, exiv2 and exiftool the first: all then read
    // one), other comments and fill bytes stay; without one, the segment
    // goes after the application segments at the file's start.
    void newDescriptionBytes_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray fresh = com("Description: " + recordOf("New").toUtf8());
        const QByteArray old = com("Description: " + recordOf("Old").toUtf8());
        QTest::newRow("one comment") << Soi + App0 + old + Dqt + Scan << Soi + App0 + fresh + Dqt + Scan;
        QTest::newRow("no comment") << Soi + App0 + Dqt + Scan << Soi + App0 + fresh + Dqt + Scan;
        QTest::newRow("no comment, no application segment") << Soi + Dqt + Scan << Soi + fresh + Dqt + Scan;
        QTest::newRow("only application segments") << Soi + App0 + Scan << Soi + App0 + fresh + Scan;
        const QByteArray made = com("Software: a drawing tool");
        // Read as the description: no key, or a blank before its ": ".
        const QByteArray plain = com("plain words") + com("Made by: hand");
        // The last is the record renamed, as the program reads it.
        QTest::newRow("several comments")
            << Soi + App0 + made + old + Dqt + plain + com("Description: " + recordOf("Last", "Drawn").toUtf8()) + Scan
            << Soi + App0 + made + com("Description: " + recordOf("New", "Drawn").toUtf8()) + Dqt + Scan;
        QTest::newRow("fill bytes before it") << Soi + App0 + "\xFF\xFF" + old + Dqt + Scan
                                              << Soi + App0 + "\xFF\xFF" + fresh + Dqt + Scan;
        QTest::newRow("comment after the tables") << Soi + App0 + Dqt + old + Scan << Soi + App0 + Dqt + fresh + Scan;
    }
    void newDescriptionBytes()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, expected);
        const QByteArray withRecord = expected;
        // What the toolkit reads before is what the rename starts from.
        JpegText read;
        QVERIFY(read.parse(file));
        const QString path = m_ortho + "/New.jpg";
        QVERIFY(KorvelTest::putFileBytes(path, file));
        QString error;
        QVERIFY2(Data::writeMapName(m_maps, "New", &error), qPrintable(error));
        // A map without a record has no name in it to change.
        if (read.text(Key).isEmpty())
            expected = file;
        QCOMPARE(KorvelTest::fileBytes(path), expected);
        QFile::remove(path);

        // The same through the part itself, also where no record stood.
        QVERIFY(file.endsWith(Scan));
        const QString record = read.text(Key).isEmpty() ? recordOf("New") : recordOf("New", read.text(Key).section('|', 1, 1));
        const QByteArray head = read.headWith(Key, record, &error);
        QCOMPARE(head + Scan, withRecord);
        JpegText again;
        QVERIFY(again.parse(head + Scan));
        QCOMPARE(again.text(Key).section('|', 0, 0), QString("New"));
    }

    // A file whose segments before the image data cannot be walked, or that
    // is no JPEG, is refused with the reason and left byte for byte.
    void damagedFilesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("reason");
        const QByteArray old = com("Description: " + recordOf("Old").toUtf8());
        const QByteArray whole = Soi + App0 + old + Dqt + Scan;
        QTest::newRow("cut in its segments") << whole.left(App0.size() + 40) << "it ends before its image data";
        QTest::newRow("a length past the end")
            << Soi + App0 + old + "\xFF\xDB\x7F\xFF" << "it ends before its image data";
        QTest::newRow("a length below 2") << Soi + App0 + old + QByteArray("\xFF\xDB\x00\x01", 4) + Scan
                                          << QString("its JPEG segments are damaged at byte %1").arg(2 + App0.size() + old.size());
        QTest::newRow("garbage between segments") << Soi + App0 + "junk" + old + Scan
                                                  << QString("its JPEG segments are damaged at byte %1").arg(2 + App0.size());
        QTest::newRow("its end before its image") << Soi + App0 + old + "\xFF\xD9" << QString("its JPEG segments are damaged at byte %1").arg(2 + App0.size() + old.size());
        QImage small(4, 4, QImage::Format_RGB32);
        small.fill(Qt::red);
        small.setText(Key, recordOf("Old"));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(small.save(&buffer, "PNG"));
        QTest::newRow("a PNG under the JPEG's name") << png << "it is no JPEG image";
        QTest::newRow("empty") << QByteArray() << "it is no JPEG image";
    }
    void damagedFilesAreRefused()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, reason);
        const QString path = m_ortho + "/Damaged.jpg";
        QVERIFY(KorvelTest::putFileBytes(path, file));
        QString error;
        QVERIFY(!Data::writeMapName(m_maps, "Damaged", &error));
        QCOMPARE(error, AtomicFile::failureText(path, reason));
        QCOMPARE(KorvelTest::fileBytes(path), file);
        QCOMPARE(QDir(m_ortho).entryList(QDir::Files | QDir::Hidden), QStringList{"Damaged.jpg"});
        QFile::remove(path);
    }

    // The segments before the image data are read up to 16 MB: a map whose
    // image data starts just within them is renamed, one whose data starts
    // just past them is refused with that reason and left as it is.
    void headIsReadUpTo16MB_data()
    {
        QTest::addColumn<int>("scanAt");
        QTest::addColumn<QString>("reason");
        QTest::newRow("image data 8 KB within") << (16 << 20) - 8192 << QString();
        QTest::newRow("image data 8 KB past") << (16 << 20) + 8192 << "it holds no image data within its first 16 MB";
    }
    void headIsReadUpTo16MB()
    {
        QFETCH(int, scanAt);
        QFETCH(QString, reason);
        const QByteArray old = com("Description: " + recordOf("Old").toUtf8());
        QByteArray file = Soi + App0 + old;
        file.reserve(scanAt + Scan.size());
        // Application segments, as a camera's large previews, up to scanAt.
        while (file.size() < scanAt) {
            const int room = scanAt - file.size() - 4;  // past a segment's marker and length
            // (Never a rest too small for the next segment.)
            const int payload = room <= 65000 ? room : room - 65000 < 4 ? 60000 : 65000;
            file += segment(0xE2, QByteArray(payload, 'p'));
        }
        QCOMPARE(file.size(), scanAt);
        file += Scan;
        const QString path = m_ortho + "/Large.jpg";
        QVERIFY(KorvelTest::putFileBytes(path, file));
        QString error;
        const bool renamed = Data::writeMapName(m_maps, "Large", &error);
        const QByteArray now = KorvelTest::fileBytes(path);
        QFile::remove(path);
        if (reason.isEmpty()) {
            QVERIFY2(renamed, qPrintable(error));
            JpegText read;
            QVERIFY(read.parse(now));
            QCOMPARE(read.text(Key).section('|', 0, 0), QString("Large"));
            QVERIFY(now.endsWith(file.mid(Soi.size() + App0.size() + old.size())));
        } else {
            QVERIFY(!renamed);
            QCOMPARE(error, AtomicFile::failureText(path, reason));
            QVERIFY(now == file);
        }
    }

    // A new map is the one image the program encodes itself: at quality
    // 95, said in the run log, not at the toolkit's default.
    void newMapsAreEncodedAtTheirQuality()
    {
        const QImage image = aerial(200, 150, 3);
        const MapDescription record = MapDescription::parse(recordOf("Snapshot"), false);
        const QString path = m_ortho + "/Snapshot.jpg";
        QTest::ignoreMessage(QtDebugMsg, qPrintable("[MapDescription] map stored as a JPEG of quality 95 - " + path));
        QCOMPARE(Data::writeMapImage(m_maps, image, record), QString());
        QCOMPARE(KorvelTest::fileBytes(path), jpeg(image, 95, recordOf("Snapshot")));
    }

private:
    QString m_maps;
    QString m_ortho;
};

KORVEL_TEST_MAIN(TestMapRename)
#include "test_maprename.moc"
