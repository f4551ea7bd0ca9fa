// Every writer killed while it writes: the helper program killwriter runs
// one writer and prints a line at each of its progress points; the test
// kills it once it has read a chosen line, at several points per writer.
// The output then holds the old file or the new, whole one, never a cut-off
// file under its name, and a second run leaves everything whole and no
// temporary of the killed run behind.
#include <QLoggingCategory>
#include <QtTest>

#include "atomicfile/atomicfile.h"
#include "core/data.h"
#include "safety/writers.h"
#include "support/testkit.h"

class TestKillWrite : public QObject {
    Q_OBJECT
    QString m_root;

    // A name of the door's record of reservations.
    static QString recordName()
    {
        static const QString name = QFileInfo(AtomicFile::temporaryName("/logs/.korvel-reserve")).fileName();
        return name;
    }
    int m_kills = 0;
    int m_leftovers = 0;

private slots:
    void initTestCase()
    {
        // The writers' own progress lines would drown what the test says.
        QLoggingCategory::setFilterRules("*.debug=false");
        Data::instance();
        m_root = KorvelTest::home()->path() + "/safety";
    }

    void cleanupTestCase()
    {
        Safety::endHelpers();
        qInfo("%d writers killed, %d hidden temporary files left by the kills", m_kills, m_leftovers);
    }

    void killedWrite_data() { Safety::rowTable(); }
    void killedWrite()
    {
        QFETCH(QString, name);
        const Safety::Row &row = *Safety::row(name);

        // Undisturbed, in the helper: its progress lines and the whole output.
        const QString work = Safety::freshWork(row, m_root);
        const Safety::Helper all = Safety::runHelper(name, work, 0);
        QVERIFY2(all.output.contains("done 1"), qPrintable(all.output));
        const QHash<QString, QByteArray> reference = Safety::snapshot(row.output(work));
        QVERIFY(all.lines > 0);

        // Kill points spread over the progress lines, at most six.
        int kept = 0, renewed = 0;
        for (const int at : Safety::killPoints(all.lines, 6)) {
            const Safety::Kill k = Safety::killAndRerun(row, m_root, at, reference);
            m_kills += k.killed;
            m_leftovers += k.leftovers;
            const QString when = QStringLiteral("killed after line %1: ").arg(at);
            QVERIFY2(k.afterKill.isEmpty(), qPrintable(when + k.afterKill.join(", ")));
            k.kept ? ++kept : ++renewed;
            QVERIFY2(k.afterRerun.isEmpty(), qPrintable(when + "after a second run: " + k.afterRerun.join(", ")));
        }
        qInfo("%s: %d kills left the old output, %d the new one (or some of its files, each whole)",
              qPrintable(name), kept, renewed);
    }

    // What a kill may leave under a user's name: only the door's own
    // reservation (where nothing takes a name atomically), the next run to
    // take it back; anything else there is a fault.
    void leftoversAfterAKill_data()
    {
        const QByteArray proof = "korvel-reserved " + QFile::encodeName(recordName()) + '\n';
        const QByteArray noted = "korvel-reservation 1\nversion 2\nreserve file " + QByteArray("a.jpg").toHex()
                                 + "\nreserve file " + QByteArray("b.jpg").toHex() + "\nreserving "
                                 + QByteArray("a.jpg").toHex() + '\n';
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("record");  // the door's record beside it; none where empty
        QTest::addColumn<bool>("leftover");
        QTest::newRow("its proof, its record beside it") << "a.jpg" << proof << noted << true;
        QTest::newRow("its proof, no record") << "a.jpg" << proof << QByteArray() << false;
        QTest::newRow("empty, its record noting it last") << "a.jpg" << QByteArray() << noted << true;
        QTest::newRow("empty, its record noting another last") << "b.jpg" << QByteArray() << noted << false;
        QTest::newRow("empty, its record noting it refused")
            << "a.jpg" << QByteArray() << noted + "refused " + QByteArray("a.jpg").toHex() + '\n' << false;
        QTest::newRow("a cut photo") << "a.jpg" << QByteArray("JPEG") << noted << false;
        QTest::newRow("its proof and more") << "a.jpg" << proof + "x" << noted << false;
    }
    void leftoversAfterAKill()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, record);
        QFETCH(bool, leftover);
        const QHash<QString, QByteArray> before{{"logs/old.jpg", "old"}};
        const QHash<QString, QByteArray> reference{
            {"logs/old.jpg", "old"}, {"logs/a.jpg", "JPEG photo"}, {"logs/b.jpg", "JPEG photo"}};
        QHash<QString, QByteArray> after = before;
        after.insert("logs/" + name, bytes);
        if (!record.isEmpty())
            after.insert("logs/" + recordName(), record);
        const Safety::Row row;
        const QStringList killed = Safety::faults(row, before, after, reference, true);
        QVERIFY2(killed.isEmpty() == leftover, qPrintable(killed.join(", ")));
        // The next run must have taken it back.
        QVERIFY(!Safety::faults(row, before, after, reference).isEmpty());
    }

    // Outputs that older versions of the writers left when killed (cut-off
    // files under their names, half-copied folders) are repaired by the next
    // run, not trusted.
    void cutOffOutputIsRepaired_data()
    {
        QTest::addColumn<QString>("name");
        for (const Safety::Row &row : Safety::rows()) {
            if (row.cutOff)
                QTest::newRow(qPrintable(row.name)) << row.name;
        }
    }
    void cutOffOutputIsRepaired()
    {
        if (!KorvelTest::firstShard())
            QSKIP("run by the first part of this test");
        QFETCH(QString, name);
        const Safety::Row &row = *Safety::row(name);
        const QString work = Safety::freshWork(row, m_root);
        QVERIFY(row.run(work, [] {}).success);
        const QHash<QString, QByteArray> reference = Safety::snapshot(row.output(work));
        row.cutOff(work);
        QVERIFY(Safety::snapshot(row.output(work)) != reference);
        row.run(work, [] {});
        QStringList wrong = Safety::faults(row, reference, Safety::snapshot(row.output(work)), reference);
        if (row.check)
            wrong += row.check(work);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(", ")));
    }
};

KORVEL_TEST_MAIN(TestKillWrite)
#include "test_killwrite.moc"
