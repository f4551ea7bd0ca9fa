// Automatic import from the photo-tagger tab: the creation job refits a
// folder of photos to the project's triggers.
#include "core/data.h"
#include "core/drivewrites.h"
#include "phototagger/creation/ptdiag.h"
#include "phototagger/creation/ptmerge.h"
#include "phototagger/ptdata.h"
#include "phototagger/ptprojectfile.h"
#include "phototagger/window/ptmain.h"
#include "phototagger/window/ptmap.h"
#include "../creation/ptfixtures.h"
#include "../jpegdamage.h"
#include "support/exfatmount.h"
#include "support/stickhang.h"
#include "support/testkit.h"
#include "support/tickgaps.h"

#include <QAction>
#include <QLabel>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

using KorvelTest::PromptScript;

namespace {

QString sd() { return Data::instance()->harlekSDPath(); }
QString projectDir(const QString &name) { return sd() + "/phototagger/" + name; }

QStringList fileNames(const QString &name)
{
    PTProjectContent c;
    PTProjectFile::load(PTProjectFile::projectFilePath(name), c);
    QStringList out;
    for (const PTTag &t : c.tags)
        out << t.imageName;
    return out;
}

QStringList listNames(PTMain *w)
{
    QStringList out;
    for (int r = 0; r < w->list()->topLevelItemCount(); ++r)
        out << w->list()->topLevelItem(r)->text(1);
    return out;
}

// A project of the log, made by the creation job.
bool makeProject(const QString &name, const HarlekLogContent &log)
{
    if (!PTFixture::writeLog(sd(), name, log))
        return false;
    PTDiag make;
    PromptScript none;
    make.setOnlyZTEFile(name, 0);
    QSignalSpy done(&make, &QDialog::finished);
    return done.wait(KorvelTest::timeoutMs());
}

// Acts on the job's dialog when it is shown, before its event loop runs
// the steps after the first.
class OnJobShown : public QObject {
public:
    explicit OnJobShown(std::function<void(PTDiag *)> fn) : m_fn(std::move(fn)) { qApp->installEventFilter(this); }
    ~OnJobShown() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Show)
            if (auto *d = qobject_cast<PTDiag *>(o)) {
                if (m_fn)
                    m_fn(d);
                m_fn = nullptr;
            }
        return false;
    }

private:
    std::function<void(PTDiag *)> m_fn;
};

}  // namespace

class TestPTImport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false")); }

    void import_data()
    {
        QTest::addColumn<QString>("stop");
        QTest::addColumn<bool>("cut");
        QTest::newRow("success") << "" << false;
        QTest::newRow("a photo cut off") << "" << true;
        QTest::newRow("cancel before copying") << "read" << false;
        QTest::newRow("cancel while copying") << "copy" << false;
    }
    void import()
    {
        QFETCH(QString, stop);
        QFETCH(bool, cut);
        const QString name = "Refit_" + QString(QTest::currentDataTag()).replace(' ', '_');
        const HarlekLogContent log = PTFixture::survey(10);
        QVERIFY(makeProject(name, log));
        // The project holds an older photo set.
        const QString folder = projectDir(name);
        PTData old;
        QCOMPARE(old.loadProject(name), 120);
        QStringList oldNames;
        for (int i = 0; i < old.getCount(); ++i)
            oldNames << (i == 1 ? QString("OLD1.JPG") : QString());
        old.setImageNames(oldNames);
        QVERIFY(old.updateZPTFile());
        for (const char *f : {"OLD1.JPG", "thumb_OLD1.JPG"}) {
            QFile file(folder + "/" + f);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const QString card = sd() + "/../cards/" + name;
        QVERIFY(PTFixture::writeSurveyPhotos(card, log, {0}) > 0);
        if (cut)
            QVERIFY(PTDamage::cutFile(card + "/DSC1004.JPG"));

        auto *data = new PTData;
        QCOMPARE(data->loadProject(name), 120);
        PTMain w(data);
        PromptScript script;
        script.button(QMessageBox::Yes).path(card);
        bool stopped = false;
        OnJobShown hook([&](PTDiag *d) {
            if (stop == "read") {
                QTimer::singleShot(0, d, [&, d] { stopped = true; d->cancelClicked(); });
            } else if (stop == "copy") {
                connect(d->worker(), &PTMerge::copyFiles, d, [&, d](int i, int) {
                    if (i == 2 && !stopped) {
                        stopped = true;
                        d->cancelClicked();
                    }
                });
            }
        });
        w.importAction()->trigger();
        // The refitted names are saved on the drive's thread, which may
        // answer after the job's dialog closed.
        QVERIFY(KorvelTest::waitFor([&] { return !DriveWrites::pending(&w); }));
        QCOMPARE(script.requests().size(), cut ? 3 : 2);
        QCOMPARE(script.requests().first().title, QString("Confirm importing"));
        if (cut)
            QCOMPARE(script.requests().last().title, QString("Damaged photos"));
        // The cut photo is red in the list and on the map; no other is.
        for (int r = 0; r < w.list()->topLevelItemCount(); ++r) {
            QTreeWidgetItem *item = w.list()->topLevelItem(r);
            const bool damaged = cut && item->text(1) == "DSC1004.JPG";
            QCOMPARE(!item->icon(1).isNull(), damaged);
            QCOMPARE(item->foreground(1).color() == QColor(Qt::red), damaged);
            QCOMPARE(w.map()->discs().at(r)->state() == int(PTMapPhoto::Damaged), damaged);
        }
        QCOMPARE(stopped, !stop.isEmpty());
        if (stop.isEmpty()) {
            const QStringList names = fileNames(name);
            QVERIFY(names.first().isEmpty());
            QCOMPARE(names.at(1), QString("DSC1001.JPG"));
            QCOMPARE(listNames(&w), names);
            QVERIFY(QFile::exists(folder + "/DSC1001.JPG"));
        } else if (stop == "read") {
            QCOMPARE(fileNames(name), oldNames);
            QCOMPARE(listNames(&w), oldNames);
            QVERIFY(QFile::exists(folder + "/OLD1.JPG"));
        } else {
            // The folder was changed: the project starts again without photos
            // (the folder is made clean on its drive's thread, then saved).
            // Waits for both writes first: while the old folder is being
            // emptied, its project file can be all that is left for a moment.
            QTRY_VERIFY_WITH_TIMEOUT(!DriveWrites::pending(), KorvelTest::kWaitMs);
            QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{name + ".zpt"});
            for (const QString &n : fileNames(name))
                QVERIFY(n.isEmpty());
            for (const QString &n : listNames(&w))
                QVERIFY(n.isEmpty());
        }
        QCOMPARE(Data::instance()->settings()->value("Last Photo Tagger Import Path").toString(),
                 QFileInfo(card).absolutePath());
    }

    // A job stopped while it copied leaves the project's folder to be made
    // clean; on a stick that hangs then, the window goes on, says the save
    // waits, and the folder holds the project file alone once it answers.
    void stoppedImportOnAStickThatHangs()
    {
        KorvelTest::ExfatMount stick(QStringLiteral("64M"));
        if (stick.path().isEmpty())
            QSKIP(qPrintable(stick.reason()));
        KorvelTest::HarlekOn harlek(stick.path() + "/Harlek");
        const QString name = "Refit_hung";
        const HarlekLogContent log = PTFixture::survey(10);
        QVERIFY(makeProject(name, log));
        const QString folder = projectDir(name);
        for (const char *f : {"OLD1.JPG", "thumb_OLD1.JPG"})
            QVERIFY(KorvelTest::putFileBytes(folder + "/" + f, "old"));
        QTemporaryDir cards;
        const QString card = cards.filePath(name);
        QVERIFY(PTFixture::writeSurveyPhotos(card, log, {0}) > 0);

        auto *data = new PTData;
        QCOMPARE(data->loadProject(name), 120);
        PTMain w(data);
        w.resize(800, 600);
        w.show();
        PromptScript script;
        script.button(QMessageBox::Yes).path(card);
        KorvelTest::TickGaps ticks;
        bool stopped = false;
        auto goOn = qScopeGuard([&] { stick.continueDriver(); });
        OnJobShown hook([&](PTDiag *d) {
            connect(d->worker(), &PTMerge::copyFiles, d, [&, d](int i, int) {
                if (i == 2 && !stopped) {
                    stopped = true;
                    d->cancelClicked();
                }
            });
            // Its worker has ended: the driver stops before the folder is
            // made clean.
            connect(d, &QDialog::finished, d, [&] {
                ticks.start();
                QVERIFY2(stick.stopDriver(5000), qPrintable(stick.reason()));
            });
        });
        w.importAction()->trigger();
        QVERIFY(stopped);
        const QLabel *line = w.findChild<QLabel *>(QStringLiteral("driveWait"));
        QVERIFY(line);
        // Said while the driver is still stopped, not only afterwards.
        const bool said = KorvelTest::waitFor([&] {
                              return (!line->isHidden() && line->text().contains("waits for the drive"))
                                  || !stick.driverStopped();
                          })
                          && stick.driverStopped();
        const bool registered = DriveWrites::late(&w);
        QVERIFY(KorvelTest::waitFor([&] { return !stick.driverStopped(); }, 5000 + KorvelTest::kWaitMs));
        ticks.stop();
        qInfo("stopped import, driver stopped: %s", qPrintable(ticks.describe()));
        QVERIFY2(ticks.maxGapMs() < 200, qPrintable(ticks.describe()));
        QVERIFY2(said, qPrintable(line->text()));
        QVERIFY(registered);
        QVERIFY(KorvelTest::waitFor([&] { return !DriveWrites::pending(); }));
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{name + ".zpt"});
        QVERIFY(KorvelTest::waitFor([&] { return line->text() == "The project was saved."; }));
        for (const QString &n : fileNames(name))
            QVERIFY(n.isEmpty());
        for (const QString &n : listNames(&w))
            QVERIFY(n.isEmpty());
    }
};

KORVEL_TEST_MAIN(TestPTImport)
#include "test_ptimport.moc"
