#pragma once
// The one program-wide owner of the settings store, the workspace folders and
// the shared lists. Reached through Data::instance(); never destroyed.
#include <QDir>
#include <QFile>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>

#include "settings/settingsstore.h"
#include "core/camera.h"
#include "core/flightplaninfo.h"
#include "core/latestrequest.h"
#include "core/drive/oneinflight.h"
#include "core/mapindex.h"
#include "core/openkind.h"

namespace AtomicFile {
class Writer;
}

class InternetProbe;
class QFileInfo;
class QImage;
class QStandardItemModel;
class QTimer;

class Data : public QObject
{
    Q_OBJECT
public:
    // Creates the object on the first call, which must come from the GUI
    // thread before any worker thread runs.
    static Data *instance();

    // instance() is the way in; tests build their own to try other stores.
    explicit Data(QObject *parent = nullptr);
    ~Data() override;

    // The settings store: saved by itself after each change (on the next
    // pass of the event loop), and by syncSettings().
    SettingsStore *settings() const { return m_settings; }
    // Writes the store now; a failure is told to the user (once). Another
    // copy's lock is waited for only a moment here: the save then goes on
    // in the background.
    bool syncSettings();
    // The last save, as the program quits: another copy's lock is waited
    // for a while (off this thread), and what could not be written is told.
    bool saveSettingsAtExit();

    // Workspace folders
    QString navtracPath() const { return m_navtracDir.path(); }
    QString harlekSDPath() const { return m_harlekSDDir.path(); }
    // The aircraft logs and the photo-tagger projects, in the aircraft folder.
    QString logsPath() const { return harlekSDPath() + QStringLiteral("/logs"); }
    QString photoTaggerPath() const { return harlekSDPath() + QStringLiteral("/phototagger"); }
    QString waypointPath() const { return m_waypointDir.path(); }
    QString mapPath() const { return m_mapDir.path(); }
    QString mapApiPath() const { return m_mapApiDir.path(); }
    QString harleksPath() const { return m_harleksDir.path(); }
    QString tempPath() const { return m_tempDir.path(); }
    QString crashLogPath() const { return m_crashLogPath; }
    QString updatePath() const { return m_updatePath; }
    QString flightPlanFile(const QString &name) const;
    // Flight-plan folder listing (data_flightplans.cpp): the "*.zfp" files of
    // the flight-plan folder in the file system's order, read afresh each call.
    int flightPlanCount() const;
    FlightPlanInfo flightPlanInfo(int index) const;  // empty record when out of range
    FlightPlanInfo flightPlanInfo(const QString &name) const;
    // The plan's record as its file in folder gives it, without the place
    // (which needs the map index): for a drive's thread. Empty when there
    // is no such plan.
    static FlightPlanInfo readFlightPlanInfo(const QString &folder, const QString &name);
    // The record with the place its first waypoint lies in.
    FlightPlanInfo withPlace(FlightPlanInfo info) const;
    // Every plan of the folder from one listing; safe on a drive's thread.
    QList<FlightPlanInfo> flightPlanInfos() const;
    QPointF flightPlanFirstPosition(const QString &name) const;  // (0, 0) when unreadable
    // Bytes of a file, or of a folder's whole tree (links not followed).
    static qint64 pathSize(const QFileInfo &entry);
    // Deletes a folder tree; a link is removed as a link, never followed.
    static bool removeDirRecursively(const QString &path);
    // The workspace and program-data folders the program writes into.
    QStringList workspaceFolders() const;
    // Removes what writes cut off by a kill left in folders (and the folders
    // below them); safe beside writers at work. Returns how many went.
    static int removeAbandonedWrites(const QStringList &folders);
    void setWaypointPath(const QString &path);  // take effect at the next start
    void setMapPath(const QString &path);
    void setHarlekSDPath(const QString &path);
    void initWorkspace();
    int askForMissingFolder(const QString &path);
    // The same for a folder whose setting damage took back to its default.
    int askForLostFolder(const QString &label, const QString &path);
    // How the Program Settings window names a setting (its key where it has no label).
    static QString settingLabel(const QString &key);
    // What is said of a workspace folder that is not there: its path and
    // that the drive may not be connected.
    static QString missingFolderText(const QString &path);
    // "Path not found." and that text for each folder, for a page that lists them.
    static QString notFoundText(const QStringList &folders);
    // What of a folder is not there (its drive pulled, the folder deleted):
    // the highest of its folders that is missing, for notFoundText(); empty
    // when it is there. Asks its drive: run on the drive's thread.
    static QString missingPart(const QString &folder);

    // Plain settings
    bool isConfigured() const { return m_config != 0; }
    bool isFreshSettings() const { return m_freshSettings; }
    int showIntroAtStartUp() const { return m_showIntroAtStartUp; }
    void setShowIntroAtStartUp(int value);
    int thermalPalette() const { return m_thermalPalette; }
    int thermalPinColor() const { return m_thermalPinColor; }
    int thermalBorderColor() const { return m_thermalBorderColor; }
    void setThermalPalette(int value);
    void setThermalPinColor(int value);
    void setThermalBorderColor(int value);
    int flightplanHighres() const { return m_flightplanHighres; }
    int flightplanEffects() const { return m_flightplanEffects; }
    void setFlightplanHighres(int value);
    void setFlightplanEffects(int value);
    int migrationStatus() const;
    // Whether the store says an older version wrote the workspace: a
    // migration status other than 3, or none in a store read whole. A store
    // that lost its status to damage is an existing user's.
    bool needsMigration() const;
    // Values of the store were lost to damage at this start.
    bool settingsLost() const { return m_settingsLost; }
    // Why no setting of this run is kept ("<file>: <problem>"): the settings
    // file could not be read, or is no file; empty when it is kept.
    QString settingsNotKept() const { return m_settingsNotKept; }
    void setMigrationStatus(int status);
    void setVersion(const QString &version);
    QString lastOpenedFolder() const { return m_lastOpenedFolder; }
    // A folder a chooser remembers under key; the documents folder until one is.
    QString rememberedFolder(const QString &key) const;
    void rememberFolder(const QString &key, const QString &folder);
    void setLastOpenedFolder(const QString &folder);

    // Last aircraft / map position
    QPointF lastPosition() const { return QPointF(m_lastLongitude, m_lastLatitude); }
    void saveLastPosition();

    // Map services (the pages themselves are written in data_stores.cpp)
    QString currentMapService() const { return m_currentMapApiPath; }
    bool setCurrentMapService(const QString &name);

    // Internet probe (core/internetprobe.h)
    bool isOnline() const;
    static QUrl probeUrl();  // empty when switched off
    // A user's action or a link coming up: offline, the probe goes out now.
    void probeSoon();

    // Recent projects (an empty slot is OpenKind::None) and open items
    void loadRecent();
    void saveRecent();
    void addRecent(OpenKind kind, const QString &name);
    void removeRecent(OpenKind kind, const QString &name);
    void renameRecent(OpenKind kind, const QString &oldName, const QString &newName);
    QString recentName(int slot) const;
    OpenKind recentType(int slot) const;
    int registerOpen(OpenKind kind, const QString &name);
    void unregisterOpen(int id);
    bool isOpen(OpenKind kind, const QString &name) const;

    // Storage file of the link's ACI engine; plain callbacks, one call at a time.
    // Writes go to a temporary file that takes the name when aciStorageEnd()
    // says the list file is complete, so the old file stays whole until then;
    // a write cut short (failure, read, close) leaves it as it was.
    static int aciStorageRead(char *buffer, int length);
    static int aciStorageWrite(const char *buffer, int length);
    static void aciStorageEnd(uint8_t complete);
    static void aciStorageDelete();
    static void closeAciStorage();
    // "<file>: <reason>" of the last failed write, empty after a good one.
    static QString aciStorageError();
    QString aciStoragePath() const;

    // ---- Stored maps, cameras, placemarks, map pages (data_stores.cpp) ----
    // Stored maps: <map folder>/Ortho/<name>.jpg with their description
    // record; the in-memory index may be read from worker threads.
    QString orthoMapPath() const;  // creates the folder
    // <map folder>/Ortho, made when missing: on the map folder's drive.
    static QString madeOrthoFolder(const QString &mapFolder);
    // The same by its name alone: nothing made, the drive not asked.
    QString orthoMapFolder() const { return mapPath() + QDir::separator() + QStringLiteral("Ortho"); }
    // Writes the map JPEG <record name>.jpg and, once it is written, a line
    // of the index file; true when the JPEG was written. A record without a
    // source gets the current map service's. Callers rebuild the index
    // afterwards. When the JPEG is not written, *error (when given) holds
    // "<file>: <reason>".
    bool saveMapImage(const QImage &image, MapDescription record, QString *error = nullptr);
    // The record as saveMapImage stores it (its source filled in).
    MapDescription mapRecordToStore(MapDescription record) const;
    // The write of saveMapImage into the map folder's Ortho folder (made
    // when missing): touches no member, so it runs on the folder's drive's
    // thread. Empty when the map is stored, else "<file>: <reason>".
    // mayCommit: see MapDescription::writeImage.
    static QString writeMapImage(const QString &mapFolder, const QImage &image, const MapDescription &record,
                                 const std::function<bool()> &mayCommit = {});
    // Reads the index at once, on the calling thread.
    void updateMapIndex();
    // Reads it on the map folder's drive and takes it in on this thread
    // (mapIndexChanged()); a window's thread never waits for the drive.
    void refreshMapIndex();
    int mapIndexCount() const;
    MapDescription mapIndexEntry(int i) const;  // empty when out of range
    // The record of a stored map as it is, "," records included.
    MapDescription mapDescription(const QString &name) const;
    QStringList mapsContaining(double lon, double lat) const;
    QString placeNameAt(double lon, double lat) const;
    QStringList mapsOfFlightPlan(const QString &name) const;
    // Writes the new name into the description of the map file renamed to
    // newName. False with "<file>: <reason>" in *error when it could not.
    bool updateMapName(const QString &oldName, const QString &newName, QString *error = nullptr);
    // The same for a map of mapFolder, on any thread (its drive's).
    static bool writeMapName(const QString &mapFolder, const QString &newName, QString *error = nullptr);

    // Cameras: the built-in table, the user list (kept in the store file
    // "cameralist") and the current camera.
    void loadCameras();  // built-in table, user list, current camera
    void loadDefaultCameras();
    int loadCameraList();
    // Failures give "<file>: <reason>" in *error.
    bool saveCameraList(QString *error = nullptr);
    // Appends the camera and rewrites the store. False when a user camera of
    // that name exists (*error empty) or the store could not be written
    // (*error set; the list is as it was).
    bool addCamera(const Camera &camera, QString *error = nullptr);
    // Removes the camera and rewrites the store. False when there is none
    // (*error empty) or the store could not be written (*error set; the
    // camera stays in the list).
    bool removeCamera(const QString &name, QString *error = nullptr);
    // The first user / built-in camera of that name. An unknown name gives
    // an empty record and *found = false (no exception).
    Camera camera(const QString &name, bool *found = nullptr) const;
    Camera templateCamera(const QString &name, bool *found = nullptr) const;
    QStringList cameraNames() const;
    QStringList templateCameraNames() const;
    Camera currentCamera() const { return m_currentCamera; }
    bool setCurrentCamera(const QString &name);
    QString cameraStorePath() const;

    // Placemarks (<map folder>/placemarks)
    QStandardItemModel *placemarkModel() const { return m_placemarkModel; }
    void loadPlacemarks();
    // Writes the model on the drive's thread of the map folder, registered
    // with DriveWrites: closing the program while it waits asks. told(failure)
    // runs when it ended (empty: saved; else "<file>: <reason>", the model
    // then marked unsaved), never once context is gone; pmChanged() after a
    // successful write. Asked while a save runs, the next one follows it
    // with the model as it is then, and tells each who asked meanwhile.
    void savePlacemarks(QObject *context, const std::function<void(const QString &failure)> &told);
    bool placemarksSaving() const { return m_placemarkSaves.busy(); }
    // The model holds changes that the last save could not write, and why.
    bool placemarksUnsaved() const { return m_placemarksUnsaved; }
    QString placemarksFailure() const { return m_placemarksFailure; }
    // The file was read (the start reads it on the map folder's drive).
    bool placemarksRead() const { return m_placemarksRead; }
    QString placemarksPath() const;

    // Map pages: one folder per service below the map-page folder.
    void writeOsmPage(const QString &folder);
    // Empty when the service exists already (*error empty) or its page
    // could not be written (*error: "<file>: <reason>").
    QString writeMapBoxPage(const QString &styleUrl, const QString &accessToken,
                            QString *error = nullptr);
    void localizePageLinks(const QString &pageFile);
    QStringList mapServices();
    void removeMapService(const QString &name);
    QString mapPageUrl() const;
    void setMapPagePosition(double lon, double lat);

signals:
    void feedbackUploadedSuccesfully();
    void feedbackUploadError(int error);
    void internetConnectionAv();
    void currentCameraChanged(const QString &name);
    void recentChanged();
    void pmChanged();
    void mapIndexChanged();
    void updatePixelRes();
    void thermalPaletteChanged(int value);
    void thermalBorderChanged(int value);
    void thermalPinChanged(int value);

public slots:
    void getUploadedContent(const QString &filename);
    void recordGPSData(double lon, double lat);

private:
    void readMapIndexNow();
    FlightPlanInfo flightPlanInfoOf(const QFileInfo &entry) const;
    static FlightPlanInfo readFlightPlanInfoOf(const QFileInfo &entry);
    void openSettings();
    void checkUserFolder(QDir &dir, const SettingsKey &key, const QString &chooserTitle);
    void checkProgramFolder(QDir &dir, const SettingsKey &key);
    void refreshLogMetaData();
    void readPlacemarksAtStart();
    void startPlacemarkSave();
    void placemarksSaved(const QString &failure);

    InternetProbe *m_probe = nullptr;
    SettingsStore *m_settings = nullptr;

    QDir m_navtracDir;
    QDir m_harlekSDDir;
    QDir m_mapApiDir;
    QDir m_waypointDir;
    QDir m_mapDir;
    QDir m_harleksDir;
    QDir m_tempDir;

    QString m_crashLogPath;
    QString m_updatePath;
    QString m_currentMapApiPath;
    QString m_currentCameraName;
    QString m_lastOpenedFolder;

    bool m_freshSettings = false;
    bool m_settingsLost = false;
    bool m_settingsUnread = false;  // the settings file could not be read: left as it is
    QString m_settingsNotKept;
    bool m_onlineAnnounced = false;

    double m_lastLatitude = 48.137171;
    double m_lastLongitude = 11.575002;

    int m_config = 0;
    int m_showIntroAtStartUp = 1;
    int m_thermalPalette = 0;
    int m_thermalPinColor = 0;
    int m_thermalBorderColor = 0;
    int m_flightplanHighres = 1;
    int m_flightplanEffects = 1;

    QList<OpenKind> m_recentTypes;
    QStringList m_recentNames;
    QList<int> m_openIds;
    QList<OpenKind> m_openKinds;
    QStringList m_openNames;
    int m_openCounter = 0;

    QMutex m_aciMutex;
    QFile m_aciReadFile;
    std::unique_ptr<AtomicFile::Writer> m_aciWriteFile;
    qint64 m_aciBytesWritten = 0;
    QString m_aciError;

    // ---- Stored maps, cameras, placemarks, map pages ----
    QStandardItemModel *m_placemarkModel = nullptr;
    bool m_placemarksUnsaved = false;
    QString m_placemarksFailure;
    OneInFlight<> m_placemarkSaves;
    // Who waits for the save in flight, and for the one that follows it.
    struct PlacemarkTeller {
        QPointer<QObject> context;
        std::function<void(const QString &)> told;
    };
    QList<PlacemarkTeller> m_placemarkTellers, m_placemarkAsked;
    bool m_placemarksRead = true;  // false while the start's read is on its way
    QStringList m_mapServices;
    MapIndex m_mapIndex;
    OneInFlight<> m_mapIndexReads;
    LatestRequest m_mapIndexRead;
    QList<Camera> m_templateCameras;
    QList<Camera> m_cameras;
    Camera m_currentCamera;
};
