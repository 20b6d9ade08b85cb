// ringfetch-cli: the batch from a terminal, a script or a timer, on the window's own core.
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QSettings>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "app/app_config.h"
#include "app/profile_file.h"
#include "app/save_directory.h"
#include "app/ui_dispatch.h"
#include "batch/batch.h"
#include "batch/batch_queue.h"
#include "batch/batch_session.h"
#include "batch/partial_files.h"
#include "browser/browser_sandbox.h"
#include "browser/user_agent.h"
#include "cli/catalogue_walk.h"
#include "cli/cli_front_end.h"
#include "cli/cli_options.h"
#include "download/download_engine.h"
#include "main/command_line.h"
#include "web/codepage.h"
#include "web/http_request.h"

using namespace rf;

namespace {

constexpr int kDefaultIntervalSeconds = 8;

// Ctrl+C reaches the event loop through a pipe: a signal handler may only write to it.
int g_signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t g_signals = 0;

void onSignal(int number)
{
    g_signals = 1;
    const char byte = char(number);
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

void catchSignals()
{
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    // A reader of our output that went away is no reason to leave a partial file behind.
    std::signal(SIGPIPE, SIG_IGN);
}

// Qt WebEngine tells at length that it found no GPU, and Qt that a timer's session has no
// runtime folder, neither of which a program that draws nothing needs: a nightly run's mail
// would be all about them. Everything else is passed on.
QtMessageHandler g_qtMessages = nullptr;

void quietBrowserMessages(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    const QLatin1String category(context.category ? context.category : "");
    if (type != QtFatalMsg && (category == QLatin1String("qt.webenginecontext") ||
                               text.startsWith(QLatin1String("WebEngineContext used before")) ||
                               text.trimmed() == QLatin1String("No suitable graphics backend found") ||
                               text.trimmed() == QLatin1String("Sandboxing disabled by user.") ||
                               text.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))))
        return;
    if (g_qtMessages)
        g_qtMessages(type, context, text);
}

int fail(int code, const std::string& message)
{
    std::fprintf(stderr, "ringfetch-cli: %s\n", message.c_str());
    return code;
}

std::string cliSessionFolder()
{
    return (std::filesystem::path(appConfig().dataDir) / "cli").string();
}

// The window's save folder (Data.ini), else the default one (UTF-8).
std::string windowSaveFolder()
{
    std::string saved = readProfileString(appConfig().settingsPath, saveDirSection(), saveDirKey());
    if (saved.empty())
        saved = appConfig().defaultSaveDir;
    return ansiToUtf8(saved);
}

// The window's interval (batch.ini beside Data.ini), else 8 seconds.
int windowInterval()
{
    QSettings settings(QString::fromStdString((std::filesystem::path(appConfig().configDir) / "batch.ini").string()),
                       QSettings::IniFormat);
    const auto seconds = queueIntervalSeconds(settings.value(QStringLiteral("interval")).toString().toStdString());
    return seconds ? *seconds : kDefaultIntervalSeconds;
}

// The addresses given, those of "-" read from standard input, each checked to be the site's.
bool gatherAddresses(const std::vector<std::string>& given, std::vector<std::string>* addresses, std::string* error)
{
    std::vector<std::string> raw;
    bool stdinRead = false;
    for (const std::string& address : given) {
        if (address != "-") {
            raw.push_back(address);
            continue;
        }
        if (stdinRead)
            continue;
        stdinRead = true;
        std::string line;
        while (std::getline(std::cin, line)) {
            const QString trimmed = QString::fromStdString(line).trimmed();
            if (!trimmed.isEmpty() && !trimmed.startsWith(QLatin1Char('#')))
                raw.push_back(trimmed.toStdString());
        }
    }
    if (raw.empty()) {
        *error = "no address given";
        return false;
    }
    for (const std::string& address : raw) {
        const CheckedAddress checked = checkSiteAddress(address, appConfig().siteBase);
        if (!checked.error.empty()) {
            *error = checked.error;
            return false;
        }
        addresses->push_back(checked.address);
    }
    return true;
}

// How the last run was made, beside its session: --continue and --retry-failed go on into
// the same folder at the same pace unless told otherwise.
QString runSettingsPath()
{
    return QString::fromStdString((std::filesystem::path(cliSessionFolder()) / "run.ini").string());
}

CliOptions withLastRun(CliOptions options)
{
    if (!options.continueRun && !options.retryFailed)
        return options;
    QSettings last(runSettingsPath(), QSettings::IniFormat);
    if (!options.outDir && last.contains(QStringLiteral("out")))
        options.outDir = last.value(QStringLiteral("out")).toString().toStdString();
    if (!options.interval && last.contains(QStringLiteral("interval")))
        options.interval = last.value(QStringLiteral("interval")).toInt();
    options.skipRecorded = options.skipRecorded || last.value(QStringLiteral("skipRecorded"), false).toBool();
    return options;
}

void keepRunSettings(const std::string& outDir, int interval, bool skipRecorded)
{
    QSettings last(runSettingsPath(), QSettings::IniFormat);
    last.setValue(QStringLiteral("out"), QString::fromStdString(outDir));
    last.setValue(QStringLiteral("interval"), interval);
    last.setValue(QStringLiteral("skipRecorded"), skipRecorded);
}

// Which rows failed, for the closing list.
std::vector<std::pair<std::string, std::string>> failuresOf(const std::vector<SessionRow>& rows)
{
    std::vector<std::pair<std::string, std::string>> failures;
    for (const SessionRow& row : rows)
        if (row.status == statusFailed())
            failures.emplace_back(ansiToUtf8(row.name) + " (" + ansiToUtf8(row.address) + ")", ansiToUtf8(row.reason));
    return failures;
}

std::string continueHint(const CliOptions& options)
{
    std::string hint = "ringfetch-cli --continue";
    if (options.siteBase)
        hint += " --site " + *options.siteBase;
    if (options.configDir)
        hint += " --config-dir '" + *options.configDir + "'";
    return hint;
}

int run(int argc, char** argv, const CliOptions& given)
{
    // Qt WebEngine shares its GL contexts with the application's; without a window library
    // the attribute must be set before the application exists. The browser itself starts
    // only when the first sound page is read, so --list never starts it.
    g_qtMessages = qInstallMessageHandler(quietBrowserMessages);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("ringfetch"));
    initUiDispatch();

    CommandLine shared;
    shared.siteBase = given.siteBase;
    shared.vendorBase = given.vendorBase;
    shared.configDir = given.configDir;
    applyCommandLine(shared, appConfig());
    const CliOptions options = withLastRun(given);

    std::vector<std::string> addresses;
    if (!options.continueRun && !options.retryFailed) {
        std::string error;
        if (!gatherAddresses(options.addresses, &addresses, &error))
            return fail(kExitUsage, error);
    }
    // Absolute, as the window's is: the record keeps the folder with each file.
    std::string outDir = options.outDir ? *options.outDir : windowSaveFolder();
    {
        std::error_code ignored;
        const std::filesystem::path absolute = std::filesystem::absolute(outDir, ignored);
        if (!absolute.empty())
            outDir = absolute.lexically_normal().string();
    }
    if (!options.list) {
        if (const auto problem = checkOutDirectory(outDir))
            return fail(kExitUsage, "--out: " + *problem);
    }
    const int interval = options.interval ? *options.interval : windowInterval();

    const CliOutput mode = options.json                               ? CliOutput::Json
                           : options.quiet                            ? CliOutput::Quiet
                           : ::isatty(STDOUT_FILENO) && !options.list ? CliOutput::Live
                                                                      : CliOutput::Lines;
    CliReport report(mode, stdout, stderr);

    // One run per configuration: a second one is turned away before it touches the session.
    const QString sessionFolder = QString::fromStdString(cliSessionFolder());
    BatchSession saved;
    // Held while the catalogue is read, then handed over to the batch's own store.
    std::unique_ptr<BatchSessionStore> probe;
    if (!options.list) {
        probe = std::make_unique<BatchSessionStore>(sessionFolder);
        const BatchSessionStore::LockStatus lock = probe->lock();
        if (lock == BatchSessionStore::LockStatus::HeldByAnother)
            return fail(kExitUsage, "another ringfetch-cli run is using " + sessionFolder.toStdString() +
                                        "; wait for it to end, or give another --config-dir");
        if (lock == BatchSessionStore::LockStatus::Failed)
            return fail(kExitUsage, "cannot keep the run in " + sessionFolder.toStdString() + ": " +
                                        probe->lockPath().toStdString());
        if (options.retryFailed) {
            BatchSessionStore::LoadResult loaded = probe->load();
            if (loaded.status == BatchSessionStore::LoadStatus::Loaded)
                saved = std::move(loaded.session);
        }
    }

    std::vector<FoundSound> sounds;
    for (const std::string& address : addresses) {
        const Walk walk = walkAddress(
            address, appConfig().siteBase, options.pages, [](const std::string& page) { return fetchPageWithin(page); },
            [](const std::string&) { return g_signals == 0; });
        if (g_signals != 0)
            return fail(kExitInterrupted, "interrupted while reading the catalogue; nothing was downloaded");
        if (walk.kind == AddressKind::Unknown || !walk.error.empty())
            return fail(kExitUsage, walk.error);
        sounds.insert(sounds.end(), walk.sounds.begin(), walk.sounds.end());
    }
    if (options.list) {
        for (const FoundSound& sound : sounds)
            report.listed(ansiToUtf8(sound.name), ansiToUtf8(sound.address));
        std::fflush(stdout);
        return kExitDone;
    }

    setBrowserUserAgent(kBrowserUserAgent);
    DownloadEngine engine;
    CliFrontEnd::Settings settings{std::to_string(interval), utf8ToAnsi(outDir), options.skipRecorded, options.tags,
                                   options.m4r};
    if (settings.saveDir.empty() || settings.saveDir.back() != '/')
        settings.saveDir += '/';
    CliFrontEnd front(engine, BatchConfig{appConfig().dataDir, options.connections}, settings, report);
    Batch& batch = front.batch();
    batch.describeList = [list = addresses.empty() ? std::string() : utf8ToAnsi(addresses.front()),
                          pages = options.pages](BatchSession& session) {
        session.listAddress = list;
        session.page = pages;
    };
    probe.reset();
    const auto opened = batch.openSession(sessionFolder);
    if (!batch.session)
        return fail(kExitUsage, "another ringfetch-cli run is using " + sessionFolder.toStdString());
    keepRunSettings(outDir, interval, options.skipRecorded);

    int exitCode = kExitDone;
    bool interrupted = false;
    const auto finish = [&](int code) {
        exitCode = code;
        QTimer::singleShot(0, &app, [&app, code] { app.exit(code); });
    };
    bool ended = false;
    front.ended = [&] {
        ended = true;
        const std::vector<std::pair<std::string, std::string>> failures = failuresOf(front.rows());
        const int code = failures.empty() ? kExitDone : kExitSomeFailed;
        report.end(batch.done, batch.duplicate, batch.failed, code, failures);
        finish(code);
    };

    // Ctrl+C once: the row in flight settles, the run stays for --continue. Twice (or a
    // SIGTERM): the task stops now and its partial file goes.
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QTimer settled;
    settled.setInterval(50);
    QObject::connect(&settled, &QTimer::timeout, [&] {
        if (batch.busy())
            return;
        settled.stop();
        report.note("interrupted; the run is kept: " + continueHint(options) + " finishes it");
        finish(kExitInterrupted);
    });
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, [&] {
        char bytes[16];
        const ssize_t got = ::read(g_signalPipe[0], bytes, sizeof bytes);
        bool now = interrupted;
        for (ssize_t i = 0; i < got; ++i)
            now = now || bytes[i] == char(SIGTERM) || (i > 0);
        if (!now) {
            interrupted = true;
            batch.stop();
            if (batch.busy())
                report.note("stopping once the sound in flight is settled (Ctrl+C again to end at once)");
            settled.start();
            return;
        }
        // The engine's end of task must not wait on this thread, which is about to leave.
        closeUiDispatch();
        destroyEngine(engine);
        waitForIdle(engine, 5000);
        // The stopped task removed its hidden file; should it not have, only that file goes,
        // never another program's in the same folder.
        const PartialCleanup cleanup =
            batch.flight.partialPath.empty() ? PartialCleanup{} : removeSessionPartialFiles({batch.flight.partialPath});
        if (!cleanup.error.empty())
            report.problem("could not remove a partial file: " + cleanup.error);
        report.note("interrupted at once; the run is kept: " + continueHint(options) + " finishes it");
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(kExitInterrupted);
    });

    if (options.continueRun) {
        if (!opened) {
            report.note("the last run has nothing left to do");
            return kExitDone;
        }
        report.start(int(front.rows().size()), outDir);
        batch.continueSession(opened->second);
    } else if (options.retryFailed) {
        if (!opened && !saved.rows.empty()) {
            for (SessionRow& row : saved.rows)
                if (row.status != statusDone() && row.status != statusDuplicate() && row.status != statusFailed())
                    row.status = statusWaiting();
            front.replaceAll(saved.rows);
            batch.listReplaced();
        }
        const bool anyFailed = std::any_of(front.rows().begin(), front.rows().end(),
                                           [](const SessionRow& row) { return row.status == statusFailed(); });
        if (!anyFailed) {
            report.note("no sound of the last run failed");
            return kExitDone;
        }
        report.start(int(front.rows().size()), outDir);
        batch.retryFailed();
    } else {
        if (opened)
            report.note("the unfinished last run is replaced by this one");
        std::vector<SessionRow> rows;
        rows.reserve(sounds.size());
        for (const FoundSound& sound : sounds)
            rows.push_back({sound.name, sound.address, statusWaiting(), {}});
        if (rows.empty()) {
            report.note("no sounds found");
            return kExitDone;
        }
        front.replaceAll(rows);
        batch.listReplaced();
        report.start(int(rows.size()), outDir);
        batch.start();
    }
    if (!ended && !batch.isRunning() && !batch.busy())
        return fail(kExitUsage, "the run did not start");

    const int code = app.exec();
    closeUiDispatch();
    destroyEngine(engine);
    waitForIdle(engine, 5000);
    return interrupted ? kExitInterrupted : (exitCode ? exitCode : code);
}

}  // namespace

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CliParse parse = parseCliArguments(arguments);
    if (!parse.run) {
        std::fputs(parse.output.c_str(), stdout);
        std::fputs(parse.error.c_str(), stderr);
        return parse.exitCode;
    }
    // Nothing here is ever shown: no display is needed, and none is touched.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    switchOffSandboxForRoot(::geteuid(), stderr);
    catchSignals();
    return run(argc, argv, parse.options);
}
