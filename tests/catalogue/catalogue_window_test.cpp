// The catalogue in the real window against the demo site: what the lists show, exactly
// which addresses the site is asked for, and what the status label says while lists load.
#include <QtTest>

#include <QLabel>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "batch/batch.h"
#include "app/list_control.h"
#include "app/main_window.h"
#include <QPushButton>
#include "main/program_window.h"
#include "app/report_list_widget.h"
#include "app/qt_text.h"
#include "app/program_fixture.h"
#include "support/local_http_server.h"
#include "support/gate.h"
#include "support/raw_http_server.h"
#include "support/temp_dir.h"
#include "app/app_config.h"
#include "app/message_box.h"
#include "catalogue/category_list.h"
#include "catalogue/sound_list.h"
#include "web/codepage.h"

using namespace rf;
using rf::test::ProgramFixture;

namespace {

using Log = std::vector<std::string>;

std::string utf8Cell(ListControl& list, int row, int column)
{
    // Cells hold ANSI code page text; converting lets them be compared with the demo site's UTF-8
    // names.
    return ansiToUtf8(list.cell(row, column));
}

QPoint rowPoint(ListControl& list, int row)
{
    ReportListWidget* widget = list.widget();
    if (row >= 0)
        return widget->rowRect(row).center();
    // For -1, the point is 3 px above the viewport's bottom edge, below the last row as long as
    // the rows do not fill the viewport.
    return QPoint(widget->viewport()->width() / 2, widget->viewport()->height() - 3);
}

// A real double-click on a row, or on the empty space below the rows for -1.
void doubleClickRow(ListControl& list, int row)
{
    QTest::mouseDClick(list.widget()->viewport(), Qt::LeftButton, {}, rowPoint(list, row));
}

void click(ButtonControl& button)
{
    QTest::mouseClick(button.widget(), Qt::LeftButton);
}

bool waitForAddresses(ListControl& list)
{
    // Polls up to 3000 × 20 ms = 60 s until the list has rows and every column-1 address cell is
    // filled, since addresses can arrive after the names.
    for (int i = 0; i < 3000; ++i) {
        bool all = list.rowCount() > 0;
        for (int row = 0; all && row < list.rowCount(); ++row)
            all = !list.cell(row, 1).empty();
        if (all)
            return true;
        QTest::qWait(20);
    }
    return false;
}

bool loading(Catalogue& c)
{
    // The three fetch slots cover channels, categories and sounds; any pending slot counts as
    // loading.
    return c.channelFetch.pending() || c.categoryFetch.pending() || c.soundFetch.pending();
}

// Lets the event loop run until no list is loading.
bool waitForLoads(Catalogue& c)
{
    QDeadlineTimer deadline(60000);
    // The short waits let the event loop deliver fetch results, which arrive as posted events on
    // this thread.
    while (loading(c) && !deadline.hasExpired())
        QTest::qWait(5);
    return !loading(c);
}

std::string statusText(MainWindow& w)
{
    return ansiToUtf8(w.statusLabel.caption());
}

std::vector<std::string> numbers(ListControl& list)
{
    std::vector<std::string> result;
    for (int row = 0; row < list.rowCount(); ++row)
        result.push_back(list.cell(row, 0));
    return result;
}

std::vector<std::string> range(int from, int to)
{
    std::vector<std::string> result;
    // Inclusive on both ends: range(26, 35) gives ten strings.
    for (int n = from; n <= to; ++n)
        result.push_back(std::to_string(n));
    return result;
}

}  // namespace

class CatalogueWindowTest : public QObject {
    Q_OBJECT
private slots:
    void startUpFillsChannelAndCategoryLists();
    void channelPagingAsksForExactAddresses_data();
    void channelPagingAsksForExactAddresses();
    void soundPagingAsksForExactAddresses();
    void eachListPagesItsOwnList_data();
    void eachListPagesItsOwnList();
    void appendModeNumbersAcrossLoadsAndClears();
    void emptySelectionAndFailedFetches();
    void customAddressIsUsedAsTyped();
    void stalledLoadLeavesTheWindowWorking_data();
    void stalledLoadLeavesTheWindowWorking();
    void newerLoadSupersedesOlder();
    void namesShowAsAPersonReadsThem();
    void channelsLoadAgainAfterAFailedFirstLoad();
};

void CatalogueWindowTest::startUpFillsChannelAndCategoryLists()
{
    ProgramFixture f;
    QVERIFY(f.open());
    MainWindow& w = f.window();
    Catalogue& c = f.program().catalogue();
    const auto& channels = f.site().catalogue();

    QVERIFY(waitForLoads(c));
    QCOMPARE(w.channelList.rowCount(), int(channels.size()));
    QCOMPARE(utf8Cell(w.channelList, 0, 0), channels[0].name);
    QCOMPARE(utf8Cell(w.channelList, 0, 1), f.site().baseUrl() + channels[0].path);
    // Markup is removed from the name; a text over 60 characters keeps its last 60.
    QCOMPARE(utf8Cell(w.channelList, 1, 0), std::string("热门推荐"));
    const std::string longName = w.channelList.cell(3, 0);
    // The length is counted after converting to UTF-8, so it counts characters, not code page
    // bytes.
    QCOMPARE(QString::fromStdString(ansiToUtf8(longName)).size(), 60);
    QVERIFY(QString::fromStdString(channels[3].name).endsWith(QString::fromStdString(ansiToUtf8(longName))));

    const auto home = f.site().homeCategories();
    QCOMPARE(w.categoryList.rowCount(), rf::demo::DemoSite::kCategoriesPerPage);
    QCOMPARE(utf8Cell(w.categoryList, 0, 0), home[0]->name);
    // Category names can show before their addresses, so the address column is waited for
    // separately.
    QVERIFY(waitForAddresses(w.categoryList));
    QCOMPARE(utf8Cell(w.categoryList, 7, 1), f.site().baseUrl() + home[7]->path);
    QCOMPARE(statusText(w), std::string("等待任务"));

    // Both start-up requests ask for "/channel", which is also the category list's address, as the
    // check two lines down confirms.
    QCOMPARE(f.siteRequests(), (Log{"/channel", "/channel"}));
    QCOMPARE(c.categoryPosition.pageNumber, 1);
    QCOMPARE(ansiToUtf8(c.categoryPosition.listAddress), f.site().baseUrl() + "/channel");
    QCOMPARE(f.program().batch().currentRow, 0);
    QVERIFY(f.messages().empty());

    // From the start page the next page uses "?", the previous one always "&".
    QVERIFY(rf::test::waitForWorkers());
    // Waiting for workers first keeps a late start-up request out of the freshly cleared log.
    f.site().clearRequestLog();
    click(w.nextCategoryPageButton);
    QVERIFY(waitForLoads(c));
    click(w.prevCategoryPageButton);
    QVERIFY(waitForLoads(c));
    click(w.prevCategoryPageButton);
    // The second previous-page click is at page 1, so it sends no request and only shows the
    // message.
    QCOMPARE(f.siteRequests(), (Log{"/channel?EchoChannel_page=2", "/channel&EchoChannel_page=1"}));
    QCOMPARE(f.messages(), (Log{"信息：|没有上一页"}));
    QCOMPARE(c.categoryPosition.pageNumber, 1);
}

void CatalogueWindowTest::channelPagingAsksForExactAddresses_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<Log>("expected");
    QTest::addColumn<int>("page");
    QTest::addColumn<Log>("messages");
    // Channel 0 has two pages of categories, channel 1 one page; both are paged next, next,
    // previous. A page past the last lists nothing, so the list and its page stay.
    QTest::newRow("channel path") << 0
                                  << Log{"/channel/2&EchoChannel_page=1", "/channel/2?EchoChannel_page=2",
                                         "/channel/2?EchoChannel_page=3", "/channel/2&EchoChannel_page=1"}
                                  << 1 << Log{};
    // tag_id addresses always use "&". Channel 1's one page means both next clicks ask for page 2,
    // and each time it stays on 1; the previous click at page 1 only gives the message.
    QTest::newRow("tag_id address") << 1
                                    << Log{"/tags?tag_id=3&EchoChannel_page=1", "/tags?tag_id=3&EchoChannel_page=2",
                                           "/tags?tag_id=3&EchoChannel_page=2"}
                                    << 1 << Log{"信息：|没有上一页"};
}

void CatalogueWindowTest::channelPagingAsksForExactAddresses()
{
    QFETCH(int, channel);
    QFETCH(Log, expected);
    QFETCH(int, page);
    QFETCH(Log, messages);
    ProgramFixture f;
    QVERIFY(f.open());
    MainWindow& w = f.window();
    Catalogue& c = f.program().catalogue();
    Batch& batch = f.program().batch();
    QVERIFY(waitForLoads(c));
    // A non-zero row shows that opening a channel resets the queue's row to 0.
    batch.currentRow = 7;
    QVERIFY(rf::test::waitForWorkers());
    f.site().clearRequestLog();

    doubleClickRow(w.channelList, channel);
    QCOMPARE(batch.currentRow, 0);
    QCOMPARE(ansiToUtf8(c.categoryPosition.listAddress), f.site().baseUrl() + f.site().catalogue()[channel].path);
    QVERIFY(waitForLoads(c));
    const auto& categories = f.site().catalogue()[channel].categories;
    QCOMPARE(utf8Cell(w.categoryList, 0, 0), categories[0].name);
    batch.currentRow = 7;
    for (ButtonControl* button : {&w.nextCategoryPageButton, &w.nextCategoryPageButton, &w.prevCategoryPageButton}) {
        click(*button);
        QVERIFY(waitForLoads(c));
    }
    QCOMPARE(f.siteRequests(), expected);
    QCOMPARE(c.categoryPosition.pageNumber, page);
    QCOMPARE(f.messages(), messages);
    // The first row shown is the first category of the current page: index (page - 1) ×
    // kCategoriesPerPage.
    QCOMPARE(utf8Cell(w.categoryList, 0, 0), categories[(page - 1) * rf::demo::DemoSite::kCategoriesPerPage].name);
    QCOMPARE(batch.currentRow, 7);  // paging leaves the queue's row alone
}

void CatalogueWindowTest::soundPagingAsksForExactAddresses()
{
    ProgramFixture f;
    QVERIFY(f.open());
    MainWindow& w = f.window();
    Catalogue& c = f.program().catalogue();
    QVERIFY(waitForAddresses(w.categoryList));
    const auto home = f.site().homeCategories();
    Batch& batch = f.program().batch();
    // Opening a category must reset this row to 0.
    batch.currentRow = 4;
    QVERIFY(rf::test::waitForWorkers());
    f.site().clearRequestLog();

    doubleClickRow(w.categoryList, 0);
    QCOMPARE(batch.currentRow, 0);
    QVERIFY(waitForLoads(c));
    QCOMPARE(w.soundList.rowCount(), rf::demo::DemoSite::kSoundsPerPage);
    const auto& sound = home[0]->sounds[0];
    // Column 0 is the running number, 1 the name, 2 the address and 3 the download state.
    QCOMPARE(utf8Cell(w.soundList, 0, 0), std::string("1"));
    QCOMPARE(utf8Cell(w.soundList, 0, 1), sound.name);
    QCOMPARE(utf8Cell(w.soundList, 0, 2), f.site().baseUrl() + sound.href);
    QCOMPARE(utf8Cell(w.soundList, 0, 3), std::string("等待下载"));

    click(w.nextSoundPageButton);
    QVERIFY(waitForLoads(c));
    QCOMPARE(numbers(w.soundList), range(1, 10));  // replace mode numbers from 1 again
    // An href over 60 characters gives siteBase and its last 60 characters.
    const auto& longHref = home[0]->sounds[13];
    QVERIFY(longHref.href.size() > 60);
    // Sound 13 is on page 2, so it shows at row 13 − 10 = 3.
    QCOMPARE(utf8Cell(w.soundList, 3, 2), f.site().baseUrl() + longHref.href.substr(longHref.href.size() - 60));
    // Names that matter to file names are shown as the site gives them.
    QCOMPARE(utf8Cell(w.soundList, 1, 1), std::string("../铃声/../夜曲"));
    click(w.prevSoundPageButton);
    QVERIFY(waitForLoads(c));
    click(w.prevSoundPageButton);
    const std::string base = home[0]->path;
    QCOMPARE(f.siteRequests(),
             (Log{base + "?EchoSound_page=1", base + "?EchoSound_page=2", base + "?EchoSound_page=1"}));
    QCOMPARE(f.messages(), (Log{"信息：|没有上一页"}));
    QCOMPARE(c.soundPosition.pageNumber, 1);
}

void CatalogueWindowTest::eachListPagesItsOwnList_data()
{
    // Steps: "C+"/"C-" page the categories forwards/back, "S+"/"S-" the sounds.
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("categories, then sounds") << QStringList{"C+", "C+", "C-", "C-", "S+", "S+", "S+", "S-", "S-", "S-"};
    QTest::newRow("sounds, then categories") << QStringList{"S+", "S+", "S+", "S-", "C+", "C+", "C-", "C-"};
    QTest::newRow("in turn") << QStringList{"C+", "S+", "C-", "S+", "C+", "S-", "S-", "C-", "S+", "C+"};
    QTest::newRow("back first") << QStringList{"C-", "S-", "S+", "C+", "S-", "C-"};
}

// After a channel and one of its categories are opened, the category buttons page the channel
// and the sound buttons the category, whatever the order; a step past either end leaves the
// list as it was.
void CatalogueWindowTest::eachListPagesItsOwnList()
{
    QFETCH(QStringList, steps);
    ProgramFixture f;
    QVERIFY(f.open());
    MainWindow& w = f.window();
    Catalogue& c = f.program().catalogue();
    QVERIFY(waitForLoads(c));
    const rf::demo::DemoChannel& channel = f.site().catalogue()[0];  // two pages of categories
    const rf::demo::DemoCategory& category = channel.categories[0];  // three pages of sounds
    const int categoryPages = 2;
    const int soundPages = 3;
    // Checks that the demo catalogue has the page counts these steps assume.
    QCOMPARE(int(channel.categories.size() + 7) / rf::demo::DemoSite::kCategoriesPerPage, categoryPages);
    QCOMPARE(int(category.sounds.size() + 9) / rf::demo::DemoSite::kSoundsPerPage, soundPages);

    doubleClickRow(w.channelList, 0);
    QVERIFY(waitForAddresses(w.categoryList));
    doubleClickRow(w.categoryList, 0);
    QVERIFY(waitForLoads(c));
    QVERIFY(rf::test::waitForWorkers());
    f.site().clearRequestLog();

    int categoryPage = 1;
    int soundPage = 1;
    for (const QString& step : steps) {
        const bool categories = step.startsWith('C');
        const bool forwards = step.endsWith('+');
        int& page = categories ? categoryPage : soundPage;
        const int last = categories ? categoryPages : soundPages;
        const std::string address = categories ? channel.path : category.path;
        // The channel path is plain, so the next category page starts with "?" and the previous
        // one with "&". Sound pages always use "?".
        const std::string parameter =
            categories ? (forwards ? "?EchoChannel_page=" : "&EchoChannel_page=") : "?EchoSound_page=";
        Log asked;
        Log said;
        std::string status = "等待任务";
        // At page 1, a backward step sends no request and only the message. The status text is
        // read before the click, because that step must not change it.
        if (!forwards && page == 1) {
            said.push_back("信息：|没有上一页");
            status = statusText(w);
        } else {
            const int target = forwards ? page + 1 : page - 1;
            asked.push_back(address + parameter + std::to_string(target));
            // A forward step past the last page still asks the site, but the page number stays and
            // the status text reports the end of the list.
            if (target <= last)
                page = target;
            else
                status = "已是最后一页";
        }
        f.site().clearRequestLog();
        f.messages().clear();
        click(categories ? (forwards ? w.nextCategoryPageButton : w.prevCategoryPageButton)
                         : (forwards ? w.nextSoundPageButton : w.prevSoundPageButton));
        QVERIFY(waitForLoads(c));
        // Waiting for workers makes the request log complete before it is compared.
        QVERIFY(rf::test::waitForWorkers());
        const QByteArray where = step.toUtf8();
        QVERIFY2(f.siteRequests() == asked, where.constData());
        QVERIFY2(f.messages() == said, where.constData());
        QVERIFY2(statusText(w) == status, where.constData());
        // Each list shows its own page, whichever list moved.
        const int firstCategory = (categoryPage - 1) * rf::demo::DemoSite::kCategoriesPerPage;
        const int categoryRows =
            std::min<int>(rf::demo::DemoSite::kCategoriesPerPage, int(channel.categories.size()) - firstCategory);
        QCOMPARE(w.categoryList.rowCount(), categoryRows);
        QCOMPARE(utf8Cell(w.categoryList, 0, 0), channel.categories[firstCategory].name);
        QCOMPARE(utf8Cell(w.categoryList, 0, 1), f.site().baseUrl() + channel.categories[firstCategory].path);
        const int firstSound = (soundPage - 1) * rf::demo::DemoSite::kSoundsPerPage;
        const int soundRows =
            std::min<int>(rf::demo::DemoSite::kSoundsPerPage, int(category.sounds.size()) - firstSound);
        QCOMPARE(w.soundList.rowCount(), soundRows);
        QCOMPARE(utf8Cell(w.soundList, 0, 1), category.sounds[firstSound].name);
        QCOMPARE(c.categoryPosition.pageNumber, categoryPage);
        QCOMPARE(c.soundPosition.pageNumber, soundPage);
    }
}

void CatalogueWindowTest::appendModeNumbersAcrossLoadsAndClears()
{
    ProgramFixture f;
    QVERIFY(f.open());
    MainWindow& w = f.window();
    Catalogue& c = f.program().catalogue();
    // 25 sounds: three loads of 10 + 10 + 5 rows are numbered 1 to 25 in append mode.
    const std::string category = f.site().baseUrl() + f.site().homeCategories()[0]->path;  // 25 sounds

    w.appendCheck.setChecked(true);
    w.customCategoryEdit.setText(category);
    for (ButtonControl* button : {&w.fetchSoundsButton, &w.nextSoundPageButton, &w.nextSoundPageButton}) {
        click(*button);
        QVERIFY(waitForLoads(c));
    }
    QCOMPARE(numbers(w.soundList), range(1, 25));
    QCOMPARE(c.nextRowNumber, 26);

    // Rows removed as the menu removes them keep the count going.
    w.soundList.deleteAll();
    // Calling the handler directly fetches page 1 again. In append mode, numbering resumes at 26
    // even though every row was deleted.
    onFetchSoundsClicked(c);
    QVERIFY(waitForLoads(c));
    QCOMPARE(numbers(w.soundList), range(26, 35));

    w.appendCheck.setChecked(false);
    onFetchSoundsClicked(c);
    QVERIFY(waitForLoads(c));
    // With append off, the list is replaced and numbering restarts at 1.
    QCOMPARE(numbers(w.soundList), range(1, 10));
}

void CatalogueWindowTest::emptySelectionAndFailedFetches()
{
    ProgramFixture f;
    QVERIFY(f.open());
    MainWindow& w = f.window();
    QVERIFY(waitForAddresses(w.categoryList));
    Catalogue& c = f.program().catalogue();
    Batch& batch = f.program().batch();

    // A category without an address yet: listAddress emptied, nothing fetched.
    onFetchSoundsClicked(c);
    QVERIFY(waitForLoads(c));
    QCOMPARE(w.soundList.rowCount(), 10);
    // Blanks row 2's address so the double-click below finds no address to load.
    w.categoryList.setCell(2, 1, "");
    QVERIFY(rf::test::waitForWorkers());
    f.site().clearRequestLog();
    // These non-default values show that the double-click resets both the page and the queue row.
    c.soundPosition.pageNumber = 3;
    batch.currentRow = 2;
    doubleClickRow(w.categoryList, 2);
    QVERIFY(c.soundPosition.listAddress.empty());
    QCOMPARE(c.soundPosition.pageNumber, 1);
    QCOMPARE(batch.currentRow, 0);
    QVERIFY(!loading(c));
    QCOMPARE(w.soundList.rowCount(), 10);

    // A click on the empty space below the rows leaves no channel selected: listAddress
    // emptied, the category list left as it was ...
    QVERIFY(waitForLoads(c));
    // A single click on row 0 first gives a selection, so the click below the rows visibly changes
    // it to -1.
    QTest::mouseClick(w.channelList.widget()->viewport(), Qt::LeftButton, {}, rowPoint(w.channelList, 0));
    QCOMPARE(w.channelList.selection(), 0);
    c.categoryPosition.pageNumber = 3;
    doubleClickRow(w.channelList, -1);
    QCOMPARE(w.channelList.selection(), -1);
    QVERIFY(c.categoryPosition.listAddress.empty());
    QCOMPARE(c.categoryPosition.pageNumber, 1);
    QCOMPARE(w.categoryList.rowCount(), rf::demo::DemoSite::kCategoriesPerPage);
    QVERIFY(f.siteRequests().empty());
    // ... and the next page asks for a bare parameter, which fails: the list keeps its rows,
    // the label says why, and paging goes on from the page still shown.
    click(w.nextCategoryPageButton);
    QCOMPARE(statusText(w), std::string("正在载入分类列表…"));
    QVERIFY(waitForLoads(c));
    QCOMPARE(w.categoryList.rowCount(), rf::demo::DemoSite::kCategoriesPerPage);
    // The cleared list address makes the next page a bare parameter, which fails as an invalid
    // address. The rows and page 1 stay.
    QCOMPARE(statusText(w), std::string("分类列表载入失败：地址无效"));
    QCOMPARE(c.categoryPosition.pageNumber, 1);

    // A failed sound fetch leaves the list as it was, in either mode, and says why.
    w.customCategoryEdit.setText(f.site().baseUrl() + f.site().homeCategories()[0]->path);
    onFetchSoundsClicked(c);
    QVERIFY(waitForLoads(c));
    QCOMPARE(statusText(w), std::string("等待任务"));
    for (bool append : {true, false}) {
        w.appendCheck.setChecked(append);
        // Port 1 has nothing listening, so the fetch is refused. The status text shows the same
        // failure in both modes.
        w.customCategoryEdit.setText("http://127.0.0.1:1/refused");
        onFetchSoundsClicked(c);
        QVERIFY(waitForLoads(c));
        QCOMPARE(w.soundList.rowCount(), 10);
        QCOMPARE(statusText(w), std::string("铃声列表载入失败：无法连接"));
    }
    // A page past the last one lists nothing: the list and its page stay, and the label says so.
    w.customCategoryEdit.setText(f.site().baseUrl() + f.site().homeCategories()[0]->path);
    onFetchSoundsClicked(c);
    QVERIFY(waitForLoads(c));
    // The category has 25 sounds, three pages, so the next click asks for page 9, which lists
    // nothing.
    c.soundPosition.pageNumber = 8;
    click(w.nextSoundPageButton);
    QVERIFY(waitForLoads(c));
    QCOMPARE(w.soundList.rowCount(), 10);
    QCOMPARE(c.soundPosition.pageNumber, 8);
    QCOMPARE(statusText(w), std::string("已是最后一页"));
    // A typed address whose first page lists nothing empties the list, as opening always did.
    rf::test::RawHttpServer bare([](const rf::test::RawRequest&) {
        // A 200 answer without any sound links.
        return rf::test::rawResponse("200 OK", {"Content-Type: text/html; charset=utf-8"}, "<p>维护中</p>");
    });
    QVERIFY(bare.listening());
    w.customCategoryEdit.setText(bare.baseUrl() + "/empty");
    onFetchSoundsClicked(c);
    QVERIFY(waitForLoads(c));
    QCOMPARE(w.soundList.rowCount(), 0);
    QCOMPARE(statusText(w), std::string("本页没有铃声"));
    QVERIFY(f.messages().empty());
}

void CatalogueWindowTest::customAddressIsUsedAsTyped()
{
    ProgramFixture f;
    QVERIFY(f.open());
    MainWindow& w = f.window();
    Catalogue& c = f.program().catalogue();
    // The custom field starts out at the site's "/channel/1".
    QCOMPARE(ansiToUtf8(w.customCategoryEdit.text()), f.site().baseUrl() + "/channel/1");
    // A server that keeps the request line as it arrived (the demo site refuses a second "?").
    rf::test::RawHttpServer raw([](const rf::test::RawRequest&) {
        return rf::test::rawResponse("200 OK", {"Content-Type: text/html; charset=utf-8"},
                                     "<a title=\"x\" href=\"/sound/1\">");
    });
    QVERIFY(raw.listening());
    w.customCategoryEdit.setText(raw.baseUrl() + "/tags?tag_id=3");
    click(w.fetchSoundsButton);
    QVERIFY(waitForLoads(c));
    QCOMPARE(raw.requests().size(), size_t(1));
    // The request line must show the typed query kept as is, with "?EchoSound_page=1" appended
    // even though a "?" is already there.
    QVERIFY(raw.requests()[0].head.rfind("GET /tags?tag_id=3?EchoSound_page=1 HTTP/1.1\r\n", 0) == 0);
    // The relative href is joined to the configured site base, not to the server that served the
    // page.
    QCOMPARE(w.soundList.cell(0, 2), f.site().baseUrl() + "/sound/1");  // joined to siteBase

    w.customCategoryEdit.setText("");
    click(w.fetchSoundsButton);
    // An empty address fetches nothing and clears the list address, and the one row already shown
    // stays.
    QVERIFY(c.soundPosition.listAddress.empty());
    QVERIFY(!loading(c));
    QCOMPARE(raw.requests().size(), size_t(1));
    QCOMPARE(w.soundList.rowCount(), 1);
}

void CatalogueWindowTest::stalledLoadLeavesTheWindowWorking_data()
{
    QTest::addColumn<int>("stallMs");
    QTest::addColumn<int>("limitMs");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("said");
    // A 1.5 s stall under a 30 s limit loads a full page of 10. A 20 s stall over a 1 s limit
    // times out, and the three old rows stay.
    QTest::newRow("the stall ends") << 1500 << 30000 << 10 << "等待任务";
    QTest::newRow("the stall outlasts the bound") << 20000 << 1000 << 3 << "铃声列表载入失败：响应超时";
}

void CatalogueWindowTest::stalledLoadLeavesTheWindowWorking()
{
    QFETCH(int, stallMs);
    QFETCH(int, limitMs);
    QFETCH(int, rows);
    QFETCH(QString, said);
    ProgramFixture f;
    QVERIFY(f.open());
    MainWindow& w = f.window();
    Catalogue& c = f.program().catalogue();
    QVERIFY(waitForLoads(c));
    // Three "old" rows mark the list, so a failed load can be seen to leave it untouched.
    for (int row = 0; row < 3; ++row)
        w.soundList.setCell(w.soundList.appendRow(), 1, "old");
    f.site().setCatalogueStallMs(stallMs);
    // The limit is set before the click, so this fetch runs under it.
    c.fetchLimits.totalTimeoutMs = limitMs;

    click(w.fetchSoundsButton);
    QVERIFY(c.soundFetch.pending());
    QCOMPARE(statusText(w), std::string("正在载入铃声列表…"));
    // While the site keeps the page back, clicks and queued calls are handled.
    bool queuedCallRan = false;
    // A zero-delay call runs only if the event loop is free while the fetch waits on the site.
    QTimer::singleShot(0, &w, [&] { queuedCallRan = true; });
    QTRY_VERIFY(queuedCallRan);
    // The category list is on page 1, so this click answers at once with the message even while
    // the sound fetch is still pending.
    click(w.prevCategoryPageButton);
    QCOMPARE(f.messages(), (Log{"信息：|没有上一页"}));
    QVERIFY(c.soundFetch.pending());
    QCOMPARE(statusText(w), std::string("正在载入铃声列表…"));

    QVERIFY(waitForLoads(c));
    QCOMPARE(w.soundList.rowCount(), rows);
    QCOMPARE(statusText(w), said.toStdString());
    // Back to no stall, so later requests to this site are not held.
    f.site().setCatalogueStallMs(0);
}

void CatalogueWindowTest::newerLoadSupersedesOlder()
{
    ProgramFixture f;
    QVERIFY(f.open());
    MainWindow& w = f.window();
    Catalogue& c = f.program().catalogue();
    QVERIFY(waitForAddresses(w.categoryList));
    QVERIFY(waitForLoads(c));
    // The first category's page is held until the second category's page is shown.
    test::Gate gate;
    rf::test::LocalHttpServer held;
    held.server().Get("/held", [&gate](const httplib::Request&, httplib::Response& res) {
        gate.wait();
        res.set_content("<a title=\"旧的\" href=\"/sound/1\">", "text/html; charset=utf-8");
    });
    QVERIFY(held.start());
    // Row 0's address is pointed at the held server, so its fetch stays in flight until the gate
    // opens.
    w.categoryList.setCell(0, 1, held.baseUrl() + "/held");
    const auto& second = *f.site().homeCategories()[1];

    doubleClickRow(w.categoryList, 0);
    // Waits until the held request has reached the server, so the second fetch really starts while
    // the first one is open.
    QTRY_COMPARE(held.requests().size(), size_t(1));
    doubleClickRow(w.categoryList, 1);
    QTRY_COMPARE(w.soundList.rowCount(), rf::demo::DemoSite::kSoundsPerPage);
    QCOMPARE(utf8Cell(w.soundList, 0, 1), second.sounds[0].name);
    gate.release();
    QVERIFY(rf::test::waitForWorkers());
    // The older result is let through and delivered here; the list must still show the second
    // category.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(utf8Cell(w.soundList, 0, 1), second.sounds[0].name);
    QCOMPARE(w.soundList.rowCount(), rf::demo::DemoSite::kSoundsPerPage);
    QCOMPARE(ansiToUtf8(c.soundPosition.listAddress), f.site().baseUrl() + second.path);
}

void CatalogueWindowTest::namesShowAsAPersonReadsThem()
{
    rf::demo::DemoSiteOptions options;
    // With `trouble` set, the checks below expect the last channel's name with a decoded "&".
    options.trouble = true;
    ProgramFixture f(options);
    QVERIFY(f.open());
    MainWindow& w = f.window();
    Catalogue& c = f.program().catalogue();
    QVERIFY(waitForLoads(c));
    const auto& channels = f.site().catalogue();
    const int last = int(channels.size()) - 1;
    QCOMPARE(w.channelList.rowCount(), int(channels.size()));
    QCOMPARE(utf8Cell(w.channelList, last, 0), std::string("疑难 & 杂症"));
    QCOMPARE(utf8Cell(w.channelList, last, 1), f.site().baseUrl() + channels[last].path);

    doubleClickRow(w.channelList, last);
    QVERIFY(waitForLoads(c));
    QCOMPARE(w.categoryList.rowCount(), 1);
    QCOMPARE(utf8Cell(w.categoryList, 0, 0), std::string("疑难 & 杂症"));
    QVERIFY(waitForAddresses(w.categoryList));
    doubleClickRow(w.categoryList, 0);
    QVERIFY(waitForLoads(c));
    const auto& sounds = channels[last].categories[0].sounds;
    QCOMPARE(w.soundList.rowCount(), rf::demo::DemoSite::kSoundsPerPage);
    for (int row = 0; row < w.soundList.rowCount(); ++row) {
        QCOMPARE(utf8Cell(w.soundList, row, 1), sounds[row].name);
        QCOMPARE(utf8Cell(w.soundList, row, 2), f.site().baseUrl() + sounds[row].href);
    }
    // Confirms the data holds such a name, so the loop above compared a decoded entity and not
    // only plain names.
    QVERIFY(std::any_of(sounds.begin(), sounds.end(), [](const auto& s) { return s.name == "粗体 & 名字"; }));
}

void CatalogueWindowTest::channelsLoadAgainAfterAFailedFirstLoad()
{
    // The site is down when the program starts, and comes back later.
    std::atomic<bool> up{false};
    rf::test::LocalHttpServer site;
    site.server().Get("/channel", [&up](const httplib::Request&, httplib::Response& res) {
        if (!up) {
            res.status = 503;
            return;
        }
        res.set_content("<li class=\"\"><a href=\"/c/1\">一</a></li><li class=\"\"><a href=\"/c/2\">二</a></li>",
                        "text/html; charset=utf-8");
    });
    QVERIFY(site.start());
    rf::test::TempDir dir;
    // The global config points to the stub site and a temporary directory, so no real site or
    // settings file is touched.
    AppConfig& config = appConfig();
    config.siteBase = site.baseUrl();
    config.vendorBase = site.baseUrl();
    config.settingsPath = (dir.path() / "Data.ini").string();
    config.defaultSaveDir = utf8ToAnsi((dir.path() / "LS").string() + "/");
    Log messages;
    // Records each message box's text and answers OK, so no dialog blocks the test.
    setMessageBoxHandler([&](const std::string& text, const std::string&, MessageButtons) {
        messages.push_back(ansiToUtf8(text));
        return int(kAnswerOk);
    });
    auto program = std::make_unique<ProgramWindow>();
    // After this, the first channel load runs and fails on the 503 answer, as the status check
    // below shows.
    onWindowCreated(*program);
    MainWindow& w = program->window();
    Catalogue& c = program->catalogue();
    w.show();

    QVERIFY(waitForLoads(c));
    QCOMPARE(w.channelList.rowCount(), 0);
    QCOMPARE(statusText(w), std::string("频道列表载入失败：HTTP 503，双击频道列表重新载入"));
    up = true;
    // Double-clicking the empty space of the empty channel list loads the channels again.
    doubleClickRow(w.channelList, -1);
    QCOMPARE(statusText(w), std::string("正在载入频道列表…"));
    QVERIFY(waitForLoads(c));
    QCOMPARE(w.channelList.rowCount(), 2);
    QCOMPARE(utf8Cell(w.channelList, 1, 0), std::string("二"));
    QCOMPARE(utf8Cell(w.channelList, 1, 1), site.baseUrl() + "/c/2");
    QCOMPARE(statusText(w), std::string("等待任务"));
    QCOMPARE(ansiToUtf8(c.categoryPosition.listAddress), site.baseUrl() + "/channel");  // the reload moved no list
    QVERIFY(messages.empty());

    // Workers are waited for before the window is destroyed. The handler is then cleared, since it
    // holds a reference to `messages`, which ends with this function.
    QVERIFY(rf::test::waitForWorkers());
    program.reset();
    setMessageBoxHandler({});
}

// QTEST_MAIN creates a full widget application here, since the window under test is made of
// widgets.
QTEST_MAIN(CatalogueWindowTest)
#include "catalogue_window_test.moc"
