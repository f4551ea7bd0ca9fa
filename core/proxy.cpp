#include "core/proxy.h"

#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>

#include "core/data.h"
#include "core/settingskeys.h"

namespace {
// Every start applies the stored mode through the setters; the same values
// again save nothing.
void store(const SettingsKey &key, const QVariant &value)
{
    Data::instance()->settings()->setValue(key, value);
}
}  // namespace

QString proxyMode() { return Data::instance()->settings()->value(Setting::Proxy).toString(); }
QString proxyServer() { return Data::instance()->settings()->value(Setting::ProxyServer).toString(); }
quint16 proxyPort() { return quint16(Data::instance()->settings()->value(Setting::ProxyPort).toInt()); }

void setHttpProxy(const QString &mode, const QString &host, int port)
{
    if (mode != QLatin1String("HttpProxy")) {
        setSystemProxy(mode);
        return;
    }
    QNetworkProxyFactory::setUseSystemConfiguration(false);
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, host, quint16(port)));
    store(Setting::Proxy, mode);
    store(Setting::ProxyServer, host);
    store(Setting::ProxyPort, port);
}

void setSystemProxy(const QString &mode)
{
    if (mode == QLatin1String("AutoProxy")) {
        QNetworkProxyFactory::setUseSystemConfiguration(false);
        const QList<QNetworkProxy> proxies =
            QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery());
        QNetworkProxy::setApplicationProxy(proxies.isEmpty() ? QNetworkProxy(QNetworkProxy::NoProxy)
                                                             : proxies.first());
        store(Setting::Proxy, mode);
    } else if (mode == QLatin1String("SystemProxy")) {
        QNetworkProxyFactory::setUseSystemConfiguration(true);
        store(Setting::Proxy, mode);
    } else {
        QNetworkProxyFactory::setUseSystemConfiguration(false);
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        store(Setting::Proxy, QStringLiteral("NoProxy"));
    }
}

void applyProxySettings()
{
    const QString mode = proxyMode();
    if (mode == QLatin1String("AutoProxy") || mode == QLatin1String("SystemProxy"))
        setSystemProxy(mode);
    else if (mode == QLatin1String("HttpProxy"))
        setHttpProxy(mode, proxyServer(), proxyPort());
    else
        setSystemProxy("NoProxy");
}
