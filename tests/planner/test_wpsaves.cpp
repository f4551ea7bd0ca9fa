// A plan's save that fails while a second one waits: the failure is told
// once, and the second still writes the plan as it is then, as in every
// editor (core/savequeue.h).
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>

#include "../maps/wpfixture.h"
#include "link/korvelpackethandler.h"
#include "maps/wpdata.h"
#include "planner/wpmain.h"
#include "support/heldstep.h"
#include "support/testkit.h"

class TestWPSaves : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_map;

    static QByteArray bytesOf(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_map = WPFixture::writeMap(m_dir.path());
    }

    // The failure told at once (the drive answered it), or once the page
    // had said the save waits for its drive.
    void aSaveAfterAFailedOneIsWritten_data()
    {
        QTest::addColumn<bool>("late");
        QTest::newRow("failed as it ran") << false;
        QTest::newRow("failed once said to wait") << true;
    }
    void aSaveAfterAFailedOneIsWritten()
    {
        QFETCH(bool, late);
        auto *plan = new WPData;
        plan->loadMapImage(m_map);
        KorvelPacketHandler handler;
        WPMain w(&handler, plan);
        w.addWP(WPFixture::Typed().at(WPFixture::geoOf(100, 200)).height(20));
        // (In a folder of its own: its first step, the file's create, is
        // told by the folder's path.)
        const QString folder = m_dir.path() + QStringLiteral("/Failing%1").arg(late);
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + QStringLiteral("/Harbour.zfp");
        plan->setFilePath(file);
        KorvelTest::PromptScript prompts;
        KorvelTest::HeldStep step(QStringLiteral("Failing"));
        QString error;
        w.save(&error);
        QVERIFY(w.isSaving());
        if (late)
            QVERIFY(KorvelTest::waitFor([&] { return !w.saveNotice()->isHidden(); }));
        w.addWP(WPFixture::Typed().at(WPFixture::geoOf(300, 200)).height(30));
        const QByteArray latest = plan->fileBytes();
        QVERIFY(!w.save(&error));
        step.fail(ENOSPC);
        QVERIFY(KorvelTest::waitFor([&] { return step.held() && !w.isSaving(); }));
        QCOMPARE(error, QString());
        QCOMPARE(prompts.requests().size(), 1);
        QCOMPARE(prompts.requests().first().title, QString("Error!"));
        QVERIFY2(prompts.requests().first().text.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))),
                 qPrintable(prompts.requests().first().text));
        QCOMPARE(bytesOf(file), latest);
        QVERIFY(!w.isModified());
        QVERIFY2(w.saveNotice()->isHidden() || !w.saveNotice()->text().contains("waits"),
                 qPrintable(w.saveNotice()->text()));
    }
};

KORVEL_TEST_MAIN(TestWPSaves)
#include "test_wpsaves.moc"
