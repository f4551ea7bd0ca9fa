/*
 * Tests the thermal project info page DBThermal against projects that makeProject writes to disk.
 * summaries checks the page's values for several mixes of image types, and checks that an unknown
 * project resets all six values to "-". renameAndDelete drives rename and delete through a
 * scripted asker and PromptScript: a cancel, a taken name, a project registered as open, a No
 * answer, an injected drive error and a success. It then checks that opening emits the project
 * name. Reads and writes finish later, so each step waits on isReading, isEnabled or a signal
 * count.
 */
#include <cerrno>

#include <QDir>
#include <QSignalSpy>
#include <QtTest>

#include "atomicfile/atomicfile.h"
#include "core/data.h"
#include "support/aragen.h"
#include "support/testkit.h"
#include "thermal/editor/dbthermal.h"
#include "thermal/project/thdata.h"
#include "thermal/project/thermalpaths.h"

namespace {
// Writes one image per entry of types, named 0.ara, 1.ara and so on. An image with no entry in
// enabled counts as enabled, and a project with images gets two rectangles in its first list. A
// failed save records a test failure.
void makeProject(const QString &name, const QList<int> &types, const QList<bool> &enabled)
{
    QDir().mkpath(ThermalPaths::imageFolderPath(name));
    THData p;
    p.projectFile = ThermalPaths::projectFilePath(name);
    for (int i = 0; i < types.size(); ++i)
        p.appendImage(QStringLiteral("%1.ara").arg(i), enabled.value(i, true), 0, 0, types[i]);
    if (!types.isEmpty()) {
        p.rectLists[0]->append(new QRectF(0, 0, 5, 5));
        p.rectLists[0]->append(new QRectF(1, 1, 5, 5));
    }
    QVERIFY(p.saveCurrentProject());
}
}  // namespace

class TestDBThermal : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Data::instance(); }

    void summaries_data()
    {
        QTest::addColumn<QList<int>>("types");
        QTest::addColumn<QList<bool>>("enabled");
        QTest::addColumn<QString>("total");
        QTest::addColumn<QString>("on");
        QTest::addColumn<QString>("type");
        // Columns after the two inputs: image count, enabled count and type text. Type 5 alone,
        // and no images at all, both give "Unknown Type".
        QTest::newRow("low, one disabled") << QList<int>{1, 1} << QList<bool>{true, false} << "2" << "1"
                                           << "Low Resolution Temperature Measurement";
        QTest::newRow("mixed") << QList<int>{1, 2} << QList<bool>{} << "2" << "2" << "Mixed Temperature Measurement";
        QTest::newRow("type 5 only") << QList<int>{5} << QList<bool>{} << "1" << "1" << "Unknown Type";
        QTest::newRow("raw") << QList<int>{0} << QList<bool>{} << "1" << "1" << "No Temperature Measurement";
        QTest::newRow("high") << QList<int>{2} << QList<bool>{} << "1" << "1" << "High Resolution Temperature Measurement";
        QTest::newRow("empty") << QList<int>{} << QList<bool>{} << "0" << "0" << "Unknown Type";
    }
    void summaries()
    {
        QFETCH(QList<int>, types);
        QFETCH(QList<bool>, enabled);
        QFETCH(QString, total);
        QFETCH(QString, on);
        QFETCH(QString, type);
        // The data tag's comma becomes a space, so "low, one disabled" names the project "Summary
        // low  one disabled".
        const QString name = QStringLiteral("Summary %1").arg(QTest::currentDataTag()).replace(',', ' ');
        makeProject(name, types, enabled);
        DBThermal page;
        page.showProjectInfo(name);
        QTRY_VERIFY_WITH_TIMEOUT(!page.isReading(), KorvelTest::kWaitMs);
        QCOMPARE(page.value(0), name);
        QCOMPARE(page.value(1), QStringLiteral("3"));
        QCOMPARE(page.value(3), total);
        QCOMPARE(page.value(4), on);
        QCOMPARE(page.value(5), type);
        // A name with no project on disk puts "-" in each of the six values.
        page.showProjectInfo("No such project");
        QTRY_VERIFY_WITH_TIMEOUT(!page.isReading(), KorvelTest::kWaitMs);
        for (int i = 0; i < 6; ++i)
            QCOMPARE(page.value(i), QStringLiteral("-"));
    }

    void renameAndDelete()
    {
        KorvelTest::PromptScript script;
        makeProject("Old name", {2}, {});
        makeProject("Taken", {2}, {});
        DBThermal page;
        page.showProjectInfo("Old name");
        QTRY_VERIFY_WITH_TIMEOUT(!page.isReading(), KorvelTest::kWaitMs);
        QSignalSpy renamed(&page, &DBThermal::thRenamed);
        QString answer;
        // Stands in for the name dialog. The first call returns an empty answer, which the page
        // takes as cancelled, so thRenamed is not emitted.
        page.renameAsker = [&](const QString &) { return answer; };
        page.renameClicked();  // cancelled
        QCOMPARE(renamed.size(), 0);
        // A rename is told when the drive answers: the page is held till then.
        answer = "Taken";
        page.renameClicked();
        QTRY_VERIFY_WITH_TIMEOUT(page.isEnabled(), KorvelTest::kWaitMs);
        QCOMPARE(script.requests().last().title, QStringLiteral("Can't rename thermal project"));
        QVERIFY2(script.requests().last().text.endsWith(": that name is taken"),
                 qPrintable(script.requests().last().text));
        QVERIFY(QFile::exists(ThermalPaths::projectFilePath("Old name")));
        answer = "New name";
        page.renameClicked();
        QTRY_VERIFY_WITH_TIMEOUT(page.isEnabled(), KorvelTest::kWaitMs);
        QCOMPARE(renamed.size(), 1);
        QCOMPARE(page.value(0), QStringLiteral("New name"));
        THData back;
        QCOMPARE(back.openProject("New name"), 100);

        // While Data holds the project registered as open, both delete and rename are refused: the
        // delete shows an error, and thRenamed stays at one.
        const int id = Data::instance()->registerOpen(OpenKind::Thermal, "New name");
        page.deleteClicked();
        QCOMPARE(script.requests().last().title, QStringLiteral("Can't delete thermal project"));
        answer = "Other";
        page.renameClicked();
        QCOMPARE(renamed.size(), 1);
        Data::instance()->unregisterOpen(id);

        QSignalSpy removed(&page, &DBThermal::thRemoved);
        // Answering No to the confirmation leaves the project file in place.
        script.button(QMessageBox::No);
        page.deleteClicked();
        QVERIFY(QFile::exists(ThermalPaths::projectFilePath("New name")));
        // A delete the drive refuses says why.
        const QString folder = ThermalPaths::thermalFolderPath() + "/New name";
        // Fails every atomic-file step under the project folder with EIO, so the delete reports
        // that error.
        AtomicFile::Steps::setHook([folder](AtomicFile::Steps::Kind, const QString &at) {
            return at.startsWith(folder) ? EIO : 0;
        });
        script.button(QMessageBox::Yes);
        const int asked = script.requests().size();
        page.deleteClicked();
        // Two prompts are expected: the confirmation answered Yes, then the error, whose text ends
        // with the folder and EIO's message.
        QVERIFY(KorvelTest::waitFor([&] { return script.requests().size() == asked + 2; }));
        // Cleared before the next delete so that it can succeed.
        AtomicFile::Steps::setHook({});
        QCOMPARE(script.requests().last().title, QStringLiteral("Can't delete thermal project"));
        QVERIFY2(script.requests().last().text.endsWith("\n\n" + folder + ": Input/output error"),
                 qPrintable(script.requests().last().text));
        QVERIFY(QFile::exists(ThermalPaths::projectFilePath("New name")));
        script.button(QMessageBox::Yes);
        page.deleteClicked();
        // Deleted on the drive's thread: told when it ends.
        QVERIFY(KorvelTest::waitFor([&] { return removed.size() == 1; }));
        QVERIFY(!QFileInfo::exists(ThermalPaths::thermalFolderPath() + "/New name"));

        QSignalSpy opened(&page, &DBThermal::openProject);
        page.showProjectInfo("Taken");
        QTRY_VERIFY_WITH_TIMEOUT(!page.isReading(), KorvelTest::kWaitMs);
        page.openProjectClicked();
        QCOMPARE(opened.first().first().toString(), QStringLiteral("Taken"));
    }
};

KORVEL_TEST_MAIN(TestDBThermal)
#include "test_dbthermal.moc"
