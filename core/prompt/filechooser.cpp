/*
 * A dialog that picks a folder, or files to open or save, built on DriveFolderModel, so that
 * folder listings and looks at chosen paths run on the drives' threads. setFolder moves the view
 * to a folder and asks for its listing; folderListed then updates the status line and, when the
 * start path turns out to be a folder, goes into it. Typing lists the typed folder for completion
 * offers, one listing at a time through m_offers. accept looks at the typed paths on the drive's
 * thread, numbered by m_press so that a press given up by dropPress does nothing when its answer
 * comes, and decide then chooses, warns or goes into a folder.
 */
#include "core/prompt/filechooser.h"

#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QStyle>
#include <QStringListModel>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "atomicfile/atomicfile.h"
#include "core/drive/drivenotice.h"
#include "core/drive/noticeoverlay.h"
#include "core/drive/drivework.h"
#include "core/prompt/drivefoldermodel.h"

namespace {

QString parentOf(const QString &path)
{
    // "/" is its own parent, so goUp and the Look in list stop there.
    if (path == QLatin1String("/"))
        return path;
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    // A slash at the start, as in "/home", gives "/", and so does a path with no slash at all.
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString nameOf(const QString &path)
{
    // With no slash at all, lastIndexOf gives -1 and the whole string is the name.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString inFolder(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// The patterns of a filter line as Qt's choosers take it: "Plans (*.zfp
// *.csv)", or the patterns alone.
QStringList patternsOf(const QString &filter)
{
    // Example: "Plans (*.zfp *.csv)" captures "*.zfp *.csv"; the parentheses must end the line, or
    // the whole line is taken as patterns.
    static const QRegularExpression inParens(QStringLiteral("\\(([^()]*)\\)\\s*$"));
    const QRegularExpressionMatch m = inParens.match(filter);
    const QString list = m.hasMatch() ? m.captured(1) : filter;
    QStringList out = list.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // "*" and "*.*" are dropped, so "All (*)" gives an empty list, which the model takes as every
    // file.
    out.removeAll(QStringLiteral("*"));
    out.removeAll(QStringLiteral("*.*"));
    return out;
}

}  // namespace

FileChooser::FileChooser(const Prompt::Request &request, QWidget *parent)
    : QDialog(parent), m_request(request), m_model(new DriveFolderModel(this))
{
    const bool folders = request.kind == Prompt::Request::Directory;
    const bool saving = request.kind == Prompt::Request::SaveFile;
    setObjectName(QStringLiteral("fileChooser"));
    QString title = request.title;
    if (title.isEmpty())
        title = folders ? tr("Find Directory") : saving ? tr("Save As") : tr("Open");
    setWindowTitle(title);
    setSizeGripEnabled(true);
    m_model->setFoldersOnly(folders);

    m_lookIn = new QComboBox;
    m_lookIn->setMinimumWidth(300);
    m_back = new QToolButton;
    m_back->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    m_back->setToolTip(tr("Back"));
    m_back->setEnabled(false);
    m_up = new QToolButton;
    m_up->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
    m_up->setToolTip(tr("Parent Directory"));
    m_newFolder = new QToolButton;
    m_newFolder->setIcon(style()->standardIcon(QStyle::SP_FileDialogNewFolder));
    m_newFolder->setToolTip(tr("Create New Folder"));
    // The new-folder button shows only when choosing a folder or saving.
    m_newFolder->setVisible(folders || saving);
    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(tr("Look in:")));
    top->addWidget(m_lookIn, 1);
    top->addWidget(m_back);
    top->addWidget(m_up);
    top->addWidget(m_newFolder);

    // Places to go to without asking a drive that hangs: the home folder,
    // the whole computer, and the drive the chooser started on.
    m_places = new QListWidget;
    m_places->setMaximumWidth(220);
    QFileIconProvider icons;
    const auto place = [this](const QIcon &icon, const QString &text, const QString &path) {
        auto *item = new QListWidgetItem(icon, text, m_places);
        item->setData(Qt::UserRole, path);
        item->setToolTip(QDir::toNativeSeparators(path));
    };
    place(icons.icon(QFileIconProvider::Folder), tr("Home"), QDir::homePath());
    place(icons.icon(QFileIconProvider::Computer), tr("Computer"), QStringLiteral("/"));
    // The start is made absolute and clean: "~/maps" becomes the home folder plus "/maps", a
    // relative name is taken from the current folder, and cleanPath folds "..".
    QString start = request.directory.isEmpty() ? QDir::homePath() : QDir::fromNativeSeparators(request.directory);
    if (start.startsWith(QLatin1String("~/")) || start == QLatin1String("~"))
        start = QDir::homePath() + start.mid(1);
    if (!QDir::isAbsolutePath(start))
        start = inFolder(QDir::currentPath(), start);
    start = QDir::cleanPath(start);
    const QString drive = DriveWork::driveOf(start);
    // The start's drive gets a place of its own only when it is not "/" and is not a prefix of the
    // home folder.
    if (drive != QLatin1String("/") && !QDir::homePath().startsWith(drive))
        place(icons.icon(QFileIconProvider::Drive), nameOf(drive), drive);

    m_view = new QTreeView;
    m_view->setModel(m_model);
    // One folder is shown at a time, with no branches to open.
    m_view->setRootIsDecorated(false);
    m_view->setItemsExpandable(false);
    m_view->setUniformRowHeights(true);
    m_view->setSelectionMode(request.kind == Prompt::Request::OpenFiles ? QAbstractItemView::ExtendedSelection
                                                                         : QAbstractItemView::SingleSelection);
    m_view->header()->setSectionResizeMode(DriveFolderModel::NameColumn, QHeaderView::Stretch);
    m_view->header()->setStretchLastSection(false);
    m_view->header()->resizeSection(DriveFolderModel::ModifiedColumn, 140);
    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("chooserStatus"));
    m_status->setEnabled(false);
    // One line, kept whether it says something or not: the list above it
    // keeps its size as the line comes and goes, and a long path does not
    // widen the window.
    m_status->setText(QStringLiteral("X"));
    m_status->setFixedHeight(m_status->sizeHint().height());
    m_status->clear();
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_notice = new DriveNotice;
    auto *middle = new QWidget;
    auto *column = new QVBoxLayout(middle);
    column->setContentsMargins(0, 0, 0, 0);
    // Over the list's foot: it moves no name being clicked.
    (new NoticeOverlay(m_view, Qt::BottomEdge))->add(m_notice);
    column->addWidget(m_view, 1);
    column->addWidget(m_status);
    auto *split = new QSplitter;
    split->addWidget(m_places);
    split->addWidget(middle);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setChildrenCollapsible(false);
    split->setSizes({150, 600});

    m_name = new QLineEdit;
    m_name->setObjectName(QStringLiteral("fileNameEdit"));
    m_offered = new QStringListModel(this);
    m_completer = new QCompleter(m_offered, this);
    m_completer->setCaseSensitivity(Qt::CaseSensitive);
    m_name->setCompleter(m_completer);
    // Ahead of the completer's own filter: the names it offers are a help,
    // never a press that does nothing.
    m_completer->popup()->installEventFilter(this);
    m_filters = new QComboBox;
    // Filters come as one ";;"-separated string: "Plans (*.zfp);;All (*)" gives two entries.
    for (const QString &f : request.filter.split(QStringLiteral(";;"), Qt::SkipEmptyParts))
        m_filters->addItem(f);
    m_accept = new QPushButton(folders ? tr("&Choose") : saving ? tr("&Save") : tr("&Open"));
    m_accept->setDefault(true);
    m_cancel = new QPushButton(tr("Cancel"));
    auto *bottom = new QGridLayout;
    bottom->addWidget(new QLabel(folders ? tr("Directory:") : tr("File name:")), 0, 0);
    bottom->addWidget(m_name, 0, 1);
    bottom->addWidget(m_accept, 0, 2);
    auto *filterLabel = new QLabel(tr("Files of type:"));
    bottom->addWidget(filterLabel, 1, 0);
    bottom->addWidget(m_filters, 1, 1);
    bottom->addWidget(m_cancel, 1, 2);
    filterLabel->setVisible(!folders && m_filters->count() > 0);
    m_filters->setVisible(!folders && m_filters->count() > 0);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(split, 1);
    layout->addLayout(bottom);
    resize(760, 460);

    connect(m_back, &QToolButton::clicked, this, &FileChooser::goBack);
    connect(m_up, &QToolButton::clicked, this, &FileChooser::goUp);
    connect(m_newFolder, &QToolButton::clicked, this, &FileChooser::newFolder);
    connect(m_lookIn, QOverload<int>::of(&QComboBox::activated), this,
            [this](int i) { setFolder(m_lookIn->itemData(i).toString()); });
    connect(m_places, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { setFolder(item->data(Qt::UserRole).toString()); });
    connect(m_view, &QTreeView::activated, this, &FileChooser::activated);
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this, &FileChooser::selectionChanged);
    connect(m_name, &QLineEdit::textEdited, this, &FileChooser::typed);
    // A new filter only merges the model again; no drive is asked.
    connect(m_filters, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] {
        m_model->setNameFilters(patternsOf(m_filters->currentText()));
    });
    connect(m_model, &DriveFolderModel::listed, this, &FileChooser::folderListed);
    connect(m_accept, &QPushButton::clicked, this, &FileChooser::accept);
    connect(m_cancel, &QPushButton::clicked, this, &FileChooser::reject);
    // Filling the combo box above ran before this connection was made, so the first filter is
    // applied here.
    m_model->setNameFilters(patternsOf(m_filters->currentText()));

    // The start may name a folder or a file in one: which, its parent's
    // listing says. Until then the parent is shown, with the name typed.
    if (start == QLatin1String("/")) {
        setFolder(start);
    } else {
        // The name is kept until the parent's listing tells whether it is a folder to go into or a
        // file name to keep.
        m_wantedName = nameOf(start);
        m_name->setText(m_wantedName);
        setFolder(parentOf(start));
    }
    m_name->setFocus();
}

FileChooser::~FileChooser() = default;

void FileChooser::setFolder(const QString &path)
{
    const QString folder = QDir::cleanPath(path);
    // Empty and relative paths are ignored.
    if (folder.isEmpty() || !folder.startsWith(QLatin1Char('/')))
        return;
    // History grows only when the folder really changes; an empty m_folder marks a move that adds
    // none. Leaving the folder also gives up going into the start name.
    if (!m_folder.isEmpty() && folder != m_folder) {
        m_history << m_folder;
        m_back->setEnabled(true);
        m_wantedName.clear();
    }
    // A press still looking or waiting belonged to the folder left.
    dropPress();
    m_folder = folder;
    // index(folder) makes nodes for a path not listed yet, so the view can show it at once.
    m_view->setRootIndex(m_model->index(folder));
    m_view->clearSelection();
    m_lookIn->clear();
    // Look in lists the folder and each folder above it: "/home/a" gives "/home/a", "/home" and
    // "/".
    for (QString f = folder;; f = parentOf(f)) {
        m_lookIn->addItem(QFileIconProvider().icon(f == QLatin1String("/") ? QFileIconProvider::Computer
                                                                            : QFileIconProvider::Folder),
                          QDir::toNativeSeparators(f), f);
        if (f == QLatin1String("/"))
            break;
    }
    m_up->setEnabled(folder != QLatin1String("/"));
    m_notice->setFolders(watchedFolders());
    // A folder listed before is listed again, so coming back shows its rows as they are now.
    m_model->list(folder);
    showStatus();
}

bool FileChooser::isReading() const
{
    return !m_model->isListed(m_folder);
}

void FileChooser::showStatus()
{
    if (!m_model->isListed(m_folder))
        m_status->setText(tr("Reading the folder..."));
    else if (!m_model->isThere(m_folder))
        m_status->setText(tr("The folder %1 is not there.").arg(QDir::toNativeSeparators(m_folder)));
    else
        m_status->clear();
}

void FileChooser::folderListed(const QString &folder)
{
    // Listings of other folders are not this chooser's concern here.
    if (folder != m_folder)
        return;
    showStatus();
    // A start that names a folder: gone into.
    if (!m_wantedName.isEmpty()
        && m_model->entries(folder).contains(m_wantedName + QLatin1Char('/'))) {
        const QString into = inFolder(folder, m_wantedName);
        m_wantedName.clear();
        // The field is cleared only while it still holds the start name as it was set.
        if (m_name->text() == nameOf(into))
            m_name->clear();
        // With history and m_folder cleared, going in adds no history: the chooser behaves as if
        // it had started there.
        m_history.clear();
        m_back->setEnabled(false);
        m_folder.clear();
        setFolder(into);
    }
}

void FileChooser::goUp()
{
    if (m_folder != QLatin1String("/"))
        setFolder(parentOf(m_folder));
}

void FileChooser::goBack()
{
    if (m_history.isEmpty())
        return;
    const QString to = m_history.takeLast();
    // Example: at /home/a with history "/" and "/home", Back goes to "/home" and leaves "/", so
    // Back stays enabled.
    const QStringList before = m_history;
    m_folder.clear();  // no new history for going back
    setFolder(to);
    m_history = before;
    m_back->setEnabled(!m_history.isEmpty());
}

void FileChooser::activated(const QModelIndex &index)
{
    // Activating the Size or Modified column counts as activating the name.
    const QModelIndex name = index.siblingAtColumn(DriveFolderModel::NameColumn);
    if (m_model->isFolder(name)) {
        m_name->clear();
        setFolder(m_model->filePath(name));
        return;
    }
    // An activated file goes through the same look as a press on Open.
    m_name->setText(name.data().toString());
    accept();
}

void FileChooser::selectionChanged()
{
    QStringList names;
    for (const QModelIndex &row : m_view->selectionModel()->selectedRows(DriveFolderModel::NameColumn))
        if (m_model->isFolder(row) == (m_request.kind == Prompt::Request::Directory))
            names << row.data().toString();
    if (names.isEmpty())
        return;
    // Several names are quoted as typedPaths reads them back: a.ara and b.ara become "a.ara"
    // "b.ara", each in quotes.
    if (names.size() > 1)
        for (QString &n : names)
            n = QLatin1Char('"') + n + QLatin1Char('"');
    const QString text = names.join(QLatin1Char(' '));
    // The same text keeps a press that is looking or waiting.
    if (text == m_name->text())
        return;
    dropPress();  // another name picked
    m_name->setText(text);
}

// Names offered as a path is typed: the typed folder is listed on its
// drive's thread, one listing at a time, the text typed last after it; a
// drive that hangs offers none.
void FileChooser::typed(const QString &text)
{
    dropPress();
    // A typed folder on a drive that does not answer is said so.
    const QStringList watched = watchedFolders();
    // The notice is told only when its folders change.
    if (m_notice->folders() != watched)
        m_notice->setFolders(watched);
    if (m_offers.start(text))
        offerFor(text);
}

void FileChooser::offerFor(const QString &text)
{
    const int slash = text.lastIndexOf(QLatin1Char('/'));
    // Example: "maps/al" gives the typed folder "maps/", taken from the folder shown; "al" has
    // none, and the shown folder is used.
    const QString typedFolder = slash < 0 ? QString() : text.left(slash + 1);
    const QString folder = typedFolder.isEmpty() ? m_folder : absolute(typedFolder);
    // The shown folder, once listed, is offered from the model without asking its drive.
    if (folder == m_folder && m_model->isListed(m_folder)) {
        offer(typedFolder, m_model->entries(m_folder));
        offersEnded();
        return;
    }
    DriveWork::run(
        folder, this,
        [folder] {
            QStringList names;
            for (const DriveFolderModel::Entry &e : DriveFolderModel::read(folder).entries)
                names << (e.folder ? e.name + QLatin1Char('/') : e.name);
            return names;
        },
        [this, typedFolder](const QStringList &names) {
            if (!m_offers.queued())  // else already typed on
                offer(typedFolder, names);
            offersEnded();
        });
}

void FileChooser::offersEnded()
{
    if (const std::optional<QString> next = m_offers.next())
        offerFor(*next);
}

void FileChooser::offer(const QString &typedFolder, const QStringList &names)
{
    // Only while the text still lies in that folder.
    const QString text = m_name->text();
    // Example: with the typed folder "maps/", text "maps/x/y" has a slash after it, so names for
    // "maps/" are not offered.
    if (!text.startsWith(typedFolder) || text.indexOf(QLatin1Char('/'), typedFolder.size()) >= 0)
        return;
    QStringList offered;
    for (const QString &n : names)
        if (m_request.kind != Prompt::Request::Directory || n.endsWith(QLatin1Char('/')))
            offered << typedFolder + n;
    m_offered->setStringList(offered);
    // The popup opens only once something is typed after the folder.
    if (m_name->hasFocus() && text.size() > typedFolder.size())
        m_completer->complete();
}

// The folders the notice speaks for: the one shown, and the folder of a
// path being typed (also once the chooser went into another folder).
QStringList FileChooser::watchedFolders() const
{
    const QString text = m_name->text();
    const int slash = text.lastIndexOf(QLatin1Char('/'));
    const QString typed = slash < 0 ? m_folder : absolute(text.left(slash + 1));
    // Both folders are watched only when the typed one differs from the one shown.
    return typed == m_folder ? QStringList{m_folder} : QStringList{m_folder, typed};
}

QString FileChooser::absolute(const QString &name) const
{
    QString path = name;
    // "~" stands for the home folder, relative names are taken from the folder shown, and
    // cleanPath folds "..".
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    if (!path.startsWith(QLatin1Char('/')))
        path = inFolder(m_folder, path);
    return QDir::cleanPath(path);
}

// The names typed: one, or several in quotes ("a.ara" "b.ara").
QStringList FileChooser::typedPaths() const
{
    const QString text = m_name->text().trimmed();
    QStringList names;
    // Quoted names are split only when several files may be opened; otherwise the quotes are part
    // of one name.
    if (text.startsWith(QLatin1Char('"')) && m_request.kind == Prompt::Request::OpenFiles) {
        static const QRegularExpression quoted(QStringLiteral("\"([^\"]+)\""));
        for (auto it = quoted.globalMatch(text); it.hasNext();)
            names << it.next().captured(1);
    } else if (!text.isEmpty()) {
        names << text;
    }
    QStringList paths;
    for (const QString &n : qAsConst(names))
        paths << absolute(n);
    return paths;
}

void FileChooser::accept()
{
    if (m_looking)
        return;  // a second click while the first looks
    QStringList paths = typedPaths();
    if (paths.isEmpty()) {
        if (m_request.kind != Prompt::Request::Directory)
            return;
        // Choosing a folder with an empty field takes the folder shown.
        paths << m_folder;  // the folder shown
    }
    // Looked at on the drive's thread. The notice names the first of these
    // whose drive does not answer: a path chosen that another drive is
    // mounted on names that drive, not the folder it is mounted in.
    QStringList watched{m_folder};
    // Example: shown /a and path /a/b/x add /a/b and then /a/b/x, in that order after /a.
    for (const QString &p : qAsConst(paths))
        if (!watched.contains(parentOf(p)))
            watched << parentOf(p);
    for (const QString &p : qAsConst(paths))
        if (!watched.contains(p))
            watched << p;
    m_notice->setFolders(watched);
    m_looking = true;
    m_waitingFor.clear();
    // Each answer below checks this number; a press given up has raised m_press, so its answer
    // does nothing.
    const int press = ++m_press;
    m_status->setText(tr("Looking at %1...").arg(QDir::toNativeSeparators(paths.first())));
    // A drive that does not answer in time takes the press once it answers;
    // it is given up for another press, a name typed or another folder.
    const DriveJob job = DriveWork::start(
        paths.first(), this,
        [paths] {
            Look look;
            for (const QString &p : paths) {
                const QFileInfo info(p);
                // Anything there that is not a folder counts as a file.
                look.found << (info.isDir() ? Folder : info.exists() ? File : Missing);
            }
            // Tells decide whether a file to save has a folder to go into.
            look.parentThere = QFileInfo(parentOf(paths.first())).isDir();
            return look;
        },
        [this, paths, press](const Look &look) {
            if (press != m_press)
                return;
            m_looking = false;
            m_waitingFor.clear();
            m_notice->setFolders(watchedFolders());
            showStatus();
            decide(paths, look);
        },
        [this, paths, press] {
            if (press != m_press)
                return;
            // With m_looking false another press is taken, and raising m_press gives this one up.
            m_looking = false;
            m_waitingFor = paths.first();
            m_status->setText(tr("The drive does not answer: %1 is taken once it answers.")
                                  .arg(QDir::toNativeSeparators(paths.first())));
        });
    DriveWork::wait(job);
}

// The press waiting for its drive, or looking, counts no more.
void FileChooser::dropPress()
{
    if (!m_looking && m_waitingFor.isEmpty())
        return;
    // Raising m_press makes the pending answer's number check fail.
    ++m_press;
    m_looking = false;
    m_waitingFor.clear();
    showStatus();
}

// While the names offered are shown, Return takes the text as typed (a
// name picked from them is filled in, as the completer does), and a press
// on the chooser's buttons is that button's, not only the end of the offer.
bool FileChooser::eventFilter(QObject *watched, QEvent *event)
{
    QWidget *popup = m_completer->popup();
    if (watched != popup)
        return QDialog::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Return with no offer highlighted accepts the text as typed; with one highlighted the
        // completer fills it in.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !m_completer->popup()->currentIndex().isValid()) {
            popup->hide();
            accept();
            return true;
        }
    } else if (event->type() == QEvent::MouseButtonPress) {
        const QPoint at = static_cast<QMouseEvent *>(event)->globalPos();
        for (QPushButton *button : {m_accept, m_cancel}) {
            // The press goes to the popup, not to the button under it, so it is handed to the
            // button it falls on.
            if (button->isVisible() && button->isEnabled() && button->rect().contains(button->mapFromGlobal(at))) {
                popup->hide();
                button->click();
                return true;
            }
        }
    }
    return false;
}

void FileChooser::decide(const QStringList &paths, const Look &look)
{
    const QString first = QDir::toNativeSeparators(paths.first());
    switch (m_request.kind) {
    case Prompt::Request::Directory:
        // Only the first path counts when choosing a folder.
        if (look.found.first() == Folder)
            choose(paths.mid(0, 1));
        else
            warn(tr("Directory:\n%1\nDirectory not found.\nPlease verify the correct directory name was given.")
                     .arg(first));
        return;
    case Prompt::Request::SaveFile:
        // Saving onto the name of a folder goes into that folder.
        if (look.found.first() == Folder) {
            m_name->clear();
            setFolder(paths.first());
        } else if (!look.parentThere) {
            warn(tr("%1\nThe folder is not there.\nPlease verify the correct file name was given.").arg(first));
        } else if (look.found.first() == File && !(m_request.options & QFileDialog::DontConfirmOverwrite)) {
            if (Prompt::question(this, windowTitle(),
                                 tr("%1 already exists.\nDo you want to replace it?").arg(nameOf(paths.first()))))
                choose(paths.mid(0, 1));
        } else {
            choose(paths.mid(0, 1));
        }
        return;
    default:
        // One path that is a folder is gone into, not opened.
        if (paths.size() == 1 && look.found.first() == Folder) {
            m_name->clear();
            setFolder(paths.first());
            return;
        }
        for (int i = 0; i < paths.size(); ++i) {
            // The first path that is not a file stops the choice with a warning.
            if (look.found.at(i) != File) {
                warn(tr("%1\nFile not found.\nPlease verify the correct file name was given.")
                         .arg(QDir::toNativeSeparators(paths.at(i))));
                return;
            }
        }
        // OpenFile keeps the first path only.
        choose(m_request.kind == Prompt::Request::OpenFile ? QStringList(paths.mid(0, 1)) : paths);
        return;
    }
}

void FileChooser::choose(const QStringList &paths)
{
    m_answer.paths = paths;
    // A filter is returned only when the request offered any.
    if (m_filters->count() > 0)
        m_answer.selectedFilter = m_filters->currentText();
    QDialog::accept();
}

void FileChooser::warn(const QString &text)
{
    Prompt::warning(this, windowTitle(), text);
}

// A folder made in the folder shown, on its drive's thread.
void FileChooser::newFolder()
{
    bool ok = false;
    const QString name =
        QInputDialog::getText(this, tr("Create New Folder"), tr("Name:"), QLineEdit::Normal, tr("New Folder"), &ok)
            .trimmed();
    if (!ok || name.isEmpty())
        return;
    // A name with "/", or "." or "..", would lead outside the folder shown or to it, so it is
    // refused.
    if (name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String("..")) {
        warn(tr("\"%1\" cannot be the name of a folder.").arg(name));
        return;
    }
    // The folder is captured, so its listing is refreshed even if the chooser has gone elsewhere
    // meanwhile.
    const QString folder = m_folder;
    const QString path = inFolder(folder, name);
    DriveWork::run(
        path, this, [folder, path] { return AtomicFile::makeFolders(folder, path); },
        [this, folder, path](const QString &why) {
            if (!why.isEmpty()) {
                warn(AtomicFile::failureText(path, why));
                return;
            }
            // Listing the folder again brings in the new folder's row.
            m_model->list(folder);
        });
}
