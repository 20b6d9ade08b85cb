#include "application.h"

#include <unistd.h>

#include <QApplication>
#include <QLocale>
#include <QSettings>

#include "app/app_config.h"
#include "app/qt_translations.h"
#include "app/main_window.h"
#include "program_window.h"
#include "app/skin.h"
#include "app/ui_dispatch.h"
#include "app/worker_thread.h"

namespace rf {

int runApplication(int& argc, char** argv, const RunOptions& options)
{
    // Chromium's sandbox refuses to run as root.
    if (::geteuid() == 0)
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("ringfetch"));
    // Ties the window to the installed menu entry (and its icon).
    app.setDesktopFileName(QStringLiteral("org.ringfetch.ringfetch"));
    installQtTranslations(QLocale::system());
    if (options.configure)
        options.configure(appConfig());

    loadSkin();

    auto program = std::make_unique<ProgramWindow>();
    onWindowCreated(*program);
    // The window opens where it was last closed; that is kept in the user's config folder.
    QSettings windowSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("ringfetch"),
                             QStringLiteral("window"));
    program->window().restorePlacement(windowSettings.value(QStringLiteral("placement")).toByteArray());
    program->window().show();
    if (options.afterShow)
        options.afterShow(*program);

    app.exec();
    windowSettings.setValue(QStringLiteral("placement"), program->window().placement());

    closeUiDispatch();
    if (liveWorkerCount() > 0)
        endProgram(0);
    program.reset();
    return 0;
}

}  // namespace rf
