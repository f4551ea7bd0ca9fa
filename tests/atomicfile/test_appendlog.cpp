// A log written through the door: made only where nothing stands, opened
// again only where it still stands, every append checked to its last byte.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

#include "atomicfile/appendlog.h"
#include "atomicfile/atomicfile.h"
#include "support/testkit.h"

using AtomicFile::AppendLog;

class TestAppendLog : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;

    QString fresh(const QString &name) const
    {
        const QString folder = m_dir.path() + '/' + QTest::currentTestFunction() + '-'
                               + QTest::currentDataTag();
        return QDir().mkpath(folder) ? folder + '/' + name : QString();
    }

private slots:
    // What stands at the name stays as it was; a link is not followed to
    // make the file it leads to.
    void neverMadeOverAnEarlierLog_data()
    {
        QTest::addColumn<QString>("standing");
        QTest::newRow("nothing") << "";
        QTest::newRow("an earlier log") << "file";
        QTest::newRow("a link to a log") << "link";
        QTest::newRow("a link leading nowhere") << "dangling";
        QTest::newRow("a folder") << "folder";
    }
    void neverMadeOverAnEarlierLog()
    {
        QFETCH(QString, standing);
        const QString path = fresh("run.log");
        const QString other = QFileInfo(path).path() + "/other.log";
        const QByteArray earlier = "[debug] an earlier run\n";
        if (standing == "file")
            QVERIFY(KorvelTest::putFileBytes(path, earlier));
        if (standing == "link")
            QVERIFY(KorvelTest::putFileBytes(other, earlier));
        if (standing == "link" || standing == "dangling")
            QVERIFY(QFile::link(other, path));
        if (standing == "folder")
            QVERIFY(QDir().mkdir(path));

        AppendLog log;
        const bool made = log.create(path);
        QCOMPARE(made, standing.isEmpty());
        if (made) {
            QCOMPARE(log.size(), qint64(0));
            QVERIFY(log.append(QByteArray("[debug] this run\n")));
            QVERIFY(log.close());
            QCOMPARE(KorvelTest::fileBytes(path), QByteArray("[debug] this run\n"));
            return;
        }
        QCOMPARE(log.osError(), EEXIST);
        QVERIFY(!log.isOpen());
        QCOMPARE(log.errorString(), path + ": File exists");
        if (standing == "file" || standing == "link")
            QCOMPARE(KorvelTest::fileBytes(standing == "file" ? path : other), earlier);
        if (standing == "dangling")
            QVERIFY(!QFileInfo::exists(other));
        if (standing == "folder")
            QVERIFY(QFileInfo(path).isDir());
    }

    // Opened again it goes on where the file ends; where the log or its
    // folder was removed meanwhile, nothing is made again.
    void notMadeAgainWhereRemoved_data()
    {
        QTest::addColumn<QString>("removed");
        QTest::addColumn<QString>("reason");
        QTest::newRow("nothing") << "" << "";
        QTest::newRow("the log") << "log" << "No such file or directory";
        QTest::newRow("its folder") << "folder"
                                    << "the drive was removed or the folder is gone (No such file or directory)";
    }
    void notMadeAgainWhereRemoved()
    {
        QFETCH(QString, removed);
        QFETCH(QString, reason);
        const QString path = fresh("run.log");
        AppendLog first;
        QVERIFY(first.create(path));
        QVERIFY(first.append(QByteArray("[debug] before\n")));
        if (removed == "log")
            QVERIFY(QFile::remove(path));
        if (removed == "folder")
            QVERIFY(QDir(QFileInfo(path).path()).removeRecursively());

        AppendLog again;
        if (removed.isEmpty()) {
            QVERIFY(again.reopen(path));
            QCOMPARE(again.size(), qint64(15));
            QVERIFY(again.append(QByteArray("[debug] after\n")));
            QCOMPARE(KorvelTest::fileBytes(path), QByteArray("[debug] before\n[debug] after\n"));
            return;
        }
        QVERIFY(!again.reopen(path));
        QCOMPARE(again.osError(), ENOENT);
        QCOMPARE(again.reason(), reason);
        QCOMPARE(again.errorString(), path + ": " + reason);
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(QFileInfo::exists(QFileInfo(path).path()), removed == "log");
    }

    // The writer that made it and one that opened it again (a writer
    // process started after one died, the program itself) take turns:
    // neither writes over the other.
    void twoWritersAppendInTurn()
    {
        const QString path = fresh("run.log");
        AppendLog first;
        AppendLog second;
        QVERIFY(first.create(path));
        QVERIFY(second.reopen(path));
        QByteArray expected;
        for (int i = 0; i < 40; ++i) {
            AppendLog &turn = i % 2 ? second : first;
            const QByteArray line = "[debug] line " + QByteArray::number(i) + ' '
                                    + QByteArray(i * 37, 'a' + char(i % 2)) + '\n';
            qint64 landed = -1;
            QVERIFY(turn.append(line, &landed));
            QCOMPARE(landed, qint64(line.size()));
            expected += line;
            QCOMPARE(turn.size(), qint64(expected.size()));
        }
        QCOMPARE(KorvelTest::fileBytes(path), expected);
    }

    // The disk fills up within an append: it fails with the system's
    // reason and tells how many of its bytes the file holds; once there is
    // room again the log goes on.
    void fullDiskIsSaid_data()
    {
        QTest::addColumn<int>("room");    // the bytes the file may hold
        QTest::addColumn<int>("before");  // appended whole first
        QTest::addColumn<int>("size");    // the append that meets the end
        QTest::newRow("within an append") << 100 << 60 << 60;
        QTest::newRow("after a whole one") << 100 << 100 << 10;
        QTest::newRow("within a large one") << 3 << 0 << (4 << 20);
    }
    void fullDiskIsSaid()
    {
        QFETCH(int, room);
        QFETCH(int, before);
        QFETCH(int, size);
        const QString path = fresh("run.log");
        AppendLog log;
        QVERIFY(log.create(path));
        const QByteArray bytes(before + size, 'x');
        qint64 landed = -1;
        bool first = false;
        bool second = true;
        {
            KorvelTest::DiskLimit full(room);
            first = log.append(bytes.constData(), before, &landed);
            second = log.append(bytes.constData() + before, size, &landed);
        }
        QVERIFY(first);
        QVERIFY(!second);
        QCOMPARE(landed, qint64(room - before));
        QCOMPARE(log.osError(), EFBIG);
        QCOMPARE(log.errorString(), path + ": File too large");
        QCOMPARE(KorvelTest::fileBytes(path), bytes.left(room));
        QVERIFY(log.append(QByteArray("\n[debug] room again\n"), &landed));
        QCOMPARE(landed, qint64(20));
        QVERIFY(KorvelTest::fileBytes(path).endsWith("x\n[debug] room again\n"));
    }
};

KORVEL_TEST_MAIN(TestAppendLog)
#include "test_appendlog.moc"
