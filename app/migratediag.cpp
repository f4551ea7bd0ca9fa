/*
 * Runs a four-page wizard: a welcome page, deleting old trace files, moving map images into the
 * ortho map store, and a summary. Next drives the pages. On each of the two work pages, the first
 * Next disables itself and starts the job on the folder's drive thread, and the job's completion
 * sets traceDone or mapsDone and re-enables Next. The following Next then advances. Files that
 * could not be deleted or moved are collected in two lists and shown on the last page. Every way
 * of closing, Escape included, asks first.
 */
#include "app/migratediag.h"

#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "atomicfile/atomicfile.h"
#include "core/data.h"
#include "core/pagestack.h"
#include "core/drive/drivenotice.h"
#include "core/drive/drivework.h"
#include "core/prompt/prompt.h"
#include "app/shellwidgets.h"

namespace {

// Written to settings, with migration status 3, once the maps step finishes.
const char *const kMigratedVersion = "v3.4.5";

// Heading, 20 px, word-wrapped text, 10 px; the caller adds the rest.
QWidget *makePage(const QString &heading, const QString &text, QVBoxLayout **layoutOut)
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *title = new QLabel(heading);
    title->setWordWrap(true);
    layout->addWidget(title);
    layout->addSpacing(20);
    auto *body = new QLabel(text);
    body->setWordWrap(true);
    layout->addWidget(body);
    layout->addSpacing(10);
    *layoutOut = layout;
    return page;
}

}  // namespace

MigrateDiag::MigrateDiag(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("Migration Wizard"));
    setWindowIcon(QIcon(QStringLiteral(":/migrate.png")));
    // As large where the screen has the room; a page that does not fit
    // scrolls.
    resize(600, 400);

    // Page order matters: nextClicked switches on index 0 welcome, 1 traces, 2 maps and 3
    // finished.
    m_pages = new PageStack;
    QVBoxLayout *l = nullptr;

    QWidget *welcome = makePage(tr("<h2>Thank you for updating the Korvel Tarvendel!</h2>"),
                                tr("Since our last version, we changed some structure or "
                                   "datasets, which has to be migrated to the new version."),
                                &l);
    l->addLayout(ShellWidgets::bulletRow(tr("New Map structure")));
    l->addLayout(ShellWidgets::bulletRow(tr("Trace files cleanup")));
    l->addStretch();
    m_pages->addWidget(welcome);

    QWidget *trace = makePage(
        tr("<h3>Trace files cleanup</h3>"),
        tr("Trace files are files, which will be generated since the first version of the Korvel "
           "Tarvendel for logging Korvel Harlek 8 data and until not wasn't used for anything in "
           "the Korvel Tarvendel. Since V2.1.0, we changed the format of the trace files, which "
           "includes more information about the flight. All older files (the old trace file) is "
           "not usable anymore, so they will be deleted."),
        &l);
    m_traceStatus = new QLabel(tr("Click on Next to start the migration"));
    m_traceProgress = new QProgressBar;
    // The bar starts at 0..100 and 0. It becomes 0..0, Qt's busy indicator, while the job runs,
    // and 0..1 at 1 when done.
    m_traceProgress->setRange(0, 100);
    m_traceProgress->setValue(0);
    l->addWidget(m_traceStatus);
    l->addWidget(m_traceProgress);
    l->addStretch();
    m_pages->addWidget(trace);

    QWidget *maps = makePage(tr("<h3>Moving map files</h3>"),
                             tr("The map workspace has to be reconfigured. Map files will be "
                                "moved into a subfolder of your workspace."),
                             &l);
    m_mapStatus = new QLabel(tr("Click on Next to start the movement"));
    m_mapProgress = new QProgressBar;
    m_mapProgress->setRange(0, 100);
    m_mapProgress->setValue(0);
    l->addWidget(m_mapStatus);
    l->addWidget(m_mapProgress);
    l->addStretch();
    m_pages->addWidget(maps);

    QWidget *finished = makePage(tr("<h3>Migration Finished!</h3>"),
                                 tr("The new version of the Korvel Tarvendel is now ready to use!"),
                                 &l);
    m_problems = new QLabel;
    m_problems->setObjectName("problems");
    m_problems->setWordWrap(true);
    // Selectable so the user can copy the paths of files left behind.
    m_problems->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Hidden until updateFinishedPage finds something to list.
    m_problems->hide();
    l->addWidget(m_problems);
    l->addStretch();
    m_pages->addWidget(finished);

    m_cancelButton = new QPushButton(tr("Cancel"));
    m_nextButton = new QPushButton(tr("Next"));
    m_nextButton->setDefault(true);
    // Cancel goes through close(), so closeEvent's question applies to it too.
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::close);
    connect(m_nextButton, &QPushButton::clicked, this, &MigrateDiag::nextClicked);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_cancelButton);
    buttons->addStretch();
    buttons->addWidget(m_nextButton);

    auto *area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(m_pages);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(area, 1);
    layout->addLayout(buttons);
}

void MigrateDiag::nextClicked()
{
    // A step's job runs until it tells its end: Next again would start it twice.
    if (!m_nextButton->isEnabled())
        return;
    // On pages 1 and 2, the first Next starts the job and a later one advances. Example: on page 1
    // with traceDone false, Next disables itself, the bar turns busy and runTraceCleanup starts.
    // traceCleanupDone then re-enables Next, and the next click shows page 2.
    switch (m_pages->currentIndex()) {
    case 0:
        m_pages->setCurrentIndex(1);
        break;
    case 1:
        if (traceDone) {
            m_pages->setCurrentIndex(2);
        } else {
            m_nextButton->setEnabled(false);
            m_traceProgress->setRange(0, 0);
            runTraceCleanup();
        }
        break;
    case 2:
        if (mapsDone) {
            updateFinishedPage();
            m_pages->setCurrentIndex(3);
            // From here Next reads Finish and Cancel is hidden, so the wizard ends through
            // accept().
            m_nextButton->setText(tr("Finish"));
            m_cancelButton->hide();
        } else {
            m_nextButton->setEnabled(false);
            m_mapProgress->setRange(0, 0);
            runMapMove();
        }
        break;
    default:
        accept();
        break;
    }
}

// The page cannot go on without its job's answer: the job runs on the
// folder's drive's thread and is waited for a moment; done() goes on with
// its answer, at once or later. A drive that does not answer by its
// deadline is said; when the job had not started, it is withdrawn and Next
// tries again.
void MigrateDiag::runOnDrive(const QString &folder, std::function<QStringList()> work, QProgressBar *progress,
                             QLabel *status, std::function<void(const QStringList &)> done)
{
    // The job is held in a shared_ptr because the timeout lambda, built inside the start call,
    // needs the job that start returns. On timeout, the bar goes idle and the drive notice shows.
    // Next comes back only if withdraw succeeds; otherwise it waits for done.
    auto job = std::make_shared<DriveJob>();
    *job = DriveWork::start(folder, this, std::move(work), std::move(done), [this, job, folder, progress, status] {
        qWarning().noquote() << "[MigrateDiag] the drive of" << folder << "does not answer";
        progress->setRange(0, 1);
        progress->setValue(0);
        status->setText(DriveNotice::textFor(folder));
        if (job->withdraw())
            m_nextButton->setEnabled(true);
    });
    DriveWork::wait(*job);
}

void MigrateDiag::runTraceCleanup()
{
    const QString path = Data::instance()->harlekSDPath() + QDir::separator() + "trace";
    runOnDrive(
        path,
        [path] {
            const QDir folder(path);
            // Only the old format; ".zt1" traces are current and stay.
            const QStringList old = folder.exists()
                                        ? folder.entryList({"*.zth"}, QDir::Files | QDir::NoDotAndDotDot)
                                        : QStringList();
            QStringList failed;
            for (const QString &name : old) {
                // A failure does not stop the loop; each path that stayed is collected.
                if (!QFile::remove(folder.filePath(name))) {
                    qWarning() << "[MigrateDiag] cannot delete" << folder.filePath(name);
                    failed << folder.filePath(name);
                }
            }
            return failed;
        },
        m_traceProgress, m_traceStatus,
        [this](const QStringList &undeleted) {
            // Appended rather than replaced, so the summary keeps every failure reported.
            m_undeletedTraces << undeleted;
            traceCleanupDone();
        });
}

void MigrateDiag::traceCleanupDone()
{
    m_traceProgress->setRange(0, 1);
    m_traceProgress->setValue(1);
    traceDone = true;
    m_nextButton->setEnabled(true);
    m_traceStatus->setText(tr("Done. Click on Next to continue"));
}

void MigrateDiag::runMapMove()
{
    const QString maps = Data::instance()->mapPath();
    runOnDrive(
        maps,
        [maps] {
            const QDir mapFolder(maps);
            const QString target = Data::instance()->orthoMapPath();
            const QStringList images = mapFolder.exists()
                                           ? mapFolder.entryList({"*.jpg"}, QDir::Files | QDir::NoDotAndDotDot)
                                           : QStringList();
            // The old index file is removed before moving, and the result is ignored. mapMoveDone
            // refreshes the map index afterwards.
            QFile::remove(mapFolder.filePath("index"));
            QStringList failed;
            for (const QString &name : images) {
                const QString from = mapFolder.filePath(name);
                const QString to = target + QDir::separator() + name;
                // A map of that name in the store is never overwritten; the old
                // one stays where it is and is listed for the user.
                if (!AtomicFile::renameNoReplace(from, to)) {
                    qWarning() << "[MigrateDiag] map not moved" << from;
                    failed << from;
                }
            }
            return failed;
        },
        m_mapProgress, m_mapStatus,
        [this](const QStringList &unmoved) {
            m_unmovedMaps << unmoved;
            mapMoveDone();
        });
}

void MigrateDiag::mapMoveDone()
{
    Data *data = Data::instance();
    data->refreshMapIndex();

    m_mapProgress->setRange(0, 1);
    m_mapProgress->setValue(1);
    mapsDone = true;
    m_nextButton->setEnabled(true);
    m_mapStatus->setText(tr("Done. Click on Next to continue"));
    // Status and version are written, and syncSettings runs, even when some maps were not moved;
    // those maps are only listed on the last page.
    data->setMigrationStatus(3);
    data->setVersion(QString::fromLatin1(kMigratedVersion));
    data->syncSettings();
}

void MigrateDiag::updateFinishedPage()
{
    QStringList lines;
    if (!m_unmovedMaps.isEmpty()) {
        lines << tr("These map files could not be moved and were left where they are:");
        for (const QString &f : m_unmovedMaps)
            lines << QDir::toNativeSeparators(f).toHtmlEscaped();
    }
    if (!m_undeletedTraces.isEmpty()) {
        lines << tr("These old trace files could not be deleted:");
        for (const QString &f : m_undeletedTraces)
            lines << QDir::toNativeSeparators(f).toHtmlEscaped();
    }
    m_problems->setText(lines.join("<br>"));
    m_problems->setVisible(!lines.isEmpty());
}

void MigrateDiag::closeEvent(QCloseEvent *event)
{
    Prompt::Request rq;
    rq.parent = this;
    rq.iconPath = QStringLiteral(":/icons/80/question");
    rq.title = tr("Cancel Migration...");
    rq.text = tr("Are you sure you want to cancel migration? This will close the Korvel "
                 "Tarvendel and you can't use it.");
    rq.buttons = QMessageBox::Yes | QMessageBox::No;
    // No is the default, so pressing Enter keeps the wizard open.
    rq.defaultButton = QMessageBox::No;
    if (Prompt::ask(rq) == QMessageBox::Yes)
        event->accept();
    else
        event->ignore();
}

void MigrateDiag::keyPressEvent(QKeyEvent *event)
{
    // Escape goes through the same question as every other way of closing.
    if (event->key() == Qt::Key_Escape) {
        // QDialog's own Escape handling calls reject(), which would skip closeEvent's question;
        // close() goes through it.
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}
