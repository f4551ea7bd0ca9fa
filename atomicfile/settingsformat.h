#pragma once
// The byte format of a settings store. A text file of lines:
//
//     KorvelSettings 1                         what it is, and the version
//     <crc> {"keys":["Config","MapPath"]}      the names of every value
//     <crc> ["Config","int",1]                 one value per line
//     <crc> ["MapPath","string","/home/u/maps"]
//     <crc> {"end":2}                          the count: the file is whole
//
// <crc> is the CRC-32 of the rest of the line (after the space) in eight
// lower-case hexadecimal digits; the rest is compact JSON, so no value ever
// spans two lines. A line whose checksum holds is trusted wherever it
// stands: a crash that cuts the file or fills a stretch of it with NUL bytes
// costs only the lines it hit, and the list of names says which were lost.
//
// A value is its kind and its data (see the kinds in settingsformat.cpp);
// what the format has no kind for is kept in the toolkit's data stream,
// base64, under the kind "variant", so every value reads back as it was.
#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace SettingsFormat {

extern const char Magic[];  // "KorvelSettings"
constexpr int Version = 1;

// The whole file, in lines (each with its line end), in key order.
QList<QByteArray> encodeLines(const QVariantMap &values);
QByteArray encode(const QVariantMap &values);

// What a reading found.
struct Decoded {
    QVariantMap values;       // every value whose line could be trusted
    bool headerRead = false;  // the first line is this format's
    int version = 0;          // of the first line (a later one is not read)
    bool namesRead = false;   // the list of names could be trusted
    QStringList names;        // ... and what it holds
    int count = -1;           // the closing line's count (-1: not read)
    int damagedLines = 0;     // lines that could not be trusted
    bool nulBytes = false;    // a stretch of NUL bytes where text was
    bool empty = false;

    // Whether anything differs from a file as it was written.
    bool damaged() const;
    // Why, for the user ("it is cut off"); empty when not damaged.
    QString problem() const;
    // Names of the values written but not read (empty when not known).
    QStringList lostNames() const;
    // How many values were lost whose names are not known; -1 when not
    // even that is known (no list of names, no count).
    int unnamedLost() const;
};
Decoded decode(const QByteArray &bytes);

// One value as its kind and data, and back; false when data is not a value
// of that kind.
QJsonValue encodeValue(const QVariant &value);
bool decodeValue(const QJsonValue &encoded, QVariant *value);

// CRC-32 (the polynomial of zip and PNG) of bytes.
quint32 crc32(const QByteArray &bytes);

}  // namespace SettingsFormat
