#pragma once
// A change on a drive that a window waits for (a rename, a delete, a folder
// made): never told as failed when it then happens. The work runs on the
// drive's thread and is waited for a moment (DriveWork::wait); answered(result)
// tells it on the window's thread whenever it ends, at once or later. Past
// the moment the widget that asked is disabled until then, so it is neither
// told twice nor done twice, while the rest of the window takes input. When
// the drive does not answer by its deadline, work not yet started is
// withdrawn and withdrawn() says so (nothing changed); work that started
// cannot be taken back, and answered() tells it when it ends (waiting() says
// meanwhile that it waits). While it runs it is registered with DriveWrites
// as `what`, so closing its window or the program asks. The job returned can
// be withdrawn (DriveWrites::withdraw) while it waits behind other work.
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "core/drive/drivework.h"
#include "core/drivewrites.h"

namespace DriveChange {

template <typename Work, typename Answered>
DriveJob run(QWidget *asker, const QString &path, const QString &what, Work work, Answered answered,
             std::function<void()> withdrawn, int deadlineMs = DriveWork::kDeadlineMs,
             std::function<void()> waiting = {})
{
    using R = DriveWork::ResultOf<Work>;
    const QPointer<QWidget> who(asker);
    auto job = std::make_shared<DriveJob>();
    *job = DriveWrites::run(
        path, asker, what, std::move(work),
        [who, answered = std::move(answered)](R result) mutable {
            if (who)
                who->setEnabled(true);
            answered(result);
        },
        [who, job, withdrawn = std::move(withdrawn), waiting = std::move(waiting)] {
            if (!DriveWrites::withdraw(*job)) {
                // It runs: told when it ends.
                if (who && waiting)
                    waiting();
                return;
            }
            if (who)
                who->setEnabled(true);
            if (withdrawn)
                withdrawn();
        },
        deadlineMs);
    if (!DriveWork::wait(*job) && !job->withdrawn())
        asker->setEnabled(false);
    return *job;
}

}  // namespace DriveChange
