#include "core/prompt/flightreach.h"

#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QShortcut>
#include <QTimer>
#include <QVector>
#include <QWidget>
#include <QWindow>

namespace FlightReach {
namespace {

// A flight control's picture over the modal window that covers it, at the
// control's place; the mouse it gets goes on to the control, which acts as
// if it had been clicked itself. Outside the window manager's care, as a
// menu is: it raises the window below as that is clicked or activated, and
// would put it over the stand-in.
class StandIn : public QWidget {
public:
    StandIn(QWidget *control, QWidget *over)
        : QWidget(over, Qt::Tool | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint
                            | Qt::WindowDoesNotAcceptFocus),
          m_control(control)
    {
        setObjectName(QStringLiteral("flightControlStandIn"));
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFocusPolicy(Qt::NoFocus);
    }

    // Shows the part shown (in the control's coordinates) at place (on the screen).
    void place(const QRect &shown, const QRect &place)
    {
        m_shown = shown;
        if (geometry() != place)
            setGeometry(place);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().window());
        if (m_control)
            p.drawPixmap(0, 0, m_control->grab(m_shown));
    }
    void mousePressEvent(QMouseEvent *e) override { pass(e); }
    void mouseReleaseEvent(QMouseEvent *e) override { pass(e); }
    void mouseDoubleClickEvent(QMouseEvent *e) override { pass(e); }
    void mouseMoveEvent(QMouseEvent *e) override { pass(e); }

private:
    void pass(QMouseEvent *e)
    {
        QPointer<StandIn> self(this);
        QPointer<QWidget> control = m_control;
        if (!control)
            return;
        const QPointF at = e->localPos() + m_shown.topLeft();
        QMouseEvent passed(e->type(), at, QPointF(control->mapTo(control->window(), at.toPoint())),
                           e->screenPos(), e->button(), e->buttons(), e->modifiers());
        // The control's click may open a box of its own, with its own loop.
        QCoreApplication::sendEvent(control, &passed);
        if (self) {
            e->setAccepted(passed.isAccepted());
            update();
        }
    }

    QPointer<QWidget> m_control;
    QRect m_shown;
};

struct Control {
    QPointer<QWidget> widget;
    std::function<bool()> live;
    QPointer<StandIn> standIn;
};

// A modal window taken over: what its window was, to give it back.
struct Held {
    QPointer<QWidget> widget;
    QPointer<QWindow> window;
    QPointer<QWindow> transientParent;
    bool detached = false;  // modal to no window in the toolkit's eyes
};

class Guard : public QObject {
public:
    static Guard *instance()
    {
        static QPointer<Guard> guard;
        if (!guard)
            guard = new Guard(qApp);
        return guard;
    }

    bool underWay() const { return !m_sources.isEmpty(); }

    void setUnderWay(const QObject *source, bool on)
    {
        const bool was = underWay();
        if (on && !m_sources.contains(source)) {
            m_sources.insert(source, connect(source, &QObject::destroyed, this, [this, source] {
                setUnderWay(source, false);
            }));
        } else if (!on && m_sources.contains(source)) {
            disconnect(m_sources.take(source));
        }
        if (was == underWay())
            return;
        qDebug().noquote() << (underWay() ? QStringLiteral("[FlightReach] a flight is under way: Stop and Come Home "
                                                           "stay in reach of every window shown")
                                          : QStringLiteral("[FlightReach] no flight under way"));
        updateFilter();
        if (underWay())
            takeShown();
    }

    void addControl(QWidget *control, std::function<bool()> live)
    {
        m_controls.append({control, std::move(live), nullptr});
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        switch (e->type()) {
        case QEvent::Show:
            if (o->isWidgetType() && underWay() && takes(static_cast<QWidget *>(o)))
                take(static_cast<QWidget *>(o));
            return false;
        case QEvent::ShowToParent:
            // Mapped by now, with the window manager told whose it is.
            if (o->isWidgetType()) {
                const int i = indexOf(static_cast<QWidget *>(o));
                if (i >= 0 && !m_held.at(i).detached) {
                    detach(m_held[i]);
                    lookAgain();
                }
            }
            return false;
        case QEvent::Hide:
            if (o->isWidgetType() && !static_cast<QWidget *>(o)->isVisible())
                release(static_cast<QWidget *>(o));
            return false;
        case QEvent::Move:
        case QEvent::Resize:
            if (o->isWidgetType() && indexOf(static_cast<QWidget *>(o)) >= 0)
                m_sync.start(0);
            return false;
        default:
            break;
        }
        return !m_held.isEmpty() && swallows(o, e);
    }

private:
    explicit Guard(QObject *parent) : QObject(parent)
    {
        m_sync.setSingleShot(true);
        connect(&m_sync, &QTimer::timeout, this, [this] {
            syncStandIns();
            // The controls may move or change meanwhile (a page scrolled).
            if (!m_held.isEmpty())
                m_sync.start(250);
        });
    }

    void updateFilter()
    {
        // A window destroyed without hiding first.
        for (int i = m_held.size() - 1; i >= 0; --i)
            if (!m_held.at(i).widget)
                m_held.removeAt(i);
        const bool want = underWay() || !m_held.isEmpty();
        if (want == m_filtering)
            return;
        m_filtering = want;
        if (want) {
            qApp->installEventFilter(this);
            m_focus = connect(qApp, &QGuiApplication::focusWindowChanged, this, &Guard::keepFocus);
        } else {
            qApp->removeEventFilter(this);
            disconnect(m_focus);
        }
    }

    int indexOf(const QWidget *w) const
    {
        for (int i = 0; i < m_held.size(); ++i)
            if (m_held.at(i).widget == w)
                return i;
        return -1;
    }

    bool takes(QWidget *w) const
    {
        return w->isWindow() && w->isModal() && w->windowHandle() && !w->testAttribute(Qt::WA_DontShowOnScreen)
               && indexOf(w) < 0;
    }

    // The toolkit lists the window as modal to the windows it was opened
    // over alone; once it is mapped (the window manager keeps it over them
    // and gives it their focus), as modal to no window at all: then it
    // blocks none, and still counts as the modal window shown
    // (activeModalWidget).
    void take(QWidget *w)
    {
        QWindow *window = w->windowHandle();
        m_held.append({w, window, window->transientParent()});
        window->setModality(Qt::WindowModal);
        qDebug().noquote() << QStringLiteral("[FlightReach] \"%1\" shown during a flight: Stop and Come Home stay "
                                             "in reach")
                                  .arg(w->windowTitle());
        updateFilter();
        // Once it is mapped: a stand-in stands over it.
        m_sync.start(0);
    }

    static void detach(Held &h)
    {
        if (h.window)
            h.window->setTransientParent(nullptr);
        h.detached = true;
    }

    // The toolkit blocks the windows below a modal window until it looks
    // again at what its modal windows block, which it does as one hides.
    static void lookAgain()
    {
        QWidget look;
        look.setAttribute(Qt::WA_DontShowOnScreen);
        look.setWindowModality(Qt::ApplicationModal);
        look.show();
        look.hide();
    }

    void release(QWidget *w)
    {
        const int i = indexOf(w);
        if (i < 0)
            return;
        const Held h = m_held.takeAt(i);
        if (h.window) {
            h.window->setTransientParent(h.transientParent);
            h.window->setModality(w->windowModality());
        }
        updateFilter();
        syncStandIns();
        if (m_held.isEmpty())
            m_sync.stop();
        else if (QGuiApplication::focusWindow())
            // The box below gets the keyboard back, as the toolkit gives it
            // to its own modal windows.
            QTimer::singleShot(0, this, [this] {
                if (QWidget *box = top())
                    box->activateWindow();
            });
    }

    // Modal windows that stood when the flight began.
    void takeShown()
    {
        QWidget *active = QApplication::activeModalWidget();
        QList<QWidget *> shown;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w != active && w->isVisible() && takes(w))
                shown << w;
        if (active && active->isVisible() && takes(active))
            shown << active;
        if (shown.isEmpty())
            return;
        for (QWidget *w : shown) {
            take(w);
            detach(m_held.last());
        }
        lookAgain();
    }

    // The top modal window taken over, while no later one of the toolkit's
    // own stands over it.
    QWidget *top() const
    {
        QWidget *active = QApplication::activeModalWidget();
        if (active && indexOf(active) < 0)
            return nullptr;
        for (int i = m_held.size() - 1; i >= 0; --i)
            if (m_held.at(i).widget && m_held.at(i).widget->isVisible())
                return m_held.at(i).widget;
        return nullptr;
    }

    // Whether input may reach window, as the toolkit would decide it for
    // the modal windows taken over.
    bool windowAllowed(QWindow *window) const
    {
        if (!window)
            return true;
        while (window->parent())
            window = window->parent();
        if (window->type() == Qt::Popup || window->type() == Qt::ToolTip)
            return true;
        // A modal window of the toolkit's own, shown later: it blocks what
        // it blocks.
        QWidget *active = QApplication::activeModalWidget();
        if (active && indexOf(active) < 0)
            return true;
        for (int i = m_held.size() - 1; i >= 0; --i) {
            const Held &h = m_held.at(i);
            if (!h.widget || !h.window || !h.widget->isVisible())
                continue;
            if (window == h.window || h.window->isAncestorOf(window, QWindow::IncludeTransients))
                return true;
            if (h.widget->windowModality() != Qt::WindowModal)
                return false;
            // Modal to the windows it was opened over.
            for (QWindow *a = h.transientParent; a; a = a->parent() ? a->parent() : a->transientParent())
                if (a == window)
                    return false;
        }
        return true;
    }

    static bool live(const Control &c)
    {
        return c.widget && c.widget->isVisible() && c.widget->isEnabled() && (!c.live || c.live());
    }

    bool inLiveControl(const QWidget *w) const
    {
        for (const Control &c : m_controls)
            if (c.widget && (c.widget == w || c.widget->isAncestorOf(w)) && live(c))
                return true;
        return false;
    }

    // A shortcut acts only where the window of its widget takes input.
    bool shortcutAllowed(QObject *o) const
    {
        QList<QWidget *> widgets;
        if (auto *s = qobject_cast<QShortcut *>(o))
            widgets << s->parentWidget();
        else if (auto *a = qobject_cast<QAction *>(o))
            widgets = a->associatedWidgets();
        for (QWidget *w : widgets)
            if (w && windowAllowed(w->window()->windowHandle()))
                return true;
        return false;
    }

    bool swallows(QObject *o, QEvent *e)
    {
        QWidget *widget = o->isWidgetType() ? static_cast<QWidget *>(o) : nullptr;
        bool mouse = false;
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
            mouse = true;
            Q_FALLTHROUGH();
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::ContextMenu:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            if (!widget || !e->spontaneous() || windowAllowed(widget->window()->windowHandle()))
                return false;
            if (mouse && inLiveControl(widget))
                return false;
            break;
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            if (!widget || windowAllowed(widget->window()->windowHandle()))
                return false;
            break;
        case QEvent::Shortcut:
            if (shortcutAllowed(o))
                return false;
            break;
        case QEvent::Close:
            // The window manager's close of a window below.
            if (!o->isWindowType() || !e->spontaneous() || windowAllowed(static_cast<QWindow *>(o)))
                return false;
            break;
        default:
            return false;
        }
        switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            // Typed while a window below had the focus: meant for the box.
            if (QWidget *box = top()) {
                QWidget *to = box->focusWidget() ? box->focusWidget() : box;
                auto *k = static_cast<QKeyEvent *>(e);
                QKeyEvent passed(k->type(), k->key(), k->modifiers(), k->text(), k->isAutoRepeat(), k->count());
                QCoreApplication::sendEvent(to, &passed);
            }
            break;
        case QEvent::Close:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            e->ignore();  // not closed, nothing dropped
            return true;
        default:
            break;
        }
        // Taken: the toolkit hands it to no parent (nor a shortcut of the
        // window below).
        e->accept();
        return true;
    }

    // A window below that took the focus (clicked, or given it by the
    // window manager) gives it back to the box, so its keys reach it.
    void keepFocus(QWindow *now)
    {
        if (!now || windowAllowed(now))
            return;
        QTimer::singleShot(0, this, [this] {
            if (QWidget *box = top())
                box->activateWindow();
        });
    }

    bool covered(const QRect &place) const
    {
        for (const Held &h : m_held)
            if (h.widget && h.widget->isVisible() && h.widget->frameGeometry().intersects(place))
                return true;
        return false;
    }

    void syncStandIns()
    {
        QWidget *over = top();
        for (int i = m_controls.size() - 1; i >= 0; --i) {
            Control &c = m_controls[i];
            if (!c.widget) {
                delete c.standIn;
                m_controls.removeAt(i);
                continue;
            }
            QRect shown, place;
            if (over && live(c)) {
                shown = c.widget->visibleRegion().boundingRect();
                if (!shown.isEmpty())
                    place = QRect(c.widget->mapToGlobal(shown.topLeft()), shown.size());
            }
            const bool needed = !place.isEmpty() && covered(place);
            if (c.standIn && (!needed || c.standIn->parentWidget() != over)) {
                c.standIn->hide();
                c.standIn->deleteLater();  // it may be passing a click on just now
                c.standIn = nullptr;
            }
            if (!needed)
                continue;
            const bool fresh = !c.standIn;
            if (fresh)
                c.standIn = new StandIn(c.widget, over);
            c.standIn->place(shown, place);
            if (fresh) {
                c.standIn->show();
                c.standIn->raise();
            }
        }
    }

    QHash<const QObject *, QMetaObject::Connection> m_sources;
    QVector<Control> m_controls;
    QVector<Held> m_held;
    QTimer m_sync;
    QMetaObject::Connection m_focus;
    bool m_filtering = false;
};

}  // namespace

void setUnderWay(const QObject *source, bool underWay) { Guard::instance()->setUnderWay(source, underWay); }
bool underWay() { return Guard::instance()->underWay(); }
void addControl(QWidget *control, std::function<bool()> live) { Guard::instance()->addControl(control, std::move(live)); }

}  // namespace FlightReach
