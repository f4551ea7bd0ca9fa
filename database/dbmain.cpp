#include "database/dbmain.h"
#include "database/dbphototagger.h"
#include "core/prompt/prompt.h"
#include "database/dbrenamediag.h"
#include "thermal/editor/dbthermal.h"

#include <QAbstractButton>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSocketNotifier>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <QSignalBlocker>

#include <memory>

#include "core/data.h"
#include "core/drive/drivenotice.h"
#include "core/drive/noticeoverlay.h"
#include "core/drive/drivework.h"
#include "core/drivewrites.h"
#include "core/loadinglabel.h"
#include "core/waitline.h"
#include "database/dbharleklog.h"
#include "database/dbmaininternal.h"
#include "database/dbmountwatch.h"
#include "database/dbmaps.h"
#include "database/dboverview.h"
#include "database/dbpageparts.h"
#include "database/dbthread.h"
#include "database/dbtrace.h"
#include "database/dbwaypoints.h"

namespace DBMainDetail {

const KindInfo kKinds[DBMain::KindCount] = {
    {QT_TRANSLATE_NOOP("DBMain", "Flightplans"), QT_TRANSLATE_NOOP("DBMain", "Flightplan"), ".zfp",
     DBMain::FlightPlanPage},
    {QT_TRANSLATE_NOOP("DBMain", "Maps"), QT_TRANSLATE_NOOP("DBMain", "Map"), ".jpg",
     DBMain::MapPage},
    {QT_TRANSLATE_NOOP("DBMain", "Harlek Logs"), QT_TRANSLATE_NOOP("DBMain", "Harlek Log"), nullptr,
     DBMain::LogPage},
    {QT_TRANSLATE_NOOP("DBMain", "Photo Tagger"), QT_TRANSLATE_NOOP("DBMain", "Photo Folder"),
     nullptr, DBMain::PhotoTaggerPage},
    {QT_TRANSLATE_NOOP("DBMain", "Trace"), QT_TRANSLATE_NOOP("DBMain", "Trace file"), ".zt1",
     DBMain::TracePage},
    {QT_TRANSLATE_NOOP("DBMain", "Thermal Images"), QT_TRANSLATE_NOOP("DBMain", "Thermal Folder"),
     nullptr, DBMain::ThermalPage},
};

}  // namespace DBMainDetail

using namespace DBMainDetail;

namespace {

// Keeps the kind nodes in their fixed order under "Harlek" and "Overview"
// while entries sort by name.
QTreeWidgetItem *fixedItem(const QString &text)
{
    auto *item = new QTreeWidgetItem(QStringList(text));
    item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

}  // namespace


DBMain::DBMain(QWidget *parent) : ToolWindow(parent)
{
    qDebug() << "[DBMain] Constructor START";
    setWindowIcon(QIcon(QStringLiteral(":/database.png")));
    m_tree = new QTreeWidget(this);
    m_tree->setColumnCount(4);
    m_tree->setHeaderLabels({tr("Name"), tr("Type"), tr("Amount"), tr("Size")});
    m_tree->setSortingEnabled(true);
    m_tree->sortByColumn(0, Qt::AscendingOrder);
    m_tree->setAnimated(true);
    m_tree->setColumnWidth(0, 400);
    m_tree->setColumnWidth(1, 120);
    m_tree->setColumnWidth(2, 70);
    // Room for "1023.9 KB" and for what a folder gone or silent says.
    const QFontMetrics metrics = m_tree->fontMetrics();
    m_tree->setColumnWidth(3, qMax(90, 16 + qMax(metrics.horizontalAdvance(tr("no answer")),
                                                 metrics.horizontalAdvance(tr("not found")))));
    m_tree->header()->setStretchLastSection(false);
    m_overview = fixedItem(tr("Overview"));
    m_harlek = fixedItem(tr("Harlek"));
    for (int k = 0; k < KindCount; ++k)
        m_nodes[k] = fixedItem(tr(kKinds[k].node));
    m_tree->addTopLevelItem(m_overview);
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem *item, int) { openItem(item); });
    m_overview->addChild(m_harlek);
    m_harlek->addChildren({m_nodes[Logs], m_nodes[PhotoTagger], m_nodes[Thermal], m_nodes[Traces]});
    m_overview->addChildren({m_nodes[Maps], m_nodes[FlightPlans]});
    m_harlek->setExpanded(true);
    m_overview->setExpanded(true);

    m_overviewPage = new DBOverview(this);
    m_thread = new DBThread(this);
    m_stack = new QStackedWidget(this);
    // Pages on top, tree below, split so that a short window still shows the
    // whole tree of kinds; a page taller than its share scrolls.
    auto *pageArea = new QScrollArea(this);
    pageArea->setFrameShape(QFrame::NoFrame);
    pageArea->setWidgetResizable(true);
    pageArea->setWidget(m_stack);
    m_split = new QSplitter(Qt::Vertical, this);
    m_split->setChildrenCollapsible(false);
    m_split->addWidget(pageArea);
    m_split->addWidget(m_tree);
    m_split->setStretchFactor(0, 0);
    m_split->setStretchFactor(1, 1);
    connect(m_split, &QSplitter::splitterMoved, this, [this] { m_splitMoved = true; });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Which drive does not answer, whatever page is shown: over the tree's
    // foot, where it moves neither the page nor the tree being clicked.
    m_notice = new DriveNotice(this);
    m_notice->setContentsMargins(8, 4, 8, 4);
    (new NoticeOverlay(m_tree, Qt::BottomEdge))->add(m_notice);
    layout->addWidget(m_split);

    auto *loading = new QWidget(this);
    auto *loadingLayout = new QHBoxLayout(loading);
    auto *animation = new LoadingLabel(loading);
    loadingLayout->addStretch();
    loadingLayout->addWidget(animation);
    loadingLayout->addStretch();

    m_stack->addWidget(loading);
    m_stack->addWidget(m_overviewPage);
    m_mapsPage = new DBMaps(this);
    m_stack->addWidget(m_mapsPage);
    m_waypointsPage = new DBWaypoints(this);
    m_stack->addWidget(m_waypointsPage);
    m_tracePage = new DBTrace(this);
    m_stack->addWidget(m_tracePage);
    m_logPage = new DBHarlekLog(this);
    m_stack->addWidget(m_logPage);
    m_ptPage = new DBPhotoTagger(this);
    m_stack->addWidget(m_ptPage);
    connect(m_ptPage, &DBPhotoTagger::ptRemoved, this, &DBMain::ptRemoved);
    connect(m_ptPage, &DBPhotoTagger::ptRenamed, this, &DBMain::ptRenamed);
    connect(m_ptPage, &DBPhotoTagger::ptMerged, this, &DBMain::updatePTComplete);
    connect(m_ptPage, &DBPhotoTagger::openProject, this, &DBMain::openPhotoTaggerProject);
    connect(m_ptPage, &DBPhotoTagger::updateDB, this, &DBMain::updateDBComplete);
    m_thermalPage = new DBThermal(this);
    m_thermalPage->renameAsker = [](const QString &old) {
        DBRenameDiag dialog(old);
        dialog.exec();
        return dialog.newName;
    };
    m_stack->addWidget(m_thermalPage);
    connect(m_thermalPage, &DBThermal::thRemoved, this, &DBMain::thRemoved);
    connect(m_thermalPage, &DBThermal::thRenamed, this, &DBMain::thRenamed);
    connect(m_thermalPage, &DBThermal::openProject, this, &DBMain::openThermalProject);
    m_stack->setCurrentIndex(OverviewPage);

    connect(m_tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current) { updateInformationWidget(current); });
    connect(m_overviewPage, &DBOverview::updateDB, this, &DBMain::updateDBComplete);
    connect(m_thread, &DBThread::loadingDone, this, [this](int page) {
        // A load that ends after another kind was selected shows nothing.
        if (m_currentType == tr(kKinds[Maps].type))
            m_stack->setCurrentIndex(page);
    });
    connect(m_thread, &DBThread::mapPixMapResized, m_mapsPage, &DBMaps::setMap);
    connect(m_thread, &DBThread::mapSetMapData, m_mapsPage, &DBMaps::setMapData);
    connect(m_mapsPage, &DBMaps::mapDeleted, this, &DBMain::mapRemoved);
    connect(m_mapsPage, &DBMaps::mapRenamed, this, &DBMain::mapRenamed);
    connect(m_mapsPage, &DBMaps::openMap, this, &DBMain::openMap);
    connect(m_mapsPage, &DBMaps::updateDB, this, &DBMain::updateDBComplete);
    connect(m_tracePage, &DBTrace::traceDeleted, this, &DBMain::trRemoved);
    connect(m_logPage, &DBHarlekLog::logDeleted, this, &DBMain::logRemoved);
    connect(m_logPage, &DBHarlekLog::logRenamed, this, &DBMain::logRenamed);
    connect(m_logPage, &DBHarlekLog::createPTproject, this, &DBMain::createPTProject);
    connect(m_logPage, &DBHarlekLog::updateDB, this, &DBMain::updateDBComplete);
    connect(m_waypointsPage, &DBWaypoints::wpRemoved, this, &DBMain::wpRemoved);
    connect(m_waypointsPage, &DBWaypoints::wpRenamed, this, &DBMain::wpRenamed);
    connect(m_waypointsPage, &DBWaypoints::openFlightPlan, this, &DBMain::openFlightplan);
    connect(m_waypointsPage, &DBWaypoints::updateDB, this, &DBMain::updateDBComplete);

    m_lookAgain = new QTimer(this);
    m_lookAgain->setInterval(kLookAgainMs);
    connect(m_lookAgain, &QTimer::timeout, this, &DBMain::lookAgain);
    // A stick of the tab's folders pulled or mounted (over one) is looked
    // at as soon as the mount table changes; other programs' mounts cost
    // next to nothing.
    m_mountWatch = new DBMountWatch(this);
    connect(m_mountWatch, &DBMountWatch::moved, this, &DBMain::mountsMoved);
    // Changes in the folders, as the drive tells them (a local disk, a
    // stick through this machine; not a share changed elsewhere).
    m_watcher = std::make_shared<Watcher>();
    m_changes = new QTimer(this);
    m_changes->setSingleShot(true);
    m_changes->setInterval(kChangesMs);
    connect(m_changes, &QTimer::timeout, this, [this] {
        for (const QString &root : std::exchange(m_changed, {}))
            ask(root, true);
    });
    if (m_watcher->fd >= 0) {
        auto *watch = new QSocketNotifier(m_watcher->fd, QSocketNotifier::Read, this);
        connect(watch, &QSocketNotifier::activated, this, &DBMain::changed);
    }
    // A log that fails to read may be the first sign of a drive gone.
    connect(m_logPage, &DBHarlekLog::readFailed, this, &DBMain::lookSoon);
    m_notice->setFolders(roots());
    m_lookedAll.start();
    placeRoots();
    qDebug() << "[DBMain] Constructor END";
}

DBMain::~DBMain()
{
    // A map load stuck on a drive that hangs is left behind (deleted if it
    // ever ends), never waited for without end.
    if (m_thread->stop(kStopMs)) {
        delete m_thread;
    } else {
        qWarning() << "[DBMain] a map load does not end; left behind";
        m_thread->disconnect();
        m_thread->setParent(nullptr);
        connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
    }
}

void DBMain::resizeEvent(QResizeEvent *event)
{
    ToolWindow::resizeEvent(event);
    if (!m_splitMoved)
        placeSplit();
}

void DBMain::showEvent(QShowEvent *event)
{
    ToolWindow::showEvent(event);
    if (!m_splitMoved)
        placeSplit();
    m_lookAgain->setInterval(qMin(m_lookAgain->interval(), kLookAgainAllWellMs));
    m_lookAgain->start();
    m_mountWatch->setActive(true);
}

void DBMain::hideEvent(QHideEvent *event)
{
    // A hidden tab is refreshed when it becomes current again.
    m_lookAgain->stop();
    m_mountWatch->setActive(false);
    ToolWindow::hideEvent(event);
}

// Pages get the height the tallest of them asks (the same for each, so that
// choosing an item moves no row of the tree), a third of the tab or 400
// pixels at least, but never so much that the tree cannot show its eight
// fixed rows; once the operator drags the handle, their choice holds.
void DBMain::placeSplit()
{
    const int total = m_split->height() - m_split->handleWidth();
    if (total <= 0)
        return;
    const int row = qMax(m_tree->sizeHintForRow(0), m_tree->fontMetrics().height() + 4);
    const int treeWanted = m_tree->header()->sizeHint().height() + 8 * row
        + 2 * m_tree->frameWidth() + 4;
    const int least = qMin(total / 3, 400);
    const int pages = qBound(least, m_stack->sizeHint().height(), qMax(least, total - treeWanted));
    m_split->setSizes({pages, total - pages});
    m_splitMoved = false;  // setSizes is no drag
}

QString DBMain::sizeText(qint64 bytes, int width, int precision)
{
    auto text = [&](double value, const char *unit) {
        return QStringLiteral("%1 %2").arg(value, width, 'f', precision, QLatin1Char(' '))
            .arg(QLatin1String(unit));
    };
    if (bytes > 1073741824LL)
        return text(double(bytes) / 1073741824.0, "GB");
    if (bytes > 1048576LL)
        return text(double(bytes) / 1048576.0, "MB");
    if (bytes > 1024LL)
        return text(double(bytes) / 1024.0, "KB");
    return QStringLiteral("%1 Bytes").arg(bytes);
}

void DBMain::fill(Kind kind, const QVector<Listed> &entries)
{
    static const char *const logs[KindCount] = {
        "[DBMain] fillWaypointList", "[DBMain] fillMapList", "[DBMain] fillLogList",
        "[DBMain] fillPhotoTaggerList", "[DBMain] fillTraceList", "[DBMain] fillThermalList"};
    qDebug() << logs[kind];
    QTreeWidgetItem *node = m_nodes[kind];
    // By stored name: an item still there is kept, with its size as it is now.
    QHash<QString, QTreeWidgetItem *> had;
    for (QTreeWidgetItem *item : qAsConst(m_items[kind]))
        had.insert(item->data(0, Qt::UserRole).toString(), item);
    m_totals[kind] = 0;
    const KindInfo &info = kKinds[kind];
    QList<QTreeWidgetItem *> now, made;
    for (const Listed &entry : entries) {
        m_totals[kind] += double(entry.size);
        const QString size = sizeText(entry.size, 0, 1);
        if (QTreeWidgetItem *item = had.take(entry.fileName)) {
            if (item->text(3) != size)
                item->setText(3, size);
            now << item;
            continue;
        }
        // A file item is its name without the kind's suffix ("a.b.jpg" is
        // "a.b"); a folder item is its full name.
        const QString name = info.suffix ? entry.fileName.chopped(4) : entry.fileName;
        auto *item = new QTreeWidgetItem(QStringList{name, tr(info.type), QString(), size});
        item->setData(0, Qt::UserRole, entry.fileName);
        item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
        made << item;
        now << item;
    }
    m_items[kind] = now;
    for (QTreeWidgetItem *item : qAsConst(had))
        dropItem(kind, item);
    node->addChildren(made);
    node->setText(2, QString::number(now.size()));
    node->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
}

void DBMain::dropItem(Kind kind, QTreeWidgetItem *item)
{
    m_items[kind].removeOne(item);
    if (item != m_tree->currentItem() || !pageTold()) {
        m_nodes[kind]->removeChild(item);
        delete item;
        return;
    }
    // The page tells what became of the item (it was deleted, late): it
    // stays, and nothing in the tree is current until the user picks. What
    // would act on the item is disabled: there is nothing left to act on.
    const QSignalBlocker quiet(m_tree);
    m_nodes[kind]->removeChild(item);
    delete item;
    m_tree->setCurrentItem(nullptr);
    m_tree->clearSelection();
    m_currentName.clear();
    m_currentType.clear();
    setItemGone(m_stack->currentWidget(), true);
}

void DBMain::setItemGone(QWidget *page, bool gone)
{
    static const char *const mark = "korvelItemGone";
    for (QAbstractButton *button : page->findChildren<QAbstractButton *>()) {
        if (gone && !button->testAttribute(Qt::WA_ForceDisabled)) {
            button->setEnabled(false);
            button->setProperty(mark, true);
        } else if (!gone && button->property(mark).toBool()) {
            button->setProperty(mark, QVariant());
            button->setEnabled(true);
        }
    }
}

bool DBMain::isItemGone(const QWidget *page)
{
    for (const QAbstractButton *button : page->findChildren<QAbstractButton *>()) {
        if (button->property("korvelItemGone").toBool())
            return true;
    }
    return false;
}

bool DBMain::pageTold() const
{
    const auto *line = m_stack->currentWidget()->findChild<WaitLine *>(QStringLiteral("driveWait"));
    return line && !line->isHidden() && !line->isWaiting() && !line->text().isEmpty();
}

void DBMain::showTotals()
{
    QStringList missing, silent;
    for (const QString &root : roots()) {
        const Root r = m_roots.value(root);
        if (r.late)
            silent << root;
        else if (r.gone)
            missing << root;
    }
    // A folder gone or silent says so in place of its figures.
    auto state = [&](Kind k) {
        const QString root = rootOf(k);
        return silent.contains(root) ? tr("no answer") : missing.contains(root) ? tr("not found") : QString();
    };
    for (int k = 0; k < KindCount; ++k) {
        const QString root = rootOf(Kind(k));
        const QString said = state(Kind(k));
        m_nodes[k]->setText(3, said.isEmpty() ? sizeText(qint64(m_totals[k]), 0, 1) : said);
        m_nodes[k]->setToolTip(3, silent.contains(root) ? DriveNotice::textFor(root)
                                  : missing.contains(root)
                                      ? Data::missingFolderText(QDir::toNativeSeparators(root))
                                      : QString());
        if (!said.isEmpty())
            m_nodes[k]->setText(2, QString());
    }
    m_overviewPage->setMissingFolders(missing);
    m_overviewPage->setSilentFolders(silent);
    const double harlek = shownTotal(Logs) + shownTotal(PhotoTagger) + shownTotal(Thermal) + shownTotal(Traces);
    const QString logs = state(Logs);
    m_harlek->setText(3, logs.isEmpty() ? sizeText(qint64(harlek), 0, 1) : logs);
    m_overview->setText(3, sizeText(qint64(harlek + shownTotal(Maps) + shownTotal(FlightPlans)), 0, 1));
    updateDBOverview();
}

double DBMain::shownTotal(Kind kind) const
{
    return m_roots.value(rootOf(kind)).late ? 0 : m_totals[kind];
}

int DBMain::shownAmount(Kind kind) const
{
    return m_roots.value(rootOf(kind)).late ? 0 : m_items[kind].size();
}

void DBMain::activated()
{
    updateDBComplete();
    if (m_stack->currentWidget() == m_thermalPage)
        m_thermalPage->refresh();
}

void DBMain::projectSaved(OpenKind kind, const QString &name)
{
    if (kind == OpenKind::Thermal && m_stack->currentWidget() == m_thermalPage && m_thermalPage->value(0) == name)
        m_thermalPage->refresh();
}

void DBMain::updateDBComplete()
{
    qDebug() << "[DBMain] updateDBComplete ";
    const QStringList now = roots();
    m_notice->setFolders(now);
    m_lookAgain->setInterval(qMin(m_lookAgain->interval(), kLookAgainAllWellMs));
    placeRoots();
    m_lookedAll.start();
    for (const QString &root : now)
        ask(root, true);
}

int DBMain::kindOfType(const QString &type) const
{
    if (type.isEmpty())
        return -1;
    for (int k = 0; k < KindCount; ++k) {
        if (type == tr(kKinds[k].type))
            return k;
    }
    return -1;
}

void DBMain::updateInformationWidget(QTreeWidgetItem *item)
{
    m_currentName = item ? item->text(0) : QString();
    m_currentType = item ? item->text(1) : QString();
    qDebug().noquote() << QStringLiteral("[DBMain] updateInformationWidget %1 %2")
                              .arg(m_currentName, m_currentType);
    const int kind = kindOfType(m_currentType);
    if (kind != Logs)
        m_logPage->stopReading();  // what it would find is no longer shown
    // What a page told of an item shown before is no news for this one;
    // work that still waits stays said. A page that kept a gone item takes
    // the new one.
    for (WaitLine *line : m_stack->findChildren<WaitLine *>(QStringLiteral("driveWait"))) {
        if (!line->isWaiting())
            line->clear();
    }
    for (int i = 0; i < m_stack->count(); ++i)
        setItemGone(m_stack->widget(i), false);
    if (m_currentType.isEmpty()) {
        m_stack->setCurrentIndex(OverviewPage);
        return;
    }
    if (kind < 0)
        return;
    if (kind == FlightPlans) {
        switchToFlightplan(m_currentName, folderOf(FlightPlans) + QLatin1Char('/')
                                              + item->data(0, Qt::UserRole).toString());
        return;
    }
    if (kind == Logs) {
        m_logPage->setLog(m_currentName);
        m_stack->setCurrentIndex(LogPage);
        return;
    }
    if (kind == Traces) {
        m_tracePage->setTraceFile(m_currentName, folderOf(Traces) + QLatin1Char('/')
                                                     + item->data(0, Qt::UserRole).toString());
        m_stack->setCurrentIndex(TracePage);
        return;
    }
    if (kind == Maps) {
        const QString path = folderOf(Maps) + QLatin1Char('/') + item->data(0, Qt::UserRole).toString();
        m_mapsPage->setFile(m_currentName, path);
        m_thread->loadMap(m_currentName, path);
        return;
    }
    if (kind == PhotoTagger)
        m_ptPage->setData(m_currentName);
    else
        m_thermalPage->showProjectInfo(m_currentName);
    m_stack->setCurrentIndex(kKinds[kind].page);
}

void DBMain::switchToFlightplan(const QString &name, const QString &path)
{
    qDebug().noquote() << QStringLiteral("[DBMain] switchToFlightplan %1").arg(name);
    const QString reading = tr("reading...");
    m_waypointsPage->setData(name, reading, reading, reading);
    m_waypointsPage->setFile(path);
    m_stack->setCurrentIndex(FlightPlanPage);
    // Read on the drive's thread; the place comes from the map index here.
    const QString folder = Data::instance()->waypointPath();
    const quint64 ticket = m_planRead.next();
    DriveWork::run(
        folder, m_waypointsPage, [folder, name] { return Data::readFlightPlanInfo(folder, name); },
        [this, name, ticket](const FlightPlanInfo &read) {
            if (!m_planRead.isLatest(ticket) || m_waypointsPage->name() != name)
                return;  // another plan is shown by now, or this one was renamed
            const FlightPlanInfo info = Data::instance()->withPlace(read);
            m_waypointsPage->setData(name, info.location.isEmpty() ? QStringLiteral("-") : info.location,
                                     info.lastModified.toString(QStringLiteral("dd. MMMM yyyy hh:mm:ss")),
                                     QString::number(info.waypointCount));
        });
}

void DBMain::openItem(QTreeWidgetItem *item)
{
    if (m_items[FlightPlans].contains(item))
        emit openFlightplan(item->text(0));
    else if (m_items[Maps].contains(item))
        emit openMap(folderOf(Maps) + QDir::separator() + item->data(0, Qt::UserRole).toString());
    else if (m_items[PhotoTagger].contains(item))
        emit openPhotoTaggerProject(item->text(0));
    else if (m_items[Thermal].contains(item))
        emit openThermalProject(item->text(0));
}

void DBMain::removed(Kind kind, const char *slot, const QString &name)
{
    qDebug().noquote() << QStringLiteral("[DBMain] %1 %2").arg(QLatin1String(slot), name);
    for (QTreeWidgetItem *item : qAsConst(m_items[kind])) {
        if (item->text(0) != name)
            continue;
        dropItem(kind, item);
        m_nodes[kind]->setText(2, QString::number(m_items[kind].size()));
        m_nodes[kind]->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        updateDBOverview();
        return;
    }
}

bool DBMain::renamed(Kind kind, const char *slot, const QString &oldname, const QString &newname)
{
    qDebug().noquote() << QStringLiteral("[DBMain] %1 %2 %3")
                              .arg(QLatin1String(slot), oldname, newname);
    for (QTreeWidgetItem *item : qAsConst(m_items[kind])) {
        if (item->text(0) != oldname)
            continue;
        item->setText(0, newname);
        const QString suffix = kKinds[kind].suffix ? item->data(0, Qt::UserRole).toString().right(4)
                                                   : QString();
        item->setData(0, Qt::UserRole, newname + suffix);
        return true;
    }
    return false;
}

void DBMain::mapRenamed(const QString &oldname, const QString &newname)
{
    if (!renamed(Maps, "mapRenamed", oldname, newname))
        return;
    // The new name goes into the map file on its drive's thread. A drive
    // that answers is waited for a moment (timers and painting go on), so a
    // failure is said at once; one that does not leaves the window
    // answering, and the result is told when it comes.
    const QString mapFolder = Data::instance()->mapPath();
    const QString file = Data::instance()->orthoMapFolder() + QLatin1Char('/') + newname + QStringLiteral(".jpg");
    const auto written = [this](const QString &error) {
        if (!error.isEmpty())
            Prompt::warning(this, tr("Warning!"),
                            tr("The map was renamed, but its new name could not be written into the "
                               "map file.")
                                + QStringLiteral("\n\n") + error);
        Data::instance()->refreshMapIndex();
    };
    const std::optional<QString> inTime = DriveWrites::runWaiting(
        file, this, tr("The map \"%1\"").arg(newname),
        [mapFolder, newname] {
            QString error;
            Data::writeMapName(mapFolder, newname, &error);
            return error;
        },
        written);
    if (inTime)
        written(*inTime);
}

void DBMain::updateDBOverview()
{
    qDebug() << "[DBMain] updateDBOverview";
    m_overviewPage->setDiskUsage(shownTotal(PhotoTagger), shownTotal(Traces), shownTotal(Logs), shownTotal(Maps),
                                 shownTotal(FlightPlans), shownTotal(Thermal));
    m_overviewPage->setAmount(shownAmount(PhotoTagger), shownAmount(Traces), shownAmount(Logs), shownAmount(Maps),
                              shownAmount(FlightPlans), shownAmount(Thermal));
}

void DBMain::updatePTComplete()
{
    ask(rootOf(PhotoTagger), true);
}
