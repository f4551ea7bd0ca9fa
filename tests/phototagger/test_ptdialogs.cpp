// The photo-tagger dialogs driven on the offscreen platform: export dialog
// and its exports, the ContextCapture page, adding photos, the split.
#include <QCheckBox>
#include <QComboBox>
#include <QImageReader>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>

#include <sys/resource.h>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "atomicfile/atomicfile.h"
#include "core/data.h"
#include "phototagger/ptdata.h"
#include "phototagger/ptprojectmerge.h"
#include "phototagger/ui/dbphototaggersplitdiag.h"
#include "phototagger/ui/ptadddiag.h"
#include "phototagger/ui/ptexport.h"
#include "ptfixtures.h"
#include "support/exfatmount.h"
#include "support/stickhang.h"
#include "support/heldstep.h"
#include "support/testkit.h"

using KorvelTest::PromptScript;

namespace {
// Looks a widget up by object name and returns it, or null after a warning that names it, so a
// renamed widget shows up in the log before the caller uses the pointer.
template <typename T>
T *child(QWidget *w, const char *name)
{
    // findChild searches all descendants by default, so widgets on pages the stacked widget does
    // not show are found as well.
    T *c = w->findChild<T *>(QString::fromLatin1(name));
    if (!c)
        qWarning("no child %s", name);
    return c;
}

// The split dialog reads its project on the drive's thread: Split is offered
// once it was read.
bool splitOffered(QDialog &dlg)
{
    // The split button is looked up once, and the predicate is then polled until the button is
    // enabled or the kit's wait runs out. The result is false on a time-out.
    auto *split = child<QPushButton>(&dlg, "splitButton");
    return KorvelTest::waitFor([split] { return split->isEnabled(); });
}
// Split looks at the projects' folder on the drive's thread before it
// splits: it ended, split (accepted) or told why not.
bool splitEnded(QDialog &dlg, const PromptScript &script)
{
    // A split that goes through accepts the dialog, while one that is refused or fails puts up a
    // prompt. Either of the two ends the wait. Until then result() stays Rejected (0).
    return KorvelTest::waitFor([&] { return dlg.result() == QDialog::Accepted || !script.requests().isEmpty(); });
}

// Runs fn once, on the window's thread, as widget is disabled while when()
// holds: before the code that disabled it goes on. (A drive's first result
// to come is no such moment: on a busy machine another one's may be first.)
class WhenDisabled : public QObject {
public:
    // The filter sits on the widget itself, because setEnabled sends EnabledChange to the widget
    // while it runs. So fn runs inside that setEnabled call, before the code that disabled the
    // widget reaches its next line.
    WhenDisabled(QWidget *widget, std::function<bool()> when, std::function<void()> fn)
        : m_widget(widget), m_when(std::move(when)), m_fn(std::move(fn))
    {
        m_widget->installEventFilter(this);
    }
    // Taken off again so that a widget which outlives this object never calls into a destroyed
    // filter.
    ~WhenDisabled() override { m_widget->removeEventFilter(this); }
    // True once fn has run: running it leaves m_fn empty.
    bool came() const { return !m_fn; }
    bool eventFilter(QObject *, QEvent *e) override
    {
        // Every test must hold: the change is a disabling, fn has not run yet, and when() agrees.
        // std::exchange empties m_fn before the call, so even a disabling that fn itself causes
        // cannot run it a second time.
        if (e->type() == QEvent::EnabledChange && m_fn && !m_widget->isEnabled() && m_when())
            std::exchange(m_fn, nullptr)();
        // Never eats the event, so the widget still sees its own change.
        return false;
    }

private:
    // Not owned. It must outlive this object, because the destructor removes the filter from it.
    QWidget *m_widget;
    // Asked again at each disabling, so an early disable that does not match is let through and
    // the filter keeps waiting.
    std::function<bool()> m_when;
    // Emptied once it has run: that is the state came() reports.
    std::function<void()> m_fn;
};
}  // namespace

// Each private slot is one test. m_src holds the source photos for the add dialog, and both
// temporary folders go away when the test object is destroyed.
class TestPTDialogs : public QObject {
    Q_OBJECT
    QTemporaryDir m_src;
    // Shared by several export tests, which keep apart by their file names (tab, full.csv,
    // no/such/folder).
    QTemporaryDir m_out;

    // Four tags: two exported photos, one disabled, one without photo.
    void project(PTData &d, const QString &name, bool secondPhotoMissing = false)
    {
        // The fourth tag has an empty name, so it has no photo; together with the third, which is
        // disabled, only IMG_1 and IMG_2 are exported.
        QVector<PTTag> tags = {PTFixture::tag("IMG_1.JPG"), PTFixture::tag("IMG_2.JPG"),
                               PTFixture::tag("IMG_3.JPG"), PTFixture::tag(QString())};
        // A disabled tag still has its photo on disk, so the later checks can show that it is left
        // out, not merely missing.
        tags[2].enabled = false;
        const QString folder = PTFixture::project(name, tags);
        PTFixture::photo(folder + "/IMG_1.JPG", 64, 48);
        // With secondPhotoMissing, IMG_2 stays in the project but has no file, so copying it
        // fails.
        if (!secondPhotoMissing)
            PTFixture::photo(folder + "/IMG_2.JPG", 64, 48);
        PTFixture::photo(folder + "/IMG_3.JPG", 64, 48);
        QCOMPARE(d.loadProject(name), 120);
    }

private slots:
    // Creates the shared data object before any dialog, since the dialogs read and write its
    // settings.
    void initTestCase() { Data::instance(); }

    // Per row: export page, browse button, path field, what the chooser answers, what the field
    // should show, and the chooser's title. An extension is added only when the answer has none in
    // any case: "/x/export" becomes "/x/export.csv", while "/x/e.CSV" is kept.
    void browseAddsExtensions_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("caption");
        QTest::newRow("csv") << 0 << "csvBrowse" << "csvFile" << "/x/export" << "/x/export.csv"
                             << "Set CSV file...";
        QTest::newRow("csv capitals") << 0 << "csvBrowse" << "csvFile" << "/x/e.CSV" << "/x/e.CSV"
                                      << "Set CSV file...";
        QTest::newRow("psz") << 1 << "pszBrowse" << "pszFile" << "/x/export" << "/x/export.psz"
                             << "Set Agisoft Photoscan file...";
        QTest::newRow("pix4d") << 2 << "pix4dBrowse" << "pix4dFile" << "/y/export" << "/y/export.csv"
                               << "Set Pix4D CSV file...";
        // An upper-case ".XML" counts as the extension, so nothing is added.
        QTest::newRow("contextcapture .XML") << 3 << "ccBrowse" << "ccFile" << "/y/a.XML" << "/y/a.XML"
                                             << "Save to ContextCapture";
        QTest::newRow("contextcapture") << 3 << "ccBrowse" << "ccFile" << "/y/a" << "/y/a.xml"
                                        << "Save to ContextCapture";
    }
    void browseAddsExtensions()
    {
        QFETCH(int, page);
        QFETCH(QString, button);
        QFETCH(QString, field);
        QFETCH(QString, answer);
        QFETCH(QString, shown);
        QFETCH(QString, caption);
        PTData d;
        PTExport dlg(&d);
        // The page is chosen first, because each page has its own browse button and field.
        child<QComboBox>(&dlg, "exportType")->setCurrentIndex(page);
        PromptScript script;
        // The next file chooser answers with this path.
        script.path(answer);
        child<QPushButton>(&dlg, qPrintable(button))->click();
        QCOMPARE(child<QLineEdit>(&dlg, qPrintable(field))->text(), shown);
        // value(0) gives an empty request when no prompt came, so a missing chooser fails here on
        // the title and does not crash.
        QCOMPARE(script.requests().value(0).title, caption);
        // The remembered folder is the folder of the shown file, e.g. "/x" for "/x/export.csv".
        QCOMPARE(Data::instance()->settings()->value("Last Photo Tagger Export Path").toString(),
                 QFileInfo(shown).absolutePath());
        // Cancelling the chooser keeps the field.
        script.cancel();
        child<QPushButton>(&dlg, qPrintable(button))->click();
        QCOMPARE(child<QLineEdit>(&dlg, qPrintable(field))->text(), shown);
    }

    void pagesAndHeightChoices()
    {
        PTData d;
        PTExport dlg(&d);
        auto *type = child<QComboBox>(&dlg, "exportType");
        auto *pages = child<QStackedWidget>(&dlg, "pages");
        QCOMPARE(type->count(), 4);
        // Relative height is the default, and the offset spin is enabled only while "offset" is
        // chosen.
        QCOMPARE(child<QRadioButton>(&dlg, "relative")->isChecked(), true);
        QVERIFY(!child<QDoubleSpinBox>(&dlg, "offsetValue")->isEnabled());
        child<QRadioButton>(&dlg, "offset")->setChecked(true);
        QVERIFY(child<QDoubleSpinBox>(&dlg, "offsetValue")->isEnabled());
        // Visiting page 1 or 2 and coming back to page 0 leaves "absolute" checked and the offset
        // off, whatever was chosen before. "relative" is set again so the second pass starts from
        // the same state as the first.
        for (int i : {1, 2}) {
            type->setCurrentIndex(i);
            QCOMPARE(pages->currentIndex(), i);
            type->setCurrentIndex(0);
            QVERIFY(child<QRadioButton>(&dlg, "absolute")->isChecked());
            QVERIFY(!child<QDoubleSpinBox>(&dlg, "offsetValue")->isEnabled());
            child<QRadioButton>(&dlg, "relative")->setChecked(true);
        }
        // No file chosen: a warning, the dialog stays and nothing runs.
        PromptScript script;
        // One click per page. Since the dialog stays after each warning, all four clicks reach it
        // and give four warnings.
        for (int i = 0; i < 4; ++i) {
            type->setCurrentIndex(i);
            child<QPushButton>(&dlg, "export")->click();
        }
        QCOMPARE(script.requests().size(), 4);
        for (const auto &rq : script.requests()) {
            QCOMPARE(rq.title, QStringLiteral("No file location!"));
            QCOMPARE(rq.text, QStringLiteral("Please choose a file location for exporting!"));
            QCOMPARE(rq.iconPath, QStringLiteral(":/icons/80/warning"));
        }
    }

    void csvExportWithTabAndOffset()
    {
        PTData d;
        project(d, "dlgcsv");
        // Set to absolute first, so the check below shows that the dialog writes its own height
        // choice back into the data.
        d.setAbsoluteHeight(true);
        PTExport dlg(&d);
        // Shown, because the end of the export is seen as the dialog hiding.
        dlg.show();
        PromptScript script;
        script.path(m_out.filePath("tab"));
        child<QPushButton>(&dlg, "csvBrowse")->click();
        child<QComboBox>(&dlg, "separator")->setCurrentIndex(2);  // Tab
        // No photos are copied, which the empty *.JPG list at the end confirms.
        child<QCheckBox>(&dlg, "csvCopy")->setChecked(false);
        child<QRadioButton>(&dlg, "offset")->setChecked(true);
        child<QDoubleSpinBox>(&dlg, "offsetValue")->setValue(12.5);
        child<QPushButton>(&dlg, "export")->click();
        // Written on the target's drive: told, and the dialog closed, once that answered.
        QVERIFY(KorvelTest::waitFor([&] { return !dlg.isVisible(); }));
        // The chooser and the success message, in that order.
        QCOMPARE(script.requests().size(), 2);
        QCOMPARE(script.requests().last().title, QStringLiteral("CSV export successful!"));
        QCOMPARE(script.requests().last().text, QStringLiteral("Flight exported to: %1").arg(m_out.filePath("tab.csv")));
        // The offset choice is stored as relative height plus 12.5.
        QVERIFY(!d.absoluteHeight());
        QCOMPARE(d.heightOffset(), 12.5);
        const QByteArray csv = PTFixture::fileBytes(m_out.filePath("tab.csv"));
        // IMG_1's row as the fixture tag gives it: longitude 11.5, latitude 48.1, height 42.5
        // (relative 30 plus offset 12.5), then yaw 90, pitch -90, roll 0, all tab-separated.
        QVERIFY2(csv.contains("\tIMG_1.JPG\t11.5\t48.1\t42.5\t90\t-90\t0\t\n"),
                 csv.constData());
        QCOMPARE(QDir(m_out.path()).entryList({"*.JPG"}), QStringList());
    }

    void photoScanExportStoresTypeAndCopies()
    {
        PTData d;
        project(d, "dlgpsz", true);  // IMG_2.JPG is missing from the folder
        // A folder of its own, so that only this export's copies can be listed.
        QTemporaryDir out;
        {
            // Scoped, so this dialog is gone before a new one reads the remembered project type
            // back.
            PTExport dlg(&d);
            dlg.show();
            child<QComboBox>(&dlg, "exportType")->setCurrentIndex(1);
            // The type chosen here is saved in the settings under "Photo Tagger Export Type" and
            // preselected in the next dialog.
            child<QComboBox>(&dlg, "projectType")->setCurrentIndex(1);
            PromptScript script;
            script.path(out.filePath("site"));
            child<QPushButton>(&dlg, "pszBrowse")->click();
            child<QPushButton>(&dlg, "export")->click();
            QVERIFY(KorvelTest::waitFor([&] { return !dlg.isVisible(); }));
            // This page exports absolute heights and leaves that choice in the data.
            QVERIFY(d.absoluteHeight());
            // The photo that could not be copied is listed, then why; the file is written all the same.
            QCOMPARE(script.requests().size(), 3);
            QCOMPARE(script.requests().at(1).title, QStringLiteral("Copy failed!"));
            // The informative text lists the photo name, a blank line, then the full source path
            // with the system's text for ENOENT.
            QCOMPARE(script.requests().at(1).informativeText,
                     QStringLiteral("IMG_2.JPG\n\n%1/IMG_2.JPG: %2")
                         .arg(d.getProjectPath(), QString::fromLocal8Bit(strerror(ENOENT))));
            QCOMPARE(script.requests().at(2).title, QStringLiteral("PhotoScan export successful!"));
        }
        QVERIFY(QFile::exists(out.filePath("site.psz")));
        // The disabled IMG_3 and the missing IMG_2 are not there, only IMG_1.
        QCOMPARE(QDir(out.path()).entryList({"*.JPG"}), QStringList{"IMG_1.JPG"});
        QCOMPARE(Data::instance()->settings()->value("Photo Tagger Export Type").toString(),
                 QStringLiteral("Steerwise"));
        PTExport again(&d);
        QCOMPARE(child<QComboBox>(&again, "projectType")->currentText(), QStringLiteral("Steerwise"));
    }

    void unwritableTargetShowsTheBox()
    {
        PTData d;
        project(d, "dlgbad");
        PTExport dlg(&d);
        dlg.show();
        child<QComboBox>(&dlg, "exportType")->setCurrentIndex(2);
        PromptScript script;
        // Three folders that do not exist; the dialog adds ".csv" to the name.
        script.path(m_out.filePath("no/such/folder/x"));
        child<QPushButton>(&dlg, "pix4dBrowse")->click();
        child<QPushButton>(&dlg, "export")->click();
        // The file is written on the target's drive, so the message comes later; the wait ends
        // once the second prompt is there.
        QVERIFY(KorvelTest::waitFor([&] { return script.requests().size() == 2; }));
        QCOMPARE(script.requests().at(1).title, QStringLiteral("Can't create file"));
        // Its folder is not there: said as such, not as missing rights.
        QCOMPARE(script.requests().at(1).text,
                 QStringLiteral("Path not found.\n%1\n\nMaybe your external drive is not connected?\n\n"
                                "%2: the drive was removed or the folder is gone (%3)")
                     .arg(m_out.filePath("no"), m_out.filePath("no/such/folder/x.csv"),
                          QString::fromLocal8Bit(strerror(ENOENT))));
        // A failed export keeps the dialog open for another try.
        QVERIFY(dlg.isVisible());
        // Nothing on the way to the target was created.
        QVERIFY(!QFileInfo::exists(m_out.filePath("no")));
    }

    void writeErrorIsAFailure()
    {
        PTData d;
        project(d, "dlgfull");
        PTExport dlg(&d);
        dlg.show();
        PromptScript script;
        script.path(m_out.filePath("full.csv"));
        child<QPushButton>(&dlg, "csvBrowse")->click();
        // A disk that takes nothing more.
        signal(SIGXFSZ, SIG_IGN);
        rlimit was;
        // The old limits are saved so the guard can restore them if a check returns early.
        getrlimit(RLIMIT_FSIZE, &was);
        rlimit none = was;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_FSIZE, &none);
        auto restore = qScopeGuard([&] { setrlimit(RLIMIT_FSIZE, &was); });
        child<QPushButton>(&dlg, "export")->click();
        // The export type it remembers meets the same disk: that is told
        // too, from the settings' own thread. The disk stays full until
        // both are told (written on the target's drive, and the settings).
        const QString settingsFailure = "Settings could not be saved: " + Data::instance()->settings()->fileName() + ": "
                                        + QString::fromLocal8Bit(strerror(EFBIG));
        const auto isSettings = [&](const Prompt::Request &rq) { return rq.text == settingsFailure; };
        // True only when both the write failure and the settings failure were shown. They come
        // from different threads, so their order is not fixed.
        const auto told = [&] {
            bool file = false, settings = false;
            for (const Prompt::Request &rq : script.requests()) {
                file = file || rq.title == "Can't write file";
                settings = settings || isSettings(rq);
            }
            return file && settings;
        };
        QVERIFY(KorvelTest::waitFor(told));
        // The limit is lifted at once, so nothing after the wait runs under it. Dismissing the
        // guard keeps it from restoring a second time.
        restore.dismiss();
        setrlimit(RLIMIT_FSIZE, &was);
        QList<Prompt::Request> shown = script.requests();
        // The settings failure is told exactly once.
        QCOMPARE(std::count_if(shown.begin(), shown.end(), isSettings), 1);
        // Without it, what is left is the chooser and then the write failure.
        shown.erase(std::remove_if(shown.begin(), shown.end(), isSettings), shown.end());
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown.at(1).title, QStringLiteral("Can't write file"));
        QVERIFY(shown.at(1).text.endsWith(
            QStringLiteral("disk is full.\n\n%1: %2")
                .arg(m_out.filePath("full.csv"), QString::fromLocal8Bit(strerror(EFBIG)))));
        QVERIFY(dlg.isVisible());
        // A failed write leaves no file, not even a partial one.
        QVERIFY(!QFile::exists(m_out.filePath("full.csv")));
    }

    void contextCaptureCopiesBesideTheFile()
    {
        PTData d;
        project(d, "dlgcc");
        QTemporaryDir out;
        PTExport dlg(&d);
        dlg.show();
        child<QComboBox>(&dlg, "exportType")->setCurrentIndex(3);
        PromptScript script;
        // Given without an extension, so the file becomes site.xml and its photos go into the
        // folder site_images beside it.
        script.path(out.filePath("site"));
        child<QPushButton>(&dlg, "ccBrowse")->click();
        child<QPushButton>(&dlg, "export")->click();
        // Written on the target's drive: told, and the dialog closed, once that answered.
        QVERIFY(KorvelTest::waitFor([&] { return !dlg.isVisible(); }));
        QCOMPARE(script.requests().last().title, QStringLiteral("ContextCapture export successful!"));
        QCOMPARE(script.requests().last().text,
                 QStringLiteral("Flight exported to: %1").arg(out.filePath("site.xml")));
        // Only the enabled tags whose photos exist are copied.
        QCOMPARE(QDir(out.filePath("site_images")).entryList(QDir::Files),
                 (QStringList{"IMG_1.JPG", "IMG_2.JPG"}));
        const QByteArray xml = PTFixture::fileBytes(out.filePath("site.xml"));
        // The XML names each photo by its path relative to the file.
        QVERIFY(xml.contains("<ImagePath>site_images/IMG_1.JPG</ImagePath>"));
        QVERIFY(!dlg.isVisible());
    }

    void contextCaptureAbortTakesBackOnlyItsCopies()
    {
        PTData d;
        project(d, "dlgabort");
        QTemporaryDir out;
        // A folder that was there before, holding a file of the operator's.
        QDir().mkpath(out.filePath("site_images"));
        // 8 by 8 pixels with no EXIF; only its presence matters here.
        PTFixture::photo(out.filePath("site_images/mine.jpg"), 8, 8, false);
        PTExport dlg(&d);
        dlg.show();
        child<QComboBox>(&dlg, "exportType")->setCurrentIndex(3);
        PromptScript script;
        script.path(out.filePath("site.xml"));
        child<QPushButton>(&dlg, "ccBrowse")->click();
        // Abort while the second photo is copied.
        auto abortWhileCopying = [&] {
            // Copying IMG_2 is held until let(), so IMG_1 is already copied when Abort is pressed.
            KorvelTest::HeldStep copying("IMG_2");
            child<QPushButton>(&dlg, "export")->click();
            QVERIFY(KorvelTest::waitFor([&] { return copying.held(); }));
            QProgressDialog *progress = dlg.findChild<QProgressDialog *>("copyProgress");
            QVERIFY(progress && progress->isVisible());
            // The button of a progress dialog is its only QPushButton child.
            QPushButton *abort = progress->findChild<QPushButton *>();
            QVERIFY(abort);
            QCOMPARE(abort->text(), QString("Abort"));
            // Pressed while the copy is held, then released, so the abort is seen only after that
            // copy has returned.
            abort->click();
            copying.let();
            // The progress dialog is deleted when the copying ends, so its absence marks the end.
            QVERIFY(KorvelTest::waitFor([&] { return !dlg.findChild<QProgressDialog *>("copyProgress"); }));
        };
        abortWhileCopying();
        // The copied IMG_1 was taken back, and mine.jpg was left alone.
        QCOMPARE(QDir(out.filePath("site_images")).entryList(QDir::Files), QStringList{"mine.jpg"});
        QVERIFY(!QFile::exists(out.filePath("site.xml")));
        QVERIFY(dlg.isVisible());

        // A folder made by the export goes again.
        QDir(out.filePath("site_images")).removeRecursively();
        abortWhileCopying();
        // A folder the export made goes away with the aborted copies.
        QVERIFY(!QFileInfo::exists(out.filePath("site_images")));
        // Across both runs, only the chooser was shown.
        QCOMPARE(script.requests().size(), 1);  // the chooser: an abort says nothing
    }

    // The photos of a Pix4D export go beside its file: an abort takes back
    // only the photos it copied, writes no file, and the dialog stays.
    void pix4dAbortTakesBackOnlyItsCopies()
    {
        PTData d;
        project(d, "dlgpixabort");
        QTemporaryDir out;
        // Still listed after the abort: a name that was there before is not deleted, even though
        // the export wrote over it.
        PTFixture::photo(out.filePath("IMG_1.JPG"), 8, 8, false);  // the operator's, overwritten as before
        PTFixture::photo(out.filePath("mine.jpg"), 8, 8, false);
        PTExport dlg(&d);
        dlg.show();
        child<QComboBox>(&dlg, "exportType")->setCurrentIndex(2);
        PromptScript script;
        script.path(out.filePath("site.csv"));
        child<QPushButton>(&dlg, "pix4dBrowse")->click();
        // Held before Export is pressed, so the hold is in place before the copying starts.
        KorvelTest::HeldStep copying("IMG_2");
        child<QPushButton>(&dlg, "export")->click();
        QVERIFY(KorvelTest::waitFor([&] { return copying.held(); }));
        QProgressDialog *progress = dlg.findChild<QProgressDialog *>("copyProgress");
        QVERIFY(progress && progress->isVisible());
        // The progress dialog's only button, which is Abort.
        progress->findChild<QPushButton *>()->click();
        copying.let();
        QVERIFY(KorvelTest::waitFor([&] { return !dlg.findChild<QProgressDialog *>("copyProgress"); }));
        // IMG_2 was held and then dropped, the copy of IMG_1 stays, and no site.csv was written.
        QCOMPARE(QDir(out.path()).entryList(QDir::Files), (QStringList{"IMG_1.JPG", "mine.jpg"}));
        QVERIFY(dlg.isVisible());
        QCOMPARE(script.requests().size(), 1);  // the chooser: an abort says nothing
    }

    // The photos' folder cannot be made (a file has its name): the page's
    // message names the folder and the reason; nothing is written.
    void contextCaptureFolderThatCannotBeMade()
    {
        PTData d;
        project(d, "dlgccfolder");
        QTemporaryDir out;
        // A plain file under the folder's name, so making the folder fails with EEXIST.
        QFile blocker(out.filePath("site_images"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        PTExport dlg(&d);
        dlg.show();
        child<QComboBox>(&dlg, "exportType")->setCurrentIndex(3);
        PromptScript script;
        script.path(out.filePath("site.xml"));
        child<QPushButton>(&dlg, "ccBrowse")->click();
        child<QPushButton>(&dlg, "export")->click();
        QVERIFY(KorvelTest::waitFor([&] { return script.requests().size() == 2; }));
        // The page's own error text, followed by the failure text for the folder with EEXIST.
        QCOMPARE(script.requests().last().title, QStringLiteral("Error!"));
        QCOMPARE(script.requests().last().text,
                 QStringLiteral("Error opening target file!\n\n")
                     + AtomicFile::failureText(out.filePath("site_images"), QString::fromLocal8Bit(strerror(EEXIST))));
        // The blocking file is left as it was.
        QVERIFY(QFileInfo(out.filePath("site_images")).isFile());
        QVERIFY(!QFile::exists(out.filePath("site.xml")));
        QVERIFY(dlg.isVisible());
    }

    void addDialogCancelStopsBetweenFiles()
    {
        QVector<PTTag> tags;
        // Empty-named tags are the slots that added photos fill, from index 0 upwards.
        for (int i = 0; i < 30; ++i)
            tags << PTFixture::tag(QString());
        const QString folder = PTFixture::project("adddlg", tags);
        QStringList files;
        for (int i = 0; i < 30; ++i) {
            files << m_src.filePath(QStringLiteral("p%1.jpg").arg(i));
            // 2400 by 1800 pixels, so that adding each photo takes long enough for Cancel to land
            // between files.
            QVERIFY(PTFixture::photo(files.last(), 2400, 1800, false));
        }
        PTData d;
        d.loadProject("adddlg");
        PTAddDiag dlg(files, 0, &d);
        // Runs once the dialog is modal: it waits until two files are done and then presses
        // Cancel.
        KorvelTest::whenModal([](QWidget *w) {
            auto *bar = child<QProgressBar>(w, "progress");
            KorvelTest::waitFor([bar] { return bar->value() >= 2; });
            child<QPushButton>(w, "cancel")->click();
        });
        // A cancelled add ends as Rejected.
        QCOMPARE(dlg.startDiag(), int(QDialog::Rejected));
        int added = 0;
        // Counts filled slots from the start; they fill in order, so the first empty name ends the
        // count.
        while (added < 30 && !d.getImageName(added).isEmpty())
            ++added;
        // The worker has ended with the dialog: deliver what it had queued.
        QCoreApplication::sendPostedEvents();
        // At least the two seen before Cancel, but never all thirty.
        QVERIFY2(added >= 2 && added < 30, qPrintable(QString::number(added)));
        for (int i = added; i < 30; ++i)
            QCOMPARE(d.getImageName(i), QString());
        const QStringList onDisk = QDir(folder).entryList({"p*.jpg"});
        // Each added photo was copied into the folder, and no other photo was.
        QCOMPARE(onDisk.size(), added);
        for (int i = 0; i < added; ++i) {
            QCOMPARE(QImageReader(folder + "/" + d.getImageName(i)).size(), QSize(2400, 1800));
            // The thumbnail keeps the aspect ratio at width 1280: 2400 by 1800 gives 1280 by 960.
            QCOMPARE(QImageReader(folder + "/thumb_" + d.getImageName(i)).size(), QSize(1280, 960));
        }
    }

    void addDialogAddsAll()
    {
        const QString folder = PTFixture::project("addall", {PTFixture::tag(QString()), PTFixture::tag(QString())});
        QVERIFY(PTFixture::photo(m_src.filePath("x1.jpg"), 64, 48, false));
        QVERIFY(PTFixture::photo(m_src.filePath("x2.jpg"), 64, 48, false));
        PTData d;
        d.loadProject("addall");
        PTAddDiag dlg({m_src.filePath("x1.jpg"), m_src.filePath("x2.jpg")}, 0, &d);
        QCOMPARE(dlg.startDiag(), int(QDialog::Accepted));
        // The second photo keeps its own name and lands in slot 1.
        QCOMPARE(d.getImageName(1), QStringLiteral("x2.jpg"));
    }

    void splitRangeLabels()
    {
        QVector<PTTag> tags;
        for (int i = 0; i < 10; ++i)
            tags << PTFixture::tag(QString());
        PTFixture::project("ten", tags);
        DBPhotoTaggerSplitDiag dlg("ten");
        auto *spin = child<QSpinBox>(&dlg, "split");
        auto *split = child<QPushButton>(&dlg, "splitButton");
        auto *first = child<QLineEdit>(&dlg, "firstName");
        auto *second = child<QLineEdit>(&dlg, "secondName");
        // Named before its project was read (or could not be): Split waits
        // for it, as what it would say of the project is not known yet.
        first->setText("aa");
        second->setText("bb");
        // Both names are set, so Split is enabled here exactly when the read has already finished,
        // which a spin maximum of 9 shows.
        QCOMPARE(split->isEnabled(), spin->maximum() == 9);
        QVERIFY(splitOffered(dlg));
        first->clear();
        second->clear();
        // The range 1 to 9 keeps at least one tag in each part of ten.
        QCOMPARE(spin->minimum(), 1);
        QCOMPARE(spin->maximum(), 9);
        // Value, first part's label, second part's label. A part of one tag shows a single number,
        // e.g. 1 gives "1" and "2-10", and 9 gives "1-9" and "10".
        const QList<QStringList> cases = {{"1", "1", "2-10"}, {"4", "1-4", "5-10"}, {"9", "1-9", "10"}};
        for (const QStringList &c : cases) {
            spin->setValue(c[0].toInt());
            QCOMPARE(child<QLabel>(&dlg, "firstRange")->text(), c[1]);
            QCOMPARE(child<QLabel>(&dlg, "secondRange")->text(), c[2]);
        }
        // Empty names keep Split off.
        QVERIFY(!split->isEnabled());
        QTest::keyClicks(first, " -ab");  // no blank or "-" at the start
        QCOMPARE(first->text(), QStringLiteral("ab"));
        // Inner blanks, "-" and parentheses are kept, while "!" and "/" are dropped.
        QTest::keyClicks(first, "c d-(e)!/");
        QCOMPARE(first->text(), QStringLiteral("abc d-(e)"));
        QVERIFY(!split->isEnabled());
        QTest::keyClicks(second, "xy");
        // Both names are set and the project was read, so Split is offered.
        QVERIFY(split->isEnabled());
        second->clear();
        QVERIFY(!split->isEnabled());
    }

    // The project on a stick whose driver stops: the split dialog opens at
    // once, says the drive does not answer, and shows the tags once it
    // answers.
    void splitOnAHungStick()
    {
        KorvelTest::ExfatMount stick(QStringLiteral("64M"));
        // Skipped where no stick can be mounted; the reason comes from the mount.
        if (stick.path().isEmpty())
            QSKIP(qPrintable(stick.reason()));
        KorvelTest::HarlekOn harlek(stick.path() + "/Harlek");
        QVector<PTTag> tags;
        for (int i = 0; i < 6; ++i)
            tags << PTFixture::tag(QString());
        // The project has to land on the stick, or the stopped driver would not touch it.
        QVERIFY(PTFixture::project("onstick", tags).startsWith(stick.path()));

        // The parent window is where the drive notice is looked for.
        QWidget window;
        window.show();
        std::unique_ptr<DBPhotoTaggerSplitDiag> dlg;
        // Stops the stick's driver while the lambda opens the dialog. It reports whether it
        // stopped, the gaps between event-loop ticks, and whether the notice was shown.
        const KorvelTest::StickHang opened = KorvelTest::hangUntilSaid(stick, &window, [&] {
            dlg = std::make_unique<DBPhotoTaggerSplitDiag>("onstick", &window);
            dlg->show();
        });
        QVERIFY2(opened.stopped, qPrintable(opened.why));
        qInfo("split dialog, driver stopped: %s", qPrintable(opened.gaps));
        // No gap of 200 ms or more: the window kept answering while the stick hung.
        QVERIFY2(opened.maxGapMs < 200, qPrintable(opened.gaps));
        QVERIFY(opened.noticeShown);
        // Six tags give a maximum of 5 once the stick answers.
        QTRY_COMPARE_WITH_TIMEOUT(child<QSpinBox>(dlg.get(), "split")->maximum(), 5, KorvelTest::kWaitMs);
        // The default split of 1 leaves tags 2 to 6 for the second part.
        QCOMPARE(child<QLabel>(dlg.get(), "secondRange")->text(), QStringLiteral("2-6"));
        // The notice goes away once the drive answers again.
        QTRY_VERIFY_WITH_TIMEOUT(!KorvelTest::driveNotice(&window), KorvelTest::kWaitMs);
    }

    // The stick's driver stops just as the split's look at the projects'
    // folder has answered: the window keeps answering and says the drive
    // does not answer. Cancel withdraws a split still queued behind other
    // work (nothing changes, nothing is said); one that runs cannot be
    // stopped, so the dialog stays and is accepted when it ends.
    void splitOnAStoppedStick_data()
    {
        QTest::addColumn<bool>("queued");
        QTest::newRow("running") << false;
        QTest::newRow("queued behind other work") << true;
    }
    void splitOnAStoppedStick()
    {
        QFETCH(bool, queued);
        KorvelTest::ExfatMount stick(QStringLiteral("64M"));
        if (stick.path().isEmpty())
            QSKIP(qPrintable(stick.reason()));
        KorvelTest::HarlekOn harlek(stick.path() + "/Harlek");
        QVector<PTTag> tags;
        // Named photos with latitudes 40 to 45, so each part's tags can be told apart from the
        // others.
        for (int i = 0; i < 6; ++i)
            tags << PTFixture::tag(QStringLiteral("s%1.jpg").arg(i), 40 + i);
        const QString folder = PTFixture::project("onstick", tags);
        QVERIFY(folder.startsWith(stick.path()));
        for (int i = 0; i < 6; ++i)
            QVERIFY(PTFixture::photo(folder + QStringLiteral("/s%1.jpg").arg(i), 8, 8, false));
        // The old folder's files, to compare against after a withdrawn split.
        const QStringList files = QDir(folder).entryList(QDir::Files);
        // Listed as recent: a split that runs takes the old name off the list, and a withdrawn one
        // leaves it there.
        Data::instance()->addRecent(OpenKind::PhotoTagger, "onstick");
        DBPhotoTaggerSplitDiag dlg("onstick");
        dlg.show();
        auto *split = child<QPushButton>(&dlg, "splitButton");
        child<QLineEdit>(&dlg, "firstName")->setText("north");
        child<QLineEdit>(&dlg, "secondName")->setText("south");
        QVERIFY(splitOffered(dlg));
        child<QSpinBox>(&dlg, "split")->setValue(2);
        // Nothing earlier is still queued on the stick, so only the work started below is in the
        // queue.
        QVERIFY(KorvelTest::waitFor([&] { return DriveWork::idle(stick.path()); }));
        PromptScript script;

        // The driver stays stopped until the dialog said it waits, however
        // slow the machine; the kit continues it at the latest well after
        // the test's wait.
        const int stopMs = 2 * KorvelTest::kWaitMs;
        bool stopped = false, said = false, waited = false, stayed = false;
        // Measures the gaps in the event loop from here until the driver is continued.
        KorvelTest::TickGaps ticks;
        ticks.start();
        {
            // The folder's look has answered and the split is about to be
            // handed to the drive: the dialog disables Split for it.
            WhenDisabled atAnswer(split, [&] { return dlg.isSplitting(); }, [&] {
                // Runs the moment Split is disabled with a split under way, which is right after
                // the folder's look answered and before the split is handed to the drive.
                stopped = stick.stopDriver(stopMs);
                // A folder made goes to the driver, and holds the split back.
                if (stopped && queued)
                    DriveWork::run(stick.path(), &dlg, [&stick] { return QDir().mkdir(stick.path() + "/first"); },
                                   [](bool) {});
            });
            split->click();
            QVERIFY(KorvelTest::waitFor([&] { return atAnswer.came(); }));
        }
        QVERIFY2(stopped, qPrintable(stick.reason()));
        // Looked at while the driver is still stopped: said, not only later.
        said = KorvelTest::waitFor([&] { return KorvelTest::driveNotice(&dlg) || !stick.driverStopped(); }, stopMs)
               && stick.driverStopped();
        if (said) {
            // While it waits, Split and the name fields stay disabled.
            waited = dlg.isSplitting() && !split->isEnabled() && !child<QLineEdit>(&dlg, "firstName")->isEnabled();
            KorvelTest::keepShot(&dlg, queued ? "drive-data-ptsplit-queued" : "drive-data-ptsplit-hung");
            // A running split cannot be withdrawn, so the dialog stays; a queued one is withdrawn
            // and the dialog closes.
            dlg.reject();
            stayed = dlg.isVisible();
            if (stayed) {
                // Handles the pending layout request so the screenshot shows the dialog at its
                // grown size.
                QCoreApplication::sendPostedEvents(&dlg, QEvent::LayoutRequest);  // grown for the state line
                KorvelTest::keepShot(&dlg, "drive-data-ptsplit-cancel-refused");
            }
        }
        // Continued before the checks, so no failing check leaves the stick stopped.
        stick.continueDriver();
        ticks.stop();
        qInfo("split, driver stopped: %s", qPrintable(ticks.describe()));
        // The window kept answering through the whole stop.
        QVERIFY2(ticks.maxGapMs() <= 200, qPrintable(ticks.describe()));
        QVERIFY(said);
        QVERIFY(waited);
        QCOMPARE(stayed, !queued);

        QTRY_VERIFY_WITH_TIMEOUT(DriveWork::idle(stick.path()), KorvelTest::kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.isSplitting(), KorvelTest::kWaitMs);
        // Accepted when the split ran, Rejected when it was withdrawn.
        QCOMPARE(dlg.result(), int(queued ? QDialog::Rejected : QDialog::Accepted));
        QVERIFY(!dlg.isVisible());
        // Neither outcome shows a prompt.
        QVERIFY2(script.requests().isEmpty(), qPrintable(script.texts().join("|")));
        bool listed = false;
        // The five recent slots are searched for the old name.
        for (int slot = 0; slot < 5; ++slot)
            listed = listed || Data::instance()->recentName(slot) == QStringLiteral("onstick");
        QCOMPARE(listed, queued);
        if (queued) {
            QCOMPARE(QDir(folder).entryList(QDir::Files), files);
            QVERIFY(!QFileInfo::exists(PTProjectFile::projectFolder("north")));
            QVERIFY(!QFileInfo::exists(PTProjectFile::projectFolder("south")));
            return;
        }
        QVERIFY(!QFileInfo::exists(folder));
        PTData north, south;
        QCOMPARE(north.loadProject("north"), 120);
        QCOMPARE(south.loadProject("south"), 120);
        // A split value of 2 gives north the first two tags and south the other four.
        QCOMPARE(north.tags(), tags.mid(0, 2));
        QCOMPARE(south.tags(), tags.mid(2));
        // The project file and the four photos of its tags.
        QCOMPARE(QDir(south.getProjectPath()).entryList(QDir::Files).size(), 1 + 4);
    }

    // Cancel while Split still looks at the projects' folder (the look
    // waits behind other work on the drive): the look's answer splits
    // nothing and says nothing.
    void splitCancelledWhileItLooks()
    {
        QVector<PTTag> tags;
        for (int i = 0; i < 4; ++i)
            tags << PTFixture::tag(QString());
        const QString folder = PTFixture::project("stays", tags);
        DBPhotoTaggerSplitDiag dlg("stays");
        dlg.show();
        child<QLineEdit>(&dlg, "firstName")->setText("north");
        child<QLineEdit>(&dlg, "secondName")->setText("south");
        QVERIFY(splitOffered(dlg));
        PromptScript script;
        // Shared with the drive job, which keeps the drive busy until the flag is set or the kit's
        // wait has passed, so Split's look queues behind it.
        auto let = std::make_shared<std::atomic<bool>>(false);
        DriveWork::run(folder, &dlg, [let] {
            QElapsedTimer held;
            held.start();
            while (!*let && held.elapsed() < KorvelTest::kWaitMs)
                QThread::msleep(1);
            return true;
        }, [](bool) {});
        // Pressed and at once cancelled, before the look could answer.
        child<QPushButton>(&dlg, "splitButton")->click();
        dlg.reject();
        *let = true;
        // Once the drive is idle, the look's answer was handled: the dialog stays rejected and
        // silent.
        QVERIFY(KorvelTest::waitFor([&] { return DriveWork::idle(folder); }));
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QVERIFY2(script.requests().isEmpty(), qPrintable(script.texts().join("|")));
        PTData stays;
        QCOMPARE(stays.loadProject("stays"), 120);
        QVERIFY(!QFileInfo::exists(PTProjectFile::projectFolder("north")));
    }

    void splitRefusesNames_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("title");
        // Names that differ only in case count as equal.
        QTest::newRow("equal") << "north" << "North" << "Equal project names!";
        QTest::newRow("old name") << "split10" << "south" << "Project already exists!";
        // An existing project's name in other letters is refused as well.
        QTest::newRow("other case") << "north" << "SPLIT10" << "Project already exists!";
    }
    void splitRefusesNames()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, title);
        QVector<PTTag> tags;
        for (int i = 0; i < 10; ++i)
            tags << PTFixture::tag(QString());
        PTFixture::project("split10", tags);
        DBPhotoTaggerSplitDiag dlg("split10");
        child<QLineEdit>(&dlg, "firstName")->setText(first);
        child<QLineEdit>(&dlg, "secondName")->setText(second);
        PromptScript script;
        QVERIFY(splitOffered(dlg));
        child<QPushButton>(&dlg, "splitButton")->click();
        QVERIFY(splitEnded(dlg, script));
        QCOMPARE(script.requests().size(), 1);
        QCOMPARE(script.requests().at(0).title, title);
        // A refused split leaves the dialog unaccepted.
        QCOMPARE(dlg.result(), 0);
        QVERIFY(QFile::exists(PTProjectFile::projectFilePath("split10")));
        QVERIFY(!QFileInfo::exists(PTProjectFile::projectFolder("north")));
    }

    void splitMovesEverything()
    {
        QVector<PTTag> tags;
        for (int i = 0; i < 10; ++i)
            tags << PTFixture::tag(QStringLiteral("s%1.jpg").arg(i), 40 + i);
        const QString folder = PTFixture::project("tosplit", tags);
        for (int i = 0; i < 10; ++i) {
            // A photo and a thumbnail for each tag, so both have to move.
            PTFixture::photo(folder + QStringLiteral("/s%1.jpg").arg(i), 8, 8, false);
            PTFixture::photo(folder + QStringLiteral("/thumb_s%1.jpg").arg(i), 8, 8, false);
        }
        Data::instance()->addRecent(OpenKind::PhotoTagger, "tosplit");
        DBPhotoTaggerSplitDiag dlg("tosplit");
        child<QLineEdit>(&dlg, "firstName")->setText("west");
        child<QLineEdit>(&dlg, "secondName")->setText("east");
        QVERIFY(splitOffered(dlg));
        // West takes tags 0 to 3 and east takes 4 to 9.
        child<QSpinBox>(&dlg, "split")->setValue(4);
        PromptScript script;
        child<QPushButton>(&dlg, "splitButton")->click();
        QVERIFY(splitEnded(dlg, script));
        QCOMPARE(script.requests().size(), 0);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QVERIFY(!QFileInfo::exists(folder));
        // The old project's name leaves the recent list.
        for (int slot = 0; slot < 5; ++slot)
            QVERIFY(Data::instance()->recentName(slot) != QStringLiteral("tosplit"));
        PTData west, east;
        QCOMPARE(west.loadProject("west"), 120);
        QCOMPARE(east.loadProject("east"), 120);
        QCOMPARE(west.tags(), tags.mid(0, 4));
        QCOMPARE(east.tags(), tags.mid(4));
        // The project file plus six photos and six thumbnails: 13.
        QCOMPARE(QDir(east.getProjectPath()).entryList(QDir::Files).size(), 1 + 6 * 2);
    }

    // A photo the project lists but that is not in its folder does not stop
    // the split: its part lists it, as the old project did.
    void splitKeepsAMissingPhotoListed()
    {
        QVector<PTTag> tags;
        for (int i = 0; i < 4; ++i)
            tags << PTFixture::tag(QStringLiteral("k%1.jpg").arg(i));
        const QString folder = PTFixture::project("keepme", tags);
        for (int i = 0; i < 3; ++i)
            PTFixture::photo(folder + QStringLiteral("/k%1.jpg").arg(i), 8, 8, false);
        DBPhotoTaggerSplitDiag dlg("keepme");
        child<QLineEdit>(&dlg, "firstName")->setText("partOne");
        child<QLineEdit>(&dlg, "secondName")->setText("partTwo");
        QVERIFY(splitOffered(dlg));
        child<QSpinBox>(&dlg, "split")->setValue(2);
        PromptScript script;
        child<QPushButton>(&dlg, "splitButton")->click();
        QVERIFY(splitEnded(dlg, script));
        QCOMPARE(script.requests().size(), 0);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        PTData two;
        QCOMPARE(two.loadProject("partTwo"), 120);
        QCOMPARE(two.tags(), tags.mid(2));
        // The second part lists k2 and k3 but holds only k2.jpg beside its project file.
        QCOMPARE(QDir(two.getProjectPath()).entryList(QDir::Files), (QStringList{"k2.jpg", "partTwo.zpt"}));
        QVERIFY(!QFileInfo::exists(folder));
    }

    // The second project file cannot be written (the disk is full for it):
    // the photos the first part took go back, and the message, which says
    // the old project was kept, names the file and the system's reason.
    void splitSecondSaveFailsKeepsTheOldProject()
    {
        // 301 tags: first.jpg, second.jpg, and 299 unnamed ones, so the second project file is
        // large.
        QVector<PTTag> tags{PTFixture::tag("first.jpg")};
        for (int i = 0; i < 300; ++i)
            tags << PTFixture::tag(i == 0 ? QStringLiteral("second.jpg") : QString());
        const QString folder = PTFixture::project("fullsplit", tags);
        for (const char *p : {"first.jpg", "thumb_first.jpg", "second.jpg", "thumb_second.jpg"})
            QVERIFY(PTFixture::photo(folder + "/" + QString(p), 8, 8, false));
        QStringList files = QDir(folder).entryList(QDir::Files);
        Data::instance()->addRecent(OpenKind::PhotoTagger, "fullsplit");
        DBPhotoTaggerSplitDiag dlg("fullsplit");
        child<QLineEdit>(&dlg, "firstName")->setText("small");
        child<QLineEdit>(&dlg, "secondName")->setText("large");
        QVERIFY(splitOffered(dlg));
        // The first part gets first.jpg alone, and the second part gets the other 300 tags.
        child<QSpinBox>(&dlg, "split")->setValue(1);
        PromptScript script;
        {
            // The journal and the first file fit, the second (300 tags) not.
            KorvelTest::DiskLimit full(8000);
            child<QPushButton>(&dlg, "splitButton")->click();
            QVERIFY(splitEnded(dlg, script));
        }
        // The one prompt is the failure message.
        QCOMPARE(script.requests().size(), 1);
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        // The old project is whole, nothing new is there.
        QCOMPARE(QDir(folder).entryList(QDir::Files), files);
        PTData old;
        QCOMPARE(old.loadProject("fullsplit"), 120);
        QCOMPARE(old.tags(), tags);
        QVERIFY(!QFileInfo::exists(PTProjectFile::projectFolder("small")));
        QVERIFY(!QFileInfo::exists(PTProjectFile::projectFolder("large")));
        // No journal is left, since everything went back.
        QVERIFY(!QFileInfo::exists(PTProjectMerge::journalPath()));
        // So the message says, and why.
        QCOMPARE(script.requests().at(0).title, QStringLiteral("Split failed!"));
        const QString large = PTProjectFile::projectFilePath("large");
        // The message names the second project's file in native separators, followed by EFBIG.
        QCOMPARE(script.requests().at(0).text,
                 QStringLiteral("The project could not be split. The project \"fullsplit\" was kept as it was.\n\n")
                     + QDir::toNativeSeparators(large) + ": " + QString::fromLocal8Bit(strerror(EFBIG)));
        bool listed = false;
        for (int slot = 0; slot < 5; ++slot)
            listed = listed || Data::instance()->recentName(slot) == QStringLiteral("fullsplit");
        // The old project stays in the recent list.
        QVERIFY(listed);
    }

    // A move that fails takes the split back; when a photo cannot go back
    // either, the message says so and the next open takes it back.
    void splitFailuresAreTakenBack_data()
    {
        // Per row: the third move fails; that move fails and so does moving f0 back; or a folder
        // named East already exists.
        QTest::addColumn<QString>("failure");
        QTest::newRow("a move") << "move";
        QTest::newRow("a move and a move back") << "move back";
        QTest::newRow("a folder of the new name") << "folder";
    }
    void splitFailuresAreTakenBack()
    {
        QFETCH(QString, failure);
        QVector<PTTag> tags;
        for (int i = 0; i < 4; ++i)
            tags << PTFixture::tag(QStringLiteral("f%1.jpg").arg(i));
        const QString folder = PTFixture::project("failing", tags);
        for (int i = 0; i < 4; ++i)
            QVERIFY(PTFixture::photo(folder + QStringLiteral("/f%1.jpg").arg(i), 8, 8, false));
        const QStringList files = QDir(folder).entryList(QDir::Files);
        // Both target folders are cleared, so a row never finds what an earlier row left behind.
        const QString east = PTProjectFile::projectFolder("East");
        QDir(east).removeRecursively();
        QDir(PTProjectFile::projectFolder("West")).removeRecursively();
        if (failure == "folder") {
            // Made after the dialog looked: the split must not write into it.
            QVERIFY(QDir().mkpath(east));
            QVERIFY(PTFixture::photo(east + "/f3.jpg", 8, 8, false));
        }
        // The default file operations, with only the move replaced.
        PTProjectMerge::Io io = PTProjectMerge::defaultIo();
        int moves = 0;
        io.move = [&](const QString &from, const QString &to, QString *error) {
            // A move into the old folder is a move back.
            const bool back = to.startsWith(folder + "/");
            // Only forward moves are counted. Splitting four tags at 2 moves f0 and f1 to West, so
            // the third move is f2, which the error must name. In the "move back" row, returning
            // f0 fails too.
            if ((!back && ++moves == 3) || (back && failure == "move back" && to.endsWith("/f0.jpg"))) {
                *error = QStringLiteral("Input/output error");
                return false;
            }
            // Every other move is a plain rename.
            return QFile::rename(from, to);
        };
        // Called without a dialog, so the moves can be made to fail.
        const PTProjectMerge::Result r = PTProjectMerge::split("failing", 2, "West", "East", io);
        QVERIFY(!r.ok);
        QCOMPARE(r.title, QStringLiteral("Split failed!"));
        if (failure == "move back") {
            QVERIFY2(r.error.startsWith("The project could not be split, and not every photo could be moved back "
                                        "into the project \"failing\" yet"),
                     qPrintable(r.error));
            // A photo still outside leaves the journal behind, and the next recovery rolls the
            // split back.
            QVERIFY(QFileInfo::exists(PTProjectMerge::journalPath()));
            QCOMPARE(PTProjectMerge::finishInterrupted(), PTProjectMerge::Recovery::RolledBack);
        } else {
            QVERIFY2(r.error.startsWith("The project could not be split. The project \"failing\" was kept as it was."),
                     qPrintable(r.error));
        }
        if (failure == "folder") {
            // The existing folder is named with EEXIST, and the file in it is left alone.
            QVERIFY2(r.error.endsWith(QDir::toNativeSeparators(east) + ": " + QString::fromLocal8Bit(strerror(EEXIST))),
                     qPrintable(r.error));
            QCOMPARE(QDir(east).entryList(QDir::Files), QStringList{"f3.jpg"});
        } else {
            // The injected error text ends the message.
            QVERIFY2(r.error.endsWith(": Input/output error"), qPrintable(r.error));
            QVERIFY(r.error.contains(QDir::toNativeSeparators(folder + "/f2.jpg")));
            QVERIFY(!QFileInfo::exists(east));
        }
        // No West folder and no journal remain, whichever step failed.
        QVERIFY(!QFileInfo::exists(PTProjectFile::projectFolder("West")));
        QVERIFY(!QFileInfo::exists(PTProjectMerge::journalPath()));
        QCOMPARE(QDir(folder).entryList(QDir::Files), files);
        // Removes the folder this row made, so the next row starts without it.
        QDir(east).removeRecursively();
    }

    void splitRefusesTinyProjects()
    {
        // A single tag gives nothing to split, and that is told when Split is pressed.
        PTFixture::project("one", {PTFixture::tag(QString())});
        DBPhotoTaggerSplitDiag dlg("one");
        child<QLineEdit>(&dlg, "firstName")->setText("aa");
        child<QLineEdit>(&dlg, "secondName")->setText("bb");
        PromptScript script;
        QVERIFY(splitOffered(dlg));
        child<QPushButton>(&dlg, "splitButton")->click();
        QVERIFY(splitEnded(dlg, script));
        QCOMPARE(script.requests().size(), 1);
        QCOMPARE(script.requests().value(0).title, QStringLiteral("Project cannot be split!"));
        // The project stays, and no part was made.
        QVERIFY(QFile::exists(PTProjectFile::projectFilePath("one")));
        QVERIFY(!QFileInfo::exists(PTProjectFile::projectFolder("aa")));
    }
};

KORVEL_TEST_MAIN(TestPTDialogs)
#include "test_ptdialogs.moc"
