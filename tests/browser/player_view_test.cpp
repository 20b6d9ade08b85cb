/*
 * Checks PlayerView, a browser view that turns a player address such as
 * ".../p.swf?file=...&autoStart=...&songVolume=...&backColor=..." into a page with an audio
 * element. Each case navigates a fresh view and waits for loadFinished. It then reads the
 * element's state back with a bridge script and compares the source, autoplay, volume and
 * background with the address's parameters. One test loads a real player address from the demo
 * site and waits until the sound actually plays. Another loads a non-player address and checks the
 * view keeps it unchanged. isFlashPlayerAddress is checked both ways.
 */
#include <QSignalSpy>
#include <QtTest>

#include "browser/page_bridge.h"
#include "browser/player_page.h"
#include "browser/player_view.h"
#include "demo_site.h"

using namespace rf;

namespace {

bool navigateAndWait(PlayerView* view, const std::string& address)
{
    QSignalSpy spy(view, &QWebEngineView::loadFinished);
    view->navigate(address);
    // True only if loadFinished arrives within 30 s and its ok argument is true. A failed load
    // counts as a failure, not as done.
    return spy.wait(30000) && spy.first().first().toBool();
}

QVariantMap audioState(PlayerView* view)
{
    // Has a 5 s limit. src is read with getAttribute, so it is the raw attribute text, not a
    // resolved URL; that is why "x.mp3" compares as given. back comes from the computed style, so
    // it is in "rgb(r, g, b)" form.
    return runBridgeScript(view->page(),
                           QStringLiteral("var a = document.querySelector('audio');"
                                          "if (!a) return {found: false};"
                                          "return {found: true, src: a.getAttribute('src') || '',"
                                          " autoplay: a.autoplay, volume: a.volume, paused: a.paused,"
                                          " time: a.currentTime, error: a.error ? a.error.code : 0,"
                                          " back: getComputedStyle(document.body).backgroundColor};"),
                           5000)
        .toMap();
}

}  // namespace

class PlayerViewTest : public QObject {
    Q_OBJECT
private slots:
    void pageFollowsPlayerParameters_data();
    void pageFollowsPlayerParameters();
    void playerAddressPlaysTheFile();
    void otherAddressesLoadAsGiven();
};

void PlayerViewTest::pageFollowsPlayerParameters_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("autoplay");
    QTest::addColumn<double>("volume");
    QTest::addColumn<QString>("back");
    QTest::newRow("full")
        << "http://h/ls/swf/p.swf?file=http://h/a.mp3&autoStart=true&backColor=000000&frontColor=ffffff&songVolume=90"
        << "http://h/a.mp3" << true << 0.9 << "rgb(0, 0, 0)";
    // With no parameters, the expectations are an empty src, no autoplay, volume 1.0 and a black
    // background.
    QTest::newRow("bare player") << "http://h/ls/swf/p.swf"
                                 << "" << false << 1.0 << "rgb(0, 0, 0)";
    // songVolume=250 is expected as volume 1.0, and backColor=ff0000 shows as rgb(255, 0, 0).
    QTest::newRow("no autostart, colour") << "http://h/p.swf?file=x.mp3&autoStart=false&backColor=ff0000&songVolume=250"
                                          << "x.mp3" << false << 1.0 << "rgb(255, 0, 0)";
    // Markup in the file parameter must end up as the literal src text: the audio element is still
    // found and no script element is formed.
    QTest::newRow("markup in file is text") << "http://h/p.swf?file=a\"><script>x()</script>&autoStart=true"
                                            << "a\"><script>x()</script>" << true << 1.0 << "rgb(0, 0, 0)";
}

void PlayerViewTest::pageFollowsPlayerParameters()
{
    QFETCH(QString, address);
    QFETCH(QString, file);
    QFETCH(bool, autoplay);
    QFETCH(double, volume);
    QFETCH(QString, back);
    PlayerView view;
    QVERIFY(navigateAndWait(&view, address.toStdString()));
    const QVariantMap state = audioState(&view);
    QVERIFY(state.value("found").toBool());
    QCOMPARE(state.value("src").toString(), file);
    QCOMPARE(state.value("autoplay").toBool(), autoplay);
    QCOMPARE(state.value("volume").toDouble(), volume);
    QCOMPARE(state.value("back").toString(), back);
    // Every row's address, the bare one included, must count as a player address.
    QVERIFY(isFlashPlayerAddress(QUrl(address)));
}

void PlayerViewTest::playerAddressPlaysTheFile()
{
    demo::DemoSite site;
    QVERIFY(site.start());
    const int id = site.catalogue().front().categories.front().sounds.front().id;
    PlayerView view;
    // The view is given a size and shown before navigating, so the page runs in a visible view
    // while it plays.
    view.resize(555, 22);
    view.show();
    const std::string address = site.baseUrl() + "/ls/swf/VuriVe3Varidu.swf?file=" + site.baseUrl() +
                                site.audioPath(id) + "&autoStart=true&backColor=000000&frontColor=ffffff&songVolume=90";
    QVERIFY(navigateAndWait(&view, address));
    QVariantMap state;
    // The comma expression re-reads the state on each retry. The wait ends once currentTime passes
    // 0, meaning playback advanced, and a failure prints the last state read.
    QTRY_VERIFY2_WITH_TIMEOUT((state = audioState(&view), state.value("time").toDouble() > 0),
                              qPrintable(QVariant(state).toString()), 30000);
    QVERIFY(!state.value("paused").toBool());
    QCOMPARE(state.value("error").toInt(), 0);
}

void PlayerViewTest::otherAddressesLoadAsGiven()
{
    demo::DemoSite site;
    QVERIFY(site.start());
    PlayerView view;
    const std::string address = site.baseUrl() + "/ls/tj.htm";
    QVERIFY(navigateAndWait(&view, address));
    QCOMPARE(view.url().toString().toStdString(), address);
    // A ".swf" inside the path's other text or inside the query is not enough to count as a player
    // address.
    QVERIFY(!isFlashPlayerAddress(QUrl("http://h/a.swf.html?x=.swf")));
}

QTEST_MAIN(PlayerViewTest)
#include "player_view_test.moc"
