// The catalogue in the real window against the demo site: what the lists show and exactly
// which addresses the site is asked for.
#include <QtTest>

#include "app/app_state.h"
#include "app/list_control.h"
#include "app/main_window.h"
#include <QPushButton>
#include "main/program_window.h"
#include "app/report_list_widget.h"
#include "app/qt_text.h"
#include "app/program_fixture.h"
#include "support/raw_http_server.h"
#include "catalogue/category_list.h"
#include "catalogue/sound_list.h"
#include "web/codepage.h"

using namespace rf;
using rf::test::ProgramFixture;

namespace {

using Log = std::vector<std::string>;

std::string utf8Cell(ListControl& list, int row, int column)
{
    return ansiToUtf8(list.cell(row, column));
}

QPoint rowPoint(ListControl& list, int row)
{
    ReportListWidget* widget = list.widget();
    if (row >= 0)
        return widget->visualItemRect(widget->topLevelItem(row)).center();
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
    void appendModeNumbersAcrossLoadsAndClears();
    void emptySelectionAndFailedFetches();
    void customAddressIsUsedAsTyped();
};

void CatalogueWindowTest::startUpFillsChannelAndCategoryLists()
{
    ProgramFixture f;
    QVERIFY(f.open());
    MainWindow& w = f.window();
    const auto& channels = f.site().catalogue();

    QTRY_COMPARE_WITH_TIMEOUT(w.channelList.rowCount(), int(channels.size()), 60000);
    QCOMPARE(utf8Cell(w.channelList, 0, 0), channels[0].name);
    QCOMPARE(utf8Cell(w.channelList, 0, 1), f.site().baseUrl() + channels[0].path);
    // Markup stays in the name; a text over 60 characters keeps its last 60.
    QCOMPARE(utf8Cell(w.channelList, 1, 0), std::string("<b>热门</b>推荐"));
    const std::string longName = w.channelList.cell(3, 0);
    QCOMPARE(QString::fromStdString(ansiToUtf8(longName)).size(), 60);
    QVERIFY(QString::fromStdString(channels[3].name).endsWith(QString::fromStdString(ansiToUtf8(longName))));

    const auto home = f.site().homeCategories();
    QCOMPARE(w.categoryList.rowCount(), rf::demo::DemoSite::kCategoriesPerPage);
    QCOMPARE(utf8Cell(w.categoryList, 0, 0), home[0]->name);
    QVERIFY(waitForAddresses(w.categoryList));
    QCOMPARE(utf8Cell(w.categoryList, 7, 1), f.site().baseUrl() + home[7]->path);

    QCOMPARE(f.siteRequests(), (Log{"/channel", "/channel"}));
    AppState& s = appState();
    QCOMPARE(s.pageNumber, 1);
    QCOMPARE(ansiToUtf8(s.listAddress), f.site().baseUrl() + "/channel");
    QCOMPARE(s.currentRow.load(), 0);
    QVERIFY(f.messages().empty());

    // From the start page the next page uses "?", the previous one always "&".
    QVERIFY(rf::test::waitForWorkers());
    f.site().clearRequestLog();
    click(w.nextCategoryPageButton);
    click(w.prevCategoryPageButton);
    click(w.prevCategoryPageButton);
    QCOMPARE(f.siteRequests(), (Log{"/channel?EchoChannel_page=2", "/channel&EchoChannel_page=1"}));
    QCOMPARE(f.messages(), (Log{"信息：|没有上一页"}));
    QCOMPARE(s.pageNumber, 1);
}

void CatalogueWindowTest::channelPagingAsksForExactAddresses_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<Log>("expected");
    QTest::newRow("channel path") << 0
                                  << Log{"/channel/2&EchoChannel_page=1", "/channel/2?EchoChannel_page=2",
                                         "/channel/2?EchoChannel_page=3", "/channel/2&EchoChannel_page=2"};
    QTest::newRow("tag_id address") << 1
                                    << Log{"/tags?tag_id=3&EchoChannel_page=1", "/tags?tag_id=3&EchoChannel_page=2",
                                           "/tags?tag_id=3&EchoChannel_page=3", "/tags?tag_id=3&EchoChannel_page=2"};
}

void CatalogueWindowTest::channelPagingAsksForExactAddresses()
{
    QFETCH(int, channel);
    QFETCH(Log, expected);
    ProgramFixture f;
    QVERIFY(f.open());
    MainWindow& w = f.window();
    QTRY_VERIFY_WITH_TIMEOUT(w.channelList.rowCount() > channel, 60000);
    AppState& s = appState();
    s.currentRow = 7;
    QVERIFY(rf::test::waitForWorkers());
    f.site().clearRequestLog();

    doubleClickRow(w.channelList, channel);
    QCOMPARE(s.currentRow.load(), 0);
    QCOMPARE(ansiToUtf8(s.listAddress), f.site().baseUrl() + f.site().catalogue()[channel].path);
    QCOMPARE(utf8Cell(w.categoryList, 0, 0), f.site().catalogue()[channel].categories[0].name);
    s.currentRow = 7;
    click(w.nextCategoryPageButton);
    click(w.nextCategoryPageButton);
    click(w.prevCategoryPageButton);
    QCOMPARE(f.siteRequests(), expected);
    QCOMPARE(s.pageNumber, 2);
    QCOMPARE(s.currentRow.load(), 7);  // paging leaves the queue's row alone
}

void CatalogueWindowTest::soundPagingAsksForExactAddresses()
{
    ProgramFixture f;
    QVERIFY(f.open());
    MainWindow& w = f.window();
    QVERIFY(waitForAddresses(w.categoryList));
    const auto home = f.site().homeCategories();
    AppState& s = appState();
    s.currentRow = 4;
    QVERIFY(rf::test::waitForWorkers());
    f.site().clearRequestLog();

    doubleClickRow(w.categoryList, 0);
    QCOMPARE(s.currentRow.load(), 0);
    QCOMPARE(w.soundList.rowCount(), rf::demo::DemoSite::kSoundsPerPage);
    const auto& sound = home[0]->sounds[0];
    QCOMPARE(utf8Cell(w.soundList, 0, 0), std::string("1"));
    QCOMPARE(utf8Cell(w.soundList, 0, 1), sound.name);
    QCOMPARE(utf8Cell(w.soundList, 0, 2), f.site().baseUrl() + sound.href);
    QCOMPARE(utf8Cell(w.soundList, 0, 3), std::string("等待下载"));

    click(w.nextSoundPageButton);
    QCOMPARE(numbers(w.soundList), range(1, 10));  // replace mode numbers from 1 again
    // An href over 60 characters gives siteBase and its last 60 characters.
    const auto& longHref = home[0]->sounds[13];
    QVERIFY(longHref.href.size() > 60);
    QCOMPARE(utf8Cell(w.soundList, 3, 2), f.site().baseUrl() + longHref.href.substr(longHref.href.size() - 60));
    click(w.prevSoundPageButton);
    click(w.prevSoundPageButton);
    const std::string base = home[0]->path;
    QCOMPARE(f.siteRequests(), (Log{base + "?EchoSound_page=1", base + "?EchoSound_page=2", base + "?EchoSound_page=1"}));
    QCOMPARE(f.messages(), (Log{"信息：|没有上一页"}));
    QCOMPARE(s.pageNumber, 1);
}

void CatalogueWindowTest::appendModeNumbersAcrossLoadsAndClears()
{
    ProgramFixture f;
    QVERIFY(f.open());
    MainWindow& w = f.window();
    Catalogue& c = f.program().catalogue();
    const std::string category = f.site().baseUrl() + f.site().homeCategories()[0]->path;  // 25 sounds

    w.appendCheck.setChecked(true);
    w.customCategoryEdit.setText(category);
    click(w.fetchSoundsButton);
    click(w.nextSoundPageButton);
    click(w.nextSoundPageButton);
    QCOMPARE(numbers(w.soundList), range(1, 25));
    QCOMPARE(appState().nextRowNumber, 26);

    // Rows removed as the menu removes them keep the count going.
    w.soundList.deleteAll();
    onFetchSoundsClicked(c);
    QCOMPARE(numbers(w.soundList), range(26, 35));

    w.appendCheck.setChecked(false);
    onFetchSoundsClicked(c);
    QCOMPARE(numbers(w.soundList), range(1, 10));
}

void CatalogueWindowTest::emptySelectionAndFailedFetches()
{
    ProgramFixture f;
    QVERIFY(f.open());
    MainWindow& w = f.window();
    QVERIFY(waitForAddresses(w.categoryList));
    AppState& s = appState();
    Catalogue& c = f.program().catalogue();

    // A category without an address yet: listAddress emptied, nothing fetched.
    onFetchSoundsClicked(c);
    QCOMPARE(w.soundList.rowCount(), 10);
    w.categoryList.setCell(2, 1, "");
    QVERIFY(rf::test::waitForWorkers());
    f.site().clearRequestLog();
    s.pageNumber = 3;
    s.currentRow = 2;
    doubleClickRow(w.categoryList, 2);
    QVERIFY(s.listAddress.empty());
    QCOMPARE(s.pageNumber, 1);
    QCOMPARE(s.currentRow.load(), 0);
    QCOMPARE(w.soundList.rowCount(), 10);

    // A click on the empty space below the rows leaves no channel selected: listAddress
    // emptied, the category list left as it was ...
    QTRY_VERIFY_WITH_TIMEOUT(w.channelList.rowCount() > 0, 60000);
    QTest::mouseClick(w.channelList.widget()->viewport(), Qt::LeftButton, {}, rowPoint(w.channelList, 0));
    QCOMPARE(w.channelList.selection(), 0);
    s.pageNumber = 3;
    doubleClickRow(w.channelList, -1);
    QCOMPARE(w.channelList.selection(), -1);
    QVERIFY(s.listAddress.empty());
    QCOMPARE(s.pageNumber, 1);
    QCOMPARE(w.categoryList.rowCount(), rf::demo::DemoSite::kCategoriesPerPage);
    QVERIFY(f.siteRequests().empty());
    // ... and the next page asks for a bare parameter, which fails and clears the list.
    click(w.nextCategoryPageButton);
    QCOMPARE(w.categoryList.rowCount(), 0);
    QVERIFY(appState().categoryPageText->empty());

    // A failed sound fetch empties the list in replace mode and leaves it in append mode.
    QTRY_VERIFY_WITH_TIMEOUT(w.channelList.rowCount() > 0, 60000);
    w.customCategoryEdit.setText(f.site().baseUrl() + f.site().homeCategories()[0]->path);
    onFetchSoundsClicked(c);
    w.appendCheck.setChecked(true);
    w.customCategoryEdit.setText("http://127.0.0.1:1/refused");
    onFetchSoundsClicked(c);
    QCOMPARE(w.soundList.rowCount(), 10);
    w.appendCheck.setChecked(false);
    onFetchSoundsClicked(c);
    QCOMPARE(w.soundList.rowCount(), 0);
    QVERIFY(f.messages().empty());
}

void CatalogueWindowTest::customAddressIsUsedAsTyped()
{
    ProgramFixture f;
    QVERIFY(f.open());
    MainWindow& w = f.window();
    QCOMPARE(ansiToUtf8(w.customCategoryEdit.text()), f.site().baseUrl() + "/channel/1");
    // A server that keeps the request line as it arrived (the demo site refuses a second "?").
    rf::test::RawHttpServer raw([](const rf::test::RawRequest&) {
        return rf::test::rawResponse("200 OK", {"Content-Type: text/html; charset=utf-8"},
                                     "<a title=\"x\" href=\"/sound/1\">");
    });
    QVERIFY(raw.listening());
    w.customCategoryEdit.setText(raw.baseUrl() + "/tags?tag_id=3");
    click(w.fetchSoundsButton);
    QCOMPARE(raw.requests().size(), size_t(1));
    QVERIFY(raw.requests()[0].head.rfind("GET /tags?tag_id=3?EchoSound_page=1 HTTP/1.1\r\n", 0) == 0);
    QCOMPARE(w.soundList.cell(0, 2), f.site().baseUrl() + "/sound/1");  // joined to siteBase

    w.customCategoryEdit.setText("");
    click(w.fetchSoundsButton);
    QVERIFY(appState().listAddress.empty());
    QCOMPARE(raw.requests().size(), size_t(1));
    QCOMPARE(w.soundList.rowCount(), 1);
}

QTEST_MAIN(CatalogueWindowTest)
#include "catalogue_window_test.moc"
