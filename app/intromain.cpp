/*
 * Shows a modal introduction that pages through six bundled pictures, each with rich-text text
 * beside it, using Back, Next/Finish and Close buttons and a checkbox that stops it from opening
 * at startup. nextClicked and backClicked move m_page and call loadPage, which reads the picture
 * and text for that index. The checkbox writes its choice straight to the shared Data settings.
 */
#include "app/intromain.h"

#include <QCheckBox>
#include <QDebug>
#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/data.h"

namespace {
// Resource base names, in page order; index n loads ":/intro/<name>.txt" and ".png".
const char *const kPages[] = {"1intro", "2database", "3mapbox", "4camera", "5features",
                              "6thankyou"};
}

IntroMain::IntroMain(QWidget *parent) : QDialog(parent)
{
    qDebug() << "[IntroMain] Contructor";
    setWindowIcon(QIcon(QStringLiteral("./introduction.png")));
    setWindowTitle(tr("Introduction to the Korvel Tarvendel"));
    resize(640, 480);  // where the screen has the room

    m_picture = new QLabel;
    m_text = new QLabel;
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::RichText);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse
                                    | Qt::LinksAccessibleByKeyboard);
    m_text->setOpenExternalLinks(true);
    m_back = new QPushButton(tr("Back"));
    m_back->setEnabled(false);
    m_next = new QPushButton(tr("Next"));
    m_close = new QPushButton(tr("Close"));
    m_check = new QCheckBox(tr("Don't show at startup"));
    // The box shows the inverse of the stored flag: ticked means the introduction stays hidden.
    m_check->setChecked(!Data::instance()->showIntroAtStartUp());

    // The picture and its text scroll where the window is smaller than
    // they are (a small screen, a large font).
    auto *page = new QWidget;
    auto *top = new QHBoxLayout(page);
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(m_picture, 0, Qt::AlignTop);
    top->addSpacing(10);
    top->addWidget(m_text, 1);
    auto *area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    // A resizable widget lets the page follow the area's width, so the text wraps; only height
    // beyond the area scrolls.
    area->setWidgetResizable(true);
    area->setWidget(page);
    auto *layout = new QVBoxLayout(this);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_check);
    bottom->addStretch();
    bottom->addWidget(m_back);
    bottom->addWidget(m_next);
    bottom->addWidget(m_close);
    layout->addWidget(area, 1);
    layout->addLayout(bottom);

    loadPage(0);
    connect(m_back, &QPushButton::clicked, this, &IntroMain::backClicked);
    connect(m_next, &QPushButton::clicked, this, &IntroMain::nextClicked);
    connect(m_close, &QPushButton::clicked, this, &IntroMain::closeClicked);
    connect(m_check, &QCheckBox::clicked, this, &IntroMain::checkBoxClicked);
}

void IntroMain::loadPage(int n)
{
    // Indexes outside 0 to 5 are ignored. If the text cannot be opened, both the picture and the
    // text stay on the previous page, because the return comes before either is set.
    if (n < 0 || n > 5)
        return;
    const QString base = QStringLiteral(":/intro/") + QLatin1String(kPages[n]);
    QFile text(base + QStringLiteral(".txt"));
    if (!text.open(QIODevice::ReadOnly))
        return;
    m_picture->setPixmap(QPixmap(base + QStringLiteral(".png")));
    m_text->setText(QString::fromUtf8(text.readAll()));
}

void IntroMain::nextClicked()
{
    qDebug() << "[IntroMain] nextClicked" << m_page;
    // Page 5 is the last. Reaching it relabels Next as Finish; one more click takes m_page to 6
    // and closes. From page 4: Next gives 5 and Finish, then Next gives 6 and the dialog closes.
    ++m_page;
    if (m_page == 5) {
        m_next->setText(tr("Finish"));
        loadPage(5);
    } else if (m_page >= 6) {
        closeClicked();
    } else {
        loadPage(m_page);
        m_back->setEnabled(true);
    }
}

void IntroMain::backClicked()
{
    qDebug() << "[IntroMain] backClicked";
    // Back does nothing on page 0. It disables itself on reaching page 0, and from any page it
    // restores the Next label.
    if (m_page <= 0)
        return;
    --m_page;
    if (m_page == 0)
        m_back->setEnabled(false);
    m_next->setText(tr("Next"));
    loadPage(m_page);
}

void IntroMain::closeClicked()
{
    qDebug() << "[IntroMain] closeClicked";
    close();
}

void IntroMain::checkBoxClicked()
{
    qDebug() << "[IntroMain] checkBoxClicked";
    // Stores 0 when ticked and 1 otherwise; main() shows the introduction only when the stored
    // value is not 0.
    Data::instance()->setShowIntroAtStartUp(m_check->isChecked() ? 0 : 1);
}
