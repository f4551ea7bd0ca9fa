/*
 * Draws a header strip: with a title, the title text at the top left over a grey rule; without
 * one, a single grey vertical line. Both size hints follow the parent's size, so the strip
 * stretches along it. A free function also makes a hidden, selectable, dark-red label named
 * "missing".
 */
#include "core/headerwidget.h"
#include <QLabel>

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>

HeaderWidget::HeaderWidget(const QString &title, QWidget *parent, bool withTitle)
    : QWidget(parent), m_title(title), m_parent(parent), m_withTitle(withTitle)
{
}

HeaderWidget::~HeaderWidget() = default;

QSize HeaderWidget::sizeHint() const
{
    // The parent may go before us (it is usually our owner): then we are
    // gone too, but guard anyway.
    const QSize ref = m_parent ? m_parent->size() : size();
    if (m_withTitle)
        return QSize(ref.width(), QApplication::font().pixelSize() + 5);
    // Separator: 20 pixels wide and as tall as the parent; the line is then painted at x 10.
    return QSize(20, ref.height());
}

QSize HeaderWidget::minimumSizeHint() const
{
    if (m_withTitle)
        return QSize(120, QFontMetrics(QApplication::font()).height() + 5);
    return QSize(5, 120);
}

void HeaderWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QSize hint = sizeHint();
    const int textHeight = QFontMetrics(QApplication::font()).height();

    painter.setPen(QPen(QApplication::palette().color(QPalette::Text), 0, Qt::SolidLine,
                        Qt::SquareCap, Qt::BevelJoin));
    if (m_withTitle)
        painter.drawText(QRect(0, 0, hint.width(), textHeight), Qt::AlignLeft | Qt::AlignTop,
                         m_title);

    painter.setPen(QPen(QColor(152, 152, 152, 255), 0, Qt::SolidLine, Qt::SquareCap,
                        Qt::BevelJoin));
    // The rule sits at textHeight, just under the title's row; a 17-pixel text height puts it at y
    // 17.
    if (m_withTitle)
        painter.drawLine(0, textHeight, hint.width(), textHeight);
    else
        painter.drawLine(hint.width() / 2, 0, hint.width() / 2, hint.height());
}

QLabel *notFoundLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("missing"));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setStyleSheet(QStringLiteral("QLabel {color: #b00000;}"));
    label->hide();
    return label;
}
