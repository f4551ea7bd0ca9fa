#include "atomicfile/batch.h"

#include "atomicfile/atomicfile.h"
#include "atomicfile/internal.h"

#include <QFile>
#include <QHash>
#include <QRunnable>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace AtomicFile {

namespace {

// Jobs given to the pool a few at a time: a thread woken for each small
// file would cost more than the file.
constexpr size_t kBundleItems = 16;
// The staging folder is spread over folders of a few bundles' items each,
// so writers that add to it side by side seldom wait for each other, and
// every folder stays small however large the batch: some drivers (exFAT
// through FUSE) read a folder's entries one by one at each step along a
// path.
constexpr int kShardItems = 4 * int(kBundleItems);
constexpr qint64 kBundleBytes = 256 * 1000;
// Bytes given and not yet written, beyond which the giver waits.
constexpr qint64 kQueuedBytes = 16LL * 1000 * 1000;
// Where each name costs a round trip to a driver or a server (FUSE, network
// file systems), the names are taken on the pool, this many per job at
// least, and as many as one record covers where there are enough for
// every thread: each job's record costs a sync.
constexpr size_t kNamingItems = 16;
constexpr size_t kNamingMost = 64;
// Elsewhere the names are taken in slices of this many items one after the
// other: the paths of each slice are made only when it comes (those of
// 20,000 items at once took megabytes).
constexpr size_t kNamingSlice = 256;
// On local disks, one sync per this much written bounds what a kill costs
// the next run to write again, and is little beside writing it.
constexpr qint64 kSyncBytes = 1000LL * 1000 * 1000;
std::atomic<qint64> syncBytes{kSyncBytes};

std::atomic<int> syncedFiles{0};
std::mutex hookMutex;
std::function<void(const QString &, const QString &)> beforeNameHook;
std::mutex hookCallMutex;  // the hook is called by one thread at a time

using namespace detail;

// Writes size bytes at data to fd. 0, or errno.
int writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = writeAt(fd, data, size_t(size), -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        data += n;
        size -= n;
    }
    return 0;
}

// Creates path (never over anything) and has fill write it: 0, errno, or
// -1 when fill failed with *why set. Nothing stays behind a failure. Where
// each file is synced itself, that comes later (Shared::sync()).
int createFile(const QString &path, const std::function<int(int fd)> &fill)
{
    const QByteArray name = encoded(path);
    const int fd = createAt(Steps::Kind::Create, AT_FDCWD, name.constData(), O_WRONLY | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                            0666);
    if (fd < 0)
        return errno;
    int err = fill(fd);
    if (::close(fd) != 0 && !err && errno != EINTR)
        err = errno;
    if (err)
        removeAt(AT_FDCWD, name.constData());
    return err;
}

int createFile(const QString &path, const QByteArray &data)
{
    return createFile(path, [&](int fd) { return writeAll(fd, data.constData(), data.size()); });
}

int createFile(const QString &path, const Batch::Source &source, QString *why)
{
    return createFile(
        path,
        [&](int fd) {
            QByteArray block(1024 * 1024, Qt::Uninitialized);
            for (;;) {
                const qint64 got = source(block.data(), block.size(), why);
                if (got <= 0)
                    return got < 0 ? -1 : 0;
                if (const int err = writeAll(fd, block.constData(), got))
                    return err;
            }
        });
}

// Makes a folder. 0, or errno.
int makeFolder(const QString &path)
{
    return makeFolderAt(Steps::Kind::MakeFolder, AT_FDCWD, encoded(path).constData(), 0777) == 0 ? 0 : errno;
}

}  // namespace

struct Batch::Item {
    int id = 0;
    QString name;
    bool folder = false;
    bool closed = false;
    // Where each file is synced itself: the staged files written and not
    // yet synced (a file item's own: an empty name), under the batch's
    // mutex, and whether the folder's entries wait for its sync too.
    std::vector<QString> unsynced;
    bool unsyncedEntries = false;
    std::atomic<bool> holdsFiles{false};  // a folder with a file in it
    // A folder item's staged folder is made (the giving thread's). Where
    // folders are made late, a folder of one file given whole is staged as
    // that file alone (flat), its folder made as it takes its name.
    bool folderMade = false;
    bool flat = false;
    QString flatName;  // the file's name in its folder
    int filesGiven = 0;  // the giving thread's
    State state = Pending;
    std::atomic<bool> failed{false};
};

// What the batch shares with the jobs on the pool.
struct Batch::Shared {
    QString folder;
    QString staging;
    bool perFileSync = false;
    // Each file's sync brings its name in its folder too (the FAT family
    // through FUSE): a folder item's own sync would only repeat it. There,
    // too, a folder item of one file is staged flat (see Item).
    bool namedBySync = false;
    std::unique_ptr<Folder> stage;
    int stagingFd = -1;      // the staging folder, to see that it is still there
    quint64 device = 0;      // of the folder, as open() found it
    std::deque<Item> items;  // stays where it is while jobs hold its items

    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;       // jobs given to the pool and not yet through
    qint64 queued = 0;     // their bytes
    std::atomic<bool> cancelled{false};
    std::atomic<int> written{0};
    std::atomic<int> given{0};
    std::function<void(int, int)> progress;
    QHash<int, std::vector<Failure>> failures;  // under mutex

    // A bundle being filled on the giving thread.
    struct Job {
        Item *item;
        std::vector<File> files;  // a file item's single file has no name
    };
    std::vector<Job> bundle;
    qint64 bundleBytes = 0;

    static int shard(const Item &item) { return item.id / kShardItems; }
    QString staged(const Item &item) const
    {
        return staging + QLatin1Char('/') + QString::number(shard(item)) + QLatin1Char('/')
               + QString::number(item.id);
    }
    int shardsMade = 0;  // folders made so far (the giving thread's)
    QString target(const Item &item, const QString &file = QString()) const
    {
        const QString path = folder + QLatin1Char('/') + item.name;
        return file.isEmpty() ? path : path + QLatin1Char('/') + file;
    }
    void failed(Item *item, const QString &path, const QString &reason)
    {
        item->failed = true;
        std::lock_guard<std::mutex> lock(mutex);
        failures[item->id].push_back({path, reason});
    }
    ~Shared()
    {
        if (stagingFd >= 0)
            ::close(stagingFd);
    }
    // Whether the staging folder still stands as the door made it, under
    // its name and with its mark.
    bool intact() const { return stagingFd >= 0 && markedStaging(stagingFd) && stillNamed(stagingFd, encoded(staging)); }
    // The system's error err told as what happened: the drive or the
    // folder gone, the staging folder taken by another program (a sweep on
    // another machine of a share), or the system's reason. Never with the
    // name of a staged file: the failure's path is the user's.
    QString reason(int err, const QString &path = QString()) const
    {
        if (driveError(err)) {
            const QString gone = goneReason(folder, device, err);
            if (!gone.isEmpty())
                return gone;
            if (err == ENOENT && !intact())
                return QLatin1String(TakenReason);
        }
        // (A name the drive cannot hold: the entry's own, or the name of a
        // file it holds.)
        for (QString rest = path.mid(folder.size() + 1); !path.isEmpty() && !rest.isEmpty();
             rest = rest.section(QLatin1Char('/'), 1)) {
            const QString refused = refusedName(rest.section(QLatin1Char('/'), 0, 0), folder, err);
            if (!refused.isEmpty())
                return refused;
        }
        return systemReason(err);
    }
    // Empty while the staging folder stands as the door made it; else why
    // it does not.
    QString lost() const
    {
        return lostReason(folder, device, [this] { return intact(); }, QLatin1String(TakenReason));
    }

    // Writes the files of an item into its staged place; a file of a
    // folder whose name stands there already (two names a file system does
    // not tell apart) is left out: the first stays. Where each file is
    // synced itself, the folder's entries follow them.
    void write(Item *item, const std::vector<File> &files)
    {
        bool made = false;
        for (const File &f : files) {
            if (cancelled || item->failed)
                return;
            const QString path = item->folder && !item->flat ? staged(*item) + QLatin1Char('/') + f.name : staged(*item);
            const int err = createFile(path, f.data);
            made = made || !err;
            if (!err && perFileSync)
                waitsForSync(item, item->folder && !item->flat ? f.name : QString());
            if (!err || err == EEXIST)
                item->holdsFiles = true;
            if (err && !(err == EEXIST && item->folder))
                failed(item, target(*item, item->folder ? f.name : QString()),
                       reason(err, target(*item, item->folder ? f.name : QString())));
            const int done = ++written;
            if (progress)
                progress(done, given.load());
        }
        if (made && perFileSync && !namedBySync && item->folder && !item->flat) {
            std::lock_guard<std::mutex> lock(mutex);
            item->unsyncedEntries = true;
        }
    }
    void waitsForSync(Item *item, const QString &file)
    {
        std::lock_guard<std::mutex> lock(mutex);
        item->unsynced.push_back(file);
    }
    // Syncs the staged files of the items (and the folder items' own
    // entries where a file's sync does not bring its name), before any of
    // them takes its name. Done for all the items to be named before the
    // first name: on a stick every sync writes the whole device out, so the
    // first brings every file written and the others find little left,
    // where a sync between names would write each name's changes out
    // again. A failure fails its item (nothing of it takes its name).
    void sync(const std::vector<Item *> &items)
    {
        for (Item *it : items) {
            std::vector<QString> files;
            bool entries = false;
            {
                std::lock_guard<std::mutex> lock(mutex);
                files.swap(it->unsynced);
                entries = it->unsyncedEntries;
                it->unsyncedEntries = false;
            }
            for (const QString &file : files) {
                if (it->failed || cancelled)
                    break;
                const QString path = file.isEmpty() ? staged(*it) : staged(*it) + QLatin1Char('/') + file;
                const int fd = ::open(encoded(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
                int err = fd < 0 ? errno : 0;
                if (!err && syncFileData(fd, true) != 0)
                    err = errno ? errno : EIO;
                if (fd >= 0)
                    ::close(fd);
                if (err)
                    failed(it, target(*it, it->flat ? it->flatName : it->folder ? file : QString()), reason(err));
                else
                    ++syncedFiles;
            }
            if (entries && !it->failed && !cancelled && !syncFolder(staged(*it)))
                failed(it, target(*it), reason(errno));
        }
    }
    // Takes the names of items whose files are in place, one after the
    // other, never over an entry that stands there: each Named, Taken or
    // Failed. Where names are reserved before they are taken, one record
    // covers those of these items.
    void name(const std::vector<Item *> &items)
    {
        std::vector<Item *> going;
        std::vector<std::pair<QString, QString>> moves;
        std::vector<Carried> carried;  // as the door need not look
        std::vector<QString> files;    // of those staged flat
        for (Item *it : items) {
            if (it->failed) {
                it->state = Failed;
                continue;
            }
            going.push_back(it);
            moves.emplace_back(staged(*it), target(*it));
            carried.push_back(!it->folder   ? Carried::File
                              : it->flat    ? Carried::FileIntoFolder
                              : it->holdsFiles ? Carried::Folder
                                               : Carried::EmptyFolder);
            files.push_back(it->flatName);
        }
        std::function<void(const QString &, const QString &)> hook;
        {
            std::lock_guard<std::mutex> lock(hookMutex);
            hook = beforeNameHook;
        }
        const std::vector<int> errors = renameSeveral(
            moves, carried,
            [&](size_t i) {
                if (hook) {
                    std::lock_guard<std::mutex> lock(hookCallMutex);
                    hook(moves[i].first, moves[i].second);
                }
            },
            files);
        for (size_t i = 0; i < going.size(); ++i) {
            Item *it = going[i];
            if (errors[i] == 0) {
                it->state = Named;
            } else if (errors[i] == EEXIST) {
                it->state = Taken;
            } else {
                // A file moving into its folder whose name the drive cannot
                // hold is named itself, as where it is staged in its folder.
                const bool file = it->flat && refusedName(it->name, folder, errors[i]).isEmpty()
                                  && !refusedName(it->flatName, folder, errors[i]).isEmpty();
                const QString path = file ? target(*it, it->flatName) : target(*it);
                failed(it, path, reason(errors[i], path));
                it->state = Failed;
            }
        }
    }
};

Batch::Batch(const QString &folder) : m_folder(folder), m_shared(std::make_shared<Shared>())
{
    m_shared->folder = folder;
}

Batch::~Batch()
{
    cancel();
}

bool Batch::open()
{
    if (m_open)
        return true;
    // Folder::open sweeps the folder as every writer does.
    auto stage = std::make_unique<Folder>(m_folder + QStringLiteral("/batch"));
    if (!stage->open()) {
        m_reason = stage->reason();
        return false;
    }
    m_shared->device = deviceOf(m_folder);
    m_shared->stagingFd = ::open(encoded(stage->path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_shared->device == 0 || m_shared->stagingFd < 0) {
        m_reason = systemReason(errno);
        return false;
    }
    m_shared->staging = stage->path();
    m_shared->stage = std::move(stage);
    m_perFileSync = !fileSystemSyncReachesDevice(m_folder);
    m_shared->perFileSync = m_perFileSync;
    // Asked once, with a link to the staging folder's mark: a folder item
    // costs its sync on a stick, where every sync writes the device out.
    m_shared->namedBySync = m_perFileSync && fileSyncNamesIt(m_folder, m_shared->stagingFd, StagingMark);
    m_open = true;
    return true;
}

Batch::Item *Batch::item(int id) const
{
    return &m_shared->items.at(size_t(id));
}

int Batch::addItem(const QString &name, bool folder)
{
    Shared &s = *m_shared;
    s.items.emplace_back();
    Item &it = s.items.back();
    it.id = int(s.items.size() - 1);
    it.name = name;
    it.folder = folder;
    if (!m_open) {
        s.failed(&it, s.target(it), QStringLiteral("the batch is not open"));
    } else if (cancelled()) {
        s.failed(&it, s.target(it), QStringLiteral("the batch was cancelled"));
    } else if (Shared::shard(it) >= s.shardsMade) {
        // Made when first used: each folder made costs its removal too.
        const QString shard = s.staging + QLatin1Char('/') + QString::number(Shared::shard(it));
        const int err = makeFolder(shard);
        if (!err || err == EEXIST)
            s.shardsMade = Shared::shard(it) + 1;
        else
            s.failed(&it, s.target(it), s.reason(err));
    }
    return it.id;
}

int Batch::addFile(const QString &name, QByteArray data)
{
    const int id = addItem(name, false);
    Item *it = item(id);
    it->closed = true;
    const qint64 bytes = data.size();
    std::vector<File> files;
    files.push_back({QString(), std::move(data)});
    post(it, std::move(files), bytes);
    return id;
}

int Batch::addStreamed(const QString &name)
{
    return addItem(name, false);
}

int Batch::addFolder(const QString &name, std::vector<File> files)
{
    const int id = addItem(name, true);
    if (!m_shared->namedBySync)
        makeStagedFolder(item(id));
    addFiles(id, std::move(files));
    return id;
}

void Batch::addFiles(int id, std::vector<File> files)
{
    qint64 bytes = 0;
    for (const File &f : files)
        bytes += f.data.size();
    if (!files.empty())
        post(item(id), std::move(files), bytes);
}

bool Batch::stream(int id, const QString &file, const Source &source, QString *why)
{
    Item *it = item(id);
    if (it->folder)
        makeStagedFolder(it);
    if (it->failed || cancelled()) {
        *why = QStringLiteral("the item failed");
        return false;
    }
    const QString path = it->folder ? m_shared->staged(*it) + QLatin1Char('/') + file : m_shared->staged(*it);
    qint64 bytes = 0;
    const Source counted = [&](char *data, qint64 max, QString *w) {
        const qint64 n = source(data, max, w);
        bytes += qMax<qint64>(n, 0);
        return n;
    };
    const int err = createFile(path, counted, why);
    m_sinceSync += bytes;
    const int given = ++m_shared->given;
    const int written = ++m_shared->written;
    if (m_shared->progress)
        m_shared->progress(written, given);
    if ((!err || err == EEXIST) && it->folder)
        it->holdsFiles = true;
    if (err == EEXIST && it->folder)
        return true;
    if (err) {
        if (err > 0)
            *why = m_shared->reason(err, m_shared->target(*it, it->folder ? file : QString()));
        m_shared->failed(it, m_shared->target(*it, it->folder ? file : QString()), *why);
        return false;
    }
    if (m_perFileSync) {
        m_shared->waitsForSync(it, it->folder ? file : QString());
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        it->unsyncedEntries = it->unsyncedEntries || (it->folder && !m_shared->namedBySync);
    }
    return true;
}

void Batch::fail(int id, const QString &path, const QString &reason)
{
    m_shared->failed(item(id), path, reason);
}

void Batch::close(int id)
{
    item(id)->closed = true;
    if (bundleFull())
        send();
    if (!m_perFileSync && m_sinceSync >= syncBytes.load())
        takeNames(false);
}

bool Batch::bundleFull() const
{
    return m_shared->bundle.size() >= kBundleItems || m_shared->bundleBytes >= kBundleBytes;
}

void Batch::makeStagedFolder(Item *it)
{
    if (it->folderMade || it->failed)
        return;
    if (it->flat) {
        // Nothing more comes for an item once closed.
        m_shared->failed(it, m_shared->target(*it), QStringLiteral("the item was closed"));
        return;
    }
    if (const int err = makeFolder(m_shared->staged(*it)))
        m_shared->failed(it, m_shared->target(*it), m_shared->reason(err));
    else
        it->folderMade = true;
}

void Batch::post(Item *it, std::vector<File> files, qint64 bytes)
{
    Shared &s = *m_shared;
    if (it->folder && it->filesGiven > 0)
        makeStagedFolder(it);  // more than one file: staged in its folder
    if (it->failed)
        return;
    s.given += int(files.size());
    it->filesGiven += int(files.size());
    s.bundle.push_back({it, std::move(files)});
    s.bundleBytes += bytes;
    m_sinceSync += bytes;
    // A folder whose staging is not yet decided waits in the bundle for its
    // close (or more files), sent with the next item; never past twice a
    // bundle, where the giver closes nothing (its folders then made).
    const bool undecided = it->folder && !it->folderMade;
    if (bundleFull()
        && (!undecided || s.bundle.size() >= 2 * kBundleItems || s.bundleBytes >= 2 * kBundleBytes))
        send();
    if (it->closed && !m_perFileSync && m_sinceSync >= syncBytes.load())
        takeNames(false);
}

void Batch::send()
{
    Shared &s = *m_shared;
    if (s.bundle.empty())
        return;
    const qint64 bytes = s.bundleBytes;
    {
        std::unique_lock<std::mutex> lock(s.mutex);
        s.changed.wait(lock, [&] { return s.queued == 0 || s.queued + bytes <= kQueuedBytes; });
        s.queued += bytes;
        ++s.running;
    }
    std::shared_ptr<Shared> shared = m_shared;
    std::vector<Shared::Job> jobs;
    jobs.swap(s.bundle);
    s.bundleBytes = 0;
    // Each folder's staging decided before its files are written: flat
    // where it was closed with its one file, else in its folder.
    for (Shared::Job &job : jobs) {
        Item *it = job.item;
        if (!it->folder || it->folderMade || it->flat)
            continue;
        if (it->closed && it->filesGiven == 1 && job.files.size() == 1) {
            it->flat = true;
            it->flatName = job.files.front().name;
        } else {
            makeStagedFolder(it);
        }
    }
    QThreadPool::globalInstance()->start(QRunnable::create([shared, jobs = std::move(jobs), bytes]() mutable {
        for (Shared::Job &job : jobs) {
            shared->write(job.item, job.files);
            job.files.clear();  // the bytes go before the batch hears the job is through
        }
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->queued -= bytes;
            --shared->running;
        }
        shared->changed.notify_all();
    }));
}

void Batch::wait()
{
    send();
    Shared &s = *m_shared;
    std::unique_lock<std::mutex> lock(s.mutex);
    s.changed.wait(lock, [&] { return s.running == 0; });
}

void Batch::takeNames(bool all, const QString *synced)
{
    wait();
    m_sinceSync = 0;
    Shared &s = *m_shared;
    if (cancelled())
        return;
    std::vector<Item *> ready;
    bool writeFailed = false;
    for (Item &it : s.items) {
        if (it.state != Pending || !(it.closed || all))
            continue;
        it.closed = true;
        if (it.folder && !it.flat)
            makeStagedFolder(&it);  // one given no file
        if (it.failed) {
            it.state = Failed;
            writeFailed = true;
        } else {
            ready.push_back(&it);
        }
    }
    if (!m_open)
        return;
    if (ready.empty()) {
        // Every item failed at its write: a drive gone before the first
        // was written fails the batch, as it would with one item through.
        const QString why = writeFailed ? s.lost() : QString();
        if (!why.isEmpty()) {
            m_failed = true;
            m_reason = why;
        }
        return;
    }
    QString why;
    if (!m_perFileSync)
        why = synced ? *synced : syncFileSystem(m_folder) ? QString() : s.reason(errno);
    else
        onPool(ready, false);
    // An item whose file could not be synced takes no name.
    ready.erase(std::remove_if(ready.begin(), ready.end(),
                               [](Item *it) {
                                   if (it->failed)
                                       it->state = Failed;
                                   return bool(it->failed);
                               }),
                ready.end());
    if (cancelled())  // a cancel meanwhile takes no names
        return;
    // On a share, another machine's sweep may have taken the staging folder
    // or begun to (a name would then come without all its files); a drive
    // may have gone. Looked at also when every file's sync failed: a drive
    // gone fails the batch, not only its items.
    if (why.isEmpty())
        why = s.lost();
    if (!why.isEmpty()) {
        m_failed = true;
        m_reason = why;
        for (Item *it : ready) {
            s.failed(it, s.target(*it), why);
            it->state = Failed;
        }
        return;
    }
    if (ready.empty())
        return;
    if (m_perFileSync && ready.size() > kNamingItems) {
        onPool(ready, true);
    } else {
        for (size_t at = 0; at < ready.size(); at += kNamingSlice) {
            const auto from = ready.begin() + qint64(at);
            s.name(std::vector<Item *>(from, from + qint64(qMin(kNamingSlice, ready.size() - at))));
        }
    }
    int named = 0;
    for (Item *it : ready)
        named += it->state == Named;
    m_named += named;
    if (named > 0 && !syncFolder(m_folder)) {
        m_nameSyncReason = s.reason(errno);
        m_unsure += named;
    }
}

void Batch::onPool(const std::vector<Item *> &ready, bool naming)
{
    Shared &s = *m_shared;
    if (!naming && ready.size() <= kNamingItems) {
        s.sync(ready);
        return;
    }
    const size_t threads = size_t(qMax(1, QThreadPool::globalInstance()->maxThreadCount()));
    const size_t per = qBound(kNamingItems, (ready.size() + threads - 1) / threads, kNamingMost);
    for (size_t at = 0; at < ready.size(); at += per) {
        std::vector<Item *> part(ready.begin() + qint64(at), ready.begin() + qint64(qMin(at + per, ready.size())));
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            ++s.running;
        }
        QThreadPool::globalInstance()->start(QRunnable::create([shared = m_shared, part = std::move(part), naming] {
            if (naming)
                shared->name(part);
            else
                shared->sync(part);
            {
                std::lock_guard<std::mutex> lock(shared->mutex);
                --shared->running;
            }
            shared->changed.notify_all();
        }));
    }
    wait();
}

bool Batch::commit()
{
    if (cancelled()) {
        m_reason = QStringLiteral("the batch was cancelled");
        return false;
    }
    takeNames(true);
    if (!m_open && m_reason.isEmpty())
        m_reason = QStringLiteral("the batch is not open");
    return m_open && !m_failed;
}

void Batch::commitTogether(const std::vector<Batch *> &batches)
{
    // Everything written before the first sync, so one covers them all.
    for (Batch *b : batches)
        b->wait();
    QHash<quint64, QString> synced;  // file system -> the sync's failure, empty when none
    for (Batch *b : batches) {
        struct stat st;
        if (!b->m_open || b->m_perFileSync || b->cancelled()
            || ::stat(QFile::encodeName(b->m_folder).constData(), &st) != 0) {
            b->commit();
            continue;
        }
        const quint64 fs = quint64(st.st_dev);
        if (!synced.contains(fs))
            synced.insert(fs, syncFileSystem(b->m_folder) ? QString() : b->m_shared->reason(errno));
        const QString why = synced.value(fs);
        b->takeNames(true, &why);
    }
}

int Batch::cancel()
{
    m_shared->cancelled = true;
    m_shared->bundle.clear();
    wait();
    if (m_shared->stage)
        m_shared->stage->cancel();
    m_shared->stage.reset();
    return m_named;
}

bool Batch::cancelled() const
{
    return m_shared->cancelled;
}

Batch::State Batch::state(int id) const
{
    return item(id)->state;
}

std::vector<Batch::Failure> Batch::failures(int id) const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->failures.value(id);
}

void Batch::setProgress(std::function<void(int, int)> progress)
{
    m_shared->progress = std::move(progress);
}

int Batch::filesSynced()
{
    return syncedFiles.load();
}

void Batch::setSyncBytes(qint64 bytes)
{
    syncBytes = bytes > 0 ? bytes : kSyncBytes;
}

void Batch::setBeforeName(std::function<void(const QString &, const QString &)> hook)
{
    std::lock_guard<std::mutex> lock(hookMutex);
    beforeNameHook = std::move(hook);
}

}  // namespace AtomicFile
