#pragma once
// The programs' own file and folder chooser, which Prompt's choosers open:
// everything it shows or looks at (the folder's rows, the names offered as a
// path is typed, whether a name is there before it is chosen) is read on
// the drives' own threads (DriveFolderModel, DriveWork), never on the
// window's. A folder on a stick that hangs shows empty with the drive's
// notice, and the chooser takes input meanwhile and can go elsewhere.
#include <QDialog>
#include <QStringList>
#include <QVector>

#include <functional>

#include "core/drive/oneinflight.h"
#include "core/prompt/prompt.h"

class DriveFolderModel;
class DriveNotice;
class QComboBox;
class QCompleter;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStringListModel;
class QToolButton;
class QTreeView;

class FileChooser : public QDialog
{
    Q_OBJECT
public:
    // A chooser of request's kind (not Message): its title, start folder
    // (or a file in it), filter and options.
    explicit FileChooser(const Prompt::Request &request, QWidget *parent = nullptr);
    ~FileChooser() override;

    // What was chosen: no paths when cancelled.
    Prompt::Answer answer() const { return m_answer; }

    // The folder shown, and going to another one (listed on its drive's
    // thread; its rows come when it answers).
    QString folder() const { return m_folder; }
    void setFolder(const QString &path);

    QLineEdit *nameEdit() const { return m_name; }
    QTreeView *view() const { return m_view; }
    QPushButton *acceptButton() const { return m_accept; }
    QComboBox *filterBox() const { return m_filters; }
    QListWidget *places() const { return m_places; }
    QLabel *statusLine() const { return m_status; }
    QCompleter *completer() const { return m_completer; }
    // The folder shown is still being read; accept() still looks.
    bool isReading() const;
    bool isLooking() const { return m_looking; }

    // The chooser's button or Enter: looks at what is typed or selected on
    // its drive, then chooses it, goes into it or says why not.
    void accept() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum Found { Missing, File, Folder };
    struct Look {
        QVector<int> found;  // per path: Found
        bool parentThere = false;
    };
    void goUp();
    void goBack();
    void activated(const QModelIndex &index);
    void selectionChanged();
    void typed(const QString &text);
    void offerFor(const QString &text);
    void offersEnded();
    void offer(const QString &typedFolder, const QStringList &names);
    void dropPress();
    void folderListed(const QString &folder);
    void showStatus();
    void newFolder();
    QStringList typedPaths() const;
    QString absolute(const QString &name) const;
    QStringList watchedFolders() const;
    void decide(const QStringList &paths, const Look &look);
    void choose(const QStringList &paths);
    void warn(const QString &text);

    Prompt::Request m_request;
    Prompt::Answer m_answer;
    DriveFolderModel *m_model;
    QString m_folder;
    QStringList m_history;
    QString m_wantedName;  // a start that may be a folder: gone into once listed
    QTreeView *m_view;
    QComboBox *m_lookIn;
    QToolButton *m_back;
    QToolButton *m_up;
    QToolButton *m_newFolder;
    QListWidget *m_places;
    QLabel *m_status;
    DriveNotice *m_notice;
    QLineEdit *m_name;
    QComboBox *m_filters;
    QPushButton *m_accept;
    QPushButton *m_cancel;
    QCompleter *m_completer;
    QStringListModel *m_offered;
    // The names offered as a path is typed: one listing on its way, the
    // text typed last after it.
    OneInFlight<QString> m_offers;
    bool m_looking = false;  // accept() looks at the drive, within its moment
    int m_press = 0;         // the press whose answer counts
    // A press whose drive did not answer in time: the path it waits for,
    // taken once the drive answers, unless another press, a name typed or
    // another folder came first.
    QString m_waitingFor;
};
