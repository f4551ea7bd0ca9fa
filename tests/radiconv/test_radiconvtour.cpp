// A tour of Radiconv's window with the recordings and the target on the
// kit's stick that tells which thread asks it (CallerStick): the window's
// thread must ask it nothing. Steps: the window shown; Add Folder; Add
// Files; a folder dropped on the drop area and files dropped on the list;
// a row removed; the list cleared and filled again; the target chosen
// with Browse; Convert; the window closed.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QUrl>
#include <QtTest>

#include <functional>
#include <memory>

#include "core/drive/drivework.h"
#include "radiconv/droparea.h"
#include "radiconv/droplist.h"
#include "radiconv/filemodel.h"
#include "radiconv/mainwindow.h"
#include "support/aragen.h"
#include "support/callerstick.h"
#include "support/testkit.h"

namespace {

using KorvelTest::waitFor;

// Builds a 32 x 24 recording whose scene comes from seed; the tour gives each of its five files
// its own seed.
QByteArray ara(int seed)
{
    AraGen::FrameParams params;
    params.width = 32;
    params.height = 24;
    return AraGen::araFile(params, AraGen::scene(32, 24, seed));
}

// A drop of these paths, as a file manager makes it.
void drop(QWidget *target, const QStringList &paths)
{
    // The mime data and both events live on this stack frame, so they are sent with sendEvent,
    // which delivers them before the function returns. Only an enter and then a drop at the centre
    // are sent, with no move in between.
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
}

}  // namespace

// The whole tour runs in one slot. Each step acts, waits for the stick and the window to settle,
// and then records the stick operations made from the window's thread during that step.
class TestRadiconvTour : public QObject {
    Q_OBJECT
    std::unique_ptr<KorvelTest::CallerStick> m_stick;
    // Holds one line per operation for each step it appeared in, with a count when the step made
    // that operation more than once.
    QStringList m_found;  // "<step>: <operation> <path>"
    // Names of the steps that made at least one such operation; only its size is reported.
    QStringList m_calledIn;

    void settle(MainWindow *w)
    {
        // The wait's result is not checked, so a timeout falls through to reading the calls. A
        // null window is waited on only for the drive, as in the first step, which runs before any
        // window exists.
        waitFor([&] { return DriveWork::idle(m_stick->path()) && (!w || (!w->isFinding() && !w->isConverting())); });
        // Runs one round of pending events, so that results posted back by the drive work reach
        // the window before the step's calls are read.
        QCoreApplication::processEvents();
    }

    void step(const QString &name, MainWindow *w, const std::function<void()> &act)
    {
        // A QVERIFY that fails inside act only returns from the lambda. This check is what keeps
        // later steps from running on a state that has already failed.
        if (QTest::currentTestFailed())
            return;
        qInfo("step: %s", qPrintable(name));
        act();
        settle(w);
        // times counts every operation, and calls keeps each one once, in the order it first
        // appeared. For example, the calls x, x, y in the step "Add Files" give the lines "Add
        // Files: x (2 times)" and "Add Files: y".
        QStringList calls;
        QHash<QString, int> times;
        for (const QString &call : m_stick->windowCalls()) {
            if (!times[call]++)
                calls << call;
        }
        if (!calls.isEmpty())
            m_calledIn << name;
        for (const QString &call : qAsConst(calls))
            m_found << QStringLiteral("%1: %2%3").arg(name, call, times[call] > 1 ? QStringLiteral(" (%1 times)").arg(times[call]) : QString());
    }

private slots:
    // Only debug lines of the default category are silenced; the qInfo step names and the qWarning
    // findings still print.
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false")); }

    void windowAsksTheStickNothing()
    {
        m_stick = std::make_unique<KorvelTest::CallerStick>();
        // An empty path means the stick could not be set up, and the test is skipped with the
        // kit's reason.
        if (m_stick->path().isEmpty())
            QSKIP(qPrintable(m_stick->reason()));
        const QString on = m_stick->path();
        // The tree is written in backing(), which holds what path() shows; the converted file is
        // also looked for there after Convert. The window itself is given only paths under on.
        const QString files = m_stick->backing();
        for (const char *folder : {"/flight1/deep", "/flight2", "/loose"})
            QVERIFY(QDir().mkpath(files + folder));
        QVERIFY(AraGen::writeFile(files + "/flight1/a.ara", ara(1)));
        QVERIFY(AraGen::writeFile(files + "/flight1/deep/b.ARV", ara(2)));
        QVERIFY(AraGen::writeFile(files + "/flight2/c.ara", ara(3)));
        QVERIFY(AraGen::writeFile(files + "/loose/d.ara", ara(4)));
        QVERIFY(AraGen::writeFile(files + "/loose/e.ara", ara(5)));
        m_stick->take();
        KorvelTest::PromptScript script;

        // The window is made inside the first step, so its construction and first show count as
        // that step. If that step fails, w stays null and the check that follows stops the test.
        std::unique_ptr<MainWindow> w;
        step("the window shown", nullptr, [&] {
            w = std::make_unique<MainWindow>();
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        });
        QVERIFY(w);
        // flight1 holds a.ara and deep/b.ARV, which gives two rows.
        step("Add Folder", w.get(), [&] {
            script.path(on + "/flight1");
            w->addFolderDialog();
            QVERIFY(waitFor([&] { return w->model()->rowCount() == 2; }));
        });
        // d.ara alone brings the list to three rows.
        step("Add Files", w.get(), [&] {
            script.paths({on + "/loose/d.ara"});
            w->addFilesDialog();
            QVERIFY(waitFor([&] { return w->model()->rowCount() == 3; }));
        });
        // flight2 adds its one recording, c.ara, for four rows.
        step("a folder dropped on the drop area", w.get(), [&] {
            drop(w->dropArea(), {on + "/flight2"});
            QVERIFY(waitFor([&] { return w->model()->rowCount() == 4; }));
        });
        step("files dropped on the list", w.get(), [&] {
            drop(w->fileList()->viewport(), {on + "/loose/e.ara"});
            QVERIFY(waitFor([&] { return w->model()->rowCount() == 5; }));
        });
        step("a row removed", w.get(), [&] {
            // Only the first row is selected, so removing it takes the list from five rows to
            // four.
            w->fileList()->selectionModel()->select(w->model()->index(0, 0),
                                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            w->removeAction()->trigger();
            QCOMPARE(w->model()->rowCount(), 4);
        });
        step("the list cleared and filled again", w.get(), [&] {
            // After the clear, flight1 gives two rows and loose gives d.ara and e.ara, so there
            // are four again.
            w->clearAction()->trigger();
            QCOMPARE(w->model()->rowCount(), 0);
            w->addFilesOrDirectories({on + "/flight1", on + "/loose"});
            QVERIFY(waitFor([&] { return w->model()->rowCount() == 4; }));
        });
        step("the target chosen with Browse", w.get(), [&] {
            script.path(on + "/converted");
            w->setTargetLocationDialog();
            QCOMPARE(w->targetEdit()->text(), on + "/converted");
        });
        // The output keeps the source's folder name under the target (flight1/a.jpg in converted),
        // and it is checked through the backing folder.
        step("Convert", w.get(), [&] {
            QSignalSpy done(w.get(), &MainWindow::conversionFinished);
            w->convertButton()->click();
            QVERIFY(done.wait(KorvelTest::kWaitMs));
            QVERIFY(QFileInfo(files + "/converted/flight1/a.jpg").size() > 0);
        });
        // The close is accepted because the run has already finished in the step before.
        step("the window closed", w.get(), [&] {
            QVERIFY(w->close());
        });

        // Every finding is printed before the single check, so a failing run lists all of them and
        // not just the first.
        for (const QString &line : qAsConst(m_found))
            qWarning("the window's thread asked the stick, %s", qPrintable(line));
        QVERIFY2(m_found.isEmpty(), qPrintable(QStringLiteral("the window's thread asked the stick %1 things in %2 steps")
                                                   .arg(m_found.size())
                                                   .arg(m_calledIn.size())));
    }
};

KORVEL_TEST_MAIN(TestRadiconvTour)
#include "test_radiconvtour.moc"
