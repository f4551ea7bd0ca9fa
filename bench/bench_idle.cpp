// Idle cost: the program's main window, shown with one tab current, against
// a bare Qt widgets window (bench_barewindow stay) started the same way, and
// the flightbook, whose map is a web view, against a bare Qt web view too
// (bench_barewebview).
// Each tab idles twice: with no link, and after a link to a simulated V1
// aircraft went away (on the flight-plan tab after a flight was started and
// stopped). Each runs alone; its CPU time and that of the processes under
// it (user + system, from /proc) over the measured span is printed as CPU
// seconds per minute, with the ratio to the bare window's.
//
//   bench_idle [seconds] [tab...]   (default 60 per window and every tab;
//                                    a quick run: 10)
//   bench_idle [seconds] --runs n tab...
//                                   each tab n times with no link, each run
//                                   beside a run of the bare window: each
//                                   pair's figures, then the highest of the
//                                   tab's (an idle tab must stay low in every
//                                   run, not on average)
//   --probe (anywhere)              the internet check kept on, its address a
//                                   refused loopback port: the program offline
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTcpServer>
#include <QThread>

#include <unistd.h>

namespace {

// User plus system CPU seconds of each process so far, by process id: pid
// and every process under it (the web engine's, which the map pages start).
QHash<qint64, double> treeCpuSeconds(qint64 pid)
{
    struct Stat {
        qint64 parent;
        double seconds;
    };
    QHash<qint64, Stat> all;
    const double ticks = double(sysconf(_SC_CLK_TCK));
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 id = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile f(QStringLiteral("/proc/%1/stat").arg(id));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = f.readAll();
        // The name in brackets may hold spaces: the fields count from its end.
        const int close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (close < 0 || fields.size() < 13)
            continue;
        all.insert(id, {fields.at(1).toLongLong(), (fields.at(11).toDouble() + fields.at(12).toDouble()) / ticks});
    }
    QHash<qint64, double> tree;
    if (!all.contains(pid))
        return tree;
    tree.insert(pid, all.value(pid).seconds);
    for (bool grew = true; grew;) {
        grew = false;
        for (auto it = all.cbegin(); it != all.cend(); ++it)
            if (!tree.contains(it.key()) && tree.contains(it.value().parent)) {
                tree.insert(it.key(), it.value().seconds);
                grew = true;
            }
    }
    return tree;
}

// CPU seconds per minute of program args idling for seconds once it said
// "shown"; -1 when it did not.
double idleCost(const QString &program, const QStringList &args, const QProcessEnvironment &env,
                int seconds)
{
    QProcess child;
    child.setProcessEnvironment(env);
    child.setStandardErrorFile(QProcess::nullDevice());
    child.start(program, args);
    bool shown = false;
    while (!shown && child.waitForReadyRead(60000))
        shown = child.readAllStandardOutput().contains("shown");
    double cost = -1;
    if (shown) {
        // What the start left queued settles first.
        QThread::sleep(2);
        const QHash<qint64, double> before = treeCpuSeconds(child.processId());
        QElapsedTimer clock;
        clock.start();
        QThread::sleep(unsigned(seconds));
        const QHash<qint64, double> after = treeCpuSeconds(child.processId());
        const double span = clock.nsecsElapsed() / 1e9;
        // A process that began in the span counts whole; one that ended in
        // it is not seen (the web engine keeps its processes).
        if (!before.isEmpty() && after.contains(child.processId())) {
            double spent = 0;
            for (auto it = after.cbegin(); it != after.cend(); ++it)
                spent += it.value() - before.value(it.key(), 0);
            cost = spent * 60.0 / span;
        }
    }
    child.terminate();
    if (!child.waitForFinished(10000)) {
        child.kill();
        child.waitForFinished();
    }
    return cost;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    // Offline as in the field: the check on, every try refused at once.
    const bool probe = args.removeAll(QStringLiteral("--probe")) > 0;
    const int seconds = !args.isEmpty() ? args.first().toInt() : 60;
    const QString bin = QCoreApplication::applicationDirPath();

    // A home without the introduction, every outside address off; the
    // program's first-run wizard sets it up.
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
    if (probe) {
        // A port that was free a moment ago: nothing listens there.
        QTcpServer free;
        free.listen(QHostAddress::LocalHost);
        const quint16 port = free.serverPort();
        free.close();
        env.insert("KORVEL_PROBE_URL", QString("http://127.0.0.1:%1/").arg(port));
    } else {
        env.insert("KORVEL_PROBE_URL", "off");
    }
    env.insert("KORVEL_UPDATE_URL", "http://127.0.0.1:9/");
    // The map pages' scripts come from this machine too (refused at once).
    env.insert("KORVEL_OPENLAYERS_BASE", "http://127.0.0.1:9/openlayers/");
    env.insert("KORVEL_MAPBOX_GL_BASE", "http://127.0.0.1:9/mapbox-gl/");
    env.insert("KORVEL_MAPBOX_GEOCODER_BASE", "http://127.0.0.1:9/mapbox-gl-geocoder/");
    if (!env.contains("QT_QPA_PLATFORM"))
        env.insert("QT_QPA_PLATFORM", "offscreen");
    // The web engine refuses its sandbox to root (a build container).
    if (geteuid() == 0)
        env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    {
        QProcessEnvironment setup = env;
        setup.insert("KORVEL_BENCH_SHOWN", "1");
        setup.insert("KORVEL_TEST_AUTOANSWER", "finish");
        QProcess first;
        first.setProcessEnvironment(setup);
        first.setStandardErrorFile(QProcess::nullDevice());
        first.start(bin + "/KorvelTarvendel", QStringList());
        if (!first.waitForFinished(120000) || first.exitCode() != 0) {
            QTextStream(stderr) << "the program did not start in " << home.path() << "\n";
            return 1;
        }
    }

    QTextStream out(stdout);
    out << QString("platform %1, %2 s per window, CPU seconds per minute%3\n")
               .arg(env.value("QT_QPA_PLATFORM"))
               .arg(seconds)
               .arg(probe ? ", internet check on and refused (" + env.value("KORVEL_PROBE_URL") + ")" : QString());
    out.flush();
    QStringList tabs;
    int runs = 0;
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--runs") && i + 1 < args.size())
            runs = args.at(++i).toInt();
        else
            tabs << args.at(i);
    }
    if (runs > 0) {
        // Alternately, so that the machine's load falls on both alike.
        int failed = 0;
        for (const QString &tab : qAsConst(tabs)) {
            double highest = 0, highestBare = 0;
            for (int run = 1; run <= runs; ++run) {
                const double pairBare = idleCost(bin + "/bench_barewindow", {"stay"}, env, seconds);
                const double cost = idleCost(bin + "/bench_idlewindow", {tab}, env, seconds);
                if (cost < 0) {
                    out << QString("%1 tab, run %2: did not show\n").arg(tab).arg(run);
                    ++failed;
                    continue;
                }
                highest = qMax(highest, cost);
                highestBare = qMax(highestBare, pairBare);
                out << QString("%1 tab, no link, run %2 of %3: %4   bare window %5\n")
                           .arg(tab)
                           .arg(run, 2)
                           .arg(runs)
                           .arg(cost, 0, 'f', 3)
                           .arg(pairBare, 0, 'f', 3);
                out.flush();
            }
            out << QString("%1 tab, highest of %2 runs: %3   bare window's highest %4\n")
                       .arg(tab)
                       .arg(runs)
                       .arg(highest, 0, 'f', 3)
                       .arg(highestBare, 0, 'f', 3);
            out.flush();
        }
        return failed ? 1 : 0;
    }
    const double bare = idleCost(bin + "/bench_barewindow", {"stay"}, env, seconds);
    out << QString("bare Qt widgets window%1 %2\n").arg(QString(29, ' ')).arg(bare, 0, 'f', 3);
    out.flush();
    // The floor of the flightbook, whose map is a web view.
    const double bareWeb = idleCost(bin + "/bench_barewebview", {}, env, seconds);
    if (bareWeb < 0)
        out << "bare Qt web view: did not show\n";
    else
        out << QString("bare Qt web view%1 %2\n").arg(QString(35, ' ')).arg(bareWeb, 0, 'f', 3);
    out.flush();
    if (tabs.isEmpty())
        tabs = QStringList{"welcome", "flightplan", "database", "flightbook", "phototagger", "thermal",
                           "acilist"};
    int failed = 0;
    for (const QString &tab : qAsConst(tabs)) {
        for (const bool v1Gone : {false, true}) {
            QStringList args{tab};
            if (v1Gone)
                args << QStringLiteral("v1gone");
            const QString row = QString("%1 tab, %2").arg(tab, v1Gone ? "V1 link gone" : "no link");
            const double cost = idleCost(bin + "/bench_idlewindow", args, env, seconds);
            if (cost < 0) {
                out << QString("%1: did not show\n").arg(row);
                ++failed;
                continue;
            }
            // Under one clock tick the bare window's time reads 0: the
            // ratio is then taken against one tick over the span.
            const double floor = qMax(bare, 60.0 / double(sysconf(_SC_CLK_TCK)) / seconds);
            out << QString("KorvelTarvendel, %1 %2   ratio %3%4x")
                       .arg(row, -34)
                       .arg(cost, 0, 'f', 3)
                       .arg(bare > 0 ? "" : ">= ")
                       .arg(cost / floor, 0, 'f', 1);
            if (tab == QLatin1String("flightbook") && bareWeb > 0)
                out << QString(", %1x the bare web view").arg(cost / bareWeb, 0, 'f', 1);
            out << "\n";
            out.flush();
        }
    }
    return failed ? 1 : 0;
}
