// Conversion of ARA/ARV recordings. exiftool and exiv2 judge the output files.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSemaphore>
#include <QProcess>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTimer>
#include <QTemporaryDir>
#include <QtEndian>
#include <QHash>
#include <QScopeGuard>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <ctime>
#include <cstdlib>

#include "atomicfile/atomicfile.h"
#include "radiconv/araconverter.h"
#include "support/aragen.h"
#include "radifmt/flirwriter.h"
#include "support/testkit.h"

namespace {

// Gives back an empty array when the file cannot be opened, so a missing output shows up as a
// failed comparison and not as an error.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// exiftool's view of a file, numbers unformatted. Keys are "<group>:<tag>":
// by default the family-1 group ("GPS", "FLIR", "IFD0"); with "-G3 -ee" the
// document ("Main", "Doc1", ... for the frames of a sequence).
QJsonObject exiftool(const QString &path, const QStringList &extra = {"-G1"})
{
    // exiftool runs with -j for JSON, -n for unformatted numbers and -a to keep duplicate tags.
    // Only one file is passed, so only the first object of the array matters. A tool that fails to
    // start, times out or prints no JSON yields an empty object, and then every lookup on it comes
    // back empty.
    QProcess p;
    p.start(QStringLiteral("exiftool"), QStringList{"-j", "-n", "-a"} + extra + QStringList{path});
    p.waitForFinished(KorvelTest::kWaitMs);
    const QJsonArray all = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
    return all.isEmpty() ? QJsonObject() : all.first().toObject();
}

QString exiv2Value(const QString &path, const QString &key)
{
    QProcess p;
    // With -Pkv exiv2 prints the key and then its value on one line, and -u keeps tags that have
    // no name, such as the GPSInfo 0xd000 and 0xd001 entries.
    p.start(QStringLiteral("exiv2"), {"-u", "-Pkv", "-K", key, path});
    p.waitForFinished(KorvelTest::kWaitMs);
    const QString line = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    // Everything after the first space is the value. A key that is absent leaves an empty line,
    // which gives an empty string.
    return line.section(QLatin1Char(' '), 1).trimmed();
}

QVector<quint16> flat(int count, quint16 value)
{
    // A frame with count identical pixel counts, used to check a preview that has no contrast.
    return QVector<quint16>(count, value);
}

}  // namespace

// Each test writes its sources under m_in and reads its outputs under m_out. Both sit in one
// temporary folder that lives as long as the test object, so files from earlier tests stay in
// place. Tests keep apart by using their own subfolders.
class TestAraConverter : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_in;
    QString m_out;

    QString write(const QString &relative, const QByteArray &bytes)
    {
        // relative may name folders. They are created first, because the converter puts each
        // output in a folder named like the source's parent folder.
        const QString path = m_in + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        AraGen::writeFile(path, bytes);
        return path;
    }

    static QByteArray ara(int seed = 0, AraGen::FrameParams params = AraGen::FrameParams())
    {
        // Deterministic: the same seed and params give the same bytes, which the tests rely on to
        // rebuild the expected FLIR data on their own.
        return AraGen::araFile(params, AraGen::scene(params.width, params.height, seed));
    }

    static QByteArray arv(int frames, int firstSeed = 0)
    {
        QVector<AraGen::FrameParams> frameParams;
        QVector<QVector<quint16>> counts;
        for (int i = 0; i < frames; ++i) {
            AraGen::FrameParams params;
            // Each frame lies 100 later in time of week than the one before and has its scene
            // seeded with firstSeed + i. For example, arv(3, 10) uses seeds 10, 11 and 12.
            params.gpsTimeOfWeek += quint32(i) * 100;
            frameParams << params;
            counts << AraGen::scene(params.width, params.height, firstSeed + i);
        }
        return AraGen::arvRecording(frameParams, counts);
    }

    // Runs a converter over files into the target location (empty: beside the sources).
    static QList<AraConverter::Failure> convert(const QStringList &files, const QString &target,
                                                int *converted = nullptr)
    {
        // The converter lives only for this call, so its converted count is read before it is
        // destroyed.
        AraConverter c;
        c.setTargetLocation(target);
        c.addFiles(files);
        c.run();
        if (converted)
            *converted = c.convertedCount();
        return c.failures();
    }

private slots:
    void initTestCase()
    {
        // Both folders are only paths here; write() and the converter create them on demand.
        QVERIFY(m_dir.isValid());
        m_in = m_dir.filePath("in");
        m_out = m_dir.filePath("out");
        // Local time three hours ahead of UTC, so local and UTC stamps differ.
        qputenv("TZ", "XYZ-3");
        // tzset makes the C library reread TZ before any conversion turns a UTC stamp into local
        // time.
        tzset();
    }

    void imageBecomesRadiometricJpeg()
    {
        // The upper-case .ARA extension is accepted, and the output gets a lower-case .jpg in a
        // folder of the same name under m_out.
        const QString source = write("flight1/scene.ARA", ara());
        QVERIFY(convert({source}, m_out).isEmpty());
        const QString target = m_out + "/flight1/scene.jpg";
        QVERIFY(QFileInfo::exists(target));

        // The FLIR APP1 segments sit before the first quantisation table and
        // carry exactly the writer's FFF image.
        const QByteArray jpeg = readAll(target);
        // Position of the first DQT marker (FF DB), the first quantisation table of the JPEG.
        const int dqt = jpeg.indexOf(QByteArray("\xFF\xDB", 2));
        QVERIFY(dqt > 0);
        // The expected APP1 data are built separately from the same seed-0 bytes through AraImage
        // and FLIRWriter, so the converter's segments must match them byte for byte.
        AraImage image;
        const QByteArray araBytes = ara();
        image.read(reinterpret_cast<const uint8_t *>(araBytes.constData()), araBytes.size());
        FLIRWriter writer;
        QVERIFY(writer.read(&image));
        writer.createCompleteFLIRData();
        const std::vector<uint8_t> app1 = writer.getAPP1Data();
        const QByteArray segments(reinterpret_cast<const char *>(app1.data()), int(app1.size()));
        const int at = jpeg.indexOf(segments);
        QVERIFY(at > 0);
        // The APP1 block must end exactly where the DQT marker begins, so nothing is left between
        // them.
        QCOMPARE(at + segments.size(), dqt);

        const QJsonObject tags = exiftool(target);
        QCOMPARE(tags.value("FLIR:CameraModel").toString(), QStringLiteral("FLIR Tau 2 640"));
        QCOMPARE(tags.value("FLIR:RawThermalImageWidth").toInt(), 640);
        QCOMPARE(tags.value("FLIR:RawThermalImageHeight").toInt(), 512);
        QCOMPARE(tags.value("FLIR:PlanckR1").toDouble(), 366545.0);
        QCOMPARE(tags.value("FLIR:LensModel").toString(), QStringLiteral("FOL19"));
        QCOMPARE(tags.value("IFD0:Make").toString(), QStringLiteral("FLIR Systems"));
        QCOMPARE(tags.value("IFD0:Software").toString(), QStringLiteral("Korvel Radiconv"));
        // The tolerance of 1e-6 degrees checks the precision that the comment names, not just the
        // whole degrees.
        QVERIFY(qAbs(tags.value("GPS:GPSLatitude").toDouble() - 47.95) < 1e-6);  // seconds kept to 1/10000
        QVERIFY(qAbs(tags.value("GPS:GPSLongitude").toDouble() - 11.391) < 1e-6);
        QCOMPARE(tags.value("GPS:GPSLatitudeRef").toString(), QStringLiteral("N"));
        QCOMPARE(tags.value("GPS:GPSLongitudeRef").toString(), QStringLiteral("E"));
        QVERIFY(qAbs(tags.value("GPS:GPSAltitude").toDouble() - 512.3) < 0.001);
        QCOMPARE(tags.value("GPS:GPSImgDirection").toDouble(), 90.0);

        // GPS week 2000 + 302400 s is 2018-05-09 12:00:00 UTC, 15:00 local here.
        QCOMPARE(exiv2Value(target, "Exif.Photo.DateTimeOriginal"), QStringLiteral("2018:05:09 15:00:00"));
        // The GPS date and time stay in UTC: 12/1 0/1 0/1 is 12:00:00 as three rationals, while
        // DateTimeOriginal shows 15:00 under XYZ-3.
        QCOMPARE(exiv2Value(target, "Exif.GPSInfo.GPSDateStamp"), QStringLiteral("2018:05:09"));
        QCOMPARE(exiv2Value(target, "Exif.GPSInfo.GPSTimeStamp"), QStringLiteral("12/1 0/1 0/1"));
        // Stored as hundredths: -9000/100 is -90 degrees of pitch and 230/100 is 2.3 degrees of
        // roll.
        QCOMPARE(exiv2Value(target, "Exif.GPSInfo.0xd000"), QStringLiteral("-9000/100"));  // camera pitch
        QCOMPARE(exiv2Value(target, "Exif.GPSInfo.0xd001"), QStringLiteral("230/100"));    // aircraft roll

        // The preview is a grey rendering of the frame.
        const QImage preview(target);
        // The preview has the full frame size and only grey pixels.
        QCOMPARE(preview.size(), QSize(640, 512));
        QVERIFY(preview.allGray());
    }

    void targetFolders()
    {
        const QString source = write("flight2/img01.ara", ara(1));
        // An empty target location writes the output beside its source, here
        // m_in/flight2/img01.jpg.
        QVERIFY(convert({source}, QString()).isEmpty());
        QVERIFY(QFileInfo::exists(m_in + "/flight2/img01.jpg"));  // beside the source

        // A frame without position and GPS time keeps no GPS position but
        // its altitude; its capture time is the GPS epoch in local time.
        AraGen::FrameParams params;
        // A latitude of 0 together with week 0 and time of week 0 is taken as having neither a
        // position nor a GPS time.
        params.latitude = 0;
        params.gpsWeek = 0;
        params.gpsTimeOfWeek = 0;
        write("flight2/nopos.ara", ara(2, params));
        QVERIFY(convert({m_in + "/flight2/nopos.ara"}, m_out).isEmpty());
        const QString target = m_out + "/flight2/nopos.jpg";
        const QJsonObject tags = exiftool(target);
        QVERIFY(!tags.contains("GPS:GPSLatitude"));
        QVERIFY(tags.contains("GPS:GPSAltitude"));
        // The GPS epoch, 1980-01-06 00:00 UTC, is shown as 03:00 under XYZ-3, while the GPS date
        // stays on the UTC day.
        QCOMPARE(exiv2Value(target, "Exif.Photo.DateTimeOriginal"), QStringLiteral("1980:01:06 03:00:00"));
        QCOMPARE(exiv2Value(target, "Exif.GPSInfo.GPSDateStamp"), QStringLiteral("1980:01:06"));
    }

    // The capture time is local time with the offset of its own day, also
    // where the clocks change.
    void captureTimeTakesItsDaysOffset_data()
    {
        QTest::addColumn<int>("gpsWeek");
        QTest::addColumn<QString>("original");
        QTest::addColumn<QString>("gpsDate");
        // 12:00 UTC each; summer time two hours ahead, winter time one.
        QTest::newRow("summer") << 2000 << "2018:05:09 14:00:00" << "2018:05:09";
        QTest::newRow("winter") << 1983 << "2018:01:10 13:00:00" << "2018:01:10";
    }
    void captureTimeTakesItsDaysOffset()
    {
        QFETCH(int, gpsWeek);
        QFETCH(QString, original);
        QFETCH(QString, gpsDate);
        // This is a POSIX TZ rule: one hour ahead, and two hours ahead from the last Sunday of
        // March until 03:00 on the last Sunday of October.
        qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
        tzset();
        // The guard restores XYZ-3 even when a check returns early, so later tests still see a
        // three-hour offset.
        const auto back = qScopeGuard([] {
            qputenv("TZ", "XYZ-3");
            tzset();
        });
        AraGen::FrameParams params;
        params.gpsWeek = quint16(gpsWeek);
        // Naming the file after the week keeps the two rows from overwriting each other.
        const QString source = write("zone/" + QString::number(gpsWeek) + ".ara", ara(4, params));
        QVERIFY(convert({source}, m_out).isEmpty());
        const QString target = m_out + "/zone/" + QString::number(gpsWeek) + ".jpg";
        QCOMPARE(exiv2Value(target, "Exif.Photo.DateTimeOriginal"), original);
        QCOMPARE(exiv2Value(target, "Exif.GPSInfo.GPSDateStamp"), gpsDate);
        // The GPS time is 12:00:00 UTC in both rows; only the local stamp follows the change of
        // clocks.
        QCOMPARE(exiv2Value(target, "Exif.GPSInfo.GPSTimeStamp"), QStringLiteral("12/1 0/1 0/1"));
    }

    void oddFramesHaveSoundPreviews()
    {
        // A frame of another size is rendered at its own size.
        AraGen::FrameParams small;
        small.width = 160;
        small.height = 120;
        const QString s = write("odd/small.ara", ara(3, small));
        // A flat frame (every count equal) gives a uniform grey.
        const QString f = write("odd/flat.ara", AraGen::araFile(AraGen::FrameParams(), flat(640 * 512, 7400)));
        QVERIFY(convert({s, f}, m_out).isEmpty());

        QCOMPARE(QImage(m_out + "/odd/small.jpg").size(), QSize(160, 120));
        const QImage flatPreview(m_out + "/odd/flat.jpg");
        QCOMPARE(flatPreview.size(), QSize(640, 512));
        const QRgb first = flatPreview.pixel(0, 0);
        // Checks a grid of every 37th row and every 41st column against the first pixel and allows
        // a difference of at most one grey level.
        for (int y = 0; y < 512; y += 37)
            for (int x = 0; x < 640; x += 41)
                QVERIFY(qAbs(qGray(flatPreview.pixel(x, y)) - qGray(first)) <= 1);
    }

    void recordingBecomesSequence()
    {
        // Three frames seeded 10, 11 and 12.
        const QString source = write("flight3/rec.arv", arv(3, 10));
        QVERIFY(convert({source}, m_out).isEmpty());
        const QString target = m_out + "/flight3/rec.seq";

        // The FFF images of the frames, back to back.
        const QByteArray seq = readAll(target);
        QByteArray expected;
        // Rebuilt with the same arguments, so these bytes match the written recording exactly.
        const QByteArray rec = arv(3, 10);
        for (int i = 0; i < 3; ++i) {
            // 512 + 640 x 512 x 2 = 655872 bytes: a 512-byte header followed by 16-bit counts. It
            // is used to cut frame i out of the uncompressed recording.
            const int frameSize = 512 + 640 * 512 * 2;
            AraImage image = AraImage::fromData(reinterpret_cast<const uint8_t *>(rec.constData()) + i * frameSize,
                                                frameSize);
            FLIRWriter writer;
            QVERIFY(writer.read(&image));
            writer.createCompleteFLIRData();
            const std::vector<uint8_t> fff = writer.getFLIRFileData();
            expected.append(reinterpret_cast<const char *>(fff.data()), int(fff.size()));
        }
        // Sizes are compared first, so a mismatch reports the two lengths before the byte
        // comparison.
        QCOMPARE(seq.size(), expected.size());
        QVERIFY(seq == expected);

        // exiftool reads every frame of the sequence.
        const QJsonObject tags = exiftool(target, {"-G3", "-ee"});
        QCOMPARE(tags.value("Main:FileType").toString(), QStringLiteral("SEQ"));
        // Main is the first frame and Doc1 and Doc2 are the next ones. Together with the missing
        // Doc3, this proves exactly three documents.
        for (const char *doc : {"Main", "Doc1", "Doc2"}) {
            QCOMPARE(tags.value(QStringLiteral("%1:CameraModel").arg(doc)).toString(), QStringLiteral("FLIR Tau 2 640"));
            QVERIFY2(tags.contains(QStringLiteral("%1:RawValueMedian").arg(doc)), doc);
        }
        QVERIFY(!tags.contains("Doc3:CameraModel"));
    }

    void framesAreWalkedNotSearched()
    {
        // Pixels that spell "Ss" (0x7353) must not start frames of their own.
        QVector<quint16> counts = AraGen::scene(640, 512, 4);
        // Overwrites counts 1000, 1997, 2994 and so on, every 997th one, so the marker value
        // appears all through the pixel data.
        for (int i = 1000; i < counts.size(); i += 997)
            counts[i] = 0x7353;
        // Two frames with the same counts. A converter that searched the bytes for the marker,
        // instead of stepping by frame sizes, would start extra documents at the planted pixels.
        const QByteArray rec = AraGen::arvRecording({AraGen::FrameParams(), AraGen::FrameParams()}, {counts, counts});
        const QString source = write("walk/ss.arv", rec);
        QVERIFY(convert({source}, m_out).isEmpty());
        const QJsonObject tags = exiftool(m_out + "/walk/ss.seq", {"-G3", "-ee"});
        // Doc1 is present and Doc2 absent, which means exactly two frames.
        QVERIFY(tags.contains("Doc1:CameraModel"));
        QVERIFY(!tags.contains("Doc2:CameraModel"));
    }

    void lineCompressedFramesAreNotConverted()
    {
        AraGen::FrameParams small;
        small.width = 32;
        small.height = 8;
        // 32 x 8 frames keep the files small. The line-compressed frame is used both as an image
        // on its own and as the middle of a recording.
        const QByteArray packed = AraGen::araFile(small, AraGen::scene(32, 8, 1), AraGen::LineCompressed);
        const QString image = write("packed/lc.ara", packed);
        QVector<AraGen::FrameParams> frames(3, small);
        QVector<QVector<quint16>> counts(3, AraGen::scene(32, 8, 2));
        // The recording holds a raw frame, the packed frame and another raw frame, so the failure
        // names frame 2; frames are counted from 1, as the image's own "frame 1" shows.
        QByteArray recording = AraGen::arvRecording(frames.mid(0, 1), counts.mid(0, 1));
        recording += packed;
        recording += AraGen::arvRecording(frames.mid(0, 1), counts.mid(0, 1));
        const QString video = write("packed/lc.arv", recording);

        QHash<QString, QString> reasons;
        for (const AraConverter::Failure &f : convert({image, video}, m_out))
            reasons.insert(f.file, f.reason);
        QCOMPARE(reasons.size(), 2);
        QCOMPARE(reasons.value(image), QStringLiteral("frame 1 is line-compressed: line-compressed frames are not converted"));
        QCOMPARE(reasons.value(video), QStringLiteral("frame 2 is line-compressed: line-compressed frames are not converted"));
        // No output at all is left: no sequence made of the raw frame before the packed one, and
        // no JPEG.
        QVERIFY(QDir(m_out + "/packed").entryList(QDir::Files).isEmpty());

        // One file on its own: false and the reason.
        AraConverter c;
        c.setTargetLocation(m_out);
        QString error;
        // convert() on one file returns false and puts into error the same reason that a run
        // records as a failure.
        QVERIFY(!c.convert(image, &error));
        QCOMPARE(error, reasons.value(image));
        // Single convert() calls add to failures() and convertedCount() like a run does: one
        // failure and one success here.
        QVERIFY(c.convert(write("packed/raw.ara", AraGen::araFile(small, AraGen::scene(32, 8, 1))), &error));
        QCOMPARE(c.failures().size(), 1);
        QCOMPARE(c.convertedCount(), 1);
    }

    void sensorBytesBeyondTheImageAreSkipped()
    {
        // The size field counts 6 bytes more than 32 x 8 pixels and the bytes
        // are there: the frame converts from its 32 x 8 pixels, and in a
        // recording the next frame follows those bytes.
        AraGen::FrameParams small;
        small.width = 32;
        small.height = 8;
        const QVector<quint16> counts = AraGen::scene(32, 8, 4);
        // Six bytes of 0x7f follow the 32 x 8 x 2 = 512 bytes of counts.
        QByteArray frame = AraGen::araFile(small, counts) + QByteArray(6, '\x7f');
        // The size field sits at offset 34 as four little-endian bytes: 0x00000206 is 518, which
        // is 512 + 6.
        frame.replace(34, 4, QByteArray::fromHex("06020000"));  // 518
        const QString image = write("wide/extra.ara", frame);
        // A recording of three frames, two with the six extra bytes and a plain last one. The
        // converter must step over 518 sensor bytes each time to find the next header.
        const QString video = write("wide/extra.arv", frame + frame + AraGen::araFile(small, counts));
        QVERIFY(convert({image, video}, m_out).isEmpty());

        const QJsonObject tags = exiftool(m_out + "/wide/extra.jpg");
        QCOMPARE(tags.value("FLIR:RawThermalImageWidth").toInt(), 32);
        QCOMPARE(tags.value("FLIR:RawThermalImageHeight").toInt(), 8);
        const QByteArray jpeg = readAll(m_out + "/wide/extra.jpg");
        FLIRWriter writer;
        // The expected APP1 is built from the whole frame, extra bytes included, and must appear
        // inside the JPEG.
        const AraImage whole = AraImage::fromData(reinterpret_cast<const uint8_t *>(frame.constData()), frame.size());
        QVERIFY(writer.read(&whole));
        writer.createCompleteFLIRData();
        const std::vector<uint8_t> app1 = writer.getAPP1Data();
        QVERIFY(jpeg.contains(QByteArray(reinterpret_cast<const char *>(app1.data()), int(app1.size()))));
        QCOMPARE(QImage(m_out + "/wide/extra.jpg").size(), QSize(32, 8));

        // Three frames, each the record set of its 32 x 8 pixels.
        const std::vector<uint8_t> fff = writer.getFLIRFileData();
        const QByteArray one(reinterpret_cast<const char *>(fff.data()), int(fff.size()));
        // All three frames give the same FFF image, so the plain third frame converts exactly like
        // the two with extra bytes.
        QCOMPARE(readAll(m_out + "/wide/extra.seq"), one + one + one);
        const QJsonObject seq = exiftool(m_out + "/wide/extra.seq", {"-G3", "-ee"});
        QVERIFY(seq.contains("Doc2:CameraModel"));
        QVERIFY(!seq.contains("Doc3:CameraModel"));
    }

    void demoImagesCarryTheirCaptureTime()
    {
        QTemporaryDir demo;
        QProcess make;
        // A helper program writes demo recordings into the temporary folder and must exit with
        // code 0 before its images are converted.
        make.start(KorvelTest::binaryPath("bin/make_demo_thermal"), {demo.path()});
        QVERIFY(make.waitForFinished(KorvelTest::timeoutMs()));
        QCOMPARE(make.exitCode(), 0);
        const QString source = demo.filePath("flight1/IMG_0001.ara");
        QVERIFY(convert({source}, m_out).isEmpty());
        const QString target = m_out + "/flight1/IMG_0001.jpg";
        const QJsonObject tags = exiftool(target);
        // On failure, the message dumps every tag exiftool reported.
        QVERIFY2(tags.contains("ExifIFD:DateTimeOriginal"), qPrintable(QJsonDocument(tags).toJson()));
        QVERIFY(tags.contains("GPS:GPSDateStamp"));
        QVERIFY(tags.contains("GPS:GPSTimeStamp"));

        // The frame's own GPS week and time of week, not the GPS epoch.
        QFile file(source);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray head = file.read(512);
        // Reads the week as 16 little-endian bits at offset 136 and the time of week as 32 bits at
        // offset 138. Both must be nonzero, so an output stamped with the epoch cannot pass.
        const quint16 week = qFromLittleEndian<quint16>(head.constData() + 136);
        const quint32 timeOfWeek = qFromLittleEndian<quint32>(head.constData() + 138);
        QVERIFY(week > 0 && timeOfWeek > 0);
        // Weeks are turned into milliseconds at 604800000 each, the time of week is added as
        // milliseconds, and the constant shifts the sum onto the epoch that fromMSecsSinceEpoch
        // counts from.
        const QDateTime utc = QDateTime::fromMSecsSinceEpoch(
            qint64(week) * 604800000 + timeOfWeek + 315964800000LL, Qt::UTC);
        // The GPS date is compared in UTC and DateTimeOriginal in local time under XYZ-3.
        QCOMPARE(tags.value("GPS:GPSDateStamp").toString(), utc.toString("yyyy:MM:dd"));
        QCOMPARE(tags.value("ExifIFD:DateTimeOriginal").toString(),
                 utc.toLocalTime().toString("yyyy:MM:dd hh:mm:ss"));
    }

    void damagedInputsAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        QByteArray truncated = arv(2);
        // Removing 1000 bytes leaves the second frame's counts short.
        truncated.chop(1000);
        QTest::newRow("truncated last frame") << "trunc.arv" << truncated << "truncated";
        QByteArray oldSecond = arv(1);
        AraGen::FrameParams v11;
        v11.fileVersion = 11;
        // A valid frame, a frame of version 11 and another valid frame: only the middle one is
        // refused, and the reason names the version.
        oldSecond += AraGen::araFile(v11, AraGen::scene(640, 512, 1));
        oldSecond += arv(1);
        QTest::newRow("second frame version 11") << "old.arv" << oldSecond << "version 11";
        // 5000 bytes of 'x' contain no frame marker, and the reason quotes the marker "Ss".
        QTest::newRow("no frames") << "none.arv" << QByteArray(5000, 'x') << "\"Ss\"";
        // An empty file gives "no frames" and not "truncated".
        QTest::newRow("empty recording") << "empty.arv" << QByteArray() << "no frames";
        QByteArray shortAra = ara();
        shortAra.chop(2);
        QTest::newRow("short image") << "short.ara" << shortAra << "truncated";
        QByteArray badCount = ara();
        // Byte 34 is the low byte of the size field. 655360 (bytes 00 00 0A 00) becomes 655376,
        // which claims 16 more sensor bytes than the file holds.
        badCount[34] = 0x10;  // count no longer width x height x 2
        QTest::newRow("count not matching size") << "count.ara" << badCount << "sensor bytes";
        // The extension decides first: a .txt file is refused without its content being read as a
        // frame.
        QTest::newRow("not a recording") << "scene.txt" << QByteArray("hello") << "not an ARA/ARV file";
        QByteArray noWord = ara();
        // Zeroing the four bytes at offset 2 gives a frame word of 0.
        std::memset(noWord.data() + 2, 0, 4);
        QTest::newRow("image without frame word") << "word.ara" << noWord << "frame word of 0";
        // The same damage in the second frame of a recording is reported with the frame's number.
        QByteArray noWordSecond = arv(1) + noWord;
        QTest::newRow("second frame without frame word") << "word.arv" << noWordSecond << "frame 2 has a frame word of 0";
    }
    void damagedInputsAreRefused()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        const QString source = write("bad/" + name, bytes);
        const auto failures = convert({source}, m_out);
        QCOMPARE(failures.size(), 1);
        QCOMPARE(failures[0].file, source);
        QVERIFY2(failures[0].reason.contains(reason), qPrintable(failures[0].reason));
        // Nothing is left behind: no target, no temporary file.
        const QDir out(m_out + "/bad");
        QVERIFY2(out.entryList(QDir::Files).isEmpty(), qPrintable(out.entryList(QDir::Files).join(',')));
    }

    void damagedAmongGoodOnes()
    {
        QStringList files;
        for (int i = 0; i < 5; ++i)
            files << write(QStringLiteral("mixed/good%1.ara").arg(i), ara(i));
        // The truncated 3000-byte file goes in at index 2, between good ones, and is far shorter
        // than one 640 x 512 frame.
        files.insert(2, write("mixed/broken.ara", ara().left(3000)));
        int converted = 0;
        const auto failures = convert(files, m_out, &converted);
        // All five good files convert even though a broken one sits among them.
        QCOMPARE(converted, 5);
        QCOMPARE(failures.size(), 1);
        QCOMPARE(QFileInfo(failures[0].file).fileName(), QStringLiteral("broken.ara"));
        for (int i = 0; i < 5; ++i)
            QVERIFY(QFileInfo::exists(m_out + QStringLiteral("/mixed/good%1.jpg").arg(i)));
        QVERIFY(!QFileInfo::exists(m_out + "/mixed/broken.jpg"));
    }

    void collidingTargetsAreReported()
    {
        // Two folders of the same name write to one target folder.
        const QString a = write("a/day/img.ara", ara(5));
        const QString b = write("b/day/img.ara", ara(6));
        int converted = 0;
        // a, listed twice, is converted once; b is the second distinct source for that target and
        // is the one refused.
        const auto failures = convert({a, b, a}, m_out, &converted);
        QCOMPARE(converted, 1);  // a once, though listed twice
        QCOMPARE(failures.size(), 1);
        QCOMPARE(failures[0].file, b);
        QVERIFY(failures[0].reason.contains("also the target of"));
        // The first one's output is the one kept.
        const QImage kept(m_out + "/day/img.jpg");
        QVERIFY(!kept.isNull());
    }

    void runsBySignalsAndCancels()
    {
        // One pool thread and a long recording first: the run is still busy
        // when start() returns.
        QThreadPool *pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        pool->setMaxThreadCount(1);
        const QString longRec = write("cancel/long.arv", arv(40));
        const QString a = write("cancel/a.ara", ara(1));
        const QString b = write("cancel/b.ara", ara(2));

        {
            const QString one = write("signals/one.ara", ara(1));
            const QString two = write("signals/two.ara", ara(2));
            AraConverter c;
            c.setTargetLocation(m_out);
            c.addFiles({one, two, one});  // listed twice: converted once
            QSignalSpy started(&c, &AraConverter::started);
            QSignalSpy progress(&c, &AraConverter::progress);
            QSignalSpy finished(&c, &AraConverter::finished);
            c.start();
            QVERIFY(c.isRunning());
            QCOMPARE(started.size(), 1);
            // started carries the number of distinct files and the number of threads, (2, 1),
            // while the label counts all three entries of the list.
            QCOMPARE(started[0], (QVariantList{2, 1}));
            QCOMPARE(c.progressLabel(), QStringLiteral("Converting 3 files(s) using 1 thread(s)..."));
            QVERIFY(finished.wait(KorvelTest::timeoutMs()));
            QCOMPARE(finished.size(), 1);
            // finished carries the converted count, the failure count and whether the run was
            // cancelled.
            QCOMPARE(finished[0], (QVariantList{2, 0, false}));
            // progress reports (done, total), from (0, 2) up to (2, 2).
            QCOMPARE(progress.first(), (QVariantList{0, 2}));
            QCOMPARE(progress.last(), (QVariantList{2, 2}));
            QVERIFY(!c.isRunning());
        }

        // Cancelled: the recording being converted stops between frames and
        // the files not yet started are not converted.
        AraConverter c;
        c.setTargetLocation(m_out);
        c.addFiles({longRec, a, b});
        QSignalSpy finished(&c, &AraConverter::finished);
        c.start();
        // cancel() comes right after start(), while the 40-frame recording is being converted.
        c.cancel();
        QVERIFY(finished.wait(KorvelTest::timeoutMs()));
        // The pool's thread count goes back to its old value once the run has finished, so later
        // tests get the full pool.
        pool->setMaxThreadCount(threads);

        // Nothing was converted and all three files are failures: the recording was stopped and
        // the two images never started.
        QCOMPARE(finished[0], (QVariantList{0, 3, true}));
        QVERIFY(c.wasCanceled());
        QCOMPARE(c.convertedCount(), 0);
        QCOMPARE(c.failures().size(), 3);
        for (const AraConverter::Failure &f : c.failures())
            QVERIFY2(f.reason.contains("cancelled"), qPrintable(f.reason));
        QVERIFY(!QFileInfo::exists(m_out + "/cancel/long.seq"));
        QVERIFY(!QFileInfo::exists(m_out + "/cancel/b.jpg"));
        // No signal of the run arrives after finished().
        QTest::qWait(50);  // only to show that nothing follows
        QCOMPARE(finished.size(), 1);
    }

    // A file of a run takes its name with its data on the disk, and each
    // target folder is synced once, after the last name and before the run
    // says it is done; one file converted on its own has its folder synced
    // at once. A folder that cannot be synced is told with its reason, its
    // files counted as converted.
    void foldersSyncedOnceAtTheEnd()
    {
        QStringList files;
        for (int i = 0; i < 4; ++i)
            files << write(QStringLiteral("synced/f%1.ara").arg(i), ara(i));
        files << write("synced/rec.arv", arv(2));
        QMutex lock;
        QStringList steps;  // "named", "folder synced", "finished"
        QString folder;
        // The hook is called from pool threads, so steps is only touched under lock.
        AtomicFile::Steps::setHook([&](AtomicFile::Steps::Kind kind, const QString &at) {
            QMutexLocker locked(&lock);
            if (kind == AtomicFile::Steps::Kind::Rename)
                steps << "named";
            else if (kind == AtomicFile::Steps::Kind::Sync && !folder.isEmpty() && at == folder)
                steps << "folder synced";
            return 0;
        });
        const auto unhook = qScopeGuard([] { AtomicFile::Steps::setHook({}); });
        // The folder must exist for canonicalFilePath to be nonempty. Until folder is set, the
        // empty check makes the hook ignore syncs.
        QDir().mkpath(m_out + "/synced");
        folder = QFileInfo(m_out + "/synced").canonicalFilePath();
        {
            AraConverter c;
            c.setTargetLocation(m_out);
            c.addFiles(files);
            QSignalSpy finished(&c, &AraConverter::finished);
            // finished appends under the same lock, so the list shows whether the folder sync came
            // before the end of the run.
            connect(&c, &AraConverter::finished, this, [&] {
                QMutexLocker locked(&lock);
                steps << "finished";
            });
            c.start();
            QVERIFY(finished.wait(KorvelTest::timeoutMs()));
            QCOMPARE(finished[0], (QVariantList{5, 0, false}));
        }
        // Five renames (four images and one sequence), then one sync of the shared folder, then
        // finished.
        QCOMPARE(steps, QStringList({"named", "named", "named", "named", "named", "folder synced", "finished"}));

        steps.clear();
        AraConverter alone;
        alone.setTargetLocation(m_out);
        // A file converted on its own has its folder synced at once, with no run to wait for.
        QVERIFY(alone.convert(files.first()));
        QCOMPARE(steps, (QStringList{"named", "folder synced"}));

        AtomicFile::Simulation lacks;
        // Every folder sync after a rename now fails with EIO, until the guard clears the
        // simulation.
        lacks.nameSyncError = EIO;
        AtomicFile::simulate(lacks);
        const auto restore = qScopeGuard([] { AtomicFile::simulate({}); });
        int converted = 0;
        const auto failures = convert(files, m_out, &converted);
        // All five files still count as converted. The only failure names the folder, with native
        // separators and the system's text for EIO.
        QCOMPARE(converted, 5);
        QCOMPARE(failures.size(), 1);
        QCOMPARE(failures[0].file, folder);
        QCOMPARE(failures[0].reason, QStringLiteral("the files written into %1 may not survive a power cut: %2")
                                         .arg(QDir::toNativeSeparators(folder), AtomicFile::systemReason(EIO)));
    }

    // A file waiting for its data to reach the disk does not hold the pool
    // thread: the next file is converted meanwhile, even on one thread.
    void nextFileConvertsWhileANameWaits()
    {
        QThreadPool *pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        pool->setMaxThreadCount(1);
        const auto back = qScopeGuard([=] { pool->setMaxThreadCount(threads); });
        const QString a = write("waiting/a.ara", ara(1));
        const QString b = write("waiting/b.ara", ara(2));
        QSemaphore secondStarted;
        // firstSync lets only the first file sync wait for b; later syncs pass at once.
        std::atomic<bool> firstSync{true};
        std::atomic<bool> overlapped{false};
        AtomicFile::Steps::setHook([&](AtomicFile::Steps::Kind kind, const QString &at) {
            // Any step on a path containing b.jpg shows that b's conversion has begun.
            if (QFileInfo(at).fileName().contains("b.jpg"))
                secondStarted.release();
            // a's data on their way to the disk: b is written meanwhile (the
            // syncs of the folders made for them come before).
            if (kind == AtomicFile::Steps::Kind::Sync && !QFileInfo(at).isDir()
                && firstSync.exchange(false))
                overlapped = secondStarted.tryAcquire(1, KorvelTest::kWaitMs);
            return 0;
        });
        const auto unhook = qScopeGuard([] { AtomicFile::Steps::setHook({}); });
        int converted = 0;
        QVERIFY(convert({a, b}, m_out, &converted).isEmpty());
        QVERIFY(overlapped);
        QCOMPARE(converted, 2);
        QVERIFY(!QImage(m_out + "/waiting/a.jpg").isNull());
        QVERIFY(!QImage(m_out + "/waiting/b.jpg").isNull());
    }

    void existingTargetIsReplacedWhole()
    {
        const QString source = write("again/x.ara", ara(7));
        QDir().mkpath(m_out + "/again");
        // A 10-byte placeholder that is not a valid image; after the conversion the file must load
        // as a whole JPEG.
        AraGen::writeFile(m_out + "/again/x.jpg", QByteArray(10, 'z'));
        QVERIFY(convert({source}, m_out).isEmpty());
        QVERIFY(!QImage(m_out + "/again/x.jpg").isNull());
    }
};

// The engine needs no GUI application.
int main(int argc, char **argv)
{
    KorvelTest::home();
    // A QCoreApplication is enough because the tests only decode images and never show anything.
    QCoreApplication app(argc, argv);
    KorvelTest::setApplicationIdentity();
    TestAraConverter tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "test_araconverter.moc"
