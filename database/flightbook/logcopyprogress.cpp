/*
 * Runs a dialog that copies the logs one at a time on m_thread and keeps its own event loop
 * answering. Control goes next → copyCurrent → thread start → copied (on finished) → report →
 * next, each hop queued through the event loop. m_index starts at -1 and moves one log ahead in
 * next. The flags m_cancelled, m_abandoned and m_done are read at each hop, and finish runs once
 * to end exec.
 */
#include "database/flightbook/logcopyprogress.h"

#include <QCloseEvent>
#include <QDebug>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

LogCopyProgress::LogCopyProgress(const QList<Log>& logs, const QString& logsFolder, Report report,
                                 QWidget* parent)
    : QDialog(parent), m_logs(logs), m_logsFolder(logsFolder), m_report(std::move(report))
{
    setWindowTitle(QStringLiteral("Importing logs..."));
    setMinimumWidth(300);
    auto* layout = new QVBoxLayout(this);
    m_label = new QLabel(QStringLiteral("Importing logs..."), this);
    layout->addWidget(m_label);
    m_bar = new QProgressBar(this);
    // The bar counts the logs done; one log is shown as busy until it is.
    m_bar->setRange(0, logs.size() == 1 ? 0 : logs.size());
    m_bar->setValue(0);
    layout->addWidget(m_bar);
    auto* row = new QHBoxLayout;
    row->addStretch();
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setAutoDefault(false);
    row->addWidget(m_cancel);
    layout->addLayout(row);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // The log being copied ends whole; none after it starts.
        m_cancelled = true;
        m_cancel->setEnabled(false);
    });
    // Queued, so copied runs on the window's thread from its event loop rather than on the copy
    // thread that emits finished.
    connect(&m_thread, &QThread::finished, this, &LogCopyProgress::copied, Qt::QueuedConnection);
}

LogCopyProgress::~LogCopyProgress()
{
    // Set before waiting so that a copied still queued afterwards returns without reporting.
    m_abandoned = true;
    m_thread.wait();
}

int LogCopyProgress::value() const
{
    // m_index is -1 before the first log starts, so this gives 0 then, and 3 once the third log
    // has started.
    return m_index + 1;
}

void LogCopyProgress::run()
{
    show();
    // The window paints before the first log is touched.
    QMetaObject::invokeMethod(this, [this] { next(); }, Qt::QueuedConnection);
    exec();
}

void LogCopyProgress::abandon()
{
    m_abandoned = true;
    m_thread.wait();
    // finish closes the window as Rejected, because m_abandoned is now set.
    finish();
}

void LogCopyProgress::next()
{
    if (m_done)
        return;
    // m_index + 1 >= size means the last log has been reported; with no logs this is true on the
    // first call.
    if (m_cancelled || m_abandoned || m_index + 1 >= m_logs.size()) {
        finish();
        return;
    }
    // Set before the increment, so the bar shows the logs already done: with three logs it reads 1
    // after the first is reported.
    m_bar->setValue(m_index + 1);
    ++m_index;
    // A cancel made on seeing the new value still counts for this log.
    QMetaObject::invokeMethod(this, [this] { copyCurrent(); }, Qt::QueuedConnection);
}

void LogCopyProgress::copyCurrent()
{
    if (m_done)
        return;
    if (m_cancelled || m_abandoned) {
        finish();
        return;
    }
    const Log& log = m_logs.at(m_index);
    m_thread.setJob(log.source, m_logsFolder, log.name);
    m_thread.start();
}

void LogCopyProgress::copied()
{
    if (m_done || m_abandoned)
        return;
    if (m_report)
        m_report(m_logs.at(m_index), m_thread.result());
    next();
}

void LogCopyProgress::finish()
{
    if (m_done)
        return;
    m_done = true;
    // A single log has maximum 0 (a busy bar), so it gets no value.
    if (m_bar->maximum() > 0)
        m_bar->setValue(m_index + 1);
    done(m_cancelled || m_abandoned ? QDialog::Rejected : QDialog::Accepted);
}

void LogCopyProgress::closeEvent(QCloseEvent* event)
{
    if (!m_done) {
        // The window cannot be closed while a copy may still be running.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void LogCopyProgress::reject()
{
    // Escape does nothing until finish has run.
    if (m_done)
        QDialog::reject();
}
