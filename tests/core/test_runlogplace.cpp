// Where the run log goes when its folder cannot be made or its file not
// made there: the first fallback that works, said in one box with every
// reason, and the box's line in the log itself.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "core/debuglog.h"
#include "core/settingskeys.h"
#include "support/testkit.h"

namespace {

QStringList fileLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

}  // namespace

class TestRunLogPlace : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The program writes the file itself: the place is what is tried here.
        DebugLog::setWriterProgram(QString());
        m_home = KorvelTest::home()->path();
    }
    void init()
    {
        m_handler = qInstallMessageHandler(nullptr);
        qInstallMessageHandler(m_handler);
    }
    void cleanup() { qInstallMessageHandler(m_handler); }

    void logGoesWhereItCan_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("fallbacks");
        QTest::addColumn<int>("used");  // the fallback the log goes to; -1: none
        QTest::addColumn<QStringList>("told");  // each problem's first two lines
        // Outside the home folder and the data home, on a stick that is gone.
        const QString gone = m_elsewhere.path() + "/stick/data/crashlogs";
        const QString goneToo = m_elsewhere.path() + "/card/crashlogs";
        const QString here = m_home + "/fallback one/crashlogs";
        QTest::newRow("its folder gone") << "a.log" << QStringList{here} << 0
                                         << QStringList{"Creating dir failed!\n" + gone};
        QTest::newRow("the first fallback gone too")
            << "b.log" << QStringList{goneToo, here} << 1
            << QStringList{"Creating dir failed!\n" + gone, "Creating dir failed!\n" + goneToo};
        const QString tooLong = QString(300, 'x') + ".log";
        QTest::newRow("no file can be made") << tooLong << QStringList{here} << -1
                                             << QStringList{"Could not open log file!\n" + m_home + "/logs/" + tooLong,
                                                            "Could not open log file!\n" + here + "/" + tooLong};
    }
    void logGoesWhereItCan()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, fallbacks);
        QFETCH(int, used);
        QFETCH(QStringList, told);
        QVERIFY(QDir().mkpath(m_home + "/logs"));
        const QString asked = (used == -1 ? m_home + "/logs/" : m_elsewhere.path() + "/stick/data/crashlogs/") + name;
        KorvelTest::PromptScript prompts;
        QString file;
        {
            DebugLog log(asked, fallbacks);
            file = log.fileName();
            qDebug() << "after";
        }
        QCOMPARE(prompts.requests().size(), 1);
        QCOMPARE(prompts.requests().first().iconPath, QString(":/icons/80/warning"));
        const QString text = prompts.requests().first().text;
        const QStringList problems = text.split("\n\n");
        QCOMPARE(problems.size(), told.size() + 1);
        for (int i = 0; i < told.size(); ++i) {
            // Each with its reason: the system's, or the one the folders' rule gives.
            QVERIFY2(problems.at(i).startsWith(told.at(i) + "\n"), qPrintable(text));
            const QString folder = told.at(i).section('\n', 1);
            const QString why = told.at(i).startsWith("Creating") ? Setting::makeFolders(folder)
                                                                   : QString("File name too long");
            QVERIFY(!why.isEmpty());
            QCOMPARE(problems.at(i), told.at(i) + "\n" + why);
        }
        QVERIFY(!QFileInfo::exists(m_elsewhere.path() + "/stick"));
        if (used < 0) {
            QCOMPARE(problems.last(), QString("The program runs without a run log: its lines go to the console only."));
            return;
        }
        const QString expected = fallbacks.at(used) + "/" + name;
        QCOMPARE(file, expected);
        QCOMPARE(problems.last(), "The run log is written to " + expected + " instead.");
        // The box stands in the log it tells of, before what came after.
        QCOMPARE(fileLines(expected), (QStringList{"[warning] [Prompt] box: " + text.simplified(), "[debug] after"}));
    }

private:
    QTemporaryDir m_elsewhere;
    QString m_home;
    QtMessageHandler m_handler = nullptr;
};

KORVEL_TEST_MAIN(TestRunLogPlace)
#include "test_runlogplace.moc"
