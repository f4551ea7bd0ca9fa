#pragma once
// A real exFAT file system mounted through FUSE, as USB sticks and cards are
// on many systems: an image on the local disk, a loop device for it and the
// mount, made and removed by tests/safety/exfatmount.sh running in a session
// of its own, which removes everything once this process lets go of its
// input, also when this process is killed. Needs root, /dev/fuse and the
// exFAT tools; elsewhere reason() says what is missing.
#include <QString>

namespace KorvelTest {

class ExfatMount {
public:
    // size: of the image, as truncate takes it ("1G"); folder: where the
    // image goes (the system's temporary folder when empty).
    explicit ExfatMount(const QString &size = QStringLiteral("1G"), const QString &folder = QString());
    ~ExfatMount() { release(); }
    ExfatMount(const ExfatMount &) = delete;
    ExfatMount &operator=(const ExfatMount &) = delete;

    QString path() const { return m_path; }      // empty when not mounted
    QString reason() const { return m_reason; }  // why not

    // Unmounts the file system and mounts it again at the same path, as a
    // stick pulled and plugged in again once it was written out: what the
    // file system keeps stays, what its driver made up (inode numbers) does
    // not. Nothing may be open on it. False with reason() when it did not
    // come back.
    bool remount();

    // Unmounts and waits until the mount and the loop device are gone.
    void release();

    // Kills the FUSE driver of the mount (by its process id), as when it
    // crashes: the mount stays and answers ENOTCONN. release() still
    // removes it. False, with reason() saying why, when it cannot.
    bool killDriver();

private:
    void start(const QString &size, const QString &parent);

    QString m_path, m_reason;
    int m_toScript = -1, m_fromScript = -1;
};

}  // namespace KorvelTest
