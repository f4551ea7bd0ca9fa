#include "settings/legacyini.h"

#include <QSettings>

#include "settings/settingsformat.h"

namespace {

// A name as Qt's INI writer spells it in its file, back to the name: "%XX"
// and "%UXXXX" are characters, a backslash separates groups.
QString iniName(const QByteArray &spelled)
{
    QString name;
    QByteArray plain;
    const auto flush = [&] {
        name += QString::fromUtf8(plain);
        plain.clear();
    };
    for (int i = 0; i < spelled.size(); ++i) {
        const char c = spelled.at(i);
        if (c == '\\') {
            flush();
            name += QLatin1Char('/');
            continue;
        }
        if (c == '%') {
            const bool wide = spelled.mid(i + 1, 1) == "U";
            const int digits = wide ? 4 : 2;
            const QByteArray hex = spelled.mid(i + (wide ? 2 : 1), digits);
            bool ok = false;
            const ushort u = hex.toUShort(&ok, 16);
            if (ok && hex.size() == digits) {
                flush();
                name += QChar(u);
                i += digits + (wide ? 1 : 0);
                continue;
            }
        }
        plain += c;
    }
    flush();
    return name;
}

// The group of a section line "[...]": "General" is the top level, and a
// group of that name is written "%General".
QString iniSection(const QByteArray &line)
{
    QByteArray spelled = line.mid(1);
    const int end = spelled.indexOf(']');
    if (end >= 0)
        spelled.truncate(end);
    spelled = spelled.trimmed();
    if (spelled.compare("general", Qt::CaseInsensitive) == 0)
        return QString();
    if (spelled.compare("%general", Qt::CaseInsensitive) == 0)
        return QString::fromLatin1(spelled.mid(1));
    return iniName(spelled);
}


}  // namespace

// The values of Qt's INI file of an earlier version, read through Qt's own
// reader. That version's writer could leave the file empty or cut off (a
// flush that failed unseen), and a crash can fill a stretch of it with NUL
// bytes: the values of the lines so hit are not trusted.
SettingsStore::Damage readLegacyIni(const QString &file, const QByteArray &bytes, QVariantMap *values)
{
    SettingsStore::Damage d;
    d.file = file;
    {
        const QSettings old(file, QSettings::IniFormat);  // read only: nothing of Qt's is written to it
        for (const QString &key : old.allKeys())
            values->insert(key, old.value(key));
    }
    // What this version's file cannot keep (a kind other than the plain
    // ones: a list, a rectangle, a time) is lost here, and told.
    QStringList unkept;
    for (auto it = values->begin(); it != values->end();) {
        if (SettingsFormat::valueLine(it.key(), it.value()).isEmpty()) {
            unkept << it.key();
            it = values->erase(it);
        } else {
            ++it;
        }
    }
    if (bytes.isEmpty()) {
        d.problem = QStringLiteral("the file is empty");
        d.nothingRead = true;
        d.unnamedLost = -1;
        return d;
    }
    const bool cut = !bytes.endsWith('\n');
    const QList<QByteArray> lines = bytes.split('\n');
    bool nul = false;
    QString section;
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const bool hit = line.contains('\0') || (cut && i == lines.size() - 1);
        nul = nul || line.contains('\0');
        if (line.startsWith('[')) {
            section = iniSection(line);  // a damaged one names no value of the program
            continue;
        }
        if (!hit || line.isEmpty())
            continue;
        const int eq = line.indexOf('=');
        const QByteArray spelled = eq < 0 ? QByteArray() : line.left(eq).trimmed();
        if (spelled.isEmpty() || spelled.contains('\0')) {
            d.unnamedLost = -1;
            continue;
        }
        const QString name = iniName(spelled);
        const QString key = section.isEmpty() ? name : section + QLatin1Char('/') + name;
        if (values->remove(key) > 0)
            d.lost << key;
    }
    // What Qt read from inside a NUL stretch names no value the program
    // wrote; and a stretch may have swallowed whole lines.
    for (auto it = values->begin(); it != values->end();) {
        if (it.key().contains(QChar(0)))
            it = values->erase(it);
        else
            ++it;
    }
    if (!nul && !cut) {
        if (!unkept.isEmpty()) {
            d.problem = QStringLiteral("some of its values are of kinds this version cannot keep");
            d.lost = unkept;
            d.lost.sort();
        }
        return d;
    }
    d.lost += unkept;
    d.unnamedLost = -1;  // what followed a cut, or lines a stretch swallowed
    d.problem = nul ? QStringLiteral("it holds NUL bytes where its text was lost") : QStringLiteral("it is cut off");
    d.nothingRead = values->isEmpty();
    d.lost.sort();
    return d;
}

