#pragma once
// Photos damaged the ways cards and transfers damage them: cut off (a card
// pulled while the camera wrote) or with a block of scan data lost.
#include <QByteArray>
#include <QFile>
#include <QString>

namespace PTDamage {

// Offset of the first scan's data (just past its SOS segment), -1 if none.
inline int scanData(const QByteArray &jpeg)
{
    int pos = 2;
    while (pos + 4 <= jpeg.size() && uchar(jpeg[pos]) == 0xFF) {
        const uchar marker = uchar(jpeg[pos + 1]);
        const int length = (uchar(jpeg[pos + 2]) << 8) | uchar(jpeg[pos + 3]);
        pos += 2 + length;
        if (marker == 0xDA)
            return pos;
    }
    return -1;
}

// The bytes cut at the given share of what follows the first scan's start.
inline QByteArray cut(const QByteArray &jpeg, double share = 0.5)
{
    const int scan = scanData(jpeg);
    return scan < 0 ? QByteArray() : jpeg.left(scan + int((jpeg.size() - scan) * share));
}

// A block in the middle of the scan data zeroed, as a sector lost on its
// way; the file keeps its markers and its length.
inline QByteArray zeroedBlock(const QByteArray &jpeg, int count = 512)
{
    const int scan = scanData(jpeg);
    if (scan < 0)
        return QByteArray();
    QByteArray out = jpeg;
    const int at = scan + (jpeg.size() - scan) / 2;
    for (int i = at; i < at + count && i < out.size() - 2; ++i)
        out[i] = 0;
    return out;
}

inline bool rewrite(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return !bytes.isEmpty() && f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Cuts the photo file at path in the middle of its image data.
inline bool cutFile(const QString &path, double share = 0.5)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = f.readAll();
    f.close();
    return rewrite(path, cut(bytes, share));
}

}  // namespace PTDamage
