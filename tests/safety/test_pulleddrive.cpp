// A drive pulled while the program has its folders there: every writer that
// makes folders for its files makes them only below a folder that is still
// there, so a save onto a pulled stick writes nothing anywhere (not under
// the empty mount point, on the computer's own disk, hidden once the stick
// is back) and tells its failure with the path.
#include <QDir>
#include <QDirIterator>
#include <QScopeGuard>
#include <QtTest>

#include <memory>

#include "atomicfile/atomicfile.h"
#include "core/data.h"
#include "core/debuglog.h"
#include "core/mapdescription.h"
#include "database/flightbook/logcopy.h"
#include "database/zpx/zpxexportthread.h"
#include "database/zpx/zpximportthread.h"
#include "harleklog/harleklogwriter.h"
#include "maps/wpdata.h"
#include "phototagger/creation/ptsteps.h"
#include "radiconv/araconverter.h"
#include "settings/settingsstore.h"
#include "support/aragen.h"
#include "support/maprecord.h"
#include "support/pulleddrive.h"
#include "support/testkit.h"
#include "../database/zpxfixtures.h"

namespace {

// Every entry below dir, relative.
QStringList entries(const QString &dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(dir).relativeFilePath(it.next());
    return out;
}

// An environment variable set for as long as it lives.
class EnvSet {
public:
    EnvSet(const char *name, const QString &value) : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value.toLocal8Bit());
    }
    ~EnvSet()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    QByteArray m_old;
    bool m_had;
};

// The workspace as the program keeps it: the user folders with what the
// writers need below them. Its maps folder for Data is set by the row.
void makeWorkspace(const QString &ws)
{
    for (const char *f : {"maps/Ortho", "waypoints", "harlek/logs", "harlek/phototagger", "converted"})
        QDir().mkpath(ws + "/" + f);
}

}  // namespace

class TestPulledDrive : public QObject {
    Q_OBJECT
private slots:
    // The settings' folder on a stick (XDG_CONFIG_HOME there): saved while
    // it is in, then pulled; the next save fails and names the file.
    void settingsSave()
    {
        KorvelTest::PulledDrive drive;
        if (!drive.reason().isEmpty())
            QSKIP(qPrintable(drive.reason()));
        QVERIFY(QDir().mkdir(drive.path() + "/config"));
        EnvSet config("XDG_CONFIG_HOME", drive.path() + "/config");
        const QString file = SettingsStore::pathFor("Brisolan Technologies", "Korvel Tarvendel");
        QVERIFY(file.startsWith(drive.path()));
        SettingsStore store(file);
        store.load();
        store.setValue("Last Latitude", 48.1);
        QVERIFY(store.sync());
        QVERIFY(QFileInfo::exists(file));
        QVERIFY(drive.pull());

        store.setValue("Last Latitude", 47.5);
        QString error;
        QVERIFY(!store.sync(&error));
        QVERIFY2(error.startsWith(file + ": ") && error.contains(drive.path() + "/config is gone"), qPrintable(error));
        QCOMPARE(entries(drive.path()), QStringList());
    }

    // The workspace's writers: the drive pulled after the workspace was
    // made, each writer then fails, names a path on the drive in the
    // sentence that says the drive was removed, and nothing lands under the
    // empty mount point.
    void writers_data()
    {
        QTest::addColumn<QString>("writer");
        for (const char *name : {"map image", "flight plan", "log copy", "archive import", "photo-tagger project",
                                    "thermal conversion", "run log"})
            QTest::newRow(qPrintable(name)) << name;
    }
    void writers()
    {
        QFETCH(QString, writer);
        KorvelTest::PulledDrive drive;
        if (!drive.reason().isEmpty())
            QSKIP(qPrintable(drive.reason()));
        QTemporaryDir local;  // sources on the computer's own disk
        const QString ws = drive.path() + "/KorvelTarvendel";
        makeWorkspace(ws);
        std::unique_ptr<Data> data;
        KorvelTest::PromptScript prompts;
        QStringList told;

        if (writer == "map image") {
            data = std::make_unique<Data>();
            // The next start of the test's program would look for that
            // maps folder: the store goes with the row, however it ends.
            const auto forget = qScopeGuard([&data] {
                data.reset();
                QFile::remove(KorvelTest::settingsFile());
            });
            data->setMapPath(ws + "/maps");
            data->initWorkspace();
            QVERIFY(drive.pull());
            QString failure;
            const QList<double> v{11.57, 48.13, 11.6, 48.13, 11.57, 48.12, 11.6, 48.12, 11.58, 48.125, 250, 412.5};
            QVERIFY(!data->saveMapImage(QImage(8, 8, QImage::Format_RGB32), KorvelTest::mapRecord("Lake", "", v),
                                        &failure));
            told << failure;
        } else if (writer == "flight plan") {
            WPData plan;
            plan.setFilePath(ws + "/waypoints/plan.zfp");
            QVERIFY(drive.pull());
            QString error;
            QVERIFY(!plan.writeFile(&error));
            told << error;
        } else if (writer == "log copy") {
            const QString source = local.filePath("card/LOG1");
            std::string error;
            QVERIFY(harleklog::writeLog(source.toStdString(), HarlekLogContent(), &error));
            QDir(ws + "/harlek/logs").removeRecursively();  // the first copy makes it
            QVERIFY(drive.pull());
            const LogCopy::Result r = LogCopy::copyLog(source, ws + "/harlek/logs", "Flight");
            QCOMPARE(r.status, LogCopy::Result::Failed);
            told << r.error;
        } else if (writer == "archive import") {
            ZPX::Places places;
            places.maps = ws + "/maps/Ortho";
            places.plans = ws + "/waypoints";
            places.logs = ws + "/harlek/logs";
            places.projects = ws + "/harlek/phototagger";
            const QString archive = local.filePath("a.zpx");
            QVERIFY(writeArchive(archive));
            QVERIFY(drive.pull());
            ZPXImportThread t;
            t.setPlaces(places);
            t.setFilename(archive);
            t.startImporting();
            t.wait();
            told = t.failures();
            QCOMPARE(told.size(), 2);
        } else if (writer == "photo-tagger project") {
            QVERIFY(drive.pull());
            QString error;
            QCOMPARE(PTSteps::writeProject(ws + "/harlek/phototagger/Survey", "Survey", 0, PTTriggerTable(), {}, {},
                                           &error),
                     -1);
            told << error;
        } else if (writer == "thermal conversion") {
            const QString source = local.filePath("flight/a.ara");
            QVERIFY(QDir(local.path()).mkdir("flight"));
            const AraGen::FrameParams frame;
            QVERIFY(KorvelTest::putFileBytes(source, AraGen::araFile(frame, AraGen::scene(frame.width, frame.height, 1))));
            QVERIFY(drive.pull());
            AraConverter c;
            c.setTargetLocation(ws + "/converted");
            c.addFiles({source});
            c.run();
            for (const AraConverter::Failure &f : c.failures())
                told << AtomicFile::failureText(f.file, f.reason);
            QCOMPARE(told.size(), 1);
        } else if (writer == "run log") {
            // The data home on the drive, as the program's run log finds it.
            const QString dataHome = drive.path() + "/data";
            QVERIFY(QDir().mkpath(dataHome));
            EnvSet env("XDG_DATA_HOME", dataHome);
            QVERIFY(drive.pull());
            const QString path = dataHome + "/Brisolan Technologies/Korvel Tarvendel/crashlogs/run.log";
            const QtMessageHandler handler = qInstallMessageHandler(nullptr);
            qInstallMessageHandler(handler);
            {
                DebugLog log(path);
                qDebug() << "goes nowhere";
            }
            qInstallMessageHandler(handler);
            told = prompts.texts();
            QCOMPARE(told.size(), 1);
        }
        for (const QString &text : told) {
            QVERIFY2(text.contains(drive.path() + "/"), qPrintable(text));
            QVERIFY2(text.contains("the drive was removed"), qPrintable(text));
        }
        QVERIFY2(entries(drive.path()).isEmpty(), qPrintable(entries(drive.path()).join(", ")));
    }

private:
    // An archive of a map and a log, made on the computer's own disk.
    static bool writeArchive(const QString &path);
};

bool TestPulledDrive::writeArchive(const QString &path)
{
    const ZpxFixture::Workspace from;
    if (!QImage(8, 8, QImage::Format_RGB32).save(from.places.maps + "/Lake.jpg"))
        return false;
    std::string error;
    if (!harleklog::writeLog((from.places.logs + "/Flight").toStdString(), HarlekLogContent(), &error))
        return false;
    ZPXExportThread t;
    t.setPlaces(from.places);
    t.setData({"Lake"}, {}, {"Flight"}, {});
    t.setFilename(path);
    t.startExporting();
    t.wait();
    return t.result() == 1 && QFileInfo::exists(path);
}

KORVEL_TEST_MAIN(TestPulledDrive)
#include "test_pulleddrive.moc"
