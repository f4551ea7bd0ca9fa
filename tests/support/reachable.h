#pragma once
// Whether a window is usable on a small screen: every control it shows (a
// button, field, box, list, tab bar, slider, map) and every text can be brought
// whole into view through the scroll areas it lies in, inside the window,
// at no less than the size it needs, and not under another one.
#include <QSize>
#include <QStringList>

class QWidget;

namespace KorvelTest {

// A 1024 x 768 screen at scale factor 2 (512 x 384 of the program's
// pixels), less a window manager's title bar and frame.
constexpr QSize kSmallRoom(512, 360);

// Fits window into room as the program's screen fit does and shows it;
// false when it was not exposed.
bool showInRoom(QWidget *window, const QSize &room = kSmallRoom);

// What keeps the controls and texts of window from being reached as it
// stands now, one line each; empty when all can be. Scrolls its scroll
// areas to look.
QStringList unreachable(QWidget *window);

// The same with each page of each tab widget and page stack in it shown
// in turn (those in its pages too), each line led by the page it was seen
// on. With KORVEL_SHOTS set, each page is kept there as a picture named
// shots and the page (the screen where there is one).
QStringList unreachableOnEveryPage(QWidget *window, const QString &shots = QString());

}  // namespace KorvelTest
