#pragma once
// The lock two running copies of a program share on their settings file,
// held from the reading of the file to the new file in place: a lock file
// beside the settings file, hidden as ".<file name>.lock", made through the
// door under its name only while that name is free. It names its holder
// (process, its process namespace, host, the host's boot), and is held in
// one of two ways, as the file system allows:
// - where it grants locks on files, the holder holds one (flock) on the lock
//   file for as long as it holds it: a live holder is seen from any process
//   namespace, and where those locks are seen by every machine (local disks,
//   shares with a lock service) a lock file nobody holds so is left behind,
//   and taken over at once;
// - elsewhere (no lock service, shares whose locks are each machine's own)
//   the holder makes the lock file's time fresh every few seconds while it
//   holds it; one not made fresh for StaleSeconds is left behind, whichever
//   host made it.
// A process id proves a holder dead only when it was made in this process
// namespace of this boot of this host: another namespace's (a sandboxed
// copy's) numbers mean nothing here. Copies that find one lock left behind
// take it over one at a time, each removing the very file it judged.
//
// Where only its freshness tells, a lock file is left behind once this copy
// has seen it unchanged (its content, and what the file system keeps of it)
// for StaleSeconds by its own clock: the time stamps say nothing, as the
// holder's clock, the server's and this machine's may each be minutes apart.
// A holder paused that long (a laptop's suspend, a stopped process) loses
// the lock so. It must then not take the settings file's name: a save checks
// stillHeld() just before its rename, and whoever takes the lock where it
// rests on freshness removes the temporaries of the settings file that such
// a holder may still be about to rename (only a holder writes them), so that
// rename fails rather than replacing a file written since.
//
// Not thread-safe: one lock per saving thread. Never waits: tryLock() is
// one attempt; the caller waits between attempts.
#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <functional>
#include <memory>

class SettingsLock {
public:
    // A lock file not made fresh for this long is left behind (where the
    // file system has no locks that every holder sees); its holder makes it
    // fresh every FreshSeconds, and a save holds it for milliseconds.
    static constexpr int StaleSeconds = 30;
    static constexpr int FreshSeconds = 5;

    explicit SettingsLock(const QString &settingsFile);
    ~SettingsLock();
    SettingsLock(const SettingsLock &) = delete;
    SettingsLock &operator=(const SettingsLock &) = delete;

    // The lock file of a settings file.
    static QString lockFileFor(const QString &settingsFile);

    enum class State {
        Held,    // this lock holds it
        Busy,    // another holds it (holder() says who, wayOut() what the user can do)
        Failed,  // it cannot be taken here (error() says why): nor can the file be written
    };
    // One attempt, which never waits.
    State tryLock();
    // Lets go; a lock file that is no longer this lock's stays.
    void unlock();
    bool held() const;
    // Whether the lock file under its name is still this lock's own (true
    // where the lock rests on a file lock every holder sees: a live holder's
    // is never taken over). Where it is not, another copy took it over while
    // this process was paused, and whatever this copy read under it may be
    // out of date.
    bool stillHeld() const;
    // While busy: how long this copy has seen the lock file unchanged, where
    // only that can tell it left behind (-1: its holder is known to live, or
    // it has changed since this copy began to watch it).
    qint64 unchangedMs() const { return m_watched; }
    // How long a lock file whose holder only its freshness tells must be
    // seen unchanged to be left behind.
    static qint64 staleLimitMs();
    // Removes the lock file a process that ended left behind (as the next
    // save would take it over), so a start leaves none of it.
    void clearLeftBehind();
    // Whether the lock, while held, rests on a file lock every holder sees
    // (else on the lock file's time, kept fresh).
    bool fileLocked() const { return m_trusted; }
    // Who holds it, while busy: "another copy of Korvel Tarvendel (process
    // 4242 on this computer)".
    QString holder() const { return m_holder; }
    // While busy: the lock file, its age, and that it may be removed once
    // its holder no longer runs.
    QString wayOut() const { return m_wayOut; }
    // Why it cannot be taken, while failed: "<lock file>: <reason>", and
    // the system's error number.
    QString error() const { return m_error; }
    int errorNumber() const { return m_errno; }

    // Called at each change the lock makes to the file system (the lock
    // file in place, whole, and removed; the door's steps of making it count
    // as the door's); lets a test stop a process there.
    static void setStepHook(std::function<void()> step);

    // What the tests make a lock see, process-wide (a default one ends it).
    // Locks on lock files are the door's: AtomicFile::Simulation::lockError
    // refuses them (no lock service).
    struct Simulation {
        bool otherNamespace = false;  // this process's lock files name a process namespace and a
                                      // process id no other copy sees (a sandboxed copy's)
        int staleMs = 0;            // in place of StaleSeconds (and FreshSeconds a sixth of it)
    };
    static void simulate(const Simulation &s);

    // What a lock file says of its holder.
    struct Holder {
        qint64 pid = 0;
        QByteArray host;      // host name
        QByteArray machine;   // the machine's id (/etc/machine-id), when it has one
        QByteArray boot;      // the id of the machine's current boot
        QByteArray pidns;     // the process namespace its pid is of ("pid:[4026531836]")
        QByteArray started;   // the process's start, in clock ticks since the boot
        QByteArray program;   // the application's name, for telling
        QByteArray token;     // this lock's own, among the locks of one process
        static Holder self();
        QByteArray text() const;
        static bool parse(const QByteArray &text, Holder *holder);
        bool onThisHost() const;
        // Whether its pid means the same process here: this host, this
        // boot, this process namespace.
        bool pidSeenHere() const;
        // Whether the process is sure to have ended (judged only where its
        // pid is seen here, or where the machine started again since).
        bool ended() const;
        QString describe() const;
    };

private:
    enum class Found { None, Live, Stale };
    struct Judged;
    // The lock file that is there: whether a live holder holds it.
    Found judge(Judged *j);
    bool takeOver(Judged *j);
    State attempt();
    // Makes this lock's file hold: its file lock taken, its name checked.
    bool claim();
    State fail(int err, const QString &reason);
    // locksSeenByAllMachines of the folder, looked up once per device.
    bool locksSeen(quint64 device);
    void startFreshening();

    QString m_file;
    QString m_folder;
    QString m_lockFile;
    QByteArray m_text;   // what this lock's file says
    int m_fd = -1;       // the lock file, while held
    bool m_trusted = false;
    bool m_busy = false;         // the last attempt found another holding it
    quint64 m_locksDevice = 0;   // the device m_locksSeen was looked up for
    bool m_locksKnown = false;
    bool m_locksSeen = false;
    QString m_holder;
    QString m_wayOut;
    QString m_error;
    int m_errno = 0;
    // Removes the settings file's temporaries, once the lock is this one's.
    void removeLostWrites();
    // Whether the lock file under its name is this lock's very file.
    bool ownsName() const;

    // The lock file as last seen, and since when unchanged (by this
    // process's clock, which no stamp of a share need keep to).
    struct Seen {
        quint64 inode = 0;
        qint64 size = -1;
        qint64 modified = 0;  // ns
        qint64 changed = 0;   // ns
        QByteArray bytes;
        bool operator==(const Seen &o) const
        {
            return inode == o.inode && size == o.size && modified == o.modified && changed == o.changed
                   && bytes == o.bytes;
        }
    };
    Seen m_seen;
    QElapsedTimer m_seenSince;
    qint64 m_watched = -1;
    struct Freshener;
    std::unique_ptr<Freshener> m_freshener;
};
