#pragma once
// Shared test kit: a private home, scripted answers for prompts, a loopback
// HTTP server, capture of desktop-service URLs and a way to act on modal
// widgets. Every test executable starts through KORVEL_TEST_MAIN.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <memory>
#include <sys/types.h>

#include "core/prompt/prompt.h"

class QTcpServer;
class QTcpSocket;
class QWidget;

namespace KorvelTest {

// Points HOME and the XDG folders at a fresh temporary folder, so settings,
// documents and application data belong to the test alone. Must run before
// the application object exists (KORVEL_TEST_MAIN does this). Also points
// every outside address of the program (see keepAddressesLocal) at loopback
// or off, unless the environment already sets it.
class TestHome {
public:
    TestHome();
    static void keepAddressesLocal();
    QString path() const { return m_dir.path(); }
    QString documents() const;  // <home>/Documents
    QString appData() const;    // writable data location of the application
private:
    QTemporaryDir m_dir;
};
TestHome *home();  // the home of this test process

// A path in the checkout the test was built from, and one in its build
// folder (the nearest folder above the test program with CMake's cache).
// Found when the test runs, not compiled in: a path in a file's flags keeps
// ccache from serving it to another checkout.
QString sourcePath(const QString &relative);
QString binaryPath(const QString &relative);

// A long test split into parts that ctest runs side by side
// (korvel_test(... SHARDS n) gives each part KORVEL_TEST_SHARD="i/n"):
// whether this part runs row number `row` of a table that is split, and
// whether it runs what is not split (the first part does). Both true when
// the test is not split.
bool ownsRow(int row);
bool firstShard();
// How many parts the test is split into (1 when it is not).
int shardCount();
// Whether this part runs the current test function, one whose rows are not
// split: each such function runs in one part only, chosen by its name so
// that the parts share them. True when the test is not split.
bool ownsFunction();

// Sets the application identity exactly as main() does.
void setApplicationIdentity();

// The bytes of a file (empty when it cannot be read), and a file of these
// bytes written plainly (as a crash or a person may leave it).
QByteArray fileBytes(const QString &path);
bool putFileBytes(const QString &path, const QByteArray &bytes);

// The settings file of an application of ours (Korvel Tarvendel's by
// default) below home, as the program names it.
QString settingsFile(const QString &home = QString(), const QString &application = QStringLiteral("Korvel Tarvendel"));
// Writes a store of exactly these values into file (removed when there
// are none: a store never written has no file).
void writeSettings(const QString &file, const QVariantMap &values);
// The values of a settings file as it is on disk now.
QVariantMap storedSettings(const QString &file);

// Scripted answers for Prompt. Each prompt takes the next answer in the
// queue; with the queue empty, message boxes answer their default button
// (or NoButton) and choosers answer "cancelled". Every request is recorded.
class PromptScript {
public:
    PromptScript();   // installs itself as the responder
    ~PromptScript();  // removes it
    PromptScript &button(int button);     // next message box: this button
    PromptScript &extraButton(int index); // next message box: extra button i
    PromptScript &path(const QString &p); // next chooser: this path
    PromptScript &paths(const QStringList &p);
    PromptScript &cancel();               // next chooser: cancelled
    PromptScript &handler(std::function<Prompt::Answer(const Prompt::Request &)> fn);
    // Next message box: extra button i, the box shown for real first and
    // the screen kept as <name>.png where screenshot() keeps one (under
    // Xvfb with KORVEL_SHOTS set).
    PromptScript &shownExtraButton(int index, const QString &name);
    const QList<Prompt::Request> &requests() const { return m_requests; }
    int pending() const { return m_queue.size(); }
    QStringList texts() const;  // the text of every recorded request
    void clear() { m_requests.clear(); }

private:
    Prompt::Answer answer(const Prompt::Request &rq);
    QList<std::function<Prompt::Answer(const Prompt::Request &)>> m_queue;
    QList<Prompt::Request> m_requests;
};

// Minimal HTTP/1.1 server on 127.0.0.1 with canned answers per path.
class HttpServer : public QObject {
    Q_OBJECT
public:
    struct Reply {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "text/plain";
        int delayMs = 0;       // answer after this delay
        bool hangUp = false;   // close the connection without answering
    };
    explicit HttpServer(QObject *parent = nullptr);
    ~HttpServer() override;
    bool listen();  // picks a free loopback port
    quint16 port() const;
    QUrl url(const QString &path = QString()) const;  // http://127.0.0.1:<port><path>
    void route(const QString &path, const Reply &reply);
    void route(const QString &path, int status, const QByteArray &body);
    void setFallback(const Reply &reply) { m_fallback = reply; }
    QStringList requestedPaths() const { return m_requested; }
    int hits(const QString &path) const { return m_requested.count(path); }

private:
    void handle(QTcpSocket *socket);
    QTcpServer *m_server;
    QHash<QString, Reply> m_routes;
    Reply m_fallback{404, "not found", "text/plain", 0, false};
    QStringList m_requested;
};

// Catches URLs that the program opens through QDesktopServices.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    explicit UrlCatcher(QObject *parent = nullptr);  // http, https, mailto, file
    ~UrlCatcher() override;
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

// The time ctest gives this test (its TIMEOUT, which korvel_test passes as
// KORVEL_TEST_TIMEOUT in seconds, and to QtTest's watchdog), in ms; run by
// hand, QtTest's own default of 300 s. No limit of a test's own comes
// before it: a test is slow on a busy machine, not broken.
int timeoutMs();

// How long a test waits for something it expects: generous, as sanitizer
// builds on loaded cores are slow; a wait ends as soon as its condition holds.
// For QTRY_*_WITH_TIMEOUT and QSignalSpy::wait, whose own default is short.
// A quarter of the test's time, at least 30 s, never more than the time.
int waitMs();
inline const int kWaitMs = waitMs();

// How long the calling thread has been ready to run but waiting for a
// processor (ms): the machine's load, not anything the thread waited for.
// Subtracted from what a call took where a test bounds it.
qint64 queuedMs();

// Calls fn with the first modal widget that appears (polling the event loop)
// within timeoutMs. Use before a call that runs exec(). Gives up when the test
// function that asked has ended, so it never answers another test's modal.
void whenModal(std::function<void(QWidget *)> fn, int timeoutMs = kWaitMs);

// Waits in the event loop until pred() is true or timeoutMs passed.
bool waitFor(const std::function<bool()> &pred, int timeoutMs = kWaitMs);

// Lets the window's thread wait for a settings save as long as the test
// may take (KORVEL_TEST_MAIN does this): a test about that thread's own
// bound sets it back (WindowSaveBound).
void waitForSavesAsLongAsTheTest();
class WindowSaveBound {
public:
    WindowSaveBound();
    ~WindowSaveBound();
    WindowSaveBound(const WindowSaveBound &) = delete;
    WindowSaveBound &operator=(const WindowSaveBound &) = delete;
};

// Waits until the settings stores' saves asked for so far have ended and
// what they report has been delivered: a failure told later would meet
// whatever test runs then, with nobody to answer its message box.
bool settingsSettled();

// Delivers posted layout requests until none is left. Each nested layout
// posts its parent's request only as it settles itself, so one pass of the
// event loop is not enough before measuring what a layout made of a change.
void settleLayouts();

// Makes the disk "full" for this process at a chosen byte: while it lives,
// no regular file can grow beyond limit bytes (RLIMIT_FSIZE, with SIGXFSZ
// ignored, so the write fails with "File too large" instead of ending the
// process). Restores the old limit when it goes.
class DiskLimit {
public:
    explicit DiskLimit(qint64 limit);
    ~DiskLimit();
    DiskLimit(const DiskLimit &) = delete;
    DiskLimit &operator=(const DiskLimit &) = delete;
private:
    unsigned long long m_oldSoft = 0;
    void (*m_oldHandler)(int) = nullptr;
};

// Makes the calling thread bound by file permissions while it lives, also
// when the tests run as root: drops the capabilities that let root write
// into a read-only folder (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER)
// from the thread's effective set and raises them again when it goes. Only
// the calling thread is affected (and threads it starts meanwhile).
class FilePermissions {
public:
    FilePermissions();
    ~FilePermissions();
    FilePermissions(const FilePermissions &) = delete;
    FilePermissions &operator=(const FilePermissions &) = delete;
    // True when permissions now hold for this thread (false only when the
    // capabilities could not be dropped).
    bool enforced() const { return m_enforced; }
private:
    unsigned m_oldEffective[2] = {0, 0};
    bool m_changed = false;
    bool m_enforced = true;
};

// The id of a process of this host that has ended (and been waited for):
// a lock holder known to be dead.
qint64 endedProcess();

// The process's state as the kernel shows it ('R', 'S', 'T' stopped, 'Z'
// ended but not reaped...), 0 when it is gone.
char processState(qint64 pid);
// Whether the process has ended: gone, or a zombie no one has reaped yet
// (an orphan's new parent may take its time).
bool processEnded(qint64 pid);

// fork() for a test's own child process: the child ends with the test (a
// test killed on its time limit or by Ctrl-C leaves no child running on).
pid_t forkChild();

// A signal that stops the run (Ctrl-C, a kill) ends the test as it ends a
// plain process, with a line saying so. The test library's own handler
// allocates, and so hangs for ever a test (or a forked child of one) that
// the signal reached in the middle of an allocation. KORVEL_TEST_MAIN calls
// this before the test library would put its handler in.
void endOnStopSignals();

// A folder in memory for a test's temporaries, where a kill (not a power
// cut) is what is tried: the one the test run gives (KORVEL_MEMORY_TMP),
// else /dev/shm; empty where neither is a writable memory file system.
QString memoryFolder();

// A move with the left button held, delivered to the widget itself (the
// test library's moves only move the cursor).
void dragMove(QWidget *w, QPoint pos);

// With KORVEL_SHOTS set to a folder and a display (under Xvfb), the whole
// screen as <folder>/<name>.png, once what is shown has painted; otherwise
// nothing. For looking at a window in a state only a test can hold.
void screenshot(const QString &name);

// With KORVEL_SHOTS set to a folder, the widget as it paints now (no display
// needed) as <folder>/<name>.png; otherwise nothing.
void keepShot(QWidget *w, const QString &name);

// Shows each page of a window's page stack in turn (kept as <shots>-page-N
// with keepShot): the pages its scroll area scrolls, "page N" each, at the
// window's size.
QStringList scrollingPages(QWidget *window, const QString &shots);

// KORVEL_TEST_DRIVE_GRACE_MS=0 in the environment: every drive is met as
// one that answers after the window stopped waiting for it, as on a busy
// machine, so a test that takes an answer for given fails on every machine.
void driveGraceFromEnvironment();

}  // namespace KorvelTest

#include <QApplication>
#include <QTest>

// The body of a test program's main(), after whatever it checks first.
#define KORVEL_TEST_RUN(TestObject)                                    \
    KorvelTest::endOnStopSignals();                                    \
    KorvelTest::home();                                                \
    QApplication::setAttribute(Qt::AA_Use96Dpi, true);                 \
    QApplication app(argc, argv);                                      \
    KorvelTest::setApplicationIdentity();                              \
    KorvelTest::waitForSavesAsLongAsTheTest();                         \
    KorvelTest::driveGraceFromEnvironment();                           \
    app.setAttribute(Qt::AA_Use96Dpi, true);                           \
    TestObject tc;                                                     \
    QTEST_SET_MAIN_SOURCE_PATH                                         \
    return QTest::qExec(&tc, argc, argv);

// Like QTEST_MAIN, with the private home set up before the application.
#define KORVEL_TEST_MAIN(TestObject)                                   \
    int main(int argc, char **argv)                                    \
    {                                                                  \
        KORVEL_TEST_RUN(TestObject)                                    \
    }
