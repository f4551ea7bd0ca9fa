/*
 * Writes the local HTML map pages from the program's Qt resources and edits them afterwards.
 * writeOsmPage() puts the OpenStreetMap page with its stylesheet and marker into one folder.
 * writeMapBoxPage() gives each map style its own folder under apiFolder, named by
 * mapBoxServiceName(), with the style URL and access token escaped into the page script. Both pass
 * the template through withLibraryLocations() first, and every file is written atomically.
 * localizePageLinks() and setPagePosition() rewrite a written page in place, services() lists the
 * style folders, and pageUrl() forms the file URL a page is opened at.
 */
#include "core/mappages.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include <cerrno>
#include <sys/stat.h>

#include "atomicfile/atomicfile.h"

namespace MapPages {

// The web map libraries load from their public servers; each location can be
// pointed elsewhere (a local mirror) when the page is written.
static QByteArray withLibraryLocations(QByteArray page)
{
    static const struct {
        const char *variable;
        const char *location;
    } libraries[] = {
        {"KORVEL_OPENLAYERS_BASE", "https://cdnjs.cloudflare.com/ajax/libs/openlayers/2.13.1/"},
        {"KORVEL_MAPBOX_GL_BASE", "https://api.tiles.mapbox.com/mapbox-gl-js/v0.38.0/"},
        {"KORVEL_MAPBOX_GEOCODER_BASE",
         "https://api.mapbox.com/mapbox-gl-js/plugins/mapbox-gl-geocoder/v2.1.0/"},
    };
    for (const auto &lib : libraries) {
        QByteArray base = qgetenv(lib.variable).trimmed();
        if (base.isEmpty())
            continue;
        if (!base.endsWith('/'))
            base += '/';
        page.replace(lib.location, base);
    }
    return page;
}

// Writes bytes to target; on failure *error holds "<file>: <reason>".
static bool writePageFile(const QString &target, const QByteArray &bytes, QString *error)
{
    // The page is written atomically, so a failed write leaves any earlier file at target as it
    // was.
    const AtomicFile::Written written = AtomicFile::write(target, bytes);
    if (written)
        return true;
    if (error)
        *error = AtomicFile::failureText(target, written);
    return false;
}

static bool copyResource(const QString &resource, const QString &target, QString *error)
{
    QFile in(resource);
    if (!in.open(QIODevice::ReadOnly)) {
        if (error)
            *error = AtomicFile::failureText(resource, in.errorString());
        return false;
    }
    return writePageFile(target, in.readAll(), error);
}

bool writeOsmPage(const QString &folder, QString *error)
{
    // Every missing folder from the parent of folder down to folder itself is made; a non-empty
    // reason means one of them could not be.
    const QString why = AtomicFile::makeFolders(QFileInfo(folder).absolutePath(), folder);
    if (!why.isEmpty()) {
        if (error)
            *error = AtomicFile::failureText(folder, why);
        return false;
    }
    const QString page = folder + "/index.html";
    QFile tpl(":/osmindex.html");
    if (!tpl.open(QIODevice::ReadOnly)) {
        if (error)
            *error = tpl.errorString();
        return false;
    }
    // The chain stops at the first failure, so *error holds that file's reason and the later files
    // are not tried.
    const bool ok = writePageFile(page, withLibraryLocations(tpl.readAll()), error) &&
                    copyResource(":/osmmap.css", folder + "/map.css", error) &&
                    copyResource(":/osmmarker.png", folder + "/marker.png", error);
    if (!ok) {
        qWarning() << "[Data] could not write the OpenStreetMap page:" << (error ? *error : QString());
        return false;
    }
    return localizePageLinks(page);
}

QString mapBoxServiceName(const QString &styleUrl)
{
    QString name = styleUrl.simplified();
    name.remove(':');
    name.replace("//", ".");
    name.replace('/', '.');
    return name.simplified();
}

QString scriptString(const QString &text)
{
    // Everything outside a small safe set becomes a \uXXXX escape, so quotes,
    // backslashes, line breaks and "</script>" cannot leave the string.
    QString out;
    for (const QChar ch : text) {
        const ushort u = ch.unicode();
        const bool safe = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
                          (u >= '0' && u <= '9') || QStringLiteral(".:/_-~?=&%+,;@#!*$ ").contains(ch);
        if (safe)
            out += ch;
        else
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
    }
    return out;
}

QString writeMapBoxPage(const QString &apiFolder, const QString &styleUrl,
                        const QString &accessToken, QString *error)
{
    if (error)
        error->clear();
    const QString name = mapBoxServiceName(styleUrl);
    const QString folder = apiFolder + '/' + name;
    const QFileInfo existing(folder);
    // An existing folder, even a dangling link, counts as written already: an empty result with
    // *error left empty means either this or an empty name.
    if (name.isEmpty() || existing.exists() || existing.isSymLink())
        return QString();
    QFile tpl(":/mapbox.html");
    if (!tpl.open(QIODevice::ReadOnly)) {
        if (error)
            *error = AtomicFile::failureText(tpl.fileName(), tpl.errorString());
        return QString();
    }
    // The page text is complete before anything is made on disk, so a failure to open the template
    // leaves no folder behind.
    QByteArray page = withLibraryLocations(tpl.readAll());
    page.replace("xxxxx.xxxxx", scriptString(styleUrl).toUtf8());
    page.replace("yyyyy.yyyyy", scriptString(accessToken).toUtf8());
    const QString why = AtomicFile::makeFolders(QFileInfo(apiFolder).absolutePath(), apiFolder);
    if (!why.isEmpty()) {
        if (error)
            *error = AtomicFile::failureText(apiFolder, why);
        return QString();
    }
    // mkdir() is the step that claims the name, and EEXIST means another writer got there between
    // the check above and this call.
    if (::mkdir(QFile::encodeName(folder).constData(), 0777) != 0) {
        // Taken since it was looked at: there already, nothing written.
        if (errno != EEXIST && error)
            *error = AtomicFile::failureText(folder, AtomicFile::systemReason(errno));
        return QString();
    }
    if (!copyResource(":/osmmarker.png", folder + "/marker.png", error) ||
        !copyResource(":/osm/mapbox.css", folder + "/mapbox.css", error) ||
        !writePageFile(folder + "/index.html", page, error)) {
        qWarning() << "[Data] could not write the MapBox page" << name << (error ? *error : QString());
        // Removing the half-written folder lets a later call try again, because the existence
        // check above would otherwise skip this name for good.
        QDir(folder).removeRecursively();
        return QString();
    }
    return name;
}

bool localizePageLinks(const QString &pageFile)
{
    QFile file(pageFile);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray page = file.readAll();
    file.close();
    QString folder = pageFile.left(pageFile.lastIndexOf('/') + 1);
    folder.replace("//", "/");
    // An absolute path already starts with "/", which the prefix's own
    // trailing slash would double.
    const QString url = "file://localhost/" + (folder.startsWith('/') ? folder.mid(1) : folder);
    const QByteArray u = url.toUtf8();
    page.replace("\"./", "\"" + u);
    page.replace("'./", "'" + u);
    const AtomicFile::Written written = AtomicFile::write(pageFile, page);
    if (!written) {
        qWarning() << "[Data] could not rewrite" << pageFile << written.reason;
        return false;
    }
    return true;
}

bool setPagePosition(const QString &pageFile, double lon, double lat)
{
    QFile file(pageFile);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    file.close();
    for (int i = 0; i < lines.size(); ++i) {
        // Only the first "var lon =" line is rewritten, and the line after it is given the
        // latitude. With 6 significant digits, 13.404954 is written as 13.405. When no such line
        // exists, the file is written back unchanged.
        if (!lines[i].startsWith("var lon ="))
            continue;
        lines[i] = QStringLiteral("var lon = %1;").arg(QString::number(lon, 'g', 6));
        if (i + 1 < lines.size())
            lines[i + 1] = QStringLiteral("var lat = %1;").arg(QString::number(lat, 'g', 6));
        break;
    }
    // The text after the last line break stays as it was.
    const AtomicFile::Written written = AtomicFile::write(pageFile, lines.join('\n').toUtf8());
    if (!written) {
        qWarning() << "[Data] could not rewrite" << pageFile << written.reason;
        return false;
    }
    return true;
}

QStringList services(const QString &apiFolder)
{
    QStringList names = QDir(apiFolder).entryList(
        QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Unsorted);
    // The names are sorted here, so the order does not depend on how the file system lists the
    // folders.
    std::sort(names.begin(), names.end());
    return names;
}

QString pageUrl(const QString &apiFolder, const QString &service)
{
    QString folder = QDir(apiFolder).absolutePath();
    if (folder.startsWith('/'))
        folder = folder.mid(1);
    return "file://localhost/" + folder + QDir::separator() + service + QDir::separator() +
           "index.html";
}

}  // namespace MapPages

