#pragma once
// What the Database tab's own files share (dbmain.cpp: the window, its tree
// and pages; dbmainlooks.cpp: its looks at the workspace folders on their
// drives).
#include <unistd.h>

#include <sys/inotify.h>

#include "database/dbmain.h"

namespace DBMainDetail {

// A stick pulled or mounted again, a FUSE driver that died (ENOTCONN), a
// drive that fails its reads (EIO) or hangs: while the tab is shown its
// workspace folders on drives that may hang are looked at this often (one
// listing of a single entry each, on the drive's thread), and all of them
// at once when the mount table changes. While one is gone or silent, more
// often, to show it back soon. While all answer, look after look finds
// nothing new and they thin out from 2 s to 16 s; the tab shown again, a
// refresh or a change of the mount table starts them at 2 s again. What
// changes in the folders is told by the file-system watcher; a folder on
// one of the machine's own disks is looked at only seldom besides, for what
// the watcher does not see (a change deep inside a folder item): an idle
// tab then costs next to nothing.
constexpr int kLookAgainMs = 500;
constexpr int kLookAgainAllWellMs = 2000;
constexpr int kLookSeldomMs = 60000;
// A burst of changes (a copy of many files) is listed once.
constexpr int kChangesMs = 200;
// How long a closing tab waits for its map load to end.
constexpr int kStopMs = 500;

struct KindInfo {
    const char *node;
    const char *type;
    const char *suffix;  // file kinds: the suffix a stored name ends with; folders: null
    int page;
};

// Kinds in DBMain::Kind order.
extern const KindInfo kKinds[DBMain::KindCount];

}  // namespace DBMainDetail

// The inotify descriptor its listings add their folders' watches to.
struct DBMain::Watcher {
    int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ~Watcher()
    {
        if (fd >= 0)
            ::close(fd);
    }
};
