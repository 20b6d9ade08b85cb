// Fetches off the window's thread: results come back on the window's thread, a newer fetch
// through the same slot wins, and a slot that is gone receives nothing.
#include <QtTest>

#include <condition_variable>
#include <mutex>

#include "app/background_fetch.h"
#include "support/local_http_server.h"
#include "support/gate.h"
#include "support/worker_wait.h"
#include "web/codepage.h"

using namespace rf;

// Qt's and cpp-httplib's libraries are not built for ThreadSanitizer, which then misreads
// their own locking; reports with a frame inside them are left out.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libQt6Core.so.6\nrace:libQt6Test.so.6\nrace:libcpp-httplib.so\n";
}

namespace {

// Lets every worker end, then delivers what they posted.
bool settle()
{
    const bool ended = test::waitForWorkers();
    QCoreApplication::sendPostedEvents();
    return ended;
}

struct Delivery {
    std::string what;
    bool onWindowThread = false;
};

}  // namespace

class BackgroundFetchTest : public QObject {
    Q_OBJECT
private slots:
    void newerFetchWinsAndResultsArriveOnTheWindowThread();
    void slotGoneFirstReceivesNothing();
};

void BackgroundFetchTest::newerFetchWinsAndResultsArriveOnTheWindowThread()
{
    test::Gate gate;
    rf::test::LocalHttpServer server;
    server.server().Get("/held", [&gate](const httplib::Request&, httplib::Response& res) {
        gate.wait();
        res.set_content("held", "text/plain");
    });
    server.server().Get(R"(/page/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("page " + req.matches[1].str(), "text/plain");
    });
    QVERIFY(server.start());
    const std::string base = server.baseUrl();

    std::vector<Delivery> list;
    std::vector<Delivery> other;
    const auto record = [](std::vector<Delivery>& into) {
        return [&into](const PageFetch& page) {
            into.push_back({page.ok ? page.body : ansiToUtf8(page.error), QThread::currentThread() == qApp->thread()});
        };
    };
    FetchSlot listSlot;
    FetchSlot otherSlot;
    // The held fetch is started first and answers last; the newer one through the same slot wins.
    fetchInBackground(listSlot, base + "/held", record(list));
    fetchInBackground(listSlot, base + "/page/2", record(list));
    fetchInBackground(otherSlot, base + "/page/404x", record(other));
    QVERIFY(listSlot.pending());
    QTRY_COMPARE(list.size(), size_t(1));
    QVERIFY(!listSlot.pending());
    gate.release();
    QVERIFY(settle());
    QCOMPARE(list.size(), size_t(1));
    QCOMPARE(list[0].what, std::string("page 2"));
    QVERIFY(list[0].onWindowThread);
    // Another slot is not superseded; a failure arrives with its reason.
    QCOMPARE(other.size(), size_t(1));
    QCOMPARE(other[0].what, std::string("HTTP 404"));

    // A cancelled fetch delivers nothing.
    fetchInBackground(listSlot, base + "/page/3", record(list));
    listSlot.cancel();
    QVERIFY(settle());
    QCOMPARE(list.size(), size_t(1));
}

void BackgroundFetchTest::slotGoneFirstReceivesNothing()
{
    test::Gate gate;
    rf::test::LocalHttpServer server;
    server.server().Get("/held", [&gate](const httplib::Request&, httplib::Response& res) {
        gate.wait();
        res.set_content("held", "text/plain");
    });
    QVERIFY(server.start());
    int delivered = 0;
    auto slot = std::make_unique<FetchSlot>();
    fetchInBackground(*slot, server.baseUrl() + "/held", [&delivered](const PageFetch&) { ++delivered; });
    QTRY_COMPARE(server.requests().size(), size_t(1));
    slot.reset();
    gate.release();
    QVERIFY(settle());
    QCOMPARE(delivered, 0);
}

QTEST_GUILESS_MAIN(BackgroundFetchTest)
#include "background_fetch_test.moc"
