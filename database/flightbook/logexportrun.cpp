#include "database/flightbook/logexportrun.h"

#include "core/data.h"
#include "core/drive/drivesteps.h"
#include "core/prompt/prompt.h"
#include "database/flightbook/logexport.h"
#include "database/flightbook/logexportdialogs.h"
#include "database/flightbook/logexportprogress.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace {

struct Made
{
    bool ok = false;
    QByteArray content;
    QString error;
    QString gone;  // not read: what of the log's folder is not there (its drive pulled)
};

} // namespace

LogExportProgress* LogExportRun::start(QWidget* owner, const QList<File>& files, const Make& make,
                                       const Texts& texts)
{
    auto* window = new LogExportProgress(QString(), QCoreApplication::translate("LogExportDialogs", "Exporting files..."),
                                         texts.what, owner);
    new LogExportRun(window, files, make, texts);
    return window;
}

LogExportRun::LogExportRun(LogExportProgress* window, const QList<File>& files, const Make& make, const Texts& texts)
    : QObject(window), m_window(window), m_files(files), m_make(make), m_texts(texts)
{
    for (int i = 0; i < files.size(); ++i)
        m_ended << false;
    m_window->setRange(0, texts.several ? files.size() : 0);
    m_window->setValue(0);
    connect(m_window, &LogExportProgress::canceled, this, [this] {
        if (m_window->steps()->cancel())
            end();
    });
    // One log is shown only when it takes a while; several at once.
    m_window->showAfter(texts.several ? 0 : DriveWork::kGraceMs);
    next();
}

void LogExportRun::next()
{
    if (m_window->steps()->isCancelled() || m_index >= m_files.size()) {
        end();
        return;
    }
    if (m_texts.several)
        m_window->setValue(m_index);
    // Its size first: reading a large log takes a while on a slow card.
    const QString log = m_files.at(m_index).log;
    m_window->steps()->run(
        log, [log](const DriveGate&) { return LogExport::logBytes(log); },
        [this](qint64 bytes) { read(bytes); });
}

void LogExportRun::read(qint64 bytes)
{
    if (m_window->steps()->isCancelled()) {
        end();
        return;
    }
    const QString log = m_files.at(m_index).log;
    const Make make = m_make;
    m_window->steps()->run(
        log,
        [log, make](const DriveGate&) {
            Made made;
            made.ok = make(log, &made.content, &made.error);
            if (!made.ok)
                made.gone = Data::missingPart(log);
            return made;
        },
        [this](const Made& made) {
            if (made.ok) {
                write(made.content);
                return;
            }
            const QString log = m_files.at(m_index).log;
            qWarning() << m_texts.logTag << "export of" << log << "failed:" << made.error;
            // A log whose folder is gone is told so, not as a folder without a log.
            if (!made.gone.isEmpty() && !m_gone.contains(made.gone))
                m_gone << made.gone;
            m_readError = made.gone.isEmpty() ? made.error : Data::notFoundText({made.gone});
            m_failures << QStringLiteral("%1: %2").arg(QDir(log).dirName(),
                                                       made.gone.isEmpty() ? made.error : LogExportDialogs::notFound());
            m_ended[m_index] = true;
            ++m_index;
            next();
        },
        // The step also makes the file, up to four times the log's bytes
        // (a GPX): a slow machine is not told as a drive that hangs.
        DriveSteps::deadlineFor(5 * bytes));
}

void LogExportRun::write(const QByteArray& content)
{
    if (m_window->steps()->isCancelled()) {
        end();
        return;
    }
    const QString target = m_files.at(m_index).target;
    m_window->steps()->run(
        QFileInfo(target).absolutePath(),
        [target, content](const DriveGate& gate) { return LogExport::writeFile(target, content, gate); },
        [this](const LogExport::FileWritten& w) { written(w.failure, w.unsure); },
        DriveSteps::deadlineFor(content.size()));
}

void LogExportRun::written(const QString& failure, const QString& unsure)
{
    const QString log = m_files.at(m_index).log;
    if (!failure.isEmpty()) {
        qWarning() << m_texts.logTag << "export of" << log << "failed:" << failure;
        m_writeError = failure;
        m_failures << QStringLiteral("%1: %2").arg(QDir(log).dirName(), failure);
    } else if (!unsure.isEmpty()) {
        qWarning() << m_texts.logTag << "export of" << log << "not sure:" << unsure;
        m_unsure << unsure;
    }
    if (failure.isEmpty())
        m_written << QDir::toNativeSeparators(m_files.at(m_index).target);
    m_ended[m_index] = true;
    ++m_index;
    next();
}

void LogExportRun::end()
{
    if (m_window->isFinished())
        return;
    if (m_window->steps()->isCancelled()) {
        m_window->finish();
        tellCancelled();
        return;
    }
    if (m_texts.several)
        m_window->setValue(m_files.size());
    m_window->finish();
    if (m_texts.several) {
        LogExportDialogs::reportFolderExport(m_texts.successTitle, m_texts.successText, m_failures, m_unsure, m_gone);
        return;
    }
    if (!m_readError.isEmpty())
        Prompt::error(nullptr, m_texts.failedTitle, m_texts.readFailed.arg(m_readError));
    else if (!m_writeError.isEmpty())
        Prompt::error(nullptr, m_texts.failedTitle, m_texts.writeFailed.arg(m_writeError));
    else
        LogExportDialogs::reportFileExport(m_texts.successTitle, m_texts.successText, m_unsure.value(0));
}

// What stands of a cancelled export: the files written before, what failed
// before, and the files that were not written (a step taken back leaves
// its file as it was).
void LogExportRun::tellCancelled()
{
    QStringList notWritten;
    for (int i = 0; i < m_files.size(); ++i)
        if (!m_ended.at(i))
            notWritten << QDir::toNativeSeparators(m_files.at(i).target);
    LogExportDialogs::reportCancelled(m_written, notWritten, m_failures, m_unsure, m_gone);
}
