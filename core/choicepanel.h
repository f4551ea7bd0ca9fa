#pragma once
// A list of options with the text that tells about the chosen one: the text
// at the list's right where the window is wide enough, else above the list,
// wrapped, so that on a small screen it is never drawn over the options.
#include <QWidget>

class QBoxLayout;
class QLabel;

class ChoicePanel : public QWidget
{
    Q_OBJECT
public:
    // The list is at most 300 x 300, as the wizards drew it; the text at
    // most 450 wide.
    ChoicePanel(QWidget *options, QLabel *text, QWidget *parent = nullptr);

    bool textAbove() const { return m_above; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrange(bool above);

    QWidget *m_options;
    QLabel *m_text;
    QBoxLayout *m_box;
    bool m_above = false;
};
