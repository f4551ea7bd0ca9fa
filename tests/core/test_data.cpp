#include <QAbstractButton>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "atomicfile/atomicfile.h"
#include "core/data.h"
#include "core/internetprobe.h"
#include "harleklog/harleklog.h"
#include "settings/settingsstore.h"
#include "support/exfatmount.h"
#include "support/testkit.h"

namespace {
void resetStore(const QVariantMap &values = {})
{
    KorvelTest::writeSettings(KorvelTest::settingsFile(), values);
}

QVariant stored(const QString &key)
{
    // A store saves itself after a change, on a thread of its own.
    (void)KorvelTest::settingsSettled();
    return KorvelTest::storedSettings(KorvelTest::settingsFile()).value(key);
}

// The probe's pace for a scope.
class Pace {
public:
    explicit Pace(const InternetProbe::Pace &pace) : m_old(InternetProbe::pace()) { InternetProbe::setPace(pace); }
    ~Pace() { InternetProbe::setPace(m_old); }

private:
    const InternetProbe::Pace m_old;
};

QString docs() { return KorvelTest::home()->documents(); }
QString appData() { return KorvelTest::home()->appData(); }

// Records every progress dialog that is shown.
class ProgressWatcher : public QObject {
public:
    ProgressWatcher() { qApp->installEventFilter(this); }
    ~ProgressWatcher() override { qApp->removeEventFilter(this); }
    QStringList labels;
    QStringList cancelTexts;
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Show)
            if (auto *p = qobject_cast<QProgressDialog *>(o)) {
                labels << p->labelText();
                const auto buttons = p->findChildren<QPushButton *>();
                cancelTexts << (buttons.isEmpty() ? QString() : buttons.first()->text());
            }
        return false;
    }
};

// A configured store whose three user folders exist (logs refreshed already).
QVariantMap configuredStore(const QString &root)
{
    for (const char *sub : {"wp", "maps", "harlek"})
        QDir().mkpath(root + "/" + sub);
    return {{"Config", 1},
            {"WaypointPath", root + "/wp/"},
            {"MapPath", root + "/maps/"},
            {"HarlekSDPath", root + "/harlek/"},
            {"LogMetaVersion", HarlekLog::logMetaVersion()}};
}
}  // namespace

class TestData : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_tmp;
    int m_serial = 0;

private slots:
    void init()
    {
        qputenv("KORVEL_PROBE_URL", "off");
        QDir(appData()).removeRecursively();
        QDir(docs() + "/KorvelTarvendel").removeRecursively();
    }

    void freshStoreDefaults()
    {
        resetStore();
        KorvelTest::PromptScript script;
        Data d;
        QVERIFY(script.requests().isEmpty());  // no missing-folder question when unconfigured
        QVERIFY(d.isFreshSettings());
        QVERIFY(!d.isConfigured());
        QCOMPARE(d.showIntroAtStartUp(), 1);
        QCOMPARE(d.flightplanHighres(), 1);
        QCOMPARE(d.flightplanEffects(), 1);
        QCOMPARE(d.thermalPalette(), 0);
        QCOMPARE(d.thermalPinColor(), 0);
        QCOMPARE(d.thermalBorderColor(), 0);
        QCOMPARE(d.migrationStatus(), 0);
        QCOMPARE(d.lastPosition(), QPointF(11.575002, 48.137171));
        QCOMPARE(d.currentMapService(), QString("OpenStreetMap"));
        QCOMPARE(d.lastOpenedFolder(), docs());
        QCOMPARE(d.waypointPath(), docs() + "/KorvelTarvendel/waypoints");
        QCOMPARE(d.mapPath(), docs() + "/KorvelTarvendel/maps");
        QCOMPARE(d.harlekSDPath(), docs() + "/KorvelTarvendel/harlek");
        QCOMPARE(d.flightPlanFile("Lake"), docs() + "/KorvelTarvendel/waypoints/Lake.zfp");
        QCOMPARE(d.crashLogPath(), appData() + "/crashlogs/");
        QCOMPARE(d.updatePath(), appData() + "/updates/");
        QVERIFY(!d.isOnline());

        // Program-data folders are made and their keys stored; user folders
        // wait for the first-run wizard, updates and crash logs are not Data's.
        const QStringList made = {"navtrac", "mapapi", "mapapi/OpenStreetMap", "harleks", "tmp"};
        for (const QString &f : made)
            QVERIFY2(QDir(appData() + "/" + f).exists(), qPrintable(f));
        QVERIFY(!QDir(appData() + "/updates").exists());
        QVERIFY(!QDir(appData() + "/crashlogs").exists());
        // Nothing in the documents folder: the next start is still a fresh install.
        QVERIFY(!QDir(docs() + "/KorvelTarvendel").exists());
        QCOMPARE(stored("NavtracPath").toString(), appData() + "/navtrac/");
        QCOMPARE(stored("MapApiPath").toString(), appData() + "/mapapi/");
        QCOMPARE(stored("Harleks").toString(), appData() + "/harleks/");
        QCOMPARE(stored("Temp").toString(), appData() + "/tmp/");
        QCOMPARE(d.navtracPath(), appData() + "/navtrac");
    }

    void freshRule_data()
    {
        QTest::addColumn<int>("keys");
        QTest::addColumn<bool>("fresh");
        QTest::newRow("empty") << 0 << true;
        QTest::newRow("15 keys") << 15 << true;
        QTest::newRow("16 keys") << 16 << false;
    }
    void freshRule()
    {
        QFETCH(int, keys);
        QFETCH(bool, fresh);
        QVariantMap values;
        for (int i = 0; i < keys; ++i)
            values.insert(QString("Key %1").arg(i), i);
        resetStore(values);
        Data d;
        QCOMPARE(d.isFreshSettings(), fresh);
    }

    void storedValuesAreRead()
    {
        resetStore({{"Thermal Palette", 3}, {"Thermal PinColor", 4}, {"Thermal BorderColor", 5},
                    {"Flightplan Highres", 0}, {"Flightplan Effects", 0},
                    {"ShowIntroAtStartUp", 0}, {"Last Latitude", 47.5}, {"Last Longitude", 9.25},
                    {"Last Opened Folder", "/x/y"}, {"MigrationStatus", 3}});
        Data d;
        QCOMPARE(d.thermalPalette(), 3);
        QCOMPARE(d.thermalPinColor(), 4);
        QCOMPARE(d.thermalBorderColor(), 5);
        QCOMPARE(d.flightplanHighres(), 0);
        QCOMPARE(d.flightplanEffects(), 0);
        QCOMPARE(d.showIntroAtStartUp(), 0);
        QCOMPARE(d.lastPosition(), QPointF(9.25, 47.5));
        QCOMPARE(d.lastOpenedFolder(), QString("/x/y"));
        QCOMPARE(d.migrationStatus(), 3);
    }

    void programFolders()
    {
        // An old "news" folder goes; a folder that cannot be made falls back.
        QDir().mkpath(appData() + "/navtrac/news/old");
        QFile blocker(m_tmp.path() + "/file");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        resetStore({{"Temp", m_tmp.path() + "/file/tmp/"}});
        Data d;
        QVERIFY(QDir(appData() + "/navtrac").exists());
        QVERIFY(!QDir(appData() + "/navtrac/news").exists());
        QCOMPARE(stored("Temp").toString(), appData() + "/tmp/");
        QCOMPARE(d.tempPath(), appData() + "/tmp");
        QVERIFY(QDir(appData() + "/tmp").exists());
    }

    void missingFolder_data()
    {
        QTest::addColumn<QString>("answers");  // r retry, d restore, s set new, p path, c cancel
        QTest::addColumn<QString>("expected"); // "old", "default" or "chosen"
        QTest::addColumn<int>("requests");
        QTest::newRow("retry until the drive is back") << "R" << "old" << 1;
        QTest::newRow("restore defaults") << "d" << "default" << 1;
        QTest::newRow("set new folder") << "sp" << "chosen" << 2;
        QTest::newRow("set new cancelled, then restore") << "scd" << "default" << 3;
        QTest::newRow("closed box counts as retry") << "xR" << "old" << 2;
    }
    void missingFolder()
    {
        QFETCH(QString, answers);
        QFETCH(QString, expected);
        QFETCH(int, requests);
        const QString root = m_tmp.path() + "/mf-" + QString::number(++m_serial);
        QVariantMap values = configuredStore(root);
        const QString missing = root + "/unplugged/maps/";
        values["MapPath"] = missing;
        resetStore(values);
        const QString chosen = root + "/chosen";
        QDir().mkpath(chosen);

        KorvelTest::PromptScript script;
        for (QChar a : answers) {
            switch (a.toLatin1()) {
            case 'R':  // the drive comes back, then Retry
                script.handler([missing](const Prompt::Request &) {
                    QDir().mkpath(missing);
                    Prompt::Answer ans;
                    ans.button = QMessageBox::Retry;
                    return ans;
                });
                break;
            case 'd': script.button(QMessageBox::RestoreDefaults); break;
            case 's': script.extraButton(0); break;
            case 'p': script.path(chosen); break;
            case 'c': script.cancel(); break;
            case 'x': script.button(QMessageBox::NoButton); break;
            }
        }
        Data d;
        QCOMPARE(script.pending(), 0);
        QCOMPARE(script.requests().size(), requests);

        const Prompt::Request &q = script.requests().first();
        QCOMPARE(q.kind, Prompt::Request::Message);
        QCOMPARE(q.text, QString("Path not found."));
        QCOMPARE(q.informativeText,
                 QString(QDir(missing).path() + "\n\nMaybe your external drive is not connected?"));
        QCOMPARE(q.title, QString());
        QVERIFY(q.iconPath.isEmpty());
        QCOMPARE(q.buttons, QMessageBox::Retry | QMessageBox::RestoreDefaults);
        QCOMPARE(q.defaultButton, QMessageBox::Retry);
        QCOMPARE(q.extraButtons, QStringList{"Set New Folder"});
        if (answers.startsWith('s')) {
            QCOMPARE(script.requests().at(1).kind, Prompt::Request::Directory);
            QCOMPARE(script.requests().at(1).title, QString("Select Maps Folder"));
        }

        const QString defaultMaps = docs() + "/KorvelTarvendel/maps/";
        if (expected == "old") {
            QCOMPARE(stored("MapPath").toString(), missing);
        } else if (expected == "default") {
            QCOMPARE(stored("MapPath").toString(), defaultMaps);
            QVERIFY(QDir(defaultMaps).exists());
            QCOMPARE(d.mapPath(), QDir(defaultMaps).path());
        } else {
            QCOMPARE(stored("MapPath").toString(), chosen);
            QCOMPARE(d.mapPath(), chosen);
        }
        // The other two folders existed: no question about them.
        QCOMPARE(stored("WaypointPath").toString(), root + "/wp/");
    }

    // A stick pulled just after its driver answered a look: the kernel
    // still tells its folder from what it cached, and the drive is gone all
    // the same (not a folder that is there, so a failed write there is not
    // told as missing rights).
    void missingPartOfAStickPulledAsItWasLookedAt()
    {
        for (int attempt = 1;; ++attempt) {
            KorvelTest::ExfatMount stick(QStringLiteral("16M"));
            if (stick.path().isEmpty())
                QSKIP(qPrintable(stick.reason()));
            QVERIFY2(stick.killDriverAfterALook(), qPrintable(stick.reason()));
            const QString missing = Data::missingPart(stick.path());
            struct stat st;
            const bool stillCached = ::stat(QFile::encodeName(stick.path()).constData(), &st) == 0;
            // Only a look within the kernel's moment shows the fault.
            if (!stillCached && attempt < 5)
                continue;
            QVERIFY(stillCached);
            QCOMPARE(missing, stick.path());
            break;
        }
    }

    void settersAndWorkspace()
    {
        const QString root = m_tmp.path() + "/ws";
        resetStore();
        Data d;
        const QString oldWp = d.waypointPath();
        d.setWaypointPath(root + "/wp2/");
        d.setMapPath(root + "/maps2/");
        d.setHarlekSDPath(root + "/h2/");
        QCOMPARE(d.waypointPath(), oldWp);  // only at the next start...
        QCOMPARE(stored("WaypointPath").toString(), root + "/wp2/");
        d.initWorkspace();  // ...or when the first-run wizard sets the workspace up
        QCOMPARE(d.waypointPath(), root + "/wp2");
        QCOMPARE(d.mapPath(), root + "/maps2");
        QCOMPARE(d.harlekSDPath(), root + "/h2");
        QVERIFY(d.isConfigured());
        QCOMPARE(stored("Config").toInt(), 1);

        QSignalSpy palette(&d, &Data::thermalPaletteChanged);
        QSignalSpy pin(&d, &Data::thermalPinChanged);
        QSignalSpy border(&d, &Data::thermalBorderChanged);
        d.setThermalPalette(2);
        d.setThermalPinColor(3);
        d.setThermalBorderColor(4);
        QCOMPARE(palette.value(0).value(0).toInt(), 2);
        QCOMPARE(pin.value(0).value(0).toInt(), 3);
        QCOMPARE(border.value(0).value(0).toInt(), 4);
        QCOMPARE(stored("Thermal BorderColor").toInt(), 4);

        d.recordGPSData(8.5, 47.25);
        QCOMPARE(d.lastPosition(), QPointF(8.5, 47.25));
        QVERIFY(!stored("Last Longitude").isValid());
        d.saveLastPosition();
        QCOMPARE(stored("Last Longitude").toDouble(), 8.5);
        QCOMPARE(stored("Last Latitude").toDouble(), 47.25);

        d.setMigrationStatus(3);
        d.setVersion("v3.4.5");
        QCOMPARE(d.migrationStatus(), 3);
        QCOMPARE(stored("Version").toString(), QString("v3.4.5"));

        QSignalSpy feedback(&d, &Data::feedbackUploadedSuccesfully);
        d.getUploadedContent("feedback_1.txt");
        d.getUploadedContent("FEEDBACK_1.txt");
        QCOMPARE(feedback.count(), 1);
    }

    // Every start sets both; a store that holds them already is not
    // rewritten, a new version or a missing key is.
    void startValuesAlreadyStoredLeaveTheStoreAlone()
    {
        QVariantMap values = configuredStore(m_tmp.path());
        values["MigrationStatus"] = 3;
        values["Version"] = "v3.4.5";
        resetStore(values);
        Data d;
        d.syncSettings();
        const QByteArray file = QFile::encodeName(d.settings()->fileName());
        struct stat before {};
        QCOMPARE(::stat(file.constData(), &before), 0);
        d.setMigrationStatus(3);
        d.setVersion("v3.4.5");
        d.syncSettings();
        struct stat after {};
        QCOMPARE(::stat(file.constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);  // a rewrite renames a new file over it

        d.setVersion("v3.5.0");
        d.syncSettings();
        QCOMPARE(stored("Version").toString(), QString("v3.5.0"));
        d.settings()->remove("MigrationStatus");
        d.setMigrationStatus(0);
        d.syncSettings();
        QCOMPARE(stored("MigrationStatus"), QVariant(0));
    }

    // A store with a stretch of NUL bytes where one of its lines was: the
    // user is told before anything else, and which setting went back to its
    // default; the damaged bytes are kept beside it, every other line is
    // read (the program stays configured), and the next start finds it sound.
    void damagedStoreIsToldAndKept()
    {
        QVariantMap values = configuredStore(m_tmp.path());
        values["MigrationStatus"] = 3;
        values["Last Latitude"] = 47.1;
        resetStore(values);
        const QString file = KorvelTest::settingsFile();
        QByteArray damaged = KorvelTest::fileBytes(file);
        QVERIFY(!damaged.isEmpty());
        const int at = damaged.indexOf("[\"Last Latitude\"");
        const int from = damaged.lastIndexOf('\n', at) + 1;
        damaged.replace(from, damaged.indexOf('\n', at) - from, QByteArray(damaged.indexOf('\n', at) - from, '\0'));
        QVERIFY(KorvelTest::putFileBytes(file, damaged));

        KorvelTest::PromptScript script;
        Data d;
        QVERIFY(!script.requests().isEmpty());
        QCOMPARE(script.requests().first().text,
                 "The settings were found damaged and could not all be read: " + file
                     + ": it holds NUL bytes where its text was lost.\nThe damaged file was kept as " + file
                     + ".damaged.\nThese settings are back at their defaults; please check them: Last Latitude.");
        QCOMPARE(script.requests().size(), 1);
        QVERIFY(d.isConfigured());
        QCOMPARE(d.migrationStatus(), 3);
        QCOMPARE(d.lastPosition().y(), 48.137171);  // the lost value is back at its default
        QFile kept(file + ".damaged");
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), damaged);

        KorvelTest::PromptScript again;
        Data next;
        QCOMPARE(again.texts(), QStringList());
        QVERIFY(next.isConfigured());
        QFile::remove(file + ".damaged");
    }

    // A folder setting lost to damage: the message names it as the Program
    // Settings window does, and the question after it says it was lost (the
    // drive is there), not that a drive may be missing.
    void folderLostToDamage()
    {
        const QString root = m_tmp.path() + "/lost-" + QString::number(++m_serial);
        QVariantMap values = configuredStore(root);
        values["MigrationStatus"] = 3;
        resetStore(values);
        const QString file = KorvelTest::settingsFile();
        QByteArray damaged = KorvelTest::fileBytes(file);
        QVERIFY(!damaged.isEmpty());
        damaged.replace("/maps/\"]", "/mapz/\"]");  // one changed byte: the line fails its checksum
        QVERIFY(KorvelTest::putFileBytes(file, damaged));

        KorvelTest::PromptScript script;
        script.button(QMessageBox::Ok);
        script.extraButton(0);
        script.path(root + "/maps");
        Data d;
        QCOMPARE(script.pending(), 0);
        QCOMPARE(script.requests().size(), 3);
        QVERIFY2(script.requests().at(0).text.endsWith("please check them: Map saving Path."),
                 qPrintable(script.requests().at(0).text));
        const Prompt::Request &q = script.requests().at(1);
        QCOMPARE(q.text, QString("Folder setting lost."));
        QCOMPARE(q.informativeText, "\"Map saving Path\" was lost with the damaged settings and is back at its "
                                    "default, which does not exist:\n" + QDir(docs() + "/KorvelTarvendel/maps/").path()
                                    + "\n\nSet the folder you used, or use the default.");
        QCOMPARE(q.buttons, QMessageBox::StandardButtons(QMessageBox::RestoreDefaults));
        QCOMPARE(q.extraButtons, QStringList{"Set New Folder"});
        QCOMPARE(d.mapPath(), root + "/maps");
        QCOMPARE(stored("MapPath").toString(), root + "/maps");
        QFile::remove(file + ".damaged");
    }

    // A settings file another user owns, mode 000: the start says it cannot
    // be read, the questions about folders say so rather than that they were
    // lost, and the file is neither moved nor written over.
    void unreadableStore()
    {
        const QString root = m_tmp.path() + "/unread-" + QString::number(++m_serial);
        QVariantMap values = configuredStore(root);
        values["MigrationStatus"] = 3;
        resetStore(values);
        const QString file = KorvelTest::settingsFile();
        const QByteArray bytes = KorvelTest::fileBytes(file);
        const QByteArray name = QFile::encodeName(file);
        QCOMPARE(::chmod(name.constData(), 0), 0);
        QVERIFY(::geteuid() != 0 || ::chown(name.constData(), 65534, 65534) == 0);
        QVERIFY(QDir().mkpath(docs() + "/KorvelTarvendel"));  // a user of this machine, folders elsewhere
        KorvelTest::PromptScript script;
        script.button(QMessageBox::Ok);
        // Each folder's default is missing: set back to the user's own.
        const QList<QPair<QString, QString>> folders{{"wp", "waypoints"}, {"maps", "maps"}, {"harlek", "harlek"}};
        for (const auto &folder : folders) {
            QVERIFY(!QFileInfo::exists(docs() + "/KorvelTarvendel/" + folder.second));
            script.extraButton(0).path(root + "/" + folder.first);
        }
        {
            KorvelTest::FilePermissions permissions;
            QVERIFY(permissions.enforced());
            Data d;
            QVERIFY(d.isConfigured());
            QCOMPARE(d.mapPath(), root + "/maps");
        }
        QCOMPARE(script.pending(), 0);
        QVERIFY2(script.requests().first().text.startsWith("The settings could not be read: " + file
                                                           + ": it cannot be read (Permission denied)."),
                 qPrintable(script.requests().first().text));
        int asked = 0;
        for (const Prompt::Request &q : script.requests()) {
            if (!q.text.startsWith("Folder setting"))
                continue;
            QCOMPARE(q.text, QString("Folder setting could not be read."));
            ++asked;
            QVERIFY2(q.informativeText.contains("is at its default, as the settings file could not be read, and the "
                                                "default does not exist"),
                     qPrintable(q.informativeText));
        }
        QCOMPARE(asked, 3);
        QCOMPARE(KorvelTest::fileBytes(file), bytes);
        QVERIFY(!QFileInfo::exists(file + ".damaged"));
        struct stat st {};
        QCOMPARE(::stat(name.constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0));
        QCOMPARE(::chmod(name.constData(), 0600), 0);
    }

    void currentMapService()
    {
        resetStore();
        Data d;
        QVERIFY(!d.setCurrentMapService("mapbox.styles.none"));
        QCOMPARE(d.currentMapService(), QString("OpenStreetMap"));
        QVERIFY(!stored("CurrentMapApiPath").isValid());
        QDir().mkpath(d.mapApiPath() + "/mapbox.styles.a");
        QVERIFY(d.setCurrentMapService("mapbox.styles.a"));
        QCOMPARE(stored("CurrentMapApiPath").toString(), QString("mapbox.styles.a"));
    }

    void logMetaRefresh_data()
    {
        QTest::addColumn<bool>("sameVersion");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("same version: nothing to do") << true << false;
        QTest::newRow("new version refreshes every folder") << false << false;
        QTest::newRow("cancelled refresh stores nothing") << false << true;
    }
    void logMetaRefresh()
    {
        QFETCH(bool, sameVersion);
        QFETCH(bool, cancel);
        const QString root = m_tmp.path() + "/lm-" + QString::number(++m_serial);
        QVariantMap values = configuredStore(root);
        values["LogMetaVersion"] = sameVersion ? HarlekLog::logMetaVersion() : 0;
        resetStore(values);
        // Folders without a readable log must not stop the start-up.
        for (const char *f : {"2026-01-01_a", "2026-01-02_b", "2026-01-03_c"})
            QDir().mkpath(root + "/harlek/logs/" + f);

        ProgressWatcher watcher;
        QTimer canceller;
        if (cancel) {
            canceller.setInterval(0);
            connect(&canceller, &QTimer::timeout, [&canceller] {
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (auto *p = qobject_cast<QProgressDialog *>(w); p && p->isVisible()) {
                        p->cancel();
                        canceller.stop();
                    }
            });
            canceller.start();
        }
        Data d;
        if (sameVersion) {
            QVERIFY(watcher.labels.isEmpty());
            return;
        }
        QCOMPARE(watcher.labels, QStringList{"Progressing logfiles.."});
        QCOMPARE(watcher.cancelTexts, QStringList{"Abort"});
        QCOMPARE(stored("LogMetaVersion").toInt(), cancel ? 0 : HarlekLog::logMetaVersion());
    }

    void probeUrlFromEnvironment_data()
    {
        QTest::addColumn<QByteArray>("env");
        QTest::addColumn<QUrl>("url");
        QTest::newRow("off") << QByteArray("off") << QUrl();
        QTest::newRow("OFF") << QByteArray("OFF") << QUrl();
        QTest::newRow("unset") << QByteArray() << QUrl("http://example.com/");
        QTest::newRow("own") << QByteArray("http://127.0.0.1:9/x") << QUrl("http://127.0.0.1:9/x");
    }
    void probeUrlFromEnvironment()
    {
        QFETCH(QByteArray, env);
        QFETCH(QUrl, url);
        if (env.isNull())
            qunsetenv("KORVEL_PROBE_URL");
        else
            qputenv("KORVEL_PROBE_URL", env);
        QCOMPARE(Data::probeUrl(), url);
    }

    void probeOffSendsNothing()
    {
        resetStore();
        Data d;
        QVERIFY(d.findChildren<QNetworkAccessManager *>().isEmpty());
    }

    void probeAnswered()
    {
        KorvelTest::HttpServer server;
        QVERIFY(server.listen());
        server.route("/probe", 200, "<html>hello</html>");
        qputenv("KORVEL_PROBE_URL", server.url("/probe").toString().toUtf8());
        resetStore({{"LogMetaVersion", HarlekLog::logMetaVersion()}});
        Data d;
        QSignalSpy online(&d, &Data::internetConnectionAv);
        QVERIFY(online.wait(KorvelTest::kWaitMs));
        QVERIFY(d.isOnline());
        QCOMPARE(server.hits("/probe"), 1);
        // The answered reply is released.
        QVERIFY(KorvelTest::waitFor([&] { return d.findChildren<QNetworkReply *>().isEmpty(); }));
        QCOMPARE(online.count(), 1);
    }

    // The last save as the program quits, on a disk that does not answer:
    // a box says what the program waits for and which change would be
    // lost, and the user quits without waiting.
    void lastSaveOnAHungDiskCanBeLeft()
    {
        resetStore(configuredStore(m_tmp.path() + "/hung"));
        // The settings file's rename hangs until the test ends (also when
        // it fails, before the store's end waits for its save).
        struct Hang {
            std::mutex mutex;
            std::condition_variable answered;
            bool let = false;
            Hang()
            {
                AtomicFile::Steps::setHook([this](AtomicFile::Steps::Kind kind, const QString &path) {
                    if (kind == AtomicFile::Steps::Kind::Rename && path == KorvelTest::settingsFile()) {
                        std::unique_lock<std::mutex> lock(mutex);
                        answered.wait(lock, [this] { return let; });
                    }
                    return 0;
                });
            }
            ~Hang()
            {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    let = true;
                }
                answered.notify_all();
                (void)QTest::qWaitFor([] { return !SettingsStore::anySavePending(); }, KorvelTest::kWaitMs);
                AtomicFile::Steps::setHook(nullptr);
            }
        };
        Data d;
        QVERIFY(d.syncSettings());
        const Hang hang;
        d.settings()->setValue("LEL10PercentValue", 1234);
        QString shown;
        KorvelTest::whenModal([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            QVERIFY(box);
            shown = box->windowTitle() + ": " + box->text();
            const QList<QAbstractButton *> buttons = box->buttons();
            QCOMPARE(buttons.size(), 1);
            QCOMPARE(buttons.first()->text(), QString("Quit without saving"));
            buttons.first()->click();
        });
        QVERIFY(!d.saveSettingsAtExit());
        QVERIFY2(shown.startsWith("Settings: Saving the settings to " + KorvelTest::settingsFile()
                                  + ": the disk has not answered for "),
                 qPrintable(shown));
        QVERIFY2(shown.endsWith("Quitting without waiting loses these changes: LEL10PercentValue."), qPrintable(shown));
    }

    void probeUnanswered()
    {
        KorvelTest::HttpServer server;
        QVERIFY(server.listen());
        KorvelTest::HttpServer::Reply silent;
        silent.delayMs = 60000;  // never in time
        server.route("/probe", silent);
        qputenv("KORVEL_PROBE_URL", server.url("/probe").toString().toUtf8());
        resetStore({{"LogMetaVersion", HarlekLog::logMetaVersion()}});
        QElapsedTimer clock;
        clock.start();
        Data d;
        QSignalSpy online(&d, &Data::internetConnectionAv);
        // The 1500 ms deadline passes: offline, and the next probe goes out
        // after its rest, never before (a coarse timer may fire 5 % early).
        QVERIFY(KorvelTest::waitFor([&] { return server.hits("/probe") >= 2; }));
        QVERIFY2(clock.elapsed() >= 6000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(online.count(), 0);
        QVERIFY(!d.isOnline());
        // Abandoned and failed replies do not pile up.
        QVERIFY(KorvelTest::waitFor([&] { return d.findChildren<QNetworkReply *>().size() <= 1; }));
    }

    // Offline, each unanswered probe doubles the rest before the next, up to
    // the slowest; an answer brings the quick pace back.
    void probeBacksOffWhileOffline()
    {
        KorvelTest::HttpServer server;
        QVERIFY(server.listen());
        KorvelTest::HttpServer::Reply silent;
        silent.delayMs = 600000;
        server.route("/probe", silent);
        const Pace pace({40, 40, 50, 400});
        InternetProbe probe(server.url("/probe"));
        QSignalSpy missed(&probe, &InternetProbe::missed);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(KorvelTest::waitFor([&] { return missed.count() >= 6; }));
        QList<int> rests;
        for (const QList<QVariant> &m : qAsConst(missed))
            rests << m.at(0).toInt();
        QCOMPARE(rests, (QList<int>{50, 100, 200, 400, 400, 400}));
        // Each rest was waited: six deadlines and five rests at least.
        QVERIFY2(clock.elapsed() >= (6 * 40 + 1150) * 95 / 100, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!probe.isOnline());

        // Answered again: online, and the next miss rests the shortest again.
        server.route("/probe", 200, "up");
        QSignalSpy online(&probe, &InternetProbe::cameOnline);
        QVERIFY(online.wait(KorvelTest::kWaitMs));
        QVERIFY(probe.isOnline());
        server.route("/probe", silent);
        missed.clear();
        QVERIFY(missed.wait(KorvelTest::kWaitMs));
        QCOMPARE(missed.first().at(0).toInt(), 50);
        QVERIFY(!probe.isOnline());
    }

    // Offline with a long rest, a click, a key or a link coming up sends the
    // probe at once.
    void probeWakesAtOnce()
    {
        KorvelTest::HttpServer server;
        QVERIFY(server.listen());
        KorvelTest::HttpServer::Reply silent;
        silent.delayMs = 600000;
        server.route("/probe", silent);
        // Rests far beyond the test's waits: only a wake can send a probe.
        const Pace pace({40, 40, 3600000, 3600000});
        qputenv("KORVEL_PROBE_URL", server.url("/probe").toString().toUtf8());
        resetStore({{"LogMetaVersion", HarlekLog::logMetaVersion()}});
        Data d;
        auto *probe = d.findChild<InternetProbe *>();
        QVERIFY(probe);
        QSignalSpy missed(probe, &InternetProbe::missed);
        QWidget window;
        window.show();
        const std::vector<std::pair<const char *, std::function<void()>>> wakes{
            {"click", [&] { QTest::mouseClick(&window, Qt::LeftButton); }},
            {"key", [&] { QTest::keyClick(&window, Qt::Key_Shift); }},
            {"link", [&] { d.probeSoon(); }},
        };
        int hits = 1;
        for (const auto &wake : wakes) {
            QVERIFY(KorvelTest::waitFor([&] { return missed.count() == hits && server.hits("/probe") == hits; }));
            wake.second();
            QVERIFY2(KorvelTest::waitFor([&] { return server.hits("/probe") == hits + 1; }), wake.first);
            ++hits;
        }
    }

    // A wake while a probe waits for its answer sends none: clicks in a row
    // cost one probe.
    void probeWakeWhileAskingSendsNone()
    {
        KorvelTest::HttpServer server;
        QVERIFY(server.listen());
        KorvelTest::HttpServer::Reply silent;
        silent.delayMs = 600000;
        server.route("/probe", silent);
        // A deadline long beside the moment between the probe's arrival and
        // the second wake.
        const Pace pace({40, 3000, 3600000, 3600000});
        InternetProbe probe(server.url("/probe"));
        QSignalSpy missed(&probe, &InternetProbe::missed);
        QVERIFY(missed.wait(KorvelTest::kWaitMs));
        // The first may reach the server after its short deadline, on a
        // loaded machine: a wake before it came would replace it.
        QVERIFY(KorvelTest::waitFor([&] { return server.hits("/probe") == 1; }));
        probe.wake();
        QVERIFY(KorvelTest::waitFor([&] { return server.hits("/probe") == 2; }));
        probe.wake();
        QVERIFY(KorvelTest::waitFor([&] { return missed.count() == 2; }));
        QCOMPARE(server.hits("/probe"), 2);
    }
};

KORVEL_TEST_MAIN(TestData)
#include "test_data.moc"
