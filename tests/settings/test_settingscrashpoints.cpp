// The settings save in the door's crash-point matrix (crashpoints.h): the
// save dies at each of its steps (the door's, and the lock file's where the
// file system gives no lock), under each kind of file system the door tells
// apart; the next run finds the old store or the new one whole, with the
// values another copy saved before, and the repeated save writes the new one.
//
// One thing the matrix does not expect: the lock file of a copy that died
// holding it stays through the door's sweep (it is no leftover of the
// door's) until the next save takes it over and removes it; the repeat must
// leave nothing of it.
#include <QtTest>

#include "crashpoints.h"
#include "settings/settingsformat.h"
#include "settings/settingsstore.h"
#include "support/testkit.h"

using namespace CrashPoints;

namespace {

const QString StoreName = QStringLiteral("Korvel Tarvendel.settings");

// The store as the running copy found it: the program's keys, groups of tool
// settings (a few blocks of file), and values another copy saved.
QVariantMap oldStore()
{
    QVariantMap map{{"Config", 1},
                    {"MigrationStatus", 3},
                    {"WaypointPath", "/home/pilot/Documents/KorvelTarvendel/waypoints/"},
                    {"Last Latitude", 48.137171},
                    {"LEL10PercentValue", 900},
                    {"geometry", QByteArray("\x01\xd9\xd0\xcb\x00\x03", 6)},
                    {"Other copy/changed", "by the other copy"},
                    {"Other copy/list", QStringList{"a", "b"}}};
    for (int g = 0; g < 20; ++g) {
        for (int k = 0; k < 10; ++k)
            map.insert(QStringLiteral("Tool%1/Setting %2").arg(g).arg(k),
                       QStringLiteral("/home/pilot/Documents/project %1/part %2").arg(g).arg(k));
    }
    return map;
}

std::vector<Operation> operations()
{
    Operation save;
    save.name = QStringLiteral("settings save");
    save.setup = [](const QString &dir, const Kind &) {
        userWorld(dir);
        put(dir + QLatin1Char('/') + StoreName, SettingsFormat::encode(oldStore()));
        return QStringList();
    };
    save.run = [](const QString &dir) {
        SettingsStore s(dir + QLatin1Char('/') + StoreName);
        (void)s.load();
        s.setValue("LEL10PercentValue", 1234);
        s.setValue("Last Latitude", 47.5);
        s.remove("Tool3");
        s.setValue("Tool7/Setting 1", QVariantList{1, "x"});
        QString error;
        if (!s.sync(&error))
            return Answer{Answer::Failed, error};
        // Whatever the file held that this copy did not change stays.
        const QVariantMap stored = SettingsFormat::decode(KorvelTest::fileBytes(s.fileName())).values;
        if (stored.value("Other copy/changed") != QVariant("by the other copy"))
            return Answer{Answer::Failed, QStringLiteral("the other copy's value is lost")};
        return Answer{Answer::Done, QStringLiteral("saved")};
    };
    save.names = QStringList{StoreName};
    return {save};
}

}  // namespace

class TestSettingsCrashPoints : public QObject {
    Q_OBJECT
private slots:
    void crashPoints_data() { addRows(operations()); }
    void crashPoints()
    {
        QFETCH(int, row);
        const int kindCount = int(kinds().size());
        const Operation op = operations().at(size_t(row / kindCount));
        const Kind &kind = kinds().at(size_t(row % kindCount));
        // Where the matrix is told to run (a stick, a share), else in the home.
        QString root = qEnvironmentVariable("KORVEL_CRASHPOINTS_ROOT");
        root = (root.isEmpty() ? KorvelTest::home()->path() : root) + QStringLiteral("/settings-crashpoints/%1").arg(row);
        const Result r = run(op, kind, root);
        if (!r.skipped.isEmpty())
            QSKIP(qPrintable(r.skipped));
        const QString lockLeft = QStringLiteral(": after the next sweep, .%1.lock is left").arg(StoreName);
        QStringList faults;
        int lockFiles = 0;
        for (const QString &f : r.faults) {
            if (f.endsWith(lockLeft))
                ++lockFiles;
            else
                faults << f;
        }
        qInfo("%s / %s: %d steps, %d deaths, %d reservations seen, %d left a lock file for the next save, %d faults, "
              "in %s",
              qPrintable(op.name), qPrintable(kind.name), r.steps, r.deaths, r.reservations, lockFiles,
              int(faults.size()), qPrintable(r.where));
        QVERIFY(r.deaths > 0);
        QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 faults:\n  ").arg(faults.size())
                                              + faults.mid(0, 12).join(QStringLiteral("\n  "))));
    }
};

KORVEL_TEST_MAIN(TestSettingsCrashPoints)
#include "test_settingscrashpoints.moc"
