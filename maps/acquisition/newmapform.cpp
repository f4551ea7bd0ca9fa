/*
 * Builds the page that names a captured map and writes it to the map folder. setMap must come
 * first: it keeps the image and record that store later writes, and fills the preview and value
 * labels. store checks the typed name, builds the target path and record, then hands three
 * callbacks to DriveWrites::run. The job checks for an existing file and writes the image. The
 * result callback reports the outcome or calls stored. The third callback shows the red notice
 * that says the save waits for its drive. busy(true) is emitted before the job and busy(false) in
 * the result callback, so a host can lock its buttons meanwhile.
 */
#include "maps/acquisition/newmapform.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "core/data.h"
#include "core/drivewrites.h"
#include "maps/acquisition/mapinfopanel.h"
#include "core/namerule.h"
#include "core/sidebyside.h"
#include "core/prompt/prompt.h"

NewMapForm::NewMapForm(const QString &hint, QWidget *parent) : QWidget(parent)
{
    auto *heading = new QLabel(tr("Save Map:"));
    QFont big = heading->font();
    big.setBold(true);
    // 1.4 times the label's default point size: a 10 pt font becomes 14 pt.
    big.setPointSizeF(big.pointSizeF() * 1.4);
    heading->setFont(big);

    nameEdit = new QLineEdit;
    // Only text matching NameRule's pattern can be typed; the file name below is built from this
    // text unchanged.
    nameEdit->setValidator(new QRegularExpressionValidator(NameRule::pattern(), nameEdit));
    // Return in the name field is passed on as the form's own signal, so each host decides what it
    // does.
    connect(nameEdit, &QLineEdit::returnPressed, this, &NewMapForm::returnPressed);
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(tr("Name:")));
    nameRow->addSpacing(5);
    nameRow->addWidget(nameEdit);
    auto *hintLabel = new QLabel(hint);
    hintLabel->setWordWrap(true);

    lonLabel = new QLabel(QStringLiteral("0.0"));
    latLabel = new QLabel(QStringLiteral("0.0"));
    widthLabel = new QLabel(QStringLiteral("0.0m"));
    heightLabel = new QLabel(QStringLiteral("0.0m"));
    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(tr("Longitude:")), 0, 0);
    grid->addWidget(lonLabel, 0, 1);
    grid->addWidget(new QLabel(tr("Latitude:")), 1, 0, Qt::AlignTop);
    grid->addWidget(latLabel, 1, 1, Qt::AlignTop);
    // The latitude row keeps at least 40 pixels, with its labels held at the top, which leaves a
    // gap before Width.
    grid->setRowMinimumHeight(1, 40);
    grid->addWidget(new QLabel(tr("Width:")), 2, 0);
    grid->addWidget(widthLabel, 2, 1);
    grid->addWidget(new QLabel(tr("Height:")), 3, 0);
    grid->addWidget(heightLabel, 3, 1);

    // Red by its style sheet and hidden until store's drive-wait callback shows it; the object
    // name lets it be looked up.
    m_storeNotice = new QLabel;
    m_storeNotice->setObjectName(QStringLiteral("storeNotice"));
    m_storeNotice->setWordWrap(true);
    m_storeNotice->setStyleSheet(QStringLiteral("QLabel { color: #c62828; }"));
    m_storeNotice->hide();

    auto *form = new QWidget;
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(heading);
    column->addWidget(new QLabel(tr("Give the map a name.")));
    column->addLayout(nameRow);
    column->addWidget(hintLabel);
    column->addSpacing(40);
    column->addLayout(grid);
    column->addWidget(m_storeNotice);
    column->addStretch();

    preview = new QLabel;
    preview->setMinimumWidth(300);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The form beside the preview, or below it where the window is narrow.
    auto *parts = new SideBySide(preview, form);
    parts->layout()->setSpacing(15);
    layout->addWidget(parts);
}

void NewMapForm::setMap(const QImage &image, const MapDescription &mapData)
{
    // Kept for store(), which writes these values, not what the labels show.
    m_image = image;
    m_mapData = mapData;
    preview->setPixmap(MapInfoPanel::previewOf(image));
    // 'g' with 6 significant digits: a longitude of 11.575347 shows as 11.5753.
    lonLabel->setText(QString::number(mapData.centre().lon(), 'g', 6));
    latLabel->setText(QString::number(mapData.centre().lat(), 'g', 6));
    widthLabel->setText(MapInfoPanel::sizeText(mapData.width()));
    heightLabel->setText(MapInfoPanel::sizeText(mapData.height()));
}

// Asks DriveWrites whether a store keyed by this form is still pending.
bool NewMapForm::isStoring() const { return DriveWrites::pending(this); }

void NewMapForm::store(const QString &existsText, std::function<void(const QString &path)> stored)
{
    const QString warning = QStringLiteral(":/icons/80/warning");
    if (isStoring())
        return;  // the notice says it waits; the store's end tells the rest
    // An empty name is refused here, before anything touches the drive.
    const QString name = nameEdit->displayText();
    if (name.isEmpty()) {
        Prompt::message(this, warning, tr("No location name"),
                        tr("No location name given. Please type in a location name"));
        return;
    }
    Data *data = Data::instance();
    // Named by text alone: the folder is looked at on its drive's thread.
    const QString folder = data->mapPath();
    // A map folder /maps and the name Lake give /maps/Ortho/Lake.jpg, with the platform's
    // separator in place of each slash.
    const QString path = folder + QDir::separator() + "Ortho" + QDir::separator() + name + ".jpg";
    // A copy of the kept record is renamed, cleared of its source and passed through
    // Data::mapRecordToStore; the job captures this result, not m_mapData.
    MapDescription record = m_mapData;
    record.setName(name);
    record.setSource(QString());  // the current map service's
    record = data->mapRecordToStore(record);
    // Carries the job's answer back to the result callback: exists when the file was already
    // there, otherwise failure holds the write's text, which is empty on success.
    struct Outcome {
        bool exists = false;
        QString failure;
        QString failed() const { return exists ? tr("its name is taken") : failure; }
    };
    // A notice left from an earlier store is hidden before the new one starts; busy(true) pairs
    // with busy(false) in the result callback.
    m_storeNotice->hide();
    emit busy(true);
    DriveWrites::run(
        path, this, tr("The map \"%1\"").arg(name),
        [folder, path, image = m_image, record](const DriveGate &gate) {
            Outcome o;
            // A taken name is checked on the drive's thread, and the write is skipped when the
            // file exists.
            o.exists = QFile::exists(path);
            // Closed without saving before the map takes its name: no map.
            if (!o.exists)
                o.failure = Data::writeMapImage(folder, image, record, [&gate] { return gate.pass(); });
            return o;
        },
        [this, warning, existsText, path, stored](const Outcome &o) {
            // The notice is hidden and busy(false) emitted on every outcome, before any message is
            // shown.
            m_storeNotice->hide();
            emit busy(false);
            if (o.exists) {
                Prompt::message(this, warning, tr("Location name already exists"), existsText);
                return;
            }
            if (!o.failure.isEmpty()) {
                Prompt::message(this, QStringLiteral(":/icons/80/error"), tr("Map not saved"),
                                tr("The map could not be written to the map folder. Please check that "
                                   "the folder is writable and the disk is not full.")
                                    + QStringLiteral("\n\n") + o.failure);
                return;
            }
            // Only a map that was written reaches stored, with the path built above.
            stored(path);
        },
        [this, name] {
            // Names the map being saved; it stays shown until the result callback hides it.
            m_storeNotice->setText(tr("Saving the map \"%1\" waits for its drive, which does not answer. "
                                      "It is saved once the drive answers.")
                                       .arg(name));
            m_storeNotice->show();
        });
}
