// Child program for the run-log tests: logs through a DebugLog and then
// exits normally or by a fatal message. In the mode "wait" it says "ready"
// on standard output once its log is open and waits for a line on standard
// input before it logs its lines and quits (so its test can make the log's
// mount hang first); a third argument sets the stall limit in ms. In the
// mode "full" the third argument is the largest file the program and its
// writer may write (so the disk is full there); in the mode "fatal" a third
// argument "held" makes it say "ready" once its log is open and wait for a
// line on standard input before its lines (so its test can stop the writer
// process first), and say "sent" after them, before the fatal end; a third
// argument "unstarted" holds the start of the writer process until a line
// comes on standard input, and says "sent" after its lines. The writer
// process is started at once, as once a program is up; a last argument
// "starting" leaves it unstarted, as while a program starts, so the log's
// end or the fatal line starts it. In the mode "crash" the program is
// still starting: it says "ready" once its log is open, waits for a line on
// standard input, logs its lines and dies by the third argument: "abort",
// "segv" (a fault), "term" (it says "sent" and waits for its test's
// SIGTERM), or "taken" (aborts once the writer process, started, wrote every
// line); a fourth argument sets the stall limit in ms. The writer process is
// the one KORVEL_RUNLOG_WRITER names (none when unset).
#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

#include "core/debuglog.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const QByteArray mode = argv[1];
    const bool held = argc > 3 && mode == "fatal" && QByteArray(argv[3]) == "held";
    const bool unstarted = argc > 3 && mode == "fatal" && QByteArray(argv[3]) == "unstarted";
    const bool crash = argc > 3 && mode == "crash";
    const bool starting = crash || (argc > 3 && QByteArray(argv[argc - 1]) == "starting");
    if (argc > 3 && mode == "full") {
        // A write past the limit fails (EFBIG) instead of ending the process.
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{rlim_t(QByteArray(argv[3]).toLongLong()), RLIM_INFINITY};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 4;
    } else if (unstarted) {
        DebugLog::setBeforeStartForTest([] {
            char line[16];
            if (!fgets(line, sizeof line, stdin))
                std::exit(3);
        });
    } else if (crash) {
        if (argc > 4)
            DebugLog::setStallLimitMsForTest(QByteArray(argv[4]).toInt());
    } else if (argc > 3 && !held && QByteArray(argv[3]) != "starting") {
        DebugLog::setStallLimitMsForTest(QByteArray(argv[3]).toInt());
    }
    // Past any wait of its test: what starts the writer is the log's end or
    // the fatal line.
    DebugLog::setLatestWriterStartMsForTest(starting ? 24 * 3600 * 1000 : 0);
    DebugLog::setWriterProgram(qEnvironmentVariable("KORVEL_RUNLOG_WRITER"));
    DebugLog log(QString::fromLocal8Bit(argv[2]));
    if (mode == "wait" || held || crash) {
        if (!held)
            qDebug() << "open";
        fputs("ready\n", stdout);
        fflush(stdout);
        char line[16];
        if (!fgets(line, sizeof line, stdin))
            return 3;
    }
    // Before a fatal end the writer is kept busy, so the fatal line would be
    // lost if it were only queued.
    const int lines = mode == "fatal" ? 20000 : 50;
    for (int i = 0; i < lines; ++i)
        qDebug() << "line" << i;
    qWarning() << "careful" << QStringLiteral("text");
    qInfo() << "info is not logged";
    if (held || unstarted) {
        fputs("sent\n", stdout);
        fflush(stdout);
    }
    if (crash) {
        const QByteArray how = argv[3];
        if (how == "term") {
            fputs("sent\n", stdout);
            fflush(stdout);
            char line[16];
            if (!fgets(line, sizeof line, stdin))
                return 3;
        } else if (how == "taken") {
            log.startWriter();
            QFile file(log.fileName());
            while (!file.open(QIODevice::ReadOnly) || !file.readAll().endsWith("[warning] careful \"text\"\n")) {
                file.close();
                QThread::msleep(5);
            }
        } else if (how == "segv") {
            volatile int *nowhere = nullptr;
            *nowhere = 1;
        }
        std::abort();
    }
    if (mode == "fatal")
        qFatal("fatal end %d", 7);
    return 0;
}
