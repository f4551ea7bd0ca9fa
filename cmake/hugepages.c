/* Loaded into the build's compilers (LD_PRELOAD, CMakeLists.txt): GCC's
 * memory on transparent huge pages.
 *
 * On virtual machines whose page faults and TLB flushes are dear, GCC spent
 * up to half of each compile faulting in its heap and its precompiled
 * header. It maps the header (100-200 MB) privately and then writes into it
 * here and there, each first write a copy and a flush. Refused that mapping,
 * GCC reads the header into memory of its own instead, which, like every
 * other large mapping of its heap, is asked for huge pages: a fault per
 * 2 MB. The objects come out the same, byte for byte.
 *
 * Only cc1plus and cc1 are touched; any other program the build starts
 * with this loaded maps as it always does. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

static void *(*real_mmap)(void *, size_t, int, int, int, off_t);
static int compiler;

__attribute__((constructor)) static void start(void)
{
    compiler = strcmp(program_invocation_short_name, "cc1plus") == 0
               || strcmp(program_invocation_short_name, "cc1") == 0;
}

/* A header being read: one being written is mapped to check its place. */
static int precompiled_header(int fd)
{
    const int mode = fcntl(fd, F_GETFL);
    if (mode < 0 || (mode & O_ACCMODE) != O_RDONLY)
        return 0;
    char link[32], path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    return n > 4 && memcmp(path + n - 4, ".gch", 4) == 0;
}

void *mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset)
{
    /* Looked up at the first call: another library's start may map before
     * this one's constructor ran. */
    if (!real_mmap)
        real_mmap = (void *(*)(void *, size_t, int, int, int, off_t))dlsym(RTLD_NEXT, "mmap");
    if (!real_mmap) {
        errno = ENOSYS;
        return MAP_FAILED;
    }
    if (!compiler)
        return real_mmap(addr, length, prot, flags, fd, offset);
    /* GCC falls back to an anonymous mapping at the same place, then reads. */
    if (fd >= 0 && (flags & MAP_PRIVATE) && (prot & PROT_WRITE) && precompiled_header(fd)) {
        errno = ENODEV;
        return MAP_FAILED;
    }
    void *p = real_mmap(addr, length, prot, flags, fd, offset);
    if (p != MAP_FAILED && (flags & MAP_ANONYMOUS) && length >= (2u << 20))
        madvise(p, length, MADV_HUGEPAGE); /* advice only: refused, nothing changes */
    return p;
}
