// The program run as a process: the update check at start, and closing the window while a
// list is being fetched or its result waits. Each run ends with exit code 0.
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
    QByteArray windowSettings;  // window.ini beside Data.ini, as the run left it
    qint64 elapsedMs = 0;
};

// The probe as a child process. A server's handler may tell it a line from any thread; the
// line is written from the test's thread, which runs its event loop while the probe runs.
class Probe {
public:
    Run run(const std::string& site, const std::string& vendor, const QString& afterShow)
    {
        rf::test::TempDir dir;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QEventLoop loop;
        QObject::connect(&m_process, &QProcess::finished, &loop, &QEventLoop::quit);
        QObject::connect(&m_process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
        QTimer::singleShot(240000, &loop, &QEventLoop::quit);
        QElapsedTimer clock;
        clock.start();
        m_process.start(QStringLiteral(RF_PROBE_PATH),
                        {QString::fromStdString(site), QString::fromStdString(vendor),
                         QString::fromStdString((dir.path() / "Data.ini").string()),
                         QString::fromStdString((dir.path() / "LS").string() + "/"), afterShow});
        if (m_process.state() != QProcess::NotRunning)
            loop.exec();
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
        Run run;
        run.elapsedMs = clock.elapsed();
        QFile windowIni(QString::fromStdString((dir.path() / "window.ini").string()));
        if (windowIni.open(QIODevice::ReadOnly))
            run.windowSettings = windowIni.readAll();
        run.normalExit = m_process.exitStatus() == QProcess::NormalExit;
        run.exitCode = m_process.exitCode();
        for (const QByteArray& line : m_process.readAllStandardOutput().split('\n')) {
            if (!line.isEmpty())
                run.lines << QString::fromUtf8(line);
        }
        return run;
    }

    void tell(const QByteArray& line)
    {
        QMetaObject::invokeMethod(
            &m_process, [this, line] { m_process.write(line); }, Qt::QueuedConnection);
    }

private:
    QProcess m_process;
};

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
    QTest::addColumn<QString>("opened");
    const QString web = QStringLiteral("https://example.test/ringfetch-2.0");
    QTest::newRow("same version") << "1.0" << web << false << "";
    QTest::newRow("same version and a line break") << "1.0\n" << web << false << "";
    QTest::newRow("an HTML page") << "<html><body><p>请先登录</p></body></html>" << web << false << "";
    QTest::newRow("empty") << "" << web << false << "";
    QTest::newRow("newer") << "1.1" << web << true << web;
    QTest::newRow("1.10 is newer than 1.0") << "1.10" << web + "\r\n" << true << web;
    QTest::newRow("newer, address not on the web") << "2"
                                                   << "file:///etc/passwd" << true << "";
}

void AppProcessTest::updateCheckAtStart()
{
    QFETCH(QString, version);
    QFETCH(QString, address);
    QFETCH(bool, announced);
    QFETCH(QString, opened);
    // The maker's site answers the statistics page only once both update files are served, so
    // the probe (which closes once that page has loaded) sees the check to its end.
    std::mutex mutex;
    std::condition_variable served;
    std::vector<std::string> log;
    rf::test::LocalHttpServer vendor;
    auto record = [&](const std::string& path) {
        std::lock_guard lock(mutex);
        log.push_back(path);
        served.notify_all();
    };
    vendor.server().Get("/ls/ver.txt", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(version.toStdString(), "text/plain");
        record("ver");
    });
    vendor.server().Get("/ls/dz.txt", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(address.toStdString(), "text/plain");
        record("dz");
    });
    vendor.server().Get("/ls/tj.htm", [&](const httplib::Request&, httplib::Response& res) {
        std::unique_lock lock(mutex);
        served.wait_for(lock, std::chrono::seconds(60), [&] { return log.size() >= 2; });
        res.set_content("<p>tj</p>", "text/html");
    });
    QVERIFY(vendor.start());
    rf::demo::DemoSite site;
    QVERIFY(site.start());

    Probe probe;
    const Run run = probe.run(site.baseUrl(), vendor.baseUrl(), QStringLiteral("stats-loaded"));
    QVERIFY(run.normalExit);
    QCOMPARE(run.exitCode, 0);
    const QString message = QStringLiteral("MESSAGE 信息：|发现最新版本，需要更新！确认后打开下载地址！");
    QCOMPARE(run.lines.contains(message), announced);
    QCOMPARE(run.lines.filter(QStringLiteral("OPEN")),
             opened.isEmpty() ? QStringList() : QStringList{"OPEN " + opened});
    // The check runs beside the window: the window is shown either way, and closes itself
    // only when nothing was announced.
    QVERIFY(run.lines.contains(QStringLiteral("SHOWN")));
    QCOMPARE(run.lines.contains(QStringLiteral("CLOSING")), !announced);
    std::lock_guard lock(mutex);
    QCOMPARE(log, (std::vector<std::string>{"ver", "dz"}));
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

    Probe probe;
    rf::test::LocalHttpServer server;
    server.server().Get("/channel", [&](const httplib::Request&, httplib::Response& res) {
        std::unique_lock lock(mutex);
        // The two requests of start-up are answered; a later one is held for 90 s, and the
        // window closes while the worker waits for it.
        if (++channelRequests >= 3 && hangThird) {
            probe.tell("close\n");
            release.wait_for(lock, std::chrono::seconds(90), [&] { return released; });
        }
        std::string page;
        for (int i = 0; i < 500; ++i)
            page += "<li class=\"\"><a href=\"/c/" + std::to_string(i) + "\">频道" + std::to_string(i) + "</a></li>";
        res.set_content(page, "text/html; charset=utf-8");
    });
    // Called once a response has gone out: after the worker's answer, the held window
    // thread may go on to close while the worker's result waits for it.
    server.server().set_logger([&](const httplib::Request& req, const httplib::Response&) {
        std::lock_guard lock(mutex);
        if (req.path == "/channel" && channelRequests == 3 && !hangThird)
            probe.tell("go\n");
    });
    QVERIFY(server.start());

    const Run run = probe.run(server.baseUrl(), server.baseUrl(), afterShow);
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    release.notify_all();

    QVERIFY(run.normalExit);
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.lines.contains(QStringLiteral("CLOSING")));
    // The program ended without unwinding, its worker still out: the window's place was
    // written all the same.
    QVERIFY2(run.windowSettings.contains("placement="), run.windowSettings.constData());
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
