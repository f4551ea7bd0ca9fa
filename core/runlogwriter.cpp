// korvel-runlog: the run log's writer process. The program hands it the
// log file (descriptor 3) and a socket (descriptor 0), sends the lines
// there and waits for each to be written; every write is answered with the
// bytes written, or a failure with its errno negated. It ends when the
// program closes the socket.
//
// Why a process of its own: where the mount of the log stops answering
// (a FUSE driver that hangs, a share gone), the kernel makes whoever closes
// a file there wait for the mount, without a way to stop it, and a process
// ends only once all its files are closed. The program never holds the log
// file itself, so it ends however the mount fares; this process waits for
// the mount instead, and ends when it answers.
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

constexpr int Channel = 0;
constexpr int Log = 3;

bool answer(int64_t value)
{
    const char *at = reinterpret_cast<const char *>(&value);
    size_t left = sizeof value;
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

}  // namespace

int main()
{
    // The program's terminal and its end are no reason to drop lines it sent.
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGHUP, SIG_IGN);
    ::signal(SIGQUIT, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
    static char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(Channel, buffer, sizeof buffer);
        if (got == 0)
            return 0;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return 1;
        }
        ssize_t done = 0;
        while (done < got) {
            const ssize_t n = ::write(Log, buffer + done, size_t(got - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                answer(n < 0 ? -int64_t(errno) : -int64_t(EIO));
                return 1;
            }
            done += n;
        }
        if (!answer(got))
            return 1;
    }
}
