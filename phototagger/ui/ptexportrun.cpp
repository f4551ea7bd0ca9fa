#include "phototagger/ui/ptexportrun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QPointer>
#include <QProgressDialog>
#include <QSet>
#include <QVector>
#include <QWidget>

#include <cerrno>
#include <memory>
#include <optional>
#include <sys/stat.h>

#include "atomicfile/atomicfile.h"
#include "core/drive/drivesteps.h"
#include "core/drivewrites.h"
#include "phototagger/ptgeotag.h"
#include "phototagger/ui/contextcaptureexport.h"

namespace PTExportRun {

namespace {

// The photos' folder as the copy found it, on the target's drive.
struct Prepared {
    bool copy = false;        // the photos go there
    bool madeFolder = false;  // this export made it
    QSet<QString> before;     // its files before
    QString error;
};

Prepared prepare(const Copy &copy)
{
    Prepared p;
    QDir dir(copy.folder);
    if (dir.exists()) {
        const QStringList names = dir.entryList(QDir::Files | QDir::Hidden);
        p.before = QSet<QString>(names.begin(), names.end());
    } else if (!copy.makeFolder) {
        return p;
    } else if (::mkdir(QFile::encodeName(copy.folder).constData(), 0777) != 0) {
        p.error = AtomicFile::failureText(copy.folder, AtomicFile::systemReason(errno));
        return p;
    } else {
        p.madeFolder = true;
    }
    // Copies a killed export left unfinished go before new ones are made.
    AtomicFile::removeAbandoned(copy.folder);
    p.copy = true;
    return p;
}

// Takes back only what this export put there.
bool takeBack(const QString &folder, const Prepared &p)
{
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        if (!p.before.contains(name))
            QFile::remove(folder + QLatin1Char('/') + name);
    }
    if (p.madeFolder)
        QDir().rmdir(folder);
    return true;
}

struct Made {
    QByteArray bytes;
    QString error;
};

// One export under way. It goes with its page; once it told its result it
// stays until its last step ended (a take-back behind a drive that does
// not answer).
class Run : public QObject
{
public:
    Run(QWidget *page, std::shared_ptr<PTData> data, const QString &target, const QString &what, const Copy &copy,
        File file, std::function<void(const Result &)> done)
        : QObject(page)
        , m_page(page)
        , m_data(std::move(data))
        , m_target(target)
        , m_copy(copy)
        , m_file(std::move(file))
        , m_done(std::move(done))
        , m_steps(DriveWrites::steps(what, this))
    {
        connect(m_steps, &DriveSteps::waits, this, [this] {
            if (m_tookBack)
                finish(aborted());  // told now; the photos go once their drive answers
            else if (m_aborted)
                settle();
        });
        connect(m_steps, &DriveSteps::stepsChanged, this, &Run::release);
    }
    ~Run() override
    {
        if (m_progress)
            m_progress->deleteLater();
    }

    void begin()
    {
        if (m_copy.folder.isEmpty()) {
            makeFile();
            return;
        }
        for (int i = 0; i < m_data->getCount(); ++i)
            if (m_data->isExported(i))
                m_photos << i;
        showProgress();
        // Their sizes first: a large photo on a slow card is not taken for a
        // drive that hangs.
        const std::shared_ptr<PTData> data = m_data;
        const QVector<int> photos = m_photos;
        const QString folder = m_copy.folder;
        m_steps->run(
            m_data->getProjectPath(),
            [data, photos, folder](const DriveGate &) {
                QVector<qint64> sizes;
                for (int i : photos)
                    sizes << QFileInfo(data->geotagOf(i, folder).source).size();
                return sizes;
            },
            [this](const QVector<qint64> &sizes) {
                m_sizes = sizes;
                if (m_aborted)
                    return settle();
                m_steps->run(
                    m_copy.folder, [copy = m_copy](const DriveGate &) { return prepare(copy); },
                    [this](const Prepared &p) {
                        m_prepared = p;
                        if (m_aborted)
                            return settle();
                        if (!p.error.isEmpty()) {
                            Result r;
                            r.error = p.error;
                            return finish(r);
                        }
                        if (p.copy)
                            pump();
                        else
                            makeFile();
                    });
            },
            DriveWork::kDeadlineMs + m_photos.size());
    }

private:
    void showProgress()
    {
        m_progress = new QProgressDialog(QObject::tr("Copying images..."), QObject::tr("Abort"), 0, m_photos.size(),
                                         m_page->window());
        m_progress->setObjectName(QStringLiteral("copyProgress"));
        m_progress->setWindowModality(Qt::WindowModal);
        m_progress->setMinimumDuration(0);
        m_progress->setAutoClose(false);
        m_progress->setAutoReset(false);
        m_progress->show();
        // Abort, or the window closed by Escape.
        connect(m_progress, &QProgressDialog::canceled, this, &Run::abort);
        connect(m_progress, &QDialog::rejected, this, &Run::abort);
    }

    // A photo read waits for its write, the next one is read meanwhile:
    // on two drives both go on at once, and no more than two photos are
    // held.
    void pump()
    {
        if (m_aborted || m_told)
            return;
        if (!m_writing && m_ready) {
            const Ready ready = *std::exchange(m_ready, std::nullopt);
            m_writing = true;
            m_steps->run(
                m_copy.folder,
                [ready](const DriveGate &gate) {
                    return PTGeotag::write(ready.tags, ready.tagged, [&gate] { return gate.pass(); });
                },
                [this, tag = ready.tag](const QString &error) {
                    m_writing = false;
                    ++m_copied;
                    if (m_progress)
                        m_progress->setValue(m_copied);
                    if (!error.isEmpty())
                        m_failures.insert(tag, error);
                    if (m_aborted)
                        return settle();
                    pump();
                },
                DriveSteps::deadlineFor(ready.tagged.size()));
        }
        if (!m_reading && !m_ready && m_next < m_photos.size()) {
            const int tag = m_photos.at(m_next);
            const qint64 size = m_sizes.value(m_next);
            ++m_next;
            m_reading = true;
            const PTGeotag::Tags tags = m_data->geotagOf(tag, m_copy.folder);
            m_steps->run(
                tags.source, [tags](const DriveGate &) { return PTGeotag::read(tags); },
                [this, tag, tags](const PTGeotag::Tagged &tagged) {
                    m_reading = false;
                    if (m_aborted)
                        return settle();
                    m_ready = Ready{tag, tags, tagged};
                    pump();
                },
                DriveSteps::deadlineFor(size));
        }
        if (!m_reading && !m_writing && !m_ready && m_next >= m_photos.size())
            makeFile();
    }

    void makeFile()
    {
        if (!m_file.make) {
            writeFile(QByteArray());
            return;
        }
        const std::shared_ptr<PTData> data = m_data;
        m_steps->run(
            m_data->getProjectPath(),
            [data, make = m_file.make](const DriveGate &) {
                Made m;
                m.bytes = make(*data, &m.error);
                return m;
            },
            [this](const Made &m) {
                if (m_aborted)
                    return settle();
                if (m.bytes.isEmpty() && !m.error.isEmpty()) {
                    Result r;
                    r.error = m.error;
                    return finish(withCopies(r));
                }
                writeFile(m.bytes);
            });
    }

    void writeFile(const QByteArray &made)
    {
        const std::shared_ptr<PTData> data = m_data;
        m_steps->run(
            QFileInfo(m_target).absolutePath(),
            [data, writeFile = m_file.write, made](const DriveGate &gate) {
                return writeFile(*data, made, [&gate] { return gate.pass(); });
            },
            [this](const Result &r) {
                // Named before the abort could take it back: it stands.
                if (m_aborted && !r.written)
                    return settle();
                finish(withCopies(r));
            },
            DriveSteps::deadlineFor(made.size()));
    }

    Result withCopies(Result r) const
    {
        for (auto it = m_failures.cbegin(); it != m_failures.cend(); ++it) {
            r.failedCopies << m_data->getImageName(it.key());
            r.reasons << it.value();
        }
        return r;
    }

    static Result aborted()
    {
        Result r;
        r.aborted = true;
        return r;
    }

    void abort()
    {
        if (m_aborted || m_told)
            return;
        m_aborted = true;
        settle();
    }

    // After an abort: a step that waits past its deadline is taken back at
    // once, one on a drive that answers ends first; then the photos this
    // export copied go.
    void settle()
    {
        if (m_tookBack || m_told)
            return;
        if (!m_steps->cancel())
            return;  // what still runs ends in time, and settles again
        m_tookBack = true;
        if (!m_prepared.copy)
            return finish(aborted());
        m_steps->run(
            m_copy.folder, [folder = m_copy.folder, p = m_prepared](const DriveGate &) { return takeBack(folder, p); },
            [this](bool) { finish(aborted()); });
    }

    void finish(const Result &result)
    {
        if (std::exchange(m_told, true))
            return;
        // Not from inside its own Abort.
        if (m_progress) {
            m_progress->hide();
            m_progress->deleteLater();
        }
        const QPointer<Run> alive(this);
        if (result.written)
            PTCopyProgress::reportFailures(m_page, result.failedCopies, result.reasons);
        if (alive)
            m_done(result);
        if (alive)
            release();
    }

    // Goes once its result is told and no step of it runs any more.
    void release()
    {
        if (m_told && !m_steps->isRunning())
            deleteLater();
    }

    struct Ready {
        int tag = 0;
        PTGeotag::Tags tags;
        PTGeotag::Tagged tagged;
    };

    QWidget *m_page;
    std::shared_ptr<PTData> m_data;
    QString m_target;
    Copy m_copy;
    File m_file;
    std::function<void(const Result &)> m_done;
    DriveSteps *m_steps;
    QPointer<QProgressDialog> m_progress;
    Prepared m_prepared;
    QVector<int> m_photos;  // the tags whose photo is copied
    QVector<qint64> m_sizes;
    int m_next = 0;         // of m_photos, the next to read
    int m_copied = 0;
    bool m_reading = false;
    bool m_writing = false;
    std::optional<Ready> m_ready;  // read, waiting for its write
    QMap<int, QString> m_failures;  // by tag: in tag order
    bool m_aborted = false;
    bool m_tookBack = false;
    bool m_told = false;
};

}  // namespace

Result fromWriteResult(int result, const QString &writeError)
{
    Result out;
    out.written = result == PTData::Written;
    out.opened = result != PTData::OpenFailed;
    (out.written ? out.unsure : out.error) = writeError;
    return out;
}

Result writeMade(PTData &data, const QString &target, const QByteArray &made,
                 const std::function<bool()> &mayCommit)
{
    const int r = data.writeFileBytes(target, made, mayCommit);
    return fromWriteResult(r, data.writeError());
}

void start(QWidget *page, const PTData &source, const QString &target, const QString &what, const Copy &copy,
           File file, std::function<void(const Result &)> done)
{
    // The project as it is now: the work may outlast the dialog.
    const std::shared_ptr<PTData> data(source.copy(), [](PTData *d) { d->deleteLater(); });
    auto *run = new Run(page, data, target, what, copy, std::move(file), std::move(done));
    run->begin();
}

}  // namespace PTExportRun
