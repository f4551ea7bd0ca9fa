// Folders made for a write only below a folder that is there: a drive that
// is gone gets nothing made where it was mounted.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/wait.h>
#include <unistd.h>

#include "atomicfile/atomicfile.h"
#include "support/pulleddrive.h"
#include "support/testkit.h"

namespace {

// Every entry below dir, relative, folders ending in "/".
QStringList tree(const QString &dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out << QDir(dir).relativeFilePath(path) + (it.fileInfo().isDir() ? QStringLiteral("/") : QString());
    }
    out.sort();
    return out;
}

struct StepLog {
    QStringList steps;
    explicit StepLog(const QString &base, const QString &refuse = QString(), int err = 0)
    {
        AtomicFile::Steps::setHook([this, base, refuse, err](AtomicFile::Steps::Kind kind, const QString &path) {
            const QString rel = path == base ? QStringLiteral(".") : QDir(base).relativeFilePath(path);
            steps << QStringLiteral("%1 %2").arg(QLatin1String(AtomicFile::Steps::name(kind)), rel);
            return kind == AtomicFile::Steps::Kind::MakeFolder && rel == refuse ? err : 0;
        });
    }
    ~StepLog() { AtomicFile::Steps::setHook({}); }
};

}  // namespace

class TestMakeFolders : public QObject {
    Q_OBJECT
private slots:
    // Each case in a fresh folder d holding the file d/file and the folder
    // d/root; root and path are relative to d.
    void cases_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("refuse");  // the folder whose making the step hook refuses
        QTest::addColumn<QString>("reason");  // %1: d
        QTest::addColumn<QStringList>("made");
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("made, each name synced") << "root" << "root/a/b" << "" << ""
            << QStringList{"root/a/", "root/a/b/"}
            << QStringList{"mkdir root/a", "sync root", "mkdir root/a/b", "sync root/a"};
        QTest::newRow("there already") << "root" << "root" << "" << "" << QStringList() << QStringList();
        QTest::newRow("root gone") << "gone" << "gone/a" << ""
            << "the drive was removed or the folder %1/gone is gone (No such file or directory)"
            << QStringList() << QStringList();
        QTest::newRow("root a file") << "file" << "file/a" << "" << "%1/file is not a folder"
            << QStringList() << QStringList();
        QTest::newRow("a file on the way") << "." << "file/a" << "" << "%1/file is not a folder"
            << QStringList() << QStringList();
        QTest::newRow("a file at its name") << "." << "file" << "" << "Not a directory"
            << QStringList() << QStringList();
        QTest::newRow("outside root") << "root" << "root/../b" << ""
            << "%1/b is not inside %1/root, the folder it may be made in" << QStringList() << QStringList();
        QTest::newRow("a step refused") << "root" << "root/a/b/c" << "root/a/b"
            << "the folder %1/root/a/b could not be made (Permission denied)" << QStringList{"root/a/"}
            << QStringList{"mkdir root/a", "sync root", "mkdir root/a/b"};
    }
    void cases()
    {
        QFETCH(QString, root);
        QFETCH(QString, path);
        QFETCH(QString, refuse);
        QFETCH(QString, reason);
        QFETCH(QStringList, made);
        QFETCH(QStringList, steps);
        QTemporaryDir d;
        QVERIFY(QDir(d.path()).mkdir("root"));
        QVERIFY(KorvelTest::putFileBytes(d.filePath("file"), "a user's file"));
        const QStringList before = tree(d.path());
        QString said;
        QStringList taken;
        {
            StepLog log(d.path(), refuse, EACCES);
            said = AtomicFile::makeFolders(d.filePath(root), d.filePath(path));
            taken = log.steps;
        }
        QCOMPARE(said, reason.isEmpty() ? QString() : reason.arg(d.path()));
        QStringList expected = before + made;
        expected.sort();
        QCOMPARE(tree(d.path()), expected);
        QCOMPARE(taken, steps);
    }

    // Killed at each of its steps (a child process that ends there), then
    // the next run: it makes what is missing, the file is written whole, and
    // nothing of the door's is left, only plain folders on the way.
    void killedAtEachStep()
    {
        const auto operation = [](const QString &root) {
            return AtomicFile::makeFolders(root, root + "/a/b/c").isEmpty()
                   && AtomicFile::write(root + "/a/b/c/flight.log", QByteArray("records"));
        };
        int steps = 0;
        {
            QTemporaryDir d;
            AtomicFile::Steps::setHook([&steps](AtomicFile::Steps::Kind, const QString &) { return ++steps, 0; });
            QVERIFY(operation(d.path()));
            AtomicFile::Steps::setHook({});
        }
        QVERIFY(steps >= 7);  // three folders and their names, then the file
        for (int k = 1; k <= steps; ++k) {
            QTemporaryDir d;
            const pid_t child = KorvelTest::forkChild();
            if (child == 0) {
                int step = 0;
                AtomicFile::Steps::setHook([&step, k](AtomicFile::Steps::Kind, const QString &) {
                    if (++step == k)
                        ::_exit(0);
                    return 0;
                });
                operation(d.path());
                ::_exit(1);
            }
            int status = 0;
            QCOMPARE(::waitpid(child, &status, 0), child);
            QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, qPrintable(QString::number(k)));
            AtomicFile::forgetRecentSweeps();
            QVERIFY2(operation(d.path()), qPrintable(QString::number(k)));
            AtomicFile::removeAbandonedBelow(d.path(), 4);
            QCOMPARE(tree(d.path()), (QStringList{"a/", "a/b/", "a/b/c/", "a/b/c/flight.log"}));
            QCOMPARE(KorvelTest::fileBytes(d.path() + "/a/b/c/flight.log"), QByteArray("records"));
        }
    }

    // A stick pulled: its mount point stays, empty, on the computer's own
    // disk; nothing is made there, and the answer names the folder gone.
    void pulledDriveGetsNothing()
    {
        KorvelTest::PulledDrive drive;
        if (!drive.reason().isEmpty())
            QSKIP(qPrintable(drive.reason()));
        const QString work = drive.path() + "/work";
        QCOMPARE(AtomicFile::makeFolders(drive.path(), work + "/logs"), QString());
        QVERIFY(QFileInfo(work + "/logs").isDir());
        QVERIFY(drive.pull());
        QCOMPARE(AtomicFile::makeFolders(work, work + "/logs/2024"),
                 QStringLiteral("the drive was removed or the folder %1 is gone (No such file or directory)").arg(work));
        QCOMPARE(tree(drive.path()), QStringList());
    }
};

KORVEL_TEST_MAIN(TestMakeFolders)
#include "test_makefolders.moc"
