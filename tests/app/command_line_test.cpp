// The command line: what each option does to the run's configuration, the mistakes that end
// the program with exit code 2 before any window, and the real program aimed at a site.
#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>

#include <filesystem>
#include <fstream>

#include "app/app_config.h"
#include "demo_site.h"
#include "main/command_line.h"
#include "support/temp_dir.h"

using namespace rf;
namespace fs = std::filesystem;

namespace {

// Prepends a program path so each test hands the parser a full argument list whose first element
// is the program, the way a real launch would.
QStringList args(const QStringList& options)
{
    return QStringList{QStringLiteral("/usr/bin/ringfetch")} + options;
}

// A fixed starting configuration with recognisable addresses and a settings path under /nowhere,
// so a test can tell which fields applyCommandLine changed and which it left at the build's
// values.
AppConfig builtIn()
{
    AppConfig config;
    config.siteBase = "http://built.in:1";
    config.vendorBase = "http://vendor.built.in:2";
    config.configDir = "/nowhere";
    config.settingsPath = "/nowhere/Data.ini";
    return config;
}

// A folder nobody can create, root included: its parent is a file.
std::string underAFile(const test::TempDir& dir)
{
    // Writes a regular file named "file"; the returned path uses it as a parent folder, so
    // creating that path has to fail.
    std::ofstream(dir.path() / "file") << "x";
    return (dir.path() / "file" / "profile").string();
}

}  // namespace

// Each data-driven slot is paired with a _data function that declares the columns and adds the
// rows; the test then runs once per row and reads that row's values with QFETCH.
class CommandLineTest : public QObject {
    Q_OBJECT
private slots:
    void optionsAndMistakes_data();
    void optionsAndMistakes();
    void configDirHoldsTheSettings();
    void settingsLiveInTheUsersConfigFolder();
    void mistakesEndBeforeAnyWindow_data();
    void mistakesEndBeforeAnyWindow();
    void installedProgramIsAimedAtASite();
};

// Rows with run false and exit code 2 are the mistakes. Rows with run false and exit code 0 are
// --version and --help, which print and stop. The site and vendor columns are checked only for
// rows that run.
void CommandLineTest::optionsAndMistakes_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("run");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("site");  // after applying, when the program runs
    QTest::addColumn<QString>("vendor");
    QTest::addColumn<QString>("errorHas");  // part of the message on standard error

    const QString builtSite = QStringLiteral("http://built.in:1");
    const QString builtVendor = QStringLiteral("http://vendor.built.in:2");
    QTest::newRow("nothing: the build's addresses") << QStringList{} << true << 0 << builtSite << builtVendor << "";
    // The vendor column repeats the site: with no --vendor, the vendor address follows --site
    // instead of keeping the build's value.
    QTest::newRow("--site: the maker's site follows it")
        << QStringList{"--site", "https://ring.example.com"} << true << 0 << "https://ring.example.com"
        << "https://ring.example.com"
        << "";
    QTest::newRow("--site= with port and trailing slash")
        << QStringList{"--site=http://127.0.0.1:18082/"} << true << 0 << "http://127.0.0.1:18082"
        << "http://127.0.0.1:18082"
        << "";
    QTest::newRow("--site and --vendor") << QStringList{"--site", "http://a.example", "--vendor", "http://b.example"}
                                         << true << 0 << "http://a.example"
                                         << "http://b.example"
                                         << "";
    // The reverse does not hold: --vendor alone leaves the site at builtIn's address.
    QTest::newRow("--vendor alone") << QStringList{"--vendor", "http://b.example"} << true << 0 << builtSite
                                    << "http://b.example"
                                    << "";
    // Options the toolkit handles itself, such as -platform and -reverse, must not be reported as
    // unknown or as stray arguments.
    QTest::newRow("the toolkit's own options pass")
        << QStringList{"-platform", "offscreen", "-reverse"} << true << 0 << builtSite << builtVendor << "";
    QTest::newRow("--site malformed") << QStringList{"--site", "not a url"} << false << 2 << ""
                                      << ""
                                      << "--site: not an http or https base address: 'not a url'";
    QTest::newRow("--site without a host") << QStringList{"--site", "http://"} << false << 2 << ""
                                           << ""
                                           << "--site";
    QTest::newRow("--site another scheme") << QStringList{"--site", "file:///etc"} << false << 2 << ""
                                           << ""
                                           << "--site";
    QTest::newRow("--site with a query") << QStringList{"--site", "http://a.example/?x=1"} << false << 2 << ""
                                         << ""
                                         << "--site";
    QTest::newRow("--site missing its value") << QStringList{"--site"} << false << 2 << ""
                                              << ""
                                              << "Missing value after '--site'";
    QTest::newRow("--vendor malformed") << QStringList{"--vendor", "ftp://x"} << false << 2 << ""
                                        << ""
                                        << "--vendor";
    QTest::newRow("--config-dir missing its value") << QStringList{"--config-dir"} << false << 2 << ""
                                                    << ""
                                                    << "Missing value after '--config-dir'";
    // A misspelt option is reported under its name without the leading dashes, as 'sight'.
    QTest::newRow("unknown option") << QStringList{"--sight", "http://a.example"} << false << 2 << ""
                                    << ""
                                    << "Unknown option 'sight'";
    // A bare value with no option before it is rejected rather than taken as the site.
    QTest::newRow("stray argument") << QStringList{"http://a.example"} << false << 2 << ""
                                    << ""
                                    << "unexpected argument 'http://a.example'";
    // --version and --help end the program with exit code 0 and no error. Their printed text is
    // checked at the end of the test.
    QTest::newRow("--version") << QStringList{"--version"} << false << 0 << ""
                               << ""
                               << "";
    QTest::newRow("--help") << QStringList{"--help"} << false << 0 << ""
                            << ""
                            << "";
}

void CommandLineTest::optionsAndMistakes()
{
    QFETCH(QStringList, options);
    QFETCH(bool, run);
    QFETCH(int, exitCode);
    QFETCH(QString, site);
    QFETCH(QString, vendor);
    QFETCH(QString, errorHas);

    const CommandLine line = parseCommandLine(args(options));
    QCOMPARE(line.run, run);
    QCOMPARE(line.exitCode, exitCode);
    // Every failure must carry the row's fragment, begin with the "ringfetch: " prefix (rfind from
    // position 0 tests only the start), and print nothing to standard output.
    if (exitCode == 2) {
        QVERIFY2(QString::fromStdString(line.error).contains(errorHas), line.error.c_str());
        QVERIFY(line.error.rfind("ringfetch: ", 0) == 0);
        QVERIFY(line.output.empty());
    } else {
        QVERIFY(line.error.empty());
    }
    // Applying goes from builtIn, so an option that is absent shows up as builtIn's value in the
    // expected columns.
    if (run) {
        AppConfig config = builtIn();
        applyCommandLine(line, config);
        QCOMPARE(QString::fromStdString(config.siteBase), site);
        QCOMPARE(QString::fromStdString(config.vendorBase), vendor);
        // No row passes --config-dir, so the settings path must stay where builtIn put it.
        QCOMPARE(config.settingsPath, std::string("/nowhere/Data.ini"));
    }
    if (options == QStringList{"--version"})
        QCOMPARE(line.output, std::string("ringfetch 1.0\n"));
    if (options == QStringList{"--help"}) {
        // The help text must show each option together with its placeholder, such as "URL" or
        // "DIR", not just the option names.
        for (const char* option : {"--site URL", "--vendor URL", "--config-dir DIR", "--version", "--help"})
            QVERIFY2(line.output.find(option) != std::string::npos, option);
    }
}

// Parsing --config-dir does real filesystem work: it creates the folder and checks that it is
// writable, and it refuses the run when either step fails.
void CommandLineTest::configDirHoldsTheSettings()
{
    test::TempDir dir;
    // Writable, made when missing: Data.ini goes there.
    const fs::path profile = dir.path() / "second profile" / "ringfetch";
    // The profile is two levels below the temporary folder, and one level name contains a space.
    // The check just after shows that parsing alone creates the whole chain.
    CommandLine line = parseCommandLine(args({"--config-dir", QString::fromStdString(profile.string())}));
    QVERIFY(line.run);
    QVERIFY(fs::is_directory(profile));
    AppConfig config = builtIn();
    applyCommandLine(line, config);
    // The chosen folder sets three fields at once: the config folder, Data.ini inside it, and the
    // data folder.
    QCOMPARE(config.configDir, profile.string());
    QCOMPARE(config.settingsPath, (profile / "Data.ini").string());
    // A second profile continues and records its own runs, not the first one's.
    QCOMPARE(config.dataDir, profile.string());
    QCOMPARE(config.siteBase, std::string("http://built.in:1"));
    // Nothing is left behind by the check that the folder takes files.
    QVERIFY(fs::is_empty(profile));

    // Not creatable: exit code 2, a message that names the folder, nothing made.
    const std::string blocked = underAFile(dir);
    // The same path is used with no quotes around it in the expected message, so the message
    // quotes it literally.
    line = parseCommandLine(args({"--config-dir", QString::fromStdString(blocked)}));
    QVERIFY(!line.run);
    QCOMPARE(line.exitCode, 2);
    QVERIFY2(line.error.find("--config-dir: cannot create the folder " + blocked) != std::string::npos,
             line.error.c_str());
    QVERIFY(!fs::exists(blocked));

    // A folder that exists but takes no files (a read-only mount refuses even root).
    if (fs::is_directory("/proc/self")) {
        line = parseCommandLine(args({"--config-dir", "/proc/self"}));
        QVERIFY(!line.run);
        QCOMPARE(line.exitCode, 2);
        QVERIFY2(line.error.find("cannot write in /proc/self") != std::string::npos, line.error.c_str());
    }
}

// chooseConfigDirectory picks the program folder only when a regular Data.ini file sits in it;
// otherwise it picks the user's folder.
void CommandLineTest::settingsLiveInTheUsersConfigFolder()
{
    test::TempDir dir;
    const std::string program = (dir.path() / "bin").string();
    const std::string user = (dir.path() / "config" / "ringfetch").string();
    fs::create_directories(program);
    // A writable program folder is not enough: only a Data.ini already there makes a
    // portable copy.
    QCOMPARE(chooseConfigDirectory(program, user), user);
    // A directory named Data.ini does not count. It is removed and replaced by an empty file,
    // which does count, since its content is not read.
    fs::create_directory(fs::path(program) / "Data.ini");
    QCOMPARE(chooseConfigDirectory(program, user), user);
    fs::remove(fs::path(program) / "Data.ini");
    std::ofstream(fs::path(program) / "Data.ini") << "";
    QCOMPARE(chooseConfigDirectory(program, user), program);
    // An empty program path always gives the user's folder.
    QCOMPARE(chooseConfigDirectory("", user), user);
    // A portable copy keeps its session and record beside its Data.ini; any other keeps them
    // in the user's data folder.
    const std::string userData = (dir.path() / "data" / "ringfetch").string();
    // The first argument is the chosen config folder. When it equals the program folder the copy
    // is portable and data stays there; a user config folder or an empty program path sends data
    // to userData.
    QCOMPARE(chooseDataDirectory(program, program, userData), program);
    QCOMPARE(chooseDataDirectory(user, program, userData), userData);
    QCOMPARE(chooseDataDirectory(user, "", userData), userData);

    // The user's config folder is XDG's, named after the program.
    const bool wasSet = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    const QByteArray before = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((dir.path() / "xdg").string()));
    // The expected folder is XDG_CONFIG_HOME joined with the application name set here.
    QCoreApplication::setApplicationName(QStringLiteral("ringfetch"));
    QCOMPARE(defaultConfigDirectory(), (dir.path() / "xdg" / "ringfetch").string());
    QCOMPARE(defaultSettingsPath(), (dir.path() / "xdg" / "ringfetch" / "Data.ini").string());
    if (wasSet)
        qputenv("XDG_CONFIG_HOME", before);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

// These rows run the built program itself and check its real exit code and streams.
void CommandLineTest::mistakesEndBeforeAnyWindow_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::newRow("--version") << QStringList{"--version"} << 0 << "ringfetch 1.0\n"
                               << "";
    QTest::newRow("--site malformed") << QStringList{"--site", "htp:/x"} << 2 << ""
                                      << "--site: not an http or https base address: 'htp:/x'";
    QTest::newRow("--site missing its value") << QStringList{"--site"} << 2 << ""
                                              << "Missing value after '--site'";
    // /proc/self/x cannot be created, so this fails at the creation step, before the write check.
    QTest::newRow("--config-dir unwritable") << QStringList{"--config-dir", "/proc/self/x"} << 2 << ""
                                             << "--config-dir: cannot create the folder /proc/self/x";
}

void CommandLineTest::mistakesEndBeforeAnyWindow()
{
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QProcess process;
    // No display at all: a window (or the toolkit's start) would fail differently.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // With DISPLAY and WAYLAND_DISPLAY removed and xcb requested, the toolkit can find no display.
    // Only a program that stops before starting the toolkit gives these exit codes and outputs.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(RF_PROGRAM_PATH), options);
    // A 60 second limit; a program stuck waiting fails here instead of hanging the suite.
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    const QString stdOut = QString::fromUtf8(process.readAllStandardOutput());
    const QString stdErr = QString::fromUtf8(process.readAllStandardError());
    // Success compares standard output exactly. Failure needs empty standard output and the
    // fragment somewhere in standard error.
    if (exitCode == 0) {
        QCOMPARE(stdOut, out);
    } else {
        QVERIFY(stdOut.isEmpty());
        QVERIFY2(stdErr.contains(err), qPrintable(stdErr));
    }
}

// HOME and XDG_CONFIG_HOME point into a temporary folder. The user's real settings stay untouched,
// and the test can check that the default config location stayed empty.
void CommandLineTest::installedProgramIsAimedAtASite()
{
    demo::DemoSite site;
    QVERIFY(site.start());
    test::TempDir home;
    const fs::path profile = home.path() / "profile";
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), QString::fromStdString(home.path().string()));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString((home.path() / "config").string()));
    process.setProcessEnvironment(env);
    // The child's output goes straight to the test's own streams, because here only the site's
    // request log and the files are inspected.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral(RF_PROGRAM_PATH),
                  {QStringLiteral("--site"), QString::fromStdString(site.baseUrl()), QStringLiteral("--config-dir"),
                   QString::fromStdString(profile.string())});
    QVERIFY(process.waitForStarted());
    // True once the site has received a request whose target equals the path exactly.
    const auto asked = [&site](const std::string& path) {
        for (const std::string& target : site.requestLog()) {
            if (target == path)
                return true;
        }
        return false;
    };
    // The catalogue and the maker's files come from the site given, the settings go to the
    // folder given, not to the user's config folder.
    QTRY_VERIFY_WITH_TIMEOUT(asked("/channel"), 120000);
    QTRY_VERIFY_WITH_TIMEOUT(asked("/ls/ver.txt"), 120000);
    QTRY_VERIFY_WITH_TIMEOUT(fs::exists(profile / "Data.ini"), 60000);
    QVERIFY(!fs::exists(home.path() / "config" / "ringfetch" / "Data.ini"));
    // Asks the program to stop, and kills it if it is still running after 30 seconds. The demo
    // site is stopped only after the child has ended.
    process.terminate();
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
    }
    site.stop();
}

// Creates a QCoreApplication without a GUI, which setApplicationName above relies on. The moc
// include is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "command_line_test.moc"
