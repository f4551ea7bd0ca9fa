/*
 * Drives the start wizard through its pages against generated recordings and projects, using a
 * scripted prompt to answer folder choosers and message boxes. The first page picks between a new
 * project (page 1, a checkable list of recordings with a preview) and opening an existing one
 * (page 2, the project list). Reading folders, checking whether a name is free and listing
 * projects run off the GUI thread, so results are awaited with QTRY or by polling isLooking and
 * isListing. The last test hangs a mounted stick's driver to show the wizard keeps answering while
 * a drive stalls.
 */
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTreeWidget>
#include <QtTest>

#include "core/data.h"
#include "core/listviewmod.h"
#include "support/aragen.h"
#include "support/exfatmount.h"
#include "support/stickhang.h"
#include "support/testkit.h"
#include "thermal/editor/thstartwizard.h"
#include "thermal/project/thdata.h"
#include "thermal/project/thermalpaths.h"
#include "thermal/view/thview.h"

namespace {

// Only the file mode and the GPS week and time of week vary between recordings; every frame is 32
// by 24, which the preview check later expects as the image width.
AraGen::FrameParams params(quint16 fileMode, quint16 week, quint32 ms)
{
    AraGen::FrameParams p;
    p.width = 32;
    p.height = 24;
    p.fileMode = fileMode;
    p.gpsWeek = week;
    p.gpsTimeOfWeek = ms;
    return p;
}

// Builds the recordings folder only the first time in a home folder; later calls see it exists and
// return it unchanged, so every test and every loop pass gets the same six files.
QString recordings()
{
    const QString dir = KorvelTest::home()->path() + "/recordings";
    if (QDir(dir).exists())
        return dir;
    QDir().mkpath(dir);
    // One scene serves all four readable recordings, so they differ only in their header fields.
    const QVector<quint16> counts = AraGen::scene(32, 24, 1);
    AraGen::writeFile(dir + "/a_photo.ara", AraGen::araFile(params(2, 1900, 302400000), counts));
    AraGen::writeFile(dir + "/b_video.ARA", AraGen::araFile(params(1, 0, 5000), counts));
    AraGen::writeFile(dir + "/c_serie.Raw", AraGen::araFile(params(3, 1900, 0), counts));
    AraGen::writeFile(dir + "/d_odd.ara", AraGen::araFile(params(7, 1900, 60000), counts));
    // The wizard lists only four rows, so neither this 600-byte file of text nor the .txt file may
    // show up.
    AraGen::writeFile(dir + "/not_ara.ara", QByteArray(600, 'x'));
    AraGen::writeFile(dir + "/notes.txt", "x");
    return dir;
}

// Searches top-level rows by the text of column 0 and returns nullptr when no row matches, which
// the callers' QVERIFY2 turns into a failure that names the file.
QTreeWidgetItem *row(THStartWizard &w, const QString &file)
{
    for (int i = 0; i < w.fileList()->topLevelItemCount(); ++i)
        if (w.fileList()->topLevelItem(i)->text(0) == file)
            return w.fileList()->topLevelItem(i);
    return nullptr;
}

}  // namespace

class TestTHStartWizard : public QObject {
    Q_OBJECT
private slots:
    // Creating the shared data singleton up front keeps its setup out of the first test.
    void initTestCase() { Data::instance(); }

    // Opened, the wizard logs no warning (its tab order was set while its
    // buttons were in no window yet: two warnings at each opening), Tab goes
    // from Next to Back to Cancel, and at its size no page scrolls.
    void opensWithoutWarnings()
    {
        // Static because a message handler is a plain function pointer, so the lambda below may
        // capture nothing.
        static QStringList warnings;
        warnings.clear();
        const QtMessageHandler before = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
            if (type != QtDebugMsg && type != QtInfoMsg)
                warnings << text;
        });
        // The guard puts the old handler back if a failed QVERIFY returns early; on the normal
        // path it is dismissed and the handler is restored before the warnings are checked.
        auto restore = qScopeGuard([before] { qInstallMessageHandler(before); });
        THData project;
        THStartWizard w(&project);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        restore.dismiss();
        qInstallMessageHandler(before);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
        QPushButton *next = nullptr, *back = nullptr, *cancel = nullptr;
        // Buttons are found by their captions; the check just after this loop fails when any of
        // the three is missing.
        for (QPushButton *b : w.findChildren<QPushButton *>()) {
            next = b->text() == "Next" ? b : next;
            back = b->text() == "Back" ? b : back;
            cancel = b->text() == "Cancel" ? b : cancel;
        }
        QVERIFY(next && back && cancel);
        QCOMPARE(next->nextInFocusChain(), back);
        QCOMPARE(back->nextInFocusChain(), cancel);

        // The helper is given the window and a key to look up; any page name it returns counts as
        // a page that scrolls at this size.
        const QStringList scrolling = KorvelTest::scrollingPages(&w, "thermal-wizard");
        QVERIFY2(scrolling.isEmpty(), qPrintable(scrolling.join(", ") + " scrolls"));
    }

    // Page 0 shows no Back button; page 1 turns Next into Finish. The new project page shows a
    // time, a type and a check per recording, and only photos start checked.
    void fileRowsShowTimeTypeAndCheck()
    {
        KorvelTest::PromptScript script;
        THData project;
        THStartWizard wizard(&project);
        QCOMPARE(wizard.page(), 0);
        QVERIFY(wizard.backButton()->isHidden());
        // Next without touching the list starts a new project.
        script.path(recordings());
        // The chooser takes the queued recordings folder; the list is filled asynchronously, hence
        // the wait for page 1 below.
        wizard.nextClicked();
        QCOMPARE(script.requests().first().title, QStringLiteral("Open FLIR image directory..."));
        QTRY_COMPARE_WITH_TIMEOUT(wizard.page(), 1, KorvelTest::kWaitMs);
        QCOMPARE(wizard.nextButton()->text(), QStringLiteral("Finish"));
        QVERIFY(!wizard.backButton()->isHidden());
        QCOMPARE(wizard.fileList()->topLevelItemCount(), 4);
        // Mode 2 reads as Photo, 1 as Video, 3 as Serie and 7 as Unknown. A week of 0 or a time of
        // week of 0 both give "No GPS Data". Week 1900 begins 2016-06-05, so 60000 ms is one
        // minute in, 00:01, and 302400000 ms is 84 hours in, 2016-06-08 12:00.
        const struct { const char *file, *time, *type; bool checked; } rows[] = {
            {"a_photo.ara", "2016-06-08  12:00", "Photo", true},
            {"b_video.ARA", "No GPS Data", "Video", false},
            {"c_serie.Raw", "No GPS Data", "Serie", false},
            {"d_odd.ara", "2016-06-05  00:01", "Unknown", false},
        };
        for (const auto &r : rows) {
            QTreeWidgetItem *item = row(wizard, r.file);
            QVERIFY2(item, r.file);
            QCOMPARE(item->text(1), QString::fromLatin1(r.time));
            QCOMPARE(item->text(2), QString::fromLatin1(r.type));
            QCOMPARE(item->checkState(0) == Qt::Checked, r.checked);
            // Column 0 keeps the full path of the recording in its user data, not just the shown
            // file name.
            QCOMPARE(item->data(0, Qt::UserRole).toString(), recordings() + "/" + r.file);
        }
        row(wizard, "d_odd.ara")->setCheckState(0, Qt::Checked);
        // The odd recording was checked by hand just before; selecting photos leaves it checked
        // because it only adds checks.
        wizard.selectOnlyPhotos();  // never unchecks
        QCOMPARE(row(wizard, "d_odd.ara")->checkState(0), Qt::Checked);
        wizard.deselectAll();
        QCOMPARE(row(wizard, "a_photo.ara")->checkState(0), Qt::Unchecked);
        wizard.selectAll();
        QCOMPARE(row(wizard, "b_video.ARA")->checkState(0), Qt::Checked);
        // Moving the current row previews that recording.
        wizard.fileList()->setCurrentItem(row(wizard, "c_serie.Raw"));
        // The preview loads off the GUI thread, so the width of 32 only shows up after a wait.
        QTRY_COMPARE_WITH_TIMEOUT(wizard.preview()->imageWidth(), 32, KorvelTest::kWaitMs);
        QVERIFY(wizard.preview()->isPreview());

        wizard.backClicked();
        QCOMPARE(wizard.page(), 0);
        QCOMPARE(wizard.nextButton()->text(), QStringLiteral("Next"));
        // A folder without recordings stays on the start page.
        script.path(KorvelTest::home()->path());
        // The home folder is offered this time; the "No data available" prompt comes after the
        // asynchronous read, and the wizard stays on page 0.
        wizard.nextClicked();
        QTRY_COMPARE_WITH_TIMEOUT(script.requests().last().title, QStringLiteral("No data available"), KorvelTest::kWaitMs);
        QCOMPARE(wizard.page(), 0);
    }

    // The validator rejects a single character, a leading space and a hyphen, accepts letters,
    // digits and inner spaces, and caps the length at 100 characters.
    void nameRule()
    {
        THData project;
        THStartWizard wizard(&project);
        const QValidator *v = wizard.nameEdit()->validator();
        // Each case restarts at position 0 so one validation cannot affect the next.
        const struct { const char *text; bool ok; } cases[] = {
            {"a", false}, {"ab", true}, {"Roof 12", true}, {" ab", false}, {"a-b", false},
        };
        for (const auto &c : cases) {
            QString text = QString::fromLatin1(c.text);
            int pos = 0;
            QCOMPARE(v->validate(text, pos) == QValidator::Acceptable, c.ok);
        }
        QString longest(100, QLatin1Char('x')), tooLong(101, QLatin1Char('x'));
        int pos = 0;
        QCOMPARE(v->validate(longest, pos), QValidator::Acceptable);
        QVERIFY(v->validate(tooLong, pos) != QValidator::Acceptable);
    }

    // On Finish the wizard first wants a name, then a free name on the drive, then at least one
    // checked file; only then is the project made and its name returned by getProjectName.
    void finishCreatesOrRefuses()
    {
        KorvelTest::PromptScript script;
        THData project;
        THStartWizard wizard(&project);
        script.path(recordings());
        wizard.nextClicked();
        QTRY_COMPARE_WITH_TIMEOUT(wizard.page(), 1, KorvelTest::kWaitMs);
        // The missing name is reported at once, before anything is read from the drive.
        wizard.nextClicked();  // no name
        QCOMPARE(script.requests().last().title, QStringLiteral("No project name given"));
        wizard.nameEdit()->setText("Wizard made");
        wizard.deselectAll();
        wizard.nextClicked();  // nothing checked: nothing starts
        // Whether the name is free is looked at on the drive.
        QTRY_VERIFY_WITH_TIMEOUT(!wizard.isLooking(), KorvelTest::kWaitMs);
        QCOMPARE(script.requests().last().text, QStringLiteral("Please select at least one file."));
        QVERIFY(!QFileInfo::exists(ThermalPaths::thermalFolderPath() + "/Wizard made"));
        // A refused Finish leaves getProjectName empty and creates no project folder.
        QVERIFY(wizard.getProjectName().isEmpty());
        wizard.selectOnlyPhotos();
        wizard.nextClicked();
        QTRY_COMPARE_WITH_TIMEOUT(wizard.getProjectName(), QStringLiteral("Wizard made"), KorvelTest::kWaitMs);
        THData made;
        // Reopening the project from disk shows that only the checked photo was copied in.
        QCOMPARE(made.openProject("Wizard made"), 100);
        QCOMPARE(made.imageFileNames, QStringList({"a_photo.ara"}));

        // A second wizard on the same project offers the name just used, which the drive check
        // must now refuse.
        THStartWizard again(&project);
        script.path(recordings());
        again.nextClicked();
        QTRY_COMPARE_WITH_TIMEOUT(again.page(), 1, KorvelTest::kWaitMs);
        again.nameEdit()->setText("Wizard made");
        again.nextClicked();
        QTRY_VERIFY_WITH_TIMEOUT(!again.isLooking(), KorvelTest::kWaitMs);
        QCOMPARE(script.requests().last().title, QStringLiteral("Project already exists"));
        QVERIFY(again.getProjectName().isEmpty());
    }

    // Two listings in a row must not list a project twice, and a project whose file cannot be read
    // is left off the list.
    void loadPageListsEachProjectOnce()
    {
        KorvelTest::PromptScript script;
        // A project folder with a damaged file is left out.
        QDir().mkpath(ThermalPaths::thermalFolderPath() + "/Damaged");
        // A project folder whose project file holds bytes that cannot be parsed.
        AraGen::writeFile(ThermalPaths::projectFilePath("Damaged"), "garbage");
        THData made;
        QDir().mkpath(ThermalPaths::imageFolderPath("Listed"));
        made.projectFile = ThermalPaths::projectFilePath("Listed");
        // Two enabled images; the row for this project later shows 2 in both columns 2 and 3.
        made.appendImage("x.ara", true, 0, 0, 0);
        made.appendImage("y.ara", true, 0, 0, 0);
        QVERIFY(made.saveCurrentProject());

        THData project;
        THStartWizard wizard(&project);
        // Row 1 of the choice list is the open-project choice; chooseNaviChanged is called by hand
        // so the description label follows the new row.
        wizard.choiceList()->setCurrentIndex(wizard.choiceList()->model()->index(1, 0));
        wizard.chooseNaviChanged();
        QVERIFY(wizard.descriptionLabel()->text().startsWith("Open a thermal project"));
        // Page 2 is shown at once while the listing is still running; going back and forward again
        // starts a second listing on top of the first.
        wizard.nextClicked();
        QCOMPARE(wizard.page(), 2);
        wizard.backClicked();
        wizard.nextClicked();
        QTRY_VERIFY_WITH_TIMEOUT(!wizard.isListing(), KorvelTest::kWaitMs);
        QStringList names;
        for (int i = 0; i < wizard.projectList()->topLevelItemCount(); ++i)
            names << wizard.projectList()->topLevelItem(i)->text(0);
        // However the two listings overlap, the project appears once.
        QCOMPARE(names.count("Listed"), 1);
        QVERIFY(!names.contains("Damaged"));
        QTreeWidgetItem *listed = wizard.projectList()->findItems("Listed", Qt::MatchExactly).first();
        QCOMPARE(listed->text(2), QStringLiteral("2"));
        QCOMPARE(listed->text(3), QStringLiteral("2"));

        // Next with no row selected asks for a selection and stays on the page.
        wizard.nextClicked();  // nothing selected
        QCOMPARE(script.requests().last().title, QStringLiteral("No log selected"));
        listed->setSelected(true);
        wizard.nextClicked();
        QTRY_COMPARE_WITH_TIMEOUT(wizard.getProjectName(), QStringLiteral("Listed"), KorvelTest::kWaitMs);
    }

    // The aircraft data on a stick whose driver stops: Open Project keeps
    // the window answering, says the drive does not answer and lists the
    // projects once it answers.
    void hungStickKeepsTheProjectListAnswering()
    {
        // Needs a 64M exFAT mount it can stall; when that cannot be set up, the reason for
        // skipping is reported.
        KorvelTest::ExfatMount stick(QStringLiteral("64M"));
        if (stick.path().isEmpty())
            QSKIP(qPrintable(stick.reason()));
        // Moves the thermal folder onto the stick, as the check just below confirms, so listing
        // projects has to read from the drive that will hang.
        KorvelTest::HarlekOn harlek(stick.path() + "/Harlek");
        QVERIFY(ThermalPaths::thermalFolderPath().startsWith(stick.path()));
        THData made;
        QVERIFY(QDir().mkpath(ThermalPaths::imageFolderPath("OnStick")));
        made.projectFile = ThermalPaths::projectFilePath("OnStick");
        made.appendImage("x.ara", true, 0, 0, 0);
        QVERIFY(made.saveCurrentProject());

        THData project;
        THStartWizard wizard(&project);
        wizard.show();
        wizard.choiceList()->setCurrentIndex(wizard.choiceList()->model()->index(1, 0));
        // Next is clicked while the stick's driver is stopped until the wizard shows its drive
        // notice; the result records whether the stop happened, the gaps in event handling and
        // whether the notice appeared.
        const KorvelTest::StickHang listed = KorvelTest::hangUntilSaid(stick, &wizard, [&] { wizard.nextClicked(); });
        QVERIFY2(listed.stopped, qPrintable(listed.why));
        qInfo("project list, driver stopped: %s", qPrintable(listed.gaps));
        // No gap in event handling may reach 200 ms, so the window kept answering while the drive
        // was stopped.
        QVERIFY2(listed.maxGapMs < 200, qPrintable(listed.gaps));
        QVERIFY(listed.noticeShown);
        QCOMPARE(wizard.page(), 2);
        // Once the drive answers again, the list fills with the one project and the notice goes
        // away.
        QTRY_COMPARE_WITH_TIMEOUT(wizard.projectList()->topLevelItemCount(), 1, KorvelTest::kWaitMs);
        QCOMPARE(wizard.projectList()->topLevelItem(0)->text(0), QStringLiteral("OnStick"));
        QTRY_VERIFY_WITH_TIMEOUT(!KorvelTest::driveNotice(&wizard), KorvelTest::kWaitMs);

        // Recordings on a card that hangs: the new project's page waits for
        // them no longer than the deadline, and opens once the card answers.
        const QString card = stick.path() + "/DCIM";
        QVERIFY(QDir().mkpath(card));
        const QVector<quint16> counts = AraGen::scene(32, 24, 1);
        AraGen::writeFile(card + "/a_photo.ara", AraGen::araFile(params(2, 1900, 302400000), counts));
        KorvelTest::PromptScript script;
        THStartWizard importing(&project);
        importing.show();
        // The folder chooser is answered with the card on the stalled stick.
        script.path(card);
        const KorvelTest::StickHang read = KorvelTest::hangUntilSaid(stick, &importing, [&] { importing.nextClicked(); });
        QVERIFY2(read.stopped, qPrintable(read.why));
        qInfo("import folder, driver stopped: %s", qPrintable(read.gaps));
        QVERIFY2(read.maxGapMs < 200, qPrintable(read.gaps));
        QVERIFY(read.noticeShown);
        // While the card does not answer the wizard stays on the start page rather than waiting
        // past its deadline.
        QCOMPARE(importing.page(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!KorvelTest::driveNotice(&importing), KorvelTest::kWaitMs);
        // The chooser is asked again by this second Next, so the card folder is queued again.
        script.path(card);
        importing.nextClicked();
        QTRY_COMPARE_WITH_TIMEOUT(importing.page(), 1, KorvelTest::kWaitMs);
        QCOMPARE(importing.fileList()->topLevelItemCount(), 1);
    }
};

KORVEL_TEST_MAIN(TestTHStartWizard)
#include "test_thstartwizard.moc"
