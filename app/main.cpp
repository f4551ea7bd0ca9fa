// Start-up and shut-down of Korvel Tarvendel. This is the only place that
// decides the process exit code.
#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QSplashScreen>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <memory>

#include "core/data.h"
#include "core/debuglog.h"
#include "core/drive/drivework.h"
#include "app/intromain.h"
#include "app/mainwindow.h"
#include "app/migratediag.h"
#include "core/prompt/prompt.h"
#include "core/prompt/screenfit.h"
#include "core/proxy.h"
#include "core/settingskeys.h"
#include "app/startwizard.h"
#include "app/windowtour.h"
#include "core/systemdetection.h"
#include "settings/settingsstore.h"

namespace {

const char *const kVersion = KORVEL_VERSION;

// Where the run log goes when its folder cannot be made or written (a data
// home on a drive that is gone): the data home's place in the home folder,
// else beside the settings.
QStringList runLogFallbacks()
{
    const QString app = QCoreApplication::organizationName() + QLatin1Char('/') + QCoreApplication::applicationName();
    const QString config = QFileInfo(SettingsStore::pathFor(QCoreApplication::organizationName(),
                                                            QCoreApplication::applicationName()))
                               .absolutePath();
    return {QDir::homePath() + QStringLiteral("/.local/share/") + app + QStringLiteral("/crashlogs"),
            config + QLatin1Char('/') + QCoreApplication::applicationName() + QStringLiteral(" crashlogs")};
}

// ---- Test-only hook. KORVEL_TEST_AUTOANSWER holds a comma-separated list
// of "finish" or "cancel", one word per wizard in the order they open; each
// word drives that wizard's own buttons once its event loop runs. Without
// the variable (or when its words are used up) the wizards wait for the user.
// While it is set, message boxes take their default button at once and
// their text goes to the log; a box that offers a button named in
// KORVEL_TEST_PRESS (comma-separated) gets that one instead, and choosers
// answer KORVEL_TEST_CHOOSE (cancelled without it).

void answerMessagesForTest()
{
    if (!qEnvironmentVariableIsSet("KORVEL_TEST_AUTOANSWER"))
        return;
    Prompt::setResponder([](const Prompt::Request &rq) {
        Prompt::Answer a;
        if (rq.kind != Prompt::Request::Message) {
            const QString chosen = qEnvironmentVariable("KORVEL_TEST_CHOOSE");
            if (!chosen.isEmpty())
                a.paths << chosen;
            qDebug().noquote() << "[MAIN] chosen for the test:" << chosen;
            return a;
        }
        qDebug().noquote() << "[MAIN] answered for the test:" << QString(rq.text).replace('\n', ' ');
        a.button = rq.defaultButton;
        const QStringList press = qEnvironmentVariable("KORVEL_TEST_PRESS").split(',', Qt::SkipEmptyParts);
        for (int i = 0; i < rq.extraButtons.size(); ++i)
            if (press.contains(rq.extraButtons.at(i)))
                a.button = Prompt::extra(i);
        return a;
    });
}

QString nextAutoAnswer()
{
    static QStringList answers = qEnvironmentVariable("KORVEL_TEST_AUTOANSWER")
                                     .split(',', Qt::SkipEmptyParts);
    return answers.isEmpty() ? QString() : answers.takeFirst().trimmed();
}

void autoAnswerMigration(MigrateDiag *wizard, const QString &answer)
{
    if (answer == QLatin1String("cancel")) {
        // Say Yes to the cancel question, then close like the Cancel button.
        Prompt::setResponder([](const Prompt::Request &) {
            Prompt::Answer a;
            a.button = QMessageBox::Yes;
            return a;
        });
        QTimer::singleShot(0, wizard, [wizard] {
            wizard->close();
            answerMessagesForTest();
        });
    } else if (answer == QLatin1String("finish")) {
        // Next on every page: both jobs run, then "Finish" accepts. A job
        // whose drive answers late holds Next until it ends: Next is given
        // again until the wizard closes.
        const auto next = [wizard] {
            for (int i = 0; i < 8 && wizard->isVisible(); ++i)
                wizard->nextClicked();
        };
        QTimer::singleShot(0, wizard, next);
        auto *again = new QTimer(wizard);
        QObject::connect(again, &QTimer::timeout, wizard, next);
        again->start(20);
    }
}

void autoAnswerFirstRun(StartWizard *wizard, const QString &answer)
{
    if (answer == QLatin1String("cancel")) {
        QTimer::singleShot(0, wizard, [wizard] { wizard->button(QWizard::CancelButton)->click(); });
    } else if (answer == QLatin1String("finish")) {
        QTimer::singleShot(0, wizard, [wizard] {
            for (int i = 0; i < 8 && wizard->isVisible() && !wizard->button(QWizard::FinishButton)
                                                                 ->isVisible();
                 ++i)
                wizard->button(QWizard::NextButton)->click();
            wizard->button(QWizard::FinishButton)->click();
        });
    }
}

// ---- Windows of the shell. Each runs modally (no parent) and returns when
// it has been closed.

void runMigrationWizard()
{
    MigrateDiag wizard;
    autoAnswerMigration(&wizard, nextAutoAnswer());
    wizard.exec();
}

void runFirstRunWizard()
{
    StartWizard wizard;
    autoAnswerFirstRun(&wizard, nextAutoAnswer());
    wizard.exec();
}

std::unique_ptr<QWidget> createMainWindow() { return std::make_unique<MainWindow>(); }

// ---- Benchmark hook: with KORVEL_BENCH_SHOWN set, "shown" goes to the
// standard output once the main window has painted itself, and the program
// ends (bench/bench_startup times it against a bare window), also when a
// window shown over it at start (the introduction) runs a loop of its own.
bool g_benchShown = false;

class ShownReporter : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !g_benchShown) {
            g_benchShown = true;
            std::fputs("shown\n", stdout);
            std::fflush(stdout);
            // Ends every loop running then; main() starts no other.
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }
};

void reportShownForBenchmark(QWidget *window)
{
    if (qEnvironmentVariableIsSet("KORVEL_BENCH_SHOWN"))
        window->installEventFilter(new ShownReporter(window));
}

// Starts the run log's writer process once the first window other than the
// splash has painted (the main window, or a wizard or question that waits
// for the user): the start is over then, and starting a process, which
// takes a core for milliseconds, no longer delays what the user waits for.
class WriterAfterFirstPaint : public QObject
{
public:
    WriterAfterFirstPaint(DebugLog *log, const QWidget *splash) : QObject(log), m_log(log), m_splash(splash) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched != m_splash && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->isWindow()) {
            qApp->removeEventFilter(this);
            // Once this paint is done.
            QTimer::singleShot(0, m_log, &DebugLog::startWriter);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    DebugLog *m_log;
    const QWidget *m_splash;
};

void runIntroduction()
{
    IntroMain intro;
    intro.exec();
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    // The web maps of the tool windows share GL contexts with the program.
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setOrganizationName(QStringLiteral("Brisolan Technologies"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("brisolan.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Korvel Tarvendel"));
    stopNetworkPolling();

    QApplication app(argc, argv);
    // Work stuck on a drive that does not answer does not hold the end.
    DriveWork::EndsAtOnce endsAtOnce;
    // Every window within its screen, whatever the screen's size and scale.
    ScreenFit::install();

    QSplashScreen splash(QIcon(QStringLiteral(":/splash.jpg")).pixmap(800));
    splash.show();

    const QString logPath = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                            + "/crashlogs/"
                            + QDateTime::currentDateTime().toString("yyyy-MM-dd_hh-mm-ss")
                            + ".log";
    // Before the log: it may show a box of its own.
    answerMessagesForTest();
    DebugLog log(logPath, runLogFallbacks());
    app.installEventFilter(new WriterAfterFirstPaint(&log, &splash));

    qDebug() << QStringLiteral("Starting program version %1").arg(kVersion);
    for (int i = 0; i < argc; ++i)
        qDebug() << "arg" << i << argv[i];
    systemDetection();

    // The workspace may lie on a stick that hangs: one that does not answer
    // is there all the same.
    const QString workspace = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                              + QDir::separator() + "KorvelTarvendel/";
    const bool freshInstall =
        !DriveWork::askAtStart(workspace, [workspace] { return QDir(workspace).exists(); }).value_or(true);
    qDebug() << "fresh install? " << freshInstall;

    Data *data = Data::instance();
    qDebug() << "getMigrationStatus";

    // Only a workspace that an older version wrote is migrated: a store that
    // lost its status to damage is this version's.
    if (!freshInstall && data->needsMigration()) {
        runMigrationWizard();
        if (data->migrationStatus() != 3) {
            qDebug() << "migration failed!";
            data->saveSettingsAtExit();
            return 1;
        }
    }

    if (!data->isConfigured()) {
        qDebug() << "Starting Config";
        runFirstRunWizard();
        if (!data->isConfigured()) {
            qDebug() << "configuration failed";
            data->saveSettingsAtExit();
            return 1;
        }
    }

    data->setMigrationStatus(3);
    data->setVersion(QString::fromLatin1(kVersion));
    applyProxySettings();

    // What writes cut off by a kill left in the workspace goes, beside the
    // start; waited for before the program ends, but not for long: a sweep
    // stuck on a drive that hangs is left behind (cut off, it is swept again
    // at the next start).
    struct Joined {
        std::unique_ptr<QThread> thread;
        ~Joined()
        {
            if (!thread->wait(2000))
                (void)thread.release();
        }
    } sweep{std::unique_ptr<QThread>(QThread::create(
        [folders = data->workspaceFolders()] { Data::removeAbandonedWrites(folders); }))};
    sweep.thread->start();

    // Destroyed before the log, which is destroyed before the splash and app.
    std::unique_ptr<QWidget> mainWindow = createMainWindow();
    if (!mainWindow) {
        qWarning() << "[MAIN] no main window in this build";
        data->saveSettingsAtExit();
        return 0;
    }
    reportShownForBenchmark(mainWindow.get());
    if (auto *main = qobject_cast<MainWindow *>(mainWindow.get()))
        tourWindowsForTest(main);
    if (mainWindow->restoreGeometry(
            data->settings()->value(Setting::Geometry).toByteArray()))
        mainWindow->show();
    else
        mainWindow->showMaximized();

    if (data->showIntroAtStartUp() != 0 && !g_benchShown)
        runIntroduction();
    splash.close();

    const int code = g_benchShown ? 0 : app.exec();
    data->saveSettingsAtExit();
    // Work on a drive that hangs is left behind: the program still ends.
    mainWindow.reset();
    return endsAtOnce.end(code);
}
