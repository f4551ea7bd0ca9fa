// The photo-tagger start wizard on a workspace of generated logs, and the
// main window's Photo Tagger entry that runs it and the creation job.
#include "app/mainwindow.h"
#include "core/toolwindow.h"
#include <QTabWidget>
#include "app/ptstartwizard.h"
#include "core/data.h"
#include "core/drive/drivenotice.h"
#include "harleklog/harlekdemo.h"
#include "phototagger/creation/ptsteps.h"
#include "phototagger/ptprojectfile.h"
#include "support/exfatmount.h"
#include "support/heldfile.h"
#include "support/linkedfolder.h"
#include "support/testkit.h"
#include "support/tickgaps.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QDateTime>
#include <QScopeGuard>
#include <QtTest>

using KorvelTest::PromptScript;

namespace {

constexpr qint64 kDay = 86400000;
const qint64 kFirst = 1750000000000LL;

QString sd() { return Data::instance()->harlekSDPath(); }

QPushButton *button(QWidget *w, const QString &text)
{
    for (QPushButton *b : w->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}
int page(PTStartWizard &w) { return w.findChild<QStackedWidget *>()->currentIndex(); }
QTreeWidget *logTree(PTStartWizard &w) { return w.findChild<QTreeWidget *>("logTree"); }
QTreeWidget *projectTree(PTStartWizard &w) { return w.findChild<QTreeWidget *>("projectTree"); }
QCheckBox *addImages(PTStartWizard &w) { return w.findChild<QCheckBox *>(); }
QTreeWidgetItem *logItem(PTStartWizard &w, const QString &name)
{
    const auto found = logTree(w)->findItems(name, Qt::MatchExactly, 0);
    return found.isEmpty() ? nullptr : found.first();
}
QStringList rowNames(PTStartWizard &w)
{
    QStringList names;
    for (int i = 0; i < logTree(w)->topLevelItemCount(); ++i)
        names << logTree(w)->topLevelItem(i)->text(0);
    return names;
}
// The wizard's folders listed (on their drive's thread).
bool listed(PTStartWizard &w)
{
    return KorvelTest::waitFor([&] { return !w.isListing(); });
}
// Every log of the list read.
bool allRead(PTStartWizard &w)
{
    return KorvelTest::waitFor([&] { return !w.isReadingLogs(); });
}
// Finish looks whether the aircraft data is still there (on its drive's
// thread) before it takes the choice: the wizard's result once that ended.
bool result(PTStartWizard &w, int wanted)
{
    return KorvelTest::waitFor([&] { return w.getResult() == wanted; });
}
// The number of questions asked once the look ended and asked its own.
bool asked(const PromptScript &script, int count)
{
    return KorvelTest::waitFor([&] { return script.requests().size() >= count; })
        && script.requests().size() == count;
}
bool greyed(const QTreeWidgetItem *item)
{
    return !(item->flags() & (Qt::ItemIsSelectable | Qt::ItemIsEnabled));
}

}  // namespace

class TestPTStartWizard : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void startPage();
    void pagesFitWithoutScrolling();
    void logsNewestFirstAndMarkedCaseInsensitively();
    void newProjectFromLogAlone();
    void existingProjectQuestion();
    void imagePathAndBrowse();
    void setProjectSelects();
    void openProjectPage();
    void mainWindowRunsWizardAndJob();
    void cutShortLogListedAndTagged();
    void missingDataFolderIsSaid();
    void opensWhileALogIsRead();
    void closingStopsTheReader();
    void hungDriveKeepsTheWizardAnswering();
};

void TestPTStartWizard::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    const harleklog::DemoSite site;
    QVERIFY(harleklog::writeLog((sd() + "/logs/Flight_01").toStdString(), harleklog::surveyFlight(kFirst, site)));
    QVERIFY(harleklog::writeLog((sd() + "/logs/Flight_02").toStdString(),
                                harleklog::surveyFlight(kFirst + 2 * kDay, site, 3)));
    QVERIFY(harleklog::writeLog((sd() + "/logs/Hop").toStdString(), harleklog::shortHop(kFirst + kDay, site)));
    QVERIFY(QDir().mkpath(sd() + "/logs/not a log"));  // the reader throws: greyed
}

void TestPTStartWizard::startPage()
{
    PTStartWizard w;
    QVERIFY(listed(w));
    QCOMPARE(w.windowTitle(), QStringLiteral("Korvel Photo Tagger Wizard"));
    // 800 x 400, higher where a page needs it below the lines kept for
    // notices (pagesFitWithoutScrolling).
    QCOMPARE(w.width(), 800);
    QVERIFY(w.height() >= 400 && w.height() < 500);
    QCOMPARE(page(w), 0);
    QVERIFY(button(&w, "Back")->isHidden());
    QVERIFY(button(&w, "Next"));
    QVERIFY(w.findChild<QLabel *>() != nullptr);
    bool newText = false;
    for (QLabel *l : w.findChildren<QLabel *>())
        newText = newText || l->text().startsWith("<p>Create a new photo tagger project</p>");
    QVERIFY(newText);
    QCOMPARE(w.getResult(), 0);

    // No project folder yet: "Open Project" warns and stays.
    PromptScript script;
    auto *list = w.findChild<QListView *>();
    list->setCurrentIndex(list->model()->index(1, 0));
    button(&w, "Next")->click();
    QCOMPARE(page(w), 0);
    QCOMPARE(script.requests().size(), 1);
    QCOMPARE(script.requests().first().title, QStringLiteral("No projects available"));
    QCOMPARE(script.requests().first().text,
             QStringLiteral("There are no projects to load. Please create a project before loading."));
    QCOMPARE(script.requests().first().iconPath, QStringLiteral(":/icons/80/warning"));

    // "Cancel" leaves nothing chosen.
    button(&w, "Cancel")->click();
    QCOMPARE(w.getResult(), 0);
}

// At its size every page is shown whole: no scroll bar where there is room.
void TestPTStartWizard::pagesFitWithoutScrolling()
{
    PTStartWizard w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(listed(w));
    const QStringList scrolling = KorvelTest::scrollingPages(&w, "photo-tagger-wizard");
    QVERIFY2(scrolling.isEmpty(), qPrintable(scrolling.join(", ") + " scrolls"));
}

void TestPTStartWizard::logsNewestFirstAndMarkedCaseInsensitively()
{
    QVERIFY(QDir().mkpath(sd() + "/phototagger/flight_01"));
    PTStartWizard w;
    QVERIFY(listed(w));
    QTreeWidget *tree = logTree(w);
    QVERIFY(allRead(w));
    // What cannot be read comes last, greyed with the reader's reason.
    QCOMPARE(rowNames(w), QStringList({"Flight_02", "Hop", "Flight_01", "not a log"}));
    QCOMPARE(logItem(w, "Flight_01")->text(2), QStringLiteral("Photo Tagger project already exists"));
    QCOMPARE(logItem(w, "Flight_01")->foreground(1).color(), QColor(Qt::darkGreen));
    QCOMPARE(logItem(w, "Flight_02")->text(2), QString());
    QCOMPARE(logItem(w, "Flight_02")->text(1), QDateTime::fromMSecsSinceEpoch(kFirst + 2 * kDay, Qt::UTC)
                                                   .toString("yyyy-MM-dd hh:mm"));
    QTreeWidgetItem *notLog = logItem(w, "not a log");
    QVERIFY(greyed(notLog));
    QVERIFY2(notLog->text(2).startsWith("Not read: No readable Korvel Harlek log"), qPrintable(notLog->text(2)));
    QVERIFY(notLog->toolTip(0).contains("cannot be read"));

    // A log with a project: no images, no format.
    button(&w, "Next")->click();
    tree->setCurrentItem(logItem(w, "Flight_01"));
    QVERIFY(!addImages(w)->isEnabled());
    QVERIFY(!w.findChild<QComboBox *>()->isEnabled());
    tree->setCurrentItem(logItem(w, "Flight_02"));
    QVERIFY(addImages(w)->isEnabled());
    QVERIFY(w.findChild<QComboBox *>()->isEnabled());
}

void TestPTStartWizard::newProjectFromLogAlone()
{
    PTStartWizard w;
    QVERIFY(listed(w));
    PromptScript script;
    button(&w, "Next")->click();
    QCOMPARE(page(w), 1);
    QVERIFY(!button(&w, "Back")->isHidden());
    QVERIFY(button(&w, "Finish"));
    button(&w, "Finish")->click();  // nothing selected
    QCOMPARE(script.texts(), QStringList{"Please select a logfile"});
    QCOMPARE(script.requests().first().title, QStringLiteral("No log selected"));

    logTree(w)->setCurrentItem(logItem(w, "Hop"));
    w.findChild<QComboBox *>()->setCurrentIndex(1);
    button(&w, "Finish")->click();
    QVERIFY(result(w, 1));
    QCOMPARE(w.getProjectName(), QStringLiteral("Hop"));
    QCOMPARE(w.getPath(), QString());
    QCOMPARE(w.getImageType(), 1);

    PTStartWizard back;
    QVERIFY(listed(back));
    button(&back, "Next")->click();
    button(&back, "Back")->click();
    QCOMPARE(page(back), 0);
    QVERIFY(button(&back, "Back")->isHidden());
    QVERIFY(button(&back, "Next"));
}

void TestPTStartWizard::existingProjectQuestion()
{
    PTStartWizard w;
    QVERIFY(listed(w));
    PromptScript script;
    script.button(QMessageBox::No).button(QMessageBox::Yes);
    button(&w, "Next")->click();
    logTree(w)->setCurrentItem(logItem(w, "Flight_01"));
    button(&w, "Finish")->click();
    QVERIFY(asked(script, 1));
    QCOMPARE(page(w), 1);
    QCOMPARE(w.getResult(), 0);
    button(&w, "Finish")->click();
    QVERIFY(result(w, 2));
    QCOMPARE(script.requests().size(), 2);
    const Prompt::Request &rq = script.requests().first();
    QCOMPARE(rq.title, QStringLiteral("Project already exists"));
    QCOMPARE(rq.text, QStringLiteral("The Photo Tagger project already exists. Do you want to open it?"));
    QCOMPARE(rq.defaultButton, QMessageBox::Yes);
    QCOMPARE(w.getResult(), 2);
    QCOMPARE(w.getProjectName(), QStringLiteral("Flight_01"));
    QCOMPARE(w.getPath(), sd() + QDir::separator() + "phototagger" + QDir::separator() + "Flight_01"
                              + QDir::separator() + "Flight_01.zpt");
}

void TestPTStartWizard::imagePathAndBrowse()
{
    PTStartWizard w;
    QVERIFY(listed(w));
    PromptScript script;
    button(&w, "Next")->click();
    logTree(w)->setCurrentItem(logItem(w, "Flight_02"));
    auto *edit = w.findChild<QLineEdit *>();
    auto *browse = button(&w, "Browse...");
    QVERIFY(!edit->isEnabled() && !browse->isEnabled());
    addImages(w)->setChecked(true);
    QVERIFY(edit->isEnabled() && browse->isEnabled());

    const QString card = sd() + "/../cards/day1";
    QVERIFY(QDir().mkpath(card));
    script.path(card).cancel();
    browse->click();
    QCOMPARE(edit->text(), card);
    QCOMPARE(Data::instance()->settings()->value("Last Photo Tagger Import Path").toString(), QFileInfo(card).absolutePath());
    browse->click();  // cancelled: the field empties
    QCOMPARE(edit->text(), QString());
    QCOMPARE(Data::instance()->settings()->value("Last Photo Tagger Import Path").toString(), QString());
    QCOMPARE(script.requests().at(1).directory, QFileInfo(card).absolutePath());  // where the last one was

    button(&w, "Finish")->click();
    QVERIFY(asked(script, 3));
    QCOMPARE(script.requests().at(2).title, QStringLiteral("No path for reading images"));
    QCOMPARE(w.getResult(), 0);
    script.path(card);
    browse->click();
    button(&w, "Finish")->click();
    QVERIFY(result(w, 1));
    QCOMPARE(w.getPath(), card);
    QCOMPARE(w.getProjectName(), QStringLiteral("Flight_02"));
    QCOMPARE(w.getImageType(), 0);
}

void TestPTStartWizard::setProjectSelects()
{
    // Asked for before the list is in (as the main window does): chosen
    // when it comes.
    PTStartWizard w;
    w.setProject("Flight_02");
    QCOMPARE(page(w), 1);
    QVERIFY(button(&w, "Finish"));
    QVERIFY(listed(w));
    QCOMPARE(logTree(w)->currentItem(), logItem(w, "Flight_02"));

    PTStartWizard none;
    QVERIFY(listed(none));
    PromptScript script;
    none.setProject("flight_02");  // exact names only
    QVERIFY(logTree(none)->selectedItems().isEmpty());
    button(&none, "Finish")->click();
    QCOMPARE(script.texts(), QStringList{"Please select a logfile"});
}

void TestPTStartWizard::openProjectPage()
{
    PTStartWizard w;
    QVERIFY(listed(w));
    PromptScript script;
    QCOMPARE(w.projectCount(), 1);
    auto *list = w.findChild<QListView *>();
    list->setCurrentIndex(list->model()->index(1, 0));
    button(&w, "Next")->click();
    QCOMPARE(page(w), 2);
    button(&w, "Finish")->click();
    QCOMPARE(script.texts(), QStringList{"Please select a project"});
    QCOMPARE(script.requests().first().title, QStringLiteral("No project selected"));
    projectTree(w)->setCurrentItem(projectTree(w)->topLevelItem(0));
    button(&w, "Finish")->click();
    QVERIFY(result(w, 2));
    QCOMPARE(w.getProjectName(), QStringLiteral("flight_01"));
    QCOMPARE(w.getPath(), QFileInfo(sd() + "/phototagger/flight_01").absoluteFilePath() + QDir::separator()
                              + "flight_01.zpt");
}

void TestPTStartWizard::mainWindowRunsWizardAndJob()
{
    MainWindow w;
    PromptScript script;
    bool wizard = false;
    KorvelTest::whenModal([&](QWidget *m) {
        auto *wz = qobject_cast<PTStartWizard *>(m);
        wizard = wz != nullptr;
        if (!wz)
        {
            m->close();
            return;
        }
        if (!listed(*wz))
            return;
        button(wz, "Next")->click();
        logTree(*wz)->setCurrentItem(logItem(*wz, "Flight_02"));
        button(wz, "Finish")->click();
    });
    QAction *entry = w.action("Photo Tagger");
    QCOMPARE(entry->shortcut(), QKeySequence("F4"));
    entry->trigger();
    QVERIFY(wizard);
    // The job ran without photos and the new project opens in its tab.
    PTProjectContent c;
    QCOMPARE(PTProjectFile::load(sd() + "/phototagger/Flight_02/Flight_02.zpt", c), PTProjectFile::Status::Ok);
    QVERIFY(!c.tags.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!w.isOpening(), KorvelTest::kWaitMs);  // read on the drive's thread
    QVERIFY(script.texts().isEmpty());
    ToolWindow *tab = w.findWindow(OpenKind::PhotoTagger, "Flight_02");
    QVERIFY(tab);
    QCOMPARE(w.tabs()->currentWidget(), tab);
}

// A log cut short where the power failed is offered, marked, and its photo
// triggers up to the cut are read.
void TestPTStartWizard::cutShortLogListedAndTagged()
{
    const QString folder = sd() + "/logs/Cut";
    const HarlekLogContent survey = harleklog::surveyFlight(kFirst + 3 * kDay, harleklog::DemoSite{});
    QVERIFY(harleklog::writeLog(folder.toStdString(), survey));
    QFile records(folder + "/KORVEL.LOG");
    QVERIFY(records.open(QIODevice::ReadOnly));
    const QByteArray whole = records.readAll();
    records.close();
    const QByteArray kept = whole.left(whole.indexOf('\n', whole.size() / 2) + 10);
    QVERIFY(records.resize(kept.size()));

    PTTriggerTable table;
    QCOMPARE(PTSteps::readLogTriggers(folder, table), kept.count("\nT;"));
    QVERIFY(size_t(table.time.size()) < survey.tags.size());

    PTStartWizard w;
    QVERIFY(listed(w));
    QTreeWidgetItem *item = logItem(w, "Cut");
    QVERIFY(item);
    QVERIFY(allRead(w));
    QCOMPARE(item->text(2), QString("Cut short: KORVEL.LOG ends inside line %1").arg(kept.count('\n') + 1));
    button(&w, "Next")->click();
    logTree(w)->setCurrentItem(item);
    QVERIFY(addImages(w)->isEnabled());
    addImages(w)->setChecked(false);
    button(&w, "Finish")->click();
    QVERIFY(result(w, 1));
    QCOMPARE(w.getProjectName(), QStringLiteral("Cut"));
    QVERIFY(QDir(folder).removeRecursively());
}

// The aircraft data on a pulled stick: said with its path, not an empty list.
void TestPTStartWizard::missingDataFolderIsSaid()
{
    QVERIFY(QDir().rename(sd(), sd() + ".away"));
    {
        PTStartWizard w;
        QVERIFY(listed(w));
        QVERIFY(QDir().rename(sd() + ".away", sd()));
        QCOMPARE(logTree(w)->topLevelItemCount(), 0);
        auto *missing = w.findChild<QLabel *>("missing");
        QVERIFY(missing && !missing->isHidden());
        QCOMPARE(missing->text(), "Path not found.\n" + QDir::toNativeSeparators(sd())
                                      + "\n\nMaybe your external drive is not connected?");
    }
    PTStartWizard w;
    QVERIFY(listed(w));
    QVERIFY(w.findChild<QLabel *>("missing")->isHidden());
    QVERIFY(logTree(w)->topLevelItemCount() > 0);
}

// The wizard is there at once while a log is read: the reader held on its
// file, the constructor returns, every log is listed by name, the others'
// figures come in, and the held one's when it is let go. A log read on the
// window's thread would hold the constructor until the file's safety time.
void TestPTStartWizard::opensWhileALogIsRead()
{
    const QString folder = sd() + "/logs/Held";
    QVERIFY(harleklog::writeLog(folder.toStdString(),
                                harleklog::surveyFlight(kFirst + 5 * kDay, harleklog::DemoSite{}, 7)));
    auto cleanup = qScopeGuard([&] { QDir(folder).removeRecursively(); });
    KorvelTest::HeldFile held(folder + "/KORVEL.LOG");
    QVERIFY(held.ok());
    {
        PTStartWizard w;
        QVERIFY(listed(w));
        QVERIFY(!held.isLet());
        QCOMPARE(rowNames(w).size(), 5);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        button(&w, "Next")->click();
        QCOMPARE(page(w), 1);
        // Read in name order: the two flights before the held log, "Hop"
        // and "not a log" after it.
        QTRY_VERIFY_WITH_TIMEOUT(!logItem(w, "Flight_02")->text(1).isEmpty(), KorvelTest::kWaitMs);
        QCOMPARE(logItem(w, "Held")->text(1), QString());
        QCOMPARE(logItem(w, "Held")->text(2), QString("Reading the log..."));
        QCOMPARE(logItem(w, "Hop")->text(2), QString("Reading the log..."));
        QVERIFY(w.isReadingLogs());
        // Chosen while read: a log that turns out unreadable is chosen no more.
        w.setProject("not a log");
        QCOMPARE(logTree(w)->currentItem(), logItem(w, "not a log"));
        KorvelTest::screenshot("ptwizard-reading");

        QVERIFY(held.letWhole());
        QVERIFY(allRead(w));
        QCOMPARE(rowNames(w), QStringList({"Held", "Flight_02", "Hop", "Flight_01", "not a log"}));
        QCOMPARE(logItem(w, "Held")->text(1), QDateTime::fromMSecsSinceEpoch(kFirst + 5 * kDay, Qt::UTC)
                                                  .toString("yyyy-MM-dd hh:mm"));
        QCOMPARE(logItem(w, "Held")->text(2), QString());
        QVERIFY(greyed(logItem(w, "not a log")));
        QVERIFY(logTree(w)->selectedItems().isEmpty());
        KorvelTest::screenshot("ptwizard-read");
        PromptScript script;
        button(&w, "Finish")->click();
        QCOMPARE(script.texts(), QStringList{"Please select a logfile"});
        logTree(w)->setCurrentItem(logItem(w, "Held"));
        button(&w, "Finish")->click();
        QVERIFY(result(w, 1));
        QCOMPARE(w.getProjectName(), QStringLiteral("Held"));
    }
}

// Closed while a log is read, the wizard stops its reader: the reader gives
// up the log at the next bytes it gets, not at the log's end. Fed the start
// of the log, closed, fed a few bytes more: the reader has ended. One that
// went on would wait for the rest until the file's safety time.
void TestPTStartWizard::closingStopsTheReader()
{
    const QString folder = sd() + "/logs/Held";
    QVERIFY(harleklog::writeLog(folder.toStdString(),
                                harleklog::surveyFlight(kFirst + 5 * kDay, harleklog::DemoSite{}, 7)));
    auto cleanup = qScopeGuard([&] { QDir(folder).removeRecursively(); });
    KorvelTest::HeldFile held(folder + "/KORVEL.LOG", KorvelTest::kWaitMs + 5000);
    QVERIFY(held.ok());
    QVERIFY(held.bytes().size() > 2000);
    PTStartWizard w;
    QVERIFY(listed(w));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY_WITH_TIMEOUT(!logItem(w, "Flight_02")->text(1).isEmpty(), KorvelTest::kWaitMs);  // at the held log
    QVERIFY(held.feed(held.bytes().left(1000)));
    QVERIFY(w.isReadingLogs());
    QTest::keyClick(&w, Qt::Key_Escape);  // the wizard closes as ever
    QVERIFY(!w.isVisible());
    QCOMPARE(w.getResult(), 0);
    QVERIFY(held.feed(held.bytes().mid(1000, 1000)));
    QTRY_VERIFY_WITH_TIMEOUT(!w.isReadingLogs(), KorvelTest::kWaitMs);
    QVERIFY(!held.isLet());
    // Nothing it read after the close reached the list.
    QCOMPARE(logItem(w, "Held")->text(2), QString("Reading the log..."));
    QCOMPARE(logItem(w, "Hop")->text(1), QString());
}

// The aircraft logs on a stick whose driver hangs (stopped, not dead), as a
// failing USB reader: the wizard is there at once and the window's thread
// keeps running; the wizard says the drive does not answer and lists the
// logs by itself once the driver goes on.
void TestPTStartWizard::hungDriveKeepsTheWizardAnswering()
{
    KorvelTest::ExfatMount stick(QStringLiteral("64M"));
    if (stick.path().isEmpty())
        QSKIP(qPrintable(stick.reason()));
    const QString onStick = stick.path() + "/logs";
    QVERIFY(harleklog::writeLog((onStick + "/OnStick").toStdString(),
                                harleklog::shortHop(kFirst + 9 * kDay, harleklog::DemoSite{})));
    KorvelTest::LinkedFolder linked(sd() + "/logs", onStick);
    QVERIFY(linked.linked());
    auto going = qScopeGuard([&stick] { stick.continueDriver(); });

    KorvelTest::LoggedTickGaps gaps;
    // For 5 s, continued by the kit also if this thread hangs on it.
    QVERIFY2(stick.stopDriver(5000), qPrintable(stick.reason()));
    {
        PTStartWizard w;
        w.show();
        button(&w, "Next")->click();
        auto *notice = w.findChild<DriveNotice *>();
        QVERIFY(notice);
        QTRY_VERIFY_WITH_TIMEOUT(notice->isVisible(), KorvelTest::kWaitMs);
        QVERIFY(stick.driverStopped());
        QCOMPARE(notice->text(), DriveNotice::textFor(sd()));
        QCOMPARE(logTree(w)->topLevelItemCount(), 0);
        QVERIFY(w.isReadingLogs());
        KorvelTest::keepShot(&w, "ptwizard-drive-hangs");

        QVERIFY(KorvelTest::waitFor([&] { return !stick.driverStopped(); }));
        QVERIFY(listed(w));
        QVERIFY(logItem(w, "OnStick"));
        QTRY_VERIFY_WITH_TIMEOUT(!notice->isVisible(), KorvelTest::kWaitMs);
        QVERIFY(allRead(w));
        QCOMPARE(logItem(w, "OnStick")->text(2), QString());
    }
    gaps.stop();
    QVERIFY2(gaps.maxGapMs() <= 200, qPrintable(gaps.describe()));
}

KORVEL_TEST_MAIN(TestPTStartWizard)
#include "test_ptstartwizard.moc"
