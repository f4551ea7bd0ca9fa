// Shows the thermal editor and its dialogs on a generated project, for
// looking at them by eye: thermal_editor_showcase <view>. Run with HOME set
// to a scratch folder. Not a test.
#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include "core/data.h"
#include "core/prompt/prompt.h"
#include "core/listviewmod.h"
#include "thermal/view/thview.h"
#include <QLineEdit>
#include "support/aragen.h"
#include "thermal/editor/dbthermal.h"
#include "thermal/editor/thbottom.h"
#include "thermal/editor/ththread.h"
#include <QWebEngineView>
#include "thermal/editor/thexportproject.h"
#include "thermal/editor/thmain.h"
#include "thermal/editor/thright.h"
#include "thermal/editor/thstartwizard.h"
#include "thermal/project/thdata.h"
#include "thermal/project/thermalpaths.h"

// Builds a saved three-image project and a recordings folder in the home folder, then shows the
// window named by the first argument; any name it does not know falls through to the editor.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName("Brisolan Technologies");
    QApplication::setApplicationName("Korvel Tarvendel");
    const QString what = argc > 1 ? QString::fromLatin1(argv[1]) : QStringLiteral("editor");
    // Palette 0 is set before any window is built.
    Data::instance()->setThermalPalette(0);

    const QString name = QStringLiteral("Roof survey");
    QDir().mkpath(ThermalPaths::imageFolderPath(name));
    auto *project = new THData;
    project->projectFile = ThermalPaths::projectFilePath(name);
    project->projectName = name;
    project->imageFolder = ThermalPaths::imageFolderPath(name);
    const QString recordings = QDir::homePath() + QStringLiteral("/recordings");
    QDir().mkpath(recordings);
    // Each image is written twice from one scene: raw into the project and line-compressed into
    // the recordings folder the wizard reads. Image 2 is a video (mode 1), the others are photos.
    for (int i = 0; i < 3; ++i) {
        AraGen::FrameParams p;
        p.fileMode = quint16(i == 1 ? 1 : 2);
        const QVector<quint16> counts = AraGen::scene(640, 512, i);
        const QString file = QStringLiteral("IMG_%1.ARA").arg(i + 1, 4, 10, QLatin1Char('0'));
        AraGen::writeFile(ThermalPaths::imageFolderPath(name) + "/" + file, AraGen::araFile(p, counts));
        AraGen::writeFile(recordings + "/" + file, AraGen::araFile(p, counts, AraGen::LineCompressed));
        // Scale 7000 to 7700 for each image; the third image (i == 2) is added disabled.
        project->appendImage(file, i != 2, 7000, 7700, 2);
        project->reportTitles[i] = QStringLiteral("Roof section %1").arg(i + 1);
    }
    // Image 0 gets two pins and two rectangles, so the editor, the report view and the report
    // export have items to draw.
    project->pointLists[0]->append(QPointF(320, 256), 1, 7300, 0);
    project->pointLists[0]->append(QPointF(120, 300), 2, 7250, 2);
    project->rectLists[0]->append(new QRectF(QPointF(380, 80), QPointF(560, 200)));
    project->rectLists[0]->append(new QRectF(QPointF(60, 330), QPointF(250, 470)));
    // Saved so the wizard's project list, the project info page and the export see it on disk.
    project->saveCurrentProject();

    if (what.startsWith(QLatin1String("wizard"))) {
        auto *wizard = new THStartWizard(project);
        wizard->show();
        // The responder answers the folder chooser in place of the user, and is removed once Next
        // has used it so later prompts are left to the user.
        if (what == QLatin1String("wizard1")) {
            // Answer the folder chooser with the recordings.
            Prompt::setResponder([recordings](const Prompt::Request &) {
                Prompt::Answer a;
                a.paths << recordings;
                return a;
            });
            wizard->nextClicked();
            Prompt::setResponder(nullptr);
            wizard->nameEdit()->setText(QStringLiteral("Roof survey 2"));
            wizard->fileList()->setCurrentItem(wizard->fileList()->topLevelItem(0));
        }
        // Row 1 of the choice list leads to the open-project page, as for a user who picks it and
        // clicks Next.
        if (what == QLatin1String("wizard2")) {
            wizard->choiceList()->setCurrentIndex(wizard->choiceList()->model()->index(1, 0));
            wizard->chooseNaviChanged();
            wizard->nextClicked();
        }
        return app.exec();
    }
    if (what == QLatin1String("dbpage")) {
        auto *page = new DBThermal;
        page->resize(700, 420);
        page->showProjectInfo(name);
        page->show();
        return app.exec();
    }
    // A text and a pin on image 2 are added before the export, which is waited for before the
    // report is loaded in a web view.
    if (what == QLatin1String("webreport")) {
        project->pointLists[2]->append(QPointF(300, 200), 1, 7400, 0);
        project->reportTexts[0] = QStringLiteral("South side, two warm spots.\nCheck the seal at pin 1.");
        THThread job(project);
        const QString target = QDir::homePath() + QStringLiteral("/export");
        job.createReportWithHTML(target, 0, false, true, false);
        job.wait();
        auto *view = new QWebEngineView;
        view->resize(1200, 800);
        view->load(QUrl::fromLocalFile(target + QStringLiteral("/report.html")));
        view->show();
        return app.exec();
    }
    if (what == QLatin1String("export")) {
        auto *dialog = new THExportProject(project);
        dialog->show();
        return app.exec();
    }

    // The default view: the editor with image 0 opened and pin 1 selected; info, area and report
    // then switch a tab or open the report for row 0.
    auto *editor = new THMain(project);
    editor->resize(1280, 800);
    editor->show();
    // Making row 0 current starts reading the image, which the loop below waits for before a pin
    // is selected.
    editor->bottomPanel()->list()->setCurrentItem(editor->bottomPanel()->list()->topLevelItem(0));
    // The image is read on its drive's thread.
    while (editor->isOpeningImage())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    editor->view()->pointSelected(1);
    if (what == QLatin1String("info"))
        editor->sidePanel()->upperTabs()->setCurrentIndex(1);
    if (what == QLatin1String("area"))
        editor->sidePanel()->lowerTabs()->setCurrentIndex(1);
    if (what == QLatin1String("report"))
        editor->bottomPanel()->openReport(editor->bottomPanel()->list()->model()->index(0, 0));
    return app.exec();
}
