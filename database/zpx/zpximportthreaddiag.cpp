/*
 * Shows a modal progress dialog while ZPXImportThread unpacks an archive, then passes the thread's
 * result lines and failures to ZPXimportDialog. startDiag starts the thread before exec, so the
 * thread's importing and finished signals reach the dialog's event loop. threadFinished refreshes
 * the map index when the archive was accepted, then lifts the close lock and closes; until then
 * close events and reject are ignored, so the dialog stays up for the whole import. chooseAndRun
 * adds a file prompt that remembers the folder last used.
 */
#include "database/zpx/zpximportthreaddiag.h"

#include <QCloseEvent>
#include <QDebug>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "core/data.h"
#include "core/prompt/prompt.h"
#include "database/zpx/zpximportdialog.h"

ZPXImportThreadDiag::ZPXImportThreadDiag(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("Importing to ZPX file..."));
    auto *layout = new QVBoxLayout(this);
    m_label = new QLabel(tr("Initializing..."), this);
    m_bar = new QProgressBar(this);
    // Range 0 to 0 shows a busy bar until the first importing signal brings a count.
    m_bar->setRange(0, 0);
    layout->addWidget(m_label);
    layout->addWidget(m_bar);
    layout->addStretch();
    // As high as its lines in the font in use; the line that changes moves
    // nothing.
    setFixedSize(300, sizeHint().height());
    connect(&m_thread, &QThread::finished, this, &ZPXImportThreadDiag::threadFinished);
    connect(&m_thread, &ZPXImportThread::importing, this, &ZPXImportThreadDiag::importing);
}

ZPXImportThreadDiag::~ZPXImportThreadDiag()
{
    // A QThread destroyed while it still runs aborts the program, so the member thread is joined
    // first.
    m_thread.wait();
}

void ZPXImportThreadDiag::startDiag()
{
    qDebug() << "[ZPXImportThreadDiag] startDiag";
    m_thread.startImporting();
    exec();
}

void ZPXImportThreadDiag::importing(const QString &t, int a, int e)
{
    m_label->setText(t);
    m_bar->setRange(0, e);
    m_bar->setValue(a);
}

void ZPXImportThreadDiag::threadFinished()
{
    // Once the import step has ended; read on the maps' drive's thread.
    if (m_thread.accepted())
        Data::instance()->refreshMapIndex();
    // Set before close, or closeEvent would ignore the close.
    m_closingAllowed = true;
    close();
}

void ZPXImportThreadDiag::closeEvent(QCloseEvent *event)
{
    if (!m_closingAllowed) {
        event->ignore();
        return;
    }
    m_thread.wait();
    QDialog::closeEvent(event);
}

void ZPXImportThreadDiag::reject()
{
    if (m_closingAllowed)
        QDialog::reject();
}

namespace ZPXImport {

void run(const QString &path, QWidget *resultParent)
{
    QStringList lines, failures;
    {
        // Scoped so the thread is joined and the progress dialog is gone before the result dialog
        // opens.
        ZPXImportThreadDiag progress;
        progress.setFilename(path);
        progress.startDiag();
        lines = progress.importResult();
        failures = progress.failures();
    }
    ZPXimportDialog result(lines, resultParent);
    result.showFailures(failures);
    result.exec();
}

bool chooseAndRun(QWidget *parent)
{
    Data *data = Data::instance();
    const QString folder = data->rememberedFolder(QStringLiteral("Last ZPX Import Path"));
    const QString path =
        Prompt::openFile(parent, QObject::tr("Open ZPX file..."), folder, QObject::tr("ZPX file (*.zpx)"));
    if (path.isEmpty())
        return false;
    data->rememberFolder(QStringLiteral("Last ZPX Import Path"), QFileInfo(path).absolutePath());
    run(path, parent);
    return true;
}

}  // namespace ZPXImport
