/*
 * Qt Test case for the welcome tab, the update-check dialog, the about box and the introduction
 * wizard, run against a local HTTP server from the test kit. initTestCase starts that server and
 * puts its address in KORVEL_UPDATE_URL, and the later tests that build UpdateMain, WelMain or
 * MainWindow expect to reach it. Before each such test, serveVersion installs the reply for the
 * version path together with a fixed change log. A message handler and a paint event filter share
 * three globals to record whether the version request is logged before the first paint. cutText is
 * shared by the layout tests and reports a label whose text does not fit its window.
 */
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTabWidget>
#include <QTcpServer>
#include <QTextEdit>
#include <QToolButton>
#include <QtTest>

#include "core/data.h"
#include "core/pngicon.h"
#include "app/helpinfo.h"
#include "app/mainwindow.h"
#include "app/intromain.h"
#include "support/testkit.h"
#include "app/updateinfo.h"
#include "app/updatemain.h"
#include "app/welinfo.h"
#include "app/welmain.h"

// Registering Reply as a metatype lets it be a QTest data column and a QFETCH target;
// addColumn<Reply> needs this.
Q_DECLARE_METATYPE(KorvelTest::HttpServer::Reply)

namespace {
// Whether the welcome page had painted itself when it asked for the version.
bool g_painted = false;
// Set by watchAsks when an ask is logged while g_painted is still false, and it stays set until
// the test resets it.
bool g_askedBeforePaint = false;
// Counts logged messages that mention UpdateInfo::getData(); updateCheckWaitsForTheFirstPaint
// expects exactly one.
int g_asks = 0;
// The handler that was installed before watchAsks, so messages still reach it and it can be put
// back afterwards.
QtMessageHandler g_previousHandler = nullptr;

// Counts each message containing "UpdateInfo::getData()" as one ask for the latest version and
// notes whether it came before any paint. The match is a substring, so any message with that text
// counts.
void watchAsks(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains("UpdateInfo::getData()")) {
        ++g_asks;
        if (!g_painted)
            g_askedBeforePaint = true;
    }
    // Passing the message on keeps the earlier output working; otherwise installing watchAsks
    // would swallow every log line of the test.
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// Event filter that only observes: it sets g_painted on a paint event of the watched object.
class PaintSpy : public QObject {
public:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            g_painted = true;
        // Returning false lets the paint reach the widget unchanged.
        return false;
    }
};

// Empty when the label shows all of its text inside window; else what is cut.
QString cutText(QLabel *label, QWidget *window)
{
    // The checks run in a fixed order and the first failure is returned: single-line width, then
    // widest word when wrapping, then height, then placement, then visibility. Example: an
    // unwrapped label whose size hint is 420 px wide and which is 400 px wide returns "needs 420
    // px wide, has 400".
    const int width = label->width();
    if (!label->wordWrap() && label->sizeHint().width() > width)
        return QString("needs %1 px wide, has %2").arg(label->sizeHint().width()).arg(width);
    // For a wrapping label the minimum size hint is the narrowest it can be, so a wider hint means
    // some text cannot fit even on its own line.
    if (label->wordWrap() && label->minimumSizeHint().width() > width)
        return QString("a word needs %1 px, has %2").arg(label->minimumSizeHint().width()).arg(width);
    // A wrapping label's needed height depends on its actual width, so heightForWidth is used;
    // otherwise the size hint's height applies.
    const int height = label->hasHeightForWidth() ? label->heightForWidth(width)
                                                  : label->sizeHint().height();
    if (height > label->height())
        return QString("needs %1 px high, has %2").arg(height).arg(label->height());
    // The label's origin is mapped into window coordinates so its rectangle can be compared with
    // the window's own rect.
    const QRect inWindow(label->mapTo(window, QPoint()), label->size());
    if (!window->rect().contains(inWindow))
        return QString("reaches out of the window");
    // Visibility is checked last, so a hidden label that is also too small reports the size
    // problem first.
    if (!label->isVisibleTo(window))
        return QString("hidden");
    return QString();
}
}  // namespace

// Each slot builds its own widgets on the stack; m_server lives for the whole test case, and
// serveVersion resets its routes per test.
class TestWelcome : public QObject {
    Q_OBJECT
    KorvelTest::HttpServer *m_server = nullptr;

    // Routes the version path to the given reply and always serves a change log containing "faster
    // maps", which changelogShown looks for.
    void serveVersion(const KorvelTest::HttpServer::Reply &reply)
    {
        m_server->route("/tarvendel/version/latest_version", reply);
        m_server->route("/tarvendel/version/Changelog.txt", 200, "v3.5.0\n- faster maps\n");
    }
    // A reply with only the body set; status and hangUp keep whatever defaults Reply has.
    static KorvelTest::HttpServer::Reply ok(const QByteArray &body)
    {
        KorvelTest::HttpServer::Reply r;
        r.body = body;
        return r;
    }

private slots:
    // Runs once before all tests: the server must listen before its URL can be put in the
    // environment.
    void initTestCase()
    {
        m_server = new KorvelTest::HttpServer(this);
        QVERIFY(m_server->listen());
        // The tests that follow rely on the update check using this address; silentServerTimesOut
        // swaps it briefly and restores it.
        qputenv("KORVEL_UPDATE_URL", m_server->url().toString().toUtf8());
    }

    // The program icon of the welcome page looks as the icon of its
    // resource does at 90 pixels, on every pixel density (the test also runs
    // with scale factors 2 and 1.5, see CMakeLists.txt).
    void welcomeShowsTheProgramIcon_data()
    {
        // Each row runs the test once with AA_UseHighDpiPixmaps off and once with it on.
        QTest::addColumn<bool>("highDpiPixmaps");
        QTest::newRow("plain pixmaps") << false;
        QTest::newRow("high-dpi pixmaps") << true;
    }
    void welcomeShowsTheProgramIcon()
    {
        QFETCH(bool, highDpiPixmaps);
        QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, highDpiPixmaps);
        // The attribute is application-wide, so the guard sets it back to false on every exit, a
        // failed QCOMPARE included, and later tests see the default.
        auto reset = qScopeGuard([] { QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, false); });
        WelInfo info;
        // The expected pixels are the 512-pixel resource scaled by QIcon to 90x90 under the same
        // attribute and scale factor as the page.
        const QImage expected = QIcon(":/icons/512/programicon").pixmap(90, 90).toImage();
        bool found = false;
        // Every label that shows a pixmap must match; found only proves that at least one does.
        for (const QLabel *label : info.findChildren<QLabel *>()) {
            const QPixmap shown = label->pixmap(Qt::ReturnByValue);
            if (!shown.isNull()) {
                QCOMPARE(shown.toImage(), expected);
                // The device pixel ratio is compared too, so an equal image marked with a
                // different ratio fails.
                QCOMPARE(label->pixmap(Qt::ReturnByValue).devicePixelRatio(),
                         QIcon(":/icons/512/programicon").pixmap(90, 90).devicePixelRatio());
                found = true;
            }
        }
        QVERIFY(found);
    }

    // The pre-scaled program icons are the pixels QIcon makes from the
    // 512-pixel original; a new original needs new copies.
    void preScaledProgramIconsMatchTheOriginal_data()
    {
        // One row per pre-scaled copy, with the side it must have.
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("side");
        QTest::newRow("90") << ":/icons/90/programicon" << 90;
        QTest::newRow("180") << ":/icons/180/programicon" << 180;
    }
    void preScaledProgramIconsMatchTheOriginal()
    {
        QFETCH(QString, path);
        QFETCH(int, side);
        // QIcon scaling of the 512-pixel original at the row's side gives the reference, e.g.
        // 180x180 for the "180" row.
        const QImage original =
            QIcon(":/icons/512/programicon").pixmap(QSize(side, side)).toImage();
        // Both images go through QPixmap::toImage, so they are compared in the same pixmap form,
        // pixel for pixel.
        const QImage copy = QPixmap::fromImage(PngIcon::read(path)).toImage();
        QCOMPARE(copy.size(), QSize(side, side));
        QCOMPARE(copy, original);
    }

    void updateDialog_data()
    {
        // Columns: the reply, the expected text of the latest-version label, part of the expected
        // message, and whether Download ends enabled. The running version is 3.4.5, as the test
        // checks, so the rows cover newer, equal, older and failed checks.
        QTest::addColumn<KorvelTest::HttpServer::Reply>("reply");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("download");
        // A failed reply keeps a well-formed body, so only the HTTP status can make the check
        // fail.
        auto failed = [](int status) {
            KorvelTest::HttpServer::Reply r;
            r.status = status;
            r.body = "3.9.0|http://127.0.0.1:9/dl";
            return r;
        };
        KorvelTest::HttpServer::Reply hang;
        // hangUp makes the server drop the connection instead of answering.
        hang.hangUp = true;
        QTest::newRow("major") << ok("4.0.0|http://127.0.0.1:9/dl") << "4.0.0"
                               << "A new major version" << true;
        QTest::newRow("minor") << ok("3.5.0|http://127.0.0.1:9/dl") << "3.5.0"
                               << "A new minor version" << true;
        QTest::newRow("micro") << ok("3.4.6|http://127.0.0.1:9/dl") << "3.4.6"
                               << "A new bug fix version" << true;
        QTest::newRow("equal") << ok("3.4.5|http://127.0.0.1:9/dl") << "3.4.5"
                               << "Your software is up-to-date." << false;
        QTest::newRow("longer equal") << ok("3.4.5.1|x") << "3.4.5.1"
                                      << "Your software is up-to-date." << false;
        // "3.4" counts as older than 3.4.5.
        QTest::newRow("older") << ok("3.4|x") << "3.4" << "You are using a newer version" << false;
        // A leading "v" is not read as a version: the latest label is expected to be empty and the
        // message to say the running version is newer.
        QTest::newRow("v prefix") << ok("v3.9.0|x") << "" << "You are using a newer version"
                                  << false;
        // A body without "|" and a download address counts as a failed check, with "-" in the
        // latest label.
        QTest::newRow("malformed") << ok("3.9.0") << "-" << "The update check failed." << false;
        QTest::newRow("http 404") << failed(404) << "-" << "The update check failed." << false;
        QTest::newRow("http 500") << failed(500) << "-" << "The update check failed." << false;
        QTest::newRow("hang up") << hang << "-" << "The update check failed." << false;
    }
    void updateDialog()
    {
        QFETCH(KorvelTest::HttpServer::Reply, reply);
        QFETCH(QString, latest);
        QFETCH(QString, message);
        QFETCH(bool, download);
        // The route is set before the dialog exists, so its request finds the row's reply.
        serveVersion(reply);
        UpdateMain dlg;
        // Right after construction the dialog shows page 0 at 800x300 with the running version
        // 3.4.5; the reply only arrives through the event loop that the QTRY macros spin.
        QCOMPARE(dlg.pages()->currentIndex(), 0);
        QCOMPARE(dlg.size(), QSize(800, 300));
        QCOMPARE(dlg.currentLabel()->text(), QString("3.4.5"));
        // Every row changes the version or the message from what the dialog
        // starts with, so both together tell that the version reply was handled.
        QTRY_COMPARE_WITH_TIMEOUT(dlg.latestLabel()->text(), latest, KorvelTest::kWaitMs);
        QTRY_VERIFY2_WITH_TIMEOUT(dlg.messageLabel()->text().contains(message),
                                  qPrintable(dlg.messageLabel()->text()), KorvelTest::kWaitMs);
        // Page 1 shows once the check has ended, whichever way.
        QTRY_COMPARE_WITH_TIMEOUT(dlg.pages()->currentIndex(), 1, KorvelTest::kWaitMs);
        QCOMPARE(dlg.downloadButton()->isEnabled(), download);
    }
    void silentServerTimesOut()
    {
        // Takes the connection, never answers.
        QTcpServer silent;
        // A plain QTcpServer accepts the connection but never sends anything, so only the request
        // time-out can end the check.
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        // The old address is kept and restored, so later tests reach the HTTP server again.
        const QByteArray saved = qgetenv("KORVEL_UPDATE_URL");
        qputenv("KORVEL_UPDATE_URL",
                QByteArray("http://127.0.0.1:") + QByteArray::number(silent.serverPort()));
        // The default time-out is 15000 ms; 300 ms makes the failure come quickly.
        QCOMPARE(UpdateInfo::timeout(), 15000);
        UpdateInfo::setTimeout(300);
        UpdateMain dlg;
        // The change log's time-out also turns the page: wait for the version's.
        const bool ended = KorvelTest::waitFor([&] {
            return dlg.pages()->currentIndex() == 1
                   && dlg.messageLabel()->text().contains("The update check failed.");
        });
        // Time-out and address are restored before the QVERIFYs, because a failing QVERIFY returns
        // from the function and would skip the restore.
        UpdateInfo::setTimeout(15000);
        qputenv("KORVEL_UPDATE_URL", saved);
        QVERIFY2(ended, qPrintable(dlg.messageLabel()->text()));
        // A pending connection proves the dialog did connect, so the failure came from the silence
        // and not from a refused port.
        QVERIFY(silent.hasPendingConnections());
        QVERIFY(!dlg.downloadButton()->isEnabled());
    }
    void updateMessageFits_data()
    {
        // One row per message the dialog can end with; each must fit the shown dialog.
        QTest::addColumn<KorvelTest::HttpServer::Reply>("reply");
        QTest::addColumn<QString>("message");
        KorvelTest::HttpServer::Reply missing;
        missing.status = 404;
        KorvelTest::HttpServer::Reply hang;
        hang.hangUp = true;
        QTest::newRow("major") << ok("4.0.0|http://127.0.0.1:9/dl") << "A new major version";
        QTest::newRow("minor") << ok("3.5.0|http://127.0.0.1:9/dl") << "A new minor version";
        QTest::newRow("micro") << ok("3.4.6|http://127.0.0.1:9/dl") << "A new bug fix version";
        QTest::newRow("older") << ok("3.4|x") << "You are using a newer version";
        QTest::newRow("http 404") << missing << "The update check failed.";
        QTest::newRow("hang up") << hang << "The update check failed.";
        QTest::newRow("malformed") << ok("3.9.0") << "The update check failed.";
    }
    void updateMessageFits()
    {
        QFETCH(KorvelTest::HttpServer::Reply, reply);
        QFETCH(QString, message);
        serveVersion(reply);
        UpdateMain dlg;
        // The dialog is shown and exposed so its layout has real geometry before anything is
        // measured.
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QVERIFY(KorvelTest::waitFor([&] {
            return dlg.pages()->currentIndex() == 1 && dlg.messageLabel()->text().contains(message);
        }));
        // Layouts settle after the message has arrived, so the label has its final size when
        // cutText measures it.
        KorvelTest::settleLayouts();
        const QString cut = cutText(dlg.messageLabel(), &dlg);
        QVERIFY2(cut.isEmpty(), qPrintable(cut + ": " + dlg.messageLabel()->text()));
        // The Download button must also lie wholly inside the dialog.
        QVERIFY(dlg.rect().contains(
            QRect(dlg.downloadButton()->mapTo(&dlg, QPoint()), dlg.downloadButton()->size())));
    }
    void changelogShown()
    {
        serveVersion(ok("3.5.0|http://127.0.0.1:9/dl"));
        UpdateMain dlg;
        // By the time page 1 shows, the change log from serveVersion must be in the change-log
        // box.
        QVERIFY(KorvelTest::waitFor([&] { return dlg.pages()->currentIndex() == 1; }));
        QVERIFY(dlg.changelogBox()->toPlainText().contains("faster maps"));
    }
    void downloadOpensOnlyWebAddresses_data()
    {
        // Only the http and https rows are expected to reach the URL opener; file and other
        // schemes are refused.
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<bool>("opened");
        QTest::newRow("http") << QByteArray("http://127.0.0.1:9/dl") << true;
        QTest::newRow("https") << QByteArray("https://127.0.0.1:9/dl") << true;
        QTest::newRow("file") << QByteArray("file:///usr/bin/xterm") << false;
        QTest::newRow("custom") << QByteArray("smb://host/share") << false;
    }
    void downloadOpensOnlyWebAddresses()
    {
        QFETCH(QByteArray, address);
        QFETCH(bool, opened);
        // Version 9.0.0 is newer than the running one, so Download is enabled for every row.
        serveVersion(ok("9.0.0|" + address));
        // catcher.urls collects the addresses handed to the opener; script.requests() records each
        // prompt shown.
        KorvelTest::UrlCatcher catcher;
        KorvelTest::PromptScript script;
        UpdateMain dlg;
        QVERIFY(KorvelTest::waitFor([&] { return dlg.latestLabel()->text() == "9.0.0"; }));
        dlg.downloadButton()->click();
        // Each click shows exactly one prompt titled "Update Information", whether or not the
        // address is opened.
        QCOMPARE(script.requests().size(), 1);
        QCOMPARE(script.requests().first().title, QString("Update Information"));
        QCOMPARE(catcher.urls.size(), opened ? 1 : 0);
    }

    void welcomeNotice_data()
    {
        // The notice appears only for versions newer than 3.4.5; the two-part "3.5" counts as
        // newer, and a body that is no version gives none.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("notice");
        QTest::newRow("newer micro") << QByteArray("3.4.6|x") << true;
        QTest::newRow("newer minor") << QByteArray("3.5|x") << true;
        QTest::newRow("equal") << QByteArray("3.4.5|x") << false;
        QTest::newRow("older") << QByteArray("3.3.9|x") << false;
        QTest::newRow("garbage") << QByteArray("<html>") << false;
    }
    void welcomeNotice()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, notice);
        serveVersion(ok(body));
        // The hit count before the page exists shows that this WelMain itself made the request.
        const int before = m_server->hits("/tarvendel/version/latest_version");
        WelMain w;
        // This page is never shown, so it asks at once; the two spies wait for whichever outcome
        // comes first.
        auto *update = w.findChild<UpdateInfo *>();
        QVERIFY(update);
        QSignalSpy received(update, &UpdateInfo::versionInfoReceived);
        QSignalSpy failed(update, &UpdateInfo::requestFailed);
        QVERIFY(KorvelTest::waitFor([&] { return !received.isEmpty() || !failed.isEmpty(); }));
        QVERIFY(m_server->hits("/tarvendel/version/latest_version") > before);
        const QString text = w.panel()->versionLabel()->text();
        QCOMPARE(text.contains("A new version is available."), notice);
        if (notice) {
            // With a notice the text carries a link and ends with the closing markup.
            QVERIFY(text.contains("<a href=\""));
            QVERIFY(text.endsWith(".</font></b>"));  // well-formed markup
        } else {
            // Without a notice the label holds exactly the plain current-version text, the garbage
            // row included.
            QCOMPARE(text, QString("Your current version: v3.4.5"));
        }
    }

    // A shown page asks for the latest version once it has painted itself,
    // so the window is on screen before the network stack loads; a hidden
    // one asks at once (welcomeNotice).
    void updateCheckWaitsForTheFirstPaint()
    {
        // The body equals the running version, so no notice follows and only the timing of the ask
        // matters.
        serveVersion(ok("3.4.5|x"));
        // The globals outlive each test, so they are reset before the handler goes in.
        g_painted = g_askedBeforePaint = false;
        g_asks = 0;
        g_previousHandler = qInstallMessageHandler(watchAsks);
        // The guard reinstalls the earlier handler even when a check fails.
        auto restore = qScopeGuard([] { qInstallMessageHandler(g_previousHandler); });
        WelMain w;
        PaintSpy spy;
        // The filter is installed before show(), so the first paint event is seen.
        w.installEventFilter(&spy);
        w.resize(600, 400);
        w.show();
        // Once the first ask is logged, a paint must already have happened.
        QVERIFY(KorvelTest::waitFor([] { return g_asks > 0; }));
        QVERIFY(g_painted);
        QVERIFY(!g_askedBeforePaint);
        QTest::qWait(50);  // only to show that no second ask follows
        QCOMPARE(g_asks, 1);
    }

    void welcomeNoticeFitsTheSmallestWindow()
    {
        // At its minimum size, asserted to be 1000x600, the main window must still show the whole
        // grown notice and every recent button.
        MainWindow w;
        w.resize(w.minimumSize());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto *welcome = qobject_cast<WelMain *>(w.tabs()->widget(0));
        QVERIFY(welcome);
        QLabel *label = welcome->panel()->versionLabel();
        // The notice is switched on directly, so the layout is tested without waiting for a server
        // reply.
        welcome->panel()->setNewVersionNotice(true);
        KorvelTest::settleLayouts();
        QCOMPARE(w.size(), QSize(1000, 600));
        const QString cut = cutText(label, &w);
        QVERIFY2(cut.isEmpty(), qPrintable(cut));
        // Every recent button stays in the window below the grown notice.
        for (QToolButton *b : welcome->panel()->recentButtons())
            QVERIFY(w.rect().contains(QRect(b->mapTo(&w, QPoint()), b->size())));
    }

    void recentButtons()
    {
        // The page has five recent buttons; with no entries they start disabled and empty, and
        // they fill newest first as entries are added.
        Data *d = Data::instance();
        WelMain w;
        const QList<QToolButton *> b = w.panel()->recentButtons();
        QCOMPARE(b.size(), 5);
        for (QToolButton *x : b)
            QVERIFY(!x->isEnabled() && x->text().isEmpty());
        // One entry of each kind; "Roof", added last, takes the first button and "log-0815" the
        // fifth.
        d->addRecent(OpenKind::Log, "log-0815");
        d->addRecent(OpenKind::Map, "Harbour");
        d->addRecent(OpenKind::FlightPlan, "Survey A");
        d->addRecent(OpenKind::PhotoTagger, "Fields");
        d->addRecent(OpenKind::Thermal, "Roof");
        QStringList names;
        for (QToolButton *x : b)
            names << x->text();
        QCOMPARE(names, (QStringList{"Roof", "Fields", "Survey A", "Harbour", "log-0815"}));
        // The log entry in b[4] is enabled but has no icon; the thermal entry in b[0] has one.
        QVERIFY(b[4]->isEnabled() && b[4]->icon().isNull());  // a log has no icon
        QVERIFY(!b[0]->icon().isNull());

        QSignalSpy maps(&w, &WelMain::openMap);
        QSignalSpy plans(&w, &WelMain::openFlightplan);
        QSignalSpy pt(&w, &WelMain::openPhotoTaggerProject);
        QSignalSpy th(&w, &WelMain::openThermalProject);
        // Clicking every button emits each spied signal with its entry's name; the log button
        // emits none of the four.
        for (QToolButton *x : b)
            x->click();
        QCOMPARE(th.size(), 1);
        QCOMPARE(th.first().first().toString(), QString("Roof"));
        QCOMPARE(pt.first().first().toString(), QString("Fields"));
        QCOMPARE(plans.first().first().toString(), QString("Survey A"));
        // A map entry is emitted as a full path: the ortho-map folder, a separator and the name
        // plus ".jpg".
        QCOMPARE(maps.first().first().toString(),
                 d->orthoMapPath() + QDir::separator() + "Harbour.jpg");
    }

    void aboutBox()
    {
        HelpInfo about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        // The about box is expected to be 618 px wide, which is also its maximum width.
        QCOMPARE(about.width(), 618);  // as wide as its banner where the screen has the room
        QCOMPARE(about.maximumWidth(), 618);
        // versionText starts with the program name and version; the build date after it is not
        // checked.
        QVERIFY(HelpInfo::versionText().startsWith(
            "<b>Korvel Tarvendel</b><br>Version v3.4.5, built on "));
        QCOMPARE(about.windowTitle(), QString("About Korvel Tarvendel"));
        // The browser's text mentions QuaZip, and its links open outside the program.
        QVERIFY(about.browser()->toPlainText().contains("QuaZip"));
        QVERIFY(about.browser()->openExternalLinks());
    }

    void introduction()
    {
        // With the setting at 1 the checkbox starts unchecked, as asserted below: checking it
        // turns the setting to 0.
        Data::instance()->setShowIntroAtStartUp(1);
        IntroMain intro;
        intro.show();
        QCOMPARE(intro.size(), QSize(640, 480));
        QVERIFY(!intro.backButton()->isEnabled());
        QVERIFY(!intro.checkBox()->isChecked());
        QVERIFY(intro.textLabel()->text().contains("Welcome to the Korvel Tarvendel"));
        const QStringList headings = {"Data in Database", "Aerial Imagery", "Camera selection",
                                      "Extra features", "Thank you!"};
        // Pages 1 to 5 follow the welcome page; each Next must show the next heading and a 200x400
        // picture.
        for (const QString &h : headings) {
            intro.nextButton()->click();
            QVERIFY2(intro.textLabel()->text().contains(h), qPrintable(h));
            QCOMPARE(intro.pictureLabel()->pixmap(Qt::ReturnByValue).size(), QSize(200, 400));
        }
        // On page 5 Next reads "Finish"; one step back it reads "Next" again and page() is 4.
        QCOMPARE(intro.nextButton()->text(), QString("Finish"));
        intro.backButton()->click();
        QCOMPARE(intro.nextButton()->text(), QString("Next"));
        QCOMPARE(intro.page(), 4);
        // Three Back clicks from page 4 reach page 1, where Back is still enabled; one more
        // reaches page 0 and disables it.
        for (int i = 0; i < 3; ++i)
            intro.backButton()->click();
        QVERIFY(intro.backButton()->isEnabled());
        intro.backButton()->click();
        QVERIFY(!intro.backButton()->isEnabled());

        // Each click writes the setting at once: checked gives 0, unchecked 1.
        intro.checkBox()->click();
        QCOMPARE(Data::instance()->settings()->value("ShowIntroAtStartUp").toInt(), 0);
        intro.checkBox()->click();
        QCOMPARE(Data::instance()->settings()->value("ShowIntroAtStartUp").toInt(), 1);

        // Five Next clicks from page 0 reach page 5, still visible; the sixth click is Finish and
        // hides the wizard.
        for (int i = 0; i < 5; ++i)
            intro.nextButton()->click();
        QVERIFY(intro.isVisible());
        intro.nextButton()->click();  // "Finish"
        QVERIFY(!intro.isVisible());
    }
};

KORVEL_TEST_MAIN(TestWelcome)
#include "test_welcome.moc"
