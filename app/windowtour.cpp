#include "app/windowtour.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QSet>
#include <QSocketNotifier>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

#include "app/bottomline.h"
#include "app/mainwindow.h"
#include "maps/acquisition/mapsnapshot.h"

namespace {

// KORVEL_TEST_WINDOWS holds comma-separated entries: the text of a main
// window menu entry ("Flightbook", "New Flightplan..."), "onlinemap" (the
// new plan's online map) or "<slot>=<argument>" for a main window slot
// taking a text ("openMap=<image path>"), or "main" (the main window
// itself) or "linkline" (its bottom line with the link state), which stay
// open, or "close": the main window is closed as its user closes it (its
// place is stored), and the program ends. For each entry, once its window (a new tab or a new top-level
// window) has painted itself and each web map in it has loaded its page
// again, the program prints "painted <entry> <x> <y> <width> <height>"
// (the window's place on the screen, in the screen's pixels; for a
// top-level window after a line "window <id>", its window system id),
// then waits for a line on its standard input (or its end) before it
// closes the window and opens the next. After the last it prints "done" and ends.
// An entry "do=<text>" acts on what the entry before it shows, which stays
// open: it triggers the main window's menu entry of that text ("Exit"
// closes the program as Ctrl+Q does), presses the button of that text in
// the window shown, or else makes the row of that text in a list of it
// the current one, as a click does; it prints "did <text>" and waits for a
// line too.
class WindowTour : public QObject
{
    Q_OBJECT
public:
    WindowTour(MainWindow *main, const QStringList &entries)
        : QObject(main), m_main(main), m_entries(entries)
    {
        m_input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(m_input, &QSocketNotifier::activated, this, &WindowTour::readInput);
        main->installEventFilter(this);
        m_poll.setInterval(20);
        connect(&m_poll, &QTimer::timeout, this, &WindowTour::step);
        // Once the program's own loop ends, the loops of the end are left alone.
        connect(qApp, &QCoreApplication::aboutToQuit, &m_poll, &QTimer::stop);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            if (watched == m_main && !m_poll.isActive())
                m_poll.start();
            if (watched == m_window)
                m_painted = true;
        }
        return QObject::eventFilter(watched, event);
    }

private slots:
    void pageLoaded(bool ok)
    {
        disconnect(sender(), SIGNAL(loadFinished(bool)), this, SLOT(pageLoaded(bool)));
        qDebug() << "[TEST] map page loaded:" << ok;
        --m_loads;
    }

private:
    enum Step { Idle, Opening, Painting, Shown, Closing };

    static void say(const QString &line)
    {
        qDebug().noquote() << "[TEST]" << line;
        std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
        std::fflush(stdout);
    }

    void readInput()
    {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            m_ended = true;
            m_input->setEnabled(false);
            return;
        }
        for (ssize_t i = 0; i < n; ++i)
            m_lines += buffer[i] == '\n' ? 1 : 0;
    }

    QSet<QWidget *> windowsShown() const
    {
        QSet<QWidget *> shown;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w != m_main && w->isVisible()
                && (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog))
                shown.insert(w);
        return shown;
    }

    void open(const QString &entry)
    {
        if (entry == QLatin1String("onlinemap")) {
            MapSnapshot map(false, 0, 0, m_main);
            map.exec();
        } else if (entry.contains(QLatin1Char('='))) {
            const QString slot = entry.section(QLatin1Char('='), 0, 0);
            const QString argument = entry.section(QLatin1Char('='), 1);
            if (!QMetaObject::invokeMethod(m_main, qPrintable(slot), Q_ARG(QString, argument)))
                say(QStringLiteral("unknown ") + entry);
        } else if (QAction *action = m_main->action(entry)) {
            action->trigger();
        } else {
            say(QStringLiteral("unknown ") + entry);
        }
    }

    void found(QWidget *window)
    {
        m_window = window;
        m_painted = false;
        window->installEventFilter(this);
        // Each web map loads its page once more, so that its load is seen
        // through whichever way it had gone so far.
        for (QWidget *view : window->findChildren<QWidget *>()) {
            if (!view->inherits("QWebEngineView"))
                continue;
            ++m_loads;
            connect(view, SIGNAL(loadFinished(bool)), this, SLOT(pageLoaded(bool)));
            QMetaObject::invokeMethod(view, "reload");
        }
        window->update();
        m_step = Painting;
    }

    void step()
    {
        switch (m_step) {
        case Idle:
            if (m_next == m_entries.size()) {
                // Asked again at each tick: a window of the start (the
                // introduction) may still run its own loop before the
                // program's own begins.
                if (!m_done)
                    say(QStringLiteral("done"));
                m_done = true;
                QCoreApplication::quit();
                return;
            }
            m_entry = m_entries.at(m_next++).trimmed();
            m_before = windowsShown();
            m_tabBefore = m_main->tabs()->currentWidget();
            if (m_entry == QLatin1String("close")) {
                say(QStringLiteral("closing main"));
                m_main->close();
                return;
            }
            m_step = Opening;
            say(QStringLiteral("opening ") + m_entry);
            if (QWidget *shown = standing(m_entry)) {
                found(shown);
                return;
            }
            // Modal windows run their own loop inside; this timer goes on in it.
            QTimer::singleShot(0, this, [this, entry = m_entry] { open(entry); });
            return;
        case Opening: {
            const QSet<QWidget *> now = windowsShown() - m_before;
            if (!now.isEmpty())
                found(*now.begin());
            else if (m_main->tabs()->currentWidget() != m_tabBefore && m_main->tabs()->currentWidget())
                found(m_main->tabs()->currentWidget());
            return;
        }
        case Painting:
            if (!m_window) {
                say(QStringLiteral("lost ") + m_entry);
                m_step = Idle;
            } else if (m_painted && m_loads == 0) {
                // A window's own id first, for a test to ask the window
                // system about it (its frame, once the window manager set it).
                if (m_window->isWindow())
                    say(QStringLiteral("window %1").arg(m_window->winId()));
                // The screen's pixels, whatever the scale factor.
                const qreal scale = m_window->devicePixelRatioF();
                const QRect r(m_window->mapToGlobal(QPoint(0, 0)) * scale, m_window->size() * scale);
                say(QStringLiteral("painted %1 %2 %3 %4 %5")
                        .arg(m_entry)
                        .arg(r.x())
                        .arg(r.y())
                        .arg(r.width())
                        .arg(r.height()));
                m_step = Shown;
            }
            return;
        case Shown:
            if (m_lines == 0 && !m_ended)
                return;
            m_lines = qMax(0, m_lines - 1);
            if (m_next < m_entries.size() && m_entries.at(m_next).trimmed().startsWith(QLatin1String("do="))) {
                act(m_entries.at(m_next++).trimmed().mid(3));
                return;
            }
            m_step = Closing;
            m_closeTries = 0;
            close();
            return;
        case Closing:
            if (!m_window || standing(m_entry) || (m_window->isWindow() ? !m_window->isVisible()
                                                   : m_main->tabs()->indexOf(m_window) < 0)) {
                say(QStringLiteral("closed ") + m_entry);
                m_step = Idle;
            } else if (++m_closeTries == 10) {
                // A dialog that refused to close (it said why) goes all the same.
                if (auto *dialog = qobject_cast<QDialog *>(m_window.data()))
                    dialog->reject();
            }
            return;
        }
    }

    // A "do=" entry, on the window shown (queued: what it opens may run a
    // loop of its own).
    void act(const QString &text)
    {
        QTimer::singleShot(0, this, [this, text] {
            say(QStringLiteral("did ") + text);
            if (QAction *action = m_main->action(text)) {
                action->trigger();
                return;
            }
            for (QAbstractButton *b : m_window ? m_window->findChildren<QAbstractButton *>() : QList<QAbstractButton *>())
                if (b->text() == text && b->isEnabled()) {
                    b->click();
                    return;
                }
            for (QAbstractItemView *view :
                 m_window ? m_window->findChildren<QAbstractItemView *>() : QList<QAbstractItemView *>()) {
                QAbstractItemModel *model = view->model();
                if (!model || !view->isEnabled() || !model->hasIndex(0, 0, view->rootIndex()))
                    continue;
                const QModelIndexList rows =
                    model->match(model->index(0, 0, view->rootIndex()), Qt::DisplayRole, text, 1, Qt::MatchExactly);
                if (!rows.isEmpty()) {
                    view->setCurrentIndex(rows.first());
                    return;
                }
            }
            say(QStringLiteral("unknown do=") + text);
        });
    }

    // What an entry names that is there already and stays.
    QWidget *standing(const QString &entry) const
    {
        if (entry == QLatin1String("main"))
            return m_main;
        if (entry == QLatin1String("linkline"))
            return m_main->bottomLine();
        return nullptr;
    }

    void close()
    {
        if (standing(m_entry))
            return;
        if (m_window->isWindow())
            m_window->close();
        else
            QMetaObject::invokeMethod(m_main, "tabclosed", Qt::QueuedConnection,
                                      Q_ARG(int, m_main->tabs()->indexOf(m_window)));
    }

    MainWindow *m_main;
    QStringList m_entries;
    int m_next = 0;
    QString m_entry;
    Step m_step = Idle;
    QSet<QWidget *> m_before;
    QPointer<QWidget> m_tabBefore;
    QPointer<QWidget> m_window;
    bool m_painted = false;
    int m_loads = 0;
    int m_closeTries = 0;
    int m_lines = 0;
    bool m_ended = false;
    bool m_done = false;
    QSocketNotifier *m_input = nullptr;
    QTimer m_poll;
};

}  // namespace

void tourWindowsForTest(MainWindow *window)
{
    if (!qEnvironmentVariableIsSet("KORVEL_TEST_WINDOWS"))
        return;
    new WindowTour(window, qEnvironmentVariable("KORVEL_TEST_WINDOWS").split(QLatin1Char(','), Qt::SkipEmptyParts));
}

#include "windowtour.moc"
