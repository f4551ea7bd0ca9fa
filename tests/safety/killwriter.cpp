// Runs one writer of the safety rows and prints "step N" at each of its
// progress points, then "done 1" or "done 0" and what it reported. The kill
// test starts it in the test's own home (inherited through the environment)
// and kills it after a chosen line. With "prepare" it only prepares the
// work folder afresh (the exFAT test's runs on a local disk, in another home).
//     killwriter <row> <work folder> [prepare]
// With "serve" it starts once and forks a process for each run asked on its
// input, a line "<row>\t<work folder>[\tprepare]": that process prints "pid
// <its id>", then what a run of its own would; once it ended, the server
// prints "ended <status>". A kill test makes hundreds of runs, and each new
// program's loading and start was most of their processor time.
//     killwriter serve
#include <QApplication>
#include <QLoggingCategory>

#include <malloc.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "safety/writers.h"
#include "support/testkit.h"

#ifndef __has_feature
#define __has_feature(x) 0
#endif
#if defined(__SANITIZE_ADDRESS__) || __has_feature(address_sanitizer)
// AddressSanitizer keeps no stack of each allocation and release here: the
// kill tests start this program hundreds of times, and recording those
// stacks was a tenth of their processor time. Every access is still
// checked; a row's kills repeat exactly, so the stacks come back when it is
// run again with ASAN_OPTIONS=malloc_context_size=30.
extern "C" const char *__asan_default_options()
{
    return "malloc_context_size=0";
}
#endif

namespace {

// Serves runs until its input ends. Returns in each forked process with
// the run's arguments, as main() has them; the server itself exits here.
QStringList serve(pid_t test)
{
    // It goes with the test that started it, and its runs with it.
    (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != test)
        std::exit(1);
    const pid_t server = ::getpid();
    std::string line;
    for (int c; (c = std::getchar()) != EOF;) {
        if (c != '\n') {
            line += char(c);
            continue;
        }
        const QStringList args = QString::fromUtf8(line.data(), int(line.size())).split('\t');
        line.clear();
        // The run starts from the server's state as a new process would
        // from its start: nothing buffered, the free heap given back (pages
        // the run writes are then its own, not copies).
        std::fflush(stdout);
        ::malloc_trim(0);
        const pid_t child = ::fork();
        if (child == 0) {
            (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != server)
                ::_exit(127);
            std::printf("pid %d\n", int(::getpid()));
            std::fflush(stdout);
            return args;
        }
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child)
            std::printf("ended fork failed: %s\n", std::strerror(errno));
        else if (WIFSIGNALED(status))
            std::printf("ended signal %d\n", WTERMSIG(status));
        else
            std::printf("ended exit %d\n", WEXITSTATUS(status));
        std::fflush(stdout);
    }
    std::exit(0);
}

}  // namespace

int main(int argc, char **argv)
{
    const pid_t starter = ::getppid();
    KorvelTest::TestHome::keepAddressesLocal();
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    // As in the tests, so images carry the same resolution as theirs.
    QApplication::setAttribute(Qt::AA_Use96Dpi, true);
    QApplication app(argc, argv);
    KorvelTest::setApplicationIdentity();
    QStringList args = app.arguments().mid(1);
    if (args == QStringList{"serve"})
        args = serve(starter);
    const bool prepare = args.size() == 3 && args[2] == "prepare";
    const Safety::Row *row = args.size() == 2 || prepare ? Safety::row(args[0]) : nullptr;
    if (!row) {
        std::fprintf(stderr, "usage: killwriter <row> <work folder> [prepare] | killwriter serve\n");
        return 2;
    }
    const QString work = args[1];
    if (prepare) {
        Safety::prepareWork(*row, work);
        std::printf("prepared\n");
        return 0;
    }
    int step = 0;
    const Safety::Outcome o = row->run(work, [&step] {
        std::printf("step %d\n", ++step);
        std::fflush(stdout);
    });
    std::printf("done %d\n%s\n", o.success ? 1 : 0, qPrintable(o.message));
    std::fflush(stdout);
    return o.success ? 0 : 1;
}
