/*
 * Lays out two widgets in one box layout: left to right while the widget is at least as wide as
 * both parts' least widths plus the spacing, else one above the other. Each resize and each layout
 * request checks the width again, and the layout is rebuilt only when the direction must change.
 * The minimum size hint reports only the wider part, so a parent may narrow the widget until it
 * stacks.
 */
#include "core/sidebyside.h"

#include <QBoxLayout>
#include <QEvent>
#include <QResizeEvent>

#include <algorithm>

namespace {

// The least width a layout gives w: its set minimum, else its hint.
int leastWidth(const QWidget *w)
{
    // A set minimum width of 0 counts as unset, and a negative hint (none given) as 0.
    return w->minimumWidth() > 0 ? w->minimumWidth() : std::max(0, w->minimumSizeHint().width());
}

}  // namespace

SideBySide::SideBySide(QWidget *first, QWidget *second, QWidget *parent)
    : QWidget(parent), m_first(first), m_second(second)
{
    m_box = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_box->setContentsMargins(0, 0, 0, 0);
    arrange(false);
}

QSize SideBySide::minimumSizeHint() const
{
    const QSize laid = QWidget::minimumSizeHint();
    return QSize(std::max(leastWidth(m_first), leastWidth(m_second)), laid.height());
}

void SideBySide::setFirstStretch(int stretch)
{
    m_firstStretch = stretch;
    arrange(m_stacked);
}

bool SideBySide::event(QEvent *event)
{
    // A part asks for another width (a page stack showed another page).
    if (event->type() == QEvent::LayoutRequest)
        arrangeFor(width());
    return QWidget::event(event);
}

void SideBySide::resizeEvent(QResizeEvent *event)
{
    arrangeFor(event->size().width());
    QWidget::resizeEvent(event);
}

void SideBySide::arrangeFor(int width)
{
    // For example, least widths 200 and 300 with spacing 6 give stacking below a width of 506.
    const bool stacked = width < leastWidth(m_first) + m_box->spacing() + leastWidth(m_second);
    if (stacked != m_stacked)
        arrange(stacked);
}

void SideBySide::arrange(bool stacked)
{
    m_stacked = stacked;
    while (m_box->count() > 0)
        delete m_box->takeAt(0);
    m_box->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    if (m_firstStretch > 0)
        m_box->addWidget(m_first, m_firstStretch);
    else
        m_box->addWidget(m_first, 0, Qt::AlignLeft | Qt::AlignTop);
    m_box->addWidget(m_second, 1);
    updateGeometry();
}
