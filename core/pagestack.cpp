/*
 * Reports the size hints of the page shown only, and asks for new geometry each time the shown
 * page changes. windowSize gives one height that fits every page at the window's inner width,
 * whichever page is shown.
 */
#include "core/pagestack.h"

#include <QLayout>

#include <algorithm>

PageStack::PageStack(QWidget *parent) : QStackedWidget(parent)
{
    connect(this, &QStackedWidget::currentChanged, this, [this] { updateGeometry(); });
}

QSize PageStack::minimumSizeHint() const
{
    return currentWidget() ? currentWidget()->minimumSizeHint() : QSize();
}

QSize PageStack::sizeHint() const { return currentWidget() ? currentWidget()->sizeHint() : QSize(); }

QSize PageStack::windowSize(const QLayout *layout, const QWidget *area, QSize least) const
{
    const QMargins margins = layout->contentsMargins();
    const int width = least.width() - margins.left() - margins.right();
    int tallest = 0;
    for (int i = 0; i < count(); ++i) {
        const QWidget *page = widget(i);
        tallest = std::max({tallest, page->minimumSizeHint().height(),
                            page->hasHeightForWidth() ? page->heightForWidth(width) : 0});
    }
    // What the layout needs besides the scroll area: a total minimum of 500 with an area minimum
    // of 300 leaves 200, so the tallest page gets 200 added.
    const int around = layout->totalMinimumSize().height() - area->minimumSizeHint().height();
    return least.expandedTo(QSize(0, around + tallest));
}
