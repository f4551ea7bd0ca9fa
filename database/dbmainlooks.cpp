// The Database tab's looks at its workspace folders, each on its drive's
// thread: which folders, when they are looked at or listed again (a change
// the file-system watcher told, the mount table, the timer's pace), and
// what a listing or a silent drive does to the tree.
#include "database/dbmain.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <cerrno>
#include <dirent.h>
#include <memory>

#include "atomicfile/atomicfile.h"
#include "core/data.h"
#include "core/drive/drivework.h"
#include "database/dbmaininternal.h"
#include "database/dbmountwatch.h"
#include "phototagger/ptprojectmerge.h"

using namespace DBMainDetail;

QString DBMain::folderOf(Kind kind)
{
    Data *data = Data::instance();
    switch (kind) {
    case FlightPlans: return data->waypointPath();
    // Listing makes no folder: on a pulled stick it would land on the mount point.
    case Maps: return data->mapPath() + QStringLiteral("/Ortho");
    case Logs: return data->logsPath();
    case PhotoTagger: return data->photoTaggerPath();
    case Traces: return data->harlekSDPath() + QStringLiteral("/trace");
    case Thermal: return data->harlekSDPath() + QStringLiteral("/thermal");
    default: return QString();
    }
}

QString DBMain::rootOf(Kind kind)
{
    Data *data = Data::instance();
    switch (kind) {
    case FlightPlans: return data->waypointPath();
    case Maps: return data->mapPath();
    default: return data->harlekSDPath();
    }
}

bool DBMain::folderGone(const QString &path, int *err)
{
    int e = 0;
    DIR *dir = ::opendir(QFile::encodeName(path).constData());
    if (!dir) {
        e = errno;
    } else {
        // Its entry may still be known while reading it fails.
        errno = 0;
        if (!::readdir(dir))
            e = errno;
        ::closedir(dir);
    }
    if (err)
        *err = e;
    return e == ENOTDIR || AtomicFile::isDriveGoneError(e);
}

QStringList DBMain::roots()
{
    // Several kinds share a root (the log folder).
    QStringList out;
    for (int k = 0; k < KindCount; ++k) {
        const QString root = rootOf(Kind(k));
        if (!out.contains(root))
            out << root;
    }
    return out;
}

bool DBMain::isRefreshing() const
{
    for (const Root &r : m_roots) {
        if (r.looks.busy() && !r.late)
            return true;
    }
    return false;
}

QStringList DBMain::silentRoots() const
{
    QStringList out;
    for (auto it = m_roots.cbegin(); it != m_roots.cend(); ++it) {
        if (it->late)
            out << it.key();
    }
    return out;
}

int DBMain::lookPaceMs() const { return m_lookAgain->interval(); }

bool DBMain::isCheckingMounts() const
{
    return m_mountWatch->isChecking();
}

int DBMain::mountLooks() const
{
    return m_mountWatch->looks();
}

void DBMain::lookSoon()
{
    m_lookAgain->setInterval(qMin(m_lookAgain->interval(), kLookAgainAllWellMs));
    lookAt(true);
}

QStringList DBMain::mountPaths()
{
    QStringList paths = roots();
    for (int k = 0; k < KindCount; ++k)
        paths << folderOf(Kind(k));
    return paths;
}

void DBMain::placeRoots()
{
    for (const QString &root : roots())
        m_roots[root].mayHang = DriveWork::mayHang(root);
    m_mountWatch->follow(mountPaths());
    paceLooks();
}

void DBMain::mountsMoved(const QStringList &folders)
{
    // What a root holds now is another drive's: listed again, and the
    // looks at their quick pace again.
    QStringList changed;
    for (const QString &folder : folders) {
        for (int k = 0; k < KindCount; ++k) {
            if (folder == rootOf(Kind(k)) || folder == folderOf(Kind(k)))
                changed << rootOf(Kind(k));
        }
    }
    changed.removeDuplicates();
    placeRoots();
    m_lookAgain->setInterval(qMin(m_lookAgain->interval(), kLookAgainAllWellMs));
    for (const QString &root : qAsConst(changed))
        ask(root, true);
}

void DBMain::lookAgain()
{
    lookAt(m_lookedAll.hasExpired(kLookSeldomMs));
}

void DBMain::lookAt(bool all)
{
    // A hidden tab is refreshed when it becomes current again.
    if (!isVisible())
        return;
    if (all)
        m_lookedAll.start();
    bool asked = false;
    for (const QString &root : roots()) {
        const Root &r = m_roots[root];
        if (all || r.mayHang || r.late || r.gone) {
            ask(root, false);
            asked = true;
        }
    }
    // Nothing to look at on this tick: the timer goes back to its pace.
    if (!asked)
        paceLooks(true);
}

void DBMain::changed()
{
    // Read all there is: the notifier fires again only for what comes next.
    alignas(struct inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(m_watcher->fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        for (ssize_t at = 0; at < got;) {
            const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + at);
            at += ssize_t(sizeof(struct inotify_event) + event->len);
            // Events lost to a full queue: everything may have changed.
            const QStringList roots = event->mask & IN_Q_OVERFLOW ? DBMain::roots()
                                                                  : QStringList(m_watched.value(event->wd));
            if (event->mask & IN_IGNORED)
                m_watched.remove(event->wd);  // its folder went (or its mount): made again by the listing
            for (const QString &root : roots) {
                if (!root.isEmpty() && !m_changed.contains(root))
                    m_changed << root;
            }
        }
    }
    if (!m_changed.isEmpty() && !m_changes->isActive())
        m_changes->start();
}

// On the drive's thread: touches no widget and nothing of the window.
DBMain::Scan DBMain::scan(const QString &root, const QVector<int> &kinds, const QStringList &folders,
                          bool list, const std::shared_ptr<Watcher> &watcher)
{
    Scan out;
    out.listed = list;
    out.gone = folderGone(root);
    if (out.gone || !list)
        return out;
    // Watched before they are listed: a change in between is told too.
    if (watcher && watcher->fd >= 0) {
        constexpr uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE
            | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
        QStringList watched = folders;
        watched.prepend(root);
        watched.removeDuplicates();
        for (const QString &folder : qAsConst(watched)) {
            const int wd = ::inotify_add_watch(watcher->fd, QFile::encodeName(folder).constData(), mask);
            if (wd >= 0)
                out.watches << wd;
        }
    }
    for (int i = 0; i < kinds.size(); ++i) {
        const int kind = kinds.at(i);
        const KindInfo &info = kKinds[kind];
        // A merge of photo-tagger projects cut off before ends before they
        // are listed, so every photo shows in the project that lists it.
        if (kind == PhotoTagger)
            PTProjectMerge::finishInterrupted();
        const QDir dir(folders.at(i));
        QFileInfoList entries;
        if (info.suffix) {
            const QString suffix = QLatin1String(info.suffix);
            const QFileInfoList files =
                dir.entryInfoList({QLatin1Char('*') + suffix, QLatin1Char('*') + suffix.toUpper()},
                                  QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Unsorted);
            for (const QFileInfo &fi : files) {
                if (fi.fileName().endsWith(suffix) || fi.fileName().endsWith(suffix.toUpper()))
                    entries << fi;
            }
        } else {
            entries = dir.entryInfoList(QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot,
                                        QDir::Unsorted);
        }
        for (const QFileInfo &fi : qAsConst(entries))
            out.kinds[kind].append({fi.fileName(), info.suffix ? fi.size() : Data::pathSize(fi)});
    }
    return out;
}

void DBMain::ask(const QString &root, bool list)
{
    if (m_roots[root].looks.start(list))
        look(root, list);
}

void DBMain::look(const QString &root, bool list)
{
    ++m_looks;
    QVector<int> kinds;
    QStringList folders;
    for (int k = 0; k < KindCount; ++k) {
        if (rootOf(Kind(k)) == root) {
            kinds << k;
            folders << folderOf(Kind(k));
        }
    }
    DriveWork::run(
        root, this,
        [root, kinds, folders, list, watcher = m_watcher] { return scan(root, kinds, folders, list, watcher); },
        [this, root](const Scan &found) { answered(root, found); }, [this, root] { silent(root); });
}

void DBMain::answered(const QString &root, const Scan &found)
{
    Root &r = m_roots[root];
    const bool wasLate = r.late;
    r.late = false;
    for (const int wd : found.watches)
        m_watched.insert(wd, root);
    bool listAgain = false;
    bool calm = false;  // a look that found nothing new
    if (!roots().contains(root)) {  // the workspace moved meanwhile
        m_roots.remove(root);
    } else if (!found.listed) {
        // A look: when what it shows changed, a listing.
        listAgain = found.gone != r.gone || wasLate;
        calm = !listAgain;
    } else {
        if (found.gone && !r.gone)
            qWarning() << "[DBMain] workspace folder not found:" << root;
        r.gone = found.gone;
        // Items stay as they are where they are still there: the page of
        // the one shown stays with it.
        for (int k = 0; k < KindCount; ++k) {
            if (rootOf(Kind(k)) == root)
                fill(Kind(k), found.kinds[k]);
        }
        showTotals();
    }
    if (m_roots.contains(root)) {
        Root &now = m_roots[root];
        std::optional<bool> next = now.looks.next();
        if (listAgain && !next) {
            now.looks.start(true);
            next = true;
        }
        if (next) {
            look(root, *next || listAgain);
            calm = false;
        }
    }
    if (!isRefreshing())
        emit refreshed();
    paceLooks(calm);
}

void DBMain::paceLooks(bool calm)
{
    bool watchful = false;  // some folder is looked at on the timer
    bool allWell = true;
    for (const Root &r : qAsConst(m_roots)) {
        watchful = watchful || r.mayHang || r.late || r.gone;
        allWell = allWell && !r.late && !r.gone;
    }
    const int now = m_lookAgain->interval();
    int next = kLookAgainMs;
    if (allWell && !watchful)
        next = kLookSeldomMs;
    else if (allWell)
        next = qBound(kLookAgainAllWellMs, calm ? now * 2 : now, kSlowestLookMs);
    // A new interval starts the timer anew: only when it changes.
    if (next != now)
        m_lookAgain->setInterval(next);
}

void DBMain::silent(const QString &root)
{
    qWarning() << "[DBMain] workspace folder does not answer:" << root;
    m_roots[root].late = true;
    // What it held stays in the tree (and the page shown with it): it is
    // neither counted nor opened while its drive hangs, and comes back as
    // it is once the drive answers.
    showTotals();
    if (!isRefreshing())
        emit refreshed();
    paceLooks();
}

