/*
 * Dialog that shows a captured map in a NewMapForm and stores it under the name entered there.
 * setMap fills the form before Ok is pressed. Ok hands storing to the form, and only its callback,
 * given the stored path, accepts the dialog and refreshes the map index. Ok stays disabled while
 * the form reports busy.
 */
#include "maps/acquisition/wpsavemap.h"

#include <QDebug>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/data.h"
#include "core/drivewrites.h"
#include "maps/acquisition/newmapform.h"

WPSaveMap::WPSaveMap(QWidget *parent) : QDialog(parent)
{
    qDebug() << "[WPSaveMap] createNewMapWidget";
    setFixedSize(800, 400);
    m_form = new NewMapForm(
        tr("You can later identify it easier and it will be displayed in with some other "
           "functions."));
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_form);
    layout->addStretch();
    layout->addWidget(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &WPSaveMap::okayclicked);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_form, &NewMapForm::busy, m_buttons->button(QDialogButtonBox::Ok), &QWidget::setDisabled);
    // Return in the name field reaches Ok as the dialog's default button.
}

WPSaveMap::~WPSaveMap() = default;

void WPSaveMap::setMap(const QImage &image, const MapDescription &mapData)
{
    m_form->setMap(image, mapData);
}

// The message is passed for a location name that is already in use. The dialog accepts only from
// the callback, so m_mapPath is set before a caller reads getMapName after Accepted.
void WPSaveMap::okayclicked()
{
    m_form->store(
        tr("The location name, you entered, already exists. Please choose another one.<br><br>"
           "Hint: You can delete maps or change its name in the database (on "
           "<i>Window</i>-><i>Database</i>)"),
        [this](const QString &path) {
            m_mapPath = path;
            accept();
            Data::instance()->refreshMapIndex();
        });
}

// Cancel, Escape and closing the window all end here through QDialog.
void WPSaveMap::reject()
{
    // A store that waits for its drive: the dialog stays unless the user
    // goes without it.
    if (DriveWrites::pending(m_form)
        && DriveWrites::askBeforeClosing(this, m_form, DriveWrites::Closing::Window, [this] { reject(); })
               != DriveWrites::Choice::Leave)
        return;
    QDialog::reject();
}
