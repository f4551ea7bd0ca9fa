// Every window within its screen: as it is shown, a window that asks for
// more than the screen's free area (a fixed size, its layout, a stored place)
// is brought within it, and one that fits is left as it is. Run at scale 1
// and 2 (test_screenfit_scaled).
#include <QDialog>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <QtTest>

#include "core/prompt/screenfit.h"
#include "support/testkit.h"

class TestScreenFit : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { ScreenFit::install(); }

    void windowsStayWithinTheScreen_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("fixed size larger than the screen") << "fixed";
        QTest::newRow("layout larger than the screen") << "layout";
        QTest::newRow("stored place partly off the screen") << "placed";
        QTest::newRow("a window that fits") << "fits";
    }
    void windowsStayWithinTheScreen()
    {
        QFETCH(QString, kind);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const QSize room = area.size();
        QDialog window;
        if (kind == "fixed") {
            window.setFixedSize(room + QSize(100, 60));
        } else if (kind == "layout") {
            auto *content = new QLabel("content");
            content->setMinimumSize(room * 3 / 2);
            (new QVBoxLayout(&window))->addWidget(content);
        } else if (kind == "placed") {
            window.setGeometry(QRect(area.center(), room - QSize(10, 10)));
        } else {
            window.setMinimumSize(room / 4);
            window.setGeometry(QRect(area.topLeft() + QPoint(5, 5), room / 2));
        }
        const QRect before = window.geometry();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString where = QString("%1,%2 %3x%4 (min %5x%6) on %7x%8")
                                  .arg(window.x())
                                  .arg(window.y())
                                  .arg(window.width())
                                  .arg(window.height())
                                  .arg(window.minimumWidth())
                                  .arg(window.minimumHeight())
                                  .arg(room.width())
                                  .arg(room.height());
        QVERIFY2(area.contains(window.frameGeometry()), qPrintable(where));
        QVERIFY2(window.minimumWidth() <= room.width() && window.minimumHeight() <= room.height(), qPrintable(where));
        if (kind == "fits") {
            QCOMPARE(window.geometry(), before);
            QCOMPARE(window.minimumSize(), room / 4);
        }
    }

    // Stored maximised (or full screen) with a normal size from a larger
    // screen: it opens in that state, and the size it takes where nothing
    // maximises it (no window manager), or once maximised no more, is
    // within the screen.
    void aWindowStoredMaximisedOpensSo_data()
    {
        QTest::addColumn<Qt::WindowState>("state");
        QTest::newRow("maximised") << Qt::WindowMaximized;
        QTest::newRow("full screen") << Qt::WindowFullScreen;
    }
    void aWindowStoredMaximisedOpensSo()
    {
        QFETCH(Qt::WindowState, state);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QWidget window;
        window.setGeometry(QRect(area.topLeft() + QPoint(10, 10), area.size() * 3 / 2));
        window.setWindowState(state);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.windowState(), Qt::WindowStates(state));
        QVERIFY2(area.contains(window.normalGeometry()),
                 qPrintable(QString("normal size %1x%2 on %3x%4")
                                .arg(window.normalGeometry().width())
                                .arg(window.normalGeometry().height())
                                .arg(area.width())
                                .arg(area.height())));
        window.showNormal();
        QTRY_VERIFY_WITH_TIMEOUT(area.contains(window.frameGeometry()), KorvelTest::kWaitMs);
    }
};

KORVEL_TEST_MAIN(TestScreenFit)
#include "test_screenfit.moc"
