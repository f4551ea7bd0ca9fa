/*
 * Builds a two-page stack: page 0 is a tool bar over a tree of the project's images, and page 1
 * edits one image's report title and text. useData fills one row per image from THData and keeps
 * each row's full image path under Qt::UserRole, so answers that come later find their row by path
 * rather than by position. Picking a row emits itemSelected and sets the enable action's icon.
 * Editing a report, switching an image on or off and removing one all write back to THData and
 * emit dataChanged or saveProj. m_dateReads counts date reads still on their way, and m_deletes
 * counts copy deletions still on their way.
 */
#include "thermal/editor/thbottom.h"

#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/drivefill.h"
#include "core/drivewrites.h"
#include "core/pngicon.h"
#include "core/prompt/prompt.h"
#include "core/waitline.h"
#include "thermal/editor/thexportproject.h"
#include "thermal/project/thdata.h"

namespace {
// The order matches the header labels set in the constructor; ColumnCount is the number of columns
// and bounds the loop in colourRow.
enum Column { NumberColumn, FlirColumn, ImageColumn, HeaderColumn, DateColumn, ColumnCount };
}

THBottom::THBottom(THData *project, QWidget *parent) : QStackedWidget(parent), m_project(project)
{
    qDebug() << "[THBottom] Constructor START";
    setContentsMargins(0, 0, 0, 0);

    qDebug() << "[THBottom] createListView";
    auto *listPage = new QWidget;
    auto *tools = new QToolBar;
    tools->setMovable(false);
    tools->setStyleSheet(QStringLiteral("QToolBar {border-bottom: 0px solid black; border-top: 0px solid black;}"));
    // The label shows only where the icon is missing from the resources.
    auto addTool = [&](const char *icon, const QString &label, const QString &tip, void (THBottom::*slot)()) {
        QAction *a = tools->addAction(PngIcon::fromFile(QString::fromLatin1(icon)), label);
        a->setToolTip(tip);
        a->setStatusTip(tip);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    m_edit = addTool(":/th_editreport.png", tr("Edit report"), tr("Edit report title and text of the selected item"),
                     &THBottom::editReportClicked);
    m_enable = addTool(":/th_disable.png", tr("On/Off"), tr("Activate/deactivate selected thermal image for exporting"),
                       &THBottom::endisableItem);
    m_delete = addTool(":/th_delete.png", tr("Remove"), tr("Remove selected thermal image from the project"),
                       &THBottom::deleteSelectedImage);
    tools->addSeparator();
    m_export = addTool(":/th_createreport.png", tr("Export project"), tr("Export the whole project..."), &THBottom::exportProject);
    m_list = new QTreeWidget;
    m_list->setHeaderLabels({tr("#"), tr("FLIR Filename"), tr("Image Filename"), tr("Report Header"), tr("Date")});
    // The column stays in the model while hidden; useData still fills its text and UserRole path.
    m_list->setColumnHidden(ImageColumn, true);
    m_list->setSortingEnabled(false);
    m_list->setRootIsDecorated(false);
    m_list->setAnimated(true);
    auto *listLayout = new QVBoxLayout(listPage);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->addWidget(tools);
    listLayout->addWidget(m_list);

    qDebug() << "[THBottom] createReportView";
    auto *reportPage = new QWidget;
    m_title = new QLineEdit;
    m_text = new QPlainTextEdit;
    m_back = new QPushButton(tr("Back"));
    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(new QLabel(tr("Title: ")));
    titleRow->addWidget(m_title, 1);
    auto *reportLayout = new QVBoxLayout(reportPage);
    reportLayout->addLayout(titleRow);
    reportLayout->addWidget(new QLabel(tr("Report Text:")));
    reportLayout->addWidget(m_text, 1);
    reportLayout->addWidget(m_back, 0, Qt::AlignRight);
    connect(m_back, &QPushButton::clicked, this, &THBottom::reportBackClicked);

    addWidget(listPage);
    addWidget(reportPage);
    // sizeHint and minimumSizeHint follow the current page, so the layout has to ask again
    // whenever the page switches.
    connect(this, &QStackedWidget::currentChanged, this, [this] { updateGeometry(); });
    // The list is filled before the selection connection below exists, so rows added here reach no
    // selectionChanged.
    useData();
    // The lambda passes on only the new index; the previous index that currentChanged also sends
    // is dropped.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) { selectionChanged(current); });
    connect(m_list, &QTreeWidget::doubleClicked, this, &THBottom::openReport);
    qDebug() << "[THBottom] Constructor END";
}

void THBottom::colourRow(QTreeWidgetItem *row, bool enabled)
{
    // A disabled image is grey in every column. An enabled one takes the application palette's
    // text colour, not a fixed one.
    const QColor colour = enabled ? QApplication::palette().color(QPalette::Text) : QColor(Qt::gray);
    for (int c = 0; c < ColumnCount; ++c)
        row->setForeground(c, colour);
}

void THBottom::showEnableIcon(bool enabled)
{
    // m_offersDisable records which icon shows: true means the image is enabled and the action
    // would switch it off.
    m_offersDisable = enabled;
    m_enable->setIcon(PngIcon::fromFile(QString::fromLatin1(enabled ? ":/th_disable.png" : ":/th_enable.png")));
}

QSize THBottom::minimumSizeHint() const
{
    // Falls back to the stacked widget's own hint when no page is current.
    return currentWidget() ? currentWidget()->minimumSizeHint() : QStackedWidget::minimumSizeHint();
}

QSize THBottom::sizeHint() const
{
    return currentWidget() ? currentWidget()->sizeHint() : QStackedWidget::sizeHint();
}

void THBottom::useData()
{
    qDebug() << "[THBottom] useData";
    if (!m_project)
        return;
    QStringList paths;
    // Row i mirrors image i of the project, and the number shown is one-based: image 0 shows "1".
    for (int i = 0; i < m_project->imageCount(); ++i) {
        auto *row = new QTreeWidgetItem;
        row->setText(NumberColumn, QString::number(i + 1));
        row->setText(FlirColumn, m_project->imageFileNames[i]);
        // This full path is the key the date answer below uses to find the row again.
        row->setData(FlirColumn, Qt::UserRole, m_project->imagePath(i));
        row->setText(ImageColumn, m_project->secondFileNames.value(i));
        row->setData(ImageColumn, Qt::UserRole,
                     m_project->secondFolder + QDir::separator() + m_project->secondFileNames.value(i));
        row->setText(HeaderColumn, m_project->reportTitles.value(i));
        // An image with no entry in enabled counts as enabled.
        colourRow(row, m_project->enabled.value(i, true));
        m_list->addTopLevelItem(row);
        paths << m_project->imagePath(i);
    }
    // With no images no read starts and m_dateReads is left as it was.
    if (paths.isEmpty())
        return;
    // Each date is in its image's header: read on the drive's thread, so a
    // stick that hangs holds the list no longer than a moment (the tab's
    // notice says so); the dates come when it answers, to the rows of their
    // images, wherever those are by then.
    ++m_dateReads;
    DriveFill::show(
        m_project->imageFolder, this,
        [paths] {
            // Runs on the drive's thread with only the captured list of paths; each date lands at
            // the same index as its path.
            QStringList dates;
            for (const QString &path : paths)
                dates << THData::dateTimeStringOf(path);
            return dates;
        },
        [this, paths](const QStringList &dates) {
            --m_dateReads;
            // Rows are matched by path: if A, B and C were listed and B's row was removed
            // meanwhile, row 1 now holds C, indexOf finds C at 2 and the row takes dates[2]. A row
            // whose path is not in the list keeps its empty date.
            for (int r = 0; r < m_list->topLevelItemCount(); ++r) {
                QTreeWidgetItem *row = m_list->topLevelItem(r);
                const int i = paths.indexOf(row->data(FlirColumn, Qt::UserRole).toString());
                if (i >= 0)
                    row->setText(DateColumn, dates.value(i));
            }
        });
}

void THBottom::selectionChanged(const QModelIndex &index)
{
    // Taking a row out moves the current row; that is no pick of the user.
    if (m_removing || !index.isValid() || !m_project)
        return;
    // The icon follows the picked image's flag, and a missing flag counts as enabled.
    showEnableIcon(m_project->enabled.value(index.row(), true));
    emit itemSelected(index.row());
}

void THBottom::editReportClicked()
{
    qDebug() << "[THBottom] editReportClicked";
    // Only the first selected index is opened; with no selection nothing happens.
    const QModelIndexList selected = m_list->selectionModel()->selectedIndexes();
    if (!selected.isEmpty())
        openReport(selected.first());
}

void THBottom::openReport(const QModelIndex &index)
{
    qDebug() << "[THBottom] openReport";
    if (!m_project || !index.isValid())
        return;
    // m_reportRow remembers which row's header cell Back updates. The title and text are read from
    // the project's current image, not from index.
    m_reportRow = index.row();
    m_title->setText(m_project->currentReportTitle());
    m_text->clear();
    m_text->setPlainText(m_project->currentReportText());
    setCurrentIndex(1);
    // Old connections are dropped first, so a second open does not connect twice. Connecting only
    // after the fields are filled keeps the loaded text from counting as an edit.
    disconnect(m_titleEdited);
    disconnect(m_textChanged);
    m_titleEdited = connect(m_title, &QLineEdit::textEdited, this, &THBottom::dataChanged);
    m_textChanged = connect(m_text, &QPlainTextEdit::textChanged, this, &THBottom::dataChanged);
}

void THBottom::reportBackClicked()
{
    qDebug() << "[THBottom] reportBackClicked";
    // Edits stop being reported once the page is left; each one was already reported through
    // dataChanged as it was typed.
    disconnect(m_titleEdited);
    disconnect(m_textChanged);
    if (m_project) {
        m_project->setCurrentReportTitle(m_title->text());
        m_project->setCurrentReportText(m_text->toPlainText());
        // topLevelItem returns null for a row out of range, such as -1, so the header cell is then
        // left alone.
        if (QTreeWidgetItem *row = m_list->topLevelItem(m_reportRow))
            row->setText(HeaderColumn, m_project->currentReportTitle());
    }
    setCurrentIndex(0);
}

void THBottom::endisableItem()
{
    qDebug() << "[THBottom] endisableItem";
    QTreeWidgetItem *row = m_list->currentItem();
    // A current item alone is not enough: it can stay after the selection is cleared, so a
    // selection is required as well.
    if (!row || m_list->selectedItems().isEmpty()) {
        Prompt::message(nullptr, QStringLiteral(":/icons/80/warning"), tr("No Image selected."),
                        tr("You have selected no image. Please select an image first!"), QMessageBox::Ok,
                        QMessageBox::Ok);
        return;
    }
    const int r = m_list->indexOfTopLevelItem(row);
    // Flips the image: colour, stored flag and icon all take the new state. An enabled image
    // becomes grey, its flag false, and the icon then offers to enable.
    const bool enabled = m_project->enabled.value(r, true);
    colourRow(row, !enabled);
    m_project->enabled[r] = !enabled;
    showEnableIcon(!enabled);
    emit dataChanged();
}

void THBottom::exportProject()
{
    qDebug() << "[THBottom] exportProject";
    // exec returns only once the dialog closes; the export itself runs inside the dialog's
    // saveClicked.
    THExportProject dialog(m_project, this);
    dialog.exec();
}

void THBottom::deleteSelectedImage()
{
    qDebug() << "[THBottom] deleteSelectedImage";
    const QModelIndexList selected = m_list->selectionModel()->selectedRows();
    if (selected.isEmpty()) {
        Prompt::message(this, QStringLiteral(":/icons/80/warning"), tr("No image selected"),
                        tr("You have selected no images."));
        return;
    }
    // A project keeps at least one image, so removing the last one is refused.
    if (m_list->topLevelItemCount() == 1) {
        Prompt::message(this, QStringLiteral(":/icons/80/error"), tr("Last image"),
                        tr("You can't delete the last image in this project.<br><br><b>Hint:</b> You can "
                           "delete the project over the database."));
        return;
    }
    const int answer = Prompt::message(
        this, QStringLiteral(":/icons/80/question"), tr("Confirm deletion"),
        tr("Are you sure you want to remove this image from the project?<br><br><b>Warning:</b> This "
           "operation can't be undone. After deletion, the project will be saved!"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    // Only the first selected row is removed.
    const int r = selected.first().row();
    // m_removing silences selectionChanged while the tree moves its current row on its own.
    // removeSelectedItem goes out once the row is out of the list, before the project drops the
    // image.
    m_removing = true;
    QTreeWidgetItem *row = m_list->takeTopLevelItem(r);
    emit removeSelectedItem();
    delete row;
    m_removing = false;
    // removeCurrentIndex works on the current image, so that index is set first. The file name it
    // returns goes to deleteCopy, which does nothing with an empty one.
    m_project->setCurrentIndex(r);
    deleteCopy(m_project->removeCurrentIndex());
    // The numbers after the removed row move up by one.
    for (int i = r; i < m_list->topLevelItemCount(); ++i)
        m_list->topLevelItem(i)->setText(NumberColumn, QString::number(i + 1));
    // Shows the row above the removed one, or row 0: removing row 3 shows row 2, and removing row
    // 0 shows the new row 0.
    const int shown = qMax(r - 1, 0);
    {
        // The selection model's signals are blocked while the current item is set, and
        // itemSelected is then emitted once by hand.
        const QSignalBlocker block(m_list->selectionModel());
        m_list->setCurrentItem(m_list->topLevelItem(shown));
    }
    emit itemSelected(shown);
    showEnableIcon(m_project->enabled.value(shown, true));
    // The save comes after the list and the project agree again; the confirmation told the user
    // the project would be saved.
    emit saveProj();
}

void THBottom::deleteCopy(const QString &file)
{
    if (file.isEmpty())
        return;
    // On the drive's thread, before the save that follows (one thread per
    // drive). Registered: closing the tab or the program while it waits
    // asks. A stick that hangs is said on the tab, and the result when it
    // comes.
    const QString name = QFileInfo(file).fileName();
    // The wait line can be destroyed before the drive answers, so every callback checks the
    // guarded pointer first.
    const QPointer<WaitLine> line(m_wait);
    const QString waits = tr("Removing the image \"%1\" waits for the drive.").arg(name);
    ++m_deletes;
    DriveWrites::run(
        file, this, tr("The image \"%1\"").arg(name), [file] { return THData::deleteImageFile(file); },
        [this, line, waits, name](const QString &failure) {
            --m_deletes;
            // "Removed" replaces the line only while it still shows this removal's own waiting
            // text; news from another job is left alone.
            if (line && line->isWaiting() && line->text() == waits)
                line->told(tr("The image \"%1\" was removed.").arg(name));
            // The image stays out of the project even when this fails; only its file remains on
            // the drive.
            if (!failure.isEmpty())
                Prompt::warning(this, tr("Image not deleted"),
                                tr("The image was removed from the project, but its copy could not be deleted.")
                                    + QStringLiteral("<br><br>") + failure.toHtmlEscaped());
        },
        [line, waits] {
            // This callback puts up the waiting text, and the answer above compares the line
            // against that same text.
            if (line)
                line->waits(waits);
        });
}
