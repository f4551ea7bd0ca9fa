#pragma once
// Keeps every window of a program within the screen it opens on, whatever
// the screen's size and scale factor: as a window is shown, a minimum (or
// fixed) size larger than the screen's free area is lowered to that area,
// and a window larger than it is made smaller and, where it was placed,
// moved onto it. The window manager's frame counts: until a window has its
// own, a title bar's height is assumed, and it is fitted again once the
// frame came. A minimum lowered so goes down to what the content needs,
// never to the whole screen. Its content may then get less room than it
// would like; the window and its edges (the main window's link line) stay
// reachable. A maximised or full-screen window is the window manager's to
// place: it opens so, its normal size and place fitted as it is shown (they
// are what it keeps where no window manager maximises it), and again once
// it is maximised no more.
#include <QObject>

class QSize;
class QWidget;

class ScreenFit : public QObject {
public:
    // Fits every window the application shows from now on. Called once,
    // after the application object exists.
    static void install();
    // Fits one window to the free area of its screen now.
    static void fit(QWidget *window);
    // Fits one window into room (a free area less the window's frame) as
    // fit() does: what a small screen makes of it, also where there is none.
    static void fitInto(QWidget *window, const QSize &room);
    // The room a window has on its screen: the free area less its frame
    // (a title bar's height until it has one).
    static QSize room(const QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
    // onScreen: moved onto the screen where it reaches past it.
    static void fitWithin(QWidget *window, bool onScreen);
    // The same onto the screen, once the events now waiting are handled.
    static void fitSoon(QWidget *window);
};
