// The photo-tagger tab on real project files: list, edits written at once,
// the map's frame and discs, the preview.
#include "core/data.h"
#include "core/drive/drivenotice.h"
#include "core/drive/drivework.h"
#include "core/drivewrites.h"
#include "core/waitline.h"
#include "phototagger/ptdata.h"
#include "phototagger/window/ptmain.h"
#include "phototagger/window/ptmap.h"
#include "phototagger/window/ptpreview.h"
#include "../jpegdamage.h"
#include "../ptfixtures.h"
#include "support/exfatmount.h"
#include "support/heldstep.h"
#include "support/linkedfolder.h"
#include "support/testkit.h"

#include <QAction>
#include <QElapsedTimer>
#include <QGraphicsLineItem>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <cmath>

using KorvelTest::PromptScript;

namespace {

// Tags along a line; names[i] empty means no photo. Photo and preview files
// exist for every name.
QString makeProject(const QString &name, const QStringList &names, const QList<bool> &enabled = {})
{
    // Tag i lies at latitude 48.1 + i × 0.0001 and longitude 11.5 + i × 0.0002, so the tags step
    // north-east along a straight line. For example, index 2 sits at 48.1002, 11.5004. The
    // fixture's tag takes latitude before longitude, as mapFrame's call with p.y(), p.x() also
    // shows.
    QVector<PTTag> tags;
    for (int i = 0; i < names.size(); ++i) {
        PTTag t = PTFixture::tag(names.at(i), 48.1 + i * 0.0001, 11.5 + i * 0.0002);
        // Each tag is i seconds later than the fixture's time, so every row's time differs. In
        // listShowsTags, index 6 reads 08:03:15, six seconds after the first row.
        t.time = t.time.addSecs(i);
        // An enabled list shorter than names leaves the remaining tags enabled, so the default
        // empty list enables every tag.
        t.enabled = i < enabled.size() ? enabled.at(i) : true;
        tags << t;
    }
    // PTFixture::project writes the project file for these tags and returns its folder. Photos are
    // added to that folder afterwards, so the project never depends on them being present.
    const QString folder = PTFixture::project(name, tags);
    for (const QString &n : names) {
        // An empty name is a tag without a photo. No file is written for it, and it is such rows
        // that the move and add tests use as free places.
        if (n.isEmpty())
            continue;
        // The photo is 64×48 and its thumbnail 32×24. selectionShowsPreview expects a 32×24
        // picture, so the preview pane shows the thumb_ file, not the photo.
        PTFixture::photo(folder + "/" + n, 64, 48, false);
        PTFixture::photo(folder + "/thumb_" + n, 32, 24, false);
    }
    return folder;
}

PTMain *open(const QString &name)
{
    // Any result other than 120 from loadProject counts as a failed load and gives nullptr.
    // Callers check this with QVERIFY(w) before touching the window.
    auto *data = new PTData;
    if (data->loadProject(name) != 120)
        return nullptr;
    return new PTMain(data);
}

// Column 1 of each top-level item holds the tag's image name, so this returns the names as the
// window shows them, in row order.
QStringList listNames(PTMain *w)
{
    QStringList out;
    for (int r = 0; r < w->list()->topLevelItemCount(); ++r)
        out << w->list()->topLevelItem(r)->text(1);
    return out;
}

// Every edit is written on the drive's thread, which may answer after the
// edit returned: its save (and any that follows it) has ended.
bool saved(PTMain *w)
{
    // waitFor returns false if isSaving never clears in time, so QVERIFY(saved(...)) fails instead
    // of comparing against a file still being written.
    return KorvelTest::waitFor([w] { return !w->isSaving(); });
}

QStringList fileNames(const QString &name)
{
    // This reads the project file from the disk, independent of any open window. Comparing it with
    // listNames checks that the window and the stored file agree.
    PTProjectContent c;
    PTProjectFile::load(PTProjectFile::projectFilePath(name), c);
    QStringList out;
    for (const PTTag &t : c.tags)
        out << t.imageName;
    return out;
}

QList<int> selected(PTMain *w)
{
    QList<int> rows;
    for (const QModelIndex &i : w->list()->selectionModel()->selectedRows())
        rows << i.row();
    // selectedRows follows no fixed order, so the rows are sorted to compare with selectedAfter.
    // For example, {3, 2} becomes {2, 3}.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void select(PTMain *w, const QList<int> &rows)
{
    // Whole rows are added to the selection in the given order without moving the current item.
    // "first entry, selected last" relies on row 0 being selected after row 3.
    w->list()->clearSelection();
    for (int r : rows)
        w->list()->selectionModel()->select(w->list()->model()->index(r, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

}  // namespace

// Drives the photo-tagger tab (PTMain) and its parts PTMap, PTPreview, PTMapPhoto and PixmapLabel
// on projects written by makeProject or built in memory with PTData::appendTag.
class TestPTWindow : public QObject {
    Q_OBJECT
private slots:
    // Debug output of the default logging category is turned off for every test in this class.
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false")); }

    void listShowsTags()
    {
        // Eight tags with no photo at index 6 give the row numbered "007" an empty name. The
        // enabled list disables only index 1.
        QStringList names;
        for (int i = 0; i < 8; ++i)
            names << (i == 6 ? QString() : QStringLiteral("IMG_%1.JPG").arg(i));
        makeProject("List", names, {true, false, true, true, true, true, true, true});
        std::unique_ptr<PTMain> w(open("List"));
        QVERIFY(w);
        QCOMPARE(w->kind(), OpenKind::PhotoTagger);
        QCOMPARE(w->projectName(), QString("List"));
        // Column 0 shows the 1-based row number padded to three digits. Column 2 shows date and
        // time separated by two spaces. Columns 3, 4 and 6 show the fixture's values with the
        // units the tab adds.
        QTreeWidgetItem *seven = w->list()->topLevelItem(6);
        QCOMPARE(seven->text(0), QString("007"));
        QCOMPARE(seven->text(1), QString());
        QCOMPARE(seven->text(2), QString("2016-05-01  08:03:15"));
        QCOMPARE(seven->text(3), QString("30m"));
        QCOMPARE(seven->text(4), QString("-90") + QChar(0xB0));
        QCOMPARE(seven->text(6), QString("90") + QChar(0xB0));
        // A disabled row is grey in all seven columns, while an enabled row such as index 2 is
        // not.
        for (int c = 0; c < 7; ++c)
            QCOMPARE(w->list()->topLevelItem(1)->foreground(c).color(), QColor(Qt::gray));
        QVERIFY(w->list()->topLevelItem(2)->foreground(0).color() != QColor(Qt::gray));
        // There is one disc per tag and one line between each pair of neighbouring tags, so eight
        // tags give seven lines.
        QCOMPARE(w->map()->discs().size(), 8);
        QCOMPARE(w->map()->lines().size(), 7);
        // Index 1 has a photo but is disabled, and its disc shows Disabled rather than HasImage.
        // Index 6 is enabled but has no photo, so it shows NoImage.
        QCOMPARE(w->map()->discs().at(1)->state(), int(PTMapPhoto::Disabled));
        QCOMPARE(w->map()->discs().at(6)->state(), int(PTMapPhoto::NoImage));
        QCOMPARE(w->map()->discs().at(0)->state(), int(PTMapPhoto::HasImage));
        // Loading a project and building the window must not mark it modified.
        QVERIFY(!w->isModified());
    }

    void moveImages_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<bool>("up");
        // A move shifts the selected photos by one row into a free row next to them, and the free
        // row takes their old place. For example, in a,b,"",c,d,e moving rows 3 and 4 up gives
        // a,b,c,d,"",e. In both accepted cases, mapSelected is the 1-based number of the row the
        // free place ended in.
        QTest::addColumn<QStringList>("after");  // empty: refused
        QTest::addColumn<QList<int>>("selectedAfter");
        QTest::addColumn<int>("mapSelected");
        QTest::addColumn<QString>("boxTitle");
        const QStringList six{"a", "b", "", "c", "d", "e"};
        QTest::newRow("up into the free row")
            << six << QList<int>{3, 4} << true << QStringList{"a", "b", "c", "d", "", "e"} << QList<int>{2, 3} << 5
            << QString();
        // Here b and c at rows 1 and 2 move down into the free row 3. The free place moves to row
        // 1 (disc number 2), and the selection follows the photos to rows 2 and 3.
        QTest::newRow("down into the free row")
            << QStringList{"a", "b", "c", "", "d"} << QList<int>{1, 2} << false
            << QStringList{"a", "", "b", "c", "d"} << QList<int>{2, 3} << 2 << QString();
        // Row 0 is among the selected rows, so moving up is refused with "First entry!" even
        // though it was selected after row 3.
        QTest::newRow("first entry, selected last") << six << QList<int>{3, 0} << true << QStringList()
                                                   << QList<int>() << 0 << QString("First entry!");
        QTest::newRow("last entry") << six << QList<int>{5} << false << QStringList() << QList<int>() << 0
                                    << QString("Last entry!");
        // Row 0 above the selected row holds a photo, so there is no free place to move into.
        QTest::newRow("no free place up") << six << QList<int>{1} << true << QStringList() << QList<int>() << 0
                                          << QString("Can't change image!");
        QTest::newRow("no free place down") << six << QList<int>{3} << false << QStringList() << QList<int>()
                                            << 0 << QString("Can't change image!");
    }
    void moveImages()
    {
        QFETCH(QStringList, names);
        QFETCH(QList<int>, rows);
        QFETCH(bool, up);
        QFETCH(QStringList, after);
        QFETCH(QList<int>, selectedAfter);
        QFETCH(int, mapSelected);
        QFETCH(QString, boxTitle);
        makeProject("Move", names);
        std::unique_ptr<PTMain> w(open("Move"));
        select(w.get(), rows);
        PromptScript script;
        (up ? w->upAction() : w->downAction())->trigger();
        // The test waits for any save even when the move is refused, so a write still running
        // cannot change the file before the comparisons.
        QVERIFY(saved(w.get()));
        // A refused move shows exactly one box and leaves the names unchanged, both in the list
        // and in the project file.
        if (after.isEmpty()) {
            QCOMPARE(script.requests().size(), 1);
            QCOMPARE(script.requests().first().title, boxTitle);
            QCOMPARE(listNames(w.get()), names);
            QCOMPARE(fileNames("Move"), names);
            return;
        }
        QVERIFY(script.requests().isEmpty());
        QCOMPARE(listNames(w.get()), after);
        QCOMPARE(fileNames("Move"), after);
        QCOMPARE(selected(w.get()), selectedAfter);
        // A disc is Selected exactly when its 1-based number equals mapSelected, so any other disc
        // showing Selected fails the check.
        for (PTMapPhoto *d : w->map()->discs())
            QCOMPARE(d->state() == PTMapPhoto::Selected, d->number() == mapSelected);
    }

    // The enable action toggles every selected row, choosing the direction from the first selected
    // row. If that row is disabled, all selected rows become enabled; otherwise all become
    // disabled.
    void enableFollowsFirstSelectedRow()
    {
        makeProject("Enable", {"a", "b", "c"}, {true, false, true});
        std::unique_ptr<PTMain> w(open("Enable"));
        PromptScript script;
        // With nothing selected, the action only shows this text and changes nothing.
        w->enableAction()->trigger();
        QCOMPARE(script.texts(), QStringList{"You have selected no entry!"});
        // The disabled row first: every selected row is enabled.
        select(w.get(), {1, 2});
        w->enableAction()->trigger();
        QVERIFY(saved(w.get()));
        QVERIFY(w->project()->isEnabled(1) && w->project()->isEnabled(2));
        // A fresh PTData read from the disk confirms that the change was written to the file, not
        // only held in the window.
        PTData reread;
        reread.loadProject("Enable");
        QVERIFY(reread.isEnabled(1));
        QVERIFY(w->list()->topLevelItem(1)->foreground(0).color() != QColor(Qt::gray));
        // Now the first is enabled: both go.
        w->enableAction()->trigger();
        QVERIFY(saved(w.get()));
        QVERIFY(!w->project()->isEnabled(1) && !w->project()->isEnabled(2));
        // Row 2 was enabled before both toggles and is now disabled, so its column 3 turns grey
        // and its disc shows Disabled.
        QCOMPARE(w->list()->topLevelItem(2)->foreground(3).color(), QColor(Qt::gray));
        QCOMPARE(w->map()->discs().at(2)->state(), int(PTMapPhoto::Disabled));
    }

    void addRefusals()
    {
        // Every tag already has a photo, so adding is refused with one box and no file dialog.
        makeProject("Full", {"a", "b"});
        std::unique_ptr<PTMain> full(open("Full"));
        PromptScript script;
        full->addAction()->trigger();
        QCOMPARE(script.requests().size(), 1);
        QCOMPARE(script.requests().first().title, QString("Can't add more images."));

        // One enabled tag lacks a photo; a disabled one does not count.
        makeProject("OneFree", {"a", "", ""}, {true, true, false});
        std::unique_ptr<PTMain> w(open("OneFree"));
        QTemporaryDir dir;
        // The file dialog is expected to open in the folder stored as the export path. The chosen
        // files' folder is then stored as the import path, even though the add is refused.
        Data::instance()->settings()->setValue("Last Photo Tagger Export Path", dir.path());
        script.clear();
        script.paths({dir.path() + "/x.jpg", dir.path() + "/y.jpg"});
        // Only index 1 is an enabled tag without a photo, as the disabled index 2 is not counted.
        // Two chosen files exceed that one place, so the dialog is followed by "Too many images!"
        // and the file is unchanged.
        w->addAction()->trigger();
        QCOMPARE(script.requests().size(), 2);
        QCOMPARE(script.requests().at(0).directory, dir.path());
        QCOMPARE(script.requests().at(0).filter, QString("JPEG Files (*.jpg)"));
        QCOMPARE(script.requests().at(1).title, QString("Too many images!"));
        QCOMPARE(Data::instance()->settings()->value("Last Photo Tagger Import Path").toString(), dir.path());
        QCOMPARE(fileNames("OneFree"), (QStringList{"a", "", ""}));
    }

    void addPlacesPhotosFromSelectedRow()
    {
        const QString folder = makeProject("Add", {"a.jpg", "", "", "", "e.jpg"});
        QTemporaryDir dir;
        QVERIFY(PTFixture::photo(dir.path() + "/x1.jpg", 160, 120, false));
        QVERIFY(PTFixture::photo(dir.path() + "/x2.jpg", 160, 120, false));
        std::unique_ptr<PTMain> w(open("Add"));
        // Photos are placed starting at the current item. Here they go to rows 1 and 2, which are
        // free, and row 3 stays empty.
        w->list()->setCurrentItem(w->list()->topLevelItem(1));
        PromptScript script;
        script.paths({dir.path() + "/x1.jpg", dir.path() + "/x2.jpg"});
        w->addAction()->trigger();
        QVERIFY(saved(w.get()));
        QCOMPARE(script.requests().size(), 1);
        const QStringList after{"a.jpg", "x1.jpg", "x2.jpg", "", "e.jpg"};
        QCOMPARE(listNames(w.get()), after);
        QCOMPARE(fileNames("Add"), after);
        // Each added photo is copied into the project folder together with a thumb_ file.
        QVERIFY(QFile::exists(folder + "/x2.jpg"));
        QVERIFY(QFile::exists(folder + "/thumb_x2.jpg"));
        QCOMPARE(w->map()->discs().at(2)->state(), int(PTMapPhoto::HasImage));

        // A file of that name already in the folder is never replaced: the
        // photo is not added and the box names the file and the reason.
        QVERIFY(PTFixture::photo(dir.path() + "/x3.jpg", 160, 120, false));
        // A smaller file of the same name sits in the folder beforehand. Its bytes are kept so the
        // test can prove afterwards that it was not replaced.
        QVERIFY(PTFixture::photo(folder + "/x3.jpg", 20, 10, false));
        const QByteArray there = PTFixture::fileBytes(folder + "/x3.jpg");
        w->list()->setCurrentItem(w->list()->topLevelItem(3));
        script.clear();
        script.paths({dir.path() + "/x3.jpg"});
        w->addAction()->trigger();
        QVERIFY(saved(w.get()));
        QCOMPARE(script.requests().size(), 2);
        QCOMPARE(script.requests().at(1).title, QString("Copy failed!"));
        // The box gives the count and then, per failed file, its target path and the system's text
        // for EEXIST.
        QCOMPARE(script.requests().at(1).text,
                 QString("1 photo(s) could not be added to the project.\n\n%1/x3.jpg: %2")
                     .arg(folder, QString::fromLocal8Bit(strerror(EEXIST))));
        QCOMPARE(fileNames("Add"), after);
        QCOMPARE(PTFixture::fileBytes(folder + "/x3.jpg"), there);
    }

    void damagedPhotosAreMarked()
    {
        const QString folder = makeProject("Damaged", {"a.jpg", "", "", "", ""});
        QTemporaryDir dir;
        for (const char *n : {"x1.jpg", "x2.jpg", "x3.jpg", "x4.jpg"})
            QVERIFY(PTFixture::photo(dir.path() + "/" + n, 160, 120, false));
        // x2 and x4 are cut, so their image data is incomplete. They are still added, filling rows
        // 2 and 4 of rows 1 to 4.
        QVERIFY(PTDamage::cutFile(dir.path() + "/x2.jpg"));
        QVERIFY(PTDamage::cutFile(dir.path() + "/x4.jpg"));
        std::unique_ptr<PTMain> w(open("Damaged"));
        w->list()->setCurrentItem(w->list()->topLevelItem(1));
        PromptScript script;
        script.paths({dir.path() + "/x1.jpg", dir.path() + "/x2.jpg", dir.path() + "/x3.jpg", dir.path() + "/x4.jpg"});
        w->addAction()->trigger();
        QVERIFY(saved(w.get()));
        // All four are added; one box names the two cut ones.
        QCOMPARE(listNames(w.get()), (QStringList{"a.jpg", "x1.jpg", "x2.jpg", "x3.jpg", "x4.jpg"}));
        QCOMPARE(script.requests().size(), 2);
        const Prompt::Request &box = script.requests().at(1);
        QCOMPARE(box.title, QString("Damaged photos"));
        QCOMPARE(box.iconPath, QString(":/icons/80/warning"));
        QCOMPARE(box.text, QString("The image data of 2 photo(s) is cut off or damaged. They are in the project, "
                                   "marked red in the list and on the map; their previews show what could be "
                                   "read.\n\nx2.jpg\nx4.jpg"));

        // Red in the list and on the map, here and when the project opens
        // again; a selected disc is yellow as any other.
        auto check = [](PTMain *tab, const QList<bool> &damaged) {
            // A damaged row has an icon, red text and a tooltip in column 1, and its disc shows
            // Damaged. An undamaged row has none of these.
            for (int r = 0; r < damaged.size(); ++r) {
                QTreeWidgetItem *item = tab->list()->topLevelItem(r);
                QCOMPARE(!item->icon(1).isNull(), damaged.at(r));
                QCOMPARE(item->foreground(1).color() == QColor(Qt::red), damaged.at(r));
                QCOMPARE(item->toolTip(1).isEmpty(), !damaged.at(r));
                QCOMPARE(tab->map()->discs().at(r)->state() == int(PTMapPhoto::Damaged), damaged.at(r));
            }
        };
        check(w.get(), {false, false, true, false, true});
        // The mark must show on a window opened afresh from the stored project, not only in the
        // window that added the photos.
        std::unique_ptr<PTMain> again(open("Damaged"));
        check(again.get(), {false, false, true, false, true});
        // Selecting the damaged row turns its disc Selected. Selecting another row returns it to
        // Damaged.
        again->list()->setCurrentItem(again->list()->topLevelItem(2));
        QCOMPARE(again->map()->discs().at(2)->state(), int(PTMapPhoto::Selected));
        again->list()->setCurrentItem(again->list()->topLevelItem(0));
        QCOMPARE(again->map()->discs().at(2)->state(), int(PTMapPhoto::Damaged));

        // Removed, its mark goes with it; disabled, it is grey as any other.
        select(again.get(), {2});
        script.clear();
        script.button(QMessageBox::Yes);
        // Removing x2 from row 2 deletes its thumbnail and leaves the row without a photo, so the
        // disc shows NoImage instead of Damaged.
        again->removeAction()->trigger();
        QVERIFY(saved(again.get()));
        check(again.get(), {false, false, false, false, true});
        QCOMPARE(again->map()->discs().at(2)->state(), int(PTMapPhoto::NoImage));
        QVERIFY(!QFile::exists(folder + "/thumb_x2.jpg"));
        select(again.get(), {4});
        // Disabling the damaged row 4 shows Disabled on the map and grey text, as for any other
        // row.
        again->enableAction()->trigger();
        QVERIFY(saved(again.get()));
        QCOMPARE(again->map()->discs().at(4)->state(), int(PTMapPhoto::Disabled));
        QCOMPARE(again->list()->topLevelItem(4)->foreground(3).color(), QColor(Qt::gray));
    }

    void removeDeletesPhotoAfterAsking()
    {
        const QString folder = makeProject("Remove", {"a.jpg", "b.jpg"});
        std::unique_ptr<PTMain> w(open("Remove"));
        select(w.get(), {1});
        PromptScript script;
        // Answering No leaves the photo on the disk. Only the following Yes removes it.
        script.button(QMessageBox::No);
        w->removeAction()->trigger();
        QVERIFY(QFile::exists(folder + "/b.jpg"));
        script.button(QMessageBox::Yes);
        w->removeAction()->trigger();
        QVERIFY(saved(w.get()));
        QCOMPARE(script.requests().last().title, QString("Removing image"));
        QVERIFY(!QFile::exists(folder + "/b.jpg"));
        QVERIFY(!QFile::exists(folder + "/thumb_b.jpg"));
        // The row stays, with its photo name emptied both in the window and in the project file.
        QCOMPARE(listNames(w.get()), (QStringList{"a.jpg", ""}));
        QCOMPARE(fileNames("Remove"), (QStringList{"a.jpg", ""}));
        QCOMPARE(w->map()->discs().at(1)->state(), int(PTMapPhoto::NoImage));

        // A project file that cannot be written still names the photo: it
        // stays on the disk and in the list, and the operator is told.
        QVERIFY(QFile::remove(folder + "/Remove.zpt"));
        // A folder in the project file's place makes every write of it fail.
        QVERIFY(QDir().mkpath(folder + "/Remove.zpt"));
        select(w.get(), {0});
        script.clear();
        script.button(QMessageBox::Yes);
        w->removeAction()->trigger();
        QVERIFY(saved(w.get()));
        QCOMPARE(script.requests().size(), 2);
        QCOMPARE(script.requests().last().title, QString("Can't save project"));
        // It says why, naming the file.
        QVERIFY2(script.requests().last().text.contains("\n\n" + folder + "/Remove.zpt: "),
                 qPrintable(script.requests().last().text));
        // The save failed, so the photo and its thumbnail are kept on the disk and the row still
        // shows a.jpg.
        QVERIFY(QFile::exists(folder + "/a.jpg"));
        QVERIFY(QFile::exists(folder + "/thumb_a.jpg"));
        QCOMPARE(listNames(w.get()).first(), QString("a.jpg"));
    }

    void failedWriteIsReported()
    {
        const QString folder = makeProject("NoWrite", {"a", "b"});
        std::unique_ptr<PTMain> w(open("NoWrite"));
        // The file's place is taken by a folder: no write can succeed.
        QVERIFY(QFile::remove(folder + "/NoWrite.zpt"));
        QVERIFY(QDir().mkpath(folder + "/NoWrite.zpt"));
        select(w.get(), {0});
        PromptScript script;
        w->enableAction()->trigger();
        QVERIFY(saved(w.get()));
        QCOMPARE(script.requests().size(), 1);
        // The single box of the failed save uses the error icon.
        QCOMPARE(script.requests().first().iconPath, QString(":/icons/80/error"));
    }

    // A change made while a save is under way (the window's timers go on
    // while it is waited for) is stored by the save that follows, also
    // when the first ended in time.
    void changeDuringASaveIsStoredToo()
    {
        makeProject("During", {"a", "b"});
        std::unique_ptr<PTMain> w(open("During"));
        PTMain *window = w.get();
        // The save of project "During" is held by HeldStep until let() is called.
        KorvelTest::HeldStep step("During");
        // This timer runs in the event loop while the first save is held. It makes a second edit
        // on row 1 and only then lets the first save go on.
        QTimer::singleShot(0, window, [window, &step] {
            select(window, {1});
            window->enableAction()->trigger();
            step.let();
        });
        select(window, {0});
        window->enableAction()->trigger();
        // Reached on the drive's thread, which may be after the click returned.
        QVERIFY(KorvelTest::waitFor([&] { return step.held(); }));
        QVERIFY(KorvelTest::waitFor([&] {
            PTData stored;
            // The test only passes once both rows are disabled in the file, which shows that the
            // second edit was written by the save that follows the held one.
            return !window->isSaving() && stored.loadProject("During") == 120 && !stored.isEnabled(0)
                && !stored.isEnabled(1);
        }));
    }

    // The save of a second edit made while the first is under way on the
    // stick (its driver stopped until then) follows it with the tags as
    // they are then. Nothing says the save waits before the drive's
    // deadline has passed; once it has (the stick held until the tab says
    // so), the wait is told and then that it was saved. Once both ended
    // nothing is left standing.
    void aSecondSaveOnASlowStickFollowsTheFirst_data()
    {
        QTest::addColumn<bool>("late");
        QTest::newRow("asked while under way") << false;
        QTest::newRow("asked once said to wait") << true;
    }
    void aSecondSaveOnASlowStickFollowsTheFirst()
    {
        QFETCH(bool, late);
        KorvelTest::ExfatMount stick(QStringLiteral("64M"));
        if (stick.path().isEmpty())
            QSKIP(qPrintable(stick.reason()));
        // The parent folder of the projects is linked onto the mounted stick, so this project's
        // writes go to the stick and stop while its driver does.
        const QString projects = QFileInfo(PTProjectFile::projectFolder("Slow")).absolutePath();
        QDir().mkpath(projects);
        KorvelTest::LinkedFolder linked(projects, stick.path() + "/phototagger");
        QVERIFY(linked.linked());
        makeProject("Slow", {"a", "b"});
        std::unique_ptr<PTMain> w(open("Slow"));
        QVERIFY(w);
        auto *notice = w->findChild<DriveNotice *>();
        QVERIFY(notice);

        PromptScript prompts;
        // As each save ends: the window says it saves as long as one of its
        // saves is under way.
        bool endedEarly = false;
        // endedEarly is set if the window ever stops saying it saves while a write of its own is
        // still pending in DriveWrites.
        connect(DriveWrites::instance(), &DriveWrites::ended, w.get(), [&](QObject *owner) {
            if (owner == w.get() && !w->isSaving() && DriveWrites::pending(w.get()))
                endedEarly = true;
        });
        // Waiting until the drive is idle ensures that no earlier write is caught when the driver
        // stops.
        QVERIFY(KorvelTest::waitFor([&] { return DriveWork::idle(stick.path()); }));
        QVERIFY2(stick.stopDriver(KorvelTest::kWaitMs), qPrintable(stick.reason()));
        // The guard restarts the driver if a QVERIFY returns early, so the stick is not left
        // stopped.
        auto going = qScopeGuard([&stick] { stick.continueDriver(); });
        QElapsedTimer clock;
        clock.start();
        select(w.get(), {0});
        w->enableAction()->trigger();
        // The write cannot reach the stopped stick, so the window is still saving right after the
        // edit returns.
        QVERIFY(w->isSaving());
        if (late)
            QVERIFY(KorvelTest::waitFor([&] { return w->waitLine()->isWaiting(); }));
        select(w.get(), {1});
        w->enableAction()->trigger();
        // The text is read right after the second edit, while the driver is still stopped.
        const QString said = w->waitLine()->text();
        const qint64 saidAt = clock.elapsed();
        stick.continueDriver();
        // Ended: the file is read as the window says it is saved.
        QVERIFY(saved(w.get()));
        QVERIFY2(!endedEarly, "said saved while a save of it was under way");
        if (late)
            QCOMPARE(said, QString("Saving the project waits for the drive."));
        else
            QVERIFY2(said.isEmpty() || saidAt >= DriveWork::kDeadlineMs, qPrintable(said));
        PTData stored;
        QCOMPARE(stored.loadProject("Slow"), 120);
        QVERIFY(!stored.isEnabled(0));
        QVERIFY(!stored.isEnabled(1));
        QVERIFY2(!w->waitLine()->isWaiting(), qPrintable(w->waitLine()->text()));
        if (late)
            QCOMPARE(w->waitLine()->text(), QString("The project was saved."));
        // The notice must not claim the drive does not answer, and no box may be shown.
        QVERIFY2(!notice->text().contains("does not answer"), qPrintable(notice->text()));
        QVERIFY(prompts.requests().isEmpty());
    }

    // An edit's save that fails while the next edit's waits: the failure
    // is told once, and the next save still writes the tags as they are
    // then, whether the failure came while the first was waited for or
    // after the drive was said not to answer.
    void aSaveAfterAFailedOneIsWritten_data()
    {
        QTest::addColumn<bool>("late");
        QTest::newRow("failed within the moment") << false;
        QTest::newRow("failed once said to wait") << true;
    }
    void aSaveAfterAFailedOneIsWritten()
    {
        QFETCH(bool, late);
        makeProject("Failing", {"a", "b"});
        std::unique_ptr<PTMain> w(open("Failing"));
        PTMain *window = w.get();
        PromptScript prompts;
        KorvelTest::HeldStep step("Failing");
        // The second edit on row 1 is made, and then the held write of the first save fails with
        // ENOSPC.
        const auto second = [window, &step] {
            select(window, {1});
            window->enableAction()->trigger();
            step.fail(ENOSPC);
        };
        // Without the late flag, the second edit runs from the event loop while the first save is
        // still held. With it, the edit waits until the wait line shows.
        if (!late)
            QTimer::singleShot(0, window, second);
        select(window, {0});
        window->enableAction()->trigger();
        if (late) {
            QVERIFY(KorvelTest::waitFor([&] { return window->waitLine()->isWaiting(); }));
            second();
        }
        // The test waits until the step was reached and no save is left under way.
        QVERIFY(KorvelTest::waitFor([&] { return step.held() && !window->isSaving(); }));
        QCOMPARE(prompts.requests().size(), 1);
        QCOMPARE(prompts.requests().first().title, QString("Can't save project"));
        // The one box carries the system's text for ENOSPC.
        QVERIFY2(prompts.requests().first().text.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))),
                 qPrintable(prompts.requests().first().text));
        PTData stored;
        QCOMPARE(stored.loadProject("Failing"), 120);
        // Both rows are disabled in the file, so the save after the failed one wrote the tags as
        // they were then.
        QVERIFY(!stored.isEnabled(0));
        QVERIFY(!stored.isEnabled(1));
        QVERIFY(!window->waitLine()->isWaiting());
    }

    // A save is said saved only once written: not one that waits past the
    // moment for its drive, nor one asked for while that one is under way.
    void aSaveIsSavedOnlyOnceWritten()
    {
        makeProject("Direct", {"a", "b"});
        std::unique_ptr<PTMain> w(open("Direct"));
        QVERIFY(w);
        KorvelTest::HeldStep step("Direct");
        // saveProject returns false while its write is held, and so does a second call while the
        // first is under way.
        QVERIFY(!w->saveProject());
        QVERIFY(KorvelTest::waitFor([&] { return step.held(); }));
        QVERIFY(w->isSaving());
        QVERIFY(!w->saveProject());
        step.let();
        QVERIFY(saved(w.get()));
        // A drive that answers within the moment (on any machine) is saved.
        const int grace = DriveWork::graceMs();
        // A grace of kWaitMs lets the write finish within the moment, so saveProject returns true
        // and nothing is left saving. The guard restores the old grace for later tests.
        DriveWork::setGraceMs(KorvelTest::kWaitMs);
        const auto back = qScopeGuard([grace] { DriveWork::setGraceMs(grace); });
        QVERIFY(w->saveProject());
        QVERIFY(!w->isSaving());
    }

    void selectionShowsPreviewAndMapClickSelectsRow()
    {
        const QString folder = makeProject("Preview", {"a.jpg", "", "c.jpg"});
        // Row 2 keeps its photo but loses its thumbnail, so its preview must fall back to no
        // image.
        QFile::remove(folder + "/thumb_c.jpg");
        std::unique_ptr<PTMain> w(open("Preview"));
        QSignalSpy shown(w->preview(), &PTPreview::imageShown);
        w->list()->setCurrentItem(w->list()->topLevelItem(0));
        QVERIFY(shown.wait(KorvelTest::kWaitMs));
        QVERIFY(!w->preview()->showsNoImage());
        // The preview shows the 32×24 thumbnail, not the 64×48 photo.
        QCOMPARE(w->preview()->picture().size(), QSize(32, 24));
        QCOMPARE(w->map()->discs().at(0)->state(), int(PTMapPhoto::Selected));
        w->list()->setCurrentItem(w->list()->topLevelItem(1));
        // A row without a photo shows the no-image picture at once, and that picture is not null.
        QVERIFY(w->preview()->showsNoImage());
        QVERIFY(!w->preview()->picture().isNull());
        // The disc's click carries its 1-based number 3, which selects row index 2.
        emit w->map()->discs().at(2)->clicked(3);  // missing thumbnail
        QCOMPARE(w->list()->currentIndex().row(), 2);
        QVERIFY(shown.wait(KorvelTest::kWaitMs));
        QVERIFY(w->preview()->showsNoImage());
        QCOMPARE(w->map()->discs().at(2)->state(), int(PTMapPhoto::Selected));
        // The previously selected disc returns to HasImage.
        QCOMPARE(w->map()->discs().at(0)->state(), int(PTMapPhoto::HasImage));
    }

    // The frame for views of different shapes, one tag and zero spans.
    void mapFrame_data()
    {
        QTest::addColumn<QList<QPointF>>("lonLat");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRectF>("frame");  // west, top, east, bottom as x, y, right, bottom
        // This box spans 0.01 degrees of longitude and 0.02 of latitude.
        const QList<QPointF> box{{11.0, 48.0}, {11.01, 48.02}};
        // Square: the tags' own extent.
        QTest::newRow("square") << box << QSize(400, 400) << QRectF(QPointF(11.0, 48.02), QPointF(11.01, 48.0));
        // Landscape: half = 100 px, s = 0.02 / 420 on each side in longitude.
        const double sl = 0.02 / 420 * 100;
        QTest::newRow("landscape") << box << QSize(600, 400)
                                   << QRectF(QPointF(11.0 - sl, 48.02), QPointF(11.01 + sl, 48.0));
        // Portrait: half = 100 px, s = 0.01 / 420 above and below.
        const double sp = 0.01 / 420 * 100;
        QTest::newRow("portrait") << box << QSize(400, 600)
                                  << QRectF(QPointF(11.0, 48.02 + sp), QPointF(11.01, 48.0 - sp));
        // A single tag is widened by 0.001 degrees on every side.
        QTest::newRow("one tag") << QList<QPointF>{{11.0, 48.0}} << QSize(400, 400)
                                 << QRectF(QPointF(10.999, 47.999), QPointF(11.001, 48.001));
        // One meridian in a portrait view: widened to 0.002 degrees.
        const double sm = 0.002 / 420 * 100;
        QTest::newRow("one meridian") << QList<QPointF>{{11.0, 48.0}, {11.0, 48.01}} << QSize(400, 600)
                                      << QRectF(QPointF(10.999, 48.01 + sm), QPointF(11.001, 48.0 - sm));
        // Three equal points have zero span in both directions and get the same frame as one tag.
        QTest::newRow("one point") << QList<QPointF>{{11.0, 48.0}, {11.0, 48.0}, {11.0, 48.0}} << QSize(400, 400)
                                   << QRectF(QPointF(10.999, 48.001), QPointF(11.001, 47.999));
    }
    void mapFrame()
    {
        QFETCH(QList<QPointF>, lonLat);
        QFETCH(QSize, size);
        QFETCH(QRectF, frame);
        // Tags take latitude from y and longitude from x.
        PTData data;
        for (const QPointF &p : lonLat)
            data.appendTag(PTFixture::tag("x.jpg", p.y(), p.x()));
        PTMap map(&data);
        map.resize(size);
        map.calcMapReference();
        map.placeItems();
        const PTMap::Frame f = map.frame();
        QVERIFY(std::abs(f.west - frame.left()) < 1e-9);
        QVERIFY(std::abs(f.east - frame.right()) < 1e-9);
        QVERIFY(std::abs(f.top - frame.top()) < 1e-9);
        QVERIFY(std::abs(f.bottom - frame.bottom()) < 1e-9);
        // No disc may be NaN or infinite after a zero span, and every disc centre lies within 20
        // px of the left and top and 50 px of the right and bottom.
        for (PTMapPhoto *d : map.discs()) {
            QVERIFY(std::isfinite(d->centre().x()) && std::isfinite(d->centre().y()));
            QVERIFY(d->centre().x() >= 20 - 1e-6 && d->centre().x() <= size.width() - 50 + 1e-6);
            QVERIFY(d->centre().y() >= 20 - 1e-6 && d->centre().y() <= size.height() - 50 + 1e-6);
        }
        if (lonLat.size() == 1) {  // in the middle
            // For example, 400×400 gives (330 / 2 + 20, 330 / 2 + 20) = (185, 185).
            QCOMPARE(map.discs().first()->centre(), QPointF((size.width() - 70) / 2.0 + 20, (size.height() - 70) / 2.0 + 20));
        }
    }

    void mapEdgesAndLines()
    {
        PTData data;
        data.appendTag(PTFixture::tag("a", 48.0, 11.0));   // south-west
        data.appendTag(PTFixture::tag("", 48.02, 11.02));  // north-east
        PTMap map(&data);
        map.resize(500, 500);
        map.calcMapReference();
        map.placeItems();
        // In 500×500, the south-west tag sits at the left and bottom limits (20, 450) and the
        // north-east tag at (450, 20).
        QCOMPARE(map.discs().at(0)->centre(), QPointF(20, 450));
        QCOMPARE(map.discs().at(1)->centre(), QPointF(450, 20));
        // The disc's position is its centre minus 12.5 in each direction: 20 − 12.5 = 7.5 and 450
        // − 12.5 = 437.5.
        QCOMPARE(map.discs().at(0)->pos(), QPointF(7.5, 437.5));
        QCOMPARE(map.lines().first()->line(), QLineF(QPointF(20, 450), QPointF(450, 20)));
        // The dashed line has z −10, so it lies under the discs.
        QCOMPARE(map.lines().first()->zValue(), -10.0);
        QCOMPARE(map.lines().first()->pen().style(), Qt::DashLine);
        QSignalSpy spy(&map, &PTMap::itemSelected);
        map.show();
        QVERIFY(QTest::qWaitForWindowExposed(&map));
        map.resize(500, 500);
        // Clicking the north-east disc emits its 1-based number 2, and setSelectedItem uses the
        // same numbers.
        QTest::mouseClick(map.viewport(), Qt::LeftButton, {}, map.mapFromScene(QPointF(450, 20)));
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.first().first().toInt(), 2);
        map.setSelectedItem(2);
        QCOMPARE(map.discs().at(1)->state(), int(PTMapPhoto::Selected));
        QCOMPARE(map.discs().at(0)->state(), int(PTMapPhoto::HasImage));
    }

    // Only the newest request reaches the pane, and a picture larger than
    // the pane is decoded at the pane's size.
    void previewKeepsNewestRequest()
    {
        QTemporaryDir dir;
        QImage big(1280, 960, QImage::Format_RGB32);
        big.fill(Qt::blue);
        QVERIFY(big.save(dir.path() + "/big.jpg"));
        QImage small(40, 30, QImage::Format_RGB32);
        small.fill(Qt::red);
        QVERIFY(small.save(dir.path() + "/small.jpg"));
        PTPreview preview;
        preview.resize(640, 480);
        preview.show();
        QSignalSpy shown(&preview, &PTPreview::imageShown);
        // The small picture is overtaken by the big one before either is shown.
        preview.requestImage(dir.path() + "/small.jpg");
        preview.requestImage(dir.path() + "/big.jpg");
        QVERIFY(shown.wait(KorvelTest::kWaitMs));
        QTest::qWait(50);  // only to show that the overtaken request shows nothing
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().first().toString(), dir.path() + "/big.jpg");
        // The 1280×960 picture is decoded to at most the pane's 640 device pixels, but wider than
        // 100. Its 4:3 shape is kept within 4 px, checked as width × 3 against height × 4.
        QVERIFY(preview.picture().width() <= 640 * preview.devicePixelRatioF());
        QVERIFY(preview.picture().width() > 100);
        QVERIFY(qAbs(preview.picture().width() * 3 - preview.picture().height() * 4) <= 4);
        // A request overtaken by "no image" is dropped as well.
        preview.requestImage(dir.path() + "/small.jpg");
        preview.setNoImage();
        QVERIFY(!shown.wait(200));
        QVERIFY(preview.showsNoImage());
    }

    void digitLayouts()
    {
        // One or two digits use 8×12 cells, side by side from x 5. Three digits use smaller 6×9
        // cells from x 4, and four must fit the 25×25 square.
        QCOMPARE(PTMapPhoto::digitRects(7), (QList<QRectF>{QRectF(9, 7, 8, 12)}));
        QCOMPARE(PTMapPhoto::digitRects(42), (QList<QRectF>{QRectF(5, 7, 8, 12), QRectF(13, 7, 8, 12)}));
        QCOMPARE(PTMapPhoto::digitRects(123),
                 (QList<QRectF>{QRectF(4, 8, 6, 9), QRectF(10, 8, 6, 9), QRectF(16, 8, 6, 9)}));
        const QList<QRectF> four = PTMapPhoto::digitRects(1234);
        QCOMPARE(four.size(), 4);
        for (const QRectF &r : four)
            QVERIFY(QRectF(0, 0, 25, 25).contains(r));
        // A painted 1234 disc stays inside its square and draws every digit.
        PTMapPhoto disc(12.5, 12.5, 1234);
        QImage img(25, 25, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        QPainter p(&img);
        disc.paint(&p, nullptr, nullptr);
        p.end();
        for (const QRectF &r : four) {
            bool dark = false;
            for (int x = int(r.left()); x < int(r.right()); ++x)
                for (int y = int(r.top()); y < int(r.bottom()); ++y)
                    dark = dark || qGray(img.pixel(x, y)) < 80;
            QVERIFY(dark);
        }
    }

    void pixmapLabelShape()
    {
        PixmapLabel label;
        // Without an image, heightForWidth gives 0.
        QCOMPARE(label.heightForWidth(100), 0);
        QPixmap pm(200, 100);
        pm.fill(Qt::red);
        label.resize(50, 80);
        label.setImage(pm);
        // A 200×100 pixmap has a 2:1 shape, so width 100 gives height 50. In a 50×80 label it is
        // shown at 50×25, filling the width.
        QCOMPARE(label.heightForWidth(100), 50);
        QCOMPARE(label.pixmap(Qt::ReturnByValue).size(), QSize(50, 25));
        PTPreview preview;
        // A missing thumbnail makes setImage return false and leaves the non-null no-image picture
        // shown.
        QVERIFY(!preview.setImage("/nonexistent/thumb.jpg"));
        QVERIFY(preview.showsNoImage());
        QVERIFY(!preview.picture().isNull());
    }
};

KORVEL_TEST_MAIN(TestPTWindow)
#include "test_ptwindow.moc"
