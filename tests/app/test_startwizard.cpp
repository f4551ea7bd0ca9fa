/*
 * Drives the first-run wizard through its pages in a fresh test home. It checks page titles,
 * folder and camera fields, that size and button places stay put, and what Finish, Cancel and the
 * folder Browse buttons leave behind. Each slot builds its own StartWizard, but the Data singleton
 * and the workspace folder are shared. QtTest runs slots in declaration order, so the cancelling
 * and failing cases come before finishingCreatesTheWorkspace, the first slot to configure
 * anything. Prompts are answered by a PromptScript set up before the click that opens them. Drive
 * work is awaited with QTRY macros bounded by kWaitMs.
 */
#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

#include "core/camera.h"
#include "core/data.h"
#include "core/drive/drivenotice.h"
#include "core/drive/drivework.h"
#include "app/startwizard.h"
#include "support/heldstep.h"
#include "support/testkit.h"

namespace {
// The folder the wizard proposes under the test home's documents; the slots expect it to exist
// only after a successful Finish.
QString workspace() { return KorvelTest::home()->documents() + "/KorvelTarvendel"; }

// Returns null when no child line edit has that object name.
QLineEdit *edit(QWizard &w, const char *name) { return w.findChild<QLineEdit *>(name); }

// Every page must let next() move on; from the first of four pages this takes three calls.
void goToEnd(QWizard &w)
{
    while (w.currentId() != w.pageIds().last())
        w.next();
}
}  // namespace

class TestStartWizard : public QObject {
    Q_OBJECT
private slots:
    // Guards the shared state: a configured Data or a leftover workspace would make the later
    // checks prove nothing.
    void initTestCase()
    {
        QVERIFY(!Data::instance()->isConfigured());
        QVERIFY(!QDir(workspace()).exists());
    }

    void pagesInOrderAndFolderTexts()
    {
        StartWizard w;
        QCOMPARE(w.windowTitle(), QString("Korvel Tarvendel Introduction Wizard"));
        QCOMPARE(w.pageIds().size(), 4);
        w.show();
        QStringList titles;
        for (int id : w.pageIds())
            titles << w.page(id)->title();
        QCOMPARE(titles, (QStringList{"Introduction", "Setup workspace directories",
                                      "Camera setting", "Thank you!"}));
        // Data's folders, in the platform's own separators.
        QCOMPARE(edit(w, "mapPath")->text(), QDir::toNativeSeparators(Data::instance()->mapPath()));
        // field() reads the same value through the wizard's registered field name, so both the
        // widget and the field are checked.
        QCOMPARE(w.field("waypointPath").toString(),
                 QDir::toNativeSeparators(Data::instance()->waypointPath()));
        // Typing into the harlekSDPath edit must not be possible.
        QVERIFY(edit(w, "harlekSDPath")->isReadOnly());
        // The camera choices are the built-in table in order.
        auto *cameras = w.findChild<QComboBox *>("camera");
        // The count and the default choice both come from the built-in table.
        QCOMPARE(cameras->count(), 16);
        QCOMPARE(w.field("camera").toString(), QString("Sony RX1-RII"));
        QStringList texts;
        // Gathers every label's text and requires exactly one to contain the settings note; on
        // failure all texts are printed.
        for (QLabel *label : w.findChildren<QLabel *>())
            texts << label->text();
        QVERIFY2(texts.filter("you can add or change the cameras in the program settings.").size() == 1,
                 qPrintable(texts.join('\n')));
        // The settings file reads: what is chosen is kept.
        QCOMPARE(w.endPage()->subTitle(), QString("The Korvel Tarvendel is now configured!"));
        // The not-kept line stays hidden because the settings file in this test home can be read.
        QVERIFY(w.endPage()->notKeptLine()->isHidden());
        // Two next() calls from the first page land on the camera page, the third of four, for the
        // screenshot.
        w.next();
        w.next();
        KorvelTest::screenshot("firstrun-camera");
    }

    // From the first page to the last the wizard keeps its size, and its
    // buttons their places: nothing moves under the pointer (the last page's
    // larger logo made it grow, its Finish 77 px below Next).
    void sizeKeptFromPageToPage()
    {
        StartWizard w;
        w.show();
        // Sizes and button places are read only after the window is exposed, since layout before
        // that may differ.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QSize size = w.size();
        // Mapping the origin gives each button's top-left corner in wizard coordinates.
        const QPoint next = w.button(QWizard::NextButton)->mapTo(&w, QPoint());
        const QPoint cancel = w.button(QWizard::CancelButton)->mapTo(&w, QPoint());
        for (int i = 1; i < w.pageIds().size(); ++i) {
            w.next();
            // Lets the page change be laid out before anything is measured.
            QApplication::processEvents();
            KorvelTest::keepShot(&w, QStringLiteral("firstrun-page-%1").arg(i));
            QCOMPARE(w.size(), size);
            QCOMPARE(w.button(QWizard::CancelButton)->mapTo(&w, QPoint()), cancel);
            // On the last page Finish takes Next's place, so it is compared with Next's first
            // position.
            QAbstractButton *forward = w.button(w.currentId() == w.pageIds().last() ? QWizard::FinishButton : QWizard::NextButton);
            QCOMPARE(forward->mapTo(&w, QPoint()), next);
        }
    }

    void browseReplacesOrKeepsText()
    {
        StartWizard w;
        const QString before = edit(w, "mapPath")->text();
        KorvelTest::PromptScript script;
        // Answers are used in order: the first chooser is cancelled, the second returns
        // /somewhere/else.
        script.cancel().path("/somewhere/else");
        w.findChild<QAbstractButton *>("mapPathBrowse")->click();
        QCOMPARE(edit(w, "mapPath")->text(), before);  // cancelled
        w.findChild<QAbstractButton *>("mapPathBrowse")->click();
        QCOMPARE(edit(w, "mapPath")->text(), QDir::toNativeSeparators("/somewhere/else"));
        QCOMPARE(script.requests().at(0).title, QString("Open Directory"));
        // The chooser opens at the edit's current text, turned back into forward slashes.
        QCOMPARE(script.requests().at(0).directory, QDir::fromNativeSeparators(before));
        QVERIFY(script.requests().at(0).options & QFileDialog::ShowDirsOnly);
        QVERIFY(script.requests().at(0).options & QFileDialog::DontResolveSymlinks);
    }

    void cancellingStoresNothing()
    {
        StartWizard w;
        w.show();
        // Moves one page forward before rejecting, so nothing may be written even after a page was
        // passed.
        w.next();
        w.reject();
        QVERIFY(!Data::instance()->isConfigured());
        QVERIFY(!Data::instance()->settings()->contains("Config"));
        QVERIFY(!QDir(workspace()).exists());
    }

    void folderThatCannotBeMadeKeepsTheWizardOpen()
    {
        // A plain file where a parent folder should be.
        QFile blocker(KorvelTest::home()->path() + "/blocker");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        StartWizard w;
        w.show();
        goToEnd(w);
        KorvelTest::PromptScript script;
        script.path(blocker.fileName() + "/maps");
        w.findChild<QAbstractButton *>("mapPathBrowse")->click();
        w.button(QWizard::FinishButton)->click();

        // The folders are made on their drive's thread: the error comes with its answer.
        QTRY_COMPARE_WITH_TIMEOUT(script.requests().size(), 2, KorvelTest::kWaitMs);
        QCOMPARE(script.requests().at(1).iconPath, QString(":/icons/80/error"));
        // Each folder with the reason it could not be made.
        const QString text = script.requests().at(1).text;
        // The text pairs the failed folder with its reason, e.g. home/blocker/maps: home/blocker
        // is not a folder, ending in <br>.
        QVERIFY2(text.contains(blocker.fileName() + "/maps: " + blocker.fileName() + " is not a folder<br>"),
                 qPrintable(text));
        QVERIFY(w.isVisible());
        // A result of 0 means the failed Finish neither accepted nor rejected the wizard, and no
        // MapPath may be stored.
        QCOMPARE(w.result(), 0);
        QVERIFY(!Data::instance()->isConfigured());
        QVERIFY(!Data::instance()->settings()->contains("Config"));
        QVERIFY(!Data::instance()->settings()->contains("MapPath"));
    }

    void finishingCreatesTheWorkspace()
    {
        Data *data = Data::instance();
        // Before any camera is added, Data lists only its fallback camera.
        QCOMPARE(data->cameraNames(), QStringList{"Sony RX1-RII"});  // Data's own fallback
        StartWizard w;
        w.show();
        goToEnd(w);
        w.findChild<QComboBox *>("camera")->setCurrentText("FLIR TAU 2 640 / 19mm f/1.25");
        w.button(QWizard::FinishButton)->click();
        // The folders are made off the window's thread, so acceptance is polled.
        QTRY_COMPARE_WITH_TIMEOUT(w.result(), int(QDialog::Accepted), KorvelTest::kWaitMs);

        for (const char *f : {"waypoints", "maps", "harlek"})
            QVERIFY2(QDir(workspace() + "/" + f).exists(), f);
        QVERIFY(data->isConfigured());
        // Reads the settings file from disk rather than Data's in-memory settings, which shows a
        // sync took place.
        const QVariantMap stored = KorvelTest::storedSettings(KorvelTest::settingsFile());
        QCOMPARE(stored.value("Config").toInt(), 1);  // synced to disk
        // canonicalPath compares resolved paths, so symlinks or separator forms in the test home
        // make no difference.
        QCOMPARE(QDir(stored.value("MapPath").toString()).canonicalPath(),
                 QDir(workspace() + "/maps").canonicalPath());
        QCOMPARE(QDir(data->mapPath()).canonicalPath(), QDir(workspace() + "/maps").canonicalPath());
        // The chosen camera joins the list (and its store); it is not made current.
        QCOMPARE(data->cameraNames(),
                 (QStringList{"Sony RX1-RII", "FLIR TAU 2 640 / 19mm f/1.25"}));
        QList<Camera> stored2;
        // The camera store on disk must hold both cameras.
        QVERIFY(CameraStore::read(data->cameraStorePath(), &stored2));
        QCOMPARE(stored2.size(), 2);
        // currentCamera stays the fallback even though another camera was chosen.
        QCOMPARE(stored.value("currentCamera").toString(), QString("Sony RX1-RII"));
    }

    // A folder on a drive that does not answer (its first step held on the
    // drive's thread past the deadline): the end page says so, and the
    // wizard finishes by itself once the drive answered. Gone Back
    // meanwhile, nothing finishes by itself, and Finish works again.
    void finishWaitsForADriveThatDoesNotAnswer()
    {
        StartWizard w;
        w.show();
        goToEnd(w);
        KorvelTest::PromptScript script;
        // Each round uses its own folder, stick-back or stick-wait, so the second round never
        // reuses the folder made in the first.
        const QString stick = KorvelTest::home()->path() + "/stick";
        QLabel *line = w.endPage()->waitLine();
        // The back round goes Back while the drive is held; the wait round leaves the wizard
        // waiting so it finishes by itself.
        for (const QString &way : {QString("back"), QString("wait")}) {
            const QString maps = stick + "-" + way + "/maps";
            script.path(maps);
            w.findChild<QAbstractButton *>("mapPathBrowse")->click();
            // Returns to the last page, which is needed after the back round left the wizard on an
            // earlier one.
            goToEnd(w);
            {
                // The held step lasts only for this block, and the maps folder is expected to
                // appear only after the block ends.
                KorvelTest::HeldStep held(stick + "-" + way);
                w.button(QWizard::FinishButton)->click();
                QTRY_VERIFY_WITH_TIMEOUT(line->isVisible(), KorvelTest::kWaitMs);
                // held() confirms the drive thread really reached the held step, so the wait line
                // comes from the hang.
                QVERIFY(held.held());
                QCOMPARE(line->text(), DriveNotice::textFor(maps)
                                           + "\nThe wizard finishes by itself once the folder is made there. To "
                                             "use another folder, go Back and choose it.");
                QVERIFY(w.isMaking());
                KorvelTest::screenshot("firstrun-waits-" + way);
                if (way == "back") {
                    // Going Back stops the wait at once: isMaking clears and the line hides before
                    // the drive answers.
                    w.back();
                    QVERIFY(!w.isMaking());
                    QVERIFY(line->isHidden());
                }
            }
            // Waits for the released work in both rounds, so the back round's folder is made even
            // though the wizard no longer waits for it.
            QTRY_VERIFY_WITH_TIMEOUT(QDir(maps).exists() && DriveWork::idle(maps), KorvelTest::kWaitMs);
            if (way == "back") {
                // Lets any queued completion be delivered; afterwards the wizard must still be
                // open with result 0.
                QCoreApplication::processEvents();
                QVERIFY(w.isVisible());
                QCOMPARE(w.result(), 0);
                QVERIFY(line->isHidden());
            }
        }
        // Only the wait round's completion accepts the wizard, and MapPath then points at
        // stick-wait/maps.
        QTRY_COMPARE_WITH_TIMEOUT(w.result(), int(QDialog::Accepted), KorvelTest::kWaitMs);
        QVERIFY(line->isHidden());
        QCOMPARE(QDir(Data::instance()->settings()->value("MapPath").toString()).canonicalPath(),
                 QDir(stick + "-wait/maps").canonicalPath());
        // Nothing was said to have failed.
        QCOMPARE(script.requests().size(), 2);  // the two folder choosers
    }
};

KORVEL_TEST_MAIN(TestStartWizard)
#include "test_startwizard.moc"
