#pragma once
// The settings store of both programs: the values in memory, and at every
// save the file written whole through the door (AtomicFile::Writer), in the
// line format of settingsformat.h. A save that fails leaves the old file as
// it was, and the user hears of it once (through the failure handler) until
// a save of that file succeeds again.
//
// Two running copies may share one file: a save reads the file again under
// a lock on its folder held until the new file is in place (unlocked where
// the file system has no locks), applies only this store's own changes and
// removals to it, and takes every other value from it. A file of a later
// version of the format is never written over.
//
// The file is <config>/<organisation>/<application>.settings. Qt's INI file
// of earlier versions (the same name with ".conf") is read once, when the
// new file does not exist yet, and left where it is.
#include <QHash>
#include <QMutex>
#include <QPair>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

class QTimer;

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

    // An empty store for file; load() reads it.
    explicit SettingsStore(const QString &file, QObject *parent = nullptr);
    // Saves what is not saved yet (a failure is only logged).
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
        bool damaged() const { return !problem.isEmpty(); }
        // Whether values were lost (they are back at their defaults).
        bool lostValues() const { return nothingRead || !lost.isEmpty() || unnamedLost != 0; }
        // What the user is told before anything else of the start.
        QString message() const;
    };

    // Reads the file. Without one, the values of legacyFile (when given and
    // present) are taken through Qt's own INI reader and saved in the new
    // file at once; that file is left where it is, and values on lines a
    // crash cut or filled with NUL bytes are not taken. A damaged file:
    // every value whose line can be trusted is used, the bytes are kept in
    // "<file>.damaged" (".damaged.N" when taken; a file that cannot be read
    // whole is moved there) and the file is written anew with what was
    // read. A failure of that save is told in the message, not again.
    Damage load(const QString &legacyFile = QString());

    QString fileName() const { return m_file; }

    QVariant value(const QString &key, const QVariant &fallback = QVariant()) const;
    // The stored value converted to the key's type, or the key's default.
    QVariant value(const SettingsKey &key) const;
    // An equal value of the same type changes nothing (and saves nothing).
    void setValue(const QString &key, const QVariant &value);
    void setValue(const SettingsKey &key, const QVariant &value);
    // Removes key and every key below it ("key/...").
    void remove(const QString &key);
    bool contains(const QString &key) const;
    QStringList allKeys() const;
    QVariantMap values() const;

    // After a change the store saves itself on the next pass of the event
    // loop of its thread (changes made together are saved together), and a
    // failure reaches the user like one of save(). Off until switched on.
    void setAutoSave(bool on);
    bool isSavePending() const;

    // Writes the store now when it differs from the file. False, with
    // "<file>: <reason>" in *error, when not all of it reached the disk (the
    // old file then stays as it was). Says nothing to the user.
    [[nodiscard]] bool sync(QString *error = nullptr);

    // How a failure reaches the user.
    enum class Delivery {
        Queued,  // through the event loop of the GUI thread
        Now,     // at once (on the GUI thread): for saves after the event loop
    };
    // As sync(), and a failure reaches the user through the failure handler,
    // once until a save of that file succeeds again.
    bool save(Delivery delivery = Delivery::Queued);

    // Tells the user that a settings file could not be saved (the window
    // layer installs it). Called on the GUI thread, never inside a save.
    using FailureHandler = std::function<void(const QString &file, const QString &reason)>;
    static void setFailureHandler(FailureHandler handler);
    // "Settings could not be saved: <file>: <reason>", from what sync() gave.
    static QString failureText(const QString &error);
    // A caller that shows its own message for a failed sync() marks the
    // failure as told, so the handler does not tell it again.
    static void markReported(const QString &file);
    // Called between the parts of every save; lets a test stop a save midway.
    static void setStepHook(std::function<void()> step);

    // The file as a save last found or left it (device, inode, size, time).
    struct Stamp {
        bool exists = false;
        quint64 device = 0, inode = 0;
        qint64 size = 0, seconds = 0, nanoseconds = 0;
        bool operator==(const Stamp &o) const;
    };

private:
    bool write(const QVariantMap &values, const QHash<QString, QByteArray> &fileLines, QString *reason);
    bool saveNow(QString *reason);
    bool differsFromFile() const;  // m_mutex held
    void changed();                // m_mutex held
    Damage readFile();
    // A copy of bytes beside the file, or (bytes null, or no room for a
    // copy) the file itself moved aside. False: kept neither way.
    bool keepDamaged(const QByteArray *bytes, Damage *d, bool *moved);
    void rewrite(Damage *d);

    QString m_file;
    mutable QMutex m_mutex;    // the values, from any thread
    QMutex m_saveMutex;        // one save at a time
    QVariantMap m_values;
    QVariantMap m_saved;       // what the file held when last read or written
    bool m_rewrite = false;    // the file must be written even if the values match
    bool m_later = false;      // a later version's file: never written over
    Stamp m_stamp;             // of the file when last read or written (saves only)
    quint32 m_keptCrc = 0;     // the damaged bytes whose copy exists
    qint64 m_keptSize = -1;
    // Each value's line as last written or read (saves only): a line is
    // encoded again only when its value changes.
    QHash<QString, QPair<QVariant, QByteArray>> m_lines;
    QStringList m_namesKeys;
    QByteArray m_namesLine;
    bool m_autoSave = false;
    QTimer *m_timer = nullptr;
};
