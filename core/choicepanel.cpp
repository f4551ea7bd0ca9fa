/*
 * Shows an options list and the label about it side by side, or the label above the list when the
 * panel is too narrow. The constructor sets up the label's wrapping and width and starts side by
 * side; each resize rearranges only when that choice flips.
 */
#include "core/choicepanel.h"

#include <QBoxLayout>
#include <QLabel>
#include <QResizeEvent>

namespace {
constexpr int kListSide = 300;
constexpr int kTextWidth = 450;
// Narrower than this beside the list, a text wraps word by word.
constexpr int kLeastTextWidth = 220;
}  // namespace

ChoicePanel::ChoicePanel(QWidget *options, QLabel *text, QWidget *parent)
    : QWidget(parent), m_options(options), m_text(text)
{
    text->setWordWrap(true);
    text->setMaximumWidth(kTextWidth);
    text->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_box = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_box->setContentsMargins(0, 0, 0, 0);
    arrange(false);
}

void ChoicePanel::resizeEvent(QResizeEvent *event)
{
    // With a spacing of 6, any width below 300 + 6 + 220 = 526 puts the text above.
    const bool above = event->size().width() < kListSide + m_box->spacing() + kLeastTextWidth;
    if (above != m_above)
        arrange(above);
    QWidget::resizeEvent(event);
}

void ChoicePanel::arrange(bool above)
{
    m_above = above;
    // Only the layout items are deleted; the widgets stay and are added again in the new order.
    while (m_box->count() > 0)
        delete m_box->takeAt(0);
    m_box->setDirection(above ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    if (above) {
        // The list as much as is left below the text, at most as beside it.
        m_options->setMinimumSize(120, 80);
        m_options->setMaximumSize(kListSide, kListSide);
        m_box->addWidget(m_text);
        m_box->addWidget(m_options, 1, Qt::AlignLeft | Qt::AlignTop);
    } else {
        m_options->setFixedSize(kListSide, kListSide);
        m_box->addWidget(m_options, 0, Qt::AlignLeft | Qt::AlignTop);
        m_box->addWidget(m_text, 1, Qt::AlignTop);
    }
}
