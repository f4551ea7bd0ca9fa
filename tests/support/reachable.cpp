#include "support/reachable.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "core/prompt/screenfit.h"
#include "support/testkit.h"

namespace KorvelTest {

namespace {

bool isControl(const QWidget *w)
{
    if (qobject_cast<const QScrollBar *>(w))
        return false;  // a scroll area's own
    return qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QLineEdit *>(w)
           || qobject_cast<const QComboBox *>(w) || qobject_cast<const QAbstractSpinBox *>(w)
           || qobject_cast<const QAbstractItemView *>(w) || qobject_cast<const QTabBar *>(w)
           || qobject_cast<const QAbstractSlider *>(w) || qobject_cast<const QTextEdit *>(w)
           || qobject_cast<const QPlainTextEdit *>(w) || qobject_cast<const QGraphicsView *>(w);
}

bool isText(const QWidget *w)
{
    const auto *label = qobject_cast<const QLabel *>(w);
    return label && !label->text().trimmed().isEmpty();
}

// A part of a control (a spin box's field, a combo box's list, a tab bar's
// arrows, a view's header or the widgets in its cells, a button's text),
// or a line standing over a map, image or list on purpose: reached with
// what it belongs to.
bool isPart(const QWidget *w, const QWidget *window)
{
    for (const QWidget *p = w->parentWidget(); p && p != window; p = p->parentWidget()) {
        if (isControl(p) || qobject_cast<const QScrollBar *>(p) || p->objectName() == QLatin1String("noticeOverlay"))
            return true;
    }
    return false;
}

// The size a layout gives a widget at the least: its set minimum, else its
// hint as its size policy takes it.
QSize leastSize(const QWidget *w)
{
    const QSizePolicy policy = w->sizePolicy();
    const QSize hint = w->minimumSizeHint().expandedTo(QSize(0, 0));
    const QSize preferred = w->sizeHint().expandedTo(QSize(0, 0));
    auto least = [](QSizePolicy::Policy p, int set, int minimum, int preferred) {
        if (set > 0)
            return set;
        if (p == QSizePolicy::Ignored)
            return 0;
        return (p & QSizePolicy::ShrinkFlag) ? minimum : preferred;
    };
    QSize size(least(policy.horizontalPolicy(), w->minimumWidth(), hint.width(), preferred.width()),
               least(policy.verticalPolicy(), w->minimumHeight(), hint.height(), preferred.height()));
    // A tab bar narrower than its tabs scrolls them with its arrows.
    const auto *tabs = qobject_cast<const QTabBar *>(w);
    if (tabs && tabs->usesScrollButtons()) {
        const bool across = tabs->shape() == QTabBar::RoundedNorth || tabs->shape() == QTabBar::RoundedSouth
                            || tabs->shape() == QTabBar::TriangularNorth || tabs->shape() == QTabBar::TriangularSouth;
        (across ? size.rwidth() : size.rheight()) = 0;
    }
    // A wrapped text needs its lines at the width it has.
    const auto *label = qobject_cast<const QLabel *>(w);
    if (label && label->wordWrap())
        size.setHeight(std::max(size.height(), label->heightForWidth(w->width())));
    return size.boundedTo(w->maximumSize());
}

// How much of w's width must show: a text the width its lines take (from
// the left), anything else all of it.
int widthToShow(const QWidget *w)
{
    const auto *label = qobject_cast<const QLabel *>(w);
    if (!label || !(label->alignment() & Qt::AlignLeft) || label->layoutDirection() != Qt::LeftToRight)
        return w->width();
    if (!label->wordWrap())
        return std::min(w->width(), label->sizeHint().width());
    QTextDocument text;
    text.setDefaultFont(label->font());
    text.setDocumentMargin(0);
    const bool rich = label->textFormat() == Qt::RichText
                      || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    if (rich)
        text.setHtml(label->text());
    else
        text.setPlainText(label->text());
    const QRect inside = label->contentsRect();
    text.setTextWidth(inside.width());
    return std::min(w->width(), inside.left() + int(std::ceil(text.idealWidth())) + 1);
}

QRect inWindow(const QWidget *w, const QWidget *window) { return QRect(w->mapTo(window, QPoint()), w->size()); }

// The part of w that shows: cut by every widget it lies in.
QRect seenPart(const QWidget *w, const QWidget *window)
{
    QRect seen = inWindow(w, window);
    for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
        seen &= inWindow(p, window);
        if (p == window)
            break;
    }
    return seen;
}

// The scroll areas w lies in, the innermost first.
QList<QScrollArea *> areasOf(const QWidget *w, const QWidget *window)
{
    QList<QScrollArea *> areas;
    for (QWidget *p = w->parentWidget(); p && p != window; p = p->parentWidget()) {
        auto *area = qobject_cast<QScrollArea *>(p);
        if (area && area->widget() && area->widget()->isAncestorOf(w))
            areas << area;
    }
    return areas;
}

void settle()
{
    for (int i = 0; i < 3; ++i) {
        settleLayouts();
        QCoreApplication::processEvents();
    }
}

void bringIntoView(QWidget *w, const QList<QScrollArea *> &areas)
{
    for (QScrollArea *area : areas) {
        const QPoint centre = w->mapTo(area->widget(), QPoint(w->width() / 2, w->height() / 2));
        area->ensureVisible(centre.x(), centre.y(), (w->width() + 1) / 2, (w->height() + 1) / 2);
    }
}

QString describe(const QWidget *w, const QWidget *window)
{
    QString said;
    if (const auto *b = qobject_cast<const QAbstractButton *>(w))
        said = b->text();
    else if (const auto *l = qobject_cast<const QLabel *>(w))
        said = l->text().left(40);
    if (said.isEmpty())
        said = w->objectName();
    const QRect at = inWindow(w, window);
    return QString("%1 \"%2\" at %3,%4 %5x%6")
        .arg(QLatin1String(w->metaObject()->className()), said.simplified())
        .arg(at.x())
        .arg(at.y())
        .arg(at.width())
        .arg(at.height());
}

QString sizeText(const QSize &s) { return QString("%1x%2").arg(s.width()).arg(s.height()); }

}  // namespace

bool showInRoom(QWidget *window, const QSize &room)
{
    window->show();
    ScreenFit::fitInto(window, room);
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    settle();
    return true;
}

QStringList unreachable(QWidget *window)
{
    settle();
    QStringList faults;
    const QSize needs = window->minimumSizeHint();
    if (needs.width() > window->width() || needs.height() > window->height())
        faults << QString("the window needs %1 and has %2").arg(sizeText(needs), sizeText(window->size()));

    QList<QWidget *> shown;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if ((isControl(w) || isText(w)) && w->isVisibleTo(window) && !isPart(w, window))
            shown << w;
    }
    for (QWidget *w : shown) {
        const QList<QScrollArea *> areas = areasOf(w, window);
        bringIntoView(w, areas);
        settle();
        bringIntoView(w, areas);  // again once the layouts the first scroll asked for are done
        QCoreApplication::processEvents();
        for (QScrollArea *area : areas) {
            for (QScrollBar *bar : {area->horizontalScrollBar(), area->verticalScrollBar()}) {
                if (bar->maximum() > 0 && !bar->isVisible())
                    faults << describe(w, window) + ": in a scroll area without its scroll bar";
            }
        }
        // Whole, or as much of it as the scroll area it lies in shows.
        const QRect at = inWindow(w, window);
        const QRect seen = seenPart(w, window);
        QSize view(widthToShow(w), at.height());
        if (!areas.isEmpty())
            view = view.boundedTo(areas.first()->viewport()->size() - QSize(2, 2));
        if (seen.width() < view.width() || seen.height() < view.height())
            faults << describe(w, window) + ": cut to " + sizeText(seen.size());
        const QSize least = leastSize(w);
        if (w->width() < least.width() || w->height() < least.height())
            faults << describe(w, window) + ": squeezed below " + sizeText(least);
    }

    // Nothing drawn over another, as the window stands now.
    for (QScrollArea *area : window->findChildren<QScrollArea *>()) {
        for (QScrollBar *bar : {area->horizontalScrollBar(), area->verticalScrollBar()})
            bar->setValue(bar->minimum());
    }
    settle();
    for (int i = 0; i < shown.size(); ++i) {
        const QRect a = seenPart(shown[i], window);
        for (int j = i + 1; j < shown.size() && !a.isEmpty(); ++j) {
            if (shown[i]->isAncestorOf(shown[j]) || shown[j]->isAncestorOf(shown[i]))
                continue;
            if (a.intersects(seenPart(shown[j], window)))
                faults << describe(shown[i], window) + ": under or over " + describe(shown[j], window);
        }
    }
    faults.removeDuplicates();
    return faults;
}

namespace {

bool isPages(const QWidget *w)
{
    // A tab widget's own page stack goes by its tabs.
    return qobject_cast<const QTabWidget *>(w)
           || (qobject_cast<const QStackedWidget *>(w) && !qobject_cast<const QTabWidget *>(w->parentWidget()));
}

// The tab widgets and page stacks in scope that lie in no other one there.
QList<QWidget *> outermostPages(QWidget *scope, QWidget *window)
{
    QList<QWidget *> found;
    for (QWidget *w : scope->findChildren<QWidget *>()) {
        if (!isPages(w) || !w->isVisibleTo(window))
            continue;
        bool inner = false;
        for (QWidget *p = w->parentWidget(); p && p != scope && !inner; p = p->parentWidget())
            inner = isPages(p);
        if (!inner)
            found << w;
    }
    return found;
}

// Shows each page of each tab widget and page stack in scope in turn, and
// those inside each page, and looks at the window each time.
void keepScreen(QWidget *window, const QString &name)
{
    if (name.isEmpty())
        return;
    QString file = name;
    file.replace(QRegularExpression("[^A-Za-z0-9]+"), "_");
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        screenshot(file);
    else
        keepShot(window, file);
}

void visitPages(QWidget *window, QWidget *scope, const QString &where, const QString &shots, QStringList *faults)
{
    for (QWidget *w : outermostPages(scope, window)) {
        auto *tabs = qobject_cast<QTabWidget *>(w);
        auto *stack = qobject_cast<QStackedWidget *>(w);
        const int count = tabs ? tabs->count() : stack->count();
        const int was = tabs ? tabs->currentIndex() : stack->currentIndex();
        for (int i = 0; i < count; ++i) {
            if (tabs && !tabs->isTabEnabled(i))
                continue;
            const QString name = where
                                 + (tabs ? QString("tab \"%1\": ").arg(tabs->tabText(i))
                                         : QString("%1 page %2: ").arg(stack->objectName()).arg(i));
            if (i != was) {
                if (tabs)
                    tabs->setCurrentIndex(i);
                else
                    stack->setCurrentIndex(i);
                for (const QString &fault : unreachable(window))
                    faults->append(name + fault);
                keepScreen(window, shots.isEmpty() ? QString() : shots + " " + name);
            }
            visitPages(window, tabs ? tabs->widget(i) : stack->widget(i), name, shots, faults);
        }
        if (tabs)
            tabs->setCurrentIndex(was);
        else
            stack->setCurrentIndex(was);
    }
}

}  // namespace

QStringList unreachableOnEveryPage(QWidget *window, const QString &shots)
{
    QStringList faults = unreachable(window);
    keepScreen(window, shots);
    visitPages(window, window, QString(), shots, &faults);
    faults.removeDuplicates();
    return faults;
}

}  // namespace KorvelTest
