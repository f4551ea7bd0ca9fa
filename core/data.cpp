#include "core/data.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QProgressDialog>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <cmath>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include "harleklog/harleklog.h"
#include "atomicfile/atomicfile.h"
#include "core/drive/drivenotice.h"
#include "core/drive/drivework.h"
#include "core/internetprobe.h"
#include "core/placemarks.h"
#include "core/prompt/prompt.h"
#include "core/settingskeys.h"

namespace {
Data *s_instance = nullptr;

const char *const kDefaultProbeUrl = "http://example.com/";

// A position the map pages can take: one that is no place on earth ("nan")
// would be written into the page where its script cannot read it.
bool isPlace(double lon, double lat)
{
    return std::isfinite(lon) && std::isfinite(lat) && std::abs(lon) <= 180 && std::abs(lat) <= 90;
}

void tellSettingsFailure(const QString &file, const QString &reason)
{
    Prompt::error(nullptr, QObject::tr("Settings"),
                  SettingsStore::failureText(AtomicFile::failureText(file, reason)));
}

// The last save that keeps the program from ending: what it waits for, and
// the way out.
bool showSettingsWait(const std::function<QString()> &status)
{
    return Prompt::waitWhile(nullptr, QObject::tr("Settings"), status, QObject::tr("Quit without saving"));
}
}  // namespace

Data *Data::instance()
{
    // The pointer is set only once the constructor has returned.
    if (!s_instance) {
        if (QCoreApplication::instance()
            && QThread::currentThread() != QCoreApplication::instance()->thread())
            qCritical() << "[Data] created off the GUI thread";
        Data *d = new Data();
        s_instance = d;
    }
    return s_instance;
}

Data::Data(QObject *parent) : QObject(parent)
{
    qDebug() << "Data constructor";

    openSettings();
    m_placemarkModel = new QStandardItemModel();

    m_freshSettings = m_settings->allKeys().count() <= 15;

    m_config = m_settings->value(Setting::Config).toInt();
    m_thermalPalette = m_settings->value(Setting::ThermalPalette).toInt();
    m_thermalPinColor = m_settings->value(Setting::ThermalPinColor).toInt();
    m_thermalBorderColor = m_settings->value(Setting::ThermalBorderColor).toInt();
    m_waypointDir.setPath(m_settings->value(Setting::WaypointPath).toString());
    m_mapDir.setPath(m_settings->value(Setting::MapPath).toString());
    m_harlekSDDir.setPath(m_settings->value(Setting::HarlekSDPath).toString());
    m_showIntroAtStartUp = m_settings->value(Setting::ShowIntroAtStartUp).toInt();
    m_navtracDir.setPath(m_settings->value(Setting::NavtracPath).toString());
    m_mapApiDir.setPath(m_settings->value(Setting::MapApiPath).toString());
    m_harleksDir.setPath(m_settings->value(Setting::Harleks).toString());
    m_tempDir.setPath(m_settings->value(Setting::Temp).toString());

    const QVariantMap stored = m_settings->values();
    for (auto it = stored.begin(); it != stored.end(); ++it)
        qDebug() << it.key() << it.value();

    m_currentMapApiPath = m_settings->value(Setting::CurrentMapApiPath).toString();
    m_currentCameraName = m_settings->value(Setting::CurrentCamera).toString();
    m_flightplanHighres = m_settings->value(Setting::FlightplanHighres).toInt();
    m_flightplanEffects = m_settings->value(Setting::FlightplanEffects).toInt();
    m_lastLatitude = m_settings->value(Setting::LastLatitude).toDouble();
    m_lastLongitude = m_settings->value(Setting::LastLongitude).toDouble();
    if (!isPlace(m_lastLongitude, m_lastLatitude)) {
        qWarning() << "[Data] the stored last position" << m_lastLongitude << m_lastLatitude
                   << "is no place on earth; the default one is used";
        m_lastLatitude = Setting::LastLatitude.fallback().toDouble();
        m_lastLongitude = Setting::LastLongitude.fallback().toDouble();
    }
    m_lastOpenedFolder = m_settings->value(Setting::LastOpenedFolder).toString();
    m_crashLogPath = m_settings->value(Setting::CrashLogPath).toString();
    m_updatePath = m_settings->value(Setting::UpdatePath).toString();

    // A user whose store lost its "Config" to damage is no new user when a
    // workspace folder is still known: the folders are checked as for any
    // configured program instead of the first-run wizard starting afresh.
    if (m_config == 0 && m_settingsLost) {
        const bool known = m_settings->contains(Setting::WaypointPath.key())
                           || m_settings->contains(Setting::MapPath.key())
                           || m_settings->contains(Setting::HarlekSDPath.key())
                           || QDir(Setting::documentsFolder() + "/KorvelTarvendel").exists();
        if (known) {
            m_config = 1;
            m_settings->setValue(Setting::Config, 1);
        }
    }

    // An unconfigured program gets its folders from the first-run wizard.
    if (m_config != 0) {
        checkUserFolder(m_waypointDir, Setting::WaypointPath, tr("Select Waypoints Folder"));
        checkUserFolder(m_mapDir, Setting::MapPath, tr("Select Maps Folder"));
        checkUserFolder(m_harlekSDDir, Setting::HarlekSDPath, tr("Select Harlek Folder"));
    }

    checkProgramFolder(m_navtracDir, Setting::NavtracPath);
    checkProgramFolder(m_mapApiDir, Setting::MapApiPath);
    checkProgramFolder(m_harleksDir, Setting::Harleks);
    checkProgramFolder(m_tempDir, Setting::Temp);

    const QString osmFolder = m_mapApiDir.path() + "/OpenStreetMap";
    if (!QDir(osmFolder).exists()) {
        const QString why = Setting::makeFolders(osmFolder, {m_mapApiDir.path()});
        if (why.isEmpty())
            writeOsmPage(osmFolder);
        else
            qWarning().noquote() << "[Data]" << AtomicFile::failureText(osmFolder, why);
    }

    m_settings->save(SettingsStore::Delivery::Now);
    // A missing map folder holds no maps. Rebuilding would create it, and with
    // it the workspace folder, so a program that was never set up would look
    // like an old installation at its next start. The folder may lie on a
    // stick that hangs: the index comes when its drive answers.
    DriveWork::run(
        mapPath(), this, [folder = mapPath()] { return QFileInfo(folder).isDir(); },
        [this](bool there) {
            if (there)
                refreshMapIndex();
        });

    loadCameras();
    loadRecent();

    refreshLogMetaData();

    const QUrl probe = probeUrl();
    if (probe.isValid()) {
        m_probe = new InternetProbe(probe, this);
        connect(m_probe, &InternetProbe::cameOnline, this, [this] {
            if (!m_onlineAnnounced) {
                m_onlineAnnounced = true;
                emit internetConnectionAv();
            }
        });
    }

    readPlacemarksAtStart();
}

void Data::readPlacemarksAtStart()
{
    // In the map folder, which may lie on a stick that hangs: read on its
    // drive's thread, taken in here.
    const QString path = placemarksPath();
    m_placemarksRead = false;
    DriveWork::run(
        path, this,
        [path] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? std::optional<QByteArray>(file.readAll()) : std::nullopt;
        },
        [this, path](const std::optional<QByteArray> &bytes) {
            if (m_placemarksRead)
                return;  // read here meanwhile
            m_placemarksRead = true;
            if (!bytes)
                return;
            QByteArray copy = *bytes;
            QBuffer buffer(&copy);
            buffer.open(QIODevice::ReadOnly);
            Placemarks::load(m_placemarkModel, buffer, path);
            emit pmChanged();
        });
}

void Data::openSettings()
{
    const QString organization = QStringLiteral("Brisolan Technologies");
    const QString application = QStringLiteral("Korvel Tarvendel");
    SettingsStore::setFailureHandler(tellSettingsFailure);
    SettingsStore::setExitWaitHandler(showSettingsWait);
    m_settings = new SettingsStore(SettingsStore::pathFor(organization, application), this);
    // A damaged store would read as a program never set up: the user hears
    // of it, and of what it lost, before any wizard, and its bytes are kept.
    const SettingsStore::Damage damage =
        m_settings->load(SettingsStore::legacyPathFor(organization, application));
    m_settingsLost = damage.lostValues();
    m_settingsUnread = damage.unreadable || damage.notAFile;
    if (m_settingsUnread)
        m_settingsNotKept = QDir::toNativeSeparators(damage.file) + QStringLiteral(": ") + damage.problem;
    if (damage.damaged()) {
        // The start sets these again itself (or its wizard asks for them):
        // they are no settings for the user to check.
        SettingsStore::Damage told = damage;
        for (const SettingsKey &key : {Setting::Config, Setting::MigrationStatus, Setting::Version})
            told.lost.removeAll(key.key());
        for (QString &name : told.lost)
            name = settingLabel(name);
        told.lost.removeDuplicates();
        told.lost.sort(Qt::CaseInsensitive);
        Prompt::warning(nullptr, tr("Settings"), told.message());
    }
    m_settings->setAutoSave(true);
}

Data::~Data()
{
    delete m_placemarkModel;
}

QStringList Data::workspaceFolders() const
{
    return {waypointPath(), mapPath(), harlekSDPath(), navtracPath(), mapApiPath(), harleksPath(),
            tempPath(), updatePath()};
}

int Data::removeAbandonedWrites(const QStringList &folders)
{
    // Deep enough for a project's photos and a thermal project's frames.
    int removed = 0;
    for (const QString &folder : folders)
        removed += AtomicFile::removeAbandonedBelow(folder, 3);
    if (removed > 0)
        qDebug() << "[Data]" << removed << "temporaries of cut-off writes removed";
    return removed;
}

bool Data::syncSettings()
{
    // Also after the event loop has ended: a failure is told at once.
    return m_settings->save(SettingsStore::Delivery::Now);
}

bool Data::saveSettingsAtExit()
{
    return m_settings->saveAtExit();
}

// A default folder, made below the home folder (or data home).
static void madeOrTold(const QString &folder)
{
    const QString why = Setting::makeFolders(folder);
    if (!why.isEmpty())
        qWarning().noquote() << "[Data]" << AtomicFile::failureText(folder, why);
}

void Data::checkUserFolder(QDir &dir, const SettingsKey &key, const QString &chooserTitle)
{
    const QString defaultPath = key.fallback().toString();
    // A folder whose setting the damage took is no drive gone missing.
    const bool lost = m_settingsLost && !m_settings->contains(key.key());
    for (;;) {
        // A folder on a stick that hangs is no folder gone: the start goes
        // on, and the windows say the drive does not answer where they
        // list it.
        const std::optional<bool> there =
            DriveWork::hung(dir.path()) ? std::nullopt
                                        : DriveWork::askAtStart(dir.path(), [path = dir.path()] { return QDir(path).exists(); });
        if (!there) {
            qWarning().noquote() << "[Data] the drive of" << dir.path() << "does not answer";
            return;
        }
        if (*there)
            return;
        switch (lost ? askForLostFolder(settingLabel(key.key()), dir.path()) : askForMissingFolder(dir.path())) {
        case 2:
            m_settings->setValue(key, defaultPath);
            dir.setPath(defaultPath);
            madeOrTold(defaultPath);
            break;
        case 3: {
            const QString chosen = Prompt::directory(nullptr, chooserTitle, QString());
            if (!chosen.isEmpty()) {
                m_settings->setValue(key, chosen);
                dir.setPath(chosen);
            }
            break;
        }
        default:
            break;
        }
    }
}

void Data::checkProgramFolder(QDir &dir, const SettingsKey &key)
{
    if (dir.exists()) {
        if (&dir == &m_navtracDir)
            QDir(dir.path() + "/news").removeRecursively();
        return;
    }
    const QString defaultPath = key.fallback().toString();
    const QString path = m_settings->value(key).toString();
    // A folder of its own on a drive that is gone is not made again where
    // that drive was: the default takes its place.
    const QString why = Setting::makeFolders(dir.path());
    if (why.isEmpty()) {
        m_settings->setValue(key, path);
    } else {
        qWarning().noquote() << "[Data]" << AtomicFile::failureText(dir.path(), why) << ", using" << defaultPath;
        m_settings->setValue(key, defaultPath);
        dir.setPath(defaultPath);
        madeOrTold(defaultPath);
    }
}

QString Data::missingFolderText(const QString &path)
{
    return path + tr("\n\nMaybe your external drive is not connected?");
}

QString Data::notFoundText(const QStringList &folders)
{
    QStringList texts;
    for (const QString &folder : folders)
        texts << missingFolderText(QDir::toNativeSeparators(folder));
    return tr("Path not found.") + QLatin1Char('\n') + texts.join(QStringLiteral("\n\n"));
}

QString Data::missingPart(const QString &folder)
{
    QString missing = QDir::cleanPath(QDir(folder).absolutePath());
    const QByteArray path = QFile::encodeName(missing);
    struct stat st;
    int err = ::stat(path.constData(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    // For a moment after its driver died the kernel still tells a folder
    // from what it cached; the file system's figures are always asked of
    // the driver.
    struct statvfs fs;
    if (err == 0 && ::statvfs(path.constData(), &fs) != 0)
        err = errno;
    if (err == 0)
        return QString();
    // A driver that answers no more (a reader pulled): the whole drive is gone.
    if (err != ENOENT && err != ENOTDIR && AtomicFile::isDriveGoneError(err))
        return DriveWork::driveOf(missing);
    // Up to the folder that is there: a pulled stick leaves its empty mount point.
    for (QString up = QFileInfo(missing).path(); up != missing && !QFileInfo(up).isDir();
         up = QFileInfo(up).path())
        missing = up;
    return missing;
}

int Data::askForMissingFolder(const QString &path)
{
    Prompt::Request rq;
    rq.text = tr("Path not found.");
    rq.informativeText = missingFolderText(path);
    rq.buttons = QMessageBox::Retry | QMessageBox::RestoreDefaults;
    rq.defaultButton = QMessageBox::Retry;
    rq.extraButtons << tr("Set New Folder");
    const int answer = Prompt::ask(rq);
    if (answer == QMessageBox::RestoreDefaults) {
        qDebug() << "restore";
        return 2;
    }
    if (answer == Prompt::extra(0)) {
        qDebug() << "set new";
        return 3;
    }
    qDebug() << "retry";
    return 1;
}

int Data::askForLostFolder(const QString &label, const QString &path)
{
    Prompt::Request rq;
    rq.text = m_settingsUnread ? tr("Folder setting could not be read.") : tr("Folder setting lost.");
    // A file that could not be read still holds the value: it is not said lost.
    rq.informativeText = (m_settingsUnread ? tr("\"%1\" is at its default, as the settings file could not be "
                                                "read, and the default does not exist:\n%2\n\nSet the folder you "
                                                "used, or use the default.")
                                           : tr("\"%1\" was lost with the damaged settings and is back at its "
                                                "default, which does not exist:\n%2\n\nSet the folder you used, "
                                                "or use the default."))
                             .arg(label, path);
    rq.buttons = QMessageBox::RestoreDefaults;
    rq.extraButtons << tr("Set New Folder");
    rq.defaultButton = QMessageBox::NoButton;
    const int answer = Prompt::ask(rq);
    if (answer == QMessageBox::RestoreDefaults)
        return 2;
    if (answer == Prompt::extra(0))
        return 3;
    return 1;
}

QString Data::settingLabel(const QString &key)
{
    // The labels of the Program Settings window.
    static const QHash<QString, QString> labels{
        {Setting::MapPath.key(), tr("Map saving Path")},
        {Setting::WaypointPath.key(), tr("Flightplan saving Path")},
        {Setting::HarlekSDPath.key(), tr("Harlek SD storage path")},
        {Setting::CurrentMapApiPath.key(), tr("Map source")},
        {Setting::ThermalPalette.key(), tr("Color Range")},
        {Setting::ThermalPinColor.key(), tr("Pin Color")},
        {Setting::ThermalBorderColor.key(), tr("Border Color")},
        {Setting::FlightplanHighres.key(), tr("Enable Antialiasing and high-resolution numbers in flightplan")},
        {Setting::FlightplanEffects.key(), tr("Enable fade-in/-out effects in flightplan")},
        {Setting::Proxy.key(), tr("Proxy")},
        {Setting::ProxyServer.key(), tr("Proxy")},
        {Setting::ProxyPort.key(), tr("Proxy")},
    };
    return labels.value(key, key);
}

QString Data::flightPlanFile(const QString &name) const
{
    return m_waypointDir.path() + QDir::separator() + name + ".zfp";
}

void Data::setWaypointPath(const QString &path) { m_settings->setValue(Setting::WaypointPath, path); }
void Data::setMapPath(const QString &path) { m_settings->setValue(Setting::MapPath, path); }
void Data::setHarlekSDPath(const QString &path) { m_settings->setValue(Setting::HarlekSDPath, path); }

void Data::initWorkspace()
{
    m_waypointDir.setPath(m_settings->value(Setting::WaypointPath).toString());
    m_mapDir.setPath(m_settings->value(Setting::MapPath).toString());
    m_harlekSDDir.setPath(m_settings->value(Setting::HarlekSDPath).toString());
    m_config = 1;
    m_settings->setValue(Setting::Config, 1);
    refreshMapIndex();  // the chosen map folder may hold maps already
    localizePageLinks(m_mapApiDir.path() + QDir::separator() + m_currentMapApiPath
                      + QDir::separator() + "index.html");
}

void Data::setShowIntroAtStartUp(int value)
{
    m_showIntroAtStartUp = value;
    m_settings->setValue(Setting::ShowIntroAtStartUp, value);
}

void Data::setThermalPalette(int value)
{
    m_thermalPalette = value;
    m_settings->setValue(Setting::ThermalPalette, value);
    emit thermalPaletteChanged(value);
}

void Data::setThermalPinColor(int value)
{
    m_thermalPinColor = value;
    m_settings->setValue(Setting::ThermalPinColor, value);
    emit thermalPinChanged(value);
}

void Data::setThermalBorderColor(int value)
{
    m_thermalBorderColor = value;
    m_settings->setValue(Setting::ThermalBorderColor, value);
    emit thermalBorderChanged(value);
}

void Data::setFlightplanHighres(int value)
{
    m_flightplanHighres = value;
    m_settings->setValue(Setting::FlightplanHighres, value);
}

void Data::setFlightplanEffects(int value)
{
    m_flightplanEffects = value;
    m_settings->setValue(Setting::FlightplanEffects, value);
}

int Data::migrationStatus() const { return m_settings->value(Setting::MigrationStatus).toInt(); }

bool Data::needsMigration() const
{
    if (m_settings->contains(Setting::MigrationStatus.key()))
        return migrationStatus() != 3;
    // "Version" is stored with status 3 only.
    return !m_settingsLost && !m_settings->contains(Setting::Version.key());
}

// Both are set on every start; the same values again save nothing.
void Data::setMigrationStatus(int status) { m_settings->setValue(Setting::MigrationStatus, status); }
void Data::setVersion(const QString &version) { m_settings->setValue(Setting::Version, version); }

QString Data::rememberedFolder(const QString &key) const
{
    return m_settings->value(key, Setting::documentsFolder()).toString();
}

void Data::rememberFolder(const QString &key, const QString &folder) { m_settings->setValue(key, folder); }

void Data::setLastOpenedFolder(const QString &folder)
{
    m_lastOpenedFolder = folder;
    m_settings->setValue(Setting::LastOpenedFolder, folder);
}

void Data::recordGPSData(double lon, double lat)
{
    if (!isPlace(lon, lat))
        return;
    m_lastLongitude = lon;
    m_lastLatitude = lat;
}

void Data::saveLastPosition()
{
    m_settings->setValue(Setting::LastLongitude, m_lastLongitude);
    m_settings->setValue(Setting::LastLatitude, m_lastLatitude);
}

bool Data::setCurrentMapService(const QString &name)
{
    if (!mapServices().contains(name))
        return false;
    m_currentMapApiPath = name;
    localizePageLinks(m_mapApiDir.path() + QDir::separator() + name + QDir::separator()
                      + "index.html");
    m_settings->setValue(Setting::CurrentMapApiPath, name);
    return true;
}

void Data::getUploadedContent(const QString &filename)
{
    if (filename.startsWith(QLatin1String("FEEDBACK")))
        emit feedbackUploadedSuccesfully();
}

// ---- Internet probe ----

QUrl Data::probeUrl()
{
    const QString env = qEnvironmentVariable("KORVEL_PROBE_URL").trimmed();
    if (env.compare(QLatin1String("off"), Qt::CaseInsensitive) == 0)
        return QUrl();
    if (env.isEmpty())
        return QUrl(QString::fromLatin1(kDefaultProbeUrl));
    return QUrl(env);
}

bool Data::isOnline() const { return m_probe && m_probe->isOnline(); }

void Data::probeSoon()
{
    if (m_probe)
        m_probe->wake();
}

// ---- Log meta data ----

void Data::refreshLogMetaData()
{
    const int readerVersion = HarlekLog::logMetaVersion();
    if (m_settings->value(Setting::LogMetaVersion).toInt() == readerVersion)
        return;

    const QString logs = logsPath();
    // The aircraft folder may lie on a stick that hangs; then this runs
    // again at a later start.
    const std::optional<QStringList> listed =
        DriveWork::hung(logs) ? std::nullopt : DriveWork::askAtStart(logs, [logs] {
            return QDir(logs).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        });
    if (!listed) {
        qWarning().noquote() << "[Data] the drive of" << logs << "does not answer; its logs are brought up to date later";
        return;
    }
    const QStringList folders = *listed;
    QProgressDialog progress(tr("Progressing logfiles.."), tr("Abort"), 0, folders.size());
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    progress.show();  // shown, so that Abort is answered between folders
    for (int i = 0; i < folders.size(); ++i) {
        if (progress.wasCanceled())
            return;  // runs again at the next start
        const QString folder = logs + "/" + folders.at(i);
        // Read on the drive's thread: Abort is answered meanwhile, also
        // while the drive does not answer.
        bool read = false, late = false;
        DriveWork::run(
            folder, &progress,
            [folder] {
                try {
                    // Opening the log is what brings its meta data up to date.
                    HarlekLog log(folder.toUtf8().toStdString());
                } catch (const std::exception &e) {
                    qWarning() << "[Data] log folder not readable:" << folder << e.what();
                }
                return true;
            },
            [&read](bool) { read = true; },
            [&] {
                late = true;
                progress.setLabelText(DriveNotice::textFor(logs));
            });
        DriveWork::waitAtStart([&] { return read || progress.wasCanceled(); });
        if (!read || progress.wasCanceled())
            return;  // aborted: runs again at the next start
        if (late)
            progress.setLabelText(tr("Progressing logfiles.."));
        progress.setValue(i + 1);
    }
    if (progress.wasCanceled())
        return;
    m_settings->setValue(Setting::LogMetaVersion, readerVersion);
    progress.close();
}

// ---- Recent projects ----

void Data::loadRecent()
{
    m_recentTypes.clear();
    m_recentNames.clear();
    for (int i = 0; i < 5; ++i) {
        m_recentNames << m_settings->value(QString("RecentName%1").arg(i), QString()).toString();
        m_recentTypes << OpenKind(m_settings->value(QString("RecentType%1").arg(i), 0).toInt());
    }
}

void Data::saveRecent()
{
    for (int i = 0; i < m_recentNames.size(); ++i) {
        m_settings->setValue(QString("RecentName%1").arg(i), m_recentNames.at(i));
        m_settings->setValue(QString("RecentType%1").arg(i), int(m_recentTypes.at(i)));
    }
}

void Data::addRecent(OpenKind kind, const QString &name)
{
    removeRecent(kind, name);
    m_recentTypes.insert(0, kind);
    m_recentNames.insert(0, name);
    m_recentTypes.removeLast();
    m_recentNames.removeLast();
    saveRecent();
    emit recentChanged();
}

void Data::removeRecent(OpenKind kind, const QString &name)
{
    // A merge or split on its drive's thread drops the projects it
    // removed: the list is the window's.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, kind, name] { removeRecent(kind, name); }, Qt::QueuedConnection);
        return;
    }
    // Every original slot is looked at once; after a removal the slot that
    // moved up sits at the same index, so the index stays.
    int i = 0;
    for (int left = m_recentNames.size(); left > 0; --left) {
        if (m_recentNames.at(i) == name && m_recentTypes.at(i) == kind) {
            m_recentNames.removeAt(i);
            m_recentTypes.removeAt(i);
            m_recentNames.append(QString());
            m_recentTypes.append(OpenKind::None);
            saveRecent();
            emit recentChanged();
        } else {
            ++i;
        }
    }
}

void Data::renameRecent(OpenKind kind, const QString &oldName, const QString &newName)
{
    for (int i = 0; i < m_recentNames.size(); ++i) {
        if (m_recentNames.at(i) == oldName && m_recentTypes.at(i) == kind) {
            m_recentNames[i] = newName;
            saveRecent();
            emit recentChanged();
        }
    }
}

QString Data::recentName(int slot) const
{
    return slot >= 0 && slot < m_recentNames.size() ? m_recentNames.at(slot) : QString();
}

OpenKind Data::recentType(int slot) const
{
    return slot >= 0 && slot < m_recentTypes.size() ? m_recentTypes.at(slot) : OpenKind::None;
}

int Data::registerOpen(OpenKind kind, const QString &name)
{
    m_openKinds << kind;
    m_openNames << name;
    ++m_openCounter;
    m_openIds << m_openCounter;
    return m_openCounter;
}

void Data::unregisterOpen(int id)
{
    for (int i = m_openIds.size() - 1; i >= 0; --i) {
        if (m_openIds.at(i) == id) {
            m_openIds.removeAt(i);
            m_openKinds.removeAt(i);
            m_openNames.removeAt(i);
        }
    }
}

bool Data::isOpen(OpenKind kind, const QString &name) const
{
    for (int i = 0; i < m_openIds.size(); ++i)
        if (m_openKinds.at(i) == kind && m_openNames.at(i) == name)
            return true;
    return false;
}

// ---- ACI storage ----

QString Data::aciStoragePath() const
{
    return m_navtracDir.path() + QDir::separator() + "zephrin.korvel";
}

int Data::aciStorageRead(char *buffer, int length)
{
    Data *d = instance();
    QMutexLocker lock(&d->m_aciMutex);
    if (d->m_aciWriteFile) {  // a write not ended is abandoned
        d->m_aciWriteFile->cancel();
        d->m_aciWriteFile.reset();
    }
    if (!d->m_aciReadFile.isOpen()) {
        d->m_aciReadFile.setFileName(d->aciStoragePath());
        if (!d->m_aciReadFile.exists())
            return 0;
        d->m_aciReadFile.open(QIODevice::ReadOnly);
    }
    return int(d->m_aciReadFile.read(buffer, length));
}

int Data::aciStorageWrite(const char *buffer, int length)
{
    Data *d = instance();
    QMutexLocker lock(&d->m_aciMutex);
    if (d->m_aciReadFile.isOpen())
        d->m_aciReadFile.close();
    if (!d->m_aciWriteFile) {
        d->m_aciWriteFile = std::make_unique<AtomicFile::Writer>(d->aciStoragePath());
        d->m_aciBytesWritten = 0;
        d->m_aciError.clear();
        if (!d->m_aciWriteFile->open()) {
            d->m_aciError = AtomicFile::failureText(d->aciStoragePath(), d->m_aciWriteFile->reason());
            qWarning().noquote() << "ACI list file not written:" << d->m_aciError;
            d->m_aciWriteFile.reset();
            return -1;
        }
    }
    const qint64 written = d->m_aciWriteFile->write(buffer, length);
    if (written != length) {
        d->m_aciError = AtomicFile::failureText(d->aciStoragePath(), d->m_aciWriteFile->reason());
        qWarning().noquote() << "ACI list file not written:" << d->m_aciError;
        d->m_aciWriteFile->cancel();  // the old file stays
        d->m_aciWriteFile.reset();
        return -1;
    }
    d->m_aciBytesWritten += written;
    qDebug() << "bytes written:" << d->m_aciBytesWritten;
    return int(written);
}

void Data::aciStorageEnd(uint8_t complete)
{
    Data *d = instance();
    QMutexLocker lock(&d->m_aciMutex);
    const std::unique_ptr<AtomicFile::Writer> file = std::move(d->m_aciWriteFile);
    if (!file)
        return;
    if (!complete) {
        file->cancel();  // a list cut short never replaces the stored one
        return;
    }
    if (!file->commit()) {
        d->m_aciError = AtomicFile::failureText(d->aciStoragePath(), file->reason());
        qWarning().noquote() << "ACI list file not written:" << d->m_aciError;
    }
}

QString Data::aciStorageError()
{
    Data *d = instance();
    QMutexLocker lock(&d->m_aciMutex);
    return d->m_aciError;
}

void Data::closeAciStorage()
{
    Data *d = instance();
    QMutexLocker lock(&d->m_aciMutex);
    if (d->m_aciWriteFile) {
        d->m_aciWriteFile->cancel();
        d->m_aciWriteFile.reset();
    }
    d->m_aciReadFile.close();
}

void Data::aciStorageDelete()
{
    closeAciStorage();
    Data *d = instance();
    QMutexLocker lock(&d->m_aciMutex);
    QFile::remove(d->aciStoragePath());
}
