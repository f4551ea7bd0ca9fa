// File actions of the program's windows on a stick whose driver stops:
// the placemarks' save as their editor closes, a photo-tagger project's
// export from the Database tab, the export dialog's ContextCapture, CSV,
// PhotoScan and Pix4D exports, the thermal image export, the Vardeck
// export, the waypoint template's save, the waypoint file read for an
// import and the image of a new plan. The window keeps answering, says the
// drive does not answer, and tells the result once the drive answers; a
// flying plan's Stop reaches the aircraft meanwhile.
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLoggingCategory>
#include <QMap>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <quazip/quazip.h>

#include <functional>
#include <memory>

#include "../phototagger/jpegdamage.h"
#include "../phototagger/ptfixtures.h"
#include "../planner/linkfixture.h"
#include "app/mainwindow.h"
#include "core/data.h"
#include "core/drive/drivenotice.h"
#include "core/drivewrites.h"
#include "core/listviewmod.h"
#include "core/placemarks.h"
#include "database/dbmain.h"
#include "database/dbphototagger.h"
#include "maps/acquisition/gmmain.h"
#include "maps/acquisition/gmmap.h"
#include "maps/acquisition/newwaypoint.h"
#include "maps/acquisition/pmmain.h"
#include "maps/wpdata.h"
#include "maps/wpimport.h"
#include "phototagger/ptdata.h"
#include "phototagger/ui/ptexport.h"
#include "phototagger/window/ptmain.h"
#include "planner/wpmain.h"
#include "planner/wptoolline.h"
#include "support/aciaircraft.h"
#include "support/aragen.h"
#include "support/exfatmount.h"
#include "support/heldstep.h"
#include "support/maprecord.h"
#include "support/stickhang.h"
#include "support/testkit.h"
#include "thermal/editor/thmain.h"
#include "thermal/project/thdata.h"
#include "thermal/project/thermalpaths.h"

namespace {

using KorvelTest::PromptScript;
using KorvelTest::waitFor;

template <typename T>
T *child(QObject *parent, const QString &name)
{
    return parent->findChild<T *>(name);
}

// A row of a table split among the test's parts (SHARDS in CMakeLists.txt).
template <typename... Values>
void splitRow(int &index, const char *name, const Values &...values)
{
    if (KorvelTest::ownsRow(index++))
        (QTest::newRow(name) << ... << values);
}

bool writeThermalProject(const QString &name)
{
    QDir().mkpath(ThermalPaths::imageFolderPath(name));
    THData project;
    project.projectFile = ThermalPaths::projectFilePath(name);
    project.imageFolder = ThermalPaths::imageFolderPath(name);
    project.appendImage("a.ara", true, 7000, 7600, 2);
    AraGen::FrameParams p;
    p.width = 16;
    p.height = 12;
    AraGen::writeFile(project.imagePath(0), AraGen::araFile(p, AraGen::scene(16, 12, 1)));
    return project.saveCurrentProject();
}

// A stored map "North", 640 x 480 pixels over 0.01 degree from 11.0 E, 48.0 N.
bool storeMap()
{
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(QColor(70, 110, 60));
    const QList<double> values = {11.0, 48.01, 11.01, 48.01, 11.0, 48.0, 11.01, 48.0, 11.005, 48.005, 744.0, 1113.0};
    return Data::instance()->saveMapImage(image, KorvelTest::mapRecord("North", "test", values));
}

// With KORVEL_SHOTS set, under Xvfb: the screen as a PNG, taken by a process
// of its own while the window's thread goes on.
void shoot(const QString &name)
{
    const QString folder = qEnvironmentVariable("KORVEL_SHOTS");
    if (folder.isEmpty() || QGuiApplication::platformName() != "xcb")
        return;
    QProcess import;
    import.start(QStringLiteral("import"), {"-window", "root", folder + "/" + name + ".png"});
    waitFor([&] { return import.state() == QProcess::NotRunning; });
}

// The texts of the message boxes shown (choosers have none).
QStringList messages(const PromptScript &script)
{
    QStringList texts = script.texts();
    texts.removeAll(QString());
    return texts;
}

void clickRow(QAbstractItemView *view, int row)
{
    const QRect r = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
}

// A page of the photo tagger's export dialog: its index, the file it
// writes, where the photos go beside it, and how its file reads once written.
struct ExportPage {
    int index = 0;
    QString kind, browse, file, photos;
    std::function<bool(const QString &)> written;
};

QMap<QString, ExportPage> exportPages()
{
    const auto contains = [](const char *text) {
        return [text](const QString &file) { return KorvelTest::fileBytes(file).contains(text); };
    };
    const auto zipped = [](const QString &file) {
        QuaZip zip(file);
        return zip.open(QuaZip::mdUnzip) && zip.getFileNameList() == QStringList("doc.xml");
    };
    return {
        {"ContextCapture export",
         {3, "ContextCapture", "ccBrowse", "site.xml", "site_images", contains("<ImagePath>site_images/IMG_2.JPG</ImagePath>")}},
        {"CSV export", {0, "CSV", "csvBrowse", "site.csv", ".", contains(";IMG_2.JPG;")}},
        {"PhotoScan export", {1, "PhotoScan", "pszBrowse", "site.psz", ".", zipped}},
        {"Pix4D export", {2, "Pix4D", "pix4dBrowse", "site.csv", ".", contains("\nIMG_2.JPG ")}},
    };
}

// One action of the table: its window, what the user does, and what must
// stand once the drive answered.
struct Action {
    std::unique_ptr<QWidget> owned;
    QWidget *window = nullptr;
    std::function<void()> act;
    std::function<bool()> done;      // the result is there and told
    std::function<QString()> state;  // what is there instead, for a failure
};

}  // namespace

class TestFileActions : public QObject {
    Q_OBJECT
    std::unique_ptr<KorvelTest::ExfatMount> m_stick;

    KorvelTest::ExfatMount &stick()
    {
        if (!m_stick)
            m_stick = std::make_unique<KorvelTest::ExfatMount>(QStringLiteral("64M"));
        return *m_stick;
    }

    // Sets up the action named; folders it needs are made on the stick.
    void prepare(const QString &name, Action &a, PromptScript &script, std::vector<std::shared_ptr<void>> &keep)
    {
        const QString on = stick().path();
        if (name == "placemarks") {
            keep.push_back(std::make_shared<KorvelTest::MapsOn>(on + "/Maps"));
            QVERIFY(waitFor([] { return Data::instance()->placemarksRead(); }));
            auto *w = new MainWindow;
            a.owned.reset(w);
            a.window = w;
            const QString file = Data::instance()->placemarksPath();
            KorvelTest::whenModal([](QWidget *modal) {
                if (!qobject_cast<PMMain *>(modal))
                    return;
                auto *group = new QStandardItem("Harbour");
                group->setData(QStringLiteral("0"), Placemarks::KindRole);
                group->setData(QStringLiteral("0"), Placemarks::LonRole);
                group->setData(QStringLiteral("0"), Placemarks::LatRole);
                group->setData(QStringLiteral("0"), Placemarks::PathRole);
                Data::instance()->placemarkModel()->appendRow(group);
                modal->close();
            });
            // The editor's own loop: queued, so the stop is watched meanwhile.
            a.act = [w] { QTimer::singleShot(0, w, [w] { w->action("Placemarks")->trigger(); }); };
            a.done = [file, &script] {
                return KorvelTest::fileBytes(file).startsWith("Harbour|0|") && messages(script).isEmpty();
            };
            a.state = [file, &script] { return QString::fromUtf8(KorvelTest::fileBytes(file)) + messages(script).join('|'); };
        } else if (name == "photo-tagger export") {
            keep.push_back(std::make_shared<KorvelTest::HarlekOn>(on + "/Harlek"));
            PTFixture::project("Survey", {PTFixture::tag(""), PTFixture::tag("")});
            auto *db = new DBMain;
            a.owned.reset(db);
            a.window = db;
            DBPhotoTagger *page = db->photoTaggerPage();
            page->setData("Survey");
            db->pages()->setCurrentIndex(DBMain::PhotoTaggerPage);
            QVERIFY(waitFor([page] { return !page->isReading(); }));
            auto shown = std::make_shared<int>(0);
            KorvelTest::whenModal([shown](QWidget *modal) {
                if (qobject_cast<PTExport *>(modal)) {
                    ++*shown;
                    modal->close();
                }
            });
            a.act = [page] { page->button("Export")->click(); };
            a.done = [shown, &script] { return *shown == 1 && messages(script).isEmpty(); };
            a.state = [shown, &script] { return QString("dialogs %1; ").arg(*shown) + messages(script).join('|'); };
        } else if (name.endsWith(" export") && exportPages().contains(name)) {
            // The export dialog's pages: each copies the photos and writes its file on the stick.
            const ExportPage page = exportPages().value(name);
            const QString folder = PTFixture::project("Survey", {PTFixture::tag("IMG_1.JPG"), PTFixture::tag("IMG_2.JPG")});
            QVERIFY(PTFixture::photo(folder + "/IMG_1.JPG", 64, 48));
            QVERIFY(PTFixture::photo(folder + "/IMG_2.JPG", 64, 48));
            auto data = std::make_shared<PTData>();
            keep.push_back(data);
            QCOMPARE(data->loadProject("Survey"), 120);
            auto *dlg = new PTExport(data.get());
            a.owned.reset(dlg);
            a.window = dlg;
            child<QComboBox>(dlg, "exportType")->setCurrentIndex(page.index);
            const QString target = on + "/" + page.file;
            script.path(target);
            child<QPushButton>(dlg, page.browse)->click();
            script.clear();
            a.act = [dlg] { child<QPushButton>(dlg, "export")->click(); };
            const QString photo = on + "/" + page.photos + "/IMG_2.JPG";
            a.done = [page, target, photo, &script] {
                return script.requests().size() == 1
                       && script.requests().first().title == page.kind + " export successful!"
                       && page.written(target) && QFileInfo(photo).size() > 0;
            };
            a.state = [&script] { return messages(script).join('|'); };
        } else if (name == "thermal image export") {
            QVERIFY(writeThermalProject("Shown"));
            auto project = std::make_shared<THData>();
            keep.push_back(project);
            QCOMPARE(project->openProject("Shown"), 100);
            auto *tab = new THMain(project.get());
            a.owned.reset(tab);
            a.window = tab;
            tab->openFileIndex(0);
            QVERIFY(waitFor([tab] { return !tab->isOpeningImage(); }));
            const QString target = on + "/frame.jpg";
            QVERIFY(KorvelTest::putFileBytes(target, "old"));
            a.act = [tab, target, &script] {
                script.path(target).button(QMessageBox::Yes);
                tab->exportFile();
            };
            a.done = [target, &script] {
                return KorvelTest::fileBytes(target).startsWith("\xFF\xD8")
                       && messages(script) == QStringList("File already exists.");
            };
            a.state = [target, &script] { return QString::fromLatin1(KorvelTest::fileBytes(target).left(8).toHex()) + " " + messages(script).join('|'); };
        } else if (name == "Vardeck export") {
            QVERIFY(storeMap());
            auto *w = new MainWindow;
            a.owned.reset(w);
            a.window = w;
            QMetaObject::invokeMethod(w, "openMap",
                                      Q_ARG(QString, Data::instance()->orthoMapPath() + "/North.jpg"));
            QVERIFY(waitFor([w] { return qobject_cast<WPMain *>(w->tabs()->currentWidget()); }));
            auto *plan = qobject_cast<WPMain *>(w->tabs()->currentWidget());
            plan->addWP(WPFixture::Typed().at({11.004, 48.005}).height(20).pictures(1).type(0));
            const QString target = on + "/export.znp";
            a.act = [w, target, &script] {
                script.path(target);
                w->action("Export Vardeck project")->trigger();
            };
            a.done = [target, &script] {
                if (script.requests().isEmpty() || script.requests().last().title != "Project exported!")
                    return false;
                QuaZip zip(target);
                return zip.open(QuaZip::mdUnzip) && zip.getFileNameList().contains("project.json");
            };
            a.state = [&script] { return messages(script).join('|'); };
        } else if (name == "template save") {
            auto *dlg = new WPImport(nullptr);
            a.owned.reset(dlg);
            a.window = dlg;
            const QString target = on + "/template.csv";
            QVERIFY(KorvelTest::putFileBytes(target, "old"));
            a.act = [dlg, target, &script] {
                script.path(target);
                dlg->saveTemplate(2);
            };
            a.done = [target, &script] {
                const QByteArray bytes = KorvelTest::fileBytes(target);
                return bytes.startsWith("Longitude;") && bytes == KorvelTest::fileBytes(":/WP_template_Steerwise.csv")
                       && messages(script).isEmpty();
            };
            a.state = [target, &script] {
                return QString("%1 of %2 bytes; ").arg(KorvelTest::fileBytes(target).size())
                           .arg(KorvelTest::fileBytes(":/WP_template_Steerwise.csv").size())
                       + messages(script).join('|');
            };
        } else if (name == "waypoint file read") {
            auto *dlg = new WPImport(nullptr);
            a.owned.reset(dlg);
            a.window = dlg;
            const QString file = on + "/route.csv";
            QVERIFY(KorvelTest::putFileBytes(file, "Type;Longitude;Latitude;Height;Heading;Camera pitch;Velocity\n"
                                                   "S;11.002;48.005;10;90;-45;2.5\n"));
            a.act = [dlg, file, &script] {
                script.path(file);
                dlg->openFile();
            };
            a.done = [dlg] { return dlg->validLabel()->text() == "Yes (Korvel Zephrin CSV File)"; };
            a.state = [dlg] { return dlg->validLabel()->text(); };
        } else if (name == "new plan's image") {
            const QString image = on + "/aerial.jpg";
            QImage picture(400, 420, QImage::Format_RGB32);
            picture.fill(QColor(90, 120, 80));
            QVERIFY(picture.save(image, "JPEG"));
            QVERIFY(KorvelTest::putFileBytes(on + "/aerial.ini", "[Top_Left]\nLatitude=48.01\nLongitude=11.0\n"
                                                                "[Bottom_Right]\nLatitude=48.0\nLongitude=11.01\n"));
            // The dialog shown as it is in its own loop (exec) from New Flightplan.
            auto *dialog = new NewWaypoint;
            a.owned.reset(dialog);
            a.window = dialog;
            a.act = [dialog, image, &script] {
                clickRow(dialog->startList(), 2);
                script.path(image);
                dialog->nextButton()->click();
            };
            // The window that geo-references it reads no file: it takes the image read.
            auto geoRef = std::make_shared<std::unique_ptr<GMMain>>();
            a.done = [dialog, geoRef] {
                if (dialog->isVisible() || dialog->getChoice() != NewWaypoint::ImageFile)
                    return false;
                if (!*geoRef)
                    geoRef->reset(new GMMain(dialog->image()));
                // The corners come from the image's sidecar.
                return (*geoRef)->isValid() && (*geoRef)->map()->image().size() == QSize(400, 420)
                       && (*geoRef)->map()->pin2Position() == QPointF(400, 420);
            };
            a.state = [dialog, &script] {
                QStringList asked;
                for (const Prompt::Request &rq : script.requests())
                    asked << rq.title;
                return QString("choice %1; asked: ").arg(dialog->getChoice()) + asked.join('|');
            };
        }
    }

private slots:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
        Data::instance();
    }
    void cleanup() { m_stick.reset(); }

    void actionsOnAStickThatHangs_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("stopMs");
        int row = 0;
        // The stop's length outside: each part gets short and long stops
        // alike (inside, one part had every 10 s row).
        for (int ms : {3000, 10000}) {
            for (const char *action : {"placemarks", "photo-tagger export", "ContextCapture export", "CSV export",
                                       "PhotoScan export", "Pix4D export", "thermal image export", "Vardeck export",
                                       "template save", "waypoint file read", "new plan's image"})
                splitRow(row, qPrintable(QString("%1, %2 s").arg(action).arg(ms / 1000)), QString(action), ms);
        }
    }
    void actionsOnAStickThatHangs()
    {
        QFETCH(QString, action);
        QFETCH(int, stopMs);
        if (stick().path().isEmpty())
            QSKIP(qPrintable(stick().reason()));
        auto going = qScopeGuard([this] {
            stick().continueDriver();
            waitFor([] { return !DriveWrites::pending(); });
        });
        PromptScript script;
        std::vector<std::shared_ptr<void>> keep;
        Action a;
        prepare(action, a, script, keep);
        if (QTest::currentTestFailed())
            return;
        a.window->resize(900, 600);
        a.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(a.window));

        // With KORVEL_SHOTS under Xvfb: the window while it says so.
        const QString shot = QString("fileaction-%1").arg(QTest::currentDataTag()).replace(QRegularExpression("[^A-Za-z0-9-]+"), "-");
        const KorvelTest::StickHang hung = KorvelTest::hangUntilSaid(
            stick(), a.window, a.act, [&] { shoot(shot); }, stopMs);
        QVERIFY2(hung.stopped, qPrintable(hung.why));
        qInfo("%s, driver stopped %d ms: %s", qPrintable(action), stopMs, qPrintable(hung.gaps));
        QVERIFY2(hung.maxGapMs < 200, qPrintable(hung.gaps));
        QVERIFY2(hung.noticeShown, qPrintable(a.state()));
        QVERIFY2(waitFor(a.done), qPrintable(a.state()));
        QVERIFY2(waitFor([] { return !DriveWrites::pending(); }), qPrintable(DriveWrites::waiting().join(", ")));
    }

    // The main window's notice while a Vardeck export waits names the
    // drive that does not answer: the stick the map is read from, not the
    // target's folder; of the workspace's folders on the stick, the one
    // written into; the stick itself for its root.
    void mainNoticeNamesTheDriveThatHangs_data()
    {
        QTest::addColumn<bool>("mapOnStick");
        QTest::addColumn<QString>("into");   // the export's folder: "disk", "maps", "root"
        QTest::addColumn<QString>("named");  // the folder named: "map", "maps", "root"
        QTest::newRow("its map read from the stick") << true << "disk" << "map";
        QTest::newRow("written into the workspace's maps") << false << "maps" << "maps";
        QTest::newRow("written into the stick's root") << false << "root" << "root";
    }
    void mainNoticeNamesTheDriveThatHangs()
    {
        if (!KorvelTest::ownsFunction())
            QSKIP("run by another part");
        QFETCH(bool, mapOnStick);
        QFETCH(QString, into);
        QFETCH(QString, named);
        if (stick().path().isEmpty())
            QSKIP(qPrintable(stick().reason()));
        auto going = qScopeGuard([this] {
            stick().continueDriver();
            waitFor([] { return !DriveWrites::pending(); });
        });
        QTemporaryDir disk;
        const QString ws = stick().path() + "/KT";
        // The map stored where it is read from, then the workspace on the stick.
        std::unique_ptr<KorvelTest::MapsOn> maps;
        if (mapOnStick)
            maps = std::make_unique<KorvelTest::MapsOn>(ws + "/maps");
        QVERIFY(storeMap());
        const QString image = Data::instance()->orthoMapPath() + "/North.jpg";
        if (!mapOnStick)
            maps = std::make_unique<KorvelTest::MapsOn>(ws + "/maps");
        KorvelTest::PlansOn plans(ws + "/waypoints");
        KorvelTest::HarlekOn harlek(ws + "/harlek");
        MainWindow w;
        w.resize(900, 600);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QMetaObject::invokeMethod(&w, "openMap", Q_ARG(QString, image));
        QVERIFY(waitFor([&w] { return qobject_cast<WPMain *>(w.tabs()->currentWidget()); }));
        auto *plan = qobject_cast<WPMain *>(w.tabs()->currentWidget());
        plan->addWP(WPFixture::Typed().at({11.004, 48.005}).height(20).pictures(1).type(0));
        const QString target =
            (into == "disk" ? disk.path() : into == "maps" ? Data::instance()->mapPath() : stick().path()) + "/export.znp";
        PromptScript script;
        DriveNotice *notice = nullptr;
        for (DriveNotice *n : w.findChildren<DriveNotice *>())
            if (n->isOneLine())
                notice = n;
        QVERIFY(notice);
        QString told;
        const KorvelTest::StickHang hung = KorvelTest::hangUntilSaid(stick(), &w, [&] {
            script.path(target);
            w.action("Export Vardeck project")->trigger();
        }, [&] {
            if (waitFor([&] { return notice->isVisible() || !stick().driverStopped(); }))
                told = notice->toolTip();
        }, 3000);
        QVERIFY2(hung.stopped, qPrintable(hung.why));
        QCOMPARE(told, DriveNotice::textFor(named == "map"    ? QFileInfo(image).absolutePath()
                                            : named == "maps" ? Data::instance()->mapPath()
                                                              : stick().path()));
        QVERIFY(waitFor([&] { return !script.requests().isEmpty() && script.requests().last().title == "Project exported!"; }));
    }

    // The stick pulled while the photo tagger's CSV export waits for it:
    // told as a drive that is gone, not as missing access rights or a full
    // disk.
    void csvExportOntoAPulledStick()
    {
        if (!KorvelTest::ownsFunction())
            QSKIP("run by another part");
        if (stick().path().isEmpty())
            QSKIP(qPrintable(stick().reason()));
        PromptScript script;
        std::vector<std::shared_ptr<void>> keep;
        Action a;
        prepare("CSV export", a, script, keep);
        a.window->resize(900, 600);
        a.window->show();
        const KorvelTest::StickHang hung = KorvelTest::hangUntilSaid(stick(), a.window, a.act, [&] {
            QVERIFY2(stick().killDriver(), qPrintable(stick().reason()));  // pulled
        }, 3000);
        QVERIFY2(hung.stopped, qPrintable(hung.why));
        QVERIFY(hung.noticeShown);
        QVERIFY(waitFor([&] {
            return !script.requests().isEmpty() && script.requests().last().title.startsWith("Can't");
        }));
        const QString told = script.requests().last().text;
        QVERIFY2(told.startsWith("Path not found.\n" + stick().path() + "\n\nMaybe your external drive is not connected?"),
                 qPrintable(told));
        QVERIFY(a.window->isVisible());  // another file may be chosen
    }

    // The photos on a card that stops while the export reads them (their
    // copy, or the PhotoScan file's look at their EXIF), the target on
    // another drive: the notice names the photos' folder, whose drive holds
    // the export, and Abort ends the copy at once, the card still stopped,
    // taking back what was copied.
    void exportStoppedUnderItsPhotos_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("file");
        int row = 0;
        splitRow(row, "CSV, the photos copied", 0, QString("site.csv"));
        splitRow(row, "PhotoScan, no copy", 1, QString("site.psz"));
    }
    void exportStoppedUnderItsPhotos()
    {
        QFETCH(int, page);
        QFETCH(QString, file);
        if (stick().path().isEmpty())
            QSKIP(qPrintable(stick().reason()));
        auto going = qScopeGuard([this] {
            stick().continueDriver();
            waitFor([] { return !DriveWrites::pending(); });
        });
        KorvelTest::HarlekOn harlek(stick().path() + "/Harlek");
        const QString folder = PTFixture::project(
            "Card", {PTFixture::tag("IMG_1.JPG"), PTFixture::tag("IMG_2.JPG"), PTFixture::tag("IMG_3.JPG")});
        for (const char *name : {"IMG_1.JPG", "IMG_2.JPG", "IMG_3.JPG"})
            QVERIFY(PTFixture::photo(folder + "/" + name, 64, 48));
        PTData data;
        QCOMPARE(data.loadProject("Card"), 120);
        QTemporaryDir out;
        PTExport dlg(&data);
        dlg.resize(900, 600);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        child<QComboBox>(&dlg, "exportType")->setCurrentIndex(page);
        const bool copy = page == 0;
        child<QCheckBox>(&dlg, copy ? "csvCopy" : "pszCopy")->setChecked(copy);
        PromptScript script;
        script.path(out.filePath(file));
        child<QPushButton>(&dlg, copy ? "csvBrowse" : "pszBrowse")->click();
        script.clear();
        const auto stopped = [this] {
            stick().holdStopped();
            return stick().driverStopped();
        };
        const auto noticeNamesTheCard = [&] {
            QLabel *notice = KorvelTest::driveNotice(&dlg);
            return notice && notice->text() == DriveNotice::textFor(folder);
        };
        if (!copy) {
            QVERIFY(waitFor([this] { return DriveWork::idle(stick().path()); }));
            QVERIFY2(stick().stopDriver(3000, 3000 + KorvelTest::kWaitMs), qPrintable(stick().reason()));
            child<QPushButton>(&dlg, "export")->click();
            QVERIFY(waitFor([&] { return noticeNamesTheCard() || !stopped(); }));
            QVERIFY(stopped());
            stick().continueDriver();
            QVERIFY(waitFor([&] { return !script.requests().isEmpty(); }));
            QCOMPARE(script.requests().first().title, QString("PhotoScan export successful!"));
            return;
        }
        // The first photo's copy held: the second is read meanwhile, and
        // the card stops once that read ended, so the third one's read is
        // what waits on it.
        auto held = std::make_unique<KorvelTest::HeldStep>("IMG_1");
        child<QPushButton>(&dlg, "export")->click();
        QVERIFY(waitFor([&] { return held->held(); }));
        QVERIFY(waitFor([this] { return DriveWork::idle(stick().path()); }));
        QVERIFY2(stick().stopDriver(3000, 3000 + KorvelTest::kWaitMs), qPrintable(stick().reason()));
        held->let();
        QVERIFY(waitFor([&] { return noticeNamesTheCard() || !stopped(); }));
        QVERIFY(stopped());
        auto *progress = dlg.findChild<QProgressDialog *>("copyProgress");
        QVERIFY(progress && progress->isVisible());
        progress->findChild<QPushButton *>()->click();
        QVERIFY(waitFor([&] { return !dlg.findChild<QProgressDialog *>("copyProgress") || !stopped(); }));
        QVERIFY2(stopped(), "Abort waited for the card");
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        QVERIFY(dlg.isVisible());
        stick().continueDriver();
        QVERIFY(waitFor([] { return !DriveWrites::pending(); }));
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(script.requests().size(), 0);  // an abort says nothing
    }

    // A photo-tagger project on a stopped stick opens into its tab without
    // a look at its photos: which are damaged came with its read.
    void photoTaggerTabReadsNoFileAsItOpens()
    {
        if (!KorvelTest::ownsFunction())
            QSKIP("run by another part");
        if (stick().path().isEmpty())
            QSKIP(qPrintable(stick().reason()));
        KorvelTest::HarlekOn harlek(stick().path() + "/Harlek");
        QTemporaryDir card;
        const QString cut = card.filePath("cut.jpg");
        QVERIFY(PTFixture::photo(cut, 160, 120, false));
        QVERIFY(PTDamage::cutFile(cut));
        PTFixture::project("Survey", {PTFixture::tag(""), PTFixture::tag("")});
        {
            PTData adding;
            QCOMPARE(adding.loadProject("Survey"), 120);
            QVERIFY(adding.addImage(cut, 1));
            QVERIFY(adding.updateZPTFile());
        }
        QWidget window;
        window.resize(900, 600);
        window.show();
        // A process's first tab loads the map module and the toolkit's
        // plug-ins from the machine's own disk, slow when that disk is
        // busy: opened once while the stick answers, what is timed below
        // is the stick.
        {
            auto *first = new PTData;
            QCOMPARE(first->loadProject("Survey"), 120);
            PTMain warm(first, &window);
            warm.show();
            QVERIFY(QTest::qWaitForWindowExposed(&warm));
            QVERIFY(KorvelTest::waitFor([&] {
                QTreeWidgetItem *item = warm.list()->topLevelItem(1);
                return item && item->foreground(1).color() == QColor(Qt::red);
            }));
        }
        auto *data = new PTData;
        QCOMPARE(data->loadProject("Survey"), 120);
        std::unique_ptr<PTMain> tab;
        const KorvelTest::StickHang hung = KorvelTest::hang(stick(), &window, [&] {
            tab = std::make_unique<PTMain>(data, &window);
            tab->show();
        }, {}, 3000);
        QVERIFY2(hung.stopped, qPrintable(hung.why));
        QVERIFY2(hung.maxGapMs < 200, qPrintable(hung.gaps));
        QTreeWidgetItem *item = tab->list()->topLevelItem(1);
        QCOMPARE(item->text(1), QString("cut.jpg"));
        QCOMPARE(item->foreground(1).color(), QColor(Qt::red));
    }

    // A plan flies on a simulated aircraft while the thermal image export
    // waits for its stopped stick: the plan's Stop reaches the aircraft
    // during the stop.
    void stopReachesTheAircraftWhileAnExportWaits()
    {
        if (!KorvelTest::ownsFunction())
            QSKIP("run by another part");
        if (stick().path().isEmpty())
            QSKIP(qPrintable(stick().reason()));
        auto going = qScopeGuard([this] { stick().continueDriver(); });
        LinkFixture::resetShared();
        QTemporaryDir maps;
        const QString map = WPFixture::writeMap(maps.path());
        KorvelTest::AciAircraft ac;
        QVERIFY(ac.listenTcp());
        ac.autoFly = true;
        ac.flyDelayMs = 100;
        auto h = LinkFixture::aciHandler();
        QVERIFY(LinkFixture::connectAci(h.get(), ac));
        std::unique_ptr<WPMain> plan(LinkFixture::planTab(h.get(), map, 4, 0));
        const auto &s = plan->toolLine()->statusWidgets();
        s.gas->setSounds(std::make_unique<LinkFixture::SilentAlarm>(), std::make_unique<LinkFixture::SilentAlarm>());
        plan->show();
        s.startButton->click();
        QVERIFY(waitFor([&] { return ac.flying(); }));
        ac.autoFly = false;  // held at its waypoint until stopped

        PromptScript script;
        std::vector<std::shared_ptr<void>> keep;
        Action a;
        prepare("thermal image export", a, script, keep);
        a.window->resize(900, 600);
        a.window->show();
        bool reached = false;
        const KorvelTest::StickHang hung = KorvelTest::hangUntilSaid(stick(), a.window, a.act, [&] {
            s.startButton->click();
            reached = waitFor([&] { return !ac.flying() || !stick().driverStopped(); })
                      && !ac.flying() && stick().driverStopped();
        });
        QVERIFY2(hung.stopped, qPrintable(hung.why));
        QVERIFY2(hung.maxGapMs < 200, qPrintable(hung.gaps));
        QVERIFY(hung.noticeShown);
        QVERIFY(reached);
        QVERIFY(s.status->text().contains("Stopped!"));
        QVERIFY2(waitFor(a.done), qPrintable(a.state()));
        plan.reset();
        h.reset();
    }
};

KORVEL_TEST_MAIN(TestFileActions)
#include "test_fileactions.moc"
