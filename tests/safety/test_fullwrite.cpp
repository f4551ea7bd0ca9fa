// Every writer with the disk full at a chosen byte: the failure reaches the
// user with the file and the system's reason, the old file stays byte for
// byte, and no partial or temporary file is left (safety/writers_*.cpp hold
// the writers).
#include <QLoggingCategory>
#include <QtTest>

#include "atomicfile/atomicfile.h"
#include "core/data.h"
#include "safety/writers.h"
#include "support/testkit.h"

class TestFullWrite : public QObject {
    Q_OBJECT
    QString m_root;
    int m_runs = 0;

private slots:
    void initTestCase()
    {
        // The writers' own progress lines would drown what the test says.
        QLoggingCategory::setFilterRules("*.debug=false");
        Data::instance();  // its settings and folders exist before the disk is full
        m_root = KorvelTest::home()->path() + "/safety";
    }

    void cleanupTestCase() { qInfo("%d writes with the disk full", m_runs); }

    void fullDisk_data() { Safety::rowTable(); }
    void fullDisk()
    {
        QFETCH(QString, name);
        const Safety::Row &row = *Safety::row(name);

        // Undisturbed: everything written, the reference of a whole output.
        const QString work = Safety::freshWork(row, m_root);
        const QHash<QString, QByteArray> old = Safety::snapshot(row.output(work));
        const Safety::Outcome done = row.run(work, [] {});
        QVERIFY2(done.success, qPrintable(done.message));
        const QHash<QString, QByteArray> reference = Safety::snapshot(row.output(work));
        const QList<qint64> limits = Safety::fullDiskLimits(old, reference);
        QVERIFY(!limits.isEmpty());
        for (const qint64 limit : limits) {
            const QStringList wrong = Safety::fullDiskRun(row, m_root, limit, reference);
            ++m_runs;
            QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("limit %1: ").arg(limit) + wrong.join(", ")));
        }
    }

    // An import, a copy or an export whose new names' folder could not be
    // synced after them (a stick pulled just then) has its files in place,
    // but not sure to be on the drive: it says so, with the drive's reason,
    // never that all is done.
    void syncFailedIsTold_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *row : {"logbook", "logpack", "zpx-export", "zpx-import", "logcopy", "radiconv-jpeg",
                                "radiconv-seq", "vardeck", "wp-template", "pt-csv", "pt-pix4d", "pt-orbit", "pt-photoscan",
                                "pt-contextcapture", "th-image-jpg", "th-image-png", "th-image-tif", "th-image-window",
                                "th-export-images", "th-export-report", "th-creation"})
            QTest::newRow(row) << QString::fromLatin1(row);
    }
    void syncFailedIsTold()
    {
        QFETCH(QString, name);
        const Safety::Row &row = *Safety::row(name);
        const QString work = Safety::freshWork(row, m_root);
        AtomicFile::Simulation lacks;
        lacks.nameSyncError = EIO;
        AtomicFile::simulate(lacks);
        const auto restore = qScopeGuard([] { AtomicFile::simulate({}); });
        const Safety::Outcome o = row.run(work, [] {});
        QVERIFY2(o.message.contains(AtomicFile::systemReason(EIO))
                     && (o.message.contains("may not be on the drive") || o.message.contains("may not survive a power cut")),
                 qPrintable(QString("success %1, told: \"%2\"").arg(o.success).arg(o.message)));
    }
};

KORVEL_TEST_MAIN(TestFullWrite)
#include "test_fullwrite.moc"
