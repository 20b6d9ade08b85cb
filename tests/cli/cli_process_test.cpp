// ringfetch-cli run as a child process against the demo site, with no display at all: what it
// saves, what it tells, how it ends, and what it refuses.
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>

#include "demo_site.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using rf::demo::DemoSite;
using rf::demo::DemoSiteOptions;

namespace {

constexpr int kBound = 240000;  // generous: CI runs tests side by side on two cores

struct Ended {
    int exitCode = -1;
    QString out;
    QString err;
};

// One run of the program; the test may watch its output and signal it while it runs.
class Cli {
public:
    explicit Cli(const QStringList& arguments, const QByteArray& input = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // No display of any kind: the program must pick its platform itself.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        m_process.setProcessEnvironment(env);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput,
                         [this] { m_out += QString::fromUtf8(m_process.readAllStandardOutput()); });
        QObject::connect(&m_process, &QProcess::readyReadStandardError,
                         [this] { m_err += QString::fromUtf8(m_process.readAllStandardError()); });
        m_process.start(QStringLiteral(RF_CLI_PATH), arguments);
        m_process.waitForStarted(kBound);
        if (!input.isNull()) {
            m_process.write(input);
            m_process.closeWriteChannel();
        }
    }
    ~Cli()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kBound);
        }
    }
    const QString& out() const { return m_out; }
    void signal(int number) { ::kill(pid_t(m_process.processId()), number); }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    Ended wait()
    {
        if (!QTest::qWaitFor([this] { return !running(); }, kBound))
            return {};
        m_out += QString::fromUtf8(m_process.readAllStandardOutput());
        m_err += QString::fromUtf8(m_process.readAllStandardError());
        return {m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1, m_out, m_err};
    }

private:
    QProcess m_process;
    QString m_out;
    QString m_err;
};

Ended runCli(const QStringList& arguments, const QByteArray& input = {})
{
    return Cli(arguments, input).wait();
}

int soundIdOf(const QString& page)
{
    return page.section(QLatin1Char('/'), -1).section(QLatin1Char('?'), 0, 0).toInt();
}

// The request targets that hold `part`, for a failure's message.
QString matching(const std::vector<std::string>& log, const std::string& part)
{
    QStringList found;
    for (const std::string& target : log)
        if (target.find(part) != std::string::npos)
            found << QString::fromStdString(target);
    return found.join(QLatin1Char(' '));
}

int countMatching(const std::vector<std::string>& log, const std::string& part)
{
    return int(std::count_if(log.begin(), log.end(),
                             [&](const std::string& target) { return target.find(part) != std::string::npos; }));
}

// Every file of the folder is the whole audio of a different sound of `ids`, and there is one
// for each: nothing partial, nothing twice.
void expectWholeSounds(const DemoSite& site, const fs::path& folder, const std::vector<int>& ids)
{
    std::multiset<std::string> expected;
    for (const int id : ids)
        expected.insert(site.audioBytes(id));
    std::multiset<std::string> found;
    for (const auto& [name, bytes] : rf::test::folderContents(folder))
        found.insert(bytes);
    QCOMPARE(int(found.size()), int(ids.size()));
    QVERIFY(found == expected);
}

std::vector<int> firstSounds(const DemoSite& site, int categoryId, int count)
{
    std::vector<int> ids;
    for (const auto& channel : site.catalogue())
        for (const auto& category : channel.categories)
            if (category.id == categoryId)
                for (int i = 0; i < count && i < int(category.sounds.size()); ++i)
                    ids.push_back(category.sounds[size_t(i)].id);
    return ids;
}

}  // namespace

class CliProcessTest : public QObject {
    Q_OBJECT
private slots:
    void categoryOverPagesSavedAsJsonTells();
    void survivalChannelListsTheLastingFailure();
    void listDownloadsNothing();
    void interruptedRunContinues_data();
    void interruptedRunContinues();
    void mistakesEndWithCode2AndLoseNothing_data();
    void mistakesEndWithCode2AndLoseNothing();
};

void CliProcessTest::categoryOverPagesSavedAsJsonTells()
{
    DemoSite site;
    QVERIFY(site.start());
    rf::test::TempDir dir;
    // Both runs share these arguments, so the second run reads the record the first left in the
    // same configuration folder and finds the same output folder.
    const fs::path out = dir.path() / "new folder";  // made by the program: its parent exists
    const QStringList common{"--site",       QString::fromStdString(site.baseUrl()),
                             "--config-dir", QString::fromStdString(dir.file("config")),
                             "-i",           "1",
                             "--pages",      "2",
                             "-o",           QString::fromStdString(out.string())};

    const Ended first = runCli(common + QStringList{"--json", "/channel/1"});
    QCOMPARE(first.exitCode, 0);
    // Two pages of ten, and no third page asked for.
    QCOMPARE(countMatching(site.requestLog(), "EchoSound_page=3"), 0);
    std::set<int> told;
    QJsonObject end;
    // Each non-empty line of standard output must parse as a JSON object. The last "end" event is
    // kept, every "sound" event is checked, and any other event is passed over.
    for (const QString& line : first.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QJsonParseError error;
        const QJsonObject event = QJsonDocument::fromJson(line.toUtf8(), &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(line));
        if (event.value("event") == QLatin1String("end"))
            end = event;
        if (event.value("event") != QLatin1String("sound"))
            continue;
        QCOMPARE(event.value("status").toString(), QStringLiteral("saved"));
        const fs::path file = fs::path(event.value("file").toString().toStdString());
        QCOMPARE(file.parent_path(), out);
        // The sound's id comes from its page address and is used to look up the bytes the site
        // serves for it.
        const int id = soundIdOf(event.value("page").toString());
        QCOMPARE(rf::test::readFile(file), site.audioBytes(id));
        QCOMPARE(qint64(event.value("bytes").toDouble()), qint64(site.audioBytes(id).size()));
        told.insert(id);
    }
    // A set, so two events for one id count once; the end event's own tally of 20 is checked
    // separately.
    QCOMPARE(int(told.size()), 20);
    QCOMPARE(end.value("saved").toInt(), 20);
    QCOMPARE(end.value("exit").toInt(), 0);
    expectWholeSounds(site, out, firstSounds(site, 1, 20));

    // What the record knows is not fetched again.
    site.clearRequestLog();
    // This run has no --json, so the plain text is searched, with one "already there:" line
    // expected for each recorded sound.
    const Ended second = runCli(common + QStringList{"--skip-recorded", "/channel/1"});
    QCOMPARE(second.exitCode, 0);
    // The log was cleared just above, so any audio request here could only come from the second
    // run.
    QVERIFY2(countMatching(site.requestLog(), "/audio/") == 0, qPrintable(matching(site.requestLog(), "/audio/")));
    QCOMPARE(second.out.count(QStringLiteral("already there:")), 20);
    expectWholeSounds(site, out, firstSounds(site, 1, 20));
}

void CliProcessTest::survivalChannelListsTheLastingFailure()
{
    DemoSiteOptions options;
    // The survival site serves /channel/98 with six sounds. The test expects one of them, 98006,
    // to keep answering HTTP 500.
    options.survival = true;
    DemoSite site(options);
    QVERIFY(site.start());
    rf::test::TempDir dir;
    const Ended ended = runCli({"--site", QString::fromStdString(site.baseUrl()), "--config-dir",
                                QString::fromStdString(dir.file("config")), "-i", "1", "-o",
                                QString::fromStdString(dir.file("out")), "/channel/98"});
    // Code 1: the run went through but left a sound that failed.
    QCOMPARE(ended.exitCode, 1);
    // The 500 that stays is listed with its reason; everything that passes is saved, the
    // second "来电铃声" beside the first.
    QVERIFY2(ended.err.contains(QStringLiteral("一直出错")) && ended.err.contains(QStringLiteral("HTTP 500")),
             qPrintable(ended.err));
    const auto files = rf::test::folderContents(dir.path() / "out");
    // Five sounds of the channel passed and one failed, so six files means one title was saved
    // twice under two names.
    QCOMPARE(int(files.size()), 6);
    QVERIFY(files.count("来电铃声.mp3") && files.count("来电铃声 (2).mp3"));
    QVERIFY(!files.count("一直出错.mp3"));

    // Only the failed sound is tried again, into the same folder; it fails again.
    site.clearRequestLog();
    // No address and no -o: the failed sound and its folder come only from the record in the
    // configuration folder.
    const Ended retried = runCli({"--site", QString::fromStdString(site.baseUrl()), "--config-dir",
                                  QString::fromStdString(dir.file("config")), "--retry-failed"});
    QCOMPARE(retried.exitCode, 1);
    QVERIFY2(retried.err.contains(QStringLiteral("HTTP 500")), qPrintable(retried.err));
    const auto log = site.requestLog();
    // Equal counts mean every audio request of the retry was for 98006 and for no other sound.
    QCOMPARE(countMatching(log, "/audio/"), countMatching(log, "/audio/98006"));
    QVERIFY(countMatching(log, "/audio/98006") >= 1);
    // Names and bytes equal the earlier contents: the retry neither added nor changed a file.
    QCOMPARE(rf::test::folderContents(dir.path() / "out"), files);
}

void CliProcessTest::listDownloadsNothing()
{
    DemoSite site;
    QVERIFY(site.start());
    rf::test::TempDir dir;
    // Addresses from standard input, a comment and a blank line among them.
    const Ended ended = runCli(
        {"--site", QString::fromStdString(site.baseUrl()), "--config-dir", QString::fromStdString(dir.file("config")),
         "-o", QString::fromStdString(dir.file("out")), "--list", "-"},
        "# nightly\n\n/channel/1\n" + QByteArray::fromStdString(site.baseUrl()) + "/sound/17100\n");
    QCOMPARE(ended.exitCode, 0);
    const QStringList lines = ended.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 26);  // the category's 25 over three pages, then the sound page
    QCOMPARE(lines.first(), QStringLiteral("春天的旋律1\t") + QString::fromStdString(site.baseUrl()) + "/sound/17100");
    // The category's first sound is the same page given on the last input line, so the same line
    // is printed at both ends and nothing is dropped as a duplicate.
    QCOMPARE(lines.last(), lines.first());
    QCOMPARE(countMatching(site.requestLog(), "/audio/"), 0);
    QCOMPARE(countMatching(site.requestLog(), "/sound/"), 1);  // the sound page, read for its title
    // --list does not even create the output folder.
    QVERIFY(!fs::exists(dir.path() / "out"));
}

// Each row gives how many SIGINTs are sent back to back to the running program.
void CliProcessTest::interruptedRunContinues_data()
{
    QTest::addColumn<int>("interrupts");
    QTest::newRow("once: the row in flight settles") << 1;
    QTest::newRow("twice: at once") << 2;
}

void CliProcessTest::interruptedRunContinues()
{
    QFETCH(int, interrupts);
    DemoSiteOptions options;
    options.slowAudioMs = 1500;  // a file takes seconds: a signal finds one in flight, the run far from its end
    DemoSite site(options);
    QVERIFY(site.start());
    rf::test::TempDir dir;
    const QStringList common{"--site", QString::fromStdString(site.baseUrl()), "--config-dir",
                             QString::fromStdString(dir.file("config"))};
    const fs::path out = dir.path() / "out";
    {
        // The run lives in this block, so its destructor kills any child still left before the
        // files are checked below.
        Cli cli(common +
                QStringList{"-i", "1", "--pages", "1", "-o", QString::fromStdString(out.string()), "/channel/1"});
        // The second sound's file is being served.
        QVERIFY(QTest::qWaitFor([&] { return countMatching(site.requestLog(), "/audio/") >= 2 || !cli.running(); },
                                kBound));
        QVERIFY(cli.running());
        // Another run on the same configuration is turned away, and the first goes on.
        const Ended refused =
            runCli(common + QStringList{"-i", "1", "-o", QString::fromStdString(dir.file("other")), "/channel/1"});
        QCOMPARE(refused.exitCode, 2);
        QVERIFY2(refused.err.contains(QStringLiteral("another ringfetch-cli run")), qPrintable(refused.err));
        QVERIFY(!fs::exists(dir.path() / "other") || rf::test::folderContents(dir.path() / "other").empty());
        for (int i = 0; i < interrupts; ++i)
            cli.signal(SIGINT);
        const Ended ended = cli.wait();
        // 130 is 128 plus SIGINT's number 2, the code a shell reports for an interrupted program;
        // it is expected for both one and two interrupts.
        QCOMPARE(ended.exitCode, 130);
        QVERIFY2(ended.err.contains(QStringLiteral("--continue")), qPrintable(ended.err));
    }
    // Whatever is there is whole: no partial file is left, hidden or not.
    const std::vector<int> ids = firstSounds(site, 1, 10);
    for (const auto& [name, bytes] : rf::test::folderContents(out)) {
        QVERIFY2(!name.starts_with("."), name.c_str());
        // Each file left behind must equal the full audio of one of those ten sounds.
        QVERIFY(std::any_of(ids.begin(), ids.end(), [&](int id) { return site.audioBytes(id) == bytes; }));
    }
    site.setSlowAudioMs(0);
    // --continue takes its addresses and folder from the kept session, not from the arguments.
    const Ended continued = runCli(common + QStringList{"--continue"});
    QCOMPARE(continued.exitCode, 0);
    // All ten, each once: files saved before the interrupt are not saved a second time.
    expectWholeSounds(site, out, ids);
    // And the run is over: nothing is left to continue.
    const Ended again = runCli(common + QStringList{"--continue"});
    QCOMPARE(again.exitCode, 0);
    QVERIFY2(again.err.contains(QStringLiteral("nothing left")), qPrintable(again.err));
}

void CliProcessTest::mistakesEndWithCode2AndLoseNothing_data()
{
    QTest::addColumn<QStringList>("arguments");  // SITE and DIR stand for the site and a folder
    QTest::addColumn<QString>("errorHas");
    QTest::newRow("unknown option") << QStringList{"--fast", "SITE/channel/1"} << "Unknown option";
    QTest::newRow("no address") << QStringList{} << "no address";
    QTest::newRow("--pages 0") << QStringList{"--pages", "0", "SITE/channel/1"} << "--pages";
    QTest::newRow("interval below 1") << QStringList{"-i", "0", "SITE/channel/1"} << "--interval";
    QTest::newRow("interval not a number") << QStringList{"--interval", "1.5", "SITE/channel/1"} << "--interval";
    QTest::newRow("another site") << QStringList{"http://example.com/channel/1"} << "not an address of the site";
    QTest::newRow("another scheme") << QStringList{"ftp://127.0.0.1/channel/1"} << "not an http or https";
    QTest::newRow("not a category") << QStringList{"SITE/ls/ver.txt"} << "is not a sound page, a category";
    // Both "no" and "no/such" are missing here, unlike the test above, where only the last folder
    // was.
    QTest::newRow("out missing with its parent") << QStringList{"-o", "DIR/no/such", "SITE/channel/1"} << "is missing";
    // The test body creates this path as a regular file before the run.
    QTest::newRow("out is a file") << QStringList{"-o", "DIR/file", "SITE/channel/1"} << "not a folder";
    QTest::newRow("--continue with an address") << QStringList{"--continue", "SITE/channel/1"} << "takes no address";
}

void CliProcessTest::mistakesEndWithCode2AndLoseNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, errorHas);
    DemoSite site;
    QVERIFY(site.start());
    rf::test::TempDir dir;
    std::ofstream(dir.path() / "file") << "x";
    const QString siteBase = QString::fromStdString(site.baseUrl());
    // These base arguments come first in every row; the row's own arguments are appended after
    // them.
    QStringList args{"--site",       siteBase,
                     "--config-dir", QString::fromStdString(dir.file("config")),
                     "-o",           QString::fromStdString(dir.file("out"))};
    // The loop takes a copy, so replace edits only that copy; SITE is replaced first, then DIR.
    for (QString argument : arguments)
        args << argument.replace(QStringLiteral("SITE"), siteBase)
                    .replace(QStringLiteral("DIR"), QString::fromStdString(dir.path().string()));
    const Ended ended = runCli(args);
    QCOMPARE(ended.exitCode, 2);
    QVERIFY2(ended.err.contains(errorHas), qPrintable(ended.err));
    // Nothing fetched, nothing saved, no run kept.
    QCOMPARE(countMatching(site.requestLog(), "/audio/"), 0);
    QVERIFY(!fs::exists(dir.path() / "out") || rf::test::folderContents(dir.path() / "out").empty());
    // This session file must not appear, so nothing is left for a later --continue.
    QVERIFY(!fs::exists(dir.path() / "config" / "cli" / "batch-session.json"));
}

// A core application with no GUI, whose event loop delivers the QProcess output signals and drives
// qWaitFor.
QTEST_GUILESS_MAIN(CliProcessTest)
#include "cli_process_test.moc"
