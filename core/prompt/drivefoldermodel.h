#pragma once
// The file system as a tree for views (a file chooser, the flight book's
// folders), read on the drives' own threads (DriveWork): the window's thread
// never looks at a name itself, so a stick that hangs holds only its own
// folders, which stay as they were last listed (or empty) until it answers.
// A folder is listed when a view opens it or list() asks; its rows come as
// its drive answers, merged into what was there, so selections and opened
// folders below stay. Names of a path not listed yet are taken as folders
// until their parent's listing says otherwise. Hidden names are left out.
#include <QAbstractItemModel>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>
#include <vector>

class DriveFolderModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Column { NameColumn, SizeColumn, ModifiedColumn, ColumnCount };
    enum Role { PathRole = Qt::UserRole + 1, IsFolderRole };

    explicit DriveFolderModel(QObject *parent = nullptr);
    ~DriveFolderModel() override;

    // Folders only (no file is listed), or files too, those whose names
    // match one of the patterns ("*.zfp"; none: every file).
    void setFoldersOnly(bool only);
    void setNameFilters(const QStringList &patterns);

    // The row of an absolute path, made from its names without asking any
    // drive; invalid for an empty or relative path.
    QModelIndex index(const QString &path);
    QString filePath(const QModelIndex &index) const;
    bool isFolder(const QModelIndex &index) const;

    // Lists a folder on its drive's thread (again, when it was before); a
    // listing already on its way is followed by one more.
    void list(const QModelIndex &folder);
    void list(const QString &folder) { list(index(folder)); }
    // Whether a folder's listing came in at least once, and then whether
    // the folder was there.
    bool isListed(const QString &folder) const;
    bool isThere(const QString &folder) const;
    // The names in a listed folder as listed (folders with a trailing "/"),
    // the filters aside.
    QStringList entries(const QString &folder) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    // What a listing finds of one name, read on the drive's thread.
    struct Entry {
        QString name;
        bool folder = false;
        qint64 size = 0;
        QDateTime modified;
    };
    struct Listing {
        bool there = false;
        QVector<Entry> entries;  // folders first, then by name
    };
    // A folder's names as the model lists them, read where it is called (a
    // drive's thread): hidden names left out, and a name another drive is
    // mounted on taken for a folder without a look at it, which would ask
    // that drive.
    static Listing read(const QString &folder);

signals:
    // A folder's listing came in (also one that found it gone).
    void listed(const QString &folder);

private:
    struct Node;
    Node *node(const QModelIndex &index) const;
    QModelIndex indexOf(Node *n, int column = 0) const;
    Node *find(const QString &path) const;
    bool shown(const Entry &e) const;
    void startListing(const QString &path);
    void takeListing(const QString &path, const Listing &listing);
    void merge(Node *folder);

    std::unique_ptr<Node> m_root;
    bool m_foldersOnly = false;
    QStringList m_patterns;
};
