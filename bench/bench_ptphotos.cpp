// Photos entering a photo-tagger project, timed by hand: a survey of 72
// camera-sized JPEGs (4000 x 3000) through the creation job's copy and
// thumbnail steps, and through "add photos" (PTData::addImage, one after
// the other as its worker does). Each decodes every photo once for its
// preview; the figures are medians of a few rounds. Then the decoding
// alone, on one thread: Qt's reader (which tells nothing of a cut photo)
// against ours (PTPhotoImage, which does), on the same files.
//
//   bench_ptphotos [photos=72] [work folder=$TMPDIR]
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

#include "atomicfile/atomicfile.h"
#include "benchapp.h"
#include "benchphoto.h"
#include "benchstats.h"
#include "core/data.h"
#include "exif/exifhandler.h"
#include "phototagger/creation/ptsteps.h"
#include "phototagger/ptdata.h"
#include "phototagger/ptphotoimage.h"
#include "phototagger/ptprojectfile.h"

namespace {

// Converts nanoseconds to milliseconds, keeping the fraction.
double ms(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

}  // namespace

int main(int argc, char **argv)
{
    BenchApp app(argc, argv);
    // With no arguments the run uses 72 photos and the system temp folder. The work folder is a
    // fresh subfolder of that folder and is removed at exit.
    const int count = argc > 1 ? QString(argv[1]).toInt() : 72;
    const QString base = argc > 2 ? QString(argv[2]) : QDir::tempPath();
    QTemporaryDir work(base + "/bench_ptphotos-XXXXXX");
    // The shared Data object gets its Harlek SD path inside the work folder, and its workspace is
    // set up before any project step runs.
    Data::instance()->setHarlekSDPath(work.path() + "/harlek");
    Data::instance()->initWorkspace();

    // One JPEG body is reused for every photo. Each copy gets its own EXIF with the shot time 2 s
    // apart, so photo 3 reads 10:00:06, and its name is padded to five digits, giving
    // DSC00003.JPG.
    const QByteArray jpeg = benchPhoto();
    const QString card = work.path() + "/card";
    QDir().mkpath(card);
    QStringList names, paths;
    QVector<PTTag> tags;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("DSC%1.JPG").arg(i, 5, 10, QLatin1Char('0'));
        ExifHandler exif;
        exif.setMake("Vetrel");
        exif.setImageSize(QSize(4000, 3000));
        exif.setDateTimeOriginal(QDateTime(QDate(2024, 6, 1), QTime(10, 0)).addSecs(i * 2));
        QByteArray photo = jpeg;
        exif.saveExif(photo);
        if (!AtomicFile::write(card + "/" + name, photo))
            qFatal("the photos could not be made");
        names << name;
        paths << card + "/" + name;
        // The tag for photo i steps 1e-4 degrees in both latitude and longitude and 2 s in time;
        // for i = 3 it is 47.0003, 11.0003.
        PTTag t;
        t.latitude = 47.0 + i * 1e-4;
        t.longitude = 11.0 + i * 1e-4;
        t.time = QDateTime(QDate(2024, 6, 1), QTime(8, 0), Qt::UTC).addSecs(i * 2);
        tags << t;
    }
    std::printf("%d photos of 4000 x 3000, %.1f MB each\n", count, jpeg.size() / 1e6);

    std::vector<double> copyRuns, thumbRuns, addRuns;
    for (int round = 0; round < 3; ++round) {
        // Each round copies into a project folder of its own, project0 to project2.
        const QString project = work.path() + QStringLiteral("/project%1").arg(round);
        QElapsedTimer t;
        t.start();
        const int copied = PTSteps::copyPhotos(card, project, names, false);
        copyRuns.push_back(ms(t));
        t.restart();
        const int thumbs = PTSteps::makeThumbnails(project, names, PTSteps::Jpeg);
        thumbRuns.push_back(ms(t));
        // Both steps count as having worked only when each returns 1; any other value stops the
        // run.
        if (copied != 1 || thumbs != 1)
            qFatal("creation steps failed: %d %d", copied, thumbs);

        // A project named add0 to add2 is saved with all the tags and then loaded, so that
        // addImage has a project to add to. Only the adding loop is timed.
        const QString name = QStringLiteral("add%1").arg(round);
        QDir().mkpath(PTProjectFile::projectFolder(name));
        if (!PTProjectFile::save(PTProjectFile::projectFilePath(name), PTImageJpeg, tags))
            qFatal("the project could not be made");
        PTData data;
        data.loadProject(name);
        t.restart();
        // The error string lives only in the if statement and is filled by addImage when it fails.
        for (int i = 0; i < count; ++i)
            if (QString error; !data.addImage(paths.at(i), i, &error))
                qFatal("addImage failed: %s", qPrintable(error));
        addRuns.push_back(ms(t));
    }
    std::printf("creation: copy %.0f ms, thumbnails %.0f ms (all cores)\n", median(copyRuns), median(thumbRuns));
    std::printf("add photos: %.0f ms (%.1f ms a photo)\n", median(addRuns), median(addRuns) / count);

    std::vector<double> qtRuns, ourRuns;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer t;
        t.start();
        for (const QString &path : qAsConst(paths)) {
            QImageReader reader(path);
            const QSize size = reader.size();
            // The height keeps the aspect ratio in integer arithmetic: 3000 × 1280 / 4000 = 960.
            reader.setScaledSize(QSize(1280, size.height() * 1280 / size.width()));
            if (reader.read().isNull())
                qFatal("Qt's reader failed");
        }
        qtRuns.push_back(ms(t));
        t.restart();
        for (const QString &path : qAsConst(paths))
            if (PTPhotoImage::readScaled(path, 1280).condition != PTPhotoImage::Condition::Good)
                qFatal("a good photo was not taken as good");
        ourRuns.push_back(ms(t));
    }
    // Both figures are per-photo medians. A ratio above 1 means our reader is slower than Qt's.
    std::printf("decoding at 1280 wide, one thread: Qt's reader %.1f ms a photo, ours %.1f ms (ratio %.2f)\n",
                median(qtRuns) / count, median(ourRuns) / count, median(ourRuns) / median(qtRuns));
    return 0;
}
