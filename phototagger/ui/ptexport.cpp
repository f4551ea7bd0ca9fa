/*
 * Builds the export dialog: a type box chooses one of four pages, each with its own target path
 * and options, and exportFile turns the current page's settings into project settings and a
 * PTExportRun::File. For CSV, PhotoScan and Pix4D, run() hands that File to PTExportRun::start,
 * whose callback either reports success through tellWritten, which then closes the dialog, or
 * looks on the target folder's drive for what went missing before tellFailed picks a message.
 * ContextCapture exports through its own widget and reports back through its exported signal.
 * m_exporting, set by run() until its callback, stops a second export from starting.
 */
#include "phototagger/ui/ptexport.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaEnum>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/data.h"
#include "core/drive/drivenotice.h"
#include "core/drive/drivework.h"
#include "core/drive/noticeroom.h"
#include "core/drivewrites.h"
#include "core/pagestack.h"
#include "core/prompt/prompt.h"
#include "core/scrollpage.h"
#include "core/settingskeys.h"
#include "phototagger/ptdata.h"
#include "phototagger/ui/contextcaptureexport.h"
#include "phototagger/ui/exportpath.h"
#include "phototagger/ui/ptexportrun.h"

namespace {

// Fills field and browse through the reference parameters and names them from name (for example
// "csvFile" and "csvBrowse"); the caller connects browse. The field is read-only, so a path can
// only come from the Browse dialog.
QHBoxLayout *fileRow(QWidget *page, QLineEdit *&field, const QString &name, QPushButton *&browse)
{
    field = new QLineEdit(page);
    field->setObjectName(name + QLatin1String("File"));
    field->setReadOnly(true);
    browse = new QPushButton(QObject::tr("Browse..."), page);
    browse->setObjectName(name + QLatin1String("Browse"));
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QObject::tr("File location:"), page));
    row->addWidget(field);
    row->addWidget(browse);
    return row;
}

}  // namespace

PTExport::PTExport(PTData *data, QWidget *parent) : QDialog(parent), m_data(data)
{
    qDebug() << "[PTExport] Constructor";
    setWindowTitle(tr("Photo Tagger Export"));
    setWindowIcon(QIcon(QStringLiteral(":/ptexport.png")));

    m_type = new QComboBox(this);
    m_type->setObjectName(QStringLiteral("exportType"));
    m_type->addItems({tr("User-defined CSV file (*.csv)"), tr("Agisoft PhotoScan Project (*.psz)"),
                      tr("Pix4Dmapper CSV file (*.csv)"), tr("ContextCapture file (*.xml)")});
    // Pages are added in the same order as m_type's items, so switchSavingType can use the box
    // index directly as the page index.
    m_pages = new PageStack(this);
    m_pages->setObjectName(QStringLiteral("pages"));

    // CSV page
    auto *csv = new QWidget(m_pages);
    // One pointer serves every page: each fileRow call overwrites it, so each connect must come
    // right after its own fileRow call.
    QPushButton *browse = nullptr;
    auto *csvLayout = new QVBoxLayout(csv);
    csvLayout->addLayout(fileRow(csv, m_csvFile, QStringLiteral("csv"), browse));
    connect(browse, &QPushButton::clicked, this, &PTExport::browseCSVFile);
    m_csvCopy = new QCheckBox(tr("Copy images to the CSV file location"), csv);
    m_csvCopy->setObjectName(QStringLiteral("csvCopy"));
    m_csvCopy->setChecked(true);
    m_separator = new QComboBox(csv);
    m_separator->setObjectName(QStringLiteral("separator"));
    m_separator->addItems({QStringLiteral(";"), QStringLiteral(":"), tr("Tab"), QStringLiteral("/"),
                           QStringLiteral("\\")});
    auto *sepRow = new QHBoxLayout;
    sepRow->addWidget(m_csvCopy);
    sepRow->addStretch();
    sepRow->addWidget(new QLabel(tr("Separator:"), csv));
    sepRow->addWidget(m_separator);
    csvLayout->addLayout(sepRow);
    csvLayout->addWidget(new QLabel(tr("Height value:"), csv));
    m_relative = new QRadioButton(tr("Relative to start position"), csv);
    m_relative->setObjectName(QStringLiteral("relative"));
    m_absolute = new QRadioButton(tr("Absolute (WGS84 Ellipsoid)"), csv);
    m_absolute->setObjectName(QStringLiteral("absolute"));
    m_offset = new QRadioButton(tr("Add value to relative height:"), csv);
    m_offset->setObjectName(QStringLiteral("offset"));
    auto *group = new QButtonGroup(csv);
    group->setExclusive(true);
    group->addButton(m_relative);
    group->addButton(m_absolute);
    group->addButton(m_offset);
    m_relative->setChecked(true);
    // Enabled only while the offset button is checked, through the toggled connection below; its
    // value counts only then (see exportFile).
    m_offsetValue = new QDoubleSpinBox(csv);
    m_offsetValue->setObjectName(QStringLiteral("offsetValue"));
    m_offsetValue->setDecimals(5);
    m_offsetValue->setRange(-10000, 10000);
    m_offsetValue->setEnabled(false);
    connect(m_offset, &QRadioButton::toggled, m_offsetValue, &QWidget::setEnabled);
    csvLayout->addWidget(m_relative);
    csvLayout->addWidget(m_absolute);
    auto *offsetRow = new QHBoxLayout;
    offsetRow->addWidget(m_offset);
    offsetRow->addStretch();
    offsetRow->addWidget(m_offsetValue);
    csvLayout->addLayout(offsetRow);
    m_pages->addWidget(csv);

    // PhotoScan page
    auto *psz = new QWidget(m_pages);
    auto *pszLayout = new QVBoxLayout(psz);
    pszLayout->addLayout(fileRow(psz, m_pszFile, QStringLiteral("psz"), browse));
    connect(browse, &QPushButton::clicked, this, &PTExport::browsePSZFile);
    m_pszCopy = new QCheckBox(tr("Copy images to Agisoft Photoscan project location"), psz);
    m_pszCopy->setObjectName(QStringLiteral("pszCopy"));
    m_pszCopy->setChecked(true);
    auto *typeLabel = new QLabel(tr("Project Type:"), psz);
    m_projectType = new QComboBox(psz);
    m_projectType->setObjectName(QStringLiteral("projectType"));
    // Each item shows an enumerator's key and holds its value, so currentText is the key and
    // currentData is the value.
    const QMetaEnum types = QMetaEnum::fromType<PTData::ProjectType>();
    for (int i = 0; i < types.keyCount(); ++i)
        m_projectType->addItem(QString::fromLatin1(types.key(i)), types.value(i));
    typeLabel->setToolTip(tr("Test tooltip"));
    m_projectType->setToolTip(tr("Test tooltip"));
    bool known = false;
    // The setting holds the key text saved by exportFile. An absent or unknown text leaves known
    // false and selects the item with value 0. qMax falls back to the first item when findData
    // finds nothing and returns -1.
    const int stored = types.keyToValue(
        Data::instance()->settings()->value(Setting::PhotoTaggerExportType).toString().toLatin1(),
        &known);
    m_projectType->setCurrentIndex(qMax(0, m_projectType->findData(known ? stored : 0)));
    // The check box text needs the whole width of the dialog.
    pszLayout->addWidget(m_pszCopy);
    auto *typeRow = new QHBoxLayout;
    typeRow->addStretch();
    typeRow->addWidget(typeLabel);
    typeRow->addWidget(m_projectType);
    pszLayout->addLayout(typeRow);
    pszLayout->addStretch();
    m_pages->addWidget(psz);

    // Pix4D page
    auto *pix = new QWidget(m_pages);
    auto *pixLayout = new QVBoxLayout(pix);
    pixLayout->addLayout(fileRow(pix, m_pix4dFile, QStringLiteral("pix4d"), browse));
    connect(browse, &QPushButton::clicked, this, &PTExport::browsePix4DFile);
    m_pix4dCopy = new QCheckBox(tr("Copy images to Pix4d CSV file location"), pix);
    m_pix4dCopy->setObjectName(QStringLiteral("pix4dCopy"));
    m_pix4dCopy->setChecked(true);
    pixLayout->addWidget(m_pix4dCopy);
    pixLayout->addStretch();
    m_pages->addWidget(pix);

    // ContextCapture page
    m_contextCapture = new ContextCaptureExport::ExportWidget(m_data, this);
    m_pages->addWidget(m_contextCapture);

    auto *typeBar = new QHBoxLayout;
    typeBar->addWidget(new QLabel(tr("Export to:"), this));
    typeBar->addWidget(m_type);
    auto *cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    auto *exportButton = new QPushButton(tr("Export"), this);
    exportButton->setObjectName(QStringLiteral("export"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(exportButton);
    // The notice of a target's drive that does not answer has its room
    // from the start: nothing moves when it shows.
    m_notice = new DriveNotice(this);
    auto *noticeRoom = new NoticeRoom(2, this);
    noticeRoom->add(m_notice);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(typeBar);
    // A page that does not fit (a small screen) scrolls.
    layout->addWidget(ScrollPage::around(m_pages), 1);
    layout->addWidget(noticeRoom);
    layout->addLayout(buttons);
    // As wide as its widest page needs, 500 at least, where the screen has
    // the room.
    resize(sizeHint().expandedTo(QSize(500, 300)));

    connect(m_type, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &PTExport::switchSavingType);
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);
    connect(exportButton, &QPushButton::clicked, this, &PTExport::exportFile);
    connect(m_contextCapture, &ContextCaptureExport::ExportWidget::exported, this,
            [this](const ContextCaptureExport::Result &result) {
                if (result.written)  // else told already, or aborted: the dialog stays
                    tellWritten(tr("ContextCapture"), m_contextCapture->fileLocation(), result.unsure);
            });
}

// A non-empty unsure means the write reported success but could not confirm that the data reached
// the drive. That text is shown under a warning instead of the success message.
void PTExport::tellWritten(const QString &kind, const QString &target, const QString &unsure)
{
    if (!unsure.isEmpty())
        Prompt::message(parentWidget(), QStringLiteral(":/icons/80/warning"), tr("%1 export not sure").arg(kind),
                        tr("The file was written, but it may not be on the drive.") + QStringLiteral("\n\n")
                            + unsure);
    else
        Prompt::message(parentWidget(), QStringLiteral(":/icons/80/info"), tr("%1 export successful!").arg(kind),
                        tr("Flight exported to: %1").arg(target));
    // Once the export's registration ended.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

// Sets the drive notice to watch both the target's folder and the project's folder, the two places
// the export reads from or writes to.
void PTExport::noticeFor(const QString &target)
{
    m_notice->setFolders({QFileInfo(target).absolutePath(), m_data->getProjectPath()});
}

// With copyImages the photos go into the target's own folder. makeFolder false means a folder that
// no longer exists is not created again. An empty folder means nothing is copied. The label passed
// on is what filled with the file name: "The CSV file %1" and "/media/card/out.csv" give "The CSV
// file out.csv".
void PTExport::run(const QString &kind, const QString &what, const QString &target, bool copyImages,
                   PTExportRun::File file)
{
    m_exporting = true;
    const QString folder = QFileInfo(target).absolutePath();
    noticeFor(target);
    // The drive as it was: one pulled meanwhile is no longer mounted there.
    const QString mount = DriveWork::mountKeyOf(folder);
    const QString drive = DriveWork::driveOf(folder);
    const PTExportRun::Copy copy{copyImages ? folder : QString(), false};
    PTExportRun::start(this, *m_data, target, what.arg(QFileInfo(target).fileName()), copy, std::move(file),
                       [this, kind, target, folder, mount, drive](const PTExportRun::Result &result) {
                           m_exporting = false;
                           if (result.written)
                               return tellWritten(kind, target, result.unsure);
                           if (result.aborted)
                               return;  // asked for: the dialog stays
                           // A target whose drive went away is told so, not
                           // as missing rights or room: looked at on its drive.
                           DriveWork::run(
                               folder, this,
                               [folder, mount, drive] {
                                   // If the folder is still there but its mount key differs from
                                   // the one taken at start, the drive was replaced in the
                                   // meantime, so the old drive is reported as missing; otherwise
                                   // the reported part is whatever missingPart finds, which is
                                   // empty when nothing is missing.
                                   const QString missing = Data::missingPart(folder);
                                   return missing.isEmpty() && DriveWork::mountKeyOf(folder) != mount ? drive
                                                                                                     : missing;
                               },
                               [this, result](const QString &missing) { tellFailed(result, missing); });
                       });
}

// The title depends on whether the file was opened. The text is chosen in this order: a missing
// folder or drive first, then a file that could not be created, then a file that was written only
// in part. Each text ends with the system's reason after a blank line.
void PTExport::tellFailed(const PTExportRun::Result &result, const QString &missing)
{
    // The system's reason follows what the box always said.
    const QString why = result.error.isEmpty() ? QString() : QStringLiteral("\n\n") + result.error;
    const QString title = result.opened ? tr("Can't write file") : tr("Can't create file");
    QString text;
    if (!missing.isEmpty())
        text = Data::notFoundText({missing}) + why;
    else if (!result.opened)
        text = tr("Can't create file. Maybe access rights are missing.") + why;
    else
        text = tr("The file could not be written completely. Maybe the disk is full.") + why;
    Prompt::message(parentWidget(), QStringLiteral(":/icons/80/error"), title, text, QMessageBox::Ok, QMessageBox::Ok);
}

// When mayClose refuses, the dialog stays open. The lambda passed to it calls reject again, so the
// same check runs again when reject is next called through it.
void PTExport::reject()
{
    // An export that waits for its drive: asked before the dialog goes.
    if (DriveWrites::pending(this) && !DriveWrites::mayClose(this, this, [this] { reject(); }))
        return;
    QDialog::reject();
}

// An empty result from the file dialog (cancelled) keeps the path already in the field.
void PTExport::browsePSZFile()
{
    const QString f = PTExportPath::ask(this, tr("Set Agisoft Photoscan file..."),
                                        tr("Agisoft Photoscan (*.psz)"), QStringLiteral(".psz"));
    if (!f.isEmpty())
        m_pszFile->setText(f);
}

void PTExport::browseCSVFile()
{
    const QString f = PTExportPath::ask(this, tr("Set CSV file..."),
                                        tr("Comma-separated values (*.csv)"), QStringLiteral(".csv"));
    if (!f.isEmpty())
        m_csvFile->setText(f);
}

void PTExport::browsePix4DFile()
{
    const QString f = PTExportPath::ask(this, tr("Set Pix4D CSV file..."),
                                        tr("Pix4D CSV File (*.csv)"), QStringLiteral(".csv"));
    if (!f.isEmpty())
        m_pix4dFile->setText(f);
}

// Selecting PhotoScan or Pix4D checks Absolute; it stays checked if the user returns to the CSV
// page. exportFile always uses absolute height for those two types.
void PTExport::switchSavingType(int index)
{
    m_pages->setCurrentIndex(index);
    if (index == 1 || index == 2)
        m_absolute->setChecked(true);
}

void PTExport::noFileLocation()
{
    Prompt::message(parentWidget(), QStringLiteral(":/icons/80/warning"), tr("No file location!"),
                    tr("Please choose a file location for exporting!"), QMessageBox::Ok,
                    QMessageBox::Ok);
}

// Only one export runs at a time: a click during a run does nothing, and the dialog reports that
// run's result when it ends.
void PTExport::exportFile()
{
    if (m_exporting || m_contextCapture->isExporting())
        return;  // the one under way is told when it ends
    // Absolute height is the default for every type; only the CSV page can turn it off below. The
    // project settings are changed even if the target turns out to be empty.
    m_data->setAbsoluteHeight(true);
    const int index = m_type->currentIndex();
    // Each is written on the target's drive: the dialog closes once that
    // told it was written.
    if (index == 0) {
        if (!m_absolute->isChecked())
            m_data->setAbsoluteHeight(false);
        // The offset applies only when the offset button is checked; otherwise 0 is set, so no
        // offset from an earlier export remains.
        m_data->setHeightOffset(m_offset->isChecked() ? m_offsetValue->value() : 0.0);
        const QString target = m_csvFile->text();
        if (target.isEmpty())
            return noFileLocation();
        // Box index 2 shows the translated word "Tab", so it is mapped to a tab character; every
        // other item is the separator character itself.
        const QString separator = m_separator->currentIndex() == 2 ? QStringLiteral("\t")
                                                                   : m_separator->currentText();
        PTExportRun::File file;
        // There is no make step, so the bytes argument is empty and unused. mayCommit is passed on
        // so the write can ask before committing the file.
        file.write = [target, separator](PTData &data, const QByteArray &, const std::function<bool()> &mayCommit) {
            const int r = data.createCSVFile(target, separator, mayCommit);
            return PTExportRun::fromWriteResult(r, data.writeError());
        };
        run(tr("CSV"), tr("The CSV file %1"), target, m_csvCopy->isChecked(), file);
    } else if (index == 1) {
        const QString target = m_pszFile->text();
        if (target.isEmpty())
            return noFileLocation();
        // Saved as the key text, which the constructor converts back with keyToValue the next time
        // the dialog opens.
        Data::instance()->settings()->setValue(Setting::PhotoTaggerExportType,
                                               m_projectType->currentText());
        const bool copyImages = m_pszCopy->isChecked();
        const int projectType = m_projectType->currentData().toInt();
        // The archive reads the photos' EXIF: made on their drive.
        PTExportRun::File file;
        // The make step builds the archive bytes, which Run::makeFile produces on the project's
        // drive. The write step then only writes those bytes to the target; an empty result with
        // an error ends the export before anything is written.
        file.make = [copyImages, projectType](const PTData &data, QString *error) {
            return data.photoScanArchive(copyImages, projectType, error);
        };
        file.write = [target](PTData &data, const QByteArray &made, const std::function<bool()> &mayCommit) {
            return PTExportRun::writeMade(data, target, made, mayCommit);
        };
        run(tr("PhotoScan"), tr("The PhotoScan project %1"), target, copyImages, file);
    } else if (index == 2) {
        const QString target = m_pix4dFile->text();
        if (target.isEmpty())
            return noFileLocation();
        PTExportRun::File file;
        file.write = [target](PTData &data, const QByteArray &, const std::function<bool()> &mayCommit) {
            const int r = data.createPix4dFile(target, mayCommit);
            return PTExportRun::fromWriteResult(r, data.writeError());
        };
        run(tr("Pix4D"), tr("The Pix4D file %1"), target, m_pix4dCopy->isChecked(), file);
    } else {
        // A ContextCapture target with no location set is not given to the notice. The widget then
        // runs the export itself, and its result comes back through the exported connection made
        // in the constructor.
        const QString target = m_contextCapture->fileLocation();
        if (!target.isEmpty())
            noticeFor(target);
        m_contextCapture->exportFile();
    }
}
