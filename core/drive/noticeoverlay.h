#pragma once
// Lines that come and go (a drive that does not answer, a save that waits
// or failed) shown over the top or bottom edge of a view, a map or an
// image: while they show they cover that edge, and nothing moves, neither
// the view nor the controls beside it.
#include <QWidget>

class QLabel;
class QVBoxLayout;

class NoticeOverlay : public QWidget
{
    Q_OBJECT
public:
    explicit NoticeOverlay(QWidget *view, Qt::Edge edge = Qt::TopEdge);

    // Takes the line over the view, below those added before.
    void add(QLabel *line);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QWidget *m_view;
    Qt::Edge m_edge;
    QVBoxLayout *m_column;
};
