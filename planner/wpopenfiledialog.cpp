#include "planner/wpopenfiledialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <utility>

#include "core/data.h"
#include "core/drive/drivenotice.h"
#include "core/drive/drivework.h"
#include "core/drive/noticeroom.h"
#include "core/headerwidget.h"
#include "core/prompt/prompt.h"

WPOpenFileDialog::WPOpenFileDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("Open Flightplan..."));
    setWindowIcon(QIcon(QStringLiteral(":/fp_openmap.png")));
    setMinimumSize(600, 300);
    m_tree = new QTreeWidget;
    m_tree->setHeaderLabels({tr("Name"), tr("Date"), tr("Location"), tr("Waypoints")});
    m_tree->setSortingEnabled(true);
    m_tree->setRootIsDecorated(false);
    m_tree->setAnimated(true);
    m_tree->sortByColumn(1, Qt::AscendingOrder);
    m_tree->setColumnWidth(0, 160);
    m_tree->setColumnWidth(1, 140);
    m_tree->setColumnWidth(2, 160);
    // A plan folder on a pulled stick is said, not shown as no plans.
    m_missing = notFoundLabel(nullptr);
    const QString folder = Data::instance()->waypointPath();
    m_notice = new DriveNotice;
    m_notice->setFolders({folder});
    m_cancel = new QPushButton(tr("Cancel"));
    m_open = new QPushButton(tr("Open"));
    auto *row = new QHBoxLayout;
    row->addWidget(m_cancel);
    row->addStretch();
    row->addWidget(m_open);
    auto *layout = new QVBoxLayout(this);
    // Kept in advance: the lines move no plan of the list as they come and go.
    auto *room = new NoticeRoom(2);
    room->add(m_notice);
    room->add(m_missing);
    layout->addWidget(room);
    layout->addWidget(m_tree);
    layout->addLayout(row);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::close);
    connect(m_open, &QPushButton::clicked, this, &WPOpenFileDialog::okclicked);
    connect(m_tree, &QTreeWidget::doubleClicked, m_open, &QPushButton::click);
    setTabOrder(m_tree, m_open);
    setTabOrder(m_open, m_cancel);

    DriveWork::run(
        folder, this,
        [folder] {
            const bool there = QFileInfo(folder).isDir();
            return std::make_pair(there, there ? Data::instance()->flightPlanInfos() : QList<FlightPlanInfo>());
        },
        [this](const std::pair<bool, QList<FlightPlanInfo>> &listing) { listed(listing.first, listing.second); });
}

void WPOpenFileDialog::listed(bool folderThere, const QList<FlightPlanInfo> &plans)
{
    m_listing = false;
    m_tree->clear();
    if (!folderThere)
        m_missing->setText(Data::notFoundText({Data::instance()->waypointPath()}));
    m_missing->setVisible(!folderThere);
    m_plans = plans;
    for (const FlightPlanInfo &info : plans) {
        auto *item = new QTreeWidgetItem(m_tree);
        item->setText(0, info.name);
        item->setText(1, info.lastModified.toString(QStringLiteral("yyyy-MM-dd hh:mm")));
        item->setText(2, info.location);
        item->setText(3, QString::number(info.waypointCount));
    }
    // The row the list frames is the one Open takes: it starts selected.
    if (m_tree->topLevelItemCount() > 0)
        m_tree->setCurrentItem(m_tree->topLevelItem(0));
}

void WPOpenFileDialog::okclicked()
{
    QList<QTreeWidgetItem *> selected = m_tree->selectedItems();
    // A row framed but not highlighted (its selection cleared by Ctrl+click)
    // is still the one the operator points at.
    if (selected.isEmpty() && m_tree->currentItem())
        selected << m_tree->currentItem();
    if (selected.isEmpty()) {
        Prompt::message(this, QStringLiteral(":/icons/80/warning"), tr("Nothing selected!"),
                        tr("You have selected no flightplan for opening."), QMessageBox::Ok,
                        QMessageBox::Ok);
        return;
    }
    // The stick may have been pulled since the list was read: said so,
    // not taken for a plan without maps. A drive that does not answer says
    // so in the notice above the list.
    // One look at a time: a second OK while it waits does nothing.
    if (m_looking)
        return;
    m_looking = true;
    const QString folder = Data::instance()->waypointPath();
    const QString name = selected.first()->text(0);
    DriveWork::ask(
        folder, this, [folder] { return QFileInfo(folder).isDir(); },
        [this, name](std::optional<bool> there) {
            m_looking = false;
            if (!there)
                return;
            if (!*there) {
                listed(false, {});
                return;
            }
            m_name = name;
            accept();
        });
}
