#pragma once
// A real exFAT file system mounted through FUSE, as USB sticks and cards are
// on many systems: an image on the local disk, a loop device for it and the
// mount, made and removed by tests/safety/exfatmount.sh running in a session
// of its own, which removes everything once this process lets go of its
// input, also when this process is killed. Needs root, /dev/fuse and the
// exFAT tools; elsewhere reason() says what is missing.
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace KorvelTest {

class ExfatMount {
public:
    // size: of the image, as truncate takes it ("1G"); folder: where the
    // image goes (the system's temporary folder when empty).
    explicit ExfatMount(const QString &size = QStringLiteral("1G"), const QString &folder = QString());
    ~ExfatMount() { release(); }
    ExfatMount(const ExfatMount &) = delete;
    ExfatMount &operator=(const ExfatMount &) = delete;

    QString path() const { return m_path; }      // empty when not mounted
    QString reason() const { return m_reason; }  // why not

    // Unmounts the file system and mounts it again at the same path, as a
    // stick pulled and plugged in again once it was written out: what the
    // file system keeps stays, what its driver made up (inode numbers) does
    // not. Nothing may be open on it. False with reason() when it did not
    // come back.
    bool remount();

    // Unmounts and waits until the mount and the loop device are gone.
    void release();

    // Takes the mount away from its path at once (umount -l), as a desktop
    // does with a stick whose driver hangs: calls stuck in it stay stuck,
    // the path is an empty folder again. release() still cleans up.
    bool detach();
    // Mounts this file system at another path as well (a bind mount), as a
    // second stick mounted where another one was; release() unmounts it.
    bool mountAt(const QString &path);

    // Kills the FUSE driver of the mount (by its process id), as when it
    // crashes: the mount stays and answers ENOTCONN. release() still
    // removes it. False, with reason() saying why, when it cannot.
    bool killDriver();
    // Kills the driver just after it answered a look at the mount's root,
    // as a stick pulled while the program looked at it: for a moment (the
    // driver's attribute time, a second) the kernel still tells that folder
    // from what it cached, while every call that reaches the driver fails.
    // Returns once the driver's process ended.
    bool killDriverAfterALook();

    // Stops the FUSE driver (SIGSTOP), as a failing reader or a stalled
    // share hangs: every call that reaches the driver then waits in the
    // kernel until continueDriver(). The kernel's cached names are dropped
    // first, so a look at a name asks the driver too. With forMs, a thread
    // of its own continues it once the calling thread slept that long,
    // also while that thread is stuck on the mount (as code under test
    // that is not yet fixed gets): its running and its waiting for a
    // processor on a loaded machine do not count, up to the test's wait
    // past forMs. With atMostMs past forMs the stop goes on, up to
    // atMostMs, while the caller's thread keeps asking for it
    // (holdStopped()) as it waits for something; a caller stuck on the
    // mount sleeps there and cannot ask, and its stop ends all the same.
    // False, with reason(), when it cannot. release() and the destructor
    // continue it first, so nothing is left stopped.
    bool stopDriver(int forMs = 0, int atMostMs = 0);
    // Keeps a stop of stopDriver(forMs, atMostMs) until the thread that
    // stopped it slept holdMs from now.
    void holdStopped(int holdMs = 2000);
    void continueDriver();
    bool driverStopped() const { return m_stopped > 0; }

    // A slow stick, as a worn card or one behind a busy hub: each burst of
    // work that reaches the driver (a save: its folder looked at, the file
    // written, synced and named; work with no pause of 20 ms) is held
    // holdMs (SIGSTOP) as it comes, then runs at the driver's pace; only
    // the first `bursts` are held when that is not negative (a busy
    // machine spreads work into more bursts). A thread of the kit watches
    // the driver's requests (its reads of /dev/fuse) for that. 0 ends it;
    // release() and the destructor too. False, with reason(), when it
    // cannot.
    bool slowDriver(int holdMs, int bursts = -1);

private:
    void start(const QString &size, const QString &parent);
    int driverPid();

    QString m_path, m_reason;
    QStringList m_alsoAt;
    std::atomic<int> m_stopped{0};  // the driver's process id while it is stopped
    // The stopping thread's last ask: when, its running and queueing so
    // far, and how long it may sleep from then (all ns).
    struct Hold {
        long long atNs = 0, busyNs = 0, sleepNs = 0;
    };
    long long callerBusyNs() const;
    std::mutex m_holdLock;
    Hold m_hold;
    int m_callerStat = -1;  // the stopping thread's schedstat
    std::thread m_waker;
    std::mutex m_wakeLock;
    std::condition_variable m_wake;
    std::thread m_slower;
    std::atomic<bool> m_slow{false};
    int m_toScript = -1, m_fromScript = -1;
};

}  // namespace KorvelTest
