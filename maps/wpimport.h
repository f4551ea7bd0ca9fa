#pragma once
// The waypoint import dialog: picks a file, reads it with WaypointImport and
// shows the counts; the caller adds the rows to the plan once it is accepted.
#include <QDialog>

#include "core/latestrequest.h"
#include "maps/waypointimport.h"

class DriveNotice;
class QLabel;
class WaitLine;
class QPushButton;
class WPData;

class WPImport : public QDialog, public WaypointImport {
    Q_OBJECT
public:
    WPImport(WPData *plan, QWidget *parent = nullptr);

    // What row i gives the plan: a maximum speed in percent (10..100), a
    // velocity in m/s (0.5..10) and whether its heading follows the flight
    // direction; the value the file kind does not carry comes from the
    // defaults for new waypoints.
    int maxSpeedOf(int i) const { return rows.value(i).maxSpeed; }
    float velocityOf(int i) const { return rows.value(i).v3Speed; }
    bool headingFollowsOf(int i) const { return rows.value(i).headingFollows(); }

    // Reads a file as "Select file..." does, without asking for it, on the
    // file's drive: the "File valid:" text (validLabel()) and the counts
    // show once it was read.
    void readFile(const QString &path);
    bool isReading() const { return m_reading > 0; }

    QPushButton *importButton() const { return m_import; }
    QLabel *validLabel() const { return m_valid; }

public slots:
    void openFile();
    void saveTemplate(int format);
    void butimportclicked();
    void reject() override;

private:
    void showRead(Kind kind);
    void showCounts(bool valid);
    // The notice speaks for the drive of a file read or written here.
    void watch(const QString &path);

    QLabel *m_fileName;
    QLabel *m_valid;
    QLabel *m_count;
    QLabel *m_countValid;
    QLabel *m_countInMap;
    QPushButton *m_import;
    DriveNotice *m_notice;
    WaitLine *m_wait;
    LatestRequest m_read;  // the file chosen last is the one shown
    int m_reading = 0;
};
