#pragma once
// The lock two running copies of a program share on their settings file,
// held from the reading of the file to the new file in place. It is a lock
// on the file's folder where the file system gives one (through the door's
// FolderLock), and elsewhere (NFS refuses a lock on a folder, a share may
// have no lock service) a lock file beside the settings file, hidden as
// ".<file name>.lock", taken by an exclusive create. The lock file names its
// holder: process id, host, the host's boot and the process's start, so a
// lock left by a process that died on this host is recognised and taken
// over; one of another host is never taken (whether that process lives
// cannot be told from here). Two copies that find one lock stale take it
// over one at a time, each making sure it removes the very file it judged.
//
// A holder of the folder lock also waits for a lock file that is not
// stale: a copy that found the folder lock refused a moment ago uses one.
//
// Not thread-safe: one lock per saving thread. Never waits: tryLock() is
// one attempt; the caller waits between attempts.
#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <functional>
#include <memory>

namespace AtomicFile {
class FolderLock;
}

class SettingsLock {
public:
    explicit SettingsLock(const QString &settingsFile);
    ~SettingsLock();
    SettingsLock(const SettingsLock &) = delete;
    SettingsLock &operator=(const SettingsLock &) = delete;

    // The lock file of a settings file.
    static QString lockFileFor(const QString &settingsFile);

    enum class State {
        Held,    // this lock holds it
        Busy,    // another holds it (holder() says who, as far as known)
        Failed,  // it cannot be taken here (error() says why): nor can the file be written
    };
    // One attempt, which never waits. Whether the folder can be locked is
    // found out again at the first attempt after a release, or, where it
    // could not, a minute later.
    State tryLock();
    void unlock();
    bool held() const { return m_held; }
    // Removes the lock file a process that ended left behind (as the next
    // save would take it over), so a start leaves none of it.
    void clearLeftBehind();
    // Whether this lock uses the lock file (the folder lock was refused).
    bool usesLockFile() const { return m_mode == Mode::LockFile; }
    // Who holds it, while busy: "another copy of the program (process 4242
    // on this computer)".
    QString holder() const { return m_holder; }
    // Why it cannot be taken, while failed: "<lock file>: <reason>".
    QString error() const { return m_error; }

    // Called at each change the lock makes to the file system (the lock
    // file made, written, removed); lets a test stop a process there.
    static void setStepHook(std::function<void()> step);

    // What a lock file says of its holder.
    struct Holder {
        qint64 pid = 0;
        QByteArray host;      // host name
        QByteArray machine;   // the machine's id (/etc/machine-id), when it has one
        QByteArray boot;      // the id of the machine's current boot
        QByteArray started;   // the process's start, in clock ticks since the boot
        QByteArray program;   // the application's name, for telling
        static Holder self();
        QByteArray text() const;
        static bool parse(const QByteArray &text, Holder *holder);
        bool onThisHost() const;
        // Whether the process is sure to have ended (on this host only).
        bool ended() const;
        QString describe() const;
    };

private:
    enum class Mode { Unknown, Folder, LockFile };
    enum class Found { None, Live, Stale };
    State tryLockFile();
    // Whether no lock file stands in the way: none is there, or the one
    // left behind was taken away. False: another holds it (holder()).
    bool lockFileCleared();
    // A lock file there now: whether its holder lives. *inode and *bytes
    // say what was judged; *why, for a stale one, why.
    Found judge(quint64 *inode, QByteArray *bytes, QString *why);
    bool takeOver(quint64 inode, const QByteArray &bytes, const QString &why);
    State fail(const QString &reason);

    QString m_file;
    QString m_folder;
    QString m_lockFile;
    Mode m_mode = Mode::Unknown;
    QElapsedTimer m_refused;  // since the folder lock was last found refused
    bool m_held = false;
    std::unique_ptr<AtomicFile::FolderLock> m_folderLock;
    quint64 m_ownInode = 0;  // of the lock file this lock made
    QString m_holder;
    QString m_error;
};
