#include "core/drive/noticeoverlay.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

NoticeOverlay::NoticeOverlay(QWidget *view, Qt::Edge edge) : QWidget(view), m_view(view), m_edge(edge)
{
    setObjectName(QStringLiteral("noticeOverlay"));
    // Readable over a map or an image.
    setAutoFillBackground(true);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    // Placed by hand over the view; never part of the view's own layout.
    m_column->setSizeConstraint(QLayout::SetNoConstraint);
    view->installEventFilter(this);
    if (auto *area = qobject_cast<QAbstractScrollArea *>(view))
        area->viewport()->installEventFilter(this);
    // Shown always, of no height while no line shows: so its layout hears
    // each line come and go.
    setGeometry(0, 0, view->width(), 0);
}

void NoticeOverlay::add(QLabel *line)
{
    line->setWordWrap(true);
    m_column->addWidget(line);
    // A view squeezed to nothing by its window's layout would leave a
    // line no room to be read in: it keeps one line of its text.
    const QMargins margins = line->contentsMargins();
    // A font's spacing may be less than its letters' height (negative leading).
    const QFontMetrics metrics = line->fontMetrics();
    const int room = std::max(metrics.lineSpacing(), metrics.height()) + margins.top() + margins.bottom();
    m_view->setMinimumHeight(std::max(m_view->minimumHeight(), room));
    place();
}

bool NoticeOverlay::event(QEvent *event)
{
    // A line's new text or its showing or going asks for a new layout.
    if (event->type() == QEvent::LayoutRequest)
        place();
    return QWidget::event(event);
}

bool NoticeOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize && watched != m_view)
        place();  // the viewport, as a scroll bar comes or goes
    if (watched == m_view) {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
            place();
        // A view that makes its own children later (a web page's) would
        // stand over the lines.
        else if (event->type() == QEvent::ChildAdded)
            QTimer::singleShot(0, this, [this] { raise(); });
    }
    return QWidget::eventFilter(watched, event);
}

void NoticeOverlay::place()
{
    bool any = false;
    for (int i = 0; i < m_column->count(); ++i) {
        QWidget *line = m_column->itemAt(i)->widget();
        any = any || (line && !line->isHidden());
    }
    // Over a list's or map's own area, its scroll bars left free.
    QRect room = m_view->rect();
    if (auto *area = qobject_cast<QAbstractScrollArea *>(m_view))
        room = area->viewport()->geometry();
    int height = 0;
    if (any) {
        const int width = room.width();
        const int wanted = m_column->hasHeightForWidth() ? m_column->heightForWidth(width) : m_column->sizeHint().height();
        height = std::min(wanted, room.height());
    }
    setGeometry(room.left(), m_edge == Qt::BottomEdge ? room.bottom() + 1 - height : room.top(), room.width(), height);
    raise();
}
