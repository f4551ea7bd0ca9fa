#pragma once
// Vardeck project archives (.znp): a ZIP with "project.json" (the plan as
// tasks) and "map.jpg" (the plan's map image).
#include <QJsonDocument>
#include <QString>

#include <functional>
#include <optional>

class QWidget;
class WPData;

// The project document of the plan.
QJsonDocument projectArchiveJson(WPData &plan);

// What the archive takes of a plan: its document and its map's image file.
struct ProjectArchive {
    QByteArray json;
    QString mapPath;
    std::optional<QByteArray> map;  // the map's bytes, once read (readProjectMap)
};
ProjectArchive projectArchiveOf(WPData &plan);

// Reads the map's bytes into the archive (on the map's drive); false with
// *error saying why.
bool readProjectMap(ProjectArchive &archive, QString *error = nullptr);

// Writes the archive (on any thread: it reads the map, unless read already,
// and writes path).
// Nothing is left at path when this fails (an existing archive there stays
// as it was); *error says why. Written, *error says where it may not be on
// the drive (AtomicFile::unsureText()), else empty. mayCommit, when given,
// is asked before the archive takes its name: false writes nothing.
bool writeProjectArchive(const ProjectArchive &archive, const QString &path, QString *error = nullptr,
                         const std::function<bool()> &mayCommit = {});
bool writeProjectArchive(WPData &plan, const QString &path, QString *error = nullptr);

// The File menu command: asks for the target, reads the map on its drive,
// then writes the archive on the target's drive, and reports the outcome
// when it comes. The target chosen, or empty; *mapPath the map read.
QString exportProjectArchive(WPData *plan, QWidget *parent = nullptr, QString *mapPath = nullptr);
