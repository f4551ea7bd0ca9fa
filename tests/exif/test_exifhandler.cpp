// ExifHandler against real files; the exiv2 command line is the judge of
// what was written.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>

#include "atomicfile/atomicfile.h"
#include "exif/exifhandler.h"
#include "support/testkit.h"

namespace {

// Messages of the tarvendel.exifHandler category are collected here; init() empties it before each
// test, and a test may empty it again so that only the calls that follow are counted.
QStringList g_log;
// Holds the handler that was installed before initTestCase, so that other categories still reach
// the normal output and cleanupTestCase can put it back.
QtMessageHandler g_previous = nullptr;

// The category is compared as bytes; a message with no category, or with another one, goes to the
// earlier handler, and if there was none it is dropped.
void captureLog(QtMsgType type, const QMessageLogContext &ctx, const QString &msg)
{
    if (ctx.category && QByteArray(ctx.category) == "tarvendel.exifHandler")
        g_log << msg;
    else if (g_previous)
        g_previous(type, ctx, msg);
}

// One exiv2 output line after the key: the type word, then the rest of the line as the value.
struct Tag {
    QString type;
    QString value;
};

// Every EXIF entry of a file as exiv2 sees it: key -> (type, value).
QMap<QString, Tag> exiv2Tags(const QString &path)
{
    // "-Pkyv" prints key, type and value on each line; "-u" also lists tags exiv2 has no name for,
    // which is how keys such as Exif.GPSInfo.0xd000 show up.
    QProcess p;
    p.start(QStringLiteral("exiv2"), {QStringLiteral("-u"), QStringLiteral("-Pkyv"), path});
    // If exiv2 is missing or does not finish within kWaitMs, the output is empty or cut short, so
    // the map lacks keys and the checks fail instead of the test hanging.
    p.waitForFinished(KorvelTest::kWaitMs);
    QMap<QString, Tag> tags;
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n');
    for (const QString &line : lines) {
        // simplified() folds runs of blanks, so "Exif.GPSInfo.GPSTimeStamp   Rational  23/1 30/1
        // 59/1" gives key, type "Rational" and value "23/1 30/1 59/1"; values are compared in this
        // single-spaced form.
        const QStringList parts = line.simplified().split(' ');
        // Skips the empty last piece after the final newline and any line that is not an EXIF key;
        // a repeated key keeps its last value.
        if (parts.size() < 2 || !parts[0].startsWith(QLatin1String("Exif.")))
            continue;
        tags.insert(parts[0], {parts[1], parts.mid(2).join(' ')});
    }
    return tags;
}

// Each command goes in as one "-M" argument, so values with spaces such as "Model 1" stay whole;
// success means exit code 0 only.
bool exiv2Set(const QString &path, const QStringList &commands)
{
    QStringList args;
    for (const QString &c : commands)
        args << QStringLiteral("-M") + c;
    args << path;
    return QProcess::execute(QStringLiteral("exiv2"), args) == 0;
}

}  // namespace

class TestExifHandler : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Numbers the images img0.jpg, img1.jpg and so on, so no two tests share a file.
    int m_count = 0;

    // A fresh small JPEG without any EXIF data.
    QString plainJpeg()
    {
        const QString path = m_dir.filePath(QStringLiteral("img%1.jpg").arg(m_count++));
        // A JPEG written by Qt from a plain image carries no EXIF data, which is what the
        // load-without-EXIF test expects.
        QImage img(32, 24, QImage::Format_RGB32);
        img.fill(Qt::darkGray);
        img.save(path, "JPEG");
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The handler goes in before debug output is switched on for the category, so the "No such
        // key" and "has no EXIF data" messages reach g_log.
        g_previous = qInstallMessageHandler(captureLog);
        QLoggingCategory::setFilterRules(QStringLiteral("tarvendel.exifHandler.debug=true"));
    }
    void cleanupTestCase() { qInstallMessageHandler(g_previous); }
    void init() { g_log.clear(); }

    void writesTagsWithExactTypes()
    {
        const QString path = plainJpeg();
        ExifHandler exif;
        // Starts from an empty set, so every tag in the file comes from the calls below.
        exif.clear();
        exif.setMake(QStringLiteral("FLIR Systems"));
        exif.setModel(QStringLiteral("FLIR Tau 2 640"));
        exif.setSoftware(QStringLiteral("Korvel Radiconv"));
        exif.setImageSize(QSize(640, 512));
        exif.setGPSMapDatum();
        // Stored with two decimals by truncation: -12.349 becomes -1234/100 (rounding would give
        // -1235), 3.5 becomes 350/100 and 359.999 becomes 35999/100.
        exif.setCameraPitch(-12.349);
        exif.setCameraRoll(3.5);
        exif.setGPSImgDirection(359.999);
        exif.setDateTime(QDateTime(QDate(2016, 5, 4), QTime(13, 22, 1)));
        // The 700 ms are not written; the text matches the whole-second stamp above.
        exif.setDateTimeOriginal(QDateTime(QDate(2016, 5, 4), QTime(13, 22, 1, 700)));
        // GPS stamps are UTC: 01:30:59 at +02:00 is the day before at 23:30:59 UTC.
        exif.setGPSDateTimeStamp(QDateTime(QDate(2016, 5, 5), QTime(1, 30, 59, 999), Qt::OffsetFromUTC, 7200));
        QVERIFY(exif.saveExif(path));

        const auto tags = exiv2Tags(path);
        const QList<QStringList> expected = {
            {"Exif.Image.Make", "Ascii", "FLIR Systems"},
            {"Exif.Image.Model", "Ascii", "FLIR Tau 2 640"},
            {"Exif.Image.Software", "Ascii", "Korvel Radiconv"},
            {"Exif.Photo.PixelXDimension", "SLong", "640"},
            {"Exif.Photo.PixelYDimension", "SLong", "512"},
            {"Exif.GPSInfo.GPSMapDatum", "Ascii", "WGS-84"},
            {"Exif.GPSInfo.0xd000", "SRational", "-1234/100"},
            {"Exif.GPSInfo.0xd001", "SRational", "350/100"},
            {"Exif.GPSInfo.GPSImgDirectionRef", "Ascii", "T"},
            {"Exif.GPSInfo.GPSImgDirection", "SRational", "35999/100"},
            {"Exif.Image.DateTime", "Ascii", "2016:05:04 13:22:01"},
            {"Exif.Photo.DateTimeOriginal", "Ascii", "2016:05:04 13:22:01"},
            {"Exif.GPSInfo.GPSDateStamp", "Ascii", "2016:05:04"},
            {"Exif.GPSInfo.GPSTimeStamp", "Rational", "23/1 30/1 59/1"},
        };
        // Only the listed tags are checked for presence, type and exact text; any other tag in the
        // file is ignored.
        for (const QStringList &e : expected) {
            QVERIFY2(tags.contains(e[0]), qPrintable(e[0]));
            QCOMPARE(tags[e[0]].type, e[1]);
            QCOMPARE(tags[e[0]].value, e[2]);
        }
    }

    void positionAndAltitude_data()
    {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<double>("alt");
        QTest::addColumn<QString>("latRef");
        QTest::addColumn<QString>("latValue");
        QTest::addColumn<QString>("lonRef");
        QTest::addColumn<QString>("lonValue");
        QTest::addColumn<QString>("altRef");
        QTest::addColumn<QString>("altValue");
        // Degrees and minutes are whole numbers and seconds have four decimals, truncated:
        // 8.123456789 gives 8 degrees, 0.123456789 × 60 = 7.4074 gives 7 minutes, 0.4074 × 60 =
        // 24.44444 gives 244444/10000. In these rows an altitude of 0 or -12.5 has ref "1", 431.25
        // has ref "0", and the value is the absolute height as a reduced fraction (25/2, 1725/4).
        QTest::newRow("south, lon 0, alt 0")
            << -33.5 << 0.0 << 0.0 << "S" << "33/1 30/1 0/10000" << "E" << "0/1 0/1 0/10000" << "1" << "0/1";
        QTest::newRow("seconds truncated, west, below sea")
            << 8.123456789 << -71.25 << -12.5 << "N" << "8/1 7/1 244444/10000" << "W" << "71/1 15/1 0/10000"
            << "1" << "25/2";
        QTest::newRow("above sea") << 47.0 << 8.5 << 431.25 << "N" << "47/1 0/1 0/10000" << "E"
                                   << "8/1 30/1 0/10000" << "0" << "1725/4";
    }
    void positionAndAltitude()
    {
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(double, alt);
        const QString path = plainJpeg();
        ExifHandler exif;
        exif.setGPSLonLat(lon, lat);  // the swapped form lands in the same place
        exif.setGPSAltitude(alt);
        QVERIFY(exif.saveExif(path));
        const auto tags = exiv2Tags(path);
        QTEST(tags.value("Exif.GPSInfo.GPSLatitudeRef").value, "latRef");
        QTEST(tags.value("Exif.GPSInfo.GPSLatitude").value, "latValue");
        QCOMPARE(tags.value("Exif.GPSInfo.GPSLatitude").type, QStringLiteral("Rational"));
        QTEST(tags.value("Exif.GPSInfo.GPSLongitudeRef").value, "lonRef");
        QTEST(tags.value("Exif.GPSInfo.GPSLongitude").value, "lonValue");
        QTEST(tags.value("Exif.GPSInfo.GPSAltitudeRef").value, "altRef");
        QCOMPARE(tags.value("Exif.GPSInfo.GPSAltitudeRef").type, QStringLiteral("SLong"));
        QTEST(tags.value("Exif.GPSInfo.GPSAltitude").value, "altValue");
        QCOMPARE(tags.value("Exif.GPSInfo.GPSAltitude").type, QStringLiteral("SRational"));
    }

    void gettersReadBack()
    {
        const QString path = plainJpeg();
        // FNumber is set in both directories with different values and ExposureTime only in the
        // image directory, so the getters show which directory they read first.
        QVERIFY(exiv2Set(path, {"set Exif.Image.FNumber Rational 28/10", "set Exif.Photo.FNumber Rational 4/1",
                                "set Exif.Image.ExposureTime Rational 1/500",
                                "set Exif.Photo.FocalLengthIn35mmFilm Short 24",
                                "set Exif.Photo.DateTimeOriginal Ascii 2016:05:04 13:22:01",
                                "set Exif.Image.Make Ascii Maker", "set Exif.Image.Model Ascii Model 1",
                                "set Exif.Image.Orientation Short 1"}));
        ExifHandler exif(path);
        QCOMPARE(exif.getFNumber(), QStringLiteral("4/1"));          // photo directory wins
        QCOMPARE(exif.getExposureTime(), QStringLiteral("1/500"));   // image directory fallback
        QCOMPARE(exif.getFocalLength35mm(), QStringLiteral("24"));
        QCOMPARE(exif.getMake(), QStringLiteral("Maker"));
        QCOMPARE(exif.getModel(), QStringLiteral("Model 1"));
        QCOMPARE(exif.getOrientation(), QStringLiteral("1"));
        QCOMPARE(exif.getDateTimeOriginalString(), QStringLiteral("2016:05:04 13:22:01"));
        const QDateTime t = exif.getDateTimeOriginal();
        // The text carries no zone, so it is read as local time.
        QCOMPARE(t, QDateTime(QDate(2016, 5, 4), QTime(13, 22, 1), Qt::LocalTime));
        QCOMPARE(t.timeSpec(), Qt::LocalTime);
        // No pixel dimension tags were set, so the size stays invalid.
        QVERIFY(!exif.getImageSize().isValid());

        g_log.clear();
        QCOMPARE(exif.getFocalLength(), QString());
        // A missing key logs once for each directory tried, image directory first, then photo.
        QCOMPARE(g_log.size(), 2);
        QVERIFY(g_log[0].startsWith("No such key Exif.Image.FocalLength"));
        QVERIFY(g_log[1].startsWith("No such key Exif.Photo.FocalLength"));
    }

    void roundTripThroughHandler()
    {
        const QString path = plainJpeg();
        {
            ExifHandler exif;
            exif.setImageSize(QSize(4000, 3000));
            exif.setDateTimeOriginal(QDateTime(QDate(2021, 12, 31), QTime(23, 59, 58)));
            QVERIFY(exif.saveExif(path));
        }
        ExifHandler exif;
        // Loading again into the same handler takes the file's current tags.
        QVERIFY(exif.loadExif(path));
        QCOMPARE(exif.getImageSize(), QSize(4000, 3000));
        QCOMPARE(exif.getDateTimeOriginal(), QDateTime(QDate(2021, 12, 31), QTime(23, 59, 58)));

        // A date-time text that does not fit the format gives an invalid result.
        QVERIFY(exiv2Set(path, {"set Exif.Photo.DateTimeOriginal Ascii 31.12.2021 23:59"}));
        QVERIFY(exif.loadExif(path));
        QVERIFY(!exif.getDateTimeOriginal().isValid());
    }

    void loadWithoutExifThenSaveWritesExactlyTheSet()
    {
        const QString path = plainJpeg();
        ExifHandler exif;
        // A file without EXIF makes loadExif return false, yet the handler can still be filled and
        // saved.
        QVERIFY(!exif.loadExif(path));
        QVERIFY(g_log.join('\n').contains(" has no EXIF data."));
        exif.setMake(QStringLiteral("Only"));
        QVERIFY(exif.saveExif(path));
        const auto tags = exiv2Tags(path);
        // QMap keys come sorted; one tag means nothing else was added.
        QCOMPARE(tags.keys(), QStringList{"Exif.Image.Make"});
        QCOMPARE(tags["Exif.Image.Make"].value, QStringLiteral("Only"));

        // Saving replaces the file's set: a photo's own tags go unless loaded first.
        ExifHandler other;
        other.setModel(QStringLiteral("M"));
        QVERIFY(other.saveExif(path));
        QCOMPARE(exiv2Tags(path).keys(), QStringList{"Exif.Image.Model"});
    }

    void saveIntoImageHeldInMemory()
    {
        QFile src(plainJpeg());
        QVERIFY(src.open(QIODevice::ReadOnly));
        QByteArray bytes = src.readAll();
        ExifHandler exif;
        exif.setGPSLatLon(-33.5, 151.25);
        exif.setSoftware(QStringLiteral("Mem"));
        // This overload rewrites the byte array itself; it goes to disk only so exiv2 can inspect
        // it.
        QVERIFY(exif.saveExif(bytes));
        const QString path = m_dir.filePath("memory.jpg");
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();
        const auto tags = exiv2Tags(path);
        QCOMPARE(tags.value("Exif.Image.Software").value, QStringLiteral("Mem"));
        QCOMPARE(tags.value("Exif.GPSInfo.GPSLatitudeRef").value, QStringLiteral("S"));
        QCOMPARE(tags.value("Exif.GPSInfo.GPSLongitude").value, QStringLiteral("151/1 15/1 0/10000"));
        // The result must still decode as an image.
        QVERIFY(!QImage(path).isNull());

        // Bytes that are no image stay as they were.
        QByteArray junk("not an image at all");
        QVERIFY(!exif.saveExif(junk));
        QCOMPARE(junk, QByteArray("not an image at all"));
    }

    // The path form replaces the file in one step: a link stays a link
    // (the file it names gets the tags), the mode stays, and a failure says
    // why.
    void pathFormReplacesTheFileWhole()
    {
        const QString real = plainJpeg();
        // Owner read and write plus group read, nothing for others; the check after saving shows
        // the mode survives.
        QVERIFY(QFile::setPermissions(real, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                | QFileDevice::ReadGroup));
        const QString link = m_dir.filePath("link.jpg");
        QVERIFY(QFile::link(real, link));
        ExifHandler exif;
        exif.setMake(QStringLiteral("Linked"));
        QString error;
        // On success the error text is left empty.
        QVERIFY(exif.saveExif(link, &error));
        QVERIFY(error.isEmpty());
        // The link itself is still a link, while the tags land in the file it points to.
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(exiv2Tags(real).value("Exif.Image.Make").value, QStringLiteral("Linked"));
        // Owner, group and others; not what this user may do.
        QCOMPARE(QFile::permissions(real) & QFileDevice::Permissions(0x7077),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
        QVERIFY(!exif.saveExif(m_dir.filePath("missing.jpg"), &error));
        // The error text is built by AtomicFile::failureText from the path and the system message
        // for ENOENT.
        QCOMPARE(error, AtomicFile::failureText(m_dir.filePath("missing.jpg"), QString::fromLocal8Bit(strerror(ENOENT))));
        // A write that fails names the file too.
        {
            // Only while full is in scope is the save expected to fail, with the text for EFBIG.
            KorvelTest::DiskLimit full(0);
            QVERIFY(!exif.saveExif(link, &error));
        }
        QCOMPARE(error, AtomicFile::failureText(link, QString::fromLocal8Bit(strerror(EFBIG))));
        // After the failed write, no dot-named file may be left in the test folder.
        const QStringList hidden = QDir(m_dir.path()).entryList(QDir::Hidden | QDir::Files, QDir::Name)
                                       .filter(QRegularExpression("^\\."));
        QCOMPARE(hidden, QStringList());
    }

    void libraryErrorsBecomeFalse()
    {
        // Missing file.
        ExifHandler exif;
        exif.setMake(QStringLiteral("X"));
        // A missing file makes both loading and saving return false.
        QVERIFY(!exif.loadExif(m_dir.filePath("missing.jpg")));
        QVERIFY(!exif.saveExif(m_dir.filePath("missing.jpg")));

        // A folder in place of the file.
        QVERIFY(QDir(m_dir.path()).mkdir("folder.jpg"));
        QVERIFY(!exif.saveExif(m_dir.filePath("folder.jpg")));

        // Read-only file: Exiv2 throws while writing (root may write it anyway).
        const QString ro = plainJpeg();
        QFile::setPermissions(ro, QFileDevice::ReadOwner);
        // Checked only when the mode really blocks writing, so a run as root skips it.
        if (!QFileInfo(ro).isWritable())
            QVERIFY(!exif.saveExif(ro));

        // A damaged JPEG: start of image, then an APP1 segment that claims more
        // than the file holds.
        const QString damaged = m_dir.filePath("damaged.jpg");
        QFile f(damaged);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromHex("FFD8FFE1FFF0457869660000") + QByteArray(40, 'x'));
        f.close();
        ExifHandler loaded;
        loaded.setModel(QStringLiteral("kept"));
        // The failed load leaves the earlier set in place, and saving into the damaged file fails
        // as well.
        QVERIFY(!loaded.loadExif(damaged));
        QCOMPARE(loaded.getModel(), QStringLiteral("kept"));  // set unchanged
        QVERIFY(!loaded.saveExif(damaged));
    }
};

KORVEL_TEST_MAIN(TestExifHandler)
#include "test_exifhandler.moc"
