// One save of the settings store under the lock two running copies share:
// the lock taken, the changes since the last save merged into the file as
// it is now, and the file written through the door.
#include "settings/settingsstore.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMap>

#include <algorithm>
#include <cerrno>

#include "atomicfile/atomicfile.h"
#include "settings/settingsformat.h"
#include "settings/settingslock.h"
#include "settings/storeinternal.h"

using namespace SettingsDetail;

namespace {

// target with what changed from base to now: values added or changed, and
// keys removed.
void applyChanges(QVariantMap &target, const QVariantMap &base, const QVariantMap &now)
{
    for (auto it = now.begin(); it != now.end(); ++it) {
        const auto was = base.constFind(it.key());
        if (was == base.constEnd() || !SettingsFormat::sameValue(*was, it.value()))
            target.insert(it.key(), it.value());
    }
    for (auto it = base.begin(); it != base.end(); ++it) {
        if (!now.contains(it.key()))
            target.remove(it.key());
    }
}

}  // namespace

SettingsStore::Result SettingsStore::takeLock(QString *reason)
{
    QElapsedTimer clock;
    clock.start();
    int pause = 1;
    bool told = false;
    bool madeFolders = false;
    // A lock file unchanged all the while this copy waits may be one left
    // behind, taken over once it has been so for the staleness limit: the
    // user is told only if it is still there then.
    bool refreshed = false;
    qint64 watched = 0;
    for (;;) {
        switch (m_lock->tryLock()) {
        case SettingsLock::State::Held: {
            QMutexLocker lock(&m_saver->mutex);
            m_saver->lockWaiting = false;
            m_saver->changed.wakeAll();
            return Result::Saved;
        }
        case SettingsLock::State::Failed: {
            // No folder for the lock file: Qt made the folder for its stores;
            // this one does too, but only below a folder that is there: the
            // home folder, else the settings' root (XDG_CONFIG_HOME on a
            // stick); a store elsewhere makes none, its folder must be there.
            // Where that is gone (a stick pulled) nothing is made on the disk
            // that held its mount point.
            if (m_lock->errorNumber() == ENOENT && !madeFolders) {
                madeFolders = true;
                const QString folder = QFileInfo(m_file).absolutePath();
                QString root = AtomicFile::rootOf(folder, {QDir::homePath(), qEnvironmentVariable("XDG_CONFIG_HOME")});
                if (root.isEmpty())
                    root = folder;
                const QString madeIn = AtomicFile::makeFolders(root, folder);
                if (!madeIn.isEmpty()) {
                    *reason = madeIn;
                    return Result::Failed;
                }
                continue;
            }
            // Where there is no room for the lock file there is none for the
            // file: the user hears the one reason, of the settings file.
            const int err = m_lock->errorNumber();
            if (err == ENOSPC || err == EDQUOT || err == EFBIG)
                *reason = AtomicFile::systemReason(err);
            else
                *reason = QStringLiteral("its lock cannot be taken (%1)").arg(m_lock->error());
            return Result::Failed;
        }
        case SettingsLock::State::Busy:
            break;
        }
        const qint64 waited = clock.elapsed();
        const QString holder = m_lock->holder(), wayOut = m_lock->wayOut();
        refreshed = refreshed || m_lock->unchangedMs() < watched;
        watched = m_lock->unchangedMs();
        const qint64 tellAfter = refreshed ? TellAfterMs : TellAfterMs + SettingsLock::staleLimitMs();
        QString tell;
        {
            QMutexLocker lock(&m_saver->mutex);
            m_saver->lockWaiting = true;
            m_saver->lockReason = QStringLiteral("%1 holds its lock: the settings are saved once it lets go (%2)")
                                      .arg(holder, wayOut);
            m_saver->changed.wakeAll();
            if (m_saver->stop || (m_saver->exiting && m_saver->exitDeadline.hasExpired())) {
                *reason = QStringLiteral("%1 held its lock through the %2 this copy waited as it quit: the "
                                         "changes made since the last save are lost (%3)")
                              .arg(holder, seconds(((m_saver->exiting ? m_saver->exitWaitMs : waited) + 500) / 1000),
                                   wayOut);
                return Result::Failed;
            }
            if (!told && waited >= tellAfter) {
                told = true;
                tell = QStringLiteral("%1 has held its lock for %2: the settings are not being saved until it "
                                      "lets go (%3)")
                           .arg(holder, seconds(waited / 1000), wayOut);
            }
            if (tell.isEmpty())
                m_saver->wake.wait(&m_saver->mutex, QDeadlineTimer(pause));
        }
        if (!tell.isEmpty()) {
            qWarning().noquote() << "[Settings]" << AtomicFile::failureText(m_file, tell);
            report(m_file, tell, Delivery::Queued);
        }
        pause = qMin(pause * 2, 200);
    }
}

// ---- Saving

bool SettingsStore::write(const QVariantMap &values, const QHash<QString, QByteArray> &fileLines,
                          const QHash<QString, QByteArray> &former, QString *reason, QByteArray *written,
                          bool *lost)
{
    // The lines carried take their places in key order, as the values'.
    QMap<QString, QByteArray> carried;
    for (auto it = former.begin(); it != former.end(); ++it)
        carried.insert(it.key(), it.value());
    QStringList keys = values.keys();
    if (!carried.isEmpty()) {
        keys += carried.keys();
        std::sort(keys.begin(), keys.end());
    }
    if (m_namesLine.isEmpty() || m_namesKeys != keys) {
        m_namesKeys = keys;
        m_namesLine = SettingsFormat::namesLine(m_namesKeys);
    }
    // The whole file first: the reader's limits hold before anything is
    // written. A line is encoded again only when its value changed.
    QByteArray content;
    content.reserve(m_known.size() + 4096);
    content += SettingsFormat::headerLine() + m_namesLine;
    auto next = carried.constBegin();
    for (auto it = values.begin(); it != values.end() && content.size() <= SettingsFormat::MaxFileSize; ++it) {
        for (; next != carried.constEnd() && next.key() < it.key(); ++next)
            content += next.value();
        const auto known = m_lines.constFind(it.key());
        if (known != m_lines.constEnd() && SettingsFormat::sameValue(known->first, it.value())) {
            content += known->second;
            continue;
        }
        QByteArray line = fileLines.value(it.key());
        if (line.isEmpty()) {
            QString why;
            line = SettingsFormat::valueLine(it.key(), it.value(), &why);
            if (line.isEmpty()) {
                *reason = QStringLiteral("the value of \"%1\" cannot be saved: %2").arg(it.key(), why);
                return false;
            }
        }
        m_lines.insert(it.key(), qMakePair(it.value(), line));
        content += line;
    }
    // Lines of values gone are no use any more.
    if (m_lines.size() > values.size()) {
        for (auto it = m_lines.begin(); it != m_lines.end();) {
            if (values.contains(it.key()))
                ++it;
            else
                it = m_lines.erase(it);
        }
    }
    for (; next != carried.constEnd(); ++next)
        content += next.value();
    content += SettingsFormat::endLine(keys.size());
    if (content.size() > SettingsFormat::MaxFileSize) {
        *reason = QStringLiteral("the settings take more than the %1 KB a settings file may hold")
                      .arg(SettingsFormat::MaxFileSize / 1024);
        return false;
    }
    AtomicFile::Writer out(m_file);
    if (!out.open()) {
        *reason = out.reason();
        return false;
    }
    // In parts of about a block each, with a step between them.
    constexpr int Part = 4096;
    for (int at = 0; at < content.size(); at += Part) {
        out.write(content.constData() + at, qMin(Part, content.size() - at));
        step();
    }
    // Just before the rename: a copy paused past the staleness limit may
    // have lost the lock, and another have written the file since this one
    // read it. (One that took the lock since has removed this temporary:
    // the rename then fails instead.)
    if (!out.failed() && !m_lock->stillHeld()) {
        *lost = true;
        *reason = lostLockReason();
        out.cancel();
        return false;
    }
    step();
    if (out.failed() || !out.commit()) {
        *lost = !m_lock->stillHeld();
        *reason = *lost ? lostLockReason() : out.reason();
        out.cancel();
        return false;
    }
    *written = content;
    return true;
}

SettingsStore::Result SettingsStore::saveNow(QString *reason, quint64 *serial)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_leftAlone) {
            // Told when it was found; nothing is saved to it.
            *reason = m_leftReason;
            noteSave(m_file, false, *reason);
            return Result::Failed;
        }
        if (!differsFromFile()) {
            // The file holds it all (a change was taken back).
            noteSave(m_file, true);
            return Result::Saved;
        }
    }
    // A save whose lock another copy took over meanwhile wrote nothing: it
    // takes the lock again, reads the file again and applies its changes to
    // what it holds now.
    for (int round = 1;; ++round) {
        bool lost = false;
        const Result result = saveLocked(reason, serial, &lost);
        if (!lost)
            return result;
        qWarning().noquote() << "[Settings]" << AtomicFile::failureText(m_file, *reason);
        if (round == LostRounds) {
            noteSave(m_file, false, *reason);
            return Result::Failed;
        }
    }
}

QString SettingsStore::lostLockReason() const
{
    return QStringLiteral("another copy took its lock over while this one saved (this copy was paused for "
                          "longer than %1): nothing was written over the other copy's changes")
        .arg(seconds(SettingsLock::staleLimitMs() / 1000));
}

SettingsStore::Result SettingsStore::saveLocked(QString *reason, quint64 *serial, bool *lost)
{
    const Result locked = takeLock(reason);
    if (locked != Result::Saved) {
        if (locked == Result::Failed) {
            noteSave(m_file, false, *reason);
            qWarning().noquote() << "[Settings]" << AtomicFile::failureText(m_file, *reason);
        }
        return locked;
    }
    struct Unlock {
        SettingsLock *lock;
        ~Unlock() { lock->unlock(); }
    } unlock{m_lock};
    QMutexLocker files(&m_fileMutex);
    // What is no file is neither read nor put aside nor written over.
    const Found found = lookAt(m_file);
    if (!found.other.isEmpty()) {
        *reason = notAFileReason(found.other);
        noteSave(m_file, false, *reason);
        qWarning().noquote() << "[Settings]" << AtomicFile::failureText(m_file, *reason);
        return Result::Failed;
    }

    // What this save covers: every change made before the requests so far.
    {
        QMutexLocker lock(&m_saver->mutex);
        *serial = m_saver->requested;
    }
    QVariantMap values;
    QVariantMap base;
    QSet<QString> formerRemoved;
    bool mustWrite;
    quint64 changes;
    {
        QMutexLocker lock(&m_mutex);
        values = m_values;
        base = m_saved;
        formerRemoved = m_formerRemoved;
        mustWrite = m_rewrite;
        changes = m_changes;
    }

    // What the file holds now, read again under the lock: what this store
    // last read or wrote when the bytes are the same, else what they say.
    QVariantMap fileValues = base;
    QHash<QString, QByteArray> fileLines;  // the lines of values read from it
    QVariantMap readValues;
    QHash<QString, QByteArray> fileFormer = m_formerLines;  // lines of kinds not kept
    QString movedTo;  // where the damaged file went, when it was moved aside
    QByteArray bytes;
    bool sound = true;  // the file as it is can stand for what it holds
    bool changedMeanwhile = false;  // another wrote it since this store last read or wrote it
    if (!found.exists) {
        mustWrite = true;
        sound = false;
        fileFormer.clear();
    } else {
        QString why;
        const Read read = readWhole(m_file, &bytes, &why, true);
        // What the system does not let this copy read (its permissions
        // changed meanwhile) is not known to be damaged: it is neither put
        // aside nor written over.
        if (read == Read::Refused) {
            *reason = cannotReadReason(why);
            noteSave(m_file, false, *reason);
            qWarning().noquote() << "[Settings]" << AtomicFile::failureText(m_file, *reason);
            return Result::Failed;
        }
        const bool whole = read == Read::Whole;
        if (!whole || !m_knownValid || bytes != m_known) {
            changedMeanwhile = true;
            const SettingsFormat::Decoded decoded = SettingsFormat::decode(whole ? bytes : QByteArray());
            if (whole && decoded.laterVersion()) {
                *reason = laterVersionReason(decoded.version, true);
                qWarning().noquote() << "[Settings]" << AtomicFile::failureText(m_file, *reason);
                {
                    QMutexLocker lock(&m_mutex);
                    m_leftAlone = true;
                    m_leftReason = *reason;
                }
                noteSave(m_file, false, *reason);
                return Result::Failed;
            }
            if (whole && !decoded.damaged()) {
                fileValues = decoded.values;
            } else {
                sound = false;
                // Damaged since it was read: its bytes are kept before anything
                // takes their place, or the file is not written over.
                if (!whole || SettingsFormat::crc32(bytes) != m_keptCrc || bytes.size() != m_keptSize) {
                    Damage d;
                    bool moved = false;
                    if (!keepDamaged(whole ? &bytes : nullptr, &d, &moved)) {
                        *reason = QStringLiteral("it is damaged and its bytes could not be kept (%1)")
                                      .arg(d.keepError);
                        noteSave(m_file, false, *reason);
                        qWarning().noquote() << "[Settings]" << AtomicFile::failureText(m_file, *reason);
                        return Result::Failed;
                    }
                    qWarning().noquote() << "[Settings] damaged:" << AtomicFile::failureText(m_file, decoded.problem())
                                         << "- kept as" << d.keptAs;
                    if (moved)
                        movedTo = d.keptAs;
                }
                // What the damage took is not a removal: this store's values stay.
                for (auto it = decoded.values.begin(); it != decoded.values.end(); ++it)
                    fileValues.insert(it.key(), it.value());
                mustWrite = true;
            }
            fileLines = decoded.lines;
            readValues = decoded.values;
            fileFormer = decoded.droppedLines;
        }
    }
    // This store's own changes and removals, on what the file holds (on
    // what it last read or wrote: its values as they are).
    QVariantMap result = values;
    if (changedMeanwhile) {
        result = fileValues;
        applyChanges(result, base, values);
    }
    // The file as this store knew it, and its values differ from it (or the
    // save would have ended at once): written.
    if (!changedMeanwhile || !SettingsFormat::sameValues(result, fileValues))
        mustWrite = true;
    // An earlier version's lines stay, but for a key this store set or removed.
    QHash<QString, QByteArray> former = fileFormer;
    for (auto it = former.begin(); it != former.end();) {
        if (result.contains(it.key()) || formerRemoved.contains(it.key()))
            it = former.erase(it);
        else
            ++it;
    }
    if (former.size() != fileFormer.size())
        mustWrite = true;
    for (auto it = fileLines.begin(); it != fileLines.end();) {
        if (SettingsFormat::sameValue(result.value(it.key()), readValues.value(it.key())))
            ++it;
        else
            it = fileLines.erase(it);
    }
    if (mustWrite) {
        QByteArray written;
        if (!write(result, fileLines, former, reason, &written, lost)) {
            if (!*lost)
                noteSave(m_file, false, *reason);
            // Nothing took the damaged file's place: it goes back, so the next
            // start reads what it can of it rather than finding no settings.
            if (!movedTo.isEmpty() && !exists(m_file))
                (void)AtomicFile::renameNoReplace(movedTo, m_file);
            if (!*lost)
                qWarning().noquote() << "[Settings]" << AtomicFile::failureText(m_file, *reason);
            return Result::Failed;
        }
        bytes = written;
        sound = true;
    }
    noteSave(m_file, true);
    m_known = bytes;
    m_knownValid = sound;
    m_formerLines = former;

    QMutexLocker update(&m_mutex);
    m_former.clear();
    for (auto it = former.begin(); it != former.end(); ++it) {
        if (!m_formerRemoved.contains(it.key()))
            m_former.insert(it.key());
    }
    m_formerRemoved.subtract(formerRemoved);
    // Values this store changed while the save ran stay changed.
    if (m_changes != changes) {
        QVariantMap next = result;
        applyChanges(next, values, m_values);
        m_values = next;
    } else {
        m_values = result;
    }
    m_saved = result;
    m_rewrite = false;
    return Result::Saved;
}
