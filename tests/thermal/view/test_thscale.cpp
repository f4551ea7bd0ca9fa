/*
 * Exercises the thermal colour scale, its histogram and the scale-all dialog through their public
 * widgets. Each THScale test shows the widget at 642 px so pixel positions are exact, then checks
 * bar geometry, separator drags and the coalesced value signals. The palette rows compare the bars
 * with ThermalRenderer's colours, so scale and image agree at both ends. Histogram tests feed raw
 * counts and check binning, empty and reversed ranges and label text. The dialog tests fill spin
 * boxes, press buttons and read the resulting count range. initTestCase and paletteBars leave the
 * shared Data palette at 0 for the other tests.
 */
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

#include "core/data.h"
#include "support/testkit.h"
#include "thermal/project/thdata.h"
#include "thermal/thermalrenderer.h"
#include "thermal/view/thhistogramm.h"
#include "thermal/view/thscale.h"
#include "thermal/view/thscaleall.h"

namespace {

// Returns the colour of the stop at position at, or an invalid QColor when none matches, so a
// missing stop fails the QCOMPARE. Both sides are shifted by 1 because qFuzzyCompare cannot
// compare against 0.
QColor stopAt(const QLinearGradient &g, double at)
{
    for (const auto &stop : g.stops())
        if (qFuzzyCompare(stop.first + 1, at + 1))
            return stop.second;
    return QColor();
}
}  // namespace

class TestTHScale : public QObject {
    Q_OBJECT
private slots:
    // The palette lives in the shared Data instance; setting 0 here gives every test the same
    // starting colours.
    void initTestCase() { Data::instance()->setThermalPalette(0); }

    void barPositionsFollowTheScale()
    {
        THScale scale;
        scale.resize(642, 30);
        scale.show();
        // Geometry is only final once the window is exposed; before that, width() and item
        // positions may not be the laid-out ones.
        QVERIFY(QTest::qWaitForWindowExposed(&scale));
        QCOMPARE(scale.width(), 642);
        scale.setScaleRange(0, 16400);
        // The scale widens the given range by 10 counts on each side, so 0..16400 spans 16420
        // counts over 642 px.
        QCOMPARE(scale.rangeLow(), -10.0);
        QCOMPARE(scale.rangeHigh(), 16410.0);
        scale.setScaleValues(QPoint(0, 16400));
        // One count is 642/16420 px, so the 10 counts below 0 give f0 = 10 * 0.0391 ≈ 0.391 px for
        // the low bar.
        const double f0 = 10.0 / 16420 * 642;  // 0.39
        QVERIFY(qAbs(scale.position(0) - 0.391) < 0.001);
        QCOMPARE(scale.lowBar()->width(), f0);
        // Each separator sits 3 px left of the value boundary it marks, the same offset the drag
        // test uses as its grip point.
        QCOMPARE(scale.minSeparator()->x(), f0 - 3);
        QCOMPARE(scale.gradientBar()->x(), f0);
        QCOMPARE(scale.gradientBar()->width(), 16400.0 / 16420 * 642);
        QCOMPARE(scale.highBar()->x(), scale.position(16400));
        QCOMPARE(scale.maxSeparator()->x(), scale.position(16400) - 3);
        // The separators stay 20 counts apart.
        QCOMPARE(scale.minSeparator()->upperLimit(), scale.position(16400) - 20.0 / 16420 * 642);
        QCOMPARE(scale.maxSeparator()->lowerLimit(), f0 + 20.0 / 16420 * 642);
    }

    void separatorDragsCoalesceIntoOneValue()
    {
        THScale scale;
        scale.resize(642, 30);
        scale.show();
        QVERIFY(QTest::qWaitForWindowExposed(&scale));
        scale.setScaleRange(0, 16400);
        scale.setScaleValues(QPoint(400, 16000));
        // The spies are attached after setScaleValues, so only values from the drags below are
        // recorded.
        QSignalSpy minSpy(&scale, &THScale::updateMinValue);
        QSignalSpy maxSpy(&scale, &THScale::updateMaxValue);
        // A real drag of the minimum separator to x = 100.
        QWidget *vp = scale.viewport();
        // Grips the separator 3 px in and halfway down its 30 px height, mapped from scene to
        // viewport coordinates for the mouse events.
        const QPoint grip = scale.mapFromScene(scale.minSeparator()->pos() + QPointF(3, 15));
        QTest::mousePress(vp, Qt::LeftButton, {}, grip);
        // Several moves, not one jump, so the drag passes through intermediate positions like a
        // real mouse.
        KorvelTest::dragMove(vp, QPoint(60, 15));
        KorvelTest::dragMove(vp, QPoint(80, 15));
        KorvelTest::dragMove(vp, QPoint(100, 15));
        QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(100, 15));
        QCOMPARE(scale.minSeparator()->x(), 100.0);
        QVERIFY(minSpy.wait(KorvelTest::kWaitMs));
        // During a drag the value comes from the separator's x over its travel of 642 - 7 = 635
        // px: x = 100 gives -10 + 16420 * 100 / 635 ≈ 2575.8.
        QCOMPARE(minSpy.last().at(0).toDouble(), -10 + 16420 * 100.0 / (642 - 7));
        // Moving only the minimum must not emit a maximum value.
        QCOMPARE(maxSpy.size(), 0);

        // Moves with no pause between them give one value, the last.
        minSpy.clear();
        scale.newMinValue(20);
        scale.newMinValue(30);
        scale.newMinValue(40);
        // wait returns on the first emission; the three calls above land inside one pause, so that
        // emission carries the 40 px value, about 1024.3.
        QVERIFY(minSpy.wait(KorvelTest::kWaitMs));
        QTest::qWait(60);  // only to show that no second value follows
        QCOMPARE(minSpy.size(), 1);
        QCOMPARE(minSpy.at(0).at(0).toDouble(), -10 + 16420 * 40.0 / 635);

        // Beyond the maximum less 20 counts it stays, but still reports.
        THColorSeperator *minSep = scale.minSeparator();
        // A target past upperLimit is refused and the separator stays at 100; the current value is
        // still emitted, again about 2575.8.
        minSep->dragTo(minSep->upperLimit() + 5);
        QCOMPARE(minSep->x(), 100.0);
        QVERIFY(minSpy.wait(KorvelTest::kWaitMs));
        QCOMPARE(minSpy.last().at(0).toDouble(), -10 + 16420 * 100.0 / 635);
        // Targets outside the scene are clamped: -40 becomes 0 for the minimum, and 900 becomes
        // 635 for the maximum.
        minSep->dragTo(-40);
        QCOMPARE(minSep->x(), 0.0);
        THColorSeperator *maxSep = scale.maxSeparator();
        maxSep->dragTo(900);
        QCOMPARE(maxSep->x(), 642.0 - 7);
        // Below lowerLimit the maximum stays put at 635.
        maxSep->dragTo(maxSep->lowerLimit() - 1);
        QCOMPARE(maxSep->x(), 642.0 - 7);
        QVERIFY(maxSpy.wait(KorvelTest::kWaitMs));
        // Both maximum drags end at 635 and arrive as one signal carrying the range's top, -10 +
        // 16420 * 635 / 635 = 16410.
        QCOMPARE(maxSpy.size(), 1);
        QCOMPARE(maxSpy.at(0).at(0).toDouble(), 16410.0);
    }

    // Expected end colours for palettes 0 to 6; number 7 is used below as an unknown palette.
    void paletteBars_data()
    {
        QTest::addColumn<int>("palette");
        QTest::addColumn<QColor>("low");
        QTest::addColumn<QColor>("high");
        QTest::newRow("0") << 0 << QColor(0, 0, 255) << QColor(255, 0, 0);
        QTest::newRow("1") << 1 << QColor(Qt::black) << QColor(Qt::white);
        QTest::newRow("2") << 2 << QColor(Qt::white) << QColor(Qt::black);
        QTest::newRow("3") << 3 << QColor(Qt::black) << QColor(255, 0, 0);
        QTest::newRow("4") << 4 << QColor(255, 0, 0) << QColor(Qt::black);
        QTest::newRow("5") << 5 << QColor(Qt::black) << QColor(0, 255, 0);
        QTest::newRow("6") << 6 << QColor(0, 255, 0) << QColor(Qt::black);
    }
    void paletteBars()
    {
        QFETCH(int, palette);
        QFETCH(QColor, low);
        QFETCH(QColor, high);
        THScale scale;
        // The scale is created first, so its palette must follow the change made in Data
        // afterwards.
        Data::instance()->setThermalPalette(palette);
        QCOMPARE(scale.palette(), palette);
        QCOMPARE(scale.lowBar()->color(), low);
        QCOMPARE(scale.highBar()->color(), high);
        const QLinearGradient g = scale.gradientBar()->gradient();
        QCOMPARE(stopAt(g, 0), low);
        QCOMPARE(stopAt(g, 1), high);
        // The bars agree with the image colouring at both ends.
        QCOMPARE(low.rgb(), ThermalRenderer::color(palette, 0, 0, 100));
        QCOMPARE(high.rgb(), ThermalRenderer::color(palette, 100, 0, 100));
        if (palette == 0) {
            // Palette 0 is the only one with more than two stops: blue, cyan, green, yellow and
            // red at quarter steps.
            QCOMPARE(g.stops().size(), 5);
            QCOMPARE(stopAt(g, 0.25), QColor(0, 255, 255));
            QCOMPARE(stopAt(g, 0.5), QColor(0, 255, 0));
            QCOMPARE(stopAt(g, 0.75), QColor(255, 255, 0));
        } else {
            QCOMPARE(g.stops().size(), 2);
        }
        scale.changePalette(7);  // unknown: unchanged
        QCOMPARE(scale.palette(), palette);
        QCOMPARE(scale.lowBar()->color(), low);
        // Restores palette 0 so the next row and the next test start from the state initTestCase
        // left.
        Data::instance()->setThermalPalette(0);
    }

    void histogramBins()
    {
        THHistogramm h;
        // Default range before any data: 6000 to 7000 counts.
        QCOMPARE(h.minimum(), 6000);
        QCOMPARE(h.maximum(), 7000);
        const QVector<quint16> counts{5999, 6000, 6000, 6500, 7000, 7001, 0, 65535};
        // toBytes packs the counts as the byte array setData takes; with limits 6000.9 and 7000.2
        // the test expects 1001 bins, one per whole count from 6000 to 7000.
        h.setData(ThermalRenderer::toBytes(counts), 6000.9, 7000.2);
        QCOMPARE(h.bins().size(), 1001);
        // Bin 0 gets both 6000s; 5999, 7001, 0 and 65535 fall outside and land in no bin, so the
        // total below is 4.
        QCOMPARE(h.bins().at(0), 2);
        QCOMPARE(h.bins().at(500), 1);
        QCOMPARE(h.bins().last(), 1);  // 7000 in the last, 7001 in none
        int total = 0;
        for (int b : h.bins())
            total += b;
        QCOMPARE(total, 4);
        QCOMPARE(h.largestBin(), 2);
        // A one-count range keeps exactly one bin, holding the single 6500.
        h.setMinMaxValue(QPoint(6500, 6500));
        QCOMPARE(h.bins(), QVector<int>{1});
        // Empty range and reversed range: no bins to divide by, nothing fails.
        h.setMinMaxValue(100, 200);
        QCOMPARE(h.largestBin(), 0);
        // With low above high there are no bins at all.
        h.setMinMaxValue(7000, 6000);
        QVERIFY(h.bins().isEmpty());
        h.resize(300, 200);
        // Rendering each of these ranges must complete, since a zero largest bin or an empty bin
        // list reaches the paint code here.
        for (auto range : {QPoint(100, 200), QPoint(7000, 6000), QPoint(6000, 7000)}) {
            h.setMinMaxValue(range);
            QImage img(h.size(), QImage::Format_RGB32);
            h.render(&img);
        }
    }

    void histogramLabels()
    {
        THHistogramm h;
        h.setMinMaxValue(7328, 7453);
        // Measurement type 0 is the default, and its labels show raw counts.
        QCOMPARE(h.minLabel(), QStringLiteral("7328"));
        // Types 2 and 1 turn counts into °C with two decimals, each type with its own scale.
        h.setMeasurementType(2);
        QCOMPARE(h.minLabel(), QString::fromUtf8("19.97°C"));
        QCOMPARE(h.maxLabel(), QString::fromUtf8("24.97°C"));
        h.setMeasurementType(1);
        h.setMinMaxValue(732, 1000);
        QCOMPARE(h.minLabel(), QString::fromUtf8("19.65°C"));
        QCOMPARE(h.maxLabel(), QString::fromUtf8("126.85°C"));

        // In a narrow panel the maximum keeps its first digit: the ink right
        // of the middle is as wide as the label's own.
        h.resize(160, 120);
        // Renders into an image so the test can measure dark pixels instead of trusting the label
        // text.
        QImage img(h.size(), QImage::Format_RGB32);
        h.render(&img);
        KorvelTest::keepShot(&h, "histogram-narrow");
        QFont font = h.font();
        // 12 px is the label size the test assumes when it measures the wanted width.
        font.setPixelSize(12);
        // The scan area is the widget less 8 px; the maximum label is searched for in its right
        // half, in the band from 18 to 2 px above the bottom.
        const int W = h.width() - 8, H = h.height() - 8;
        int left = W, right = -1;
        for (int x = W / 2; x < W; ++x)
            for (int y = H - 18; y < H - 2; ++y)
                if (qGray(img.pixel(x, y)) < 160) {
                    left = qMin(left, x);
                    right = qMax(right, x);
                }
        const int wanted = QFontMetrics(font).tightBoundingRect(h.maxLabel()).width();
        // Less a few pixels of thin strokes and bearings; a digit is 7.
        QVERIFY2(right - left + 1 >= wanted - 4, qPrintable(QString("%1 px of ink for %2 px").arg(right - left + 1).arg(wanted)));
    }

    // Each row gives the measurement type, whether an image was given, the expected starting page,
    // the two values typed in and the resulting count range.
    void scaleAllDialog_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("hasImage");
        QTest::addColumn<int>("page");
        QTest::addColumn<double>("first");
        QTest::addColumn<double>("second");
        QTest::addColumn<QPoint>("result");
        // Type 2 entered as 25 and then 20: the dialog orders the pair, so the lower count comes
        // first.
        QTest::newRow("type 2, swapped") << 2 << true << 0 << 25.0 << 20.0 << QPoint(7328, 7453);
        QTest::newRow("type 1 at 20") << 1 << true << 0 << 20.0 << 20.0 << QPoint(732, 732);
        // Raw values typed in reverse also come back ordered.
        QTest::newRow("type 0 raw page") << 0 << true << 1 << 9000.0 << 8000.0 << QPoint(8000, 9000);
        QTest::newRow("raw equal values") << 0 << true << 1 << 7000.0 << 7000.0 << QPoint(7000, 7000);
        // Without an image the dialog opens on the raw page even for type 2, and the raw boxes
        // start at 0.
        QTest::newRow("no image raw page") << 2 << false << 1 << 1.0 << 2.0 << QPoint(1, 2);
    }
    void scaleAllDialog()
    {
        QFETCH(int, type);
        QFETCH(bool, hasImage);
        QFETCH(int, page);
        QFETCH(double, first);
        QFETCH(double, second);
        QFETCH(QPoint, result);
        // Limits of 7000..7500 counts; the starting page depends on type and hasImage, as the rows
        // show.
        THScaleAll dialog(7000, 7500, type, hasImage);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Scale all images..."));
        QCOMPARE(dialog.page(), page);
        auto *minT = dialog.findChild<QDoubleSpinBox *>(QStringLiteral("minTemperature"));
        auto *maxT = dialog.findChild<QDoubleSpinBox *>(QStringLiteral("maxTemperature"));
        auto *minR = dialog.findChild<QSpinBox *>(QStringLiteral("minRaw"));
        auto *maxR = dialog.findChild<QSpinBox *>(QStringLiteral("maxRaw"));
        // The boxes are found by object name, so a renamed box fails here rather than with a null
        // dereference below.
        QVERIFY(minT && maxT && minR && maxR);
        QCOMPARE(minR->value(), hasImage ? 7000 : 0);
        QCOMPARE(maxR->maximum(), 16400);
        // Only the boxes on the page shown are filled in.
        if (page == 0) {
            minT->setValue(first);
            maxT->setValue(second);
        } else {
            minR->setValue(int(first));
            maxR->setValue(int(second));
        }
        QPushButton *ok = nullptr;
        // The Ok button is found by its text; if several match, the last one wins.
        for (QPushButton *b : dialog.findChildren<QPushButton *>())
            if (b->text() == QLatin1String("Ok"))
                ok = b;
        QVERIFY(ok);
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        ok->click();
        QCOMPARE(accepted.size(), 1);
        // result is read after accepting and holds the ordered count pair.
        QCOMPARE(dialog.result(), result);
    }

    void scaleAllTemperatureRanges()
    {
        // For type 2 the temperature box runs from -270 to 380, and 7000 counts read 6.85 °C.
        THScaleAll high(7000, 16400, 2, true);
        auto *maxT = high.findChild<QDoubleSpinBox *>(QStringLiteral("maxTemperature"));
        QCOMPARE(maxT->minimum(), -270.0);
        QCOMPARE(maxT->maximum(), 380.0);  // 16400 counts are 382.85, the box ends at 380
        QCOMPARE(high.findChild<QDoubleSpinBox *>(QStringLiteral("minTemperature"))->value(), 6.85);
        // Type 1 allows up to 6290 °C, and 800 counts read 46.85.
        THScaleAll low(700, 800, 1, true);
        maxT = low.findChild<QDoubleSpinBox *>(QStringLiteral("maxTemperature"));
        QCOMPARE(maxT->maximum(), 6290.0);
        QCOMPARE(maxT->value(), 46.85);
        QSignalSpy rejected(&low, &QDialog::rejected);
        // Cancel must reject the dialog exactly once.
        for (QPushButton *b : low.findChildren<QPushButton *>())
            if (b->text() == QLatin1String("Cancel"))
                b->click();
        QCOMPARE(rejected.size(), 1);

        // From a project: its current image's limits and type.
        THData project;
        // A project with no images opens on the raw page.
        QCOMPARE(THScaleAll(&project).page(), 1);
        // Once a type 1 image with limits 700..800 is current, the dialog takes that image's type
        // and limits, so it opens on the temperature page with the same 46.85 maximum.
        project.appendImage(QStringLiteral("a.ara"), true, 700, 800, 1);
        project.setCurrentIndex(0);
        THScaleAll fromProject(&project);
        QCOMPARE(fromProject.page(), 0);
        QCOMPARE(fromProject.findChild<QDoubleSpinBox *>(QStringLiteral("maxTemperature"))->value(), 46.85);
    }
};

KORVEL_TEST_MAIN(TestTHScale)
#include "test_thscale.moc"
