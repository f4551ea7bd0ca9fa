// The settings store: every kind of value kept exactly and no other taken,
// its bytes, the one-time reading of Qt's INI file of earlier versions, a
// failed save that leaves the old file and is told once, a damaged file of
// which every line that can be trusted is read, copies that share the file
// (in any process namespace, with locks or none), and the window's thread
// that never waits for another copy's lock.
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
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "atomicfile/atomicfile.h"
#include "core/debuglog.h"
#include "core/settingskeys.h"
#include "lacks.h"
#include "settings/settingsformat.h"
#include "settings/settingslock.h"
#include "settings/settingsstore.h"
#include "support/testkit.h"
#include "support/tickgaps.h"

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

// Every kind of value the programs keep, at its edges.
QList<QPair<const char *, QVariant>> valueKinds()
{
    return {
        {"non-ascii", QString::fromUtf8("M\xc3\xbcnchen \xe2\x82\xac \xf0\x9f\x9a\x81")},
        {"special characters", QString("a=b; c,d \\x41 \"q\" 'r' #h [s] %20 @at")},
        {"spaces around", QString("  padded  ")},
        {"newlines and tabs", QString("line1\nline2\r\n\tend")},
        {"control characters", QString::fromLatin1("a\x01" "b\x1f" "c")},
        {"empty text", QString("")},
        {"window geometry", QByteArray("\x01\xd9\xd0\xcb\x00\x03\x00\x00\x00\x00\x00\x00\xff\xff", 14)},
        {"bytes", QByteArray("\x00\x01\x7f\x80\xff" "9(z)\n", 10)},
        {"empty bytes", QByteArray()},
        {"int", 42},
        {"negative", -7},
        {"int extremes", std::numeric_limits<int>::min()},
        {"double", 0.1},
        {"double large", -1.5e300},
        {"double tiny", 4.9e-324},
        {"negative zero", -0.0},
        {"not a number", qQNaN()},
        {"infinity", qInf()},
        {"float", QVariant(6.1f)},
        {"bool", true},
        {"bool false", false},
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

// Ends the test process, failed, when what it watches has not come back in
// the time ctest gives the test: a case that would hang says so.
class Watchdog {
public:
    explicit Watchdog(const char *what)
        : m_thread([this, ms = KorvelTest::timeoutMs(), what] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_done.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_over; })) {
                std::fprintf(stderr, "FAIL!  : %s (after %d ms)\n", what, ms);
                std::fflush(stderr);
                ::_exit(1);
            }
        })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_over = true;
        }
        m_done.notify_all();
        m_thread.join();
    }
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_over = false;
    std::thread m_thread;
};

// The settings file's writes hang until let go, then go on or fail so.
class HungWrites {
public:
    HungWrites()
    {
        AtomicFile::Steps::setHook([this](AtomicFile::Steps::Kind kind, const QString &path) {
            if (kind != AtomicFile::Steps::Kind::Write || path.contains(".lock"))
                return 0;
            std::unique_lock<std::mutex> lock(m_mutex);
            ++m_inside;
            m_hung = true;
            m_cv.notify_all();
            m_cv.wait_for(lock, std::chrono::seconds(60), [this] { return m_let; });
            --m_inside;
            m_cv.notify_all();
            return m_answer;
        });
    }
    ~HungWrites() { stop(); }
    HungWrites(const HungWrites &) = delete;
    HungWrites &operator=(const HungWrites &) = delete;
    bool hung()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_hung && !m_let;
    }
    // The hung writes go on: answer 0, or fail with that errno value.
    void release(int answer)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answer = answer;
        m_let = true;
        m_cv.notify_all();
    }
    // Writes no longer hang, and none is inside the hook.
    void stop()
    {
        release(m_answer);
        AtomicFile::Steps::setHook(nullptr);
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [this] { return m_inside == 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_hung = false, m_let = false;
    int m_answer = 0;
    int m_inside = 0;
};

// When a lock file left behind is taken over.
enum When { Never, AtOnce, Watched };

// The same value of the same type: numbers to the last bit (NaN is the same
// as NaN).
bool same(const QVariant &a, const QVariant &b)
{
    if (a.userType() != b.userType())
        return false;
    if (a.userType() == QMetaType::Double && std::isnan(a.toDouble()))
        return std::isnan(b.toDouble());
    return SettingsFormat::sameValue(a, b);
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
        const QByteArray expected = "KorvelSettings 1\n"
                                    "f5db2a53 {\"format\":1,\"keys\":[\"Config\",\"Last Latitude\",\"RecentName0\",\"geometry\"]}\n"
                                    "9c6ee8b0 [\"Config\",\"int\",1]\n"
                                    "eebef6e0 [\"Last Latitude\",\"double\",\"48.137171\"]\n"
                                    "1c4461cd [\"RecentName0\",\"string\",\"Field; north\"]\n"
                                    "bc590aa3 [\"geometry\",\"bytes\",\"AdnQ\"]\n"
                                    "7e9fcc4b {\"end\":4,\"format\":1}\n";
        QCOMPARE(SettingsFormat::encode(values), expected);
        // The first version's files, whose version stood only in the first
        // line, read as they did.
        QByteArray first = expected;
        first.replace("f5db2a53 {\"format\":1,", "e7a521fb {").replace("7e9fcc4b {\"end\":4,\"format\":1}", "1e3709ed {\"end\":4}");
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

    // A value of a type the file does not keep is refused where it is set,
    // not at a save: the store stays as it was, and nothing is written.
    void otherKindsAreRefused_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("list of strings") << QVariant(QStringList{"a", "b"});
        QTest::newRow("list") << QVariant(QVariantList{1, "x"});
        QTest::newRow("map") << QVariant(QVariantMap{{"k", 1}});
        QTest::newRow("rect") << QVariant(QRect(1, 2, 3, 4));
        QTest::newRow("date time") << QVariant(QDateTime(QDate(2024, 2, 29), QTime(1, 2), Qt::UTC));
        QTest::newRow("colour") << QVariant(QColor(1, 2, 3));
        QTest::newRow("long long") << QVariant(qlonglong(1) << 40);
        QTest::newRow("unsigned") << QVariant(4000000000u);
        QTest::newRow("no value") << QVariant();
    }
    void otherKindsAreRefused()
    {
        QFETCH(QVariant, value);
        SettingsStore s(m_file);
        QVERIFY(s.setValue("kept", 1));
        QVERIFY(s.sync());
        const QByteArray before = fileBytes(m_file);
        s.setAutoSave(true);
        QVERIFY(!s.setValue("other", value));
        QVERIFY(!s.setValue("kept", value));
        QVERIFY(!s.isSavePending());
        QCOMPARE(s.allKeys(), QStringList{"kept"});
        QCOMPARE(s.value("kept"), QVariant(1));
        QVERIFY(s.sync());
        QCOMPARE(fileBytes(m_file), before);
        // Through a key, a value is its key's type or nothing.
        const SettingsKey number{"Number", QMetaType::Int, [] { return QVariant(5); }};
        QVERIFY(!s.setValue(number, "no number"));
        QVERIFY(s.setValue(number, "7"));
        QCOMPARE(s.value("Number"), QVariant(7));
        const SettingsKey rect{"Rect", QMetaType::QRect, [] { return QVariant(QRect()); }};
        QVERIFY(!s.setValue(rect, QRect(1, 2, 3, 4)));
    }

    // Every key of the program's table is stored as its type and read back
    // the same, at its default and at another value.
    void keyTableIsStored()
    {
        const QList<const SettingsKey *> keys = Setting::all();
        QVERIFY(keys.size() >= 50);
        const auto other = [](const SettingsKey &key) -> QVariant {
            switch (key.type) {
            case QMetaType::Bool: return !key.fallback().toBool();
            case QMetaType::Int: return key.fallback().toInt() + 3;
            case QMetaType::Float: return QVariant(key.fallback().toFloat() + 0.1f);
            case QMetaType::Double: return key.fallback().toDouble() + 0.1;
            case QMetaType::QByteArray: return QByteArray("\x01\xd9\xd0", 3);
            default: return key.fallback().toString() + QString::fromUtf8("/\xc3\xa4 x");
            }
        };
        for (const bool atDefault : {true, false}) {
            {
                SettingsStore s(m_file);
                for (const SettingsKey *key : keys) {
                    QVERIFY2(SettingsFormat::isKept(key->type), key->name);
                    QVERIFY2(s.setValue(*key, atDefault ? key->fallback() : other(*key)), key->name);
                }
                QVERIFY(s.sync());
            }
            SettingsStore back(m_file);
            QVERIFY(!back.load().damaged());
            QCOMPARE(back.allKeys().size(), keys.size());
            for (const SettingsKey *key : keys) {
                const QVariant stored = back.value(key->key());
                QVERIFY2(stored.userType() == key->type, key->name);
                QVERIFY2(SettingsFormat::sameValue(back.value(*key), atDefault ? key->fallback() : other(*key)),
                         key->name);
            }
            QFile::remove(m_file);
        }
    }

    // Lines of kinds earlier builds wrote and this one no longer keeps
    // (lists, rectangles, times, the toolkit's data stream) are no damage:
    // their keys are at their defaults and their data is never read (what a
    // save does with them: formerKindsOutliveSaves). Qt's INI file of an
    // earlier version with such values: they are the values it loses, and it
    // says so.
    void formerKindsAreLeftOut()
    {
        const QByteArray bytes = SettingsFormat::headerLine()
                                 + SettingsFormat::namesLine({"Config", "list", "null", "rect", "stream", "zone"})
                                 + SettingsFormat::valueLine("Config", 1)
                                 + signedLine("[\"list\",\"strings\",[\"a\",\"b\"]]")
                                 + signedLine("[\"null\",\"null\",null]")
                                 + signedLine("[\"rect\",\"rect\",[1,2,3,4]]")
                                 + signedLine("[\"stream\",\"variant\",\"AAAACQAP////\"]")
                                 + signedLine("[\"zone\",\"variant\",\"not even base64 %%%\"]")
                                 + SettingsFormat::endLine(6);
        const SettingsFormat::Decoded d = SettingsFormat::decode(bytes);
        QVERIFY2(!d.damaged(), qPrintable(d.problem()));
        QCOMPARE(d.values.keys(), QStringList{"Config"});
        QCOMPARE(d.dropped, (QStringList{"list", "null", "rect", "stream", "zone"}));
        // A kind no build wrote is damage, as is a kept kind of the wrong shape.
        for (const QByteArray &record : {QByteArray("[\"x\",\"kind of 2\",{}]"), QByteArray("[\"x\",\"int\",1.5]"),
                                         QByteArray("[\"x\",\"int\",\"1\"]"), QByteArray("[\"x\",\"bool\",1]"),
                                         QByteArray("[\"x\",\"bytes\",\"!!\"]"), QByteArray("[\"x\",\"double\",0.5]")}) {
            const SettingsFormat::Decoded bad = SettingsFormat::decode(
                SettingsFormat::headerLine() + SettingsFormat::namesLine({"after", "x"}) + signedLine(record)
                + SettingsFormat::valueLine("after", 7) + SettingsFormat::endLine(2));
            QVERIFY2(bad.damagedLines == 1 && bad.lostNames() == QStringList{"x"}, record.constData());
            QCOMPARE(bad.values.value("after"), QVariant(7));
        }

        QVERIFY(putFileBytes(m_file, bytes));
        SettingsStore s(m_file);
        QVERIFY(!s.load().damaged());
        QCOMPARE(s.allKeys(), QStringList{"Config"});
        s.setValue("Config", 2);
        QVERIFY(s.sync());
        QVERIFY(!QFile::exists(m_file + ".damaged"));

        const QString conf = m_folder + "/Korvel Tarvendel.conf";
        {
            QSettings qt(conf, QSettings::IniFormat);
            qt.setValue("Config", 1);
            qt.setValue("Tool/window", QRect(0, 0, 640, 480));
            qt.setValue("zeta", QStringList{"1", "2"});
        }
        QFile::remove(m_file);
        SettingsStore fromIni(m_file);
        const SettingsStore::Damage ini = fromIni.load(conf);
        QCOMPARE(ini.problem, QString("some of its values are of kinds this version cannot keep"));
        QCOMPARE(ini.lost, (QStringList{"Tool/window", "zeta"}));
        QCOMPARE(fromIni.allKeys(), QStringList{"Config"});
    }

    // An earlier version running beside this one still reads the lines of
    // kinds this one no longer keeps: a save carries each as it stands, byte
    // for byte, whether the file is as this store read it or another copy
    // wrote it since; only a key this store sets or removes loses its line.
    void formerKindsOutliveSaves_data()
    {
        QTest::addColumn<bool>("writtenMeanwhile");  // by another copy, after this one read it
        QTest::addColumn<QString>("set");            // by this store: its own value replaces the line
        QTest::addColumn<QString>("removed");        // by this store: the line goes
        QTest::newRow("another key changed") << false << "" << "";
        QTest::newRow("another key changed, file written meanwhile") << true << "" << "";
        QTest::newRow("former key set") << false << "list" << "";
        QTest::newRow("former key set, file written meanwhile") << true << "list" << "";
        QTest::newRow("former key removed") << false << "" << "rect";
        QTest::newRow("former group removed, file written meanwhile") << true << "" << "Tool";
    }
    void formerKindsOutliveSaves()
    {
        QFETCH(bool, writtenMeanwhile);
        QFETCH(QString, set);
        QFETCH(QString, removed);
        const QMap<QString, QByteArray> former{
            {"Tool/window", signedLine("[\"Tool/window\",\"rect\",[0,0,640,480]]")},
            {"list", signedLine("[\"list\",\"strings\",[\"a\",\"b\"]]")},
            {"rect", signedLine("[\"rect\",\"rect\",[1,2,3,4]]")},
        };
        // Written as the format writes a file: every line in key order.
        const auto file = [&](const QVariantMap &values) {
            QMap<QString, QByteArray> lines;
            for (auto it = values.begin(); it != values.end(); ++it)
                lines.insert(it.key(), SettingsFormat::valueLine(it.key(), it.value()));
            for (auto it = former.begin(); it != former.end(); ++it) {
                if (!values.contains(it.key()) && it.key() != removed && !it.key().startsWith(removed + "/"))
                    lines.insert(it.key(), it.value());
            }
            QByteArray bytes = SettingsFormat::headerLine() + SettingsFormat::namesLine(lines.keys());
            for (const QByteArray &line : lines)
                bytes += line;
            return bytes + SettingsFormat::endLine(lines.size());
        };
        QVERIFY(putFileBytes(m_file, file({{"Config", 1}, {"zeta", "z"}})));
        SettingsStore s(m_file);
        QVERIFY(!s.load().damaged());
        QCOMPARE(s.allKeys(), (QStringList{"Config", "zeta"}));
        QVariantMap expected{{"Config", 2}, {"zeta", "z"}};
        if (writtenMeanwhile) {
            SettingsStore other(m_file);
            QVERIFY(!other.load().damaged());
            other.setValue("zeta", "from the other");
            QVERIFY(other.sync());
            QVERIFY(fileBytes(m_file).contains(former.value("list")));
            expected.insert("zeta", "from the other");
        }
        s.setValue("Config", 2);
        if (!set.isEmpty()) {
            s.setValue(set, "mine");
            expected.insert(set, "mine");
        }
        if (!removed.isEmpty())
            s.remove(removed);
        QVERIFY(s.sync());
        QCOMPARE(fileBytes(m_file), file(expected));
        QVERIFY(!SettingsFormat::decode(fileBytes(m_file)).damaged());
        QCOMPARE(describe(s.values()), describe(expected));
        // A removal that has nothing else to save is saved too.
        if (removed.isEmpty()) {
            s.remove("rect");
            removed = "rect";
            QVERIFY(s.sync());
            QCOMPARE(fileBytes(m_file), file(expected));
        }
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
            {"General/x", 1}, {"general/y", "lower"}, {"Tool1/window", "0 0 640 480"},
            {"Tool1/Sub/deep", 1.5}, {"zeta/a", "1, 2"}, {"top", "level"}};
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
        QTest::newRow("unreadable") << "unreadable" << "it cannot be read (it is no file but a folder)"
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
                                 {"Tool/Sub/pos", "1 2"}, {"Tool/name", "a b"}, {"WaypointPath", "/w/"}};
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
        if (damage == "too large") {
            // What cannot be read whole is moved aside, all of it.
            QCOMPARE(d.keptAs, m_file + ".damaged");
            QVERIFY(message.contains("\nThe damaged file was kept as " + m_file + ".damaged."));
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
    // file and in each copy's memory, with locks on files or none, on a
    // share whose locks are each machine's own, and with half the copies in
    // a process namespace of their own (as sandboxed starts are), whose
    // process ids mean nothing to the others.
    void copiesLoseNothing_data()
    {
        QTest::addColumn<QString>("lacks");
        QTest::addColumn<QString>("namespaces");  // of every other copy: "", "unshare" or "simulated"
        QTest::addColumn<int>("rounds");
        QTest::newRow("file locks") << "none" << "" << 100;
        QTest::newRow("no lock service (ENOLCK)") << "nolocks" << "" << 100;
        QTest::newRow("share, locks each machine's own") << "share" << "" << 60;
        QTest::newRow("two PID namespaces, file locks") << "none" << "unshare" << 60;
        QTest::newRow("two PID namespaces, no lock service") << "nolocks" << "unshare" << 60;
        QTest::newRow("an unseen namespace (simulated), no lock service") << "nolocks" << "simulated" << 60;
    }
    void copiesLoseNothing()
    {
        QFETCH(QString, lacks);
        QFETCH(QString, namespaces);
        QFETCH(int, rounds);
        if (namespaces == "unshare" && !unshareWorks(KorvelTest::kWaitMs))
            QSKIP("unshare --pid --fork is refused here (it needs root or user namespaces)");
        const int copies = 8;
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
            const bool apart = c % 2 == 1;
            const QStringList args{m_file, "copy", QString::number(c), QString::number(rounds),
                                   apart && namespaces == "simulated" ? lacks + ",pidns" : lacks};
            if (apart && namespaces == "unshare")
                running.back()->start("unshare", QStringList{"--pid", "--fork", settingsCopy()} + args);
            else
                running.back()->start(settingsCopy(), args);
        }
        int waited = 0;
        for (int c = 0; c < copies; ++c) {
            QProcess &p = *running[size_t(c)];
            QVERIFY(p.waitForFinished(KorvelTest::timeoutMs()));
            const QString said = QString::fromUtf8(p.readAll());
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
        qInfo("%s%s: %d of %d changes lost, %d of %d removals undone; %d saves waited for another copy's lock",
              qPrintable(lacks), qPrintable(namespaces.isEmpty() ? QString() : ", " + namespaces), lost,
              copies * rounds, undone, copies * rounds, waited);
        QCOMPARE(lost, 0);
        QCOMPARE(undone, 0);
        QCOMPARE(stored.value("untouched"), QVariant("by anyone"));
        QVERIFY(stored.value("shared").toString().endsWith(QStringLiteral("/%1").arg(rounds - 1)));
        QCOMPARE(stored.size(), 2 + copies * rounds);
        // Nothing left beside the file: no lock file, no temporary.
        QCOMPARE(QDir(m_folder).entryList(QDir::Files | QDir::Hidden), QStringList{"Korvel Tarvendel.settings"});
    }

    // Another process holds the lock for 15 s (a save hung on a stalled
    // network home, a stopped process): no call on the window's thread
    // waits for it (more than one call past 100 ms fails, the time the
    // thread only waited for a processor not counted), the user hears once
    // that the settings are not being saved, who holds them and the way
    // out, and the save lands after the release.
    void lockHeldByAnotherProcess_data()
    {
        QTest::addColumn<QString>("lacks");
        QTest::newRow("file locks") << "none";
        QTest::newRow("no lock service (ENOLCK)") << "nolocks";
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
        holder.start(settingsCopy(), {m_file, "hold", "15", lacks});
        QVERIFY(holder.waitForReadyRead(KorvelTest::kWaitMs));
        QVERIFY(holder.readLine().startsWith("held "));
        QElapsedTimer held;
        held.start();

        int round = 0;
        QMap<QString, std::vector<qint64>> calls;  // ms each call kept the thread, by call
        // Held, not busy: a wait for the lock sleeps; the thread's own
        // running (slow under the sanitizers) and its waits for a
        // processor are left out.
        const auto timed = [&](const QString &what, const std::function<void()> &call) {
            const KorvelTest::HeldTime kept;
            call();
            calls[what].push_back(kept.heldMs());
        };
        // Changes, the store's own saves and explicit ones while it is held.
        while (held.elapsed() < 12000) {
            timed("setValue", [&] { s.setValue("during", ++round); });
            QString error;
            bool saved = true, waiting = false;
            timed("sync", [&] { saved = s.sync(&error, &waiting); });
            QVERIFY(!saved);
            QVERIFY2(waiting, qPrintable(error));
            timed("save", [&] { saved = s.save(); });
            QVERIFY(!saved);
            timed("events", [&] { QCoreApplication::processEvents(); });
            QTest::qWait(200);
        }
        QCOMPARE(holder.state(), QProcess::Running);
        QString took;
        int slow = 0;
        for (auto it = calls.begin(); it != calls.end(); ++it) {
            std::vector<qint64> &ms = it.value();
            std::sort(ms.begin(), ms.end());
            slow += int(std::count_if(ms.begin(), ms.end(), [](qint64 t) { return t > 100; }));
            took += QStringLiteral(" %1: %2 calls, typically %3 ms, at most %4 ms;")
                        .arg(it.key()).arg(ms.size()).arg(ms.at(ms.size() / 2)).arg(ms.back());
        }
        // One call stretched by a machine busy with other work is forgiven;
        // a wait for the lock would hold them all.
        QVERIFY2(slow <= 1, qPrintable(QStringLiteral("%1 calls kept the window's thread past 100 ms:").arg(slow) + took));
        QVERIFY(s.isSavePending());
        QCOMPARE(KorvelTest::storedSettings(m_file).value("during"), QVariant());
        // Told once, after a while, with who holds it and the way out.
        QTRY_COMPARE_WITH_TIMEOUT(told.size(), 1, KorvelTest::kWaitMs);
        QVERIFY2(told.first().startsWith(m_file + ": another copy of "), qPrintable(told.first()));
        QVERIFY2(told.first().contains(" has held its lock for 1"), qPrintable(told.first()));
        QVERIFY2(told.first().contains("the settings are not being saved until it lets go (its lock file "
                                       + SettingsStore::lockPathFor(m_file) + " was last written "),
                 qPrintable(told.first()));
        QVERIFY2(told.first().endsWith("once that program no longer runs, the lock file can be removed)"),
                 qPrintable(told.first()));

        QVERIFY(holder.waitForFinished(KorvelTest::timeoutMs()));
        QTRY_VERIFY_WITH_TIMEOUT(!s.isSavePending(), KorvelTest::kWaitMs);
        QCOMPARE(KorvelTest::storedSettings(m_file).value("during"), QVariant(round));
        QCOMPARE(KorvelTest::storedSettings(m_file).value("before"), QVariant(1));
        QCOMPARE(told.size(), 1);
        qInfo("held %lld ms; on the window's thread%s", held.elapsed(), qPrintable(took));
        SettingsStore::setFailureHandler(nullptr);
    }

    // A disk or a share that hangs holds the saving thread, never the
    // window's: the store's own save after a change is not waited for, and
    // sync() and save() there give up within their bound, the save going on
    // in the background, and once one has, the others return at once while
    // that save hangs. What it ends with still reaches the user, and nothing
    // asked meanwhile is lost.
    void hungDiskNeverHoldsTheWindow()
    {
        KorvelTest::WindowSaveBound bound;
        // A bound of the test's own, apart from the program's: the window
        // waits the bound in force, whatever the program's is.
        const int boundMs = SettingsStore::GuiWaitMs == 700 ? 900 : 700;
        SettingsStore::setGuiWaitMs(boundMs);
        QStringList told;
        SettingsStore::setFailureHandler([&](const QString &f, const QString &reason) { told << f + ": " + reason; });
        SettingsStore s(m_file);
        s.setValue("before", 1);
        QVERIFY(s.sync());
        HungWrites disk;
        {
            Watchdog watchdog("the window's thread waited for a hung disk");
            s.setAutoSave(true);
            s.setValue("during", 2);
            QTRY_VERIFY_WITH_TIMEOUT(disk.hung(), KorvelTest::kWaitMs);
            s.setValue("later", 3);
            // Each call timed, the time the thread only waited for a
            // processor not counted.
            QStringList calls;
            std::vector<qint64> took;
            for (int call = 0; call < 6; ++call) {
                const qint64 queued = KorvelTest::queuedMs();
                QElapsedTimer clock;
                clock.start();
                QString error;
                bool waiting = false;
                const bool saved = call % 2 ? s.save() : s.sync(&error, &waiting);
                took.push_back(clock.elapsed() - (KorvelTest::queuedMs() - queued));
                calls << QStringLiteral("%1 %2 ms").arg(call % 2 ? "save" : "sync").arg(took.back());
                QVERIFY(!saved);
                if (call % 2 == 0)
                    QVERIFY2(waiting && error.contains("goes on in the background"), qPrintable(error));
            }
            qInfo("while the disk hangs, on the window's thread: %s", qPrintable(calls.join(", ")));
            QVERIFY2(took.front() <= boundMs + 1000, qPrintable(calls.join(", ")));
            QVERIFY2(std::all_of(took.begin() + 1, took.end(), [](qint64 ms) { return ms < 100; }),
                     qPrintable(calls.join(", ")));
            QVERIFY(s.isSavePending());
            QVERIFY(disk.hung());  // they returned on the bound, not on the disk
        }
        QVERIFY(told.isEmpty());
        // The hung write fails: told once; then the saves asked meanwhile
        // write everything.
        disk.release(EIO);
        QTRY_COMPARE_WITH_TIMEOUT(told.size(), 1, KorvelTest::kWaitMs);
        QVERIFY2(told.first().startsWith(m_file + ": "), qPrintable(told.first()));
        disk.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!s.isSavePending(), KorvelTest::kWaitMs);
        QVERIFY(s.save());
        const QVariantMap expected{{"before", 1}, {"during", 2}, {"later", 3}};
        QCOMPARE(describe(KorvelTest::storedSettings(m_file)), describe(expected));
        SettingsStore::setFailureHandler(nullptr);
    }

    // The last save as the program quits, on a disk that hangs: after a
    // moment the user sees what it waits for and which changes would be
    // lost, and may quit without it (told as not saved, never waited for
    // again); or the disk answers meanwhile and the save lands.
    void lastSaveOnAHungDisk_data()
    {
        QTest::addColumn<bool>("leave");
        QTest::newRow("the user quits without it") << true;
        QTest::newRow("the disk answers") << false;
    }
    void lastSaveOnAHungDisk()
    {
        QFETCH(bool, leave);
        SettingsStore s(m_file);
        s.setValue("before", 1);
        s.setValue("Removed", 1);
        QVERIFY(s.sync());
        HungWrites disk;
        s.setValue("Last ZPX Import Path", "/media/stick");
        s.setValue("geometry", QByteArray("g"));
        s.remove("Removed");
        QStringList shown;
        qint64 shownAfter = -1;
        QElapsedTimer clock;
        SettingsStore::setExitWaitHandler([&](const std::function<QString()> &status) {
            shownAfter = clock.elapsed();
            shown << status();
            if (leave)
                return true;
            disk.release(0);
            QElapsedTimer waited;
            waited.start();
            while (!status().isEmpty() && waited.elapsed() < KorvelTest::kWaitMs)
                QThread::msleep(10);
            shown << status();
            return false;
        });
        clock.start();
        const bool saved = s.saveAtExit();
        const qint64 took = clock.elapsed();
        SettingsStore::setExitWaitHandler(nullptr);
        QCOMPARE(saved, !leave);
        QVERIFY2(shownAfter >= SettingsStore::ExitShowAfterMs && shownAfter < SettingsStore::ExitShowAfterMs + 5000,
                 qPrintable(QString::number(shownAfter)));
        QVERIFY2(shown.value(0).startsWith(QStringLiteral("Saving the settings to %1: the disk has not answered for ")
                                               .arg(m_file)),
                 qPrintable(shown.value(0)));
        QVERIFY2(shown.value(0).endsWith("Quitting without waiting loses these changes: Last ZPX Import Path, "
                                         "Removed, geometry."),
                 qPrintable(shown.value(0)));
        if (leave) {
            // At once, the save still hung: not waited for.
            QVERIFY2(took < shownAfter + 1000, qPrintable(QString::number(took)));
            QVERIFY(disk.hung());
            QCOMPARE(KorvelTest::storedSettings(m_file).value("geometry"), QVariant());
        } else {
            QCOMPARE(shown.value(1), QString());
            QCOMPARE(KorvelTest::storedSettings(m_file).value("geometry"), QVariant(QByteArray("g")));
            QVERIFY(!KorvelTest::storedSettings(m_file).contains("Removed"));
        }
        disk.stop();
    }

    // A copy holding the lock live is never taken over: not from another
    // process namespace, whose ids mean nothing here (with file locks its
    // lock is seen; without, its lock file kept fresh is), also long past
    // the bound after which a lock file not made fresh is left behind.
    void heldLockIsNeverTaken_data()
    {
        QTest::addColumn<QString>("lacks");       // this copy's
        QTest::addColumn<QString>("holderLacks");
        QTest::addColumn<bool>("unshared");       // the holder in a PID namespace of its own
        QTest::newRow("file locks, unseen namespace") << "none" << "pidns" << false;
        QTest::newRow("no lock service, unseen namespace")
            << "nolocks,stale=1500" << "nolocks,pidns,stale=1500" << false;
        QTest::newRow("file locks, unshare") << "none" << "none" << true;
        QTest::newRow("no lock service, unshare") << "nolocks,stale=1500" << "nolocks,stale=1500" << true;
        QTest::newRow("share, unseen namespace") << "share,stale=1500" << "share,pidns,stale=1500" << false;
    }
    void heldLockIsNeverTaken()
    {
        QFETCH(QString, lacks);
        QFETCH(QString, holderLacks);
        QFETCH(bool, unshared);
        if (unshared && !unshareWorks(KorvelTest::kWaitMs))
            QSKIP("unshare --pid --fork is refused here (it needs root or user namespaces)");
        Lacks simulated(lacks);
        SettingsStore s(m_file);
        s.setValue("before", 1);
        QVERIFY(s.sync());
        QProcess holder;
        const QStringList args{m_file, "hold", "6", holderLacks};
        if (unshared)
            holder.start("unshare", QStringList{"--pid", "--fork", settingsCopy()} + args);
        else
            holder.start(settingsCopy(), args);
        QVERIFY(holder.waitForReadyRead(KorvelTest::kWaitMs));
        QVERIFY(holder.readLine().startsWith("held "));
        QElapsedTimer held;
        held.start();
        const QString path = SettingsStore::lockPathFor(m_file);
        const QByteArray holders = fileBytes(path);
        SettingsLock::Holder h;
        QVERIFY(SettingsLock::Holder::parse(holders, &h));
        QVERIFY(!h.pidSeenHere());
        int round = 0;
        while (held.elapsed() < 4500) {
            s.setValue("during", ++round);
            QString error;
            bool waiting = false;
            QVERIFY2(!s.sync(&error, &waiting) && waiting, qPrintable(error));
            QVERIFY2(error.contains(h.describe()), qPrintable(error));
            QCOMPARE(fileBytes(path), holders);
            QTest::qWait(100);
        }
        QVERIFY(holder.waitForFinished(KorvelTest::kWaitMs));
        QVERIFY(!holder.readAll().contains("took over"));
        QTRY_VERIFY_WITH_TIMEOUT(!s.isSavePending(), KorvelTest::kWaitMs);
        QCOMPARE(KorvelTest::storedSettings(m_file).value("during"), QVariant(round));
        QVERIFY(!QFile::exists(path));
    }

    // The last save as the program quits waits a while for the lock, off the
    // window's thread, and what it could not write is told, never reported
    // as saved.
    void lastSaveWaitsBoundedAndTellsWhatIsLost()
    {
        QStringList told;
        SettingsStore::setFailureHandler([&](const QString &f, const QString &reason) { told << f + ": " + reason; });
        SettingsStore s(m_file);
        s.setValue("before", 1);
        QVERIFY(s.sync());
        QProcess holder;
        holder.start(settingsCopy(), {m_file, "hold", "8", "none"});
        QVERIFY(holder.waitForReadyRead(KorvelTest::kWaitMs));
        // A change whose save already waits in the background, as the
        // window's last one does.
        s.setValue("at exit", 2);
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            QString error;
            bool waiting = false;
            return !s.sync(&error, &waiting) && waiting && error.contains("holds its lock");
        }(), KorvelTest::kWaitMs);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!s.saveAtExit(1000));
        QVERIFY(clock.elapsed() >= 1000);
        QCoreApplication::processEvents();  // where a second telling would come
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.first().contains("held its lock through the 1 second this copy waited as it quit: the "
                                       "changes made since the last save are lost (its lock file "),
                 qPrintable(told.first()));
        QCOMPARE(KorvelTest::storedSettings(m_file).value("at exit"), QVariant());
        // Let go in time, the last save lands.
        s.setValue("at exit", 3);
        QVERIFY(s.saveAtExit(30000));
        QCOMPARE(KorvelTest::storedSettings(m_file).value("at exit"), QVariant(3));
        QVERIFY(holder.waitForFinished(KorvelTest::kWaitMs));
        SettingsStore::setFailureHandler(nullptr);
    }

    // Other threads that save while the last save runs and the saving
    // thread ends: the last save returns within its bound, every time (a
    // wake-up lost between two saves held it for good).
    void syncOnOtherThreadsWhileLastSave()
    {
        const Watchdog dog("syncOnOtherThreadsWhileLastSave: the last save or a sync never returned");
        for (int round = 0; round < 100; ++round) {
            SettingsStore s(m_file);
            s.setValue("x", -1);
            QVERIFY(s.sync());
            std::atomic<bool> going{true};
            std::vector<std::thread> others;
            // One thread or two; a last save with a change of its own or none.
            for (int t = 0; t < 1 + round % 2; ++t) {
                others.emplace_back([&, t] {
                    for (int i = 0; going; ++i) {
                        s.setValue(QStringLiteral("thread%1").arg(t), i);
                        (void)s.sync();
                    }
                });
            }
            QThread::usleep(ulong(200 * (round % 10)));
            if (round % 2)
                s.setValue("x", round);
            const qint64 queued = KorvelTest::queuedMs();
            QElapsedTimer clock;
            clock.start();
            const bool saved = s.saveAtExit(2000);
            const qint64 took = clock.elapsed() - (KorvelTest::queuedMs() - queued);
            going = false;
            for (std::thread &t : others)
                t.join();
            QVERIFY(saved);
            // Its bound: the wait for the lock, and the write under way.
            QVERIFY2(took < 2000 + 5000, qPrintable(QStringLiteral("round %1: %2 ms").arg(round).arg(took)));
            if (round % 2)
                QCOMPARE(KorvelTest::storedSettings(m_file).value("x"), QVariant(round));
            QVERIFY(s.sync());  // the store saves on after its last save
        }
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

    // The lock file names its holder, and goes with the lock. Where the file
    // system grants locks on files (and every machine sees them) the holder
    // holds one on it; where not, it makes the lock file's time fresh while
    // it holds it.
    void lockFile_data()
    {
        QTest::addColumn<QString>("lacks");
        QTest::addColumn<bool>("fileLocked");
        QTest::newRow("file locks") << "none" << true;
        QTest::newRow("no lock service (ENOLCK)") << "nolocks,stale=600" << false;
        QTest::newRow("share, locks each machine's own") << "share,stale=600" << false;
    }
    void lockFile()
    {
        QFETCH(QString, lacks);
        QFETCH(bool, fileLocked);
        Lacks simulated(lacks);
        const QString path = SettingsStore::lockPathFor(m_file);
        QCOMPARE(path, m_folder + "/.Korvel Tarvendel.settings.lock");
        SettingsLock first(m_file), second(m_file);
        QCOMPARE(first.tryLock(), SettingsLock::State::Held);
        QCOMPARE(first.fileLocked(), fileLocked);
        QVERIFY(QFile::exists(path));
        QCOMPARE(second.tryLock(), SettingsLock::State::Busy);
        SettingsLock::Holder h;
        QVERIFY(SettingsLock::Holder::parse(fileBytes(path), &h));
        QCOMPARE(h.pid, qint64(::getpid()));
        QVERIFY(h.pidSeenHere());
        QVERIFY(!h.ended());
        QCOMPARE(second.holder(), QStringLiteral("another copy of %1 (process %2 on this computer)")
                                      .arg(QCoreApplication::applicationName())
                                      .arg(::getpid()));
        QVERIFY2(second.wayOut().startsWith("its lock file " + path + " was last written "), qPrintable(second.wayOut()));
        QVERIFY2(second.wayOut().endsWith(" ago; once that program no longer runs, the lock file can be removed"),
                 qPrintable(second.wayOut()));
        if (!fileLocked) {
            // Made an hour old, it is soon fresh again.
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).lastModified().secsTo(QDateTime::currentDateTime()) < 60, KorvelTest::kWaitMs);
        }
        first.unlock();
        QVERIFY(!QFile::exists(path));
        QCOMPARE(second.tryLock(), SettingsLock::State::Held);
        second.unlock();
        QCOMPARE(QDir(m_folder).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // A lock file left behind: taken over when its process has ended on this
    // host in this process namespace (by its id, its start, the host's
    // boot); where file locks are seen by all, once no one holds it, from
    // whichever namespace or host; elsewhere once this copy has seen it
    // unchanged for the bound, whatever its time stamp says (another host's
    // three days old among them). Never while its process lives here, nor
    // for a pid of another namespace alone. The start clears what it would
    // take over at once, and a save then succeeds.
    void lockLeftBehind_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("age");  // seconds
        QTest::addColumn<QString>("lacks");
        QTest::addColumn<int>("when");
        QTest::addColumn<QString>("holder");  // while not taken
        SettingsLock::Holder self = SettingsLock::Holder::self();
        SettingsLock::Holder ended = self;
        ended.pid = KorvelTest::endedProcess();
        SettingsLock::Holder reused = self;
        reused.started = "1";
        SettingsLock::Holder rebooted = self;
        rebooted.boot = "00000000-0000-0000-0000-000000000000";
        SettingsLock::Holder elsewhere = ended;
        elsewhere.host = "fieldlaptop";
        SettingsLock::Holder sandboxed = ended;  // an id that has ended here, of another namespace
        sandboxed.pidns = "pid:[4026531999]";
        const QString here = QStringLiteral("process %1 on this computer").arg(::getpid());
        const QString host = QStringLiteral("process %1 on fieldlaptop").arg(ended.pid);
        const QString sandbox = QStringLiteral("process %1 of another process namespace on this computer").arg(ended.pid);
        for (const QString &lacks : {QString("none"), QString("nolocks,stale=1500")}) {
            const bool fileLocks = lacks == "none";
            // Where only its freshness tells, one whose process may live is
            // taken once it has not changed for the bound.
            const int aged = fileLocks ? AtOnce : Watched;
            const auto row = [&](const char *name) {
                return (QString(name) + ", " + lacks.section(',', 0, 0)).toLocal8Bit();
            };
            QTest::newRow(row("a living process here").constData()) << self.text() << 0 << lacks << int(Never) << here;
            QTest::newRow(row("a living process here, an hour old").constData())
                << self.text() << 3600 << lacks << int(fileLocks ? AtOnce : Never) << here;
            QTest::newRow(row("an ended process here").constData()) << ended.text() << 0 << lacks << int(AtOnce) << QString();
            QTest::newRow(row("another process under a living one's id").constData())
                << reused.text() << 0 << lacks << int(AtOnce) << QString();
            QTest::newRow(row("a process of an earlier boot").constData())
                << rebooted.text() << 0 << lacks << int(AtOnce) << QString();
            QTest::newRow(row("another host's, new").constData())
                << elsewhere.text() << 0 << lacks << int(fileLocks ? Never : Watched) << host;
            QTest::newRow(row("another host's, ten seconds old").constData())
                << elsewhere.text() << 10 << lacks << aged << host;
            QTest::newRow(row("another host's, three days old").constData())
                << elsewhere.text() << 3 * 86400 << lacks << aged << host;
            QTest::newRow(row("another namespace's, new").constData())
                << sandboxed.text() << 0 << lacks << int(fileLocks ? Never : Watched) << sandbox;
            QTest::newRow(row("another namespace's, a minute old").constData())
                << sandboxed.text() << 60 << lacks << aged << sandbox;
            QTest::newRow(row("names no one, new").constData())
                << QByteArray() << 0 << lacks << int(fileLocks ? Never : Watched) << QString("its lock is being made");
            QTest::newRow(row("names no one, old").constData())
                << QByteArray() << 60 << lacks << aged << QString("its lock is being made");
            QTest::newRow(row("garbage, old").constData())
                << QByteArray("pid 1\nhost x\n") << 60 << lacks << aged << QString("its lock is being made");
        }
    }
    void lockLeftBehind()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, age);
        QFETCH(QString, lacks);
        QFETCH(int, when);
        QFETCH(QString, holder);
        Lacks simulated(lacks);
        const QString path = SettingsStore::lockPathFor(m_file);
        // A new one is stamped a minute ahead: by the file system's clock it
        // is then just made, however long a loaded machine takes to look.
        const auto leave = [&] {
            QVERIFY(putFileBytes(path, text));
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(age ? -age : 60),
                                  QFileDevice::FileModificationTime));
        };
        // A start takes away what it would take over at once.
        leave();
        (void)SettingsStore(m_file).load();
        QCOMPARE(QFile::exists(path), when != AtOnce);
        leave();
        SettingsLock lock(m_file);
        QElapsedTimer watched;
        watched.start();
        QCOMPARE(lock.tryLock(), when == AtOnce ? SettingsLock::State::Held : SettingsLock::State::Busy);
        if (when == AtOnce) {
            SettingsLock::Holder h;
            QVERIFY(SettingsLock::Holder::parse(fileBytes(path), &h));
            QCOMPARE(h.pid, qint64(::getpid()));
            lock.unlock();
            QVERIFY(!QFile::exists(path));
            // A save finds it and saves at once.
            leave();
            SettingsStore s(m_file);
            s.setValue("x", 1);
            QVERIFY(s.sync());
            QCOMPARE(KorvelTest::storedSettings(m_file).value("x"), QVariant(1));
            QVERIFY(!QFile::exists(path));
            return;
        }
        QVERIFY2(lock.holder().contains(holder), qPrintable(lock.holder()));
        QVERIFY2(lock.wayOut().contains(path), qPrintable(lock.wayOut()));
        QCOMPARE(fileBytes(path), text);
        if (when == Watched) {
            // Taken once this copy has seen it unchanged for the bound.
            QTRY_COMPARE_WITH_TIMEOUT(lock.tryLock(), SettingsLock::State::Held, KorvelTest::kWaitMs);
            QVERIFY2(watched.elapsed() >= SettingsLock::staleLimitMs(), qPrintable(QString::number(watched.elapsed())));
            lock.unlock();
            QVERIFY(!QFile::exists(path));
            return;
        }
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

    // Where only its freshness tells, a lock file's time stamps say nothing
    // of its age: a share's server, the holder (which sets them on some
    // shares) and this machine may each keep a clock of their own, minutes
    // apart. A lock file is taken over once this copy has seen it unchanged
    // for the bound, by its own clock, whatever it is stamped and however
    // this machine's clock stands; one a holder keeps fresh never is, also
    // when the holder's clock makes it look old.
    void lockAgeIsWatchedWhateverTheClocks_data()
    {
        QTest::addColumn<int>("ahead");  // seconds this machine's clock runs ahead of the server's
        QTest::addColumn<QString>("lacks");
        QTest::addColumn<int>("stamp");  // seconds the lock file's time lies behind the server's clock
        QTest::addColumn<bool>("fresh");  // its holder makes it fresh (with that stamp)
        QTest::newRow("three days old, no locks") << 0 << "nolocks" << 3 * 86400 << false;
        QTest::newRow("a minute old, clock ahead, share") << 120 << "share" << 60 << false;
        QTest::newRow("just made, clock behind, no locks") << -120 << "nolocks" << 0 << false;
        QTest::newRow("kept fresh by a holder a minute behind, share") << 0 << "share" << 60 << true;
        QTest::newRow("kept fresh by a holder three days behind, clock ahead, no locks")
            << 120 << "nolocks" << 3 * 86400 << true;
        QTest::newRow("kept fresh by a holder two minutes ahead, clock behind, share") << -120 << "share" << -120 << true;
    }
    void lockAgeIsWatchedWhateverTheClocks()
    {
        QFETCH(int, ahead);
        QFETCH(QString, lacks);
        QFETCH(int, stamp);
        QFETCH(bool, fresh);
        SettingsLock::Holder elsewhere = SettingsLock::Holder::self();
        elsewhere.host = "fieldlaptop";
        const QString path = SettingsStore::lockPathFor(m_file);
        QVERIFY(putFileBytes(path, elsewhere.text()));
        int round = 0;
        const auto makeFresh = [&] {
            QFile f(path);
            if (f.open(QIODevice::ReadWrite))
                (void)f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-stamp).addMSecs(++round),
                                    QFileDevice::FileModificationTime);
        };
        makeFresh();
        QTimer holder;
        if (fresh) {
            connect(&holder, &QTimer::timeout, this, makeFresh);
            holder.start(250);
        }
        const int staleMs = 1500;
        QProcess copy;
        copy.start(settingsCopy(), {m_file, "try", QString::number(ahead), lacks + QStringLiteral(",stale=%1").arg(staleMs),
                                    QString::number(3 * staleMs)});
        QVERIFY(copy.waitForStarted(KorvelTest::kWaitMs));
        QSignalSpy ended(&copy, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
        // The copy gives up after 4.5 s: a wait far past that says what
        // became of it rather than running into the test's own limit.
        const qint64 pid = copy.processId();
        QVERIFY2(ended.wait(KorvelTest::kWaitMs),
                 qPrintable(QStringLiteral("the copy (%1) did not end: %2, the kernel says \"%3\"")
                                .arg(pid)
                                .arg(copy.state() == QProcess::Running ? "running" : "not running")
                                .arg(QString::fromLatin1(fileBytes(QStringLiteral("/proc/%1/stat").arg(pid)))
                                         .section(QLatin1Char(' '), 2, 2))));
        holder.stop();
        const QByteArray said = copy.readAllStandardOutput();
        QCOMPARE(copy.exitCode(), 0);
        if (fresh) {
            QVERIFY2(said.startsWith("busy: ") && said.contains("on fieldlaptop"), said.constData());
            QCOMPARE(fileBytes(path), elsewhere.text());
        } else {
            QVERIFY2(said.startsWith("held "), said.constData());
            QVERIFY2(said.mid(5).trimmed().toInt() >= staleMs, said.constData());
            QVERIFY(!QFile::exists(path));
        }
    }

    // Copies that find one lock left behind at the same moment take it over
    // one at a time: no two ever hold it together.
    void lockLeftBehindIsTakenByOne_data()
    {
        QTest::addColumn<QString>("lacks");
        QTest::newRow("file locks") << "none";
        QTest::newRow("no lock service (ENOLCK)") << "nolocks";
    }
    void lockLeftBehindIsTakenByOne()
    {
        QFETCH(QString, lacks);
        SettingsLock::Holder ended = SettingsLock::Holder::self();
        ended.pid = KorvelTest::endedProcess();
        const QString path = SettingsStore::lockPathFor(m_file);
        for (int round = 0; round < 5; ++round) {
            QVERIFY(putFileBytes(path, ended.text()));
            std::vector<std::unique_ptr<QProcess>> copies;
            for (int c = 0; c < 6; ++c) {
                copies.push_back(std::make_unique<QProcess>());
                copies.back()->start(settingsCopy(), {m_file, "hold", "0", lacks});
            }
            // Each holds it from its "held" to its "released"; none overlap.
            QList<QPair<qint64, qint64>> spans;
            for (auto &p : copies) {
                QVERIFY(p->waitForFinished(KorvelTest::timeoutMs()));
                const QList<QByteArray> lines = p->readAllStandardOutput().split('\n');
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

    // What is no file at the settings path (a named pipe, a folder, a
    // device) is never opened: the start says so at once and uses the
    // defaults, no save writes over it or moves it, and nothing waits.
    void notAFileIsLeftAlone_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("what");
        QTest::newRow("named pipe") << "fifo" << "a named pipe";
        QTest::newRow("folder") << "folder" << "a folder";
        QTest::newRow("link to a device") << "device" << "a device";
    }
    void notAFileIsLeftAlone()
    {
        QFETCH(QString, kind);
        QFETCH(QString, what);
        const QByteArray name = QFile::encodeName(m_file);
        if (kind == "fifo")
            QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        else if (kind == "folder")
            QVERIFY(QDir().mkpath(m_file));
        else
            QCOMPARE(::symlink("/dev/zero", name.constData()), 0);
        const Watchdog dog("notAFileIsLeftAlone: the start waited on what is at the settings path");
        int told = 0;
        SettingsStore::setFailureHandler([&](const QString &, const QString &) { ++told; });
        SettingsStore s(m_file);
        const SettingsStore::Damage d = s.load();
        QVERIFY(d.notAFile);
        QCOMPARE(d.problem, "it is no file but " + what);
        QVERIFY(d.lostValues());
        QCOMPARE(d.message(), QStringLiteral("The settings file %1 is no file: it is no file but %2. It is left as it "
                                             "is: the settings are at their defaults, and no change to them can be "
                                             "saved until it is moved away.")
                                  .arg(m_file, what));
        QVERIFY(s.allKeys().isEmpty());
        s.setValue("x", 1);
        QString error;
        QVERIFY(!s.sync(&error));
        QCOMPARE(error, m_file + ": it is no file but " + what + ": it is left as it is, and the settings are not saved");
        QVERIFY(!s.save());
        QCoreApplication::processEvents();
        QCOMPARE(told, 0);  // the start told it
        QStringList left = QDir(m_folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        QCOMPARE(left, QStringList{"Korvel Tarvendel.settings"});
        struct stat st;
        QCOMPARE(::lstat(name.constData(), &st), 0);
        QVERIFY(kind == "fifo" ? S_ISFIFO(st.st_mode) : kind == "folder" ? S_ISDIR(st.st_mode) : S_ISLNK(st.st_mode));
        SettingsStore::setFailureHandler(nullptr);
    }

    // A file the system does not let this process read (another user's,
    // mode 000) is no damaged file: said so with the system's reason, never
    // moved aside or written over, no new file made in place of an earlier
    // version's; the settings are at their defaults. One that turns
    // unreadable while the program runs fails the save the same way and is
    // written again once it can be read.
    void unreadableFileIsLeftAlone_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("at the start") << "start";
        QTest::newRow("earlier version's file at the start") << "earlier";
        QTest::newRow("while the program runs") << "running";
    }
    void unreadableFileIsLeftAlone()
    {
        QFETCH(QString, when);
        const QString conf = m_folder + "/Korvel Tarvendel.conf";
        const QString file = when == "earlier" ? conf : m_file;
        if (when == "earlier") {
            QSettings qt(conf, QSettings::IniFormat);
            qt.setValue("MapPath", "/m/");
        } else {
            SettingsStore first(m_file);
            QVERIFY(!first.load().damaged());
            first.setValue("MapPath", "/m/");
            QVERIFY(first.sync());
        }
        const QByteArray bytes = fileBytes(file);
        QVERIFY(!bytes.isEmpty());
        const QByteArray name = QFile::encodeName(file);
        // Another user's where this test may give files away.
        const bool root = ::geteuid() == 0;
        auto takeAway = [&] {
            QCOMPARE(::chmod(name.constData(), 0), 0);
            QVERIFY(!root || ::chown(name.constData(), 65534, 65534) == 0);
        };
        if (when != "running")
            takeAway();
        QStringList told;
        SettingsStore::setFailureHandler([&](const QString &, const QString &reason) { told << reason; });
        {
            // Bound by permissions as a user is, also when the tests run as
            // root; the store's saving thread starts under it too.
            KorvelTest::FilePermissions permissions;
            QVERIFY(permissions.enforced());
            SettingsStore s(m_file);
            const SettingsStore::Damage d = s.load(conf);
            const QString problem = "it cannot be read (" + AtomicFile::systemReason(EACCES) + ")";
            if (when == "running") {
                QVERIFY(!d.damaged());
                QCOMPARE(s.value("MapPath").toString(), QString("/m/"));
                takeAway();
                s.setValue("MapPath", "/n/");
                QString error;
                QVERIFY(!s.sync(&error));
                QCOMPARE(error, file + ": " + problem + ": it is left as it is, and the settings are not saved");
                QVERIFY(!s.save());
                QCoreApplication::processEvents();
                QCOMPARE(told.size(), 1);  // once while it fails
            } else {
                QVERIFY(d.unreadable);
                QCOMPARE(d.file, file);
                QCOMPARE(d.problem, problem);
                QVERIFY(d.lostValues());
                QCOMPARE(d.message(),
                         "The settings could not be read: " + file + ": " + problem
                             + ".\nThe file is not known to be damaged, and it is left as it is: the settings are at "
                               "their defaults, and no change to them is saved over it. Once it can be read (see "
                               "its owner and permissions), start the program again to use it.");
                QVERIFY(s.allKeys().isEmpty());
                s.setValue("MapPath", "/n/");
                QVERIFY(!s.sync());
                QVERIFY(!s.save());
                QCoreApplication::processEvents();
                QCOMPARE(told.size(), 0);  // the start told it
            }
        }
        SettingsStore::setFailureHandler(nullptr);
        const QStringList left =
            QDir(m_folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        QCOMPARE(left, QStringList{QFileInfo(file).fileName()});
        QCOMPARE(fileBytes(file), bytes);
        struct stat st {};
        QCOMPARE(::stat(name.constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0));
        QCOMPARE(st.st_uid, root ? uid_t(65534) : ::geteuid());

        // Readable again: the next start takes what it holds, and saves.
        QCOMPARE(::chmod(name.constData(), 0600), 0);
        SettingsStore next(m_file);
        QVERIFY(!next.load(conf).damaged());
        QCOMPARE(next.value("MapPath").toString(), QString("/m/"));
        next.setValue("MapPath", "/o/");
        QVERIFY(next.sync());
    }

    // The store's events reach the run log: values taken from the earlier
    // version, and a lock taken over from a copy that died.
    void storeEventsReachTheRunLog()
    {
        const QString conf = m_folder + "/Korvel Tarvendel.conf";
        {
            QSettings qt(conf, QSettings::IniFormat);
            qt.setValue("Config", 1);
            qt.setValue("MapPath", "/m/");
        }
        SettingsLock::Holder ended = SettingsLock::Holder::self();
        ended.pid = KorvelTest::endedProcess();
        const QString path = SettingsStore::lockPathFor(m_file);
        QString logFile;
        {
            DebugLog log(m_folder + "/run.log");
            logFile = log.fileName();
            SettingsStore s(m_file);
            QVERIFY(!s.load(conf).damaged());
            QVERIFY(putFileBytes(path, ended.text()));
            s.setValue("Config", 2);
            QVERIFY(s.sync());
        }
        const QByteArray logged = fileBytes(logFile);
        QVERIFY2(logged.contains("[Settings] 2 values taken from " + QFile::encodeName(conf)), logged.constData());
        QVERIFY2(logged.contains("[warning] [Settings] took over " + QFile::encodeName(path) + " - process "
                                 + QByteArray::number(ended.pid) + " that made it has ended"),
                 logged.constData());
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
        const QVariantMap values{{"Config", 1}, {"MapPath", "/m/ \t"}, {"Text", "a \r\nb\r\n"}};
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
        if (!readable)
            bytes += QByteArray(2 * 1024 * 1024, 'x');  // too large to be read whole: moved aside
        QVERIFY(putFileBytes(m_file, bytes));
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
            QCOMPARE(fileBytes(m_file), bytes);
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

    // Values the toolkit takes for equal that are not the same: 1 and 1.0,
    // 0 and -0, a number and its text. Each change is saved.
    void looselyEqualValuesAreChanges_data()
    {
        QTest::addColumn<QVariant>("before");
        QTest::addColumn<QVariant>("after");
        QTest::newRow("a whole number, then a real") << QVariant(1) << QVariant(1.0);
        QTest::newRow("zero, then negative zero") << QVariant(0.0) << QVariant(-0.0);
        QTest::newRow("a real, then the nearest float") << QVariant(0.5) << QVariant(0.5f);
        QTest::newRow("text, then the number it spells") << QVariant("1") << QVariant(1);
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
