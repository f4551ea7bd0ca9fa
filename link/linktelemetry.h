#pragma once
// The last value of each field the flight status page shows, as the link
// raised it in the current connection. A field the aircraft has not sent
// in this connection is empty: a page opened on a running link shows what
// the link knows and leaves the rest as it is.
#include <QPointF>
#include <optional>

struct LinkTelemetry {
    std::optional<int> linkQuality;     // percent
    std::optional<int> batteryQuality;  // percent
    std::optional<double> batteryVoltage;
    std::optional<int> batteryState;
    std::optional<int> gpsQuality;
    std::optional<int> satellites;
    std::optional<double> height;       // m above the start point
    std::optional<double> gpsHeight;    // m, absolute
    std::optional<unsigned short> flightTime;  // s
    std::optional<QPointF> position;    // x longitude, y latitude (degrees)
    std::optional<QPointF> home;        // as position
    std::optional<int> gasReading;      // raw
};
