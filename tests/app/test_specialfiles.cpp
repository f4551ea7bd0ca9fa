// A named pipe, a folder or a device where the workspace keeps a file (a
// plan, a map, a log's files, a project, a frame, a photo): every reader
// refuses it at once instead of waiting for a writer for good, which held
// the drive's thread and made the whole folder read as a drive that does
// not answer. (The log reader reads a pipe as its bytes come: without a
// writer, as an empty file.)
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "atomicfile/atomicfile.h"
#include "core/data.h"
#include "core/mapdescription.h"
#include "exif/exifhandler.h"
#include "harleklog/harleklog.h"
#include "harleklog/harleklogformat.h"
#include "maps/wpdata.h"
#include "phototagger/ptphotofile.h"
#include "phototagger/ptphotoimage.h"
#include "phototagger/ptprojectfile.h"
#include "support/testkit.h"
#include "thermal/arafile.h"
#include "thermal/project/thprojectfile.h"

namespace {

using Reader = std::function<bool(const QString &path)>;  // true: it read something

// Each reader of a workspace file, by what it reads.
QList<QPair<QString, Reader>> readers()
{
    return {
        {"plan", [](const QString &p) { WPData plan; plan.setFilePath(p); return plan.readFile() == WPData::ReadOk; }},
        {"plan's maps", [](const QString &p) {
             return !Data::instance()->mapsOfFlightPlan(QFileInfo(p).completeBaseName()).isEmpty(); }},
        {"plan's first place", [](const QString &p) {
             return !Data::instance()->flightPlanFirstPosition(QFileInfo(p).completeBaseName()).isNull(); }},
        {"map record", [](const QString &p) { return !MapDescription::readText(p).isEmpty(); }},
        {"map image", [](const QString &p) { return !MapDescription::readImage(p).isNull(); }},
        {"photo-tagger project", [](const QString &p) {
             PTProjectContent content;
             return PTProjectFile::load(p, content) == PTProjectFile::Status::Ok; }},
        {"photo, whole?", [](const QString &p) { return PTPhotoFile::isWhole(p); }},
        {"photo, scaled", [](const QString &p) { return !PTPhotoImage::readScaled(p, 64).image.isNull(); }},
        {"photo's EXIF", [](const QString &p) { return ExifHandler().loadExif(p); }},
        {"thermal project", [](const QString &p) {
             THProjectFileContent content;
             return THProjectFile::readFile(p, &content) == THProjectFile::Ok; }},
        {"thermal project summary", [](const QString &p) {
             THProjectFileContent content;
             return THProjectFile::readSummary(p, &content) == THProjectFile::Ok; }},
        {"thermal frame", [](const QString &p) { return AraFile().load(p); }},
        {"aircraft log", [](const QString &p) {
             try {
                 HarlekLog log(QFileInfo(p).path().toStdString());
                 return true;
             } catch (const LogException &) {
                 return false;
             }
         }},
        {"copy", [](const QString &p) {
             QString from, to;
             return AtomicFile::copy(p, p + ".copy", AtomicFile::Mode::NoReplace, &from, &to); }},
    };
}

// Runs read on a thread of its own; true when it ended within the kit's
// wait. One that waits on the pipe is let go (the pipe opened for writing
// and closed) so that the test goes on.
bool endsAtOnce(const Reader &read, const QString &path, bool *result)
{
    std::atomic<bool> done{false};
    std::thread reader([&] {
        *result = read(path);
        done = true;
    });
    const bool ended = KorvelTest::waitFor([&] { return done.load(); });
    while (!done) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
        QThread::msleep(10);
    }
    reader.join();
    return ended;
}

}  // namespace

class TestSpecialFiles : public QObject {
    Q_OBJECT
private slots:
    void readersRefuseWhatIsNoFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reader");
        for (const QString kind : {"pipe", "folder", "device"})
            for (const auto &r : readers())
                QTest::newRow(qPrintable(kind + ": " + r.first)) << kind << r.first;
    }
    void readersRefuseWhatIsNoFile()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reader);
        Reader read;
        for (const auto &r : readers())
            if (r.first == reader)
                read = r.second;
        // In the plan folder under a plan's name, or in a log's folder.
        const QString folder = reader == "aircraft log" ? Data::instance()->logsPath() + "/2026.06.12"
                                                        : Data::instance()->waypointPath();
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + "/" + (reader == "aircraft log" ? harleklog::kInfoFile : "Odd.zfp");
        const QByteArray name = QFile::encodeName(path);
        const auto removed = qScopeGuard([&] {
            QFile::remove(path);
            QDir(path).removeRecursively();
            QFile::remove(path + ".copy");
        });
        if (kind == "pipe")
            QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        else if (kind == "folder")
            QVERIFY(QDir().mkpath(path));
        else
            QCOMPARE(::symlink("/dev/null", name.constData()), 0);

        bool result = true;
        QVERIFY2(endsAtOnce(read, path, &result), "the reader waited on what is no file");
        QVERIFY(!result);
        QVERIFY(!QFileInfo::exists(path + ".copy"));
    }

    // The door's reading open says why it refuses.
    void openToReadSaysWhy()
    {
        const QString folder = KorvelTest::home()->path() + "/why";
        QVERIFY(QDir().mkpath(folder + "/a folder"));
        QCOMPARE(::mkfifo(QFile::encodeName(folder + "/pipe").constData(), 0600), 0);
        QVERIFY(KorvelTest::putFileBytes(folder + "/file", "bytes"));
        const QList<QPair<QString, QString>> cases{
            {"pipe", "it is no file but a named pipe"},
            {"a folder", "it is no file but a folder"},
            {"missing", AtomicFile::systemReason(ENOENT)},
        };
        for (const auto &c : cases) {
            QFile file;
            QString why;
            QVERIFY(!AtomicFile::openToRead(file, folder + "/" + c.first, &why));
            QCOMPARE(why, c.second);
            QVERIFY(!file.isOpen());
        }
        QFile file;
        QVERIFY(AtomicFile::openToRead(file, folder + "/file"));
        QCOMPARE(file.readAll(), QByteArray("bytes"));
    }
};

KORVEL_TEST_MAIN(TestSpecialFiles)
#include "test_specialfiles.moc"
