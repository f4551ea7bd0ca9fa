// The trace file page: the head it shows and the delete.
#include <QDataStream>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "core/data.h"
#include "database/dbtrace.h"
#include "support/testkit.h"
#include "zpxfixtures.h"

using namespace ZpxFixture;

namespace {

// Each test clears this folder first, so no trace file is left over from an earlier row or test.
QString traces() { return Data::instance()->harlekSDPath() + "/trace"; }

// Writes the head as three QStrings in stream format 12, set here so the bytes do not depend on
// the Qt default; each string is a 32-bit length followed by UTF-16 characters.
QByteArray traceHead(const QString &magic, const QString &version, const QString &date)
{
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s.setVersion(12);
    s << magic << version << date;
    return bytes;
}

}  // namespace

class TestDBTrace : public QObject {
    Q_OBJECT
private slots:
    // The C locale gives English month names, which the expected date texts such as "05. March
    // 2017" rely on.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void texts_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("versionShown");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("dateShown");
        // The version is expected split after its second character with a leading zero dropped
        // ("0345" gives "3.45", "03" gives "3."); a twelve-digit date is read as yy mm dd hh mm ss
        // in the 2000s ("99" gives 2099).
        QTest::newRow("usual") << "0345" << "3.45" << "170305142530" << "05. March 2017 14:25:30";
        QTest::newRow("two digits") << "03" << "3." << "991231235959" << "31. December 2099 23:59:59";
        // An eleven-digit date, or one holding a letter, is expected as "-", while twelve digits
        // with month 13 are expected to give an empty text.
        QTest::newRow("no leading zero") << "1203" << "12.03" << "17030514253" << "-";
        QTest::newRow("not digits") << "0" << "." << "17030514253x" << "-";
        QTest::newRow("impossible date") << "" << "." << "171305142530" << "";
    }
    void texts()
    {
        QFETCH(QString, version);
        QFETCH(QString, versionShown);
        QFETCH(QString, date);
        QFETCH(QString, dateShown);
        QCOMPARE(DBTrace::versionText(version), versionShown);
        QCOMPARE(DBTrace::dateText(date), dateShown);
    }

    void head_data()
    {
        QTest::addColumn<QByteArray>("bytes");  // empty: no file
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("date");
        // The version text expected when the magic does not match or no file exists.
        const QString invalid = "<b><font color=\"red\">NOT VALID!</color></b>";
        // A magic that starts with the expected name and goes on is still accepted.
        QTest::newRow("valid, longer magic")
            << traceHead("KorvelTarvendelTraceFile v2", "0345", "170305142530") << "3.45"
            << "05. March 2017 14:25:30";
        QTest::newRow("foreign") << traceHead("SomethingElse", "0345", "170305142530") << invalid << "-";
        QTest::newRow("missing") << QByteArray() << invalid << "-";
        // The 24-character magic takes 4 + 48 = 52 bytes, so left(52) keeps the whole magic and
        // none of the version or date; the version then shows as "." and the date as "-".
        QTest::newRow("cut after the magic")
            << traceHead("KorvelTarvendelTraceFile", "0345", "1").left(52) << "." << "-";
    }
    void head()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, version);
        QFETCH(QString, date);
        QDir(traces()).removeRecursively();
        if (!bytes.isEmpty())
            writeFile(traces() + "/T.zt1", bytes);
        DBTrace page;
        // Before setTraceFile the label holds "0", so the later comparison cannot pass on an old
        // text.
        QCOMPARE(page.versionLabel()->text(), QString("0"));
        page.setTraceFile("T");
        QCOMPARE(page.nameLabel()->text(), QString("T"));
        // Read on the drive's thread.
        QTRY_COMPARE_WITH_TIMEOUT(page.versionLabel()->text(), version, KorvelTest::kWaitMs);
        // Checked only once the version has arrived, since both labels are filled by the same
        // read.
        QCOMPARE(page.dateLabel()->text(), date);
    }

    void deleteATrace_data()
    {
        QTest::addColumn<bool>("thermalOpen");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("thermal project of that name open") << true << int(QMessageBox::Yes) << false;
        QTest::newRow("answered no") << false << int(QMessageBox::No) << false;
        QTest::newRow("deleted") << false << int(QMessageBox::Yes) << true;
    }
    void deleteATrace()
    {
        QFETCH(bool, thermalOpen);
        QFETCH(int, answer);
        QFETCH(bool, deleted);
        QDir(traces()).removeRecursively();
        // The extension is stored in capitals here, unlike in the head test, so the deletion must
        // find the file whatever the case.
        writeFile(traces() + "/T.ZT1", traceHead("KorvelTarvendelTraceFile", "0345", "170305142530"));
        Data *data = Data::instance();
        // A thermal project open under the trace's name is what blocks the deletion in the first
        // row; -1 marks that nothing was registered.
        const int id = thermalOpen ? data->registerOpen(OpenKind::Thermal, "T") : -1;
        DBTrace page;
        page.setTraceFile("T");
        QSignalSpy spy(&page, &DBTrace::traceDeleted);
        KorvelTest::PromptScript script;
        // The scripted prompt returns this button for the box the delete shows.
        script.button(answer);
        page.deleteButton()->click();
        // Told when the drive answers: the page is held till then.
        QTRY_VERIFY_WITH_TIMEOUT(page.isEnabled(), KorvelTest::kWaitMs);
        // Unregistered only after the wait, and only when registered, so later rows do not find
        // the name still open.
        if (thermalOpen)
            data->unregisterOpen(id);
        // Only the first prompt is checked: the refusal when the name is open, otherwise the
        // confirmation.
        QCOMPARE(script.requests().first().title,
                 QString(thermalOpen ? "Can't delete trace file" : "Confirm deletion"));
        QCOMPARE(QFile::exists(traces() + "/T.ZT1"), !deleted);
        // traceDeleted fires once, and only when the file is really gone.
        QCOMPARE(spy.size(), deleted ? 1 : 0);
    }
};

KORVEL_TEST_MAIN(TestDBTrace)
#include "test_dbtrace.moc"
