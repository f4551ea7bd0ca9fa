// Copying log folders into the workspace and packing them for sending,
// without windows but the pack's own. Archives are judged by unzip and
// zipinfo.
#include "atomicfile/atomicfile.h"
#include "database/flightbook/logcopy.h"
#include "database/flightbook/logexportprogress.h"
#include "database/flightbook/logpack.h"
#include "database/flightbook/logpackrun.h"
#include "core/drive/drivenotice.h"
#include "logfixtures.h"
#include "support/testkit.h"

#include <QProcess>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <QTemporaryDir>
#include <QtTest>

using namespace LogFixtures;

namespace {

void touch(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QStringList fileNames(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
}

// Output of an outside tool; "" when it failed.
QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(KorvelTest::kWaitMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Entry names of an archive (zipinfo -1), sorted.
QStringList entries(const QString& zip)
{
    QStringList names = run("zipinfo", {"-1", zip}).split('\n', Qt::SkipEmptyParts);
    names.sort();
    return names;
}

// On a stick without rename flags or hard links (simulated from here on), a
// copy of source into logs as "Flight" killed at the first step of this
// kind whose path ends with suffix.
bool copyKilledOnAStick(const QString& source, const QString& logs, AtomicFile::Steps::Kind at, const QString& suffix)
{
    AtomicFile::Simulation stick;
    stick.noRenameFlags = true;
    stick.noHardLinks = true;
    stick.noUnnamedFiles = true;
    stick.untrustedSync = true;
    AtomicFile::simulate(stick);
    if (!QDir().mkpath(logs))
        return false;
    const pid_t child = KorvelTest::forkChild();
    if (child == 0) {
        AtomicFile::Steps::setHook([&](AtomicFile::Steps::Kind kind, const QString& path) {
            if (kind == at && path.endsWith(suffix))
                ::_exit(0);
            return 0;
        });
        (void)LogCopy::copyLog(source, logs, "Flight");
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A log folder with a sub-folder and an extra file beside the log files.
// The logs folder of a workspace that is there; the copy makes it.
QString workspaceLogs(const QTemporaryDir& dir)
{
    QDir(dir.path()).mkdir("ws");
    return dir.filePath("ws/logs");
}

QString logWithExtras(const QString& folder)
{
    write(folder, sydney());
    touch(folder + "/notes.txt", "landed in the grass\n");
    touch(folder + "/sub/inner.txt", "not part of the log\n");
    return folder;
}

// Once the first file of the folder s_goneFrom is in the archive (the pack
// logs it on the window's thread before the next file is read), the other
// files of that folder go.
QString s_goneFrom;
QtMessageHandler s_handler = nullptr;
void removeTheRest(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QString folder = QFileInfo(s_goneFrom).fileName();
    if (!s_goneFrom.isEmpty() && message.contains("loglocation+name written") && message.contains(folder + "/")) {
        const QString kept = message.section(folder + "/", 1).section('"', 0, 0);
        for (const QFileInfo& f : QDir(s_goneFrom).entryInfoList(QDir::Files))
            if (f.fileName() != kept)
                QFile::remove(f.absoluteFilePath());
        s_goneFrom.clear();
    }
    s_handler(type, context, message);
}

} // namespace

class TestLogTransfer : public QObject
{
    Q_OBJECT

private slots:
    void copyNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("n");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("one log keeps the name") << "F" << 1 << 1 << QStringList{"F"};
        QTest::newRow("three from 1 count down") << "Flight" << 1 << 3 << QStringList{"Flight3", "Flight2", "Flight1"};
        QTest::newRow("start 9, no leading zeros") << "L" << 9 << 2 << QStringList{"L10", "L9"};
    }
    void copyNames()
    {
        QFETCH(QString, name);
        QFETCH(int, start);
        QFETCH(int, n);
        QFETCH(QStringList, names);
        QCOMPARE(LogCopy::names(name, start, n), names);
    }

    void copyLog()
    {
        QTemporaryDir dir;
        const QString source = logWithExtras(dir.filePath("card/LOG1"));
        const QString logs = dir.filePath("sd/logs");  // not there yet: made in the card's folder
        QVERIFY(QDir().mkpath(dir.filePath("sd")));

        LogCopy::Result r = LogCopy::copyLog(source, logs, "Flight");
        QCOMPARE(r.status, LogCopy::Result::Copied);
        QCOMPARE(r.target, QDir(logs).absoluteFilePath("Flight"));
        QCOMPARE(fileNames(r.target), (QStringList{"KORVEL.IFO", "KORVEL.LOG", "notes.txt"}));
        for (const QString& f : fileNames(r.target))
            QCOMPARE(readAll(r.target + "/" + f), readAll(source + "/" + f));

        // Refusals copy nothing and leave what is there.
        QCOMPARE(LogCopy::copyLog(source, logs, "").status, LogCopy::Result::EmptyName);
        touch(logs + "/Taken/keep.txt", "mine");
        QCOMPARE(LogCopy::copyLog(source, logs, "Taken").status, LogCopy::Result::NameTaken);
        QCOMPARE(fileNames(logs + "/Taken"), QStringList{"keep.txt"});
        QCOMPARE(fileNames(logs), (QStringList{"Flight", "Taken"}));
    }

    void copyFailures()
    {
        QTemporaryDir dir;
        const QString source = logWithExtras(dir.filePath("card/LOG1"));

        // "logs" is a file: the folder that cannot be made is named, with the reason.
        touch(dir.filePath("sd/logs"), "a file");
        const QString more = dir.filePath("sd/logs/more");
        LogCopy::Result r = LogCopy::copyLog(source, more, "Flight");
        QCOMPARE(r.status, LogCopy::Result::Failed);
        QCOMPARE(r.error, QString("The folder %1 could not be created. %1: %2 is not a folder")
                              .arg(more, dir.filePath("sd/logs")));
        QVERIFY(!QFile::exists("/Flight"));

        // The source went away after it was listed.
        const QString logs = workspaceLogs(dir);
        r = LogCopy::copyLog(dir.filePath("card/gone"), logs, "Flight");
        QCOMPARE(r.status, LogCopy::Result::Failed);
        QVERIFY(!QFileInfo::exists(logs + "/Flight"));

        // A file vanishes between listing and copying: reported by name, the
        // half-made folder is removed, and the name can be used again.
        QByteArray saved;
        r = LogCopy::copyLog(source, logs, "Flight", [&](const QFileInfo& file) {
            if (file.fileName() == "notes.txt") {
                saved = readAll(file.absoluteFilePath());
                QFile::remove(file.absoluteFilePath());
            }
        });
        QCOMPARE(r.status, LogCopy::Result::Failed);
        const QString notes = source + "/notes.txt";
        QCOMPARE(r.error, QString("The file %1 could not be copied. %2")
                              .arg(notes, AtomicFile::failureText(notes, QString::fromLocal8Bit(strerror(ENOENT)))));
        QVERIFY(!QFileInfo::exists(logs + "/Flight"));
        touch(notes, saved);

        // A file that cannot be read: named with the system's reason.
        {
            KorvelTest::FilePermissions permissions;
            QVERIFY(permissions.enforced());
            QVERIFY(QFile::setPermissions(notes, QFileDevice::WriteOwner));
            r = LogCopy::copyLog(source, logs, "Flight");
            QFile::setPermissions(notes, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
        QCOMPARE(r.status, LogCopy::Result::Failed);
        QCOMPARE(r.error, QString("The file %1 could not be copied. %2")
                              .arg(notes, AtomicFile::failureText(notes, QString::fromLocal8Bit(strerror(EACCES)))));
        QVERIFY(!QFileInfo::exists(logs + "/Flight"));
        QCOMPARE(LogCopy::copyLog(source, logs, "Flight").status, LogCopy::Result::Copied);
    }

    // What a killed copy left under the name (part of the log's files, some
    // cut off, and copy temporaries) is replaced by the whole log; anything
    // holding a file of its own, nothing at all, or the whole log keeps the name.
    void unfinishedCopyIsReplaced_data()
    {
        QTest::addColumn<QStringList>("present");  // name=bytes, "*" = the source's bytes
        QTest::addColumn<bool>("replaced");
        QTest::addColumn<bool>("syncFails");  // the folder's sync fails after the rename
        QTest::newRow("only the head file") << QStringList{"KORVEL.IFO=*"} << true << false;
        // The new log has its name: nothing is put back over it, and the copy
        // says it may not be on the drive.
        QTest::newRow("folder sync fails") << QStringList{"KORVEL.IFO=*"} << true << true;
        QTest::newRow("empty folder") << QStringList{} << false << false;
        QTest::newRow("records cut off") << QStringList{"KORVEL.IFO=*", "KORVEL.LOG=half"} << true << false;
        QTest::newRow("a copy's temporary") << QStringList{"KORVEL.LOG=*", "qt_temp.Ab12Cd=xyz"} << true << false;
        QTest::newRow("a file of its own") << QStringList{"KORVEL.IFO=*", "mine.txt=keep"} << false << false;
        QTest::newRow("records differ") << QStringList{"KORVEL.IFO=*", "KORVEL.LOG=other"} << false << false;
        QTest::newRow("the whole log") << QStringList{"KORVEL.IFO=*", "KORVEL.LOG=*", "notes.txt=*"} << false << false;
    }
    void unfinishedCopyIsReplaced()
    {
        QFETCH(QStringList, present);
        QFETCH(bool, replaced);
        QFETCH(bool, syncFails);
        QTemporaryDir dir;
        const QString source = write(dir.filePath("card/LOG1"), sydney());
        touch(source + "/notes.txt", "landed in the grass\n");
        const QString logs = workspaceLogs(dir);
        const QString target = logs + "/Flight";
        QVERIFY(QDir().mkpath(target));
        QHash<QString, QByteArray> before;
        for (const QString& entry : present) {
            const QString name = entry.section('=', 0, 0), text = entry.section('=', 1);
            const QByteArray whole = readAll(source + "/" + name);
            // "half": the first half of the source's file.
            const QByteArray bytes = text == "*"      ? whole
                                     : text == "half" ? whole.left(whole.size() / 2)
                                                      : text.toUtf8();
            touch(target + "/" + name, bytes);
            before.insert(name, bytes);
        }
        if (syncFails) {
            AtomicFile::Simulation lacks;
            lacks.nameSyncError = EIO;
            AtomicFile::simulate(lacks);
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Flight is in place, but its name may not survive"));
        }
        const LogCopy::Result r = LogCopy::copyLog(source, logs, "Flight");
        AtomicFile::simulate({});
        // A name left taken is told, with the folder; so is a copy that may
        // not be on the drive.
        if (syncFails)
            QCOMPARE(r.error, AtomicFile::unsureText(target, AtomicFile::systemReason(EIO)));
        else
            QVERIFY2(replaced ? r.error.isEmpty() : r.error.startsWith(target + ": "), qPrintable(r.error));
        QCOMPARE(r.status, replaced ? LogCopy::Result::Copied : LogCopy::Result::NameTaken);
        if (replaced) {
            QCOMPARE(fileNames(target), (QStringList{"KORVEL.IFO", "KORVEL.LOG", "notes.txt"}));
            for (const QString& f : fileNames(target))
                QCOMPARE(readAll(target + "/" + f), readAll(source + "/" + f));
        } else {
            QStringList names = before.keys();
            names.sort();
            QCOMPARE(fileNames(target), names);
            for (auto it = before.constBegin(); it != before.constEnd(); ++it)
                QCOMPARE(readAll(target + "/" + it.key()), it.value());
        }
        // Nothing hidden stays beside it.
        QCOMPARE(QDir(logs).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"Flight"});
    }

    // A copy killed between putting a half copy aside and its new folder's
    // rename: the half copy is back under its name and the next copy
    // replaces it.
    void halfCopyPutAsideComesBack()
    {
        QTemporaryDir dir;
        const QString source = write(dir.filePath("card/LOG1"), sydney());
        const QString logs = workspaceLogs(dir);
        const QString target = logs + "/Flight";
        touch(target + "/KORVEL.IFO", readAll(source + "/KORVEL.IFO"));
        const pid_t child = KorvelTest::forkChild();
        if (child == 0) {
            AtomicFile::Aside aside;
            ::_exit(aside.take(target) ? 0 : 1);  // as killed: never removed nor put back
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        QVERIFY(!QFileInfo::exists(target));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Flight was put back"));
        const LogCopy::Result r = LogCopy::copyLog(source, logs, "Flight");
        QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
        QCOMPARE(r.status, LogCopy::Result::Copied);
        QCOMPARE(fileNames(target), fileNames(source));
        QCOMPARE(QDir(logs).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"Flight"});
    }

    // On a stick without rename flags or hard links, a copy killed between
    // the reservation of the log's name and the rename over it: the next
    // copy of that log takes the name, never "name taken" for the empty
    // reservation.
    void killedCopyLeavesNoNameTaken()
    {
        QTemporaryDir dir;
        const QString source = write(dir.filePath("card/LOG1"), sydney());
        const QString logs = workspaceLogs(dir);
        const auto restore = qScopeGuard([] { AtomicFile::simulate({}); });
        QVERIFY(copyKilledOnAStick(source, logs, AtomicFile::Steps::Kind::Rename, "/Flight"));
        QVERIFY(QFileInfo(logs + "/Flight").isDir() && fileNames(logs + "/Flight").isEmpty());
        const LogCopy::Result r = LogCopy::copyLog(source, logs, "Flight");
        QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
        QCOMPARE(r.status, LogCopy::Result::Copied);
        QCOMPARE(fileNames(logs + "/Flight"), fileNames(source));
        QCOMPARE(QDir(logs).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"Flight"});
    }

    // The same copy killed while the reservation still holds its mark; the
    // user then puts a file into what looks like an empty Flight: the next
    // copy leaves the user's folder as the user made it, the door's mark
    // and record gone, and says why it copied nothing.
    void killedCopysMarkLeavesAFilledFolder()
    {
        QTemporaryDir dir;
        const QString source = write(dir.filePath("card/LOG1"), sydney());
        const QString logs = workspaceLogs(dir);
        const auto restore = qScopeGuard([] { AtomicFile::simulate({}); });
        QVERIFY(copyKilledOnAStick(source, logs, AtomicFile::Steps::Kind::Unlink, "/Flight/.korvel-reservation"));
        const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot;
        QCOMPARE(QDir(logs + "/Flight").entryList(all), QStringList{".korvel-reservation"});
        touch(logs + "/Flight/notes.txt", "the user's notes");
        AtomicFile::forgetRecentSweeps();
        const LogCopy::Result r = LogCopy::copyLog(source, logs, "Flight");
        QCOMPARE(r.status, LogCopy::Result::NameTaken);
        QVERIFY2(r.error == logs + "/Flight: a folder or file of that name is there: it is kept, and nothing is copied", qPrintable(r.error));
        QCOMPARE(QDir(logs + "/Flight").entryList(all), QStringList{"notes.txt"});
        QCOMPARE(readAll(logs + "/Flight/notes.txt"), QByteArray("the user's notes"));
        QCOMPARE(QDir(logs).entryList(all), QStringList{"Flight"});
    }

    void imageCountSkipsUnreadable()
    {
        QTemporaryDir dir;
        const QString a = write(dir.filePath("A"), sydney());
        touch(dir.filePath("B/KORVEL.IFO"), "not a log");
        QStringList unreadable;
        QCOMPARE(LogCopy::imageCount({a, dir.filePath("B"), a}, &unreadable), 4);
        QCOMPARE(unreadable, QStringList{"B"});
    }

    void zipFileName_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("used");
        QTest::newRow("no extension") << "/x/logs" << "/x/logs.zip";
        QTest::newRow("lower case") << "/x/logs.zip" << "/x/logs.zip";
        QTest::newRow("upper case kept") << "/x/LOGS.ZIP" << "/x/LOGS.ZIP";
        QTest::newRow("other extension") << "/x/logs.tar" << "/x/logs.tar.zip";
        QTest::newRow("zip inside the name") << "/x/logs.zipped" << "/x/logs.zipped.zip";
    }
    void zipFileName()
    {
        QFETCH(QString, typed);
        QFETCH(QString, used);
        QCOMPARE(LogPack::zipFileName(typed), used);
    }

    void packTwoLogs()
    {
        QTemporaryDir dir;
        const QString a = logWithExtras(dir.filePath("card/A"));
        const QString b = write(dir.filePath("card/sub/B"), sydney());
        const QString zip = dir.filePath("out/send.zip");
        QDir().mkpath(dir.filePath("out"));
        touch(zip, "an older archive that is replaced");

        QStringList steps;
        const LogPack::Result r = LogPack::pack({b, a}, zip, [&](LogPack::Step s, const QString& path) {
            steps << (s == LogPack::NextLog ? "log " : "file ") + QFileInfo(path).fileName();
            return true;
        });
        QVERIFY(r.complete());
        QCOMPARE(r.logsPacked, 2);
        QCOMPARE(steps.first(), QString("log B"));
        QCOMPARE(steps.filter("log ").size(), 2);
        QCOMPARE(steps.filter("file ").size(), 5);
        QCOMPARE(entries(zip), (QStringList{"A/KORVEL.IFO", "A/KORVEL.LOG", "A/notes.txt", "B/KORVEL.IFO",
                                            "B/KORVEL.LOG"}));
        QVERIFY(run("unzip", {"-tq", zip}).contains("No errors"));
        // Deflated, each entry byte for byte.
        const QString verbose = run("zipinfo", {zip});
        QCOMPARE(verbose.count(" defN "), 5);
        QCOMPARE(run("unzip", {"-p", zip, "A/notes.txt"}).toUtf8(), readAll(a + "/notes.txt"));
        QCOMPARE(run("unzip", {"-p", zip, "B/KORVEL.LOG"}).toUtf8(), readAll(b + "/KORVEL.LOG"));
        // Nothing left beside the archive.
        QCOMPARE(fileNames(dir.filePath("out")), QStringList{"send.zip"});
    }

    void packCancelAndMissingFiles()
    {
        QTemporaryDir dir;
        const QString a = write(dir.filePath("A"), sydney());
        const QString b = write(dir.filePath("B"), sydney());

        // Cancelled before the second log: a valid archive of the first.
        const QString cancelled = dir.filePath("cancel.zip");
        LogPack::Result r = LogPack::pack({a, b}, cancelled, [](LogPack::Step s, const QString& path) {
            return !(s == LogPack::NextLog && path.endsWith("/B"));
        });
        QVERIFY(r.created);
        QVERIFY(r.cancelled);
        QVERIFY(!r.complete());
        QCOMPARE(r.logsPacked, 1);
        QCOMPARE(entries(cancelled), (QStringList{"A/KORVEL.IFO", "A/KORVEL.LOG"}));
        QVERIFY(run("unzip", {"-tq", cancelled}).contains("No errors"));

        // A file gone after the folder was listed is named, not passed over.
        const QString partial = dir.filePath("partial.zip");
        r = LogPack::pack({a, b}, partial, [&](LogPack::Step s, const QString& path) {
            if (s == LogPack::NextFile && path == b + "/KORVEL.LOG")
                QFile::remove(path);
            return true;
        });
        QVERIFY(r.created);
        QVERIFY(!r.complete());
        QCOMPARE(r.leftOut, QStringList{"B/KORVEL.LOG"});
        QCOMPARE(entries(partial), (QStringList{"A/KORVEL.IFO", "A/KORVEL.LOG", "B/KORVEL.IFO"}));

        // The archive cannot be moved into place (a folder holds the name):
        // what was there stays, and nothing is left beside it.
        const QString taken = dir.filePath("out/taken.zip");
        touch(taken + "/keep.txt", "mine");
        r = LogPack::pack({a}, taken);
        QVERIFY(!r.created);
        QVERIFY(!r.error.isEmpty());
        QCOMPARE(readAll(taken + "/keep.txt"), QByteArray("mine"));
        QCOMPARE(fileNames(dir.filePath("out")), QStringList{"taken.zip"});

        // No folder to write into: an error, and no stray file.
        r = LogPack::pack({a}, dir.filePath("none/x.zip"));
        QVERIFY(!r.created);
        QVERIFY(!r.error.isEmpty());
        QVERIFY(!QFileInfo::exists(dir.filePath("none")));
    }

    // The pack's window, not modal, tells files gone after their folder was
    // listed once it ends, with no success box; the archive holds the rest.
    void packWindowNamesFilesGone()
    {
        QTemporaryDir dir;
        const QString a = write(dir.filePath("A"), sydney());
        const QString b = logWithExtras(dir.filePath("B"));
        const QString zip = dir.filePath("send.zip");
        KorvelTest::PromptScript prompts;
        s_goneFrom = b;
        s_handler = qInstallMessageHandler(removeTheRest);
        auto restore = qScopeGuard([] { qInstallMessageHandler(s_handler); });
        QPointer<LogExportProgress> window = LogPackRun::start(nullptr, {a, b}, zip);
        QVERIFY(window->isVisible() && !window->isModal());
        QCOMPARE(window->text(), QString("Packing files..."));
        // A notice (at most three lines) moves no button as it comes.
        const QPoint cancel = window->cancelButton()->mapToGlobal(QPoint());
        window->notice()->setText("The drive does not answer.\nFolder: /media/stick/a/very/long/path\nIt is looked at again.");
        window->notice()->show();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCOMPARE(window->cancelButton()->mapToGlobal(QPoint()), cancel);
        QVERIFY(KorvelTest::waitFor([&] { return !window; }));
        QVERIFY(s_goneFrom.isEmpty());
        QCOMPARE(prompts.requests().size(), 1);
        QCOMPARE(prompts.requests().at(0).title, QString("Files not packed"));
        // By the lines: the box names the archive too, whose temporary
        // folder's name may end in "B".
        QCOMPARE(prompts.requests().at(0).text.count("<br>B/"), 2);
        const QStringList packed = entries(zip);
        QCOMPARE(packed.size(), 3);
        QCOMPARE(packed.filter("A/"), (QStringList{"A/KORVEL.IFO", "A/KORVEL.LOG"}));
        QVERIFY(run("unzip", {"-tq", zip}).contains("No errors"));
    }
};

KORVEL_TEST_MAIN(TestLogTransfer)
#include "test_logtransfer.moc"
