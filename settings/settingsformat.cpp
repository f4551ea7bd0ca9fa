/*
 * Writes and reads the settings file's lines. encode() turns a map into a header line, a names
 * line, one checksummed line per value and a closing count line. decode() splits the bytes into
 * lines and trusts each line whose CRC-32 matches. It sorts trusted lines into names, count,
 * values or dropped former kinds, and counts every other line as damaged. Decoded's methods then
 * weigh names, count and values against each other to judge damage and give its reason.
 * encodeValue and decodeValue turn one value into a [kind, data] pair and back.
 */
#include "settings/settingsformat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSet>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace SettingsFormat {

const char Magic[] = "KorvelSettings";

namespace {

// ---- Kinds of values. Numbers that JSON cannot carry exactly (every
// double and float) are written as text; each kind is read back only when
// its data has exactly the expected shape.

QJsonValue number(double d)
{
    // The shortest form drops the sign of a zero.
    if (d == 0 && std::signbit(d))
        return QStringLiteral("-0");
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

bool readNumber(const QJsonValue &v, double *d)
{
    bool ok = false;
    *d = v.toString().toDouble(&ok);
    return v.isString() && ok;
}

// [kind, data]; valueLine prepends the key, giving the three-element record that decode expects.
QJsonValue pair(const char *kind, const QJsonValue &data) { return QJsonArray{QLatin1String(kind), data}; }

// The kinds earlier builds wrote that this one no longer keeps: a sound
// line of one is no damage, and its data is never read.
bool formerKind(const QString &kind)
{
    static const QSet<QString> former{
        QStringLiteral("null"),  QStringLiteral("uint"),   QStringLiteral("long"),  QStringLiteral("ulong"),
        QStringLiteral("strings"), QStringLiteral("rect"), QStringLiteral("rectf"), QStringLiteral("size"),
        QStringLiteral("sizef"), QStringLiteral("point"),  QStringLiteral("pointf"), QStringLiteral("datetime"),
        QStringLiteral("date"),  QStringLiteral("time"),   QStringLiteral("list"),  QStringLiteral("map"),
        QStringLiteral("variant")};
    // Membership means the record's key is listed in Decoded::dropped and its line is kept, not
    // counted as damaged.
    return former.contains(kind);
}

}  // namespace

// The same six types that encodeValue writes; for any other type valueLine returns an empty line
// and encode leaves the key out.
bool isKept(int type)
{
    switch (type) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::Float:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return true;
    default:
        return false;
    }
}

QString typeName(const QVariant &value)
{
    if (!value.isValid())
        return QStringLiteral("no value");
    return QString::fromLatin1(value.typeName() ? value.typeName() : "unknown");
}

bool encodeValue(const QVariant &value, QJsonValue *encoded, QString *why)
{
    switch (value.userType()) {
    case QMetaType::Bool:
        *encoded = pair("bool", value.toBool());
        return true;
    case QMetaType::Int:
        *encoded = pair("int", value.toInt());
        return true;
    case QMetaType::Float:
        *encoded = pair("float", number(double(value.toFloat())));
        return true;
    case QMetaType::Double:
        *encoded = pair("double", number(value.toDouble()));
        return true;
    case QMetaType::QString:
        *encoded = pair("string", value.toString());
        return true;
    case QMetaType::QByteArray:
        *encoded = pair("bytes", QString::fromLatin1(value.toByteArray().toBase64()));
        return true;
    default:
        if (why)
            *why = QStringLiteral("a settings file does not keep a value of its kind (%1)").arg(typeName(value));
        return false;
    }
}

bool decodeValue(const QJsonValue &encoded, QVariant *value)
{
    const QJsonArray a = encoded.toArray();
    // *value may be set even when false is returned (the bool and string cases assign first), so
    // callers must go by the result.
    if (!encoded.isArray() || a.size() != 2 || !a.at(0).isString())
        return false;
    const QString kind = a.at(0).toString();
    const QJsonValue data = a.at(1);
    if (kind == QLatin1String("bool")) {
        *value = data.toBool();
        return data.isBool();
    }
    if (kind == QLatin1String("int")) {
        const double d = data.toDouble();
        // The data must be a JSON number that is integral and within int range: 3.5 or 2147483648
        // is rejected, 7 gives int 7.
        if (!data.isDouble() || d != std::floor(d) || d < double(std::numeric_limits<int>::min())
            || d > double(std::numeric_limits<int>::max()))
            return false;
        *value = int(d);
        return true;
    }
    if (kind == QLatin1String("double") || kind == QLatin1String("float")) {
        double d;
        if (!readNumber(data, &d))
            return false;
        *value = kind == QLatin1String("double") ? QVariant(d) : QVariant(float(d));
        return true;
    }
    if (kind == QLatin1String("string")) {
        *value = data.toString();
        return data.isString();
    }
    if (kind == QLatin1String("bytes")) {
        const auto bytes = QByteArray::fromBase64Encoding(data.toString().toLatin1(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
        *value = *bytes;
        // With AbortOnBase64DecodingErrors, malformed base64 makes the result false rather than a
        // partly decoded array.
        return data.isString() && bytes;
    }
    return false;
}

bool sameValue(const QVariant &a, const QVariant &b)
{
    const int type = a.userType();
    if (type != b.userType())
        return false;
    switch (type) {
    case QMetaType::Double: {
        const double x = a.toDouble(), y = b.toDouble();
        // Bitwise comparison: 0.0 and -0.0 differ, while two NaNs with equal bits are the same.
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case QMetaType::Float: {
        const float x = a.toFloat(), y = b.toFloat();
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    default:
        return a == b;
    }
}

bool sameValues(const QVariantMap &a, const QVariantMap &b)
{
    // Shared data needs no walk.
    if (a.isSharedWith(b))
        return true;
    if (a.size() != b.size())
        return false;
    // QVariantMap iterates in key order, so with equal sizes both maps are walked in step, key
    // against key.
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (i.key() != j.key() || !sameValue(i.value(), j.value()))
            return false;
    }
    return true;
}

// ---- Lines

quint32 crc32(const QByteArray &bytes)
{
    // Table of the reflected CRC-32 polynomial, one entry per byte value, built on first use.
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xffffffffu;
    for (const char b : bytes)
        c = table[(c ^ quint8(b)) & 0xff] ^ (c >> 8);
    // Start and final XOR of all ones, as standard CRC-32: "123456789" gives cbf43926.
    return c ^ 0xffffffffu;
}

namespace {

QByteArray checksum(const QByteArray &json)
{
    // Lower-case hex padded to eight digits: 0x1a2b becomes "00001a2b"; trusted() compares this
    // text, so upper-case digits fail.
    return QByteArray::number(crc32(json), 16).rightJustified(8, '0');
}

QByteArray line(const QJsonDocument &payload)
{
    const QByteArray json = payload.toJson(QJsonDocument::Compact);
    // The checksum covers only the compact JSON, not the space or the line end.
    return checksum(json) + ' ' + json + '\n';
}

const QLatin1String FormatName("format");

// The JSON of a line whose checksum holds; a null document otherwise.
QJsonDocument trusted(const QByteArray &text)
{
    // At least eight hex digits, a space and one byte of JSON.
    if (text.size() < 10 || text.at(8) != ' ')
        return QJsonDocument();
    const QByteArray json = text.mid(9);
    if (text.left(8) != checksum(json))
        return QJsonDocument();
    return QJsonDocument::fromJson(json);
}

// A line as written, without what text tools add at its end.
QByteArray withoutTrailingBlanks(const QByteArray &text)
{
    int end = text.size();
    // Mirrors decode's trimming, so a line that a text tool gave a trailing "\r" still matches its
    // checksum.
    while (end > 0 && (text.at(end - 1) == ' ' || text.at(end - 1) == '\t' || text.at(end - 1) == '\r'))
        --end;
    return text.left(end);
}

}  // namespace

QByteArray headerLine() { return QByteArray(Magic) + ' ' + QByteArray::number(Version) + '\n'; }

QByteArray namesLine(const QStringList &keys)
{
    return line(QJsonDocument(QJsonObject{{FormatName, Version}, {QStringLiteral("keys"), QJsonArray::fromStringList(keys)}}));
}

QByteArray valueLine(const QString &key, const QVariant &value, QString *why)
{
    QJsonValue encoded;
    if (!encodeValue(value, &encoded, why))
        return QByteArray();
    // The record becomes [key, kind, data].
    QJsonArray record = encoded.toArray();
    record.prepend(key);
    return line(QJsonDocument(record));
}

QByteArray endLine(int count)
{
    return line(QJsonDocument(QJsonObject{{QStringLiteral("end"), count}, {FormatName, Version}}));
}

QByteArray encode(const QVariantMap &values)
{
    QStringList keys;
    QByteArray lines;
    for (auto it = values.begin(); it != values.end(); ++it) {
        const QByteArray line = valueLine(it.key(), it.value());
        // Only values actually written enter the names list and the count, so an unkept value
        // leaves no trace in the file.
        if (!line.isEmpty()) {
            keys << it.key();
            lines += line;
        }
    }
    return headerLine() + namesLine(keys) + lines + endLine(keys.size());
}

Decoded decode(const QByteArray &bytes)
{
    Decoded d;
    d.empty = bytes.isEmpty();
    d.nulBytes = bytes.contains('\0');
    if (d.empty)
        return d;
    // A stretch of NUL bytes ends a line as a line end does: the line after
    // it may be whole. A byte-order mark, carriage returns and blanks at the
    // ends of lines are what text tools add; none is part of a line.
    QByteArray text = bytes.startsWith("\xef\xbb\xbf") ? bytes.mid(3) : bytes;
    // Replaced only after the NUL test above, so d.nulBytes still records the stretch.
    text.replace('\0', '\n');
    QList<QByteArray> lines;
    for (const QByteArray &raw : text.split('\n')) {
        const QByteArray line = withoutTrailingBlanks(raw);
        if (!line.isEmpty())
            lines << line;
    }
    // Non-empty bytes of nothing but blanks and line ends; NULs count as damage instead.
    d.blank = lines.isEmpty() && !d.nulBytes;
    const QByteArray first = lines.value(0);
    const QByteArray magic = QByteArray(Magic) + ' ';
    bool anyTrusted = false;
    if (first.startsWith(magic)) {
        bool ok = false;
        // A number that does not parse gives 0, and qMax turns a negative one into 0: "0: not a
        // number".
        d.headerVersion = qMax(0, first.mid(magic.size()).toInt(&ok));
        lines.removeFirst();
    } else if (!lines.isEmpty() && trusted(first).isNull()) {
        // Neither the first line nor one of values: the first line, damaged
        // (when the rest is a settings file; see below).
        d.firstLineDamaged = true;
        d.headerVersion = 0;
        lines.removeFirst();
    }
    // The largest "format" found among trusted objects.
    int format = 0;  // the version as the checksummed lines give it
    bool lastTrusted = false;
    // Each trusted line is taken as the first fitting role: names object, end object, value
    // record, former-kind record. Anything else counts as damaged. A repeated key keeps its last
    // value.
    for (const QByteArray &line : qAsConst(lines)) {
        const QJsonDocument doc = trusted(line);
        lastTrusted = !doc.isNull();
        anyTrusted = anyTrusted || lastTrusted;
        const QJsonObject object = doc.object();
        if (doc.isObject() && object.value(FormatName).isDouble())
            format = qMax(format, object.value(FormatName).toInt());
        if (doc.isObject() && object.contains(QLatin1String("keys"))) {
            d.namesRead = true;
            for (const QJsonValue &name : object.value(QLatin1String("keys")).toArray())
                d.names << name.toString();
            continue;
        }
        if (doc.isObject() && object.value(QLatin1String("end")).isDouble()) {
            d.count = object.value(QLatin1String("end")).toInt();
            continue;
        }
        const QJsonArray record = doc.array();
        QVariant value;
        if (doc.isArray() && record.size() == 3 && record.at(0).isString()
            && decodeValue(QJsonArray{record.at(1), record.at(2)}, &value)) {
            d.values.insert(record.at(0).toString(), value);
            // The line is stored as valueLine would produce it, so a save can compare or reuse it
            // byte for byte.
            d.lines.insert(record.at(0).toString(), line + '\n');
            continue;
        }
        if (doc.isArray() && record.size() == 3 && record.at(0).isString() && formerKind(record.at(1).toString())) {
            d.dropped << record.at(0).toString();
            d.droppedLines.insert(record.at(0).toString(), line + '\n');
            continue;
        }
        ++d.damagedLines;
    }
    // Files of the first version say it only in their first line, which no
    // checksum covers: the lines that do decide.
    if (format > 0)
        d.version = format;
    else if (d.namesRead || d.count >= 0)
        d.version = 1;
    else
        d.version = d.headerVersion > 0 ? d.headerVersion : Version;
    // Example: header "KorvelSettings 2" with "format":1 in the checksummed lines gives version 1
    // and headerRead false.
    d.headerRead = d.headerVersion == d.version;
    // No end line was read, and either the last line was whole and trusted or the bytes stop
    // without a final line end.
    d.cut = d.count < 0 && !d.nulBytes && !d.blank
            && (lastTrusted || !withoutTrailingBlanks(bytes).endsWith('\n'));
    // Not one line of it is ours, and it is no beginning of the first line.
    d.foreign = !anyTrusted && !d.blank && !first.startsWith(magic) && !magic.startsWith(first);
    // Foreign bytes are reported as foreign, never also as cut.
    if (d.foreign)
        d.cut = false;
    return d;
}

// Every written value must be accounted for, as read or dropped. Names 3 with values 2 and dropped
// 1 passes; a duplicate name shrinks the set and fails.
bool Decoded::damaged() const
{
    return empty || blank || foreign || laterVersion() || nulBytes || cut || !headerRead || !namesRead || damagedLines > 0
           || count != values.size() + dropped.size()
           || QSet<QString>(names.begin(), names.end()).size() != values.size() + dropped.size()
           || !lostNames().isEmpty();
}

QString Decoded::problem() const
{
    // The checks below run in priority order, so only the first reason that applies is shown.
    if (!damaged())
        return QString();
    if (empty)
        return QStringLiteral("the file is empty");
    if (blank)
        return QStringLiteral("it holds nothing but blanks");
    if (laterVersion())
        return QStringLiteral("it was written by a later version of the program (format %1)").arg(version);
    if (nulBytes)
        return QStringLiteral("it holds NUL bytes where its text was lost");
    if (foreign)
        return QStringLiteral("it is no settings file of this program");
    if (cut)
        return QStringLiteral("it is cut off");
    if (damagedLines > 0)
        return damagedLines == 1 ? QStringLiteral("one of its lines is damaged")
                                 : QStringLiteral("%1 of its lines are damaged").arg(damagedLines);
    if (!headerRead)
        return headerVersion >= 0 || firstLineDamaged ? QStringLiteral("its first line is damaged")
                                  : QStringLiteral("it does not begin as a settings file");
    // Covers a missing names line, a count that disagrees with the values, and names that were
    // lost.
    return QStringLiteral("its lines do not agree with its count");
}

QStringList Decoded::lostNames() const
{
    QStringList lost;
    // Without a trusted names list nothing is known, and the list stays empty.
    if (namesRead) {
        for (const QString &name : names) {
            if (!values.contains(name) && !dropped.contains(name))
                lost << name;
        }
    }
    return lost;
}

int Decoded::unnamedLost() const
{
    // With names read, lostNames already names every loss.
    if (namesRead)
        return 0;
    // Count known but no names: count 5 with 3 values and 1 dropped gives 1.
    if (count >= 0)
        return qMax(0, count - values.size() - dropped.size());
    // Neither names nor count: -1 when damaged, otherwise nothing is taken as lost.
    return damaged() ? -1 : 0;
}

}  // namespace SettingsFormat
