/*
 * Runs BrowserDocument against real HtmlView windows loading pages from a loopback HTTP server
 * started once in initTestCase. LocalServer serves a fixed page, a busy page and a media page per
 * tag, and records the media requests, the network states each media page reports and the
 * User-Agent header, so tests can check from the GUI thread what the view fetched. init gives
 * every slot a new shown window whose view has already loaded /page, and cleanup destroys it. The
 * slots cover searching widget trees for the browser server class, attaching and reading a
 * document by property name, scanning element lists, and failure cases such as stale references
 * and a blocked page.
 */
#include <httplib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QtTest>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "browser/browser_document.h"
#include "browser/html_view.h"
#include "browser/page_bridge.h"
#include "browser/user_agent.h"
#include "browser/window_registry.h"
#include "web/codepage.h"
#include "web/text.h"

using namespace rf;

namespace {

// The page the document tests read. Its title and first div open the "title" and "innerText"
// results, and the script's document.write adds a paragraph that appears only if the page's
// scripts ran. The body ends up with nine children: the div, two spans, three inputs, the link,
// the script and the written paragraph. That is the count automationCallsFailToEmptyValues
// expects.
const char* const kPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>铃声页</title></head>
<body><div id="a">你好 first</div><span>s1</span><span>s2</span>
<input type="button" value="b"><input type="TEXT"><input type="hidden"><a href="#x">link</a>
<script>document.write('<p id="w">written by script</p>');</script></body></html>)";

// A bare page for the hang test; the blocking loop is posted into it after it loads.
const char* const kBusyPage = "<html><body>busy</body></html>";

// Media that a browser fetches as soon as the page is parsed. Once every element has given
// up or loaded, the page reports each one's network state at /settled: by then any fetch of
// the media has reached the server, since neither an error nor data comes before it.
const char* const kMediaPage = R"(<html><body><audio autoplay="autoplay" src="/TAG/tone.mp3"></audio>
<video src="/TAG/clip.mp4" preload="auto"></video>
<script>
var media = Array.from(document.querySelectorAll('audio, video'));
var left = media.length;
function settled() {
  if (--left === 0)
    fetch('/TAG/settled?states=' + media.map(function (m) { return m.networkState; }).join(','));
}
media.forEach(function (m) {
  if (m.error || m.readyState > 0) { settled(); return; }
  var once = function () {
    m.removeEventListener('error', once);
    m.removeEventListener('loadedmetadata', once);
    settled();
  };
  m.addEventListener('error', once);
  m.addEventListener('loadedmetadata', once);
});
</script></body></html>)";

// An httplib server on a free loopback port, listening on its own thread from construction until
// destruction. Its handlers run on that thread while the tests read the counters from the GUI
// thread, so both maps are read and written under m_mutex.
class LocalServer {
public:
    LocalServer()
    {
        m_server.Get("/page", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kPage, "text/html; charset=utf-8");
        });
        m_server.Get("/busy",
                     [](const httplib::Request&, httplib::Response& res) { res.set_content(kBusyPage, "text/html"); });
        // /media/TAG: a page whose media lie under /TAG/, so that each test counts its own.
        m_server.Get(R"(/media/(\w+))", [](const httplib::Request& req, httplib::Response& res) {
            // Every "TAG" in the media page becomes the captured tag, so /media/blocked gives
            // src="/blocked/tone.mp3" and its fetches and report are counted under "blocked",
            // apart from those of "allowed".
            res.set_content(replaceText(kMediaPage, "TAG", req.matches[1].str()), "text/html");
        });
        // The states parameter is the comma-joined networkState of each element, for example "3,3"
        // when both elements gave up without a source.
        m_server.Get(R"(/(\w+)/settled)", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(m_mutex);
            m_settled[req.matches[1].str()] = req.get_param_value("states");
            res.set_content("", "text/plain");
        });
        // The body is 4096 zero bytes; only the fact that a request arrived matters, and it is
        // counted under its tag.
        m_server.Get(R"(/(\w+)/(tone\.mp3|clip\.mp4))", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(m_mutex);
            ++m_mediaRequests[req.matches[1].str()];
            res.set_content(std::string(4096, '\0'), "audio/mpeg");
        });
        // Keeps the last User-Agent header seen, which viewsUseTheBrowserUserAgent reads after its
        // load has finished.
        m_server.Get("/agent", [this](const httplib::Request& req, httplib::Response& res) {
            m_agent = req.get_header_value("User-Agent");
            res.set_content("<html><body>agent</body></html>", "text/html");
        });
        // bind_to_any_port picks a free port and binds it before the thread starts, so url() is
        // usable at once and a request made right away finds the socket bound.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~LocalServer()
    {
        // stop makes listen_after_bind return; without it the join below would wait forever.
        m_server.stop();
        m_thread.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    std::string agent() const { return m_agent; }
    // Gives zero for a tag that was never fetched, so a test can assert that no fetch arrived.
    int mediaRequests(const std::string& tag) const
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_mediaRequests.find(tag);
        return found == m_mediaRequests.end() ? 0 : found->second;
    }
    // The network states the media page under `tag` reported once its media settled; empty before.
    std::string settled(const std::string& tag) const
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_settled.find(tag);
        return found == m_settled.end() ? std::string() : found->second;
    }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    std::string m_agent;
    // Declared mutable so the const readers can lock it.
    mutable std::mutex m_mutex;
    std::map<std::string, int> m_mediaRequests;
    std::map<std::string, std::string> m_settled;
};

// A plain widget that only carries a class name.
QWidget* named(QWidget* parent, const char* className)
{
    // The parent owns the widget and deletes it along with itself. setWindowClassName gives it the
    // class name that the server search compares against.
    auto* w = new QWidget(parent);
    setWindowClassName(w, className);
    return w;
}

// Loads a URL in the view and reports whether the load finished and succeeded.
bool loadAndWait(HtmlView* view, const std::string& url)
{
    // The spy exists before navigate, so a loadFinished emitted quickly is not missed. The result
    // is false on a 30-second timeout or when the signal's first argument reports a failed load.
    QSignalSpy spy(view, &QWebEngineView::loadFinished);
    view->navigate(url);
    return spy.wait(30000) && spy.first().first().toBool();
}

}  // namespace

class BrowserDocumentTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void searchFindsFirstServerInPreOrder();
    void classNameMatchIsExact();
    void handleZeroSearchesTopLevelWindows();
    void serverWindowIsAskedDirectly();
    void documentTextByName_data();
    void documentTextByName();
    void attachWithoutArgumentsChangesNothing();
    void attachWithEmptyDocumentLeavesItEmpty();
    void unattachedDocumentGivesEmptyText();
    void attachToServerRefusesOtherWindows();
    void attachAndScanBuildsLists();
    void cloneSharesDocumentAndDestroyReleases();
    void automationCallsFailToEmptyValues();
    void referenceFromEarlierPageIsStale();
    void hungPageAnswersNothingAndTimerDoesNotReenter();
    void viewsUseTheBrowserUserAgent();
    void mediaPageFetchesMediaWhereAllowed();
    void viewsDoNotFetchMedia();

private:
    // The server lives across all slots, while m_window and m_view are rebuilt for each one.
    std::unique_ptr<LocalServer> m_server;
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window's widget tree; cleanup clears it before the window goes so it never points
    // at a destroyed view.
    HtmlView* m_view = nullptr;
};

void BrowserDocumentTest::initTestCase()
{
    m_server = std::make_unique<LocalServer>();
}

void BrowserDocumentTest::cleanupTestCase()
{
    m_server.reset();
}

// Every test gets a window and view of its own on a freshly loaded page, so that what one
// test does to its page (or a failure halfway) reaches no other.
void BrowserDocumentTest::init()
{
    m_window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(m_window.get());
    m_view = new HtmlView(m_window.get());
    layout->addWidget(m_view);
    m_window->resize(400, 300);
    m_window->show();
    // A failure here fails the slot that is about to run, since that slot relies on /page being
    // loaded.
    QVERIFY(loadAndWait(m_view, m_server->url("/page")));
}

void BrowserDocumentTest::cleanup()
{
    m_view = nullptr;
    // Destroying the window destroys the view, and with it the page and any document reference
    // taken from it.
    m_window.reset();
}

void BrowserDocumentTest::searchFindsFirstServerInPreOrder()
{
    // root { a { a1 { deep* } }, b* { inner* }, c* }: pre-order meets deep first.
    QWidget root;
    QWidget* a = named(&root, "Frame");
    QWidget* a1 = named(a, "Pane");
    QWidget* deep = named(a1, kBrowserServerClass);
    QWidget* b = named(&root, kBrowserServerClass);
    QWidget* inner = named(b, kBrowserServerClass);
    QWidget* c = named(&root, kBrowserServerClass);

    BrowserDocument doc;
    // The search visits all of a's subtree before b, so deep is found from root and from a alike.
    QCOMPARE(doc.findBrowserServer(windowHandle(&root)), windowHandle(deep));
    QCOMPARE(doc.findBrowserServer(windowHandle(a)), windowHandle(deep));
    // c has the server class but no children, and the result is 0. So the search looks below the
    // window it starts from, not at that window itself.
    QCOMPARE(doc.findBrowserServer(windowHandle(c)), WindowHandle(0));

    // The 42 is kept and matches are appended after it, so a caller has to empty the vector
    // itself.
    std::vector<WindowHandle> found{42};  // not emptied first
    QVERIFY(doc.findAllBrowserServers(windowHandle(&root), &found));
    // Unlike the single search, this one lists inner, which lies beneath the match b, in pre-order
    // after b.
    const std::vector<WindowHandle> expected{42, windowHandle(deep), windowHandle(b), windowHandle(inner),
                                             windowHandle(c)};
    QCOMPARE(found, expected);

    std::vector<WindowHandle> none;
    // When nothing matches, the result is false and the vector is left as it was.
    QVERIFY(!doc.findAllBrowserServers(windowHandle(named(&root, "Empty")), &none));
    QVERIFY(none.empty());

    // A match's own descendants are not searched.
    QWidget other;
    QWidget* outerServer = named(&other, kBrowserServerClass);
    named(outerServer, kBrowserServerClass);
    QCOMPARE(doc.findBrowserServer(windowHandle(&other)), windowHandle(outerServer));
}

void BrowserDocumentTest::classNameMatchIsExact()
{
    QWidget root;
    // A match needs the exact class name; a different letter case, an added suffix or a leading
    // space each fail.
    named(&root, "internet explorer_server");
    named(&root, "Internet Explorer_Server2");
    named(&root, " Internet Explorer_Server");
    BrowserDocument doc;
    QCOMPARE(doc.findBrowserServer(windowHandle(&root)), WindowHandle(0));
    std::vector<WindowHandle> found;
    QVERIFY(!doc.findAllBrowserServers(windowHandle(&root), &found));
    // attachToWindow fails on such a tree and leaves doc.document empty.
    QVERIFY(!doc.attachToWindow(windowHandle(&root), &doc.document));
    QVERIFY(doc.document.isEmpty());
}

void BrowserDocumentTest::handleZeroSearchesTopLevelWindows()
{
    // The shown test window is the only top-level window with a browser view.
    BrowserDocument doc;
    // Handle 0 searches the top-level windows, and the shown test window is the only one holding a
    // view.
    QCOMPARE(doc.findBrowserServer(0), m_view->documentWindow());
    QVERIFY(m_view->documentWindow() != 0);
    QCOMPARE(windowClassName(m_view->documentWindow()), std::string(kBrowserServerClass));
    // attach with no document and handle 0 makes the same top-level search and attaches.
    QVERIFY(doc.attach(std::nullopt, WindowHandle(0)));
    // documentText returns text in the ANSI code page, so the expected title is converted with
    // utf8ToAnsi.
    QCOMPARE(doc.documentText("title"), utf8ToAnsi("铃声页"));
}

void BrowserDocumentTest::serverWindowIsAskedDirectly()
{
    // A window of the server class that does not answer; the view below it is not searched.
    QWidget outer;
    QWidget* server = named(&outer, kBrowserServerClass);
    auto* layout = new QVBoxLayout(server);
    auto* view = new HtmlView(server);
    layout->addWidget(view);
    outer.show();
    QVERIFY(loadAndWait(view, m_server->url("/page")));
    BrowserDocument doc;
    // The server-class widget is asked directly; it does not answer, and the view inside it is not
    // searched.
    QVERIFY(!doc.attach(std::nullopt, windowHandle(server)));
    QVERIFY(doc.document.isEmpty());
    // Starting from the view's own handle, the search goes below it and reaches its document
    // window.
    QVERIFY(doc.attach(std::nullopt, windowHandle(view)));  // searches below the view
    QVERIFY(!doc.document.isEmpty());
}

void BrowserDocumentTest::documentTextByName_data()
{
    // name is the property read; the result must start with startsWith and contain contains.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("startsWith");
    QTest::addColumn<QString>("contains");
    QTest::newRow("outerHTML") << "outerHTML"
                               << "<html><head>"
                               << "<p id=\"w\">written by script</p>";
    QTest::newRow("innerText") << "innerText"
                               << "你好 first"
                               << "written by script";
    QTest::newRow("title") << "title"
                           << "铃声页"
                           << "";
    // Property names are case-sensitive: "outerhtml" and "OUTERHTML" give empty text.
    QTest::newRow("other case is not special") << "outerhtml"
                                               << ""
                                               << "";
    QTest::newRow("OUTERHTML") << "OUTERHTML"
                               << ""
                               << "";
    QTest::newRow("missing name") << "noSuchProperty"
                                  << ""
                                  << "";
}

void BrowserDocumentTest::documentTextByName()
{
    QFETCH(QString, name);
    QFETCH(QString, startsWith);
    QFETCH(QString, contains);
    BrowserDocument doc;
    QVERIFY(doc.attach(std::nullopt, windowHandle(m_view)));
    // The ANSI result is turned back into UTF-8 so it compares with the Chinese expected values.
    const QString text = QString::fromStdString(ansiToUtf8(doc.documentText(name.toStdString())));
    QVERIFY2(text.startsWith(startsWith), qPrintable(text.left(80)));
    QVERIFY(text.contains(contains));
    // With an empty prefix, startsWith and contains("") always pass, so this check is the one that
    // proves the result is empty.
    if (startsWith.isEmpty())
        QVERIFY(text.isEmpty());
}

void BrowserDocumentTest::attachWithoutArgumentsChangesNothing()
{
    BrowserDocument doc;
    // With neither a document nor a handle there is nothing to attach to: the call returns false
    // and the document stays empty.
    QVERIFY(!doc.attach(std::nullopt, std::nullopt));
    QVERIFY(doc.document.isEmpty());
    QVERIFY(doc.attach(std::nullopt, windowHandle(m_view)));
    // A copy of the handle, kept to compare identity later.
    const AutomationObject held = doc.document;
    QVERIFY(!doc.attach(std::nullopt, std::nullopt));
    // A second attach without arguments also fails, and it keeps the document already held;
    // sameReference compares identity, not content.
    QVERIFY(doc.document.sameReference(held));
}

void BrowserDocumentTest::attachWithEmptyDocumentLeavesItEmpty()
{
    BrowserDocument doc;
    QVERIFY(doc.attach(std::nullopt, windowHandle(m_view)));
    // An explicitly empty document is unlike nullopt: the call fails and clears the document held
    // before.
    QVERIFY(!doc.attach(AutomationObject(), windowHandle(m_view)));
    QVERIFY(doc.document.isEmpty());
    QCOMPARE(doc.documentText("outerHTML"), std::string());

    BrowserDocument other;
    QVERIFY(other.attach(std::nullopt, windowHandle(m_view)));
    // Passing another instance's document adopts it without any window search, so both refer to
    // the same object.
    QVERIFY(doc.attach(other.document, std::nullopt));
    QVERIFY(doc.document.sameReference(other.document));
}

void BrowserDocumentTest::unattachedDocumentGivesEmptyText()
{
    BrowserDocument doc;
    // Every name read from a document that was never attached gives an empty string.
    for (const char* name : {"outerHTML", "innerText", "title", "URL"})
        QCOMPARE(doc.documentText(name), std::string());
}

void BrowserDocumentTest::attachToServerRefusesOtherWindows()
{
    BrowserDocument doc;
    AutomationObject target;
    // attachToServer accepts only the server window, so the view's own handle is refused.
    // attachAndScan does not search either and fails from the top-level window.
    QVERIFY(!doc.attachToServer(windowHandle(m_view), &target));
    QVERIFY(!doc.attachAndScan(windowHandle(m_window.get())));
    QVERIFY(doc.document.isEmpty());
    // Given the document window, attachToServer fills the target it was handed.
    QVERIFY(doc.attachToServer(m_view->documentWindow(), &target));
    QVERIFY(!target.isEmpty());
    QVERIFY(doc.document.isEmpty());  // the target was not the object's own document
}

void BrowserDocumentTest::attachAndScanBuildsLists()
{
    BrowserDocument doc;
    // A placeholder in tagged, showing that scanning and clearLists leave this list alone.
    doc.tagged.push_back(AutomationObject());
    QVERIFY(doc.attachAndScan(m_view->documentWindow()));
    QCOMPARE(doc.divs.size(), size_t(1));
    QCOMPARE(doc.spans.size(), size_t(2));
    QCOMPARE(doc.buttons.size(), size_t(1));
    QVERIFY(doc.textInputs.empty());  // its type is written "TEXT"
    QCOMPARE(doc.hiddenInputs.size(), size_t(1));
    QCOMPARE(doc.links.size(), size_t(1));
    // The lists are in document order and zero-based, so index 1 is the second span, "s2".
    QCOMPARE(doc.spans[1].getText("textContent"), std::string("s2"));
    doc.clearLists();
    QVERIFY(doc.spans.empty() && doc.divs.empty() && doc.links.empty());
    QCOMPARE(doc.tagged.size(), size_t(1));  // clearLists keeps it
}

void BrowserDocumentTest::cloneSharesDocumentAndDestroyReleases()
{
    BrowserDocument doc;
    QVERIFY(doc.attachAndScan(m_view->documentWindow()));
    // The clone shares the document and has lists of its own. destroy empties the original's
    // document and lists but leaves the copy untouched.
    BrowserDocument copy = doc.clone();
    doc.destroy();
    QVERIFY(doc.document.isEmpty() && doc.spans.empty());
    QCOMPARE(copy.spans.size(), size_t(2));
    QCOMPARE(copy.documentText("title"), utf8ToAnsi("铃声页"));
    // Setting an empty document clears the scanned lists as well.
    copy.setDocument(AutomationObject());
    QVERIFY(copy.document.isEmpty() && copy.spans.empty());
}

void BrowserDocumentTest::automationCallsFailToEmptyValues()
{
    BrowserDocument doc;
    QVERIFY(doc.attach(std::nullopt, windowHandle(m_view)));
    const AutomationObject& d = doc.document;
    const AutomationObject div = d.callObject("getElementById", {std::string("a")});
    QVERIFY(!div.isEmpty());
    QCOMPARE(div.getText("id"), std::string("a"));
    // Writing a writable property succeeds and can be read back.
    QVERIFY(div.setProperty("title", std::string("t1")));
    QCOMPARE(div.getText("title"), std::string("t1"));
    QVERIFY(!d.setProperty("URL", std::string("x")));  // read-only
    // The body's nine children, counted as noted at kPage.
    QCOMPARE(d.getObject("body").getObject("children").getInt("length"), 9);
    // Missing names give 0, an empty object or false instead of raising an error.
    QCOMPARE(d.getInt("noSuchNumber"), 0);
    QVERIFY(d.getObject("noSuchObject").isEmpty());
    QVERIFY(!d.callBool("noSuchMethod"));
    QCOMPARE(d.callText("getElementById", {std::string("missing")}), std::string());
    QVERIFY(div.callBool("hasAttribute", {std::string("title")}));
    // callObject on a method that returns a bool gives an empty object; callBool gives the value
    // itself.
    QVERIFY(d.callObject("contains", {div}).isEmpty());  // a bool result is not an object
    QVERIFY(d.callBool("contains", {div}));
    AutomationObject empty;
    // On an empty object every read is empty and every write fails.
    QCOMPARE(empty.getText("title"), std::string());
    QVERIFY(!empty.setProperty("title", std::string("x")));
}

void BrowserDocumentTest::referenceFromEarlierPageIsStale()
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new HtmlView(&window);
    layout->addWidget(view);
    window.show();
    QVERIFY(loadAndWait(view, m_server->url("/page")));
    BrowserDocument doc;
    QVERIFY(doc.attach(std::nullopt, windowHandle(view)));
    QVERIFY(!doc.documentText("outerHTML").empty());
    QVERIFY(loadAndWait(view, m_server->url("/agent")));
    // After navigation, the document reference taken from the earlier page reads as empty.
    QCOMPARE(doc.documentText("outerHTML"), std::string());
    // Attaching again picks up the new page.
    QVERIFY(doc.attach(std::nullopt, windowHandle(view)));
    QVERIFY(doc.documentText("innerText").find("agent") != std::string::npos);
}

void BrowserDocumentTest::hungPageAnswersNothingAndTimerDoesNotReenter()
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new HtmlView(&window);
    layout->addWidget(view);
    window.show();
    QVERIFY(loadAndWait(view, m_server->url("/busy")));
    // The page's main thread is busy for several seconds from now on.
    postBridgeScript(view->page(), "var t = Date.now(); while (Date.now() - t < 8000) {}");

    // depth counts nested entries into the slot. If attach let the event loop fire this timer
    // again, deepest would rise above 1.
    int depth = 0, deepest = 0, ticks = 0;
    bool attached = true;
    QTimer timer;
    timer.setInterval(10);
    // The slot stops the timer on its first run, so ticks reaches exactly 1 unless the slot is
    // re-entered.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++depth;
        deepest = std::max(deepest, depth);
        BrowserDocument doc;
        attached = doc.attach(std::nullopt, windowHandle(view));
        ++ticks;
        --depth;
        timer.stop();
    });
    timer.start();
    QTRY_VERIFY_WITH_TIMEOUT(ticks == 1, 20000);
    // attach returned false against the blocked page instead of waiting for it.
    QVERIFY(!attached);
    QCOMPARE(deepest, 1);
    // Once the page is free again it answers.
    QTRY_VERIFY_WITH_TIMEOUT(BrowserDocument().attach(std::nullopt, windowHandle(view)), 30000);
}

void BrowserDocumentTest::viewsUseTheBrowserUserAgent()
{
    const std::string agent = " Mozilla/5.0 (iPad; CPU OS 4_3_5 like Mac OS X; en-us) "
                              "AppleWebKit/533.17.9 (KHTML, like Gecko) Version/5.0.2 "
                              "Mobile/8L1 Safari/6533.18.5";
    // The agent is set before loading, and the server records the header the view sends.
    QVERIFY(setBrowserUserAgent(agent));
    QVERIFY(loadAndWait(m_view, m_server->url("/agent")));
    // A distinctive fragment is looked for with find, so the leading space in the agent string
    // does not affect the check.
    QVERIFY2(m_server->agent().find("(iPad; CPU OS 4_3_5") != std::string::npos, m_server->agent().c_str());
    QVERIFY(loadAndWait(m_view, m_server->url("/page")));
}

// The media page is a fair test: a plain browser view (not ours) fetches its media.
void BrowserDocumentTest::mediaPageFetchesMediaWhereAllowed()
{
    // A plain QWebEngineView, not an HtmlView, as the control case showing that the media page
    // does make fetches.
    QWebEngineView plain;
    plain.resize(400, 300);
    plain.show();
    QSignalSpy loaded(&plain, &QWebEngineView::loadFinished);
    plain.load(QUrl(QString::fromStdString(m_server->url("/media/allowed"))));
    QVERIFY(loaded.wait(30000));
    // The report arrives only after every element has errored or loaded, and by then any fetch of
    // its media has reached the server.
    QTRY_VERIFY_WITH_TIMEOUT(!m_server->settled("allowed").empty(), 30000);
    // On failure the message shows the states the page reported.
    QVERIFY2(m_server->mediaRequests("allowed") > 0, m_server->settled("allowed").c_str());
}

void BrowserDocumentTest::viewsDoNotFetchMedia()
{
    QVERIFY(loadAndWait(m_view, m_server->url("/media/blocked")));
    BrowserDocument doc;
    QVERIFY(doc.attach(std::nullopt, windowHandle(m_view)));
    // The src attributes are present in the markup, so the missing fetch is not due to a missing
    // element.
    QVERIFY(doc.documentText("outerHTML").find("src=\"/blocked/tone.mp3\"") != std::string::npos);
    // Each element gave up without data: NETWORK_NO_SOURCE (3), and the server saw no fetch.
    QTRY_VERIFY_WITH_TIMEOUT(!m_server->settled("blocked").empty(), 30000);
    // One state per element, audio then video, each 3.
    QCOMPARE(m_server->settled("blocked"), std::string("3,3"));
    QCOMPARE(m_server->mediaRequests("blocked"), 0);
}

// QTEST_MAIN creates the QApplication that the web views need, then runs every slot.
QTEST_MAIN(BrowserDocumentTest)
#include "browser_document_test.moc"
