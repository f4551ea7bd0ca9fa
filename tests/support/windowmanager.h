#pragma once
// A window manager on an X server of the test's own (beside xkeys' server),
// for what only a desktop with frames, raising and focus shows.
#include <QProcess>
#include <QString>

namespace KorvelTest {

// Starts the window manager wm ("openbox") on display with its own settings
// only (home as its HOME, none of the user's) and waits until it is up: it
// named itself on the root window (_NET_SUPPORTING_WM_CHECK). False, with
// why, when it or xprop is missing, or it does not start or ends.
bool startWindowManager(QProcess &process, const QString &wm, const QString &display, const QString &home,
                        QString *why);

}  // namespace KorvelTest
