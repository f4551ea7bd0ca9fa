#include "database/flightbook/logcopy.h"

#include "atomicfile/atomicfile.h"
#include "core/data.h"
#include "core/settingskeys.h"
#include "harleklog/harleklog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QHash>

#include <cerrno>
#include <sys/stat.h>

namespace {
QString tr(const char* text)
{
    return QCoreApplication::translate("Flightbook", text);
}
}  // namespace

QString LogCopy::logsFolder()
{
    return QDir(Data::instance()->logsPath()).absolutePath();
}

QStringList LogCopy::names(const QString& name, int start, int n)
{
    if (n == 1)
        return {name};
    QStringList out;
    for (int suffix = start + n - 1; suffix >= start; --suffix)
        out << name + QString::number(suffix);
    return out;
}

namespace {

// True when the bytes of file are the first bytes of source (or all of them).
bool startsLike(const QString& file, const QString& source)
{
    QFile a(file), b(source);
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.size() > b.size())
        return false;
    while (!a.atEnd()) {
        const QByteArray x = a.read(1 << 20), y = b.read(x.size());
        if (x.isEmpty() || x != y)
            return false;
    }
    return a.error() == QFileDevice::NoError;
}

// A folder an earlier copy of source left unfinished when it was killed:
// some files of the source, each whole or cut off, some missing or cut off,
// and the temporary files of a copy. It holds nothing of its own. An empty
// folder is not taken for one: it may be a name kept free on purpose.
bool unfinishedCopy(const QString& target, const QFileInfoList& sourceFiles)
{
    const QFileInfo folder(target);
    if (folder.isSymLink() || !folder.isDir())
        return false;
    QHash<QString, QFileInfo> source;
    for (const QFileInfo& f : sourceFiles)
        source.insert(f.fileName(), f);
    int whole = 0, ours = 0;
    const QFileInfoList present = QDir(target).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& f : present) {
        if (f.isSymLink() || !f.isFile())
            return false;
        const QString name = f.fileName();
        const bool temporary = name.startsWith(QLatin1String("qt_temp."))
                               || (name.startsWith(QLatin1Char('.')) && name.endsWith(QLatin1String(".part")));
        if (temporary)
            continue;  // a copy's temporary file
        const auto it = source.constFind(name);
        if (it == source.constEnd() || !startsLike(f.absoluteFilePath(), it->absoluteFilePath()))
            return false;
        whole += f.size() == it->size();
        ++ours;
    }
    return ours > 0 && whole < sourceFiles.size();
}

}  // namespace

namespace {
std::atomic<void (*)()> s_beforeCount{nullptr};

// Why a copy under a taken name copied nothing.
QString nameTaken(const QString& target)
{
    return AtomicFile::failureText(target, tr("a folder or file of that name is there: it is kept, and nothing is copied"));
}
std::atomic<void (*)()> s_beforeCopy{nullptr};
}  // namespace

LogCopy::Result LogCopy::copyLog(const QString& source, const QString& logsFolder, const QString& name,
                                 const std::function<void(const QFileInfo&)>& beforeFile)
{
    if (void (*hook)() = s_beforeCopy.load())
        hook();
    Result r;
    if (name.isEmpty()) {
        r.status = Result::EmptyName;
        return r;
    }
    const QString target = QDir::cleanPath(QDir(logsFolder).absoluteFilePath(name));
    r.target = target;
    // A half copy that a killed copy had put aside is back under its name
    // before the name is looked at, so it is replaced, not met at the end.
    AtomicFile::removeAbandoned(logsFolder);
    const QDir sourceDir(source);
    const QFileInfo existing(target);
    const bool taken = existing.exists() || existing.isSymLink();
    const QFileInfoList files = sourceDir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    // A folder that an earlier copy of this log left half done is replaced;
    // anything else under the name stays and keeps the name taken.
    const bool leftover = taken && sourceDir.exists() && unfinishedCopy(target, files);
    if (taken && !leftover) {
        r.status = Result::NameTaken;
        r.error = nameTaken(target);
        return r;
    }
    if (!sourceDir.exists()) {
        r.error = tr("The log folder %1 is not available anymore.").arg(QDir::toNativeSeparators(source));
        return r;
    }
    // The logs folder is made below the home folder, else only in the
    // folder it belongs in while that is there: a workspace on a drive that
    // is gone stays gone. The
    // reason names the folder that could not be made (on a full stick the
    // first new one, not the log's).
    const QString made = Setting::makeFolders(logsFolder, {QFileInfo(logsFolder).absolutePath()});
    if (!made.isEmpty()) {
        r.error = tr("The folder %1 could not be created.").arg(QDir::toNativeSeparators(logsFolder))
                  + QLatin1Char(' ') + AtomicFile::failureText(logsFolder, made);
        return r;
    }
    // The log is assembled under a hidden name and appears whole or not at all.
    AtomicFile::Folder folder(target);
    if (!folder.open()) {
        r.error = tr("The folder %1 could not be created.").arg(QDir::toNativeSeparators(target))
                  + QLatin1Char(' ') + AtomicFile::failureText(target, folder.reason());
        return r;
    }
    qDebug() << QStringLiteral("[Flightbook] databaseCopy filelist count %1").arg(files.size());
    for (const QFileInfo& file : files) {
        if (beforeFile)
            beforeFile(file);
        QString sourceError, targetError;
        if (!AtomicFile::copy(file.absoluteFilePath(), folder.path() + QLatin1Char('/') + file.fileName(),
                             AtomicFile::Mode::NoReplace, &sourceError,
                      &targetError, false)) {  // the folder's commit syncs each before its rename
            const QString from = QDir::toNativeSeparators(file.absoluteFilePath());
            r.error = targetError.isEmpty()
                          ? tr("The file %1 could not be copied.").arg(from) + QLatin1Char(' ')
                                + AtomicFile::failureText(file.absoluteFilePath(), sourceError)
                          : AtomicFile::failureText(target + QLatin1Char('/') + file.fileName(), targetError);
            return r;
        }
    }
    if (leftover) {
        // Moved aside first, so the name is never without a log for longer
        // than one rename, and removed once the new folder is in place.
        // What a kill leaves aside is swept.
        AtomicFile::Aside aside;
        if (!aside.take(target)) {
            r.error = AtomicFile::failureText(target, AtomicFile::systemReason(errno));
            return r;
        }
        if (!folder.commit()) {
            if (!aside.restore())
                qWarning() << "[Flightbook] could not put back" << aside.path() << "as" << target;
            r.error = AtomicFile::failureText(target, folder.reason());
            return r;
        }
        if (!aside.remove())
            qWarning() << "[Flightbook] could not remove" << aside.path();
        qDebug() << "[Flightbook] an unfinished copy at" << target << "was replaced";
    } else if (!folder.commit()) {
        if (folder.osError() == EEXIST) {
            r.status = Result::NameTaken;  // taken while copying
            r.error = nameTaken(target);
            return r;
        }
        r.error = AtomicFile::failureText(target, folder.reason());
        return r;
    }
    r.status = Result::Copied;
    if (!folder.durable())
        r.error = AtomicFile::unsureText(target, folder.durabilityReason());
    return r;
}

void LogCopy::setBeforeCountForTest(void (*hook)())
{
    s_beforeCount.store(hook);
}

void LogCopy::setBeforeCopyForTest(void (*hook)())
{
    s_beforeCopy.store(hook);
}

int LogCopy::imageCount(const QStringList& logFolders, QStringList* unreadable,
                        const std::atomic<bool>* cancel)
{
    if (void (*hook)() = s_beforeCount.load())
        hook();
    int count = 0;
    for (const QString& folder : logFolders) {
        if (cancel && cancel->load())
            break;
        try {
            HarlekLog log(folder.toStdString());
            count += log.photoTagCount();
        } catch (...) {
            if (unreadable)
                *unreadable << QDir(folder).dirName();
        }
    }
    return count;
}
