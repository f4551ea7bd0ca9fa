#pragma once
// One in flight, the next queued: work that must not run twice at once (a
// save of one file, a listing behind a drive that may hang) starts at once
// when none runs, else once the running one has ended; asked for again and
// again meanwhile, it runs once more after it, for the request made last
// (or what merge made of them), also when the one in flight failed. Work
// that starts late reads the state of then, so the latest state is what is
// written or shown. Lives on the window's thread, as the answers do. The
// editors' saves go through SaveQueue (core/savequeue.h).
//
//     if (m_saves.start())            // else it follows the one in flight
//         startSave();
//     ... once a save ended:
//     if (m_saves.next())             // one was asked for meanwhile
//         startSave();
#include <functional>
#include <optional>
#include <utility>
#include <variant>

template <typename Request = std::monostate>
class OneInFlight
{
public:
    // How a request asked for while one is queued takes its place: by
    // default the later one.
    using Merge = std::function<Request(const Request &queued, const Request &asked)>;

    explicit OneInFlight(Merge merge = {}) : m_merge(std::move(merge)) {}

    // True when the work may start now: it is in flight from now on, and
    // its caller starts it. Else the request waits for the one in flight.
    bool start(const Request &request = Request())
    {
        if (!m_busy)
            return m_busy = true;
        m_next = m_next && m_merge ? m_merge(*m_next, request) : request;
        return false;
    }

    // The work in flight ended. The request asked for meanwhile, if any: it
    // is in flight from now on, and the caller starts it.
    std::optional<Request> next()
    {
        std::optional<Request> out = std::exchange(m_next, std::nullopt);
        m_busy = out.has_value();
        return out;
    }

    // The request waiting, if any, is dropped: nothing follows the one in
    // flight.
    void dropQueued() { m_next.reset(); }

    bool busy() const { return m_busy; }
    bool queued() const { return m_next.has_value(); }

private:
    Merge m_merge;
    bool m_busy = false;
    std::optional<Request> m_next;
};
