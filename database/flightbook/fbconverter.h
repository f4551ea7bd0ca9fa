#ifndef FBCONVERTER_H
#define FBCONVERTER_H

#include "database/flightbook/fbconverterthread.h"

#include <QList>
#include <QObject>
#include <QStringList>

class LogExportProgress;
class QWidget;

// The CSV log book of the flight book, written step by step under its
// window ("Create log book", a LogExportProgress): each log read on its
// drive's thread, the book written on its own drive's at the end. Cancel
// writes the lines read so far (a log being read when its drive answers is
// in them). What went wrong is told in boxes when it ends; a book that
// waited for its drive is said written once it is.
class FBConverter : public QObject
{
    Q_OBJECT
public:
    // Starts the log book and returns its window, which goes with owner.
    static LogExportProgress* start(const QString& csvFile, const QStringList& logFolders, QWidget* owner = nullptr);

private:
    FBConverter(LogExportProgress* window, const QString& csvFile, const QStringList& logFolders);
    void next();
    void read(qint64 bytes);
    void write();
    void onError(const QString& msg);
    void end();

    LogExportProgress* m_window;
    QString m_csvFile;
    QStringList m_logFolders;
    int m_index = 0;
    QList<QByteArray> m_lines;
    QStringList m_skipped;
    QStringList m_gone;  // what of the logs' folders was not there as they were read
    bool m_writing = false;
};

#endif
