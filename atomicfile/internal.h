#pragma once
// The door's parts, for its own files only (atomicfile.h is the door): the
// names it gives what it owns, the system calls every file system gives
// differently (each a step told to the step hook), and what the writers,
// the sweep and the name-taking share. What each part does is said where
// it is defined.
#include <QByteArray>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "atomicfile/atomicfile.h"

namespace AtomicFile {
namespace detail {

// ---- Names the door gives what it owns (names.cpp, marks.cpp) ----

// The file the door puts into a staging folder: the folder is then its own.
inline constexpr char StagingMark[] = ".korvel-staging";
// The file the door puts into a folder it moves aside: it holds the name the
// folder goes back to.
inline constexpr char AsideMark[] = ".korvel-aside";
// The file the door puts into a folder that reserves a name (where names
// are reserved before they are taken): it holds the line naming the
// reservation's record.
inline constexpr char ReservedMark[] = ".korvel-reservation";
// The bases of the temporaries' names of the door's records of names it
// reserves, and of folders it is removing.
inline constexpr char RecordBase[] = ".korvel-reserve";
inline constexpr char RemovalBase[] = ".korvel-removed";
// The base of the files a sweep makes for a moment to read the file
// system's own clock.
inline constexpr char ClockBase[] = ".korvel-clock";
// The base of the note a folder of the door's leaves beside it while it
// takes its name.
inline constexpr char FinishBase[] = ".korvel-finishing";

QByteArray tempFileName(const QByteArray &base);
QString tempName(const QString &target);
bool isTemporary(const char *name);
bool isOfBase(const char *name, const char *base);
void holdName(const QString &path);
void releaseName(const QString &path);
bool heldHere(const char *name);
bool sameEntry(const struct stat &a, const struct stat &b);
bool stillNamed(int fd, const QByteArray &name);
int openTemp(const QString &target, QString *temp);
QString physicalFolder(const QString &folder);
void splitPath(const QString &path, QString *folder, QString *name);
QString physicalPath(const QString &path);
int resolveLinks(const QString &path, QString *real);
int writable(const QByteArray &name, const struct stat &st);

bool discard(int parentFd, const char *name);
bool discardPath(const QString &path);
bool markStaging(int fd, const QByteArray &name);
bool markAside(int fd, const QByteArray &name);
bool markReservation(const QByteArray &mark, const QByteArray &proof);
QByteArray markedName(int fd, const char *mark);
QByteArray nameHeld(int file);
bool markedStaging(int fd);
QByteArray asideName(int fd);
// A note beside a folder of the door's while it takes the name `name` (a
// kill then leaves what the next sweep of the folder it stands in finds),
// in the folder open at dirFd or the one at `folder`, opened here; it goes
// (and the folder opened here is closed) at end() or with it, errno kept.
class FinishingNote {
public:
    FinishingNote(int dirFd, const QByteArray &name);
    FinishingNote(const QString &folder, const QByteArray &name);
    ~FinishingNote();
    FinishingNote(const FinishingNote &) = delete;
    FinishingNote &operator=(const FinishingNote &) = delete;
    void end();
    // The folder it stands in, open (-1 where it could not be opened).
    int folderFd() const { return m_dirFd; }

private:
    void begin(const QByteArray &name);

    int m_dirFd = -1;
    bool m_owned = false;
    int m_noteFd = -1;
    QByteArray m_note;
};
bool putBack(const QString &from, const QString &to, int folderFd);

// ---- What file systems give, their stand-ins, the steps (filesystem.cpp) ----

void notify(Simulation::Step step, const QString &path);
qint64 machineTime();
int failWith(int err);
int stepAt(Steps::Kind kind, int dirFd, const char *name);
int stepOn(Steps::Kind kind, int fd);
int createAt(Steps::Kind kind, int dirFd, const char *name, int flags, mode_t mode);
ssize_t writeAt(int fd, const void *data, size_t size, off_t at);
int renameAt(const char *from, const char *to, unsigned flags = 0, int fromDir = AT_FDCWD, int toDir = AT_FDCWD);
int removeAt(int dirFd, const char *name, int flags = 0);
int makeFolderAt(Steps::Kind kind, int dirFd, const char *name, mode_t mode);
int lockFd(int fd);
int renameFlags(const char *from, const char *to, unsigned flags);
int linkAt(int fromDir, const char *from, int toDir, const char *to, int flags);
int openUnnamed(const char *folder);
int flushAtClose(int fd);
int unlinkOpen(const char *name);
int syncFd(int fd);
// The names in the open folder fd synced, as syncFolder() does.
bool syncFolderFd(int fd);
int syncFileData(int fd, bool dataOnly);
// Whether a file's sync in the folder open at dirFd brings its name there
// too (the FAT family through FUSE), found with a link to file there.
bool fileSyncNamesIt(const QString &folder, int dirFd, const char *file);
bool lockedByOther(int err);
bool diskFull(int err);
bool unsupported(int err);
QByteArray encoded(const QString &path);

// A drive that went away, told as that.
inline constexpr char TakenReason[] = "another program removed the files being assembled for it";
bool driveError(int err);
// Where the drive refused name, given to an entry made in folder, for the
// characters in it that the FAT family holds in no name (err: what the
// driver answered), says so and names them; else empty.
QString refusedName(const QString &name, const QString &folder, int err);
bool driverGone(int err);
quint64 deviceOf(const QString &folder);
bool reachable(const QString &folder, quint64 device, int *err = nullptr);
QString goneReason(const QString &folder, quint64 device, int err);
QString lostReason(const QString &folder, quint64 device, const std::function<bool()> &check, const QString &taken);

// ---- Folders walked: listed, synced, removed (tree.cpp) ----

DIR *listing(int fd);
int entriesBesides(int fd, const char *allowed = nullptr, bool *allowedThere = nullptr);
qint64 newestChange(int dirFd, const char *name, int depth);
bool removeTree(int parentFd, const char *name);
bool syncBelow(int fd, const QString &path, QString *failed = nullptr);
bool syncFolderOf(const QString &path);

// ---- Reservations (reservation.cpp) and sweeps (sweep.cpp) ----

bool settleRecord(int dirFd, const char *recordName, int fd, const struct stat &record,
                  const QByteArray *only = nullptr);
// What a move of renameSeveral() carries, where its caller knows (a batch
// knows its items): a file, a folder holding nothing, or one holding
// something; Unknown: looked at. FileIntoFolder: a file that becomes the
// only one of a new folder at the name (the folder is made there as its
// reservation, and the file moved into it under the name files gives).
enum class Carried : char { Unknown, File, EmptyFolder, Folder, FileIntoFolder };
// renameNoReplace() of several entries, told what each carries (none, or
// one for each move) and, for a FileIntoFolder move, the file's name in its
// folder.
std::vector<int> renameSeveral(const std::vector<std::pair<QString, QString>> &moves,
                               const std::vector<Carried> &carried, const std::function<void(size_t)> &before,
                               const std::vector<QString> &files = {});
int claimFound(int dirFd, const char *name, bool locksSeen, bool anyAge, struct stat *own,
               qint64 *now = nullptr);
void sweepBeforeWrite(const QString &folder);
void forgetFileSystemClocks();

}  // namespace detail
}  // namespace AtomicFile
