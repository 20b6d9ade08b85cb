// The browser views hold a renderer only while they need one: the statistics page lets its
// renderer go once loaded, the player gets one at its first play, the page view lets its renderer
// go when idle and a batch brings it back. Hidden views fetch no images, fonts or media.
#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/main_window.h"
#include "browser/html_view.h"
#include "browser/page_bridge.h"
#include "browser/player_view.h"
#include "main/application.h"
#include "program_fixture.h"
#include "support/file_contents.h"
#include "support/local_http_server.h"
#include "web/codepage.h"

using namespace rf;
using rf::test::folderContents;
using rf::test::readFile;
namespace fs = std::filesystem;

namespace {

// Takes a copy of the demo site's request log and looks for an exact match of the target, so
// "/ls/tj.htm" matches only that path, not one with a query appended.
bool requested(const demo::DemoSite& site, const std::string& target)
{
    const std::vector<std::string> log = site.requestLog();
    return std::find(log.begin(), log.end(), target) != log.end();
}

// Signal 0 sends nothing and only checks whether the process can be reached; a failing call counts
// as gone. A pid of 0 or less never counts, so a renderer not yet recorded is not taken as ended.
bool processGone(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) != 0;
}

// Empties the list, types the address as system text and clicks fetch, then waits up to 30 s for
// at least `rows` rows. Extra rows are deleted from the end: a category that yields 10 rows with
// `rows` 3 keeps rows 0 to 2.
void fillSoundList(MainWindow& w, const std::string& address, int rows)
{
    w.soundList.deleteAll();
    w.customCategoryEdit.setText(utf8ToAnsi(address));
    w.fetchSoundsButton.widget()->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.soundList.rowCount() >= rows, 30000);
    while (w.soundList.rowCount() > rows)
        w.soundList.deleteRow(w.soundList.rowCount() - 1);
}

}  // namespace

class ViewMemoryTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void statisticsPageLoadsAndLetsItsRendererGo();
    void playingMakesThePlayersRenderer();
    void batchAfterThePageViewLetGoSavesItsFirstRow();
    void hiddenViewFetchesNoImagesFontsOrMedia();
};

// Runs after every case, so the idle release set by one case is put back to zero before the next
// one starts.
void ViewMemoryTest::cleanup()
{
    setHtmlViewIdleRelease(std::chrono::milliseconds(0));
}

void ViewMemoryTest::statisticsPageLoadsAndLetsItsRendererGo()
{
    test::ProgramFixture f;
    QVERIFY(f.open());
    MainWindow& w = f.window();
    QTRY_VERIFY_WITH_TIMEOUT(w.statsView.exists(), 30000);
    qint64 renderer = 0;
    // Only the first finished load sets the pid; a later load keeps the first value, so the test
    // watches the process that served the first page.
    QObject::connect(w.statsView->page(), &QWebEnginePage::loadFinished,
                     [&](bool) { renderer = renderer != 0 ? renderer : w.statsView->page()->renderProcessPid(); });
    // The page request comes first, then the pid, then the release: the process can only be seen
    // to end once it was known.
    QTRY_VERIFY_WITH_TIMEOUT(requested(f.site(), "/ls/tj.htm"), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(renderer != 0, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(w.statsView->rendererReleased(), 30000);
    // Its renderer served it alone (the player has none yet), so the process ends.
    QTRY_VERIFY_WITH_TIMEOUT(processGone(renderer), 30000);
    QVERIFY(w.statsView->isVisible());
    QVERIFY(w.playerView->showsStandIn());
    QCOMPARE(w.playerView->page()->renderProcessPid(), 0);
}

void ViewMemoryTest::playingMakesThePlayersRenderer()
{
    test::ProgramFixture f;
    QVERIFY(f.open());
    MainWindow& w = f.window();
    QTRY_VERIFY_WITH_TIMEOUT(requested(f.site(), "/ls/tj.htm"), 60000);
    QVERIFY(w.playerView->showsStandIn());
    // Loads three rows, then plays the second one, so the player gets its renderer from this play.
    fillSoundList(w, f.site().baseUrl() + "/channel/1", 3);
    w.soundList.select(1);
    w.playMenuItem->trigger();
    const QString expected = QString::fromStdString(f.site().baseUrl() + f.site().audioPath(17101));
    QVariantMap state;
    // Polls the player page for the first audio element's src and current time, or an empty object
    // when there is none. It passes only when the src is the expected address and the time has
    // moved past 0, so playback really began; on timeout the last state is printed.
    QTRY_VERIFY2_WITH_TIMEOUT(
        (state = runBridgeScript(w.playerView->page(),
                                 QStringLiteral("var e = document.querySelector('audio');"
                                                "return e ? {src: e.getAttribute('src'), time: e.currentTime} : {};"),
                                 5000)
                     .toMap(),
         state.value("src").toString() == expected && state.value("time").toDouble() > 0),
        qPrintable(QVariant(state).toString()), 60000);
    QVERIFY(!w.playerView->showsStandIn());
    QVERIFY(w.playerView->page()->renderProcessPid() != 0);
}

void ViewMemoryTest::batchAfterThePageViewLetGoSavesItsFirstRow()
{
    test::ProgramFixture f;
    QVERIFY(f.open());
    MainWindow& w = f.window();
    QTRY_VERIFY_WITH_TIMEOUT(w.pageView.exists(), 30000);
    // The same setting the program makes at start, shortened.
    setHtmlViewIdleRelease(std::chrono::milliseconds(200));
    QSignalSpy loaded(static_cast<QWebEngineView*>(w.pageView), &QWebEngineView::loadFinished);
    w.pageView->navigate(f.site().baseUrl() + "/ls/tj.htm");
    QVERIFY(loaded.wait(60000));
    QTRY_VERIFY_WITH_TIMEOUT(w.pageView->rendererReleased(), 30000);
    setHtmlViewIdleRelease(std::chrono::minutes(1));

    const fs::path folder = f.folder() / "save";
    fs::create_directories(folder);
    // The save folder is given as system text ending in "/".
    w.saveDirEdit.setText(utf8ToAnsi(folder.string() + "/"));
    fillSoundList(w, f.site().baseUrl() + "/channel/1", 1);
    const std::string name = ansiToUtf8(w.soundList.cell(0, 1));
    w.intervalEdit.setText("1");
    w.startButton.widget()->click();
    // The start button is enabled again once the run is over, so this wait marks the end of the
    // batch.
    QTRY_VERIFY_WITH_TIMEOUT(w.startButton.isEnabled(), 120000);
    // Column 3 holds the row's status; on failure the status label's caption is shown.
    QVERIFY2(ansiToUtf8(w.soundList.cell(0, 3)) == "下载完成", ansiToUtf8(w.statusLabel.caption()).c_str());
    QVERIFY(readFile(folder / (name + ".mp3")) == f.site().audioBytes(17100));
    QVERIFY(!w.pageView->rendererReleased());
    QVERIFY(w.pageView->page()->isVisible());
}

void ViewMemoryTest::hiddenViewFetchesNoImagesFontsOrMedia()
{
    test::LocalHttpServer server;
    const std::string page = "<!DOCTYPE html><html><head><style>"
                             "@font-face{font-family:f;src:url(/font.woff)}body{font-family:f}"
                             "div{background:url(/back.png)}</style></head><body><div>text</div>"
                             "<img src=\"/image.png\"><audio src=\"/sound.mp3\" autoplay preload=\"auto\"></audio>"
                             "<video src=\"/film.mp4\" preload=\"auto\"></video>"
                             "<script>addEventListener('load', function () {"
                             " setTimeout(function () { fetch('/done'); }, 300); });</script></body></html>";
    server.server().Get(
        "/page", [&page](const httplib::Request&, httplib::Response& res) { res.set_content(page, "text/html"); });
    // Any other path is answered with a one-byte body, so every request the page makes succeeds
    // and is recorded by the server.
    server.server().Get(R"(/.*)", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("x", "application/octet-stream");
    });
    QVERIFY(server.start());
    QWidget host;
    host.resize(200, 200);
    auto* view = new HtmlView(&host);
    view->setGeometry(0, 0, 200, 200);
    host.show();
    // Builds a fresh list of request targets on each call, so the polling below sees requests as
    // they arrive.
    const auto targets = [&server] {
        std::vector<std::string> seen;
        for (const test::RecordedRequest& request : server.requests())
            seen.push_back(request.target);
        return seen;
    };
    view->navigate(server.baseUrl() + "/page");
    // The page asks for "/done" 300 ms after its load event, which marks the point after which the
    // request list is checked.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const auto seen = targets();
            return std::find(seen.begin(), seen.end(), "/done") != seen.end();
        }(),
        60000);
    const std::vector<std::string> seen = targets();
    // Only "/page" and "/done" may appear; otherwise every target seen is listed, separated by
    // spaces.
    QVERIFY2(std::all_of(seen.begin(), seen.end(), [](const std::string& t) { return t == "/page" || t == "/done"; }),
             qPrintable(QString::fromStdString([&seen] {
                 std::string all;
                 for (const std::string& t : seen)
                     all += t + " ";
                 return all;
             }())));
}

int main(int argc, char** argv)
{
    // As the program runs its views.
    chooseBrowserRendering();
    QApplication app(argc, argv);
    restoreRenderingEnvironment();
    ViewMemoryTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "view_memory_test.moc"
