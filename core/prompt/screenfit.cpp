#include "core/prompt/screenfit.h"

#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QMargins>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

// Set on a window shown before the window manager gave it its frame, and on
// one the window manager gave back its normal size: it is fitted again once
// its frame is known and its place told.
const char kFrameAwaited[] = "korvelFrameAwaited";

QMargins frameAround(const QWidget *w)
{
    const QRect outer = w->frameGeometry();
    const QRect inner = w->geometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                    outer.bottom() - inner.bottom());
}

// The window manager's frame around a window: the window's own once it has
// one, else that of the window it opens over, else that of the active one,
// else a title bar's height as a guess (a window manager may add one
// later; without one the guess costs a few pixels).
QMargins frameOf(const QWidget *window)
{
    const QWidget *parent = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    for (const QWidget *w : {window, parent, static_cast<const QWidget *>(QApplication::activeWindow())}) {
        if (!w || !w->isVisible())
            continue;
        const QMargins frame = frameAround(w);
        if (!frame.isNull())
            return frame;
    }
    return QMargins(0, window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window), 0, 0);
}

// Maximised, full screen or minimised: the window manager sizes and places
// it. A move or resize would take the state from the widget (Qt clears it
// there, not on the screen), and the window would be stored as a normal one.
bool placedBySystem(const QWidget *w)
{
    Qt::WindowStates states = w->windowState();
    if (const QWindow *handle = w->windowHandle())
        states |= handle->windowStates();
    return states & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized);
}

// A move or resize takes the state from the widget (not from the screen):
// given back, so that the window is shown and stored as it was.
template <typename Change>
void keepingState(QWidget *w, Change change)
{
    const bool bySystem = placedBySystem(w);
    const Qt::WindowStates states = w->windowState();
    change();
    if (bySystem && w->windowState() != states)
        w->setWindowState(states);
}

// Maximised or full screen on the screen: its place and size are the window
// manager's. Not yet shown, its normal place and size are fitted: those it
// keeps where no window manager maximises it, and once maximised no more.
bool leftToSystem(const QWidget *w) { return placedBySystem(w) && w->testAttribute(Qt::WA_Mapped); }

bool isFitted(const QWidget *w)
{
    if (!w->isWindow())
        return false;
    switch (w->windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Drawer:
    case Qt::Tool:
        return true;
    default:
        return false;  // menus, tool tips and the splash place themselves
    }
}

}  // namespace

void ScreenFit::install()
{
    qApp->installEventFilter(new ScreenFit(qApp));
}

void ScreenFit::fit(QWidget *window) { fitWithin(window, window->testAttribute(Qt::WA_Moved)); }

void ScreenFit::fitSoon(QWidget *window)
{
    // Once the window system's report has settled: its resize comes before
    // its move, the window's place still the old one in between.
    QTimer::singleShot(0, window, [window = QPointer<QWidget>(window)] {
        if (window && window->isVisible())
            fitWithin(window, true);
    });
}

void ScreenFit::fitInto(QWidget *window, const QSize &room)
{
    // A minimum the screen cannot hold goes down to what the content needs,
    // within the room: never the whole screen, so a window manager's frame
    // (known only later) still fits around it.
    QSize minimum = window->minimumSize();
    const QSize content = window->minimumSizeHint().expandedTo(QSize(1, 1));
    if (minimum.width() > room.width())
        minimum.setWidth(std::min(content.width(), room.width()));
    if (minimum.height() > room.height())
        minimum.setHeight(std::min(content.height(), room.height()));
    if (minimum != window->minimumSize())
        window->setMinimumSize(minimum);
    if (leftToSystem(window))
        return;
    QSize size = window->size();
    // A size Qt chose (no more than two thirds of the screen) becomes the
    // one the content asks for, within the room: a page that would scroll
    // in a window smaller than the screen is shown whole.
    if (!window->testAttribute(Qt::WA_Resized))
        size = size.expandedTo(window->sizeHint());
    size = size.boundedTo(room);
    // Its wrapped texts take the lines they need at the width it has: as
    // high as they need, within the room, and wider where the room's height
    // is not enough for them.
    const QLayout *layout = window->layout();
    if (layout && layout->hasHeightForWidth()) {
        if (layout->totalHeightForWidth(size.width()) > room.height())
            size.setWidth(std::max(size.width(), std::min(room.width(), window->maximumWidth())));
        size.setHeight(std::min(room.height(), std::max(size.height(), layout->totalHeightForWidth(size.width()))));
    }
    if (size != window->size())
        keepingState(window, [&] { window->resize(size); });
}

QSize ScreenFit::room(const QWidget *window)
{
    QScreen *screen = window->screen();
    if (!screen)
        return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    return screen->availableGeometry().marginsRemoved(frameOf(window)).size().expandedTo(QSize(1, 1));
}

void ScreenFit::fitWithin(QWidget *window, bool onScreen)
{
    QScreen *screen = window->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QMargins frame = frameOf(window);
    fitInto(window, area.marginsRemoved(frame).size().expandedTo(QSize(1, 1)));

    // A window placed by the program (a stored geometry) goes back onto the
    // screen; one the system places is placed there anyway, until its frame
    // came.
    if (!onScreen || leftToSystem(window))
        return;
    // Until the window manager framed it, its inside: a move places the
    // inside then, and the frame goes around it where it stands (a guessed
    // frame would move a window placed right); once framed, the frame.
    const QRect outer = QRect(window->geometry()).marginsAdded(frameAround(window));
    QPoint to = outer.topLeft();
    to.setX(qBound(area.left(), to.x(), area.right() + 1 - outer.width()));
    to.setY(qBound(area.top(), to.y(), area.bottom() + 1 - outer.height()));
    if (to != outer.topLeft())
        keepingState(window, [&] { window->move(to); });
}

bool ScreenFit::eventFilter(QObject *watched, QEvent *event)
{
    // Sent before the window reaches the screen, its layout already set.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        if (isFitted(w)) {
            fit(w);
            w->setProperty(kFrameAwaited, frameAround(w).isNull());
        }
    } else if (event->type() == QEvent::WindowStateChange && watched->isWidgetType()) {
        // Maximised no more: its normal size and place (a larger screen's,
        // or as large as the program asked before the window manager
        // maximised it) fitted, also once the window manager has set them.
        auto *w = static_cast<QWidget *>(watched);
        if (isFitted(w) && w->isVisible() && !placedBySystem(w)) {
            w->setProperty(kFrameAwaited, true);
            fitSoon(w);
        }
    } else if ((event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Paint)
               && watched->isWidgetType()) {
        // The window manager framed the window (a move of its inside, or
        // none where it kept the inside in place and the window shows):
        // once more with the frame itself, as the guess may have been short.
        auto *w = static_cast<QWidget *>(watched);
        if (w->isWindow() && w->property(kFrameAwaited).toBool() && !frameAround(w).isNull()) {
            w->setProperty(kFrameAwaited, false);
            fitSoon(w);
        }
    }
    return QObject::eventFilter(watched, event);
}
