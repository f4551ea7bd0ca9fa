#include "settings/settingsformat.h"

#include <QDataStream>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSet>
#include <QSize>
#include <QSizeF>

#include <array>
#include <cmath>
#include <limits>

namespace SettingsFormat {

const char Magic[] = "KorvelSettings";

namespace {

// ---- Kinds of values. Numbers that JSON cannot carry exactly (64-bit
// integers, every double) are written as text; each kind is read back only
// when its data has exactly the expected shape.

QJsonValue number(double d) { return QString::number(d, 'g', QLocale::FloatingPointShortest); }

bool readNumber(const QJsonValue &v, double *d)
{
    bool ok = false;
    *d = v.toString().toDouble(&ok);
    return v.isString() && ok;
}

bool readInt(const QJsonValue &v, qint64 low, qint64 high, qint64 *out)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    if (d != std::floor(d) || d < double(low) || d > double(high))
        return false;
    *out = qint64(d);
    return true;
}

// Arrays of n ints or n numbers-as-text (the parts of rectangles, sizes and points).
QJsonArray ints(std::initializer_list<int> parts)
{
    QJsonArray a;
    for (int p : parts)
        a.append(p);
    return a;
}
QJsonArray numbers(std::initializer_list<double> parts)
{
    QJsonArray a;
    for (double p : parts)
        a.append(number(p));
    return a;
}
template <int N>
bool readInts(const QJsonValue &v, std::array<int, N> *out)
{
    const QJsonArray a = v.toArray();
    if (!v.isArray() || a.size() != N)
        return false;
    for (int i = 0; i < N; ++i) {
        qint64 x;
        if (!readInt(a.at(i), std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), &x))
            return false;
        (*out)[size_t(i)] = int(x);
    }
    return true;
}
template <int N>
bool readNumbers(const QJsonValue &v, std::array<double, N> *out)
{
    const QJsonArray a = v.toArray();
    if (!v.isArray() || a.size() != N)
        return false;
    for (int i = 0; i < N; ++i) {
        if (!readNumber(a.at(i), &(*out)[size_t(i)]))
            return false;
    }
    return true;
}

QJsonValue streamed(const QVariant &value)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_15);
    out << value;
    return QString::fromLatin1(bytes.toBase64());
}

// Deeper than any value the programs keep; the reader's stack stays small.
constexpr int MaxDepth = 32;

// Types whose stream form Qt reads without reserving room for a count it
// read: their bytes cannot make it allocate more than they are.
bool streamedLeaf(quint32 type)
{
    switch (type) {
    case QMetaType::UnknownType:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::QChar:
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime:
    case QMetaType::QUrl:
    case QMetaType::QUuid:
    case QMetaType::QRect:
    case QMetaType::QRectF:
    case QMetaType::QSize:
    case QMetaType::QSizeF:
    case QMetaType::QLine:
    case QMetaType::QLineF:
    case QMetaType::QPoint:
    case QMetaType::QPointF:
    case QMetaType::QColor:
        return true;
    default:
        return false;
    }
}

// One QVariant of the data stream. Lists and maps are read here, each count
// checked against the bytes left (every item takes some) and the nesting
// bounded; anything else only when Qt's reader of it is safe on any bytes.
bool readStreamedVariant(QDataStream &in, qint64 size, int depth, QVariant *value)
{
    QIODevice *device = in.device();
    const qint64 start = device->pos();
    quint32 type = 0;
    qint8 isNull = 0;
    in >> type >> isNull;
    if (in.status() != QDataStream::Ok)
        return false;
    const auto count = [&](qint64 smallestItem, quint32 *n) {
        in >> *n;
        return in.status() == QDataStream::Ok && depth < MaxDepth
               && qint64(*n) <= (size - device->pos()) / smallestItem;
    };
    quint32 n = 0;
    switch (type) {
    case QMetaType::QVariantList: {
        if (!count(5, &n))  // a type and a null flag at least
            return false;
        QVariantList list;
        for (quint32 i = 0; i < n; ++i) {
            QVariant item;
            if (!readStreamedVariant(in, size, depth + 1, &item))
                return false;
            list << item;
        }
        *value = list;
        return true;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        if (!count(9, &n))  // a name's length, a type and a null flag
            return false;
        QVariantMap map;
        QVariantHash hash;
        for (quint32 i = 0; i < n; ++i) {
            QString key;
            in >> key;
            QVariant item;
            if (in.status() != QDataStream::Ok || !readStreamedVariant(in, size, depth + 1, &item))
                return false;
            if (type == QMetaType::QVariantMap)
                map.insert(key, item);
            else
                hash.insert(key, item);
        }
        *value = type == QMetaType::QVariantMap ? QVariant(map) : QVariant(hash);
        return true;
    }
    case QMetaType::QStringList: {
        if (!count(4, &n))  // a length
            return false;
        QStringList list;
        for (quint32 i = 0; i < n; ++i) {
            QString item;
            in >> item;
            if (in.status() != QDataStream::Ok)
                return false;
            list << item;
        }
        *value = list;
        return true;
    }
    default:
        if (!streamedLeaf(type) || !device->seek(start))
            return false;
        in >> *value;
        return in.status() == QDataStream::Ok && value->userType() == int(type);
    }
}

bool readStreamed(const QJsonValue &v, QVariant *value)
{
    const auto bytes = QByteArray::fromBase64Encoding(v.toString().toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
    if (!v.isString() || !bytes)
        return false;
    QDataStream in(*bytes);
    in.setVersion(QDataStream::Qt_5_15);
    return readStreamedVariant(in, (*bytes).size(), 0, value) && in.atEnd();
}

QJsonValue pair(const char *kind, const QJsonValue &data) { return QJsonArray{QLatin1String(kind), data}; }

// The kind and data of value, without the check that it reads back.
QJsonValue encodeAs(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::UnknownType:
        return pair("null", QJsonValue::Null);
    case QMetaType::Bool:
        return pair("bool", value.toBool());
    case QMetaType::Int:
        return pair("int", value.toInt());
    case QMetaType::UInt:
        return pair("uint", double(value.toUInt()));
    case QMetaType::LongLong:
        return pair("long", QString::number(value.toLongLong()));
    case QMetaType::ULongLong:
        return pair("ulong", QString::number(value.toULongLong()));
    case QMetaType::Double:
        return pair("double", number(value.toDouble()));
    case QMetaType::Float:
        return pair("float", number(double(value.toFloat())));
    case QMetaType::QString:
        return pair("string", value.toString());
    case QMetaType::QStringList:
        return pair("strings", QJsonArray::fromStringList(value.toStringList()));
    case QMetaType::QByteArray:
        return pair("bytes", QString::fromLatin1(value.toByteArray().toBase64()));
    case QMetaType::QRect: {
        const QRect r = value.toRect();
        return pair("rect", ints({r.x(), r.y(), r.width(), r.height()}));
    }
    case QMetaType::QRectF: {
        const QRectF r = value.toRectF();
        return pair("rectf", numbers({r.x(), r.y(), r.width(), r.height()}));
    }
    case QMetaType::QSize:
        return pair("size", ints({value.toSize().width(), value.toSize().height()}));
    case QMetaType::QSizeF:
        return pair("sizef", numbers({value.toSizeF().width(), value.toSizeF().height()}));
    case QMetaType::QPoint:
        return pair("point", ints({value.toPoint().x(), value.toPoint().y()}));
    case QMetaType::QPointF:
        return pair("pointf", numbers({value.toPointF().x(), value.toPointF().y()}));
    case QMetaType::QDateTime:
        // A time zone by its name has no text form that keeps the name.
        if (value.toDateTime().timeSpec() != Qt::TimeZone)
            return pair("datetime", value.toDateTime().toString(Qt::ISODateWithMs));
        break;
    case QMetaType::QDate:
        return pair("date", value.toDate().toString(Qt::ISODate));
    case QMetaType::QTime:
        return pair("time", value.toTime().toString(Qt::ISODateWithMs));
    case QMetaType::QVariantList: {
        QJsonArray items;
        for (const QVariant &item : value.toList())
            items.append(encodeValue(item));
        return pair("list", items);
    }
    case QMetaType::QVariantMap: {
        QJsonObject items;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            items.insert(it.key(), encodeValue(it.value()));
        return pair("map", items);
    }
    default:
        break;
    }
    return pair("variant", streamed(value));
}

}  // namespace

QJsonValue encodeValue(const QVariant &value)
{
    const QJsonValue encoded = encodeAs(value);
    // What would not read back as the same value of the same type goes
    // through the data stream, which keeps it.
    QVariant back;
    if (!decodeValue(encoded, &back) || back.userType() != value.userType() || encodeAs(back) != encoded)
        return pair("variant", streamed(value));
    return encoded;
}

bool decodeValue(const QJsonValue &encoded, QVariant *value)
{
    const QJsonArray a = encoded.toArray();
    if (!encoded.isArray() || a.size() != 2 || !a.at(0).isString())
        return false;
    const QString kind = a.at(0).toString();
    const QJsonValue data = a.at(1);
    qint64 i;
    double d;
    if (kind == QLatin1String("null")) {
        *value = QVariant();
        return data.isNull();
    }
    if (kind == QLatin1String("bool")) {
        *value = data.toBool();
        return data.isBool();
    }
    if (kind == QLatin1String("int")) {
        if (!readInt(data, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), &i))
            return false;
        *value = int(i);
        return true;
    }
    if (kind == QLatin1String("uint")) {
        if (!readInt(data, 0, std::numeric_limits<uint>::max(), &i))
            return false;
        *value = uint(i);
        return true;
    }
    if (kind == QLatin1String("long") || kind == QLatin1String("ulong")) {
        bool ok = false;
        const QString text = data.toString();
        *value = kind == QLatin1String("long") ? QVariant(text.toLongLong(&ok)) : QVariant(text.toULongLong(&ok));
        return data.isString() && ok;
    }
    if (kind == QLatin1String("double") || kind == QLatin1String("float")) {
        if (!readNumber(data, &d))
            return false;
        *value = kind == QLatin1String("double") ? QVariant(d) : QVariant(float(d));
        return true;
    }
    if (kind == QLatin1String("string")) {
        *value = data.toString();
        return data.isString();
    }
    if (kind == QLatin1String("strings")) {
        QStringList list;
        for (const QJsonValue &item : data.toArray()) {
            if (!item.isString())
                return false;
            list << item.toString();
        }
        *value = list;
        return data.isArray();
    }
    if (kind == QLatin1String("bytes")) {
        const auto bytes = QByteArray::fromBase64Encoding(data.toString().toLatin1(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
        *value = *bytes;
        return data.isString() && bytes;
    }
    std::array<int, 4> i4;
    std::array<int, 2> i2;
    std::array<double, 4> d4;
    std::array<double, 2> d2;
    if (kind == QLatin1String("rect") && readInts<4>(data, &i4)) {
        *value = QRect(i4[0], i4[1], i4[2], i4[3]);
        return true;
    }
    if (kind == QLatin1String("rectf") && readNumbers<4>(data, &d4)) {
        *value = QRectF(d4[0], d4[1], d4[2], d4[3]);
        return true;
    }
    if (kind == QLatin1String("size") && readInts<2>(data, &i2)) {
        *value = QSize(i2[0], i2[1]);
        return true;
    }
    if (kind == QLatin1String("sizef") && readNumbers<2>(data, &d2)) {
        *value = QSizeF(d2[0], d2[1]);
        return true;
    }
    if (kind == QLatin1String("point") && readInts<2>(data, &i2)) {
        *value = QPoint(i2[0], i2[1]);
        return true;
    }
    if (kind == QLatin1String("pointf") && readNumbers<2>(data, &d2)) {
        *value = QPointF(d2[0], d2[1]);
        return true;
    }
    if (kind == QLatin1String("datetime") && data.isString()) {
        const QDateTime t = QDateTime::fromString(data.toString(), Qt::ISODateWithMs);
        *value = t;
        return t.isValid() || data.toString().isEmpty();
    }
    if (kind == QLatin1String("date") && data.isString()) {
        const QDate t = QDate::fromString(data.toString(), Qt::ISODate);
        *value = t;
        return t.isValid() || data.toString().isEmpty();
    }
    if (kind == QLatin1String("time") && data.isString()) {
        const QTime t = QTime::fromString(data.toString(), Qt::ISODateWithMs);
        *value = t;
        return t.isValid() || data.toString().isEmpty();
    }
    if (kind == QLatin1String("list") && data.isArray()) {
        QVariantList list;
        for (const QJsonValue &item : data.toArray()) {
            QVariant v;
            if (!decodeValue(item, &v))
                return false;
            list << v;
        }
        *value = list;
        return true;
    }
    if (kind == QLatin1String("map") && data.isObject()) {
        QVariantMap map;
        const QJsonObject object = data.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            QVariant v;
            if (!decodeValue(it.value(), &v))
                return false;
            map.insert(it.key(), v);
        }
        *value = map;
        return true;
    }
    if (kind == QLatin1String("variant"))
        return readStreamed(data, value);
    return false;
}

// ---- Lines

quint32 crc32(const QByteArray &bytes)
{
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
    return c ^ 0xffffffffu;
}

namespace {

QByteArray checksum(const QByteArray &json)
{
    return QByteArray::number(crc32(json), 16).rightJustified(8, '0');
}

QByteArray line(const QJsonDocument &payload)
{
    const QByteArray json = payload.toJson(QJsonDocument::Compact);
    return checksum(json) + ' ' + json + '\n';
}

const QLatin1String FormatName("format");

// The JSON of a line whose checksum holds; a null document otherwise.
QJsonDocument trusted(const QByteArray &text)
{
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

QByteArray valueLine(const QString &key, const QVariant &value)
{
    QJsonArray record = encodeValue(value).toArray();
    record.prepend(key);
    return line(QJsonDocument(record));
}

QByteArray endLine(int count)
{
    return line(QJsonDocument(QJsonObject{{QStringLiteral("end"), count}, {FormatName, Version}}));
}

QList<QByteArray> encodeLines(const QVariantMap &values)
{
    QList<QByteArray> lines{headerLine(), namesLine(values.keys())};
    for (auto it = values.begin(); it != values.end(); ++it)
        lines << valueLine(it.key(), it.value());
    lines << endLine(values.size());
    return lines;
}

QByteArray encode(const QVariantMap &values)
{
    QByteArray out;
    for (const QByteArray &l : encodeLines(values))
        out += l;
    return out;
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
    text.replace('\0', '\n');
    QList<QByteArray> lines;
    for (const QByteArray &raw : text.split('\n')) {
        const QByteArray line = withoutTrailingBlanks(raw);
        if (!line.isEmpty())
            lines << line;
    }
    const QByteArray first = lines.value(0);
    const QByteArray magic = QByteArray(Magic) + ' ';
    if (first.startsWith(magic)) {
        bool ok = false;
        d.headerVersion = qMax(0, first.mid(magic.size()).toInt(&ok));
        lines.removeFirst();
    }
    int format = 0;  // the version as the checksummed lines give it
    bool lastTrusted = false;
    for (const QByteArray &line : qAsConst(lines)) {
        const QJsonDocument doc = trusted(line);
        lastTrusted = !doc.isNull();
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
            d.lines.insert(record.at(0).toString(), line + '\n');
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
    d.headerRead = d.headerVersion == d.version;
    d.cut = d.count < 0 && !d.nulBytes && (lastTrusted || !withoutTrailingBlanks(bytes).endsWith('\n'));
    return d;
}

bool Decoded::damaged() const
{
    return empty || laterVersion() || nulBytes || cut || !headerRead || !namesRead || damagedLines > 0
           || count != values.size() || QSet<QString>(names.begin(), names.end()).size() != values.size()
           || !lostNames().isEmpty();
}

QString Decoded::problem() const
{
    if (!damaged())
        return QString();
    if (empty)
        return QStringLiteral("the file is empty");
    if (laterVersion())
        return QStringLiteral("it was written by a later version of the program (format %1)").arg(version);
    if (nulBytes)
        return QStringLiteral("it holds NUL bytes where its text was lost");
    if (cut)
        return QStringLiteral("it is cut off");
    if (damagedLines > 0)
        return damagedLines == 1 ? QStringLiteral("one of its lines is damaged")
                                 : QStringLiteral("%1 of its lines are damaged").arg(damagedLines);
    if (!headerRead)
        return headerVersion >= 0 ? QStringLiteral("its first line is damaged")
                                  : QStringLiteral("it does not begin as a settings file");
    return QStringLiteral("its lines do not agree with its count");
}

QStringList Decoded::lostNames() const
{
    QStringList lost;
    if (namesRead) {
        for (const QString &name : names) {
            if (!values.contains(name))
                lost << name;
        }
    }
    return lost;
}

int Decoded::unnamedLost() const
{
    if (namesRead)
        return 0;
    if (count >= 0)
        return qMax(0, count - values.size());
    return damaged() ? -1 : 0;
}

}  // namespace SettingsFormat
