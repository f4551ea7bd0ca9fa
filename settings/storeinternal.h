#pragma once
// The settings store's parts, for its own files only (settingsstore.h is the
// store): what the process knows of each file it saves and how a failure
// reaches the user (settingsstore.cpp), the saving thread (storesavethread.cpp),
// one save under the lock (storelockedwrite.cpp) and the reading of a file
// (storeread.cpp).
#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QThread>
#include <QVariant>
#include <QWaitCondition>

#include <atomic>
#include <functional>

#include "settings/settingsstore.h"

namespace SettingsDetail {

// ---- What the process knows of each settings file it saves: whether the
// user has been told of its failure (settingsstore.cpp).

struct Record {
    bool failing = false;  // the last save failed
    QString reason;        // ... for this reason
    QString told;          // the reason the user was told of while it fails
};

struct Reports {
    QMutex mutex;
    QHash<QString, Record> records;
    SettingsStore::FailureHandler handler;
    SettingsStore::ExitWaitHandler exitWait;
    std::function<void()> step;
};

// Saves asked of every store of the process and not ended.
extern std::atomic<quint64> savesPending;

extern std::atomic<int> guiWait;

// Every store of the process, for its saves to end before the statics
// they use do (a store that is never destroyed saves on its own thread).
struct Living {
    QMutex mutex;
    QSet<SettingsStore *> stores;
    bool routine = false;  // finishAll() is called as the application object goes
};

Living &living();
Reports &reports();
bool onGuiThread();
// The user hears of a failure once, until a save succeeds again; a failure
// for another reason (the last save at exit after a wait for the lock) is
// told too.
void report(const QString &file, const QString &reason, SettingsStore::Delivery delivery);
void noteSave(const QString &file, bool ok, const QString &reason = QString());
// The test's step hook, between the parts of a save.
void step();
QString seconds(qint64 n);

// ---- What stands at the settings path, and its bytes (storeread.cpp).

// What stands at a path, looked at once: whether anything does (a dangling
// link too), and what it is when it is no file (links followed).
struct Found {
    bool exists = false;
    QString other;
};

Found lookAt(const QString &file);
QString notAFileReason(const QString &what);

// How a read of a settings file ended.
enum class Read {
    Whole,
    // What stands there is no settings file: no file at all, or one far
    // larger than a settings file may be.
    NotSettings,
    // The system refused to open or read it (no permission, an I/O error):
    // nothing is known of its bytes, and it is not taken for damaged.
    Refused,
};

// The file whole, never more than a settings file may be. What is no file
// is not opened (a pipe would wait for a writer, a device may do anything),
// and nothing waits.
// looked: the caller has just found it a file (lookAt), so it is not
// looked at again before it is opened.
Read readWhole(const QString &file, QByteArray *bytes, QString *reason, bool looked = false);
QString cannotReadProblem(const QString &reason);
QString cannotReadReason(const QString &reason);
bool exists(const QString &file);
QString laterVersionReason(int format, bool meanwhile);

}  // namespace SettingsDetail

// ---- The saving thread (storesavethread.cpp)

struct SettingsStore::Saver {
    QMutex mutex;
    QWaitCondition wake;     // for the thread: a request, or the end
    QWaitCondition changed;  // for those waiting: a save ended, or found the lock held
    QThread *thread = nullptr;   // the thread that serves the requests (or served them last)
    QList<QThread *> ended;      // earlier ones, to be waited for and deleted
    bool running = false;        // thread serves requests (it does not end while one waits)
    quint64 requested = 0;   // the last request
    quint64 finished = 0;    // the requests the last save that ended covered
    bool stop = false;           // end once nothing is asked
    bool reportFailure = false;  // a request wants a failure told (the store's own saves)
    bool exiting = false;        // the last save: the lock is waited for until exitDeadline
    QDeadlineTimer exitDeadline;
    int exitWaitMs = 0;
    bool lockWaiting = false;    // the save under way found another copy's lock held
    QString lockReason;
    // The window's thread gave up waiting for the save under way (a disk or
    // a share that does not answer): it does not wait for it again.
    bool hung = false;
    QElapsedTimer saving;        // since the save under way began
    bool abandoned = false;      // the user quit without waiting for it: never waited for again
    Result result = Result::Saved;  // of the last save that ended
    QString reason;
};
