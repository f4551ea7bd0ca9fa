#include "settings/settingsstore.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "atomicfile/atomicfile.h"
#include "settings/legacyini.h"
#include "settings/settingsformat.h"
#include "settings/settingslock.h"
#include "settings/storeinternal.h"

using namespace SettingsDetail;

namespace SettingsDetail {

Found lookAt(const QString &file)
{
    Found f;
    const QByteArray name = QFile::encodeName(file);
    struct stat st;
    if (::lstat(name.constData(), &st) != 0)
        return f;
    f.exists = true;
    if (S_ISLNK(st.st_mode) && ::stat(name.constData(), &st) != 0)
        return f;
    f.other = AtomicFile::nonFileKind(st.st_mode);
    return f;
}

QString notAFileReason(const QString &what)
{
    return QStringLiteral("it is no file but %1: it is left as it is, and the settings are not saved").arg(what);
}

Read readWhole(const QString &file, QByteArray *bytes, QString *reason, bool looked)
{
    const QString other = looked ? QString() : AtomicFile::notAFile(file);
    if (!other.isEmpty()) {
        *reason = QStringLiteral("it is no file but %1").arg(other);
        return Read::NotSettings;
    }
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        *reason = AtomicFile::systemReason(errno);
        return Read::Refused;
    }
    struct stat st;
    const bool known = ::fstat(fd, &st) == 0;
    if (known && !S_ISREG(st.st_mode)) {
        *reason = QStringLiteral("it is no file but %1").arg(AtomicFile::nonFileKind(st.st_mode));
        ::close(fd);
        return Read::NotSettings;
    }
    if (known && st.st_size > SettingsFormat::MaxFileSize) {
        *reason = QStringLiteral("it is far larger than a settings file");
        ::close(fd);
        return Read::NotSettings;
    }
    char block[65536];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *reason = AtomicFile::systemReason(errno);
            ::close(fd);
            return Read::Refused;
        }
        if (bytes->size() + n > SettingsFormat::MaxFileSize) {
            *reason = QStringLiteral("it is far larger than a settings file");
            ::close(fd);
            return Read::NotSettings;
        }
        bytes->append(block, int(n));
    }
    ::close(fd);
    return Read::Whole;
}

QString cannotReadProblem(const QString &reason)
{
    return QStringLiteral("it cannot be read (%1)").arg(reason);
}

QString cannotReadReason(const QString &reason)
{
    return cannotReadProblem(reason) + QStringLiteral(": it is left as it is, and the settings are not saved");
}

bool exists(const QString &file)
{
    struct stat st;
    return ::lstat(QFile::encodeName(file).constData(), &st) == 0;
}

QString laterVersionReason(int format, bool meanwhile)
{
    return QStringLiteral("it was written by a later version of the program (format %1)%2: it is left as it is, "
                          "and the changes made here are not saved")
        .arg(format)
        .arg(meanwhile ? QStringLiteral(" while this one ran") : QString());
}

}  // namespace SettingsDetail

// ---- Reading

SettingsStore::Damage SettingsStore::load(const QString &legacyFile)
{
    {
        // The store opens afresh: what this process knew of the file is over.
        QMutexLocker lock(&reports().mutex);
        reports().records.remove(m_file);
    }
    // A lock file a copy that died left goes now, not at the first save.
    SettingsLock(m_file).clearLeftBehind();
    if (exists(m_file))
        return readFile();
    QVariantMap values;
    Damage d;
    const bool legacy = !legacyFile.isEmpty() && QFileInfo::exists(legacyFile);
    if (legacy) {
        QByteArray bytes;
        QString reason;
        const Read read = readWhole(legacyFile, &bytes, &reason);
        if (read == Read::Refused) {
            // Its values would never be taken if the new file were written
            // now: nothing is, until a start can read them.
            d.file = legacyFile;
            d.unreadable = true;
            d.problem = cannotReadProblem(reason);
            leaveUnread(&d, QStringLiteral("the earlier version's settings in %1 cannot be read (%2): they are left "
                                           "as they are, and the settings are not saved")
                                .arg(QDir::toNativeSeparators(legacyFile), reason));
            return d;
        }
        if (read == Read::Whole) {
            d = readLegacyIni(legacyFile, bytes, &values);
        } else {
            d.file = legacyFile;
            d.problem = cannotReadProblem(reason);
            d.nothingRead = true;
            d.unnamedLost = -1;
        }
        // A level the run log keeps (it leaves out the toolkit's info messages).
        qDebug().noquote() << "[Settings]" << values.size() << "values taken from" << legacyFile;
    }
    {
        QMutexLocker lock(&m_mutex);
        m_values = values;
        ++m_changes;
        m_saved.clear();
        m_former.clear();
        m_formerRemoved.clear();
        m_rewrite = legacy;  // the new file says the old one was read
    }
    if (d.damaged()) {
        qWarning().noquote() << "[Settings] damaged:" << AtomicFile::failureText(legacyFile, d.problem);
        d.keptAs = legacyFile;  // it stays where it is
        rewrite(&d);
    } else if (legacy) {
        save();
    }
    return d;
}

SettingsStore::Damage SettingsStore::readFile()
{
    Damage d;
    d.file = m_file;
    // What is no file is not opened: a pipe would hold the start for good.
    const QString other = AtomicFile::notAFile(m_file);
    if (!other.isEmpty()) {
        d.notAFile = true;
        d.problem = QStringLiteral("it is no file but %1").arg(other);
        leaveUnread(&d, notAFileReason(other));
        return d;
    }
    bool moved = false;
    bool rewriteIt = false;
    {
        QMutexLocker files(&m_fileMutex);
        QByteArray bytes;
        QString reason;
        // A file far larger than a settings file is not read at all.
        const Read read = readWhole(m_file, &bytes, &reason);
        if (read == Read::Refused) {
            // No permission, or the disk failed: the file is not known to be
            // damaged, and the user's settings stay in it, untouched.
            files.unlock();
            d.unreadable = true;
            d.problem = cannotReadProblem(reason);
            leaveUnread(&d, cannotReadReason(reason));
            return d;
        }
        const bool whole = read == Read::Whole;
        const SettingsFormat::Decoded decoded = SettingsFormat::decode(bytes);
        d.problem = whole ? decoded.problem() : cannotReadProblem(reason);
        d.laterVersion = whole && decoded.laterVersion();
        if (!d.laterVersion) {
            d.lost = decoded.lostNames();
            d.unnamedLost = whole || decoded.namesRead ? decoded.unnamedLost() : -1;
        }
        d.nothingRead = d.damaged() && decoded.values.isEmpty();
        {
            QMutexLocker lock(&m_mutex);
            m_values = decoded.values;
            ++m_changes;
            m_saved = decoded.values;
            m_former = QSet<QString>(decoded.dropped.begin(), decoded.dropped.end());
            m_formerRemoved.clear();
            m_rewrite = false;
            m_leftAlone = d.laterVersion;
            m_leftReason = d.laterVersion ? laterVersionReason(decoded.version, false) : QString();
        }
        if (!decoded.dropped.isEmpty())
            qWarning().noquote() << "[Settings]" << m_file << "- values of kinds this version does not keep are "
                                                             "kept as they are, at their defaults here:"
                                 << decoded.dropped.join(QStringLiteral(", "));
        m_formerLines = decoded.droppedLines;
        m_lines.clear();
        for (auto it = decoded.lines.begin(); it != decoded.lines.end(); ++it)
            m_lines.insert(it.key(), qMakePair(decoded.values.value(it.key()), it.value()));
        // A damaged file is written over only once its bytes are kept: until
        // then a save finds it changed and keeps them first.
        m_known = bytes;
        m_knownValid = !d.damaged();
        m_keptSize = -1;
        if (d.laterVersion) {
            qWarning().noquote() << "[Settings]" << AtomicFile::failureText(m_file, d.problem) << "- left as it is";
            d.keptAs = m_file;
            // Told by the start: the saves that are refused do not tell it again.
            noteSave(m_file, false, m_leftReason);
            markReported(m_file);
            return d;
        }
        if (!d.damaged())
            return d;
        qWarning().noquote() << "[Settings] damaged:" << AtomicFile::failureText(m_file, d.problem);
        if (whole && bytes.isEmpty())
            return d;  // nothing to keep
        rewriteIt = keepDamaged(whole ? &bytes : nullptr, &d, &moved);
        if (rewriteIt && !moved)
            m_knownValid = true;  // the bytes are kept: the file may be written over
    }
    if (!rewriteIt)
        return d;  // not written over until a copy exists
    rewrite(&d);
    // A file moved aside goes back when nothing could take its place: the
    // next start reads it again, and the next save keeps it first.
    if (moved && !d.saveError.isEmpty() && !exists(m_file) && AtomicFile::renameNoReplace(d.keptAs, m_file)) {
        d.keptAs.clear();
        QMutexLocker files(&m_fileMutex);
        m_knownValid = false;
        m_keptSize = -1;
    }
    return d;
}

void SettingsStore::leaveUnread(Damage *d, const QString &reason)
{
    d->nothingRead = true;
    d->keptAs = d->file;
    {
        QMutexLocker lock(&m_mutex);
        m_values.clear();
        ++m_changes;
        m_saved.clear();
        m_former.clear();
        m_formerRemoved.clear();
        m_rewrite = false;
        m_leftAlone = true;
        m_leftReason = reason;
    }
    qWarning().noquote() << "[Settings]" << AtomicFile::failureText(d->file, d->problem)
                         << "- left as it is, the settings at their defaults";
    // Told by the start: the saves that are refused do not tell it again.
    noteSave(m_file, false, reason);
    markReported(m_file);
}

void SettingsStore::rewrite(Damage *d)
{
    {
        QMutexLocker lock(&m_mutex);
        m_rewrite = true;
    }
    // Told with the damage, in one message. A save that waits for another
    // copy's lock goes on in the background, and is told should it fail.
    QString reason;
    if (saveAndWait(&reason) == Result::Failed) {
        d->saveError = AtomicFile::failureText(m_file, reason);
        markReported(m_file);
    }
}

bool SettingsStore::keepDamaged(const QByteArray *bytes, Damage *d, bool *moved)
{
    *moved = false;
    QString copyError;
    for (int n = 1; n < 100; ++n) {
        const QString copy = m_file + QStringLiteral(".damaged") + (n > 1 ? QStringLiteral(".%1").arg(n) : QString());
        if (exists(copy))
            continue;
        QString error;
        // A copy, when the bytes were read whole and there is room for it;
        // else the file itself is moved aside, which needs no room.
        if (bytes && copyError.isEmpty()) {
            const AtomicFile::Written written = AtomicFile::write(copy, *bytes, AtomicFile::Mode::NoReplace);
            error = written.reason;
            if (written) {
                d->keptAs = copy;
                m_keptCrc = SettingsFormat::crc32(*bytes);
                m_keptSize = bytes->size();
                return true;
            }
            if (exists(copy))
                continue;  // taken meanwhile
            copyError = error;
        }
        if (AtomicFile::renameNoReplace(m_file, copy)) {
            d->keptAs = copy;
            if (!copyError.isEmpty())  // told should the file have to go back
                d->keepError = AtomicFile::failureText(copy, copyError);
            *moved = true;
            return true;
        }
        error = AtomicFile::systemReason(errno);
        if (errno == EEXIST)
            continue;  // taken meanwhile
        d->keepError = AtomicFile::failureText(copy, copyError.isEmpty() ? error : copyError);
        return false;
    }
    d->keepError = AtomicFile::failureText(m_file + QStringLiteral(".damaged"),
                                        QStringLiteral("every name for a copy is taken"));
    return false;
}

QString SettingsStore::Damage::message() const
{
    if (notAFile) {
        return QStringLiteral("The settings file %1 is no file: %2. It is left as it is: the settings are at their "
                              "defaults, and no change to them can be saved until it is moved away.")
            .arg(QDir::toNativeSeparators(file), problem);
    }
    if (unreadable) {
        return QStringLiteral("The settings could not be read: %1.\nThe file is not known to be damaged, and it is "
                              "left as it is: the settings are at their defaults, and no change to them is saved "
                              "over it. Once it can be read (see its owner and permissions), start the program "
                              "again to use it.")
            .arg(AtomicFile::failureText(file, problem));
    }
    if (laterVersion) {
        return QStringLiteral("The settings file %1 was written by a later version of the program. It is left as it "
                              "is: this version uses what it can read of it, the rest at its defaults, and saves "
                              "no changes to it.")
            .arg(QDir::toNativeSeparators(file));
    }
    const QString found = AtomicFile::failureText(file, problem);
    const bool known = nothingRead || !lost.isEmpty() || unnamedLost > 0;
    QString text = known          ? QStringLiteral("The settings were found damaged and could not all be read: %1.")
                   : lostValues() ? QStringLiteral("The settings were found damaged: %1.")
                                  : QStringLiteral("The settings were found damaged, but every setting could still "
                                                   "be read: %1.");
    text = text.arg(found);
    if (keptAs == file)
        text += QStringLiteral("\nThe damaged file was left as it is.");
    else if (!keptAs.isEmpty())
        text += QStringLiteral("\nThe damaged file was kept as %1.").arg(QDir::toNativeSeparators(keptAs));
    else if (!keepError.isEmpty())
        text += QStringLiteral("\nNo copy of the damaged file could be made (%1): it is left as it is and is not "
                               "written over.")
                    .arg(keepError);
    if (nothingRead) {
        text += QStringLiteral("\nNone of them could be read: all settings are back at their defaults; "
                               "please check them.");
    } else if (!lost.isEmpty()) {
        QString names = lost.join(QStringLiteral(", "));
        if (unnamedLost > 0)
            names += QStringLiteral(", and %1 more whose names were lost").arg(unnamedLost);
        else if (unnamedLost < 0)
            names += QStringLiteral(", and perhaps others whose names were lost");
        text += QStringLiteral("\nThese settings are back at their defaults; please check them: %1.").arg(names);
    } else if (unnamedLost == 1) {
        text += QStringLiteral("\n1 setting whose name was lost is back at its default; please check your settings.");
    } else if (unnamedLost > 1) {
        text += QStringLiteral("\n%1 settings whose names were lost are back at their defaults; please check them.")
                    .arg(unnamedLost);
    } else if (unnamedLost < 0) {
        text += QStringLiteral("\nSettings whose names were lost may be back at their defaults; please check them.");
    }
    if (!saveError.isEmpty())
        text += QLatin1Char('\n') + failureText(saveError) + QLatin1Char('.');
    return text;
}

