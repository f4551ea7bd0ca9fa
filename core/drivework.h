#pragma once
// Work on a drive (a listing, an open, a read of a workspace folder) runs on
// a thread of that drive's own. A drive that stops answering (a stalled USB
// reader, a share, a FUSE driver stopped) holds a call in the kernel without
// limit: here it holds only its drive's thread, never the window's. Past a
// deadline the caller is told the drive does not answer; the result still
// comes once the drive answers. Threads stuck in the kernel are left behind
// at exit.
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

class DriveWork : public QObject
{
    Q_OBJECT
public:
    // How long work may take before its drive is said not to answer.
    static constexpr int kDeadlineMs = 1000;

    // The one instance, living on the application's thread; its signals
    // tell every window at once.
    static DriveWork *instance();

    // The drive a path lies on: the mount point of the deepest mount that
    // holds it, read from the kernel's mount table (never from the drive).
    static QString driveOf(const QString &path);

    // Runs work() on the thread of the drive `path` lies on; done(result)
    // then runs on context's thread, unless context is gone by then. When
    // work has not ended after deadlineMs, late() runs there first, once.
    template <typename Work, typename Done>
    static void run(const QString &path, QObject *context, Work work, Done done,
                    std::function<void()> late = {}, int deadlineMs = kDeadlineMs)
    {
        using R = std::invoke_result_t<Work>;
        runErased(
            path, context,
            [work = std::move(work), done = std::move(done)]() mutable -> std::function<void()> {
                auto result = std::make_shared<R>(work());
                return [done = std::move(done), result]() mutable { done(std::move(*result)); };
            },
            std::move(late), deadlineMs);
    }

    // For a caller that cannot go on without the answer (a dialog about to
    // show what a folder holds): runs work on the drive's thread and runs
    // the window's events while it waits, at most deadlineMs. Empty when
    // the drive did not answer in time; the work is then left to end alone.
    template <typename Work>
    static std::optional<std::invoke_result_t<Work>> await(const QString &path, Work work,
                                                          int deadlineMs = kDeadlineMs)
    {
        using R = std::invoke_result_t<Work>;
        auto result = std::make_shared<std::optional<R>>();
        const bool answered = awaitErased(
            path, [work = std::move(work), result]() mutable { *result = work(); }, deadlineMs);
        if (!answered)
            return std::nullopt;
        return std::move(*result);
    }

    // Whether work on the drive of `path` is past its deadline now.
    static bool hung(const QString &path);
    // The drives whose work is past its deadline now.
    static QStringList hungDrives();

    // At exit: waits at most msecs for the drives' threads to end their
    // work; those stuck in the kernel are left behind.
    static void shutdown(int msecs = 500);

signals:
    // A drive's work went past its deadline, or all of it ended since.
    void driveHangs(const QString &drive);
    void driveAnswers(const QString &drive);

private:
    DriveWork() = default;
    static void runErased(const QString &path, QObject *context,
                          std::function<std::function<void()>()> work,
                          std::function<void()> late, int deadlineMs);
    static bool awaitErased(const QString &path, std::function<void()> work, int deadlineMs);
};
