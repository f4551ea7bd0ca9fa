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
#include <QTimeZone>

#include <array>
#include <cmath>
#include <cstring>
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

// The time zone of a streamed date and time: one of the system's zones by
// its name, or a zone of its own made from the offset given (whose name is
// never looked up). Qt's own reader would open any name as a file below the
// zone folder, "../" and devices included.
bool readStreamedZone(QDataStream &in, QTimeZone *zone)
{
    QString id;
    in >> id;
    if (in.status() != QDataStream::Ok)
        return false;
    if (id == QLatin1String("OffsetFromUtc")) {
        QString own, name, abbreviation, comment;
        qint32 offset = 0, country = 0;
        in >> own >> offset >> name >> abbreviation >> country >> comment;
        const QByteArray ownId = own.toUtf8();
        if (in.status() != QDataStream::Ok)
            return false;
        if (isSystemZone(ownId)) {
            *zone = QTimeZone(ownId);
        } else {
            if (ownId.isEmpty() || ownId.size() > 64 || ownId.contains('/') || ownId.contains('.')
                || qAbs(offset) > 24 * 3600 || country < 0 || country > QLocale::LastCountry)
                return false;
            *zone = QTimeZone(ownId, offset, name, abbreviation, QLocale::Country(country), comment);
        }
        return zone->isValid();
    }
    const QByteArray name = id.toUtf8();
    if (!isSystemZone(name))
        return false;
    *zone = QTimeZone(name);
    return zone->isValid();
}

// A date and time of the data stream (its form since Qt 5.2): the day, the
// time of day, the kind of time and, after it, its offset or zone.
bool readStreamedDateTime(QDataStream &in, QVariant *value)
{
    qint64 day = 0;
    quint32 msecs = 0;
    qint8 spec = 0;
    in >> day >> msecs >> spec;
    if (in.status() != QDataStream::Ok)
        return false;
    const QDate date = QDate::fromJulianDay(day);
    const QTime time = msecs < 24u * 3600 * 1000 ? QTime::fromMSecsSinceStartOfDay(int(msecs)) : QTime();
    switch (spec) {
    case Qt::LocalTime:
    case Qt::UTC:
        *value = QDateTime(date, time, Qt::TimeSpec(spec));
        return true;
    case Qt::OffsetFromUTC: {
        qint32 offset = 0;
        in >> offset;
        *value = QDateTime(date, time, Qt::OffsetFromUTC, offset);
        return in.status() == QDataStream::Ok;
    }
    case Qt::TimeZone: {
        QTimeZone zone;
        if (!readStreamedZone(in, &zone))
            return false;
        *value = QDateTime(date, time, zone);
        return true;
    }
    default:
        return false;
    }
}

// One QVariant of the data stream at nesting depth. Lists and maps are read
// here, each count checked against the bytes left (every item takes some)
// and the nesting bounded; dates and times with their zones too; anything
// else only when Qt's reader of it is safe on any bytes.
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
        return in.status() == QDataStream::Ok && depth < MaxNesting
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
    case QMetaType::QDateTime:
        return readStreamedDateTime(in, value);
    default:
        if (!streamedLeaf(type) || !device->seek(start))
            return false;
        in >> *value;
        return in.status() == QDataStream::Ok && value->userType() == int(type);
    }
}

bool readStreamed(const QJsonValue &v, int depth, QVariant *value)
{
    const auto bytes = QByteArray::fromBase64Encoding(v.toString().toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
    if (!v.isString() || !bytes)
        return false;
    QDataStream in(*bytes);
    in.setVersion(QDataStream::Qt_5_15);
    return readStreamedVariant(in, (*bytes).size(), depth, value) && in.atEnd();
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
    default:
        break;
    }
    return QJsonValue();
}

bool decodeAt(const QJsonValue &encoded, int depth, QVariant *value);

// Lists and maps inside value, as far as limit and one more.
int nesting(const QVariant &value, int limit)
{
    int deepest = 0;
    const auto inner = [&](const QVariant &item) {
        deepest = qMax(deepest, nesting(item, limit - 1));
        return deepest < limit;
    };
    switch (value.userType()) {
    case QMetaType::QVariantList:
        for (const QVariant &item : value.toList()) {
            if (!inner(item))
                break;
        }
        return 1 + deepest;
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        const QVariantHash hash = value.userType() == QMetaType::QVariantHash ? value.toHash() : QVariantHash();
        const QVariantMap map = value.userType() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
        for (const QVariant &item : hash) {
            if (!inner(item))
                break;
        }
        for (const QVariant &item : map) {
            if (!inner(item))
                break;
        }
        return 1 + deepest;
    }
    case QMetaType::QStringList:
        return 1;
    default:
        return 0;
    }
}

bool fail(QString *why, const QString &text)
{
    if (why)
        *why = text;
    return false;
}

// value at nesting depth as its kind and data. Each item of a list or map
// is encoded once, and each other value checked once to read back the same
// (what would not goes through the data stream, which keeps it), so the
// work grows with the value's size alone.
bool encodeAt(const QVariant &value, int depth, QJsonValue *out, QString *why)
{
    const int type = value.userType();
    if (type == QMetaType::QVariantList || type == QMetaType::QVariantMap) {
        if (depth >= MaxNesting)
            return fail(why, QStringLiteral("it is nested deeper than %1 lists or maps").arg(MaxNesting));
        if (type == QMetaType::QVariantList) {
            QJsonArray items;
            for (const QVariant &item : value.toList()) {
                QJsonValue e;
                if (!encodeAt(item, depth + 1, &e, why))
                    return false;
                items.append(e);
            }
            *out = pair("list", items);
            return true;
        }
        const QVariantMap map = value.toMap();
        bool plainKeys = true;  // JSON keeps every name but those of broken UTF-16
        for (auto it = map.begin(); it != map.end() && plainKeys; ++it)
            plainKeys = it.key().isValidUtf16();
        if (plainKeys) {
            QJsonObject items;
            for (auto it = map.begin(); it != map.end(); ++it) {
                QJsonValue e;
                if (!encodeAt(it.value(), depth + 1, &e, why))
                    return false;
                items.insert(it.key(), e);
            }
            *out = pair("map", items);
            return true;
        }
    } else {
        const QJsonValue e = encodeAs(value);
        QVariant back;
        if (!e.isNull() && decodeAt(e, depth, &back) && back.userType() == type && encodeAs(back) == e) {
            *out = e;
            return true;
        }
    }
    const QJsonValue e = pair("variant", streamed(value));
    QVariant back;
    if (decodeAt(e, depth, &back) && sameValue(back, value)) {
        *out = e;
        return true;
    }
    if (depth + nesting(value, MaxNesting - depth) > MaxNesting)
        return fail(why, QStringLiteral("it is nested deeper than %1 lists or maps").arg(MaxNesting));
    return fail(why, QStringLiteral("a settings file cannot keep a value of its kind (%1)")
                         .arg(QString::fromLatin1(value.typeName() ? value.typeName() : "unknown")));
}

bool decodeAt(const QJsonValue &encoded, int depth, QVariant *value)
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
        if (depth >= MaxNesting)
            return false;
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
    if (kind == QLatin1String("list") && data.isArray() && depth < MaxNesting) {
        QVariantList list;
        for (const QJsonValue &item : data.toArray()) {
            QVariant v;
            if (!decodeAt(item, depth + 1, &v))
                return false;
            list << v;
        }
        *value = list;
        return true;
    }
    if (kind == QLatin1String("map") && data.isObject() && depth < MaxNesting) {
        QVariantMap map;
        const QJsonObject object = data.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            QVariant v;
            if (!decodeAt(it.value(), depth + 1, &v))
                return false;
            map.insert(it.key(), v);
        }
        *value = map;
        return true;
    }
    if (kind == QLatin1String("variant"))
        return readStreamed(data, depth, value);
    return false;
}

}  // namespace

bool encodeValue(const QVariant &value, QJsonValue *encoded, QString *why)
{
    return encodeAt(value, 0, encoded, why);
}

bool decodeValue(const QJsonValue &encoded, QVariant *value)
{
    return decodeAt(encoded, 0, value);
}

bool isSystemZone(const QByteArray &id)
{
    static const QSet<QByteArray> zones = [] {
        const QList<QByteArray> ids = QTimeZone::availableTimeZoneIds();
        return QSet<QByteArray>(ids.begin(), ids.end());
    }();
    return zones.contains(id);
}

bool sameValue(const QVariant &a, const QVariant &b)
{
    const int type = a.userType();
    if (type != b.userType())
        return false;
    switch (type) {
    case QMetaType::Double: {
        const double x = a.toDouble(), y = b.toDouble();
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case QMetaType::Float: {
        const float x = a.toFloat(), y = b.toFloat();
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case QMetaType::QVariantList: {
        const QVariantList x = a.toList(), y = b.toList();
        if (x.size() != y.size())
            return false;
        for (int i = 0; i < x.size(); ++i) {
            if (!sameValue(x.at(i), y.at(i)))
                return false;
        }
        return true;
    }
    case QMetaType::QVariantMap:
        return sameValues(a.toMap(), b.toMap());
    case QMetaType::QVariantHash: {
        const QVariantHash x = a.toHash(), y = b.toHash();
        if (x.size() != y.size())
            return false;
        for (auto it = x.begin(); it != x.end(); ++it) {
            const auto other = y.constFind(it.key());
            if (other == y.constEnd() || !sameValue(it.value(), *other))
                return false;
        }
        return true;
    }
    case QMetaType::QDateTime: {
        // Times of one instant compare equal in any zone; these must be the same time.
        const QDateTime x = a.toDateTime(), y = b.toDateTime();
        return x == y && x.isValid() == y.isValid() && x.timeSpec() == y.timeSpec()
               && x.offsetFromUtc() == y.offsetFromUtc() && x.date() == y.date() && x.time() == y.time()
               && (x.timeSpec() != Qt::TimeZone || x.timeZone() == y.timeZone());
    }
    default:
        return a == b;
    }
}

bool sameValues(const QVariantMap &a, const QVariantMap &b)
{
    if (a.size() != b.size())
        return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (i.key() != j.key() || !sameValue(i.value(), j.value()))
            return false;
    }
    return true;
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

QByteArray valueLine(const QString &key, const QVariant &value, QString *why)
{
    QJsonValue encoded;
    if (!encodeValue(value, &encoded, why))
        return QByteArray();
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
    text.replace('\0', '\n');
    QList<QByteArray> lines;
    for (const QByteArray &raw : text.split('\n')) {
        const QByteArray line = withoutTrailingBlanks(raw);
        if (!line.isEmpty())
            lines << line;
    }
    d.blank = lines.isEmpty() && !d.nulBytes;
    const QByteArray first = lines.value(0);
    const QByteArray magic = QByteArray(Magic) + ' ';
    bool anyTrusted = false;
    if (first.startsWith(magic)) {
        bool ok = false;
        d.headerVersion = qMax(0, first.mid(magic.size()).toInt(&ok));
        lines.removeFirst();
    } else if (!lines.isEmpty() && trusted(first).isNull()) {
        // Neither the first line nor one of values: the first line, damaged
        // (when the rest is a settings file; see below).
        d.firstLineDamaged = true;
        d.headerVersion = 0;
        lines.removeFirst();
    }
    int format = 0;  // the version as the checksummed lines give it
    bool lastTrusted = false;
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
    d.cut = d.count < 0 && !d.nulBytes && !d.blank
            && (lastTrusted || !withoutTrailingBlanks(bytes).endsWith('\n'));
    // Not one line of it is ours, and it is no beginning of the first line.
    d.foreign = !anyTrusted && !d.blank && !first.startsWith(magic) && !magic.startsWith(first);
    if (d.foreign)
        d.cut = false;
    return d;
}

bool Decoded::damaged() const
{
    return empty || blank || foreign || laterVersion() || nulBytes || cut || !headerRead || !namesRead || damagedLines > 0
           || count != values.size() || QSet<QString>(names.begin(), names.end()).size() != values.size()
           || !lostNames().isEmpty();
}

QString Decoded::problem() const
{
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
