#pragma once
// Keys pressed as a user presses them: through an X server (Xvfb, started
// for the test process alone) into the toolkit's queue, where they wait
// while the window's thread holds user input (an event loop that excludes
// it) or is stuck. QTest's keys are handed to a widget at once and never
// wait, so they cannot tell a held window from one that answers.
#include <QApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QTimer>
#include <QVector>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "support/tickgaps.h"

struct xcb_connection_t;

namespace KorvelTest {

// Starts an X server of the test's own (a free display, no listening on the
// network) and points DISPLAY and the platform (xcb) at it. Before the
// application object exists; the server ends with the test. False, with
// why, when it cannot.
bool startOwnDisplay(QString *why);

// Sends a Shift press and release every everyMs from a thread of its own to
// the window the user would type into (the modal dialog, else the active
// window), and keeps when each press reached a widget. Made and started on
// the window's thread.
class XKeyProbe : public QObject
{
public:
    explicit XKeyProbe(int everyMs = 50);
    ~XKeyProbe() override;

    bool start(QString *why);  // false when there is no X server to send to
    void stop();               // waits a moment for the last keys

    // The longest any key took to reach a widget once the X server had
    // handed it on (the server's own time on it is the machine's), counted
    // as TickGaps counts a hold: the window's thread blocked or computing
    // (at the reference pace), less its waits for a processor and the X
    // server's replies it waited for. A key that never came counts to the
    // end.
    qint64 longestMs() const { return m_longest; }
    int sent() const { return m_sentCount; }
    int reached() const { return m_reachedCount; }
    // While it runs, on the window's thread: the keys that reached a widget
    // so far, and those sent.
    int reachedSoFar() const { return m_reachedAt.size(); }
    int sentSoFar() const
    {
        std::lock_guard<std::mutex> locked(m_lock);
        return m_sentAt.size();
    }
    // When the first key handed on at or after atNs (CLOCK_MONOTONIC ns)
    // was, -1 when none was: on a loaded machine the sender or the server
    // may be late.
    qint64 firstSentFrom(qint64 atNs) const
    {
        std::lock_guard<std::mutex> locked(m_lock);
        for (const qint64 sent : m_sentAt) {
            if (sent >= atNs)
                return sent;
        }
        return -1;
    }
    // "longest 1204 ms (blocked 1200, computing 4 at ×1.0) for a key to
    // reach a widget, 58 of 60 keys came"
    QString describe() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void publish();
    void run();
    const ThreadClocks &clocksAt(qint64 atNs) const;

    int m_everyMs;
    QTimer m_timer;
    std::thread m_sender;
    std::atomic<bool> m_running{false};
    std::atomic<quint32> m_window{0};
    mutable std::mutex m_lock;
    QVector<qint64> m_sentAt;          // per key, when the server had handed it on (monotonic ns)
    QVector<ThreadClocks> m_samples;   // the window's thread's clocks, every 10 ms
    QVector<ThreadClocks> m_reachedAt; // per key that reached its window
    qint64 m_longest = 0;
    QString m_longestSaid;
    int m_sentCount = 0, m_reachedCount = 0;
    quint8 m_shift = 0;
};

// Input as a user's hand gives it, through the X server's test extension
// (XTEST): the pointer moves to a place of the screen and the server gives
// the click to whatever window stands there (a box over a button gets it,
// not the button), keys go to the window with the focus, and the toolkit
// takes both from its queue as it takes a user's. On the window's thread.
class XInput
{
public:
    XInput() = default;
    ~XInput();
    XInput(const XInput &) = delete;
    XInput &operator=(const XInput &) = delete;

    // False, with why, where there is no X server with the extension.
    bool open(QString *why);
    // The left button pressed and let go at a point of the screen (in its
    // pixels, as mapToGlobal gives them at scale factor 1).
    void click(const QPoint &at);
    // A key pressed and let go, by its X key symbol (0xff1b Escape, 0xff0d
    // Return), with another one held meanwhile when given (0xffe3 Control).
    void key(quint32 keysym, quint32 holding = 0);
    // Waits until the program has taken everything sent before: a Shift
    // sent now has reached one of its windows, and after a click a move of
    // the pointer by a pixel too.
    bool settle();

private:
    void fake(quint8 type, quint8 detail, qint16 x = 0, qint16 y = 0);
    quint8 keycode(quint32 keysym);

    xcb_connection_t *m_c = nullptr;
    quint32 m_root = 0;
    QPoint m_pointer;
    bool m_clicked = false;  // since the last settle()
};

}  // namespace KorvelTest

// Like KORVEL_TEST_MAIN, on an X server of the test's own; a machine
// without one skips the test.
#define KORVEL_TEST_MAIN_ON_X(TestObject)                                   \
    int main(int argc, char **argv)                                         \
    {                                                                       \
        QString why;                                                        \
        if (!KorvelTest::startOwnDisplay(&why)) {                           \
            std::printf("SKIP   : no X server of its own: %s\n", qPrintable(why)); \
            return 0;                                                       \
        }                                                                   \
        KORVEL_TEST_RUN(TestObject)                                         \
    }
