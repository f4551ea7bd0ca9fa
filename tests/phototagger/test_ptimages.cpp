// Photos entering a project (previews, positions, damaged photos) and leaving
// it with their geotags, judged by exiftool.
#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstdlib>
#include <thread>
#include <vector>

#include <jpeglib.h>

#include "atomicfile/atomicfile.h"
#include "core/data.h"
#include "exif/exifhandler.h"
#include "phototagger/ptaddthread.h"
#include "phototagger/ptdata.h"
#include "phototagger/ptphotofile.h"
#include "phototagger/ptphotoimage.h"
#include "phototagger/ptprojectmerge.h"
#include "jpegdamage.h"
#include "ptfixtures.h"
#include "support/testkit.h"

namespace {

// Shading, discs and edges: what a photo of a field looks like to a JPEG
// encoder.
QImage scene(int w, int h)
{
    // The image is RGB32, so every pixel is opaque and pixel() reads the painted colour directly;
    // the gradient runs corner to corner.
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient sky(0, 0, w, h);
    sky.setColorAt(0, QColor(30, 110, 60));
    sky.setColorAt(1, QColor(200, 170, 90));
    p.fillRect(img.rect(), sky);
    p.setPen(Qt::NoPen);
    // Twelve discs in a grid of 4 columns and 3 rows: disc i sits at column i % 4 and row i / 4,
    // each w/5 by h/4, with its hue stepping by 30 degrees; for example, i = 5 lands at column 1,
    // row 1, with hue 150.
    for (int i = 0; i < 12; ++i) {
        p.setBrush(QColor::fromHsv(i * 30, 160, 220));
        p.drawEllipse(QRectF(w * (i % 4) / 4.0, h * (i / 4) / 3.0, w / 5.0, h / 4.0));
    }
    return img;
}

// Encodes at quality 90 into memory through Qt's writer; the two flags choose a progressive scan
// layout and optimised Huffman tables, and the writer's result is not checked.
QByteArray qtJpeg(const QImage &img, bool progressive = false, bool optimized = false)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.setProgressiveScanWrite(progressive);
    writer.setOptimizedWrite(optimized);
    writer.write(img);
    return bytes;
}

// Written by the JPEG library itself, with what Qt's writer never writes:
// restart markers and full-resolution colour, or CMYK stored inverted as
// Adobe's programs store it.
QByteArray libJpeg(const QImage &img, bool cmyk, int restartInterval)
{
    // Follows the usual libjpeg compression sequence: error manager, create, memory destination,
    // image parameters, defaults, start, scanlines, finish, destroy.
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *out = nullptr;
    unsigned long size = 0;
    // jpeg_mem_dest allocates the output buffer itself and fills out and size when compression
    // finishes, which is why out is released with free() only after its bytes are copied.
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(img.width());
    c.image_height = JDIMENSION(img.height());
    c.input_components = cmyk ? 4 : 3;
    c.in_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    // jpeg_set_defaults bases its choices on in_color_space, so the width, height, components and
    // colour space have to be set before this call.
    jpeg_set_defaults(&c);
    // TRUE forces baseline-compatible quantisation tables, so every table value fits in 8 bits.
    jpeg_set_quality(&c, 90, TRUE);
    // The interval counts MCUs: with 4:4:4 sampling, a 300x200 image has 38 x 25 = 950 MCUs of
    // 8x8, so an interval of 3 puts a restart marker after every third MCU, about 316 markers in
    // all.
    c.restart_interval = unsigned(restartInterval);
    if (!cmyk)
        c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&c, TRUE);
    // A single row buffer is reused for each scanline, holding 3 or 4 samples per pixel.
    std::vector<JSAMPLE> row(size_t(img.width()) * size_t(c.input_components));
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QRgb px = img.pixel(x, y);
            JSAMPLE *o = &row[size_t(x) * size_t(c.input_components)];
            if (!cmyk) {
                o[0] = JSAMPLE(qRed(px)), o[1] = JSAMPLE(qGreen(px)), o[2] = JSAMPLE(qBlue(px));
                continue;
            }
            // K is the brightest channel, at least 1 so a black pixel does not divide by zero; for
            // example, (40, 90, 140) gives k = 140 and samples 72, 163, 255, 140, and a reader
            // multiplying back (72 * 140 / 255) gets about 40 red again.
            const int k = qMax(1, qMax(qRed(px), qMax(qGreen(px), qBlue(px))));  // inverted K
            o[0] = JSAMPLE(qRed(px) * 255 / k), o[1] = JSAMPLE(qGreen(px) * 255 / k);
            o[2] = JSAMPLE(qBlue(px) * 255 / k), o[3] = JSAMPLE(k);
        }
        // jpeg_write_scanlines takes an array of row pointers; here it writes one row per call.
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    // The bytes are copied into the QByteArray before free(), because the array must not point
    // into libjpeg's buffer.
    const QByteArray bytes(reinterpret_cast<const char *>(out), int(size));
    std::free(out);
    jpeg_destroy_compress(&c);
    return bytes;
}

// Mean difference of the colour channels of two images of one size.
double meanDifference(const QImage &a, const QImage &b)
{
    // Converting both images first makes pixel() compare plain RGB whatever formats they came in;
    // b must be at least as large as a. The result runs from 0 to 255: one channel off by 12
    // everywhere and the others equal gives 12 / 3 = 4.0.
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            sum += qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * x.width() * x.height());
}

}  // namespace

// m_src holds the source photos written once in initTestCase, and every test below reads from it.
class TestPTImages : public QObject {
    Q_OBJECT
    QTemporaryDir m_src;

    QString src(const QString &name) { return m_src.filePath(name); }

    // Runs an add in Adding mode from the given position and waits up to kWaitMs. A timeout
    // records a failure, but QVERIFY only leaves this helper, so the caller goes on.
    void runAdd(PTData &d, const QStringList &files, int position)
    {
        PTAddThread t(&d);
        t.setFiles(files, position);
        t.setMode(PTAddThread::Adding);
        t.start();
        QVERIFY(t.wait(KorvelTest::kWaitMs));
    }

private slots:
    void initTestCase()
    {
        Data::instance();
        // Two large photos in landscape and portrait, and three small ones used wherever only
        // presence or a name matters.
        QVERIFY(PTFixture::photo(src("wide.jpg"), 4000, 3000));
        QVERIFY(PTFixture::photo(src("tall.jpg"), 3000, 4000));
        QVERIFY(PTFixture::photo(src("a.jpg"), 64, 48));
        QVERIFY(PTFixture::photo(src("b.jpg"), 64, 48));
        QVERIFY(PTFixture::photo(src("c.jpg"), 64, 48));
        // bad.jpg is plain text, with no JPEG markers at all.
        QFile bad(src("bad.jpg"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("not a picture at all");
    }

    void addsFromPositionSkippingTakenOnes()
    {
        // Eight empty tags, then position 5 gets a photo name and position 0 already holds c.jpg.
        QVector<PTTag> tags;
        for (int i = 0; i < 8; ++i)
            tags << PTFixture::tag(QString());
        tags[5].imageName = QStringLiteral("taken.jpg");
        tags[0].imageName = QStringLiteral("c.jpg");  // already in the project
        const QString folder = PTFixture::project("add", tags);
        PTData d;
        QCOMPARE(d.loadProject("add"), 120);
        QSignalSpy spy(&d, &PTData::copyFile);
        runAdd(d, {src("c.jpg"), src("a.jpg"), src("b.jpg"), src("wide.jpg")}, 4);
        // c.jpg is skipped without using a position; b.jpg is refused at 5.
        QCOMPARE(d.getImageName(4), QStringLiteral("a.jpg"));
        QCOMPARE(d.getImageName(5), QStringLiteral("taken.jpg"));
        // The refusal of b.jpg does not hold up the remaining files: wide.jpg, the next file,
        // takes position 6, and position 7 stays empty.
        QCOMPARE(d.getImageName(6), QStringLiteral("wide.jpg"));
        QCOMPARE(d.getImageName(7), QString());
        QVERIFY(QFile::exists(folder + "/a.jpg"));
        QVERIFY(!QFile::exists(folder + "/b.jpg"));
        QVERIFY(!QFile::exists(folder + "/c.jpg"));
        // The preview is 1280 wide, and its height keeps the aspect ratio: 3000 * 1280 / 4000 =
        // 960.
        QCOMPARE(QImageReader(folder + "/thumb_wide.jpg").size(), QSize(1280, 960));
        // Added in memory only; the caller writes the file.
        QVERIFY(d.updateZPTFile());
        // A second PTData reads the project from disk, so finding wide.jpg here shows that
        // updateZPTFile saved the addition.
        PTData e;
        e.loadProject("add");
        QCOMPARE(e.getImageName(6), QStringLiteral("wide.jpg"));
    }

    // An invalid size in a row means no preview file is expected; otherwise the preview's size and
    // its centre colour are checked.
    void previews_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("preview");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("landscape") << "wide.jpg" << int(PTImageJpeg) << "thumb_wide.jpg"
                                   << QSize(1280, 960) << QColor(40, 90, 140);
        QTest::newRow("portrait") << "tall.jpg" << int(PTImageJpeg) << "thumb_tall.jpg"
                                  << QSize(1280, 1706) << QColor(40, 90, 140);
        // A TIFF project still gets its preview as thumb_<name>.jpg.
        QTest::newRow("tiff project") << "a.jpg" << int(PTImageTiff) << "thumb_a.jpg"
                                      << QSize(1280, 960) << QColor(40, 90, 140);
        // A file that cannot be decoded still gets a 1280x960 preview, filled red.
        QTest::newRow("undecodable: red stand-in") << "bad.jpg" << int(PTImageJpeg)
                                                   << "thumb_bad.jpg" << QSize(1280, 960)
                                                   << QColor(Qt::red);
        // In an ARW project no thumb_ file is made, so the size and colour are left invalid.
        QTest::newRow("arw: none") << "a.jpg" << int(PTImageArw) << "thumb_a.jpg" << QSize()
                                   << QColor();
    }
    void previews()
    {
        QFETCH(QString, file);
        QFETCH(int, type);
        QFETCH(QString, preview);
        QFETCH(QSize, size);
        QFETCH(QColor, colour);
        const QString folder = PTFixture::project("prev", {PTFixture::tag(QString())}, type);
        PTData d;
        QCOMPARE(d.loadProject("prev"), 120);
        QVERIFY(d.addImage(src(file), 0));
        QCOMPARE(d.getImageName(0), file);
        QVERIFY(QFile::exists(folder + "/" + file));
        // For the ARW row the only check is that no thumb_* file exists in the folder.
        if (!size.isValid()) {
            QCOMPARE(QDir(folder).entryList({"thumb_*"}, QDir::Files), QStringList());
            return;
        }
        QImage img(folder + "/" + preview);
        QCOMPARE(img.size(), size);
        // The centre pixel must lie within 12 of the row's colour in each channel; a failure
        // prints the colour that was read.
        const QColor got = img.pixelColor(img.width() / 2, img.height() / 2);
        QVERIFY2(qAbs(got.red() - colour.red()) < 12 && qAbs(got.green() - colour.green()) < 12
                     && qAbs(got.blue() - colour.blue()) < 12,
                 qPrintable(got.name()));
        // A second photo at a taken position is refused and not copied.
        QVERIFY(!d.addImage(src("b.jpg"), 0));
        QVERIFY(!QFile::exists(folder + "/b.jpg"));
    }

    void photoConditions_data()
    {
        QTest::addColumn<QByteArray>("photo");
        QTest::addColumn<int>("condition");
        using C = PTPhotoImage::Condition;
        // Each photo is encoded once per data run and reused by several rows; the damaged rows are
        // built from these same bytes.
        const QByteArray baseline = qtJpeg(scene(640, 480));
        const QByteArray progressive = qtJpeg(scene(640, 480), true);
        const QByteArray large = qtJpeg(scene(4000, 3000));
        const QByteArray restarts = libJpeg(scene(300, 200), false, 3);
        // exif starts as a copy of baseline, and saveExif writes the make and capture time into
        // that array.
        QByteArray exif = baseline;
        {
            ExifHandler e;
            e.setMake("Vetrel");
            e.setDateTimeOriginal(QDateTime(QDate(2025, 10, 9), QTime(8, 0)));
            QVERIFY(e.saveExif(exif));
        }
        // Grayscale8 makes the encoder write a single-component JPEG.
        QImage grey = scene(320, 240).convertToFormat(QImage::Format_Grayscale8);

        // Good photos of every kind a camera or a program writes.
        QTest::newRow("baseline") << baseline << int(C::Good);
        QTest::newRow("with EXIF") << exif << int(C::Good);
        QTest::newRow("progressive") << progressive << int(C::Good);
        QTest::newRow("optimised Huffman tables") << qtJpeg(scene(320, 240), false, true) << int(C::Good);
        QTest::newRow("grey") << qtJpeg(grey) << int(C::Good);
        QTest::newRow("large") << large << int(C::Good);
        QTest::newRow("restart markers, 4:4:4") << restarts << int(C::Good);
        QTest::newRow("CMYK") << libJpeg(scene(240, 160), true, 0) << int(C::Good);
        // Cameras append data after the end marker: a second image, padding.
        QTest::newRow("bytes after the end")
            << exif + QByteArray(4096, '\0') + qtJpeg(scene(160, 120)) << int(C::Good);

        // Cut off or with data lost: still decoded as far as it goes, marked.
        QTest::newRow("cut in half") << PTDamage::cut(exif) << int(C::Damaged);
        QTest::newRow("progressive, cut") << PTDamage::cut(progressive, 0.7) << int(C::Damaged);
        QTest::newRow("large, cut near its end") << PTDamage::cut(large, 0.95) << int(C::Damaged);
        QTest::newRow("restart markers, cut") << PTDamage::cut(restarts) << int(C::Damaged);
        // Dropping the last two bytes removes only the end marker, so all of the scan data is
        // still there.
        QTest::newRow("only the end marker gone") << baseline.chopped(2) << int(C::Damaged);
        QTest::newRow("a block of scan data zeroed") << PTDamage::zeroedBlock(baseline) << int(C::Damaged);

        // No image at all: a red stand-in, marked too.
        QTest::newRow("cut in its header") << baseline.left(PTDamage::scanData(baseline) - 200)
                                           << int(C::Unreadable);
        QTest::newRow("no JPEG") << QByteArray("not a picture at all") << int(C::Unreadable);
        QTest::newRow("empty") << QByteArray() << int(C::Unreadable);
        // The start-of-image marker plus a single byte of the next marker.
        QTest::newRow("nothing but its start") << QByteArray("\xFF\xD8\xFF", 3) << int(C::Unreadable);
        // A frame of 20,000 x 20,000 pixels: beyond any camera's photo.
        QByteArray huge = baseline;
        const int sof = huge.indexOf(QByteArray::fromHex("ffc0"));
        QVERIFY(sof > 0);
        // Offset 5 skips the two marker bytes, the two length bytes and the precision byte; the
        // four bytes replaced are the frame's height and then its width.
        huge.replace(sof + 5, 4, QByteArray::fromHex("4e204e20"));
        QTest::newRow("larger than any camera's") << huge << int(C::Unreadable);
    }
    void photoConditions()
    {
        QFETCH(QByteArray, photo);
        QFETCH(int, condition);
        using C = PTPhotoImage::Condition;
        const bool good = condition == int(C::Good);
        // Every row writes its photo to the same kind.jpg, and Truncate drops the longer bytes a
        // previous row left behind.
        const QString file = src("kind.jpg");
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(f.write(photo), qint64(photo.size()));
        }
        // The photo goes to position 1, so position 0 stays empty and serves as a photo that must
        // not be marked damaged.
        const QString folder = PTFixture::project("kinds", {PTFixture::tag(QString()), PTFixture::tag(QString())});

        // Decoded once, for the preview; nothing is dropped.
        const PTPhotoImage::Decoded decoded = PTPhotoImage::readScaled(file, 1280);
        QCOMPARE(int(decoded.condition), condition);
        QCOMPARE(int(PTPhotoImage::decodeJpeg(photo, 1280).condition), condition);
        PTData d;
        QCOMPARE(d.loadProject("kinds"), 120);
        QVERIFY(d.addImage(file, 1));
        QCOMPARE(d.getImageName(1), QStringLiteral("kind.jpg"));
        QCOMPARE(d.isPhotoDamaged(1), !good);
        QVERIFY(!d.isPhotoDamaged(0));
        // The photo is stored byte for byte as given; a damaged one is kept exactly as it came.
        QCOMPARE(PTFixture::fileBytes(folder + "/kind.jpg"), photo);

        // The preview tells, and the project learns it again from there.
        const QString preview = folder + "/thumb_kind.jpg";
        // The preview itself carries the damage mark, so the project can learn the condition again
        // without decoding the photo.
        QCOMPARE(PTPhotoImage::previewSaysDamaged(preview), !good);
        QVERIFY(d.updateZPTFile());
        PTData again;
        again.loadProject("kinds");
        QCOMPARE(again.isPhotoDamaged(1), !good);
        // The marks are cleared first, so only readPhotoConditions, reading the previews, can set
        // position 1 again.
        again.setDamagedPhotos({});
        again.readPhotoConditions();
        QCOMPARE(again.isPhotoDamaged(1), !good);

        const QImage shown(preview);
        if (condition == int(C::Unreadable)) {
            // A photo with no image gives a 1280x960 preview whose centre is red within 8.
            QCOMPARE(shown.size(), QSize(1280, 960));
            QVERIFY(qAbs(QColor(shown.pixel(640, 480)).red() - 255) < 8);
            return;
        }
        // What Qt's own reader makes of the photo at that size.
        QImageReader reader(file);
        const QSize full = reader.size();
        // Expected height for a 1280-wide preview: 480 * 1280 / 640 = 960, and 200 * 1280 / 300 =
        // 853.33, cut to 853.
        const QSize size(1280, full.height() * 1280 / full.width());
        QCOMPARE(shown.size(), size);
        // Only good photos are compared with Qt's decode; damaged ones lack data, so their pixels
        // may differ.
        if (good) {
            reader.setScaledSize(size);
            const QImage qt = reader.read();
            QVERIFY(!qt.isNull());
            const double difference = meanDifference(shown, qt);
            // 4.0 allows, for example, one channel off by 12 on every pixel.
            QVERIFY2(difference < 4.0, qPrintable(QString::number(difference)));
        }
    }

    // The expected altitude and map datum for each height mode; an empty datum means the tag must
    // be absent.
    void copiesWithGeotags_data()
    {
        QTest::addColumn<bool>("absolute");
        QTest::addColumn<QString>("altitude");
        QTest::addColumn<QString>("datum");
        QTest::newRow("relative + offset") << false << "32.5" << QString();
        QTest::newRow("absolute") << true << "540.25" << "WGS-84";
    }
    void copiesWithGeotags()
    {
        QFETCH(bool, absolute);
        QFETCH(QString, altitude);
        QFETCH(QString, datum);
        // Only a.jpg gets its own position (south, with a long longitude); b.jpg and c.jpg keep
        // the fixture's, and the last tag has no photo.
        QVector<PTTag> tags = {PTFixture::tag("a.jpg", -33.5, 8.123456789),
                               PTFixture::tag("b.jpg"), PTFixture::tag("c.jpg"),
                               PTFixture::tag(QString())};
        tags[0].pitch = -12.349;
        tags[0].roll = 3.5;
        tags[0].yaw = 359.999;
        // c.jpg is disabled, so it is not exported, though it still counts in the progress
        // signals.
        tags[2].enabled = false;
        const QString folder = PTFixture::project("geo", tags);
        for (const char *f : {"a.jpg", "b.jpg", "c.jpg"})
            QVERIFY(QFile::copy(src(f), folder + "/" + f));
        PTData d;
        d.loadProject("geo");
        d.setAbsoluteHeight(absolute);
        // The offset is used only in relative mode, as the reference below shows.
        d.setHeightOffset(2.5);
        QTemporaryDir out;
        QSignalSpy spy(&d, &PTData::copyFile);
        QStringList failed;
        QVERIFY(d.copyFiles(out.path(), &failed));
        QCOMPARE(failed, QStringList());
        // copyFile fires once for each of the four tags, with the index and the total, including
        // the disabled tag and the empty one.
        QCOMPARE(spy.size(), 4);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(spy[i], (QList<QVariant>{i, 4}));
        QCOMPARE(QDir(out.path()).entryList(QDir::Files), (QStringList{"a.jpg", "b.jpg"}));

        const auto t = PTFixture::exiftool(out.filePath("a.jpg"));
        QCOMPARE(t.value("[GPS] GPSLatitudeRef"), QStringLiteral("S"));
        // A southern latitude is written as a positive value with the reference S.
        QCOMPARE(t.value("[GPS] GPSLatitude").toDouble(), 33.5);
        QCOMPARE(t.value("[GPS] GPSLongitudeRef"), QStringLiteral("E"));
        // Seconds are kept to 1/10000 and truncated.
        QCOMPARE(t.value("[GPS] GPSLongitude").left(9), QStringLiteral("8.1234567"));
        QCOMPARE(t.value("[GPS] GPSAltitude"), altitude);
        QCOMPARE(t.value("[GPS] GPSAltitudeRef"), QStringLiteral("0"));
        QCOMPARE(t.value("[GPS] GPSMapDatum"), datum);
        QCOMPARE(t.value("[GPS] GPSImgDirectionRef"), QStringLiteral("T"));
        // 359.999 becomes 359.99, so the direction is truncated to two decimals; rounding would
        // give 360.
        QCOMPARE(t.value("[GPS] GPSImgDirection"), QStringLiteral("359.99"));
        QCOMPARE(t.value("[IFD0] Software"),
                 QStringLiteral("Korvel Tarvendel by Brisolan Technologies GmbH"));
        // The pitch of -12.349 comes out as -12.34, truncated toward zero like the direction; roll
        // is 3.5 unchanged.
        QCOMPARE(t.value("[GPS] GPS_0xd000"), QStringLiteral("-12.34"));
        QCOMPARE(t.value("[GPS] GPS_0xd001"), QStringLiteral("3.5"));
        // The photo's own camera tags stay.
        QCOMPARE(t.value("[IFD0] Make"), QStringLiteral("Vetrel"));
        // Make and FNumber come from the source photo and must survive the new tags.
        QCOMPARE(t.value("[ExifIFD] FNumber"), QStringLiteral("2.8"));

        // Written once with its tags: the same bytes as tagging the whole copy.
        QByteArray ref = PTFixture::fileBytes(folder + "/a.jpg");
        ExifHandler exif;
        QVERIFY(exif.loadExif(folder + "/a.jpg"));
        exif.setSoftware("Korvel Tarvendel by Brisolan Technologies GmbH");
        exif.setGPSLonLat(tags[0].longitude, tags[0].latitude);
        exif.setCameraPitch(tags[0].pitch);
        exif.setCameraRoll(tags[0].roll);
        exif.setGPSImgDirection(tags[0].yaw);
        // In relative mode the expected 32.5 is the relative height plus the 2.5 offset; in
        // absolute mode the height is used as is and the datum is added.
        exif.setGPSAltitude(absolute ? tags[0].absoluteHeight : tags[0].relativeHeight + 2.5);
        if (absolute)
            exif.setGPSMapDatum();
        QVERIFY(exif.saveExif(ref));
        QCOMPARE(PTFixture::fileBytes(out.filePath("a.jpg")), ref);
    }

    // A TIFF is copied whole and tagged, and its pixels stay untouched.
    void copiesTiffWhole()
    {
        const QString folder = PTFixture::project("tif", {PTFixture::tag("t.tif")}, PTImageTiff);
        QImage img(40, 30, QImage::Format_RGB32);
        img.fill(Qt::green);
        QVERIFY(img.save(folder + "/t.tif", "TIFF"));
        PTData d;
        d.loadProject("tif");
        QTemporaryDir out;
        QStringList failed;
        QVERIFY(d.copyFiles(out.path(), &failed));
        QCOMPARE(failed, QStringList());
        const auto t = PTFixture::exiftool(out.filePath("t.tif"));
        QCOMPARE(t.value("[GPS] GPSLatitude").toDouble(), 48.1);
        QCOMPARE(t.value("[GPS] GPSAltitude"), QStringLiteral("30"));
        QCOMPARE(QImage(out.filePath("t.tif")).pixelColor(5, 5), QColor(Qt::green));
    }

    // Two exports of one project into one folder at once: each photo is
    // written by one of them and taken whole by the other, which lists no
    // photo as failed.
    void twoExportsIntoOneFolderAtOnce()
    {
        // Forty tags, each named for its own copy of one 800x600 photo.
        QVector<PTTag> tags;
        for (int i = 0; i < 40; ++i)
            tags << PTFixture::tag(QStringLiteral("r%1.jpg").arg(i));
        const QString folder = PTFixture::project("race", tags);
        QVERIFY(PTFixture::photo(folder + "/r0.jpg", 800, 600));
        for (int i = 1; i < tags.size(); ++i)
            QVERIFY(QFile::copy(folder + "/r0.jpg", folder + QStringLiteral("/r%1.jpg").arg(i)));
        PTData a, b;
        a.loadProject("race");
        b.loadProject("race");
        // A few rounds: the two meet on some photo in nearly every one.
        for (int round = 0; round < 3; ++round) {
            QTemporaryDir out;
            QStringList failedA, reasonsA, failedB, reasonsB;
            bool okB = false;
            // Both threads wait for the go flag, so the two exports start as close together as
            // possible; the other thread spins with yield until then.
            std::atomic<bool> go{false};
            // The lambda captures by reference, so okB and failedB are read only after join().
            std::thread other([&] {
                while (!go)
                    std::this_thread::yield();
                okB = b.copyFiles(out.path(), &failedB, PTData::CopyStep(), &reasonsB);
            });
            go = true;
            const bool okA = a.copyFiles(out.path(), &failedA, PTData::CopyStep(), &reasonsA);
            other.join();
            QVERIFY(okA && okB);
            QCOMPARE(reasonsA + reasonsB, QStringList());
            QCOMPARE(failedA + failedB, QStringList());
            // Hidden files are listed too, so a temporary file left behind by either export would
            // make the count differ.
            const QStringList names = QDir(out.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
            QCOMPARE(names.size(), tags.size());
            for (const QString &name : names)
                QVERIFY2(PTPhotoFile::isWhole(out.filePath(name)), qPrintable(name));
            QCOMPARE(PTFixture::exiftool(out.filePath("r7.jpg")).value("[GPS] GPSLatitude").toDouble(), 48.1);
        }
    }

    void copyKeepsExistingTargetsAndListsFailures()
    {
        const QString folder = PTFixture::project(
            "keep", {PTFixture::tag("a.jpg"), PTFixture::tag("b.jpg"), PTFixture::tag("c.jpg")});
        QVERIFY(QFile::copy(src("a.jpg"), folder + "/a.jpg"));
        QVERIFY(QFile::copy(src("c.jpg"), folder + "/c.jpg"));
        // b.jpg is named in the project but its file is gone.
        PTData d;
        d.loadProject("keep");
        QTemporaryDir out;
        // a.jpg already exists in the target as a 20x10 photo, unlike the 64x48 source.
        QVERIFY(PTFixture::photo(out.filePath("a.jpg"), 20, 10, false));
        // c.jpg was cut off by an export that was killed: written again.
        const QByteArray whole = PTFixture::fileBytes(folder + "/c.jpg");
        // c.jpg in the target is 40 bytes short of the whole photo.
        QVERIFY(AtomicFile::write(out.filePath("c.jpg"), whole.left(whole.size() - 40)));
        QVERIFY(!PTPhotoFile::isWhole(out.filePath("c.jpg")));
        QStringList failed, reasons;
        QVERIFY(d.copyFiles(out.path(), &failed, PTData::CopyStep(), &reasons));
        // b.jpg has no source file, so it is the only failure, with ENOENT for its source path.
        QCOMPARE(failed, QStringList{"b.jpg"});
        QCOMPARE(reasons, QStringList{AtomicFile::failureText(folder + "/b.jpg", strerror(ENOENT))});
        // Not replaced, but tagged.
        QCOMPARE(QImageReader(out.filePath("a.jpg")).size(), QSize(20, 10));
        QCOMPARE(PTFixture::exiftool(out.filePath("a.jpg")).value("[GPS] GPSLatitude").toDouble(),
                 48.1);
        QVERIFY(PTPhotoFile::isWhole(out.filePath("c.jpg")));
        QCOMPARE(QImageReader(out.filePath("c.jpg")).size(), QSize(64, 48));
        QCOMPARE(PTFixture::exiftool(out.filePath("c.jpg")).value("[GPS] GPSLatitude").toDouble(),
                 48.1);
        // A kept photo the user may not write stays as it is, and is listed.
        QVERIFY(QFile::setPermissions(out.filePath("a.jpg"), QFileDevice::ReadOwner));
        if (!QFileInfo(out.filePath("a.jpg")).isWritable()) {
            const QByteArray kept = PTFixture::fileBytes(out.filePath("a.jpg"));
            failed.clear();
            reasons.clear();
            QVERIFY(d.copyFiles(out.path(), &failed, PTData::CopyStep(), &reasons));
            // Failures are listed in project order, with a.jpg first.
            QCOMPARE(failed, (QStringList{"a.jpg", "b.jpg"}));
            QCOMPARE(reasons.first(), AtomicFile::failureText(out.filePath("a.jpg"), strerror(EACCES)));
            QCOMPARE(PTFixture::fileBytes(out.filePath("a.jpg")), kept);
        }

        failed.clear();
        reasons.clear();
        // A missing target folder still returns true, yet lists every photo as failed, with a
        // reason that names the folder as gone.
        QVERIFY(d.copyFiles(out.path() + "/missing", &failed, PTData::CopyStep(), &reasons));
        QCOMPARE(failed, (QStringList{"a.jpg", "b.jpg", "c.jpg"}));
        QCOMPARE(reasons.first(), AtomicFile::failureText(out.path() + "/missing/a.jpg",
                                                          "the drive was removed or the folder is gone ("
                                                              + QString::fromLocal8Bit(strerror(ENOENT)) + ")"));
    }

    // Returning false from the step callback stops the copy between files.
    void copyAbortsBetweenFiles()
    {
        const QString folder = PTFixture::project(
            "abort", {PTFixture::tag("a.jpg"), PTFixture::tag("b.jpg")});
        QVERIFY(QFile::copy(src("a.jpg"), folder + "/a.jpg"));
        QVERIFY(QFile::copy(src("b.jpg"), folder + "/b.jpg"));
        PTData d;
        d.loadProject("abort");
        QTemporaryDir out;
        // The callback allows only index 0, so a.jpg is written, the copy stops before b.jpg, and
        // copyFiles returns false.
        QVERIFY(!d.copyFiles(out.path(), nullptr, [](int i, int) { return i < 1; }));
        QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList{"a.jpg"});
    }

    // Splitting at 2 gives tags 0 and 1 to partA and tags 2 and 3 to partB; the source folder must
    // be gone and nothing left behind.
    void splitsIntoNewProjects()
    {
        QVector<PTTag> tags;
        for (int i = 0; i < 4; ++i)
            tags << PTFixture::tag(QStringLiteral("p%1.jpg").arg(i), 48 + i);
        // Tag 1 keeps its position but has no photo.
        tags[1].imageName.clear();
        const QString folder = PTFixture::project("whole", tags);
        for (int i : {0, 2, 3}) {
            QVERIFY(QFile::copy(src("a.jpg"), folder + QStringLiteral("/p%1.jpg").arg(i)));
            QVERIFY(QFile::copy(src("a.jpg"), folder + QStringLiteral("/thumb_p%1.jpg").arg(i)));
        }
        QFile::remove(folder + "/thumb_p3.jpg");  // a missing preview is nothing lost
        // A tag without a photo and a photo without a preview split as well.
        const PTProjectMerge::Result r = PTProjectMerge::split("whole", 2, "partA", "partB");
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.remaining, QStringList());
        QVERIFY(!QFileInfo::exists(folder));
        PTData a, b;
        QCOMPARE(a.loadProject("partA"), 120);
        QCOMPARE(b.loadProject("partB"), 120);
        // Tag order and content are unchanged on both sides of the split.
        QCOMPARE(a.tags(), tags.mid(0, 2));
        QCOMPARE(b.tags(), tags.mid(2, 2));
        QVERIFY(QFile::exists(a.getProjectPath() + "/p0.jpg"));
        QVERIFY(QFile::exists(a.getProjectPath() + "/thumb_p0.jpg"));
        QVERIFY(QFile::exists(b.getProjectPath() + "/p3.jpg"));
        // p2's preview moved with it, and p3 is there without the preview that was removed.
        QVERIFY(QFile::exists(b.getProjectPath() + "/thumb_p2.jpg"));
    }
};

KORVEL_TEST_MAIN(TestPTImages)
#include "test_ptimages.moc"
