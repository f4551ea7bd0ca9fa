// The creation job's dialog driven through its steps on real logs and JPEGs,
// with every prompt answered by a script.
#include "atomicfile/atomicfile.h"
#include "core/data.h"
#include "phototagger/creation/ptdiag.h"
#include "phototagger/creation/ptmerge.h"
#include "phototagger/creation/ptsteps.h"
#include "phototagger/ptdata.h"
#include "phototagger/ptprojectfile.h"
#include "../jpegdamage.h"
#include "ptfixtures.h"
#include "support/testkit.h"

#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <cstring>

using KorvelTest::PromptScript;

namespace {

const QString kFinished = QStringLiteral("<font color='green'>Finished</font>");
const QString kSkipped = QStringLiteral("<font color='yellow'>Skipped</font>");
const QString kFailed = QStringLiteral("<font color='red'>Failed</font>");
const QString kSuccess = QStringLiteral("<font color='green'>Success</font>");

// The dialog reads logs from Data's SD path and writes projects under its phototagger folder.
// Photo cards sit in a cards folder next to that SD root, so they never mix with the projects.
QString sd() { return Data::instance()->harlekSDPath(); }
QString projectDir(const QString &name) { return sd() + "/phototagger/" + name; }
QString cardDir(const QString &name) { return sd() + "/../cards/" + name; }

// Runs the dialog until it ends; returns its result, -1 on timeout.
int finish(PTDiag &d, int timeoutMs = 60000)
{
    // The spy starts before waiting and holds the int the dialog finished with, as the first
    // argument of finished.
    QSignalSpy spy(&d, &QDialog::finished);
    // A caught signal counts even if wait reports false; -1 only when nothing came within the time
    // limit.
    if (!spy.wait(timeoutMs) && spy.isEmpty())
        return -1;
    return spy.first().first().toInt();
}

// A project of the log's triggers alone (job 3), for photos to be fitted to.
int projectFromLog(const QString &name)
{
    // Job 3 turns the named log into a .zpt project without photos. Tests that merge photos into
    // an existing project call this first.
    PTDiag make;
    PromptScript none;
    make.setOnlyZTEFile(name, 0);
    return finish(make);
}

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    // An unreadable file gives an empty array, which still compares unequal to a real JPEG.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QVector<PTTag> projectTags(const QString &name)
{
    PTProjectContent c;
    // The load result is not checked; tests compare the tag count to the log instead.
    PTProjectFile::load(projectDir(name) + "/" + name + ".zpt", c);
    return c.tags;
}

}  // namespace

class TestPTDiag : public QObject
{
    Q_OBJECT
private slots:
    // Debug output of the default category is silenced for all tests.
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false")); }
    void newProjectFromLogAndPhotos();
    void projectFromLogAlone();
    void errorsEndTheJob_data();
    void errorsEndTheJob();
    void imagesProblemYesWritesProjectWithoutPhotos();
    void detectionFailed();
    void cancelWhileReadingKeepsFolders();
    void cancelWhileCopyingRemovesProject();
    void photosForAnExistingProject();
    void existingProjectCancelledTellsWhetherFilesChanged();
    void cutPhotosAreMarkedAndNamed();
    void demoCardWithItsPhotos();
};

void TestPTDiag::newProjectFromLogAndPhotos()
{
    // The log needs more than 20 tags so that the gaps at tags 3 and 17 lie inside the flight.
    const HarlekLogContent log = PTFixture::survey(4);
    QVERIFY(log.tags.size() > 20);
    QVERIFY(PTFixture::writeLog(sd(), "Survey1", log));
    // Two test shots before take-off and two photos the camera missed.
    const QString card = cardDir("survey1");
    QVERIFY(PTFixture::writeJpeg(card + "/DSC0001.JPG", QSize(64, 48),
                                 QDateTime(QDate(2025, 10, 9), QTime(6, 0, 0))));
    QVERIFY(PTFixture::writeJpeg(card + "/DSC0002.JPG", QSize(64, 48),
                                 QDateTime(QDate(2025, 10, 9), QTime(6, 0, 4))));
    // Tags 3 and 17 get no photo, so two fewer photos are written than there are tags.
    const int written = PTFixture::writeSurveyPhotos(card, log, {3, 17});
    QCOMPARE(written, int(log.tags.size()) - 2);

    PTDiag d;
    PromptScript script;
    d.show();
    d.setNewProjectData("Survey1", card, 0);
    // Escape and close() must not end the dialog while the job runs. finish then still sees it
    // accept.
    QTest::keyClick(&d, Qt::Key_Escape);  // only Cancel ends a running job
    QVERIFY(!d.close());
    QCOMPARE(finish(d), int(QDialog::Accepted));
    // No prompt at all on the clean path; on failure the message lists their texts.
    QVERIFY2(script.requests().isEmpty(), qPrintable(script.texts().join('|')));
    QCOMPARE(d.totalTags(), QString::number(log.tags.size()));
    // The two test shots before take-off count as images too, so the total is the written photos
    // plus 2.
    QCOMPARE(d.totalImages(), QString::number(written + 2));
    for (PTDiag::Row r : {PTDiag::ReadLog, PTDiag::ReadExif, PTDiag::SortData, PTDiag::Configure,
                          PTDiag::CopyImages, PTDiag::CreateThumbs, PTDiag::CreateFile})
        QCOMPARE(d.rowState(r), kFinished);
    // After the job ends, the dialog's button is disabled.
    QVERIFY(!d.findChild<QPushButton *>()->isEnabled());

    const QVector<PTTag> tags = projectTags("Survey1");
    QCOMPARE(tags.size(), int(log.tags.size()));
    // DSC1001.. are the flight's photos in order, with gaps at 3 and 17.
    int photo = 1000;
    for (int i = 0; i < tags.size(); ++i) {
        if (i == 3 || i == 17) {
            QVERIFY2(tags[i].imageName.isEmpty(), qPrintable(tags[i].imageName));
            continue;
        }
        QCOMPARE(tags[i].imageName, QStringLiteral("DSC%1.JPG").arg(++photo));
        QVERIFY(QFile::exists(projectDir("Survey1") + "/" + tags[i].imageName));
        QVERIFY(QFile::exists(projectDir("Survey1") + "/thumb_" + tags[i].imageName));
    }
    // Tag times come from the log's GPS time through gpsTimeToUtc, and heights are carried over
    // unchanged.
    QCOMPARE(tags[0].time, PTSteps::gpsTimeToUtc(log.tags[0].time));
    QCOMPARE(tags[5].absoluteHeight, log.tags[5].height);
    QCOMPARE(tags[5].relativeHeight, log.tags[5].relativeHeight);
}

void TestPTDiag::projectFromLogAlone()
{
    QVERIFY(PTFixture::writeLog(sd(), "LogOnly", PTFixture::survey(2)));
    PTDiag d;
    PromptScript script;
    d.setOnlyZTEFile("LogOnly", 1);
    QCOMPARE(finish(d), int(QDialog::Accepted));
    QCOMPARE(d.rowState(PTDiag::ReadLog), kFinished);
    QCOMPARE(d.rowState(PTDiag::CreateFile), kFinished);
    // Every row from ReadExif up to RowCount except CreateFile is skipped when there are no
    // photos.
    for (int r = PTDiag::ReadExif; r < PTDiag::RowCount; ++r)
        if (r != PTDiag::CreateFile)
            QCOMPARE(d.rowState(PTDiag::Row(r)), kSkipped);
    const QVector<PTTag> tags = projectTags("LogOnly");
    QVERIFY(!tags.isEmpty());
    for (const PTTag &t : tags)
        QVERIFY(t.imageName.isEmpty());
    // Only the project file is written: no photos and no thumbnails.
    QCOMPARE(QDir(projectDir("LogOnly")).entryList(QDir::Files), QStringList{"LogOnly.zpt"});
}

void TestPTDiag::errorsEndTheJob_data()
{
    QTest::addColumn<QString>("log");
    QTest::addColumn<int>("job");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("folderLeft");
    // A file that could not be written or read follows as "<file>: <reason>";
    // the file is named within the project folder ("." the folder itself).
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reason");
    // System error texts are taken from strerror in the local encoding, so the expected text
    // matches what the job reports on this platform.
    const QString exists = QString::fromLocal8Bit(strerror(EEXIST));

    // Job 1 makes a new project from a log and a card, job 2 fits photos to an existing project,
    // and job 3 uses the log alone. folderLeft says whether the project folder exists after the
    // error.
    QTest::newRow("no log") << "NoSuchLog" << 1 << "GPS Log not found.  Log files can't be used." << false << "" << "";
    QTest::newRow("corrupt log") << "Corrupt" << 1 << "Can't read log file. Maybe this file is corrupt." << false << ""
                                 << "";
    QTest::newRow("no triggers") << "NoTags" << 3 << "No Data available! There are no trigger signal saved on the log."
                                 << false << "" << "";
    QTest::newRow("no images") << "NoImages" << 1 << "No Images available! There are no images in this folder" << false
                               << "" << "";
    // A copy of DSC1004.JPG is already in the project folder, so copying onto that name fails with
    // EEXIST.
    QTest::newRow("copy onto a name") << "Twice" << 1 << "Can't copy image file in project folder." << false
                                      << "DSC1004.JPG" << exists;
    const QString notFolder = QString::fromLocal8Bit(strerror(ENOTDIR));
    // A plain file stands where the project folder goes, so writing inside it fails with ENOTDIR,
    // named on the folder itself (".").
    QTest::newRow("project file") << "Unwritable" << 3 << "Can't create project file" << false << "." << notFolder;
    QTest::newRow("no project") << "NoProject" << 2 << "Can't read log file. Maybe this file is corrupt." << false << ""
                                << "";
    // Only job 2 is expected to leave the folder, because it belongs to the existing project made
    // first.
    QTest::newRow("out of range of a project")
        << "FarApart" << 2 << "The selected image folder contains no images that could be in range of the project file!"
        << true << "" << "";
    QTest::newRow("project folder") << "Blocked" << 1 << "Can't create folder for photo tagger project." << false
                                    << "." << notFolder;
    QTest::newRow("photo not readable") << "BadPhoto" << 1 << "Error Reading Image" << false << "DSC1007.JPG"
                                        << "the image could not be read";
    // A folder named like the thumbnail makes saving it fail with EISDIR.
    QTest::newRow("thumbnail not saved") << "ThumbDir" << 1 << "Error Creating Thumb" << false << "thumb_DSC1005.JPG"
                                         << QString::fromLocal8Bit(strerror(EISDIR));
}

void TestPTDiag::errorsEndTheJob()
{
    QFETCH(QString, log);
    QFETCH(int, job);
    QFETCH(QString, text);
    QFETCH(bool, folderLeft);
    QFETCH(QString, file);
    QFETCH(QString, reason);
    if (!file.isEmpty()) {
        // "." names the project folder itself; any other file is named inside it.
        const QString path = file == "." ? projectDir(log) : projectDir(log) + "/" + file;
        // The failure line is escaped as HTML because the prompt text is HTML, joined by two <br>.
        text += "<br><br>" + AtomicFile::failureText(path, reason).toHtmlEscaped();
    }
    const HarlekLogContent survey = PTFixture::survey(5);
    const QString card = cardDir(log);
    // The card folder is created for every case, so no case fails just because it is missing.
    QDir().mkpath(card);
    if (log == "Corrupt") {
        QVERIFY(PTFixture::writeLog(sd(), log, survey));
        // A line of garbage after the valid log makes it unreadable.
        QFile f(sd() + "/logs/Corrupt/KORVEL.LOG");
        QVERIFY(f.open(QIODevice::Append));
        f.write("garbage\n");
    } else if (log == "NoTags") {
        QVERIFY(PTFixture::writeLog(sd(), log, PTFixture::withTagTimes({})));
    } else if (log == "NoImages" || log == "Unwritable") {
        QVERIFY(PTFixture::writeLog(sd(), log, survey));
    } else if (log == "Twice") {
        QVERIFY(PTFixture::writeLog(sd(), log, survey));
        QVERIFY(PTFixture::writeSurveyPhotos(card, survey, {}) > 0);
        QDir().mkpath(projectDir(log));
        // The copy return is not checked; the EEXIST row shows whether the name was taken.
        QFile::copy(card + "/DSC1004.JPG", projectDir(log) + "/DSC1004.JPG");
    }
    int imageType = 0;
    if (log == "FarApart") {
        QVERIFY(PTFixture::writeLog(sd(), log, survey));
        QCOMPARE(projectFromLog(log), int(QDialog::Accepted));
        // Tag times are divided by 1000 for addSecs. Each photo then lies a whole flight plus a
        // minute after the one before, so no photo fits the log's time span together with another.
        const qint64 duration = (survey.tags.back().time - survey.tags.front().time) / 1000;
        for (int i = 0; i < 4; ++i)
            QVERIFY(PTFixture::writeJpeg(QStringLiteral("%1/IMG_%2.jpg").arg(card).arg(i), QSize(32, 24),
                                         QDateTime(QDate(2024, 1, 1), QTime(8, 0)).addSecs(i * (duration + 60))));
    } else if (log == "Blocked" || log == "BadPhoto" || log == "ThumbDir") {
        QVERIFY(PTFixture::writeLog(sd(), log, survey));
        QVERIFY(PTFixture::writeSurveyPhotos(card, survey, {}) > 0);
    }
    if (log == "BadPhoto") {
        // Its EXIF time is fine, its frame header is not: no decoder takes it.
        imageType = 1;
        QFile f(card + "/DSC1007.JPG");
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        // The header is found by its marker, and the check makes sure one exists before two of its
        // bytes are zeroed.
        const int sof = bytes.indexOf(QByteArray::fromHex("ffc0"));
        QVERIFY(sof > 0);
        bytes[sof + 7] = bytes[sof + 8] = 0;
        // Written back from the start with the same length, so the file keeps its EXIF time and
        // size.
        f.seek(0);
        f.write(bytes);
    }
    if (log == "ThumbDir")
        QVERIFY(QDir().mkpath(projectDir(log) + "/thumb_DSC1005.JPG"));
    if (log == "Unwritable" || log == "Blocked") {
        // A file where the project folder should go.
        QDir().mkpath(sd() + "/phototagger");
        QFile f(projectDir(log));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    PTDiag d;
    // The script in scope receives the error box instead of a user.
    PromptScript script;
    if (job == 1)
        d.setNewProjectData(log, card, imageType);
    else if (job == 2)
        d.setMergeOldProject(log, card, imageType);
    else
        d.setOnlyZTEFile(log, 0);
    const int result = finish(d);
    // Exactly one prompt, with exactly this text and nothing after it.
    QCOMPARE(script.texts(), QStringList{text});
    const Prompt::Request &rq = script.requests().first();
    QCOMPARE(rq.title, QStringLiteral("Processing Error"));
    QCOMPARE(rq.iconPath, QStringLiteral(":/icons/80/error"));
    QCOMPARE(rq.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // Job 2 accepts even after an error; jobs 1 and 3 reject.
    QCOMPARE(result, job == 2 ? int(QDialog::Accepted) : int(QDialog::Rejected));
    // The blocking file must remain a file: the job does not delete what it did not create.
    if (log == "Unwritable" || log == "Blocked")
        QVERIFY(QFileInfo(projectDir(log)).isFile());
    else  // once the job began to fill the folder, the folder goes
        QCOMPARE(QFileInfo::exists(projectDir(log)), folderLeft);
}

void TestPTDiag::imagesProblemYesWritesProjectWithoutPhotos()
{
    const HarlekLogContent log = PTFixture::survey(6);
    QVERIFY(PTFixture::writeLog(sd(), "Apart", log));
    const qint64 duration = (log.tags.back().time - log.tags.front().time) / 1000;
    const QString card = cardDir("apart");
    // The photos are spaced as in the "out of range" row, so none can be in range of the log.
    for (int i = 0; i < 4; ++i)
        QVERIFY(PTFixture::writeJpeg(QStringLiteral("%1/IMG_%2.jpg").arg(card).arg(i), QSize(32, 24),
                                     QDateTime(QDate(2024, 1, 1), QTime(8, 0)).addSecs(i * (duration + 60))));
    // The same setup is answered once with No and once with Yes.
    for (bool yes : {false, true}) {
        PTDiag d;
        PromptScript script;
        script.button(yes ? QMessageBox::Yes : QMessageBox::No);
        d.setNewProjectData("Apart", card, 0);
        QCOMPARE(finish(d), yes ? int(QDialog::Accepted) : int(QDialog::Rejected));
        QCOMPARE(script.requests().size(), 1);
        const Prompt::Request &rq = script.requests().first();
        QCOMPARE(rq.title, QStringLiteral("Images Problem"));
        QCOMPARE(rq.text, QStringLiteral("The selected image folder contains no images that could be in range of the "
                                         "log file!<br><br>Do you want to create the project anyway?"));
        QCOMPARE(rq.iconPath, QStringLiteral(":/icons/80/warning"));
        // The default button is No, so just pressing Enter does not create a project without
        // photos.
        QCOMPARE(rq.defaultButton, QMessageBox::No);
        // With No the worker stops at Configure; with Yes it goes on to CreateProject.
        QCOMPARE(d.worker()->mode(), yes ? int(PTMerge::CreateProject) : int(PTMerge::Configure));
        if (!yes) {
            QVERIFY(!QFileInfo::exists(projectDir("Apart")));
            continue;
        }
        // With Yes the detection passes, the copying and the thumbnails are skipped, and all tags
        // are written without photo names.
        for (PTDiag::Row r : {PTDiag::Fast, PTDiag::Deep0, PTDiag::Deep3, PTDiag::CopyImages, PTDiag::CreateThumbs})
            QCOMPARE(d.rowState(r), kSkipped);
        const QVector<PTTag> tags = projectTags("Apart");
        QCOMPARE(tags.size(), int(log.tags.size()));
        for (const PTTag &t : tags)
            QVERIFY(t.imageName.isEmpty());
    }
}

void TestPTDiag::detectionFailed()
{
    // Photos of another flight: in range, but no gap pattern fits.
    const HarlekLogContent log = PTFixture::survey(7);
    QVERIFY(PTFixture::writeLog(sd(), "Other", log));
    const QString card = cardDir("other");
    QDateTime t(QDate(2024, 1, 1), QTime(8, 0));
    // Time gaps of 1, 9, 9 s repeat, with t advanced in place and names P000, P001 and so on. The
    // photos fall within the flight's time but fit no gap pattern of the log.
    for (size_t i = 0; i < log.tags.size(); ++i)
        QVERIFY(PTFixture::writeJpeg(QStringLiteral("%1/P%2.jpg").arg(card).arg(i, 3, 10, QChar('0')), QSize(16, 16),
                                     t = t.addSecs(i % 3 == 0 ? 1 : 9)));
    {
        PTDiag d;
        PromptScript script;
        script.button(QMessageBox::No);
        d.setNewProjectData("Other", card, 0);
        QCOMPARE(finish(d), int(QDialog::Rejected));
        QCOMPARE(script.requests().size(), 1);
        QCOMPARE(script.requests().first().title, QStringLiteral("Detection failed"));
        QCOMPARE(script.requests().first().text,
                 QStringLiteral("No images could be found for the log file!<br><br>Do you want to create the project "
                                "anyway?"));
        // All five detection passes are run and fail before the question is asked.
        for (PTDiag::Row r : {PTDiag::Fast, PTDiag::Deep0, PTDiag::Deep1, PTDiag::Deep2, PTDiag::Deep3})
            QCOMPARE(d.rowState(r), kFailed);
    }
    // Job 2 on an existing project: accepted, no names, nothing changed.
    QVERIFY(PTFixture::writeLog(sd(), "Base", log));
    QCOMPARE(projectFromLog("Base"), int(QDialog::Accepted));
    PTDiag d;
    PromptScript script;
    d.setMergeOldProject("Base", card, 0);
    QCOMPARE(finish(d), int(QDialog::Accepted));
    // In job 2 the same message comes without the question, and the job still ends accepted.
    QCOMPARE(script.texts(), QStringList{"No images could be found for the log file!"});
    QCOMPARE(script.requests().first().title, QStringLiteral("Detection failed"));
    // No photo names are returned and no project file is rewritten.
    QVERIFY(d.getImageOldProjectResult().isEmpty());
    QVERIFY(!d.filesChanged());
    QVERIFY(QFile::exists(projectDir("Base") + "/Base.zpt"));
}

void TestPTDiag::cancelWhileReadingKeepsFolders()
{
    const HarlekLogContent log = PTFixture::survey(8);
    QVERIFY(PTFixture::writeLog(sd(), "Reading", log));
    const QString card = cardDir("reading");
    QVERIFY(PTFixture::writeSurveyPhotos(card, log, {}) > 0);
    // The project folder exists before the job, so a cancel must not delete it.
    QDir().mkpath(projectDir("Reading"));  // a folder of that name is not the job's to remove

    PTDiag d;
    PromptScript script;
    // The button is clicked while the third image's EXIF is read, so the cancel lands in the
    // reading step.
    connect(d.worker(), &PTMerge::imgData, &d, [&](int i, int) {
        if (i == 2)
            d.findChild<QPushButton *>()->click();
    });
    d.setNewProjectData("Reading", card, 0);
    QCOMPARE(finish(d), int(QDialog::Rejected));
    // The worker ends in ReadImages, having finished without moving on.
    QCOMPARE(d.worker()->mode(), int(PTMerge::ReadImages));
    QVERIFY(d.worker()->isFinished());
    QVERIFY(QFileInfo::exists(projectDir("Reading")));
    QVERIFY(script.requests().isEmpty());

    // A finish that arrives after the cancel changes nothing.
    const QString before = d.rowState(PTDiag::ReadExif);
    // A late threadFinished after the cancel must not change the row or start the worker again.
    d.threadFinished();
    QCOMPARE(d.rowState(PTDiag::ReadExif), before);
    QVERIFY(d.rowBusy(PTDiag::ReadExif));
    QVERIFY(!d.worker()->isRunning());
}

void TestPTDiag::cancelWhileCopyingRemovesProject()
{
    const HarlekLogContent log = PTFixture::survey(9);
    QVERIFY(PTFixture::writeLog(sd(), "Copying", log));
    const QString card = cardDir("copying");
    QVERIFY(PTFixture::writeSurveyPhotos(card, log, {}) > 0);
    PTDiag d;
    PromptScript script;
    // copyFiles keeps firing after the first cancel, so the flag makes cancelClicked run only
    // once.
    bool cancelled = false;
    connect(d.worker(), &PTMerge::copyFiles, &d, [&](int i, int) {
        if (i == 3 && !cancelled) {
            cancelled = true;
            d.cancelClicked();
        }
    });
    d.setNewProjectData("Copying", card, 0);
    QCOMPARE(finish(d), int(QDialog::Rejected));
    QVERIFY(cancelled);
    QCOMPARE(d.worker()->mode(), int(PTMerge::Copy));
    // By copying time the job has filled the new folder, so the cancel removes it.
    QVERIFY(!QFileInfo::exists(projectDir("Copying")));
}

void TestPTDiag::photosForAnExistingProject()
{
    const HarlekLogContent log = PTFixture::survey(10);
    QVERIFY(PTFixture::writeLog(sd(), "Refit", log));
    QCOMPARE(projectFromLog("Refit"), int(QDialog::Accepted));
    // An earlier photo set in the folder goes before the new one comes.
    for (const char *n : {"OLD1.JPG", "thumb_OLD1.JPG", "raw.arw"}) {
        QFile f(projectDir("Refit") + "/" + n);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    const QString card = cardDir("refit");
    // Tag 0 gets no photo, so the first returned name is empty and the second is DSC1001.JPG.
    QVERIFY(PTFixture::writeSurveyPhotos(card, log, {0}) > 0);
    PTDiag d;
    PromptScript script;
    d.setMergeOldProject("Refit", card, 0);
    QCOMPARE(finish(d), int(QDialog::Accepted));
    QVERIFY(script.requests().isEmpty());
    QVERIFY(d.filesChanged());
    const QStringList names = d.getImageOldProjectResult();
    QCOMPARE(names.size(), int(log.tags.size()));
    QVERIFY(names.first().isEmpty());
    QCOMPARE(names.at(1), QStringLiteral("DSC1001.JPG"));
    QCOMPARE(d.rowState(PTDiag::CreateThumbs), kFinished);
    // In job 2 the CreateFile row stays busy, because writing the project file is left to the
    // calling window.
    QVERIFY(d.rowBusy(PTDiag::CreateFile));  // job 2 leaves the file to the window
    QVERIFY(!QFile::exists(projectDir("Refit") + "/OLD1.JPG"));
    QVERIFY(!QFile::exists(projectDir("Refit") + "/thumb_OLD1.JPG"));
    QVERIFY(QFile::exists(projectDir("Refit") + "/raw.arw"));
    QVERIFY(QFile::exists(projectDir("Refit") + "/thumb_DSC1001.JPG"));
    // The project file itself is untouched: still no names.
    for (const PTTag &t : projectTags("Refit"))
        QVERIFY(t.imageName.isEmpty());
}

void TestPTDiag::existingProjectCancelledTellsWhetherFilesChanged()
{
    const HarlekLogContent log = PTFixture::survey(11);
    QVERIFY(PTFixture::writeLog(sd(), "Stop", log));
    QCOMPARE(projectFromLog("Stop"), int(QDialog::Accepted));
    const QString card = cardDir("stop");
    // Three tags get no photo, which still leaves enough photos to copy.
    QVERIFY(PTFixture::writeSurveyPhotos(card, log, {10, 30, 50}) > 0);
    // Photos of another flight: every pass runs and fails.
    const QString other = cardDir("stop-other");
    QDateTime t(QDate(2024, 1, 1), QTime(8, 0));
    for (size_t i = 0; i < log.tags.size(); ++i)
        QVERIFY(PTFixture::writeJpeg(QStringLiteral("%1/P%2.jpg").arg(other).arg(i, 3, 10, QChar('0')), QSize(16, 16),
                                     t = t.addSecs(i % 3 == 0 ? 1 : 9)));

    // Stopped in the last detection pass: nothing was touched, so the
    // window keeps its project (accepted).
    {
        PTDiag d;
        PromptScript script;
        // The cancel arrives in the last detection pass, before anything in the folder was
        // touched.
        connect(d.worker(), &PTMerge::detDeep3, &d, [&] { d.cancelClicked(); });
        d.setMergeOldProject("Stop", other, 0);
        QCOMPARE(finish(d), int(QDialog::Accepted));
        // The worker stopped in Deep3 and never reached copying.
        QCOMPARE(d.worker()->mode(), int(PTMerge::Deep3));
        QVERIFY(!d.filesChanged());
    }
    // Stopped while copying: the folder changed, the window must reset it.
    {
        PTDiag d;
        PromptScript script;
        // The cancel is sent on every copy step from the fourth on, so files have already changed
        // by then.
        connect(d.worker(), &PTMerge::copyFiles, &d, [&](int i, int) {
            if (i >= 3)
                d.cancelClicked();
        });
        d.setMergeOldProject("Stop", card, 0);
        QCOMPARE(finish(d), int(QDialog::Rejected));
        QVERIFY(d.filesChanged());
        QVERIFY(QFile::exists(projectDir("Stop") + "/Stop.zpt"));  // job 2 removes no folder
    }
}

void TestPTDiag::cutPhotosAreMarkedAndNamed()
{
    const HarlekLogContent log = PTFixture::survey(12);
    QVERIFY(PTFixture::writeLog(sd(), "Cut", log));
    const QString card = cardDir("cut");
    // More than 20 photos so that DSC1006 and DSC1011 exist.
    QVERIFY(PTFixture::writeSurveyPhotos(card, log, {}) > 20);
    // One cut in half within its image data, as a card pulled while the
    // camera wrote; one cut where its image data begins.
    QVERIFY(PTDamage::cutFile(card + "/DSC1006.JPG"));
    // With 0.0 the file is cut where its image data begins, instead of halfway through it.
    QVERIFY(PTDamage::cutFile(card + "/DSC1011.JPG", 0.0));
    const QString expected = QStringLiteral(
        "The image data of 2 photo(s) is cut off or damaged. They are in the project, marked red in the "
        "list and on the map; their previews show what could be read.\n\nDSC1006.JPG\nDSC1011.JPG");

    PTDiag d;
    PromptScript script;
    d.setNewProjectData("Cut", card, 0);
    QCOMPARE(finish(d), int(QDialog::Accepted));
    // One box, after the project was written, naming both and no other.
    QCOMPARE(script.texts(), QStringList{expected});
    QCOMPARE(script.requests().first().title, QStringLiteral("Damaged photos"));
    QCOMPARE(script.requests().first().iconPath, QStringLiteral(":/icons/80/warning"));
    QCOMPARE(d.rowState(PTDiag::CreateFile), kFinished);

    // Nothing is dropped: both are in the project, marked; no other is.
    PTData project;
    // loadProject must return 120 for this log. The loop then checks that every tag has a photo
    // name and a thumbnail.
    QCOMPARE(project.loadProject("Cut"), 120);
    // Damage marks are read separately from the project load, so this call comes before
    // isPhotoDamaged.
    project.readPhotoConditions();
    QStringList marked;
    for (int i = 0; i < project.getCount(); ++i) {
        QVERIFY(!project.getImageName(i).isEmpty());
        QVERIFY(QFile::exists(projectDir("Cut") + "/thumb_" + project.getImageName(i)));
        if (project.isPhotoDamaged(i))
            marked << project.getImageName(i);
    }
    QCOMPARE(marked, (QStringList{"DSC1006.JPG", "DSC1011.JPG"}));
    // The cut photo is copied byte for byte, not repaired or replaced.
    QCOMPARE(bytesOf(projectDir("Cut") + "/DSC1006.JPG"), bytesOf(card + "/DSC1006.JPG"));

    // Photos for an existing project: the same box at the end of the job.
    QVERIFY(PTFixture::writeLog(sd(), "CutRefit", log));
    QCOMPARE(projectFromLog("CutRefit"), int(QDialog::Accepted));
    PTDiag refit;
    PromptScript refitScript;
    refit.setMergeOldProject("CutRefit", card, 0);
    QCOMPARE(finish(refit), int(QDialog::Accepted));
    QCOMPARE(refitScript.texts(), QStringList{expected});
}

// The README's demo: the demo card's first survey and the photos the demo
// writes for it make a project in which every tag has its photo.
void TestPTDiag::demoCardWithItsPhotos()
{
    QTemporaryDir dir;
    QProcess demo;
    // The demo tool writes a card and, with --photos, the matching photos into the temporary
    // folder.
    demo.start(KorvelTest::binaryPath("bin/korvel-demo-logs"),
               {dir.filePath("card"), "--photos", dir.filePath("photos")});
    QVERIFY(demo.waitForFinished(KorvelTest::kWaitMs));
    QVERIFY2(demo.exitCode() == 0, demo.readAllStandardError().constData());
    const QString log = sd() + "/logs/KH8_0001";
    QVERIFY(QDir().mkpath(log));
    // Only the two log files are copied into logs/KH8_0001, where the dialog looks for logs.
    for (const char *f : {"KORVEL.IFO", "KORVEL.LOG"})
        QVERIFY(QFile::copy(dir.filePath(QString("card/KH8_0001/") + f), log + "/" + f));
    // Photos sorted by name, so index i pairs with trigger i.
    const QStringList photos = QDir(dir.filePath("photos")).entryList(QDir::Files, QDir::Name);
    QCOMPARE(photos.size(), 72);
    // Each photo's EXIF capture time is the camera's clock at its tag: one
    // offset for all, within the second the EXIF time keeps.
    PTTriggerTable triggers;
    QCOMPARE(PTSteps::readLogTriggers(log, triggers), 72);
    QVector<qint64> offsets;
    for (int i = 0; i < photos.size(); ++i) {
        int accuracy = 0;
        const QDateTime shot = PTSteps::captureTime(dir.filePath("photos/" + photos.at(i)), &accuracy);
        // An accuracy of 1 means whole seconds, which is why the offsets may spread by up to 1000
        // ms.
        QCOMPARE(accuracy, 1);
        offsets << shot.toMSecsSinceEpoch() - triggers.time.at(i).toMSecsSinceEpoch();
    }
    const auto [low, high] = std::minmax_element(offsets.cbegin(), offsets.cend());
    // All offsets must lie within one second of each other, so a single camera-clock offset fits
    // every photo.
    QVERIFY2(*high - *low < 1000, qPrintable(QString("%1 .. %2 ms").arg(*low).arg(*high)));

    PTDiag d;
    PromptScript script;
    d.setNewProjectData("KH8_0001", dir.filePath("photos"), 0);
    QCOMPARE(finish(d), int(QDialog::Accepted));
    QVERIFY2(script.requests().isEmpty(), qPrintable(script.texts().join('|')));
    const QVector<PTTag> tags = projectTags("KH8_0001");
    QCOMPARE(tags.size(), 72);
    for (int i = 0; i < tags.size(); ++i) {
        // Each tag gets the photo with the same index in name order: none is skipped and none is
        // shifted.
        QCOMPARE(tags[i].imageName, photos.at(i));
        QVERIFY(QFile::exists(projectDir("KH8_0001") + "/" + tags[i].imageName));
    }
}

KORVEL_TEST_MAIN(TestPTDiag)
#include "test_ptdiag.moc"
