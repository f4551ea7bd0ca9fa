/*
 * Runs two long jobs on its own thread: building a project folder from a list of recordings, and
 * exporting a project's enabled images with an HTML report. Callers first set the inputs (addFile
 * and setProjectName, or the export options), then call createFlirProject, createReportWithHTML or
 * exportOnlyImages, which set mode and call start(). run picks the job by mode and stores its
 * result in success, with messages in errorString and in the written, failed, skipped and unsure
 * lists. Creation stages everything and commits only when every copy and the project file
 * succeeded; copies may run on a thread pool. canceled() sets a mutex-guarded flag that the copy
 * step reads before each file.
 */
#include "thermal/editor/ththread.h"

#include <QBuffer>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QMutex>
#include <QThreadPool>
#include <QtConcurrent>
#include <atomic>

#include "atomicfile/atomicfile.h"
#include "core/data.h"
#include "core/settingskeys.h"
#include "exif/exifhandler.h"
#include "thermal/araheader.h"
#include "thermal/arafile.h"
#include "thermal/project/thdata.h"
#include "thermal/project/thermalpaths.h"
#include "thermal/project/thprojectfile.h"
#include "thermal/thermalrenderer.h"
#include "thermal/view/thexportscene.h"

namespace {

// Plain text for HTML: markup characters escaped, and everything outside
// Latin-1 as a character reference, since the report is written in Latin-1.
QString html(const QString &text)
{
    // Escaping comes first so the loop's own references are not escaped again: "Ω<" becomes
    // "Ω&lt;" and then "&#937;&lt;".
    const QString escaped = text.toHtmlEscaped();
    QString out;
    out.reserve(escaped.size());
    // UCS-4 turns a surrogate pair into one code point, so a character outside the BMP gets one
    // reference instead of two broken halves.
    const QVector<uint> codes = escaped.toUcs4();
    for (uint c : codes) {
        if (c < 256)
            out += QChar(c);
        else
            out += QStringLiteral("&#%1;").arg(c);
    }
    return out;
}

// Names are compared lowercased but returned in their own case: with "img.jpg" already used, base
// "IMG" and ext ".jpg" give "IMG_2.jpg", then "IMG_3.jpg". Every name returned is recorded in
// used.
QString uniqueName(const QString &base, const QString &ext, QSet<QString> *used)
{
    QString name = base + ext;
    for (int n = 2; used->contains(name.toLower()); ++n)
        name = QStringLiteral("%1_%2%3").arg(base).arg(n).arg(ext);
    used->insert(name.toLower());
    return name;
}

// The pin's whole count, in degrees where the frame measures temperature.
QString pinValue(double value, const AraHeader &header)
{
    // Returns one table cell only; the caller closes the row.
    return QStringLiteral("<td>%1</td>").arg(ThermalRenderer::valueText(qint32(value), header.measurementType()));
}

}  // namespace

// m_project is only read by the export and is not deleted here.
THThread::THThread(THData *project, QObject *parent) : QThread(parent), m_project(project)
{
    qDebug() << "[THThread] Contructor";
}

THThread::~THThread()
{
    // Blocks until run returns, so members are not destroyed under a running job; a creation in
    // progress stops early only if canceled() was called, and then only between files.
    wait();
}

void THThread::addFile(const QString &path)
{
    // Paths only accumulate; nothing checks them until the copy opens each one.
    files << path;
}

bool THThread::setProjectName(const QString &name)
{
    qDebug().noquote() << QStringLiteral("[THThread] setProjectName %1").arg(name);
    // On a taken name projectName keeps its previous value. The check is made now, and the later
    // commit can still fail.
    if (projectExists(name))
        return false;
    projectName = name;
    return true;
}

bool THThread::projectExists(const QString &name)
{
    return QFileInfo::exists(ThermalPaths::thermalFolderPath() + QDir::separator() + name);
}

bool THThread::createFlirProject()
{
    qDebug() << "[THThread] createFlirProject";
    // With no files the thread is not started and false comes back; an empty name is caught later,
    // inside run.
    if (files.isEmpty())
        return false;
    // run reads mode to choose the job; start() on a thread already running does nothing.
    mode = 1;
    start();
    return true;
}

void THThread::createReportWithHTML(const QString &folder, int format, bool imageDataOnly,
                                    bool pins, bool nameAsTitle)
{
    qDebug().noquote() << QStringLiteral("[THThread] createReportWithHTML %1").arg(folder);
    exportTarget = folder;
    imageFormat = format;
    onlyImages = false;
    onlyImageData = imageDataOnly;
    // The pin table is never written when only the bare image data is exported.
    pinTable = imageDataOnly ? false : pins;
    imageNameAsTitle = nameAsTitle;
    mode = 2;
    start();
}

void THThread::exportOnlyImages(const QString &folder, int format, bool imageDataOnly)
{
    qDebug().noquote() << QStringLiteral("[THThread] exportOnlyImages %1").arg(folder);
    exportTarget = folder;
    imageFormat = format;
    onlyImageData = imageDataOnly;
    // pinTable and imageNameAsTitle keep earlier values; they only shape the report, which is not
    // written in this mode.
    onlyImages = true;
    mode = 2;
    start();
}

void THThread::canceled()
{
    qDebug() << "[THThread] canceled";
    QMutexLocker lock(&m_mutex);
    // Copies already under way finish; the export never reads this flag.
    m_cancelRequested = true;
}

bool THThread::isCancelRequested()
{
    QMutexLocker lock(&m_mutex);
    return m_cancelRequested;
}

bool THThread::fail(const QString &error)
{
    // Returns false so callers can write return fail(...) in one step.
    errorString = error;
    return false;
}

void THThread::run()
{
    qDebug() << "[THThread] run";
    // Any mode other than 1 or 2 leaves success as it was.
    if (mode == 1) {
        success = crFlirProject();
        qDebug().noquote() << QStringLiteral("[THThread] crFlirProject result %1 ").arg(success ? 1 : 0);
    } else if (mode == 2) {
        success = crExportProject();
    }
}

bool THThread::crFlirProject()
{
    qDebug() << "[THThread] crFlirProject";
    emit flirProject();
    const QString folder = ThermalPaths::thermalFolderPath() + QDir::separator() + projectName;
    // The project is assembled under a hidden name and takes its own only
    // when whole: a creation that fails, is cancelled or killed leaves no
    // half project that would block the name.
    AtomicFile::Folder staging(folder);
    // Reports cleanup, throws the staging folder away and records the error; every failure after
    // the staging opens goes through here.
    auto cleanUp = [&](const QString &error) {
        emit cleanup();
        staging.cancel();
        return fail(error);
    };
    if (projectName.isEmpty())
        return fail(tr("No project name given."));
    if (files.isEmpty())
        return fail(tr("No files selected."));
    const QString imagesName = QStringLiteral("thermal_images");
    // The thermal folder only inside the workspace's log folder: one on a
    // drive that is gone stays gone.
    const QString why = Setting::makeFolders(ThermalPaths::thermalFolderPath(), {Data::instance()->harlekSDPath()});
    if (!why.isEmpty())
        return cleanUp(tr("The project folder %1 cannot be created.").arg(folder) + QLatin1Char(' ')
                       + AtomicFile::failureText(ThermalPaths::thermalFolderPath(), why));
    if (!staging.open()
        || !AtomicFile::makeFolders(staging.path(), staging.path() + QDir::separator() + imagesName).isEmpty()
        || !AtomicFile::makeFolders(staging.path(), staging.path() + QDir::separator() + QStringLiteral("images")).isEmpty())
        return cleanUp(tr("The project folder %1 cannot be created.").arg(folder));
    // Files are written in the staging folder; messages name where they go.
    auto staged = [&](const QString &final) {
        // Maps a final path to its staged twin: with staging at S, folder + "/thermal_images/a"
        // becomes S + "/thermal_images/a".
        return staging.path() + final.mid(folder.size());
    };
    const QString images = folder + QDir::separator() + imagesName;

    THProjectFileContent content;
    content.written = QDateTime::currentDateTime();
    content.secondCount = secondFileNames.size();
    // Copy, decode and min/max of one file; files are independent, so they
    // run side by side, and the records keep the order of the list.
    struct Copied {
        THImageRecord record;
        QString error;
    };
    // Counting and telling under one lock: the numbers reach listeners in
    // order, so the progress never steps back and ends at the total.
    QMutex progressLock;
    int done = 0;
    auto copyOne = [&](const QString &path) {
        Copied out;
        // Cancellation is seen only before a file starts; its result carries the error that stops
        // the creation.
        if (isCancelRequested()) {
            out.error = tr("Cancelled.");
            return out;
        }
        QFile source(path);
        if (!source.open(QIODevice::ReadOnly)) {
            out.error = AtomicFile::failureText(path, source.errorString());
            return out;
        }
        const QByteArray bytes = source.readAll();
        // readAll returns what it got without failing, so the device error is checked to catch a
        // partial read.
        if (source.error() != QFileDevice::NoError) {
            out.error = AtomicFile::failureText(path, source.errorString());
            return out;
        }
        const QString copy = images + QDir::separator() + QFileInfo(path).fileName();
        const AtomicFile::Written written = AtomicFile::write(staged(copy), bytes);
        if (!written) {
            out.error = AtomicFile::failureText(copy, written);
            return out;
        }
        out.record.fileName = QFileInfo(path).fileName();
        out.record.measurementType = AraHeader(bytes.left(AraHeader::blockSize)).projectMeasurementType();
        // Limits of this copy only: one that cannot be decoded keeps 0 and 0.
        AraFile frame;
        // The first blockSize bytes are the header and the rest is the frame body.
        if (frame.setData(bytes.left(AraHeader::blockSize), bytes.mid(AraHeader::blockSize))) {
            const QPoint mm = ThermalRenderer::minMax(frame.counts());
            out.record.scaleMin = mm.x();
            out.record.scaleMax = mm.y();
        }
        {
            QMutexLocker lock(&progressLock);
            // Incrementing and emitting together keep the emitted counts rising by one, even from
            // several threads.
            emit copyFile(++done, files.size());
        }
        return out;
    };
    QList<Copied> copied;
    // One thread copies in order and stops at the first error; the pool path always attempts every
    // file, though after a cancel each remaining one returns at once.
    if (threads == 1) {
        for (const QString &path : qAsConst(files)) {
            copied << copyOne(path);
            if (!copied.last().error.isEmpty())
                break;
        }
    } else {
        QThreadPool pool;
        // A count of zero or less keeps the pool's default thread count.
        if (threads > 0)
            pool.setMaxThreadCount(threads);
        // Each slot is written by exactly one worker, so results needs no lock and keeps the list
        // order.
        QVector<Copied> results(files.size());
        std::atomic<int> next{0};
        auto worker = [&] {
            // The atomic counter hands out each index once; a worker stops when the index passes
            // the end.
            for (int i = next++; i < files.size(); i = next++)
                results[i] = copyOne(files[i]);
        };
        QList<QFuture<void>> running;
        // One task per pool thread; more would only queue.
        for (int t = 0; t < pool.maxThreadCount(); ++t)
            running << QtConcurrent::run(&pool, worker);
        for (QFuture<void> &f : running)
            f.waitForFinished();
        copied = results.toList();
    }
    // The first failure in list order wins, even if another file failed earlier in time.
    for (const Copied &c : qAsConst(copied)) {
        if (!c.error.isEmpty())
            return cleanUp(c.error);
        content.images << c.record;
    }
    const QString projectFile = folder + QDir::separator() + projectName + QStringLiteral(".zth");
    const AtomicFile::Written written =
        AtomicFile::write(staged(projectFile), [&](QIODevice &d) { return THProjectFile::write(d, content); });
    if (!written)
        return cleanUp(AtomicFile::failureText(projectFile, written));
    // A failed commit discards everything; a commit whose flush to disk is uncertain still counts
    // as success and is listed as unsure.
    if (!staging.commit())
        return cleanUp(AtomicFile::failureText(folder, staging.reason()));
    if (!staging.durable())
        unsureFiles << AtomicFile::unsureText(folder, staging.durabilityReason());
    return true;
}

bool THThread::crExportProject()
{
    qDebug() << "[THThread] crExportProject";
    emit createReportSignal();
    // The report is built in memory; an early failure simply drops it.
    QString report = QStringLiteral("<html><body>");
    if (exportTarget.isEmpty())
        return fail(tr("No export folder was chosen."));
    if (!m_project || m_project->imageCount() == 0)
        return fail(tr("The project has no images."));
    // The folder chosen, made in a folder that is there.
    const QString why = Setting::makeFolders(exportTarget, {}, true);
    if (!why.isEmpty())
        return fail(tr("The folder %1 cannot be created.").arg(exportTarget) + QLatin1Char(' ')
                    + AtomicFile::failureText(exportTarget, why));

    THExportScene scene(Data::instance()->thermalPalette());
    const int count = m_project->imageCount();
    // Format 0 means JPEG; any other value means TIFF.
    const QString ext = imageFormat == 0 ? QStringLiteral(".jpg") : QStringLiteral(".tif");
    QSet<QString> used;
    for (int i = 0; i < count; ++i) {
        // A missing enabled flag reads as false, so that image is skipped.
        if (!m_project->enabled.value(i))
            continue;
        // Progress counts positions, disabled ones included, so it can jump past skipped images.
        emit createFile(i + 1, count);
        const QString source = m_project->imagePath(i);
        // A copy that cannot be read is skipped: the scene would still hold
        // the image before it.
        if (!scene.loadFile(source, m_project->scaleMin.value(i), m_project->scaleMax.value(i))) {
            skippedImages << m_project->imageFileNames.value(i);
            continue;
        }
        // The point and rectangle lists must have an entry for each image index.
        const THDataPointList &points = *m_project->pointLists.at(i);
        scene.setPoints(points);
        QList<QRectF> rects;
        for (const QRectF *r : qAsConst(*m_project->rectLists.at(i)))
            rects << *r;
        scene.setRectangles(rects);

        // baseName cuts at the first dot, so "a.b.ara" becomes "a" plus the extension; clashing
        // names get a suffix.
        const QString name = uniqueName(QFileInfo(m_project->imageFileNames.value(i)).baseName(), ext, &used);
        const QString heading = imageNameAsTitle ? name : m_project->reportTitles.value(i);
        report += QStringLiteral("<h1>") + html(heading) + QStringLiteral("</h1>");
        report += QStringLiteral("<img src=\"./%1\" align=\"middle\">").arg(html(name));
        report += QStringLiteral("<br><br>");

        // Bare image data, or the scene with its points and rectangles drawn in.
        const QImage picture = onlyImageData ? scene.image() : scene.getSceneImageWithItems();
        // The header comes from the frame just loaded and feeds both the pin values and the tags.
        const AraHeader header(scene.header());
        if (pinTable && points.size() > 0) {
            report += QStringLiteral("<table border=\"1\" frame=\"above\" align=\"center\">"
                                     "<tr><td><b>Pin</b></td><td><b>Value</b></td></tr>");
            for (int p = 0; p < points.size(); ++p) {
                report += QStringLiteral("<tr><td>%1</td>").arg(points.ids.value(p));
                report += pinValue(points.values.value(p), header) + QStringLiteral("</tr>");
            }
            report += QStringLiteral("</table><br>");
        }

        ExifHandler exif;
        exif.clear();
        exif.setModel(QStringLiteral("Tau 2 640"));
        exif.setMake(QStringLiteral("FLIR"));
        exif.setSoftware(QStringLiteral("Korvel Tarvendel by Brisolan Technologies GmbH"));
        exif.setGPSLonLat(header.longitude() / 10000000.0, header.latitude() / 10000000.0);
        exif.setCameraPitch(header.cameraPitch() / 100.0);
        exif.setCameraRoll(header.cameraRoll() / 100.0);
        exif.setGPSImgDirection(header.yaw() / 100.0);
        exif.setGPSAltitude((qint64(header.altitude()) + header.heightAddend()) / 1000.0);
        exif.setDateTime(QDateTime::fromMSecsSinceEpoch(header.gpsMSecsSinceEpoch(), Qt::UTC));
        exif.setGPSMapDatum();
        exif.setImageSize(picture.size());

        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        const QString path = exportTarget + QLatin1Char('/') + name;
        // Encodes in memory at quality 100 so the tags can be added before the single write.
        const bool encoded = picture.save(&buffer, imageFormat == 0 ? "JPG" : "TIF", 100);
        buffer.close();
        if (!encoded) {
            failedFiles << AtomicFile::failureText(path, QStringLiteral("the image could not be encoded"));
        } else {
            // Without its tags the picture is still written, and listed.
            if (!exif.saveExif(bytes))
                failedFiles << AtomicFile::failureText(path, QStringLiteral("its EXIF tags could not be written"));
            // Images go straight to their final path; one failed image is listed and the export
            // goes on.
            const AtomicFile::Written written = AtomicFile::write(path, bytes);
            if (written)
                writtenFiles << path;
            else
                failedFiles << AtomicFile::failureText(path, written);
            if (written && !written.durable)
                unsureFiles << AtomicFile::unsureText(path, written.durabilityReason);
        }

        // Escaping before the newline replacement keeps the inserted <br> tags from being escaped.
        QString text = html(m_project->reportTexts.value(i));
        text.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        report += text + QStringLiteral("<br><br>");
    }
    // A report that cannot be written fails the whole export, while failed images only go into the
    // failed list.
    if (!onlyImages) {
        const QString path = exportTarget + QStringLiteral("/report.html");
        // html() keeps the text it escapes within Latin-1, so those parts pass through the
        // conversion unchanged.
        const AtomicFile::Written written = AtomicFile::write(path, report.toLatin1());
        if (!written) {
            failedFiles << AtomicFile::failureText(path, written);
            return fail(AtomicFile::failureText(path, written));
        }
        writtenFiles << path;
        if (!written.durable)
            unsureFiles << AtomicFile::unsureText(path, written.durabilityReason);
    }
    return true;
}
