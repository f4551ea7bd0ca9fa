#ifndef FBCONVERTERTHREAD_H
#define FBCONVERTERTHREAD_H

#include "harleklog/harleklog.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>

// Writes the CSV log book: one row per aircraft log folder. run() does it
// all on a thread of its own; the log book's window (FBConverter) takes the
// same steps one by one, each on its drive's thread: readLine() of each log
// on the log's drive, writeBook() on the book's.
class FBConverterThread : public QThread
{
    Q_OBJECT
public:
    FBConverterThread(QString csvFile, QStringList logFolders, QObject* parent = nullptr);
    ~FBConverterThread() override;

    // Last 16-bit value of a message-log variable (type code 3 signed, 4
    // unsigned). Throw LogException on a type mismatch, a message without
    // records or a variable beyond its record.
    static int lastInt16Value(const zephrinLog::ZephrinLog& log, const std::string& message, const std::string& variable);
    static unsigned lastUInt16Value(const zephrinLog::ZephrinLog& log, const std::string& message,
                                    const std::string& variable);
    // The line of one log without its line feed; empty when the log is left
    // out (no air time, or no GPS time).
    static QByteArray logLine(const HarlekLog& log, const QString& folder);
    static QByteArray headerLine();

    // One log's line, read from its folder; empty with skipped ("<folder>:
    // <reason>") when the log cannot be read, empty alone when it is left
    // out (see logLine()). A folder that is not there (its drive pulled)
    // is skipped as not found, gone saying what of it is missing.
    struct Line
    {
        QByteArray line;
        QString skipped;
        QString gone;
    };
    static Line readLine(const QString& folder);
    // Writes the header and the lines, and names the file once mayName()
    // says so (the last moment to take it back; false leaves the old file
    // and says nothing). error: why it was not written, for the user;
    // unsure: written, but it may not be on the drive.
    struct Book
    {
        QString error;
        QString unsure;
        QString failed() const { return error; }
    };
    static Book writeBook(const QString& csvFile, const QList<QByteArray>& lines,
                          const std::function<bool()>& mayName = {});
    // What the user is told of the logs that could not be read; gone: what
    // of their folders was not there (Data::notFoundText).
    static QString skippedText(const QStringList& skipped, const QStringList& gone = {});

signals:
    void processing(int, int);
    void createCSV();
    void error(QString);

public slots:
    void cancelIt();

protected:
    void run() override;

private:
    bool cancelled();

    QString m_csvFile;
    QStringList m_logFolders;
    QMutex m_mutex;
    bool m_cancel = false;
};

#endif
