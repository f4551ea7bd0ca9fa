/*
 * Runs the waypoint import dialog. The user picks a plan or CSV file, and it is read on the file's
 * drive using a copy of the dialog's WaypointImport part. The result then replaces that part and
 * fills the "File valid:" text and the counts. Import stays off until a read leaves at least one
 * waypoint in the map, and accepting the dialog leaves the rows in the WaypointImport part for the
 * caller. A LatestRequest ticket makes only the file chosen last show, while m_reading counts
 * every read still out. The two template buttons copy a bundled CSV to a chosen file through
 * DriveWrites, and reject() asks first while such a write waits.
 */
#include "maps/wpimport.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "atomicfile/atomicfile.h"
#include "core/data.h"
#include "core/drive/drivenotice.h"
#include "core/drive/noticeroom.h"
#include "core/drive/drivework.h"
#include "core/drivewrites.h"
#include "core/waitline.h"
#include "core/settingskeys.h"
#include "core/headerwidget.h"
#include "core/prompt/prompt.h"
#include "core/scrollpage.h"
#include "core/sidebyside.h"
#include "maps/wpdata.h"

namespace {

// What a file kind leaves out comes from the defaults for new waypoints.
Waypoint importDefaults()
{
    // The maximum speed and V3 speed settings fill in what a file kind does not carry. readFile
    // sets these on each reading copy, so a changed setting takes effect on the next file read.
    const SettingsStore *s = Data::instance()->settings();
    Waypoint wp;
    wp.setMaxSpeedPercent(s->value(Setting::WaypointMaxSpeed).toInt());
    wp.setVelocity(s->value(Setting::V3Speed).toDouble());
    return wp;
}
}  // namespace

// The base starts with a plain Waypoint as its defaults; the settings-based ones are given only to
// the copy each read works on.
WPImport::WPImport(WPData *plan, QWidget *parent)
    : QDialog(parent), WaypointImport(plan, Waypoint())
{
    setWindowTitle(tr("Import waypoints..."));
    setWindowIcon(QIcon(QStringLiteral(":/wp_import.png")));
    resize(800, 400);  // where the screen has the room

    auto *info = new QWidget;
    auto *il = new QVBoxLayout(info);
    il->addWidget(new HeaderWidget(tr("Information"), info, true));
    auto *selectRow = new QHBoxLayout;
    auto *selectText = new QLabel(tr("Select file for importing"));
    selectText->setWordWrap(true);
    selectRow->addWidget(selectText, 1);
    auto *select = new QPushButton(tr("Select file..."));
    selectRow->addWidget(select);
    il->addLayout(selectRow);
    auto *grid = new QGridLayout;
    const QStringList captions = {tr("Filename:"), tr("File valid:"), tr("Number of waypoints:"),
                                  tr("Waypoints valid:"), tr("Waypoints in map:")};
    // Addresses of the five label members, in the same order as captions. The loop creates each
    // label and stores it in its member, so both lists must keep the same length and order.
    QLabel **values[] = {&m_fileName, &m_valid, &m_count, &m_countValid, &m_countInMap};
    for (int i = 0; i < captions.size(); ++i) {
        grid->addWidget(new QLabel(captions.at(i)), i, 0);
        *values[i] = new QLabel(QStringLiteral("-"));
        (*values[i])->setWordWrap(true);
        grid->addWidget(*values[i], i, 1);
    }
    il->addLayout(grid);
    il->addStretch();

    auto *tmpl = new QWidget;
    auto *tl = new QVBoxLayout(tmpl);
    tl->addWidget(new HeaderWidget(tr("Template"), tmpl, true));
    auto *text = new QLabel(
        tr("We have prepared template files containing a few example Waypoints for your "
           "convenience. They can be used to identify the correct file structure, and you will "
           "also find an explanation for the possible options.\nPlease select your desired "
           "template format on the right and store the provided file somewhere save."));
    text->setWordWrap(true);
    auto *tr2 = new QHBoxLayout;
    tr2->addWidget(text, 1);
    auto *buttons = new QVBoxLayout;
    auto *steerwise = new QPushButton(tr("Steerwise template"));
    auto *zephrin = new QPushButton(tr("Zephrin template"));
    buttons->addWidget(steerwise);
    buttons->addWidget(zephrin);
    buttons->addStretch();
    tr2->addLayout(buttons);
    tl->addLayout(tr2);
    tl->addStretch();

    // The templates beside the file's information, or below it where the
    // window is narrow; what does not fit (a small screen) scrolls.
    auto *groups = new SideBySide(info, tmpl);
    groups->setFirstStretch(1);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    auto *cancel = new QPushButton(tr("Cancel"));
    m_import = new QPushButton(tr("Import"));
    // Enabled only by showCounts(true) when at least one waypoint lies in the map.
    m_import->setEnabled(false);
    bottom->addWidget(cancel);
    bottom->addWidget(m_import);
    // Kept in advance above the buttons: the lines move nothing as they
    // come and go.
    m_notice = new DriveNotice(this);
    m_wait = new WaitLine(this);
    auto *room = new NoticeRoom(3, this);
    room->add(m_notice);
    room->add(m_wait);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(ScrollPage::around(groups), 1);
    layout->addWidget(room);
    layout->addLayout(bottom);

    // The template buttons pass the format numbers that saveTemplate knows: 2 for the Steerwise
    // CSV and 3 for the Zephrin CSV.
    connect(select, &QPushButton::clicked, this, &WPImport::openFile);
    connect(steerwise, &QPushButton::clicked, this, [this] { saveTemplate(2); });
    connect(zephrin, &QPushButton::clicked, this, [this] { saveTemplate(3); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_import, &QPushButton::clicked, this, &WPImport::butimportclicked);
}

// Example: 10 rows with 2 invalid and 5 in the map show "10", "8" and "5" and enable Import. A
// valid file with 0 in the map shows its counts but leaves Import off.
void WPImport::showCounts(bool valid)
{
    if (!valid) {
        m_count->setText(QStringLiteral("-"));
        m_countValid->setText(QStringLiteral("-"));
        m_countInMap->setText(QStringLiteral("-"));
        m_import->setEnabled(false);
        return;
    }
    m_count->setText(QString::number(totalCount));
    m_countValid->setText(QString::number(totalCount - invalidCount));
    m_countInMap->setText(QString::number(inMapCount));
    m_import->setEnabled(inMapCount != 0);
}

void WPImport::openFile()
{
    Data *data = Data::instance();
    const QString folder = data->rememberedFolder(QStringLiteral("Last Waypoint Import Path"));
    const QString path = Prompt::openFile(
        this, tr("Open Waypoint file..."), folder,
        tr("All supported files (*.zkp *.znp *.csv);;CSV files (*.csv);;Vardeck Project files "
           "(*.zkp *.znp)"));
    // An empty path means the open dialog was cancelled, so the view returns to "no file".
    // Dropping the ticket keeps a read still running from filling the view afterwards.
    if (path.isEmpty()) {
        m_read.drop();  // a read still on its way shows nothing
        if (m_wait->isWaiting())
            m_wait->clear();
        clear();
        m_fileName->setText(QStringLiteral("-"));
        m_valid->setText(QStringLiteral("-"));
        showCounts(false);
        return;
    }
    const QString dir = QFileInfo(path).absolutePath();
    data->rememberFolder(QStringLiteral("Last Waypoint Import Path"), dir);
    data->setLastOpenedFolder(dir);
    readFile(path);
}

void WPImport::readFile(const QString &path)
{
    m_fileName->setText(QFileInfo(path).fileName());
    m_valid->setText(tr("reading..."));
    m_import->setEnabled(false);
    watch(path);
    // Read on the file's drive: one that does not answer holds only its
    // thread; the file shows once it answers. A file chosen meanwhile
    // takes its place.
    WaypointImport reader = *this;
    reader.setDefaults(importDefaults());
    // Each call takes a new ticket, and a result whose ticket is no longer the latest is dropped.
    const quint64 ticket = m_read.next();
    // Counted before the read starts and uncounted in the result handler before the ticket check.
    // isReading therefore stays true while any read, even a superseded one, is still out.
    ++m_reading;
    const QString name = QFileInfo(path).fileName();
    DriveWork::run(
        path, this,
        [reader, path]() mutable {
            const Kind kind = reader.readFile(path);
            return std::make_pair(kind, reader);
        },
        [this, ticket](const std::pair<Kind, WaypointImport> &read) {
            --m_reading;
            if (!m_read.isLatest(ticket))
                return;
            if (m_wait->isWaiting())
                m_wait->clear();
            // Only the WaypointImport part is assigned; the labels, buttons, ticket and counter of
            // the dialog keep their values.
            static_cast<WaypointImport &>(*this) = read.second;
            showRead(read.first);
        },
        [this, ticket, name] {
            // Only the latest read may put up the waiting line; a superseded read that waits shows
            // nothing.
            if (m_read.isLatest(ticket))
                m_wait->waits(tr("Reading %1 waits for the drive.").arg(name));
        });
}

void WPImport::showRead(Kind kind)
{
    // Every refusal disables Import. When clearCounts is false, the counts from the file shown
    // before stay on screen.
    auto refuse = [this](const QString &text, bool clearCounts) {
        m_valid->setText(text);
        if (clearCounts)
            showCounts(false);
        m_import->setEnabled(false);
    };
    QString text;
    switch (kind) {
    case NoFile:
    case CannotRead:
        return refuse(tr("<b>Cannot read file!</b>"), true);
    case InvalidProject:
        return refuse(tr("<b>Invalid project file. Please check your file, or use a a "
                         "template from below</b>"),
                      false);
    case UnsupportedType:
        return refuse(tr("<b>Unsupported file type. Please check your file, or use a a template "
                         "from below</b>"),
                      false);
    case ShortHeader:
        return refuse(tr("<b>Header has insufficient columns, or the columns are not separated "
                         "by ';'</b>"),
                      true);
    case UnknownHeader:
        return refuse(tr("<b>Invalid CSV header. Please check your file, or use a a template "
                         "from below</b>"),
                      false);
    case VardeckProject:
        text = tr("Yes (Vardeck Project)");
        break;
    case SteerwiseV1:
        text = tr("Yes (Korvel Steerwise CSV File Version 1)");
        break;
    case SteerwiseV2:
        text = tr("Yes (Korvel Steerwise CSV File Version 2)");
        // The file is still accepted. The warning only asks the user to check heights when the
        // reader set absoluteHeight.
        if (absoluteHeight)
            Prompt::message(this, QStringLiteral(":/icons/80/warning"), tr("Height relative?"),
                            tr("You have to use only height values relative to your start "
                               "position. One or more height values seems to be absoulute."),
                            QMessageBox::Ok, QMessageBox::Ok);
        break;
    case Zephrin:
        text = tr("Yes (Korvel Zephrin CSV File)");
        break;
    }
    m_valid->setText(text);
    showCounts(true);
}

void WPImport::watch(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    // Each folder is added once, however many files in it are read or saved.
    if (!m_notice->folders().contains(folder))
        m_notice->setFolders(m_notice->folders() << folder);
}

// Import only accepts the dialog; the rows stay in the WaypointImport part for the caller.
void WPImport::butimportclicked() { accept(); }

void WPImport::saveTemplate(int format)
{
    QString resource;
    // Any other format is logged and nothing is saved.
    if (format == 2)
        resource = QStringLiteral(":/WP_template_Steerwise.csv");
    else if (format == 3)
        resource = QStringLiteral(":/WP_template_Zephrin.csv");
    else {
        qDebug() << "WPImport::saveTemplate ERROR unknown type, aborting";
        return;
    }
    QFile in(resource);
    // A resource that cannot be opened ends the save without a message.
    if (!in.open(QIODevice::ReadOnly))
        return;
    const QByteArray content = in.readAll();
    Data *data = Data::instance();
    const QString folder = data->rememberedFolder(QStringLiteral("Last Waypoint CSV Export Path"));
    // The save dialog proposes the template's own file name in the folder last used for CSV
    // export.
    QString name = Prompt::saveFile(this, tr("Save template..."),
                                    folder + QStringLiteral("/") + QFileInfo(resource).fileName(),
                                    tr("CSV file (*.csv)"));
    if (name.isEmpty())
        return;
    // The check ignores case: "plan.CSV" is kept as it is, and "plan" becomes "plan.csv".
    if (!name.toLower().endsWith(QLatin1String(".csv")))
        name += QStringLiteral(".csv");
    data->rememberFolder(QStringLiteral("Last Waypoint CSV Export Path"), QFileInfo(name).absolutePath());
    watch(name);
    // Written on the target's drive; an old file stays whole until the new
    // one is complete. Closing the dialog while it waits asks.
    struct Saved {
        // failed() returns this text, which stays empty after a successful write even when unsure
        // is set.
        QString failure;  // "<file>: <reason>"
        QString unsure;   // saved, but its name may not be on the drive
        QString failed() const { return failure; }
    };
    DriveWrites::run(
        name, this, tr("The template %1").arg(QFileInfo(name).fileName()),
        [name, content](const DriveGate &gate) {
            // The callback returns true only when every byte was written and gate.pass() agrees;
            // false makes the write fail.
            const AtomicFile::Written written = AtomicFile::write(name, [&](QIODevice &device) {
                return device.write(content) == content.size() && gate.pass();
            });
            Saved out;
            if (!written)
                out.failure = AtomicFile::failureText(name, written);
            else if (!written.durable)
                out.unsure = AtomicFile::unsureText(name, written.durabilityReason);
            return out;
        },
        [this, name](const Saved &saved) {
            if (saved.failure.isEmpty()) {
                // The "saved" line appears only when the save had to wait for its drive. Otherwise
                // success shows nothing, apart from the unsure warning.
                if (m_wait->isWaiting())
                    m_wait->told(tr("The template was saved to %1.").arg(name));
                if (!saved.unsure.isEmpty())
                    Prompt::warning(this, tr("Template saved, not sure"),
                                    tr("The template was written, but it may not be on the drive.")
                                        + QStringLiteral("\n\n") + saved.unsure);
                return;
            }
            // On failure the wait line is cleared, and the error box names the file and gives
            // AtomicFile's reason.
            m_wait->clear();
            Prompt::message(this, QStringLiteral(":/icons/80/error"), tr("I/O Error!"),
                            tr("I/O Error: Can't write in file %1").arg(name) + QStringLiteral("\n\n") + saved.failure,
                            QMessageBox::Ok);
        },
        [this] { m_wait->waits(tr("Saving the template waits for the drive.")); });
}

// While a template write is pending, mayClose decides whether the dialog may close and is handed
// reject itself to call back. A false answer keeps the dialog open for now.
void WPImport::reject()
{
    // A template that waits for its drive: asked before the dialog goes.
    if (DriveWrites::pending(this) && !DriveWrites::mayClose(this, this, [this] { reject(); }))
        return;
    QDialog::reject();
}
