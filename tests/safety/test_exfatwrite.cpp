// Every writer on a real exFAT file system mounted through FUSE, as USB
// sticks and cards are on many systems: no unnamed files, no hard links, no
// rename flags, no symbolic links, modes all the same. The test makes the
// image, the loop device and the mount itself (exfatmount.sh) and puts its
// whole home on it, so the program's own folders are there too. Each writer
// there writes what it writes on a local disk (new files, old ones
// replaced), leaves a name taken meanwhile to its owner, after a kill the
// next run leaves no temporary behind, and with the disk full the user
// learns the system's reason and nothing is left. Needs root, /dev/fuse and the
// exFAT tools; elsewhere it is skipped with the reason.
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "atomicfile/atomicfile.h"
#include "atomicfile/batch.h"
#include "core/data.h"
#include "safety/writers.h"
#include "support/exfatmount.h"
#include "support/testkit.h"

namespace {

// A user's file put at a name a writer is about to take.
const QByteArray UsersFile = "a file of the user's\n";

}  // namespace

class TestExfatWrite : public QObject {
    Q_OBJECT
public:
    TestExfatWrite(const KorvelTest::ExfatMount &mount, const QString &home, const QProcessEnvironment &localHome)
        : m_mount(mount), m_home(home), m_localHome(localHome)
    {
    }

private:
    const KorvelTest::ExfatMount &m_mount;
    QString m_home;                    // this process's home, on exFAT
    QProcessEnvironment m_localHome;   // a home on the local disk, for the helper
    QString m_root;
    int m_kills = 0;
    int m_leftovers = 0;

    // A snapshot on the local disk, its files' mentions of that home (they
    // name their sources) as they are in this one.
    QHash<QString, QByteArray> localSnapshot(const QString &folder) const
    {
        QHash<QString, QByteArray> state = Safety::snapshot(folder);
        for (QByteArray &bytes : state)
            bytes.replace(QFile::encodeName(KorvelTest::home()->path()), QFile::encodeName(m_home));
        return state;
    }

    // The same place below the home on the local disk.
    QString local(const QString &path) const
    {
        return path.startsWith(m_home + '/') ? KorvelTest::home()->path() + path.mid(m_home.size()) : path;
    }

private slots:
    void initTestCase()
    {
        if (m_mount.path().isEmpty())
            QSKIP(qPrintable("no exFAT file system through FUSE here: " + m_mount.reason()));
        // The writers' own progress lines would drown what the test says.
        QLoggingCategory::setFilterRules("*.debug=false");
        Data::instance();
        m_root = m_home + "/safety";
        QVERIFY2(m_home.startsWith(m_mount.path() + '/'), qPrintable(m_home));
    }

    void cleanupTestCase()
    {
        Safety::endHelpers();
        qInfo("%d writers killed on exFAT, %d hidden temporary files left by the kills", m_kills, m_leftovers);
    }

    void writers_data() { Safety::rowTable(); }
    void writers()
    {
        QFETCH(QString, name);
        const Safety::Row &row = *Safety::row(name);

        // On the local disk, in the helper with a home there: what the run
        // changes, to match.
        const QString localWork = local(m_root + "/" + name);
        const QString localOutput = local(row.output(m_root + "/" + name));
        const Safety::Helper prepared = Safety::runHelper(name, localWork, 0, {"prepare"}, m_localHome);
        QVERIFY2(prepared.output.contains("prepared"), qPrintable("on the local disk: " + prepared.output));
        const QHash<QString, QByteArray> localBefore = localSnapshot(localOutput);
        const Safety::Helper there = Safety::runHelper(name, localWork, 0, {}, m_localHome);
        QVERIFY2(there.output.contains("done 1"), qPrintable("on the local disk: " + there.output));
        const QHash<QString, QByteArray> expected = localSnapshot(localOutput);

        // On exFAT, undisturbed: the same files changed, each whole, and no
        // temporary.
        const QString work = Safety::freshWork(row, m_root);
        const QString output = row.output(work);
        const QHash<QString, QByteArray> before = Safety::snapshot(output);
        const Safety::Helper all = Safety::runHelper(name, work, 0);
        QVERIFY2(all.output.contains("done 1"), qPrintable(all.output));
        QVERIFY(all.lines > 0);
        const QHash<QString, QByteArray> reference = Safety::snapshot(output);
        QStringList wrong = Safety::faults(row, before, reference, expected);
        for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
            const bool written = !localBefore.contains(it.key()) || localBefore.value(it.key()) != it.value();
            if (written && !reference.contains(it.key()))
                wrong << it.key() + " (not written)";
        }
        if (row.check)
            wrong += row.check(work);
        QVERIFY2(wrong.isEmpty(), qPrintable("not as on the local disk: " + wrong.join(", ")));

        // Killed at its first, middle and last progress line, then run again.
        for (const int at : Safety::killPoints(all.lines, 3)) {
            const Safety::Kill k = Safety::killAndRerun(row, m_root, at, reference);
            m_kills += k.killed;
            m_leftovers += k.leftovers;
            const QString when = QStringLiteral("killed after line %1: ").arg(at);
            QVERIFY2(k.afterKill.isEmpty(), qPrintable(when + k.afterKill.join(", ")));
            QVERIFY2(k.afterRerun.isEmpty(), qPrintable(when + "after a second run: " + k.afterRerun.join(", ")));
        }

        // The disk full: a temporary made under its name (no unnamed files
        // here) goes again, and the user learns the system's reason.
        const QList<qint64> limits = Safety::fullDiskLimits(before, reference);
        QVERIFY(!limits.isEmpty());
        for (const qint64 limit : limits) {
            const QStringList wrong = Safety::fullDiskRun(row, m_root, limit, reference);
            QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("disk full after %1 bytes: ").arg(limit) + wrong.join(", ")));
        }
    }

    // Writers that never replace what they find: a name taken once the
    // writer has begun stays the user's, where the system cannot rename
    // without replacing (for the log copy, the import and the thermal
    // project only the door's rename is left to see it).
    void nameTakenMeanwhile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("taken");  // below the output
        QTest::addColumn<bool>("failed");        // the writer says it failed
        QTest::newRow("logcopy") << "logcopy" << QStringList{"logs/Flight/notes.txt"} << true;
        // The import lists what it found as there already, not as failed.
        QTest::newRow("zpx-import") << "zpx-import"
                                    << QStringList{"maps/map0.jpg", "logs/L0/notes.txt", "phototagger/Proj/notes.txt"}
                                    << false;
        QTest::newRow("th-creation") << "th-creation" << QStringList{"SafetyCreated/notes.txt"} << true;
        QTest::newRow("pt-creation-copy") << "pt-creation-copy" << QStringList{"a.jpg"} << true;
        QTest::newRow("pt-add-photo") << "pt-add-photo" << QStringList{"sfadd/b.jpg"} << true;
    }
    void nameTakenMeanwhile()
    {
        if (!KorvelTest::firstShard())
            QSKIP("run by the first part of this test");
        QFETCH(QString, name);
        QFETCH(QStringList, taken);
        QFETCH(bool, failed);
        const Safety::Row &row = *Safety::row(name);
        const QString work = Safety::freshWork(row, m_root);
        const QString output = row.output(work);
        QHash<QString, QByteArray> before = Safety::snapshot(output);
        bool put = false;
        const Safety::Outcome o = row.run(work, [&] {
            if (put)
                return;
            put = true;
            for (const QString &file : taken) {
                QVERIFY(Safety::writeFile(output + "/" + file, UsersFile));
                before.insert(file, UsersFile);
            }
        });
        QVERIFY(put);
        const QHash<QString, QByteArray> after = Safety::snapshot(output);
        for (const QString &file : taken)
            QVERIFY2(after.value(file) == UsersFile, qPrintable(file + " replaced"));
        QVERIFY2(o.success != failed, qPrintable(o.message));
        // Whatever else it wrote is new; nothing of its own is left hidden.
        for (auto it = after.constBegin(); it != after.constEnd(); ++it)
            QVERIFY2(before.contains(it.key()) || !Safety::hidden(it.key()), qPrintable(it.key() + " (temporary file left)"));
    }

    // A writer killed between the reservation of its name and the rename
    // over it, just after the reservation (before it holds its proof) or at
    // the rename: the next writer of the name (or the next sweep) takes the
    // reservation back on a real exFAT mount, and a user's empty file there
    // stays.
    void killedReservationIsTakenBack_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<bool>("recorded");  // killed at the rename, else at the step after the reservation
        for (const char *writer : {"file", "folder", "put back"}) {
            QTest::newRow(qPrintable(QString("%1, just after the reservation").arg(writer))) << QString(writer) << false;
            QTest::newRow(qPrintable(QString("%1, at the rename").arg(writer))) << QString(writer) << true;
        }
    }
    void killedReservationIsTakenBack()
    {
        if (!KorvelTest::firstShard())
            QSKIP("run by the first part of this test");
        QFETCH(QString, writer);
        QFETCH(bool, recorded);
        const QString dir = m_root + "/reserved";
        QDir(dir).removeRecursively();
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(Safety::writeFile(dir + "/empty.txt", QByteArray()));
        const QString target = dir + (writer == "file" ? "/photo.jpg" : "/log");
        if (writer == "put back")
            QVERIFY(Safety::writeFile(target + "/KORVEL.LOG", "half a log"));
        const auto write = [&]() -> bool {
            if (writer == "file")
                return AtomicFile::write(target, QByteArray("new"), AtomicFile::Mode::NoReplace).done;
            AtomicFile::Folder f(target);
            return f.open() && AtomicFile::write(f.path() + "/KORVEL.LOG", QByteArray("log")) && f.commit();
        };
        const pid_t child = KorvelTest::forkChild();
        if (child == 0) {
            AtomicFile::Aside aside;
            if (writer == "put back" && !aside.take(target))
                ::_exit(1);
            auto reserved = std::make_shared<bool>(false);
            AtomicFile::Steps::setHook([=](AtomicFile::Steps::Kind kind, const QString &path) {
                if (*reserved && (!recorded || kind == AtomicFile::Steps::Kind::Rename))
                    ::_exit(0);
                *reserved = *reserved || (kind == AtomicFile::Steps::Kind::Reserve && path == target);
                return 0;
            });
            (void)(writer == "put back" ? aside.restore() : write());
            ::_exit(1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // The reservation: empty, or holding only the line naming its record.
        QByteArray held;
        if (!QFileInfo(target).isDir()) {
            QFile reservation(target);  // closed before the next writer renames over it
            QVERIFY(reservation.open(QIODevice::ReadOnly));
            held = reservation.readAll();
        }
        QVERIFY(QFileInfo(target).isDir() ? QDir(target).isEmpty() : held.isEmpty() || held.startsWith("korvel-reserved "));
        AtomicFile::forgetRecentSweeps();
        if (writer == "put back") {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("log was put back"));
            AtomicFile::removeAbandoned(dir);
            QCOMPARE(Safety::snapshot(target).value("KORVEL.LOG"), QByteArray("half a log"));
        } else {
            QVERIFY(write());
        }
        AtomicFile::removeAbandonedBelow(dir, 1);
        QStringList left = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        QCOMPARE(left, (QStringList{"empty.txt", QFileInfo(target).fileName()}));
        QVERIFY(QFileInfo(dir + "/empty.txt").size() == 0);
    }

    // A name exFAT cannot hold (the FAT family's "?", ":", control
    // characters...) is told as that, the characters named, by a file's
    // writer, a folder's and the folders made on the way; trailing dots
    // and spaces exFAT keeps.
    void refusedNamesAreSaidSo()
    {
        if (!KorvelTest::firstShard())
            QSKIP("run by the first part of this test");
        const QString dir = m_root + "/names";
        QDir(dir).removeRecursively();
        QVERIFY(QDir().mkpath(dir));
        const QString noSuch = AtomicFile::systemReason(ENOENT);
        const auto refused = [&](const QString &chars) {
            return QStringLiteral("the drive cannot hold %1 in a name (%2)").arg(chars, noSuch);
        };
        const AtomicFile::Written file = AtomicFile::write(dir + "/flight?.gpx", QByteArray("gpx"));
        QVERIFY(!file);
        QCOMPARE(file.reason, refused("\"?\""));
        AtomicFile::Folder folder(dir + "/Q:1\x01");
        QVERIFY(!folder.open());
        QCOMPARE(folder.reason(), refused("\":\", U+0001"));
        QCOMPARE(AtomicFile::makeFolders(dir, dir + "/a|b/c"),
                 QString("the folder %1 could not be made: %2").arg(QDir::toNativeSeparators(dir + "/a|b"), refused("\"|\"")));
        QVERIFY(AtomicFile::write(dir + "/trailing. ", QByteArray("kept")));
        QCOMPARE(Safety::readFile(dir + "/trailing. "), QByteArray("kept"));
        QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"trailing. "});
    }

    // A file-system sync does not reach the device through FUSE: every file
    // of the log copy and of a folder assembled by the door has its data
    // synced before its name (or its folder's) is taken, also where the
    // caller leaves the syncing to one sync of the file system.
    void filesSyncedBeforeTheirNames()
    {
        if (!KorvelTest::firstShard())
            QSKIP("run by the first part of this test");
        QVERIFY(!AtomicFile::fileSystemSyncReachesDevice(m_root));
        const Safety::Row &row = *Safety::row("logcopy");
        const QString work = Safety::freshWork(row, m_root);
        const QString output = row.output(work);
        QStringList synced, late;  // synced: files by name; late: names taken before their bytes
        QMutex guard;
        AtomicFile::Simulation observed;
        observed.observe = [&](AtomicFile::Simulation::Step step, const QString &path) {
            QMutexLocker locked(&guard);
            const QString name = QFileInfo(path).fileName();
            if (step == AtomicFile::Simulation::Step::FileSynced) {
                const int marker = name.indexOf(".korvel-tmp-");
                synced << (marker > 1 ? name.mid(1, marker - 1) : name);
            } else if (step == AtomicFile::Simulation::Step::NameTaken) {
                // A folder's name goes with the names of its files.
                const QStringList files = QFileInfo(path).isDir()
                                              ? QDir(path).entryList(QDir::Files | QDir::Hidden)
                                              : QStringList{name};
                for (const QString &file : files)
                    if (!synced.contains(file) && !AtomicFile::isReservedName(file))
                        late << path + "/" + file;
            }
        };
        AtomicFile::simulate(observed);
        const auto restore = qScopeGuard([] { AtomicFile::simulate({}); });

        const Safety::Outcome o = row.run(work, [] {});
        QVERIFY2(o.success, qPrintable(o.message));
        QVERIFY(!QDir(output + "/logs/Flight").entryList(QDir::Files).isEmpty());

        // A folder left to its caller's sync, with an unsynced file and an
        // unsynced copy in it; and the same beside it.
        AtomicFile::Folder folder(m_root + "/assembled");
        folder.setSynced(false);
        QVERIFY(folder.open());
        AtomicFile::Writer file(folder.path() + "/plan.zfp");
        file.setSynced(false);
        QVERIFY(file.open() && file.write("plan") == 4 && file.commit());
        QString sourceError, targetError;
        const QString source = QDir(output + "/logs/Flight").entryInfoList(QDir::Files).first().absoluteFilePath();
        QVERIFY(AtomicFile::copy(source, folder.path() + "/copy.log", AtomicFile::Mode::NoReplace, &sourceError,
                                 &targetError, false));
        QVERIFY(folder.commit());
        QVERIFY(AtomicFile::copy(source, m_root + "/beside.log", AtomicFile::Mode::NoReplace, &sourceError,
                                 &targetError, false));
        QVERIFY2(late.isEmpty(), qPrintable("named before their bytes were synced: " + late.join(", ")));
        QVERIFY(synced.contains("plan.zfp") && synced.contains("copy.log") && synced.contains("beside.log"));

        // Logs as an import brings them (one of one file each: staged as
        // that file, moved into its folder as it takes its name): every
        // file synced before the first name.
        AtomicFile::simulate({});
        const int before = AtomicFile::Batch::filesSynced();
        QList<int> syncedAtName;
        AtomicFile::Batch::setBeforeName(
            [&](const QString &, const QString &) { syncedAtName << AtomicFile::Batch::filesSynced() - before; });
        const auto unhook = qScopeGuard([] { AtomicFile::Batch::setBeforeName({}); });
        AtomicFile::Batch batch(m_root + "/imported");
        QVERIFY(QDir().mkpath(m_root + "/imported") && batch.open());
        for (int i = 0; i < 20; ++i)
            batch.close(batch.addFolder(QString("L%1").arg(i), {{"KORVEL.LOG", QByteArray::number(i)}}));
        QVERIFY(batch.commit());
        QCOMPARE(batch.named(), 20);
        QCOMPARE(syncedAtName.size(), 20);
        QCOMPARE(syncedAtName.front(), 20);
        QCOMPARE(Safety::readFile(m_root + "/imported/L7/KORVEL.LOG"), QByteArray("7"));
    }
};

int main(int argc, char **argv)
{
    KorvelTest::home();  // on the local disk, for the helper's runs there
    QApplication::setAttribute(Qt::AA_Use96Dpi, true);
    QApplication app(argc, argv);
    KorvelTest::setApplicationIdentity();
    const QProcessEnvironment localHome = QProcessEnvironment::systemEnvironment();
    KorvelTest::ExfatMount mount;
    // The home of this process and of its helpers on exFAT, made before
    // anything asks where the program's folders are.
    std::unique_ptr<KorvelTest::TestHome> home;
    if (!mount.path().isEmpty()) {
        QDir().mkpath(mount.path() + "/tmp");
        qputenv("TMPDIR", QFile::encodeName(mount.path() + "/tmp"));
        home = std::make_unique<KorvelTest::TestHome>();
        // A runtime folder must be private, which exFAT cannot say.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(localHome.value("XDG_RUNTIME_DIR")));
    }
    int result;
    {
        TestExfatWrite tc(mount, home ? home->path() : QString(), localHome);
        QTEST_SET_MAIN_SOURCE_PATH
        result = QTest::qExec(&tc, argc, argv);
    }
    home.reset();
    mount.release();
    return result;
}

#include "test_exfatwrite.moc"
