#pragma once
// What a test's file system is made to lack, and how a copy is seen, by
// names joined with commas: "nolocks" (every lock refused with ENOLCK: no
// lock service, for the door and the settings lock alike), "share" (locks
// each machine's own, as on a network share), "pidns" (this copy's lock
// files name a process namespace and a process id no other copy sees, as a
// sandboxed copy's), "stale=<ms>" (a lock file seen unchanged for that long
// is left behind); "none" or anything else nothing. And whether a test may
// start a copy in a PID namespace of its own.
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cerrno>

#include "atomicfile/atomicfile.h"
#include "settings/settingslock.h"

inline void simulateLacks(const QString &what)
{
    AtomicFile::Simulation s;
    SettingsLock::Simulation lock;
    for (const QString &lack : what.split(QLatin1Char(','))) {
        if (lack == QLatin1String("nolocks"))
            s.lockError = ENOLCK;
        else if (lack == QLatin1String("share"))
            s.machineLocalLocks = true;
        else if (lack == QLatin1String("pidns"))
            lock.otherNamespace = true;
        else if (lack.startsWith(QLatin1String("stale=")))
            lock.staleMs = lack.mid(6).toInt();
    }
    AtomicFile::simulate(s);
    SettingsLock::simulate(lock);
}

// Whether a process may be started in a PID namespace of its own here;
// waitMs long enough that a busy machine's slow start is not taken for a
// refusal (and the test skipped).
inline bool unshareWorks(int waitMs)
{
    static const bool works = [waitMs] {
        QProcess p;
        p.start(QStringLiteral("unshare"), {QStringLiteral("--pid"), QStringLiteral("--fork"), QStringLiteral("true")});
        return p.waitForFinished(waitMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }();
    return works;
}
