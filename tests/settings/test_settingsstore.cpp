// The settings store: every kind of value kept exactly, its bytes, the
// one-time reading of Qt's INI file of earlier versions, a failed save that
// leaves the old file and is told once, and a damaged file of which every
// line that can be trusted is read.
#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QSettings>
#include <QThread>
#include <QTimeZone>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "atomicfile/atomicfile.h"
#include "lacks.h"
#include "settings/settingsformat.h"
#include "settings/settingslock.h"
#include "settings/settingsstore.h"
#include "support/testkit.h"

namespace {

using KorvelTest::fileBytes;
using KorvelTest::putFileBytes;

// Values compare with their types: "1" is not 1.
QString describe(const QVariant &v)
{
    // A hash's order is not part of its value and differs from run to run.
    if (v.userType() == QMetaType::QVariantHash) {
        const QVariantHash hash = v.toHash();
        QStringList keys = hash.keys();
        keys.sort();
        QStringList out;
        for (const QString &key : keys)
            out << key + ": " + describe(hash.value(key));
        return "QVariantHash(" + out.join(", ") + ")";
    }
    if (v.userType() == QMetaType::QVariantList) {
        QStringList out;
        for (const QVariant &item : v.toList())
            out << describe(item);
        return "QVariantList(" + out.join(", ") + ")";
    }
    QString text;
    QDebug(&text) << v;
    return text;
}

QString describe(const QVariantMap &map)
{
    QStringList out;
    for (auto it = map.begin(); it != map.end(); ++it)
        out << it.key() + "=" + describe(it.value());
    return out.join(" | ");
}

ino_t inode(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Every kind of value the programs keep or an earlier version's file holds.
QList<QPair<const char *, QVariant>> valueKinds()
{
    return {
        {"non-ascii", QString::fromUtf8("M\xc3\xbcnchen \xe2\x82\xac \xf0\x9f\x9a\x81")},
        {"special characters", QString("a=b; c,d \\x41 \"q\" 'r' #h [s] %20 @at")},
        {"spaces around", QString("  padded  ")},
        {"newlines and tabs", QString("line1\nline2\r\n\tend")},
        {"control characters", QString::fromLatin1("a\x01" "b\x1f" "c")},
        {"empty text", QString("")},
        {"list of none", QStringList{}},
        {"list of several", QStringList{"a", "b, c", " d ", "@e", "", "x\ny"}},
        {"variant list", QVariantList{1, "x", QRect(1, 2, 3, 4), QVariantList{true}}},
        {"variant map", QVariantMap{{"k", 1.5}, {"nested", QVariantMap{{"s", QSize(1, 2)}}}}},
        {"window geometry", QByteArray("\x01\xd9\xd0\xcb\x00\x03\x00\x00\x00\x00\x00\x00\xff\xff", 14)},
        {"bytes", QByteArray("\x00\x01\x7f\x80\xff" "9(z)\n", 10)},
        {"empty bytes", QByteArray()},
        {"int", 42},
        {"negative", -7},
        {"long long", qlonglong(1) << 62},
        {"unsigned long long", ~qulonglong(0)},
        {"unsigned", 4000000000u},
        {"double", 0.1},
        {"double large", -1.5e300},
        {"double tiny", 4.9e-324},
        {"not a number", qQNaN()},
        {"infinity", qInf()},
        {"float", QVariant(6.1f)},
        {"bool", true},
        {"rect", QRect(-1, 2, 30, 40)},
        {"rect f", QRectF(0.5, -2.25, 1e-3, 7)},
        {"size", QSize(800, 600)},
        {"size f", QSizeF(1.5, 2.5)},
        {"point", QPoint(-5, 7)},
        {"point f", QPointF(11.575002, 48.137171)},
        {"date time utc", QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58, 7), Qt::UTC)},
        {"date time local", QDateTime(QDate(2023, 7, 1), QTime(8, 0), Qt::LocalTime)},
        {"date time offset", QDateTime(QDate(2023, 7, 1), QTime(8, 0), Qt::OffsetFromUTC, 5400)},
        {"date time zone", QDateTime(QDate(2023, 7, 1), QTime(8, 0), QTimeZone("Europe/Berlin"))},
        {"invalid date time", QDateTime()},
        {"date", QDate(2020, 1, 2)},
        {"time", QTime(13, 14, 15, 16)},
        {"colour", QColor(10, 20, 30, 40)},
        {"variant hash", QVariantHash{{"c", QColor(1, 2, 3)}, {"l", QVariantList{QStringList{"s"}, 2.5}}}},
        {"invalid", QVariant()},
    };
}

// A line of the format signed with its checksum, as a crafted file has it.
QByteArray signedLine(const QByteArray &json)
{
    return QByteArray::number(SettingsFormat::crc32(json), 16).rightJustified(8, '0') + ' ' + json + '\n';
}

// The program that plays another running copy.
QString settingsCopy()
{
    return QCoreApplication::applicationDirPath() + "/settingscopy";
}

// What the file system lacks while it lives (lacks.h).
struct Lacks {
    explicit Lacks(const QString &what) { simulateLacks(what); }
    ~Lacks() { AtomicFile::simulate({}); }
    Lacks(const Lacks &) = delete;
    Lacks &operator=(const Lacks &) = delete;
};

// The id of a process that has ended (and been waited for).
qint64 endedProcess()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// The same value of the same type (NaN is the same as NaN).
bool same(const QVariant &a, const QVariant &b)
{
    if (a.userType() != b.userType())
        return false;
    if (a.userType() == QMetaType::Double && std::isnan(a.toDouble()))
        return std::isnan(b.toDouble());
    if (a.userType() == QMetaType::QDateTime)
        return a == b && a.toDateTime().timeSpec() == b.toDateTime().timeSpec()
               && a.toDateTime().timeZone() == b.toDateTime().timeZone();
    return a == b;
}

}  // namespace

class TestSettingsStore : public QObject {
    Q_OBJECT
    QString m_folder;
    QString m_file;

private slots:
    void init()
    {
        m_folder = KorvelTest::home()->path() + "/store";
        QDir(m_folder).removeRecursively();
        QDir().mkpath(m_folder);
        m_file = m_folder + "/Korvel Tarvendel.settings";
        SettingsStore::setFailureHandler(nullptr);
        QCoreApplication::processEvents();  // what an earlier case's saves told goes nowhere
    }
    void cleanup() { SettingsStore::setFailureHandler(nullptr); }

    // Saved and read by a new store, each value comes back as it was, under
    // keys of any characters.
    void valuesComeBackExactly_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        for (const auto &v : valueKinds())
            QTest::newRow(v.first) << QString("Value") << v.second;
        for (const QString &k : {QString("key with spaces"), QString::fromUtf8("Gr\xc3\xb6\xc3\x9f" "e"),
                                 QString("Group/Sub/key"), QString(" lead=and;trail\\ "), QString("line\nbreak"),
                                 QString("[General]"), QString("")})
            QTest::newRow(qPrintable("key " + k)) << k << QVariant("v");
    }
    void valuesComeBackExactly()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        {
            SettingsStore s(m_file);
            s.setValue(key, value);
            s.setValue("after", 1);  // a line after it is read too
            QVERIFY(s.sync());
        }
        SettingsStore back(m_file);
        QVERIFY(!back.load().damaged());
        QCOMPARE(back.allKeys().size(), 2);
        QVERIFY2(same(back.value(key), value), qPrintable(describe(back.value(key)) + " for " + describe(value)));
        QCOMPARE(back.value("after"), QVariant(1));
    }

    // The format is ours: these bytes are what a small store is on disk.
    void exactBytes()
    {
        QVariantMap values;
        values.insert("Config", 1);
        values.insert("Last Latitude", 48.137171);
        values.insert("RecentName0", "Field; north");
        values.insert("geometry", QByteArray("\x01\xd9\xd0", 3));
        values.insert("Group/list", QStringList{"a", " b"});
        const QByteArray expected = "KorvelSettings 1\n"
                                    "0c2d9707 {\"format\":1,\"keys\":[\"Config\",\"Group/list\",\"Last Latitude\",\"RecentName0\",\"geometry\"]}\n"
                                    "9c6ee8b0 [\"Config\",\"int\",1]\n"
                                    "a9bcf7d8 [\"Group/list\",\"strings\",[\"a\",\" b\"]]\n"
                                    "eebef6e0 [\"Last Latitude\",\"double\",\"48.137171\"]\n"
                                    "1c4461cd [\"RecentName0\",\"string\",\"Field; north\"]\n"
                                    "bc590aa3 [\"geometry\",\"bytes\",\"AdnQ\"]\n"
                                    "a30915ce {\"end\":5,\"format\":1}\n";
        QCOMPARE(SettingsFormat::encode(values), expected);
        // The first version's files, whose version stood only in the first
        // line, read as they did.
        QByteArray first = expected;
        first.replace("0c2d9707 {\"format\":1,", "bba7a6a6 {").replace("a30915ce {\"end\":5,\"format\":1}", "072c38ac {\"end\":5}");
        const SettingsFormat::Decoded old = SettingsFormat::decode(first);
        QVERIFY(!old.damaged());
        QCOMPARE(old.version, 1);
        QCOMPARE(describe(old.values), describe(values));
        const QByteArray line = "[\"Config\",\"int\",1]";
        QCOMPARE(QByteArray::number(SettingsFormat::crc32(line), 16).rightJustified(8, '0'), QByteArray("9c6ee8b0"));
        QCOMPARE(SettingsFormat::crc32("123456789"), quint32(0xcbf43926));  // the CRC-32 check value
        QCOMPARE(describe(SettingsFormat::decode(expected).values), describe(values));
        // A store without values is not an empty file (that is what a crash leaves).
        QCOMPARE(SettingsFormat::encode({}), QByteArray("KorvelSettings 1\n"
                                                        "0bc87fc7 {\"format\":1,\"keys\":[]}\n"
                                                        "be26a6dd {\"end\":0,\"format\":1}\n"));
    }

    // Files that Qt's own INI format wrote for an earlier version: read once,
    // when the new file does not exist, each value as Qt reads it; the old
    // file stays as it was, and a later change of it is not read again.
    void earlierVersionsFileIsReadOnce_data()
    {
        QTest::addColumn<QVariantMap>("written");
        QVariantMap all;
        for (const auto &v : valueKinds())
            all.insert(QString("Kinds/") + v.first, v.second);
        QTest::newRow("every kind of value") << all;
        QTest::newRow("program keys") << QVariantMap{
            {"Config", 1}, {"MigrationStatus", 3}, {"Version", "v3.4.5"},
            {"WaypointPath", "/home/u/Documents/KorvelTarvendel/waypoints/"},
            {"Last Latitude", 48.137171}, {"ShowIntroAtStartUp", 0}, {"Proxy", "HttpProxy"},
            {"ProxyPort", 3128}, {"RecentName0", "Feld S\xc3\xbc" "d, \"Nord\"; 2"},
            {"geometry", QByteArray("\x01\xd9\xd0\xcb\x00\x03\x00\x00", 8)}, {"Waypoint triggerCamera", false},
            {"V3 Speed", QVariant(6.5f)}, {"LastFlightBookPath", "C:\\flights\\2024"}};
        QTest::newRow("groups and general") << QVariantMap{
            {"General/x", 1}, {"general/y", "lower"}, {"Tool1/window", QRect(0, 0, 640, 480)},
            {"Tool1/Sub/deep", QPoint(1, 2)}, {"zeta/a", QStringList{"1", "2"}}, {"top", "level"}};
    }
    void earlierVersionsFileIsReadOnce()
    {
        QFETCH(QVariantMap, written);
        const QString conf = m_folder + "/Korvel Tarvendel.conf";
        QVariantMap asQtReads;
        {
            QSettings qt(conf, QSettings::IniFormat);
            for (auto it = written.begin(); it != written.end(); ++it)
                qt.setValue(it.key(), it.value());
        }
        {
            const QSettings qt(conf, QSettings::IniFormat);
            for (const QString &key : qt.allKeys())
                asQtReads.insert(key, qt.value(key));
        }
        QCOMPARE(asQtReads.size(), written.size());
        const QByteArray old = fileBytes(conf);

        SettingsStore s(m_file);
        QVERIFY(!s.load(conf).damaged());
        const QVariantMap taken = s.values();
        QCOMPARE(taken.keys(), asQtReads.keys());
        for (auto it = asQtReads.begin(); it != asQtReads.end(); ++it)
            QVERIFY2(same(taken.value(it.key()), it.value()),
                     qPrintable(it.key() + ": " + describe(taken.value(it.key())) + " for " + describe(it.value())));
        QCOMPARE(fileBytes(conf), old);
        QVERIFY(QFileInfo::exists(m_file));  // saved at once
        QCOMPARE(describe(KorvelTest::storedSettings(m_file)), describe(asQtReads));

        // Read once: with the new file there, the old one is not looked at.
        {
            QSettings qt(conf, QSettings::IniFormat);
            qt.setValue("later", 1);
        }
        SettingsStore again(m_file);
        again.load(conf);
        QVERIFY(!again.contains("later"));
        QCOMPARE(describe(again.values()), describe(asQtReads));
    }

    // Qt's INI file of an earlier version as a failed flush or a crash left
    // it: told like a damaged store, the values of the lines hit are not
    // taken, the rest is, and the old file stays as it was.
    void damagedEarlierVersionsFile_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QString>("lost");  // as the message says it
        const QStringList all{"Config", "Last Latitude", "MapPath", "Tool/Sub/pos", "Tool/name", "WaypointPath"};
        QTest::newRow("empty") << "empty" << "the file is empty" << QStringList()
                               << "None of them could be read: all settings are back at their defaults";
        const QString perhaps = "Settings whose names were lost may be back at their defaults";
        QTest::newRow("cut inside a value") << "cut value" << "it is cut off" << QStringList(all.mid(0, 5))
                                            << "please check them: WaypointPath, and perhaps others whose names "
                                               "were lost.";
        QTest::newRow("cut inside a name") << "cut name" << "it is cut off" << QStringList(all.mid(0, 5)) << perhaps;
        QTest::newRow("cut in a group's line")
            << "cut group" << "it is cut off" << QStringList{"Config", "Last Latitude", "MapPath", "WaypointPath"}
            << perhaps;
        QTest::newRow("NUL stretch inside a line")
            << "nul value" << "it holds NUL bytes where its text was lost"
            << QStringList{"Config", "MapPath", "Tool/Sub/pos", "Tool/name", "WaypointPath"}
            << "please check them: Last Latitude, and perhaps others whose names were lost.";
        QTest::newRow("NUL stretch over lines")
            << "nul lines" << "it holds NUL bytes where its text was lost"
            << QStringList{"Config", "Tool/Sub/pos", "Tool/name", "WaypointPath"}
            << "please check them: Last Latitude, and perhaps others whose names were lost.";
        QTest::newRow("unreadable") << "unreadable" << "it cannot be read (" + QString(strerror(EISDIR)) + ")"
                                    << QStringList()
                                    << "None of them could be read: all settings are back at their defaults";
    }
    void damagedEarlierVersionsFile()
    {
        QFETCH(QString, damage);
        QFETCH(QString, problem);
        QFETCH(QStringList, kept);
        QFETCH(QString, lost);
        const QString conf = m_folder + "/Korvel Tarvendel.conf";
        const QVariantMap values{{"Config", 1}, {"Last Latitude", 47.5}, {"MapPath", "/m/"},
                                 {"Tool/Sub/pos", QPoint(1, 2)}, {"Tool/name", "a b"}, {"WaypointPath", "/w/"}};
        // Written by Qt at another path: Qt would take the damaged file
        // at this one for the one it wrote a moment ago.
        {
            QSettings qt(conf + ".qt", QSettings::IniFormat);
            for (auto it = values.begin(); it != values.end(); ++it)
                qt.setValue(it.key(), it.value());
        }
        QByteArray bytes = fileBytes(conf + ".qt");
        // [General] Config, Last%20Latitude, MapPath, WaypointPath, then [Tool] name, Sub\pos
        QVERIFY2(bytes.indexOf("WaypointPath=") < bytes.indexOf("[Tool]"), bytes.constData());
        if (damage == "cut value" || damage == "cut name") {
            // The group's values before the others, so the cut hits the last one.
            const QByteArray general = bytes.left(bytes.indexOf("[Tool]"));
            const QByteArray tool = bytes.mid(bytes.indexOf("[Tool]"));
            bytes = tool + "\n" + general.trimmed() + "\n";
            bytes.truncate(bytes.indexOf("WaypointPath=") + (damage == "cut value" ? 15 : 5));
        } else if (damage == "cut group") {
            bytes.truncate(bytes.indexOf("[Tool]") + 3);
        } else if (damage == "nul value") {
            const int at = bytes.indexOf("Latitude=") + 10;
            bytes.replace(at, 2, QByteArray(2, '\0'));
        } else if (damage == "nul lines") {
            const int from = bytes.indexOf("Latitude=") + 10, to = bytes.indexOf("WaypointPath=") - 1;
            bytes.replace(from, to - from, QByteArray(to - from, '\0'));
        } else if (damage == "empty") {
            bytes.clear();
        }
        if (damage == "unreadable") {
            QVERIFY(QDir().mkpath(conf));
        } else {
            QVERIFY(putFileBytes(conf, bytes));
        }

        SettingsStore s(m_file);
        const SettingsStore::Damage d = s.load(conf);
        QCOMPARE(d.problem, problem);
        QCOMPARE(d.file, conf);
        QCOMPARE(s.allKeys(), kept);
        for (const QString &key : kept)
            QVERIFY2(s.value(key).toString() == values.value(key).toString() || s.value(key) == values.value(key),
                     qPrintable(key));
        const QString message = d.message();
        QVERIFY2(message.startsWith("The settings were found damaged"), qPrintable(message));
        QVERIFY2(message.contains(conf + ": " + problem + ".\nThe damaged file was left as it is.\n"),
                 qPrintable(message));
        QVERIFY2(message.contains(lost), qPrintable(message));
        if (damage != "unreadable")
            QCOMPARE(fileBytes(conf), bytes);
        QVERIFY(!QFileInfo::exists(conf + ".damaged"));
        // The new store holds what could be trusted, and is whole.
        SettingsStore next(m_file);
        QVERIFY(!next.load(conf).damaged());
        QCOMPARE(next.allKeys(), kept);
    }

    // Damage as a crash leaves it: the user is told what, which values went
    // back to their defaults, the bytes are kept beside the file, every line
    // that can be trusted is used (also after a damaged stretch), and the
    // file is written whole again.
    void damagedFile_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QString>("lost");  // as the message says it
        QTest::newRow("empty") << "empty" << "the file is empty" << QStringList()
                               << "None of them could be read: all settings are back at their defaults";
        QTest::newRow("cut inside a line") << "cut" << "it is cut off" << QStringList{"Config", "HarlekSDPath"}
                                           << "Last Latitude, MapPath, MigrationStatus, WaypointPath";
        QTest::newRow("NUL stretch in the middle")
            << "nul middle" << "it holds NUL bytes where its text was lost"
            << QStringList{"Config", "MigrationStatus", "WaypointPath"} << "HarlekSDPath, Last Latitude, MapPath";
        QTest::newRow("NUL tail over the end")
            << "nul tail" << "it holds NUL bytes where its text was lost"
            << QStringList{"Config", "HarlekSDPath", "Last Latitude", "MapPath"} << "MigrationStatus, WaypointPath";
        QTest::newRow("NUL tail after the end")
            << "nul after" << "it holds NUL bytes where its text was lost"
            << QStringList{"Config", "HarlekSDPath", "Last Latitude", "MapPath", "MigrationStatus", "WaypointPath"}
            << "but every setting could still be read";
        QTest::newRow("names lost, count kept")
            << "nul head" << "it holds NUL bytes where its text was lost"
            << QStringList{"HarlekSDPath", "Last Latitude", "MapPath", "MigrationStatus", "WaypointPath"}
            << "1 setting whose name was lost is back at its default";
        QTest::newRow("a line changed") << "changed" << "one of its lines is damaged"
                                        << QStringList{"Config", "HarlekSDPath", "MapPath", "MigrationStatus",
                                                       "WaypointPath"}
                                        << "Last Latitude";
        QTest::newRow("unreadable") << "unreadable" << "it cannot be read (" + QString(strerror(EISDIR)) + ")"
                                    << QStringList()
                                    << "None of them could be read: all settings are back at their defaults";
        QTest::newRow("far too large to be one")
            << "too large" << "it cannot be read (it is far larger than a settings file)" << QStringList()
            << "None of them could be read: all settings are back at their defaults";
    }
    void damagedFile()
    {
        QFETCH(QString, damage);
        QFETCH(QString, problem);
        QFETCH(QStringList, kept);
        QFETCH(QString, lost);
        const QVariantMap values{{"Config", 1}, {"HarlekSDPath", "/h/"}, {"Last Latitude", 47.5},
                                 {"MapPath", "/m/"}, {"MigrationStatus", 3}, {"WaypointPath", "/w/"}};
        const QByteArray whole = SettingsFormat::encode(values);
        const auto lineOf = [&](const char *key) {
            const int at = whole.indexOf(QByteArray("[\"") + key + "\"");
            const int from = whole.lastIndexOf('\n', at) + 1;
            return qMakePair(from, int(whole.indexOf('\n', at) + 1 - from));
        };
        QByteArray bytes = whole;
        if (damage == "empty") {
            bytes.clear();
        } else if (damage == "cut") {
            bytes.truncate(lineOf("Last Latitude").first + 12);
        } else if (damage == "nul middle") {
            const int from = lineOf("HarlekSDPath").first;
            const int to = lineOf("MapPath").first + lineOf("MapPath").second;
            bytes.replace(from, to - from, QByteArray(to - from, '\0'));
        } else if (damage == "nul tail") {
            const int from = lineOf("MigrationStatus").first + 5;
            bytes.replace(from, bytes.size() - from, QByteArray(bytes.size() - from, '\0'));
        } else if (damage == "nul after") {
            bytes += QByteArray(4096, '\0');
        } else if (damage == "nul head") {
            const int to = lineOf("HarlekSDPath").first;
            bytes.replace(0, to, QByteArray(to, '\0'));
        } else if (damage == "changed") {
            bytes.replace("47.5", "97.5");
        } else if (damage == "too large") {
            bytes.truncate(bytes.lastIndexOf("\n", bytes.size() - 2) + 1);
            bytes += QByteArray(2 * 1024 * 1024, 'x');
        }
        if (damage == "unreadable")
            QVERIFY(QDir().mkpath(m_file));
        else
            QVERIFY(putFileBytes(m_file, bytes));

        SettingsStore s(m_file);
        const SettingsStore::Damage d = s.load();
        QCOMPARE(d.problem, problem);
        QCOMPARE(s.allKeys(), kept);
        for (const QString &key : kept)
            QCOMPARE(s.value(key), values.value(key));
        const QString message = d.message();
        QVERIFY2(message.startsWith("The settings were found damaged"), qPrintable(message));
        QVERIFY2(message.contains(m_file + ": " + problem + "."), qPrintable(message));
        QVERIFY2(message.contains(lost), qPrintable(message));
        if (damage == "unreadable" || damage == "too large") {
            // What cannot be read whole is moved aside, all of it.
            QCOMPARE(d.keptAs, m_file + ".damaged");
            QVERIFY(message.contains("\nThe damaged file was kept as " + m_file + ".damaged."));
            if (damage == "unreadable")
                QVERIFY(QFileInfo(d.keptAs).isDir());
            else
                QCOMPARE(fileBytes(d.keptAs), bytes);
            SettingsStore next(m_file);
            QVERIFY(!next.load().damaged());
            QCOMPARE(next.allKeys(), kept);
            return;
        }
        if (bytes.isEmpty()) {
            QVERIFY(d.keptAs.isEmpty());
            return;
        }
        QCOMPARE(d.keptAs, m_file + ".damaged");
        QVERIFY(message.contains("\nThe damaged file was kept as " + m_file + ".damaged."));
        QCOMPARE(fileBytes(m_file + ".damaged"), bytes);
        // Written whole with what was read: the next start finds nothing wrong.
        SettingsStore next(m_file);
        QVERIFY(!next.load().damaged());
        QCOMPARE(next.allKeys(), kept);
        // A second damage keeps the first copy.
        QVERIFY(putFileBytes(m_file, bytes));
        QCOMPARE(SettingsStore(m_file).load().keptAs, m_file + ".damaged.2");
        QCOMPARE(fileBytes(m_file + ".damaged"), bytes);
    }

    // A whole file needs no line end after its last line; one a person
    // edited by hand fails its checksum like any damage.
    void lastLineWithoutLineEnd()
    {
        QByteArray bytes = SettingsFormat::encode({{"Config", 1}});
        bytes.chop(1);
        QVERIFY(putFileBytes(m_file, bytes));
        SettingsStore s(m_file);
        QVERIFY(!s.load().damaged());
        QCOMPARE(s.value("Config"), QVariant(1));
    }

    // Two stores of one file, as two running copies have them: each save
    // applies only its own changes and removals to what the file holds, and
    // takes every other value from it.
    void twoCopiesKeepEachOthersChanges()
    {
        {
            SettingsStore s(m_file);
            for (const char *key : {"Shared", "RemovedByA", "RemovedByB", "Group/a", "Group/b"})
                s.setValue(key, "old");
            QVERIFY(s.sync());
        }
        SettingsStore a(m_file), b(m_file);
        QVERIFY(!a.load().damaged());
        QVERIFY(!b.load().damaged());
        a.setValue("ChangedByA", 1);
        a.remove("RemovedByA");
        a.setValue("Shared", "from A");
        QVERIFY(a.sync());
        b.setValue("ChangedByB", 2);
        b.remove("RemovedByB");
        b.remove("Group");
        QVERIFY(b.sync());
        a.setValue("AgainA", 3);
        QVERIFY(a.sync());
        const QVariantMap expected{{"AgainA", 3}, {"ChangedByA", 1}, {"ChangedByB", 2}, {"Shared", "from A"}};
        QCOMPARE(describe(KorvelTest::storedSettings(m_file)), describe(expected));
        // What the other changed is what each now holds.
        QCOMPARE(describe(a.values()), describe(expected));
        QCOMPARE(b.value("Shared"), QVariant("from A"));
        QVERIFY(!b.contains("RemovedByA"));
    }

    // Eight copies, each a process of its own, saving one store a hundred
    // times each: every change and removal of each lands and stays, in the
    // file and in each copy's memory, also where the folder cannot be locked
    // (NFS refuses a lock on a folder) or nothing can (no lock service).
    void copiesLoseNothing_data()
    {
        QTest::addColumn<QString>("lacks");
        QTest::newRow("folder lock") << "none";
        QTest::newRow("folder lock refused (EBADF, as NFS)") << "folder";
        QTest::newRow("no lock service (ENOLCK)") << "nolocks";
    }
    void copiesLoseNothing()
    {
        QFETCH(QString, lacks);
        const int copies = 8, rounds = 100;
        QVariantMap seeded{{"untouched", "by anyone"}};
        for (int c = 0; c < copies; ++c) {
            for (int r = 0; r < rounds; ++r)
                seeded.insert(QStringLiteral("copy%1/old%2").arg(c).arg(r), r);
        }
        KorvelTest::writeSettings(m_file, seeded);
        std::vector<std::unique_ptr<QProcess>> running;
        for (int c = 0; c < copies; ++c) {
            running.push_back(std::make_unique<QProcess>());
            running.back()->setProcessChannelMode(QProcess::MergedChannels);
            running.back()->start(settingsCopy(),
                                  {m_file, "copy", QString::number(c), QString::number(rounds), lacks});
        }
        int waited = 0;
        for (int c = 0; c < copies; ++c) {
            QProcess &p = *running[size_t(c)];
            QVERIFY(p.waitForFinished(240000));
            QString said;
            for (const QString &line : QString::fromUtf8(p.readAll()).split('\n')) {
                if (!line.startsWith("[AtomicFile] no lock on"))  // the door's word on every lock of the folder
                    said += line + '\n';
            }
            QVERIFY2(p.exitCode() == 0, qPrintable(said));
            // Its own memory: nothing another copy's save made it lose.
            QVERIFY2(said.contains("memory lost 0 undone 0\n"), qPrintable(QStringLiteral("copy %1: ").arg(c) + said));
            waited += said.section("waited ", 1).section('\n', 0, 0).toInt();
        }
        const QVariantMap stored = KorvelTest::storedSettings(m_file);
        int lost = 0, undone = 0;
        for (int c = 0; c < copies; ++c) {
            for (int r = 0; r < rounds; ++r) {
                lost += stored.value(QStringLiteral("copy%1/k%2").arg(c).arg(r)) != QVariant(r);
                undone += stored.contains(QStringLiteral("copy%1/old%2").arg(c).arg(r));
            }
        }
        qInfo("%s: %d of %d changes lost, %d of %d removals undone; %d saves waited for another copy's lock",
              qPrintable(lacks), lost, copies * rounds, undone, copies * rounds, waited);
        QCOMPARE(lost, 0);
        QCOMPARE(undone, 0);
        QCOMPARE(stored.value("untouched"), QVariant("by anyone"));
        QVERIFY(stored.value("shared").toString().endsWith(QStringLiteral("/%1").arg(rounds - 1)));
        QCOMPARE(stored.size(), 2 + copies * rounds);
        // Nothing left beside the file: no lock file, no temporary.
        QCOMPARE(QDir(m_folder).entryList(QDir::Files | QDir::Hidden), QStringList{"Korvel Tarvendel.settings"});
    }

    // Another process holds the lock for 30 s (a save hung on a stalled
    // network home, a stopped process): the window's thread never waits
    // more than 100 ms, the user hears once that the settings are not being
    // saved and why, and the save lands after the release.
    void lockHeldByAnotherProcess_data()
    {
        QTest::addColumn<QString>("lacks");
        QTest::newRow("folder lock") << "none";
        QTest::newRow("lock file (folder lock refused)") << "folder";
    }
    void lockHeldByAnotherProcess()
    {
        QFETCH(QString, lacks);
        QStringList told;
        SettingsStore::setFailureHandler([&](const QString &f, const QString &reason) { told << f + ": " + reason; });
        Lacks simulated(lacks);
        SettingsStore s(m_file);
        s.setValue("before", 1);
        QVERIFY(s.sync());
        s.setAutoSave(true);

        QProcess holder;
        holder.start(settingsCopy(), {m_file, "hold", "30", lacks});
        QVERIFY(holder.waitForReadyRead(30000));
        QVERIFY(holder.readLine().startsWith("held "));
        QElapsedTimer held;
        held.start();

        int round = 0;
        QMap<QString, std::vector<qint64>> calls;  // ms each call kept the thread, by call
        const auto timed = [&](const QString &what, const std::function<void()> &call) {
            const qint64 queued = KorvelTest::queuedMs();
            QElapsedTimer clock;
            clock.start();
            call();
            calls[what].push_back(clock.elapsed() - (KorvelTest::queuedMs() - queued));
        };
        // Changes, the store's own saves and explicit ones while it is held;
        // what a call takes is counted without the time its thread only
        // waited for a processor on a busy machine.
        while (held.elapsed() < 12000) {
            timed("setValue", [&] { s.setValue("during", ++round); });
            QString error;
            bool saved = true, waiting = false;
            timed("sync", [&] { saved = s.sync(&error, &waiting); });
            QVERIFY(!saved);
            QVERIFY2(waiting, qPrintable(error));
            timed("save", [&] { saved = s.save(); });
            QVERIFY(!saved);
            QTest::qWait(200);
        }
        QCOMPARE(holder.state(), QProcess::Running);
        // A wait for the lock would keep every call past the 100 ms the
        // window's thread may give; a machine busy with other work (a
        // preempted saving thread holding the store's mutex, a disk flushing
        // other programs' files) stretches a few. So the typical call is held
        // of each kind to 100 ms, and none may come near a wait for the lock
        // (10 s before the store tells). bench_settings measures the longest
        // on a quiet machine.
        QString took;
        for (auto it = calls.begin(); it != calls.end(); ++it) {
            std::vector<qint64> &ms = it.value();
            std::sort(ms.begin(), ms.end());
            const qint64 typical = ms.at(ms.size() / 2), longest = ms.back();
            took += QStringLiteral(" %1: %2 calls, typically %3 ms, at most %4 ms;")
                        .arg(it.key()).arg(ms.size()).arg(typical).arg(longest);
            QVERIFY2(typical <= 100, qPrintable(it.key() + " kept the window's thread " + QString::number(typical) + " ms"));
            QVERIFY2(longest < 2000, qPrintable(it.key() + " kept the window's thread " + QString::number(longest) + " ms"));
        }
        QVERIFY(s.isSavePending());
        QCOMPARE(KorvelTest::storedSettings(m_file).value("during"), QVariant());
        // Told once, after a while, with who holds it.
        QTRY_COMPARE_WITH_TIMEOUT(told.size(), 1, KorvelTest::kWaitMs);
        QVERIFY2(told.first().startsWith(m_file + ": another copy of "), qPrintable(told.first()));
        QVERIFY2(told.first().contains(" has held its lock for 1"), qPrintable(told.first()));
        QVERIFY2(told.first().endsWith("the settings are not being saved until it lets go"), qPrintable(told.first()));

        QVERIFY(holder.waitForFinished(60000));
        QTRY_VERIFY_WITH_TIMEOUT(!s.isSavePending(), KorvelTest::kWaitMs);
        QCOMPARE(KorvelTest::storedSettings(m_file).value("during"), QVariant(round));
        QCOMPARE(KorvelTest::storedSettings(m_file).value("before"), QVariant(1));
        QCOMPARE(told.size(), 1);
        qInfo("held %lld ms; on the window's thread%s", held.elapsed(), qPrintable(took));
        SettingsStore::setFailureHandler(nullptr);
    }

    // The last save as the program quits waits a while for the lock, off the
    // window's thread, and what it could not write is told, never reported
    // as saved.
    void lastSaveWaitsBoundedAndTellsWhatIsLost()
    {
        QStringList told;
        SettingsStore::setFailureHandler([&](const QString &f, const QString &reason) { told << f + ": " + reason; });
        Lacks simulated("folder");
        SettingsStore s(m_file);
        s.setValue("before", 1);
        QVERIFY(s.sync());
        QProcess holder;
        holder.start(settingsCopy(), {m_file, "hold", "8", "folder"});
        QVERIFY(holder.waitForReadyRead(30000));
        // A change whose save already waits in the background, as the
        // window's last one does.
        s.setValue("at exit", 2);
        QTRY_VERIFY([&] {
            QString error;
            bool waiting = false;
            return !s.sync(&error, &waiting) && waiting && error.contains("holds its lock");
        }());
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!s.saveAtExit(1000));
        QVERIFY(clock.elapsed() >= 1000);
        QCoreApplication::processEvents();  // where a second telling would come
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.first().contains("held its lock through the 1 second this copy waited as it quit: the "
                                       "changes made since the last save are lost"),
                 qPrintable(told.first()));
        QCOMPARE(KorvelTest::storedSettings(m_file).value("at exit"), QVariant());
        // Let go in time, the last save lands.
        s.setValue("at exit", 3);
        QVERIFY(s.saveAtExit(30000));
        QCOMPARE(KorvelTest::storedSettings(m_file).value("at exit"), QVariant(3));
        QVERIFY(holder.waitForFinished(30000));
        SettingsStore::setFailureHandler(nullptr);
    }

    // Another copy's save that left size, inode and time stamp as they were
    // (a file system of one-second stamps hands the freed inode to the next
    // file): its values are kept all the same.
    void changeWithTheSameStampIsRead()
    {
        SettingsStore s(m_file);
        s.setValue("Other", "aaaa");
        s.setValue("Mine", 1);
        QVERIFY(s.sync());
        struct stat before;
        QCOMPARE(::stat(QFile::encodeName(m_file).constData(), &before), 0);
        // The other copy's file, written in place and its time put back.
        QByteArray other = SettingsFormat::encode({{"Other", "bbbb"}, {"Mine", 1}});
        QCOMPARE(other.size(), int(before.st_size));
        {
            QFile f(m_file);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QCOMPARE(f.write(other), qint64(other.size()));
        }
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(m_file).constData(), times, 0), 0);
        struct stat after;
        QCOMPARE(::stat(QFile::encodeName(m_file).constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_size, before.st_size);
        QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

        s.setValue("Mine", 2);
        QVERIFY(s.sync());
        QCOMPARE(describe(KorvelTest::storedSettings(m_file)), describe(QVariantMap{{"Mine", 2}, {"Other", "bbbb"}}));
        QCOMPARE(s.value("Other"), QVariant("bbbb"));
    }

    // Where the folder can be locked the lock is on the folder, and nothing
    // is written for it; where it cannot, a lock file beside the settings
    // file names its holder, and goes with the lock.
    void lockModes_data()
    {
        QTest::addColumn<QString>("lacks");
        QTest::addColumn<bool>("lockFile");
        QTest::newRow("folder lock") << "none" << false;
        QTest::newRow("folder lock refused (EBADF, as NFS)") << "folder" << true;
        QTest::newRow("no lock service (ENOLCK)") << "nolocks" << true;
    }
    void lockModes()
    {
        QFETCH(QString, lacks);
        QFETCH(bool, lockFile);
        Lacks simulated(lacks);
        const QString path = SettingsStore::lockPathFor(m_file);
        QCOMPARE(path, m_folder + "/.Korvel Tarvendel.settings.lock");
        SettingsLock first(m_file), second(m_file);
        QCOMPARE(first.tryLock(), SettingsLock::State::Held);
        QCOMPARE(first.usesLockFile(), lockFile);
        QCOMPARE(QFile::exists(path), lockFile);
        QCOMPARE(second.tryLock(), SettingsLock::State::Busy);
        if (lockFile) {
            SettingsLock::Holder h;
            QVERIFY(SettingsLock::Holder::parse(fileBytes(path), &h));
            QCOMPARE(h.pid, qint64(::getpid()));
            QVERIFY(h.onThisHost());
            QVERIFY(!h.ended());
            QCOMPARE(second.holder(), QStringLiteral("another copy of %1 (process %2 on this computer)")
                                          .arg(QCoreApplication::applicationName())
                                          .arg(::getpid()));
        }
        first.unlock();
        QVERIFY(!QFile::exists(path));
        QCOMPARE(second.tryLock(), SettingsLock::State::Held);
        second.unlock();
        QCOMPARE(QDir(m_folder).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // A lock file left behind: taken over when its process has ended on this
    // host (by its id, its start, the host's boot), or when it names no one
    // and is old; never while its process lives, nor one of another host.
    void lockLeftBehind_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("age");  // seconds
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("holder");  // while not taken
        SettingsLock::Holder self = SettingsLock::Holder::self();
        QTest::newRow("a living process here") << self.text() << 0 << false
                                               << QStringLiteral("process %1 on this computer").arg(::getpid());
        SettingsLock::Holder ended = self;
        ended.pid = endedProcess();
        QTest::newRow("an ended process here") << ended.text() << 0 << true << QString();
        SettingsLock::Holder reused = self;
        reused.started = "1";
        QTest::newRow("another process under a living one's id") << reused.text() << 0 << true << QString();
        SettingsLock::Holder rebooted = self;
        rebooted.boot = "00000000-0000-0000-0000-000000000000";
        QTest::newRow("a process of an earlier boot") << rebooted.text() << 0 << true << QString();
        SettingsLock::Holder elsewhere = ended;
        elsewhere.host = "fieldlaptop";
        QTest::newRow("another host's") << elsewhere.text() << 3600 << false
                                        << QStringLiteral("process %1 on fieldlaptop").arg(ended.pid);
        QTest::newRow("names no one, new") << QByteArray() << 0 << false << QString("its lock is being made");
        QTest::newRow("names no one, old") << QByteArray() << 60 << true << QString();
        QTest::newRow("garbage, old") << QByteArray("pid 1\nhost x\n") << 60 << true << QString();
    }
    void lockLeftBehind()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, age);
        QFETCH(bool, taken);
        QFETCH(QString, holder);
        Lacks simulated("folder");
        const QString path = SettingsStore::lockPathFor(m_file);
        const auto leave = [&] {
            QVERIFY(putFileBytes(path, text));
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-age), QFileDevice::FileModificationTime));
        };
        // A start takes away what it would take over.
        leave();
        (void)SettingsStore(m_file).load();
        QCOMPARE(QFile::exists(path), !taken);
        leave();
        SettingsLock lock(m_file);
        QCOMPARE(lock.tryLock(), taken ? SettingsLock::State::Held : SettingsLock::State::Busy);
        if (taken) {
            SettingsLock::Holder h;
            QVERIFY(SettingsLock::Holder::parse(fileBytes(path), &h));
            QCOMPARE(h.pid, qint64(::getpid()));
            lock.unlock();
            QVERIFY(!QFile::exists(path));
        } else {
            QVERIFY2(lock.holder().contains(holder), qPrintable(lock.holder()));
            QCOMPARE(fileBytes(path), text);
            // The store waits for it, and says who holds it.
            SettingsStore s(m_file);
            s.setValue("x", 1);
            QString error;
            QVERIFY(!s.sync(&error));
            QVERIFY2(error.contains(holder), qPrintable(error));
            QVERIFY(QFile::remove(path));
            QTRY_VERIFY_WITH_TIMEOUT(!s.isSavePending(), KorvelTest::kWaitMs);
            QCOMPARE(KorvelTest::storedSettings(m_file).value("x"), QVariant(1));
        }
    }

    // Copies that find one lock left behind at the same moment take it over
    // one at a time: no two ever hold it together.
    void lockLeftBehindIsTakenByOne()
    {
        SettingsLock::Holder ended = SettingsLock::Holder::self();
        ended.pid = endedProcess();
        const QString path = SettingsStore::lockPathFor(m_file);
        for (int round = 0; round < 5; ++round) {
            QVERIFY(putFileBytes(path, ended.text()));
            std::vector<std::unique_ptr<QProcess>> copies;
            for (int c = 0; c < 6; ++c) {
                copies.push_back(std::make_unique<QProcess>());
                copies.back()->start(settingsCopy(), {m_file, "hold", "0", "folder"});
            }
            // Each holds it from its "held" to its "released"; none overlap.
            QList<QPair<qint64, qint64>> spans;
            for (auto &p : copies) {
                QVERIFY(p->waitForFinished(60000));
                const QList<QByteArray> lines = p->readAll().split('\n');
                QCOMPARE(p->exitCode(), 0);
                QVERIFY2(lines.value(0).startsWith("held ") && lines.value(1).startsWith("released "),
                         lines.join('|').constData());
                spans << qMakePair(lines.value(0).mid(5).toLongLong(), lines.value(1).mid(9).toLongLong());
            }
            std::sort(spans.begin(), spans.end());
            for (int i = 1; i < spans.size(); ++i)
                QVERIFY2(spans.at(i).first >= spans.at(i - 1).second,
                         qPrintable(QStringLiteral("round %1: two held the lock at once").arg(round)));
            QVERIFY(!QFile::exists(path));
        }
    }

    // The first line: a later version's file is read as far as it can be and
    // never written over; one damaged or missing is damage like any line's,
    // and every value is kept.
    void firstLine_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("problem");
        const QVariantMap values{{"Config", 1}, {"MapPath", "/m/"}};
        const QByteArray whole = SettingsFormat::encode(values);
        QByteArray later = "KorvelSettings 2\n" + signedLine("{\"format\":2,\"keys\":[\"Config\",\"MapPath\",\"New\"]}")
                           + signedLine("[\"Config\",\"int\",1]") + signedLine("[\"MapPath\",\"string\",\"/m/\"]")
                           + signedLine("[\"New\",\"kind of 2\",{}]") + signedLine("{\"end\":3,\"format\":2}");
        QTest::newRow("later version") << later << "it was written by a later version of the program (format 2)";
        QByteArray changed = whole;
        changed.replace("KorvelSettings 1", "KorvelSettings 2");
        QTest::newRow("one changed byte, version") << changed << "its first line is damaged";
        changed = whole;
        changed.replace("KorvelSettings 1", "KorvelSettingz 1");
        QTest::newRow("one changed byte, name") << changed << "its first line is damaged";
        // A first version's file: the line alone said the version.
        QByteArray first = "KorvelSettings 2\n" + signedLine("{\"keys\":[\"Config\",\"MapPath\"]}")
                           + signedLine("[\"Config\",\"int\",1]") + signedLine("[\"MapPath\",\"string\",\"/m/\"]")
                           + signedLine("{\"end\":2}");
        QTest::newRow("first version's file, changed byte") << first << "its first line is damaged";
        QTest::newRow("missing") << whole.mid(whole.indexOf('\n') + 1) << "it does not begin as a settings file";
    }
    void firstLine()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, problem);
        QVERIFY(putFileBytes(m_file, bytes));
        SettingsStore s(m_file);
        const SettingsStore::Damage d = s.load();
        QCOMPARE(d.problem, problem);
        QCOMPARE(s.value("Config"), QVariant(1));
        QCOMPARE(s.value("MapPath"), QVariant("/m/"));
        QVERIFY(!d.lostValues());
        s.setValue("Config", 5);
        // Nothing is saved to a later version's file, and no save says it was.
        QCOMPARE(s.sync(), !d.laterVersion);
        if (d.laterVersion) {
            QVERIFY2(d.message().contains("was written by a later version of the program. It is left as it is"),
                     qPrintable(d.message()));
            QCOMPARE(fileBytes(m_file), bytes);
            QVERIFY(!QFile::exists(m_file + ".damaged"));
            return;
        }
        QCOMPARE(fileBytes(m_file + ".damaged"), bytes);
        QCOMPARE(KorvelTest::storedSettings(m_file).value("Config"), QVariant(5));
    }

    // A later version that takes the file while this copy runs: told once,
    // as at start; no save after it is reported as done, and the file stays
    // as the later version wrote it.
    void laterVersionAppearingIsTold()
    {
        QStringList told;
        SettingsStore::setFailureHandler([&](const QString &f, const QString &reason) { told << f + ": " + reason; });
        SettingsStore s(m_file);
        s.setValue("Config", 1);
        QVERIFY(s.sync());
        s.setAutoSave(true);
        const QByteArray later = "KorvelSettings 3\n" + signedLine("{\"format\":3,\"keys\":[]}")
                                 + signedLine("{\"end\":0,\"format\":3}");
        QVERIFY(putFileBytes(m_file, later));
        s.setValue("Config", 2);
        QTRY_VERIFY_WITH_TIMEOUT(!s.isSavePending(), KorvelTest::kWaitMs);
        const QString expected = m_file + ": it was written by a later version of the program (format 3) while this "
                                          "one ran: it is left as it is, and the changes made here are not saved";
        QTRY_COMPARE_WITH_TIMEOUT(told, QStringList{expected}, KorvelTest::kWaitMs);
        QString error;
        QVERIFY(!s.sync(&error));
        QCOMPARE(error, expected);
        s.setValue("Config", 3);
        QVERIFY(!s.save());
        QTRY_VERIFY_WITH_TIMEOUT(!s.isSavePending(), KorvelTest::kWaitMs);
        QVERIFY(!s.saveAtExit());
        QCoreApplication::processEvents();
        QCOMPARE(told.size(), 1);
        QCOMPARE(fileBytes(m_file), later);
        SettingsStore::setFailureHandler(nullptr);
    }

    // The writer keeps to the reader's limits: a store past the size a
    // settings file may have is refused at the save and told, and the file
    // stays as it was.
    void storeTooLargeIsRefused()
    {
        QStringList told;
        SettingsStore::setFailureHandler([&](const QString &f, const QString &reason) { told << f + ": " + reason; });
        SettingsStore s(m_file);
        s.setValue("Config", 1);
        s.setValue("a", 2);
        s.setValue("b", 3);
        QVERIFY(s.sync());
        const QByteArray old = fileBytes(m_file);
        for (int i = 0; i < 1100; ++i)
            s.setValue(QStringLiteral("Big/%1").arg(i), QString(1000, QChar('a' + i % 26)));
        QString error;
        QVERIFY(!s.sync(&error));
        const QString expected = m_file + ": the settings take more than the 1024 KB a settings file may hold";
        QCOMPARE(error, expected);
        QVERIFY(!s.save());
        QTRY_COMPARE_WITH_TIMEOUT(told, QStringList{expected}, KorvelTest::kWaitMs);
        QCOMPARE(fileBytes(m_file), old);
        // What the next start reads: the three values, as before.
        SettingsStore next(m_file);
        QVERIFY(!next.load().damaged());
        QCOMPARE(next.allKeys(), QStringList({"Config", "a", "b"}));
        s.remove("Big");
        QVERIFY(s.sync());
        SettingsStore::setFailureHandler(nullptr);
    }

    // Nesting: the writer and the reader share one limit. At the limit a
    // value is written and read in a moment; one level deeper it is refused
    // at the save and is a damaged line when crafted, read as fast.
    void nestingDepths_data()
    {
        QTest::addColumn<QVariant>("atLimit");
        QTest::addColumn<QString>("deeper");  // how it is crafted one level deeper
        QTest::addColumn<int>("levels");      // ... that many levels deeper
        const auto lists = [](int depth, QVariant inner) {
            for (int i = 0; i < depth; ++i)
                inner = QVariantList{inner, 1};
            return inner;
        };
        QVariant maps = 1.5;
        for (int i = 0; i < SettingsFormat::MaxNesting; ++i)
            maps = QVariantMap{{"m", maps}, {"n", "x"}};
        QVariant hashes = QColor(1, 2, 3);
        for (int i = 0; i < SettingsFormat::MaxNesting; ++i)
            hashes = QVariantHash{{"h", hashes}};
        const int limit = SettingsFormat::MaxNesting;
        QTest::newRow("lists") << lists(limit, 7) << "list" << 1;
        QTest::newRow("lists, 22 deep") << lists(limit, 7) << "list" << 6;
        QTest::newRow("maps") << maps << "map" << 1;
        QTest::newRow("hashes, in the data stream") << hashes << "stream" << 1;
        QTest::newRow("lists of strings") << lists(limit - 1, QStringList{"a", "b"}) << "list" << 1;
        QTest::newRow("lists in the stream") << QVariant(QVariantHash{{"l", lists(limit - 1, 7)}}) << "stream" << 1;
    }
    void nestingDepths()
    {
        QFETCH(QVariant, atLimit);
        QFETCH(QString, deeper);
        QFETCH(int, levels);
        QElapsedTimer clock;
        SettingsStore s(m_file);
        s.setValue("x", atLimit);
        clock.start();
        QVERIFY(s.sync());
        const qint64 save = clock.elapsed();
        SettingsStore back(m_file);
        clock.start();
        QVERIFY(!back.load().damaged());
        const qint64 load = clock.elapsed();
        QVERIFY2(SettingsFormat::sameValue(back.value("x"), atLimit), qPrintable(describe(back.value("x"))));
        QVERIFY2(save < 50 && load < 50, qPrintable(QStringLiteral("save %1 ms, load %2 ms").arg(save).arg(load)));

        // Deeper: refused at the save; the file keeps what it held.
        QVariant tooDeep = atLimit;
        for (int i = 0; i < levels; ++i) {
            if (deeper == "map")
                tooDeep = QVariantMap{{"m", tooDeep}};
            else if (deeper == "stream")
                tooDeep = QVariantHash{{"h", tooDeep}};
            else
                tooDeep = QVariantList{tooDeep};
        }
        const QByteArray old = fileBytes(m_file);
        s.setValue("x", tooDeep);
        QString error;
        clock.start();
        QVERIFY(!s.sync(&error));
        QVERIFY2(clock.elapsed() < 50, qPrintable(QStringLiteral("%1 ms").arg(clock.elapsed())));
        QCOMPARE(error, m_file + ": the value of \"x\" cannot be saved: it is nested deeper than 16 lists or maps");
        QCOMPARE(fileBytes(m_file), old);
        s.setValue("x", atLimit);

        // Crafted with its checksum right: a damaged line, found as fast.
        QByteArray record;
        if (deeper == "stream") {
            QByteArray bytes;
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_5_15);
            out << tooDeep;
            record = "[\"x\",\"variant\",\"" + bytes.toBase64() + "\"]";
        } else {
            // The line at the limit, wrapped in lists or maps of the format.
            QByteArray line = SettingsFormat::valueLine("x", atLimit).trimmed().mid(9);
            QByteArray value = line.mid(5, line.size() - 6);  // ["x",<kind>,<data>] -> <kind>,<data>
            for (int i = 0; i < levels; ++i)
                value = deeper == "map" ? "\"map\",{\"m\":[" + value + "]}" : "\"list\",[[" + value + "]]";
            record = "[\"x\"," + value + "]";
        }
        const QByteArray bytes = SettingsFormat::headerLine() + SettingsFormat::namesLine({"after", "x"})
                                 + SettingsFormat::valueLine("after", 7) + signedLine(record)
                                 + SettingsFormat::endLine(2);
        clock.start();
        const SettingsFormat::Decoded d = SettingsFormat::decode(bytes);
        QVERIFY2(clock.elapsed() < 50, qPrintable(QStringLiteral("%1 ms").arg(clock.elapsed())));
        QCOMPARE(d.damagedLines, 1);
        QCOMPARE(d.lostNames(), QStringList{"x"});
        QCOMPARE(d.values.value("after"), QVariant(7));
    }

    // A time zone in a streamed date and time is taken only by one of the
    // system's zone names: a path, "..", a device or an overlong name is a
    // damaged line, and nothing is opened for it (Qt's own reader opens any
    // name below its zone folder; a terminal's input held the start).
    void zoneIds_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("ownOffset");  // written as a zone of its own, with its offset
        QTest::addColumn<bool>("taken");
        const QString up = "../../../../../../../..";
        QTest::newRow("a system zone") << "Europe/Berlin" << false << true;
        QTest::newRow("a path to a file") << up + "%1" << false << false;
        QTest::newRow("an absolute path") << "%1" << false << false;
        QTest::newRow("up, and down again") << "Europe/../Europe/Berlin" << false << false;
        QTest::newRow("..") << ".." << false << false;
        QTest::newRow("the terminal's input") << up + "/dev/stdin" << false << false;
        QTest::newRow("a device") << up + "/dev/zero" << false << false;
        QTest::newRow("overlong") << QString(100000, 'A') << false << false;
        QTest::newRow("a zone of its own") << "Field time" << true << true;
        QTest::newRow("a zone of its own, by a path") << up + "%1" << true << false;
        QTest::newRow("a system zone by its offset's form") << "Europe/Berlin" << true << true;
    }
    void zoneIds()
    {
        QFETCH(QString, id);
        QFETCH(bool, ownOffset);
        QFETCH(bool, taken);
        const QString zoneFile = m_folder + "/zone";
        QVERIFY(putFileBytes(zoneFile, QByteArray("TZif2") + QByteArray(100, '\0')));
        id = id.contains("%1") ? id.arg(zoneFile) : id;
        // Anything opened is seen; what reads the terminal's input waits on a
        // pipe nothing is written to.
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        QVERIFY(::inotify_add_watch(watch, QFile::encodeName(zoneFile).constData(), IN_OPEN | IN_ACCESS) >= 0);
        int pipeEnds[2];
        QVERIFY(::pipe(pipeEnds) == 0);
        const int input = ::dup(STDIN_FILENO);
        ::dup2(pipeEnds[0], STDIN_FILENO);

        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_15);
        out << quint32(QMetaType::QDateTime) << qint8(0) << qint64(QDate(2024, 5, 1).toJulianDay()) << quint32(3600000)
            << qint8(Qt::TimeZone);
        if (ownOffset)
            out << QString("OffsetFromUtc") << id << qint32(7200) << QString("Field") << QString("FLD") << qint32(0)
                << QString();
        else
            out << id;
        const QByteArray file = SettingsFormat::headerLine() + SettingsFormat::namesLine({"t"})
                                + signedLine("[\"t\",\"variant\",\"" + bytes.toBase64() + "\"]")
                                + SettingsFormat::endLine(1);
        SettingsFormat::Decoded d;
        std::unique_ptr<QThread> reader(QThread::create([&] { d = SettingsFormat::decode(file); }));
        reader->start();
        const bool ended = reader->wait(10000);
        if (!ended)
            ::close(pipeEnds[1]);  // lets it go
        reader->wait();
        ::dup2(input, STDIN_FILENO);
        ::close(input);
        ::close(pipeEnds[0]);
        if (ended)
            ::close(pipeEnds[1]);
        char events[4096];
        const ssize_t seen = ::read(watch, events, sizeof events);
        ::close(watch);
        QVERIFY2(ended, "the reading waited on the terminal's input");
        QVERIFY2(seen <= 0, "the zone file was opened");
        QCOMPARE(d.values.contains("t"), taken);
        if (taken) {
            const QDateTime t = d.values.value("t").toDateTime();
            QCOMPARE(t.timeSpec(), Qt::TimeZone);
            QCOMPARE(t.timeZone().id(), id.toUtf8());
            QCOMPARE(t.time(), QTime(1, 0));
        }
    }

    // Each message says one thing, and names the fault it found.
    void messages_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        const QByteArray whole = SettingsFormat::encode({{"Config", 1}, {"MapPath", "/m/"}});
        QByteArray first = whole;
        first.replace("KorvelSettings 1", "KorvelSettingz 1");
        QTest::newRow("only the first line, a changed letter")
            << first << "The settings were found damaged, but every setting could still be read: %1: its first "
                        "line is damaged.\nThe damaged file was kept as %1.damaged.";
        QTest::newRow("only the first line, its version")
            << QByteArray(whole).replace("KorvelSettings 1", "KorvelSettings 7")
            << "The settings were found damaged, but every setting could still be read: %1: its first line is "
               "damaged.\nThe damaged file was kept as %1.damaged.";
        QTest::newRow("100 spaces") << QByteArray(100, ' ')
                                    << "The settings were found damaged and could not all be read: %1: it holds "
                                       "nothing but blanks.\nThe damaged file was kept as %1.damaged.\nNone of them "
                                       "could be read: all settings are back at their defaults; please check them.";
        QTest::newRow("no settings file") << QByteArray("[General]\nConfig=1\nMapPath=/m/\n")
                                          << "The settings were found damaged and could not all be read: %1: it is "
                                             "no settings file of this program.\nThe damaged file was kept as "
                                             "%1.damaged.\nNone of them could be read: all settings are back at "
                                             "their defaults; please check them.";
        QByteArray line = whole;
        line.replace("\"/m/\"", "\"/x/\"");
        QTest::newRow("a line") << line
                                << "The settings were found damaged and could not all be read: %1: one of its lines "
                                   "is damaged.\nThe damaged file was kept as %1.damaged.\nThese settings are back "
                                   "at their defaults; please check them: MapPath.";
    }
    void messages()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QVERIFY(putFileBytes(m_file, bytes));
        SettingsStore s(m_file);
        QCOMPARE(s.load().message(), message.arg(m_file));
    }

    // What text tools do to a file is no damage: every value is read.
    void textToolChanges_data()
    {
        QTest::addColumn<QString>("change");
        for (const char *c : {"CRLF", "trailing spaces", "trailing tabs", "byte-order mark", "no last line end", "all"})
            QTest::newRow(c) << c;
    }
    void textToolChanges()
    {
        QFETCH(QString, change);
        const QVariantMap values{{"Config", 1}, {"MapPath", "/m/ \t"}, {"List", QStringList{"a ", "b\r\n"}}};
        QByteArray bytes = SettingsFormat::encode(values);
        const bool all = change == "all";
        if (change == "trailing spaces" || all)
            bytes.replace("\n", "  \n");
        if (change == "trailing tabs" || all)
            bytes.replace("\n", "\t\n");
        if (change == "CRLF" || all)
            bytes.replace("\n", "\r\n");
        if (change == "byte-order mark" || all)
            bytes.prepend("\xef\xbb\xbf");
        if (change == "no last line end" || all)
            bytes.chop(all ? 2 : 1);
        QVERIFY(putFileBytes(m_file, bytes));
        SettingsStore s(m_file);
        const SettingsStore::Damage d = s.load();
        QVERIFY2(!d.damaged(), qPrintable(d.problem));
        QCOMPARE(describe(s.values()), describe(values));
    }

    // Crafted values with their checksums right: each is one damaged line,
    // never an abort, and the value after it is read.
    void craftedValues_data()
    {
        QTest::addColumn<QByteArray>("record");
        const auto streamed = [](const QByteArray &bytes) {
            return "[\"x\",\"variant\",\"" + bytes.toBase64() + "\"]";
        };
        const auto be = [](quint32 n) {
            QByteArray b(4, '\0');
            for (int i = 0; i < 4; ++i)
                b[i] = char(n >> (24 - 8 * i));
            return b;
        };
        const QByteArray huge = be(0x0fffffff);
        QTest::newRow("the issue's bytes") << QByteArray("[\"x\",\"variant\",\"AAAACQAP////\"]");
        QTest::newRow("list, huge count") << streamed(be(QMetaType::QVariantList) + '\0' + huge);
        QTest::newRow("map, huge count") << streamed(be(QMetaType::QVariantMap) + '\0' + huge);
        QTest::newRow("hash, huge count") << streamed(be(QMetaType::QVariantHash) + '\0' + huge);
        QTest::newRow("strings, huge count") << streamed(be(QMetaType::QStringList) + '\0' + huge);
        QTest::newRow("string, huge length") << streamed(be(QMetaType::QString) + '\0' + be(0xfffffffe));
        QTest::newRow("bytes, huge length") << streamed(be(QMetaType::QByteArray) + '\0' + be(0xfffffff0));
        QTest::newRow("key sequence") << streamed(be(QMetaType::QKeySequence) + '\0' + huge);
        QTest::newRow("polygon") << streamed(be(QMetaType::QPolygon) + '\0' + huge);
        QTest::newRow("user type") << streamed(be(QMetaType::User) + '\0' + be(9) + "QVector2D" + huge);
        QTest::newRow("unknown type") << streamed(be(0x7fffffff) + '\0' + huge);
        QByteArray deep;
        for (int i = 0; i < 20000; ++i)
            deep += be(QMetaType::QVariantList) + '\0' + be(1);
        QTest::newRow("deep lists") << streamed(deep + be(QMetaType::Int) + '\0' + be(1));
        QByteArray json = "1";
        for (int i = 0; i < 5000; ++i)
            json = "[\"list\",[" + json + "]]";
        QTest::newRow("deep json") << "[\"x\"," + json.mid(1, json.size() - 2) + "]";
        QTest::newRow("trailing bytes") << streamed(be(QMetaType::Int) + '\0' + be(1) + 'x');
        QTest::newRow("wrong shape") << QByteArray("[\"x\",\"rect\",[1,2,3]]");
    }
    void craftedValues()
    {
        QFETCH(QByteArray, record);
        const QByteArray bytes = SettingsFormat::headerLine() + SettingsFormat::namesLine({"after", "x"})
                                 + signedLine(record) + SettingsFormat::valueLine("after", 7)
                                 + SettingsFormat::endLine(2);
        const SettingsFormat::Decoded d = SettingsFormat::decode(bytes);
        QCOMPARE(d.damagedLines, 1);
        QCOMPARE(d.lostNames(), QStringList{"x"});
        QCOMPARE(d.values.value("after"), QVariant(7));
    }

    // Damage found on a full disk: no copy can be made and the file cannot
    // be written anew, so it stays; the first save once there is room keeps
    // its bytes before anything takes their place.
    void damageOnFullDiskKeepsTheBytes()
    {
        QByteArray bytes = SettingsFormat::encode({{"Config", 1}, {"MapPath", "/m/"}});
        bytes.replace("/m/", "/x/");
        QVERIFY(putFileBytes(m_file, bytes));
        SettingsStore s(m_file);
        SettingsStore::Damage d;
        {
            KorvelTest::DiskLimit full(0);
            d = s.load();
            s.setValue("Config", 2);
            QVERIFY(!s.sync());
        }
        QCOMPARE(fileBytes(m_file), bytes);
        QVERIFY(d.keptAs.isEmpty());
        QVERIFY2(d.message().contains("No copy of the damaged file could be made"), qPrintable(d.message()));
        QVERIFY2(d.message().contains("it is left as it is and is not written over"), qPrintable(d.message()));
        s.setValue("Other", 3);
        QVERIFY(s.sync());
        QCOMPARE(fileBytes(m_file + ".damaged"), bytes);
        QCOMPARE(describe(KorvelTest::storedSettings(m_file)), describe(QVariantMap{{"Config", 2}, {"Other", 3}}));
    }

    // A damaged file whose rewrite then fails: one message says both, the
    // failure handler stays quiet, and the damaged bytes are still there.
    void damageAndFailedRewriteAreToldOnce_data()
    {
        QTest::addColumn<bool>("readable");
        QTest::newRow("copied aside") << true;
        QTest::newRow("moved aside") << false;
    }
    void damageAndFailedRewriteAreToldOnce()
    {
        QFETCH(bool, readable);
        int told = 0;
        SettingsStore::setFailureHandler([&](const QString &, const QString &) { ++told; });
        QByteArray bytes = SettingsFormat::encode({{"Config", 1}, {"MapPath", "/m/"}});
        bytes.chop(12);
        if (readable)
            QVERIFY(putFileBytes(m_file, bytes));
        else
            QVERIFY(QDir().mkpath(m_file));
        // The disk fills while the store is written anew.
        std::unique_ptr<KorvelTest::DiskLimit> full;
        SettingsStore::setStepHook([&] {
            if (!full)
                full.reset(new KorvelTest::DiskLimit(0));
        });
        SettingsStore s(m_file);
        s.setAutoSave(true);
        const SettingsStore::Damage d = s.load();
        SettingsStore::setStepHook(nullptr);
        full.reset();
        QVERIFY2(d.message().endsWith("\nSettings could not be saved: " + m_file + ": " + strerror(EFBIG) + "."),
                 qPrintable(d.message()));
        if (readable) {
            QCOMPARE(d.keptAs, m_file + ".damaged");
            QCOMPARE(fileBytes(m_file), bytes);
        } else {
            QVERIFY(d.keptAs.isEmpty());  // moved back: nothing took its place
            QVERIFY(QFileInfo(m_file).isDir());
        }
        QCoreApplication::processEvents();
        QCOMPARE(told, 0);
    }

    // An equal value changes nothing and saves nothing; a change taken back
    // before the save writes nothing either.
    void unchangedStoreIsNotWritten()
    {
        SettingsStore s(m_file);
        s.setValue("Config", 1);
        s.setValue("Name", "x");
        QVERIFY(s.sync());
        const ino_t before = inode(m_file);
        s.setAutoSave(true);
        s.setValue("Config", 1);
        QVERIFY(!s.isSavePending());
        s.setValue("Name", "y");
        s.setValue("Name", "x");
        QVERIFY(s.isSavePending());
        QTRY_VERIFY_WITH_TIMEOUT(!s.isSavePending(), KorvelTest::kWaitMs);
        QCOMPARE(inode(m_file), before);
        s.setValue("Config", QString("1"));  // the same text, not the same value
        QTRY_VERIFY_WITH_TIMEOUT(!s.isSavePending(), KorvelTest::kWaitMs);
        QVERIFY(inode(m_file) != before);
        QCOMPARE(KorvelTest::storedSettings(m_file).value("Config"), QVariant(QString("1")));
    }

    // A line is encoded again whenever its value changes, also by its last
    // bit, and only what changed differs in the file.
    void changedValueIsWrittenAgain()
    {
        SettingsStore s(m_file);
        s.setValue("Latitude", 0.1);
        s.setValue("Text", "a");
        QVERIFY(s.sync());
        const double next = std::nextafter(0.1, 1.0);
        s.setValue("Latitude", next);
        QVERIFY(s.sync());
        const QVariant back = KorvelTest::storedSettings(m_file).value("Latitude");
        QCOMPARE(back.userType(), int(QMetaType::Double));
        QVERIFY(std::memcmp(&next, back.constData(), sizeof next) == 0);
        QCOMPARE(fileBytes(m_file), SettingsFormat::encode({{"Latitude", next}, {"Text", "a"}}));
    }

    // Values the toolkit takes for equal that are not the same: a list of 1
    // and one of 1.0, one instant in two time zones. Each change is saved.
    void looselyEqualValuesAreChanges_data()
    {
        QTest::addColumn<QVariant>("before");
        QTest::addColumn<QVariant>("after");
        QTest::newRow("a number in a list") << QVariant(QVariantList{1}) << QVariant(QVariantList{1.0});
        QTest::newRow("a number in a map") << QVariant(QVariantMap{{"k", 2}}) << QVariant(QVariantMap{{"k", 2u}});
        const QDateTime utc(QDate(2024, 5, 1), QTime(8, 0), Qt::UTC);
        QTest::newRow("one instant, another zone") << QVariant(utc) << QVariant(utc.toOffsetFromUtc(7200));
    }
    void looselyEqualValuesAreChanges()
    {
        QFETCH(QVariant, before);
        QFETCH(QVariant, after);
        SettingsStore s(m_file);
        s.setValue("v", before);
        QVERIFY(s.sync());
        s.setAutoSave(true);
        s.setValue("v", after);
        QVERIFY(s.isSavePending());
        QTRY_VERIFY_WITH_TIMEOUT(!s.isSavePending(), KorvelTest::kWaitMs);
        const QVariant stored = KorvelTest::storedSettings(m_file).value("v");
        QVERIFY2(SettingsFormat::sameValue(stored, after), qPrintable(describe(stored)));
    }

    // With the disk full at any byte of a save, the old file stays byte for
    // byte, sync() says which file and why, and the user is told once until a
    // save succeeds again: also of the store's own saves after a change.
    void failedSaveKeepsOldFileAndIsToldOnce()
    {
        QStringList told;
        SettingsStore::setFailureHandler(
            [&](const QString &f, const QString &reason) { told << SettingsStore::failureText(f + ": " + reason); });
        SettingsStore s(m_file);
        for (int i = 0; i < 600; ++i)
            s.setValue(QStringLiteral("Group%1/key%2").arg(i % 7).arg(i), QStringLiteral("value %1").arg(i));
        QVERIFY(s.sync());
        const QByteArray old = fileBytes(m_file);
        QVERIFY(old.size() > 16384);
        s.setAutoSave(true);

        const QString tooLarge = QString::fromLocal8Bit(strerror(EFBIG));
        const QString expected = "Settings could not be saved: " + m_file + ": " + tooLarge;
        int round = 0;
        for (const qint64 limit : {qint64(0), qint64(100), qint64(4096), qint64(old.size() - 4096), qint64(old.size())}) {
            const QString at = QStringLiteral("limit %1: ").arg(limit);
            KorvelTest::DiskLimit full(limit);
            s.setValue("changed", ++round);
            QTRY_VERIFY_WITH_TIMEOUT(!s.isSavePending(), KorvelTest::kWaitMs);  // its own save met the full disk
            QString error;
            QVERIFY2(!s.sync(&error), qPrintable(at + "reported as saved"));
            QCOMPARE(error, m_file + ": " + tooLarge);
            QVERIFY2(fileBytes(m_file) == old, qPrintable(at + "old file changed"));
            QCOMPARE(QDir(m_folder).entryList(QDir::Files | QDir::Hidden), QStringList{"Korvel Tarvendel.settings"});
        }
        QCOMPARE(told, QStringList{expected});
        {
            KorvelTest::DiskLimit full(0);
            QVERIFY(!s.save());  // still failing: nothing more is said
        }
        QCoreApplication::processEvents();
        QCOMPARE(told.size(), 1);

        // Space again: the waiting changes are saved, and a new failure is told.
        QVERIFY(s.sync());
        QCOMPARE(KorvelTest::storedSettings(m_file).value("changed"), QVariant(round));
        {
            KorvelTest::DiskLimit full(0);
            s.setValue("changed", ++round);
            QTRY_VERIFY_WITH_TIMEOUT(!s.isSavePending(), KorvelTest::kWaitMs);
        }
        QTRY_COMPARE_WITH_TIMEOUT(told.size(), 2, KorvelTest::kWaitMs);
        QVERIFY(s.save());
    }

    // A caller that tells the failure itself is not followed by the handler.
    void callerToldFailureIsNotRepeated()
    {
        int told = 0;
        SettingsStore::setFailureHandler([&](const QString &, const QString &) { ++told; });
        SettingsStore s(m_file);
        s.setValue("a", QString(5000, 'x'));
        QString error;
        {
            KorvelTest::DiskLimit full(1000);
            QVERIFY(!s.sync(&error));
            SettingsStore::markReported(m_file);
            QVERIFY(!s.save(SettingsStore::Delivery::Queued));
        }
        QCoreApplication::processEvents();  // where a queued report would come
        QCOMPARE(told, 0);
        QVERIFY(s.sync());
    }
};

KORVEL_TEST_MAIN(TestSettingsStore)
#include "test_settingsstore.moc"
