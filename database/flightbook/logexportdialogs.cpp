#include "database/flightbook/logexportdialogs.h"

#include "core/data.h"
#include "core/prompt/prompt.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace LogExportDialogs {

namespace {
QString tr(const char* text)
{
    return QCoreApplication::translate("LogExportDialogs", text);
}
} // namespace

QString lastFolder()
{
    return Data::instance()->rememberedFolder(QLatin1String(kLastPathKey));
}

void storeLastFolder(const QString& folder)
{
    Data::instance()->rememberFolder(QLatin1String(kLastPathKey), folder);
}

QString chooseFile(const QString& title, const QString& filter, const QString& suffix)
{
    QString name = Prompt::saveFile(nullptr, title, lastFolder(), filter);
    if (name.isEmpty())
        return name;
    if (!name.toLower().endsWith(suffix))
        name += suffix;
    storeLastFolder(QFileInfo(name).absolutePath());
    return name;
}

QString chooseFolder(const QString& title)
{
    const QString folder = Prompt::directory(nullptr, title, lastFolder(),
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    if (!folder.isEmpty())
        storeLastFolder(QFileInfo(folder).absolutePath());
    return folder;
}

bool mayOverwrite(const QStringList& existing)
{
    if (existing.isEmpty())
        return true;
    QStringList names;
    for (const QString& f : existing)
        names << QDir::toNativeSeparators(f);
    return Prompt::question(nullptr, tr("Overwrite files?"),
                            tr("The target folder already holds these files:\n%1\n\nOverwrite them?")
                                .arg(names.join(QLatin1Char('\n'))));
}

void reportFolderExport(const QString& successTitle, const QString& successText, const QStringList& failures,
                        const QStringList& unsure)
{
    if (failures.isEmpty() && unsure.isEmpty()) {
        Prompt::info(nullptr, successTitle, successText);
        return;
    }
    QStringList parts;
    if (!failures.isEmpty())
        parts << tr("These logs could not be exported:\n%1").arg(failures.join(QLatin1Char('\n')));
    if (!unsure.isEmpty())
        parts << tr("These files were written, but may not be on the drive:\n%1").arg(unsure.join(QLatin1Char('\n')));
    Prompt::warning(nullptr, tr("Export incomplete"), parts.join(QStringLiteral("\n\n")));
}

bool written(const QString& path, const AtomicFile::Written& answer, QString* error)
{
    if (!answer) {
        if (error)
            *error = AtomicFile::failureText(path, answer);
        return false;
    }
    if (error)
        *error = answer.durable ? QString() : AtomicFile::unsureText(path, answer.durabilityReason);
    return true;
}

void reportFileExport(const QString& successTitle, const QString& successText, const QString& unsure)
{
    if (unsure.isEmpty())
        Prompt::info(nullptr, successTitle, successText);
    else
        Prompt::warning(nullptr, tr("Export not sure"),
                        tr("The file was written, but it may not be on the drive:\n%1").arg(unsure));
}

} // namespace LogExportDialogs
