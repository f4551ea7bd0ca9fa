/*
 * The page that shows one harlek log: its name, then date, type, place, position, tag count and
 * flight time. setLog fills the rows with "reading..." and hands the log's folder to a
 * FlightBookScan, which works off the window's thread; each item it delivers is read by
 * showFigures and then deleted. m_shown hands out tickets, so that a read failure still being
 * handled can tell whether the page has moved on since. Rename and delete run through DBPage
 * helpers that report back through callbacks, and a read that is still running is stopped first.
 * The export buttons open dialogs whose progress the page's wait line follows.
 */
#include "database/dbharleklog.h"

#include <cerrno>

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

#include "atomicfile/atomicfile.h"
#include "core/changereason.h"
#include "core/data.h"
#include "core/drive/noticeroom.h"
#include "core/headerwidget.h"
#include "core/prompt/prompt.h"
#include "database/dbpageparts.h"
#include "database/dbrenamediag.h"
#include "database/flightbook/fbgpxexportdiag.h"
#include "database/flightbook/fbkmlexportdiag.h"
#include "database/flightbook/flightbookthread.h"
#include "database/flightbook/logexportprogress.h"
#include "database/zpx/zpxexportdialog.h"

DBHarlekLog::DBHarlekLog(QWidget *parent) : QWidget(parent)
{
    qDebug() << "[DBHarlekLog] Constructor";
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new HeaderWidget(tr("Harlek Log"), this, true));
    m_rename = DBPage::pushButton(this, tr("Rename"), tr("Rename harlek log..."));
    m_delete = DBPage::pushButton(this, tr("Delete..."), tr("Delete harlek log..."));
    // m_values holds the rows by index: 0 name, 1 date, 2 type, 3 location, 4 longitude, 5
    // latitude, 6 tags, 7 flight time. The loops over 1 to 7 touch every row but the name.
    m_values[0] = DBPage::addNameRow(layout, this, tr("<b>Name: </b>"), QStringLiteral("0"),
                                     {m_rename, m_delete});
    // Kept in advance: the line moves no row or button as it comes and goes.
    auto *room = new NoticeRoom(2, this);
    // watchExport finds this line by its object name, so it must remain a descendant of the page.
    room->add(new WaitLine);
    layout->addWidget(room);
    m_values[1] = DBPage::addValueRow(layout, this, tr("Date: "));
    m_values[2] = DBPage::addValueRow(layout, this, tr("Type: "));
    layout->addWidget(new HeaderWidget(tr("Information"), this, true));
    m_values[3] = DBPage::addValueRow(layout, this, tr("Location: "));
    m_values[4] = DBPage::addValueRow(layout, this, tr("Longitude:"));
    m_values[5] = DBPage::addValueRow(layout, this, tr("Latitude:"));
    m_values[6] = DBPage::addValueRow(layout, this, tr("Tags:"));
    m_values[7] = DBPage::addValueRow(layout, this, tr("Flight Time:"));
    layout->addStretch();
    layout->addWidget(new HeaderWidget(tr("Options"), this, true));
    QToolBar *bar = DBPage::optionsBar(this);
    m_tag = DBPage::addTool(bar, tr("Tag Images"), QStringLiteral(":/phototagger.png"),
                            tr("Create a new phototagger image"));
    m_kml = DBPage::addTool(bar, tr("Export to KML"), QStringLiteral(":/fb_exportKML.png"),
                            tr("Export the harlek log to a KML file"));
    m_zpx = DBPage::addTool(bar, tr("Export to ZPX"), QStringLiteral(":/zpx_export.png"),
                            tr("Export the harlek log to an ZPX file"));
    m_gpx = DBPage::addTool(bar, tr("Export to GPX"), QStringLiteral(":/fb_exportGPX.png"),
                            tr("Export the harlek log to a GPX file"));
    layout->addWidget(bar);
    connect(m_rename, &QPushButton::clicked, this, &DBHarlekLog::renameClicked);
    connect(m_delete, &QPushButton::clicked, this, &DBHarlekLog::deleteClicked);
    connect(m_tag, &QToolButton::clicked, this, &DBHarlekLog::tagPhotos);
    connect(m_kml, &QToolButton::clicked, this, &DBHarlekLog::exportKML);
    connect(m_zpx, &QToolButton::clicked, this, &DBHarlekLog::export2ZPX);
    connect(m_gpx, &QToolButton::clicked, this, &DBHarlekLog::exportGPX);
    // Parented to the page, so the reader goes with it.
    m_reader = new FlightBookScan(this);
    // The page owns each item delivered and deletes it once the figures are copied out.
    connect(m_reader, &FlightBookScan::newItem, this, [this](QTreeWidgetItem *row) {
        showFigures(row);
        delete row;
    });
}

QString DBHarlekLog::folderOf(const QString &name)
{
    // The log's folder is the logs folder, the native separator and the name.
    return Data::instance()->logsPath() + QDir::separator() + name;
}

QString DBHarlekLog::flightTimeText(double seconds)
{
    // Fractions are truncated and hours are not capped: 3725.9 s gives "01:02:05", 360000 s gives
    // "100:00:00".
    const qint64 t = qint64(seconds);
    return QStringLiteral("%1:%2:%3")
        .arg(t / 3600, 2, 10, QLatin1Char('0'))
        .arg((t % 3600) / 60, 2, 10, QLatin1Char('0'))
        .arg(t % 60, 2, 10, QLatin1Char('0'));
}

void DBHarlekLog::setLog(const QString &name)
{
    qDebug() << "[DBHarlekLog] setLog START";
    qDebug().noquote() << "[DBHarlekLog] setLog name: " + name;
    m_values[0]->setText(name);
    for (int i = 1; i < 8; ++i)
        m_values[i]->setText(tr("reading..."));
    m_path = folderOf(name);
    // A failure for the previous log that is still being handled in showFigures now finds its
    // ticket no longer the latest, and shows no message.
    m_shown.next();
    // A large log takes seconds to read: never on the window's thread.
    m_reader->read({m_path});
    qDebug() << "[DBHarlekLog] setLog END";
}

void DBHarlekLog::stopReading()
{
    m_shown.drop();
    m_reader->stop();
    // Only rows still saying "reading..." become "-"; rows already filled keep their values.
    for (int i = 1; i < 8; ++i) {
        if (m_values[i]->text() == tr("reading..."))
            m_values[i]->setText(QStringLiteral("-"));
    }
}

bool DBHarlekLog::isReading() const
{
    return m_reader->isBusy();
}

void DBHarlekLog::showFigures(QTreeWidgetItem *row)
{
    const QVariant time = row->data(0, FlightBookThread::TimeRole);
    // Skipped, or missing the time, counts as unreadable; CutShort is handled below as readable.
    if (FlightBookThread::state(row) == FlightBookThread::Skipped || !time.isValid()) {
        const QString failure = row->data(0, FlightBookThread::ReasonRole).toString();
        qWarning().noquote() << "[DBHarlekLog] log unreadable: " + failure;
        for (int i = 1; i < 8; ++i)
            m_values[i]->setText(QStringLiteral("-"));
        // The window may find the drive gone and say so instead.
        const quint64 ticket = m_shown.next();
        emit readFailed(m_path, failure);
        if (!m_shown.isLatest(ticket))
            return;
        Prompt::message(nullptr, QString(), QString(), failure + QStringLiteral(": ") + m_path, QMessageBox::Ok);
        return;
    }
    // The time comes as milliseconds since the epoch and is shown in UTC.
    m_values[1]->setText(QDateTime::fromMSecsSinceEpoch(time.toLongLong(), Qt::UTC).toString(Qt::TextDate));
    m_values[2]->setText(row->data(0, FlightBookThread::TypeRole).toString());
    // Latitude goes to row 5 and longitude to row 4, matching the order in which the rows were
    // built, each with 12 decimals.
    m_values[5]->setText(QString::number(row->data(0, FlightBookThread::LatitudeRole).toDouble(), 'f', 12));
    m_values[4]->setText(QString::number(row->data(0, FlightBookThread::LongitudeRole).toDouble(), 'f', 12));
    m_values[6]->setText(QString::number(row->data(0, FlightBookThread::TagCountRole).toInt()));
    m_values[7]->setText(flightTimeText(row->data(0, FlightBookThread::AirTimeRole).toDouble()));
    // A cut-short log still shows its figures, with the reason added after the flight time.
    if (FlightBookThread::state(row) == FlightBookThread::CutShort)
        m_values[7]->setText(m_values[7]->text() + QStringLiteral("  ")
                             + tr("(log cut short: %1)").arg(row->data(0, FlightBookThread::ReasonRole).toString()));
    m_values[3]->setText(row->text(4));  // the place, "Unknown" when none
}

void DBHarlekLog::deleteClicked()
{
    qDebug() << "[DBHarlekLog] deleteClicked START";
    // Taken from the name row, so the name shown on the page is what is deleted.
    const QString name = m_values[0]->text();
    const DBPage::DeleteTexts texts{
        tr("Can't delete harlek log"),
        tr("The harlek log cannot be deleted because it is  still in use. Please close all "
           "windows, which are using this log"),
        tr("Are you sure you want to delete this harlek log from your database?"),
        tr("This harlek log couldn't be deleted! Make sure, that the log is not opened through "
           "another application or that you have the rights to delete this log file.")};
    // Links inside go as links; nothing outside the folder is touched. A
    // read still running is given up, so the log going is not reported as
    // unreadable.
    const QString folder = folderOf(name);
    // Whether the log is open is checked once, here, before the helper asks anything.
    DBPage::deleteItem(this, tr("The harlek log \"%1\"").arg(name), Data::instance()->isOpen(OpenKind::Log, name),
                       folder, [folder] { return Data::removeDirRecursively(folder); }, texts,
                       [this, name] { emit logDeleted(name); }, [this] { stopReading(); });
    qDebug() << "[DBHarlekLog] deleteClicked END";
}

void DBHarlekLog::renameClicked()
{
    qDebug() << "[DBHarlekLog] renameClicked START";
    const QString oldName = m_values[0]->text();
    // An open log is refused before any dialog, and nothing changes.
    if (Data::instance()->isOpen(OpenKind::Log, oldName)) {
        Prompt::message(nullptr, QStringLiteral(":/icons/80/error"), tr("Can't rename Harlek log"),
                        tr("The harlek log cannot be renamed because it is still in use. Please "
                           "close all windows, which are using this log."),
                        QMessageBox::Ok, QMessageBox::Ok);
        return;
    }
    DBRenameDiag dialog(oldName);
    dialog.exec();
    const QString newName = dialog.newName;
    qDebug().noquote() << "[DBHarlekLog] renameClicked " + newName;
    // An empty name ends the rename here with nothing changed.
    if (newName.isEmpty())
        return;
    const QString from = folderOf(oldName);
    const QString to = folderOf(newName);
    // A read still running would find the folder gone and call the log
    // unreadable: it is given up, and the log read again where it then is.
    const bool wasReading = isReading();
    // Remembered, so the callback can read the log again wherever it ends up.
    if (wasReading)
        stopReading();
    DBPage::changeOnDrive(
        this, Data::instance()->logsPath(), tr("The harlek log \"%1\"").arg(oldName),
        tr("Can't rename Harlek log"),
        [from, to] {
            // errno is cleared first, so ChangeReason::of reports the error left by this rename
            // and not an older one.
            errno = 0;
            return AtomicFile::renameNoReplace(from, to) ? QString() : ChangeReason::of(errno);
        },
        [this, oldName, newName, from, to, wasReading](const QString &failure) {
            const bool renamed = failure.isEmpty();
            // The log is read again only if the page still shows the old folder: under the new
            // name if renamed, under the old one if not.
            if (wasReading && m_path == from)
                setLog(renamed ? newName : oldName);
            if (!renamed) {
                Prompt::message(nullptr, QStringLiteral(":/icons/80/error"), tr("Can't rename Harlek log"),
                                ChangeReason::boxText(tr("The harlek log can't' be renamed. Please check, if the name "
                                                      "already exists or if you have the access rights to rename it."),
                                                   from, failure),
                                QMessageBox::Ok, QMessageBox::Ok);
                return;
            }
            emit logRenamed(oldName, newName);
            // Told late, the page may show another log by now.
            if (m_path == from) {
                m_values[0]->setText(newName);
                // Kept in step, so later exports and reads use the renamed folder.
                m_path = to;
            }
        },
        DriveWork::kDeadlineMs, DBPage::renameTexts(tr("The harlek log \"%1\"").arg(oldName), newName));
    qDebug() << "[DBHarlekLog] renameClicked END";
}

void DBHarlekLog::tagPhotos()
{
    qDebug() << "[DBHarlekLog] tagPhotos START";
    // Emits the name shown on the page, not the folder path.
    emit createPTproject(m_values[0]->text());
    qDebug() << "[DBHarlekLog] tagPhotos END";
}

void DBHarlekLog::exportKML()
{
    qDebug() << "[DBHarlekLog] exportKML START";
    // The dialog is given the folder path; its progress, if it has one, is handed to watchExport.
    FBKMLExportDiag kml(m_path, this);
    watchExport(kml.progress(), m_values[0]->text());
    qDebug() << "[DBHarlekLog] exportKML END";
}

void DBHarlekLog::exportGPX()
{
    FBGPXExportDiag gpx(m_path, this);
    watchExport(gpx.progress(), m_values[0]->text());
}

void DBHarlekLog::watchExport(LogExportProgress *progress, const QString &name)
{
    // A dialog without progress leaves the wait line as it was.
    if (!progress)
        return;
    // Said on the page too while it waits for a drive, and what became of
    // it then (its own window tells the rest).
    WaitLine *line = findChild<WaitLine *>(QStringLiteral("driveWait"));
    // Connected with the line as context, so both connections end if the line is destroyed first.
    connect(progress, &LogExportProgress::waits, line,
            [line, name] { line->waits(tr("The export of \"%1\" waits for the drive.").arg(name)); });
    connect(progress, &QObject::destroyed, line, [line, name] {
        // Only a line that is still waiting is told the export ended; an export that never waited
        // does not show the line at all.
        if (line->isWaiting())
            line->told(tr("The export of \"%1\" has ended.").arg(name));
    });
}

void DBHarlekLog::export2ZPX()
{
    qDebug() << "[DBHarlekLog] export2ZPX";
    ZPXExportDialog dialog;
    dialog.selectItem(ZPXExportDialog::LogItem, m_values[0]->text());
    // Modal; updateDB is emitted once the dialog closes, whatever its outcome.
    dialog.exec();
    emit updateDB();
}
