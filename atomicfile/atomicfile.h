#pragma once
// The one door through which files are written. A file is built under a
// hidden temporary name beside its target, every write is checked, and only
// a complete file is moved to the final name; a failed, cancelled or killed
// write leaves the old file (or no file) there. Failures carry the system's
// reason ("No space left on device"). A committed file's data and name are
// on the device by default. A writer of many files may leave the sync of
// their folder to one call of its own after the last of them
// (Writer::setFolderSynced(false), then syncFolder()): each file's data is
// still on the device before it takes its name, so a power cut never leaves
// a name on a part of a file; it may only undo the names taken since the
// folder's last sync (the old file, or none, stands there again).
//
// Linux only: the door relies on flock, renameat2, O_TMPFILE, linkat and
// realpath, each with a fallback where a file system lacks it.
//
// Temporaries are named ".<name>.korvel-tmp-<mark>", the mark twelve
// characters of which the last four are a check of the rest, so a name a
// user made is never taken for one. A staging folder also holds a file
// ".korvel-staging" holding the name it is to take, which the door removes
// once the folder has it. While it takes its name, a note beside it names
// it: a kill in that instant leaves the note, and the next sweep of the
// folder it stands in takes the mark out of the finished folder (as does a
// sweep of the finished folder itself: the mark proves itself by the name
// it holds). Temporaries are locked (flock) from the moment they have a name
// until they have their final one, so a sweep takes only what a killed
// writer left, never a living writer's file. A folder the door removes is
// first renamed to a temporary's name that says so, so what a kill midway
// leaves is taken whole by the next sweep.
//
// What each kind of file system gives the door:
// - local disks (ext4, xfs, btrfs, tmpfs): everything; every step is atomic.
// - exFAT/FAT sticks and cards through FUSE or the kernel, NTFS, VM shared
//   folders: often no unnamed files, no hard links and no renameat2 flags.
//   A temporary is then created under its name, and a name taken only when
//   free (NoReplace) is first reserved by an exclusive create and then
//   renamed over. A record under a temporary's name, written and synced
//   before the reservation, names it (only names free then) and notes it
//   just before its exclusive create, and the reservation holds a line
//   naming the record (a folder, in a mark ".korvel-reservation"): what a
//   kill leaves in between proves itself so by what the file system keeps,
//   after a remount too (never by inode numbers, which FUSE drivers make up
//   afresh); where a kill came before the proof, by its time, made just
//   after the record noted it (only the name noted last). Every writer of
//   the name and every sweep take it back the same way, and never a user's
//   empty file or folder; a mark left in a reserved folder the user has
//   since filled goes, the folder stays the user's. Through FUSE a sync of
//   the whole file system does not reach the device: every file is synced
//   itself before its name is taken.
// - file systems without locks (NFS without a lock service, some SMB and
//   FUSE mounts): writers go on unlocked; a sweep takes only what has not
//   changed for a day, as on shares.
// - shares whose locks are each machine's own (network file systems, FUSE
//   clients such as sshfs): a sweep takes only what has not changed for a
//   day, and a writer checks just before its rename that what it staged is
//   still there, failing with a reason that says so where it is not.
// A day by the file system's own clock (the time it gives a file a sweep
// makes there for a moment): a share's server may be days from this
// machine's clock. And no sweep takes what its own process is writing.
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>
#include <vector>

class QFile;

namespace AtomicFile {

// How the finished file takes its name.
enum class Mode {
    Replace,    // an existing file at the name is replaced in one step
    NoReplace,  // an existing name (file, folder or link) is never touched
};

// A file being written: a seekable QIODevice (usable under QuaZip or a
// stream) whose bytes land in a temporary file beside the target. Every
// write is checked; the first failure is kept with the system's reason and
// fails every later write and commit(). Every Writer ends in commit() or
// cancel(); one destroyed without either removes its temporary and says so
// in the log.
//
// What stands at the name (Replace): a file the user cannot write is
// refused ("Permission denied"); a symbolic link stays and the file it
// points to is replaced whole (the temporary beside that file); a folder, a
// device or a pipe is refused.
class Writer : public QIODevice {
    Q_OBJECT
public:
    explicit Writer(const QString &path, Mode mode = Mode::Replace);
    ~Writer() override;

    // Creates the temporary file, after sweeping what killed writers left in
    // the target's folder; false with reason() on failure. Only writing is
    // possible (any read mode is refused).
    [[nodiscard]] bool open(OpenMode mode) override;
    [[nodiscard]] bool open() { return open(QIODevice::WriteOnly); }
    // Writes what is buffered, syncs the data to disk, moves the file to its
    // name and syncs the folder, so the new name survives a power cut.
    // False (with reason(), the temporary file removed, the old file as it
    // was) when any write failed or the name could not be taken. True once
    // the file has its name: when only the folder's sync failed after that,
    // the reason is logged and durable() is false.
    [[nodiscard]] bool commit();
    // Abandons the file: the temporary file goes, the target stays as it was.
    void cancel();
    // Whether commit() waits for the data and the name to reach the disk
    // (the default). Without it a kill still leaves the old file or the
    // whole new one, but a power cut may leave a new file empty: only for
    // copies whose source stays and whose readers check them whole, and for
    // files of a Folder, which syncs them all at once. Where a file-system
    // sync does not reach the device (fileSystemSyncReachesDevice()), the
    // data is synced all the same before the name is taken.
    void setSynced(bool synced) { m_synced = synced; }
    // Whether commit() syncs the folder once the file has its name (the
    // default). Without it the data is synced all the same before the name
    // is taken, but the name survives a power cut only once the caller has
    // synced folder() (syncFolder()): one sync for a series of files written
    // there. durable() is false then.
    void setFolderSynced(bool synced) { m_folderSynced = synced; }

    QString path() const { return m_path; }
    // The folder the file takes its name in (for a link, the folder of the
    // file it leads to), once open() succeeded.
    QString folder() const { return m_folder; }
    // After a commit: whether the new name is sure to survive a power cut
    // (false when the folder's sync failed, durabilityReason() saying why,
    // and where that sync was left to the caller). Whoever deletes a source
    // next waits for this.
    bool durable() const { return m_committed && m_durabilityReason.isEmpty() && m_folderSynced; }
    QString durabilityReason() const { return m_durabilityReason; }
    // The system's reason of the first failure, empty while all is well.
    QString reason() const { return m_reason; }
    // errno of the first failure (EEXIST when NoReplace found the name taken).
    int osError() const { return m_errno; }
    bool failed() const { return m_errno != 0 || !m_reason.isEmpty(); }

    bool isSequential() const override { return false; }
    bool seek(qint64 pos) override;
    qint64 size() const override { return m_size; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    friend bool copy(const QString &, const QString &, Mode, QString *, QString *, bool);
    // Copies what is left of the file open at in into a file not yet
    // written to, in the kernel. False with failed() when the target
    // failed; else true, *copied telling how far it came (where the system
    // could not copy so, the rest is left to plain reads and writes).
    bool copyInKernel(int in, qint64 *copied);
    bool writeAll(const char *data, qint64 size);
    bool flushBuffer();
    bool fail(int err, const QString &what = QString());
    void removeTemp();

    QString m_path;
    QString m_real;   // where the file really goes (a link's file)
    Mode m_mode;
    QString m_temp;
    int m_fd = -1;
    QByteArray m_buffer;
    qint64 m_filePos = 0;   // where m_buffer starts in the file
    qint64 m_size = 0;
    int m_errno = 0;
    QString m_reason;
    QString m_durabilityReason;
    bool m_committed = false;
    bool m_ended = false;   // commit() or cancel() was called
    bool m_synced = true;
    bool m_folderSynced = true;
    bool m_syncReachesDevice = true;  // of the file system the file is written on
    QString m_folder;        // the folder it is written in, and its device
    quint64 m_device = 0;
};

// What a write answered: whether the file stands whole under its name, whether
// that name is sure to survive a power cut (whoever deletes a source next
// waits for this), and why not.
struct Written {
    bool done = false;
    bool durable = false;
    QString reason;  // the system's reason, in the user's terms; empty when done
    QString durabilityReason;  // done, but its folder's sync failed: why (see unsureText())
    explicit operator bool() const { return done; }
};

// Calls writer on a Writer for path and commits it when writer returned true
// and every write succeeded. A writer that gives up without a failed write
// is answered "writing was abandoned" (its caller tells its own reason).
[[nodiscard]] Written write(const QString &path, const std::function<bool(QIODevice &)> &writer,
                            Mode mode = Mode::Replace);

// Whole-content form.
[[nodiscard]] Written write(const QString &path, const QByteArray &content, Mode mode = Mode::Replace);

// Copies the file at from to a new file at to, block by block, through a
// Writer; a failed read or write leaves the target as it was. False with
// the system's reason in *sourceError (reading) or *targetError (writing).
// Unsynced copies (synced false) are for copies whose source stays.
[[nodiscard]] bool copy(const QString &from, const QString &to, Mode mode, QString *sourceError,
                        QString *targetError, bool synced = true);

// How a failure reaches the user: "<path>: <reason>", the path in the
// system's spelling and never under a temporary's name (a file in a folder
// being assembled is named as it will stand). Every failure text of a file
// is made here.
QString failureText(const QString &path, const QString &reason);
QString failureText(const QString &path, const Written &answer);
// How a write whose name may not survive a power cut reaches the user (it
// stands whole under its name, but the sync of its folder failed, as when
// the stick was pulled): "<path>: written, but it may not be on the drive
// yet (<reason>)", or, for the names a batch took in the folder path,
// "<path>: <names> new names there may not be on the drive yet (<reason>)".
QString unsureText(const QString &path, const QString &reason, int names = 0);

// The system's text for errno value err ("No space left on device").
QString systemReason(int err);

// What a file mode says stands there when it is no file: "a folder", "a
// named pipe", "a socket", "a device", "something other than a file";
// empty for a file.
QString nonFileKind(unsigned mode);

// The same for path (links followed); empty for a file, and when nothing
// can be looked at there (*err, when given, then holds the errno: ENOENT
// when nothing is there, 0 otherwise).
QString notAFile(const QString &path, int *err = nullptr);

// What openToRead() makes of a named pipe at the name.
enum class Pipes {
    Refused,  // it is no file
    Read,     // read as its bytes come, never waiting for a writer: with none it reads as empty
};

// Opens the file at path for reading into file (whose own name is not
// used), never waiting on what is no file: a named pipe at the name (an
// open would wait for a writer for good), a device or a socket is refused
// at once, as is a folder, also when it takes the name just before the
// open. False with the reason ("it is no file but a named pipe", or the
// system's: "No such file or directory").
[[nodiscard]] bool openToRead(QFile &file, const QString &path, QString *reason = nullptr,
                              Pipes pipes = Pipes::Refused);

// Whether errno value err is one a drive that went away gives (a stick
// pulled, a FUSE driver ended, a network handle gone stale, the folder gone).
bool isDriveGoneError(int err);

// A folder assembled under a hidden temporary name beside its target and
// renamed to it in one step, so the target is whole or absent. Files are
// written into path() (through Writer; they need not be synced one by one:
// commit() syncs every file in the folder before the rename). The name is
// taken only when free; the folder is locked while it is assembled, and
// destroying it without commit() removes it.
class Folder {
public:
    explicit Folder(const QString &target);
    ~Folder();
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;

    [[nodiscard]] bool open();           // creates the temporary folder
    QString path() const { return m_temp; }  // where the files go meanwhile
    // Syncs what was written into the folder, takes the name and syncs the
    // folder it stands in. False with reason() when the name was not taken
    // (EEXIST when taken by another), when the folder being assembled was
    // removed by another program (a sweep on another machine of a share),
    // or when the folder lost its content as it took its name (then it is
    // removed again where it is empty); true once it stands whole under its
    // name, with durable() false when only the last sync failed.
    [[nodiscard]] bool commit();
    void cancel();
    // Without it commit() leaves the syncing to the caller, who syncs many
    // folders at once before committing them; where a file-system sync does
    // not reach the device, commit() syncs the files all the same.
    void setSynced(bool synced) { m_synced = synced; }
    QString reason() const { return m_reason; }
    int osError() const { return m_errno; }
    bool durable() const { return m_committed && m_durabilityReason.isEmpty(); }
    QString durabilityReason() const { return m_durabilityReason; }

private:
    bool fail(int err, const QString &what = QString());

    QString m_target;
    QString m_temp;
    QString m_reason;
    QString m_durabilityReason;
    int m_fd = -1;
    int m_errno = 0;
    quint64 m_device = 0;  // of the folder it goes to
    bool m_committed = false;
    bool m_synced = true;
};

// Takes the name `to` for the file or folder at `from` only when no entry of
// that name exists (never through a link placed there). False with errno set
// (EEXIST when taken). Where the file system can neither rename without
// replacing nor make hard links, the name is first reserved by an exclusive
// create (a file, or a folder for a folder, holding the door's proof) and
// then renamed over: what another program makes there meanwhile is never
// replaced. A reservation a killed writer left under the name is taken
// back first (see the top of this file).
[[nodiscard]] bool renameNoReplace(const QString &from, const QString &to);
// renameNoReplace() of several entries, one after the other, each into the
// folder of the first one's name: where names are reserved, one record
// covers the reservations, in place of a record (and its sync) for each.
// before(i), when given, is called just before move i. One errno value per
// move: 0 where it has its name, EEXIST where that stood taken.
std::vector<int> renameNoReplace(const std::vector<std::pair<QString, QString>> &moves,
                                 const std::function<void(size_t)> &before = {});

// A file or folder moved out of the way under a temporary's name while its
// replacement takes its place, then removed, or put back when that failed.
// It stays locked meanwhile. A folder carries a mark with its name: what a
// kill leaves, the next sweep puts back under that name when it is free
// and removes when the replacement took it. A file left aside by a kill is
// swept like any temporary.
class Aside {
public:
    Aside() = default;
    ~Aside();
    Aside(const Aside &) = delete;
    Aside &operator=(const Aside &) = delete;

    // Moves path aside. False with errno set; path then stays as it was.
    [[nodiscard]] bool take(const QString &path);
    // Puts it back under its name, when that is still free. False with errno.
    [[nodiscard]] bool restore();
    // Removes it for good. False when something of it could not go.
    bool remove();
    QString path() const { return m_aside; }

private:
    void release();

    QString m_original;
    QString m_aside;
    int m_fd = -1;
    bool m_folder = false;
};

// A lock on a folder held while a job that must run alone works in it (a
// killed process gives it up with its life). Where the file system has no
// locks the job runs unlocked: only a lock held by another makes it busy.
class FolderLock {
public:
    explicit FolderLock(const QString &folder);
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;
    // Held, or the file system has none to give.
    bool locked() const { return m_locked; }
    // Another holds it.
    bool busy() const { return m_busy; }

private:
    int m_fd = -1;
    bool m_locked = false;
    bool m_busy = false;
};

// Makes a rename or a new entry in folder survive a power cut. False with
// errno set.
[[nodiscard]] bool syncFolder(const QString &folder);

// Syncs every file and folder below folder, and folder itself (links are
// not followed): what was written into it is then on the disk. False with
// errno set.
[[nodiscard]] bool syncTree(const QString &folder);

// Waits until everything written to the file system that holds folder is on
// the disk: one call in place of a sync per file. False with errno set.
[[nodiscard]] bool syncFileSystem(const QString &folder);

// Makes the folder path and those between root and it that are missing,
// each one's name synced in the folder above it, and never root itself: a
// drive that is gone (a stick pulled, leaving its empty mount point) gets
// no folders made where it was mounted, so nothing is written to the
// computer's own disk in its place. path must be root or inside it. Empty
// when path stands as a folder, else the reason, naming any folder other
// than path it concerns ("the drive was removed or the folder
// /media/stick/work is gone (No such file or directory)"; for path itself
// the system's reason: "Not a directory").
[[nodiscard]] QString makeFolders(const QString &root, const QString &path);

// The first of roots (absolute folders) that path lies inside, cleaned;
// empty when it lies in none.
QString rootOf(const QString &path, const QStringList &roots);

// The deepest folder of path that is there now (at worst "/"): for folders
// the user chose by name, made wherever the path leads.
QString nearestFolder(const QString &path);

// Whether syncFileSystem() on folder reaches the device: true only for the
// local file systems known to flush their device at syncfs (ext4, XFS,
// Btrfs, F2FS, the kernel's FAT and exFAT, tmpfs...). FUSE mounts (exFAT
// and NTFS drivers among them), network file systems and anything unknown
// answer false: there every file is synced itself before its name is taken.
bool fileSystemSyncReachesDevice(const QString &folder);

// Whether a lock on a file in folder is seen by every machine that uses the
// folder. False on network file systems and FUSE mounts other than drivers
// of this machine's own devices (exFAT, NTFS sticks), whose locks may be
// each client's own: a sweep there cannot tell a live writer on another
// machine from a killed one by its lock alone.
bool locksSeenByAllMachines(const QString &folder);

// A free temporary name beside target, for a file or folder put aside for
// a moment; what a kill leaves under it is swept.
QString temporaryName(const QString &target);

// Whether a file name is one of the door's temporaries.
bool isTemporaryName(const QString &fileName);

// Whether a file name is one the door makes for itself (a temporary or the
// mark inside a staging folder, a folder put aside or a reservation): no
// file of a user's may be written under it.
bool isReservedName(const QString &fileName);

// Removes the temporary files and staging folders that writers left in
// folder when they were killed before they finished, the reservations
// their records prove theirs, and the door's marks left in folder
// itself. A writer still at work holds a lock on its temporary, so
// it stays; so does a folder of a temporary's name that the door did not
// mark as its own (empty ones aside), and whatever this process itself is
// writing. Where locks are not seen by every machine
// (locksSeenByAllMachines()) or there are none, only what has not changed
// for a day by the file system's clock goes: a writer may still be at work
// on anything newer.
// A folder put aside (Aside) goes back under its name when that is free.
// Returns how many went.
int removeAbandoned(const QString &folder);

// How long ago, in milliseconds, a time stamp (milliseconds since the epoch)
// was made, by the clock of the file system that holds folder: on a share
// the server's, which stamps its files and need not keep to this machine's.
// Read as a sweep reads it (a file made there, once a minute per device).
qint64 ageOnFileSystem(const QString &folder, qint64 stampMs);

// An exclusive lock on an open file, as the door takes its own (honouring
// Simulation::lockError), never waiting: 0, or the errno value
// (EWOULDBLOCK: another holds it; anything else: the file system gives none).
int tryLockFile(int fd);

// Each writer sweeps its folder when it starts, but a folder swept a moment
// ago is not read again at once (a folder of thousands of files would make
// a series of writes slow), nor a file system's clock read a moment ago.
// This forgets the recent sweeps and clocks, so the next writer sweeps as
// the first one of a new process does (for tests).
void forgetRecentSweeps();

// The same in folder and the folders below it, to the given depth (links to
// folders are not followed): the sweep at program start.
int removeAbandonedBelow(const QString &folder, int depth);

// What a file system lacks, made up for the tests of the door's fallbacks.
// Process-wide; a default Simulation ends it.
struct Simulation {
    int lockError = 0;         // every flock fails so (ENOLCK)
    int folderLockError = 0;   // flock on folders fails so (EBADF, as on NFS)
    bool noRenameFlags = false;  // renameat2 with flags: EINVAL
    bool noHardLinks = false;    // link and linkat: EPERM
    bool noUnnamedFiles = false; // O_TMPFILE: EOPNOTSUPP
    int nameSyncError = 0;     // the sync of the folder a new name stands in fails so
    int closeError = 0;        // closing an unsynced writer's file fails so (EDQUOT, as NFS
                               // reports a full quota only there)
    bool untrustedSync = false;  // a file-system sync does not reach the device (FUSE)
    bool machineLocalLocks = false;  // locks are each machine's own (a network share); a
                                     // sweep sees no writer's lock, as another machine's would not
    int openUnlinkError = 0;   // removing a file that is still open fails so (ENOSPC, as
                               // ntfs-3g on a full disk)
    int fileSyncError = 0;     // syncing a file's data fails so (EIO, a stick pulled)
    qint64 clockAhead = 0;     // seconds this machine's clock runs ahead of the clock that
                               // stamps the file system's times (a share's server behind)

    // The door's steps, told to observe in the thread that takes them: for
    // tests that check their order or act between two of them.
    enum class Step {
        FileSynced,   // a file's data reached the device (path: the file, under its temporary name)
        NameChecked,  // a name is about to be taken where nothing takes it atomically (path: the name)
        NameTaken,    // a writer's file or a folder has its name (path: the name)
    };
    std::function<void(Step step, const QString &path)> observe;
};
void simulate(const Simulation &lacks);

// Every call of the door that changes the file system is one step, told to
// one hook before it is taken: so a test can end a process at its k-th
// step, or make that step fail, and then see what the next run finds.
// Code above the door that makes file-system changes of its own (a lock
// file's create, write and removal) reports them here too, so its steps
// count with the door's.
namespace Steps {

enum class Kind {
    Create,        // a new file (a temporary, a batch's file, a lock file)
    Write,         // bytes written into a file
    Sync,          // a file, a folder's names or a whole file system brought to the device
    Rename,        // an entry moved to another name
    Link,          // a hard link made (a name taken where a rename cannot refuse one)
    Unlink,        // a file's name removed
    MakeFolder,    // a new folder
    RemoveFolder,  // a folder removed
    Reserve,       // a name reserved by an exclusive create, to be renamed over
    Mark,          // one of the door's marks or records made or written
};

// The kind's name in reports ("create", "write", ...).
const char *name(Kind kind);

// Told before each step, in the thread that takes it, with the path the
// step acts on. 0 lets the step go on; an errno value makes it fail so, as
// though the system had refused it.
using Hook = std::function<int(Kind kind, const QString &path)>;

// Process-wide; an empty hook ends it.
void setHook(Hook hook);

// A step of code above the door, before it is taken: 0, or the errno value
// it is to fail with (the caller then fails as though the system had said
// so).
[[nodiscard]] int step(Kind kind, const QString &path);

}  // namespace Steps

}  // namespace AtomicFile
