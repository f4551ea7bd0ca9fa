/*
 * A detail page for one stored map: its name, source, size in metres, centre coordinates and a
 * preview image, with buttons to rename or delete it, start a flightplan on it and export it to
 * ZPX. setFile gives the page its name and path, and setMapData and setMap fill in the rest
 * separately. So a caller must send all three for a new map, or fields from the previous one stay
 * shown. Rename and delete go through the shared DBPage helpers and report back through the
 * mapRenamed and mapDeleted signals.
 */
#include "database/dbmaps.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/data.h"
#include "core/drive/noticeroom.h"
#include "core/headerwidget.h"
#include "core/prompt/prompt.h"
#include "database/dbpageparts.h"
#include "database/zpx/zpxexportdialog.h"

DBMaps::DBMaps(QWidget *parent) : QWidget(parent)
{
    qDebug() << "[DBMaps] Constructor";
    auto *outer = new QHBoxLayout(this);
    auto *info = new QVBoxLayout;
    info->addWidget(new HeaderWidget(tr("Map"), this, true));
    m_rename = DBPage::pushButton(this, tr("Rename..."), tr("Rename map..."));
    m_delete = DBPage::pushButton(this, tr("Delete"), tr("Delete map..."));
    // m_values slots follow setMapData, not screen order: 0 name, 1 source, 2 longitude, 3
    // latitude, 4 width, 5 height.
    m_values[0] = DBPage::addNameRow(info, this, tr("<b>Name:</b>"), QStringLiteral("-"),
                                     {m_rename, m_delete});
    // Kept in advance: the line moves no row or button as it comes and goes.
    auto *room = new NoticeRoom(2, this);
    room->add(new WaitLine);
    info->addWidget(room);
    m_values[1] = DBPage::addValueRow(info, this, tr("Source:"));
    info->addSpacing(10);
    info->addWidget(new HeaderWidget(tr("Size"), this, true));
    m_values[4] = DBPage::addValueRow(info, this, tr("Width:"));
    m_values[5] = DBPage::addValueRow(info, this, tr("Height:"));
    info->addSpacing(10);
    info->addWidget(new HeaderWidget(tr("GPS"), this, true));
    m_values[2] = DBPage::addValueRow(info, this, tr("Longitude:"));
    m_values[3] = DBPage::addValueRow(info, this, tr("Latitiude:"));
    info->addStretch();
    info->addWidget(new HeaderWidget(tr("Options"), this, true));
    QToolBar *bar = DBPage::optionsBar(this);
    m_newFP = DBPage::addTool(bar, tr("Create new flightplan"), QStringLiteral(":/newWP.png"),
                              tr("Create a new flightplan with this map"));
    m_export = DBPage::addTool(bar, tr("Export to ZPX..."), QStringLiteral(":/zpx_export.png"),
                               tr("Export map to an ZPX file"));
    info->addWidget(bar);
    outer->addLayout(info);
    m_preview = new QLabel(QStringLiteral("-"), this);
    outer->addWidget(m_preview, 0, Qt::AlignTop);
    connect(m_delete, &QPushButton::clicked, this, &DBMaps::deleteClicked);
    connect(m_rename, &QPushButton::clicked, this, &DBMaps::renameClicked);
    connect(m_newFP, &QToolButton::clicked, this, &DBMaps::newFPClicked);
    connect(m_export, &QToolButton::clicked, this, &DBMaps::exportToZPX);
}

// Only the name label and path change here; source, size, coordinates and preview keep whatever
// was last set until setMapData and setMap are called.
void DBMaps::setFile(const QString &name, const QString &path)
{
    m_values[0]->setText(name);
    m_path = path;
}

// The name is read back from the label, so delete and rename act on whatever setFile or the last
// rename put there.
QString DBMaps::name() const
{
    return m_values[0]->text();
}

void DBMaps::setMap(const QImage &image)
{
    qDebug() << "[DBMaps] setMap";
    m_preview->setPixmap(QPixmap::fromImage(image));
}

void DBMaps::setMapData(const MapDescription &record)
{
    // The name stays the selected file's; a short record shows "-" for
    // every missing value.
    auto field = [&record](MapDescription::Field f, const QString &unit) {
        // With Width present and fieldText giving "1200", the row reads "1200m"; with Width absent
        // it reads "-".
        return record.has(f) ? record.fieldText(f) + unit : QStringLiteral("-");
    };
    m_values[1]->setText(field(MapDescription::Source, QString()));
    m_values[2]->setText(field(MapDescription::CentreLon, QStringLiteral("\u00b0")));
    m_values[3]->setText(field(MapDescription::CentreLat, QStringLiteral("\u00b0")));
    m_values[4]->setText(field(MapDescription::Width, QStringLiteral("m")));
    m_values[5]->setText(field(MapDescription::Height, QStringLiteral("m")));
}

void DBMaps::deleteClicked()
{
    qDebug() << "[DBMaps] deleteClicked";
    const QString name = this->name();
    Data *data = Data::instance();
    const DBPage::DeleteTexts texts{
        tr("Can't delete Map"),
        tr("The Map cannot be deleted because it is  still in use. Please close all windows, "
           "which are using this map"),
        tr("Are you sure you want to delete this map from your database?"),
        tr("This map couldn't be deleted! Make sure, that map is not opened through another "
           "application or that you have the rights to delete this mapfile.")};
    // The open check is made once, at click time. The lambda captures the name then too, so a
    // later setFile does not change which name is dropped from the recents or announced through
    // mapDeleted.
    DBPage::deleteFile(this, tr("The map \"%1\"").arg(name), data->isOpen(OpenKind::Map, name), m_path, texts,
                       [this, name] {
                           Data *data = Data::instance();
                           // Read again on the maps' drive's thread: that
                           // drive may hang while this one answered.
                           data->refreshMapIndex();
                           data->removeRecent(OpenKind::Map, name);
                           emit mapDeleted(name);
                       });
}

void DBMaps::renameClicked()
{
    qDebug() << "[DBMaps] renameClicked";
    const QString oldName = name();
    Data *data = Data::instance();
    const DBPage::RenameTexts texts{
        tr("Can't rename Map"),
        tr("The Map cannot be renamed because it is still in use. Please close all windows, "
           "which are using this map."),
        tr("Can't rename map"),
        tr("The Map can't be renamed. Please check, if the name already exists or if you have "
           "the access rights to rename it.")};
    // The path at click time is kept so the callback can tell whether the page still shows this
    // map when the rename completes.
    const QString oldPath = m_path;
    DBPage::renameFile(this, tr("The map \"%1\"").arg(oldName), data->isOpen(OpenKind::Map, oldName), oldName,
                       m_path, QStringLiteral(".jpg"), texts,
                       [this, oldName, oldPath](const QString &newName, const QString &newPath) {
                           // Told late, the page may show another map by now.
                           if (m_path == oldPath) {
                               m_path = newPath;
                               m_values[0]->setText(newName);
                           }
                           // Emitted even when the page has moved to another map, so the tree and
                           // the recent list still follow the rename.
                           emit mapRenamed(oldName, newName);
                           Data::instance()->renameRecent(OpenKind::Map, oldName, newName);
                       });
}

void DBMaps::newFPClicked()
{
    qDebug() << "[DBMaps] newFPClicked";
    // The path set by setFile, with the platform's separators.
    emit openMap(QDir::toNativeSeparators(m_path));
}

void DBMaps::exportToZPX()
{
    ZPXExportDialog dialog;
    dialog.selectItem(ZPXExportDialog::MapItem, name());
    dialog.exec();
    // Emitted once the modal dialog returns, whatever its result, so the database lists again
    // after any export.
    emit updateDB();
}
