#pragma once
// Every writer of the program as one row, shared by the full-disk test, the
// kill test and the helper program the kill test starts: how to set up its
// sources (and the old file it replaces), how to run it, and how to judge a
// file it wrote. A source file per area adds its rows (writers_*.cpp).
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>

namespace Safety {

// What the writer told its user.
struct Outcome {
    bool success = false;  // it reported everything as written
    QString message;       // what it said when not (or that what it wrote may not be on the drive)
    QStringList written;   // files it reported as written one by one (absolute)
    QStringList faults;    // what the run found wrong beyond the files (its state in memory)
};

// Called at points inside a write (the writer's own progress).
using Step = std::function<void()>;

struct Row {
    QString name;
    // Builds the sources and any old output in work (an empty folder).
    std::function<void(const QString &work)> prepare;
    // The folder the writer writes into (absolute); only it is compared.
    std::function<QString(const QString &work)> output;
    // Runs the writer; step() (never empty) runs at its progress points.
    std::function<Outcome(const QString &work, const Step &step)> run;
    // True when bytes are a whole file of the kind, given the file the same
    // write produced undisturbed. Default: the very same bytes.
    std::function<bool(const QByteArray &bytes, const QByteArray &reference)> whole;
    // Leaves in the output what an older, unsafe version of the writer left
    // when it was killed (a cut-off file, a half-copied folder); a second
    // run has to repair it. Empty where a second run simply replaces.
    std::function<void(const QString &work)> cutOff;
    // Folders of the output (relative) that must appear whole or not at all.
    QStringList wholeFolders;
    // Files of the output (relative) the message of a failed write names in
    // the form it reaches the user, "<file>: <reason>" (one of them must).
    QStringList targets;
    // What the program does with the output when it next opens it (finishes
    // or takes back a write cut off); run after each kill before judging.
    std::function<void(const QString &work)> reopen;
    // What is wrong with the output as a whole after a disturbed write, that
    // the files one by one do not show; empty when nothing.
    std::function<QStringList(const QString &work)> check;
};

// The rows, in the order their files were linked.
QList<Row> &rows();
const Row *row(const QString &name);
// For static registration: `static const int added = Safety::add({...});`
int add(const Row &row);

// Every file and link below folder, relative to it, with its bytes (a
// link's target as its bytes); folders only when hidden or empty.
QHash<QString, QByteArray> snapshot(const QString &folder);

// The state without the temporaries a kill leaves (hidden names).
QHash<QString, QByteArray> visible(QHash<QString, QByteArray> state);
// Whether a relative path is hidden or lies in a hidden folder.
bool hidden(const QString &rel);

// True when bytes are a whole file of the row's kind (see Row::whole).
bool isWhole(const Row &row, const QByteArray &bytes, const QByteArray &reference);

// What is wrong with the output after a disturbed write: every entry must
// be as it was before or a whole file of the undisturbed run (reference).
// Temporary files (hidden names) and the door's own reservations at new
// names (holding the line that names the door's record beside them, or
// empty where that record noted them last) count as wrong unless allowed,
// which they are after a kill; *leftovers (when given) counts them.
QStringList faults(const Row &row, const QHash<QString, QByteArray> &before,
                   const QHash<QString, QByteArray> &after, const QHash<QString, QByteArray> &reference,
                   bool allowLeftovers = false, int *leftovers = nullptr);

// A test function's data: a column "name" and a row of it for each row.
void rowTable();

// The work folder of a row below root, emptied and prepared afresh.
QString freshWork(const Row &row, const QString &root);
// The same for a work folder given whole.
void prepareWork(const Row &row, const QString &work);

// The helper program killwriter (beside the running program) run on a row,
// in a process forked by its server (killwriter serve).
struct Helper {
    bool killed = false;   // false: it ended before the line came
    int lines = 0;         // progress lines read
    QString output;        // what it printed
};
// Runs killwriter on row and work with the extra arguments and kills it
// once it printed the progress line killAt (0: never). It runs in env, or
// in this process's environment (its home) when env is empty.
Helper runHelper(const QString &row, const QString &work, int killAt, const QStringList &extra = {},
                 const QProcessEnvironment &env = {});
// Ends the helper programs serving the runs (else ended with the
// application); a test whose folders go away (a mount) ends them first.
void endHelpers();

// Where to fill the disk for a row: nothing written yet, half and all but
// one byte of the largest file its undisturbed run changed (old: the
// output before, reference: after it). Empty when it changed nothing.
QList<qint64> fullDiskLimits(const QHash<QString, QByteArray> &old, const QHash<QString, QByteArray> &reference);

// A run of the row's writer in a fresh work folder below root with files
// bound to limit bytes: what is wrong with what it told (the failure must
// reach the user with the file and the system's reason) and with what it
// left (everything as before or whole, no temporary). Empty when nothing.
QStringList fullDiskRun(const Row &row, const QString &root, qint64 limit,
                        const QHash<QString, QByteArray> &reference);

// Progress lines to kill a writer at: spread over its lines, at most most
// of them; a writer of a single line is killed there a few times.
QList<int> killPoints(int lines, int most);

// A kill of the row's writer in a fresh work folder below root at the
// progress line `at`, then the next run in this process, judged against
// the undisturbed run's output.
struct Kill {
    bool killed = false;     // it was still at work when the line came
    bool kept = false;       // the kill left the old output
    int leftovers = 0;       // temporaries the kill left
    QStringList afterKill;   // what is wrong after the kill (leftovers allowed)
    QStringList afterRerun;  // what is wrong after the next run (none allowed)
};
Kill killAndRerun(const Row &row, const QString &root, int at, const QHash<QString, QByteArray> &reference);

// Helpers for the rows.
bool writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);
QByteArray noise(int size, quint32 seed);  // bytes that do not compress
// The bytes make() gives for key, made once in this process: a row's
// sources are the same for each of its runs, and making them again for
// each kill was much of these tests' time.
QByteArray once(const QString &key, const std::function<QByteArray()> &make);
// A judge's verdict on bytes (an outside tool's, say), asked once for the
// same bytes in this process: a rerun leaves the very bytes judged before.
bool judgedOnce(const QString &judge, const QByteArray &bytes, const std::function<bool()> &judgeNow);
// Runs an outside tool on bytes put into a file of that suffix; true when
// it exits with one of the codes.
bool toolAccepts(const QString &program, const QStringList &argsBeforeFile, const QByteArray &bytes,
                 const QString &suffix, const QList<int> &codes = {0});
bool zipIsWhole(const QByteArray &bytes);  // unzip -t finds no error

}  // namespace Safety
