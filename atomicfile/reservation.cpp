// Taking a name only where it is free. Where the file system can neither
// rename without replacing nor make hard links, the name is reserved by an
// exclusive create and renamed over; a record written first proves the
// reservation the door's, so what a kill leaves in between is taken back
// the same way by every writer and the sweep, and a user's empty file or
// folder never is.
#include "atomicfile/atomicfile.h"
#include "atomicfile/internal.h"

#include <QDebug>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <unistd.h>
#include <vector>

namespace AtomicFile {

using namespace detail;

namespace {

constexpr char RecordSignature[] = "korvel-reservation 1\n";

// A reservation a record names is made within this long of the record's
// last change (where a kill left no inode in the record); FAT's clock ticks
// every two seconds.
constexpr qint64 ReservationSeconds = 3;

// What the door writes before it reserves a name by an exclusive create
// (where nothing takes a name atomically): a record under a temporary's
// name of its own beside the name, saying which entry it is about to make
// and, once made, that entry's device and inode. What a kill leaves
// between the reservation and the rename over it is so proven the door's
// and taken back; a user's empty file or folder never is.
//     korvel-reservation 1
//     reserve <file|folder> <name in hex>
//     made <device> <inode> <name in hex>
class Record {
public:
    Record() = default;
    ~Record() { end(); }
    Record(const Record &) = delete;
    Record &operator=(const Record &) = delete;

    // Written and synced, and its time set just before the reservation is
    // made. False with errno.
    bool begin(const QString &folder, const QByteArray &name, bool isFolder)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            m_path = encoded(folder) + '/' + tempFileName(RecordBase);
            m_fd = createAt(Steps::Kind::Mark, AT_FDCWD, m_path.constData(), O_WRONLY | O_EXCL | O_CLOEXEC, 0600);
            if (m_fd >= 0 || errno != EEXIST)
                break;
        }
        if (m_fd < 0)
            return false;
        (void)lockFd(m_fd);
        const QByteArray text = RecordSignature + QByteArray(isFolder ? "reserve folder " : "reserve file ")
                                + name.toHex() + '\n';
        if (!append(text) || syncFileData(m_fd, true) != 0 || stepOn(Steps::Kind::Mark, m_fd) != 0
            || ::futimens(m_fd, nullptr) != 0) {
            const int err = errno;
            end();
            errno = err;
            return false;
        }
        return true;
    }
    // The entry reserved: what proves it the door's, whatever its time.
    void made(const QByteArray &name, const struct stat &st)
    {
        if (m_fd < 0)
            return;
        (void)append("made " + QByteArray::number(quint64(st.st_dev)) + ' ' + QByteArray::number(quint64(st.st_ino))
                     + ' ' + name.toHex() + '\n');
    }
    void end()
    {
        if (m_fd < 0)
            return;
        const int err = errno;
        (void)removeAt(AT_FDCWD, m_path.constData());
        ::close(m_fd);
        m_fd = -1;
        errno = err;
    }

private:
    bool append(const QByteArray &text)
    {
        if (stepOn(Steps::Kind::Mark, m_fd) != 0)
            return false;
        const ssize_t n = ::pwrite(m_fd, text.constData(), size_t(text.size()), m_size);
        if (n != text.size()) {
            if (n >= 0)
                errno = EIO;
            return false;
        }
        m_size += n;
        return true;
    }

    QByteArray m_path;
    int m_fd = -1;
    qint64 m_size = 0;
};

struct Reserved {
    QByteArray name;
    bool folder = false;
    bool made = false;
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
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() == 3 && f.at(0) == "reserve" && (f.at(1) == "file" || f.at(1) == "folder")) {
            Reserved r;
            r.name = QByteArray::fromHex(f.at(2));
            r.folder = f.at(1) == "folder";
            out.push_back(r);
        } else if (f.size() == 4 && f.at(0) == "made") {
            const QByteArray name = QByteArray::fromHex(f.at(3));
            for (Reserved &r : out) {
                if (r.name == name) {
                    r.made = true;
                    r.dev = f.at(1).toULongLong();
                    r.ino = f.at(2).toULongLong();
                }
            }
        }
    }
    // Only names of entries in the record's own folder.
    out.erase(std::remove_if(out.begin(), out.end(),
                             [](const Reserved &r) {
                                 return r.name.isEmpty() || r.name.contains('/') || r.name.contains('\0')
                                        || r.name == "." || r.name == "..";
                             }),
              out.end());
    return out;
}

// Whether the entry a record (its status: record) names in the folder open
// at dirFd is the empty reservation the record's writer made: by its inode
// where the record has it, else by its time, made just after the record's.
bool provenReservation(int dirFd, const Reserved &r, const struct stat &record)
{
    struct stat st;
    if (::fstatat(dirFd, r.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (r.folder ? !S_ISDIR(st.st_mode) : !(S_ISREG(st.st_mode) && st.st_size == 0))
        return false;
    if (r.made) {
        if (quint64(st.st_dev) != r.dev || quint64(st.st_ino) != r.ino)
            return false;
    } else {
        const qint64 after = qint64(st.st_mtime) - qint64(record.st_mtime);
        if (after < 0 || after > ReservationSeconds)
            return false;
    }
    if (!r.folder)
        return true;
    const int fd = ::openat(dirFd, r.name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool empty = emptyFolder(fd);
    ::close(fd);
    return empty;
}

// Takes back the name `to` where an empty entry stands there that a killed
// writer reserved (its record found abandoned). Whether the name is free
// now.
bool reclaimReservation(const QString &to)
{
    const QByteArray name = encoded(QFileInfo(to).fileName());
    const QString folder = QFileInfo(to).absolutePath();
    struct stat st;
    if (::lstat(encoded(to).constData(), &st) != 0 || !((S_ISREG(st.st_mode) && st.st_size == 0) || S_ISDIR(st.st_mode)))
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
// with errno (EEXIST when taken).
bool takeName(const QString &from, const QString &to)
{
    const QByteArray src = encoded(from), dst = encoded(to);
    if (renameFlags(src.constData(), dst.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (!unsupported(errno))
        return false;
    // The file system cannot rename without replacing: a hard link takes the
    // name only when it is free. A folder cannot be linked, and some file
    // systems link nothing: then the name is reserved and renamed over.
    struct stat st;
    if (::lstat(src.constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        if (linkAt(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), 0) == 0) {
            if (removeAt(AT_FDCWD, src.constData()) != 0)
                qWarning().noquote() << "[AtomicFile]" << from << "stays beside" << to << "-"
                                     << systemReason(errno);
            return true;
        }
        if (errno != EPERM && !unsupported(errno))
            return false;
    }
    // The name is reserved by an exclusive create and then renamed over: a
    // file or folder another program makes meanwhile keeps the name. A
    // record of the reservation goes first, so what a kill leaves in
    // between is known as the door's.
    struct stat there;
    if (::lstat(dst.constData(), &there) == 0) {
        errno = EEXIST;
        return false;
    }
    const bool folder = S_ISDIR(st.st_mode);
    const QByteArray name = encoded(QFileInfo(to).fileName());
    // (A full disk takes no record: the name is still reserved, as a name
    // takes no room there.)
    Record record;
    if (!record.begin(QFileInfo(to).absolutePath(), name, folder) && !diskFull(errno))
        return false;
    notify(Simulation::Step::NameChecked, to);
    if (folder) {
        if (makeFolderAt(Steps::Kind::Reserve, AT_FDCWD, dst.constData(), 0700) != 0)
            return false;
    } else {
        const int fd = createAt(Steps::Kind::Reserve, AT_FDCWD, dst.constData(), O_WRONLY | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        ::close(fd);
    }
    struct stat reserved;
    const bool known = ::lstat(dst.constData(), &reserved) == 0;
    if (known)
        record.made(name, reserved);
    if (renameAt(src.constData(), dst.constData()) == 0)
        return true;
    const int err = errno;
    struct stat now;
    if (known && ::lstat(dst.constData(), &now) == 0 && sameEntry(now, reserved))
        (void)removeAt(AT_FDCWD, dst.constData(), folder ? AT_REMOVEDIR : 0);
    errno = err;
    return false;
}

}  // namespace

namespace detail {

// Settles a record a killed writer left (open at fd, claimed): the empty
// reservations it proves its own go, then the record. Whether only (when
// given) was one of them.
bool settleRecord(int dirFd, const char *recordName, int fd, const struct stat &record,
                  const QByteArray *only)
{
    bool took = false;
    for (const Reserved &r : readRecord(fd)) {
        if (provenReservation(dirFd, r, record)
            && removeAt(dirFd, r.name.constData(), r.folder ? AT_REMOVEDIR : 0) == 0)
            took = took || (only && r.name == *only);
    }
    (void)removeAt(dirFd, recordName);
    return took;
}

}  // namespace detail

bool renameNoReplace(const QString &from, const QString &to)
{
    if (takeName(from, to))
        return true;
    // An empty entry there may be what a killed writer reserved: taken back
    // the same way by every writer and every sweep.
    if (errno != EEXIST)
        return false;
    if (!reclaimReservation(to)) {
        errno = EEXIST;
        return false;
    }
    return takeName(from, to);
}

}  // namespace AtomicFile
