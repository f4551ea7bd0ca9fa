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

void DriveNotice::refresh()
{
    for (const QString &folder : qAsConst(m_folders)) {
        if (DriveWork::hung(folder)) {
            setText(textFor(folder));
            setToolTip(isOneLine() ? text() : QString());
            show();
            return;
        }
    }
    clear();
    setToolTip(QString());
    hide();
}
