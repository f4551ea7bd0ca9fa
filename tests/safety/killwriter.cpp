// Runs one writer of the safety rows and prints "step N" at each of its
// progress points, then "done 1" or "done 0" and what it reported. The kill
// test starts it in the test's own home (inherited through the environment)
// and kills it after a chosen line. With "prepare" it only prepares the
// work folder afresh (the exFAT test's runs on a local disk, in another home).
//     killwriter <row> <work folder> [prepare]
#include <QApplication>
#include <QLoggingCategory>

#include <cstdio>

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

int main(int argc, char **argv)
{
    KorvelTest::TestHome::keepAddressesLocal();
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    // As in the tests, so images carry the same resolution as theirs.
    QApplication::setAttribute(Qt::AA_Use96Dpi, true);
    QApplication app(argc, argv);
    KorvelTest::setApplicationIdentity();
    const bool prepare = argc == 4 && qstrcmp(argv[3], "prepare") == 0;
    const Safety::Row *row = argc == 3 || prepare ? Safety::row(QString::fromLocal8Bit(argv[1])) : nullptr;
    if (!row) {
        std::fprintf(stderr, "usage: killwriter <row> <work folder> [prepare]\n");
        return 2;
    }
    const QString work = QString::fromLocal8Bit(argv[2]);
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
