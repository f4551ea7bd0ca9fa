#pragma once
// A change on a drive that a window waits for (a rename, a delete, a folder
// made): never told as failed when it then happens. The work runs on the
// drive's thread and is waited for up to the deadline; answered(result)
// tells it on the window's thread whenever it ends, in time or not. When the
// drive does not answer in time, work not yet started is withdrawn and
// withdrawn() says so (nothing changed); work that started cannot be taken
// back: the widget that asked is disabled until answered() tells it, so it
// is neither told twice nor done twice.
#include <QWidget>

#include <functional>
#include <type_traits>
#include <utility>

#include "core/drivework.h"

namespace DriveChange {

template <typename Work, typename Answered>
void run(QWidget *asker, const QString &path, Work work, Answered answered, std::function<void()> withdrawn,
         int deadlineMs = DriveWork::kDeadlineMs)
{
    using R = std::invoke_result_t<Work>;
    DriveJob job = DriveWork::start(
        path, asker, std::move(work),
        [asker, answered = std::move(answered)](const R &result) mutable {
            asker->setEnabled(true);
            answered(result);
        },
        {}, deadlineMs);
    if (DriveWork::wait(job))
        return;
    if (job.withdraw()) {
        if (withdrawn)
            withdrawn();
        return;
    }
    asker->setEnabled(false);
}

}  // namespace DriveChange
