/*
 * Tests the thermal project model THData. A project saved to its file and opened again gives back
 * the same images, points, rectangles and report texts. Older version 2 files still open, while
 * damaged files open nothing and can no longer be overwritten. Each case first creates the
 * project's image folder through ThermalPaths, then either fills a THData and saves it or builds
 * the file by hand with QDataStream at version 12. Further cases cover failed atomic saves, dates
 * taken from GPS weeks in recordings, removal of the current image, and per-id edits of points and
 * rectangles on the current image.
 */
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QtTest>

#include <cerrno>
#include <cstring>

#include "atomicfile/atomicfile.h"
#include "core/data.h"
#include "support/aragen.h"
#include "support/testkit.h"
#include "thermal/project/thdata.h"
#include "thermal/project/thermalpaths.h"
#include "thermal/project/thprojectfile.h"

namespace {

// Creates the image folder of the named project, parent folders included, so a save has somewhere
// to write. Returns the project file's path without creating the file; mkpath also succeeds when
// the folder is left from an earlier run.
QString makeProjectFolder(const QString &name)
{
    QDir().mkpath(ThermalPaths::imageFolderPath(name));
    return ThermalPaths::projectFilePath(name);
}

// Returns the whole file as bytes, so callers can compare content exactly, byte for byte.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Truncate makes a rewrite replace earlier, longer content, which matters because every data row
// writes to the same Broken project file.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A stream in the file's encoding.
struct Stream {
    // Declared before out, so the array exists when the stream is built on it; member order
    // decides construction order.
    QByteArray bytes;
    QDataStream out{&bytes, QIODevice::WriteOnly};
    // Version 12 fixes how QString, QDateTime and QPointF are laid out, which the byte counts in
    // versionTwoAndEmptyProjects depend on, for example a date-time of 9 bytes.
    Stream() { out.setVersion(12); }
};

}  // namespace

class TestTHData : public QObject {
    Q_OBJECT
private slots:
    // Saves two images, then opens the project in a fresh THData by name alone, so projectFile,
    // projectName and imageFolder must all be derived from the name when opening.
    void roundTrip()
    {
        const QString path = makeProjectFolder(QStringLiteral("Round trip"));
        {
            THData data;
            data.projectFile = path;
            // Arguments are file name, enabled flag, scale minimum, scale maximum and measurement
            // type, in that order, as the lists compared below show.
            data.appendImage(QStringLiteral("a.ara"), true, 7000, 7500, 2);
            data.appendImage(QStringLiteral("b.ara"), false, 0, 16400, 1);
            data.secondFileNames[1] = QStringLiteral("b.jpg");
            // Points, rectangles and report fields go to the current image, so the index is set
            // before each group.
            data.setCurrentIndex(0);
            data.newPointAdded(1, QPointF(10.5, 20.25), -12.7, 3);
            data.newPointAdded(2, QPointF(630, 500), 12.7, 7);
            // addRect takes two opposite corners in any order and returns the rectangle's
            // one-based number, here 1 then 2; the stored rectangle is normalized, as the check on
            // rectLists shows.
            QCOMPARE(data.addRect(QPointF(100, 80), QPointF(40, 60)), 1);
            QCOMPARE(data.addRect(QPointF(1, 2), QPointF(3, 4)), 2);
            data.setCurrentReportTitle(QStringLiteral("Roof ä"));
            data.setCurrentReportText(QStringLiteral("line 1\nline 2"));
            data.setCurrentIndex(1);
            // A value of 7300 on the second image checks that point lists are kept apart per
            // image.
            data.newPointAdded(1, QPointF(5, 5), 7300, 0);
            QVERIFY(data.saveCurrentProject());
        }
        THData back;
        // openProject returns 100 on success; the unreadable cases below expect 2 and a missing
        // file 1.
        QCOMPARE(back.openProject(QStringLiteral("Round trip")), 100);
        QCOMPARE(back.projectFile, path);
        QCOMPARE(back.projectName, QStringLiteral("Round trip"));
        QCOMPARE(back.imageFolder, ThermalPaths::imageFolderPath(QStringLiteral("Round trip")));
        QCOMPARE(back.imageFileNames, QStringList({"a.ara", "b.ara"}));
        QCOMPARE(back.secondFileNames, QStringList({"", "b.jpg"}));
        QCOMPARE(back.enabled, QList<bool>({true, false}));
        QCOMPARE(back.scaleMin, QList<int>({7000, 0}));
        QCOMPARE(back.scaleMax, QList<int>({7500, 16400}));
        QCOMPARE(back.measurementType, QList<int>({2, 1}));
        const THDataPointList &p = *back.pointLists[0];
        QCOMPARE(p.ids, QList<int>({1, 2}));
        QCOMPARE(p.values, QList<double>({-12, 12}));  // truncated toward zero
        QCOMPARE(p.orientations, QList<int>({3, 7}));
        QCOMPARE(p.positions, QList<QPointF>({QPointF(10.5, 20.25), QPointF(630, 500)}));
        QCOMPARE(back.rectLists[0]->size(), 2);
        QCOMPARE(*back.rectLists[0]->at(0), QRectF(QPointF(40, 60), QPointF(100, 80)));
        QCOMPARE(back.reportTitles[0], QStringLiteral("Roof ä"));
        QCOMPARE(back.reportTexts[0], QStringLiteral("line 1\nline 2"));
        QCOMPARE(back.pointLists[1]->values, QList<double>({7300}));
        QVERIFY(back.rectLists[1]->isEmpty());
        // Opening leaves no image selected, whatever was current when the project was saved.
        QCOMPARE(back.currentIndex, -1);
    }

    // A version 2 file is written by hand: magic, version, save time, two counts, then one image
    // in the version 2 layout. It must still open, and its rectangle list comes back empty.
    void versionTwoAndEmptyProjects()
    {
        const QString path = makeProjectFolder(QStringLiteral("Old"));
        Stream s;
        s.out << QStringLiteral("KorvelTarvendelThermalFile") << qint32(2) << QDateTime::currentDateTime()
              << qint32(1) << qint32(1);
        // The qint8 of 5 reads back as enabled true, so any nonzero byte counts as true; the
        // qint32 -3 comes back as -3.0 in the double list.
        s.out << QStringLiteral("x.ara") << QStringLiteral("") << qint8(5) << qint32(10) << qint32(20)
              << qint32(1) << qint32(1) << qint32(4) << qint32(-3) << qint32(2) << QPointF(1, 2)
              << qint32(777) << QStringLiteral("T") << QStringLiteral("Text");
        writeBytes(path, s.bytes);
        THData old;
        QCOMPARE(old.openProject(QStringLiteral("Old")), 100);
        QCOMPARE(old.imageCount(), 1);
        QCOMPARE(old.enabled, QList<bool>({true}));
        QCOMPARE(old.pointLists[0]->ids, QList<int>({4}));
        QCOMPARE(old.pointLists[0]->values, QList<double>({-3}));
        QVERIFY(old.rectLists[0]->isEmpty());
        QCOMPARE(old.reportTitles[0], QStringLiteral("T"));
        QCOMPARE(old.reportTexts[0], QStringLiteral("Text"));

        // An empty project: the header with two zero counts, read back empty.
        const QString emptyPath = makeProjectFolder(QStringLiteral("Empty"));
        // A THData with no images saves only the header.
        THData empty;
        empty.projectFile = emptyPath;
        QVERIFY(empty.saveCurrentProject());
        const QByteArray bytes = fileBytes(emptyPath);
        // The magic string as QDataStream writes a QString: a 4-byte length and 26 UTF-16
        // characters, 56 bytes in all, giving 77 bytes for the whole file.
        const int magicBytes = 4 + 2 * 26;
        QCOMPARE(bytes.size(), magicBytes + 4 + 9 + 4 + 4);  // date-time: day, ms, spec
        // The version written is 3, as a big-endian qint32, QDataStream's default byte order.
        QCOMPARE(bytes.mid(magicBytes, 4), QByteArray("\0\0\0\3", 4));
        // The last 8 bytes are the two zero counts.
        QCOMPARE(bytes.right(8), QByteArray(8, '\0'));
        THData back;
        QCOMPARE(back.openProject(QStringLiteral("Empty")), 100);
        QCOMPARE(back.imageCount(), 0);
    }

    // Each row is a whole file that openProject must refuse; most are a valid header with one
    // field broken.
    void unreadableFilesOpenNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Both counts get the same value, so the count rows break both of them.
        auto header = [](const QString &magic, qint32 version, qint32 count) {
            Stream s;
            s.out << magic << version << QDateTime(QDate(2020, 1, 1), QTime(0, 0)) << count << count;
            return s.bytes;
        };
        const QByteArray good = header(QStringLiteral("KorvelTarvendelThermalFile"), 3, 0);
        QTest::newRow("foreign magic") << header(QStringLiteral("SomethingElse"), 3, 0);
        QTest::newRow("version 4") << header(QStringLiteral("KorvelTarvendelThermalFile"), 4, 0);
        QTest::newRow("version 1") << header(QStringLiteral("KorvelTarvendelThermalFile"), 1, 0);
        // A count far larger than the file can hold must be refused, not read past the end.
        QTest::newRow("count beyond the bytes") << header(QStringLiteral("KorvelTarvendelThermalFile"), 3, 100000000);
        QTest::newRow("negative count") << header(QStringLiteral("KorvelTarvendelThermalFile"), 3, -1);
        // Dropping the last 3 bytes cuts into the second count.
        QTest::newRow("truncated header") << good.left(good.size() - 3);
        QTest::newRow("empty file") << QByteArray();
        // A QString length near the qint32 maximum followed by only 40 bytes, so even the magic
        // cannot be read.
        QTest::newRow("huge string length") << QByteArray("\x7f\xff\xff\xfe", 4) + QByteArray(40, 'A');
        Stream one;
        one.out << QStringLiteral("KorvelTarvendelThermalFile") << qint32(3) << QDateTime() << qint32(1) << qint32(1)
                << QStringLiteral("x.ara") << QString() << qint8(1) << qint32(1) << qint32(2) << qint32(2)
                << qint32(1);  // one point, then the file ends
        QTest::newRow("image cut short") << one.bytes;
    }
    // Each row must leave THData empty with no project file, so a later save has no target and the
    // broken file stays byte for byte as written.
    void unreadableFilesOpenNothing()
    {
        QFETCH(QByteArray, bytes);
        const QString path = makeProjectFolder(QStringLiteral("Broken"));
        writeBytes(path, bytes);
        THData data;
        // 2 marks a file that exists but cannot be read.
        QCOMPARE(data.openProject(QStringLiteral("Broken")), 2);
        QCOMPARE(data.imageCount(), 0);
        QVERIFY(data.projectFile.isEmpty());
        // No later save can overwrite the file it could not read.
        QVERIFY(!data.saveCurrentProject());
        QCOMPARE(fileBytes(path), bytes);
        // 1 marks a project whose file does not exist, told apart from an unreadable one.
        QCOMPARE(THData().openProject(QStringLiteral("No such project")), 1);
    }

    void failedSaveKeepsTheOldFile()
    {
        const QString path = makeProjectFolder(QStringLiteral("Kept"));
        THData data;
        data.projectFile = path;
        data.appendImage(QStringLiteral("a.ara"), true, 1, 2, 0);
        QVERIFY(data.saveCurrentProject());
        const QByteArray before = fileBytes(path);
        // A folder where the file should be written cannot take it.
        data.projectFile = path + QStringLiteral("/inside-a-file.zth");
        QString error;
        QVERIFY(!data.saveCurrentProject(&error));
        // The error text is AtomicFile's wording built from the target path and the system message
        // for ENOTDIR.
        QCOMPARE(error, AtomicFile::failureText(data.projectFile, QString::fromLocal8Bit(strerror(ENOTDIR))));
        // The earlier content is untouched, since an atomic write replaces the old file only once
        // the new one is complete.
        QCOMPARE(fileBytes(path), before);
    }

    // Rows give a GPS week and milliseconds into that week, counted from 1980-01-06 with no leap
    // seconds subtracted; the fourth row landing exactly on 12:00 shows this.
    void gpsDates_data()
    {
        QTest::addColumn<int>("week");
        QTest::addColumn<int>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("epoch") << 0 << 0 << "1980-01-06 00:00";
        QTest::newRow("one day in") << 0 << 86400000 << "1980-01-07 00:00";
        QTest::newRow("week 1") << 1 << 0 << "1980-01-13 00:00";
        // Week 2000 starts on 2018-05-06; 302400000 ms is 3.5 days, giving noon of the 9th.
        QTest::newRow("generator default") << 2000 << 302400000 << "2018-05-09 12:00";
    }
    void gpsDates()
    {
        QFETCH(int, week);
        QFETCH(int, ms);
        QFETCH(QString, text);
        // The date comes from the week plus the whole days in ms, the time of day from the rest;
        // 86400000 ms is one day, so the second row moves the date and keeps 00:00.
        QCOMPARE(QDateTime(gpsWeekToDate(week, ms), gpsMsToTime(ms)).toString(QStringLiteral("yyyy-MM-dd hh:mm")), text);
        // The same through a recording in a project.
        const QString name = QStringLiteral("Dates");
        makeProjectFolder(name);
        AraGen::FrameParams params;
        params.width = 4;
        params.height = 2;
        params.gpsWeek = quint16(week);
        params.gpsTimeOfWeek = quint32(ms);
        THData data;
        // Only imageFolder is set, which is enough for imagePath to find the recording; reading
        // dates needs no project file.
        data.imageFolder = ThermalPaths::imageFolderPath(name);
        data.appendImage(QStringLiteral("f.ara"), true, 0, 0, 2);
        data.appendImage(QStringLiteral("missing.ara"), true, 0, 0, 2);
        // A 4 x 2 frame of eight counts, all 7000; only the GPS fields in its header matter here.
        QVERIFY(AraGen::writeFile(data.imagePath(0), AraGen::araFile(params, QVector<quint16>(8, 7000))));
        QCOMPARE(data.getDateTimeString(0), text);
        // The second image's file was never written, so its date string is empty.
        QCOMPARE(data.getDateTimeString(1), QString());
    }

    void removingTheCurrentImageDeletesItsCopy()
    {
        const QString name = QStringLiteral("Remove");
        makeProjectFolder(name);
        THData data;
        data.imageFolder = ThermalPaths::imageFolderPath(name);
        // Each image gets a file on disk, its content not a valid frame, since only its existence
        // is checked.
        for (const char *f : {"0.ara", "1.ara", "2.ara"}) {
            data.appendImage(QString::fromLatin1(f), true, 0, 0, 0);
            QVERIFY(AraGen::writeFile(data.imagePath(data.imageCount() - 1), "x"));
        }
        data.setCurrentIndex(0);
        data.newPointAdded(1, QPointF(1, 1), 1, 0);
        // The copy is the caller's to delete, on its drive's thread.
        const QString copy = data.removeCurrentIndex();
        // removeCurrentIndex returns the removed image's full path and does not delete the file.
        QCOMPARE(copy, data.imageFolder + "/0.ara");
        QCOMPARE(data.imageFileNames, QStringList({"1.ara", "2.ara"}));
        QCOMPARE(data.pointLists.size(), 2);
        // The points of image 0 went with it; the list now at 0 belongs to the former image 1,
        // which had none.
        QCOMPARE(data.pointLists[0]->size(), 0);
        QVERIFY(QFile::exists(copy));
        QCOMPARE(THData::deleteImageFile(copy), QString());
        QVERIFY(!QFile::exists(copy));
        QCOMPARE(THData::deleteImageFile(copy), QString());  // gone already: done
        QVERIFY(QFile::exists(data.imageFolder + "/1.ara"));
        // The current index stays at 0, which now names the former second image.
        QCOMPARE(data.currentIndex, 0);
        data.setCurrentIndex(-1);
        QCOMPARE(data.removeCurrentIndex(), QString());  // nothing current: nothing removed
        QCOMPARE(data.imageCount(), 2);
        // A copy that cannot be deleted is said, with the file and why.
        const QString folder = data.imageFolder + "/folder.ara";
        // A non-empty folder with a frame's name cannot be removed as a file, which forces the
        // failure text.
        QVERIFY(QDir().mkpath(folder + "/inside"));
        const QString why = THData::deleteImageFile(folder);
        // The message starts with the path and a colon, followed by the reason.
        QVERIFY2(why.startsWith(folder + ": "), qPrintable(why));
    }

    // Point edits are matched by id on the current image only, and lastIndex keeps the list
    // position last touched.
    void pointEditsFollowIds()
    {
        THData data;
        data.appendImage(QStringLiteral("a"), true, 0, 0, 0);
        data.appendImage(QStringLiteral("b"), true, 0, 0, 0);
        data.setCurrentIndex(1);
        data.newPointAdded(1, QPointF(9, 9), 5, 0);
        data.setCurrentIndex(0);
        data.newPointAdded(1, QPointF(1, 1), 10, 0);
        data.newPointAdded(2, QPointF(2, 2), 20, 0);
        // A dragged pin on one image never changes the other.
        data.pointValuesChanged(1, QPointF(3, 3), 30, 4);
        // Both edits of id 1 land on index 0; the second edit's position is the one kept.
        data.pointValuesChanged(1, QPointF(4, 4), 40, 4);
        QCOMPARE(data.pointLists[0]->positions[0], QPointF(4, 4));
        QCOMPARE(data.pointLists[0]->lastIndex, 0);
        QCOMPARE(data.pointLists[1]->positions[0], QPointF(9, 9));
        // After renumbering the old number changes nothing, the new one does.
        data.idNumberChanged(1, 5);
        data.pointValuesChanged(1, QPointF(7, 7), 70, 0);
        QCOMPARE(data.pointLists[0]->positions[0], QPointF(4, 4));
        data.pointValuesChanged(5, QPointF(7, 7), 70, 1);
        QCOMPARE(data.pointLists[0]->positions[0], QPointF(7, 7));
        QCOMPARE(data.pointLists[0]->orientations[0], 1);
        // orientChanged sets only the orientation of the point with id 2, at list position 1.
        data.orientChanged(2, 6);
        QCOMPARE(data.pointLists[0]->orientations[1], 6);
        data.pointDeleted(9);  // unknown: nothing
        data.pointDeleted(5);
        QCOMPARE(data.pointLists[0]->ids, QList<int>({2}));
        // Deleting the point that was edited last resets lastIndex to -1.
        QCOMPARE(data.pointLists[0]->lastIndex, -1);
        // Rectangles and limits of the current image.
        QCOMPARE(data.addRect(QPointF(0, 0), QPointF(5, 5)), 1);
        QCOMPARE(data.addRect(QPointF(0, 0), QPointF(6, 6)), 2);
        // removeRect takes the one-based number that addRect returned, so 1 removes the 5 x 5
        // rectangle.
        data.removeRect(1);
        QCOMPARE(*data.currentRectList()->at(0), QRectF(0, 0, 6, 6));
        // The QPoint carries the current image's scale minimum in x and its maximum in y.
        data.minmaxUpdated(QPoint(7000, 7100));
        // Copies the current image's limits to every image, here to image 1 as well.
        data.applyCurrentScaleToAll();
        QCOMPARE(data.scaleMin, QList<int>({7000, 7000}));
        QCOMPARE(data.scaleMax, QList<int>({7100, 7100}));
    }
};

KORVEL_TEST_MAIN(TestTHData)
#include "test_thdata.moc"
