// Photos entering the project (addImage) and leaving it with geotags
// (copyFiles).
#include <QColor>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QMutexLocker>
#include <QRunnable>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include "atomicfile/atomicfile.h"
#include "phototagger/ptdata.h"
#include "phototagger/ptgeotag.h"
#include "phototagger/ptphotofile.h"
#include "phototagger/ptphotoimage.h"

namespace {
constexpr int PreviewWidth = 1280;

// True when both files hold the same bytes.
bool sameBytes(const QString &a, const QString &b)
{
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    while (!fa.atEnd()) {
        const QByteArray block = fa.read(1 << 20);
        if (block.isEmpty() || block != fb.read(block.size()))
            return false;
    }
    return fa.error() == QFileDevice::NoError && fb.error() == QFileDevice::NoError;
}
}  // namespace

bool PTData::addImage(const QString &path, int position, QString *error)
{
    if (position < 0 || position >= getCount())
        return false;
    if (!getImageName(position).isEmpty()) {
        qDebug() << QStringLiteral("[PTData] Warning: Not overwriting existing image at position %1.")
                        .arg(position);
        return false;
    }
    qDebug() << QStringLiteral("[PTData] addImage %1 to position %2").arg(path).arg(position);
    const QString fileName = QFileInfo(path).fileName();
    const QString destination = photoPath(fileName);
    if (!PTPhotoFile::copy(path, destination, error)) {  // never replaces a file
        // The very same photo, copied by an add that was cut off before the
        // project listed it, is taken as it is: otherwise it would block the
        // name for good.
        if (!sameBytes(path, destination))
            return false;
        if (error)
            error->clear();
    }

    if (m_imageType == PTImageJpeg || m_imageType == PTImageTiff) {
        // Decoded once, straight at the preview size; the decoder tells
        // whether the photo's image data is whole.
        PTPhotoImage::Decoded preview = PTPhotoImage::readScaled(destination, PreviewWidth);
        if (preview.condition == PTPhotoImage::Condition::Unreadable) {
            qDebug() << "failed to open image:" << destination;
            qDebug() << preview.reason;
            preview.image = QImage(PreviewWidth, 960, QImage::Format_RGB888);
            preview.image.fill(QColor(QStringLiteral("red")));
        } else if (preview.condition == PTPhotoImage::Condition::Damaged) {
            qWarning() << "[PTData] addImage: the image data of" << destination << "is damaged:" << preview.reason;
        }
        // A photo without its preview is not added: the copy goes again.
        if (!PTPhotoImage::savePreview(preview.image,
                                       photoPath(PTProjectFile::previewName(fileName, m_imageType)),
                                       preview.condition, error)) {
            QFile::remove(destination);
            return false;
        }
        if (preview.condition == PTPhotoImage::Condition::Good)
            m_damaged.remove(fileName);
        else
            m_damaged.insert(fileName);
    }
    while (m_imageNames.size() <= position)
        m_imageNames.append(QString());
    m_imageNames[position] = fileName;
    qDebug() << "[PTData] Image added";
    return true;
}

PTGeotag::Tags PTData::geotagOf(int i, const QString &targetFolder) const
{
    const QString image = getImageName(i);
    PTGeotag::Tags g;
    g.source = photoPath(image);
    g.target = targetFolder + QLatin1Char('/') + image;
    g.latitude = m_latitude.at(i);
    g.longitude = m_longitude.at(i);
    g.pitch = m_pitch.at(i);
    g.roll = m_roll.at(i);
    g.yaw = m_yaw.at(i);
    g.altitude = exportHeight(i);
    g.mapDatum = m_absoluteHeight;
    return g;
}

bool PTData::copyFiles(const QString &targetFolder, QStringList *failed, const CopyStep &step,
                       QStringList *reasons)
{
    qDebug() << QStringLiteral("[PTData] copyFiles to %1").arg(targetFolder);
    // Copies a killed export left unfinished go before new ones are made.
    AtomicFile::removeAbandoned(targetFolder);
    // One photo per task on all cores; a few tasks ahead at most, so an abort
    // is quick and memory stays small. Tasks never stop halfway.
    QThreadPool pool;
    const int workers = qMax(1, QThread::idealThreadCount());
    pool.setMaxThreadCount(workers);
    QSemaphore room(2 * workers);
    QMutex failedMutex;
    QHash<QString, QString> failures;  // image -> "<file>: <reason>"
    bool aborted = false;

    const int n = m_imageNames.size();
    for (int i = 0; i < n && !aborted; ++i) {
        emit copyFile(i, n);
        if (step && !step(i, n)) {
            aborted = true;
            break;
        }
        if (!isExported(i))
            continue;
        const QString image = getImageName(i);
        const PTGeotag::Tags g = geotagOf(i, targetFolder);
        room.acquire();
        pool.start(QRunnable::create([g, image, &room, &failedMutex, &failures] {
            const QString error = PTGeotag::write(g, PTGeotag::read(g));
            if (!error.isEmpty()) {
                qDebug() << "[PTData] copyFiles failed:" << error;
                QMutexLocker lock(&failedMutex);
                failures.insert(image, error);
            }
            room.release();
        }));
    }
    pool.waitForDone();
    // In tag order, whatever order the tasks ended in.
    QStringList listed;
    for (int i = 0; i < n; ++i) {
        const QString image = getImageName(i);
        if (!failures.contains(image) || listed.contains(image))
            continue;
        listed << image;
        if (failed && !failed->contains(image))
            failed->append(image);
        if (reasons)
            reasons->append(failures.value(image));
    }
    // An abort asked while the last photos were copied counts as well.
    if (aborted || (step && !step(n, n)))
        return false;
    qDebug() << "[PTData] photo copy finished, return true";
    return true;
}
