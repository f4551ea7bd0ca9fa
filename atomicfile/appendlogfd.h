#pragma once
// The steps of the door's log part (appendlog.h) on a bare descriptor, with
// nothing of Qt: the run log's writer process (korvel-runlog) writes its
// file through them, and starts without loading the toolkit. AppendLog is
// built on them, so both keep the same guarantees. Failures are errno
// values; the words for the user are AppendLog's.
#include <cstdint>

namespace AtomicFile {
namespace LogFd {

// The log at path made new and empty, never over any entry that stands
// there (EEXIST, and that entry stays as it was). The descriptor, or -1
// with errno; *device (where given): the device it stands on.
int create(const char *path, uint64_t *device = nullptr);
// The log at path opened to append to it, only where it still stands
// (ENOENT where it is not, and nothing is made). As create() otherwise.
int reopen(const char *path, uint64_t *device = nullptr);
// Writes all of size bytes at the end of the log behind fd, going on after
// short writes and interruptions. 0, or the errno of the failure; *landed
// (where given) the bytes of them the file took, also then.
int append(int fd, const char *data, int64_t size, int64_t *landed = nullptr);
// The bytes the log holds now, or -1 with errno.
int64_t size(int fd);

}  // namespace LogFd
}  // namespace AtomicFile
