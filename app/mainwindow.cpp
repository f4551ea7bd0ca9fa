/*
 * Main window: a menu bar above a tab widget of tool windows, with the BottomLine status strip
 * below. The constructor builds shortcuts, menus, tabs, the status line and its notices in a fixed
 * order, then wires the actions, the tabs and the packet handler. Tool windows enter through
 * addToolTab, which tracks the modified marker and late saves, or through addProjectTab, which
 * also makes the tab current, registers the project as open with Data and adds it to the recent
 * list. tabclosed, waitForSave and whenSaved coordinate closing a tab with pending drive writes,
 * and closeEvent applies the same checks to the whole program before saving the geometry.
 */
#include "app/mainwindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QShortcut>
#include <QStatusTipEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/bottomline.h"
#include "link/connectwid.h"
#include "core/data.h"
#include "core/drive/drivenotice.h"
#include "core/drive/noticelabel.h"
#include "core/drive/drivework.h"
#include "core/drivewrites.h"
#include "core/settingskeys.h"
#include "core/lazyicon.h"
#include "core/pngicon.h"
#include "database/flightbook/flightbook.h"
#include "app/helpinfo.h"
#include "link/hidacidatalist.h"
#include "app/intromain.h"
#include "app/ptstartwizard.h"
#include "phototagger/creation/ptdiag.h"
#include "phototagger/ptdata.h"
#include "phototagger/window/ptmain.h"
#include "link/korvelpackethandler.h"
#include "maps/acquisition/pmmain.h"
#include "thermal/editor/thmain.h"
#include "thermal/editor/thstartwizard.h"
#include "thermal/project/thdata.h"
#include "thermal/project/thermalpaths.h"
#include "phototagger/ptprojectfile.h"
#include "core/prompt/prompt.h"
#include "app/settingsprogram.h"
#include "app/shellurls.h"
#include "app/updatemain.h"
#include "app/welmain.h"
#include "core/toolwindow.h"
#include "database/dbmain.h"
#include "database/zpx/zpximportthreaddiag.h"

namespace {
const char kWindowVersion[] = KORVEL_VERSION;
}

// Order matters: m_link must exist before BottomLine connects to it; m_tabs before makeDebugButton
// sets its corner widget; m_bottomLine before the two notices are added to it; the menu bar, tabs
// and line before layOut; and every action before connectActions.
MainWindow::MainWindow(QWidget *parent) : QWidget(parent)
{
    qDebug() << "[MAIN] MainWindow Contructor START";
    setWindowTitle(tr("Korvel Tarvendel %1").arg(QLatin1String(kWindowVersion)));
    setWindowIcon(PngIcon::fromFile(QStringLiteral(":/icon.png")));

    // The handler is a child of this window and is shared by the bottom line, the connect dialog
    // and the ACI list tab.
    m_link = new KorvelPacketHandler(this);
    Data *data = Data::instance();

    makeShortcuts();
    setMinimumSize(1000, 600);
    makeMenus();
    makeTabs();
    m_bottomLine = new BottomLine(m_link, this);
    makeDebugButton();
    makeDriveNotice(data);
    makeSavesTold();
    layOut();
    connectActions();
    connectTabsLinkAndWelcome(data);

    qDebug() << "[MAIN] MainWindow Contructor END";
}

void MainWindow::makeShortcuts()
{
    // These shortcuts belong to no menu; each works only through its key.
    m_logNow = new QShortcut(QKeySequence(QStringLiteral("Ctrl+F12")), this);
    m_logLater = new QShortcut(QKeySequence(QStringLiteral("Ctrl+F11")), this);
    m_debugWid = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+P")), this);
    connect(m_logNow, &QShortcut::activated, this, &MainWindow::invSendLogNowTriggered);
    connect(m_logLater, &QShortcut::activated, this, &MainWindow::invSendLogLaterTriggered);
    connect(m_debugWid, &QShortcut::activated, this, &MainWindow::invShowDebugWidTriggered);
}

void MainWindow::makeMenus()
{
    // Created without a parent; layOut hands it to the column layout with setMenuBar.
    m_menuBar = new QMenuBar;
    m_fileMenu = new QMenu(tr("&File"), this);
    m_windowMenu = new QMenu(tr("&Window"), this);
    m_settingsMenu = new QMenu(tr("&Settings"), this);
    m_helpMenu = new QMenu(tr("&Help"), this);

    makeFileMenu();
    makeSettingsMenu();
    makeWindowMenu();
    makeHelpMenu();

    // These start disabled; tabchanged enables each one from the current tool window's command
    // flags.
    m_saveWPAct->setEnabled(false);
    m_saveWPAsAct->setEnabled(false);
    m_importWPAct->setEnabled(false);
    m_vardeckAct->setEnabled(false);
    // Settings stays enabled whatever tab is current.
    m_settingsAct->setEnabled(true);

    m_menuBar->addMenu(m_fileMenu);
    m_menuBar->addMenu(m_settingsMenu);
    m_menuBar->addMenu(m_windowMenu);
    m_menuBar->addSeparator();
    m_menuBar->addMenu(m_helpMenu);

    connect(m_vardeckAct, &QAction::triggered, this, &MainWindow::exportVardeck);
}

void MainWindow::makeFileMenu()
{
    // makeAction turns the icon name into ":/icons/16/<name>", skips an empty shortcut or tip, and
    // adds the action to the menu.
    m_connectAct = makeAction(m_fileMenu, tr("Connect..."), "connect",
                              QKeySequence(QStringLiteral("Ctrl+T")),
                              tr("Connect to the Korvel Harlek 8"));
    m_fileMenu->addSeparator();
    m_newWPAct = makeAction(m_fileMenu, tr("New Flightplan..."), "newWP", QKeySequence::New,
                            tr("Create a new flightplan"));
    m_openWPAct = makeAction(m_fileMenu, tr("Open Flightplan..."), "loadWP", QKeySequence::Open,
                             tr("Create an exisiting flightplan from the database"));
    m_saveWPAct = makeAction(m_fileMenu, tr("Save Project"), "saveWP", QKeySequence::Save,
                             tr("Save your flightplan in the database"));
    m_saveWPAsAct = makeAction(
        m_fileMenu, tr("Save Project as..."), "saveWP", QKeySequence(QStringLiteral("Ctrl+Shift+S")),
        tr("Save your flightplan in the database under a different name"));
    m_fileMenu->addSeparator();
    m_importWPAct = makeAction(m_fileMenu, tr("Import Waypoints..."), "wp_import", QKeySequence(),
                               QString());
    m_importZPXAct = makeAction(m_fileMenu, tr("Import ZPX..."), "zpx_import", QKeySequence(),
                                QString());
    // Added directly, so it has no icon, shortcut or status tip; it is enabled through tabchanged
    // like the save entries.
    m_vardeckAct = m_fileMenu->addAction(QStringLiteral("Export Vardeck project"));
    m_fileMenu->addSeparator();
    m_exitAct = makeAction(m_fileMenu, tr("Exit"), "exit", QKeySequence::Quit,
                           tr("Exit the program"));
}

void MainWindow::makeSettingsMenu()
{
    m_settingsAct = makeAction(
        m_settingsMenu, tr("Program Settings"), "programsettings",
        QKeySequence(QStringLiteral("Ctrl+P")),
        tr("Configure your workspace, set your camera or select your map source."));
    m_settingsMenu->addSeparator();
    m_placemarksAct = makeAction(m_settingsMenu, tr("Placemarks"), "placemarks",
                                 QKeySequence(QStringLiteral("Ctrl+M")), QString());
}

void MainWindow::makeWindowMenu()
{
    m_flightbookAct = makeAction(m_windowMenu, tr("Flightbook"), "flightbook",
                                 QKeySequence(QStringLiteral("F3")),
                                 tr("Track your flights of your harlek"));
    m_phototaggerAct = makeAction(m_windowMenu, tr("Photo Tagger"), "phototagger",
                                  QKeySequence(QStringLiteral("F4")),
                                  tr("Merge images with a log file in your database"));
    m_thermalAct = makeAction(m_windowMenu, tr("Thermal Editor"), "thermal",
                              QKeySequence(QStringLiteral("F6")),
                              tr("Edit your thermal images, create report or export them to "
                                 "another file format"));
    m_radiconvAct = makeAction(
        m_windowMenu, tr("Radiconv"), "radiconv", QKeySequence(QStringLiteral("F7")),
        tr("Convert your thermal images to Radiometric JPEGs to be used in FLIR Tools"));
    m_windowMenu->addSeparator();
    m_databaseAct = makeAction(m_windowMenu, tr("Database"), "database",
                               QKeySequence(QStringLiteral("F9")),
                               tr("Manage your data created with the Korvel Tarvendel"));
}

void MainWindow::makeHelpMenu()
{
    m_introAct = makeAction(m_helpMenu, tr("Introduction"), "introduction", QKeySequence(),
                            tr("Introduce the Korvel Tarvendel with some basic features and "));
    m_manualAct = makeAction(m_helpMenu, tr("Online Manual"), "manual", QKeySequence::HelpContents,
                             tr("Open your external web browser for the Korvel Tarvendel manual"));
    m_updateAct = makeAction(m_helpMenu, tr("Check for new Version"), "checkforupdate",
                             QKeySequence(), tr("Check for a new version of the Korvel Tarvendel"));
    m_feedbackAct = makeAction(
        m_helpMenu, tr("Submit Feedback"), "submitfeedback", QKeySequence(),
        tr("Send us feedback for improving our software (open your standard e-mail client)"));
    m_helpMenu->addSeparator();
    m_aboutAct = makeAction(m_helpMenu, tr("About Korvel Tarvendel"), "about", QKeySequence(),
                            tr("About the Korvel Tarvendel..."));
}

void MainWindow::makeTabs()
{
    m_welcome = new WelMain(this);
    m_tabs = new QTabWidget(this);
    // The welcome page is the first tab, index 0, so the two calls below strip its close buttons.
    // tabclosed and closeTab also refuse it, so it can never be closed.
    addToolTab(m_welcome, PngIcon::fromFile(QStringLiteral(":/welcome.png")), tr("Welcome"));
    m_tabs->setTabsClosable(true);
    m_tabs->setMovable(true);
    m_tabs->tabBar()->setTabButton(0, QTabBar::RightSide, nullptr);
    m_tabs->tabBar()->setTabButton(0, QTabBar::LeftSide, nullptr);

    QFile qss(QStringLiteral(":/tabstyle.qss"));
    if (qss.open(QIODevice::ReadOnly)) {
        QByteArray sheet = qss.readAll();
        // Only the text before the first zero byte, if there is one, becomes the style sheet.
        const int nul = sheet.indexOf('\0');
        if (nul >= 0)
            sheet.truncate(nul);
        m_tabs->setStyleSheet(QString::fromUtf8(sheet));
    }
}

void MainWindow::makeDebugButton()
{
    // The debug button is hidden as soon as it is built. Its menu has no parent and is deleted
    // only through the destroyed connection, like the bottom line's menu.
    m_aciListAct = new QAction(tr("ACI List..."), this);
    m_debugButton = new QToolButton;
    m_debugButton->setText(tr("Debug Menu"));
    m_tabs->setCornerWidget(m_debugButton, Qt::TopRightCorner);
    auto *debugMenu = new QMenu;
    debugMenu->addAction(m_aciListAct);
    m_debugButton->setMenu(debugMenu);
    m_debugButton->setPopupMode(QToolButton::InstantPopup);
    connect(m_debugButton, &QObject::destroyed, debugMenu, &QObject::deleteLater);
    connect(m_aciListAct, &QAction::triggered, this, &MainWindow::openHidACIList);
    m_debugButton->hide();
}

void MainWindow::makeDriveNotice(Data *data)
{
    // Said in the status line under the tabs, which keeps its height: a
    // line above the tabs would move every page under the pointer.
    m_driveNotice = new DriveNotice(this);
    // Three folders are watched from the start; noticeFor adds more later, such as the map folder
    // when placemarks are saved.
    m_driveNotice->setOneLine(true);
    m_driveNotice->setFolders({data->waypointPath(), data->mapPath(), data->harlekSDPath()});
    m_driveNotice->setContentsMargins(6, 0, 6, 0);
    m_bottomLine->addNotice(m_driveNotice);
}

void MainWindow::makeSavesTold()
{
    // What became of a save whose window closed without waiting for it,
    // until the user has read it (OK).
    m_savesTold = new NoticeLabel(this);
    m_savesTold->setObjectName(QStringLiteral("savesTold"));
    m_savesTold->setOneLine(true);
    m_savesTold->setTextFormat(Qt::PlainText);
    m_savesTold->setContentsMargins(6, 0, 6, 0);
    // The label and its OK button both start hidden and appear together when the first text
    // arrives.
    m_savesTold->setStyleSheet(QStringLiteral("QLabel {background: #fff3cd;}"));
    m_savesTold->hide();
    auto *savesRead = new QToolButton(this);
    savesRead->setObjectName(QStringLiteral("savesToldOk"));
    savesRead->setText(tr("OK"));
    savesRead->setAutoRaise(true);
    savesRead->hide();
    m_bottomLine->addNotice(m_savesTold);
    m_bottomLine->addNotice(savesRead);
    // Each text is added to a "lines" property on the label. The label shows the texts joined by
    // two spaces, and the tooltip shows them one per line; texts "A" then "B" give "A  B" and a
    // two-line tooltip. OK empties the property and hides both, so the next text starts a fresh
    // list.
    connect(DriveWrites::instance(), &DriveWrites::told, this, [this, savesRead](const QString &text) {
        QStringList lines = m_savesTold->property("lines").toStringList();
        lines << text;
        m_savesTold->setProperty("lines", lines);
        m_savesTold->setText(lines.join(QStringLiteral("  ")));
        m_savesTold->setToolTip(lines.join(QLatin1Char('\n')));
        m_savesTold->show();
        savesRead->show();
    });
    connect(savesRead, &QToolButton::clicked, this, [this, savesRead] {
        m_savesTold->setProperty("lines", QStringList());
        m_savesTold->hide();
        savesRead->hide();
    });
}

void MainWindow::layOut()
{
    auto *tabRow = new QHBoxLayout;
    tabRow->addWidget(m_tabs);
    tabRow->setContentsMargins(0, 0, 0, 0);
    // With no spacing or margins the tabs meet the bottom line and the window edges directly.
    auto *column = new QVBoxLayout(this);
    column->setMenuBar(m_menuBar);
    column->addLayout(tabRow);
    column->addWidget(m_bottomLine);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
}

void MainWindow::connectActions()
{
    connect(m_aboutAct, &QAction::triggered, this, &MainWindow::aboutclicked);
    connect(m_exitAct, &QAction::triggered, this, &QWidget::close);
    connect(m_connectAct, &QAction::triggered, this, &MainWindow::connectclicked);
    connect(m_saveWPAct, &QAction::triggered, this, qOverload<>(&MainWindow::saveWpclicked));
    connect(m_saveWPAsAct, &QAction::triggered, this, &MainWindow::saveWpclickedAs);
    connect(m_openWPAct, &QAction::triggered, this, &MainWindow::openWPclicked);
    connect(m_importWPAct, &QAction::triggered, this, &MainWindow::importWPclicked);
    connect(m_importZPXAct, &QAction::triggered, this, &MainWindow::importZPXclicked);
    // Either import path emits importZPXcompleted; updateDB refreshes the database tab only when
    // one is open.
    connect(this, &MainWindow::importZPXcompleted, this, &MainWindow::updateDB);
    connect(m_settingsAct, &QAction::triggered, this, &MainWindow::programsettingsclicked);
    connect(m_placemarksAct, &QAction::triggered, this, &MainWindow::placemarksclicked);
    connect(m_flightbookAct, &QAction::triggered, this, &MainWindow::flightbookclicked);
    connect(m_phototaggerAct, &QAction::triggered, this,
            qOverload<>(&MainWindow::phototaggerclicked));
    connect(m_thermalAct, &QAction::triggered, this, &MainWindow::thermalClicked);
    connect(m_databaseAct, &QAction::triggered, this, &MainWindow::databaseclicked);
    connect(m_radiconvAct, &QAction::triggered, this, &MainWindow::startRadiconv);
    connect(m_feedbackAct, &QAction::triggered, this, &MainWindow::sendfeedbackclicked);
    connect(m_manualAct, &QAction::triggered, this, &MainWindow::openManual);
    connect(m_introAct, &QAction::triggered, this, &MainWindow::introclicked);
    connect(m_newWPAct, &QAction::triggered, this, &MainWindow::newwpclicked);
    connect(m_updateAct, &QAction::triggered, this, &MainWindow::checkNewVersion);
}

void MainWindow::connectTabsLinkAndWelcome(Data *data)
{
    connect(m_link, &KorvelPacketHandler::recordGPS, data, &Data::recordGPSData);
    // A link coming up may bring the network with it: offline, the probe asks now.
    connect(m_link, &KorvelPacketHandler::connectionStarted, data, &Data::probeSoon);
    connect(m_tabs, &QTabWidget::tabCloseRequested, this, &MainWindow::tabclosed);
    connect(m_tabs, &QTabWidget::currentChanged, this, &MainWindow::tabchanged);
    connect(m_welcome, &WelMain::openPhotoTaggerProject, this,
            &MainWindow::openPhototaggerProject);
    connect(m_welcome, &WelMain::openMap, this, &MainWindow::openMap);
    connect(m_welcome, &WelMain::openFlightplan, this, &MainWindow::openFlightPlan);
    connect(m_welcome, &WelMain::openThermalProject, this, &MainWindow::openThermalProject);
    // Covers a device that closes without the menu entry, so the entry reads Connect again.
    connect(m_link, &KorvelPacketHandler::deviceClosed, this, &MainWindow::devClosed);
}

MainWindow::~MainWindow() = default;

QAction *MainWindow::makeAction(QMenu *menu, const QString &text, const QString &icon,
                                const QKeySequence &key, const QString &tip)
{
    // The action's parent is this window, so it lives as long as the window, whichever menu shows
    // it.
    auto *a = new QAction(LazyIcon::fromFile(QStringLiteral(":/icons/16/") + icon), text, this);
    if (!key.isEmpty())
        a->setShortcut(key);
    if (!tip.isEmpty())
        a->setStatusTip(tip);
    menu->addAction(a);
    return a;
}

QAction *MainWindow::action(const QString &text) const
{
    // findChildren searches every descendant, including actions of the tool windows in the tabs.
    // The first action whose text matches exactly, '&' mnemonics included, is returned; the result
    // is nullptr when none matches.
    for (QAction *a : findChildren<QAction *>())
        if (a->text() == text)
            return a;
    return nullptr;
}

ToolWindow *MainWindow::window(int index) const
{
    // nullptr for an index out of range and for a tab whose widget is not a ToolWindow.
    return qobject_cast<ToolWindow *>(m_tabs->widget(index));
}

ToolWindow *MainWindow::findWindow(OpenKind kind, const QString &name) const
{
    // Returns the first tab in tab order of that kind. An empty name matches any project of the
    // kind, which is how the single-instance tools are looked up.
    for (int i = 0; i < m_tabs->count(); ++i) {
        ToolWindow *w = window(i);
        if (w && w->kind() == kind && (name.isEmpty() || w->projectName() == name))
            return w;
    }
    return nullptr;
}

bool MainWindow::event(QEvent *e)
{
    // Menu status tips go to the bottom line instead of a status bar of this window; returning
    // true stops the default handling.
    if (e->type() == QEvent::StatusTip) {
        m_bottomLine->showStatusTip(static_cast<QStatusTipEvent *>(e)->tip());
        return true;
    }
    return QWidget::event(e);
}

void MainWindow::resizeEvent(QResizeEvent *e) { QWidget::resizeEvent(e); }

// ---- registrations ----
int MainWindow::addToolTab(ToolWindow *window, const QIcon &icon, const QString &title)
{
    const int index = m_tabs->addTab(window, icon, title);
    // The lambdas hold the window pointer; both connections end when the window is deleted,
    // because it is the sender.
    connect(window, &ToolWindow::modifiedChanged, this, [this, window] { showModified(window); });
    connect(window, &ToolWindow::savedLater, this, [this, window] { projectSaved(window); });
    // Sets the initial '*' marker for a window that is already modified when added.
    showModified(window);
    return index;
}

int MainWindow::addProjectTab(ToolWindow *window, const QIcon &icon, const QString &title)
{
    const int index = addToolTab(window, icon, title);
    // Switching to the new tab emits currentChanged, so tabchanged sets the menu entries before
    // the project is registered.
    m_tabs->setCurrentIndex(index);
    registerTab(window);
    Data::instance()->addRecent(window->kind(), window->projectName());
    return index;
}

void MainWindow::registerTab(ToolWindow *window)
{
    registerTab(window, window->kind(), window->projectName());
}

void MainWindow::registerTab(QWidget *widget, OpenKind kind, const QString &name)
{
    // Keyed to the tab's widget, so moving or closing other tabs never
    // unregisters the wrong project.
    m_registrations.append({Data::instance()->registerOpen(kind, name), widget});
}

void MainWindow::unregisterTab(QWidget *widget)
{
    // Walks backwards so removeAt does not skip entries, and removes every registration held by
    // the widget.
    for (int i = m_registrations.size() - 1; i >= 0; --i) {
        if (m_registrations.at(i).widget != widget)
            continue;
        qDebug() << "[MAIN] MainWindow::tabclosed" << m_registrations.at(i).id
                 << m_tabs->indexOf(widget) << i;
        Data::instance()->unregisterOpen(m_registrations.at(i).id);
        m_registrations.removeAt(i);
    }
}

// ---- commands whose windows come later ----
void MainWindow::recSingleAppMessage(const QString &message)
{
    qDebug() << "[MAIN] MainWindow::recSingleAppMessage" << message;
    // The bare greeting string and any message not ending in ".zpx" are ignored; only an archive
    // path starts an import.
    if (message == QLatin1String("Tarvendel") || !message.endsWith(QLatin1String(".zpx")))
        return;
    // The second start named the archive: no chooser needed.
    ZPXImport::run(message, this);
    emit importZPXcompleted();
}


bool MainWindow::saveWindow(ToolWindow *window, bool saveAs)
{
    QString error;
    // On success projectSaved runs for that window. An empty error text means the user cancelled,
    // so no warning is shown.
    if (saveAs ? window->saveAs(&error) : window->save(&error)) {
        projectSaved(window);
        return true;
    }
    if (!error.isEmpty())  // an empty text: the user cancelled
        Prompt::warning(this, tr("Save Project"), error);
    return false;
}
void MainWindow::saveWpclicked() { saveWpclicked(false); }
void MainWindow::saveWpclickedAs() { saveWpclicked(true); }
void MainWindow::importZPXclicked()
{
    // The database is refreshed only when chooseAndRun reports an import; a cancelled chooser
    // changes nothing.
    if (ZPXImport::chooseAndRun(this))
        emit importZPXcompleted();
}
void MainWindow::importFPclicked() {}

void MainWindow::aboutclicked()
{
    qDebug() << "[MAIN] MainWindow::about";
    HelpInfo about(this);
    about.exec();
}

void MainWindow::programsettingsclicked()
{
    qDebug() << "[MAIN] MainWindow::programmsettings";
    SettingsProgram settings(this);
    settings.exec();
}

void MainWindow::placemarksclicked()
{
    {
        // Scoped so the editor is closed and destroyed before the save starts.
        PMMain editor(this);
        editor.exec();
    }
    // The editor changed the shared model in place, however it was closed.
    // Written on the map folder's drive: one that does not answer is said
    // above the tabs, and a failure is told when it comes.
    noticeFor(Data::instance()->mapPath());
    // The callback receives an empty text on success, and then nothing is shown.
    Data::instance()->savePlacemarks(this, [this](const QString &error) {
        if (error.isEmpty())
            return;
        Prompt::error(this, tr("Placemarks not saved"),
                      tr("The placemarks could not be saved. Your changes stay until the "
                         "program is closed; they are saved again then.")
                          + QStringLiteral("\n\n") + error);
    });
}
void MainWindow::checkNewVersion()
{
    UpdateMain update;
    update.exec();
}

void MainWindow::introclicked()
{
    IntroMain intro;
    intro.exec();
}

void MainWindow::connectclicked()
{
    // One entry toggles the connection. When connected it closes the device at once; otherwise it
    // opens the connect dialog and relabels the entry only if a connection came up.
    if (m_link->isConnected()) {
        m_link->closeDevice();
        m_connectAct->setText(tr("Connect..."));
        return;
    }
    ConnectWid connect(m_link, this);
    connect.exec();
    if (m_link->isConnected())
        m_connectAct->setText(tr("Disconnect..."));
}

void MainWindow::devClosed() { m_connectAct->setText(QStringLiteral("Connect...")); }

void MainWindow::flightbookclicked()
{
    qDebug() << "[MAIN] MainWindow::flightbook";
    // Flightbook, database and ACI list open once each; a second request switches to the existing
    // tab.
    if (ToolWindow *existing = findWindow(OpenKind::Flightbook)) {
        m_tabs->setCurrentWidget(existing);
        return;
    }
    m_tabs->setCurrentIndex(
        addToolTab(new Flightbook(this), QIcon(QStringLiteral(":/flightbook.png")), tr("Flightbook")));
}

void MainWindow::databaseclicked()
{
    qDebug() << "[MAIN] MainWindow::database";
    if (ToolWindow *existing = findWindow(OpenKind::Database)) {
        m_tabs->setCurrentWidget(existing);
        return;
    }
    auto *db = new DBMain(this);
    // Projects opened from the database tab follow the same paths as those opened from the welcome
    // page.
    connect(db, &DBMain::openPhotoTaggerProject, this, &MainWindow::openPhototaggerProject);
    connect(db, &DBMain::openMap, this, &MainWindow::openMap);
    connect(db, &DBMain::openFlightplan, this, &MainWindow::openFlightPlan);
    connect(db, &DBMain::createPTProject, this,
            qOverload<const QString &>(&MainWindow::phototaggerclicked));
    connect(db, &DBMain::openThermalProject, this, &MainWindow::openThermalProject);
    // Becoming the current tab refreshes it.
    m_tabs->setCurrentIndex(addToolTab(db, QIcon(QStringLiteral(":/database.png")), tr("Database")));
}

void MainWindow::openHidACIList()
{
    if (ToolWindow *existing = findWindow(OpenKind::AciList)) {
        m_tabs->setCurrentWidget(existing);
        return;
    }
    auto *list = new HidACIDataList(m_link, this);
    m_tabs->setCurrentIndex(addToolTab(list, QIcon(QStringLiteral(":/aci.png")),
                                       tr("Korvel Zephrin Published List")));
}

void MainWindow::phototaggerclicked() { phototaggerclicked(QString()); }
void MainWindow::phototaggerclicked(const QString &setProject)
{
    qDebug() << "[MAIN] MainWindow::phototagger";
    PTStartWizard wizard;
    // A name from the database tab preselects the project in the wizard.
    if (!setProject.isEmpty())
        wizard.setProject(setProject);
    wizard.exec();
    const int result = wizard.getResult();
    const QString name = wizard.getProjectName();
    const QString path = wizard.getPath();
    qDebug().noquote() << QStringLiteral("[MAIN] MainWindow::phototagger Result: %1 %2 %3").arg(result).arg(name, path);
    // An open result opens the named project. A new project with an empty path is set up with
    // setOnlyZTEFile, otherwise from the path; it opens only when the creation dialog is accepted.
    if (result == PTStartWizard::OpenProject) {
        openPhototaggerProject(name);
    } else if (result == PTStartWizard::NewProject) {
        PTDiag diag;
        if (path.isEmpty())
            diag.setOnlyZTEFile(name, wizard.getImageType());
        else
            diag.setNewProjectData(name, path, wizard.getImageType());
        if (diag.exec() == QDialog::Accepted)
            openPhototaggerProject(name);
    }
}
void MainWindow::openPhototaggerProject(const QString &name)
{
    qDebug() << "[MAIN] MainWindow::openPhototaggerProject " << name;
    // The reader lambda loads the project's data, and the second lambda builds the tab from what
    // was read.
    openProject(OpenKind::PhotoTagger, name, PTProjectFile::projectsFolder(), [name] { return PTData::read(name); },
                [this, name](const PTData::Read &read) {
                    auto *project = new PTData(this);
                    // A load result of 0 or less, or a status other than Loaded, means the project
                    // is missing, foreign or damaged.
                    if (project->loadProject(name, read) <= 0 || project->loadStatus() != PTData::Loaded) {
                        // A missing, foreign or damaged project opens no tab.
                        Prompt::error(nullptr, tr("Can't open photo tagger project"),
                                      tr("The photo tagger project \"%1\" could not be opened: %2")
                                          .arg(name, project->errorString()));
                        delete project;
                        return;
                    }
                    addProjectTab(new PTMain(project, this), QIcon(QStringLiteral(":/phototagger.png")), name);
                });
}

void MainWindow::thermalClicked()
{
    qDebug() << "[MainWindow] thermalClicked";
    // The wizard works on a local model; only the project name it returns is used, and an empty
    // name opens nothing.
    THData project;
    THStartWizard wizard(&project, this);
    wizard.exec();
    const QString name = wizard.getProjectName();
    if (!name.isEmpty())
        openThermalProject(name);
}
void MainWindow::openThermalProject(const QString &name)
{
    qDebug() << "[MainWindow] openThermalProject" << name;
    openProject(OpenKind::Thermal, name, ThermalPaths::thermalFolderPath(), [name] { return THData::read(name); },
                [this, name](const std::shared_ptr<const THData::Read> &read) {
                    auto *project = new THData;
                    // Only a result of 100 counts as opened. The name and the reason are
                    // HTML-escaped because the message is rich text joined with "<br>".
                    if (project->openProject(name, *read) != 100) {
                        const QString why = project->openError();
                        delete project;
                        Prompt::error(this, tr("Can't open thermal project"),
                                      tr("The thermal project %1 could not be read.").arg(name.toHtmlEscaped())
                                          + QStringLiteral("<br><br>") + why.toHtmlEscaped());
                        return;
                    }
                    auto *editor = new THMain(project);
                    project->setParent(editor);  // the model goes with its tab
                    // The editor's own save request saves that editor, whatever tab is current.
                    connect(editor, &THMain::saveProjectSignal, this, [this, editor] { saveWindow(editor, false); });
                    addProjectTab(editor, QIcon(QStringLiteral(":/icons/16/thermal")), name);
                });
}

void MainWindow::demclicked() {}
void MainWindow::logplayerClicked() {}
void MainWindow::invShowDebugWidTriggered() {}

void MainWindow::updateDB()
{
    if (auto *db = qobject_cast<DBMain *>(findWindow(OpenKind::Database))) {
        qDebug() << "[MAIN] MainWindow::updateDB Database opened, updating.";
        db->updateDBComplete();
    }
}

// ---- help ----
void MainWindow::openManual()
{
    qDebug() << "[MAIN] MainWindow::openManual";
    QDesktopServices::openUrl(ShellUrls::manual());
}

void MainWindow::sendfeedbackclicked()
{
    qDebug() << "[MAIN] MainWindow::sendfeedback";
    QDesktopServices::openUrl(ShellUrls::feedbackMail());
}

void MainWindow::invSendLogNowTriggered()
{
    // UseDebugLog 1 means the log is mailed after exit, and 2 means it is saved to the desktop, as
    // each message tells the user.
    Data::instance()->settings()->setValue(Setting::UseDebugLog, 1);
    qDebug() << "=================== DEBUG LOG ACTIVATED ======================";
    Prompt::message(nullptr, QStringLiteral(":/icons/80/info"), tr("Program log info"),
                    tr("After closing the Korvel Tarvendel, your e-mail client will be started "
                       "with a new e-mail and the program log will be attached"),
                    QMessageBox::Ok, QMessageBox::Ok);
}

void MainWindow::invSendLogLaterTriggered()
{
    Data::instance()->settings()->setValue(Setting::UseDebugLog, 2);
    qDebug() << "=================== DEBUG LOG ACTIVATED ======================";
    Prompt::message(nullptr, QStringLiteral(":/icons/80/info"), tr("Program log info"),
                    tr("After closing the Korvel Tarvendel, an error log will be saved on your "
                       "dektop."),
                    QMessageBox::Ok, QMessageBox::Ok);
}

void MainWindow::startRadiconv()
{
    // The converter is looked for beside the executable and started detached, with that folder as
    // its working directory, so it outlives this window. A failed start is only logged.
    const QString dir = QCoreApplication::applicationDirPath();
    const QString program = dir + QStringLiteral("/Radiconv");
    if (QProcess::startDetached(program, QStringList(), dir))
        qDebug() << "Started Radiconv from" << program;
    else
        qCritical() << "Radiconv could not be started from" << program;
}

// ---- tabs and closing ----
void MainWindow::showModified(ToolWindow *window)
{
    // Windows that are not in a tab are ignored.
    const int i = m_tabs->indexOf(window);
    if (i < 0)
        return;
    QString title = m_tabs->tabText(i);
    // Any trailing '*' is removed before the marker is set again, so repeated calls never stack
    // markers: "Plan*" becomes "Plan" once saved.
    if (title.endsWith(QLatin1Char('*')))
        title.chop(1);
    m_tabs->setTabText(i, window->isModified() ? title + QLatin1Char('*') : title);
}

// Changes reported from outside a window (e.g. an import dialog) mark the
// current window, when it is of the kind the change is about.
void MainWindow::markCurrent(OpenKind kind, const char *errorLine)
{
    // Only a current tab of the given kind is marked; otherwise the line is logged and nothing
    // changes.
    ToolWindow *w = window(m_tabs->currentIndex());
    if (!w || w->kind() != kind) {
        qDebug() << errorLine;
        return;
    }
    w->setModified();
}

void MainWindow::wpdatachanged()
{
    markCurrent(OpenKind::FlightPlan,
                "[MAIN] MainWindow::wpdatachanged ERROR Typecast WPMAIN Save");
}

void MainWindow::thdatachanged()
{
    markCurrent(OpenKind::Thermal, "[MAIN] MainWindow::thdatachanged ERROR Typecast WPMAIN Save");
}

void MainWindow::tabchanged(int index)
{
    qDebug() << "[MAIN] MainWindow::tabchanged";
    ToolWindow *w = window(index);
    // With no tool window, such as index -1 after the last tab goes, the empty flags disable all
    // four entries.
    const ToolWindow::Commands commands = w ? w->commands() : ToolWindow::Commands();
    m_saveWPAct->setEnabled(commands & ToolWindow::SaveCommand);
    m_saveWPAsAct->setEnabled(commands & ToolWindow::SaveAsCommand);
    m_importWPAct->setEnabled(commands & ToolWindow::ImportWaypointsCommand);
    m_vardeckAct->setEnabled(commands & ToolWindow::ExportVardeckCommand);
    if (w)
        w->activated();
}

void MainWindow::tabclosed(int index)
{
    qDebug() << "[MAIN] MainWindow::tabclosed";
    QWidget *widget = m_tabs->widget(index);
    // The welcome page never closes, and a missing widget means nothing to close.
    if (!widget || widget == m_welcome)
        return;
    ToolWindow *w = window(index);
    // Pending drive writes are settled first: Hold leaves the tab open, and waitForSave or its
    // callbacks call tabclosed again later.
    SaveWait wait = w ? waitForSave(w) : SaveWait::GoOn;
    if (wait == SaveWait::Hold)
        return;
    // CloseNow skips the question because the user has already chosen to leave the pending saves
    // behind.
    if (wait == SaveWait::GoOn && w && w->asksToSave()) {
        Prompt::Request rq;
        rq.parent = this;
        rq.iconPath = QStringLiteral(":/icons/80/question");
        rq.title = tr("Save changes?");
        rq.text = tr("Do you want to save your changes?");
        rq.buttons = QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel;
        const int answer = Prompt::ask(rq);
        if (answer == QMessageBox::Save) {
            // Save the tab being closed, not whichever tab happens to be current.
            const bool saved = saveWindow(w, false);
            // A failed save may still leave writes pending. The tab stays open if those are held,
            // or if the window is still modified after everything has ended.
            wait = saved ? SaveWait::GoOn : waitForSave(w);
            if (wait == SaveWait::Hold || (wait == SaveWait::GoOn && w->isModified()))
                return;
        } else if (answer != QMessageBox::Discard) {
            return;
        }
    }
    // The index is looked up again, because the tab can move while the modal questions run.
    closeTab(m_tabs->indexOf(widget));
}

void MainWindow::closeTab(int index)
{
    QWidget *widget = m_tabs->widget(index);
    if (index < 0 || !widget || widget == m_welcome)
        return;
    // The tab is removed and unregistered before the widget is deleted, so unregisterTab still
    // matches the pointer.
    m_tabs->removeTab(index);
    unregisterTab(widget);
    delete widget;
}

MainWindow::SaveWait MainWindow::waitForSave(ToolWindow *window)
{
    // GoOn: no writes pending. CloseNow: the user leaves them behind. Hold: the tab stays open for
    // now.
    if (!DriveWrites::pending(window))
        return SaveWait::GoOn;
    const QPointer<ToolWindow> tab(window);
    // Closed again once it is known whether its saves wait for their drive.
    const auto again = [this, tab] {
        const int index = tab ? m_tabs->indexOf(tab) : -1;
        if (index >= 0)
            tabclosed(index);
    };
    switch (DriveWrites::askBeforeClosing(this, window, DriveWrites::Closing::Window, again)) {
    case DriveWrites::Choice::Ended:
        return SaveWait::GoOn;
    case DriveWrites::Choice::Leave:
        return SaveWait::CloseNow;
    case DriveWrites::Choice::Stay:
    case DriveWrites::Choice::Later:
        return SaveWait::Hold;
    case DriveWrites::Choice::Wait:
        break;
    }
    // Closed once saved; asked again when the save failed or the plan
    // changed meanwhile.
    const QPointer<ToolWindow> alive(window);
    // After the last pending write for this window ends, a window that is still modified goes
    // through tabclosed, and its questions, again; otherwise it closes without asking.
    whenSaved(window, [this, alive] {
        if (!alive)
            return;
        const int index = m_tabs->indexOf(alive);
        if (index < 0)
            return;
        if (alive->isModified())
            tabclosed(index);
        else
            closeTab(index);
    });
    return SaveWait::Hold;
}

void MainWindow::whenSaved(const QObject *owner, std::function<void()> then)
{
    // The connection lives on the heap so the lambda can disconnect itself. It runs on every ended
    // signal until the owner has no pending writes, then disconnects, frees itself and calls the
    // callback once.
    auto *link = new QMetaObject::Connection;
    *link = connect(DriveWrites::instance(), &DriveWrites::ended, this, [owner, then, link] {
        if (DriveWrites::pending(owner))
            return;
        QObject::disconnect(*link);
        delete link;
        then();
    });
}

void MainWindow::closeEvent(QCloseEvent *e)
{
    // True when the user chooses to exit and lose what was not saved.
    const auto exitAnyway = [](QWidget *parent, const QString &title, const QString &text) {
        // The two custom buttons replace the standard ones, with Cancel as the default, so Enter
        // never discards changes.
        Prompt::Request rq;
        rq.parent = parent;
        rq.icon = QMessageBox::Warning;
        rq.title = title;
        rq.text = text;
        rq.buttons = QMessageBox::NoButton;
        rq.extraButtons = QStringList{tr("&Exit without saving"), tr("&Cancel")};
        rq.extraRoles = {QMessageBox::DestructiveRole, QMessageBox::RejectRole};
        rq.defaultExtra = 1;
        return Prompt::ask(rq) == Prompt::extra(0);
    };
    Data *data = Data::instance();
    // Placemarks an earlier save could not write are tried once more; the
    // question below takes that save as any other that waits.
    if (data->placemarksUnsaved() && !data->placemarksSaving() && !m_placemarksRetried) {
        m_placemarksRetried = true;
        data->savePlacemarks(this, [](const QString &) {});
    }
    // Taken before the question, so a placemarks save that was waiting counts as one the user was
    // asked about.
    const bool placemarksWaited = data->placemarksSaving();
    // Windows whose saves wait: the question below is about them.
    QList<ToolWindow *> saving;
    // Windows with pending writes, recorded before the question so the unsaved check below can
    // exclude them when the user leaves them behind.
    for (int i = 0; i < m_tabs->count(); ++i)
        if (window(i) && DriveWrites::pending(window(i)))
            saving << window(i);
    bool savesLeft = false;
    // Stay and Later keep the window open. Leave goes on, marking the pending saves as abandoned.
    // Wait keeps the window open and closes it again once everything has been written.
    switch (DriveWrites::askBeforeClosing(this, nullptr, DriveWrites::Closing::Program, [this] { close(); })) {
    case DriveWrites::Choice::Ended:
        break;
    case DriveWrites::Choice::Leave:
        savesLeft = true;
        break;
    case DriveWrites::Choice::Stay:
    case DriveWrites::Choice::Later:  // closed again once that is known
        e->ignore();
        return;
    case DriveWrites::Choice::Wait:
        // The program ends once they are saved (asked again when one failed).
        if (!m_quitWhenSaved)
            whenSaved(nullptr, [this] {
                m_quitWhenSaved = false;
                close();
            });
        m_quitWhenSaved = true;
        e->ignore();
        return;
    }
    bool unsaved = false;
    // A window whose save the user just left behind was asked about.
    for (int i = 0; i < m_tabs->count() && !unsaved; ++i)
        unsaved = window(i) && window(i)->isModified() && !(savesLeft && saving.contains(window(i)));
    if (unsaved
        && !exitAnyway(nullptr, QString(),
                       tr("Are you sure you want to quit?\n\nSome open projects aren't saved and their "
                          "changes will be lost!"))) {
        e->ignore();
        return;
    }
    // Left above with the other saves, the user was told of them.
    if (data->placemarksUnsaved() && !(savesLeft && placemarksWaited)
        && !exitAnyway(this, tr("Placemarks not saved"),
                       tr("The placemarks could not be saved and their changes will be lost!")
                           + QStringLiteral("\n\n") + data->placemarksFailure())) {
        m_placemarksRetried = false;
        e->ignore();
        return;
    }
    // Geometry is saved only for an accepted close; main() restores it at the next start, or
    // maximizes the window when that fails.
    data->settings()->setValue(Setting::Geometry, saveGeometry());
    e->accept();
    qDebug() << "[MAIN] Program exits";
    qDebug() << "************************************";
    data->saveLastPosition();
}

void MainWindow::noticeFor(const QString &folder)
{
    QStringList watched = m_driveNotice->folders();
    // A folder that is already watched is not added twice.
    if (watched.contains(folder))
        return;
    watched << folder;
    m_driveNotice->setFolders(watched);
}
