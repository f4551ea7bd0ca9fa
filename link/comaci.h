#pragma once
// The ACI side of the link: a worker thread that every 10 ms of an open link
// sends a joystick frame and ticks the engine (and sleeps without one), plus the GUI-thread side that feeds received
// bytes, turns variables into telemetry signals, lists the aircraft's
// variables, commands and parameters, and runs waypoint uploads and flights.
#include <QAtomicInt>
#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QStringList>
#include <QThread>
#include <QVector>
#include <QWaitCondition>
#include <memory>
#include <optional>

#include "link/acirecords.h"
#include "link/comacisingleton.h"
#include "link/joystick.h"
#include "link/korvelpackethandler.h"

// Waypoint commands, numbered as the aircraft numbers them (one byte in a
// command, 16 bits in a response).
enum class AciWaypointCommand : quint16 {
    WaypointTaken = 4,   // answer: a waypoint went into the aircraft's list
    StartFlight = 5,
    ReadyToFly = 6,      // answer: the aircraft may start the flight
    StopFlight = 7,
    ListCleared = 14,    // sent when the aircraft accepts a begin-upload
    Waypoint = 15,
    Status = 16,
    BeginUpload = 18,
};

// Kinds of the aircraft's waypoint response record.
enum class AciResponseKind : quint8 { Result = 1, Acknowledge = 4, UploadError = 5 };

// Statuses of an upload-error response.
enum class AciUploadError : quint16 { Checksum = 1, BufferFull = 3 };

// Simple commands (the 8-slot queue).
enum class AciSimpleCommand : quint8 { ComeHome = 6 };

// Display name of an ACI type code ("INT8", "SINGLE", "STRUCT with size 12", ...).
QString aciTypeName(quint16 code);

class ComACI : public KorvelAciLink {
    Q_OBJECT
public:
    explicit ComACI(QObject *parent = nullptr);
    ~ComACI() override;

    // KorvelAciLink
    void initDevice() override;
    void receiveData(QByteArray data) override;
    void addWaypoint(ZEPH_WAYPOINT wp, int kind) override;
    void clearWaypoints() override;
    void startWaypointUpload() override;
    int stopWaypointFlight() override;
    void forgetLostFlight() override;
    CalledHome comeHome() override;
    void shutdown() override;

    // Replaces the joystick source (default: the Linux joystick interface).
    void setJoystickSource(std::unique_ptr<JoystickSource> source);

    static quint16 waypointCrc16(const ZEPH_WAYPOINT &wp);
    static quint32 kindFlags(int kind);

    // Whether the worker thread runs (from construction to shutdown).
    bool isRunning() const;
    // How often the worker woke from a sleep, and whether it waits for a
    // link (for the tests: an idle worker must not wake at all).
    int workerWakeups() const { return m_wakeups.loadAcquire(); }
    bool isWorkerIdle() const { return m_workerIdle.loadAcquire() != 0; }

    // State, for the planner and for tests.
    bool isDeviceOpen() const { return m_deviceOpen.loadAcquire() != 0; }
    bool isUploadActive() const { return following(); }
    bool isFlightActive() const { return m_phase == Phase::Started || m_phase == Phase::Flying; }
    // A flight whose link was lost, kept until the aircraft tells of it.
    bool hasLostFlight() const { return m_phase == Phase::Lost; }
    int uploadedCount() const { return m_uploaded; }
    int waypointCount() const { return m_waypoints.size(); }
    ZEPH_WAYPOINT waypointAt(int index) const { return m_waypoints.value(index); }

public slots:
    void listvariables();
    void listcommands();
    void listparameters();
    void listall();
    void varUpdate();
    void deviceClosed() override;
    void waypointHandler();

private:
    // The worker loop: joystick frame and engine tick every 10 ms while a
    // link is open; without one it sleeps until initDevice() or shutdown().
    void run();
    // Sets the link's state or the stop and wakes the worker for it.
    void wakeWorker(int deviceOpen, bool stop);
    enum class Seq { First, Next, Keep };
    void sendJoystick();
    void sendWaypointCommand(AciWaypointCommand command, Seq seq, quint16 crc = 0, const ZEPH_WAYPOINT *data = nullptr);
    void sendWaypoint(int number, bool resend);
    // The aircraft asked for the list again from its first waypoint.
    void restartUpload();
    void requestWaypointStatus();
    void startWaypointFlight();
    void handleWaypointResponse();
    void handleNavigationStatus();
    void reportReached(int id);
    // The aircraft reports waypoint id: after an upload the lost link cut
    // short, it tells that the aircraft holds at least the waypoints up to id.
    void noteHeld(int id);
    // Where this program's waypoint flight stands with the aircraft.
    enum class Phase {
        Idle,       // none: never begun, or ended
        Beginning,  // an upload was asked for; the aircraft has not taken its begin
        Uploading,  // waypoints go up; the aircraft has not started the flight
        Started,    // the aircraft started it; the rest goes up meanwhile
        Flying,     // its navigation tells it flies this flight's waypoints
        Lost,       // its link went: kept until the next link's aircraft tells
    };
    // Uploads, or follows the flight and answers the aircraft.
    bool following() const { return m_phase >= Phase::Beginning && m_phase <= Phase::Flying; }
    // The one way the flight ends (current: the waypoint it ended at). The
    // aircraft has been sent what ends it (a stop) before.
    void endFlight(FlightEnd how, int current = 0);
    // Whether a variable's value is to be told: this connection's aircraft
    // sent it, and it is the first value told or a changed one.
    bool toTell(const ComACISingleTon::Fields &f, quint16 varId, bool changed);
    // Forgets every upload and flight state (a new upload, a closed link).
    void resetUpload();
    // The aircraft has told this connection its navigation status (and
    // its home, where the lost flight knew one): takes the lost flight up
    // again if it flies on, else forgets it.
    void resolveLostFlight(const ComACISingleTon::Fields &f);
    void setUnknownFlight(bool flying);

    QList<QStringList> toRows(const QList<ComACISingleTon::Row> &rows) const;

    std::unique_ptr<QThread> m_worker;
    QAtomicInt m_deviceOpen{0};
    QAtomicInt m_wakeups{0};
    QAtomicInt m_workerIdle{0};
    QMutex m_wakeMutex;
    QWaitCondition m_wake;
    bool m_stopWorker = false;  // under m_wakeMutex
    QMutex m_joystickMutex;
    std::unique_ptr<JoystickSource> m_joystick;
    QAtomicInt m_joystickMissingLogged{0};  // reset by each connection
    quint8 m_joystickCounter = 0;          // worker thread only

    // Last values seen.
    quint8 m_gpsQuality = 200;
    quint16 m_gas = 0xFFFF;
    quint32 m_gasReadings = 0;
    QSet<quint16> m_told;  // variables told since this connection began
    quint16 m_flightTime = 0;
    float m_height = 0, m_pitch = 0, m_roll = 0, m_yaw = 0;
    qint32 m_longitude = 0, m_latitude = 0;
    qint32 m_gpsHeight = 0;
    quint16 m_batteryVoltage = 0;
    quint32 m_velocity = 0;
    quint16 m_capacity = 0, m_capacityUsed = 0;
    ZEPH_MSG_HOME_POSITION m_home;
    ZEPH_MSG_NAVIGATION_STATUS m_nav;
    quint8 m_wpResponse[6] = {};
    qint32 m_statusCount = 0;
    QStringList m_statusTexts;

    // Waypoint upload and flight.
    Phase m_phase = Phase::Idle;
    QVector<ZEPH_WAYPOINT> m_waypoints;
    QVector<int> m_kinds;
    int m_uploaded = 0;
    bool m_allUploaded = true;
    bool m_statusRequested = false;   // the upload waits for the aircraft's status, not a waypoint's answer
    quint8 m_lastNavCounter = 0;
    quint16 m_lastId = 0;
    quint16 m_prevId = 0;
    quint8 m_wpCommand[6] = {};
    int m_watchdog = 1000;
    bool m_stopRequested = false;     // a stop waits for the aircraft's answer
    bool m_flightStartRaised = false; // waypointFlightStarted(true) awaits its false
    bool m_startSent = false;         // this upload's flight was told to start
    QSet<int> m_reached;              // waypoints reported reached in this flight
    // A link lost during an upload or flight leaves the aircraft flying:
    // the flight is kept (Phase::Lost), with the home its aircraft told,
    // until the next connection's aircraft tells whether it flies on.
    std::optional<ZEPH_MSG_HOME_POSITION> m_lostHome;
    // The lost link cut this flight's upload short: the aircraft holds the
    // waypoints taken (m_uploaded) and flies no further than those.
    bool m_uploadCut = false;
    bool m_unknownFlight = false;     // the aircraft flies waypoints of no flight of ours
};
