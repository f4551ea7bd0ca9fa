#pragma once
// Many new files and folders written at once into one folder: each is
// written into a staging folder the door owns beside the names (on Qt's
// thread pool, a few files per job), brought to the device as the file
// system needs, and then the names are taken together at commit(), never
// over an entry that stands there. A kill leaves the staging folder, which
// the next sweep of the folder (removeAbandoned) takes, and the names
// taken before it, each whole.
//
// Syncing: where a sync of the file system reaches the device (local
// disks), one such sync covers the batch; and after each GB written, the
// items closed so far are synced and take their names then, so a kill of a
// very large batch costs less to redo. Elsewhere (FUSE, network file
// systems) each file, and each folder item's own entries, are synced
// itself (not the entries on the FAT family, where a file's sync brings its
// name), all of them once everything is written and before the first name
// (on a stick each sync writes the whole device out: the first brings what
// every file wrote); the names are then taken on the pool, a few at a time
// (each costs a round trip to the driver or server; where names must be
// reserved first, one record covers a few), with one sync of the folder
// after them. On the FAT family through FUSE, whose driver reads every
// entry of each new folder and of each folder it removes, a folder item
// closed with one file is staged as that file, and then moved into its
// folder, made at the name as the reservation.
//
// Before any name is taken the staging folder is checked: where another
// program took it (a sweep on another machine of a share) every item fails
// with that reason, and where the drive or the folder went away, with
// that; always under the item's own path.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace AtomicFile {

class Batch {
public:
    // What became of an item.
    enum State {
        Pending,  // not yet through commit(), or left by cancel(): no name
        Named,    // it has its name
        Taken,    // the name stood taken: what is there stays
        Failed,   // nothing of it has its name; failures() say why
    };
    struct File {
        QString name;  // inside the item's folder
        QByteArray data;
    };
    // A file that could not be written, or an item's name that could not
    // be taken: where it was to go, and the system's reason.
    struct Failure {
        QString path;
        QString reason;
    };
    // Reads the next bytes of a file streamed in: how many (0 at the end),
    // or -1 with *why set.
    using Source = std::function<qint64(char *data, qint64 max, QString *why)>;

    explicit Batch(const QString &folder);
    // Waits for the writes under way; what has not taken its name goes.
    ~Batch();
    Batch(const Batch &) = delete;
    Batch &operator=(const Batch &) = delete;

    // Makes the staging folder, after sweeping what killed writers left in
    // the folder (as every writer does). False with reason().
    [[nodiscard]] bool open();
    QString reason() const { return m_reason; }
    QString folder() const { return m_folder; }

    // A new file of the given name, written on the pool. Its number.
    int addFile(const QString &name, QByteArray data);
    // A new folder of the given name with these files (written on the
    // pool); more may be streamed into it until it is closed. Its number.
    int addFolder(const QString &name, std::vector<File> files = {});
    // More files of a folder, written on the pool.
    void addFiles(int item, std::vector<File> files);
    // Writes a file of a folder (file: its name there), or of a file item
    // (file empty) made with no data, here and now from source. A failure
    // fails the item; false then, with *why.
    bool stream(int item, const QString &file, const Source &source, QString *why);
    int addStreamed(const QString &name);  // a file item whose bytes come by stream()
    // Marks the item failed: it will not take its name.
    void fail(int item, const QString &path, const QString &reason);
    // Nothing more comes for the item. A batch that has been given more
    // than a GB since its last sync takes the names of its closed items
    // then (local disks): those stay named whatever follows.
    void close(int item);

    // Waits for every write, syncs and takes the names of every item.
    // False with reason() when the sync failed or the staging folder was
    // taken or went away (no name is taken then; every item is failed with
    // the reason), when the folder could not be opened, or after cancel().
    bool commit();
    // commit() of several batches, with one sync for all those on one file
    // system (a batch per folder of a workspace, most often).
    static void commitTogether(const std::vector<Batch *> &batches);
    // Abandons the batch: writes not begun are skipped, the staging folder
    // goes, and no more names are taken. The items named before it (after
    // a GB, see close()) keep their names and stay Named; the others stay
    // Pending. Returns how many kept their names (named()), 0 when none.
    int cancel();
    bool cancelled() const;

    State state(int item) const;
    std::vector<Failure> failures(int item) const;
    // After commit: the sync of the folder after the names were taken
    // failed (they are in place, not yet sure to survive a power cut, nor
    // on the device where the stick was pulled), and how many names that
    // sync was to bring.
    QString nameSyncReason() const { return m_nameSyncReason; }
    int unsure() const { return m_unsure; }
    int named() const { return m_named; }

    // Progress: files written and files given so far, called from the
    // writing threads.
    void setProgress(std::function<void(int written, int given)> progress);

    // For tests: how many files the batches synced one by one, and a call
    // made just before each name is taken (the staged path, the name), by
    // one thread at a time (names may be taken on the pool).
    static int filesSynced();
    static void setBeforeName(std::function<void(const QString &from, const QString &to)> hook);
    // For tests: the bytes after which a batch on a local disk syncs and
    // takes the names of its closed items (a GB; 0 sets that again).
    static void setSyncBytes(qint64 bytes);

private:
    struct Item;
    struct Shared;
    Item *item(int id) const;
    int addItem(const QString &name, bool folder);
    void post(Item *item, std::vector<File> files, qint64 bytes);
    void send();
    void wait();
    bool bundleFull() const;
    // Makes a folder item's staged folder where not yet made (the giving
    // thread's); a failure fails the item.
    void makeStagedFolder(Item *item);
    // synced: the sync of the file system was done already (its failure,
    // empty when none).
    void takeNames(bool all, const QString *synced = nullptr);
    // Names the items (naming), or syncs their staged files, on the pool a
    // few at a time, and waits.
    void onPool(const std::vector<Item *> &ready, bool naming);

    QString m_folder;
    QString m_reason;
    QString m_nameSyncReason;
    int m_named = 0;
    int m_unsure = 0;
    bool m_open = false;
    bool m_failed = false;  // commit() fails: no name was taken
    bool m_perFileSync = false;
    qint64 m_sinceSync = 0;  // bytes given since the last sync
    std::shared_ptr<Shared> m_shared;
};

}  // namespace AtomicFile
