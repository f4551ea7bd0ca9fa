/*
 * Reads the proxy mode, server and port from the settings store, checks any HTTP proxy's host and
 * port before Qt's network layer gets it, and applies the mode as the application proxy or as the
 * system's configuration. setHttpProxy and setSystemProxy apply a choice and store it;
 * applyProxySettings applies what is stored and, for a stored value it cannot use, sets no proxy
 * but leaves the store as it is. stopNetworkPolling only sets an environment variable, and does
 * nothing when the user already set it.
 */
#include "core/proxy.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QUrl>

#include <limits>

#include "core/data.h"
#include "core/settingskeys.h"

namespace {
// Every start applies the stored mode through the setters; the same values
// again save nothing.
void store(const SettingsKey &key, const QVariant &value)
{
    Data::instance()->settings()->setValue(key, value);
}

// Free functions have no tr() of their own, so texts are translated under the context "Proxy".
QString tr(const char *text) { return QCoreApplication::translate("Proxy", text); }

bool isDigits(const QByteArray &label)
{
    for (char c : label)
        if (c < '0' || c > '9')
            return false;
    // An empty label counts as no number.
    return !label.isEmpty();
}

// A host name as URLs take it (international names in their ASCII form),
// or an IPv4 or IPv6 address. A name whose last label is a number must be
// an address: URLs take "999.1.1.1" for neither.
bool isHost(const QString &host)
{
    // Addresses are taken first: an IPv6 address such as "::1" has colons, which the label rules
    // below would refuse.
    QHostAddress address;
    if (address.setAddress(host))
        return true;
    // An empty result means the name has no ASCII form; 253 and 63 are the longest name and label
    // DNS allows.
    const QByteArray ace = QUrl::toAce(host);
    if (ace.isEmpty() || ace.size() > 253)
        return false;
    const QList<QByteArray> labels = ace.split('.');
    for (const QByteArray &label : labels) {
        if (label.isEmpty() || label.size() > 63 || label.startsWith('-') || label.endsWith('-'))
            return false;
        for (char c : label) {
            const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
                                 || (c >= '0' && c <= '9') || c == '-' || c == '_';
            if (!allowed)
                return false;
        }
    }
    return !isDigits(labels.last());
}

// Makes the proxy the application's; one the engine cannot take becomes no proxy.
void useProxy(const QNetworkProxy &proxy, const char *from)
{
    // NoProxy and DefaultProxy have no host to check; any other proxy, such as one the system
    // reports, is checked.
    if (proxy.type() != QNetworkProxy::NoProxy && proxy.type() != QNetworkProxy::DefaultProxy) {
        const QString problem = httpProxyProblem(proxy.hostName(), proxy.port());
        if (!problem.isEmpty()) {
            qWarning().noquote() << "[PROXY]" << from << "is not used, no proxy is:" << problem;
            QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
            return;
        }
    }
    QNetworkProxy::setApplicationProxy(proxy);
}
}  // namespace

QString proxyMode() { return Data::instance()->settings()->value(Setting::Proxy).toString(); }
QString proxyServer() { return Data::instance()->settings()->value(Setting::ProxyServer).toString(); }
int proxyPort()
{
    bool number = false;
    // Parsed wide so that a stored "70000" stays 70000 and is refused as a port, instead of
    // passing as 4464 once cut to 16 bits.
    const qlonglong port = storedProxyPort().toLongLong(&number);
    // Past what an int holds it is no port either, never wrapped into one.
    if (!number || port < std::numeric_limits<int>::min() || port > std::numeric_limits<int>::max())
        return 0;
    return int(port);
}

QString storedProxyPort()
{
    // With nothing stored the text is "0", which counts as no port entered rather than as a
    // problem.
    return Data::instance()->settings()->value(Setting::ProxyPort.key(), 0).toString();
}

QString storedProxyPortProblem()
{
    const QString stored = storedProxyPort();
    bool number = false;
    const qlonglong port = stored.toLongLong(&number);
    if (!number)
        return tr("The stored proxy port \"%1\" is not a number: it is kept until another port is entered, "
                  "and no proxy uses it.")
            .arg(stored);
    // Only 0 is let through here, as no entry; a typed or applied port of 0 is refused by
    // proxyPortProblem.
    if (port == 0 || (port >= 1 && port <= 65535))
        return QString();
    return tr("The stored proxy port %1 is out of range (1 to 65535): it is kept until another port is "
              "entered, and no proxy uses it.")
        .arg(stored);
}

QString proxyPortProblem(const QString &typed)
{
    bool number = false;
    const qlonglong port = typed.toLongLong(&number);
    if (number && port >= 1 && port <= 65535)
        return QString();
    return tr("The proxy port must be a number from 1 to 65535.");
}

QString httpProxyProblem(const QString &host, int port)
{
    if (host.trimmed().isEmpty())
        return tr("The proxy has no server. Enter the host name or address of the proxy server.");
    if (!isHost(host))
        return tr("\"%1\" is not a host name or address. Enter only the name of the proxy server "
                  "(such as proxy.example.com) or its address, without \"http://\", blanks or "
                  "a port.")
            .arg(host);
    // The port goes through the same check as a typed one, so 0 from an unreadable stored port is
    // refused.
    return proxyPortProblem(QString::number(port));
}

bool setHttpProxy(const QString &mode, const QString &host, int port)
{
    // Any mode but "HttpProxy" succeeds here, including an unknown one, which setSystemProxy
    // stores as "NoProxy".
    if (mode != QLatin1String("HttpProxy")) {
        setSystemProxy(mode);
        return true;
    }
    const QString problem = httpProxyProblem(host, port);
    if (!problem.isEmpty()) {
        qWarning().noquote() << "[PROXY] HTTP proxy" << host << port << "refused:" << problem;
        return false;
    }
    // Each branch that sets a fixed proxy first turns the system's configuration off.
    QNetworkProxyFactory::setUseSystemConfiguration(false);
    // The cast cannot wrap: the check above allows only 1 to 65535.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, host, quint16(port)));
    // Stored only after the check and apply, so a refused proxy changes nothing in the store.
    store(Setting::Proxy, mode);
    store(Setting::ProxyServer, host);
    store(Setting::ProxyPort, port);
    return true;
}

void setSystemProxy(const QString &mode)
{
    if (mode == QLatin1String("AutoProxy")) {
        QNetworkProxyFactory::setUseSystemConfiguration(false);
        // Asked once, with an empty query: the first proxy the system reports stays fixed until
        // the next apply, unlike "SystemProxy".
        const QList<QNetworkProxy> proxies =
            QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery());
        useProxy(proxies.isEmpty() ? QNetworkProxy(QNetworkProxy::NoProxy) : proxies.first(),
                 "The system's proxy");
        store(Setting::Proxy, mode);
    } else if (mode == QLatin1String("SystemProxy")) {
        // No application proxy is set here: Qt's system factory chooses the proxy.
        QNetworkProxyFactory::setUseSystemConfiguration(true);
        store(Setting::Proxy, mode);
    } else {
        QNetworkProxyFactory::setUseSystemConfiguration(false);
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        // Any mode not recognised above is stored as "NoProxy", so a wrong mode passed in does not
        // stay stored.
        store(Setting::Proxy, QStringLiteral("NoProxy"));
    }
}

void applyProxySettings()
{
    // Logged whatever the mode, as the port stays stored for a later HTTP proxy.
    const QString portProblem = storedProxyPortProblem();
    if (!portProblem.isEmpty())
        qWarning().noquote() << "[PROXY]" << portProblem;
    const QString mode = proxyMode();
    if (mode == QLatin1String("AutoProxy") || mode == QLatin1String("SystemProxy")) {
        setSystemProxy(mode);
    } else if (mode == QLatin1String("HttpProxy")) {
        const QString server = proxyServer();
        // A stored text port reads as 0 here, which the check below refuses, so no proxy is used.
        const int port = proxyPort();
        const QString problem = httpProxyProblem(server, port);
        if (problem.isEmpty()) {
            // setHttpProxy checks again and stores the same values; as store() notes, that saves
            // nothing new.
            setHttpProxy(mode, server, port);
        } else {
            // Kept as stored: the settings dialog shows it, and why, to be mended.
            qWarning().noquote() << "[PROXY] The stored HTTP proxy" << server << port
                                 << "is not used, no proxy is:" << problem;
            QNetworkProxyFactory::setUseSystemConfiguration(false);
            QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        }
    } else if (mode == QLatin1String("NoProxy")) {
        setSystemProxy(mode);
    } else {
        // A kind this program does not use (SOCKS5 by hand, or another
        // program's): no proxy, said in the log. The stored kind stays for
        // whoever stored it; the settings dialog shows "no proxy" and
        // stores a choice only when the user makes one.
        qWarning().noquote() << "[PROXY] The stored proxy kind" << mode
                             << "is not one this program uses: no proxy is used";
        QNetworkProxyFactory::setUseSystemConfiguration(false);
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    }
}

void stopNetworkPolling()
{
    // The largest int is used as the poll interval in milliseconds.
    if (!qEnvironmentVariableIsSet("QT_BEARER_POLL_TIMEOUT"))
        qputenv("QT_BEARER_POLL_TIMEOUT", QByteArray::number(std::numeric_limits<int>::max()));
}
