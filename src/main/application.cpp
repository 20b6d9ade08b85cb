#include "application.h"

#include <unistd.h>

#include <utility>

#include <QApplication>
#include <QLocale>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSettings>

#include "app/app_config.h"
#include "app/app_state.h"
#include "app/qt_translations.h"
#include "app/main_window.h"
#include "program_window.h"
#include "app/skin.h"
#include "app/ui_dispatch.h"
#include "app/worker_thread.h"

namespace rf {
namespace {

bool g_setXcbGlIntegration = false;

}  // namespace

void chooseBrowserRendering()
{
    // Two views are never seen and the player is a 22-pixel strip: the GPU path would load an
    // OpenGL stack (on most desktops a software rasteriser with LLVM) for nothing, and makes
    // Chromium start a GPU process.
    if (!qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") || !qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND")) {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        return;
    }
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // Qt WebEngine still probes OpenGL at start, which on X11 loads the whole driver stack
    // (about 25 MiB with LLVM); nothing of this program draws with OpenGL.
    if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION")) {
        qputenv("QT_XCB_GL_INTEGRATION", "none");
        g_setXcbGlIntegration = true;
    }
}

void restoreRenderingEnvironment()
{
    // The platform plugin read it while the application was made.
    if (std::exchange(g_setXcbGlIntegration, false))
        qunsetenv("QT_XCB_GL_INTEGRATION");
}

int runApplication(int& argc, char** argv, const RunOptions& options)
{
    // Chromium's sandbox refuses to run as root.
    if (::geteuid() == 0)
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    chooseBrowserRendering();
    QApplication app(argc, argv);
    restoreRenderingEnvironment();
    app.setApplicationName(QStringLiteral("ringfetch"));
    // Ties the window to the installed menu entry (and its icon).
    app.setDesktopFileName(QStringLiteral("org.ringfetch.ringfetch"));
    installQtTranslations(QLocale::system());
    if (options.configure)
        options.configure(appConfig());

    initDownloadObjects();
    registerTearDown();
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
