#include "core/drive/drivenotice.h"

#include <QDir>

#include "core/drive/drivework.h"

DriveNotice::DriveNotice(QWidget *parent) : NoticeLabel(parent)
{
    setObjectName(QStringLiteral("driveNotice"));
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setStyleSheet(QStringLiteral("QLabel {color: #b00000;}"));
    hide();
    connect(DriveWork::instance(), &DriveWork::driveHangs, this, &DriveNotice::refresh);
    connect(DriveWork::instance(), &DriveWork::driveAnswers, this, &DriveNotice::refresh);
}

void DriveNotice::setFolders(const QStringList &folders)
{
    m_folders = folders;
    refresh();
}

QString DriveNotice::textFor(const QString &folder)
{
    return tr("The drive does not answer.") + QLatin1Char(' ')
        + tr("Folder: %1").arg(QDir::toNativeSeparators(folder)) + QLatin1Char('\n')
        + tr("It is looked at again until it answers or is removed.");
}

// Of the folders spoken for on the drive of folder, the one that holds the
// work that waits (the deepest), so a save into one of them is not said of
// another; the drive itself when several are there and none holds it.
QString DriveNotice::named(const QString &folder) const
{
    const QStringList keys = DriveWork::mountKeysOf(m_folders);
    const QString key = keys.value(m_folders.indexOf(folder));
    QStringList same;
    for (int i = 0; i < m_folders.size(); ++i)
        if (keys.at(i) == key)
            same << QDir::cleanPath(m_folders.at(i));
    if (same.size() < 2)
        return folder;
    for (const QString &path : DriveWork::latePaths(folder)) {
        const QString late = QDir::cleanPath(path);
        QString holding;
        for (const QString &f : qAsConst(same))
            if ((late == f || late.startsWith(f + QLatin1Char('/'))) && f.size() > holding.size())
                holding = f;
        if (!holding.isEmpty())
            return holding;
    }
    return DriveWork::driveOf(folder);
}

void DriveNotice::refresh()
{
    for (const QString &folder : qAsConst(m_folders)) {
        if (DriveWork::hung(folder)) {
            setText(textFor(named(folder)));
            setToolTip(isOneLine() ? text() : QString());
            show();
            return;
        }
    }
    clear();
    setToolTip(QString());
    hide();
}
