// Geotagging copies of a whole survey: PTData::copyFiles on all cores
// against exiftool writing the same tags in one process, then exiftool
// reading our tags back and comparing them with the project.
//
//   bench_geotag [photos=1000] [work folder=$TMPDIR]
//
// Each file read once and written once, on all cores, gives the I/O floor.
//
// Needs about 3.5 MB per photo three times over (sources, ours, exiftool's).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtConcurrent>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include <unistd.h>

#include "atomicfile/atomicfile.h"
#include "benchphoto.h"
#include "core/data.h"
#include "exif/exifhandler.h"
#include "phototagger/ptdata.h"
#include "phototagger/ptprojectfile.h"
#include "support/testkit.h"

namespace {

// Nanoseconds to seconds: 2,500,000,000 ns gives 2.5.
double seconds(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e9; }

}  // namespace

int main(int argc, char **argv)
{
    // Done before QApplication exists, so everything built later finds the private home.
    KorvelTest::home();  // a private home: the workspace goes there
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    KorvelTest::setApplicationIdentity();
    // A first argument that is not a number reads as 0 photos.
    const int count = argc > 1 ? QString(argv[1]).toInt() : 1000;
    const QString base = argc > 2 ? QString(argv[2]) : QDir::tempPath();
    QTemporaryDir work(base + "/bench_geotag-XXXXXX");
    // Debug messages of every logging category are turned off for the run.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    Data::instance()->setHarlekSDPath(work.path() + "/harlek");
    Data::instance()->initWorkspace();

    // The project: one encoded picture under many names, each with its own EXIF.
    const QByteArray jpeg = benchPhoto();
    QVector<PTTag> tags;
    const QString folder = PTProjectFile::projectFolder("bench");
    QDir().mkpath(folder);
    // Photo 10 lies at 47.0013 and -11.0017; relative heights cycle 80 to 86 and absolute ones
    // 612.5 to 622.5.
    for (int i = 0; i < count; ++i) {
        PTTag t;
        t.imageName = QStringLiteral("DSC%1.JPG").arg(i, 5, 10, QLatin1Char('0'));
        t.latitude = 47.0 + i * 0.00013;
        t.longitude = -(11.0 + i * 0.00017);
        t.relativeHeight = 80 + (i % 7);
        t.absoluteHeight = 612.5 + (i % 11);
        t.pitch = -88.5 + (i % 5);
        t.roll = -2.0 + (i % 9) * 0.5;
        // Yaw steps 37 degrees modulo 360: photo 10 gets 10.
        t.yaw = (i * 37) % 360;
        // Shots are 1.7 s apart.
        t.time = QDateTime(QDate(2024, 6, 1), QTime(10, 0), Qt::UTC).addMSecs(i * 1700);
        tags << t;
        ExifHandler exif;
        exif.setMake("Vetrel");
        exif.setModel("VX-1");
        exif.setImageSize(QSize(4000, 3000));
        exif.setDateTimeOriginal(t.time);
        QByteArray photo = jpeg;
        // Each copy of the one JPEG gets its own EXIF, so files differ only there.
        exif.saveExif(photo);
        if (!AtomicFile::write(folder + "/" + t.imageName, photo))
            qFatal("the photos could not be made");
    }
    // The project is saved and loaded back under "bench", so PTData works from the saved file.
    PTProjectFile::save(PTProjectFile::projectFilePath("bench"), PTImageJpeg, tags);
    PTData data;
    data.loadProject("bench");
    data.setAbsoluteHeight(true);

    // The I/O floor: each file read once and written once, on all cores.
    // Whichever side writes second pays for the first one's pages, so the
    // two alternate which goes first, over a few rounds; medians count.
    const QString plain = work.path() + "/plain";
    const QString ours = work.path() + "/ours";
    // Copies every photo in 1 MiB blocks on QtConcurrent's pool; a file that cannot be opened is
    // skipped without a word.
    auto plainCopy = [&] {
        QtConcurrent::blockingMap(tags, [&](const PTTag &tag) {
            QFile in(folder + "/" + tag.imageName), out(plain + "/" + tag.imageName);
            if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
                return;
            for (QByteArray block = in.read(1 << 20); !block.isEmpty(); block = in.read(1 << 20))
                out.write(block);
        });
    };
    QStringList failed;
    // Empties and remakes the target, then syncs so earlier runs' dirty pages are not flushed
    // inside the timing; only work() is timed.
    auto timed = [](const QString &target, const std::function<void()> &work) {
        QDir(target).removeRecursively();
        QDir().mkpath(target);
        ::sync();  // no other side's writes pending
        QElapsedTimer t;
        t.start();
        work();
        return seconds(t);
    };
    std::vector<double> oursRuns, floorRuns;
    for (int round = 0; round < 3; ++round) {
        const auto runOurs = [&] {
            // failed is cleared each run, so it reports the last run's failures.
            oursRuns.push_back(timed(ours, [&] { failed.clear(); data.copyFiles(ours, &failed); }));
        };
        const auto runFloor = [&] { floorRuns.push_back(timed(plain, plainCopy)); };
        // Round 0 runs ours first, round 1 the floor first, round 2 ours first again.
        if (round % 2) {
            runFloor();
            runOurs();
        } else {
            runOurs();
            runFloor();
        }
    }
    std::sort(oursRuns.begin(), oursRuns.end());
    std::sort(floorRuns.begin(), floorRuns.end());
    // Of three sorted runs, index 1 is the median: 4.1, 3.9, 4.4 sorts to 3.9, 4.1, 4.4 and gives
    // 4.1.
    const double oursSec = oursRuns[1], floorSec = floorRuns[1];
    QDir(plain).removeRecursively();

    // Same bytes as the plain sequential way: tag a copy of the whole file.
    int same = 0, compared = 0;
    // The step is count / 25 but at least 1: with 1000 photos every 40th is checked, 25 files;
    // with 10, all of them.
    for (int i = 0; i < count; i += qMax(1, count / 25)) {
        const PTTag &tag = tags[i];
        QFile a(folder + "/" + tag.imageName);
        a.open(QIODevice::ReadOnly);
        // The source is tagged in memory, giving the bytes copyFiles' output is compared with byte
        // for byte.
        QByteArray ref = a.readAll();
        ExifHandler exif;
        exif.loadExif(folder + "/" + tag.imageName);
        exif.setSoftware("Korvel Tarvendel by Brisolan Technologies GmbH");
        exif.setGPSLonLat(tag.longitude, tag.latitude);
        exif.setCameraPitch(tag.pitch);
        exif.setCameraRoll(tag.roll);
        exif.setGPSImgDirection(tag.yaw);
        exif.setGPSAltitude(tag.absoluteHeight);
        exif.setGPSMapDatum();
        exif.saveExif(ref);
        QFile b(ours + "/" + tag.imageName);
        b.open(QIODevice::ReadOnly);
        ++compared;
        same += ref == b.readAll() ? 1 : 0;
    }

    // The same tags by exiftool, one process for all files.
    const QString theirs = work.path() + "/exiftool";
    QDir().mkpath(theirs);
    QFile args(work.path() + "/args.txt");
    args.open(QIODevice::WriteOnly);
    QTextStream a(&args);
    for (const PTTag &tag : tags) {
        // One block per file, closed by -execute, so one process runs every file as its own
        // command; -o with the folder writes a new file there and leaves the source. Signs travel
        // in the Ref fields: longitude -11.0017 is written as 11.0017 with W, and altitude gets
        // ref 0 above zero, 1 otherwise.
        a << "-q\n-q\n-n\n-o\n" << theirs << "/\n"
          << "-Software=Korvel Tarvendel by Brisolan Technologies GmbH\n"
          << "-GPSLatitude=" << std::fabs(tag.latitude) << "\n-GPSLatitudeRef=" << (tag.latitude < 0 ? "S" : "N") << "\n"
          << "-GPSLongitude=" << std::fabs(tag.longitude) << "\n-GPSLongitudeRef=" << (tag.longitude < 0 ? "W" : "E") << "\n"
          << "-GPSAltitude=" << std::fabs(tag.absoluteHeight) << "\n-GPSAltitudeRef=" << (tag.absoluteHeight > 0 ? 0 : 1) << "\n"
          << "-GPSMapDatum=WGS-84\n-GPSImgDirectionRef=T\n-GPSImgDirection=" << tag.yaw << "\n"
          << folder << "/" << tag.imageName << "\n-execute\n";
    }
    a.flush();
    args.close();
    ::sync();
    QElapsedTimer t;
    t.start();
    // Blocks until the process exits; its exit code is not checked.
    QProcess::execute("exiftool", {"-q", "-q", "-@", args.fileName()});
    const double theirsSec = seconds(t);

    // exiftool reads our tags back.
    QProcess read;
    // Reads back the files in ours as CSV with numeric values; the two GPS tags given by number
    // are asked for by id.
    read.start("exiftool", {"-n", "-u", "-csv", "-GPSLatitude", "-GPSLatitudeRef", "-GPSLongitude",
                            "-GPSLongitudeRef", "-GPSAltitude", "-GPSAltitudeRef", "-GPSMapDatum",
                            "-GPSImgDirection", "-Software", "-GPS:GPS_0xd000", "-GPS:GPS_0xd001", ours});
    read.waitForFinished(-1);
    // The first line is the header; each later line is one file.
    const QStringList lines = QString::fromUtf8(read.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    const QStringList head = lines.value(0).split(',');
    int checked = 0, mismatches = 0;
    for (int l = 1; l < lines.size(); ++l) {
        const QStringList v = lines[l].split(',');
        // A column missing from the header gives index -1, which value() turns into an empty
        // string.
        auto col = [&](const QString &name) { return v.value(head.indexOf(name)); };
        // The index comes from the name: DSC00042 loses its first three letters and gives 42.
        const int i = QFileInfo(col("SourceFile")).completeBaseName().mid(3).toInt();
        const PTTag &tag = tags[i];
        // Latitude and longitude must match in magnitude within 1e-6 with the right letter; the
        // altitude ref must be "0", which the heights here, at least 612.5, always meet. The two
        // numbered GPS tags are held against pitch and roll within 0.01.
        const bool ok = std::fabs(std::fabs(col("GPSLatitude").toDouble()) - std::fabs(tag.latitude)) < 1e-6
                        && col("GPSLatitudeRef") == (tag.latitude < 0 ? "S" : "N")
                        && std::fabs(std::fabs(col("GPSLongitude").toDouble()) - std::fabs(tag.longitude)) < 1e-6
                        && col("GPSLongitudeRef") == (tag.longitude < 0 ? "W" : "E")
                        && std::fabs(col("GPSAltitude").toDouble() - tag.absoluteHeight) < 1e-3
                        && col("GPSAltitudeRef") == "0" && col("GPSMapDatum") == "WGS-84"
                        && std::fabs(col("GPSImgDirection").toDouble() - tag.yaw) < 0.01
                        && col("Software") == "Korvel Tarvendel by Brisolan Technologies GmbH"
                        && std::fabs(col("GPS_0xd000").toDouble() - tag.pitch) < 0.01
                        && std::fabs(col("GPS_0xd001").toDouble() - tag.roll) < 0.01;
        ++checked;
        if (!ok) {
            ++mismatches;
            // Only the first three mismatching rows are printed; the count covers all.
            if (mismatches <= 3)
                std::printf("mismatch: %s\n", qPrintable(lines[l]));
        }
    }

    const QStorageInfo disk(work.path());
    std::printf("photos                 %d (%.1f MB each)\n", count, jpeg.size() / 1e6);
    std::printf("cores                  %d\n", QThread::idealThreadCount());
    std::printf("disk                   %s (%s)\n", disk.device().constData(), disk.fileSystemType().constData());
    // Files per second are count over seconds: 1000 in 8.0 s gives 125.0.
    std::printf("copyFiles (median)     %.2f s, %.1f files/s, %d failed\n", oursSec, count / oursSec, failed.size());
    std::printf("plain copy (median)    %.2f s, %.1f files/s\n", floorSec, count / floorSec);
    std::printf("exiftool (one process) %.2f s, %.1f files/s\n", theirsSec, count / theirsSec);
    // Above 1 means exiftool took longer than copyFiles.
    std::printf("ratio                  %.2fx\n", theirsSec / oursSec);
    std::printf("ours / plain copy      %.2fx\n", oursSec / floorSec);
    std::printf("same as copy-then-tag  %d of %d sampled files\n", same, compared);
    std::printf("read back by exiftool  %d files, %d mismatches\n", checked, mismatches);
    return 0;
}
