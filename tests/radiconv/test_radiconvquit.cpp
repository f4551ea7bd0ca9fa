// The real Radiconv on an X server of the test's own, quit (its window
// closed as a window manager closes it) while its work waits on the kit's
// exFAT stick whose driver is stopped: the program ends all the same,
// while the stick still does not answer, and exits normally.
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <xcb/xcb.h>

#include "support/aragen.h"
#include "support/exfatmount.h"
#include "support/processend.h"
#include "support/testkit.h"
#include "support/xkeys.h"

namespace {

QByteArray ara(int seed)
{
    AraGen::FrameParams params;
    params.width = 32;
    params.height = 24;
    return AraGen::araFile(params, AraGen::scene(32, 24, seed));
}

// The top-level window of that title on the test's display; 0 while there
// is none shown.
quint32 windowNamed(const QString &title)
{
    QProcess info;
    info.start("xwininfo", {"-name", title});
    if (!info.waitForFinished(KorvelTest::kWaitMs) || info.exitCode() != 0)
        return 0;
    const QString text = QString::fromUtf8(info.readAllStandardOutput());
    if (!text.contains("IsViewable"))
        return 0;
    const QRegularExpressionMatch m = QRegularExpression("Window id: (0x[0-9a-fA-F]+)").match(text);
    return m.hasMatch() ? m.captured(1).toUInt(nullptr, 16) : 0;
}

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
}

// As a window manager's close button does: WM_DELETE_WINDOW to the window.
bool askToClose(quint32 window)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    xcb_client_message_event_t e = {};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = window;
    e.type = atom(c, "WM_PROTOCOLS");
    e.data.data32[0] = atom(c, "WM_DELETE_WINDOW");
    e.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&e));
    const bool sent = xcb_flush(c) > 0;
    xcb_disconnect(c);
    return sent;
}

}  // namespace

class TestRadiconvQuit : public QObject {
    Q_OBJECT

private slots:
    // The folder given on the command line lies on the stick, stopped
    // before the program reads it: its read waits on the drive's thread.
    void quitsWhileAFolderReadWaits()
    {
        KorvelTest::ExfatMount stick(QStringLiteral("16M"));
        if (stick.path().isEmpty())
            QSKIP(qPrintable(stick.reason()));
        QVERIFY(QDir().mkpath(stick.path() + "/in"));
        QVERIFY(AraGen::writeFile(stick.path() + "/in/g1.ara", ara(1)));
        QTemporaryDir home;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.path() + "/.config");
        env.insert("XDG_DATA_HOME", home.path() + "/.local/share");
        env.insert("XDG_CACHE_HOME", home.path() + "/.cache");
        env.insert("XDG_RUNTIME_DIR", KorvelTest::home()->path() + "/.runtime");
        env.insert("QT_QPA_PLATFORM", "xcb");
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        auto going = qScopeGuard([&] {
            stick.continueDriver();
            if (child.state() != QProcess::NotRunning) {
                child.kill();
                child.waitForFinished(KorvelTest::kWaitMs);
            }
        });
        // Continued by the kit well after the program's time to end at the latest.
        QVERIFY2(stick.stopDriver(4 * KorvelTest::kWaitMs), qPrintable(stick.reason()));
        child.start(KorvelTest::binaryPath("bin/Radiconv"), {stick.path() + "/in"});
        QByteArray said;
        quint32 window = 0;
        QVERIFY2(KorvelTest::waitFor([&] {
                     said += child.readAll();
                     window = windowNamed("Korvel Radiconv");
                     return window != 0 || child.state() == QProcess::NotRunning;
                 }) && window != 0,
                 said.constData());
        // However long the start took: stopped well past the program's end.
        stick.holdStopped(2 * KorvelTest::kWaitMs);
        QVERIFY(askToClose(window));
        const bool endedStopped = KorvelTest::waitFor([&child] { return KorvelTest::processEnded(child); }) && stick.driverStopped();
        stick.continueDriver();
        QVERIFY(child.waitForFinished(KorvelTest::kWaitMs));
        said += child.readAll();
        QVERIFY2(endedStopped, said.constData());
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QVERIFY2(said.contains("[DriveWork] a drive does not answer; its work is left behind at exit"),
                 said.constData());
    }
};

KORVEL_TEST_MAIN_ON_X(TestRadiconvQuit)
#include "test_radiconvquit.moc"
