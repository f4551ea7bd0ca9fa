/*
 * Holds a flight plan as two parallel vectors: m_wps with each waypoint's values, and m_shown with
 * its scene item, last known centre and flight status. Every add, remove or reorder updates both
 * together. Public methods take 1-based waypoint numbers and index at n - 1. The height, yaw,
 * speed, pitch and heading-follow setters spread one value over a matrix group through forGroup.
 * Positions live in the items as pixels and become geo coordinates when record() builds the values
 * that fileBytes writes. readFile turns stored records back into items, and m_template holds
 * defaults loaded from settings and saved by saveAsDefault.
 */
#include "maps/wpdata.h"

#include <QDataStream>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QMap>
#include <QtMath>
#include <cmath>
#include <limits>

#include "atomicfile/atomicfile.h"
#include "core/data.h"
#include "core/settingskeys.h"
#include "maps/items/wpwaypoint.h"
#include "maps/waypointrecord.h"

namespace {

using WaypointUnits::truncInt;

// Truncates toward zero, so 450 gives 90 while -90 stays -90.
double wrap360(double v) { return v - 360.0 * std::trunc(v / 360.0); }

}  // namespace

// The template is filled from settings on each construction. Acceleration 2.0 and roll 0 are fixed
// rather than stored.
WPData::WPData(QObject *parent) : MapData(parent)
{
    SettingsStore *s = Data::instance()->settings();
    m_template.properties = quint8(s->value(Setting::WaypointProperties).toInt());
    m_template.maxSpeed = quint8(s->value(Setting::WaypointMaxSpeed).toInt());
    m_template.time = quint16(s->value(Setting::WaypointTime).toInt());
    m_template.posAcc = quint16(s->value(Setting::WaypointPosAcc).toInt());
    m_template.yaw = s->value(Setting::WaypointYaw).toInt();
    m_template.height = s->value(Setting::WaypointHeight).toInt();
    m_template.noPictures = qint8(s->value(Setting::WaypointNoPictures).toInt());
    m_template.pitch = quint16(s->value(Setting::WaypointCamAngleNick).toInt());
    m_template.triggerCamera = s->value(Setting::WaypointTriggerCamera).toBool();
    m_template.showCamera = s->value(Setting::WaypointShowCamera).toBool();
    m_template.v3Speed = s->value(Setting::V3Speed).toFloat();
    m_template.type = Waypoint::Type(truncInt(s->value(Setting::V3Type).toFloat()));
    m_template.desiredAcc = 2.0f;
    m_template.camAngleRoll = 0;
    // A stored type other than 0 or 3 is written back as 0, and the template falls back to Single,
    // so later constructions read 0.
    if (s->contains(Setting::V3Type.key()) && m_template.type != 0 && m_template.type != 3) {
        s->setValue(Setting::V3Type.key(), 0);
        m_template.type = Waypoint::Single;
    }
}

WPData::~WPData()
{
    for (const Shown &shown : qAsConst(m_shown))
        delete shown.item.data();  // null when a scene already took it down
}

QPointF WPData::waypointPos(int n) const
{
    // Refreshes the cached centre from the item while the item exists; the const_cast allows this
    // cache update in a const method. Once the item is gone, the last centre seen stands.
    Shown &shown = const_cast<Shown &>(m_shown[n - 1]);
    if (shown.item)
        shown.lastCentre = shown.item->centre();
    return shown.lastCentre;
}

QPointF WPData::waypointGeo(int n) const
{
    const QPointF p = waypointPos(n);
    return pixelToGeo(p.x(), p.y());
}

int WPData::waypointType(int n)
{
    // Reading the type may change it. A Matrix waypoint that is last, or whose successor is
    // neither Matrix nor MatrixEnd, becomes MatrixEnd before its type is returned. at(n + 1) is
    // only evaluated when n is not last.
    if (at(n).type == Waypoint::Matrix) {
        const bool last = n == count();
        if (last || (at(n + 1).type != Waypoint::Matrix && at(n + 1).type != Waypoint::MatrixEnd))
            setType(n - 1, Waypoint::MatrixEnd);
    }
    return at(n).type;
}

int WPData::panoramaStep(int n) const { return at(n).panoramaStep(); }

Waypoint WPData::record(int n) const
{
    // The values come from m_wps, but longitude and latitude come from the current item position.
    // A waypoint dragged on the map is therefore recorded where it now stands.
    Waypoint wp = at(n);
    const QPointF geo = waypointGeo(n);
    wp.longitude = geo.x();
    wp.latitude = geo.y();
    return wp;
}

// These setters act on waypoint n alone, unlike the group setters below.
void WPData::setActive(int n, bool on) { at(n).active = on; }
void WPData::setTriggerCamera(int n, bool on) { at(n).triggerCamera = on; }
void WPData::setShowCamera(int n, bool on) { at(n).showCamera = on; }
void WPData::setProperties(int n, quint8 flags) { at(n).properties = flags; }
void WPData::setTime(int n, double seconds) { at(n).setTimeSeconds(seconds); }
void WPData::setPosAcc(int n, double metres) { at(n).setPosAccMetres(metres); }
void WPData::setNoPictures(int n, int pictures) { at(n).setPictures(pictures); }
void WPData::setDesiredAcc(int n, double acc) { at(n).desiredAcc = float(acc); }
void WPData::setYawSingle(int n, double degrees) { at(n).setYawDegrees(degrees); }

void WPData::setWaypointGeo(int n, double lon, double lat)
{
    // The cached centre is updated as well, so waypointPos gives the new place even without an
    // item.
    const QPointF p = geoToPixel(lon, lat);
    Shown &shown = m_shown[n - 1];
    shown.lastCentre = p;
    if (shown.item)
        shown.item->setPosition(p.x(), p.y());
}

template <typename Fn> void WPData::forGroup(int n, bool forwardFromNext, Fn fn)
{
    // Applies fn to n, then walks back over the Matrix waypoints before it, then forward over
    // Matrix waypoints up to a MatrixEnd, which is included; the walk stops at any other type.
    // Example: for the types Single, Matrix, Matrix, MatrixEnd, Single with n = 3, fn runs on
    // indexes 2, 1 and 3. The forward walk skips the index itself so fn does not run twice on it.
    // With forwardFromNext the walk starts after n, so a non-matrix n followed by a run changes
    // that run too.
    const int index = n - 1;
    fn(index);
    for (int i = index - 1; i >= 0 && m_wps[i].type == Waypoint::Matrix; --i)
        fn(i);
    for (int i = forwardFromNext ? index + 1 : index; i < m_wps.size(); ++i) {
        const int type = m_wps[i].type;
        if (type == Waypoint::Matrix) {
            if (i != index)
                fn(i);
            continue;
        }
        if (type == Waypoint::MatrixEnd && i != index)
            fn(i);
        break;
    }
}

void WPData::setHeight(int n, double metres)
{
    // Only n is compared. When n already holds the value, the group is left as it is.
    const qint32 v = Waypoint::heightFromMetres(metres);
    if (at(n).height == v)
        return;
    forGroup(n, false, [&](int i) { m_wps[i].height = v; });
}

void WPData::setYaw(int n, double degrees)
{
    const qint32 v = Waypoint::yawFromDegrees(degrees);
    if (at(n).yaw == v)
        return;
    forGroup(n, false, [&](int i) { m_wps[i].yaw = v; });
}

void WPData::setMaxSpeed(int n, int percent)
{
    // The percent is bounded to 10..100, so 150 becomes 100 and 5 becomes 10.
    const quint8 v = quint8(qBound(10, percent, 100));
    if (at(n).maxSpeed == v)
        return;
    forGroup(n, false, [&](int i) { m_wps[i].maxSpeed = v; });
}

void WPData::setCamAngleNick(int n, double degrees)
{
    const quint16 v = Waypoint::pitchFromDegrees(degrees);
    if (at(n).pitch == v)
        return;
    forGroup(n, false, [&](int i) { m_wps[i].pitch = v; });
}

void WPData::setV3Speed(int n, double speed)
{
    const float v = Waypoint::velocityFrom(speed);
    // Speeds within 0.01 count as equal. Each member is tested again, and v3SpeedChanged is
    // emitted with its 1-based number only when its speed actually changes.
    if (std::fabs(at(n).v3Speed - v) < 0.01)
        return;
    forGroup(n, true, [&](int i) {
        if (std::fabs(m_wps[i].v3Speed - v) < 0.01)
            return;
        m_wps[i].v3Speed = v;
        emit v3SpeedChanged(i + 1, v);
    });
}

void WPData::setHeadingInFlightDirection(int n, bool on)
{
    // Waypoints for which isMatrix does not hold are ignored.
    if (!at(n).isMatrix())
        return;
    forGroup(n, false, [&](int i) { m_wps[i].setHeadingFollows(on); });
}

void WPData::append(WPWaypoint *item, const Waypoint &wp)
{
    // Keeps the two vectors the same length. A null item is allowed and leaves lastCentre at (0,
    // 0).
    Shown shown;
    shown.item = item;
    if (item)
        shown.lastCentre = item->centre();
    m_wps.append(wp);
    m_shown.append(shown);
}

void WPData::addWaypoint(WPWaypoint *item, const Waypoint &values)
{
    // properties and showCamera come from the template, replacing those in values. For a Matrix
    // waypoint, the heading-follows bit from values is then put back across its group, because
    // that overwrite dropped it.
    Waypoint wp = values;
    wp.active = true;
    wp.properties = m_template.properties;
    wp.showCamera = m_template.showCamera;
    append(item, wp);
    if (wp.type == Waypoint::Matrix)
        setHeadingInFlightDirection(count(), values.headingFollows());
}

void WPData::addDefaultWaypoint(WPWaypoint *item)
{
    Waypoint wp = m_template;
    // Waypoints placed in the editor and made by the generators start
    // without a wait; the stored default time is kept for saveAsDefault.
    wp.time = 0;
    wp.active = true;
    append(item, wp);
}

void WPData::addGenerated(WPWaypoint *item, const Waypoint &wp)
{
    // Starts from the template so fields wp does not supply keep their defaults. The type is set
    // before the pitch, so any pitch inversion in setWaypointType works on the template's pitch
    // and the given pitch is written after it. Pitch, speed and height go through the group
    // setters; yaw, pictures and trigger change only this waypoint.
    addDefaultWaypoint(item);
    const int n = count();
    setWaypointType(n, wp.type);
    // Pitch, speed and height convert by rounding: they come back as given.
    setCamAngleNick(n, wp.pitchDegrees());
    setV3Speed(n, wp.v3Speed);
    Waypoint &added = at(n);
    added.triggerCamera = wp.triggerCamera;
    added.noPictures = wp.noPictures;
    added.yaw = wp.yaw;
    setHeight(n, wp.heightMetres());
}

void WPData::removeWaypoint(int n)
{
    // Items after n are renumbered one lower first: the entry at index i, waypoint i + 1, becomes
    // number i. The removed waypoint's item is then deleted here.
    for (int i = n; i < m_shown.size(); ++i)
        if (m_shown[i].item)
            m_shown[i].item->setNumber(i, true);
    delete m_shown[n - 1].item.data();
    m_wps.remove(n - 1);
    m_shown.remove(n - 1);
}

void WPData::switchWaypoints(int a, int b, bool redrawNumbers)
{
    // Both vectors are swapped together so each item stays with its values. The items are then
    // told their new numbers.
    std::swap(m_wps[a - 1], m_wps[b - 1]);
    std::swap(m_shown[a - 1], m_shown[b - 1]);
    if (m_shown[a - 1].item)
        m_shown[a - 1].item->setNumber(a, !redrawNumbers);
    if (m_shown[b - 1].item)
        m_shown[b - 1].item->setNumber(b, !redrawNumbers);
}

void WPData::refreshWaypointNumbers()
{
    // Numbers are rewritten as 1..count, then open Matrix runs are closed.
    for (int i = 0; i < m_shown.size(); ++i)
        if (m_shown[i].item)
            m_shown[i].item->setNumber(i + 1, false);
    closeMatrixGroups();
}

void WPData::closeMatrixGroups()
{
    // A Matrix followed by something other than Matrix or MatrixEnd becomes MatrixEnd, and so does
    // a Matrix in the last place.
    const int last = m_wps.size() - 1;
    for (int i = 1; i < last; ++i) {
        const int next = m_wps[i + 1].type;
        if (m_wps[i].type == Waypoint::Matrix && next != Waypoint::Matrix && next != Waypoint::MatrixEnd)
            setType(i, Waypoint::MatrixEnd);
    }
    if (last >= 0 && m_wps[last].type == Waypoint::Matrix)
        setType(last, Waypoint::MatrixEnd);
}

void WPData::setType(int index, int type)
{
    // index is 0-based here, unlike the public methods. The item's look follows the new type.
    m_wps[index].type = Waypoint::Type(type);
    if (m_shown[index].item)
        m_shown[index].item->setWaypointType(type);
}

void WPData::setWaypointType(int n, int type)
{
    Waypoint &wp = at(n);
    if (wp.type == type)
        return;
    // Switching into or out of type 3 stores 22000 minus the pitch, so 9000 becomes 13000 and
    // switching back gives 9000 again. wpDataChanged is emitted only in this case.
    if (wp.type == 3 || type == 3) {
        const quint16 old = wp.pitch;
        wp.pitch = quint16(22000 - old);
        qDebug() << "invert cam angle at" << n << "from" << old << "to" << wp.pitch;
        emit wpDataChanged(n);
    }
    setType(n - 1, type);
}

void WPData::setWaypoint_flightstatus(int n, quint32 status, bool updateItem)
{
    // Numbers outside 1..count are ignored.
    if (n < 1 || n > count())
        return;
    qDebug() << QString("[WPData] setWaypoint_flightstatus %1 (< %2) %3 ")
                    .arg(n)
                    .arg(count())
                    .arg(status);
    // Before n takes status 1, any item showing 1 is set back to 0, so at most one item shows it.
    if (status == 1) {
        for (const Shown &shown : qAsConst(m_shown))
            if (shown.item && shown.item->flightStatus() == 1)
                shown.item->setFlightStatus(0);
    }
    Shown &shown = m_shown[n - 1];
    shown.flightStatus = status;
    if (updateItem && shown.item)
        shown.item->setFlightStatus(int(status));
}

void WPData::calculateMatrixHeadings(QList<int> numbers)
{
    const int total = m_wps.size();
    if (total == 0)
        return;
    int start = 0;
    int end = total - 1;
    // With numbers given, only the waypoints from the first to the last listed number (bounded to
    // the plan) are treated. start moves back to the beginning of any Matrix run it falls inside,
    // so a run is recomputed whole.
    if (!numbers.isEmpty()) {
        start = qBound(0, numbers.first() - 1, total - 1);
        end = qBound(0, numbers.last() - 1, total - 1);
        while (start > 0 && m_wps[start - 1].type == Waypoint::Matrix)
            --start;
    }
    qDebug() << "calculate Matrix headings...";

    // Gives the heading of the leg from waypoint j + 1 to j + 2 in pixels, with y growing
    // downward, measured clockwise from straight up. A leg straight up gives 0, one to the right
    // 90 and one down 180. The constant converts radians to degrees, and northAngle() is then
    // subtracted.
    auto legHeading = [this](int j) {
        const QPointF a = waypointPos(j + 1);
        const QPointF b = waypointPos(j + 2);
        double angle = std::atan2(a.y() - b.y(), a.x() - b.x()) - M_PI / 2;
        if (angle < 0)
            angle += 2 * M_PI;
        return angle * 57.29577951308232 - northAngle();
    };

    int i = start;
    while (i <= end) {
        if (m_wps[i].type != Waypoint::Matrix) {
            ++i;
            continue;
        }
        // Collect the run. Its last leg ends at the first waypoint that is
        // not of type 1; a run left open at the end of the plan ends at the
        // last waypoint, which then takes the closing place.
        QVector<int> members;
        QVector<double> headings;
        QMap<double, int> buckets;
        int j = i;
        // Each leg heading is counted in the first bucket whose rounded key equals it or lies
        // exactly 180 from it, so legs flown back and forth along one line share a bucket. For
        // example, 90.2 and 269.8 round to 90 and 270 and count together. j ends on the waypoint
        // after the run's last Matrix.
        while (j + 1 < total && m_wps[j].type == Waypoint::Matrix) {
            const double h = legHeading(j);
            members << j;
            headings << h;
            bool counted = false;
            for (auto it = buckets.begin(); it != buckets.end(); ++it) {
                const int k = qRound(it.key());
                const int r = qRound(h);
                if (k == r || k + 180 == r || k - 180 == r) {
                    ++it.value();
                    counted = true;
                    break;
                }
            }
            if (!counted)
                buckets.insert(h, 1);
            ++j;
        }
        // members is empty only when the run starts at the last waypoint, which leaves no leg to
        // measure.
        if (members.isEmpty()) {
            ++i;
            continue;
        }
        // The dominant heading is the key of the bucket with the most legs. The strict > makes a
        // tie go to the lowest key, since a QMap iterates keys in ascending order.
        double dominant = buckets.firstKey();
        int best = -1;
        for (auto it = buckets.cbegin(); it != buckets.cend(); ++it) {
            if (it.value() > best) {
                best = it.value();
                dominant = it.key();
            }
        }
        const double h0 = headings[0];
        const double h1 = headings.size() > 1 ? headings[1] : headings[0];
        double d;
        // d becomes the yaw of the run's first waypoint. It is the dominant heading when the first
        // leg rounds to it; otherwise the tests below choose it.
        if (qRound(dominant) == qRound(h0))
            d = dominant;
        else if (std::fabs(h0 - dominant) - 180 < 5)
            d = wrap360(dominant + 180);
        else
            d = wrap360(h1 + 180);
        // Each member takes d in thousandths of a degree. After that write, d turns by 180 when
        // the member's leg differs from d by more than 5. Example: with d 90 and legs 90, 270, 90,
        // the yaws are 90, 90 and 270, and d ends at 90.
        for (int m = 0; m < members.size(); ++m) {
            m_wps[members[m]].yaw = truncInt(d * 1000);
            if (std::fabs(headings[m] - d) > 5)
                d = wrap360(d + 180);
        }
        // The closing waypoint takes the final d: this is the first non-Matrix after the run, or
        // the plan's last waypoint. The scan then resumes after it.
        m_wps[j].yaw = truncInt(d * 1000);
        i = j + 1;
    }
    // One signal with number 1 covers the whole plan.
    emit wpDataChanged(1);
}

void WPData::saveAsDefault(int n)
{
    const Waypoint &wp = at(n);
    // properties is always stored as 0. The other fields are copied from waypoint n, and all of
    // them go to settings so the next construction starts from them.
    m_template.properties = 0;
    m_template.maxSpeed = wp.maxSpeed;
    m_template.time = wp.time;
    m_template.posAcc = wp.posAcc;
    m_template.yaw = wp.yaw;
    m_template.height = wp.height;
    m_template.triggerCamera = wp.triggerCamera;
    m_template.showCamera = wp.showCamera;
    m_template.noPictures = wp.noPictures;
    m_template.pitch = wp.pitch;
    m_template.v3Speed = wp.v3Speed;
    m_template.type = wp.type;

    SettingsStore *s = Data::instance()->settings();
    s->setValue(Setting::WaypointProperties.key(), int(m_template.properties));
    s->setValue(Setting::WaypointMaxSpeed.key(), int(m_template.maxSpeed));
    s->setValue(Setting::WaypointTime.key(), int(m_template.time));
    s->setValue(Setting::WaypointPosAcc.key(), int(m_template.posAcc));
    s->setValue(Setting::WaypointYaw.key(), int(m_template.yaw));
    s->setValue(Setting::WaypointHeight.key(), int(m_template.height));
    s->setValue(Setting::WaypointNoPictures.key(), int(m_template.noPictures));
    s->setValue(Setting::WaypointCamAngleNick.key(), int(m_template.pitch));
    s->setValue(Setting::WaypointTriggerCamera.key(), bool(m_template.triggerCamera));
    s->setValue(Setting::WaypointShowCamera.key(), bool(m_template.showCamera));
    s->setValue(Setting::V3Speed.key(), m_template.v3Speed);
    s->setValue(Setting::V3Type.key(), int(m_template.type));
}

void WPData::setScale(double scale)
{
    for (const Shown &shown : qAsConst(m_shown))
        if (shown.item)
            shown.item->setScale(scale);
}

void WPData::detachItems()
{
    // Items leave their scenes but stay in m_shown, and the destructor still deletes them.
    for (const Shown &shown : qAsConst(m_shown))
        if (shown.item && shown.item->scene())
            shown.item->scene()->removeItem(shown.item);
}

bool WPData::writeFile(QString *error)
{
    // *error receives the failure text, which is empty on success.
    const QString failure = writeFileBytes(m_filePath, fileBytes());
    if (error)
        *error = failure;
    return failure.isEmpty();
}

QByteArray WPData::fileBytes() const
{
    // Built in memory and written in one go through the save file.
    return WaypointRecord::file(count(), [this](int n) { return record(n); });
}

QString WPData::writeFileBytes(const QString &path, const QByteArray &bytes, bool replace,
                               const std::function<bool()> &mayCommit)
{
    const AtomicFile::Mode mode = replace ? AtomicFile::Mode::Replace : AtomicFile::Mode::NoReplace;
    bool withdrawn = false;
    // With mayCommit, the bytes go through the callback, and mayCommit is asked only after a
    // complete write. A short write or a false answer fails the callback. A withdrawn write is
    // still returned as a failure, but without the warning.
    const AtomicFile::Written written = mayCommit
        ? AtomicFile::write(
              path,
              [&](QIODevice &device) {
                  if (device.write(bytes) != bytes.size())
                      return false;
                  withdrawn = !mayCommit();
                  return !withdrawn;
              },
              mode)
        : AtomicFile::write(path, bytes, mode);
    if (written)
        return QString();
    const QString described = AtomicFile::failureText(path, written);
    if (!withdrawn)
        qWarning().noquote() << "[WPData] cannot write flight plan" << described;
    return described;
}

WPData::ReadResult WPData::readFile()
{
    // A named pipe at the name is refused, not waited on.
    QFile file;
    // CannotOpen when the file exists but will not open, FileMissing when nothing is at the name.
    if (!AtomicFile::openToRead(file, m_filePath))
        return QFileInfo::exists(m_filePath) ? CannotOpen : FileMissing;
    return readFile(file);
}

WPData::ReadResult WPData::readFile(QIODevice &file)
{
    QDataStream stream(&file);
    WaypointRecord::prepare(stream);
    qint32 version = 0;
    qint32 total = 0;
    switch (WaypointRecord::readHead(stream, &version, &total)) {
    case WaypointRecord::HeadWrongMagic:
        qWarning() << "[WPData] not a flight plan:" << m_filePath;
        return NotAFlightPlan;
    case WaypointRecord::HeadShort:
        qWarning() << "[WPData] flight plan ends early:" << m_filePath;
        return Damaged;
    case WaypointRecord::HeadOk:
        break;
    }
    // A plan that already holds waypoints refuses the file. This is checked only after a valid
    // header, so a file that is not a plan still reports NotAFlightPlan.
    if (!m_wps.isEmpty())
        return NotEmpty;
    // recordSize gives 0 for a version without a known layout.
    const int size = WaypointRecord::recordSize(version);
    if (size == 0) {
        qWarning() << "[WPData] unknown flight plan version" << version << m_filePath;
        return UnknownVersion;
    }
    // A zero or negative count reads as an empty plan.
    if (total <= 0)
        return ReadOk;
    // The product is taken in qint64 so a huge count cannot overflow int. It is checked against
    // the bytes left before any record is allocated: for example, 1000 records of 40 bytes need at
    // least 40000 bytes after the header.
    if (qint64(total) * size > file.size() - file.pos()) {
        qWarning() << "[WPData] flight plan holds fewer waypoints than it claims:" << m_filePath;
        return Damaged;
    }

    // Read everything before touching the plan, so a damaged file adds
    // nothing.
    QVector<Waypoint> records(total);
    for (Waypoint &r : records) {
        if (!WaypointRecord::read(stream, version, &r)) {
            qWarning() << "[WPData] flight plan ends early or holds no position:" << m_filePath;
            return Damaged;
        }
    }

    for (int i = 0; i < records.size(); ++i) {
        const Waypoint &r = records[i];
        // m_fileGeoList keeps the coordinates as read. Each item is placed at the geoToPixel
        // position with scale 1.0 and number i + 1, and the plan owns it from here on.
        m_fileGeoList.append(QPointF(r.longitude, r.latitude));
        const QPointF p = geoToPixel(r.longitude, r.latitude);
        append(new WPWaypoint(p.x(), p.y(), 1.0, i + 1, r.type), r);
    }
    return ReadOk;
}

bool WPData::importKml(const QString &path)
{
    // Always returns false without reading path.
    Q_UNUSED(path);
    return false;
}
