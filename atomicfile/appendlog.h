#pragma once
// The door's part for a log: a file that grows by lines while a program
// runs (the run log), so it cannot appear whole under its name as every
// other file does. What it keeps instead:
// - a log is made new, never over another file, folder or link that
//   stands at its name (an exclusive create);
// - a log is opened again only where it still stands: one removed
//   meanwhile is not made again, empty, under its name;
// - every append is checked to its last byte (short writes and
//   interruptions are gone on with), and one that fails says how many of
//   its bytes landed, so a caller counts exactly what the file holds;
// - a failure names the file and the system's reason, a drive that went
//   away told as that, as the door's other failures are.
//
// No temporary and no name taken later: what a kill leaves is the log as
// far as it was written, a file like any other, with nothing for a sweep
// to take back. So its steps are not told to the step hook and it has no
// rows in the crash-point matrix. It never logs itself either: it is what
// the run log is written with. Its steps are those of appendlogfd.h, which
// the run log's writer process uses without Qt.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace AtomicFile {

class AppendLog {
public:
    AppendLog() = default;
    ~AppendLog();
    AppendLog(const AppendLog &) = delete;
    AppendLog &operator=(const AppendLog &) = delete;

    // Makes the log at path, empty; false (EEXIST) when any entry stands
    // there, which stays as it was.
    [[nodiscard]] bool create(const QString &path);
    // Opens the log at path to append to it; false (ENOENT) where it is not
    // there, and nothing is made.
    [[nodiscard]] bool reopen(const QString &path);
    // Takes over fd, a log another process opened for appending and handed
    // down; path (where known) names it in failures.
    void adopt(int fd, const QString &path = QString());

    // Writes all of size bytes at the end of the log. False when the file
    // took only part of them (a full disk, a drive gone), with reason();
    // *landed (where given) says how many of them it holds, also then.
    [[nodiscard]] bool append(const char *data, qint64 size, qint64 *landed = nullptr);
    [[nodiscard]] bool append(const QByteArray &bytes, qint64 *landed = nullptr)
    {
        return append(bytes.constData(), bytes.size(), landed);
    }
    // The bytes the log holds now; -1 with reason() when it cannot say.
    qint64 size();
    // Closes it; false with reason() where the system reports a failed
    // write only now (a share's full quota).
    bool close();

    bool isOpen() const { return m_fd >= 0; }
    int handle() const { return m_fd; }
    QString path() const { return m_path; }
    // The system's reason of the last failure, in the user's terms ("File
    // too large"); empty while all is well.
    QString reason() const { return m_reason; }
    // errno of the last failure, 0 while all is well.
    int osError() const { return m_errno; }
    // "<path>: <reason>", as the user is told.
    QString errorString() const;

private:
    bool open(const QString &path, bool create);
    bool fail(int err);

    QString m_path;
    int m_fd = -1;
    quint64 m_device = 0;  // of the folder it stands in
    int m_errno = 0;
    QString m_reason;
};

}  // namespace AtomicFile
