#include "core/scrollpage.h"

#include <QScrollArea>

QScrollArea *ScrollPage::around(QWidget *content, QWidget *parent)
{
    auto *area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(content);
    return area;
}
