// Every writer killed while it writes: the helper program killwriter runs
// one writer and prints a line at each of its progress points; the test
// kills it once it has read a chosen line, at several points per writer.
// The output then holds the old file or the new, whole one, never a cut-off
// file under its name, and a second run leaves everything whole and no
// temporary of the killed run behind.
#include <QLoggingCategory>
#include <QtTest>

#include "core/data.h"
#include "safety/writers.h"
#include "support/testkit.h"

class TestKillWrite : public QObject {
    Q_OBJECT
    QString m_root;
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
