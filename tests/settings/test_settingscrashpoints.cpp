// The settings save in the door's crash-point matrix (crashpoints.h): the
// save dies at each of its steps (the door's, and the lock file's), under
// each kind of file system the door tells apart. Between this copy's load
// and its save another copy saves changes of its own, as running copies
// do: after every death the next run finds the old store, the other
// copy's whole, or the new one whole, and the repeated save keeps both
// copies' values.
//
// One thing the matrix does not expect: the lock file of a copy that died
// holding it stays through the door's sweep (it is no leftover of the
// door's) until the next save takes it over and removes it; the repeat must
// leave nothing of it. So a second row starts with such a lock file: its
// takeover dies at every step as well.
#include <QtTest>

#include <sys/wait.h>
#include <unistd.h>

#include "crashpoints.h"
#include "settings/settingsformat.h"
#include "settings/settingslock.h"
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
                    {"Untouched/by anyone", "as it was"}};
    for (int g = 0; g < 20; ++g) {
        for (int k = 0; k < 10; ++k)
            map.insert(QStringLiteral("Tool%1/Setting %2").arg(g).arg(k),
                       QStringLiteral("/home/pilot/Documents/project %1/part %2").arg(g).arg(k));
    }
    return map;
}

// A copy's changes: values set, and groups removed.
struct Changes {
    QVariantMap set;
    QStringList removed;
    void to(SettingsStore &s) const
    {
        for (auto it = set.begin(); it != set.end(); ++it)
            s.setValue(it.key(), it.value());
        for (const QString &group : removed)
            s.remove(group);
    }
    QVariantMap on(QVariantMap values) const
    {
        for (const QString &group : removed) {
            for (auto it = values.begin(); it != values.end();)
                it = it.key().startsWith(group + QLatin1Char('/')) ? values.erase(it) : std::next(it);
        }
        for (auto it = set.begin(); it != set.end(); ++it)
            values.insert(it.key(), it.value());
        return values;
    }
};

const Changes otherCopys{{{"Other copy/new", "saved between"},
                          {"Other copy/changed", "changed between"},
                          {"LEL50PercentValue", 2100}},
                         {"Tool5"}};
const Changes thisCopys{{{"LEL10PercentValue", 1234}, {"Last Latitude", 47.5}, {"Tool7/Setting 1", "changed here"}},
                        {"Tool3"}};

// The lock file a copy that died holding the lock left: the next load or
// save takes it over.
void leaveDeadHoldersLock(const QString &dir)
{
    SettingsLock::Holder dead = SettingsLock::Holder::self();
    dead.pid = KorvelTest::endedProcess();
    dead.token = "dead";
    put(SettingsStore::lockPathFor(dir + QLatin1Char('/') + StoreName), dead.text());
}

std::vector<Operation> operations(const Kind &kind)
{
    (void)kind;
    Operation save;
    save.name = QStringLiteral("settings save");
    save.setup = [](const QString &dir, const Kind &) {
        userWorld(dir);
        put(dir + QLatin1Char('/') + StoreName, SettingsFormat::encode(oldStore()));
        return QStringList();
    };
    // The settings lock takes its file locks through the door: it lacks
    // what the door is made to lack.
    save.run = [](const QString &dir) {
        const QString file = dir + QLatin1Char('/') + StoreName;
        SettingsStore mine(file);
        (void)mine.load();
        QString error;
        {
            // Another copy saves after this one read the file.
            SettingsStore other(file);
            (void)other.load();
            otherCopys.to(other);
            if (!other.sync(&error))
                return Answer{Answer::Failed, QStringLiteral("the other copy: ") + error};
        }
        thisCopys.to(mine);
        if (!mine.sync(&error))
            return Answer{Answer::Failed, error};
        // Both copies' values, and whatever the file held that neither changed.
        const QVariantMap stored = SettingsFormat::decode(KorvelTest::fileBytes(file)).values;
        const QVariantMap both = thisCopys.on(otherCopys.on(oldStore()));
        for (const QString &key : {QStringLiteral("Other copy/new"), QStringLiteral("Other copy/changed"),
                                   QStringLiteral("LEL10PercentValue"), QStringLiteral("Untouched/by anyone")}) {
            if (stored.value(key) != both.value(key))
                return Answer{Answer::Failed, QStringLiteral("%1 is lost").arg(key)};
        }
        if (!SettingsFormat::sameValues(stored, both))
            return Answer{Answer::Failed, QStringLiteral("the file holds neither copy's values exactly")};
        if (stored.contains(QStringLiteral("Tool5/Setting 0")) || stored.contains(QStringLiteral("Tool3/Setting 0")))
            return Answer{Answer::Failed, QStringLiteral("a removal is undone")};
        return Answer{Answer::Done, QStringLiteral("saved")};
    };
    save.names = QStringList{StoreName};
    // A dead holder's lock file, taken over as this copy loads (as the
    // save would take it over): the takeover dies at every step too.
    Operation takeOver = save;
    takeOver.name = QStringLiteral("settings save over a dead copy's lock");
    takeOver.setup = [setup = save.setup](const QString &dir, const Kind &k) {
        leaveDeadHoldersLock(dir);
        // Not the user's: a leftover the next run is to take.
        return setup(dir, k) << QStringLiteral(".%1.lock").arg(StoreName);
    };
    return {save, takeOver};
}

}  // namespace

class TestSettingsCrashPoints : public QObject {
    Q_OBJECT
private slots:
    void crashPoints_data() { addRows(operations(kinds().front())); }
    void crashPoints()
    {
        QFETCH(int, row);
        const int kindCount = int(kinds().size());
        const Kind &kind = kinds().at(size_t(row % kindCount));
        const Operation op = operations(kind).at(size_t(row / kindCount));
        // Where the matrix is told to run (a stick, a share), else in the home.
        QString root = qEnvironmentVariable("KORVEL_CRASHPOINTS_ROOT");
        root = (root.isEmpty() ? KorvelTest::home()->path() : root) + QStringLiteral("/settings-crashpoints/%1").arg(row);
        // The other copy's save alone, whole: what a death after it leaves.
        const Result r = run(op, kind, root, {{StoreName, {SettingsFormat::encode(otherCopys.on(oldStore()))}}});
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
