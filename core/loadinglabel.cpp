#include "core/loadinglabel.h"

#include <QMovie>

LoadingLabel::LoadingLabel(QWidget *parent)
    : QLabel(parent), m_movie(new QMovie(QStringLiteral(":/loading.gif"), QByteArray(), this))
{
    setMovie(m_movie);
    // The first frame stands in the layout until it is shown.
    m_movie->jumpToFrame(0);
}

bool LoadingLabel::isPlaying() const
{
    return m_movie->state() == QMovie::Running;
}

void LoadingLabel::showEvent(QShowEvent *event)
{
    QLabel::showEvent(event);
    m_movie->start();
}

void LoadingLabel::hideEvent(QHideEvent *event)
{
    m_movie->stop();
    QLabel::hideEvent(event);
}
