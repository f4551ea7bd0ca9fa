/*
 * Adds a batch of photo files to a PTData project on a worker thread. The caller gives setFiles()
 * the paths and first position and sets Adding mode before start(). run() then reports progress
 * through files(), skips photos the project already holds, and gathers the texts that errors() and
 * damaged() return once the thread ends.
 */
#include "phototagger/ptaddthread.h"

#include <QDebug>
#include <QDir>

#include "phototagger/ptdata.h"

PTAddThread::PTAddThread(PTData *data, QObject *parent) : QThread(parent), m_data(data) {}

void PTAddThread::setFiles(const QStringList &files, int position)
{
    qDebug() << QStringLiteral("[PTAddThread] setFiles %1").arg(files.size());
    m_files = files;
    m_position = position;
}

void PTAddThread::run()
{
    // Idle mode touches no data: it only sleeps half a second and returns.
    if (m_mode == Idle) {
        msleep(500);
        return;
    }
    if (m_mode != Adding)
        return;
    const int n = m_files.size();
    for (int i = 0; i < n; ++i) {
        if (isInterruptionRequested())
            return;
        emit files(i, n);
        const QString path = QDir::fromNativeSeparators(m_files.at(i));
        bool known = false;
        // A file counts as known when its path ends in "/" plus any tag's photo name, so
        // "/a/b/IMG_1.jpg" matches "IMG_1.jpg". Empty names never match.
        for (int t = 0; t < m_data->getCount() && !known; ++t) {
            const QString name = m_data->getImageName(t);
            known = !name.isEmpty() && path.endsWith(QLatin1Char('/') + name);
        }
        if (known)
            continue;
        // A refused position is used up all the same.
        QString error;
        const int position = m_position++;
        if (m_data->addImage(path, position, &error)) {
            if (m_data->isPhotoDamaged(position))
                m_damaged << m_data->getImageName(position);
        } else if (!error.isEmpty()) {
            m_errors << error;
        }
    }
    emit files(n, n);
}
