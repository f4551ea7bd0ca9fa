/*
 * Keeps a fixed-height, vertically scrolling area for notice labels: they stack in an inner column
 * above a trailing stretch, and keepHeight sets the height from the font, again on each font or
 * style change.
 */
#include "core/drive/noticeroom.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

NoticeRoom::NoticeRoom(int lines, QWidget *parent) : QScrollArea(parent), m_lines(std::max(1, lines))
{
    setObjectName(QStringLiteral("noticeRoom"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::NoFocus);
    // Its width comes from the window, never from a long line.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    auto *inner = new QWidget;
    inner->setAutoFillBackground(false);
    m_column = new QVBoxLayout(inner);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_column->addStretch();
    setWidget(inner);
    keepHeight();
}

void NoticeRoom::add(QLabel *line)
{
    line->setWordWrap(true);
    // The stretch stays last at count() - 1, so lines sit at the top in the order added.
    m_column->insertWidget(m_column->count() - 1, line);
}

void NoticeRoom::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        keepHeight();
    QScrollArea::changeEvent(event);
}

// For instance, 2 lines at a spacing of 16 pixels give 2 * 16 + 8 = 40 pixels.
void NoticeRoom::keepHeight()
{
    // A label's line with the margins the notices keep around their text.
    setFixedHeight(m_lines * fontMetrics().lineSpacing() + 8);
}
