#include "core/prompt/screenfit.h"

#include <QApplication>
#include <QEvent>
#include <QMargins>
#include <QScreen>
#include <QWidget>

namespace {

// The window manager's frame around a window: the window's own once it has
// one, else that of the window it opens over, else that of the active one
// (none known: no frame).
QMargins frameOf(const QWidget *window)
{
    const QWidget *parent = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    for (const QWidget *w : {window, parent, static_cast<const QWidget *>(QApplication::activeWindow())}) {
        if (!w || !w->isVisible())
            continue;
        const QRect outer = w->frameGeometry();
        const QRect inner = w->geometry();
        const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                             outer.bottom() - inner.bottom());
        if (!frame.isNull())
            return frame;
    }
    return QMargins();
}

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

void ScreenFit::fit(QWidget *window)
{
    QScreen *screen = window->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QMargins frame = frameOf(window);
    const QSize room = area.marginsRemoved(frame).size().expandedTo(QSize(1, 1));

    const QSize minimum = window->minimumSize();
    if (minimum.width() > room.width() || minimum.height() > room.height())
        window->setMinimumSize(minimum.boundedTo(room));
    const QSize size = window->size();
    if (size.width() > room.width() || size.height() > room.height())
        window->resize(size.boundedTo(room));

    // A window placed by the program (a stored geometry) goes back onto the
    // screen; one the system places is placed there anyway.
    if (!window->testAttribute(Qt::WA_Moved))
        return;
    const QRect outer = QRect(window->geometry()).marginsAdded(frame);
    QPoint to = outer.topLeft();
    to.setX(qBound(area.left(), to.x(), area.right() + 1 - outer.width()));
    to.setY(qBound(area.top(), to.y(), area.bottom() + 1 - outer.height()));
    if (to != outer.topLeft())
        window->move(to);
}

bool ScreenFit::eventFilter(QObject *watched, QEvent *event)
{
    // Sent before the window reaches the screen, its layout already set.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        if (isFitted(w))
            fit(w);
    }
    return QObject::eventFilter(watched, event);
}
