/*
 * A dialog that opens a serial port or a TCP connection and hands the open device to the packet
 * handler. The serial tab lists ports as six-field string lists, taken from a replaceable lister
 * or from QSerialPortInfo. The TCP tab starts a connection attempt when it is selected, bounded by
 * a single-shot timer, and enables Connect only once the socket is connected. On success the
 * device passes to the handler and the dialog accepts. A socket never handed over stays owned by
 * the dialog and is destroyed with it.
 */
#include "link/connectwid.h"

#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSerialPort>
#include <QTabWidget>
#include <QTcpSocket>
#include <QTimer>
#include <QVBoxLayout>

#include "link/korvelpackethandler.h"
#include "core/prompt/prompt.h"

namespace {
// One lister shared by every dialog. While it is empty, refreshData() asks QSerialPortInfo for the
// real ports.
ConnectWid::PortLister &portLister()
{
    static ConnectWid::PortLister lister;
    return lister;
}

const char *const FailedText =
    "The Connection couldn't be established. Maybe the connection is already opened or you "
    "don't have the access right for opening this device.";
}  // namespace

QString ConnectWid::defaultHost()
{
    // An environment variable overrides the built-in host. An empty value falls back to the
    // default.
    const QString env = qEnvironmentVariable("KORVEL_AIRCRAFT_HOST");
    return env.isEmpty() ? QStringLiteral("192.168.1.1") : env;
}

quint16 ConnectWid::defaultPort()
{
    bool ok = false;
    const uint port = qEnvironmentVariable("KORVEL_AIRCRAFT_PORT").toUInt(&ok);
    // Only 1 to 65535 is taken. For example, "0", "70000" or "abc" all give 5001.
    return ok && port > 0 && port < 65536 ? quint16(port) : quint16(5001);
}

void ConnectWid::setPortLister(PortLister lister)
{
    portLister() = std::move(lister);
}

ConnectWid::ConnectWid(KorvelPacketHandler *handler, QWidget *parent)
    : QDialog(parent), m_handler(handler), m_host(defaultHost()), m_port(defaultPort())
{
    qDebug() << "[ConnectWid] Constructor START";
    setWindowTitle(tr("Connect..."));
    setWindowIcon(QIcon(QStringLiteral(":/connect.png")));

    m_tabs = new QTabWidget(this);

    // Serial page
    auto *serialPage = new QWidget;
    auto *serialLayout = new QVBoxLayout(serialPage);
    auto *comboRow = new QHBoxLayout;
    m_portCombo = new QComboBox;
    m_portCombo->setObjectName(QStringLiteral("portCombo"));
    m_refresh = new QPushButton(tr("Refresh"));
    comboRow->addWidget(m_portCombo, 1);
    comboRow->addWidget(m_refresh);
    serialLayout->addLayout(comboRow);
    m_description = new QLabel(tr("Description:"));
    m_manufacturer = new QLabel(tr("Manufacturer:"));
    m_location = new QLabel(tr("Location:"));
    m_vendor = new QLabel(tr("Vendor ID:"));
    m_product = new QLabel(tr("Product ID:"));
    // The lines wrap where the window is narrow (a small screen).
    for (QLabel *l : {m_description, m_manufacturer, m_location, m_vendor, m_product}) {
        l->setWordWrap(true);
        serialLayout->addWidget(l);
    }
    auto *notice = new QLabel(tr("Notice: the first time connecting to a new flightsystem") +
                              QLatin1Char('\n') + tr("takes some time! (approx. 5 minutes)"));
    notice->setStyleSheet(QStringLiteral("QLabel { color : red; font-size: 12pt; font-weight: bold;}"));
    notice->setWordWrap(true);
    serialLayout->addWidget(notice);
    serialLayout->addStretch();
    m_tabs->addTab(serialPage, tr("Serial Port"));

    // TCP page
    auto *tcpPage = new QWidget;
    auto *tcpLayout = new QHBoxLayout(tcpPage);
    // The label shows its object name until the first TCP attempt sets a status text.
    m_socketStatus = new QLabel(QStringLiteral("socketStatus"));
    m_socketStatus->setObjectName(QStringLiteral("socketStatus"));
    tcpLayout->addWidget(m_socketStatus);
    m_tabs->addTab(tcpPage, tr("TCP/IP"));
    // The socket is created without a parent, so it can later be handed to the handler without the
    // dialog deleting it.
    m_socket = new QTcpSocket;
    connect(m_socket, &QTcpSocket::connected, this, &ConnectWid::tcpConnected);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_cancel = new QPushButton(tr("Cancel"));
    m_connect = new QPushButton(tr("Connect"));
    m_connect->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_connect);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_connect, &QPushButton::clicked, this, &ConnectWid::connect2device);
    connect(m_refresh, &QPushButton::clicked, this, &ConnectWid::refreshData);
    connect(m_portCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ConnectWid::setInformation);
    connect(m_tabs, &QTabWidget::currentChanged, this, &ConnectWid::tabChanged);

    // Filling the combo makes its current index change to the first port, which fills the detail
    // labels through setInformation().
    refreshData();
    // As wide as the notice's lines where the screen has the room; they
    // wrap where it has not.
    ensurePolished();
    // The natural size is measured with wrapping off, so the notice sits on its full-width lines.
    // Wrapping is then turned back on, so a narrower window can still wrap them.
    notice->setWordWrap(false);
    const QSize natural = sizeHint();
    notice->setWordWrap(true);
    resize(natural);
    qDebug() << "[ConnectWid] Constructor END";
}

ConnectWid::~ConnectWid()
{
    stopTcpTimer();
    // The socket was never handed over: it is still ours.
    if (m_socket) {
        // The dialog disconnects from the socket first, so nothing the socket emits while aborting
        // reaches a dialog being destroyed.
        m_socket->disconnect(this);
        m_socket->abort();
        delete m_socket;
    }
}

void ConnectWid::setTcpEndpoint(const QString &host, quint16 port)
{
    m_host = host;
    m_port = port;
}

QStringList ConnectWid::portEntry(const QSerialPortInfo &info)
{
    // The field order is relied on by index elsewhere: 0 is the combo text, 1 the device path that
    // is opened, and 2 to 5 are the shown details.
    return {info.portName(),
            info.systemLocation(),
            info.description(),
            info.manufacturer(),
            QString::number(info.vendorIdentifier()),
            QString::number(info.productIdentifier())};
}

void ConnectWid::refreshData()
{
    qDebug() << "[ConnectWid] refreshData";
    QList<QStringList> ports;
    if (portLister()) {
        ports = portLister()();
    } else {
        const auto infos = QSerialPortInfo::availablePorts();
        for (const QSerialPortInfo &info : infos)
            ports << portEntry(info);
    }
    // Entries with fewer than six fields are dropped, so every item's data can be indexed up to 5
    // later on.
    m_portCombo->clear();
    for (const QStringList &entry : qAsConst(ports)) {
        if (entry.size() >= 6)
            m_portCombo->addItem(entry.at(0), entry);
    }
}

void ConnectWid::setInformation(int index)
{
    // clear() reports index -1. That index is ignored, so the labels keep their earlier text.
    if (index < 0)
        return;
    const QStringList data = m_portCombo->itemData(index).toStringList();
    if (data.size() < 6)
        return;
    m_description->setText(tr("Description: %1").arg(data.at(2)));
    m_manufacturer->setText(tr("Manufacturer: %1").arg(data.at(3)));
    m_location->setText(tr("Location: %1").arg(data.at(1)));
    m_vendor->setText(tr("Vendor ID: %1").arg(data.at(4)));
    m_product->setText(tr("Product ID: %1").arg(data.at(5)));
}

void ConnectWid::tabChanged(int index)
{
    // Leaving the TCP tab cancels any pending timeout. The serial tab can always try to connect,
    // and the TCP tab must wait for tcpConnected().
    if (index == SerialLink) {
        stopTcpTimer();
        m_connect->setEnabled(true);
        refreshData();
    } else if (index == TcpLink) {
        m_connect->setEnabled(false);
        startTcpAttempt();
    }
}

void ConnectWid::startTcpAttempt()
{
    stopTcpTimer();
    // The socket is null after it has been handed to the handler, so a fresh one is made with the
    // same connection.
    if (!m_socket) {
        m_socket = new QTcpSocket;
        connect(m_socket, &QTcpSocket::connected, this, &ConnectWid::tcpConnected);
    }
    // Any earlier attempt is dropped before connecting again. A new timer then bounds this attempt
    // by m_tcpTimeoutMs.
    m_socket->abort();
    m_socket->connectToHost(m_host, m_port);
    m_socketStatus->setText(tr("please Wait!"));
    m_tcpTimer = new QTimer(this);
    m_tcpTimer->setSingleShot(true);
    connect(m_tcpTimer, &QTimer::timeout, this, &ConnectWid::tcpTimeout);
    m_tcpTimer->start(m_tcpTimeoutMs);
}

void ConnectWid::tcpConnected()
{
    if (!m_tcpTimer)
        return;  // too late: the attempt was already reported as failed
    // With the timer gone, a later timeout cannot overwrite this success.
    stopTcpTimer();
    m_connect->setEnabled(true);
    m_socketStatus->setText(tr("ready to Connect."));
}

void ConnectWid::tcpTimeout()
{
    stopTcpTimer();
    m_connect->setEnabled(false);
    // The status shows why the socket did not connect, as reported by the socket itself.
    m_socketStatus->setText(tr("Error: ") + m_socket->errorString());
    // Leave no half-open attempt behind a reported failure.
    m_socket->abort();
}

void ConnectWid::stopTcpTimer()
{
    if (m_tcpTimer) {
        m_tcpTimer->stop();
        // deleteLater is used because this runs from the timer's own timeout slot, where deleting
        // the timer at once is not allowed.
        m_tcpTimer->deleteLater();
        m_tcpTimer = nullptr;
    }
}

void ConnectWid::connect2device()
{
    qDebug() << "[ConnectWid] connect2device";
    if (m_tabs->currentIndex() == SerialLink) {
        // Item 0 must exist and have text before any port is opened.
        if (m_portCombo->count() == 0 || m_portCombo->itemText(0).isEmpty()) {
            Prompt::message(this, QStringLiteral(":/icons/80/info"), tr("No COM Port selected"),
                            tr("You didn't select any COM port for connecting!"), QMessageBox::Ok,
                            QMessageBox::Ok);
            return;
        }
        const QStringList entry = m_portCombo->currentData().toStringList();
        if (entry.size() < 6)
            return;
        auto *port = new QSerialPort;
        // The port opens the system location (field 1) at 57600 baud. The handler gets it only if
        // it opened.
        port->setPortName(entry.at(1));
        port->setBaudRate(57600, QSerialPort::AllDirections);
        if (port->open(QIODevice::ReadWrite)) {
            m_handler->setDevice(port);
            accept();
        } else {
            qWarning() << "[ConnectWid] cannot open" << port->portName() << port->errorString();
            const QString why = entry.at(1) + QStringLiteral(": ") + port->errorString();
            // On failure the port is deleted and the dialog stays open for another try.
            delete port;
            Prompt::message(this, QStringLiteral(":/icons/80/error"), tr("Connection failed!"),
                            tr(FailedText) + QStringLiteral("\n\n") + why, QMessageBox::Ok, QMessageBox::Ok);
        }
        return;
    }

    // Only a socket in the connected state is handed over, opened for read and write if it is not
    // already.
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState &&
        (m_socket->isOpen() || m_socket->open(QIODevice::ReadWrite))) {
        QTcpSocket *socket = m_socket;
        // The dialog's connections are cut, so the timer and status slots no longer react to a
        // socket the handler now owns.
        socket->disconnect(this);
        m_socket = nullptr;  // the handler owns it from here
        m_handler->setDevice(socket);
        accept();
    } else {
        const QString why = m_socket ? m_socket->errorString() : tr("no connection was made");
        Prompt::message(this, QStringLiteral(":/icons/80/error"), tr("Connection failed!"),
                        tr(FailedText) + QStringLiteral("\n\n") + why, QMessageBox::Ok, QMessageBox::Ok);
    }
}
