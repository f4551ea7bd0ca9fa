#include "maps/acquisition/wpopenchoosemap.h"

#include <QFileInfo>
#include <QFont>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <optional>

#include "core/data.h"
#include "core/drive/drivework.h"
#include "core/headerwidget.h"
#include "core/listviewmod.h"
#include "core/sidebyside.h"
#include "maps/acquisition/mapinfopanel.h"

WPOpenChooseMap::WPOpenChooseMap(const QStringList &mapNames, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("Select Map..."));
    setWindowIcon(QIcon(QStringLiteral(":/ps_maps.png")));

    m_mapList = new ListViewMod;
    m_mapList->setFixedSize(300, 300);
    m_mapList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mapModel = new QStandardItemModel(this);
    for (const QString &name : mapNames)
        m_mapModel->appendRow(new QStandardItem(name));
    m_mapList->setModel(m_mapModel);
    m_details = new MapInfoPanel;
    m_details->setMinimumHeight(480);

    m_select = new QPushButton(tr("Select"));
    m_cancel = new QPushButton(tr("Cancel"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_cancel);
    buttons->addStretch();
    buttons->addWidget(m_select);

    auto *heading = new QLabel(tr("Select map:"));
    QFont big = heading->font();
    big.setBold(true);
    heading->setFont(big);
    // The details beside the list, or below it where the window is narrow;
    // what does not fit (a small screen) scrolls.
    auto *area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(new SideBySide(m_mapList, m_details));
    // The map folder on a pulled stick is said, not taken for a broken map.
    m_missing = notFoundLabel(this);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(m_missing);
    layout->addWidget(area, 1);
    layout->addLayout(buttons);

    // Row 0 starts selected; its details show once a row is picked.
    if (m_mapModel->rowCount() > 0)
        m_mapList->selectionModel()->select(m_mapModel->index(0, 0), QItemSelectionModel::Select);
    connect(m_mapList, &QAbstractItemView::clicked, this, &WPOpenChooseMap::changeLoadMapSelection);
    connect(m_mapList, &QAbstractItemView::activated, this, &WPOpenChooseMap::changeLoadMapSelection);
    connect(m_mapList, &QAbstractItemView::pressed, this, &WPOpenChooseMap::changeLoadMapSelection);
    connect(m_mapList, &ListViewMod::selection, this, &WPOpenChooseMap::changeLoadMapSelection);
    connect(m_mapList, &ListViewMod::doubleclicked, m_select, &QPushButton::click);
    connect(m_select, &QPushButton::clicked, this, &WPOpenChooseMap::openClicked);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    // Room for the preview and every detail without scrolling.
    resize(820, 600);
    setTabOrder(m_mapList, m_select);
    setTabOrder(m_select, m_cancel);
}

WPOpenChooseMap::~WPOpenChooseMap() = default;

void WPOpenChooseMap::changeLoadMapSelection(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    const QString name = m_mapModel->data(index, Qt::DisplayRole).toString();
    m_details->showStoredMap(name);
}

void WPOpenChooseMap::openClicked()
{
    const QModelIndexList rows = m_mapList->selectionModel()->selectedRows(0);
    // Nothing selected (no names, or the pick was cleared): nothing to open.
    if (rows.isEmpty())
        return;
    // The stick may have been pulled since the plan was read: said so, and
    // the list goes. A drive that does not answer leaves the dialog as it is.
    if (m_looking)
        return;  // a second click while the first looks
    m_looking = true;
    const QString folder = Data::instance()->mapPath();
    const QString name = m_mapModel->data(rows.first(), Qt::DisplayRole).toString();
    DriveWork::ask(
        folder, this, [folder] { return QFileInfo(folder).isDir(); },
        [this, folder, name](std::optional<bool> there) {
            m_looking = false;
            if (!there)
                return;
            if (!*there) {
                m_mapModel->clear();
                m_missing->setText(Data::notFoundText({folder}));
                m_missing->show();
                return;
            }
            m_chosenName = name;
            accept();
        });
}
