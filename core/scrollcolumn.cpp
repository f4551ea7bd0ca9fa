#include "core/scrollcolumn.h"

#include <QEvent>
#include <QScrollBar>

#include <algorithm>

ScrollColumn::ScrollColumn(QWidget *content, QWidget *parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidget(content);
}

int ScrollColumn::besideContent() const { return verticalScrollBar()->sizeHint().width() + 2 * frameWidth(); }

QSize ScrollColumn::sizeHint() const
{
    // No wider than it must be: the map or image beside it takes the rest.
    return QSize(minimumSizeHint().width(), widget()->sizeHint().height() + 2 * frameWidth());
}

QSize ScrollColumn::minimumSizeHint() const
{
    const QWidget *content = widget();
    const int least = std::max(content->minimumWidth(), content->minimumSizeHint().width());
    return QSize(least + besideContent(), QScrollArea::minimumSizeHint().height());
}

bool ScrollColumn::eventFilter(QObject *watched, QEvent *event)
{
    // The content asks for another width: so does the column.
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}
