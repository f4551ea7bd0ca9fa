/*
 * Shows the side panel beside a thermal image: a histogram and the raw header in the upper tabs,
 * the placed points and measured areas in the lower ones. Each point row in the tree carries an id
 * spin box and an orientation combo box. These are held in two lists indexed by row and kept in
 * step with the tree's rows, and the id last accepted for a row is stored in that row's user data.
 * Edits in the boxes go out as signals carrying the point's id, and the measurement type read by
 * fillHeader decides how every value is written.
 */
#include "thermal/editor/thright.h"

#include <QComboBox>
#include <QDebug>
#include <QKeyEvent>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "thermal/araheader.h"
#include "thermal/editor/thrawdataview.h"
#include "thermal/thermalrenderer.h"
#include "thermal/view/thhistogramm.h"

namespace {
// Column indices of the points tree, in the order of its header labels.
enum PointColumn { TypeColumn, IdColumn, ValueColumn, OrientationColumn };
// The upper id bound the spin boxes start with; a larger id widens the range of every box.
const int kDefaultIdMax = 100;
}  // namespace

THRight::THRight(QWidget *parent) : QWidget(parent)
{
    qDebug() << "[THRight] Constructor";
    m_histogram = new THHistogramm(this);
    m_rawView = new THRawDataView(this);
    m_upperTabs = new QTabWidget;
    m_upperTabs->addTab(m_histogram, tr("Histogramm"));
    m_upperTabs->addTab(m_rawView, tr("Image Info"));
    m_upperTabs->setTabsClosable(false);
    m_upperTabs->setTabPosition(QTabWidget::East);

    m_points = new QTreeWidget;
    m_points->setRootIsDecorated(false);
    m_points->setHeaderLabels({tr("Type"), tr("ID"), tr("Value"), tr("Orientation")});
    m_areas = new QTreeWidget;
    m_areas->setRootIsDecorated(false);
    m_areas->setHeaderLabels({tr("Area"), tr("Minimal Value"), tr("Max Value"), tr("Average")});
    m_lowerTabs = new QTabWidget;
    m_lowerTabs->addTab(m_points, tr("Points"));
    m_lowerTabs->addTab(m_areas, tr("Area"));
    m_lowerTabs->setTabsClosable(false);
    m_lowerTabs->setTabPosition(QTabWidget::East);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);  // both lists on a small screen
    layout->addWidget(m_upperTabs);
    layout->addWidget(m_lowerTabs);
    // The QPoint overload is named explicitly because setMinMaxValue has more than one.
    connect(this, &THRight::updateMinMax, m_histogram,
            qOverload<QPoint>(&THHistogramm::setMinMaxValue));
}

QString THRight::valueText(double value) const
{
    // Raw counts keep their fraction here: an area's mean is no whole count.
    if (m_type == 1 || m_type == 2)
        return ThermalRenderer::valueText(value, m_type);
    // Other types print up to six significant digits, e.g. 1234.5678 becomes 1234.57.
    return QString::number(value, 'g', 6);
}

void THRight::fillHistogram(const QByteArray &rawdata, QPoint minmax)
{
    qDebug() << "[THRight] fillHistogram";
    m_histogram->setData(rawdata, double(minmax.x()), double(minmax.y()));
}

int THRight::fillHeader(const QByteArray &header)
{
    qDebug().noquote() << QStringLiteral("[THRight] fillHeader %1").arg(header.size());
    // A short block reads as padded with zeros (AraHeader), so type 0.
    m_type = AraHeader(header).measurementType();
    // The histogram gets the same type, so both write values alike; the caller also gets it back.
    m_histogram->setMeasurementType(m_type);
    m_rawView->setRawHeader(header);
    return m_type;
}

void THRight::setMeasurementType(uint type)
{
    // Unlike fillHeader, this leaves the raw header view as it is.
    m_type = int(type);
    m_histogram->setMeasurementType(m_type);
}

bool THRight::isPointRow(int row) const
{
    QTreeWidgetItem *item = m_points->topLevelItem(row);
    // A row counts as a point row only once newPointAdded has set its type text, which happens
    // after its boxes are wired; a missing row gives false.
    return item && item->text(TypeColumn) == QLatin1String("Point");
}

int THRight::rowOfId(int id) const
{
    // Returns the first point row whose box shows id, or -1. It reads the box, not the stored user
    // data; the two differ only inside idChanged.
    for (int row = 0; row < m_idBoxes.size(); ++row)
        if (isPointRow(row) && m_idBoxes[row]->value() == id)
            return row;
    return -1;
}

void THRight::growIdRange(int id)
{
    // Ids past 100 would be clamped by the boxes and shown wrong.
    if (id <= kDefaultIdMax)
        return;
    // Only raises maxima: id 150 lifts every box below 150 to a maximum of 150 and leaves a box
    // already at 200 alone.
    for (QSpinBox *box : qAsConst(m_idBoxes))
        if (box->maximum() < id)
            box->setMaximum(id);
}

void THRight::newPointAdded(int id, QPointF, double value, int orient)
{
    auto *row = new QTreeWidgetItem;
    // The row must be in the tree before setItemWidget can place the boxes on it.
    m_points->addTopLevelItem(row);
    // The id kept here is the last one accepted; idChanged reads it as the old id.
    row->setData(TypeColumn, Qt::UserRole, id);

    auto *orientBox = new QComboBox;
    connect(orientBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &THRight::orientationChanged);
    m_points->setItemWidget(row, OrientationColumn, orientBox);
    // Filling the box and setting its index emit currentIndexChanged, but orientationChanged finds
    // nothing yet, because the box joins m_orientBoxes and the row gets its Point text only at the
    // end.
    orientBox->addItems({tr("Top"), tr("Top-Right"), tr("Right"), tr("Bottom-Right"), tr("Bottom"),
                         tr("Bottom-Left"), tr("Left"), tr("Top-Left")});
    orientBox->setCurrentIndex(orient);

    auto *idBox = new QSpinBox;
    connect(idBox, &QSpinBox::editingFinished, this, &THRight::idChanged);
    m_points->setItemWidget(row, IdColumn, idBox);
    // The range is set before the value, so an id above 100 is not clamped to 100.
    idBox->setRange(1, qMax(kDefaultIdMax, id));
    idBox->setValue(id);

    row->setText(TypeColumn, QStringLiteral("Point"));
    row->setText(ValueColumn, valueText(value));
    // Appended last, so the box lists and the tree rows share one index.
    m_orientBoxes << orientBox;
    m_idBoxes << idBox;
    // The other boxes widen as well, so any of them can take this id later.
    growIdRange(id);
}

void THRight::pointValuesChanged(int id, QPointF, double newValue, int orient)
{
    const int row = rowOfId(id);
    if (row < 0)
        return;
    m_points->topLevelItem(row)->setText(ValueColumn, valueText(newValue));
    // A changed index emits orientChanged back with the same id and index.
    if (m_orientBoxes[row]->currentIndex() != orient)
        m_orientBoxes[row]->setCurrentIndex(orient);
}

void THRight::pointDeleted(int id)
{
    const int row = rowOfId(id);
    if (row < 0)
        return;
    // The tree and both box lists drop the same row, which keeps their indices aligned; the boxes
    // are freed once pending events are done.
    QSpinBox *idBox = m_idBoxes.takeAt(row);
    QComboBox *orientBox = m_orientBoxes.takeAt(row);
    delete m_points->takeTopLevelItem(row);
    idBox->deleteLater();
    orientBox->deleteLater();
}

void THRight::newRectAngleAdded(int id, double minValue, double maxValue, double average)
{
    m_areas->addTopLevelItem(new QTreeWidgetItem(
        {QString::number(id), valueText(minValue), valueText(maxValue), valueText(average)}));
}

void THRight::deleteRect(int id)
{
    // An area's number is taken as its row plus one; a number outside 1..count is ignored.
    if (id < 1 || id > m_areas->topLevelItemCount())
        return;
    // Later rows are renumbered down: with areas 1, 2, 3, deleting 2 turns the third row's 3 into
    // 2 before row two is removed.
    for (int row = id; row < m_areas->topLevelItemCount(); ++row) {
        QTreeWidgetItem *item = m_areas->topLevelItem(row);
        item->setText(0, QString::number(item->text(0).toInt() - 1));
    }
    delete m_areas->takeTopLevelItem(id - 1);
}

void THRight::clearRects()
{
    m_areas->clear();
}

void THRight::clearPoints()
{
    m_points->clear();  // deletes the item widgets with their rows
    m_idBoxes.clear();
    m_orientBoxes.clear();
}

void THRight::loadPoints(const THDataPointList &points)
{
    clearPoints();
    // Only as many points as the shortest of the four lists are loaded; 5 ids with 4 orientations
    // give 4 rows.
    const int n = qMin(qMin(points.ids.size(), points.positions.size()),
                       qMin(points.values.size(), points.orientations.size()));
    for (int i = 0; i < n; ++i)
        newPointAdded(points.ids[i], points.positions[i], double(qint64(points.values[i])),
                      points.orientations[i]);
}

void THRight::orientationChanged(int index)
{
    for (int row = 0; row < m_orientBoxes.size(); ++row) {
        // sender() identifies the box that changed; its row's spin box supplies the id sent with
        // the new index.
        if (m_orientBoxes[row] == sender() && isPointRow(row)) {
            emit orientChanged(m_idBoxes[row]->value(), index);
            return;
        }
    }
}

void THRight::idChanged()
{
    qDebug() << "[THRight] idChanged";
    // The row whose spin box finished editing; if no point row matches, nothing changes.
    int row = -1;
    for (int r = 0; r < m_idBoxes.size(); ++r)
        if (m_idBoxes[r] == sender() && isPointRow(r))
            row = r;
    if (row < 0)
        return;
    QTreeWidgetItem *item = m_points->topLevelItem(row);
    QSpinBox *box = m_idBoxes[row];
    const int oldId = item->data(TypeColumn, Qt::UserRole).toInt();
    const int newId = box->value();
    if (oldId == newId)
        return;
    // With signals blocked, the box shows the old id again while conflicts are resolved, so the
    // search below finds only other rows that hold newId.
    const QSignalBlocker block(box);
    box->setValue(oldId);
    checkForIDConficts(newId);
    box->setValue(newId);
    item->setData(TypeColumn, Qt::UserRole, newId);
    // Reported after any displaced row has sent its own idnumberChanged.
    emit idnumberChanged(oldId, newId);
}

void THRight::checkForIDConficts(int id)
{
    qDebug() << "[THRight] checkForIDConficts";
    qDebug() << "***";
    bool conflict = false;
    for (QSpinBox *box : qAsConst(m_idBoxes)) {
        qDebug() << "VALUES: " << box->value();
        if (box->value() == id) {
            conflict = true;
            break;
        }
    }
    if (!conflict)
        return;
    // Picks the smallest id that is not id and that no box holds. With boxes 1, 2, 3 and id 3, ids
    // 1 and 2 are taken, 3 is skipped and 4 is chosen. From idChanged, the editing box still holds
    // its old id, so that id counts as taken.
    int freeId = 1;
    for (;; ++freeId) {
        if (freeId == id)
            continue;
        bool taken = false;
        for (QSpinBox *box : qAsConst(m_idBoxes))
            taken = taken || box->value() == freeId;
        if (!taken)
            break;
    }
    growIdRange(freeId);
    // Every point row holding id moves to freeId, and its previous stored id is reported.
    for (int row = 0; row < m_idBoxes.size(); ++row) {
        if (!isPointRow(row) || m_idBoxes[row]->value() != id)
            continue;
        QTreeWidgetItem *item = m_points->topLevelItem(row);
        const int stored = item->data(TypeColumn, Qt::UserRole).toInt();
        const QSignalBlocker block(m_idBoxes[row]);
        m_idBoxes[row]->setValue(freeId);
        item->setData(TypeColumn, Qt::UserRole, freeId);
        emit idnumberChanged(stored, freeId);
    }
}

void THRight::keyPressEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Delete)
        return;
    // Delete acts only while the Area tab is shown; other keys do nothing here.
    if (m_lowerTabs->currentWidget() != m_areas)
        return;
    const QList<QTreeWidgetItem *> selected = m_areas->selectedItems();
    if (selected.isEmpty())
        return;
    // Only the first selected area is sent, by the number shown in its first column.
    emit deleteRectENTF(selected.first()->text(0).toInt());
}
