#ifndef LOGCOPYPROGRESS_H
#define LOGCOPYPROGRESS_H

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>

#include "database/flightbook/logcopy.h"
#include "database/flightbook/logcopythread.h"

class QLabel;
class QProgressBar;
class QPushButton;

// The window of "Copy to database" while the logs are copied, one after the
// other, each on the copy thread: the window stays painted and answers while
// a large log is copied and synced. Cancel stops before the next log; Escape
// and closing the window do nothing until the copying has ended.
class LogCopyProgress : public QDialog
{
    Q_OBJECT
public:
    struct Log
    {
        QString source;  // the log folder
        QString shown;   // its name in the flight book
        QString name;    // the name it is copied under
    };
    // Called on the window's thread after each log, before the next starts;
    // it may ask the user.
    using Report = std::function<void(const Log&, const LogCopy::Result&)>;

    LogCopyProgress(const QList<Log>& logs, const QString& logsFolder, Report report,
                    QWidget* parent = nullptr);
    ~LogCopyProgress() override;

    // Shows the window, then copies; returns when every log is done or the
    // copying was cancelled or abandoned.
    void run();
    // The owner goes: no further log and no report; the running copy is
    // waited for and the window closes.
    void abandon();

    int value() const;  // logs started (the bar shows those done)
    bool wasCanceled() const { return m_cancelled; }
    QPushButton* cancelButton() const { return m_cancel; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void next();
    void copyCurrent();
    void copied();
    void finish();

    QList<Log> m_logs;
    QString m_logsFolder;
    Report m_report;
    QLabel* m_label;
    QProgressBar* m_bar;
    QPushButton* m_cancel;
    LogCopyThread m_thread;
    int m_index = -1;
    bool m_cancelled = false;
    bool m_abandoned = false;
    bool m_done = false;
};

#endif
