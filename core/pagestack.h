#pragma once
// Pages one at a time that ask for the room of the page shown, not of the
// largest page: in a scroll area on a small screen, only a page that needs
// it scrolls, and a narrow page is laid out at the width there is.
#include <QStackedWidget>

class PageStack : public QStackedWidget
{
    Q_OBJECT
public:
    explicit PageStack(QWidget *parent = nullptr);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
};
