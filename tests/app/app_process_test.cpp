// The program run as a process: the update check at start, and closing the window while a
// worker thread fetches or waits. Each run ends with exit code 0.
#include <QProcess>
#include <QtTest>

#include <condition_variable>
#include <mutex>

#include "demo_site.h"
#include "support/local_http_server.h"
#include "support/temp_dir.h"

namespace {

struct Run {
    int exitCode = -1;
    bool normalExit = false;
    QStringList lines;
    qint64 elapsedMs = 0;
};

Run runProbe(const std::string& site, const std::string& vendor, const QString& afterShow)
{
    rf::test::TempDir dir;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    process.start(QStringLiteral(RF_PROBE_PATH),
                  {QString::fromStdString(site), QString::fromStdString(vendor),
                   QString::fromStdString((dir.path() / "Data.ini").string()),
                   QString::fromStdString((dir.path() / "LS").string() + "/"), afterShow});
    Run run;
    if (!process.waitForFinished(240000)) {
        process.kill();
        process.waitForFinished();
    }
    run.elapsedMs = clock.elapsed();
    run.normalExit = process.exitStatus() == QProcess::NormalExit;
    run.exitCode = process.exitCode();
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        if (!line.isEmpty())
            run.lines << QString::fromUtf8(line);
    }
    return run;
}

bool requested(const rf::demo::DemoSite& site, const std::string& target)
{
    for (const std::string& t : site.requestLog()) {
        if (t == target)
            return true;
    }
    return false;
}

}  // namespace

class AppProcessTest : public QObject {
    Q_OBJECT
private slots:
    void updateCheckAtStart_data();
    void updateCheckAtStart();
    void closingWhileWorkerIsBusyEndsCleanly_data();
    void closingWhileWorkerIsBusyEndsCleanly();
};

void AppProcessTest::updateCheckAtStart_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("announced");
    QTest::addColumn<bool>("opened");
    const QString web = QStringLiteral("https://example.test/ringfetch-2.0");
    QTest::newRow("same version") << "1.0" << web << false << false;
    QTest::newRow("same version and a line break") << "1.0\r\n" << web << true << true;
    QTest::newRow("older") << "0.9" << web << false << false;
    QTest::newRow("10 sorts after 1.0") << "10" << web << true << true;
    QTest::newRow("empty") << "" << web << false << false;
    QTest::newRow("newer, address not on the web") << "2" << "file:///etc/passwd" << true << false;
}

void AppProcessTest::updateCheckAtStart()
{
    QFETCH(QString, version);
    QFETCH(QString, address);
    QFETCH(bool, announced);
    QFETCH(bool, opened);
    rf::demo::DemoSiteOptions options;
    options.version = version.toStdString();
    options.updateAddress = address.toStdString();
    rf::demo::DemoSite site(options);
    QVERIFY(site.start());

    const Run run = runProbe(site.baseUrl(), site.baseUrl(), QStringLiteral("stats-loaded"));
    QVERIFY(run.normalExit);
    QCOMPARE(run.exitCode, 0);
    const QString message = QStringLiteral("MESSAGE 信息：|发现最新版本，需要更新！确认后打开下载地址！");
    QCOMPARE(run.lines.contains(message), announced);
    QCOMPARE(run.lines.contains(QStringLiteral("OPEN ") + address), opened);
    QCOMPARE(run.lines.filter(QStringLiteral("OPEN")).size(), opened ? 1 : 0);
    // An announced update ends the program inside creation: no window, no statistics page.
    QCOMPARE(run.lines.contains(QStringLiteral("SHOWN")), !announced);
    QCOMPARE(requested(site, "/ls/tj.htm"), !announced);
    const std::vector<std::string> log = site.requestLog();
    const auto ver = std::find(log.begin(), log.end(), "/ls/ver.txt");
    QVERIFY(ver != log.end());
    QCOMPARE(std::find(ver, log.end(), "/ls/dz.txt") != log.end(), true);
}

void AppProcessTest::closingWhileWorkerIsBusyEndsCleanly_data()
{
    QTest::addColumn<QString>("afterShow");
    QTest::newRow("worker fetching") << "worker-fetching";
    QTest::newRow("worker waiting for the window") << "worker-waiting";
}

void AppProcessTest::closingWhileWorkerIsBusyEndsCleanly()
{
    QFETCH(QString, afterShow);
    const bool hangThird = afterShow == QLatin1String("worker-fetching");
    std::mutex mutex;
    std::condition_variable release;
    bool released = false;
    int channelRequests = 0;

    rf::test::LocalHttpServer server;
    server.server().Get("/channel", [&](const httplib::Request&, httplib::Response& res) {
        std::unique_lock lock(mutex);
        // The two requests of start-up are answered; a later one is held for 90 s.
        if (++channelRequests >= 3 && hangThird)
            release.wait_for(lock, std::chrono::seconds(90), [&] { return released; });
        std::string page;
        for (int i = 0; i < 500; ++i)
            page += "<li class=\"\"><a href=\"/c/" + std::to_string(i) + "\">频道" + std::to_string(i) + "</a></li>";
        res.set_content(page, "text/html; charset=utf-8");
    });
    QVERIFY(server.start());

    const Run run = runProbe(server.baseUrl(), server.baseUrl(), afterShow);
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    release.notify_all();

    QVERIFY(run.normalExit);
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.lines.contains(QStringLiteral("CLOSING")));
    int requests = 0;
    {
        std::lock_guard lock(mutex);
        requests = channelRequests;
    }
    QCOMPARE(requests, 3);
    if (hangThird)
        QVERIFY2(run.elapsedMs < 80000, "the program waited for the worker's request");
}

QTEST_MAIN(AppProcessTest)
#include "app_process_test.moc"
