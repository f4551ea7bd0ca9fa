/*
 * Reads a Korvel Harlek log folder into HarlekLog. The constructor locates the info and records
 * files, falling back to a case-insensitive name match, reads each whole with periodic
 * cancellation checks, and parses them line by line after a magic first line: key=value header
 * lines first, since the header's type decides whether controller messages are kept, then
 * ';'-separated path, tag, definition and message records. deriveMissing then fills the start
 * time, position, air time and maxima the header left out. The zephrinLog classes hold message
 * definitions and records and decode variables from little-endian bytes. Malformed data throws
 * LogException naming file and line.
 */
#include "harleklog/harleklog.h"
#include "harleklog/harleklogformat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <limits>

#include <unistd.h>

#include "atomicfile/atomicfile.h"

namespace {

// Bits recording which summary values the header supplied; deriveMissing computes only the others.
enum Given : unsigned {
    GivenStart = 1, GivenPosition = 2, GivenAirTime = 4,
    GivenMaxDistance = 8, GivenMaxDistance3D = 16, GivenMaxHeight = 32
};

// A view into the bytes readWhole returned, not a copy; valid only while that array lives.
struct Field
{
    const char* begin;
    const char* end;
    std::string str() const { return std::string(begin, end); }
};

// Splits one line at ';' into out; returns the number of fields.
size_t splitFields(const char* begin, const char* end, std::vector<Field>& out)
{
    // Always yields at least one field: an empty line gives one empty field, "P;;1" gives three
    // with an empty middle one, so f[0] always exists for the record parser.
    out.clear();
    const char* start = begin;
    for (const char* p = begin; p != end; ++p) {
        if (*p == ';') {
            out.push_back({start, p});
            start = p + 1;
        }
    }
    out.push_back({start, end});
    return out.size();
}

class LineError
{
public:
    LineError(std::string file, int line) : m_file(std::move(file)), m_line(line) {}
    [[noreturn]] void fail(const std::string& what) const
    {
        throw LogException(m_file + ", line " + std::to_string(m_line) + ": " + what);
    }
    void setLine(int line) { m_line = line; }

private:
    std::string m_file;
    int m_line;
};

double toDouble(const Field& f, const LineError& err, const char* name)
{
    double v = 0.0;
    const char* b = f.begin;
    // from_chars refuses a leading '+', so one is skipped by hand; a lone "+" still fails since
    // nothing is left after it.
    if (b != f.end && *b == '+')
        ++b;
    auto res = std::from_chars(b, f.end, v, std::chars_format::general);
    // The whole field must be consumed and the value finite: "1.5x", "nan" and "inf" are refused,
    // and so is an overflow that from_chars reports as an error.
    if (b == f.end || res.ec != std::errc() || res.ptr != f.end || !std::isfinite(v))
        err.fail(std::string("invalid ") + name + " \"" + f.str() + "\"");
    return v;
}

int64_t toInt64(const Field& f, const LineError& err, const char* name)
{
    int64_t v = 0;
    auto res = std::from_chars(f.begin, f.end, v);
    if (f.begin == f.end || res.ec != std::errc() || res.ptr != f.end)
        err.fail(std::string("invalid ") + name + " \"" + f.str() + "\"");
    return v;
}

// A time in ms since 1970, or since the GPS epoch when gps is set.
int64_t toTime(const Field& f, const LineError& err, const char* name, bool gps)
{
    const int64_t v = toInt64(f, err, name);
    // GPS-relative times are checked against the UTC limits shifted by the epoch, so that v plus
    // kGpsEpochMs lies within the UTC range.
    const int64_t shift = gps ? kGpsEpochMs : 0;
    if (v < kMinTimeUTC - shift || v > kMaxTimeUTC - shift)
        err.fail(std::string(name) + " out of range \"" + f.str() + "\"");
    return v;
}

void checkLatLon(double lat, double lon, const LineError& err)
{
    // The bounds are inclusive: ±90 and ±180 pass.
    if (lat < -90.0 || lat > 90.0)
        err.fail("latitude out of range");
    if (lon < -180.0 || lon > 180.0)
        err.fail("longitude out of range");
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // -1 marks a character that is not a hex digit; callers reject it.
    return -1;
}

// Bytes read at a time; between two reads a reader told to stop stops.
constexpr qint64 kReadBlock = 1 << 20;
// Lines parsed between two looks at whether to stop.
constexpr int kLinesBetweenChecks = 16384;

// tick() is called before the first read and after each block.
template <typename Tick>
QByteArray readWhole(const std::string& file, const std::string& folder, Tick tick)
{
    // A device in the file's place is refused; a pipe is read as its bytes
    // come, never waited on for a writer (with none it reads as empty).
    QFile f;
    if (!AtomicFile::openToRead(f, QString::fromStdString(file), nullptr, AtomicFile::Pipes::Read))
        throw LogNotFoundException("No readable Korvel Harlek log in \"" + folder + "\"");
    QByteArray bytes;
    // The size is only a capacity hint, bounded to the int range a QByteArray can hold.
    bytes.reserve(int(qBound<qint64>(0, f.size(), std::numeric_limits<int>::max() - 1)));
    QByteArray block(int(kReadBlock), Qt::Uninitialized);
    for (;;) {
        tick();
        // Whatever is there: a pipe or a slow drive gives its bytes as they come.
        const ssize_t n = ::read(f.handle(), block.data(), size_t(block.size()));
        // A read interrupted by a signal is retried rather than taken as the end of the file.
        if (n < 0 && errno == EINTR)
            continue;
        // A read that stops early must not pass for a log cut short.
        if (n < 0)
            throw LogException(file + ": " + qt_error_string(errno).toStdString());
        if (n == 0)
            break;
        // Stops before the array would reach INT_MAX bytes, past what an int-sized QByteArray can
        // hold.
        if (qint64(bytes.size()) + n >= std::numeric_limits<int>::max())
            throw LogException(file + ": the file is too large");
        bytes.append(block.constData(), int(n));
    }
    // An empty file counts as no log at all, not as a damaged one.
    if (bytes.isEmpty())
        throw LogNotFoundException("No Korvel Harlek log in \"" + folder + "\": "
                                   + QFileInfo(QString::fromStdString(file)).fileName().toStdString() + " is empty");
    return bytes;
}

// Calls fn(begin, end, lineNumber, ended) for every line without its line
// end; ended is false for a last line that the file ends in without one.
// A line whose "\r\n" stops after the '\r' is whole.
template <typename Fn, typename Tick>
void forEachLine(const QByteArray& bytes, Fn fn, Tick tick)
{
    const char* p = bytes.constData();
    const char* end = p + bytes.size();
    int number = 0;
    // "a\r\nb" gives "a" (ended) and "b" (not ended); "a\n" gives only "a", since p reaches the
    // end right after the newline.
    while (p < end) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        const char* lineEnd = nl ? nl : end;
        const char* trimmed = lineEnd;
        if (trimmed > p && trimmed[-1] == '\r')
            --trimmed;
        if (++number % kLinesBetweenChecks == 0)
            tick();
        fn(p, trimmed, number, nl != nullptr || trimmed != lineEnd);
        p = nl ? nl + 1 : end;
    }
}

// Cards written on other systems may show the names in another case.
std::string findFile(const QDir& dir, const char* name)
{
    const QString wanted = QString::fromLatin1(name);
    if (!QFileInfo::exists(dir.filePath(wanted))) {
        const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden);
        for (const QString& e : entries)
            if (e.compare(wanted, Qt::CaseInsensitive) == 0)
                return dir.filePath(e).toStdString();
    }
    // When no entry matches in any case the exact path is returned, so the read fails there and
    // reports no readable log in the folder.
    return dir.filePath(wanted).toStdString();
}

// The first line is exactly the magic text, after an optional UTF-8 BOM.
bool isMagic(const char* b, const char* e, const char* magic)
{
    if (e - b >= 3 && std::memcmp(b, "\xEF\xBB\xBF", 3) == 0)
        b += 3;
    const size_t len = std::strlen(magic);
    // Exact length is required: any text after the magic on the first line makes it no match.
    return size_t(e - b) == len && std::memcmp(b, magic, len) == 0;
}

// A first line that stops early: the start of the magic text (with or
// without the BOM), not empty.
bool isMagicStart(const char* b, const char* e, const char* magic)
{
    const size_t n = size_t(e - b);
    const std::string withBom = std::string("\xEF\xBB\xBF") + magic;
    auto startOf = [b, n](const std::string& whole) {
        // Only strict prefixes count; n < whole.size() also keeps memcmp inside both buffers.
        return n < whole.size() && std::memcmp(b, whole.data(), n) == 0;
    };
    return n > 0 && (startOf(magic) || startOf(withBom));
}

// Checks the first line of a log file; throws unless it is the magic text.
void checkMagic(const char* b, const char* e, bool ended, const char* magic, const LineError& err,
                const std::string& folder)
{
    if (isMagic(b, e, magic))
        return;
    // Nothing of the flight is in a file that ends inside its first line.
    if (!ended && isMagicStart(b, e, magic))
        err.fail("the file ends inside its first line");
    // Any other first line, including a complete one that merely starts like the magic, means the
    // folder holds no log.
    throw LogNotFoundException("No Korvel Harlek log in \"" + folder + "\"");
}

std::string fileName(const std::string& file)
{
    return QFileInfo(QString::fromStdString(file)).fileName().toStdString();
}

// Empty lines and lines starting with '#' are skipped in both files.
bool skipLine(const char* b, const char* e)
{
    return b == e || *b == '#';
}

} // namespace

namespace harleklog {

// Great-circle distance in metres by the haversine formula on a 6371 km sphere; 0.001° of latitude
// gives about 111.19 m.
double distance(double lat1, double lon1, double lat2, double lon2)
{
    constexpr double R = 6371000.0;
    constexpr double rad = M_PI / 180.0;
    const double dLat = (lat2 - lat1) * rad;
    const double dLon = (lon2 - lon1) * rad;
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2)
                     + std::cos(lat1 * rad) * std::cos(lat2 * rad) * std::sin(dLon / 2) * std::sin(dLon / 2);
    // max(0, 1 - a) keeps rounding from handing sqrt a negative argument when a ends up slightly
    // above 1.
    return 2.0 * R * std::atan2(std::sqrt(a), std::sqrt(std::max(0.0, 1.0 - a)));
}

} // namespace harleklog

// ---------------------------------------------------------------- zephrinLog

namespace zephrinLog {

// 0 marks an unknown type; readRecords rejects variables of such a type and value throws for them.
int typeSize(int type)
{
    switch (type) {
    case TypeInt8: case TypeUInt8: return 1;
    case TypeInt16: case TypeUInt16: return 2;
    case TypeInt32: case TypeUInt32: case TypeFloat: return 4;
    case TypeDouble: return 8;
    default: return 0;
    }
}

ZephrinLogMessageInfo::ZephrinLogMessageInfo(int id, std::string name, std::vector<ZephrinLogVariableInfo> variables)
    : m_id(id), m_name(std::move(name)), m_variables(std::move(variables))
{
}

// Linear search by name; with repeated names the first one wins.
ZephrinLogVariableInfo ZephrinLogMessageInfo::getVariableInfo(const std::string& variable) const
{
    for (const auto& v : m_variables)
        if (v.name == variable)
            return v;
    throw LogException("Variable \"" + variable + "\" not found in \"" + m_name + "\"");
}

std::shared_ptr<ZephrinLogMessageInfo> ZephrinLogInfo::getMessageInfo(const std::string& message) const
{
    auto it = m_messages.find(message);
    if (it == m_messages.end())
        throw LogException("Message \"" + message + "\" not found");
    return it->second;
}

std::vector<std::string> ZephrinLogInfo::messageNames() const
{
    std::vector<std::string> names;
    for (const auto& m : m_messages)
        names.push_back(m.first);
    return names;
}

// Stored by id and by name; a later message with the same name replaces the earlier one in
// m_messages.
void ZephrinLogInfo::addMessageInfo(std::shared_ptr<ZephrinLogMessageInfo> info)
{
    m_names[info->id()] = info->name();
    m_messages[info->name()] = std::move(info);
}

// nullptr both for an id never seen and for one without records, so callers test one thing.
const ZephrinLogRecords* ZephrinLog::records(int messageId) const
{
    auto it = m_records.find(messageId);
    if (it == m_records.end() || it->second.empty())
        return nullptr;
    return &it->second;
}

void ZephrinLog::addRecord(int messageId, ZephrinLogRecord record)
{
    // Keys come from the running counter m_next shared by all messages, so each message's records
    // keep the order they were added in.
    m_records[messageId].emplace(m_next++, std::move(record));
}

double ZephrinLog::value(const ZephrinLogRecord& record, const ZephrinLogVariableInfo& variable)
{
    const int size = typeSize(variable.type);
    if (size == 0)
        throw LogException("Unknown type of \"" + variable.name + "\"");
    // offset + size must fit in the data: a 2-byte variable at offset 4 needs at least 6 bytes.
    if (variable.offset < 0 || size_t(variable.offset) + size_t(size) > record.data.size())
        throw LogException("Variable \"" + variable.name + "\" lies beyond its record");
    uint64_t raw = 0;
    // Assembled little-endian, from the highest byte down: bytes 10 2E read as UInt16 give 0x2E10
    // = 11792.
    for (int i = size - 1; i >= 0; --i)
        raw = (raw << 8) | record.data[size_t(variable.offset + i)];
    switch (variable.type) {
    // The casts read the low bits as the declared type: 0xFFFB as Int16 is -5.
    case TypeInt8: return double(int8_t(raw));
    case TypeUInt8: return double(uint8_t(raw));
    case TypeInt16: return double(int16_t(raw));
    case TypeUInt16: return double(uint16_t(raw));
    case TypeInt32: return double(int32_t(raw));
    case TypeUInt32: return double(uint32_t(raw));
    case TypeFloat: {
        // Float and double copy the raw bits with memcpy, giving the IEEE value that the bytes
        // hold.
        uint32_t bits = uint32_t(raw);
        float f;
        std::memcpy(&f, &bits, 4);
        return double(f);
    }
    case TypeDouble: {
        double d;
        std::memcpy(&d, &raw, 8);
        return d;
    }
    }
    return 0.0;
}

// Time and value of the first record, in stored order, whose variable is not zero, or {0, 0.0}
// when there is none; an unknown message or variable throws.
std::pair<int64_t, double> ZephrinLog::getFirstNonZero(const std::string& message, const std::string& variable) const
{
    auto info = getMessageInfo(message);
    const ZephrinLogVariableInfo var = info->getVariableInfo(variable);
    if (const ZephrinLogRecords* recs = records(info->id())) {
        for (const auto& r : *recs) {
            const double v = value(r.second, var);
            if (v != 0.0)
                return {r.second.time, v};
        }
    }
    return {0, 0.0};
}

} // namespace zephrinLog

// ----------------------------------------------------------------- HarlekLog

HarlekLog::HarlekLog(const std::string& path) : HarlekLog(path, {})
{
}

HarlekLog::HarlekLog(const std::string& path, std::function<bool()> cancelled)
    : m_path(path), m_cancelled(std::move(cancelled))
{
    const QString folder = QString::fromStdString(path);
    QFileInfo fi(folder);
    // The path must name an existing folder; the header is read before the records because
    // readRecords decides by m_type whether to keep message data.
    if (path.empty() || !fi.isDir())
        throw LogNotFoundException("No Korvel Harlek log in \"" + path + "\"");
    const QDir dir(QDir(folder).absolutePath());
    readHeader(findFile(dir, harleklog::kInfoFile));
    readRecords(findFile(dir, harleklog::kLogFile));
    deriveMissing();
    // Cleared once parsing is done, so the callback is consulted only while the constructor runs.
    m_cancelled = nullptr;
}

void HarlekLog::checkCancelled() const
{
    // Throws LogCancelledException once the callback reports true; readWhole and forEachLine call
    // this between blocks and between batches of lines.
    if (m_cancelled && m_cancelled())
        throw LogCancelledException();
}

HarlekLog::~HarlekLog() = default;

int HarlekLog::logMetaVersion()
{
    return harleklog::kMetaVersion;
}

std::string HarlekLog::logTypeString() const
{
    switch (m_type) {
    case LogTypeFC: return "Harlek 8 FC";
    case LogTypeBasic: return "Harlek 8";
    default: return "Unknown";
    }
}

std::vector<PathPoint> HarlekLog::flightPath(int n) const
{
    const size_t count = m_path_points.size();
    // With n at or below 0, or no more points than asked for, every point is returned.
    if (n <= 0 || count <= size_t(n))
        return m_path_points;
    std::vector<PathPoint> out;
    out.reserve(size_t(n));
    if (n == 1) {
        out.push_back(m_path_points.front());
        return out;
    }
    // Evenly spread, first and last point kept.
    for (int i = 0; i < n; ++i) {
        // Rounded even spread: 101 points and n = 5 give indices 0, 25, 50, 75, 100; min keeps the
        // index in range.
        const size_t idx = size_t((double(i) * double(count - 1)) / double(n - 1) + 0.5);
        out.push_back(m_path_points[std::min(idx, count - 1)]);
    }
    return out;
}

void HarlekLog::readHeader(const std::string& file)
{
    const QByteArray bytes = readWhole(file, m_path, [this] { checkCancelled(); });
    LineError err(file, 0);
    bool magicSeen = false;
    bool typeSeen = false;
    auto parse = [&](const char* b, const char* e) {
        if (skipLine(b, e))
            return;
        // The key is everything before the first '=', so "a=b=c" gives key "a" and value "b=c".
        const char* eq = static_cast<const char*>(std::memchr(b, '=', size_t(e - b)));
        if (!eq)
            err.fail("expected key=value");
        const std::string key(b, eq);
        const Field value{eq + 1, e};
        if (key == "type") {
            const int64_t t = toInt64(value, err, "type");
            // A type number other than the two known ones parses but gives LogTypeUnknown; a
            // non-number fails.
            m_type = (t == LogTypeFC || t == LogTypeBasic) ? LogType(t) : LogTypeUnknown;
            typeSeen = true;
        } else if (key == "start") {
            m_timeUTC = toTime(value, err, "start time", false);
            m_given |= GivenStart;
        } else if (key == "latitude") {
            m_position.latitude = toDouble(value, err, "latitude");
            // Latitude and longitude come on separate lines, so each is checked alone with 0 for
            // the other.
            checkLatLon(m_position.latitude, 0.0, err);
            m_given |= GivenPosition;
        } else if (key == "longitude") {
            m_position.longitude = toDouble(value, err, "longitude");
            checkLatLon(0.0, m_position.longitude, err);
            m_given |= GivenPosition;
        } else if (key == "altitude") {
            m_position.altitude = toDouble(value, err, "altitude");
            m_given |= GivenPosition;
        } else if (key == "airtime") {
            m_airTime = toDouble(value, err, "air time");
            // Air time must lie within [0, kMaxAirTime].
            if (m_airTime < 0)
                err.fail("negative air time");
            if (m_airTime > kMaxAirTime)
                err.fail("air time out of range");
            m_given |= GivenAirTime;
        } else if (key == "maxdistance") {
            m_maxDistance = toDouble(value, err, "maximal distance");
            m_given |= GivenMaxDistance;
        } else if (key == "maxdistance3d") {
            m_maxDistance3D = toDouble(value, err, "maximal 3D distance");
            m_given |= GivenMaxDistance3D;
        } else if (key == "maxheight") {
            m_maxHeight = toDouble(value, err, "maximal height");
            m_given |= GivenMaxHeight;
        }
        // Other keys belong to newer writers and are ignored.
    };
    forEachLine(bytes, [&](const char* b, const char* e, int number, bool ended) {
        err.setLine(number);
        // The first line must be the magic; later lines are parsed only if they ended with a line
        // end, so a last line cut midway is noted by cutShort instead of being parsed.
        if (!magicSeen) {
            checkMagic(b, e, ended, harleklog::kInfoMagic, err, m_path);
            magicSeen = true;
        } else if (ended) {
            parse(b, e);
        }
        if (!ended)
            cutShort(file, number);
    }, [this] { checkCancelled(); });
    if (!magicSeen)
        throw LogNotFoundException("No Korvel Harlek log in \"" + m_path + "\"");
    // Without a type key the log is taken as a basic one.
    if (!typeSeen)
        m_type = LogTypeBasic;
}

void HarlekLog::cutShort(const std::string& file, int line)
{
    if (!m_cutShort.empty())
        m_cutShort += "; ";
    m_cutShort += fileName(file) + " ends inside line " + std::to_string(line);
}

void HarlekLog::readRecords(const std::string& file)
{
    const QByteArray bytes = readWhole(file, m_path, [this] { checkCancelled(); });
    LineError err(file, 0);
    std::vector<Field> f;
    f.reserve(10);
    bool magicSeen = false;
    // Only controller logs keep message data; for other logs definitions and records are still
    // checked, then discarded.
    if (m_type == LogTypeFC)
        m_log = std::make_shared<zephrinLog::ZephrinLog>();
    std::map<int, std::shared_ptr<zephrinLog::ZephrinLogMessageInfo>> defs;
    // Capacity guess of one path point per 80 bytes of file.
    m_path_points.reserve(size_t(bytes.size() / 80));

    auto parse = [&](const char* b, const char* e) {
        if (skipLine(b, e))
            return;
        const size_t n = splitFields(b, e, f);
        // The record kind is a single letter, so "PP" is refused as unknown.
        if (f[0].end - f[0].begin != 1)
            err.fail("unknown record \"" + f[0].str() + "\"");
        switch (*f[0].begin) {
        case 'P': {
            // P;time;latitude;longitude;height;roll;pitch;yaw;mode, with the time relative to the
            // GPS epoch.
            if (n != 9)
                err.fail("path point needs 9 fields");
            PathPoint p;
            p.time = toTime(f[1], err, "time", true);
            p.latitude = toDouble(f[2], err, "latitude");
            p.longitude = toDouble(f[3], err, "longitude");
            checkLatLon(p.latitude, p.longitude, err);
            p.height = toDouble(f[4], err, "height");
            p.roll = toDouble(f[5], err, "roll");
            p.pitch = toDouble(f[6], err, "pitch");
            p.yaw = toDouble(f[7], err, "yaw");
            p.flightMode = int32_t(toInt64(f[8], err, "flight mode"));
            m_path_points.push_back(p);
            break;
        }
        case 'T': {
            if (n != 9)
                err.fail("photo tag needs 9 fields");
            PhotoTag t;
            t.time = toTime(f[1], err, "time", true);
            t.latitude = toDouble(f[2], err, "latitude");
            t.longitude = toDouble(f[3], err, "longitude");
            checkLatLon(t.latitude, t.longitude, err);
            t.height = toDouble(f[4], err, "height");
            t.relativeHeight = toDouble(f[5], err, "relative height");
            t.roll = toDouble(f[6], err, "roll");
            t.pitch = toDouble(f[7], err, "pitch");
            t.yaw = toDouble(f[8], err, "yaw");
            m_tags.push_back(t);
            break;
        }
        case 'D': {
            // D;id;name;variables, the variables as name:type:offset items joined by ','; each id
            // may be defined only once.
            if (n != 4)
                err.fail("message definition needs 4 fields");
            const int id = int(toInt64(f[1], err, "message id"));
            const std::string name = f[2].str();
            if (name.empty())
                err.fail("message without name");
            if (defs.count(id))
                err.fail("message id " + std::to_string(id) + " defined twice");
            std::vector<zephrinLog::ZephrinLogVariableInfo> vars;
            std::vector<Field> items, parts;
            splitFields(f[3].begin, f[3].end, items);
            for (const Field& item : items) {
                // name:type:offset, separated by ','
                const char* p = item.begin;
                std::vector<Field> sub;
                const char* s = p;
                for (; p != item.end; ++p) {
                    if (*p == ',' ) {
                        sub.push_back({s, p});
                        s = p + 1;
                    }
                }
                sub.push_back({s, item.end});
                for (const Field& v : sub) {
                    parts.clear();
                    const char* c1 = static_cast<const char*>(std::memchr(v.begin, ':', size_t(v.end - v.begin)));
                    const char* c2 = c1 ? static_cast<const char*>(std::memchr(c1 + 1, ':', size_t(v.end - c1 - 1))) : nullptr;
                    if (!c1 || !c2)
                        err.fail("variable needs name:type:offset");
                    zephrinLog::ZephrinLogVariableInfo var;
                    var.name = std::string(v.begin, c1);
                    var.type = int(toInt64({c1 + 1, c2}, err, "variable type"));
                    var.offset = int(toInt64({c2 + 1, v.end}, err, "variable offset"));
                    // The type must have a size and the offset must not be negative; an offset
                    // past a record's bytes surfaces only when value reads it.
                    if (var.name.empty() || zephrinLog::typeSize(var.type) == 0 || var.offset < 0)
                        err.fail("invalid variable \"" + v.str() + "\"");
                    vars.push_back(var);
                }
            }
            auto info = std::make_shared<zephrinLog::ZephrinLogMessageInfo>(id, name, std::move(vars));
            defs[id] = info;
            if (m_log)
                m_log->addMessageInfo(info);
            break;
        }
        case 'M': {
            // M;id;time;hex: a record must follow its message's definition, and its hex data needs
            // two digits per byte, upper or lower case.
            if (n != 4)
                err.fail("message record needs 4 fields");
            const int id = int(toInt64(f[1], err, "message id"));
            if (!defs.count(id))
                err.fail("record of undefined message " + std::to_string(id));
            zephrinLog::ZephrinLogRecord rec;
            rec.time = toTime(f[2], err, "time", true);
            const size_t len = size_t(f[3].end - f[3].begin);
            if (len % 2)
                err.fail("odd number of hex digits");
            rec.data.resize(len / 2);
            for (size_t i = 0; i < len / 2; ++i) {
                const int hi = hexDigit(f[3].begin[2 * i]);
                const int lo = hexDigit(f[3].begin[2 * i + 1]);
                if (hi < 0 || lo < 0)
                    err.fail("invalid hex data");
                // "2e" gives 2 × 16 + 14 = 46.
                rec.data[i] = uint8_t(hi * 16 + lo);
            }
            if (m_log)
                m_log->addRecord(id, std::move(rec));
            break;
        }
        default:
            err.fail("unknown record \"" + f[0].str() + "\"");
        }
    };
    forEachLine(bytes, [&](const char* b, const char* e, int number, bool ended) {
        err.setLine(number);
        if (!magicSeen) {
            checkMagic(b, e, ended, harleklog::kLogMagic, err, m_path);
            magicSeen = true;
        } else if (ended) {
            parse(b, e);
        }
        if (!ended)
            cutShort(file, number);
    }, [this] { checkCancelled(); });
    if (!magicSeen)
        throw LogNotFoundException("No Korvel Harlek log in \"" + m_path + "\"");

    auto byTime = [](const auto& a, const auto& b) { return a.time < b.time; };
    // Sorted only when needed; the sort is stable, so points with equal times keep their file
    // order.
    if (!std::is_sorted(m_path_points.begin(), m_path_points.end(), byTime))
        std::stable_sort(m_path_points.begin(), m_path_points.end(), byTime);
}

void HarlekLog::deriveMissing()
{
    // The first point with a non-zero latitude or longitude counts as the first fix; points at
    // exactly 0,0 are skipped below as well.
    const PathPoint* first = nullptr;
    for (const PathPoint& p : m_path_points) {
        if (p.latitude != 0.0 || p.longitude != 0.0) {
            first = &p;
            break;
        }
    }
    if (!(m_given & GivenStart) && !m_path_points.empty())
        m_timeUTC = m_path_points.front().time + kGpsEpochMs;
    if (!(m_given & GivenPosition) && first)
        m_position = {first->latitude, first->longitude, first->height};

    // h0 is the start altitude, from the header or from the first fix.
    const double h0 = m_position.altitude;
    if (!(m_given & GivenAirTime)) {
        // Airborne from the first to the last point more than a metre above the start.
        const PathPoint* up = nullptr;
        const PathPoint* down = nullptr;
        for (const PathPoint& p : m_path_points) {
            if (p.height - h0 > 1.0) {
                if (!up)
                    up = &p;
                down = &p;
            }
        }
        // Heights above h0 of 0.5, 2, 5, 1.5 and 0.2 at 0 to 4 s make 1 s the first and 3 s the
        // last airborne point, 2 s of air time; dips below 1 m in between still count.
        m_airTime = up ? double(down->time - up->time) / 1000.0 : 0.0;
    }
    // All three maxima came from the header, so nothing is left to compute.
    if ((m_given & (GivenMaxDistance | GivenMaxDistance3D | GivenMaxHeight))
        == (GivenMaxDistance | GivenMaxDistance3D | GivenMaxHeight))
        return;
    double d2 = 0.0, d3 = 0.0, h = 0.0;
    if (first) {
        for (const PathPoint& p : m_path_points) {
            if (p.latitude == 0.0 && p.longitude == 0.0)
                continue;
            // Distances are measured from m_position, given or derived; d3 combines the horizontal
            // distance with height above h0, and h starts at 0, so it is never negative.
            const double d = harleklog::distance(m_position.latitude, m_position.longitude, p.latitude, p.longitude);
            const double dh = p.height - h0;
            d2 = std::max(d2, d);
            d3 = std::max(d3, std::sqrt(d * d + dh * dh));
            h = std::max(h, dh);
        }
    }
    if (!(m_given & GivenMaxDistance))
        m_maxDistance = d2;
    if (!(m_given & GivenMaxDistance3D))
        m_maxDistance3D = d3;
    if (!(m_given & GivenMaxHeight))
        m_maxHeight = h;
}
