#pragma once
// Room kept in advance for the lines that come and go above controls or a
// list (a drive that does not answer, a save that waits, a folder gone, a
// value that cannot be used): its height is that of a few lines whether
// they show or not, so a line that appears or goes moves nothing under the
// pointer. A text longer than the room scrolls inside it.
#include <QScrollArea>

class QLabel;
class QVBoxLayout;

class NoticeRoom : public QScrollArea
{
    Q_OBJECT
public:
    explicit NoticeRoom(int lines = 2, QWidget *parent = nullptr);

    // Takes the line into the room, below those added before.
    void add(QLabel *line);
    int lines() const { return m_lines; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void keepHeight();

    int m_lines;
    QVBoxLayout *m_column;
};
