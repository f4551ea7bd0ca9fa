#include <QAbstractButton>
#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

#include "atomicfile/atomicfile.h"
#include "core/prompt/prompt.h"
#include "core/prompt/screenfit.h"
#include "support/testkit.h"

namespace {
// A box within its screen's room, everything in it within the box, with
// its details closed and open (kept as screenshots under shot).
void fitsWithDetails(QMessageBox *box, const QString &shot)
{
    QAbstractButton *details = nullptr;
    for (QAbstractButton *b : box->findChildren<QAbstractButton *>())
        if (!b->isHidden() && b->text().contains("Details"))
            details = b;
    QVERIFY(details);
    for (bool open : {false, true}) {
        if (open)
            details->click();
        KorvelTest::screenshot(shot + (open ? "-details" : ""));
        const QSize room = ScreenFit::room(box);
        QVERIFY2(box->width() <= room.width() && box->height() <= room.height(),
                 qPrintable(QString("%1 x %2 in %3 x %4").arg(box->width()).arg(box->height()).arg(room.width()).arg(room.height())));
        for (QWidget *child : box->findChildren<QWidget *>())
            if (child->isVisibleTo(box) && child->parentWidget() == box)
                QVERIFY2(box->rect().contains(child->geometry()),
                         qPrintable(QString("%1 at %2,%3 %4x%5").arg(child->metaObject()->className()).arg(child->x()).arg(child->y()).arg(child->width()).arg(child->height())));
    }
}
}  // namespace

class TestPrompt : public QObject {
    Q_OBJECT
private slots:
    void homeIsPrivate()
    {
        const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QVERIFY(docs.startsWith(KorvelTest::home()->path()));
        QVERIFY(KorvelTest::home()->appData().startsWith(KorvelTest::home()->path()));
        QVERIFY(KorvelTest::home()->appData().endsWith("Brisolan Technologies/Korvel Tarvendel"));
    }
    void scriptedAnswers()
    {
        KorvelTest::PromptScript script;
        script.button(QMessageBox::Yes).extraButton(1).path("/tmp/x.zfp");
        QVERIFY(Prompt::question(nullptr, "T", "Sure?"));
        Prompt::Request rq;
        rq.text = "Path not found.";
        rq.extraButtons = QStringList{"A", "B"};
        QCOMPARE(Prompt::ask(rq), Prompt::extra(1));
        QCOMPARE(Prompt::openFile(nullptr, "Open"), QString("/tmp/x.zfp"));
        // queue empty: the default button answers, choosers cancel
        QCOMPARE(Prompt::message(nullptr, ":/icons/80/error", "E", "t",
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No),
                 int(QMessageBox::No));
        QVERIFY(Prompt::directory(nullptr, "Dir").isEmpty());
        QCOMPARE(script.requests().size(), 5);
        QCOMPARE(script.requests().at(0).iconPath, QString(":/icons/80/question"));
    }
    // Every box reaches the run log: its text on one line at its icon's
    // level, and the answer where there was a choice, whoever answers it.
    void boxesReachTheLog()
    {
        {
            KorvelTest::PromptScript script;
            script.button(QMessageBox::Yes).extraButton(0);
            QTest::ignoreMessage(QtCriticalMsg, "[Prompt] box: Map not saved: The map could not be written. "
                                                "/m/x.jpg: No space left on device");
            QTest::ignoreMessage(QtDebugMsg, "[Prompt] answer: Yes");
            Prompt::message(nullptr, ":/icons/80/error", "Map not saved",
                            "The map could not be written.\n/m/x.jpg: No space left on device",
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
            Prompt::Request rq;
            rq.text = "Path not found.";
            rq.informativeText = "Maybe your external drive is not connected?";
            rq.extraButtons = QStringList{"&Retry", "Restore Defaults"};
            QTest::ignoreMessage(QtDebugMsg,
                                 "[Prompt] box: Path not found. Maybe your external drive is not connected?");
            QTest::ignoreMessage(QtDebugMsg, "[Prompt] answer: Retry");
            Prompt::ask(rq);
            QTest::ignoreMessage(QtWarningMsg, "[Prompt] box: Warning!: careful");
            Prompt::warning(nullptr, "Warning!", "careful");
        }
        KorvelTest::whenModal([](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            QVERIFY(box);
            box->button(QMessageBox::Yes)->click();
        });
        QTest::ignoreMessage(QtDebugMsg, "[Prompt] box: Quit: Really?");
        QTest::ignoreMessage(QtDebugMsg, "[Prompt] answer: Yes");
        QVERIFY(Prompt::question(nullptr, "Quit", "Really?"));
    }
    void iconsLoad()
    {
        for (const char *n : {"error", "warning", "info", "question"}) {
            const QPixmap p = QIcon(QString(":/icons/80/") + n).pixmap(80, 80);
            QVERIFY2(!p.isNull(), n);
        }
    }
    // The box of something waited for: its text follows what it waits for,
    // it closes by itself once that ends, and the user may leave first.
    void waitBox_data()
    {
        QTest::addColumn<bool>("leave");
        QTest::newRow("the wait ends") << false;
        QTest::newRow("the user leaves") << true;
    }
    void waitBox()
    {
        QFETCH(bool, leave);
        int seconds = 0;
        bool over = false;
        const auto status = [&] { return over ? QString() : QStringLiteral("Waited %1 s.").arg(seconds); };
        QStringList seen;
        KorvelTest::whenModal([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            QVERIFY(box);
            seen << box->text();
            seconds = 4;
            QTRY_COMPARE_WITH_TIMEOUT(box->text(), QString("Waited 4 s."), KorvelTest::kWaitMs);
            seen << box->text();
            QCOMPARE(box->buttons().size(), 1);
            if (leave)
                QTest::mouseClick(box->buttons().first(), Qt::LeftButton);
            else
                over = true;
        });
        QCOMPARE(Prompt::waitWhile(nullptr, "Settings", status, "Quit without saving"), leave);
        QCOMPARE(seen, (QStringList{"Waited 0 s.", "Waited 4 s."}));
        // Nothing to wait for: no box.
        over = true;
        QVERIFY(!Prompt::waitWhile(nullptr, "Settings", status, "Quit without saving"));
        QVERIFY(!QApplication::activeModalWidget());
    }
    // A box whose list would reach past the screen (the files an export
    // could not write) stays within it, its buttons on it, also with the
    // details open: the first lines shown with how many more there are,
    // the whole under Show Details. A box that fits is as asked.
    void longBoxFitsTheScreen_data()
    {
        QTest::addColumn<bool>("informative");
        QTest::newRow("a plain list below the text") << true;
        QTest::newRow("a rich list in the text") << false;
    }
    void longBoxFitsTheScreen()
    {
        QFETCH(bool, informative);
        const QScreen *screen = QGuiApplication::primaryScreen();
        const int count = 2 * screen->availableGeometry().height() / QFontMetrics(QApplication::font()).height() + 5;
        QStringList names;
        for (int i = 1; i <= count; ++i)
            names << QStringLiteral("/media/stick/Survey/IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0'));
        Prompt::Request rq;
        rq.iconPath = ":/icons/80/error";
        rq.title = "Export";
        if (informative) {
            rq.text = "These photos could not be copied:";
            rq.informativeText = names.join('\n');
        } else {
            rq.text = "<b>These photos could not be copied:</b><br>" + names.join("<br>");
        }
        bool seen = false;
        KorvelTest::whenModal([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            QVERIFY(box);
            seen = true;
            // Closed also when a check fails: the test goes on.
            const std::unique_ptr<QMessageBox, void (*)(QMessageBox *)> closer(box, [](QMessageBox *b) { b->done(0); });
            const QString shown = informative ? box->informativeText() : box->text();
            QVERIFY2(shown.contains(names.first()) && !shown.contains(names.last()), qPrintable(shown.right(200)));
            QVERIFY2(shown.contains(QRegularExpression("\\.\\.\\. and \\d+ more \\(Show Details\\.\\.\\.\\)")),
                     qPrintable(shown.right(200)));
            for (const QString &name : names)
                QVERIFY2(box->detailedText().contains(name + '\n') || box->detailedText().endsWith(name), qPrintable(name));
            fitsWithDetails(box, QStringLiteral("box-long-list-%1").arg(informative ? "below" : "in-text"));
        });
        Prompt::ask(rq);
        QVERIFY(seen);

        // A short one: as asked, with nothing under details.
        seen = false;
        KorvelTest::whenModal([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            QVERIFY(box);
            seen = true;
            QCOMPARE(box->text(), QString("These photos could not be copied:"));
            QCOMPARE(box->informativeText(), names.mid(0, 3).join('\n'));
            QVERIFY(box->detailedText().isEmpty());
            box->button(QMessageBox::Ok)->click();
        });
        rq.text = "These photos could not be copied:";
        rq.informativeText = names.mid(0, 3).join('\n');
        Prompt::ask(rq);
        QVERIFY(seen);
    }

    // A box whose text holds a word longer than the screen is wide (a plan
    // named with 240 letters, in its path) stays within the screen: the
    // word is cut in its middle, where an ellipsis stands, and the whole
    // text is under Show Details, which fits the screen too when open.
    void longWordFitsTheScreen_data()
    {
        QTest::addColumn<bool>("informative");
        QTest::addColumn<bool>("rich");
        QTest::newRow("in the text") << false << false;
        QTest::newRow("below the text") << true << false;
        QTest::newRow("in a rich text") << false << true;
    }
    void longWordFitsTheScreen()
    {
        QFETCH(bool, informative);
        QFETCH(bool, rich);
        const QString name = QString("Survey").repeated(40);  // 240 letters
        const QString path = "/media/stick/KT/waypoints/" + name + ".zfp";
        const QString said = "The flight plan could not be saved:";
        Prompt::Request rq;
        rq.iconPath = ":/icons/80/error";
        rq.title = "Error!";
        if (informative) {
            rq.text = said;
            rq.informativeText = path + "\nNo space left on device";
        } else if (rich) {
            rq.text = "<b>" + said + "</b><br>" + path + "<br>No space left on device";
        } else {
            rq.text = said + "\n" + path + "\nNo space left on device";
        }
        bool seen = false;
        KorvelTest::whenModal([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            QVERIFY(box);
            seen = true;
            const std::unique_ptr<QMessageBox, void (*)(QMessageBox *)> closer(box, [](QMessageBox *b) { b->done(0); });
            const QString shown = informative ? box->informativeText() : box->text();
            // Cut in the middle: its start and end shown, an ellipsis between.
            QVERIFY2(!shown.contains(name), qPrintable(shown));
            QVERIFY2(shown.contains(QRegularExpression("/media/stick/\\S*\u2026\\S*Survey\\.zfp")),
                     qPrintable(shown));
            QVERIFY2(shown.contains("No space left on device") && (informative || shown.contains(said)), qPrintable(shown));
            QVERIFY2(box->detailedText().contains(path) && box->detailedText().contains(said), qPrintable(box->detailedText()));
            fitsWithDetails(box, QStringLiteral("box-long-word-%1").arg(QTest::currentDataTag()));
        });
        Prompt::ask(rq);
        QVERIFY(seen);
    }

    void atomicWriteKeepsOldFileOnFailure()
    {
        const QString path = KorvelTest::home()->path() + "/atomic.txt";
        QVERIFY(AtomicFile::write(path, QByteArray("old")));
        QVERIFY(!AtomicFile::write(path, [](QIODevice &d) {
            d.write("partial");
            return false;
        }));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("old"));
        QVERIFY(!AtomicFile::write(KorvelTest::home()->path() + "/no/such/dir/x", QByteArray("x")));
    }
};

KORVEL_TEST_MAIN(TestPrompt)
#include "test_prompt.moc"
