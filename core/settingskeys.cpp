/*
 * Defines the keys declared in the header, each with the name it is stored under, its type and a
 * function that makes its default, and works out the default folders from the platform's standard
 * locations. Because a default is a function rather than a fixed value, a folder default is worked
 * out from the running user's documents or app-data location each time it is made. makeFolders
 * only chooses the root below which missing folders may be made, then leaves the making to
 * AtomicFile::makeFolders. all() hands out the addresses of the key objects for code that walks
 * every setting.
 */
#include "core/settingskeys.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "atomicfile/atomicfile.h"

namespace Setting {

// QStandardPaths gives an empty string when it cannot determine the location; the folder defaults
// built from it then hold only the separator and the subfolder.
QString documentsFolder() { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }
// AppDataLocation already ends in the application's own folder, so the program-data defaults below
// sit inside it.
QString appDataFolder() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

QString makeFolders(const QString &path, const QStringList &roots, bool inOwnFolder)
{
    // Made absolute against the current directory and cleaned (".." resolved, a trailing slash
    // dropped), so it can be compared by text with the candidate roots and with the data home
    // below.
    const QString target = QDir::cleanPath(QDir(path).absolutePath());
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // The candidates go in this order: home, then the data home (empty when XDG_DATA_HOME is
    // unset), then the caller's roots. An empty result means none of them was chosen for target.
    QString root = AtomicFile::rootOf(target, QStringList{QDir::homePath(), dataHome} + roots);
    // A data home not yet made (a fresh user's choice) is made in the folder
    // it was named in, where that holds something: an empty one may be where
    // a drive was mounted, and nothing is made there.
    if (!root.isEmpty() && root == QDir::cleanPath(dataHome) && !QFileInfo(root).exists()) {
        // For example, with XDG_DATA_HOME at /home/u/.local/share and share not yet there, above
        // is /home/u/.local.
        const QString above = QFileInfo(root).absolutePath();
        // The parent counts as holding something only if it lists at least one entry, hidden and
        // system entries included, "." and ".." not; only then does it become the root, so the
        // data home itself is made as well.
        if (QFileInfo(above).isDir() && !QDir(above).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            root = above;
    }
    // No candidate holds the target: without inOwnFolder nothing is made, and the reason is
    // returned with the path in native separators.
    if (root.isEmpty()) {
        if (!inOwnFolder)
            return QStringLiteral("%1 lies outside the folders it may be made in").arg(QDir::toNativeSeparators(target));
        // With inOwnFolder the target's own parent becomes the root, so at most the last component
        // of the path is left to be made.
        root = QFileInfo(target).absolutePath();
    }
    // The result is passed on as it stands: empty when the folder stands, else the reason from
    // AtomicFile.
    return AtomicFile::makeFolders(root, target);
}

namespace {
// A separate function for each N, so an integer default is passed exactly as emptyText is, with no
// lambda per key.
template <int N>
QVariant integer() { return N; }
QVariant emptyText() { return QString(); }
// The native separator goes between the documents folder and below; below itself uses "/" and ends
// in one, so the default names a folder.
QVariant documents(const char *below) { return documentsFolder() + QDir::separator() + QLatin1String(below); }
// No separator is added here: each below passed in starts with "/" of its own.
QVariant appData(const char *below) { return appDataFolder() + QLatin1String(below); }
}  // namespace

// clang-format off
const SettingsKey Config             {"Config",              QMetaType::Int,     integer<0>};
// The quoted first field of each key is the name the store is asked for, spaces and case included
// ("Thermal Palette", "currentCamera"), so changing one looks in a different place from values
// already saved.
const SettingsKey MigrationStatus    {"MigrationStatus",     QMetaType::Int,     integer<0>};
const SettingsKey Version            {"Version",             QMetaType::QString, emptyText};
// The three user folders default to subfolders of the documents folder; the program-data folders
// that follow default to subfolders of the app-data folder.
const SettingsKey WaypointPath       {"WaypointPath",        QMetaType::QString, [] { return documents("KorvelTarvendel/waypoints/"); }};
const SettingsKey MapPath            {"MapPath",             QMetaType::QString, [] { return documents("KorvelTarvendel/maps/"); }};
const SettingsKey HarlekSDPath       {"HarlekSDPath",        QMetaType::QString, [] { return documents("KorvelTarvendel/harlek/"); }};
const SettingsKey NavtracPath        {"NavtracPath",         QMetaType::QString, [] { return appData("/navtrac/"); }};
const SettingsKey MapApiPath         {"MapApiPath",          QMetaType::QString, [] { return appData("/mapapi/"); }};
const SettingsKey Harleks            {"Harleks",             QMetaType::QString, [] { return appData("/harleks/"); }};
const SettingsKey Temp               {"Temp",                QMetaType::QString, [] { return appData("/tmp/"); }};
// These two build their path inline with the native separator rather than through appData(),
// giving the same form of app-data folder, separator, subfolder and trailing "/".
const SettingsKey CrashLogPath       {"CrashLogPath",        QMetaType::QString, [] { return QVariant(appDataFolder() + QDir::separator() + "crashlogs/"); }};
const SettingsKey UpdatePath         {"UpdatePath",          QMetaType::QString, [] { return QVariant(appDataFolder() + QDir::separator() + "updates/"); }};
const SettingsKey ShowIntroAtStartUp {"ShowIntroAtStartUp",  QMetaType::Int,     integer<1>};
const SettingsKey ThermalPalette     {"Thermal Palette",     QMetaType::Int,     integer<0>};
const SettingsKey ThermalPinColor    {"Thermal PinColor",    QMetaType::Int,     integer<0>};
const SettingsKey ThermalBorderColor {"Thermal BorderColor", QMetaType::Int,     integer<0>};
// The default map source is kept as its name in text, not as a number.
const SettingsKey CurrentMapApiPath  {"CurrentMapApiPath",   QMetaType::QString, [] { return QVariant(QStringLiteral("OpenStreetMap")); }};
const SettingsKey CurrentCamera      {"currentCamera",       QMetaType::QString, emptyText};
const SettingsKey FlightplanHighres  {"Flightplan Highres",  QMetaType::Int,     integer<1>};
const SettingsKey FlightplanEffects  {"Flightplan Effects",  QMetaType::Int,     integer<1>};
// The last map position defaults to a fixed pair of doubles, latitude here and longitude on the
// next line.
const SettingsKey LastLatitude       {"Last Latitude",       QMetaType::Double,  [] { return QVariant(48.137171); }};
const SettingsKey LastLongitude      {"Last Longitude",      QMetaType::Double,  [] { return QVariant(11.575002); }};
// Worked out from documentsFolder() when the default is made, so it follows that location as it
// stands then.
const SettingsKey LastOpenedFolder   {"Last Opened Folder",  QMetaType::QString, [] { return QVariant(documentsFolder()); }};
const SettingsKey LogMetaVersion     {"LogMetaVersion",      QMetaType::Int,     integer<0>};
// Its default is an empty byte array rather than an invalid value, so it still converts to
// QByteArray.
const SettingsKey Geometry           {"geometry",            QMetaType::QByteArray, [] { return QVariant(QByteArray()); }};
const SettingsKey UseDebugLog        {"UseDebugLog",         QMetaType::Int,     integer<0>};
const SettingsKey LastFlightBookPath {"LastFlightBookPath",  QMetaType::QString, emptyText};
const SettingsKey PhotoTaggerExportType {"Photo Tagger Export Type", QMetaType::QString, emptyText};

const SettingsKey Proxy              {"Proxy",               QMetaType::QString, [] { return QVariant(QStringLiteral("NoProxy")); }};
const SettingsKey ProxyServer        {"ProxyServer",         QMetaType::QString, emptyText};
const SettingsKey ProxyPort          {"ProxyPort",           QMetaType::Int,     integer<0>};

// The two gas-sensor calibration points and the two alarm levels default to plain integers; the
// header gives the alarm levels as percentages.
const SettingsKey Lel10PercentValue  {"LEL10PercentValue",   QMetaType::Int,     integer<175>};
const SettingsKey Lel50PercentValue  {"LEL50PercentValue",   QMetaType::Int,     integer<280>};
const SettingsKey LelWarnLow         {"LELwarnLow",          QMetaType::Int,     integer<10>};
const SettingsKey LelWarnHigh        {"LELwarnHigh",         QMetaType::Int,     integer<20>};

const SettingsKey WaypointProperties   {"Waypoint properties",     QMetaType::Int,   integer<0>};
// The waypoint template's defaults are raw integers in whatever units the waypoint code reads them
// in; none is scaled here.
const SettingsKey WaypointMaxSpeed     {"Waypoint max_speed",      QMetaType::Int,   integer<100>};
const SettingsKey WaypointTime         {"Waypoint time",           QMetaType::Int,   integer<300>};
const SettingsKey WaypointPosAcc       {"Waypoint pos_acc",        QMetaType::Int,   integer<2500>};
const SettingsKey WaypointYaw          {"Waypoint yaw",            QMetaType::Int,   integer<0>};
const SettingsKey WaypointHeight       {"Waypoint height",         QMetaType::Int,   integer<70000>};
const SettingsKey WaypointNoPictures   {"Waypoint no_pictures",    QMetaType::Int,   integer<1>};
const SettingsKey WaypointCamAngleNick {"Waypoint cam_angle_nick", QMetaType::Int,   integer<11000>};
// Typed Bool with bool defaults, unlike the older flags above that are stored as 0 or 1 integers.
const SettingsKey WaypointTriggerCamera{"Waypoint triggerCamera",  QMetaType::Bool,  [] { return QVariant(true); }};
const SettingsKey WaypointShowCamera   {"Waypoint showCamera",     QMetaType::Bool,  [] { return QVariant(false); }};
// Both V3 keys are typed Float and default to floats.
const SettingsKey V3Speed              {"V3 Speed",                QMetaType::Float, [] { return QVariant(6.0f); }};
const SettingsKey V3Type               {"V3 Type",                 QMetaType::Float, [] { return QVariant(0.0f); }};

// Both cover defaults are 50, in percent as the header says.
const SettingsKey WpHorizontalCover  {"WP Horizontal Cover", QMetaType::Int,  integer<50>};
const SettingsKey WpVerticalCover    {"WP Vertical Cover",   QMetaType::Int,  integer<50>};
const SettingsKey WpCheckDirection   {"WP Check Direction",  QMetaType::Bool, [] { return QVariant(true); }};
// clang-format on

QList<const SettingsKey *> all()
{
    // Lists all 50 keys defined above, in the order they are defined; a key added above is not
    // listed here unless it is added here too. The list is built anew on every call.
    return {&Config, &MigrationStatus, &Version, &WaypointPath, &MapPath, &HarlekSDPath, &NavtracPath,
            &MapApiPath, &Harleks, &Temp, &CrashLogPath, &UpdatePath, &ShowIntroAtStartUp, &ThermalPalette,
            &ThermalPinColor, &ThermalBorderColor, &CurrentMapApiPath, &CurrentCamera, &FlightplanHighres,
            &FlightplanEffects, &LastLatitude, &LastLongitude, &LastOpenedFolder, &LogMetaVersion, &Geometry,
            &UseDebugLog, &LastFlightBookPath, &PhotoTaggerExportType, &Proxy, &ProxyServer, &ProxyPort,
            &Lel10PercentValue, &Lel50PercentValue, &LelWarnLow, &LelWarnHigh, &WaypointProperties,
            &WaypointMaxSpeed, &WaypointTime, &WaypointPosAcc, &WaypointYaw, &WaypointHeight,
            &WaypointNoPictures, &WaypointCamAngleNick, &WaypointTriggerCamera, &WaypointShowCamera, &V3Speed,
            &V3Type, &WpHorizontalCover, &WpVerticalCover, &WpCheckDirection};
}

}  // namespace Setting
