// The crash-point matrix's world: the tree read as it stands, entries made
// older, and the user's files the rows start with.
#include "crashpoints.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace CrashPoints {

namespace {

// Calls visit(path relative to root, its status, the open folder it stands
// in, its name there) for every entry below root, each folder before what
// it holds. Plain descriptors: a snapshot after every death of every row
// adds up, on a busy machine most of all.
void walk(const QByteArray &root,
          const std::function<void(const QByteArray &, const struct stat &, int, const char *)> &visit)
{
    std::function<void(int, const QByteArray &)> into = [&](int folder, const QByteArray &rel) {
        DIR *d = ::fdopendir(folder);
        if (!d) {
            ::close(folder);
            return;
        }
        while (const struct dirent *entry = ::readdir(d)) {
            const char *name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            struct stat st;
            if (::fstatat(::dirfd(d), name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            const QByteArray path = rel.isEmpty() ? QByteArray(name) : rel + '/' + name;
            visit(path, st, ::dirfd(d), name);
            if (S_ISDIR(st.st_mode)) {
                const int sub = ::openat(::dirfd(d), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub >= 0)
                    into(sub, path);
            }
        }
        ::closedir(d);
    };
    const int top = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top >= 0)
        into(top, QByteArray());
}

}  // namespace

void age(const QString &dir, qint64 seconds)
{
    // Names only: what the files hold does not matter here.
    QList<QByteArray> paths;
    walk(QFile::encodeName(dir), [&](const QByteArray &rel, const struct stat &, int, const char *) { paths << rel; });
    // Deepest first: a folder's own time stays as it was set.
    std::sort(paths.begin(), paths.end());
    const QByteArray base = QFile::encodeName(dir) + '/';
    for (auto it = paths.crbegin(); it != paths.crend(); ++it) {
        const QByteArray path = base + *it;
        struct stat st;
        if (::lstat(path.constData(), &st) != 0)
            continue;
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        times[0].tv_sec -= seconds;
        times[1].tv_sec -= seconds;
        ::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW);
    }
}

Snapshot snapshot(const QString &dir)
{
    Snapshot s;
    walk(QFile::encodeName(dir), [&](const QByteArray &rel, const struct stat &st, int folder, const char *name) {
        const QString key = QFile::decodeName(rel);
        if (S_ISDIR(st.st_mode)) {
            s.insert(key, "d");
        } else if (S_ISLNK(st.st_mode)) {
            QByteArray target(int(st.st_size) + 1, Qt::Uninitialized);
            const ssize_t n = ::readlinkat(folder, name, target.data(), size_t(target.size()));
            target.truncate(n < 0 ? 0 : int(n));
            s.insert(key, "l" + target);
        } else {
            // Its size read once, the bytes in one piece behind the kind.
            QByteArray bytes("<unreadable>");
            const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            struct stat at;
            if (fd >= 0 && ::fstat(fd, &at) == 0) {
                bytes = QByteArray(int(at.st_size) + 1, Qt::Uninitialized);
                bytes[0] = 'f';
                qint64 got = 0;
                while (got < at.st_size) {
                    const ssize_t n = ::read(fd, bytes.data() + 1 + got, size_t(at.st_size - got));
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n <= 0)
                        break;
                    got += n;
                }
                bytes.truncate(int(got) + 1);
            } else {
                bytes.prepend('f');
            }
            if (fd >= 0)
                ::close(fd);
            s.insert(key, bytes);
        }
    });
    return s;
}

bool put(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

bool putFolder(const QString &path, const QStringList &files)
{
    if (!QDir().mkpath(path))
        return false;
    for (const QString &f : files) {
        if (!put(path + QLatin1Char('/') + f, f.toUtf8() + " of " + QFileInfo(path).fileName().toUtf8()))
            return false;
    }
    return true;
}

void userWorld(const QString &dir)
{
    for (const QString &at : {dir, dir + QStringLiteral("/sub")}) {
        QDir().mkpath(at);
        put(at + QStringLiteral("/notes.txt"), "the user's notes");
        put(at + QStringLiteral("/empty.txt"), QByteArray());
        QDir().mkpath(at + QStringLiteral("/emptyfolder"));
        // Look-alikes: shaped like the door's temporaries and marks, the
        // user's all the same.
        put(at + QStringLiteral("/.thesis.v2.part"), "part");
        put(at + QStringLiteral("/.notes.korvel-tmp-v2"), "short mark");
        put(at + QStringLiteral("/.photo.jpg.korvel-tmp-k3f9z2"), "old shape");
        put(at + QStringLiteral("/.x.korvel-tmp-abcdefghijkl"), "check wrong");
        put(at + QStringLiteral("/.korvel-staging"), "mine");
        put(at + QStringLiteral("/.korvel-aside"), "mine too");
        QDir().mkpath(at + QStringLiteral("/.log.korvel-tmp-0a1b2c"));
        // A folder of a temporary's very shape that the door never marked.
        const QString own = QFileInfo(AtomicFile::temporaryName(at + QStringLiteral("/backup"))).fileName();
        putFolder(at + QLatin1Char('/') + own, {QStringLiteral("plan.zfp")});
    }
}

}  // namespace CrashPoints
