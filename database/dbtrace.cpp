/*
 * Fills the trace page. The constructor lays out a name row with a delete button, date and version
 * rows, and a reserved notice room. setTraceFile shows the name at once and reads the file's head
 * on the drive's thread. It fills in the version and date only if no later request came in
 * meanwhile. versionText and dateText turn the raw head texts into what the rows show.
 * deleteClicked hands the confirmation, in-use check and removal to the shared page helpers, and
 * announces the name once the file is gone.
 */
#include "database/dbtrace.h"

#include <QDataStream>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "core/data.h"
#include "core/drive/drivework.h"
#include "core/drive/noticeroom.h"
#include "core/headerwidget.h"
#include "core/prompt/prompt.h"
#include "database/dbpageparts.h"

DBTrace::DBTrace(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new HeaderWidget(tr("Trace file"), this, true));
    m_delete = DBPage::pushButton(this, tr("Delete"), tr("Delete trace file..."));
    m_name = DBPage::addNameRow(layout, this, tr("<b>Name: </b>"), QStringLiteral("0"), {m_delete});
    m_date = DBPage::addValueRow(layout, this, tr("Date: "));
    m_version = DBPage::addValueRow(layout, this, tr("Version: "));
    // Kept in advance: the line moves no row or button as it comes and goes.
    auto *room = new NoticeRoom(2, this);
    room->add(new WaitLine);
    layout->addWidget(room);
    layout->addStretch();
    connect(m_delete, &QPushButton::clicked, this, &DBTrace::deleteClicked);
}

DBTrace::~DBTrace() = default;

QString DBTrace::versionText(const QString &version)
{
    QString text = version;
    // A point goes after the first two characters, then one leading zero is dropped: "0345"
    // becomes "03.45" and then "3.45". A text shorter than two gets the point at its end, so ""
    // shows as ".".
    text.insert(qMin(2, text.size()), QLatin1Char('.'));
    if (text.startsWith(QLatin1Char('0')))
        text.remove(0, 1);
    return text;
}

QString DBTrace::dateText(const QString &date)
{
    // Twelve digits or nothing: a shorter or foreign text is not guessed at.
    static const QRegularExpression digits(QStringLiteral("\\A\\d{12}\\z"));
    if (!digits.match(date).hasMatch())
        return QStringLiteral("-");
    // field(i) is the two digits starting at 2*i, so fields 0 to 5 are year within 2000, month,
    // day, hour, minute and second. The regular expression has already made sure each one is two
    // digits.
    auto field = [&date](int i) { return date.midRef(2 * i, 2).toInt(); };
    const QDateTime when(QDate(2000 + field(0), field(1), field(2)),
                         QTime(field(3), field(4), field(5)));
    return when.toString(QStringLiteral("dd. MMMM yyyy hh:mm:ss"));
}

void DBTrace::setTraceFile(const QString &name)
{
    // The one-argument form builds the stored path from the trace folder under the drive path, the
    // name and the .zt1 ending.
    setTraceFile(name, DBPage::storedPath(Data::instance()->harlekSDPath() + QStringLiteral("/trace"),
                                          name, QStringLiteral(".zt1")));
}

namespace {

// What the page shows of a trace file's head; valid false when it is none.
struct TraceHead {
    bool valid = false;
    QString version, date;
};

// On the drive's thread.
TraceHead readHead(const QString &path)
{
    TraceHead head;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return head;
    QDataStream in(&file);
    // The stream format is pinned so the head is always read the same way.
    in.setVersion(12);
    QString magic;
    in >> magic;
    if (in.status() != QDataStream::Ok || !magic.startsWith(QLatin1String("KorvelTarvendelTraceFile")))
        return head;
    // A file with the marker counts as valid even when the version and date after it cannot be
    // read. They are then empty, and show as "." and "-".
    head.valid = true;
    in >> head.version >> head.date;
    if (in.status() != QDataStream::Ok)
        head.version.clear(), head.date.clear();
    return head;
}

}  // namespace

void DBTrace::setTraceFile(const QString &name, const QString &path)
{
    qDebug().noquote() << "[DBTrace] setTraceFile " + name;
    m_name->setText(name);
    m_path = path;
    m_version->setText(tr("reading..."));
    m_date->setText(tr("reading..."));
    // Read on the drive's thread: a stick that hangs must not hold the window.
    const quint64 ticket = m_read.next();
    DriveWork::run(path, this, [path] { return readHead(path); }, [this, ticket](const TraceHead &head) {
        if (!m_read.isLatest(ticket))
            return;  // another trace is shown by now
        m_version->setText(head.valid ? versionText(head.version)
                                      : QStringLiteral("<b><font color=\"red\">NOT VALID!</color></b>"));
        m_date->setText(head.valid ? dateText(head.date) : QStringLiteral("-"));
    });
}

void DBTrace::deleteClicked()
{
    qDebug() << "[DBTrace] deleteClicked ";
    const QString name = m_name->text();
    const DBPage::DeleteTexts texts{
        tr("Can't delete trace file"),
        tr("The trace file can't be deleted because it is  still in use. Please close all "
           "windows, which are using it."),
        tr("Are you sure you want to delete this trace file from your database?"),
        tr("This trace file couldn't be deleted! Make sure, that the file is not open with "
           "another application or that you have the rights to delete it.")};
    DBPage::deleteFile(this, tr("The trace file \"%1\"").arg(name), Data::instance()->isOpen(OpenKind::Thermal, name),
                       m_path, texts,
                       [this, name] { emit traceDeleted(name); });
}
