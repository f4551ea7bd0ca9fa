#include "radiconv/recordingfinder.h"

#include <QDir>
#include <QFileInfo>

#include "core/drive/drivesteps.h"

// One find(): a walk for each path, their steps side by side on their
// drives. Dropped, its steps go with it: none of it is told.
struct RecordingFinder::Search {
    struct Walk {
        Result result;
        bool started = false;
        QStringList todo;  // folders still to read
        bool done = false;
    };
    QVector<Walk> walks;
    std::unique_ptr<DriveSteps> steps;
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

RecordingFinder::~RecordingFinder()
{
    qDeleteAll(m_searches);
}

void RecordingFinder::find(const QStringList &paths)
{
    auto *search = new Search;
    search->steps = std::make_unique<DriveSteps>();
    connect(search->steps.get(), &DriveSteps::stepsChanged, this, &RecordingFinder::readingChanged);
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
    qDeleteAll(std::exchange(m_searches, {}));
    emit readingChanged();
}

QStringList RecordingFinder::reading() const
{
    QStringList out;
    for (const Search *search : m_searches)
        for (const QString &folder : search->steps->paths())
            if (!out.contains(folder))
                out << folder;
    return out;
}

void RecordingFinder::step(Search *search, int w)
{
    Search::Walk &walk = search->walks[w];
    if (walk.todo.isEmpty()) {
        walk.done = true;
        walk.result.files.sort();  // the file system's order is no order at all
        ended(search);
        return;
    }
    const QString folder = walk.todo.takeFirst();
    // The search's steps go with it: then() never finds it gone.
    search->steps->run(
        folder, [folder](const DriveGate &) { return readFolder(folder); },
        [this, search, w, folder](const Read &read) {
            Search::Walk &walk = search->walks[w];
            if (!std::exchange(walk.started, true)) {
                // The path itself: a folder is searched, anything else
                // counts by its name.
                walk.result.folder = read.folder;
                if (!read.folder && recordingName(folder))
                    walk.result.files << folder;
            }
            walk.result.files << read.files;
            walk.todo << read.folders;
            step(search, w);
        });
}

void RecordingFinder::ended(Search *search)
{
    for (const Search::Walk &walk : search->walks)
        if (!walk.done)
            return;
    if (!m_searches.removeOne(search))
        return;
    QVector<Result> results;
    for (const Search::Walk &walk : search->walks)
        results << walk.result;
    const bool late = search->steps->wasLate();
    // Not from inside the then() of its last step.
    search->steps.release()->deleteLater();
    delete search;
    emit found(results, late);
    emit readingChanged();
}
