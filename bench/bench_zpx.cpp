// Exchange archive: export and import throughput against zip -r and unzip
// on the same data; the import of many small entries (photos of a project,
// plans, logs of one file) against unzip of the same archive followed by
// one sync of its file system (the import keeps every item whole or absent
// after a power cut, and should cost no more);
// the import of 2,000 one-file logs onto an exFAT stick through FUSE, where
// every file is synced before its name is taken, against unzip there
// followed by an fsync of every file it wrote (where exfat-fuse is installed
// and this runs as root; the stick is an image on a loop device);
// and the peak memory of one process per entry size (50 MB and 500 MB
// entries should need the same). Each import row runs the import in a child
// process, so its peak memory (VmHWM) is its own.
//
//   bench_zpx [work-folder] [--small] [--only <text>]
//     needs about 3 GB free; default: the temp folder; --small: the import
//     rows only; --only: the import rows whose name holds text (--only exFAT:
//     the stick's row alone)

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <QDirIterator>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "database/zpx/zpxexportthread.h"
#include "database/zpx/zpximportthread.h"
#include "support/exfatmount.h"

namespace {

constexpr qint64 MB = 1000 * 1000;
QString onlyRows;  // run only the import rows whose name holds this

ZPX::Places placesIn(const QString &root)
{
    ZPX::Places p{root + "/maps", root + "/plans", root + "/logs", root + "/projects"};
    for (const QString &d : {p.maps, p.plans, p.logs, p.projects})
        QDir().mkpath(d);
    return p;
}

// Incompressible bytes, written in blocks so the writer stays small.
void writeRandom(const QString &path, qint64 bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        std::abort();
    QByteArray block(1 << 20, Qt::Uninitialized);
    auto *words = reinterpret_cast<quint32 *>(block.data());
    while (bytes > 0) {
        const qint64 n = qMin<qint64>(bytes, block.size());
        QRandomGenerator::global()->fillRange(words, int((n + 3) / 4));
        f.write(block.constData(), n);
        bytes -= n;
    }
}

double seconds(const std::function<void()> &fn)
{
    QElapsedTimer t;
    t.start();
    fn();
    return t.nsecsElapsed() / 1e9;
}

bool exportProject(const ZPX::Places &places, const QString &project, const QString &archive)
{
    ZPXExportThread t(places);
    t.setData({}, {}, {}, {project});
    t.setFilename(archive);
    t.startExporting();
    t.wait();
    return t.result() == 1;
}

int importArchive(const ZPX::Places &places, const QString &archive)
{
    ZPXImportThread t(places);
    t.setFilename(archive);
    t.startImporting();
    t.wait();
    return t.importResult().size();
}

void run(const QString &program, const QStringList &args, const QString &cwd, int allowedCode = 0)
{
    QProcess p;
    p.setWorkingDirectory(cwd);
    p.start(program, args);
    if (!p.waitForFinished(-1) || (p.exitCode() != 0 && p.exitCode() != allowedCode)) {
        std::fprintf(stderr, "%s failed\n", qPrintable(program));
        std::exit(1);
    }
}

// The peak of this process's own memory: getrusage would report the
// parent's when that was larger, as the peak survives exec.
long peakKiB()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// One child process per measurement, so each peak belongs to one run.
long childPeak(const QStringList &args)
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), QStringList("--peak") + args);
    p.waitForFinished(-1);
    return QString::fromLatin1(p.readAllStandardOutput()).trimmed().toLong();
}

void compare(const QString &name, const QString &root, const std::function<void(const QString &)> &fill)
{
    const ZPX::Places from = placesIn(root + "/from");
    fill(from.projects + "/P");
    qint64 bytes = 0;
    for (const QFileInfo &fi : QDir(from.projects + "/P").entryInfoList(QDir::Files))
        bytes += fi.size();
    const QString archive = root + "/out.zpx";
    const QString zipFile = root + "/out.zip";
    const double tExport = seconds([&] {
        if (!exportProject(from, "P", archive))
            std::abort();
    });
    const double tZip = seconds([&] { run("zip", {"-r", "-q", zipFile, "P"}, from.projects); });
    const double tImport = seconds([&] { importArchive(placesIn(root + "/to"), archive); });
    const double tUnzip = seconds([&] { run("unzip", {"-q", zipFile, "-d", root + "/unzipped"}, root); });
    const double mb = double(bytes) / MB;
    std::printf("%-28s %8.0f MB  export %7.1f MB/s (zip -r %7.1f MB/s, ratio %.2f)  "
                "import %7.1f MB/s (unzip %7.1f MB/s, ratio %.2f)\n",
                qPrintable(name), mb, mb / tExport, mb / tZip, tZip / tExport, mb / tImport,
                mb / tUnzip, tUnzip / tImport);
    std::fflush(stdout);
    for (const char *d : {"from", "to", "unzipped"})
        QDir(root + "/" + d).removeRecursively();
    QFile::remove(archive);
    QFile::remove(zipFile);
}

// Everything written so far on the file system of folder reaches the disk,
// so no timed run pays for what came before it.
void settle(const QString &folder)
{
    run("sync", {"-f", folder}, folder);
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

// Syncs every file (or folder) below folder itself, one after the other,
// as a careful unpacker on a stick would.
void fsyncEach(const QString &folder, QDir::Filters kind)
{
    QDirIterator it(folder, kind | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const int fd = ::open(QFile::encodeName(it.next()).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0) {
            std::perror("fsync");
            std::exit(1);
        }
        ::close(fd);
    }
}

// Where a row's import and unzip write, and what makes unzip's files as
// safe as the import's there.
struct Onto {
    QString folder;         // empty: the work folder
    bool syncEach = false;  // each file synced itself (else one sync of the file system)
};

// One import row: the workspace folders filled by fill and exported as
// the lists give (maps, plans, logs, projects), then imported into an empty
// workspace by a child process, and the same archive unpacked by unzip (the
// head in front of the ZIP is only a warning to it) followed by one sync of
// its file system, or of every file it wrote; each three times,
// alternating, with the medians and the child's peak memory.
void importRow(const QString &name, const QString &root, const std::function<void(const ZPX::Places &)> &fill,
               const QList<QStringList> &lists, int lines, const Onto &onto = {})
{
    if (!name.contains(onlyRows))
        return;
    const ZPX::Places from = placesIn(root + "/from");
    fill(from);
    const QString archive = root + "/small.zpx";
    {
        ZPXExportThread t(from);
        t.setData(lists.value(0), lists.value(1), lists.value(2), lists.value(3));
        t.setFilename(archive);
        t.startExporting();
        t.wait();
        if (t.result() != 1)
            std::abort();
    }
    const QString target = onto.folder.isEmpty() ? root : onto.folder;
    QList<double> tImport, tUnzip, tSync, tFolders, peak;
    for (int round = 0; round < 3; ++round) {
        QDir(target + "/to").removeRecursively();
        QDir(target + "/unzipped").removeRecursively();
        settle(root);
        settle(target);
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {"--import", target + "/to", archive});
        child.waitForFinished(-1);
        const QStringList out = QString::fromLatin1(child.readAllStandardOutput()).split(' ');
        if (out.size() != 3 || out.at(2).trimmed().toInt() != lines) {
            std::fprintf(stderr, "import failed: %s\n", qPrintable(out.join(' ')));
            std::abort();
        }
        tImport << out.at(0).toDouble();
        peak << out.at(1).toDouble() / 1024.0;
        settle(target);
        double synced = 0;
        tUnzip << seconds([&] {
            run("unzip", {"-q", archive, "-d", target + "/unzipped"}, root, 1);
            synced = seconds([&] {
                if (onto.syncEach)
                    fsyncEach(target + "/unzipped", QDir::Files);
                else
                    settle(target + "/unzipped");
            });
        });
        tSync << synced;
        // What syncing each folder too would cost unzip's output, as where a
        // file's sync does not bring its name (on exFAT it does, and the
        // import syncs no log's folder).
        if (onto.syncEach)
            tFolders << seconds([&] { fsyncEach(target + "/unzipped", QDir::Dirs); });
    }
    const double a = median(tImport), b = median(tUnzip);
    std::printf("%-36s import %7.2f s, unzip + %s %7.2f s (the syncs %.2f s), ratio %5.2f, peak %6.1f MiB\n",
                qPrintable(name), a, onto.syncEach ? "fsync of each file" : "sync", b, median(tSync), a / b,
                median(peak));
    if (onto.syncEach) {
        const double c = b + median(tFolders);
        std::printf("%-36s against unzip + an fsync of each file and folder %7.2f s, ratio %5.2f\n", "", c, a / c);
    }
    std::fflush(stdout);
    for (const char *d : {"to", "unzipped"})
        QDir(target + "/" + d).removeRecursively();
    QDir(root + "/from").removeRecursively();
    QFile::remove(archive);
}

QStringList numbered(int count)
{
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << QString("f%1").arg(i, 5, 10, QChar('0'));
    return names;
}

// Logs of one 2 KB file each, under the given names.
std::function<void(const ZPX::Places &)> oneFileLogs(const QStringList &names)
{
    return [names](const ZPX::Places &p) {
        for (const QString &n : names) {
            QDir().mkpath(p.logs + "/" + n);
            writeRandom(p.logs + "/" + n + "/KORVEL.LOG", 2000);
        }
    };
}

// Logs onto a stick: exFAT through FUSE, where a sync of the file system
// does not reach the device and every file is synced itself. The archive
// stays on the local disk, as one brought on a laptop does.
void stickRow(const QString &root)
{
    const QString name = "2,000 one-file logs onto exFAT (FUSE)";
    if (!name.contains(onlyRows))
        return;
    KorvelTest::ExfatMount stick(QStringLiteral("1G"));
    if (stick.path().isEmpty()) {
        std::printf("%-36s skipped: %s\n", qPrintable(name), qPrintable(stick.reason()));
        return;
    }
    const QStringList logs = numbered(2000);
    importRow(name, root, oneFileLogs(logs), {{}, {}, logs, {}}, logs.size() + 1, {stick.path(), true});
}

void importRows(const QString &root)
{
    std::printf("Import into an empty workspace, medians of three\n");
    const QStringList logs = numbered(20000);
    importRow("20,000 logs of one 2 KB file", root, oneFileLogs(logs), {{}, {}, logs, {}}, logs.size() + 1);
    importRow("20,000 photos of 2 KB, one project", root, [&](const ZPX::Places &p) {
        QDir().mkpath(p.projects + "/P");
        for (const QString &n : numbered(20000))
            writeRandom(p.projects + "/P/" + n + ".jpg", 2000);
        writeRandom(p.projects + "/P/P.zpt", 2000);
    }, {{}, {}, {}, {"P"}}, 2);
    const QStringList plans = numbered(5000);
    importRow("5,000 flight plans of 2 KB", root, [&](const ZPX::Places &p) {
        for (const QString &n : plans)
            writeRandom(p.plans + "/" + n + ".zfp", 2000);
    }, {{}, plans, {}, {}}, plans.size() + 1);
    importRow("20 photos of 50 MB, one project", root, [&](const ZPX::Places &p) {
        QDir().mkpath(p.projects + "/P");
        for (const QString &n : numbered(20))
            writeRandom(p.projects + "/P/" + n + ".jpg", 50 * MB);
        writeRandom(p.projects + "/P/P.zpt", 2000);
    }, {{}, {}, {}, {"P"}}, 2);
    importRow("one log of 2,000 files of 20 KB", root, [&](const ZPX::Places &p) {
        QDir().mkpath(p.logs + "/L");
        for (const QString &n : numbered(1999))
            writeRandom(p.logs + "/L/" + n + ".bin", 20 * 1000);
        writeRandom(p.logs + "/L/KORVEL.LOG", 20 * 1000);
    }, {{}, {}, {"L"}, {}}, 2);
    stickRow(root);
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    if (args.value(1) == "--import") {
        // --import <root> <archive>: one import: its time, peak memory (KiB) and lines
        int lines = 0;
        const double t = seconds([&] { lines = importArchive(placesIn(args.value(2)), args.value(3)); });
        std::printf("%.3f %ld %d\n", t, peakKiB(), lines);
        return 0;
    }
    if (args.value(1) == "--peak") {
        // --peak export <root> <archive> | --peak import <root> <archive>
        const QString root = args.value(3), archive = args.value(4);
        if (args.value(2) == "export")
            exportProject(placesIn(root), "P", archive);
        else
            importArchive(placesIn(root), archive);
        std::printf("%ld\n", peakKiB());
        return 0;
    }

    const int only = args.indexOf("--only");
    if (only > 0) {
        onlyRows = args.value(only + 1);
        args.erase(args.begin() + only, args.begin() + qMin(only + 2, args.size()));
    }
    const bool smallOnly = args.removeAll("--small") > 0 || !onlyRows.isEmpty();
    QTemporaryDir tmp(args.size() > 1 ? args.at(1) + "/zpxbench-XXXXXX" : QString());
    if (!tmp.isValid())
        return 1;
    const QString root = tmp.path();
    if (smallOnly) {
        importRows(root);
        return 0;
    }
    std::printf("Exchange archive, deflate at the default level on both sides\n");
    compare("one incompressible file", root, [](const QString &folder) {
        QDir().mkpath(folder);
        writeRandom(folder + "/big.bin", 500 * MB);
    });
    compare("5,000 files of 100 KB", root, [](const QString &folder) {
        QDir().mkpath(folder);
        for (int i = 0; i < 5000; ++i)
            writeRandom(folder + QString("/f%1.bin").arg(i, 4, 10, QChar('0')), 100 * 1000);
    });

    std::printf("\n");
    importRows(root);

    std::printf("\nPeak RSS, one process per run\n");
    for (int size : {50, 500}) {
        const ZPX::Places from = placesIn(root + "/peak-from");
        QDir().mkpath(from.projects + "/P");
        writeRandom(from.projects + "/P/entry.bin", size * MB);
        const QString archive = root + "/peak.zpx";
        const long exportKiB = childPeak({"export", root + "/peak-from", archive});
        const long importKiB = childPeak({"import", root + "/peak-to", archive});
        std::printf("%4d MB entry: export %6.1f MiB, import %6.1f MiB\n", size,
                    exportKiB / 1024.0, importKiB / 1024.0);
        std::fflush(stdout);
        QDir(root + "/peak-from").removeRecursively();
        QDir(root + "/peak-to").removeRecursively();
        QFile::remove(archive);
    }
    return 0;
}
