/*
 * Builds the strip under the main window: a status bar for status tips on the left, notices added
 * later in the middle, and on the right a button whose drop-down menu holds the battery, link,
 * GPS, height and flight-time readouts and a read-only error box. The packet handler's signals
 * feed the readouts and the button directly. The battery, GPS and link readouts send integer
 * status codes back through appendStatus, which keeps the list of active codes and hands their
 * maximum to the button. A new connection clears every readout and the error box.
 */
#include "app/bottomline.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QStatusBar>
#include <QTextEdit>
#include <QWidgetAction>
#include <algorithm>

#include "link/blsbbattery.h"
#include "link/blsbflighttime.h"
#include "link/blsbgps.h"
#include "link/blsbheight.h"
#include "link/blsblink.h"
#include "link/blstatusbutton.h"
#include "link/korvelpackethandler.h"

namespace {
// QWidgetAction takes ownership of its default widget, so each readout lives as long as its
// action, and the action lives as long as the given parent.
QWidgetAction *wrap(QWidget *w, QObject *parent)
{
    auto *a = new QWidgetAction(parent);
    a->setDefaultWidget(w);
    return a;
}
}  // namespace

BottomLine::BottomLine(KorvelPacketHandler *link, QWidget *parent)
    : QWidget(parent), m_linkHandler(link)
{
    // The line and its status bar are both fixed at 28 pixels, so minimumHeight() is 28; addNotice
    // caps notices at that, and the line never grows.
    setFixedHeight(28);
    m_statusBar = new QStatusBar(this);
    m_statusBar->setFixedHeight(28);
    // Room for a status tip, and for the window on a small screen.
    m_statusBar->setMinimumWidth(150);
    m_statusBar->setSizeGripEnabled(false);

    m_battery = new BLSBBattery(this);
    m_link = new BLSBLink(this);
    m_gps = new BLSBGPS(this);
    m_height = new BLSBHeight(this);
    m_flighttime = new BLSBFlighttime(this);
    // All five readouts get the same 300×30 box so the menu column lines up; the casts only give
    // the initializer list a single element type.
    for (QWidget *w : {static_cast<QWidget *>(m_battery), static_cast<QWidget *>(m_link),
                       static_cast<QWidget *>(m_gps), static_cast<QWidget *>(m_height),
                       static_cast<QWidget *>(m_flighttime)})
        w->setFixedSize(300, 30);
    m_errors = new QTextEdit(this);
    m_errors->setReadOnly(true);
    m_errors->setFixedSize(300, 100);

    // 300 wide, like the readouts and the error box it opens.
    m_button = new BLStatusButton(this);
    m_button->setFixedSize(300, 25);
    // The menu has no parent: the button only borrows it.
    auto *menu = new QMenu;
    menu->addAction(wrap(m_battery, this));
    menu->addAction(wrap(m_link, this));
    menu->addAction(wrap(m_gps, this));
    menu->addSeparator();
    menu->addAction(wrap(m_height, this));
    menu->addAction(wrap(m_flighttime, this));
    menu->addSeparator();
    menu->addAction(wrap(m_errors, this));
    m_button->setMenu(menu);
    // The menu has no parent, so this connection is the only thing that deletes it; deleteLater
    // waits for the event loop.
    connect(this, &QObject::destroyed, menu, &QObject::deleteLater);

    // The status bar takes stretch 1 and the button none, so spare width goes to the tips; the
    // 5-pixel right and bottom margins keep the button off the window edge.
    m_row = new QHBoxLayout(this);
    m_row->addWidget(m_statusBar, 1);
    m_row->addWidget(m_button);
    m_row->setContentsMargins(0, 0, 5, 5);

    // With a null handler nothing feeds the readouts, but their status codes are still wired
    // below.
    if (link) {
        // A new aircraft owes nothing to the last one's values.
        connect(link, &KorvelPacketHandler::connectionStarted, this, &BottomLine::newConnection);
        connect(link, &KorvelPacketHandler::deviceOpened, m_button, &BLStatusButton::devOpenend);
        connect(link, &KorvelPacketHandler::deviceClosed, m_button, &BLStatusButton::deviceClosed);
        connect(link, &KorvelPacketHandler::comACIusing, m_button, &BLStatusButton::comACI);
        connect(link, &KorvelPacketHandler::comV1using, m_button, &BLStatusButton::comV1);
        connect(link, &KorvelPacketHandler::coreErrorText, m_button, &BLStatusButton::coreErrors);
        connect(link, &KorvelPacketHandler::syncStatusUpdated, m_button,
                &BLStatusButton::aciSyncStatus);
        connect(link, &KorvelPacketHandler::batteryQualityUpdate, m_battery,
                &BLSBBattery::setBatteryQuality);
        connect(link, &KorvelPacketHandler::batteryVoltage, m_battery,
                &BLSBBattery::setBatteryVoltage);
        connect(link, &KorvelPacketHandler::batteryState, m_battery, &BLSBBattery::batteryState);
        connect(link, &KorvelPacketHandler::gpsQualityUpdate, m_gps, &BLSBGPS::setGPSQuality);
        connect(link, &KorvelPacketHandler::numberSatUpdate, m_gps, &BLSBGPS::setGPSSatellite);
        connect(link, &KorvelPacketHandler::linkQualityUpdate, m_link, &BLSBLink::setLinkQuality);
        connect(link, &KorvelPacketHandler::gpsheightUpdate, m_height,
                &BLSBHeight::setAbsoluteHeight);
        connect(link, &KorvelPacketHandler::heightUpdate, m_height,
                &BLSBHeight::setRelativeHeight);
        connect(link, &KorvelPacketHandler::flightimeUpdate, m_flighttime,
                &BLSBFlighttime::setFlighttime);
        // The same error list also goes to the button through coreErrors, so both react to one
        // signal.
        connect(link, &KorvelPacketHandler::coreErrorText, this, &BottomLine::setErrorText);
    }
    connect(m_battery, &BLSBBattery::status, this, &BottomLine::appendStatus);
    connect(m_gps, &BLSBGPS::status, this, &BottomLine::appendStatus);
    connect(m_link, &BLSBLink::status, this, &BottomLine::appendStatus);
}

void BottomLine::newConnection()
{
    m_battery->clear();
    m_link->clear();
    m_gps->clear();
    m_height->clear();
    m_flighttime->clear();
    m_errors->clear();
}

// A timeout of 0 keeps the tip until the next one replaces it.
void BottomLine::showStatusTip(const QString &text) { m_statusBar->showMessage(text, 0); }

void BottomLine::addNotice(QWidget *notice)
{
    // Capped at 28 pixels so the line keeps its height. Each notice goes just before the button,
    // so notices appear left to right in the order added. An Ignored horizontal policy earns
    // stretch 4 against the status bar's 1: with 500 spare pixels the notice gets 400 and the tips
    // 100. Any other policy gets stretch 0 and only its own size.
    notice->setMaximumHeight(minimumHeight());
    // A notice takes what the status tips do not need.
    m_row->insertWidget(m_row->indexOf(m_button), notice,
                        notice->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored ? 4 : 0);
}

int BottomLine::systemLevel() const
{
    // The highest active code, or 0 when none is active; codes {2, 5, 3} give 5.
    return m_codes.isEmpty() ? 0 : *std::max_element(m_codes.begin(), m_codes.end());
}

void BottomLine::appendStatus(int status)
{
    // Code 0 clears every code, a positive n is added once (repeats are ignored), and a negative
    // -n removes n. After 3, 7, 7, -7 the list is {3} and the level is 3. The button is updated on
    // every call, even when the list did not change.
    if (status == 0)
        m_codes.clear();
    else if (status > 0 && !m_codes.contains(status))
        m_codes.append(status);
    else if (status < 0)
        m_codes.removeOne(-status);
    m_button->setSystemStatus(systemLevel());
}

void BottomLine::setErrorText(const QStringList &errors)
{
    m_errors->clear();
    // Sorted alphabetically into a copy; the box shows one error per line.
    QStringList sorted = errors;
    std::sort(sorted.begin(), sorted.end());
    for (const QString &e : sorted)
        m_errors->append(e);
    // The button left its error state on an empty list; show the level again.
    if (errors.isEmpty())
        m_button->setSystemStatus(systemLevel());
}
