#include "phototagger/ui/contextcaptureexport.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include <atomic>
#include <cerrno>
#include <memory>
#include <sys/stat.h>

#include "atomicfile/atomicfile.h"
#include "core/drivewrites.h"
#include "core/prompt/prompt.h"
#include "phototagger/ptdata.h"
#include "phototagger/ui/exportpath.h"

namespace PTCopyProgress {

void reportFailures(QWidget *parent, const QStringList &failed, const QStringList &reasons)
{
    if (failed.isEmpty())
        return;
    Prompt::Request rq;
    rq.parent = parent;
    rq.iconPath = QStringLiteral(":/icons/80/error");
    rq.title = QObject::tr("Copy failed!");
    rq.text = QObject::tr("%n photo(s) could not be copied or tagged:", nullptr, failed.size());
    rq.informativeText = failed.join(QLatin1Char('\n'));
    if (!reasons.isEmpty())
        rq.informativeText += QStringLiteral("\n\n") + reasons.join(QLatin1Char('\n'));
    rq.buttons = QMessageBox::Ok;
    rq.defaultButton = QMessageBox::Ok;
    Prompt::ask(rq);
}

}  // namespace PTCopyProgress

namespace ContextCaptureExport {

ExportWidget::ExportWidget(PTData *data, QWidget *parent) : QWidget(parent), m_data(data)
{
    m_file = new QLineEdit(this);
    m_file->setObjectName(QStringLiteral("ccFile"));
    m_file->setReadOnly(true);
    auto *browse = new QPushButton(tr("Browse..."), this);
    browse->setObjectName(QStringLiteral("ccBrowse"));
    m_copy = new QCheckBox(tr("Copy images to export location"), this);
    m_copy->setObjectName(QStringLiteral("ccCopy"));
    m_copy->setChecked(true);

    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(tr("File location:"), this));
    row->addWidget(m_file);
    row->addWidget(browse);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(m_copy);
    layout->addStretch();
    connect(browse, &QPushButton::clicked, this, &ExportWidget::browseFile);
}

QString ExportWidget::fileLocation() const { return m_file->text(); }

void ExportWidget::browseFile()
{
    const QString file = PTExportPath::ask(this, tr("Save to ContextCapture"),
                                           tr("ContextCapture File (*.xml)"),
                                           QStringLiteral(".xml"));
    if (!file.isEmpty())
        m_file->setText(file);
}

Result write(PTData &data, const QString &target, bool copyImages, const PTData::CopyStep &step,
             const std::function<bool()> &mayCommit)
{
    Result out;
    const QFileInfo info(target);
    QString imageFolder;
    if (copyImages) {
        imageFolder = info.completeBaseName() + QLatin1String("_images");
        const QString folder = info.absolutePath() + QLatin1Char('/') + imageFolder;
        QDir dir(folder);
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
    const QByteArray doc = data.createBlocksExchangeFile(imageFolder);
    const AtomicFile::Written written = AtomicFile::write(target, [&](QIODevice &device) {
        return device.write(doc) == doc.size() && (!mayCommit || mayCommit());
    });
    if (!written) {
        out.error = AtomicFile::failureText(target, written);
        return out;
    }
    out.written = true;
    out.unsure = written.durable ? QString() : AtomicFile::unsureText(target, written.durabilityReason);
    return out;
}

bool ExportWidget::exportFile()
{
    if (m_exporting)
        return false;  // the one under way is told when it ends
    const QString target = m_file->text();
    if (target.isEmpty()) {
        Prompt::message(parentWidget(), QStringLiteral(":/icons/80/warning"), tr("No file location!"),
                        tr("Please choose a file location for exporting!"), QMessageBox::Ok,
                        QMessageBox::Ok);
        return false;
    }
    const bool copyImages = m_copy->isChecked();
    // The project as it is now: the work may outlast this page.
    const std::shared_ptr<PTData> data(m_data->copy(), [](PTData *d) { d->deleteLater(); });
    auto abort = std::make_shared<std::atomic<bool>>(false);
    QPointer<QProgressDialog> progress;
    if (copyImages) {
        progress = new QProgressDialog(tr("Copying images..."), tr("Abort"), 0, data->getCount(), window());
        progress->setObjectName(QStringLiteral("copyProgress"));
        progress->setWindowModality(Qt::WindowModal);
        progress->setMinimumDuration(0);
        progress->setAutoClose(false);
        progress->setAutoReset(false);
        progress->show();
        connect(data.get(), &PTData::copyFile, progress, [progress](int current, int all) {
            progress->setMaximum(all);
            progress->setValue(current);
        });
        // Abort, or the window closed by Escape.
        connect(progress, &QProgressDialog::canceled, this, [abort] { *abort = true; });
        connect(progress, &QDialog::rejected, this, [abort] { *abort = true; });
    }
    m_exporting = true;
    // On the target's drive: one that does not answer holds only its
    // thread, and the dialog's notice says so. Closing the dialog while it
    // waits asks.
    DriveWrites::run(
        target, this, tr("The ContextCapture file %1").arg(QFileInfo(target).fileName()),
        [data, target, copyImages, abort](const DriveGate &gate) {
            return write(*data, target, copyImages, [abort](int, int) { return !*abort; },
                         [&gate] { return gate.pass(); });
        },
        [this, progress](const Result &result) {
            m_exporting = false;
            if (progress)
                progress->deleteLater();
            if (!result.written && !result.aborted)
                Prompt::message(parentWidget(), QStringLiteral(":/icons/80/error"), tr("Error!"),
                                tr("Error opening target file!") + QStringLiteral("\n\n") + result.error);
            else if (result.written)
                PTCopyProgress::reportFailures(parentWidget(), result.failedCopies, result.reasons);
            emit exported(result);
        });
    return true;
}

}  // namespace ContextCaptureExport
