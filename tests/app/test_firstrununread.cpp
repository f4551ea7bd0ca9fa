// The first-run wizard after a settings file the program may not read: the
// file is left as it is, so nothing chosen in the wizard is kept, and its
// last page says so and why instead of "now configured!".
#include <QAbstractButton>
#include <QLabel>
#include <QtTest>

#include <sys/stat.h>

#include "app/startwizard.h"
#include "core/data.h"
#include "support/testkit.h"

class TestFirstRunUnread : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_file = KorvelTest::settingsFile();
        QVERIFY(QDir().mkpath(QFileInfo(m_file).absolutePath()));
        QVERIFY(KorvelTest::putFileBytes(m_file, m_bytes));
        QCOMPARE(::chmod(QFile::encodeName(m_file).constData(), 0), 0);
        // Read bound by the file's permissions, also as root.
        KorvelTest::FilePermissions permissions;
        QVERIFY(permissions.enforced());
        KorvelTest::PromptScript script;
        Data::instance();
        QCOMPARE(script.requests().size(), 1);
        QVERIFY2(script.texts().first().startsWith("The settings could not be read"), qPrintable(script.texts().first()));
        QVERIFY(!Data::instance()->isConfigured());
    }

    void lastPageSaysNothingIsKept()
    {
        StartWizard w;
        w.show();
        while (w.currentId() != w.pageIds().last())
            w.next();
        EndPage *end = w.endPage();
        QCOMPARE(end->subTitle(), QString("The Korvel Tarvendel is configured for this run only."));
        QVERIFY(end->notKeptLine()->isVisible());
        QCOMPARE(end->notKeptLine()->text(),
                 "The folders chosen here are used until the program quits, but they are not kept, as the "
                 "settings file cannot be used: "
                     + QDir::toNativeSeparators(m_file)
                     + ": it cannot be read (Permission denied).\n\nThis wizard asks again at the next start, "
                       "unless the settings file can be read by then.");
        KorvelTest::screenshot("firstrun-not-kept");
        w.button(QWizard::FinishButton)->click();
        QTRY_COMPARE_WITH_TIMEOUT(w.result(), int(QDialog::Accepted), KorvelTest::kWaitMs);
        // This run is set up; the file is as it was.
        QVERIFY(Data::instance()->isConfigured());
        QVERIFY(::chmod(QFile::encodeName(m_file).constData(), 0600) == 0);
        QCOMPARE(KorvelTest::fileBytes(m_file), m_bytes);
    }

private:
    QString m_file;
    const QByteArray m_bytes = "someone else's settings";
};

KORVEL_TEST_MAIN(TestFirstRunUnread)
#include "test_firstrununread.moc"
