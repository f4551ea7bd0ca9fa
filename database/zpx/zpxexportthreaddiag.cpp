/*
 * Drives ZPXExportThread from the GUI thread one step at a time: each finished signal makes
 * threadFinished read the mode that just ran and start the next one. The order is pause, then
 * write, then the delete when asked for, or the cancel step once the flag is set; so no two steps
 * ever overlap. startDiag starts the pause and blocks in exec() until finish() allows the window
 * to close. The worker emits its progress signals on its own thread, so they reach the bar and
 * label queued.
 */
#include "database/zpx/zpxexportthreaddiag.h"

#include <QCloseEvent>
#include <QDebug>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/data.h"

// Maps archive kinds to the kinds the open-item registry knows; projects belong to the photo
// tagger.
static OpenKind openKind(ZPX::Kind kind)
{
    switch (kind) {
    case ZPX::Kind::Map: return OpenKind::Map;
    case ZPX::Kind::FlightPlan: return OpenKind::FlightPlan;
    case ZPX::Kind::Log: return OpenKind::Log;
    case ZPX::Kind::Project: return OpenKind::PhotoTagger;
    }
    return OpenKind::None;
}

ZPXExportThreadDiag::ZPXExportThreadDiag(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("Exporting to ZPX file..."));
    auto *layout = new QVBoxLayout(this);
    m_label = new QLabel(tr("Initializing..."), this);
    m_bar = new QProgressBar(this);
    // A range of 0 to 0 shows a busy bar until the first progress signal sets a real range.
    m_bar->setRange(0, 0);
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_cancel->setAutoDefault(false);
    layout->addWidget(m_label);
    layout->addWidget(m_bar);
    layout->addStretch();
    layout->addWidget(m_cancel);
    // As high as its lines in the font in use; the line that changes moves
    // nothing.
    setFixedSize(300, sizeHint().height());
    connect(&m_thread, &QThread::finished, this, &ZPXExportThreadDiag::threadFinished);
    connect(&m_thread, &ZPXExportThread::copyMap, this, &ZPXExportThreadDiag::copyMap);
    connect(&m_thread, &ZPXExportThread::copyWP, this, &ZPXExportThreadDiag::copyWP);
    connect(&m_thread, &ZPXExportThread::copyLog, this, &ZPXExportThreadDiag::copyLog);
    connect(&m_thread, &ZPXExportThread::copyPT, this, &ZPXExportThreadDiag::copyPT);
    connect(&m_thread, &ZPXExportThread::cleanUp, this, &ZPXExportThreadDiag::clup);
    connect(m_cancel, &QPushButton::clicked, this, &ZPXExportThreadDiag::cancelClicked);
}

ZPXExportThreadDiag::~ZPXExportThreadDiag()
{
    // Waits for the current step to end on its own, before the member thread's destructor can
    // raise the cancel flag.
    m_thread.wait();
}

void ZPXExportThreadDiag::setData(const QStringList &maps, const QStringList &flightplans,
                                  const QStringList &logs, const QStringList &projects)
{
    m_thread.setData(maps, flightplans, logs, projects);
}

void ZPXExportThreadDiag::setFilename(const QString &path)
{
    m_thread.setFilename(path);
}

void ZPXExportThreadDiag::startDiag()
{
    qDebug() << "[ZPXExportThreadDiag] startDiag";
    m_thread.startPause();
    // The whole chain of steps runs inside this event loop, and it returns only after finish()
    // closes the window.
    exec();
}

int ZPXExportThreadDiag::getResult() const
{
    // Once a cancel was accepted, the result is 101 whatever the later steps returned.
    return m_thread.isTerminated() ? int(ZPXExportThread::Cancelled) : m_result;
}

void ZPXExportThreadDiag::cancelClicked()
{
    m_cancel->setEnabled(false);
    m_thread.terminateIt();
}

void ZPXExportThreadDiag::threadFinished()
{
    const int mode = m_thread.mode();
    // The pause yields no result, so m_result keeps its earlier value.
    if (mode != ZPXExportThread::Pause)
        m_result = m_thread.result();
    qDebug() << "[ZPXExportThreadDiag] threadFinished mode" << mode << "result" << m_result;
    if (mode == ZPXExportThread::Write || mode == ZPXExportThread::Delete)
        m_cancel->setEnabled(false);  // the archive is complete or gone: nothing to cancel
    // A cancel accepted during the pause or the write starts the Remove step. That step reports
    // Cancelled and ends in the default branch. The mode test stops it from starting Remove again.
    if (m_thread.isTerminated() && mode != ZPXExportThread::Remove) {
        m_cancel->setEnabled(false);
        m_thread.canceled();
        return;
    }
    switch (mode) {
    case ZPXExportThread::Pause:
        m_thread.startExporting();
        return;
    case ZPXExportThread::Write:
        // Deletes only after Done (1). Every failure and Stopped is 0 or below.
        if (m_deleteAfterExport && m_result > 0) {
            // Items open in a tool window stay; the registry lives on this thread.
            QList<QPair<ZPX::Kind, QString>> keep;
            for (const ZPXExportThread::Item &item : m_thread.packedItems()) {
                if (Data::instance()->isOpen(openKind(item.kind), item.name))
                    keep.append(qMakePair(item.kind, item.name));
            }
            m_thread.setKeep(keep);
            m_thread.deleteFile();
            return;
        }
        finish();
        return;
    case ZPXExportThread::Delete:
        afterDelete();
        finish();
        return;
    default:
        finish();
        return;
    }
}

void ZPXExportThreadDiag::afterDelete()
{
    Data *data = Data::instance();
    for (const ZPXExportThread::Item &item : m_thread.deletedItems()) {
        // Log items are skipped here: only maps, flight plans and projects leave the recent lists.
        if (item.kind != ZPX::Kind::Log)
            data->removeRecent(openKind(item.kind), item.name);
    }
    // Read on the maps' drive's thread: it may hang while this one answered.
    data->refreshMapIndex();
}

void ZPXExportThreadDiag::finish()
{
    // closeEvent and reject refuse to close until this is set.
    m_closingAllowed = true;
    close();
}

void ZPXExportThreadDiag::progress(const QString &text, int i, int n)
{
    // The range is set again on every signal, because n is only known once the worker counts the
    // files.
    m_bar->setRange(0, n);
    m_bar->setValue(i);
    m_label->setText(text);
}

void ZPXExportThreadDiag::copyMap(const QString &text, int i, int n)
{
    progress(tr("Copy map file \"%1\"...").arg(text), i, n);
}

void ZPXExportThreadDiag::copyWP(const QString &text, int i, int n)
{
    progress(tr("Copy flightplan file \"%1\"...").arg(text), i, n);
}

void ZPXExportThreadDiag::copyLog(const QString &text, int i, int n)
{
    progress(tr("Copy log file \"%1\"...").arg(text), i, n);
}

void ZPXExportThreadDiag::copyPT(const QString &text, int i, int n)
{
    progress(tr("Copy photo tagger project file \"%1\"...").arg(text), i, n);
}

void ZPXExportThreadDiag::clup()
{
    m_bar->setRange(0, 0);
    m_label->setText(tr("Clean up..."));
}

void ZPXExportThreadDiag::closeEvent(QCloseEvent *event)
{
    if (!m_closingAllowed) {
        event->ignore();
        return;
    }
    // The step that emitted finished may still be leaving run(); the thread must have exited
    // before the window goes.
    m_thread.wait();
    event->accept();
    QDialog::closeEvent(event);
}

void ZPXExportThreadDiag::reject()
{
    // Escape while the work runs does nothing.
    if (m_closingAllowed)
        QDialog::reject();
}
