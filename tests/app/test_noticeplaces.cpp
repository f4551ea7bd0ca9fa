// Lines that come and go (a drive that does not answer, a save that waits
// or failed, a folder gone, a flight's state) move no control under the
// pointer: during a flight the plan's Stop and Come Home keep their place,
// and so does every control and list of the windows that show such lines;
// each line, once shown, can be read where it stands, also at a large
// desktop font.
// On a small screen the wizards' texts stand off their options. On an X
// server of the test's own; with KORVEL_SHOTS set, the screen before and
// after the lines came is kept there.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>

#include <functional>
#include <memory>

#include "../maps/wpfixture.h"
#include "../planner/linkfixture.h"
#include "app/mainwindow.h"
#include "core/drive/drivework.h"
#include "core/drive/drivenotice.h"
#include "core/drive/noticeoverlay.h"
#include "core/listviewmod.h"
#include "core/drivewrites.h"
#include "core/prompt/filechooser.h"
#include "core/waitline.h"
#include "database/dbharleklog.h"
#include "database/dbmain.h"
#include "database/dbmaps.h"
#include "database/dbphototagger.h"
#include "database/dbtrace.h"
#include "database/dbwaypoints.h"
#include "database/flightbook/flightbook.h"
#include "database/zpx/zpxexportdialog.h"
#include "app/ptstartwizard.h"
#include "maps/acquisition/gmmain.h"
#include "maps/acquisition/newwaypoint.h"
#include "maps/wpdata.h"
#include "maps/wpimport.h"
#include "phototagger/ptdata.h"
#include "phototagger/ui/ptexport.h"
#include "phototagger/ui/dbphototaggersplitdiag.h"
#include "planner/wpmain.h"
#include "planner/wpopenfiledialog.h"
#include "planner/wptoolline.h"
#include "support/testkit.h"
#include "support/v1aircraft.h"
#include "support/xkeys.h"
#include "thermal/editor/dbthermal.h"
#include "thermal/editor/thstartwizard.h"

using MakeWindow = std::function<QWidget *()>;
Q_DECLARE_METATYPE(MakeWindow)

namespace {

const QString kFolder = "/media/operator/CARD-READER/KorvelTarvendel/harlek/phototagger";

// The lines a window shows now and then, by the names they carry.
QList<QLabel *> comingLines(QWidget *window)
{
    QList<QLabel *> lines;
    for (QLabel *l : window->findChildren<QLabel *>())
        if (QStringList{"driveNotice", "driveWait", "missing", "saveNotice", "savesTold", "proxyPortProblem"}
                .contains(l->objectName()))
            lines << l;
    return lines;
}

bool isPlaceOfLines(const QWidget *w)
{
    for (; w; w = w->parentWidget())
        if (w->objectName() == "noticeRoom" || w->objectName() == "noticeOverlay")
            return true;
    return false;
}

bool isInRoom(const QWidget *w)
{
    for (; w; w = w->parentWidget())
        if (w->objectName() == "noticeRoom")
            return true;
    return false;
}

// Where each control and list of the window stands on the screen.
QMap<QWidget *, QRect> controlPlaces(QWidget *window)
{
    QMap<QWidget *, QRect> places;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        const bool control = qobject_cast<QAbstractButton *>(w) || qobject_cast<QAbstractItemView *>(w)
                             || qobject_cast<QLineEdit *>(w) || qobject_cast<QComboBox *>(w)
                             || qobject_cast<QAbstractSpinBox *>(w) || qobject_cast<QTabBar *>(w)
                             || qobject_cast<QToolBar *>(w);
        if (control && w->isVisible() && !isPlaceOfLines(w))
            places.insert(w, QRect(w->mapToGlobal(QPoint(0, 0)), w->size()));
    }
    return places;
}

// Lets every layout that a line's coming or going asked for take place.
void settle()
{
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

QString moved(const QMap<QWidget *, QRect> &before, const QMap<QWidget *, QRect> &after)
{
    QStringList said;
    for (auto it = before.begin(); it != before.end(); ++it) {
        const QRect now = after.value(it.key());
        if (now != it.value())
            said << QString("%1 \"%2\" %3,%4 %5x%6 -> %7,%8 %9x%10")
                        .arg(it.key()->metaObject()->className(), it.key()->objectName())
                        .arg(it.value().x()).arg(it.value().y()).arg(it.value().width()).arg(it.value().height())
                        .arg(now.x()).arg(now.y()).arg(now.width()).arg(now.height());
    }
    return said.join("; ");
}

// Why a shown line cannot be read where it stands (empty when it can): what
// its room and window show of it is less than a line of its text high, or
// than a few letters wide. An outer scroll area is scrolled to it first, as
// the operator would.
QString unreadable(QLabel *line)
{
    for (QWidget *up = line->parentWidget(); up; up = up->parentWidget())
        if (auto *scroll = qobject_cast<QScrollArea *>(up))
            if (up->objectName() != "noticeRoom" && scroll->widget() && scroll->widget()->isAncestorOf(line))
                scroll->ensureWidgetVisible(line, 0, 0);
    settle();
    const QRect seen = line->visibleRegion().boundingRect();
    const QFontMetrics metrics(line->font());
    if (seen.height() >= metrics.height() && seen.width() >= 10 * metrics.averageCharWidth())
        return QString();
    return QString("%1 shows %2x%3 of its %4x%5 (a line is %6 high)")
        .arg(line->objectName())
        .arg(seen.width()).arg(seen.height())
        .arg(line->width()).arg(line->height())
        .arg(metrics.height());
}

// Keeps the screen in KORVEL_SHOTS, when that is set.
void keepScreen(const QString &name)
{
    const QString shots = qEnvironmentVariable("KORVEL_SHOTS");
    if (shots.isEmpty())
        return;
    QDir().mkpath(shots);
    QGuiApplication::primaryScreen()->grabWindow(0).save(shots + "/" + name + ".png");
}

}  // namespace

class TestNoticePlaces : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_map;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_map = WPFixture::writeMap(m_dir.path());
    }

    // A V1 flight from the plan's tab: the drive notice, a red save line and
    // what became of a save come and go, and the flight's state takes its
    // longest line, while Stop and Come Home keep their place; a click
    // where Stop stood a moment before stops the flight.
    void flightControlsKeepTheirPlace()
    {
        LinkFixture::resetShared();
        KorvelTest::V1Aircraft ac;
        QVERIFY(ac.listenTcp());
        MainWindow w;
        w.resize(1000, 700);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(LinkFixture::connectV1(w.link(), ac));
        auto *plan = LinkFixture::planTab(w.link(), m_map, 4, 3);
        w.addProjectTab(plan, QIcon(), "Flying");
        w.tabs()->setCurrentWidget(plan);
        const auto &s = plan->toolLine()->statusWidgets();
        QTest::mouseClick(s.startButton, Qt::LeftButton);
        QVERIFY(KorvelTest::waitFor([&] { return plan->toolLine()->flightState() == 1 && !ac.waypoints.isEmpty(); }));
        QCOMPARE(s.startButton->text(), QString("Stop"));
        // The operator keeps both in sight.
        plan->toolLine()->findChild<QScrollArea *>()->ensureWidgetVisible(s.comeHome);
        settle();
        const QRect stop(s.startButton->mapToGlobal(QPoint(0, 0)), s.startButton->size());
        const QRect home(s.comeHome->mapToGlobal(QPoint(0, 0)), s.comeHome->size());
        const QMap<QWidget *, QRect> before = controlPlaces(&w);
        keepScreen("flight-before");

        auto *notice = w.findChild<DriveNotice *>("driveNotice");
        QVERIFY(notice);
        notice->setText(DriveNotice::textFor(kFolder));
        notice->show();
        plan->saveNotice()->setText("The flight plan \"Flying\" was not saved: the drive was removed or the folder "
                                    + kFolder + " is gone (No such file or directory)");
        plan->saveNotice()->setStyleSheet("QLabel { background: #c62828; color: white; }");
        plan->saveNotice()->show();
        emit DriveWrites::instance()->told("Saving the flight plan \"Flying\": done once its drive answered, after "
                                           "its window had closed.");
        const QString state = s.status->text();
        s.status->setText("<font color='red'><b>Ended by the aircraft at waypoint 1234 of 5678</b></font>");
        s.upload->setText("Cut off: 1234 of 5678 uploaded");
        settle();
        QVERIFY(plan->saveNotice()->isVisible());
        QVERIFY(plan->saveNotice()->height() > 0);
        QCOMPARE(QRect(s.startButton->mapToGlobal(QPoint(0, 0)), s.startButton->size()), stop);
        QCOMPARE(QRect(s.comeHome->mapToGlobal(QPoint(0, 0)), s.comeHome->size()), home);
        QVERIFY2(moved(before, controlPlaces(&w)).isEmpty(), qPrintable(moved(before, controlPlaces(&w))));
        keepScreen("flight-lines");

        // The pointer where Stop stood finds Stop.
        QCOMPARE(QApplication::widgetAt(stop.center()), static_cast<QWidget *>(s.startButton));
        QCOMPARE(QApplication::widgetAt(home.center()), static_cast<QWidget *>(s.comeHome));

        notice->hide();
        plan->saveNotice()->hide();
        auto *read = w.findChild<QAbstractButton *>("savesToldOk");
        QVERIFY(read);
        read->click();
        s.status->setText(state);
        settle();
        QVERIFY2(moved(before, controlPlaces(&w)).isEmpty(), qPrintable(moved(before, controlPlaces(&w))));
        keepScreen("flight-after");

        QTest::mouseClick(QApplication::widgetAt(stop.center()), Qt::LeftButton);
        QCOMPARE(plan->toolLine()->flightState(), 0);
        QCOMPARE(s.startButton->text(), QString("Start"));
        w.tabs()->removeTab(w.tabs()->indexOf(plan));
        delete plan;
    }

    // Each window that shows such lines, at the size it opens at and on a
    // small screen: its lines show, with long texts, and go again, and no
    // control or list moves.
    void linesMoveNoControl_data()
    {
        QTest::addColumn<MakeWindow>("make");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("fontPixels");  // 0: the desktop's font
        const QString map = m_map;
        const QList<QPair<QString, MakeWindow>> windows = {
            // Lines over a map or list.
            {"plan", [map] {
                 auto *plan = new WPData;
                 plan->loadMapImage(map);
                 auto *w = new WPMain(nullptr, plan);
                 plan->setParent(w);
                 return w;
             }},
            {"geo-referencing", [map] { return new GMMain(GMMain::read(map)); }},
            {"flight book", [] { return new Flightbook; }},
            {"database tab", [] { return new DBMain; }},
            {"database log page", [] { return new DBHarlekLog; }},
            {"database photo-tagger page", [] { return new DBPhotoTagger; }},
            {"database map page", [] { return new DBMaps; }},
            {"database plan page", [] { return new DBWaypoints; }},
            {"database trace page", [] { return new DBTrace; }},
            {"database thermal page", [] { return new DBThermal; }},
            {"photo-tagger wizard", [] { return new PTStartWizard; }},
            {"thermal wizard", [] { return new THStartWizard(nullptr); }},
            {"thermal wizard, its frames",
             [] {
                 auto *w = new THStartWizard(nullptr);
                 w->findChild<QStackedWidget *>()->setCurrentIndex(1);
                 return w;
             }},
            {"open flight plan", [] { return new WPOpenFileDialog; }},
            {"ZPX export", [] { return new ZPXExportDialog; }},
            {"photo-tagger split", [] { return new DBPhotoTaggerSplitDiag("Survey"); }},
            {"import waypoints", [] { return new WPImport(nullptr); }},
            {"new flight plan", [] { return new NewWaypoint; }},
            {"photo-tagger export, ContextCapture",
             [] {
                 static PTData *const project = new PTData;  // outlives every dialog of the test
                 auto *d = new PTExport(project);
                 d->findChild<QComboBox *>("exportType")->setCurrentIndex(3);
                 return d;
             }},
            {"file chooser", [] {
                 Prompt::Request request;
                 request.kind = Prompt::Request::Directory;
                 request.directory = QDir::homePath();
                 return new FileChooser(request);
             }},
        };
        for (const auto &w : windows) {
            QTest::newRow(qPrintable(w.first)) << w.second << QSize() << 0;
            QTest::newRow(qPrintable(w.first + ", small")) << w.second << QSize(500, 370) << 0;
            // A line taller than the room a scroll area keeps by itself, in
            // a window as large as the screen.
            QTest::newRow(qPrintable(w.first + ", large font")) << w.second << QSize(1280, 900) << 72;
        }
        // A view its window's layout would squeeze to nothing under a list
        // that takes all the room: it keeps one line of room for its notice.
        const MakeWindow squeezed = [] {
            auto *w = new QWidget;
            auto *column = new QVBoxLayout(w);
            column->addWidget(new QListWidget, 1);
            auto *view = new QWidget;
            column->addWidget(view);
            auto *notice = new DriveNotice;
            notice->hide();
            (new NoticeOverlay(view))->add(notice);
            return w;
        };
        QTest::newRow("a view squeezed by its window") << squeezed << QSize(500, 370) << 0;
    }
    void linesMoveNoControl()
    {
        QFETCH(MakeWindow, make);
        QFETCH(QSize, size);
        QFETCH(int, fontPixels);
        // The desktop's font, as its settings give it.
        const QFont desktop = QApplication::font();
        auto restore = qScopeGuard([&] { QApplication::setFont(desktop); });
        if (fontPixels > 0) {
            QFont large = desktop;
            large.setPixelSize(fontPixels);
            QApplication::setFont(large);
        }
        std::unique_ptr<QWidget> window(make());
        if (size.isValid()) {
            window->setMinimumSize(0, 0);
            window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            window->resize(size);
        }
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        settle();
        const QList<QLabel *> lines = comingLines(window.get());
        QVERIFY(!lines.isEmpty());
        // Shown and hidden by hand here: a drive that answers late meanwhile
        // (the window's own listing on a loaded machine) takes no line back.
        const QSignalBlocker drivesUnheard(DriveWork::instance());
        const QMap<QWidget *, QRect> before = controlPlaces(window.get());
        QVERIFY(!before.isEmpty());
        const auto longText = [](const QLabel *line) {
            return line->objectName() == "driveNotice" ? DriveNotice::textFor(kFolder)
                                                       : "Deleting the project waits for its drive, which does "
                                                         "not answer: " + kFolder;
        };
        for (QLabel *line : lines) {
            line->setText(longText(line));
            line->show();
        }
        settle();
        QString where = moved(before, controlPlaces(window.get()));
        QVERIFY2(where.isEmpty(), qPrintable("as the lines came: " + where));
        for (QLabel *line : lines)
            line->hide();
        settle();
        where = moved(before, controlPlaces(window.get()));
        QVERIFY2(where.isEmpty(), qPrintable("as the lines went: " + where));

        // Each, shown again, can be read where it stands (a line of a page
        // not shown aside; at the large font, only those kept in a room of
        // their own: a view a line stands over may be squeezed then).
        for (QLabel *line : lines) {
            // Its text again: a window may clear a notice of a drive that
            // answers (the chooser does as its own look ends).
            line->setText(longText(line));
            line->show();
            settle();
            if (!line->isVisible() || (fontPixels > 0 && !isInRoom(line))) {
                line->hide();
                continue;
            }
            const QString why = unreadable(line);
            QVERIFY2(why.isEmpty(), qPrintable(why));
            line->hide();
        }
    }

    // The wizards' text about the chosen option: beside the list where the
    // dialog is wide, above it where it is narrow, never over it, and whole.
    void wizardTextStaysOffItsOptions_data()
    {
        QTest::addColumn<MakeWindow>("make");
        QTest::addColumn<QSize>("size");
        const MakeWindow photo = [] { return new PTStartWizard; };
        const MakeWindow thermal = [] { return new THStartWizard(nullptr); };
        QTest::newRow("photo tagger") << photo << QSize();
        QTest::newRow("photo tagger, small") << photo << QSize(500, 370);
        QTest::newRow("thermal") << thermal << QSize();
        QTest::newRow("thermal, small") << thermal << QSize(500, 370);
    }
    void wizardTextStaysOffItsOptions()
    {
        QFETCH(MakeWindow, make);
        QFETCH(QSize, size);
        std::unique_ptr<QWidget> window(make());
        if (size.isValid()) {
            window->setMinimumSize(0, 0);
            window->resize(size);
        }
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        settle();
        auto *list = window->findChild<ListViewMod *>();
        QVERIFY(list);
        QLabel *text = nullptr;
        for (QLabel *l : list->parentWidget()->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
            text = l->wordWrap() ? l : text;
        QVERIFY(text);
        const QRect options(list->mapTo(window.get(), QPoint()), list->size());
        const QRect said(text->mapTo(window.get(), QPoint()), text->size());
        QVERIFY2(!options.intersects(said), qPrintable(QString("text at %1,%2 %3x%4 over the options at %5,%6 %7x%8")
                                                           .arg(said.x()).arg(said.y()).arg(said.width()).arg(said.height())
                                                           .arg(options.x()).arg(options.y()).arg(options.width())
                                                           .arg(options.height())));
        QVERIFY(text->height() >= text->heightForWidth(text->width()));
        QVERIFY(text->width() >= text->minimumSizeHint().width());
        QCOMPARE(said.top() < options.top(), size.isValid());  // above it where narrow
    }
};

KORVEL_TEST_MAIN_ON_X(TestNoticePlaces)
#include "test_noticeplaces.moc"
