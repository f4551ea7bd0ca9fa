/*
 * Builds a grid of caption and value labels below a drive notice, all inside a scroll area.
 * showRecord fills the fields at once from a given record and only the preview waits for a read.
 * showStoredMap waits for the read for the fields as well. Reads of "<map
 * folder>/Ortho/<name>.jpg" go through DriveWork on the map folder. m_reads lets one read run at a
 * time. Each finished read first hands over to a newer waiting request before showing anything, so
 * the labels end on the latest pick.
 */
#include "maps/acquisition/mapinfopanel.h"

#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/data.h"
#include "core/drive/drivenotice.h"
#include "core/drive/drivework.h"

MapInfoPanel::MapInfoPanel(QWidget *parent) : QWidget(parent)
{
    auto *inner = new QWidget;
    auto *grid = new QGridLayout(inner);
    notice = new DriveNotice;
    notice->setFolders({Data::instance()->mapPath()});
    grid->addWidget(notice, 0, 0, 1, 2);
    const QStringList captions = {tr("Preview:"), tr("Name:"), tr("Map Source:"),
                                  tr("Longitude:"), tr("Latitude:"), tr("Width:"),
                                  tr("Height:")};
    mapPreview = new QLabel;
    mapName = new QLabel(tr("Unknown"));
    mapSource = new QLabel(tr("Unknown"));
    mapLon = new QLabel(QStringLiteral("0.0"));
    mapLat = new QLabel(QStringLiteral("0.0"));
    mapWidth = new QLabel(QStringLiteral("0.0m"));
    mapHeight = new QLabel(QStringLiteral("0.0m"));
    const QList<QLabel *> values = {mapPreview, mapName, mapSource,
                                    mapLon, mapLat, mapWidth, mapHeight};
    for (int i = 0; i < values.size(); ++i) {
        // Row 0 holds the notice, so the entries start at row 1.
        const int row = i + 1;
        auto *caption = new QLabel(captions[i]);
        Qt::Alignment left = Qt::AlignLeft;
        Qt::Alignment right = Qt::AlignRight;
        // Rows 3 and 5 are Map Source and Latitude; they are top-aligned and kept at least 40
        // pixels high.
        if (row == 3 || row == 5) {
            left |= Qt::AlignTop;
            right |= Qt::AlignTop;
            grid->setRowMinimumHeight(row, 40);
        }
        grid->addWidget(caption, row, 0, left);
        grid->addWidget(values[i], row, 1, right);
    }
    auto *scroll = new QScrollArea;
    scroll->setStyleSheet(QStringLiteral("QScrollArea { border-style: none; }"));
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumWidth(460);
    scroll->setWidget(inner);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
}

QImage MapInfoPanel::previewImage(const QImage &image)
{
    // A null image gives a null preview, which readMap shows as an empty pixmap.
    if (image.isNull())
        return QImage();
    // For a 1200x400 image this gives 300x100, which stays. A 400x1200 image becomes 300x900 and
    // then 100x300.
    QImage scaled = image.scaledToWidth(300, Qt::FastTransformation);
    if (scaled.height() > 300)
        scaled = scaled.scaledToHeight(300, Qt::FastTransformation);
    return scaled;
}

QPixmap MapInfoPanel::previewOf(const QImage &image)
{
    const QImage scaled = previewImage(image);
    return scaled.isNull() ? QPixmap() : QPixmap::fromImage(scaled);
}

QString MapInfoPanel::sizeText(double metres)
{
    // Exactly 10000 still shows as "10000m"; 'g' with six significant digits turns 1234.567 into
    // "1234.57m".
    if (metres > 10000.0)
        return tr("over 10km");
    return QString::number(metres, 'g', 6) + 'm';
}

void MapInfoPanel::showRecord(const MapDescription &record)
{
    showFields(record);
    // Not described: the fields come from the record and only the preview is read.
    request({record.name(), false});
}

void MapInfoPanel::showStoredMap(const QString &name)
{
    request({name, true});
}

void MapInfoPanel::showFields(const MapDescription &record)
{
    mapName->setText(record.name());
    mapSource->setText(record.source());
    mapLon->setText(record.fieldText(MapDescription::CentreLon));
    mapLat->setText(record.fieldText(MapDescription::CentreLat));
    mapWidth->setText(record.fieldText(MapDescription::Width) + 'm');
    mapHeight->setText(record.fieldText(MapDescription::Height) + 'm');
}

void MapInfoPanel::request(const Request &wanted)
{
    // While a read runs, the wish is held by m_reads and taken up when that read ends, instead of
    // starting a second read.
    if (m_reads.start(wanted))
        readMap(wanted);
}

void MapInfoPanel::readMap(const Request &now)
{
    const QString folder = Data::instance()->mapPath();
    // The path is built as text, with no look at the folder here.
    const QString file = folder + "/Ortho/" + now.name + ".jpg";
    DriveWork::run(
        folder, this,
        [file, now] {
            // The work captures only file and now, never this, so it touches no member of the
            // panel.
            Read read;
            // The whole image is read: the header-only reader simplifies blanks.
            const QImage image(file);
            // Without described, the record stays default and is never shown.
            if (now.described)
                read.record = MapDescription::parse(image.text(MapDescription::TextKey));
            read.preview = previewImage(image);
            return read;
        },
        [this, now](const Read &found) {
            // A newer pick replaces what this read found.
            if (const std::optional<Request> next = m_reads.next()) {
                // What this read found is dropped; only the newer request's result is shown.
                readMap(*next);
                return;
            }
            if (now.described)
                showFields(found.record);
            mapPreview->setPixmap(found.preview.isNull() ? QPixmap() : QPixmap::fromImage(found.preview));
        });
}
