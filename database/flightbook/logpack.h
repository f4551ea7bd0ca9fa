#ifndef LOGPACK_H
#define LOGPACK_H

#include <QDateTime>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Packs aircraft log folders into one ZIP archive for sending: one deflated
// entry "<log folder>/<file>" per plain file directly inside each folder.
// No widgets: the flight book shows the progress and the messages. pack()
// does all of it on one thread; the flight book takes the same steps one by
// one, each on the drive it reads or writes (sources() and read() on the
// logs' drive, Archive on the archive's).
class LogPack
{
public:
    enum Step { NextLog, NextFile };

    struct Result
    {
        bool created = false;    // the archive is in place (maybe cancelled, maybe lacking files)
        bool cancelled = false;
        int logsPacked = 0;      // logs whose files were all looked at
        QStringList leftOut;     // "<log folder>/<file>" that could not be packed
        QString error;           // not created: "<archive>: <reason>"
        QString unsure;          // created, but it may not be on the drive: why (AtomicFile::unsureText())

        bool complete() const { return created && !cancelled && leftOut.isEmpty(); }
    };

    // A file to pack, as its folder was listed.
    struct Source
    {
        QString path;
        QString entry;  // "<log folder>/<file>"
        qint64 size = 0;
        QDateTime modified;
        QFile::Permissions permissions;
    };

    // The typed name with ".zip" appended unless it ends so, in any case.
    static QString zipFileName(const QString& typed);

    // The plain files directly inside a log folder.
    static QList<Source> sources(const QString& logFolder);
    // Appends up to max bytes of source from offset to *bytes; false when it
    // cannot be read (gone, or shorter than listed).
    static bool read(const Source& source, qint64 offset, qint64 max, QByteArray* bytes);

    // The archive while it is written, beside its path, one entry after the
    // other; every call on the thread of the archive's drive, its end too
    // (what was not committed goes with it). error() says why a call failed;
    // the archive is of no use then.
    class Archive
    {
    public:
        explicit Archive(const QString& zipPath);
        ~Archive();
        Archive(const Archive&) = delete;
        Archive& operator=(const Archive&) = delete;

        bool open();
        // One entry: begun, its bytes appended in one or more pieces, ended.
        bool begin(const Source& source);
        bool append(const QByteArray& bytes);
        bool end();
        // Ends the archive and moves it to its name once mayName() says so
        // (the last moment to take it back); false leaves the old file.
        bool commit(const std::function<bool()>& mayName = {});
        qint64 size() const;
        QString error() const;
        // Committed, but it may not be on the drive: why.
        QString unsure() const;

    private:
        struct Private;
        std::unique_ptr<Private> d;
    };

    // Writes the archive beside zipPath and moves it into place at the end,
    // so a failure leaves an existing file as it was. proceed runs before
    // each log and before each file; false stops packing, and the logs
    // packed so far still make a valid archive.
    static Result pack(const QStringList& logFolders, const QString& zipPath,
                       const std::function<bool(Step, const QString&)>& proceed = {});
};

#endif
