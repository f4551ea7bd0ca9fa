/*
 * Lets the user merge the shown photo-tagger project with other projects whose first tag lies
 * within MergeRadius metres of its own first tag. The constructor builds the widgets and calls
 * openRelatedProjects, which reads every project folder on the drive's thread under the kReadMs
 * bound. showRelated then fills the count labels and the candidate tree on return, after which
 * queued whenRead callbacks run. Checking candidates recomputes the merged counts through
 * itemStateChanged. mergedClicked validates the choice and hands the merge to DriveChange::run,
 * and setMerging locks the inputs until tell or the withdrawal callback reports the outcome.
 */
#include "database/dbphototaggermergediag.h"

#include <QDebug>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegExpValidator>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/data.h"
#include "core/drive/drivenotice.h"
#include "core/drive/drivework.h"
#include "core/drivechange.h"
#include "core/geo.h"
#include "core/prompt/prompt.h"
#include "phototagger/ptprojectfile.h"
#include "phototagger/ptprojectmerge.h"

namespace {
// Compared with GeoMath::flatMetres in showRelated with a strict less-than, so a project exactly
// 5000 m away is not listed.
constexpr double MergeRadius = 5000.0;

// Counts the tags that carry an image name: three tags, one of them without an image name, give 2,
// and an empty vector gives 0.
int taggedCount(const QVector<PTTag> &tags)
{
    int n = 0;
    for (const PTTag &t : tags)
        if (!t.imageName.isEmpty())
            ++n;
    return n;
}
}  // namespace

DBPhotoTaggerMergeDiag::DBPhotoTaggerMergeDiag(const QString &name, QWidget *parent)
    : QDialog(parent), m_projectName(name)
{
    setFixedSize(640, 430);
    setWindowIcon(QIcon(QStringLiteral(":/ptfuse.png")));
    setWindowTitle(tr("Merge photo tagger projects"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Select project for merging with %1:").arg(name), this));
    m_tree = new QTreeWidget(this);
    m_tree->setHeaderLabels({tr("Name"), tr("Date"), tr("Distance"), tr("Total tags"), tr("Tagged Images")});
    // With sorting on before any item exists, each item added later by showRelated lands in name
    // order.
    m_tree->setSortingEnabled(true);
    m_tree->sortByColumn(0, Qt::AscendingOrder);
    m_tree->setAnimated(true);
    m_tree->setRootIsDecorated(false);
    m_tree->setColumnWidth(0, 200);
    // Wide enough for the whole "yyyy-MM-dd hh:mm".
    m_tree->setColumnWidth(1, 110);
    layout->addWidget(m_tree);
    auto *info = new QLabel(tr("Projects within 5km of the first image tag are displayed. Disabled listed "
                               "projects are opened and cannot be merged until they get closed."), this);
    info->setWordWrap(true);
    layout->addWidget(info);
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(tr("Name: "), this));
    m_name = new QLineEdit(name, this);
    // The validator can leave an incomplete text in the field, such as a single letter, so
    // mergedClicked checks the name again with PTProjectMerge::validName.
    m_name->setValidator(new QRegExpValidator(QRegExp(QStringLiteral("[\\w][\\w\\s-()]{1,99}")), m_name));
    nameRow->addWidget(m_name);
    layout->addLayout(nameRow);
    auto *grid = new QGridLayout;
    // Builds right-aligned labels owned by the dialog, used for the column headers and the four
    // count labels.
    auto rightLabel = [this](const QString &text) {
        auto *l = new QLabel(text, this);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };
    grid->addWidget(rightLabel(tr("Current project")), 0, 1);
    grid->addWidget(rightLabel(tr("Merged project")), 0, 2);
    grid->addWidget(new QLabel(tr("Total tags:"), this), 1, 0);
    grid->addWidget(new QLabel(tr("Total tagged images:"), this), 2, 0);
    // All four counts stay "0" if the current project cannot be read, because showRelated then
    // returns before setting them.
    m_currentTotal = rightLabel(QStringLiteral("0"));
    m_mergedTotal = rightLabel(QStringLiteral("0"));
    m_currentImages = rightLabel(QStringLiteral("0"));
    m_mergedImages = rightLabel(QStringLiteral("0"));
    grid->addWidget(m_currentTotal, 1, 1);
    grid->addWidget(m_mergedTotal, 1, 2);
    grid->addWidget(m_currentImages, 2, 1);
    grid->addWidget(m_mergedImages, 2, 2);
    layout->addLayout(grid);
    layout->addStretch();
    m_notice = new DriveNotice(this);
    m_notice->setFolders({PTProjectFile::projectsFolder()});
    layout->addWidget(m_notice);
    m_state = new QLabel(this);
    m_state->setWordWrap(true);
    m_state->hide();
    layout->addWidget(m_state);
    auto *buttons = new QHBoxLayout;
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_merge = new QPushButton(tr("Merge"), this);
    buttons->addWidget(m_cancel);
    buttons->addStretch();
    buttons->addWidget(m_merge);
    layout->addLayout(buttons);
    // Cancel goes through the overridden reject, so it cannot close the dialog while a merge that
    // can no longer be withdrawn runs.
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_merge, &QPushButton::clicked, this, &DBPhotoTaggerMergeDiag::mergedClicked);

    openRelatedProjects();
    // Connected after the tree exists; showRelated sets each item's check state before adding it,
    // so that setup does not fire this slot.
    connect(m_tree->model(), &QAbstractItemModel::dataChanged, this, &DBPhotoTaggerMergeDiag::itemStateChanged);
}

// What the dialog needs of the projects folder, read on the drive's thread.
struct DBPhotoTaggerMergeDiag::Related {
    bool currentRead = false;
    QVector<PTTag> current;
    QStringList all;  // every project folder
    struct Other {
        QString name;
        PTTag first;
        int tags = 0, tagged = 0;
    };
    QVector<Other> others;  // readable projects with a first tag
};

// Static and run on the drive's thread, so it touches no widget and returns plain data. If the
// current project cannot be loaded, it returns with currentRead false and everything else empty.
DBPhotoTaggerMergeDiag::Related DBPhotoTaggerMergeDiag::readRelated(const QString &projects, const QString &name)
{
    Related r;
    // Runs before any file is read, so the loads and the folder listing below see the state this
    // call leaves.
    PTProjectMerge::finishInterrupted();
    PTProjectContent current;
    const QString path = PTProjectFile::projectFilePath(name);
    if (PTProjectFile::load(path, current) != PTProjectFile::Status::Ok) {
        qDebug() << "[DBPhotoTaggerMergeDiag] openRelatedProjects: Cannot open project file: " << path;
        return r;
    }
    r.currentRead = true;
    r.current = current.tags;
    // Only real subfolders are listed, without symlinks or "." and "..". The current project's own
    // folder is included.
    const QFileInfoList entries = QDir(projects).entryInfoList(QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries)
        r.all << entry.fileName();
    // Without a first tag there is nothing to measure from.
    if (current.tags.isEmpty())
        return r;
    // Every other folder is loaded in full, but only its first tag and its two counts are kept.
    for (const QString &base : qAsConst(r.all)) {
        if (base == name)
            continue;
        PTProjectContent other;
        const QString otherPath = PTProjectFile::projectFilePath(base);
        if (PTProjectFile::load(otherPath, other) != PTProjectFile::Status::Ok) {
            qDebug() << "[DBPhotoTaggerMergeDiag] openRelatedProjects: Cannot open other file: " << otherPath;
            continue;
        }
        // Unreadable or tagless projects are not offered as candidates, yet they stay in r.all, so
        // their names still count as taken.
        if (!other.tags.isEmpty())
            r.others.append({base, other.tags.first(), int(other.tags.size()), taggedCount(other.tags)});
    }
    return r;
}

void DBPhotoTaggerMergeDiag::openRelatedProjects()
{
    qDebug() << "[DBPhotoTaggerMergeDiag] openRelatedProjects";
    // Read on the drive's thread; a drive that does not answer within the
    // bound leaves the dialog without candidates, and driveSilent() says so.
    const QString projects = PTProjectFile::projectsFolder();
    const QString name = m_projectName;
    // Stays true until the reply callback runs; whenRead queues callbacks meanwhile.
    m_reading = true;
    DriveWork::ask(
        projects, this, [projects, name] { return readRelated(projects, name); },
        [this](const std::optional<Related> &read) {
            m_reading = false;
            // An empty optional means the drive gave no answer within kReadMs, so the tree and
            // counts keep their initial state.
            m_driveSilent = !read;
            if (read)
                showRelated(*read);
            // std::exchange empties the list before the callbacks run, so a callback that calls
            // whenRead again runs at once, since m_reading is already false.
            for (const std::function<void()> &then : std::exchange(m_whenRead, {}))
                then();
        },
        kReadMs);
}

void DBPhotoTaggerMergeDiag::whenRead(std::function<void()> then)
{
    if (m_reading)
        m_whenRead << std::move(then);
    else
        then();
}

void DBPhotoTaggerMergeDiag::showRelated(const Related &related)
{
    const Related *read = &related;
    if (!read->currentRead)
        return;
    // Both columns start equal. For example, 12 tags of which 9 have images show 12 and 9 as the
    // current and merged counts until a candidate is checked.
    m_totalTags = read->current.size();
    m_taggedImages = taggedCount(read->current);
    for (QLabel *l : {m_currentTotal, m_mergedTotal})
        l->setText(QString::number(m_totalTags, 10));
    for (QLabel *l : {m_currentImages, m_mergedImages})
        l->setText(QString::number(m_taggedImages, 10));
    // Stored even when the project has no tags, so the name check in mergedClicked still sees
    // every folder.
    m_allProjects = read->all;
    if (read->current.isEmpty())
        return;
    m_hasFirstTag = true;
    m_firstLat = read->current.first().latitude;
    m_firstLon = read->current.first().longitude;
    m_firstTime = read->current.first().time;
    for (const Related::Other &other : read->others) {
        const PTTag &first = other.first;
        const double d = GeoMath::flatMetres(GeoPoint::latLon(m_firstLat, m_firstLon),
                                             GeoPoint::latLon(first.latitude, first.longitude));
        // Written as a negated less-than so a NaN distance is skipped as well.
        if (!(d < MergeRadius))
            continue;
        auto *item = new QTreeWidgetItem;
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        item->setText(0, other.name);
        item->setCheckState(0, Qt::Unchecked);
        item->setText(1, first.time.toString(QStringLiteral("yyyy-MM-dd hh:mm")));
        // The raw QDateTime goes under UserRole beside the formatted text shown in column 1.
        item->setData(1, Qt::UserRole, first.time);
        // Six significant digits: 1234.5678 m shows as "1234.57" and 4999.99 as "4999.99". The
        // column sorts as text.
        item->setText(2, QString::number(d, 'g', 6));
        item->setText(3, QString::number(other.tags));
        item->setText(4, QString::number(other.tagged));
        // Projects open elsewhere cannot be checked, and mergedClicked also skips disabled items.
        if (Data::instance()->isOpen(OpenKind::PhotoTagger, other.name))
            item->setDisabled(true);
        m_tree->addTopLevelItem(item);
    }
    qDebug() << "[DBPhotoTaggerMergeDiag] openRelatedProjects finished";
}

int DBPhotoTaggerMergeDiag::candidateCount() const { return m_tree->topLevelItemCount(); }
QString DBPhotoTaggerMergeDiag::currentTotalTags() const { return m_currentTotal->text(); }
QString DBPhotoTaggerMergeDiag::mergedTotalTags() const { return m_mergedTotal->text(); }
QString DBPhotoTaggerMergeDiag::currentTaggedImages() const { return m_currentImages->text(); }
QString DBPhotoTaggerMergeDiag::mergedTaggedImages() const { return m_mergedImages->text(); }

void DBPhotoTaggerMergeDiag::itemStateChanged()
{
    // Starts from the current project's counts and adds the shown counts of each checked row. For
    // example, 12/9 plus a checked row of 5 tags with 4 tagged images gives 17/13.
    int total = m_totalTags, images = m_taggedImages;
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = m_tree->topLevelItem(i);
        if (item->checkState(0) != Qt::Checked)
            continue;
        total += item->text(3).toInt();
        images += item->text(4).toInt();
    }
    m_mergedTotal->setText(QString::number(total, 10));
    m_mergedImages->setText(QString::number(images, 10));
}

void DBPhotoTaggerMergeDiag::mergedClicked()
{
    // The current project always comes first, so a size of 1 means no candidate was checked.
    QStringList selection{m_projectName};
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = m_tree->topLevelItem(i);
        if (item->checkState(0) == Qt::Checked && !item->isDisabled())
            selection << item->text(0);
    }
    if (selection.size() == 1) {
        Prompt::message(nullptr, QStringLiteral(":/icons/80/warning"), tr("No project selected!"),
                        tr("You have selected no projects for merging."), QMessageBox::Ok, QMessageBox::Ok);
        return;
    }
    const QString target = m_name->text();
    if (!PTProjectMerge::validName(target)) {
        Prompt::message(nullptr, QStringLiteral(":/icons/80/error"), tr("Invalid project name!"),
                        tr("The project name must have 2 to 100 characters: letters, digits, blanks, "
                           "\"_\", \"-\", \"(\" and \")\", starting with a letter, digit or \"_\"."),
                        QMessageBox::Ok, QMessageBox::Ok);
        return;
    }
    // Names compare case-insensitively. A target such as "field a" is refused when "Field A"
    // exists and is not among the merged projects, while keeping the current project's name
    // passes.
    bool taken = false, selected = false;
    for (const QString &p : m_allProjects)
        taken = taken || p.compare(target, Qt::CaseInsensitive) == 0;
    for (const QString &p : selection)
        selected = selected || p.compare(target, Qt::CaseInsensitive) == 0;
    if (taken && !selected) {
        Prompt::message(nullptr, QStringLiteral(":/icons/80/error"), tr("Project already exists!"),
                        tr("Your new project name already exists and is not part of the merging project. "
                           "Please choose another name, include the project or remane it."),
                        QMessageBox::Ok, QMessageBox::Ok);
        return;
    }
    if (Prompt::message(nullptr, QStringLiteral(":/icons/80/question"), tr("Confirm merging"),
                        tr("Are you sure you want to merge these projects?"),
                        QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // On the drive's thread: a stick that stops answering holds that, not
    // the window. Told here whenever it ends.
    const QString projects = PTProjectFile::projectsFolder();
    // The worker captures copies, so it reads no dialog member from the drive's thread.
    const QStringList all = m_allProjects;
    setMerging(true);
    // The job handle is kept so reject can try to withdraw a merge that is still waiting behind
    // other drive work.
    m_job = DriveChange::run(
        m_merge, projects, tr("The merge into the photo tagger project \"%1\"").arg(target),
        [selection, target, all] { return PTProjectMerge::merge(selection, target, all); },
        [this](const PTProjectMerge::Result &result) {
            // Unlocking first resets m_job and re-enables the inputs before tell possibly closes
            // the dialog.
            setMerging(false);
            tell(result);
        },
        [this, projects] {
            // Withdrawn at the deadline: nothing changed.
            setMerging(false);
            Prompt::message(nullptr, QStringLiteral(":/icons/80/error"), tr("Can't merge photo tagger project"),
                            DriveNotice::textFor(projects), QMessageBox::Ok, QMessageBox::Ok);
        },
        kMergeMs);
}

// The tree, the name field and the Merge button are locked while a merge runs. Cancel stays usable
// so reject can try the withdrawal.
void DBPhotoTaggerMergeDiag::setMerging(bool on)
{
    m_merging = on;
    for (QWidget *w : {static_cast<QWidget *>(m_tree), static_cast<QWidget *>(m_name),
                       static_cast<QWidget *>(m_merge)})
        w->setEnabled(!on);
    if (!on) {
        m_state->hide();
        m_job = DriveJob();
    }
}

void DBPhotoTaggerMergeDiag::reject()
{
    // A merge that could not be withdrawn keeps the dialog open with an explanation; tell closes
    // it later through accept.
    if (m_merging) {
        if (!DriveWrites::withdraw(m_job)) {
            m_state->setText(tr("The projects are being merged. The merge cannot be stopped now; this "
                                "window closes when it has ended."));
            m_state->show();
            return;
        }
        // After a successful withdrawal the inputs are unlocked and the job handle is cleared
        // before the dialog closes.
        setMerging(false);
    }
    QDialog::reject();
}

void DBPhotoTaggerMergeDiag::tell(const PTProjectMerge::Result &result)
{
    // On failure the dialog stays open with its inputs unlocked, so the user can change the
    // selection or name and try again.
    if (!result.ok) {
        Prompt::message(nullptr, QStringLiteral(":/icons/80/error"), result.title, result.error,
                        QMessageBox::Ok, QMessageBox::Ok);
        return;
    }
    // Leftover files do not undo the merge. They are reported, and the dialog still closes as
    // accepted.
    if (!result.remaining.isEmpty()) {
        Prompt::message(nullptr, QStringLiteral(":/icons/80/warning"), tr("Files left behind"),
                        tr("The projects were merged, but these files could not be deleted:\n%1")
                            .arg(result.remaining.join(QLatin1Char('\n'))),
                        QMessageBox::Ok, QMessageBox::Ok);
    }
    accept();
}
