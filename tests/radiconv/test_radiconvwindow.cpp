// Radiconv's window: filling the list (command line, drops, dialogs), the
// list's state, the target folder and a conversion run with its summary.
#include <QAction>
#include <QDir>
#include <QDragEnterEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStatusBar>
#include <QThreadPool>
#include <QTimer>
#include <QTemporaryDir>
#include <QtTest>

#include "core/drive/drivework.h"
#include "core/drive/noticeroom.h"
#include "support/aragen.h"
#include "radiconv/droparea.h"
#include "radiconv/droplist.h"
#include "radiconv/filemodel.h"
#include "radiconv/mainwindow.h"
#include "settings/settingsstore.h"
#include "support/testkit.h"

namespace {



// Sends a whole drag-and-drop of urls onto a drop target (for a list, its
// viewport receives the events). Returns whether the drop was accepted.
bool dropUrls(QWidget *target, const QList<QUrl> &urls, bool withUrls = true)
{
    // Without URLs the mime data carries only text, which is the case both drop targets refuse. An
    // enter, a move and a drop are sent in that order at the target's centre. The result is the
    // drop event's accepted state after the target has handled it.
    QMimeData mime;
    if (withUrls)
        mime.setUrls(urls);
    else
        mime.setText(QStringLiteral("just text"));
    const QPoint pos = target->rect().center();
    QDragEnterEvent enter(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

}  // namespace

// Each slot makes its own window, but all of them share the files in m_dir, so the slots use
// separate subfolders. The window's settings outlive a window within the run (see the second
// window in conversionRunWithSummary). startsEmpty, second in Qt Test's declaration order, reads
// the default target before any later slot stores one.
class TestRadiconvWindow : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_tree;  // a folder of recordings at several depths
    // The tree's four recordings, kept sorted by full path, which is the order a folder's finds
    // are listed in. For example, tree/deep/d.arv comes before tree/deep/er/c.ARA.
    QStringList m_treeFiles;

    // Returns the full path after making its folders. The results of mkpath and writeFile are not
    // checked. The default one-byte content is no readable recording and serves only where files
    // are listed, not converted.
    QString file(const QString &relative, const QByteArray &bytes = QByteArray("x"))
    {
        const QString path = m_dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        AraGen::writeFile(path, bytes);
        return path;
    }

    // Same as the tour's recordings but at 64 x 48; only the slots that convert use these.
    static QByteArray ara(int seed)
    {
        AraGen::FrameParams params;
        params.width = 64;
        params.height = 48;
        return AraGen::araFile(params, AraGen::scene(64, 48, seed));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_tree = m_dir.filePath("tree");
        // The suffixes are matched in any case (.ara, .ARV, .ARA, .arv); notes.txt and e.jpg sit
        // in the same folders as files that must be left out.
        m_treeFiles << file("tree/a.ara") << file("tree/b.ARV") << file("tree/deep/er/c.ARA")
                    << file("tree/deep/d.arv");
        file("tree/notes.txt");
        file("tree/deep/e.jpg");
        m_treeFiles.sort();
    }

    void startsEmpty()
    {
        // The window is never shown: what is checked is its state right after construction. An
        // empty list is held at a maximum height of 0.
        MainWindow w;
        QCOMPARE(w.windowTitle(), QStringLiteral("Korvel Radiconv"));
        QCOMPARE(w.model()->rowCount(), 0);
        QCOMPARE(w.fileList()->maximumHeight(), 0);
        QVERIFY(!w.convertButton()->isEnabled());
        QVERIFY(!w.removeAction()->isEnabled());
        QCOMPARE(w.model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Filename"));
        // Default target: the home folder.
        QCOMPARE(w.targetEdit()->text(), QDir::toNativeSeparators(QDir::homePath()));
    }

    // As small as a 1024 x 768 screen at twice the scale leaves it (its
    // minimum taken down to the screen): the drop area, the drive notice's
    // room and the controls keep their sizes and lie apart, and each can be
    // scrolled into view.
    void aSmallWindowScrollsRatherThanOverlaps()
    {
        MainWindow w;
        // Lowering the minimum to 1 x 1 is what lets the resize below take the window under its
        // own minimum size.
        w.setMinimumSize(1, 1);
        w.resize(420, 340);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The notice's room is found as a child because the window offers no getter for it.
        QWidget *room = w.findChild<NoticeRoom *>();
        QVERIFY(room);
        const QVector<QWidget *> parts{w.dropArea(), room, w.targetEdit(), w.convertButton()};
        // Maps each widget's top-left corner into window coordinates, so widgets with different
        // parents can be compared.
        const auto at = [&w](QWidget *c) { return QRect(c->mapTo(&w, QPoint()), c->size()); };
        for (int i = 0; i < parts.size(); ++i) {
            // Each part keeps at least the height of its minimum size hint, which means it is not
            // squeezed to fit.
            QVERIFY(parts[i]->height() >= parts[i]->minimumSizeHint().height());
            for (int j = i + 1; j < parts.size(); ++j)
                QVERIFY2(!at(parts[i]).intersects(at(parts[j])), qPrintable(QStringLiteral("%1 and %2").arg(i).arg(j)));
        }
        // The central widget's rectangle in window coordinates, that is, the part of the window
        // that shows.
        const QRect shown(w.centralWidget()->mapTo(&w, QPoint()), w.centralWidget()->size());
        for (QWidget *part : parts) {
            // For every enclosing scroll area, this scrolls to the part's centre with margins of
            // half its size plus one, so the whole part comes into view. A part 100 px wide, for
            // example, gets a horizontal margin of 51 around its centre.
            for (QWidget *up = part->parentWidget(); up; up = up->parentWidget())
                if (auto *scroll = qobject_cast<QScrollArea *>(up))
                    scroll->ensureVisible(part->mapTo(scroll->widget(), part->rect().center()).x(),
                                          part->mapTo(scroll->widget(), part->rect().center()).y(), part->width() / 2 + 1,
                                          part->height() / 2 + 1);
            QVERIFY2(shown.contains(at(part)), part->metaObject()->className());
        }
    }

    void addsFilesAndFolders()
    {
        MainWindow w;
        w.show();
        // a.ara is given both inside the folder and on its own, so it is listed twice. notes.txt
        // is left out, which makes six rows.
        w.addFilesOrDirectories({m_tree, m_dir.filePath("tree/a.ara"), m_dir.filePath("tree/notes.txt"),
                                 m_dir.filePath("missing.ara")});
        // Every recording below the folder, then the single files (a
        // path ending in .ara is taken as it is, like the missing one).
        QStringList expected = m_treeFiles;
        // The single files follow the folder's finds in the order they were given, after the whole
        // sorted tree.
        expected << m_dir.filePath("tree/a.ara") << m_dir.filePath("missing.ara");
        QTRY_COMPARE_WITH_TIMEOUT(w.model()->files(), expected, KorvelTest::kWaitMs);
        QVERIFY(w.convertButton()->isEnabled());
        // With six rows, the list is allowed to grow at least six rows tall.
        QVERIFY(w.fileList()->maximumHeight() >= 6 * w.fileList()->sizeHintForRow(0));

        // Nothing usable: a warning and the list as it was.
        QTest::ignoreMessage(QtWarningMsg, "MainWindow::addFiles() No files to convert");
        // The ignored warning has to be registered before the call that emits it.
        w.addFilesOrDirectories({m_dir.filePath("tree/notes.txt")});
        // The search runs apart from the call, so the count waits until finding has ended.
        QVERIFY(KorvelTest::waitFor([&] { return !w.isFinding(); }));
        QCOMPARE(w.model()->rowCount(), 6);
    }

    void commandLineFillsTheList()
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the binary start without a display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(KorvelTest::binaryPath("bin/Radiconv"),
                {m_tree, m_dir.filePath("tree/notes.txt")});
        QVERIFY(p.waitForStarted(KorvelTest::kWaitMs));
        QByteArray out;
        // The output is read in 50 ms slices until the list's line appears; the process is then
        // killed, since only its log is needed.
        QVERIFY(KorvelTest::waitFor([&] {
            p.waitForReadyRead(50);
            out += p.readAll();
            return out.contains("Files to convert");
        }));
        p.kill();
        p.waitForFinished(KorvelTest::kWaitMs);
        // The count of 2 is the number of arguments given, not the number of recordings found.
        QVERIFY(out.contains("main() Converting 2 files/directories from arguments"));
        for (const QString &f : qAsConst(m_treeFiles))
            QVERIFY2(out.contains(f.toUtf8()), qPrintable(f));
        // The closing quote is part of the string looked for.
        QVERIFY(!out.contains("notes.txt\""));
    }

    void dropsFillTheList()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));

        // A drag over the drop area lights it up until it leaves.
        QMimeData hover;
        // A hover of a single recording; it is never dropped, so the list must stay empty.
        hover.setUrls({QUrl::fromLocalFile(m_dir.filePath("tree/a.ara"))});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &hover, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w.dropArea(), &enter);
        QVERIFY(enter.isAccepted());
        QCOMPARE(w.dropArea()->backgroundRole(), QPalette::Highlight);
        QDragLeaveEvent leave;
        QApplication::sendEvent(w.dropArea(), &leave);
        QCOMPARE(w.dropArea()->backgroundRole(), QPalette::Window);
        QCOMPARE(w.model()->rowCount(), 0);

        // Onto the drop area: a folder, a file and a file that is no recording.
        QVERIFY(dropUrls(w.dropArea(), {QUrl::fromLocalFile(m_dir.filePath("tree/deep")),
                                        QUrl::fromLocalFile(m_dir.filePath("tree/a.ara")),
                                        QUrl::fromLocalFile(m_dir.filePath("tree/notes.txt"))}));
        // The folder's finds come first, sorted, and then a.ara. notes.txt is dropped silently,
        // without a refusal.
        QTRY_COMPARE_WITH_TIMEOUT(w.model()->files(),
                                  QStringList({m_dir.filePath("tree/deep/d.arv"), m_dir.filePath("tree/deep/er/c.ARA"),
                                               m_dir.filePath("tree/a.ara")}),
                                  KorvelTest::kWaitMs);

        // Onto the list: the same file twice is listed twice.
        QVERIFY(dropUrls(w.fileList()->viewport(), {QUrl::fromLocalFile(m_dir.filePath("tree/b.ARV"))}));
        // The model does not merge duplicates: two drops of b.ARV add two rows, giving five with
        // the three from before.
        QVERIFY(dropUrls(w.fileList()->viewport(), {QUrl::fromLocalFile(m_dir.filePath("tree/b.ARV"))}));
        QTRY_COMPARE_WITH_TIMEOUT(w.model()->rowCount(), 5, KorvelTest::kWaitMs);
        QCOMPARE(w.model()->files().count(m_dir.filePath("tree/b.ARV")), 2);

        // Data without URLs is refused by both targets.
        QTest::ignoreMessage(QtWarningMsg, "DropArea::dropEvent() mimeData has no URLs");
        // Each refusal is expected with its own warning, registered just before it. The list keeps
        // its five rows, and the drop area is not left lit up.
        QVERIFY(!dropUrls(w.dropArea(), {}, false));
        QTest::ignoreMessage(QtWarningMsg, "DropList::dropEvent() mimeData has no URLs");
        QVERIFY(!dropUrls(w.fileList()->viewport(), {}, false));
        QCOMPARE(w.model()->rowCount(), 5);
        QCOMPARE(w.dropArea()->backgroundRole(), QPalette::Window);
    }

    void removeAndClear()
    {
        MainWindow w;
        w.show();
        QStringList files;
        // The paths under /data need not exist: names ending in .ara are taken as they are.
        for (int i = 0; i < 8; ++i)
            files << QStringLiteral("/data/f%1.ara").arg(i);
        w.addFilesOrDirectories(files);
        QTRY_COMPARE_WITH_TIMEOUT(w.model()->rowCount(), 8, KorvelTest::kWaitMs);
        QVERIFY(!w.removeAction()->isEnabled());

        // Rows 3 to 5, selected from the bottom up.
        auto *sel = w.fileList()->selectionModel();
        // Rows are selected out of order (5, 3, 4); the removal has to take the three of them
        // whatever the order, leaving f0 to f2 and f6 to f7.
        sel->select(w.model()->index(5, 0), QItemSelectionModel::Select);
        sel->select(w.model()->index(3, 0), QItemSelectionModel::Select);
        sel->select(w.model()->index(4, 0), QItemSelectionModel::Select);
        QVERIFY(w.removeAction()->isEnabled());
        w.removeAction()->trigger();
        QCOMPARE(w.model()->files(), QStringList({"/data/f0.ara", "/data/f1.ara", "/data/f2.ara",
                                                  "/data/f6.ara", "/data/f7.ara"}));
        // After the removal nothing is selected, so Remove is disabled again.
        QVERIFY(!w.removeAction()->isEnabled());
        // Of the five rows left, row 4 is the last, so a count of 2 runs past the end and is
        // refused.
        QVERIFY(!w.model()->removeRows(4, 2));  // beyond the end

        w.clearAction()->trigger();
        QCOMPARE(w.model()->rowCount(), 0);
        QCOMPARE(w.fileList()->maximumHeight(), 0);
        QVERIFY(!w.convertButton()->isEnabled());

        // Clear also forgets a folder still being looked through.
        w.addFilesOrDirectories({m_tree});
        // The clear comes straight after the add, while the folder is still being searched.
        // Finding stops at once, and after the drive work ends no late finds appear in the list.
        w.clearAction()->trigger();
        QVERIFY(!w.isFinding());
        QVERIFY(KorvelTest::waitFor([&] { return DriveWork::idle(m_tree); }));
        QCOMPARE(w.model()->rowCount(), 0);
    }

    void dialogsAddFilesAndRememberFolders()
    {
        KorvelTest::PromptScript script;
        MainWindow w;
        // The script answers the dialogs in order: two files, a folder, a cancel, then a target.
        script.paths({m_dir.filePath("tree/a.ara"), m_dir.filePath("tree/b.ARV")});
        w.addFilesDialog();
        script.path(m_dir.filePath("tree/deep"));
        w.addFolderDialog();
        script.cancel();
        w.addFilesDialog();
        script.path(m_dir.filePath("elsewhere"));
        w.setTargetLocationDialog();

        // There are four rows: a and b, plus the two recordings below deep. The cancelled dialog
        // adds nothing.
        QTRY_COMPARE_WITH_TIMEOUT(w.model()->rowCount(), 4, KorvelTest::kWaitMs);
        const auto &rq = script.requests();
        // The cancelled dialog still counts as a request.
        QCOMPARE(rq.size(), 4);
        QCOMPARE(rq[0].title, QStringLiteral("Add Files..."));
        QCOMPARE(rq[0].filter, QStringLiteral("ARA files (*.ARA *.ARV)"));
        QCOMPARE(rq[0].directory, QDir::homePath());
        QCOMPARE(rq[1].title, QStringLiteral("Add Directory..."));
        // The third request, Add Files again, opens in tree, not in the home folder the first one
        // opened in.
        QCOMPARE(rq[2].directory, m_dir.filePath("tree"));  // remembered
        QCOMPARE(rq[3].title, QStringLiteral("Select target location"));
        // The target is taken as chosen, even though elsewhere does not exist yet.
        QCOMPARE(w.targetEdit()->text(), QDir::toNativeSeparators(m_dir.filePath("elsewhere")));
    }

    // Add Folder searches the folders below, not links to folders: one back
    // to a parent would loop, one elsewhere leads out of the folder chosen.
    // A link to a recording is one.
    void addFolderLeavesLinksToFoldersOut()
    {
        const QString top = m_dir.filePath("linked");
        const QStringList own = {file("linked/a.ara"), file("linked/sub/b.arv")};
        file("outside/c.ara");
        QVERIFY(QFile::link(top, top + "/sub/back"));
        QVERIFY(QFile::link(m_dir.filePath("outside"), top + "/elsewhere"));
        QVERIFY(QFile::link(m_dir.filePath("outside/c.ara"), top + "/sub/c.ara"));
        QStringList expected = own;
        expected << top + "/sub/c.ara";
        expected.sort();
        KorvelTest::PromptScript script;
        MainWindow w;
        script.path(top);
        w.addFolderDialog();
        QVERIFY(KorvelTest::waitFor([&] { return !w.isFinding(); }));
        QCOMPARE(w.model()->files(), expected);
    }

    void invalidTargetIsReported()
    {
        KorvelTest::PromptScript script;
        MainWindow w;
        w.addFilesOrDirectories({file("conv/one.ara", ara(1))});
        QTRY_COMPARE_WITH_TIMEOUT(w.model()->rowCount(), 1, KorvelTest::kWaitMs);
        // blocker is a file, so no folder can be made below it.
        const QString blocked = file("blocker") + "/sub";  // below a file: cannot be created
        w.targetEdit()->setText(blocked);
        QTest::ignoreMessage(QtCriticalMsg, "MainWindow::startConversion() Invalid Target Location; Aborting!");
        w.startConversion();
        // The prompt is waited for, not checked at once, because the call does not deliver it at
        // once.
        QTRY_COMPARE_WITH_TIMEOUT(script.requests().size(), 1, KorvelTest::kWaitMs);
        QVERIFY(!w.isConverting());
        QVERIFY(w.convertButton()->isEnabled());
        QCOMPARE(script.requests()[0].title, QStringLiteral("Invalid Target Location"));
        QCOMPARE(script.requests()[0].text,
                 QStringLiteral("The specified target location does not exist, and could not be created:\n\n\t%1\n\n"
                                "Please chose a writable location.")
                     .arg(blocked));
        QCOMPARE(w.model()->rowCount(), 1);  // list kept
        // The typed target is stored even though the run was refused.
        QCOMPARE(MainWindow::settings()->value("TargetLocation").toString(), blocked);
    }

    void conversionRunWithSummary()
    {
        KorvelTest::PromptScript script;
        MainWindow w;
        w.show();
        const QString good1 = file("run/in/g1.ara", ara(1));
        const QString good2 = file("run/in/g2.ara", ara(2));
        // The first 600 bytes of a recording, a truncated file that must fail to convert. It sits
        // between the two good ones.
        const QString bad = file("run/in/bad.ara", ara(3).left(600));
        w.addFilesOrDirectories({good1, bad, good2});
        QTRY_COMPARE_WITH_TIMEOUT(w.model()->rowCount(), 3, KorvelTest::kWaitMs);
        const QString target = m_dir.filePath("run/out");  // missing, created in its folder
        w.targetEdit()->setText(target);
        QSignalSpy done(&w, &MainWindow::conversionFinished);
        w.startConversion();
        // The run counts as started as soon as the call returns, and the target cannot be edited
        // while it lasts.
        QVERIFY(w.isConverting());
        QVERIFY(!w.targetEdit()->isEnabled());
        QVERIFY(done.wait(KorvelTest::timeoutMs()));

        // Each output lands under the target in a folder named after the source's folder (in), and
        // the recordings become .jpg files.
        QVERIFY(QFileInfo::exists(target + "/in/g1.jpg"));
        QVERIFY(QFileInfo::exists(target + "/in/g2.jpg"));
        QVERIFY(!QFileInfo::exists(target + "/in/bad.jpg"));
        // Every row leaves the list after the run, the failed one included, so Convert is disabled
        // again.
        QCOMPARE(w.model()->rowCount(), 0);
        QVERIFY(!w.convertButton()->isEnabled());
        QVERIFY(w.targetEdit()->isEnabled());

        // The one bad file is named in the summary.
        QCOMPARE(script.requests().size(), 1);
        const Prompt::Request &summary = script.requests()[0];
        // The summary prompt is the only request, and it counts the successes out of all files
        // given.
        QVERIFY(summary.text.startsWith("2 of 3 file(s) converted"));
        QVERIFY(summary.informativeText.contains("bad.ara"));
        QVERIFY(!summary.informativeText.contains("g1.ara"));

        // The target is remembered for the next start.
        MainWindow next;
        // A new window reads the stored target and shows it with native separators.
        QCOMPARE(next.targetEdit()->text(), QDir::toNativeSeparators(target));
    }

    // During a run: a close is told, and done once the run has ended;
    // recordings found meanwhile stay listed for the next run.
    void duringARun()
    {
        // A recording long enough for the run to outlast the close.
        QVector<AraGen::FrameParams> frames(20);
        // Twenty 640 x 512 frames make one .arv recording that takes long enough to convert.
        QVector<QVector<quint16>> counts;
        for (int i = 0; i < frames.size(); ++i)
            counts << AraGen::scene(640, 512, i);
        KorvelTest::PromptScript script;
        MainWindow w;
        w.show();
        w.addFilesOrDirectories({file("closing/in/long.arv", AraGen::arvRecording(frames, counts))});
        QTRY_COMPARE_WITH_TIMEOUT(w.model()->rowCount(), 1, KorvelTest::kWaitMs);
        w.targetEdit()->setText(m_dir.filePath("closing/out"));
        QSignalSpy done(&w, &MainWindow::conversionFinished);
        w.startConversion();
        // The wait ends either when the progress dialog exists or when the run has finished.
        // Finding done already empty shows that the run is still going.
        QVERIFY(KorvelTest::waitFor([&] { return w.progressDialog() || !done.isEmpty(); }));
        QVERIFY(done.isEmpty());
        const QString later = file("closing/in/later.ara", ara(2));
        // A recording added during the run gets its own row; it is not taken into the run.
        w.addFilesOrDirectories({later});
        QTRY_COMPARE_WITH_TIMEOUT(w.model()->rowCount(), 2, KorvelTest::kWaitMs);
        // The close is refused while the run goes on, and the window stays shown with the notice
        // in the status bar.
        QVERIFY(!w.close());
        QVERIFY(w.isVisible());
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Radiconv closes once the conversion has ended."));
        QVERIFY(done.isEmpty());
        // Once the run ends, the delayed close happens. Only the recording added later is left
        // listed, and the .arv has become a .seq file.
        QVERIFY(done.wait(KorvelTest::timeoutMs()));
        QVERIFY(!w.isVisible());
        QCOMPARE(w.model()->files(), QStringList{later});
        QVERIFY(QFileInfo::exists(m_dir.filePath("closing/out/in/long.seq")));
    }

    void progressDialogAndCancel()
    {
        // One pool thread: the dialog is for more than two files. A long
        // recording first keeps the run busy while the dialog is watched.
        QThreadPool *pool = QThreadPool::globalInstance();
        // The pool's thread count is restored after the second run.
        const int threads = pool->maxThreadCount();
        pool->setMaxThreadCount(1);
        QVector<AraGen::FrameParams> frames(40);
        QVector<QVector<quint16>> counts;
        for (int i = 0; i < frames.size(); ++i)
            counts << AraGen::scene(640, 512, i);
        const QString longRec = file("dialog/in/long.arv", AraGen::arvRecording(frames, counts));
        const QString a = file("dialog/in/a.ara", ara(1));
        const QString b = file("dialog/in/b.ara", ara(2));
        const QString out = m_dir.filePath("dialog/out");

        KorvelTest::PromptScript script;
        MainWindow w;
        w.show();
        w.targetEdit()->setText(out);
        QSignalSpy done(&w, &MainWindow::conversionFinished);

        // Two files: no dialog while the run lasts.
        bool modalSeen = false;
        // Polls every 5 ms for any modal widget while the two-file run lasts.
        QTimer watch;
        watch.setInterval(5);
        connect(&watch, &QTimer::timeout, [&] { modalSeen |= QApplication::activeModalWidget() != nullptr; });
        watch.start();
        w.addFilesOrDirectories({longRec, a});
        QTRY_COMPARE_WITH_TIMEOUT(w.model()->rowCount(), 2, KorvelTest::kWaitMs);
        w.startConversion();
        QVERIFY(done.wait(KorvelTest::timeoutMs()));
        watch.stop();
        QVERIFY(!modalSeen);
        // The status bar carries the summary of a two-file run; no prompt is asked for it.
        QVERIFY(w.statusBar()->currentMessage().startsWith("2 of 2"));

        // Three files: the window's dialog appears; cancelling it stops the
        // recording being converted and the files not yet started.
        QFile::remove(out + "/in/long.seq");
        // The first run's outputs of the recordings still to come are removed, so their absence
        // later shows they were not written. a.jpg is kept and not checked.
        QFile::remove(out + "/in/b.jpg");
        QString label;
        // The handler is set up before the run, and it presses the first push button of the
        // dialog, which is its cancel.
        KorvelTest::whenModal([&](QWidget *modal) {
            auto *dialog = qobject_cast<QProgressDialog *>(modal);
            QVERIFY(dialog);
            QCOMPARE(dialog, w.progressDialog());
            label = dialog->labelText();
            auto *cancel = dialog->findChild<QPushButton *>();
            QVERIFY(cancel);
            QTest::mouseClick(cancel, Qt::LeftButton);
        });
        w.addFilesOrDirectories({longRec, a, b});
        QTRY_COMPARE_WITH_TIMEOUT(w.model()->rowCount(), 3, KorvelTest::kWaitMs);
        w.startConversion();
        QVERIFY(done.wait(KorvelTest::timeoutMs()));
        pool->setMaxThreadCount(threads);

        // The label gives the number of files and of pool threads: 3 and 1 here.
        QCOMPARE(label, QStringLiteral("Converting 3 files(s) using 1 thread(s)..."));
        QVERIFY(!w.progressDialog());
        QVERIFY(!QFileInfo::exists(out + "/in/long.seq"));
        QVERIFY(!QFileInfo::exists(out + "/in/b.jpg"));
        QCOMPARE(script.requests().size(), 1);
        QCOMPARE(script.requests()[0].title, QStringLiteral("Conversion cancelled"));
        // The count covers this run alone: nothing was converted after the cancel.
        QVERIFY(script.requests()[0].text.startsWith("0 of 3 file(s) converted"));
    }
};

KORVEL_TEST_MAIN(TestRadiconvWindow)
#include "test_radiconvwindow.moc"
