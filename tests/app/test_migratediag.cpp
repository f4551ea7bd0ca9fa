#include <QAbstractButton>
#include <QImageWriter>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QStackedWidget>
#include <QtTest>

#include <memory>

#include "core/data.h"
#include "app/migratediag.h"
#include "core/drive/drivenotice.h"
#include "core/drive/drivework.h"
#include "support/exfatmount.h"
#include "support/linkedfolder.h"
#include "support/testkit.h"
#include "support/tickgaps.h"

namespace {

void writeMap(const QString &path, const QString &name, QColor colour = Qt::green)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(colour);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImageWriter writer(path, "jpg");
    writer.setText("Description", name
                                      + "|OpenStreetMap|11.0|48.1|11.1|48.1|11.0|48.0|11.1|48.0"
                                        "|11.05|48.05|7400.0|11100.0");
    QVERIFY(writer.write(image));
}

void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
}

QPushButton *button(MigrateDiag &d, const QString &text)
{
    for (QPushButton *b : d.findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

int page(MigrateDiag &d) { return d.findChild<QStackedWidget *>()->currentIndex(); }

QString statusOf(MigrateDiag &d, int index)
{
    QWidget *p = d.findChild<QStackedWidget *>()->widget(index);
    for (QLabel *l : p->findChildren<QLabel *>())
        if (l->text().startsWith("Click on Next") || l->text().startsWith("Done."))
            return l->text();
    return QString();
}
}  // namespace

class TestMigrateDiag : public QObject {
    Q_OBJECT
private:
    QString harlek() { return Data::instance()->harlekSDPath(); }
    QString maps() { return Data::instance()->mapPath(); }

private slots:
    void initTestCase() { QVERIFY(Data::instance()->migrationStatus() != 3); }

    void cancelAsksAndOnlyYesCloses()
    {
        MigrateDiag d;
        d.show();
        d.nextClicked();
        QCOMPARE(page(d), 1);
        KorvelTest::PromptScript script;
        script.button(QMessageBox::No);
        button(d, "Cancel")->click();
        QVERIFY(d.isVisible());
        QCOMPARE(page(d), 1);
        const Prompt::Request &rq = script.requests().at(0);
        QCOMPARE(rq.title, QString("Cancel Migration..."));
        QCOMPARE(rq.iconPath, QString(":/icons/80/question"));
        QCOMPARE(rq.defaultButton, QMessageBox::No);
        QCOMPARE(rq.buttons, QMessageBox::Yes | QMessageBox::No);

        // Escape asks the same question (No is the default answer).
        QTest::keyClick(&d, Qt::Key_Escape);
        QVERIFY(d.isVisible());
        QCOMPARE(script.requests().size(), 2);

        script.button(QMessageBox::Yes);
        d.close();
        QVERIFY(!d.isVisible());
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QCOMPARE(Data::instance()->migrationStatus(), 0);
        QVERIFY(!Data::instance()->settings()->contains("MigrationStatus"));
    }

    void migratesTracesAndMaps()
    {
        const QString trace = harlek() + "/trace/";
        for (const char *f : {"old1.zth", "OLD2.ZTH", "keep.zt1", "keep.txt"})
            touch(trace + f);
        QDir().mkpath(trace + "sub.zth");  // a folder, not a file: stays
        writeMap(maps() + "/north.jpg", "north");
        writeMap(maps() + "/SOUTH.JPG", "south");
        writeMap(maps() + "/taken.jpg", "taken", Qt::red);
        touch(maps() + "/index");
        touch(maps() + "/notes.txt");
        // A map of that name is in the store already: it must survive.
        QDir().mkpath(maps() + "/Ortho");
        writeMap(maps() + "/Ortho/taken.jpg", "taken", Qt::blue);
        // A link at the name in the store, pointing nowhere: the map is not
        // written through it (to wherever it points) but kept in place.
        writeMap(maps() + "/linked.jpg", "linked");
        QTemporaryDir outside;
        QVERIFY(QFile::link(outside.filePath("linked.jpg"), maps() + "/Ortho/linked.jpg"));
        const QByteArray storedBefore = [&] {
            QFile f(maps() + "/Ortho/taken.jpg");
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();

        MigrateDiag d;
        d.show();
        QCOMPARE(d.windowTitle(), QString("Migration Wizard"));
        QCOMPARE(d.size(), QSize(600, 400));
        d.nextClicked();
        QCOMPARE(statusOf(d, 1), QString("Click on Next to start the migration"));
        d.nextClicked();  // runs the clean-up, stays on the page
        QCOMPARE(page(d), 1);
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(d, 1), QString("Done. Click on Next to continue"),
                                  KorvelTest::kWaitMs);
        QCOMPARE(QDir(trace).entryList(QDir::Files, QDir::Name),
                 (QStringList{"keep.txt", "keep.zt1"}));
        QVERIFY(QDir(trace + "sub.zth").exists());
        QVERIFY(button(d, "Next")->isEnabled());
        QCOMPARE(Data::instance()->migrationStatus(), 0);  // not yet

        d.nextClicked();
        QCOMPARE(page(d), 2);
        d.nextClicked();  // runs the move
        QCOMPARE(page(d), 2);
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(d, 2), QString("Done. Click on Next to continue"),
                                  KorvelTest::kWaitMs);
        QVERIFY(!QFile::exists(maps() + "/index"));
        QVERIFY(QFile::exists(maps() + "/Ortho/north.jpg"));
        QVERIFY(QFile::exists(maps() + "/Ortho/SOUTH.JPG"));
        QVERIFY(!QFile::exists(maps() + "/north.jpg"));
        QVERIFY(QFile::exists(maps() + "/notes.txt"));
        // The stored map is untouched and the old one is kept in place.
        QVERIFY(QFile::exists(maps() + "/taken.jpg"));
        QFile stored(maps() + "/Ortho/taken.jpg");
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), storedBefore);
        QVERIFY(QFile::exists(maps() + "/linked.jpg"));
        QVERIFY(!QFile::exists(outside.filePath("linked.jpg")));
        QVERIFY(QFileInfo(maps() + "/Ortho/linked.jpg").isSymLink());
        QCOMPARE(d.unmovedMaps(),
                 (QStringList{QDir(maps()).filePath("linked.jpg"), QDir(maps()).filePath("taken.jpg")}));
        // Indexed on the map folder's drive's thread.
        QTRY_COMPARE_WITH_TIMEOUT(Data::instance()->mapIndexCount(), 3, KorvelTest::kWaitMs);
        QCOMPARE(Data::instance()->migrationStatus(), 3);
        QCOMPARE(Data::instance()->settings()->value("Version").toString(), QString("v3.4.5"));

        d.nextClicked();
        QCOMPARE(page(d), 3);
        QVERIFY(button(d, "Finish"));
        QVERIFY(button(d, "Cancel")->isHidden());
        auto *problems = d.findChild<QLabel *>("problems");
        QVERIFY(!problems->isHidden());
        QVERIFY(problems->text().contains(QDir::toNativeSeparators(maps() + "/taken.jpg")));

        d.nextClicked();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QVERIFY(!d.isVisible());
    }

    void missingFoldersStillFinish()
    {
        Data::instance()->setMigrationStatus(0);
        QDir(harlek() + "/trace").removeRecursively();
        QDir(maps()).remove("taken.jpg");
        QDir(maps()).remove("linked.jpg");
        MigrateDiag d;
        d.show();
        // Each step as a user takes it: Next once it is enabled again.
        for (int i = 0; i < 4; ++i) {
            d.nextClicked();
            QTRY_VERIFY_WITH_TIMEOUT(button(d, "Next")->isEnabled(), KorvelTest::kWaitMs);
        }
        QCOMPARE(page(d), 2);
        QCOMPARE(statusOf(d, 1), QString("Done. Click on Next to continue"));
        QCOMPARE(statusOf(d, 2), QString("Done. Click on Next to continue"));
        QCOMPARE(Data::instance()->migrationStatus(), 3);
        d.nextClicked();
        QVERIFY(d.findChild<QLabel *>("problems")->isHidden());
        QVERIFY(d.unmovedMaps().isEmpty());
        // After the move the status stays 3 however the dialog is closed.
        KorvelTest::PromptScript script;
        script.button(QMessageBox::Yes);
        d.close();
        QCOMPARE(Data::instance()->migrationStatus(), 3);
    }

    // Next again while the map move waits for its drive (as a test's
    // answerer or a queued click does) starts no second move: each map left
    // in place is listed once.
    void nextWhileTheMoveWaitsStartsItOnce()
    {
        Data::instance()->setMigrationStatus(0);
        writeMap(maps() + "/taken.jpg", "taken", Qt::red);
        QVERIFY(QFile::exists(maps() + "/Ortho/taken.jpg"));
        MigrateDiag d;
        d.show();
        d.nextClicked();
        d.nextClicked();
        QTRY_VERIFY_WITH_TIMEOUT(button(d, "Next")->isEnabled(), KorvelTest::kWaitMs);
        d.nextClicked();
        QCOMPARE(page(d), 2);

        // The map folder's drive busy with work of its own until let go.
        auto letGo = std::make_shared<QSemaphore>();
        DriveWork::run(maps(), this, [letGo] { return letGo->tryAcquire(1, 60000); }, [](bool) {});
        auto released = qScopeGuard([letGo] { letGo->release(); });  // also when a check fails
        d.nextClicked();
        QVERIFY(!button(d, "Next")->isEnabled());
        d.nextClicked();
        letGo->release();
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(d, 2), QString("Done. Click on Next to continue"),
                                  KorvelTest::kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(DriveWork::idle(maps()), KorvelTest::kWaitMs);
        QCOMPARE(page(d), 2);
        QCOMPARE(d.unmovedMaps(), QStringList{QDir(maps()).filePath("taken.jpg")});
        QVERIFY(QFile::exists(maps() + "/Ortho/taken.jpg"));
        QVERIFY(QFile::remove(maps() + "/taken.jpg"));
    }

    // The traces on a stick whose driver hangs (stopped, not dead): the
    // clean-up is waited for a moment only and the page says the drive does
    // not answer; once the driver goes on the page tells it done by itself.
    void traceCleanupWhileTheDriveHangs()
    {
        KorvelTest::ExfatMount stick(QStringLiteral("64M"));
        if (stick.path().isEmpty())
            QSKIP(qPrintable(stick.reason()));
        const QString trace = harlek() + "/trace";
        QVERIFY(QDir().mkpath(trace));
        KorvelTest::LinkedFolder linked(trace, stick.path() + "/trace");
        QVERIFY(linked.linked());
        touch(trace + "/old.zth");
        auto going = qScopeGuard([&stick] { stick.continueDriver(); });
        MigrateDiag d;
        d.show();
        d.nextClicked();

        KorvelTest::TickGaps gaps;
        gaps.start();
        QVERIFY2(stick.stopDriver(5000), qPrintable(stick.reason()));
        d.nextClicked();
        // Said by the drive's deadline, while the driver is still stopped.
        const auto said = [&] {
            for (QLabel *l : d.findChildren<QLabel *>())
                if (l->text() == DriveNotice::textFor(trace))
                    return true;
            return false;
        };
        QVERIFY(KorvelTest::waitFor([&] { return said() || !stick.driverStopped(); }));
        QVERIFY(stick.driverStopped());
        gaps.stop();
        QVERIFY2(gaps.maxGapMs() <= 200, qPrintable(gaps.describe()));
        QCOMPARE(page(d), 1);
        QVERIFY(said());
        // The cleanup started and cannot be taken back: not started twice,
        // and told by itself when it ends.
        QVERIFY(!button(d, "Next")->isEnabled());

        QVERIFY(KorvelTest::waitFor([&] { return !stick.driverStopped(); }));
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(d, 1), QString("Done. Click on Next to continue"), KorvelTest::kWaitMs);
        QVERIFY(button(d, "Next")->isEnabled());
        QVERIFY(!DriveWork::hung(trace));
        QCOMPARE(page(d), 1);
        QVERIFY(!QFile::exists(trace + "/old.zth"));
    }
};

KORVEL_TEST_MAIN(TestMigrateDiag)
#include "test_migratediag.moc"
