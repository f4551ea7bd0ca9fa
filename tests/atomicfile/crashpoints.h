#pragma once
// The door's crash-point matrix: an operation that writes through the door
// runs in a forked child that dies at its k-th step (every change of the
// file system, counted through AtomicFile::Steps), for every k until it
// completes, under every kind of file system the door tells apart. After
// each death the next run comes, as a new process would make it: a sweep,
// then the same operation again. Then:
// - every entry of the user's (what the setup made that is neither a name
//   the operation writes nor the door's leftover) is there byte for byte,
//   look-alike names of the door's temporaries and marks among them;
// - under every name the operation writes stands its old content or its
//   new whole content, in every phase: never a part, one of the door's
//   marks, or nothing where a file stood before (a folder put aside stands
//   meanwhile under a temporary's name with its mark); right after the
//   death a reservation of the door's is counted at a name that was free,
//   as no step can make it and the rename at once;
// - after the next run's sweep nothing of the door's is left;
// - the repeated operation succeeds and says what it did: done, or "name
//   taken" only where the killed run had put its whole new content there;
// - every step is reached: a row dies once at each of its steps (deaths =
//   steps, or in the sanitizer build the steps of its sample, counted apart
//   from the loop that tries them), and one step past the last it ends as
//   undisturbed.
// An operation may ask for a user's empty file or folder to be put, after
// each death, at each name it writes that stands free: those stay through
// the next run, whose repeat says the name is taken. They are put at once,
// within a second of the door's last step, and at the name whose exclusive
// create the death came at a minute later (a user's empty entry made within
// seconds there cannot be told from the reservation the death cut short).
// And it may stall before one of its steps, as on a loaded machine.
//
// The kind "exFAT/FAT through FUSE" runs on a real exFAT file system through
// FUSE (a loop file the harness mounts, tests/safety/exfatmount.sh) where
// the machine can make one, and then also with the stick unmounted and
// mounted again between the death and the next run, as a stick pulled and
// plugged in again: the door's leftovers must prove themselves by what the
// file system keeps (names and content), not by inode numbers the driver
// makes up afresh. Elsewhere that kind is simulated through
// AtomicFile::Simulation (and says why), and its remounted rows are skipped
// with the reason.
//
// Adding an operation from above the door (the settings store's save):
// describe it in an Operation (a name, a setup that makes the world it
// finds, the action, and the names it writes), then in a QtTest class
//     void crashPoints_data() { CrashPoints::addRows(myOperations()); }
//     void crashPoints() { CrashPoints::verifyRow(myOperations()); }
// and link korvel_crashpoints. The action runs in a forked child: a test
// process must not have started threads (Qt's thread pool among them)
// before it forks. The rows run in a memory file system (/dev/shm) where
// there is one, else in the test's home; KORVEL_CRASHPOINTS_ROOT names
// another folder (a stick, a share) to run them there (the real exFAT
// rows stay on the harness's own mount).
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

#include "atomicfile/atomicfile.h"

namespace CrashPoints {

// A kind of file system the door tells apart, made through the door's
// Simulation on a local folder, or a real one.
struct Kind {
    QString name;
    AtomicFile::Simulation lacks;
    // Locks a sweep cannot see (a share, no locks at all): the door's
    // leftovers wait a day there, so before the next run every entry is
    // made three days older (each keeps its order in time).
    bool aged = false;
    // On the harness's real exFAT mount, with no simulation, where one can
    // be made; elsewhere simulated through lacks (or, remounted, skipped).
    bool mounted = false;
    // The mount is unmounted and mounted again between the death and the
    // next run.
    bool remounted = false;
};
const std::vector<Kind> &kinds();

// What an operation answered.
struct Answer {
    enum Status { Done, Taken, Failed };
    Status status = Failed;  // Taken: a name it was to take stood taken
    QString said;            // what it told (the reason of a failure)
};

struct Operation {
    QString name;
    // Makes the world the operation finds in dir (empty, existing): the
    // user's files, the old content of the names it writes, and (for a
    // sweep) what killed writers left, made under kind. Returns the paths
    // (relative to dir) of what it made that is the door's own: leftovers
    // a sweep is to take.
    std::function<QStringList(const QString &dir, const Kind &kind)> setup;
    // The operation, in a child process under the kind's simulation.
    std::function<Answer(const QString &dir)> run;
    // Names it writes (relative to dir), each holding its old content, its
    // new one or nothing.
    QStringList names;
    // Names that always hold their old content or their new one, never
    // nothing (a folder put aside while its replacement takes its place).
    QStringList whole;
    // Names that hold their old contents together or their new ones
    // together (the two names of a rename).
    std::vector<QStringList> together;
    // Made with symbolic links: skipped where the file system has none.
    bool links = false;
    // Folders it makes on the way to what it writes (relative to dir): each
    // holds nothing or a part of its new tree (plain folders, whole files).
    QStringList folders = {};
    // After each death, a user's empty file or folder (as the name's new
    // content is a file or a folder) is put at each of names that stands
    // free: it stays the user's through the next run.
    bool usersEmpties = false;
    // How much later than the death that entry is put at a name whose
    // exclusive create the death came at: past the time a record proves
    // a reservation by, it stays.
    qint64 usersLater = 60;
    // Entries a user makes at names while the door reserves them, in every
    // run (the repeat too): each in the moment between the record noting
    // the name and the door's exclusive create, which then finds the name
    // taken. Once its writer has taken the step after that create (where
    // the door notes in its record that the name was taken), the entry is
    // the user's and stays through the next run, whose repeat says the name
    // is taken; a death before lets the sweep take it, as it takes an entry
    // made within seconds of the record's line noting the name.
    struct UserEntry {
        QString name;  // relative to dir
        bool folder = false;
    };
    std::vector<UserEntry> usersWhileReserved = {};
    // The run that dies at the step after the one of this kind whose path
    // ends with stallAt (when given) waits stallSeconds before that step.
    AtomicFile::Steps::Kind stallKind = AtomicFile::Steps::Kind::Create;
    QString stallAt = {};
    double stallSeconds = 0;
    // Further stalls of stallSeconds, as on a loaded machine: each before
    // the first step of its kind whose path ends with its at, in the one
    // run that dies at the first step after it of dieKind whose path ends
    // with dieAt. Where names are taken one after the other, the steps
    // come in one order, which the undisturbed run tells; a row whose
    // stalled run does not stall and die there is a fault. A stall given
    // in aged seconds waits not: what stands in the folder of the step it
    // comes before is made that much older, as the file system's times
    // would show so long a stall.
    struct Stall {
        AtomicFile::Steps::Kind kind;
        QString at;
        AtomicFile::Steps::Kind dieKind;
        QString dieAt;
        qint64 aged = 0;
        // The death leaves an empty entry at the name, made past the time a
        // record proves its reservation by: nothing tells it from a user's,
        // so it stays, the user's from then on.
        bool stays = false;
    };
    std::vector<Stall> stalls = {};
    // The steps an undisturbed run takes, by kind (its name; a kind that
    // runs simulated where it would run on a real mount has " simulated"
    // added): a step gained or lost is a fault, not a quiet change. Kinds
    // not given are not held to a count, nor are rows run elsewhere than in
    // their own places (KORVEL_CRASHPOINTS_ROOT).
    QMap<QString, int> steps = {};
    // What a row of it costs against a plain writer's: the split test's
    // parts are given rows of about equal cost.
    double cost = 1;
};

// Adds a "<operation> / <kind>" row for each operation and kind (QTest's
// column "row": its number), and verifies the current row: every death,
// its faults listed in the failure.
void addRows(const std::vector<Operation> &operations);
void verifyRow(const std::vector<Operation> &operations);

// What one operation under one kind gave.
struct Result {
    int steps = 0;   // of the undisturbed run
    int deaths = 0;  // children that died at a step
    int tried = 0;   // steps a death was tried at
    int reservations = 0;  // deaths that left a reservation under a name, for the next run
    int stalled = 0;       // runs that stalled (Operation::stalls) and then died where asked
    int usersEmpties = 0;  // a user's empty entries put at free names after the deaths
    QString where;   // the folder the row ran in, and what file system it is
    double seconds = 0;  // how long the row took
    QString skipped; // why the row did not run, where it did not
    QStringList faults;
};
// Runs a row in root (a mounted kind: on the harness's mount where there is
// one). Result::skipped says why a row did not run. between: whole contents
// a name may also hold after a death and the next sweep, states the
// operation passes through on its way to the new one (another writer's, in
// between).
Result run(const Operation &operation, const Kind &kind, const QString &root,
           const QMap<QString, QList<QByteArray>> &between = {});

// Whether the mounted kinds run on a real exFAT mount here (made at the
// first call); else *why says why not. KORVEL_CRASHPOINTS_SIMULATED=1 (the
// sanitizer run) simulates them, and skips the remounted ones.
bool realMount(QString *why = nullptr);

// Every how many steps a death is tried: 1 in the plain build; the
// sanitizer build takes a fixed sample (and always the last steps).
int stride();

// The matrix so far (rows run in this process) and its counts, as text.
QString matrix();

// The tree below dir: relative path -> "d" (folder), "f<bytes>" (file),
// "l<target>" (link).
using Snapshot = QMap<QString, QByteArray>;
Snapshot snapshot(const QString &dir);

// Runs work in a forked child that then ends without a word, as a kill
// would end it, under the kind's simulation. False when it did not end so.
bool inChild(const Kind &kind, const std::function<void()> &work);

// Kills a child at the first step of this kind whose path ends with
// suffix (made inside the work of inChild()).
void dieAt(AtomicFile::Steps::Kind kind, const QString &suffix);

// Every entry below dir three days older (or the seconds given), each
// keeping its order in time (a sweep on a share or without locks takes only
// what has not changed for a day).
void age(const QString &dir, qint64 seconds = 3 * 86400);

// Plain files and folders, as a user (or a killed writer) leaves them.
bool put(const QString &path, const QByteArray &bytes);
bool putFolder(const QString &path, const QStringList &files);

// The user's world: files, an empty file and folder, and names that look
// like the door's temporaries and marks, in dir and in dir/sub.
void userWorld(const QString &dir);

}  // namespace CrashPoints
