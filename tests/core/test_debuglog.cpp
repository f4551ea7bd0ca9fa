#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QMutex>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

#include "core/debuglog.h"
#include "support/exfatmount.h"
#include "support/testkit.h"

#include <csignal>
#include <sys/types.h>

namespace {
QStringList fileLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The file's last line (a long file is not read whole).
QString lastLine(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    if (!f.seek(qMax<qint64>(0, f.size() - 2 * qint64(DebugLog::lineLimitBytes()))))
        return {};
    QByteArray tail = f.readAll();
    if (tail.endsWith('\n'))
        tail.chop(1);
    return QString::fromUtf8(tail.mid(tail.lastIndexOf('\n') + 1));
}

// Whether the file ends with bytes, read from its end (a file of many
// megabytes, waited for, is not read whole at each look).
bool endsWith(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.size() >= bytes.size() && f.seek(f.size() - bytes.size())
           && f.read(bytes.size()) == bytes;
}

QString probeProgram() { return QCoreApplication::applicationDirPath() + "/logprobe"; }
QString writerProgram() { return KorvelTest::binaryPath("bin/korvel-runlog"); }

// The probe started in child with args, logging through the run log's
// writer program and with the toolkit's logging rules of this run left out.
void startProbe(QProcess &child, const QStringList &args, const QString &writer = writerProgram())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_LOGGING_RULES");
    env.remove("QT_LOGGING_CONF");
    env.insert("KORVEL_RUNLOG_WRITER", writer);
    // A sanitizer build takes faults itself and aborts; the probe's own
    // handler is what is tried here.
    const QString asan = env.value("ASAN_OPTIONS");
    env.insert("ASAN_OPTIONS", (asan.isEmpty() ? QString() : asan + ':') + "handle_segv=0:handle_sigbus=0");
    child.setProcessEnvironment(env);
    child.start(probeProgram(), args);
}

// The process of the FUSE driver that serves mount, 0 when none is found.
pid_t fuseDriver(const QString &mount)
{
    const QStringList pids = QDir("/proc").entryList({"[0-9]*"}, QDir::Dirs);
    for (const QString &pid : pids) {
        QFile f("/proc/" + pid + "/cmdline");
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> args = f.readAll().split('\0');
        if (!args.isEmpty() && args.first().contains("exfat") && args.contains(QFile::encodeName(mount)))
            return pid_t(pid.toInt());
    }
    return 0;
}

// Sends the probe command while the mount's driver is stopped (by the
// caller) and waits for the probe to end within its bound: the stall
// limit and the rest of the way out. The driver goes on either way; a
// probe that did not end is killed. True when it ended.
bool endsWhileStopped(QProcess &child, pid_t driver, const QByteArray &command)
{
    const auto answer = qScopeGuard([driver] { ::kill(driver, SIGCONT); });
    child.write(command);
    const bool ended = child.waitForFinished(KorvelTest::timeoutMs());
    ::kill(driver, SIGCONT);
    if (!ended) {
        child.kill();
        child.waitForFinished(KorvelTest::kWaitMs);
    }
    return ended;
}

// The run log's writer process that holds the file at target (its
// canonical path) open; 0 when there is none.
pid_t writerOf(const QString &target)
{
    const QStringList pids = QDir("/proc").entryList({"[0-9]*"}, QDir::Dirs);
    for (const QString &pid : pids) {
        QFile comm("/proc/" + pid + "/comm");
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll() != "korvel-runlog\n")
            continue;
        const QString fds = "/proc/" + pid + "/fd";
        for (const QString &fd : QDir(fds).entryList(QDir::Files | QDir::System))
            if (QFile::symLinkTarget(fds + "/" + fd) == target)
                return pid_t(pid.toInt());
    }
    return 0;
}

// Whether the process is stopped by a signal.
bool isStopped(pid_t pid)
{
    const char state = KorvelTest::processState(pid);
    return state == 'T' || state == 't';
}

// The lines a test logs, as they stand in the file.
QStringList numbered(const QString &word, int from, int to)
{
    QStringList lines;
    for (int i = from; i < to; ++i)
        lines << QStringLiteral("[debug] %1 %2").arg(word).arg(i);
    return lines;
}

// A disk slower than the program's messages: each line takes a while.
void slowWrite() { QThread::msleep(4); }

// Writes counted as they begin.
std::atomic<int> s_writes{0};
void countedWrite() { ++s_writes; }

// A mount that stopped answering: the write does not return until let go.
QSemaphore s_letGo;
QSemaphore s_returned;
QSemaphore s_entered;
void hungWrite()
{
    s_entered.release();
    s_letGo.acquire();
    s_returned.release();
}

// A mount that stops answering for as long as the test holds the gate shut.
std::mutex s_gateMutex;
std::condition_variable s_gateChanged;
bool s_gateShut = false;
std::atomic<bool> s_gateHeld{false};  // a write waits at the shut gate
void gatedWrite()
{
    std::unique_lock<std::mutex> lock(s_gateMutex);
    s_gateHeld = s_gateShut;
    s_gateChanged.wait(lock, [] { return !s_gateShut; });
}
void setGateShut(bool shut)
{
    {
        std::lock_guard<std::mutex> lock(s_gateMutex);
        s_gateShut = shut;
    }
    s_gateChanged.notify_all();
}

// Writes that wait until the test lets them go, one permit each; counted
// as they come.
std::mutex s_permitMutex;
std::condition_variable s_permitChanged;
int s_permits = 0;
int s_arrived = 0;
void permittedWrite()
{
    std::unique_lock<std::mutex> lock(s_permitMutex);
    ++s_arrived;
    s_permitChanged.notify_all();
    s_permitChanged.wait(lock, [] { return s_permits > 0; });
    --s_permits;
}
void permitWrites(int n)
{
    {
        std::lock_guard<std::mutex> lock(s_permitMutex);
        s_permits += n;
    }
    s_permitChanged.notify_all();
}
int arrivedWrites()
{
    std::lock_guard<std::mutex> lock(s_permitMutex);
    return s_arrived;
}

// Sends stderr elsewhere while it lives: thousands of echoed lines are not
// the test's output.
class StderrTo
{
public:
    explicit StderrTo(int fd)
    {
        fflush(stderr);
        m_saved = dup(fileno(stderr));
        dup2(fd, fileno(stderr));
    }
    ~StderrTo()
    {
        fflush(stderr);
        dup2(m_saved, fileno(stderr));
        close(m_saved);
    }

private:
    int m_saved;
};

}  // namespace

class TestDebugLog : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QtMessageHandler m_testHandler = nullptr;
    int m_latestStart = 0;

    // Lines are counted below, so every message of the default category
    // must get through whatever logging rules the environment sets.
    static void allMessages(QLoggingCategory *category)
    {
        if (qstrcmp(category->categoryName(), "default") == 0) {
            for (QtMsgType type : {QtDebugMsg, QtInfoMsg, QtWarningMsg, QtCriticalMsg})
                category->setEnabled(type, true);
        } else if (s_previousFilter) {
            s_previousFilter(category);
        }
    }
    static QLoggingCategory::CategoryFilter s_previousFilter;

private slots:
    void initTestCase()
    {
        s_previousFilter = QLoggingCategory::installFilter(allMessages);
        // The log's own writer process, as the program has it beside itself,
        // started at once, as once the program is up.
        DebugLog::setWriterProgram(writerProgram());
        QVERIFY(QFileInfo(writerProgram()).isExecutable());
        m_latestStart = DebugLog::latestWriterStartMs();
        DebugLog::setLatestWriterStartMsForTest(0);
    }
    void cleanupTestCase()
    {
        QLoggingCategory::installFilter(s_previousFilter);
        DebugLog::setLatestWriterStartMsForTest(m_latestStart);
    }

    void init()
    {
        // DebugLog replaces the handler; the test framework's own comes back after.
        m_testHandler = qInstallMessageHandler(nullptr);
        qInstallMessageHandler(m_testHandler);
    }
    void cleanup() { qInstallMessageHandler(m_testHandler); }

    void prefixesAndInfoDropped()
    {
        // Folders made on the way, below the data home, as the program's own.
        const QString path = KorvelTest::home()->appData() + "/a/b/crashlogs/run.log";
        {
            DebugLog log(path);
            QCOMPARE(log.fileName(), path);
            qDebug() << "plain" << 5 << true << QStringLiteral("text");
            qWarning() << "warn";
            qCritical() << "crit";
            qInfo() << "info";
        }
        QCOMPARE(fileLines(path), QStringList({"[debug] plain 5 true \"text\"", "[warning] warn",
                                               "[critical] crit"}));
        // After the log is gone nothing reaches the closed writer.
        qWarning() << "after the end";
        QCOMPARE(fileLines(path).size(), 3);
    }

    void orderAcrossThreads()
    {
        const QString path = m_dir.path() + "/threads.log";
        QMutex order;
        int next = 0;
        {
            DebugLog log(path);
            QList<QThread *> threads;
            for (int t = 0; t < 4; ++t) {
                threads << QThread::create([&order, &next] {
                    for (int i = 0; i < 300; ++i) {
                        QMutexLocker lock(&order);
                        qDebug() << "seq" << next++;
                    }
                });
                threads.last()->start();
            }
            for (int i = 0; i < 300; ++i) {
                QMutexLocker lock(&order);
                qDebug() << "seq" << next++;
            }
            for (QThread *t : threads) {
                t->wait();
                delete t;
            }
        }
        const QStringList lines = fileLines(path);
        QCOMPARE(lines.size(), 1500);
        for (int i = 0; i < lines.size(); ++i)
            QCOMPARE(lines.at(i), QStringLiteral("[debug] seq %1").arg(i));
    }

    // The writer falls far behind; closing the log still writes every line
    // that was handed over, in order.
    void slowWriterLosesNoLine()
    {
        const QString path = m_dir.path() + "/slow.log";
        DebugLog::setBeforeWriteForTest(slowWrite);
        {
            DebugLog log(path);
            for (int i = 0; i < 1500; ++i)
                qDebug() << "slow" << i;
        }
        DebugLog::setBeforeWriteForTest(nullptr);
        const QStringList lines = fileLines(path);
        QCOMPARE(lines.size(), 1500);
        for (int i = 0; i < lines.size(); ++i)
            QCOMPARE(lines.at(i), QStringLiteral("[debug] slow %1").arg(i));
    }

    // The writer process is held back (stopped, as a busy machine may leave
    // it unscheduled) while the program logs far more than it took so far:
    // going on within the stall limit, it writes every line. Lines are
    // dropped only past the queue's memory cap, or once it has written
    // nothing for the stall limit, and the file says so where they would
    // have stood.
    void writerHeldBack_data()
    {
        QTest::addColumn<int>("count");  // lines logged while it is held
        QTest::addColumn<int>("size");   // of each line's text
        QTest::addColumn<int>("late");   // lines logged once the stall limit passed
        // The queue's memory limit for the row (0: the program's own). The
        // cap row's limit is a sixteenth of the program's: the same drops and
        // note for a sixteenth of the megabyte lines to make, copy and free.
        QTest::addColumn<qint64>("cap");
        QTest::newRow("20000 lines") << 20000 << 8 << 0 << qint64(0);
        const int big = 1000000;
        const qint64 cap = DebugLog::queueLimitBytes() / 16;
        QTest::newRow("past the memory cap") << int(cap / big) + 8 << big << 0 << cap;
        QTest::newRow("past the stall limit") << 100 << 8 << 50 << qint64(0);
    }
    void writerHeldBack()
    {
        QFETCH(int, count);
        QFETCH(int, size);
        QFETCH(int, late);
        QFETCH(qint64, cap);
        DebugLog::setQueueLimitBytesForTest(cap);
        const auto ownCap = qScopeGuard([] { DebugLog::setQueueLimitBytesForTest(0); });
        const QString path = m_dir.path() + "/held-" + QTest::currentDataTag() + ".log";
        const int limit = DebugLog::stallLimitMs();
        // No stall while the held lines are logged, however long a busy
        // machine takes for them: only the late ones may count as stalled.
        DebugLog::setStallLimitMsForTest(KorvelTest::timeoutMs());
        const auto restore = qScopeGuard([limit] { DebugLog::setStallLimitMsForTest(limit); });
        const QString tail = QString(size, 'w');
        QTemporaryFile err;
        QVERIFY(err.open());
        int dropped = 0;
        {
            StderrTo capture(err.handle());
            DebugLog log(path);
            qDebug() << "before";
            QTRY_COMPARE_WITH_TIMEOUT(fileLines(path).size(), 1, KorvelTest::kWaitMs);
            const pid_t pid = writerOf(QFileInfo(path).canonicalFilePath());
            QVERIFY(pid > 0);
            // It starts with every program, so it loads no toolkit.
            QVERIFY(!KorvelTest::fileBytes(QStringLiteral("/proc/%1/maps").arg(pid)).contains("libQt5"));
            auto goOn = qScopeGuard([pid] { ::kill(pid, SIGCONT); });
            QCOMPARE(::kill(pid, SIGSTOP), 0);
            QTRY_VERIFY_WITH_TIMEOUT(isStopped(pid), KorvelTest::kWaitMs);
            QElapsedTimer held;
            s_writes = 0;
            DebugLog::setBeforeWriteForTest(countedWrite);
            const auto uncounted = qScopeGuard([] { DebugLog::setBeforeWriteForTest(nullptr); });
            for (int i = 0; i < count; ++i)
                qDebug().noquote() << QStringLiteral("line %1 ").arg(i) + tail;
            if (late > 0) {
                // The log's thread may hand "before" over late on a busy
                // machine, which is progress: the stall counts once it has
                // begun to hand over the held lines, which the stopped
                // writer never takes.
                QTRY_VERIFY_WITH_TIMEOUT(s_writes.load() > 0, KorvelTest::kWaitMs);
                held.start();
                DebugLog::setStallLimitMsForTest(1000);
                QTRY_VERIFY_WITH_TIMEOUT(held.elapsed() > DebugLog::stallLimitMs(), KorvelTest::kWaitMs);
                for (int i = count; i < count + late; ++i)
                    qDebug().noquote() << QStringLiteral("line %1 ").arg(i) + tail;
            }
            goOn.dismiss();
            QCOMPARE(::kill(pid, SIGCONT), 0);
            // Written up to the last line logged, or else to the line that
            // tells the dropped ones; a later line goes behind it.
            const QString lastSent = QStringLiteral("[debug] line %1 ").arg(count + late - 1) + tail;
            QTRY_VERIFY_WITH_TIMEOUT(lastLine(path) == lastSent
                                         || lastLine(path).startsWith("[warning] [DebugLog]"),
                                     KorvelTest::kWaitMs);
            qDebug() << "after";
        }
        QStringList lines = fileLines(path);
        QVERIFY(lines.size() >= 2);
        QCOMPARE(lines.takeFirst(), QString("[debug] before"));
        QCOMPARE(lines.takeLast(), QString("[debug] after"));
        const QString note = lines.size() > 0 ? lines.last() : QString();
        const QRegularExpressionMatch told =
            QRegularExpression("^\\[warning\\] \\[DebugLog\\] (\\d+) lines were dropped while the log file "
                               "could not be written$")
                .match(note);
        if (told.hasMatch()) {
            lines.removeLast();
            dropped = told.captured(1).toInt();
        }
        for (int i = 0; i < lines.size(); ++i)
            QVERIFY2(lines.at(i) == QStringLiteral("[debug] line %1 ").arg(i) + tail,
                     qPrintable(QStringLiteral("line %1: %2").arg(i).arg(lines.at(i).left(40))));
        QCOMPARE(lines.size() + dropped, count + late);
        if (size > 8)
            QVERIFY2(dropped > 0 && lines.size() * qint64(size) <= DebugLog::queueLimitBytes(),
                     qPrintable(QStringLiteral("%1 lines kept, %2 dropped").arg(lines.size()).arg(dropped)));
        else
            QCOMPARE(dropped, late);
        QVERIFY(err.seek(0));
        const QByteArray said = err.readAll();
        QVERIFY2(!said.contains("run log:"), said.mid(said.indexOf("run log:"), 300).constData());
    }

    // A writer that hangs is given up on after the stall limit, and the
    // shut-down says how many lines it leaves, those dropped included.
    void hungWriterDoesNotHoldTheExit_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("late");  // logged once it counts as stalled
        QTest::addColumn<QString>("said");
        QTest::newRow("few") << 3 << 0 << "wrote nothing for 0.2 s; 3 lines not written\n";
        QTest::newRow("more once it counts as stalled")
            << 3 << 2
            << "wrote nothing for 0.2 s; 5 lines not written, 2 of them dropped when the queue was full\n";
    }
    void hungWriterDoesNotHoldTheExit()
    {
        QFETCH(int, lines);
        QFETCH(int, late);
        QFETCH(QString, said);
        const QString path = m_dir.path() + "/hung-" + QTest::currentDataTag() + ".log";
        const int limit = DebugLog::stallLimitMs();
        // The stall counts once the lines are logged, however long a busy
        // machine takes for them.
        DebugLog::setStallLimitMsForTest(KorvelTest::timeoutMs());
        s_entered.tryAcquire(s_entered.available());
        s_letGo.tryAcquire(s_letGo.available());
        s_returned.tryAcquire(s_returned.available());
        DebugLog::setBeforeWriteForTest(hungWrite);
        QTemporaryFile err;
        QVERIFY(err.open());
        bool entered = false;
        {
            StderrTo capture(err.handle());
            DebugLog log(path);
            for (int i = 0; i < lines; ++i)
                qDebug() << "line" << i;
            // The writer hangs in its first write before the limit is
            // short: a busy machine may start its thread (and the writer
            // process) late, and a writer given up on before it ever wrote
            // would never come back through the hook.
            entered = s_entered.tryAcquire(1, KorvelTest::kWaitMs);
            DebugLog::setStallLimitMsForTest(200);
            if (entered && late > 0) {
                // A stall counts from when the writer was wanted, which is
                // before it enters its first write.
                QElapsedTimer hung;
                hung.start();
                QTRY_VERIFY_WITH_TIMEOUT(hung.elapsed() > DebugLog::stallLimitMs(), KorvelTest::kWaitMs);
                for (int i = lines; i < lines + late; ++i)
                    qDebug() << "line" << i;
            }
        }
        s_letGo.release();
        // The abandoned writer is out of the hook before the next test.
        const bool returned = entered && s_returned.tryAcquire(1, KorvelTest::kWaitMs);
        DebugLog::setBeforeWriteForTest(nullptr);
        DebugLog::setStallLimitMsForTest(limit);
        QVERIFY2(entered, "the writer never began its first write");
        QVERIFY2(returned, "the abandoned writer never came back from its write");
        QVERIFY(err.seek(0));
        const QString text = QString::fromUtf8(err.readAll());
        QVERIFY2(text.contains("run log: " + path + " " + said), qPrintable(text.right(300)));
    }

    // A mount that stops answering while the program logs on: no call
    // waits for it; the lines logged once it has written nothing for the
    // stall limit are dropped and counted, and the count is written once
    // the mount is back.
    void stalledWriterNeverBlocksTheSender()
    {
        const QString path = m_dir.path() + "/stalled.log";
        const int kept = 1000;
        const int extra = 5000;
        const int limit = DebugLog::stallLimitMs();
        // None of the kept lines counts as stalled, however long a busy
        // machine takes for them; the extra ones all do.
        DebugLog::setStallLimitMsForTest(KorvelTest::timeoutMs());
        setGateShut(true);
        s_gateHeld = false;
        DebugLog::setBeforeWriteForTest(gatedWrite);
        const auto reopen = qScopeGuard([limit] {
            setGateShut(false);
            DebugLog::setBeforeWriteForTest(nullptr);
            DebugLog::setStallLimitMsForTest(limit);
        });
        {
            const int devNull = open("/dev/null", O_WRONLY);
            QVERIFY(devNull >= 0);
            StderrTo quiet(devNull);
            close(devNull);
            DebugLog log(path);
            QElapsedTimer hung;
            qint64 slowestMs = 0;
            int slowestLine = -1;
            QElapsedTimer call;
            for (int i = 0; i < kept + extra; ++i) {
                if (i == kept) {
                    // The writer may take the first lines late on a busy
                    // machine, and that counts as progress: the stall counts
                    // once it waits at the gate, not from the first line.
                    QTRY_VERIFY_WITH_TIMEOUT(s_gateHeld.load(), KorvelTest::kWaitMs);
                    hung.start();
                    DebugLog::setStallLimitMsForTest(1000);
                    QTRY_VERIFY_WITH_TIMEOUT(hung.elapsed() > DebugLog::stallLimitMs(), KorvelTest::kWaitMs);
                }
                // Not counted: the time this thread only waited for a
                // processor on a busy machine.
                const qint64 queued = KorvelTest::queuedMs();
                call.start();
                qDebug() << "line" << i;
                const qint64 took = call.elapsed() - (KorvelTest::queuedMs() - queued);
                if (took > slowestMs) {
                    slowestMs = took;
                    slowestLine = i;
                }
            }
            setGateShut(false);  // the mount answers again
            QVERIFY2(slowestMs <= 100, qPrintable(QStringLiteral("line %1 waited %2 ms")
                                                      .arg(slowestLine).arg(slowestMs)));
            QTRY_COMPARE_WITH_TIMEOUT(fileLines(path).size(), kept + 1, KorvelTest::kWaitMs);
            qDebug() << "after";
        }
        const QStringList lines = fileLines(path);
        QCOMPARE(lines.size(), kept + 2);
        for (int i = 0; i < kept; ++i)
            QCOMPARE(lines.at(i), QStringLiteral("[debug] line %1").arg(i));
        QCOMPARE(lines.at(kept), QStringLiteral("[warning] [DebugLog] %1 lines were dropped while "
                                                "the log file could not be written")
                                     .arg(extra));
        QCOMPARE(lines.at(kept + 1), QStringLiteral("[debug] after"));
    }

    // Batches of any size go through the writer process, and the log goes
    // on behind them while the program runs; a line beyond the limit is cut
    // at a character's start and the file says so below it.
    void largeLinesReachTheFile_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");  // each line: its number, a blank and this
        QTest::newRow("512 lines of 64 KB") << 512 << QString(64 * 1024, 'y');
        QTest::newRow("one line of 32 MB") << 1 << QString(32 * 1024 * 1024, 'x');
        // "[debug] 0 a" leaves an odd number of bytes to the limit: it
        // falls within a character of two bytes.
        QTest::newRow("a character at the limit")
            << 1 << ("a" + QString(DebugLog::lineLimitBytes() / 2, QChar(0xe9)));
    }
    void largeLinesReachTheFile()
    {
        QFETCH(int, count);
        QFETCH(QString, text);
        const QString path = m_dir.path() + "/large-" + QTest::currentDataTag() + ".log";
        const int limit = DebugLog::lineLimitBytes();
        const int stall = DebugLog::stallLimitMs();
        // A line of megabytes may take its while on a busy disk: none is dropped.
        DebugLog::setStallLimitMsForTest(KorvelTest::timeoutMs());
        const auto restore = qScopeGuard([stall] { DebugLog::setStallLimitMsForTest(stall); });
        QTemporaryFile err;
        QVERIFY(err.open());
        QByteArrayList expected;
        {
            StderrTo capture(err.handle());
            DebugLog log(path);
            for (int i = 0; i < count; ++i) {
                const QString message = QString::number(i) + ' ' + text;
                qDebug().noquote() << message;
                const QByteArray line = "[debug] " + message.toUtf8();
                if (line.size() <= limit) {
                    expected << line;
                    continue;
                }
                int cut = limit;
                while ((uchar(line.at(cut)) & 0xc0) == 0x80)
                    --cut;
                expected << line.left(cut)
                         << QStringLiteral("[warning] [DebugLog] the line above was cut to its "
                                           "first %1 of %2 bytes")
                                .arg(cut)
                                .arg(line.size())
                                .toUtf8();
            }
            qDebug() << "after";
            expected << "[debug] after";
            QTRY_VERIFY_WITH_TIMEOUT(endsWith(path, "[debug] after\n"), KorvelTest::timeoutMs());
        }
        QVERIFY(KorvelTest::fileBytes(path) == expected.join('\n') + '\n');
        QVERIFY(err.seek(0));
        const QByteArray said = err.readAll();
        QVERIFY2(!said.contains("run log:"), said.mid(said.indexOf("run log:"), 300).constData());
    }

    // The writer process is killed while lines wait for it: a new one goes
    // on where the file ends (completing a line the killed one cut short),
    // and the file says where it happened.
    void writerKilled_data()
    {
        const QString ended =
            "[warning] [DebugLog] the run log's writer korvel-runlog ended (killed by signal 9)";
        const QString restarted = ended + " and was started again";
        const QStringList lines = numbered("line", 0, 3) << "[debug] after";
        QTest::addColumn<QString>("left");  // what the killed writer left in the file
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("nothing") << "0" << (QStringList{"[debug] before", restarted} + lines);
        QTest::newRow("part of a line")
            << "10" << (QStringList{"[debug] before", lines.at(0), restarted} + lines.mid(1));
        QTest::newRow("a whole line")
            << "15" << (QStringList{"[debug] before", lines.at(0), restarted} + lines.mid(1));
        // Emptied by someone else: what the new writer finds is no part of
        // what was sent, so all of it goes again.
        QTest::newRow("the file emptied")
            << "emptied"
            << (QStringList{restarted + "; the log file was changed meanwhile, so lines next to "
                                        "this one may be missing or stand twice"}
                + lines);
        // Each one started ends before it writes: after a few, the program
        // writes the file itself.
        const QString endsAtOnce = "[warning] [DebugLog] the run log's writer korvel-runlog ended "
                                   "(exit code 0) and ";
        QTest::newRow("writers that keep dying")
            << "dying"
            << (QStringList{"[debug] before", restarted, endsAtOnce + "was started again",
                            endsAtOnce + "was started again",
                            endsAtOnce + "could not be started again (it ended 3 times in a row "
                                         "before writing): the program writes its log itself from here"}
                + lines);
        QTest::newRow("no writer to start")
            << "unstartable"
            << (QStringList{"[debug] before",
                            ended + " and could not be started again (No such file or "
                                    "directory): the program writes its log itself from here"}
                + lines);
    }
    void writerKilled()
    {
        QFETCH(QString, left);
        QFETCH(QStringList, expected);
        const QString path = m_dir.path() + "/killed-" + QTest::currentDataTag() + ".log";
        const auto restore = qScopeGuard([] { DebugLog::setWriterProgram(writerProgram()); });
        QTemporaryFile err;
        QVERIFY(err.open());
        QString target;
        {
            StderrTo capture(err.handle());
            DebugLog log(path);
            qDebug() << "before";
            QTRY_COMPARE_WITH_TIMEOUT(fileLines(path), QStringList{"[debug] before"}, KorvelTest::kWaitMs);
            target = QFileInfo(path).canonicalFilePath();
            const pid_t pid = writerOf(target);
            QVERIFY(pid > 0);
            QCOMPARE(::kill(pid, SIGSTOP), 0);
            QTRY_VERIFY_WITH_TIMEOUT(isStopped(pid), KorvelTest::kWaitMs);
            for (int i = 0; i < 3; ++i)
                qDebug() << "line" << i;
            QFile file(path);
            if (left == "emptied") {
                QVERIFY(file.resize(0));
            } else if (left.at(0).isDigit()) {
                QVERIFY(file.open(QIODevice::Append));
                const QByteArray sent = "[debug] line 0\n[debug] line 1\n[debug] line 2\n";
                QCOMPARE(file.write(sent.left(left.toInt())), qint64(left.toInt()));
                file.close();
            }
            if (left == "unstartable")
                DebugLog::setWriterProgram(m_dir.path() + "/gone/korvel-runlog");
            if (left == "dying") {
                // Says where the file ends, as a writer started again does,
                // and ends.
                const QString dying = m_dir.path() + "/dying/korvel-runlog";
                QVERIFY(QDir().mkpath(QFileInfo(dying).path()));
                QVERIFY(KorvelTest::putFileBytes(
                    dying, "#!/usr/bin/env python3\n"
                           "import os, struct, sys\n"
                           "log = os.open(sys.argv[2], os.O_WRONLY | os.O_APPEND)\n"
                           "os.write(0, struct.pack('=qq', os.fstat(log).st_size, 0))\n"));
                QVERIFY(QFile::setPermissions(dying, QFile::ReadOwner | QFile::ExeOwner));
                DebugLog::setWriterProgram(dying);
            }
            QCOMPARE(::kill(pid, SIGKILL), 0);
            qDebug() << "after";
            QTRY_COMPARE_WITH_TIMEOUT(fileLines(path), expected, KorvelTest::kWaitMs);
        }
        QCOMPARE(fileLines(path), expected);
        QVERIFY(err.seek(0));
        const QByteArray said = err.readAll();
        QVERIFY2(!said.contains("run log:"), said.mid(said.indexOf("run log:"), 300).constData());
        // The writer started again ended with the log.
        QTRY_COMPARE_WITH_TIMEOUT(writerOf(target), pid_t(0), KorvelTest::kWaitMs);
    }

    // The writer stops answering while the program logs on, past the stall
    // limit, and the program ends: each line is in the file or counted lost
    // at the exit, never both and never neither, also those the stopped
    // writer had been handed and writes once it goes on.
    void countsExactUnderAStall_data()
    {
        QTest::addColumn<QString>("tail");  // of each line
        QTest::addColumn<bool>("handedOver");
        QTest::newRow("a piece handed over") << QString() << true;
        // A piece larger than the socket holds: the writer stops with part
        // of it, which it must not write.
        QTest::newRow("a piece cut off") << " " + QString(4000, 'z') << false;
    }
    void countsExactUnderAStall()
    {
        QFETCH(QString, tail);
        QFETCH(bool, handedOver);
        const QString path = m_dir.path() + "/stall-" + QTest::currentDataTag() + ".log";
        const int limit = DebugLog::stallLimitMs();
        // No stall while the lines below are logged and the writer waits for
        // its second write, however slow the machine: the limit is lowered
        // only once the writer is stopped.
        DebugLog::setStallLimitMsForTest(KorvelTest::timeoutMs());
        {
            std::lock_guard<std::mutex> lock(s_permitMutex);
            s_permits = 0;
            s_arrived = 0;
        }
        const auto restore = qScopeGuard([limit] {
            DebugLog::setBeforeWriteForTest(nullptr);
            permitWrites(1 << 30);
            DebugLog::setStallLimitMsForTest(limit);
        });
        const int sent = 2000;
        const int late = 300;  // logged once it counts as stalled
        QTemporaryFile err;
        QVERIFY(err.open());
        pid_t pid = 0;
        QString target;
        {
            StderrTo capture(err.handle());
            DebugLog log(path);
            qDebug() << "before";
            QTRY_COMPARE_WITH_TIMEOUT(fileLines(path).size(), 1, KorvelTest::kWaitMs);
            target = QFileInfo(path).canonicalFilePath();
            pid = writerOf(target);
            QVERIFY(pid > 0);
            DebugLog::setBeforeWriteForTest(permittedWrite);
            for (int i = 0; i < sent; ++i)
                qDebug().noquote() << QStringLiteral("line %1%2").arg(i).arg(tail);
            // The first batch goes; the writer stops before the second, a
            // full one, is sent.
            permitWrites(1);
            QTRY_COMPARE_WITH_TIMEOUT(arrivedWrites(), 2, KorvelTest::kWaitMs);
            QElapsedTimer stopped;
            stopped.start();
            QCOMPARE(::kill(pid, SIGSTOP), 0);
            QTRY_VERIFY_WITH_TIMEOUT(isStopped(pid), KorvelTest::kWaitMs);
            permitWrites(1 << 30);
            DebugLog::setStallLimitMsForTest(2000);
            stopped.restart();
            QTRY_VERIFY_WITH_TIMEOUT(stopped.elapsed() > DebugLog::stallLimitMs(), KorvelTest::kWaitMs);
            for (int i = sent; i < sent + late; ++i)
                qDebug().noquote() << QStringLiteral("line %1%2").arg(i).arg(tail);
        }
        QCOMPARE(::kill(pid, SIGCONT), 0);
        // It writes what it holds, and ends.
        QTRY_COMPARE_WITH_TIMEOUT(writerOf(target), pid_t(0), KorvelTest::kWaitMs);
        QVERIFY(err.seek(0));
        const QString said = QString::fromUtf8(err.readAll());
        const QRegularExpressionMatch told =
            QRegularExpression("run log: " + QRegularExpression::escape(path)
                               + " wrote nothing for 2 s; (\\d+) lines not written, (\\d+) of them "
                                 "dropped when the queue was full(; the (line|\\d+ lines) before them "
                                 "(is|are) written once the disk answers)?\n")
                .match(said);
        QVERIFY2(told.hasMatch(), qPrintable(said.right(300)));
        const int lost = told.captured(1).toInt();
        QCOMPARE(told.captured(2).toInt(), late);
        const QStringList lines = fileLines(path);
        QVERIFY(!lines.isEmpty());
        QCOMPARE(lines.first(), QString("[debug] before"));
        for (int i = 1; i < lines.size(); ++i)
            QCOMPARE(lines.at(i), QStringLiteral("[debug] line %1%2").arg(i - 1).arg(tail));
        QCOMPARE(lines.size() - 1 + lost, sent + late);
        QCOMPARE(!told.captured(3).isEmpty(), handedOver);
    }

    // The disk fills up within a batch: the lines written whole before it
    // are in the file, the rest are counted lost at the exit; written by
    // the writer process, or by the program itself where there is none.
    void countsExactWhenTheDiskIsFull_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::newRow("korvel-runlog") << writerProgram();
        QTest::newRow("the program itself") << QString();
    }
    void countsExactWhenTheDiskIsFull()
    {
        QFETCH(QString, writer);
        const QString path = m_dir.path() + "/full-" + QTest::currentDataTag() + ".log";
        QProcess child;
        startProbe(child, {"full", path, "301"}, writer);
        QVERIFY(child.waitForFinished(KorvelTest::kWaitMs));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        const QString err = QString::fromUtf8(child.readAllStandardError());
        const QRegularExpressionMatch told =
            QRegularExpression("run log: (\\d+) lines could not be written to "
                               + QRegularExpression::escape(path) + ": File too large\n")
                .match(err);
        QVERIFY2(told.hasMatch(), qPrintable(err.right(300)));
        const QByteArray bytes = KorvelTest::fileBytes(path);
        QCOMPARE(bytes.size(), 301);
        const QStringList whole = QString::fromUtf8(bytes.left(bytes.lastIndexOf('\n'))).split('\n');
        QCOMPARE(whole, numbered("line", 0, whole.size()));
        QCOMPARE(whole.size() + told.captured(1).toInt(), 51);
    }

    void sameSecondKeepsEarlierLog()
    {
        const QString path = m_dir.path() + "/2026-01-01_10-00-00.log";
        {
            DebugLog first(path);
            qDebug() << "first run";
        }
        QString second;
        {
            DebugLog log(path);
            second = log.fileName();
            qDebug() << "second run";
        }
        QCOMPARE(second, m_dir.path() + "/2026-01-01_10-00-00_1.log");
        QCOMPARE(fileLines(path), QStringList{"[debug] first run"});
        QCOMPARE(fileLines(second), QStringList{"[debug] second run"});
    }

    void unwritableFolderIsReported()
    {
        KorvelTest::PromptScript script;
        QFile blocker(m_dir.path() + "/blocker");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString path = m_dir.path() + "/blocker/logs/x.log";
        {
            DebugLog log(path);
            qDebug() << "goes nowhere";
        }
        const QString told = script.texts().join("|"), why = "\n\nThe program runs without a run log: its lines go to the console only.";
        QVERIFY2(told.startsWith("Creating dir failed!\n" + m_dir.path() + "/blocker/logs\n") && told.endsWith(why), qPrintable(told));
        QCOMPARE(script.requests().first().title, QString());
        QCOMPARE(script.requests().first().iconPath, QString(":/icons/80/warning"));
    }

    // A program quits while the mount of its run log hangs (its FUSE driver
    // stopped, so every call there waits): it ends once the log's stall
    // limit has passed, and says what was not written, though the mount
    // answers no call. Also while it is starting, before its writer
    // process took the file: it holds nothing there meanwhile.
    void exitWhileTheLogsMountHangs_data()
    {
        QTest::addColumn<bool>("starting");
        QTest::newRow("the writer holds the file") << false;
        QTest::newRow("while the program starts") << true;
    }
    void exitWhileTheLogsMountHangs()
    {
        QFETCH(bool, starting);
        KorvelTest::ExfatMount mount(QStringLiteral("64M"));
        if (mount.path().isEmpty())
            QSKIP(qPrintable(mount.reason()));
        const pid_t driver = fuseDriver(mount.path());
        QVERIFY(driver > 0);
        const QString path = mount.path() + "/run.log";
        QProcess child;
        startProbe(child, starting ? QStringList{"wait", path, "2000", "starting"} : QStringList{"wait", path, "2000"});
        QVERIFY(child.waitForReadyRead(KorvelTest::kWaitMs));
        QCOMPARE(child.readLine(), QByteArray("ready\n"));
        const QString target = QFileInfo(path).canonicalFilePath();
        if (starting) {
            QCOMPARE(writerOf(target), pid_t(0));
            QCOMPARE(fileLines(path).size(), 0);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(writerOf(target) > 0, KorvelTest::kWaitMs);
        }
        QVERIFY(::kill(driver, SIGSTOP) == 0);
        QVERIFY2(endsWhileStopped(child, driver, "quit\n"),
                 "the program did not end while the mount of its run log hung");
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        const QString err = QString::fromUtf8(child.readAllStandardError());
        const QRegularExpressionMatch told =
            QRegularExpression("run log: " + QRegularExpression::escape(path)
                               + " wrote nothing for 2 s; (\\d+) lines not written(; the (line|\\d+ "
                                 "lines) before them (is|are) written once the disk answers)?\n")
                .match(err);
        QVERIFY2(told.hasMatch(), qPrintable(err.right(300)));
        // Once the mount answers again, its writer writes what it was handed
        // and ends: each line is in the file or was counted lost.
        QTRY_COMPARE_WITH_TIMEOUT(writerOf(target), pid_t(0), KorvelTest::kWaitMs);
        const QStringList sent = QStringList{"[debug] open"} + numbered("line", 0, 50)
                                 << "[warning] careful \"text\"";
        const QStringList lines = fileLines(path);
        QCOMPARE(lines, sent.mid(0, lines.size()));
        QCOMPARE(lines.size() + told.captured(1).toInt(), sent.size());
    }

    // A program that dies by a signal while it starts, before its writer
    // process: its lines are in the file all the same, each once, also where
    // the writer process had taken them over just before.
    void crashWhileTheProgramStarts_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("signal");
        QTest::newRow("abort") << "abort" << SIGABRT;
        QTest::newRow("a fault") << "segv" << SIGSEGV;
        QTest::newRow("killed") << "term" << SIGTERM;
        QTest::newRow("after the writer took over") << "taken" << SIGABRT;
    }
    void crashWhileTheProgramStarts()
    {
        QFETCH(QString, how);
        QFETCH(int, signal);
        const QString path = m_dir.path() + "/crash-" + how + ".log";
        QProcess child;
        startProbe(child, {"crash", path, how});
        QVERIFY(child.waitForReadyRead(KorvelTest::kWaitMs));
        QCOMPARE(child.readLine(), QByteArray("ready\n"));
        child.write("go\n");
        if (how == "term") {
            QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine() || child.state() == QProcess::NotRunning,
                                     KorvelTest::kWaitMs);
            QCOMPARE(child.readLine(), QByteArray("sent\n"));
            QCOMPARE(fileLines(path).size(), 0);
            QCOMPARE(::kill(pid_t(child.processId()), SIGTERM), 0);
        }
        QVERIFY(child.waitForFinished(KorvelTest::kWaitMs));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QCOMPARE(child.exitCode(), signal);
        const QStringList sent = QStringList{"[debug] open"} + numbered("line", 0, 50)
                                 << "[warning] careful \"text\"";
        QCOMPARE(fileLines(path), sent);
    }

    // A crash while the program starts and the log's mount answers no call:
    // the program still ends, and its lines land once the mount answers.
    void crashWhileTheLogsMountHangs()
    {
        KorvelTest::ExfatMount mount(QStringLiteral("64M"));
        if (mount.path().isEmpty())
            QSKIP(qPrintable(mount.reason()));
        const pid_t driver = fuseDriver(mount.path());
        QVERIFY(driver > 0);
        const QString path = mount.path() + "/run.log";
        QProcess child;
        startProbe(child, {"crash", path, "abort", "2000"});
        QVERIFY(child.waitForReadyRead(KorvelTest::kWaitMs));
        QCOMPARE(child.readLine(), QByteArray("ready\n"));
        QVERIFY(::kill(driver, SIGSTOP) == 0);
        QVERIFY2(endsWhileStopped(child, driver, "go\n"),
                 "the program did not end while the mount of its run log hung");
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        const QStringList sent = QStringList{"[debug] open"} + numbered("line", 0, 50)
                                 << "[warning] careful \"text\"";
        QTRY_COMPARE_WITH_TIMEOUT(fileLines(path), sent, KorvelTest::kWaitMs);
    }

    // While the program starts, no writer process is started and nothing is
    // written: the lines wait in the program, also past the stall limit,
    // until it says it is up (or the latest start passed). Then the writer
    // process writes them, and those logged meanwhile on another thread, in
    // order, each once.
    void linesOfTheStartWaitForTheWriter_data()
    {
        QTest::addColumn<bool>("asked");
        QTest::newRow("the program is up") << true;
        QTest::newRow("the latest start passed") << false;
    }
    void linesOfTheStartWaitForTheWriter()
    {
        QFETCH(bool, asked);
        const QString path = m_dir.path() + "/start-" + QTest::currentDataTag() + ".log";
        const int stall = DebugLog::stallLimitMs();
        DebugLog::setLatestWriterStartMsForTest(asked ? 24 * 3600 * 1000 : 1500);
        const auto restore = qScopeGuard([stall] {
            DebugLog::setStallLimitMsForTest(stall);
            DebugLog::setLatestWriterStartMsForTest(0);
        });
        QTemporaryFile err;
        QVERIFY(err.open());
        {
            StderrTo capture(err.handle());
            DebugLog log(path);
            const QString target = QFileInfo(path).canonicalFilePath();
            QElapsedTimer held;
            held.start();
            for (int i = 0; i < 1000; ++i)
                qDebug() << "early" << i;
            if (asked) {
                QCOMPARE(fileLines(path).size(), 0);
                QCOMPARE(writerOf(target), pid_t(0));
                // Waiting for the start is no stall: nothing is dropped.
                DebugLog::setStallLimitMsForTest(500);
                QTRY_VERIFY_WITH_TIMEOUT(held.elapsed() > 2 * DebugLog::stallLimitMs(), KorvelTest::kWaitMs);
                QCOMPARE(writerOf(target), pid_t(0));
            }
            qDebug() << "early" << 1000;
            DebugLog::setStallLimitMsForTest(stall);
            QThread *other = QThread::create([] {
                for (int i = 0; i < 2000; ++i)
                    qDebug() << "meanwhile" << i;
            });
            other->start();
            if (asked)
                log.startWriter();
            QTRY_VERIFY_WITH_TIMEOUT(writerOf(target) > 0, KorvelTest::kWaitMs);
            QVERIFY(other->wait(KorvelTest::kWaitMs));
            delete other;
            qDebug() << "late";
        }
        QCOMPARE(fileLines(path), numbered("early", 0, 1001) + numbered("meanwhile", 0, 2000) << "[debug] late");
        QVERIFY(err.seek(0));
        const QByteArray said = err.readAll();
        QVERIFY2(!said.contains("run log:") && !said.contains("cannot be started"), said.right(300).constData());
    }

    // The writer process is started by the log's thread while the program
    // goes on: what is logged before it is up waits in the program, and the
    // writer process writes all of it, in order.
    void linesBeforeTheWriterStarts()
    {
        const QString path = m_dir.path() + "/unstarted.log";
        setGateShut(true);
        DebugLog::setBeforeStartForTest(gatedWrite);
        const auto restore = qScopeGuard([] {
            setGateShut(false);
            DebugLog::setBeforeStartForTest(nullptr);
        });
        QTemporaryFile err;
        QVERIFY(err.open());
        {
            StderrTo capture(err.handle());
            DebugLog log(path);
            for (int i = 0; i < 2000; ++i)
                qDebug() << "early" << i;
            const QString target = QFileInfo(path).canonicalFilePath();
            QCOMPARE(fileLines(path).size(), 0);
            QCOMPARE(writerOf(target), pid_t(0));
            setGateShut(false);
            QTRY_VERIFY_WITH_TIMEOUT(writerOf(target) > 0, KorvelTest::kWaitMs);
            qDebug() << "late";
        }
        QCOMPARE(fileLines(path), numbered("early", 0, 2000) << "[debug] late");
        QVERIFY(err.seek(0));
        const QByteArray said = err.readAll();
        QVERIFY2(!said.contains("run log:") && !said.contains("cannot be started"), said.right(300).constData());
    }

    // Held: the writer process is stopped while the program logs its lines
    // and goes on after, within the stall limit; the fatal line waits for
    // every line before it. Unstarted: the writer process is not started
    // yet when the program logs its lines and ends by a fatal one.
    void consoleEchoAndFatalLine_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("crashes");
        QTest::addColumn<QString>("hold");
        QTest::newRow("normal") << "normal" << false << QString();
        QTest::newRow("fatal") << "fatal" << true << QString();
        QTest::newRow("fatal, the writer held back") << "fatal" << true << "held";
        QTest::newRow("fatal before the writer started") << "fatal" << true << "unstarted";
        // Not said to be up: the log's end, or the fatal line, starts the
        // writer process, and every line waited for it.
        QTest::newRow("normal while the program starts") << "normal" << false << "starting";
        QTest::newRow("fatal while the program starts") << "fatal" << true << "starting";
    }
    void consoleEchoAndFatalLine()
    {
        QFETCH(QString, mode);
        QFETCH(bool, crashes);
        QFETCH(QString, hold);
        const bool held = hold == "held";
        const QString path = m_dir.path() + "/child-" + mode + "-" + hold + ".log";
        QProcess child;
        startProbe(child, hold.isEmpty() ? QStringList{mode, path} : QStringList{mode, path, hold});
        if (hold == "unstarted") {
            QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine() || child.state() == QProcess::NotRunning,
                                     KorvelTest::kWaitMs);
            QCOMPARE(child.readLine(), QByteArray("sent\n"));
            // Every line waits in the program, the fatal one with them.
            QCOMPARE(fileLines(path).size(), 0);
            QCOMPARE(writerOf(QFileInfo(path).canonicalFilePath()), pid_t(0));
            QCOMPARE(child.state(), QProcess::Running);
            child.write("go\n");
        }
        if (held) {
            QVERIFY(child.waitForReadyRead(KorvelTest::kWaitMs));
            QCOMPARE(child.readLine(), QByteArray("ready\n"));
            // Started by the log's thread, a moment after the log opened.
            pid_t pid = 0;
            QTRY_VERIFY_WITH_TIMEOUT((pid = writerOf(QFileInfo(path).canonicalFilePath())) > 0,
                                     KorvelTest::kWaitMs);
            const auto goOn = qScopeGuard([pid] { ::kill(pid, SIGCONT); });
            QCOMPARE(::kill(pid, SIGSTOP), 0);
            QTRY_VERIFY_WITH_TIMEOUT(isStopped(pid), KorvelTest::kWaitMs);
            child.write("go\n");
            QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine() || child.state() == QProcess::NotRunning,
                                     KorvelTest::kWaitMs);
            QCOMPARE(child.readLine(), QByteArray("sent\n"));
        }
        QVERIFY(child.waitForFinished(KorvelTest::kWaitMs));
        QCOMPARE(child.exitStatus() == QProcess::CrashExit, crashes);
        const QString err = QString::fromUtf8(child.readAllStandardError());
        QVERIFY2(err.contains("\"[warning] careful \\\"text\\\"\""), qPrintable(err.right(300)));
        QVERIFY(!err.contains("info is not logged"));

        const int n = crashes ? 20000 : 50;
        const QStringList lines = fileLines(path);
        QStringList expected = numbered("line", 0, n) << "[warning] careful \"text\"";
        if (crashes)
            expected << "[fatal] fatal end 7";
        QCOMPARE(lines.size(), expected.size());
        QCOMPARE(lines, expected);
    }
};

QLoggingCategory::CategoryFilter TestDebugLog::s_previousFilter = nullptr;

KORVEL_TEST_MAIN(TestDebugLog)
#include "test_debuglog.moc"
