/*
 * Drives the program-settings dialog through Qt Test slots that mostly build a SettingsProgram,
 * act on its named child widgets, and then check the shared Data instance, its settings store, the
 * map-API folder and the application proxy. Message boxes and modal windows are answered by
 * KorvelTest helpers. A PromptScript records each prompt request and hands out scripted answers,
 * and whenModal takes a callback that must be registered before the call that opens a modal
 * window. All slots share one Data singleton, so several of them use services, folders and proxy
 * settings that earlier slots leave behind or reset. Disk limits and file permissions are held
 * only within a block, and later steps expect their effect to be gone once that block ends.
 */
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QNetworkProxyFactory>
#include <QNetworkProxy>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>

#include "atomicfile/atomicfile.h"
#include "core/data.h"
#include "core/listviewmod.h"
#include "app/mainwindow.h"
#include "core/proxy.h"
#include "app/settingsprogram.h"
#include "support/maprecord.h"
#include "support/testkit.h"

namespace {

// Looks up a descendant by object name and type. On a miss it logs the name and returns null, so a
// renamed widget shows in the test log before the dereference fails.
template <typename T> T *child(QWidget &w, const char *name)
{
    T *c = w.findChild<T *>(name);
    if (!c)
        qWarning() << "no child" << name;
    return c;
}

// Fills and answers the small "Add MapBox Map Service..." dialog.
void answerMapBoxDialog(const QString &style, const QString &token, bool add = true)
{
    // The callback is queued here and runs only once the modal dialog opened by the following
    // addMapBoxService call is shown. Registering it after that call would leave the dialog
    // blocking with no one to answer it.
    KorvelTest::whenModal([=](QWidget *w) {
        w->findChild<QLineEdit *>("styleUrl")->setText(style);
        w->findChild<QLineEdit *>("accessToken")->setText(token);
        // Clicking "add" lets the service checks run, while "cancel" ends the dialog before any of
        // them.
        w->findChild<QAbstractButton *>(add ? "add" : "cancel")->click();
    });
}

// Asked of Data on each call, so the path always follows the current map-API folder rather than a
// copy taken once.
QString mapApi() { return Data::instance()->mapApiPath(); }

}  // namespace

// Qt Test runs the private slots in declaration order, and they share state through Data. For
// example, the MapBox service added by the "blank token is taken" row of addMapBoxChecks is the
// one that later rows treat as a duplicate and that removeMapBoxAsksFirst selects and deletes.
class TestSettingsProgram : public QObject {
    Q_OBJECT
private slots:
    // Opening the dialog and going through its pages writes no setting: on
    // a full disk nothing is told, and the file stays the very same one.
    void openingWritesNothing()
    {
        Data *data = Data::instance();
        // Flushes pending settings first, so the file exists on disk and the stat below has
        // something to record.
        QVERIFY(data->syncSettings());
        const QString file = data->settings()->fileName();
        const QByteArray before = QFile::encodeName(file);
        // The inode is the proof of "same file". A save that writes a new file and renames it over
        // the old one would change st_ino even if the bytes matched.
        struct stat was {};
        QCOMPARE(::stat(before.constData(), &was), 0);
        KorvelTest::PromptScript script;
        {
            // With no room on disk, any write the dialog tried would fail and show up as a prompt
            // in the script or as a new inode.
            KorvelTest::DiskLimit full(0);
            SettingsProgram d;
            d.show();
            QVERIFY(QTest::qWaitForWindowExposed(&d));
            auto *list = d.findChild<ListViewMod *>("pageList");
            // Emitting the list's clicked signal per row visits every page the way a user click
            // would, building each page and its initial values.
            for (int r = 0; r < list->model()->rowCount(); ++r)
                list->clicked(list->model()->index(r, 0));
            // Waits for any deferred save to settle before closing, so a late write cannot slip in
            // after the inode check.
            QTRY_VERIFY_WITH_TIMEOUT(!data->settings()->isSavePending(), KorvelTest::kWaitMs);
            d.close();
        }
        // An empty list means no prompt at all was raised, neither an error for the full disk nor
        // anything else.
        QCOMPARE(script.texts(), QStringList());
        struct stat now {};
        QCOMPARE(::stat(before.constData(), &now), 0);
        QCOMPARE(now.st_ino, was.st_ino);
    }

    void pagesFollowTheList()
    {
        SettingsProgram d;
        QCOMPARE(d.windowTitle(), QString("Program Settings"));
        // Expects the fixed starting size of 900 by 460.
        QCOMPARE(d.size(), QSize(900, 460));
        auto *list = d.findChild<ListViewMod *>("pageList");
        auto *stack = d.findChild<QStackedWidget *>();
        QStringList names;
        for (int r = 0; r < list->model()->rowCount(); ++r)
            names << list->model()->index(r, 0).data().toString();
        // Row order is what switchStackWidget relies on: row 5 is Proxy and row 2 is Camera, as
        // the next checks confirm.
        QCOMPARE(names, (QStringList{"Maps", "Folder", "Camera", "Thermal Editor", "Graphics",
                                     "Proxy"}));
        QCOMPARE(stack->currentIndex(), 0);
        // Passes a model index directly, the same path the list's click takes, and expects the
        // stack to show the page of that row.
        d.switchStackWidget(list->model()->index(5, 0));
        QVERIFY(stack->currentWidget()->findChild<QRadioButton *>("customProxy"));
        d.switchStackWidget(list->model()->index(2, 0));
        QCOMPARE(stack->currentWidget()->metaObject()->className(), "SPCamera");
    }

    void openingShowsTheCurrentServiceAndWritesNothing()
    {
        Data *data = Data::instance();
        // Services are listed from the sub-folders of the map-API folder, so creating these two
        // makes both appear in the service box.
        QDir().mkpath(mapApi() + "/MapBox.styles.a.b");
        QDir().mkpath(mapApi() + "/zeta");
        QVERIFY(data->setCurrentMapService("MapBox.styles.a.b"));
        {
            SettingsProgram d;
            auto *box = child<QComboBox>(d, "serviceBox");
            QCOMPARE(box->currentText(), QString("MapBox.styles.a.b"));
            // Removal is offered only for a MapBox service, so it is enabled here and disabled
            // once OpenStreetMap is chosen.
            QVERIFY(child<QAbstractButton>(d, "removeMapBox")->isEnabled());
            box->setCurrentText("OpenStreetMap");
            // Picking in the box commits the service at once, without waiting for the dialog to
            // close.
            QCOMPARE(data->currentMapService(), QString("OpenStreetMap"));
            QVERIFY(!child<QAbstractButton>(d, "removeMapBox")->isEnabled());
        }
        // A current service without a folder: the first entry is shown, nothing changes.
        data->settings()->setValue("CurrentMapApiPath", "gone");
        QDir(mapApi() + "/MapBox.styles.a.b").removeRecursively();
        // The service is set while its folder still exists and is then deleted, which leaves a
        // current service with no folder behind it.
        QVERIFY(data->setCurrentMapService("zeta"));
        QDir(mapApi() + "/zeta").removeRecursively();
        {
            SettingsProgram d;
            QCOMPARE(child<QComboBox>(d, "serviceBox")->currentIndex(), 0);
            // The box falls back to its first entry for display only. The stored current service
            // stays "zeta", because opening writes nothing.
            QCOMPARE(data->currentMapService(), QString("zeta"));
        }
        // Restores OpenStreetMap so the next slots start from a known service.
        QVERIFY(data->setCurrentMapService("OpenStreetMap"));
    }

    void addMapBoxChecks_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        const QString hint = "<br><br>Hint: You need a MapBox account with a MapBox project to "
                             "add a MapBox Map Service.";
        // Checks are ordered. An empty ID is reported before anything about the token, and the
        // hint about needing a MapBox account is appended.
        QTest::newRow("empty style") << "" << "token" << ":/icons/80/error" << "ID is empty"
                                     << "The MapBox Map ID field is empty!" + hint;
        QTest::newRow("capital scheme")
            << "MAPBOX://styles/u/s" << "token" << ":/icons/80/error" << "ID invalid"
            << "Your entered ID is invalid! <br><br>A MapBox Map ID consists of the account login "
               "name and the map key, which are separated by a point.";
        // The style is judged before the token, so with an empty token this row still gets "ID
        // invalid". The empty text column skips the text comparison.
        QTest::newRow("other scheme") << "https://styles/u/s" << "" << ":/icons/80/error"
                                      << "ID invalid" << "";
        QTest::newRow("empty token") << "mapbox://styles/u/s" << "" << ":/icons/80/error"
                                     << "API access token ID is empty"
                                     << "The API access token ID field is empty!" + hint;
        // A token made only of blanks counts as present. This row adds mapbox.styles.u.s, and the
        // folder and service it creates persist for the later rows and slots.
        QTest::newRow("blank token is taken") << "mapbox://styles/u/s" << "   " << "" << "" << "";
        QTest::newRow("same style again") << "mapbox://styles/u/s" << "t" << ":/icons/80/info"
                                          << "ID already in list"
                                          << "The entered MapBox map service is already in the list.";
        // The doubled slash yields the same service name, mapbox.styles.u.s, so it is caught as a
        // duplicate just like the exact repeat above it.
        QTest::newRow("same name by another spelling")
            << "mapbox://styles//u/s" << "t" << ":/icons/80/info" << "ID already in list" << "";
    }
    void addMapBoxChecks()
    {
        QFETCH(QString, style);
        QFETCH(QString, token);
        QFETCH(QString, icon);
        QFETCH(QString, title);
        QFETCH(QString, text);
        Data *data = Data::instance();
        SettingsProgram d;
        auto *box = child<QComboBox>(d, "serviceBox");
        // The count is taken before the attempt, so success must add exactly one entry and refusal
        // must leave it unchanged.
        const int before = box->count();
        KorvelTest::PromptScript script;
        answerMapBoxDialog(style, token);
        d.addMapBoxService();
        // An empty title column marks the rows where the service is accepted with no prompt at
        // all.
        if (title.isEmpty()) {
            QVERIFY(script.requests().isEmpty());
            QCOMPARE(box->count(), before + 1);
            QCOMPARE(box->currentText(), QString("mapbox.styles.u.s"));
            QCOMPARE(data->currentMapService(), QString("mapbox.styles.u.s"));
            QVERIFY(child<QAbstractButton>(d, "removeMapBox")->isEnabled());
            // Adding writes the service's page as index.html in its own folder under the map-API
            // path.
            QVERIFY(QFile::exists(mapApi() + "/mapbox.styles.u.s/index.html"));
        } else {
            QCOMPARE(script.requests().size(), 1);
            QCOMPARE(script.requests().at(0).iconPath, icon);
            QCOMPARE(script.requests().at(0).title, title);
            // An empty text column leaves the prompt text unchecked, and only icon and title are
            // compared.
            if (!text.isEmpty())
                QCOMPARE(script.requests().at(0).text, text);
            QCOMPARE(box->count(), before);
        }
    }

    // A page that cannot be written is said with its file and reason, not
    // taken for a service already in the list; nothing of it stays.
    void mapBoxPageThatCannotBeWritten_data()
    {
        QTest::addColumn<QString>("how");
        // The failing path differs by case. A full disk fails on a file inside the new service
        // folder, while a read-only parent fails on creating the folder itself.
        QTest::addColumn<QString>("file");  // below the map-page folder
        QTest::addColumn<int>("reason");
        QTest::newRow("full disk") << "full" << "mapbox.styles.u.unwritten/marker.png" << EFBIG;
        QTest::newRow("read-only folder") << "read-only" << "mapbox.styles.u.unwritten" << EACCES;
    }
    void mapBoxPageThatCannotBeWritten()
    {
        QFETCH(QString, how);
        QFETCH(QString, file);
        QFETCH(int, reason);
        SettingsProgram d;
        auto *box = child<QComboBox>(d, "serviceBox");
        const int before = box->count();
        // Saved so the failed attempt can be shown to leave the current service as it was.
        const QString current = Data::instance()->currentMapService();
        KorvelTest::PromptScript script;
        answerMapBoxDialog("mapbox://styles/u/unwritten", "t");
        {
            // Both limits live only inside this block, so the retry below runs with room and write
            // access again.
            std::unique_ptr<KorvelTest::DiskLimit> full;
            std::unique_ptr<KorvelTest::FilePermissions> permissions;
            if (how == "full")
                full = std::make_unique<KorvelTest::DiskLimit>(0);
            if (how == "read-only") {
                permissions = std::make_unique<KorvelTest::FilePermissions>();
                // Without enforced permissions the owner could still write, so the read-only case
                // would prove nothing and the test stops here.
                QVERIFY(permissions->enforced());
                // Read and search but no write on the map-API folder, so a new sub-folder cannot
                // be created.
                QVERIFY(QFile::setPermissions(mapApi(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            }
            d.addMapBoxService();
            // Write access is restored before the block ends and before any assertion. A failed
            // check then cannot leave the folder unwritable for the rest of the run.
            QFile::setPermissions(mapApi(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                | QFileDevice::ExeOwner);
        }
        QCOMPARE(script.requests().size(), 1);
        QCOMPARE(script.requests().at(0).iconPath, QString(":/icons/80/error"));
        QCOMPARE(script.requests().at(0).title, QString("Map service not added"));
        // The text is the fixed lead line plus AtomicFile's own failure text, built from the
        // failing path and the system message for the errno of that row.
        QCOMPARE(script.requests().at(0).text,
                 QString("The page of the MapBox map service could not be written.\n\n")
                     + AtomicFile::failureText(mapApi() + "/" + file, QString::fromLocal8Bit(strerror(reason))));
        QCOMPARE(box->count(), before);
        QCOMPARE(Data::instance()->currentMapService(), current);
        // A failed page leaves no half-made folder behind, and this is also what allows the retry
        // to add the service.
        QVERIFY(!QFileInfo::exists(mapApi() + "/mapbox.styles.u.unwritten"));

        // With room again the same service is added.
        script.clear();
        answerMapBoxDialog("mapbox://styles/u/unwritten", "t");
        d.addMapBoxService();
        QVERIFY(script.requests().isEmpty());
        QCOMPARE(box->count(), before + 1);
        // Removes the service and restores the previous one, so later slots see the list they
        // expect.
        Data::instance()->removeMapService("mapbox.styles.u.unwritten");
        Data::instance()->setCurrentMapService(current);
    }

    void cancelledMapBoxDialogChangesNothing()
    {
        SettingsProgram d;
        const QStringList before = Data::instance()->mapServices();
        KorvelTest::PromptScript script;
        // The dialog is cancelled, so no check runs, no prompt is raised, and the service list
        // stays equal to the copy taken before.
        answerMapBoxDialog("mapbox://styles/u/other", "t", false);
        d.addMapBoxService();
        QVERIFY(script.requests().isEmpty());
        QCOMPARE(Data::instance()->mapServices(), before);
    }

    void removeMapBoxAsksFirst()
    {
        Data *data = Data::instance();
        // Uses the service left by addMapBoxChecks, so this slot depends on that one having run
        // first.
        QVERIFY(data->setCurrentMapService("mapbox.styles.u.s"));
        SettingsProgram d;
        auto *box = child<QComboBox>(d, "serviceBox");
        QCOMPARE(box->currentText(), QString("mapbox.styles.u.s"));
        KorvelTest::PromptScript script;
        // Answers are handed out in order. The first confirmation gets No and the second gets Yes.
        script.button(QMessageBox::No).button(QMessageBox::Yes);
        d.removeMapBoxService();
        QCOMPARE(script.requests().at(0).title, QString("Confirm deletion"));
        // No is the default button, so pressing Enter on the prompt keeps the service.
        QCOMPARE(script.requests().at(0).defaultButton, QMessageBox::No);
        // The first call was answered No, so the folder is still there.
        QVERIFY(QDir(mapApi() + "/mapbox.styles.u.s").exists());
        d.removeMapBoxService();
        QVERIFY(!QDir(mapApi() + "/mapbox.styles.u.s").exists());
        // After the removal the box falls back to its first entry, and the current service follows
        // that entry.
        QCOMPARE(box->currentIndex(), 0);
        QCOMPARE(data->currentMapService(), box->itemText(0));
        QVERIFY(!data->mapServices().contains("mapbox.styles.u.s"));
    }

    void mapIndexUpdate()
    {
        Data *data = Data::instance();
        SettingsProgram d;
        auto *count = child<QLabel>(d, "mapCount");
        // The label shows the index count as it stands when the dialog is built.
        QCOMPARE(count->text(), QString::number(data->mapIndexCount()));
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::gray);
        // Saving one more map image gives the index update something new to find, so the count
        // must rise by exactly one.
        data->saveMapImage(image, KorvelTest::mapRecord("Field", "",
                                                        {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
        const int before = data->mapIndexCount();
        KorvelTest::PromptScript script;
        child<QAbstractButton>(d, "updateIndex")->click();
        // The update finishes with an info prompt, possibly later, so the test waits for that
        // request instead of checking right after the click.
        QTRY_COMPARE_WITH_TIMEOUT(script.requests().size(), 1, KorvelTest::kWaitMs);
        QCOMPARE(data->mapIndexCount(), before + 1);
        QCOMPARE(count->text(), QString::number(before + 1));
        QCOMPARE(script.requests().at(0).title, QString("Map Index Update"));
        QCOMPARE(script.requests().at(0).text, QString("Map index successfully updated!"));
        QCOMPARE(script.requests().at(0).iconPath, QString(":/icons/80/info"));
    }

    void foldersAreStoredForTheNextStart()
    {
        Data *data = Data::instance();
        const QString inForce = data->mapPath();
        SettingsProgram d;
        auto *edit = child<QLineEdit>(d, "mapPath");
        QCOMPARE(edit->text(), QDir::toNativeSeparators(inForce));
        QCOMPARE(child<QLineEdit>(d, "harlekSDPath")->text(),
                 QDir::toNativeSeparators(data->harlekSDPath()));
        KorvelTest::PromptScript script;
        // Queued answers: the first browse is cancelled, and the second returns "/data/new maps".
        script.cancel().path("/data/new maps");
        child<QAbstractButton>(d, "mapPathBrowse")->click();
        // A cancelled browse changes neither the field nor the settings file.
        QCOMPARE(edit->text(), QDir::toNativeSeparators(inForce));
        QCOMPARE(data->settings()->contains("MapPath"), false);
        child<QAbstractButton>(d, "mapPathBrowse")->click();
        QCOMPARE(edit->text(), QDir::toNativeSeparators("/data/new maps"));
        QCOMPARE(data->settings()->value("MapPath").toString(), QString("/data/new maps"));
        // The new folder is only stored. The folder in force stays the same until the program is
        // started again.
        QCOMPARE(data->mapPath(), inForce);  // only after a restart
        QCOMPARE(script.requests().at(1).title, QString("Open Directory"));
        // The second browse, at index 1, opens at the folder in force, not at some stored but
        // inactive one.
        QCOMPARE(script.requests().at(1).directory, inForce);
        // Reopened in the same run: the folder in force is shown.
        SettingsProgram again;
        QCOMPARE(child<QLineEdit>(again, "mapPath")->text(), QDir::toNativeSeparators(inForce));
        // Removes the stored value so the next start of the program is not affected.
        data->settings()->remove("MapPath");
    }

    void thermalAndGraphicsCommitAtOnce()
    {
        Data *data = Data::instance();
        // Palette 9 has no entry, so the combo shows no selection (index -1) and nothing is
        // written back.
        data->setThermalPalette(9);  // no such entry
        data->setThermalPinColor(2);
        data->settings()->setValue("Flightplan Highres", 2);
        // Sets both the stored value and Data's value to 2, so the checkbox is built from a value
        // that is neither 0 nor 1.
        data->setFlightplanHighres(2);
        data->setFlightplanEffects(1);
        SettingsProgram d;
        auto *palette = child<QComboBox>(d, "palette");
        QCOMPARE(palette->count(), 7);
        QCOMPARE(palette->currentIndex(), -1);
        QCOMPARE(child<QComboBox>(d, "pinColor")->currentIndex(), 2);
        QCOMPARE(child<QComboBox>(d, "pinColor")->count(), 5);
        QCOMPARE(child<QComboBox>(d, "borderColor")->count(), 6);
        QCOMPARE(data->thermalPalette(), 9);  // opening wrote nothing

        QSignalSpy paletteSpy(data, &Data::thermalPaletteChanged);
        QSignalSpy borderSpy(data, &Data::thermalBorderChanged);
        // Choosing a palette or border colour commits at once: one change signal carrying the new
        // index, and the settings value updated.
        palette->setCurrentIndex(4);
        child<QComboBox>(d, "borderColor")->setCurrentIndex(5);
        QCOMPARE(paletteSpy.count(), 1);
        QCOMPARE(paletteSpy.at(0).at(0).toInt(), 4);
        QCOMPARE(data->settings()->value("Thermal Palette").toInt(), 4);
        QCOMPARE(borderSpy.at(0).at(0).toInt(), 5);
        QCOMPARE(data->thermalBorderColor(), 5);

        auto *highres = child<QCheckBox>(d, "highres");
        auto *effects = child<QCheckBox>(d, "effects");
        // The box is checked only for 1, so a stored 2 shows unchecked, and one click then stores
        // 1.
        QVERIFY(!highres->isChecked());  // 2 is not 1
        QVERIFY(effects->isChecked());
        highres->click();
        QCOMPARE(data->settings()->value("Flightplan Highres").toInt(), 1);
        effects->click();
        // Unchecking writes 0 both to Data and to the settings file right away.
        QCOMPARE(data->flightplanEffects(), 0);
        QCOMPARE(data->settings()->value("Flightplan Effects").toInt(), 0);
    }

    void proxyPage_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("checked");
        QTest::newRow("none") << "NoProxy" << "noProxy";
        QTest::newRow("auto") << "AutoProxy" << "autoProxy";
        QTest::newRow("system") << "SystemProxy" << "systemProxy";
        QTest::newRow("custom") << "HttpProxy" << "customProxy";
        // An unknown proxy kind checks the No-proxy button but, as the checks below show, keeps
        // the stored string.
        QTest::newRow("a kind not used here") << "Socks5Proxy" << "noProxy";
    }
    void proxyPage()
    {
        QFETCH(QString, stored);
        QFETCH(QString, checked);
        SettingsStore *s = Data::instance()->settings();
        s->setValue("Proxy", stored);
        s->setValue("ProxyServer", "proxy.local");
        s->setValue("ProxyPort", 3128);
        SettingsProgram d;
        // qPrintable gives the object name of the radio button that the row expects to be checked.
        QVERIFY(child<QRadioButton>(d, qPrintable(checked))->isChecked());
        const bool custom = checked == "customProxy";
        // Server and port can be edited only in custom mode.
        QCOMPARE(child<QLineEdit>(d, "proxyServer")->isEnabled(), custom);
        QCOMPARE(child<QLineEdit>(d, "proxyPort")->isEnabled(), custom);
        QCOMPARE(child<QLineEdit>(d, "proxyPort")->text(), QString("3128"));
        QCOMPARE(child<QLineEdit>(d, "proxyServer")->text(), QString("proxy.local"));
        // Closing untouched stores the mode checked at opening; a kind not
        // used here stays stored (no proxy used) until one is chosen.
        d.show();
        // The expected warning must be registered before close(), because it is logged while the
        // stored proxy is applied on closing.
        if (stored == "Socks5Proxy")
            QTest::ignoreMessage(QtWarningMsg, "[PROXY] The stored proxy kind Socks5Proxy is not one this program "
                                               "uses: no proxy is used");
        d.close();
        QCOMPARE(s->value("Proxy").toString(), stored);
        QCOMPARE(s->value("ProxyServer").toString(), QString("proxy.local"));
        if (stored == "Socks5Proxy") {
            // The unknown kind is applied as no proxy at all, even though the stored string stays
            // Socks5Proxy.
            QCOMPARE(QNetworkProxy::applicationProxy().type(), QNetworkProxy::NoProxy);
            SettingsProgram chosen;
            chosen.show();
            // An explicit choice replaces the unknown kind, and closing then stores it.
            child<QRadioButton>(chosen, "noProxy")->click();
            chosen.close();
            QCOMPARE(s->value("Proxy").toString(), QString("NoProxy"));
        }
    }

    void customProxyIsAppliedOnClose()
    {
        SettingsStore *s = Data::instance()->settings();
        s->setValue("Proxy", "NoProxy");
        SettingsProgram d;
        d.show();
        auto *server = child<QLineEdit>(d, "proxyServer");
        QVERIFY(!server->isEnabled());
        child<QRadioButton>(d, "customProxy")->click();
        QVERIFY(server->isEnabled());
        QVERIFY(child<QLineEdit>(d, "proxyPort")->isEnabled());
        server->setText("127.0.0.1");
        child<QLineEdit>(d, "proxyPort")->setText("3128");
        // Changes on the proxy page stay in the widgets until the dialog closes.
        QCOMPARE(s->value("Proxy").toString(), QString("NoProxy"));  // not before closing
        child<QAbstractButton>(d, "close")->click();
        QVERIFY(!d.isVisible());
        QCOMPARE(s->value("Proxy").toString(), QString("HttpProxy"));
        QCOMPARE(s->value("ProxyServer").toString(), QString("127.0.0.1"));
        QCOMPARE(s->value("ProxyPort").toInt(), 3128);
        // Closing also installs the application-wide proxy from the page, with type and port as
        // entered.
        QCOMPARE(QNetworkProxy::applicationProxy().type(), QNetworkProxy::HttpProxy);
        QCOMPARE(QNetworkProxy::applicationProxy().port(), quint16(3128));

        // Switching to the system proxy keeps server and port.
        SettingsProgram third;
        third.show();
        child<QRadioButton>(third, "systemProxy")->click();
        third.close();
        // Server and port stay stored even though the system proxy does not use them.
        QCOMPARE(s->value("Proxy").toString(), QString("SystemProxy"));
        QCOMPARE(s->value("ProxyServer").toString(), QString("127.0.0.1"));
        // Called with NoProxy so the slots that follow start without the custom proxy installed
        // here.
        setSystemProxy("NoProxy");
    }

    // A custom proxy the web maps cannot take is refused with its reason:
    // the dialog stays open on the proxy page and nothing is applied.
    void unusableCustomProxyIsRefused_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("focus");
        QTest::newRow("no server") << "" << "3128" << "no server" << "proxyServer";
        // Blanks alone count as no server, the same as an empty field.
        QTest::newRow("blanks") << "  " << "3128" << "no server" << "proxyServer";
        QTest::newRow("no port") << "proxy.lan" << "" << "port" << "proxyPort";
        QTest::newRow("port 0") << "proxy.lan" << "0" << "port" << "proxyPort";
        QTest::newRow("address with scheme") << "http://proxy.lan" << "3128" << "not a host name" << "proxyServer";
        // A host carrying its own port is not taken as a host name, even when the port field
        // matches it.
        QTest::newRow("server with port") << "proxy.lan:8080" << "8080" << "not a host name" << "proxyServer";
    }
    void unusableCustomProxyIsRefused()
    {
        QFETCH(QString, server);
        QFETCH(QString, port);
        QFETCH(QString, reason);
        QFETCH(QString, focus);
        SettingsStore *s = Data::instance()->settings();
        // Starts from the system proxy with a stored server and port, so the checks can show that
        // the refusal left all three untouched.
        setSystemProxy("SystemProxy");
        s->setValue("ProxyServer", "kept.lan");
        s->setValue("ProxyPort", 8080);
        KorvelTest::PromptScript script;
        SettingsProgram d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        child<QRadioButton>(d, "customProxy")->click();
        child<QLineEdit>(d, "proxyServer")->setText(server);
        child<QLineEdit>(d, "proxyPort")->setText(port);
        // Moves to the first page before closing, so the checks below prove that the refusal
        // brings the Proxy page (row 5) back into view.
        child<QListView>(d, "pageList")->setCurrentIndex(child<QListView>(d, "pageList")->model()->index(0, 0));
        child<QAbstractButton>(d, "close")->click();
        QVERIFY(d.isVisible());
        QCOMPARE(script.requests().size(), 1);
        QCOMPARE(script.requests().first().title, QString("Proxy not set"));
        // The reason from the row only needs to appear somewhere in the prompt text. The full text
        // is printed on failure.
        QVERIFY2(script.requests().first().text.contains(reason), qPrintable(script.requests().first().text));
        QCOMPARE(d.findChild<QStackedWidget *>()->currentIndex(), 5);
        QCOMPARE(child<QListView>(d, "pageList")->currentIndex().row(), 5);
        // Focus goes to the field the reason names, so the user can correct it directly.
        QCOMPARE(QApplication::focusWidget(), child<QLineEdit>(d, qPrintable(focus)));
        QCOMPARE(s->value("Proxy").toString(), QString("SystemProxy"));
        QCOMPARE(s->value("ProxyServer").toString(), QString("kept.lan"));
        QCOMPARE(s->value("ProxyPort").toInt(), 8080);
        // The system proxy is still in force, which shows that nothing of the refused proxy was
        // applied.
        QVERIFY(QNetworkProxyFactory::usesSystemConfiguration());

        // Escape goes the same way; another setting then closes.
        QTest::keyClick(&d, Qt::Key_Escape);
        QVERIFY(d.isVisible());
        QCOMPARE(script.requests().size(), 2);
        // Choosing No proxy clears the refused custom settings, so the next Escape closes with no
        // further prompt.
        child<QRadioButton>(d, "noProxy")->click();
        QTest::keyClick(&d, Qt::Key_Escape);
        QVERIFY(!d.isVisible());
        QCOMPARE(s->value("Proxy").toString(), QString("NoProxy"));
        QCOMPARE(script.requests().size(), 2);
    }

    // The port field takes what is typed as it is typed: what is no port
    // (out of 1 to 65535, or no number) is said below it at once and
    // refused with its reason when the dialog closes, never stored as
    // another port (70000 as 7000, "-1" as 1, "8o8o" as 88).
    void proxyPortTakesOnlyItsRange_data()
    {
        QTest::addColumn<QString>("typed");
        // The value 1234 marks the rows that are refused. For those the stored port must still be
        // 1234, and the rows with a valid port store what was typed.
        QTest::addColumn<int>("stored");  // 1234: refused, the stored port stays
        QTest::newRow("70000") << "70000" << 1234;
        QTest::newRow("65536") << "65536" << 1234;
        QTest::newRow("six digits") << "123456" << 1234;
        QTest::newRow("0") << "0" << 1234;
        QTest::newRow("-1") << "-1" << 1234;
        QTest::newRow("letters") << "8o8o" << 1234;
        QTest::newRow("two numbers") << "80-80" << 1234;
        QTest::newRow("65535") << "65535" << 65535;
        QTest::newRow("1") << "1" << 1;
    }
    void proxyPortTakesOnlyItsRange()
    {
        QFETCH(QString, typed);
        QFETCH(int, stored);
        SettingsStore *s = Data::instance()->settings();
        s->setValue("Proxy", "HttpProxy");
        s->setValue("ProxyServer", "127.0.0.1");
        s->setValue("ProxyPort", 1234);
        KorvelTest::PromptScript script;
        SettingsProgram d;
        d.show();
        auto *port = child<QLineEdit>(d, "proxyPort");
        port->clear();
        // Typed key by key, as a user would. The text must match exactly, so nothing trims 70000
        // to 7000 or drops the minus from -1.
        QTest::keyClicks(port, typed);
        QCOMPARE(port->text(), typed);
        auto *word = child<QLabel>(d, "proxyPortProblem");
        QVERIFY(word);
        const bool refused = stored == 1234;
        // The problem label appears while typing and only for refused input.
        QCOMPARE(!word->isHidden(), refused);
        if (refused)
            QCOMPARE(word->text(), QString("The proxy port must be a number from 1 to 65535."));
        d.close();
        // A refused port keeps the dialog open and raises exactly one prompt, and a valid one
        // closes it with none.
        QCOMPARE(d.isVisible(), refused);
        QCOMPARE(script.requests().size(), refused ? 1 : 0);
        if (refused)
            QVERIFY(script.requests().first().text.startsWith("The proxy port must be a number from 1 to 65535."));
        QCOMPARE(s->value("ProxyPort").toInt(), stored);
        if (refused)
            child<QRadioButton>(d, "noProxy")->click();
        d.close();
        setSystemProxy("NoProxy");
    }

    // A stored port the program cannot use shows as stored, is said on the
    // page and in the run log, and stays: closing without touching the page
    // leaves the settings file byte for byte, and no proxy is used.
    void storedPortOutOfRangeIsSaidAndKept_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QVariant>("port");
        QTest::addColumn<QString>("said");
        QTest::newRow("70000, custom") << "HttpProxy" << QVariant(70000) << "The stored proxy port 70000 is out of range";
        QTest::newRow("-1, custom") << "HttpProxy" << QVariant(-1) << "The stored proxy port -1 is out of range";
        QTest::newRow("70000, no proxy") << "NoProxy" << QVariant(70000) << "The stored proxy port 70000 is out of range";
        QTest::newRow("a text, custom") << "HttpProxy" << QVariant("8o8o") << "The stored proxy port \"8o8o\" is not a number";
    }
    void storedPortOutOfRangeIsSaidAndKept()
    {
        QFETCH(QString, mode);
        QFETCH(QVariant, port);
        QFETCH(QString, said);
        SettingsStore *s = Data::instance()->settings();
        s->setValue("Proxy", mode);
        s->setValue("ProxyServer", "127.0.0.1");
        s->setValue("ProxyPort", port);
        QVERIFY(s->sync());
        const QByteArray before = KorvelTest::fileBytes(s->fileName());
        // Built from the row's text, so one pattern matches the number case and the quoted-text
        // case alike.
        const QRegularExpression kept("\\] " + QRegularExpression::escape(said)
                                      + ".*: it is kept until another port is entered, and no proxy uses it\\.$");
        QTest::ignoreMessage(QtWarningMsg, kept);  // the page is built
        // The same warning comes twice, once while the page is built and once when the stored
        // proxy is applied on closing, so it is registered twice.
        QTest::ignoreMessage(QtWarningMsg, kept);  // the stored proxy is applied on closing
        if (mode == "HttpProxy")
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[PROXY\\] The stored HTTP proxy .* is not used"));
        // A non-default proxy is installed first, so the NoProxy check after closing proves that
        // closing actually replaced it.
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", 9));
        KorvelTest::PromptScript script;
        SettingsProgram d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        auto *list = d.findChild<ListViewMod *>("pageList");
        list->clicked(list->model()->index(5, 0));
        // The field shows the stored value as it is, 70000 or "8o8o", not a clamped or converted
        // port.
        QCOMPARE(child<QLineEdit>(d, "proxyPort")->text(), port.toString());
        auto *word = child<QLabel>(d, "proxyPortProblem");
        QVERIFY(word);
        QVERIFY(word->isVisible());
        QVERIFY2(word->text().startsWith(said), qPrintable(word->text()));
        d.close();
        QVERIFY(!d.isVisible());
        // Closing untouched raises no prompt, even in custom mode with a port the program cannot
        // use.
        QCOMPARE(script.requests().size(), 0);
        QCOMPARE(QNetworkProxy::applicationProxy().type(), QNetworkProxy::NoProxy);
        QVERIFY(s->sync());
        // Flushing again and comparing the raw bytes shows that the dialog rewrote nothing.
        QCOMPARE(KorvelTest::fileBytes(s->fileName()), before);
        setSystemProxy("NoProxy");
    }

    void proxyPortOutOfRangeIsNeverWrapped()
    {
        SettingsStore *s = Data::instance()->settings();
        s->setValue("Proxy", "HttpProxy");
        s->setValue("ProxyServer", "127.0.0.1");
        s->setValue("ProxyPort", 1234);
        KorvelTest::PromptScript script;
        SettingsProgram d;
        d.show();
        auto *port = child<QLineEdit>(d, "proxyPort");
        // setText alone does not emit textEdited, so the signal is emitted by hand to run the same
        // handling a paste would.
        port->setText("99999");  // pasted
        emit port->textEdited(port->text());
        d.close();
        QVERIFY(d.isVisible());  // refused, with its reason
        QCOMPARE(script.requests().size(), 1);
        // 99999 is refused, not stored as a port reduced into range, so 1234 stays.
        QCOMPARE(s->value("ProxyPort").toInt(), 1234);
        setSystemProxy("NoProxy");
    }

    // On a small screen (scale factor 2 on 1024 x 768: 512 x 384, less the
    // window's frame) every control of every page comes into view in the
    // page's scroll area, whole, and Close stays in the window.
    void everyControlIsReachableOnASmallScreen()
    {
        SettingsProgram d;
        // Lifted to 0 so the window can really be as small as the scaled screen.
        d.setMinimumSize(0, 0);  // as the screen fit lowers it
        // 360 pixels of height, the 384 of the scaled screen minus 24 for the window frame.
        d.resize(512, 384 - 24);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        auto *area = child<QScrollArea>(d, "pageArea");
        auto *list = d.findChild<ListViewMod *>("pageList");
        QVERIFY(area && list);
        const QRect window = d.rect();
        // The Close button, mapped into dialog coordinates, must lie wholly inside the window.
        QVERIFY(window.contains(QRect(child<QPushButton>(d, "close")->mapTo(&d, QPoint()), child<QPushButton>(d, "close")->size())));
        for (int r = 0; r < list->model()->rowCount(); ++r) {
            list->clicked(list->model()->index(r, 0));
            for (int i = 0; i < 3; ++i) {  // the page's layout, then the scroll area's
                // Three rounds, because each layout pass can post another request, first for the
                // page and then for the scroll area.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                QCoreApplication::processEvents();
            }
            QWidget *page = d.findChild<QStackedWidget *>()->currentWidget();
            // What goes past the page's edge has a scroll bar to reach it by.
            for (QScrollBar *bar : {area->horizontalScrollBar(), area->verticalScrollBar()})
                QVERIFY2(bar->maximum() == 0 || bar->isVisible(),
                         qPrintable(list->model()->index(r, 0).data().toString() + ": cut without a scroll bar"));
            int controls = 0;
            for (QWidget *c : page->findChildren<QWidget *>()) {
                // Counts only interactive widgets that the page would show, and skips the parts
                // inside a line edit.
                if (!(qobject_cast<QAbstractButton *>(c) || qobject_cast<QLineEdit *>(c) || qobject_cast<QComboBox *>(c)
                      || qobject_cast<QAbstractSpinBox *>(c) || qobject_cast<QAbstractItemView *>(c))
                    || !c->isVisibleTo(page) || qobject_cast<QLineEdit *>(c->parentWidget()))
                    continue;
                // Sub-widgets of spin boxes and combo boxes are parts of the control that owns
                // them, so they are not counted on their own.
                if (qobject_cast<QAbstractSpinBox *>(c->parentWidget()) || qobject_cast<QComboBox *>(c->parentWidget()))
                    continue;  // their own parts
                ++controls;
                // The whole control, not only a field's cursor; again once
                // the layouts the first scroll asked for are done.
                auto scrollTo = [&] {
                    const QPoint at = c->mapTo(area->widget(), QPoint(c->width() / 2, c->height() / 2));
                    // Centre plus half-size margins makes the whole control visible. For a width
                    // of 101 the centre is at 50 and the margin is 51, which covers -1 to 101 and
                    // so all of columns 0 to 100.
                    area->ensureVisible(at.x(), at.y(), (c->width() + 1) / 2, (c->height() + 1) / 2);
                };
                scrollTo();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                QCoreApplication::processEvents();
                // The second scroll catches any layout that the first scroll's move triggered.
                scrollTo();
                // Whole, or as much of it as the page is wide.
                const QRect shown(c->mapTo(area->viewport(), QPoint()), c->size());
                const QRect seen = shown.intersected(area->viewport()->rect());
                const QRect onWindow(area->viewport()->mapTo(&d, seen.topLeft()), seen.size());
                // The full height must be seen, and at least the control's width or the viewport
                // width less 2. The control must also sit inside the window and not be squeezed
                // below its minimum width.
                QVERIFY2(seen.height() == shown.height()
                             && seen.width() >= std::min(shown.width(), area->viewport()->width() - 2)
                             && window.contains(onWindow) && c->width() >= c->minimumSizeHint().width(),
                         qPrintable(QString("%1: %2 \"%3\" at %4,%5 %6x%7 out of the page's %8x%9")
                                        .arg(list->model()->index(r, 0).data().toString(), c->metaObject()->className(),
                                             c->objectName())
                                        .arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())
                                        .arg(area->viewport()->width()).arg(area->viewport()->height())));
            }
            // Every page must have at least one control, so a page whose controls all fail the
            // filter cannot pass unnoticed.
            QVERIFY(controls > 0);
        }
    }

    void mainWindowMenuOpensTheDialogs()
    {
        MainWindow w;
        // Program settings: closing the dialog applies the proxy.
        Data::instance()->settings()->setValue("Proxy", "Whatever");
        KorvelTest::whenModal([](QWidget *m) {
            QCOMPARE(m->metaObject()->className(), "SettingsProgram");
            m->close();
        });
        // Installed first, so the check after the trigger shows that closing from the menu
        // replaced it with no proxy.
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", 9));
        // Trigger returns only after the modal dialog has been closed by the callback above.
        w.action("Program Settings")->trigger();
        // A kind not used here is no proxy, and stays stored.
        QCOMPARE(QNetworkProxy::applicationProxy().type(), QNetworkProxy::NoProxy);
        QCOMPARE(Data::instance()->settings()->value("Proxy").toString(), QString("Whatever"));
        // Resets to a known kind so that later runs do not log the unknown-kind warning.
        Data::instance()->settings()->setValue("Proxy", "NoProxy");

        // Placemarks: saved after the editor closes, however it was closed.
        QSignalSpy saved(Data::instance(), &Data::pmChanged);
        KorvelTest::whenModal([](QWidget *m) {
            QCOMPARE(m->metaObject()->className(), "PMMain");
            // Adding a group gives the save something to write, and the window is then closed
            // directly rather than through a button.
            m->findChild<QAbstractButton *>("newGroup")->click();
            m->close();
        });
        w.action("Placemarks")->trigger();
        // Written on the map folder's drive: once that answered.
        QVERIFY(KorvelTest::waitFor([&] { return !saved.isEmpty(); }));
        // Exactly one save, however the editor was closed.
        QCOMPARE(saved.count(), 1);
        QFile file(Data::instance()->placemarksPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The new unnamed group must be the first record in the placemarks file.
        QVERIFY(file.readAll().startsWith("Unnamed|0|0|0|0\n"));
    }
};

KORVEL_TEST_MAIN(TestSettingsProgram)
#include "test_settingsprogram.moc"
