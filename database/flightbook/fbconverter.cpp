/*
 * Runs the log book export as a chain of callbacks on the window's DriveSteps. next asks for a
 * log's size, and read turns that log into a line with a deadline scaled to the size. Both move on
 * to write once every folder is done or the export is cancelled. write hands a copy of the lines
 * to the book's drive and reports the result. The converter is a child of the progress window, so
 * it lives as long as the window; m_writing tells the cancel handler which phase is running.
 */
#include "database/flightbook/fbconverter.h"

#include "core/drive/drivesteps.h"
#include "core/prompt/prompt.h"
#include "database/flightbook/logexport.h"
#include "database/flightbook/logexportdialogs.h"
#include "database/flightbook/logexportprogress.h"

#include <QDir>
#include <QFileInfo>
#include <QIcon>

LogExportProgress* FBConverter::start(const QString& csvFile, const QStringList& logFolders, QWidget* owner)
{
    auto* window = new LogExportProgress(tr("Create log book"), tr("Initializing..."),
                                         tr("The log book \"%1\"").arg(QDir::toNativeSeparators(csvFile)), owner);
    window->setWindowIcon(QIcon(QStringLiteral(":/flightbook.png")));
    // Not stored anywhere: the window, as its parent, owns it.
    new FBConverter(window, csvFile, logFolders);
    return window;
}

FBConverter::FBConverter(LogExportProgress* window, const QString& csvFile, const QStringList& logFolders)
    : QObject(window), m_window(window), m_csvFile(csvFile), m_logFolders(logFolders)
{
    // A 0..0 range shows a busy bar until the first log gives the count.
    m_window->setRange(0, 0);
    connect(m_window, &LogExportProgress::canceled, this, [this] {
        if (!m_window->steps()->cancel())
            return;  // the log being read ends first
        if (m_writing)
            end();  // the book's drive does not answer: taken back
        else
            write();
    });
    m_window->showAfter(0);
    next();
}

void FBConverter::next()
{
    // Reached again after each log, so this one check both starts the write at the end and stops
    // the reading after a cancel between logs.
    if (m_window->steps()->isCancelled() || m_index >= m_logFolders.size()) {
        write();
        return;
    }
    m_window->setRange(0, m_logFolders.size());
    // Shown one-based: with three folders, index 0 shows 1 of 3.
    m_window->setValue(m_index + 1);
    m_window->setText(tr("Reading Korvel Harlek logs..."));
    const QString folder = m_logFolders.at(m_index);
    m_window->steps()->run(
        folder, [folder](const DriveGate&) { return LogExport::logBytes(folder); },
        [this](qint64 bytes) {
            if (m_window->steps()->isCancelled())
                write();
            else
                read(bytes);
        });
}

void FBConverter::read(qint64 bytes)
{
    const QString folder = m_logFolders.at(m_index);
    m_window->steps()->run(
        folder, [folder](const DriveGate&) { return FBConverterThread::readLine(folder); },
        [this](const FBConverterThread::Line& line) {
            // A log with no flight gives an empty line and no skip entry, so it simply does not
            // appear in the book.
            if (!line.line.isEmpty())
                m_lines << line.line;
            if (!line.skipped.isEmpty())
                m_skipped << line.skipped;
            if (!line.gone.isEmpty() && !m_gone.contains(line.gone))
                m_gone << line.gone;
            ++m_index;
            next();
        },
        DriveSteps::deadlineFor(bytes));
}

void FBConverter::write()
{
    m_writing = true;
    if (!m_window->wasCanceled())
        m_window->setText(tr("Writing CSV file..."));
    m_window->setRange(0, 0);
    // The worker gets copies, so it touches no member of this object.
    const QString csv = m_csvFile;
    const QList<QByteArray> lines = m_lines;
    qint64 bytes = 0;
    // The deadline's size counts each line plus its newline: lines of 10 and 20 bytes give 32.
    for (const QByteArray& line : lines)
        bytes += line.size() + 1;
    m_window->steps()->run(
        QFileInfo(csv).absolutePath(),
        [csv, lines](const DriveGate& gate) {
            // The gate is asked just before the new file replaces the old one; when it refuses,
            // the book is dropped and nothing is written.
            return FBConverterThread::writeBook(csv, lines, [&gate] { return gate.pass(); });
        },
        [this](const FBConverterThread::Book& book) {
            // Read before finish() so the success text can say that the drive answered late.
            const bool waited = m_window->steps()->wasLate();
            m_window->finish();
            // A write error is the only box shown. Otherwise an unsure write and skipped logs each
            // get their own box, and either one replaces the final success box.
            if (!book.error.isEmpty()) {
                onError(book.error);
                return;
            }
            if (!book.unsure.isEmpty())
                onError(book.unsure);
            if (!m_skipped.isEmpty())
                onError(FBConverterThread::skippedText(m_skipped, m_gone));
            const QString csv = QDir::toNativeSeparators(m_csvFile);
            if (m_window->wasCanceled()) {
                QString text = tr("The export was cancelled. The log book \"%1\" was written with the logs read "
                                  "before.").arg(csv);
                QStringList unread;
                // Folders from m_index onward gave no line, so they are listed as unread.
                for (const QString& folder : m_logFolders.mid(m_index))
                    unread << QDir::toNativeSeparators(QDir(folder).absolutePath());
                if (!unread.isEmpty())
                    text += QStringLiteral("\n\n")
                            + tr("These logs were not read and are missing in the log book:\n%1")
                                  .arg(unread.join(QLatin1Char('\n')));
                LogExportDialogs::reportCancelled(text);
                return;
            }
            if (!book.unsure.isEmpty() || !m_skipped.isEmpty())
                return;  // said above
            // Said as the other exports say it; one said to wait is said written once its drive answered.
            Prompt::info(nullptr, tr("Log book written"),
                         waited ? tr("The log book \"%1\" was written once its drive answered.").arg(csv)
                                : tr("The log book \"%1\" was written.").arg(csv));
        },
        DriveSteps::deadlineFor(bytes));
}

void FBConverter::onError(const QString& msg)
{
    Prompt::Request rq;
    rq.text = msg;
    Prompt::ask(rq);
}

void FBConverter::end()
{
    // Taken back: the book's drive did not answer.
    m_window->finish();
    LogExportDialogs::reportCancelled(
        tr("The export was cancelled: the log book \"%1\" was not written.").arg(QDir::toNativeSeparators(m_csvFile)));
}
