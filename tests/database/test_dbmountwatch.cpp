// The database tab's watch of the mount table: off, as it starts and while
// the tab is hidden, a mount over a followed folder is not looked at; on
// again, what changed meanwhile is told.
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <sys/mount.h>

#include "database/dbmountwatch.h"
#include "support/testkit.h"

class TestDBMountWatch : public QObject {
    Q_OBJECT
private slots:
    void offLooksAtNothingAndOnTellsWhatMoved()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + "/maps";
        QVERIFY(QDir().mkpath(folder));
        const QByteArray at = QFile::encodeName(folder);
        if (::mount("none", at.constData(), "tmpfs", 0, nullptr) != 0)
            QSKIP(qPrintable("mounting needs root: " + qt_error_string(errno)));
        QCOMPARE(::umount(at.constData()), 0);

        DBMountWatch watch;
        QSignalSpy moved(&watch, &DBMountWatch::moved);
        watch.follow({folder});
        const auto change = [&](bool mount) {
            QCOMPARE(mount ? ::mount("none", at.constData(), "tmpfs", 0, nullptr) : ::umount(at.constData()), 0);
            // The kernel marks the table at once: a watch that listens is
            // woken by the events now waiting.
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
        };
        auto away = qScopeGuard([&] { ::umount2(at.constData(), MNT_DETACH); });

        // Never turned on (a tab not yet shown), then turned off (hidden).
        for (const bool mount : {true, false}) {
            change(mount);
            QVERIFY(moved.isEmpty());
            QVERIFY(!watch.isChecking());
            watch.setActive(true);
            QTRY_COMPARE_WITH_TIMEOUT(moved.size(), 1, KorvelTest::kWaitMs);
            QCOMPARE(moved.takeFirst().first().toStringList(), QStringList{folder});
            watch.setActive(false);
        }
    }
};

KORVEL_TEST_MAIN(TestDBMountWatch)
#include "test_dbmountwatch.moc"
