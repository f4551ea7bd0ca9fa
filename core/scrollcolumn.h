#pragma once
// A column of controls beside a map or image: it scrolls down where the
// window is lower than the column (a small screen, a large font), never
// across, and is as wide as its content must be, with room for its scroll
// bar.
#include <QScrollArea>

class ScrollColumn : public QScrollArea
{
    Q_OBJECT
public:
    explicit ScrollColumn(QWidget *content, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int besideContent() const;  // the scroll bar and the frame
};
