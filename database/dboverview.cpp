/*
 * Builds the overview page: two totals in a grid, a line naming workspace folders that are not
 * found, and a tool bar with the archive import. The window passes totals through setAmount and
 * setDiskUsage. Each sums the six kinds and adds a note when setMissingFolders or setSilentFolders
 * last reported any folder. The flags are read only when a total is set, so those two calls must
 * come before the totals for the note to match. A successful import emits updateDB.
 */
#include "database/dboverview.h"

#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/data.h"
#include "core/drive/noticeroom.h"
#include "core/headerwidget.h"
#include "database/dbmain.h"
#include "database/zpx/zpximportthreaddiag.h"

DBOverview::DBOverview(QWidget *parent) : QWidget(parent)
{
    qDebug() << "[DBOverview] Constructor START";
    auto *outer = new QHBoxLayout(this);
    auto *box = new QVBoxLayout;
    box->addWidget(new HeaderWidget(tr("Overview"), this, true));
    auto *grid = new QGridLayout;
    m_amount = new QLabel(QStringLiteral("0"), this);
    m_diskUsage = new QLabel(QStringLiteral("0"), this);
    grid->addWidget(new QLabel(tr("Total disk usage of all data:"), this), 0, 0);
    grid->addWidget(m_diskUsage, 0, 1);
    grid->addWidget(new QLabel(tr("Total amount of data:"), this), 1, 0);
    grid->addWidget(m_amount, 1, 1);
    grid->setColumnStretch(1, 1);
    box->addLayout(grid);
    m_missing = notFoundLabel(this);
    // Kept in advance: the line moves no tool as it comes and goes.
    auto *room = new NoticeRoom(2, this);
    room->add(m_missing);
    box->addWidget(room);
    box->addStretch();
    box->addWidget(new HeaderWidget(tr("Options"), this, true));
    auto *bar = new QToolBar(this);
    bar->setOrientation(Qt::Horizontal);
    bar->setMovable(false);
    bar->setStyleSheet(QStringLiteral(
        "QToolBar {border-bottom: 0px solid black; border-top: 0px solid black;}"));
    m_import = new QToolButton(bar);
    m_import->setText(tr("Import ZPX"));
    m_import->setIcon(QIcon(QStringLiteral(":/zpx_import.png")));
    m_import->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_import->setStatusTip(tr("Import data from an ZPX file"));
    bar->addWidget(m_import);
    box->addWidget(bar);
    outer->addLayout(box, 10);
    // A click runs importZPX, which emits updateDB only when the import reports success.
    connect(m_import, &QToolButton::clicked, this, &DBOverview::importZPX);
    qDebug() << "[DBOverview] Constructor END";
}

void DBOverview::setMissingFolders(const QStringList &folders)
{
    // The flag is kept for withMissing. Totals set after this call carry the note, but labels
    // already set are not rewritten.
    m_anyMissing = !folders.isEmpty();
    m_missing->setText(Data::notFoundText(folders));
    m_missing->setVisible(m_anyMissing);
}

void DBOverview::setSilentFolders(const QStringList &folders)
{
    m_anySilent = !folders.isEmpty();
}

// Both flags give the combined note, and either flag alone gives its own note; with neither flag
// the total is left as it is. For example, a total of "12" with only a missing folder becomes "12
// (without the folders not found)".
QString DBOverview::withMissing(const QString &total) const
{
    if (m_anyMissing && m_anySilent)
        return total + QLatin1Char(' ') + tr("(without the folders not found or not answering)");
    if (m_anySilent)
        return total + QLatin1Char(' ') + tr("(without the folders not answering)");
    return m_anyMissing ? total + QLatin1Char(' ') + tr("(without the folders not found)") : total;
}

void DBOverview::setAmount(int photoTagger, int traces, int logs, int maps, int flightPlans,
                           int thermal)
{
    // The six counts are summed as int, so the page shows one figure rather than one per kind.
    m_amount->setText(
        withMissing(QString::number(photoTagger + traces + logs + maps + flightPlans + thermal)));
}

void DBOverview::setDiskUsage(double photoTagger, double traces, double logs, double maps,
                              double flightPlans, double thermal)
{
    // The sum is a double and is truncated to a whole number by the qint64 cast before
    // DBMain::sizeText formats it.
    const double sum = photoTagger + traces + logs + maps + flightPlans + thermal;
    m_diskUsage->setText(withMissing(DBMain::sizeText(qint64(sum), 0, 1)));
}

void DBOverview::importZPX()
{
    // chooseAndRun gets the page as its parent, and updateDB follows only on a true result.
    if (ZPXImport::chooseAndRun(this))
        emit updateDB();
}
