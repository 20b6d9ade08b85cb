// The sound-page reader on a bare QWebEnginePage: no view, no widget, and a program that
// does not link Qt Widgets at all.
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QWebEngineLoadingInfo>
#include <QtTest>
#include <cstdio>
#include <optional>

#include "browser/browser_sandbox.h"
#include "browser/page_reader.h"
#include "browser/quiet_page.h"
#include "support/closed_port.h"
#include "support/fault_http_server.h"
#include "support/local_http_server.h"
#include "web/codepage.h"

using namespace rf;

Q_DECLARE_METATYPE(rf::PageFailure)

namespace {

// Each error route serves this same body, so a reader that took an error answer as the page would
// find this audio element. In the success case the src keeps its %20 escape and the &amp; entity
// becomes a plain &.
const char* const kSoundPage = "<html><body><p>sound</p>"
                               "<audio autoplay=\"autoplay\" src=\"/files/a%20b.mp3?k=1&amp;v=2\"></audio>"
                               "</body></html>";

// The page's own script writes the audio element a little after the load, as the site does.
const char* const kScriptedPage = "<html><body><script>setTimeout(function () {"
                                  " document.body.insertAdjacentHTML('beforeend',"
                                  " '<audio autoplay=\"autoplay\" src=\"late.mp3\"></audio>'); }, 300);"
                                  "</script></body></html>";

// Holds what one read delivered. `result` stays empty until the callback runs, and `calls` counts
// callback runs so each test can require exactly one answer.
struct Reading {
    std::optional<AudioPageResult> result;
    int calls = 0;
};

// Ten minutes is far above the 120 s waits below, so under this bound a read ends only by
// answering, unless readPage lowers the bound.
constexpr auto kNeverReached = std::chrono::minutes(10);

// Reads `address` and waits for the answer. With `endOnceLoaded` the read's bound passes as
// soon as the page has ended loading, so that a page without an audio address answers at
// once however slowly the machine loaded it.
Reading readPage(PageReader& reader, const std::string& address, bool endOnceLoaded = false)
{
    Reading reading;
    // The spy exists before read() starts, so the page's loadFinished for this read cannot be
    // missed.
    QSignalSpy loaded(reader.page(), &QWebEnginePage::loadFinished);
    // Resets any bound an earlier call left on the same reader, such as the 2 s or 0 ms ones, so
    // it cannot cut this read short.
    reader.setBound(kNeverReached);
    reader.read(address, [&reading](const AudioPageResult& result) {
        reading.result = result;
        ++reading.calls;
    });
    // The calls check skips the load wait when the reader has already answered, as it can for a
    // refused address. After loadFinished, a zero bound ends a read that is still looking, such as
    // /plain with no audio.
    if (endOnceLoaded && reading.calls == 0 && loaded.wait(120000))
        reader.setBound(std::chrono::milliseconds(0));
    (void)QTest::qWaitFor([&reading] { return reading.calls > 0; }, 120000);
    return reading;
}

}  // namespace

class PageReaderTest : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs this before each test function and each data row, so every row gets a fresh
    // server, page and reader.
    void init();
    void cleanup();
    void readsTheAudioAddressWithoutAView_data();
    void readsTheAudioAddressWithoutAView();
    void failuresSayWhatARetryNeeds_data();
    void failuresSayWhatARetryNeeds();
    void aPageThatNeverAnswersEndsAtTheBound();
    void networkCodesReadAsFailures_data();
    void networkCodesReadAsFailures();
    void noWidgetLibraryIsLoaded();
    void rootSwitchesTheSandboxOffAndSaysSo_data();
    void rootSwitchesTheSandboxOffAndSaysSo();

private:
    std::unique_ptr<test::LocalHttpServer> m_server;
    std::unique_ptr<QuietPage> m_page;
    // The reader is given a raw pointer to m_page, so it must not outlive the page. cleanup()
    // relies on this order.
    std::unique_ptr<PageReader> m_reader;
};

void PageReaderTest::init()
{
    m_server = std::make_unique<test::LocalHttpServer>();
    // Builds a handler that answers a fixed status and body. `body` is always a string literal
    // here, so the captured pointer stays valid for the whole run.
    auto page = [](int status, const char* body) {
        return [status, body](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(body, "text/html; charset=utf-8");
        };
    };
    httplib::Server& s = m_server->server();
    s.Get("/sound", page(200, kSoundPage));
    s.Get("/scripted", page(200, kScriptedPage));
    s.Get("/plain", page(200, "<html><body><p>no sound here</p></body></html>"));
    // The src uses an ftp: scheme. The failure table expects NoAudioAddress here, so only an http
    // audio address counts as found.
    s.Get("/notaudio",
          page(200, "<html><body><audio autoplay=\"autoplay\" src=\"ftp://h/a.mp3\"></audio></body></html>"));
    // Error answers carry the sound's markup: an error status is never read as the page.
    s.Get("/503", page(503, kSoundPage));
    s.Get("/429", page(429, kSoundPage));
    s.Get("/408", page(408, kSoundPage));
    s.Get("/404", page(404, kSoundPage));
    // Sets only a status and sends no body. The failure row for it still expects the reason to
    // name 503.
    s.Get("/503-empty", [](const httplib::Request&, httplib::Response& res) { res.status = 503; });
    // A QVERIFY failing in init() fails the current test, so no test runs against a server that
    // never started.
    QVERIFY(m_server->start());
    m_page = std::make_unique<QuietPage>();
    m_reader = std::make_unique<PageReader>(m_page.get());
}

void PageReaderTest::cleanup()
{
    // Resets in reverse order of creation: the reader first, then the page it points to, then the
    // server the page may still be talking to.
    m_reader.reset();
    m_page.reset();
    m_server.reset();
}

void PageReaderTest::readsTheAudioAddressWithoutAView_data()
{
    QTest::addColumn<QString>("path");
    // The audio column is a path; the test prefixes the server base. For example, "late.mp3"
    // written by /scripted resolves to base + "/late.mp3".
    QTest::addColumn<QString>("audio");
    QTest::newRow("in the markup") << "/sound"
                                   << "/files/a%20b.mp3?k=1&v=2";
    // The script adds the element 300 ms after load, so the reader must keep looking after
    // loadFinished. This row therefore uses readPage without endOnceLoaded.
    QTest::newRow("written by the page's script") << "/scripted"
                                                  << "/late.mp3";
}

void PageReaderTest::readsTheAudioAddressWithoutAView()
{
    QFETCH(QString, path);
    QFETCH(QString, audio);
    const std::string page = m_server->baseUrl() + path.toStdString();
    const Reading reading = readPage(*m_reader, page);
    QCOMPARE(reading.calls, 1);
    QVERIFY(reading.result->found);
    QCOMPARE(reading.result->failure, PageFailure::None);
    QCOMPARE(QString::fromStdString(reading.result->audioAddress), QString::fromStdString(m_server->baseUrl()) + audio);
    QCOMPARE(QString::fromStdString(reading.result->pageAddress), QString::fromStdString(page));
    // After answering, the reader is idle again and can take the next read.
    QVERIFY(!m_reader->busy());
}

void PageReaderTest::failuresSayWhatARetryNeeds_data()
{
    QTest::addColumn<QString>("address");  // a path on the server, or a whole address
    QTest::addColumn<PageFailure>("failure");
    // 0 means the failure is not an HTTP status. Only non-zero codes are searched for in the
    // reason.
    QTest::addColumn<int>("httpCode");
    QTest::newRow("503") << "/503" << PageFailure::HttpStatus << 503;
    QTest::newRow("429") << "/429" << PageFailure::HttpStatus << 429;
    QTest::newRow("408") << "/408" << PageFailure::HttpStatus << 408;
    QTest::newRow("404") << "/404" << PageFailure::HttpStatus << 404;
    QTest::newRow("503 without a body") << "/503-empty" << PageFailure::HttpStatus << 503;
    QTest::newRow("no audio address") << "/plain" << PageFailure::NoAudioAddress << 0;
    QTest::newRow("audio address not http") << "/notaudio" << PageFailure::NoAudioAddress << 0;
    // closedPort() gives a local port with nothing listening, so the connection is refused rather
    // than timing out.
    QTest::newRow("refused") << QString("http://127.0.0.1:%1/sound").arg(test::closedPort())
                             << PageFailure::ConnectionRefused << 0;
    // A file: address is rejected as BadAddress before anything loads.
    QTest::newRow("not an http address") << "file:///etc/hostname" << PageFailure::BadAddress << 0;
}

void PageReaderTest::failuresSayWhatARetryNeeds()
{
    QFETCH(QString, address);
    QFETCH(PageFailure, failure);
    QFETCH(int, httpCode);
    // Paths that start with '/' are joined to the local server's base; any other value is used as
    // a whole address.
    const std::string target =
        address.startsWith('/') ? m_server->baseUrl() + address.toStdString() : address.toStdString();
    // endOnceLoaded makes /plain and /notaudio answer right after their load, instead of waiting
    // out the ten-minute bound.
    const Reading reading = readPage(*m_reader, target, true);
    QCOMPARE(reading.calls, 1);
    QVERIFY(!reading.result->found);
    QCOMPARE(reading.result->failure, failure);
    QCOMPARE(reading.result->httpCode, httpCode);
    QVERIFY(reading.result->audioAddress.empty());
    QVERIFY(!reading.result->reason.empty());
    if (httpCode)
        QVERIFY(QString::fromStdString(ansiToUtf8(reading.result->reason)).contains(QString::number(httpCode)));
}

void PageReaderTest::aPageThatNeverAnswersEndsAtTheBound()
{
    test::FaultHttpServer silent([](const test::FaultRequest&, test::FaultConnection& connection) {
        // The server takes the request and never replies. The connection stays open for as long as
        // pause(100) keeps returning true.
        while (connection.pause(100)) { }
    });
    Reading reading;
    // A 2 s bound makes this read end as TimedOut long before the 120 s wait.
    m_reader->setBound(std::chrono::seconds(2));
    m_reader->read(silent.url("/sound"), [&reading](const AudioPageResult& result) {
        reading.result = result;
        ++reading.calls;
    });
    QVERIFY(QTest::qWaitFor([&reading] { return reading.calls > 0; }, 120000));
    QCOMPARE(reading.calls, 1);
    QCOMPARE(reading.result->failure, PageFailure::TimedOut);
    QCOMPARE(ansiToUtf8(reading.result->reason), std::string("页面载入超时"));
    // The same reader reads the next page as if nothing had happened.
    const Reading next = readPage(*m_reader, m_server->baseUrl() + "/sound");
    QVERIFY(next.result && next.result->found);
}

void PageReaderTest::networkCodesReadAsFailures_data()
{
    QTest::addColumn<int>("domain");
    QTest::addColumn<int>("code");
    QTest::addColumn<PageFailure>("failure");
    // The domain goes in as an int, because pageFailureOf takes plain ints. An HTTP status domain
    // maps to HttpStatus whatever the code.
    QTest::newRow("http status") << int(QWebEngineLoadingInfo::HttpStatusCodeDomain) << 503 << PageFailure::HttpStatus;
    QTest::newRow("refused") << int(QWebEngineLoadingInfo::ConnectionErrorDomain) << -102
                             << PageFailure::ConnectionRefused;
    // In the same connection domain, -102, -101, -118 and -105 give four different classes, so the
    // mapping depends on the code and not only the domain.
    QTest::newRow("reset") << int(QWebEngineLoadingInfo::ConnectionErrorDomain) << -101 << PageFailure::ConnectionLost;
    QTest::newRow("empty answer") << int(QWebEngineLoadingInfo::HttpErrorDomain) << -324 << PageFailure::ConnectionLost;
    QTest::newRow("body cut short") << int(QWebEngineLoadingInfo::HttpErrorDomain) << -354
                                    << PageFailure::ConnectionLost;
    QTest::newRow("network changed") << int(QWebEngineLoadingInfo::InternalErrorDomain) << -21
                                     << PageFailure::ConnectionLost;
    QTest::newRow("generic failure") << int(QWebEngineLoadingInfo::InternalErrorDomain) << -2
                                     << PageFailure::ConnectionLost;
    QTest::newRow("offline") << int(QWebEngineLoadingInfo::ConnectionErrorDomain) << -106
                             << PageFailure::ConnectionRefused;
    QTest::newRow("proxy asks for a login") << int(QWebEngineLoadingInfo::HttpErrorDomain) << -323
                                            << PageFailure::Other;
    QTest::newRow("timed out") << int(QWebEngineLoadingInfo::ConnectionErrorDomain) << -118 << PageFailure::TimedOut;
    QTest::newRow("unknown host") << int(QWebEngineLoadingInfo::ConnectionErrorDomain) << -105
                                  << PageFailure::HostNotFound;
    QTest::newRow("dns") << int(QWebEngineLoadingInfo::DnsErrorDomain) << -800 << PageFailure::HostNotFound;
    QTest::newRow("certificate") << int(QWebEngineLoadingInfo::CertificateErrorDomain) << -202 << PageFailure::Tls;
    // Codes in the internal domain split as well: -21 and -2 count as a lost connection, while -3
    // falls to Other.
    QTest::newRow("aborted by the page") << int(QWebEngineLoadingInfo::InternalErrorDomain) << -3 << PageFailure::Other;
}

void PageReaderTest::networkCodesReadAsFailures()
{
    QFETCH(int, domain);
    QFETCH(int, code);
    QFETCH(PageFailure, failure);
    // Pure mapping: no page is loaded for these rows.
    QCOMPARE(pageFailureOf(domain, code), failure);
}

void PageReaderTest::noWidgetLibraryIsLoaded()
{
    // The pages above were read in this process: nothing it loaded is a widget library.
    QFile maps(QStringLiteral("/proc/self/maps"));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QByteArray loaded = maps.readAll();
    // This positive check keeps the test from passing on an empty or unreadable map. QtTest runs
    // slots in declaration order, so the pages above have already been read.
    QVERIFY(loaded.contains("libQt6WebEngineCore"));
    QVERIFY(!loaded.contains("libQt6Widgets"));
    QVERIFY(!loaded.contains("libQt6WebEngineWidgets"));
}

void PageReaderTest::rootSwitchesTheSandboxOffAndSaysSo_data()
{
    QTest::addColumn<unsigned>("uid");
    QTest::addColumn<bool>("off");
    // Only uid 0 is expected to switch the sandbox off.
    QTest::newRow("root") << 0u << true;
    QTest::newRow("a user") << 1000u << false;
}

void PageReaderTest::rootSwitchesTheSandboxOffAndSaysSo()
{
    QFETCH(unsigned, uid);
    QFETCH(bool, off);
    // The browser of this process has started already: the variable no longer matters to it.
    const QByteArray before = qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")
                                  ? qgetenv("QTWEBENGINE_DISABLE_SANDBOX")
                                  : QByteArray();
    // Clears the variable so the comparison below sees only what switchOffSandboxForRoot wrote.
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    // A temporary file catches the notices, so the test can read back what was said.
    std::FILE* notices = std::tmpfile();
    QVERIFY(notices);
    QCOMPARE(switchOffSandboxForRoot(uid, notices), off);
    // For root the variable must become "1". Otherwise it stays unset, and qgetenv then gives an
    // empty array.
    QCOMPARE(qgetenv("QTWEBENGINE_DISABLE_SANDBOX"), off ? QByteArray("1") : QByteArray());
    // Writing left the position at the end, so the file is rewound before reading.
    std::rewind(notices);
    char said[256] = {};
    // Reads at most 255 bytes; `length` gives the real count, so the zeroed buffer never leaves
    // stray bytes in the array.
    const size_t length = std::fread(said, 1, sizeof said - 1, notices);
    std::fclose(notices);
    QCOMPARE(QByteArray(said, int(length)).contains("sandbox is off"), off);
    // The variable is unset again if it was unset before; otherwise its old value is restored.
    if (before.isNull())
        qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    else
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", before);
}

// A hand-written main is needed because the attribute must be set before any application object
// exists, which QTEST_MAIN does not allow.
int main(int argc, char** argv)
{
    // Qt WebEngine shares its GL contexts with the application's; without a window library
    // the attribute must be set before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // A QGuiApplication, not a QApplication, keeps Qt Widgets out of the process, which
    // noWidgetLibraryIsLoaded depends on.
    QGuiApplication app(argc, argv);
    PageReaderTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "page_reader_test.moc"
