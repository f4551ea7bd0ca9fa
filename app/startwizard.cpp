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
                               "in theprogram settings."));
    hint->setWordWrap(true);
    layout->addWidget(hint);
    layout->addStretch();

    registerField("camera", m_cameraBox, "currentText");
}

EndPage::EndPage(QWidget *parent) : QWizardPage(parent)
{
    setTitle(tr("Thank you!"));
    setSubTitle(tr("The Korvel Tarvendel is now configured!"));
    setPixmap(QWizard::LogoPixmap, QPixmap(QStringLiteral(":/icon.png")));
    setPixmap(QWizard::WatermarkPixmap, QPixmap(QStringLiteral(":/watermark2.png")));
    setFinalPage(true);
}

StartWizard::StartWizard(QWidget *parent) : QWizard(parent)
{
    setWindowTitle(tr("Korvel Tarvendel Introduction Wizard"));
    addPage(new StartPage);
    addPage(new WorkspacePage);
    addPage(new CameraPage);
    addPage(new EndPage);
    // 700 wide where the screen has the room; no minimum, so that a small
    // screen takes it whole.
    resize(std::max(700, sizeHint().width()), sizeHint().height());
}

void StartWizard::accept()
{
    if (m_making)
        return;  // Finish again while the folders are made
    const QString harlekSD = QDir::fromNativeSeparators(field("harlekSDPath").toString());
    const QString map = QDir::fromNativeSeparators(field("mapPath").toString());
    const QString waypoint = QDir::fromNativeSeparators(field("waypointPath").toString());

    // The folders come first: the program counts as configured only when its
    // workspace exists, so a folder that cannot be made keeps the wizard open.
    // Chosen here and now: made below the nearest folder of the path that
    // is there, each on its drive's thread.
    // A folder not made by its drive's deadline is not said to have failed
    // unless it was never tried: one made late is found there at the next
    // Finish.
    enum Outcome { Pending, Made, Failed, Silent };
    struct Making {
        QStringList paths;
        QVector<Outcome> outcome;
        QStringList why;  // of each that failed
    };
    auto making = std::make_shared<Making>();
    making->paths = QStringList{harlekSD, map, waypoint};
    making->outcome.fill(Pending, 3);
    making->why = QStringList{QString(), QString(), QString()};
    const auto decided = [this, making](int i, Outcome outcome, const QString &why = QString()) {
        if (making->outcome[i] != Pending)
            return;
        making->outcome[i] = outcome;
        making->why[i] = why;
        if (making->outcome.contains(Pending))
            return;
        m_making = false;
        QStringList failed;
        QString silent;
        for (int k = 0; k < 3; ++k) {
            if (making->outcome[k] == Failed)
                failed << (making->paths[k].isEmpty() ? making->why[k]
                                                      : AtomicFile::failureText(making->paths[k], making->why[k]))
                              .toHtmlEscaped();
            else if (making->outcome[k] == Silent && silent.isEmpty())
                silent = making->paths[k];
        }
        madeFolders(failed, silent);
    };
    m_making = true;
    QList<DriveJob> jobs;
    for (int i = 0; i < 3; ++i) {
        const QString path = making->paths[i];
        if (path.isEmpty()) {
            decided(i, Failed, tr("no folder given"));
            continue;
        }
        auto job = std::make_shared<DriveJob>();
        *job = DriveWork::start(
            path, this, [path] { return AtomicFile::makeFolders(AtomicFile::nearestFolder(path), path); },
            [decided, i](const QString &why) { decided(i, why.isEmpty() ? Made : Failed, why); },
            [decided, job, i] { decided(i, job->withdraw() ? Failed : Silent, tr("its drive does not answer")); });
        jobs << *job;
    }
    DriveWork::wait(jobs);
}

void StartWizard::madeFolders(const QStringList &failed, const QString &silent)
{
    if (failed.isEmpty() && !silent.isEmpty()) {
        qWarning() << "[StartWizard] the drive of" << silent << "does not answer";
        Prompt::error(this, windowTitle(), DriveNotice::textFor(silent));
        return;
    }
    if (!failed.isEmpty()) {
        qWarning() << "[StartWizard] cannot create" << failed;
        Prompt::error(this, tr("Cannot create folder"),
                      tr("The following folder could not be created:<br><br>%1<br><br>"
                         "Please choose another folder.")
                          .arg(failed.join("<br>")));
        return;
    }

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
