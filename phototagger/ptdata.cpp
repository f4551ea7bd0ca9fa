/*
 * Keeps one project as parallel per-tag lists and moves it between memory and the project file.
 * read() gathers the file's content and damaged-photo set without touching the object,
 * loadProject() takes that in through appendTag(), and updateZPTFile() writes tags() back. The
 * name list may be shorter than the tag lists, so lookups by index go through getImageName(),
 * which gives an empty name out of range. A mutex-guarded flag carries cancellation between
 * threads.
 */
#include "phototagger/ptdata.h"

#include <QDebug>
#include <QMutexLocker>

#include "atomicfile/atomicfile.h"
#include "phototagger/ptphotoimage.h"
#include "phototagger/ptprojectmerge.h"

PTData::PTData(QObject *parent) : QObject(parent)
{
    qDebug() << "[PTData] Constructor";
}

PTData::~PTData() = default;

// Copies field by field but leaves out the write error and the cancel flag, so the copy starts
// uncancelled. The caller owns the returned object, which has no parent.
PTData *PTData::copy() const
{
    auto *c = new PTData;
    c->m_projectName = m_projectName;
    c->m_projectFile = m_projectFile;
    c->m_loadStatus = m_loadStatus;
    c->m_error = m_error;
    c->m_latitude = m_latitude;
    c->m_longitude = m_longitude;
    c->m_relHeight = m_relHeight;
    c->m_absHeight = m_absHeight;
    c->m_pitch = m_pitch;
    c->m_roll = m_roll;
    c->m_yaw = m_yaw;
    c->m_time = m_time;
    c->m_tagValue = m_tagValue;
    c->m_enabled = m_enabled;
    c->m_imageNames = m_imageNames;
    c->m_damaged = m_damaged;
    c->m_absoluteHeight = m_absoluteHeight;
    c->m_heightOffset = m_heightOffset;
    c->m_imageType = m_imageType;
    return c;
}

QString PTData::getProjectPath() const { return PTProjectFile::projectFolder(m_projectName); }

QString PTData::photoPath(const QString &imageName) const
{
    return getProjectPath() + QLatin1Char('/') + imageName;
}

// Reads and takes in on the calling thread; the two-step form lets the read run elsewhere.
int PTData::loadProject(const QString &name)
{
    return loadProject(name, read(name));
}

PTData::Read PTData::read(const QString &name)
{
    // A merge cut off before ends first: the project is read whole.
    PTProjectMerge::finishInterrupted();
    // Status stays CannotOpen unless load() sets it, and the damaged set is worked out only for a
    // file read Ok.
    Read r;
    r.status = PTProjectFile::load(PTProjectFile::projectFilePath(name), r.content, &r.error);
    if (r.status == PTProjectFile::Status::Ok) {
        QStringList names;
        for (const PTTag &t : qAsConst(r.content.tags))
            names << t.imageName;
        r.damaged = damagedPhotos(PTProjectFile::projectFolder(name), r.content.imageType, names);
    }
    return r;
}

int PTData::loadProject(const QString &name, const Read &read)
{
    qDebug() << "[PTData] loadProject " << name;
    // These two are cleared here because clear() leaves names and damage marks alone.
    m_imageNames.clear();
    m_damaged.clear();
    clear();
    m_projectName = name;
    m_projectFile = PTProjectFile::projectFilePath(name);
    m_error = read.error;

    const PTProjectContent &content = read.content;
    // CannotOpen and ForeignOrDamaged return at once with empty lists. UnknownVersion also leaves
    // the lists empty but returns the file's version, so only loadStatus() tells it from a loaded
    // project.
    switch (read.status) {
    case PTProjectFile::Status::CannotOpen:
        qDebug() << "[PTData] loadProject ERROR opening project";
        m_loadStatus = CannotOpen;
        return 0;
    case PTProjectFile::Status::ForeignOrDamaged:
        qDebug() << "[PTData] loadProject foreign or damaged file:" << m_error;
        m_loadStatus = ForeignOrDamaged;
        return -1;
    case PTProjectFile::Status::UnknownVersion:
        m_loadStatus = UnknownVersion;
        break;
    case PTProjectFile::Status::Ok:
        m_loadStatus = Loaded;
        m_imageType = content.imageType;
        for (const PTTag &t : qAsConst(content.tags))
            appendTag(t);
        m_damaged = read.damaged;
        break;
    }
    qDebug() << QStringLiteral("[PTData] loadProject return version %1").arg(content.version);
    return content.version;
}

bool PTData::updateZPTFile()
{
    qDebug() << "[PTData] updateZPTFile";
    // Unless the last load succeeded the tag lists are empty, and saving them would replace the
    // file with no tags.
    if (m_loadStatus != Loaded) {
        m_error = QStringLiteral("the project was not loaded");
        qDebug() << "[PTData] updateZPTFile refused:" << m_error;
        return false;
    }
    m_error.clear();
    QString reason;
    if (!PTProjectFile::save(m_projectFile, m_imageType, tags(), &reason)) {
        m_error = AtomicFile::failureText(m_projectFile, reason);
        qDebug() << "[PTData] updateZPTFile failed:" << m_error;
        return false;
    }
    qDebug() << "[PTData] updateZPTFile finished";
    return true;
}

bool PTData::isPhotoDamaged(int i) const
{
    const QString image = getImageName(i);
    return !image.isEmpty() && m_damaged.contains(image);
}

void PTData::readPhotoConditions()
{
    m_damaged = damagedPhotos(getProjectPath(), m_imageType, m_imageNames);
}

QSet<QString> PTData::damagedPhotos(const QString &projectFolder, int imageType, const QStringList &imageNames)
{
    QSet<QString> damaged;
    // Only JPEG and TIFF projects have previews; other types never report damage.
    if (imageType != PTImageJpeg && imageType != PTImageTiff)
        return damaged;  // no previews
    for (const QString &image : imageNames)
        if (!image.isEmpty()
            && PTPhotoImage::previewSaysDamaged(projectFolder + QLatin1Char('/')
                                                + PTProjectFile::previewName(image, imageType)))
            damaged.insert(image);
    return damaged;
}

QString PTData::getTimeText(int i) const
{
    return m_time.at(i).toString(QStringLiteral("yyyy-MM-dd  hh:mm:ss"));
}

QString PTData::getImageName(int i) const
{
    return i >= 0 && i < m_imageNames.size() ? m_imageNames.at(i) : QString();
}

QString PTData::getHeightText(int i) const
{
    // Six significant digits: 123.4567 becomes "123.457m".
    return QString::number(m_relHeight.at(i), 'g', 6) + QLatin1Char('m');
}

QString PTData::getPitchText(int i) const
{
    // U+00B0 is the degree sign: 12.5 becomes "12.5°".
    return QString::number(m_pitch.at(i), 'g', 6) + QChar(0x00B0);
}

QString PTData::getRollText(int i) const
{
    return QString::number(m_roll.at(i), 'g', 6) + QChar(0x00B0);
}

QString PTData::getYawText(int i) const
{
    return QString::number(m_yaw.at(i), 'g', 6) + QChar(0x00B0);
}

double PTData::exportHeight(int i) const
{
    // Absolute mode ignores the offset. Otherwise relative 50 with offset 12.5 gives 62.5.
    return m_absoluteHeight ? m_absHeight.at(i) : m_relHeight.at(i) + m_heightOffset;
}

bool PTData::isExported(int i) const
{
    // Checks m_enabled's bounds itself, unlike isEnabled().
    return !getImageName(i).isEmpty() && i < m_enabled.size() && m_enabled.at(i);
}

PTTag PTData::tag(int i) const
{
    PTTag t;
    t.imageName = getImageName(i);
    t.latitude = m_latitude.at(i);
    t.longitude = m_longitude.at(i);
    t.relativeHeight = m_relHeight.at(i);
    t.absoluteHeight = m_absHeight.at(i);
    t.pitch = m_pitch.at(i);
    t.roll = m_roll.at(i);
    t.yaw = m_yaw.at(i);
    t.time = m_time.at(i);
    t.tagValue = m_tagValue.at(i);
    t.enabled = m_enabled.at(i);
    return t;
}

QVector<PTTag> PTData::tags() const
{
    QVector<PTTag> list;
    // The count follows m_latitude, which appendTag() and clear() keep in step with the other
    // value lists.
    list.reserve(m_latitude.size());
    for (int i = 0; i < m_latitude.size(); ++i)
        list.append(tag(i));
    return list;
}

void PTData::appendTag(const PTTag &t)
{
    // Names may be short after clear(); keep them in step with the tags.
    const int index = m_latitude.size();
    while (m_imageNames.size() < index)
        m_imageNames.append(QString());
    // With three tags and one name, two empty names pad the list, and the new name then goes to
    // index 3. A longer list has its entry at that index overwritten instead.
    if (m_imageNames.size() == index)
        m_imageNames.append(t.imageName);
    else
        m_imageNames[index] = t.imageName;
    m_latitude.append(t.latitude);
    m_longitude.append(t.longitude);
    m_relHeight.append(t.relativeHeight);
    m_absHeight.append(t.absoluteHeight);
    m_pitch.append(t.pitch);
    m_roll.append(t.roll);
    m_yaw.append(t.yaw);
    m_time.append(t.time);
    m_tagValue.append(t.tagValue);
    m_enabled.append(t.enabled);
}

void PTData::swapImages(int i, int j)
{
    // Pads with empty names so both indices exist before the swap.
    while (m_imageNames.size() <= qMax(i, j))
        m_imageNames.append(QString());
    m_imageNames.swapItemsAt(i, j);
}

void PTData::clearImageNames()
{
    // Leaves one empty name per tag, keeping names in step with the tags.
    m_imageNames.clear();
    addEmptyImages();
}

void PTData::addEmptyImages()
{
    qDebug() << "[PTData] addEmptyImages";
    // Appends to whatever names exist; only after a cleared list does the count match the tags.
    for (int i = 0; i < m_latitude.size(); ++i)
        m_imageNames.append(QString());
}

void PTData::clear()
{
    m_latitude.clear();
    m_longitude.clear();
    m_relHeight.clear();
    m_absHeight.clear();
    m_pitch.clear();
    m_roll.clear();
    m_yaw.clear();
    m_time.clear();
    m_tagValue.clear();
    m_enabled.clear();
}

// Reads rationals like "7/2" (3.5) or plain numbers. A zero or unreadable denominator, an
// unreadable numerator or unreadable text gives 0.0. Only the first two parts count, so "1/2/3"
// gives 0.5.
double PTData::rationalToDouble(const QString &text)
{
    if (text.contains(QLatin1Char('/'))) {
        const QStringList parts = text.split(QLatin1Char('/'));
        bool okA = false, okB = false;
        const double a = parts.value(0).trimmed().toDouble(&okA);
        const double b = parts.value(1).trimmed().toDouble(&okB);
        if (!okB || b == 0.0)
            return 0.0;
        return okA ? a / b : 0.0;
    }
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok ? v : 0.0;
}

void PTData::cancelop()
{
    qDebug() << "[PTData] cancelop";
    // The flag is set and read from different threads, so each access takes the mutex.
    QMutexLocker lock(&m_mutex);
    m_cancel = true;
}

bool PTData::isCancelled() const
{
    QMutexLocker lock(&m_mutex);
    return m_cancel;
}

void PTData::clearCancel()
{
    QMutexLocker lock(&m_mutex);
    m_cancel = false;
}
