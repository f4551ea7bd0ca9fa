#pragma once
// A drive that is pulled: a small memory file system mounted at an empty
// folder of the test's own, which pull() unmounts as a stick pulled out
// leaves it, files on it open or not: the mount point stays, empty, on the
// computer's own disk. Needs root; elsewhere reason() says why.
#include <QString>
#include <QTemporaryDir>

namespace KorvelTest {

class PulledDrive {
public:
    PulledDrive();
    ~PulledDrive();
    PulledDrive(const PulledDrive &) = delete;
    PulledDrive &operator=(const PulledDrive &) = delete;

    QString path() const { return m_reason.isEmpty() ? m_dir.path() : QString(); }  // the mount point
    QString reason() const { return m_reason; }  // why there is no drive
    bool mounted() const { return m_mounted; }
    // Unmounts it; true when the mount point then stands empty.
    bool pull();

private:
    QTemporaryDir m_dir;
    QString m_reason;
    bool m_mounted = false;
};

}  // namespace KorvelTest
