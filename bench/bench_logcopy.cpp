// The log copy (LogCopy::copyLog) of a 200 MB log folder into a workspace's
// logs folder while two other processes write large files on the same file
// system, against `cp -r` of the same folder followed by an fsync of each
// copied file and of the new folder. The log copy leaves the log whole or
// absent after a power cut and should cost no more than that (at most
// 1.3x); a sync of the whole file system would wait for the other
// processes' data too. The same without the writers shows the copy alone.
// The two sides alternate which goes first; medians count. A third line,
// cp -r + `sync -f`, shows what waiting for the writers' data would cost.
//
//   bench_logcopy [folder] [runs]   (about 2.5 GB free; works in a folder of
//                                     its own in folder, default the temp
//                                     folder; 15 runs: the copies take a
//                                     fraction of a second, so fewer runs
//                                     leave the medians to chance)
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "database/flightbook/logcopy.h"
#include "benchstats.h"

namespace {

constexpr qint64 MB = 1000 * 1000;

void quiet(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", qPrintable(msg));
}

// Incompressible bytes, written in blocks and synced, so the runs start
// from a source that is on the disk.
void writeRandom(const QString &path, qint64 bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    QByteArray block(1 << 20, Qt::Uninitialized);
    while (bytes > 0) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        const qint64 n = qMin<qint64>(bytes, block.size());
        f.write(block.constData(), n);
        bytes -= n;
    }
    f.flush();
    ::fsync(f.handle());
}

bool fsyncPath(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// cp -r, then each copied file, the new folder and the one it is in synced
// (or the whole file system, which waits for the other writers' data too).
bool copyAndSync(const QString &source, const QString &target, bool wholeFileSystem = false)
{
    if (QProcess::execute("cp", {"-r", source, target}) != 0)
        return false;
    if (wholeFileSystem)
        return QProcess::execute("sync", {"-f", target}) == 0;
    bool ok = true;
    const QDir dir(target);
    for (const QString &name : dir.entryList(QDir::Files))
        ok = fsyncPath(dir.filePath(name)) && ok;
    return fsyncPath(target) && fsyncPath(QFileInfo(target).absolutePath()) && ok;
}

// Two processes writing files of 256 MB one after the other, never synced,
// each keeping its last two, until stop().
class Writers {
public:
    explicit Writers(const QString &folder) : m_folder(folder)
    {
        for (int i = 0; i < 2; ++i) {
            auto *p = new QProcess;
            p->start("sh", {"-c",
                            "trap 'kill $! 2>/dev/null; exit 0' TERM; i=0; while :; do "
                            "rm -f \"$1.$((i % 2))\"; "
                            "dd if=/dev/zero of=\"$1.$((i % 2))\" bs=1M count=256 status=none & wait $!; "
                            "i=$((i + 1)); done",
                            "writer", QStringLiteral("%1/writer%2").arg(folder).arg(i)});
            if (!p->waitForStarted())
                qFatal("the writers do not start");
            m_processes.push_back(p);
        }
    }
    ~Writers() { stop(); }
    void stop()
    {
        for (QProcess *p : m_processes) {
            p->terminate();
            p->waitForFinished();
            delete p;
        }
        m_processes.clear();
        for (const QString &name : QDir(m_folder).entryList({"writer*"}, QDir::Files))
            QFile::remove(m_folder + "/" + name);
    }

private:
    QString m_folder;
    std::vector<QProcess *> m_processes;
};

double seconds(const std::function<bool()> &fn)
{
    QElapsedTimer t;
    t.start();
    if (!fn())
        qFatal("a copy failed");
    return t.nsecsElapsed() / 1e9;
}

QByteArray load()
{
    QFile f("/proc/loadavg");
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray("?");
}

struct Medians {
    double ours, reference, wholeSync;
};

// Runs both sides `runs` times each, alternating which goes first; every
// copy is removed (untimed) before the next one.
Medians compare(const QString &source, const QString &logs, int runs)
{
    std::vector<double> ours, reference, wholeSync;
    int n = 0;
    const auto runOurs = [&] {
        const QString name = QStringLiteral("Run%1").arg(++n);
        ours.push_back(seconds([&] { return LogCopy::copyLog(source, logs, name).status == LogCopy::Result::Copied; }));
        QDir(logs + "/" + name).removeRecursively();
    };
    const auto runReference = [&] {
        const QString target = logs + QStringLiteral("/Copy%1").arg(++n);
        reference.push_back(seconds([&] { return copyAndSync(source, target); }));
        QDir(target).removeRecursively();
    };
    const auto runWholeSync = [&] {
        const QString target = logs + QStringLiteral("/Copy%1").arg(++n);
        wholeSync.push_back(seconds([&] { return copyAndSync(source, target, true); }));
        QDir(target).removeRecursively();
    };
    for (int i = 0; i < runs; ++i) {
        if (i % 2 == 0) {
            runOurs();
            runReference();
        } else {
            runReference();
            runOurs();
        }
        runWholeSync();
    }
    return {median(ours), median(reference), median(wholeSync)};
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quiet);
    // A folder of its own, removed at the end, in the given one.
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    QTemporaryDir tmp(folder.isEmpty() ? QString() : folder + "/bench_logcopy-XXXXXX");
    if (!tmp.isValid())
        qFatal("no work folder: %s", qPrintable(tmp.errorString()));
    const QString root = tmp.path();
    const int runs = argc > 2 ? qMax(1, atoi(argv[2])) : 15;
    const QString source = root + "/card/LOG0001", logs = root + "/workspace/logs";
    QDir().mkpath(source);
    QDir().mkpath(logs);

    // A log as the aircraft leaves it: its head, its records and two
    // recordings beside them.
    QFile info(source + "/KORVEL.IFO");
    if (!info.open(QIODevice::WriteOnly) || info.write("KorvelLogInfo\ntype=0\n") < 0)
        qFatal("cannot write the log");
    info.close();
    writeRandom(source + "/KORVEL.LOG", 120 * MB);
    writeRandom(source + "/CAMERA.BIN", 50 * MB);
    writeRandom(source + "/SENSOR.BIN", 30 * MB);

    std::printf("log copy of a 200 MB log folder (4 files) into %s, %d runs a side, medians\n",
                qPrintable(logs), runs);
    std::printf("load before: %s\n", load().constData());
    const Medians alone = compare(source, logs, qMax(3, runs / 2));
    Medians busy;
    {
        Writers writers(root);
        QThread::sleep(1);  // the writers under way
        busy = compare(source, logs, runs);
    }
    std::printf("load after:  %s\n", load().constData());
    std::printf("%-34s %10s %18s\n", "", "alone", "beside 2 writers");
    std::printf("%-34s %8.2f s %16.2f s\n", "LogCopy::copyLog", alone.ours, busy.ours);
    std::printf("%-34s %8.2f s %16.2f s\n", "cp -r + fsync of the copies", alone.reference, busy.reference);
    std::printf("%-34s %9.2fx %17.2fx   (target: at most 1.3x beside the writers)\n", "ratio",
                alone.ours / alone.reference, busy.ours / busy.reference);
    std::printf("%-34s %8.2f s %16.2f s   (not a target: what waiting for the others costs)\n",
                "cp -r + sync -f of the file system", alone.wholeSync, busy.wholeSync);
    return 0;
}
