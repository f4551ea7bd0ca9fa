/*
 * Tests THMain, the thermal editor window, over projects that makeProject writes to disk. The
 * areas covered are opening images into the view and side panels, drawing and renumbering marks,
 * scale modes, saving and single-image export. Opening, saving and exporting finish on a drive's
 * thread. The tests therefore wait on isOpeningImage, isSaving and isExporting through
 * KorvelTest::waitFor. HeldStep or a stopped exFAT mount keeps a save pending, to check what
 * becomes of changes and second saves made meanwhile. PromptScript records each message and file
 * dialog request and returns scripted answers.
 */
#include <QAction>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <cerrno>
#include <cstring>

#include "core/data.h"
#include "core/drive/drivenotice.h"
#include "core/drive/drivework.h"
#include "core/drivewrites.h"
#include "core/waitline.h"
#include "support/aragen.h"
#include "support/exfatmount.h"
#include "support/heldstep.h"
#include "support/linkedfolder.h"
#include "support/testkit.h"
#include "thermal/editor/thbottom.h"
#include "thermal/editor/thmain.h"
#include "thermal/editor/thright.h"
#include "thermal/project/thdata.h"
#include "thermal/project/thermalpaths.h"
#include "thermal/project/thprojectfile.h"
#include "thermal/view/thermalpoint.h"
#include "thermal/view/thermalrectangle.h"
#include "thermal/view/thhistogramm.h"
#include "thermal/view/thscale.h"
#include "thermal/view/thscaleall.h"
#include "thermal/view/thview.h"

namespace {

// A saved project "name" of two 64 x 48 images: the first with two points
// and a rectangle, the second a damaged copy.
void makeProject(THData &project, const QString &name)
{
    QDir().mkpath(ThermalPaths::imageFolderPath(name));
    project.projectFile = ThermalPaths::projectFilePath(name);
    project.projectName = name;
    project.imageFolder = ThermalPaths::imageFolderPath(name);
    // The first image is appended with 7000 and 7600; after opening, the view reports 7000 as its
    // scale minimum. The second image is appended with zeros.
    project.appendImage("good.ara", true, 7000, 7600, 0);
    project.appendImage("bad.ara", true, 0, 0, 0);
    AraGen::FrameParams p;
    p.width = 64;
    p.height = 48;
    p.gpsWeek = 0;
    p.gpsTimeOfWeek = 0;
    AraGen::writeFile(project.imagePath(0), AraGen::araFile(p, AraGen::scene(64, 48, 2)));
    // A short text in place of a frame, so opening this image fails.
    AraGen::writeFile(project.imagePath(1), "Ss and nothing else");
    // Two points with ids 1 and 3 and one rectangle, all on image 0.
    project.pointLists[0]->append(QPointF(10, 10), 1, 7100, 0);
    project.pointLists[0]->append(QPointF(40, 30), 3, 7200, 2);
    project.rectLists[0]->append(new QRectF(QPointF(5, 5), QPointF(30, 25)));
}

}  // namespace

class TestTHMain : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Data::instance(); }

    void openingImagesFillsEveryPanel()
    {
        THData project;
        makeProject(project, "Editor");
        THMain editor(&project);
        // Until an image is opened, every tool action and the scale button are off.
        QCOMPARE(editor.kind(), OpenKind::Thermal);
        QCOMPARE(editor.projectName(), QStringLiteral("Editor"));
        for (QAction *a : editor.toolActions())
            QVERIFY(!a->isEnabled());
        QVERIFY(!editor.scaleButton()->isEnabled());

        // Selecting the first row opens image 0 and sets project.currentIndex to 0.
        editor.bottomPanel()->list()->setCurrentItem(editor.bottomPanel()->list()->topLevelItem(0));
        // Read on the project's drive: shown once it answered.
        QVERIFY(KorvelTest::waitFor([&] { return !editor.isOpeningImage(); }));
        QCOMPARE(project.currentIndex, 0);
        for (QAction *a : editor.toolActions())
            QVERIFY(a->isEnabled() || !a->isVisible());  // circle and line stay hidden
        // Action 2 is the rectangle tool; rectangleMode checks it further on.
        QVERIFY(editor.toolActions().at(2)->isEnabled());
        QVERIFY(editor.scaleBar()->isEnabled());
        QCOMPARE(editor.view()->imageWidth(), 64);
        QCOMPARE(editor.view()->scaleMin(), 7000);
        QCOMPARE(editor.view()->points().size(), 2);
        QCOMPARE(editor.view()->rectangles().size(), 1);
        QCOMPARE(editor.sidePanel()->idBoxes().size(), 2);
        QCOMPARE(editor.sidePanel()->areasTable()->topLevelItemCount(), 1);
        QCOMPARE(editor.sidePanel()->histogram()->minimum(), 7000);
        QCOMPARE(project.measurementType[0], 2);  // set from the header on opening
        QCOMPARE(project.currentImageSize, QSize(64, 48));
        QCOMPARE(editor.scaleBar()->rangeLow(), -10.0);
        QCOMPARE(editor.scaleBar()->scaleMin(), 7000.0);
        // Opening alone leaves the tab unmodified, even though it rewrote measurementType[0] from
        // the file's header.
        QVERIFY(!editor.isModified());

        // Both id boxes and the area row of image 0 are cleared when the damaged image takes its
        // place.
        editor.openFileIndex(1);  // damaged: no image, tools off, panels refreshed
        QVERIFY(KorvelTest::waitFor([&] { return !editor.isOpeningImage(); }));
        QVERIFY(editor.view()->isNoImage());
        QVERIFY(!editor.toolActions().first()->isEnabled());
        QCOMPARE(project.currentIndex, 1);
        QCOMPARE(editor.sidePanel()->idBoxes().size(), 0);
        QCOMPARE(editor.sidePanel()->areasTable()->topLevelItemCount(), 0);
    }

    void toolsReachTheProject()
    {
        THData project;
        makeProject(project, "Tools");
        THMain editor(&project);
        editor.resize(1000, 700);
        // The window is shown and exposed before any drawing.
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        editor.openFileIndex(0);
        QVERIFY(KorvelTest::waitFor([&] { return !editor.isOpeningImage(); }));
        // Rectangle mode sets the view to mode 2 and checks only the rectangle action.
        editor.rectangleMode();
        QCOMPARE(editor.view()->mode(), 2);
        QVERIFY(editor.toolActions().at(2)->isChecked());
        QVERIFY(!editor.toolActions().at(0)->isChecked());
        // A drawn rectangle: statistics, two pins, project and panels.
        editor.newRectAngle(QPointF(20, 20), QPointF(50, 40));
        // One more rectangle, 1 to 2, and two more points, 2 to 4, for its pins.
        QCOMPARE(project.rectLists[0]->size(), 2);
        QCOMPARE(project.pointLists[0]->size(), 4);
        QCOMPARE(editor.sidePanel()->areasTable()->topLevelItemCount(), 2);
        QCOMPARE(editor.view()->rectangles().last()->id(), 2);
        QVERIFY(editor.isModified());
        // Removes the first rectangle. The one left is renumbered 1 in both the view and the areas
        // table.
        editor.deleteRect(1);
        QCOMPARE(project.rectLists[0]->size(), 1);
        QCOMPARE(editor.view()->rectangles().first()->id(), 1);
        QCOMPARE(editor.sidePanel()->areasTable()->topLevelItem(0)->text(0), QStringLiteral("1"));
        // Renumbering in the panel reaches project and view.
        QSpinBox *box = editor.sidePanel()->idBoxes().at(0);
        box->setValue(3);
        // The new id is passed on once editingFinished is emitted, as when the user leaves the
        // box.
        emit box->editingFinished();
        // Points 1, 3 and the rectangle's pins 2, 4: the former 3 becomes 5.
        QCOMPARE(project.pointLists[0]->ids, QList<int>({3, 5, 2, 4}));
        QCOMPARE(editor.view()->points().at(0)->id(), 3);
        QCOMPARE(editor.view()->points().at(1)->id(), 5);
        // Saving drops the mark: at once, or (false without a reason) once
        // its drive answered.
        QString error;
        editor.save(&error);
        QCOMPARE(error, QString());
        QVERIFY(KorvelTest::waitFor([&] { return !editor.isSaving(); }));
        QVERIFY(!editor.isModified());
        THData back;
        // A fresh THData reopens the saved project and finds the one rectangle left.
        QCOMPARE(back.openProject("Tools"), 100);
        QCOMPARE(back.rectLists[0]->size(), 1);
    }

    // A change made while a save is waited for (the window's timers go on)
    // is not taken for saved: the tab stays modified until the save that
    // follows has written it.
    void changeDuringASaveIsStoredToo()
    {
        THData project;
        makeProject(project, "During");
        THMain editor(&project);
        // The first change, which the first save is to write.
        project.scaleMin[0] = 7100;
        emit editor.dataChanged();
        // Named after the project, the step holds the first save's write until let() is called.
        KorvelTest::HeldStep step("During");
        QString secondError;
        // A zero-delay timer runs on the event loop while the first save is waited for. It makes a
        // second change and a second save, then releases the held step.
        QTimer::singleShot(0, &editor, [&] {
            project.scaleMin[0] = 7300;
            emit editor.dataChanged();
            editor.save(&secondError);
            step.let();
        });
        QString error;
        editor.save(&error);
        QCOMPARE(error, QString());
        // Reached on the drive's thread, which may be after the click returned.
        QVERIFY(KorvelTest::waitFor([&] { return step.held(); }));
        // The wait succeeds only once both saves are over, the tab is unmodified and the file
        // holds the later value, 7300.
        QVERIFY(KorvelTest::waitFor([&] {
            THProjectFileContent stored;
            return !editor.isSaving() && !editor.isModified()
                && THProjectFile::readFile(ThermalPaths::projectFilePath("During"), &stored) == THProjectFile::Ok
                && stored.images.value(0).scaleMin == 7300;
        }));
        QCOMPARE(secondError, QString());
    }

    // A second save asked while the first is under way on the stick (its
    // driver stopped until then) follows it with the project as it is then.
    // Nothing says the save waits before the drive's deadline has passed;
    // once it has (the stick held until the tab says so), the wait is told
    // and then that it was saved. Once both ended nothing is left standing.
    void aSecondSaveOnASlowStickFollowsTheFirst_data()
    {
        // false asks for the second save right after the first; true asks for it only after the
        // wait line says it is waiting.
        QTest::addColumn<bool>("late");
        QTest::newRow("asked while under way") << false;
        QTest::newRow("asked once said to wait") << true;
    }
    void aSecondSaveOnASlowStickFollowsTheFirst()
    {
        QFETCH(bool, late);
        // A 64M exFAT mount. Where none can be made, the test is skipped with the mount's reason.
        KorvelTest::ExfatMount stick(QStringLiteral("64M"));
        if (stick.path().isEmpty())
            QSKIP(qPrintable(stick.reason()));
        QDir().mkpath(ThermalPaths::thermalFolderPath());
        // The thermal folder is linked onto the stick, so the project's files go there.
        KorvelTest::LinkedFolder linked(ThermalPaths::thermalFolderPath(), stick.path() + "/thermal");
        QVERIFY(linked.linked());
        THData project;
        makeProject(project, "Slow");
        THMain editor(&project);
        editor.resize(1000, 700);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        // The window's DriveNotice is checked at the end for any "does not answer" text.
        auto *notice = editor.findChild<DriveNotice *>();
        QVERIFY(notice);

        KorvelTest::PromptScript prompts;
        // As each save ends: the window says it saves as long as one of its
        // saves is under way.
        bool endedEarly = false;
        // Each time a write owned by the editor ends, this checks whether the editor already says
        // it is not saving while DriveWrites still holds a write for it.
        connect(DriveWrites::instance(), &DriveWrites::ended, &editor, [&](QObject *owner) {
            if (owner == &editor && !editor.isSaving() && DriveWrites::pending(&editor))
                endedEarly = true;
        });
        // The stick must be idle before its driver stops, so only the saves below are held.
        QVERIFY(KorvelTest::waitFor([&] { return DriveWork::idle(stick.path()); }));
        QVERIFY2(stick.stopDriver(KorvelTest::kWaitMs), qPrintable(stick.reason()));
        // If a check fails early, the guard resumes the driver, so the mount is not left stopped.
        auto going = qScopeGuard([&stick] { stick.continueDriver(); });
        QElapsedTimer clock;
        clock.start();
        project.scaleMin[0] = 7100;
        emit editor.dataChanged();
        QString error, secondError;
        editor.save(&error);
        QVERIFY(editor.isSaving());
        if (late)
            QVERIFY(KorvelTest::waitFor([&] { return editor.waitLine()->isWaiting(); }));
        project.scaleMin[0] = 7300;
        emit editor.dataChanged();
        editor.save(&secondError);
        // The wait line's text and the elapsed time are read right after the second save, while
        // the driver is still stopped.
        const QString said = editor.waitLine()->text();
        const qint64 saidAt = clock.elapsed();
        stick.continueDriver();
        // Ended: the file is read as the window says it is saved.
        QVERIFY(KorvelTest::waitFor([&] { return !editor.isSaving(); }));
        QVERIFY2(!endedEarly, "said saved while a save of it was under way");
        if (late)
            QCOMPARE(said, QString("Saving \"Slow\" waits for the drive."));
        else
            QVERIFY2(said.isEmpty() || saidAt >= DriveWork::kDeadlineMs, qPrintable(said));
        QCOMPARE(error, QString());
        QCOMPARE(secondError, QString());
        THProjectFileContent stored;
        QCOMPARE(THProjectFile::readFile(ThermalPaths::projectFilePath("Slow"), &stored), THProjectFile::Ok);
        // 7300 is the value changed after the first save, so the second save wrote the project as
        // it was then.
        QCOMPARE(stored.images.value(0).scaleMin, 7300);
        QVERIFY(!editor.isModified());
        QVERIFY2(!editor.waitLine()->isWaiting(), qPrintable(editor.waitLine()->text()));
        if (late)
            QCOMPARE(editor.waitLine()->text(), QString("\"Slow\" was saved."));
        QVERIFY2(!notice->text().contains("does not answer"), qPrintable(notice->text()));
        // No message box was raised for either save.
        QVERIFY(prompts.requests().isEmpty());
    }

    // A save that fails while a second one waits: the failure is told
    // once, and the second save still writes the project as it is then,
    // whether the failure came while the first was waited for or after
    // the drive was said not to answer. The second was not saved when
    // asked (it followed the first).
    void aSaveAfterAFailedOneIsWritten_data()
    {
        QTest::addColumn<bool>("late");
        QTest::newRow("failed within the moment") << false;
        QTest::newRow("failed once said to wait") << true;
    }
    void aSaveAfterAFailedOneIsWritten()
    {
        QFETCH(bool, late);
        THData project;
        makeProject(project, "Failing");
        THMain editor(&project);
        KorvelTest::PromptScript prompts;
        KorvelTest::HeldStep step("Failing");
        QString error, secondError;
        // Starts true, so the check further on proves that save returned false.
        bool secondSaved = true;
        // Makes a change, asks for the second save and records its result. It then makes the held
        // step, which is the first save's write, fail with ENOSPC.
        const auto second = [&] {
            project.scaleMin[0] = 7300;
            emit editor.dataChanged();
            secondSaved = editor.save(&secondError);
            step.fail(ENOSPC);
        };
        if (!late)
            QTimer::singleShot(0, &editor, second);
        project.scaleMin[0] = 7100;
        emit editor.dataChanged();
        // The first save returns false with an empty error: its result comes later.
        QVERIFY(!editor.save(&error));
        if (late) {
            QVERIFY(KorvelTest::waitFor([&] { return editor.waitLine()->isWaiting(); }));
            second();
        }
        QVERIFY(KorvelTest::waitFor([&] { return step.held() && !editor.isSaving(); }));
        QVERIFY(!secondSaved);
        QCOMPARE(error, QString());
        QCOMPARE(secondError, QString());
        // Two saves were asked, but the one failure is told in a single "Save Project" message
        // that carries the system text for ENOSPC.
        QCOMPARE(prompts.requests().size(), 1);
        QCOMPARE(prompts.requests().first().title, QString("Save Project"));
        QVERIFY2(prompts.requests().first().text.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))),
                 qPrintable(prompts.requests().first().text));
        THProjectFileContent stored;
        QCOMPARE(THProjectFile::readFile(ThermalPaths::projectFilePath("Failing"), &stored), THProjectFile::Ok);
        // The second save still wrote its value, 7300, after the first failed.
        QCOMPARE(stored.images.value(0).scaleMin, 7300);
        QVERIFY(!editor.isModified());
        QVERIFY(!editor.waitLine()->isWaiting());
    }

    void scaleModes()
    {
        KorvelTest::PromptScript script;
        THData project;
        makeProject(project, "Scales");
        THMain editor(&project);
        editor.openFileIndex(0);
        QVERIFY(KorvelTest::waitFor([&] { return !editor.isOpeningImage(); }));
        // x is the image's minimum and y its maximum.
        const QPoint mm = editor.view()->getImageMinMax();
        // Display limits inside the image range: deep asks nothing.
        editor.view()->setScaleMinMax(mm.x() + 10, mm.y() - 10);
        editor.deepScale();
        QCOMPARE(script.requests().size(), 0);
        QCOMPARE(editor.scaleButton()->text(), QStringLiteral("Deep Scale"));
        // Deep scale puts the bar's low end 10 below the image minimum. With a minimum of 7000,
        // that would be 6990.
        QCOMPARE(editor.scaleBar()->rangeLow(), double(mm.x() - 10));
        // Outside: the question; No keeps the range and shows "Full Scale".
        editor.fullScale();
        // Full scale first, then a minimum 100 below the image's, so deep scale must ask.
        editor.view()->setScaleMinMax(mm.x() - 100, mm.y());
        script.button(QMessageBox::No);
        editor.deepScale();
        QCOMPARE(script.requests().last().title, QStringLiteral("Current setting out or range"));
        QCOMPARE(editor.scaleButton()->text(), QStringLiteral("Full Scale"));
        // No keeps full scale, and the bar's low end is back at -10, as after opening.
        QCOMPARE(editor.scaleBar()->rangeLow(), -10.0);
        script.button(QMessageBox::Yes);
        editor.deepScale();
        // Yes autoscales to the image range before deep scale, so the bar's high end is the image
        // maximum plus 10.
        QCOMPARE(editor.view()->scaleMin(), mm.x());  // autoscaled first
        QCOMPARE(editor.scaleBar()->rangeHigh(), double(mm.y() + 10));

        // The limits 1 and 2 are replaced by autoScale with the image minimum and maximum, which
        // are also stored for image 0 in the project.
        editor.view()->setScaleMinMax(1, 2);
        editor.autoScale();
        QCOMPARE(QPoint(editor.view()->scaleMin(), editor.view()->scaleMax()), mm);
        QCOMPARE(project.scaleMin[0], mm.x());

        // Answers the THScaleAll dialog that enterScale opens: it enters minimum 25 and maximum 20
        // and clicks OK.
        KorvelTest::whenModal([](QWidget *w) {
            auto *dialog = qobject_cast<THScaleAll *>(w);
            QVERIFY(dialog);
            // The image is high resolution: the temperature page.
            dialog->findChild<QDoubleSpinBox *>("minTemperature")->setValue(25);
            dialog->findChild<QDoubleSpinBox *>("maxTemperature")->setValue(20);
            dialog->okclicked();
        });
        editor.enterScale();
        QCOMPARE(editor.view()->scaleMin(), 7328);
        QCOMPARE(editor.scaleBar()->scaleMax(), 7453.0);

        script.button(QMessageBox::No);
        // No leaves image 1 at the 0 makeProject gave it. Yes copies image 0's 7328 and 7453 to
        // it.
        editor.allScale();
        QCOMPARE(project.scaleMin[1], 0);
        script.button(QMessageBox::Yes);
        editor.allScale();
        QCOMPARE(script.requests().last().title, QStringLiteral("Confirm operation"));
        QCOMPARE(project.scaleMin[1], 7328);
        QCOMPARE(project.scaleMax[1], 7453);
    }

    void singleExportNamesAndTags_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("written");
        QTest::addColumn<bool>("tags");
        QTest::newRow("ppm without extension") << "a" << "PPM - Portable Pixmap (*.ppm)" << "a.ppm" << false;
        QTest::newRow("ppm kept") << "b.ppm" << "PPM - Portable Pixmap (*.ppm)" << "b.ppm" << false;
        // A typed extension is kept when it matches the filter in any case, so "c.JPG" stays as
        // typed.
        QTest::newRow("upper-case JPG") << "c.JPG" << "JPG - JPEG File Interchange Format (*.jpg)" << "c.JPG" << true;
        // ".jpeg" is not the filter's ".jpg", so ".jpg" is appended. Only the JPG and TIF rows
        // expect tags.
        QTest::newRow("jpeg gets jpg") << "d.jpeg" << "JPG - JPEG File Interchange Format (*.jpg)" << "d.jpeg.jpg" << true;
        QTest::newRow("tif") << "e" << "TIF - Tagged Image File Format (*.tif)" << "e.tif" << true;
        QTest::newRow("png") << "f" << "PNG - Portable Network Graphics (*.png)" << "f.png" << false;
    }
    void singleExportNamesAndTags()
    {
        QFETCH(QString, typed);
        QFETCH(QString, filter);
        QFETCH(QString, written);
        QFETCH(bool, tags);
        THData project;
        // The project name carries the written name, so each row gets its own folders.
        makeProject(project, "Single" + written);
        THMain editor(&project);
        editor.openFileIndex(0);
        QVERIFY(KorvelTest::waitFor([&] { return !editor.isOpeningImage(); }));
        const QString dir = KorvelTest::home()->path() + "/single";
        QDir().mkpath(dir);
        KorvelTest::PromptScript script;
        Prompt::Request asked;
        // Records the request and answers with the typed path and chosen filter.
        script.handler([&](const Prompt::Request &rq) -> Prompt::Answer {
            asked = rq;
            Prompt::Answer a;
            a.paths << dir + "/" + typed;
            a.selectedFilter = filter;
            return a;
        });
        editor.exportFile();
        QVERIFY(KorvelTest::waitFor([&] { return !editor.isExporting(); }));
        QCOMPARE(asked.title, QStringLiteral("Export to Image"));
        QVERIFY(asked.filter.startsWith("JPG - JPEG File Interchange Format (*.jpg);;PNG"));
        // The dialog is told not to confirm overwrites; the editor asks on its own, as checked
        // below.
        QVERIFY(asked.options & QFileDialog::DontConfirmOverwrite);
        const QString path = dir + "/" + written;
        QVERIFY(QFile::exists(path));
        QCOMPARE(QImage(path).size(), QSize(64, 48));
        // The folder of the last export is stored in the settings.
        QCOMPARE(Data::instance()->settings()->value("Last Thermal Editor Export Path").toString(), dir);
        // Runs only when exiftool is on the PATH. The maker tag matches the expected string for
        // the tagged formats only, and those formats get a fixed ModifyDate.
        if (!QStandardPaths::findExecutable("exiftool").isEmpty()) {
            QProcess tool;
            tool.start(QStandardPaths::findExecutable("exiftool"), {"-j", "-n", "-Make", "-ModifyDate", path});
            tool.waitForFinished(KorvelTest::kWaitMs);
            const QJsonObject o = QJsonDocument::fromJson(tool.readAllStandardOutput()).array().at(0).toObject();
            QCOMPARE(o.value("Make").toString() == QLatin1String("FLIR"), tags);
            if (tags)
                QCOMPARE(o.value("ModifyDate").toString(), QStringLiteral("1980:01:06 00:00:00"));
        }
        // Existing file: No keeps it, Yes overwrites.
        QFile::resize(path, 10);
        // This handler does not capture, so asked keeps the first request.
        script.handler([&](const Prompt::Request &) -> Prompt::Answer {
            Prompt::Answer a;
            a.paths << dir + "/" + typed;
            a.selectedFilter = filter;
            return a;
        });
        script.button(QMessageBox::No);
        editor.exportFile();
        QVERIFY(KorvelTest::waitFor([&] { return !editor.isExporting(); }));
        QCOMPARE(script.requests().last().text, QStringLiteral("File already exists."));
        // No leaves the existing file at 10 bytes.
        QCOMPARE(QFileInfo(path).size(), 10);
        QFile::remove(path);
    }

    void failedSingleExportIsReported()
    {
        THData project;
        makeProject(project, "Unwritable");
        THMain editor(&project);
        editor.openFileIndex(0);
        QVERIFY(KorvelTest::waitFor([&] { return !editor.isOpeningImage(); }));
        KorvelTest::PromptScript script;
        // The folder does not exist, so writing fails.
        const QString target = KorvelTest::home()->path() + "/no/such/folder/x.jpg";
        script.path(target);
        editor.exportFile();
        QVERIFY(KorvelTest::waitFor([&] { return !editor.isExporting(); }));
        QCOMPARE(script.requests().last().title, QStringLiteral("Export failed"));
        // The file and the reason follow the message (a folder that is not
        // there reads as a drive gone).
        QCOMPARE(script.requests().last().text,
                 QStringLiteral("The image could not be saved to %1.<br><br>%1: the drive was removed or the folder "
                                "is gone (%2)")
                     .arg(target, QString::fromLocal8Bit(strerror(ENOENT))));
        script.cancel();
        editor.exportFile();  // cancelled: nothing more
        // Three requests in all: the first export's dialog and its failure message, then the
        // cancelled second dialog and nothing after it.
        QCOMPARE(script.requests().size(), 3);
    }

    void filterFollowsTheWriter()
    {
        // exportFilter lists JPG first; PNG appears only when QImageWriter supports it.
        const QString filter = THMain::exportFilter();
        QVERIFY(filter.startsWith("JPG - JPEG File Interchange Format (*.jpg)"));
        QCOMPARE(filter.contains("PNG - Portable Network Graphics (*.png)"),
                 QImageWriter::supportedImageFormats().contains("png"));
        QVERIFY(!filter.contains("EPS"));  // no writer for it here
        // The extension comes from a filter's "(*.tga)" pattern or from a bare name such as "xpm".
        // "GIF" gives none.
        QCOMPARE(THMain::extensionForFilter("TGA - Targa Image File (*.tga)"), QStringLiteral(".tga"));
        QCOMPARE(THMain::extensionForFilter("xpm"), QStringLiteral(".xpm"));
        QVERIFY(THMain::extensionForFilter("GIF").isEmpty());
    }
};

KORVEL_TEST_MAIN(TestTHMain)
#include "test_thmain.moc"
