/*
 * Tests the THBottom image list against a THData project that fill builds with small image files
 * on disk. Each test builds a panel over its own project and drives it through its list widget and
 * public slots. QSignalSpy watches the itemSelected, dataChanged and saveProj signals.
 * KorvelTest::PromptScript records every message the panel raises and supplies the button answers.
 * Work done on the images' drive, such as reading dates and removing files, is awaited with the
 * QTRY macros or isDeleting. Each test uses its own folder name, so their images do not collide.
 */
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest>

#include "core/data.h"
#include "support/aragen.h"
#include "support/testkit.h"
#include "thermal/editor/thbottom.h"
#include "thermal/project/thdata.h"
#include "thermal/project/thermalpaths.h"

namespace {

// A project of n images with copies on disk, named 0.ara, 1.ara, ...
void fill(THData &project, int n, const QString &name)
{
    QDir().mkpath(ThermalPaths::imageFolderPath(name));
    project.imageFolder = ThermalPaths::imageFolderPath(name);
    AraGen::FrameParams p;
    p.width = 4;
    p.height = 4;
    for (int i = 0; i < n; ++i) {
        // Each image is appended enabled with the arguments 0, 0, 2 and gets the title "Title i",
        // so the title column can be checked. Its file holds a 4 x 4 frame whose 16 pixels are all
        // 7000.
        project.appendImage(QStringLiteral("%1.ara").arg(i), true, 0, 0, 2);
        project.reportTitles[i] = QStringLiteral("Title %1").arg(i);
        AraGen::writeFile(project.imagePath(i), AraGen::araFile(p, QVector<quint16>(16, 7000)));
    }
}

// Reads column 1, which shows the file names, from every top-level row in list order.
QStringList files(const THBottom &panel)
{
    QStringList out;
    for (int i = 0; i < panel.list()->topLevelItemCount(); ++i)
        out << panel.list()->topLevelItem(i)->text(1);
    return out;
}

}  // namespace

class TestTHBottom : public QObject {
    Q_OBJECT
private slots:
    // The shared Data singleton is created once, before any panel is built.
    void initTestCase() { Data::instance(); }

    void listsTheImages()
    {
        THData project;
        fill(project, 3, "List");
        // Image 1 is disabled before the panel exists, so its row is built greyed from the start.
        project.enabled[1] = false;
        THBottom panel(&project);
        QCOMPARE(files(panel), QStringList({"0.ara", "1.ara", "2.ara"}));
        QTreeWidgetItem *row = panel.list()->topLevelItem(1);
        // Column 0 counts from 1, so the second row shows "2".
        QCOMPARE(row->text(0), QStringLiteral("2"));
        QCOMPARE(row->text(3), QStringLiteral("Title 1"));
        // Read on the images' drive.
        QTRY_COMPARE_WITH_TIMEOUT(row->text(4), QStringLiteral("2018-05-09 12:00"), KorvelTest::kWaitMs);
        // The file name is what column 1 shows, but its UserRole data holds the full image path.
        QCOMPARE(row->data(1, Qt::UserRole).toString(), project.imagePath(1));
        QCOMPARE(row->foreground(4).color(), QColor(Qt::gray));
        QCOMPARE(panel.list()->topLevelItem(0)->foreground(0).color(), QApplication::palette().color(QPalette::Text));
        QVERIFY(panel.list()->isColumnHidden(2));
        // Building the panel selects nothing, so no itemSelected is emitted and no image is
        // opened.
        QCOMPARE(panel.list()->currentItem(), nullptr);  // nothing opens by itself

        QSignalSpy picked(&panel, &THBottom::itemSelected);
        panel.list()->setCurrentItem(panel.list()->topLevelItem(1));
        // Selecting row 1 emits its index. Because image 1 is disabled, the panel offers to enable
        // it, so offersDisable is false.
        QCOMPARE(picked.last().at(0).toInt(), 1);
        QVERIFY(!panel.offersDisable());
        QSignalSpy changed(&panel, &THBottom::dataChanged);
        // Each endisableItem flips project.enabled for the selected row, recolours the row and
        // emits dataChanged once. Two calls give two signals and leave the image disabled again.
        panel.endisableItem();
        QVERIFY(project.enabled[1]);
        QVERIFY(panel.offersDisable());
        QCOMPARE(row->foreground(2).color(), QApplication::palette().color(QPalette::Text));
        panel.endisableItem();
        QVERIFY(!project.enabled[1]);
        QCOMPARE(row->foreground(0).color(), QColor(Qt::gray));
        QCOMPARE(changed.size(), 2);

        KorvelTest::PromptScript script;
        panel.list()->clearSelection();
        // With the selection cleared there is no row to toggle, and the panel says so in a message
        // instead.
        panel.endisableItem();
        QCOMPARE(script.requests().last().title, QStringLiteral("No Image selected."));
    }

    void reportEditsReachTheProjectOnBack()
    {
        THData project;
        fill(project, 2, "Report");
        project.reportTexts[1] = QStringLiteral("old text");
        THBottom panel(&project);
        QSignalSpy changed(&panel, &THBottom::dataChanged);
        panel.list()->setCurrentItem(panel.list()->topLevelItem(1));
        project.setCurrentIndex(1);  // the editor does this on itemSelected
        // Opens the selected image's report with its title and text loaded into the edits. While
        // the report is open, panel.currentIndex() is 1; Back returns it to 0.
        panel.editReportClicked();
        QCOMPARE(panel.currentIndex(), 1);
        QCOMPARE(panel.titleEdit()->text(), QStringLiteral("Title 1"));
        QCOMPARE(panel.textEdit()->toPlainText(), QStringLiteral("old text"));
        panel.backButton()->click();  // no typing: no change
        QCOMPARE(changed.size(), 0);
        QCOMPARE(panel.currentIndex(), 0);

        // openReport takes a model index, here row 1. Typing in the title emits dataChanged at
        // once, but the list's title column waits for Back.
        panel.openReport(panel.list()->model()->index(1, 0));
        QTest::keyClicks(panel.titleEdit(), "!");
        QCOMPARE(changed.size(), 1);
        QCOMPARE(panel.list()->topLevelItem(1)->text(3), QStringLiteral("Title 1"));  // only after Back
        panel.textEdit()->setPlainText("new");
        panel.backButton()->click();
        QCOMPARE(project.reportTitles[1], QStringLiteral("Title 1!"));
        QCOMPARE(project.reportTexts[1], QStringLiteral("new"));
        QCOMPARE(panel.list()->topLevelItem(1)->text(3), QStringLiteral("Title 1!"));
        const int before = changed.size();
        // After Back, neither setting the title nor typing into it adds a dataChanged.
        panel.titleEdit()->setText("after");
        QTest::keyClicks(panel.titleEdit(), "x");
        QCOMPARE(changed.size(), before);  // disconnected after Back
    }

    void deletingRowsRemovesTheirImages_data()
    {
        // Each row holds the row deleted out of four, the file names left, and the index then
        // opened. That index is the row before the deleted one, or 0 when the first row goes: row
        // 0 opens 0, row 2 opens 1, row 3 opens 2.
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<int>("opened");
        QTest::newRow("first") << 0 << QStringList({"1.ara", "2.ara", "3.ara"}) << 0;
        QTest::newRow("third") << 2 << QStringList({"0.ara", "1.ara", "3.ara"}) << 1;
        QTest::newRow("last") << 3 << QStringList({"0.ara", "1.ara", "2.ara"}) << 2;
    }
    void deletingRowsRemovesTheirImages()
    {
        QFETCH(int, row);
        QFETCH(QStringList, left);
        QFETCH(int, opened);
        KorvelTest::PromptScript script;
        THData project;
        fill(project, 4, QStringLiteral("Delete%1").arg(row));
        const QString removed = project.imagePath(row);
        THBottom panel(&project);
        panel.list()->setCurrentItem(panel.list()->topLevelItem(row));
        // The spies start after the selection, so they count only what the deletion emits.
        QSignalSpy picked(&panel, &THBottom::itemSelected);
        QSignalSpy saved(&panel, &THBottom::saveProj);
        // The first confirmation is answered No and all four images stay. The second is answered
        // Yes.
        script.button(QMessageBox::No);
        panel.deleteSelectedImage();
        QCOMPARE(project.imageCount(), 4);
        script.button(QMessageBox::Yes);
        panel.deleteSelectedImage();
        QCOMPARE(script.requests().last().title, QStringLiteral("Confirm deletion"));
        // Project and list lose the row before the call returns; the file is removed later.
        QCOMPARE(project.imageFileNames, left);
        QCOMPARE(files(panel), left);
        // Deleted on its drive's thread.
        QTRY_VERIFY_WITH_TIMEOUT(!panel.isDeleting(), KorvelTest::kWaitMs);
        QVERIFY(!QFile::exists(removed));
        QCOMPARE(picked.size(), 1);
        QCOMPARE(picked.at(0).at(0).toInt(), opened);
        // A completed deletion asks once for the project to be saved.
        QCOMPARE(saved.size(), 1);
        // Column 0 is renumbered, so the third row shows "3" whichever row was removed.
        QCOMPARE(panel.list()->topLevelItem(2)->text(0), QStringLiteral("3"));
    }

    void deleteRefusals()
    {
        KorvelTest::PromptScript script;
        THData project;
        fill(project, 1, "Single");
        THBottom panel(&project);
        // A delete is refused with a message when no row is selected. It is also refused when the
        // selected image is the only one, which is kept.
        panel.deleteSelectedImage();
        QCOMPARE(script.requests().last().title, QStringLiteral("No image selected"));
        panel.list()->setCurrentItem(panel.list()->topLevelItem(0));
        panel.deleteSelectedImage();
        QCOMPARE(script.requests().last().title, QStringLiteral("Last image"));
        QCOMPARE(project.imageCount(), 1);
    }
};

KORVEL_TEST_MAIN(TestTHBottom)
#include "test_thbottom.moc"
