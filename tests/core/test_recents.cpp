/*
 * Tests the recent-entries list that Data keeps: five slots of a kind and a name, held in the
 * settings store under RecentTypeN and RecentNameN keys. Each test seeds the settings file with
 * resetStore before it builds a Data, then compares what Data reports with what the store wrote
 * back once its background save settled. Adds, removes and renames are checked for slot order, for
 * the number of recentChanged signals and for what reaches the store. The open registry is checked
 * for its ids and its per-name counting.
 */
#include <QSignalSpy>
#include <QtTest>

#include "core/data.h"
#include "settings/settingsstore.h"
#include "support/testkit.h"

namespace {
using Entry = QPair<int, QString>;
using Entries = QList<Entry>;

// Slot i is written under keys ending in i, and only the given entries are written. With no
// entries, a fresh Data reports five empty slots.
void resetStore(const Entries &entries = {})
{
    QVariantMap values;
    for (int i = 0; i < entries.size(); ++i) {
        values.insert(QString("RecentType%1").arg(i), entries.at(i).first);
        values.insert(QString("RecentName%1").arg(i), entries.at(i).second);
    }
    KorvelTest::writeSettings(KorvelTest::settingsFile(), values);
}

// Reads slots 0 to 4 and casts each kind to int, so expected lists can use plain numbers:
// FlightPlan shows as 2 and Map as 1.
Entries recents(const Data &d)
{
    Entries e;
    for (int i = 0; i < 5; ++i)
        e << Entry(int(d.recentType(i)), d.recentName(i));
    return e;
}

Entries storedRecents()
{
    // A store saves itself after a change, on a thread of its own.
    (void)KorvelTest::settingsSettled();
    // A key the store lacks reads as 0 and an empty string, which compares equal to E.
    const QVariantMap s = KorvelTest::storedSettings(KorvelTest::settingsFile());
    Entries e;
    for (int i = 0; i < 5; ++i)
        e << Entry(s.value(QString("RecentType%1").arg(i)).toInt(),
                   s.value(QString("RecentName%1").arg(i)).toString());
    return e;
}

// The empty slot: kind 0 and a null name.
const Entry E(0, QString());
}  // namespace

class TestRecents : public QObject {
    Q_OBJECT
private slots:
    void init() { qputenv("KORVEL_PROBE_URL", "off"); }

    void freshStoreHasFiveEmptySlots()
    {
        resetStore();
        Data d;
        // Indices 5, -1 and 7 are out of range, yet they return empty values.
        QCOMPARE(recents(d), Entries({E, E, E, E, E}));
        QCOMPARE(d.recentName(5), QString());
        QCOMPARE(d.recentName(-1), QString());
        QVERIFY(d.recentType(7) == OpenKind::None);
    }

    void addKeepsTheNewestFive()
    {
        resetStore();
        Data d;
        QSignalSpy changed(&d, &Data::recentChanged);
        // Six adds into five slots: the newest comes first and plan1, the oldest, drops off the
        // end.
        for (int i = 1; i <= 6; ++i)
            d.addRecent(OpenKind::FlightPlan, QString("plan%1").arg(i));
        const Entries expected = {{2, "plan6"}, {2, "plan5"}, {2, "plan4"}, {2, "plan3"}, {2, "plan2"}};
        QCOMPARE(recents(d), expected);
        QCOMPARE(storedRecents(), expected);
        // One signal for each add, the evicting one included.
        QCOMPARE(changed.count(), 6);

        // Survives a restart.
        Data again;
        // A new Data reads the same five slots back from the store.
        QCOMPARE(recents(again), expected);
    }

    void addMovesAnExistingEntryFirst()
    {
        resetStore({{1, "a"}, {2, "b"}, {4, "c"}, {2, "d"}, {5, "e"}});
        Data d;
        d.addRecent(OpenKind::FlightPlan, "d");
        // Re-adding "d" of kind 2 from slot 3 moves it to the front without a duplicate. The
        // others shift down in order.
        QCOMPARE(recents(d), Entries({{2, "d"}, {1, "a"}, {2, "b"}, {4, "c"}, {5, "e"}}));
        // Same name, other kind: a second entry.
        d.addRecent(OpenKind::Map, "d");
        // Kind 1 is not kind 2, so a new entry goes in front and {5, "e"} falls off.
        QCOMPARE(recents(d), Entries({{1, "d"}, {2, "d"}, {1, "a"}, {2, "b"}, {4, "c"}}));
    }

    void removeShiftsUp_data()
    {
        QTest::addColumn<Entries>("before");
        QTest::addColumn<Entry>("remove");
        QTest::addColumn<Entries>("after");
        QTest::addColumn<int>("signalCount");
        // Removing slot 1 shifts the later entries up and leaves an empty slot at the end, with
        // one signal.
        QTest::newRow("slot 1") << Entries({{1, "a"}, {2, "b"}, {4, "c"}, {2, "d"}, {5, "e"}})
                                << Entry(2, "b")
                                << Entries({{1, "a"}, {4, "c"}, {2, "d"}, {5, "e"}, E}) << 1;
        // The name matches but the kind does not, so nothing changes and no signal fires.
        QTest::newRow("kind must match") << Entries({{1, "a"}, {2, "b"}, E, E, E}) << Entry(1, "b")
                                         << Entries({{1, "a"}, {2, "b"}, E, E, E}) << 0;
        // The entry that moves up into the freed slot is looked at too.
        QTest::newRow("neighbours alike") << Entries({{2, "x"}, {2, "x"}, {2, "x"}, {1, "m"}, E})
                                          << Entry(2, "x") << Entries({{1, "m"}, E, E, E, E}) << 3;
    }
    void removeShiftsUp()
    {
        QFETCH(Entries, before);
        QFETCH(Entry, remove);
        QFETCH(Entries, after);
        QFETCH(int, signalCount);
        resetStore(before);
        Data d;
        QSignalSpy changed(&d, &Data::recentChanged);
        d.removeRecent(OpenKind(remove.first), remove.second);
        QCOMPARE(recents(d), after);
        QCOMPARE(changed.count(), signalCount);
        // The store is only read back after a change.
        if (signalCount)
            QCOMPARE(storedRecents(), after);
    }

    void renameChangesEveryMatch()
    {
        resetStore({{2, "old"}, {1, "old"}, {2, "keep"}, {2, "old"}, E});
        Data d;
        QSignalSpy changed(&d, &Data::recentChanged);
        // Only kind-2 entries named "old" are renamed, in slots 0 and 3, with one signal per
        // renamed slot.
        d.renameRecent(OpenKind::FlightPlan, "old", "new");
        const Entries expected = {{2, "new"}, {1, "old"}, {2, "keep"}, {2, "new"}, E};
        QCOMPARE(recents(d), expected);
        QCOMPARE(storedRecents(), expected);
        QCOMPARE(changed.count(), 2);
    }

    void openRegistry()
    {
        resetStore();
        Data d;
        const int a = d.registerOpen(OpenKind::FlightPlan, "plan");
        const int b = d.registerOpen(OpenKind::FlightPlan, "plan");
        const int map = d.registerOpen(OpenKind::Map, "Lake");
        // Ids start at 1, and each registration gets its own id, even for the same kind and name.
        QCOMPARE(a, 1);
        QCOMPARE(b, 2);
        QCOMPARE(map, 3);
        QVERIFY(!d.isOpen(OpenKind::Map, "plan"));
        // isOpen matches both kind and name, with case counted: "Plan" is not "plan".
        QVERIFY(!d.isOpen(OpenKind::FlightPlan, "Plan"));
        d.unregisterOpen(a);
        QVERIFY(d.isOpen(OpenKind::FlightPlan, "plan"));  // still open in the second tab
        d.unregisterOpen(b);
        QVERIFY(!d.isOpen(OpenKind::FlightPlan, "plan"));
        d.unregisterOpen(99);  // unknown id: nothing happens
        QVERIFY(d.isOpen(OpenKind::Map, "Lake"));
        // Ids 1 and 2 were released, yet the next id is 4.
        QCOMPARE(d.registerOpen(OpenKind::Thermal, "therm"), 4);  // ids are never reused
    }
};

KORVEL_TEST_MAIN(TestRecents)
#include "test_recents.moc"
