#pragma once
// The turning "loading" picture. Its frames are played only while it is on
// the screen: a movie left running behind a hidden label wakes the program
// fifteen times a second for nothing.
#include <QLabel>

class QMovie;

class LoadingLabel : public QLabel
{
    Q_OBJECT
public:
    explicit LoadingLabel(QWidget *parent = nullptr);

    // For tests: whether its frames are being played.
    bool isPlaying() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QMovie *m_movie;
};
