#pragma once
// A photo's copy with its geotags written, the photo itself left as it is,
// in two halves that may run on different drives' threads: read() on the
// photo's drive, write() on the target's. A JPEG goes through Exiv2 with its
// head only and its scan data is copied as it is; any other file goes
// through Exiv2 whole. Errors come as "<file>: <reason>".
#include <QByteArray>
#include <QString>

#include <functional>

namespace PTGeotag {

struct Tags {
    QString source;  // the photo
    QString target;  // its copy
    double latitude = 0, longitude = 0, pitch = 0, roll = 0, yaw = 0, altitude = 0;
    bool mapDatum = false;  // the altitude is over the WGS 84 ellipsoid
};

// A photo read, its tags written into its head.
struct Tagged {
    QByteArray head;  // a JPEG's head with the tags; any other file whole
    QByteArray rest;  // a JPEG's scan data on, as it was
    QString error;    // it could not be read or tagged
    qint64 size() const { return head.size() + rest.size(); }
};

Tagged read(const Tags &tags);

// Writes the copy once, with its tags: the same bytes as copying the photo
// and then tagging the copy. A whole file of that name already at the
// target is kept and only gets the tags (also when the photo could not be
// read); one cut off (by an export that was killed) is written again. Each
// file appears under its name only when whole; mayCommit is asked just
// before (false: nothing changes). Empty when written.
QString write(const Tags &tags, const Tagged &tagged, const std::function<bool()> &mayCommit = {});

}  // namespace PTGeotag
