// The database's photo-tagger page, the merge dialog and the merge itself
// on real project folders.
#include "atomicfile/atomicfile.h"
#include "core/data.h"
#include "database/dbmain.h"
#include "database/dbphototagger.h"
#include "database/dbphototaggermergediag.h"
#include "phototagger/ptprojectfile.h"
#include "phototagger/ptprojectmerge.h"
#include "support/dblisted.h"
#include "support/stickhang.h"
#include "support/testkit.h"

#include <QDataStream>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QTreeWidget>
#include <QScopeGuard>
#include <QtTest>

using KorvelTest::PromptScript;

namespace {

// Shortcut used throughout for a project's folder, the place project() fills and the merge and
// recovery tests inspect.
QString folder(const QString &name) { return PTProjectFile::projectFolder(name); }

// Every tag gets relativeHeight 42.5 and, by default, the point (48, 11) and enabled; merge
// candidates are chosen by how far their first tag lies from the current project's, so tests move
// a tag with north() to place it near or far.
PTTag tag(const QString &image, const QDateTime &time, double lat = 48.0, double lon = 11.0, bool on = true)
{
    PTTag t;
    t.imageName = image;
    t.latitude = lat;
    t.longitude = lon;
    t.relativeHeight = 42.5;
    t.time = time;
    t.enabled = on;
    return t;
}

// Tags differ in time only by the hour on one fixed UTC day; the merge expects its result ordered
// by first-tag time, so at(10) < at(11) < at(12) fixes that order.
QDateTime at(int hour) { return QDateTime(QDate(2020, 6, 1), QTime(hour, 0), Qt::UTC); }

// A project whose photos and previews hold their own identity as content.
void project(const QString &name, const QVector<PTTag> &tags, int type = PTImageJpeg)
{
    // Removing the folder first makes a second project() call with the same name start empty
    // rather than add to stale files.
    QDir(folder(name)).removeRecursively();
    QDir().mkpath(folder(name));
    QVERIFY(PTProjectFile::save(PTProjectFile::projectFilePath(name), type, tags));
    for (const PTTag &t : tags) {
        if (t.imageName.isEmpty())
            continue;
        // Both the photo and its preview are written, each holding "project:file" as its content;
        // the merge tests then follow files by content, not by name, through renames such as
        // IMG_0001.JPG becoming IMG_0001_.JPG.
        for (const QString &f : {t.imageName, PTProjectFile::previewName(t.imageName, type)}) {
            QFile file(folder(name) + "/" + f);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write((name + ":" + f).toUtf8());
        }
    }
}

// Wipes and recreates the whole projects folder; init() calls it before every test so no project
// leaks from one test into the next.
void clearAll() { QDir(PTProjectFile::projectsFolder()).removeRecursively(); QDir().mkpath(PTProjectFile::projectsFolder()); }

// identity -> how many files under the phototagger folder hold it
QMap<QString, int> identities()
{
    QMap<QString, int> out;
    // Walks every subfolder, so photos moved into a merged project are still counted; comparing
    // the map before and after a merge shows any file lost (count drops) or copied (count rises).
    QDirIterator it(PTProjectFile::projectsFolder(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Project files themselves are skipped: their bytes change with every merge and are not
        // photo identities.
        if (path.endsWith(".zpt"))
            continue;
        QFile f(path);
        // The open result is not checked; an unreadable file would count under the empty-content
        // key and so still change the map.
        f.open(QIODevice::ReadOnly);
        out[QString::fromUtf8(f.readAll())] += 1;
    }
    return out;
}

// Every project file names only photos its folder holds.
bool filesAgree()
{
    // A project whose file fails to load makes the whole check false, and tags without an image
    // name are not checked against the folder.
    for (const QString &p : QDir(PTProjectFile::projectsFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        PTProjectContent c;
        if (PTProjectFile::load(PTProjectFile::projectFilePath(p), c) != PTProjectFile::Status::Ok)
            return false;
        for (const PTTag &t : c.tags)
            if (!t.imageName.isEmpty() && !QFile::exists(folder(p) + "/" + t.imageName))
                return false;
    }
    return true;
}

QStringList names(const QString &project)
{
    PTProjectContent c;
    // The load status is ignored; the list reflects whatever the load left in the content.
    PTProjectFile::load(PTProjectFile::projectFilePath(project), c);
    QStringList out;
    for (const PTTag &t : c.tags)
        out << t.imageName;
    return out;
}

// Metres north of (48, 11) as latitude.
double north(double metres) { return 48.0 + metres / 111300.0; }

bool inRecent(const QString &name)
{
    // Only the first 32 recent slots are scanned; a match needs both the photo-tagger kind and the
    // exact name.
    for (int i = 0; i < 32; ++i)
        if (Data::instance()->recentType(i) == OpenKind::PhotoTagger && Data::instance()->recentName(i) == name)
            return true;
    return false;
}

// Writes a file head by hand so tests can craft versions the saver would not produce: versions
// below 120 carry no image-type field, and the count is written as given, even when no tags follow
// it.
void writeHead(QDataStream &s, quint32 version, qint32 type, qint32 count)
{
    s << PTProjectFile::magic() << version;
    if (version >= 120)
        s << type;
    s << count;
}

}  // namespace

// Drives the photo-tagger page, the merge dialog and the merge/split/recovery code against project
// folders created on disk for each test.
class TestDBPhotoTagger : public QObject {
    Q_OBJECT
private slots:
    // Turns off default debug output so test logs show only results and qInfo lines.
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false")); }
    void init() { clearAll(); }

    // File versions and image types as the page shows them.
    void pageShowsFile_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("versionText");
        QTest::addColumn<QString>("format");
        // Rows map file version to shown text (100 gives "1", 110 gives "1.1", 120 gives "1.2")
        // and the type field 0, 1, 2 to JPEG, TIFF, ARW; versions below 120 show JPEG with no type
        // written.
        QTest::newRow("100") << 100 << 0 << "1" << "JPEG";
        QTest::newRow("110") << 110 << 0 << "1.1" << "JPEG";
        QTest::newRow("120 jpeg") << 120 << 0 << "1.2" << "JPEG";
        QTest::newRow("120 tiff") << 120 << 1 << "1.2" << "TIFF";
        QTest::newRow("120 arw") << 120 << 2 << "1.2" << "ARW";
    }
    void pageShowsFile()
    {
        QFETCH(int, version);
        QFETCH(int, type);
        QFETCH(QString, versionText);
        QFETCH(QString, format);
        QDir().mkpath(folder("Page"));
        QFile f(PTProjectFile::projectFilePath("Page"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QDataStream s(&f);
        // The stream version is pinned so the doubles, strings and date-times are laid out the
        // same way on every Qt build.
        s.setVersion(QDataStream::Qt_4_6);
        writeHead(s, version, type, 3);
        // The middle tag has no image name, so three tags yield ImageTags "2".
        const QStringList imgs{"a.jpg", "", "c.jpg"};
        for (int i = 0; i < 3; ++i) {
            s << imgs.at(i) << 48.5 << 11.25 << 42.5;
            // Only files newer than version 100 carry this extra double per tag; writing it for
            // 100 would misalign every following field.
            if (version > 100)
                s << 500.0;
            // The last byte is the enabled flag: only the third tag (i == 2) gets 0, which is why
            // Disabled reads "1".
            s << -90.0 << 0.0 << 45.0 << at(10 + i) << qint32(i + 1) << qint8(i == 2 ? 0 : 1);
        }
        f.close();
        DBPhotoTagger page;
        page.setData("Page");
        // The page reads the file off the GUI thread; values are only final once isReading() turns
        // false.
        QTRY_VERIFY_WITH_TIMEOUT(!page.isReading(), KorvelTest::kWaitMs);
        QCOMPARE(page.value(DBPhotoTagger::Version), versionText);
        QCOMPARE(page.value(DBPhotoTagger::Format), format);
        QCOMPARE(page.value(DBPhotoTagger::TotalTags), QString("3"));
        QCOMPARE(page.value(DBPhotoTagger::ImageTags), QString("2"));
        QCOMPARE(page.value(DBPhotoTagger::Disabled), QString("1"));
        // Latitude and height come from the first tag (48.5 and 42.5), latitude shown with a
        // degree sign and height with "m".
        QCOMPARE(page.value(DBPhotoTagger::Latitude), QString("48.5") + QChar(0xB0));
        QCOMPARE(page.value(DBPhotoTagger::Height), QString("42.5m"));
        // Only the start is compared: the first tag's time is at(10), and the part after " - " is
        // not pinned down here.
        QVERIFY(page.value(DBPhotoTagger::Date).startsWith("1. June 2020 - "));
    }

    void pageShowsBadFiles()
    {
        DBPhotoTagger page;
        project("Good", {tag("a.jpg", at(10))});
        // A valid project is shown first so the later rows must be replaced, not just left blank.
        page.setData("Good");
        QTRY_VERIFY_WITH_TIMEOUT(!page.isReading(), KorvelTest::kWaitMs);
        QCOMPARE(page.value(DBPhotoTagger::Format), QString("JPEG"));
        // Missing file.
        page.setData("Missing");
        QTRY_VERIFY_WITH_TIMEOUT(!page.isReading(), KorvelTest::kWaitMs);
        QVERIFY(page.value(DBPhotoTagger::Version).contains("NOT VALID"));
        QCOMPARE(page.value(DBPhotoTagger::Format), QString("-"));
        QCOMPARE(page.value(DBPhotoTagger::TotalTags), QString("-"));
        // A count far beyond the bytes there: refused at once, no loop.
        QDir().mkpath(folder("Huge"));
        QFile f(PTProjectFile::projectFilePath("Huge"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QDataStream s(&f);
        s.setVersion(QDataStream::Qt_4_6);
        // A count of 0x7fffffff with no tag bytes after it: the page must reject it from the size
        // rather than attempt that many reads.
        writeHead(s, 120, 0, 0x7fffffff);
        f.close();
        page.setData("Huge");
        QTRY_VERIFY_WITH_TIMEOUT(!page.isReading(), KorvelTest::kWaitMs);
        QVERIFY(page.value(DBPhotoTagger::Version).contains("NOT VALID"));
        QCOMPARE(page.value(DBPhotoTagger::Date), QString("-"));
        // No tags: "-" in the first-tag rows.
        project("Empty", {});
        page.setData("Empty");
        QTRY_VERIFY_WITH_TIMEOUT(!page.isReading(), KorvelTest::kWaitMs);
        QCOMPARE(page.value(DBPhotoTagger::TotalTags), QString("0"));
        QCOMPARE(page.value(DBPhotoTagger::Latitude), QString("-"));
        QCOMPARE(page.value(DBPhotoTagger::Date), QString("-"));
    }

    void openProjectsRefuseChanges()
    {
        project("Busy", {tag("a.jpg", at(10))});
        // Registering the project as open in a tab is what makes each changing action refuse; the
        // id is needed to unregister it at the end.
        const int id = Data::instance()->registerOpen(OpenKind::PhotoTagger, "Busy");
        DBPhotoTagger page;
        page.setData("Busy");
        QTRY_VERIFY_WITH_TIMEOUT(!page.isReading(), KorvelTest::kWaitMs);
        PromptScript script;
        QSignalSpy opened(&page, &DBPhotoTagger::openProject);
        // Merge and split plus every push button are clicked; together they must raise exactly
        // four prompts, each with the error icon, and leave the project file in place.
        for (const QString &text : {QString("Merge project"), QString("Split project")})
            page.button(text)->click();
        for (QPushButton *b : page.findChildren<QPushButton *>())
            b->click();  // Rename, Delete...
        QCOMPARE(script.requests().size(), 4);
        for (const Prompt::Request &r : script.requests())
            QCOMPARE(r.iconPath, QString(":/icons/80/error"));
        QVERIFY(QFile::exists(PTProjectFile::projectFilePath("Busy")));
        // Opening is still allowed on a busy project and emits openProject with its name once.
        page.button("Open project")->click();
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().first().toString(), QString("Busy"));
        // Unregistering matters because Data is a shared instance; a leftover open entry would
        // make later tests refuse their actions.
        Data::instance()->unregisterOpen(id);
    }

    // A pulled stick: the page says the folder with its path, and merging
    // says it rather than that there are no projects; nothing is made.
    void missingWorkspaceFolderIsSaid()
    {
        project("Here", {tag("h1.jpg", at(11))});
        const QString sd = Data::instance()->harlekSDPath();
        // Renaming the workspace folder away stands in for a removed drive; the guard puts it back
        // even if a check fails.
        QVERIFY(QDir().rename(sd, sd + ".away"));
        auto back = qScopeGuard([&] {
            // Anything created at the old path while it was away is removed first, otherwise the
            // rename back would fail.
            QDir(sd).removeRecursively();
            QDir().rename(sd + ".away", sd);
        });
        // The exact text the page label and the merge prompt must both show, path in native
        // separators.
        const QString said = "Path not found.\n" + QDir::toNativeSeparators(sd)
            + "\n\nMaybe your external drive is not connected?";
        DBPhotoTagger page;
        page.setData("Here");
        QTRY_VERIFY_WITH_TIMEOUT(!page.isReading(), KorvelTest::kWaitMs);
        const QLabel *missing = page.findChild<QLabel *>("missing");
        QVERIFY(missing);
        QCOMPARE(missing->text(), said);
        QVERIFY(!missing->isHidden());
        PromptScript script;
        page.button("Merge project")->click();
        // The folder is looked at on its drive's thread: said when it answers.
        QTRY_VERIFY_WITH_TIMEOUT(!script.requests().isEmpty(), KorvelTest::kWaitMs);
        QCOMPARE(script.requests().size(), 1);
        QCOMPARE(script.requests().first().text, said);
        // The merge attempt must not recreate the missing workspace folder.
        QVERIFY(!QFileInfo::exists(sd));
        // The guard is dismissed because the folder is restored by hand next, and the page must
        // then hide the label after a fresh read.
        back.dismiss();
        QVERIFY(QDir().rename(sd + ".away", sd));
        page.setData("Here");
        QTRY_VERIFY_WITH_TIMEOUT(!page.isReading(), KorvelTest::kWaitMs);
        QVERIFY(missing->isHidden());
    }

    void deleteAndArchiveExport()
    {
        project("Gone", {tag("a.jpg", at(10))});
        // The project is put in the recent list so deletion can be shown to drop it from there
        // too.
        Data::instance()->addRecent(OpenKind::PhotoTagger, "Gone");
        DBPhotoTagger page;
        page.setData("Gone");
        QTRY_VERIFY_WITH_TIMEOUT(!page.isReading(), KorvelTest::kWaitMs);
        QSignalSpy removed(&page, &DBPhotoTagger::ptRemoved);
        QSignalSpy update(&page, &DBPhotoTagger::updateDB);
        // The archive dialog, cancelled, still asks for a refresh.
        KorvelTest::whenModal([](QWidget *w) { w->close(); });
        page.button("Export ZPX")->click();
        QCOMPARE(update.size(), 1);
        PromptScript script;
        // Answering No to the confirmation must leave the folder untouched.
        script.button(QMessageBox::No);
        // The delete button is found by position: the second push button on the page.
        QPushButton *del = page.findChildren<QPushButton *>().at(1);
        del->click();
        QVERIFY(QFileInfo::exists(folder("Gone")));
        script.button(QMessageBox::Yes);
        del->click();
        QCOMPARE(script.requests().last().title, QString("Confirm deletion"));
        // Removed on the drive's thread: told when it ends.
        QTRY_COMPARE_WITH_TIMEOUT(removed.size(), 1, KorvelTest::kWaitMs);
        // After the removal ends, the page is enabled again, the folder is gone, ptRemoved came
        // once and the name is no longer recent.
        QVERIFY(page.isEnabled());
        QVERIFY(!QFileInfo::exists(folder("Gone")));
        QCOMPARE(removed.size(), 1);
        QVERIFY(!inRecent("Gone"));
    }

    void renameRolledBackWhenFolderExists()
    {
        project("Old", {tag("a.jpg", at(10))});
        // A non-empty folder named Taken already exists, so renaming Old to Taken must fail on the
        // drive.
        QDir().mkpath(folder("Taken") + "/sub");  // the folder rename cannot replace it
        DBPhotoTagger page;
        page.setData("Old");
        QTRY_VERIFY_WITH_TIMEOUT(!page.isReading(), KorvelTest::kWaitMs);
        QSignalSpy renamed(&page, &DBPhotoTagger::ptRenamed);
        PromptScript script;
        // The rename dialog gets the clashing name typed in and its Rename button pressed as soon
        // as it opens.
        KorvelTest::whenModal([](QWidget *w) {
            w->findChild<QLineEdit *>()->setText("Taken");
            for (QPushButton *b : w->findChildren<QPushButton *>())
                if (b->text() == "Rename")
                    b->click();
        });
        // The first push button is the rename action.
        page.findChildren<QPushButton *>().first()->click();
        // The page is held until the drive answers the rename.
        QTRY_VERIFY_WITH_TIMEOUT(page.isEnabled(), KorvelTest::kWaitMs);
        // A failed rename emits no ptRenamed, shows one error prompt, keeps the old project file
        // and leaves the page showing "Old".
        QCOMPARE(renamed.size(), 0);
        QCOMPARE(script.requests().size(), 1);
        QCOMPARE(script.requests().first().title, QString("Can't rename photo tagger project"));
        QVERIFY(QFile::exists(PTProjectFile::projectFilePath("Old")));
        QCOMPARE(page.value(DBPhotoTagger::Name), QString("Old"));
    }

    void oldVersionWarnsBeforeExport()
    {
        QDir().mkpath(folder("V100"));
        QFile f(PTProjectFile::projectFilePath("V100"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QDataStream s(&f);
        s.setVersion(QDataStream::Qt_4_6);
        // A version 100 head with zero tags: the smallest valid old file.
        writeHead(s, 100, 0, 0);
        f.close();
        DBPhotoTagger page;
        page.setData("V100");
        QTRY_VERIFY_WITH_TIMEOUT(!page.isReading(), KorvelTest::kWaitMs);
        PromptScript script;
        KorvelTest::whenModal([](QWidget *w) { w->close(); });
        // Exporting an old-version file asks first; the dialog that would follow is closed by
        // whenModal.
        page.button("Export")->click();
        // Read on the drive's thread: told once it answered.
        QVERIFY(KorvelTest::waitFor([&] { return !script.requests().isEmpty(); }));
        QCOMPARE(script.requests().size(), 1);
        QCOMPARE(script.requests().first().title, QString("Old file version"));
    }

    void mergeCandidatesAndTotals()
    {
        // Here has two tags, one without an image, so its current totals are 2 tags and 1 tagged
        // image.
        project("Here", {tag("h1.jpg", at(11)), tag("", at(11))});
        // Near at 4999 m is listed and Edge at exactly 5000 m is not, so the expected list puts
        // the cut-off at 5000 m, excluded; Far at 20000 m and the tagless Empty are left out too.
        project("Near", {tag("n1.jpg", at(9), north(4999))});
        project("Edge", {tag("e1.jpg", at(9), north(5000))});
        project("Far", {tag("f1.jpg", at(9), north(20000))});
        project("Empty", {});
        // Ten holds ten tags without images 10 m north, so it adds tags but no tagged images.
        project("Ten", QVector<PTTag>(10, tag("", at(12), north(10))));
        DBPhotoTaggerMergeDiag d("Here");
        QTRY_VERIFY_WITH_TIMEOUT(!d.isReading(), KorvelTest::kWaitMs);
        QStringList listed;
        for (int i = 0; i < d.tree()->topLevelItemCount(); ++i)
            listed << d.tree()->topLevelItem(i)->text(0);
        QCOMPARE(listed, (QStringList{"Near", "Ten"}));
        QCOMPARE(d.currentTotalTags(), QString("2"));
        QCOMPARE(d.currentTaggedImages(), QString("1"));
        // Merged totals include the current project: checking Near and Ten gives 2 + 1 + 10 = 13
        // tags and 1 + 1 + 0 = 2 tagged images; unchecking Ten leaves 2 + 1 = 3.
        d.tree()->topLevelItem(0)->setCheckState(0, Qt::Checked);
        d.tree()->topLevelItem(1)->setCheckState(0, Qt::Checked);
        QCOMPARE(d.mergedTotalTags(), QString("13"));
        QCOMPARE(d.mergedTaggedImages(), QString("2"));
        d.tree()->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
        QCOMPARE(d.mergedTotalTags(), QString("3"));
        QCOMPARE(d.currentTotalTags(), QString("2"));
        // A project open in its tab is listed greyed.
        const int id = Data::instance()->registerOpen(OpenKind::PhotoTagger, "Near");
        // A fresh dialog is needed because open state is read when the dialog lists its
        // candidates.
        DBPhotoTaggerMergeDiag busy("Here");
        QTRY_VERIFY_WITH_TIMEOUT(!busy.isReading(), KorvelTest::kWaitMs);
        QVERIFY(busy.tree()->topLevelItem(0)->isDisabled());
        Data::instance()->unregisterOpen(id);
        // A project without tags has nothing to measure from.
        DBPhotoTaggerMergeDiag empty("Empty");
        QTRY_VERIFY_WITH_TIMEOUT(!empty.isReading(), KorvelTest::kWaitMs);
        QCOMPARE(empty.candidateCount(), 0);
    }

    void mergeOrdersByFirstTagAndRenamesClashes_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("new target") << "Joined";
        // Rows cover a new name, the name of a selected project, and that name in other case; the
        // last two both end up as PC.
        QTest::newRow("target is a selected project") << "PC";
        QTest::newRow("target differs in case") << "pc";
    }
    void mergeOrdersByFirstTagAndRenamesClashes()
    {
        QFETCH(QString, target);
        // All three hold IMG_0001.JPG and two hold b.jpg, so the merge must rename clashes; PB's
        // b.jpg is disabled to check the flag survives.
        project("PA", {tag("IMG_0001.JPG", at(10)), tag("", at(10))});
        project("PB", {tag("IMG_0001.JPG", at(11)), tag("b.jpg", at(11), 48.0, 11.0, false)});
        project("PC", {tag("IMG_0001.JPG", at(12)), tag("b.jpg", at(12))});
        const QMap<QString, int> before = identities();
        // The dialog is opened on PB, so PB is the project whose photo names are kept.
        DBPhotoTaggerMergeDiag d("PB");
        QTRY_VERIFY_WITH_TIMEOUT(!d.isReading(), KorvelTest::kWaitMs);
        for (int i = 0; i < d.tree()->topLevelItemCount(); ++i)
            d.tree()->topLevelItem(i)->setCheckState(0, Qt::Checked);
        d.nameEdit()->setText(target);
        PromptScript script;
        // The prompt script answers Yes to the merge confirmation.
        script.button(QMessageBox::Yes);
        d.mergeButton()->click();
        // Merged on the drive's thread: told when it ends.
        QTRY_VERIFY2_WITH_TIMEOUT(d.result() == QDialog::Accepted, qPrintable(script.texts().join("|")),
                                  KorvelTest::kWaitMs);
        // With "pc" the result lands in the existing PC, so the name is matched against projects
        // without regard to case.
        const QString real = target == "Joined" ? target : QString("PC");
        // PB's photos keep their names; later joiners give way.
        QCOMPARE(names(real), (QStringList{"IMG_0001_.JPG", "", "IMG_0001.JPG", "b.jpg", "IMG_0001__.JPG", "b_.jpg"}));
        PTProjectContent c;
        PTProjectFile::load(PTProjectFile::projectFilePath(real), c);
        // Tag values are renumbered 1..6 in merged order.
        for (int i = 0; i < c.tags.size(); ++i)
            QCOMPARE(c.tags.at(i).tagValue, i + 1);
        // Index 3 is PB's b.jpg, the one created disabled.
        QVERIFY(!c.tags.at(3).enabled);
        QCOMPARE(identities(), before);
        QVERIFY(filesAgree());
        // The preview follows its photo's new name, so the renamed photo's preview is
        // thumb_IMG_0001_.JPG.
        QCOMPARE(QFile(folder(real) + "/thumb_IMG_0001_.JPG").exists(), true);
        QStringList left = QDir(PTProjectFile::projectsFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // Only the merged project is left; every source folder is removed.
        QCOMPARE(left, QStringList{real});
    }

    // A merge on a stick whose driver stops for a while: the window keeps
    // answering and says the drive does not answer. Cancel withdraws a
    // merge still queued behind other work (nothing changes, nothing is
    // said); one that runs cannot be stopped, so the dialog stays and is
    // accepted when it ends. On the kit's real exFAT mount.
    void mergeOnAStoppedStick_data()
    {
        QTest::addColumn<bool>("queued");
        QTest::newRow("running") << false;
        QTest::newRow("queued behind other work") << true;
    }
    void mergeOnAStoppedStick()
    {
        QFETCH(bool, queued);
        // A 64M exFAT mount from the kit; without one the test is skipped with the kit's reason.
        KorvelTest::ExfatMount stick(QStringLiteral("64M"));
        if (stick.path().isEmpty())
            QSKIP(qPrintable(stick.reason()));
        // The workspace is placed on the stick so every project file and photo lives on the drive
        // that will hang.
        KorvelTest::HarlekOn onStick(stick.path() + "/Harlek");
        project("A", {tag("a.jpg", at(10))});
        project("B", {tag("b.jpg", at(11))});
        const QMap<QString, int> before = identities();
        DBPhotoTaggerMergeDiag d("A");
        QTRY_VERIFY_WITH_TIMEOUT(!d.isReading(), KorvelTest::kWaitMs);
        QCOMPARE(d.candidateCount(), 1);
        d.tree()->topLevelItem(0)->setCheckState(0, Qt::Checked);
        d.nameEdit()->setText("Joined");
        d.show();
        PromptScript script;
        script.button(QMessageBox::Yes);
        bool waited = false, stayed = false;
        const KorvelTest::StickHang hung = KorvelTest::hangUntilSaid(
            stick, &d,
            [&] {
                // A folder made goes to the driver, and holds the merge back.
                if (queued)
                    DriveWork::run(stick.path(), &d, [&stick] { return QDir().mkdir(stick.path() + "/first"); },
                                   [](bool) {});
                d.mergeButton()->click();
            },
            [&] {
                // While hung, the dialog must report merging with the merge button and the
                // candidate tree disabled.
                waited = d.isMerging() && !d.mergeButton()->isEnabled() && !d.tree()->isEnabled();
                KorvelTest::keepShot(&d, queued ? "drive-data-ptmerge-queued" : "drive-data-ptmerge-hung");
                // A queued merge is withdrawn by reject and the dialog closes; a running one
                // cannot be, so the dialog stays visible.
                d.reject();
                stayed = d.isVisible();
                if (stayed)
                    KorvelTest::keepShot(&d, "drive-data-ptmerge-cancel-refused");
            },
            DBPhotoTaggerMergeDiag::kMergeMs + 2000);
        QVERIFY2(hung.stopped, qPrintable(hung.why));
        qInfo("merge, driver stopped: %s", qPrintable(hung.gaps));
        // No gap in the event loop may exceed 200 ms, meaning the window kept answering while the
        // drive hung.
        QVERIFY2(hung.maxGapMs <= 200, qPrintable(hung.gaps));
        QVERIFY(hung.noticeShown);
        QVERIFY(waited);
        QCOMPARE(stayed, !queued);
        // Waits for the drive's queue to empty and the merge to end before the files are
        // inspected.
        QTRY_VERIFY_WITH_TIMEOUT(DriveWork::idle(stick.path()), KorvelTest::kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!d.isMerging(), KorvelTest::kWaitMs);
        QCOMPARE(d.result(), int(queued ? QDialog::Rejected : QDialog::Accepted));
        QVERIFY(!d.isVisible());
        // One prompt only: the confirmation, with no error and no notice of cancel.
        QCOMPARE(script.texts().size(), 1);  // the question only
        QCOMPARE(identities(), before);
        QVERIFY(filesAgree());
        QStringList left = QDir(PTProjectFile::projectsFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        left.sort();
        // Withdrawn, A and B stay as they were; run to the end, only Joined is left, holding a.jpg
        // then b.jpg.
        QCOMPARE(left, queued ? (QStringList{"A", "B"}) : QStringList{"Joined"});
        if (!queued)
            QCOMPARE(names("Joined"), (QStringList{"a.jpg", "b.jpg"}));
    }

    void mergeRefusesBadNames_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("title");
        // A one-character name and a slash are invalid; "other" differs only in case from the
        // existing Other and counts as taken.
        QTest::newRow("one character") << "X" << "Invalid project name!";
        QTest::newRow("slash") << "a/b" << "Invalid project name!";
        QTest::newRow("other project") << "other" << "Project already exists!";
    }
    void mergeRefusesBadNames()
    {
        QFETCH(QString, target);
        QFETCH(QString, title);
        project("A", {tag("a.jpg", at(10))});
        project("B", {tag("b.jpg", at(11))});
        project("Other", {tag("o.jpg", at(11), 50.0)});
        DBPhotoTaggerMergeDiag d("A");
        QTRY_VERIFY_WITH_TIMEOUT(!d.isReading(), KorvelTest::kWaitMs);
        d.tree()->topLevelItem(0)->setCheckState(0, Qt::Checked);
        d.nameEdit()->setText(target);
        PromptScript script;
        d.mergeButton()->click();
        // The refusal comes as one prompt straight after the click, and A keeps its single photo.
        QCOMPARE(script.requests().size(), 1);
        QCOMPARE(script.requests().first().title, title);
        QVERIFY(filesAgree());
        QCOMPARE(names("A"), QStringList{"a.jpg"});
    }

    // After each failure every photo is where it was and each file agrees.
    void mergeFailuresLoseNothing_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("unreadable source") << "unreadable";
        QTest::newRow("unwritable target") << "save";
        QTest::newRow("failing move") << "move";
        QTest::newRow("failing clash rename") << "clash";
        QTest::newRow("mixed types") << "types";
    }
    void mergeFailuresLoseNothing()
    {
        QFETCH(QString, failure);
        project("A", {tag("IMG_0001.JPG", at(10)), tag("a2.jpg", at(10))});
        // Only in the "types" row is B saved as TIFF, so the two projects have different image
        // types.
        project("B", {tag("IMG_0001.JPG", at(11)), tag("b2.jpg", at(11))}, failure == "types" ? PTImageTiff : PTImageJpeg);
        Data::instance()->addRecent(OpenKind::PhotoTagger, "A");
        if (failure == "unreadable") {
            // Cutting the last three bytes leaves B's project file unreadable.
            QFile f(PTProjectFile::projectFilePath("B"));
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.resize(f.size() - 3);
        }
        const QMap<QString, int> before = identities();
        // The default file operations are taken and only the one under test is replaced.
        PTProjectMerge::Io io = PTProjectMerge::defaultIo();
        int moves = 0;
        if (failure == "save")
            io.save = [](const QString &, int, const QVector<PTTag> &, QString *) { return false; };
        if (failure == "move")
            io.move = [&](const QString &a, const QString &b, QString *) { return ++moves != 3 && QFile::rename(a, b); };
        if (failure == "clash")
            io.move = [](const QString &a, const QString &b, QString *) {
                return !b.endsWith("IMG_0001_.JPG") && QFile::rename(a, b);
            };
        const PTProjectMerge::Result r = PTProjectMerge::merge({"A", "B"}, "Joined",
                                                               {"A", "B"}, io);
        // Each failure must be reported with a text, keep every file's identity, keep A's project
        // and leave no Joined folder behind.
        QVERIFY(!r.ok);
        QVERIFY(!r.error.isEmpty());
        QCOMPARE(identities(), before);
        QVERIFY(QFile::exists(PTProjectFile::projectFilePath("A")));
        QVERIFY(!QFileInfo::exists(folder("Joined")));
        // Skipped when B was truncated on purpose: its file would never load, so the check would
        // fail for that reason alone.
        if (failure != "unreadable")
            QVERIFY(filesAgree());
        QCOMPARE(names("A"), (QStringList{"IMG_0001.JPG", "a2.jpg"}));
        // A failed merge leaves A in the recent list.
        QVERIFY(inRecent("A"));
        // Once the obstacle is gone, the same merge succeeds.
        if (failure == "move" || failure == "save" || failure == "clash") {
            // The retry uses the default operations; it must succeed and still lose or copy no
            // file.
            QVERIFY(PTProjectMerge::merge({"A", "B"}, "Joined", {"A", "B"}).ok);
            QCOMPARE(identities(), before);
            QVERIFY(filesAgree());
        }
    }

    // A merge cut off on the way (a step that never returns stands for the
    // program being killed there) is finished or taken back the next time
    // the database lists the projects.
    void cutOffMergeEndsWhenListed_data()
    {
        // With -1 the count is never reached, so all moves and the save succeed and the cut comes
        // at folder removal.
        QTest::addColumn<int>("moves");  // moves made before the cut; -1: cut after the file
        // The move cut after it reserved its name with an empty file (where
        // names cannot be taken atomically): the way back removes it.
        QTest::addColumn<bool>("reserved");
        QTest::newRow("before the first move") << 0 << false;
        QTest::newRow("after three moves") << 3 << false;
        QTest::newRow("at a move's reservation") << 2 << true;
        QTest::newRow("after every move, before the file") << 8 << false;
        QTest::newRow("after the merged file") << -1 << false;
    }
    void cutOffMergeEndsWhenListed()
    {
        QFETCH(int, moves);
        QFETCH(bool, reserved);
        clearAll();
        project("A", {tag("IMG_0001.JPG", at(10)), tag("a2.jpg", at(10))});
        project("B", {tag("IMG_0001.JPG", at(11)), tag("b2.jpg", at(11))});
        const QMap<QString, int> before = identities();
        // An exception type that no real code throws stands for the process dying at that step; it
        // escapes the merge without any clean-up.
        struct Cut {};
        PTProjectMerge::Io io = PTProjectMerge::defaultIo();
        int made = 0;
        // After `moves` successful moves the next move throws; with `reserved` it first creates an
        // empty file at the destination, using NewOnly so an existing file is never overwritten.
        io.move = [&](const QString &a, const QString &b, QString *) {
            if (made == moves) {
                QFile reservation(b);
                if (reserved && reservation.open(QIODevice::NewOnly))
                    reservation.close();
                throw Cut();
            }
            ++made;
            return QFile::rename(a, b);
        };
        // Save throws only once the count has been reached: with moves 8, all eight files (two
        // photos and two previews in each of A and B) are moved and the cut comes before the
        // merged file is written.
        io.save = [&](const QString &path, int type, const QVector<PTTag> &tags, QString *error) {
            if (made == moves)
                throw Cut();
            return PTProjectFile::save(path, type, tags, error);
        };
        // Folder removal always throws, so the -1 row is cut right after the merged file exists.
        io.removeFolder = [](const QString &) -> bool { throw Cut(); };
        bool cut = false;
        try {
            PTProjectMerge::merge({"A", "B"}, "Joined", {"A", "B"}, io);
        } catch (const Cut &) {
            cut = true;
        }
        QVERIFY(cut);
        // The cut leaves the merge journal on disk, which is what the next listing acts on.
        QVERIFY(QFileInfo::exists(PTProjectMerge::journalPath()));

        DBMain db;
        // Listing the database runs the recovery of the interrupted merge.
        db.updateDBComplete();
        QVERIFY(KorvelTest::listed(db));
        QStringList listed;
        for (QTreeWidgetItem *item : db.items(DBMain::PhotoTagger))
            listed << item->text(0);
        listed.sort();
        // A cut before the merged file exists is taken back to A and B; a cut after it is finished
        // to Joined, with B's IMG_0001.JPG renamed to IMG_0001_.JPG.
        QCOMPARE(listed, moves < 0 ? QStringList{"Joined"} : (QStringList{"A", "B"}));
        // Either way the journal is removed and every file identity is back.
        QVERIFY(!QFileInfo::exists(PTProjectMerge::journalPath()));
        QCOMPARE(identities(), before);
        QVERIFY(filesAgree());
        if (moves >= 0)
            QCOMPARE(names("A"), (QStringList{"IMG_0001.JPG", "a2.jpg"}));
        else
            QCOMPARE(names("Joined"), (QStringList{"IMG_0001.JPG", "a2.jpg", "IMG_0001_.JPG", "b2.jpg"}));
        // Nothing more to do the next time.
        QCOMPARE(PTProjectMerge::finishInterrupted(), PTProjectMerge::Recovery::Nothing);
    }

    // New names that may not survive a power cut yet (their folder's sync
    // failed): the old projects and the journal stay until they will, and
    // the next listing finishes the merge or split then.
    void oldProjectsStayUntilNewNamesAreDurable_data()
    {
        QTest::addColumn<bool>("split");
        QTest::newRow("merge") << false;
        QTest::newRow("split") << true;
    }
    void oldProjectsStayUntilNewNamesAreDurable()
    {
        QFETCH(bool, split);
        clearAll();
        project("A", {tag("IMG_0001.JPG", at(10)), tag("a2.jpg", at(10))});
        project("B", {tag("b1.jpg", at(11)), tag("b2.jpg", at(11))});
        const QMap<QString, int> before = identities();
        PTProjectMerge::Io io = PTProjectMerge::defaultIo();
        int saves = 0;
        // Right after the last new project file is saved (one for a merge, two for a split), name
        // syncs start failing with EIO, so the new names may not survive a power cut.
        io.save = [&](const QString &path, int type, const QVector<PTTag> &tags, QString *error) {
            const bool saved = PTProjectFile::save(path, type, tags, error);
            if (++saves == (split ? 2 : 1)) {
                AtomicFile::Simulation lacks;
                lacks.nameSyncError = EIO;
                AtomicFile::simulate(lacks);
            }
            return saved;
        };
        // Clears the simulation even when a check fails, so later tests sync normally.
        const auto restore = qScopeGuard([] { AtomicFile::simulate({}); });
        const PTProjectMerge::Result r = split ? PTProjectMerge::split("A", 1, "West", "East", io)
                                               : PTProjectMerge::merge({"A", "B"}, "Joined", {"A", "B"}, io);
        // The operation still reports success, but every source project stays and is named in
        // r.remaining.
        QVERIFY2(r.ok, qPrintable(r.error));
        const QStringList sources = split ? QStringList{"A"} : QStringList{"A", "B"};
        for (const QString &source : sources) {
            QVERIFY(QFileInfo::exists(PTProjectFile::projectFilePath(source)));
            QVERIFY(r.remaining.contains(PTProjectFile::projectFilePath(source)));
        }
        QVERIFY(QFileInfo::exists(PTProjectMerge::journalPath()));
        // With syncs still failing, recovery reports Failed and leaves A in place.
        QCOMPARE(PTProjectMerge::finishInterrupted(), PTProjectMerge::Recovery::Failed);
        QVERIFY(QFileInfo::exists(PTProjectFile::projectFilePath("A")));

        AtomicFile::simulate({});
        // With syncs working again, recovery finishes: sources removed, journal gone, every file
        // identity kept.
        QCOMPARE(PTProjectMerge::finishInterrupted(), PTProjectMerge::Recovery::Finished);
        for (const QString &source : sources)
            QVERIFY(!QFileInfo::exists(folder(source)));
        QVERIFY(!QFileInfo::exists(PTProjectMerge::journalPath()));
        QCOMPARE(identities(), before);
        QVERIFY(filesAgree());

        // A journal whose name may not survive a power cut starts nothing.
        const QStringList projects = QDir(PTProjectFile::projectsFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        AtomicFile::Simulation lacks;
        lacks.nameSyncError = EIO;
        // Name syncs fail from the start this time, so the journal itself cannot be made durable.
        AtomicFile::simulate(lacks);
        const QString first = projects.value(0), second = split ? projects.value(1) : QString();
        const PTProjectMerge::Result refused = split ? PTProjectMerge::split(first, 1, "North", "South")
                                                     : PTProjectMerge::merge({first}, "Other", {first});
        // The attempt is refused, the error names the journal path, no project changes and no
        // journal is left.
        QVERIFY(!refused.ok);
        QVERIFY2(refused.error.contains(PTProjectMerge::journalPath()), qPrintable(refused.error));
        QCOMPARE(QDir(PTProjectFile::projectsFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), projects);
        QVERIFY(!QFileInfo::exists(PTProjectMerge::journalPath()));
        QCOMPARE(identities(), before);
    }
};

KORVEL_TEST_MAIN(TestDBPhotoTagger)
#include "test_dbphototagger.moc"
