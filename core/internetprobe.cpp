#include "core/internetprobe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <algorithm>

namespace {
InternetProbe::Pace g_pace;
}

void InternetProbe::setPace(const Pace &pace) { g_pace = pace; }
InternetProbe::Pace InternetProbe::pace() { return g_pace; }

InternetProbe::InternetProbe(const QUrl &url, QObject *parent)
    : QObject(parent), m_url(url), m_pace(g_pace), m_network(new QNetworkAccessManager(this)),
      m_rest(g_pace.everyMs)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &InternetProbe::timeout);
    send(m_pace.firstDeadlineMs);
}

InternetProbe::~InternetProbe()
{
    watchUser(false);
    drop();
}

void InternetProbe::send(int deadlineMs)
{
    drop();
    QNetworkReply *reply = m_network->get(QNetworkRequest(m_url));
    // Every reply frees itself once it is done, answered or not.
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    connect(reply, &QNetworkReply::readyRead, this, &InternetProbe::answered);
    m_reply = reply;
    m_asking = true;
    m_timer.start(deadlineMs);
}

void InternetProbe::drop()
{
    if (QNetworkReply *old = m_reply) {
        m_reply = nullptr;
        disconnect(old, nullptr, this, nullptr);
        old->abort();  // emits finished, which deletes it
    }
}

void InternetProbe::answered()
{
    // One answer is enough; later chunks of the same reply are not news.
    if (auto *reply = qobject_cast<QNetworkReply *>(sender()))
        disconnect(reply, &QNetworkReply::readyRead, this, &InternetProbe::answered);
    const bool was = m_online;
    m_online = true;
    m_asking = false;
    m_rest = m_pace.everyMs;
    watchUser(false);
    m_timer.start(m_pace.everyMs);
    if (!was)
        emit cameOnline();
}

void InternetProbe::timeout()
{
    if (!m_asking) {
        send(m_pace.deadlineMs);
        return;
    }
    // Unanswered in time. The fetch is left running: a late answer still
    // counts, until the next fetch replaces it.
    m_online = false;
    m_asking = false;
    const int rest = m_rest;
    m_rest = std::min(m_rest * 2, m_pace.slowestMs);
    m_timer.start(rest);
    watchUser(true);
    emit missed(rest);
}

void InternetProbe::wake()
{
    if (m_online || m_asking)
        return;
    m_rest = m_pace.everyMs;
    send(m_pace.deadlineMs);
}

// Watched only while offline: online, the user's input costs nothing here.
void InternetProbe::watchUser(bool on)
{
    if (on == m_watching || !QCoreApplication::instance())
        return;
    m_watching = on;
    if (on)
        QCoreApplication::instance()->installEventFilter(this);
    else
        QCoreApplication::instance()->removeEventFilter(this);
}

bool InternetProbe::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
    case QEvent::TouchBegin:
        wake();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
