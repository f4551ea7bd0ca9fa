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
//     if (m_saves.ask())                // else it follows the one under way
//         startSave();
//     ... once a save ended, written or failed (a failure told):
//     if (m_saves.ended())              // one was asked for meanwhile
//         startSave();
#include "core/drive/oneinflight.h"

template <typename Request = std::monostate>
class SaveQueue
{
public:
    // How a save asked for while one is queued takes its place: by default
    // the later one.
    using Merge = typename OneInFlight<Request>::Merge;

    explicit SaveQueue(Merge merge = {}) : m_saves(std::move(merge)) {}

    // True when the save starts now: its caller starts it. Else it follows
    // the one under way, and is not saved yet.
    bool ask(const Request &request = Request()) { return m_saves.start(request); }

    // The save under way ended, written or failed: the one asked for
    // meanwhile, which its caller starts now, either way.
    std::optional<Request> ended() { return m_saves.next(); }

    bool busy() const { return m_saves.busy(); }
    bool queued() const { return m_saves.queued(); }

private:
    OneInFlight<Request> m_saves;
};
