#include "core/drivewrites.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QList>
#include <QTimer>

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

}  // namespace

DriveWrites *DriveWrites::instance()
{
    static DriveWrites *one = new DriveWrites;
    return one;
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

void DriveWrites::finished(int ticket)
{
    if (Entry *e = entry(ticket))
        e->finished = true;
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

QString DriveWrites::waitingText(const QObject *owner)
{
    const QStringList what = waiting(owner);
    if (what.isEmpty())
        return QString();
    if (what.size() == 1)
        return tr("%1 is still being saved: its drive does not answer.\n\n"
                  "Wait until it is saved, or close without it?")
            .arg(what.first());
    return tr("These are still being saved: their drives do not answer.\n\n%1\n\n"
              "Wait until they are saved, or close without them?")
        .arg(what.join(QLatin1Char('\n')));
}

DriveWrites::Choice DriveWrites::askBeforeClosing(QWidget *parent, const QObject *owner,
                                                  const QString &leave)
{
    if (!pending(owner))
        return Choice::Ended;
    // A drive that answers ends its saves within its deadline: no question
    // then. Input waits meanwhile, so a second close does not start inside.
    // Asked once DriveWork said the save is late (a busy machine may tell it
    // after the deadline's time), so the question never comes before that.
    const auto undecided = [owner] {
        for (const Entry &e : entries())
            if (concerns(e, owner) && !e.late && e.since.elapsed() < 10 * DriveWork::kDeadlineMs)
                return true;
        return false;
    };
    if (undecided()) {
        QEventLoop loop;
        QTimer poll;
        const auto check = [&] {
            if (!undecided())
                loop.quit();
        };
        connect(&poll, &QTimer::timeout, &loop, check);
        connect(instance(), &DriveWrites::ended, &loop, check);
        poll.start(10);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!pending(owner))
        return Choice::Ended;

    Prompt::Request rq;
    rq.parent = parent;
    rq.iconPath = QStringLiteral(":/icons/80/info");
    rq.title = tr("Saving");
    rq.text = waitingText(owner);
    rq.buttons = QMessageBox::NoButton;
    rq.extraButtons = QStringList{tr("Wait"), leave};
    rq.extraRoles = {QMessageBox::AcceptRole, QMessageBox::DestructiveRole};
    rq.defaultExtra = 0;
    rq.watch = [owner] { return waitingText(owner); };
    const int answer = Prompt::ask(rq);
    if (!pending(owner))
        return Choice::Ended;
    if (answer == Prompt::extra(0))
        return Choice::Wait;
    if (answer == Prompt::extra(1))
        return Choice::Leave;
    return Choice::Stay;
}
