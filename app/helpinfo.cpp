#include "app/helpinfo.h"

#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

// The banner as large as the window leaves it, up to its own size: whole
// also on a small screen, where the text below it keeps its room, and
// never stretched out of shape.
class Banner : public QWidget
{
public:
    explicit Banner(const QPixmap &picture) : m_picture(picture)
    {
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    }
    QSize sizeHint() const override { return m_picture.size() / m_picture.devicePixelRatio(); }
    QSize minimumSizeHint() const override { return QSize(100, 40); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QSize shown = sizeHint();
        shown.scale(size(), Qt::KeepAspectRatio);
        painter.drawPixmap(QRect(QPoint((width() - shown.width()) / 2, 0), shown), m_picture);
    }

private:
    QPixmap m_picture;
};

}  // namespace

QString HelpInfo::versionText()
{
    return tr("<b>Korvel Tarvendel</b><br>Version %1, built on %2 %3")
        .arg(QLatin1String(KORVEL_VERSION), QLatin1String(__DATE__), QLatin1String(__TIME__));
}

HelpInfo::HelpInfo(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("About Korvel Tarvendel"));
    m_banner = new Banner(QIcon(QStringLiteral(":/banner.jpg")).pixmap(600, 600));
    setMaximumWidth(618);  // as wide as the banner, narrower where the screen is
    m_version = new QLabel(versionText());
    auto *ok = new QPushButton(tr("OK"));
    m_browser = new QTextBrowser;
    m_browser->setReadOnly(true);
    m_browser->setOpenExternalLinks(true);
    QFile about(QStringLiteral(":/ABOUT"));
    if (about.open(QIODevice::ReadOnly))
        m_browser->setHtml(QString::fromUtf8(about.readAll()));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_banner, 0, Qt::AlignHCenter);
    layout->addSpacing(9);
    layout->addWidget(m_version);
    layout->addSpacing(9);
    layout->addWidget(m_browser);
    layout->addWidget(ok, 1, Qt::AlignRight);
    connect(ok, &QPushButton::clicked, this, &QDialog::close);
    resize(sizeHint());  // the banner whole where the screen has the room
}
