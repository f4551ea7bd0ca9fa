#pragma once
// The placemarks file: groups, points, polygons and polygon points, one line
// each ("name|kind|lon|lat|parent path"), in tree pre-order.
#include <QByteArray>
#include <QString>

#include <functional>

class QIODevice;
class QStandardItemModel;

namespace Placemarks {

enum Kind { Group = 0, Point = 1, Polygon = 2, PolygonPoint = 3 };
enum Role { KindRole = 0x0100, LonRole, LatRole, PathRole };  // from Qt::UserRole

// Replaces the model's content with the file's. A missing file leaves the
// model empty; malformed lines are skipped. Returns false when the file could
// not be opened.
bool load(QStandardItemModel *model, const QString &path);
// The same from bytes read elsewhere (on the drive's thread); name is said
// of malformed lines.
void load(QStandardItemModel *model, QIODevice &file, const QString &name);

// The file's content for the whole model; stores each item's parent path
// in it. "|" in a text becomes "¦" and line breaks become blanks, so no
// name can break the line structure.
QByteArray bytes(QStandardItemModel *model);
// Writes content atomically; mayCommit, when given, is asked just before
// the file takes its name (false: nothing is written). Empty when written,
// else the system's reason.
QString write(const QString &path, const QByteArray &content, const std::function<bool()> &mayCommit = {});
// bytes() written to path.
bool save(QStandardItemModel *model, const QString &path, QString *error = nullptr);

}  // namespace Placemarks
