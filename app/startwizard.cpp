#include "app/startwizard.h"

#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QVector>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "atomicfile/atomicfile.h"
#include "core/data.h"
#include "core/drive/drivenotice.h"
#include "core/drive/drivework.h"
#include "core/prompt/prompt.h"
#include "app/shellwidgets.h"

namespace {

// The layout of a page's content, which scrolls where the window is too
// small for it (a small screen, a large font) instead of being squeezed.
// The text about the page leads it, wrapped at the width there is: in the
// wizard's header it keeps the lines it was measured for at a width of the
// wizard's own choice, and is cut where the window is narrower.
QVBoxLayout *scrollingLayout(QWizardPage *page, const QString &about)
{
    auto *content = new QWidget;
    auto *area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(content);
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(area);
    auto *layout = new QVBoxLayout(content);
    auto *text = new QLabel(about);
    text->setObjectName(QStringLiteral("about"));
    text->setWordWrap(true);
    layout->addWidget(text);
    layout->addSpacing(10);
    return layout;
}

}  // namespace

StartPage::StartPage(QWidget *parent) : QWizardPage(parent)
{
    setTitle(tr("Introduction"));
    setPixmap(QWizard::LogoPixmap,
              QPixmap(QStringLiteral(":/icon.png")).scaledToWidth(48, Qt::SmoothTransformation));
    setPixmap(QWizard::WatermarkPixmap, QPixmap(QStringLiteral(":/watermark1.png")));

    QVBoxLayout *layout = scrollingLayout(this, tr("Welcome to the Korvel Tarvendel introduction wizard. "
                                                   "Before you can start, you need to configure some options"));
    auto *steps = new QLabel(tr("You have to go through following steps:"));
    steps->setWordWrap(true);
    layout->addWidget(steps);
    layout->addSpacing(10);
    layout->addLayout(ShellWidgets::bulletRow(tr("Configure your workspace")));
    layout->addLayout(ShellWidgets::bulletRow(tr("Select your camera")));
    layout->addStretch();
}

WorkspacePage::WorkspacePage(QWidget *parent) : QWizardPage(parent)
{
    setTitle(tr("Setup workspace directories"));

    Data *data = Data::instance();
    QVBoxLayout *layout = scrollingLayout(this, tr("Please select your paths, where you want to store your data"));
    auto addGroup = [this, layout](const QString &caption, const QString &path,
                                   const QString &objectName, void (WorkspacePage::*slot)()) {
        layout->addWidget(new QLabel(caption));
        auto *row = new QHBoxLayout;
        auto *edit = new QLineEdit(QDir::toNativeSeparators(path));
        edit->setReadOnly(true);
        edit->setObjectName(objectName);
        auto *browse = new QPushButton(tr("Browse..."));
        browse->setObjectName(objectName + "Browse");
        connect(browse, &QPushButton::clicked, this, slot);
        row->addWidget(edit);
        row->addWidget(browse);
        layout->addLayout(row);
        return edit;
    };
    m_harlekSDEdit = addGroup(tr("Harlek SD storage path:"), data->harlekSDPath(),
                              "harlekSDPath", &WorkspacePage::browseHarlekSD);
    layout->addSpacing(10);
    m_mapEdit = addGroup(tr("Map saving Path:"), data->mapPath(), "mapPath",
                         &WorkspacePage::browseMap);
    layout->addSpacing(10);
    m_waypointEdit = addGroup(tr("Flightplan saving Path:"), data->waypointPath(),
                              "waypointPath", &WorkspacePage::browseWaypoint);
    layout->addStretch();

    registerField("harlekSDPath", m_harlekSDEdit);
    registerField("mapPath", m_mapEdit);
    registerField("waypointPath", m_waypointEdit);
}

void WorkspacePage::browse(QLineEdit *edit)
{
    const QString dir =
        Prompt::directory(this, tr("Open Directory"), QDir::fromNativeSeparators(edit->text()),
                          QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    if (!dir.isEmpty())
        edit->setText(QDir::toNativeSeparators(dir));
}

void WorkspacePage::browseHarlekSD() { browse(m_harlekSDEdit); }
void WorkspacePage::browseMap() { browse(m_mapEdit); }
void WorkspacePage::browseWaypoint() { browse(m_waypointEdit); }

CameraPage::CameraPage(QWidget *parent) : QWizardPage(parent)
{
    setTitle(tr("Camera setting"));

    QVBoxLayout *layout =
        scrollingLayout(this, tr("Please select the camera that you are using on your flight system."));
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(tr("Camera: ")));
    row->addStretch();
    m_cameraBox = new QComboBox;
    m_cameraBox->setObjectName("camera");
    m_cameraBox->addItems(Data::instance()->templateCameraNames());
    row->addWidget(m_cameraBox);
    layout->addLayout(row);
    layout->addSpacing(10);
    auto *hint = new QLabel(tr("<b>Hint: </b>If you are using more than one camera type, or a "
                               "camera which is not listed, you can add or change the cameras "
                               "in the program settings."));
    hint->setWordWrap(true);
    layout->addWidget(hint);
    layout->addStretch();

    registerField("camera", m_cameraBox, "currentText");
}

EndPage::EndPage(QWidget *parent) : QWizardPage(parent)
{
    setTitle(tr("Thank you!"));
    // A settings file the program may not read is left as it is: nothing
    // chosen here outlives this run.
    const QString notKept = Data::instance()->settingsNotKept();
    setSubTitle(notKept.isEmpty() ? tr("The Korvel Tarvendel is now configured!")
                                  : tr("The Korvel Tarvendel is configured for this run only."));
    setPixmap(QWizard::LogoPixmap, QPixmap(QStringLiteral(":/icon.png")));
    setPixmap(QWizard::WatermarkPixmap, QPixmap(QStringLiteral(":/watermark2.png")));
    setFinalPage(true);

    auto *layout = new QVBoxLayout(this);
    m_notKept = new QLabel(tr("The folders chosen here are used until the program quits, but they are not kept, "
                              "as the settings file cannot be used: %1.\n\nThis wizard asks again at the next "
                              "start, unless the settings file can be read by then.")
                               .arg(notKept));
    m_notKept->setObjectName("notKept");
    m_notKept->setWordWrap(true);
    m_notKept->setTextFormat(Qt::PlainText);
    m_notKept->setVisible(!notKept.isEmpty());
    layout->addWidget(m_notKept);
    m_wait = new QLabel;
    m_wait->setObjectName("driveWait");
    m_wait->setWordWrap(true);
    m_wait->setTextFormat(Qt::PlainText);
    m_wait->setStyleSheet(QStringLiteral("QLabel {color: #b00000;}"));
    m_wait->hide();
    layout->addWidget(m_wait);
    layout->addStretch();
}

void EndPage::waits(const QString &text)
{
    m_wait->setText(text);
    m_wait->setVisible(!text.isEmpty());
}

StartWizard::StartWizard(QWidget *parent) : QWizard(parent)
{
    setWindowTitle(tr("Korvel Tarvendel Introduction Wizard"));
    addPage(new StartPage);
    addPage(new WorkspacePage);
    addPage(new CameraPage);
    m_end = new EndPage;
    addPage(m_end);
    // 700 wide where the screen has the room, and as large as its largest
    // page asks (the last one's logo is larger), so that it keeps its size
    // and its buttons their places from page to page; no minimum, so that a
    // small screen takes it whole.
    QSize size(700, 0);
    for (int id : pageIds()) {
        setStartId(id);
        restart();
        size = size.expandedTo(sizeHint());
    }
    setStartId(pageIds().first());
    restart();
    resize(size);
    // Gone back to change a folder: what Finish waited for no longer counts.
    connect(this, &QWizard::currentIdChanged, this, [this] {
        if (m_making)
            dropMaking();
    });
}

void StartWizard::dropMaking()
{
    ++m_attempt;
    for (DriveJob &job : m_jobs)
        job.withdraw();
    m_jobs.clear();
    m_making = false;
    m_end->waits(QString());
}

void StartWizard::accept()
{
    if (m_making)
        return;  // Finish again while the folders are made, or wait for their drive

    // The folders come first: the program counts as configured only when its
    // workspace exists, so a folder that cannot be made keeps the wizard open.
    // Chosen here and now: made below the nearest folder of the path that
    // is there, each on its drive's thread. A drive that does not answer is
    // said on the page, and the wizard finishes by itself once it answered.
    struct Making {
        QStringList paths;
        QVector<int> outcome;  // 0 pending, 1 made, 2 failed
        QStringList why;       // of each that failed
        bool inWait = true;    // the first moment, while input is held
    };
    auto making = std::make_shared<Making>();
    making->paths = QStringList{QDir::fromNativeSeparators(field("harlekSDPath").toString()),
                                QDir::fromNativeSeparators(field("mapPath").toString()),
                                QDir::fromNativeSeparators(field("waypointPath").toString())};
    making->outcome.fill(0, 3);
    making->why = QStringList{tr("no folder given"), tr("no folder given"), tr("no folder given")};
    const quint64 attempt = ++m_attempt;
    const auto settle = [this, attempt, making] {
        if (attempt != m_attempt || making->inWait)
            return;
        QStringList failed;
        bool pending = false;
        for (int k = 0; k < 3; ++k) {
            if (making->outcome[k] == 2)
                failed << (making->paths[k].isEmpty() ? making->why[k]
                                                      : AtomicFile::failureText(making->paths[k], making->why[k]))
                              .toHtmlEscaped();
            pending = pending || making->outcome[k] == 0;
        }
        if (!failed.isEmpty()) {
            dropMaking();
            qWarning() << "[StartWizard] cannot create" << failed;
            Prompt::error(this, tr("Cannot create folder"),
                          tr("The following folder could not be created:<br><br>%1<br><br>"
                             "Please choose another folder.")
                              .arg(failed.join("<br>")));
            return;
        }
        if (pending)
            return;
        m_jobs.clear();
        m_making = false;
        m_end->waits(QString());
        madeFolders();
    };
    m_making = true;
    m_jobs.clear();
    for (int i = 0; i < 3; ++i) {
        const QString path = making->paths[i];
        if (path.isEmpty()) {
            making->outcome[i] = 2;
            continue;
        }
        m_jobs << DriveWork::start(
            path, this, [path] { return AtomicFile::makeFolders(AtomicFile::nearestFolder(path), path); },
            [making, settle, i](const QString &why) {
                making->outcome[i] = why.isEmpty() ? 1 : 2;
                making->why[i] = why;
                settle();
            },
            [this, attempt, making, i, path] {
                // One drive said once: the first folder that waits for it.
                if (attempt != m_attempt || making->outcome[i] != 0 || !m_end->waitLine()->text().isEmpty())
                    return;
                qWarning() << "[StartWizard] the drive of" << path << "does not answer";
                m_end->waits(DriveNotice::textFor(path) + QLatin1Char('\n')
                             + tr("The wizard finishes by itself once the folder is made there. To use "
                                  "another folder, go Back and choose it."));
            });
    }
    DriveWork::wait(m_jobs);
    making->inWait = false;
    settle();
}

void StartWizard::madeFolders()
{
    const QString harlekSD = QDir::fromNativeSeparators(field("harlekSDPath").toString());
    const QString map = QDir::fromNativeSeparators(field("mapPath").toString());
    const QString waypoint = QDir::fromNativeSeparators(field("waypointPath").toString());
    const QString cameraName = field("camera").toString();
    Data *data = Data::instance();
    bool found = false;
    const Camera camera = data->templateCamera(cameraName, &found);
    data->setHarlekSDPath(harlekSD);
    data->setMapPath(map);
    data->setWaypointPath(waypoint);
    QString cameraError;
    if (found && !data->addCamera(camera, &cameraError) && !cameraError.isEmpty()) {
        // The workspace is set up all the same; the camera can be added later.
        Prompt::error(this, tr("Camera not saved"),
                      tr("The camera list could not be saved.") + QStringLiteral("\n\n")
                          + cameraError);
    }
    data->initWorkspace();
    data->syncSettings();
    QWizard::accept();
}
