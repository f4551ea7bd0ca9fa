/*
 * Builds repeatable synthetic flight logs. A Flight keeps a position in metres east and north of
 * the start, a height and a time in ms since the GPS epoch; hover and moveTo advance that time in
 * fixed steps and append a jittered, rounded PathPoint for each step, and tag copies the latest
 * point as a photo tag. The exported functions script whole flights from these calls,
 * batteryFlight adds controller records derived from the finished path, and writeDemoCard writes
 * four such logs through writeLog. Equal arguments give equal content, since all jitter comes from
 * the seeded Noise.
 */
#include "harleklog/harlekdemo.h"
#include "harleklog/harleklogformat.h"

#include <algorithm>
#include <cmath>

namespace harleklog {

namespace {

// Metres per degree of latitude: 6371000 × π / 180 ≈ 111194.93.
constexpr double kMetresPerDegree = 111194.93;  // on the 6371 km sphere

// Rounds to the nearest multiple of step: roundTo(0.123, 0.05) is round(2.46) × 0.05 = 0.1.
double roundTo(double v, double step)
{
    return std::round(v / step) * step;
}

class Noise
{
public:
    // A linear congruential generator on 32-bit unsigned arithmetic, which wraps modulo 2^32; the
    // seed is multiplied and offset before the first step.
    explicit Noise(unsigned seed) : m_state(seed * 2654435761u + 12345u) {}
    // Uniform in [-a, a].
    double operator()(double a)
    {
        m_state = m_state * 1103515245u + 12345u;
        // Bits 8 to 23 of the state give 0..65535; divided by 32767.5 that is 0..2, minus 1 gives
        // -1..1, then scaled by a.
        return a * (double((m_state >> 8) & 0xFFFF) / 32767.5 - 1.0);
    }

private:
    uint32_t m_state;
};

struct Flight
{
    Flight(int64_t startUTC, const DemoSite& site, unsigned seed) : site(site), noise(seed)
    {
        // Time is kept relative to the GPS epoch, the way path point times are stored.
        t = startUTC - kGpsEpochMs;
        x = y = 0;
        h = 0;
    }

    // Local metres east/north of the start to degrees.
    double lat() const { return site.latitude + y / kMetresPerDegree; }
    // A metre east is 1/cos(latitude) times more degrees than a metre north: at 48.095° cos is
    // about 0.668, so 1 m east is about 1.35e-5°.
    double lon() const { return site.longitude + x / (kMetresPerDegree * std::cos(site.latitude * M_PI / 180.0)); }

    void sample(int mode)
    {
        PathPoint p;
        p.time = t;
        // Rounded like the aircraft stores them.
        p.latitude = roundTo(lat() + noise(0.000002), 1e-8);
        p.longitude = roundTo(lon() + noise(0.000002), 1e-8);
        p.height = roundTo(site.altitude + h + noise(0.05), 1e-3);
        p.roll = roundTo(roll + noise(0.8), 1e-2);
        p.pitch = roundTo(pitch + noise(0.8), 1e-2);
        p.yaw = roundTo(yaw, 1e-2);
        p.flightMode = mode;
        content.path.push_back(p);
    }

    // Moves towards (tx, ty, th) at speed m/s (vertical 2 m/s), sampling every step.
    void moveTo(double tx, double ty, double th, double speed, int mode, int stepMs = 100,
                double tagEvery = 0.0)
    {
        // Yaw is left alone for moves under half a metre, so pure climbs and descents keep the
        // last heading; atan2(dx, dy) measures from north, so a move due east gives 90.
        const double dx = tx - x, dy = ty - y;
        const double dist = std::hypot(dx, dy);
        if (dist > 0.5)
            yaw = std::fmod(std::atan2(dx, dy) * 180.0 / M_PI + 360.0, 360.0);
        pitch = dist > 0.5 ? -8.0 : 0.0;
        roll = 0.0;
        const double horizontal = dist / speed;
        const double vertical = std::abs(th - h) / 2.0;
        // Enough steps for both the horizontal leg at speed and the vertical one at 2 m/s, and at
        // least one: 120 m at 6 m/s is 20 s, 200 steps of 100 ms; a 60 m climb alone is 30 s, 300
        // steps.
        const int steps = std::max(1, int(std::ceil(std::max(horizontal, vertical) * 1000.0 / stepMs)));
        const double x0 = x, y0 = y, h0 = h;
        // sinceTag starts full, so with tagging on the first step already takes a photo, then one
        // more after each further tagEvery metres flown.
        double sinceTag = tagEvery;
        for (int i = 1; i <= steps; ++i) {
            t += stepMs;
            const double f = double(i) / steps;
            const double nx = x0 + dx * f, ny = y0 + dy * f;
            sinceTag += std::hypot(nx - x, ny - y);
            x = nx;
            y = ny;
            h = h0 + (th - h0) * f;
            sample(mode);
            if (tagEvery > 0 && sinceTag >= tagEvery) {
                sinceTag = 0;
                tag();
            }
        }
    }

    // Samples ms / stepMs times, truncated: 3000 ms at 100 ms gives 30 samples.
    void hover(int ms, int mode, int stepMs = 100)
    {
        pitch = roll = 0.0;
        for (int i = 0; i < ms / stepMs; ++i) {
            t += stepMs;
            sample(mode);
        }
    }

    // Needs at least one path point; the tag is stamped 20 ms after the latest point and copies
    // its position and attitude.
    void tag()
    {
        const PathPoint& p = content.path.back();
        PhotoTag tg;
        tg.time = p.time + 20;
        tg.latitude = p.latitude;
        tg.longitude = p.longitude;
        tg.height = p.height;
        tg.relativeHeight = roundTo(p.height - site.altitude, 1e-3);
        tg.roll = p.roll;
        tg.pitch = p.pitch;
        tg.yaw = p.yaw;
        content.tags.push_back(tg);
    }

    DemoSite site;
    Noise noise;
    HarlekLogContent content;
    int64_t t;
    double x, y, h;
    double roll = 0, pitch = 0, yaw = 0;
};

} // namespace

HarlekLogContent surveyFlight(int64_t startUTC, const DemoSite& site, unsigned seed)
{
    Flight f(startUTC, site, seed);
    f.hover(3000, 1);                        // motors on, on the ground
    f.moveTo(0, 0, 60, 5, 2);                // climb in height mode
    f.hover(2000, 3);
    const double width = 240, depth = 150, spacing = 30;
    f.moveTo(-width / 2, 20, 60, 6, 3);
    bool east = true;
    // yy runs 20, 50, …, 170, six lines; the 0.1 margin keeps the last line although the repeated
    // additions may round.
    for (double yy = 20; yy <= 20 + depth + 0.1; yy += spacing) {
        f.moveTo(f.x, yy, 60, 6, 3);
        // Alternates between the east and west ends, tagging every 20 m along each line.
        f.moveTo(east ? width / 2 : -width / 2, yy, 60, 6, 3, 100, 20.0);
        east = !east;
    }
    f.moveTo(0, 0, 60, 8, 3);                // return home
    f.moveTo(0, 0, 5, 5, 2);
    f.moveTo(0, 0, 0, 5, 1);                 // manual landing
    f.hover(2000, 1);
    f.content.type = LogTypeBasic;
    return f.content;
}

HarlekLogContent shortHop(int64_t startUTC, const DemoSite& site, unsigned seed)
{
    Flight f(startUTC, site, seed);
    f.hover(2000, 1);
    f.moveTo(0, 0, 15, 5, 2);
    f.hover(40000, 3);
    f.moveTo(12, 8, 15, 2, 3);
    f.hover(20000, 3);
    f.moveTo(0, 0, 15, 2, 3);
    f.moveTo(0, 0, 0, 5, 2);
    f.hover(2000, 1);
    f.content.type = LogTypeBasic;
    return f.content;
}

zephrinLog::ZephrinLogMessageInfo batteryMessage()
{
    return zephrinLog::ZephrinLogMessageInfo(
        12, "ZEPH_MSG_BATTERY_STATE",
        {{"voltage", zephrinLog::TypeUInt16, 0},
         {"usedCapacity", zephrinLog::TypeInt16, 2},
         {"current", zephrinLog::TypeInt16, 4}});
}

zephrinLog::ZephrinLogRecord batteryRecord(int64_t time, uint16_t millivolts, int16_t usedCapacity, int16_t current)
{
    zephrinLog::ZephrinLogRecord r;
    r.time = time;
    // Signed values are stored as their 16-bit two's-complement bits, low byte first, the order
    // ZephrinLog::value reads: a current of -5 becomes FB FF.
    const uint16_t c = uint16_t(usedCapacity), a = uint16_t(current);
    r.data = {uint8_t(millivolts & 0xFF), uint8_t(millivolts >> 8), uint8_t(c & 0xFF), uint8_t(c >> 8),
              uint8_t(a & 0xFF), uint8_t(a >> 8)};
    return r;
}

HarlekLogContent batteryFlight(int64_t startUTC, const DemoSite& site, unsigned seed)
{
    Flight f(startUTC, site, seed);
    f.hover(3000, 1);
    f.moveTo(0, 0, 40, 5, 2);
    f.moveTo(80, 60, 40, 6, 3);
    f.moveTo(80, -60, 40, 6, 3);
    f.moveTo(-40, -30, 50, 6, 3);
    f.hover(30000, 3);
    f.moveTo(0, 0, 40, 6, 3);
    f.moveTo(0, 0, 0, 5, 2);
    f.hover(2000, 1);
    f.content.type = LogTypeFC;
    f.content.messages.push_back(batteryMessage());
    // One record a second; the sensor reads 0 until it has settled.
    const int64_t t0 = f.content.path.front().time;
    const int64_t t1 = f.content.path.back().time;
    double used = 0.0;
    // Each one-second step adds amps × 1000 / 3600 mAh: 18 A adds 5 mAh.
    for (int64_t t = t0; t <= t1; t += 1000) {
        const bool settled = t - t0 >= 2000;
        // These noise calls continue the generator that jittered the path, so the records too stay
        // the same for a given seed.
        const double amps = (t - t0 < 3000) ? 0.8 : 18.0 + f.noise(2.0);
        used += amps * 1000.0 / 3600.0;  // mAh per second
        const double volts = 16.8 - 0.00062 * used - 0.012 * amps;
        // Voltage goes in millivolts (16.8 V gives 16800), current in hundredths of an amp (18 A
        // gives 1800).
        f.content.records.push_back({12, batteryRecord(t, settled ? uint16_t(volts * 1000) : 0,
                                                       int16_t(used), int16_t(amps * 100))});
    }
    return f.content;
}

HarlekLogContent longFlight(int64_t startUTC, const DemoSite& site, int seconds, int rateHz)
{
    Flight f(startUTC, site, 7);
    // Rates below 1 Hz count as 1 Hz; 600 s at 10 Hz gives steps of 100 ms and 6000 points.
    const int stepMs = 1000 / std::max(1, rateHz);
    const int n = seconds * 1000 / stepMs;
    f.content.path.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        const double a = double(i) / n * 2 * M_PI * 12;   // twelve circles
        f.x = 150 * std::sin(a);
        // A circle of radius 150 m centred 150 m south of the start, so a = 0 lies on the start;
        // height rises 0.2 m per sample to 60 m after 300 samples.
        f.y = 150 * std::cos(a) - 150;
        f.h = i < 300 ? i * 0.2 : 60.0;
        f.yaw = std::fmod(a * 180 / M_PI + 90, 360);
        f.t += stepMs;
        f.sample(3);
        // A tag every rateHz × 4 samples, about every four seconds.
        if (i % (rateHz * 4) == 0)
            f.tag();
    }
    f.content.type = LogTypeBasic;
    return f.content;
}

HarlekLogContent demoSurvey(int64_t firstStartUTC)
{
    return surveyFlight(firstStartUTC, DemoSite{});
}

std::vector<std::string> writeDemoCard(const std::string& root, int64_t firstStartUTC, std::string* error)
{
    struct Entry { const char* name; HarlekLogContent content; };
    DemoSite site;
    DemoSite other{47.9021, 11.3012, 602.0};
    const int64_t day = 24LL * 3600 * 1000;
    // Two logs at the default site two hours apart on the first day, then two at the other site
    // one and three days later.
    std::vector<Entry> entries;
    entries.push_back({"KH8_0001", demoSurvey(firstStartUTC)});
    entries.push_back({"KH8_0002", shortHop(firstStartUTC + 2 * 3600 * 1000, site)});
    entries.push_back({"KH8_0003", batteryFlight(firstStartUTC + day + 3 * 3600 * 1000, other)});
    entries.push_back({"KH8_0004", surveyFlight(firstStartUTC + 3 * day, other, 9)});
    std::vector<std::string> names;
    for (const Entry& e : entries) {
        // The first failed write ends the loop with an empty result, dropping the names of logs
        // already written.
        if (!writeLog(root + "/" + e.name, e.content, error))
            return {};
        names.push_back(e.name);
    }
    return names;
}

} // namespace harleklog
