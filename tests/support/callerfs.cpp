// The test kit's stick that tells who asks it: a FUSE file system that
// passes every call through to a backing folder and writes, for each request
// the kernel hands it, a line "<thread id> <operation> <path>" to its log.
// The thread id is the asking thread's (the kernel's pid of the request), so
// a test sees which of its threads touched the stick. The kernel keeps no
// names or attributes (their timeouts are 0), so every look at a name, a
// stat, an open or a listing reaches it.
//
//     korvel_callerfs <backing folder> <mount point> <log file>
//
// Prints "mounted <pid>" once the mount stands (or "failed: <why>"), serves
// until its standard input ends (the test is over, however it ended), then
// takes the mount away and ends.
#define FUSE_USE_VERSION 312
#include <fuse.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

namespace {

std::string g_backing;
std::string g_mount;
int g_log = -1;

std::string real(const char *path)
{
    return g_backing + path;
}

// One line per request, written at once (O_APPEND): lines of threads that
// ask at the same time do not mix.
void note(const char *op, const char *path, const char *to = nullptr)
{
    fuse_context *c = fuse_get_context();
    std::string line = std::to_string(c ? long(c->pid) : 0L) + ' ' + op + ' ' + (path ? path : "-");
    if (to)
        line += std::string(" -> ") + to;
    line += '\n';
    (void)::write(g_log, line.data(), line.size());
}

int fail(int result)
{
    return result < 0 ? -errno : result;
}

void *on_init(fuse_conn_info *, fuse_config *cfg)
{
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->negative_timeout = 0;
    cfg->use_ino = 0;
    // An open file deleted is gone at once, as on a stick (no hidden names
    // left in listings); its calls go by its handle.
    cfg->hard_remove = 1;
    cfg->nullpath_ok = 1;
    return nullptr;
}

int on_getattr(const char *path, struct stat *st, fuse_file_info *fi)
{
    note("getattr", path);
    if (fi)
        return fail(::fstat(int(fi->fh), st));
    return fail(::lstat(real(path).c_str(), st));
}

int on_access(const char *path, int mask)
{
    note("access", path);
    return fail(::access(real(path).c_str(), mask));
}

int on_readlink(const char *path, char *buf, size_t size)
{
    note("readlink", path);
    const ssize_t n = ::readlink(real(path).c_str(), buf, size - 1);
    if (n < 0)
        return -errno;
    buf[n] = '\0';
    return 0;
}

int on_opendir(const char *path, fuse_file_info *fi)
{
    note("opendir", path);
    DIR *d = ::opendir(real(path).c_str());
    if (!d)
        return -errno;
    fi->fh = uint64_t(reinterpret_cast<uintptr_t>(d));
    return 0;
}

int on_readdir(const char *path, void *buf, fuse_fill_dir_t fill, off_t, fuse_file_info *fi, fuse_readdir_flags)
{
    note("readdir", path);
    DIR *d = reinterpret_cast<DIR *>(uintptr_t(fi->fh));
    ::rewinddir(d);
    while (dirent *e = ::readdir(d)) {
        struct stat st {};
        st.st_ino = e->d_ino;
        st.st_mode = mode_t(e->d_type) << 12;
        if (fill(buf, e->d_name, &st, 0, fuse_fill_dir_flags(0)))
            break;
    }
    return 0;
}

int on_releasedir(const char *path, fuse_file_info *fi)
{
    note("releasedir", path);
    ::closedir(reinterpret_cast<DIR *>(uintptr_t(fi->fh)));
    return 0;
}

int on_fsyncdir(const char *path, int, fuse_file_info *fi)
{
    note("fsyncdir", path);
    return fail(::fsync(::dirfd(reinterpret_cast<DIR *>(uintptr_t(fi->fh)))));
}

int on_mknod(const char *path, mode_t mode, dev_t rdev)
{
    note("mknod", path);
    return fail(::mknod(real(path).c_str(), mode, rdev));
}

int on_mkdir(const char *path, mode_t mode)
{
    note("mkdir", path);
    return fail(::mkdir(real(path).c_str(), mode));
}

int on_unlink(const char *path)
{
    note("unlink", path);
    return fail(::unlink(real(path).c_str()));
}

int on_rmdir(const char *path)
{
    note("rmdir", path);
    return fail(::rmdir(real(path).c_str()));
}

int on_symlink(const char *from, const char *to)
{
    note("symlink", to, from);
    return fail(::symlink(from, real(to).c_str()));
}

int on_rename(const char *from, const char *to, unsigned int flags)
{
    note("rename", from, to);
    return fail(::renameat2(AT_FDCWD, real(from).c_str(), AT_FDCWD, real(to).c_str(), flags));
}

int on_link(const char *from, const char *to)
{
    note("link", from, to);
    return fail(::link(real(from).c_str(), real(to).c_str()));
}

int on_chmod(const char *path, mode_t mode, fuse_file_info *fi)
{
    note("chmod", path);
    if (fi)
        return fail(::fchmod(int(fi->fh), mode));
    return fail(::chmod(real(path).c_str(), mode));
}

int on_chown(const char *path, uid_t uid, gid_t gid, fuse_file_info *fi)
{
    note("chown", path);
    if (fi)
        return fail(::fchown(int(fi->fh), uid, gid));
    return fail(::lchown(real(path).c_str(), uid, gid));
}

int on_truncate(const char *path, off_t size, fuse_file_info *fi)
{
    note("truncate", path);
    if (fi)
        return fail(::ftruncate(int(fi->fh), size));
    return fail(::truncate(real(path).c_str(), size));
}

int on_utimens(const char *path, const timespec tv[2], fuse_file_info *fi)
{
    note("utimens", path);
    if (fi)
        return fail(::futimens(int(fi->fh), tv));
    return fail(::utimensat(AT_FDCWD, real(path).c_str(), tv, AT_SYMLINK_NOFOLLOW));
}

int on_create(const char *path, mode_t mode, fuse_file_info *fi)
{
    note("create", path);
    const int fd = ::open(real(path).c_str(), fi->flags, mode);
    if (fd < 0)
        return -errno;
    fi->fh = uint64_t(fd);
    return 0;
}

int on_open(const char *path, fuse_file_info *fi)
{
    note("open", path);
    const int fd = ::open(real(path).c_str(), fi->flags);
    if (fd < 0)
        return -errno;
    fi->fh = uint64_t(fd);
    return 0;
}

int on_read(const char *path, char *buf, size_t size, off_t at, fuse_file_info *fi)
{
    note("read", path);
    return fail(int(::pread(int(fi->fh), buf, size, at)));
}

int on_write(const char *path, const char *buf, size_t size, off_t at, fuse_file_info *fi)
{
    note("write", path);
    return fail(int(::pwrite(int(fi->fh), buf, size, at)));
}

int on_statfs(const char *path, struct statvfs *st)
{
    note("statfs", path);
    return fail(::statvfs(real(path).c_str(), st));
}

int on_flush(const char *path, fuse_file_info *fi)
{
    note("flush", path);
    // A duplicate closed: what the file system would do at close() is done.
    return fail(::close(::dup(int(fi->fh))));
}

int on_release(const char *path, fuse_file_info *fi)
{
    note("release", path);
    ::close(int(fi->fh));
    return 0;
}

int on_fsync(const char *path, int dataOnly, fuse_file_info *fi)
{
    note("fsync", path);
    return fail(dataOnly ? ::fdatasync(int(fi->fh)) : ::fsync(int(fi->fh)));
}

int on_fallocate(const char *path, int mode, off_t at, off_t length, fuse_file_info *fi)
{
    note("fallocate", path);
    return fail(::fallocate(int(fi->fh), mode, at, length));
}

int on_flock(const char *path, fuse_file_info *fi, int op)
{
    note("flock", path);
    return fail(::flock(int(fi->fh), op));
}

off_t on_lseek(const char *path, off_t off, int whence, fuse_file_info *fi)
{
    note("lseek", path);
    const off_t at = ::lseek(int(fi->fh), off, whence);
    return at < 0 ? -errno : at;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <backing folder> <mount point> <log file>\n", argv[0]);
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    g_backing = argv[1];
    g_mount = argv[2];
    g_log = ::open(argv[3], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (g_log < 0) {
        std::printf("failed: %s: %s\n", argv[3], std::strerror(errno));
        return 1;
    }
    fuse_operations ops {};
    ops.init = on_init;
    ops.getattr = on_getattr;
    ops.access = on_access;
    ops.readlink = on_readlink;
    ops.opendir = on_opendir;
    ops.readdir = on_readdir;
    ops.releasedir = on_releasedir;
    ops.fsyncdir = on_fsyncdir;
    ops.mknod = on_mknod;
    ops.mkdir = on_mkdir;
    ops.unlink = on_unlink;
    ops.rmdir = on_rmdir;
    ops.symlink = on_symlink;
    ops.rename = on_rename;
    ops.link = on_link;
    ops.chmod = on_chmod;
    ops.chown = on_chown;
    ops.truncate = on_truncate;
    ops.utimens = on_utimens;
    ops.create = on_create;
    ops.open = on_open;
    ops.read = on_read;
    ops.write = on_write;
    ops.statfs = on_statfs;
    ops.flush = on_flush;
    ops.release = on_release;
    ops.fsync = on_fsync;
    ops.fallocate = on_fallocate;
    ops.flock = on_flock;
    ops.lseek = on_lseek;

    char program[] = "korvel_callerfs";
    char optionFlag[] = "-o";
    char options[] = "fsname=korvel-caller,subtype=korvelcaller,default_permissions";
    char *args[] = {program, optionFlag, options, nullptr};
    fuse_args fargs = FUSE_ARGS_INIT(3, args);
    fuse *fs = fuse_new(&fargs, &ops, sizeof ops, nullptr);
    if (!fs) {
        std::printf("failed: fuse_new\n");
        return 1;
    }
    if (fuse_mount(fs, g_mount.c_str()) != 0) {
        std::printf("failed: fuse_mount %s\n", g_mount.c_str());
        fuse_destroy(fs);
        return 1;
    }
    // Once the test lets go of our input: the mount goes (lazily, as calls
    // may still be under way), and the loop ends as its device closes.
    std::thread watcher([fs] {
        char c;
        while (::read(0, &c, 1) > 0) {
        }
        fuse_exit(fs);
        ::umount2(g_mount.c_str(), MNT_DETACH);
    });
    watcher.detach();
    std::printf("mounted %ld\n", long(::getpid()));
    fuse_loop_config *config = fuse_loop_cfg_create();
    fuse_loop_cfg_set_max_threads(config, 16);
    const int result = fuse_loop_mt(fs, config);
    fuse_loop_cfg_destroy(config);
    fuse_unmount(fs);
    fuse_destroy(fs);
    return result == 0 ? 0 : 1;
}
