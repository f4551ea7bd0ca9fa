// The programs' own file chooser and its folder model: what they show and
// look at is read on the drives' threads. Rows come as a drive answers and
// merge into what is shown; a name is chosen only once its drive said what
// it is; and a stick whose driver is stopped holds neither the window's
// thread nor the rest of the chooser.
#include <QtTest/QtTest>

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTreeView>

#include <memory>

#include "core/drive/drivenotice.h"
#include "core/drive/drivework.h"
#include "core/prompt/drivefoldermodel.h"
#include "core/prompt/filechooser.h"
#include "core/prompt/prompt.h"
#include "support/exfatmount.h"
#include "support/stickhang.h"
#include "support/testkit.h"
#include "support/tickgaps.h"

namespace {

QStringList rowNames(const QAbstractItemModel &model, const QModelIndex &parent)
{
    QStringList out;
    for (int r = 0; r < model.rowCount(parent); ++r)
        out << model.index(r, 0, parent).data().toString();
    return out;
}

void touch(const QString &path)
{
    QVERIFY(KorvelTest::putFileBytes(path, "x"));
}

// A chooser made and shown, its folder read.
std::unique_ptr<FileChooser> chooser(Prompt::Request::Kind kind, const QString &start, const QString &filter = {},
                                     QFileDialog::Options options = {})
{
    Prompt::Request rq;
    rq.kind = kind;
    rq.title = QStringLiteral("Choose");
    rq.directory = start;
    rq.filter = filter;
    rq.options = options;
    auto c = std::make_unique<FileChooser>(rq);
    c->show();
    return c;
}

}  // namespace

class TestFileChooser : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_root = m_dir.path();
        QVERIFY(QDir().mkpath(m_root + "/Plans/Old"));
        QVERIFY(QDir().mkpath(m_root + "/Empty"));
        for (const char *f : {"a.zfp", "b.zfp", "notes.txt"})
            touch(m_root + "/Plans/" + f);
    }

    // Rows come once the drive answered, folders first; a later listing
    // merges into them, so a row a view holds stays; a name taken for a
    // folder of a path not yet listed goes when its parent's listing lacks
    // it; the filters hide files, never folders.
    void theModelListsAndMerges()
    {
        DriveFolderModel model;
        const QString plans = m_root + "/Plans";
        const QModelIndex at = model.index(plans);
        QVERIFY(at.isValid());
        QCOMPARE(model.filePath(at), plans);
        QCOMPARE(model.rowCount(at), 0);
        QVERIFY(model.canFetchMore(at));
        model.fetchMore(at);
        QVERIFY(KorvelTest::waitFor([&] { return model.isListed(plans); }));
        QVERIFY(model.isThere(plans));
        QCOMPARE(rowNames(model, at), (QStringList{"Old", "a.zfp", "b.zfp", "notes.txt"}));
        QVERIFY(model.isFolder(model.index(plans + "/Old")));
        QVERIFY(!model.isFolder(model.index(plans + "/a.zfp")));

        model.setNameFilters({"*.zfp"});
        QCOMPARE(rowNames(model, at), (QStringList{"Old", "a.zfp", "b.zfp"}));
        const QPersistentModelIndex held(model.index(plans + "/b.zfp"));
        model.index(plans + "/Nothing/deeper");
        QCOMPARE(rowNames(model, at), (QStringList{"Nothing", "Old", "a.zfp", "b.zfp"}));
        touch(plans + "/aa.zfp");
        QVERIFY(QFile::remove(plans + "/a.zfp"));
        QSignalSpy listed(&model, &DriveFolderModel::listed);
        model.list(plans);
        QVERIFY(listed.wait(KorvelTest::kWaitMs));
        QCOMPARE(rowNames(model, at), (QStringList{"Old", "aa.zfp", "b.zfp"}));
        QVERIFY(held.isValid());
        QCOMPARE(held.data().toString(), QString("b.zfp"));
        QCOMPARE(model.entries(plans), (QStringList{"Old/", "aa.zfp", "b.zfp", "notes.txt"}));
        // Asked again while a listing is on its way: listed once more
        // after it, and that listing is what shows.
        listed.clear();
        model.list(plans);
        touch(plans + "/c.zfp");
        model.list(plans);
        QTRY_COMPARE_WITH_TIMEOUT(listed.count(), 2, KorvelTest::kWaitMs);
        QCOMPARE(rowNames(model, at), (QStringList{"Old", "aa.zfp", "b.zfp", "c.zfp"}));
        QVERIFY(QFile::remove(plans + "/c.zfp"));
        model.setFoldersOnly(true);
        QCOMPARE(rowNames(model, at), QStringList{"Old"});
        QVERIFY(QFile::rename(plans + "/aa.zfp", plans + "/a.zfp"));

        // A folder that is gone is listed as not there.
        model.list(m_root + "/Gone");
        QVERIFY(KorvelTest::waitFor([&] { return model.isListed(m_root + "/Gone"); }));
        QVERIFY(!model.isThere(m_root + "/Gone"));
    }

    // What is typed or picked is chosen once its drive said what it is:
    // a folder is gone into (chosen in a folder chooser), a missing file is
    // said, a file saved over is asked about.
    void choosing_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("start");  // below the test's folder
        QTest::addColumn<QString>("filter");
        QTest::addColumn<int>("options");
        QTest::addColumn<QString>("shown");  // the folder the chooser shows first
        QTest::addColumn<QString>("typed");  // "-": what the chooser filled in
        QTest::addColumn<int>("answer");     // to a question asked, if any
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<QString>("said");  // a box's words, in part
        QTest::addColumn<QString>("after"); // the folder shown afterwards
        const int open = Prompt::Request::OpenFile, many = Prompt::Request::OpenFiles,
                  save = Prompt::Request::SaveFile, folder = Prompt::Request::Directory;
        const int yes = QMessageBox::Yes, no = QMessageBox::No, none = QMessageBox::NoButton;
        const QString plans = "Plans (*.zfp)";
        QTest::newRow("open a name") << open << "Plans" << plans << 0 << "Plans" << "a.zfp" << none
                                     << QStringList{"Plans/a.zfp"} << "" << "Plans";
        QTest::newRow("open a path") << open << "Empty" << plans << 0 << "Empty" << "@/Plans/notes.txt" << none
                                     << QStringList{"Plans/notes.txt"} << "" << "Empty";
        QTest::newRow("open a folder: gone into") << open << "" << plans << 0 << "" << "Plans" << none
                                                  << QStringList{} << "" << "Plans";
        QTest::newRow("open a missing file") << open << "Plans" << plans << 0 << "Plans" << "zz.zfp" << none
                                             << QStringList{} << "File not found" << "Plans";
        QTest::newRow("open two") << many << "Plans" << plans << 0 << "Plans" << "\"a.zfp\" \"b.zfp\"" << none
                                  << QStringList{"Plans/a.zfp", "Plans/b.zfp"} << "" << "Plans";
        QTest::newRow("save a new file") << save << "Plans" << plans << 0 << "Plans" << "new.zfp" << none
                                         << QStringList{"Plans/new.zfp"} << "" << "Plans";
        QTest::newRow("save over: yes") << save << "Plans" << plans << 0 << "Plans" << "a.zfp" << yes
                                        << QStringList{"Plans/a.zfp"} << "a.zfp already exists" << "Plans";
        QTest::newRow("save over: no") << save << "Plans" << plans << 0 << "Plans" << "a.zfp" << no
                                       << QStringList{} << "a.zfp already exists" << "Plans";
        QTest::newRow("save over, not asked") << save << "Plans" << plans << int(QFileDialog::DontConfirmOverwrite)
                                              << "Plans" << "a.zfp" << none << QStringList{"Plans/a.zfp"} << ""
                                              << "Plans";
        QTest::newRow("save into a missing folder") << save << "Plans" << plans << 0 << "Plans" << "Gone/x.zfp"
                                                    << none << QStringList{} << "is not there" << "Plans";
        QTest::newRow("save: the start names the file") << save << "Plans/report.csv" << "" << 0 << "Plans" << "-"
                                                        << none << QStringList{"Plans/report.csv"} << "" << "Plans";
        QTest::newRow("folder: the one shown") << folder << "Plans" << "" << 0 << "Plans" << "-" << none
                                               << QStringList{"Plans"} << "" << "Plans";
        QTest::newRow("folder: one typed") << folder << "Plans" << "" << 0 << "Plans" << "Old" << none
                                           << QStringList{"Plans/Old"} << "" << "Plans";
        QTest::newRow("folder: a missing one") << folder << "Plans" << "" << 0 << "Plans" << "Nope" << none
                                               << QStringList{} << "Directory not found" << "Plans";
    }
    void choosing()
    {
        QFETCH(int, kind);
        QFETCH(QString, start);
        QFETCH(QString, filter);
        QFETCH(int, options);
        QFETCH(QString, shown);
        QFETCH(QString, typed);
        QFETCH(int, answer);
        QFETCH(QStringList, chosen);
        QFETCH(QString, said);
        QFETCH(QString, after);
        const auto under = [this](const QString &p) { return p.isEmpty() ? m_root : m_root + "/" + p; };
        KorvelTest::PromptScript script;
        if (answer != QMessageBox::NoButton)
            script.button(answer);
        auto c = chooser(Prompt::Request::Kind(kind), under(start), filter, QFileDialog::Options(options));
        QVERIFY(KorvelTest::waitFor([&] { return c->folder() == under(shown) && !c->isReading(); }));
        if (typed != "-")
            c->nameEdit()->setText(typed.startsWith('@') ? m_root + typed.mid(1) : typed);
        c->accept();
        QVERIFY(KorvelTest::waitFor([&] { return !c->isLooking(); }));
        QStringList expected;
        for (const QString &p : chosen)
            expected << under(p);
        QCOMPARE(c->answer().paths, expected);
        QCOMPARE(c->result() == QDialog::Accepted, !chosen.isEmpty());
        QCOMPARE(script.requests().isEmpty(), said.isEmpty());
        if (!said.isEmpty())
            QVERIFY2(script.texts().first().contains(said), qPrintable(script.texts().first()));
        if (c->result() != QDialog::Accepted)
            QCOMPARE(c->folder(), under(after));
        QVERIFY(!QFileInfo::exists(m_root + "/Plans/new.zfp"));  // nothing written by choosing
    }

    // The type picked is told with the path; its patterns hide the other
    // files. The names offered as a path is typed are the typed folder's.
    void filtersAndOffers()
    {
        auto c = chooser(Prompt::Request::SaveFile, m_root + "/Plans", "Text (*.txt);;Plans (*.zfp *.ZFP)");
        QVERIFY(KorvelTest::waitFor([&] { return !c->isReading(); }));
        const QModelIndex root = c->view()->rootIndex();
        QCOMPARE(rowNames(*c->view()->model(), root), (QStringList{"Old", "notes.txt"}));
        c->filterBox()->setCurrentIndex(1);
        QCOMPARE(rowNames(*c->view()->model(), root), (QStringList{"Old", "a.zfp", "b.zfp"}));

        QTest::keyClicks(c->nameEdit(), m_root + "/Pl");
        QVERIFY(KorvelTest::waitFor([&] { return c->completer()->model()->rowCount() > 0; }));
        const auto offered = qobject_cast<QStringListModel *>(c->completer()->model());
        QVERIFY(offered);
        QVERIFY2(offered->stringList().contains(m_root + "/Plans/"), qPrintable(offered->stringList().join(' ')));

        c->nameEdit()->setText("c.zfp");
        c->accept();
        QVERIFY(KorvelTest::waitFor([&] { return c->result() == QDialog::Accepted; }));
        QCOMPARE(c->answer().selectedFilter, QString("Plans (*.zfp *.ZFP)"));
        QCOMPARE(c->answer().paths, QStringList{m_root + "/Plans/c.zfp"});
    }

    // Without a responder the prompt layer opens this chooser, and returns
    // what it chose.
    void thePromptLayerOpensIt()
    {
        QVERIFY(!Prompt::hasResponder());
        KorvelTest::whenModal([](QWidget *modal) {
            auto *c = qobject_cast<FileChooser *>(modal);
            QVERIFY(c);
            QVERIFY(KorvelTest::waitFor([c] { return !c->isReading(); }));
            c->nameEdit()->setText("b.zfp");
            c->accept();
        });
        QCOMPARE(Prompt::openFile(nullptr, "Open", m_root + "/Plans", "Plans (*.zfp)"), m_root + "/Plans/b.zfp");
    }

    // On a stick whose driver is stopped: the chooser opens there at once,
    // says the drive does not answer, takes what is typed (a path on the
    // stick included) and chooses nothing there; it goes elsewhere and
    // chooses there meanwhile. The window's thread is never held. Once the
    // stick answers, a name on it is chosen.
    void aStickThatHangsHoldsNothing()
    {
        KorvelTest::ExfatMount stick(QStringLiteral("64M"));
        if (stick.path().isEmpty())
            QSKIP(qPrintable(stick.reason()));
        QVERIFY(QDir().mkpath(stick.path() + "/Plans/Old"));
        touch(stick.path() + "/Plans/a.zfp");
        QVERIFY(KorvelTest::waitFor([&] { return DriveWork::idle(stick.path()); }));
        KorvelTest::TickGaps ticks;
        ticks.start();
        QVERIFY2(stick.stopDriver(60000), qPrintable(stick.reason()));
        auto goOn = qScopeGuard([&] { stick.continueDriver(); });

        auto c = chooser(Prompt::Request::Directory, stick.path() + "/Plans");
        QTest::keyClicks(c->nameEdit(), stick.path() + "/Plans/O");
        c->nameEdit()->setText(stick.path() + "/Plans/Old");
        c->accept();
        QVERIFY(KorvelTest::waitFor([&] { return KorvelTest::driveNotice(c.get()) && !c->isLooking(); }));
        QCOMPARE(c->result(), 0);
        QVERIFY(c->answer().paths.isEmpty());

        c->setFolder(m_root);
        c->nameEdit()->setText("Plans");
        c->accept();
        QVERIFY(KorvelTest::waitFor([&] { return c->result() == QDialog::Accepted; }));
        QCOMPARE(c->answer().paths, QStringList{m_root + "/Plans"});
        QVERIFY(stick.driverStopped());
        ticks.stop();
        qInfo("chooser on a stopped stick: %s", qPrintable(ticks.describe()));
        QVERIFY2(ticks.maxGapMs() < 200, qPrintable(ticks.describe()));

        stick.continueDriver();
        QVERIFY(KorvelTest::waitFor([&] { return !DriveWork::hung(stick.path()); }));
        auto again = chooser(Prompt::Request::Directory, stick.path() + "/Plans");
        QVERIFY(KorvelTest::waitFor([&] { return again->folder() == stick.path() + "/Plans" && !again->isReading(); }));
        again->nameEdit()->setText("Old");
        again->accept();
        QVERIFY(KorvelTest::waitFor([&] { return again->result() == QDialog::Accepted; }));
        QCOMPARE(again->answer().paths, QStringList{stick.path() + "/Plans/Old"});
    }

    // A path on a stopped stick typed at once, before the chooser went into
    // its start folder: once it has, the notice still names the stick.
    void aPathTypedAtOnceKeepsItsNotice()
    {
        KorvelTest::ExfatMount stick(QStringLiteral("64M"));
        if (stick.path().isEmpty())
            QSKIP(qPrintable(stick.reason()));
        QVERIFY(QDir().mkpath(stick.path() + "/Plans"));
        QVERIFY(KorvelTest::waitFor([&] { return DriveWork::idle(stick.path()); }));
        QVERIFY2(stick.stopDriver(60000), qPrintable(stick.reason()));
        auto goOn = qScopeGuard([&] { stick.continueDriver(); });

        auto c = chooser(Prompt::Request::Directory, m_root + "/Empty");
        QTest::keyClicks(c->nameEdit(), stick.path() + "/Plans/O");
        QVERIFY(KorvelTest::waitFor([&] { return c->folder() == m_root + "/Empty" && !c->isReading(); }));
        QVERIFY(KorvelTest::waitFor([&] { return KorvelTest::driveNotice(c.get()) != nullptr; }));
        QCOMPARE(KorvelTest::driveNotice(c.get())->text(), DriveNotice::textFor(stick.path() + "/Plans"));
        QVERIFY(stick.driverStopped());
    }

    // A path typed whole while the names offered for it show: the first
    // Return or press on Choose takes it, as the window system hands them
    // to the offer's popup.
    void aTypedPathIsTakenAtTheFirstPress_data()
    {
        QTest::addColumn<bool>("click");
        QTest::newRow("Return") << false;
        QTest::newRow("Choose clicked") << true;
    }
    void aTypedPathIsTakenAtTheFirstPress()
    {
        QFETCH(bool, click);
        auto c = chooser(Prompt::Request::Directory, m_root + "/Empty");
        QVERIFY(KorvelTest::waitFor([&] { return c->folder() == m_root + "/Empty" && !c->isReading(); }));
        QApplication::setActiveWindow(c.get());
        QVERIFY(QTest::qWaitForWindowActive(c.get()));
        c->nameEdit()->setFocus();
        QTest::keyClicks(c->nameEdit(), m_root + "/Plans/Ol");
        QTRY_VERIFY_WITH_TIMEOUT(c->completer()->popup()->isVisible(), KorvelTest::kWaitMs);
        QTest::keyClicks(c->nameEdit(), "d");
        QTRY_VERIFY_WITH_TIMEOUT(c->completer()->popup()->isVisible(), KorvelTest::kWaitMs);
        QWindow *window = c->windowHandle();
        if (click)
            QTest::mouseClick(window, Qt::LeftButton, {},
                              c->acceptButton()->mapTo(c.get(), c->acceptButton()->rect().center()));
        else
            QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(c->result(), int(QDialog::Accepted), KorvelTest::kWaitMs);
        QCOMPARE(c->answer().paths, QStringList{m_root + "/Plans/Old"});
    }

    // A press whose drive does not answer in time is said so, with the
    // stick named, and taken once the drive answers; going to another
    // folder meanwhile gives it up.
    void aPressDuringAStopIsTakenOnceTheDriveAnswers_data()
    {
        QTest::addColumn<bool>("goElsewhere");
        QTest::newRow("taken once it answers") << false;
        QTest::newRow("given up for another folder") << true;
    }
    void aPressDuringAStopIsTakenOnceTheDriveAnswers()
    {
        QFETCH(bool, goElsewhere);
        // Long enough that what is said of it is wider than the chooser.
        const QString plans = "Survey plans of the northern fields, second season, with the corrections";
        KorvelTest::ExfatMount stick(QStringLiteral("64M"));
        if (stick.path().isEmpty())
            QSKIP(qPrintable(stick.reason()));
        QVERIFY(QDir().mkpath(stick.path() + "/" + plans + "/Old"));
        auto c = chooser(Prompt::Request::Directory, m_root + "/Plans");
        QVERIFY(KorvelTest::waitFor([&] { return c->folder() == m_root + "/Plans" && !c->isReading(); }));
        QVERIFY(KorvelTest::waitFor([&] { return DriveWork::idle(stick.path()); }));
        QVERIFY2(stick.stopDriver(60000), qPrintable(stick.reason()));
        auto goOn = qScopeGuard([&] { stick.continueDriver(); });

        // Where the rows and the buttons stand: the notice moves none.
        const auto places = [&c] {
            const QModelIndex first = c->view()->model()->index(0, 0, c->view()->rootIndex());
            const QPoint viewport = c->view()->viewport()->mapTo(c.get(), QPoint());
            return QVector<QRect>{c->view()->visualRect(first).translated(viewport), c->acceptButton()->geometry(),
                                  c->nameEdit()->geometry()};
        };
        const QVector<QRect> before = places();
        c->nameEdit()->setText(stick.path() + "/" + plans + "/Old");
        c->accept();
        QVERIFY(KorvelTest::waitFor([&] { return KorvelTest::driveNotice(c.get()) && !c->isLooking(); }));
        QCOMPARE(places(), before);
        // The folder the press waits on.
        QCOMPARE(KorvelTest::driveNotice(c.get())->text(), DriveNotice::textFor(stick.path() + "/" + plans + "/Old"));
        QVERIFY2(c->statusLine()->text().contains("does not answer"), qPrintable(c->statusLine()->text()));
        QCOMPARE(c->result(), 0);
        if (goElsewhere)
            c->setFolder(m_root);
        else
            KorvelTest::screenshot("chooser-press-on-a-stopped-stick");
        stick.continueDriver();
        QVERIFY(KorvelTest::waitFor([&] { return !DriveWork::hung(stick.path()) && DriveWork::idle(stick.path()); }));
        if (goElsewhere) {
            QCOMPARE(c->result(), 0);
            QVERIFY(c->statusLine()->text().isEmpty());
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(c->result(), int(QDialog::Accepted), KorvelTest::kWaitMs);
            QCOMPARE(c->answer().paths, QStringList{stick.path() + "/" + plans + "/Old"});
        }
    }

    // A chooser that starts at a stick's mount point while the stick hangs
    // names the stick, not the folder it is mounted in: that folder is
    // listed without asking the stick, so its drive answers meanwhile.
    void aStickAtItsMountPointIsNamed()
    {
        KorvelTest::ExfatMount stick(QStringLiteral("64M"));
        if (stick.path().isEmpty())
            QSKIP(qPrintable(stick.reason()));
        const QString holder = QFileInfo(stick.path()).absolutePath();
        QVERIFY(KorvelTest::waitFor([&] { return DriveWork::idle(stick.path()); }));
        QVERIFY2(stick.stopDriver(60000), qPrintable(stick.reason()));
        auto goOn = qScopeGuard([&] { stick.continueDriver(); });

        auto c = chooser(Prompt::Request::Directory, stick.path());
        QVERIFY(KorvelTest::waitFor([&] { return KorvelTest::driveNotice(c.get()) != nullptr; }));
        QCOMPARE(KorvelTest::driveNotice(c.get())->text(), DriveNotice::textFor(stick.path()));
        KorvelTest::screenshot("chooser-at-a-stopped-mount-point");
        QVERIFY(!DriveWork::hung(holder));
        c->setFolder(holder);
        QVERIFY(KorvelTest::waitFor([&] { return !c->isReading(); }));
        QVERIFY(!KorvelTest::driveNotice(c.get()));

        // The mount point chosen from there: its look waits on the stick,
        // which is named.
        c->nameEdit()->setText(QFileInfo(stick.path()).fileName());
        c->accept();
        QVERIFY(KorvelTest::waitFor([&] { return KorvelTest::driveNotice(c.get()) && !c->isLooking(); }));
        QCOMPARE(KorvelTest::driveNotice(c.get())->text(), DriveNotice::textFor(stick.path()));
        QVERIFY(stick.driverStopped());
    }

private:
    QTemporaryDir m_dir;
    QString m_root;
};

KORVEL_TEST_MAIN(TestFileChooser)
#include "test_filechooser.moc"
