/*
 * Exercises the application's main window through Qt Test slots, mostly by building a fresh
 * MainWindow and checking its menus, tabs, prompts, stored settings and work done on the drive's
 * thread. FakeWindow plays a project tab with a fixed kind, name and command set. It counts its
 * saves and activations and can be told to fail or cancel a save, so the window's save and close
 * paths can be steered without real projects. Prompts are answered and recorded by a PromptScript
 * while it is in scope, and modal dialogs are handled by whenModal callbacks. Background results
 * are awaited with waitFor or the QTRY macros, because the Data singleton and its settings are
 * shared across tests.
 */
#include <QAction>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QMenu>
#include <QMovie>
#include <QMenuBar>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <QStandardItemModel>
#include <cerrno>
#include <cstring>

#include "app/bottomline.h"
#include "atomicfile/atomicfile.h"
#include "link/korvelpackethandler.h"
#include "core/data.h"
#include "core/drive/drivenotice.h"
#include "app/mainwindow.h"
#include "database/dbmaps.h"
#include "app/welmain.h"
#include "core/toolwindow.h"
#include "database/dbmain.h"
#include "database/dbphototagger.h"
#include <QToolButton>
#include "phototagger/ptprojectfile.h"
#include "support/dblisted.h"
#include "support/exfatmount.h"
#include "support/linkedfolder.h"
#include "support/localonly.h"
#include "support/maprecord.h"
#include "support/testkit.h"
#include "support/tickgaps.h"

#include <QWebEngineProfile>

namespace {
// The flight book's web map wants shared GL contexts before the application.
const bool s_sharedContexts = [] {
    // Runs during static initialisation, so the attribute is set before the test main at the end
    // of the file constructs the application; Qt honours it only when it is set before that point.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

// A project window whose save answers as the test says.
class FakeWindow : public ToolWindow {
public:
    // Commands defaults to an empty set; the tests that check command-driven menu entries pass
    // their own flags.
    FakeWindow(OpenKind kind, const QString &name, Commands commands = {})
        : m_kind(kind), m_name(name), m_commands(commands)
    {
    }
    OpenKind kind() const override { return m_kind; }
    QString projectName() const override { return m_name; }
    Commands commands() const override { return m_commands; }
    // Both conditions must hold. closingAsksOnlyWhenWorthIt clears worthSaving on a modified
    // window, so closing it asks nothing and deletes the window.
    bool asksToSave() const override { return isModified() && worthSaving; }
    // Counts every attempt first, so saves includes failed and cancelled calls. A cancel returns
    // false and leaves error untouched, which the window treats as nothing to report. A non-empty
    // failWith is written through error, which must then be non-null. Otherwise the modified flag
    // is cleared, which removes the tab's asterisk.
    bool save(QString *error) override
    {
        ++saves;
        if (cancels)
            return false;
        if (!failWith.isEmpty()) {
            *error = failWith;
            return false;
        }
        setModified(false);
        return true;
    }
    // Shares save()'s outcome, so one Save As raises both savesAs and saves by one.
    bool saveAs(QString *error) override
    {
        ++savesAs;
        return save(error);
    }
    // commandsFollowTheCurrentWindow expects two calls: one when the tab is added and one when it
    // becomes current again.
    void activated() override { ++activations; }

    // Non-empty makes save() fail with this text, which the window shows in a prompt titled like
    // the command.
    QString failWith;
    // Makes save() fail without text, as if the user had cancelled.
    bool cancels = false;
    // Cleared to model a modified project that has nothing worth keeping.
    bool worthSaving = true;
    // These counters are read back by the tests and never reset.
    int saves = 0;
    int savesAs = 0;
    int activations = 0;

private:
    // Tests check Data::isOpen and the recents list with this kind and name.
    OpenKind m_kind;
    QString m_name;
    Commands m_commands;
};
}  // namespace

// Qt Test runs each _data slot first and then calls the matching test once per row it added.
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    // One row per menu entry: the menu title with its ampersand, the entry text, its shortcut, its
    // status tip and whether it starts enabled. The project commands start disabled because only
    // the welcome tab exists at start.
    void menuEntries_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QKeySequence>("key");
        QTest::addColumn<QString>("tip");
        QTest::addColumn<bool>("enabled");
        // Rows are named by the entry text, so a failing row names its entry; enabled defaults to
        // true.
        auto row = [](const char *menu, const char *text, QKeySequence key, const char *tip,
                      bool enabled = true) {
            QTest::newRow(text) << QString(menu) << QString(text) << key << QString(tip) << enabled;
        };
        row("&File", "Connect...", QKeySequence("Ctrl+T"), "Connect to the Korvel Harlek 8");
        row("&File", "New Flightplan...", QKeySequence(QKeySequence::New), "Create a new flightplan");
        row("&File", "Open Flightplan...", QKeySequence(QKeySequence::Open),
            "Create an exisiting flightplan from the database");
        row("&File", "Save Project", QKeySequence(QKeySequence::Save),
            "Save your flightplan in the database", false);
        row("&File", "Save Project as...", QKeySequence("Ctrl+Shift+S"),
            "Save your flightplan in the database under a different name", false);
        // An empty QKeySequence means no shortcut, and an empty tip means no status tip is set.
        row("&File", "Import Waypoints...", QKeySequence(), "", false);
        row("&File", "Import ZPX...", QKeySequence(), "");
        row("&File", "Export Vardeck project", QKeySequence(), "", false);
        row("&File", "Exit", QKeySequence(QKeySequence::Quit), "Exit the program");
        row("&Settings", "Program Settings", QKeySequence("Ctrl+P"),
            "Configure your workspace, set your camera or select your map source.");
        row("&Settings", "Placemarks", QKeySequence("Ctrl+M"), "");
        row("&Window", "Flightbook", QKeySequence("F3"), "Track your flights of your harlek");
        row("&Window", "Photo Tagger", QKeySequence("F4"),
            "Merge images with a log file in your database");
        row("&Window", "Thermal Editor", QKeySequence("F6"),
            "Edit your thermal images, create report or export them to another file format");
        row("&Window", "Radiconv", QKeySequence("F7"),
            "Convert your thermal images to Radiometric JPEGs to be used in FLIR Tools");
        row("&Window", "Database", QKeySequence("F9"),
            "Manage your data created with the Korvel Tarvendel");
        row("&Help", "Introduction", QKeySequence(),
            "Introduce the Korvel Tarvendel with some basic features and ");
        row("&Help", "Online Manual", QKeySequence(QKeySequence::HelpContents),
            "Open your external web browser for the Korvel Tarvendel manual");
        row("&Help", "Check for new Version", QKeySequence(),
            "Check for a new version of the Korvel Tarvendel");
        row("&Help", "Submit Feedback", QKeySequence(),
            "Send us feedback for improving our software (open your standard e-mail client)");
        row("&Help", "About Korvel Tarvendel", QKeySequence(), "About the Korvel Tarvendel...");
    }
    // Finds the menu by its exact title, ampersand included, and then the entry by its text; if a
    // text repeats, the last match is the one checked.
    void menuEntries()
    {
        QFETCH(QString, menu);
        QFETCH(QString, text);
        QFETCH(QKeySequence, key);
        QFETCH(QString, tip);
        QFETCH(bool, enabled);
        MainWindow w;
        QMenu *found = nullptr;
        for (QAction *m : w.menuBar()->actions())
            if (m->menu() && m->text() == menu)
                found = m->menu();
        QVERIFY(found);
        QAction *a = nullptr;
        for (QAction *x : found->actions())
            if (x->text() == text)
                a = x;
        QVERIFY2(a, qPrintable(text));
        QCOMPARE(a->shortcut(), key);
        QCOMPARE(a->statusTip(), tip);
        QCOMPARE(a->isEnabled(), enabled);
        // Every entry except the Vardeck export must carry an icon.
        if (text != "Export Vardeck project")
            QVERIFY(!a->icon().isNull());
    }
    // Checks the fixed frame: the title, the minimum size, the menu order with a separator before
    // Help, and the welcome tab with no close buttons and a hidden corner widget.
    void frame()
    {
        MainWindow w;
        QCOMPARE(w.windowTitle(), QString("Korvel Tarvendel v3.4.5"));
        QCOMPARE(w.minimumSize(), QSize(1000, 600));
        QStringList menus;
        for (QAction *m : w.menuBar()->actions())
            menus << (m->isSeparator() ? QString("-") : m->text());
        QCOMPARE(menus, (QStringList{"&File", "&Settings", "&Window", "-", "&Help"}));
        QCOMPARE(w.tabs()->tabText(0), QString("Welcome"));
        QVERIFY(!w.tabs()->tabBar()->tabButton(0, QTabBar::RightSide));
        QVERIFY(!w.tabs()->tabBar()->tabButton(0, QTabBar::LeftSide));
        QVERIFY(w.tabs()->cornerWidget(Qt::TopRightCorner));
        QVERIFY(w.tabs()->cornerWidget(Qt::TopRightCorner)->isHidden());
        QTabWidget *tabs = w.tabs();
        // The slot is invoked by name through the meta-object system, so tabclosed must stay a
        // slot with exactly this name and an int argument.
        QMetaObject::invokeMethod(&w, "tabclosed", Q_ARG(int, 0));
        QCOMPARE(tabs->count(), 1);  // the welcome tab cannot be closed
        // A status tip event sent to the window must appear in the bottom line's status bar, as
        // hovering over a menu entry would.
        QStatusTipEvent tipEvent("Exit the program");
        QApplication::sendEvent(&w, &tipEvent);
        QCOMPARE(w.bottomLine()->statusBar()->currentMessage(), QString("Exit the program"));
    }
    void quitQuestion()
    {
        // These keys are removed first, so their presence afterwards shows that close() wrote
        // them, and their absence after a cancelled close shows that nothing was written.
        SettingsStore *s = Data::instance()->settings();
        s->remove("geometry");
        s->remove("Last Longitude");
        // Kept on the heap so close() can be tried twice and the window deleted explicitly at the
        // end.
        auto *w = new MainWindow;
        w->show();
        auto *plan = new FakeWindow(OpenKind::FlightPlan, "Plan");
        w->addProjectTab(plan, QIcon(), "Plan");
        plan->setModified();
        {
            // Each PromptScript lives in its own block, so its queued answer and recorded requests
            // do not carry into the next close.
            KorvelTest::PromptScript script;
            script.extraButton(1);  // "&Cancel"
            QVERIFY(!w->close());
            QCOMPARE(script.requests().size(), 1);
            const Prompt::Request rq = script.requests().first();
            QCOMPARE(rq.text, QString("Are you sure you want to quit?\n\nSome open projects aren't "
                                      "saved and their changes will be lost!"));
            QCOMPARE(rq.extraButtons, (QStringList{"&Exit without saving", "&Cancel"}));
            // The default is the second extra button, Cancel.
            QCOMPARE(rq.defaultExtra, 1);
            QVERIFY(w->isVisible());
            QVERIFY(!s->contains("geometry"));
            QVERIFY(!s->contains("Last Longitude"));
        }
        {
            KorvelTest::PromptScript script;
            script.extraButton(0);  // "&Exit without saving"
            QVERIFY(w->close());
            QVERIFY(s->contains("geometry"));
            QVERIFY(s->contains("Last Longitude"));
        }
        delete w;
    }
    // Placemarks that cannot be written: said when the editor closes, and
    // again at exit, where the user may stay to keep the changes.
    void placemarksThatCannotBeSaved()
    {
        Data *data = Data::instance();
        const QString file = data->placemarksPath();
        QFile::remove(file);
        // A directory created at the placemarks file's own path makes every write to it fail with
        // EISDIR until the directory is removed.
        QVERIFY(QDir().mkpath(file + "/in the way"));
        auto *w = new MainWindow;
        w->show();
        KorvelTest::PromptScript script;
        // Runs when the Placemarks editor opens modally. It adds a row to the shared model so
        // there is something to save, then closes the editor, which starts the failing save.
        KorvelTest::whenModal([](QWidget *editor) {
            // An edit made in the editor.
            Data::instance()->placemarkModel()->appendRow(new QStandardItem("Harbour"));
            editor->close();
        });
        w->action("Placemarks")->trigger();
        // Built from AtomicFile::failureText and the system's wording for EISDIR, so the expected
        // message follows the platform's error text.
        const QString reason = AtomicFile::failureText(file, QString::fromLocal8Bit(strerror(EISDIR)));
        // Written on the drive's thread: told when it ended.
        QVERIFY(KorvelTest::waitFor([&] { return !script.requests().isEmpty(); }));
        QCOMPARE(script.requests().size(), 1);
        QCOMPARE(script.requests().at(0).iconPath, QString(":/icons/80/error"));
        QCOMPARE(script.requests().at(0).title, QString("Placemarks not saved"));
        QCOMPARE(script.requests().at(0).text,
                 QString("The placemarks could not be saved. Your changes stay until the program is "
                         "closed; they are saved again then.\n\n")
                     + reason);
        // The unsaved flag stays set after the failure, which is what makes the exit try the save
        // again.
        QVERIFY(data->placemarksUnsaved());

        // The exit tries them again, and asks once that failed.
        script.clear();
        script.extraButton(1);  // "&Cancel"
        QVERIFY(!w->close());
        // Waits for both the prompt and the end of the retry, so the next step does not race a
        // save that is still running.
        QVERIFY(KorvelTest::waitFor([&] { return !script.requests().isEmpty() && !data->placemarksSaving(); }));
        QCOMPARE(script.requests().size(), 1);
        QCOMPARE(script.requests().at(0).title, QString("Placemarks not saved"));
        QCOMPARE(script.requests().at(0).text,
                 "The placemarks could not be saved and their changes will be lost!\n\n" + reason);
        QCOMPARE(script.requests().at(0).extraButtons, (QStringList{"&Exit without saving", "&Cancel"}));
        QVERIFY(w->isVisible());

        // Room again: the exit saves them and asks nothing.
        QVERIFY(QDir(file).removeRecursively());
        script.clear();
        w->close();  // at once, or once the save ended
        QVERIFY(KorvelTest::waitFor([&] { return !w->isVisible(); }));
        QVERIFY(script.requests().isEmpty());
        QVERIFY(!data->placemarksUnsaved());
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // The saved file must hold the row added in the editor, followed by a bar.
        QVERIFY(saved.readAll().contains("Harbour|"));
        delete w;
        // Empties the model and saves once more, so later tests start with no placemarks. failure
        // starts as non-empty text, so the empty string passed to the callback marks a finished,
        // successful save.
        data->placemarkModel()->clear();
        QString failure = QStringLiteral("not told");
        data->savePlacemarks(this, [&failure](const QString &f) { failure = f; });
        QVERIFY(KorvelTest::waitFor([&] { return failure.isEmpty(); }));
    }
    // With no modified tabs, close() succeeds without a prompt and still writes the geometry.
    void quitWithoutChangesAsksNothing()
    {
        SettingsStore *s = Data::instance()->settings();
        s->remove("geometry");
        MainWindow w;
        w.show();
        KorvelTest::PromptScript script;
        QVERIFY(w.close());
        QVERIFY(script.requests().isEmpty());
        QVERIFY(s->contains("geometry"));
    }
    // Adding a tab registers its kind and name as open and makes it the newest recent entry.
    // Closing a tab unregisters the tab's own window, whatever its index is at that moment.
    void registrationsFollowTheirTab()
    {
        MainWindow w;
        auto *a = new FakeWindow(OpenKind::Thermal, "alpha");
        auto *b = new FakeWindow(OpenKind::Thermal, "beta");
        w.addProjectTab(a, QIcon(), "A");
        w.addProjectTab(b, QIcon(), "B");
        Data *d = Data::instance();
        QVERIFY(d->isOpen(OpenKind::Thermal, "alpha") && d->isOpen(OpenKind::Thermal, "beta"));
        QCOMPARE(d->recentName(0), QString("beta"));
        QVERIFY(d->recentType(0) == OpenKind::Thermal);
        // Moving the tab swaps the two project tabs, so indexOf finds each one's current index
        // before it is closed.
        w.tabs()->tabBar()->moveTab(1, 2);  // B before A
        QMetaObject::invokeMethod(&w, "tabclosed", Q_ARG(int, w.tabs()->indexOf(a)));
        QVERIFY(!d->isOpen(OpenKind::Thermal, "alpha"));
        QVERIFY(d->isOpen(OpenKind::Thermal, "beta"));
        QMetaObject::invokeMethod(&w, "tabclosed", Q_ARG(int, w.tabs()->indexOf(b)));
        QVERIFY(!d->isOpen(OpenKind::Thermal, "beta"));
    }
    void helpLinksAndLogCommands()
    {
        // The manual address is read from this environment variable. UrlCatcher collects, in
        // order, the URLs the window asks to open.
        qputenv("KORVEL_MANUAL_URL", "http://127.0.0.1:9/manual");
        KorvelTest::UrlCatcher catcher;
        MainWindow w;
        w.action("Online Manual")->trigger();
        w.action("Submit Feedback")->trigger();
        QCOMPARE(catcher.urls.size(), 2);
        QCOMPARE(catcher.urls.at(0), QUrl("http://127.0.0.1:9/manual"));
        QCOMPARE(catcher.urls.at(1).scheme(), QString("mailto"));
        // Spaces in the subject must be percent-encoded in the mailto query.
        QCOMPARE(catcher.urls.at(1).query(QUrl::FullyEncoded), QString("subject=Korvel%20Tarvendel%20Feedback"));

        // Each log command shows one prompt, so the two calls give two requests. They store 1 and
        // 2 in UseDebugLog respectively.
        KorvelTest::PromptScript script;
        QMetaObject::invokeMethod(&w, "invSendLogNowTriggered");
        QCOMPARE(Data::instance()->settings()->value("UseDebugLog").toInt(), 1);
        QMetaObject::invokeMethod(&w, "invSendLogLaterTriggered");
        QCOMPARE(Data::instance()->settings()->value("UseDebugLog").toInt(), 2);
        QCOMPARE(script.requests().size(), 2);
        QCOMPARE(script.requests().at(1).text,
                 QString("After closing the Korvel Tarvendel, an error log will be saved on your "
                         "dektop."));
    }
    void connectCommand()
    {
        MainWindow w;
        QAction *c = w.action("Connect...");
        QVERIFY(c);
        bool shown = false;
        // Without a link, Connect opens a modal dialog. The callback records whether that dialog
        // is a ConnectWid and closes it.
        KorvelTest::whenModal([&shown](QWidget *m) {
            shown = m->inherits("ConnectWid");
            m->close();
        });
        c->trigger();
        QVERIFY(shown);
        QCOMPARE(c->text(), QString("Connect..."));

        QTcpServer server;
        // Port 0 lets the system choose a free loopback port, which gives a real connected socket
        // to hand to the link.
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        auto *socket = new QTcpSocket;
        socket->connectToHost(QHostAddress::LocalHost, server.serverPort());
        QVERIFY(socket->waitForConnected(KorvelTest::kWaitMs));
        w.link()->setDevice(socket);
        QVERIFY(w.link()->isConnected());
        // The label is given the connected wording first, so the final check shows that
        // disconnecting restores Connect....
        c->setText("Disconnect...");
        c->trigger();  // a live link: disconnect without a dialog
        QVERIFY(!w.link()->isConnected());
        QCOMPARE(c->text(), QString("Connect..."));
    }
    // A second open must reuse the existing list tab and bring it to the front: two tabs in all,
    // with the list at index 1 and current.
    void aciListOpensOnce()
    {
        MainWindow w;
        QMetaObject::invokeMethod(&w, "openHidACIList");
        QMetaObject::invokeMethod(&w, "openHidACIList");
        QCOMPARE(w.tabs()->count(), 2);
        QCOMPARE(w.tabs()->tabText(1), QString("Korvel Zephrin Published List"));
        QCOMPARE(w.tabs()->currentIndex(), 1);
    }
    // A window modified before it is added must still be marked. Setting the flag again must not
    // add a second asterisk, and clearing it removes the mark.
    void modifiedFlagMarksTheTab()
    {
        MainWindow w;
        auto *plan = new FakeWindow(OpenKind::FlightPlan, "Survey");
        plan->setModified();  // changed before it is shown
        const int i = w.addProjectTab(plan, QIcon(), "Survey");
        QCOMPARE(w.tabs()->tabText(i), QString("Survey*"));
        plan->setModified();
        QCOMPARE(w.tabs()->tabText(i), QString("Survey*"));
        plan->setModified(false);
        QCOMPARE(w.tabs()->tabText(i), QString("Survey"));

        // Marks follow the window that changed, not the current tab.
        auto *other = new FakeWindow(OpenKind::Thermal, "Roof");
        const int j = w.addProjectTab(other, QIcon(), "Roof");
        QCOMPARE(w.tabs()->currentIndex(), j);
        plan->setModified();
        QCOMPARE(w.tabs()->tabText(i), QString("Survey*"));
        QCOMPARE(w.tabs()->tabText(j), QString("Roof"));
    }
    // wpdatachanged and thdatachanged mark only the current tab, and only when its kind matches.
    // While the thermal tab is current, the waypoint signal changes nothing.
    void outsideChangesMarkTheCurrentWindowOfTheirKind()
    {
        MainWindow w;
        auto *plan = new FakeWindow(OpenKind::FlightPlan, "Survey");
        auto *thermal = new FakeWindow(OpenKind::Thermal, "Roof");
        w.addProjectTab(plan, QIcon(), "Survey");
        w.addProjectTab(thermal, QIcon(), "Roof");
        QMetaObject::invokeMethod(&w, "wpdatachanged");  // a thermal tab is current
        QVERIFY(!plan->isModified() && !thermal->isModified());
        QMetaObject::invokeMethod(&w, "thdatachanged");
        QVERIFY(thermal->isModified());
        w.tabs()->setCurrentWidget(plan);
        QMetaObject::invokeMethod(&w, "wpdatachanged");
        QVERIFY(plan->isModified());
        // Survey sits at index 1 because the welcome tab holds index 0.
        QCOMPARE(w.tabs()->tabText(1), QString("Survey*"));
    }
    // The project entries follow the current tab's command flags: the thermal tab enables only
    // Save, the plan enables all four, and the welcome tab enables none.
    void commandsFollowTheCurrentWindow()
    {
        MainWindow w;
        auto *plan = new FakeWindow(OpenKind::FlightPlan, "Survey",
                                    ToolWindow::SaveCommand | ToolWindow::SaveAsCommand
                                        | ToolWindow::ImportWaypointsCommand
                                        | ToolWindow::ExportVardeckCommand);
        auto *thermal = new FakeWindow(OpenKind::Thermal, "Roof", ToolWindow::SaveCommand);
        w.addProjectTab(plan, QIcon(), "Survey");
        w.addProjectTab(thermal, QIcon(), "Roof");
        // The flags come back in the listed order: Save, Save As, Import Waypoints, Export
        // Vardeck.
        auto enabled = [&w] {
            QList<bool> e;
            for (const char *a : {"Save Project", "Save Project as...", "Import Waypoints...",
                                  "Export Vardeck project"})
                e << w.action(a)->isEnabled();
            return e;
        };
        QCOMPARE(enabled(), (QList<bool>{true, false, false, false}));
        w.tabs()->setCurrentWidget(plan);
        QCOMPARE(enabled(), (QList<bool>{true, true, true, true}));
        QCOMPARE(plan->activations, 2);  // when added and now
        w.tabs()->setCurrentIndex(0);
        QCOMPARE(enabled(), (QList<bool>{false, false, false, false}));

        w.tabs()->setCurrentWidget(plan);
        plan->setModified();
        // Save As on a modified plan calls saveAs, which goes through save() and clears the flag,
        // so the asterisk disappears.
        w.action("Save Project as...")->trigger();
        QCOMPARE(plan->savesAs, 1);
        QCOMPARE(w.tabs()->tabText(w.tabs()->indexOf(plan)), QString("Survey"));
    }
    void saveFailureIsReported()
    {
        MainWindow w;
        auto *plan = new FakeWindow(OpenKind::FlightPlan, "Harbour", ToolWindow::SaveCommand);
        w.addProjectTab(plan, QIcon(), "Harbour");
        plan->setModified();
        plan->failWith = "The disk is full.";
        {
            KorvelTest::PromptScript script;
            w.action("Save Project")->trigger();
            QCOMPARE(script.texts(), QStringList{"The disk is full."});
            QCOMPARE(script.requests().first().title, QString("Save Project"));
        }
        // The mark stays because save() returned false.
        QCOMPARE(w.tabs()->tabText(w.tabs()->indexOf(plan)), QString("Harbour*"));

        // Save chosen on closing: the failure is reported and the tab stays.
        QPointer<FakeWindow> alive(plan);
        {
            KorvelTest::PromptScript script;
            // Answering Save to the close question runs save(). Its failure text follows as a
            // second prompt, and the close is abandoned.
            script.button(QMessageBox::Save);
            QMetaObject::invokeMethod(&w, "tabclosed", Q_ARG(int, w.tabs()->indexOf(plan)));
            QCOMPARE(script.texts(),
                     (QStringList{"Do you want to save your changes?", "The disk is full."}));
        }
        QVERIFY(alive);
        QVERIFY(Data::instance()->isOpen(OpenKind::FlightPlan, "Harbour"));

        // Cancelled (no text): nothing to report, the tab stays.
        plan->failWith.clear();
        // cancels makes save() return false with an empty error, so only the close question is
        // shown.
        plan->cancels = true;
        {
            KorvelTest::PromptScript script;
            script.button(QMessageBox::Save);
            QMetaObject::invokeMethod(&w, "tabclosed", Q_ARG(int, w.tabs()->indexOf(plan)));
            QCOMPARE(script.requests().size(), 1);
        }
        QVERIFY(alive);

        // A successful save lets the close go on: the window is deleted and no longer registered
        // as open.
        plan->cancels = false;
        {
            KorvelTest::PromptScript script;
            script.button(QMessageBox::Save);
            QMetaObject::invokeMethod(&w, "tabclosed", Q_ARG(int, w.tabs()->indexOf(plan)));
            QCOMPARE(script.requests().size(), 1);
        }
        QVERIFY(!alive);  // saved, then closed
        QVERIFY(!Data::instance()->isOpen(OpenKind::FlightPlan, "Harbour"));
    }
    void closingAsksOnlyWhenWorthIt()
    {
        MainWindow w;
        auto *empty = new FakeWindow(OpenKind::FlightPlan, "Empty");
        w.addProjectTab(empty, QIcon(), "Empty");
        empty->setModified();
        // A modified window whose asksToSave is false closes without a question. Index 1 is the
        // only project tab each time tabclosed is called.
        empty->worthSaving = false;  // e.g. a plan without waypoints
        QPointer<FakeWindow> alive(empty);
        KorvelTest::PromptScript script;
        QMetaObject::invokeMethod(&w, "tabclosed", Q_ARG(int, 1));
        QVERIFY(script.requests().isEmpty());
        QVERIFY(!alive);

        auto *plan = new FakeWindow(OpenKind::FlightPlan, "Kept");
        w.addProjectTab(plan, QIcon(), "Kept");
        plan->setModified();
        alive = plan;
        // Cancel keeps the tab and Discard closes it without saving; one question each gives two
        // requests in all.
        script.button(QMessageBox::Cancel);
        QMetaObject::invokeMethod(&w, "tabclosed", Q_ARG(int, 1));
        QVERIFY(alive);
        script.button(QMessageBox::Discard);
        QMetaObject::invokeMethod(&w, "tabclosed", Q_ARG(int, 1));
        QVERIFY(!alive);
        QCOMPARE(script.requests().size(), 2);
    }
    void windowsAreFoundByKind()
    {
        MainWindow w;
        // The welcome page is itself a ToolWindow and is found at tab 0.
        QCOMPARE(w.findWindow(OpenKind::Welcome), qobject_cast<ToolWindow *>(w.tabs()->widget(0)));
        QVERIFY(qobject_cast<WelMain *>(w.findWindow(OpenKind::Welcome)));
        QVERIFY(!w.findWindow(OpenKind::AciList));
        QMetaObject::invokeMethod(&w, "openHidACIList");
        QVERIFY(w.findWindow(OpenKind::AciList));
        QCOMPARE(w.findWindow(OpenKind::AciList), w.tabs()->currentWidget());

        auto *a = new FakeWindow(OpenKind::Thermal, "alpha");
        auto *b = new FakeWindow(OpenKind::Thermal, "beta");
        w.addProjectTab(a, QIcon(), "A");
        w.addProjectTab(b, QIcon(), "B");
        // Without a name, the earlier thermal tab, alpha, is returned. With a name the kind must
        // match too, so alpha looked up as a FlightPlan finds nothing.
        QCOMPARE(w.findWindow(OpenKind::Thermal), a);
        QCOMPARE(w.findWindow(OpenKind::Thermal, "beta"), b);
        QVERIFY(!w.findWindow(OpenKind::Thermal, "gamma"));
        QVERIFY(!w.findWindow(OpenKind::FlightPlan, "alpha"));
    }
    void flightbookIsOneTab()
    {
        KorvelTest::LocalOnly localOnly(KorvelTest::LocalOnly::BlockLoopback);
        // LocalOnly intercepts every web engine request made while the flight book exists;
        // anything it blocks is reported at the end, and nothing may be blocked.
        QWebEngineProfile::defaultProfile()->setUrlRequestInterceptor(&localOnly);
        {
            // The window lives in an inner block, so it is destroyed before the interceptor is
            // removed and its findings are checked.
            MainWindow w;
            KorvelTest::PromptScript script;
            const int tabs = w.tabs()->count();
            w.action("Flightbook")->trigger();
            QCOMPARE(w.tabs()->count(), tabs + 1);
            ToolWindow *book = w.findWindow(OpenKind::Flightbook);
            QVERIFY(book);
            QCOMPARE(w.tabs()->currentWidget(), book);
            const int index = w.tabs()->indexOf(book);
            QCOMPARE(w.tabs()->tabText(index), QString("Flightbook"));
            QVERIFY(!w.tabs()->tabIcon(index).isNull());
            w.tabs()->setCurrentIndex(0);
            // Triggering the entry again while another tab is current switches back to the
            // existing book instead of adding a tab.
            w.action("Flightbook")->trigger();
            QCOMPARE(w.tabs()->count(), tabs + 1);
            QCOMPARE(w.tabs()->currentWidget(), book);
            QVERIFY(script.requests().isEmpty());
        }
        // Cleared before localOnly goes out of scope, because the profile does not own the
        // interceptor and would keep a pointer to it.
        QWebEngineProfile::defaultProfile()->setUrlRequestInterceptor(nullptr);
        QVERIFY2(localOnly.blocked.isEmpty(), qPrintable(localOnly.blocked.join(' ')));
    }

    // A turning "loading" picture behind a hidden label wakes the idle
    // program fifteen times a second: only what shows may play.
    void hiddenLoadingPicturesDoNotPlay()
    {
        KorvelTest::LocalOnly localOnly(KorvelTest::LocalOnly::BlockLoopback);
        QWebEngineProfile::defaultProfile()->setUrlRequestInterceptor(&localOnly);
        {
            MainWindow w;
            w.show();
            KorvelTest::PromptScript script;
            w.action("Database")->trigger();
            auto *db = qobject_cast<DBMain *>(w.findWindow(OpenKind::Database));
            QVERIFY(db);
            QVERIFY(KorvelTest::listed(*db));
            w.action("Flightbook")->trigger();
            QVERIFY(w.findWindow(OpenKind::Flightbook));
            // Returns the parent class name of each hidden label whose movie is running, so a
            // failure names the tab that is still animating.
            const auto playingHidden = [] {
                QStringList out;
                for (QWidget *widget : QApplication::allWidgets()) {
                    auto *label = qobject_cast<QLabel *>(widget);
                    if (label && label->movie() && label->movie()->state() == QMovie::Running
                        && !label->isVisible())
                        out << label->parentWidget()->metaObject()->className();
                }
                return out;
            };
            // At least two labels with movies must exist; otherwise an empty result would pass
            // without testing anything.
            int pictures = 0;
            for (QWidget *widget : QApplication::allWidgets()) {
                auto *label = qobject_cast<QLabel *>(widget);
                pictures += label && label->movie() ? 1 : 0;
            }
            QVERIFY2(pictures >= 2, "the tabs' loading pictures are not found");
            // Retried until the timeout, because a picture that is hidden may stop only after
            // later events are processed.
            QTRY_VERIFY2_WITH_TIMEOUT(playingHidden().isEmpty(), qPrintable(playingHidden().join(' ')),
                                      KorvelTest::kWaitMs);
        }
        QWebEngineProfile::defaultProfile()->setUrlRequestInterceptor(nullptr);
    }

    void databaseTabOpensOnceAndRefreshes()
    {
        // An empty .zfp file in the waypoint folder is listed in the database tree under its base
        // name.
        QDir().mkpath(Data::instance()->waypointPath());
        QFile plan(Data::instance()->waypointPath() + "/InTab.zfp");
        QVERIFY(plan.open(QIODevice::WriteOnly));
        plan.close();
        MainWindow w;
        const int tabs = w.findChild<QTabWidget *>()->count();
        // Triggering twice must still add just one tab, which becomes current.
        w.action("Database")->trigger();
        w.action("Database")->trigger();
        auto *tabWidget = w.findChild<QTabWidget *>();
        QCOMPARE(tabWidget->count(), tabs + 1);
        ToolWindow *db = w.findWindow(OpenKind::Database);
        QVERIFY(db);
        QCOMPARE(tabWidget->currentWidget(), db);
        QCOMPARE(tabWidget->tabText(tabWidget->currentIndex()), QString("Database"));
        auto *tree = db->findChild<QTreeWidget *>();
        // Listed on the drive's thread.
        QTRY_VERIFY_WITH_TIMEOUT(!tree->findItems("InTab", Qt::MatchRecursive).isEmpty(), KorvelTest::kWaitMs);
        // Removing the file and emitting importZPXcompleted must make the tree list its contents
        // again, this time without the entry.
        plan.remove();
        emit w.importZPXcompleted();  // reaches updateDB
        QTRY_VERIFY_WITH_TIMEOUT(tree->findItems("InTab", Qt::MatchRecursive).isEmpty(), KorvelTest::kWaitMs);
    }

    void databaseMapPageCreatesAFlightPlan()
    {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        // Stores a small image and its map record, so the database lists a map named Bay that can
        // seed a flight plan.
        QVERIFY(Data::instance()->saveMapImage(
            image, KorvelTest::mapRecord("Bay", "test", {11, 48.01, 11.01, 48.01, 11, 48, 11.01,
                                                         48, 11.005, 48.005, 744, 1113})));
        MainWindow w;
        w.action("Database")->trigger();
        auto *db = w.findWindow(OpenKind::Database);
        auto *tree = db->findChild<QTreeWidget *>();
        QList<QTreeWidgetItem *> found;
        // found is assigned inside the retried comparison, so the item list from the successful
        // try is kept for the next line.
        QTRY_COMPARE_WITH_TIMEOUT((found = tree->findItems("Bay", Qt::MatchRecursive)).size(), 1, KorvelTest::kWaitMs);
        tree->setCurrentItem(found.first());
        auto *page = db->findChild<DBMaps *>();
        QTRY_COMPARE_WITH_TIMEOUT(page->name(), QString("Bay"), KorvelTest::kWaitMs);
        QToolButton *create = page->newFlightPlanButton();
        const int tabs = w.findChild<QTabWidget *>()->count();
        // The new tab is created asynchronously, so the count is retried; it must be current and
        // named after the map.
        create->click();
        QTRY_COMPARE_WITH_TIMEOUT(w.findChild<QTabWidget *>()->count(), tabs + 1, KorvelTest::kWaitMs);
        QCOMPARE(w.findChild<QTabWidget *>()->tabText(w.findChild<QTabWidget *>()->currentIndex()),
                 QString("Bay"));
        // Removes the stored image so that later runs start without the Bay map.
        QFile::remove(Data::instance()->orthoMapPath() + "/Bay.jpg");
    }

    // File > Import ZPX... and an archive named by a second start: progress,
    // then the result dialog; only the menu entry asks and remembers a folder.
    void importZpx_data()
    {
        // fromMenu picks the route: the File menu entry with a file dialog, or a message from a
        // second start that names the archive.
        QTest::addColumn<bool>("fromMenu");
        QTest::newRow("menu") << true;
        QTest::newRow("second start") << false;
    }
    void importZpx()
    {
        QFETCH(bool, fromMenu);
        MainWindow w;
        QTemporaryDir dir;
        const QString path = dir.path() + "/in.zpx";
        QFile file(path);
        // The head, then a ZIP without entries (its end record alone).
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The explicit length of 28 keeps the embedded zero bytes, where a plain C-string
        // constructor would stop at the first one; 18 more zero bytes make the file 46 bytes long.
        file.write(QByteArray("KorvelPackXFile\x01\0\0\0\0\0\0\0\0PK\x05\x06", 28)
                   + QByteArray(18, '\0'));
        file.close();
        KorvelTest::PromptScript script;
        // Supplies the file dialog's answer on the menu route.
        script.path(path);
        QSignalSpy done(&w, &MainWindow::importZPXcompleted);
        QString shown;
        // Held in a std::function so the lambda can re-arm whenModal with itself. The progress
        // dialog is passed over by waiting for the next modal, the result dialog, whose title and
        // visible label texts are joined with bars before it is closed.
        std::function<void(QWidget *)> onModal = [&](QWidget *m) {
            if (m->windowTitle() == "Importing to ZPX file...") {
                KorvelTest::whenModal(onModal);  // wait for the result
                return;
            }
            shown = m->windowTitle();
            for (QLabel *label : m->findChildren<QLabel *>()) {
                if (label->isVisible())
                    shown += "|" + label->text();
            }
            m->close();
        };
        KorvelTest::whenModal(onModal);
        if (fromMenu)
            w.action("Import ZPX...")->trigger();
        else
            w.recSingleAppMessage(path);
        QCOMPARE(shown, QString("Imported ZPX file result|Imported Data:|Not Imported Data:"
                                "|<b>Error:</b>|Amout of data 0"));
        QCOMPARE(done.size(), 1);
        // Only the menu route shows a file dialog and stores its folder under Last ZPX Import
        // Path.
        QCOMPARE(script.requests().size(), fromMenu ? 1 : 0);
        if (fromMenu) {
            QCOMPARE(script.requests().first().title, QString("Open ZPX file..."));
            QCOMPARE(script.requests().first().filter, QString("ZPX file (*.zpx)"));
            QCOMPARE(Data::instance()->settings()->value("Last ZPX Import Path").toString(),
                     dir.path());
        }
        // Neither a bare word nor a path to a non-zpx file starts an import, so the completion
        // count stays at 1.
        w.recSingleAppMessage("Tarvendel");
        w.recSingleAppMessage(dir.path() + "/other.txt");
        QCOMPARE(done.size(), 1);
    }

    // A project opens once in its own tab; a damaged one opens none.
    void phototaggerProjectTab()
    {
        const QString dir = Data::instance()->harlekSDPath() + "/phototagger/";
        QDir().mkpath(dir + "Survey");
        PTTag t;
        t.imageName = "a.jpg";
        t.time = QDateTime::currentDateTimeUtc();
        // Survey is a valid project with two tags. Broken holds text that is not a project and
        // Nowhere has no folder, so each of those two fails with an error prompt and opens no tab.
        QVERIFY(PTProjectFile::save(dir + "Survey/Survey.zpt", 0, {t, t}));
        QDir().mkpath(dir + "Broken");
        QFile broken(dir + "Broken/Broken.zpt");
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("not a project");
        broken.close();
        MainWindow w;
        const int tabs = w.tabs()->count();
        KorvelTest::PromptScript script;
        QMetaObject::invokeMethod(&w, "openPhototaggerProject", Q_ARG(QString, "Broken"));
        QMetaObject::invokeMethod(&w, "openPhototaggerProject", Q_ARG(QString, "Nowhere"));
        QTRY_VERIFY_WITH_TIMEOUT(!w.isOpening(), KorvelTest::kWaitMs);  // read on the drive's thread
        QCOMPARE(w.tabs()->count(), tabs);
        QCOMPARE(script.requests().size(), 2);
        QCOMPARE(script.requests().first().iconPath, QString(":/icons/80/error"));
        QMetaObject::invokeMethod(&w, "openPhototaggerProject", Q_ARG(QString, "Survey"));
        QTRY_VERIFY_WITH_TIMEOUT(!w.isOpening(), KorvelTest::kWaitMs);
        ToolWindow *tab = w.findWindow(OpenKind::PhotoTagger, "Survey");
        QVERIFY(tab);
        QCOMPARE(w.tabs()->currentWidget(), tab);
        QCOMPARE(w.tabs()->tabText(w.tabs()->currentIndex()), QString("Survey"));
        QVERIFY(Data::instance()->isOpen(OpenKind::PhotoTagger, "Survey"));
        QCOMPARE(Data::instance()->recentName(0), QString("Survey"));
        QCOMPARE(Data::instance()->recentType(0), OpenKind::PhotoTagger);
        w.tabs()->setCurrentIndex(0);
        // Asking again for an open project only switches to its tab, with no new prompt.
        QMetaObject::invokeMethod(&w, "openPhototaggerProject", Q_ARG(QString, "Survey"));
        QCOMPARE(w.tabs()->count(), tabs + 1);
        QCOMPARE(w.tabs()->currentWidget(), tab);
        QCOMPARE(script.requests().size(), 2);
        // From the recents of the welcome page and from the database page.
        w.tabs()->setCurrentIndex(0);
        // The welcome page's signal and the database page's button both lead to the same open tab.
        emit w.findChild<WelMain *>()->openPhotoTaggerProject("Survey");
        QCOMPARE(w.tabs()->currentWidget(), tab);
        w.action("Database")->trigger();
        auto *db = w.findChild<DBMain *>();
        db->photoTaggerPage()->setData("Survey");
        db->photoTaggerPage()->button("Open project")->click();
        QCOMPARE(w.tabs()->currentWidget(), tab);
        // tabs + 2 because the database tab is the extra one.
        QCOMPARE(w.tabs()->count(), tabs + 2);
        QCOMPARE(script.requests().size(), 2);
    }

    // A project on a stick whose driver hangs (stopped, not dead): asked
    // to open it, the window keeps running and says the drive does not
    // answer; the tab opens by itself once the driver goes on.
    void projectOpensWhileItsDriveHangs()
    {
        // A 64M exFAT stick is mounted for the test; when the system cannot mount one, the test is
        // skipped with the reason the kit gives.
        KorvelTest::ExfatMount stick(QStringLiteral("64M"));
        if (stick.path().isEmpty())
            QSKIP(qPrintable(stick.reason()));
        const QString projects = Data::instance()->harlekSDPath() + "/phototagger";
        QVERIFY(QDir().mkpath(projects));
        // Links the project folder to a folder on the stick, so the project's files are read
        // through the stick's driver.
        KorvelTest::LinkedFolder linked(projects, stick.path() + "/phototagger");
        QVERIFY(linked.linked());
        PTTag t;
        t.imageName = "a.jpg";
        t.time = QDateTime::currentDateTimeUtc();
        QVERIFY(QDir().mkpath(projects + "/OnStick"));
        QVERIFY(PTProjectFile::save(projects + "/OnStick/OnStick.zpt", 0, {t}));
        // Resumes the driver at scope exit, whatever fails below.
        auto going = qScopeGuard([&stick] { stick.continueDriver(); });
        MainWindow w;
        w.resize(1000, 600);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const int tabs = w.tabs()->count();
        // The window's own notice, in its status line.
        auto *notice = w.bottomLine()->findChild<DriveNotice *>();
        QVERIFY(notice);

        // Records the gaps between ticks on this thread. No gap may exceed 200 ms, which shows
        // that the GUI thread never waited on the stopped drive.
        KorvelTest::LoggedTickGaps gaps;
        // For 5 s, continued by the kit also if this thread hangs on it.
        QVERIFY2(stick.stopDriver(5000), qPrintable(stick.reason()));
        KorvelTest::PromptScript script;
        QMetaObject::invokeMethod(&w, "openPhototaggerProject", Q_ARG(QString, "OnStick"));
        QTRY_VERIFY_WITH_TIMEOUT(notice->isVisible(), KorvelTest::kWaitMs);
        QVERIFY(stick.driverStopped());
        // The linked folder is on the stick: named as the folder that waits.
        QCOMPARE(notice->text(), DriveNotice::textFor(projects));
        // The open is still pending and no tab has been added.
        QVERIFY(w.isOpening());
        QCOMPARE(w.tabs()->count(), tabs);
        // Asked again meanwhile: still one tab to come.
        QMetaObject::invokeMethod(&w, "openPhototaggerProject", Q_ARG(QString, "OnStick"));
        KorvelTest::keepShot(&w, "mainwindow-drive-hangs");

        // Waits until the driver runs again after its 5 s stop; the pending read then completes
        // and opens the tab.
        QVERIFY(KorvelTest::waitFor([&] { return !stick.driverStopped(); }));
        QTRY_VERIFY_WITH_TIMEOUT(!w.isOpening(), KorvelTest::kWaitMs);
        QCOMPARE(w.tabs()->count(), tabs + 1);
        ToolWindow *tab = w.findWindow(OpenKind::PhotoTagger, "OnStick");
        QVERIFY(tab);
        QCOMPARE(w.tabs()->currentWidget(), tab);
        QTRY_VERIFY_WITH_TIMEOUT(!notice->isVisible(), KorvelTest::kWaitMs);
        // A hung drive gives a notice, not a prompt.
        QVERIFY(script.requests().isEmpty());
        gaps.stop();
        QVERIFY2(gaps.maxGapMs() <= 200, qPrintable(gaps.describe()));
    }
};

// Runs the test class; the moc file included after it is generated from this file's Q_OBJECT class
// and must stay last.
KORVEL_TEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
