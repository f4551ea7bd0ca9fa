/*
 * Shared machinery of the safety tests: a registry of rows (one per writer), snapshots of an
 * output folder as relative path to bytes, and a judgement of a before/after pair against an
 * undisturbed reference run. fullDiskRun runs a row in this process under a disk limit, while
 * killAndRerun runs it in the killwriter helper, kills the writer after a chosen progress line,
 * then reruns it here. Helper servers are kept per environment and ended by endHelpers. The caches
 * in once and judgedOnce keep generated bytes and outside tools' verdicts for the life of the
 * process.
 */
#include "safety/writers.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

#include <algorithm>
#include <cerrno>

#include "atomicfile/atomicfile.h"
#include "settings/settingsstore.h"
#include "core/data.h"
#include "support/testkit.h"

namespace Safety {

// A function-local static is built on first use, so add() finds the list whenever it is first
// called.
QList<Row> &rows()
{
    static QList<Row> list;
    return list;
}

// Linear search; with duplicate names the first row wins, and an unknown name gives nullptr. The
// pointer stays valid only while nothing is appended to rows(), since the QList may reallocate.
const Row *row(const QString &name)
{
    for (const Row &r : rows()) {
        if (r.name == name)
            return &r;
    }
    return nullptr;
}

// Returns the new count, so a registration can initialize a static int.
int add(const Row &r)
{
    rows().append(r);
    return rows().size();
}

// Keys are relative paths with '/' separators. A missing folder gives an empty hash, and an
// unreadable file gives empty bytes. Ordinary folders are left out, so only their files compare.
QHash<QString, QByteArray> snapshot(const QString &folder)
{
    QHash<QString, QByteArray> out;
    const QDir base(folder);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString rel = base.relativeFilePath(info.filePath());
        // Tested before isDir, because isDir follows the link; a link is recorded by its target
        // text, not by what it points to.
        if (info.isSymLink())
            out.insert(rel, "-> " + QFile::encodeName(info.symLinkTarget()));
        else if (info.isDir()) {
            // Made folders are fine; a hidden one is a temporary left behind.
            if (info.fileName().startsWith('.'))
                out.insert(rel + "/", "<folder>");
        } else {
            out.insert(rel, readFile(info.filePath()));
        }
    }
    return out;
}

// Takes the state by value, so the caller's copy keeps its hidden entries.
QHash<QString, QByteArray> visible(QHash<QString, QByteArray> state)
{
    for (auto it = state.begin(); it != state.end();) {
        if (hidden(it.key()))
            it = state.erase(it);
        else
            ++it;
    }
    return state;
}

// Any dotted part hides the whole key: "logs/.tmp/a.jpg" is hidden, "logs/a.jpg" is not. An empty
// key has no parts and is not hidden.
bool hidden(const QString &rel)
{
    for (const QString &part : rel.split('/', Qt::SkipEmptyParts)) {
        if (part.startsWith('.'))
            return true;
    }
    return false;
}

// A row may bring its own judge for outputs whose bytes differ between runs yet are whole; without
// one, only identical bytes pass.
bool isWhole(const Row &row, const QByteArray &bytes, const QByteArray &reference)
{
    return row.whole ? row.whole(bytes, reference) : bytes == reference;
}

namespace {

// Whether what stands at key after a kill is a name the door reserved (where
// nothing takes a name atomically) and the kill came before the rename over
// it: it holds the line naming the door's record that stands beside it, or,
// killed before that line, it is empty and that record noted its name last.
// The next run takes it back.
bool doorsReservation(const QString &key, const QHash<QString, QByteArray> &after)
{
    // With no slash, slash is -1, folder becomes "" and the name is the whole key.
    const int slash = key.lastIndexOf('/');
    const QString folder = key.left(slash + 1);
    const QByteArray bytes = after.value(key);
    const QByteArray proof = "korvel-reserved ";
    // The proof is "korvel-reserved <record name>\n" and nothing more. Proof bytes followed by "x"
    // fail endsWith and, being non-empty, fall through to false.
    if (bytes.startsWith(proof) && bytes.endsWith('\n')) {
        const QString record = QFile::decodeName(bytes.mid(proof.size()).chopped(1));
        return AtomicFile::isTemporaryName(record) && !record.contains('/') && after.contains(folder + record);
    }
    if (!bytes.isEmpty())
        return false;
    // The name is hex-encoded in the record: "a.jpg" is noted as "reserving 612e6a7067".
    const QByteArray noted = "reserving " + QFile::encodeName(key.mid(slash + 1)).toHex();
    for (auto it = after.constBegin(); it != after.constEnd(); ++it) {
        const QString name = it.key().mid(folder.size());
        if (!it.key().startsWith(folder) || name.contains('/') || !AtomicFile::isTemporaryName(name)
            || !it.value().startsWith("korvel-reservation "))
            continue;
        const QList<QByteArray> lines = it.value().split('\n');
        // Read from the end: the last "reserving" or "refused" line decides. If it names another
        // file or is a refusal, the next record is tried. The empty piece after the final newline
        // matches neither prefix and is skipped.
        for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
            if (line->startsWith("reserving ") || line->startsWith("refused ")) {
                if (*line == noted)
                    return true;
                break;
            }
        }
    }
    return false;
}

}  // namespace

// Keys of both states are sorted and deduplicated, so faults come out in a stable order. Leftovers
// are counted in *leftovers whether or not allowLeftovers lets them pass.
QStringList faults(const Row &row, const QHash<QString, QByteArray> &before,
                   const QHash<QString, QByteArray> &after, const QHash<QString, QByteArray> &reference,
                   bool allowLeftovers, int *leftovers)
{
    QStringList out;
    QStringList keys = before.keys() + after.keys();
    keys.sort();
    keys.removeDuplicates();
    for (const QString &key : qAsConst(keys)) {
        const bool was = before.contains(key), is = after.contains(key);
        // Both present with equal bytes: unchanged. The key comes from the union, so "both absent"
        // cannot occur here.
        if (was == is && (!is || before.value(key) == after.value(key)))
            continue;  // as it was
        if (is && reference.contains(key) && isWhole(row, after.value(key), reference.value(key)))
            continue;  // the new, whole file
        if (!is && !reference.contains(key))
            continue;  // the new output has it no more either (moved, merged)
        // A new entry is a leftover when it is hidden and not in the reference, or when it is the
        // door's reservation.
        if (is && !was && ((!reference.contains(key) && hidden(key)) || doorsReservation(key, after))) {
            if (leftovers)
                ++*leftovers;
            if (allowLeftovers)
                continue;
            out << key + (hidden(key) ? " (temporary file left)" : " (the door's reservation left)");
            continue;
        }
        // What remains is a fault: removed though the reference keeps it, or present with bytes
        // that are neither the old ones nor whole.
        if (!is)
            out << key + " (gone)";
        else if (was)
            out << key + QStringLiteral(" (changed, %1 bytes, not whole)").arg(after.value(key).size());
        else
            out << key + QStringLiteral(" (new, %1 bytes, not whole)").arg(after.value(key).size());
    }
    // A folder that is a unit holds all of its files or none of its own.
    for (const QString &folder : row.wholeFolders) {
        // Lists the visible files under the folder, sorted, so listings compare as equal lists.
        const auto inside = [&](const QHash<QString, QByteArray> &state) {
            QStringList names;
            for (auto it = state.constBegin(); it != state.constEnd(); ++it) {
                if (it.key().startsWith(folder + '/') && !hidden(it.key()))
                    names << it.key();
            }
            names.sort();
            return names;
        };
        const QStringList now = inside(after), was = inside(before), whole = inside(reference);
        // Only names are compared here, since bytes were judged above. A listing equal to the old
        // one or to the reference's passes; any mix of the two does not.
        if (now != was && now != whole)
            out << QStringLiteral("%1 (%2 of its %3 files)").arg(folder).arg(now.size()).arg(whole.size());
    }
    return out;
}

// index counts every row, so shards split rows by position in rows(), and each process must
// register the same rows in the same order.
void rowTable()
{
    QTest::addColumn<QString>("name");
    int index = 0;
    for (const Row &r : rows()) {
        if (KorvelTest::ownsRow(index++))
            QTest::newRow(qPrintable(r.name)) << r.name;
    }
}

// The work folder is root/name, wiped and remade each time, so runs of a row never see each
// other's files.
QString freshWork(const Row &row, const QString &root)
{
    const QString work = root + "/" + row.name;
    prepareWork(row, work);
    return work;
}

void prepareWork(const Row &row, const QString &work)
{
    QDir(work).removeRecursively();
    QDir().mkpath(work);
    row.prepare(work);
}

namespace {

// The helper program serving runs (killwriter serve), one for each
// environment the runs were asked in; ended with the application.
struct Servers {
    QHash<QString, QProcess *> running;

    static Servers &instance()
    {
        static Servers servers;
        return servers;
    }
    // Servers are keyed by the whole environment, so runs asked in another environment get their
    // own. A server that has exited is deleted and replaced. Returns nullptr if none starts within
    // kWaitMs.
    QProcess *forEnvironment(const QProcessEnvironment &env)
    {
        const QString key = env.toStringList().join('\n');
        QProcess *p = running.value(key);
        if (p && p->state() == QProcess::Running)
            return p;
        delete p;
        running.remove(key);
        if (running.isEmpty())
            qAddPostRoutine(endHelpers);
        p = new QProcess;
        p->setProgram(QCoreApplication::applicationDirPath() + "/killwriter");
        p->setArguments({"serve"});
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start();
        if (!p->waitForStarted(KorvelTest::kWaitMs)) {
            delete p;
            return nullptr;
        }
        running.insert(key, p);
        return p;
    }
};

}  // namespace

// Closing a server's input ends its loop; one still running after timeoutMs is killed, so none
// outlives the tests.
void endHelpers()
{
    QHash<QString, QProcess *> &running = Servers::instance().running;
    for (QProcess *p : qAsConst(running)) {
        p->closeWriteChannel();  // its input ends: it exits
        if (!p->waitForFinished(KorvelTest::timeoutMs()))
            p->kill();
        p->waitForFinished(KorvelTest::kWaitMs);
        delete p;
    }
    running.clear();
}

// Protocol: one tab-joined request line (row, work, extra), then the server answers "pid N" for
// the writer's process, then output lines, and finally "ended ...". killAt 0 never kills, because
// lines is at least 1 once incremented, so it gives an undisturbed run.
Helper runHelper(const QString &row, const QString &work, int killAt, const QStringList &extra,
                 const QProcessEnvironment &env)
{
    Helper h;
    QProcess *p = Servers::instance().forEnvironment(env.isEmpty() ? QProcessEnvironment::systemEnvironment() : env);
    if (!p)
        return h;
    p->write((QStringList{row, work} + extra).join('\t').toUtf8() + '\n');
    pid_t pid = 0;
    for (bool ended = false; !ended;) {
        // No line within timeoutMs: the writer and the server are both killed, and the next run
        // starts a new server.
        if (!p->canReadLine() && !p->waitForReadyRead(KorvelTest::timeoutMs())) {
            // The server went, or the run hangs: neither is left for the next.
            if (pid > 0)
                ::kill(pid, SIGKILL);
            p->kill();
            p->waitForFinished(KorvelTest::kWaitMs);
            break;
        }
        while (p->canReadLine()) {
            const QByteArray line = p->readLine();
            if (line.startsWith("ended ")) {
                ended = true;
                break;
            }
            // Only the first pid line is taken, and it is kept out of output.
            if (pid == 0 && line.startsWith("pid ")) {
                pid = pid_t(line.mid(4).trimmed().toInt());
                continue;
            }
            h.output += QString::fromUtf8(line);
            // Kills after the killAt-th "step" line. Reading goes on to "ended", so the server is
            // idle before the next request is written.
            if (line.startsWith("step ") && ++h.lines == killAt && !h.killed && pid > 0) {
                ::kill(pid, SIGKILL);  // the server tells once it has ended
                h.killed = true;
            }
        }
    }
    return h;
}

// Takes the largest file that is new or changed against old. For 1000 bytes the limits are {0,
// 500, 999}, each short of the whole file. Nothing changed gives an empty list, which fullDisk
// rejects.
QList<qint64> fullDiskLimits(const QHash<QString, QByteArray> &old, const QHash<QString, QByteArray> &reference)
{
    qint64 largest = 0;
    for (auto it = reference.constBegin(); it != reference.constEnd(); ++it) {
        if (old.value(it.key()) != it.value())
            largest = qMax(largest, qint64(it.value().size()));
    }
    return largest > 0 ? QList<qint64>{0, largest / 2, largest - 1} : QList<qint64>{};
}

QStringList fullDiskRun(const Row &row, const QString &root, qint64 limit,
                        const QHash<QString, QByteArray> &reference)
{
    const QString work = freshWork(row, root);
    const QString output = row.output(work);
    const QHash<QString, QByteArray> before = snapshot(output);
    Outcome o;
    {
        // The limit holds for the whole process: the program's own settings
        // fail to save under it too. They are not what a row writes, and the
        // box that tells of it would wait for a click no test gives.
        SettingsStore *settings = Data::instance()->settings();  // made, with its handler, first
        // program keeps the previous handler: failures for files under work go on to it, and all
        // others are only logged.
        SettingsStore::FailureHandler program;
        program = SettingsStore::setFailureHandler([&](const QString &file, const QString &reason) {
            if (file.startsWith(work + '/') && program)
                program(file, reason);
            else
                qWarning().noquote() << "not saved while the disk is full:" << file << reason;
        });
        // Declared before full, so it runs after the limit is lifted: posted failure reports are
        // delivered while the wrapper is still installed, then the old handler returns.
        const auto restore = qScopeGuard([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);  // failures told on their way
            SettingsStore::setFailureHandler(program);
        });
        KorvelTest::DiskLimit full(limit);
        o = row.run(work, [] {});
        // A change of them while the disk is full, as a user may make; it
        // and whatever the run changed are saved before the disk has room.
        settings->setValue("LELwarnLow", int(limit % 50) + 1);
        KorvelTest::waitFor([settings] { return !settings->isSavePending(); });
    }
    // The message must give EFBIG's system reason and the output path in native form.
    const QString tooLarge = AtomicFile::systemReason(EFBIG);
    QStringList wrong;
    if (o.success)
        wrong << "reported as written";
    if (!o.message.contains(tooLarge) || !o.message.contains(QDir::toNativeSeparators(output)))
        wrong << "told: " + o.message;
    const auto named = [&](const QString &t) {
        return o.message.contains(AtomicFile::failureText(output + "/" + t, tooLarge));
    };
    // Rows with no targets skip this; otherwise at least one target must be named in failureText
    // form.
    if (!row.targets.isEmpty() && std::none_of(row.targets.begin(), row.targets.end(), named))
        wrong << "no target named: " + o.message;
    wrong += o.faults;
    const QHash<QString, QByteArray> after = snapshot(output);
    wrong += faults(row, before, after, reference);
    if (row.check)
        wrong += row.check(work);
    // Files reported one by one as written are whole.
    for (const QString &file : o.written) {
        const QString rel = QDir(output).relativeFilePath(file);
        if (!after.contains(rel) || !isWhole(row, after.value(rel), reference.value(rel)))
            wrong << file + " reported as written";
    }
    return wrong;
}

QList<int> killPoints(int lines, int most)
{
    QList<int> points;
    const int wanted = qMin(most, lines);
    for (int i = 0; i < wanted; ++i)
        points << 1 + (wanted > 1 ? i * (lines - 1) / (wanted - 1) : 0);
    while (!points.isEmpty() && points.size() < 3)
        points << points.last();
    return points;
}

Kill killAndRerun(const Row &row, const QString &root, int at, const QHash<QString, QByteArray> &reference)
{
    Kill k;
    const QString work = freshWork(row, root);
    const QString output = row.output(work);
    const QHash<QString, QByteArray> before = snapshot(output);
    k.killed = runHelper(row.name, work, at).killed;
    // reopen runs before the snapshot, so what a row does on its next start is part of what the
    // kill left.
    if (row.reopen)
        row.reopen(work);
    const QHash<QString, QByteArray> after = snapshot(output);
    k.afterKill = faults(row, before, after, reference, true, &k.leftovers);
    if (row.check)
        k.afterKill += row.check(work);
    // Only visible entries count, so a hidden temporary left by the kill still counts as keeping
    // the old output.
    k.kept = visible(after) == visible(before);

    // Again, undisturbed: whatever the kill left is made whole, and not one
    // temporary of the killed run is left anywhere below.
    AtomicFile::forgetRecentSweeps();  // the next run is a new process
    row.run(work, [] {});
    // The reference serves as both before and wanted state, and leftovers are not allowed, so any
    // temporary left by the killed run is a fault.
    k.afterRerun = faults(row, reference, snapshot(output), reference);
    if (row.check)
        k.afterRerun += row.check(work);
    return k;
}

// Makes the parent folders; true only if every byte was written.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A failed open gives empty bytes, the same as an empty file.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Cached under size and seed, so equal calls return the same bytes.
QByteArray noise(int size, quint32 seed)
{
    return once(QStringLiteral("noise %1 %2").arg(size).arg(seed), [=] {
        QByteArray out(size, Qt::Uninitialized);
        QRandomGenerator rng(seed);
        rng.fillRange(reinterpret_cast<quint32 *>(out.data()), size / 4);
        return out;
    });
}

// make runs only on a key's first request; results are kept for the life of the process.
QByteArray once(const QString &key, const std::function<QByteArray()> &make)
{
    static QHash<QString, QByteArray> made;
    auto it = made.find(key);
    if (it == made.end())
        it = made.insert(key, make());
    return *it;
}

// The key is the judge's name plus the SHA-256 of the bytes, so equal bytes are judged once per
// judge.
bool judgedOnce(const QString &judge, const QByteArray &bytes, const std::function<bool()> &judgeNow)
{
    static QHash<QByteArray, bool> verdicts;
    const QByteArray key = judge.toUtf8() + ' ' + QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    auto it = verdicts.find(key);
    if (it == verdicts.end())
        it = verdicts.insert(key, judgeNow());
    return *it;
}

// The bytes go to a temporary file with the given suffix, for tools that go by extension. A failed
// write, timeout or crash gives false; otherwise the exit code must be in codes.
bool toolAccepts(const QString &program, const QStringList &argsBeforeFile, const QByteArray &bytes,
                 const QString &suffix, const QList<int> &codes)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("judged" + suffix);
    if (!writeFile(file, bytes))
        return false;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, argsBeforeFile + QStringList(file));
    if (!p.waitForFinished(KorvelTest::timeoutMs()) || p.exitStatus() != QProcess::NormalExit)
        return false;
    return codes.contains(p.exitCode());
}

// Uses unzip -tqq, which tests the archive quietly; verdicts are cached by judgedOnce.
bool zipIsWhole(const QByteArray &bytes)
{
    // 1: warnings only, such as the head in front of an exchange archive.
    return judgedOnce("unzip", bytes, [&] { return toolAccepts("unzip", {"-tqq"}, bytes, ".zip", {0, 1}); });
}

}  // namespace Safety
