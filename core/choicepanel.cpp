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
    options->setMinimumSize(120, 80);
    options->setMaximumSize(kListSide, kListSide);
    options->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    text->setWordWrap(true);
    text->setMaximumWidth(kTextWidth);
    text->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_box = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_box->setContentsMargins(0, 0, 0, 0);
    arrange(false);
}

void ChoicePanel::resizeEvent(QResizeEvent *event)
{
    const bool above = event->size().width() < kListSide + m_box->spacing() + kLeastTextWidth;
    if (above != m_above)
        arrange(above);
    QWidget::resizeEvent(event);
}

void ChoicePanel::arrange(bool above)
{
    m_above = above;
    while (m_box->count() > 0)
        delete m_box->takeAt(0);
    // Without an alignment each takes its cell up to its largest size, from
    // the cell's top left.
    m_box->setDirection(above ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    if (above) {
        m_box->addWidget(m_text);
        m_box->addWidget(m_options, 1);
    } else {
        m_box->addWidget(m_options);
        m_box->addWidget(m_text, 1);
    }
}
