#pragma once
// The application-wide network proxy, kept in the settings store under
// "Proxy" ("NoProxy", "SystemProxy", "HttpProxy", "AutoProxy"),
// "ProxyServer" and "ProxyPort", and how Qt's network layer watches the
// machine's interfaces.
#include <QString>
#include <QtGlobal>

QString proxyMode();
QString proxyServer();
// The stored port as a number, never cut to 16 bits (0 when none is stored
// or it is no number).
int proxyPort();
// The stored port as stored: a number out of range, or a text, as it is.
QString storedProxyPort();
// Why the stored port is of no use (out of 1 to 65535, or no number), for
// the run log and the settings page; empty when it is a port or none was
// entered (none stored, or 0). Such a port is kept until the user enters
// another, and no proxy uses it meanwhile.
QString storedProxyPortProblem();
// Why a port typed is no port (not a number from 1 to 65535); empty when it is.
QString proxyPortProblem(const QString &typed);
// Why host and port make no usable HTTP proxy, for the user; empty when
// they do. The web engine ends the program on a proxy whose host is empty
// or no host name, so such a proxy is never applied.
QString httpProxyProblem(const QString &host, int port);
// Applies and stores an HTTP proxy; any other mode goes to setSystemProxy.
// An HTTP proxy with a problem (above) is refused: nothing is applied or
// stored, and the result is false.
bool setHttpProxy(const QString &mode, const QString &host, int port);
// Applies and stores a mode without host and port (those are kept).
void setSystemProxy(const QString &mode);
// Applies the stored mode. A stored port with a problem is said in the log.
// A stored HTTP proxy with a problem (above), and
// a kind this program does not use (a SOCKS5 proxy), is used as no proxy
// (said in the log) and stays stored: the settings dialog shows the HTTP
// proxy to be mended, and the other kind is kept for whoever stored it.
void applyProxySettings();

// Once anything has used the network (the update check, the probe, the
// sounds' sample cache), Qt's network layer would list the machine's
// interfaces every 10 s for as long as the program runs, waking an idle
// window each time; the program asks it for no network state, so its poll
// is set to the longest a timer takes (24 days): a negative one makes Qt
// warn at every start. Called before the first network use; a
// QT_BEARER_POLL_TIMEOUT set by the user stays.
void stopNetworkPolling();
