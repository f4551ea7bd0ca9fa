#pragma once
// What a dialog shows as it opens: read on the drive's worker and waited
// for a moment (DriveWork::wait), so a drive that answers fills the dialog
// before it shows; one that does not leaves the dialog open at once, filled
// later when the drive answers.
#include <QObject>
#include <QString>

#include "core/drive/drivework.h"

namespace DriveFill {

template <typename Work, typename Show>
void show(const QString &path, QObject *context, Work work, Show done)
{
    // Read once: a read that misses the moment fills the dialog when it
    // ends. A drive known to hang is not waited for again.
    const DriveJob job = DriveWork::start(path, context, std::move(work), std::move(done));
    if (!DriveWork::hung(path))
        DriveWork::wait(job);
}

}  // namespace DriveFill
