/*
 * Keeps a tree of Node objects behind QAbstractItemModel: an invisible root holds one "/" node,
 * and each folder node keeps both its drive's last listing and the rows shown for it. list()
 * starts a read on the drive's thread through DriveWork, one per folder at a time by way of
 * OneInFlight, and takeListing stores the answer and calls merge. merge brings the rows in line
 * with the listing and the filters one row at a time, so rows that stay keep their indexes. Filter
 * changes only merge again from "/" down, and index(path) makes nodes for names no listing has
 * shown yet.
 */
#include "core/prompt/drivefoldermodel.h"

#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

#include "core/drive/drivework.h"
#include "core/drive/oneinflight.h"

struct DriveFolderModel::Node {
    QString name;  // "/" for the file system's root
    Node *parent = nullptr;
    // True by default: nodes made by index(path) count as folders until a listing says otherwise.
    bool folder = true;
    qint64 size = 0;
    QDateTime modified;
    std::vector<std::unique_ptr<Node>> children;  // the rows shown
    // Its last listing: the drive's answer, the filters aside.
    bool listed = false;
    // Whether the folder existed at its last listing; read only once listed is true.
    bool there = false;
    QVector<Entry> entries;
    OneInFlight<> listing;  // on the drive's thread; asked again meanwhile, once more after it
};

namespace {

// Folders first, then by name as people read it; one order for listings
// and rows, so they merge in one pass.
bool before(bool aFolder, const QString &a, bool bFolder, const QString &b)
{
    if (aFolder != bFolder)
        return aFolder;
    // Example: "b" and "B" compare equal without case, so the case-sensitive comparison breaks the
    // tie and puts "B" first; merge needs this strict order to pair rows with entries.
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
}

QString joined(const QString &folder, const QString &name)
{
    // Avoids a doubled slash when the folder is "/".
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

}  // namespace

DriveFolderModel::DriveFolderModel(QObject *parent) : QAbstractItemModel(parent), m_root(new Node)
{
    // The root is marked listed so hasChildren counts only its real rows; merge skips it, so its
    // one "/" row is never removed.
    auto top = std::make_unique<Node>();
    top->name = QStringLiteral("/");
    top->parent = m_root.get();
    m_root->children.push_back(std::move(top));
    m_root->listed = m_root->there = true;
}

DriveFolderModel::~DriveFolderModel() = default;

void DriveFolderModel::setFoldersOnly(bool only)
{
    m_foldersOnly = only;
    // Applies the filter to every listed folder from "/" down without asking any drive.
    merge(m_root->children.front().get());
}

void DriveFolderModel::setNameFilters(const QStringList &patterns)
{
    m_patterns = patterns;
    merge(m_root->children.front().get());
}

bool DriveFolderModel::shown(const Entry &e) const
{
    // Folders stay whatever the filters say, so one can still go into them.
    if (e.folder)
        return true;
    if (m_foldersOnly)
        return false;
    if (m_patterns.isEmpty())
        return true;
    for (const QString &p : m_patterns) {
        // A regex is built for each pattern on each call, matched against the whole name without
        // case: "*.zfp" matches "A.ZFP" but not "a.zfp.bak".
        const QRegularExpression rx(QRegularExpression::wildcardToRegularExpression(p),
                                    QRegularExpression::CaseInsensitiveOption);
        if (rx.match(e.name).hasMatch())
            return true;
    }
    return false;
}

DriveFolderModel::Node *DriveFolderModel::node(const QModelIndex &index) const
{
    // The invalid index stands for the invisible root.
    return index.isValid() ? static_cast<Node *>(index.internalPointer()) : m_root.get();
}

QModelIndex DriveFolderModel::indexOf(Node *n, int column) const
{
    if (!n || n == m_root.get())
        return QModelIndex();
    const auto &siblings = n->parent->children;
    // The row is found by a search through the siblings, so it costs time in proportion to the
    // folder's size.
    const auto it = std::find_if(siblings.begin(), siblings.end(), [n](const auto &c) { return c.get() == n; });
    return createIndex(int(it - siblings.begin()), column, n);
}

DriveFolderModel::Node *DriveFolderModel::find(const QString &path) const
{
    if (!path.startsWith(QLatin1Char('/')))
        return nullptr;
    Node *n = m_root->children.front().get();
    // cleanPath folds ".." and doubled slashes first: "/home//x/../y" is looked up as "home", then
    // "y".
    for (const QString &name : QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const auto it = std::find_if(n->children.begin(), n->children.end(),
                                     [&name](const auto &c) { return c->name == name; });
        if (it == n->children.end())
            return nullptr;
        n = it->get();
    }
    return n;
}

QModelIndex DriveFolderModel::index(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return QModelIndex();
    Node *n = m_root->children.front().get();
    for (const QString &name : QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const auto it = std::find_if(n->children.begin(), n->children.end(),
                                     [&name](const auto &c) { return c->name == name; });
        if (it != n->children.end()) {
            n = it->get();
            continue;
        }
        // Not listed (or not yet): taken as a folder until its parent's
        // listing says otherwise.
        const auto at = std::find_if(n->children.begin(), n->children.end(),
                                     [&name](const auto &c) { return before(true, name, c->folder, c->name); });
        const int row = int(at - n->children.begin());
        beginInsertRows(indexOf(n), row, row);
        auto made = std::make_unique<Node>();
        made->name = name;
        made->parent = n;
        Node *child = made.get();
        n->children.insert(n->children.begin() + row, std::move(made));
        endInsertRows();
        n = child;
    }
    return indexOf(n);
}

QString DriveFolderModel::filePath(const QModelIndex &index) const
{
    QStringList names;
    // Walks up from the node to the root, so the first name collected is the top node's "/".
    for (Node *n = node(index); n && n != m_root.get(); n = n->parent)
        names.prepend(n->name);
    if (names.isEmpty())
        return QString();
    QString path = names.takeFirst();  // "/"
    for (const QString &name : qAsConst(names))
        path = joined(path, name);
    return path;
}

bool DriveFolderModel::isFolder(const QModelIndex &index) const
{
    return index.isValid() && node(index)->folder;
}

bool DriveFolderModel::isListed(const QString &folder) const
{
    const Node *n = find(folder);
    return n && n->listed;
}

bool DriveFolderModel::isThere(const QString &folder) const
{
    const Node *n = find(folder);
    // False both before the first listing and when the folder was gone.
    return n && n->listed && n->there;
}

QStringList DriveFolderModel::entries(const QString &folder) const
{
    QStringList out;
    if (const Node *n = find(folder))
        for (const Entry &e : n->entries)
            out << (e.folder ? e.name + QLatin1Char('/') : e.name);
    return out;
}

DriveFolderModel::Listing DriveFolderModel::read(const QString &folder)
{
    Listing out;
    out.there = QDir(folder).exists();
    DriveWork::eachName(folder, [&out, &folder](const QString &name, const QString &, bool mountPoint) {
        if (mountPoint) {
            // Size 0 and an invalid date, so the Size and Modified columns stay empty for it.
            out.entries.append({name, true, 0, QDateTime()});
            return;
        }
        const QFileInfo info(joined(folder, name));
        if (!info.isDir() && !info.isFile())
            return;  // a pipe, a device, a link to nothing
        out.entries.append({name, info.isDir(), info.isDir() ? 0 : info.size(), info.lastModified()});
    });
    // Sorted with the same before() that merge uses, since merge walks entries and rows in one
    // order.
    std::sort(out.entries.begin(), out.entries.end(),
              [](const Entry &a, const Entry &b) { return before(a.folder, a.name, b.folder, b.name); });
    return out;
}

void DriveFolderModel::list(const QModelIndex &folder)
{
    Node *n = node(folder);
    // The invisible root and files have nothing to list.
    if (n == m_root.get() || !n->folder)
        return;
    // When a listing of this folder is already running, no second one starts here; takeListing
    // starts the one asked for meanwhile.
    if (n->listing.start())
        startListing(filePath(folder));
}

void DriveFolderModel::startListing(const QString &path)
{
    // Only the path is captured: the node may be removed before the answer comes, so takeListing
    // looks it up again by path.
    DriveWork::run(path, this, [path] { return read(path); },
                   [this, path](const Listing &listing) { takeListing(path, listing); });
}

void DriveFolderModel::takeListing(const QString &path, const Listing &listing)
{
    Node *n = find(path);
    if (!n) {
        // Still emitted, so anyone waiting on this path hears that its listing ended.
        emit listed(path);  // gone from the tree meanwhile (its parent was listed without it)
        return;
    }
    n->listed = true;
    n->there = listing.there;
    // The entries are kept unfiltered, so a filter change needs no new listing.
    n->entries = listing.entries;
    merge(n);
    emit listed(path);
    // A listing asked for while this one ran starts now.
    if (n->listing.next())
        startListing(path);
}

// The rows of a listed folder made what its listing and the filters say,
// row by row, and so on below it; those of folders not listed stay.
void DriveFolderModel::merge(Node *folder)
{
    // Example: rows a/, b, c and wanted a/, c, d: a/ is kept, the while loop removes b, c is kept,
    // and d is inserted at row 2. The root is skipped because it has no entries and its "/" row
    // must stay.
    if (folder->listed && folder != m_root.get()) {
        QVector<Entry> wanted;
        for (const Entry &e : qAsConst(folder->entries))
            if (shown(e))
                wanted << e;
        const QModelIndex parent = indexOf(folder);
        int row = 0;
        for (const Entry &e : qAsConst(wanted)) {
            // Rows before this entry are no longer there.
            while (row < int(folder->children.size())
                   && before(folder->children[row]->folder, folder->children[row]->name, e.folder, e.name)) {
                beginRemoveRows(parent, row, row);
                folder->children.erase(folder->children.begin() + row);
                endRemoveRows();
            }
            // Same name and kind keep the node, its children and any index on it. A name whose
            // kind changed gets a new node, and the old one is removed by the while loop or the
            // tail cut.
            if (row < int(folder->children.size()) && folder->children[row]->name == e.name
                && folder->children[row]->folder == e.folder) {
                Node *c = folder->children[row].get();
                if (c->size != e.size || c->modified != e.modified) {
                    c->size = e.size;
                    c->modified = e.modified;
                    // One signal covers all columns from Name to Modified.
                    emit dataChanged(indexOf(c, NameColumn), indexOf(c, ModifiedColumn));
                }
            } else {
                beginInsertRows(parent, row, row);
                auto made = std::make_unique<Node>();
                made->name = e.name;
                made->parent = folder;
                made->folder = e.folder;
                made->size = e.size;
                made->modified = e.modified;
                folder->children.insert(folder->children.begin() + row, std::move(made));
                endInsertRows();
            }
            ++row;
        }
        // Rows past the last wanted entry are cut in one removal.
        if (row < int(folder->children.size())) {
            beginRemoveRows(parent, row, int(folder->children.size()) - 1);
            folder->children.erase(folder->children.begin() + row, folder->children.end());
            endRemoveRows();
        }
    }
    // Every folder row is visited, listed or not; an unlisted one passes the merge on to its
    // children, so nodes made by index(path) stay until their parent's listing leaves them out.
    for (const auto &c : folder->children)
        if (c->folder)
            merge(c.get());
}

QModelIndex DriveFolderModel::index(int row, int column, const QModelIndex &parent) const
{
    Node *p = node(parent);
    // Rows out of range and columns past Modified give an invalid index.
    if (row < 0 || row >= int(p->children.size()) || column < 0 || column >= ColumnCount)
        return QModelIndex();
    return createIndex(row, column, p->children[row].get());
}

QModelIndex DriveFolderModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return QModelIndex();
    // The top "/" node's parent is the root, for which indexOf gives the invalid index.
    return indexOf(node(child)->parent);
}

int DriveFolderModel::rowCount(const QModelIndex &parent) const
{
    // Only column 0 has children, as tree views expect.
    if (parent.column() > 0)
        return 0;
    return int(node(parent)->children.size());
}

int DriveFolderModel::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

QVariant DriveFolderModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const Node *n = node(index);
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case NameColumn:
            return n->name;
        case SizeColumn:
            return n->folder ? QString() : QLocale().formattedDataSize(n->size);
        case ModifiedColumn:
            return n->modified.isValid() ? QLocale().toString(n->modified, QLocale::ShortFormat) : QString();
        }
        return QVariant();
    case Qt::DecorationRole:
        if (index.column() != NameColumn)
            return QVariant();
        {
            // By kind only: an icon of the file's own would be looked up
            // on the window's thread.
            static QFileIconProvider icons;
            // The top "/" node, whose parent is the invisible root, gets the computer icon.
            return icons.icon(n->parent == m_root.get() ? QFileIconProvider::Computer
                              : n->folder                ? QFileIconProvider::Folder
                                                         : QFileIconProvider::File);
        }
    case Qt::TextAlignmentRole:
        return index.column() == SizeColumn ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    case PathRole:
        return filePath(index);
    case IsFolderRole:
        return n->folder;
    default:
        return QVariant();
    }
}

QVariant DriveFolderModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case NameColumn:
        return tr("Name");
    case SizeColumn:
        return tr("Size");
    case ModifiedColumn:
        return tr("Date Modified");
    }
    return QVariant();
}

bool DriveFolderModel::hasChildren(const QModelIndex &parent) const
{
    const Node *n = node(parent);
    if (parent.column() > 0 || !n->folder)
        return false;
    // A folder not yet listed claims children, so a view shows it as one to open; once listed,
    // only its real rows count.
    return !n->listed || !n->children.empty();
}

bool DriveFolderModel::canFetchMore(const QModelIndex &parent) const
{
    const Node *n = node(parent);
    // No fetch while a listing is running, so a view that asks again and again queues no more
    // listings; the invalid root index is never fetched.
    return parent.isValid() && parent.column() == 0 && n->folder && !n->listed && !n->listing.busy();
}

void DriveFolderModel::fetchMore(const QModelIndex &parent)
{
    if (canFetchMore(parent))
        list(parent);
}
