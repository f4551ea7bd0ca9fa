#pragma once
// The texts of a JPEG file as the toolkit's JPEG reader and writer keep them:
// comment segments (FF FE) before the image data, each "<key>: <value>" in
// UTF-8; a comment without such a key (no ": ", or a blank before it) is
// read as "Description". Where two carry a key, the reader takes the last.
//
// A text is changed in the file's bytes: the image data and every other
// segment stay byte for byte, so a stored map renamed keeps every pixel.
// A file whose segments before the image data cannot be walked (cut short,
// a length that runs past them, no JPEG at all) is refused with the reason,
// and nothing is written.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

#include "atomicfile/atomicfile.h"

class JpegText {
public:
    // The longest value a comment segment holds with its key.
    static constexpr int SegmentLimit = 65533;

    // Walks the segments of bytes, the start of a file, up to its image
    // data. False with error() where they are damaged, or (whole false)
    // where bytes end before the image data: more of the file is needed.
    bool parse(const QByteArray &bytes, bool whole = true);
    // Reads the file's segments up to its image data and keeps it open for
    // write(). False with error(); found() false when nothing is at path.
    bool read(const QString &path);
    bool found() const { return m_found; }
    QString error() const { return m_error; }
    // Whether parse() stopped only because the bytes ended early.
    bool needsMore() const { return m_needsMore; }

    // The image's size as its frame header gives it; empty when parse()
    // found none before the image data.
    QSize size() const { return m_size; }

    // key's text, as the toolkit's reader gives it (the last segment that
    // carries key); empty when none does.
    QString text(const QString &key) const;
    // The bytes before the image data with key's text set to value: the
    // first segment that carries key takes it, later ones go (every reader
    // then finds the one text); with none, a segment is put after the
    // application segments at the file's start. Empty with *error when
    // value is too long for a segment.
    QByteArray headWith(const QString &key, const QString &value, QString *error) const;

    // The file read() opened, written again through the door with key's
    // text set to value; the bytes from the image data on are copied as
    // they are. mayCommit, when given, is asked once the file is whole,
    // just before it takes its name. False with *error (the reason only).
    bool write(const QString &key, const QString &value, QString *error,
               const std::function<bool()> &mayCommit = {});
    // The same into a file at target (a copy of the image under another
    // name, with its own text).
    bool writeAs(const QString &target, AtomicFile::Mode mode, const QString &key, const QString &value,
                 QString *error, const std::function<bool()> &mayCommit = {});

private:
    struct Comment {
        int at;    // of its marker's FF
        int size;  // marker, length and text
        QString key;
        QString value;
    };

    QString m_path;
    std::unique_ptr<QFile> m_file;
    QByteArray m_bytes;  // as read: the head, perhaps more
    int m_scanAt = -1;   // where the image data's segment starts
    int m_insertAt = 2;  // after the leading application segments
    QList<Comment> m_comments;
    QSize m_size;
    bool m_found = false;
    bool m_needsMore = false;
    QString m_error;
};
