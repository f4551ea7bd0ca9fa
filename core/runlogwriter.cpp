// korvel-runlog: the run log's writer process, called
// "korvel-runlog --append <file>" with a socket to the program (descriptor
// 0). It opens the file the program made to append to it and first answers
// with the file's size (where the program, or a writer started before that
// died, stopped), or with why it cannot open it.
//
// The program sends pieces of whole lines, each a length (4 bytes, this
// machine's order) and that many bytes. Each piece is read whole, then
// written, then answered: the bytes written (8 bytes) and 0, or the bytes
// written before a failure and its errno (8 bytes). The program reads the
// answer before it sends the next piece, so neither side ever waits for the
// other with a full socket, whatever the size. A piece cut short by the
// program's end is not written: the program counted it lost. It ends when
// the program closes the socket.
//
// The file is opened and written only through the door's log steps
// (atomicfile/appendlogfd.h), which hold nothing of Qt: this process starts
// with every program, and starts in a moment.
//
// Why a process of its own: where the mount of the log stops answering
// (a FUSE driver that hangs, a share gone), the kernel makes whoever closes
// a file there wait for the mount, without a way to stop it, and a process
// ends only once all its files are closed. The program never holds the log
// file itself, so it ends however the mount fares; this process waits for
// the mount instead, writes what it holds once it answers, and ends.
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

#include "atomicfile/appendlogfd.h"

namespace {

constexpr int Channel = 0;
// Far more than the program sends in one piece.
constexpr uint32_t kMaxPiece = 64u << 20;

bool answer(int64_t value, int64_t error)
{
    const int64_t both[2] = {value, error};
    const char *at = reinterpret_cast<const char *>(both);
    size_t left = sizeof both;
    while (left > 0) {
        const ssize_t n = ::send(Channel, at, left, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        left -= size_t(n);
    }
    return true;
}

// False at the end of the input, also within the bytes.
bool readWhole(void *to, size_t size)
{
    char *at = static_cast<char *>(to);
    while (size > 0) {
        const ssize_t n = ::read(Channel, at, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    // The program's terminal and its end are no reason to drop lines it sent;
    // a file-size limit is a failure to answer, not an end.
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGHUP, SIG_IGN);
    ::signal(SIGQUIT, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
    namespace LogFd = AtomicFile::LogFd;
    if (argc != 3 || std::strcmp(argv[1], "--append") != 0)
        return 2;
    const int log = LogFd::reopen(argv[2]);
    const int64_t size = log >= 0 ? LogFd::size(log) : -1;
    if (size < 0) {
        answer(0, errno);
        return 1;
    }
    if (!answer(size, 0))
        return 1;
    std::vector<char> piece;
    for (;;) {
        uint32_t length = 0;
        if (!readWhole(&length, sizeof length))
            return 0;
        if (length > kMaxPiece) {
            answer(0, EMSGSIZE);
            return 1;
        }
        piece.resize(length);
        if (!readWhole(piece.data(), length))
            return 0;
        int64_t done = 0;
        const int error = LogFd::append(log, piece.data(), int64_t(length), &done);
        if (!answer(done, error))
            return 1;
    }
}
