// The dialogs that list workspace files to open, with the stick that holds
// the workspace pulled (unmounted) while they show it: confirming an entry
// says the folder is gone, empties the list and chooses nothing.
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTreeWidget>
#include <QtTest>

#include <functional>
#include <memory>

#include "app/ptstartwizard.h"
#include "core/data.h"
#include "core/listviewmod.h"
#include "harleklog/harlekdemo.h"
#include "database/zpx/zpxexportdialog.h"
#include "maps/acquisition/newwaypoint.h"
#include "maps/acquisition/wpopenchoosemap.h"
#include "planner/wpopenfiledialog.h"
#include "support/exfatmount.h"
#include "support/maprecord.h"
#include "support/testkit.h"
#include "thermal/editor/thstartwizard.h"
#include "thermal/project/thdata.h"
#include "thermal/project/thermalpaths.h"

namespace {

// The workspace's folders on the stick for as long as it lives.
class WorkspaceOn {
public:
    // Saves the three current paths, then creates the three folders under root and points Data at
    // them; initWorkspace and updateMapIndex then read the workspace from its new place.
    explicit WorkspaceOn(const QString &root)
    {
        Data *d = Data::instance();
        // The order here is the order the destructor reads back with value(0), value(1) and
        // value(2).
        m_old = QStringList{d->waypointPath(), d->mapPath(), d->harlekSDPath()};
        for (const char *sub : {"/Flightplans", "/Maps", "/Harlek"})
            QDir().mkpath(root + sub);
        d->setWaypointPath(root + "/Flightplans");
        d->setMapPath(root + "/Maps");
        d->setHarlekSDPath(root + "/Harlek");
        d->initWorkspace();
        d->updateMapIndex();
    }
    // Puts the saved paths back and reads the workspace again, so later rows and tests start from
    // the previous workspace even when a QVERIFY returned early inside the scope.
    ~WorkspaceOn()
    {
        Data *d = Data::instance();
        d->setWaypointPath(m_old.value(0));
        d->setMapPath(m_old.value(1));
        d->setHarlekSDPath(m_old.value(2));
        d->initWorkspace();
        d->updateMapIndex();
    }
    // A copy would restore the saved paths a second time when it is destroyed.
    WorkspaceOn(const WorkspaceOn &) = delete;
    WorkspaceOn &operator=(const WorkspaceOn &) = delete;

private:
    QStringList m_old;
};

// One entry of each kind the dialogs list.
bool fillWorkspace()
{
    // Writes one entry of each kind into the workspace and returns false at the first step that
    // fails, so the caller's QVERIFY stops before any dialog opens.
    Data *d = Data::instance();
    QFile plan(d->waypointPath() + "/Plan.zfp");
    // write returns the number of bytes written, and 4 is the length of "plan".
    if (!plan.open(QIODevice::WriteOnly) || plan.write("plan") != 4)
        return false;
    plan.close();
    QImage image(400, 400, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    MapDescription record = KorvelTest::mapRecord(
        "Field", "Test", {11.0, 48.01, 11.02, 48.01, 11.0, 48.0, 11.02, 48.0, 11.01, 48.005, 1486.0, 1112.0});
    if (!d->saveMapImage(image, record))
        return false;
    // The index is read again after saving the image, so the map lists can show "Field", the name
    // chooseMap asks for.
    d->updateMapIndex();
    // The log is written as "Flight", the name exportZpx selects.
    if (!harleklog::writeLog((d->logsPath() + "/Flight").toStdString(),
                             harleklog::shortHop(1750000000000LL, harleklog::DemoSite{})))
        return false;
    if (!QDir().mkpath(d->photoTaggerPath() + "/Tagged"))
        return false;
    THData made;
    // The project's image folder is created before the project is saved.
    if (!QDir().mkpath(ThermalPaths::imageFolderPath("Warm")))
        return false;
    made.projectFile = ThermalPaths::projectFilePath("Warm");
    made.appendImage("x.ara", true, 0, 0, 0);
    return made.saveCurrentProject();
}

// Returns the first visible button whose text matches exactly, or nullptr when no visible button
// matches.
QPushButton *button(QWidget *w, const QString &text)
{
    for (QPushButton *b : w->findChildren<QPushButton *>())
        if (b->text() == text && b->isVisible())
            return b;
    return nullptr;
}

// Adds up the top-level items of every tree in the widget; child items are not counted.
int treeRows(QWidget *w)
{
    int n = 0;
    for (QTreeWidget *tree : w->findChildren<QTreeWidget *>())
        n += tree->topLevelItemCount();
    return n;
}

// A dialog open on its list with an entry picked, the confirm that comes
// after the stick went, and what it chose then.
struct Open {
    // Owns the dialog. The lambdas below hold its raw pointer, so they may be called only while
    // this pointer is still set.
    std::unique_ptr<QDialog> dialog;
    std::function<void()> confirm;
    std::function<bool()> chose;
    std::function<int()> rows;
    QStringList folders;  // the workspace folders said gone
};

using Opener = std::function<Open()>;

// The list is filled while isListing is true. Once it is done, the one entry is picked only when
// the tree holds exactly one.
Open openFlightPlan()
{
    auto *dlg = new WPOpenFileDialog;
    Open o{std::unique_ptr<QDialog>(dlg), [dlg] { dlg->openButton()->click(); },
           [dlg] { return !dlg->name().isEmpty(); }, [dlg] { return treeRows(dlg); },
           {Data::instance()->waypointPath()}};
    dlg->show();
    if (KorvelTest::waitFor([dlg] { return !dlg->isListing(); }) && dlg->tree()->topLevelItemCount() == 1)
        dlg->tree()->setCurrentItem(dlg->tree()->topLevelItem(0));
    return o;
}

// project picks row 1 of the navigation list, and otherwise row 0. Next then leads to the page
// whose tree is named "projectTree" or "logTree".
Open photoTagger(bool project)
{
    auto *w = new PTStartWizard;
    Open o{std::unique_ptr<QDialog>(w), [w] { button(w, "Finish")->click(); },
           [w] { return w->getResult() != PTStartWizard::Nothing; }, [w] { return treeRows(w); },
           {Data::instance()->harlekSDPath()}};
    w->show();
    // When reading the logs does not end in time, the dialog is returned with nothing picked, and
    // the caller's rows check then fails.
    if (!KorvelTest::waitFor([w] { return !w->isReadingLogs(); }))
        return o;
    auto *navi = w->findChild<ListViewMod *>();
    navi->setCurrentIndex(navi->model()->index(project ? 1 : 0, 0));
    button(w, "Next")->click();
    QTreeWidget *tree = w->findChild<QTreeWidget *>(project ? "projectTree" : "logTree");
    if (tree->topLevelItemCount() == 1)
        tree->setCurrentItem(tree->topLevelItem(0));
    return o;
}

Open thermal()
{
    // The wizard gets only a raw pointer. Capturing the shared_ptr in confirm keeps the project
    // alive for as long as the Open lives.
    auto project = std::make_shared<THData>();
    auto *w = new THStartWizard(project.get());
    Open o{std::unique_ptr<QDialog>(w), [w, project] { w->nextButton()->click(); },
           [w] { return !w->getProjectName().isEmpty(); }, [w] { return treeRows(w); },
           {Data::instance()->harlekSDPath()}};
    w->show();
    // Row 1 of the choice list, then nextClicked called directly to reach the project list.
    w->choiceList()->setCurrentIndex(w->choiceList()->model()->index(1, 0));
    w->nextClicked();
    if (KorvelTest::waitFor([w] { return !w->isListing() && w->projectList()->topLevelItemCount() == 1; }))
        w->projectList()->setCurrentItem(w->projectList()->topLevelItem(0));
    return o;
}

Open chooseMap()
{
    // Built with "Field", the map fillWorkspace saved; no row is picked here.
    auto *w = new WPOpenChooseMap({"Field"});
    Open o{std::unique_ptr<QDialog>(w), [w] { button(w, "Select")->click(); },
           [w] { return !w->getMapName().isEmpty(); },
           [w] { return w->findChild<ListViewMod *>()->model()->rowCount(); }, {Data::instance()->mapPath()}};
    w->show();
    return o;
}

Open exportZpx()
{
    auto *w = new ZPXExportDialog;
    // The archive goes into the test's home, not onto the stick, so chose is true only if saving
    // wrote it.
    const QString archive = KorvelTest::home()->path() + "/pulled.zpx";
    Open o{std::unique_ptr<QDialog>(w), [w] { w->saveButton()->click(); },
           [archive] { return QFileInfo::exists(archive); },
           [w] {
               int n = 0;
               for (int i = 0; i < w->tree()->topLevelItemCount(); ++i)
                   n += w->tree()->topLevelItem(i)->childCount();
               return n;
           },
           {Data::instance()->waypointPath(), Data::instance()->mapPath(), Data::instance()->harlekSDPath()}};
    w->show();
    if (KorvelTest::waitFor([w] { return w->isFilled(); }))
        w->selectItem(ZPXExportDialog::LogItem, "Flight");
    w->pathField()->setText(archive);
    // The save button is enabled by hand once the path is set.
    w->saveButton()->setEnabled(true);
    return o;
}

Open newFlightPlanOnMap()
{
    auto *w = new NewWaypoint;
    Open o{std::unique_ptr<QDialog>(w), [w] { w->nextButton()->click(); },
           [w] { return w->getChoice() != NewWaypoint::Nothing; },
           [w] { return w->mapList()->model()->rowCount(); }, {Data::instance()->mapPath()}};
    w->show();
    // Row 1 of the start list, then Next leads to the map list that rows counts.
    w->startList()->setCurrentIndex(w->startList()->model()->index(1, 0));
    w->nextButton()->click();
    return o;
}

}  // namespace

// Needed so that Opener can be a QTest data column and be read with QFETCH.
Q_DECLARE_METATYPE(Opener)

class TestPulledOpen : public QObject {
    Q_OBJECT
private slots:
    // Creates the Data singleton before any row uses it.
    void initTestCase() { Data::instance(); }

    void confirmAfterThePullSaysTheFolderIsGone_data()
    {
        QTest::addColumn<Opener>("open");
        QTest::newRow("Open Flightplan") << Opener(openFlightPlan);
        QTest::newRow("Photo Tagger, open project") << Opener([] { return photoTagger(true); });
        QTest::newRow("Photo Tagger, new project from a log") << Opener([] { return photoTagger(false); });
        QTest::newRow("Thermal Editor, open project") << Opener(thermal);
        QTest::newRow("New Flightplan, open map") << Opener(newFlightPlanOnMap);
        QTest::newRow("Select Map of a flightplan") << Opener(chooseMap);
        QTest::newRow("Export to ZPX") << Opener(exportZpx);
    }
    void confirmAfterThePullSaysTheFolderIsGone()
    {
        QFETCH(Opener, open);
        // A 64M exFAT stick. When it cannot be mounted, its path is empty and the row is skipped
        // with the reason given.
        KorvelTest::ExfatMount stick(QStringLiteral("64M"));
        if (stick.path().isEmpty())
            QSKIP(qPrintable(stick.reason()));
        Open o;
        {
            WorkspaceOn workspace(stick.path() + "/Korvel");
            QVERIFY(fillWorkspace());
            o = open();
            QVERIFY(o.dialog->isVisible());
            QCOMPARE(o.rows() > 0, true);
            QVERIFY(!o.chose());

            // Pulled: the mount point stays behind, empty.
            QVERIFY2(stick.detach(), qPrintable(stick.reason()));
            // Before confirming, each folder the dialog names must be gone, so the confirm meets a
            // missing folder rather than a slow one.
            for (const QString &folder : qAsConst(o.folders))
                QVERIFY(!QFileInfo::exists(folder));
            // The script records any prompt the confirm raises. None is allowed, and the texts of
            // any that appear are shown in the failure message.
            KorvelTest::PromptScript script;
            o.confirm();
            QVERIFY2(script.requests().isEmpty(), qPrintable(script.texts().join(" | ")));
            QVERIFY(!o.chose());
            QVERIFY(o.dialog->isVisible());
            // The folder is read again on its drive's thread.
            QTRY_COMPARE_WITH_TIMEOUT(o.rows(), 0, KorvelTest::kWaitMs);
            QLabel *said = nullptr;
            // Each poll starts over and keeps the last visible label named "missing"; it passes
            // once such a label is shown.
            QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                         said = nullptr;
                                         for (QLabel *label : o.dialog->findChildren<QLabel *>("missing"))
                                             said = label->isVisible() ? label : said;
                                         return said != nullptr;
                                     }()),
                                     KorvelTest::kWaitMs);
            // The label must say exactly what Data::notFoundText gives for this row's folders.
            QCOMPARE(said->text(), Data::notFoundText(o.folders));
            KorvelTest::keepShot(o.dialog.get(), QStringLiteral("pulled-") + QTest::currentDataTag());
            // The dialog is destroyed while the workspace still points at the stick, before
            // WorkspaceOn restores the old paths.
            o.dialog.reset();
        }
    }
};

KORVEL_TEST_MAIN(TestPulledOpen)
#include "test_pulledopen.moc"
