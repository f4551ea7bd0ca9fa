#include "planner/wptoolline.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTime>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtMath>
#include <cmath>

#include "core/data.h"
#include "core/geo.h"
#include "core/headerwidget.h"
#include "core/prompt/flightreach.h"
#include "link/blsbbattery.h"
#include "link/blsbgps.h"
#include "link/blsblink.h"
#include "link/gassensorcalibrationdialog.h"
#include "link/gassensorstatuswidget.h"
#include "maps/wpdata.h"
#include "planner/geometry/relativevalues.h"

namespace {
QString angleText(double deg) { return QString::number(deg, 'g', 6); }

// The page stack asks for the height of the page shown, not of the tallest
// or widest page, so a short window scrolls it and the column keeps its
// width.
class PageStack : public QStackedWidget {
public:
    explicit PageStack(QWidget *parent) : QStackedWidget(parent)
    {
        layout()->setSizeConstraint(QLayout::SetNoConstraint);
        connect(this, &QStackedWidget::currentChanged, this, [this] { updateGeometry(); });
    }
    QSize minimumSizeHint() const override
    {
        return currentWidget() ? QSize(0, currentWidget()->minimumSizeHint().height()) : QSize();
    }
    QSize sizeHint() const override
    {
        return currentWidget() ? QSize(0, currentWidget()->sizeHint().height()) : QSize();
    }
    // A page whose rows wrap needs the height of its rows at this width.
    bool hasHeightForWidth() const override
    {
        return currentWidget() && currentWidget()->hasHeightForWidth();
    }
    int heightForWidth(int width) const override
    {
        return hasHeightForWidth() ? currentWidget()->heightForWidth(width) : -1;
    }
};

// The flight's progress. While busy (range 0..0) the style animates the bar;
// it leaves that animation running when the bar then shows a value at its
// start (a flight stopped or started anew before its first waypoint), and
// the unchanged bar is painted sixty times a second for as long as it is in
// view. A bar that is not busy takes no animation frame, which ends it.
class FlightProgress : public QProgressBar {
public:
    using QProgressBar::QProgressBar;

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::StyleAnimationUpdate && !(minimum() == 0 && maximum() == 0)) {
            e->ignore();
            return true;
        }
        return QProgressBar::event(e);
    }
};

// A row with the text at the left and the control at the right.
QHBoxLayout *row(QWidget *left, QWidget *right)
{
    auto *l = new QHBoxLayout;
    l->addWidget(left);
    l->addStretch();
    l->addWidget(right);
    return l;
}

// A caption with its value at the right of the same line while the value
// fits there. A longer one (a long plan's upload, a note after a lost link)
// takes the line below, right-aligned, and wraps only past the whole
// width: nothing runs past the panel's edge. The lines below are kept in
// advance, so a state that moves there moves neither Start nor Come Home.
class ValueRow : public QWidget {
public:
    ValueRow(QLabel *caption, QLabel *value, int keptLines, QWidget *parent)
        : QWidget(parent), m_caption(caption), m_value(value), m_keptLines(keptLines)
    {
        caption->setParent(this);
        value->setParent(this);
        value->setWordWrap(true);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(width).height; }
    QSize sizeHint() const override
    {
        const int width = captionWidth() + kGap + m_value->sizeHint().width();
        return {width, heightForWidth(width)};
    }
    // The height comes from heightForWidth: a minimum taken at the
    // caption's width would wrap the value word by word and leave the
    // page that much too tall.
    QSize minimumSizeHint() const override { return {captionWidth(), kept()}; }

protected:
    bool event(QEvent *e) override
    {
        // A new text (the label asks its parent for a new layout) may move
        // the value between the two lines.
        if (e->type() == QEvent::LayoutRequest || e->type() == QEvent::Show) {
            updateGeometry();
            place();
        }
        return QWidget::event(e);
    }
    void resizeEvent(QResizeEvent *) override { place(); }

private:
    static constexpr int kGap = 6;
    struct Arrangement {
        bool oneLine;
        int height;
    };
    int captionWidth() const { return m_caption->sizeHint().width(); }
    int captionHeight() const { return m_caption->sizeHint().height(); }
    int besideWidth(int width) const { return std::max(1, width - captionWidth() - kGap); }
    // The caption's line and the value's lines kept below it.
    int kept() const
    {
        const int line = std::max(m_value->fontMetrics().height(), m_value->heightForWidth(QWIDGETSIZE_MAX));
        return captionHeight() + m_keptLines * line;
    }
    Arrangement arrange(int width) const
    {
        const int beside = m_value->heightForWidth(besideWidth(width));
        if (beside <= m_value->heightForWidth(QWIDGETSIZE_MAX))
            return {true, std::max(kept(), beside)};
        return {false, std::max(kept(), captionHeight() + m_value->heightForWidth(width))};
    }
    void place()
    {
        const int w = width();
        const Arrangement a = arrange(w);
        if (a.oneLine) {
            const int line = std::max(captionHeight(), m_value->heightForWidth(besideWidth(w)));
            m_caption->setGeometry(0, (line - captionHeight()) / 2, captionWidth(), captionHeight());
            m_value->setGeometry(w - besideWidth(w), 0, besideWidth(w), line);
        } else {
            m_caption->setGeometry(0, 0, captionWidth(), captionHeight());
            m_value->setGeometry(0, captionHeight(), w, a.height - captionHeight());
        }
    }

    QLabel *m_caption;
    QLabel *m_value;
    int m_keptLines;
};
}  // namespace

WPToolLine::WPToolLine(WPData *data, QWidget *parent)
    : QWidget(parent), m_data(data), m_settings(Data::instance()->settings())
{
    qDebug() << "[WPToolLine] Constructor";
    setFixedWidth(300);
    m_changes = true;

    auto *cameraHeader = new HeaderWidget(tr("Camera"), this, true);
    g.camera = new QComboBox(this);
    g.camera->setObjectName(QStringLiteral("cameraSelector"));
    g.camera->addItems(Data::instance()->cameraNames());
    g.camera->setMinimumWidth(200);
    m_camera = Data::instance()->currentCamera();
    g.camera->setCurrentText(m_camera.name);

    const QPointF fov = m_camera.fieldOfView();
    auto *angles = new QGridLayout;
    angles->setContentsMargins(9, 9, 9, 9);
    angles->addWidget(new QLabel(tr("Horizontal field of view:"), this), 1, 0, Qt::AlignLeft);
    g.hAngle = new QLabel(angleText(fov.x()), this);
    angles->addWidget(g.hAngle, 1, 2, Qt::AlignRight);
    angles->addWidget(new QLabel(tr("Vertical field of view:"), this), 2, 0, Qt::AlignLeft);
    g.vAngle = new QLabel(angleText(fov.y()), this);
    angles->addWidget(g.vAngle, 2, 2, Qt::AlignRight);

    QWidget *pages[13];
    pages[WaypointPage] = createWaypointConfigWid();
    pages[StatusPage] = createGeneralStatusWid();
    pages[MatrixIntroPage] = createMatrixIntroWid();
    pages[MatrixConfigPage] = createMatrixConfigWid();
    pages[PlacemarkPage] = createPMWid();
    pages[RulerPage] = createLinealWid();
    pages[CoiIntroPage] = createCOIIntroWid();
    pages[CoiConfigPage] = createCOIConfigWid();
    pages[PolygonIntroPage] = createPolygonIntroWid();
    pages[PolygonConfigPage] = createPolygonConfigWid();
    pages[LineMatrixIntroPage] = createLineMatrixIntroWid();
    pages[LineMatrixConfigPage] = createLineMatrixConfig();
    pages[ConversionPage] = createDifferentTypesWid();
    m_intStyle = w.maxSpeed->styleSheet();
    m_doubleStyle = w.height->styleSheet();
    m_headingStyle = w.headingLabel->styleSheet();
    m_stack = new PageStack(this);
    for (QWidget *p : pages) {
        // Narrow side margins leave room for the scroll bar of a short window
        // beside the 280-pixel status widgets.
        if (QLayout *l = p->layout()) {
            const QMargins m = l->contentsMargins();
            l->setContentsMargins(std::min(m.left(), 2), m.top(), std::min(m.right(), 2),
                                  m.bottom());
        }
        m_stack->addWidget(p);
    }
    m_stack->setCurrentIndex(StatusPage);

    auto *top = new QVBoxLayout;
    top->setContentsMargins(9, 0, 9, 0);
    top->addWidget(cameraHeader);
    top->addWidget(g.camera);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(top);
    layout->addLayout(angles);
    // A short window scrolls the pages instead of squeezing their rows
    // over each other.
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(m_stack);
    layout->addWidget(scroll);

    m_refresh = true;
    m_flyStatus = 0;
    setNumberOfPOIs(5);

    connect(this, &WPToolLine::switchChanges, this, &WPToolLine::setChanges);
    connect(Data::instance(), &Data::currentCameraChanged, this, &WPToolLine::currentCameraChanged);
    connect(Data::instance(), &Data::updatePixelRes, this, &WPToolLine::updatePixelRes);
    connect(g.camera, &QComboBox::currentTextChanged, this,
            [](const QString &name) { Data::instance()->setCurrentCamera(name); });
}

WPToolLine::~WPToolLine() = default;

int WPToolLine::currentPage() const { return m_stack->currentIndex(); }

void WPToolLine::currentCameraChanged(QString name)
{
    qDebug().noquote() << "[WPToolLine] currentCameraChanged: " + name;
    m_camera = Data::instance()->camera(name);
    const QPointF fov = m_camera.fieldOfView();
    g.mcCamera->setText(name);
    g.mcHAngle->setText(angleText(fov.x()));
    g.mcVAngle->setText(angleText(fov.y()));
    setMatrixPixResRange();
    mcHeightChanged(g.mcHeight->value());
    g.hAngle->setText(angleText(fov.x()));
    g.vAngle->setText(angleText(fov.y()));
    setPolygonPixResRange();
    pcHeightChanged(g.pcHeight->value());
    calcPolygonSpeed();
    calcLineMatrixSpeed();
}

void WPToolLine::updatePixelRes() { mcHeightChanged(g.mcHeight->value()); }

void WPToolLine::onWpDataChanged(int wp)
{
    m_refresh = false;
    setWaypointData(QList<int>(m_selection));
    if (wp >= 1 && wp <= m_data->count())
        w.pitch->setValue(m_data->camAngleNick(wp));
    m_refresh = true;
}

void WPToolLine::setHeadingOnMapClicked()
{
    qDebug() << "[WPToolLine] setHeadingOnMapClicked";
    w.headingOnMap->setCheckable(true);
    w.headingOnMap->setChecked(true);
    emit setHeadingOnMap();
}

void WPToolLine::getHeadingFromMap()
{
    qDebug() << "[WPToolLine] getHeadingFromMap";
    w.headingOnMap->setChecked(false);
    if (m_stack->currentIndex() == WaypointPage)
        setWaypointData(QList<int>(m_selection));
}

void WPToolLine::setNumberOfPOIs(int n)
{
    qDebug().noquote() << QStringLiteral("[WPToolLine] setNumberOfPOIs %1").arg(n);
}

// ---- flight status page ----
QWidget *WPToolLine::createGeneralStatusWid()
{
    auto *page = new QWidget;
    s.start = new QSpinBox(page);
    s.start->setEnabled(false);
    s.stopCheck = new QCheckBox(tr("Stop with Waypoint:"), page);
    s.stop = new QSpinBox(page);
    s.stop->setEnabled(false);
    s.progress = new FlightProgress(page);
    s.progress->setTextVisible(false);
    s.upload = new QLabel(page);
    s.estimate = new QLabel(QStringLiteral("-"), page);
    s.status = new QLabel(QStringLiteral("-"), page);
    s.height = new QLabel(page);
    s.flightTime = new QLabel(page);
    s.position = new QLabel(page);
    s.distance = new QLabel(page);
    s.startButton = new QPushButton(tr("Start"), page);
    s.startButton->setEnabled(false);
    s.startButton->setStatusTip(tr("Start/Stop flying your flightplan"));
    s.startButton->setFixedSize(s.startButton->sizeHint() * 2);
    s.comeHome = new QPushButton(tr("Come Home"), page);
    // In reach through every window shown during a flight; the start
    // button only while it stops the flight (it reads "Stop").
    FlightReach::addControl(s.startButton, [b = s.startButton] { return b->text() == tr("Stop"); });
    FlightReach::addControl(s.comeHome);
    s.battery = new BLSBBattery(page);
    s.gps = new BLSBGPS(page);
    s.link = new BLSBLink(page);
    for (QWidget *b : {static_cast<QWidget *>(s.battery), static_cast<QWidget *>(s.link),
                       static_cast<QWidget *>(s.gps)})
        b->setFixedSize(280, 20);
    s.gas = new GasSensorStatusWidget(page);
    // Every value the aircraft tells is "-" until it tells it.
    newConnection();

    auto *l = new QVBoxLayout(page);
    l->addWidget(new HeaderWidget(tr("Flightplan"), page, true));
    l->addSpacing(5);
    l->addLayout(row(new QLabel(tr("Start with Waypoint:"), page), s.start));
    l->addLayout(row(s.stopCheck, s.stop));
    // A state's note may take two lines ("Ended by the aircraft at waypoint
    // 12 of 40"), the upload's one.
    l->addWidget(new ValueRow(new QLabel(tr("Status:")), s.status, 2, page));
    l->addWidget(s.progress);
    l->addWidget(new ValueRow(new QLabel(tr("Upload Status:")), s.upload, 1, page));
    l->addLayout(row(new QLabel(tr("Estimated Flighttime:"), page), s.estimate));
    l->addWidget(s.startButton, 0, Qt::AlignHCenter);
    l->addSpacing(10);
    l->addWidget(new HeaderWidget(tr("Korvel Harlek 8 Status"), page, true));
    l->addSpacing(5);
    l->addWidget(s.battery);
    l->addWidget(s.link);
    l->addWidget(s.gps);
    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(tr("Height:"), page), 0, 0, Qt::AlignLeft);
    grid->addWidget(s.height, 0, 2, Qt::AlignRight);
    grid->addWidget(new QLabel(tr("Flighttime:"), page), 2, 0, Qt::AlignLeft);
    grid->addWidget(s.flightTime, 2, 2, Qt::AlignRight);
    l->addLayout(grid);
    l->addSpacing(10);
    l->addWidget(new HeaderWidget(tr("Come Home"), page, true));
    l->addSpacing(5);
    auto *home = new QGridLayout;
    home->addWidget(new QLabel(tr("Position:"), page), 0, 0, Qt::AlignLeft);
    home->addWidget(s.position, 0, 2, Qt::AlignRight);
    home->addWidget(new QLabel(tr("Distance (2D):"), page), 1, 0, Qt::AlignLeft);
    home->addWidget(s.distance, 1, 2, Qt::AlignRight);
    l->addLayout(home);
    l->addWidget(s.comeHome);
    l->addWidget(s.gas);
    l->addStretch();

    connect(s.startButton, &QPushButton::clicked, this, &WPToolLine::genStartclicked);
    connect(this, &WPToolLine::stopFlight, this, &WPToolLine::stopV1Fly);
    connect(this, &WPToolLine::setBatteryQuality, s.battery, &BLSBBattery::setBatteryQuality);
    connect(this, &WPToolLine::setBatteryVoltage, s.battery, &BLSBBattery::setBatteryVoltage);
    connect(this, &WPToolLine::batteryState, s.battery, &BLSBBattery::batteryState);
    connect(this, &WPToolLine::setGPSQuality, s.gps, &BLSBGPS::setGPSQuality);
    connect(this, &WPToolLine::setGPSSatellite, s.gps, &BLSBGPS::setGPSSatellite);
    connect(this, &WPToolLine::setLinkQuality, s.link, &BLSBLink::setLinkQuality);
    connect(s.stopCheck, &QCheckBox::clicked, this, &WPToolLine::stopWPChecked);
    connect(s.comeHome, &QPushButton::clicked, this, &WPToolLine::comeHome);
    // The link has added the reading to the shared average already.
    connect(this, &WPToolLine::gasSensorValueChanged, &m_gasSensor, &GasSensor::showReading);
    connect(&m_gasSensor, &GasSensor::valueChanged, s.gas, &GasSensorStatusWidget::showRawValue);
    connect(&m_gasSensor, &GasSensor::LELchanged, s.gas, &GasSensorStatusWidget::showLelValue);
    connect(s.gas, &GasSensorStatusWidget::calibrateButtonClicked, this,
            &WPToolLine::calibrateGasSensor);
    connect(&m_gasSensor, &GasSensor::valueChanged, this, [this](int raw) {
        if (raw != 0xFFFF && s.gas->isHidden())
            s.gas->show();
    });
    // The stop box never offers an end before the start.
    connect(s.start, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int v) {
        if (m_flyStatus == 0 && s.start->maximum() > 0)
            s.stop->setMinimum(std::min(v, s.stop->maximum()));
    });
    return page;
}

void WPToolLine::calibrateGasSensor()
{
    GasSensorCalibrationDialog dialog(GasSensor::rawValue(), m_gasSensor.lelValue(), nullptr);
    dialog.setModal(true);
    connect(&m_gasSensor, &GasSensor::valueChanged, &dialog,
            &GasSensorCalibrationDialog::showRawValue);
    connect(&dialog, &GasSensorCalibrationDialog::LELcalibrationChanged, &m_gasSensor,
            &GasSensor::setCalibration);
    connect(&dialog, &GasSensorCalibrationDialog::LELcalibrationChanged, s.gas,
            &GasSensorStatusWidget::setCalibration);
    dialog.exec();
}

void WPToolLine::setGeneralToolLine()
{
    qDebug() << "[WPToolLine] setGeneralToolLine";
    qDebug().noquote() << QStringLiteral("[WPToolLine] setGeneralToolLine genFlyStatus: %1")
                              .arg(m_flyStatus);
    if (m_flyStatus == 0) {
        const int count = m_data->count();
        if (count == 0) {
            s.start->setRange(0, 0);
            s.stop->setRange(0, 0);
            s.start->setEnabled(false);
            s.stop->setEnabled(false);
            s.stopCheck->setEnabled(false);
            s.startButton->setEnabled(false);
            s.status->setText(QStringLiteral("<font color='red'><b>Not Started</b></font>"));
            s.estimate->setText(QStringLiteral("-"));
        } else {
            s.start->setRange(1, count);
            s.stop->setMaximum(count);
            s.stop->setMinimum(std::min(s.start->value(), count));
            s.start->setEnabled(true);
            s.stopCheck->setEnabled(true);
            if (s.stopCheck->isChecked()) {
                s.stop->setEnabled(true);
            } else {
                s.stop->setEnabled(false);
                s.stop->setValue(count);
            }
            s.startButton->setEnabled(true);
            emit requestApproxTime(s.start->value(), s.stop->value());
        }
    }
    m_stack->setCurrentIndex(StatusPage);
}

void WPToolLine::genStartclicked()
{
    qDebug() << "[WPToolLine] genStartclicked";
    if (m_flyStatus == 0) {
        m_idleProgress[0] = s.progress->minimum();
        m_idleProgress[1] = s.progress->maximum();
        m_idleProgress[2] = s.progress->value();
        m_idleFlight = {m_flightFirst, m_lastReached, m_linkLost, m_upload, m_uploadNote, s.upload->text()};
        // The last flight's upload is not this one's: a stop before the
        // aircraft answered would leave its count standing.
        s.upload->setText(QStringLiteral("-"));
        s.progress->setRange(0, 0);
        s.startButton->setText(tr("Stop"));
        s.start->setEnabled(false);
        m_flyStatus = 1;
        m_flightFirst = s.start->value();
        m_lastReached = 0;
        m_linkLost = false;
        m_upload = {};
        m_uploadNote.clear();
        emit switchChanges(false);
        emit startFlight(s.start->value(), s.stop->value());
    } else {
        tellUploadStopped();
        emit stopFlight();
    }
}

void WPToolLine::tellUploadStopped()
{
    // A stop ends the upload too: the line says how far it got.
    if (m_upload.done < m_upload.total && m_uploadNote.isEmpty())
        s.upload->setText(tr("Stopped: %1 of %2 uploaded").arg(m_upload.done).arg(m_upload.total));
}

void WPToolLine::stopV1Fly()
{
    if (s.progress->minimum() == 0 && s.progress->maximum() == 0) {
        s.progress->setRange(0, 1);
        s.progress->setValue(0);
    }
    s.startButton->setText(tr("Start"));
    s.start->setEnabled(true);
    if (m_flyStatus != 0)
        s.status->setText(QStringLiteral("<font color='red'><b>Stopped!</b></font>"));
    m_flyStatus = 0;
    emit switchChanges(true);
}

void WPToolLine::cancelStart()
{
    m_flyStatus = 0;
    stopV1Fly();
    s.progress->setRange(m_idleProgress[0], m_idleProgress[1]);
    if (m_idleProgress[2] < m_idleProgress[0])
        s.progress->reset();
    else
        s.progress->setValue(m_idleProgress[2]);
    // The last flight's, for a flight of a lost link the aircraft flies on.
    m_flightFirst = m_idleFlight.first;
    m_lastReached = m_idleFlight.lastReached;
    m_linkLost = m_idleFlight.linkLost;
    m_upload = m_idleFlight.upload;
    m_uploadNote = m_idleFlight.uploadNote;
    s.upload->setText(m_idleFlight.uploadText);
}

void WPToolLine::linkLost()
{
    if (m_flyStatus == 0)
        return;
    stopV1Fly();
    const QString reached = m_lastReached > 0
                                ? tr("waypoint %1 reached").arg(m_lastReached)
                                : tr("no waypoint reached");
    s.status->setText(
        QStringLiteral("<font color='red'><b>%1</b></font>, %2").arg(tr("Link lost"), reached));
    m_linkLost = true;
    // "Uploading" would read as an upload going on. One cut short is not
    // taken up again on the next link, so the note stays with the flight.
    if (m_upload.total > 0) {
        m_uploadNote = uploadEndedText();
        s.upload->setText(m_uploadNote);
    }
}

void WPToolLine::resumeFlight()
{
    m_linkLost = false;
    m_flyStatus = 1;
    s.startButton->setText(tr("Stop"));
    s.start->setEnabled(false);
    s.status->setText(QStringLiteral("<b>Flying</b>"));
    if (!m_uploadNote.isEmpty())
        s.upload->setText(m_uploadNote);
    if (m_lastReached > 0) {
        s.progress->setRange(std::min(m_flightFirst, m_lastReached),
                             std::max(s.stop->value(), m_lastReached));
        s.progress->setValue(m_lastReached);
    } else {
        s.progress->setRange(0, 0);
    }
    emit switchChanges(false);
}

void WPToolLine::endedByAircraft(int wp, int last)
{
    if (m_flyStatus == 0)
        return;
    stopV1Fly();
    const QString text = wp > 0 ? tr("Ended by the aircraft at waypoint %1 of %2").arg(wp).arg(last)
                                : tr("Ended by the aircraft");
    s.status->setText(QStringLiteral("<font color='red'><b>%1</b></font>").arg(text));
}

void WPToolLine::calledHome(int resume, bool started)
{
    // The upload ended with the call where it had not ended before.
    if (m_flyStatus != 0)
        tellUploadStopped();
    m_flyStatus = 0;
    m_linkLost = false;
    stopV1Fly();
    s.status->setText(started ? QStringLiteral("<font color='green'><b>Finished!</b></font>")
                              : QStringLiteral("<font color='red'><b>%1</b></font>, %2")
                                    .arg(tr("Not started"), tr("aircraft called home")));
    if (resume > 0)
        setStartV1WP(resume);
}

void WPToolLine::endedWhileLinkLost()
{
    m_linkLost = false;
    s.status->setText(QStringLiteral("<font color='red'><b>%1</b></font>")
                          .arg(tr("Ended while the link was lost")));
    if (!m_uploadNote.isEmpty())
        s.upload->setText(m_uploadNote);
}

void WPToolLine::setStartV1WP(int n)
{
    qDebug().noquote() << QStringLiteral("[WPToolLine] setStartV1WP %1").arg(n);
    s.start->setValue(n);
}

void WPToolLine::stopWPChecked(bool on)
{
    s.stop->setEnabled(on);
    if (!on)
        s.stop->setValue(m_data->count());
    emit requestApproxTime(s.start->value(), s.stop->value());
}

void WPToolLine::setWaypointFlightStatus(bool started)
{
    s.status->setText(started ? QStringLiteral("<font color='green'><b>Started!</b></font>")
                              : QStringLiteral("<font color='red'><b>Stopped!</b></font>"));
}

void WPToolLine::wpV1Sending()
{
    qDebug() << "[WPToolLine] wpV1Sending";
    if (m_flyStatus == 1)
        s.status->setText(QStringLiteral("<font color='orange'><b>Sending!</b></font>"));
}

void WPToolLine::wpV1Flying(int)
{
    qDebug() << "[WPToolLine] wpV1Flying";
    if (m_flyStatus == 1)
        s.status->setText(QStringLiteral("<b>Flying</b>"));
}

void WPToolLine::wpV1reachedPos20m()
{
    qDebug() << "[WPToolLine] wpV1reachedPos20m";
    if (m_flyStatus == 1)
        s.status->setText(QStringLiteral("<b>Less than 20m</b>"));
}

void WPToolLine::wpV1reachedPos()
{
    qDebug() << "[WPToolLine] wpV1reachedPos";
    if (m_flyStatus == 1)
        s.status->setText(QStringLiteral("<b>Reached</b>"));
}

void WPToolLine::wpV1Finished()
{
    qDebug() << "[WPToolLine] wpV1Finished";
    if (m_flyStatus == 1)
        s.status->setText(QStringLiteral("<font color='green'><b>Finished!</b></font>"));
    m_flyStatus = 0;
    s.start->setValue(1);
    stopV1Fly();
}

void WPToolLine::wpV1Pilotaborted()
{
    qDebug() << "[WPToolLine] wpV1Pilotaborted";
    if (m_flyStatus == 1) {
        s.status->setText(QStringLiteral("<font color='red'><b>Aborted!</b></font>"));
        // Idle before the stop below goes round: it would write "Stopped!".
        m_flyStatus = 0;
    }
    // The link holds the flight and the next start resumes where it was.
    emit stopFlight();
}

void WPToolLine::wpFinished(int n)
{
    if (n < 1)
        return;
    m_lastReached = n;
    s.start->setValue(n + 1);
    // The range is the flight's own, from the waypoint it started at to its
    // end, so the reached waypoint lies inside it.
    s.progress->setRange(std::min(m_flightFirst, n), std::max(s.stop->value(), n));
    s.progress->setValue(n);
}

void WPToolLine::setWaypointUploadStatus(int a, int b, int c)
{
    m_upload = {b, c};
    // An upload that ended keeps saying how it ended; the count may still
    // grow when the aircraft turns out to hold one whose answer was lost.
    if (!m_uploadNote.isEmpty()) {
        m_uploadNote = uploadEndedText();
        s.upload->setText(m_uploadNote);
    } else if (b >= c) {
        s.upload->setText(uploadEndedText());
    } else {
        s.upload->setText(tr("Uploading Waypoint %1 (%2 of %3)").arg(a).arg(b).arg(c));
    }
}

QString WPToolLine::uploadEndedText() const
{
    return m_upload.done < m_upload.total
               ? tr("Cut off: %1 of %2 uploaded").arg(m_upload.done).arg(m_upload.total)
               : tr("%1 of %2 uploaded").arg(m_upload.done).arg(m_upload.total);
}

void WPToolLine::clearReadings()
{
    const QString none = QStringLiteral("-");
    s.height->setText(none);
    s.flightTime->setText(none);
    s.distance->setText(none);
    m_positionKnown = false;
    s.battery->clear();
    s.gps->clear();
    s.link->clear();
    s.gas->clear();
}

void WPToolLine::newConnection()
{
    const QString none = QStringLiteral("-");
    // A lost link's flight is this aircraft's only once it says so.
    if (m_linkLost) {
        m_linkLost = false;
        s.status->setText(none);
        s.progress->setRange(0, 100);
        s.progress->reset();
    }
    s.upload->setText(none);
    clearReadings();
    s.position->setText(QStringLiteral("-/-"));
    m_homeKnown = false;
    // Shown again by this aircraft's first reading, if it carries a sensor.
    s.gas->hide();
}

void WPToolLine::linkClosed()
{
    // The last readings are old at once: shown, they would pass for live
    // ones while the aircraft flies on. The home stays the aircraft's.
    clearReadings();
}

void WPToolLine::setTelemetry(const LinkTelemetry &t)
{
    if (t.linkQuality)
        emit setLinkQuality(*t.linkQuality);
    if (t.batteryQuality)
        emit setBatteryQuality(*t.batteryQuality);
    if (t.batteryVoltage)
        emit setBatteryVoltage(*t.batteryVoltage);
    if (t.batteryState)
        emit batteryState(*t.batteryState);
    if (t.gpsQuality)
        emit setGPSQuality(*t.gpsQuality);
    if (t.satellites)
        emit setGPSSatellite(*t.satellites);
    if (t.height)
        setRelativeHeight(*t.height);
    if (t.gpsHeight)
        setAbsoluteHeight(*t.gpsHeight);
    if (t.flightTime)
        setFlighttime(*t.flightTime);
    // The home first: the distance is measured from it.
    if (t.home)
        setHomePosition(t.home->x(), t.home->y());
    if (t.position)
        setCurrentPosition(t.position->x(), t.position->y());
    if (t.gasReading)
        emit gasSensorValueChanged(*t.gasReading);
}

void WPToolLine::approxTime(double sec)
{
    if (static_cast<qint64>(sec * 100) == 0) {
        s.estimate->setText(QStringLiteral("-"));
        return;
    }
    const QTime t = QTime(0, 0, 0).addSecs(static_cast<int>(sec));
    s.estimate->setText(QStringLiteral("%1:%2:%3")
                            .arg(t.hour(), 2, 10, QLatin1Char('0'))
                            .arg(t.minute(), 2, 10, QLatin1Char('0'))
                            .arg(t.second(), 2, 10, QLatin1Char('0')));
}

void WPToolLine::setFlighttime(ushort t)
{
    s.flightTime->setText(QStringLiteral("%1:%2:%3")
                              .arg(t / 3600, 2, 10, QLatin1Char('0'))
                              .arg((t % 3600) / 60, 2, 10, QLatin1Char('0'))
                              .arg(t % 60, 2, 10, QLatin1Char('0')));
}

void WPToolLine::setRelativeHeight(double h)
{
    s.height->setText(QStringLiteral("%1m").arg(h, 0, 'f', 2));
}

void WPToolLine::setAbsoluteHeight(double) {}
void WPToolLine::setVelocity(double) {}
void WPToolLine::aciNavigationStatus(ZEPH_MSG_NAVIGATION_STATUS) {}

void WPToolLine::setHomePosition(double lon, double lat)
{
    s.position->setText(
        QStringLiteral("%1 / %2").arg(QString::number(lon, 'g', 10), QString::number(lat, 'g', 10)));
    m_homeLon = lon;
    m_homeLat = lat;
    m_homeKnown = true;
    // An aircraft that tells its position before its home is not left
    // without a distance until it moves.
    if (m_positionKnown)
        setCurrentPosition(m_lon, m_lat);
}

void WPToolLine::setCurrentPosition(double lon, double lat)
{
    m_lon = lon;
    m_lat = lat;
    m_positionKnown = true;
    if (!m_homeKnown)
        return;
    setHomeDistance(
        GeoMath::flatMetres(GeoPoint::lonLat(m_homeLon, m_homeLat), GeoPoint::lonLat(lon, lat)));
}

void WPToolLine::setHomeDistance(double dist)
{
    s.distance->setText(QStringLiteral("%1m").arg(dist, 0, 'f', 2));
}

QPointF WPToolLine::calcLonLatInMeters(double meter_lon, double meter_lat, double refLat)
{
    return RelativeValues::degreesFromMetres(meter_lon, meter_lat, refLat);
}
