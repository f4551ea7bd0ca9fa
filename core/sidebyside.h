#pragma once
// Two parts of a page side by side where the page is wide enough for both,
// else the second below the first: on a small screen (or with a large
// font) neither is squeezed or cut, and the page scrolls down, not across.
#include <QWidget>

class QBoxLayout;

class SideBySide : public QWidget
{
    Q_OBJECT
public:
    SideBySide(QWidget *first, QWidget *second, QWidget *parent = nullptr);

    bool stacked() const { return m_stacked; }
    // The first part takes a share of the room too (as the second does, 1),
    // in place of keeping to its own size at the top left.
    void setFirstStretch(int stretch);
    // As narrow as the parts are one above the other.
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrange(bool stacked);
    void arrangeFor(int width);

    QWidget *m_first;
    QWidget *m_second;
    QBoxLayout *m_box;
    bool m_stacked = false;
    int m_firstStretch = 0;
};
