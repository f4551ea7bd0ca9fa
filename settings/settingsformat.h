#pragma once
// The byte format of a settings store. A text file of lines:
//
//     KorvelSettings 1                         what it is, and the version
//     <crc> {"format":1,"keys":["Config","MapPath"]}   the names of every value
//     <crc> ["Config","int",1]                 one value per line
//     <crc> ["MapPath","string","/home/u/maps"]
//     <crc> {"end":2,"format":1}               the count: the file is whole
//
// <crc> is the CRC-32 of the rest of the line (after the space) in eight
// lower-case hexadecimal digits; the rest is compact JSON, so no value ever
// spans two lines. The version is repeated where a checksum covers it (the
// first line of files of version 1 stood alone, and still reads); a later
// version must keep these two lines and their "format". A byte-order mark,
// carriage returns and blanks at the ends of lines, as text tools leave
// them, are no part of a line. A line whose checksum holds is trusted wherever it
// stands: a crash that cuts the file or fills a stretch of it with NUL bytes
// costs only the lines it hit, and the list of names says which were lost.
//
// A value is its kind and its data: the plain kinds the programs' keys use
// ("bool", "int", "float", "double", "string", "bytes"), nothing more. A
// line of a kind earlier builds also wrote (lists, maps, rectangles, times,
// the toolkit's data stream under "variant", ...) is read as no value: its
// key is at its default and the line is no damage. Its data is never looked
// at; a save carries the line as it stands (an earlier version running beside
// this one still reads it) unless the store set or removed that key.
#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace SettingsFormat {

extern const char Magic[];  // "KorvelSettings"
constexpr int Version = 1;
// The largest file the reader reads; the writer writes none larger.
constexpr qint64 MaxFileSize = 1024 * 1024;

// The lines of a file, each with its line end: the first, the names, one
// per value in key order, and the last.
QByteArray headerLine();
QByteArray namesLine(const QStringList &keys);
// Empty when value cannot be written (*why, when given, says why).
QByteArray valueLine(const QString &key, const QVariant &value, QString *why = nullptr);
QByteArray endLine(int count);
// The whole file, in key order (values that cannot be written left out).
QByteArray encode(const QVariantMap &values);

// What a reading found.
struct Decoded {
    QVariantMap values;       // every value whose line could be trusted
    QHash<QString, QByteArray> lines;  // ... and its line, as valueLine() gives it
    QStringList dropped;      // values of a kind this version does not keep (sound lines)
    QHash<QString, QByteArray> droppedLines;  // ... and their lines, as they stand
    int headerVersion = -1;   // of the first line (-1: none; 0: not a number)
    bool firstLineDamaged = false;  // a first line that is neither the header nor a line of values
    int version = 0;          // of the format (a later one: left as it is)
    bool headerRead = false;  // the first line says that version
    bool cut = false;         // the file ends before its last line
    bool namesRead = false;   // the list of names could be trusted
    QStringList names;        // ... and what it holds
    int count = -1;           // the closing line's count (-1: not read)
    int damagedLines = 0;     // lines that could not be trusted
    bool nulBytes = false;    // a stretch of NUL bytes where text was
    bool empty = false;
    bool blank = false;       // nothing but blanks and line ends
    bool foreign = false;     // not one line of this format

    bool laterVersion() const { return version > Version; }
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

// Whether a settings file keeps a value of this type (the plain kinds).
bool isKept(int type);
// The name of a value's type, for telling why it is not kept.
QString typeName(const QVariant &value);

// One value as its kind and data, and back; false when value is of no kind
// kept (*why says why) or data is not a value of that kind.
bool encodeValue(const QVariant &value, QJsonValue *encoded, QString *why = nullptr);
bool decodeValue(const QJsonValue &encoded, QVariant *value);

// Whether two values are the same: of one type, numbers to the last bit
// (the toolkit takes 1 and 1.0, or two NaNs, loosely).
bool sameValue(const QVariant &a, const QVariant &b);
bool sameValues(const QVariantMap &a, const QVariantMap &b);

// CRC-32 (the polynomial of zip and PNG) of bytes.
quint32 crc32(const QByteArray &bytes);

}  // namespace SettingsFormat
