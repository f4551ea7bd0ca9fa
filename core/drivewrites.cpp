#include "core/drivewrites.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QList>
#include <QScopedValueRollback>
#include <QTimer>

#include "core/drive/drivesteps.h"
#include "core/prompt/prompt.h"

namespace {

struct Entry {
    int ticket = 0;
    QPointer<QObject> owner;
    const QObject *ownerKey = nullptr;  // the owner as it was, also once it is gone
    QString what;
    QString path;
    DriveJob job;
    QElapsedTimer since;
    bool late = false;
    bool finished = false;  // its work ended; its result is being told
    bool left = false;      // the user went without it, and it could not be withdrawn
};

// Only the application's thread reaches it.
QList<Entry> &entries()
{
    static QList<Entry> all;
    return all;
}

Entry *entry(int ticket)
{
    for (Entry &e : entries())
        if (e.ticket == ticket)
            return &e;
    return nullptr;
}

// A save of a page counts for the window that holds it.
bool concerns(const Entry &e, const QObject *owner)
{
    if (e.finished)
        return false;
    if (!owner || e.ownerKey == owner)
        return true;
    for (const QObject *o = e.owner.data(); o; o = o->parent())
        if (o == owner)
            return true;
    return false;
}

// Whether a save of owner may still end within its drive's deadline: not
// asked about yet. Once DriveWork said it is late, or after ten deadlines
// whatever it said, it is.
bool undecided(const QObject *owner)
{
    for (const Entry &e : entries())
        if (concerns(e, owner) && !e.late && e.since.elapsed() < 10 * DriveWork::kDeadlineMs)
            return true;
    return false;
}

// A close that comes again once its saves are decided.
struct Later {
    QPointer<QWidget> parent;
    bool hasParent = false;
    const QObject *owner = nullptr;
    std::function<void()> again;
};

QList<Later> &laters()
{
    static QList<Later> all;
    return all;
}

// Hands each step to its drive as a registered write.
class WriteStarter : public DriveSteps::Starter
{
public:
    explicit WriteStarter(const QString &what) : m_what(what) {}
    DriveJob start(const QString &path, QObject *context, DriveSteps::StepWork work,
                   std::function<void(DriveSteps::Handed)> done, std::function<void()> late, int deadlineMs) override
    {
        return DriveWrites::run(path, context, m_what, std::move(work), std::move(done), std::move(late), deadlineMs);
    }
    bool withdraw(DriveJob &job) override { return DriveWrites::withdraw(job); }

private:
    QString m_what;
};

}  // namespace

DriveSteps *DriveWrites::steps(const QString &what, QObject *parent)
{
    return new DriveSteps(parent, std::make_unique<WriteStarter>(what));
}

DriveWrites *DriveWrites::instance()
{
    static DriveWrites *one = new DriveWrites;
    return one;
}

// Looks at the closes that wait for their saves to be decided while there
// are any.
QTimer *DriveWrites::retrying()
{
    static QTimer *timer = [] {
        auto *t = new QTimer(instance());
        t->setInterval(50);
        connect(t, &QTimer::timeout, instance(), &DriveWrites::retry);
        return t;
    }();
    return timer;
}

int DriveWrites::begin(QObject *owner, const QString &what, const QString &path)
{
    static int last = 0;
    Entry e;
    e.ticket = ++last;
    e.owner = owner;
    e.ownerKey = owner;
    e.what = what;
    e.path = path;
    e.since.start();
    entries().append(e);
    return e.ticket;
}

void DriveWrites::markLate(int ticket)
{
    if (Entry *e = entry(ticket))
        e->late = true;
}

bool DriveWrites::finished(int ticket, const QString &failure)
{
    Entry *e = entry(ticket);
    if (!e)
        return false;
    e->finished = true;
    if (!e->left && e->owner)
        return true;
    // Nobody waits for it any more: said for the user all the same.
    const QString text = failure.isEmpty()
        ? tr("%1: done once its drive answered, after its window had closed.").arg(e->what)
        : tr("%1: not done: %2").arg(e->what, failure);
    if (failure.isEmpty())
        qInfo().noquote() << "[DriveWrites]" << text;
    else
        qWarning().noquote() << "[DriveWrites]" << text;
    emit instance()->told(text);
    return false;
}

void DriveWrites::attach(int ticket, const DriveJob &job)
{
    if (Entry *e = entry(ticket))
        e->job = job;
}

bool DriveWrites::withdraw(DriveJob &job)
{
    if (!job.withdraw())
        return false;
    // Never told: its registration ends here.
    for (const Entry &e : qAsConst(entries())) {
        if (e.job == job) {
            end(e.ticket);
            break;
        }
    }
    return true;
}

void DriveWrites::end(int ticket)
{
    QList<Entry> &all = entries();
    for (int i = 0; i < all.size(); ++i) {
        if (all.at(i).ticket != ticket)
            continue;
        QObject *owner = all.at(i).owner;
        all.removeAt(i);
        emit instance()->ended(owner);
        return;
    }
}

bool DriveWrites::pending(const QObject *owner)
{
    for (const Entry &e : entries())
        if (concerns(e, owner))
            return true;
    return false;
}

bool DriveWrites::late(const QObject *owner)
{
    for (const Entry &e : entries())
        if (concerns(e, owner) && e.late)
            return true;
    return false;
}

QStringList DriveWrites::waiting(const QObject *owner)
{
    QStringList out;
    for (const Entry &e : entries())
        if (concerns(e, owner))
            out << e.what;
    return out;
}

bool DriveWrites::mayLand(const QObject *owner)
{
    for (const Entry &e : entries())
        if (concerns(e, owner) && !e.job.canWithdraw())
            return true;
    return false;
}

void DriveWrites::leave(const QObject *owner)
{
    QList<DriveJob> withdrawn;
    for (Entry &e : entries()) {
        if (!concerns(e, owner))
            continue;
        // Withdrawn, or it lands: never both (the drive's thread passes the
        // gate, or finds the job withdrawn).
        if (e.job.withdraw())
            withdrawn << e.job;
        else
            e.left = true;
    }
    for (DriveJob &job : withdrawn) {
        for (const Entry &e : qAsConst(entries())) {
            if (e.job == job) {
                qInfo().noquote() << "[DriveWrites]" << e.what << "was withdrawn: not saved";
                end(e.ticket);
                break;
            }
        }
    }
}

QString DriveWrites::waitingText(const QObject *owner, Closing closing)
{
    QStringList taken, landing;  // withdrawn on leaving; written all the same
    for (const Entry &e : entries()) {
        if (concerns(e, owner))
            (e.job.canWithdraw() ? taken : landing) << e.what;
    }
    const bool quit = closing == Closing::Program;
    // A call the drive holds cannot be ended by the program: its process
    // stays with the system until the drive answers, whatever is chosen.
    const QString kept = quit ? tr("If you quit, the window goes at once, but the system may keep the program's "
                                   "process until the drive answers or is removed.")
                                    + QStringLiteral("\n\n")
                              : QString();
    if (taken.size() + landing.size() == 1) {
        if (!taken.isEmpty())
            return (quit ? tr("%1 is still being saved: its drive does not answer.\n\n%2"
                              "Wait until it is saved, or quit without it? It is then not saved.")
                         : tr("%1 is still being saved: its drive does not answer.\n\n%2"
                              "Wait until it is saved, or close without it? It is then not saved."))
                .arg(taken.first(), kept);
        return (quit ? tr("%1 is still being saved: its drive does not answer.\n\n"
                          "It can no longer be stopped: it may still be done once the drive "
                          "answers, also after the program has quit.\n\n%2Wait until it is saved, or "
                          "quit now?")
                     : tr("%1 is still being saved: its drive does not answer.\n\n"
                          "It can no longer be stopped: it is done once the drive answers, also "
                          "if you close now, and you are told then.\n\n%2Wait until it is saved, or "
                          "close now?"))
            .arg(landing.first(), kept);
    }
    if (taken.isEmpty() && landing.isEmpty())
        return QString();
    QString text = tr("These are still being saved: their drives do not answer.");
    if (!taken.isEmpty())
        text += QStringLiteral("\n\n")
            + (quit ? tr("Not saved if you quit now:") : tr("Not saved if you close now:"))
            + QLatin1Char('\n') + taken.join(QLatin1Char('\n'));
    if (!landing.isEmpty())
        text += QStringLiteral("\n\n")
            + (quit ? tr("No longer to be stopped, they may still be done once their drives "
                         "answer, also after the program has quit:")
                    : tr("No longer to be stopped, they are done once their drives answer, "
                         "also if you close now, and you are told then:"))
            + QLatin1Char('\n') + landing.join(QLatin1Char('\n'));
    text += QStringLiteral("\n\n") + kept;
    if (landing.isEmpty())
        return text + (quit ? tr("Wait until they are saved, or quit without them?")
                            : tr("Wait until they are saved, or close without them?"));
    return text + (quit ? tr("Wait until they are saved, or quit now?") : tr("Wait until they are saved, or close now?"));
}

bool DriveWrites::mayClose(QWidget *dialog, const QObject *owner, std::function<void()> closeAgain)
{
    switch (askBeforeClosing(dialog, owner, Closing::Window, closeAgain)) {
    case Choice::Ended:
    case Choice::Leave:
        return true;
    case Choice::Wait: {
        auto link = std::make_shared<QMetaObject::Connection>();
        *link = connect(instance(), &DriveWrites::ended, dialog, [owner, link, closeAgain] {
            if (pending(owner))
                return;
            disconnect(*link);
            closeAgain();
        });
        return false;
    }
    case Choice::Stay:
    case Choice::Later:
        break;
    }
    return false;
}

DriveWrites::Choice DriveWrites::askBeforeClosing(QWidget *parent, const QObject *owner, Closing closing,
                                                  std::function<void()> again)
{
    QList<Later> &later = laters();
    for (int i = later.size() - 1; i >= 0; --i)
        if (later.at(i).parent == parent && later.at(i).owner == owner)
            later.removeAt(i);
    if (!pending(owner))
        return Choice::Ended;
    // A drive that answers ends its saves within a moment: no question
    // then. Input waits that moment, so a second close does not start
    // inside.
    if (undecided(owner)) {
        QList<DriveJob> jobs;
        for (const Entry &e : entries())
            if (concerns(e, owner) && !e.late)
                jobs << e.job;
        DriveWork::wait(jobs);
    }
    if (!pending(owner))
        return Choice::Ended;
    // Asked once DriveWork said the save is late (a busy machine may tell
    // it after the deadline's time), so the question never comes before
    // that; until then the window goes on, and the close comes again.
    if (undecided(owner)) {
        later.append({QPointer<QWidget>(parent), parent != nullptr, owner, std::move(again)});
        if (!retrying()->isActive())
            retrying()->start();
        return Choice::Later;
    }
    const bool quit = closing == Closing::Program;
    const QStringList leaving = quit ? QStringList{tr("Quit now"), tr("Quit without saving")}
                                     : QStringList{tr("Close now"), tr("Close without saving")};
    Prompt::Answer answered;  // the question answered last, where it was asked anew
    for (;;) {
        if (!pending(owner))
            return Choice::Ended;
        // What the question names as no longer to be stopped; the rest it
        // says are not saved when the user goes without them.
        QStringList landing;
        for (const Entry &e : entries())
            if (concerns(e, owner) && !e.job.canWithdraw())
                landing << e.what;
        const QString text = waitingText(owner, closing);
        Prompt::Request rq;
        rq.parent = parent;
        rq.iconPath = QStringLiteral(":/icons/80/info");
        rq.title = tr("Saving");
        rq.text = text;
        rq.buttons = QMessageBox::NoButton;
        rq.extraButtons = QStringList{tr("Wait"), leaving.at(landing.isEmpty() ? 1 : 0)};
        rq.extraRoles = {QMessageBox::AcceptRole, QMessageBox::DestructiveRole};
        rq.defaultExtra = 0;
        // Its buttons alike whichever it shows, and, asked anew, its leave
        // button where the one clicked stood.
        rq.buttonTexts = QStringList{tr("Wait")} + leaving;
        if (answered.clickedAt.isValid()) {
            rq.standExtra = 1;
            rq.standAt = answered.clickedAt;
            rq.standFrame = answered.frameOffset;
        }
        // Its text, size and buttons stay while it shows, whatever its
        // saves do meanwhile; it closes by itself once none waits.
        rq.watch = [owner, text] { return pending(owner) ? text : QString(); };
        answered = Prompt::choose(rq);
        if (!pending(owner))
            return Choice::Ended;
        if (answered.button == Prompt::extra(0))
            return Choice::Wait;
        if (answered.button != Prompt::extra(1))
            return Choice::Stay;
        // A save it said is not saved that can no longer be taken back: the
        // button's word does not hold for it, and the user is asked anew.
        if (leaveAsShown(owner, landing))
            return Choice::Leave;
    }
}

bool DriveWrites::leaveAsShown(const QObject *owner, const QStringList &landing)
{
    for (const Entry &e : entries())
        if (concerns(e, owner) && !e.job.canWithdraw() && !landing.contains(e.what))
            return false;
    leave(owner);
    return true;
}

void DriveWrites::retry()
{
    // A close asked again may show a question, whose loop runs this timer.
    static bool busy = false;
    if (busy)
        return;
    const QScopedValueRollback<bool> inside(busy, true);
    QList<Later> &later = laters();
    for (int i = 0; i < later.size();) {
        if (later.at(i).hasParent && !later.at(i).parent) {
            later.removeAt(i);
            continue;
        }
        if (undecided(later.at(i).owner)) {
            ++i;
            continue;
        }
        const std::function<void()> again = later.takeAt(i).again;
        if (again)
            again();  // may ask, and add to the list: looked at from the start again
        i = 0;
    }
    if (later.isEmpty())
        retrying()->stop();
}
