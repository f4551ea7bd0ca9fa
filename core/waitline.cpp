/*
 * A hidden, wrapping, selectable label that shows either a waiting text in a colour of its own or
 * a plain outcome text, and records which of the two it shows for isWaiting().
 */
#include "core/waitline.h"

WaitLine::WaitLine(QWidget *parent) : QLabel(parent)
{
    // The object name by which DBHarlekLog::watchExport finds this line among the page's children.
    setObjectName(QStringLiteral("driveWait"));
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    hide();
}

void WaitLine::waits(const QString &text)
{
    m_waiting = true;
    setStyleSheet(QStringLiteral("QLabel {color: #b06000;}"));
    setText(text);
    show();
}

void WaitLine::told(const QString &text)
{
    m_waiting = false;
    setStyleSheet(QString());
    setText(text);
    show();
}

void WaitLine::clear()
{
    m_waiting = false;
    QLabel::clear();
    hide();
}
