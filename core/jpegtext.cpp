/*
 * Walks a JPEG file's leading segments up to its start of scan, noting each comment with its key,
 * the first frame's size and where a new comment may go. read() hands parse() a growing buffer
 * until it succeeds, fails or passes the head limit. headWith() rebuilds those leading bytes with
 * one key's comment set, and writeAs() streams that head, the held bytes past the scan and the
 * rest of the still-open file into an atomic write. Each read() allows one write, since the file
 * is dropped after it.
 */
#include "core/jpegtext.h"

#include <sys/stat.h>

#include "atomicfile/atomicfile.h"

namespace {

// The bytes read at a time, and the most read before the image data: a file
// whose segments go on past that holds no map.
constexpr int ReadBlock = 64 << 10;
constexpr int HeadLimit = 16 << 20;
constexpr int CopyBlock = 1 << 20;

constexpr uchar Marker = 0xFF;
constexpr uchar StartOfImage = 0xD8;
constexpr uchar EndOfImage = 0xD9;
constexpr uchar StartOfScan = 0xDA;
constexpr uchar CommentMarker = 0xFE;

// APP0 to APP15; while only these have been seen, the insertion point moves on past them.
bool isApplication(uchar marker) { return marker >= 0xE0 && marker <= 0xEF; }
// Start of frame: every coding but the tables' markers (C4, C8, CC).
bool startsFrame(uchar marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}
// Markers that stand alone, without a length.
bool standsAlone(uchar marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

// The key and value of a comment as the toolkit's JPEG reader splits it.
void splitComment(const QByteArray &bytes, QString *key, QString *value)
{
    const QString s = QString::fromUtf8(bytes);
    const int colon = s.indexOf(QLatin1String(": "));
    // A key needs ": " with no blank before it: "Title: a b" gives key Title and value "a b",
    // while "a b: c" is all Description.
    if (colon < 0 || s.indexOf(QLatin1Char(' ')) < colon) {
        *key = QStringLiteral("Description");
        *value = s;
    } else {
        *key = s.left(colon);
        *value = s.mid(colon + 2);
    }
}

}  // namespace

bool JpegText::parse(const QByteArray &bytes, bool whole)
{
    if (&bytes != &m_bytes)
        m_bytes = bytes;
    m_comments.clear();
    m_size = QSize();
    m_scanAt = -1;
    m_insertAt = 2;
    m_needsMore = false;
    m_error.clear();
    const auto damaged = [this](const QString &why) {
        m_error = why;
        return false;
    };
    // Running out of bytes: damage when the whole file was given, else a request for more through
    // m_needsMore, which read() acts on.
    const auto more = [&]() {
        if (whole)
            return damaged(QStringLiteral("it ends before its image data"));
        m_needsMore = true;
        m_error = QStringLiteral("it ends before its image data");
        return false;
    };
    const auto *b = reinterpret_cast<const uchar *>(bytes.constData());
    const int n = bytes.size();
    if (n < 2)
        return whole ? damaged(QStringLiteral("it is no JPEG image")) : more();
    if (b[0] != Marker || b[1] != StartOfImage)
        return damaged(QStringLiteral("it is no JPEG image"));
    bool leading = true;  // only application segments so far
    for (int pos = 2;;) {
        if (pos >= n)
            return more();
        if (b[pos] != Marker)
            return damaged(QStringLiteral("its JPEG segments are damaged at byte %1").arg(pos));
        // Fill bytes: for FF FF E1, pos stays at the first FF and m moves to the second, the one
        // before the marker code.
        int m = pos;  // the marker's own FF, after any fill bytes
        while (m + 1 < n && b[m + 1] == Marker)
            ++m;
        if (m + 1 >= n)
            return more();
        const uchar marker = b[m + 1];
        if (marker == StartOfScan) {
            m_scanAt = pos;
            // Only application segments came before, so a new comment goes straight before the
            // scan.
            if (leading)
                m_insertAt = pos;
            return true;
        }
        if (marker == StartOfImage || marker == EndOfImage || marker == 0x00)
            return damaged(QStringLiteral("its JPEG segments are damaged at byte %1").arg(m));
        if (leading && !isApplication(marker)) {
            leading = false;
            m_insertAt = pos;
        }
        if (standsAlone(marker)) {
            pos = m + 2;
            continue;
        }
        if (m + 4 > n)
            return more();
        // Big-endian and counting its own two bytes: 00 10 means the segment runs 18 bytes from m,
        // marker included.
        const int length = (b[m + 2] << 8) | b[m + 3];
        if (length < 2)
            return damaged(QStringLiteral("its JPEG segments are damaged at byte %1").arg(m));
        const int end = m + 2 + length;
        if (end > n)
            return more();
        // Frame header: precision at m+4, height at m+5 and m+6, width at m+7 and m+8; a length of
        // at least 7 keeps them inside the segment. Only the first frame sets the size.
        if (startsFrame(marker) && length >= 7 && m_size.isEmpty())
            m_size = QSize((b[m + 7] << 8) | b[m + 8], (b[m + 5] << 8) | b[m + 6]);
        if (marker == CommentMarker) {
            // Kept from m, so fill bytes before a comment stay when headWith() drops or replaces
            // it.
            Comment c{m, end - m, QString(), QString()};
            splitComment(bytes.mid(m + 4, length - 2), &c.key, &c.value);
            m_comments << c;
        }
        pos = end;
    }
}

bool JpegText::read(const QString &path)
{
    m_path = path;
    m_bytes.clear();
    m_scanAt = -1;
    struct stat st;
    // lstat does not follow links: a dangling link still counts as found, even when opening fails.
    m_found = ::lstat(QFile::encodeName(path).constData(), &st) == 0;
    m_file = std::make_unique<QFile>();
    if (!AtomicFile::openToRead(*m_file, path, &m_error))
        return false;
    for (;;) {
        const QByteArray block = m_file->read(ReadBlock);
        if (m_file->error() != QFileDevice::NoError) {
            m_error = m_file->errorString();
            return false;
        }
        m_bytes += block;
        // A short block means the file ended, so parse() then treats running out as damage; every
        // pass re-parses all bytes read so far.
        const bool atEnd = block.size() < ReadBlock;
        if (parse(m_bytes, atEnd))
            return true;
        if (!m_needsMore)
            return false;
        // Checked after each block: 256 full blocks of 64 KiB reach the limit.
        if (m_bytes.size() >= HeadLimit) {
            m_error = QStringLiteral("it holds no image data within its first %1 MB").arg(HeadLimit >> 20);
            return false;
        }
    }
}

QString JpegText::text(const QString &key) const
{
    // Searched backwards so the last comment with the key wins, as the reader does.
    for (int i = m_comments.size() - 1; i >= 0; --i)
        if (m_comments.at(i).key == key)
            return m_comments.at(i).value;
    return QString();
}

QByteArray JpegText::headWith(const QString &key, const QString &value, QString *error) const
{
    // As the toolkit's writer puts it.
    QByteArray text = key.toUtf8();
    if (!text.isEmpty())
        text += ": ";
    text += value.toUtf8();
    // The length field holds the text plus its own two bytes, at most 65535.
    if (text.size() > SegmentLimit) {
        *error = QStringLiteral("the text takes more than the %1 bytes a JPEG comment holds").arg(SegmentLimit);
        return QByteArray();
    }
    QByteArray segment;
    segment.reserve(text.size() + 4);
    segment.append(char(Marker)).append(char(CommentMarker));
    segment.append(char((text.size() + 2) >> 8)).append(char((text.size() + 2) & 0xFF));
    segment += text;

    const QByteArray head = m_bytes.left(m_scanAt);
    QByteArray out;
    out.reserve(head.size() + segment.size());
    int last = 0;
    bool placed = false;
    // With matches at 20 and 100, bytes before 20 are copied, the new segment goes in, both old
    // segments are skipped, and the bytes between and after them are kept.
    for (const Comment &c : m_comments) {
        if (c.key != key)
            continue;
        out += head.mid(last, c.at - last);
        if (!placed)
            out += segment;
        placed = true;
        last = c.at + c.size;
    }
    // No comment had the key: the segment goes at m_insertAt.
    if (!placed)
        return head.left(m_insertAt) + segment + head.mid(m_insertAt);
    return out + head.mid(last);
}

bool JpegText::write(const QString &key, const QString &value, QString *error,
                     const std::function<bool()> &mayCommit)
{
    return writeAs(m_path, AtomicFile::Mode::Replace, key, value, error, mayCommit);
}

bool JpegText::writeAs(const QString &target, AtomicFile::Mode mode, const QString &key, const QString &value,
                       QString *error, const std::function<bool()> &mayCommit)
{
    // Refused before a successful read, and after any write, which drops m_file.
    if (!m_file || m_scanAt < 0) {
        *error = m_error.isEmpty() ? QStringLiteral("it was not read") : m_error;
        return false;
    }
    const QByteArray head = headWith(key, value, error);
    if (head.isEmpty())
        return false;
    QString readError;
    const AtomicFile::Written written = AtomicFile::write(target, [&](QIODevice &out) {
        out.write(head);
        // Bytes already read beyond the scan start go out from memory; the file then continues
        // from where read() stopped.
        out.write(m_bytes.constData() + m_scanAt, m_bytes.size() - m_scanAt);
        for (;;) {
            const QByteArray block = m_file->read(CopyBlock);
            if (m_file->error() != QFileDevice::NoError) {
                readError = m_file->errorString();
                return false;
            }
            if (block.isEmpty())
                break;
            out.write(block);
        }
        return !mayCommit || mayCommit();
    }, mode);
    m_file.reset();  // the bytes after the head are spent
    if (written)
        return true;
    *error = readError.isEmpty() ? written.reason : readError;
    return false;
}
