/*
 * Implements the helpers the pages share: small builders for caption rows and the options bar,
 * file lookups that try a suffix in lower and upper case, and the delete and rename flows.
 * deleteItem and renameFile first refuse an item in use and ask the operator. They then hand the
 * file work to changeOnDrive, which runs it on the drive's thread and answers on the window's
 * thread. The answer shows an error box or runs the page's deleted or renamed handler. The drive
 * lambdas touch no widget.
 */
#include "database/dbpageparts.h"

#include <cerrno>

#include <QBoxLayout>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>

#include "atomicfile/atomicfile.h"
#include "core/changereason.h"
#include "core/prompt/prompt.h"
#include "database/dbrenamediag.h"

namespace DBPage {

QLabel *addValueRow(QBoxLayout *layout, QWidget *page, const QString &caption)
{
    auto *row = new QHBoxLayout;
    row->addSpacing(20);
    row->addWidget(new QLabel(caption, page));
    // The value starts at "0", so the row shows a number before the page sets its data.
    auto *value = new QLabel(QStringLiteral("0"), page);
    row->addWidget(value);
    row->addStretch();
    layout->addLayout(row);
    return value;
}

QLabel *addNameRow(QBoxLayout *layout, QWidget *page, const QString &caption,
                   const QString &initial, const QList<QPushButton *> &buttons)
{
    auto *row = new QHBoxLayout;
    row->addSpacing(20);
    row->addWidget(new QLabel(caption, page));
    auto *name = new QLabel(initial, page);
    row->addWidget(name);
    row->addStretch();
    // The buttons come after the stretch, so they sit at the row's right end.
    for (QPushButton *button : buttons)
        row->addWidget(button);
    layout->addLayout(row);
    return name;
}

QPushButton *pushButton(QWidget *page, const QString &text, const QString &tip)
{
    auto *button = new QPushButton(text, page);
    button->setStatusTip(tip);
    return button;
}

QToolBar *optionsBar(QWidget *page)
{
    auto *bar = new QToolBar(page);
    bar->setOrientation(Qt::Horizontal);
    bar->setMovable(false);
    bar->setStyleSheet(QStringLiteral(
        "QToolBar {border-bottom: 0px solid black; border-top: 0px solid black;}"));
    return bar;
}

QToolButton *addTool(QToolBar *bar, const QString &text, const QString &icon, const QString &tip,
                     bool textUnderIcon)
{
    auto *button = new QToolButton(bar);
    button->setText(text);
    button->setIcon(QIcon(icon));
    button->setToolButtonStyle(textUnderIcon ? Qt::ToolButtonTextUnderIcon
                                             : Qt::ToolButtonTextBesideIcon);
    button->setStatusTip(tip);
    bar->addWidget(button);
    return button;
}

// Lower case wins unless only the upper-case file exists. With name "a" and suffix ".Zpt", a
// folder holding only "a.ZPT" gives that path; a folder holding neither, or both, gives "a.zpt".
QString storedPath(const QString &folder, const QString &name, const QString &suffix)
{
    const QString lower = folder + QLatin1Char('/') + name + suffix.toLower();
    const QString upper = folder + QLatin1Char('/') + name + suffix.toUpper();
    if (!QFileInfo(lower).isFile() && QFileInfo(upper).isFile())
        return upper;
    return lower;
}

bool nameTaken(const QString &folder, const QString &name, const QString &suffix)
{
    // Both cases are checked because a case-sensitive file system can hold either. isSymLink
    // catches a dangling link, for which exists() is false.
    for (const QString &s : {suffix.toLower(), suffix.toUpper()}) {
        const QFileInfo info(folder + QLatin1Char('/') + name + s);
        if (info.exists() || info.isSymLink())
            return true;
    }
    return false;
}

void errorBox(const QString &title, const QString &text)
{
    Prompt::message(nullptr, QStringLiteral(":/icons/80/error"), title, text, QMessageBox::Ok,
                    QMessageBox::Ok);
}

ChangeTexts deleteTexts(const QString &what)
{
    return {QObject::tr("%1 is deleted once its drive answers.").arg(what),
            QObject::tr("%1 was deleted.").arg(what)};
}

ChangeTexts renameTexts(const QString &what, const QString &newName)
{
    return {QObject::tr("%1 is renamed once its drive answers.").arg(what),
            QObject::tr("%1 was renamed to \"%2\".").arg(what, newName)};
}

QString Removal::failed() const
{
    // Only a Failed removal has a failure text; an empty reason falls back to a general one.
    if (state != Failed)
        return QString();
    return reason.isEmpty() ? QObject::tr("it could not be deleted") : reason;
}

QString goneText(const QString &what)
{
    return QObject::tr("%1 is no longer there: it was deleted or moved elsewhere.").arg(what);
}

namespace {

// On the drive's thread.
bool there(const QString &path)
{
    // exists() follows links, so a dangling link would read as absent without the isSymLink check.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

}  // namespace

void deleteItem(QWidget *page, const QString &what, bool inUse, const QString &item,
                const std::function<bool()> &remove, const DeleteTexts &texts, const std::function<void()> &deleted,
                const std::function<void()> &confirmed)
{
    // An item in use is refused before any question is asked.
    if (inUse) {
        errorBox(texts.title, texts.inUse);
        return;
    }
    if (Prompt::message(page, QStringLiteral(":/icons/80/question"),
                        QObject::tr("Confirm deletion"), texts.question,
                        QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // confirmed runs on the window's thread, after Yes and before the drive work is queued.
    if (confirmed)
        confirmed();
    // The line is held as a QPointer, so a late answer finds it null if the page's line is gone.
    const QPointer<WaitLine> line = page->findChild<WaitLine *>(QStringLiteral("driveWait"));
    changeOnDrive(
        page, QFileInfo(item).path(), what, texts.title,
        [item, remove] {
            // A page may show an item another program took meanwhile: that
            // is no failure to delete it.
            if (item.isEmpty())
                return Removal{Removal::Failed, QObject::tr("it has no file")};
            // An item already missing counts as Gone, not Failed.
            if (!there(item))
                return Removal{Removal::Gone, {}};
            // The step is chosen by what the item is: a folder removal or an unlink. A nonzero
            // return is used as an errno value and ends the work as Failed before remove runs.
            if (const int err = AtomicFile::Steps::step(QFileInfo(item).isDir() ? AtomicFile::Steps::Kind::RemoveFolder
                                                                             : AtomicFile::Steps::Kind::Unlink,
                                                        item)) {
                qWarning().noquote() << "[DBPage] cannot delete" << item << ":" << qt_error_string(err);
                return Removal{Removal::Failed, ChangeReason::of(err)};
            }
            // errno is cleared so that a remove failing without setting it reports 0 rather than
            // an older code.
            errno = 0;
            if (remove())
                return Removal{Removal::Removed, {}};
            const int err = errno;
            // A failed remove still counts as Gone when the item vanished meanwhile.
            if (!there(item))
                return Removal{Removal::Gone, {}};
            return Removal{Removal::Failed, ChangeReason::of(err)};
        },
        [texts, deleted, line, what, item](const Removal &removal) {
            if (removal.state == Removal::Failed) {
                errorBox(texts.title, ChangeReason::boxText(texts.failed, item, removal.failed()));
                return;
            }
            // Gone is noted on the page's line if it still exists; both Removed and Gone run
            // deleted.
            if (removal.state == Removal::Gone && line)
                line->told(goneText(what));
            deleted();
        },
        kRemoveMs, deleteTexts(what));
}

void deleteFile(QWidget *page, const QString &what, bool inUse, const QString &path, const DeleteTexts &texts,
                const std::function<void()> &deleted)
{
    // No confirmed callback is passed, so nothing runs between the question and the drive work.
    deleteItem(page, what, inUse, path, [path] { return QFile::remove(path); }, texts, deleted);
}

void renameFile(QWidget *page, const QString &what, bool inUse, const QString &oldName, const QString &path,
                const QString &suffix, const RenameTexts &texts,
                const std::function<void(const QString &newName, const QString &newPath)> &renamed)
{
    if (inUse) {
        errorBox(texts.inUseTitle, texts.inUse);
        return;
    }
    DBRenameDiag dialog(oldName);
    dialog.exec();
    const QString newName = dialog.newName;
    // An empty name ends the rename without any box.
    if (newName.isEmpty())
        return;
    // With no stored file, the failure box is shown without touching the drive.
    if (path.isEmpty()) {
        errorBox(texts.failedTitle, texts.failed);
        return;
    }
    const QString folder = QFileInfo(path).absolutePath();
    // The suffix is taken from path in its stored case. For example, ".../a.ZPT" with suffix
    // ".zpt" and new name "b" gives ".../b.ZPT".
    const QString to = folder + QLatin1Char('/') + newName + path.right(suffix.size());
    changeOnDrive(
        page, folder, what, texts.failedTitle,
        [folder, newName, suffix, path, to] {
            // The name check runs on the drive's thread just before the rename, and a taken name
            // is reported as EEXIST.
            if (nameTaken(folder, newName, suffix))
                return ChangeReason::of(EEXIST);
            errno = 0;
            // An empty string means success; otherwise the failure text comes from
            // ChangeReason::of(errno).
            return AtomicFile::renameNoReplace(path, to) ? QString() : ChangeReason::of(errno);
        },
        [texts, renamed, newName, path, to](const QString &failure) {
            // Only an empty failure runs renamed, and it is given the new full path.
            if (failure.isEmpty())
                renamed(newName, to);
            else
                errorBox(texts.failedTitle, ChangeReason::boxText(texts.failed, path, failure));
        },
        DriveWork::kDeadlineMs, renameTexts(what, newName));
}

}  // namespace DBPage
