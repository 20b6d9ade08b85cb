// rf_reference_view: the yardstick for the program's memory. A bare Qt window, Qt WebEngine
// linked, one QWebEngineView showing a one-line page, 874 x 478, as anyone would write it.
// Once the page has loaded and settled it prints "pss_reference_mib N PROCESSES" (the window
// and its browser processes) and ends.
#include <QApplication>
#include <QTimer>
#include <QWebEngineView>

#include "pss.h"

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QWebEngineView view;
    view.resize(874, 478);
    QObject::connect(&view, &QWebEngineView::loadFinished, &view, [&view] {
        QTimer::singleShot(3000, &view, [] {
            rf::bench::printTreePss("pss_reference_mib");
            QCoreApplication::quit();
        });
    });
    view.setHtml(QStringLiteral("<p>One line of text.</p>"));
    view.show();
    QTimer::singleShot(120000, &app, &QCoreApplication::quit);
    return app.exec();
}
