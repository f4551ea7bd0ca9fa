#pragma once
// A file that holds every reader until the test lets it go: a FIFO under the
// file's name, held open for writing, so readers open it at once and wait in
// their reads. The test may feed them bytes; let() puts the file back under
// its name, and the readers that were held see the end of what they were fed
// (an empty file when nothing). Let go at the latest after safetyMs (by
// default past the kit's longest wait), so a read on the window's thread
// fails its test instead of hanging it.
#include <QByteArray>
#include <QSemaphore>
#include <QString>

#include <atomic>
#include <mutex>
#include <sys/types.h>
#include <thread>

namespace KorvelTest {

class HeldFile {
public:
    explicit HeldFile(const QString &file, int safetyMs = -1);
    ~HeldFile();
    HeldFile(const HeldFile &) = delete;
    HeldFile &operator=(const HeldFile &) = delete;

    bool ok() const { return m_ok; }
    // Bytes for the held readers; more than the pipe holds (64 KB) waits
    // until a reader takes them.
    bool feed(const QByteArray &bytes);
    // The file's bytes fed, then let go: a held reader reads the whole file.
    bool letWhole();
    bool let();
    // Let go, by the test or by the safety time.
    bool isLet() const { return m_let; }
    // How many readers of this process have the held file open: one let go
    // before it opened the file reads the file itself.
    int readers() const;
    QByteArray bytes() const { return m_bytes; }

private:
    QString m_file;
    QByteArray m_bytes;
    bool m_ok = false;
    int m_fd = -1;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    std::atomic<bool> m_let{false};
    std::mutex m_mutex;
    QSemaphore m_go;
    std::thread m_safety;
};

}  // namespace KorvelTest
