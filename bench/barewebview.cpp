// The floor for a tab with a web map: a bare Qt web view, built with the
// same Qt, on an empty page. It says "shown" once the page has loaded and
// then idles until it is ended (bench_idle).
#include <QApplication>
#include <QWebEngineView>
#include <cstdio>

int main(int argc, char **argv)
{
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QWebEngineView view;
    view.resize(1000, 600);
    QObject::connect(&view, &QWebEngineView::loadFinished, [] {
        std::fputs("shown\n", stdout);
        std::fflush(stdout);
    });
    view.load(QUrl(QStringLiteral("about:blank")));
    view.show();
    return app.exec();
}
