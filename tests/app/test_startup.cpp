#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include "atomicfile/atomicfile.h"
#include "settings/settingsformat.h"
#include "../database/logfixtures.h"
#include "../maps/wpfixture.h"
#include "support/exfatmount.h"
#include "support/processend.h"
#include "support/testkit.h"

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

namespace {
const QString kAppData = "/.local/share/Brisolan Technologies/Korvel Tarvendel";

QString program() { return KorvelTest::binaryPath("bin/KorvelTarvendel"); }

struct Run {
    int exitCode = -1;
    QStringList log;
    QString logPath;
    QByteArray out;  // standard output (start() only)
};

QString storePath(const QString &home) { return KorvelTest::settingsFile(home); }

// The program's store as it is on disk now.
QVariantMap settingsOf(const QString &home) { return KorvelTest::storedSettings(storePath(home)); }

// env: more variables, "NAME=value", over the home's own.
void prepare(QProcess &child, const QString &home, const QString &answers = "cancel,cancel",
             const QStringList &more = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_DATA_HOME", home + "/.local/share");
    env.insert("XDG_CACHE_HOME", home + "/.cache");
    env.insert("XDG_RUNTIME_DIR", KorvelTest::home()->path() + "/.runtime");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KORVEL_PROBE_URL", "off");
    env.insert("KORVEL_UPDATE_URL", "http://127.0.0.1:9/");
    // Unless a test says otherwise, whatever wizard a gate opens is cancelled at once.
    env.insert("KORVEL_TEST_AUTOANSWER", answers);
    for (const QString &variable : more)
        env.insert(variable.section('=', 0, 0), variable.section('=', 1));
    child.setProcessEnvironment(env);
}

void readLog(Run &r, const QString &home)
{
    const QFileInfoList logs =
        QDir(home + kAppData + "/crashlogs").entryInfoList({"*.log"}, QDir::Files, QDir::Time);
    if (!logs.isEmpty()) {
        r.logPath = logs.first().absoluteFilePath();
        QFile f(r.logPath);
        if (f.open(QIODevice::ReadOnly))
            r.log = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
}

// Runs the program to its end (a gate that closes ends it).
Run start(const QString &home, const QStringList &args = {},
          const QString &answers = "cancel,cancel", const QStringList &env = {})
{
    QProcess child;
    prepare(child, home, answers, env);
    child.start(program(), args);
    Run r;
    if (!child.waitForFinished(KorvelTest::kWaitMs)) {
        child.kill();
        child.waitForFinished(KorvelTest::kWaitMs);
        return r;
    }
    r.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -2;
    r.out = child.readAllStandardOutput();
    readLog(r, home);
    return r;
}

// Starts the program past both gates: it keeps running with its main window
// until it has stored the version and applied the proxy, then it is stopped.
Run startPastGates(const QString &home, const QString &answers = "cancel,cancel")
{
    QProcess child;
    prepare(child, home, answers);
    child.start(program(), QStringList());
    Run r;
    const bool settled = KorvelTest::waitFor(
        [&] {
            if (child.state() == QProcess::NotRunning)
                return true;
            const QVariantMap s = settingsOf(home);
            // The store is written in steps and the log on its own thread:
            // wait for the last step of both, the main window standing.
            if (s.value("Version").toString() != "v3.4.5")
                return false;
            Run probe;
            readLog(probe, home);
            // The proxy is stored as applied, or its kind was left stored (and said).
            const bool proxied = s.value("Proxy").toString() == "NoProxy"
                                 || std::any_of(probe.log.begin(), probe.log.end(), [](const QString &line) {
                                        return line.contains("[PROXY] The stored proxy kind");
                                    });
            return proxied && probe.log.contains("[debug] [MAIN] MainWindow Contructor END");
        },
        KorvelTest::kWaitMs);
    r.exitCode = child.state() == QProcess::NotRunning ? child.exitCode() : (settled ? 0 : -1);
    if (!settled && child.state() != QProcess::NotRunning) {
        const QVariantMap s = settingsOf(home);
        Run probe;
        readLog(probe, home);
        qWarning().noquote() << "start did not settle; stored:" << s.keys().join(' ')
                             << "\nlog:\n" << probe.log.join('\n');
    }
    child.kill();
    child.waitForFinished(KorvelTest::kWaitMs);
    readLog(r, home);
    return r;
}

// Starts the program until its main window stands (or it ends), then stops it.
Run startUntilMainWindow(const QString &home)
{
    QProcess child;
    prepare(child, home);
    child.start(program(), QStringList());
    Run r;
    const bool shown = KorvelTest::waitFor(
        [&] {
            readLog(r, home);
            return child.state() == QProcess::NotRunning
                   || r.log.contains("[debug] [MAIN] MainWindow Contructor END");
        },
        KorvelTest::kWaitMs);
    r.exitCode = child.state() == QProcess::NotRunning ? child.exitCode() : (shown ? 0 : -1);
    child.kill();
    child.waitForFinished(KorvelTest::kWaitMs);
    readLog(r, home);
    return r;
}

// Index of the first line at or after from that starts with prefix; -1 if none.
int findLine(const QStringList &log, const QString &prefix, int from = 0)
{
    for (int i = from; i < log.size(); ++i)
        if (log.at(i).startsWith(prefix))
            return i;
    return -1;
}

// Reads the program's standard output into said until it holds line or
// the program ended.
bool saw(QProcess &child, QByteArray &said, const QByteArray &line)
{
    return KorvelTest::waitFor([&] {
        said += child.readAllStandardOutput();
        return said.contains(line) || child.state() == QProcess::NotRunning;
    }) && said.contains(line);
}

// How soon the program ends after its user quits while a drive hangs: its
// own waits for stuck work are short, and a wait of a minute is a hang.
constexpr qint64 kEndsWithinMs = 30000;

// Continues the stick and ends the program, however a test ends.
auto continuedAndEnded(KorvelTest::ExfatMount &stick, QProcess &child)
{
    return qScopeGuard([&stick, &child] {
        stick.continueDriver();
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished(KorvelTest::kWaitMs);
        }
    });
}

// Presses the program's next step, its Exit, while the stick is stopped:
// whether the program's own end came before the stick was continued, and
// how long after the press. The stick is continued and the program ended
// after.
bool quitWhileStopped(QProcess &child, KorvelTest::ExfatMount &stick, QByteArray &said, qint64 *tookMs)
{
    QElapsedTimer since;
    since.start();
    child.write("\n");
    if (!saw(child, said, "did Exit"))
        return false;
    const bool endedStopped = KorvelTest::waitFor([&child] { return KorvelTest::processEnded(child); }) && stick.driverStopped();
    *tookMs = since.elapsed();
    stick.continueDriver();
    return child.waitForFinished(KorvelTest::kWaitMs) && endedStopped;
}

// The start's own last line. The stored maps are read on their drive's
// worker, whose line may come after a gate's on a busy machine.
QString lastOfStart(const QStringList &log)
{
    for (auto it = log.crbegin(); it != log.crend(); ++it)
        if (!it->startsWith("[debug]  INDEX "))
            return *it;
    return QString();
}
}  // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void emptyHomeStopsAtTheConfigurationGate()
    {
        QTemporaryDir home;
        const Run r = start(home.path(), {"--anything", "two words"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY(QFileInfo(r.logPath).fileName().contains(
            QRegularExpression("^\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d(_\\d+)?\\.log$")));

        // The start-up lines, in this order.
        const QStringList expected = {
            "[debug] \"Starting program version v3.4.5\"",
            "[debug] arg 0 " + program(),
            "[debug] arg 1 --anything",
            "[debug] arg 2 two words",
            "[debug] System Detection",
            "[debug] CPU: ",
            "[debug] \"" + QSysInfo::prettyProductName() + ", Kernel ",
            "[debug] fresh install?  true",
            "[debug] Data constructor",
            "[debug] getMigrationStatus",
            "[debug] Starting Config",
            "[debug] configuration failed",
        };
        int at = 0;
        for (const QString &line : expected) {
            const int found = findLine(r.log, line, at);
            QVERIFY2(found >= 0, qPrintable(line + "\n--- log:\n" + r.log.join('\n')));
            at = found + 1;
        }
        QCOMPARE(findLine(r.log, "[debug] migration failed!"), -1);

        // Program-data folders and the OpenStreetMap page folder are made.
        for (const char *f : {"navtrac", "mapapi", "mapapi/OpenStreetMap", "harleks", "tmp"})
            QVERIFY2(QDir(home.path() + kAppData + "/" + f).exists(), f);
        const QVariantMap s = settingsOf(home.path());
        QVERIFY(!s.contains("Config"));
        QVERIFY(!s.contains("MigrationStatus"));  // not stored on a failed start
        QVERIFY(!s.contains("Version"));

        // Still a fresh install at the next start: the same gate, no migration.
        const Run again = start(home.path());
        QCOMPARE(again.exitCode, 1);
        QVERIFY(findLine(again.log, "[debug] fresh install?  true") >= 0);
        QCOMPARE(lastOfStart(again.log), QString("[debug] configuration failed"));
    }

    void finishingTheFirstRunWizardOpensTheProgram()
    {
        QTemporaryDir home;
        const Run r = startPastGates(home.path(), "finish");
        QCOMPARE(r.exitCode, 0);
        QVERIFY(findLine(r.log, "[debug] Starting Config") >= 0);
        QCOMPARE(findLine(r.log, "[debug] configuration failed"), -1);
        QVERIFY2(findLine(r.log, "[debug] [MAIN] MainWindow") >= 0, qPrintable(r.log.join('\n')));
        for (const char *f : {"waypoints", "maps", "harlek"})
            QVERIFY2(QDir(home.path() + "/Documents/KorvelTarvendel/" + f).exists(), f);
        const QVariantMap s = settingsOf(home.path());
        QCOMPARE(s.value("Config").toInt(), 1);
        QCOMPARE(s.value("MigrationStatus").toInt(), 3);
    }

    void oldWorkspaceIsMigratedBeforeConfiguration()
    {
        QTemporaryDir home;
        const QString ws = home.path() + "/Documents/KorvelTarvendel/";
        QDir().mkpath(ws + "waypoints");
        QDir().mkpath(ws + "harlek/trace");
        QDir().mkpath(ws + "maps");
        for (const QString &f : {ws + "harlek/trace/old.zth", ws + "harlek/trace/new.zt1",
                                 ws + "maps/a.jpg", ws + "maps/index"}) {
            QFile file(f);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("x");
        }
        // Migration finished, then the first-run wizard (unconfigured) cancelled.
        const Run r = start(home.path(), {}, "finish,cancel");
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(lastOfStart(r.log), QString("[debug] configuration failed"));
        QCOMPARE(findLine(r.log, "[debug] migration failed!"), -1);
        QVERIFY(!QFile::exists(ws + "harlek/trace/old.zth"));
        QVERIFY(QFile::exists(ws + "harlek/trace/new.zt1"));
        QVERIFY(!QFile::exists(ws + "maps/a.jpg"));
        QVERIFY(QFile::exists(ws + "maps/Ortho/a.jpg"));
        QVERIFY(!QFile::exists(ws + "maps/index"));
        const QVariantMap s = settingsOf(home.path());
        QCOMPARE(s.value("MigrationStatus").toInt(), 3);
        QVERIFY(!s.contains("Config"));
    }

    // The old traces on a stick whose driver stops for a while: the
    // clean-up ends after its page stopped waiting, and the migration
    // still goes on to its end once it does.
    void migrationGoesOnWhenTheTraceDriveAnswersLate()
    {
        KorvelTest::ExfatMount stick(QStringLiteral("64M"));
        if (stick.path().isEmpty())
            QSKIP(qPrintable(stick.reason()));
        QTemporaryDir home;
        const QString ws = home.path() + "/Documents/KorvelTarvendel/";
        QVERIFY(QDir().mkpath(ws + "waypoints"));
        QVERIFY(QDir().mkpath(ws + "harlek"));
        QVERIFY(QDir().mkpath(ws + "maps"));
        QVERIFY(QDir().mkpath(stick.path() + "/trace"));
        QVERIFY(QFile::link(stick.path() + "/trace", ws + "harlek/trace"));
        QVERIFY(KorvelTest::putFileBytes(ws + "harlek/trace/old.zth", "x"));
        QVERIFY(KorvelTest::putFileBytes(ws + "maps/a.jpg", "x"));

        // Stopped until the program said the drive does not answer, however
        // slow its start; continued by the kit at the latest well after that.
        QVERIFY2(stick.stopDriver(2 * KorvelTest::kWaitMs), qPrintable(stick.reason()));
        auto going = qScopeGuard([&stick] { stick.continueDriver(); });
        QProcess child;
        prepare(child, home.path(), "finish,cancel");
        child.start(program(), QStringList());
        Run r;
        const bool said = KorvelTest::waitFor(
            [&] {
                readLog(r, home.path());
                return child.state() == QProcess::NotRunning
                       || findLine(r.log, "[warning] [MigrateDiag] the drive of") >= 0;
            },
            KorvelTest::kWaitMs);
        const bool stillStopped = stick.driverStopped();
        stick.continueDriver();
        const bool ended = child.waitForFinished(KorvelTest::kWaitMs);
        if (!ended) {
            child.kill();
            child.waitForFinished(KorvelTest::kWaitMs);
        }
        readLog(r, home.path());
        QVERIFY2(said && stillStopped, qPrintable(r.log.join('\n')));
        QVERIFY2(ended, qPrintable(r.log.join('\n')));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 1);
        QCOMPARE(lastOfStart(r.log), QString("[debug] configuration failed"));
        QVERIFY2(findLine(r.log, "[warning] [MigrateDiag] the drive of") >= 0, qPrintable(r.log.join('\n')));
        QVERIFY(!QFile::exists(ws + "harlek/trace/old.zth"));
        QVERIFY(QFile::exists(ws + "maps/Ortho/a.jpg"));
        QCOMPARE(settingsOf(home.path()).value("MigrationStatus").toInt(), 3);
    }

    void gates_data()
    {
        QTest::addColumn<bool>("workspace");
        QTest::addColumn<QVariantMap>("settings");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("lastLine");
        QTest::newRow("old workspace, not migrated")
            << true << QVariantMap{{"Config", 1}} << 1 << "[debug] migration failed!";
        QTest::newRow("old workspace, migration 2")
            << true << QVariantMap{{"Config", 1}, {"MigrationStatus", 2}} << 1
            << "[debug] migration failed!";
        QTest::newRow("migrated, unconfigured")
            << true << QVariantMap{{"MigrationStatus", 3}} << 1 << "[debug] configuration failed";
        QTest::newRow("migrated and configured") << true
                                                 << QVariantMap{{"MigrationStatus", 3},
                                                                {"Config", 1},
                                                                {"ShowIntroAtStartUp", 0},
                                                                {"Proxy", "Whatever"}}
                                                 << 0 << "";
    }
    void gates()
    {
        QFETCH(bool, workspace);
        QFETCH(QVariantMap, settings);
        QFETCH(int, exitCode);
        QFETCH(QString, lastLine);
        QTemporaryDir home;
        const QString ws = home.path() + "/Documents/KorvelTarvendel/";
        if (workspace)
            for (const char *f : {"waypoints", "maps", "harlek"})
                QDir().mkpath(ws + f);
        KorvelTest::writeSettings(storePath(home.path()), settings);
        const Run r = exitCode == 1 ? start(home.path()) : startPastGates(home.path());
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY(findLine(r.log, "[debug] fresh install?  false") >= 0);

        const QVariantMap s = settingsOf(home.path());
        if (exitCode == 1) {
            QCOMPARE(lastOfStart(r.log), lastLine);
            QCOMPARE(s.value("MigrationStatus"), settings.value("MigrationStatus"));
            QVERIFY(!s.contains("Version"));
            if (lastLine.contains("migration"))  // the migration gate comes first
                QCOMPARE(findLine(r.log, "[debug] Starting Config"), -1);
        } else {
            QCOMPARE(findLine(r.log, "[debug] Starting Config"), -1);
            QCOMPARE(s.value("MigrationStatus").toInt(), 3);
            QCOMPARE(s.value("Version").toString(), QString("v3.4.5"));
            // A proxy kind not used here is no proxy, said in the log, and stays stored.
            QCOMPARE(s.value("Proxy").toString(), QString("Whatever"));
            QVERIFY(findLine(r.log, "[warning] [PROXY] The stored proxy kind Whatever is not one this program uses: "
                                    "no proxy is used")
                    >= 0);
        }
    }

    // A settings file damaged as a crash leaves it, of a user of this version
    // with a workspace, or an earlier version's file that its writer left
    // empty or cut off: the damage is told before anything else with what
    // went back to its default, every value that can be trusted is used, and
    // neither wizard opens (the user is no new one, and not of an older
    // version). A user without a workspace still meets the first-run wizard.
    void damagedStoreOfAnExistingUser_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("workspace");  // "default", "own" (folders of the user's choice), "none"
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QString>("told");
        const QString none = "None of them could be read: all settings are back at their defaults; please check them.";
        QTest::newRow("empty") << "empty" << "default" << QStringList() << "the file is empty. " + none;
        QTest::newRow("cut inside a line")
            << "cut" << "default" << QStringList{"Config", "HarlekSDPath", "Last Latitude", "MapPath"}
            << "it is cut off. The damaged file was kept as %1.damaged. These settings are back at their "
               "defaults; please check them: Flightplan saving Path, Proxy, ShowIntroAtStartUp.";
        QTest::newRow("NUL stretch in the middle")
            << "nul middle" << "default"
            << QStringList{"Config", "HarlekSDPath", "Proxy", "ShowIntroAtStartUp", "Version", "WaypointPath"}
            << "it holds NUL bytes where its text was lost. The damaged file was kept as %1.damaged. These "
               "settings are back at their defaults; please check them: Last Latitude, Map saving Path.";
        QTest::newRow("NUL tail")
            << "nul tail" << "default"
            << QStringList{"Config", "HarlekSDPath", "Last Latitude", "MapPath", "MigrationStatus", "Proxy",
                           "ShowIntroAtStartUp"}
            << "it holds NUL bytes where its text was lost. The damaged file was kept as %1.damaged. These "
               "settings are back at their defaults; please check them: Flightplan saving Path.";
        QTest::newRow("unreadable") << "unreadable" << "default" << QStringList()
                                    << "it cannot be read (it is far larger than a settings file). The damaged "
                                       "file was kept as %1.damaged. " + none;
        QTest::newRow("configuration lost, own folders kept")
            << "nul config" << "own"
            << QStringList{"HarlekSDPath", "Last Latitude", "MapPath", "MigrationStatus", "Proxy",
                           "ShowIntroAtStartUp", "Version", "WaypointPath"}
            << ", but every setting could still be read: %1: it holds NUL bytes where its text was lost. The "
               "damaged file was kept as %1.damaged.";
        QTest::newRow("earlier version's file, empty")
            << "earlier empty" << "default" << QStringList()
            << "the file is empty. The damaged file was left as it is. " + none;
        QTest::newRow("earlier version's file, cut inside a line")
            << "earlier cut" << "default"
            << QStringList{"Config", "HarlekSDPath", "Last Latitude", "MapPath", "MigrationStatus", "Proxy",
                           "ShowIntroAtStartUp", "Version"}
            << "it is cut off. The damaged file was left as it is. These settings are back at their defaults; "
               "please check them: Flightplan saving Path, and perhaps others whose names were lost.";
        QTest::newRow("no workspace: a new user") << "empty" << "none" << QStringList()
                                                  << "the file is empty. " + none;
    }
    void damagedStoreOfAnExistingUser()
    {
        QFETCH(QString, damage);
        QFETCH(QString, workspace);
        QFETCH(QStringList, kept);
        QFETCH(QString, told);
        QTemporaryDir home;
        const QString ws = home.path() + (workspace == "own" ? "/work/flights/" : "/Documents/KorvelTarvendel/");
        if (workspace != "none") {
            for (const char *f : {"waypoints", "maps", "harlek", "plans"})
                QDir().mkpath(ws + f);
        }
        const QVariantMap values{{"Config", 1}, {"HarlekSDPath", ws + "harlek/"}, {"Last Latitude", 47.5},
                                 {"MapPath", ws + "maps/"}, {"MigrationStatus", 3}, {"Proxy", "NoProxy"},
                                 {"ShowIntroAtStartUp", 0}, {"Version", "v3.4.5"}, {"WaypointPath", ws + "plans/"}};
        const bool earlier = damage.startsWith("earlier");
        const QString conf = home.path() + "/.config/Brisolan Technologies/Korvel Tarvendel.conf";
        QByteArray bytes;
        if (earlier) {
            {
                QSettings qt(conf, QSettings::IniFormat);
                for (auto it = values.begin(); it != values.end(); ++it)
                    qt.setValue(it.key(), it.value());
            }
            bytes = KorvelTest::fileBytes(conf);
            QVERIFY(bytes.endsWith((ws + "plans/\n").toUtf8()));  // the last line
            bytes.truncate(damage == "earlier empty" ? 0 : bytes.size() - 8);
        } else {
            bytes = SettingsFormat::encode(values);
        }
        // A value's line (after the list of names, which holds the names too).
        const auto lineOf = [&](const char *key) {
            return bytes.indexOf(QByteArray("[\"") + key + "\"", bytes.indexOf('\n', bytes.indexOf("\"keys\":"))) - 9;
        };
        if (damage == "empty") {
            bytes.clear();
        } else if (damage == "cut") {
            bytes.truncate(lineOf("MigrationStatus") + 20);
        } else if (damage == "nul middle") {
            const int from = lineOf("Last Latitude"), to = lineOf("Proxy");
            bytes.replace(from, to - from, QByteArray(to - from, '\0'));
        } else if (damage == "nul tail") {
            const int from = lineOf("Version") + 3;
            bytes.replace(from, bytes.size() - from, QByteArray(bytes.size() - from, '\0'));
        } else if (damage == "nul config") {
            const int from = lineOf("Config"), to = lineOf("HarlekSDPath") - 1;
            bytes.replace(from, to - from, QByteArray(to - from, '\0'));
        }
        const QString file = earlier ? conf : storePath(home.path());
        QDir().mkpath(QFileInfo(file).absolutePath());
        if (damage == "unreadable") {
            // Not read whole: moved aside without being read.
            QVERIFY(KorvelTest::putFileBytes(file, QByteArray(2 * 1024 * 1024, 'x')));
        } else {
            QVERIFY(KorvelTest::putFileBytes(file, bytes));
        }

        const Run r = workspace == "none" ? start(home.path()) : startUntilMainWindow(home.path());
        const int toldAt = findLine(r.log, "[debug] [MAIN] answered for the test: The settings were found damaged");
        QVERIFY2(toldAt >= 0, qPrintable(r.log.join('\n')));
        QVERIFY2(r.log.at(toldAt).endsWith(QString(told).replace("%1", file)), qPrintable(r.log.at(toldAt)));
        QVERIFY(toldAt < findLine(r.log, "[debug] getMigrationStatus"));
        QCOMPARE(findLine(r.log, "[debug] migration failed!"), -1);
        if (workspace == "none") {
            // No workspace known: the first-run wizard asks for one.
            QCOMPARE(r.exitCode, 1);
            QVERIFY(findLine(r.log, "[debug] Starting Config", toldAt) > toldAt);
            return;
        }
        QVERIFY2(r.exitCode == 0, qPrintable(r.log.mid(r.log.size() - 3).join(" / ")));
        QCOMPARE(findLine(r.log, "[debug] Starting Config"), -1);
        if (earlier)
            QCOMPARE(KorvelTest::fileBytes(conf), bytes);  // left as it was
        if (damage == "unreadable")
            return;
        // What was kept is there, read from the file written anew.
        const QVariantMap s = settingsOf(home.path());
        for (const QString &key : kept)
            QCOMPARE(s.value(key).toString(), values.value(key).toString());
        QCOMPARE(s.value("Config").toInt(), 1);  // a known workspace: still configured
    }

    // Qt's INI file of the previous version is taken at the first start and
    // left where it is: the program starts as it did.
    void earlierVersionsFileIsTaken()
    {
        QTemporaryDir home;
        const QString ws = home.path() + "/Documents/KorvelTarvendel/";
        for (const char *f : {"waypoints", "maps", "harlek"})
            QDir().mkpath(ws + f);
        const QString conf = home.path() + "/.config/Brisolan Technologies/Korvel Tarvendel.conf";
        {
            QSettings qt(conf, QSettings::IniFormat);
            qt.setValue("MigrationStatus", 3);
            qt.setValue("Config", 1);
            qt.setValue("ShowIntroAtStartUp", 0);
            qt.setValue("Version", "v3.4.5");
            qt.setValue("Last Opened Folder", "/data/a=b; c");
        }
        const QByteArray old = KorvelTest::fileBytes(conf);
        const Run r = startPastGates(home.path());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(findLine(r.log, "[debug] Starting Config"), -1);
        QCOMPARE(findLine(r.log, "[debug] migration failed!"), -1);
        QCOMPARE(KorvelTest::fileBytes(conf), old);
        QCOMPARE(settingsOf(home.path()).value("Last Opened Folder"), QVariant("/data/a=b; c"));
    }

    // The data home outside the home folder, not yet made. Below a folder
    // that holds something (a fresh user's choice) it is made and the run
    // log goes there. Below a folder that is gone (a stick not plugged in),
    // or an empty one (where a drive was mounted), nothing is made: the run
    // log goes to the data home's place in the home folder, and says why.
    void runLogWhereItsFolderIsNotYetMade_data()
    {
        QTest::addColumn<QString>("below");  // the data home's folder, in a temporary one
        QTest::addColumn<bool>("filled");    // that folder holds something
        QTest::addColumn<bool>("made");
        QTest::newRow("below a folder in use") << "" << true << true;
        QTest::newRow("below a folder that is gone") << "/stick" << false << false;
        QTest::newRow("below an empty folder") << "" << false << false;
    }
    void runLogWhereItsFolderIsNotYetMade()
    {
        QFETCH(QString, below);
        QFETCH(bool, filled);
        QFETCH(bool, made);
        QTemporaryDir home, elsewhere;
        if (filled)
            QVERIFY(KorvelTest::putFileBytes(elsewhere.path() + "/notes.txt", "kept"));
        const QString dataHome = elsewhere.path() + below + "/data";
        const QString folder = dataHome + "/Brisolan Technologies/Korvel Tarvendel/crashlogs";
        const Run r = start(home.path(), {}, "cancel,cancel", {"XDG_DATA_HOME=" + dataHome});
        QCOMPARE(r.exitCode, 1);
        if (made) {
            const QStringList logs = QDir(folder).entryList({"*.log"}, QDir::Files);
            QCOMPARE(logs.size(), 1);
            QVERIFY(!QFileInfo::exists(home.path() + kAppData));
            const QString log = QString::fromUtf8(KorvelTest::fileBytes(folder + "/" + logs.first()));
            QVERIFY2(!log.contains("Creating dir failed"), qPrintable(log));
            return;
        }
        QVERIFY(!QFileInfo::exists(elsewhere.path() + below + "/data"));
        QVERIFY(below.isEmpty() || !QFileInfo::exists(elsewhere.path() + below));
        QVERIFY2(r.logPath.startsWith(home.path() + kAppData + "/crashlogs/"), qPrintable(r.logPath));
        const int told = findLine(r.log, "[warning] [Prompt] box: Creating dir failed! " + folder + " ");
        QVERIFY2(told >= 0, qPrintable(r.log.join('\n')));
        QVERIFY2(r.log.at(told).contains("the drive was removed or the folder " + dataHome
                                         + " is gone (No such file or directory)"),
                 qPrintable(r.log.at(told)));
        QVERIFY2(r.log.at(told).endsWith("The run log is written to " + r.logPath + " instead."),
                 qPrintable(r.log.at(told)));
        QVERIFY(findLine(r.log, "[debug] \"Starting program version v3.4.5\"") > told);
    }

    // The settings on a read-only mount: the box that says they cannot be
    // saved, and why, stands in the run log too.
    void settingsOnAReadOnlyMount()
    {
        if (::geteuid() != 0)
            QSKIP("a mount needs root");
        QTemporaryDir home;
        const QString config = home.path() + "/.config";
        QVERIFY(QDir().mkpath(config));
        QVERIFY2(::mount("korvel-test-config", QFile::encodeName(config).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                         "size=4m") == 0, strerror(errno));
        const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(config).constData(), MNT_DETACH); });
        QVERIFY(QDir().mkpath(config + "/Brisolan Technologies"));
        QVERIFY(::mount(nullptr, QFile::encodeName(config).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0);
        const Run r = start(home.path());
        QCOMPARE(r.exitCode, 1);
        const QString file = storePath(home.path());
        const QString why = file + ": its lock cannot be taken (";
        const int logged = findLine(r.log, "[warning] [Settings] " + why);
        QVERIFY2(logged >= 0, qPrintable(r.log.join('\n')));
        QVERIFY2(r.log.at(logged).contains("Read-only file system"), qPrintable(r.log.at(logged)));
        QVERIFY2(findLine(r.log, "[critical] [Prompt] box: Settings: Settings could not be saved: " + why) > logged,
                 qPrintable(r.log.join('\n')));
    }

    // What writes cut off by a kill left in the workspace and program-data
    // folders is gone after a start; a user's look-alike files stay.
    void cutOffWritesAreSweptAtStart()
    {
        QTemporaryDir home;
        const QString ws = home.path() + "/Documents/KorvelTarvendel/";
        for (const char *f : {"waypoints", "maps", "harlek/logs", "harlek/phototagger/Proj"})
            QDir().mkpath(ws + f);
        KorvelTest::writeSettings(storePath(home.path()),
                                  {{"MigrationStatus", 3}, {"Config", 1}, {"ShowIntroAtStartUp", 0}});
        // Named as the door names its temporaries; the log's staging
        // folder carries the door's mark.
        const QString staged = AtomicFile::temporaryName(ws + "harlek/logs/L1");
        const QStringList left = {AtomicFile::temporaryName(ws + "waypoints/Route.zfp"),
                                  staged + "/KORVEL.LOG", staged + "/.korvel-staging",
                                  AtomicFile::temporaryName(ws + "harlek/phototagger/Proj/img.jpg"),
                                  AtomicFile::temporaryName(home.path() + kAppData + "/navtrac/zephrin.korvel")};
        const QStringList mine = {ws + "waypoints/.thesis.v2.part", ws + "maps/.notes.korvel-tmp-X",
                                  ws + "waypoints/.notes.korvel-tmp-v2",
                                  ws + "waypoints/.backup.korvel-tmp-1/plans/field.zfp",
                                  ws + "harlek/logs/.L2.korvel-tmp-zz9/KORVEL.LOG"};
        for (const QString &f : left + mine) {
            QDir().mkpath(QFileInfo(f).absolutePath());
            QFile file(f);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("cut off");
        }
        QProcess child;
        prepare(child, home.path());
        child.start(program(), QStringList());
        const bool swept = KorvelTest::waitFor(
            [&] {
                return std::none_of(left.begin(), left.end(), [](const QString &f) { return QFile::exists(f); })
                       || child.state() == QProcess::NotRunning;
            },
            KorvelTest::kWaitMs);
        child.kill();
        child.waitForFinished(KorvelTest::kWaitMs);
        QVERIFY(swept);
        for (const QString &f : left)
            QVERIFY2(!QFile::exists(f), qPrintable(f));
        QVERIFY(!QDir(staged).exists());
        for (const QString &f : mine)
            QVERIFY2(QFile::exists(f), qPrintable(f));
    }

    // The benchmark hook ends the program once the main window painted,
    // whatever else the start shows first (the introduction, modal).
    void benchmarkHookEndsTheProgram_data()
    {
        QTest::addColumn<int>("intro");
        QTest::newRow("main window alone") << 0;
        QTest::newRow("introduction shown") << 1;
    }
    void benchmarkHookEndsTheProgram()
    {
        QFETCH(int, intro);
        QTemporaryDir home;
        for (const char *f : {"waypoints", "maps", "harlek"})
            QVERIFY(QDir().mkpath(home.path() + "/Documents/KorvelTarvendel/" + f));
        KorvelTest::writeSettings(storePath(home.path()),
                                  {{"MigrationStatus", 3}, {"Config", 1}, {"ShowIntroAtStartUp", intro}});
        const Run r = start(home.path(), {}, "cancel,cancel", {"KORVEL_BENCH_SHOWN=1"});
        QVERIFY2(r.exitCode == 0, qPrintable(QString::number(r.exitCode) + "\n" + r.log.join('\n')));
        QVERIFY(findLine(r.log, "[debug] [MAIN] MainWindow Contructor END") >= 0);
        QCOMPARE(r.out, QByteArray("shown\n"));
    }

    // The workspace on a stick whose driver hangs (stopped, not dead), as a
    // failing USB reader: the program starts, shows its window and ends
    // while the driver is still stopped.
    void startsAndEndsWhileTheWorkspaceDriveHangs()
    {
        KorvelTest::ExfatMount stick(QStringLiteral("64M"));
        if (stick.path().isEmpty())
            QSKIP(qPrintable(stick.reason()));
        QTemporaryDir home;
        const QString onStick = stick.path() + "/KorvelTarvendel/";
        for (const char *f : {"waypoints", "maps/Ortho", "harlek/logs/L1"})
            QVERIFY(QDir().mkpath(onStick + f));
        QVERIFY(KorvelTest::putFileBytes(onStick + "maps/placemarks", "Field|0|0|0|\n"));
        QVERIFY(QDir().mkpath(home.path() + "/Documents"));
        QVERIFY(QFile::link(onStick, home.path() + "/Documents/KorvelTarvendel"));
        // No log data version stored: the start brings the logs up to date.
        KorvelTest::writeSettings(storePath(home.path()),
                                  {{"MigrationStatus", 3}, {"Config", 1}, {"ShowIntroAtStartUp", 0}});

        // Continued by the kit well after the program's time to end at the latest.
        QVERIFY2(stick.stopDriver(2 * KorvelTest::kWaitMs), qPrintable(stick.reason()));
        auto going = qScopeGuard([&stick] { stick.continueDriver(); });
        QProcess child;
        prepare(child, home.path());
        QProcessEnvironment env = child.processEnvironment();
        env.insert("KORVEL_BENCH_SHOWN", "1");  // ends once the main window has painted
        child.setProcessEnvironment(env);
        QElapsedTimer took;
        took.start();
        child.start(program(), QStringList());
        const bool ended = child.waitForFinished(KorvelTest::kWaitMs);
        const bool stillStopped = stick.driverStopped();
        if (!ended) {
            child.kill();
            child.waitForFinished(KorvelTest::kWaitMs);
        }
        stick.continueDriver();
        Run r;
        readLog(r, home.path());
        QVERIFY2(ended, qPrintable(QStringLiteral("still running after %1 s; log:\n").arg(KorvelTest::kWaitMs / 1000)
                                       + r.log.join('\n')));
        qInfo() << "started and ended in" << took.elapsed() << "ms";
        QVERIFY(stillStopped);
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QVERIFY(child.readAllStandardOutput().contains("shown"));
        QVERIFY2(findLine(r.log, "[warning] [Data] the drive of") >= 0, qPrintable(r.log.join('\n')));
    }

    // "Quit without saving" while an export waits for a stick whose driver
    // is stopped (Ctrl+Q, as the operator quits): the program's own end
    // (its main thread reaching the process's exit) comes while the driver
    // is still stopped. What the system then keeps of the process until
    // the stick answers is not the program's to end.
    void quitsWhileAnExportWaits()
    {
        KorvelTest::ExfatMount stick(QStringLiteral("16M"));
        if (stick.path().isEmpty())
            QSKIP(qPrintable(stick.reason()));
        QTemporaryDir home;
        const QString ws = home.path() + "/Documents/KorvelTarvendel/";
        for (const char *f : {"waypoints", "maps", "harlek/logs"})
            QVERIFY(QDir().mkpath(ws + f));
        KorvelTest::writeSettings(storePath(home.path()),
                                  {{"MigrationStatus", 3}, {"Config", 1}, {"ShowIntroAtStartUp", 0}});
        const QString map = WPFixture::writeMap(home.path());
        QProcess child;
        prepare(child, home.path(), "cancel,cancel",
                {"KORVEL_TEST_WINDOWS=openMap=" + map + ",do=Export Vardeck project,do=Exit",
                 "KORVEL_TEST_CHOOSE=" + stick.path() + "/export.znp",
                 "KORVEL_TEST_PRESS=Quit now,Quit without saving"});
        const auto going = continuedAndEnded(stick, child);
        child.start(program(), QStringList());
        QByteArray said;
        QVERIFY2(saw(child, said, "painted openMap="), said.constData());
        // Continued by the kit well after the program's time to end at the latest.
        QVERIFY2(stick.stopDriver(2 * KorvelTest::kWaitMs), qPrintable(stick.reason()));
        child.write("\n");
        QVERIFY2(saw(child, said, "did Export Vardeck project"), said.constData());
        qint64 tookMs = -1;
        const bool endedStopped = quitWhileStopped(child, stick, said, &tookMs);
        Run r;
        readLog(r, home.path());
        qInfo() << "the program's own end came" << tookMs << "ms after Exit";
        QVERIFY2(endedStopped, qPrintable(QString::fromUtf8(said) + r.log.join('\n')));
        QVERIFY2(tookMs <= kEndsWithinMs, qPrintable(QString::number(tookMs)));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        // The question said what the system may keep of the process.
        const int asked = findLine(r.log, "[debug] [Prompt] box: Saving: The Vardeck project export.znp");
        QVERIFY2(asked >= 0, qPrintable(r.log.join('\n')));
        QVERIFY2(r.log.at(asked).contains("the system may keep the program's process until the drive answers or is "
                                          "removed."),
                 qPrintable(r.log.at(asked)));
        QVERIFY2(findLine(r.log, "[debug] [Prompt] answer: Quit without saving") >= 0, qPrintable(r.log.join('\n')));
        QVERIFY(!QFileInfo::exists(stick.path() + "/export.znp"));
    }

    // A log read on the shared pool waits on a stick that stopped: Qt would
    // wait for it without limit as the application ends. The program ends
    // all the same as its user quits, its log and settings written.
    void quitsWhileALogReadWaits()
    {
        KorvelTest::ExfatMount stick(QStringLiteral("16M"));
        if (stick.path().isEmpty())
            QSKIP(qPrintable(stick.reason()));
        const QString logs = stick.path() + "/logs";
        LogFixtures::write(logs + "/A", LogFixtures::sydney());
        QTemporaryDir home;
        const QString ws = home.path() + "/Documents/KorvelTarvendel/";
        for (const char *f : {"waypoints", "maps", "harlek/logs"})
            QVERIFY(QDir().mkpath(ws + f));
        KorvelTest::writeSettings(storePath(home.path()), {{"MigrationStatus", 3},
                                                           {"Config", 1},
                                                           {"ShowIntroAtStartUp", 0},
                                                           {"LastFlightBookPath", logs}});
        QProcess child;
        prepare(child, home.path(), "cancel,cancel", {"KORVEL_TEST_WINDOWS=Flightbook,do=A,do=Exit"});
        const auto going = continuedAndEnded(stick, child);
        child.start(program(), QStringList());
        QByteArray said;
        Run r;
        if (!saw(child, said, "painted Flightbook")) {
            readLog(r, home.path());
            QFAIL(qPrintable(said + "\n--- log:\n" + r.log.join('\n')));
        }
        const auto logged = [&](const QString &line) {
            return KorvelTest::waitFor([&] {
                readLog(r, home.path());
                return findLine(r.log, line) >= 0 || child.state() == QProcess::NotRunning;
            }) && findLine(r.log, line) >= 0;
        };
        // The log's row, listed while the stick still answers.
        QVERIFY2(logged("[debug] Flightbook::loadingDone"), qPrintable(r.log.mid(r.log.size() - 20).join('\n')));
        QVERIFY2(stick.stopDriver(2 * KorvelTest::kWaitMs), qPrintable(stick.reason()));
        child.write("\n");
        QVERIFY2(saw(child, said, "did A"), said.constData());
        QVERIFY2(logged("[debug] reading log async \"A\""), qPrintable(said + r.log.mid(r.log.size() - 30).join('\n')));
        qint64 tookMs = -1;
        const bool endedStopped = quitWhileStopped(child, stick, said, &tookMs);
        readLog(r, home.path());
        qInfo() << "the program's own end came" << tookMs << "ms after Exit";
        QVERIFY2(endedStopped, qPrintable(QString::fromUtf8(said) + r.log.mid(r.log.size() - 20).join('\n')));
        QVERIFY2(tookMs <= kEndsWithinMs, qPrintable(QString::number(tookMs)));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        // The log to its last line, and the settings of the end.
        QVERIFY2(findLine(r.log, "[warning] [DriveWork] shared work waits on a drive; left behind at exit") >= 0,
                 qPrintable(r.log.mid(r.log.size() - 20).join('\n')));
        const QVariantMap stored = settingsOf(home.path());
        QVERIFY2(stored.contains("geometry"), qPrintable(stored.keys().join(' ')));
        QCOMPARE(stored.value("LastFlightBookPath").toString(), logs);
    }
};

KORVEL_TEST_MAIN(TestStartup)
#include "test_startup.moc"
