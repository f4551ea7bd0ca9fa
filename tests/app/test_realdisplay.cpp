// The real program on a real X server (Xvfb, started here on a free display):
// every window the main window offers is opened, seen painted on the screen
// and left again, with each proxy setting a user can store. The map pages
// load only from loopback.
#include <QHash>
#include <QImage>
#include <QWidget>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include "core/mapdescription.h"
#include "support/maprecord.h"
#include "support/windowmanager.h"
#include "support/testkit.h"

namespace {
const QString kAppData = "/.local/share/Brisolan Technologies/Korvel Tarvendel";
// The background of the test map page (tests/maps/data/testmap).
const QRgb kMapBackground = 0x203040;

QString program() { return KorvelTest::binaryPath("bin/KorvelTarvendel"); }

// A row of a table split among the test's parts (SHARDS in CMakeLists.txt):
// added only in the part that owns it.
template <typename... Values>
bool splitRow(int &index, const char *name, const Values &...values)
{
    if (!KorvelTest::ownsRow(index++))
        return false;
    (QTest::newRow(name) << ... << values);
    return true;
}

// Every window of the main window's menus that stays within the program
// (not the manual, the feedback mail, Radiconv or Exit), the new plan's
// online map, and a flight plan on a stored map.
QStringList allWindows(const QString &map)
{
    return {"Flightbook", "Database", "Photo Tagger", "Thermal Editor", "New Flightplan...",
            "onlinemap", "Open Flightplan...", "openMap=" + map, "Program Settings",
            "Placemarks", "Connect...", "About Korvel Tarvendel", "Introduction",
            "Check for new Version"};
}

// Where and how the program runs.
struct Place {
    QString display;         // empty: the test's usual screen
    QString scale;           // QT_SCALE_FACTOR, empty: none
    QStringList prefix;      // a program the program is started through
    // Where a window manager frames the windows: the screen each window's
    // frame is awaited within (it frames, and the program fits the window
    // to that frame, after the window painted), up to the kit's wait.
    QRect framedWithin;
};

struct Run {
    bool finished = false;
    int exitCode = -1;
    QStringList painted;  // entries seen painted on the screen
    QStringList blank;    // entries whose window showed nothing
    QHash<QString, QRect> places;  // where each entry stood on the screen
    QHash<QString, QRect> frames;  // the same with the window manager's frame, where there is one
    QStringList out;      // the program's standard output
    QStringList log;      // its run log
    QString err;          // its standard error
};
}  // namespace

class TestRealDisplay : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(!QStandardPaths::findExecutable("Xvfb").isEmpty(), "Xvfb is missing (tools/deps.sh)");
        QVERIFY2(!QStandardPaths::findExecutable("import").isEmpty(), "import is missing (tools/deps.sh)");
        QVERIFY2(!QStandardPaths::findExecutable("xwininfo").isEmpty(), "xwininfo is missing (tools/deps.sh)");
        m_display = startXvfb(m_xvfb, "1280x900");
        QVERIFY(!m_display.isEmpty());
        // A laptop's screen at the scale factor its user sets: 800 x 500 of
        // the program's pixels.
        m_small = startXvfb(m_smallXvfb, "1600x1000");
        QVERIFY(!m_small.isEmpty());

        // A configured workspace: the first-run wizard finished once, no
        // introduction at the start.
        QVERIFY(m_home.isValid());
        KorvelTest::writeSettings(store(), {{"ShowIntroAtStartUp", 0}});
        const Run first = run({}, "finish");
        QVERIFY2(first.finished && first.exitCode == 0, qPrintable(first.log.join('\n')));
        m_configured = KorvelTest::storedSettings(store());
        QVERIFY(m_configured.value("Config").toInt() == 1);

        // The map windows show the local test map page (no script from
        // elsewhere, a background of its own to be seen on the screen).
        const QString page = m_home.path() + kAppData + "/mapapi/OpenStreetMap/index.html";
        QVERIFY(QFile::remove(page));
        QVERIFY(QFile::copy(KorvelTest::sourcePath("tests/maps/data/testmap/index.html"), page));

        // A stored map for the flight-plan window.
        QImage image(400, 300, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        for (int x = 0; x < image.width(); x += 20)
            for (int y = 0; y < image.height(); ++y)
                image.setPixel(x, y, qRgb(200, 180, 40));
        m_map = m_home.path() + "/Documents/KorvelTarvendel/maps/Ortho/Bay.jpg";
        QVERIFY(QDir().mkpath(QFileInfo(m_map).absolutePath()));
        QString error;
        QVERIFY2(MapDescription::writeImage(m_map, image,
                                            KorvelTest::mapRecord("Bay", "test", {11, 48.01, 11.01, 48.01, 11, 48,
                                                                                  11.01, 48, 11.005, 48.005, 744, 1113}),
                                            &error),
                 qPrintable(error));
    }

    void cleanupTestCase() { endAll({&m_xvfb, &m_smallXvfb}); }

    // Each proxy mode the settings dialog stores, and those a file may hold.
    void everyWindowOpensWithEachProxySetting_data()
    {
        QTest::addColumn<QVariantMap>("proxy");
        QTest::addColumn<bool>("refused");  // the run log says the proxy is not used
        QTest::addColumn<QVariantMap>("others");  // further values the start applies
        int index = 0;
        splitRow(index, "no proxy", QVariantMap{{"Proxy", "NoProxy"}}, false, QVariantMap());
        splitRow(index, "system", QVariantMap{{"Proxy", "SystemProxy"}}, false, QVariantMap());
        splitRow(index, "automatic", QVariantMap{{"Proxy", "AutoProxy"}}, false, QVariantMap());
        splitRow(index, "http", QVariantMap{{"Proxy", "HttpProxy"}, {"ProxyServer", "127.0.0.1"}, {"ProxyPort", 9}}, false, QVariantMap());
        splitRow(index, "http without server", QVariantMap{{"Proxy", "HttpProxy"}, {"ProxyPort", 3128}}, true, QVariantMap());
        splitRow(index, "http port 0", QVariantMap{{"Proxy", "HttpProxy"}, {"ProxyServer", "127.0.0.1"}, {"ProxyPort", 0}}, true, QVariantMap());
        splitRow(index, "socks5, a kind not used here", QVariantMap{{"Proxy", "Socks5Proxy"}, {"ProxyServer", "127.0.0.1"}, {"ProxyPort", 1080}}, false, QVariantMap());
        splitRow(index, "http not a host", QVariantMap{{"Proxy", "HttpProxy"}, {"ProxyServer", "http://proxy:3128"}, {"ProxyPort", 3128}}, true, QVariantMap());
        // Values of the other settings the start and the windows apply that
        // no dialog stores, as a damaged or hand-edited file may hold them.
        splitRow(index, "odd values elsewhere", QVariantMap{{"Proxy", "NoProxy"}}, false, QVariantMap{{"geometry", QByteArray("\x01\xd9\xd0\xcb\x00\x03garbage", 14)},
                           {"Last Latitude", qQNaN()},
                           {"Last Longitude", qInf()},
                           {"Thermal Palette", 99},
                           {"Thermal PinColor", -3},
                           {"Thermal BorderColor", 1000},
                           {"currentCamera", "nobody"},
                           {"Flightplan Highres", 7},
                           {"Flightplan Effects", -1},
                           {"LastFlightBookPath", "/nonexistent/deep"},
                           {"Last Opened Folder", "/nonexistent"},
                           {"LELwarnLow", -5},
                           {"LELwarnHigh", 1000},
                           {"LEL10PercentValue", 0},
                           {"LEL50PercentValue", 0},
                           {"Waypoint max_speed", -1},
                           {"V3 Speed", qQNaN()},
                           {"WP Horizontal Cover", 100},
                           {"WP Vertical Cover", 100}});
    }
    void everyWindowOpensWithEachProxySetting()
    {
        QFETCH(QVariantMap, proxy);
        QFETCH(bool, refused);
        QFETCH(QVariantMap, others);
        // Each row starts from the store the first run left.
        QVariantMap stored = m_configured;
        for (auto it = proxy.begin(); it != proxy.end(); ++it)
            stored.insert(it.key(), it.value());
        for (auto it = others.begin(); it != others.end(); ++it)
            stored.insert(it.key(), it.value());
        KorvelTest::writeSettings(store(), stored);

        const QStringList windows = allWindows(m_map);
        const Run r = run(windows);
        if (!r.finished || r.exitCode != 0 || r.painted != windows)
            qWarning().noquote() << "--- output:\n" + r.out.join('\n') << "\n--- log:\n"
                                        + r.log.mid(r.log.size() - 30).join('\n')
                                 << "\n--- standard error:\n" + r.err.right(3000);
        QVERIFY2(r.finished, "the program did not end");
        QVERIFY2(r.exitCode == 0, qPrintable(QString("the program ended with %1 at %2")
                                                 .arg(r.exitCode)
                                                 .arg(r.out.isEmpty() ? QString() : r.out.last())));
        QCOMPARE(r.painted, windows);
        QVERIFY2(r.blank.isEmpty(), qPrintable("blank on the screen: " + r.blank.join(", ")));
        const bool logged = std::any_of(r.log.begin(), r.log.end(), [](const QString &line) {
            return line.contains("[PROXY] The stored HTTP proxy") && line.contains("is not used");
        });
        QCOMPARE(logged, refused);
        const bool kindTold = std::any_of(r.log.begin(), r.log.end(), [](const QString &line) {
            return line.contains("[PROXY] The stored proxy kind Socks5Proxy is not one this program uses");
        });
        QCOMPARE(kindTold, proxy.value("Proxy") == "Socks5Proxy");
        // The online map's page was written with a position its script reads.
        const QString page = QString::fromUtf8(KorvelTest::fileBytes(m_home.path() + kAppData + "/mapapi/OpenStreetMap/index.html"));
        const QRegularExpression number("^var (lon|lat) = -?\\d+(\\.\\d+)?(e[-+]?\\d+)?;$", QRegularExpression::MultilineOption);
        QVERIFY2(page.count(number) == 2, qPrintable(page.section("var lon", 1).left(60)));
        // What the file held stays for the settings dialog to show.
        const QVariantMap after = KorvelTest::storedSettings(store());
        for (auto it = proxy.begin(); it != proxy.end(); ++it)
            QCOMPARE(after.value(it.key()), it.value());
    }

    // QT_SCALE_FACTOR=2 on a 1600 x 1000 screen: every window of the main
    // window's menus, the main window and its link line lie within the
    // screen, and so does Radiconv's window; also where the main window's
    // place was stored on a larger screen.
    void windowsFitASmallScaledScreen_data()
    {
        QTest::addColumn<QStringList>("windows");
        QTest::addColumn<bool>("storedPlace");
        // After the proxy rows, dealt out so that the parts' shares are alike.
        int index = 11;
        const bool every =
            splitRow(index, "every window, first start there", QStringList{"main", "linkline"} + allWindows(m_map), false);
        if (!splitRow(index, "main window placed on a larger screen", QStringList{"main", "linkline"}, true) && !every)
            QSKIP("its rows are run by the other parts");
    }
    void windowsFitASmallScaledScreen()
    {
        QFETCH(QStringList, windows);
        QFETCH(bool, storedPlace);
        QVariantMap stored = m_configured;
        stored.remove("geometry");
        if (storedPlace) {
            // As the program stores it on quitting, the window at 1200 x 850
            // on a larger screen at scale 1.
            QWidget larger;
            larger.setGeometry(40, 30, 1200, 850);
            stored.insert("geometry", larger.saveGeometry());
        }
        KorvelTest::writeSettings(store(), stored);
        const QRect screen(0, 0, 1600, 1000);
        const Place small{m_small, "2", {}, {}};

        const Run r = run(windows, QString(), small);
        if (!r.finished || r.exitCode != 0 || r.painted != windows)
            qWarning().noquote() << "--- output:\n" + r.out.join('\n') << "\n--- standard error:\n" + r.err.right(3000);
        QVERIFY2(r.finished && r.exitCode == 0, "the program did not end well");
        QCOMPARE(r.painted, windows);
        QVERIFY2(r.blank.isEmpty(), qPrintable("blank on the screen: " + r.blank.join(", ")));
        for (auto it = r.places.begin(); it != r.places.end(); ++it)
            QVERIFY2(screen.contains(it.value()), qPrintable(QString("%1 at %2,%3 %4x%5 is off the screen")
                                                                 .arg(it.key())
                                                                 .arg(it.value().x())
                                                                 .arg(it.value().y())
                                                                 .arg(it.value().width())
                                                                 .arg(it.value().height())));
        QVERIFY(r.places.value("main").contains(r.places.value("linkline")));
        QVERIFY(r.places.value("linkline").height() > 0);

        if (storedPlace)
            return;
        // Radiconv's window, as the window system has it.
        QProcess radiconv;
        radiconv.setProcessEnvironment(environment(small));
        radiconv.start(KorvelTest::binaryPath("bin/Radiconv"), QStringList());
        QRect place;
        const bool shown = KorvelTest::waitFor([&] {
            place = windowPlace(m_small, "Korvel Radiconv");
            return place.isValid() || radiconv.state() == QProcess::NotRunning;
        });
        const bool painted = shown && shows(place, "radiconv", m_small);
        radiconv.terminate();
        if (!radiconv.waitForFinished(KorvelTest::kWaitMs))
            radiconv.kill();
        QVERIFY2(shown && place.isValid(), qPrintable(radiconv.readAllStandardError()));
        QVERIFY(painted);
        QVERIFY2(screen.contains(place), qPrintable(QString("Radiconv at %1,%2 %3x%4 is off the screen")
                                                        .arg(place.x())
                                                        .arg(place.y())
                                                        .arg(place.width())
                                                        .arg(place.height())));
    }

    // With a window manager (openbox: a title bar and a frame) at scale
    // factor 2: on a 1600 x 1000 screen the main window with its frame and
    // its link line lie within the screen; on 1024 x 768 (512 x 384 of the
    // program's pixels) so do Program Settings and the two wizards. With
    // KORVEL_SHOTS set, their screens are kept there.
    void windowsFitWithAWindowManager_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QStringList>("windows");
        int index = 15;
        const bool larger = splitRow(index, "1600x1000", QString("1600x1000"),
                                     QStringList{"main", "linkline", "Program Settings"});
        if (!splitRow(index, "1024x768", QString("1024x768"),
                      QStringList{"main", "linkline", "Program Settings", "Photo Tagger", "Thermal Editor"})
            && !larger)
            QSKIP("its rows are run by the other parts");
    }
    void windowsFitWithAWindowManager()
    {
        QFETCH(QString, screen);
        QFETCH(QStringList, windows);
        QProcess xvfb, wm;
        auto ending = qScopeGuard([&] { endAll({&wm, &xvfb}); });
        const QString display = startWindowManager(screen, xvfb, wm);
        QVERIFY(!display.isEmpty());

        QVariantMap stored = m_configured;
        stored.remove("geometry");
        KorvelTest::writeSettings(store(), stored);
        const QStringList size = screen.split('x');
        const QRect whole(0, 0, size.value(0).toInt(), size.value(1).toInt());
        const Run r = run(windows, QString(), Place{display, "2", {}, whole});
        if (!r.finished || r.exitCode != 0 || r.painted != windows)
            qWarning().noquote() << "--- output:\n" + r.out.join('\n') << "\n--- standard error:\n" + r.err.right(3000);
        QVERIFY2(r.finished && r.exitCode == 0, "the program did not end well");
        QCOMPARE(r.painted, windows);
        QVERIFY2(r.blank.isEmpty(), qPrintable("blank on the screen: " + r.blank.join(", ")));
        for (const QString &entry : windows) {
            if (entry == "linkline")
                continue;  // no window: below
            const QRect framed = r.frames.value(entry);
            QVERIFY2(framed.isValid() && whole.contains(framed),
                     qPrintable(QString("%1 with its frame at %2,%3 %4x%5 (inside %7,%8 %9x%10) is off the %6 screen")
                                    .arg(entry).arg(framed.x()).arg(framed.y()).arg(framed.width())
                                    .arg(framed.height()).arg(screen)
                                    .arg(r.places.value(entry).x()).arg(r.places.value(entry).y())
                                    .arg(r.places.value(entry).width()).arg(r.places.value(entry).height())));
        }
        // Whole: the link line within the main window, below its title bar.
        // (The program's pixels times the scale may lie a pixel or two past
        // the window system's, where the title bar is an odd number high.)
        const QRect line = r.places.value("linkline");
        QVERIFY(line.height() > 0);
        QVERIFY2(r.frames.value("main").adjusted(-2, -2, 2, 2).contains(line) && whole.adjusted(0, 0, 2, 2).contains(line),
                 qPrintable(QString("the link line at %1,%2 %3x%4").arg(line.x()).arg(line.y()).arg(line.width()).arg(line.height())));
        QVERIFY(r.frames.value("main").top() < r.places.value("main").top() - 2);
    }

    // With a window manager, the main window from start to start, closed
    // by its user each time: maximised at the first start, it is stored so
    // and opens so again; a place stored with its frame above the screen
    // (as the window came to stand there before) is moved onto it and kept
    // there. At each start its frame, as the window system has it, lies
    // within the screen, the title bar with its buttons too.
    void placeKeptFromStartToStart_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("scale");
        QTest::addColumn<QByteArray>("place");  // stored before the first start; empty: none
        int index = 19;
        bool any = splitRow(index, "1600x1000", QString("1600x1000"), QString(), QByteArray());
        any = splitRow(index, "1024x768 at scale 2", QString("1024x768"), QString("2"), QByteArray()) || any;
        // Frame at -1,-20 1602 x 1000, inside at 0,0 1600 x 975, not maximised.
        any = splitRow(index, "stored above the screen", QString("1600x1000"), QString(),
                       QByteArray::fromBase64("AdnQywADAAD/////////7AAABkAAAAPTAAAAAAAAAAAAAAY/"
                                              "AAADzgAAAAAAAAAABkAAAAAAAAAAAAAABj8AAAPO"))
              || any;
        if (!any)
            QSKIP("its rows are run by the other parts");
    }
    void placeKeptFromStartToStart()
    {
        QFETCH(QString, screen);
        QFETCH(QString, scale);
        QFETCH(QByteArray, place);
        QProcess xvfb, wm;
        auto ending = qScopeGuard([&] { endAll({&wm, &xvfb}); });
        const QString display = startWindowManager(screen, xvfb, wm);
        QVERIFY(!display.isEmpty());
        QVariantMap stored = m_configured;
        stored.remove("geometry");
        if (!place.isEmpty())
            stored.insert("geometry", place);
        KorvelTest::writeSettings(store(), stored);
        const QStringList size = screen.split('x');
        const QRect whole(0, 0, size.value(0).toInt(), size.value(1).toInt());

        for (int start = 1; start <= 3; ++start) {
            const Run r = run({"main", "close"}, QString(), Place{display, scale, {}, whole});
            if (!r.finished || r.exitCode != 0 || r.painted != QStringList{"main"})
                qWarning().noquote() << "--- output:\n" + r.out.join('\n') << "\n--- standard error:\n" + r.err.right(3000);
            QVERIFY2(r.finished && r.exitCode == 0, "the program did not end well");
            QCOMPARE(r.painted, QStringList{"main"});
            const QRect framed = r.frames.value("main");
            QVERIFY2(framed.isValid() && whole.contains(framed),
                     qPrintable(QString("start %1: the main window with its frame at %2,%3 %4x%5 is off the screen")
                                    .arg(start).arg(framed.x()).arg(framed.y()).arg(framed.width()).arg(framed.height())));
            // As the window was: maximised unless a normal place was stored.
            const QByteArray geometry = KorvelTest::storedSettings(store()).value("geometry").toByteArray();
            QVERIFY2(!geometry.isEmpty(), qPrintable(QString("start %1 stored no place").arg(start)));
            QCOMPARE(storedMaximised(geometry), place.isEmpty());
        }
    }

    // A settings file of another user, mode 000, as the program meets it
    // when it runs without the capabilities that let root read any file:
    // the start says it cannot be read and why, the program runs on its
    // defaults, and the file is neither renamed nor written over.
    void unreadableSettingsAreLeftAlone()
    {
        if (!KorvelTest::firstShard())
            QSKIP("run by the first part");
        const bool root = ::geteuid() == 0;
        QVERIFY2(!root || !QStandardPaths::findExecutable("setpriv").isEmpty(), "setpriv is missing (util-linux)");
        KorvelTest::writeSettings(store(), m_configured);
        const QByteArray bytes = KorvelTest::fileBytes(store());
        const QByteArray name = QFile::encodeName(store());
        QCOMPARE(::chmod(name.constData(), 0), 0);
        QVERIFY(!root || ::chown(name.constData(), 65534, 65534) == 0);
        const QStringList before = QDir(QFileInfo(store()).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);

        Place bound;
        if (root) {
            const QString caps = "-dac_override,-dac_read_search,-fowner";
            bound.prefix = QStringList{QStandardPaths::findExecutable("setpriv"), "--bounding-set=" + caps,
                                       "--inh-caps=" + caps};
        }
        const Run r = run({"main"}, "finish", bound);
        struct stat st {};
        QCOMPARE(::stat(name.constData(), &st), 0);
        QCOMPARE(::chmod(name.constData(), 0600), 0);  // for the test's own reading
        const QByteArray after = KorvelTest::fileBytes(store());
        if (!r.finished || r.exitCode != 0)
            qWarning().noquote() << "--- output:\n" + r.out.join('\n') << "\n--- standard error:\n" + r.err.right(3000);
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.painted, QStringList{"main"});
        const QString told = "[debug] [MAIN] answered for the test: The settings could not be read: " + store()
                             + ": it cannot be read (Permission denied). The file is not known to be damaged";
        QVERIFY2(std::any_of(r.log.begin(), r.log.end(), [&](const QString &line) { return line.contains(told); }),
                 qPrintable(r.log.join('\n').right(3000)));
        QVERIFY(std::none_of(r.log.begin(), r.log.end(),
                             [](const QString &line) { return line.contains("found damaged"); }));
        QCOMPARE(after, bytes);
        QCOMPARE(st.st_mode & 07777, mode_t(0));
        QCOMPARE(st.st_uid, root ? uid_t(65534) : ::geteuid());
        QCOMPARE(QDir(QFileInfo(store()).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 before);
        QVERIFY(!root || ::chown(name.constData(), 0, 0) == 0);
    }

private:
    QString store() const { return KorvelTest::settingsFile(m_home.path()); }

    // Whether a place stored as QWidget::saveGeometry() writes it is
    // maximised: magic, version, frame, normal place, screen, then the flag.
    static bool storedMaximised(const QByteArray &geometry)
    {
        QDataStream in(geometry);
        quint32 magic = 0;
        quint16 major = 0, minor = 0;
        QRect frame, normal;
        qint32 screen = 0;
        quint8 maximised = 0;
        in >> magic >> major >> minor >> frame >> normal >> screen >> maximised;
        return in.status() == QDataStream::Ok && maximised != 0;
    }

    static void endAll(const QList<QProcess *> &processes)
    {
        for (QProcess *p : processes) {
            p->terminate();
            if (!p->waitForFinished(KorvelTest::kWaitMs))
                p->kill();
        }
    }

    // An X server of the screen size given with openbox on it, up; its
    // display, empty (the test failed) where either did not start.
    QString startWindowManager(const QString &screen, QProcess &xvfb, QProcess &wm)
    {
        const QString display = startXvfb(xvfb, screen);
        if (display.isEmpty())
            return QString();
        // Once the server takes clients (the display number comes a moment
        // before), else it ends at once.
        if (!KorvelTest::waitFor([&] { return answers(display); }))
            return QString();
        // Its own settings only: none of the test's.
        QString why;
        if (!KorvelTest::startWindowManager(wm, "openbox", display, m_home.path(), &why)) {
            qWarning().noquote() << why;
            return QString();
        }
        return display;
    }

    // An X server of its own, of the screen size given; its display.
    static QString startXvfb(QProcess &xvfb, const QString &size)
    {
        // -displayfd: the server takes a free display number and tells it.
        xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", size + "x24", "-nolisten", "tcp", "-noreset"});
        if (!xvfb.waitForStarted(KorvelTest::kWaitMs))
            return QString();
        if (!KorvelTest::waitFor([&] { return xvfb.canReadLine() || xvfb.state() == QProcess::NotRunning; }))
            return QString();
        const QString number = QString::fromLatin1(xvfb.readLine()).trimmed();
        if (number.isEmpty())
            qWarning().noquote() << xvfb.readAllStandardError();
        return number.isEmpty() ? QString() : ":" + number;
    }

    // Where the window system has the top-level window of that title, in
    // the screen's pixels; invalid while there is none.
    static QRect windowPlace(const QString &display, const QString &title)
    {
        return windowPlace(display, QStringList{"-name", title});
    }
    // The same for the window xwininfo's arguments name.
    static QRect windowPlace(const QString &display, const QStringList &which)
    {
        QProcess info;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        info.setProcessEnvironment(env);
        info.start("xwininfo", which);
        if (!info.waitForFinished(KorvelTest::kWaitMs) || info.exitCode() != 0)
            return QRect();
        const QString text = QString::fromUtf8(info.readAllStandardOutput());
        auto field = [&](const QString &label) {
            const QRegularExpressionMatch m = QRegularExpression(label + ":\\s*(-?\\d+)").match(text);
            return m.hasMatch() ? m.captured(1).toInt() : -1;
        };
        if (text.contains("IsUnMapped") || field("Width") <= 0)
            return QRect();
        return QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"));
    }

    // Whether the X server of display takes a client.
    static bool answers(const QString &display)
    {
        QProcess prop;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        prop.setProcessEnvironment(env);
        prop.start("xprop", {"-root", "_NET_SUPPORTED"});
        return prop.waitForFinished(KorvelTest::kWaitMs) && prop.exitStatus() == QProcess::NormalExit
               && prop.exitCode() == 0;
    }

    // The window of that id with the frame its window manager drew around
    // it; invalid before the window manager told its frame.
    static QRect framedWindow(const QString &display, const QString &id)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        QProcess prop;
        prop.setProcessEnvironment(env);
        prop.start("xprop", {"-id", id, "_NET_FRAME_EXTENTS"});
        if (!prop.waitForFinished(KorvelTest::kWaitMs))
            return QRect();
        // "_NET_FRAME_EXTENTS(CARDINAL) = 1, 1, 20, 1": left, right, top, bottom
        const QRegularExpressionMatch m =
            QRegularExpression("= (\\d+), (\\d+), (\\d+), (\\d+)").match(QString::fromUtf8(prop.readAllStandardOutput()));
        if (!m.hasMatch())
            return QRect();
        return windowPlace(display, {"-id", id})
            .marginsAdded(QMargins(m.captured(1).toInt(), m.captured(3).toInt(), m.captured(2).toInt(), m.captured(4).toInt()));
    }

    // The window standing at rect (a window's inside, as the program told
    // it) with the frame its window manager drew around it; the inside
    // alone without a window manager, or where no window stands there.
    static QRect framed(const QString &display, const QRect &rect)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        QProcess tree;
        tree.setProcessEnvironment(env);
        tree.start("xwininfo", {"-root", "-tree"});
        if (!tree.waitForFinished(KorvelTest::kWaitMs))
            return rect;
        // "0x1200007 "title": ()  800x480+0+0  +0+20"
        const QRegularExpression line("(0x[0-9a-f]+) .*\\s(\\d+)x(\\d+)[+-]-?\\d+[+-]-?\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)\\s*$");
        // The program's place is its own pixels times the scale, a pixel off
        // where the frame left an odd number: the window system's own. The
        // window manager's windows inside its frame stand there too; the
        // program's is the one its frame is told on.
        QList<QPair<QString, QRect>> candidates;
        for (const QString &l : QString::fromUtf8(tree.readAllStandardOutput()).split('\n')) {
            const QRegularExpressionMatch m = line.match(l);
            const QRect at(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
            if (m.hasMatch() && (at.topLeft() - rect.topLeft()).manhattanLength() <= 2
                && qAbs(at.width() - rect.width()) <= 1 && qAbs(at.height() - rect.height()) <= 1)
                candidates.append({m.captured(1), at});
        }
        for (const auto &candidate : candidates) {
            QProcess prop;
            prop.setProcessEnvironment(env);
            prop.start("xprop", {"-id", candidate.first, "_NET_FRAME_EXTENTS"});
            if (!prop.waitForFinished(KorvelTest::kWaitMs))
                continue;
            // "_NET_FRAME_EXTENTS(CARDINAL) = 1, 1, 20, 1": left, right, top, bottom
            const QRegularExpressionMatch m =
                QRegularExpression("= (\\d+), (\\d+), (\\d+), (\\d+)").match(QString::fromUtf8(prop.readAllStandardOutput()));
            if (m.hasMatch())
                return candidate.second.marginsAdded(
                    QMargins(m.captured(1).toInt(), m.captured(3).toInt(), m.captured(2).toInt(), m.captured(4).toInt()));
        }
        return rect;
    }

    // The program's environment: the test's home, every address local.
    QProcessEnvironment environment(const Place &place) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString home = m_home.path();
        env.insert("HOME", home);
        env.insert("XDG_CONFIG_HOME", home + "/.config");
        env.insert("XDG_DATA_HOME", home + "/.local/share");
        env.insert("XDG_CACHE_HOME", home + "/.cache");
        env.insert("XDG_RUNTIME_DIR", KorvelTest::home()->path() + "/.runtime");
        env.insert("DISPLAY", place.display.isEmpty() ? m_display : place.display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.remove("XAUTHORITY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_SCALE_FACTOR");
        if (!place.scale.isEmpty())
            env.insert("QT_SCALE_FACTOR", place.scale);
        // The system's proxy, for the modes that take it, is loopback's discard port.
        for (const char *var : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
            env.insert(var, "http://127.0.0.1:9");
        env.remove("no_proxy");
        env.remove("NO_PROXY");
        return env;
    }

    // Runs the program through the windows named, answering each painted one
    // after its screenshot.
    Run run(const QStringList &windows, const QString &answers = QString(), const Place &place = Place())
    {
        QProcess child;
        QProcessEnvironment env = environment(place);
        const QString home = m_home.path();
        env.insert("KORVEL_TEST_AUTOANSWER", answers.isEmpty() ? QString("cancel,cancel") : answers);
        env.insert("KORVEL_TEST_WINDOWS", windows.join(','));
        child.setProcessEnvironment(env);

        Run r;
        const QString display = place.display.isEmpty() ? m_display : place.display;
        QString window;  // the id of the window told next
        auto readLines = [&] {
            r.err += QString::fromUtf8(child.readAllStandardError());
            while (child.canReadLine()) {
                const QString line = QString::fromUtf8(child.readLine()).trimmed();
                r.out << line;
                if (line.startsWith("window "))
                    window = line.section(' ', 1);
                if (!line.startsWith("painted "))
                    continue;
                const QStringList parts = line.split(' ');
                const QRect rect(parts.value(parts.size() - 4).toInt(), parts.value(parts.size() - 3).toInt(),
                                 parts.value(parts.size() - 2).toInt(), parts.value(parts.size() - 1).toInt());
                const QString entry = parts.mid(1, parts.size() - 5).join(' ');
                r.painted << entry;
                r.places.insert(entry, rect);
                if (place.framedWithin.isValid() && !window.isEmpty()) {
                    QRect frame;
                    KorvelTest::waitFor([&] {
                        frame = framedWindow(display, window);
                        return place.framedWithin.contains(frame);
                    });
                    r.frames.insert(entry, frame);
                } else {
                    r.frames.insert(entry, framed(display, rect));
                }
                window.clear();
                if (!shows(rect, entry, display))
                    r.blank << entry;
                child.write("\n");
            }
        };
        if (place.prefix.isEmpty())
            child.start(program(), QStringList());
        else
            child.start(place.prefix.first(), place.prefix.mid(1) + QStringList{program()});
        r.finished = KorvelTest::waitFor(
            [&] {
                readLines();
                return child.state() == QProcess::NotRunning;
            },
            KorvelTest::timeoutMs());
        if (!r.finished) {
            child.kill();
            child.waitForFinished(KorvelTest::kWaitMs);
        }
        readLines();
        r.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -2;
        const QFileInfoList logs =
            QDir(home + kAppData + "/crashlogs").entryInfoList({"*.log"}, QDir::Files, QDir::Time);
        if (!logs.isEmpty())
            r.log = QString::fromUtf8(KorvelTest::fileBytes(logs.first().absoluteFilePath())).split('\n');
        return r;
    }

    // The screen of display as it is now.
    static QImage screenshot(const QString &display)
    {
        QProcess shot;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        shot.setProcessEnvironment(env);
        shot.start("import", {"-window", "root", "png:-"});
        if (!shot.waitForFinished(KorvelTest::kWaitMs))
            return QImage();
        return QImage::fromData(shot.readAllStandardOutput(), "PNG");
    }

    // Keeps the screen in KORVEL_SHOTS, when that is set.
    static void keepScreen(const QImage &screen, const QString &entry)
    {
        const QString shots = qEnvironmentVariable("KORVEL_SHOTS");
        if (shots.isEmpty())
            return;
        QDir().mkpath(shots);
        QString name = QString(QTest::currentTestFunction()) + "-" + QTest::currentDataTag() + "-"
                       + entry.section('=', 0, 0);
        name.replace(QRegularExpression("[^A-Za-z0-9]+"), "_");
        screen.save(shots + "/" + name + ".png");
    }

    // Whether the screen shows the window in rect: more than a few colours,
    // and for a window with a map the test map page's own background. The
    // last screenshot is kept in KORVEL_SHOTS when that is set.
    bool shows(const QRect &rect, const QString &entry, const QString &display)
    {
        const bool map = entry == "Flightbook" || entry == "onlinemap";
        QImage screen;
        const bool seen = KorvelTest::waitFor([&] {
            screen = screenshot(display);
            const QImage window = screen.copy(rect.intersected(screen.rect()));
            QSet<QRgb> colours;
            for (int y = 0; y < window.height(); y += 2)
                for (int x = 0; x < window.width(); x += 2)
                    colours.insert(window.pixel(x, y) & 0xffffff);
            return colours.size() > 8 && (!map || colours.contains(kMapBackground));
        });
        keepScreen(screen, entry);
        return seen;
    }

    QProcess m_xvfb;
    QString m_display;
    QProcess m_smallXvfb;
    QString m_small;
    QTemporaryDir m_home;
    QString m_map;
    QVariantMap m_configured;
};

KORVEL_TEST_MAIN(TestRealDisplay)
#include "test_realdisplay.moc"
