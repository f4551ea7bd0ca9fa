/*
 * Runs the flight book window: a folder tree on the left, and on the right a tool bar, a map and
 * the list of logs in the chosen folder. Picking a folder clears the list and lists the folder on
 * its drive's worker through m_listings, one listing at a time with the latest pick waiting. The
 * entries go to FlightBookScan, whose newItem() rows fill the list until loadingDone() sorts it.
 * Moving to a row reads that log on the thread pool and draws its path and photo pins near the
 * start position. The tool buttons copy, export or pack the readable rows; updateBusy() shows the
 * loading label and disables the list while isBusy() holds.
 */
#include "database/flightbook/flightbook.h"

#include "core/data.h"
#include "core/drive/drivenotice.h"
#include "core/drive/drivework.h"
#include "core/drive/noticeoverlay.h"
#include "core/loadinglabel.h"
#include "core/prompt/prompt.h"
#include "core/settingskeys.h"
#include "database/flightbook/fbconverter.h"
#include "database/flightbook/fbgpxexportdiag.h"
#include "database/flightbook/fbkmlexportdiag.h"
#include "database/flightbook/flightbookthread.h"
#include "database/flightbook/logcopy.h"
#include "database/flightbook/logcopyprogress.h"
#include "database/flightbook/logpack.h"
#include "database/flightbook/logpackrun.h"
#include "core/mappage.h"

#include <QApplication>
#include <algorithm>
#include <QDebug>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFutureWatcher>
#include <QtConcurrent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegExpValidator>
#include <QSpinBox>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <cmath>

namespace {

// Both the CSV log book and the ZIP pack use this key, so each save dialog opens in the folder
// either one used last.
const char* const kCsvPathKey = "Last Waypoint CSV Export Path";

// Within 0.1 degree of the start; exactly 0.1 still counts as near. The
// slack keeps 0.1 as written (20.0 and 19.9) near, whatever the binary
// difference of the two doubles.
bool nearStart(const Position& start, double latitude, double longitude)
{
    // Example: start 20.0 and point 19.9 differ by slightly more than 0.1 as doubles, but by less
    // than the limit, so the point counts as near. In the !(x > limit) form a NaN difference
    // compares false and counts as near too.
    const double limit = 0.1 + 1e-9;
    return !(std::fabs(latitude - start.latitude) > limit) && !(std::fabs(longitude - start.longitude) > limit);
}

}  // namespace

Flightbook::Flightbook(QWidget* parent) : ToolWindow(parent)
{
    qDebug() << "[Flightbook] Constructor START";
    auto* toolBar = new QToolBar;
    toolBar->setMovable(false);
    toolBar->setFloatable(false);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // Each button is added to the tool bar as it is made; icons come from Qt resources.
    auto makeButton = [toolBar](const QString& text, const char* icon) {
        auto* b = new QToolButton;
        b->setText(text);
        b->setIcon(QIcon(QString::fromLatin1(icon)));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        toolBar->addWidget(b);
        return b;
    };
    m_copyButton = makeButton(tr("Copy to database"), ":/fb_copydata.png");
    m_kmlButton = makeButton(tr("Export to KML"), ":/fb_exportKML.png");
    m_gpxButton = makeButton(tr("Export to GPX"), ":/fb_exportGPX.png");
    m_csvButton = makeButton(tr("Export Flightbook as CSV"), ":/flightbook.png");
    toolBar->addSeparator();
    m_packButton = makeButton(tr("Export for sending"), ":/fb_sendKorvel.png");
    // These four act on the selection and wait for updateButtons(); the CSV button stays enabled,
    // since it takes every readable row in the list.
    for (QToolButton* b : {m_copyButton, m_kmlButton, m_gpxButton, m_packButton})
        b->setEnabled(false);

    const QString lastPath = Data::instance()->settings()->value(Setting::LastFlightBookPath).toString();
    m_model.setFoldersOnly(true);
    qDebug() << QStringLiteral("Flightbook::Flightbook Last used path : %1").arg(lastPath);

    m_folderTree = new QTreeView;
    m_folderTree->setModel(&m_model);
    // Only the name column of the folder model is shown.
    for (int c = 1; c < DriveFolderModel::ColumnCount; ++c)
        m_folderTree->hideColumn(c);
    m_folderTree->setHeaderHidden(true);
    m_folderTree->setAnimated(true);
    m_folderTree->setSortingEnabled(false);
    m_folderTree->sortByColumn(0, Qt::AscendingOrder);
    m_folderTree->setMinimumWidth(250);

    m_logTree = new QTreeWidget;
    // The note column is the last one, so the column count is its index plus one.
    m_logTree->setColumnCount(FlightBookThread::NoteColumn + 1);
    m_logTree->setHeaderLabels(FlightBookThread::columnTitles());
    m_logTree->setMinimumHeight(150);
    m_logTree->setSortingEnabled(false);
    m_logTree->setRootIsDecorated(false);
    m_logTree->setAlternatingRowColors(true);
    m_logTree->setStyleSheet(QStringLiteral("QTreeView {paint-alternating-row-colors-for-empty-area: true}"));
    m_logTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Widths follow the header's default section size: with d = 100 the first five columns get
    // 100, 125, 100, 100 and 200, and the last two fit their contents.
    const int d = m_logTree->header()->defaultSectionSize();
    m_logTree->setColumnWidth(0, d);
    m_logTree->setColumnWidth(1, int(d * 1.25));
    m_logTree->setColumnWidth(2, d);
    m_logTree->setColumnWidth(3, d);
    m_logTree->setColumnWidth(4, 2 * d);
    m_logTree->resizeColumnToContents(5);
    m_logTree->resizeColumnToContents(6);

    m_loading = new LoadingLabel;
    // The loading label is laid out inside the log list itself, centred between two stretches.
    auto* overlay = new QHBoxLayout(m_logTree);
    overlay->addStretch();
    overlay->addWidget(m_loading);
    overlay->addStretch();
    m_loading->hide();

    const MapView map = makeMapView(nullptr);
    m_view = map.view;
    m_map = map.page;
    m_map->open(QUrl::fromUserInput(Data::instance()->mapPageUrl()));

    auto* right = new QWidget;
    auto* column = new QVBoxLayout(right);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(toolBar);
    column->addWidget(m_view, 1);
    column->addWidget(m_logTree);

    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->addWidget(m_folderTree);
    splitter->addWidget(right);
    // Only the right side grows when the window is resized, and neither side can be collapsed to
    // nothing.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setChildrenCollapsible(false);
    splitter->setHandleWidth(9);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(splitter);

    // The scan is parented to this window but is deleted explicitly in the destructor, before any
    // widget is destroyed.
    m_scan = new FlightBookScan(this);
    connect(m_scan, &FlightBookScan::newItem, this, &Flightbook::newItem);
    connect(m_scan, &FlightBookScan::loadingDone, this, &Flightbook::loadingDone);

    // A new current folder, whether picked by the user or set by openLastFolder() or
    // chooseFolder(), lists that folder.
    connect(m_folderTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { updateFlightBook(current); });
    connect(m_folderTree, &QTreeView::expanded, this, &Flightbook::expandtoContent);
    connect(m_copyButton, &QToolButton::clicked, this, &Flightbook::copy2Database);
    connect(m_kmlButton, &QToolButton::clicked, this, &Flightbook::kmlExportHarlekLog);
    connect(m_gpxButton, &QToolButton::clicked, this, &Flightbook::export2gpx);
    connect(m_csvButton, &QToolButton::clicked, this, &Flightbook::export2csv);
    connect(m_packButton, &QToolButton::clicked, this, &Flightbook::pack4Korvel);
    // Any change of selection re-checks which buttons have readable rows to act on.
    connect(m_logTree, &QTreeWidget::itemSelectionChanged, this, &Flightbook::updateButtons);
    // Ctrl- and Shift-clicks build a selection; only plain moves redraw.
    connect(m_logTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        if (QGuiApplication::keyboardModifiers() == Qt::NoModifier && current)
            updateMap(current);
    });

    // Over the map's top edge: above the tools it would move them and the
    // log list under the pointer as it comes and goes.
    m_notice = new DriveNotice;
    m_notice->setContentsMargins(6, 2, 6, 2);
    (new NoticeOverlay(m_view))->add(m_notice);
    // With no saved path the tree starts with nothing current and the list empty.
    if (!lastPath.isEmpty())
        openLastFolder(lastPath);
    qDebug() << "[Flightbook] Constructor END";
}

Flightbook::~Flightbook()
{
    // Set first, so a read that finishes while the window is being destroyed is ignored by its
    // finished handler.
    m_closing = true;
    // A copy ends with the log it is at; no further log starts.
    if (m_copying)
        m_copying->abandon();
    // Stop the scans and drop a running read before any widget goes.
    delete m_scan;
    m_scan = nullptr;
    delete m_read;
    m_read = nullptr;
    // Every count is told to stop before any is waited for, so they end together rather than one
    // after another.
    for (CountJob& job : m_counts)
        job.cancel->store(true);
    for (CountJob& job : m_counts)
        job.future.waitForFinished();
}

void Flightbook::openLastFolder(const QString& path)
{
    // Shown once the drive has answered that the folder is there.
    m_scanning = true;
    updateBusy();
    m_notice->setFolders({path});
    // A tree that gets the focus takes its first row as current by itself,
    // which would list "/" and pass for the user's pick: not meanwhile.
    m_folderTree->setCurrentIndex(QModelIndex());
    // The isDir() check runs through DriveWork for the path's drive; the second lambda gets its
    // result back here.
    DriveWork::run(
        path, this, [path] { return QFileInfo(path).isDir(); },
        [this, path](bool there) {
            if (m_folderTree->currentIndex().isValid() || m_listings.busy())
                return;  // the user has picked a folder meanwhile
            m_scanning = false;
            updateBusy();
            // A folder that is gone, or one the model has no index for, leaves nothing current and
            // the list empty.
            const QModelIndex index = there ? m_model.index(path) : QModelIndex();
            if (!index.isValid())
                return;
            m_folderTree->expand(index);
            m_folderTree->setCurrentIndex(index);
            m_folderTree->scrollTo(index);
        });
}

bool Flightbook::chooseFolder(const QString& path)
{
    // False when the model has no such path. Otherwise setting the current index starts the
    // listing through the currentChanged connection.
    const QModelIndex index = m_model.index(path);
    if (!index.isValid())
        return false;
    m_folderTree->setCurrentIndex(index);
    m_folderTree->scrollTo(index);
    return true;
}

void Flightbook::updateBusy()
{
    const bool busy = isBusy();
    m_loading->setVisible(busy);
    m_logTree->setEnabled(!busy);
}

void Flightbook::updateButtons()
{
    // Skipped rows do not count, so a selection made only of unreadable logs leaves the buttons
    // disabled.
    const bool any = !selectedLogs().isEmpty();
    for (QToolButton* b : {m_copyButton, m_kmlButton, m_gpxButton, m_packButton})
        b->setEnabled(any);
}

void Flightbook::updateFlightBook(QModelIndex index)
{
    m_logTree->clear();
    // Cleared with the list, so the rows of the new folder are not rejected as duplicates of the
    // old folder's rows.
    m_listed.clear();
    // Rows of the folder shown before do not come any more.
    m_scan->stop();
    m_scanning = true;
    updateBusy();
    // An invalid index gives an empty path, which listFolder() shows as an empty folder without
    // asking any drive.
    const QString path = index.isValid() ? QFileInfo(m_model.filePath(index)).absoluteFilePath() : QString();
    qDebug() << "log selected:" << path;
    // The card may hang: it is listed on its drive's worker, one folder at
    // a time; the latest pick waits for a listing that runs.
    if (m_listings.start(path))
        listFolder(path);
}

void Flightbook::listFolder(const QString &path)
{
    // No drive is asked: the empty folder ends the scan at once, then the next waiting pick, if
    // any, is listed.
    if (path.isEmpty()) {
        showFolder(path, {});
        if (const std::optional<QString> next = m_listings.next())
            listFolder(*next);
        return;
    }
    m_notice->setFolders({path});
    DriveWork::run(
        path, this, [path] { return QDir(path).entryInfoList(QDir::Dirs, QDir::Unsorted); },
        [this, path](const QFileInfoList& entries) {
            // A newer pick replaces what this listing found.
            if (const std::optional<QString> next = m_listings.next())
                listFolder(*next);
            else
                showFolder(path, entries);
        });
}

void Flightbook::showFolder(const QString& path, const QFileInfoList& entries)
{
    // No entries, whether unreadable or empty: an empty scan start ends the one running and clears
    // the busy state here, because no loadingDone() is relied on.
    if (entries.isEmpty()) {
        qDebug() << "folder not readable or empty";
        // A folder without entries ends any older scan, too.
        m_scan->start({});
        m_scanning = false;
        updateBusy();
        return;
    }
    // Only a folder with entries is remembered, so the next window opens a folder that had
    // something in it.
    Data::instance()->settings()->setValue(Setting::LastFlightBookPath, path);
    m_scan->start(entries);
}

void Flightbook::newItem(QTreeWidgetItem* item)
{
    qDebug() << "new log item, add to list" << item->text(0);
    // The name in column 0 is the key: a second row with the same name is dropped and deleted,
    // because the list never took it.
    if (m_listed.contains(item->text(0))) {
        qDebug() << "already in list!";
        delete item;
        return;
    }
    m_listed.insert(item->text(0));
    // CutShort rows get a warning icon and Skipped rows an error icon; Whole rows get none.
    switch (FlightBookThread::state(item)) {
    case FlightBookThread::CutShort:
        item->setIcon(0, QIcon(QStringLiteral(":/icons/80/warning")));
        break;
    case FlightBookThread::Skipped:
        item->setIcon(0, QIcon(QStringLiteral(":/icons/80/error")));
        break;
    case FlightBookThread::Whole:
        break;
    }
    m_logTree->addTopLevelItem(item);
}

void Flightbook::loadingDone()
{
    qDebug() << "Flightbook::loadingDone";
    m_scanning = false;
    updateBusy();
    // The list is filled unsorted and sorted once, on the second column in descending order, when
    // the scan ends.
    m_logTree->sortItems(1, Qt::DescendingOrder);
}

void Flightbook::expandtoContent()
{
    m_folderTree->resizeColumnToContents(0);
}

QVector<GeoPoint> Flightbook::pathOnMap(const Position& start, const std::vector<PathPoint>& path)
{
    QVector<GeoPoint> out;
    out.reserve(int(path.size()));
    for (const PathPoint& p : path) {
        // A point with a zero latitude or a zero longitude is dropped, as is any point more than
        // 0.1 degree from the start. Example: with start (47.0, 8.0), the point (47.05, 8.2) is
        // dropped on longitude.
        if (p.latitude == 0.0 || p.longitude == 0.0 || !nearStart(start, p.latitude, p.longitude))
            continue;
        out << GeoPoint::latLon(p.latitude, p.longitude);
    }
    return out;
}

QVector<GeoPoint> Flightbook::pinsOnMap(const Position& start, const std::vector<PhotoTag>& tags)
{
    QVector<GeoPoint> out;
    // Pins get no zero check: only nearness to the start decides.
    for (const PhotoTag& t : tags)
        if (nearStart(start, t.latitude, t.longitude))
            out << GeoPoint::latLon(t.latitude, t.longitude);
    return out;
}

void Flightbook::updateMap(QTreeWidgetItem* item)
{
    qDebug() << "[Flightbook] updateMap";
    // The old flight is cleared at once, even for a Skipped row that draws nothing.
    m_map->cleanMarkers();
    m_map->clearPath();
    // A newer read replaces a running one; the older result is dropped.
    delete m_read;
    m_read = nullptr;
    m_reading = false;
    updateBusy();
    // Its row says why an unread log has nothing to show.
    if (FlightBookThread::state(item) == FlightBookThread::Skipped)
        return;

    // A large log takes seconds to read (more from a card): the whole read,
    // the opening included, runs on the pool.
    const QString path = item->data(0, Qt::UserRole).toString();
    m_reading = true;
    updateBusy();
    qDebug() << "reading log async" << item->text(0);
    // Parented to this window; the delete above removes a previous watcher whose read has not
    // finished.
    m_read = new QFutureWatcher<PathRead>(this);
    QFutureWatcher<PathRead>* watcher = m_read;
    connect(watcher, &QFutureWatcher<PathRead>::finished, this, [this, watcher]() {
        // A finished signal is ignored while closing, or when it comes from a watcher that is no
        // longer m_read.
        if (m_closing || watcher != m_read)
            return;
        qDebug() << "in lambda, log read!";
        const PathRead read = watcher->result();
        // m_read is cleared before drawing, so the next updateMap() does not delete this watcher;
        // deleteLater() is needed because its own signal is still running.
        m_read = nullptr;
        watcher->deleteLater();
        showFlight(read);
    });
    // The task catches every reader failure, so nothing is thrown across
    // the future.
    watcher->setFuture(QtConcurrent::run([path]() {
        PathRead read;
        try {
            // A constructor that throws leaves opened false, which showFlight() reports as an
            // unavailable log.
            const HarlekLog log(path.toStdString());
            read.opened = true;
            read.start = log.position();
            // Path and tags are only read for a start position that is not all zeros; otherwise
            // read.ok is still true and nothing is drawn.
            if (hasFix(read.start)) {
                read.path = log.flightPath(1000);
                read.tags = log.photoTags();
            }
            read.ok = true;
        } catch (const std::exception& e) {
            read.ok = false;
            read.reason = QString::fromStdString(e.what());
        } catch (...) {
            read.ok = false;
            read.reason = tr("it could not be read");
        }
        return read;
    }));
}

bool Flightbook::hasFix(const Position& start)
{
    // All three zero means no position; any non-zero value counts, so (0, 0, 12) is a position.
    return !(start.latitude == 0.0 && start.longitude == 0.0 && start.altitude == 0.0);
}

QString Flightbook::unavailableText(const PathRead& read)
{
    const QString text = tr("Logfile not available anymore.");
    // The reader's reason, when there is one, follows after a blank line.
    return read.reason.isEmpty() ? text : text + QStringLiteral("\n\n") + read.reason;
}

void Flightbook::showFlight(const PathRead& read)
{
    // Opened with a position: the map is centred and the flight drawn. Opened without one: nothing
    // is shown and nothing is said. Not opened: the user is told.
    if (read.opened && hasFix(read.start)) {
        m_map->gotoLatLon(read.start.latitude, read.start.longitude);
        drawFlight(read.start, read);
        return;
    }
    // Not opened, or no fix: nothing to show.
    m_reading = false;
    updateBusy();
    if (!read.opened)
        Prompt::message(nullptr, QString(), QString(), unavailableText(read));
}

void Flightbook::drawFlight(const Position& start, const PathRead& read)
{
    if (read.ok) {
        // The path comes first, then each pin by name on the page object, and drawPath once all
        // pins are in.
        m_map->addPathPoints(pathOnMap(start, read.path));
        for (const GeoPoint& pin : pinsOnMap(start, read.tags))
            QMetaObject::invokeMethod(m_map->pageObject(), "addPin", Q_ARG(double, pin.lat()), Q_ARG(double, pin.lon()));
        QMetaObject::invokeMethod(m_map->pageObject(), "drawPath");
    }
    m_reading = false;
    updateBusy();
    // Focus goes back to the list so the arrow keys keep moving through the rows.
    m_logTree->setFocus();
    // A log that opened but failed later in the read is reported here.
    if (!read.ok)
        Prompt::message(nullptr, QString(), QString(), unavailableText(read));
}

QList<QTreeWidgetItem*> Flightbook::selectedLogs() const
{
    QList<QTreeWidgetItem*> logs;
    for (QTreeWidgetItem* item : m_logTree->selectedItems())
        if (FlightBookThread::state(item) != FlightBookThread::Skipped)
            logs << item;
    return logs;
}

QStringList Flightbook::selectedPaths() const
{
    QStringList paths;
    // Paths come from the selection model's rows, with the state read through StateRole and the
    // path through Qt::UserRole.
    for (const QModelIndex& index : m_logTree->selectionModel()->selectedRows(0))
        if (index.data(FlightBookThread::StateRole).toInt() != FlightBookThread::Skipped)
            paths << index.data(Qt::UserRole).toString();
    return paths;
}

QStringList Flightbook::readablePaths() const
{
    QStringList paths;
    // Every row counts, selected or not; only Skipped rows are left out.
    for (int i = 0; i < m_logTree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_logTree->topLevelItem(i);
        if (FlightBookThread::state(item) != FlightBookThread::Skipped)
            paths << item->data(0, Qt::UserRole).toString();
    }
    return paths;
}

void Flightbook::warn(const QString& text, const QString& title)
{
    Prompt::message(parentWidget(), QStringLiteral(":/icons/80/warning"), title, text);
}

void Flightbook::copy2Database()
{
    qDebug() << "[Flightbook] copy2Database";
    const QList<QTreeWidgetItem*> items = selectedLogs();
    if (items.isEmpty()) {
        warn(tr("You have to select a logfile for copying it to your database."), tr("No log file selected!"));
        return;
    }
    // The dialog is deleted when this returns, which also cancels its image count through the
    // destroyed connection.
    std::unique_ptr<QDialog> dialog(create2DatabaseDialog(items));
    QPointer<Flightbook> self(this);
    dialog->exec();
    if (!self)
        return;
}

QDialog* Flightbook::create2DatabaseDialog(QList<QTreeWidgetItem*> items)
{
    qDebug() << "[Flightbook] create2DatabaseDialog";
    auto* dialog = new QDialog;
    dialog->setWindowTitle(tr("Copy to database"));
    auto* layout = new QVBoxLayout(dialog);
    auto* heading = new QLabel(items.size() == 1 ? tr("Import Log into Database")
                                                 : tr("Import multiple Logs into Database"));
    heading->setObjectName(QStringLiteral("heading"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);

    auto* form = new QFormLayout;
    auto* name = new QLineEdit;
    name->setObjectName(QStringLiteral("name"));
    // Names of 2 to 100 characters whose first character is a word character.
    name->setValidator(new QRegExpValidator(QRegExp(QStringLiteral("[\\w][\\w\\s-()]{1,99}")), name));
    form->addRow(QStringLiteral("Name:"), name);
    QSpinBox* suffix = nullptr;
    // The suffix box exists only for several logs; a single log copies with start 1.
    if (items.size() > 1) {
        suffix = new QSpinBox;
        suffix->setObjectName(QStringLiteral("suffix"));
        suffix->setRange(1, 99);
        suffix->setValue(1);
        form->addRow(QStringLiteral("Start Suffix at:"), suffix);
    }
    QStringList paths;
    for (QTreeWidgetItem* item : items)
        paths << item->data(0, Qt::UserRole).toString();
    auto* imageLabel = new QLabel(tr("counting..."));
    imageLabel->setObjectName(QStringLiteral("images"));
    imageLabel->setWordWrap(true);
    form->addRow(QStringLiteral("Number of Images:"), imageLabel);
    // The count starts at once and replaces "counting..." when it ends.
    countImages(dialog, imageLabel, paths);
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox;
    QPushButton* cancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    QPushButton* copy = buttons->addButton(tr("Copy"), QDialogButtonBox::AcceptRole);
    copy->setObjectName(QStringLiteral("copy"));
    cancel->setObjectName(QStringLiteral("cancel"));
    copy->setEnabled(false);
    copy->setAutoDefault(false);
    layout->addWidget(buttons);

    connect(name, &QLineEdit::textChanged, dialog, [copy, name](const QString& text) {
        copy->setEnabled(!text.isEmpty());
        name->setFocus();
    });
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QPointer<Flightbook> self(this);
    // The window may be gone by the time Copy is clicked; then the dialog is only rejected.
    connect(copy, &QPushButton::clicked, dialog, [self, dialog, items, name, suffix]() {
        if (self)
            self->copyLogs(dialog, items, name->text(), suffix ? suffix->value() : 1);
        else
            dialog->reject();
    });
    return dialog;
}

void Flightbook::countImages(QDialog* dialog, QLabel* label, const QStringList& paths)
{
    // Reading a large log takes seconds: the count is only shown, so it runs
    // on the pool and fills the label when done; a closed dialog stops it.
    using Count = QPair<int, QStringList>;
    // One flag shared by the pool task, the dialog's destroyed handler and m_counts, so the
    // destructor and a closed dialog can both stop the count.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    const QFuture<Count> future = QtConcurrent::run([paths, cancel] {
        QStringList unreadable;
        const int images = LogCopy::imageCount(paths, &unreadable, cancel.get());
        return Count(images, unreadable);
    });
    // Parented to the label, so the watcher goes with the dialog and its finished handler does not
    // run once the label is destroyed.
    auto* watcher = new QFutureWatcher<Count>(label);
    connect(watcher, &QFutureWatcherBase::finished, label, [label, watcher] {
        const Count count = watcher->result();
        QString text = QString::number(count.first);
        if (!count.second.isEmpty())
            text += QLatin1Char(' ') + tr("(not counted, cannot be read: %1)").arg(count.second.join(QStringLiteral(", ")));
        label->setText(text);
    });
    watcher->setFuture(future);
    connect(dialog, &QObject::destroyed, this, [cancel] { cancel->store(true); });
    // Finished counts are dropped here; the rest are waited for when the window goes.
    m_counts.erase(std::remove_if(m_counts.begin(), m_counts.end(),
                                  [](const CountJob& job) { return job.future.isFinished(); }),
                   m_counts.end());
    // Kept as a QFuture<void> together with its flag, so the destructor can stop the count and
    // wait for it.
    m_counts.push_back({QFuture<void>(future), cancel});
}

namespace {

// What the user is told of one log of "Copy to database": nothing when it
// was copied and its name is sure to be on the drive, else why not. Runs
// between two logs.
void tellCopyResult(const LogCopyProgress::Log& log, const LogCopy::Result& r)
{
    qDebug() << "[Flightbook] databaseCopy";
    switch (r.status) {
    case LogCopy::Result::Copied:
        // Copied with an error means the copy exists but may not be on the drive: a warning, not a
        // failure.
        if (!r.error.isEmpty()) {
            qWarning() << "[Flightbook] databaseCopy unsure:" << log.shown << r.error;
            Prompt::message(nullptr, QStringLiteral(":/icons/80/warning"), Flightbook::tr("Copy not sure"),
                            Flightbook::tr("The log %1 was copied as %2, but it may not be on the drive.<br><br>%3")
                                .arg(log.shown.toHtmlEscaped(), log.name.toHtmlEscaped(), r.error.toHtmlEscaped()),
                            QMessageBox::Ok, QMessageBox::Ok);
        }
        return;
    case LogCopy::Result::EmptyName:
        Prompt::message(nullptr, QStringLiteral(":/icons/80/warning"), Flightbook::tr("No log name"),
                        Flightbook::tr("No log name given. Please type in a log name"), QMessageBox::Ok,
                        QMessageBox::Ok);
        qDebug() << "[Flightbook] databaseCopy: No log name";
        return;
    case LogCopy::Result::NameTaken:
        Prompt::message(nullptr, QStringLiteral(":/icons/80/warning"), Flightbook::tr("Log name already exists"),
                        Flightbook::tr("The log name, you entered, already exists. Please choose another one.<br><br>"
                                       "Hint: You can delete log or change its name in the database (on "
                                       "<i>Window</i>-><i>Database</i>)"),
                        QMessageBox::Ok, QMessageBox::Ok);
        qDebug() << "[Flightbook] databaseCopy: Log name already exists";
        return;
    // Failed leaves the switch and gets the error message below.
    case LogCopy::Result::Failed:
        break;
    }
    qWarning() << "[Flightbook] databaseCopy failed:" << log.shown << r.error;
    Prompt::message(nullptr, QStringLiteral(":/icons/80/error"), Flightbook::tr("Copy failed"),
                    Flightbook::tr("The log %1 could not be copied as %2.<br><br>%3")
                        .arg(log.shown.toHtmlEscaped(), log.name.toHtmlEscaped(), r.error.toHtmlEscaped()),
                    QMessageBox::Ok, QMessageBox::Ok);
}

}  // namespace

void Flightbook::copyLogs(QDialog* dialog, const QList<QTreeWidgetItem*>& items, const QString& name, int start)
{
    // One name per log, built from the typed name and the start suffix.
    const QStringList names = LogCopy::names(name, start, items.size());
    QList<LogCopyProgress::Log> logs;
    for (int i = 0; i < items.size(); ++i)
        logs.append({items.at(i)->data(0, Qt::UserRole).toString(), items.at(i)->text(0), names.at(i)});
    QPointer<Flightbook> self(this);
    QPointer<QDialog> copyDialog(dialog);
    // Hidden, not closed, while the copy runs; it is accepted or rejected only afterwards.
    dialog->hide();
    // The progress lives on this stack and run() blocks until it ends; m_copying lets the
    // destructor abandon it meanwhile.
    LogCopyProgress progress(logs, LogCopy::logsFolder(), &tellCopyResult);
    m_copying = &progress;
    progress.run();
    // If the window was destroyed during the run, no member is touched; only a surviving dialog is
    // rejected.
    if (!self) {
        if (copyDialog)
            copyDialog->reject();
        return;
    }
    m_copying = nullptr;
    if (copyDialog)
        copyDialog->accept();
}

void Flightbook::kmlExportHarlekLog()
{
    qDebug() << "[Flightbook] kmlExportHarlekLog";
    const QStringList paths = selectedPaths();
    if (paths.isEmpty()) {
        warn(tr("You have to select a logfile to export to a KML file"), tr("No log file selected!"));
        qDebug() << "[Flightbook] kmlExportHarlekLog: No log file selected!";
        return;
    }
    runExport(Export::KML, paths);
}

void Flightbook::export2gpx()
{
    qDebug() << "[Flightbook] export2gpx";
    const QStringList paths = selectedPaths();
    if (paths.isEmpty()) {
        warn(tr("You have to select a logfile for exporting."), tr("No log file selected!"));
        return;
    }
    runExport(Export::GPX, paths);
}

void Flightbook::runExport(Export kind, const QStringList& logPaths)
{
    // The export runs in a window of its own, which goes with this one.
    if (kind == Export::KML) {
        // Each export dialog lives in its own scope: its constructor shows the dialog and returns
        // once it has closed, and the running export goes on in the window that dialog started.
        // One path uses the single-file mode, several the folder mode.
        if (logPaths.size() == 1)
            FBKMLExportDiag dialog(logPaths.first(), this);
        else
            FBKMLExportDiag dialog(logPaths.toVector(), this);
    } else {
        if (logPaths.size() == 1)
            FBGPXExportDiag dialog(logPaths.first(), this);
        else
            FBGPXExportDiag dialog(logPaths.toVector(), this);
    }
}

void Flightbook::export2csv()
{
    qDebug() << "[Flightbook] export2csv";
    // The CSV log book takes every readable row of the folder, not the selection.
    const QStringList paths = readablePaths();
    if (paths.isEmpty()) {
        warn(tr("There are no harlek logs in the selected folder."), tr("No logs"));
        return;
    }
    Data *data = Data::instance();
    const QString last = data->rememberedFolder(QLatin1String(kCsvPathKey));
    QString file = Prompt::saveFile(this, tr("Set CSV file location"), last, tr("CSV file (*.csv)"));
    if (file.isEmpty())
        return;
    // The suffix check ignores case, so "book.CSV" is kept and "book" becomes "book.csv".
    if (!file.toLower().endsWith(QLatin1String(".csv")))
        file += QStringLiteral(".csv");
    // The folder of the final file name is remembered under the key shared with the pack.
    data->rememberFolder(QLatin1String(kCsvPathKey), QFileInfo(file).absolutePath());
    runLogBook(file, paths);
}

void Flightbook::runLogBook(const QString& csvFile, const QStringList& logPaths)
{
    FBConverter::start(csvFile, logPaths, this);
}

void Flightbook::pack4Korvel()
{
    qDebug() << "[Flightbook] pack4Korvel";
    const QStringList paths = selectedPaths();
    if (paths.isEmpty()) {
        warn(tr("You have to select a logfile for exporting."), tr("No log file selected!"));
        return;
    }
    Data *data = Data::instance();
    const QString last = data->rememberedFolder(QLatin1String(kCsvPathKey));
    QString file = Prompt::saveFile(this, tr("Set file location..."), last, tr("ZIP archive (*.zip)"));
    if (file.isEmpty())
        return;
    // The file name is adjusted by LogPack before its folder is remembered, so the folder saved is
    // that of the name actually used.
    file = LogPack::zipFileName(file);
    data->rememberFolder(QLatin1String(kCsvPathKey), QFileInfo(file).absolutePath());

    // Packed on the drives' threads, in a window of its own.
    LogPackRun::start(this, paths, file);
}
