/*
 * Reads and writes the placemarks tree held in a QStandardItemModel, one pipe-separated line per
 * item. load rebuilds the tree from the kind on each line and the group or polygon read last,
 * which becomes the parent of what follows. bytes walks groups, their children and those
 * children's children in pre-order, and stores on each item the parent path it writes. write hands
 * the bytes to AtomicFile, with an optional last check before the file is committed.
 */
#include "core/placemarks.h"

#include <QDebug>
#include <QFile>
#include <QStandardItem>
#include <QStandardItemModel>

#include "atomicfile/atomicfile.h"

// The Role enum gives KindRole as a plain number; this ties that number to Qt::UserRole.
static_assert(int(Placemarks::KindRole) == int(Qt::UserRole), "roles start at the first user role");

namespace Placemarks {

bool load(QStandardItemModel *model, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        model->clear();
        return false;
    }
    load(model, file, path);
    return true;
}

void load(QStandardItemModel *model, QIODevice &file, const QString &path)
{
    model->clear();

    // Items read before the first group land on this placeholder and are
    // dropped with it.
    QStandardItem placeholder;
    // The placeholder's kind is "0", a group, so stepUp stops at it: a point read before any group
    // is appended to it, and deleted with it when load returns.
    placeholder.setData(QStringLiteral("0"), KindRole);
    QStandardItem *parent = &placeholder;
    auto kindOf = [](const QStandardItem *item) { return item->data(KindRole).toString().toInt(); };

    int lineNo = 0;
    while (!file.atEnd()) {
        ++lineNo;
        QString line = QString::fromUtf8(file.readLine());
        line.remove('\n');
        if (line.endsWith('\r'))
            line.chop(1);
        // Example: "Ridge|1|8.5|47.3|Alps" splits into five fields; clean turned any "|" in a name
        // into "¦", so a name adds no field. Fields past the fifth are ignored.
        const QStringList f = line.split('|');
        if (f.size() < 5) {
            // Skip only this line: stopping here would make the next save
            // drop everything after it.
            if (!line.isEmpty())
                qWarning() << "[Placemarks] skipping malformed line" << lineNo << "of" << path;
            continue;
        }
        auto *item = new QStandardItem(f[0]);
        item->setData(f[1], KindRole);
        item->setData(f[2], LonRole);
        item->setData(f[3], LatRole);
        item->setData(f[4], PathRole);
        // A point or polygon never sits below another point or polygon.
        auto stepUp = [&] {
            if (kindOf(parent) != Group && parent->parent())
                parent = parent->parent();
            else if (kindOf(parent) != Group)
                parent = &placeholder;
        };
        switch (f[1].toInt()) {
        case Group:
            model->appendRow(item);
            parent = item;
            break;
        case Point:
            stepUp();
            parent->appendRow(item);
            break;
        case Polygon:
            stepUp();
            parent->appendRow(item);
            parent = item;
            break;
        case PolygonPoint:
            // A polygon point goes to the group or polygon read last; after a group with no
            // polygon yet it lands under the group itself.
            parent->appendRow(item);
            break;
        default:
            // A kind outside 0 to 3 is dropped with its line.
            delete item;
            break;
        }
    }
}

static QString clean(const QVariant &v)
{
    QString s = v.toString();
    // "\r\n" is replaced before the single characters, so a two-character line break turns into
    // one blank, not two.
    s.replace('|', QChar(0x00A6));
    s.replace("\r\n", " ");
    s.replace('\n', ' ');
    s.replace('\r', ' ');
    return s;
}

static QByteArray lineOf(QStandardItem *item, const QString &path)
{
    // Writing the path into PathRole as well keeps the model's paths the same as the file's after
    // each save.
    item->setData(path, PathRole);
    return (clean(item->text()) + '|' + clean(item->data(KindRole)) + '|' +
            clean(item->data(LonRole)) + '|' + clean(item->data(LatRole)) + '|' + clean(path))
               .toUtf8() +
           '\n';
}

QByteArray bytes(QStandardItemModel *model)
{
    QByteArray out;
    for (int r = 0; r < model->rowCount(); ++r) {
        QStandardItem *group = model->item(r);
        // Groups get "0" as parent path, their children the group's name, and grandchildren "group
        // - child", e.g. "Alps - Ridge". Items one level deeper than grandchildren are not
        // written.
        out += lineOf(group, QStringLiteral("0"));
        for (int c = 0; c < group->rowCount(); ++c) {
            QStandardItem *child = group->child(c);
            if (!child)
                continue;
            out += lineOf(child, group->text());
            for (int g = 0; g < child->rowCount(); ++g) {
                if (QStandardItem *gc = child->child(g))
                    out += lineOf(gc, group->text() + " - " + child->text());
            }
        }
    }
    return out;
}

QString write(const QString &path, const QByteArray &content, const std::function<bool()> &mayCommit)
{
    bool withdrawn = false;
    const AtomicFile::Written written = AtomicFile::write(path, [&](QIODevice &device) {
        if (device.write(content) != content.size())
            return false;
        // mayCommit is asked only once every byte is written; false makes the callback fail, so
        // the file is not committed.
        withdrawn = mayCommit && !mayCommit();
        return !withdrawn;
    });
    // An empty string means written, so callers test isEmpty().
    return written ? QString() : written.reason;
}

bool save(QStandardItemModel *model, const QString &path, QString *error)
{
    // No mayCommit is passed, so this write is never withdrawn.
    const QString reason = write(path, bytes(model));
    if (!reason.isEmpty() && error)
        *error = reason;
    return reason.isEmpty();
}

}  // namespace Placemarks
