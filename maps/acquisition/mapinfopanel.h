#pragma once
// Preview and description of one stored map (name, source, centre, size),
// shown beside the map lists of the new-flight-plan and choose-map dialogs.
#include <QImage>
#include <QWidget>

#include "core/mapdescription.h"
#include "core/drive/oneinflight.h"

class DriveNotice;
class QLabel;

class MapInfoPanel : public QWidget
{
    Q_OBJECT
public:
    explicit MapInfoPanel(QWidget *parent = nullptr);

    // Name, source, centre and size as the record holds them (fields it
    // lacks show empty); the preview, the stored map of the record's name,
    // follows once the map folder's drive has given it.
    void showRecord(const MapDescription &record);
    // The stored map's own description and preview, shown once read.
    void showStoredMap(const QString &name);
    // Nothing asked for is still being read.
    bool isIdle() const { return !m_reads.busy(); }

    // The image scaled to 300 pixels wide and, when then taller, 300 high.
    static QPixmap previewOf(const QImage &image);
    static QImage previewImage(const QImage &image);
    // Metres as shown to the user: "over 10km" above 10000 m.
    static QString sizeText(double metres);

    QLabel *mapPreview = nullptr;
    QLabel *mapName = nullptr;
    QLabel *mapSource = nullptr;
    QLabel *mapLon = nullptr;
    QLabel *mapLat = nullptr;
    QLabel *mapWidth = nullptr;
    QLabel *mapHeight = nullptr;
    // Shown while the map folder's drive does not answer.
    DriveNotice *notice = nullptr;

private:
    struct Request {
        QString name;
        bool described = false;  // the description is read from the file, too
    };
    struct Read {
        MapDescription record;
        QImage preview;
    };
    void request(const Request &wanted);
    void readMap(const Request &now);
    void showFields(const MapDescription &record);

    // Reads behind a drive that hangs do not pile up: one runs, the latest
    // wish waits for it.
    OneInFlight<Request> m_reads;
};
