#pragma once
// Pieces the database pages share: the caption-and-value rows, the options
// tool bar and the stored file of a file item.
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <type_traits>

#include <QPointer>

#include "core/drivechange.h"
#include "core/drive/drivenotice.h"
#include "core/drive/drivework.h"
#include "core/waitline.h"

class QBoxLayout;
class QLabel;
class QPushButton;
class QToolBar;
class QToolButton;

namespace DBPage {

// Adds a row: 20 pixels, the caption, the value label (starting with "0").
QLabel *addValueRow(QBoxLayout *layout, QWidget *page, const QString &caption);
// Adds the name row: the caption, the name label (showing initial) and the
// page's buttons on the right.
QLabel *addNameRow(QBoxLayout *layout, QWidget *page, const QString &caption,
                   const QString &initial, const QList<QPushButton *> &buttons);
QPushButton *pushButton(QWidget *page, const QString &text, const QString &tip);
QToolBar *optionsBar(QWidget *page);
QToolButton *addTool(QToolBar *bar, const QString &text, const QString &icon, const QString &tip,
                     bool textUnderIcon = false);
// folder / name + suffix as stored: the lower-case suffix, else the
// upper-case one when only that exists.
QString storedPath(const QString &folder, const QString &name, const QString &suffix);
// True when an item of that name is stored with either suffix (or a link
// sits there): a rename must not make two items of one name.
bool nameTaken(const QString &folder, const QString &name, const QString &suffix);

// The error box of the pages (no parent, OK only).
void errorBox(const QString &title, const QString &text);

// For an answer a page needs from a drive before it goes on (a look before
// a merge): DriveWork::ask on folder's drive, for page; when the drive does
// not answer by the deadline, a box titled title says so and done() gets
// nothing.
template <typename Work, typename Done>
void askDrive(QWidget *page, const QString &folder, const QString &title, Work work, Done done,
              int deadlineMs = DriveWork::kDeadlineMs)
{
    using R = std::invoke_result_t<Work>;
    DriveWork::ask(
        folder, page, std::move(work),
        [folder, title, done = std::move(done)](std::optional<R> answer) mutable {
            if (!answer)
                errorBox(title, DriveNotice::textFor(folder));
            done(std::move(answer));
        },
        deadlineMs);
}

// What the page's line (its WaitLine) says of a change that goes on past
// its drive's deadline, and then when it is done (a failure is told by
// answered()).
struct ChangeTexts {
    QString waits;
    QString done;
};
// The line's words of a delete and of a rename of what.
ChangeTexts deleteTexts(const QString &what);
ChangeTexts renameTexts(const QString &what, const QString &newName);

// A change to an item on a drive (a rename, a delete), see DriveChange: a
// box titled title says the drive does not answer when the work was
// withdrawn; answered(result) tells it otherwise, in time or late. what
// names the item for whoever closes while it waits. Past the deadline the
// page's line says said.waits, and said.done once it is done, before
// answered() runs (the page shows what became of its item even when the
// item leaves the list).
template <typename Work, typename Answered>
void changeOnDrive(QWidget *page, const QString &folder, const QString &what, const QString &title, Work work,
                   Answered answered, int deadlineMs = DriveWork::kDeadlineMs, const ChangeTexts &said = {})
{
    using R = DriveWork::ResultOf<Work>;
    const QPointer<WaitLine> line = page->findChild<WaitLine *>(QStringLiteral("driveWait"));
    auto waited = std::make_shared<bool>(false);
    DriveChange::run(
        page, folder, what, std::move(work),
        [answered = std::move(answered), line, waited, said](R result) mutable {
            if (line && *waited) {
                if (DriveWork::failureOf(result).isEmpty() && !said.done.isEmpty())
                    line->told(said.done);
                else
                    line->clear();
            }
            answered(result);
        },
        [title, folder] { errorBox(title, DriveNotice::textFor(folder)); }, deadlineMs,
        [line, waited, said] {
            *waited = true;
            if (line && !said.waits.isEmpty())
                line->waits(said.waits);
        });
}

// The boxes of a page's delete: refused while in use, the confirmation, a
// failed removal.
struct DeleteTexts {
    QString title;     // of both error boxes
    QString inUse;
    QString question;
    QString failed;
};
// What a delete found on its drive: its item removed, already gone (another
// program took it: nothing to delete, and nothing failed), or still there.
struct Removal {
    enum State { Removed, Gone, Failed };
    State state = Failed;
    QString reason;  // why it failed
    QString failed() const;
};

// The page line's words for an item found gone by its delete.
QString goneText(const QString &what);
// Runs remove unless the item is in use or the operator says No; deleted()
// runs once the item is gone, removed or found gone already, also when that
// comes after the deadline (see changeOnDrive); found gone, the page's line
// says so. remove runs on the drive's thread of item (it touches no widget),
// waited for at most kRemoveMs, as a folder of many files takes a while on a
// slow stick; confirmed runs before it, on the window's thread.
constexpr int kRemoveMs = 5000;
void deleteItem(QWidget *page, const QString &what, bool inUse, const QString &item,
                const std::function<bool()> &remove, const DeleteTexts &texts, const std::function<void()> &deleted,
                const std::function<void()> &confirmed = {});
// deleteItem for an item stored as one file.
void deleteFile(QWidget *page, const QString &what, bool inUse, const QString &path, const DeleteTexts &texts,
                const std::function<void()> &deleted);

struct RenameTexts {
    QString inUseTitle;
    QString inUse;
    QString failedTitle;
    QString failed;
};
// Asks for a new name and renames the stored file to it, keeping the suffix
// as it is stored. renamed(newName, newPath) runs once the file has its new
// name, in time or late (see changeOnDrive); nothing runs when refused,
// cancelled or failed.
void renameFile(QWidget *page, const QString &what, bool inUse, const QString &oldName, const QString &path,
                const QString &suffix, const RenameTexts &texts,
                const std::function<void(const QString &newName, const QString &newPath)> &renamed);

}  // namespace DBPage
