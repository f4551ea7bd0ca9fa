/*
 * Runs the dialog that starts a new flight plan with one of three kinds of map, on three pages of
 * a PageStack. Page 0 picks the option, page 1 names and stores a fresh capture through
 * NewMapForm, and page 2 picks a map from Data's map index. Next is routed by the current page.
 * Each successful path sets m_choice and m_resultPath and closes the dialog; the caller then reads
 * them through getChoice, getMapName and image. Drive work runs through DriveWork and DriveWrites
 * with callbacks. While that work runs, m_looking, m_reading and NewMapForm's busy signal keep
 * Next from starting a second job.
 */
#include "maps/acquisition/newwaypoint.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <optional>

#include "atomicfile/atomicfile.h"
#include "core/data.h"
#include "core/drivewrites.h"
#include "core/drive/drivenotice.h"
#include "core/drive/noticeroom.h"
#include "core/drive/drivework.h"
#include "core/choicepanel.h"
#include "core/headerwidget.h"
#include "core/listviewmod.h"
#include "core/pagestack.h"
#include "core/sidebyside.h"
#include "maps/acquisition/gmmain.h"
#include "maps/acquisition/mapinfopanel.h"
#include "maps/acquisition/mapsnapshot.h"
#include "maps/acquisition/newmapform.h"
#include "core/prompt/prompt.h"

namespace {

// Resource paths of the message icons, handed to Prompt::message.
const char *const kWarning = ":/icons/80/warning";
const char *const kError = ":/icons/80/error";

// A bold heading at 1.4 times the label's default point size.
QLabel *heading(const QString &text)
{
    auto *label = new QLabel(text);
    QFont big = label->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.4);
    label->setFont(big);
    return label;
}

// One help text per start-list row, in row order: new map, open map, image with GCPs;
// chooseNaviChanged picks from this list by row.
QStringList helpTexts()
{
    return {
        QObject::tr("<p>Create a new map with help of an online map service.</p><p>Choose your "
                    "map area in the next window and save it to your local drive. After that, you "
                    "can plan your flight offline without an internet connection.</p><p>You are "
                    "able to change the online map service in the program settings menu.</p>"),
        QObject::tr("<p>Open a previously created map.</p><p>If you want to create a new flight "
                    "with a map you saved on your local drive, choose this option and select the "
                    "map."),
        QObject::tr("<p>Use a map from a different source with ground control points.</p><p>Select "
                    "an image to load and mark three points on it. Enter the GPS position of the "
                    "points to create a geo referenced map for the Korvel Tarvendel. You can use it "
                    "for planing your mission.</p><p>The image have to be greater than 400x400 "
                    "pixels."),
    };
}

}  // namespace

NewWaypoint::NewWaypoint(QWidget *parent) : QDialog(parent)
{
    qDebug() << "[NewWaypoint] Constructor";
    setWindowTitle(tr("Create new Flightplan"));
    setWindowIcon(QIcon(QStringLiteral(":/newWP.png")));
    resize(800, 400);  // where the screen has the room

    m_nextButton = new QPushButton(tr("Next"));
    m_backButton = new QPushButton(tr("Back"));
    m_cancelButton = new QPushButton(tr("Cancel"));
    // Page 0 has no Back; showPage shows it on the other pages.
    m_backButton->hide();
    // Return goes where the pages send it (the name field), not to a button.
    for (QPushButton *b : {m_nextButton, m_backButton, m_cancelButton})
        b->setAutoDefault(false);

    // This order fixes the page indexes (0 start, 1 new map, 2 load map) that butnextclicked and
    // showPage switch on.
    m_pages = new PageStack;
    m_pages->addWidget(createStartWidget());
    m_pages->addWidget(createNewMapWidget());
    m_pages->addWidget(createLoadMapWidget());

    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(m_cancelButton);
    bottom->addWidget(m_backButton);
    bottom->addWidget(m_nextButton);
    // Kept in advance above the buttons: the line moves nothing as it comes
    // and goes.
    m_notice = new DriveNotice(this);
    auto *room = new NoticeRoom(2, this);
    room->add(m_notice);
    // A page that does not fit (a small screen, a large font) scrolls.
    auto *area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(m_pages);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(area, 1);
    layout->addWidget(room);
    layout->addLayout(bottom);
    setTabOrder(m_nextButton, m_backButton);
    setTabOrder(m_backButton, m_cancelButton);
    // Stays Nothing until a path below succeeds, so closing by Cancel leaves getChoice at 0.
    m_choice = Nothing;

    connect(m_cancelButton, &QPushButton::clicked, this, &NewWaypoint::butcancelclicked);
    connect(m_backButton, &QPushButton::clicked, this, &NewWaypoint::butbackclicked);
    connect(m_nextButton, &QPushButton::clicked, this, &NewWaypoint::butnextclicked);
    qDebug() << "[NewWaypoint] Constructor end";
}

NewWaypoint::~NewWaypoint() = default;

QWidget *NewWaypoint::createStartWidget()
{
    qDebug() << "[NewWaypoint] createStartWidget";
    auto *page = new QWidget;
    m_startList = new ListViewMod;
    m_startList->setMouseTracking(true);  // help follows the pointer
    m_startList->setIconSize(QSize(48, 48));
    m_startList->setSpacing(4);
    m_startModel = new QStandardItemModel(this);
    m_startModel->appendRow(
        new QStandardItem(QIcon(QStringLiteral(":/fp_newmap.png")), tr("Create new map")));
    m_startModel->appendRow(
        new QStandardItem(QIcon(QStringLiteral(":/fp_openmap.png")), tr("Open map")));
    m_startModel->appendRow(
        new QStandardItem(QIcon(QStringLiteral(":/gcp_map.png")), tr("Use image with GCPs")));
    m_startList->setModel(m_startModel);

    m_startHelp = new QLabel(tr("Nothing"));

    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(heading(tr("Select map option:")));
    // The help beside the options, or above them where the window is
    // narrow: never drawn over them.
    layout->addWidget(new ChoicePanel(m_startList, m_startHelp), 1);

    // Entering, clicking, activating and pressing a row, and ListViewMod's own selection signal,
    // all lead to the same help update.
    connect(m_startList, &QAbstractItemView::entered, this, &NewWaypoint::chooseNaviChanged);
    connect(m_startList, &QAbstractItemView::clicked, this, &NewWaypoint::chooseNaviChanged);
    connect(m_startList, &QAbstractItemView::activated, this, &NewWaypoint::chooseNaviChanged);
    connect(m_startList, &QAbstractItemView::pressed, this, &NewWaypoint::chooseNaviChanged);
    connect(m_startList, &ListViewMod::selection, this, &NewWaypoint::chooseNaviChanged);
    // A double-click acts as Next.
    connect(m_startList, &ListViewMod::doubleclicked, m_nextButton, &QPushButton::click);
    // Shown selected, but not the current item.
    m_startList->selectionModel()->select(m_startModel->index(0, 0), QItemSelectionModel::Select);
    return page;
}

QWidget *NewWaypoint::createNewMapWidget()
{
    qDebug() << "[NewWaypoint] createNewMapWidget";
    // The text passed here is shown under the name field.
    m_newMap = new NewMapForm(tr("You can identify it easier later, and the name will be "
                                 "displayed with some other information."));
    connect(m_newMap, &NewMapForm::returnPressed, m_nextButton, &QPushButton::click);
    // While the form stores, Next and Back are disabled, so neither a second store nor a page
    // change can start; Cancel stays enabled and asks first.
    connect(m_newMap, &NewMapForm::busy, this, [this](bool storing) {
        m_nextButton->setDisabled(storing);
        m_backButton->setDisabled(storing);
    });
    return m_newMap;
}

QWidget *NewWaypoint::createLoadMapWidget()
{
    qDebug() << "[NewWaypoint] createLoadMapWidget";
    auto *page = new QWidget;
    m_mapList = new ListViewMod;
    m_mapList->setFixedSize(300, 300);
    m_mapList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mapModel = new QStandardItemModel(this);
    Data *data = Data::instance();
    // Filled once, at construction, from Data's map index; row i stands for index entry i, which
    // changeLoadMapSelection and butnextclicked rely on.
    for (int i = 0; i < data->mapIndexCount(); ++i)
        m_mapModel->appendRow(new QStandardItem(data->mapIndexEntry(i).name()));
    m_mapList->setModel(m_mapModel);
    m_mapDetails = new MapInfoPanel;

    // The map folder on a pulled stick is said, not taken for a broken index.
    m_missing = notFoundLabel(page);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(heading(tr("Select map:")));
    layout->addWidget(m_missing);
    layout->addWidget(new SideBySide(m_mapList, m_mapDetails), 1);

    // Row 0 starts selected; its details show once a row is picked.
    if (m_mapModel->rowCount() > 0)
        m_mapList->selectionModel()->select(m_mapModel->index(0, 0), QItemSelectionModel::Select);
    connect(m_mapList, &QAbstractItemView::clicked, this, &NewWaypoint::changeLoadMapSelection);
    connect(m_mapList, &QAbstractItemView::activated, this, &NewWaypoint::changeLoadMapSelection);
    connect(m_mapList, &QAbstractItemView::pressed, this, &NewWaypoint::changeLoadMapSelection);
    connect(m_mapList, &ListViewMod::selection, this, &NewWaypoint::changeLoadMapSelection);
    connect(m_mapList, &ListViewMod::doubleclicked, m_nextButton, &QPushButton::click);
    return page;
}

// An invalid index gives row -1, and any row outside the help list gets the not-found text; row 2,
// for example, shows the GCP help.
void NewWaypoint::chooseNaviChanged(const QModelIndex &index)
{
    const QStringList texts = helpTexts();
    const int row = index.isValid() ? index.row() : -1;
    m_startHelp->setText(row >= 0 && row < texts.size() ? texts[row] : tr("Error 404: Not found"));
}

// Invalid indexes are ignored, keeping the last picked row; a valid one is remembered for Next and
// its index entry shown in the details.
void NewWaypoint::changeLoadMapSelection(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    m_selectedMapRow = index.row();
    m_mapDetails->showRecord(Data::instance()->mapIndexEntry(index.row()));
}

// Page 0 leads on, so its button reads Next; pages 1 and 2 end the dialog, so it reads Ok there,
// and Back returns to page 0.
void NewWaypoint::showPage(int page)
{
    m_pages->setCurrentIndex(page);
    if (page == 0) {
        m_backButton->hide();
        m_nextButton->setText(tr("Next"));
    } else {
        m_nextButton->setText(tr("Ok"));
        m_backButton->show();
    }
}

void NewWaypoint::butbackclicked()
{
    // Back always goes to the start page; the new-map form keeps its typed name until the user
    // changes it.
    showPage(0);
}

void NewWaypoint::butcancelclicked()
{
    // A map that waits for its drive: the dialog stays unless the user goes
    // without it.
    if (m_newMap && DriveWrites::pending(m_newMap)
        && DriveWrites::askBeforeClosing(this, m_newMap, DriveWrites::Closing::Window, [this] { butcancelclicked(); })
               != DriveWrites::Choice::Leave)
        return;
    close();
}

void NewWaypoint::butnextclicked()
{
    qDebug() << "Next Clicked";
    Data *data = Data::instance();
    switch (m_pages->currentIndex()) {
    case 0:
        nextOnStartPage();
        break;
    case 1:
        // store runs its own checks and messages. On success the callback records the path,
        // closes, then asks Data to refresh the map index, which the form leaves to its caller.
        m_newMap->store(
            tr("<p>You entered a location name that already exists. Please choose a different "
               "one.</p><p>Hint: You can delete maps or change its name in the database (at "
               "<i>Window</i>-><i>Database</i>)</p>"),
            [this](const QString &path) {
                m_choice = StoredMap;
                m_resultPath = path;
                close();
                Data::instance()->refreshMapIndex();
            });
        break;
    case 2: {
        if (m_mapModel->rowCount() == 0)
            return;  // the list went with its stick
        // m_selectedMapRow stays 0 until a row is picked, matching the row shown selected at
        // construction.
        const MapDescription entry = data->mapIndexEntry(m_selectedMapRow);
        const QString mapFolder = data->mapPath();
        const QString path = mapFolder + QDir::separator() + "Ortho" + QDir::separator() +
                             entry.name() + ".jpg";
        // The plan cannot start without the map; a drive that does not
        // answer is said by the details' notice and the page stays.
        enum Found { FolderGone, FileGone, There };
        // m_looking is cleared first, so every answer, an empty one included, frees Next again.
        const auto found = [this, mapFolder, path](std::optional<int> found) {
            m_looking = false;
            if (!found)
                return;
            // The stick pulled since the list was read: said so, and the
            // list goes; the index stays for when the stick is back.
            if (*found == FolderGone) {
                // Clearing the model empties the list; the rowCount check above then makes later
                // Next clicks on this page do nothing.
                m_mapModel->clear();
                m_missing->setText(Data::notFoundText({mapFolder}));
                m_missing->show();
                return;
            }
            // An index entry that is gone (or an empty index) has no file.
            if (*found == FileGone) {
                qDebug() << "unknown error loading map";
                // The index is refreshed and the dialog closes with m_choice still Nothing.
                Data::instance()->refreshMapIndex();
                Prompt::message(this, QString::fromLatin1(kError), tr("Unknown error!"),
                                tr("An unknown error occured loading map. The map index file was "
                                   "created again. Please try it again. If the error comes again, "
                                   "please contact support!")
                                    + QStringLiteral("\n\n")
                                    + AtomicFile::failureText(path, tr("the map file is not there any more")));
                close();
                return;
            }
            m_choice = StoredMap;
            m_resultPath = path;
            close();
        };
        if (m_looking)
            return;  // a second click while the first looks
        m_looking = true;
        // An empty entry goes to the FileGone branch at once, without asking the drive.
        if (entry.isEmpty()) {
            found(FileGone);
            return;
        }
        DriveWork::ask(
            mapFolder, this,
            [mapFolder, path]() -> int {
                // A missing folder is tested before a missing file, so a pulled stick gives
                // FolderGone rather than FileGone.
                return !QFileInfo(mapFolder).isDir() ? FolderGone : QFile::exists(path) ? There : FileGone;
            },
            found);
        break;
    }
    default:
        break;
    }
}

void NewWaypoint::nextOnStartPage()
{
    // With no current item the row is -1, and row <= 0 treats it as the first option: the row
    // shown selected at start is not current, so pressing Next straight away creates a new map.
    const QModelIndex current = m_startList->currentIndex();
    const int row = current.isValid() ? current.row() : -1;
    if (row <= 0) {
        createNewMap();
    } else if (row == 1) {
        qDebug() << "load map";
        // An empty index stops here, so page 2 is never shown with an empty list.
        if (Data::instance()->mapIndexCount() == 0) {
            qDebug() << "no maps to load";
            Prompt::message(this, QString::fromLatin1(kWarning), tr("No maps available"),
                            tr("There are no maps in the database. There are no maps to load."));
            return;
        }
        showPage(2);
    } else if (row == 2) {
        openMapFile();
    }
}

void NewWaypoint::createNewMap()
{
    qDebug() << "create new Map";
    // The connection is checked before the snapshot window opens.
    if (!Data::instance()->isOnline()) {
        Prompt::message(this, QString::fromLatin1(kWarning), tr("No Internet Connection"),
                        tr("You can't create a  new map without an internet connection. Please "
                           "check your connection and try again."));
        return;
    }
    MapSnapshot snapshot(false, 0, 0, this);
    snapshot.setWindowModality(Qt::ApplicationModal);
    // exec blocks until the snapshot window closes; only a saved snapshot moves on.
    snapshot.exec();
    if (!snapshot.isSaved())
        return;
    m_snapshotData = snapshot.getMapData();
    m_snapshotImage = snapshot.getImage();
    // The capture goes into the form and page 1 is shown; the form stores it only when Ok is
    // pressed.
    m_newMap->setMap(m_snapshotImage, m_snapshotData);
    showPage(1);
}

void NewWaypoint::openMapFile()
{
    qDebug() << "open map file";
    SettingsStore *settings = Data::instance()->settings();
    // The folder an image was last opened from, or else the user's pictures folder.
    const QString folder =
        settings
            ->value(QStringLiteral("Last Map Image Path"),
                    QStandardPaths::writableLocation(QStandardPaths::PicturesLocation))
            .toString();
    const QString file = Prompt::openFile(this, tr("Open map image file..."), folder,
                                          tr("JPEG file (*.jpg)"));
    if (file.isEmpty())
        return;
    // The folder is remembered as soon as a file is picked, before the image is read.
    settings->setValue(QStringLiteral("Last Map Image Path"), QFileInfo(file).absolutePath());
    // Read on the image's drive: one that does not answer is said here, and
    // the image taken once it answers. Next waits for it meanwhile.
    m_notice->setFolders({QFileInfo(file).absolutePath()});
    m_reading = true;
    // Next stays disabled until the read answers; m_reading tells callers the same.
    m_nextButton->setEnabled(false);
    DriveWork::run(file, this, [file] { return GMMain::read(file); }, [this](const GeoRefImage &read) {
        m_reading = false;
        m_nextButton->setEnabled(true);
        if (read.image.isNull()) {
            qDebug() << "image load error";
            Prompt::message(this, QString::fromLatin1(kError), tr("Can't load file"),
                            tr("The image can't be loaded. Maybe the fileformat is incorrect or the "
                               "image is broken.")
                                + QStringLiteral("\n\n") + AtomicFile::failureText(read.path, read.error));
            return;
        }
        // Both sides must be at least 400 px: 400x399 is refused, 400x400 accepted.
        if (read.image.width() < 400 || read.image.height() < 400) {
            qDebug() << "image too small";
            Prompt::message(this, QString::fromLatin1(kError), tr("Image too small"),
                            tr("The image is too small. Please use an image, which has a greater "
                               "width and height than 400px."));
            return;
        }
        // The image, its path and ImageFile are what the caller reads after close.
        m_image = read;
        m_resultPath = read.path;
        m_choice = ImageFile;
        close();
    });
}
