#include "settings/settingsstore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "atomicfile/atomicfile.h"
#include "settings/settingsformat.h"

namespace {

// ---- What the process knows of each settings file it saves: whether the
// user has been told of its failure.

struct Record {
    bool failing = false;   // the last save failed
    bool reported = false;  // the user was told of that failure
};

struct Reports {
    QMutex mutex;
    QHash<QString, Record> records;
    SettingsStore::FailureHandler handler;
    std::function<void()> step;
};

Reports &reports()
{
    static Reports r;
    return r;
}

void deliver(const QString &file, const QString &reason)
{
    SettingsStore::FailureHandler handler;
    {
        QMutexLocker lock(&reports().mutex);
        handler = reports().handler;
    }
    if (handler)
        handler(file, reason);
}

void report(const QString &file, const QString &reason, SettingsStore::Delivery delivery)
{
    QCoreApplication *app = QCoreApplication::instance();
    const bool now = delivery == SettingsStore::Delivery::Now && app
                     && QThread::currentThread() == app->thread();
    {
        QMutexLocker lock(&reports().mutex);
        Record &r = reports().records[file];
        if (r.reported)
            return;
        if (now)
            r.reported = true;
    }
    if (now) {
        deliver(file, reason);
        return;
    }
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [file, reason] {
            {
                QMutexLocker lock(&reports().mutex);
                Record &r = reports().records[file];
                if (r.reported || !r.failing)  // told already, or saved since
                    return;
                r.reported = true;
            }
            deliver(file, reason);
        },
        Qt::QueuedConnection);
}

void noteSave(const QString &file, bool ok)
{
    QMutexLocker lock(&reports().mutex);
    Record &r = reports().records[file];
    r.failing = !ok;
    if (ok)
        r.reported = false;
}

void step()
{
    std::function<void()> hook;
    {
        QMutexLocker lock(&reports().mutex);
        hook = reports().step;
    }
    if (hook)
        hook();
}

// Values are the same when their types are (a stored "1" is not 1), and
// numbers when every bit is: the toolkit compares them loosely.
bool same(const QVariant &a, const QVariant &b)
{
    if (a.userType() != b.userType())
        return false;
    if (a.userType() == QMetaType::Double) {
        const double x = a.toDouble(), y = b.toDouble();
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    if (a.userType() == QMetaType::Float) {
        const float x = a.toFloat(), y = b.toFloat();
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    return a == b;
}

bool same(const QVariantMap &a, const QVariantMap &b)
{
    if (a.size() != b.size())
        return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (i.key() != j.key() || !same(i.value(), j.value()))
            return false;
    }
    return true;
}

// Whether a value's encoded line can stand for another value: lists and
// maps may hold numbers the toolkit compares loosely, and times of one
// instant compare equal in any time zone, so they never do.
// target with what changed from base to now: values added or changed, and
// keys removed.
void applyChanges(QVariantMap &target, const QVariantMap &base, const QVariantMap &now)
{
    for (auto it = now.begin(); it != now.end(); ++it) {
        const auto was = base.constFind(it.key());
        if (was == base.constEnd() || !same(*was, it.value()))
            target.insert(it.key(), it.value());
    }
    for (auto it = base.begin(); it != base.end(); ++it) {
        if (!now.contains(it.key()))
            target.remove(it.key());
    }
}

bool sameLine(const QVariant &a, const QVariant &b)
{
    const int t = a.userType();
    return t != QMetaType::QVariantList && t != QMetaType::QVariantMap && t != QMetaType::QVariantHash
           && t != QMetaType::QDateTime && same(a, b);
}

// Settings files are small (a few kilobytes); anything larger is not one of
// ours and is not parsed at all.
constexpr qint64 MaxFileSize = 1024 * 1024;

SettingsStore::Stamp stampOf(const QString &file)
{
    SettingsStore::Stamp s;
    struct stat st;
    if (::stat(QFile::encodeName(file).constData(), &st) != 0)
        return s;
    s.exists = true;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.seconds = st.st_mtim.tv_sec;
    s.nanoseconds = st.st_mtim.tv_nsec;
    return s;
}

// The lock two running copies take on the folder of their file from the
// reading of it to the new file in place. Where the file system has no
// locks, or one holds it far longer than any save takes (a hung copy), the
// save goes on unlocked.
class StoreLock {
public:
    explicit StoreLock(const QString &folder)
        : m_fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_fd < 0)
            return;
        QDeadlineTimer deadline(10000);
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR)
                continue;
            if (errno != EWOULDBLOCK || deadline.hasExpired()) {
                qDebug().noquote() << "[Settings] saved without a lock on" << folder << "-"
                                   << AtomicFile::systemReason(errno);
                return;
            }
            QThread::msleep(2);
        }
    }
    ~StoreLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    StoreLock(const StoreLock &) = delete;
    StoreLock &operator=(const StoreLock &) = delete;

private:
    int m_fd = -1;
};

bool readWhole(const QString &file, QByteArray *bytes, QString *reason)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *reason = AtomicFile::systemReason(errno);
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_size > MaxFileSize) {
        *reason = QStringLiteral("it is far larger than a settings file");
        ::close(fd);
        return false;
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
            return false;
        }
        if (bytes->size() + n > MaxFileSize) {
            *reason = QStringLiteral("it is far larger than a settings file");
            ::close(fd);
            return false;
        }
        bytes->append(block, int(n));
    }
    ::close(fd);
    return true;
}

bool exists(const QString &file)
{
    struct stat st;
    return ::lstat(QFile::encodeName(file).constData(), &st) == 0;
}

// ---- Qt's INI files of earlier versions

// A name as Qt's INI writer spells it in its file, back to the name: "%XX"
// and "%UXXXX" are characters, a backslash separates groups.
QString iniName(const QByteArray &spelled)
{
    QString name;
    QByteArray plain;
    const auto flush = [&] {
        name += QString::fromUtf8(plain);
        plain.clear();
    };
    for (int i = 0; i < spelled.size(); ++i) {
        const char c = spelled.at(i);
        if (c == '\\') {
            flush();
            name += QLatin1Char('/');
            continue;
        }
        if (c == '%') {
            const bool wide = spelled.mid(i + 1, 1) == "U";
            const int digits = wide ? 4 : 2;
            const QByteArray hex = spelled.mid(i + (wide ? 2 : 1), digits);
            bool ok = false;
            const ushort u = hex.toUShort(&ok, 16);
            if (ok && hex.size() == digits) {
                flush();
                name += QChar(u);
                i += digits + (wide ? 1 : 0);
                continue;
            }
        }
        plain += c;
    }
    flush();
    return name;
}

// The group of a section line "[...]": "General" is the top level, and a
// group of that name is written "%General".
QString iniSection(const QByteArray &line)
{
    QByteArray spelled = line.mid(1);
    const int end = spelled.indexOf(']');
    if (end >= 0)
        spelled.truncate(end);
    spelled = spelled.trimmed();
    if (spelled.compare("general", Qt::CaseInsensitive) == 0)
        return QString();
    if (spelled.compare("%general", Qt::CaseInsensitive) == 0)
        return QString::fromLatin1(spelled.mid(1));
    return iniName(spelled);
}

// The values of Qt's INI file of an earlier version, read through Qt's own
// reader. That version's writer could leave the file empty or cut off (a
// flush that failed unseen), and a crash can fill a stretch of it with NUL
// bytes: the values of the lines so hit are not trusted.
SettingsStore::Damage readLegacy(const QString &file, QVariantMap *values)
{
    SettingsStore::Damage d;
    d.file = file;
    QByteArray bytes;
    QString reason;
    if (!readWhole(file, &bytes, &reason)) {
        d.problem = QStringLiteral("it cannot be read (%1)").arg(reason);
        d.nothingRead = true;
        d.unnamedLost = -1;
        return d;
    }
    {
        const QSettings old(file, QSettings::IniFormat);  // read only: nothing of Qt's is written to it
        for (const QString &key : old.allKeys())
            values->insert(key, old.value(key));
    }
    if (bytes.isEmpty()) {
        d.problem = QStringLiteral("the file is empty");
        d.nothingRead = true;
        d.unnamedLost = -1;
        return d;
    }
    const bool cut = !bytes.endsWith('\n');
    const QList<QByteArray> lines = bytes.split('\n');
    bool nul = false;
    QString section;
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const bool hit = line.contains('\0') || (cut && i == lines.size() - 1);
        nul = nul || line.contains('\0');
        if (line.startsWith('[')) {
            section = iniSection(line);  // a damaged one names no value of the program
            continue;
        }
        if (!hit || line.isEmpty())
            continue;
        const int eq = line.indexOf('=');
        const QByteArray spelled = eq < 0 ? QByteArray() : line.left(eq).trimmed();
        if (spelled.isEmpty() || spelled.contains('\0')) {
            d.unnamedLost = -1;
            continue;
        }
        const QString name = iniName(spelled);
        const QString key = section.isEmpty() ? name : section + QLatin1Char('/') + name;
        if (values->remove(key) > 0)
            d.lost << key;
    }
    // What Qt read from inside a NUL stretch names no value the program
    // wrote; and a stretch may have swallowed whole lines.
    for (auto it = values->begin(); it != values->end();) {
        if (it.key().contains(QChar(0)))
            it = values->erase(it);
        else
            ++it;
    }
    if (!nul && !cut)
        return d;
    d.unnamedLost = -1;  // what followed a cut, or lines a stretch swallowed
    d.problem = nul ? QStringLiteral("it holds NUL bytes where its text was lost") : QStringLiteral("it is cut off");
    d.nothingRead = values->isEmpty();
    d.lost.sort();
    return d;
}

}  // namespace

QString SettingsStore::pathFor(const QString &organization, const QString &application)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/')
           + organization + QLatin1Char('/') + application + QStringLiteral(".settings");
}

QString SettingsStore::legacyPathFor(const QString &organization, const QString &application)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/')
           + organization + QLatin1Char('/') + application + QStringLiteral(".conf");
}

SettingsStore::SettingsStore(const QString &file, QObject *parent)
    : QObject(parent), m_file(QFileInfo(file).absoluteFilePath()), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    m_timer->setInterval(0);
    connect(m_timer, &QTimer::timeout, this, [this] { save(Delivery::Now); });
}

SettingsStore::~SettingsStore()
{
    QString error;
    if (!sync(&error))
        qWarning().noquote() << "[Settings] not saved at the end:" << error;
}

// ---- Values

QVariant SettingsStore::value(const QString &key, const QVariant &fallback) const
{
    QMutexLocker lock(&m_mutex);
    return m_values.value(key, fallback);
}

QVariant SettingsStore::value(const SettingsKey &key) const
{
    QVariant v = value(key.key());
    if (!v.isValid() || !v.convert(key.type))
        return key.fallback();
    return v;
}

void SettingsStore::setValue(const QString &key, const QVariant &value)
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_values.constFind(key);
    if (it != m_values.constEnd() && same(*it, value))
        return;
    m_values.insert(key, value);
    changed();
}

void SettingsStore::setValue(const SettingsKey &key, const QVariant &value)
{
    QVariant v = value;
    if (!v.convert(key.type))
        v = value;
    setValue(key.key(), v);
}

void SettingsStore::remove(const QString &key)
{
    QMutexLocker lock(&m_mutex);
    const QString below = key + QLatin1Char('/');
    bool removed = false;
    for (auto it = m_values.begin(); it != m_values.end();) {
        if (it.key() == key || it.key().startsWith(below)) {
            it = m_values.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    if (removed)
        changed();
}

bool SettingsStore::contains(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_values.contains(key);
}

QStringList SettingsStore::allKeys() const
{
    QMutexLocker lock(&m_mutex);
    return m_values.keys();
}

QVariantMap SettingsStore::values() const
{
    QMutexLocker lock(&m_mutex);
    return m_values;
}

void SettingsStore::changed()
{
    if (!m_autoSave)
        return;
    if (QThread::currentThread() == thread())
        m_timer->start();
    else
        QMetaObject::invokeMethod(m_timer, qOverload<>(&QTimer::start), Qt::QueuedConnection);
}

void SettingsStore::setAutoSave(bool on)
{
    QMutexLocker lock(&m_mutex);
    m_autoSave = on;
    if (!on)
        m_timer->stop();
    else if (differsFromFile())
        changed();
}

bool SettingsStore::isSavePending() const
{
    return m_timer->isActive();
}

bool SettingsStore::differsFromFile() const
{
    return m_rewrite || !same(m_values, m_saved);
}

// ---- Saving

bool SettingsStore::Stamp::operator==(const Stamp &o) const
{
    return exists == o.exists && device == o.device && inode == o.inode && size == o.size && seconds == o.seconds
           && nanoseconds == o.nanoseconds;
}

bool SettingsStore::write(const QVariantMap &values, const QHash<QString, QByteArray> &fileLines,
                          QString *reason)
{
    AtomicFile::Writer out(m_file);
    if (!out.open()) {
        *reason = out.reason();
        return false;
    }
    if (m_namesLine.isEmpty() || m_namesKeys != values.keys()) {
        m_namesKeys = values.keys();
        m_namesLine = SettingsFormat::namesLine(m_namesKeys);
    }
    // In parts of about a block each, with a step between them. A line is
    // encoded again only when its value changed.
    QByteArray part = SettingsFormat::headerLine() + m_namesLine;
    QHash<QString, QPair<QVariant, QByteArray>> lines;
    lines.reserve(values.size());
    for (auto it = values.begin(); it != values.end(); ++it) {
        const auto known = m_lines.constFind(it.key());
        QByteArray line;
        if (known != m_lines.constEnd() && sameLine(known->first, it.value()))
            line = known->second;
        else if (fileLines.contains(it.key()))
            line = fileLines.value(it.key());
        else
            line = SettingsFormat::valueLine(it.key(), it.value());
        lines.insert(it.key(), qMakePair(it.value(), line));
        part += line;
        if (part.size() >= 4096) {
            out.write(part);
            part.clear();
            step();
        }
    }
    part += SettingsFormat::endLine(values.size());
    out.write(part);
    step();
    if (out.failed() || !out.commit()) {
        *reason = out.reason();
        out.cancel();
        return false;
    }
    m_lines = lines;
    return true;
}

bool SettingsStore::saveNow(QString *reason)
{
    QMutexLocker saving(&m_saveMutex);
    QVariantMap values;
    QVariantMap base;
    bool rewriteAll = false;
    {
        QMutexLocker lock(&m_mutex);
        if (QThread::currentThread() == thread())
            m_timer->stop();
        if (!differsFromFile() || m_later) {
            // The file holds it all (a change was taken back), or belongs
            // to a later version (the user was told at the start).
            noteSave(m_file, true);
            return true;
        }
        values = m_values;
        base = m_saved;
        rewriteAll = m_rewrite;
    }
    const QString folder = QFileInfo(m_file).absolutePath();
    // Qt made the folder for its stores; this one does too.
    QDir().mkpath(folder);
    const StoreLock lock(folder);

    // What the file holds now: what this store last read or wrote, unless
    // another copy has written since.
    QVariantMap fileValues = base;
    QHash<QString, QByteArray> fileLines;  // the lines of values read from it
    QVariantMap readValues;
    QString movedTo;  // where the damaged file went, when it was moved aside
    bool mustWrite = rewriteAll;
    const Stamp found = stampOf(m_file);
    if (!found.exists) {
        mustWrite = true;
    } else if (!(found == m_stamp)) {
        QByteArray bytes;
        QString why;
        const bool whole = readWhole(m_file, &bytes, &why);
        const SettingsFormat::Decoded decoded = SettingsFormat::decode(whole ? bytes : QByteArray());
        if (whole && decoded.laterVersion()) {
            qWarning().noquote() << "[Settings]" << AtomicFile::describe(m_file, decoded.problem())
                                 << "- left as it is; changes made here are not saved";
            QMutexLocker lock(&m_mutex);
            m_later = true;
            noteSave(m_file, true);
            return true;
        }
        if (whole && !decoded.damaged()) {
            fileValues = decoded.values;
        } else {
            // Damaged since it was read: its bytes are kept before anything
            // takes their place, or the file is not written over.
            if (!whole || SettingsFormat::crc32(bytes) != m_keptCrc || bytes.size() != m_keptSize) {
                Damage d;
                bool moved = false;
                if (!keepDamaged(whole ? &bytes : nullptr, &d, &moved)) {
                    *reason = QStringLiteral("it is damaged and its bytes could not be kept (%1)").arg(d.keepError);
                    noteSave(m_file, false);
                    qWarning().noquote() << "[Settings]" << AtomicFile::describe(m_file, *reason);
                    return false;
                }
                qWarning().noquote() << "[Settings] damaged:" << AtomicFile::describe(m_file, decoded.problem())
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
    }
    // This store's own changes and removals, on what the file holds.
    QVariantMap result = fileValues;
    applyChanges(result, base, values);
    if (!same(result, fileValues))
        mustWrite = true;
    for (auto it = fileLines.begin(); it != fileLines.end();) {
        if (sameLine(result.value(it.key()), readValues.value(it.key())))
            ++it;
        else
            it = fileLines.erase(it);
    }
    if (mustWrite) {
        const bool ok = write(result, fileLines, reason);
        noteSave(m_file, ok);
        // Nothing took the damaged file's place: it goes back, so the next
        // start reads what it can of it rather than finding no settings.
        if (!ok && !movedTo.isEmpty() && !exists(m_file))
            (void)AtomicFile::renameNoReplace(movedTo, m_file);
        if (!ok) {
            qWarning().noquote() << "[Settings]" << AtomicFile::describe(m_file, *reason);
            return false;
        }
    } else {
        noteSave(m_file, true);
    }
    const Stamp now = stampOf(m_file);

    QMutexLocker update(&m_mutex);
    // Values this store changed while the save ran stay changed.
    QVariantMap next = result;
    applyChanges(next, values, m_values);
    m_values = next;
    m_saved = result;
    m_stamp = now;
    m_rewrite = false;
    return true;
}

bool SettingsStore::sync(QString *error)
{
    QString reason;
    if (saveNow(&reason))
        return true;
    if (error)
        *error = AtomicFile::describe(m_file, reason);
    return false;
}

bool SettingsStore::save(Delivery delivery)
{
    QString reason;
    if (saveNow(&reason))
        return true;
    report(m_file, reason, delivery);
    return false;
}

void SettingsStore::setFailureHandler(FailureHandler handler)
{
    QMutexLocker lock(&reports().mutex);
    reports().handler = std::move(handler);
}

QString SettingsStore::failureText(const QString &error)
{
    return QStringLiteral("Settings could not be saved: ") + error;
}

void SettingsStore::markReported(const QString &file)
{
    QMutexLocker lock(&reports().mutex);
    reports().records[QFileInfo(file).absoluteFilePath()].reported = true;
}

void SettingsStore::setStepHook(std::function<void()> hook)
{
    QMutexLocker lock(&reports().mutex);
    reports().step = std::move(hook);
}

// ---- Reading

SettingsStore::Damage SettingsStore::load(const QString &legacyFile)
{
    {
        // The store opens afresh: what this process knew of the file is over.
        QMutexLocker lock(&reports().mutex);
        reports().records.remove(m_file);
    }
    if (!exists(m_file)) {
        QVariantMap values;
        Damage d;
        const bool legacy = !legacyFile.isEmpty() && QFileInfo::exists(legacyFile);
        if (legacy) {
            d = readLegacy(legacyFile, &values);
            qInfo().noquote() << "[Settings]" << values.size() << "values taken from" << legacyFile;
        }
        {
            QMutexLocker lock(&m_mutex);
            m_values = values;
            m_saved.clear();
            m_rewrite = legacy;  // the new file says the old one was read
        }
        if (d.damaged()) {
            qWarning().noquote() << "[Settings] damaged:" << AtomicFile::describe(legacyFile, d.problem);
            d.keptAs = legacyFile;  // it stays where it is
            rewrite(&d);
        } else if (legacy) {
            save();
        }
        return d;
    }
    return readFile();
}

SettingsStore::Damage SettingsStore::readFile()
{
    Damage d;
    d.file = m_file;
    QByteArray bytes;
    QString reason;
    const Stamp stamp = stampOf(m_file);
    // A file far larger than a settings file is not read at all; what was
    // read before a read failed counts like any damaged file's.
    const bool whole = readWhole(m_file, &bytes, &reason);
    const SettingsFormat::Decoded decoded = SettingsFormat::decode(bytes);
    d.problem = whole ? decoded.problem() : QStringLiteral("it cannot be read (%1)").arg(reason);
    d.laterVersion = whole && decoded.laterVersion();
    if (!d.laterVersion) {
        d.lost = decoded.lostNames();
        d.unnamedLost = whole || decoded.namesRead ? decoded.unnamedLost() : -1;
    }
    d.nothingRead = d.damaged() && decoded.values.isEmpty();
    {
        QMutexLocker lock(&m_mutex);
        m_values = decoded.values;
        m_saved = decoded.values;
        m_rewrite = false;
        m_later = d.laterVersion;
        m_lines.clear();
        for (auto it = decoded.lines.begin(); it != decoded.lines.end(); ++it)
            m_lines.insert(it.key(), qMakePair(decoded.values.value(it.key()), it.value()));
        // A damaged file is written over only once its bytes are kept: until
        // then a save finds it changed and keeps them first.
        m_stamp = d.damaged() && !d.laterVersion ? Stamp() : stamp;
        m_keptSize = -1;
    }
    if (d.laterVersion) {
        qWarning().noquote() << "[Settings]" << AtomicFile::describe(m_file, d.problem) << "- left as it is";
        d.keptAs = m_file;
        return d;
    }
    if (!d.damaged())
        return d;
    qWarning().noquote() << "[Settings] damaged:" << AtomicFile::describe(m_file, d.problem);
    if (whole && bytes.isEmpty())
        return d;  // nothing to keep
    bool moved = false;
    if (!keepDamaged(whole ? &bytes : nullptr, &d, &moved))
        return d;  // not written over until a copy exists
    {
        QMutexLocker lock(&m_mutex);
        m_stamp = moved ? Stamp() : stamp;
    }
    rewrite(&d);
    // A file moved aside goes back when nothing could take its place: the
    // next start reads it again, and the next save keeps it first.
    if (moved && !d.saveError.isEmpty() && !exists(m_file) && AtomicFile::renameNoReplace(d.keptAs, m_file)) {
        d.keptAs.clear();
        QMutexLocker lock(&m_mutex);
        m_stamp = Stamp();
        m_keptSize = -1;
    }
    return d;
}

void SettingsStore::rewrite(Damage *d)
{
    {
        QMutexLocker lock(&m_mutex);
        m_rewrite = true;
    }
    // Told with the damage, in one message.
    QString error;
    if (!sync(&error)) {
        d->saveError = error;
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
            if (AtomicFile::write(copy, *bytes, &error, AtomicFile::Mode::NoReplace)) {
                d->keptAs = copy;
                QMutexLocker lock(&m_mutex);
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
                d->keepError = AtomicFile::describe(copy, copyError);
            *moved = true;
            return true;
        }
        error = AtomicFile::systemReason(errno);
        if (errno == EEXIST)
            continue;  // taken meanwhile
        d->keepError = AtomicFile::describe(copy, copyError.isEmpty() ? error : copyError);
        return false;
    }
    d->keepError = AtomicFile::describe(m_file + QStringLiteral(".damaged"),
                                        QStringLiteral("every name for a copy is taken"));
    return false;
}

QString SettingsStore::Damage::message() const
{
    if (laterVersion) {
        return QStringLiteral("The settings file %1 was written by a later version of the program. It is left as it "
                              "is: this version uses what it can read of it, the rest at its defaults, and saves "
                              "no changes to it.")
            .arg(QDir::toNativeSeparators(file));
    }
    QString text = QStringLiteral("The settings were found damaged and could not all be read: %1.")
                       .arg(AtomicFile::describe(file, problem));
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
    } else if (!lostValues()) {
        text += QStringLiteral("\nEvery setting could still be read.");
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
    } else {
        text += QStringLiteral("\nSettings whose names were lost may be back at their defaults; please check them.");
    }
    if (!saveError.isEmpty())
        text += QLatin1Char('\n') + failureText(saveError) + QLatin1Char('.');
    return text;
}
