#pragma once
// Pages one at a time that ask for the room of the page shown, not of the
// largest page: in a scroll area on a small screen, only a page that needs
// it scrolls, and a narrow page is laid out at the width there is.
#include <QStackedWidget>

class QLayout;

class PageStack : public QStackedWidget
{
    Q_OBJECT
public:
    explicit PageStack(QWidget *parent = nullptr);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

    // The size of a window of at least least whose layout holds area (the
    // scroll area the pages are in): as high as its tallest page needs at
    // the window's width, the same for every page.
    QSize windowSize(const QLayout *layout, const QWidget *area, QSize least) const;
};
