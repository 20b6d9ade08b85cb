// The channel worker and the category link worker write the lists from their own threads
// while the window's thread runs events; no browser views here, so it runs under TSan too.
#include <QtTest>

#include <atomic>

#include "app/app_state.h"
#include "app/check_control.h"
#include "app/edit_control.h"
#include "app/list_control.h"
#include "app/report_list_widget.h"
#include "app/worker_thread.h"
#include "catalogue/catalogue.h"
#include "catalogue/category_list.h"
#include "catalogue/channel_list.h"
#include "support/local_http_server.h"
#include "web/codepage.h"

using namespace rf;

// Qt's libraries are not built for ThreadSanitizer, which then misreads their own locking
// (QtTest's watchdog thread, for one); reports with a frame inside them are left out.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libQt6Core.so.6\nrace:libQt6Gui.so.6\nrace:libQt6Widgets.so.6\nrace:libQt6Test.so.6\n";
}

namespace {

bool waitForWorkers()
{
    QDeadlineTimer deadline(60000);
    while (liveWorkerCount() > 0 && !deadline.hasExpired())
        QTest::qWait(10);
    return liveWorkerCount() == 0;
}

struct Lists {
    QWidget window;
    ListControl channelList;
    ListControl categoryList;
    ListControl soundList;
    CheckControl appendCheck;
    EditControl customCategoryEdit;
    Lists()
    {
        channelList.attach(new ReportListWidget(&window), {{"c", 70, false}, {"a", 0, false}});
        categoryList.attach(new ReportListWidget(&window), {{"c", 70, false}, {"a", 0, false}});
        soundList.attach(new ReportListWidget(&window), {{"n", 50, false}, {"s", 50, false}, {"a", 50, false}, {"d", 50, true}});
    }
};

}  // namespace

class CatalogueWorkersTest : public QObject {
    Q_OBJECT
private slots:
    void channelWorkerFillsListFromItsThread_data();
    void channelWorkerFillsListFromItsThread();
    void linkWorkerFillsAddressesAndSkipsMissingRows();
};

void CatalogueWorkersTest::channelWorkerFillsListFromItsThread_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("rows");
    QTest::newRow("page of 300 channels") << "/channel" << 300;
    QTest::newRow("failed fetch") << "/missing" << 0;
}

void CatalogueWorkersTest::channelWorkerFillsListFromItsThread()
{
    QFETCH(QString, path);
    QFETCH(int, rows);
    rf::test::LocalHttpServer server;
    server.server().Get("/channel", [](const httplib::Request&, httplib::Response& res) {
        std::string page;
        for (int i = 0; i < 300; ++i)
            page += "<li class=\"\"><a href=\"/channel/" + std::to_string(i) + "\">频道" + std::to_string(i) + "</a></li>\n";
        res.set_content(page, "text/html; charset=utf-8");
    });
    QVERIFY(server.start());
    Lists lists;
    lists.channelList.appendRow();  // the worker starts by emptying the list
    const std::string base = server.baseUrl();
    const std::string site = path == "/channel" ? base : base + path.toStdString();

    startChannelListWorker(lists.channelList, site);
    // The window's thread keeps reading the list while the worker writes it.
    while (liveWorkerCount() > 0) {
        lists.channelList.cell(lists.channelList.rowCount() - 1, 0);
        QTest::qWait(1);
    }
    QVERIFY(waitForWorkers());
    QCOMPARE(lists.channelList.rowCount(), rows);
    if (rows > 0) {
        QCOMPARE(ansiToUtf8(lists.channelList.cell(299, 0)), std::string("频道299"));
        QCOMPARE(lists.channelList.cell(299, 1), base + "/channel/299");
    }
}

void CatalogueWorkersTest::linkWorkerFillsAddressesAndSkipsMissingRows()
{
    rf::test::LocalHttpServer server;
    std::atomic<int> version{0};
    server.server().Get("/cat", [&](const httplib::Request&, httplib::Response& res) {
        // Five names and four links; a second load gives other texts.
        const std::string tag = std::to_string(version.load());
        std::string page;
        for (int i = 1; i <= 5; ++i) {
            if (i < 5)
                page += "<a class=\"\" href=\"/c" + tag + "/" + std::to_string(i) + "\">";
            page += "<span class=\"channel-name\">名" + tag + std::to_string(i) + "</span>";
        }
        res.set_content(page, "text/html; charset=utf-8");
    });
    QVERIFY(server.start());
    Lists lists;
    resetAppState();
    AppState& state = appState();
    Catalogue catalogue{state, lists.channelList, lists.categoryList, lists.soundList, lists.appendCheck,
                        lists.customCategoryEdit, server.baseUrl()};

    // Several loads in a row: each replaces categoryPageText while earlier workers may still read theirs.
    for (int round = 0; round < 20; ++round) {
        version = round;
        loadCategoryPage(catalogue, server.baseUrl() + "/cat");
    }
    QVERIFY(waitForWorkers());
    // Earlier workers are not stopped and may finish last; a load on its own settles the list.
    loadCategoryPage(catalogue, server.baseUrl() + "/cat");
    QVERIFY(waitForWorkers());
    QCOMPARE(lists.categoryList.rowCount(), 5);
    QCOMPARE(ansiToUtf8(lists.categoryList.cell(0, 0)), std::string("名191"));
    QCOMPARE(lists.categoryList.cell(3, 1), server.baseUrl() + "/c19/4");
    QVERIFY(lists.categoryList.cell(4, 1).empty());
    QVERIFY(state.categoryPageText->rfind("<a class=\"\" href=\"/c19/1\">", 0) == 0);

    // A worker writing into a list with fewer rows skips the missing ones.
    auto page = std::make_shared<const std::string>(*state.categoryPageText);
    lists.categoryList.deleteRow(4);
    lists.categoryList.deleteRow(3);
    startWorker([&lists, page, base = server.baseUrl()] { fillCategoryLinks(lists.categoryList, page, base); });
    QVERIFY(waitForWorkers());
    QCOMPARE(lists.categoryList.rowCount(), 3);
    QCOMPARE(lists.categoryList.cell(2, 1), server.baseUrl() + "/c19/3");
    QVERIFY(lists.categoryList.cell(3, 1).empty());
}

QTEST_MAIN(CatalogueWorkersTest)
#include "catalogue_workers_test.moc"
