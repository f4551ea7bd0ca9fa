#pragma once
// The settings store of both programs: the values in memory, and at every
// save the file written whole through the door (AtomicFile::Writer), in the
// line format of settingsformat.h. A save that fails leaves the old file as
// it was, and the user hears of it once (through the failure handler) until
// a save of that file succeeds again. A save is never reported as done when
// it was not.
//
// Two running copies may share one file: a save takes the lock of
// settingslock.h (a lock file beside the file), reads the file again,
// applies only this store's own changes and removals to it, takes every
// other value from it, and lets go once the new file is in place. It never
// writes unlocked. Saves run on a thread of the store's own, one at a time:
// sync() and save() ask it for one and wait for it, but for another copy's
// lock no longer than their thread may wait (GuiLockWaitMs on the window's
// thread, where a save that takes longer than guiWaitMs() in all does the
// same, and later calls do not wait for that save again while it hangs),
// after which the save goes on in the background; the store's own
// saves after a change are not waited for at all. A lock that lasts is told once,
// with who holds it and the way out. A file of a later version of the format
// is never written over, and what is no file (a folder, a pipe, a device)
// is neither read nor written: the start says so and uses the defaults. So
// is a file the system does not let the process read (another user's, an
// I/O error): unreadable is not damaged.
//
// It stores the plain kinds the programs' keys use (settingsformat.h); a
// value of another type is refused at setValue().
//
// The file is <config>/<organisation>/<application>.settings. Qt's INI file
// of earlier versions (the same name with ".conf") is read once, when the
// new file does not exist yet, and left where it is.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

class QTimer;
class SettingsLock;

// A key of a store with the type its value is read as and its default
// (the programs keep their keys in tables of these).
struct SettingsKey {
    const char *name;
    int type;                  // the QMetaType id a stored value is converted to
    QVariant (*fallback)();    // the value while none is stored
    QString key() const { return QLatin1String(name); }
};

class SettingsStore : public QObject {
    Q_OBJECT
public:
    // The file of an application's store, and Qt's INI file before it.
    static QString pathFor(const QString &organization, const QString &application);
    static QString legacyPathFor(const QString &organization, const QString &application);
    // The lock file beside a store's file.
    static QString lockPathFor(const QString &file);

    // How long a save waits for another copy's lock: on the window's
    // thread (then the save goes on in the background); in the background
    // before the user is told that the settings are not being saved (it
    // goes on trying); and at the last save, as the program quits.
    static constexpr int GuiLockWaitMs = 10;
    // How long the window's thread waits for a save in all (a disk or a
    // share that hangs): then the save goes on in the background.
    static constexpr int GuiWaitMs = 3000;
    // The bound in force: GuiWaitMs, unless set otherwise. Tests that are
    // not about it set it to their own time, as a loaded machine's disk can
    // take longer than a moment for any save.
    static int guiWaitMs();
    static void setGuiWaitMs(int ms);
    static constexpr int TellAfterMs = 10000;
    static constexpr int ExitLockWaitMs = 10000;

    // An empty store for file; load() reads it.
    explicit SettingsStore(const QString &file, QObject *parent = nullptr);
    // Saves what is not saved yet, waiting for another copy's lock at most
    // ExitLockWaitMs (a failure is only logged).
    ~SettingsStore() override;

    // What load() found wrong with the file.
    struct Damage {
        QString file;           // the damaged file (the earlier version's, when that was read)
        QString problem;        // empty when the file is sound or absent
        QString keptAs;         // where its bytes were kept, when they were
        QString keepError;      // "<file>: <reason>" when they could not be
        QString saveError;      // "<file>: <reason>" when what was read could not be saved
        QStringList lost;       // names of the values that could not be read
        int unnamedLost = 0;    // values lost whose names are not known (-1: unknown how many)
        bool nothingRead = false;
        bool laterVersion = false;  // the file is left as it is: nothing is saved
        bool notAFile = false;      // a folder, a pipe or a device: left as it is, nothing read
        // The system refused to read it (no permission, an I/O error): left
        // as it is, nothing read, nothing saved over it while the store lives.
        bool unreadable = false;
        bool damaged() const { return !problem.isEmpty(); }
        // Whether values were lost (they are back at their defaults), or may have been.
        bool lostValues() const { return nothingRead || !lost.isEmpty() || unnamedLost != 0; }
        // What the user is told before anything else of the start.
        QString message() const;
    };

    // Reads the file. Without one, the values of legacyFile (when given and
    // present) are taken through Qt's own INI reader and saved in the new
    // file at once; that file is left where it is, and values on lines a
    // crash cut or filled with NUL bytes are not taken. A damaged file:
    // every value whose line can be trusted is used, the bytes are kept in
    // "<file>.damaged" (".damaged.N" when taken; a file larger than a
    // settings file is moved there) and the file is written anew with what
    // was read. A failure of that save is told in the message, not again.
    // A file (or an earlier version's) that the system does not let this
    // process read is not damaged: nothing of it is taken, and it is neither
    // moved nor written over, nor is a new file made.
    Damage load(const QString &legacyFile = QString());

    QString fileName() const { return m_file; }

    QVariant value(const QString &key, const QVariant &fallback = QVariant()) const;
    // The stored value converted to the key's type, or the key's default.
    QVariant value(const SettingsKey &key) const;
    // The same value of the same type changes nothing (and saves nothing).
    // A value of a type the file does not keep is refused (logged, false);
    // through its key, a value is first converted to the key's type.
    bool setValue(const QString &key, const QVariant &value);
    bool setValue(const SettingsKey &key, const QVariant &value);
    // Removes key and every key below it ("key/...").
    void remove(const QString &key);
    bool contains(const QString &key) const;
    QStringList allKeys() const;
    QVariantMap values() const;

    // After a change the store saves itself once the event loop of its
    // thread comes round (changes made together are saved together): its
    // saving thread is asked and not waited for, and a failure reaches the
    // user as save()'s does. Off until switched on.
    void setAutoSave(bool on);
    // Whether a change waits to be saved: a save is due, runs, or waits for
    // another copy's lock.
    bool isSavePending() const;
    // Whether a save asked of any store of this process has not ended yet
    // (for tests that read the file a store saves itself).
    static bool anySavePending();

    // Has the store written now when it differs from the file, and waits
    // for it. False, with "<file>: <reason>" in *error, when not all of it
    // reached the disk (the old file then stays as it was), and when another
    // copy's lock kept it waiting longer than this thread may wait
    // (GuiLockWaitMs on the window's thread, TellAfterMs on others; only the
    // time the lock is found held counts), or, on the window's thread, the
    // save took longer than guiWaitMs() in all: that save goes on in the
    // background, and while it does, later calls there return at once.
    // Says nothing to the user. *waiting (when given) tells
    // whether a false return means such a save, still to be written (and
    // told should it fail in the end). Any thread may call it.
    [[nodiscard]] bool sync(QString *error = nullptr, bool *waiting = nullptr);

    // How a failure reaches the user.
    enum class Delivery {
        Queued,  // through the event loop of the GUI thread
        Now,     // at once (on the GUI thread): for saves after the event loop
    };
    // As sync(), and a failure reaches the user through the failure handler,
    // once until a save of that file succeeds again. A save still waiting
    // for another copy's lock is told only if it cannot be written in the
    // end (after TellAfterMs).
    bool save(Delivery delivery = Delivery::Queued);

    // The last save, as the program quits: waits for another copy's lock at
    // most lockWaitMs (the saving thread waits; this one waits for it), and
    // the saving thread ends once nothing is asked of it. What could not be
    // written is told at once through the failure handler, and false
    // returned. Returns within its bound (and the write under way) whatever
    // other threads ask meanwhile; every later save gives up at once on a
    // lock another holds. On the GUI thread, a save that takes longer than
    // ExitShowAfterMs (a disk that does not answer) is shown through the
    // exit wait handler, and the user may quit without it: false then, and
    // the saving thread is never waited for again.
    bool saveAtExit(int lockWaitMs = ExitLockWaitMs);
    static constexpr int ExitShowAfterMs = 1000;

    // Shows what the last save waits for as the program quits (the window
    // layer installs it) and lets the user quit without it: status() gives
    // the text to show (the file, what the save waits for, the changes
    // that would be lost), empty once the save has ended. True when the
    // user quit without waiting. Called on the GUI thread.
    using ExitWaitHandler = std::function<bool(const std::function<QString()> &status)>;
    static void setExitWaitHandler(ExitWaitHandler handler);

    // Tells the user that a settings file could not be saved (the window
    // layer installs it). Called on the GUI thread, never inside a save.
    // Returns the handler it replaces.
    using FailureHandler = std::function<void(const QString &file, const QString &reason)>;
    static FailureHandler setFailureHandler(FailureHandler handler);
    // "Settings could not be saved: <file>: <reason>", from what sync() gave.
    static QString failureText(const QString &error);
    // A caller that shows its own message for a failed sync() marks the
    // failure as told, so the handler does not tell it again.
    static void markReported(const QString &file);
    // Called between the parts of every save and at each change the lock
    // makes; lets a test stop a save midway. Called on the saving thread.
    static void setStepHook(std::function<void()> step);

private:
    struct Saver;
    enum class Result { Saved, Waiting, Failed };
    // Asks the saving thread for a save; the serial that a finished save
    // must reach. exitLockWaitMs >= 0: the last save, which waits for the
    // lock that long. tell: a failure is told through the handler.
    quint64 request(int exitLockWaitMs = -1, bool tell = false);
    // Waits for the save of serial: while another copy's lock is found held
    // longer than lockWaitMs (-1: any), or the save takes longer than
    // totalMs in all (-1: any), Waiting; a failure of the save that goes
    // on is then told.
    Result wait(quint64 serial, int lockWaitMs, QString *reason, int totalMs = -1);
    // The keys whose values differ from the file as last read or written
    // (m_mutex held).
    QStringList unsavedKeys() const;
    // What the last save (of serial) waits for, empty once it ended.
    QString exitStatus(quint64 serial, const QStringList &unsaved) const;
    Result saveAndWait(QString *reason);
    void runSaver();
    void startSaver();  // m_saver->mutex held
    // Asks the saving thread to end once nothing is asked of it, and waits
    // for it until deadline. Whether it ended.
    bool stopSaver(QDeadlineTimer deadline);
    // As the application object goes: every living store's saving thread
    // ends its saves (within ExitLockWaitMs), before what it uses is gone.
    static void finishAll();
    // One save, on the saving thread; *serial: the requests it covers.
    Result saveNow(QString *reason, quint64 *serial);
    // Its one round under the lock. *lost: another copy took the lock over
    // (this one paused past its staleness limit) and nothing was written.
    Result saveLocked(QString *reason, quint64 *serial, bool *lost);
    QString lostLockReason() const;
    // How many times a save reads the file again after a lost lock.
    static constexpr int LostRounds = 3;
    Result takeLock(QString *reason);
    // former: lines of kinds this version does not keep, carried as they stand.
    bool write(const QVariantMap &values, const QHash<QString, QByteArray> &fileLines,
               const QHash<QString, QByteArray> &former, QString *reason, QByteArray *written, bool *lost);
    bool differsFromFile() const;  // m_mutex held
    void changed();                // m_mutex held
    Damage readFile();
    // A copy of bytes beside the file, or (bytes null, or no room for a
    // copy) the file itself moved aside. False: kept neither way.
    bool keepDamaged(const QByteArray *bytes, Damage *d, bool *moved);
    void rewrite(Damage *d);
    // Nothing of d->file is taken and nothing is saved while the store
    // lives (a save fails for reason); the start tells d.
    void leaveUnread(Damage *d, const QString &reason);

    QString m_file;
    mutable QMutex m_mutex;    // the values, from any thread
    QVariantMap m_values;
    quint64 m_changes = 0;     // counts the changes of m_values
    QVariantMap m_saved;       // what the file held when last read or written
    bool m_rewrite = false;    // the file must be written even if the values match
    // Keys of lines of kinds this version does not keep (an earlier
    // version's values, carried through every save), and those this store
    // removed since the file was last read or written.
    QSet<QString> m_former;
    QSet<QString> m_formerRemoved;
    bool m_leftAlone = false;  // a later version's file, or no file: never written over
    QString m_leftReason;
    bool m_autoSave = false;
    QTimer *m_timer = nullptr;

    // The saving thread's: the file as last read or written, the lock, and
    // each value's line as last written or read (a line is encoded again
    // only when its value changes). load() takes m_fileMutex too.
    QMutex m_fileMutex;
    QByteArray m_known;        // the file's bytes as this store last read or wrote them
    bool m_knownValid = false;
    quint32 m_keptCrc = 0;     // the damaged bytes whose copy exists
    qint64 m_keptSize = -1;
    QHash<QString, QPair<QVariant, QByteArray>> m_lines;
    QHash<QString, QByteArray> m_formerLines;  // of m_known: the lines of m_former
    QStringList m_namesKeys;
    QByteArray m_namesLine;
    SettingsLock *m_lock = nullptr;
    Saver *m_saver = nullptr;
};
