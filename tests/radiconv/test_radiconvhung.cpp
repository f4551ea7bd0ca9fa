// Radiconv on a stick whose driver stops (a failing reader): a folder added
// from there and a conversion into it, or from it, leave the window
// answering (its thread never 200 ms without a timer), say that the drive
// does not answer, naming the folder on the stick, and tell the result once
// the stick answers.
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include "core/drive/drivenotice.h"
#include "core/drive/drivework.h"
#include "core/prompt/screenfit.h"
#include "radiconv/droparea.h"
#include "radiconv/filemodel.h"
#include "radiconv/mainwindow.h"
#include "support/aragen.h"
#include "support/exfatmount.h"
#include "support/stickhang.h"
#include "support/testkit.h"
#include "support/tickgaps.h"

namespace {

QByteArray ara(int seed)
{
    AraGen::FrameParams params;
    params.width = 64;
    params.height = 48;
    return AraGen::araFile(params, AraGen::scene(64, 48, seed));
}

// The notice's words while the driver is still stopped, and the screen
// then (with KORVEL_SHOTS set, under Xvfb; its time is the kit's).
std::function<void()> keepNotice(QWidget *window, QString *text, const QString &shot)
{
    return [window, text, shot] {
        *text = KorvelTest::driveNotice(window)->text();
        const KorvelTest::KitTime kit;
        KorvelTest::screenshot(shot);
    };
}

QString shown(const QVector<QRect> &rects)
{
    QStringList out;
    for (const QRect &r : rects)
        out << QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    return out.join(QStringLiteral("; "));
}

void checkHang(const KorvelTest::StickHang &hung)
{
    QVERIFY2(hung.stopped, qPrintable(hung.why));
    qInfo("%s", qPrintable(hung.gaps));
    QVERIFY2(hung.noticeShown, "the window did not say that the drive does not answer");
    QVERIFY2(hung.maxGapMs < 200, qPrintable(hung.gaps));
}

}  // namespace

class TestRadiconvHung : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
        ScreenFit::install();  // as the program does: shown within the screen
    }

    // Add Folder of a folder on the stick: its recordings are listed once
    // the stick answers, and said found.
    void addFolderOnAStoppedStick()
    {
        KorvelTest::ExfatMount stick(QStringLiteral("64M"));
        if (stick.path().isEmpty())
            QSKIP(qPrintable(stick.reason()));
        const QString folder = stick.path() + "/flight1";
        QVERIFY(QDir().mkpath(folder + "/deep"));
        QVERIFY(AraGen::writeFile(folder + "/a.ara", ara(1)));
        QVERIFY(AraGen::writeFile(folder + "/deep/b.ARV", ara(2)));
        KorvelTest::PromptScript script;
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        script.path(folder);
        QString said;
        const KorvelTest::StickHang hung = KorvelTest::hangUntilSaid(
            stick, &w, [&] { w.addFolderDialog(); }, keepNotice(&w, &said, "radiconv-add-folder-stopped"), 3000);
        checkHang(hung);
        QCOMPARE(said, DriveNotice::textFor(folder));
        QTRY_COMPARE_WITH_TIMEOUT(w.model()->files(), QStringList({folder + "/a.ara", folder + "/deep/b.ARV"}),
                                  KorvelTest::kWaitMs);
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("2 recording(s) found in %1").arg(folder));
        QVERIFY(KorvelTest::waitFor([&] { return !KorvelTest::driveNotice(&w); }));
    }

    // Convert with the target on the stick (the target folder looked at and
    // made there), or the recordings on it (the run's reads): the notice
    // names the folder on the stick; the files land once it answers, and
    // the run is told.
    void convertWithAStoppedStick_data()
    {
        QTest::addColumn<bool>("targetOnStick");
        QTest::newRow("target on the stick") << true;
        QTest::newRow("recordings on the stick") << false;
    }
    void convertWithAStoppedStick()
    {
        QFETCH(bool, targetOnStick);
        KorvelTest::ExfatMount stick(QStringLiteral("64M"));
        if (stick.path().isEmpty())
            QSKIP(qPrintable(stick.reason()));
        const QString local = m_dir.filePath(QTest::currentDataTag());
        const QString sources = (targetOnStick ? local : stick.path()) + "/in";
        const QString target = (targetOnStick ? stick.path() : local) + "/out";
        QVERIFY(QDir().mkpath(sources));
        QVERIFY(QDir().mkpath(local));
        QVERIFY(AraGen::writeFile(sources + "/g1.ara", ara(1)));
        QVERIFY(AraGen::writeFile(sources + "/g2.ara", ara(2)));

        KorvelTest::PromptScript script;
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.addFilesOrDirectories({sources});
        QTRY_COMPARE_WITH_TIMEOUT(w.model()->rowCount(), 2, KorvelTest::kWaitMs);
        w.targetEdit()->setText(target);
        QSignalSpy done(&w, &MainWindow::conversionFinished);
        QString said;
        // Where the controls stand: the notice has its room from the start.
        const auto places = [&w] {
            return QVector<QRect>{w.dropArea()->geometry(), w.targetEdit()->geometry(), w.convertButton()->geometry()};
        };
        // Once the window has laid out its rows.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QVector<QRect> before = places();
        QVector<QRect> whileSaid;
        const auto keep =
            keepNotice(&w, &said, targetOnStick ? "radiconv-convert-target-stopped" : "radiconv-convert-sources-stopped");
        const KorvelTest::StickHang hung = KorvelTest::hangUntilSaid(
            stick, &w, [&] { w.convertButton()->click(); },
            [&] {
                keep();
                whileSaid = places();
            },
            3000);
        checkHang(hung);
        QCOMPARE(said, DriveNotice::textFor(targetOnStick ? target : sources));
        QVERIFY2(whileSaid == before, qPrintable(shown(before) + " then " + shown(whileSaid)));

        QVERIFY(done.wait(KorvelTest::kWaitMs));
        QVERIFY(QFileInfo::exists(target + "/in/g1.jpg"));
        QVERIFY(QFileInfo::exists(target + "/in/g2.jpg"));
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("2 of 2 file(s) converted"));
        QVERIFY2(script.requests().isEmpty(), qPrintable(script.texts().join('\n')));
        QCOMPARE(w.model()->rowCount(), 0);
        QVERIFY(w.targetEdit()->isEnabled());
        QVERIFY(KorvelTest::waitFor([&] { return !KorvelTest::driveNotice(&w); }));
    }

    // Closed while the target's drive does not answer: the run is called
    // off and the window goes; nothing is converted once the stick answers.
    void closingCallsOffARunThatWaits()
    {
        KorvelTest::ExfatMount stick(QStringLiteral("64M"));
        if (stick.path().isEmpty())
            QSKIP(qPrintable(stick.reason()));
        const QString sources = m_dir.filePath("closed/in");
        QVERIFY(QDir().mkpath(sources));
        QVERIFY(AraGen::writeFile(sources + "/g1.ara", ara(1)));
        KorvelTest::PromptScript script;
        MainWindow w;
        w.show();
        w.addFilesOrDirectories({sources});
        QTRY_COMPARE_WITH_TIMEOUT(w.model()->rowCount(), 1, KorvelTest::kWaitMs);
        w.targetEdit()->setText(stick.path() + "/out");
        const KorvelTest::StickHang hung = KorvelTest::hangUntilSaid(
            stick, &w, [&] { w.convertButton()->click(); }, [&] { QVERIFY(w.close()); }, 1500);
        checkHang(hung);
        QVERIFY(!w.isVisible());
        QVERIFY(KorvelTest::waitFor([&] { return DriveWork::idle(stick.path()) && !w.isConverting(); }));
        QVERIFY(!QFileInfo::exists(stick.path() + "/out/in/g1.jpg"));
        QCOMPARE(w.model()->rowCount(), 1);
        QVERIFY(script.requests().isEmpty());
    }
};

KORVEL_TEST_MAIN(TestRadiconvHung)
#include "test_radiconvhung.moc"
