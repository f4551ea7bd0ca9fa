/*
 * Drives the placemark list dialog PMMain through its named child widgets and checks the results
 * in the placemark model that Data owns. Each test builds its own dialog, but all of them share
 * that one model, so init clears it before every test, and initTestCase first waits until Data has
 * read the stored placemarks. The side pages are checked by their stack index: 0 with nothing
 * current, 1 for a group, 2 for a point or polygon point, 3 for a polygon. Names are typed key by
 * key, so the dialog's validator and its edit handlers run as they would for a user.
 */
#include <QAbstractButton>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTreeView>
#include <QtTest>

#include "core/data.h"
#include "core/placemarks.h"
#include "maps/acquisition/pmmain.h"
#include "support/testkit.h"

namespace {

// The model belongs to the Data singleton, so every dialog in these tests works on the same one.
QStandardItemModel *model() { return Data::instance()->placemarkModel(); }

void click(PMMain &d, const char *name) { d.findChild<QAbstractButton *>(name)->click(); }
// Finds the only QStackedWidget in the dialog; the tests read 0, 1, 2 or 3 for nothing, group,
// point and polygon.
int sidePage(PMMain &d) { return d.findChild<QStackedWidget *>()->currentIndex(); }
QLineEdit *edit(PMMain &d, const char *name) { return d.findChild<QLineEdit *>(name); }

void select(PMMain &d, QStandardItem *item)
{
    auto *tree = d.findChild<QTreeView *>("tree");
    // Clearing first leaves the given item as the only selection, so it becomes the dialog's
    // current item.
    tree->selectionModel()->clearSelection();
    tree->selectionModel()->select(item->index(), QItemSelectionModel::Select);
}

// Replaces the edit's text the way typing does.
void retype(QLineEdit *e, const QString &text)
{
    // Select all and Backspace, then key clicks, so the validator and edit signals see each key;
    // with empty text only the Backspace is sent.
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Backspace);
    QTest::keyClicks(e, text);
}

}  // namespace

class TestPMMain : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Creates the map folder first, so Data has a folder to read from and save into.
        QDir().mkpath(Data::instance()->mapPath());
        // Waits for Data's own read of the stored placemarks before any test clears and fills the
        // model.
        QTRY_VERIFY_WITH_TIMEOUT(Data::instance()->placemarksRead(), KorvelTest::kWaitMs);
    }
    void init() { model()->clear(); }

    void buildAGroupWithPointAndPolygon()
    {
        PMMain d;
        d.show();
        QCOMPARE(d.windowTitle(), QString("Placemark List"));
        QCOMPARE(sidePage(d), 0);

        click(d, "newGroup");
        QCOMPARE(model()->rowCount(), 1);
        QStandardItem *group = model()->item(0);
        QCOMPARE(group->text(), QString("Unnamed"));
        // Kinds seen in these tests: 0 group, 1 point, 2 polygon, 3 polygon point.
        QCOMPARE(group->data(Placemarks::KindRole).toInt(), 0);
        // The tree does not edit names; they change only through the side page's edits.
        QVERIFY(!group->isEditable());
        QCOMPARE(sidePage(d), 1);
        // The item shows "Unnamed", but the edit stays empty: that is the display text for a group
        // with no name.
        QCOMPARE(edit(d, "groupName")->text(), QString());
        retype(edit(d, "groupName"), "Field A");
        QCOMPARE(group->text(), QString("Field A"));

        click(d, "addPoint");
        QCOMPARE(group->rowCount(), 1);
        QStandardItem *point = group->child(0);
        QCOMPARE(point->data(Placemarks::KindRole).toInt(), 1);
        QCOMPARE(sidePage(d), 2);
        QCOMPARE(point->data(Placemarks::LonRole).toDouble(), 0.0);
        QCOMPARE(point->data(Placemarks::LatRole).toDouble(), 0.0);
        retype(edit(d, "pointName"), "Tower");
        // Ten decimals go in and come back exactly, both in the model and in the saved file.
        d.findChild<QDoubleSpinBox *>("longitude")->setValue(11.5750021234);
        d.findChild<QDoubleSpinBox *>("latitude")->setValue(48.1371719876);
        QCOMPARE(point->text(), QString("Tower"));
        QCOMPARE(point->data(Placemarks::LonRole).toDouble(), 11.5750021234);
        QCOMPARE(point->data(Placemarks::LatRole).toDouble(), 48.1371719876);

        // Adding needs a group: on a point the buttons do nothing.
        click(d, "addPolygon");
        QCOMPARE(group->rowCount(), 1);

        // Adding the point made it current; selecting the group again lets addPolygon act.
        select(d, group);
        click(d, "addPolygon");
        QStandardItem *polygon = group->child(1);
        QCOMPARE(polygon->data(Placemarks::KindRole).toInt(), 2);
        QCOMPARE(sidePage(d), 3);
        // The label follows the point count before each add: 0 None, 1 Single point, 2 Line, 3 or
        // more Area; the polygon is reselected each round because adding moves to the point page.
        const QStringList types = {"None", "Single point", "Line", "Area", "Area"};
        for (int i = 0; i < types.size(); ++i) {
            select(d, polygon);
            QCOMPARE(d.findChild<QLabel *>("polygonType")->text(), types.at(i));
            click(d, "addPolyPoint");
            QCOMPARE(sidePage(d), 2);
            QCOMPARE(polygon->child(i)->data(Placemarks::KindRole).toInt(), 3);
        }

        // Saved by Data: the point's parent path is the group's name.
        QString failure = QStringLiteral("not told");
        // The callback gets the failure text, with empty meaning success; starting from a
        // non-empty text lets the wait tell that the callback ran.
        Data::instance()->savePlacemarks(this, [&failure](const QString &f) { failure = f; });
        QVERIFY(KorvelTest::waitFor([&] { return failure.isEmpty(); }));
        QFile f(Data::instance()->placemarksPath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        QCOMPARE(lines.at(0), QByteArray("Field A|0|0|0|0"));
        QCOMPARE(lines.at(1), QByteArray("Tower|1|11.5750021234|48.1371719876|Field A"));
        QCOMPARE(lines.at(3), QByteArray("Unnamed|3|0|0|Field A - Unnamed"));
    }

    void renameToEmptyShowsUnnamed()
    {
        PMMain d;
        d.show();
        click(d, "newGroup");
        retype(edit(d, "groupName"), "X");
        // Clearing the name shows "Unnamed" in the tree, yet reselecting the group after moving
        // away shows an empty edit.
        retype(edit(d, "groupName"), "");
        QCOMPARE(model()->item(0)->text(), QString("Unnamed"));
        click(d, "newGroup");
        select(d, model()->item(0));
        QCOMPARE(edit(d, "groupName")->text(), QString());
    }

    void namesCannotBreakTheFile_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        // The validator drops the bar while it is typed, so "a|b" is stored as "ab".
        QTest::newRow("bar") << "a|b" << "ab";  // refused while typing
        QTest::newRow("plain") << "North-East 2" << "North-East 2";
    }
    void namesCannotBreakTheFile()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        PMMain d;
        d.show();
        click(d, "newGroup");
        retype(edit(d, "groupName"), typed);
        QCOMPARE(model()->item(0)->text(), stored);
    }

    void cleanName()
    {
        // A bar becomes U+00A6, and each line break becomes one blank, whether CR, LF, CRLF or
        // U+2028; "one\r\ntwo" gives "one two".
        QCOMPARE(PMMain::cleanName("a|b"), QString("a") + QChar(0x00A6) + "b");
        QCOMPARE(PMMain::cleanName("one\r\ntwo\nthree\rfour"), QString("one two three four"));
        QCOMPARE(PMMain::cleanName(QString("x") + QChar(0x2028) + "y"), QString("x y"));
        // Set from outside the typing path (a paste bypassing the validator).
        PMMain d;
        d.show();
        click(d, "newGroup");
        // Calling the slot directly skips the validator, so cleanName alone acts: the trailing
        // newline becomes a trailing blank.
        d.groupNameChanged("bad|name\n");
        QCOMPARE(model()->item(0)->text(), QString("bad") + QChar(0x00A6) + "name ");
    }

    void deleteAsksAndTakesChildren()
    {
        PMMain d;
        d.show();
        click(d, "newGroup");
        click(d, "addPolygon");
        click(d, "addPolyPoint");
        click(d, "newGroup");
        QCOMPARE(model()->rowCount(), 2);

        // Selects the polygon point: the first group's polygon's only child.
        select(d, model()->item(0)->child(0)->child(0));
        // Answers message boxes with the queued buttons and records each request; answering No
        // must keep the point.
        KorvelTest::PromptScript script;
        script.button(QMessageBox::No);
        click(d, "deletePoint");
        QCOMPARE(script.requests().at(0).text,
                 QString("Are you sure you want to delete the polygon point?"));
        QCOMPARE(script.requests().at(0).title, QString("Confirm deletion"));
        QCOMPARE(script.requests().at(0).defaultButton, QMessageBox::No);
        QCOMPARE(model()->item(0)->child(0)->rowCount(), 1);

        select(d, model()->item(0));
        script.button(QMessageBox::Yes);
        // Yes deletes the group along with its polygon and point, and with no current item the
        // side page goes back to 0.
        click(d, "deleteGroup");
        QCOMPARE(script.requests().at(1).text, QString("Are you sure you want to delete the group?"));
        QCOMPARE(model()->rowCount(), 1);
        QCOMPARE(sidePage(d), 0);
        // Nothing current any more: a further delete asks nothing.
        click(d, "deleteGroup");
        QCOMPARE(script.requests().size(), 2);
    }

    void addPointFocusesTheNewName_data()
    {
        QTest::addColumn<QByteArray>("parentButton");
        QTest::addColumn<QByteArray>("addButton");
        // An empty parent button adds the points straight into the group.
        QTest::newRow("group") << QByteArray() << QByteArray("addPoint");
        QTest::newRow("polygon") << QByteArray("addPolygon") << QByteArray("addPolyPoint");
    }
    void addPointFocusesTheNewName()
    {
        QFETCH(QByteArray, parentButton);
        QFETCH(QByteArray, addButton);
        PMMain d;
        d.show();
        // Focus checks need the window active; mouseClick, unlike click(), moves focus as a real
        // press would.
        QApplication::setActiveWindow(&d);
        QVERIFY(QTest::qWaitForWindowActive(&d));
        auto press = [&d](const char *name) {
            QTest::mouseClick(d.findChild<QAbstractButton *>(name), Qt::LeftButton);
        };
        press("newGroup");
        if (!parentButton.isEmpty())
            press(parentButton.constData());
        QStandardItem *parent = model()->item(0);
        if (!parentButton.isEmpty())
            parent = parent->child(0);
        press(addButton.constData());
        {
            // The point page remembers its Delete button from here on.
            KorvelTest::PromptScript script;
            script.button(QMessageBox::No);
            press("deletePoint");
            // No keeps the first point, so the second add below leaves the parent with two
            // children.
            QCOMPARE(script.requests().size(), 1);
        }
        select(d, parent);
        press(addButton.constData());
        QCOMPARE(parent->rowCount(), 2);
        // After an add, the new point's name edit has the focus.
        QCOMPARE(QApplication::focusWidget(), edit(d, "pointName"));

        // Typed straight away, a blank is part of the name and deletes nothing.
        KorvelTest::PromptScript script;
        // Typed into the focused widget; an empty request list shows that no delete prompt was
        // opened while typing.
        QTest::keyClicks(QApplication::focusWidget(), "Mast 2");
        QVERIFY(script.requests().isEmpty());
        QCOMPARE(parent->rowCount(), 2);
        QCOMPARE(parent->child(1)->text(), QString("Mast 2"));
    }

    void newGroupAndPolygonFocusTheirName()
    {
        PMMain d;
        d.show();
        QApplication::setActiveWindow(&d);
        QVERIFY(QTest::qWaitForWindowActive(&d));
        // Records any prompt; adding and naming a group and a polygon must open none.
        KorvelTest::PromptScript script;
        QTest::mouseClick(d.findChild<QAbstractButton *>("newGroup"), Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), edit(d, "groupName"));
        QTest::keyClicks(QApplication::focusWidget(), "Site A");
        QCOMPARE(model()->rowCount(), 1);
        QCOMPARE(model()->item(0)->text(), QString("Site A"));
        QTest::mouseClick(d.findChild<QAbstractButton *>("addPolygon"), Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), edit(d, "polygonName"));
        QTest::keyClicks(QApplication::focusWidget(), "Roof 1");
        QCOMPARE(model()->item(0)->rowCount(), 1);
        QCOMPARE(model()->item(0)->child(0)->text(), QString("Roof 1"));
        QVERIFY(script.requests().isEmpty());
    }

    void escapeDoesNotClose()
    {
        PMMain d;
        d.show();
        // Neither Escape nor Return closes the dialog; only the close button below does.
        QTest::keyClick(&d, Qt::Key_Escape);
        QVERIFY(d.isVisible());
        QTest::keyClick(&d, Qt::Key_Return);
        QVERIFY(d.isVisible());
        // No group was added, so Return triggered no button either.
        QCOMPARE(model()->rowCount(), 0);  // Return pressed no button
        click(d, "close");
        QVERIFY(!d.isVisible());
    }
};

KORVEL_TEST_MAIN(TestPMMain)
#include "test_pmmain.moc"
