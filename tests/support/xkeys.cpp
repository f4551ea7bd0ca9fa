#include "support/xkeys.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStandardPaths>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <dlfcn.h>
#include <time.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/testkit.h"
#include "support/tickgaps.h"

namespace KorvelTest {

namespace {

qint64 monotonicNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The calling thread's wait for a processor so far, in ns.
qint64 ownQueuedNs()
{
    qint64 run = 0, queued = 0;
    return readSchedstat(ownSchedstat(), &run, &queued) ? queued : 0;
}

template <typename F>
F realFunction(const char *name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

bool startOwnDisplay(QString *why)
{
    const QString server = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (server.isEmpty()) {
        *why = QStringLiteral("Xvfb is missing (tools/deps.sh)");
        return false;
    }
    int number[2];
    if (::pipe(number) != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const QByteArray program = QFile::encodeName(server);
    const QByteArray fd = QByteArray::number(number[1]);
    const pid_t pid = forkChild();
    if (pid == 0) {
        ::close(number[0]);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0)
            ::dup2(null, STDERR_FILENO);
        // -displayfd: the server takes a free display number and writes it.
        ::execl(program.constData(), program.constData(), "-displayfd", fd.constData(), "-screen", "0",
                "1280x900x24", "-nolisten", "tcp", "-noreset", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(number[1]);
    if (pid < 0) {
        ::close(number[0]);
        *why = QStringLiteral("fork failed");
        return false;
    }
    QByteArray display;
    char c;
    while (::read(number[0], &c, 1) == 1 && c != '\n')
        display += c;
    ::close(number[0]);
    if (display.isEmpty()) {
        *why = QStringLiteral("Xvfb gave no display");
        return false;
    }
    setDisplayServer(pid);
    ::setenv("DISPLAY", (":" + display).constData(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    return true;
}

XKeyProbe::XKeyProbe(int everyMs) : m_everyMs(everyMs)
{
    m_timer.setInterval(10);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &XKeyProbe::publish);
}

XKeyProbe::~XKeyProbe()
{
    m_running = false;
    if (m_sender.joinable())
        m_sender.join();
    qApp->removeEventFilter(this);
}

bool XKeyProbe::start(QString *why)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        *why = QStringLiteral("not on an X server");
        return false;
    }
    // The key code of Shift (a key that does nothing on its own), from the
    // server's keyboard map.
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        *why = QStringLiteral("no connection to the X server");
        return false;
    }
    const xcb_setup_t *setup = xcb_get_setup(c);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t *map = xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, setup->min_keycode, quint8(count)), nullptr);
    if (map) {
        const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(map);
        for (int k = 0; k < count && !m_shift; ++k)
            for (int s = 0; s < map->keysyms_per_keycode; ++s)
                if (syms[k * map->keysyms_per_keycode + s] == 0xffe1)  // Shift_L
                    m_shift = quint8(setup->min_keycode + k);
        std::free(map);
    }
    xcb_disconnect(c);
    if (!m_shift) {
        *why = QStringLiteral("the X server's keyboard has no Shift key");
        return false;
    }
    m_sentAt.clear();
    m_samples.clear();
    m_reachedAt.clear();
    publish();
    qApp->installEventFilter(this);
    m_timer.start();
    m_running = true;
    m_sender = std::thread([this] { run(); });
    return true;
}

// On the window's thread: where a key goes now, and how busy the thread
// has been so far.
void XKeyProbe::publish()
{
    QWidget *target = QApplication::activeModalWidget();
    if (!target)
        target = QApplication::activeWindow();
    if (!target) {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowHandle() && !w->windowHandle()->transientParent())
                target = w;
    }
    m_window = target && target->windowHandle() ? quint32(target->windowHandle()->winId()) : 0;
    m_samples.append(ThreadClocks::now());
}

void XKeyProbe::run()
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    while (m_running) {
        const quint32 window = m_window;
        if (window) {
            for (const quint8 type : {quint8(XCB_KEY_PRESS), quint8(XCB_KEY_RELEASE)}) {
                xcb_key_press_event_t e;
                std::memset(&e, 0, sizeof e);
                e.response_type = type;
                e.detail = m_shift;
                e.time = XCB_CURRENT_TIME;
                e.root = root;
                e.event = window;
                e.same_screen = 1;
                xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&e));
            }
            // A reply after the keys: the server has handed them on to the
            // window's connection by then. What the server took for it, and
            // this thread's wait for a processor to read the reply, is the
            // machine's; the key is the window's from there.
            const qint64 queued = ownQueuedNs();
            std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
            const qint64 routed = monotonicNs() - (ownQueuedNs() - queued);
            std::lock_guard<std::mutex> locked(m_lock);
            m_sentAt.append(routed);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(m_everyMs));
    }
    xcb_disconnect(c);
}

bool XKeyProbe::eventFilter(QObject *watched, QEvent *event)
{
    // Once per key: as the toolkit hands it from its queue to the window,
    // which gives it to the widget with the focus at once.
    if (event->type() == QEvent::KeyPress && watched->isWindowType()
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Shift) {
        m_reachedAt.append(ThreadClocks::now());
    }
    return false;
}

const ThreadClocks &XKeyProbe::clocksAt(qint64 atNs) const
{
    // The thread's clocks at the last sample before then: what it did from
    // there on counts for the key.
    int i = 0;
    while (i + 1 < m_samples.size() && m_samples.at(i + 1).wallNs <= atNs)
        ++i;
    return m_samples.at(i);
}

void XKeyProbe::stop()
{
    if (!m_running)
        return;
    // One more key after the last: whatever was sent before it has come
    // (or gone to a window closed meanwhile) once it came.
    const int before = m_reachedAt.size();
    waitFor([&] { return m_reachedAt.size() > before + 1; }, 2000);
    m_running = false;
    m_sender.join();
    m_timer.stop();
    qApp->removeEventFilter(this);
    const ThreadClocks end = ThreadClocks::now();
    std::lock_guard<std::mutex> locked(m_lock);
    m_sentCount = m_sentAt.size();
    m_reachedCount = m_reachedAt.size();
    m_longest = 0;
    m_longestSaid = Held().describe();
    int next = 0;
    for (int i = 0; i < m_sentAt.size(); ++i) {
        const qint64 sent = m_sentAt.at(i);
        while (next < m_reachedAt.size() && m_reachedAt.at(next).wallNs < sent)
            ++next;
        const bool came = next < m_reachedAt.size();
        ThreadClocks from = clocksAt(sent);
        from.wallNs = sent;
        const Held held = (came ? m_reachedAt.at(next) : end).since(from);
        if (held.feltMs() > m_longest) {
            m_longest = held.feltMs();
            m_longestSaid = held.describe();
        }
    }
}

// ---- XInput ----

namespace {
// The test extension's one request we need (XTEST FakeInput), as its
// protocol describes it; xcb's own header for it is not installed.
xcb_extension_t xtest = {"XTEST", 0};
struct FakeInput {
    quint8 major, minor;
    quint16 length;
    quint8 type, detail;
    quint8 pad0[2];
    quint32 time, root;
    quint8 pad1[8];
    qint16 rootX, rootY;
    quint8 pad2[7];
    quint8 deviceId;
};
static_assert(sizeof(FakeInput) == 36, "FakeInput is 9 words");
}  // namespace

XInput::~XInput()
{
    if (m_c)
        xcb_disconnect(m_c);
}

bool XInput::open(QString *why)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        *why = QStringLiteral("not on an X server");
        return false;
    }
    m_c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(m_c)) {
        *why = QStringLiteral("no connection to the X server");
        return false;
    }
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(m_c, &xtest);
    if (!ext || !ext->present) {
        *why = QStringLiteral("the X server has no XTEST extension");
        return false;
    }
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    return true;
}

void XInput::fake(quint8 type, quint8 detail, qint16 x, qint16 y)
{
    FakeInput r;
    std::memset(&r, 0, sizeof r);
    r.minor = 2;  // FakeInput
    r.type = type;
    r.detail = detail;
    r.root = m_root;
    r.rootX = x;
    r.rootY = y;
    static const xcb_protocol_request_t request = {1, &xtest, 2, 1};
    struct iovec parts[3];
    parts[2].iov_base = &r;
    parts[2].iov_len = sizeof r;
    xcb_send_request(m_c, 0, parts + 2, &request);
    xcb_flush(m_c);
}

quint8 XInput::keycode(quint32 keysym)
{
    const xcb_setup_t *setup = xcb_get_setup(m_c);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    quint8 code = 0;
    xcb_get_keyboard_mapping_reply_t *map = xcb_get_keyboard_mapping_reply(
        m_c, xcb_get_keyboard_mapping(m_c, setup->min_keycode, quint8(count)), nullptr);
    if (map) {
        const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(map);
        for (int k = 0; k < count && !code; ++k)
            for (int s = 0; s < map->keysyms_per_keycode; ++s)
                if (syms[k * map->keysyms_per_keycode + s] == keysym)
                    code = quint8(setup->min_keycode + k);
        std::free(map);
    }
    return code;
}

void XInput::click(const QPoint &at)
{
    fake(XCB_MOTION_NOTIFY, 0, qint16(at.x()), qint16(at.y()));
    fake(XCB_BUTTON_PRESS, 1);
    fake(XCB_BUTTON_RELEASE, 1);
    m_pointer = at;
    m_clicked = true;
}

void XInput::key(quint32 keysym, quint32 holding)
{
    const quint8 code = keycode(keysym);
    const quint8 held = holding ? keycode(holding) : 0;
    if (held)
        fake(XCB_KEY_PRESS, held);
    fake(XCB_KEY_PRESS, code);
    fake(XCB_KEY_RELEASE, code);
    if (held)
        fake(XCB_KEY_RELEASE, held);
}

bool XInput::settle()
{
    struct Seen : QObject {
        bool key = false, moved = false;
        QPoint to;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            // As the toolkit hands them from its queue to a window.
            if (!watched->isWindowType())
                return false;
            key = key || (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Shift);
            moved = moved || (event->type() == QEvent::MouseMove && static_cast<QMouseEvent *>(event)->globalPos() == to);
            return false;
        }
    } seen;
    qApp->installEventFilter(&seen);
    key(0xffe1);  // Shift_L
    // A window manager may hold the pointer's events a moment after a click
    // (it focuses the window clicked, then lets the click go on) while keys
    // come: a move of the pointer comes after the click all the same.
    seen.moved = !m_clicked;
    if (m_clicked) {
        seen.to = m_pointer + QPoint(0, 1);
        fake(XCB_MOTION_NOTIFY, 0, qint16(seen.to.x()), qint16(seen.to.y()));
        m_clicked = false;
    }
    const bool came = waitFor([&] { return seen.key && seen.moved; });
    qApp->removeEventFilter(&seen);
    return came;
}

QString XKeyProbe::describe() const
{
    return QStringLiteral("longest %1 ms for a key to reach a widget: %2; %3 of %4 keys came")
        .arg(m_longest)
        .arg(m_longestSaid)
        .arg(m_reachedCount)
        .arg(m_sentCount);
}

}  // namespace KorvelTest

// The X library's waits for a reply, wrapped so that the X server's own
// time on a reply is not taken for a held window. The test programs that
// link this export them (tests/support/CMakeLists.txt), so Qt's platform
// plugin and the X libraries call these.
extern "C" {

__attribute__((visibility("default"))) void *xcb_wait_for_reply(xcb_connection_t *c, unsigned int request,
                                                                xcb_generic_error_t **e)
{
    using Real = void *(*)(xcb_connection_t *, unsigned int, xcb_generic_error_t **);
    static const Real real = KorvelTest::realFunction<Real>("xcb_wait_for_reply");
    const KorvelTest::DisplayWait wait;
    return real(c, request, e);
}

__attribute__((visibility("default"))) void *xcb_wait_for_reply64(xcb_connection_t *c, uint64_t request,
                                                                  xcb_generic_error_t **e)
{
    using Real = void *(*)(xcb_connection_t *, uint64_t, xcb_generic_error_t **);
    static const Real real = KorvelTest::realFunction<Real>("xcb_wait_for_reply64");
    const KorvelTest::DisplayWait wait;
    return real(c, request, e);
}

__attribute__((visibility("default"))) xcb_generic_error_t *xcb_request_check(xcb_connection_t *c,
                                                                              xcb_void_cookie_t cookie)
{
    using Real = xcb_generic_error_t *(*)(xcb_connection_t *, xcb_void_cookie_t);
    static const Real real = KorvelTest::realFunction<Real>("xcb_request_check");
    const KorvelTest::DisplayWait wait;
    return real(c, cookie);
}

}  // extern "C"
