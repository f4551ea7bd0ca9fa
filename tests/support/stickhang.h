#pragma once
// One stop of a stick's driver while a window works on it: the driver is
// stopped for about five seconds (continued by the kit then, also when the
// window's thread is stuck on the mount), act() runs on the window's
// thread, and what the window's thread and its notice did meanwhile is
// kept. The driver runs again when hang() returns, whatever happened.
#include <QDir>
#include <QLabel>
#include <QScopeGuard>
#include <QString>
#include <QWidget>

#include <functional>

#include "core/data.h"
#include "core/drivework.h"
#include "support/exfatmount.h"
#include "support/testkit.h"
#include "support/tickgaps.h"

namespace KorvelTest {

// The aircraft data in folder (made if need be) for as long as it lives;
// the folder it was in before, after.
class HarlekOn {
public:
    explicit HarlekOn(const QString &folder) : m_old(Data::instance()->harlekSDPath())
    {
        QDir().mkpath(folder);
        Data::instance()->setHarlekSDPath(folder);
        Data::instance()->initWorkspace();
    }
    ~HarlekOn()
    {
        Data::instance()->setHarlekSDPath(m_old);
        Data::instance()->initWorkspace();
    }
    HarlekOn(const HarlekOn &) = delete;
    HarlekOn &operator=(const HarlekOn &) = delete;

private:
    QString m_old;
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

// The driver stops once the program's work on the stick so far has ended:
// act()'s work is what it holds, not work queued behind a read still going
// (which a change past its deadline withdraws, and says so).
// whileSaid() runs once the notice shows, the driver still stopped (a
// screenshot of the window in that state).
inline StickHang hang(ExfatMount &stick, QWidget *window, const std::function<void()> &act,
                      const std::function<void()> &whileSaid = {}, int forMs = 5000)
{
    StickHang run;
    waitFor([&] { return DriveWork::idle(stick.path()); });
    TickGaps ticks;
    ticks.start();
    run.stopped = stick.stopDriver(forMs);
    auto goOn = qScopeGuard([&] { stick.continueDriver(); });
    if (!run.stopped) {
        run.why = stick.reason();
        return run;
    }
    act();
    // Looked at while the driver is still stopped: said, not only later.
    run.noticeShown = waitFor([&] { return driveNotice(window) || !stick.driverStopped(); })
                      && stick.driverStopped();
    if (run.noticeShown && whileSaid)
        whileSaid();
    waitFor([&] { return !stick.driverStopped(); }, forMs + kWaitMs);
    ticks.stop();
    run.maxGapMs = ticks.maxGapMs();
    run.gaps = ticks.describe();
    return run;
}

}  // namespace KorvelTest
