/*
 * Tests how proxy settings in the settings store become the application-wide proxy, which HTTP
 * hosts and ports are refused, and that applying stored settings leaves the store file untouched.
 * Each test first puts the store into a known state with resetStore, and init resets the
 * application proxy, so rows do not depend on what ran before. Warnings the code under test must
 * log are announced with QTest::ignoreMessage before the call, so a warning that is never logged
 * fails the test. The network polling check runs in a forked child, so its environment change,
 * message handler and exit stay out of the test runner.
 */
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QtTest>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/data.h"
#include "core/proxy.h"
#include "support/testkit.h"

namespace {
// Every read and write in these tests goes through the one settings store held by the Data
// singleton, which is also the store the proxy functions read.
SettingsStore *store() { return Data::instance()->settings(); }
// Removes every key before writing the new values, so a server or port left by an earlier row
// cannot leak into this one. An empty map leaves an empty store.
void resetStore(const QVariantMap &values)
{
    for (const QString &key : store()->allKeys())
        store()->remove(key);
    for (auto it = values.begin(); it != values.end(); ++it)
        store()->setValue(it.key(), it.value());
    // Syncing writes the file to disk, so later stat calls and byte comparisons see exactly these
    // values.
    QVERIFY(store()->sync());
}
}  // namespace

class TestProxy : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test function and every data row. Without it, a proxy applied by an
    // earlier test could make a NoProxy expectation pass by accident.
    void init() { QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::DefaultProxy)); }

    // Each row gives the stored values, the proxy type, host and port expected to be applied, and
    // the mode the store must still hold afterwards.
    void applyStoredMode_data()
    {
        QTest::addColumn<QVariantMap>("storedValues");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("modeAfter");
        // With nothing stored, the mode reads as NoProxy, and the applied proxy has an empty host
        // and port 0.
        QTest::newRow("empty store") << QVariantMap() << int(QNetworkProxy::NoProxy) << ""
                                     << 0 << "NoProxy";
        QTest::newRow("http") << QVariantMap{{"Proxy", "HttpProxy"},
                                             {"ProxyServer", "proxy.lan"},
                                             {"ProxyPort", 3128}}
                              << int(QNetworkProxy::HttpProxy) << "proxy.lan" << 3128
                              << "HttpProxy";
        // One the web engine cannot take is no proxy, and stays stored to be mended.
        QTest::newRow("http without server")
            << QVariantMap{{"Proxy", "HttpProxy"}, {"ProxyPort", 3128}} << int(QNetworkProxy::NoProxy)
            << "" << 0 << "HttpProxy";
        // Port 0 is refused, so the applied proxy is NoProxy while HttpProxy stays stored.
        QTest::newRow("http port 0")
            << QVariantMap{{"Proxy", "HttpProxy"}, {"ProxyServer", "proxy.lan"}, {"ProxyPort", 0}}
            << int(QNetworkProxy::NoProxy) << "" << 0 << "HttpProxy";
        // 65536 + 3128 = 68664. Cut to 16 bits it would become 3128 and look valid, so this row
        // shows that the port is checked whole.
        QTest::newRow("http port beyond 16 bits")
            << QVariantMap{{"Proxy", "HttpProxy"}, {"ProxyServer", "proxy.lan"}, {"ProxyPort", 65536 + 3128}}
            << int(QNetworkProxy::NoProxy) << "" << 0 << "HttpProxy";
        // A scheme and port inside the server field make it something other than a bare host, so
        // it is refused.
        QTest::newRow("http server not a host")
            << QVariantMap{{"Proxy", "HttpProxy"}, {"ProxyServer", "http://proxy.lan:3128"}, {"ProxyPort", 3128}}
            << int(QNetworkProxy::NoProxy) << "" << 0 << "HttpProxy";
        // A kind the program does not use is no proxy, said in the log, and
        // stays stored as it was.
        QTest::newRow("socks5") << QVariantMap{{"Proxy", "Socks5Proxy"}, {"ProxyServer", "proxy.lan"}, {"ProxyPort", 1080}}
                                << int(QNetworkProxy::NoProxy) << "" << 0 << "Socks5Proxy";
    }
    void applyStoredMode()
    {
        QFETCH(QVariantMap, storedValues);
        QFETCH(int, type);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, modeAfter);
        resetStore(storedValues);
        // The run log says why a stored proxy is not used.
        const bool refused = modeAfter == "HttpProxy" && type == int(QNetworkProxy::NoProxy);
        if (refused)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("^\\[PROXY\\] The stored HTTP proxy .* is not used, no proxy is: .+"));
        if (modeAfter == "Socks5Proxy")
            QTest::ignoreMessage(QtWarningMsg, "[PROXY] The stored proxy kind Socks5Proxy is not one this program uses: "
                                               "no proxy is used");
        applyProxySettings();
        const QNetworkProxy p = QNetworkProxy::applicationProxy();
        QCOMPARE(int(p.type()), type);
        QCOMPARE(p.hostName(), host);
        QCOMPARE(int(p.port()), port);
        // The stored mode is checked both in the raw store and through proxyMode, so a refusal
        // must change neither.
        QCOMPARE(store()->value("Proxy").toString(), modeAfter);
        QCOMPARE(proxyMode(), modeAfter);
    }

    // Every start applies the stored mode: a store that already holds it is
    // not rewritten (each rewrite syncs the file to disk twice).
    void applyingTheStoredModeLeavesTheFileAlone_data()
    {
        QTest::addColumn<QVariantMap>("storedValues");
        QTest::newRow("no proxy") << QVariantMap{{"Proxy", "NoProxy"}};
        QTest::newRow("system") << QVariantMap{{"Proxy", "SystemProxy"}};
        QTest::newRow("http") << QVariantMap{
            {"Proxy", "HttpProxy"}, {"ProxyServer", "proxy.lan"}, {"ProxyPort", 3128}};
        QTest::newRow("a kind not used here") << QVariantMap{{"Proxy", "Socks5Proxy"}};
    }
    void applyingTheStoredModeLeavesTheFileAlone()
    {
        QFETCH(QVariantMap, storedValues);
        resetStore(storedValues);
        const QString file = store()->fileName();
        // The inode is taken before applying. A rewrite replaces the file by renaming a new one
        // over it, which would change the inode.
        struct stat before {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &before), 0);
        applyProxySettings();
        QCoreApplication::processEvents();  // when the store would save a change
        // No deferred save may be left queued either, otherwise the file could still be rewritten
        // after this check.
        QVERIFY(!store()->isSavePending());
        struct stat after {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &after), 0);
        // A rewrite goes through a new file renamed over the old one.
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(proxyMode(), storedValues.value("Proxy").toString());
    }

    // What the web engine takes as a proxy host, and what it ends the program on.
    void httpProxyProblems_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        // The column holds one word expected in the reason, so the test does not depend on the
        // full wording.
        QTest::addColumn<QString>("problem");  // a word of the reason; empty: usable
        QTest::newRow("name") << "proxy.example.com" << 3128 << "";
        QTest::newRow("one label") << "proxy" << 8080 << "";
        QTest::newRow("underscore") << "my_proxy.lan" << 1 << "";
        // A non-ASCII name is accepted, and 65535 is the highest port a 16-bit field holds.
        QTest::newRow("international") << QString::fromUtf8("bücher.example") << 65535 << "";
        QTest::newRow("ipv4") << "127.0.0.1" << 3128 << "";
        QTest::newRow("ipv6") << "::1" << 3128 << "";
        QTest::newRow("empty") << "" << 3128 << "no server";
        QTest::newRow("blanks") << "   " << 3128 << "no server";
        QTest::newRow("scheme") << "http://proxy.lan" << 3128 << "not a host name";
        QTest::newRow("with port") << "proxy.lan:3128" << 3128 << "not a host name";
        QTest::newRow("blank inside") << "proxy lan" << 3128 << "not a host name";
        QTest::newRow("blank around") << " proxy.lan" << 3128 << "not a host name";
        // A dotted quad with a part above 255 is refused rather than taken as a name.
        QTest::newRow("bad address") << "999.1.1.1" << 3128 << "not a host name";
        QTest::newRow("empty label") << "proxy..lan" << 3128 << "not a host name";
        QTest::newRow("hyphen first") << "-proxy.lan" << 3128 << "not a host name";
        // 64 letters is one more than the 63 a DNS label may hold.
        QTest::newRow("label too long") << QString(64, 'a') + ".lan" << 3128 << "not a host name";
        QTest::newRow("port 0") << "proxy.lan" << 0 << "port";
        QTest::newRow("port negative") << "proxy.lan" << -1 << "port";
        QTest::newRow("port too big") << "proxy.lan" << 65536 << "port";
    }
    void httpProxyProblems()
    {
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, problem);
        // An empty result means usable. Otherwise the result must contain the row's problem word.
        const QString said = httpProxyProblem(host, port);
        QVERIFY2(problem.isEmpty() ? said.isEmpty() : said.contains(problem), qPrintable(said));
        // Refused ones are neither applied nor stored.
        resetStore({{"Proxy", "SystemProxy"}});
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        if (!problem.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[PROXY\\] HTTP proxy .* refused: .+"));
        // setHttpProxy returns true exactly when the host and port were usable and were both
        // stored and applied.
        QCOMPARE(setHttpProxy("HttpProxy", host, port), problem.isEmpty());
        QCOMPARE(proxyMode(), QString(problem.isEmpty() ? "HttpProxy" : "SystemProxy"));
        const QNetworkProxy applied = QNetworkProxy::applicationProxy();
        QCOMPARE(int(applied.type()), int(problem.isEmpty() ? QNetworkProxy::HttpProxy : QNetworkProxy::NoProxy));
        if (problem.isEmpty())
            QCOMPARE(applied.hostName(), host);
        setSystemProxy("NoProxy");
    }

    // The system's proxy list may hold one the engine cannot take as well.
    void automaticProxyWithoutServerIsNoProxy()
    {
        // The old values of both variables are kept so they can be restored at the end. all_proxy
        // is cleared so only http_proxy decides the system's proxy.
        resetStore({});
        const QByteArray old = qgetenv("http_proxy");
        const QByteArray oldAll = qgetenv("all_proxy");
        qunsetenv("all_proxy");
        // A proxy URL with no host, as the system might list it, gives a proxy the engine cannot
        // take.
        qputenv("http_proxy", "http://:3128");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[PROXY\\] The system's proxy is not used, no proxy is: .+"));
        setSystemProxy("AutoProxy");
        QCOMPARE(int(QNetworkProxy::applicationProxy().type()), int(QNetworkProxy::NoProxy));
        // The refused system proxy still leaves AutoProxy stored, so the chosen mode survives.
        QCOMPARE(proxyMode(), QString("AutoProxy"));
        // With a usable address, the same mode does apply an HTTP proxy, so the earlier NoProxy
        // came from the missing host and not from the mode.
        qputenv("http_proxy", "http://127.0.0.1:3128");
        setSystemProxy("AutoProxy");
        QCOMPARE(int(QNetworkProxy::applicationProxy().type()), int(QNetworkProxy::HttpProxy));
        QCOMPARE(QNetworkProxy::applicationProxy().hostName(), QString("127.0.0.1"));
        // Restores the environment so later tests see the system as it was before.
        if (old.isEmpty())
            qunsetenv("http_proxy");
        else
            qputenv("http_proxy", old);
        if (!oldAll.isEmpty())
            qputenv("all_proxy", oldAll);
        setSystemProxy("NoProxy");
    }

    // A stored port that is no port is said in the run log and kept as it
    // is: never cut to 16 bits (70000 as 4464) and used, never rewritten.
    void storedPortIsSaidAndKept_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QVariant>("port");
        QTest::addColumn<QString>("said");  // empty: nothing to say
        QTest::newRow("70000, http") << "HttpProxy" << QVariant(70000) << "The stored proxy port 70000 is out of range";
        QTest::newRow("65536 + 3128, http")
            << "HttpProxy" << QVariant(65536 + 3128) << "The stored proxy port 68664 is out of range";
        // A bad port is reported even when the mode is NoProxy and no proxy would use it.
        QTest::newRow("-1, no proxy") << "NoProxy" << QVariant(-1) << "The stored proxy port -1 is out of range";
        // The letters o make this text fail as a number, so it is reported as not a number rather
        // than out of range.
        QTest::newRow("a text, http") << "HttpProxy" << QVariant("8o8o")
                                      << "The stored proxy port \"8o8o\" is not a number";
        QTest::newRow("3128, http") << "HttpProxy" << QVariant(3128) << "";
        QTest::newRow("0, no proxy") << "NoProxy" << QVariant(0) << "";
    }
    void storedPortIsSaidAndKept()
    {
        QFETCH(QString, mode);
        QFETCH(QVariant, port);
        QFETCH(QString, said);
        resetStore({{"Proxy", mode}, {"ProxyServer", "proxy.lan"}, {"ProxyPort", port}});
        // The file bytes taken here are compared after a sync, to show that the odd port was
        // neither corrected nor saved again.
        const QByteArray before = KorvelTest::fileBytes(store()->fileName());
        if (!said.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[PROXY\\] " + QRegularExpression::escape(said)
                                                                  + ".*: it is kept until another port is entered, "
                                                                    "and no proxy uses it\\.$"));
        const bool http = mode == "HttpProxy";
        // In HTTP mode a bad port also makes the HTTP proxy itself unusable, which brings a second
        // warning. NoProxy rows do not get it.
        if (http && !said.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[PROXY\\] The stored HTTP proxy .* is not used"));
        applyProxySettings();
        QCOMPARE(store()->value("ProxyPort"), port);
        const QNetworkProxy applied = QNetworkProxy::applicationProxy();
        QCOMPARE(int(applied.type()), int(http && said.isEmpty() ? QNetworkProxy::HttpProxy : QNetworkProxy::NoProxy));
        QVERIFY(store()->sync());
        QCOMPARE(KorvelTest::fileBytes(store()->fileName()), before);
        setSystemProxy("NoProxy");
    }

    // The toolkit's poll of the network interfaces is kept off without a
    // negative timer, which it warns of at every start.
    void networkPollingIsOffWithoutAWarning()
    {
        // A child process gets its own copy of the environment and message handler, and its _exit
        // cannot end the test runner.
        const pid_t child = KorvelTest::forkChild();
        QVERIFY(child >= 0);
        if (child == 0) {
            qunsetenv("QT_BEARER_POLL_TIMEOUT");
            stopNetworkPolling();
            // qInstallMessageHandler takes a plain function pointer, so the lambda cannot capture.
            // A static counter is how it reports back.
            static int negative = 0;
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
                if (text.contains("negative interval"))
                    ++negative;
            });
            bool ok = false;
            // This reads the timeout stopNetworkPolling set. ok stays false if it left the
            // variable unset or not numeric.
            const int poll = qEnvironmentVariableIntValue("QT_BEARER_POLL_TIMEOUT", &ok);
            {
                QNetworkAccessManager manager;
                // A request to loopback port 9 starts the network stack, which is where the
                // toolkit would warn. Only finishing matters, not success.
                QNetworkReply *reply = manager.get(QNetworkRequest(QUrl("http://127.0.0.1:9/")));
                KorvelTest::waitFor([&] { return reply->isFinished(); });
            }
            QCoreApplication::processEvents();
            // A day between two polls is none for a program that runs a flight.
            ::_exit(negative > 0 ? 2 : ok && poll >= 24 * 3600 * 1000 ? 0 : 3);
        }
        int status = 0;
        // Waits for this child alone and requires that it ended by exiting, not by a signal.
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QVERIFY2(WEXITSTATUS(status) != 2, "the toolkit warned of a timer with a negative interval");
        QVERIFY2(WEXITSTATUS(status) != 3, "the toolkit polls the network interfaces within a day");
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    // Switching between modes must keep the stored HTTP server and port, so returning to HttpProxy
    // needs no retyping.
    void switchingModesKeepsHttpValues()
    {
        resetStore({});
        setHttpProxy("HttpProxy", "10.1.2.3", 8080);
        QCOMPARE(proxyMode(), QString("HttpProxy"));
        QCOMPARE(proxyServer(), QString("10.1.2.3"));
        QCOMPARE(int(proxyPort()), 8080);

        setSystemProxy("SystemProxy");
        QCOMPARE(proxyMode(), QString("SystemProxy"));
        QCOMPARE(proxyServer(), QString("10.1.2.3"));
        QCOMPARE(int(proxyPort()), 8080);

        setHttpProxy("AutoProxy", "ignored", 1);  // not HTTP: host and port untouched
        QCOMPARE(proxyMode(), QString("AutoProxy"));
        QCOMPARE(proxyServer(), QString("10.1.2.3"));

        // Back to no proxy really drops the system configuration again.
        setSystemProxy("NoProxy");
        QCOMPARE(int(QNetworkProxy::applicationProxy().type()), int(QNetworkProxy::NoProxy));
        // This asks the proxy factory directly, so a system lookup still installed from AutoProxy
        // would show here even while the application proxy reads NoProxy.
        const QList<QNetworkProxy> used =
            QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(QUrl("http://127.0.0.1/")));
        QCOMPARE(int(used.value(0).type()), int(QNetworkProxy::NoProxy));
    }
};

KORVEL_TEST_MAIN(TestProxy)
#include "test_proxy.moc"
