#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

// Whether the program is online: a page fetched now and then, online when
// it answers within its deadline. While online it is fetched again every
// few seconds. Offline, each unanswered fetch doubles the rest before the
// next, up to a minute: in the field the program is offline for hours and
// should cost nothing meanwhile. A click or key of the user's, or wake()
// (a link coming up), fetches at once and starts the doubling afresh.
class InternetProbe : public QObject {
    Q_OBJECT
public:
    struct Pace {
        int firstDeadlineMs = 1500;  // the fetch at start
        int deadlineMs = 5000;       // every later fetch
        int everyMs = 5000;          // the rest while online, and the first offline
        int slowestMs = 60000;       // the longest rest offline
    };
    // Fetches url at once.
    explicit InternetProbe(const QUrl &url, QObject *parent = nullptr);
    ~InternetProbe() override;
    // The pace of probes made from now on (tests shorten it).
    static void setPace(const Pace &pace);
    static Pace pace();

    bool isOnline() const { return m_online; }

public slots:
    // Offline and no fetch under way: fetches now, the rest back at its start.
    void wake();

signals:
    void cameOnline();
    // A fetch went unanswered; the next comes after restMs (or at a wake).
    void missed(int restMs);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void send(int deadlineMs);
    void drop();
    void answered();
    void timeout();
    void watchUser(bool on);

    const QUrl m_url;
    const Pace m_pace;
    QNetworkAccessManager *m_network;
    QPointer<QNetworkReply> m_reply;
    QTimer m_timer;
    bool m_asking = false;  // the timer is a fetch's deadline, else the rest after it
    bool m_online = false;
    bool m_watching = false;
    int m_rest;
};
