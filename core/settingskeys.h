#pragma once
// The keys of the program's settings store with their types and defaults.
// Keys that only remember a chooser's last folder (Data::rememberedFolder)
// and the numbered recent projects are named where they are used.
#include <QList>
#include <QStringList>

#include "settings/settingsstore.h"

namespace Setting {

// Data: the workspace and the start
extern const SettingsKey Config;             // int, 0: the first-run wizard has not set the folders
extern const SettingsKey MigrationStatus;    // int, 0 (3: the workspace is of this version)
extern const SettingsKey Version;            // string: the version that last started
extern const SettingsKey WaypointPath;       // the three user folders
extern const SettingsKey MapPath;
extern const SettingsKey HarlekSDPath;
extern const SettingsKey NavtracPath;        // the program-data folders
extern const SettingsKey MapApiPath;
extern const SettingsKey Harleks;
extern const SettingsKey Temp;
extern const SettingsKey CrashLogPath;
extern const SettingsKey UpdatePath;
extern const SettingsKey ShowIntroAtStartUp; // int, 1
extern const SettingsKey ThermalPalette;     // int, 0
extern const SettingsKey ThermalPinColor;
extern const SettingsKey ThermalBorderColor;
extern const SettingsKey CurrentMapApiPath;  // string, "OpenStreetMap"
extern const SettingsKey CurrentCamera;      // string, empty
extern const SettingsKey FlightplanHighres;  // int, 1
extern const SettingsKey FlightplanEffects;  // int, 1
extern const SettingsKey LastLatitude;       // double, 48.137171
extern const SettingsKey LastLongitude;      // double, 11.575002
extern const SettingsKey LastOpenedFolder;   // string, the documents folder
extern const SettingsKey LogMetaVersion;     // int, 0
extern const SettingsKey Geometry;           // bytes, empty: the main window's
extern const SettingsKey UseDebugLog;        // int, 0 (1: mail the log at exit, 2: keep it on the desktop)
extern const SettingsKey LastFlightBookPath; // string, empty: the folder the flight book showed last
extern const SettingsKey PhotoTaggerExportType; // string, empty: the photogrammetry program exported for

// Network proxy
extern const SettingsKey Proxy;              // "NoProxy", "SystemProxy", "HttpProxy", "AutoProxy"
extern const SettingsKey ProxyServer;
extern const SettingsKey ProxyPort;

// Gas sensor calibration and alarm levels
extern const SettingsKey Lel10PercentValue;  // int, 175
extern const SettingsKey Lel50PercentValue;  // int, 280
extern const SettingsKey LelWarnLow;         // int, 10 (%)
extern const SettingsKey LelWarnHigh;        // int, 20 (%)

// The template of new waypoints
extern const SettingsKey WaypointProperties;
extern const SettingsKey WaypointMaxSpeed;
extern const SettingsKey WaypointTime;
extern const SettingsKey WaypointPosAcc;
extern const SettingsKey WaypointYaw;
extern const SettingsKey WaypointHeight;
extern const SettingsKey WaypointNoPictures;
extern const SettingsKey WaypointCamAngleNick;
extern const SettingsKey WaypointTriggerCamera;
extern const SettingsKey WaypointShowCamera;
extern const SettingsKey V3Speed;            // float, 6
extern const SettingsKey V3Type;             // read as a float, kept as an int

// The grid generators
extern const SettingsKey WpHorizontalCover;  // int, 50 (%)
extern const SettingsKey WpVerticalCover;
extern const SettingsKey WpCheckDirection;   // bool, true

// Every key above, in the order they stand.
QList<const SettingsKey *> all();

// Default folders, as the keys above give them.
QString documentsFolder();
QString appDataFolder();

// Makes the folder path and those above it that are missing (through
// AtomicFile::makeFolders), but only below a folder that is there: the
// home folder, else the data home (XDG_DATA_HOME), else the first of roots
// (the workspace folder on a stick) that holds path; where none does, only
// path itself in its own folder when inOwnFolder, else nothing. A data home
// not yet made is made too, where the folder above it holds something. A drive
// that is gone (the folders on it with it) gets nothing made where it was
// mounted. Empty when path stands as a folder, else the reason.
QString makeFolders(const QString &path, const QStringList &roots = {}, bool inOwnFolder = false);

}  // namespace Setting
