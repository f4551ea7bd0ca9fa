#pragma once
// Splits a stored photo-tagger project into two new ones at a chosen tag.
// The old project goes away only once both new ones are complete; a split
// cut off is finished or taken back when the projects are next opened.
#include <QDialog>

#include "core/drive/drivework.h"

namespace PTProjectMerge {
struct Result;
}
class DriveNotice;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

class DBPhotoTaggerSplitDiag : public QDialog {
    Q_OBJECT
public:
    DBPhotoTaggerSplitDiag(QString projectName, QWidget *parent = nullptr);
    ~DBPhotoTaggerSplitDiag() override;

    // A split under way on the drive's thread: the dialog takes no second
    // one and closes once it is told.
    bool isSplitting() const { return m_splitting; }
    // How long a split (many photos moved) may take before its drive is
    // said not to answer.
    static constexpr int kSplitMs = 5000;

public slots:
    void splitClicked();
    void validateSplitBut();
    void splitchanged(int s);
    // While the folder is looked at nothing is split; a split waiting
    // behind other work on the drive is withdrawn; one that runs cannot be
    // taken back, and the dialog stays to tell it.
    void reject() override;

protected:
    bool event(QEvent *e) override;

private:
    static constexpr int kWidth = 450, kHeight = 300;
    void error(const QString &title, const QString &text);
    void showCount(bool loaded, int count);
    void setSplitting(bool on);
    void tell(const PTProjectMerge::Result &result);

    QString m_name;
    bool m_read = false;  // the project was read, or found unreadable
    int m_height = kHeight;  // without the notice and the state: more in a larger font
    bool m_loaded = false;
    bool m_looking = false;  // Split looks at the projects' folder
    bool m_splitting = false;
    DriveJob m_job;
    int m_count = 0;
    QLabel *m_total;
    DriveNotice *m_notice;
    QSpinBox *m_split;
    QLabel *m_first;
    QLabel *m_second;
    QLineEdit *m_firstName;
    QLineEdit *m_secondName;
    QPushButton *m_splitButton;
    QLabel *m_state;
};
