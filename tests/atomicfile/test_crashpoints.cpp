// The door's crash-point matrix (crashpoints.h): each operation of the door
// dies at each of its steps, under each kind of file system the door tells
// apart, and the next run finds the user's files whole, every name old, new
// or free, and nothing of the door's left. The matrix and its counts are
// printed at the end.
#include <QDir>
#include <QFile>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>

#include "atomicfile/atomicfile.h"
#include "atomicfile/batch.h"
#include "crashpoints.h"
#include "support/testkit.h"

using namespace CrashPoints;
using AtomicFile::Batch;
using Step = AtomicFile::Steps::Kind;

namespace {

// Bytes of a given size that tell where they were cut. The large ones are
// made once and shared: every step's children and checks ask for them again,
// and under the sanitizers each fresh large block is a fresh mapping.
QByteArray content(int size, char seed)
{
    static QHash<QPair<int, char>, QByteArray> made;
    constexpr int Shared = 64 * 1024;
    if (size >= Shared) {
        const auto it = made.constFind({size, seed});
        if (it != made.constEnd())
            return *it;
    }
    QByteArray out(size, Qt::Uninitialized);
    char *bytes = out.data();
    // The pattern repeats every 7 * 23 bytes: the rest is copies of it.
    const int period = qMin(size, 7 * 23);
    for (int i = 0; i < period; ++i)
        bytes[i] = char(seed + (i / 7) % 23);
    for (int filled = period; filled < size;) {
        const int n = qMin(filled, size - filled);
        std::memcpy(bytes + filled, bytes, size_t(n));
        filled += n;
    }
    if (size >= Shared)
        made.insert({size, seed}, out);
    return out;
}

Answer writeAnswer(bool ok, int err, const QString &reason)
{
    if (ok)
        return {Answer::Done, QStringLiteral("written")};
    return {err == EEXIST ? Answer::Taken : Answer::Failed, reason};
}

// A file written in three blocks, so its writes are steps of their own.
Answer writeFile(const QString &path, AtomicFile::Mode mode, char seed)
{
    AtomicFile::Writer w(path, mode);
    if (!w.open())
        return writeAnswer(false, w.osError(), w.reason());
    const QByteArray bytes = content(600 * 1000, seed);
    for (int at = 0; at < bytes.size(); at += 200 * 1000)
        w.write(bytes.constData() + at, 200 * 1000);
    const bool ok = w.commit();
    return writeAnswer(ok, w.osError(), w.reason());
}

// A folder as a log copy makes it: its files unsynced, one copied.
Answer assemble(const QString &dir, const QString &name)
{
    AtomicFile::Folder f(dir + QLatin1Char('/') + name);
    if (!f.open())
        return writeAnswer(false, f.osError(), f.reason());
    for (const QString &file : {QStringLiteral("KORVEL.LOG"), QStringLiteral("data.bin")}) {
        AtomicFile::Writer w(f.path() + QLatin1Char('/') + file);
        w.setSynced(false);
        if (!w.open() || w.write(content(3000, file.at(0).toLatin1())) != 3000 || !w.commit())
            return {Answer::Failed, w.reason()};
    }
    QString sourceError, targetError;
    if (!AtomicFile::copy(dir + QStringLiteral("/notes.txt"), f.path() + QStringLiteral("/notes.txt"),
                          AtomicFile::Mode::NoReplace, &sourceError, &targetError, false))
        return {Answer::Failed, sourceError + targetError};
    const bool ok = f.commit();
    return writeAnswer(ok, f.osError(), f.reason());
}

// The batch's answer: done when every item has its name, taken when some
// stood taken and none failed.
Answer batchAnswer(Batch &b, bool committed, int items)
{
    int named = 0, taken = 0;
    QStringList failed;
    for (int i = 0; i < items; ++i) {
        named += b.state(i) == Batch::Named;
        taken += b.state(i) == Batch::Taken;
        for (const Batch::Failure &f : b.failures(i))
            failed << f.path + QStringLiteral(": ") + f.reason;
    }
    if (!committed || !failed.isEmpty())
        return {Answer::Failed, failed.join(QStringLiteral("; ")) + b.reason()};
    if (named == items)
        return {Answer::Done, QStringLiteral("%1 named").arg(named)};
    return {Answer::Taken, QStringLiteral("%1 named, %2 taken").arg(named).arg(taken)};
}

// Five files named <prefix>0.. in a batch that syncs (and names the items
// closed so far) after every second item, as after every GB; committed, or
// cancelled after the last.
Answer syncedBatch(const QString &dir, char prefix, bool cancel)
{
    Batch::setSyncBytes(1000);
    Batch b(dir);
    if (!b.open())
        return Answer{Answer::Failed, b.reason()};
    for (int i = 0; i < 5; ++i)
        b.addFile(QStringLiteral("%1%2").arg(QLatin1Char(prefix)).arg(i), content(600, char(prefix + i)));
    if (cancel)
        return Answer{Answer::Done, QStringLiteral("cancelled, %1 kept").arg(b.cancel())};
    const bool ok = b.commit();
    return batchAnswer(b, ok, 5);
}

Batch::Source blocks(int count, int size, char seed)
{
    auto given = std::make_shared<int>(0);
    return [=](char *data, qint64 max, QString *) -> qint64 {
        if (*given == count)
            return 0;
        const QByteArray b = content(int(qMin<qint64>(size, max)), char(seed + *given));
        std::memcpy(data, b.constData(), size_t(b.size()));
        ++*given;
        return b.size();
    };
}

// One answer for several writes: failed where one failed, taken where a
// name stood taken.
Answer together(const std::vector<Answer> &answers)
{
    Answer out{Answer::Done, QString()};
    QStringList said;
    for (const Answer &a : answers) {
        said << a.said;
        if (a.status == Answer::Failed)
            out.status = Answer::Failed;
        else if (a.status == Answer::Taken && out.status == Answer::Done)
            out.status = Answer::Taken;
    }
    out.said = said.join(QStringLiteral("; "));
    return out;
}

QStringList world(const QString &dir, const Kind &)
{
    userWorld(dir);
    return {};
}

bool exists(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// The temporaries made since before: the door's leftovers.
QStringList madeSince(const QString &dir, const QStringList &before, const QStringList &names)
{
    QStringList made;
    for (const QString &e : QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (!before.contains(e) && !names.contains(e) && AtomicFile::isTemporaryName(e))
            made << e;
    }
    return made;
}

// What killed writers leave in dir, each killed at a step of its own: a
// file's temporary, a staging folder of files, a folder set aside, a name
// reserved (where renames cannot refuse a taken name) or a temporary, a
// finished folder that kept its mark, a folder put back that kept its
// mark, a folder's reservation that kept its mark (and one the user then
// put a file into), and a batch's staging folder. Aged where the kind's
// sweeps wait.
QStringList killedWriters(const QString &dir, const Kind &kind, bool marksInFolders)
{
    QDir().mkpath(dir);
    const QStringList before = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    inChild(kind, [&] {
        dieAt(Step::Rename, QStringLiteral("/plan.zfp"));
        (void)writeFile(dir + QStringLiteral("/plan.zfp"), AtomicFile::Mode::Replace, 'p');
    });
    inChild(kind, [&] {
        dieAt(Step::Rename, QStringLiteral("/log2"));
        AtomicFile::Folder f(dir + QStringLiteral("/log2"));
        if (f.open()) {
            for (int i = 0; i < 6; ++i)
                (void)AtomicFile::write(f.path() + QStringLiteral("/F%1").arg(i), content(100, char('a' + i)));
            (void)f.commit();
        }
    });
    putFolder(dir + QStringLiteral("/log3"), {QStringLiteral("KORVEL.LOG"), QStringLiteral("half.bin")});
    inChild(kind, [&] {
        AtomicFile::Aside aside;
        (void)aside.take(dir + QStringLiteral("/log3"));
    });
    inChild(kind, [&] {
        dieAt(Step::Rename, QStringLiteral("/photo.jpg"));
        (void)writeFile(dir + QStringLiteral("/photo.jpg"), AtomicFile::Mode::NoReplace, 'j');
    });
    // (Marks left inside folders go when those folders are swept.)
    if (marksInFolders) {
        inChild(kind, [&] {
            dieAt(Step::Unlink, QStringLiteral("/done/.korvel-staging"));
            AtomicFile::Folder f(dir + QStringLiteral("/done"));
            if (f.open() && AtomicFile::write(f.path() + QStringLiteral("/A"), QByteArray("a")))
                (void)f.commit();
        });
        putFolder(dir + QStringLiteral("/log4"), {QStringLiteral("KORVEL.LOG")});
        inChild(kind, [&] {
            dieAt(Step::Unlink, QStringLiteral("/log4/.korvel-aside"));
            AtomicFile::Aside aside;
            if (aside.take(dir + QStringLiteral("/log4")))
                (void)aside.restore();
        });
    }
    inChild(kind, [&] {
        // Few enough items to be named one after the other: where names
        // are taken several at once, which others were taken before the
        // death would vary from run to run.
        dieAt(Step::Rename, QStringLiteral("/b1"));
        Batch b(dir);
        if (b.open()) {
            for (int i = 0; i < 12; ++i)
                b.addFile(QStringLiteral("b%1").arg(i), content(50, char('k' + i % 5)));
            (void)b.commit();
        }
    });
    // Where names are reserved (no rename flags, no hard links), a folder's
    // reservation that still holds its mark: the next sweep discards it.
    // (Last, through renameNoReplace, which sweeps nothing before it: a
    // writer sweeps the folder as it starts.)
    if (kind.mounted || (kind.lacks.noRenameFlags && kind.lacks.noHardLinks)) {
        putFolder(dir + QStringLiteral("/moving"), {QStringLiteral("KORVEL.LOG")});
        inChild(kind, [&] {
            dieAt(Step::Unlink, QStringLiteral("/log5/.korvel-reservation"));
            (void)AtomicFile::renameNoReplace(dir + QStringLiteral("/moving"), dir + QStringLiteral("/log5"));
        });
        // And one the user has since put a file into: only its mark goes.
        putFolder(dir + QStringLiteral("/moving6"), {QStringLiteral("KORVEL.LOG")});
        inChild(kind, [&] {
            dieAt(Step::Unlink, QStringLiteral("/log6/.korvel-reservation"));
            (void)AtomicFile::renameNoReplace(dir + QStringLiteral("/moving6"), dir + QStringLiteral("/log6"));
        });
        put(dir + QStringLiteral("/log6/notes.txt"), "the user's notes");
    }
    if (kind.aged)
        age(dir);
    QStringList left = madeSince(dir, before, {QStringLiteral("log3"), QStringLiteral("done"), QStringLiteral("log4")});
    if (exists(dir + QStringLiteral("/log5/.korvel-reservation")))
        left << QStringLiteral("log5");
    return left;
}

// A folder moved aside and put back, as when its replacement failed.
Answer takenAsideAndPutBack(const QString &path)
{
    AtomicFile::Aside aside;
    if (!aside.take(path))
        return Answer{Answer::Failed, AtomicFile::systemReason(errno)};
    return aside.restore() ? Answer{Answer::Done, QStringLiteral("put back")}
                           : Answer{Answer::Failed, AtomicFile::systemReason(errno)};
}

std::vector<Operation> doorOperations()
{
    std::vector<Operation> ops;
    const QString plan = QStringLiteral("plan.zfp");

    ops.push_back({QStringLiteral("Writer, replacing"),
                   [](const QString &dir, const Kind &k) {
                       put(dir + QStringLiteral("/plan.zfp"), "the old plan");
                       return world(dir, k);
                   },
                   [](const QString &dir) {
                       return writeFile(dir + QStringLiteral("/plan.zfp"), AtomicFile::Mode::Replace, 'n');
                   },
                   {plan}, {}, {}});
    ops.push_back({QStringLiteral("Writer, new name only"), world,
                   [](const QString &dir) {
                       return writeFile(dir + QStringLiteral("/photo.jpg"), AtomicFile::Mode::NoReplace, 'n');
                   },
                   {QStringLiteral("photo.jpg")}, {}, {}});
    ops.push_back({QStringLiteral("Writer, onto a user's empty file"), world,
                   [](const QString &dir) {
                       return writeFile(dir + QStringLiteral("/empty.txt"), AtomicFile::Mode::NoReplace, 'n');
                   },
                   {}, {}, {}});
    // A series of files whose folder is synced once, by their caller, after
    // the last (as a converter writes its targets).
    ops.push_back({QStringLiteral("Writers, the folder synced by their caller"),
                   [](const QString &dir, const Kind &k) {
                       put(dir + QStringLiteral("/plan.zfp"), "the old plan");
                       return world(dir, k);
                   },
                   [](const QString &dir) {
                       const QList<QPair<QString, AtomicFile::Mode>> files = {
                           {QStringLiteral("plan.zfp"), AtomicFile::Mode::Replace},
                           {QStringLiteral("photo.jpg"), AtomicFile::Mode::NoReplace},
                           {QStringLiteral("scene.jpg"), AtomicFile::Mode::Replace}};
                       bool taken = false;  // a name the killed run had taken stays
                       for (const auto &file : files) {
                           AtomicFile::Writer w(dir + QLatin1Char('/') + file.first, file.second);
                           w.setFolderSynced(false);
                           if (!w.open() || w.write(content(200 * 1000, file.first.at(0).toLatin1())) != 200 * 1000
                               || !w.commit()) {
                               if (w.osError() != EEXIST)
                                   return writeAnswer(false, w.osError(), w.reason());
                               taken = true;
                           }
                       }
                       if (!AtomicFile::syncFolder(dir))
                           return Answer{Answer::Failed, AtomicFile::systemReason(errno)};
                       return taken ? Answer{Answer::Taken, QStringLiteral("written but a name taken, folder synced")}
                                    : Answer{Answer::Done, QStringLiteral("written, folder synced")};
                   },
                   {plan, QStringLiteral("photo.jpg"), QStringLiteral("scene.jpg")}, {}, {}});
    ops.push_back({QStringLiteral("copy"),
                   [](const QString &dir, const Kind &k) {
                       put(dir + QStringLiteral("/source.bin"), content(300 * 1000, 's'));
                       return world(dir, k);
                   },
                   [](const QString &dir) {
                       QString sourceError, targetError;
                       const bool ok = AtomicFile::copy(dir + QStringLiteral("/source.bin"), dir + QStringLiteral("/copy.bin"),
                                                        AtomicFile::Mode::NoReplace, &sourceError, &targetError);
                       return writeAnswer(ok, targetError == AtomicFile::systemReason(EEXIST) ? EEXIST : 0,
                                          sourceError + targetError);
                   },
                   {QStringLiteral("copy.bin")}, {}, {}});
    ops.push_back({QStringLiteral("copy, unsynced, replacing"),
                   [](const QString &dir, const Kind &k) {
                       put(dir + QStringLiteral("/source.bin"), content(300 * 1000, 's'));
                       put(dir + QStringLiteral("/copy.bin"), "the old copy");
                       return world(dir, k);
                   },
                   [](const QString &dir) {
                       QString sourceError, targetError;
                       const bool ok = AtomicFile::copy(dir + QStringLiteral("/source.bin"), dir + QStringLiteral("/copy.bin"),
                                                        AtomicFile::Mode::Replace, &sourceError, &targetError, false);
                       return writeAnswer(ok, 0, sourceError + targetError);
                   },
                   {QStringLiteral("copy.bin")}, {}, {}});
    ops.push_back({QStringLiteral("Folder"), world, [](const QString &dir) { return assemble(dir, QStringLiteral("log")); },
                   {QStringLiteral("log")}, {}, {}});
    // The same three folders down, where the next run's sweep reaches the
    // folder it stands in but not into it (as a log copy sweeps only the
    // logs folder): the operation that finished it takes its mark out.
    ops.push_back({QStringLiteral("Folder, its folder swept, not itself"),
                   [](const QString &dir, const Kind &k) {
                       QDir().mkpath(dir + QStringLiteral("/a/b/c"));
                       return world(dir, k);
                   },
                   [](const QString &dir) { return assemble(dir, QStringLiteral("a/b/c/log")); },
                   {QStringLiteral("a/b/c/log")}, {}, {}});
    // The same with its writer stalled, before its reservation's mark goes,
    // past the time a record proves a reservation by (a loaded machine, a
    // slow stick): the folder left empty under the name until the rename
    // is the door's by the record's line saying so.
    Operation stalled{QStringLiteral("Folder, stalled before its rename"), world,
                      [](const QString &dir) { return assemble(dir, QStringLiteral("log")); },
                      {QStringLiteral("log")}, {}, {}};
    stalled.stallKind = Step::Unlink;
    stalled.stallAt = QStringLiteral("/log/.korvel-reservation");
    stalled.stallSeconds = 4.5;
    ops.push_back(stalled);
    // Folders made on the way to a file (a log written into a flight's
    // folder that is not there yet), below one that is.
    Operation onTheWay{QStringLiteral("makeFolders, then a file in them"),
                       [](const QString &dir, const Kind &k) {
                           QDir().mkpath(dir + QStringLiteral("/a"));
                           return world(dir, k);
                       },
                       [](const QString &dir) {
                           const QString why = AtomicFile::makeFolders(dir, dir + QStringLiteral("/a/b/c"));
                           if (!why.isEmpty())
                               return Answer{Answer::Failed, why};
                           const AtomicFile::Written w =
                               AtomicFile::write(dir + QStringLiteral("/a/b/c/flight.log"), content(3000, 'r'));
                           return w ? Answer{Answer::Done, QStringLiteral("written")} : Answer{Answer::Failed, w.reason};
                       },
                       {QStringLiteral("a/b/c/flight.log")}, {}, {}};
    onTheWay.folders = QStringList{QStringLiteral("a/b")};
    ops.push_back(onTheWay);
    ops.push_back({QStringLiteral("Batch, files"), world,
                   [](const QString &dir) {
                       Batch b(dir);
                       if (!b.open())
                           return Answer{Answer::Failed, b.reason()};
                       for (int i = 0; i < 4; ++i)
                           b.addFile(QStringLiteral("a%1").arg(i), content(100 + i, char('a' + i)));
                       const bool ok = b.commit();
                       return batchAnswer(b, ok, 4);
                   },
                   {QStringLiteral("a0"), QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("a3")}, {}, {}});
    ops.push_back({QStringLiteral("Batch, folders"), world,
                   [](const QString &dir) {
                       Batch b(dir);
                       if (!b.open())
                           return Answer{Answer::Failed, b.reason()};
                       const int one = b.addFolder(QStringLiteral("f1"), {{QStringLiteral("KORVEL.LOG"), content(200, 'l')},
                                                                         {QStringLiteral("data.bin"), content(300, 'd')}});
                       b.close(one);
                       const int two = b.addFolder(QStringLiteral("f2"), {{QStringLiteral("p.zpt"), content(100, 'p')}});
                       b.addFiles(two, {{QStringLiteral("1.jpg"), content(400, 'j')}});
                       b.close(two);
                       const bool ok = b.commit();
                       return batchAnswer(b, ok, 2);
                   },
                   {QStringLiteral("f1"), QStringLiteral("f2")}, {}, {}});
    ops.push_back({QStringLiteral("Batch, streamed"), world,
                   [](const QString &dir) {
                       Batch b(dir);
                       if (!b.open())
                           return Answer{Answer::Failed, b.reason()};
                       QString why;
                       const int file = b.addStreamed(QStringLiteral("m.jpg"));
                       b.stream(file, QString(), blocks(3, 100 * 1000, 'm'), &why);
                       b.close(file);
                       const int folder = b.addFolder(QStringLiteral("P"));
                       b.stream(folder, QStringLiteral("1.jpg"), blocks(2, 100 * 1000, 'q'), &why);
                       b.close(folder);
                       const bool ok = b.commit();
                       return batchAnswer(b, ok, 2);
                   },
                   {QStringLiteral("m.jpg"), QStringLiteral("P")}, {}, {}});
    ops.push_back({QStringLiteral("Batch, across its syncs"), world,
                   [](const QString &dir) { return syncedBatch(dir, 'g', false); },
                   {QStringLiteral("g0"), QStringLiteral("g1"), QStringLiteral("g2"), QStringLiteral("g3"),
                    QStringLiteral("g4")},
                   {}, {}});
    // Enough items that, where each name costs a round trip (FUSE, a
    // share), they are named on the pool, several at once.
    QStringList many;
    for (int i = 0; i < 20; ++i)
        many << QStringLiteral("h%1").arg(i);
    ops.push_back({QStringLiteral("Batch, named several at once"), world,
                   [many](const QString &dir) {
                       Batch b(dir);
                       if (!b.open())
                           return Answer{Answer::Failed, b.reason()};
                       for (int i = 0; i < many.size() - 1; ++i)
                           b.addFile(many.at(i), content(100 + i, char('h' + i % 7)));
                       const int folder = b.addFolder(many.last(), {{QStringLiteral("KORVEL.LOG"), content(200, 'l')}});
                       b.close(folder);
                       const bool ok = b.commit();
                       return batchAnswer(b, ok, many.size());
                   },
                   many, {}, {}});
    // Logs as an import brings them onto a stick: folders holding files,
    // named on the pool, each record covering several, a user's empty
    // folder put at each name left free after a death.
    QStringList logs;
    for (int i = 0; i < 17; ++i)
        logs << QStringLiteral("log%1").arg(i);
    Operation imported{QStringLiteral("Batch, logs named side by side"), world,
                       [logs](const QString &dir) {
                           Batch b(dir);
                           if (!b.open())
                               return Answer{Answer::Failed, b.reason()};
                           for (int i = 0; i < logs.size(); ++i) {
                               std::vector<Batch::File> files{{QStringLiteral("KORVEL.LOG"), content(200 + i, char('l' + i % 5))}};
                               if (i == 0)
                                   files.push_back({QStringLiteral("KORVEL.IFO"), content(50, 'i')});
                               b.close(b.addFolder(logs.at(i), std::move(files)));
                           }
                           const bool ok = b.commit();
                           return batchAnswer(b, ok, logs.size());
                       },
                       logs, {}, {}};
    imported.usersEmpties = true;
    ops.push_back(imported);
    // The same, the writer stalled between noting a log's name and making
    // its folder, past the time a record proves a reservation by (the
    // folder's times made older by that much), and killed once the folder
    // is said emptied (before anything moves in): the folder is the door's
    // by the record's line. A log of two files moves in as its staged
    // folder, one of one file as that file. The third stalls 25 s there (a
    // loaded machine, a slow stick; aged so, a few seconds within the time)
    // and is killed right after its folder is made, before that line: then
    // its time proves it.
    Operation stalledLogs{QStringLiteral("Batch, logs, stalled before their folders"), world,
                          [](const QString &dir) {
                              Batch b(dir);
                              if (!b.open())
                                  return Answer{Answer::Failed, b.reason()};
                              b.close(b.addFolder(QStringLiteral("s1"), {{QStringLiteral("KORVEL.LOG"), content(300, 's')},
                                                                          {QStringLiteral("KORVEL.IFO"), content(50, 'i')}}));
                              b.close(b.addFolder(QStringLiteral("s2"), {{QStringLiteral("KORVEL.LOG"), content(200, 't')}}));
                              b.close(b.addFolder(QStringLiteral("s3"), {{QStringLiteral("KORVEL.LOG"), content(100, 'u')}}));
                              const bool ok = b.commit();
                              return batchAnswer(b, ok, 3);
                          },
                          {QStringLiteral("s1"), QStringLiteral("s2"), QStringLiteral("s3")}, {}, {}};
    stalledLogs.stalls = {{Step::Reserve, QStringLiteral("/s1"), Step::Rename, QStringLiteral("/s1"), 45},
                          {Step::Reserve, QStringLiteral("/s2"), Step::Rename, QStringLiteral("/s2/KORVEL.LOG"), 45},
                          {Step::Reserve, QStringLiteral("/s3"), Step::Mark, QString(), 25}};
    ops.push_back(stalledLogs);
    // The other side of that time, a few seconds past it: the writer stalled
    // longer (aged 35 s) and killed once its folder is made, before the
    // record says it is its own. The empty folder then stays, as one the
    // user made there after the kill would; and so do the user's empty
    // folders put 35 s after a death at the names it was reserving.
    Operation pastTheTime{QStringLiteral("Batch, logs, stalled past the time before their folders"), world,
                          [](const QString &dir) {
                              Batch b(dir);
                              if (!b.open())
                                  return Answer{Answer::Failed, b.reason()};
                              b.close(b.addFolder(QStringLiteral("t1"), {{QStringLiteral("KORVEL.LOG"), content(300, 's')},
                                                                          {QStringLiteral("KORVEL.IFO"), content(50, 'i')}}));
                              b.close(b.addFolder(QStringLiteral("t2"), {{QStringLiteral("KORVEL.LOG"), content(200, 't')}}));
                              const bool ok = b.commit();
                              return batchAnswer(b, ok, 2);
                          },
                          {QStringLiteral("t1"), QStringLiteral("t2")}, {}, {}};
    pastTheTime.stalls = {{Step::Reserve, QStringLiteral("/t1"), Step::Mark, QString(), 35, true},
                          {Step::Reserve, QStringLiteral("/t2"), Step::Mark, QString(), 35, true}};
    pastTheTime.usersEmpties = true;
    pastTheTime.usersLater = 35;
    ops.push_back(pastTheTime);
    // As a log copy replaces a half copy: the new folder assembled, the old
    // one put aside, the new one named, the old one removed.
    ops.push_back({QStringLiteral("Aside, replacing a folder"),
                   [](const QString &dir, const Kind &k) {
                       putFolder(dir + QStringLiteral("/log"), {QStringLiteral("KORVEL.LOG"), QStringLiteral("half.bin")});
                       return world(dir, k);
                   },
                   [](const QString &dir) {
                       const QString target = dir + QStringLiteral("/log");
                       AtomicFile::Folder f(target);
                       if (!f.open() || !AtomicFile::write(f.path() + QStringLiteral("/KORVEL.LOG"), content(500, 'L')))
                           return Answer{Answer::Failed, f.reason()};
                       AtomicFile::Aside aside;
                       if (!aside.take(target))
                           return Answer{Answer::Failed, AtomicFile::systemReason(errno)};
                       if (!f.commit()) {
                           const Answer a{Answer::Failed, f.reason()};
                           if (!aside.restore())
                               return Answer{Answer::Failed, a.said + QStringLiteral(", not put back")};
                           return a;
                       }
                       return aside.remove() ? Answer{Answer::Done, QStringLiteral("replaced")}
                                             : Answer{Answer::Failed, QStringLiteral("the old folder stays aside")};
                   },
                   {}, {QStringLiteral("log")}, {}});
    ops.push_back({QStringLiteral("Aside, put back"),
                   [](const QString &dir, const Kind &k) {
                       putFolder(dir + QStringLiteral("/log"), {QStringLiteral("KORVEL.LOG"), QStringLiteral("half.bin")});
                       return world(dir, k);
                   },
                   [](const QString &dir) { return takenAsideAndPutBack(dir + QStringLiteral("/log")); },
                   {}, {QStringLiteral("log")}, {}});
    // The next run's sweep reaches the folder it stands in, not into it.
    ops.push_back({QStringLiteral("Aside, put back, its folder swept, not itself"),
                   [](const QString &dir, const Kind &k) {
                       putFolder(dir + QStringLiteral("/a/b/c/log"), {QStringLiteral("KORVEL.LOG")});
                       return world(dir, k);
                   },
                   [](const QString &dir) { return takenAsideAndPutBack(dir + QStringLiteral("/a/b/c/log")); },
                   {}, {QStringLiteral("a/b/c/log")}, {}});
    ops.push_back({QStringLiteral("Aside, a file removed"),
                   [](const QString &dir, const Kind &k) {
                       put(dir + QStringLiteral("/old.bin"), "the old file");
                       return world(dir, k);
                   },
                   [](const QString &dir) {
                       if (!exists(dir + QStringLiteral("/old.bin")))
                           return Answer{Answer::Done, QStringLiteral("nothing to remove")};
                       AtomicFile::Aside aside;
                       if (!aside.take(dir + QStringLiteral("/old.bin")))
                           return Answer{Answer::Failed, AtomicFile::systemReason(errno)};
                       return aside.remove() ? Answer{Answer::Done, QStringLiteral("removed")}
                                             : Answer{Answer::Failed, QStringLiteral("stays aside")};
                   },
                   {QStringLiteral("old.bin")}, {}, {}});
    for (const bool folder : {false, true}) {
        const QString from = folder ? QStringLiteral("a-log") : QStringLiteral("a.bin");
        const QString to = folder ? QStringLiteral("b-log") : QStringLiteral("b.bin");
        ops.push_back({folder ? QStringLiteral("renameNoReplace, a folder") : QStringLiteral("renameNoReplace, a file"),
                       [=](const QString &dir, const Kind &k) {
                           if (folder)
                               putFolder(dir + QLatin1Char('/') + from, {QStringLiteral("KORVEL.LOG")});
                           else
                               put(dir + QLatin1Char('/') + from, "moved");
                           return world(dir, k);
                       },
                       [=](const QString &dir) {
                           if (!exists(dir + QLatin1Char('/') + from) && exists(dir + QLatin1Char('/') + to))
                               return Answer{Answer::Done, QStringLiteral("moved before")};
                           if (AtomicFile::renameNoReplace(dir + QLatin1Char('/') + from, dir + QLatin1Char('/') + to))
                               return Answer{Answer::Done, QStringLiteral("moved")};
                           return writeAnswer(false, errno, AtomicFile::systemReason(errno));
                       },
                       {}, {}, {{from, to}}});
    }
    // Abandoned writes: the old file stays, nothing new takes a name.
    ops.push_back({QStringLiteral("Writer, cancelled"),
                   [](const QString &dir, const Kind &k) {
                       put(dir + QStringLiteral("/plan.zfp"), "the old plan");
                       return world(dir, k);
                   },
                   [](const QString &dir) {
                       AtomicFile::Writer w(dir + QStringLiteral("/plan.zfp"));
                       if (!w.open())
                           return writeAnswer(false, w.osError(), w.reason());
                       for (int i = 0; i < 3; ++i)
                           w.write(content(200 * 1000, char('c' + i)));
                       w.cancel();
                       return Answer{Answer::Done, QStringLiteral("cancelled")};
                   },
                   {plan}, {}, {}});
    ops.push_back({QStringLiteral("Folder, cancelled"), world,
                   [](const QString &dir) {
                       AtomicFile::Folder f(dir + QStringLiteral("/log"));
                       if (!f.open())
                           return writeAnswer(false, f.osError(), f.reason());
                       for (const QString &file : {QStringLiteral("KORVEL.LOG"), QStringLiteral("data.bin")}) {
                           if (!AtomicFile::write(f.path() + QLatin1Char('/') + file, content(3000, 'f')))
                               return Answer{Answer::Failed, file};
                       }
                       f.cancel();
                       return Answer{Answer::Done, QStringLiteral("cancelled")};
                   },
                   {QStringLiteral("log")}, {}, {}});
    // Named at a sync after every second item (on local disks), then
    // cancelled: those keep their names.
    ops.push_back({QStringLiteral("Batch, cancelled"), world,
                   [](const QString &dir) { return syncedBatch(dir, 'c', true); },
                   {QStringLiteral("c0"), QStringLiteral("c1"), QStringLiteral("c2"), QStringLiteral("c3"),
                    QStringLiteral("c4")},
                   {}, {}});
    ops.push_back({QStringLiteral("Batch::commitTogether"),
                   [](const QString &dir, const Kind &k) {
                       QDir().mkpath(dir + QStringLiteral("/a"));
                       QDir().mkpath(dir + QStringLiteral("/b"));
                       return world(dir, k);
                   },
                   [](const QString &dir) {
                       Batch a(dir + QStringLiteral("/a")), b(dir + QStringLiteral("/b"));
                       if (!a.open() || !b.open())
                           return Answer{Answer::Failed, a.reason() + b.reason()};
                       for (int i = 0; i < 3; ++i) {
                           a.addFile(QStringLiteral("x%1").arg(i), content(100 + i, char('x' + i)));
                           b.addFile(QStringLiteral("y%1").arg(i), content(200 + i, char('a' + i)));
                       }
                       Batch::commitTogether({&a, &b});
                       return together({batchAnswer(a, !a.cancelled(), 3), batchAnswer(b, !b.cancelled(), 3)});
                   },
                   {QStringLiteral("a/x0"), QStringLiteral("a/x1"), QStringLiteral("a/x2"), QStringLiteral("b/y0"),
                    QStringLiteral("b/y1"), QStringLiteral("b/y2")},
                   {}, {}});
    // A link at the name stays; the file it leads to is replaced whole.
    Operation linked{QStringLiteral("Writer, through a symbolic link"),
                     [](const QString &dir, const Kind &k) {
                         putFolder(dir + QStringLiteral("/plans"), {});
                         put(dir + QStringLiteral("/plans/real.zfp"), "the old plan");
                         QFile::link(QStringLiteral("plans/real.zfp"), dir + QStringLiteral("/plan.zfp"));
                         return world(dir, k);
                     },
                     [](const QString &dir) {
                         return writeFile(dir + QStringLiteral("/plan.zfp"), AtomicFile::Mode::Replace, 'n');
                     },
                     {QStringLiteral("plans/real.zfp")}, {}, {}};
    linked.links = true;
    ops.push_back(linked);
    // Every way of taking a new name, with a user's empty file and folder at
    // names of a batch from the start, and a user's empty file or folder put
    // at each name left free after the death: the next run leaves them.
    Operation empties{QStringLiteral("New names, a user's empty entries at them"),
                      [](const QString &dir, const Kind &k) {
                          put(dir + QStringLiteral("/source.bin"), content(1000, 's'));
                          put(dir + QStringLiteral("/n1"), QByteArray());
                          QDir().mkdir(dir + QStringLiteral("/nf1"));
                          return world(dir, k);
                      },
                      [](const QString &dir) {
                          std::vector<Answer> answers;
                          answers.push_back(writeFile(dir + QStringLiteral("/photo.jpg"), AtomicFile::Mode::NoReplace, 'n'));
                          QString sourceError, targetError;
                          const bool copied = AtomicFile::copy(dir + QStringLiteral("/source.bin"), dir + QStringLiteral("/copy.bin"),
                                                               AtomicFile::Mode::NoReplace, &sourceError, &targetError);
                          answers.push_back(writeAnswer(copied, targetError == AtomicFile::systemReason(EEXIST) ? EEXIST : 0,
                                                        sourceError + targetError));
                          answers.push_back(assemble(dir, QStringLiteral("log")));
                          Batch b(dir);
                          if (!b.open())
                              return Answer{Answer::Failed, b.reason()};
                          for (int i = 0; i < 3; ++i)
                              b.addFile(QStringLiteral("n%1").arg(i), content(100 + i, char('n' + i)));
                          for (int i = 1; i < 3; ++i)
                              b.close(b.addFolder(QStringLiteral("nf%1").arg(i), {{QStringLiteral("KORVEL.LOG"), content(200, 'l')}}));
                          const bool ok = b.commit();
                          answers.push_back(batchAnswer(b, ok, 5));
                          return together(answers);
                      },
                      {QStringLiteral("photo.jpg"), QStringLiteral("copy.bin"), QStringLiteral("log"), QStringLiteral("n0"),
                       QStringLiteral("n2"), QStringLiteral("nf2")},
                      {}, {}};
    empties.usersEmpties = true;
    ops.push_back(empties);
    // A user's empty entry made at a name in the moment the door reserves
    // it: the exclusive create finds it, the record says the name was
    // refused, and the next sweep leaves it to the user, whatever the
    // record's time says.
    Operation racing{QStringLiteral("New names, a user's entries made as the door reserves them"), world,
                     [](const QString &dir) {
                         std::vector<Answer> answers;
                         answers.push_back(writeFile(dir + QStringLiteral("/photo.jpg"), AtomicFile::Mode::NoReplace, 'n'));
                         answers.push_back(assemble(dir, QStringLiteral("log")));
                         Batch b(dir);
                         if (!b.open())
                             return Answer{Answer::Failed, b.reason()};
                         for (int i = 0; i < 2; ++i)
                             b.addFile(QStringLiteral("n%1").arg(i), content(100 + i, char('n' + i)));
                         b.close(b.addFolder(QStringLiteral("f0"), {{QStringLiteral("KORVEL.LOG"), content(200, 'l')}}));
                         b.close(b.addFolder(QStringLiteral("f1"), {{QStringLiteral("KORVEL.LOG"), content(200, 'm')},
                                                                    {QStringLiteral("KORVEL.IFO"), content(50, 'i')}}));
                         const bool ok = b.commit();
                         answers.push_back(batchAnswer(b, ok, 4));
                         return together(answers);
                     },
                     {QStringLiteral("photo.jpg"), QStringLiteral("log"), QStringLiteral("n0"), QStringLiteral("n1"),
                      QStringLiteral("f0"), QStringLiteral("f1")},
                     {}, {}};
    racing.usersWhileReserved = {{QStringLiteral("photo.jpg"), false}, {QStringLiteral("log"), true},
                                 {QStringLiteral("n0"), false}, {QStringLiteral("f0"), true}, {QStringLiteral("f1"), true}};
    racing.cost = 4;
    ops.push_back(racing);
    ops.push_back({QStringLiteral("removeAbandoned"),
                   [](const QString &dir, const Kind &k) {
                       world(dir, k);
                       return killedWriters(dir, k, false);
                   },
                   [](const QString &dir) {
                       return Answer{Answer::Done, QString::number(AtomicFile::removeAbandoned(dir))};
                   },
                   {QStringLiteral("photo.jpg"), QStringLiteral("log3"), QStringLiteral("b1"), QStringLiteral("plan.zfp"),
                    QStringLiteral("log2"), QStringLiteral("log6")},
                   {}, {}});
    ops.push_back({QStringLiteral("removeAbandonedBelow"),
                   [](const QString &dir, const Kind &k) {
                       world(dir, k);
                       QStringList left;
                       for (const QString &l : killedWriters(dir + QStringLiteral("/ws/logs"), k, true))
                           left << QStringLiteral("ws/logs/") + l;
                       return left;
                   },
                   [](const QString &dir) {
                       return Answer{Answer::Done, QString::number(AtomicFile::removeAbandonedBelow(dir, 3))};
                   },
                   {QStringLiteral("ws/logs/photo.jpg"), QStringLiteral("ws/logs/log3"), QStringLiteral("ws/logs/done"),
                    QStringLiteral("ws/logs/log4"), QStringLiteral("ws/logs/b1"), QStringLiteral("ws/logs/plan.zfp"),
                    QStringLiteral("ws/logs/log2"), QStringLiteral("ws/logs/log6")},
                   {}, {}});
    // The steps each takes undisturbed: a step gained or lost is a fault
    // (a sync or a record's line dropped goes unseen by the deaths alone).
    // By kind: local, exFAT through FUSE, no locks, share, sync not
    // reaching the device, exFAT mounted again (-1: not run there), then
    // the exFAT kind simulated where there is no real mount.
    static const struct {
        const char *operation;
        int steps[6];
        int simulated;
    } counts[] = {
        {"Aside, a file removed", {2, 11, 2, 2, 2, 11}, 9},
        {"Aside, put back", {12, 34, 12, 12, 12, 34}, 32},
        {"Aside, put back, its folder swept, not itself", {12, 34, 12, 12, 12, 34}, 32},
        {"Aside, replacing a folder", {29, 51, 31, 31, 29, 51}, 48},
        {"Batch, across its syncs", {30, 52, 32, 32, 32, 52}, 49},
        {"Batch, cancelled", {25, 10, 27, 27, 11, 10}, 9},
        {"Batch, files", {23, 45, 25, 25, 28, 45}, 42},
        {"Batch, folders", {23, 38, 25, 25, 30, 38}, 36},
        {"Batch, logs named side by side", {81, 143, 83, 83, 117, 143}, 141},
        {"Batch, logs, stalled before their folders", {25, 41, 27, 27, 33, 41}, 39},
        {"Batch, logs, stalled past the time before their folders", {21, 34, 23, 23, 27, 34}, 32},
        {"Batch, named several at once", {72, 163, 74, 74, 94, 163}, 158},
        {"Batch, streamed", {21, 35, 23, 23, 25, 35}, 32},
        {"Batch::commitTogether", {39, 76, 39, 39, 48, 76}, 70},
        {"Folder", {26, 49, 28, 28, 29, 49}, 43},
        {"Folder, cancelled", {20, 20, 22, 22, 20, 20}, 18},
        {"Folder, its folder swept, not itself", {26, 49, 26, 26, 29, 49}, 43},
        {"Folder, stalled before its rename", {26, 49, 28, 28, 29, 49}, 43},
        {"New names, a user's empty entries at them", {73, 128, 75, 75, 84, 128}, 113},
        {"New names, a user's entries made as the door reserves them", {61, 117, 63, 63, 72, 117}, 105},
        {"Writer, cancelled", {5, 5, 7, 7, 5, 5}, 4},
        {"Writer, new name only", {8, 17, 10, 10, 8, 17}, 14},
        {"Writer, onto a user's empty file", {8, 8, 10, 10, 8, 8}, 6},
        {"Writer, replacing", {8, 8, 10, 10, 8, 8}, 7},
        {"Writer, through a symbolic link", {8, -1, 8, 8, 8, -1}, 7},
        {"Writers, the folder synced by their caller", {16, 25, 18, 18, 16, 25}, 20},
        {"copy", {7, 16, 9, 9, 7, 16}, 13},
        {"copy, unsynced, replacing", {5, 6, 7, 7, 6, 6}, 5},
        {"makeFolders, then a file in them", {10, 10, 10, 10, 10, 10}, 9},
        {"removeAbandoned", {16, 24, 35, 35, 16, 24}, 24},
        {"removeAbandonedBelow", {16, 24, 38, 38, 16, 24}, 24},
        {"renameNoReplace, a file", {1, 10, 1, 1, 1, 10}, 8},
        {"renameNoReplace, a folder", {1, 12, 1, 1, 1, 12}, 11},
    };
    for (Operation &op : ops) {
        for (const auto &c : counts) {
            if (op.name != QLatin1String(c.operation))
                continue;
            for (size_t k = 0; k < kinds().size(); ++k) {
                if (c.steps[k] >= 0)
                    op.steps.insert(kinds()[k].name, c.steps[k]);
            }
            op.steps.insert(kinds()[1].name + QStringLiteral(" simulated"), c.simulated);
        }
        if (op.steps.isEmpty())
            qFatal("%s: no steps given", qPrintable(op.name));
    }
    // Rough costs against a plain writer's, from the rows' times: a batch
    // or a folder makes many steps, and these two many more.
    for (Operation &op : ops) {
        if (op.name == QLatin1String("New names, a user's empty entries at them")
            || op.name == QLatin1String("Batch, named several at once")
            || op.name == QLatin1String("Batch, logs named side by side"))
            op.cost = 14;
        else if (op.name.startsWith(QLatin1String("removeAbandoned"))
                 || op.name == QLatin1String("Batch::commitTogether"))
            op.cost = 4;
        else if ((op.name.startsWith(QLatin1String("Batch")) || op.name.startsWith(QLatin1String("Folder"))
                  || op.name.startsWith(QLatin1String("Aside, replacing")))
                 && !op.name.endsWith(QLatin1String("cancelled")))
            op.cost = 3;
    }
    return ops;
}

}  // namespace

class TestCrashPoints : public QObject {
    Q_OBJECT

private slots:
    // The large contents the operations write, made before any child is
    // forked: each child then reads the server's pages instead of filling
    // fresh ones of its own, every one a page fault.
    void initTestCase()
    {
        for (char seed : {'p', 'j', 'n'})
            content(600 * 1000, seed);
        for (char seed : {'p', 's', 'c', 'd', 'e'})
            content(200 * 1000, seed);
        content(300 * 1000, 's');
    }
    void door_data() { addRows(doorOperations()); }
    void door() { verifyRow(doorOperations()); }

    void cleanupTestCase() { qInfo("%s", qPrintable(QStringLiteral("\n") + matrix())); }
};

KORVEL_TEST_MAIN(TestCrashPoints)
#include "test_crashpoints.moc"
