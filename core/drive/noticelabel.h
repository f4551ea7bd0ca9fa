#pragma once
// A notice's label, as a page shows it (lines that wrap) or on one line of
// a status line: there its text runs into "..." where it does not fit, and
// the whole text is its tool tip. One line asks for one line's height and
// little width, so no text makes the line taller or the window wider.
#include <QLabel>

class NoticeLabel : public QLabel
{
    Q_OBJECT
public:
    explicit NoticeLabel(QWidget *parent = nullptr);

    void setOneLine(bool on);
    bool isOneLine() const { return m_oneLine; }
    // The text on one line, as it is drawn there before it is cut.
    QString lineText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_oneLine = false;
};
