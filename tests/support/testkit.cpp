/*
 * Test support for the program's Qt test suite. It finds the CMake build and source folders above
 * the running test binary and splits data rows and test functions across shards named in an
 * environment variable. It also builds an isolated home whose XDG folders and outside addresses
 * stay on this machine. Scripted prompt answers, a loopback HTTP server, a URL catcher and
 * modal-widget polling let tests drive dialogs and network code with no user and no network. Other
 * helpers wait on settings saves and layouts, take screenshots, and use Linux process,
 * resource-limit and capability calls. Most settings are read once into function-local statics, so
 * the environment must be set before the first query.
 */
#include "support/testkit.h"
#include "support/tickgaps.h"

#include "core/drive/drivework.h"

#include "settings/settingsformat.h"
#include "settings/settingsstore.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMouseEvent>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/magic.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace KorvelTest {

namespace {
// binary is the first folder above the executable that holds a readable CMakeCache.txt; source is
// the CMAKE_HOME_DIRECTORY value read from that cache.
struct BuildFolders {
    QString binary;
    QString source;
};

const BuildFolders &buildFolders()
{
    // Computed once. The walk stops at the first cache that opens, even if it lacks the key, so a
    // nested build folder hides any cache above it; a missing cache or key ends the program
    // through qFatal.
    static const BuildFolders folders = [] {
        BuildFolders f;
        // /proc/self/exe resolves to the real executable, and section('/', 0, -2) drops its file
        // name, e.g. /b/tests/unit_x gives /b/tests.
        QDir dir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section('/', 0, -2);
        do {
            QFile cache(dir.filePath(QStringLiteral("CMakeCache.txt")));
            if (cache.open(QIODevice::ReadOnly)) {
                f.binary = dir.absolutePath();
                const QByteArray key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
                for (const QByteArray &line : cache.readAll().split('\n')) {
                    // If the key appears on several lines, the last one wins.
                    if (line.startsWith(key))
                        f.source = QFile::decodeName(line.mid(key.size()).trimmed());
                }
                break;
            }
        } while (dir.cdUp());
        if (f.binary.isEmpty() || f.source.isEmpty())
            qFatal("No CMake build folder above this test program");
        return f;
    }();
    return folders;
}

// index counts from 0 here, while the environment variable counts from 1.
struct Shard {
    int index = 0;  // from 0
    int count = 1;
};

Shard shard()
{
    static const Shard s = [] {
        Shard s;
        // KORVEL_TEST_SHARD has the form "i/n" with i from 1, so "2/3" gives index 1 and count 3.
        // Any malformed or out-of-range value falls back to shard 0 of 1, in which every row and
        // function runs.
        const QList<QByteArray> parts = qgetenv("KORVEL_TEST_SHARD").split('/');
        bool okIndex = false, okCount = false;
        if (parts.size() == 2) {
            s.index = parts[0].toInt(&okIndex) - 1;
            s.count = parts[1].toInt(&okCount);
        }
        if (!okIndex || !okCount || s.count < 1 || s.index < 0 || s.index >= s.count)
            s = Shard();
        return s;
    }();
    return s;
}
}  // namespace

int timeoutMs()
{
    // KORVEL_TEST_TIMEOUT is read once, in seconds; when it is unset, not a number, zero or
    // negative, the timeout is 300 s.
    static const int ms = [] {
        bool ok = false;
        const int seconds = qEnvironmentVariableIntValue("KORVEL_TEST_TIMEOUT", &ok);
        return ok && seconds > 0 ? seconds * 1000 : 300 * 1000;
    }();
    return ms;
}

// A quarter of the timeout, at least 30 s and never above the timeout: 300 s gives 75 s, 60 s
// gives 30 s, and 20 s gives 20 s.
int waitMs() { return qMin(timeoutMs(), qMax(30000, timeoutMs() / 4)); }

// Row r belongs to the shard whose index is r mod count; with 3 shards, rows 1, 4 and 7 go to
// index 1.
bool ownsRow(int row) { return row % shard().count == shard().index; }
bool firstShard() { return shard().index == 0; }
int shardCount() { return shard().count; }

bool ownsFunction()
{
    // FNV-1a: the same part for a name in every run (qHash is seeded).
    quint32 h = 2166136261u;
    for (const char *c = QTest::currentTestFunction(); c && *c; ++c)
        h = (h ^ quint8(*c)) * 16777619u;
    // The hash modulo the count picks the shard, so with the same count a function lands in the
    // same shard on every run. A null function name hashes to the starting value.
    return int(h % quint32(shard().count)) == shard().index;
}

// The parts are joined with one slash; relative is used as given.
QString sourcePath(const QString &relative) { return buildFolders().source + '/' + relative; }
QString binaryPath(const QString &relative) { return buildFolders().binary + '/' + relative; }

// Named after the test program, so a home left behind (a process killed
// before it could remove it) says whose it was.
TestHome::TestHome()
    : m_dir(QDir::tempPath() + QLatin1Char('/') + QString::fromLocal8Bit(program_invocation_short_name)
            + QStringLiteral("-home-XXXXXX"))
{
    const QString p = m_dir.path();
    // The environment is process-wide, so QStandardPaths and the settings store in this process
    // resolve inside the new folder from here on.
    qputenv("HOME", p.toUtf8());
    qputenv("XDG_CONFIG_HOME", (p + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", (p + "/.local/share").toUtf8());
    qputenv("XDG_CACHE_HOME", (p + "/.cache").toUtf8());
    qputenv("XDG_DOCUMENTS_DIR", (p + "/Documents").toUtf8());
    QDir(p).mkpath(".config");
    QDir(p).mkpath(".local/share");
    QDir(p).mkpath("Documents");
    // The runtime folder is made owner-only, because Qt's QStandardPaths warns when
    // XDG_RUNTIME_DIR has wider permissions.
    QDir(p).mkpath(".runtime");
    QFile::setPermissions(p + "/.runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                               | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", (p + "/.runtime").toUtf8());
    // Called last, so its defaults fill only variables that are still empty.
    keepAddressesLocal();
}

// The value is passed to DriveWork::setGraceMs whenever it parses as an integer, 0 included;
// otherwise the grace stays as it was.
void driveGraceFromEnvironment()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("KORVEL_TEST_DRIVE_GRACE_MS", &ok);
    if (ok)
        DriveWork::setGraceMs(ms);
}

void TestHome::keepAddressesLocal()
{
    // No test reaches beyond this machine, also when run by hand outside
    // CTest: every outside address points at the discard port of loopback
    // (nothing listens there), the internet probe stays quiet. A test that
    // needs one points it at its own loopback server.
    static const struct {
        const char *variable;
        const char *value;
    } local[] = {
        {"KORVEL_PROBE_URL", "off"},
        {"KORVEL_UPDATE_URL", "http://127.0.0.1:9/"},
        {"KORVEL_MANUAL_URL", "http://127.0.0.1:9/manual/"},
        {"KORVEL_DOWNLOAD_URL", "http://127.0.0.1:9/download/"},
        {"KORVEL_FEEDBACK_MAIL", "feedback@localhost"},
        {"KORVEL_AIRCRAFT_HOST", "127.0.0.1"},
        {"KORVEL_AIRCRAFT_PORT", "9"},
        {"KORVEL_OPENLAYERS_BASE", "http://127.0.0.1:9/openlayers/"},
        {"KORVEL_MAPBOX_GL_BASE", "http://127.0.0.1:9/mapbox-gl/"},
        {"KORVEL_MAPBOX_GEOCODER_BASE", "http://127.0.0.1:9/mapbox-gl-geocoder/"},
    };
    // A value the caller already set, such as one pointing at a test's own server, is kept.
    for (const auto &a : local) {
        if (qEnvironmentVariableIsEmpty(a.variable))
            qputenv(a.variable, a.value);
    }
}

QString TestHome::documents() const { return m_dir.path() + "/Documents"; }
QString TestHome::appData() const
{
    // Resolves from the XDG_DATA_HOME set above plus the organization and application names, so it
    // depends on setApplicationIdentity having run.
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

TestHome *home()
{
    // Exactly one home per process, made at the first call; its environment changes take effect
    // only then, so call it before anything reads HOME or the XDG paths.
    static TestHome h;
    return &h;
}

void setApplicationIdentity()
{
    // This organization name must match the literal in settingsFile, since both build the same
    // settings paths.
    QCoreApplication::setOrganizationName(QStringLiteral("Brisolan Technologies"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("brisolan.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Korvel Tarvendel"));
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    // A missing file and an empty file both give an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool putFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // Truncates the file; true only when every byte was written.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QString settingsFile(const QString &homePath, const QString &application)
{
    // An empty homePath asks the store for the path in the current home. Otherwise the path is
    // built by hand, e.g. "/tmp/h" and "App" give "/tmp/h/.config/Brisolan
    // Technologies/App.settings".
    if (homePath.isEmpty())
        return SettingsStore::pathFor(QStringLiteral("Brisolan Technologies"), application);
    return homePath + "/.config/Brisolan Technologies/" + application + ".settings";
}

void writeSettings(const QString &file, const QVariantMap &values)
{
    // Removed first, so keys absent from values do not survive from an earlier file.
    QFile::remove(file);
    // The store makes its folder only below the home folder: a test writes
    // the store of another home too.
    QDir().mkpath(QFileInfo(file).absolutePath());
    SettingsStore store(file);
    for (auto it = values.begin(); it != values.end(); ++it)
        store.setValue(it.key(), it.value());
    // A failed sync only warns; the function returns nothing the caller could check.
    if (!store.sync())
        qWarning() << "could not write" << file;
}

QVariantMap storedSettings(const QString &file)
{
    // Decodes the bytes on disk rather than asking a live store; a missing file decodes from
    // fileBytes' empty array.
    return SettingsFormat::decode(fileBytes(file)).values;
}

// ---- PromptScript ----
PromptScript::PromptScript()
{
    // Every prompt now goes to answer(). A second script replaces the first's responder, and
    // destroying either one leaves no responder.
    Prompt::setResponder([this](const Prompt::Request &rq) { return answer(rq); });
}
PromptScript::~PromptScript() { Prompt::setResponder(nullptr); }

PromptScript &PromptScript::handler(std::function<Prompt::Answer(const Prompt::Request &)> fn)
{
    // Handlers are used in the order they were queued, one per prompt; each builder returns *this
    // so calls chain.
    m_queue << std::move(fn);
    return *this;
}
PromptScript &PromptScript::button(int b)
{
    return handler([b](const Prompt::Request &) {
        Prompt::Answer a;
        a.button = b;
        return a;
    });
}
PromptScript &PromptScript::extraButton(int index) { return button(Prompt::extra(index)); }
PromptScript &PromptScript::paths(const QStringList &p)
{
    return handler([p](const Prompt::Request &) {
        Prompt::Answer a;
        a.paths = p;
        return a;
    });
}
PromptScript &PromptScript::path(const QString &p) { return paths(QStringList{p}); }
// path() and cancel() are paths() with one entry and with none.
PromptScript &PromptScript::cancel() { return paths(QStringList()); }

QStringList PromptScript::texts() const
{
    QStringList t;
    // Holds the text of every request seen, in order, whether a queued handler or the default
    // answered it.
    for (const auto &r : m_requests)
        t << r.text;
    return t;
}

PromptScript &PromptScript::shownExtraButton(int index, const QString &name)
{
    // Answers with extra button index. Only when KORVEL_SHOTS is set on the xcb platform does it
    // show the real box: it clears the responder, asks whenModal to screenshot the box and click
    // the matching button, calls Prompt::ask, then reinstalls the usual responder.
    return handler([this, index, name](const Prompt::Request &rq) {
        Prompt::Answer a;
        a.button = Prompt::extra(index);
        if (qEnvironmentVariable("KORVEL_SHOTS").isEmpty() || QGuiApplication::platformName() != "xcb")
            return a;
        // The box itself, as the program shows it, then its button.
        Prompt::setResponder(nullptr);
        whenModal([index, name, rq](QWidget *box) {
            // Taken by a process of its own while this thread goes on: a
            // test may measure the window's thread meanwhile.
            const QString dir = qEnvironmentVariable("KORVEL_SHOTS");
            QDir().mkpath(dir);
            // Takes the whole X root window with the import tool; waitFor processes events until
            // that process exits.
            if (QTest::qWaitForWindowExposed(box)) {
                QProcess import;
                import.start(QStringLiteral("import"), {"-window", "root", dir + "/" + name + ".png"});
                waitFor([&import] { return import.state() == QProcess::NotRunning; });
            }
            for (QAbstractButton *b : box->findChildren<QAbstractButton *>()) {
                // The button is found by its text, matched to the request's extraButtons entry; if
                // none matches, nothing is clicked.
                if (b->text() == rq.extraButtons.value(index)) {
                    b->click();
                    return;
                }
            }
        });
        a.button = Prompt::ask(rq);
        Prompt::setResponder([this](const Prompt::Request &r) { return answer(r); });
        return a;
    });
}

Prompt::Answer PromptScript::answer(const Prompt::Request &rq)
{
    m_requests << rq;
    // The first queued handler takes the request. With the queue empty, a Message gets its default
    // extra button when defaultExtra >= 0, otherwise its default button; any other kind gets a
    // default-constructed Answer.
    if (!m_queue.isEmpty())
        return m_queue.takeFirst()(rq);
    Prompt::Answer a;
    if (rq.kind == Prompt::Request::Message) {
        if (rq.defaultExtra >= 0)
            a.button = Prompt::extra(rq.defaultExtra);
        else
            a.button = rq.defaultButton;
    }
    return a;
}

// ---- HttpServer ----
HttpServer::HttpServer(QObject *parent) : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *s = m_server->nextPendingConnection()) {
            // Each socket feeds handle() and deletes itself once disconnected.
            connect(s, &QTcpSocket::readyRead, this, [this, s] { handle(s); });
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    });
}
HttpServer::~HttpServer() = default;

// Port 0 lets the system choose a free loopback port; port() and url() report it only after listen
// succeeds.
bool HttpServer::listen() { return m_server->listen(QHostAddress::LocalHost, 0); }
quint16 HttpServer::port() const { return m_server->serverPort(); }
QUrl HttpServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}
// A later route for the same path replaces the earlier one.
void HttpServer::route(const QString &path, const Reply &reply) { m_routes.insert(path, reply); }
void HttpServer::route(const QString &path, int status, const QByteArray &body)
{
    Reply r;
    r.status = status;
    r.body = body;
    route(path, r);
}

void HttpServer::handle(QTcpSocket *s)
{
    // Bytes arrive in pieces and are kept in the socket's "buf" property until a blank line ends
    // the headers; any request body is ignored.
    QByteArray buf = s->property("buf").toByteArray() + s->readAll();
    const int end = buf.indexOf("\r\n\r\n");
    if (end < 0) {
        s->setProperty("buf", buf);
        return;
    }
    s->setProperty("buf", QByteArray());
    // In a request line such as "GET /x?q=1 HTTP/1.1", the second field, query included, is the
    // path; a line with no space gives an empty path.
    const QList<QByteArray> first = buf.left(buf.indexOf("\r\n")).split(' ');
    const QString path = first.size() > 1 ? QString::fromLatin1(first.at(1)) : QString();
    // Every path is recorded, including unrouted ones, which get m_fallback.
    m_requested << path;
    const Reply r = m_routes.value(path, m_fallback);
    // The Reply is captured by value, so a delayed answer uses the route as it stood when the
    // request arrived.
    auto send = [s, r] {
        if (r.hangUp) {
            s->abort();
            return;
        }
        // The status text is a fixed placeholder; "Connection: close" and the disconnect end the
        // connection after one reply.
        QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + " X\r\n";
        out += "Content-Type: " + r.contentType + "\r\n";
        out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
        out += "Connection: close\r\n\r\n";
        out += r.body;
        s->write(out);
        s->disconnectFromHost();
    };
    if (r.delayMs > 0)
        QTimer::singleShot(r.delayMs, s, send);
    else
        send();
}

// ---- UrlCatcher ----
static const char *const kSchemes[] = {"http", "https", "mailto", "file"};
UrlCatcher::UrlCatcher(QObject *parent) : QObject(parent)
{
    // While this object lives, QDesktopServices::openUrl on these schemes calls its open slot
    // instead of starting another program.
    for (const char *s : kSchemes)
        QDesktopServices::setUrlHandler(QString::fromLatin1(s), this, "open");
}
UrlCatcher::~UrlCatcher()
{
    // Unsets all four schemes, even if another handler took one of them meanwhile.
    for (const char *s : kSchemes)
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(s));
}

// ---- modal helpers ----
namespace {
// The test function and data row now running.
QByteArray currentTest()
{
    // Gives e.g. "saves/empty", which tells whether the test that asked is still the one running.
    return QByteArray(QTest::currentTestFunction()) + '/' + QByteArray(QTest::currentDataTag());
}
}  // namespace

void whenModal(std::function<void(QWidget *)> fn, int timeoutMs)
{
    // The timer belongs to qApp, so the poll outlives the caller. It fires only while events are
    // processed, e.g. inside the modal's own loop, and checks every 20 ms.
    auto *timer = new QTimer(qApp);
    auto *clock = new QElapsedTimer;
    clock->start();
    const QByteArray asker = currentTest();
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, clock, fn, timeoutMs, asker] {
        QWidget *w = QApplication::activeModalWidget();
        // The test check comes first, so a modal shown by a later test never reaches fn. In each
        // ending branch the timer and clock are freed, and fn runs after that, so it may spin the
        // event loop without the poll firing again.
        if (asker != currentTest()) {
            timer->stop();
            timer->deleteLater();
            delete clock;
            qWarning("whenModal: the test that waited for a modal widget has ended");
        } else if (w) {
            timer->stop();
            timer->deleteLater();
            delete clock;
            fn(w);
        } else if (clock->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
            delete clock;
            qWarning("whenModal: no modal widget appeared");
        }
    });
    timer->start();
}

qint64 queuedMs()
{
    qint64 run = 0, queued = 0;
    // readSchedstat's queued figure is divided by 1 000 000 to give milliseconds; 0 when it cannot
    // be read.
    return readSchedstat(ownSchedstat(), &run, &queued) ? queued / 1000000 : 0;
}

bool waitFor(const std::function<bool()> &pred, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    // pred is checked first, so a true pred returns at once without processing events; false only
    // after a failed check past timeoutMs.
    while (!pred()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QTest::qWait(10);  // a poll: the loop ends as soon as pred() holds
    }
    return true;
}

// GUI-thread waits for store saves may now last as long as the whole test.
void waitForSavesAsLongAsTheTest() { SettingsStore::setGuiWaitMs(timeoutMs()); }

// For its lifetime the store's own GuiWaitMs bound is in force; afterwards the test-long wait
// returns, whatever was set before.
WindowSaveBound::WindowSaveBound() { SettingsStore::setGuiWaitMs(SettingsStore::GuiWaitMs); }
WindowSaveBound::~WindowSaveBound() { waitForSavesAsLongAsTheTest(); }

bool settingsSettled()
{
    // A change starts a store's save from a zero timer, and a failure is
    // posted before the save counts as ended.
    QCoreApplication::processEvents();
    // False when a save is still pending after waitFor's default timeout.
    const bool ended = waitFor([] { return !SettingsStore::anySavePending(); });
    QCoreApplication::processEvents();
    return ended;
}

namespace {
class LayoutRequestCounter : public QObject {
public:
    int seen = 0;
    // Counts LayoutRequest events passing through the application-wide filter, never stopping
    // them.
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::LayoutRequest)
            ++seen;
        return false;
    }
};
}  // namespace

void settleLayouts()
{
    LayoutRequestCounter counter;
    qApp->installEventFilter(&counter);
    // A request delivered here may post the next one up the tree; stop once
    // a pass delivers none. The bound only guards against a layout loop.
    for (int pass = 0; pass < 100; ++pass) {
        counter.seen = 0;
        // Delivers pending layout requests now, rather than whenever the event loop gets to them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (counter.seen == 0)
            break;
    }
    qApp->removeEventFilter(&counter);
}

void screenshot(const QString &name)
{
    const QString dir = qEnvironmentVariable("KORVEL_SHOTS");
    // Needs KORVEL_SHOTS, a DISPLAY and the xcb platform; execute blocks until import exits.
    if (dir.isEmpty() || qEnvironmentVariable("DISPLAY").isEmpty() || QGuiApplication::platformName() != "xcb")
        return;
    QDir().mkpath(dir);
    QTest::qWait(300);  // painted and flushed to the X server
    QProcess::execute(QStringLiteral("import"), {"-window", "root", dir + "/" + name + ".png"});
}

void keepShot(QWidget *w, const QString &name)
{
    const QString dir = qEnvironmentVariable("KORVEL_SHOTS");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    // Grabs only the widget, so it works on any platform; e.g. name "main" writes <dir>/main.png.
    w->grab().save(dir + "/" + name + ".png");
}

QStringList scrollingPages(QWidget *window, const QString &shots)
{
    QStringList scrolling;
    auto *pages = window->findChild<QStackedWidget *>();
    // The stack's grandparent must be the scroll area, since its viewport sits between them.
    auto *area = pages ? qobject_cast<QScrollArea *>(pages->parentWidget()->parentWidget()) : nullptr;
    if (!area)
        return {QStringLiteral("no pages in a scroll area")};
    // Each page is shown and saved as "<shots>-page-<i>"; pages showing either scroll bar are
    // listed, so an empty list means every page fits. The stack is left on the last page.
    for (int i = 0; i < pages->count(); ++i) {
        pages->setCurrentIndex(i);
        QApplication::processEvents();
        keepShot(window, QStringLiteral("%1-page-%2").arg(shots).arg(i));
        if (area->verticalScrollBar()->isVisible() || area->horizontalScrollBar()->isVisible())
            scrolling << QStringLiteral("page %1").arg(i);
    }
    return scrolling;
}

void dragMove(QWidget *w, QPoint pos)
{
    // A move with the left button held and none changing, as in the middle of a drag; pos is in
    // w's coordinates.
    QMouseEvent e(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

DiskLimit::DiskLimit(qint64 limit)
{
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the test.
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit rl{};
    getrlimit(RLIMIT_FSIZE, &rl);
    m_oldSoft = rl.rlim_cur;
    rl.rlim_cur = rlim_t(limit);
    // Only the soft limit changes; it fails when limit exceeds the hard limit.
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0)
        qFatal("DiskLimit: setrlimit failed");
}

DiskLimit::~DiskLimit()
{
    rlimit rl{};
    getrlimit(RLIMIT_FSIZE, &rl);
    // The limit is restored before the old handler, so no write between them can be killed by the
    // signal.
    rl.rlim_cur = rlim_t(m_oldSoft);
    setrlimit(RLIMIT_FSIZE, &rl);
    std::signal(SIGXFSZ, m_oldHandler);
}

namespace {
bool capabilities(__user_cap_data_struct data[2], bool set)
{
    // Version 3 uses two 32-bit data words; pid 0 means the calling process.
    __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(set ? SYS_capset : SYS_capget, &head, data) == 0;
}
}  // namespace

FilePermissions::FilePermissions()
{
    __user_cap_data_struct data[2] = {};
    if (!capabilities(data, false)) {
        // Capabilities unreadable: file modes are assumed to hold only for a non-root user.
        m_enforced = ::geteuid() != 0;
        return;
    }
    m_oldEffective[0] = data[0].effective;
    m_oldEffective[1] = data[1].effective;
    // These three let a process ignore file modes and ownership; all are below 32, so they sit in
    // the first word.
    const unsigned drop = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);
    // None is effective: nothing to drop, and the members keep their initial values.
    if (!(data[0].effective & drop))
        return;
    data[0].effective &= ~drop;
    m_changed = capabilities(data, true);
    m_enforced = m_changed;
}

FilePermissions::~FilePermissions()
{
    if (!m_changed)
        return;
    __user_cap_data_struct data[2] = {};
    // Re-reads the current sets, so only the effective words change on the way back.
    if (!capabilities(data, false))
        return;
    data[0].effective = m_oldEffective[0];
    data[1].effective = m_oldEffective[1];
    capabilities(data, true);
}

char processState(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // The name in parentheses may hold anything; the state follows the last.
    const QByteArray line = stat.readAll();
    const int paren = line.lastIndexOf(')');
    // A line like "42 (a) b) R 1" has its state two bytes after the last ')', here 'R'; 0 when the
    // file is unreadable or too short.
    return paren < 0 || paren + 2 >= line.size() ? 0 : line.at(paren + 2);
}

bool processEnded(qint64 pid)
{
    const char state = processState(pid);
    // No stat entry, a zombie or a dead task all count as ended.
    return state == 0 || state == 'Z' || state == 'X';
}

pid_t forkChild()
{
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)  // the test ended before the line above
            ::_exit(127);
    }
    return pid;
}

namespace {

// Only what a signal handler may call: the signal may have come in the
// middle of an allocation.
void stopped(int sig)
{
    char text[40] = "test stopped by signal ";
    size_t length = sizeof "test stopped by signal " - 1;
    char digits[4];
    int count = 0;
    // Digits are taken least significant first, then copied back reversed: 15 gives "51", written
    // as "15".
    for (int n = sig; n > 0 && count < 4; n /= 10)
        digits[count++] = char('0' + n % 10);
    while (count > 0)
        text[length++] = digits[--count];
    text[length++] = '\n';
    (void)!::write(STDERR_FILENO, text, length);
    ::raise(sig);  // as the default, once this returns
}

}  // namespace

void endOnStopSignals()
{
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction old = {};
        // A handler of SIG_IGN is checked only without SA_SIGINFO, since the union then holds
        // sa_handler; a failed query also skips the signal, and any other handler is replaced.
        if (::sigaction(sig, nullptr, &old) != 0 || (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN))
            continue;  // ignored by whoever started the test: stays so
        struct sigaction act = {};
        act.sa_handler = stopped;
        sigemptyset(&act.sa_mask);
        // SA_RESETHAND restores the default action before stopped runs, which its raise relies on.
        act.sa_flags = SA_RESETHAND;
        (void)::sigaction(sig, &act, nullptr);
    }
}

QString memoryFolder()
{
    const auto usable = [](const QString &dir) {
        struct statfs fs;
        const QByteArray path = QFile::encodeName(dir);
        // Usable means non-empty, on tmpfs and writable; KORVEL_MEMORY_TMP is tried first, then
        // /dev/shm, else an empty string.
        return !dir.isEmpty() && ::statfs(path.constData(), &fs) == 0 && fs.f_type == TMPFS_MAGIC
               && ::access(path.constData(), W_OK) == 0;
    };
    const QString given = qEnvironmentVariable("KORVEL_MEMORY_TMP");
    if (usable(given))
        return given;
    return usable(QStringLiteral("/dev/shm")) ? QStringLiteral("/dev/shm") : QString();
}

qint64 endedProcess()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

}  // namespace KorvelTest
