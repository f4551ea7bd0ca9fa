// A plan's saves one after the other: a save that fails while a second one
// waits is told once, and the second still writes the plan as it is then,
// as in every editor (core/savequeue.h); a name chosen meanwhile is not
// lost, and a plan that has no file yet is named first.
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>

#include "../maps/wpfixture.h"
#include "core/data.h"
#include "link/korvelpackethandler.h"
#include "maps/wpdata.h"
#include "planner/wpmain.h"
#include "planner/wpsavefiledialog.h"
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

    // Names the plan in the save dialog that opens next; proposed: what it
    // offered.
    static void answerName(const QString &name, QString *proposed = nullptr)
    {
        KorvelTest::whenModal([name, proposed](QWidget *d) {
            auto *dialog = qobject_cast<WPSaveFileDialog *>(d);
            QVERIFY(dialog);
            if (proposed)
                *proposed = dialog->nameEdit()->text();
            dialog->nameEdit()->setText(name);
            dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        });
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

    // A Save As asked while a save is under way, then a plain Save: the
    // name chosen is not lost to the later save, which goes with it.
    void aSaveAsIsNotLostToAPlainSaveAfterIt()
    {
        auto *plan = new WPData;
        plan->loadMapImage(m_map);
        KorvelPacketHandler handler;
        WPMain w(&handler, plan);
        w.addWP(WPFixture::Typed().at(WPFixture::geoOf(100, 200)).height(20));
        const QString folder = m_dir.path() + QStringLiteral("/Renaming");
        QVERIFY(QDir().mkpath(folder));
        plan->setFilePath(folder + QStringLiteral("/Harbour.zfp"));
        const QString bay = Data::instance()->flightPlanFile(QStringLiteral("Bay"));
        QVERIFY(QDir().mkpath(QFileInfo(bay).absolutePath()));
        KorvelTest::PromptScript prompts;
        KorvelTest::HeldStep step(QStringLiteral("Renaming"));
        QString error;
        w.save(&error);
        QVERIFY(w.isSaving());
        answerName(QStringLiteral("Bay"));
        w.saveAs(&error);
        w.addWP(WPFixture::Typed().at(WPFixture::geoOf(300, 200)).height(30));
        const QByteArray latest = plan->fileBytes();
        w.save(&error);
        step.let();
        QVERIFY(KorvelTest::waitFor([&] { return step.held() && !w.isSaving(); }));
        QCOMPARE(plan->filePath(), bay);
        QCOMPARE(bytesOf(bay), latest);
        QVERIFY(prompts.requests().isEmpty());
    }

    // A plan never saved: its Save As fails while a Save waits behind it.
    // That Save has no file to go to: the name is asked again, the one
    // that failed offered, and the plan is written there.
    void aSaveOfAPlanWithoutAFileAsksItsName()
    {
        auto *plan = new WPData;
        plan->loadMapImage(m_map);
        KorvelPacketHandler handler;
        WPMain w(&handler, plan);
        w.addWP(WPFixture::Typed().at(WPFixture::geoOf(100, 200)).height(20));
        const QString cove = Data::instance()->flightPlanFile(QStringLiteral("Cove"));
        QVERIFY(QDir().mkpath(QFileInfo(cove).absolutePath()));
        KorvelTest::PromptScript prompts;
        KorvelTest::HeldStep step(QFileInfo(cove).absolutePath());
        QString error, proposed;
        answerName(QStringLiteral("Cove"));
        w.saveAs(&error);
        QVERIFY(w.isSaving());
        w.addWP(WPFixture::Typed().at(WPFixture::geoOf(300, 200)).height(30));
        const QByteArray latest = plan->fileBytes();
        w.save(&error);
        answerName(QStringLiteral("Cove"), &proposed);
        step.fail(ENOSPC);
        QVERIFY(KorvelTest::waitFor([&] { return step.held() && !w.isSaving() && plan->filePath() == cove; }));
        QCOMPARE(proposed, QString("Cove"));
        QCOMPARE(bytesOf(cove), latest);
        QCOMPARE(prompts.requests().size(), 1);
        QCOMPARE(prompts.requests().first().title, QString("Error!"));
    }
};

KORVEL_TEST_MAIN(TestWPSaves)
#include "test_wpsaves.moc"
