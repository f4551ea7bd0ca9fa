/*
 * Shows one photo scaled to fit a pane, or a bundled placeholder picture when there is none.
 * PixmapLabel keeps the unscaled picture and rescales a copy on every resize. PTPreview loads
 * pictures into it either at once with setImage or on a worker thread with requestImage. A
 * generation counter, raised by every load and by setNoImage, lets only the latest request's
 * result reach the label.
 */
#include "phototagger/window/ptpreview.h"

#include <QFutureWatcher>
#include <QImageReader>
#include <QVBoxLayout>
#include <QtConcurrent>

#include "atomicfile/atomicfile.h"

PixmapLabel::PixmapLabel(QWidget *parent) : QLabel(parent)
{
    setMinimumSize(1, 1);
    setAlignment(Qt::AlignCenter);
}

void PixmapLabel::setImage(const QPixmap &picture)
{
    m_picture = picture;
    showScaled();
}

void PixmapLabel::showScaled()
{
    if (m_picture.isNull()) {
        setPixmap(QPixmap());
        return;
    }
    setPixmap(m_picture.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void PixmapLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    showScaled();
}

int PixmapLabel::heightForWidth(int w) const
{
    // An empty picture has no shape to keep.
    if (m_picture.width() <= 0)
        return 0;
    // Height that keeps the picture's aspect: a 400 by 300 picture at width 200 gives 150. The
    // product is taken in 64 bits so large pictures do not overflow int.
    return int(qint64(m_picture.height()) * w / m_picture.width());
}

QSize PixmapLabel::sizeHint() const { return QSize(width(), heightForWidth(width())); }

PTPreview::PTPreview(QWidget *parent) : QFrame(parent), m_label(new PixmapLabel(this))
{
    setMinimumSize(160, 120);  // what a small screen leaves beside the map
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_label);
    setNoImage();
}

bool PTPreview::setImage(const QString &path)
{
    ++m_generation;
    QPixmap picture;
    QFile file;
    // An empty path, a file that cannot be opened and data that does not decode all end with the
    // placeholder shown and false returned.
    if (path.isEmpty() || !AtomicFile::openToRead(file, path) || !picture.loadFromData(file.readAll())
        || picture.isNull()) {
        setNoImage();
        return false;
    }
    m_picture = picture;
    m_noImage = false;
    m_label->setImage(m_picture);
    return true;
}

void PTPreview::requestImage(const QString &path)
{
    const int generation = ++m_generation;
    // The target is in device pixels, so decoding can stop at what the screen shows.
    const QSize target = m_label->size() * devicePixelRatioF();
    auto *watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation, path] {
        watcher->deleteLater();
        if (generation != m_generation)
            return;  // a newer selection came meanwhile
        const QImage image = watcher->result();
        if (image.isNull()) {
            setNoImage();
        } else {
            m_picture = QPixmap::fromImage(image);
            m_noImage = false;
            m_label->setImage(m_picture);
        }
        // Sent for the latest request even when it ended showing the placeholder.
        emit imageShown(path);
    });
    // The task holds only values, so it may outlive this pane.
    watcher->setFuture(QtConcurrent::run([path, target] {
        // A named pipe in the photo's place is refused, not waited on.
        QFile file;
        if (!AtomicFile::openToRead(file, path))
            return QImage();
        QImageReader reader(&file);
        // Applies the orientation stored in the photo's metadata.
        reader.setAutoTransform(true);
        const QSize full = reader.size();
        // Only shrinks, and only once the label has a real size: 4000 by 3000 into 800 by 800
        // decodes as 800 by 600, while a smaller photo is read at full size.
        if (full.isValid() && target.width() > 1 && target.height() > 1
            && (full.width() > target.width() || full.height() > target.height()))
            reader.setScaledSize(full.scaled(target, Qt::KeepAspectRatio));
        return reader.read();
    }));
}

void PTPreview::setNoImage()
{
    ++m_generation;
    m_picture.load(QStringLiteral(":/noimage.jpg"));
    m_noImage = true;
    m_label->setImage(m_picture);
}
