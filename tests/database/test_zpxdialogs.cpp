// The exchange archive's windows: the export dialog, both progress windows
// and the import result dialog, driven on the offscreen platform.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QSignalSpy>
#include <QToolButton>
#include <QTreeWidget>
#include <QScopeGuard>
#include <QtTest>

#include <cerrno>
#include <cstring>

#include "atomicfile/atomicfile.h"
#include "core/data.h"
#include "database/dbwaypoints.h"
#include "database/zpx/zpxexportdialog.h"
#include "database/zpx/zpxexportthreaddiag.h"
#include "database/zpx/zpximportdialog.h"
#include "database/zpx/zpximportthreaddiag.h"
#include "support/exfatmount.h"
#include "support/maprecord.h"
#include "support/stickhang.h"
#include "support/testkit.h"
#include "zpxfixtures.h"

using namespace ZpxFixture;

namespace {

// Collects the column-0 text of each direct child of a top-level item, sorted so the checks do not
// depend on the order the dialog inserted them.
QStringList childTexts(QTreeWidgetItem *top)
{
    QStringList out;
    for (int i = 0; i < top->childCount(); ++i)
        out << top->child(i)->text(0);
    // QStringList::sort is case-sensitive by default, so ".hid", "Up", "a.b" come out in that
    // order: '.' sorts before 'U', and 'U' before 'a'.
    out.sort();
    return out;
}

// Flattens a two-level tree in display order, without sorting. Each group caption comes first,
// then its children indented by two spaces, with " | " and column 1 added when that column has
// text. For example, a "Flightplan" group holding "Route" with reason "Already exists" gives
// "Flightplan" and then "  Route | Already exists".
QStringList treeText(QTreeWidget *tree)
{
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *top = tree->topLevelItem(i);
        out << top->text(0);
        for (int c = 0; c < top->childCount(); ++c) {
            const QString reason = top->child(c)->text(1);
            out << "  " + top->child(c)->text(0) + (reason.isEmpty() ? "" : " | " + reason);
        }
    }
    return out;
}

// Empties the program's workspace folders between tests.
ZPX::Places cleanPlaces()
{
    // Each of the four folders is wiped and then recreated. A test therefore starts with folders
    // that exist but are empty, so files from an earlier test cannot show up in a dialog's lists.
    const ZPX::Places p = ZPX::Places::fromData();
    for (const QString &dir : {p.maps, p.plans, p.logs, p.projects}) {
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
    }
    return p;
}

}  // namespace

// Each private slot is a Qt Test case, and a slot ending in _data supplies the rows for the slot
// of the same name without that suffix.
class TestZpxDialogs : public QObject {
    Q_OBJECT
private slots:
    void resultDialog_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("imported");
        QTest::addColumn<QStringList>("notImported");
        QTest::addColumn<QString>("error");  // empty: hidden
        // The first line is a header and is never listed. Status 0 entries go under the imported
        // tree, grouped by kind, with the file's extension dropped. Status 1 goes under the
        // not-imported tree with "Already exists". A name without an extension, such as
        // "2017-05-01_1", stays whole.
        QTest::newRow("mixed") << QStringList{"Amout of data 3", "0*maps*Alpine.jpg",
                                              "1*flightplan*Route.zfp", "0*logs*2017-05-01_1"}
                               << QStringList{"Maps", "  Alpine", "Harlek Logs", "  2017-05-01_1"}
                               << QStringList{"Flightplan", "  Route | Already exists"} << "";
        // The first line is dropped even though it looks like an entry, so "skipped" appears
        // nowhere. Status 2 gives "I/O Error", and an unknown status (7) is listed as not imported
        // with no reason. A kind the dialog does not know and a line with only two fields are left
        // out.
        QTest::newRow("all new, failures and odd lines")
            << QStringList{"0*maps*skipped.jpg", "2*phototagger*P", "0*phototagger*Q",
                           "0*flightplan*R.zfp", "0*unknown*x", "0*logs", "7*maps*odd.jpg"}
            << QStringList{"Flightplan", "  R", "Photo Tagger", "  Q"}
            << QStringList{"Maps", "  odd", "Photo Tagger", "  P | I/O Error"} << "";
        // A single line that yields no entries becomes the visible error text.
        QTest::newRow("failure message") << QStringList{"No valid zpx file"} << QStringList()
                                         << QStringList() << "No valid zpx file";
        // With no lines at all, the error reads "No Data".
        QTest::newRow("no lines") << QStringList() << QStringList() << QStringList() << "No Data";
        // A header with no entries after it still lists nothing, so the header itself becomes the
        // error text.
        QTest::newRow("no entries") << QStringList{"Amout of data 0"} << QStringList()
                                    << QStringList() << "Amout of data 0";
    }
    void resultDialog()
    {
        QFETCH(QStringList, lines);
        QFETCH(QStringList, imported);
        QFETCH(QStringList, notImported);
        QFETCH(QString, error);
        ZPXimportDialog d(lines);
        // show() is needed because isVisible() on a child widget stays false until its window is
        // shown, which would make the visibility checks meaningless.
        d.show();
        QCOMPARE(d.windowTitle(), QString("Imported ZPX file result"));
        QCOMPARE(treeText(d.importedTree()), imported);
        QCOMPARE(treeText(d.notImportedTree()), notImported);
        QCOMPARE(d.errorText()->isVisible(), !error.isEmpty());
        QCOMPARE(d.errorCaption()->isVisible(), !error.isEmpty());
        if (!error.isEmpty())
            QCOMPARE(d.errorText()->text(), error);
    }

    // Files that could not be written are listed with their reasons under
    // "Error:", the first eight and how many more.
    void resultDialogListsFailures()
    {
        // Ten failures are made, so the full list should show the first eight and then "... and 2
        // more" (10 - 8 = 2).
        QStringList failures;
        for (int i = 0; i < 10; ++i)
            failures << QString("/ws/maps/m%1.jpg: No space left on device").arg(i);
        ZPXimportDialog d({"Amout of data 1", "2*maps*m0.jpg"});
        // With a single failure, the text is exactly that line and the "Error:" caption becomes
        // visible.
        d.showFailures(failures.mid(0, 1));
        d.show();
        QVERIFY(d.errorCaption()->isVisible());
        QCOMPARE(d.errorText()->text(), failures.first());
        // The second call replaces the earlier text rather than appending to it.
        d.showFailures(failures);
        QCOMPARE(d.errorText()->text(), (failures.mid(0, 8) << "... and 2 more").join('\n'));
    }

    void exportDialogListsItemsByTheirStoredNames()
    {
        const ZPX::Places p = cleanPlaces();
        // The names cover the cases the list must handle: a dot inside the name, an upper-case
        // extension, a leading dot, a .png file and a link.
        writeFile(p.maps + "/a.b.jpg", "m");
        writeFile(p.maps + "/Up.JPG", "m");
        writeFile(p.maps + "/.hid.jpg", "m");
        writeFile(p.maps + "/x.png", "m");
        // Per the expected map list, the link is not listed, and neither are the hidden log folder
        // or the linked log folder made below.
        QFile::link(p.maps + "/Up.JPG", p.maps + "/link.jpg");
        writeFile(p.plans + "/Route.zfp", "p");
        writeFile(p.logs + "/2017.05.01/KORVEL.LOG", "l");
        writeFile(p.logs + "/.hidden/KORVEL.LOG", "l");
        QFile::link(p.logs + "/2017.05.01", p.logs + "/linked");
        writeFile(p.projects + "/Proj/p.zpt", "t");

        // Building the dialog starts the listing. QTRY polls while running the event loop, so the
        // lists arrive without show() being called.
        ZPXExportDialog d;
        // Each kind is listed on its folder's drive, shown when it answers.
        QTRY_VERIFY_WITH_TIMEOUT(d.isFilled(), KorvelTest::kWaitMs);
        QTreeWidget *tree = d.tree();
        QVERIFY(!d.windowIcon().isNull());
        // Four groups are expected, in this order: plans at 0, maps at 1, logs at 2 and projects
        // at 3. The later indexes rely on that order.
        QCOMPARE(tree->topLevelItemCount(), 4);
        QCOMPARE(tree->topLevelItem(0)->text(0), QString("Flightplans"));
        QCOMPARE(childTexts(tree->topLevelItem(0)), QStringList("Route"));
        // Only the last suffix is stripped ("a.b.jpg" becomes "a.b"), the extension test ignores
        // case ("Up.JPG"), and a leading dot is kept.
        QCOMPARE(childTexts(tree->topLevelItem(1)), QStringList({".hid", "Up", "a.b"}));
        QCOMPARE(childTexts(tree->topLevelItem(2)), QStringList("2017.05.01"));
        QCOMPARE(childTexts(tree->topLevelItem(3)), QStringList("Proj"));

        // selectItem(group, name) ticks the named child and expands its group. Group 0 gets
        // expanded even though "Gone" matches no child. Group index 7 is beyond the four groups,
        // so "Route" stays unticked. The logs group is never named, so it stays collapsed.
        d.selectItem(1, "a.b");
        d.selectItem(0, "Gone");
        d.selectItem(7, "Route");
        QVERIFY(tree->topLevelItem(1)->isExpanded());
        QVERIFY(tree->topLevelItem(0)->isExpanded());
        QVERIFY(!tree->topLevelItem(2)->isExpanded());
        // Counts ticked children across all groups: exactly one may be ticked, and it must be
        // "a.b".
        int checked = 0;
        for (int t = 0; t < 4; ++t) {
            for (int c = 0; c < tree->topLevelItem(t)->childCount(); ++c) {
                QTreeWidgetItem *item = tree->topLevelItem(t)->child(c);
                if (item->checkState(0) == Qt::Checked) {
                    ++checked;
                    QCOMPARE(item->text(0), QString("a.b"));
                }
            }
        }
        QCOMPARE(checked, 1);
        // After a second fill, the map group still holds three names, not six.
        d.fillData();  // a refill replaces the children
        QTRY_VERIFY_WITH_TIMEOUT(d.isFilled(), KorvelTest::kWaitMs);
        QCOMPARE(childTexts(tree->topLevelItem(1)), QStringList({".hid", "Up", "a.b"}));
    }

    // The aircraft data on a stick whose driver stops: the dialog opens at
    // once with the plans, says the drive does not answer, and lists the
    // logs once it answers, ticking the one it was asked to.
    void exportDialogOnAHungStick()
    {
        // The exFAT image may fail to mount on this machine; its path is then empty and the test
        // is skipped with the given reason.
        KorvelTest::ExfatMount stick(QStringLiteral("64M"));
        if (stick.path().isEmpty())
            QSKIP(qPrintable(stick.reason()));
        KorvelTest::HarlekOn harlek(stick.path() + "/Harlek");
        const ZPX::Places p = cleanPlaces();
        // The rest of the test depends on the logs folder lying on the stick, so that its listing
        // meets the stopped driver.
        QVERIFY(p.logs.startsWith(stick.path()));
        writeFile(p.plans + "/Route.zfp", "p");
        writeFile(p.logs + "/2017.05.01/KORVEL.LOG", "l");

        QWidget window;
        window.show();
        std::unique_ptr<ZPXExportDialog> d;
        // The lambda runs while the stick's driver is stopped. Building, selecting and showing the
        // dialog must all happen inside it, so the dialog's construction meets the drive that does
        // not answer. The returned StickHang reports whether the stop happened, the gaps seen, and
        // whether the drive notice appeared.
        const KorvelTest::StickHang opened = KorvelTest::hangUntilSaid(stick, &window, [&] {
            d = std::make_unique<ZPXExportDialog>(&window);
            // The log is asked for before the logs are listed, so the tick must be applied once
            // the list arrives.
            d->selectItem(ZPXExportDialog::LogItem, "2017.05.01");
            d->show();
        });
        QVERIFY2(opened.stopped, qPrintable(opened.why));
        // The gaps are logged before the check, so a failing run still shows them.
        qInfo("export dialog, driver stopped: %s", qPrintable(opened.gaps));
        QVERIFY2(opened.maxGapMs < 200, qPrintable(opened.gaps));
        QVERIFY(opened.noticeShown);
        // The plans are not on the stick, so they are listed at once while the logs group is still
        // waiting.
        QCOMPARE(childTexts(d->tree()->topLevelItem(0)), QStringList("Route"));
        QTRY_COMPARE_WITH_TIMEOUT(childTexts(d->tree()->topLevelItem(2)), QStringList("2017.05.01"),
                                  KorvelTest::kWaitMs);
        QCOMPARE(d->tree()->topLevelItem(2)->child(0)->checkState(0), Qt::Checked);
        // Once the drive answers, the notice leaves the window. The "missing" label stays hidden
        // because every folder exists.
        QTRY_VERIFY_WITH_TIMEOUT(!KorvelTest::driveNotice(&window), KorvelTest::kWaitMs);
        QVERIFY(d->findChild<QLabel *>("missing")->isHidden());
    }

    // A pulled stick: its folders are said with their paths, not listed as
    // empty, and listing makes none of them.
    void exportDialogSaysMissingWorkspaceFolders()
    {
        const ZPX::Places p = cleanPlaces();
        writeFile(p.plans + "/Route.zfp", "p");
        const QString maps = Data::instance()->mapPath();
        const QString sd = Data::instance()->harlekSDPath();
        // Renaming the maps and aircraft-data folders away makes them missing without deleting
        // them.
        QVERIFY(QDir().rename(maps, maps + ".away"));
        QVERIFY(QDir().rename(sd, sd + ".away"));
        // If a check fails midway, QVERIFY returns early and this guard puts the folders back. It
        // first removes anything created in their place.
        auto back = qScopeGuard([&] {
            QDir(maps).removeRecursively();
            QDir().rename(maps + ".away", maps);
            QDir(sd).removeRecursively();
            QDir().rename(sd + ".away", sd);
        });
        {
            // The dialog lives in its own block, so it is destroyed before the folders come back.
            ZPXExportDialog d;
            QTRY_VERIFY_WITH_TIMEOUT(d.isFilled(), KorvelTest::kWaitMs);
            // Checked after the listing ended: listing must not recreate a missing folder.
            QVERIFY(!QFileInfo::exists(maps));
            const QLabel *missing = d.findChild<QLabel *>("missing");
            QVERIFY(missing);
            QVERIFY(!QFileInfo::exists(sd));
            // Each missing folder appears in native separators, followed by the hint, with blank
            // lines between them. The maps folder comes before the aircraft-data folder.
            QCOMPARE(missing->text(),
                     "Path not found.\n" + QDir::toNativeSeparators(maps)
                         + "\n\nMaybe your external drive is not connected?\n\n"
                         + QDir::toNativeSeparators(sd)
                         + "\n\nMaybe your external drive is not connected?");
            QVERIFY(!missing->isHidden());
            // The plans folder still exists, so its list is filled as usual.
            QCOMPARE(childTexts(d.tree()->topLevelItem(0)), QStringList("Route"));
        }
        // The guard is dismissed and the folders are restored by hand, so that each rename is
        // itself checked.
        back.dismiss();
        QVERIFY(QDir().rename(maps + ".away", maps));
        QVERIFY(QDir().rename(sd + ".away", sd));
        ZPXExportDialog d;
        QTRY_VERIFY_WITH_TIMEOUT(d.isFilled(), KorvelTest::kWaitMs);
        // With every folder back, a fresh dialog hides the label.
        QVERIFY(d.findChild<QLabel *>("missing")->isHidden());
    }

    // The export of a plan with the stick gone says the missing folders
    // first, in the export dialog; no map hint or question comes before it,
    // as the maps cannot be looked at.
    void planExportSaysMissingFoldersFirst_data()
    {
        // The second row also takes away the plans folder.
        QTest::addColumn<bool>("plansGone");
        QTest::newRow("maps and aircraft data gone") << false;
        QTest::newRow("every workspace folder gone") << true;
    }
    void planExportSaysMissingFoldersFirst()
    {
        QFETCH(bool, plansGone);
        const ZPX::Places p = cleanPlaces();
        writeFile(p.plans + "/Route.zfp", "p");
        Data *data = Data::instance();
        QStringList roots{data->mapPath(), data->harlekSDPath()};
        if (plansGone)
            roots << data->waypointPath();
        for (const QString &root : qAsConst(roots))
            QVERIFY(QDir().rename(root, root + ".away"));
        auto back = qScopeGuard([&] {
            for (const QString &root : qAsConst(roots)) {
                QDir(root).removeRecursively();
                QDir().rename(root + ".away", root);
            }
        });
        // The page has "Route" as its data; its export button leads to the export dialog.
        DBWaypoints page;
        page.setData("Route", "", "", "");
        KorvelTest::PromptScript script;
        // asked starts at -1, so a dialog that never opens fails the check against 0.
        int asked = -1;
        QString said;
        KorvelTest::whenModal([&](QWidget *w) {
            // The number of prompts recorded before the dialog appeared. Zero means no map hint or
            // question came first.
            asked = script.requests().size();
            if (auto *d = qobject_cast<ZPXExportDialog *>(w)) {
                const QLabel *missing = d->findChild<QLabel *>("missing");
                said = missing->isHidden() ? QString() : missing->text();
                // Rejecting ends the export, so isExporting() can turn false.
                d->reject();
            }
        });
        // Clicking the export button is what leads to the export dialog the hook reads and
        // rejects.
        page.exportButton()->click();
        // The dialog shows once the drives have listed the folders.
        QTRY_VERIFY_WITH_TIMEOUT(!page.isExporting(), KorvelTest::kWaitMs);
        QCOMPARE(asked, 0);
        QVERIFY2(said.startsWith("Path not found.\n"), qPrintable(said));
        for (const QString &root : qAsConst(roots))
            QVERIFY2(said.contains(QDir::toNativeSeparators(root)), qPrintable(root));
        // No prompt may follow the rejected dialog either.
        QCOMPARE(script.requests().size(), 0);
    }

    void browseAppendsTheExtension_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("field");
        QTest::newRow("plain") << "/data/out" << "/data/out.zpx";
        QTest::newRow("lower") << "/data/out.zpx" << "/data/out.zpx";
        // ".zpx" is appended unless the name already ends with it, compared without regard to
        // case. ".zpx" in the middle of the name does not count.
        QTest::newRow("mixed case") << "/data/out.ZpX" << "/data/out.ZpX";
        QTest::newRow("inner") << "/data/out.zpx.bak" << "/data/out.zpx.bak.zpx";
        // A cancelled prompt leaves the field empty.
        QTest::newRow("cancelled") << "" << "";
    }
    void browseAppendsTheExtension()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, field);
        SettingsStore &settings = *Data::instance()->settings();
        // The remembered folder becomes the prompt's starting directory. After a choice it is
        // replaced by the chosen file's folder (here "/data"); on cancel it stays.
        settings.setValue("Last ZPX Export Path", "/remembered");
        ZPXExportDialog d;
        QTRY_VERIFY_WITH_TIMEOUT(d.isFilled(), KorvelTest::kWaitMs);
        KorvelTest::PromptScript script;
        // The script answers the next file prompt with this path, or cancels it.
        chosen.isEmpty() ? script.cancel() : script.path(chosen);
        // Save stays disabled while the path field is empty.
        QVERIFY(!d.saveButton()->isEnabled());
        d.browseClicked();
        // value(0) gives a default request when none was made, so a missing prompt fails the
        // comparisons instead of crashing.
        const Prompt::Request rq = script.requests().value(0);
        QCOMPARE(rq.title, QString("Set ZPX file location"));
        QCOMPARE(rq.directory, QString("/remembered"));
        QCOMPARE(rq.filter, QString("ZPX file (*.zpx)"));
        QCOMPARE(d.pathField()->text(), field);
        QCOMPARE(d.saveButton()->isEnabled(), !field.isEmpty());
        QCOMPARE(settings.value("Last ZPX Export Path").toString(),
                 field.isEmpty() ? QString("/remembered") : QString("/data"));
    }

    // A target chosen before the lists came from their drives: Save stays
    // off (it would say "Nothing selected" while the asked-for item is yet
    // to be ticked), and exports that item once they are in.
    void saveWaitsForTheLists()
    {
        const ZPX::Places p = cleanPlaces();
        writeFile(p.plans + "/Route.zfp", "plan");
        const int grace = DriveWork::graceMs();
        // The scope guard restores the grace so later tests keep their usual timing.
        DriveWork::setGraceMs(0);  // every list comes after the dialog opened
        auto restore = qScopeGuard([grace] { DriveWork::setGraceMs(grace); });
        // Nothing here runs the events: the lists cannot come in between.
        ZPXExportDialog d;
        d.selectItem(0, "Route");
        KorvelTest::PromptScript script;
        // The archive is put beside the workspace folders rather than inside the plans folder.
        script.path(p.plans + "/../early.zpx");
        d.browseClicked();
        QVERIFY(!d.isFilled());
        QVERIFY(!d.saveButton()->isEnabled());
        // Clicking a disabled button does nothing, so only the file prompt is recorded.
        d.saveButton()->click();
        QCOMPARE(script.requests().size(), 1);  // the file dialog only
        // Showing the dialog lets the event loop run, so the lists come in.
        d.show();
        QTRY_VERIFY_WITH_TIMEOUT(d.isFilled(), KorvelTest::kWaitMs);
        QVERIFY(d.saveButton()->isEnabled());
        // The tick asked for before filling now applies, so Route is exported and the dialog is
        // accepted.
        d.saveButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(script.requests().size(), 2, KorvelTest::kWaitMs);
        QCOMPARE(script.requests().last().title, QString("Data exported!"));
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QVERIFY(QFile::exists(p.plans + "/../early.zpx"));
    }

    // The limit is 3900 MB of 1,000,000 bytes: exactly that passes the size
    // test (the export then starts and is cancelled in its pause).
    void sizeLimitAndEmptySelection_data()
    {
        QTest::addColumn<qint64>("bytes");  // -1: nothing selected
        QTest::addColumn<QString>("box");   // title of the box, empty: none
        QTest::newRow("nothing selected") << qint64(-1) << "Nothing selected";
        // 3900 x 1,000,000 = 3,900,000,000 bytes passes; 3,900,000,001 is one byte over and brings
        // "Too much data".
        QTest::newRow("exactly 3900 MB") << qint64(3900000000LL) << "";
        QTest::newRow("3900.000001 MB") << qint64(3900000001LL) << "Too much data";
    }
    void sizeLimitAndEmptySelection()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, box);
        const ZPX::Places p = cleanPlaces();
        if (bytes >= 0) {
            QFile sparse(p.plans + "/Huge.zfp");
            // resize() sets the file's length without the test writing that much content.
            QVERIFY(sparse.open(QIODevice::WriteOnly) && sparse.resize(bytes));
        }
        ZPXExportDialog d;
        d.selectItem(0, "Huge");
        // The target is set straight in the field, so no file prompt is recorded.
        d.pathField()->setText(p.plans + "/../out.zpx");
        d.show();
        QTRY_VERIFY_WITH_TIMEOUT(d.isFilled(), KorvelTest::kWaitMs);
        KorvelTest::PromptScript script;
        bool progressShown = false;
        if (box.isEmpty()) {
            // In the passing row the progress window appears, and the hook cancels it so nothing
            // is written. qobject_cast gives null for any other modal.
            KorvelTest::whenModal([&progressShown](QWidget *w) {
                auto *progress = qobject_cast<ZPXExportThreadDiag *>(w);
                progressShown = progress;
                if (progress)
                    progress->cancelButton()->click();
            });
        }
        d.saveClicked();
        // The selection's size is looked at on its drive's thread.
        QTRY_VERIFY_WITH_TIMEOUT(box.isEmpty() ? progressShown : !script.requests().isEmpty(),
                                 KorvelTest::kWaitMs);
        // The huge file is removed before the checks, so a failing check does not leave it behind.
        QFile::remove(p.plans + "/Huge.zfp");
        QCOMPARE(script.requests().size(), box.isEmpty() ? 0 : 1);
        if (!box.isEmpty())
            QCOMPARE(script.requests().first().title, box);
        QCOMPARE(progressShown, box.isEmpty());
        // In every row the dialog stays open and no archive is left.
        QVERIFY(d.isVisible());
        QVERIFY(!QFile::exists(p.plans + "/../out.zpx"));
    }

    void exportResults_data()
    {
        QTest::addColumn<QString>("target");  // relative to the plan folder
        QTest::addColumn<bool>("removePlan");
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<int>("dialogResult");
        QTest::addColumn<QString>("detail");  // the message ends with the plan folder, "/" and this
        QTest::newRow("written") << "../ok.zpx" << false << "Data exported!" << false
                                 << int(QDialog::Accepted) << "";
        // The target's folder does not exist. The reason is the C library's text for ENOENT, so it
        // follows the current locale.
        QTest::newRow("archive not created")
            << "../missing/x.zpx" << false << "I/O Error" << true << int(QDialog::Rejected)
            << "../missing/x.zpx: the drive was removed or the folder is gone ("
                   + QString::fromLocal8Bit(strerror(ENOENT)) + ")";
        // The plan is removed after listing, so the list still names a file that is gone. The
        // dialog closes, rejected.
        QTest::newRow("source gone") << "../gone.zpx" << true << "I/O Error" << false
                                     << int(QDialog::Rejected) << "Route: not found";
    }
    void exportResults()
    {
        QFETCH(QString, target);
        QFETCH(bool, removePlan);
        QFETCH(QString, box);
        QFETCH(bool, visible);
        QFETCH(int, dialogResult);
        QFETCH(QString, detail);
        const ZPX::Places p = cleanPlaces();
        writeFile(p.plans + "/Route.zfp", "plan");
        ZPXExportDialog d;
        d.selectItem(0, "Route");
        d.pathField()->setText(p.plans + "/" + target);
        QTRY_VERIFY_WITH_TIMEOUT(d.isFilled(), KorvelTest::kWaitMs);
        if (removePlan)
            QFile::remove(p.plans + "/Route.zfp");
        d.show();
        KorvelTest::PromptScript script;
        // Escape on the running progress window does nothing.
        bool stayed = false;
        KorvelTest::whenModal([&stayed](QWidget *w) {
            // stayed records whether the window was still visible after Escape.
            QTest::keyClick(w, Qt::Key_Escape);
            stayed = w->isVisible();
        });
        d.saveClicked();
        // The selection is looked at on its drive's thread, then written.
        QTRY_VERIFY_WITH_TIMEOUT(!script.requests().isEmpty(), KorvelTest::kWaitMs);
        QVERIFY(stayed);
        QCOMPARE(script.requests().size(), 1);
        QCOMPARE(script.requests().first().title, box);
        if (!detail.isEmpty())
            QVERIFY2(script.requests().first().text.endsWith("<br><br>" + p.plans + "/" + detail),
                     qPrintable(script.requests().first().text));
        QCOMPARE(d.isVisible(), visible);
        QCOMPARE(d.result(), dialogResult);
        // The archive exists only in the success row.
        QCOMPARE(QFile::exists(p.plans + "/" + target), box == "Data exported!");
    }

    // Delete after export removes exactly what went into the archive; what
    // stays (open items, folders with other things in them) is named.
    void deleteAfterExport()
    {
        Workspace ws;
        const ZPX::Places &p = ws.places;
        // The log folder also holds a hidden file, a subfolder and a link to a file outside the
        // workspace. All of these must survive, since only the log file goes into the archive.
        writeFile(p.maps + "/Alpine.jpg", "m");
        writeFile(p.plans + "/Route.zfp", "p");
        writeFile(p.logs + "/L/KORVEL.LOG", "l");
        writeFile(p.logs + "/L/.hidden", "h");
        writeFile(p.logs + "/L/sub/inner", "i");
        writeFile(ws.outside() + "/target", "t");
        QFile::link(ws.outside() + "/target", p.logs + "/L/link");
        writeFile(p.projects + "/P/p.zpt", "t");
        Data *data = Data::instance();
        data->addRecent(OpenKind::Map, "Alpine");
        data->addRecent(OpenKind::FlightPlan, "Route");
        // The plan is registered as open, so it must be kept. It is unregistered only after
        // startDiag has returned.
        const int open = data->registerOpen(OpenKind::FlightPlan, "Route");

        // The progress dialog is driven directly, and setPlaces points its thread at this test's
        // folders. The checks right after startDiag expect the export to have ended when it
        // returns.
        ZPXExportThreadDiag d;
        d.thread()->setPlaces(p);
        d.setData({"Alpine"}, {"Route"}, {"L"}, {"P"});
        d.setFilename(ws.path("out.zpx"));
        d.setDeleteAfterExport(true);
        // Starts true, so the check fails if cleanUp never reaches the slot.
        bool cancelDuringDelete = true;
        QString label;
        // The queued slot runs in the dialog's thread. It records whether Cancel was still enabled
        // once the cleanup began.
        connect(d.thread(), &ZPXExportThread::cleanUp, &d, [&] {
            cancelDuringDelete = d.cancelButton()->isEnabled();
        }, Qt::QueuedConnection);
        d.startDiag();
        data->unregisterOpen(open);

        QCOMPARE(d.getResult(), 1);
        QVERIFY(!cancelDuringDelete);
        QCOMPARE(entryNames(ws.path("out.zpx")).size(), 4);
        // The map and project are gone. The open plan stays, and the log folder keeps its hidden
        // file, its link and its subfolder.
        QCOMPARE(Workspace::files(ws.path("ws")),
                 QStringList({"harlek/logs/L/.hidden", "harlek/logs/L/link",
                              "harlek/logs/L/sub/inner", "plans/Route.zfp"}));
        // Deleting the link must leave the file it points to untouched.
        QCOMPARE(readFile(ws.outside() + "/target"), QByteArray("t"));
        // Two items are named as kept: the open plan and the log folder with other things in it.
        QCOMPARE(d.keptItems().size(), 2);
        QVERIFY(d.keptItems().join(" ").contains("Route"));
        QVERIFY(d.keptItems().join(" ").contains("L"));
        QStringList recent;
        // Only the first ten recent names are read; the deleted map must be gone from them, while
        // the kept plan remains.
        for (int i = 0; i < 10; ++i)
            recent << data->recentName(i);
        QVERIFY(!recent.contains("Alpine"));
        QVERIFY(recent.contains("Route"));
    }

    // The exported items go only once the archive is whole under its name:
    // an archive that cannot be written deletes nothing.
    void failedExportDeletesNothing()
    {
        Workspace ws;
        const ZPX::Places &p = ws.places;
        // Random bytes do not compress, so the archive cannot shrink them below the disk limit.
        // The fixed seed makes each run write the same bytes. fillRange takes a count of 32-bit
        // words, hence size / 4.
        QByteArray noise(20000, Qt::Uninitialized);
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
        writeFile(p.plans + "/Route.zfp", noise);
        writeFile(p.logs + "/L/KORVEL.LOG", noise);
        ZPXExportThreadDiag d;
        d.thread()->setPlaces(p);
        d.setData({}, {"Route"}, {"L"}, {});
        d.setFilename(ws.path("out.zpx"));
        d.setDeleteAfterExport(true);
        {
            // The disk limit holds only for this block, that is, while startDiag runs.
            KorvelTest::DiskLimit full(10000);
            d.startDiag();
        }
        QCOMPARE(d.getResult(), int(ZPXExportThread::EntryFailed));
        QVERIFY(!QFile::exists(ws.path("out.zpx")));
        // The failed archive is not left under its name, and both source files are still in place.
        QCOMPARE(Workspace::files(ws.path("ws")), QStringList({"harlek/logs/L/KORVEL.LOG", "plans/Route.zfp"}));
    }

    // An archive under its name whose folder could not be synced is
    // exported, but the items stay: it might not outlive a power cut.
    void archiveNotDurableDeletesNothing()
    {
        Workspace ws;
        const ZPX::Places &p = ws.places;
        writeFile(p.plans + "/Route.zfp", "p");
        writeFile(p.logs + "/L/KORVEL.LOG", "l");
        ZPXExportThreadDiag d;
        d.thread()->setPlaces(p);
        d.setData({}, {"Route"}, {"L"}, {});
        d.setFilename(ws.path("out.zpx"));
        d.setDeleteAfterExport(true);
        // The simulated error makes syncing the archive's folder fail. It is reset right after
        // startDiag, so later tests write as usual.
        AtomicFile::Simulation lacks;
        lacks.nameSyncError = EIO;
        AtomicFile::simulate(lacks);
        // Declares the warning as expected for this test.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("out\\.zpx is written, but its name may not survive"));
        d.startDiag();
        AtomicFile::simulate({});
        QCOMPARE(d.getResult(), 1);
        // The archive is complete, but both items stay, and the first kept reason carries the
        // system text for EIO.
        QCOMPARE(entryNames(ws.path("out.zpx")).size(), 2);
        QCOMPARE(Workspace::files(ws.path("ws")), QStringList({"harlek/logs/L/KORVEL.LOG", "plans/Route.zfp"}));
        QCOMPARE(d.keptItems().size(), 2);
        QVERIFY2(d.keptItems().first().contains(AtomicFile::systemReason(EIO)), qPrintable(d.keptItems().first()));
    }

    // The import starts at once; the dialog cannot be closed while it runs
    // (the import is held at its first file until the dialog was asked to
    // close), closes itself when it ends, and the map index is rebuilt once.
    void importProgressRebuildsTheIndexOnce_data()
    {
        QTest::addColumn<bool>("valid");
        QTest::newRow("archive with a plan") << true;
        QTest::newRow("refused file") << false;
    }
    void importProgressRebuildsTheIndexOnce()
    {
        QFETCH(bool, valid);
        const ZPX::Places p = cleanPlaces();
        Data *data = Data::instance();
        // The index is brought up to date first, so the count taken below is a fresh starting
        // point.
        data->updateMapIndex();
        const QList<double> numbers{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        // The new map is saved after that update, so the count rises by one only if the index is
        // rebuilt after the import.
        QVERIFY(data->saveMapImage(QImage(8, 8, QImage::Format_RGB32),
                                   KorvelTest::mapRecord("Fresh", "", numbers)));
        const int before = data->mapIndexCount();
        QTemporaryDir dir;
        const QString path = dir.path() + "/in.zpx";
        // The invalid case is a plain text file rather than an archive.
        QVERIFY(valid ? makeArchive(path, {{"flightplan/p.zfp", "p"}}) : writeFile(path, "no archive"));
        ZPXImportThreadDiag d;
        d.setFilename(path);
        QCOMPARE(d.windowTitle(), QString("Importing to ZPX file..."));
        QSemaphore asked;
        bool stayed = !valid;  // a refused file ends before anyone could ask
        if (valid) {
            // The connection is direct, so the lambda runs on the import thread and holds the
            // import at its first file. It waits up to kWaitMs until the modal hook releases the
            // semaphore.
            connect(d.thread(), &ZPXImportThread::importing, d.thread(),
                    [&asked] { asked.tryAcquire(1, KorvelTest::kWaitMs); }, Qt::DirectConnection);
            KorvelTest::whenModal([&](QWidget *w) {
                // Escape and close() both reach the running window while the import is held, and
                // its visibility is read before the import may go on.
                QTest::keyClick(w, Qt::Key_Escape);
                w->close();
                stayed = w->isVisible();
                asked.release();
            });
        }
        d.startDiag();
        QVERIFY(stayed);
        // The import result is the header plus one status-0 plan line, or the refusal message
        // alone.
        QCOMPARE(d.importResult(),
                 valid ? QStringList({"Amout of data 1", "0*flightplan*p.zfp"}) : QStringList("No valid zpx file"));
        QCOMPARE(readFile(p.plans + "/p.zfp"), valid ? QByteArray("p") : QByteArray());
        // The rebuild may finish after startDiag returns, so the count is polled; for the refused
        // file it must stay unchanged.
        QTRY_COMPARE_WITH_TIMEOUT(data->mapIndexCount(), valid ? before + 1 : before, KorvelTest::kWaitMs);
    }
};

KORVEL_TEST_MAIN(TestZpxDialogs)
#include "test_zpxdialogs.moc"
