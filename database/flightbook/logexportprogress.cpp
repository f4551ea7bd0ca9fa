/*
 * The progress window of a log export runs with DriveSteps taken from DriveWrites. A step that
 * waits past its deadline shows the window and the notice for that step's folder. Cancel, Escape
 * and closing all go through cancelPressed, which emits canceled once. finish() hides the window
 * and deletes it later. m_canceled and m_finished guard these paths so that a late timer, wait or
 * close after finish does nothing.
 */
#include "database/flightbook/logexportprogress.h"

#include "core/drive/drivenotice.h"
#include "core/drive/noticeroom.h"
#include "core/drive/drivesteps.h"
#include "core/drivewrites.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

LogExportProgress::LogExportProgress(const QString& title, const QString& text, const QString& what, QWidget* owner)
    : QDialog(owner), m_steps(DriveWrites::steps(what, this))
{
    setObjectName(QStringLiteral("exportProgress"));
    setWindowTitle(title);
    setWindowModality(Qt::NonModal);
    setMinimumWidth(360);
    auto* layout = new QVBoxLayout(this);
    m_text = new QLabel(text);
    m_text->setObjectName(QStringLiteral("status"));
    m_text->setWordWrap(true);
    layout->addWidget(m_text);
    m_bar = new QProgressBar;
    layout->addWidget(m_bar);
    // Its room kept: the notice moves no button as it comes and goes.
    m_notice = new DriveNotice;
    auto* room = new NoticeRoom(3);
    room->add(m_notice);
    layout->addWidget(room);
    auto* row = new QHBoxLayout;
    row->addStretch();
    m_cancel = new QPushButton(tr("Cancel"));
    // Without auto-default, Enter in the window does not press Cancel.
    m_cancel->setAutoDefault(false);
    row->addWidget(m_cancel);
    layout->addLayout(row);

    connect(m_cancel, &QPushButton::clicked, this, &LogExportProgress::cancelPressed);
    // The folder by value: the cancel below may take its step away.
    connect(m_steps, &DriveSteps::waits, this, [this](QString folder) {
        // Cancelled already: a step that waits past its deadline now (one
        // let end, or one begun by the cancel) is taken back too, so the
        // window does not stay until the drive answers.
        if (m_canceled && !m_finished)
            emit canceled();
        if (m_finished)
            return;
        m_notice->setFolders({folder});
        // A hidden window shows itself here even before showAfter's delay has run out.
        if (!isVisible())
            show();
        emit waits();
    });
    connect(m_steps, &DriveSteps::answered, this, &LogExportProgress::answered);
}

void LogExportProgress::setText(const QString& text)
{
    m_text->setText(text);
}

QString LogExportProgress::text() const
{
    return m_text->text();
}

void LogExportProgress::setRange(int minimum, int maximum)
{
    m_bar->setRange(minimum, maximum);
}

void LogExportProgress::setValue(int value)
{
    m_bar->setValue(value);
}

int LogExportProgress::value() const
{
    return m_bar->value();
}

int LogExportProgress::maximum() const
{
    return m_bar->maximum();
}

void LogExportProgress::showAfter(int ms)
{
    // Zero or a negative delay shows the window at once.
    if (ms <= 0) {
        show();
        return;
    }
    // The timer is tied to this object, so it never fires after deletion; the m_finished check
    // keeps an export that already ended from reappearing.
    QTimer::singleShot(ms, this, [this] {
        if (!m_finished)
            show();
    });
}

void LogExportProgress::cancelPressed()
{
    // A repeated Cancel or a cancel after finish emits nothing.
    if (m_canceled || m_finished)
        return;
    m_canceled = true;
    m_cancel->setEnabled(false);
    m_text->setText(tr("Cancelling..."));
    emit canceled();
}

void LogExportProgress::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    hide();
    // Deletion is deferred so the slot that called finish() can still use the window.
    deleteLater();
}

void LogExportProgress::reject()
{
    cancelPressed();
}

void LogExportProgress::closeEvent(QCloseEvent* event)
{
    if (!m_finished) {
        // The close is refused until finish(); it only requests cancelling.
        event->ignore();
        cancelPressed();
        return;
    }
    QDialog::closeEvent(event);
}
