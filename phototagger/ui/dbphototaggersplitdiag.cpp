/*
 * Dialog that splits a photo tagger project into two new, separately named projects at a chosen
 * tag. The constructor lays out the fields and then reads the project on its drive's worker
 * through DriveFill to learn its tag count; showCount and splitchanged turn that count into the
 * spin box range and the two range labels. splitClicked lists the existing project folders on the
 * drive's thread through DriveWork, refuses any name clash, then runs PTProjectMerge::split
 * through DriveChange with a deadline. m_looking and m_splitting allow only one listing or split
 * at a time, and reject either withdraws the running job or keeps the dialog open until tell
 * closes it. event() resizes the fixed-size dialog as the drive notice and the state label show or
 * hide.
 */
#include "phototagger/ui/dbphototaggersplitdiag.h"

#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegExpValidator>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

#include <optional>
#include <utility>

#include "core/data.h"
#include "core/drivefill.h"
#include "core/drive/drivenotice.h"
#include "core/drive/noticeroom.h"
#include "core/drive/drivework.h"
#include "core/drivechange.h"
#include "core/prompt/prompt.h"
#include "core/scrollpage.h"
#include "phototagger/ptprojectfile.h"
#include "phototagger/ptprojectmerge.h"

namespace {
// Puts left at the row's start and right, when given, at its end, with a stretch between them;
// indent adds leading space in pixels.
QHBoxLayout *row(QWidget *left, QWidget *right, int indent = 0)
{
    auto *r = new QHBoxLayout;
    if (indent)
        r->addSpacing(indent);
    r->addWidget(left);
    r->addStretch();
    if (right)
        r->addWidget(right);
    return r;
}
}  // namespace

DBPhotoTaggerSplitDiag::DBPhotoTaggerSplitDiag(QString projectName, QWidget *parent)
    : QDialog(parent), m_name(projectName)
{
    qDebug() << "[DBPhotoTaggerSplitDiag] Constructor";
    setWindowIcon(QIcon(QStringLiteral(":/ptsplit.png")));
    setWindowTitle(tr("Split photo tagger projects"));
    // A first fixed size only; it is replaced once the finished layout's sizeHint is known.
    setFixedSize(kWidth, kHeight);

    m_split = new QSpinBox(this);
    m_split->setObjectName(QStringLiteral("split"));
    m_first = new QLabel(QStringLiteral("1"), this);
    m_first->setObjectName(QStringLiteral("firstRange"));
    m_second = new QLabel(this);
    m_second->setObjectName(QStringLiteral("secondRange"));
    m_total = new QLabel(this);
    m_firstName = new QLineEdit(this);
    m_firstName->setObjectName(QStringLiteral("firstName"));
    m_secondName = new QLineEdit(this);
    m_secondName->setObjectName(QStringLiteral("secondName"));
    // A name must start with a word character and be 2 to 100 characters long in all.
    const QRegExp names(QStringLiteral("[\\w][\\w\\s-()]{1,99}"), Qt::CaseSensitive);
    m_firstName->setValidator(new QRegExpValidator(names, m_firstName));
    m_secondName->setValidator(new QRegExpValidator(names, m_secondName));
    m_splitButton = new QPushButton(tr("Split"), this);
    m_splitButton->setObjectName(QStringLiteral("splitButton"));
    // Stays disabled until the project has been read and both names are filled; see
    // validateSplitBut.
    m_splitButton->setEnabled(false);
    auto *cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));

    auto *layout = new QVBoxLayout(this);
    m_notice = new DriveNotice(this);
    // The notice watches the photo tagger folder, where every project and the new ones live.
    m_notice->setFolders({Data::instance()->photoTaggerPath()});
    // Kept in advance: the line moves no field as it comes and goes.
    auto *room = new NoticeRoom(2, this);
    room->add(m_notice);
    layout->addWidget(room);
    // The values scroll where the screen is lower than the dialog.
    auto *values = new QWidget(this);
    auto *rows = new QVBoxLayout(values);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->addLayout(row(new QLabel(tr("Project:"), values), new QLabel(m_name, values)));
    rows->addLayout(row(new QLabel(tr("Total Tags:"), values), m_total));
    rows->addLayout(row(new QLabel(tr("Split project at:"), values), m_split));
    rows->addSpacing(20);
    rows->addWidget(new QLabel(tr("<b>Result:</b>"), values));
    rows->addLayout(row(new QLabel(tr("First Project Tag Range:"), values), m_first, 10));
    rows->addLayout(row(new QLabel(tr("Second Project Tag Range:"), values), m_second, 10));
    rows->addSpacing(20);
    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(tr("First Project Name:"), values), 0, 0);
    grid->addWidget(m_firstName, 0, 1);
    grid->addWidget(new QLabel(tr("Second Project Name:"), values), 1, 0);
    grid->addWidget(m_secondName, 1, 1);
    rows->addLayout(grid);
    rows->addStretch();
    layout->addWidget(ScrollPage::around(values), 1);
    m_state = new QLabel(this);
    m_state->setObjectName(QStringLiteral("state"));
    m_state->setWordWrap(true);
    m_state->hide();
    layout->addWidget(m_state);
    layout->addLayout(row(cancel, m_splitButton));
    // m_height is the base height that event() grows from when the notice or the state label
    // shows; it is never below kHeight.
    m_height = std::max(kHeight, sizeHint().height());
    setFixedSize(kWidth, m_height);

    connect(m_splitButton, &QPushButton::clicked, this, &DBPhotoTaggerSplitDiag::splitClicked);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_firstName, &QLineEdit::textChanged, this, &DBPhotoTaggerSplitDiag::validateSplitBut);
    connect(m_secondName, &QLineEdit::textChanged, this, &DBPhotoTaggerSplitDiag::validateSplitBut);
    connect(m_split, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &DBPhotoTaggerSplitDiag::splitchanged);
    // Until the read answers, the count is 0 and the project counts as not loaded, giving a spin
    // range of 1 to 1.
    showCount(false, 0);
    // The project is read on its drive's worker; a cut-off merge or split
    // ends first, so the project is read whole.
    const QString name = m_name;
    DriveFill::show(
        Data::instance()->photoTaggerPath(), this,
        [name] {
            PTProjectMerge::finishInterrupted();
            PTProjectContent content;
            const bool ok = PTProjectFile::load(PTProjectFile::projectFilePath(name), content) ==
                            PTProjectFile::Status::Ok;
            // A failed load reports zero tags with false, so splitClicked later refuses the split.
            return std::make_pair(ok, ok ? int(content.tags.size()) : 0);
        },
        [this](const std::pair<bool, int> &read) {
            // m_read means an answer arrived, even a failed one; m_loaded holds whether the load
            // succeeded.
            m_read = true;
            showCount(read.first, read.second);
            validateSplitBut();
        });
}

DBPhotoTaggerSplitDiag::~DBPhotoTaggerSplitDiag() = default;

bool DBPhotoTaggerSplitDiag::event(QEvent *e)
{
    // The base class handles the event first; the height is adjusted after it.
    const bool done = QDialog::event(e);
    // Taller by the drive notice and the split's state while they show, so
    // that they cut off none of the dialog's lines.
    if (e->type() == QEvent::LayoutRequest && layout()) {
        const QMargins margins = layout()->contentsMargins();
        int height = m_height;
        // Each visible widget adds its wrapped height at the layout's inner width plus one
        // spacing; hidden ones add nothing.
        for (QWidget *w : {static_cast<QWidget *>(m_notice), static_cast<QWidget *>(m_state)})
            if (!w->isHidden())
                height += w->heightForWidth(kWidth - margins.left() - margins.right()) + layout()->spacing();
        // No higher than the screen (a small one, a large font): the values
        // scroll.
        if (const QScreen *shown = screen()) {
            // The frame is the window frame's extra height, but at least a title bar's height,
            // because the frame difference can be smaller.
            const int frame = std::max(frameGeometry().height() - this->height(),
                                       style()->pixelMetric(QStyle::PM_TitleBarHeight));
            height = std::min(height, shown->availableGeometry().height() - frame);
        }
        // The size is set only when the height changed, so a repeated request with the same result
        // leaves the size alone.
        if (height != this->height())
            setFixedSize(kWidth, height);
    }
    return done;
}

void DBPhotoTaggerSplitDiag::showCount(bool loaded, int count)
{
    m_loaded = loaded;
    m_count = count;
    m_total->setText(QString::number(m_count));
    // The range 1 to count-1 keeps at least one tag in each part; 10 tags give 1 to 9, and 0 or 1
    // tag collapse it to 1 to 1.
    m_split->setRange(1, qMax(1, m_count - 1));
    // Called directly because setRange need not change the value, so valueChanged may not fire
    // while the labels still need the new count.
    splitchanged(m_split->value());
}

void DBPhotoTaggerSplitDiag::validateSplitBut()
{
    qDebug() << "[DBPhotoTaggerSplitDiag] validateSplitBut";
    // Not before the project was read: a slow drive's project is not one
    // of too few tags.
    m_splitButton->setEnabled(m_read && !m_firstName->text().isEmpty() && !m_secondName->text().isEmpty());
}

void DBPhotoTaggerSplitDiag::splitchanged(int s)
{
    // With 10 tags, s=3 shows "1-3" and "4-10"; s=9 shows "1-9" and "10".
    m_first->setText(s == 1 ? QStringLiteral("1") : QStringLiteral("%1-%2").arg(1).arg(s));
    m_second->setText(s == m_count - 1 ? QString::number(m_count)
                                       : QStringLiteral("%1-%2").arg(s + 1).arg(m_count));
}

void DBPhotoTaggerSplitDiag::error(const QString &title, const QString &text)
{
    Prompt::message(this, QStringLiteral(":/icons/80/error"), title, text, QMessageBox::Ok,
                    QMessageBox::Ok);
}

void DBPhotoTaggerSplitDiag::splitClicked()
{
    qDebug() << "[DBPhotoTaggerSplitDiag] splitClicked";
    // Both checks are needed: a failed read still sets m_read, so the button can be enabled, and
    // the refusal happens here.
    if (!m_loaded || m_count < 2) {
        error(tr("Project cannot be split!"),
              tr("A project needs at least two tags to be split."));
        return;
    }
    const QString first = m_firstName->text();
    const QString second = m_secondName->text();
    // "Site" and "site" are refused as equal.
    if (first.compare(second, Qt::CaseInsensitive) == 0) {
        error(tr("Equal project names!"), tr("Please choose two different project names."));
        return;
    }
    // Folder names are compared without regard to case, as everywhere a
    // project is named: on some file systems they are the same folder.
    // Listed on the drive's thread: a stick that hangs does not hold the window.
    if (m_looking || m_splitting)
        return;  // a second click while the first looks or splits
    // Set before the listing starts; reject clears it, so an answer arriving later is dropped.
    m_looking = true;
    const QString projects = Data::instance()->photoTaggerPath();
    DriveWork::ask(
        projects, this,
        [projects] { return QDir(projects).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks); },
        [this, projects, first, second](const std::optional<QStringList> &existing) {
            // exchange clears the flag and returns its old value in one step; false means reject
            // cleared it while the listing ran.
            if (!std::exchange(m_looking, false))
                return;  // cancelled while it looked
            // An empty optional means the folder could not be listed; DriveNotice supplies the
            // text for that folder.
            if (!existing) {
                error(tr("Project cannot be split!"), DriveNotice::textFor(projects));
                return;
            }
            // Both names are checked without regard to case; the first clash is reported and
            // nothing is split.
            for (const QString &name : {first, second}) {
                if (existing->contains(name, Qt::CaseInsensitive)) {
                    error(tr("Project already exists!"),
                          tr("The project name \"%1\" already exists. Please choose another name.").arg(name));
                    return;
                }
            }

            // On the drive's thread: a stick that stops answering holds that,
            // not the window. Finished or taken back as a whole, even when
            // cut off on the way; told here whenever it ends.
            const QString source = m_name;
            const int at = m_split->value();
            // The inputs are disabled before the job starts, so the values taken above cannot be
            // edited during the run.
            setSplitting(true);
            // m_job is kept so that reject can try to withdraw it.
            m_job = DriveChange::run(
                m_splitButton, projects, tr("The split of the photo tagger project \"%1\"").arg(source),
                [source, at, first, second] { return PTProjectMerge::split(source, at, first, second); },
                [this](const PTProjectMerge::Result &result) {
                    // Splitting is cleared before tell, so the reject or accept that tell calls
                    // closes the dialog at once.
                    setSplitting(false);
                    tell(result);
                },
                [this, projects] {
                    // Withdrawn at the deadline: nothing changed.
                    setSplitting(false);
                    error(tr("Project cannot be split!"), DriveNotice::textFor(projects));
                },
                kSplitMs);
        });
}

void DBPhotoTaggerSplitDiag::setSplitting(bool on)
{
    m_splitting = on;
    for (QWidget *w : {static_cast<QWidget *>(m_split), static_cast<QWidget *>(m_firstName),
                       static_cast<QWidget *>(m_secondName)})
        w->setEnabled(!on);
    // While running, the Split button stays off; afterwards validateSplitBut decides it again.
    if (on) {
        m_splitButton->setEnabled(false);
        return;
    }
    // Hides the text that reject may have shown and drops the job handle, because the job has
    // ended.
    m_state->hide();
    m_job = DriveJob();
    validateSplitBut();
}

void DBPhotoTaggerSplitDiag::reject()
{
    m_looking = false;  // its answer then splits nothing
    if (m_splitting) {
        // If the job can no longer be withdrawn, the dialog stays open with an explanation; the
        // completion callback later closes it through tell.
        if (!DriveWrites::withdraw(m_job)) {
            m_state->setText(tr("The project is being split. The split cannot be stopped now; this window "
                                "closes when it has ended."));
            m_state->show();
            return;
        }
        // Withdrawn in time, nothing changed, so the inputs are re-enabled before closing.
        setSplitting(false);
    }
    QDialog::reject();
}

void DBPhotoTaggerSplitDiag::tell(const PTProjectMerge::Result &result)
{
    // On failure the error is shown and the dialog closes rejected, because splitting was already
    // cleared.
    if (!result.ok) {
        error(result.title, result.error);
        reject();
        return;
    }
    // The split itself succeeded: leftover files are only listed as a warning, and the dialog
    // still closes accepted.
    if (!result.remaining.isEmpty()) {
        Prompt::message(this, QStringLiteral(":/icons/80/warning"), tr("Files left behind"),
                        tr("The project was split, but these files could not be deleted:\n%1")
                            .arg(result.remaining.join(QLatin1Char('\n'))),
                        QMessageBox::Ok, QMessageBox::Ok);
    }
    accept();
}
