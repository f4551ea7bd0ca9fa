#pragma once
// The latest request wins: a page that shows one item at a time, or a list
// refreshed while an older refresh is still on its way to a slow drive,
// takes a ticket for each request and uses an answer only while its ticket
// is the latest. Lives on the window's thread, as the answers do.
#include <QtGlobal>

class LatestRequest
{
public:
    // A new request: every one before it is stale from now on.
    quint64 next() { return ++m_last; }
    bool isLatest(quint64 ticket) const { return ticket == m_last; }
    // No request made so far counts any more (the page shows something
    // that was not read, or stops).
    void drop() { ++m_last; }

private:
    quint64 m_last = 0;
};
