/*
 * Exports a flight plan as a Vardeck project: a zip holding project.json, built from the plan's
 * waypoints, and the plan's map image as map.jpg. projectArchiveOf builds the JSON and leaves the
 * map unread, and readProjectMap fills it in. writeProjectArchive writes both entries into a
 * temporary file that replaces the target only when whole. exportProjectArchive asks for the
 * target name, runs the map read and the archive write as two chained DriveWrites jobs, and
 * reports the outcome in a prompt when the second one ends.
 */
#include "maps/vardeckproject.h"

#include <QCoreApplication>
#include <QPointer>
#include <QScopeGuard>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include "atomicfile/atomicfile.h"
#include "core/data.h"
#include "core/drivewrites.h"
#include "core/prompt/prompt.h"
#include "maps/wpdata.h"

namespace {

// Brings a longitude into [-180, 180] by whole turns. 190 gives -170 and -540 gives -180, while
// 180 and -180 stay as they are.
double wrapLongitude(double lon)
{
    while (lon > 180.0)
        lon -= 360.0;
    while (lon < -180.0)
        lon += 360.0;
    return lon;
}

// Adds one deflated entry. Returns false when the entry cannot be opened, not every byte is
// written, or the zip reports an error after closing.
bool writeEntry(QuaZip &zip, const QString &name, const QByteArray &bytes)
{
    QuaZipFile entry(&zip);
    if (!entry.open(QIODevice::WriteOnly, QuaZipNewInfo(name), nullptr, 0, Z_DEFLATED,
                    Z_DEFAULT_COMPRESSION))
        return false;
    const bool ok = entry.write(bytes) == bytes.size();
    entry.close();
    return ok && entry.getZipError() == ZIP_OK;
}

}  // namespace

QJsonDocument projectArchiveJson(WPData &plan)
{
    QJsonArray tasks;
    for (int n = 1; n <= plan.count(); ++n) {
        plan.waypointType(n);  // closes an unclosed run end first
        const Waypoint wp = plan.record(n);
        QJsonObject position;
        position.insert(QStringLiteral("latitude"), wp.latitude);
        position.insert(QStringLiteral("longitude"), wrapLongitude(wp.longitude));
        position.insert(QStringLiteral("height"), wp.heightMetres());
        QJsonObject orientation;
        orientation.insert(QStringLiteral("roll"), 0);
        orientation.insert(QStringLiteral("pitch"), wp.pitchDegrees());
        orientation.insert(QStringLiteral("yaw"), wp.yawDegrees());
        QJsonArray flags;
        // Single waypoints always get an empty flags array.
        if (wp.isMatrix()) {
            if (wp.type == Waypoint::MatrixEnd)
                flags.append(QStringLiteral("EndOfMatrix"));
            if (!wp.headingFollows())
                flags.append(QStringLiteral("HeadingFixed"));
        }
        QJsonObject task;
        task.insert(QStringLiteral("class"), QStringLiteral("SingleWaypoint"));
        task.insert(QStringLiteral("type"),
                    wp.isMatrix() ? QStringLiteral("Matrix") : QStringLiteral("Single"));
        task.insert(QStringLiteral("position"), position);
        task.insert(QStringLiteral("orientation"), orientation);
        task.insert(QStringLiteral("action"), QStringLiteral("Trigger"));
        task.insert(QStringLiteral("actionDelay"), wp.timeSeconds());
        task.insert(QStringLiteral("maxSpeed"), double(wp.v3Speed));
        task.insert(QStringLiteral("flags"), flags);
        tasks.append(task);
    }
    QJsonObject model;
    model.insert(QStringLiteral("tasks"), tasks);
    QJsonObject doc;
    doc.insert(QStringLiteral("version"), QStringLiteral("1.0"));
    doc.insert(QStringLiteral("tarvendelVersion"), QStringLiteral(KORVEL_VERSION));
    doc.insert(QStringLiteral("description"), QStringLiteral("Tarvendel exported Project"));
    doc.insert(QStringLiteral("projectType"), QStringLiteral("Tarvendel_Project"));
    doc.insert(QStringLiteral("heightReference"), QStringLiteral("Relative"));
    doc.insert(QStringLiteral("model"), model);
    doc.insert(QStringLiteral("camera"), Data::instance()->currentCamera().toJson());
    return QJsonDocument(doc);
}

ProjectArchive projectArchiveOf(WPData &plan)
{
    // The map is left unread (nullopt), so it can be read later on the map's own drive.
    return {projectArchiveJson(plan).toJson(QJsonDocument::Indented), plan.mapPath(), std::nullopt};
}

bool writeProjectArchive(WPData &plan, const QString &path, QString *error)
{
    return writeProjectArchive(projectArchiveOf(plan), path, error);
}

bool readProjectMap(ProjectArchive &archive, QString *error)
{
    QFile map(archive.mapPath);
    QByteArray bytes;
    if (map.open(QIODevice::ReadOnly))
        bytes = map.readAll();
    // A file that opened but then failed while reading also fails. On failure archive.map is left
    // as it was.
    if (!map.isOpen() || map.error() != QFileDevice::NoError) {
        if (error)
            *error = QStringLiteral("map image %1 cannot be read").arg(archive.mapPath);
        return false;
    }
    archive.map = bytes;
    return true;
}

bool writeProjectArchive(const ProjectArchive &archive, const QString &path, QString *error,
                         const std::function<bool()> &mayCommit)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // The map goes into the archive unchanged; without it there is no project.
    ProjectArchive read = archive;
    if (!read.map && !readProjectMap(read, error))
        return false;
    const QByteArray &mapBytes = *read.map;

    // Written beside the target and renamed over it in one step when whole,
    // so a failure or a kill leaves the old archive (or nothing) in place.
    AtomicFile::Writer file(path);
    const auto failed = [&](const QString &zipError) {
        // When the atomic writer itself has failed, its reason replaces the zip error text.
        return fail(AtomicFile::failureText(path, file.failed() ? file.reason() : zipError));
    };
    if (!file.open())
        return failed(QString());
    QuaZip zip(&file);
    // Closing the zip must not close the writer, which still has to be committed or cancelled.
    zip.setAutoClose(false);
    // Every way out but the commit abandons the archive (closed first, so
    // nothing is written into an abandoned file).
    auto abandon = qScopeGuard([&] {
        if (zip.isOpen())
            zip.close();
        file.cancel();
    });
    if (!zip.open(QuaZip::mdCreate)) {
        qWarning() << "Couldn't open project file.";
        return failed(QStringLiteral("zip error %1").arg(zip.getZipError()));
    }
    // The JSON comes from the caller's archive and the map bytes from the copy, which may just
    // have been read.
    const bool ok = writeEntry(zip, QStringLiteral("project.json"), archive.json)
                    && writeEntry(zip, QStringLiteral("map.jpg"), mapBytes);
    zip.close();
    if (!ok || zip.getZipError() != ZIP_OK || file.failed())
        return failed(QStringLiteral("zip error %1").arg(zip.getZipError()));
    // The caller's last veto comes after the archive is whole and before the rename. A false
    // answer leaves the target untouched, and the guard cancels the temporary file.
    if (mayCommit && !mayCommit())
        return fail(AtomicFile::failureText(path, QStringLiteral("not written")));
    if (!file.commit())
        return failed(QString());
    abandon.dismiss();
    // Success still sets error: empty when the file is known to be on the drive, otherwise the
    // text saying it may not be.
    if (error)
        *error = file.durable() ? QString() : AtomicFile::unsureText(path, file.durabilityReason());
    return true;
}

// Returns the chosen file name at once, before anything is written, or an empty string for no plan
// or a cancelled prompt. The outcome is reported only through a prompt.
QString exportProjectArchive(WPData *plan, QWidget *parent, QString *mapPath)
{
    if (!plan)
        return QString();
    Data *data = Data::instance();
    const QString folder = data->rememberedFolder(QStringLiteral("Last Vardeck Export Path"));
    // The default base name is the plan file's name up to its first dot, so flight.v2.wp gives
    // flight.
    const QString base = QFileInfo(plan->filePath()).fileName().section(QLatin1Char('.'), 0, 0);
    QString name = Prompt::saveFile(parent, QObject::tr("Export to Vardeck Project file..."),
                                    folder + QDir::separator() + base,
                                    QObject::tr("Vardeck Project file (*.znp)"));
    if (name.isEmpty())
        return QString();
    // The extension test ignores case: plan.ZNP is kept as it is, and plan becomes plan.znp.
    if (!name.toLower().endsWith(QLatin1String(".znp")))
        name += QStringLiteral(".znp");
    data->rememberFolder(QStringLiteral("Last Vardeck Export Path"), QFileInfo(name).absolutePath());
    // The map is read on its drive, then the archive written on the
    // target's: a drive that does not answer holds only its own thread, and
    // is the one said not to answer; the outcome is told when it comes.
    struct Exported {
        // In the read step, written means the map was read. In the write step, it means the
        // archive was committed.
        bool written = false;
        QString why;
        ProjectArchive archive;  // the map read, for the write
        QString failed() const { return written ? QString() : why; }
    };
    const ProjectArchive archive = projectArchiveOf(*plan);
    if (mapPath)
        *mapPath = archive.mapPath;
    // The parent may be gone by the time a job ends; tell then prompts with a null parent.
    const QPointer<QWidget> asked(parent);
    // Passed to both jobs as their owner; without a parent, the application object is used.
    QObject *owner = parent ? static_cast<QObject *>(parent) : QCoreApplication::instance();
    const QString what = QObject::tr("The Vardeck project %1").arg(QFileInfo(name).fileName());
    // Three outcomes: failed with its reason, written but not sure to be durable (why is
    // non-empty), or written cleanly.
    const auto tell = [asked](const Exported &out) {
        QWidget *parent = asked.data();
        if (!out.written) {
            qWarning() << "Vardeck export failed:" << out.why;
            Prompt::error(parent, QObject::tr("Error!"),
                          QObject::tr("Project export failed!") + QStringLiteral("\n\n") + out.why);
        } else if (!out.why.isEmpty()) {
            qWarning() << "Vardeck export not sure:" << out.why;
            Prompt::warning(parent, QObject::tr("Project exported, not sure"),
                            QObject::tr("The project was written, but it may not be on the drive.")
                                + QStringLiteral("\n\n") + out.why);
        } else {
            Prompt::info(parent, QObject::tr("Project exported!"), QObject::tr("Project successfully exported!"));
        }
    };
    // Both steps are taken back by going without them, until the archive
    // takes its name.
    DriveWrites::run(
        archive.mapPath, owner, what,
        [archive](const DriveGate &) {
            Exported read;
            read.archive = archive;
            // Runs on the map's drive; the archive copy receives the map bytes for the next step.
            read.written = readProjectMap(read.archive, &read.why);
            return read;
        },
        [owner, what, name, tell](const Exported &read) {
            // A failed read skips the write and reports the read's reason.
            if (!read.written) {
                tell(read);
                return;
            }
            DriveWrites::run(
                name, owner, what,
                [archive = read.archive, name](const DriveGate &gate) {
                    Exported out;
                    // The gate serves as mayCommit, the last point before the archive replaces the
                    // target.
                    out.written = writeProjectArchive(archive, name, &out.why, [&gate] { return gate.pass(); });
                    return out;
                },
                tell);
        });
    return name;
}
