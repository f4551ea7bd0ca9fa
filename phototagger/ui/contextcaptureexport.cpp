/*
 * Builds the ContextCapture page of the export dialog, plus the error box for a failed photo copy.
 * The constructor sets up a read-only path field, which browseFile fills, and a copy checkbox.
 * exportFile reads both, derives an images folder from the target's name, and hands
 * PTExportRun::start a copy plan and make/write callbacks that build and write the BlocksExchange
 * document. m_exporting is set before the start and cleared in the completion callback, so a call
 * made while a run is under way returns false. write() needs no widgets: it builds the document
 * with an empty image folder and writes it, copying nothing.
 */
#include "phototagger/ui/contextcaptureexport.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "atomicfile/atomicfile.h"
#include "core/prompt/prompt.h"
#include "phototagger/ptdata.h"
#include "phototagger/ui/exportpath.h"
#include "phototagger/ui/ptexportrun.h"

namespace PTCopyProgress {

void reportFailures(QWidget *parent, const QStringList &failed, const QStringList &reasons)
{
    // With no failed photo, no box is shown at all.
    if (failed.isEmpty())
        return;
    Prompt::Request rq;
    rq.parent = parent;
    rq.iconPath = QStringLiteral(":/icons/80/error");
    rq.title = QObject::tr("Copy failed!");
    // %n picks the singular or plural wording from failed.size().
    rq.text = QObject::tr("%n photo(s) could not be copied or tagged:", nullptr, failed.size());
    rq.informativeText = failed.join(QLatin1Char('\n'));
    // The reasons follow the names after a blank line, one per line; with no reasons the text
    // holds only the names.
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
    // Read-only, so the location can only come from the save dialog in browseFile, whose filter is
    // *.xml.
    m_file->setReadOnly(true);
    auto *browse = new QPushButton(tr("Browse..."), this);
    browse->setObjectName(QStringLiteral("ccBrowse"));
    m_copy = new QCheckBox(tr("Copy images to export location"), this);
    m_copy->setObjectName(QStringLiteral("ccCopy"));
    // Copying is on by default; exportFile reads the box only when the export starts.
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
    // An empty answer, as from a cancelled dialog, keeps the earlier location.
    if (!file.isEmpty())
        m_file->setText(file);
}

namespace {

PTExportRun::Copy copyFor(const QString &target, bool copyImages)
{
    const QFileInfo info(target);
    // Without copying, a default-constructed Copy is passed on.
    if (!copyImages)
        return {};
    // For /out/site.xml this gives /out/site_images, a folder beside the file; completeBaseName
    // drops only the last suffix, so site.v2.xml gives site.v2_images.
    return {info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QLatin1String("_images"), true};
}

// The document names the photos in the folder beside it they are copied
// to, else where the project keeps them; it reads the first photo's EXIF.
PTExportRun::File fileFor(bool copyImages, const QString &target)
{
    // Only the folder's own name, relative to the document, which matches the folder copyFor
    // builds (site_images for site.xml); it is empty when not copying.
    const QString imageFolder = copyImages ? QFileInfo(target).completeBaseName() + QLatin1String("_images") : QString();
    PTExportRun::File file;
    // The error-string pointer is ignored; the lambda only builds the document from the captured
    // folder name.
    file.make = [imageFolder](const PTData &data, QString *) { return data.createBlocksExchangeFile(imageFolder); };
    // The target is captured by value, and mayCommit is passed on to writeMade unchanged.
    file.write = [target](PTData &data, const QByteArray &made, const std::function<bool()> &mayCommit) {
        return PTExportRun::writeMade(data, target, made, mayCommit);
    };
    return file;
}

}  // namespace

Result write(PTData &data, const QString &target)
{
    // The empty folder name makes the document name the photos where the project keeps them;
    // writeMade is called without a mayCommit argument.
    return PTExportRun::writeMade(data, target, data.createBlocksExchangeFile(QString()));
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
    // Set before start so that a second call during the run is refused; it is cleared only in the
    // completion callback.
    m_exporting = true;
    PTExportRun::start(this, *m_data, target, tr("The ContextCapture file %1").arg(QFileInfo(target).fileName()),
                       copyFor(target, copyImages), fileFor(copyImages, target), [this](const Result &result) {
                           m_exporting = false;
                           // An abort shows nothing, and a failure shows the error with
                           // result.error appended; exported is emitted in every case.
                           if (!result.written && !result.aborted)
                               Prompt::message(parentWidget(), QStringLiteral(":/icons/80/error"), tr("Error!"),
                                               tr("Error opening target file!") + QStringLiteral("\n\n")
                                                   + result.error);
                           emit exported(result);
                       });
    return true;
}

}  // namespace ContextCaptureExport
