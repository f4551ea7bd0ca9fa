#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "atomicfile/atomicfile.h"
#include "atomicfile/batch.h"
#include "support/exfatmount.h"
#include "support/testkit.h"

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A write's answer: whether it was done, its reason kept in *reason.
bool written(const AtomicFile::Written &answer, QString *reason)
{
    if (reason)
        *reason = answer.reason;
    return answer.done;
}

// A file put there directly, as a killed writer or the user left it (a
// write through the door would sweep the folder first).
bool plant(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Everything in the folder, hidden entries included (a temporary file left
// behind would be one).
QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                               QDir::Name);
}

// The system calls that rename, and those that remove a name.
const std::vector<long> Renames = {SYS_renameat2, SYS_renameat,
#ifdef SYS_rename
                                   SYS_rename
#endif
};
const std::vector<long> Unlinks = {SYS_unlinkat,
#ifdef SYS_unlink
                                   SYS_unlink
#endif
};

// Makes the system kill this process at its next call of one of the given
// system calls, before the call does anything: a kill at an exact step.
bool killAtNext(const std::vector<long> &calls)
{
    std::vector<sock_filter> filter{BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
    for (const long nr : calls) {
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __u32(nr), 0, 1));
        filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
    }
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    return ::prctl(PR_SET_DUMPABLE, 0) == 0  // no core file of the kill
           && ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
           && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// The process of the FUSE driver that serves the mount at path: the one
// whose arguments name that mount point. 0 where none does.
pid_t driverOf(const QString &mount)
{
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        QFile cmdline("/proc/" + entry + "/cmdline");
        if (!number || !cmdline.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> args = cmdline.readAll().split('\0');
        if (!args.isEmpty() && args.front().contains("exfat") && args.contains(QFile::encodeName(mount)))
            return pid;
    }
    return 0;
}

// The stick's driver killed, and gone before the step that follows.
void killDriver(pid_t driver)
{
    ::kill(driver, SIGKILL);
    QElapsedTimer waited;
    waited.start();
    while (!KorvelTest::processEnded(driver) && waited.elapsed() < KorvelTest::kWaitMs)
        QThread::msleep(5);
}

}  // namespace

class TestAtomicFile : public QObject {
    Q_OBJECT
    QString m_dir;
    std::unique_ptr<KorvelTest::ExfatMount> m_stick;  // made when first asked for

    // A real exFAT file system through FUSE, as a USB stick is mounted;
    // null (with the reason in *why) where none can be made here.
    KorvelTest::ExfatMount *stick(QString *why)
    {
        if (!m_stick)
            m_stick = std::make_unique<KorvelTest::ExfatMount>(QStringLiteral("64M"));
        *why = m_stick->reason();
        return m_stick->path().isEmpty() ? nullptr : m_stick.get();
    }

    // Rows of a test run on a simulated file system that takes no name
    // atomically, and on a real exFAT stick through FUSE, mounted again
    // after the kill.
    static void onSimulatedAndRealStick()
    {
        QTest::addColumn<bool>("real");
        QTest::newRow("simulated") << false;
        QTest::newRow("exFAT through FUSE, mounted again") << true;
    }
    // Such a row's folder (sub, fresh, on the stick), its stick (null when
    // simulated) and what its file system lacks (simulated: set until the
    // test ends); empty with the reason in *why where there is no stick here.
    QString rowFolder(const QString &sub, KorvelTest::ExfatMount **mount, AtomicFile::Simulation *lacks, QString *why)
    {
        QFETCH(bool, real);
        *mount = real ? stick(why) : nullptr;
        *lacks = real ? AtomicFile::Simulation() : withoutRenameFlagsNorLinks();
        if (real && !*mount)
            return QString();
        const QString dir = real ? (*mount)->path() + "/" + sub : m_dir;
        QDir(dir).removeRecursively();
        AtomicFile::simulate(*lacks);
        return QDir().mkpath(dir) ? dir : QString();
    }
    // A writer killed while it wrote: run in a child that ends without a
    // word, as a kill ends it (its lock goes with it).
    static void killedWhileWriting(const QString &path)
    {
        asKilled([&] {
            AtomicFile::Writer w(path);
            if (w.open())
                w.write(QByteArray(100, 'x'));
            ::_exit(0);  // as killed: the writer never ends
        });
    }
    static void killedWhileAssembling(const QString &target, bool withFiles)
    {
        asKilled([&] {
            AtomicFile::Folder f(target);
            if (f.open() && withFiles)
                (void)AtomicFile::write(f.path() + "/KORVEL.LOG", QByteArray("log"));
            ::_exit(0);
        });
    }
    // Ends this (child) process before the nth step of this kind whose path
    // ends with suffix.
    static void dieAt(AtomicFile::Steps::Kind kind, const QString &suffix, int nth = 1)
    {
        auto seen = std::make_shared<int>(0);
        AtomicFile::Steps::setHook([=](AtomicFile::Steps::Kind k, const QString &path) {
            if (k == kind && path.endsWith(suffix) && ++*seen == nth)
                ::_exit(0);
            return 0;
        });
    }
    // An entry and all below it three days older (as a sweep that waits a
    // day for a writer it cannot see would find it later).
    static bool aged(const QString &path)
    {
        const QByteArray name = QFile::encodeName(path);
        struct stat st;
        if (::lstat(name.constData(), &st) != 0)
            return false;
        if (S_ISDIR(st.st_mode)) {
            for (const QString &e : entries(path)) {
                if (!aged(path + "/" + e))
                    return false;
            }
        }
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        times[0].tv_sec -= 3 * 86400;
        times[1].tv_sec -= 3 * 86400;
        return ::utimensat(AT_FDCWD, name.constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
    }
    // An observer noting "synced <file>" and "named <name>" into steps,
    // names without their folder.
    static std::function<void(AtomicFile::Simulation::Step, const QString &)> syncsAndNames(QStringList *steps)
    {
        return [steps](AtomicFile::Simulation::Step step, const QString &path) {
            if (step != AtomicFile::Simulation::Step::NameChecked)
                *steps << (step == AtomicFile::Simulation::Step::FileSynced ? "synced " : "named ")
                              + QFileInfo(path).fileName();
        };
    }
    // The door acting as on a file system that lacks what lacks says, until
    // the guard this returns goes.
    static auto simulated(const AtomicFile::Simulation &lacks)
    {
        AtomicFile::simulate(lacks);
        return qScopeGuard([] { AtomicFile::simulate({}); });
    }
    // A file system that takes no name atomically without replacing (FAT,
    // exFAT, some shares): no rename flags, no hard links.
    static AtomicFile::Simulation withoutRenameFlagsNorLinks()
    {
        AtomicFile::Simulation lacks;
        lacks.noRenameFlags = true;
        lacks.noHardLinks = true;
        return lacks;
    }
    // What exFAT through FUSE lacks where stick is true; a local disk's
    // nothing otherwise.
    static AtomicFile::Simulation asOnStick(bool stick)
    {
        AtomicFile::Simulation lacks;
        lacks.noRenameFlags = lacks.noHardLinks = lacks.noUnnamedFiles = lacks.untrustedSync = stick;
        return lacks;
    }
    // The entry at path given the time of the one at like, moved by seconds.
    static bool timedAs(const QString &path, const QString &like, int seconds = 0)
    {
        struct stat st;
        if (::lstat(QFile::encodeName(like).constData(), &st) != 0)
            return false;
        struct timespec times[2] = {st.st_mtim, st.st_mtim};
        times[0].tv_sec += seconds;
        times[1].tv_sec += seconds;
        return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
    }
    // Files, then folders (each holding a log), in dir/from, each to be
    // moved to dir/to/t<i>.
    static bool plantMoves(const QString &dir, int files, int folders, std::vector<std::pair<QString, QString>> *moves)
    {
        if (!QDir().mkpath(dir + "/from") || !QDir().mkpath(dir + "/to"))
            return false;
        for (int i = 0; i < files + folders; ++i) {
            const QString from = dir + "/from/" + QString::number(i);
            if (!(i < files ? plant(from, QByteArray::number(i)) : QDir().mkpath(from) && plant(from + "/KORVEL.LOG", "log")))
                return false;
            moves->emplace_back(from, dir + "/to/t" + QString::number(i));
        }
        return true;
    }
    // The child's wait status.
    static int asKilled(const std::function<void()> &work)
    {
        const pid_t child = KorvelTest::forkChild();
        if (child == 0) {
            work();
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return status;
    }

private slots:
    void init()
    {
        m_dir = KorvelTest::home()->path() + "/atomic";
        QDir(m_dir).removeRecursively();
        QVERIFY(QDir().mkpath(m_dir));
    }

    // A full disk at a chosen byte: the old file stays byte for byte, no
    // partial file is left anywhere, and the reason is the system's.
    void fullDiskKeepsOldFile_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("chunk");
        QTest::addColumn<qint64>("limit");
        QTest::newRow("small, whole") << 1000 << 0 << qint64(10);
        QTest::newRow("buffered tail") << 100000 << 1000 << qint64(65536);
        QTest::newRow("big block, short write") << 3000000 << 0 << qint64(1000000);
        QTest::newRow("no byte fits") << 10 << 1 << qint64(0);
    }
    void fullDiskKeepsOldFile()
    {
        QFETCH(int, size);
        QFETCH(int, chunk);
        QFETCH(qint64, limit);
        const QString path = m_dir + "/target.bin";
        QVERIFY(AtomicFile::write(path, QByteArray("old contents")));
        const QByteArray content(size, 'x');
        QString error;
        bool ok;
        {
            KorvelTest::DiskLimit full(limit);
            if (chunk == 0) {
                ok = written(AtomicFile::write(path, content), &error);
            } else {
                const AtomicFile::Written answer = AtomicFile::write(path, [&](QIODevice &d) {
                    for (int i = 0; i < size; i += chunk)
                        d.write(content.constData() + i, qMin(chunk, size - i));
                    return true;  // a careless writer: the door still sees the failure
                });
                ok = written(answer, &error);
            }
        }
        QVERIFY(!ok);
        QCOMPARE(error, QString::fromLocal8Bit(strerror(EFBIG)));
        QCOMPARE(readAll(path), QByteArray("old contents"));
        QCOMPARE(entries(m_dir), QStringList{"target.bin"});
    }

    void streamingWriterSeeksAndReportsReason()
    {
        const QString path = m_dir + "/stream.bin";
        AtomicFile::Writer w(path);
        QVERIFY(w.open());
        QVERIFY(!QFile::exists(path));  // not under its name while written
        QCOMPARE(w.write("HEAD....body"), qint64(12));
        QVERIFY(w.seek(4));
        QCOMPARE(w.write("1234"), qint64(4));
        QVERIFY(w.seek(w.size()));
        const QByteArray big(600 * 1024, 'b');  // past the buffer, straight to the file
        QCOMPARE(w.write(big), qint64(big.size()));
        QCOMPARE(w.size(), qint64(12 + big.size()));
        QVERIFY(w.commit());
        QCOMPARE(readAll(path), QByteArray("HEAD1234body") + big);
        QCOMPARE(entries(m_dir), QStringList{"stream.bin"});

        // Abandoned: nothing stays behind.
        {
            AtomicFile::Writer gone(m_dir + "/gone.bin");
            QVERIFY(gone.open());
            gone.write("x");
            gone.cancel();
        }
        QCOMPARE(entries(m_dir), QStringList{"stream.bin"});

        // (A folder that is not there cannot be told from a drive pulled.)
        AtomicFile::Writer nowhere(m_dir + "/no/such/folder/x");
        QVERIFY(!nowhere.open());
        QCOMPARE(nowhere.reason(), "the drive was removed or the folder is gone (" + AtomicFile::systemReason(ENOENT) + ")");
        QCOMPARE(AtomicFile::failureText("/a/b", "No space left on device"),
                 QString("/a/b: No space left on device"));
    }

    // NoReplace never replaces a name and never writes through a link put
    // there; Replace keeps the mode of the file it replaces.
    void namesAndModes()
    {
        const QString taken = m_dir + "/taken";
        QVERIFY(AtomicFile::write(taken, QByteArray("mine")));
        const QString outside = m_dir + "/outside";
        QVERIFY(AtomicFile::write(outside, QByteArray("outside")));
        const QString link = m_dir + "/link";
        QVERIFY(QFile::link(outside, link));
        for (const QString &name : {taken, link}) {
            AtomicFile::Writer w(name, AtomicFile::Mode::NoReplace);
            QVERIFY(w.open());
            w.write("new");
            QVERIFY(!w.commit());
            QCOMPARE(w.osError(), EEXIST);
        }
        QCOMPARE(readAll(taken), QByteArray("mine"));
        QCOMPARE(readAll(outside), QByteArray("outside"));
        QVERIFY(AtomicFile::write(m_dir + "/free", QByteArray("new"), AtomicFile::Mode::NoReplace));
        QCOMPARE(readAll(m_dir + "/free"), QByteArray("new"));

        QVERIFY(QFile::setPermissions(taken, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QVERIFY(AtomicFile::write(taken, QByteArray("again")));
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(taken).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
        const mode_t mask = ::umask(022);
        ::umask(mask);
        QCOMPARE(::stat(QFile::encodeName(m_dir + "/free").constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), int(0666 & ~mask));
    }

    // Replace takes the place of a file or a link, never of a folder, a
    // device or a pipe (a pipe stands in for devices here).
    void replacesOnlyFiles()
    {
        const QString pipe = m_dir + "/pipe";
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        const QString folder = m_dir + "/folder";
        QVERIFY(QDir().mkpath(folder));
        for (const QString &name : {pipe, folder}) {
            QString error;
            QVERIFY(!written(AtomicFile::write(name, QByteArray("new")), &error));
            QVERIFY2(!error.isEmpty(), qPrintable(name));
        }
        QFileInfo info(pipe);
        QVERIFY(!info.isFile() && info.exists());
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(entries(m_dir), (QStringList{"folder", "pipe"}));
    }

    void folderAppearsWhole()
    {
        const QString target = m_dir + "/log";
        {
            AtomicFile::Folder f(target);
            QVERIFY(f.open());
            QVERIFY(AtomicFile::write(f.path() + "/A", QByteArray("a")));
            QVERIFY(!QFileInfo::exists(target));
        }  // not committed: gone
        QCOMPARE(entries(m_dir), QStringList());

        AtomicFile::Folder f(target);
        QVERIFY(f.open());
        QVERIFY(AtomicFile::write(f.path() + "/A", QByteArray("a")));
        QVERIFY(f.commit());
        QCOMPARE(readAll(target + "/A"), QByteArray("a"));

        AtomicFile::Folder again(target);
        QVERIFY(again.open());
        QVERIFY(!again.commit());
        QCOMPARE(again.osError(), EEXIST);
        again.cancel();
        QCOMPARE(entries(m_dir), QStringList{"log"});
        QCOMPARE(entries(target), QStringList{"A"});
    }

    // A folder's commit killed at its rename leaves a staging folder that
    // still carries the door's mark, so a sweep takes it; killed after
    // the rename, the folder is whole under its name (the mark may stay in
    // it) and no sweep touches it.
    void folderCommitKilled_data()
    {
        QTest::addColumn<bool>("atRename");  // else at the removal of the mark
        QTest::addColumn<QStringList>("left");
        QTest::newRow("at the rename") << true << QStringList();
        QTest::newRow("after the rename") << false << QStringList{"log"};
    }
    void folderCommitKilled()
    {
        QFETCH(bool, atRename);
        QFETCH(QStringList, left);
        const int status = asKilled([&] {
            AtomicFile::Folder f(m_dir + "/log");
            if (!f.open() || !AtomicFile::write(f.path() + "/KORVEL.LOG", QByteArray("log")))
                ::_exit(1);
            if (!killAtNext(atRename ? Renames : Unlinks))
                ::_exit(2);
            (void)f.commit();
            ::_exit(0);
        });
        if (WIFEXITED(status) && WEXITSTATUS(status) == 2)
            QSKIP("this system lets no process filter its own system calls (seccomp)");
        QVERIFY2(WIFSIGNALED(status), qPrintable(QString("child ended with %1").arg(WEXITSTATUS(status))));
        AtomicFile::removeAbandonedBelow(m_dir, 2);
        QCOMPARE(entries(m_dir), left);
        if (!atRename) {
            QCOMPARE(readAll(m_dir + "/log/KORVEL.LOG"), QByteArray("log"));
            QCOMPARE(QDir(m_dir + "/log").entryList(QDir::Files), QStringList{"KORVEL.LOG"});
        }
    }

    // What a killed writer left goes, files and staging folders alike; a
    // writer at work keeps its file and a folder being assembled stays.
    void abandonedTemporariesGo()
    {
        AtomicFile::Writer living(m_dir + "/photo.jpg");
        QVERIFY(living.open());
        QVERIFY(living.write("half") == 4);
        QCOMPARE(entries(m_dir).size(), 1);
        const QString ownTemp = entries(m_dir).first();
        QVERIFY2(ownTemp.startsWith(".photo.jpg.korvel-tmp-") && AtomicFile::isTemporaryName(ownTemp),
                 qPrintable(ownTemp));
        AtomicFile::Folder assembling(m_dir + "/log");
        QVERIFY(assembling.open());
        QVERIFY(AtomicFile::write(assembling.path() + "/A", QByteArray("a")));
        const QString ownFolder = QFileInfo(assembling.path()).fileName();

        // What killed writers left: a file, a staging folder with files, one
        // killed before it held anything. (Each killed writer swept the
        // folder as it started, so each is counted on its own.)
        killedWhileWriting(m_dir + "/photo.jpg");
        QCOMPARE(entries(m_dir).size(), 3);
        QCOMPARE(AtomicFile::removeAbandoned(m_dir), 1);
        killedWhileAssembling(m_dir + "/log", true);
        QCOMPARE(AtomicFile::removeAbandoned(m_dir), 1);
        killedWhileAssembling(m_dir + "/log2", false);
        QCOMPARE(entries(m_dir).size(), 3);
        QCOMPARE(AtomicFile::removeAbandoned(m_dir), 1);
        QStringList ours = {ownTemp, ownFolder};
        ours.sort();
        QCOMPARE(entries(m_dir), ours);
        QVERIFY(QDir().mkpath(m_dir + "/sub"));
        killedWhileWriting(m_dir + "/sub/x");
        QCOMPARE(AtomicFile::removeAbandonedBelow(m_dir, 1), 1);  // the one in sub
        QCOMPARE(entries(m_dir + "/sub"), QStringList());

        QVERIFY(living.commit());
        QCOMPARE(readAll(m_dir + "/photo.jpg"), QByteArray("half"));
        QVERIFY(assembling.commit());
        QCOMPARE(entries(m_dir + "/log"), QStringList{"A"});  // the door's mark went after the rename
        QCOMPARE(AtomicFile::removeAbandoned(m_dir + "/no/such/folder"), 0);

        // Every writer sweeps the folder it writes into when it starts (the
        // first in a process always; later ones after a pause).
        AtomicFile::forgetRecentSweeps();
        killedWhileWriting(m_dir + "/photo.jpg");
        killedWhileAssembling(m_dir + "/log3", true);
        QVERIFY(AtomicFile::write(m_dir + "/other", QByteArray("o")));
        QCOMPARE(entries(m_dir), (QStringList{"log", "other", "photo.jpg", "sub"}));
    }

    // Names a user may have made, alike in shape to the door's temporaries
    // (among them those of the door's earlier versions): no sweep takes them,
    // with or without content, files, folders and links alike.
    void lookAlikesStay_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");  // file, empty file, folder, empty folder, link
        const QString own = QFileInfo(AtomicFile::temporaryName(m_dir + "/x")).fileName();
        QString wrongCheck = own;
        wrongCheck[wrongCheck.size() - 1] = wrongCheck.at(wrongCheck.size() - 1) == QLatin1Char('a') ? 'b' : 'a';
        const struct {
            const char *row;
            QString name;
            const char *kind;
        } rows[] = {
            {"old part", ".thesis.v2.part", "file"},
            {"part", ".notes.part", "empty file"},
            {"marker alone", ".korvel-tmp-abc", "file"},
            {"upper case", ".a.korvel-tmp-ABC", "file"},
            {"more after", ".b.korvel-tmp-abc.jpg", "file"},
            {"short mark", ".notes.korvel-tmp-v2", "file"},
            {"old shape", ".photo.jpg.korvel-tmp-k3f9z2", "file"},
            {"old shape folder", ".backup.korvel-tmp-1", "folder"},
            {"old shape empty folder", ".log.korvel-tmp-0a1b2c", "empty folder"},
            {"twelve, check wrong", ".x.korvel-tmp-abcdefghijkl", "file"},
            {"own shape, check wrong", wrongCheck, "folder"},
            {"own shape folder, unmarked", own, "folder"},
            {"own shape link", own, "link"},
            {"staging mark", ".korvel-staging", "file"},
        };
        for (const auto &r : rows)
            QTest::newRow(r.row) << r.name << QString(r.kind);
    }
    void lookAlikesStay()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        const QString path = m_dir + "/" + name;
        if (kind == "file" || kind == "empty file") {
            QVERIFY(plant(path, kind == "file" ? "mine" : ""));
        } else if (kind == "folder") {
            QVERIFY(QDir().mkpath(path + "/plans"));
            QVERIFY(plant(path + "/plans/field.zfp", "plan"));
        } else if (kind == "empty folder") {
            QVERIFY(QDir().mkpath(path));
        } else {
            QVERIFY(plant(m_dir + "/target", "t"));
            QVERIFY(QFile::link(m_dir + "/target", path));
        }
        const QStringList before = entries(m_dir);
        QCOMPARE(AtomicFile::removeAbandoned(m_dir), 0);
        QCOMPARE(AtomicFile::removeAbandonedBelow(m_dir, 3), 0);
        AtomicFile::forgetRecentSweeps();
        QVERIFY(AtomicFile::write(m_dir + "/other", QByteArray("o")));
        QStringList after = QStringList(before) << "other";
        after.sort();
        QCOMPARE(entries(m_dir), after);
        if (kind == "folder")
            QCOMPARE(readAll(path + "/plans/field.zfp"), QByteArray("plan"));
    }
    // A file the user cannot write is refused, as a write in place would be;
    // a link stays a link and the file it leads to is replaced whole.
    void readOnlyFilesAndLinks()
    {
        const QString ro = m_dir + "/readonly.csv";
        QVERIFY(AtomicFile::write(ro, QByteArray("kept")));
        QVERIFY(QFile::setPermissions(ro, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        QString error;
        QVERIFY(!written(AtomicFile::write(ro, QByteArray("new")), &error));
        QCOMPARE(AtomicFile::failureText(ro, error), ro + ": " + QString::fromLocal8Bit(strerror(EACCES)));
        QCOMPARE(readAll(ro), QByteArray("kept"));
        QCOMPARE(entries(m_dir), QStringList{"readonly.csv"});

        // Links, absolute and relative, through a chain, into another folder.
        const QString elsewhere = m_dir + "/elsewhere";
        QVERIFY(QDir().mkpath(elsewhere));
        QVERIFY(AtomicFile::write(elsewhere + "/real.zfp", QByteArray("old")));
        QVERIFY(QFile::setPermissions(elsewhere + "/real.zfp", QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QCOMPARE(::symlink("elsewhere/real.zfp", QFile::encodeName(m_dir + "/rel.zfp").constData()), 0);
        QVERIFY(QFile::link(m_dir + "/rel.zfp", m_dir + "/chain.zfp"));
        for (const QString &link : {m_dir + "/rel.zfp", m_dir + "/chain.zfp"}) {
            QVERIFY(AtomicFile::write(link, "through " + link.toUtf8()));
            QVERIFY(QFileInfo(link).isSymLink());
            QCOMPARE(readAll(elsewhere + "/real.zfp"), "through " + link.toUtf8());
        }
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(elsewhere + "/real.zfp").constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
        QCOMPARE(entries(elsewhere), QStringList{"real.zfp"});
        // A link to nothing yet: the file appears where it leads.
        QVERIFY(QFile::link(elsewhere + "/new.zfp", m_dir + "/dangling.zfp"));
        QVERIFY(AtomicFile::write(m_dir + "/dangling.zfp", QByteArray("born")));
        QVERIFY(QFileInfo(m_dir + "/dangling.zfp").isSymLink());
        QCOMPARE(readAll(elsewhere + "/new.zfp"), QByteArray("born"));
        // A link to a read-only file is refused like the file.
        QVERIFY(QFile::link(ro, m_dir + "/rolink"));
        QVERIFY(!written(AtomicFile::write(m_dir + "/rolink", QByteArray("new")), &error));
        QCOMPARE(error, QString::fromLocal8Bit(strerror(EACCES)));
        QCOMPARE(readAll(ro), QByteArray("kept"));
        // A loop of links is refused.
        QVERIFY(QFile::link(m_dir + "/loopB", m_dir + "/loopA"));
        QVERIFY(QFile::link(m_dir + "/loopA", m_dir + "/loopB"));
        QVERIFY(!written(AtomicFile::write(m_dir + "/loopA", QByteArray("x")), &error));
        QCOMPARE(error, QString::fromLocal8Bit(strerror(ELOOP)));
        QVERIFY(QFileInfo(m_dir + "/loopA").isSymLink());
        QVERIFY(QFile::setPermissions(ro, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }

    // A relative link in a folder that is itself reached through a link
    // leads where the system says, not where its spelled path would.
    void relativeLinkInLinkedFolder()
    {
        QVERIFY(QDir().mkpath(m_dir + "/usb/plans"));
        QVERIFY(QDir().mkpath(m_dir + "/usb/shared"));
        QVERIFY(QDir().mkpath(m_dir + "/home"));
        QVERIFY(AtomicFile::write(m_dir + "/usb/shared/a.zfp", QByteArray("old")));
        QCOMPARE(::symlink("../usb/plans", QFile::encodeName(m_dir + "/home/plans").constData()), 0);
        QCOMPARE(::symlink("../shared/a.zfp", QFile::encodeName(m_dir + "/usb/plans/a.zfp").constData()), 0);
        QCOMPARE(readAll(m_dir + "/home/plans/a.zfp"), QByteArray("old"));  // as the system reads it

        QString error;
        QVERIFY2(written(AtomicFile::write(m_dir + "/home/plans/a.zfp", QByteArray("new")), &error), qPrintable(error));
        QCOMPARE(readAll(m_dir + "/usb/shared/a.zfp"), QByteArray("new"));
        QVERIFY(QFileInfo(m_dir + "/usb/plans/a.zfp").isSymLink());
        QVERIFY(!QFileInfo::exists(m_dir + "/home/shared"));
        QCOMPARE(entries(m_dir + "/usb/shared"), QStringList{"a.zfp"});
        // A name spelled with ".." through the linked folder, as well.
        QVERIFY(AtomicFile::write(m_dir + "/home/plans/../shared/b.zfp", QByteArray("b")));
        QCOMPARE(readAll(m_dir + "/usb/shared/b.zfp"), QByteArray("b"));
        QVERIFY(!QFileInfo::exists(m_dir + "/home/shared"));
    }

    // File systems without unnamed files, hard links, rename flags or
    // locks (exFAT through FUSE, NFS without a lock service): every writer
    // works and leaves nothing behind, and what it cannot lock no sweep takes.
    void fileSystemsThatLack_data()
    {
        QTest::addColumn<int>("lockError");
        QTest::addColumn<int>("folderLockError");
        QTest::addColumn<bool>("noRenameFlags");
        QTest::addColumn<bool>("noHardLinks");
        QTest::addColumn<bool>("noUnnamedFiles");
        QTest::newRow("exFAT through FUSE") << 0 << 0 << true << true << true;
        QTest::newRow("no locks") << ENOLCK << 0 << false << false << false;
        QTest::newRow("NFS, folders opened read-only") << 0 << EBADF << false << false << false;
        // A name taken only when free through a hard link.
        QTest::newRow("NFS, links but no rename flags") << 0 << EBADF << true << false << true;
        QTest::newRow("unnamed files, links but no rename flags") << 0 << 0 << true << false << false;
        QTest::newRow("links but no unnamed files") << 0 << 0 << false << false << true;
        QTest::newRow("all of it") << ENOLCK << EBADF << true << true << true;
    }
    void fileSystemsThatLack()
    {
        QFETCH(int, lockError);
        QFETCH(int, folderLockError);
        QFETCH(bool, noRenameFlags);
        QFETCH(bool, noHardLinks);
        QFETCH(bool, noUnnamedFiles);
        AtomicFile::Simulation lacks;
        lacks.lockError = lockError;
        lacks.folderLockError = folderLockError;
        lacks.noRenameFlags = noRenameFlags;
        lacks.noHardLinks = noHardLinks;
        lacks.noUnnamedFiles = noUnnamedFiles;
        const auto restore = simulated(lacks);
        const bool locks = lockError == 0;

        // Writer: new, replaced, and NoReplace on a free and a taken name.
        QString error;
        QVERIFY2(written(AtomicFile::write(m_dir + "/a.zfp", QByteArray("one")), &error), qPrintable(error));
        QVERIFY2(written(AtomicFile::write(m_dir + "/a.zfp", QByteArray("two")), &error), qPrintable(error));
        QCOMPARE(readAll(m_dir + "/a.zfp"), QByteArray("two"));
        QVERIFY2(written(AtomicFile::write(m_dir + "/b.jpg", QByteArray("b"), AtomicFile::Mode::NoReplace), &error),
                 qPrintable(error));
        QVERIFY(!written(AtomicFile::write(m_dir + "/b.jpg", QByteArray("x"), AtomicFile::Mode::NoReplace), &error));
        QCOMPARE(error, AtomicFile::systemReason(EEXIST));
        QCOMPARE(readAll(m_dir + "/b.jpg"), QByteArray("b"));
        QCOMPARE(entries(m_dir), (QStringList{"a.zfp", "b.jpg"}));

        // A living writer's temporary: a sweep takes it only where it could
        // tell it from a dead one (the lock).
        {
            AtomicFile::Writer living(m_dir + "/c.zfp");
            QVERIFY2(living.open(), qPrintable(living.reason()));
            QVERIFY(living.write("c") == 1);
            QCOMPARE(AtomicFile::removeAbandoned(m_dir), 0);
            QVERIFY(living.commit());
        }
        QCOMPARE(readAll(m_dir + "/c.zfp"), QByteArray("c"));

        // What a kill left: swept where it can be locked, kept where not.
        killedWhileWriting(m_dir + "/d.zfp");
        QCOMPARE(AtomicFile::removeAbandoned(m_dir), locks ? 1 : 0);
        killedWhileAssembling(m_dir + "/killed", true);
        QCOMPARE(AtomicFile::removeAbandoned(m_dir), locks && folderLockError == 0 ? 1 : 0);
        AtomicFile::simulate({});
        AtomicFile::removeAbandoned(m_dir);  // (as a disk with locks would)
        AtomicFile::simulate(lacks);
        QCOMPARE(entries(m_dir), (QStringList{"a.zfp", "b.jpg", "c.zfp"}));

        // Folder: new, and refused over a taken name, nothing left either way.
        {
            AtomicFile::Folder f(m_dir + "/log");
            QVERIFY2(f.open(), qPrintable(f.reason()));
            QVERIFY(AtomicFile::write(f.path() + "/KORVEL.LOG", QByteArray("log")));
            QVERIFY2(f.commit(), qPrintable(f.reason()));
            QVERIFY(f.durable());
        }
        {
            AtomicFile::Folder again(m_dir + "/log");
            QVERIFY(again.open());
            QVERIFY(!again.commit());
            QCOMPARE(again.osError(), EEXIST);
        }
        QCOMPARE(entries(m_dir + "/log"), QStringList{"KORVEL.LOG"});
        QCOMPARE(entries(m_dir), (QStringList{"a.zfp", "b.jpg", "c.zfp", "log"}));

        // renameNoReplace: a file and a folder to free names, never over one taken.
        QVERIFY(plant(m_dir + "/e", "e"));
        QVERIFY(AtomicFile::renameNoReplace(m_dir + "/e", m_dir + "/f"));
        QVERIFY(!AtomicFile::renameNoReplace(m_dir + "/f", m_dir + "/a.zfp"));
        QCOMPARE(errno, EEXIST);
        QVERIFY(AtomicFile::renameNoReplace(m_dir + "/log", m_dir + "/log2"));
        QVERIFY(!AtomicFile::renameNoReplace(m_dir + "/log2", m_dir + "/f"));
        QCOMPARE(entries(m_dir), (QStringList{"a.zfp", "b.jpg", "c.zfp", "f", "log2"}));
        QCOMPARE(readAll(m_dir + "/f"), QByteArray("e"));
        QCOMPARE(readAll(m_dir + "/a.zfp"), QByteArray("two"));

        // A folder lock: held, or run without where there are none; busy
        // only when another holds it.
        {
            AtomicFile::FolderLock first(m_dir);
            QVERIFY(first.locked());
            AtomicFile::FolderLock second(m_dir);
            const bool folderLocks = locks && folderLockError == 0;
            QCOMPARE(second.locked(), !folderLocks);
            QCOMPARE(second.busy(), folderLocks);
        }
        // Put aside and back, and aside and gone.
        {
            AtomicFile::Aside aside;
            QVERIFY(aside.take(m_dir + "/log2"));
            QVERIFY(!QFileInfo::exists(m_dir + "/log2"));
            QVERIFY(aside.restore());
            QCOMPARE(entries(m_dir + "/log2"), QStringList{"KORVEL.LOG"});
            QVERIFY(aside.take(m_dir + "/f"));
            QVERIFY(aside.remove());
        }
        QCOMPARE(entries(m_dir), (QStringList{"a.zfp", "b.jpg", "c.zfp", "log2"}));
    }

    // The new name is there when only the sync of its folder failed: the
    // commit says so apart from a failure that left the old file.
    void folderSyncFailsAfterRename()
    {
        QVERIFY(AtomicFile::write(m_dir + "/plan.zfp", QByteArray("old")));
        AtomicFile::Simulation lacks;
        lacks.nameSyncError = EIO;
        const auto restore = simulated(lacks);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("plan\\.zfp is written, but its name may not survive"));
        AtomicFile::Writer w(m_dir + "/plan.zfp");
        QVERIFY(w.open());
        QVERIFY(w.write("new") == 3);
        QVERIFY(w.commit());
        QVERIFY(!w.durable());
        QCOMPARE(w.durabilityReason(), AtomicFile::systemReason(EIO));
        QVERIFY(!w.failed());
        QCOMPARE(readAll(m_dir + "/plan.zfp"), QByteArray("new"));

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("log is in place, but its name may not survive"));
        AtomicFile::Folder f(m_dir + "/log");
        QVERIFY(f.open());
        AtomicFile::Writer a(f.path() + "/A");
        a.setSynced(false);  // as the folder's files are written
        QVERIFY(a.open() && a.write("a") == 1 && a.commit());
        QVERIFY(f.commit());
        QVERIFY(!f.durable());
        QCOMPARE(entries(m_dir), (QStringList{"log", "plan.zfp"}));
        QCOMPARE(entries(m_dir + "/log"), QStringList{"A"});
    }

    // A file system that reports a failed write only when the file is
    // closed (NFS at a full quota): a writer that does not sync learns it
    // before the rename, and the old file stays.
    void failedCloseFailsUnsyncedWrite()
    {
        const QString path = m_dir + "/plan.zfp";
        QVERIFY(AtomicFile::write(path, QByteArray("old")));
        QVERIFY(plant(m_dir + "/source.jpg", "photo"));
        AtomicFile::Simulation lacks;
        lacks.closeError = EDQUOT;
        const auto restore = simulated(lacks);

        AtomicFile::Writer w(path);
        w.setSynced(false);
        QVERIFY(w.open());
        QVERIFY(w.write("new") == 3);
        QVERIFY(!w.commit());
        QCOMPARE(w.reason(), AtomicFile::systemReason(EDQUOT));
        QString sourceError, targetError;
        QVERIFY(!AtomicFile::copy(m_dir + "/source.jpg", m_dir + "/copy.jpg", AtomicFile::Mode::NoReplace,
                                  &sourceError, &targetError, false));
        QCOMPARE(targetError, AtomicFile::systemReason(EDQUOT));
        QVERIFY(sourceError.isEmpty());
        QCOMPARE(readAll(path), QByteArray("old"));
        QCOMPARE(entries(m_dir), (QStringList{"plan.zfp", "source.jpg"}));
    }

    // Writers, folders being assembled and sweeps at work in one folder at
    // once never take each other's files: every write arrives whole under
    // its name.
    void writersAndSweepsTogether()
    {
        constexpr int Threads = 8, Writes = 150;
        QAtomicInt failures = 0, stop = 0;
        QStringList reasons;
        QMutex reasonsLock;
        QList<QThread *> threads;
        // A folder of one file, as a log copy makes it.
        const auto assemble = [](const QString &target, const QByteArray &content, QString *error) {
            AtomicFile::Folder f(target);
            if (!f.open() || !written(AtomicFile::write(f.path() + "/A", content), error) || !f.commit()) {
                if (error->isEmpty())
                    *error = f.reason();
                return false;
            }
            return readAll(target + "/A") == content;
        };
        for (int t = 0; t < Threads; ++t) {
            threads << QThread::create([&, t] {
                for (int i = 0; i < Writes; ++i) {
                    const QByteArray content = QByteArray::number(t * 1000 + i).repeated(50);
                    QString error;
                    const QString name = t % 2 ? QStringLiteral("%1/f%2-%3").arg(m_dir).arg(t).arg(i)
                                               : QStringLiteral("%1/w%2-%3.jpg").arg(m_dir).arg(t).arg(i % 7);
                    const bool ok = t % 2 ? assemble(name, content, &error)
                                          : written(AtomicFile::write(name, content), &error)
                                                && readAll(name) == content;
                    if (!ok) {
                        failures.fetchAndAddRelaxed(1);
                        QMutexLocker lock(&reasonsLock);
                        reasons << name + ": " + error;
                    }
                }
            });
        }
        // Sweeps beside them, as other writers' starts make them.
        QThread *sweeper = QThread::create([&] {
            while (!stop.loadRelaxed())
                AtomicFile::removeAbandoned(m_dir);
        });
        sweeper->start();
        for (QThread *th : qAsConst(threads))
            th->start();
        for (QThread *th : qAsConst(threads)) {
            QVERIFY(th->wait(KorvelTest::timeoutMs()));
            delete th;
        }
        stop.storeRelaxed(1);
        QVERIFY(sweeper->wait(KorvelTest::kWaitMs));
        delete sweeper;
        QVERIFY2(failures.loadRelaxed() == 0,
                 qPrintable(QStringLiteral("%1 of %2 writes failed: %3")
                                .arg(failures.loadRelaxed())
                                .arg(Threads * Writes)
                                .arg(reasons.mid(0, 3).join("; "))));
        for (const QString &name : entries(m_dir))
            QVERIFY2(!AtomicFile::isTemporaryName(name), qPrintable(name));
    }

    // Wrong use is loud: a writer dropped without commit() or cancel()
    // says so (and leaves the old file).
    void abandonedWriterIsLogged()
    {
        const QString path = m_dir + "/plan.zfp";
        QVERIFY(AtomicFile::write(path, QByteArray("old")));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("\\[AtomicFile\\] .*plan\\.zfp was left without commit or cancel"));
        {
            AtomicFile::Writer w(path);
            QVERIFY(w.open());
            QVERIFY(w.write("new") == 3);
        }
        QCOMPARE(readAll(path), QByteArray("old"));
        QCOMPARE(entries(m_dir), QStringList{"plan.zfp"});
        {
            AtomicFile::Writer w(path);
            QVERIFY(w.open());
            w.cancel();  // said: nothing logged (an unexpected message fails the test)
        }
    }

    // A name near the longest a folder takes still gets a temporary.
    void longNames()
    {
        const QString name = m_dir + "/" + QString(250, QChar(0x00e9)).left(120) + QString(10, 'a');
        QVERIFY(AtomicFile::write(name, QByteArray("long")));
        QCOMPARE(readAll(name), QByteArray("long"));
    }

    // Where a file-system sync does not reach the device (FUSE), every file
    // is synced itself before its name is taken, also where the caller asked
    // for none (an unsynced writer or copy, a folder's files); on a local
    // disk such writers stay unsynced, for the caller's one sync.
    void filesSyncedBeforeTheirNames_data()
    {
        QTest::addColumn<bool>("untrusted");
        QTest::newRow("local disk") << false;
        QTest::newRow("sync not reaching the device") << true;
    }
    void filesSyncedBeforeTheirNames()
    {
        QFETCH(bool, untrusted);
        QVERIFY(plant(m_dir + "/source.jpg", "photo"));
        QStringList steps;  // "synced <name>" / "named <name>", names without their folder
        AtomicFile::Simulation lacks;
        lacks.untrustedSync = untrusted;
        lacks.observe = syncsAndNames(&steps);
        const auto restore = simulated(lacks);

        AtomicFile::Writer w(m_dir + "/plan.zfp");
        w.setSynced(false);
        QVERIFY(w.open() && w.write("plan") == 4 && w.commit());
        QString sourceError, targetError;
        QVERIFY(AtomicFile::copy(m_dir + "/source.jpg", m_dir + "/copy.jpg", AtomicFile::Mode::NoReplace,
                                 &sourceError, &targetError, false));
        AtomicFile::Folder f(m_dir + "/log");
        f.setSynced(false);
        QVERIFY(f.open());
        AtomicFile::Writer a(f.path() + "/A");
        a.setSynced(false);
        QVERIFY(a.open() && a.write("a") == 1 && a.commit());
        QVERIFY(AtomicFile::copy(m_dir + "/source.jpg", f.path() + "/B.jpg", AtomicFile::Mode::NoReplace,
                                 &sourceError, &targetError, false));
        QVERIFY(f.commit());
        QCOMPARE(entries(m_dir + "/log"), (QStringList{"A", "B.jpg"}));

        if (!untrusted) {
            QCOMPARE(steps.filter("synced "), QStringList());
            return;
        }
        // Each name, and the files of the folder before the folder's name.
        const auto syncedBefore = [&](const QString &file, const QString &name) {
            const int named = steps.indexOf("named " + name);
            for (int i = 0; i < named; ++i) {
                if (steps.at(i) == "synced " + file || steps.at(i).startsWith("synced ." + file + ".korvel-tmp-"))
                    return true;
            }
            return false;
        };
        for (const QString name : {"plan.zfp", "copy.jpg"})
            QVERIFY2(syncedBefore(name, name), qPrintable(steps.join(", ")));
        for (const QString file : {"A", "B.jpg"})
            QVERIFY2(syncedBefore(file, "log"), qPrintable(steps.join(", ")));
    }

    // Where a name cannot be taken atomically (neither rename flags nor hard
    // links), a file or folder another program makes at that name in the
    // instant before it is taken stays, and the write says the name is taken.
    void nameMadeMeanwhileStays_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::newRow("file") << false;
        QTest::newRow("folder") << true;
    }
    void nameMadeMeanwhileStays()
    {
        QFETCH(bool, folder);
        const QString target = m_dir + (folder ? "/log" : "/plan.zfp");
        AtomicFile::Simulation lacks = withoutRenameFlagsNorLinks();
        lacks.observe = [&](AtomicFile::Simulation::Step step, const QString &path) {
            if (step != AtomicFile::Simulation::Step::NameChecked || QFileInfo(path).fileName() != QFileInfo(target).fileName())
                return;
            if (folder)
                QVERIFY(QDir().mkdir(path) && plant(path + "/user.txt", "user's"));
            else
                QVERIFY(plant(path, "user's"));
        };
        const auto restore = simulated(lacks);
        if (folder) {
            AtomicFile::Folder f(target);
            QVERIFY(f.open());
            QVERIFY(AtomicFile::write(f.path() + "/A", QByteArray("a")));
            QVERIFY(!f.commit());
            QCOMPARE(f.osError(), EEXIST);
            f.cancel();
            QCOMPARE(entries(target), QStringList{"user.txt"});
            QCOMPARE(readAll(target + "/user.txt"), QByteArray("user's"));
        } else {
            QString error;
            QVERIFY(!written(AtomicFile::write(target, QByteArray("ours"), AtomicFile::Mode::NoReplace), &error));
            QCOMPARE(error, AtomicFile::systemReason(EEXIST));
            QCOMPARE(readAll(target), QByteArray("user's"));
        }
        QCOMPARE(entries(m_dir), QStringList{QFileInfo(target).fileName()});
    }

    // A folder that loses its content as it takes its name (a FAT driver
    // through FUSE) is a failure, not a finished copy, and the empty folder
    // does not keep the name.
    void folderLosingItsContentFails()
    {
        const QString target = m_dir + "/log";
        AtomicFile::Simulation lacks;
        lacks.observe = [&](AtomicFile::Simulation::Step step, const QString &path) {
            if (step == AtomicFile::Simulation::Step::NameTaken && QFileInfo(path).fileName() == "log") {
                for (const QString &e : entries(path))
                    QVERIFY(QFile::remove(path + "/" + e));
            }
        };
        const auto restore = simulated(lacks);
        AtomicFile::Folder f(target);
        QVERIFY(f.open());
        QVERIFY(AtomicFile::write(f.path() + "/KORVEL.LOG", QByteArray("log")));
        QVERIFY(!f.commit());
        QVERIFY2(f.reason().contains("lost"), qPrintable(f.reason()));
        QVERIFY(!f.durable());
        QCOMPARE(entries(m_dir), QStringList());
    }

    // write() answers in one value: done, durable (the new name sure to
    // survive a power cut), and the reason of a failure, told to the user
    // with the path.
    void writeAnswersInOneValue()
    {
        const QString path = m_dir + "/plan.zfp";
        AtomicFile::Written answer = AtomicFile::write(path, QByteArray("one"));
        QVERIFY(answer.done && answer.durable && answer.reason.isEmpty());
        AtomicFile::Simulation lacks;
        lacks.nameSyncError = EIO;
        const auto restore = simulated(lacks);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("plan\\.zfp is written, but its name may not survive"));
        answer = AtomicFile::write(path, [](QIODevice &d) { return d.write("two") == 3; });
        QVERIFY(answer.done && !answer.durable);
        QCOMPARE(readAll(path), QByteArray("two"));
        AtomicFile::simulate({});
        answer = AtomicFile::write(path, QByteArray("three"), AtomicFile::Mode::NoReplace);
        QVERIFY(!answer && !answer.durable);
        QCOMPARE(answer.reason, AtomicFile::systemReason(EEXIST));
        QCOMPARE(AtomicFile::failureText(path, answer), path + ": " + AtomicFile::systemReason(EEXIST));
        answer = AtomicFile::write(path, [](QIODevice &) { return false; });
        QCOMPARE(answer.reason, QString("writing was abandoned"));
        QCOMPARE(readAll(path), QByteArray("two"));
        // A file in a folder being assembled is named as it will stand.
        const QString staging = AtomicFile::temporaryName(m_dir + "/LOG1");
        QCOMPARE(AtomicFile::failureText(staging + "/KORVEL.LOG", "Input/output error"),
                 m_dir + "/LOG1/KORVEL.LOG: Input/output error");
    }

    // A folder put aside while its replacement takes its place, the process
    // killed in between: the next sweep puts it back where its name is still
    // free, and removes it where the replacement took the name.
    void asideComesBack_data()
    {
        QTest::addColumn<bool>("replaced");
        QTest::newRow("killed before the new folder's rename") << false;
        QTest::newRow("killed after it") << true;
    }
    void asideComesBack()
    {
        QFETCH(bool, replaced);
        QVERIFY(QDir().mkpath(m_dir + "/log"));
        QVERIFY(plant(m_dir + "/log/KORVEL.LOG", "old"));
        asKilled([&] {
            AtomicFile::Aside aside;
            if (aside.take(m_dir + "/log") && replaced)
                (void)AtomicFile::write(m_dir + "/log", QByteArray("a file now"));
            ::_exit(0);
        });
        QCOMPARE(entries(m_dir).size(), replaced ? 2 : 1);
        if (!replaced)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("log was put back: the program was stopped"));
        QCOMPARE(AtomicFile::removeAbandoned(m_dir), 1);
        QCOMPARE(entries(m_dir), QStringList{"log"});
        if (replaced) {
            QCOMPARE(readAll(m_dir + "/log"), QByteArray("a file now"));
        } else {
            QCOMPARE(entries(m_dir + "/log"), QStringList{"KORVEL.LOG"});
            QCOMPARE(readAll(m_dir + "/log/KORVEL.LOG"), QByteArray("old"));
        }
    }

    // A file put aside keeps its old times, and where no lock tells a living
    // writer (a share, no locks) a sweep ages it by them: this process's own
    // sweep of the folder (another write there) leaves it, so it comes back.
    void asideOutlivesOwnSweep_data()
    {
        QTest::addColumn<bool>("share");
        QTest::newRow("share") << true;
        QTest::newRow("no locks") << false;
    }
    void asideOutlivesOwnSweep()
    {
        QFETCH(bool, share);
        AtomicFile::Simulation lacks;
        lacks.machineLocalLocks = share;
        lacks.lockError = share ? 0 : ENOLCK;
        AtomicFile::simulate(lacks);
        const auto undo = qScopeGuard([] { AtomicFile::simulate({}); });
        const QString plan = m_dir + "/plan.zfp";
        QVERIFY(plant(plan, "old plan"));
        QVERIFY(aged(plan));
        AtomicFile::Aside aside;
        QVERIFY(aside.take(plan));
        AtomicFile::forgetRecentSweeps();
        QVERIFY(AtomicFile::write(m_dir + "/other.zfp", QByteArray("other")));
        QCOMPARE(AtomicFile::removeAbandoned(m_dir), 0);
        QVERIFY(aside.restore());
        QCOMPARE(readAll(plan), QByteArray("old plan"));
        QCOMPARE(entries(m_dir), (QStringList{"other.zfp", "plan.zfp"}));
    }

    // A share used from two machines, whose locks each machine keeps to
    // itself (simulated: a sweep here sees no writer's lock): a sweep takes
    // only what is old, and a writer whose staging was taken all the same
    // fails and says so.
    void shareUsedFromTwoMachines()
    {
        AtomicFile::Simulation lacks;
        lacks.machineLocalLocks = true;
        const auto restore = simulated(lacks);
        AtomicFile::Writer living(m_dir + "/photo.jpg");
        QVERIFY(living.open() && living.write("half") == 4);
        AtomicFile::Folder copying(m_dir + "/log");
        QVERIFY(copying.open());
        QVERIFY(AtomicFile::write(copying.path() + "/A", QByteArray("a")));
        AtomicFile::Folder taken(m_dir + "/log2");
        QVERIFY(taken.open());
        QVERIFY(AtomicFile::write(taken.path() + "/A", QByteArray("a")));
        AtomicFile::Writer takenWriter(m_dir + "/plan.zfp");
        QVERIFY(takenWriter.open() && takenWriter.write("plan") == 4);

        killedWhileWriting(m_dir + "/old.jpg");
        killedWhileAssembling(m_dir + "/oldlog", true);
        // (each child swept the folder as it started; the living ones stayed)
        QCOMPARE(entries(m_dir).size(), 6);
        QStringList killed;
        for (const QString &e : entries(m_dir))
            if (e.startsWith(".old.jpg") || e.startsWith(".oldlog"))
                killed << e;
        QCOMPARE(killed.size(), 2);
        // Left three days ago, as far as their times tell.
        std::function<bool(const QString &)> age = [&](const QString &path) {
            for (const QString &e : entries(path))
                if (!age(path + "/" + e))
                    return false;
            const struct timespec times[2] = {{::time(nullptr) - 3 * 86400, 0}, {::time(nullptr) - 3 * 86400, 0}};
            return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
        };
        for (const QString &e : killed)
            QVERIFY(age(m_dir + "/" + e));

        QCOMPARE(AtomicFile::removeAbandoned(m_dir), 2);  // only the old ones
        QCOMPARE(entries(m_dir).size(), 4);
        QVERIFY(living.commit());
        QVERIFY(copying.commit());
        QCOMPARE(entries(m_dir + "/log"), QStringList{"A"});

        // Another machine's sweep took the staging, whole or in part.
        for (const QString &e : entries(taken.path()))
            QVERIFY(QFile::remove(taken.path() + "/" + e));
        QVERIFY(!taken.commit());
        QVERIFY2(taken.reason().contains("another program"), qPrintable(taken.reason()));
        taken.cancel();
        for (const QString &e : entries(m_dir)) {
            if (e.startsWith(".plan.zfp"))
                QVERIFY(QFile::remove(m_dir + "/" + e));
        }
        QVERIFY(!takenWriter.commit());
        QVERIFY2(takenWriter.reason().contains("another program"), qPrintable(takenWriter.reason()));
        QCOMPARE(entries(m_dir), (QStringList{"log", "photo.jpg"}));
    }

    // A sync that fails (a stick pulled): nothing takes its name, and a
    // folder's reason names the file that failed as it would have stood.
    void failedSyncNamesTheFile()
    {
        QVERIFY(AtomicFile::write(m_dir + "/plan.zfp", QByteArray("old")));
        AtomicFile::Folder f(m_dir + "/log");
        QVERIFY(f.open());
        QVERIFY(AtomicFile::write(f.path() + "/KORVEL.LOG", QByteArray("log")));
        AtomicFile::Simulation lacks;
        lacks.fileSyncError = EIO;
        const auto restore = simulated(lacks);
        QVERIFY(!f.commit());
        QCOMPARE(f.reason(), AtomicFile::failureText(QFileInfo(m_dir).canonicalFilePath() + "/log/KORVEL.LOG",
                                                     AtomicFile::systemReason(EIO)));
        f.cancel();
        QString error;
        QVERIFY(!written(AtomicFile::write(m_dir + "/plan.zfp", QByteArray("new")), &error));
        QCOMPARE(error, AtomicFile::systemReason(EIO));
        QCOMPARE(readAll(m_dir + "/plan.zfp"), QByteArray("old"));
        QCOMPARE(entries(m_dir), QStringList{"plan.zfp"});
    }

    // Every change of the file system is told to the step hook first, in
    // order, and a step the hook refuses fails as the system's refusal would.
    void stepsGoThroughTheHook()
    {
        const QString path = m_dir + "/plan.zfp";
        QVERIFY(AtomicFile::write(path, QByteArray("old")));
        QCOMPARE(AtomicFile::Steps::step(AtomicFile::Steps::Kind::Create, path), 0);  // no hook: go on
        QStringList steps;
        AtomicFile::Steps::setHook([&](AtomicFile::Steps::Kind kind, const QString &at) {
            steps << QString(AtomicFile::Steps::name(kind)) + " " + QFileInfo(at).fileName();
            return 0;
        });
        const auto unhook = qScopeGuard([] { AtomicFile::Steps::setHook({}); });
        QVERIFY(AtomicFile::write(path, QByteArray("new")));
        QCOMPARE(steps.size(), 6);
        QCOMPARE(steps.at(0), "create " + QFileInfo(m_dir).fileName());  // the unnamed file, in its folder
        QVERIFY2(steps.at(1).startsWith("link .plan.zfp.korvel-tmp-"), qPrintable(steps.join(", ")));
        QVERIFY2(steps.at(2).startsWith("write ") && steps.at(3).startsWith("sync "), qPrintable(steps.join(", ")));
        QCOMPARE(steps.mid(4), (QStringList{"rename plan.zfp", "sync " + QFileInfo(m_dir).fileName()}));

        // Refused at its write: the old file stays, with the refusal's reason.
        AtomicFile::Steps::setHook([](AtomicFile::Steps::Kind kind, const QString &) {
            return kind == AtomicFile::Steps::Kind::Write ? ENOSPC : 0;
        });
        QString error;
        QVERIFY(!written(AtomicFile::write(path, QByteArray("newer")), &error));
        QCOMPARE(error, AtomicFile::systemReason(ENOSPC));
        QCOMPARE(readAll(path), QByteArray("new"));
        QCOMPARE(entries(m_dir), QStringList{"plan.zfp"});
    }

    // A series of writers that leave their folder's sync to the caller: each
    // file's data reach the device before it takes its name, on every kind
    // of file system; the folder is synced only by the caller's one call,
    // and until then no writer calls its name durable.
    void folderSyncLeftToCaller_data()
    {
        QTest::addColumn<bool>("untrusted");
        QTest::addColumn<bool>("lacking");  // no rename flags, hard links or unnamed files
        QTest::newRow("local disk") << false << false;
        QTest::newRow("sync not reaching the device") << true << false;
        QTest::newRow("exFAT through FUSE") << true << true;
    }
    void folderSyncLeftToCaller()
    {
        QFETCH(bool, untrusted);
        QFETCH(bool, lacking);
        QVERIFY(AtomicFile::write(m_dir + "/plan.zfp", QByteArray("old")));
        const QString folder = QFileInfo(m_dir).fileName();
        QStringList steps;  // "synced <file>", "named <name>", "folder synced"
        AtomicFile::Simulation lacks;
        lacks.untrustedSync = untrusted;
        lacks.noRenameFlags = lacks.noHardLinks = lacks.noUnnamedFiles = lacking;
        lacks.observe = syncsAndNames(&steps);
        const auto restore = simulated(lacks);
        AtomicFile::Steps::setHook([&](AtomicFile::Steps::Kind kind, const QString &at) {
            if (kind == AtomicFile::Steps::Kind::Sync && QFileInfo(at).fileName() == folder)
                steps << "folder synced";
            return 0;
        });
        const auto unhook = qScopeGuard([] { AtomicFile::Steps::setHook({}); });

        const QList<QPair<QString, AtomicFile::Mode>> files = {{"plan.zfp", AtomicFile::Mode::Replace},
                                                               {"photo.jpg", AtomicFile::Mode::NoReplace},
                                                               {"notes.txt", AtomicFile::Mode::Replace}};
        for (const auto &file : files) {
            AtomicFile::Writer w(m_dir + "/" + file.first, file.second);
            w.setFolderSynced(false);
            QVERIFY(w.open() && w.write("new") == 3 && w.commit());
            QVERIFY(!w.durable());
            QVERIFY(w.durabilityReason().isEmpty());
            QCOMPARE(w.folder(), QFileInfo(m_dir).canonicalFilePath());
            QCOMPARE(readAll(m_dir + "/" + file.first), QByteArray("new"));
        }
        QVERIFY2(!steps.contains("folder synced"), qPrintable(steps.join(", ")));
        for (const auto &file : files) {
            const int named = steps.indexOf("named " + file.first);
            QVERIFY2(named > 0 && steps.at(named - 1).startsWith("synced ." + file.first + ".korvel-tmp-"),
                     qPrintable(steps.join(", ")));
        }
        QVERIFY(AtomicFile::syncFolder(m_dir));
        QCOMPARE(steps.last(), QStringLiteral("folder synced"));
        QCOMPARE(steps.count("folder synced"), 1);
    }

    // A file system that refuses to remove a file while it is open (ntfs-3g
    // on a full disk): a failed or cancelled write still leaves no temporary.
    void temporaryGoesAfterClose()
    {
        AtomicFile::Simulation lacks;
        lacks.openUnlinkError = ENOSPC;
        const auto restore = simulated(lacks);
        QVERIFY(!AtomicFile::write(m_dir + "/a.jpg", [](QIODevice &d) { return d.write("x") == 1 && false; }));
        AtomicFile::Writer w(m_dir + "/b.jpg");
        QVERIFY(w.open() && w.write("b") == 1);
        w.cancel();
        QCOMPARE(entries(m_dir), QStringList());
    }

    // A folder of the door's being taken apart, a kill midway: a sweep's
    // removal of a staging folder, of a folder set aside whose replacement
    // took the name, a cancelled folder, a folder set aside and removed.
    void killedRemovalIsFinished_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("nth");  // the removal killed before its nth file
        for (const char *what : {"sweep of a staging folder", "sweep of a replaced folder", "cancel", "Aside::remove"}) {
            for (int nth = 1; nth <= 7; ++nth)
                QTest::newRow(qPrintable(QString("%1, at its removal %2").arg(what).arg(nth))) << QString(what) << nth;
        }
    }
    void killedRemovalIsFinished()
    {
        QFETCH(QString, what);
        QFETCH(int, nth);
        const QString log = m_dir + "/log";
        const auto assemble = [&](AtomicFile::Folder &f) {
            if (!f.open())
                ::_exit(1);
            for (int i = 0; i < 5; ++i)
                (void)AtomicFile::write(f.path() + QString("/F%1").arg(i), QByteArray(100, char('a' + i)));
        };
        const auto halfCopy = [&] {
            QVERIFY(QDir().mkpath(log));
            for (int i = 0; i < 5; ++i)
                QVERIFY(plant(log + QString("/F%1").arg(i), "half"));
        };
        QStringList left;
        if (what == "sweep of a staging folder") {
            asKilled([&] {
                AtomicFile::Folder f(log);
                assemble(f);
                ::_exit(0);
            });
            asKilled([&] {
                dieAt(AtomicFile::Steps::Kind::Unlink, "", nth);
                AtomicFile::removeAbandoned(m_dir);
            });
        } else if (what == "sweep of a replaced folder") {
            halfCopy();
            asKilled([&] {
                AtomicFile::Aside aside;
                if (aside.take(log))
                    (void)AtomicFile::write(log, QByteArray("a file now"));
                ::_exit(0);
            });
            asKilled([&] {
                dieAt(AtomicFile::Steps::Kind::Unlink, "", nth);
                AtomicFile::removeAbandoned(m_dir);
            });
            left << "log";
        } else if (what == "cancel") {
            asKilled([&] {
                AtomicFile::Folder f(log);
                assemble(f);
                dieAt(AtomicFile::Steps::Kind::Unlink, "", nth);
                f.cancel();
            });
        } else {
            halfCopy();
            asKilled([&] {
                AtomicFile::Aside aside;
                if (!aside.take(log))
                    ::_exit(1);
                dieAt(AtomicFile::Steps::Kind::Unlink, "", nth);
                aside.remove();
            });
        }
        AtomicFile::removeAbandoned(m_dir);
        QCOMPARE(entries(m_dir), left);
        if (!left.isEmpty())
            QCOMPARE(readAll(log), QByteArray("a file now"));
    }

    // A name reserved where nothing takes a name atomically (no rename
    // flags, no hard links), the writer killed before its rename over the
    // reservation: every writer of that name succeeds after it, with or
    // without a sweep first, and leaves nothing of the door's.
    void reservedNameIsReclaimed_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<bool>("afterReservation");  // killed at the step after it, else at the rename
        QTest::addColumn<bool>("swept");
        for (const char *writer : {"Writer", "copy", "Folder", "renameNoReplace, a file", "renameNoReplace, a folder"}) {
            for (const bool after : {false, true}) {
                for (const bool swept : {false, true})
                    QTest::newRow(qPrintable(QString("%1, killed %2, %3")
                                                 .arg(writer, after ? "just after the reservation" : "at the rename",
                                                      swept ? "swept" : "not swept")))
                        << QString(writer) << after << swept;
            }
        }
    }
    void reservedNameIsReclaimed()
    {
        QFETCH(QString, writer);
        QFETCH(bool, afterReservation);
        QFETCH(bool, swept);
        const AtomicFile::Simulation lacks = withoutRenameFlagsNorLinks();
        const auto restore = simulated(lacks);
        QVERIFY(plant(m_dir + "/source.jpg", "photo"));
        QVERIFY(QDir().mkpath(m_dir + "/from-log"));
        QVERIFY(plant(m_dir + "/from-log/KORVEL.LOG", "log"));
        const bool folder = writer == "Folder" || writer == "renameNoReplace, a folder";
        const QString target = m_dir + (folder ? "/log" : "/photo.jpg");
        // Each writer as the next run makes it.
        const auto write = [&]() -> QString {
            AtomicFile::forgetRecentSweeps();
            QString error, sourceError;
            if (writer == "Writer") {
                if (!written(AtomicFile::write(target, QByteArray("new"), AtomicFile::Mode::NoReplace), &error))
                    return error;
            } else if (writer == "copy") {
                if (!AtomicFile::copy(m_dir + "/source.jpg", target, AtomicFile::Mode::NoReplace, &sourceError, &error))
                    return sourceError + error;
            } else if (writer == "Folder") {
                AtomicFile::Folder f(target);
                if (!f.open() || !AtomicFile::write(f.path() + "/KORVEL.LOG", QByteArray("log")) || !f.commit())
                    return f.reason();
            } else {
                const QString from = m_dir + (folder ? "/from-log" : "/source.jpg");
                if (!AtomicFile::renameNoReplace(from, target))
                    return AtomicFile::systemReason(errno);
            }
            return QString();
        };
        asKilled([&] {
            AtomicFile::simulate(lacks);
            if (afterReservation) {
                // Killed at whatever step comes after the reservation.
                auto reserved = std::make_shared<bool>(false);
                AtomicFile::Steps::setHook([=](AtomicFile::Steps::Kind k, const QString &path) {
                    if (*reserved)
                        ::_exit(0);
                    *reserved = k == AtomicFile::Steps::Kind::Reserve && path == target;
                    return 0;
                });
            } else {
                dieAt(AtomicFile::Steps::Kind::Rename, QFileInfo(target).fileName().prepend('/'));
            }
            write();
        });
        // The door's reservation under the name: empty, or holding only the
        // line that names its record.
        QVERIFY(folder ? QFileInfo(target).isDir() && entries(target).isEmpty()
                       : readAll(target).isEmpty() || readAll(target).startsWith("korvel-reserved "));
        if (swept)
            AtomicFile::removeAbandoned(m_dir);
        const QString error = write();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        if (folder)
            QCOMPARE(entries(target), QStringList{"KORVEL.LOG"});
        else
            QVERIFY(readAll(target) == "new" || readAll(target) == "photo");
        AtomicFile::removeAbandoned(m_dir);
        QStringList expected{QFileInfo(target).fileName(), "source.jpg", "from-log"};
        if (writer.startsWith("renameNoReplace"))
            expected.removeOne(folder ? "from-log" : "source.jpg");
        expected.sort();
        QCOMPARE(entries(m_dir), expected);
    }

    // Several names taken at once where each must be reserved first: one
    // record (one sync) covers all the reservations, a name that stands
    // taken stays its owner's, and nothing of the door's is left.
    void severalNamesShareOneRecord()
    {
        const AtomicFile::Simulation lacks = withoutRenameFlagsNorLinks();
        const auto restore = simulated(lacks);
        std::vector<std::pair<QString, QString>> moves;
        QVERIFY(plantMoves(m_dir, 8, 2, &moves));
        QVERIFY(plant(m_dir + "/to/t3", "the user's"));
        QSet<QString> records;
        int recordSyncs = 0;
        AtomicFile::Steps::setHook([&](AtomicFile::Steps::Kind kind, const QString &path) {
            if (QFileInfo(path).fileName().contains(".korvel-reserve")) {
                records.insert(path);
                recordSyncs += kind == AtomicFile::Steps::Kind::Sync;
            }
            return 0;
        });
        const auto unhook = qScopeGuard([] { AtomicFile::Steps::setHook({}); });
        std::vector<size_t> asked;
        const std::vector<int> errors = AtomicFile::renameNoReplace(moves, [&](size_t i) { asked.push_back(i); });
        QCOMPARE(asked, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
        QCOMPARE(errors, (std::vector<int>{0, 0, 0, EEXIST, 0, 0, 0, 0, 0, 0}));
        QCOMPARE(records.size(), 1);
        QCOMPARE(recordSyncs, 1);
        QCOMPARE(readAll(m_dir + "/to/t3"), QByteArray("the user's"));
        QCOMPARE(readAll(m_dir + "/to/t7"), QByteArray("7"));
        QCOMPARE(readAll(m_dir + "/to/t9/KORVEL.LOG"), QByteArray("log"));
        QCOMPARE(entries(m_dir + "/from"), QStringList{"3"});
        QStringList names;
        for (int i = 0; i < 10; ++i)
            names << "t" + QString::number(i);
        QCOMPARE(entries(m_dir + "/to"), names);  // no record left
    }

    // An empty file or folder of the user's under a name the door was to
    // take, beside a record of a reservation a killed writer left for that
    // name: made before the record or well after it, it is the user's, and
    // neither a sweep nor a writer takes it.
    void usersEmptyEntriesStay_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<int>("seconds");  // its time against the record's
        QTest::newRow("file, made before") << false << -60;
        QTest::newRow("file, made later") << false << 60;
        QTest::newRow("folder, made before") << true << -60;
        QTest::newRow("folder, made later") << true << 60;
    }
    void usersEmptyEntriesStay()
    {
        QFETCH(bool, folder);
        QFETCH(int, seconds);
        const AtomicFile::Simulation lacks = withoutRenameFlagsNorLinks();
        const auto restore = simulated(lacks);
        const QString target = m_dir + (folder ? "/log" : "/photo.jpg");
        // Killed before its reservation: the record names a free name.
        asKilled([&] {
            AtomicFile::simulate(lacks);
            dieAt(AtomicFile::Steps::Kind::Reserve, "");
            if (folder) {
                AtomicFile::Folder f(target);
                if (f.open())
                    (void)f.commit();
            } else {
                (void)AtomicFile::write(target, QByteArray("new"), AtomicFile::Mode::NoReplace);
            }
        });
        QVERIFY(!QFileInfo::exists(target));
        QStringList records = entries(m_dir).filter(".korvel-reserve");
        QCOMPARE(records.size(), 1);
        QVERIFY(folder ? QDir().mkdir(target) : plant(target, ""));
        QVERIFY(timedAs(target, m_dir + "/" + records.first(), seconds));

        AtomicFile::removeAbandoned(m_dir);
        QCOMPARE(entries(m_dir), QStringList{QFileInfo(target).fileName()});
        AtomicFile::forgetRecentSweeps();
        if (folder) {
            AtomicFile::Folder f(target);
            QVERIFY(f.open());
            QVERIFY(!f.commit());
            QCOMPARE(f.osError(), EEXIST);
        } else {
            QString error;
            QVERIFY(!written(AtomicFile::write(target, QByteArray("new"), AtomicFile::Mode::NoReplace), &error));
            QCOMPARE(error, AtomicFile::systemReason(EEXIST));
        }
        QCOMPARE(entries(m_dir), QStringList{QFileInfo(target).fileName()});
        QVERIFY(folder ? entries(target).isEmpty() : readAll(target).isEmpty());
    }

    // Names taken several at once where each must be reserved first, a
    // user's empty file and folder standing at two of them, made in the
    // same second as the record a writer killed at its first reservation
    // left: the record names only the names that were free, so neither a
    // sweep nor the next writer takes the user's entries.
    void usersEntriesAmongSeveralNamesStay()
    {
        const AtomicFile::Simulation lacks = withoutRenameFlagsNorLinks();
        const auto restore = simulated(lacks);
        std::vector<std::pair<QString, QString>> moves;
        QVERIFY(plantMoves(m_dir, 2, 1, &moves));
        QVERIFY(plant(m_dir + "/to/t1", ""));
        QVERIFY(QDir().mkdir(m_dir + "/to/t2"));
        asKilled([&] {
            AtomicFile::simulate(lacks);
            dieAt(AtomicFile::Steps::Kind::Reserve, "/t0");
            (void)AtomicFile::renameNoReplace(moves);
        });
        const QStringList records = entries(m_dir + "/to").filter(".korvel-reserve");
        QCOMPARE(records.size(), 1);
        for (const char *name : {"/to/t1", "/to/t2"})
            QVERIFY(timedAs(m_dir + name, m_dir + "/to/" + records.first()));
        AtomicFile::removeAbandoned(m_dir + "/to");
        QCOMPARE(entries(m_dir + "/to"), (QStringList{"t1", "t2"}));
        QCOMPARE(AtomicFile::renameNoReplace(moves), (std::vector<int>{0, EEXIST, EEXIST}));
        QCOMPARE(entries(m_dir + "/to"), (QStringList{"t0", "t1", "t2"}));
        QVERIFY(readAll(m_dir + "/to/t1").isEmpty() && entries(m_dir + "/to/t2").isEmpty());
    }

    // Names taken several at once where each must be reserved first, the
    // writer killed at its second name's rename; a second after its record's
    // last change the user puts an empty file and an empty folder at two
    // names the record names that the writer had not reached: the record
    // proves by its time only the name it was reserving, so the sweep takes
    // that reservation and leaves the user's entries. On a simulated file
    // system and on a real exFAT stick, mounted again after the kill.
    void usersEmptiesAheadOfTheWriterStay_data() { onSimulatedAndRealStick(); }
    void usersEmptiesAheadOfTheWriterStay()
    {
        KorvelTest::ExfatMount *mount;
        AtomicFile::Simulation lacks;
        QString why;
        const QString dir = rowFolder("ahead", &mount, &lacks, &why);
        const auto restore = qScopeGuard([] { AtomicFile::simulate({}); });
        if (dir.isEmpty())
            QSKIP(qPrintable("no exFAT file system through FUSE here: " + why));
        std::vector<std::pair<QString, QString>> moves;
        QVERIFY(plantMoves(dir, 4, 2, &moves));
        asKilled([&] {
            AtomicFile::simulate(lacks);
            dieAt(AtomicFile::Steps::Kind::Rename, "/t1");
            (void)AtomicFile::renameNoReplace(moves);
        });
        const QStringList records = entries(dir + "/to").filter(".korvel-reserve");
        QCOMPARE(records.size(), 1);
        QCOMPARE(readAll(dir + "/to/t1"), "korvel-reserved " + QFile::encodeName(records.first()) + '\n');
        QVERIFY(plant(dir + "/to/t3", ""));
        QVERIFY(QDir().mkdir(dir + "/to/t5"));
        for (const char *name : {"/to/t3", "/to/t5"})
            QVERIFY(timedAs(dir + name, dir + "/to/" + records.first(), 1));
        if (mount)
            QVERIFY2(mount->remount(), qPrintable(mount->reason()));
        AtomicFile::forgetRecentSweeps();
        AtomicFile::removeAbandoned(dir + "/to");
        QCOMPARE(entries(dir + "/to"), (QStringList{"t0", "t3", "t5"}));
        QCOMPARE(AtomicFile::renameNoReplace(moves), (std::vector<int>{ENOENT, 0, 0, EEXIST, 0, EEXIST}));
        QVERIFY(readAll(dir + "/to/t3").isEmpty() && entries(dir + "/to/t5").isEmpty());
        QCOMPARE(entries(dir + "/to"), (QStringList{"t0", "t1", "t2", "t3", "t4", "t5"}));
    }

    // The record's bytes, as other versions of the program read them: the
    // names it may reserve, then each name noted just before its exclusive
    // create, a create that found the name taken, and a folder emptied of
    // its mark just before the rename.
    void recordBytes()
    {
        const auto restore = simulated(withoutRenameFlagsNorLinks());
        std::vector<std::pair<QString, QString>> moves;
        QVERIFY(plantMoves(m_dir, 2, 1, &moves));
        asKilled([&] {
            AtomicFile::simulate(withoutRenameFlagsNorLinks());
            // Dies at the folder's rename; t1 is taken once the record names
            // it, so its exclusive create finds it.
            AtomicFile::Steps::setHook([&, seen = std::make_shared<bool>(false)](AtomicFile::Steps::Kind kind,
                                                                                 const QString &path) {
                if (kind == AtomicFile::Steps::Kind::Rename && path.endsWith("/t2"))
                    ::_exit(0);
                if (kind == AtomicFile::Steps::Kind::Reserve && path.endsWith("/t0") && !*seen) {
                    *seen = true;
                    plant(m_dir + "/to/t1", "the user's");
                }
                return 0;
            });
            (void)AtomicFile::renameNoReplace(moves);
        });
        const QStringList records = entries(m_dir + "/to").filter(".korvel-reserve");
        QCOMPARE(records.size(), 1);
        const auto hex = [](const char *name) { return QByteArray(name).toHex(); };
        QCOMPARE(readAll(m_dir + "/to/" + records.first()),
                 "korvel-reservation 1\nversion 2\nreserve file " + hex("t0") + "\nreserve file " + hex("t1")
                     + "\nreserve folder " + hex("t2") + "\nreserving " + hex("t0") + "\nreserving " + hex("t1")
                     + "\nrefused " + hex("t1") + "\nreserving " + hex("t2") + "\nemptied " + hex("t2") + '\n');
    }

    // A folder's writer killed while its reservation held its mark (whole,
    // made and still empty, or its proof cut short); the user then puts a
    // file into what looks like an empty folder: the next sweep takes the
    // mark out, proven by the record, and the record with it; the user's
    // file stays and the next writer finds the name taken. On a simulated
    // file system and on a real exFAT stick, mounted again.
    void markInAFolderTheUserFilledGoes_data()
    {
        QTest::addColumn<bool>("real");
        QTest::addColumn<int>("proofBytes");  // of the mark's proof, -1: whole
        for (const bool real : {false, true}) {
            const QString where = real ? "exFAT through FUSE, mounted again" : "simulated";
            QTest::newRow(qPrintable(where + ", whole mark")) << real << -1;
            QTest::newRow(qPrintable(where + ", empty mark")) << real << 0;
            QTest::newRow(qPrintable(where + ", half a proof")) << real << 20;
        }
    }
    void markInAFolderTheUserFilledGoes()
    {
        QFETCH(int, proofBytes);
        KorvelTest::ExfatMount *mount;
        AtomicFile::Simulation lacks;
        QString why;
        const QString dir = rowFolder("filled", &mount, &lacks, &why);
        const auto restore = qScopeGuard([] { AtomicFile::simulate({}); });
        if (dir.isEmpty())
            QSKIP(qPrintable("no exFAT file system through FUSE here: " + why));
        const auto assemble = [&] {
            AtomicFile::forgetRecentSweeps();
            AtomicFile::Folder f(dir + "/Flight");
            const bool done = f.open() && AtomicFile::write(f.path() + "/KORVEL.LOG", QByteArray("log")) && f.commit();
            return done ? 0 : f.osError();
        };
        asKilled([&] {
            AtomicFile::simulate(lacks);
            // Whole: at its removal; else at the write of its proof, after
            // its create.
            if (proofBytes < 0)
                dieAt(AtomicFile::Steps::Kind::Unlink, "/Flight/.korvel-reservation");
            else
                dieAt(AtomicFile::Steps::Kind::Mark, "/Flight/.korvel-reservation", 2);
            assemble();
        });
        QCOMPARE(entries(dir + "/Flight"), QStringList{".korvel-reservation"});
        const QStringList records = entries(dir).filter(".korvel-reserve");
        QCOMPARE(records.size(), 1);
        const QByteArray proof = "korvel-reserved " + QFile::encodeName(records.first()) + '\n';
        if (proofBytes < 0)
            QCOMPARE(readAll(dir + "/Flight/.korvel-reservation"), proof);
        else
            QVERIFY(plant(dir + "/Flight/.korvel-reservation", proof.left(proofBytes)));
        QVERIFY(plant(dir + "/Flight/notes.txt", "the user's notes"));
        if (mount)
            QVERIFY2(mount->remount(), qPrintable(mount->reason()));
        QCOMPARE(assemble(), EEXIST);
        QCOMPARE(entries(dir + "/Flight"), QStringList{"notes.txt"});
        QCOMPARE(readAll(dir + "/Flight/notes.txt"), QByteArray("the user's notes"));
        QCOMPARE(entries(dir), QStringList{"Flight"});
    }

    // Records earlier versions left are still read. One that added the
    // reservation's device and inode once made: on the mount it was made
    // on, its empty reservation goes, and an empty file of another inode at
    // a name it names stays. One that noted no name: an empty reservation
    // made within its time after it goes.
    void earlierVersionsRecordIsRead()
    {
        QVERIFY(plant(m_dir + "/photo.jpg", ""));
        QVERIFY(plant(m_dir + "/scan.jpg", ""));
        QVERIFY(plant(m_dir + "/map.jpg", ""));
        struct stat photo;
        QCOMPARE(::lstat(QFile::encodeName(m_dir + "/photo.jpg").constData(), &photo), 0);
        const QString record = AtomicFile::temporaryName(m_dir + "/.korvel-reserve");
        QVERIFY(plant(record, "korvel-reservation 1\nreserve file " + QByteArray("photo.jpg").toHex() + "\nreserve file "
                                  + QByteArray("scan.jpg").toHex() + "\nmade " + QByteArray::number(quint64(photo.st_dev))
                                  + ' ' + QByteArray::number(quint64(photo.st_ino)) + ' ' + QByteArray("photo.jpg").toHex()
                                  + "\nmade " + QByteArray::number(quint64(photo.st_dev)) + " 1 "
                                  + QByteArray("scan.jpg").toHex() + '\n'));
        const QString older = AtomicFile::temporaryName(m_dir + "/.korvel-reserve");
        QVERIFY(plant(older, "korvel-reservation 1\nreserve file " + QByteArray("map.jpg").toHex() + '\n'));
        QVERIFY(aged(record) && aged(older) && timedAs(m_dir + "/map.jpg", older, 1));
        AtomicFile::removeAbandoned(m_dir);
        QCOMPARE(entries(m_dir), QStringList{"scan.jpg"});
    }

    // A folder set aside, its put-back killed between the reservation of
    // its name and the rename (the writer's own put-back, or the sweep's):
    // the next sweep puts the half copy back whole.
    void putBackKilled_data()
    {
        QTest::addColumn<bool>("bySweep");
        QTest::newRow("Aside::restore") << false;
        QTest::newRow("the sweep's put-back") << true;
    }
    void putBackKilled()
    {
        QFETCH(bool, bySweep);
        const AtomicFile::Simulation lacks = withoutRenameFlagsNorLinks();
        const auto restore = simulated(lacks);
        const QString log = m_dir + "/log";
        QVERIFY(QDir().mkpath(log));
        QVERIFY(plant(log + "/KORVEL.LOG", "half a log"));
        QVERIFY(plant(log + "/1.jpg", "photo"));
        asKilled([&] {
            AtomicFile::simulate(lacks);
            AtomicFile::Aside aside;
            if (!aside.take(log))
                ::_exit(1);
            if (bySweep)
                ::_exit(0);
            dieAt(AtomicFile::Steps::Kind::Rename, "/log");
            (void)aside.restore();
        });
        if (bySweep) {
            asKilled([&] {
                AtomicFile::simulate(lacks);
                dieAt(AtomicFile::Steps::Kind::Rename, "/log");
                AtomicFile::removeAbandoned(m_dir);
            });
        }
        QVERIFY(QFileInfo(log).isDir() && entries(log).isEmpty());  // the reservation
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("log was put back"));
        AtomicFile::removeAbandoned(m_dir);
        QCOMPARE(entries(m_dir), QStringList{"log"});
        QCOMPARE(entries(log), (QStringList{"1.jpg", "KORVEL.LOG"}));
        QCOMPARE(readAll(log + "/KORVEL.LOG"), QByteArray("half a log"));
    }

    // On a real exFAT stick through FUSE (no rename flags, no hard links), a
    // writer killed between the reservation of its name and the rename over
    // it, just after the reservation or at the rename, then the stick
    // pulled and plugged in again (mounted anew: its driver numbers every
    // entry afresh): the same add succeeds after it, the user's empty file
    // and folder beside it stay, and nothing of the door's is left. A folder
    // put aside whose put-back was killed so comes back whole with the next
    // sweep, as the next log copy makes it.
    void reservationKilledThenRemounted_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<bool>("atRename");  // killed at the rename, else at the step after the reservation
        // The writer stalled between its record and the rename (a loaded
        // machine, a slow stick): its record's time is no proof then.
        QTest::addColumn<bool>("stalled");
        QTest::addColumn<bool>("markBegun");  // a folder's mark made, its proof not yet written
        for (const char *writer : {"photo add", "log copy", "put-back"}) {
            QTest::newRow(qPrintable(QString("%1, just after the reservation").arg(writer)))
                << QString(writer) << false << false << false;
            QTest::newRow(qPrintable(QString("%1, at the rename").arg(writer))) << QString(writer) << true << false << false;
            QTest::newRow(qPrintable(QString("%1, at the rename after a stall").arg(writer)))
                << QString(writer) << true << true << false;
        }
        for (const char *writer : {"log copy", "put-back"}) {
            QTest::newRow(qPrintable(QString("%1, its mark begun, after a stall").arg(writer)))
                << QString(writer) << false << true << true;
        }
    }
    void reservationKilledThenRemounted()
    {
        QFETCH(QString, writer);
        QFETCH(bool, atRename);
        QFETCH(bool, stalled);
        QFETCH(bool, markBegun);
        QString why;
        KorvelTest::ExfatMount *mount = stick(&why);
        if (!mount)
            QSKIP(qPrintable("no exFAT file system through FUSE here: " + why));
        const QString dir = mount->path() + "/remounted";
        QDir(dir).removeRecursively();
        QVERIFY(QDir().mkpath(dir + "/emptyfolder"));
        QVERIFY(plant(dir + "/empty.txt", ""));
        const QString target = dir + (writer == "photo add" ? "/photo.jpg" : "/Flight");
        if (writer == "put-back")
            QVERIFY(QDir().mkpath(target) && plant(target + "/KORVEL.LOG", "half a log"));
        // The add as the next run makes it.
        const auto add = [&]() -> QString {
            AtomicFile::forgetRecentSweeps();
            if (writer == "photo add") {
                QString error;
                return written(AtomicFile::write(target, QByteArray("photo"), AtomicFile::Mode::NoReplace), &error)
                           ? QString()
                           : error;
            }
            AtomicFile::Folder f(target);
            if (!f.open() || !AtomicFile::write(f.path() + "/KORVEL.LOG", QByteArray("log")) || !f.commit())
                return f.reason();
            return QString();
        };
        const int status = asKilled([&] {
            AtomicFile::Aside aside;
            if (writer == "put-back" && !aside.take(target))
                ::_exit(1);
            auto reserved = std::make_shared<bool>(false);
            auto marks = std::make_shared<int>(0);
            AtomicFile::Steps::setHook([=](AtomicFile::Steps::Kind k, const QString &path) {
                if (*reserved && markBegun) {
                    // The second step of its mark: made, nothing in it yet.
                    if (k == AtomicFile::Steps::Kind::Mark && ++*marks == 2)
                        ::_exit(0);
                } else if (*reserved && (!atRename || (k == AtomicFile::Steps::Kind::Rename && path == target))) {
                    ::_exit(0);
                }
                *reserved = *reserved || (k == AtomicFile::Steps::Kind::Reserve && path == target);
                return 0;
            });
            if (writer == "put-back")
                (void)aside.restore();
            else
                (void)add();
            ::_exit(1);
        });
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        QVERIFY(QFileInfo::exists(target));  // the reservation
        if (markBegun) {
            const QFileInfo mark(target + "/.korvel-reservation");
            QVERIFY(mark.exists() && mark.size() == 0);
        }
        if (stalled) {
            for (const QString &e : entries(dir)) {
                if (!e.startsWith("..korvel-reserve.korvel-tmp-"))
                    continue;
                // (Both times: exfat-fuse keeps no time set alone.)
                const time_t then = ::time(nullptr) - 60;
                struct timespec times[2] = {{then, 0}, {then, 0}};
                QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(dir + "/" + e).constData(), times, 0) == 0);
            }
        }
        QVERIFY2(mount->remount(), qPrintable(mount->reason()));
        if (writer == "put-back") {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Flight was put back"));
            AtomicFile::removeAbandoned(dir);
            QCOMPARE(entries(target), QStringList{"KORVEL.LOG"});
            QCOMPARE(readAll(target + "/KORVEL.LOG"), QByteArray("half a log"));
        } else {
            const QString error = add();
            QVERIFY2(error.isEmpty(), qPrintable(error));
            if (writer == "photo add")
                QCOMPARE(readAll(target), QByteArray("photo"));
            else
                QCOMPARE(entries(target), QStringList{"KORVEL.LOG"});
        }
        AtomicFile::removeAbandonedBelow(dir, 1);
        QStringList expected{QFileInfo(target).fileName(), "empty.txt", "emptyfolder"};
        expected.sort();
        QCOMPARE(entries(dir), expected);
        QVERIFY(readAll(dir + "/empty.txt").isEmpty() && entries(dir + "/emptyfolder").isEmpty());
    }

    // A mark left in a folder that took its name (a kill between the rename
    // and the mark's removal) goes with the next sweep of that folder; a
    // user's file of the mark's name stays.
    void leftMarksGo_data()
    {
        QTest::addColumn<bool>("aside");
        QTest::newRow("a folder's staging mark") << false;
        QTest::newRow("the mark of a folder put back") << true;
    }
    void leftMarksGo()
    {
        QFETCH(bool, aside);
        const QString log = m_dir + "/log";
        if (aside) {
            QVERIFY(QDir().mkpath(log));
            QVERIFY(plant(log + "/KORVEL.LOG", "log"));
        }
        asKilled([&] {
            dieAt(AtomicFile::Steps::Kind::Unlink, aside ? "/log/.korvel-aside" : "/log/.korvel-staging");
            if (aside) {
                AtomicFile::Aside a;
                if (a.take(log))
                    (void)a.restore();
            } else {
                AtomicFile::Folder f(log);
                if (f.open() && AtomicFile::write(f.path() + "/KORVEL.LOG", QByteArray("log")))
                    (void)f.commit();
            }
        });
        QCOMPARE(entries(log).size(), 2);  // the log's file and the mark
        QVERIFY(plant(m_dir + "/.korvel-staging", "mine"));
        QVERIFY(plant(m_dir + "/.korvel-aside", "log"));
        AtomicFile::removeAbandonedBelow(m_dir, 1);
        QCOMPARE(entries(log), QStringList{"KORVEL.LOG"});
        QCOMPARE(entries(m_dir), (QStringList{".korvel-aside", ".korvel-staging", "log"}));
        QCOMPARE(readAll(m_dir + "/.korvel-staging"), QByteArray("mine"));
    }

    // Without locks a sweep cannot tell a living writer from a killed one by
    // its lock: what a kill left goes once it has not changed for a day.
    void withoutLocksOldLeftoversGo()
    {
        AtomicFile::Simulation lacks;
        lacks.lockError = ENOLCK;
        const auto restore = simulated(lacks);
        killedWhileWriting(m_dir + "/photo.jpg");
        killedWhileAssembling(m_dir + "/log", true);
        AtomicFile::Writer living(m_dir + "/plan.zfp");
        QVERIFY(living.open() && living.write("plan") == 4);
        QCOMPARE(entries(m_dir).size(), 3);
        QCOMPARE(AtomicFile::removeAbandoned(m_dir), 0);
        for (const QString &e : entries(m_dir)) {
            if (!e.startsWith(".plan.zfp"))
                QVERIFY(aged(m_dir + "/" + e));
        }
        QCOMPARE(AtomicFile::removeAbandoned(m_dir), 2);
        QVERIFY(living.commit());
        QCOMPARE(entries(m_dir), QStringList{"plan.zfp"});
    }

    // A drive that goes away while a file is written on it (its folder gone
    // from under the writer, the driver answering "not connected"): told as
    // that, never with a temporary's name. A staging folder another program
    // took while the folder it goes to is still there is told so.
    void driveGoneIsToldSo_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("said");
        const QString gone = "the drive was removed or the folder is gone";
        const QString taken = "another program removed the files being assembled for it";
        QTest::newRow("a file, the stick pulled before its rename") << "file" << gone;
        QTest::newRow("a file, the stick pulled before it begins") << "file first" << gone;
        QTest::newRow("a folder, the stick pulled before it begins") << "folder first" << gone;
        QTest::newRow("a batch, the stick pulled before it begins") << "batch first" << gone;
        QTest::newRow("a file, the driver gone at a write") << "driver" << gone + " (" + AtomicFile::systemReason(ENOTCONN);
        // (the kernel may still answer for the folder from what it cached)
        QTest::newRow("a file, the driver gone, its folder still cached")
            << "cached" << gone + " (" + AtomicFile::systemReason(ENOTCONN);
        QTest::newRow("a file, the driver's connection aborted at a write")
            << "aborted" << gone + " (" + AtomicFile::systemReason(ECONNABORTED);
        QTest::newRow("a copy into a folder being assembled, its staging taken before the file")
            << "taken before" << taken;
        QTest::newRow("a copy into a folder being assembled, the stick pulled as the file begins")
            << "pulled before" << gone;
        QTest::newRow("a copy into a folder being assembled, the stick pulled") << "copy" << gone;
        QTest::newRow("a folder being assembled, the stick pulled") << "folder" << gone;
        QTest::newRow("a folder being assembled, taken by another program")
            << "taken" << "another program removed the files being assembled for it";
    }
    void driveGoneIsToldSo()
    {
        QFETCH(QString, what);
        QFETCH(QString, said);
        const QString stick = m_dir + "/stick";
        QVERIFY(QDir().mkpath(stick + "/logs"));
        QVERIFY(plant(m_dir + "/source.bin", QByteArray(5000, 's')));
        const auto pull = [&] { return QDir().rename(stick, m_dir + "/pulled"); };
        AtomicFile::Steps::setHook([&](AtomicFile::Steps::Kind kind, const QString &) {
            if (what == "driver" && kind == AtomicFile::Steps::Kind::Write) {
                pull();
                return ENOTCONN;
            }
            if (kind == AtomicFile::Steps::Kind::Write && (what == "cached" || what == "aborted"))
                return what == "cached" ? ENOTCONN : ECONNABORTED;
            if ((what == "file" || what == "copy") && kind == AtomicFile::Steps::Kind::Sync)
                pull();
            return 0;
        });
        const auto unhook = qScopeGuard([] { AtomicFile::Steps::setHook({}); });
        QString reason;
        if (what.endsWith(" first")) {
            QVERIFY(pull());
            if (what == "file first") {
                QVERIFY(!written(AtomicFile::write(stick + "/logs/plan.zfp", QByteArray("plan")), &reason));
            } else if (what == "folder first") {
                AtomicFile::Folder f(stick + "/logs/LOG1");
                QVERIFY(!f.open());
                reason = f.reason();
            } else {
                AtomicFile::Batch b(stick + "/logs");
                QVERIFY(!b.open());
                reason = b.reason();
            }
        } else if (what == "file" || what == "driver" || what == "cached" || what == "aborted") {
            QVERIFY(!written(AtomicFile::write(stick + "/logs/plan.zfp", QByteArray("plan")), &reason));
        } else if (what.endsWith(" before")) {
            // Between two files of a log copy: the staging folder swept by
            // another machine, or the stick pulled as the next file begins.
            AtomicFile::Folder f(stick + "/logs/LOG1");
            QVERIFY(f.open());
            QVERIFY(AtomicFile::write(f.path() + "/KORVEL.IFO", QByteArray("info")));
            QVERIFY(what == "taken before" ? QDir(f.path()).removeRecursively() : pull());
            QString sourceError;
            QVERIFY(!AtomicFile::copy(m_dir + "/source.bin", f.path() + "/KORVEL.LOG", AtomicFile::Mode::NoReplace,
                                      &sourceError, &reason));
            QVERIFY(sourceError.isEmpty());
        } else {
            AtomicFile::Folder f(stick + "/logs/LOG1");
            QVERIFY(f.open());
            QString sourceError;
            const bool copied = AtomicFile::copy(m_dir + "/source.bin", f.path() + "/KORVEL.LOG",
                                                 AtomicFile::Mode::NoReplace, &sourceError, &reason);
            if (what == "copy") {
                QVERIFY(!copied);
                QVERIFY(sourceError.isEmpty());
            } else {
                QVERIFY(copied);
                if (what == "folder")
                    QVERIFY(pull());
                else
                    QVERIFY(QDir(f.path()).removeRecursively());
                QVERIFY(!f.commit());
                reason = f.reason();
            }
        }
        QVERIFY2(reason.startsWith(said), qPrintable(reason));
        QVERIFY2(!reason.contains(".korvel-tmp-"), qPrintable(reason));
    }

    // A real stick's FUSE driver killed while files are written on it: a
    // file, a log copied into a folder being assembled and a batch, each
    // told as a drive gone (never "another program removed ..." nor the
    // system's bare words), and never under a temporary's name.
    void deadDriverIsToldAsADriveGone()
    {
        KorvelTest::ExfatMount stick(QStringLiteral("64M"));
        if (stick.path().isEmpty())
            QSKIP(qPrintable("no exFAT mount: " + stick.reason()));
        const pid_t driver = driverOf(stick.path());
        QVERIFY2(driver > 0, "the mount's exfat-fuse process was not found");
        const QString logs = stick.path() + "/logs", maps = stick.path() + "/maps";
        QVERIFY(QDir().mkpath(logs) && QDir().mkpath(maps));
        QVERIFY(plant(m_dir + "/source.bin", QByteArray(300 * 1000, 's')));

        AtomicFile::Writer plan(stick.path() + "/plan.zfp");
        QVERIFY(plan.open() && plan.write(QByteArray(100 * 1000, 'p')) == 100 * 1000);
        AtomicFile::Folder log(logs + "/LOG1");
        QVERIFY(log.open());
        QVERIFY(AtomicFile::write(log.path() + "/KORVEL.IFO", QByteArray("info")));
        AtomicFile::Batch batch(maps);
        QVERIFY(batch.open());
        const int first = batch.addStreamed("map0.jpg");
        QString why;
        auto left = std::make_shared<qint64>(200 * 1000);
        QVERIFY2(batch.stream(first, QString(), [left](char *data, qint64 max, QString *) -> qint64 {
                     const qint64 n = qMin(*left, max);
                     std::memset(data, 'm', size_t(n));
                     *left -= n;
                     return n;
                 }, &why), qPrintable(why));
        batch.close(first);

        // Killed as the file's next block goes to it.
        bool killed = false;
        AtomicFile::Steps::setHook([&](AtomicFile::Steps::Kind kind, const QString &) {
            if (kind == AtomicFile::Steps::Kind::Write && !killed) {
                killed = true;
                killDriver(driver);
            }
            return 0;
        });
        const auto unhook = qScopeGuard([] { AtomicFile::Steps::setHook({}); });
        QCOMPARE(plan.write(QByteArray(300 * 1000, 'q')), qint64(-1));
        QVERIFY(killed);
        QVERIFY(!plan.commit());
        QStringList told{"the file: " + plan.reason()};

        QString sourceError, copyError;
        QVERIFY(!AtomicFile::copy(m_dir + "/source.bin", log.path() + "/KORVEL.LOG", AtomicFile::Mode::NoReplace,
                                  &sourceError, &copyError));
        told << "the log's next file: " + copyError;
        QVERIFY(!log.commit());
        told << "the log: " + log.reason();

        const int second = batch.addStreamed("map1.jpg");
        QVERIFY(!batch.stream(second, QString(), [](char *data, qint64 max, QString *) -> qint64 {
            std::memset(data, 'n', size_t(qMin<qint64>(max, 1000)));
            return qMin<qint64>(max, 1000);
        }, &why));
        told << "the batch's next file: " + why;
        batch.close(second);
        QVERIFY(!batch.commit());
        told << "the batch: " + batch.reason();
        for (int id : {first, second}) {
            for (const AtomicFile::Batch::Failure &f : batch.failures(id)) {
                QVERIFY2(f.path.startsWith(maps + "/map"), qPrintable(f.path));
                told << "the batch's " + QFileInfo(f.path).fileName() + ": " + f.reason;
            }
        }
        // (a folder's reason names the file whose sync failed)
        for (const QString &t : qAsConst(told)) {
            const QString reason = t.mid(t.indexOf(": ") + 2);
            QVERIFY2((reason.startsWith("the drive was removed or the folder is gone (")
                      || reason.startsWith(logs + "/LOG1: the drive was removed or the folder is gone ("))
                         && !reason.contains(".korvel-tmp-"),
                     qPrintable(t));
        }
    }

    // A batch whose every item failed because the drive went before the
    // first was written is a failed batch, told as a drive gone, not a
    // batch that committed nothing.
    void batchWhoseEveryItemDiedWithTheDriveFails()
    {
        KorvelTest::ExfatMount stick(QStringLiteral("64M"));
        if (stick.path().isEmpty())
            QSKIP(qPrintable("no exFAT mount: " + stick.reason()));
        const pid_t driver = driverOf(stick.path());
        QVERIFY2(driver > 0, "the mount's exfat-fuse process was not found");
        AtomicFile::Batch batch(stick.path());
        QVERIFY(batch.open());
        std::atomic<bool> killed{false};
        AtomicFile::Steps::setHook([&](AtomicFile::Steps::Kind kind, const QString &) {
            if (kind == AtomicFile::Steps::Kind::Create && !killed.exchange(true))
                killDriver(driver);
            return 0;
        });
        const auto unhook = qScopeGuard([] { AtomicFile::Steps::setHook({}); });
        const int map = batch.addFile("map.jpg", QByteArray(1000, 'm'));
        QVERIFY(!batch.commit());
        QVERIFY(killed);
        QVERIFY2(batch.reason().startsWith("the drive was removed or the folder is gone ("), qPrintable(batch.reason()));
        QVERIFY(!batch.failures(map).empty());
    }

    // A sweep never takes what this process itself is writing, however old
    // the times of its files look where no lock shows it alive (a share
    // whose server's clock is behind this machine's, a writer that took its
    // time, no locks at all).
    void ownWritesStayWhateverTheirAge_data()
    {
        QTest::addColumn<bool>("share");
        QTest::newRow("a share, locks each machine's own") << true;
        QTest::newRow("no locks") << false;
    }
    void ownWritesStayWhateverTheirAge()
    {
        QFETCH(bool, share);
        AtomicFile::Simulation lacks;
        lacks.machineLocalLocks = share;
        lacks.lockError = share ? 0 : ENOLCK;
        const auto restore = simulated(lacks);
        AtomicFile::Writer writer(m_dir + "/photo.jpg");
        QVERIFY(writer.open() && writer.write("photo") == 5);
        AtomicFile::Folder folder(m_dir + "/log");
        QVERIFY(folder.open());
        QVERIFY(AtomicFile::write(folder.path() + "/KORVEL.LOG", QByteArray("log")));
        AtomicFile::Batch batch(m_dir);
        QVERIFY(batch.open());
        batch.addFile("map0.jpg", "map");  // (written at the commit)
        for (const QString &e : entries(m_dir))
            QVERIFY(aged(m_dir + "/" + e));
        QCOMPARE(AtomicFile::removeAbandoned(m_dir), 0);
        AtomicFile::forgetRecentSweeps();
        QVERIFY(AtomicFile::write(m_dir + "/plan.zfp", QByteArray("plan")));  // its open sweeps too
        QVERIFY2(writer.commit(), qPrintable(writer.reason()));
        QVERIFY2(folder.commit(), qPrintable(folder.reason()));
        QVERIFY2(batch.commit(), qPrintable(batch.reason()));
        QCOMPARE(batch.state(0), AtomicFile::Batch::Named);
        QCOMPARE(batch.cancel(), 1);  // (its staging folder goes)
        QCOMPARE(entries(m_dir), (QStringList{"log", "map0.jpg", "photo.jpg", "plan.zfp"}));
    }

    // A log copy killed between its folder's rename and its mark's removal:
    // the next copy into the logs folder takes the mark out of the finished
    // log, though no sweep reads inside the logs themselves.
    void finishedFolderKeepsNoMark_data()
    {
        QTest::addColumn<bool>("stick");
        QTest::newRow("local disk") << false;
        QTest::newRow("exFAT through FUSE") << true;
    }
    void finishedFolderKeepsNoMark()
    {
        QFETCH(bool, stick);
        const auto restore = simulated(asOnStick(stick));
        const QString logs = m_dir + "/logs";
        QVERIFY(QDir().mkpath(logs));
        asKilled([&] {
            dieAt(AtomicFile::Steps::Kind::Unlink, "/LOG1/.korvel-staging");
            AtomicFile::Folder f(logs + "/LOG1");
            if (f.open() && AtomicFile::write(f.path() + "/KORVEL.LOG", QByteArray("log")))
                (void)f.commit();
        });
        QCOMPARE(entries(logs + "/LOG1"), (QStringList{".korvel-staging", "KORVEL.LOG"}));
        // The next copy, as a log copy makes it: the logs folder swept, then
        // a folder assembled and named.
        AtomicFile::forgetRecentSweeps();
        AtomicFile::removeAbandoned(logs);
        AtomicFile::Folder next(logs + "/LOG2");
        QVERIFY(next.open());
        QVERIFY(AtomicFile::write(next.path() + "/KORVEL.LOG", QByteArray("log 2")));
        QVERIFY2(next.commit(), qPrintable(next.reason()));
        QCOMPARE(entries(logs + "/LOG1"), QStringList{"KORVEL.LOG"});
        QCOMPARE(entries(logs + "/LOG2"), QStringList{"KORVEL.LOG"});
        QCOMPARE(entries(logs), (QStringList{"LOG1", "LOG2"}));
    }

    // A folder put back under its name (its replacement failed, or the
    // sweep brings back what a killed writer left aside), killed between
    // that rename and its mark's removal: the next copy's sweep of the
    // logs folder takes the mark out, though it reads inside no log.
    void putBackFolderKeepsNoMark_data()
    {
        QTest::addColumn<bool>("stick");
        QTest::addColumn<bool>("bySweep");
        QTest::newRow("writer's put-back, local disk") << false << false;
        QTest::newRow("writer's put-back, exFAT through FUSE") << true << false;
        QTest::newRow("sweep's put-back, local disk") << false << true;
        QTest::newRow("sweep's put-back, exFAT through FUSE") << true << true;
    }
    void putBackFolderKeepsNoMark()
    {
        QFETCH(bool, stick);
        QFETCH(bool, bySweep);
        const auto restore = simulated(asOnStick(stick));
        const QString logs = m_dir + "/logs";
        QVERIFY(QDir().mkpath(logs + "/LOG1"));
        QVERIFY(AtomicFile::write(logs + "/LOG1/KORVEL.LOG", QByteArray("half")));
        if (bySweep) {
            asKilled([&] {
                AtomicFile::Aside a;
                (void)a.take(logs + "/LOG1");
                ::_exit(0);  // as killed while its replacement was written
            });
            QCOMPARE(entries(logs + "/LOG1"), QStringList());
            asKilled([&] {
                dieAt(AtomicFile::Steps::Kind::Unlink, "/.korvel-aside");
                AtomicFile::forgetRecentSweeps();
                AtomicFile::removeAbandoned(logs);
            });
        } else {
            asKilled([&] {
                dieAt(AtomicFile::Steps::Kind::Unlink, "/LOG1/.korvel-aside");
                AtomicFile::Aside a;
                if (a.take(logs + "/LOG1"))
                    (void)a.restore();
            });
        }
        QCOMPARE(entries(logs + "/LOG1"), (QStringList{".korvel-aside", "KORVEL.LOG"}));
        AtomicFile::forgetRecentSweeps();
        AtomicFile::removeAbandoned(logs);
        QCOMPARE(entries(logs + "/LOG1"), QStringList{"KORVEL.LOG"});
        QCOMPARE(entries(logs), QStringList{"LOG1"});
        QCOMPARE(readAll(logs + "/LOG1/KORVEL.LOG"), QByteArray("half"));
    }
};

KORVEL_TEST_MAIN(TestAtomicFile)
#include "test_atomicfile.moc"
