/*
 * Switches a label between QLabel's wrapping look and a one-line mode it draws itself: setOneLine
 * picks the mode, the size hints then ask for one line's height, and paintEvent elides lineText at
 * the right to the contents width.
 */
#include "core/drive/noticelabel.h"

#include <QPainter>
#include <QStyle>

NoticeLabel::NoticeLabel(QWidget *parent) : QLabel(parent) {}

void NoticeLabel::setOneLine(bool on)
{
    m_oneLine = on;
    setWordWrap(!on);
    // Ignored width lets the layout give the label any width, and Fixed height holds it to the
    // one-line hint; turned off, both go back to Preferred.
    setSizePolicy(on ? QSizePolicy::Ignored : QSizePolicy::Preferred, on ? QSizePolicy::Fixed : QSizePolicy::Preferred);
    updateGeometry();
    update();
}

QString NoticeLabel::lineText() const
{
    QString line = text();
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line;
}

QSize NoticeLabel::sizeHint() const
{
    if (!m_oneLine)
        return QLabel::sizeHint();
    const QMargins m = contentsMargins();
    return {fontMetrics().horizontalAdvance(lineText()) + m.left() + m.right(),
            fontMetrics().height() + m.top() + m.bottom()};
}

QSize NoticeLabel::minimumSizeHint() const
{
    if (!m_oneLine)
        return QLabel::minimumSizeHint();
    const QMargins m = contentsMargins();
    // The width is the margins alone, so a long text never widens the window.
    return {m.left() + m.right(), fontMetrics().height() + m.top() + m.bottom()};
}

void NoticeLabel::paintEvent(QPaintEvent *event)
{
    if (!m_oneLine) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QRect room = contentsRect();
    const QString shown = fontMetrics().elidedText(lineText(), Qt::ElideRight, room.width());
    style()->drawItemText(&painter, room, Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(), shown,
                          foregroundRole());
}
