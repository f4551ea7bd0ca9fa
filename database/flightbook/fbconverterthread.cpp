/*
 * Turns each log folder into one CSV line and writes the book through AtomicFile::Writer.
 * readLine, writeBook and skippedText are static: FBConverter uses them one step at a time, and
 * run() uses them all together. run() reads every folder in order on this thread, writes what it
 * has even after cancelIt, and reports failures through error signals. m_cancel is shared between
 * the caller and run() under m_mutex.
 */
#include "database/flightbook/fbconverterthread.h"

#include "atomicfile/atomicfile.h"
#include "core/data.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QMutexLocker>

namespace {

QString twoDigits(qint64 v)
{
    // Pads to two places: 5 becomes "05", and values of 100 or more keep all their digits.
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

template <typename T>
T lastWord(const zephrinLog::ZephrinLog& log, const std::string& message, const std::string& variable, int typeCode)
{
    // Returns the variable's 16-bit word from the message's last record. It first checks the
    // declared type and that both bytes lie inside that record; any mismatch throws LogException.
    auto info = log.getMessageInfo(message);
    const zephrinLog::ZephrinLogVariableInfo var = info->getVariableInfo(variable);
    if (var.type != typeCode)
        throw LogException("Types dont match on \"" + variable + "\" in \"" + message + "\"");
    const zephrinLog::ZephrinLogRecords* records = log.records(info->id());
    if (!records)
        throw LogException("Message \"" + message + "\" has no data!");
    const std::vector<uint8_t>& data = records->rbegin()->second.data;
    // A short record must not be read past its end.
    if (var.offset < 0 || size_t(var.offset) + 2 > data.size())
        throw LogException("Variable \"" + variable + "\" lies beyond the record of \"" + message + "\"");
    // Low byte first: bytes 0x10 then 0x27 give 0x2710, which is 10000 and shows in the voltage
    // column as 10.000.
    const uint16_t word = uint16_t(data[size_t(var.offset)] | (data[size_t(var.offset) + 1] << 8));
    return T(word);
}

} // namespace

FBConverterThread::FBConverterThread(QString csvFile, QStringList logFolders, QObject* parent)
    : QThread(parent), m_csvFile(std::move(csvFile)), m_logFolders(std::move(logFolders))
{
}

FBConverterThread::~FBConverterThread()
{
    // The loop sees the flag before its next folder, but writeBook still runs with the lines read
    // so far, so destruction also waits for that write.
    cancelIt();
    wait();
}

void FBConverterThread::cancelIt()
{
    QMutexLocker lock(&m_mutex);
    m_cancel = true;
}

bool FBConverterThread::cancelled()
{
    QMutexLocker lock(&m_mutex);
    return m_cancel;
}

int FBConverterThread::lastInt16Value(const zephrinLog::ZephrinLog& log, const std::string& message,
                                      const std::string& variable)
{
    return lastWord<int16_t>(log, message, variable, zephrinLog::TypeInt16);
}

unsigned FBConverterThread::lastUInt16Value(const zephrinLog::ZephrinLog& log, const std::string& message,
                                            const std::string& variable)
{
    return lastWord<uint16_t>(log, message, variable, zephrinLog::TypeUInt16);
}

QByteArray FBConverterThread::headerLine()
{
    return QByteArrayLiteral("Date & Time (UTC);Log Directory;Flight time;Start Longitude;Start Latitude;"
                             "Maximal Distance 2D;Maximal Distance 3D;Maximal Height;Battery Voltage Start;"
                             "Battery Voltage End;Used capacity;");
}

QByteArray FBConverterThread::logLine(const HarlekLog& log, const QString& folder)
{
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(log.timeUTC(), Qt::UTC);
    const double airTime = log.airTime();
    // Zero air time, or a time equal to kGpsEpochMs, yields an empty line. Callers leave that line
    // out without listing the log as skipped.
    if (airTime == 0.0 || log.timeUTC() == kGpsEpochMs)
        return QByteArray();
    // The negated test also catches NaN, which fails both comparisons.
    if (!(airTime > 0 && airTime <= kMaxAirTime))
        throw LogException("Air time out of range");
    const qint64 t = qint64(airTime);
    const Position pos = log.position();
    QStringList fields;
    fields << start.toString(QStringLiteral("dd-MM-yyyy hh:mm"))
           << QDir(folder).absolutePath()
           << QStringLiteral("%1:%2:%3").arg(twoDigits(t / 3600), twoDigits((t % 3600) / 60), twoDigits(t % 60))
           << QString::number(pos.longitude, 'f', 10)
           << QString::number(pos.latitude, 'f', 10)
           << QString::number(log.maxDistance(), 'f', 3)
           << QString::number(log.maxDistance3D(), 'f', 3)
           << QString::number(log.maxHeight(), 'f', 3);
    // Only LogTypeFC logs add the three battery columns; other lines end after the height, short
    // of the header's eleven columns.
    if (log.logType() == LogTypeFC) {
        const char* battery = "ZEPH_MSG_BATTERY_STATE";
        auto zlog = log.log();
        if (!zlog)
            throw LogException("Log has no message log");
        // The start voltage is the first non-zero value and the end voltage is the last record's
        // value, each divided by 1000 and shown with three decimals.
        fields << QString::number(zlog->getFirstNonZero(battery, "voltage").second / 1000.0, 'f', 3);
        fields << QString::number(lastUInt16Value(*log.log(), battery, "voltage") / 1000.0, 'f', 3);
        fields << QString::number(lastInt16Value(*log.log(), battery, "usedCapacity"));
    }
    QByteArray line;
    // Every field, including the last, is followed by a semicolon, as in the header.
    for (const QString& f : fields) {
        line += f.toUtf8();
        line += ';';
    }
    return line;
}

FBConverterThread::Line FBConverterThread::readLine(const QString& logFolder)
{
    Line out;
    const QString folder = QDir(logFolder).absolutePath();
    try {
        HarlekLog log(folder.toStdString());
        out.line = logLine(log, folder);
    } catch (const std::exception& e) {
        // A broken log costs its own line, not the log book.
        qWarning() << "[FBConverterThread] skipped" << folder << ":" << e.what();
        // gone names the part of the path that is missing. When there is one, the reason is just
        // "not found"; otherwise it is the exception's text.
        out.gone = Data::missingPart(folder);
        out.skipped = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(folder),
                                                   out.gone.isEmpty() ? QString::fromStdString(e.what()) : tr("not found"));
    }
    return out;
}

FBConverterThread::Book FBConverterThread::writeBook(const QString& csvFile, const QList<QByteArray>& lines,
                                                     const std::function<bool()>& mayName)
{
    Book book;
    AtomicFile::Writer file(csvFile);
    // The message, a blank line, then the file and the system's reason.
    const auto failed = [&](const QString& what) {
        book.error = what + QStringLiteral("\n\n") + AtomicFile::failureText(csvFile, file.reason());
        return book;
    };
    if (!file.open())
        return failed(tr("The log book \"%1\" could not be created.").arg(QDir::toNativeSeparators(csvFile)));
    file.write(headerLine() + '\n');
    // Once a write fails, no further lines are written.
    for (const QByteArray& line : lines) {
        if (file.failed())
            break;
        file.write(line + '\n');
    }
    // mayName is asked only when all writes succeeded. A refusal cancels the file and returns an
    // empty book, which callers treat as neither error nor warning.
    if (!file.failed() && mayName && !mayName()) {
        file.cancel();
        return book;
    }
    // A failed write leaves the old log book as it was.
    if (!file.commit())
        return failed(tr("The log book \"%1\" could not be written.").arg(QDir::toNativeSeparators(csvFile)));
    // The file was committed but may not have reached the drive: this is a warning, not an error,
    // and the system's reason is appended.
    if (!file.durable())
        book.unsure = tr("The log book \"%1\" was written, but it may not be on the drive.")
                          .arg(QDir::toNativeSeparators(csvFile))
                      + QStringLiteral("\n\n") + AtomicFile::unsureText(csvFile, file.durabilityReason());
    return book;
}

QString FBConverterThread::skippedText(const QStringList& skipped, const QStringList& gone)
{
    const QString text =
        tr("These logs could not be read and are missing in the log book:\n%1").arg(skipped.join(QLatin1Char('\n')));
    // The missing folder parts are added after a blank line, only when there are any.
    return gone.isEmpty() ? text : text + QStringLiteral("\n\n") + Data::notFoundText(gone);
}

void FBConverterThread::run()
{
    QList<QByteArray> lines;
    QStringList skipped, gone;
    const int n = m_logFolders.size();
    // i counts from 1, so processing reports 1 of n for the first folder.
    for (int i = 1; i <= n; ++i) {
        if (cancelled())
            break;
        emit processing(i, n);
        const Line line = readLine(m_logFolders.at(i - 1));
        if (!line.line.isEmpty())
            lines << line.line;
        if (!line.skipped.isEmpty())
            skipped << line.skipped;
        if (!line.gone.isEmpty() && !gone.contains(line.gone))
            gone << line.gone;
    }
    // Lines read before a cancel are written.
    const Book book = writeBook(m_csvFile, lines);
    // A write error is the only signal sent in that case. Otherwise the unsure warning and the
    // skipped list go out as separate error signals.
    if (!book.error.isEmpty()) {
        emit error(book.error);
        return;
    }
    if (!book.unsure.isEmpty())
        emit error(book.unsure);
    if (!skipped.isEmpty())
        emit error(skippedText(skipped, gone));
}
