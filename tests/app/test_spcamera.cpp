/*
 * Tests the camera settings page (SPCamera) and the add-camera dialog (SPCameraAdd) against the
 * shared Data singleton and the camera store file behind it. QtTest runs the slots in declaration
 * order, and each one builds on the camera list the previous one left. "Small" is added first and
 * is relied on by the name checks. The removal test trims the list to "Sony RX1-RII", and the
 * later tests add "Kept" and "Full" on top of that. Prompts are captured through a PromptScript,
 * so each test can count the boxes raised and pick their answers.
 */
#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

#include <cerrno>
#include <cstring>

#include "atomicfile/atomicfile.h"
#include "core/camera.h"
#include "core/data.h"
#include "app/spcamera.h"
#include "support/testkit.h"

namespace {

// Text of the QLabel child with the given object name, so shown values are compared as the user
// sees them.
QString label(QWidget &w, const char *name) { return w.findChild<QLabel *>(name)->text(); }
QComboBox *cameraBox(SPCamera &p) { return p.findChild<QComboBox *>("cameraBox"); }

// A camera with known numbers, so the page's derived angles, crop factor and 35 mm focal length
// can be checked exactly.
Camera smallCamera()
{
    Camera c;
    c.name = "Small";
    c.sensorSize = QSizeF(6.17, 4.55);
    c.imageSize = QSize(4000, 3000);
    c.focalLength = 4.5;
    c.delay = 150;
    c.processTime = 1700;
    return c;
}

// Reads the camera store file itself rather than Data's in-memory list, so a check on it proves
// what survives a restart.
QStringList storedNames()
{
    QList<Camera> cams;
    CameraStore::read(Data::instance()->cameraStorePath(), &cams);
    QStringList names;
    for (const Camera &c : cams)
        names << c.name;
    return names;
}

}  // namespace

class TestSettingsCamera : public QObject {
    Q_OBJECT
private slots:
    void pageShowsValuesAndFormats()
    {
        Data *data = Data::instance();
        // Adding "Small" here leaves it in the list for the later tests, above all the "existing"
        // row of addDialogNames.
        QVERIFY(data->addCamera(smallCamera()));
        QVERIFY(data->setCurrentCamera("Small"));
        // The spy is made before the page, so it records what constructing the page emits.
        QSignalSpy announced(data, &Data::currentCameraChanged);
        SPCamera page;
        QCOMPARE(cameraBox(page)->currentText(), QString("Small"));
        QVERIFY(announced.count() >= 1);  // opening re-announces the camera
        QCOMPARE(announced.last().at(0).toString(), QString("Small"));
        // Consistent with 2·atan(6.17 / (2·4.5)) ≈ 68.87° across and 2·atan(4.55 / 9) ≈ 53.64° up,
        // with a degree sign appended.
        QCOMPARE(label(page, "horizontalAngle"), QString("68.87") + QChar(0x00B0));
        QCOMPARE(label(page, "verticalAngle"), QString("53.64") + QChar(0x00B0));
        QCOMPARE(label(page, "sensorSize"), QString("6.17mm x 4.55mm"));
        // The diagonal is √(6.17² + 4.55²) ≈ 7.666 mm, and 43.3 / 7.666 ≈ 5.648, shown as 5.65.
        // Then 4.5 mm × 5.648 gives the 25.42 mm in brackets on the next line.
        QCOMPARE(label(page, "cropFactor"), QString("5.65"));
        QCOMPARE(label(page, "focalLength"), QString("4.50mm (25.42mm)"));
        QCOMPARE(label(page, "processTime"), QString("1700ms"));
        QCOMPARE(label(page, "delayTime"), QString("150ms"));
        QCOMPARE(label(page, "imageSize"), QString("4000 x 3000"));

        // Choosing is committing.
        cameraBox(page)->setCurrentText("Sony RX1-RII");
        // A combo change alone updates Data's current camera and the persisted "currentCamera"
        // setting, with no separate apply step.
        QCOMPARE(data->currentCamera().name, QString("Sony RX1-RII"));
        QCOMPARE(data->settings()->value("currentCamera").toString(), QString("Sony RX1-RII"));
        // Widths and heights are shown without trailing zeros (24, not 24.00), unlike the fixed
        // two decimals of the focal length.
        QCOMPARE(label(page, "sensorSize"), QString("35.9mm x 24mm"));
        QCOMPARE(label(page, "imageSize"), QString("7952 x 5304"));
    }

    void addDialogFieldsRangesAndCrop()
    {
        SPCameraAdd d;
        QCOMPARE(d.windowTitle(), QString("Add Camera..."));
        auto *width = d.findChild<QDoubleSpinBox *>("sensorWidth");
        auto *height = d.findChild<QDoubleSpinBox *>("sensorHeight");
        auto *focal = d.findChild<QDoubleSpinBox *>("focalLength");
        auto *imageWidth = d.findChild<QSpinBox *>("imageWidth");
        auto *process = d.findChild<QSpinBox *>("processTime");
        // Before any sensor size is entered, the derived fields show a dash.
        QCOMPARE(label(d, "crop"), QString("-"));
        QCOMPARE(label(d, "fullFrame"), QString("-"));
        // Ranges clamp what is set: {field, too small, too large} -> {min, max}.
        struct Range { QAbstractSpinBox *box; double low, high; };
        // Reads any of the spin boxes as a double, so a single table can check both QSpinBox and
        // QDoubleSpinBox ranges.
        auto value = [](QAbstractSpinBox *b) {
            if (auto *dbl = qobject_cast<QDoubleSpinBox *>(b))
                return dbl->value();
            return double(qobject_cast<QSpinBox *>(b)->value());
        };
        auto set = [](QAbstractSpinBox *b, double v) {
            if (auto *dbl = qobject_cast<QDoubleSpinBox *>(b))
                dbl->setValue(v);
            else
                qobject_cast<QSpinBox *>(b)->setValue(int(v));
        };
        const QList<Range> ranges = {
            {width, 0.1, 100}, {height, 0.1, 100}, {focal, 0.1, 1000},
            {process, 0, 10000}, {d.findChild<QSpinBox *>("delayTime"), 0, 10000},
            {imageWidth, 1, 999999}, {d.findChild<QSpinBox *>("imageHeight"), 1, 999999}};
        // Setting -5 and then 5e6 must clamp to each box's minimum and maximum. For the integer
        // boxes int(5e6) is 5000000, which clamps to 10000 or 999999.
        for (const Range &r : ranges) {
            set(r.box, -5);
            QCOMPARE(value(r.box), r.low);
            set(r.box, 5e6);
            QCOMPARE(value(r.box), r.high);
        }
        QCOMPARE(width->decimals(), 2);
        QCOMPARE(focal->singleStep(), 1.0);
        QCOMPARE(width->singleStep(), 0.1);

        // The dialog's own full-frame constant, not the page's 43.3.
        width->setValue(6.17);
        height->setValue(4.55);
        focal->setValue(4.5);
        // With the dialog's 43.26661531 over the same 7.666 mm diagonal, the crop is ≈ 5.644,
        // shown as 5.64. Times 4.5 mm that gives 25.40 mm, not the page's 25.42.
        QCOMPARE(label(d, "crop"), QString("5.64"));
        QCOMPARE(label(d, "fullFrame"), QString("25.40mm"));
        QCOMPARE(SPCameraAdd::fullFrameDiagonal, 43.26661531);
    }

    void templateFillsEverything()
    {
        SPCameraAdd d;
        auto *name = d.findChild<QLineEdit *>("name");
        auto *tmpl = d.findChild<QComboBox *>("template");
        QCOMPARE(tmpl->itemText(0), QString());
        // There are 17 entries, the first one empty, as checked on the line above.
        QCOMPARE(tmpl->count(), 17);
        name->setText("typed");
        tmpl->setCurrentText("Sony Alpha 6000");
        // A template overwrites a name the user already typed, as well as every numeric field.
        QCOMPARE(name->text(), QString("Sony Alpha 6000"));
        QCOMPARE(d.findChild<QDoubleSpinBox *>("sensorWidth")->value(), 23.5);
        QCOMPARE(d.findChild<QDoubleSpinBox *>("sensorHeight")->value(), 15.6);
        QCOMPARE(d.findChild<QDoubleSpinBox *>("focalLength")->value(), 20.0);
        QCOMPARE(d.findChild<QSpinBox *>("processTime")->value(), 1200);
        QCOMPARE(d.findChild<QSpinBox *>("delayTime")->value(), 100);
        QCOMPARE(d.findChild<QSpinBox *>("imageWidth")->value(), 6000);
        QCOMPARE(d.findChild<QSpinBox *>("imageHeight")->value(), 4000);
        // 23.5 × 15.6 mm has a diagonal of ≈ 28.207 mm, and 43.2666 / 28.207 ≈ 1.534, shown as
        // 1.53.
        QCOMPARE(label(d, "crop"), QString("1.53"));
        // The empty entry leaves everything as it is.
        name->setText("mine");
        // Returning to the empty entry must not clear the fields or the name just typed.
        tmpl->setCurrentIndex(0);
        QCOMPARE(name->text(), QString("mine"));
        QCOMPARE(d.findChild<QSpinBox *>("imageWidth")->value(), 6000);
    }

    void addDialogNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("empty") << "" << "No name entered!";
        // Depends on "Small", which pageShowsValuesAndFormats added.
        QTest::newRow("existing") << "Small" << "Name already exists!";
        // Names are compared with case, and a name made only of blanks counts as entered, so both
        // rows are accepted.
        QTest::newRow("other case") << "small" << "";
        QTest::newRow("blanks") << "   " << "";
    }
    void addDialogNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, refusal);
        Data *data = Data::instance();
        const int before = data->cameraNames().size();
        SPCameraAdd d;
        // Shown so that isVisible() can tell whether a refused name keeps the dialog open.
        d.show();
        d.findChild<QLineEdit *>("name")->setText(name);
        KorvelTest::PromptScript script;
        d.findChild<QAbstractButton *>("add")->click();
        if (refusal.isEmpty()) {
            // An accepted name raises no prompt at all. The new camera is appended last, both in
            // Data and in the store file.
            QVERIFY(script.requests().isEmpty());
            QCOMPARE(d.result(), int(QDialog::Accepted));
            QCOMPARE(data->cameraNames().size(), before + 1);
            QCOMPARE(data->cameraNames().last(), name);
            QCOMPARE(storedNames().last(), name);
        } else {
            // A refusal is exactly one warning box titled with the reason. The dialog stays open
            // with the typed name kept, and the list is unchanged.
            QCOMPARE(script.requests().size(), 1);
            QCOMPARE(script.requests().at(0).title, refusal);
            QCOMPARE(script.requests().at(0).iconPath, QString(":/icons/80/warning"));
            QVERIFY(d.isVisible());
            QCOMPARE(d.findChild<QLineEdit *>("name")->text(), name);
            QCOMPARE(data->cameraNames().size(), before);
        }
    }

    void addFromThePageMakesItCurrent()
    {
        Data *data = Data::instance();
        SPCamera page;
        // The lambda acts on the modal dialog that the following click opens, choosing a template
        // and adding it.
        KorvelTest::whenModal([](QWidget *m) {
            m->findChild<QComboBox *>("template")->setCurrentText("Sony PJ810E");
            m->findChild<QAbstractButton *>("add")->click();
        });
        page.findChild<QAbstractButton *>("addCamera")->click();
        QCOMPARE(cameraBox(page)->currentText(), QString("Sony PJ810E"));
        // The added camera goes to the end of the list and becomes both the combo's and Data's
        // current camera.
        QCOMPARE(cameraBox(page)->currentIndex(), cameraBox(page)->count() - 1);
        QCOMPARE(data->currentCamera().name, QString("Sony PJ810E"));

        // A cancelled dialog changes nothing.
        const int count = cameraBox(page)->count();
        KorvelTest::whenModal([](QWidget *m) { m->findChild<QAbstractButton *>("cancel")->click(); });
        page.findChild<QAbstractButton *>("addCamera")->click();
        QCOMPARE(cameraBox(page)->count(), count);
        QCOMPARE(data->currentCamera().name, QString("Sony PJ810E"));
    }

    void removeAsksAndNeverTheLast()
    {
        Data *data = Data::instance();
        // Keep two cameras.
        for (const QString &n : data->cameraNames())
            if (n != "Small" && n != "Sony RX1-RII")
                data->removeCamera(n);
        // "Small" is current, and after it is removed its neighbour "Sony RX1-RII" is the only
        // camera left.
        QVERIFY(data->setCurrentCamera("Small"));
        SPCamera page;
        auto *remove = page.findChild<QAbstractButton *>("removeCamera");
        KorvelTest::PromptScript script;
        // Answering No to the confirmation, whose default button is also No, leaves both cameras
        // in place.
        script.button(QMessageBox::No);
        remove->click();
        QCOMPARE(script.requests().at(0).title, QString("Confirm removing"));
        QCOMPARE(script.requests().at(0).defaultButton, QMessageBox::No);
        QCOMPARE(cameraBox(page)->count(), 2);

        script.button(QMessageBox::Yes);
        remove->click();
        QCOMPARE(cameraBox(page)->count(), 1);
        QCOMPARE(cameraBox(page)->currentText(), QString("Sony RX1-RII"));
        QCOMPARE(data->currentCamera().name, QString("Sony RX1-RII"));
        QCOMPARE(data->cameraNames(), QStringList{"Sony RX1-RII"});
        // Gone from the store too, so it stays removed after a restart.
        QCOMPARE(storedNames(), QStringList{"Sony RX1-RII"});

        // With a single camera left, the click shows only an error box, with no confirmation
        // before it, and removes nothing.
        script.clear();
        remove->click();
        QCOMPARE(script.requests().size(), 1);
        QCOMPARE(script.requests().at(0).title, QString("Cannot remove camera!"));
        QCOMPARE(script.requests().at(0).iconPath, QString(":/icons/80/error"));
        QCOMPARE(data->cameraNames(), QStringList{"Sony RX1-RII"});
    }

    void currentCameraMissingFromTheList()
    {
        Data *data = Data::instance();
        QVERIFY(data->addCamera(smallCamera()));
        QVERIFY(data->setCurrentCamera("Small"));
        data->removeCamera("Small");  // stays current until another is chosen
        QCOMPARE(data->currentCamera().name, QString("Small"));
        SPCamera page;
        // A current camera that is not in the list falls back to the first entry, and Data's
        // current camera follows it. After the removal test that entry is "Sony RX1-RII".
        QCOMPARE(cameraBox(page)->currentIndex(), 0);
        QCOMPARE(data->currentCamera().name, QString("Sony RX1-RII"));
    }

    // A camera store that cannot be written: adding and removing say so with
    // the file and the reason, the add dialog stays open, and the list shows
    // what the store holds.
    void storeThatCannotBeWritten()
    {
        Data *data = Data::instance();
        Camera kept = smallCamera();
        kept.name = "Kept";
        QVERIFY(data->addCamera(kept));
        const QStringList names = data->cameraNames();
        // Two or more cameras, so removing "Kept" is allowed and gets as far as the failing write.
        QVERIFY(names.size() >= 2);
        const QString store = data->cameraStorePath();
        QFile old(store);
        QVERIFY(old.open(QIODevice::ReadOnly));
        const QByteArray bytes = old.readAll();
        old.close();
        // Replacing the store file with a non-empty directory of the same name makes every save
        // fail with EISDIR. The old bytes are kept so the file can be restored at the end.
        QVERIFY(QFile::remove(store));
        QVERIFY(QDir().mkpath(store + "/in the way"));
        // The expected text of both failure boxes: a fixed lead line plus AtomicFile's own wording
        // for the path and the system reason.
        const QString failure = "The camera list could not be saved.\n\n"
                                + AtomicFile::failureText(store, QString::fromLocal8Bit(strerror(EISDIR)));

        SPCameraAdd d;
        d.show();
        d.findChild<QLineEdit *>("name")->setText("Unstored");
        KorvelTest::PromptScript script;
        d.findChild<QAbstractButton *>("add")->click();
        QCOMPARE(script.requests().size(), 1);
        QCOMPARE(script.requests().at(0).iconPath, QString(":/icons/80/error"));
        QCOMPARE(script.requests().at(0).title, QString("Camera not saved"));
        QCOMPARE(script.requests().at(0).text, failure);
        QVERIFY(d.isVisible());
        // A failed save must not accept the dialog, and the camera must not appear in Data's list.
        QVERIFY(d.result() != QDialog::Accepted);
        QCOMPARE(data->cameraNames(), names);

        QVERIFY(data->setCurrentCamera("Kept"));
        SPCamera page;
        QCOMPARE(cameraBox(page)->currentText(), QString("Kept"));
        script.clear();
        script.button(QMessageBox::Yes);
        page.findChild<QAbstractButton *>("removeCamera")->click();
        // Two boxes: the confirmation answered Yes, then the failure. The combo still lists every
        // name because the store kept them.
        QCOMPARE(script.requests().size(), 2);
        QCOMPARE(script.requests().at(1).title, QString("Camera not removed"));
        QCOMPARE(script.requests().at(1).text, failure);
        QCOMPARE(data->cameraNames(), names);
        QStringList shown;
        for (int i = 0; i < cameraBox(page)->count(); ++i)
            shown << cameraBox(page)->itemText(i);
        QCOMPARE(shown, names);
        QCOMPARE(cameraBox(page)->currentText(), QString("Kept"));
        QCOMPARE(data->currentCamera().name, QString("Kept"));

        // Restores the original store so the following test starts from a readable file.
        QVERIFY(QDir(store).removeRecursively());
        QFile back(store);
        QVERIFY(back.open(QIODevice::WriteOnly) && back.write(bytes) == bytes.size());
        back.close();
        QCOMPARE(storedNames(), names);
    }

    // Removing a camera on a full disk is one failure and one message, also
    // while the message box runs its own event loop (where the store saves
    // what changed meanwhile).
    void removalOnAFullDiskIsOneMessage()
    {
        Data *data = Data::instance();
        Camera full = smallCamera();
        full.name = "Full";
        QVERIFY(data->addCamera(full));
        QVERIFY(data->setCurrentCamera("Full"));
        // Settings are flushed first, so the only pending save later on is the one triggered by
        // the removal.
        QVERIFY(data->syncSettings());
        const QStringList names = data->cameraNames();
        SPCamera page;
        QCOMPARE(cameraBox(page)->currentText(), QString("Full"));
        KorvelTest::PromptScript script;
        // The handler spins the event loop while the box is "open", so a save the store runs in
        // the meantime must not raise a second failure box.
        script.button(QMessageBox::Yes).handler([](const Prompt::Request &) {
            QCoreApplication::processEvents();  // as a modal box does
            return Prompt::Answer();
        });
        {
            // The disk limit holds only inside this block. Leaving it before the second removal
            // gives room again.
            KorvelTest::DiskLimit diskFull(0);
            page.findChild<QAbstractButton *>("removeCamera")->click();
            // Waits for the pending settings save to finish while the disk is still full.
            QTRY_VERIFY_WITH_TIMEOUT(!data->settings()->isSavePending(), KorvelTest::kWaitMs);
        }
        // Exactly two texts are expected: the question and a single EFBIG failure.
        QCOMPARE(script.texts(),
                 (QStringList{"Are you sure you want to remove this camera?",
                              "The camera list could not be saved.\n\n"
                                  + AtomicFile::failureText(data->cameraStorePath(),
                                                            QString::fromLocal8Bit(strerror(EFBIG)))}));
        QCOMPARE(data->cameraNames(), names);
        QCOMPARE(cameraBox(page)->currentText(), QString("Full"));
        QCOMPARE(data->currentCamera().name, QString("Full"));

        // With room again it goes, and the neighbour becomes current.
        script.clear();
        script.button(QMessageBox::Yes);
        page.findChild<QAbstractButton *>("removeCamera")->click();
        QVERIFY(!data->cameraNames().contains("Full"));
        QCOMPARE(data->currentCamera().name, cameraBox(page)->currentText());
        QTRY_VERIFY_WITH_TIMEOUT(!data->settings()->isSavePending(), KorvelTest::kWaitMs);
        // Reads the settings file from disk, so this checks that the new current camera was
        // actually persisted, not just held in memory.
        QCOMPARE(KorvelTest::storedSettings(data->settings()->fileName()).value("currentCamera").toString(),
                 cameraBox(page)->currentText());
    }
};

KORVEL_TEST_MAIN(TestSettingsCamera)
#include "test_spcamera.moc"
