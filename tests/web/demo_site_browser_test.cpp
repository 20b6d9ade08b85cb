// The sound page in a real browser: its script writes the audio element only under the
// tablet agent that the program gives its browser views.
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include "demo_site.h"

namespace {

// The leading space belongs to the agent text as the program gives it to its views.
constexpr const char* kTabletAgent =
    " Mozilla/5.0 (iPad; CPU OS 4_3_5 like Mac OS X; en-us) AppleWebKit/533.17.9 (KHTML, like Gecko) "
    "Version/5.0.2 Mobile/8L1 Safari/6533.18.5";

// Loads url in a page whose profile sends agent, and returns the document's outer HTML after its
// scripts have run. It waits up to sixty seconds for the load and thirty more for the script's
// answer, and returns an empty string if either wait runs out.
QString outerHtmlUnder(const QString& agent, const QUrl& url)
{
    QWebEngineProfile profile;  // off the record, so each case has its own agent
    profile.setHttpUserAgent(agent);
    QWebEnginePage page(&profile);
    QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
    page.load(url);
    if (!loaded.wait(60000))
        return {};
    QString html;
    bool done = false;
    // runJavaScript answers asynchronously, so done marks the moment the callback has filled html.
    page.runJavaScript("document.documentElement.outerHTML", [&](const QVariant& value) {
        html = value.toString();
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 30000))
        return {};
    return html;
}

}  // namespace

class DemoSiteBrowserTest : public QObject {
    Q_OBJECT
private slots:
    // One row per agent: only the tablet's should see the audio element.
    void audioElementOnlyForTheTablet_data()
    {
        QTest::addColumn<QString>("agent");
        QTest::addColumn<bool>("hasAudio");
        QTest::newRow("tablet") << QString(kTabletAgent) << true;
        QTest::newRow("desktop") << QString("Mozilla/5.0 (X11; Linux x86_64) Chrome/120.0") << false;
    }
    void audioElementOnlyForTheTablet()
    {
        QFETCH(QString, agent);
        QFETCH(bool, hasAudio);
        rf::demo::DemoSite site;
        QVERIFY(site.start());
        const QString base = QString::fromStdString(site.baseUrl());
        // Sound 17100 is the program's single default sound on the demo site.
        const QString html = outerHtmlUnder(agent, QUrl(base + QString::fromStdString(site.soundPagePath(17100))));
        QVERIFY(html.contains("-echo回声</title>"));
        const QString element = "autoplay=\"autoplay\" src=\"" + base + "/audio/17100.mp3\">";
        // The element must point at this sound's MP3 under the same base address.
        QCOMPARE(html.contains(element), hasAudio);
        // This second check also rules out an autoplay element with any other source.
        QCOMPARE(html.contains("autoplay=\"autoplay\" src=\""), hasAudio);
    }
};

QTEST_MAIN(DemoSiteBrowserTest)
#include "demo_site_browser_test.moc"
