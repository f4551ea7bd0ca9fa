#pragma once
// One stop of a stick's driver while a window works on it: the driver is
// stopped for about five seconds (continued by the kit then, also when the
// window's thread is stuck on the mount), act() runs on the window's
// thread, and what the window's thread and its notice did meanwhile is
// kept. The driver runs again when hang() returns, whatever happened.
#include <QElapsedTimer>
#include <QDir>
#include <QLabel>
#include <QScopeGuard>
#include <QString>
#include <QWidget>

#include <functional>

#include "core/data.h"
#include "core/drive/drivework.h"
#include "support/exfatmount.h"
#include "support/testkit.h"
#include "support/tickgaps.h"

namespace KorvelTest {

// A workspace folder (the aircraft data's, the maps', the plans') set to
// folder, made if need be, for as long as it lives; the one it was before
// after (the maps' with their index read again).
class FolderOn {
public:
    using Get = QString (Data::*)() const;
    using Set = void (Data::*)(const QString &);
    FolderOn(Get get, Set set, const QString &folder) : m_set(set), m_old((Data::instance()->*get)())
    {
        QDir().mkpath(folder);
        (Data::instance()->*set)(folder);
        Data::instance()->initWorkspace();
    }
    ~FolderOn()
    {
        (Data::instance()->*m_set)(m_old);
        Data::instance()->initWorkspace();
        if (m_set == &Data::setMapPath)
            Data::instance()->updateMapIndex();
    }
    FolderOn(const FolderOn &) = delete;
    FolderOn &operator=(const FolderOn &) = delete;

private:
    Set m_set;
    QString m_old;
};

struct HarlekOn : FolderOn {
    explicit HarlekOn(const QString &folder) : FolderOn(&Data::harlekSDPath, &Data::setHarlekSDPath, folder) {}
};
struct MapsOn : FolderOn {
    explicit MapsOn(const QString &folder) : FolderOn(&Data::mapPath, &Data::setMapPath, folder) {}
};
struct PlansOn : FolderOn {
    explicit PlansOn(const QString &folder) : FolderOn(&Data::waypointPath, &Data::setWaypointPath, folder) {}
};

struct StickHang {
    bool stopped = false;       // the driver could be stopped (else why())
    QString why;
    qint64 maxGapMs = 0;        // the window's thread's longest time without a timer
    QString gaps;               // TickGaps::describe()
    bool noticeShown = false;   // the window's drive notice showed while stopped
};

// The drive notice of a window (the red "The drive does not answer."), if any.
inline QLabel *driveNotice(QWidget *window)
{
    for (QLabel *label : window->findChildren<QLabel *>(QStringLiteral("driveNotice")))
        if (!label->isHidden())
            return label;
    return nullptr;
}

namespace detail {
inline StickHang hang(ExfatMount &stick, QWidget *window, const std::function<void()> &act,
                      const std::function<void()> &whileSaid, int forMs, bool untilSaid)
{
    StickHang run;
    waitFor([&] { return DriveWork::idle(stick.path()); });
    TickGaps ticks;
    ticks.start();
    QElapsedTimer stopped;
    stopped.start();
    // Its own thread ends the stop after forMs should act() hold the
    // window's thread; past it only while this thread waits for the notice.
    run.stopped = stick.stopDriver(forMs, untilSaid ? forMs + kWaitMs : 0);
    auto goOn = qScopeGuard([&] { stick.continueDriver(); });
    if (!run.stopped) {
        run.why = stick.reason();
        return run;
    }
    act();
    // Looked at while the driver is still stopped: said, not only later.
    run.noticeShown = waitFor([&] {
                          if (untilSaid)
                              stick.holdStopped();
                          return driveNotice(window) || !stick.driverStopped();
                      }) && stick.driverStopped();
    if (run.noticeShown && whileSaid)
        whileSaid();
    waitFor([&] { return stopped.elapsed() >= forMs || !stick.driverStopped(); }, forMs + kWaitMs);
    stick.continueDriver();
    ticks.stop();
    run.maxGapMs = ticks.maxGapMs();
    run.gaps = ticks.describe();
    return run;
}
}  // namespace detail

// The driver stops once the program's work on the stick so far has ended:
// act()'s work is what it holds, not work queued behind a read still going
// (which a change past its deadline withdraws, and says so). It goes on
// after forMs.
// whileSaid() runs once the notice shows, the driver still stopped (a
// screenshot of the window in that state).
inline StickHang hang(ExfatMount &stick, QWidget *window, const std::function<void()> &act,
                      const std::function<void()> &whileSaid = {}, int forMs = 5000)
{
    return detail::hang(stick, window, act, whileSaid, forMs, false);
}

// As hang(), for a window that is to say that its drive does not answer:
// the stop lasts forMs and, on a machine slower than that, until the
// notice showed (or the test's wait ran out).
inline StickHang hangUntilSaid(ExfatMount &stick, QWidget *window, const std::function<void()> &act,
                               const std::function<void()> &whileSaid = {}, int forMs = 5000)
{
    return detail::hang(stick, window, act, whileSaid, forMs, true);
}

}  // namespace KorvelTest
