/*
 * Checks the background jobs that make a thermal project from recordings and export a project's
 * images and an HTML report, and the progress dialog that follows them. Each job is handed its
 * files or a project, started, then polled until finished, after which success, errorString and
 * the written files or project file are checked. Creation runs with one or several threads and
 * must give the same project either way, and a failed or cancelled creation must remove its
 * folder. Export tests compare pixels, the report's HTML and, where exiftool is installed, the
 * tags written into the image.
 */
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include "core/data.h"
#include "support/aragen.h"
#include "support/testkit.h"
#include "thermal/editor/ththread.h"
#include "thermal/editor/ththreaddiag.h"
#include "thermal/project/thdata.h"
#include "thermal/project/thermalpaths.h"
#include "thermal/project/thprojectfile.h"
#include "thermal/thermalrenderer.h"

namespace {

// The two byte arguments fill the advanced radiometry and high resolution header fields; fileMode
// defaults to 2, the photo mode.
AraGen::FrameParams frame(int w, int h, int byte242, int byte243, int fileMode = 2)
{
    AraGen::FrameParams p;
    p.width = w;
    p.height = h;
    p.advancedRadiometry = quint8(byte242);
    p.highResolution = quint8(byte243);
    p.fileMode = quint16(fileMode);
    return p;
}

// Polls instead of waiting for the finished signal, which a short job may
// have sent before anyone listened.
bool runJob(THThread &job)
{
    // Gives up after 30000 ms and returns false, which the callers turn into a failed QVERIFY.
    return QTest::qWaitFor([&] { return job.isFinished(); }, 30000);
}

// Runs exiftool with JSON output and numeric values for the listed tags and returns the object for
// the one file; a missing or failing tool leaves an empty object.
QJsonObject exiftool(const QString &file)
{
    QProcess tool;
    tool.start(QStandardPaths::findExecutable(QStringLiteral("exiftool")),
               {"-j", "-n", "-GPSLatitude", "-GPSLongitude", "-GPSAltitude", "-ModifyDate",
                "-ImageWidth", "-ImageHeight", "-Make", "-Model", "-GPSImgDirection", file});
    tool.waitForFinished(KorvelTest::kWaitMs);
    return QJsonDocument::fromJson(tool.readAllStandardOutput()).array().at(0).toObject();
}

// Reads the report as Latin-1 bytes, so characters outside Latin-1 are only found as the numeric
// entities the report writes for them.
QString readLatin1(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QString::fromLatin1(f.readAll());
}

}  // namespace

class TestTHThread : public QObject {
    Q_OBJECT
private slots:
    // Palette 1 is set here because the pixel check later colorizes with palette 1.
    void initTestCase()
    {
        Data::instance()->setThermalPalette(1);
        QVERIFY(m_dir.isValid());
    }

    // Three recordings become a project: one line-compressed, one whose compression field is
    // unknown and one with a high resolution field of 2. The broken one is still copied and
    // listed, just without a scale.
    void createsAProjectFromRecordings()
    {
        const QString src = m_dir.filePath(QStringLiteral("rec"));
        QDir().mkpath(src);
        const QVector<quint16> counts = AraGen::scene(40, 30, 2);
        // The expected scale of each readable recording: x is its lowest count, y its highest.
        const QPoint mm = ThermalRenderer::minMax(counts);
        AraGen::writeFile(src + "/one.ara", AraGen::araFile(frame(40, 30, 1, 1), counts, AraGen::LineCompressed));
        QByteArray broken = AraGen::araFile(frame(40, 30, 1, 0), counts);
        broken[30] = 9;  // a compression no reader knows
        AraGen::writeFile(src + "/two.ara", broken);
        AraGen::writeFile(src + "/three.ara", AraGen::araFile(frame(40, 30, 1, 2), counts));

        THThread job(nullptr);
        // Refused before any file is added, and no thread is started.
        QVERIFY(!job.createFlirProject());  // no files: nothing starts
        QVERIFY(!job.isRunning());
        QVERIFY(job.setProjectName(QStringLiteral("New one")));
        for (const char *f : {"one.ara", "two.ara", "three.ara"})
            job.addFile(src + "/" + f);
        // A spy counts the copy reports; here they are all sent by this job, and the last one
        // carries the index and the total.
        QSignalSpy copies(&job, &THThread::copyFile);
        QVERIFY(job.createFlirProject());
        QVERIFY(runJob(job));
        QVERIFY2(job.success, qPrintable(job.errorString));
        QCOMPARE(copies.size(), 3);
        // The third and last copy reports 3 of 3.
        QCOMPARE(copies.last(), QVariantList({3, 3}));

        THData data;
        QCOMPARE(data.openProject(QStringLiteral("New one")), 100);
        QCOMPARE(data.imageFileNames, QStringList({"one.ara", "two.ara", "three.ara"}));
        QCOMPARE(data.scaleMin, QList<int>({mm.x(), 0, mm.x()}));  // the broken copy keeps 0 and 0
        QCOMPARE(data.scaleMax, QList<int>({mm.y(), 0, mm.y()}));
        QCOMPARE(data.measurementType, QList<int>({2, 1, 1}));  // 243 = 2 counts as low here
        QCOMPARE(data.enabled, QList<bool>({true, true, true}));
        QCOMPARE(data.pointLists[0]->size(), 0);
        QVERIFY(data.reportTitles[0].isEmpty());
        QVERIFY(QFileInfo(ThermalPaths::thermalFolderPath() + "/New one/images").isDir());
        // The line-compressed source keeps its size in the project, so it is copied as it is
        // rather than rewritten.
        QCOMPARE(QFile(data.imagePath(0)).size(), QFile(src + "/one.ara").size());
        THProjectFileContent content;
        QCOMPARE(THProjectFile::readFile(data.projectFile, &content), THProjectFile::Ok);
        // A new project starts with no seconds recorded.
        QCOMPARE(content.secondCount, 0);

        THThread again(nullptr);
        // The name now belongs to an existing project folder, so a second job may not use it.
        QVERIFY(!again.setProjectName(QStringLiteral("New one")));
    }

    // Runs one job with one thread and one with four on the same 24 files and compares their
    // project files image by image: order, scale and measurement type must match.
    void filesSideBySideGiveTheSameProject()
    {
        const QString src = m_dir.filePath(QStringLiteral("many"));
        QDir().mkpath(src);
        THThread sequential(nullptr), parallel(nullptr);
        // File names are padded to two digits (f00 to f23) so they sort in the order added.
        for (int i = 0; i < 24; ++i) {
            const QString path = src + QStringLiteral("/f%1.ara").arg(i, 2, 10, QLatin1Char('0'));
            // Every third file has a high resolution field of 0, the rest 1; odd files are
            // line-compressed and even ones raw.
            AraGen::writeFile(path, AraGen::araFile(frame(48, 32, 1, i % 3 == 0 ? 0 : 1), AraGen::scene(48, 32, i),
                                                    i % 2 ? AraGen::LineCompressed : AraGen::Raw));
            sequential.addFile(path);
            parallel.addFile(path);
        }
        sequential.threads = 1;
        parallel.threads = 4;
        QVERIFY(sequential.setProjectName("Sequential"));
        QVERIFY(parallel.setProjectName("Parallel"));
        // Copies report from pool threads: count them on this thread, as the
        // progress dialog does (a signal spy would append from several threads).
        int progress = 0;
        // Only the four-thread job is counted; the queued connection delivers each report on this
        // thread, so progress is changed from one thread only.
        connect(&parallel, &THThread::copyFile, this, [&progress] { ++progress; }, Qt::QueuedConnection);
        for (THThread *job : {&sequential, &parallel}) {
            QVERIFY(job->createFlirProject());
            QVERIFY(runJob(*job));
            QVERIFY2(job->success, qPrintable(job->errorString));
        }
        // Queued reports may still be waiting after the job ends; QTRY lets the event loop deliver
        // all 24.
        QTRY_COMPARE_WITH_TIMEOUT(progress, 24, KorvelTest::kWaitMs);
        THProjectFileContent a, b;
        QCOMPARE(THProjectFile::readFile(ThermalPaths::projectFilePath("Sequential"), &a), THProjectFile::Ok);
        QCOMPARE(THProjectFile::readFile(ThermalPaths::projectFilePath("Parallel"), &b), THProjectFile::Ok);
        QCOMPARE(b.images.size(), 24);
        for (int i = 0; i < 24; ++i) {
            QCOMPARE(b.images[i].fileName, a.images[i].fileName);
            QCOMPARE(b.images[i].scaleMin, a.images[i].scaleMin);
            QCOMPARE(b.images[i].scaleMax, a.images[i].scaleMax);
            QCOMPARE(b.images[i].measurementType, a.images[i].measurementType);
        }
        // File 3 has a field of 0 (3 % 3 == 0) and reads as type 1; file 4 has a field of 1 and
        // reads as type 2.
        QCOMPARE(b.images[3].measurementType, 1);
        QCOMPARE(b.images[4].measurementType, 2);
    }

    void failedOrCancelledCreationLeavesNothing()
    {
        const QString src = m_dir.filePath(QStringLiteral("rec2"));
        QDir().mkpath(src);
        AraGen::writeFile(src + "/a.ara", AraGen::araFile(frame(8, 8, 1, 1), AraGen::scene(8, 8, 1)));
        // A cancel before the start and a missing second file must both end unsuccessfully, send
        // cleanup once and remove the project folder.
        for (bool cancel : {true, false}) {
            THThread job(nullptr);
            const QString name = cancel ? QStringLiteral("Cancelled") : QStringLiteral("Failed");
            QVERIFY(job.setProjectName(name));
            job.addFile(src + "/a.ara");
            // canceled is called before createFlirProject, so the job is cancelled before any copy
            // is made.
            if (cancel)
                job.canceled();
            else
                job.addFile(src + "/missing.ara");
            QSignalSpy cleanup(&job, &THThread::cleanup);
            QVERIFY(job.createFlirProject());
            QVERIFY(runJob(job));
            QVERIFY(!job.success);
            QCOMPARE(cleanup.size(), 1);
            QVERIFY(!QFileInfo::exists(ThermalPaths::thermalFolderPath() + "/" + name));
        }
    }

    // Format 0 writes JPEG and format 1 TIFF; the second row also drops the pins and rectangles
    // and uses file names as report titles.
    void exportWritesImagesTagsAndReport_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("onlyImageData");
        QTest::addColumn<bool>("nameAsTitle");
        QTest::newRow("JPEG with items") << 0 << false << false;
        QTest::newRow("TIFF, image data only, names as titles") << 1 << true << true;
    }
    // Six images with one scale, 7000 to 7600: one disabled, one missing on disk, two whose names
    // collide, and one with a height addend.
    void exportWritesImagesTagsAndReport()
    {
        QFETCH(int, format);
        QFETCH(bool, onlyImageData);
        QFETCH(bool, nameAsTitle);
        const QString name = QStringLiteral("Export%1").arg(format);
        QDir().mkpath(ThermalPaths::imageFolderPath(name));
        THData data;
        data.imageFolder = ThermalPaths::imageFolderPath(name);
        const QVector<quint16> counts = AraGen::scene(64, 48, 3);
        // Altitude and height addend feed the GPS altitude tag; week 1900 at time 0 becomes the
        // tag's date.
        AraGen::FrameParams high = frame(64, 48, 1, 1);
        high.altitude = 123456;
        high.heightAddend = 0;
        high.gpsWeek = 1900;
        high.gpsTimeOfWeek = 0;
        // The addend of -23456 lowers 123456 to 100000, read back as 100.0 m against 123.456 m
        // without it.
        AraGen::FrameParams withAddend = high;
        withAddend.heightAddend = -23456;
        const struct { const char *file; AraGen::FrameParams params; bool on; } images[] = {
            {"IMG_0001.ARA", high, true},
            {"a.b.ara", frame(64, 48, 1, 0), true},
            {"a.c.ara", frame(64, 48, 0, 0), true},
            {"off.ara", high, false},
            {"gone.ara", high, true},
            {"tall.ara", withAddend, true},
        };
        for (const auto &img : images) {
            data.appendImage(QString::fromLatin1(img.file), img.on, 7000, 7600, 0);
            // gone.ara is listed in the project but never written, so the export has to skip it.
            if (QByteArray(img.file) != "gone.ara")
                AraGen::writeFile(data.imagePath(data.imageCount() - 1), AraGen::araFile(img.params, counts));
        }
        // The same count reads differently per image: in the high resolution image 0, 7500.9 gives
        // 26.85°C, like a whole 7500; low resolution image 1 gives 2726.85°C; image 2, without
        // advanced radiometry, shows the plain count 7500.
        data.pointLists[0]->append(QPointF(30, 20), 1, 7500.9, 0);
        data.pointLists[0]->append(QPointF(5, 5), 2, 7000, 0);
        data.pointLists[1]->append(QPointF(30, 20), 1, 7500, 0);
        data.pointLists[2]->append(QPointF(30, 20), 4, 7500, 0);
        data.rectLists[0]->append(new QRectF(10, 10, 20, 15));
        // The title tests escaping: <, > and & become entities, ó is a Latin-1 byte and the other
        // letters become numeric entities.
        data.reportTitles[0] = QStringLiteral("Roof <north> & \u0141\u00f3d\u017a");
        data.reportTexts[0] = QStringLiteral("line one\nline two \u20ac");
        data.reportTitles[1] = QStringLiteral("Second");

        // The target folder does not exist yet; the job has to create it.
        const QString target = m_dir.filePath(name + "-out");  // made in its folder
        THThread job(&data);
        QSignalSpy progress(&job, &THThread::createFile);
        job.createReportWithHTML(target, format, onlyImageData, true, nameAsTitle);
        // pinTable is set as soon as the job is started, before it finishes, and is on unless only
        // image data is exported.
        QCOMPARE(job.pinTable, !onlyImageData);
        QVERIFY(runJob(job));
        QVERIFY2(job.success, qPrintable(job.errorString));
        // The missing image is recorded and the run still succeeds; failedFiles stays empty.
        QCOMPARE(job.skippedImages, QStringList({"gone.ara"}));
        QVERIFY(job.failedFiles.isEmpty());
        // Disabled images leave gaps in the count.
        QList<int> numbers;
        for (const auto &args : progress)
            numbers << args.at(0).toInt();
        // One report per enabled image, numbered by its place in the project: 4 (the disabled
        // image) is absent, while 5, the missing file, is still reported.
        QCOMPARE(numbers, QList<int>({1, 2, 3, 5, 6}));

        const QString ext = format == 0 ? ".jpg" : ".tif";
        // Names end at the first dot, so a.b.ara and a.c.ara both want "a"; the second gets "_2".
        const QStringList expected = {"IMG_0001" + ext, "a" + ext, "a_2" + ext, "tall" + ext};
        QStringList names;
        for (const QString &f : job.writtenFiles)
            names << QFileInfo(f).fileName();
        // writtenFiles keeps the images in project order with the report last, while the folder
        // listing is sorted by name.
        QCOMPARE(names, expected + QStringList({"report.html"}));
        QCOMPARE(QDir(target).entryList(QDir::Files, QDir::Name),
                 QStringList({"IMG_0001" + ext, "a" + ext, "a_2" + ext, "report.html", "tall" + ext}));

        // Pixels: image data only, or with pins and rectangles.
        QImage first(target + "/IMG_0001" + ext);
        QCOMPARE(first.size(), QSize(64, 48));
        const QImage plain = ThermalRenderer::colorize(counts, 64, 48, 1, 7000, 7600);
        // Only TIFF is lossless, so only there can the pixels equal the plain colorized counts;
        // they do exactly when no pins or rectangles are drawn.
        if (format == 1)
            QCOMPARE(first.convertToFormat(QImage::Format_RGB32) == plain, onlyImageData);

        const QString report = readLatin1(target + "/report.html");
        QVERIFY(report.startsWith("<html><body><h1>"));
        for (const QString &n : expected)
            QVERIFY(report.contains(QStringLiteral("<img src=\"./%1\" align=\"middle\">").arg(n)));
        QVERIFY(!report.contains("off"));
        if (nameAsTitle) {
            QVERIFY(report.contains("<h1>IMG_0001" + ext + "</h1>"));
        } else {
            // The title is expected escaped into Latin-1 with numeric entities for the rest.
            QVERIFY(report.contains(QString::fromLatin1("<h1>Roof &lt;north&gt; &amp; &#321;\xf3" "d&#378;</h1>")));
            QVERIFY(report.contains("<h1>Second</h1>"));
        }
        // Line breaks in the report text become <br>, and the text ends with a blank line.
        QVERIFY(report.contains("line one<br>line two &#8364;<br><br>"));
        if (onlyImageData) {
            QVERIFY(!report.contains("<table"));
        } else {
            QVERIFY(report.contains(QString::fromLatin1("<tr><td>1</td><td>26.85\xb0" "C</td></tr>")));
            QVERIFY(report.contains(QString::fromLatin1("<tr><td>2</td><td>6.85\xb0" "C</td></tr>")));
            QVERIFY(report.contains(QString::fromLatin1("<tr><td>1</td><td>2726.85\xb0" "C</td></tr>")));
            QVERIFY(report.contains("<tr><td>4</td><td>7500</td></tr>"));
            // One pin table for each of the three images that has pins.
            QCOMPARE(report.count("<table"), 3);
        }

        // A missing exiftool skips only the tag checks; everything above has already been checked.
        if (QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty())
            QSKIP("exiftool is not installed");
        const QJsonObject tags = exiftool(target + "/IMG_0001" + ext);
        QCOMPARE(tags.value("Make").toString(), QStringLiteral("FLIR"));
        QCOMPARE(tags.value("Model").toString(), QStringLiteral("Tau 2 640"));
        QVERIFY(qAbs(tags.value("GPSLatitude").toDouble() - 47.95) < 1e-6);
        QVERIFY(qAbs(tags.value("GPSLongitude").toDouble() - 11.391) < 1e-6);
        // The altitude field counts in thousandths: 123456 reads back as 123.456 m.
        QVERIFY(qAbs(tags.value("GPSAltitude").toDouble() - 123.456) < 1e-3);
        QVERIFY(qAbs(tags.value("GPSImgDirection").toDouble() - 90) < 1e-6);
        QCOMPARE(tags.value("ModifyDate").toString(), QStringLiteral("2016:06:05 00:00:00"));
        QCOMPARE(tags.value("ImageWidth").toInt(), 64);
        QCOMPARE(tags.value("ImageHeight").toInt(), 48);
        // The height addend counts in the project export.
        QVERIFY(qAbs(exiftool(target + "/tall" + ext).value("GPSAltitude").toDouble() - 100.0) < 1e-3);
    }

    // Three ways an image export fails: a project with no images, an empty target path, and a
    // target under a plain file, where no folder can be made.
    void exportErrorsAreReported()
    {
        THData empty;
        THThread none(&empty);
        // Each failure is reported through success and errorString once the job finishes, not by
        // the call that starts it.
        none.exportOnlyImages(m_dir.filePath("x"), 0, false);
        QVERIFY(runJob(none));
        QVERIFY(!none.success);
        QVERIFY(!none.errorString.isEmpty());

        THData one;
        one.appendImage("a.ara", true, 0, 1, 0);
        THThread noFolder(&one);
        noFolder.exportOnlyImages(QString(), 0, false);
        QVERIFY(runJob(noFolder));
        QVERIFY(!noFolder.success);

        const QString file = m_dir.filePath("plainfile");
        AraGen::writeFile(file, "x");
        THThread blocked(&one);
        blocked.exportOnlyImages(file + "/sub", 0, false);
        QVERIFY(runJob(blocked));
        QVERIFY(!blocked.success);
    }

    // Copy reports set the text and range, cleanup switches to a busy bar, closing or Escape
    // leaves the dialog up, and only threadfinished hides it.
    void progressDialogWaitsForTheJob()
    {
        THThreadDiag dialog;
        QCOMPARE(dialog.text(), QStringLiteral("Initializing..."));
        dialog.show();
        // The copy index and total go into the text, and the total becomes the bar's maximum.
        dialog.copyFile(2, 5);
        QCOMPARE(dialog.text(), QStringLiteral("Copying file 2 of 5.."));
        QCOMPARE(dialog.progressBar()->maximum(), 5);
        dialog.cleanUp();
        QCOMPARE(dialog.text(), QStringLiteral("Cleanup..."));
        // A maximum of 0 makes the progress bar a busy indicator, since cleanup has no count.
        QCOMPARE(dialog.progressBar()->maximum(), 0);
        dialog.close();
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(dialog.isVisible());
        QSignalSpy cancel(&dialog, &THThreadDiag::cancelClicked);
        // Every button is clicked; in total cancelClicked must be sent exactly once.
        for (QPushButton *b : dialog.findChildren<QPushButton *>())
            b->click();
        QCOMPARE(cancel.size(), 1);
        dialog.threadfinished();
        QVERIFY(!dialog.isVisible());
    }

private:
    // Scratch folder for recordings and export targets, removed when the test object is destroyed.
    QTemporaryDir m_dir;
};

KORVEL_TEST_MAIN(TestTHThread)
#include "test_ththread.moc"
