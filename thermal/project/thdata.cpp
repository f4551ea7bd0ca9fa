/*
 * Holds one thermal project in memory as parallel per-image lists and moves it to and from the
 * project file through THProjectFile and AtomicFile. Opening is split in two: read() touches the
 * drive and yields an immutable Read, and openProject() turns that Read into list entries. Saving
 * runs the other way: content() snapshots the lists and write() puts them on the drive. The
 * editing methods and slots act on the image at currentIndex and do nothing when hasCurrent() is
 * false. The object owns every point list and rectangle list it holds, and every rectangle in
 * them.
 */
#include "thermal/project/thdata.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include "atomicfile/atomicfile.h"
#include "thermal/araheader.h"
#include "thermal/project/thermalpaths.h"
#include "thermal/project/thprojectfile.h"

THData::THData(QObject *parent) : QObject(parent)
{
    qDebug() << "[THData] Constructor";
}

THData::~THData()
{
    // The point lists, the rectangle lists and the rectangles inside them were allocated by
    // appendImage(), openProject() or addRect(), and are deleted here.
    qDeleteAll(pointLists);
    for (QList<QRectF *> *rects : qAsConst(rectLists)) {
        qDeleteAll(*rects);
        delete rects;
    }
}

void THData::appendImage(const QString &fileName, bool on, int min, int max, int type)
{
    // Every list gets exactly one entry so the lists keep the same length; the point and rectangle
    // lists start empty, and the second file name and report texts start as empty strings.
    imageFileNames << fileName;
    secondFileNames << QString();
    enabled << on;
    scaleMin << min;
    scaleMax << max;
    measurementType << type;
    pointLists << new THDataPointList;
    rectLists << new QList<QRectF *>;
    reportTitles << QString();
    reportTexts << QString();
}

struct THData::Read {
    bool exists = false;
    THProjectFile::Status status = THProjectFile::Ok;
    THProjectFileContent content;
};

std::shared_ptr<const THData::Read> THData::read(const QString &name)
{
    // The result is handed out as a pointer to const so it can cross to another thread without
    // being changed there. When the file is absent, status stays Ok and content stays empty; only
    // exists tells the two cases apart.
    auto r = std::make_shared<Read>();
    const QString path = ThermalPaths::projectFilePath(name);
    r->exists = QFileInfo::exists(path);
    if (r->exists)
        r->status = THProjectFile::readFile(path, &r->content);
    return r;
}

int THData::openProject(const QString &name)
{
    return openProject(name, *read(name));
}

int THData::openProject(const QString &name, const Read &read)
{
    qDebug().noquote() << QStringLiteral("[THData] openProject %1").arg(name);
    const QString path = ThermalPaths::projectFilePath(name);
    // projectName is set even when opening fails; projectFile, imageFolder and the image lists
    // change only when the file was read.
    projectName = name;
    m_openError.clear();
    if (!read.exists) {
        m_openError = AtomicFile::failureText(path, AtomicFile::systemReason(ENOENT));
        return 1;
    }
    const THProjectFileContent &content = read.content;
    const THProjectFile::Status status = read.status;
    if (status != THProjectFile::Ok) {
        qWarning().noquote() << QStringLiteral("[THData] openProject %1: %2")
                                    .arg(path, THProjectFile::statusText(status));
        m_openError = AtomicFile::failureText(path, THProjectFile::statusText(status));
        return 2;
    }
    projectFile = path;
    imageFolder = ThermalPaths::imageFolderPath(name);
    // Images are appended to the lists as they stand, with nothing cleared first. Each one is
    // added with appendImage(), and its remaining fields are then written into the last entry of
    // each list.
    for (const THImageRecord &img : qAsConst(content.images)) {
        appendImage(img.fileName, img.enabled, img.scaleMin, img.scaleMax, img.measurementType);
        secondFileNames.last() = img.secondFileName;
        *pointLists.last() = img.points;
        for (const QRectF &r : img.rects)
            rectLists.last()->append(new QRectF(r));
        reportTitles.last() = img.reportTitle;
        reportTexts.last() = img.reportText;
    }
    return 100;
}

bool THData::saveCurrentProject(QString *error)
{
    qDebug() << "[THData] saveCurrentProject";
    // Both steps run here, on the calling thread, so this touches the drive wherever it is called.
    const QString failure = write(projectFile, content());
    if (failure.isEmpty())
        return true;
    if (error)
        *error = failure;
    return false;
}

THProjectFileContent THData::content() const
{
    THProjectFileContent content;
    // The time stored is the moment the snapshot is taken, not the moment the file is written.
    content.written = QDateTime::currentDateTime();
    content.secondCount = imageCount();
    for (int i = 0; i < imageCount(); ++i) {
        THImageRecord img;
        // value(i) returns a default for any list shorter than imageFileNames: an empty string, 0,
        // true for enabled, and a null pointer for points and rectangles, which are then skipped.
        img.fileName = imageFileNames.value(i);
        img.secondFileName = secondFileNames.value(i);
        img.enabled = enabled.value(i, true);
        img.scaleMin = scaleMin.value(i);
        img.scaleMax = scaleMax.value(i);
        img.measurementType = measurementType.value(i);
        if (THDataPointList *p = pointLists.value(i))
            img.points = *p;
        if (QList<QRectF *> *rects = rectLists.value(i))
            for (const QRectF *r : qAsConst(*rects))
                img.rects << *r;
        img.reportTitle = reportTitles.value(i);
        img.reportText = reportTexts.value(i);
        content.images << img;
    }
    return content;
}

QString THData::write(const QString &file, const THProjectFileContent &content,
                      const std::function<bool()> &mayCommit)
{
    // This text stays the result when file is empty, and no write is attempted.
    QString failure = QStringLiteral("the project has no file");
    bool withdrawn = false;
    if (!file.isEmpty()) {
        const AtomicFile::Written written = AtomicFile::write(file, [&](QIODevice &device) {
            if (!THProjectFile::write(device, content))
                return false;
            // The caller's check runs after the content has been serialized. A false from it makes
            // the callback fail, which counts as a withdrawal rather than an error, so no warning
            // is logged for it.
            withdrawn = mayCommit && !mayCommit();
            return !withdrawn;
        });
        if (written)
            return QString();
        failure = AtomicFile::failureText(file, written);
    }
    if (!withdrawn)
        qWarning().noquote() << "[THData] saveCurrentProject" << failure;
    return failure;
}

QString THData::removeCurrentIndex()
{
    qDebug().noquote() << QStringLiteral("[THData] removeCurrentIndex %1").arg(currentIndex);
    // With no current image nothing changes, and the empty path tells the caller there is no copy
    // to delete.
    if (!hasCurrent())
        return QString();
    const int i = currentIndex;
    // The path is built before the file name leaves the list.
    const QString file = imagePath(i);
    imageFileNames.removeAt(i);
    secondFileNames.removeAt(i);
    enabled.removeAt(i);
    scaleMin.removeAt(i);
    scaleMax.removeAt(i);
    measurementType.removeAt(i);
    // Owned entries are taken out and deleted, and the plain entries are removed at the same
    // index, so the lists stay parallel.
    delete pointLists.takeAt(i);
    QList<QRectF *> *rects = rectLists.takeAt(i);
    qDeleteAll(*rects);
    delete rects;
    reportTitles.removeAt(i);
    reportTexts.removeAt(i);
    return file;
}

QString THData::deleteImageFile(const QString &path)
{
    QFile file(path);
    // A file that is already missing counts as deleted, so a second delete reports no failure.
    if (file.remove() || !file.exists())
        return QString();
    qWarning().noquote() << "[THData] cannot delete" << path << ":" << file.errorString();
    return AtomicFile::failureText(path, file.errorString());
}

QString THData::imagePath(int index) const
{
    // An index out of range gives an empty file name, so the result is the folder path with a
    // trailing native separator.
    return imageFolder + QDir::separator() + imageFileNames.value(index);
}

QString THData::getDateTimeString(int index) const
{
    qDebug().noquote() << QStringLiteral("[THData] getDateTimeString %1").arg(index);
    // An index out of range returns an empty string without touching the drive.
    if (index < 0 || index >= imageCount())
        return QString();
    return dateTimeStringOf(imagePath(index));
}

QString THData::dateTimeStringOf(const QString &path)
{
    QFile file;
    if (!AtomicFile::openToRead(file, path))
        return QString();
    // Only the header block is read. The capture time comes from its GPS week and the millisecond
    // within that week, formatted to the minute.
    const AraHeader header(file.read(AraHeader::blockSize));
    const int ms = int(header.gpsTimeOfWeek());
    return QDateTime(gpsWeekToDate(header.gpsWeek(), ms), gpsMsToTime(ms))
        .toString(QStringLiteral("yyyy-MM-dd hh:mm"));
}

void THData::applyCurrentScaleToAll()
{
    // Without a current image, every image gets the limits 0 to 0.
    const int min = hasCurrent() ? scaleMin[currentIndex] : 0;
    const int max = hasCurrent() ? scaleMax[currentIndex] : 0;
    for (int i = 0; i < imageCount(); ++i) {
        scaleMin[i] = min;
        scaleMax[i] = max;
    }
}

void THData::setCurrentIndex(int index)
{
    currentIndex = index;
}

void THData::setCurrentImageRawData(const QByteArray &raw, const QSize &size)
{
    qDebug().noquote() << QStringLiteral("[THData] setCurrentImageRawData %1").arg(raw.size());
    currentRawData = raw;
    currentImageSize = size;
}

void THData::setCurrentMeasurementType(int type)
{
    if (hasCurrent())
        measurementType[currentIndex] = type;
}

QString THData::currentReportTitle() const
{
    return hasCurrent() ? reportTitles[currentIndex] : QString();
}

QString THData::currentReportText() const
{
    return hasCurrent() ? reportTexts[currentIndex] : QString();
}

void THData::setCurrentReportTitle(const QString &title)
{
    if (hasCurrent())
        reportTitles[currentIndex] = title;
}

void THData::setCurrentReportText(const QString &text)
{
    if (hasCurrent())
        reportTexts[currentIndex] = text;
}

THDataPointList *THData::currentPointList() const
{
    return hasCurrent() ? pointLists[currentIndex] : nullptr;
}

QList<QRectF *> *THData::currentRectList() const
{
    return hasCurrent() ? rectLists[currentIndex] : nullptr;
}

int THData::addRect(QPointF corner1, QPointF corner2)
{
    QList<QRectF *> *rects = currentRectList();
    if (!rects)
        return 0;
    // The rectangle is normalized so its width and height are not negative, whichever corner came
    // first. The returned count is the new rectangle's 1-based number, for example 3 when two
    // existed.
    rects->append(new QRectF(QRectF(corner1, corner2).normalized()));
    return rects->size();
}

void THData::removeRect(int number)
{
    QList<QRectF *> *rects = currentRectList();
    // number is 1-based, as addRect() returns it. With rectangles 1 to 3, removeRect(2) deletes
    // the second one and the third becomes number 2.
    if (!rects || number < 1 || number > rects->size())
        return;
    delete rects->takeAt(number - 1);
}

void THData::minmaxUpdated(QPoint minmax)
{
    if (!hasCurrent())
        return;
    // x carries the minimum and y the maximum.
    scaleMin[currentIndex] = minmax.x();
    scaleMax[currentIndex] = minmax.y();
}

void THData::pointValuesChanged(int id, QPointF newKoord, double newValue, int orient)
{
    qDebug() << "[THData] pointValuesChanged" << id;
    // Each point slot forwards to the current image's point list and is ignored when no image is
    // current.
    if (THDataPointList *p = currentPointList())
        p->changeFullPoint(id, newKoord, orient, newValue);
}

void THData::newPointAdded(int id, QPointF koord, double value, int orient)
{
    qDebug() << "[THData] newPointAdded" << id;
    if (THDataPointList *p = currentPointList())
        p->appendFullPoint(id, koord, orient, value);
}

void THData::orientChanged(int id, int orient)
{
    qDebug() << "[THData] orientChanged" << id;
    if (THDataPointList *p = currentPointList())
        p->changeOrient(id, orient);
}

void THData::idNumberChanged(int oldId, int newId)
{
    qDebug() << "[THData] idNumberChanged" << oldId << newId;
    if (THDataPointList *p = currentPointList())
        p->changeID(oldId, newId);
}

void THData::pointDeleted(int id)
{
    qDebug() << "[THData] pointDeleted" << id;
    if (THDataPointList *p = currentPointList())
        p->deletePoint(id);
}
