// Stored maps, cameras, placemarks and map pages of Data.
#include "core/data.h"

#include <QDataStream>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QStandardItemModel>

#include <utility>

#include "atomicfile/atomicfile.h"
#include "core/jpegtext.h"
#include "core/mapdescription.h"
#include "core/drive/drivework.h"
#include "core/drivewrites.h"
#include "core/mappages.h"
#include "core/placemarks.h"
#include "core/settingskeys.h"

// ---- Stored maps ----

// <map folder>/Ortho, made when missing.
QString Data::madeOrthoFolder(const QString &mapFolder)
{
    const QString path = mapFolder + QDir::separator() + "Ortho";
    // Below the home folder, else only inside the maps folder: one on a
    // drive that is gone stays gone, and what is written there fails
    // saying so.
    if (!QFileInfo(path).isDir()) {
        const QString why = Setting::makeFolders(path, {mapFolder});
        if (!why.isEmpty())
            qWarning().noquote() << "[Data]" << AtomicFile::failureText(path, why);
    }
    return path;
}

namespace {

// The stored maps' records; the index file of older versions goes.
QList<MapDescription> readMapIndex(const QString &mapFolder)
{
    const QString folder = Data::madeOrthoFolder(mapFolder);
    const QString indexFile = folder + "/index";
    qDebug() << " INDEX " << indexFile;
    QFile::remove(indexFile);
    return MapIndex::read(folder);
}

}  // namespace

QString Data::orthoMapPath() const
{
    return madeOrthoFolder(m_mapDir.path());
}

bool Data::saveMapImage(const QImage &image, MapDescription record, QString *failure)
{
    const QString error = writeMapImage(m_mapDir.path(), image, mapRecordToStore(record));
    if (failure)
        *failure = error;
    return error.isEmpty();
}

MapDescription Data::mapRecordToStore(MapDescription record) const
{
    if (record.source().isEmpty()) {
        QString src = currentMapService();
        if (src.startsWith(QLatin1String("MapBox")))
            src = QStringLiteral("MapBox");
        record.setSource(src);
    }
    return record;
}

QString Data::writeMapImage(const QString &mapFolder, const QImage &image, const MapDescription &record,
                            const std::function<bool()> &mayCommit)
{
    const QString folder = madeOrthoFolder(mapFolder);
    const QString file = folder + "/" + record.name() + ".jpg";
    QString error;
    if (!MapDescription::writeImage(file, image, record, &error, mayCommit)) {
        const QString described = AtomicFile::failureText(file, error);
        qWarning().noquote() << "[Data] saveMapImage: could not write" << described;
        return described;
    }

    // The index file gains the record as a line; the map itself is stored
    // already, so a failure here is only logged.
    const QString indexPath = folder + "/index";
    QFile index(indexPath);
    QByteArray lines;
    if (index.exists()) {
        if (!index.open(QIODevice::ReadOnly)) {
            qWarning().noquote() << "[Data] saveMapImage:"
                                 << AtomicFile::failureText(indexPath, index.errorString());
            return QString();
        }
        lines = index.readAll();
    }
    const AtomicFile::Written written = AtomicFile::write(indexPath, lines + record.text().toUtf8() + '\n');
    if (!written)
        qWarning().noquote() << "[Data] saveMapImage:" << AtomicFile::failureText(indexPath, written);
    return QString();
}

void Data::updateMapIndex()
{
    m_mapIndexRead.drop();  // a refresh still on its way is older than this
    m_mapIndex.set(readMapIndex(m_mapDir.path()));
}

void Data::refreshMapIndex()
{
    // Behind a drive that hangs one read waits; calls meanwhile make one
    // more read once it is done.
    if (m_mapIndexReads.start())
        readMapIndexNow();
}

void Data::readMapIndexNow()
{
    const quint64 ticket = m_mapIndexRead.next();
    const QString mapFolder = m_mapDir.path();
    DriveWork::run(
        mapFolder, this, [mapFolder] { return readMapIndex(mapFolder); },
        [this, ticket](const QList<MapDescription> &entries) {
            if (m_mapIndexRead.isLatest(ticket)) {
                m_mapIndex.set(entries);
                emit mapIndexChanged();
            }
            if (m_mapIndexReads.next())
                readMapIndexNow();
        });
}

int Data::mapIndexCount() const
{
    return m_mapIndex.count();
}

MapDescription Data::mapIndexEntry(int i) const
{
    return m_mapIndex.entry(i);
}

MapDescription Data::mapDescription(const QString &name) const
{
    // The whole image is read: the header-only reader simplifies blanks.
    const QString text = MapDescription::readImage(orthoMapPath() + "/" + name + ".jpg").text(MapDescription::TextKey);
    const MapDescription record = MapDescription::parse(text);
    qDebug() << "Split header: " << record.fields();
    return record;
}

QStringList Data::mapsContaining(double lon, double lat) const
{
    return m_mapIndex.mapsContaining(lon, lat);
}

QString Data::placeNameAt(double lon, double lat) const
{
    return m_mapIndex.placeNameAt(lon, lat);
}

QStringList Data::mapsOfFlightPlan(const QString &name) const
{
    // A named pipe in the plan's place is refused, not waited on.
    QFile file;
    if (!AtomicFile::openToRead(file, m_waypointDir.path() + "/" + name + ".zfp"))
        return {};
    QDataStream in(&file);
    in.setVersion(12);
    QString magic;
    qint32 version = 0, count = 0;
    in >> magic >> version >> count;
    if (in.status() != QDataStream::Ok || count <= 0)
        return {};
    // Only the position (two doubles) of each record is needed.
    const int rest = version == 192 ? 44 : version == 32 ? 32 : -1;
    if (rest < 0)
        return {};
    QStringList names;
    for (qint32 i = 0; i < count; ++i) {
        double lon = 0, lat = 0;
        in >> lon >> lat;
        if (in.status() != QDataStream::Ok || in.skipRawData(rest) != rest)
            break;  // the file ends early: use the records read so far
        names << mapsContaining(lon, lat);
    }
    names.removeDuplicates();
    return names;
}

bool Data::updateMapName(const QString &oldName, const QString &newName, QString *error)
{
    Q_UNUSED(oldName)
    return writeMapName(m_mapDir.path(), newName, error);
}

bool Data::writeMapName(const QString &mapFolder, const QString &newName, QString *error)
{
    const QString base = madeOrthoFolder(mapFolder) + "/" + newName;
    // Written back into the file it came from, so no second copy appears
    // beside a .JPG.
    JpegText jpeg;
    QString path = base + ".jpg";
    if (!jpeg.read(path) && !jpeg.found()) {
        path = base + ".JPG";
        (void)jpeg.read(path);
    }
    if (!jpeg.found()) {
        qDebug() << "updateMapName ERROR: " << base << " not found";
        return true;  // nothing to update
    }
    // In the file's bytes: the image is not encoded again, so the map keeps
    // every pixel and every other byte. A file that is no whole JPEG is left
    // as it is.
    QString reason = jpeg.error();
    if (reason.isEmpty()) {
        MapDescription record = MapDescription::parse(jpeg.text(MapDescription::TextKey), false);
        if (!record.isComplete()) {
            qDebug().noquote() << "[Data] updateMapName:" << path << "holds no map description to rename";
            return true;
        }
        record.setName(newName);
        if (jpeg.write(MapDescription::TextKey, record.text(), &reason))
            return true;
    }
    qWarning().noquote() << "[Data] updateMapName: could not write" << AtomicFile::failureText(path, reason);
    if (error)
        *error = AtomicFile::failureText(path, reason);
    return false;
}

// ---- Cameras ----

QString Data::cameraStorePath() const
{
    return QDir(m_navtracDir.path()).absolutePath() + QDir::separator() + "cameralist";
}

void Data::loadCameras()
{
    loadDefaultCameras();
    loadCameraList();
    if (m_cameras.isEmpty()) {
        if (!m_templateCameras.isEmpty())
            m_cameras.append(m_templateCameras.first());
        m_currentCamera = m_cameras.value(0);
    } else {
        bool found = false;
        const Camera stored = camera(m_currentCameraName, &found);
        m_currentCamera = found ? stored : m_cameras.first();
    }
    // The camera taken is stored with the start's other values: the camera
    // page, which sets the current camera again as it opens, then finds it
    // stored and writes nothing.
    if (!m_currentCamera.name.isEmpty() && m_currentCamera.name != m_currentCameraName) {
        m_currentCameraName = m_currentCamera.name;
        m_settings->setValue(Setting::CurrentCamera, m_currentCameraName);
    }
}

void Data::loadDefaultCameras()
{
    m_templateCameras = CameraStore::readTable(QStringLiteral(":/cameralist.csv"));
}

int Data::loadCameraList()
{
    if (!CameraStore::read(cameraStorePath(), &m_cameras))
        return 0;
    qDebug() << "cameras found:" << m_cameras.size();
    return m_cameras.size();
}

bool Data::saveCameraList(QString *error)
{
    QString reason;
    if (!CameraStore::write(cameraStorePath(), m_cameras, &reason)) {
        const QString described = AtomicFile::failureText(cameraStorePath(), reason);
        qWarning().noquote() << "[Data] could not write the camera store" << described;
        if (error)
            *error = described;
        return false;
    }
    return true;
}

bool Data::addCamera(const Camera &camera, QString *error)
{
    if (error)
        error->clear();
    if (m_cameras.contains(camera))
        return false;
    m_cameras.append(camera);
    // The list in memory stays what the store holds: a camera that was not
    // stored would be gone after a restart.
    if (!saveCameraList(error)) {
        m_cameras.removeLast();
        return false;
    }
    return true;
}

bool Data::removeCamera(const QString &name, QString *error)
{
    if (error)
        error->clear();
    for (int i = 0; i < m_cameras.size(); ++i) {
        if (m_cameras[i].name == name) {
            const Camera removed = m_cameras.takeAt(i);
            // Written at once, so the camera stays removed after a restart.
            if (!saveCameraList(error)) {
                m_cameras.insert(i, removed);
                return false;
            }
            return true;
        }
    }
    return false;
}

static Camera findCamera(const QList<Camera> &list, const QString &name, bool *found)
{
    for (const Camera &c : list) {
        if (c.name == name) {
            if (found)
                *found = true;
            return c;
        }
    }
    qDebug() << "camera not found" << name;
    if (found)
        *found = false;
    return Camera();
}

Camera Data::camera(const QString &name, bool *found) const
{
    return findCamera(m_cameras, name, found);
}

Camera Data::templateCamera(const QString &name, bool *found) const
{
    return findCamera(m_templateCameras, name, found);
}

QStringList Data::cameraNames() const
{
    QStringList names;
    for (const Camera &c : m_cameras)
        names << c.name;
    return names;
}

QStringList Data::templateCameraNames() const
{
    QStringList names;
    for (const Camera &c : m_templateCameras)
        names << c.name;
    return names;
}

bool Data::setCurrentCamera(const QString &name)
{
    qDebug() << "data set current Camera" << name;
    bool found = false;
    const Camera c = camera(name, &found);
    if (!found)
        return false;
    m_currentCameraName = name;
    m_settings->setValue(Setting::CurrentCamera, name);
    m_currentCamera = c;
    emit currentCameraChanged(name);
    return true;
}

// ---- Placemarks ----

QString Data::placemarksPath() const
{
    return m_mapDir.path() + QDir::separator() + "placemarks";
}

void Data::loadPlacemarks()
{
    Placemarks::load(m_placemarkModel, placemarksPath());
    m_placemarksRead = true;
}

void Data::savePlacemarks(QObject *context, const std::function<void(const QString &)> &told)
{
    m_placemarkAsked << PlacemarkTeller{context, told};
    if (m_placemarkSaves.start())
        startPlacemarkSave();
}

void Data::startPlacemarkSave()
{
    m_placemarkTellers = std::exchange(m_placemarkAsked, {});
    const QString path = placemarksPath();
    // What the file holds is not in yet (its drive does not answer): the
    // model would write over it.
    if (!m_placemarksRead) {
        placemarksSaved(AtomicFile::failureText(path, tr("not read yet, the drive does not answer")));
        return;
    }
    const QByteArray content = Placemarks::bytes(m_placemarkModel);
    // Closing the program before the file takes its name leaves it as it was.
    DriveWrites::run(
        path, this, tr("The placemarks"),
        [path, content](const DriveGate &gate) {
            const QString reason = Placemarks::write(path, content, [&gate] { return gate.pass(); });
            return reason.isEmpty() ? QString() : AtomicFile::failureText(path, reason);
        },
        [this](const QString &failure) { placemarksSaved(failure); });
}

void Data::placemarksSaved(const QString &failure)
{
    m_placemarksUnsaved = !failure.isEmpty();
    m_placemarksFailure = failure;
    if (failure.isEmpty())
        emit pmChanged();
    else
        qWarning().noquote() << "[Data] could not write the placemarks" << failure;
    const QList<PlacemarkTeller> tellers = std::exchange(m_placemarkTellers, {});
    for (const PlacemarkTeller &t : tellers)
        if (t.context && t.told)
            t.told(failure);
    if (m_placemarkSaves.next())
        startPlacemarkSave();
}

// ---- Map pages ----

void Data::writeOsmPage(const QString &folder)
{
    MapPages::writeOsmPage(folder);
}

QString Data::writeMapBoxPage(const QString &styleUrl, const QString &accessToken, QString *error)
{
    return MapPages::writeMapBoxPage(m_mapApiDir.path(), styleUrl, accessToken, error);
}

void Data::localizePageLinks(const QString &pageFile)
{
    MapPages::localizePageLinks(pageFile);
}

QStringList Data::mapServices()
{
    m_mapServices = MapPages::services(m_mapApiDir.path());
    return m_mapServices;
}

void Data::removeMapService(const QString &name)
{
    if (!name.isEmpty() && !name.contains('/') && name != "." && name != "..")
        QDir(m_mapApiDir.path() + "/" + name).removeRecursively();
    mapServices();
}

QString Data::mapPageUrl() const
{
    return MapPages::pageUrl(m_mapApiDir.path(), m_currentMapApiPath);
}

void Data::setMapPagePosition(double lon, double lat)
{
    MapPages::setPagePosition(m_mapApiDir.path() + "/" + m_currentMapApiPath + "/index.html", lon,
                              lat);
}
