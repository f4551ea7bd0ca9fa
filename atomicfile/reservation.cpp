// Taking a name only where it is free. Where the file system can neither
// rename without replacing nor make hard links, the name is reserved by an
// exclusive create and renamed over; a record written first names the
// reservation, and the reservation holds a line naming the record, so what
// a kill leaves in between proves itself the door's by what the file system
// keeps there, across a remount too, and is taken back the same way by
// every writer and the sweep; a user's empty file or folder never is.
#include "atomicfile/atomicfile.h"
#include "atomicfile/internal.h"

#include <QDebug>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace AtomicFile {

using namespace detail;

namespace {

constexpr char RecordSignature[] = "korvel-reservation 1\n";
// The line by which a record says that it notes each name just before its
// exclusive create ("reserving"): only that name is then proven by time.
// Earlier records lack it, and an earlier version reading this record
// skips it.
constexpr char NotedLine[] = "version 2\n";

// The line a reservation holds (a file in itself, a folder in its mark),
// followed by its record's name: content only the door writes.
constexpr char ProofText[] = "korvel-reserved ";

// A reservation that holds no proof yet (a kill between its exclusive
// create and the proof's write) is the record's when it was made within
// this long after the record's last change (the line noting it, written
// just before the create). Only the name the record noted last counts so:
// the names ahead of the writer have no entry of the door's yet, and those
// behind it hold their proofs. Nothing but the time tells such an entry
// from an empty one the user made there after the kill, so the span is
// for a writer that stalled between the line and the create on a loaded
// machine (seconds are common there; FAT's clock ticks every two), and
// short against the time a user takes to make an entry under that name.
constexpr qint64 ReservationSeconds = 30;

// Names one record covers at most: one sync for them all.
constexpr size_t RecordNames = 64;

QByteArray proofOf(const QByteArray &recordName)
{
    return ProofText + recordName + '\n';
}

// What the door writes before it reserves names by an exclusive create
// (where nothing takes a name atomically): a record under a temporary's
// name of its own beside the names, saying which entries it may make, each
// free when it was written. Just before each exclusive create it notes the
// name (and, where that found the name taken, that it did), and each
// reservation then holds the record's name (proofOf()). A record of an
// earlier version notes nothing and may add a reservation's device and
// inode once made; it is still read.
// A reserved folder holds its proof in a mark, which goes just before the
// rename over it; a line added first says so, so the folder left empty then
// is known as the door's by the record's content, not by its time.
//     korvel-reservation 1
//     version 2
//     reserve <file|folder> <name in hex>
//     reserving <name in hex>
//     refused <name in hex>
//     emptied <name in hex>
//     made <device> <inode> <name in hex>        (earlier versions)
class Record {
public:
    Record() = default;
    ~Record() { end(); }
    Record(const Record &) = delete;
    Record &operator=(const Record &) = delete;

    // Written and synced before any reservation is made, for the names
    // given (each with whether it is a folder's). False with errno.
    bool begin(const QString &folder, const std::vector<std::pair<QByteArray, bool>> &names)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            m_name = tempFileName(RecordBase);
            m_path = encoded(folder) + '/' + m_name;
            m_fd = createAt(Steps::Kind::Mark, AT_FDCWD, m_path.constData(), O_WRONLY | O_EXCL | O_CLOEXEC, 0600);
            if (m_fd >= 0 || errno != EEXIST)
                break;
        }
        if (m_fd < 0)
            return false;
        (void)lockFd(m_fd);
        QByteArray text = QByteArray(RecordSignature) + NotedLine;
        m_names.clear();
        for (const auto &n : names) {
            text += QByteArray(n.second ? "reserve folder " : "reserve file ") + n.first.toHex() + '\n';
            m_names.push_back(n.first);
        }
        if (stepOn(Steps::Kind::Mark, m_fd) != 0 || ::pwrite(m_fd, text.constData(), size_t(text.size()), 0) != text.size()
            || syncFileData(m_fd, true) != 0) {
            const int err = errno ? errno : EIO;
            end();
            errno = err;
            return false;
        }
        m_size = text.size();
        return true;
    }
    // Notes the name whose exclusive create comes next; the line's write
    // gives the record the time the reservation is judged by. Not synced,
    // as the lines below: a kill keeps what was written (where a power cut
    // loses a line, the reservation may stay a taken name).
    bool reserving(const QByteArray &name) { return line("reserving ", name); }
    // The exclusive create found the name taken: what stands there is not
    // the record's.
    bool refused(const QByteArray &name) { return line("refused ", name); }
    // Says that the reserved folder `name` loses its mark next.
    bool emptied(const QByteArray &name) { return line("emptied ", name); }
    bool begun() const { return m_fd >= 0; }
    bool names(const QByteArray &name) const { return std::find(m_names.begin(), m_names.end(), name) != m_names.end(); }
    // What a reservation of this record holds; empty without a record.
    QByteArray proof() const { return m_fd >= 0 ? proofOf(m_name) : QByteArray(); }
    void end()
    {
        if (m_fd < 0)
            return;
        const int err = errno;
        (void)removeAt(AT_FDCWD, m_path.constData());
        ::close(m_fd);
        m_fd = -1;
        m_names.clear();
        errno = err;
    }

private:
    bool line(const char *what, const QByteArray &name)
    {
        if (m_fd < 0 || stepOn(Steps::Kind::Mark, m_fd) != 0)
            return false;
        const QByteArray text = what + name.toHex() + '\n';
        if (::pwrite(m_fd, text.constData(), size_t(text.size()), m_size) != text.size())
            return false;
        m_size += text.size();
        return true;
    }

    QByteArray m_name, m_path;
    std::vector<QByteArray> m_names;
    int m_fd = -1;
    qint64 m_size = 0;
};

// Names taken one after the other in one folder, whose reservations (where
// there must be some) one record covers: begun at the first free one, for
// the free names from there on, so its one sync stands in for one a name.
class Group {
public:
    Group(const std::vector<std::pair<QString, QString>> &moves, const std::vector<Carried> &carried,
          const std::vector<QString> &files)
        : m_moves(moves), m_carried(carried), m_files(files)
    {
        if (!moves.empty())
            m_folder = QFileInfo(moves.front().second).absolutePath();
    }
    // What move k carries, where its caller said.
    Carried carried(size_t k) const { return k < m_carried.size() ? m_carried[k] : Carried::Unknown; }
    // The name in its new folder of the file move k carries into one.
    QString file(size_t k) const { return k < m_files.size() ? m_files[k] : QString(); }
    // Whether the record begun covers move i's name.
    bool covers(size_t i) const
    {
        return m_record.begun() && QFileInfo(m_moves.at(i).second).absolutePath() == m_folder
               && m_record.names(encoded(QFileInfo(m_moves.at(i).second).fileName()));
    }
    // The record for the reservation of move i's name (free a moment ago),
    // begun where needed; null where this group's record does not serve
    // (another folder). *failed where it could not be written for other
    // reasons than a full disk (errno then).
    Record *recordFor(size_t i, bool *failed)
    {
        *failed = false;
        if (QFileInfo(m_moves.at(i).second).absolutePath() != m_folder)
            return nullptr;
        if (covers(i))
            return &m_record;
        m_record.end();
        // Move i's name and the next ones that are free now: a name taken
        // before the record never counts as its reservation.
        std::vector<std::pair<QByteArray, bool>> names;
        for (size_t k = i; k < m_moves.size() && names.size() < RecordNames; ++k) {
            const QString &to = m_moves.at(k).second;
            struct stat st;
            if (QFileInfo(to).absolutePath() != m_folder || (k > i && ::lstat(encoded(to).constData(), &st) == 0))
                continue;
            const bool folder = carried(k) == Carried::Unknown
                                    ? ::lstat(encoded(m_moves.at(k).first).constData(), &st) == 0 && S_ISDIR(st.st_mode)
                                    : carried(k) != Carried::File;
            names.emplace_back(encoded(QFileInfo(to).fileName()), folder);
        }
        *failed = !m_record.begin(m_folder, names) && !diskFull(errno);
        return &m_record;
    }

    bool lacksRenameFlags = false;
    bool lacksLinks = false;

private:
    const std::vector<std::pair<QString, QString>> &m_moves;
    const std::vector<Carried> &m_carried;
    const std::vector<QString> &m_files;
    QString m_folder;
    Record m_record;
};

struct Reserved {
    QByteArray name;
    bool folder = false;
    bool emptied = false;  // a folder whose mark was about to go
    bool timed = false;    // one its record's time proves where it holds no proof yet
    bool made = false;  // earlier versions: its device and inode
    quint64 dev = 0, ino = 0;
};

// The reservations a record open at fd names; empty when it is no record.
std::vector<Reserved> readRecord(int fd)
{
    QByteArray text(64 * 1024, Qt::Uninitialized);
    const ssize_t n = ::pread(fd, text.data(), size_t(text.size()), 0);
    std::vector<Reserved> out;
    if (n <= 0 || !text.startsWith(RecordSignature))
        return out;
    text.truncate(int(n));
    const auto named = [&out](const QByteArray &hex) {
        const QByteArray name = QByteArray::fromHex(hex);
        return std::find_if(out.begin(), out.end(), [&](const Reserved &r) { return r.name == name; }) - out.begin();
    };
    // Where names are noted, only the last one noted, and not refused.
    const bool noted = text.contains("\n" + QByteArray(NotedLine));
    ptrdiff_t last = -1;
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() == 3 && f.at(0) == "reserve" && (f.at(1) == "file" || f.at(1) == "folder")) {
            Reserved r;
            r.name = QByteArray::fromHex(f.at(2));
            r.folder = f.at(1) == "folder";
            r.timed = !noted;
            out.push_back(r);
        } else if (f.size() == 2 && f.at(0) == "reserving") {
            last = named(f.at(1));
        } else if (f.size() == 2 && f.at(0) == "refused") {
            if (last == named(f.at(1)))
                last = -1;
        } else if (f.size() == 2 && f.at(0) == "emptied") {
            const ptrdiff_t r = named(f.at(1));
            if (r < ptrdiff_t(out.size()) && out[size_t(r)].folder)
                out[size_t(r)].emptied = true;
        } else if (f.size() == 4 && f.at(0) == "made") {
            const ptrdiff_t r = named(f.at(3));
            if (r < ptrdiff_t(out.size())) {
                out[size_t(r)].made = true;
                out[size_t(r)].dev = f.at(1).toULongLong();
                out[size_t(r)].ino = f.at(2).toULongLong();
            }
        }
    }
    if (last >= 0 && last < ptrdiff_t(out.size()))
        out[size_t(last)].timed = true;
    // Only names of entries in the record's own folder.
    out.erase(std::remove_if(out.begin(), out.end(),
                             [](const Reserved &r) {
                                 return r.name.isEmpty() || r.name.contains('/') || r.name.contains('\0')
                                        || r.name == "." || r.name == "..";
                             }),
              out.end());
    return out;
}

// The bytes of the file name in the folder open at dirFd, at most max (and
// one more, to tell a longer file); false where it is no regular file.
bool smallFile(int dirFd, const char *name, int max, QByteArray *bytes)
{
    const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bytes->resize(max + 1);
    const ssize_t n = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::pread(fd, bytes->data(), size_t(max + 1), 0) : -1;
    ::close(fd);
    if (n < 0)
        return false;
    bytes->truncate(int(n));
    return true;
}

// Whether the folder at path could be listed and holds an entry.
bool holdsSomething(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool found = entriesBesides(fd) == 1;
    ::close(fd);
    return found;
}

// What a record finds at a name it names.
enum class Found {
    Other,         // nothing of the door's
    Reservation,   // the reservation its writer made, the mark in it where *marked
    MarkInFilled,  // its mark, whole, in a folder another has since put entries into
};

// Whether the entry a record (named recordName, its status record) names in
// the folder open at dirFd is the reservation the record's writer made: it
// holds the proof naming the record, or, where a kill came before the proof
// was written whole, it holds no more than a beginning of it and was made
// just after the line noting it (an earlier version's record: just after
// the record, or it is the entry whose inode the record has). A folder
// holding the mark with the whole proof and entries besides is one the
// user filled. *marked: a folder holding the door's mark.
Found provenReservation(int dirFd, const Reserved &r, const QByteArray &recordName, const struct stat &record,
                        bool *marked)
{
    *marked = false;
    struct stat st;
    if (::fstatat(dirFd, r.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return Found::Other;
    const QByteArray proof = proofOf(recordName);
    QByteArray held;
    if (r.folder) {
        if (!S_ISDIR(st.st_mode))
            return Found::Other;
        const int fd = ::openat(dirFd, r.name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return Found::Other;
        const int others = entriesBesides(fd, ReservedMark, marked);
        // (A listing that met another entry first may not have seen it.)
        struct stat mark;
        *marked = *marked || (others == 1 && ::fstatat(fd, ReservedMark, &mark, AT_SYMLINK_NOFOLLOW) == 0);
        const bool read = !*marked || smallFile(fd, ReservedMark, proof.size(), &held);
        ::close(fd);
        if (others != 0 || !read) {
            // Filled since by another: the mark goes, whole, or cut short by
            // a kill between its make and its proof (only in the name the
            // record noted last, the one it was reserving then).
            const bool ours = held == proof || (r.timed && proof.startsWith(held));
            return others == 1 && *marked && read && ours ? Found::MarkInFilled : Found::Other;
        }
        // Emptied of its mark by the door itself, just before the rename.
        if (r.emptied && !*marked)
            return Found::Reservation;
    } else if (!S_ISREG(st.st_mode) || st.st_size > proof.size()
               || !smallFile(dirFd, r.name.constData(), proof.size(), &held)) {
        return Found::Other;
    }
    if (held == proof)
        return Found::Reservation;
    if (!proof.startsWith(held))
        return Found::Other;
    // The door's mark, begun: only the door makes it, and only in a folder
    // it has just made, whenever its writer stalled.
    if (*marked)
        return Found::Reservation;
    bool ours = false;
    if (r.made) {
        ours = quint64(st.st_dev) == r.dev && quint64(st.st_ino) == r.ino;
    } else if (r.timed) {
        const qint64 after = qint64(st.st_mtime) - qint64(record.st_mtime);
        ours = after >= 0 && after <= ReservationSeconds;
    }
    return ours ? Found::Reservation : Found::Other;
}

// Takes back the name `to` where a reservation stands there that a killed
// writer made (its record found abandoned). Whether the name is free now.
bool reclaimReservation(const QString &to)
{
    const QByteArray name = encoded(QFileInfo(to).fileName());
    const QString folder = QFileInfo(to).absolutePath();
    // (Only an empty entry or one that holds no more than a proof.)
    struct stat st;
    if (::lstat(encoded(to).constData(), &st) != 0
        || !((S_ISREG(st.st_mode) && st.st_size <= qint64(sizeof ProofText) + NAME_MAX + 1) || S_ISDIR(st.st_mode)))
        return false;
    const int dirFd = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return false;
    QList<QByteArray> records;
    if (DIR *dir = listing(dirFd)) {
        while (const dirent *e = ::readdir(dir)) {
            if (isOfBase(e->d_name, RecordBase))
                records << QByteArray(e->d_name);
        }
        ::closedir(dir);
    }
    bool took = false;
    const bool locksSeen = records.isEmpty() || locksSeenByAllMachines(folder);
    for (const QByteArray &record : qAsConst(records)) {
        struct stat own;
        const int fd = claimFound(dirFd, record.constData(), locksSeen, false, &own);
        if (fd < 0)
            continue;
        if (S_ISREG(own.st_mode))
            took = settleRecord(dirFd, record.constData(), fd, own, &name) || took;
        ::close(fd);
    }
    ::close(dirFd);
    return took;
}

// Takes the name `to` for `from` only where no entry stands there. False
// with errno (EEXIST when taken). A group's record covers the reservation of
// its move i, where it serves.
bool takeName(const QString &from, const QString &to, Group *group = nullptr, size_t i = 0)
{
    const QByteArray src = encoded(from), dst = encoded(to);
    const Carried carried = group ? group->carried(i) : Carried::Unknown;
    // A file becoming the only one of a new folder: the folder is always
    // reserved, and then the file moved into it.
    const bool intoFolder = carried == Carried::FileIntoFolder;
    // A group asks once what the file system lacks: each try costs a look
    // for the name, slow in a large folder through FUSE.
    if (!intoFolder && !(group && group->lacksRenameFlags)) {
        if (renameFlags(src.constData(), dst.constData(), RENAME_NOREPLACE) == 0)
            return true;
        if (!unsupported(errno))
            return false;
        if (group)
            group->lacksRenameFlags = true;
    }
    // The file system cannot rename without replacing: a hard link takes the
    // name only when it is free. A folder cannot be linked, and some file
    // systems link nothing: then the name is reserved and renamed over.
    bool folder = carried != Carried::File;
    if (carried == Carried::Unknown) {
        struct stat st;
        if (::lstat(src.constData(), &st) != 0)
            return false;
        folder = S_ISDIR(st.st_mode);
    }
    if (!folder && !(group && group->lacksLinks)) {
        if (linkAt(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), 0) == 0) {
            if (removeAt(AT_FDCWD, src.constData()) != 0)
                qWarning().noquote() << "[AtomicFile]" << from << "stays beside" << to << "-"
                                     << systemReason(errno);
            return true;
        }
        if (errno != EPERM && !unsupported(errno))
            return false;
        if (group)
            group->lacksLinks = true;
    }
    // The name is reserved by an exclusive create and then renamed over: a
    // file or folder another program makes meanwhile keeps the name. A
    // record of the reservation goes first, and the reservation holds a line
    // naming it, so what a kill leaves in between is known as the door's.
    // (Where a group's record covers the name already, the exclusive create
    // alone refuses a name taken.)
    const QByteArray name = encoded(QFileInfo(to).fileName());
    struct stat there;
    if (!(group && group->covers(i)) && ::lstat(dst.constData(), &there) == 0) {
        errno = EEXIST;
        return false;
    }
    // (A full disk takes no record: the name is still reserved, as a name
    // takes no room there.)
    Record own;
    bool failed = false;
    Record *shared = group ? group->recordFor(i, &failed) : nullptr;
    if (failed)
        return false;
    Record &record = shared ? *shared : own;
    if (!shared && !own.begin(QFileInfo(to).absolutePath(), {{name, folder}}) && !diskFull(errno))
        return false;
    notify(Simulation::Step::NameChecked, to);
    // Noted just before the exclusive create; where that made nothing, so
    // is that (whatever stands there is another's).
    if (record.begun())
        (void)record.reserving(name);
    const auto refused = [&] {
        const int err = errno;
        if (record.begun())
            (void)record.refused(name);
        errno = err;
        return false;
    };
    struct stat reserved;
    bool known = false;
    if (folder) {
        // (The folder a file moves into stays as the new entry: made as
        // any folder of the door is.)
        if (makeFolderAt(Steps::Kind::Reserve, AT_FDCWD, dst.constData(), intoFolder ? 0777 : 0700) != 0)
            return refused();
        known = ::lstat(dst.constData(), &reserved) == 0;
        const QByteArray mark = dst + '/' + ReservedMark;
        struct stat marked;
        if (record.begun() && (carried == Carried::Folder || intoFolder)) {
            // What moves in holds something, as its caller knows: the
            // folder it made is the door's by the record's line alone
            // (empty at the name until the rename, filled only by another),
            // with no mark to make in it and take out again, each a write
            // of the stick's folders.
            (void)record.emptied(name);
        } else if (record.begun() && (markReservation(mark, record.proof())
                               || ::lstat(mark.constData(), &marked) == 0)) {
            // Its proof in a mark, which goes again just before the rename
            // (a folder is renamed only over an empty one). Said in the
            // record first, where what moves in holds something: an empty
            // folder then left at the name is the door's. (An empty folder
            // moved in could not be told from it: its reservation keeps to
            // the time.)
            if (carried == Carried::Unknown && holdsSomething(src))
                (void)record.emptied(name);
            (void)removeAt(AT_FDCWD, mark.constData());
        }
    } else {
        const int fd = createAt(Steps::Kind::Reserve, AT_FDCWD, dst.constData(), O_WRONLY | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return refused();
        known = ::fstat(fd, &reserved) == 0;
        // Where it cannot be written (a full disk), the reservation is
        // proven by its time alone.
        const QByteArray proof = record.proof();
        if (!proof.isEmpty() && stepOn(Steps::Kind::Mark, fd) == 0)
            (void)::pwrite(fd, proof.constData(), size_t(proof.size()), 0);
        ::close(fd);
    }
    if (intoFolder) {
        // Through FUSE the driver reads every entry of a folder it removes
        // (a reservation renamed over), and a new folder's first entry costs
        // the same read: moving the file in pays it once where a folder
        // renamed over the reservation pays it twice. Never over a file
        // another program put into the reserved folder meanwhile.
        const QByteArray inside = dst + '/' + encoded(group->file(i));
        struct stat other;
        if (::lstat(inside.constData(), &other) == 0)
            errno = ENOTEMPTY;
        else if (renameAt(src.constData(), inside.constData()) == 0)
            return true;
    } else if (renameAt(src.constData(), dst.constData()) == 0) {
        return true;
    }
    const int err = errno;
    struct stat now;
    if (known && ::lstat(dst.constData(), &now) == 0 && sameEntry(now, reserved)) {
        if (folder)
            (void)removeAt(AT_FDCWD, (dst + '/' + ReservedMark).constData());
        (void)removeAt(AT_FDCWD, dst.constData(), folder ? AT_REMOVEDIR : 0);
    }
    errno = err;
    return false;
}

}  // namespace

namespace detail {

// Settles a record a killed writer left (open at fd, claimed): the
// reservations it proves its own go, then the record (kept while one of
// them could not go, so the next sweep tries again). Whether only (when
// given) was one of them.
bool settleRecord(int dirFd, const char *recordName, int fd, const struct stat &record,
                  const QByteArray *only)
{
    bool took = false, left = false;
    for (const Reserved &r : readRecord(fd)) {
        bool marked = false;
        const Found found = provenReservation(dirFd, r, recordName, record, &marked);
        if (found == Found::Other)
            continue;
        if (found == Found::MarkInFilled) {
            // The folder is the user's now: only the mark goes.
            const int folderFd = ::openat(dirFd, r.name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            left = left || folderFd < 0 || removeAt(folderFd, ReservedMark) != 0;
            if (folderFd >= 0)
                ::close(folderFd);
            continue;
        }
        // A folder that holds its mark is renamed away first, so a kill
        // midway leaves no empty folder under the name.
        const bool gone = marked ? discard(dirFd, r.name.constData())
                                 : removeAt(dirFd, r.name.constData(), r.folder ? AT_REMOVEDIR : 0) == 0;
        took = took || (gone && only && r.name == *only);
        left = left || !gone;
    }
    if (!left)
        (void)removeAt(dirFd, recordName);
    return took;
}

}  // namespace detail

namespace {

bool takeOrReclaim(const QString &from, const QString &to, Group *group, size_t i)
{
    if (takeName(from, to, group, i))
        return true;
    // What stands there may be what a killed writer reserved: taken back
    // the same way by every writer and every sweep.
    if (errno != EEXIST)
        return false;
    if (!reclaimReservation(to)) {
        errno = EEXIST;
        return false;
    }
    return takeName(from, to, group, i);
}

}  // namespace

bool renameNoReplace(const QString &from, const QString &to)
{
    return takeOrReclaim(from, to, nullptr, 0);
}

std::vector<int> renameNoReplace(const std::vector<std::pair<QString, QString>> &moves,
                                 const std::function<void(size_t)> &before)
{
    return renameSeveral(moves, {}, before);
}

namespace detail {

std::vector<int> renameSeveral(const std::vector<std::pair<QString, QString>> &moves,
                               const std::vector<Carried> &carried, const std::function<void(size_t)> &before,
                               const std::vector<QString> &files)
{
    std::vector<int> errors(moves.size(), 0);
    Group group(moves, carried, files);
    for (size_t i = 0; i < moves.size(); ++i) {
        if (before)
            before(i);
        if (!takeOrReclaim(moves[i].first, moves[i].second, &group, i))
            errors[i] = errno ? errno : EIO;
    }
    return errors;
}

}  // namespace detail

}  // namespace AtomicFile
