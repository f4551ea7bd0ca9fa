// One save after one change, and one load of the whole file: the settings
// store against Qt's INI format (QSettings with IniFormat) on the same
// values in the same run, at 40 and 400 keys. The two alternate; medians
// and their ratio are printed. Last, a lock held by another copy for 5 s:
// what a change, a sync and a save each keep the window's thread (typical
// and longest; the goal is 100 ms).
//
//   bench_settings [saves]    (default 301 of each)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QThread>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <vector>

#include "settings/settingslock.h"
#include "settings/settingsstore.h"
#include "benchstats.h"

namespace {

// Values as the programs keep them: paths, numbers, flags.
QVariant valueOf(int i, int round)
{
    switch (i % 4) {
    case 0:
        return QStringLiteral("/home/user/KorvelTarvendel/folder%1/%2").arg(i).arg(round);
    case 1:
        return i * 7 + round;
    case 2:
        return 48.137171 + i * 0.001 + round;
    default:
        return (i + round) % 2 == 0;
    }
}

// A new time stamp on a file, so a reader that keeps what it read (Qt's
// does, per file) reads it again.
void touch(const QString &file, int round)
{
    const struct timespec times[2] = {{1700000000 + round, 0}, {1700000000 + round, 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0);
}

}  // namespace

// The other copy: holds the store's lock for the given milliseconds.
int holdLock(const QString &file, int ms)
{
    SettingsLock lock(file);
    while (lock.tryLock() != SettingsLock::State::Held)
        QThread::msleep(5);
    QTextStream(stdout) << "held" << Qt::endl;
    QThread::msleep(ulong(ms));
    lock.unlock();
    return 0;
}

// Calls on this thread while another process holds the lock.
bool heldLock(const QString &file, QTextStream &out)
{
    SettingsStore store(file);
    (void)store.load();
    store.setValue(QStringLiteral("before"), 1);
    if (!store.sync())
        return false;
    store.setAutoSave(true);
    QProcess holder;
    holder.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold"), file, QStringLiteral("5000")});
    if (!holder.waitForReadyRead(30000))
        return false;
    QElapsedTimer held;
    held.start();
    QMap<QString, std::vector<double>> calls;
    const auto timed = [&](const QString &what, const std::function<void()> &call) {
        QElapsedTimer clock;
        clock.start();
        call();
        calls[what].push_back(clock.nsecsElapsed() / 1e6);
    };
    for (int round = 1; held.elapsed() < 4000; ++round) {
        timed(QStringLiteral("change"), [&] { store.setValue(QStringLiteral("during"), round); });
        timed(QStringLiteral("sync"), [&] { (void)store.sync(); });
        timed(QStringLiteral("save"), [&] { (void)store.save(); });
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    for (auto it = calls.cbegin(); it != calls.cend(); ++it) {
        out << "lock held by another copy, " << it.key() << " on the window's thread: typically "
            << QString::number(median(it.value()), 'f', 3) << " ms, at most "
            << QString::number(*std::max_element(it.value().begin(), it.value().end()), 'f', 3) << " ms over "
            << it.value().size() << " calls (goal: 100 ms)\n";
    }
    out.flush();
    holder.waitForFinished(30000);
    return store.sync();
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--hold")
        return holdLock(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]).toInt());
    const int saves = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 301;
    QTemporaryDir dir;
    QTextStream out(stdout);
    for (const int keys : {40, 400}) {
        const QString storeFile = dir.filePath(QStringLiteral("store%1.settings").arg(keys));
        const QString iniFile = dir.filePath(QStringLiteral("store%1.ini").arg(keys));
        SettingsStore store(storeFile);
        (void)store.load();
        QSettings ini(iniFile, QSettings::IniFormat);
        for (int i = 0; i < keys; ++i) {
            const QString key = QStringLiteral("Group%1/Key%2").arg(i % 5).arg(i);
            store.setValue(key, valueOf(i, 0));
            ini.setValue(key, valueOf(i, 0));
        }
        if (!store.sync())
            return 1;
        ini.sync();
        std::vector<double> ours, qts;
        QElapsedTimer clock;
        for (int round = 1; round <= saves; ++round) {
            const int i = round % keys;
            const QString key = QStringLiteral("Group%1/Key%2").arg(i % 5).arg(i);
            clock.start();
            store.setValue(key, valueOf(i, round));
            if (!store.sync())
                return 1;
            ours.push_back(clock.nsecsElapsed() / 1e6);
            clock.start();
            ini.setValue(key, valueOf(i, round));
            ini.sync();
            qts.push_back(clock.nsecsElapsed() / 1e6);
        }
        const double a = median(ours), b = median(qts);
        out << keys << " keys, one save after one change: store " << QString::number(a, 'f', 3) << " ms, "
            << "QSettings IniFormat " << QString::number(b, 'f', 3) << " ms, ratio "
            << QString::number(a / b, 'f', 2) << "x\n";
        out.flush();
        // The whole file read into a new store, as a start does.
        std::vector<double> ourLoads, qtLoads;
        int read = 0;
        for (int round = 1; round <= saves; ++round) {
            touch(storeFile, round);
            touch(iniFile, round);
            clock.start();
            SettingsStore loaded(storeFile);
            (void)loaded.load();
            read += loaded.allKeys().size();
            ourLoads.push_back(clock.nsecsElapsed() / 1e6);
            clock.start();
            const QSettings qt(iniFile, QSettings::IniFormat);
            for (const QString &key : qt.allKeys())
                read += qt.value(key).isValid();
            qtLoads.push_back(clock.nsecsElapsed() / 1e6);
        }
        if (read != 2 * keys * saves)
            return 1;
        const double c = median(ourLoads), d = median(qtLoads);
        out << keys << " keys, one load of the whole file: store " << QString::number(c, 'f', 3) << " ms, "
            << "QSettings IniFormat " << QString::number(d, 'f', 3) << " ms, ratio "
            << QString::number(c / d, 'f', 2) << "x\n";
        out.flush();
    }
    return heldLock(dir.filePath(QStringLiteral("held.settings")), out) ? 0 : 1;
}
