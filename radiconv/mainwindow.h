#pragma once
// Radiconv's window: the list of recordings, the target folder and the
// convert button.
#include <QMainWindow>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include "core/drive/drivework.h"
#include "radiconv/recordingfinder.h"

class AraConverter;
class DriveNotice;
class DropArea;
class DropList;
class FileModel;
class QAction;
class QLineEdit;
class QMimeData;
class QProgressDialog;
class QPushButton;
class SettingsStore;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Radiconv's settings store. The first call reads it and tells the user
    // of a damaged file (kept beside it) before anything else.
    static SettingsStore *settings();

    // Lists the recordings the paths name (a folder's at any depth) once
    // their drives have answered: each is looked at on its drive's thread.
    void addFilesOrDirectories(const QStringList &paths);
    void createToolBar();
    // Recordings are still being looked for.
    bool isFinding() const { return m_finder->isFinding(); }
    DriveNotice *driveNotice() const { return m_notice; }

    FileModel *model() const { return m_model; }
    DropList *fileList() const { return m_list; }
    DropArea *dropArea() const { return m_dropArea; }
    QLineEdit *targetEdit() const { return m_targetEdit; }
    QPushButton *convertButton() const { return m_convertButton; }
    QAction *removeAction() const { return m_removeAction; }
    QAction *clearAction() const { return m_clearAction; }
    // From Convert until the run has been told: the target looked at on
    // its drive's thread, then the conversion.
    bool isConverting() const { return m_converting; }
    // The progress dialog of the running conversion, if any.
    QProgressDialog *progressDialog() const { return m_progress; }

public slots:
    void addFilesDialog();
    void addFolderDialog();
    void setTargetLocationDialog();
    // Starts converting the list and returns; the window rests until the
    // run ends, then takes the converted files off the list and reports.
    // The target folder is looked at (and made) on its drive's thread
    // first; one that does not answer is said so, and the run starts once
    // it does.
    void startConversion();

signals:
    void conversionFinished();

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void handleDrop(const QMimeData *mimeData);
    void updateList();
    void updateRemove();
    void removeSelected();

private:
    void found(const QVector<RecordingFinder::Result> &results, bool late);
    void setConverting(bool on);
    void targetLooked(const QStringList &files, const QString &target, const QString &why);
    void convert(const QStringList &files);
    void lookAtDrives();
    void showNotice();
    void showProgress(int jobs, int threads);
    void conversionEnded();
    void reportRun(const AraConverter &converter, int total);

    FileModel *m_model = nullptr;
    DropList *m_list = nullptr;
    DropArea *m_dropArea = nullptr;
    QLineEdit *m_targetEdit = nullptr;
    QPushButton *m_convertButton = nullptr;
    QAction *m_addFilesAction = nullptr;
    QAction *m_addFolderAction = nullptr;
    QAction *m_removeAction = nullptr;
    QAction *m_clearAction = nullptr;
    QString m_lastFileFolder;
    QString m_lastDirFolder;
    bool m_converting = false;
    AraConverter *m_converter = nullptr;
    QProgressDialog *m_progress = nullptr;
    int m_total = 0;
    RecordingFinder *m_finder = nullptr;
    DriveNotice *m_notice = nullptr;
    QWidget *m_content = nullptr;  // all but the tool bar, in a scroll area
    DriveJob m_targetLook;  // the target looked at before the run
    bool m_closing = false;
    // A folder on each drive the run reads or writes, looked at while it
    // runs, so that one that stops answering is said so.
    QStringList m_runFolders;
    QTimer m_driveLooks;
    QSet<QString> m_looking;  // of m_runFolders, those whose look is on its way
};
