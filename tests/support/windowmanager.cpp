/*
 * Starts a window manager on a given X display and waits until it has announced itself on the root
 * window. startWindowManager checks that the manager and xprop are on PATH, launches the manager,
 * then polls rootHas until the property shows or the process ends. rootHas runs xprop against that
 * display. Any failure returns false with the reason in why.
 */
#include "support/windowmanager.h"

#include <QProcessEnvironment>
#include <QStandardPaths>

#include "support/testkit.h"

namespace KorvelTest {

namespace {

// Whether the root window of display holds that property.
bool rootHas(const QString &display, const QString &property)
{
    // True only when xprop exits normally with code 0 and its output lacks "not found", so a
    // timeout or a failed xprop counts as absent.
    QProcess prop;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    prop.setProcessEnvironment(env);
    prop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), property});
    return prop.waitForFinished(kWaitMs) && prop.exitStatus() == QProcess::NormalExit && prop.exitCode() == 0
           && !prop.readAllStandardOutput().contains("not found");
}

}  // namespace

bool startWindowManager(QProcess &process, const QString &wm, const QString &display, const QString &home,
                        QString *why)
{
    for (const QString &tool : {wm, QStringLiteral("xprop")})
        if (QStandardPaths::findExecutable(tool).isEmpty()) {
            *why = tool + QStringLiteral(" is missing (tools/deps.sh)");
            return false;
        }
    // Built empty rather than from the system environment, so the manager sees only PATH, the
    // given display and the given home.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("HOME"), home);
    process.setProcessEnvironment(env);
    process.start(wm, {QStringLiteral("--sm-disable")});
    if (!process.waitForStarted(kWaitMs)) {
        *why = wm + QStringLiteral(": ") + process.errorString();
        return false;
    }
    // Also stops when the process ends, so a manager that crashes is not waited on for the whole
    // timeout.
    waitFor([&] {
        return rootHas(display, QStringLiteral("_NET_SUPPORTING_WM_CHECK")) || process.state() == QProcess::NotRunning;
    });
    if (process.state() != QProcess::Running) {
        *why = QStringLiteral("%1 on %2 ended (%3, %4): %5")
                   .arg(wm, display)
                   .arg(process.exitCode())
                   .arg(process.errorString(), QString::fromUtf8(process.readAllStandardError()));
        return false;
    }
    return true;
}

}  // namespace KorvelTest
