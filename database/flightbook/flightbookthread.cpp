/*
 * Scans folders for aircraft logs on worker threads and turns each log into a tree row.
 * FlightBookThread either reads a given list of log folders or searches a listed folder, treating
 * any folder with a GPS.LOG or KORVEL.IFO file as a log. Each log becomes a row through logItem,
 * or through skippedItem when its read throws, and is sent by newItem, followed by loadingDone
 * unless interrupted. FlightBookScan starts these threads: each start or read interrupts the
 * current thread, and rows or completion from a thread that is no longer current are deleted or
 * dropped. Finished threads delete themselves.
 */
#include "database/flightbook/flightbookthread.h"

#include <algorithm>

#include "core/data.h"
#include "harleklog/harleklog.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDebug>
#include <QTreeWidgetItem>

// The default lookup is replaced in launch whenever a non-empty lookup is passed to start or read.
FlightBookThread::FlightBookThread(QObject* parent) : QThread(parent)
{
    // Data exists before any scan runs; placeNameAt is safe on this thread.
    m_placeName = [](double lon, double lat) { return Data::instance()->placeNameAt(lon, lat); };
}

QStringList FlightBookThread::columnTitles()
{
    // Columns 0 to 6 filled in logItem follow this order.
    return {tr("GPS Log ID"), tr("Date"), tr("Latitude"), tr("Longitude"), tr("Location"), tr("Number of Tags"),
            tr("Flighttime"), tr("Note")};
}

QString FlightBookThread::flightTime(double airTime)
{
    // Beyond qint64 the cast would be undefined; the reader never gives such.
    if (!(airTime >= 0 && airTime <= kMaxAirTime))
        return QStringLiteral("-");
    const qint64 t = qint64(airTime);
    auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    // Seconds become hh:mm:ss with the fraction cut off: 3725.9 gives t = 3725, so 3725 / 3600 =
    // 1, 125 / 60 = 2, 5 left, "01:02:05". Hours above 99 take more digits, since the width is a
    // minimum. A NaN fails the range test above and gives "-".
    return QStringLiteral("%1:%2:%3").arg(two(t / 3600), two((t % 3600) / 60), two(t % 60));
}

// Text columns are for display; the values the rest of the code relies on (path, tag count,
// coordinates, state, time, type, air time) sit on column 0 under their roles. The state starts as
// Whole and becomes CutShort, with its reason, only when the reader says so.
QTreeWidgetItem* FlightBookThread::logItem(const QString& folderPath, const HarlekLog& log, const QString& placeName)
{
    const Position pos = log.position();
    auto* item = new QTreeWidgetItem(0);
    item->setText(0, QDir(folderPath).dirName());
    // timeUTC is taken as milliseconds since the epoch and shown in UTC.
    item->setText(1, QDateTime::fromMSecsSinceEpoch(log.timeUTC(), Qt::UTC).toString(QStringLiteral("yyyy-MM-dd hh:mm")));
    item->setText(2, QString::number(pos.latitude, 'f', 7));
    item->setText(3, QString::number(pos.longitude, 'f', 7));
    item->setText(4, placeName.isEmpty() ? tr("Unknown") : placeName);
    item->setText(5, QString::number(log.photoTagCount()));
    item->setText(6, flightTime(log.airTime()));
    item->setText(NoteColumn, QString());
    item->setData(0, PathRole, QDir(folderPath).absolutePath());
    item->setData(0, TagCountRole, log.photoTagCount());
    item->setData(0, LatitudeRole, pos.latitude);
    item->setData(0, LongitudeRole, pos.longitude);
    item->setData(0, StateRole, Whole);
    item->setData(0, TimeRole, qint64(log.timeUTC()));
    item->setData(0, TypeRole, QString::fromStdString(log.logTypeString()));
    item->setData(0, AirTimeRole, log.airTime());
    if (log.isCutShort()) {
        const QString where = QString::fromStdString(log.cutShortReason());
        item->setData(0, StateRole, CutShort);
        item->setData(0, ReasonRole, where);
        item->setText(NoteColumn, tr("Cut short: %1").arg(where));
        const QString tip = tr("The log was cut short (%1), as when the aircraft loses power or the card is "
                               "pulled during the flight. It is read up to there.").arg(where);
        for (int c = 0; c <= NoteColumn; ++c)
            item->setToolTip(c, tip);
    }
    return item;
}

// The note drops the folder's own path: for the folder /card/LOG1 and the reason "cannot open
// /card/LOG1/GPS.LOG" it reads "cannot open GPS.LOG". The path with its slash is replaced first so
// a file inside keeps its name; any bare path left becomes the folder name. ReasonRole and the
// tooltip keep the full reason.
QTreeWidgetItem* FlightBookThread::skippedItem(const QString& folderPath, const QString& reason)
{
    const QDir folder(folderPath);
    const QString path = folder.absolutePath();
    // The row is the folder: its path is left out of the note.
    QString note = reason;
    note.replace(path + QLatin1Char('/'), QString());
    note.replace(path, folder.dirName());
    auto* item = new QTreeWidgetItem(0);
    item->setText(0, folder.dirName());
    item->setText(NoteColumn, tr("Not read: %1").arg(note));
    item->setData(0, PathRole, path);
    item->setData(0, StateRole, Skipped);
    item->setData(0, ReasonRole, reason);
    const QString tip = tr("The log %1 cannot be read, so it cannot be shown, copied or exported:\n%2")
                            .arg(QDir::toNativeSeparators(path), reason);
    for (int c = 0; c <= NoteColumn; ++c)
        item->setToolTip(c, tip);
    // Greyed and never selected: no export, copy or map takes it.
    item->setFlags(Qt::ItemNeverHasChildren);
    return item;
}

FlightBookThread::LogState FlightBookThread::state(const QTreeWidgetItem* item)
{
    // A null item counts as Skipped, so callers treat it like an unreadable log.
    return item ? LogState(item->data(0, StateRole).toInt()) : Skipped;
}

// The callback lets the reader stop early when the scan is interrupted. Exceptions from the reader
// are not caught here but in readLogFolder.
void FlightBookThread::createLogItem(QDir logFolder)
{
    const QString path = logFolder.absolutePath();
    HarlekLog log(path.toStdString(), [this] { return isInterruptionRequested(); });
    const Position pos = log.position();
    const QString place = m_placeName ? m_placeName(pos.longitude, pos.latitude) : QString();
    QTreeWidgetItem* item = logItem(path, log, place);
    if (isInterruptionRequested()) {
        delete item;  // superseded scan: nobody wants the row
        return;
    }
    emit newItem(item);
}

// Returns true whenever no exception came out, even when an interruption dropped the row; false on
// interruption before the read or on a failed read.
bool FlightBookThread::readLogFolder(const QDir& folder)
{
    if (isInterruptionRequested())
        return false;
    QString reason = tr("unknown error");
    try {
        createLogItem(folder);
        return true;
    } catch (const std::exception& e) {
        reason = QString::fromStdString(e.what());
    } catch (...) {
    }
    // No skipped row is sent after an interruption, so a read stopped part way is not listed as
    // unreadable.
    if (!isInterruptionRequested()) {
        // Listed with its reason rather than left out without a word.
        qDebug() << "[FlightBookThread] skipped" << folder.absolutePath() << ":" << reason;
        emit newItem(skippedItem(folder.absolutePath(), reason));
    }
    return false;
}

int FlightBookThread::scanFolder(QDir folder, int depth)
{
    // depth limits how far down logs are looked for: run passes 2, so the listed folder is
    // checked, its sub-folders get 1, and theirs get 0 and return at once. Logs are thus found in
    // the listed folder or one level below.
    if (depth <= 0 || isInterruptionRequested())
        return 0;
    // A folder holding a log's marker is a log and is not searched further,
    // wherever its sub-folders stand in the listing.
    const QStringList files = folder.entryList(QDir::Files, QDir::Unsorted);
    const bool isLog = std::any_of(files.begin(), files.end(), [](const QString& name) {
        return name.compare(QLatin1String("GPS.LOG"), Qt::CaseInsensitive) == 0
               || name.compare(QLatin1String("KORVEL.IFO"), Qt::CaseInsensitive) == 0;
    });
    if (isLog)
        return readLogFolder(folder) ? 1 : 0;
    int count = 0;
    // Sorted by name, so rows of sibling logs arrive in name order.
    const QFileInfoList subs = folder.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& sub : subs) {
        if (isInterruptionRequested())
            break;
        count += scanFolder(QDir(sub.absoluteFilePath()), depth - 1);
    }
    return count;
}

void FlightBookThread::run()
{
    qDebug() << "[FlightBookThread] run";
    // Folders given by read are taken as logs without looking for a marker file.
    if (!m_folders.isEmpty()) {
        for (const QString& folder : qAsConst(m_folders)) {
            if (isInterruptionRequested())
                return;
            readLogFolder(QDir(folder));
        }
        if (!isInterruptionRequested())
            emit loadingDone();
        return;
    }
    if (m_entries.isEmpty()) {
        // An empty listing still reports done, so the receiver does not wait for rows.
        emit loadingDone();
        return;
    }
    // The listed folder itself: an entry "." or ".." must not lead elsewhere.
    const QDir folder(QFileInfo(m_entries.first().path()).absoluteFilePath());
    qDebug() << "[FlightBookThread] scanning" << folder.absolutePath();
    const int n = scanFolder(folder, 2);
    qDebug() << n << "logs found!";
    if (!isInterruptionRequested())
        emit loadingDone();
}

// ------------------------------------------------------------ FlightBookScan

FlightBookScan::FlightBookScan(QObject* parent) : QObject(parent)
{
}

// Disconnecting first keeps rows and completion of threads being stopped from reaching this object
// while it goes.
FlightBookScan::~FlightBookScan()
{
    for (const QPointer<FlightBookThread>& t : qAsConst(m_threads)) {
        if (t) {
            t->disconnect(this);
            t->requestInterruption();
        }
    }
    // A read stuck on a drive that hangs never ends: it is left behind
    // (deleted if it ever ends) rather than holding the window or the exit.
    const QDeadlineTimer deadline(kStopMs);
    for (const QPointer<FlightBookThread>& t : qAsConst(m_threads)) {
        if (t && !t->wait(deadline)) {
            qWarning() << "[FlightBookScan] a log read does not end; left behind";
            // Without a parent the running thread is not destroyed along with this object; it
            // deletes itself when it ends.
            t->setParent(nullptr);
            connect(t, &QThread::finished, t, &QObject::deleteLater);
        }
    }
}

bool FlightBookScan::isRunning() const
{
    // Only the current thread counts here; isBusy also counts stopped threads that have not yet
    // finished.
    return m_current && m_current->isRunning();
}

bool FlightBookScan::isBusy() const
{
    return !m_threads.isEmpty();
}

void FlightBookScan::stop()
{
    if (m_current)
        m_current->requestInterruption();
    // With no current thread, the filters in launch delete any late rows of the stopped one.
    m_current = nullptr;
}

void FlightBookScan::start(const QFileInfoList& entries, FlightBookThread::PlaceNameLookup lookup)
{
    auto* thread = new FlightBookThread(this);  // deleted when done, or with this object
    thread->setEntries(entries);
    launch(thread, std::move(lookup));
}

void FlightBookScan::read(const QStringList& folders, FlightBookThread::PlaceNameLookup lookup)
{
    auto* thread = new FlightBookThread(this);
    thread->setLogFolders(folders);
    launch(thread, std::move(lookup));
}

void FlightBookScan::launch(FlightBookThread* thread, FlightBookThread::PlaceNameLookup lookup)
{
    // The previous thread becomes stale before the new one is current, so its late rows are
    // deleted rather than mixed in; removeAll drops entries of threads already deleted.
    stop();
    m_threads.removeAll(nullptr);
    if (lookup)
        thread->setPlaceNameLookup(std::move(lookup));
    m_current = thread;
    m_threads << thread;
    connect(thread, &FlightBookThread::newItem, this, [this, thread](QTreeWidgetItem* item) {
        // Stale rows are deleted here, since no one else takes them; rows of the current thread
        // are passed on to the receiver.
        if (thread != m_current) {
            delete item;
            return;
        }
        emit newItem(item);
    });
    connect(thread, &FlightBookThread::loadingDone, this, [this, thread]() {
        if (thread == m_current)
            emit loadingDone();
    });
    // Queued after every row the thread sent: once here, all are handled.
    connect(thread, &QThread::finished, this, [this, thread]() { m_threads.removeAll(thread); });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // Started only after every connection is made, so no row or completion signal is sent before
    // it can be received.
    thread->start(QThread::InheritPriority);
}
