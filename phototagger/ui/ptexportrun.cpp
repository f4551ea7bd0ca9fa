#include "phototagger/ui/ptexportrun.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProgressDialog>
#include <QSet>
#include <QWidget>

#include <atomic>
#include <cerrno>
#include <memory>
#include <sys/stat.h>

#include "atomicfile/atomicfile.h"
#include "core/drivewrites.h"
#include "phototagger/ui/contextcaptureexport.h"

namespace PTExportRun {

Result write(PTData &data, const Copy &copy, const PTData::CopyStep &step, const WriteFile &file,
             const std::function<bool()> &mayCommit)
{
    Result out;
    QDir dir(copy.folder);
    if (!copy.folder.isEmpty() && (copy.makeFolder || dir.exists())) {
        const QString &folder = copy.folder;
        const bool madeFolder = !dir.exists();
        const QSet<QString> before = [&dir] {
            const QStringList names = dir.entryList(QDir::Files | QDir::Hidden);
            return QSet<QString>(names.begin(), names.end());
        }();
        if (madeFolder && ::mkdir(QFile::encodeName(folder).constData(), 0777) != 0) {
            out.error = AtomicFile::failureText(folder, AtomicFile::systemReason(errno));
            return out;
        }
        if (!data.copyFiles(folder, &out.failedCopies, step, &out.reasons)) {
            // Take back only what this export put there.
            const QStringList now = QDir(folder).entryList(QDir::Files | QDir::Hidden);
            for (const QString &name : now) {
                if (!before.contains(name))
                    QFile::remove(folder + QLatin1Char('/') + name);
            }
            if (madeFolder)
                QDir().rmdir(folder);
            out.aborted = true;
            return out;
        }
    }
    Result written = file(data, mayCommit);
    written.failedCopies = out.failedCopies;
    written.reasons = out.reasons;
    return written;
}

Result fromWriteResult(int result, const QString &writeError)
{
    Result out;
    out.written = result == PTData::Written;
    out.opened = result != PTData::OpenFailed;
    (out.written ? out.unsure : out.error) = writeError;
    return out;
}

void start(QWidget *page, const PTData &source, const QString &target, const QString &what, const Copy &copy,
           WriteFile file, std::function<void(const Result &)> done)
{
    // The project as it is now: the work may outlast the dialog.
    const std::shared_ptr<PTData> data(source.copy(), [](PTData *d) { d->deleteLater(); });
    auto abort = std::make_shared<std::atomic<bool>>(false);
    QPointer<QProgressDialog> progress;
    if (!copy.folder.isEmpty()) {
        progress = new QProgressDialog(QObject::tr("Copying images..."), QObject::tr("Abort"), 0, data->getCount(),
                                       page->window());
        progress->setObjectName(QStringLiteral("copyProgress"));
        progress->setWindowModality(Qt::WindowModal);
        progress->setMinimumDuration(0);
        progress->setAutoClose(false);
        progress->setAutoReset(false);
        progress->show();
        QObject::connect(data.get(), &PTData::copyFile, progress, [progress](int current, int all) {
            progress->setMaximum(all);
            progress->setValue(current);
        });
        // Abort, or the window closed by Escape.
        QObject::connect(progress, &QProgressDialog::canceled, page, [abort] { *abort = true; });
        QObject::connect(progress, &QDialog::rejected, page, [abort] { *abort = true; });
    }
    // On the target's drive: one that does not answer holds only its
    // thread, and the dialog's notice says so. Closing the dialog while it
    // waits asks.
    DriveWrites::run(
        target, page, what,
        [data, copy, file = std::move(file), abort](const DriveGate &gate) {
            return write(*data, copy, [abort](int, int) { return !*abort; }, file,
                         [&gate] { return gate.pass(); });
        },
        [page, progress, done = std::move(done)](const Result &result) {
            if (progress)
                progress->deleteLater();
            if (result.written)
                PTCopyProgress::reportFailures(page, result.failedCopies, result.reasons);
            done(result);
        });
}

}  // namespace PTExportRun
