#pragma once
// The photos a survey's camera took at the log's photo tags, for the demo
// card: small JPEG files DSC00001.JPG, DSC00002.JPG, ... in tag order, each
// with its capture time in EXIF as the camera's clock tells it (local summer
// time, a few seconds off), so that the photo tagger matches them to the
// log's tags by the gaps between shots.
#include <QString>

#include <vector>

#include "harleklog/harleklog.h"

namespace DemoPhotos {

// The camera's clock against UTC.
constexpr qint64 kCameraClockMs = 2 * 3600 * 1000 + 7000;

// Writes one photo per tag into folder (made where missing); false with
// *error ("<file>: <reason>") when one could not be written.
bool write(const QString &folder, const std::vector<PhotoTag> &tags, QString *error);

// The photo's JPEG bytes: an aerial-looking field of w x h pixels that
// changes with the position, and an EXIF block with the capture time
// ("yyyy:MM:dd hh:mm:ss").
QByteArray photo(const PhotoTag &tag, int w, int h, const QString &captureTime);

}  // namespace DemoPhotos
