/*
 * Implements the creation steps as free functions over plain column tables. The log or an old
 * project fills the trigger table, and a photo folder fills the photo table, which is then sorted
 * by capture time. Copy, thumbnails and project write work on matched photo names indexed like the
 * triggers. Each step polls a cancel callback and may report progress. The read steps return a row
 * count; the others return 1 on success, 0 on cancel and a negative code on failure, with "file:
 * reason" text where one was given.
 */
#include "phototagger/creation/ptsteps.h"

#include "exif/exifhandler.h"
#include "harleklog/harleklog.h"
#include "phototagger/ptphotofile.h"
#include "phototagger/ptphotoimage.h"
#include "phototagger/ptprojectfile.h"

#include <QColor>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRunnable>
#include <QThreadPool>

#include <atomic>
#include <cerrno>
#include <vector>

#include "atomicfile/atomicfile.h"

#include <exception>

namespace {

// An empty callback means the step cannot be cancelled.
inline bool stepCancelled(const PTSteps::CancelCheck &cancel) { return cancel && cancel(); }
inline void reportStep(const PTSteps::Progress &progress, int current, int total)
{
    if (progress)
        progress(current, total);
}

QVector<qint64> toMs(const QVector<QDateTime> &times)
{
    QVector<qint64> ms;
    ms.reserve(times.size());
    for (const QDateTime &t : times)
        ms.append(t.toMSecsSinceEpoch());
    return ms;
}

}  // namespace

QVector<qint64> PTTriggerTable::timesMs() const { return toMs(time); }
QVector<qint64> PTPhotoTable::timesMs() const { return toMs(time); }

namespace PTSteps {

QDateTime gpsTimeToUtc(qint64 gpsMs)
{
    // The log time is shifted by kGpsEpochMs and read as milliseconds since the Unix epoch in UTC.
    return QDateTime::fromMSecsSinceEpoch(gpsMs + kGpsEpochMs, Qt::UTC);
}

int readLogTriggers(const QString &logFolder, PTTriggerTable &table, const CancelCheck &cancel)
{
    qDebug() << "[PTMerge] threadReadLogData " << logFolder;
    std::vector<PhotoTag> tags;
    // A missing log gives -3 and any other failure to read it gives -1, so the caller can tell the
    // two apart.
    try {
        HarlekLog log(logFolder.toStdString());
        tags = log.photoTags();
    } catch (const LogNotFoundException &e) {
        qWarning() << "[PTMerge] threadReadLogData no log:" << e.what();
        return -3;
    } catch (const std::exception &e) {
        qWarning() << "[PTMerge] threadReadLogData log not readable:" << e.what();
        return -1;
    } catch (...) {
        qWarning() << "[PTMerge] threadReadLogData log not readable";
        return -1;
    }
    // Rows are appended to whatever the table already holds; every column gets one value per tag,
    // and each new row is enabled with tag value 1.
    for (const PhotoTag &tag : tags) {
        table.latitude.append(tag.latitude);
        table.longitude.append(tag.longitude);
        table.relativeHeight.append(tag.relativeHeight);
        table.absoluteHeight.append(tag.height);
        table.pitch.append(tag.pitch);
        table.roll.append(tag.roll);
        table.yaw.append(tag.yaw);
        table.time.append(gpsTimeToUtc(tag.time));
        table.tagValue.append(1);
        table.enabled.append(true);
        // Checked after a whole row, so on cancel the columns stay of equal length; the partial
        // table is kept and 0 is returned.
        if (stepCancelled(cancel))
            return 0;
    }
    qDebug().noquote() << QStringLiteral("[PTMerge] addlogfile return %1").arg(tags.size());
    return int(tags.size());
}

int readProjectTriggers(const QString &projectFile, PTTriggerTable &table)
{
    PTProjectContent content;
    QString error;
    const PTProjectFile::Status status = PTProjectFile::load(projectFile, content, &error);
    // Only an unopenable file fails; other statuses are logged and whatever content was loaded is
    // still used.
    if (status == PTProjectFile::Status::CannotOpen) {
        qDebug() << "[PTData] loadProject ERROR opening project";
        return -1;
    }
    if (status != PTProjectFile::Status::Ok)
        qWarning() << "[PTMerge] threadReadLogDataFromZTE" << projectFile << error;
    // The stored photo names belong to the old photo set and are dropped.
    for (const PTTag &tag : qAsConst(content.tags)) {
        table.latitude.append(tag.latitude);
        table.longitude.append(tag.longitude);
        table.relativeHeight.append(tag.relativeHeight);
        table.absoluteHeight.append(tag.absoluteHeight);
        table.pitch.append(tag.pitch);
        table.roll.append(tag.roll);
        table.yaw.append(tag.yaw);
        table.time.append(tag.time);
        table.tagValue.append(tag.tagValue);
        table.enabled.append(tag.enabled);
    }
    qDebug().noquote() << QStringLiteral("[PTData] loadProject return version %1").arg(content.version);
    return table.count();
}

QStringList imagePatterns(int imageType)
{
    switch (imageType) {
    case Tiff:
        // The TIFF list also matches upper-case .JPG files, which makeThumbnail handles by
        // checking the file's first bytes.
        return {"*.tif", "*.tiff", "*.JPG"};
    case Arw:
        return {"*.arw", "*.ARW"};
    default:
        return {"*.jpg", "*.jpeg", "*.JPG"};
    }
}

// accuracy is 1 for the EXIF original time and 4 for a file time; an empty or unparsable EXIF time
// falls back to the birth time, then to the last change.
QDateTime captureTime(const QString &path, int *accuracy)
{
    ExifHandler exif;
    exif.loadExif(path);
    const QString text = exif.getDateTimeOriginalString();
    qDebug() << "Exif-Date" << text;
    if (!text.isEmpty()) {
        const QDateTime t = exif.getDateTimeOriginal();
        if (t.isValid()) {
            *accuracy = 1;
            return t;
        }
    }
    // Most Linux file systems report no birth time through Qt.
    const QFileInfo info(path);
    QDateTime t = info.birthTime();
    if (!t.isValid())
        t = info.lastModified();
    *accuracy = 4;
    return t;
}

int readPhotos(const QString &folder, int imageType, PTPhotoTable &table, const CancelCheck &cancel,
               const Progress &progress)
{
    qDebug() << "[PTMerge] threadReadImageData " << folder;
    QDir dir(folder);
    // A missing or unreadable folder gives 0, the same as an empty folder or a cancel.
    if (!dir.exists() || !dir.isReadable())
        return 0;
    const QStringList files = dir.entryList(imagePatterns(imageType), QDir::Files | QDir::NoDotAndDotDot
                                                | QDir::Readable, QDir::Name);
    if (stepCancelled(cancel))
        return 0;
    qDebug().noquote() << QStringLiteral("[PTMerge] threadReadImageData jpegList.count %1").arg(files.size());
    const int n = files.size();
    for (int i = 0; i < n; ++i) {
        if (stepCancelled(cancel))
            return 0;
        // Reported before each photo from 0, so the last report is n - 1 of n.
        reportStep(progress, i, n);
        int accuracy = 4;
        const QDateTime t = captureTime(dir.absoluteFilePath(files[i]), &accuracy);
        // Checked again after the slow EXIF read; a photo is only added with all three of its
        // columns.
        if (stepCancelled(cancel))
            return 0;
        table.fileName.append(files[i]);
        table.time.append(t);
        table.accuracy.append(accuracy);
    }
    return n;
}

void sortPhotos(PTPhotoTable &table, const CancelCheck &cancel)
{
    // Bubble sort that moves all three columns together and ends each pass at its last swap. E.g.
    // times 3,1,2: the first pass swaps twice and ends at i = 1; the second swaps nothing and end
    // becomes 0. Only a strictly earlier time swaps, so the sort is stable; a cancel leaves the
    // table part-sorted.
    int end = table.count() - 1;
    while (end > 0) {
        int lastSwap = 0;
        for (int i = 0; i < end; ++i) {
            if (stepCancelled(cancel))
                return;
            if (table.time[i + 1] < table.time[i]) {
                table.fileName.swapItemsAt(i, i + 1);
                std::swap(table.time[i], table.time[i + 1]);
                std::swap(table.accuracy[i], table.accuracy[i + 1]);
                lastSwap = i;
            }
        }
        end = lastSwap;
    }
}

QStringList matchedNames(const QVector<int> &assignment, const PTPhotoTable &photos)
{
    QStringList names;
    // One name per assignment entry; a negative or out-of-range photo index gives an empty name,
    // which the copy and thumbnail steps skip.
    for (int photo : assignment)
        names.append(photo >= 0 && photo < photos.count() ? photos.fileName[photo] : QString());
    return names;
}

int copyPhotos(const QString &photoFolder, const QString &projectFolder, const QStringList &names,
               bool removeOldPhotos, const CancelCheck &cancel, const Progress &progress, bool *changed,
               QString *error)
{
    if (changed)
        *changed = false;
    // In the projects folder only: one on a drive that is gone stays gone.
    const QString why = AtomicFile::makeFolders(QFileInfo(projectFolder).absolutePath(), projectFolder);
    if (!why.isEmpty()) {
        if (error)
            *error = AtomicFile::failureText(projectFolder, why);
        return -1;
    }
    QDir project(projectFolder);
    if (removeOldPhotos) {
        // Photos left from an earlier copy are deleted first; *changed turns true before the first
        // deletion.
        const QStringList old = project.entryList({"*.JPG", "*.jpg", "*.TIFF", "*.tiff", "*.TIF", "*.tif"},
                                                  QDir::Files);
        for (const QString &name : old) {
            if (changed)
                *changed = true;
            project.remove(name);
        }
    }
    const int n = names.size();
    for (int i = 0; i < n; ++i) {
        // An empty name is an unmatched trigger: it gets no copy and no progress report.
        if (names[i].isEmpty())
            continue;
        if (stepCancelled(cancel))
            return 0;
        reportStep(progress, i, n);
        // Set before the copy, so a copy that fails part-way still counts as a change.
        if (changed)
            *changed = true;
        // A failed copy stops the step with -2 and leaves the photos copied so far in place; the
        // error pointer is passed on to the copy.
        if (!PTPhotoFile::copy(photoFolder + QLatin1Char('/') + names[i],
                               projectFolder + QLatin1Char('/') + names[i], error))
            return -2;
    }
    return 1;
}

QString thumbName(const QString &photoName, int imageType)
{
    if (imageType != Jpeg && imageType != Tiff)
        return QString();
    return PTProjectFile::previewName(photoName, imageType);
}

namespace {

int makeThumbnail(const QString &projectFolder, const QString &name, int imageType, QString *error,
                  bool *damaged)
{
    constexpr int Width = 600;
    const QString source = projectFolder + QLatin1Char('/') + name;
    const QString target = projectFolder + QLatin1Char('/') + thumbName(name, imageType);
    // A TIFF job takes the folder's JPEGs too.
    auto isJpegFile = [&source] {
        QFile f(source);
        return f.open(QIODevice::ReadOnly) && PTPhotoImage::isJpeg(f.read(3));
    };
    PTPhotoImage::Decoded decoded;
    if (imageType == Jpeg || (imageType == Tiff && isJpegFile())) {
        // Decoded once at the thumbnail's size; the decoder tells whether
        // the photo's image data is whole.
        decoded = PTPhotoImage::readScaled(source, Width);
        if (decoded.condition == PTPhotoImage::Condition::Damaged)
            qWarning() << "[PTMerge] the image data of" << source << "is damaged:" << decoded.reason;
    } else if (imageType == Tiff) {
        decoded.image = QImage(source);
        if (!decoded.image.isNull()) {
            decoded.image = decoded.image.scaledToWidth(Width, Qt::FastTransformation);
            decoded.condition = PTPhotoImage::Condition::Good;
        }
    } else {
        return 1;
    }
    if (decoded.condition == PTPhotoImage::Condition::Unreadable) {
        qWarning() << "failed to open image:" << source << decoded.reason;
        // An unreadable TIFF fails the step with -1; an unreadable JPEG still gets a 600 by 400
        // red preview.
        if (imageType == Tiff) {
            if (error)
                *error = AtomicFile::failureText(source, QStringLiteral("the image could not be read"));
            return -1;
        }
        // A JPEG that cannot be decoded at all gets a red stand-in.
        decoded.image = QImage(Width, 400, QImage::Format_RGB888);
        decoded.image.fill(QColor("red"));
    }
    *damaged = decoded.condition != PTPhotoImage::Condition::Good;
    if (!PTPhotoImage::savePreview(decoded.image, target, decoded.condition, error)) {
        qWarning() << "failed to save image:" << target;
        return -2;
    }
    return 1;
}

}  // namespace

int makeThumbnails(const QString &projectFolder, const QStringList &names, int imageType,
                   const CancelCheck &cancel, const Progress &progress, int threads, QString *error,
                   QStringList *damaged)
{
    const int n = names.size();
    // Even with nothing to do, a cancel (0) is still told apart from success (1).
    if (n == 0 || (imageType != Jpeg && imageType != Tiff))
        return stepCancelled(cancel) ? 0 : 1;
    constexpr int kNotRun = 2;
    // Each slot starts as kNotRun; a slot left so after a stop is neither success nor failure,
    // since only negative results fail below.
    std::vector<int> results(n, kNotRun);
    std::vector<QString> errors(n);
    std::vector<char> notGood(n, 0);
    std::atomic<int> started{0};
    std::atomic<bool> stop{false};
    // Each index is taken by one runner only, so results, errors and notGood need no lock. stop is
    // shared, so a cancel or the first failure keeps later photos from starting.
    auto one = [&](int i) {
        if (stop.load())
            return;
        // started counts photos begun in any thread, so reports run 0..n-1 in start order and may
        // come from pool threads.
        reportStep(progress, started++, n);
        if (stepCancelled(cancel)) {
            stop = true;
            return;
        }
        bool bad = false;
        results[i] = names[i].isEmpty() ? 1 : makeThumbnail(projectFolder, names[i], imageType, &errors[i], &bad);
        notGood[i] = bad;
        if (results[i] != 1)
            stop = true;
    };
    // A count of 1 runs the photos in the calling thread; a positive count caps the pool; 0 or
    // less keeps the pool's default.
    if (threads == 1) {
        for (int i = 0; i < n; ++i)
            one(i);
    } else {
        // Decoding and encoding dominate; each photo is independent. Photos
        // are taken in name order by as many runners as there are cores.
        QThreadPool pool;
        if (threads > 0)
            pool.setMaxThreadCount(threads);
        std::atomic<int> next{0};
        // One runner per pool thread, each taking the next unclaimed index until it passes n.
        for (int r = 0; r < pool.maxThreadCount(); ++r)
            pool.start(QRunnable::create([&] {
                for (int i = next++; i < n; i = next++)
                    one(i);
            }));
        // Must finish before the results are read and before the locals that the runners capture
        // by reference go out of scope.
        pool.waitForDone();
    }
    if (stepCancelled(cancel))
        return 0;
    // The lowest failing index is reported, not the first failure in time.
    for (int i = 0; i < n; ++i) {
        if (results[i] < 0) {
            if (error)
                *error = errors[i];
            return results[i];
        }
    }
    // Damaged names are only added when no photo failed, and never twice.
    if (damaged)
        for (int i = 0; i < n; ++i)
            if (notGood[i] && !damaged->contains(names[i]))
                damaged->append(names[i]);
    return 1;
}

int writeProject(const QString &projectFolder, const QString &name, int imageType, const PTTriggerTable &triggers,
                 const QStringList &names, const CancelCheck &cancel, QString *error)
{
    qDebug() << "[PTData] createProject " << name;
    // In the projects folder only: one on a drive that is gone stays gone.
    const QString why = AtomicFile::makeFolders(QFileInfo(projectFolder).absolutePath(), projectFolder);
    if (!why.isEmpty()) {
        if (error)
            *error = AtomicFile::failureText(projectFolder, why);
        return -1;
    }
    QVector<PTTag> tags;
    tags.reserve(triggers.count());
    for (int i = 0; i < triggers.count(); ++i) {
        if (stepCancelled(cancel))
            return 0;
        PTTag tag;
        // Trigger i gets names[i]; with fewer names than triggers the rest get an empty name, and
        // an empty list leaves every tag without a photo.
        tag.imageName = names.isEmpty() ? QString() : names.value(i);
        tag.latitude = triggers.latitude[i];
        tag.longitude = triggers.longitude[i];
        tag.relativeHeight = triggers.relativeHeight[i];
        tag.absoluteHeight = triggers.absoluteHeight[i];
        tag.pitch = triggers.pitch[i];
        tag.roll = triggers.roll[i];
        tag.yaw = triggers.yaw[i];
        tag.time = triggers.time[i];
        tag.tagValue = triggers.tagValue[i];
        tag.enabled = triggers.enabled[i];
        tags.append(tag);
    }
    const QString path = QDir::toNativeSeparators(projectFolder + QLatin1Char('/') + name + QStringLiteral(".zpt"));
    // Checked once more after the tags are built, so a cancel at this point writes no file.
    if (stepCancelled(cancel))
        return 0;
    QString reason;
    if (!PTProjectFile::save(path, imageType, tags, &reason)) {
        qWarning() << "[PTData] createProject zptfile error opening " << path;
        if (error)
            *error = AtomicFile::failureText(path, reason);
        return -2;
    }
    qDebug() << "[PTData] createProject finished";
    return 1;
}

}  // namespace PTSteps
