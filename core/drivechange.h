#pragma once
// A change on a drive that a window waits for (a rename, a delete, a folder
// made): never told as failed when it then happens. The work runs on the
// drive's thread and is waited for up to the deadline; answered(result)
// tells it on the window's thread whenever it ends, in time or not. When the
// drive does not answer in time, work not yet started is withdrawn and
// withdrawn() says so (nothing changed); work that started cannot be taken
// back: the widget that asked is disabled until answered() tells it, so it
// is neither told twice nor done twice. While it runs it is registered with
// DriveWrites as `what`, so closing its window or the program asks.
#include <QWidget>

#include <functional>
#include <type_traits>
#include <utility>

#include "core/drive/drivework.h"
#include "core/drivewrites.h"

namespace DriveChange {

template <typename Work, typename Answered>
void run(QWidget *asker, const QString &path, const QString &what, Work work, Answered answered,
         std::function<void()> withdrawn, int deadlineMs = DriveWork::kDeadlineMs)
{
    using R = std::invoke_result_t<Work>;
    DriveJob job = DriveWrites::run(
        path, asker, what, std::move(work),
        [asker, answered = std::move(answered)](R result) mutable {
            asker->setEnabled(true);
            answered(result);
        },
        {}, deadlineMs);
    if (DriveWork::wait(job))
        return;
    if (DriveWrites::withdraw(job)) {
        if (withdrawn)
            withdrawn();
        return;
    }
    asker->setEnabled(false);
}

}  // namespace DriveChange
