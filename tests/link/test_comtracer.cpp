// The link trace file: head, records byte for byte, and the head reader.
#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "link/comtracer.h"
#include "support/testkit.h"

namespace {
// Builds big-endian UTF-16 by putting a zero byte in front of each ASCII character, so "ab"
// becomes 00 61 00 62; the expected trace strings are built this way.
QByteArray utf16be(const char *ascii)
{
    QByteArray out;
    for (const char *p = ascii; *p; ++p)
        out.append('\0').append(*p);
    return out;
}

// Stores v most significant byte first: byte i takes bits 31-8i and down, so 0x01020304 gives 01
// 02 03 04, the byte order of every length field in the trace.
QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (24 - 8 * i));
    return b;
}

// Expected form of a string in the trace: a 32-bit big-endian byte count, which is two per
// character, then the UTF-16BE characters. "###" takes 4 + 6 = 10 bytes, which is the width of the
// marker at the front of each record.
QByteArray stringBytes(const char *ascii)
{
    return be32(quint32(qstrlen(ascii) * 2)) + utf16be(ascii);
}
}  // namespace

class TestComTracer : public QObject {
    Q_OBJECT
private slots:
    // A tracer that was never started must take every kind of packet call without writing; the
    // check only looks at the temporary folder.
    void disabledWritesNothing()
    {
        QTemporaryDir dir;
        ComTracer t;
        QVERIFY(!t.isEnabled());
        t.packetLCDINFOHIGHPRIO(LCD_INFO_HIGH_PRIO{});
        t.packetWAYPOINT(WAYPOINT{});
        t.unknownPacket(7, "abc");
        QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
    }

    void headAndRecords()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("trace.zt1");
        {
            // Scoped so that the tracer is destroyed, which ends the trace, before the file is
            // read below.
            ComTracer t;
            QVERIFY(t.start(path));
            LCD_INFO_HIGH_PRIO hp{};
            // Gives the 12-byte high-priority payload distinct bytes, so the record check can
            // compare the payload byte for byte.
            std::memcpy(&hp, "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c", 12);
            t.packetLCDINFOHIGHPRIO(hp);
            t.packetbuildInfoLL(BUILD_INFO_LL{});
            t.packetGPS_DATA_ADVANCED(GPS_DATA_ADVANCED{});
            t.packetLCDINFOLINKNEW(LCD_INFO_LINK_NEW{});
            t.packetHL_STATUS(HL_STATUS{});
            t.unknownPacket(200, "xyz");
            // The trace takes its name when it ends; until then an older
            // trace of that name would stay as it is.
            QVERIFY(!QFile::exists(path));
        }
        // Opened only after the scope has closed, because the file does not exist under its name
        // until the tracer ends.
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray all = f.readAll();

        // Head: magic, version, start time (yyMMddhhmmss).
        const QByteArray magic = stringBytes("KorvelTarvendelTraceFile");
        const QByteArray version = stringBytes("0101");
        // After the magic and version comes the start time as a string: be32(24) is the byte count
        // of its 12 characters (yyMMddhhmmss).
        QVERIFY(all.startsWith(magic + version + be32(24)));
        // The 24 time bytes are skipped without comparing them, since they depend on the clock.
        int pos = magic.size() + version.size() + 4 + 24;

        // One high-priority record: 4 + 6 + 4 + 1 + 4 + 12 = 31 bytes.
        const QByteArray rec = all.mid(pos, 31);
        // Record layout: the "###" marker (10 bytes), a 4-byte big-endian signed value, a 1-byte
        // descriptor, a 4-byte length and the payload.
        QCOMPARE(rec.left(10), stringBytes("###"));
        // Only the sign of the value at offset 10 is checked, so the test does not depend on what
        // it measures.
        QVERIFY(qFromBigEndian<qint32>(rec.constData() + 10) >= 0);
        // From offset 14: descriptor 0x61 for the high-priority packet, length 12, then the bytes
        // copied in above.
        QCOMPARE(rec.mid(14), QByteArray("\x61") + be32(12) +
                                  QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c"));
        pos += 31;

        // The rest by descriptor and size.
        struct { quint8 desc; int size; } expected[] = {{0xF0, 88}, {41, 60}, {96, 16}, {4, 24}, {200, 3}};
        // Descriptors and sizes follow the call order above: build info 0xF0 with 88 bytes, GPS 41
        // with 60, link 96 with 16, HL status 4 with 24, and the unknown packet keeping its own
        // descriptor 200 with its 3 bytes.
        for (const auto &e : expected) {
            QCOMPARE(all.mid(pos, 10), stringBytes("###"));
            QCOMPARE(quint8(all.at(pos + 14)), e.desc);
            QCOMPARE(all.mid(pos + 15, 4), be32(quint32(e.size)));
            // Each record has a 19-byte head (10 + 4 + 1 + 4), so the GPS record moves pos by 19 +
            // 60 = 79.
            pos += 19 + e.size;
        }
        // The unknown packet's payload is written as given, and it is the last thing in the file.
        QCOMPARE(all.mid(pos - 3), QByteArray("xyz"));
        // No bytes may follow the last record.
        QCOMPARE(pos, all.size());

        const ComTraceHeader h = ComTracer::readHeader(path);
        QVERIFY(h.valid);
        // The version string "0101" is shown with a dot after its first two digits, without the
        // leading zero.
        QCOMPARE(h.displayVersion(), QString("1.01"));
        QVERIFY(!h.displayStartTime().isEmpty());
    }

    void headerReader_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("time");
        // A magic that only begins with the expected text is accepted. The 12-digit time is shown
        // as a dashed date with the year prefixed by "20" and a colon-separated time.
        QTest::newRow("magic with suffix")
            << stringBytes("KorvelTarvendelTraceFile v2") + stringBytes("0203") + stringBytes("260131235959")
            << true << "2.03" << "2026-01-31 23:59:59";
        QTest::newRow("other magic")
            << stringBytes("SomethingElse") + stringBytes("0101") + stringBytes("260131235959")
            << false << "" << "";
        // A complete magic followed by a length of 8 with no bytes behind it must make the head
        // invalid.
        QTest::newRow("head cut short") << stringBytes("KorvelTarvendelTraceFile") + be32(8) << false << "" << "";
        // A length close to the int maximum with only two bytes after it must be rejected instead
        // of read.
        QTest::newRow("huge length") << be32(0x7FFFFFF0) + QByteArray("xx") << false << "" << "";
        QTest::newRow("empty file") << QByteArray() << false << "" << "";
    }
    void headerReader()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        QFETCH(QString, version);
        QFETCH(QString, time);
        QTemporaryDir dir;
        const QString path = dir.filePath("x.zt1");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        const ComTraceHeader h = ComTracer::readHeader(path);
        QCOMPARE(h.valid, valid);
        // Version and time are only defined for a valid head, so they are compared only then.
        if (valid) {
            QCOMPARE(h.displayVersion(), version);
            QCOMPARE(h.displayStartTime(), time);
        }
    }

    void unwritableTraceIsReported()
    {
        ComTracer t;
        // A missing folder makes start fail. The tracer stays off and errorString names the path
        // and the system's ENOENT text.
        QVERIFY(!t.start("/nonexistent-dir/trace.zt1"));
        QVERIFY(!t.isEnabled());
        QCOMPARE(t.errorString(), "/nonexistent-dir/trace.zt1: the drive was removed or the folder is gone ("
                                      + QString::fromLocal8Bit(strerror(ENOENT)) + ")");
        // A trace never takes the place of a device or pipe at its name.
        QTemporaryDir dir;
        const QString pipe = dir.filePath("pipe");
        // mkfifo makes a named pipe where start is then tried; afterwards the pipe must still be
        // there and must not have turned into a regular file.
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        QVERIFY(!t.start(pipe));
        QVERIFY(!t.isEnabled());
        QVERIFY(QFileInfo(pipe).exists() && !QFileInfo(pipe).isFile());
    }
};

KORVEL_TEST_MAIN(TestComTracer)
#include "test_comtracer.moc"
