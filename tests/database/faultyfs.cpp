// A FUSE file system of one empty folder that can be told to fail its reads
// with EIO, as a stick or card does whose sectors go bad: the folder still
// stats, but listing it fails. For tests of what the program makes of such
// a drive; served straight over /dev/fuse, so it needs root and no library.
//
//     faultyfs <mount point>
//
// Prints "mounted" (or "failed: <why>") once mounted. Reads lines
// on its standard input: "eio" makes listings fail, "ok" makes them work
// again. At the end of its input (the test is over, however it ended) it
// unmounts and ends.
#include <linux/fuse.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int g_fuse = -1;
bool g_eio = false;

void reply(uint64_t unique, int error, const void *body = nullptr, size_t size = 0)
{
    fuse_out_header out{};
    out.len = uint32_t(sizeof out + (error ? 0 : size));
    out.error = -error;
    out.unique = unique;
    std::vector<char> bytes(reinterpret_cast<const char *>(&out), reinterpret_cast<const char *>(&out) + sizeof out);
    if (!error && size)
        bytes.insert(bytes.end(), static_cast<const char *>(body), static_cast<const char *>(body) + size);
    if (::write(g_fuse, bytes.data(), bytes.size()) < 0 && errno != ENOENT)
        std::perror("faultyfs: reply");
}

fuse_attr rootAttr()
{
    fuse_attr a{};
    a.ino = FUSE_ROOT_ID;
    a.mode = S_IFDIR | 0755;
    a.nlink = 2;
    a.blksize = 4096;
    return a;
}

void addEntry(std::vector<char> &out, uint64_t off, const char *name)
{
    const size_t len = std::strlen(name);
    std::vector<char> entry(FUSE_DIRENT_ALIGN(FUSE_NAME_OFFSET + len), 0);
    auto *d = reinterpret_cast<fuse_dirent *>(entry.data());
    d->ino = FUSE_ROOT_ID;
    d->off = off;
    d->namelen = uint32_t(len);
    d->type = S_IFDIR >> 12;
    std::memcpy(entry.data() + FUSE_NAME_OFFSET, name, len);
    out.insert(out.end(), entry.begin(), entry.end());
}

// One request; false when the file system is gone.
bool serve(const char *buf, ssize_t n)
{
    if (n < ssize_t(sizeof(fuse_in_header)))
        return true;
    const auto *in = reinterpret_cast<const fuse_in_header *>(buf);
    const char *arg = buf + sizeof *in;
    switch (in->opcode) {
    case FUSE_INIT: {
        const auto *init = reinterpret_cast<const fuse_init_in *>(arg);
        fuse_init_out out{};
        out.major = FUSE_KERNEL_VERSION;
        out.minor = init->minor < FUSE_KERNEL_MINOR_VERSION ? init->minor : FUSE_KERNEL_MINOR_VERSION;
        out.max_readahead = init->max_readahead;
        out.max_write = 4096;
        out.max_background = 4;
        out.congestion_threshold = 3;
        out.time_gran = 1;
        reply(in->unique, 0, &out, sizeof out);
        return true;
    }
    case FUSE_GETATTR: {
        if (in->nodeid != FUSE_ROOT_ID)
            return reply(in->unique, ENOENT), true;
        fuse_attr_out out{};
        out.attr = rootAttr();  // stats as ever: the entry is known
        reply(in->unique, 0, &out, sizeof out);
        return true;
    }
    case FUSE_LOOKUP:
        reply(in->unique, g_eio ? EIO : ENOENT);
        return true;
    case FUSE_OPENDIR: {
        fuse_open_out out{};
        out.fh = 1;
        reply(in->unique, 0, &out, sizeof out);
        return true;
    }
    case FUSE_READDIR: {
        if (g_eio)
            return reply(in->unique, EIO), true;
        const auto *read = reinterpret_cast<const fuse_read_in *>(arg);
        std::vector<char> out;
        if (read->offset == 0) {
            addEntry(out, 1, ".");
            addEntry(out, 2, "..");
        }
        reply(in->unique, 0, out.data(), out.size());
        return true;
    }
    case FUSE_RELEASEDIR:
    case FUSE_ACCESS:
    case FUSE_FLUSH:
        reply(in->unique, 0);
        return true;
    case FUSE_STATFS: {
        fuse_statfs_out out{};
        out.st.bsize = 4096;
        out.st.frsize = 4096;
        out.st.namelen = 255;
        reply(in->unique, 0, &out, sizeof out);
        return true;
    }
    case FUSE_FORGET:
    case FUSE_BATCH_FORGET:
    case FUSE_INTERRUPT:
        return true;  // answered by no reply
    case FUSE_DESTROY:
        reply(in->unique, 0);
        return false;
    default:
        reply(in->unique, ENOSYS);
        return true;
    }
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: faultyfs <mount point>\n");
        return 2;
    }
    const char *target = argv[1];
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    g_fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (g_fuse < 0) {
        std::printf("failed: /dev/fuse: %s\n", std::strerror(errno));
        return 1;
    }
    const std::string options = "fd=" + std::to_string(g_fuse) + ",rootmode=40000,user_id=0,group_id=0,allow_other";
    if (::mount("faultyfs", target, "fuse.faultyfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        std::printf("failed: mount: %s\n", std::strerror(errno));
        return 1;
    }
    // Requests wait in the device until read: the mount answers from here on.
    std::printf("mounted\n");
    std::vector<char> buf(FUSE_MIN_READ_BUFFER + 128 * 1024);
    std::string line;
    for (;;) {
        pollfd fds[2] = {{g_fuse, POLLIN, 0}, {0, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
            const ssize_t n = ::read(g_fuse, buf.data(), buf.size());
            if (n < 0 && errno == ENODEV)
                break;  // unmounted from outside
            if (n > 0 && !serve(buf.data(), n))
                break;
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            char c;
            if (::read(0, &c, 1) <= 0)
                break;
            if (c != '\n') {
                line += c;
            } else {
                g_eio = line == "eio";
                line.clear();
            }
        }
    }
    ::umount2(target, MNT_DETACH);
    ::close(g_fuse);
    return 0;
}
