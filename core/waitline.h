#pragma once
// The line of a page that says its work waits for a drive that does not
// answer, and later what became of that work, so a slow stick is taken
// neither for a failure nor for the program hanging.
#include <QLabel>

class WaitLine : public QLabel
{
    Q_OBJECT
public:
    explicit WaitLine(QWidget *parent = nullptr);

    // Work that waits: said until told() or clear().
    void waits(const QString &text);
    bool isWaiting() const { return m_waiting; }
    // What became of it.
    void told(const QString &text);
    void clear();

private:
    bool m_waiting = false;
};
