#pragma once
// Merges the shown photo-tagger project with other projects flown at the same
// place (first tags less than 5 km apart).
#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QStringList>

#include <functional>

#include "core/drive/drivework.h"
#include "phototagger/ptprojectmerge.h"

class DriveNotice;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

class DBPhotoTaggerMergeDiag : public QDialog {
    Q_OBJECT
public:
    DBPhotoTaggerMergeDiag(const QString &name, QWidget *parent = nullptr);

    // Runs then() once the projects are read (at once when they are).
    void whenRead(std::function<void()> then);
    bool isReading() const { return m_reading; }
    int candidateCount() const;
    // The projects folder's drive did not answer within kReadMs: no
    // candidates were read.
    bool driveSilent() const { return m_driveSilent; }
    static constexpr int kReadMs = 10000;  // every project is read
    QTreeWidget *tree() const { return m_tree; }
    QLineEdit *nameEdit() const { return m_name; }
    QPushButton *mergeButton() const { return m_merge; }
    // A merge under way on the drive's thread: the dialog takes no second
    // one and closes once it is told.
    bool isMerging() const { return m_merging; }
    // How long a merge (many photos moved) may take before its drive is
    // said not to answer.
    static constexpr int kMergeMs = 5000;
    QLabel *stateLabel() const { return m_state; }
    QString currentTotalTags() const;
    QString mergedTotalTags() const;
    QString currentTaggedImages() const;
    QString mergedTaggedImages() const;

public slots:
    // While a merge waits behind other work on the drive it is withdrawn;
    // one that runs cannot be taken back, and the dialog stays to tell it.
    void reject() override;

private slots:
    void mergedClicked();
    void itemStateChanged();

private:
    struct Related;
    static Related readRelated(const QString &projects, const QString &name);
    void openRelatedProjects();
    void showRelated(const Related &related);
    void setMerging(bool on);
    void tell(const PTProjectMerge::Result &result);

    QString m_projectName;
    QStringList m_allProjects;
    bool m_hasFirstTag = false;
    bool m_driveSilent = false;
    bool m_reading = false;
    bool m_merging = false;
    DriveJob m_job;
    QList<std::function<void()>> m_whenRead;
    double m_firstLat = 0;
    double m_firstLon = 0;
    QDateTime m_firstTime;
    int m_totalTags = 0;
    int m_taggedImages = 0;
    QTreeWidget *m_tree;
    QLineEdit *m_name;
    QPushButton *m_merge;
    QPushButton *m_cancel;
    QLabel *m_currentTotal;
    QLabel *m_mergedTotal;
    QLabel *m_currentImages;
    QLabel *m_mergedImages;
    QLabel *m_state;
    DriveNotice *m_notice;
};
