// Start-up: time from launching the program to its shown main window,
// against a bare Qt widgets window (bench_barewindow) started the same way.
// The two alternate, each pair in the other order than the last; medians
// and their ratio are printed.
// With --writer: the program with its run log's writer (korvel-runlog)
// beside it, against the same program without one (a hard link of it in a
// folder of its own, where it writes its run log itself), alternating.
//
//   bench_startup [--writer] [runs]     (default 21 runs of each)
#include <QCoreApplication>
#include "benchstats.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <unistd.h>
#include <vector>

namespace {

// Milliseconds until the child printed "shown"; -1 when it did not.
double timeToShown(const QString &program, const QProcessEnvironment &env)
{
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    child.start(program, QStringList());
    double ms = -1;
    while (child.waitForReadyRead(30000)) {
        if (child.readAllStandardOutput().contains("shown")) {
            ms = clock.nsecsElapsed() / 1e6;
            break;
        }
    }
    if (!child.waitForFinished(30000)) {
        child.kill();
        child.waitForFinished();
    }
    return ms;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool writerPair = args.removeAll(QStringLiteral("--writer")) > 0;
    const int runs = !args.isEmpty() ? args.first().toInt() : 21;
    const QString bin = QCoreApplication::applicationDirPath();

    // A home without the introduction, every outside address off; the
    // first run goes through the first-run wizard and sets it up.
    QTemporaryDir home;
    const QString store = home.path() + "/.config/Brisolan Technologies/Korvel Tarvendel.conf";
    QDir().mkpath(QFileInfo(store).absolutePath());
    {
        QFile f(store);
        f.open(QIODevice::WriteOnly);
        f.write("[General]\nShowIntroAtStartUp=0\n");
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.path() + "/.config");
    env.insert("XDG_DATA_HOME", home.path() + "/.local/share");
    env.insert("XDG_CACHE_HOME", home.path() + "/.cache");
    env.insert("KORVEL_PROBE_URL", "off");
    env.insert("KORVEL_UPDATE_URL", "http://127.0.0.1:9/");
    env.insert("KORVEL_BENCH_SHOWN", "1");
    if (!env.contains("QT_QPA_PLATFORM"))
        env.insert("QT_QPA_PLATFORM", "offscreen");

    const QString program = bin + "/KorvelTarvendel";
    QString bare = bin + "/bench_barewindow";
    // The program without a writer beside it: the same file (a hard link,
    // so the same pages in the cache), in a folder without korvel-runlog.
    QTemporaryDir alone(bin + "/../bench_startup-XXXXXX");
    if (writerPair) {
        if (!QFileInfo(bin + "/korvel-runlog").isExecutable()) {
            QTextStream(stderr) << "no korvel-runlog beside " << program << "\n";
            return 1;
        }
        bare = alone.path() + "/KorvelTarvendel";
        if (::link(QFile::encodeName(program).constData(), QFile::encodeName(bare).constData()) != 0
            && !QFile::copy(program, bare)) {
            QTextStream(stderr) << "cannot place the program in " << alone.path() << "\n";
            return 1;
        }
    }
    QProcessEnvironment setup = env;
    setup.insert("KORVEL_TEST_AUTOANSWER", "finish");
    if (timeToShown(program, setup) < 0) {
        QTextStream(stderr) << "the program did not start in " << home.path() << "\n";
        return 1;
    }
    // One of each first, so both start from a warm file cache.
    timeToShown(program, env);
    timeToShown(bare, env);
    std::vector<double> p, b;
    // Pairs alternate which goes first, so that neither gains from what the
    // other left behind (a cache warmed, a core woken, a writer still ending).
    for (int i = 0; i < runs; ++i) {
        if (i % 2 == 0) {
            p.push_back(timeToShown(program, env));
            b.push_back(timeToShown(bare, env));
        } else {
            b.push_back(timeToShown(bare, env));
            p.push_back(timeToShown(program, env));
        }
    }
    QTextStream out(stdout);
    const double mp = median(p), mb = median(b);
    out << QString("platform %1, %2 runs each, medians\n").arg(env.value("QT_QPA_PLATFORM")).arg(runs);
    if (writerPair) {
        out << QString("with korvel-runlog beside it     %1 ms\n").arg(mp, 0, 'f', 1);
        out << QString("without it                       %1 ms\n").arg(mb, 0, 'f', 1);
    } else {
        out << QString("KorvelTarvendel to shown window  %1 ms\n").arg(mp, 0, 'f', 1);
        out << QString("bare Qt widgets window           %1 ms\n").arg(mb, 0, 'f', 1);
    }
    out << QString("ratio                            %1x\n").arg(mb > 0 ? mp / mb : 0, 0, 'f', 2);
    // Each pair ran back to back, under much the same load: the median of
    // their ratios is less moved by a load that changes over the run.
    std::vector<double> pairs;
    for (std::size_t i = 0; i < p.size(); ++i)
        if (p[i] > 0 && b[i] > 0)
            pairs.push_back(p[i] / b[i]);
    out << QString("median of the pairs' ratios      %1x\n").arg(median(pairs), 0, 'f', 3);
    return 0;
}
