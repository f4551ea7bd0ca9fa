#pragma once
// What the database tab follows of the kernel's mount table: which of its
// folders now lie on another mount (a stick pulled, or one mounted over a
// folder). Told at once, and at next to no cost while other programs mount
// and unmount (a machine whose tests mount sticks all the time): one look
// at the table per burst, ever more seldom while they keep coming, and none
// while it is off (the tab hidden). The table is read from the kernel,
// never from a drive.
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>

class QSocketNotifier;
class QTimer;

class DBMountWatch : public QObject
{
    Q_OBJECT
public:
    // After a look at the table, the next waits at least this long, and
    // twice as long after each look that found nothing of the tab's, up to
    // the slowest; after a quiet while, a change is looked at at once.
    // While changes keep coming, the table's mark is looked at on a timer
    // at that pace instead of waking at each change.
    static constexpr int kQuickMs = 250;
    static constexpr int kSlowestMs = 5000;

    explicit DBMountWatch(QObject *parent = nullptr);
    ~DBMountWatch() override;

    // The folders followed, their mounts as the table says now.
    void follow(const QStringList &folders);
    // Off (as it starts), nothing is looked at; on, what changed while off
    // is looked at soon.
    void setActive(bool on);
    // A change of the table waits for its look.
    bool isChecking() const;
    // Looks at the table so far.
    int looks() const { return m_looks; }

signals:
    // Folders of follow() whose mount is another than at the last look.
    void moved(const QStringList &folders);

private:
    void changed();  // the kernel marked the table
    void tick();     // the pace's timer
    void check();
    bool marked() const;  // the table changed since it was last polled

    int m_fd = -1;
    QSocketNotifier *m_watch = nullptr;
    QTimer *m_check;
    bool m_active = false;
    bool m_pending = false;  // a change was marked and waits for the pace
    int m_paceMs = 0;
    int m_looks = 0;
    QElapsedTimer m_sinceCheck;
    QStringList m_folders;
    QStringList m_paths;  // m_folders, their links followed
    QStringList m_keys;   // their mounts at the last look
};
