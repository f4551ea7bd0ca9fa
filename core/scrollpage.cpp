#include "core/scrollpage.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>

namespace {

class Area : public QScrollArea
{
public:
    explicit Area(QWidget *parent) : QScrollArea(parent) {}

    // The content's size as it is now (the plain area keeps the first it
    // saw, and no more than 36 x 24 lines).
    QSize sizeHint() const override
    {
        // With the room of a scroll bar beside it: a page that scrolls down
        // need not scroll across too.
        const int frame = 2 * frameWidth();
        return widget() ? widget()->sizeHint() + QSize(frame + verticalScrollBar()->sizeHint().width(), frame)
                        : QScrollArea::sizeHint();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The content asks for another size: so does the page.
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }
};

}  // namespace

QScrollArea *ScrollPage::around(QWidget *content, QWidget *parent)
{
    auto *area = new Area(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(content);
    return area;
}
