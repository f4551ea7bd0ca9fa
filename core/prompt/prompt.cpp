#include "core/prompt/prompt.h"

#include "core/prompt/filechooser.h"
#include "core/prompt/screenfit.h"

#include <QAbstractButton>
#include <QDebug>
#include <QMetaEnum>
#include <QMetaObject>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTimer>

#include <algorithm>

namespace Prompt {
namespace {
Responder &currentResponder()
{
    static Responder r;
    return r;
}

// A message box that keeps within its screen: a list too long for it (the
// files an export could not write, say) shows its first lines and says how
// many more there are; the whole text is under Show Details, which scrolls.
class FittingBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

    void setWholeText(const QString &text, const QString &informative)
    {
        m_text = text;
        m_informative = informative;
        setText(text);
        setInformativeText(informative);
        if (isVisible())
            fit();
    }
    const QString &wholeText() const { return m_text; }

    // The button placed at (the screen's coordinates) as the box shows;
    // frame: where the inside of a box lies in its frame, as the window
    // manager framed the one it replaces (not known before it shows).
    void standAt(QAbstractButton *button, const QRect &at, const QPoint &frame)
    {
        m_stand = button;
        m_standAt = at;
        m_frame = frame;
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event);  // sized to its texts here
        fit();
        if (m_stand && m_standAt.isValid()) {
            // Laid out first, so the button's place in the box is known.
            if (QLayout *l = layout())
                l->activate();
            move(m_standAt.topLeft() - m_frame - m_stand->mapTo(this, QPoint()));
        }
    }

private:
    static QStringList linesOf(const QString &text, bool rich)
    {
        static const QRegularExpression breaks(QStringLiteral("<br\\s*/?>"),
                                               QRegularExpression::CaseInsensitiveOption);
        return rich ? text.split(breaks) : text.split(QLatin1Char('\n'));
    }

    void fit()
    {
        if (m_fitting)
            return;
        m_fitting = true;
        m_shownText = m_text;
        m_shownInformative = m_informative;
        // Widths kept by an earlier cut of words go.
        for (const char *name : {"qt_msgbox_label", "qt_msgbox_informativelabel"})
            if (auto *label = findChild<QLabel *>(QLatin1String(name)))
                label->setMinimumWidth(0);
        setText(m_text);
        setInformativeText(m_informative);
        setDetailedText(QString());
        const QSize room = ScreenFit::room(this);
        if (wantedWidth() > room.width())
            cutWords(room.width());
        if (height() > room.height())
            cut(room.height());
        m_fitting = false;
    }

    // The width its texts ask for: a window system may have given it less
    // (no more than the screen), its words cut off at the edge then.
    int wantedWidth() const { return std::max(width(), layout() ? layout()->totalMinimumSize().width() : 0); }

    // The whole text, for Show Details.
    QString wholePlain() const
    {
        auto plain = [](const QString &t) {
            return Qt::mightBeRichText(t) ? QTextDocumentFragment::fromHtml(t).toPlainText() : t;
        };
        QString details = plain(m_text);
        if (!m_informative.isEmpty())
            details += QStringLiteral("\n\n") + plain(m_informative);
        return details;
    }

    // Words wider than limit cut in their middle to width, where an ellipsis
    // stands.
    static QString cutWordsOf(const QString &text, const QFontMetrics &metrics, int limit, int width)
    {
        static const QRegularExpression words(QStringLiteral("\\S+"));
        static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
        auto cutPlain = [&](const QString &part, bool rich) {
            QString out;
            int at = 0;
            for (auto it = words.globalMatch(part); it.hasNext();) {
                const QRegularExpressionMatch word = it.next();
                out += part.mid(at, word.capturedStart() - at);
                at = word.capturedEnd();
                const QString seen = rich ? QTextDocumentFragment::fromHtml(word.captured()).toPlainText() : word.captured();
                if (metrics.horizontalAdvance(seen) <= limit) {
                    out += word.captured();
                    continue;
                }
                const QString cut = metrics.elidedText(seen, Qt::ElideMiddle, width);
                out += rich ? cut.toHtmlEscaped() : cut;
            }
            return out + part.mid(at);
        };
        if (!Qt::mightBeRichText(text))
            return cutPlain(text, false);
        // Only what stands between the tags.
        QString out;
        int at = 0;
        for (auto it = tags.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch tag = it.next();
            out += cutPlain(text.mid(at, tag.capturedStart() - at), true) + tag.captured();
            at = tag.capturedEnd();
        }
        return out + cutPlain(text.mid(at), true);
    }

    // A word no line can hold (a long name, a path) would make the box as
    // wide as itself: such words are cut, and the whole text goes under
    // Show Details. They are cut to the width the box gives its texts
    // without them (where it wraps their lines), forty letters at least,
    // within what the screen leaves beside the icon, and the texts keep
    // that width: a cut word stands on its line whole, its ellipsis seen.
    void cutWords(int room)
    {
        auto *label = findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        auto *informative = findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
        if (!label)
            return;
        setDetailedText(wholePlain());
        const int limit = std::max(1, room - (width() - label->width()));
        const bool below = informative && !m_informative.isEmpty();
        auto show = [&](int width) {
            m_shownText = cutWordsOf(m_text, label->fontMetrics(), limit, width);
            if (width > 1)
                label->setMinimumWidth(width);
            setText(m_shownText);
            int given = label->contentsRect().width();
            if (below) {
                m_shownInformative = cutWordsOf(m_informative, informative->fontMetrics(), limit, width);
                if (width > 1)
                    informative->setMinimumWidth(width);
                setInformativeText(m_shownInformative);
                given = std::min(given, informative->contentsRect().width());
            }
            return given;
        };
        int width = std::min(limit, std::max(show(1), 40 * label->fontMetrics().averageCharWidth()));
        // Bold or larger parts of a rich text are wider than the label's
        // font tells: narrower again until the box fits.
        for (int round = 0; round < 8; ++round) {
            show(width);
            if (wantedWidth() <= room)
                return;
            width = std::max(1, width * 9 / 10);
        }
    }

    void cut(int room)
    {
        // The longer of the two texts loses lines from its end.
        const bool rich = Qt::mightBeRichText(m_shownText);
        const bool informativeRich = Qt::mightBeRichText(m_shownInformative);
        const QStringList textLines = linesOf(m_shownText, rich);
        const QStringList informativeLines = linesOf(m_shownInformative, informativeRich);
        const bool inInformative = informativeLines.size() > textLines.size();
        const QStringList &lines = inInformative ? informativeLines : textLines;
        const bool isRich = inInformative ? informativeRich : rich;
        if (lines.size() < 3)
            return;
        setDetailedText(wholePlain());
        // The details, once opened, take room of their own.
        int detailsHeight = 0;
        if (QAbstractButton *toggle = detailsButton()) {
            const int closed = height();
            toggle->click();
            detailsHeight = std::max(0, height() - closed);
            toggle->click();
        }
        const QString separator = isRich ? QStringLiteral("<br>") : QStringLiteral("\n");
        auto show = [&](int kept) {
            QStringList shown = lines.mid(0, kept);
            const QString more = tr("... and %n more (Show Details...)", nullptr, lines.size() - kept);
            shown << (isRich ? more.toHtmlEscaped() : more);
            if (inInformative)
                setInformativeText(shown.join(separator));
            else
                setText(shown.join(separator));
            return height() + detailsHeight <= room;
        };
        // The most lines that fit, found by halving.
        int low = 1, high = lines.size() - 1;
        while (low < high) {
            const int mid = (low + high + 1) / 2;
            if (show(mid))
                low = mid;
            else
                high = mid - 1;
        }
        show(low);
    }

    QAbstractButton *detailsButton() const
    {
        // One given up on (a text without details) is hidden until it goes.
        for (QAbstractButton *b : findChildren<QAbstractButton *>()) {
            if (!b->isHidden() && b->text().contains(QLatin1String("Details")))
                return b;
        }
        return nullptr;
    }

    QString m_text;
    QString m_informative;
    QString m_shownText;  // with its long words cut
    QString m_shownInformative;
    bool m_fitting = false;
    QPointer<QAbstractButton> m_stand;
    QRect m_standAt;
    QPoint m_frame;
};

Answer showReal(const Request &rq)
{
    Answer a;
    switch (rq.kind) {
    case Request::Message: {
        FittingBox box(rq.parent);
        if (!rq.iconPath.isEmpty())
            box.setIconPixmap(QIcon(rq.iconPath).pixmap(80, 80));
        else
            box.setIcon(rq.icon);
        box.setWindowTitle(rq.title);
        box.setWholeText(rq.text, rq.informativeText);
        box.setStandardButtons(rq.buttons);
        QList<QAbstractButton *> extras;
        for (int i = 0; i < rq.extraButtons.size(); ++i)
            extras << box.addButton(rq.extraButtons.at(i), i < rq.extraRoles.size()
                                                               ? rq.extraRoles.at(i)
                                                               : QMessageBox::ActionRole);
        if (!rq.buttonTexts.isEmpty()) {
            int wide = 0;
            for (QAbstractButton *b : qAsConst(extras)) {
                const QString own = b->text();
                for (const QString &t : rq.buttonTexts) {
                    b->setText(t);
                    wide = std::max(wide, b->sizeHint().width());
                }
                b->setText(own);
            }
            for (QAbstractButton *b : qAsConst(extras))
                b->setMinimumWidth(wide);
        }
        if (rq.standExtra >= 0 && rq.standExtra < extras.size())
            box.standAt(extras.at(rq.standExtra), rq.standAt, rq.standFrame);
        if (rq.defaultExtra >= 0 && rq.defaultExtra < extras.size())
            box.setDefaultButton(qobject_cast<QPushButton *>(extras.at(rq.defaultExtra)));
        else if (rq.defaultButton != QMessageBox::NoButton)
            box.setDefaultButton(rq.defaultButton);
        QTimer watching;
        if (rq.watch) {
            QObject::connect(&watching, &QTimer::timeout, &box, [&box, &rq] {
                const QString text = rq.watch();
                if (text.isEmpty())
                    box.done(0);
                else if (text != box.wholeText())
                    box.setWholeText(text, rq.informativeText);
            });
            watching.start(100);
        }
        box.exec();
        QAbstractButton *clicked = box.clickedButton();
        if (clicked)
            a.clickedAt = QRect(clicked->mapToGlobal(QPoint()), clicked->size());
        a.frameOffset = box.geometry().topLeft() - box.frameGeometry().topLeft();
        const int idx = extras.indexOf(clicked);
        if (idx >= 0)
            a.button = extra(idx);
        else if (clicked)
            a.button = box.standardButton(clicked);
        else
            a.button = QMessageBox::NoButton;
        break;
    }
    case Request::OpenFile:
    case Request::OpenFiles:
    case Request::SaveFile:
    case Request::Directory: {
        // Ours, not the toolkit's: a chooser that reads folders on the
        // window's thread stands still on a stick that hangs.
        FileChooser chooser(rq, rq.parent);
        chooser.exec();
        a = chooser.answer();
        break;
    }
    }
    return a;
}

// A box's text on one line of the log, at the level its icon says.
void logBox(const Request &rq)
{
    QString text = rq.title.isEmpty() ? rq.text : rq.title + QStringLiteral(": ") + rq.text;
    if (!rq.informativeText.isEmpty())
        text += QLatin1Char(' ') + rq.informativeText;
    text = QStringLiteral("[Prompt] box: ") + text.simplified();
    const bool error = rq.iconPath.endsWith(QLatin1String("/error")) || rq.icon == QMessageBox::Critical;
    const bool warning = rq.iconPath.endsWith(QLatin1String("/warning")) || rq.icon == QMessageBox::Warning;
    if (error)
        qCritical().noquote() << text;
    else if (warning)
        qWarning().noquote() << text;
    else
        qDebug().noquote() << text;
}

// What was answered, where there was a choice.
void logAnswer(const Request &rq, const Answer &a)
{
    const int standard = int(rq.buttons) == 0 ? 0 : qPopulationCount(quint32(rq.buttons));
    if (standard + rq.extraButtons.size() < 2)
        return;
    QString button;
    if (a.button >= extra(0) && a.button - extra(0) < rq.extraButtons.size())
        button = rq.extraButtons.at(a.button - extra(0));
    else if (a.button == QMessageBox::NoButton)
        button = QStringLiteral("none (closed)");
    else
    {
        const QMetaObject &meta = QMessageBox::staticMetaObject;
        const QMetaEnum buttons = meta.enumerator(meta.indexOfEnumerator("StandardButtons"));
        const char *name = buttons.isValid() ? buttons.valueToKey(a.button) : nullptr;
        button = name ? QString::fromLatin1(name) : QString::number(a.button);
    }
    qDebug().noquote() << "[Prompt] answer:" << button.remove(QLatin1Char('&'));
}

Answer run(const Request &rq)
{
    // Every box reaches the run log, whoever answers it.
    if (rq.kind == Request::Message)
        logBox(rq);
    const Answer a = currentResponder() ? currentResponder()(rq) : showReal(rq);
    if (rq.kind == Request::Message)
        logAnswer(rq, a);
    return a;
}

QString firstPath(const Answer &a) { return a.paths.isEmpty() ? QString() : a.paths.first(); }
}  // namespace

void setResponder(Responder responder) { currentResponder() = std::move(responder); }
bool hasResponder() { return bool(currentResponder()); }

int ask(const Request &request) { return run(request).button; }
Answer choose(const Request &request) { return run(request); }

int message(QWidget *parent, const QString &iconPath, const QString &title, const QString &text,
            QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    Request rq;
    rq.parent = parent;
    rq.iconPath = iconPath;
    rq.title = title;
    rq.text = text;
    rq.buttons = buttons;
    rq.defaultButton = defaultButton;
    return ask(rq);
}

int info(QWidget *parent, const QString &title, const QString &text)
{
    return message(parent, QStringLiteral(":/icons/80/info"), title, text);
}
int warning(QWidget *parent, const QString &title, const QString &text)
{
    return message(parent, QStringLiteral(":/icons/80/warning"), title, text);
}
int error(QWidget *parent, const QString &title, const QString &text)
{
    return message(parent, QStringLiteral(":/icons/80/error"), title, text);
}
bool question(QWidget *parent, const QString &title, const QString &text)
{
    return message(parent, QStringLiteral(":/icons/80/question"), title, text,
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

bool waitWhile(QWidget *parent, const QString &title, const std::function<QString()> &status, const QString &leave)
{
    Request rq;
    rq.parent = parent;
    rq.iconPath = QStringLiteral(":/icons/80/info");
    rq.title = title;
    rq.text = status();
    if (rq.text.isEmpty())
        return false;
    rq.extraButtons = QStringList{leave};
    rq.extraRoles = {QMessageBox::RejectRole};
    rq.buttons = QMessageBox::NoButton;
    rq.watch = status;
    return ask(rq) == extra(0);
}

static Request chooser(Request::Kind kind, QWidget *parent, const QString &caption,
                       const QString &dir, const QString &filter)
{
    Request rq;
    rq.kind = kind;
    rq.parent = parent;
    rq.title = caption;
    rq.directory = dir;
    rq.filter = filter;
    return rq;
}

QString openFile(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    return firstPath(run(chooser(Request::OpenFile, parent, caption, dir, filter)));
}
QStringList openFiles(QWidget *parent, const QString &caption, const QString &dir,
                      const QString &filter)
{
    return run(chooser(Request::OpenFiles, parent, caption, dir, filter)).paths;
}
QString saveFile(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    return firstPath(run(chooser(Request::SaveFile, parent, caption, dir, filter)));
}
QString directory(QWidget *parent, const QString &caption, const QString &dir,
                  QFileDialog::Options options)
{
    Request rq = chooser(Request::Directory, parent, caption, dir, QString());
    rq.options = options;
    return firstPath(run(rq));
}

}  // namespace Prompt
