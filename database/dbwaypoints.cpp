/*
 * Shows one flight plan and acts on it. setData fills the rows, setFile may give the plan's stored
 * path, and planFile falls back to building that path from the name. Delete and rename go through
 * the shared page helpers with the in-use check; their callbacks update the recent list, the page
 * and the signals. Export first waits for ZPXExportDialog to fill its lists, then asks on the
 * drive's thread which maps belong to the plan, asks the user about them, and only then runs the
 * dialog. m_exporting and the wait line cover that whole wait.
 */
#include "database/dbwaypoints.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

#include "core/data.h"
#include "core/drive/drivework.h"
#include "core/drive/noticeroom.h"
#include "core/headerwidget.h"
#include "core/prompt/prompt.h"
#include "core/waitline.h"
#include "database/dbpageparts.h"
#include "database/zpx/zpxexportdialog.h"
#include "maps/acquisition/wpopenchoosemap.h"

DBWaypoints::DBWaypoints(QWidget *parent) : QWidget(parent)
{
    qDebug() << "[DBWaypoints] Constructor";
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new HeaderWidget(tr("Flightplan"), this, true));
    m_rename = DBPage::pushButton(this, tr("Rename"), tr("Rename flightplan..."));
    m_delete = DBPage::pushButton(this, tr("Delete..."), tr("Delete flightplan..."));
    m_name = DBPage::addNameRow(layout, this, tr("<b>Name: </b>"), QStringLiteral("0"),
                                {m_rename, m_delete});
    m_location = DBPage::addValueRow(layout, this, tr("Location: "));
    m_date = DBPage::addValueRow(layout, this, tr("Date: "));
    m_count = DBPage::addValueRow(layout, this, tr("Number of waypoints: "));
    m_wait = new WaitLine(this);
    // Kept in advance: the line moves no row or button as it comes and goes.
    auto *room = new NoticeRoom(2, this);
    room->add(m_wait);
    layout->addWidget(room);
    layout->addStretch();
    layout->addWidget(new HeaderWidget(tr("Options"), this, true));
    QToolBar *bar = DBPage::optionsBar(this);
    m_open = DBPage::addTool(bar, tr("Open flightplan"), QStringLiteral(":/loadWP.png"),
                             tr("Open flightplan for editing, starting and so forth."));
    m_export = DBPage::addTool(bar, tr("Export to ZPX..."), QStringLiteral(":/zpx_export.png"),
                               tr("Export flightplan to an ZPX file"));
    layout->addWidget(bar);
    connect(m_delete, &QPushButton::clicked, this, &DBWaypoints::deleteClicked);
    connect(m_rename, &QPushButton::clicked, this, &DBWaypoints::renameClicked);
    connect(m_open, &QToolButton::clicked, this, &DBWaypoints::openFlightPlanClicked);
    connect(m_export, &QToolButton::clicked, this, &DBWaypoints::exportToZPX);
}

void DBWaypoints::setData(const QString &name, const QString &location, const QString &date,
                          const QString &count)
{
    qDebug().noquote() << "[DBWaypoints] setData " + name + ' ' + location + ' ' + date + ' '
            + count;
    // Compared before the label changes, so showing the same name again keeps a path already set.
    if (name != m_name->text())
        m_path.clear();  // another plan: its file is set after
    m_name->setText(name);
    m_location->setText(location);
    m_date->setText(date);
    m_count->setText(count);
}

QString DBWaypoints::name() const
{
    return m_name->text();
}

QString DBWaypoints::planFile(const QString &name) const
{
    // Without a path from the listing, the file is built as name plus .zfp under the waypoint
    // folder.
    if (!m_path.isEmpty())
        return m_path;
    return DBPage::storedPath(Data::instance()->waypointPath(), name, QStringLiteral(".zfp"));
}

void DBWaypoints::deleteClicked()
{
    qDebug() << "[DBWaypoints] deleteClicked";
    const QString name = m_name->text();
    Data *data = Data::instance();
    const DBPage::DeleteTexts texts{
        tr("Can't delete flightplan"),
        tr("The flightplan cannot be deleted because it is  still in use. Please close all "
           "windows, which are using this flightplan"),
        tr("Are you sure you want to delete this flightplan from your database?"),
        tr("This flightplan couldn't be deleted! Make sure, that flightplan isn't open through "
           "another application or that you have the rights to delete this flightplan.")};
    DBPage::deleteFile(this, tr("The flight plan \"%1\"").arg(name), data->isOpen(OpenKind::FlightPlan, name),
                       planFile(name), texts, [this, name] {
                           Data *data = Data::instance();
                           // Read again on the maps' drive's thread: that
                           // drive may hang while this one answered.
                           data->refreshMapIndex();
                           data->removeRecent(OpenKind::FlightPlan, name);
                           emit wpRemoved(name);
                       });
}

void DBWaypoints::renameClicked()
{
    qDebug() << "[DBWaypoints] renameClicked";
    const QString oldName = m_name->text();
    Data *data = Data::instance();
    const DBPage::RenameTexts texts{
        tr("Can't rename flightplan"),
        tr("The flightplan cannot be renamed because it is still in use. Please close the "
           "windows which are using it."),
        tr("Can't rename flightplan"),
        tr("The flightplan can't' be renamed. Please check, if the name already exists or if you "
           "have the access rights to rename it.")};
    DBPage::renameFile(this, tr("The flight plan \"%1\"").arg(oldName), data->isOpen(OpenKind::FlightPlan, oldName),
                       oldName, planFile(oldName),
                       QStringLiteral(".zfp"), texts,
                       [this, oldName](const QString &newName, const QString &newPath) {
                           // Told late, the page may show another plan by now.
                           if (m_name->text() == oldName) {
                               // m_path is replaced only when it was set; when it is empty,
                               // planFile rebuilds the path from the new name.
                               if (!m_path.isEmpty())
                                   m_path = newPath;
                               m_name->setText(newName);
                           }
                           // The signal and the recent list are updated even when the page has
                           // moved on, since the rename took place on the drive either way.
                           emit wpRenamed(oldName, newName);
                           Data::instance()->renameRecent(OpenKind::FlightPlan, oldName, newName);
                       });
}

void DBWaypoints::openFlightPlanClicked()
{
    qDebug() << "[DBWaypoints] openFlightPlanClicked";
    emit openFlightPlan(m_name->text());
}

void DBWaypoints::exportToZPX()
{
    // One export at a time: a second click while the drive is looked at
    // would ask the same questions twice.
    if (m_exporting)
        return;
    // Cleared only by the scope guard in exportWithMaps, so every path out of an export must reach
    // that method.
    m_exporting = true;
    const QString name = m_name->text();
    // Its lists come on their drives' threads; the maps of the plan are
    // asked only once it is known which workspace folders are there.
    auto *dialog = new ZPXExportDialog(this);
    // An already filled dialog skips the wait line and goes straight on.
    if (dialog->isFilled()) {
        exportListed(name, dialog);
        return;
    }
    m_wait->waits(tr("The export of \"%1\" waits for the drive.").arg(name));
    // The connection is held in a shared pointer so the slot can disconnect itself on the first
    // filled signal. A second signal would otherwise start the map lookup again.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(dialog, &ZPXExportDialog::filled, this, [this, name, dialog, connection] {
        disconnect(*connection);
        exportListed(name, dialog);
    });
}

void DBWaypoints::exportListed(const QString &name, ZPXExportDialog *dialog)
{
    // With a workspace folder gone (a pulled stick) the maps cannot be
    // looked at: the dialog says what is missing before anything is asked.
    if (!dialog->missingFolders().isEmpty()) {
        // late is read from the wait line before exportWithMaps clears it. With an empty map list,
        // no map question is asked.
        exportWithMaps(name, dialog, {}, m_wait->isWaiting());
        return;
    }
    auto late = std::make_shared<bool>(false);
    // The dialog is the context of this work. The last callback puts up the wait line; once it has
    // run, the result callback sees isWaiting() and marks the questions as late.
    DriveWork::run(
        Data::instance()->waypointPath(), dialog,
        [name] { return Data::instance()->mapsOfFlightPlan(name); },
        [this, name, dialog](const QStringList &maps) {
            const bool late = m_wait->isWaiting();
            // With no map, the wait line is cleared before the hint box, which has no parent. The
            // export then goes on with the plan alone.
            if (maps.isEmpty()) {
                m_wait->clear();
                askAbout(nullptr, name, late, QStringLiteral(":/icons/80/info"), tr("No map found"),
                         tr("Hint: For this flightplan, there is no map available."), QMessageBox::Ok,
                         QMessageBox::Ok);
            }
            exportWithMaps(name, dialog, maps, late);
        },
        [this, name] { m_wait->waits(tr("The export of \"%1\" waits for the drive.").arg(name)); });
}

// Collects the box's settings into one Prompt request and returns Prompt::ask's answer; parent may
// be null.
int DBWaypoints::askAbout(QWidget *parent, const QString &name, bool late, const QString &icon, const QString &title,
                          const QString &text, QMessageBox::StandardButtons buttons,
                          QMessageBox::StandardButton byDefault)
{
    Prompt::Request rq;
    rq.parent = parent;
    rq.iconPath = icon;
    rq.title = title;
    rq.text = text;
    rq.buttons = buttons;
    rq.defaultButton = byDefault;
    // Asked long after the click, perhaps over another page.
    if (late)
        rq.informativeText = tr("About the export of the flight plan \"%1\", whose drive has answered now.").arg(name);
    return Prompt::ask(rq);
}

void DBWaypoints::exportWithMaps(const QString &name, ZPXExportDialog *dialog, const QStringList &maps, bool late)
{
    m_wait->clear();
    // The dialog is deleted on every return from here, including when the map chooser is rejected.
    std::unique_ptr<ZPXExportDialog> owned(dialog);
    // Lets a new export start once this one ends, however it ends.
    auto done = qScopeGuard([this] { m_exporting = false; });
    QString map;
    // One map: the user is asked yes or no about that map. Several maps: the user is asked whether
    // to add one, then picks it in WPOpenChooseMap, and rejecting the chooser ends the export
    // without the dialog. No map: nothing is asked.
    if (maps.size() == 1) {
        if (askAbout(this, name, late, QStringLiteral(":/icons/80/question"), tr("Map export"),
                     tr("Do you want to export the map \"%1\" with your flightplan?").arg(maps.first()),
                     QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
            == QMessageBox::Yes)
            map = maps.first();
    } else if (maps.size() > 1
               && askAbout(this, name, late, QStringLiteral(":/icons/80/question"), tr("Map exporting?"),
                           tr("Do you want to export a map with your flightplan?\n\nMore "
                              "than one map was found for your selected flightplan."),
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
                      == QMessageBox::Yes) {
        WPOpenChooseMap chooser(maps, this);
        if (chooser.exec() != QDialog::Accepted)
            return;
        map = chooser.getMapName();
    }
    dialog->selectItem(ZPXExportDialog::FlightPlanItem, name);
    if (!map.isEmpty())
        dialog->selectItem(ZPXExportDialog::MapItem, map);
    // The plan, and the map when one was chosen, are preselected. updateDB is emitted after the
    // dialog closes, whatever its result.
    dialog->exec();
    emit updateDB();
}
