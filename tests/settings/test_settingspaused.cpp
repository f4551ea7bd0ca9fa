// A copy of the program paused inside its settings save (a laptop's
// suspend, a stopped process) for longer than the staleness limit, on a
// file system that refuses locks, so another copy takes its lock over and
// saves: when the first wakes, nothing either saved is lost, and neither is
// told "saved" for a value the file does not hold. The paused copy plays
// one in another process namespace (simulated, and through unshare where
// it may be used), on the local disk, on tmpfs and on exFAT through FUSE,
// there also while the kernel lets go of the files it cached (short of
// memory), after which the FUSE driver numbers a file anew.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <sys/types.h>
#include <thread>

#include "lacks.h"
#include "settings/settingsformat.h"
#include "settings/settingslock.h"
#include "settings/settingsstore.h"
#include "support/exfatmount.h"
#include "support/testkit.h"

namespace {

// A process and every process below it (an unshare and what it started).
QList<pid_t> tree(pid_t pid)
{
    QList<pid_t> all{pid};
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task + "/children"));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &child : children.readAll().simplified().split(' ')) {
            if (!child.isEmpty())
                all += tree(pid_t(child.toInt()));
        }
    }
    return all;
}

// Whether a process of the tree is stopped.
bool stopped(pid_t pid)
{
    for (const pid_t p : tree(pid)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(p));
        if (stat.open(QIODevice::ReadOnly)) {
            const QByteArray text = stat.readAll();
            if (text.mid(text.lastIndexOf(')') + 2, 1) == "T")
                return true;
        }
    }
    return false;
}

}  // namespace

class TestSettingsPaused : public QObject {
    Q_OBJECT
    std::unique_ptr<KorvelTest::ExfatMount> m_stick;

private slots:
    void initTestCase() { m_stick = std::make_unique<KorvelTest::ExfatMount>(QStringLiteral("64M")); }
    void cleanupTestCase() { m_stick.reset(); }

    void pausedPastTheLimit_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("unshared");
        QTest::addColumn<bool>("cachesDropped");
        for (const char *place : {"home", "tmpfs", "exFAT"}) {
            for (const char *where : {"locked", "read", "written", "renaming"})
                QTest::newRow(qPrintable(QStringLiteral("%1, paused %2").arg(place, where)))
                    << QString(place) << QString(where) << false << false;
        }
        for (const char *where : {"read", "renaming"})
            QTest::newRow(qPrintable(QStringLiteral("home, paused %1, unshare").arg(where)))
                << QString("home") << QString(where) << true << false;
        QTest::newRow("exFAT, paused locked, caches dropped") << QString("exFAT") << QString("locked") << false << true;
    }
    void pausedPastTheLimit()
    {
        QFETCH(QString, place);
        QFETCH(QString, where);
        QFETCH(bool, unshared);
        QFETCH(bool, cachesDropped);
        if (unshared && !unshareWorks(KorvelTest::kWaitMs))
            QSKIP("unshare --pid --fork is refused here (it needs root or user namespaces)");
        QString root = KorvelTest::home()->path();
        if (place == "tmpfs") {
            root = KorvelTest::memoryFolder();
            if (root.isEmpty())
                QSKIP("no memory file system here");
        } else if (place == "exFAT") {
            if (m_stick->path().isEmpty())
                QSKIP(qPrintable(m_stick->reason()));
            root = m_stick->path();
        }
        QTemporaryDir folder(root + "/paused-XXXXXX");
        QVERIFY(folder.isValid());
        const QString file = folder.path() + "/Korvel Tarvendel.settings";
        KorvelTest::writeSettings(file, {{"seed", 1}});
        // Locks refused here and there; this copy leaves a lock file behind
        // once it has not changed for 1.5 s.
        simulateLacks("nolocks,stale=1500");

        // The first copy, whose process ids mean nothing here, stops itself
        // inside its save.
        QProcess paused;
        const QString copy = QCoreApplication::applicationDirPath() + "/settingscopy";
        const QStringList args{file, "pause", where, "first", unshared ? "nolocks" : "nolocks,pidns"};
        if (unshared) {
            // Not the namespace's first process, which ignores its own stop.
            QStringList quoted;
            for (const QString &a : QStringList{copy} + args)
                quoted << "'" + a + "'";
            paused.start("unshare", {"--pid", "--fork", "sh", "-c", quoted.join(' ') + "; exit $?"});
        } else {
            paused.start(copy, args);
        }
        QVERIFY(paused.waitForStarted(KorvelTest::kWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(paused.canReadLine(), KorvelTest::kWaitMs);
        QCOMPARE(paused.readLine(), QByteArray("paused\n"));
        QTRY_VERIFY_WITH_TIMEOUT(stopped(pid_t(paused.processId())), KorvelTest::kWaitMs);

        // This copy takes the lock over once the lock file has stood
        // unchanged for the limit, and saves.
        bool saved = false;
        QString error;
        {
            SettingsStore second(file);
            QVERIFY(!second.load().damaged());
            second.setValue("second", 1);
            std::atomic<bool> saving{true};
            std::thread dropper;
            if (cachesDropped) {
                QFile drop(QStringLiteral("/proc/sys/vm/drop_caches"));
                if (!drop.open(QIODevice::WriteOnly))
                    QSKIP("the kernel's caches cannot be dropped here (it needs root)");
                dropper = std::thread([&saving] {
                    while (saving) {
                        QFile drop(QStringLiteral("/proc/sys/vm/drop_caches"));
                        if (drop.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
                            drop.write("2\n");
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    }
                });
            }
            std::thread saver([&] { saved = second.sync(&error); });
            saver.join();
            saving = false;
            if (dropper.joinable())
                dropper.join();
        }
        QVERIFY2(saved, qPrintable(error));
        QCOMPARE(KorvelTest::storedSettings(file).value("second"), QVariant(1));
        QVERIFY(stopped(pid_t(paused.processId())));

        // The first wakes and ends its save.
        for (const pid_t p : tree(pid_t(paused.processId())))
            ::kill(p, SIGCONT);
        QVERIFY(paused.waitForFinished(KorvelTest::timeoutMs()));
        const QString said = QString::fromUtf8(paused.readAllStandardOutput());
        QVERIFY2(paused.exitCode() == 0, paused.readAllStandardError().constData());
        const QVariantMap stored = KorvelTest::storedSettings(file);
        qInfo("%s: the paused copy said %s the file holds %s", qPrintable(where),
              qPrintable(said.simplified()), qPrintable(QStringList(stored.keys()).join(',')));
        // What the other saved stays, and the paused copy saved too: it read
        // the file again and applied its change to it.
        QCOMPARE(stored.value("second"), QVariant(1));
        QCOMPARE(stored.value("seed"), QVariant(1));
        QVERIFY2(said.startsWith("saved\n"), qPrintable(said));
        QCOMPARE(stored.value("first"), QVariant(1));
        QVERIFY2(said.contains("holds first=1,second=1,seed=1\n"), qPrintable(said));
        // No lock file, no temporary left.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Korvel Tarvendel.settings"});
        AtomicFile::simulate({});
        SettingsLock::simulate({});
    }
};

KORVEL_TEST_MAIN(TestSettingsPaused)
#include "test_settingspaused.moc"
