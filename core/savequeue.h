#pragma once
// The saves of an editor's file: one at a time, and one rule in every
// editor (plans, thermal and photo-tagger projects): what the user asked
// for last is written, or said not written. A save asked for while one is
// under way follows it with the state of then, whether that one was written
// or failed: a failure answers the save that failed, while the one asked
// after it holds the user's latest state (and may find its drive back), so
// it is still written, and should it fail too, that is said in its turn.
// A save is called saved only once it is: one that waits for another, or
// for its drive, is not yet. Lives on the window's thread.
//
// The queue runs each save itself, so no path of an editor leaves one
// unended: make(request) says what to write from the editor's state as the
// save starts; the write runs on the file's drive (DriveWrites::runWaiting:
// registered, so closing the editor or the program while it waits asks, and
// waited for a moment, so a quick Save ends as it always did); ended() tells
// the editor its result, late() that the drive's deadline passed first; then
// the save asked for meanwhile starts.
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

#include "core/drive/oneinflight.h"
#include "core/drivewrites.h"

template <typename Request = std::monostate, typename Result = QString>
class SaveQueue
{
public:
    // One save, made from the editor's state as it starts.
    struct Save {
        QString path;  // the file
        QString what;  // names it for the user ("The thermal project "Roof"")
        // Writes it on the drive's thread, passing the gate just before the
        // file takes its name. What failed is read from its result
        // (DriveWork::failureOf).
        std::function<Result(const DriveGate &)> work;
        // On the window's thread, written or failed. inTime: the save ask()
        // started ended within its moment, and ask() returns whether it was
        // written; else it is told here only (savedLater()).
        std::function<void(const Result &result, bool inTime)> ended;
        // The drive's deadline passed before it ended.
        std::function<void()> late;
    };
    // Nothing when the request is not written after all (the editor says
    // why, or asks first); the queue goes on with the next.
    using Make = std::function<std::optional<Save>(const Request &)>;
    // How a save asked for while one is queued takes its place: by default
    // the later one.
    using Merge = typename OneInFlight<Request>::Merge;

    // owner: the editor, whose saves DriveWrites counts.
    SaveQueue(QObject *owner, Make make, Merge merge = {})
        : m_owner(owner), m_make(std::move(make)), m_saves(std::move(merge))
    {
    }

    // Asks for a save. True when it was written within the moment; false
    // when it failed (told by ended()), waits for its drive, or follows the
    // one under way.
    bool ask(const Request &request = Request()) { return m_saves.start(request) && run(request); }

    // The saves asked for so far and not yet started are not written (the
    // editor says why): from make().
    void dropQueued() { m_saves.dropQueued(); }

    bool busy() const { return m_saves.busy(); }
    bool queued() const { return m_saves.queued(); }

private:
    bool run(Request request)
    {
        for (;;) {
            if (std::optional<Save> save = m_make(request))
                return start(std::move(*save));
            const std::optional<Request> next = m_saves.next();
            if (!next)
                return false;
            request = *next;
        }
    }

    bool start(Save save)
    {
        const auto ended = std::move(save.ended);
        const std::optional<Result> inTime = DriveWrites::runWaiting(
            save.path, m_owner, save.what, std::move(save.work),
            [this, ended](const Result &result) {
                ended(result, false);
                goOn();
            },
            std::move(save.late));
        if (!inTime)
            return false;
        ended(*inTime, true);
        const bool written = DriveWork::failureOf(*inTime).isEmpty();
        goOn();
        return written;
    }

    void goOn()
    {
        if (const std::optional<Request> next = m_saves.next())
            run(*next);
    }

    QObject *m_owner;
    Make m_make;
    OneInFlight<Request> m_saves;
};
