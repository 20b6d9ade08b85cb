#include "application.h"

#include <cstdio>
#include <filesystem>

#include <unistd.h>

#include <utility>

#include <QApplication>
#include <QLocale>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSettings>

#include "app/app_config.h"
#include "app/qt_translations.h"
#include "app/main_window.h"
#include "program_window.h"
#include "app/skin.h"
#include "app/ui_dispatch.h"
#include "app/worker_thread.h"
#include "browser/browser_sandbox.h"

// Resources of a static library are registered by name from outside any namespace.
static void initIconResource()
{
    Q_INIT_RESOURCE(icons);
}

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

QIcon programIcon()
{
    initIconResource();
    return QIcon(QStringLiteral(":/icons/org.ringfetch.ringfetch.svg"));
}

int runApplication(int& argc, char** argv, const RunOptions& options)
{
    switchOffSandboxForRoot(::geteuid(), stderr);
    chooseBrowserRendering();
    QApplication app(argc, argv);
    restoreRenderingEnvironment();
    app.setApplicationName(QStringLiteral("ringfetch"));
    // Ties the window to the installed menu entry (and its icon).
    app.setDesktopFileName(QStringLiteral("org.ringfetch.ringfetch"));
    app.setApplicationVersion(QStringLiteral(RINGFETCH_VERSION));
    app.setWindowIcon(programIcon());
    installQtTranslations(QLocale::system());
    if (options.configure)
        options.configure(appConfig());
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(appConfig().settingsPath).parent_path(), ignored);

    loadSkin();

    auto program = std::make_unique<ProgramWindow>();
    onWindowCreated(*program);
    // The window opens where it was last closed; that is kept beside Data.ini, never in it.
    QSettings windowSettings(
        QString::fromStdString((std::filesystem::path(appConfig().configDir) / "window.ini").string()),
        QSettings::IniFormat);
    program->window().restorePlacement(windowSettings.value(QStringLiteral("placement")).toByteArray());
    program->window().show();
    if (options.afterShow)
        options.afterShow(*program);

    app.exec();
    windowSettings.setValue(QStringLiteral("placement"), program->window().placement());
    // Written now: with workers still running the program ends below without unwinding,
    // and QSettings writes only when told or when destroyed.
    windowSettings.sync();

    closeUiDispatch();
    if (liveWorkerCount() > 0)
        endProgram(0);
    program.reset();
    return 0;
}

}  // namespace rf
