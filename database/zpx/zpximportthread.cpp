#include "database/zpx/zpximportthread.h"

#include "atomicfile/atomicfile.h"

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

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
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

void ZPXImportThread::startPause()
{
    m_mode = Pause;
    start(QThread::InheritPriority);
}

void ZPXImportThread::startImporting()
{
    m_mode = Import;
    start(QThread::InheritPriority);
}

void ZPXImportThread::run()
{
    if (m_mode == Pause)
        msleep(500);
    else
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

// What an import does with an entry's data: the file it writes and how.
struct Unpack {
    QString target;          // where the bytes go (a temporary folder's file, or the name itself)
    bool replace = false;    // over a suspect file found there
    bool synced = true;      // each file on the disk before it takes its name
};

// Entries up to this size are inflated into memory and written by the pool
// of writers; larger ones are streamed in blocks by the reading thread.
constexpr qint64 kSmallEntry = ZPX::kBlockSize;

bool openEntry(QuaZip *zip, const Entry &entry, QuaZipFile *in, QString *why)
{
    if (unzGoToFilePos64(zip->getUnzFile(), &entry.pos) != UNZ_OK || !in->open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("entry cannot be opened");
        return false;
    }
    return true;
}

// Inflates a small entry whole, its size and checksum checked.
bool inflate(QuaZip *zip, const Entry &entry, QByteArray *data, QString *why)
{
    const qint64 declared = entry.size;
    QuaZipFile in(zip);
    if (!openEntry(zip, entry, &in, why))
        return false;
    data->resize(int(declared));
    char beyond = 0;
    qint64 total = 0;
    for (;;) {
        // One byte more than declared is asked for once the entry is full:
        // an entry that inflates beyond its size shows itself.
        const bool full = total >= declared;
        const qint64 got = in.read(full ? &beyond : data->data() + total, full ? 1 : declared - total);
        if (got < 0) {
            *why = QStringLiteral("entry cannot be read");
            return false;
        }
        if (got == 0)
            break;
        total += got;
        if (total > declared) {
            *why = QStringLiteral("entry inflates beyond its size");
            return false;
        }
    }
    in.close();
    if (in.getZipError() != UNZ_OK || total != declared) {
        *why = QStringLiteral("entry is damaged");
        return false;
    }
    return true;
}

// Streams the entry into a temporary file beside the target and gives it
// the name: NoReplace for a new file (never over a file that appeared
// meanwhile, never through a link), Replace over a file found cut off. A
// suspect file (replace set) is compared on the way; when it is not a
// cut-off copy of the entry it is kept and *kept set. On failure the reason
// is returned and nothing stays behind.
bool unpack(QuaZip *zip, const Entry &entry, const Unpack &how, bool *kept, QString *why)
{
    *kept = false;
    const qint64 declared = entry.size;
    if (declared > ZPX::kLimitBytes) {
        *why = QStringLiteral("declared size %1 beyond the limit").arg(declared);
        return false;
    }
    // A large entry that cannot fit is refused before it is written; a
    // small one finds out as it writes.
    struct statvfs fs;
    if (declared > ZPX::kBlockSize
        && ::statvfs(QFile::encodeName(QFileInfo(how.target).absolutePath()).constData(), &fs) == 0
        && qint64(fs.f_bavail) * qint64(fs.f_frsize) < declared) {
        *why = AtomicFile::systemReason(ENOSPC);
        return false;
    }
    QuaZipFile in(zip);
    if (!openEntry(zip, entry, &in, why))
        return false;
    AtomicFile::Writer out(how.target, how.replace ? AtomicFile::Mode::Replace : AtomicFile::Mode::NoReplace);
    out.setSynced(how.synced);
    if (!out.open()) {
        *why = out.reason();
        return false;
    }
    std::unique_ptr<CutOffCheck> check(how.replace ? new CutOffCheck(how.target) : nullptr);
    QByteArray block(int(qMin<qint64>(ZPX::kBlockSize, qMax<qint64>(declared, 1))), Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const qint64 got = in.read(block.data(), block.size());
        if (got < 0) {
            out.cancel();
            *why = QStringLiteral("entry cannot be read");
            return false;
        }
        if (got == 0)
            break;
        total += got;
        if (total > declared || total > ZPX::kLimitBytes) {
            out.cancel();
            *why = QStringLiteral("entry inflates beyond its size");
            return false;
        }
        if (out.write(block.constData(), got) != got) {
            *why = out.reason();
            out.cancel();
            return false;
        }
        if (check)
            check->next(block.constData(), got);
    }
    in.close();
    if (in.getZipError() != UNZ_OK || total != declared) {
        out.cancel();
        *why = QStringLiteral("entry is damaged");
        return false;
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
    // touched.
    if (S_ISREG(st.st_mode) && (st.st_size != entrySize || !looksWhole(target, entrySize)))
        return Found::Suspect;
    return Found::Kept;
}

// A few threads that write the small files while the archive is read on:
// the writes cost more than the reading, in system calls mostly, and go on
// side by side.
class WriterPool
{
public:
    explicit WriterPool(int threads)
    {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { work(); });
    }
    ~WriterPool()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_work.notify_all();
        for (std::thread &t : m_threads)
            t.join();
    }
    // Runs job on one of the threads; waits while the bytes given and not
    // yet written pass the limit.
    void run(std::function<void()> job, qint64 bytes)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_room.wait(lock, [&] { return m_queued == 0 || m_queued + bytes <= kQueuedBytes; });
        m_queued += bytes;
        m_queue.push_back({std::move(job), bytes});
        m_work.notify_one();
    }
    // Until every job given so far has run.
    void wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_idle.wait(lock, [&] { return m_queue.empty() && m_busy == 0; });
    }

private:
    static constexpr qint64 kQueuedBytes = 16LL * 1000 * 1000;
    struct Job {
        std::function<void()> run;
        qint64 bytes = 0;
    };
    void work()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_work.wait(lock, [&] { return m_stop || !m_queue.empty(); });
                if (m_queue.empty())
                    return;
                job = std::move(m_queue.front());
                m_queue.pop_front();
                ++m_busy;
            }
            job.run();
            job.run = nullptr;  // what it holds goes before the pool says it is idle
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                --m_busy;
                m_queued -= job.bytes;
            }
            m_room.notify_all();
            m_idle.notify_all();
        }
    }

    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_work, m_room, m_idle;
    std::deque<Job> m_queue;
    qint64 m_queued = 0;
    int m_busy = 0;
    bool m_stop = false;
};

// What became of a file given to the pool; read once its round is through.
struct Outcome {
    enum State { Pending, Written, Kept, Failed };
    std::atomic<int> state{Pending};
    QString why;
};

// Writes data as the new file path, without a sync of its own (a batch
// syncs all its files at once). Kept when the name is taken there.
void writeNew(const QString &path, const QByteArray &data, Outcome *o)
{
    AtomicFile::Writer out(path, AtomicFile::Mode::NoReplace);
    out.setSynced(false);
    if (!out.open() || out.write(data) != data.size()) {
        o->why = out.reason();
        out.cancel();
        o->state = Outcome::Failed;
    } else if (out.commit()) {
        o->state = Outcome::Written;
    } else {
        o->why = out.reason();
        o->state = out.osError() == EEXIST ? Outcome::Kept : Outcome::Failed;
    }
}

// Moves a file just written (o says so) into its folder; kept when the
// name is taken there. What could not move goes with the staging folder.
void moveIn(const QString &from, const QString &to, Outcome *o)
{
    if (o->state != Outcome::Written || AtomicFile::renameNoReplace(from, to))
        return;
    const int err = errno;
    o->why = AtomicFile::systemReason(err);
    o->state = err == EEXIST ? Outcome::Kept : Outcome::Failed;
}

// A file of a small item, inflated and waiting to be written.
struct SmallFile {
    QString path;
    QByteArray data;
    std::shared_ptr<Outcome> outcome;
};

// Makes the folder of a new item and writes its files into it, up to the
// first that fails.
void writeItem(const QString &folder, const std::vector<SmallFile> &files)
{
    if (::mkdir(QFile::encodeName(folder).constData(), 0777) != 0) {
        // Taken by another item of a name that differs only in case, where
        // the file system does not tell them apart: the first stays.
        const int err = errno;
        for (const SmallFile &f : files)
            f.outcome->state = err == EEXIST ? Outcome::Kept : Outcome::Pending;
        if (err != EEXIST && !files.empty()) {
            files.front().outcome->why = AtomicFile::systemReason(err);
            files.front().outcome->state = Outcome::Failed;
        }
        return;
    }
    for (const SmallFile &f : files) {
        writeNew(f.path, f.data, f.outcome.get());
        if (f.outcome->state == Outcome::Failed)
            return;
    }
}

}  // namespace

// One import: the archive, the result lines and the failures for the user.
class ZPXImportThread::Run
{
public:
    Run(ZPXImportThread *thread, QuaZip *zip, int count, QStringList *failures)
        : m_thread(thread), m_zip(zip), m_count(count), m_failures(*failures),
          m_pool(qBound(1, QThread::idealThreadCount() - 1, 4))
    {
    }
    ~Run() { m_pool.wait(); }

    void refused(const Entry &e, const QString &why)
    {
        progress(e);
        fail(e, e.name.rest, why, e.path);
    }
    void single(const Entry &e);
    void item(const std::vector<Entry> &entries);
    // Gives what still waits for its name; the lines in the archive's order.
    QStringList finish();

private:
    // A file of a staged map, plan or item, and what became of it.
    struct Part {
        QString lineName;  // its name in a line of its own
        bool keyed;        // the file that names its item in the lines
        QString target;
        std::shared_ptr<Outcome> outcome;
    };
    // A new map or plan, or the folder of a new log or project, written
    // into a batch's staging folder and waiting there for its name.
    struct Staged {
        QString name;  // its name in the kind folder
        QString from;  // where it is written meanwhile
        QString target;
        Kind kind;
        size_t slot;   // where its lines go
        bool hasKey;   // it gets a line of its own when all is well
        std::vector<Part> parts;
        int renamed = -1;  // 0 once it has its name, else the rename's errno; -1: not tried
        // Whole and written: it may take its name once it is on the disk.
        bool ready() const
        {
            bool written = false;
            for (const Part &p : parts) {
                if (p.outcome->state == Outcome::Failed)
                    return false;
                written = written || p.outcome->state == Outcome::Written;
            }
            return written;
        }
    };
    // What waits in one kind folder: written without a sync each into a
    // hidden folder beside the names it will take, then, after one sync of
    // the file system, moved to them. A file or item is then whole or absent
    // after a power cut, at the cost of one sync for all of them, and a
    // kill leaves only the hidden folder, which the next import sweeps.
    // Inside it, the files and items are spread over a few folders, so the
    // writers that add them there seldom wait for each other and each
    // folder stays small.
    struct Batch {
        explicit Batch(const QString &folder) : folder(folder), stage(folder + QStringLiteral("/zpx-import")) {}
        // Where a new file or item goes, in the given one of those folders.
        bool place(int shard, const QString &name, QString *path, QString *why)
        {
            if (!made(QString::number(shard), path, why))
                return false;
            *path += QLatin1Char('/') + name;
            return true;
        }
        // A free name where a file of a large item is written before it
        // moves into the item's folder: writers that fill one folder side by
        // side would wait for each other at every step of a write there, and
        // wait only once when they move a file in.
        bool passage(int shard, QString *path, QString *why)
        {
            if (!made(QStringLiteral("in") + QString::number(shard), path, why))
                return false;
            *path += QLatin1Char('/') + QString::number(passed++);
            return true;
        }
        // Moves what is ready to its name, once synced, then syncs the
        // folder that holds the names.
        void takeNames();
        static constexpr int kShards = 8;
        QString folder;  // the kind folder
        AtomicFile::Folder stage;
        QSet<QString> subs;  // the folders made in it
        quint64 passed = 0;
        std::vector<Staged> staged;
        QSet<QString> names;
        QString syncError;        // why its files are not sure to be on the disk: none moved
        QString nameSyncError;    // why the names taken are not sure to survive a power cut
        int moved = 0;

    private:
        // The folder sub of the staging folder, made on first use.
        bool made(const QString &sub, QString *path, QString *why)
        {
            *path = stage.path() + QLatin1Char('/') + sub;
            if (subs.contains(sub))
                return true;
            if (::mkdir(QFile::encodeName(*path).constData(), 0777) != 0) {
                *why = AtomicFile::systemReason(errno);
                return false;
            }
            subs.insert(sub);
            return true;
        }
    };
    // The batches written between two flushes. Once every file given to
    // them is written, the writer thread that wrote the last one syncs
    // their file systems (once each) and moves them to their names, while
    // the reading thread goes on with the next round.
    struct Round {
        std::map<QString, std::unique_ptr<Batch>> batches;  // by kind folder
        // Writes under way, and one for the reading thread until it closes
        // the round.
        std::atomic<int> pending{1};
        std::atomic<bool> done{false};
        void release()
        {
            if (pending.fetch_sub(1) == 1)
                complete();
        }
        void complete();
    };
    // One sync of the file system for the whole import, however many
    // items it brings; only a very large archive syncs once per this much
    // written, which bounds what a kill costs the next import to write
    // again and is little beside writing it.
    static constexpr qint64 kBatchBytes = 1000LL * 1000 * 1000;
    static constexpr size_t kBundleJobs = 16;
    static constexpr qint64 kBundleBytes = 256 * 1000;

    void progress(const Entry &e) { emit m_thread->importing(progressText(e.name.kind), e.index, m_count); }
    void say(const QString &text) { m_slots.push_back(QStringList(text)); }
    // A line "2" for the entry, and "<file>: <reason>" for the user.
    void fail(const Entry &e, const QString &lineName, const QString &why, const QString &path)
    {
        m_slots.emplace_back();
        notImported(&m_slots.back(), e.name.kind, lineName, path, why);
    }
    // The same into the lines of a staged file or item.
    void notImported(QStringList *out, Kind kind, const QString &lineName, const QString &path, const QString &why)
    {
        qWarning().noquote() << "[ZPXImportThread] not imported:" << path << "-" << why;
        *out << line(2, kind, lineName);
        m_failures << AtomicFile::describe(path, why);
    }
    static QString line(int status, Kind kind, const QString &name)
    {
        return QStringLiteral("%1*%2*%3").arg(status).arg(ZPX::topFolder(kind), name);
    }
    Batch *batch(const QString &folder, QString *why);
    // Writes the entry as the new file path: small ones by the pool, large
    // ones here. False with why when it cannot be read or written here. A
    // small one goes through the batch's passages when given one.
    bool give(const QString &path, const Entry &e, const std::shared_ptr<Outcome> &o, QString *why,
              Batch *through = nullptr);
    // Gives a write of this round to the pool, a few at a time: a thread
    // woken for each small file would cost more than the file.
    void post(std::function<void()> job, qint64 bytes)
    {
        m_bundle.push_back(std::move(job));
        m_bundleBytes += bytes;
        if (m_bundle.size() >= kBundleJobs || m_bundleBytes >= kBundleBytes)
            send();
    }
    void send()
    {
        if (m_bundle.empty())
            return;
        std::shared_ptr<Round> round = m_round;
        ++round->pending;
        m_pool.run(
            [jobs = std::move(m_bundle), round] {
                for (const std::function<void()> &job : jobs)
                    job();
                round->release();
            },
            m_bundleBytes);
        m_bundle.clear();
        m_bundleBytes = 0;
        ++m_sent;
    }
    // The folder in a staging folder for what goes into the bundle being
    // filled: the bundles that writers work on side by side use different
    // ones.
    int shard() const { return int(m_sent % Batch::kShards); }
    void stage(Batch *batch, Staged staged, qint64 bytes);
    bool kindFolder(const Entry &e, const QString &lineName, QString *folder);
    // Whether the name may stand in the kind folder (listed when it was
    // first used, or taken since); true when it could not be listed.
    bool listed(const QString &folder, const QString &name) const
    {
        const auto it = m_listed.constFind(folder);
        return it == m_listed.constEnd() || it->contains(name);
    }
    void flush();
    void settle(Batch *batch);
    void existingItem(const std::vector<Entry> &entries, const QString &dir, const QString &kindDir);
    bool keyed(const Entry &e) const
    {
        return e.name.kind == Kind::Log ? e.name.file.endsWith(QLatin1String("KORVEL.LOG"))
                                        : e.name.file.endsWith(QLatin1String(".zpt"));
    }

    ZPXImportThread *m_thread;
    QuaZip *m_zip;
    int m_count;
    QStringList &m_failures;
    std::vector<QStringList> m_slots;  // the lines, one slot per entry or item
    QSet<QString> m_swept;
    QHash<QString, QSet<QString>> m_listed;
    std::shared_ptr<Round> m_round = std::make_shared<Round>();
    std::vector<std::shared_ptr<Round>> m_closed;  // written or being written, taking their names
    qint64 m_batchBytes = 0;
    std::vector<std::function<void()>> m_bundle;  // writes not yet given to the pool
    qint64 m_bundleBytes = 0;
    quint64 m_sent = 0;  // bundles given to the pool
    // Last, so it is destroyed first: its threads have ended before the
    // batches their jobs write into go.
    WriterPool m_pool;
};

QStringList ZPXImportThread::Run::finish()
{
    flush();
    m_pool.wait();
    for (const std::shared_ptr<Round> &round : m_closed) {
        for (const auto &it : round->batches)
            settle(it.second.get());
    }
    m_closed.clear();
    QStringList lines;
    for (const QStringList &slot : m_slots)
        lines << slot;
    return lines;
}

ZPXImportThread::Run::Batch *ZPXImportThread::Run::batch(const QString &folder, QString *why)
{
    std::unique_ptr<Batch> &b = m_round->batches[folder];
    if (!b) {
        b.reset(new Batch(folder));
        if (!b->stage.open()) {
            *why = b->stage.reason();
            m_round->batches.erase(folder);
            return nullptr;
        }
    }
    return b.get();
}

bool ZPXImportThread::Run::give(const QString &path, const Entry &e, const std::shared_ptr<Outcome> &o,
                                QString *why, Batch *through)
{
    const qint64 size = e.size;
    if (size > kSmallEntry) {
        bool kept = false;
        if (!unpack(m_zip, e, {path, false, false}, &kept, why))
            return false;
        o->state = kept ? Outcome::Kept : Outcome::Written;
        return true;
    }
    QByteArray data;
    if (!inflate(m_zip, e, &data, why))
        return false;
    QString passage;
    if (!through) {
        post([path, data, o] { writeNew(path, data, o.get()); }, data.size());
    } else if (through->passage(shard(), &passage, why)) {
        post(
            [passage, path, data, o] {
                writeNew(passage, data, o.get());
                moveIn(passage, path, o.get());
            },
            data.size());
    } else {
        return false;
    }
    return true;
}

void ZPXImportThread::Run::stage(Batch *batch, Staged staged, qint64 bytes)
{
    batch->names.insert(staged.name);
    batch->staged.push_back(std::move(staged));
    m_batchBytes += bytes;
    if (m_batchBytes >= kBatchBytes)
        flush();
}

// The folder of the entry's kind, made when missing. What killed imports
// left in it goes first, once per import.
bool ZPXImportThread::Run::kindFolder(const Entry &e, const QString &lineName, QString *folder)
{
    *folder = m_thread->m_places.folder(e.name.kind);
    if (m_swept.contains(*folder))
        return true;
    if (!QDir().mkpath(*folder)) {
        fail(e, lineName, QStringLiteral("the folder cannot be created"), *folder);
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
    const qint64 size = e.size;
    const Found found = listed(folder, e.name.file) ? inspect(target, size) : Found::Nothing;
    QString why;
    bool kept = false;
    if (found == Found::Kept)
        return say(line(1, e.name.kind, e.name.file));
    if (found == Found::Suspect) {
        // Rare: replaced on its own, synced.
        if (!unpack(m_zip, e, {target, true, true}, &kept, &why))
            return fail(e, e.name.file, why, target);
        if (!kept)
            qDebug().noquote() << "[ZPXImportThread] replaced a cut-off" << target;
        return say(line(kept ? 1 : 0, e.name.kind, e.name.file));
    }
    Batch *b = batch(folder, &why);
    if (!b)
        return fail(e, e.name.file, why, target);
    if (b->names.contains(e.name.file))  // the same name twice in the archive: the first stays
        return say(line(1, e.name.kind, e.name.file));
    auto outcome = std::make_shared<Outcome>();
    QString from;
    if (!b->place(shard(), e.name.file, &from, &why) || !give(from, e, outcome, &why))
        return fail(e, e.name.file, why, target);
    m_slots.emplace_back();
    stage(b, {e.name.file, from, target, e.name.kind, m_slots.size() - 1, true, {{e.name.file, true, target, outcome}}},
          size);
}

void ZPXImportThread::Run::item(const std::vector<Entry> &entries)
{
    const Entry &first = entries.front();
    const Kind kind = first.name.kind;
    const QString name = first.name.folder;
    const auto progressAll = [&] {
        for (const Entry &e : entries)
            progress(e);
    };
    QString kindDir;
    if (!kindFolder(first, name, &kindDir)) {
        for (size_t i = 1; i < entries.size(); ++i)
            progress(entries[i]);
        return;
    }
    const QString dir = kindDir + QLatin1Char('/') + name;
    struct stat st;
    if (listed(kindDir, name) && ::lstat(QFile::encodeName(dir).constData(), &st) == 0)
        return existingItem(entries, dir, kindDir);

    // A new item is assembled in the staging folder and appears whole or
    // not at all: a file that cannot be written takes the others with it.
    QString why, folder;
    Batch *b = batch(kindDir, &why);
    if (!b || !b->place(shard(), name, &folder, &why)) {
        progressAll();
        return fail(first, name, why, dir);
    }
    qint64 bytes = 0;
    bool small = true;
    for (const Entry &e : entries) {
        bytes += e.size;
        small = small && e.size <= kSmallEntry;
    }
    // A small item (a log of a few small files, most often) is inflated
    // here and made, folder and files, by one job of the pool; a larger one
    // gets its folder here and its files one by one.
    small = small && bytes <= kSmallEntry;
    if (!small && ::mkdir(QFile::encodeName(folder).constData(), 0777) != 0) {
        progressAll();
        // Another item of a name that differs only in case, where the file
        // system does not tell them apart: the first stays.
        if (errno == EEXIST)
            return say(line(1, kind, name));
        return fail(first, name, AtomicFile::systemReason(errno), dir);
    }
    m_slots.emplace_back();
    Staged staged{name, folder, dir, kind, m_slots.size() - 1, false, {}};
    std::vector<SmallFile> files;
    QSet<QString> names;
    bool stop = false;
    const auto failed = [&] {
        return std::any_of(staged.parts.begin(), staged.parts.end(),
                           [](const Part &p) { return p.outcome->state == Outcome::Failed; });
    };
    for (const Entry &e : entries) {
        progress(e);
        // The same name twice in the archive: the first stays.
        if (stop || names.contains(e.name.file))
            continue;
        names.insert(e.name.file);
        staged.hasKey = staged.hasKey || keyed(e);
        auto outcome = std::make_shared<Outcome>();
        staged.parts.push_back({e.name.rest, keyed(e), dir + QLatin1Char('/') + e.name.file, outcome});
        const QString path = folder + QLatin1Char('/') + e.name.file;
        QByteArray data;
        const bool given = small ? inflate(m_zip, e, &data, &why) : give(path, e, outcome, &why, b);
        if (!given) {
            outcome->why = why;
            outcome->state = Outcome::Failed;
        } else if (small) {
            files.push_back({path, data, outcome});
        }
        stop = outcome->state == Outcome::Failed || (staged.parts.size() % 64 == 0 && failed());
    }
    if (small && !stop)
        post([folder, files] { writeItem(folder, files); }, bytes);
    stage(b, std::move(staged), bytes);
}

// Closes the round: its files take their names once all are written, and
// the lines of the rounds that are through are made.
void ZPXImportThread::Run::flush()
{
    send();
    std::shared_ptr<Round> round = std::move(m_round);
    m_round = std::make_shared<Round>();
    m_batchBytes = 0;
    round->release();
    m_closed.push_back(std::move(round));
    for (auto it = m_closed.begin(); it != m_closed.end();) {
        if (!(*it)->done.load(std::memory_order_acquire)) {
            ++it;
            continue;
        }
        for (const auto &b : (*it)->batches)
            settle(b.second.get());
        it = m_closed.erase(it);
    }
}

void ZPXImportThread::Run::Round::complete()
{
    QHash<QString, QString> synced;  // file system -> the sync's failure, empty when none
    for (const auto &it : batches) {
        Batch *b = it.second.get();
        struct stat st;
        const QString fs = ::stat(QFile::encodeName(b->folder).constData(), &st) == 0
                               ? QString::number(quint64(st.st_dev)) : b->folder;
        if (!synced.contains(fs)) {
            synced.insert(fs, AtomicFile::syncFileSystem(b->folder) ? QString()
                                                                    : AtomicFile::systemReason(errno));
        }
        b->syncError = synced.value(fs);
        if (b->syncError.isEmpty())
            b->takeNames();
    }
    done.store(true, std::memory_order_release);
}

void ZPXImportThread::Run::Batch::takeNames()
{
    for (Staged &s : staged) {
        if (!s.ready())
            continue;
        s.renamed = AtomicFile::renameNoReplace(s.from, s.target) ? 0 : errno;
        moved += s.renamed == 0;
    }
    if (moved > 0 && !AtomicFile::syncFolder(folder))
        nameSyncError = AtomicFile::systemReason(errno);
}

// The lines of a batch that has taken its names; what stays in its
// staging folder (what failed) goes.
void ZPXImportThread::Run::settle(Batch *batch)
{
    for (const Staged &s : batch->staged) {
        QStringList *out = &m_slots[s.slot];
        bool named = false;
        for (const Part &p : s.parts) {
            if (p.outcome->state != Outcome::Failed)
                continue;
            named = named || p.keyed;
            notImported(out, s.kind, p.keyed ? s.name : p.lineName, p.target, p.outcome->why);
        }
        if (!out->isEmpty()) {
            if (!named)
                *out << line(2, s.kind, s.name);
            continue;  // what was written goes with the staging folder
        }
        if (!s.ready()) {
            if (s.hasKey)
                *out << line(1, s.kind, s.name);
        } else if (!batch->syncError.isEmpty()) {
            notImported(out, s.kind, s.name, s.target, batch->syncError);
        } else if (s.renamed == 0) {
            m_listed[batch->folder].insert(s.name);
            if (s.hasKey)
                *out << line(0, s.kind, s.name);
        } else if (s.renamed == EEXIST) {
            if (s.hasKey)
                *out << line(1, s.kind, s.name);  // taken meanwhile: what is there now is not ours to replace
        } else {
            notImported(out, s.kind, s.name, s.target, AtomicFile::systemReason(s.renamed));
        }
    }
    // The names are taken: a failed sync of their folder leaves them in
    // place, so they are imported, only not yet sure to survive a power cut.
    if (!batch->nameSyncError.isEmpty()) {
        qWarning().noquote() << "[ZPXImportThread]" << batch->moved << "new names in" << batch->folder
                             << "may not survive a power cut:" << batch->nameSyncError;
    }
    batch->stage.cancel();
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
    for (const Entry &e : entries) {
        progress(e);
        const bool key = keyed(e);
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
        if (!unpack(m_zip, e, {target, found == Found::Suspect, true}, &kept, &why)) {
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
