// Gas sensor: level from the averaged readings, alarm light and sounds at the
// thresholds, and the calibration dialog.
#include <QDialogButtonBox>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>
#include <cerrno>
#include <cstring>

#include "link/blinkenlight.h"
#include "core/data.h"
#include "link/gassensor.h"
#include "link/gassensorcalibrationdialog.h"
#include "link/gassensorstatuswidget.h"
#include "settings/settingslock.h"
#include "support/testkit.h"

namespace {
// Stands in for the widget's warning and alarm players and records what the widget asks of them:
// the loop count it sets, whether it is playing, and how many times play() was called.
struct FakeSound : GasAlarmSound {
    int loops = -1;
    bool playing = false;
    int plays = 0;
    // A loop count of 0 is how the widget stops a sound, as alarmSequence checks. The fake clears
    // playing at once, so the checks on the next state already see the sound stopped.
    void setLoopCount(int count) override
    {
        loops = count;
        if (count == 0)
            playing = false;  // in truth: after the current pass
    }
    int loopCount() const override { return loops; }
    bool isPlaying() const override { return playing; }
    // Counting plays lets alarmSequence tell a sound left running from one started again on each
    // new level.
    void play() override
    {
        ++plays;
        playing = true;
    }
};

// Looks for the library name as a substring anywhere in this process's memory map. If
// /proc/self/maps cannot be opened, the result is false, so the "not mapped" checks pass and the
// "mapped" checks fail.
bool mapped(const char *library)
{
    QFile maps("/proc/self/maps");
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}
}  // namespace

class TestAciGasSensor : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Sets the module directory to the build's lib directory, but only when the environment
        // does not already name one.
        if (qEnvironmentVariableIsEmpty("KORVEL_MODULE_DIR"))
            qputenv("KORVEL_MODULE_DIR", QFile::encodeName(KorvelTest::binaryPath("lib")));
    }

    // The sound player and the multimedia libraries load with the first
    // alarm, not with the widget; the sounds then follow the level as before.
    void defaultSoundsLoadOnFirstAlarm()
    {
        // Checked before any widget exists. Level 3 is below the default warning level of 10, so
        // nothing may load yet. Level 25 is at or above the default alarm level of 20, and both
        // libraries must then be mapped. The calls with 12 and 0 afterwards run the warn and off
        // paths with the loaded players.
        QVERIFY(!mapped("libQt5Multimedia"));
        GasSensorStatusWidget w;
        w.showLelValue(3);
        QVERIFY(!mapped("libkorvel_gassound"));
        QVERIFY(!mapped("libQt5Multimedia"));
        w.showLelValue(25);
        QVERIFY(mapped("libkorvel_gassound"));
        QVERIFY(mapped("libQt5Multimedia"));
        w.showLelValue(12);
        w.showLelValue(0);
    }
    void init()
    {
        // Removes the stored calibration and thresholds and resets the shared reading ring. Every
        // test then starts from the defaults the other tests rely on: 10% point 175, low level 10
        // and high level 20.
        Data::instance()->settings()->remove("LEL10PercentValue");
        Data::instance()->settings()->remove("LEL50PercentValue");
        Data::instance()->settings()->remove("LELwarnLow");
        Data::instance()->settings()->remove("LELwarnHigh");
        GasSensor::resetShared();
    }

    void level_data()
    {
        // The level is 10 + 40 * (mean − 10% point) / (50% point − 10% point), with the fraction
        // dropped. Worked for "mean 227": 10 + 40 * 52 / 105 = 29.8, so 29.
        QTest::addColumn<QList<int>>("readings");
        QTest::addColumn<int>("lel10");
        QTest::addColumn<int>("lel50");
        QTest::addColumn<int>("level");
        const QList<int> nine175 = QList<int>() << 175 << 175 << 175 << 175 << 175 << 175 << 175 << 175 << 175;
        QTest::newRow("10% point") << QList<int>{175} << 175 << 280 << 10;
        QTest::newRow("ten of the 50% point") << QVector<int>(10, 280).toList() << 175 << 280 << 50;
        // The ten readings sum to 1855, a mean of 185. That gives 10 + 40 * 10 / 105 = 13.8, so
        // 13.
        QTest::newRow("one high after nine low: mean 185") << (nine175 + QList<int>{280}) << 175 << 280 << 13;
        QTest::newRow("mean 227") << QList<int>{227} << 175 << 280 << 29;
        // 161 gives 10 + 40 * (−14) / 105 ≈ 4.7. Anything below 5 is shown as 0.
        QTest::newRow("below 5% is 0") << QList<int>{161} << 175 << 280 << 0;
        // The ring holds ten readings, so the eleventh pushes the 4000 out and ten readings of 175
        // remain, which is level 10.
        QTest::newRow("oldest of eleven drops out") << (QList<int>{4000} + QVector<int>(10, 175).toList()) << 175 << 280 << 10;
        // 65535 is the no-sensor reading. It is kept out of the mean, which stays at 175.
        QTest::newRow("no sensor never enters the average") << QList<int>{175, 65535, 65535} << 175 << 280 << 10;
        QTest::newRow("no reading at all") << QList<int>{} << 175 << 280 << 0;
        QTest::newRow("only no-sensor readings") << QList<int>{65535, 65535} << 175 << 280 << 0;
        // Equal calibration points would divide by zero. The expected level is 0, whatever the
        // readings are.
        QTest::newRow("equal points") << QList<int>{280, 600} << 200 << 200 << 0;
        QTest::newRow("other calibration") << QList<int>{300} << 100 << 500 << 30;
    }

    // LELchanged must be emitted by updateLel even when no reading arrived, because its last
    // emission is read here. valueChanged fires once for every reading, no-sensor ones included,
    // and the static rawValue() gives the last reading even when it is 65535.
    void level()
    {
        QFETCH(QList<int>, readings);
        QFETCH(int, lel10);
        QFETCH(int, lel50);
        QFETCH(int, level);
        GasSensor sensor;
        sensor.setCalibration(lel10, lel50);
        QSignalSpy lel(&sensor, &GasSensor::LELchanged);
        QSignalSpy raw(&sensor, &GasSensor::valueChanged);
        for (int r : readings)
            sensor.setRawValue(r);
        sensor.updateLel();
        QCOMPARE(sensor.lelValue(), level);
        QCOMPARE(lel.last().first().toInt(), level);
        QCOMPARE(raw.size(), readings.size());
        if (!readings.isEmpty())
            QCOMPARE(GasSensor::rawValue(), readings.last());
    }

    // Calibration and the low level come from the settings when a sensor is built. The high level
    // falls back to 20 because its key is absent. The ring is shared, so 300 fed to a and averaged
    // by b gives 10 + 40 * 200 / 400 = 30.
    void sharedRingAndSettings()
    {
        SettingsStore *s = Data::instance()->settings();
        s->setValue("LEL10PercentValue", 100);
        s->setValue("LEL50PercentValue", 500);
        s->setValue("LELwarnLow", 15);
        GasSensor a, b;
        QCOMPARE(a.lel10RawValue(), 100);
        QCOMPARE(a.lel50RawValue(), 500);
        QCOMPARE(GasSensor::warnLowLevel(), 15);
        QCOMPARE(GasSensor::warnHighLevel(), 20);
        // Readings of one sensor feed the average of every sensor.
        a.setRawValue(300);
        b.updateLel();
        QCOMPARE(b.lelValue(), 30);
    }

    // Both thresholds count as reached when the level equals them: 20 means alarm and 10 means
    // warn, with the defaults that init() leaves in place.
    void alarmStates_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("state");
        QTest::newRow("exactly the high level") << 20 << "alarm";
        QTest::newRow("above the high level") << 75 << "alarm";
        QTest::newRow("exactly the low level") << 10 << "warn";
        QTest::newRow("between") << 19 << "warn";
        QTest::newRow("one below the low level") << 9 << "off";
        QTest::newRow("zero") << 0 << "off";
    }

    void alarmStates()
    {
        QFETCH(int, level);
        QFETCH(QString, state);
        // The widget takes ownership of the fakes, and the raw pointers stay usable while it
        // lives. The level label shows "-" until a value arrives. The light's animation runs in
        // both warn and alarm, and its midpoint colour tells the two apart.
        GasSensorStatusWidget w;
        auto *warning = new FakeSound;
        auto *alarm = new FakeSound;
        w.setSounds(std::unique_ptr<GasAlarmSound>(warning), std::unique_ptr<GasAlarmSound>(alarm));
        QCOMPARE(w.levelLabel()->text(), QString("-"));
        w.showLelValue(level);
        QCOMPARE(w.levelLabel()->text(), QString("%1%").arg(level));
        QPropertyAnimation *anim = w.light()->animation();
        const bool running = anim->state() == QAbstractAnimation::Running;
        QCOMPARE(running, state != "off");
        QCOMPARE(alarm->playing, state == "alarm");
        QCOMPARE(warning->playing, state == "warn");
        if (state == "alarm")
            QCOMPARE(anim->keyValueAt(0.5).value<QColor>(), QColor(Qt::red));
        if (state == "warn")
            QCOMPARE(anim->keyValueAt(0.5).value<QColor>(), QColor(Qt::yellow));
        if (state != "off")
            QCOMPARE((state == "alarm" ? alarm : warning)->loops, -1);
    }

    void alarmSequence()
    {
        // Levels 30, 35 and 40 stay in alarm, so the alarm is played only once. Going to 12 sets
        // its loop count to 0 and starts the warning. Going to 3 stops the animation, and the
        // light returns to its base colour.
        GasSensorStatusWidget w;
        auto *warning = new FakeSound;
        auto *alarm = new FakeSound;
        w.setSounds(std::unique_ptr<GasAlarmSound>(warning), std::unique_ptr<GasAlarmSound>(alarm));
        w.showLelValue(30);
        w.showLelValue(35);
        w.showLelValue(40);
        QCOMPARE(alarm->plays, 1);  // not restarted while it plays
        w.showLelValue(12);
        QCOMPARE(alarm->loops, 0);  // lets its pass finish
        QCOMPARE(w.light()->animation()->state(), QAbstractAnimation::Running);
        QCOMPARE(w.light()->animation()->keyValueAt(0.5).value<QColor>(), QColor(Qt::yellow));
        QCOMPARE(warning->plays, 1);
        w.showLelValue(3);
        QCOMPARE(warning->loops, 0);
        QCOMPARE(w.light()->animation()->state(), QAbstractAnimation::Stopped);
        QCOMPARE(w.light()->backgroundColor(), w.light()->baseColor());
        w.showRawValue(1234);
        QCOMPARE(w.rawLabel()->text(), QString("1234"));
        // The light's colour is its palette's window colour, on every group.
        w.light()->setBackgroundColor(Qt::blue);
        QCOMPARE(w.light()->palette().color(QPalette::Inactive, QPalette::Window), QColor(Qt::blue));
        QVERIFY(w.light()->autoFillBackground());
        QSignalSpy clicked(&w, &GasSensorStatusWidget::calibrateButtonClicked);
        w.calibrateButton()->click();
        QCOMPARE(clicked.size(), 1);
    }

    void calibrationDialog()
    {
        // Ten readings of 227 fill the shared ring, giving a mean of 227 and level 29. The dialog
        // is opened with that raw value and level.
        GasSensor panelSensor;
        for (int i = 0; i < 10; ++i)
            panelSensor.setRawValue(227);
        QCOMPARE(panelSensor.lelValue(), 29);

        // Cancel: the preview changed, nothing else did.
        {
            GasSensorCalibrationDialog d(GasSensor::rawValue(), panelSensor.lelValue());
            connect(&d, &GasSensorCalibrationDialog::LELcalibrationChanged, &panelSensor, &GasSensor::setCalibration);
            QCOMPARE(d.windowTitle(), QString("Gas Sensor Calibration"));
            QCOMPARE(d.levelLabel()->text(), QString("29% LEL"));
            QCOMPARE(d.rawLabel()->text(), QString("227"));
            QCOMPARE(d.lel10Box()->value(), 175);
            QCOMPARE(d.highAlarmBox()->value(), 20);
            QCOMPARE(d.highAlarmBox()->suffix(), QString("%"));
            QCOMPARE(d.lel50Box()->maximum(), 65535);
            // With the 10% point still at 175, 279 gives 10 + 40 * 52 / 104 = 30.
            d.lel50Box()->setValue(227 + 52);  // leaves the level almost as it was
            d.lel10Box()->setValue(127);       // 227 is now 10 + 100 * 40 / 152
            QCOMPARE(d.levelLabel()->text(), QString("36% LEL"));
            d.highAlarmBox()->setValue(50);
            // Rejecting emits nothing and stores nothing, so the panel's sensor, the high level
            // and the settings are left as they were, as the checks below show.
            d.reject();
        }
        QCOMPARE(panelSensor.lel10RawValue(), 175);
        QCOMPARE(GasSensor::warnHighLevel(), 20);
        QVERIFY(!Data::instance()->settings()->contains("LEL10PercentValue"));

        // OK: stored, applied program-wide and to the panel's sensor.
        GasSensorCalibrationDialog d(GasSensor::rawValue(), panelSensor.lelValue());
        connect(&d, &GasSensorCalibrationDialog::LELcalibrationChanged, &panelSensor, &GasSensor::setCalibration);
        QSignalSpy changed(&d, &GasSensorCalibrationDialog::LELcalibrationChanged);
        d.lel10Box()->setValue(100);
        d.lel50Box()->setValue(500);
        d.lowAlarmBox()->setValue(25);
        d.highAlarmBox()->setValue(45);
        // Accepting emits LELcalibrationChanged once with (10% point, 50% point). The connection
        // applies this to the panel's sensor. The dialog also sets the program-wide thresholds and
        // writes all four keys.
        d.accept();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first(), (QList<QVariant>{100, 500}));
        QCOMPARE(panelSensor.lelValue(), 22);  // 10 + 127 * 40 / 400
        QCOMPARE(GasSensor::warnLowLevel(), 25);
        QCOMPARE(GasSensor::warnHighLevel(), 45);
        SettingsStore *s = Data::instance()->settings();
        QCOMPARE(s->value("LEL10PercentValue").toInt(), 100);
        QCOMPARE(s->value("LEL50PercentValue").toInt(), 500);
        QCOMPARE(s->value("LELwarnLow").toInt(), 25);
        QCOMPARE(s->value("LELwarnHigh").toInt(), 45);
        // A new reading of the panel's sensor refreshes the dialog.
        d.showRawValue(400);
        QCOMPARE(d.rawLabel()->text(), QString("400"));
    }

    // OK with no room for the settings: the dialog says so and stays, the
    // calibration is neither applied nor kept; with room again OK stores it.
    void calibrationNotSavedStaysOpen()
    {
        // Syncing first means the settings file exists with known contents, and those bytes are
        // compared after each failed attempt to show the file was not touched.
        SettingsStore *s = Data::instance()->settings();
        QVERIFY(Data::instance()->syncSettings());
        const QString file = s->fileName();
        const QByteArray old = [&] {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        QVERIFY(!old.isEmpty());
        const int low = GasSensor::warnLowLevel(), lel10 = s->value("LEL10PercentValue", -1).toInt();

        GasSensorCalibrationDialog d(GasSensor::rawValue(), 0);
        QSignalSpy changed(&d, &GasSensorCalibrationDialog::LELcalibrationChanged);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        d.lel10Box()->setValue(111);
        d.lowAlarmBox()->setValue(low + 7);
        QPushButton *ok = d.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
        const QString expected = "Settings could not be saved: " + file + ": " + strerror(EFBIG);
        // While a DiskLimit is in scope the save fails with EFBIG, as the expected prompt text
        // shows. The second limit, the old file's size, shows that room for only the old contents
        // is not enough. Each failed OK leaves the dialog open, emits nothing, and leaves the
        // threshold, the stored value and the file unchanged.
        for (const qint64 limit : {qint64(0), qint64(old.size())}) {
            KorvelTest::PromptScript prompts;
            {
                KorvelTest::DiskLimit full(limit);
                QTest::mouseClick(ok, Qt::LeftButton);
            }
            QCOMPARE(prompts.texts(), QStringList{expected});
            QVERIFY(d.isVisible());
            QCOMPARE(changed.size(), 0);
            QCOMPARE(GasSensor::warnLowLevel(), low);
            QCOMPARE(s->value("LEL10PercentValue", -1).toInt(), lel10);
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), old);
        }

        // Once the limit is gone, the same button saves, closes the dialog as accepted, applies
        // the new low level and emits once.
        KorvelTest::PromptScript prompts;
        QTest::mouseClick(ok, Qt::LeftButton);
        QCOMPARE(prompts.texts(), QStringList());
        QVERIFY(!d.isVisible());
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(GasSensor::warnLowLevel(), low + 7);
        QCOMPARE(KorvelTest::storedSettings(file).value("LEL10PercentValue"), QVariant(111));
    }

    // OK while another copy of the program holds the settings' lock: the
    // calibration is applied and kept, and saved once the lock is let go.
    void calibrationSavedAfterAnotherCopysLock()
    {
        SettingsStore *s = Data::instance()->settings();
        QVERIFY(Data::instance()->syncSettings());
        const QString file = s->fileName();
        // The second lock on the same file stands for another running copy that is saving. Held is
        // the state that copy must reach before the OK click, or the test proves nothing.
        SettingsLock other(file);  // as another copy holds it, saving
        QCOMPARE(other.tryLock(), SettingsLock::State::Held);
        GasSensorCalibrationDialog d(GasSensor::rawValue(), 0);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        d.lel10Box()->setValue(222);
        KorvelTest::PromptScript prompts;
        QTest::mouseClick(d.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        // No prompt is shown. The value is set in memory at once, while the save stays pending and
        // the file keeps the old value until the other lock is released. After that, the pending
        // save completes on its own within the wait.
        QCOMPARE(prompts.texts(), QStringList());
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(s->value("LEL10PercentValue").toInt(), 222);
        QVERIFY(s->isSavePending());
        QVERIFY(KorvelTest::storedSettings(file).value("LEL10PercentValue") != QVariant(222));
        other.unlock();
        QTRY_VERIFY_WITH_TIMEOUT(!s->isSavePending(), KorvelTest::kWaitMs);
        QCOMPARE(KorvelTest::storedSettings(file).value("LEL10PercentValue"), QVariant(222));
    }

    void soundsAreOurOwn()
    {
        // A WAVE file starts with "RIFF" in bytes 0–3 and "WAVE" in bytes 8–11, so the first 12
        // bytes must begin and end with those tags.
        for (const char *path : {":/sounds/warning.wav", ":/sounds/alarm.wav"}) {
            QFile f(QString::fromLatin1(path));
            QVERIFY2(f.open(QIODevice::ReadOnly), path);
            const QByteArray head = f.read(12);
            QVERIFY(head.startsWith("RIFF") && head.endsWith("WAVE"));
        }
    }
};

KORVEL_TEST_MAIN(TestAciGasSensor)
#include "test_acigassensor.moc"
