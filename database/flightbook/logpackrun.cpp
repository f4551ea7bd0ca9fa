/*
 * Performs the same packing as `LogPack::pack()`, but as a chain of steps run by the progress
 * window's `DriveSteps`. Each work lambda runs on the thread of the drive its path names, and its
 * answer callback returns to this object. The chain runs: the constructor opens the archive, then
 * `opened()`, then `nextLog()` lists a folder. For each file, `nextFile()` starts `readOn()`
 * (pieces into `m_bytes`) and then `writeOn()` (pieces into the entry). After the last log,
 * `name()` commits and `end()` reports. The archive sits in a shared `Target` so work lambdas can
 * hold it, and `dropArchive()` releases it on its drive's thread. A cancel taken back during an
 * archive step marks the archive lost, so it is never named.
 */
#include "database/flightbook/logpackrun.h"

#include "core/data.h"
#include "core/drive/drivesteps.h"
#include "core/prompt/prompt.h"
#include "database/flightbook/logexportdialogs.h"
#include "database/flightbook/logexportprogress.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

namespace {

// A piece read or written in one step: its drive is said not to answer
// within a second or two, also in the middle of a large file.
constexpr qint64 kPiece = 4 * 1024 * 1024;

// The answer of a step on the archive's drive; `size` feeds the naming step's deadline.
struct Answer
{
    bool ok = true;
    QString error;
    qint64 size = 0;  // of the archive
};

} // namespace

// Shared between this object and the work lambdas, so the archive outlives a step that was taken
// back; it is created inside the open step, on its drive's thread.
struct LogPackRun::Target
{
    std::unique_ptr<LogPack::Archive> archive;
};

LogExportProgress* LogPackRun::start(QWidget* owner, const QStringList& logFolders, const QString& zipPath)
{
    auto* window = new LogExportProgress(QString(), QStringLiteral("Packing files..."),
                                         tr("The archive \"%1\"").arg(QDir::toNativeSeparators(zipPath)), owner);
    // Parented to the window through `QObject(window)`, so it is deleted with the window.
    new LogPackRun(window, logFolders, zipPath);
    return window;
}

LogPackRun::LogPackRun(LogExportProgress* window, const QStringList& logFolders, const QString& zipPath)
    : QObject(window), m_window(window), m_logs(logFolders), m_zip(QFileInfo(zipPath).absoluteFilePath()),
      m_zipFolder(QFileInfo(m_zip).absolutePath()), m_target(std::make_shared<Target>())
{
    m_window->setRange(0, logFolders.size());
    m_window->setValue(0);
    // When `cancel()` returns false, the running step ends normally, and its answer sees
    // `isCancelled()`.
    connect(m_window, &LogExportProgress::canceled, this, [this] {
        if (!m_window->steps()->cancel())
            return;  // its step ends first
        // Taken back from the archive's drive, the archive is of no use.
        if (m_phase != Phase::Listing && m_phase != Phase::Reading)
            m_archiveLost = true;
        cancelled();
    });
    m_window->showAfter(0);
    // Copies are captured because the work runs on another thread and must not touch `this`.
    const std::shared_ptr<Target> target = m_target;
    const QString zip = m_zip;
    m_window->steps()->run(
        m_zipFolder,
        [target, zip](const DriveGate&) {
            target->archive = std::make_unique<LogPack::Archive>(zip);
            Answer a;
            a.ok = target->archive->open();
            a.error = target->archive->error();
            return a;
        },
        [this](const Answer& a) { opened(a.ok, a.error); });
}

LogPackRun::~LogPackRun()
{
    dropArchive();
}

void LogPackRun::dropArchive()
{
    // Moving `m_target` out leaves it empty, so a second call (from `end()` and then the
    // destructor) does nothing.
    if (!m_target)
        return;
    // Not the window's thread: taking back the archive's temporary asks
    // its drive.
    DriveWork::run(
        m_zipFolder, DriveWork::instance(),
        [target = std::move(m_target)]() mutable {
            // This reference is released on the archive drive's thread; an uncommitted Archive
            // destroyed there cancels its file.
            target.reset();
            return true;
        },
        [](bool) {});
}

void LogPackRun::opened(bool ok, const QString& error)
{
    m_archiveLost = !ok;
    if (!ok) {
        qDebug() << "error opening zipfile" << error;
        m_result.error = error;
        end(m_result);
        return;
    }
    // A cancel during opening could not take back its step, so it is handled here, with no entries
    // yet.
    if (m_window->steps()->isCancelled()) {
        cancelled();
        return;
    }
    nextLog();
}

void LogPackRun::nextLog()
{
    if (m_window->steps()->isCancelled()) {
        cancelled();
        return;
    }
    // `m_log` starts at -1, so the first call counts nothing. With two logs, the calls count 0, 1,
    // 2, and the third reaches `name()`.
    if (m_log >= 0)
        ++m_result.logsPacked;
    if (++m_log >= m_logs.size()) {
        name();
        return;
    }
    m_window->setValue(m_log + 1);
    m_phase = Phase::Listing;
    const QString folder = m_logs.at(m_log);
    struct Listed
    {
        QList<LogPack::Source> sources;
        QString gone;  // what of the folder is not there (its drive pulled)
    };
    m_window->steps()->run(
        folder,
        [folder](const DriveGate&) {
            Listed listed;
            listed.sources = LogPack::sources(folder);
            // Only an empty listing asks what is missing, so a folder that exists but holds no
            // files adds nothing to `m_gone`.
            if (listed.sources.isEmpty())
                listed.gone = Data::missingPart(folder);
            return listed;
        },
        [this, folder](const Listed& listed) {
            // Told as a log whose drive is gone, not packed as one without files.
            if (!listed.gone.isEmpty()) {
                // Only the folder's last name goes to `leftOut`, not an entry path.
                m_result.leftOut << QDir(folder).dirName();
                gone(listed.gone);
            }
            m_sources = listed.sources;
            m_file = -1;
            // With no sources, `nextFile()` goes straight on to the next log.
            nextFile();
        });
}

void LogPackRun::nextFile()
{
    if (m_window->steps()->isCancelled()) {
        cancelled();
        return;
    }
    if (++m_file >= m_sources.size()) {
        nextLog();
        return;
    }
    // A buffer of its own: a read taken back may still fill the last one.
    m_bytes = std::make_shared<QByteArray>();
    m_done = 0;
    m_phase = Phase::Reading;
    readOn();
}

void LogPackRun::readOn()
{
    const LogPack::Source source = m_sources.at(m_file);
    // `piece` is what this read is expected to add; it also sizes the step's deadline.
    const qint64 piece = qMin(kPiece, source.size - m_done);
    const std::shared_ptr<QByteArray> bytes = m_bytes;
    const qint64 offset = m_done;
    const QString folder = m_logs.at(m_log);
    struct Read
    {
        bool ok = false;
        QString gone;
    };
    m_window->steps()->run(
        folder,
        [source, bytes, offset, folder](const DriveGate&) {
            Read r;
            // `read()` clips `kPiece` to the bytes left, which gives the same count as `piece`.
            r.ok = LogPack::read(source, offset, kPiece, bytes.get());
            if (!r.ok)
                r.gone = Data::missingPart(folder);
            return r;
        },
        [this, piece](const Read& r) {
            if (!r.ok) {
                // The partly filled buffer is dropped when `nextFile()` makes a new one.
                m_result.leftOut << m_sources.at(m_file).entry;
                gone(r.gone);
                nextFile();
                return;
            }
            // A cancel after a good read leaves this file unwritten; the archive is still whole,
            // because nothing of this entry was begun.
            if (m_window->steps()->isCancelled()) {
                cancelled();
                return;
            }
            m_done += piece;
            if (m_done < m_sources.at(m_file).size) {
                readOn();
                return;
            }
            // `m_done` now counts bytes written, starting again from zero.
            m_done = 0;
            m_phase = Phase::Writing;
            writeOn();
        },
        DriveSteps::deadlineFor(piece));
}

void LogPackRun::writeOn()
{
    const LogPack::Source source = m_sources.at(m_file);
    const std::shared_ptr<Target> target = m_target;
    const QByteArray piece = m_bytes->mid(int(m_done), int(kPiece));
    const bool first = m_done == 0;
    // `first` begins the entry and `last` ends it; an empty file takes one step with both set,
    // appending nothing.
    const bool last = m_done + piece.size() >= m_bytes->size();
    m_window->steps()->run(
        m_zipFolder,
        [target, source, piece, first, last](const DriveGate&) {
            Answer a;
            LogPack::Archive& archive = *target->archive;
            a.ok = (!first || archive.begin(source)) && archive.append(piece) && (!last || archive.end());
            a.error = archive.error();
            a.size = archive.size();
            return a;
        },
        [this, last, size = piece.size()](const Answer& a) {
            // Kept even on failure, as the size the naming deadline is based on.
            m_size = a.size;
            if (!a.ok) {
                m_result.error = a.error;
                end(m_result);
                return;
            }
            m_done += size;
            // A cancel ends the entry begun: its bytes are all here.
            if (!last) {
                writeOn();
                return;
            }
            qDebug() << "loglocation+name written" << m_sources.at(m_file).entry;
            // Only ended entries count; `cancelled()` names nothing when none exist.
            ++m_entries;
            nextFile();
        },
        DriveSteps::deadlineFor(piece.size()));
}

void LogPackRun::name()
{
    // The Naming phase tells a cancel that it took back the commit itself, so `cancelled()` will
    // not name the archive again.
    m_phase = Phase::Naming;
    const std::shared_ptr<Target> target = m_target;
    struct Named
    {
        bool created = false;
        QString error, unsure;
        QString failed() const { return created ? QString() : error; }
    };
    m_window->steps()->run(
        m_zipFolder,
        [target](const DriveGate& gate) {
            Named n;
            // `gate.pass()` decides at the last moment; when it refuses, `commit()` returns false
            // with an empty error, which `end()` reports as cancelled.
            n.created = target->archive->commit([&gate] { return gate.pass(); });
            n.error = target->archive->error();
            n.unsure = target->archive->unsure();
            return n;
        },
        [this](const Named& n) {
            m_result.created = n.created;
            m_result.error = n.error;
            m_result.unsure = n.unsure;
            end(m_result);
        },
        DriveSteps::deadlineFor(m_size));
}

void LogPackRun::gone(const QString& missing)
{
    // Repeated folders are told once.
    if (!missing.isEmpty() && !m_gone.contains(missing))
        m_gone << missing;
}

void LogPackRun::cancelled()
{
    // The flag is set even while a step runs; that step's answer reaches an `isCancelled()` check
    // and calls back in here.
    m_result.cancelled = true;
    if (m_window->steps()->isRunning())
        return;  // its step ends first
    // The archive takes its name with the logs packed so far, unless it is
    // of no use, holds nothing, or its name was what was taken back. An
    // entry is never left half written here: a cancel during its pieces
    // lets them end (their bytes are all read), or takes one back from the
    // archive's drive, which makes the archive of no use.
    if (m_archiveLost || m_entries == 0 || m_phase == Phase::Naming) {
        end(m_result);
        return;
    }
    name();
}

void LogPackRun::end(const LogPack::Result& r)
{
    // Only the first `end()` reports anything; later calls from a late answer are ignored.
    if (m_window->isFinished())
        return;
    m_window->setValue(m_window->maximum());
    m_window->finish();
    dropArchive();
    const QString zip = QDir::toNativeSeparators(m_zip);
    // Not created with no error means the open or the naming was taken back, or the cancel came
    // before any entry.
    if (!r.created && r.error.isEmpty()) {  // taken back after a cancel
        LogExportDialogs::reportCancelled(tr("The export was cancelled: the archive \"%1\" was not made.").arg(zip));
        return;
    }
    if (!r.created) {
        Prompt::message(nullptr, QString(), tr("error!"),
                        tr("error creating target file.") + QStringLiteral("<br><br>") + r.error.toHtmlEscaped());
        return;
    }
    if (r.cancelled) {
        QString text = tr("The export was cancelled. The archive \"%1\" was made with the logs packed before.").arg(zip);
        QStringList left;
        // The logs from `logsPacked` on are the ones not finished: with three logs and
        // `logsPacked` 1, the second and third are listed.
        for (const QString& folder : m_logs.mid(r.logsPacked))
            left << QDir::toNativeSeparators(folder);
        if (!left.isEmpty())
            text += QStringLiteral("\n\n") + tr("These logs are not in it, or not whole:\n%1").arg(left.join(QLatin1Char('\n')));
        if (!r.unsure.isEmpty())
            text += QStringLiteral("\n\n") + r.unsure;
        LogExportDialogs::reportCancelled(text);
        return;
    }
    if (!r.leftOut.isEmpty()) {
        QStringList escaped;
        for (const QString& entry : r.leftOut)
            escaped << entry.toHtmlEscaped();
        // Where a folder was not there, said as a drive that may be gone.
        const QString gone = m_gone.isEmpty() ? QString()
                                              : QStringLiteral("<br><br>")
                                                    + Data::notFoundText(m_gone).toHtmlEscaped().replace(
                                                        QLatin1Char('\n'), QStringLiteral("<br>"));
        Prompt::message(nullptr, QStringLiteral(":/icons/80/warning"), tr("Files not packed"),
                        tr("These files could not be read and are missing from %1:<br><br>%2")
                                .arg(QDir::toNativeSeparators(m_zip).toHtmlEscaped(), escaped.join(QStringLiteral("<br>")))
                            + gone
                            + (r.unsure.isEmpty() ? QString() : QStringLiteral("<br><br>") + r.unsure.toHtmlEscaped()));
        return;
    }
    if (!r.unsure.isEmpty()) {
        Prompt::message(nullptr, QStringLiteral(":/icons/80/warning"), tr("File packed, not sure"),
                        tr("The flights were packed, but the file may not be on the drive.<br><br>%1")
                            .arg(r.unsure.toHtmlEscaped()));
        return;
    }
    Prompt::message(nullptr, QStringLiteral(":/icons/80/info"), QMessageBox::tr("File packed!"),
                    QMessageBox::tr("The flights have been packed successfully!"));
}
