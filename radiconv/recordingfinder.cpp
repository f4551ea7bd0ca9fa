#include "radiconv/recordingfinder.h"

#include <QDir>
#include <QFileInfo>

#include "core/drive/drivework.h"

struct RecordingFinder::Search {
    struct Walk {
        Result result;
        bool started = false;
        QStringList todo;  // folders still to read
        QString reading;   // the folder on its drive's thread now
        bool done = false;
    };
    QVector<Walk> walks;
    bool late = false;
};

namespace {

struct Read {
    bool folder = false;
    QStringList files;
    QStringList folders;
};

bool recordingName(const QString &path)
{
    const QString lower = path.toLower();
    return lower.endsWith(QLatin1String(".ara")) || lower.endsWith(QLatin1String(".arv"));
}

// One folder's readable recordings and the folders in it (hidden ones and
// links to folders left out), read on its drive's thread. A folder another
// drive is mounted on is not looked at here: it is read on that drive's
// thread, as a step of its own.
Read readFolder(const QString &folder)
{
    Read out;
    if (!QFileInfo(folder).isDir())
        return out;
    out.folder = true;
    DriveWork::eachName(folder, [&out](const QString &name, const QString &path, bool mountPoint) {
        if (mountPoint) {
            out.folders << path;
            return;
        }
        const QFileInfo info(path);
        if (info.isDir()) {
            if (!info.isSymLink())
                out.folders << path;
        } else if (info.isFile() && recordingName(name) && info.isReadable()) {
            out.files << path;
        }
    });
    return out;
}

}  // namespace

RecordingFinder::RecordingFinder(QObject *parent)
    : QObject(parent)
{
}

RecordingFinder::~RecordingFinder() = default;

void RecordingFinder::find(const QStringList &paths)
{
    auto search = std::make_shared<Search>();
    for (const QString &path : paths) {
        Search::Walk walk;
        walk.result.path = path;
        walk.todo << path;
        search->walks << walk;
    }
    m_searches << search;
    for (int w = 0; w < search->walks.size(); ++w)
        step(search, w);
    if (search->walks.isEmpty())
        ended(search);
}

void RecordingFinder::drop()
{
    if (m_searches.isEmpty())
        return;
    m_searches.clear();
    emit readingChanged();
}

QStringList RecordingFinder::reading() const
{
    QStringList out;
    for (const auto &search : m_searches)
        for (const Search::Walk &walk : search->walks)
            if (!walk.reading.isEmpty() && !out.contains(walk.reading))
                out << walk.reading;
    return out;
}

void RecordingFinder::step(const std::shared_ptr<Search> &search, int w)
{
    Search::Walk &walk = search->walks[w];
    if (walk.todo.isEmpty()) {
        walk.done = true;
        walk.result.files.sort();  // the file system's order is no order at all
        ended(search);
        return;
    }
    const QString folder = walk.todo.takeFirst();
    walk.reading = folder;
    emit readingChanged();
    const std::weak_ptr<Search> weak = search;
    DriveWork::run(
        folder, this, [folder] { return readFolder(folder); },
        [this, weak, w, folder](const Read &read) {
            const std::shared_ptr<Search> s = weak.lock();
            if (!s)
                return;  // dropped meanwhile
            Search::Walk &walk = s->walks[w];
            walk.reading.clear();
            if (!std::exchange(walk.started, true)) {
                // The path itself: a folder is searched, anything else
                // counts by its name.
                walk.result.folder = read.folder;
                if (!read.folder && recordingName(folder))
                    walk.result.files << folder;
            }
            walk.result.files << read.files;
            walk.todo << read.folders;
            step(s, w);
        },
        [weak] {
            if (const std::shared_ptr<Search> s = weak.lock())
                s->late = true;
        });
}

void RecordingFinder::ended(const std::shared_ptr<Search> &search)
{
    for (const Search::Walk &walk : search->walks)
        if (!walk.done)
            return;
    if (!m_searches.removeOne(search))
        return;
    QVector<Result> results;
    for (const Search::Walk &walk : search->walks)
        results << walk.result;
    emit found(results, search->late);
    emit readingChanged();
}
