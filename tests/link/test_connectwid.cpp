// The connect dialog over a socat pseudo-terminal and loopback TCP.
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>

#include "link/connectwid.h"
#include "link/korvelpackethandler.h"
#include "support/testkit.h"
#include "support/v1aircraft.h"

using KorvelTest::PromptScript;
using KorvelTest::V1Aircraft;
using KorvelTest::waitFor;

namespace {
QPushButton *button(QWidget *w, const QString &text)
{
    // Returns the first push button whose text matches exactly, or nullptr; callers use the result
    // without checking it, so a renamed button makes the test fail at the call.
    for (QPushButton *b : w->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

QLabel *labelStarting(QWidget *w, const QString &prefix)
{
    // Returns the first label whose text starts with prefix, or nullptr; the tests use a non-null
    // result to prove that a label with that content exists.
    for (QLabel *l : w->findChildren<QLabel *>())
        if (l->text().startsWith(prefix))
            return l;
    return nullptr;
}

quint16 closedLoopbackPort()
{
    // Listening on port 0 lets the system pick a free loopback port. It is closed again at once,
    // so a connection to it is expected to be refused.
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const quint16 port = s.serverPort();
    s.close();
    return port;
}
}  // namespace

class TestConnectWid : public QObject {
    Q_OBJECT
    QList<QStringList> m_ports;
    // Created in init and deleted in cleanup, so each test starts with no recorded prompts.
    PromptScript *m_prompts = nullptr;

    static QStringList pty(const QString &path)
    {
        // A port row in the column order the dialog's labels read back: name, location,
        // description, manufacturer, vendor ID, product ID.
        return {QFileInfo(path).fileName(), path, "pseudo-terminal", "socat", "0", "0"};
    }

private slots:
    void init()
    {
        m_ports.clear();
        // The lambda reads m_ports each time the dialog lists ports, so ports added after
        // construction appear on Refresh.
        ConnectWid::setPortLister([this] { return m_ports; });
        m_prompts = new PromptScript;  // no real message box may block a test
    }
    void cleanup()
    {
        // Cleared so that no later test calls a lister that captures a destroyed test object.
        ConnectWid::setPortLister(nullptr);
        delete m_prompts;
    }

    void layoutAndEndpointOverride()
    {
        KorvelPacketHandler h;
        ConnectWid w(&h);
        QCOMPARE(w.windowTitle(), QString("Connect..."));
        QVERIFY(!w.windowIcon().isNull());
        auto *tabs = w.findChild<QTabWidget *>();
        QCOMPARE(tabs->tabText(0), QString("Serial Port"));
        QCOMPARE(tabs->tabText(1), QString("TCP/IP"));
        QVERIFY(button(&w, "Connect")->isDefault());
        QVERIFY(labelStarting(&w, "socketStatus"));
        QVERIFY(labelStarting(&w, "Notice: the first time connecting to a new flightsystem"));

        // The host and port environment variables override the defaults.
        qputenv("KORVEL_AIRCRAFT_HOST", "127.0.0.1");
        qputenv("KORVEL_AIRCRAFT_PORT", "6001");
        QCOMPARE(ConnectWid::defaultHost(), QString("127.0.0.1"));
        QCOMPARE(ConnectWid::defaultPort(), quint16(6001));
        // 99999 does not fit in a quint16, so the default port 5001 is used instead.
        qputenv("KORVEL_AIRCRAFT_PORT", "99999");
        QCOMPARE(ConnectWid::defaultPort(), quint16(5001));
        qunsetenv("KORVEL_AIRCRAFT_HOST");
        qunsetenv("KORVEL_AIRCRAFT_PORT");
        // With the variable unset, the host falls back to its default.
        QCOMPARE(ConnectWid::defaultHost(), QString("192.168.1.1"));
    }

    void noPortListed()
    {
        PromptScript &prompts = *m_prompts;
        KorvelPacketHandler h;
        ConnectWid w(&h);
        w.show();
        // With no port listed, Connect only shows an info prompt: the dialog stays open and the
        // handler gets no device.
        button(&w, "Connect")->click();
        QCOMPARE(prompts.requests().size(), 1);
        const Prompt::Request rq = prompts.requests().at(0);
        QCOMPARE(rq.iconPath, QString(":/icons/80/info"));
        QCOMPARE(rq.title, QString("No COM Port selected"));
        QCOMPARE(rq.text, QString("You didn't select any COM port for connecting!"));
        QVERIFY(w.isVisible());
        QVERIFY(!h.device());
    }

    void refreshListsNewPortsAndLabelsFollow()
    {
        KorvelPacketHandler h;
        ConnectWid w(&h);
        auto *combo = w.findChild<QComboBox *>("portCombo");
        // The lister is still empty when the dialog is built.
        QCOMPARE(combo->count(), 0);
        m_ports << pty("/tmp/linkv1-a") << pty("/tmp/linkv1-b");
        // Refresh queries the lister again and now finds two rows.
        button(&w, "Refresh")->click();
        QCOMPARE(combo->count(), 2);
        combo->setCurrentIndex(1);
        // The detail labels follow the current combo index, both forwards and back to index 0.
        QVERIFY(labelStarting(&w, "Location: /tmp/linkv1-b"));
        QVERIFY(labelStarting(&w, "Description: pseudo-terminal"));
        QVERIFY(labelStarting(&w, "Manufacturer: socat"));
        QVERIFY(labelStarting(&w, "Vendor ID: 0"));
        QVERIFY(labelStarting(&w, "Product ID: 0"));
        combo->setCurrentIndex(0);
        QVERIFY(labelStarting(&w, "Location: /tmp/linkv1-a"));
    }

    void serialConnectOverPty()
    {
        V1Aircraft air;
        QVERIFY(air.openPty());
        // The dialog is offered the program's end of the aircraft's pseudo-terminal.
        m_ports << pty(air.programPort());
        KorvelPacketHandler h;
        QSignalSpy v1(&h, &KorvelPacketHandler::comV1using);
        ConnectWid w(&h);
        w.show();
        button(&w, "Connect")->click();
        // A serial connect accepts the dialog and hands the handler a port set to 57600 baud in
        // both directions.
        QCOMPARE(w.result(), int(QDialog::Accepted));
        QVERIFY(h.isConnected());
        auto *port = qobject_cast<QSerialPort *>(h.device());
        QVERIFY(port);
        QCOMPARE(port->baudRate(QSerialPort::Input), 57600);
        QCOMPARE(port->baudRate(QSerialPort::Output), 57600);
        // A link record from the aircraft must reach the handler through the port the dialog
        // opened.
        air.sendLink();
        QVERIFY(waitFor([&] { return v1.count() == 1; }));
    }

    void serialOpenFailure()
    {
        PromptScript &prompts = *m_prompts;
        // A listed port that does not exist gives an error prompt that ends with the path and the
        // system's message.
        m_ports << pty("/nonexistent/ttyLINKV1");
        KorvelPacketHandler h;
        ConnectWid w(&h);
        w.show();
        button(&w, "Connect")->click();
        QCOMPARE(prompts.requests().size(), 1);
        QCOMPARE(prompts.requests().at(0).iconPath, QString(":/icons/80/error"));
        QCOMPARE(prompts.requests().at(0).title, QString("Connection failed!"));
        QVERIFY(prompts.requests().at(0).text.startsWith("The Connection couldn't be established."));
        QVERIFY2(prompts.requests().at(0).text.endsWith("/nonexistent/ttyLINKV1: No such file or directory"),
                 qPrintable(prompts.requests().at(0).text));
        // The dialog stays open after a failed connect, and no device is handed over.
        QVERIFY(w.isVisible());
        QVERIFY(!h.device());
    }

    void tcpConnectOverLoopback()
    {
        V1Aircraft air;
        QVERIFY(air.listenTcp());
        KorvelPacketHandler h;
        QSignalSpy v1(&h, &KorvelPacketHandler::comV1using);
        ConnectWid w(&h);
        // Set before switching tabs, because showing the TCP tab starts the connection attempt.
        w.setTcpEndpoint("127.0.0.1", air.tcpPort());
        w.show();
        QPushButton *connectButton = button(&w, "Connect");
        w.findChild<QTabWidget *>()->setCurrentIndex(1);
        // Connect stays disabled on the TCP tab until the socket is connected. The status goes
        // from "please Wait!" to "ready to Connect.".
        QVERIFY(!connectButton->isEnabled());
        auto *status = w.findChild<QLabel *>("socketStatus");
        QCOMPARE(status->text(), QString("please Wait!"));
        QVERIFY(waitFor([&] { return status->text() == "ready to Connect."; }));
        QVERIFY(connectButton->isEnabled());
        connectButton->click();
        QCOMPARE(w.result(), int(QDialog::Accepted));
        QVERIFY(qobject_cast<QTcpSocket *>(h.device()));
        QVERIFY(h.isConnected());
        air.sendLink();
        QVERIFY(waitFor([&] { return v1.count() == 1; }));
    }

    void tcpFailureAndBackToSerial()
    {
        KorvelPacketHandler h;
        ConnectWid w(&h);
        // A refused port plus a 200 ms timeout makes the failure show up well inside the wait.
        w.setTcpEndpoint("127.0.0.1", closedLoopbackPort());
        w.setTcpTimeout(200);
        w.show();
        auto *tabs = w.findChild<QTabWidget *>();
        auto *status = w.findChild<QLabel *>("socketStatus");
        tabs->setCurrentIndex(1);
        QVERIFY(waitFor([&] { return status->text().startsWith("Error: "); }));
        // Longer than the 7 characters of "Error: ", so a reason follows the prefix.
        QVERIFY(status->text().size() > 7);
        QVERIFY(!button(&w, "Connect")->isEnabled());
        // Going back to the serial tab enables Connect again, even after a TCP failure.
        tabs->setCurrentIndex(0);
        QVERIFY(button(&w, "Connect")->isEnabled());
    }

    void cancelFreesTheSocket()
    {
        V1Aircraft air;
        QVERIFY(air.listenTcp());
        KorvelPacketHandler h;
        {
            // The dialog lives only in this scope, so the socket it opened must be handled by the
            // cancel or by its destruction.
            ConnectWid w(&h);
            w.setTcpEndpoint("127.0.0.1", air.tcpPort());
            w.show();
            w.findChild<QTabWidget *>()->setCurrentIndex(1);
            // Cancel only after the aircraft has accepted the socket, so there is a live
            // connection for the cancel to drop.
            QVERIFY(waitFor([&] { return air.hasPeer(); }));
            button(&w, "Cancel")->click();
            QCOMPARE(w.result(), int(QDialog::Rejected));
        }
        // A cancelled dialog gives the handler no device.
        QVERIFY(!h.device());
        // The aircraft sees its peer go away.
        QVERIFY(waitFor([&] { return !air.hasPeer(); }));
    }
};

KORVEL_TEST_MAIN(TestConnectWid)
#include "test_connectwid.moc"
