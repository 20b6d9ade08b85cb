// The catalogue's fetches and its link worker without the program's window: pages arrive on
// the window's thread, a newer load of a list wins, and the link worker writes only into
// the page it was started for. No browser views here, so it runs under TSan too.
#include <QtTest>

#include <QLabel>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/check_control.h"
#include "app/edit_control.h"
#include "app/label_control.h"
#include "app/list_control.h"
#include "app/report_list_widget.h"
#include "app/worker_thread.h"
#include "catalogue/catalogue.h"
#include "catalogue/category_list.h"
#include "catalogue/channel_list.h"
#include "support/local_http_server.h"
#include "support/worker_wait.h"
#include "web/codepage.h"

using namespace rf;

// Qt's libraries are not built for ThreadSanitizer, which then misreads their own locking
// (QtTest's watchdog thread, for one); reports with a frame inside them are left out.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libQt6Core.so.6\nrace:libQt6Gui.so.6\nrace:libQt6Widgets.so.6\nrace:libQt6Test.so.6\n";
}

namespace {

struct Lists {
    QWidget window;
    ListControl channelList;
    ListControl categoryList;
    ListControl soundList;
    CheckControl appendCheck;
    EditControl customCategoryEdit;
    LabelControl statusLabel;
    Lists()
    {
        channelList.attach(new ReportListWidget(&window), {{"c", 70, false}, {"a", 0, false}});
        categoryList.attach(new ReportListWidget(&window), {{"c", 70, false}, {"a", 0, false}});
        soundList.attach(new ReportListWidget(&window),
                         {{"n", 50, false}, {"s", 50, false}, {"a", 50, false}, {"d", 50, true}});
        statusLabel.attach(new QLabel(QStringLiteral("等待任务"), &window));
    }
};

std::string status(Lists& lists)
{
    return ansiToUtf8(lists.statusLabel.caption());
}

}  // namespace

class CatalogueWorkersTest : public QObject {
    Q_OBJECT
private slots:
    void channelListArrivesOnTheWindowThread_data();
    void channelListArrivesOnTheWindowThread();
    void newestCategoryPageWinsAndStaleLinksAreDropped();
    void everyWorkerJobRunsWithoutWaitingForAnother();
};

void CatalogueWorkersTest::channelListArrivesOnTheWindowThread_data()
{
    QTest::addColumn<QString>("site");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("said");
    QTest::newRow("page of 300 channels") << "" << 300 << "等待任务";
    QTest::newRow("failed fetch") << "/missing" << 1 << "频道列表载入失败：HTTP 404，双击频道列表重新载入";
    QTest::newRow("page without channels") << "/bare" << 1 << "频道列表载入失败：页面中没有频道，双击频道列表重新载入";
}

void CatalogueWorkersTest::channelListArrivesOnTheWindowThread()
{
    QFETCH(QString, site);
    QFETCH(int, rows);
    QFETCH(QString, said);
    rf::test::LocalHttpServer server;
    server.server().Get("/channel", [](const httplib::Request&, httplib::Response& res) {
        std::string page;
        for (int i = 0; i < 300; ++i)
            page += "<li class=\"\"><a href=\"/channel/" + std::to_string(i) + "\">频道" + std::to_string(i) +
                    "</a></li>\n";
        res.set_content(page, "text/html; charset=utf-8");
    });
    server.server().Get("/bare/channel", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body>维护中</body></html>", "text/html; charset=utf-8");
    });
    QVERIFY(server.start());
    Lists lists;
    const std::string base = server.baseUrl() + site.toStdString();
    Catalogue catalogue{lists.channelList,
                        lists.categoryList,
                        lists.soundList,
                        lists.appendCheck,
                        lists.customCategoryEdit,
                        lists.statusLabel,
                        base};
    const int kept = lists.channelList.appendRow();  // a failed load leaves what the list had
    lists.channelList.setCell(kept, 0, "old");

    loadChannelList(catalogue);
    QCOMPARE(status(lists), std::string("正在载入频道列表…"));
    QVERIFY(catalogue.channelFetch.pending());
    QTRY_VERIFY_WITH_TIMEOUT(!catalogue.channelFetch.pending(), 30000);
    QCOMPARE(lists.channelList.rowCount(), rows);
    QCOMPARE(status(lists), said.toStdString());
    if (rows == 300) {
        QCOMPARE(ansiToUtf8(lists.channelList.cell(299, 0)), std::string("频道299"));
        QCOMPARE(lists.channelList.cell(299, 1), base + "/channel/299");
    } else {
        QCOMPARE(lists.channelList.cell(0, 0), std::string("old"));
    }
    QVERIFY(test::waitForWorkers());
}

void CatalogueWorkersTest::newestCategoryPageWinsAndStaleLinksAreDropped()
{
    rf::test::LocalHttpServer server;
    server.server().Get("/cat", [&](const httplib::Request& req, httplib::Response& res) {
        // Five names and four links, tagged with the load they answer.
        const std::string tag = req.get_param_value("v");
        std::string page;
        for (int i = 1; i <= 5; ++i) {
            if (i < 5)
                page += "<a class=\"\" href=\"/c" + tag + "/" + std::to_string(i) + "\">";
            page += "<span class=\"channel-name\">名" + tag + "-" + std::to_string(i) + "</span>";
        }
        res.set_content(page, "text/html; charset=utf-8");
    });
    QVERIFY(server.start());
    Lists lists;
    Catalogue catalogue{lists.channelList,        lists.categoryList, lists.soundList, lists.appendCheck,
                        lists.customCategoryEdit, lists.statusLabel,  server.baseUrl()};

    // Loads in a row: only the last one reaches the list, whichever answers last.
    for (int round = 0; round < 20; ++round)
        loadCategoryPage(catalogue, server.baseUrl() + "/cat?v=" + std::to_string(round));
    QTRY_VERIFY_WITH_TIMEOUT(!catalogue.categoryFetch.pending(), 30000);
    QVERIFY(test::waitForWorkers());
    QCOMPARE(lists.categoryList.rowCount(), 5);
    QCOMPARE(ansiToUtf8(lists.categoryList.cell(0, 0)), std::string("名19-1"));
    QCOMPARE(lists.categoryList.cell(3, 1), server.baseUrl() + "/c19/4");
    QVERIFY(lists.categoryList.cell(4, 1).empty());
    QCOMPARE(*catalogue.categoryPagesShown, std::uint64_t(1));
    QCOMPARE(status(lists), std::string("等待任务"));

    // A worker of a page no longer shown writes nothing; one of the page shown skips missing rows.
    const PageUnits page = catalogue.categoryPageText;
    const std::string other = "<a class=\"\" href=\"/elsewhere\">";
    lists.categoryList.deleteRow(4);
    lists.categoryList.deleteRow(3);
    startWorker([&lists, base = server.baseUrl(), counter = catalogue.categoryPagesShown, other] {
        fillCategoryLinks(lists.categoryList, pageFromUtf8(other), base, counter, 0);
    });
    QVERIFY(test::waitForWorkers());
    QCOMPARE(lists.categoryList.cell(0, 1), server.baseUrl() + "/c19/1");
    lists.categoryList.setCell(2, 1, "");
    startWorker([&lists, page, base = server.baseUrl(), counter = catalogue.categoryPagesShown] {
        fillCategoryLinks(lists.categoryList, page, base, counter, 1);
    });
    QVERIFY(test::waitForWorkers());
    QCOMPARE(lists.categoryList.rowCount(), 3);
    QCOMPARE(lists.categoryList.cell(2, 1), server.baseUrl() + "/c19/3");
    QVERIFY(lists.categoryList.cell(3, 1).empty());
}

void CatalogueWorkersTest::everyWorkerJobRunsWithoutWaitingForAnother()
{
    // Rounds after the first find workers left idle by the one before.
    std::atomic<int> ran{0};
    for (int round = 1; round <= 3; ++round) {
        for (int job = 0; job < 10; ++job)
            startWorker([&ran] { ran.fetch_add(1); });
        QVERIFY(test::waitForWorkers());
        QCOMPARE(ran.load(), 10 * round);
    }
    // A job started while another runs is not queued behind it: the first ends only once the
    // second has run.
    std::atomic<bool> secondRan{false};
    std::atomic<bool> firstSawIt{false};
    startWorker([&secondRan, &firstSawIt] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!secondRan && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        firstSawIt = secondRan.load();
    });
    startWorker([&secondRan] { secondRan = true; });
    QVERIFY(test::waitForWorkers(30000));
    QVERIFY(firstSawIt);
}

QTEST_MAIN(CatalogueWorkersTest)
#include "catalogue_workers_test.moc"
