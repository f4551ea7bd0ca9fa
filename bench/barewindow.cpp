// The floor for start-up: a bare Qt widgets window, built with the same Qt,
// that says "shown" once it has painted itself, as the program does under
// KORVEL_BENCH_SHOWN. With "stay" it then idles until it is ended (the
// floor for bench_idle).
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {

class BareWindow : public QWidget
{
public:
    bool stay = false;

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::Paint && !m_done) {
            m_done = true;
            std::fputs("shown\n", stdout);
            std::fflush(stdout);
            if (!stay)
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QWidget::event(e);
    }

private:
    bool m_done = false;
};

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    BareWindow window;
    window.stay = argc > 1 && QByteArray(argv[1]) == "stay";
    window.resize(1000, 600);
    window.show();
    return app.exec();
}
