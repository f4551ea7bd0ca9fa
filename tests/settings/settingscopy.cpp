// A running copy of a program as far as its settings go, for the tests of
// copies sharing one store (and the table made by hand, copies_table.sh).
//
//   settingscopy <file> copy <id> <rounds> [lacks]
//       Each round sets "copy<id>/k<round>", removes "copy<id>/old<round>",
//       sets "shared" and saves; the last save as at exit. Prints what its
//       own memory lost ("memory lost <n> undone <n>"), the saves that waited
//       for another copy ("waited <n>") and "done". Exit 0 when every save
//       was written (one waiting for the lock is written later), else 1.
//   settingscopy <file> seed <copies> <rounds>
//       Writes the store the copies start from: "copy<c>/old<r>" for each.
//   settingscopy <file> count <copies> <rounds>
//       Prints what the copies' saves left in the file: "lost <n> of <m>
//       changes, undone <n> of <m> removals".
//   settingscopy <file> hold <seconds> [lacks]
//       Takes the store's lock, prints "held <t>", holds it, prints
//       "released <t>" and lets go (t: microseconds of the system's
//       monotonic clock, taken while it is held).
//   settingscopy <file> try <seconds ahead> [lacks] [ms]
//       With this process's clock that many seconds ahead of the one that
//       stamps the files (negative: behind), as on a share whose server's
//       clock differs: attempts at the lock for ms milliseconds (default:
//       one attempt), which print "held <ms it took>" or "busy: <holder>",
//       and lets go.
//   settingscopy <file> pause <where> <key> [lacks]
//       Sets <key> to 1 and saves, the save stopping this process (SIGSTOP)
//       at <where>: "locked" (its lock file made), "read" (the file read
//       again, its new one not begun), "written" (its new file written, not
//       yet given its name), "renaming" (just before the rename). Prints
//       "paused" there; once continued, "saved", "waiting" or "failed:
//       <reason>", then what it holds ("holds <key>=<value>,...") once its
//       save has ended.
//
// lacks: what the file system is made to lack and how the copy is seen
// (lacks.h): "none", "nolocks", "share", "pidns", "stale=<ms>", joined with
// commas.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <sys/syscall.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

#include "atomicfile/atomicfile.h"
#include "lacks.h"
#include "settings/settingslock.h"
#include "settings/settingsstore.h"

// This process's wall clock, moved by clockAhead seconds for every caller
// (the toolkit's and the door's alike); the file system's stamps are not.
namespace {
std::atomic<long> clockAhead{0};
}  // namespace

extern "C" int clock_gettime(clockid_t id, struct timespec *t) noexcept
{
    const int r = int(::syscall(SYS_clock_gettime, id, t));
    if (r == 0 && (id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE))
        t->tv_sec += clockAhead.load();
    return r;
}

extern "C" int gettimeofday(struct timeval *__restrict tv, void *__restrict) noexcept
{
    timespec t;
    const int r = clock_gettime(CLOCK_REALTIME, &t);
    if (r == 0) {
        tv->tv_sec = t.tv_sec;
        tv->tv_usec = t.tv_nsec / 1000;
    }
    return r;
}

extern "C" time_t time(time_t *out) noexcept
{
    timespec t;
    const time_t now = clock_gettime(CLOCK_REALTIME, &t) == 0 ? t.tv_sec : time_t(-1);
    if (out)
        *out = now;
    return now;
}

namespace {
long long now()
{
    timespec t;
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

// A save stopped at where until this process is continued (see above).
int pausedSave(const QString &file, const QString &where, const QString &key)
{
    // Once: a save that goes round again passes there again.
    std::atomic<bool> once{false};
    const auto pause = [&once] {
        if (once.exchange(true))
            return;
        std::printf("paused\n");
        std::fflush(stdout);
        ::raise(SIGSTOP);
    };
    SettingsStore store(file);
    (void)store.load();
    std::atomic<int> steps{0};
    SettingsStore::setStepHook([&] {
        const int n = ++steps;
        if ((where == "locked" && n == 1) || (where == "written" && n == 2))
            pause();
    });
    const QString temporary = QFileInfo(file).absolutePath() + "/." + QFileInfo(file).fileName() + ".korvel-tmp-";
    const QString target = QFileInfo(file).absoluteFilePath();
    AtomicFile::Steps::setHook([&](AtomicFile::Steps::Kind kind, const QString &path) {
        // Its temporary made under its name, or an unnamed one given it.
        const bool made = kind == AtomicFile::Steps::Kind::Create || kind == AtomicFile::Steps::Kind::Link;
        if ((where == "read" && made && path.startsWith(temporary))
            || (where == "renaming" && kind == AtomicFile::Steps::Kind::Rename && path == target))
            pause();
        return 0;
    });
    store.setValue(key, 1);
    QString error;
    bool waiting = false;
    bool saved = false;
    // Off the window's thread: waited for to its end.
    std::thread saver([&] { saved = store.sync(&error, &waiting); });
    saver.join();
    if (saved)
        std::printf("saved\n");
    else if (waiting)
        std::printf("waiting\n");
    else
        std::printf("failed: %s\n", qPrintable(error));
    std::fflush(stdout);
    SettingsStore::setStepHook(nullptr);
    AtomicFile::Steps::setHook(nullptr);
    while (store.isSavePending())
        QThread::msleep(10);
    QStringList held;
    const QVariantMap values = store.values();
    for (auto it = values.begin(); it != values.end(); ++it)
        held << it.key() + "=" + it.value().toString();
    std::printf("holds %s\n", qPrintable(held.join(',')));
    return 0;
}

// The time the test that started this copy has (korvel_test's
// KORVEL_TEST_TIMEOUT, in seconds); by hand, QtTest's default of 300 s.
int testTimeMs()
{
    const int seconds = qEnvironmentVariableIntValue("KORVEL_TEST_TIMEOUT");
    return (seconds > 0 ? seconds : 300) * 1000;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: settingscopy <file> copy <id> <rounds> [lacks] | seed|count <copies> <rounds> "
                             "| hold <seconds> [lacks]\n");
        return 2;
    }
    const QString file = args.at(1);
    const QString mode = args.at(2);
    const QString lacks = args.value(mode == "copy" || mode == "pause" ? 5 : 4, "none");
    simulateLacks(lacks);

    if (mode == "seed" || mode == "count") {
        const int copies = args.at(3).toInt(), rounds = args.value(4).toInt();
        SettingsStore store(file);
        (void)store.load();
        int lost = 0, undone = 0;
        for (int c = 0; c < copies; ++c) {
            for (int r = 0; r < rounds; ++r) {
                const QString own = QStringLiteral("copy%1/").arg(c);
                if (mode == "seed") {
                    store.setValue(own + QStringLiteral("old%1").arg(r), r);
                } else {
                    lost += store.value(own + QStringLiteral("k%1").arg(r)) != QVariant(r);
                    undone += store.contains(own + QStringLiteral("old%1").arg(r));
                }
            }
        }
        if (mode == "seed")
            return store.sync() ? 0 : 1;
        std::printf("lost %d of %d changes, undone %d of %d removals\n", lost, copies * rounds, undone,
                    copies * rounds);
        return 0;
    }
    if (mode == "try") {
        clockAhead = args.at(3).toLong();
        const int ms = args.value(5, "0").toInt();
        SettingsLock lock(file);
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            if (lock.tryLock() == SettingsLock::State::Held) {
                std::printf("held %lld\n", clock.elapsed());
                break;
            }
            if (clock.elapsed() >= ms) {
                std::printf("busy: %s\n", qPrintable(lock.holder()));
                break;
            }
            QThread::msleep(50);
        }
        return 0;
    }
    if (mode == "pause")
        return pausedSave(file, args.at(3), args.value(4));
    if (mode == "hold") {
        SettingsLock lock(file);
        while (lock.tryLock() != SettingsLock::State::Held)
            QThread::msleep(5);
        std::printf("held %lld\n", now());
        std::fflush(stdout);
        QThread::msleep(ulong(args.at(3).toInt()) * 1000);
        std::printf("released %lld\n", now());
        std::fflush(stdout);
        lock.unlock();
        return 0;
    }

    const QString id = args.at(3);
    const int rounds = args.value(4).toInt();
    const QString own = "copy" + id + "/";
    SettingsStore store(file);
    (void)store.load();
    int waited = 0;
    bool failed = false;
    for (int round = 0; round < rounds; ++round) {
        store.setValue(own + QStringLiteral("k%1").arg(round), round);
        store.remove(own + QStringLiteral("old%1").arg(round));
        store.setValue("shared", own + QString::number(round));
        QString error;
        bool waiting = false;
        if (!store.sync(&error, &waiting)) {
            if (!waiting) {
                std::printf("failed: %s\n", qPrintable(error));
                failed = true;
            }
            ++waited;
        }
    }
    // What this copy holds of its own: every key it set, none it removed.
    int lost = 0, undone = 0;
    for (int round = 0; round < rounds; ++round) {
        lost += store.value(own + QStringLiteral("k%1").arg(round)) != QVariant(round);
        undone += store.contains(own + QStringLiteral("old%1").arg(round));
    }
    // Its last save waits for the others' locks as long as the test may
    // take: a copy that loses the race to copies saving without pause for
    // longer than the program's own bound at exit is no lost value.
    const bool last = store.saveAtExit(testTimeMs());
    std::printf("memory lost %d undone %d\nwaited %d\n%s\n", lost, undone, waited, last ? "done" : "not saved at exit");
    return failed || !last ? 1 : 0;
}
