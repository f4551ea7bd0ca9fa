#pragma once
// The run log's file as its thread writes it: through the writer process
// korvel-runlog, or where none starts, by the program itself through the
// door's log part. The run log's own part (debuglog.cpp uses it).
#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QString>
#include <QtGlobal>
#include <mutex>

#include "atomicfile/appendlog.h"

class LogWriter
{
public:
    // Makes the file at path, empty, and closes it again: until start(),
    // the program holds nothing on the log's drive. When a file of that
    // name exists already (two starts in the same second) the next free
    // "<name>_<n>.log" is used, so an earlier run's log is never replaced.
    // Where its folder cannot be made or the file not made there, the file
    // of that name goes into the first of fallbackFolders where it can;
    // problem() then says what failed, why, and where the log went.
    explicit LogWriter(const QString &path, const QStringList &fallbackFolders = {});
    ~LogWriter();
    LogWriter(const LogWriter &) = delete;
    LogWriter &operator=(const LogWriter &) = delete;

    QString fileName() const { return m_name; }
    QString path() const { return m_path; }  // absolute
    // Whether the file was made.
    bool made() const { return m_made; }
    // What the user is told: the folders or files that could not be made
    // and why, and where the log went instead; empty when all went well.
    QString problem() const { return m_problem; }
    bool isOpen() const { return m_channel >= 0 || m_log.isOpen(); }
    // Starts the writer process on the file; where none starts, the
    // program opens it again and writes it itself. Called once, on the
    // thread that writes, before the first write.
    void start();

    // Appends bytes (whole lines, each ended by "\n"). False once the file
    // cannot take them (errorString()), or after abandon(); landed then says
    // how many of the bytes are in the file.
    bool write(const QByteArray &bytes, qint64 *landed);
    QString errorString() const;

    // From another thread, when the writer is given up on: the write under
    // way ends without sending more. Says how many of its bytes are in the
    // file or handed over to be written (handed), and of those how many the
    // file is known to hold (landed).
    void abandon(qint64 *landed, qint64 *handed);

private:
    enum class Exchange { Written, Failed, Died, Abandoned };
    struct Piece;
    Exchange startProcess(qint64 *size, QString *error);
    Exchange exchange(const QByteArray &frame, qint64 *written);
    Exchange writeHere(const QByteArray &bytes, qint64 *written);
    Exchange sendAll(const char *data, qint64 size, bool frameEnd);
    Exchange receive(qint64 (&answer)[2]);
    QString ended();
    Exchange restart(const QString &how, qint64 *size, QByteArray *note);
    void quitProcess(bool wait);
    void setLanded(qint64 landed);

    AtomicFile::AppendLog m_log;  // while the program holds the file itself
    QString m_name;         // as the caller gave it, or the free one used
    QString m_path;         // absolute
    QByteArray m_program;   // the writer process's program
    int m_channel = -1;     // the socket to the writer process
    qint64 m_process = 0;
    qint64 m_fileEnd = 0;   // where the file ends, by what was written to it
    int m_startsInARow = 0; // writer processes started since one last wrote
    bool m_made = false;
    QString m_problem;
    QString m_error;

    // Shared with abandon(), about the bytes under way.
    std::mutex m_mutex;
    bool m_abandoned = false;
    bool m_frameSent = false;  // the piece under way is handed over whole
    qint64 m_frameEndsAt = 0;  // the bytes that are handed over once it is
    qint64 m_landed = 0;       // the bytes the file holds
};
