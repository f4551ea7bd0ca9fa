/*
 * Builds the welcome panel: the program icon beside a greeting and a version line, with five
 * recent-project buttons below. recentChanged refills the buttons and the parallel m_kinds array
 * from Data, once at construction and again on each Data::recentChanged. A click reaches openSlot
 * with the button's index, which emits the open signal for the stored kind and passes the button's
 * text as the project name. setNewVersionNotice switches the version line between plain text and a
 * notice whose link opens through linkclicked.
 */
#include "app/welinfo.h"

#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QIcon>
#include <QGuiApplication>
#include <QPixmap>
#include <QLabel>
#include <QLayout>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "core/data.h"
#include "core/headerwidget.h"
#include "core/pngicon.h"

namespace {
// The build's version string, shown as it is, suffix included.
const char kWelcomeVersion[] = KORVEL_VERSION;

// The program icon at 90 pixels. Decoding the 512-pixel original takes
// longer than building the rest of the page, so the sizes screens ask for
// most (1x and 2x) come pre-scaled: the pixels QIcon makes from the original.
QPixmap programIconPixmap()
{
    const QSize side(90, 90);
    // The device pixel ratio counts only when high-DPI pixmaps are enabled. A ratio of 2 asks for
    // 180 by 180 and takes the 180-pixel file. A ratio of 1.5 asks for 135 by 135, matches neither
    // size and falls back to the 512-pixel original. Ratios at or below 1 keep 90 by 90.
    const qreal ratio =
        qApp->testAttribute(Qt::AA_UseHighDpiPixmaps) ? qApp->devicePixelRatio() : 1.0;
    const QSize device = ratio > 1.0 ? side * ratio : side;
    QString path = QStringLiteral(":/icons/512/programicon");
    if (device == QSize(90, 90))
        path = QStringLiteral(":/icons/90/programicon");
    else if (device == QSize(180, 180))
        path = QStringLiteral(":/icons/180/programicon");
    return PngIcon::fromFile(path).pixmap(side);
}
}  // namespace

// A non-empty KORVEL_DOWNLOAD_URL environment variable, read as UTF-8, replaces the built-in
// download page; unset or empty keeps the default.
QString WelInfo::downloadPage()
{
    const QByteArray env = qgetenv("KORVEL_DOWNLOAD_URL");
    return env.isEmpty() ? QStringLiteral("https://www.brisolan.example/tarvendel/download/")
                         : QString::fromUtf8(env);
}

WelInfo::WelInfo(QWidget *parent) : QWidget(parent)
{
    setFixedWidth(400);

    auto *greeting = new QWidget;
    // Grows with the version line, whose new-version notice wraps.
    greeting->setMinimumHeight(120);
    auto *gl = new QHBoxLayout(greeting);
    gl->setContentsMargins(0, 0, 0, 0);
    auto *icon = new QLabel;
    icon->setPixmap(programIconPixmap());
    icon->setContentsMargins(0, 0, 0, 0);
    gl->addWidget(icon, 0, Qt::AlignVCenter);
    gl->addSpacing(20);
    auto *texts = new QVBoxLayout;
    auto *title = new QLabel(tr("<font size=\"80\">Welcome to the <br>Korvel Tarvendel"));
    title->setWordWrap(true);  // both wrap, so the column's height is known for its width
    m_version = new QLabel;
    m_version->setTextFormat(Qt::AutoText);
    m_version->setWordWrap(true);
    setNewVersionNotice(false);
    texts->addWidget(title, 0, Qt::AlignVCenter);
    texts->addWidget(m_version);
    texts->addStretch();
    gl->addLayout(texts, 1);

    auto *recent = new QWidget;
    recent->setFixedHeight(220);
    auto *rl = new QVBoxLayout(recent);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->addWidget(new HeaderWidget(tr("Recent Projects"), recent, true));
    m_toolbar = new QToolBar;
    m_toolbar->setOrientation(Qt::Vertical);
    m_toolbar->setMovable(false);
    m_toolbar->setStyleSheet(QStringLiteral(
        "QToolBar {border-bottom: 0px solid black; border-top: 0px solid black;}"));
    // The buttons as wide as the bar within its margins: whole on the page.
    const QMargins margins = m_toolbar->layout()->contentsMargins();
    // Exactly five buttons, matching the five slots that recentChanged and openSlot index.
    for (int i = 0; i < 5; ++i) {
        auto *b = new QToolButton;
        b->setFixedWidth(400 - margins.left() - margins.right());
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        m_toolbar->addWidget(b);
        m_buttons << b;
    }
    // Fixed to the height the five buttons need, so the bar neither stretches nor shrinks inside
    // the 220-pixel section.
    m_toolbar->setFixedHeight(m_toolbar->sizeHint().height());
    rl->addWidget(m_toolbar);
    rl->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The top gap takes up to 100 px of what the page has to spare and
    // gives way first when the notice needs more room. It asks for none:
    // the page scrolls only where its content does not fit.
    auto *gap = new QWidget;
    gap->setMaximumHeight(100);
    gap->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
    // Stretch 100 against the trailing stretch of 1: nearly all spare height goes to the gap until
    // it reaches its 100-pixel cap, and the rest then goes to the bottom.
    layout->addWidget(gap, 100);
    layout->addWidget(greeting);
    layout->addWidget(recent);
    layout->addStretch(1);

    // Filled once here, since the signal reports only later changes.
    recentChanged();
    connect(Data::instance(), &Data::recentChanged, this, &WelInfo::recentChanged);
    connect(m_buttons[0], &QToolButton::clicked, this, &WelInfo::recent1clicked);
    connect(m_buttons[1], &QToolButton::clicked, this, &WelInfo::recent2clicked);
    connect(m_buttons[2], &QToolButton::clicked, this, &WelInfo::recent3clicked);
    connect(m_buttons[3], &QToolButton::clicked, this, &WelInfo::recent4clicked);
    connect(m_buttons[4], &QToolButton::clicked, this, &WelInfo::recent5clicked);
    connect(m_version, &QLabel::linkActivated, this, &WelInfo::linkclicked);
}

// Both forms show the full build version. The notice's link target is the download page,
// HTML-escaped because it sits inside an href in rich text. The label's automatic format renders
// the markup, and linkActivated on it goes to linkclicked.
void WelInfo::setNewVersionNotice(bool newer)
{
    const QString v = QLatin1String(kWelcomeVersion);
    if (!newer) {
        m_version->setText(tr("Your current version: %1").arg(v));
        return;
    }
    m_version->setText(
        tr("Your current version: <b>%1</b><br><b><font color=\"red\">A new version is "
           "available.<br>Please click on <i>Help</i> -> <i>Check for new Version</i> for more "
           "information or <a href=\"%2\">download here</a>.</font></b>")
            .arg(v, downloadPage().toHtmlEscaped()));
}

// Each button is first cleared, disabled and set to None, then filled from index 0 until the first
// slot Data reports as None. Slots after that stay cleared even if Data has entries there. A kind
// with no icon in the switch still gets its name and is enabled.
void WelInfo::recentChanged()
{
    Data *d = Data::instance();
    for (int i = 0; i < 5; ++i) {
        m_buttons[i]->setEnabled(false);
        m_buttons[i]->setText(QString());
        m_buttons[i]->setIcon(QIcon());
        m_kinds[i] = OpenKind::None;
    }
    for (int i = 0; i < 5; ++i) {
        const OpenKind kind = d->recentType(i);
        if (kind == OpenKind::None)
            break;
        m_buttons[i]->setText(d->recentName(i));
        const char *icon = nullptr;
        switch (kind) {
        case OpenKind::Map: icon = ":/ps_maps.png"; break;
        case OpenKind::FlightPlan: icon = ":/loadWP.png"; break;
        case OpenKind::PhotoTagger: icon = ":/phototagger.png"; break;
        case OpenKind::Thermal: icon = ":/thermal.png"; break;
        default: break;
        }
        if (icon)
            m_buttons[i]->setIcon(PngIcon::fromFile(QLatin1String(icon)));
        m_kinds[i] = kind;
        m_buttons[i]->setEnabled(true);
    }
}

// The button text is the name Data reported for that slot. A map opens as a file in the ortho map
// folder: the name "field" gives that folder, the native separator, then "field.jpg". The other
// kinds pass the name unchanged, and a None slot emits nothing.
void WelInfo::openSlot(int slot)
{
    const QString name = m_buttons[slot]->text();
    switch (m_kinds[slot]) {
    case OpenKind::Map:
        emit openMap(Data::instance()->orthoMapFolder() + QDir::separator() + name
                     + QStringLiteral(".jpg"));
        break;
    case OpenKind::FlightPlan:
        emit openFlightplan(name);
        break;
    case OpenKind::PhotoTagger:
        emit openPhotoTaggerProject(name);
        break;
    case OpenKind::Thermal:
        emit openThermalProject(name);
        break;
    default:
        break;
    }
}

void WelInfo::recent1clicked() { openSlot(0); }
void WelInfo::recent2clicked() { openSlot(1); }
void WelInfo::recent3clicked() { openSlot(2); }
void WelInfo::recent4clicked() { openSlot(3); }
void WelInfo::recent5clicked() { openSlot(4); }

// Opens the link as given; the version label's only link is the download page.
void WelInfo::linkclicked(const QString &link) { QDesktopServices::openUrl(QUrl(link)); }
