#pragma once
// Splits a stored photo-tagger project into two new ones at a chosen tag.
// The old project goes away only once both new ones are complete; a split
// cut off is finished or taken back when the projects are next opened.
#include <QDialog>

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

public slots:
    void splitClicked();
    void validateSplitBut();
    void splitchanged(int s);

private:
    void error(const QString &title, const QString &text);
    void showCount(bool loaded, int count);

    QString m_name;
    bool m_read = false;  // the project was read, or found unreadable
    bool m_loaded = false;
    bool m_looking = false;  // Split looks at the projects' folder
    int m_count = 0;
    QLabel *m_total;
    DriveNotice *m_notice;
    QSpinBox *m_split;
    QLabel *m_first;
    QLabel *m_second;
    QLineEdit *m_firstName;
    QLineEdit *m_secondName;
    QPushButton *m_splitButton;
};
