#pragma once
// A stick of the kit's own that tells which thread asks it: a FUSE file
// system (korvel_callerfs) passing every call through to a folder in
// memory, with the kernel's caches of names and attributes off, so that
// every look at a name, stat, open, listing and write reaches it and is
// kept with the asking thread's id. A test with the workspace on it finds
// any file work left on the window's thread: no call may come from that
// thread (windowCalls()). Needs root, /dev/fuse and libfuse3 (tools/deps.sh);
// elsewhere reason() says what is missing.
//
// The test's own preparations and checks go to backing(), the same files
// not through the mount, so they are not taken for the program's.
#include <QList>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace KorvelTest {

class CallerStick {
public:
    CallerStick();
    ~CallerStick() { release(); }
    CallerStick(const CallerStick &) = delete;
    CallerStick &operator=(const CallerStick &) = delete;

    QString path() const { return m_path; }        // the mount; empty when not mounted
    QString backing() const { return m_backing; }  // the same files, not through the mount
    QString reason() const { return m_reason; }    // why not mounted

    struct Call {
        qint64 tid = 0;
        QString op;    // "getattr", "open", "readdir", ...
        QString path;  // within the stick ("/Harlek/thermal"), "-" for one by handle
    };
    // The calls that reached the stick since the last take() (or the mount).
    QList<Call> take();
    // The calls of the window's thread (the process's first thread) among
    // take(), as "op path" lines; empty when it asked nothing.
    QStringList windowCalls();

    // Stops the driver (SIGSTOP), as a failing reader: every call waits in
    // the kernel until continueDriver(); also ended by release().
    bool stopDriver();
    void continueDriver();

    // Unmounts (the driver ends once nothing is under way on the stick).
    void release();

private:
    QString m_path, m_backing, m_log, m_reason, m_folder;
    qint64 m_read = 0;     // bytes of the log taken so far
    QByteArray m_partial;  // a line not yet whole
    pid_t m_driver = 0;
    bool m_stopped = false;
    int m_toDriver = -1;
};

}  // namespace KorvelTest
