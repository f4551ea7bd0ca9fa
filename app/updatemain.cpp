/*
 * Shows the update check dialog. A stacked widget first shows a loading page while the constructor
 * asks UpdateInfo for the version information and the change log. The version answer fills the
 * latest-version line, picks the message and whether Download is enabled through compareMessage,
 * and stores the download address. The change log answer or any failure switches to the info page.
 * Download warns first, then hands the stored address to the browser only when it is an http or
 * https address.
 */
#include "app/updatemain.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include "core/loadinglabel.h"
#include "core/prompt/prompt.h"

namespace {
// Reduces the build's version string to dotted numbers: everything from the first '-' on is cut,
// then one leading 'v' or 'V' is removed, so "v2.3.1-beta" becomes "2.3.1".
QString versionText()
{
    QString v = QStringLiteral(KORVEL_VERSION);
    v = v.section(QLatin1Char('-'), 0, 0);
    if (v.toLower().startsWith(QLatin1Char('v')))
        v.remove(0, 1);
    return v;
}
}  // namespace

// Empty or unparsable text gives a null QVersionNumber, whose segments all read as 0 in
// compareMessage.
QVersionNumber UpdateMain::runningVersion() { return QVersionNumber::fromString(versionText()); }

UpdateMain::UpdateMain(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("Check for new version..."));
    setWindowIcon(QIcon(QStringLiteral(":/checkforupdate.png")));
    setFixedSize(800, 300);

    // Index 0 is the waiting page and index 1 the info page. Only changeLogReceived and
    // requestFailed switch to 1, so a version answer alone leaves the waiting page up.
    m_stack = new QStackedWidget(this);

    auto *waiting = new QWidget;
    auto *wl = new QVBoxLayout(waiting);
    auto *anim = new LoadingLabel;
    auto *wait = new QLabel(tr("Requesting update information..."));
    wl->addStretch();
    wl->addWidget(anim, 0, Qt::AlignHCenter);
    wl->addWidget(wait, 0, Qt::AlignHCenter);
    wl->addStretch();
    m_stack->addWidget(waiting);

    auto *info = new QWidget;
    auto *cols = new QHBoxLayout(info);
    cols->setSpacing(20);
    auto *left = new QVBoxLayout;
    left->setSpacing(0);  // the gaps below make the room
    auto *grid = new QGridLayout;
    m_current = new QLabel(versionText());
    m_latest = new QLabel(QStringLiteral("-"));
    grid->addWidget(new QLabel(tr("Current Version: ")), 0, 0, Qt::AlignLeft);
    grid->addWidget(m_current, 0, 2, Qt::AlignRight);
    grid->addWidget(new QLabel(tr("Latest Version:")), 1, 0, Qt::AlignLeft);
    grid->addWidget(m_latest, 1, 2, Qt::AlignRight);
    // Column 1 stays empty and keeps the labels at least 30 pixels from the values.
    grid->setColumnMinimumWidth(1, 30);
    left->addLayout(grid);
    // The gaps give way to a message of several lines.
    left->addSpacerItem(new QSpacerItem(0, 30, QSizePolicy::Minimum, QSizePolicy::Maximum));
    m_message = new QLabel(tr("Your software is up-to-date."));
    m_message->setWordWrap(true);
    // Half the width each: the change log must not squeeze the message.
    m_message->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    left->addWidget(m_message);
    left->addSpacerItem(new QSpacerItem(0, 30, QSizePolicy::Minimum, QSizePolicy::Maximum));
    m_download = new QPushButton(tr("Download update"));
    m_download->setFixedSize(m_download->sizeHint());
    left->addWidget(m_download);
    left->addStretch();
    auto *right = new QVBoxLayout;
    right->addWidget(new QLabel(tr("Changelog:")));
    m_changelog = new QTextEdit;
    m_changelog->setReadOnly(true);
    right->addWidget(m_changelog);
    cols->addLayout(left, 1);
    cols->addLayout(right, 1);
    m_stack->addWidget(info);

    auto *close = new QPushButton(tr("Close"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_stack);
    layout->addWidget(close, 0, Qt::AlignRight);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    connect(m_download, &QPushButton::clicked, this, &UpdateMain::downloadClicked);

    m_info = new UpdateInfo(this);
    connect(m_info, &UpdateInfo::versionInfoReceived, this, &UpdateMain::versionReceived);
    connect(m_info, &UpdateInfo::versionChangelogReceived, this, &UpdateMain::changeLogReceived);
    connect(m_info, &UpdateInfo::requestFailed, this, &UpdateMain::requestFailed);
    // Both requests go out together; each answer or failure reaches its own slot.
    m_info->getData(UpdateInfo::VersionInfo);
    m_info->getData(UpdateInfo::VersionChangelog);
}

// When running is newer than latest, this gives the newer-version text and no download. Otherwise
// running is at most latest, and the first segment where it is lower decides the text: running
// 1.4.2 against latest 1.5.0 has equal majors and 4 < 5, so it gives the minor-version text with a
// download offer. Equal versions fall through every check, and offerDownload is reset to false.
QString UpdateMain::compareMessage(const QVersionNumber &running, const QVersionNumber &latest,
                                   bool *offerDownload)
{
    *offerDownload = false;
    if (QVersionNumber::compare(running, latest) > 0)
        return tr("You are using a newer version of the Korvel Tarvendel than available on the "
                  "server.");
    *offerDownload = true;
    if (running.majorVersion() < latest.majorVersion())
        return tr("<b>A new major version is available. We recommend to install it. See "
                  "changelog for more information.</b>");
    if (running.minorVersion() < latest.minorVersion())
        return tr("<b>A new minor version is available. We recommend to install it. See "
                  "changelog for more information.</b>");
    if (running.microVersion() < latest.microVersion())
        return tr("<b>A new bug fix version is available. It includes some bug fixes. See "
                  "changelog for more information.</b>");
    *offerDownload = false;
    return tr("Your software is up-to-date.");
}

void UpdateMain::versionReceived(QVersionNumber latest, QUrl url)
{
    m_latest->setText(latest.toString());
    bool offer = false;
    m_message->setText(compareMessage(runningVersion(), latest, &offer));
    m_download->setEnabled(offer);
    m_url = url;
}

// The text is appended, then the cursor is set back to the start so the log shows its top rather
// than where appending left it.
void UpdateMain::changeLogReceived(QByteArray bytes)
{
    m_changelog->clear();
    m_changelog->append(QString::fromUtf8(bytes));
    QTextCursor c = m_changelog->textCursor();
    c.movePosition(QTextCursor::Start);
    m_changelog->setTextCursor(c);
    m_changelog->ensureCursorVisible();
    m_stack->setCurrentIndex(1);
}

// Only a failed version request changes the message, and it clears the address so Download opens
// nothing. A failed change log leaves the message as it is. Either way the info page is shown,
// which ends the wait. The reason is escaped because the message holds HTML.
void UpdateMain::requestFailed(UpdateInfo::DataType type, const QString &reason)
{
    if (type == UpdateInfo::VersionInfo) {
        m_message->setText(
            tr("<b>The update check failed.</b> The update server could not be asked (%1).")
                .arg(reason.toHtmlEscaped()));
        m_download->setEnabled(false);
        m_url = QUrl();
    }
    m_stack->setCurrentIndex(1);
}

void UpdateMain::downloadClicked()
{
    Prompt::message(this, QStringLiteral(":/icons/80/warning"), tr("Update Information"),
                    tr("For downloading the newest software, your default web browser will be "
                       "opened. Please close the Korvel Tarvendel before you start the "
                       "installation."),
                    QMessageBox::Ok, QMessageBox::Ok);
    // Only web addresses go to the browser; anything else the server sends
    // could start a local program.
    const QString scheme = m_url.scheme().toLower();
    // An empty address, as after a failed version request, is not valid, so the warning is shown
    // but no browser opens.
    if (m_url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
        QDesktopServices::openUrl(m_url);
}
