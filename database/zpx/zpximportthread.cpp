#include "database/zpx/zpximportthread.h"

#include "atomicfile/atomicfile.h"
#include "atomicfile/batch.h"
#include "core/settingskeys.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QThread>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/unzip.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

using ZPX::Kind;

ZPXImportThread::ZPXImportThread(QObject *parent)
    : QThread(parent), m_places(ZPX::Places::fromData())
{
}

ZPXImportThread::ZPXImportThread(const ZPX::Places &places, QObject *parent)
    : QThread(parent), m_places(places)
{
}

ZPXImportThread::~ZPXImportThread()
{
    wait();
}

void ZPXImportThread::startImporting()
{
    start(QThread::InheritPriority);
}

void ZPXImportThread::run()
{
    m_result = importZPXFile();
}

static QString progressText(Kind kind)
{
    switch (kind) {
    case Kind::Log: return ZPXImportThread::tr("Importing logs...");
    case Kind::Map: return ZPXImportThread::tr("Importing maps...");
    case Kind::FlightPlan: return ZPXImportThread::tr("Importing flightplan...");
    case Kind::Project: return ZPXImportThread::tr("Importing photo tagger project...");
    }
    return QString();
}

namespace {

bool isJpeg(const QString &name)
{
    return name.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive)
           || name.endsWith(QLatin1String(".jpeg"), Qt::CaseInsensitive);
}

// A file found at the target is trusted only when it looks whole: the
// entry's size and, for a JPEG, its end marker.
bool looksWhole(const QString &path, qint64 entrySize)
{
    QFile f(path);
    if (f.size() != entrySize)
        return false;
    if (!isJpeg(path))
        return true;
    return f.open(QIODevice::ReadOnly) && f.seek(f.size() - 2) && f.read(2) == QByteArray("\xff\xd9", 2);
}

// Follows an existing file along the entry's bytes: it is cut off when its
// bytes are the entry's first ones, followed by nothing or only zero bytes
// (blocks never written), so it holds nothing the entry does not.
class CutOffCheck
{
public:
    explicit CutOffCheck(const QString &path) : m_file(path)
    {
        m_cutOff = m_file.open(QIODevice::ReadOnly);
    }
    void next(const char *data, qint64 size)
    {
        if (!m_cutOff || size <= 0)
            return;
        const QByteArray have = m_file.read(size);
        if (m_file.error() != QFileDevice::NoError) {
            m_cutOff = false;
            return;
        }
        if (!m_zeros && have.size() > 0 && std::memcmp(have.constData(), data, size_t(have.size())) == 0)
            return;
        for (int i = 0; i < have.size() && m_cutOff; ++i) {
            if (!m_zeros && have.at(i) == data[i])
                continue;
            m_zeros = true;
            m_cutOff = have.at(i) == 0;
        }
    }
    // After the last block of an entry of size bytes: the file is a part of
    // it and no more, or the very same bytes.
    bool cutOff(qint64 size) { return m_cutOff && m_file.atEnd() && !same(size); }
    bool same(qint64 size) { return m_cutOff && !m_zeros && m_file.atEnd() && m_file.size() == size; }

private:
    QFile m_file;
    bool m_cutOff = false;
    bool m_zeros = false;
};

// The archive, read with pread through windows of its own: QuaZip seeks
// several times for every entry, between its directory record and its data,
// and each seek of a QFile costs a system call and drops its buffer.
class ArchiveReader : public QIODevice
{
public:
    ArchiveReader(int fd, qint64 size) : m_fd(fd), m_size(size)
    {
        for (Window &w : m_windows)
            w.bytes.resize(size_t(kWindow));
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }

protected:
    qint64 readData(char *data, qint64 max) override
    {
        const qint64 at = pos();
        for (int i = 0; i < 2; ++i) {
            const Window &w = m_windows[i];
            if (at >= w.at && at + max <= w.at + w.filled) {
                std::memcpy(data, w.bytes.data() + (at - w.at), size_t(max));
                m_last = i;
                return max;
            }
        }
        if (max >= kWindow)
            return readAt(data, max, at);
        m_last = 1 - m_last;  // the other one goes
        Window &w = m_windows[m_last];
        const qint64 got = readAt(w.bytes.data(), kWindow, at);
        w.at = at;
        w.filled = qMax<qint64>(got, 0);
        if (got < 0)
            return -1;
        const qint64 n = qMin(got, max);
        std::memcpy(data, w.bytes.data(), size_t(n));
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    static constexpr qint64 kWindow = 64 * 1024;
    struct Window {
        std::vector<char> bytes;
        qint64 at = 0;
        qint64 filled = 0;
    };
    qint64 readAt(char *data, qint64 max, qint64 at)
    {
        for (;;) {
            const ssize_t n = ::pread(m_fd, data, size_t(max), off_t(at));
            if (n >= 0 || errno != EINTR)
                return n;
        }
    }

    int m_fd;
    qint64 m_size;
    Window m_windows[2];
    int m_last = 0;
};

// One entry of the archive, found in a first pass over its directory.
struct Entry {
    int index = 0;
    QString path;       // its name in the archive
    qint64 size = 0;    // uncompressed, as declared
    unz64_file_pos pos{};
    ZPX::EntryName name;
};

// Entries up to this size are inflated into memory and written on the
// pool; larger ones are streamed in blocks by the reading thread.
constexpr qint64 kSmallEntry = ZPX::kBlockSize;

// An entry's bytes, read in blocks and checked to inflate to their
// declared size, no further, and whole.
class EntryStream
{
public:
    EntryStream(QuaZip *zip, const Entry &entry) : m_zip(zip), m_entry(entry), m_in(zip) {}
    bool open(QString *why)
    {
        if (unzGoToFilePos64(m_zip->getUnzFile(), &m_entry.pos) != UNZ_OK || !m_in.open(QIODevice::ReadOnly)) {
            *why = QStringLiteral("entry cannot be opened");
            return false;
        }
        return true;
    }
    // How many bytes came; 0 at the end of a whole entry; -1 with why.
    qint64 read(char *data, qint64 max, QString *why)
    {
        const qint64 got = m_in.read(data, max);
        if (got < 0) {
            *why = QStringLiteral("entry cannot be read");
            return -1;
        }
        if (got == 0) {
            m_in.close();
            if (m_in.getZipError() == UNZ_OK && m_total == m_entry.size)
                return 0;
            *why = QStringLiteral("entry is damaged");
            return -1;
        }
        m_total += got;
        if (m_total > m_entry.size || m_total > ZPX::kLimitBytes) {
            *why = QStringLiteral("entry inflates beyond its size");
            return -1;
        }
        return got;
    }

private:
    QuaZip *m_zip;
    const Entry &m_entry;
    QuaZipFile m_in;
    qint64 m_total = 0;
};

// Inflates a small entry whole.
bool inflate(QuaZip *zip, const Entry &entry, QByteArray *data, QString *why)
{
    EntryStream in(zip, entry);
    if (!in.open(why))
        return false;
    data->resize(int(entry.size));
    char beyond = 0;
    qint64 total = 0;
    for (;;) {
        // One byte more than declared is asked for once the entry is full:
        // an entry that inflates beyond its size shows itself.
        const bool full = total >= entry.size;
        const qint64 got = in.read(full ? &beyond : data->data() + total, full ? 1 : entry.size - total, why);
        if (got <= 0)
            return got == 0;
        total += got;
    }
}

// A large entry that cannot fit is refused before it is written; a small
// one finds out as it writes.
bool roomFor(const Entry &entry, const QString &target, QString *why)
{
    if (entry.size > ZPX::kLimitBytes) {
        *why = QStringLiteral("declared size %1 beyond the limit").arg(entry.size);
        return false;
    }
    struct statvfs fs;
    if (entry.size > ZPX::kBlockSize
        && ::statvfs(QFile::encodeName(QFileInfo(target).absolutePath()).constData(), &fs) == 0
        && qint64(fs.f_bavail) * qint64(fs.f_frsize) < entry.size) {
        *why = AtomicFile::systemReason(ENOSPC);
        return false;
    }
    return true;
}

// Writes the entry over a suspect file found at target (replace) or as a
// new file there, synced, through the door. A suspect file is compared on
// the way; when it is not a cut-off copy of the entry it is kept and *kept
// set, as when the name was taken meanwhile. On failure the reason is
// returned and nothing stays behind.
bool unpack(QuaZip *zip, const Entry &entry, const QString &target, bool replace, bool *kept, QString *why)
{
    *kept = false;
    if (!roomFor(entry, target, why))
        return false;
    EntryStream in(zip, entry);
    if (!in.open(why))
        return false;
    AtomicFile::Writer out(target, replace ? AtomicFile::Mode::Replace : AtomicFile::Mode::NoReplace);
    if (!out.open()) {
        *why = out.reason();
        return false;
    }
    std::unique_ptr<CutOffCheck> check(replace ? new CutOffCheck(target) : nullptr);
    QByteArray block(int(qMin<qint64>(ZPX::kBlockSize, qMax<qint64>(entry.size, 1))), Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const qint64 got = in.read(block.data(), block.size(), why);
        if (got < 0) {
            out.cancel();
            return false;
        }
        if (got == 0)
            break;
        total += got;
        if (out.write(block.constData(), got) != got) {
            *why = out.reason();
            out.cancel();
            return false;
        }
        if (check)
            check->next(block.constData(), got);
    }
    if (check && !check->cutOff(total)) {
        out.cancel();
        *kept = true;  // the entry itself, or no cut-off copy of it
        return true;
    }
    if (!out.commit()) {
        // Taken meanwhile: what is there now is not ours to replace.
        if (out.osError() == EEXIST) {
            *kept = true;
            return true;
        }
        *why = out.reason();
        return false;
    }
    return true;
}

// Streams a large entry into its place in a batch.
bool stream(QuaZip *zip, const Entry &entry, AtomicFile::Batch *batch, int item, const QString &file,
            const QString &target, QString *why)
{
    EntryStream in(zip, entry);
    if (!roomFor(entry, target, why) || !in.open(why)) {
        batch->fail(item, target, *why);
        return false;
    }
    return batch->stream(item, file, [&](char *data, qint64 max, QString *w) { return in.read(data, max, w); },
                         why);
}

// What stands at target when an entry is about to be written there.
enum class Found { Nothing, Kept, Suspect };

Found inspect(const QString &target, qint64 entrySize)
{
    struct stat st;
    if (::lstat(QFile::encodeName(target).constData(), &st) != 0)
        return Found::Nothing;
    // A file found there is kept when it looks whole. One that does not may
    // be what an import cut short left: it is replaced when it proves to be
    // a cut-off copy of the entry. Links and other kinds of entry are never
    // touched. An empty file proves nothing: what the door reserved and a
    // kill left, the folder's sweep took back already, so one found now is
    // the user's (or a living writer's) and stays.
    if (S_ISREG(st.st_mode) && st.st_size == 0 && entrySize > 0)
        return Found::Kept;
    if (S_ISREG(st.st_mode) && (st.st_size != entrySize || !looksWhole(target, entrySize)))
        return Found::Suspect;
    return Found::Kept;
}

bool keyed(Kind kind, const QString &file)
{
    return kind == Kind::Log ? file.endsWith(QLatin1String("KORVEL.LOG")) : file.endsWith(QLatin1String(".zpt"));
}

}  // namespace

// One import: the archive, the result lines and the failures for the user.
// New maps, plans, logs and projects go through one batch of the door per
// kind folder; what is there already is handled here, file by file.
class ZPXImportThread::Run
{
public:
    Run(ZPXImportThread *thread, QuaZip *zip, int count, QStringList *failures)
        : m_thread(thread), m_zip(zip), m_count(count), m_failures(*failures)
    {
    }

    // An entry not imported for its name, named as it stands in the archive
    // (the door's texts would name one of its temporaries by the file it
    // becomes, another file altogether here).
    void refused(const Entry &e, const QString &why)
    {
        progress(e);
        qWarning().noquote() << "[ZPXImportThread] not imported:" << e.path << "-" << why;
        m_slots.emplace_back(QStringList(line(2, e.name.kind, e.name.rest)));
        m_failures << e.path + QStringLiteral(": ") + why;
    }
    void single(const Entry &e);
    void item(const std::vector<Entry> &entries);
    // Takes the names of what waits for them; the lines in the archive's order.
    QStringList finish();

private:
    // A new map, plan or item given to a batch, and where its lines go.
    struct Staged {
        AtomicFile::Batch *batch;
        int id;
        size_t slot;
        Kind kind;
        QString name;
        bool hasKey;
        const std::vector<Entry> *entries;  // an item's, for the lines of its failed files
    };

    void progress(const Entry &e) { emit m_thread->importing(progressText(e.name.kind), e.index, m_count); }
    void say(const QString &text) { m_slots.push_back(QStringList(text)); }
    // A line "2" for the entry, and "<file>: <reason>" for the user.
    void fail(const Entry &e, const QString &lineName, const QString &why, const QString &path)
    {
        m_slots.emplace_back();
        notImported(&m_slots.back(), e.name.kind, lineName, path, why);
    }
    void notImported(QStringList *out, Kind kind, const QString &lineName, const QString &path, const QString &why)
    {
        qWarning().noquote() << "[ZPXImportThread] not imported:" << path << "-" << why;
        *out << line(2, kind, lineName);
        m_failures << AtomicFile::failureText(path, why);
    }
    static QString line(int status, Kind kind, const QString &name)
    {
        return QStringLiteral("%1*%2*%3").arg(status).arg(ZPX::topFolder(kind), name);
    }
    AtomicFile::Batch *batch(const QString &folder, QString *why);
    void staged(AtomicFile::Batch *b, int id, Kind kind, const QString &name, bool hasKey,
                const std::vector<Entry> *entries = nullptr)
    {
        m_slots.emplace_back();
        m_staged.push_back({b, id, m_slots.size() - 1, kind, name, hasKey, entries});
        m_given[b->folder()].insert(name);
    }
    void settle(const Staged &s);
    bool kindFolder(const Entry &e, const QString &lineName, QString *folder);
    // Whether the name may stand in the kind folder (listed when it was
    // first used); true when it could not be listed.
    bool listed(const QString &folder, const QString &name) const
    {
        const auto it = m_listed.constFind(folder);
        return it == m_listed.constEnd() || it->contains(name);
    }
    void existingItem(const std::vector<Entry> &entries, const QString &dir, const QString &kindDir);

    ZPXImportThread *m_thread;
    QuaZip *m_zip;
    int m_count;
    QStringList &m_failures;
    std::vector<QStringList> m_slots;  // the lines, one slot per entry or item
    QSet<QString> m_swept;
    QHash<QString, QSet<QString>> m_listed;
    QHash<QString, QSet<QString>> m_given;  // names given to a batch, by kind folder
    std::vector<Staged> m_staged;
    QHash<QString, std::shared_ptr<AtomicFile::Batch>> m_batches;  // by kind folder
};

QStringList ZPXImportThread::Run::finish()
{
    std::vector<AtomicFile::Batch *> batches;
    for (const std::shared_ptr<AtomicFile::Batch> &b : qAsConst(m_batches))
        batches.push_back(b.get());
    AtomicFile::Batch::commitTogether(batches);
    QStringList unsure;
    for (const std::shared_ptr<AtomicFile::Batch> &b : qAsConst(m_batches)) {
        // The names are taken: a failed sync of their folder leaves them in
        // place, so they are imported, but not sure to be on the drive (a
        // stick pulled): told first, as a failed write is.
        if (!b->nameSyncReason().isEmpty()) {
            qWarning().noquote() << "[ZPXImportThread]" << b->unsure() << "new names in" << b->folder()
                                 << "may not survive a power cut:" << b->nameSyncReason();
            unsure << AtomicFile::unsureText(b->folder(), b->nameSyncReason(), b->unsure());
        }
    }
    unsure.sort();
    m_failures = unsure + m_failures;
    for (const Staged &s : m_staged)
        settle(s);
    m_batches.clear();
    QStringList lines;
    for (const QStringList &slot : m_slots)
        lines << slot;
    return lines;
}

void ZPXImportThread::Run::settle(const Staged &s)
{
    QStringList *out = &m_slots[s.slot];
    switch (s.batch->state(s.id)) {
    case AtomicFile::Batch::Named:
        if (s.hasKey)
            *out << line(0, s.kind, s.name);
        return;
    case AtomicFile::Batch::Taken:  // taken meanwhile: what is there now is not ours to replace
        if (s.hasKey)
            *out << line(1, s.kind, s.name);
        return;
    case AtomicFile::Batch::Pending:  // no name taken: not imported
    case AtomicFile::Batch::Failed:
        break;
    }
    // A failed file of an item has a line of its own, unless it is the one
    // that names the item.
    bool named = false;
    const QString itemPath = s.batch->folder() + QLatin1Char('/') + s.name;
    for (const AtomicFile::Batch::Failure &f : s.batch->failures(s.id)) {
        QString lineName = s.name;
        if (s.entries && f.path != itemPath) {
            const QString file = f.path.mid(itemPath.size() + 1);
            for (const Entry &e : *s.entries) {
                if (e.name.file == file && !keyed(s.kind, file))
                    lineName = e.name.rest;
            }
        }
        named = named || lineName == s.name;
        notImported(out, s.kind, lineName, f.path, f.reason);
    }
    if (!named)
        *out << line(2, s.kind, s.name);
}

AtomicFile::Batch *ZPXImportThread::Run::batch(const QString &folder, QString *why)
{
    std::shared_ptr<AtomicFile::Batch> &b = m_batches[folder];
    if (!b) {
        b = std::make_shared<AtomicFile::Batch>(folder);
        if (!b->open()) {
            *why = b->reason();
            m_batches.remove(folder);
            return nullptr;
        }
    }
    return b.get();
}

// The folder of the entry's kind, made when missing below the home folder,
// else only in the workspace folder it belongs in while that is there. What killed imports left in
// it goes first, once per import.
bool ZPXImportThread::Run::kindFolder(const Entry &e, const QString &lineName, QString *folder)
{
    *folder = m_thread->m_places.folder(e.name.kind);
    if (m_swept.contains(*folder))
        return true;
    const QString why = Setting::makeFolders(*folder, {QFileInfo(*folder).absolutePath()});
    if (!why.isEmpty()) {
        fail(e, lineName, why, *folder);
        return false;
    }
    m_swept.insert(*folder);
    AtomicFile::removeAbandoned(*folder);
    // What is there now, read once: a name not in it is new (one that
    // appears meanwhile is found when the new one would take it).
    if (DIR *dir = ::opendir(QFile::encodeName(*folder).constData())) {
        QSet<QString> &names = m_listed[*folder];
        while (const dirent *d = ::readdir(dir))
            names.insert(QFile::decodeName(d->d_name));
        ::closedir(dir);
    }
    return true;
}

void ZPXImportThread::Run::single(const Entry &e)
{
    progress(e);
    QString folder;
    if (!kindFolder(e, e.name.file, &folder))
        return;
    const QString target = folder + QLatin1Char('/') + e.name.file;
    const Found found = listed(folder, e.name.file) ? inspect(target, e.size) : Found::Nothing;
    QString why;
    bool kept = false;
    if (found == Found::Kept)
        return say(line(1, e.name.kind, e.name.file));
    if (found == Found::Suspect) {
        // Rare: replaced on its own, synced.
        if (!unpack(m_zip, e, target, true, &kept, &why))
            return fail(e, e.name.file, why, target);
        if (!kept)
            qDebug().noquote() << "[ZPXImportThread] replaced a cut-off" << target;
        return say(line(kept ? 1 : 0, e.name.kind, e.name.file));
    }
    if (m_given.value(folder).contains(e.name.file))  // the same name twice in the archive: the first stays
        return say(line(1, e.name.kind, e.name.file));
    AtomicFile::Batch *b = batch(folder, &why);
    if (!b)
        return fail(e, e.name.file, why, target);
    int id = -1;
    if (e.size <= kSmallEntry) {
        QByteArray data;
        if (!inflate(m_zip, e, &data, &why))
            return fail(e, e.name.file, why, target);
        id = b->addFile(e.name.file, std::move(data));
    } else {
        id = b->addStreamed(e.name.file);
        stream(m_zip, e, b, id, QString(), target, &why);
        b->close(id);
    }
    staged(b, id, e.name.kind, e.name.file, true);
}

void ZPXImportThread::Run::item(const std::vector<Entry> &entries)
{
    const Entry &first = entries.front();
    const Kind kind = first.name.kind;
    const QString name = first.name.folder;
    QString kindDir;
    if (!kindFolder(first, name, &kindDir)) {
        for (const Entry &e : entries)
            progress(e);
        return;
    }
    const QString dir = kindDir + QLatin1Char('/') + name;
    struct stat st;
    if (listed(kindDir, name) && ::lstat(QFile::encodeName(dir).constData(), &st) == 0)
        return existingItem(entries, dir, kindDir);

    // A new item appears whole or not at all: a file that cannot be written
    // takes the others with it.
    QString why;
    AtomicFile::Batch *b = batch(kindDir, &why);
    if (!b) {
        for (const Entry &e : entries)
            progress(e);
        return fail(first, name, why, dir);
    }
    const int id = b->addFolder(name);
    bool hasKey = false;
    std::vector<AtomicFile::Batch::File> files;
    qint64 bytes = 0;
    QSet<QString> names;
    bool stop = false;
    for (const Entry &e : entries) {
        progress(e);
        // The same name twice in the archive: the first stays.
        if (stop || names.contains(e.name.file))
            continue;
        names.insert(e.name.file);
        hasKey = hasKey || keyed(kind, e.name.file);
        const QString target = dir + QLatin1Char('/') + e.name.file;
        if (e.size > kSmallEntry) {
            stop = !stream(m_zip, e, b, id, e.name.file, target, &why);
            continue;
        }
        QByteArray data;
        if (!inflate(m_zip, e, &data, &why)) {
            b->fail(id, target, why);
            stop = true;
            continue;
        }
        bytes += data.size();
        files.push_back({e.name.file, std::move(data)});
        // Given a little at a time, so a large item of small files is not
        // held in memory whole.
        if (bytes >= kSmallEntry) {
            b->addFiles(id, std::move(files));
            files.clear();
            bytes = 0;
        }
    }
    if (!stop)
        b->addFiles(id, std::move(files));
    b->close(id);
    staged(b, id, kind, name, hasKey, &entries);
}

// Files of an item already in the workspace are added one by one where
// missing; those there stay unless they prove to be cut off.
void ZPXImportThread::Run::existingItem(const std::vector<Entry> &entries, const QString &dir,
                                        const QString &kindDir)
{
    // The item folder, links resolved, must stay inside its kind folder.
    const bool inside = ZPX::liesInside(dir, kindDir) && QFileInfo(dir).isDir();
    // Only what the door itself left there can go: its temporaries carry a
    // checked mark, and entries of such names are never imported.
    if (inside)
        AtomicFile::removeAbandoned(dir);
    // A user's empty file at the name of one of its files is kept, and then
    // nothing of the item comes in: its other files beside it would leave
    // an item that cannot be read under its name, listed as imported.
    if (inside) {
        bool blocked = false, keyBlocked = false;
        for (const Entry &e : entries) {
            struct stat st;
            const QString target = dir + QLatin1Char('/') + e.name.file;
            if (e.size > 0 && ::lstat(QFile::encodeName(target).constData(), &st) == 0 && S_ISREG(st.st_mode)
                && st.st_size == 0) {
                const bool key = keyed(e.name.kind, e.name.file);
                fail(e, key ? e.name.folder : e.name.rest,
                     QStringLiteral("an empty file of that name is there: it is kept, and nothing of the item is "
                                    "imported"),
                     target);
                blocked = true;
                keyBlocked = keyBlocked || key;
            }
        }
        if (blocked) {
            for (const Entry &e : entries)
                progress(e);
            if (!keyBlocked)
                say(line(2, entries.front().name.kind, entries.front().name.folder));
            return;
        }
    }
    for (const Entry &e : entries) {
        progress(e);
        const bool key = keyed(e.name.kind, e.name.file);
        const QString lineName = key ? e.name.folder : e.name.rest;
        if (!inside) {
            fail(e, lineName, QStringLiteral("item folder leads outside the workspace"), dir);
            continue;
        }
        const QString target = dir + QLatin1Char('/') + e.name.file;
        const Found found = inspect(target, e.size);
        if (found == Found::Kept) {
            if (key)
                say(line(1, e.name.kind, lineName));
            continue;
        }
        QString why;
        bool kept = false;
        if (!unpack(m_zip, e, target, found == Found::Suspect, &kept, &why)) {
            fail(e, lineName, why, target);
            continue;
        }
        if (found == Found::Suspect && !kept)
            qDebug().noquote() << "[ZPXImportThread] replaced a cut-off" << target;
        if (key)
            say(line(kept ? 1 : 0, e.name.kind, lineName));
    }
}


QStringList ZPXImportThread::importZPXFile()
{
    qDebug() << "[ZPXImportThread] importZPXFile START" << m_path;
    m_accepted = false;
    m_failures.clear();
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly) || !ZPX::hasMagic(file.read(ZPX::kHeadSize)))
        return {QStringLiteral("No valid zpx file")};
    ArchiveReader reader(file.handle(), file.size());
    reader.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    QuaZip zip(&reader);
    zip.setAutoClose(false);
    if (!zip.open(QuaZip::mdUnzip)) {
        qWarning() << "[ZPXImportThread] cannot unpack" << m_path << zip.getZipError();
        return {QStringLiteral("Cannot unpack file")};
    }
    m_accepted = true;
    const int count = zip.getEntriesCount();
    QStringList lines{QStringLiteral("Amout of data %1").arg(count)};

    // The directory first: the files of a log or project are written
    // together, wherever they stand in the archive.
    std::vector<std::vector<Entry>> items;
    items.reserve(size_t(qMax(count, 0)));
    QHash<QString, size_t> folderItems;
    int i = 0;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile(), ++i) {
        Entry e;
        e.index = i;
        // Only the name and the size: the full record converts the entry's
        // time, which costs more than the rest of the entry here.
        unz_file_info64 record;
        e.path = zip.getCurrentFileName();
        if (e.path.isEmpty()
            || unzGetCurrentFileInfo64(zip.getUnzFile(), &record, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK
            || unzGetFilePos64(zip.getUnzFile(), &e.pos) != UNZ_OK) {
            qWarning() << "[ZPXImportThread] entry" << i << "unreadable";
            continue;
        }
        e.size = qint64(record.uncompressed_size);
        e.name = ZPX::parseEntryName(e.path);
        if (e.name.status == ZPX::EntryName::Foreign) {
            qDebug() << "[ZPXImportThread] skipping" << e.path;
            continue;
        }
        if (e.name.status == ZPX::EntryName::Valid && (e.name.kind == Kind::Log || e.name.kind == Kind::Project)) {
            const QString key = ZPX::topFolder(e.name.kind) + QLatin1Char('/') + e.name.folder;
            const auto it = folderItems.constFind(key);
            if (it != folderItems.constEnd()) {
                items[*it].push_back(std::move(e));
                continue;
            }
            folderItems.insert(key, items.size());
        }
        items.emplace_back();
        items.back().push_back(std::move(e));
    }
    // QuaZip's own idea of a current file, which the entries' positions below
    // move without telling it.
    zip.goToFirstFile();

    Run run(this, &zip, count, &m_failures);
    for (const std::vector<Entry> &item : items) {
        const Entry &e = item.front();
        if (e.name.status == ZPX::EntryName::Refused) {
            run.refused(e, QStringLiteral("unsafe name"));
        } else if (e.name.status == ZPX::EntryName::Reserved) {
            run.refused(e, QStringLiteral("name is reserved for temporary files"));
        } else if (e.name.kind == Kind::Log || e.name.kind == Kind::Project) {
            run.item(item);
        } else {
            run.single(e);
        }
    }
    lines << run.finish();
    qDebug() << "[ZPXImportThread] importZPXFile END" << lines.size() - 1 << "lines";
    return lines;
}
