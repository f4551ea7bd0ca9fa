/*
 * Shows the flight plans, maps, logs and photo tagger projects in a tree, each kind listed on its
 * own drive through `DriveFill`, so that chosen items can be exported to one ZPX file.
 * `m_listings` keeps one listing per kind running and asks for another when a refill comes
 * meanwhile. `m_toSelect` holds ticks asked for before a kind is listed, and `m_rootMissing` notes
 * which kinds' root folders were absent. Save is only enabled once all four kinds are listed and a
 * path is set. `saveClicked()` then checks each ticked kind's folder and size on its drive,
 * refills the lists if a folder has gone, and otherwise runs `ZPXExportThreadDiag` modally and
 * reports its result.
 */
#include "database/zpx/zpxexportdialog.h"

#include <QCheckBox>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <utility>

#include "core/data.h"
#include "core/drive/drivenotice.h"
#include "core/drive/noticeroom.h"
#include "core/drivefill.h"
#include "core/drive/drivework.h"
#include "core/headerwidget.h"
#include "core/prompt/prompt.h"
#include "database/zpx/zpxexportthreaddiag.h"

// The settings key under which the last chosen export folder is remembered.
static constexpr const char *kLastPathKey = "Last ZPX Export Path";

ZPXExportDialog::ZPXExportDialog(QWidget *parent)
    : QDialog(parent), m_places(ZPX::Places::fromData())
{
    setWindowTitle(tr("Export data to ZPX..."));
    setWindowIcon(QIcon(QStringLiteral(":/zpx_export.png")));
    setFixedSize(500, 400);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Select items for exporting:"), this));
    // A workspace folder on a pulled stick is said, not shown as no items.
    m_missing = notFoundLabel(this);
    m_notice = new DriveNotice(this);
    // Kept in advance: the lines move no item of the list as they come and go.
    auto *room = new NoticeRoom(2, this);
    room->add(m_missing);
    room->add(m_notice);
    layout->addWidget(room);
    m_tree = new QTreeWidget(this);
    m_tree->setHeaderHidden(true);
    layout->addWidget(m_tree);
    auto *pathRow = new QHBoxLayout;
    pathRow->addWidget(new QLabel(tr("Export Path:"), this));
    m_path = new QLineEdit(this);
    m_path->setReadOnly(true);
    pathRow->addWidget(m_path, 1);
    auto *browse = new QPushButton(tr("Browse"), this);
    pathRow->addWidget(browse);
    layout->addLayout(pathRow);
    auto *buttonRow = new QHBoxLayout;
    m_delete = new QCheckBox(tr("Delete items after exporting"), this);
    buttonRow->addWidget(m_delete);
    buttonRow->addStretch();
    auto *cancel = new QPushButton(tr("Cancel"), this);
    m_save = new QPushButton(tr("Save"), this);
    // Enabled later by `updateSave()`, once the lists are in and a path is set.
    m_save->setEnabled(false);
    buttonRow->addWidget(cancel);
    buttonRow->addWidget(m_save);
    layout->addLayout(buttonRow);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &ZPXExportDialog::saveClicked);
    connect(browse, &QPushButton::clicked, this, &ZPXExportDialog::browseClicked);
    connect(m_path, &QLineEdit::textChanged, this, &ZPXExportDialog::updateSave);
    // Listing is asynchronous; the tree fills as each kind's drive answers.
    fillData();
}

ZPXExportDialog::~ZPXExportDialog() = default;

static ZPX::Kind zpxKind(int kind)
{
    // The index order FlightPlan, Map, Log, Project matches the top items' texts in `fillData()`.
    static const ZPX::Kind kinds[4] = {ZPX::Kind::FlightPlan, ZPX::Kind::Map, ZPX::Kind::Log,
                                       ZPX::Kind::Project};
    return kinds[kind];
}

QString ZPXExportDialog::rootOf(int kind) const
{
    // The plans' folder is a workspace folder itself; the others lie in
    // one (the maps' or the aircraft data's), which is what goes missing.
    const QString folder = m_places.folder(zpxKind(kind));
    // For a maps folder of "/w/Maps", the root watched is "/w".
    return kind == FlightPlanItem ? folder : QFileInfo(folder).absolutePath();
}

void ZPXExportDialog::fillData()
{
    // The top items are made only on the first fill; refills keep them and replace their children.
    if (!m_top[0]) {
        const QString texts[4] = {tr("Flightplans"), tr("Maps"), tr("Harlek Logs"),
                                  tr("Photo Tagger")};
        for (int k = 0; k < 4; ++k) {
            m_top[k] = new QTreeWidgetItem(m_tree, QStringList(texts[k]));
        }
    }
    QStringList roots;
    for (int k = 0; k < 4; ++k)
        roots << rootOf(k);
    // The notice is given the roots, so a hanging or missing drive is shown for the folder that
    // matters.
    m_notice->setFolders(roots);
    for (int k = 0; k < 4; ++k)
        listKind(k);
    updateSave();
}

ZPXExportDialog::Listing ZPXExportDialog::readKind(ZPX::Kind k, const QString &folder,
                                                   const QString &root)
{
    Listing listing;
    // Runs off the window's thread, called from the `DriveFill` work, so it touches no member.
    listing.rootThere = QFileInfo(root).isDir();
    const QDir dir(folder);
    if (k == ZPX::Kind::Map || k == ZPX::Kind::FlightPlan) {
        // Listed without the kind's suffix; the rest of the name stays ("a.b.jpg" is "a.b").
        const QString suffix = ZPX::suffixOf(k);
        const QStringList files =
            dir.entryList({QLatin1String("*") + suffix.toUpper(), QLatin1String("*") + suffix},
                          QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Unsorted);
        for (const QString &file : files) {
            if (file.endsWith(suffix) || file.endsWith(suffix.toUpper()))
                listing.names << file.left(file.size() - suffix.size());
        }
    } else {
        // Folders by their full name ("2017.05.01" is itself, not "2017").
        listing.names = dir.entryList(QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Unsorted);
    }
    return listing;
}

void ZPXExportDialog::listKind(int kind)
{
    // Behind a drive that hangs one listing of a kind waits; a refill
    // meanwhile lists once more after it.
    if (m_listings[kind].start())
        listNow(kind);
}

void ZPXExportDialog::listNow(int kind)
{
    const ZPX::Kind k = zpxKind(kind);
    const QString folder = m_places.folder(k);
    const QString root = rootOf(kind);
    DriveFill::show(
        root, this, [k, folder, root] { return readKind(k, folder, root); },
        [this, kind](const Listing &listing) {
            // A refill during this listing asks for one more; this result is dropped so the newer
            // one is shown.
            if (m_listings[kind].next()) {
                listNow(kind);
                return;
            }
            showKind(kind, listing);
        });
}

void ZPXExportDialog::showKind(int kind, const Listing &listing)
{
    // Rebuilding the children loses their ticks, except the names kept in `m_toSelect`.
    qDeleteAll(m_children[kind]);
    m_children[kind].clear();
    for (const QString &name : qAsConst(listing.names)) {
        auto *child = new QTreeWidgetItem(m_top[kind], QStringList(name));
        child->setCheckState(0, Qt::Unchecked);
        m_children[kind].append(child);
    }
    m_listed[kind] = true;
    m_rootMissing[kind] = !listing.rootThere;
    // The pending names are emptied as they are ticked, so each is applied once.
    for (const QString &name : std::exchange(m_toSelect[kind], {}))
        checkChild(kind, name);
    QStringList missing;
    for (int k = 0; k < 4; ++k) {
        const QString root = rootOf(k);
        // Kinds that share a parent folder give it one line.
        if (m_rootMissing[k] && !missing.contains(root))
            missing << root;
    }
    m_missingFolders = missing;
    m_missing->setText(missing.isEmpty() ? QString() : Data::notFoundText(missing));
    m_missing->setVisible(!missing.isEmpty());
    updateSave();
    // Emitted each time the last of the four listings completes, refills included.
    if (isFilled())
        emit filled();
}

bool ZPXExportDialog::isFilled() const
{
    for (int k = 0; k < 4; ++k) {
        if (!m_listed[k] || m_listings[k].busy())
            return false;
    }
    return true;
}

void ZPXExportDialog::selectItem(int kind, const QString &name)
{
    if (kind < 0 || kind > 3)
        return;
    // The kind is expanded at once, even while its listing waits.
    m_top[kind]->setExpanded(true);
    // Ticked once its kind is listed.
    if (!m_listed[kind] || m_listings[kind].busy())
        m_toSelect[kind] << name;
    else
        checkChild(kind, name);
}

void ZPXExportDialog::checkChild(int kind, const QString &name)
{
    // Only the first child with that name is ticked; a name not listed is ignored.
    for (QTreeWidgetItem *child : qAsConst(m_children[kind])) {
        if (child->text(0) == name) {
            child->setCheckState(0, Qt::Checked);
            return;
        }
    }
}

QStringList ZPXExportDialog::checked(int kind) const
{
    QStringList names;
    for (QTreeWidgetItem *child : m_children[kind]) {
        if (child->checkState(0) == Qt::Checked)
            names << child->text(0);
    }
    return names;
}

double ZPXExportDialog::getSizeOfSelected(const QStringList &maps, const QStringList &flightplans,
                                          const QStringList &logs,
                                          const QStringList &projects) const
{
    return sizeOf(m_places, FlightPlanItem, flightplans) + sizeOf(m_places, MapItem, maps) +
           sizeOf(m_places, LogItem, logs) + sizeOf(m_places, ProjectItem, projects);
}

double ZPXExportDialog::sizeOf(const ZPX::Places &places, int kind, const QStringList &names)
{
    double mb = 0.0;
    // Decimal megabytes: 1,500,000 bytes add 1.5.
    auto add = [&mb](qint64 bytes) { mb += double(bytes) / 1000.0 / 1000.0; };
    for (const QString &name : names) {
        switch (kind) {
        case MapItem:
        case FlightPlanItem: {
            const QString folder = kind == MapItem ? places.maps : places.plans;
            const QString stored = ZPX::storedFileName(
                folder, name, kind == MapItem ? QStringLiteral(".jpg") : QStringLiteral(".zfp"));
            // A name with no stored file counts as zero bytes.
            add(stored.isEmpty() ? 0 : QFileInfo(folder + QLatin1Char('/') + stored).size());
            break;
        }
        default:
            // Logs and projects are folders, so the whole folder's size is counted.
            add(Data::pathSize(QFileInfo(places.folder(zpxKind(kind)) + QLatin1Char('/') + name)));
            break;
        }
    }
    return mb;
}

// The selection as its drives see it now, each kind asked of its own drive
// from kind on: its folders there (the stick may have been pulled since the
// items were listed) and their megabytes. done() gets nothing when a drive
// does not answer (its notice says so).
void ZPXExportDialog::lookAtSelection(int kind, Look look, std::function<void(std::optional<Look>)> done)
{
    // Kinds with nothing ticked are skipped, so their drives are never asked; after the last kind,
    // `done()` gets the total.
    while (kind < 4 && checked(kind).isEmpty())
        ++kind;
    if (kind == 4) {
        done(look);
        return;
    }
    struct Part {
        bool there = false;
        double mb = 0.0;
    };
    const ZPX::Places places = m_places;
    const QString root = rootOf(kind);
    const QStringList names = checked(kind);
    // One drive is asked at a time, each answer starting the next kind, so a drive that hangs
    // stops the chain there.
    DriveWork::ask(
        root, this,
        [places, kind, names, root] {
            Part part;
            part.there = QFileInfo(root).isDir();
            if (part.there)
                part.mb = sizeOf(places, kind, names);
            return part;
        },
        [this, kind, look, done](const std::optional<Part> &part) mutable {
            if (!part) {
                done(std::nullopt);
                return;
            }
            // Once any kind's root is gone, `gone` stays true.
            look.gone = look.gone || !part->there;
            look.mb += part->mb;
            lookAtSelection(kind + 1, look, std::move(done));
        });
}

void ZPXExportDialog::browseClicked()
{
    Data *data = Data::instance();
    const QString folder = data->rememberedFolder(QLatin1String(kLastPathKey));
    QString file = Prompt::saveFile(nullptr, tr("Set ZPX file location"), folder,
                                    tr("ZPX file (*.zpx)"));
    if (file.isEmpty())
        return;
    // Matched without case, so "Data.ZPX" is kept as it is.
    if (!file.toLower().endsWith(QLatin1String(".zpx")))
        file += QLatin1String(".zpx");
    data->rememberFolder(QLatin1String(kLastPathKey), QFileInfo(file).absolutePath());
    m_path->setText(file);
}

void ZPXExportDialog::updateSave()
{
    // Saved before the lists are in, the selection would be judged on what
    // has not arrived yet (ticks asked for still pending).
    m_save->setEnabled(isFilled() && !m_path->text().isEmpty());
}

void ZPXExportDialog::saveClicked()
{
    // One look at the drives at a time: a second click while it waits does
    // nothing, nor one before the lists are in.
    if (m_looking || !isFilled())
        return;
    m_looking = true;
    lookAtSelection(0, {}, [this](const std::optional<Look> &look) {
        // Cleared on every outcome, a missing answer included, so Save works again.
        m_looking = false;
        if (!look)
            return;
        if (look->gone) {
            // The lists are read again, which says the folders that are gone
            // and takes their items away, instead of an archive without
            // them; what is still there stays ticked.
            for (int kind = 0; kind < 4; ++kind)
                m_toSelect[kind] = checked(kind);
            fillData();
            return;
        }
        exportSelection(look->mb);
    });
}

void ZPXExportDialog::exportSelection(double mb)
{
    const QString path = m_path->text();
    const QStringList maps = checked(MapItem);
    const QStringList plans = checked(FlightPlanItem);
    const QStringList logs = checked(LogItem);
    const QStringList projects = checked(ProjectItem);
    // The size limit is checked before the empty selection, using the megabytes the drives gave.
    if (mb > ZPX::kLimitMB) {
        Prompt::message(nullptr, QStringLiteral(":/icons/80/error"), tr("Too much data"),
                        tr("The projects can't be exported because the filesize in total is "
                           "nearly 4GB or above.<br>Please export the project in more than one "
                           "ZPX file.<br><br>If your photo tagger project is already greater than "
                           "4GB, than split the project in two or more projects. If you import "
                           "the project again, you can merge both projects together."),
                        QMessageBox::Ok, QMessageBox::Ok);
        return;
    }
    if (maps.isEmpty() && plans.isEmpty() && logs.isEmpty() && projects.isEmpty()) {
        Prompt::message(nullptr, QStringLiteral(":/icons/80/warning"), tr("Nothing selected"),
                        tr("You have selected no data for exporting!"), QMessageBox::Ok,
                        QMessageBox::Ok);
        return;
    }
    int result;
    QStringList kept;
    QString error, unsure;
    {
        ZPXExportThreadDiag progress;
        progress.thread()->setPlaces(m_places);
        progress.setData(maps, plans, logs, projects);
        progress.setFilename(path);
        progress.setDeleteAfterExport(m_delete->isChecked());
        progress.startDiag();
        result = progress.getResult();
        kept = progress.keptItems();
        error = progress.errorText();
        unsure = progress.unsureText();
    }
    qDebug() << "[ZPXExportDialog] export result" << result;
    // A cancelled export leaves the dialog open, with no message.
    if (result == ZPXExportThread::Cancelled)
        return;
    // Negative results are errors; only `ArchiveFailed` keeps the dialog open after the message.
    if (result < 0) {
        Prompt::message(nullptr, QStringLiteral(":/icons/80/error"), tr("I/O Error"),
                        tr("An I/O error occured. Projects can't be exported.")
                            + (error.isEmpty() ? QString() : QStringLiteral("<br><br>") + error.toHtmlEscaped()),
                        QMessageBox::Ok, QMessageBox::Ok);
        if (result != ZPXExportThread::ArchiveFailed)
            close();
        return;
    }
    if (unsure.isEmpty())
        Prompt::message(nullptr, QStringLiteral(":/icons/80/info"), tr("Data exported!"),
                        tr("Data successfully exported to ZPX file!"), QMessageBox::Ok, QMessageBox::Ok);
    else
        Prompt::message(nullptr, QStringLiteral(":/icons/80/warning"), tr("Data exported, not sure"),
                        tr("The ZPX file was written, but it may not be on the drive.<br><br>%1")
                            .arg(unsure.toHtmlEscaped()),
                        QMessageBox::Ok, QMessageBox::Ok);
    // Told after the success message, when deleting after export kept some items.
    if (!kept.isEmpty()) {
        QStringList lines;
        for (const QString &item : qAsConst(kept))
            lines << item.toHtmlEscaped();
        Prompt::message(nullptr, QStringLiteral(":/icons/80/warning"), tr("Items not deleted"),
                        tr("These exported items were not deleted:<br><br>%1")
                            .arg(lines.join(QLatin1String("<br>"))),
                        QMessageBox::Ok, QMessageBox::Ok);
    }
    accept();
}
