// The door's batch: new files and folders written into one staging folder
// and named together; a name found taken stays, a failure is told per item
// with the file and the reason, a cancel or a kill leaves nothing under a
// name, and where a file-system sync does not reach the device every file
// is synced before its name is taken.
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <atomic>
#include <mutex>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

#include "atomicfile/atomicfile.h"
#include "atomicfile/batch.h"
#include "crashpoints.h"
#include "support/testkit.h"

using AtomicFile::Batch;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every entry below folder, hidden ones too, relative and sorted.
QStringList entries(const QString &folder)
{
    QStringList all;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        all << it.next().mid(folder.size() + 1);
    all.sort();
    return all;
}

// A source that gives bytes in blocks of at most max, then fails with why
// when why is set.
Batch::Source blocks(const QByteArray &bytes, const QString &failWith = QString())
{
    auto at = std::make_shared<qint64>(0);
    return [bytes, failWith, at](char *data, qint64 max, QString *why) -> qint64 {
        const qint64 n = qMin<qint64>(max, bytes.size() - *at);
        if (n == 0 && !failWith.isEmpty()) {
            *why = failWith;
            return -1;
        }
        std::memcpy(data, bytes.constData() + *at, size_t(n));
        *at += n;
        return n;
    };
}

// What the tests below give a batch: files, a folder given whole, a folder
// with a streamed file, and a streamed file. How many files that is.
int fill(Batch &b)
{
    for (int i = 0; i < 40; ++i)
        b.addFile(QString("f%1.zfp").arg(i), QByteArray::number(i));
    b.close(b.addFolder("L", {{"KORVEL.LOG", "log"}, {"data.bin", QByteArray(3000, 'd')}}));
    const int big = b.addFolder("P", {{"p.zpt", "project"}});
    QString why;
    if (!b.stream(big, "1.jpg", blocks(QByteArray(200 * 1000, 'j')), &why))
        qFatal("stream: %s", qPrintable(why));
    b.close(big);
    const int streamed = b.addStreamed("m.jpg");
    if (!b.stream(streamed, QString(), blocks("map"), &why))
        qFatal("stream: %s", qPrintable(why));
    b.close(streamed);
    return 40 + 2 + 2 + 1;
}

// A stick of the FAT family through FUSE: no hard links, no rename flags,
// and a file system's sync that does not reach the device.
void simulateStick()
{
    AtomicFile::Simulation lacks;
    lacks.untrustedSync = lacks.noHardLinks = lacks.noRenameFlags = true;
    AtomicFile::simulate(lacks);
}

// Run as another copy of the program: a folder being assembled at target,
// named once a line comes on the standard input. Says "open", then
// "named" or why not.
int assembling(const QString &target)
{
    AtomicFile::Folder f(target);
    if (!f.open() || !AtomicFile::write(f.path() + "/KORVEL.LOG", QByteArray("log"))) {
        std::printf("not open: %s\n", qPrintable(f.reason()));
        return 1;
    }
    std::printf("open\n");
    std::fflush(stdout);
    char line[16];
    if (!std::fgets(line, sizeof line, stdin))
        return 1;
    std::printf("%s\n", f.commit() ? "named" : qPrintable(f.reason()));
    std::fflush(stdout);
    return 0;
}

// Run as a child: a batch killed just before it takes its first name.
int killedBatch(const QString &folder)
{
    Batch b(folder);
    if (!b.open())
        return 1;
    fill(b);
    Batch::setBeforeName([](const QString &, const QString &) {
        std::printf("naming\n");
        std::fflush(stdout);
        for (;;)
            ::pause();
    });
    b.commit();
    return 2;
}

}  // namespace

class TestBatch : public QObject {
    Q_OBJECT
    QString m_dir;

private slots:
    void init()
    {
        m_dir = KorvelTest::home()->path() + "/batch";
        QDir(m_dir).removeRecursively();
        QVERIFY(QDir().mkpath(m_dir));
    }
    void cleanup()
    {
        AtomicFile::simulate({});
        AtomicFile::Steps::setHook({});
        Batch::setBeforeName({});
        Batch::setSyncBytes(0);
    }

    // Nothing has its name before the commit; then everything has it, whole,
    // and the staging folder is gone with the batch.
    void namesAreTakenTogether()
    {
        {
            Batch b(m_dir);
            QVERIFY2(b.open(), qPrintable(b.reason()));
            fill(b);
            int written = 0;
            QStringList early{"not asked"};
            Batch::setBeforeName([&](const QString &, const QString &) {
                if (written++ == 0)
                    early = QDir(m_dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
            });
            QVERIFY(b.commit());
            QCOMPARE(early, QStringList());  // only the hidden staging folder until the first name
            QCOMPARE(written, 43);
            QCOMPARE(b.named(), 43);
            for (int i = 0; i < 43; ++i)
                QCOMPARE(b.state(i), Batch::Named);
            QVERIFY(!entries(m_dir).filter(QRegularExpression("^\\.")).isEmpty());
        }
        QStringList expected;
        for (int i = 0; i < 40; ++i)
            expected << QString("f%1.zfp").arg(i);
        expected << "L" << "L/KORVEL.LOG" << "L/data.bin" << "P" << "P/1.jpg" << "P/p.zpt" << "m.jpg";
        expected.sort();
        QCOMPARE(entries(m_dir), expected);
        QCOMPARE(readAll(m_dir + "/f7.zfp"), QByteArray("7"));
        QCOMPARE(readAll(m_dir + "/L/data.bin"), QByteArray(3000, 'd'));
        QCOMPARE(readAll(m_dir + "/P/1.jpg"), QByteArray(200 * 1000, 'j'));
        QCOMPARE(readAll(m_dir + "/m.jpg"), QByteArray("map"));
    }

    // A name another program took meanwhile (a file, a folder, a link) is
    // reported taken and stays as it is; the others are named.
    void aTakenNameIsKept()
    {
        Batch b(m_dir);
        QVERIFY(b.open());
        fill(b);
        QVERIFY(QDir().mkpath(m_dir + "/L"));
        QVERIFY(AtomicFile::write(m_dir + "/L/KORVEL.LOG", QByteArray("the user's")));
        QVERIFY(AtomicFile::write(m_dir + "/f3.zfp", QByteArray("the user's")));
        QVERIFY(QFile::link(m_dir + "/nowhere", m_dir + "/m.jpg"));
        QVERIFY(b.commit());
        QCOMPARE(b.state(3), Batch::Taken);
        QCOMPARE(b.state(40), Batch::Taken);
        QCOMPARE(b.state(42), Batch::Taken);
        QCOMPARE(b.state(4), Batch::Named);
        QCOMPARE(b.state(41), Batch::Named);
        QCOMPARE(b.named(), 40);
        QCOMPARE(readAll(m_dir + "/L/KORVEL.LOG"), QByteArray("the user's"));
        QCOMPARE(QDir(m_dir + "/L").entryList(QDir::Files | QDir::Hidden), QStringList("KORVEL.LOG"));
        QCOMPARE(readAll(m_dir + "/f3.zfp"), QByteArray("the user's"));
        QCOMPARE(QFileInfo(m_dir + "/m.jpg").symLinkTarget(), m_dir + "/nowhere");
        QCOMPARE(readAll(m_dir + "/f4.zfp"), QByteArray("4"));
    }

    // A file that cannot be written or read fails its item alone, told with
    // the file's path and the reason; nothing of that item gets a name.
    void failuresArePerItem()
    {
        Batch b(m_dir);
        QVERIFY(b.open());
        const int good = b.addFile("good.zfp", "g");
        const QString tooLong(300, 'n');
        const int badFile = b.addFolder("Bad", {{"a.bin", "a"}, {tooLong, "b"}});
        b.close(badFile);
        const int badRead = b.addFolder("Cut", {{"a.bin", "a"}});
        QString why;
        QVERIFY(!b.stream(badRead, "c.bin", blocks("part", "entry is damaged"), &why));
        QCOMPARE(why, QString("entry is damaged"));
        b.close(badRead);
        const int told = b.addFile("told.zfp", "t");
        b.fail(told, m_dir + "/told.zfp", "refused");
        QVERIFY(b.commit());
        QCOMPARE(b.state(good), Batch::Named);
        for (int id : {badFile, badRead, told})
            QCOMPARE(b.state(id), Batch::Failed);
        const auto failure = [&](int id) {
            const std::vector<Batch::Failure> f = b.failures(id);
            return f.size() == 1 ? f.front().path + " | " + f.front().reason : QString::number(f.size());
        };
        QCOMPARE(failure(badFile), m_dir + "/Bad/" + tooLong + " | " + AtomicFile::systemReason(ENAMETOOLONG));
        QCOMPARE(failure(badRead), m_dir + "/Cut/c.bin | entry is damaged");
        QCOMPARE(failure(told), m_dir + "/told.zfp | refused");
        QCOMPARE(QDir(m_dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList("good.zfp"));
    }

    // A cancelled batch, or one destroyed without a commit, leaves nothing.
    void cancelLeavesNothing_data()
    {
        QTest::addColumn<bool>("destroyed");
        QTest::newRow("cancelled") << false;
        QTest::newRow("destroyed") << true;
    }
    void cancelLeavesNothing()
    {
        QFETCH(bool, destroyed);
        {
            Batch b(m_dir);
            QVERIFY(b.open());
            for (int i = 0; i < 2000; ++i)
                b.addFile(QString("f%1").arg(i), QByteArray(1000, 'x'));
            fill(b);
            if (!destroyed) {
                b.cancel();
                QVERIFY(b.cancelled());
                QCOMPARE(b.state(0), Batch::Pending);
                QCOMPARE(entries(m_dir), QStringList());
            }
        }
        QCOMPARE(entries(m_dir), QStringList());
    }

    // On a share used from two machines, the other's sweep may take the
    // staging folder (its mark first, then its files) while this batch
    // writes; where the drive went away, the folder it writes into goes too.
    // Every item then fails with what happened, under the user's path.
    void aStagingTakenIsSaidSo_data()
    {
        QTest::addColumn<QString>("taken");
        QTest::newRow("swept by another machine") << "swept";
        QTest::newRow("its mark taken, its files going") << "mark";
        QTest::newRow("the drive went away") << "drive";
    }
    void aStagingTakenIsSaidSo()
    {
        QFETCH(QString, taken);
        AtomicFile::Simulation lacks;
        lacks.machineLocalLocks = true;
        AtomicFile::simulate(lacks);
        const QString gone = m_dir + "-gone";
        QDir(gone).removeRecursively();
        Batch b(m_dir);
        QVERIFY(b.open());
        fill(b);
        QString staging;
        for (const QString &e : QDir(m_dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            staging = m_dir + "/" + e;
        QVERIFY(AtomicFile::isTemporaryName(QFileInfo(staging).fileName()));
        // Just before the names, once every file is written and synced.
        bool done = false;
        AtomicFile::Steps::setHook([&](AtomicFile::Steps::Kind kind, const QString &path) {
            if (done || kind != AtomicFile::Steps::Kind::Sync || path != QFileInfo(m_dir).canonicalFilePath())
                return 0;
            done = true;
            if (taken == "swept") {
                CrashPoints::age(m_dir);
                QProcess other;  // (this process's own sweep never takes its own)
                other.start(QCoreApplication::applicationFilePath(), {"--sweep-on-a-share", m_dir});
                if (!other.waitForFinished(KorvelTest::kWaitMs) || other.readAllStandardOutput() != "1")
                    qWarning("the other machine's sweep took nothing");
            } else if (taken == "mark") {
                QFile::remove(staging + "/.korvel-staging");
            } else {
                QDir().rename(m_dir, gone);
            }
            return 0;
        });
        const auto unhook = qScopeGuard([] { AtomicFile::Steps::setHook({}); });  // before the batch goes
        QVERIFY(!b.commit());  // no name taken
        QVERIFY(done);
        QCOMPARE(b.named(), 0);
        const QString reason = b.reason();
        QCOMPARE(reason, taken == "drive" ? "the drive was removed or the folder is gone (" + AtomicFile::systemReason(ENOENT) + ")"
                                          : QString("another program removed the files being assembled for it"));
        const QString stagingName = QFileInfo(staging).fileName();
        for (int id = 0; id < 43; ++id) {  // every item fill() gave
            QCOMPARE(b.state(id), Batch::Failed);
            const std::vector<Batch::Failure> f = b.failures(id);
            QCOMPARE(int(f.size()), 1);
            QVERIFY2(f.front().path.startsWith(m_dir + "/") && !f.front().path.contains(stagingName),
                     qPrintable(f.front().path));
            QCOMPARE(f.front().reason, reason);
        }
        QVERIFY(!QFileInfo::exists(m_dir + "/f0.zfp"));
        QDir(gone).removeRecursively();
    }

    // A share whose server's clock is not this machine's: the import's
    // batches (one per kind folder, named together) and another copy's
    // folder being assembled there stay theirs through every sweep, and
    // what a writer killed three days ago (by the share's clock) left goes.
    void aShareWithItsClockElsewhere_data()
    {
        QTest::addColumn<qint64>("ahead");
        QTest::newRow("the machine's clock two days ahead of the server's") << qint64(2 * 86400);
        QTest::newRow("the machine's clock five days behind the server's") << qint64(-5 * 86400);
    }
    void aShareWithItsClockElsewhere()
    {
        QFETCH(qint64, ahead);
        const QString maps = m_dir + "/maps", logs = m_dir + "/logs";
        QVERIFY(QDir().mkpath(maps) && QDir().mkpath(logs));
        const QString old = AtomicFile::temporaryName(maps + "/old");
        QVERIFY(QDir().mkpath(old));
        for (const QString &f : {QString(".korvel-staging"), QString("KORVEL.LOG")})
            QVERIFY(AtomicFile::write(old + "/" + f, QByteArray("old")));
        CrashPoints::age(m_dir);
        AtomicFile::Simulation lacks;
        lacks.machineLocalLocks = true;
        lacks.clockAhead = ahead;
        AtomicFile::simulate(lacks);

        // As the import goes: each kind folder swept, then a batch each.
        for (const QString &folder : {maps, logs})
            AtomicFile::removeAbandoned(folder);
        QVERIFY(!QFileInfo::exists(old));
        QProcess other;
        other.start(QCoreApplication::applicationFilePath(), {"--assembling", maps + "/LOG9"});
        QVERIFY(other.waitForStarted(KorvelTest::kWaitMs));
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += other.readAllStandardOutput()).contains("\n")
                                     || other.state() == QProcess::NotRunning,
                                 KorvelTest::kWaitMs);
        QCOMPARE(said, QByteArray("open\n"));
        std::vector<std::unique_ptr<Batch>> batches;
        for (const QString &folder : {maps, logs}) {
            batches.push_back(std::make_unique<Batch>(folder));
            QVERIFY(batches.back()->open());
        }
        for (int i = 0; i < 3; ++i)
            batches[0]->addFile(QString("map%1.jpg").arg(i), QByteArray(3000, char('a' + i)));
        batches[1]->close(batches[1]->addFolder("LOG1", {{"KORVEL.LOG", "log"}}));
        // Meanwhile the folders are swept again (the start's sweep, another
        // writer there).
        AtomicFile::forgetRecentSweeps();
        for (const QString &folder : {maps, logs})
            AtomicFile::removeAbandoned(folder);
        QVERIFY(AtomicFile::write(maps + "/index.txt", QByteArray("index")));
        Batch::commitTogether({batches[0].get(), batches[1].get()});
        for (const auto &b : batches) {
            QVERIFY2(b->reason().isEmpty(), qPrintable(b->reason()));
            QCOMPARE(b->named(), b.get() == batches[0].get() ? 3 : 1);
        }
        batches.clear();  // (their staging folders go with them)
        other.write("name\n");
        QTRY_VERIFY_WITH_TIMEOUT(other.state() == QProcess::NotRunning, KorvelTest::kWaitMs);
        QCOMPARE(other.readAllStandardOutput(), QByteArray("named\n"));
        QCOMPARE(entries(maps), (QStringList{"LOG9", "LOG9/KORVEL.LOG", "index.txt", "map0.jpg", "map1.jpg", "map2.jpg"}));
        QCOMPARE(entries(logs), (QStringList{"LOG1", "LOG1/KORVEL.LOG"}));
    }

    // A file of a batch that begins after its staging folder went (another
    // machine's sweep took it, the stick was pulled) is told as that, under
    // its own path: never the system's bare "No such file or directory".
    void aStagingGoneBetweenTwoFiles_data()
    {
        QTest::addColumn<bool>("pulled");
        QTest::newRow("taken by another machine's sweep") << false;
        QTest::newRow("the stick pulled") << true;
    }
    void aStagingGoneBetweenTwoFiles()
    {
        QFETCH(bool, pulled);
        const QString gone = m_dir + "-gone";
        QDir(gone).removeRecursively();
        const auto cleanup = qScopeGuard([&] { QDir(gone).removeRecursively(); });
        Batch b(m_dir);
        QVERIFY(b.open());
        const int log = b.addFolder("LOG1");
        QString why;
        QVERIFY(b.stream(log, "KORVEL.IFO", blocks("info"), &why));
        const QStringList hidden = QDir(m_dir).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
        QCOMPARE(hidden.size(), 1);
        QVERIFY(pulled ? QDir().rename(m_dir, gone) : QDir(m_dir + "/" + hidden.front()).removeRecursively());
        const QString said = pulled ? "the drive was removed or the folder is gone (" + AtomicFile::systemReason(ENOENT) + ")"
                                    : QString("another program removed the files being assembled for it");
        QVERIFY(!b.stream(log, "KORVEL.LOG", blocks("log"), &why));
        QCOMPARE(why, said);
        const int map = b.addStreamed("map0.jpg");
        QVERIFY(!b.stream(map, QString(), blocks("map"), &why));
        QCOMPARE(why, said);
        b.close(log);
        b.close(map);
        (void)b.commit();
        QCOMPARE(b.state(log), Batch::Failed);
        QCOMPARE(b.state(map), Batch::Failed);
        QCOMPARE(b.failures(log).front().path, m_dir + "/LOG1/KORVEL.LOG");
        QCOMPARE(b.failures(map).front().path, m_dir + "/map0.jpg");
        for (int id : {log, map}) {
            for (const Batch::Failure &f : b.failures(id))
                QCOMPARE(f.reason, said);
        }
    }

    // On a local disk a batch takes the names of its closed items after
    // every GB written; a cancel after that says how many it took, those
    // stay, and nothing else gets a name (a later commit() neither).
    void aCancelSaysWhatWasNamed()
    {
        Batch::setSyncBytes(1000);  // a sync after every second item
        Batch b(m_dir);
        QVERIFY(b.open());
        for (int i = 0; i < 5; ++i)
            b.addFile(QString("g%1").arg(i), QByteArray(600, char('a' + i)));
        QCOMPARE(b.cancel(), 4);
        QCOMPARE(b.named(), 4);
        QVERIFY(!b.commit());
        QCOMPARE(b.reason(), QString("the batch was cancelled"));
        for (int i = 0; i < 4; ++i)
            QCOMPARE(b.state(i), Batch::Named);
        QCOMPARE(b.state(4), Batch::Pending);
        QVERIFY(b.failures(4).empty());
        QCOMPARE(entries(m_dir), (QStringList{"g0", "g1", "g2", "g3"}));
        QCOMPARE(readAll(m_dir + "/g3"), QByteArray(600, 'd'));
    }

    // A process killed in the middle of a batch leaves only the staging
    // folder, hidden, which the next sweep takes.
    void aKillsLeftoversAreSwept()
    {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {"--killed-batch", m_dir});
        QVERIFY(child.waitForStarted(KorvelTest::kWaitMs));
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += child.readAllStandardOutput()).contains("naming")
                                     || child.state() == QProcess::NotRunning,
                                 KorvelTest::kWaitMs);
        QCOMPARE(child.state(), QProcess::Running);
        child.kill();
        QVERIFY(child.waitForFinished(KorvelTest::kWaitMs));
        const QStringList left = QDir(m_dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QCOMPARE(left.size(), 1);
        QVERIFY2(AtomicFile::isTemporaryName(left.front()), qPrintable(left.front()));
        QVERIFY(entries(m_dir).size() > 40);  // its files were written
        QCOMPARE(AtomicFile::removeAbandoned(m_dir), 1);
        QCOMPARE(entries(m_dir), QStringList());
    }

    // Where a sync of the file system does not reach the device, every file
    // is synced itself before any name is taken, also one staged alone for
    // its folder (a log of one file on a stick of the FAT family); on a
    // local disk none is (one sync covers the batch).
    void filesAreSyncedBeforeTheirNames_data()
    {
        QTest::addColumn<bool>("untrusted");
        QTest::addColumn<bool>("stick");
        QTest::newRow("sync does not reach the device") << true << false;
        QTest::newRow("a stick, logs of one file staged alone") << true << true;
        QTest::newRow("local disk") << false << false;
    }
    void filesAreSyncedBeforeTheirNames()
    {
        QFETCH(bool, untrusted);
        QFETCH(bool, stick);
        AtomicFile::Simulation lacks;
        lacks.untrustedSync = untrusted;
        lacks.noHardLinks = lacks.noRenameFlags = stick;
        AtomicFile::simulate(lacks);
        const int before = Batch::filesSynced();
        Batch b(m_dir);
        QVERIFY(b.open());
        int files = fill(b);
        for (int i = 0; i < 5; ++i)
            b.close(b.addFolder(QString("one%1").arg(i), {{"KORVEL.LOG", QByteArray::number(i)}}));
        files += 5;
        QList<int> syncedAtName;
        Batch::setBeforeName([&](const QString &, const QString &) { syncedAtName << Batch::filesSynced() - before; });
        QVERIFY(b.commit());
        QCOMPARE(syncedAtName.size(), 48);
        QCOMPARE(syncedAtName.front(), untrusted ? files : 0);
        QCOMPARE(syncedAtName.back(), untrusted ? files : 0);
        QCOMPARE(b.named(), 48);
        QCOMPARE(readAll(m_dir + "/one4/KORVEL.LOG"), QByteArray("4"));
    }

    // Where each file is synced itself, a file whose sync fails keeps its
    // item from its name (the others take theirs), told under the user's
    // path with the system's reason; nothing of it stays behind.
    void fileWhoseSyncFailsTakesNoName_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("item");
        QTest::newRow("a folder's file given whole") << "L/data.bin" << "L";
        QTest::newRow("a folder's file streamed in") << "P/1.jpg" << "P";
        QTest::newRow("a file") << "f7.zfp" << "f7.zfp";
    }
    void fileWhoseSyncFailsTakesNoName()
    {
        QFETCH(QString, file);
        QFETCH(QString, item);
        AtomicFile::Simulation lacks;
        lacks.untrustedSync = true;
        AtomicFile::simulate(lacks);
        QStringList expected;
        {
            Batch b(m_dir);
            QVERIFY(b.open());
            fill(b);
            std::atomic<int> failedSyncs{0};
            // The staged file: a folder's by its own name, a file item by the
            // number it is staged under (the eighth item).
            const QString tail = file.contains('/') ? "/" + file.section('/', 1) : "/7";
            AtomicFile::Steps::setHook([&](AtomicFile::Steps::Kind kind, const QString &path) {
                if (kind != AtomicFile::Steps::Kind::Sync || !path.endsWith(tail) || !path.contains(".korvel-tmp-"))
                    return 0;
                ++failedSyncs;
                return EIO;
            });
            const auto unhook = qScopeGuard([] { AtomicFile::Steps::setHook({}); });
            QVERIFY(b.commit());
            QCOMPARE(failedSyncs.load(), 1);
            QCOMPARE(b.named(), 42);
            int failed = 0;
            for (int i = 0; i < 43; ++i) {
                if (b.state(i) == Batch::Named)
                    continue;
                ++failed;
                QCOMPARE(int(b.state(i)), int(Batch::Failed));
                const std::vector<Batch::Failure> why = b.failures(i);
                QCOMPARE(int(why.size()), 1);
                QCOMPARE(why.front().path, m_dir + "/" + file);
                QCOMPARE(why.front().reason, AtomicFile::systemReason(EIO));
            }
            QCOMPARE(failed, 1);
            QVERIFY(!QFileInfo::exists(m_dir + "/" + item));
        }
        // Only the named items stay once the batch is gone.
        for (int i = 0; i < 40; ++i)
            expected << QString("f%1.zfp").arg(i);
        expected << "L" << "L/KORVEL.LOG" << "L/data.bin" << "P" << "P/p.zpt" << "P/1.jpg" << "m.jpg";
        expected.erase(std::remove_if(expected.begin(), expected.end(),
                                      [&](const QString &e) { return e == item || e.startsWith(item + "/"); }),
                       expected.end());
        expected.sort();
        QCOMPARE(entries(m_dir), expected);
    }

    // Where each file is synced itself, so is each folder item's folder,
    // after its files and before it takes its name: its files' names are on
    // the device with it. Not on the FAT family (known by the hard links it
    // lacks, on a device of this machine), where a file's sync brings its
    // name: each file is synced before the name all the same.
    void folderEntriesAreSyncedBeforeTheName_data()
    {
        QTest::addColumn<bool>("links");
        QTest::addColumn<bool>("share");
        QTest::addColumn<bool>("foldersSynced");
        QTest::newRow("hard links (NTFS through FUSE)") << true << false << true;
        QTest::newRow("no hard links (exFAT through FUSE)") << false << false << false;
        QTest::newRow("a share without hard links") << false << true << true;
    }
    void folderEntriesAreSyncedBeforeTheName()
    {
        QFETCH(bool, links);
        QFETCH(bool, share);
        QFETCH(bool, foldersSynced);
        AtomicFile::Simulation lacks;
        lacks.untrustedSync = true;
        lacks.noHardLinks = !links;
        lacks.machineLocalLocks = share;
        AtomicFile::simulate(lacks);
        const int before = Batch::filesSynced();
        Batch b(m_dir);
        QVERIFY(b.open());
        const int files = fill(b);
        std::mutex lock;
        QStringList steps;
        QHash<QString, QString> stagedAs;
        QList<int> syncedAtName;
        AtomicFile::Steps::setHook([&](AtomicFile::Steps::Kind kind, const QString &path) {
            std::lock_guard<std::mutex> locked(lock);
            if (kind == AtomicFile::Steps::Kind::Sync || kind == AtomicFile::Steps::Kind::Rename)
                steps << QString(AtomicFile::Steps::name(kind)) + " " + path;
            return 0;
        });
        const auto unhook = qScopeGuard([] { AtomicFile::Steps::setHook({}); });  // before the batch goes
        Batch::setBeforeName([&](const QString &from, const QString &to) {
            std::lock_guard<std::mutex> locked(lock);
            stagedAs.insert(to, QFileInfo(from).canonicalFilePath());
            syncedAtName << Batch::filesSynced() - before;
        });
        QVERIFY(b.commit());
        for (const QString &item : {QString("L"), QString("P")}) {
            const QString to = m_dir + "/" + item, from = stagedAs.value(to);
            const int named = steps.indexOf("rename " + to);
            const int synced = steps.lastIndexOf("sync " + from);
            QVERIFY(named >= 0);
            if (!foldersSynced) {
                QVERIFY2(synced < 0, qPrintable(item + ": " + steps.join(", ")));
                continue;
            }
            QVERIFY2(synced >= 0 && synced < named, qPrintable(item + ": " + steps.join(", ")));
            for (int i = synced + 1; i < steps.size(); ++i)
                QVERIFY2(!steps.at(i).startsWith("sync " + from + "/"), qPrintable(steps.at(i)));
        }
        QCOMPARE(syncedAtName.size(), 43);
        QCOMPARE(syncedAtName.front(), files);
        QCOMPARE(b.named(), 43);
    }

    // A large batch takes its names a slice at a time (not every path at
    // once): still one record covers many reservations where names must be
    // reserved, and one sync of the folder follows the last name.
    void manyNamesTakenInSlices()
    {
        AtomicFile::Simulation lacks;
        lacks.noRenameFlags = lacks.noHardLinks = true;
        AtomicFile::simulate(lacks);
        Batch b(m_dir);
        QVERIFY(b.open());
        const int items = 700;
        for (int i = 0; i < items; ++i)
            b.addFile(QString("p%1.zfp").arg(i), QByteArray::number(i));
        std::mutex lock;
        QSet<QString> records;
        int renames = 0, syncsAfter = 0;
        const QString folder = QFileInfo(m_dir).canonicalFilePath();
        AtomicFile::Steps::setHook([&](AtomicFile::Steps::Kind kind, const QString &path) {
            std::lock_guard<std::mutex> locked(lock);
            if (kind == AtomicFile::Steps::Kind::Mark && path.contains(".korvel-reserve"))
                records.insert(path);
            renames += kind == AtomicFile::Steps::Kind::Rename && QFileInfo(path).path() == folder;
            syncsAfter += kind == AtomicFile::Steps::Kind::Sync && renames > 0 && path == folder;
            return 0;
        });
        const auto unhook = qScopeGuard([] { AtomicFile::Steps::setHook({}); });  // before the batch goes
        QVERIFY(b.commit());
        QCOMPARE(b.named(), items);
        QCOMPARE(renames, items);
        // A record covers dozens of names, not one each.
        QVERIFY2(records.size() <= items / 32, qPrintable(QString::number(records.size())));
        QCOMPARE(syncsAfter, 1);
        QCOMPARE(readAll(m_dir + "/p699.zfp"), QByteArray("699"));
    }

    // On a stick through FUSE (the FAT family: no hard links, no rename
    // flags) the driver reads every entry of each new folder once, and of
    // a folder removed: a log of one file costs one folder made, its
    // reservation, with the file moved into it. Logs of more files, empty
    // ones and streamed ones are staged as before; every item whole, and
    // nothing of the door's left.
    void oneFileFoldersOnAStickMakeOneFolder()
    {
        simulateStick();
        {
            Batch b(m_dir);
            QVERIFY(b.open());
            std::mutex lock;
            QStringList reserved, staged;  // folders made at the names, and for items in the staging folder
            const QString folder = QFileInfo(m_dir).canonicalFilePath();
            AtomicFile::Steps::setHook([&](AtomicFile::Steps::Kind kind, const QString &path) {
                std::lock_guard<std::mutex> locked(lock);
                if (kind == AtomicFile::Steps::Kind::Reserve && QFileInfo(path).path() == folder)
                    reserved << QFileInfo(path).fileName();
                // (the staging folder, its parts, and in them the items' folders)
                if (kind == AtomicFile::Steps::Kind::MakeFolder && path.mid(folder.size()).count('/') == 3)
                    staged << path;
                return 0;
            });
            const auto unhook = qScopeGuard([] { AtomicFile::Steps::setHook({}); });  // before the batch goes
            QStringList ones;
            for (int i = 0; i < 20; ++i) {
                ones << QString("one%1").arg(i);
                b.close(b.addFolder(ones.last(), {{"KORVEL.LOG", QByteArray::number(i)}}));
            }
            const int given = b.addFolder("given later");  // as an import gives them
            b.addFiles(given, {{"KORVEL.LOG", "later"}});
            b.close(given);
            b.close(b.addFolder("two", {{"KORVEL.LOG", "2"}, {"KORVEL.IFO", "i"}}));
            b.close(b.addFolder("empty"));
            const int streamed = b.addFolder("streamed");
            QString why;
            QVERIFY(b.stream(streamed, "1.jpg", blocks(QByteArray(3000, 's')), &why));
            b.close(streamed);
            QVERIFY(b.commit());
            QCOMPARE(b.named(), 24);
            reserved.sort();
            QStringList names = ones + QStringList({"given later", "two", "empty", "streamed"});
            names.sort();
            QCOMPARE(reserved, names);
            QCOMPARE(staged.size(), 3);  // two, empty, streamed
        }
        QCOMPARE(readAll(m_dir + "/one7/KORVEL.LOG"), QByteArray("7"));
        QCOMPARE(readAll(m_dir + "/given later/KORVEL.LOG"), QByteArray("later"));
        QCOMPARE(readAll(m_dir + "/two/KORVEL.IFO"), QByteArray("i"));
        QCOMPARE(readAll(m_dir + "/streamed/1.jpg"), QByteArray(3000, 's'));
        QCOMPARE(entries(m_dir + "/empty"), QStringList());
        QCOMPARE(entries(m_dir).filter(QRegularExpression("^\\.|/\\.")), QStringList());
    }

    // Folders given on a stick without closing each are still written as
    // more come, a bundle at a time, not all held until the commit.
    void unclosedFoldersOnAStickAreWrittenAsTheyCome()
    {
        simulateStick();
        Batch b(m_dir);
        QVERIFY(b.open());
        std::atomic<int> written{0};
        b.setProgress([&](int w, int) {
            int seen = written.load();
            while (w > seen && !written.compare_exchange_weak(seen, w)) {
            }
        });
        for (int i = 0; i < 40; ++i)
            b.addFolder(QString("u%1").arg(i), {{"KORVEL.LOG", QByteArray::number(i)}});
        QVERIFY(KorvelTest::waitFor([&] { return written.load() >= 32; }));
        QVERIFY(b.commit());
        QCOMPARE(b.named(), 40);
        QCOMPARE(readAll(m_dir + "/u39/KORVEL.LOG"), QByteArray("39"));
    }

    // A file another program puts into the folder reserved for a log, just
    // before the log's file moves in, stays: the log is not named, and
    // nothing of it is left.
    void aFileInTheReservedFolderStaysTheOthers()
    {
        simulateStick();
        {
            Batch b(m_dir);
            QVERIFY(b.open());
            const int log = b.addFolder("L", {{"KORVEL.LOG", "ours"}});
            b.close(log);
            const int other = b.addFolder("M", {{"KORVEL.LOG", "m"}});
            b.close(other);
            std::mutex lock;
            bool reserved = false;
            const QString target = QFileInfo(m_dir).canonicalFilePath() + "/L";
            AtomicFile::Steps::setHook([&](AtomicFile::Steps::Kind kind, const QString &path) {
                std::lock_guard<std::mutex> locked(lock);
                if (kind == AtomicFile::Steps::Kind::Reserve && path == target) {
                    reserved = true;
                } else if (reserved) {
                    // The door's next step after the reservation is made.
                    reserved = false;
                    QFile f(target + "/KORVEL.LOG");
                    if (!f.open(QIODevice::WriteOnly) || f.write("another's") != 9)
                        qFatal("could not write another's file");
                }
                return 0;
            });
            const auto unhook = qScopeGuard([] { AtomicFile::Steps::setHook({}); });  // before the batch goes
            QVERIFY(b.commit());
            QCOMPARE(b.state(log), Batch::Failed);
            QCOMPARE(b.state(other), Batch::Named);
            QCOMPARE(b.failures(log).size(), size_t(1));
            QCOMPARE(b.failures(log).front().path, m_dir + "/L");
        }
        QCOMPARE(readAll(m_dir + "/L/KORVEL.LOG"), QByteArray("another's"));
        QCOMPARE(entries(m_dir + "/L"), QStringList("KORVEL.LOG"));
        QCOMPARE(readAll(m_dir + "/M/KORVEL.LOG"), QByteArray("m"));
        AtomicFile::simulate({});
        AtomicFile::removeAbandoned(m_dir);
        QCOMPARE(entries(m_dir), QStringList({"L", "L/KORVEL.LOG", "M", "M/KORVEL.LOG"}));
    }

    // Progress: every file given is counted written.
    void progressCountsEveryFile()
    {
        std::atomic<int> last{0}, calls{0};
        Batch b(m_dir);
        QVERIFY(b.open());
        b.setProgress([&](int written, int) {
            ++calls;
            int seen = last.load();
            while (written > seen && !last.compare_exchange_weak(seen, written)) {
            }
        });
        const int files = fill(b);
        QVERIFY(b.commit());
        QCOMPARE(last.load(), files);
        QCOMPARE(calls.load(), files);
    }
};

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--killed-batch") == 0)
        return killedBatch(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && qstrcmp(argv[1], "--assembling") == 0)
        return assembling(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && qstrcmp(argv[1], "--sweep-on-a-share") == 0) {
        // Another machine's sweep: the locks of this one unseen.
        AtomicFile::Simulation lacks;
        lacks.machineLocalLocks = true;
        AtomicFile::simulate(lacks);
        std::printf("%d", AtomicFile::removeAbandoned(QString::fromLocal8Bit(argv[2])));
        return 0;
    }
    KorvelTest::home();
    QApplication app(argc, argv);
    KorvelTest::setApplicationIdentity();
    TestBatch tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "test_batch.moc"
