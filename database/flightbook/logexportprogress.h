#ifndef LOGEXPORTPROGRESS_H
#define LOGEXPORTPROGRESS_H

#include <QDialog>
#include <QString>

class DriveNotice;
class DriveSteps;
class QLabel;
class QProgressBar;
class QPushButton;

// The window of an export of aircraft logs (GPX, KML, the CSV log book, the
// pack for sending) while its steps run on the drives' threads (steps()):
// what it does, how far it is, the notice of a drive that does not answer
// (in room kept for it, so it moves no button) and Cancel. Not modal: the rest of the program takes input meanwhile (a
// flight's Stop). It goes with its owner, the window that asked, whose
// close asks while a step waits for its drive. Closing it or Escape is
// Cancel; it closes itself once the export ended (finish()).
class LogExportProgress : public QDialog
{
    Q_OBJECT
public:
    // what names the export where a close asks about it.
    LogExportProgress(const QString& title, const QString& text, const QString& what, QWidget* owner);

    DriveSteps* steps() const { return m_steps; }
    void setText(const QString& text);
    QString text() const;
    // A range of 0 to 0 shows the bar busy.
    void setRange(int minimum, int maximum);
    void setValue(int value);
    int value() const;
    int maximum() const;
    // Shows the window once ms have passed with the export still under way,
    // at once for 0, and whenever a step waits past its deadline: a quick
    // export then shows nothing but its result.
    void showAfter(int ms);
    bool wasCanceled() const { return m_canceled; }
    QPushButton* cancelButton() const { return m_cancel; }
    DriveNotice* notice() const { return m_notice; }
    // The export ended: the window closes and goes.
    void finish();
    bool isFinished() const { return m_finished; }

signals:
    // Cancel was pressed (once); the window says it cancels until finish().
    void canceled();
    // A step waits past its deadline, and once that step ended.
    void waits();
    void answered();

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void cancelPressed();

    DriveSteps* m_steps;
    QLabel* m_text;
    QProgressBar* m_bar;
    QPushButton* m_cancel;
    DriveNotice* m_notice;
    bool m_canceled = false;
    bool m_finished = false;
};

#endif
