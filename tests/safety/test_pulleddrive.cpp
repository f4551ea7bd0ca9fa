// A drive pulled while the program has its folders there: every writer that
// makes folders for its files makes them only below a folder that is still
// there, so a save onto a pulled stick writes nothing anywhere (not under
// the empty mount point, on the computer's own disk, hidden once the stick
// is back) and tells its failure with the path.
#include <QDir>
#include <QDirIterator>
#include <QScopeGuard>
#include <QtTest>

#include "settings/settingsstore.h"
#include "support/pulleddrive.h"
#include "support/testkit.h"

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
};

KORVEL_TEST_MAIN(TestPulledDrive)
#include "test_pulleddrive.moc"
