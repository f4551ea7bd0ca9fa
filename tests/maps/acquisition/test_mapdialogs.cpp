// The dialogs that name, store and choose maps, driven as a user would.
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QtTest>

#include "brokenmapfolder.h"
#include "core/data.h"
#include "core/listviewmod.h"
#include "core/mapdescription.h"
#include "maps/acquisition/mapinfopanel.h"
#include "maps/acquisition/newmapform.h"
#include "maps/acquisition/newwaypoint.h"
#include "support/exfatmount.h"
#include "support/maprecord.h"
#include "support/stickhang.h"
#include "support/testkit.h"
#include "support/tickgaps.h"
#include "maps/acquisition/wpopenchoosemap.h"
#include "maps/acquisition/wpsavemap.h"

namespace {

// Expected text of the prompt that refuses a name already in the database. saveMapStores compares
// it character for character, so any change to the dialog's wording, including the HTML breaks and
// italics, must be repeated here.
const QString kSaveMapExists =
    "The location name, you entered, already exists. Please choose another one.<br><br>Hint: You "
    "can delete maps or change its name in the database (on <i>Window</i>-><i>Database</i>)";

// Builds a solid-colour RGB32 picture of the given size. The default 640x480 has the same 4:3
// shape as 800x600, so both give the 300x225 preview the tests expect.
QImage mapImage(int w = 640, int h = 480, QColor colour = QColor(70, 110, 60))
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Builds a map record with empty name and source from twelve numbers, the last two being width and
// height in metres. saveMapStores shows that the ninth and tenth values, 11.01 and 48.005, are
// what the form shows as longitude and latitude.
MapDescription capture(double width = 412.5, double height = 300.0)
{
    return KorvelTest::mapRecord(
        QString(), QString(),
        {11.0, 48.01, 11.02, 48.01, 11.0, 48.0, 11.02, 48.0, 11.01, 48.005, width, height});
}

// The record is taken by value, so setting name and source here leaves the caller's copy
// untouched. A failing QVERIFY records the failure and returns from this helper only; the calling
// test goes on.
void storeMap(const QString &name, const QString &source, MapDescription record)
{
    record.setName(name);
    record.setSource(source);
    QVERIFY(Data::instance()->saveMapImage(mapImage(), record));
}

// Full path the dialogs report for a stored map. For example, "K" gives orthoMapPath, the platform
// separator, then "K.jpg". Tests compare getMapName() and file existence against it.
QString mapFile(const QString &name)
{
    return Data::instance()->orthoMapPath() + QDir::separator() + name + ".jpg";
}

// Types text key by key, letters of any script included.
void type(QWidget *w, const QString &text)
{
    // Each character goes out as its own key event carrying only text, with Qt::Key_unknown as the
    // key. The line edit therefore filters every character as typed input, which setText() would
    // bypass.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Clicks the centre of the row's first-column rectangle in the viewport. The row must be laid out
// on screen, or the rectangle is empty and the click misses.
void click(QAbstractItemView *view, int row)
{
    const QRect r = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
}

// A plain press and release come before the double click, as in a user's double click. The row is
// thus selected before the double-click event arrives.
void doubleClick(QAbstractItemView *view, int row)
{
    const QRect r = view->visualRect(view->model()->index(row, 0));
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, r.center());
}

}  // namespace

// Slots run in declared order and share the Data singleton and its map folder. initTestCase needs
// an empty index, saveMapStores and saveMapThatCannotBeWritten remove what they store, and
// newWaypointOpensStoredMap counts the three maps chooseMap leaves behind.
class TestMapDialogs : public QObject {
    Q_OBJECT

private slots:
    // Rebuilds the index from the map folder and requires it to be empty. Without that,
    // newWaypointWithoutStoredMaps would not reach its "No maps available" prompt.
    void initTestCase()
    {
        Data::instance()->updateMapIndex();
        QCOMPARE(Data::instance()->mapIndexCount(), 0);
    }

    // sizeText switches to "over 10km" only above 10000, so 10000 itself stays in metres. It keeps
    // at most two decimals without trailing zeros: 412.5 stays as it is and 1234.5678 rounds to
    // 1234.57. In these cases previewOf brings the longer side to 300 and keeps the shape:
    // 1000x500 gives 300x150, 200x800 gives 75x300, and 300x300 is unchanged.
    void sizesAndPreview()
    {
        QCOMPARE(MapInfoPanel::sizeText(12000.0), QString("over 10km"));
        QCOMPARE(MapInfoPanel::sizeText(10000.0), QString("10000m"));
        QCOMPARE(MapInfoPanel::sizeText(412.5), QString("412.5m"));
        QCOMPARE(MapInfoPanel::sizeText(1234.5678), QString("1234.57m"));
        QCOMPARE(MapInfoPanel::previewOf(mapImage(1000, 500)).size(), QSize(300, 150));
        QCOMPARE(MapInfoPanel::previewOf(mapImage(200, 800)).size(), QSize(75, 300));
        QCOMPARE(MapInfoPanel::previewOf(mapImage(300, 300)).size(), QSize(300, 300));
    }

    // What can be typed into a map name field.
    void nameField_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        // Brackets, digits and blanks inside a name are kept as typed.
        QTest::newRow("plain") << "Lake North (2)" << "Lake North (2)";
        QTest::newRow("letters of any script") << "Zürich-Süd Øst" << "Zürich-Süd Øst";
        // Blanks and hyphens are dropped only at the start; the hyphen inside "Zürich-Süd" in the
        // row above survives.
        QTest::newRow("leading blank") << " Lake" << "Lake";
        QTest::newRow("leading hyphen") << "-Lake" << "Lake";
        // The pipe, dots and slash are each dropped wherever they appear, leaving only the
        // letters.
        QTest::newRow("separator and dots") << "a|b.c/d" << "abcd";
        // Of 120 typed characters, only the first 100 are accepted.
        QTest::newRow("longer than 100") << QString(120, 'x') << QString(100, 'x');
    }
    void nameField()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        // Each data row gets a fresh dialog, so an earlier row's text cannot leak in.
        WPSaveMap dialog;
        dialog.show();
        QLineEdit *edit = dialog.form()->nameEdit;
        edit->setFocus();
        type(edit, typed);
        // displayText() shows only what the edit accepted from the typed keys.
        QCOMPARE(edit->displayText(), shown);
    }

    void newWaypointWithoutStoredMaps()
    {
        // Records each prompt the dialog asks for, with title, icon and text, so the test can
        // check prompts in order while the dialog keeps running.
        KorvelTest::PromptScript prompts;
        NewWaypoint dialog;
        dialog.show();
        // Row 0 is shown selected, and its help with it.
        QVERIFY(dialog.startHelp()->text().startsWith("<p>Create a new map with help"));
        // Offline: no capture can start (no row clicked counts as row 0).
        QVERIFY(!Data::instance()->isOnline());
        // With nothing clicked, row 0 (a new capture) counts as chosen. Offline, this gives a
        // single warning prompt, and the page stays at 0.
        dialog.nextButton()->click();
        QCOMPARE(prompts.requests().size(), 1);
        QCOMPARE(prompts.requests()[0].title, QString("No Internet Connection"));
        QCOMPARE(prompts.requests()[0].iconPath, QString(":/icons/80/warning"));
        QCOMPARE(dialog.pages()->currentIndex(), 0);
        // Row 1 is opening a stored map. Its help text replaces row 0's.
        click(dialog.startList(), 1);
        QVERIFY(dialog.startHelp()->text().startsWith("<p>Open a previously created map.</p>"));
        // The index is empty (see initTestCase), so this second prompt refuses the choice and the
        // dialog remains on page 0.
        dialog.nextButton()->click();
        QCOMPARE(prompts.requests()[1].title, QString("No maps available"));
        QCOMPARE(prompts.requests()[1].text,
                 QString("There are no maps in the database. There are no maps to load."));
        QCOMPARE(dialog.pages()->currentIndex(), 0);
        QVERIFY(dialog.isVisible());
        // An invalid index selects no row, and the help shows this fallback text.
        dialog.chooseNaviChanged(QModelIndex());
        QCOMPARE(dialog.startHelp()->text(), QString("Error 404: Not found"));
    }

    void saveMapStores()
    {
        KorvelTest::PromptScript prompts;
        WPSaveMap dialog;
        // 12000 by 10000 metres exercises both branches of sizeText in the form's labels. The
        // 800x600 image gives a 300x225 preview.
        dialog.setMap(mapImage(800, 600), capture(12000.0, 10000.0));
        NewMapForm *form = dialog.form();
        QCOMPARE(form->lonLabel->text(), QString("11.01"));
        QCOMPARE(form->latLabel->text(), QString("48.005"));
        QCOMPARE(form->widthLabel->text(), QString("over 10km"));
        QCOMPARE(form->heightLabel->text(), QString("10000m"));
        QCOMPARE(form->preview->pixmap(Qt::ReturnByValue).size(), QSize(300, 225));
        dialog.show();

        // Empty name: refused, the dialog stays.
        dialog.okayclicked();
        // Only one prompt is raised and the dialog stays open, so the user can type a name.
        QCOMPARE(prompts.requests().size(), 1);
        QCOMPARE(prompts.requests()[0].title, QString("No location name"));
        QCOMPARE(prompts.requests()[0].text,
                 QString("No location name given. Please type in a location name"));
        QVERIFY(dialog.isVisible());

        // A single character is enough; Return acts as Ok.
        form->nameEdit->setFocus();
        type(form->nameEdit, "K");
        // Return in the name field triggers Ok. Storing then runs on the drive's thread, so the
        // result is awaited, not read at once.
        QTest::keyClick(form->nameEdit, Qt::Key_Return);
        // Stored on the map folder's drive's thread.
        QTRY_COMPARE_WITH_TIMEOUT(dialog.result(), int(QDialog::Accepted), KorvelTest::kWaitMs);
        // Success adds no prompt to the one recorded earlier.
        QCOMPARE(prompts.requests().size(), 1);
        QCOMPARE(dialog.getMapName(), mapFile("K"));
        // The description stored inside the JPEG is read back and parsed into 14 fields. Field 1
        // is the current map service rather than the empty source capture() set. Field 10 holds
        // longitude with ten decimals, and field 12 holds width with five.
        const QStringList fields =
            MapDescription::parse(MapDescription::readText(mapFile("K"))).fields();
        QCOMPARE(fields.size(), 14);
        QCOMPARE(fields[0], QString("K"));
        QCOMPARE(fields[1], Data::instance()->currentMapService());
        QCOMPARE(fields[10], QString("11.0100000000"));
        QCOMPARE(fields[12], QString("12000.00000"));
        // The index is rebuilt (off the window's thread).
        QTRY_COMPARE_WITH_TIMEOUT(Data::instance()->mapIndexCount(), 1, KorvelTest::kWaitMs);
        QCOMPARE(Data::instance()->mapIndexEntry(0).name(), QString("K"));

        // The same name again: refused with this dialog's text; Cancel stores nothing.
        WPSaveMap again;
        // setText skips typed filtering. The name "K" passes either way.
        again.setMap(mapImage(), capture());
        again.show();
        again.form()->nameEdit->setText("K");
        again.okayclicked();
        // Awaited because the name check happens asynchronously. When it refuses, storing has
        // stopped and the typed name stays for correction.
        QTRY_COMPARE_WITH_TIMEOUT(prompts.requests().size(), 2, KorvelTest::kWaitMs);
        QVERIFY(!again.form()->isStoring());
        QCOMPARE(prompts.requests()[1].title, QString("Location name already exists"));
        QCOMPARE(prompts.requests()[1].text, kSaveMapExists);
        QVERIFY(again.isVisible());
        QCOMPARE(again.form()->nameEdit->text(), QString("K"));
        // Cancelling after a refusal leaves no map name and the index still holds one map.
        again.reject();
        QCOMPARE(again.result(), int(QDialog::Rejected));
        QVERIFY(again.getMapName().isEmpty());
        QCOMPARE(Data::instance()->mapIndexCount(), 1);
        // Removing the file and rebuilding the index returns the folder to empty before later
        // tests count maps.
        QFile::remove(mapFile("K"));
        Data::instance()->updateMapIndex();
    }

    void saveMapThatCannotBeWritten()
    {
        KorvelTest::PromptScript prompts;
        WPSaveMap dialog;
        dialog.setMap(mapImage(), capture());
        dialog.show();
        dialog.form()->nameEdit->setText("Nowhere");
        QString failure;
        {
            // While this object lives, the map folder cannot be written. failure() gives the exact
            // message expected for the name "Nowhere".
            BrokenMapFolder broken;
            failure = broken.failure("Nowhere");
            dialog.okayclicked();
            // The store finishes, and fails, inside this scope, before the folder is restored when
            // broken is destroyed.
            QVERIFY(KorvelTest::waitFor([&] { return !dialog.form()->isStoring(); }));
        }
        // The failure gives one error prompt whose text is the predicted message. The dialog stays
        // open with no map name and no file left behind.
        QCOMPARE(prompts.requests().size(), 1);
        QCOMPARE(prompts.requests()[0].iconPath, QString(":/icons/80/error"));
        QCOMPARE(prompts.requests()[0].title, QString("Map not saved"));
        QCOMPARE(prompts.requests()[0].text, failure);
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.getMapName().isEmpty());
        QVERIFY(!QFile::exists(mapFile("Nowhere")));
        // Once the folder is back the same dialog stores it.
        dialog.okayclicked();
        // The same dialog, with the same name, succeeds now that the folder can be written again.
        QTRY_COMPARE_WITH_TIMEOUT(dialog.result(), int(QDialog::Accepted), KorvelTest::kWaitMs);
        QVERIFY(QFile::exists(mapFile("Nowhere")));
        QFile::remove(mapFile("Nowhere"));
        Data::instance()->updateMapIndex();
    }

    void chooseMap()
    {
        // The three maps differ in source and size, so the details panel can be checked against
        // the picked map.
        storeMap("Alpha", "OpenStreetMap", capture(100, 200));
        storeMap("Beta", "MapBox Streets", capture(300, 400));
        storeMap("Gamma", "Custom", capture(500, 600));
        // The index is rebuilt so it lists all three maps, which newWaypointOpensStoredMap counts
        // later.
        Data::instance()->updateMapIndex();
        const QStringList names = {"Alpha", "Beta", "Gamma"};

        {   // "Select" untouched: the first name; the details wait for a pick.
            WPOpenChooseMap dialog(names);
            dialog.show();
            // Before any pick, the panel shows placeholders: "Unknown" and "0.0m".
            QCOMPARE(dialog.details()->mapName->text(), QString("Unknown"));
            QCOMPARE(dialog.details()->mapWidth->text(), QString("0.0m"));
            // With nothing picked, "Select" takes the first name, once the drive confirms the map
            // folder is there.
            dialog.openClicked();
            // Whether the map folder is there is asked of its drive.
            QTRY_COMPARE_WITH_TIMEOUT(dialog.result(), int(QDialog::Accepted), KorvelTest::kWaitMs);
            QCOMPARE(dialog.getMapName(), QString("Alpha"));
        }
        {   // A pick shows the image's own description; a double click selects.
            WPOpenChooseMap dialog(names);
            dialog.show();
            click(dialog.mapList(), 1);
            MapInfoPanel *d = dialog.details();
            // Details load asynchronously from the stored image. Lon and lat show ten decimals,
            // width and height five plus "m", and the 640x480 image gives a 300x225 preview.
            QTRY_COMPARE_WITH_TIMEOUT(d->mapName->text(), QString("Beta"), KorvelTest::kWaitMs);
            QCOMPARE(d->mapSource->text(), QString("MapBox Streets"));
            QCOMPARE(d->mapLon->text(), QString("11.0100000000"));
            QCOMPARE(d->mapLat->text(), QString("48.0050000000"));
            QCOMPARE(d->mapWidth->text(), QString("300.00000m"));
            QCOMPARE(d->mapHeight->text(), QString("400.00000m"));
            QCOMPARE(d->mapPreview->pixmap(Qt::ReturnByValue).size(), QSize(300, 225));
            // A double click on row 2 accepts at once, without "Select".
            doubleClick(dialog.mapList(), 2);
            QTRY_COMPARE_WITH_TIMEOUT(dialog.result(), int(QDialog::Accepted), KorvelTest::kWaitMs);
            QCOMPARE(dialog.getMapName(), QString("Gamma"));
        }
        {   // Nothing selected: "Select" reads no row and the dialog stays.
            // With an empty list, or a list whose selection was cleared, "Select" has no row to
            // read. Neither dialog closes nor names a map.
            WPOpenChooseMap empty({});
            empty.show();
            empty.openClicked();
            QVERIFY(empty.isVisible());
            QVERIFY(empty.getMapName().isEmpty());
            WPOpenChooseMap cleared(names);
            cleared.show();
            cleared.mapList()->selectionModel()->clearSelection();
            cleared.openClicked();
            QVERIFY(cleared.isVisible());
            QVERIFY(cleared.getMapName().isEmpty());
            cleared.reject();
            QCOMPARE(cleared.result(), int(QDialog::Rejected));
        }
    }

    void newWaypointOpensStoredMap()
    {
        // Names are read in index order rather than assumed, since the index decides the list's
        // order.
        QCOMPARE(Data::instance()->mapIndexCount(), 3);
        const QString first = Data::instance()->mapIndexEntry(0).name();
        const QString second = Data::instance()->mapIndexEntry(1).name();
        {   // Next on the list page without a pick: the first stored map.
            NewWaypoint dialog;
            dialog.show();
            // Row 1 of the start list leads to page 2, the stored-map list. There Next reads "Ok"
            // and Back appears.
            click(dialog.startList(), 1);
            dialog.nextButton()->click();
            QCOMPARE(dialog.pages()->currentIndex(), 2);
            QCOMPARE(dialog.nextButton()->text(), QString("Ok"));
            QVERIFY(dialog.backButton()->isVisible());
            QCOMPARE(dialog.mapList()->model()->rowCount(), 3);
            QCOMPARE(dialog.mapDetails()->mapName->text(), QString("Unknown"));
            // Ok with no pick takes the first stored map. Choice 1 means a stored map, and the
            // name is its full file path.
            dialog.nextButton()->click();
            // The map file is looked for on its drive.
            QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), KorvelTest::kWaitMs);
            QCOMPARE(dialog.getChoice(), 1);
            QCOMPARE(dialog.getMapName(), mapFile(first));
        }
        {   // A picked row, after Back and forth.
            NewWaypoint dialog;
            dialog.show();
            click(dialog.startList(), 1);
            dialog.nextButton()->click();
            // Back returns to page 0, hides Back and restores "Next". Going forward again shows
            // the list again.
            dialog.backButton()->click();
            QCOMPARE(dialog.pages()->currentIndex(), 0);
            QVERIFY(!dialog.backButton()->isVisible());
            QCOMPARE(dialog.nextButton()->text(), QString("Next"));
            dialog.nextButton()->click();
            click(dialog.mapList(), 1);
            // Picking row 1 fills the details with that map's name.
            QCOMPARE(dialog.mapDetails()->mapName->text(), second);
            dialog.nextButton()->click();
            QTRY_COMPARE_WITH_TIMEOUT(dialog.getChoice(), 1, KorvelTest::kWaitMs);
            QCOMPARE(dialog.getMapName(), mapFile(second));
        }
        {   // The picked map's file went away meanwhile.
            KorvelTest::PromptScript prompts;
            NewWaypoint dialog;
            dialog.show();
            click(dialog.startList(), 1);
            dialog.nextButton()->click();
            click(dialog.mapList(), 2);
            // The file of the picked row is deleted after the pick, so Ok finds the map gone only
            // when it looks on the drive.
            const QString gone = Data::instance()->mapIndexEntry(2).name();
            QVERIFY(QFile::remove(mapFile(gone)));
            dialog.nextButton()->click();
            QTRY_COMPARE_WITH_TIMEOUT(prompts.requests().size(), 1, KorvelTest::kWaitMs);
            QCOMPARE(prompts.requests()[0].title, QString("Unknown error!"));
            // The error text includes the missing file's path followed by ": ". The dialog then
            // closes with choice 0, and the index drops to two maps.
            QVERIFY2(prompts.requests()[0].text.contains(mapFile(gone) + ": "), qPrintable(prompts.requests()[0].text));
            QVERIFY(!dialog.isVisible());
            QCOMPARE(dialog.getChoice(), 0);
            QTRY_COMPARE_WITH_TIMEOUT(Data::instance()->mapIndexCount(), 2, KorvelTest::kWaitMs);
        }
        {   // Cancel: nothing chosen.
            NewWaypoint dialog;
            dialog.show();
            click(dialog.startList(), 1);
            dialog.nextButton()->click();
            // Cancel on the list page closes the dialog with choice 0.
            dialog.cancelButton()->click();
            QVERIFY(!dialog.isVisible());
            QCOMPARE(dialog.getChoice(), 0);
        }
    }

    // The map folder on a stick whose driver stops (a failing reader): a
    // pick and Ok keep the window answering, say the drive does not answer,
    // and go on once it answers again.
    void hungStickKeepsTheMapDialogsAnswering()
    {
        // A 64M exFAT stick. When it cannot be mounted, the path is empty and the test is skipped
        // with the reason given.
        KorvelTest::ExfatMount stick(QStringLiteral("64M"));
        if (stick.path().isEmpty())
            QSKIP(qPrintable(stick.reason()));
        Data *data = Data::instance();
        // For the life of onStick, the map folder lies on the stick. The index then counts only
        // the map stored there.
        KorvelTest::MapsOn onStick(stick.path() + "/Maps");
        QCOMPARE(data->mapPath(), stick.path() + "/Maps");
        storeMap("Stick", "Custom", capture(300, 400));
        data->updateMapIndex();
        QCOMPARE(data->mapIndexCount(), 1);

        WPOpenChooseMap choose({"Stick"});
        choose.show();
        // Stops the stick's driver and then clicks row 0. The result holds whether the driver
        // stopped, the gaps between event-loop ticks, and whether the drive notice appeared.
        const KorvelTest::StickHang picked = KorvelTest::hangUntilSaid(
            stick, &choose, [&] { click(choose.mapList(), 0); },
            [&] { KorvelTest::keepShot(&choose, "drive-data-choosemap-hung"); });
        QVERIFY2(picked.stopped, qPrintable(picked.why));
        qInfo("choose map, driver stopped: %s", qPrintable(picked.gaps));
        // Ticks never more than 200 ms apart mean the window kept answering while the drive did
        // not.
        QVERIFY2(picked.maxGapMs < 200, qPrintable(picked.gaps));
        QVERIFY(picked.noticeShown);
        // Once the driver runs again, the pick's details arrive.
        QTRY_COMPARE_WITH_TIMEOUT(choose.details()->mapName->text(), QString("Stick"), KorvelTest::kWaitMs);
        QCOMPARE(choose.details()->mapWidth->text(), QString("300.00000m"));
        QCOMPARE(choose.details()->mapPreview->pixmap(Qt::ReturnByValue).size(), QSize(300, 225));
        // The notice goes away by itself once the drive answers.
        QTRY_VERIFY_WITH_TIMEOUT(!KorvelTest::driveNotice(&choose), KorvelTest::kWaitMs);

        // Ok asks whether the map is there: not taken while nobody answers.
        NewWaypoint plan;
        plan.show();
        click(plan.startList(), 1);
        plan.nextButton()->click();
        QCOMPARE(plan.pages()->currentIndex(), 2);
        // Ok asks the stick whether the map is there. While the driver is stopped, it is not
        // taken.
        const KorvelTest::StickHang taken = KorvelTest::hangUntilSaid(stick, &plan, [&] { plan.nextButton()->click(); });
        QVERIFY2(taken.stopped, qPrintable(taken.why));
        qInfo("new plan's Ok, driver stopped: %s", qPrintable(taken.gaps));
        QVERIFY2(taken.maxGapMs < 200, qPrintable(taken.gaps));
        QVERIFY(taken.noticeShown);
        QTRY_VERIFY_WITH_TIMEOUT(!KorvelTest::driveNotice(&plan), KorvelTest::kWaitMs);
        // After the notice is gone, a second Ok is needed. This one closes the dialog with the
        // stick's map.
        plan.nextButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!plan.isVisible(), KorvelTest::kWaitMs);
        QCOMPARE(plan.getChoice(), 1);
        QCOMPARE(plan.getMapName(), mapFile("Stick"));

        // A map saved meanwhile is written on the drive's thread: the
        // dialog says it waits, refuses a second Ok, and closes once stored.
        KorvelTest::PromptScript prompts;
        WPSaveMap save;
        save.setMap(mapImage(), capture());
        save.show();
        save.form()->nameEdit->setText("Captured");
        // The button box's own Ok is clicked, so its enabled state can be checked while storing
        // waits.
        QPushButton *ok = save.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
        {
            // Logs event-loop tick gaps for the whole stalled save.
            KorvelTest::LoggedTickGaps gaps;
            // Resumes the driver on every way out of this block, including a failed QVERIFY, so
            // the stick is never left stopped.
            auto going = qScopeGuard([&stick] { stick.continueDriver(); });
            QVERIFY2(stick.stopDriver(5000), qPrintable(stick.reason()));
            ok->click();
            // The notice appears while storing waits on the stopped driver, with the typed name
            // quoted in its text.
            QTRY_VERIFY_WITH_TIMEOUT(save.form()->storeNotice()->isVisible(), KorvelTest::kWaitMs);
            QVERIFY(stick.driverStopped());
            QCOMPARE(save.form()->storeNotice()->text(),
                     QString("Saving the map \"Captured\" waits for its drive, which does not answer. It is "
                             "saved once the drive answers."));
            QVERIFY(save.isVisible());
            // Ok stays disabled while storing waits, which refuses a second Ok.
            QVERIFY(!ok->isEnabled());
            // The dialog accepts only after the driver runs again.
            QVERIFY(KorvelTest::waitFor([&] { return !stick.driverStopped(); }));
            QTRY_COMPARE_WITH_TIMEOUT(save.result(), int(QDialog::Accepted), KorvelTest::kWaitMs);
            gaps.stop();
            QVERIFY2(gaps.maxGapMs() <= 200, qPrintable(gaps.describe()));
        }
        QCOMPARE(save.getMapName(), mapFile("Captured"));
        QVERIFY(QFile::exists(mapFile("Captured")));
        // A save delayed by the drive raises no prompt at all.
        QVERIFY(prompts.requests().isEmpty());
    }

    void newWaypointImageFile_data()
    {
        QTest::addColumn<QSize>("size");  // empty: not an image
        QTest::addColumn<QString>("message");
        QTest::newRow("400 x 400") << QSize(400, 400) << QString();
        // Either side below 400 is refused, even when the other side is large.
        QTest::newRow("399 x 1000") << QSize(399, 1000) << QString("Image too small");
        QTest::newRow("1000 x 399") << QSize(1000, 399) << QString("Image too small");
        // A file holding text instead of an image.
        QTest::newRow("broken") << QSize() << QString("Can't load file");
    }
    void newWaypointImageFile()
    {
        QFETCH(QSize, size);
        QFETCH(QString, message);
        SettingsStore *settings = Data::instance()->settings();
        // With the remembered folder removed first, the check after the cancelled chooser shows
        // that cancelling stores nothing.
        settings->remove("Last Map Image Path");
        // The data tag, which contains blanks, goes into the folder name. Each row thus gets its
        // own folder, and the paths include spaces.
        const QString folder = KorvelTest::home()->path() + "/pictures " + QTest::currentDataTag();
        QDir().mkpath(folder);
        const QString file = folder + "/aerial.jpg";
        if (size.isValid()) {
            QVERIFY(mapImage(size.width(), size.height()).save(file));
        } else {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a picture");
        }

        KorvelTest::PromptScript prompts;
        NewWaypoint dialog;
        dialog.show();
        // Row 2 is the image-file option. Its help states the minimum size.
        click(dialog.startList(), 2);
        QVERIFY(dialog.startHelp()->text().contains("greater than 400x400"));
        // Cancelled chooser: nothing changes.
        prompts.cancel();
        // The first chooser is cancelled. Its request is recorded with title and JPEG filter, and
        // no folder is remembered.
        dialog.nextButton()->click();
        QCOMPARE(prompts.requests()[0].title, QString("Open map image file..."));
        QCOMPARE(prompts.requests()[0].filter, QString("JPEG file (*.jpg)"));
        QVERIFY(!settings->contains("Last Map Image Path"));
        QVERIFY(dialog.isVisible());

        prompts.path(file);
        // This chooser returns the file. The image is then read on its drive, so the test waits
        // until reading ends.
        dialog.nextButton()->click();
        // Read on the image's drive: taken once that answered.
        QVERIFY(KorvelTest::waitFor([&] { return !dialog.isReading(); }));
        // The folder is remembered even when the image is then refused.
        QCOMPARE(settings->value("Last Map Image Path").toString(), folder);
        // An accepted image raises only the two chooser requests and closes with choice 2. A
        // refused one adds a third, error prompt and leaves choice 0.
        if (message.isEmpty()) {
            QCOMPARE(prompts.requests().size(), 2);
            QVERIFY(!dialog.isVisible());
            QCOMPARE(dialog.getChoice(), 2);
            QCOMPARE(dialog.getMapName(), file);
        } else {
            QCOMPARE(prompts.requests().size(), 3);
            // The prompt title names the reason, for example "Image too small" for a 399 side.
            QCOMPARE(prompts.requests()[2].title, message);
            QCOMPARE(prompts.requests()[2].iconPath, QString(":/icons/80/error"));
            // A picture that cannot be read says why.
            if (!size.isValid())
                QVERIFY2(prompts.requests()[2].text.endsWith(file + ": Unsupported image format"),
                         qPrintable(prompts.requests()[2].text));
            // A refused image leaves the dialog open for another choice.
            QVERIFY(dialog.isVisible());
            QCOMPARE(dialog.getChoice(), 0);
            // The next chooser starts in the remembered folder.
            prompts.cancel();
            dialog.nextButton()->click();
            // The fourth request is the next chooser, which opens in the folder remembered from
            // the refused image.
            QCOMPARE(prompts.requests()[3].directory, folder);
        }
    }
};

KORVEL_TEST_MAIN(TestMapDialogs)
#include "test_mapdialogs.moc"
