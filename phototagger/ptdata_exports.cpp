// Photogrammetry exports: the user CSV, Pix4D and Orbit text files, the
// PhotoScan archive and the ContextCapture BlocksExchange document.
#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QImageReader>
#include <QMatrix4x4>
#include <QMutexLocker>
#include <QXmlStreamWriter>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include "atomicfile/atomicfile.h"
#include "exif/exifhandler.h"
#include "phototagger/ptdata.h"

namespace {

// Writes at most digits significant digits in whichever of fixed or exponent form is shorter, and
// drops trailing zeros, so 123.456 at 5 digits becomes 123.46.
QString num(double v, int digits) { return QString::number(v, 'g', digits); }

// 1.1500000000000000e+01 -> 1.1500000000000000e+001
QString expo(double v)
{
    // Qt writes the exponent with at least two digits, and the zero put in after its sign makes
    // that usual two-digit exponent three digits wide, the form the settings literals further down
    // use as well.
    QString s = QString::number(v, 'e', 16);
    s.replace(QLatin1String("e-"), QLatin1String("e-0"));
    s.replace(QLatin1String("e+"), QLatin1String("e+0"));
    return s;
}

// A negative zero becomes plain zero first, so it prints as 0.0000000000000000 without a minus
// sign; every other value keeps its sign, with 16 fixed decimals.
QString fixed16(double v) { return QString::number(v == 0.0 ? 0.0 : v, 'f', 16); }

const char *const Wgs84Wkt =
    "GEOGCS[\"WGS 84\",DATUM[\"World Geodetic System 1984\",SPHEROID[\"WGS 84\",6378137,"
    "298.257223563,AUTHORITY[\"EPSG\",\"7030\"]],TOWGS84[0,0,0,0,0,0,0],AUTHORITY[\"EPSG\","
    "\"6326\"]],PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"degree\","
    "0.017453292519943,AUTHORITY[\"EPSG\",\"9102\"]],AUTHORITY[\"EPSG\",\"4326\"]]";

// A text export is written through the door: a failed write leaves no half
// file behind (and the old file as it was) and is reported with its reason.
class TextExport {
public:
    // The error pointer must not be null and must outlive this object: open clears it, and each
    // failure or unsure commit puts its text there.
    TextExport(const QString &path, QString *error) : m_file(path), m_error(error) {}
    bool open()
    {
        m_error->clear();
        if (m_file.open())
            return true;
        *m_error = AtomicFile::failureText(m_file.path(), m_file.reason());
        return false;
    }
    void line(const QString &text)
    {
        // Each call adds one UTF-8 line ended by a single newline, with no carriage return on any
        // platform.
        const QByteArray bytes = text.toUtf8() + '\n';
        m_file.write(bytes);  // the first failure stays with the file
    }
    int finish(const PTData::MayCommit &mayCommit = {})
    {
        // mayCommit is asked only while no write has failed; a refusal cancels the temporary so
        // the target stays as it was, and Stopped is returned. A write that already failed skips
        // the question and goes on to commit.
        if (mayCommit && !m_file.failed() && !mayCommit()) {
            m_file.cancel();
            return PTData::Stopped;
        }
        if (m_file.commit()) {
            // A commit that may not have reached the disk still counts as Written but leaves a
            // warning text, so callers can see a non-empty error together with Written.
            if (!m_file.durable())
                *m_error = AtomicFile::unsureText(m_file.path(), m_file.durabilityReason());
            return PTData::Written;
        }
        *m_error = AtomicFile::failureText(m_file.path(), m_file.reason());
        return PTData::WriteFailed;
    }

private:
    AtomicFile::Writer m_file;
    QString *m_error;
};

}  // namespace

int PTData::createCSVFile(const QString &path, const QString &separator, const MayCommit &mayCommit)
{
    qDebug() << QStringLiteral("[PTData] createCSVFile %1 %2 %3").arg(path, separator).arg(getCount());
    // Passing m_writeError means open clears it and any failure here refills it, so afterwards it
    // describes only this export.
    TextExport out(path, &m_writeError);
    if (!out.open())
        return OpenFailed;
    qDebug() << QStringLiteral("[PTData] createCSVFile img count %1").arg(m_imageNames.size());
    clearCancel();
    const QString &s = separator;
    // The header has eight columns and no trailing separator, while each data row below ends with
    // one after the roll column.
    out.line(QStringLiteral("Date Time") + s + QStringLiteral("Filename") + s
             + QStringLiteral("longitude [degree]") + s + QStringLiteral("latitude [degree]") + s
             + QStringLiteral("height [m]") + s + QStringLiteral("yaw [degree]") + s
             + QStringLiteral("pitch [degree]") + s + QStringLiteral("roll [degree]"));
    // Rows follow slot order, and slots isExported rejects leave no line. Time keeps milliseconds,
    // coordinates get 16 significant digits, height 5 (1234.567 gives 1234.6) and angles 8.
    for (int i = 0; i < getCount(); ++i) {
        if (!isExported(i))
            continue;
        // The roll column is always 0: the tools reading this file expect it.
        out.line(m_time.at(i).toString(QStringLiteral("dd.MM.yyyy hh:mm:ss.zzz")) + s
                 + getImageName(i) + s + num(m_longitude.at(i), 16) + s
                 + num(m_latitude.at(i), 16) + s + num(exportHeight(i), 5) + s
                 + num(m_yaw.at(i), 8) + s + num(m_pitch.at(i), 8) + s + QStringLiteral("0") + s);
    }
    // With mayCommit given, the caller can still refuse the file after all rows are written; then
    // Stopped comes back and the old file stays.
    return out.finish(mayCommit);
}

int PTData::createPix4dFile(const QString &path, const MayCommit &mayCommit)
{
    qDebug() << QStringLiteral("[PTData] createPix4dFile %1 %2 %3").arg(path).arg(getCount()).arg(m_absoluteHeight);
    // Emitted before the file is opened, so listeners hear of the export even when opening fails.
    emit creatingPix4dfile();
    TextExport out(path, &m_writeError);
    if (!out.open())
        return OpenFailed;
    qDebug() << QStringLiteral("[PTData] createPix4dFile img count %1").arg(m_imageNames.size());
    clearCancel();
    // Columns are space separated: name, latitude, longitude, height, roll, pitch plus 90 and yaw;
    // latitude comes before longitude here, and a pitch of -90 is written as 0.
    const QLatin1Char b(' ');
    for (int i = 0; i < getCount(); ++i) {
        // Checked before every slot, exported or not; a cancel commits the rows written so far
        // through finish and, when that commit succeeds, reports Stopped instead of Written.
        if (isCancelled()) {
            // What was written so far stays, as before.
            return out.finish(mayCommit) == Written ? Stopped : WriteFailed;
        }
        if (!isExported(i))
            continue;
        out.line(getImageName(i) + b + num(m_latitude.at(i), 16) + b + num(m_longitude.at(i), 16)
                 + b + num(exportHeight(i), 5) + b + num(m_roll.at(i), 8) + b
                 + num(m_pitch.at(i) + 90.0, 8) + b + num(m_yaw.at(i), 8));
    }
    return out.finish(mayCommit);
}

int PTData::createOrbitFile(const QString &path)
{
    qDebug() << QStringLiteral("[PTData] createOrbitFile %1 %2 %3").arg(path).arg(getCount()).arg(m_absoluteHeight);
    TextExport out(path, &m_writeError);
    if (!out.open())
        return OpenFailed;
    qDebug() << QStringLiteral("[PTData] createOrbitFile img count %1").arg(m_imageNames.size());
    // Columns: name, longitude, latitude, height, negated pitch, roll and yaw, so a pitch of -30
    // is written as 30.
    const QLatin1Char b(' ');
    for (int i = 0; i < getCount(); ++i) {
        if (!isExported(i))
            continue;
        out.line(getImageName(i) + b + num(m_longitude.at(i), 16) + b + num(m_latitude.at(i), 16)
                 + b + num(exportHeight(i), 5) + b + num(-m_pitch.at(i), 8) + b
                 + num(m_roll.at(i), 8) + b + num(m_yaw.at(i), 8));
    }
    // Without mayCommit and without a cancel check, the opened file is committed unless a write or
    // the commit fails.
    return out.finish();
}

int PTData::createPhotoScanFile(const QString &path, bool namesOnly, int pitchMode, const MayCommit &mayCommit)
{
    qDebug() << "[PTData] createPhotoScanFile - " << path << (namesOnly ? 1 : 0);
    // Cleared first so that only a failure of this call leaves text; writeFileBytes clears it
    // again before writing.
    m_writeError.clear();
    QString error;
    // The whole archive is built before the target is touched, so a failure while building leaves
    // the target as it was; progress is emitted from inside the build.
    const QByteArray archive =
        photoScanArchive(namesOnly, pitchMode, &error, [this](int i, int n) { emit progress(i, n); });
    // An empty result is the builder's only sign of failure, and its reason comes back through
    // error.
    if (archive.isEmpty()) {
        m_writeError = AtomicFile::failureText(path, error);
        return WriteFailed;
    }
    return writeFileBytes(path, archive, mayCommit);
}

// Same order as TextExport: open, write everything, ask mayCommit only when no write failed, then
// commit; a commit that may not be durable still returns Written, with a warning text.
int PTData::writeFileBytes(const QString &path, const QByteArray &bytes, const MayCommit &mayCommit)
{
    m_writeError.clear();
    AtomicFile::Writer out(path);
    if (!out.open()) {
        m_writeError = AtomicFile::failureText(path, out.reason());
        return OpenFailed;
    }
    out.write(bytes);
    if (mayCommit && !out.failed() && !mayCommit()) {
        out.cancel();
        return Stopped;
    }
    if (!out.commit()) {
        m_writeError = AtomicFile::failureText(path, out.reason());
        qDebug() << "[PTData] cannot write" << m_writeError;
        return WriteFailed;
    }
    if (!out.durable())
        m_writeError = AtomicFile::unsureText(path, out.durabilityReason());
    return Written;
}

QByteArray PTData::photoScanArchive(bool namesOnly, int pitchMode, QString *error,
                                    const std::function<void(int, int)> &progress) const
{
    // Built in memory (doc.xml is small); the file replaces the target in
    // one step.
    QBuffer archive;
    // The zip writes into the in-memory buffer, not into a file.
    QuaZip zip(&archive);
    const QString notMade = QStringLiteral("the archive could not be made");
    if (!zip.open(QuaZip::mdCreate)) {
        *error = notMade;
        return QByteArray();
    }
    // A single entry named doc.xml; the XML is built whole in doc first and written into the entry
    // in one call at the end.
    QuaZipFile entry(&zip);
    if (!entry.open(QIODevice::WriteOnly, QuaZipNewInfo(QStringLiteral("doc.xml")))) {
        zip.close();
        *error = notMade;
        return QByteArray();
    }
    QByteArray doc;
    QXmlStreamWriter w(&doc);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(2);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("document"));
    w.writeAttribute(QStringLiteral("version"), QStringLiteral("0.9.0"));
    w.writeStartElement(QStringLiteral("chunk"));
    w.writeAttribute(QStringLiteral("label"), QStringLiteral("Chunk 1"));
    w.writeAttribute(QStringLiteral("active"), QStringLiteral("true"));
    w.writeAttribute(QStringLiteral("enabled"), QStringLiteral("true"));
    w.writeStartElement(QStringLiteral("cameras"));

    // Writes an empty property element with name and value attributes; used for camera meta and
    // both settings blocks.
    auto property = [&w](const QString &name, const QString &value) {
        w.writeEmptyElement(QStringLiteral("property"));
        w.writeAttribute(QStringLiteral("name"), name);
        w.writeAttribute(QStringLiteral("value"), value);
    };

    // n counts every image slot, exported or not, and sets a progress range of 2n: with n = 5 the
    // camera loop reports 0 to 4 of 10 and the record loop 5 to 9.
    const int n = m_imageNames.size();
    // id counts only exported slots, so camera ids run 0, 1, 2 without gaps; the record loop
    // restarts it and must skip exactly the same slots, or camera_id would point at another
    // camera.
    int id = 0;
    for (int i = 0; i < n; ++i) {
        if (progress)
            progress(i, 2 * n);
        if (!isExported(i))
            continue;
        const QString image = getImageName(i);
        const QString file = photoPath(image);
        ExifHandler exif;
        exif.loadExif(file);
        // The size comes from EXIF first, else from the image header through QImageReader, else 0
        // by 0, so a camera is written even when its size is unknown.
        QSize size = exif.getImageSize();
        qDebug() << "image: " << image << size << exif.getOrientation();
        if (size.isValid()) {
            qDebug() << "size from ExifHandler  : " << size;
        } else {
            size = QImageReader(file).size();
            if (!size.isValid())
                size = QSize(0, 0);
            qDebug() << "size from QImage : " << size;
        }
        w.writeStartElement(QStringLiteral("camera"));
        w.writeAttribute(QStringLiteral("id"), QString::number(id++));
        w.writeAttribute(QStringLiteral("label"), image);
        w.writeAttribute(QStringLiteral("enabled"), QStringLiteral("true"));
        w.writeEmptyElement(QStringLiteral("resolution"));
        w.writeAttribute(QStringLiteral("width"), QString::number(size.width()));
        w.writeAttribute(QStringLiteral("height"), QString::number(size.height()));
        w.writeStartElement(QStringLiteral("frames"));
        w.writeStartElement(QStringLiteral("frame"));
        w.writeEmptyElement(QStringLiteral("image"));
        w.writeAttribute(QStringLiteral("path"),
                         namesOnly ? image : getProjectPath() + QDir::separator() + image);
        w.writeStartElement(QStringLiteral("meta"));
        const QString date = exif.getDateTimeOriginalString();
        // Date, make, model and orientation are left out when empty; the four numeric properties
        // are always written, at 6 significant digits.
        if (!date.isEmpty())
            property(QStringLiteral("date"), date);
        property(QStringLiteral("exposure"), num(rationalToDouble(exif.getExposureTime()), 6));
        property(QStringLiteral("flength"), num(rationalToDouble(exif.getFocalLength()), 6));
        property(QStringLiteral("flength35mm"),
                 num(rationalToDouble(exif.getFocalLength35mm()), 6));
        property(QStringLiteral("fnumber"), num(rationalToDouble(exif.getFNumber()), 6));
        if (!exif.getMake().isEmpty())
            property(QStringLiteral("make"), exif.getMake());
        if (!exif.getModel().isEmpty())
            property(QStringLiteral("model"), exif.getModel());
        // Whatever orientation the EXIF holds, the property says Top-left; only the tag's presence
        // matters.
        if (!exif.getOrientation().isEmpty())
            property(QStringLiteral("orientation"), QStringLiteral("Top-left"));
        w.writeEndElement();  // meta
        w.writeEndElement();  // frame
        w.writeEndElement();  // frames
        w.writeEndElement();  // camera
    }
    w.writeEndElement();  // cameras

    w.writeStartElement(QStringLiteral("ground_control"));
    w.writeTextElement(QStringLiteral("reference"), QString::fromLatin1(Wgs84Wkt));
    qDebug() << QStringLiteral("[PTData] createPhotoScanFile img_filenames count: %1").arg(n);
    id = 0;
    for (int i = 0; i < n; ++i) {
        if (progress)
            progress(n + i, 2 * n);
        if (!isExported(i))
            continue;
        // Mode 0 adds 90 and any other mode subtracts from 90: a pitch of -30 becomes 60 in mode 0
        // and 120 otherwise.
        const double pitch = pitchMode == 0 ? m_pitch.at(i) + 90.0 : 90.0 - m_pitch.at(i);
        w.writeEmptyElement(QStringLiteral("record"));
        w.writeAttribute(QStringLiteral("camera_id"), QString::number(id++));
        w.writeAttribute(QStringLiteral("enabled"), QStringLiteral("true"));
        // x is longitude and y latitude; all six values use the three-digit-exponent form of expo.
        w.writeAttribute(QStringLiteral("x"), expo(m_longitude.at(i)));
        w.writeAttribute(QStringLiteral("y"), expo(m_latitude.at(i)));
        w.writeAttribute(QStringLiteral("z"), expo(exportHeight(i)));
        w.writeAttribute(QStringLiteral("yaw"), expo(m_yaw.at(i)));
        w.writeAttribute(QStringLiteral("pitch"), expo(pitch));
        w.writeAttribute(QStringLiteral("roll"), expo(m_roll.at(i)));
    }
    w.writeStartElement(QStringLiteral("settings"));
    property(QStringLiteral("accuracy_cameras"), QStringLiteral("1.0000000000000000e+001"));
    property(QStringLiteral("accuracy_markers"), QStringLiteral("0.0050000000000000e+000"));
    property(QStringLiteral("accuracy_projections"), QStringLiteral("1.0000000000000001e-001"));
    w.writeEndElement();  // settings
    w.writeEndElement();  // ground_control
    w.writeStartElement(QStringLiteral("settings"));
    property(QStringLiteral("calibration_mode"), QStringLiteral("groups"));
    w.writeEndElement();  // settings
    w.writeEndElement();  // chunk
    w.writeEndElement();  // document
    w.writeEndDocument();

    // The entry is closed before its error is read, and the zip is closed before the buffer is
    // read, since closing the zip writes its central directory; the buffer is complete only after
    // that.
    const bool written = entry.write(doc) == doc.size();
    entry.close();
    const bool entryOk = written && entry.getZipError() == 0;
    zip.close();
    if (!entryOk || zip.getZipError() != 0) {
        *error = notMade;
        return QByteArray();
    }
    return archive.data();
}

QByteArray PTData::createBlocksExchangeFile(const QString &imageFolder) const
{
    // An empty imageFolder falls back to the project path; ImagePath joins it with '/' on every
    // platform.
    const QString folder = imageFolder.isEmpty() ? getProjectPath() : imageFolder;
    QByteArray doc;
    QXmlStreamWriter w(&doc);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("BlocksExchange"));
    w.writeAttribute(QStringLiteral("version"), QStringLiteral("2.1"));
    w.writeStartElement(QStringLiteral("SpatialReferenceSystems"));
    w.writeStartElement(QStringLiteral("SRS"));
    // One spatial reference, id 0, defined as EPSG:4326; the block's SRSId refers to it.
    w.writeTextElement(QStringLiteral("Id"), QStringLiteral("0"));
    w.writeTextElement(QStringLiteral("Name"), QStringLiteral("0"));
    w.writeTextElement(QStringLiteral("Definition"), QStringLiteral("EPSG:4326"));
    w.writeEndElement();  // SRS
    w.writeEndElement();  // SpatialReferenceSystems
    w.writeStartElement(QStringLiteral("Block"));
    w.writeTextElement(QStringLiteral("Name"), m_projectName);
    w.writeTextElement(QStringLiteral("Description"), m_projectName);
    w.writeTextElement(QStringLiteral("Type"), QStringLiteral("Aerial"));
    w.writeTextElement(QStringLiteral("SRSId"), QStringLiteral("0"));
    w.writeStartElement(QStringLiteral("Photogroups"));
    w.writeStartElement(QStringLiteral("Photogroup"));

    // The group's camera data comes from the first slot with an image name, exported or not; with
    // no image at all the group gets no name, dimensions or camera fields.
    int first = -1;
    for (int i = 0; i < getCount() && first < 0; ++i) {
        if (!getImageName(i).isEmpty())
            first = i;
    }
    if (first >= 0) {
        ExifHandler exif;
        exif.loadExif(QDir::toNativeSeparators(photoPath(getImageName(first))));
        const QString make = exif.getMake();
        const QString model = exif.getModel();
        const QSize size = exif.getImageSize();
        // Name joins make and model with a space, Description without one.
        w.writeTextElement(QStringLiteral("Name"), make + QLatin1Char(' ') + model);
        w.writeStartElement(QStringLiteral("ImageDimensions"));
        // An invalid EXIF size is written as -1 for both width and height.
        w.writeTextElement(QStringLiteral("Width"), QString::number(size.isValid() ? size.width() : -1));
        w.writeTextElement(QStringLiteral("Height"),
                           QString::number(size.isValid() ? size.height() : -1));
        w.writeEndElement();
        w.writeTextElement(QStringLiteral("CameraModelType"), QStringLiteral("Perspective"));
        w.writeTextElement(QStringLiteral("Description"), make + model);
        const double fl = rationalToDouble(exif.getFocalLength());
        const double fl35 = rationalToDouble(exif.getFocalLength35mm());
        // Without both focal lengths the sensor size cannot be worked out.
        if (fl > 1e-12 && fl35 > 1e-12) {
            // With fl = 4.5 and fl35 = 24 the ratio is 5.333 and SensorSize is 35.9 / 5.333 =
            // 6.73125, written with 5 significant digits; a focal length of zero leaves out both
            // elements.
            w.writeTextElement(QStringLiteral("SensorSize"), num(35.9 / (fl35 / fl), 5));
            w.writeTextElement(QStringLiteral("FocalLength"), num(fl, 5));
        }
        w.writeTextElement(QStringLiteral("CameraOrientation"), QStringLiteral("XLeftYDown"));
    }

    for (int i = 0; i < getCount(); ++i) {
        if (!isExported(i))
            continue;
        // QMatrix4x4::rotate multiplies on the right, so a vector is turned by yaw first, then by
        // negated pitch, then roll, then -90 about x. With all angles 0 the rows are (1,0,0),
        // (0,0,1) and (0,-1,0). The math is done in float, so entries carry about 7 significant
        // digits although 16 decimals are written.
        QMatrix4x4 m;
        m.rotate(-90.0f, 1, 0, 0);
        m.rotate(float(m_roll.at(i)), 0, 1, 0);
        m.rotate(float(-m_pitch.at(i)), 1, 0, 0);
        m.rotate(float(m_yaw.at(i)), 0, 0, 1);
        w.writeStartElement(QStringLiteral("Photo"));
        // Id is the slot index, so ids skip slots that are not exported.
        w.writeTextElement(QStringLiteral("Id"), QString::number(i));
        w.writeTextElement(QStringLiteral("ImagePath"), folder + QLatin1Char('/') + getImageName(i));
        w.writeStartElement(QStringLiteral("Pose"));
        w.writeStartElement(QStringLiteral("Rotation"));
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                w.writeTextElement(QStringLiteral("M_%1%2").arg(r).arg(c), fixed16(double(m(r, c))));
        }
        w.writeEndElement();  // Rotation
        w.writeStartElement(QStringLiteral("Center"));
        // y is latitude and x longitude; z is written from m_absHeight.
        w.writeTextElement(QStringLiteral("y"), fixed16(m_latitude.at(i)));
        w.writeTextElement(QStringLiteral("x"), fixed16(m_longitude.at(i)));
        w.writeTextElement(QStringLiteral("z"), fixed16(m_absHeight.at(i)));
        w.writeEndElement();  // Center
        w.writeEndElement();  // Pose
        w.writeEndElement();  // Photo
    }
    w.writeEndElement();  // Photogroup
    w.writeEndElement();  // Photogroups
    w.writeEndElement();  // Block
    w.writeEndElement();  // BlocksExchange
    w.writeEndDocument();
    // Nothing is written to disk here; the caller gets the document bytes.
    return doc;
}
