/*
 * Loads pages in a web view and, to save memory, lets the page's renderer go by loading an empty
 * page and then discarding the page, reviving it on the next load. The page's loadingChanged
 * signal feeds onLoadingChanged, whose flags decide whether an ended load sends a deferred
 * address, discards the page, releases at once or arms the idle timer. A list of live views lets
 * setHtmlViewIdleRelease re-arm them all.
 */
#include "html_view.h"

#include <QUrl>
#include <QVariantMap>
#include <QWebEnginePage>
#include <QWebEngineLoadingInfo>
#include <algorithm>
#include <utility>
#include <vector>

#include "browser/page_bridge.h"
#include "browser/quiet_page.h"
#include "web/codepage.h"

namespace rf {
namespace {

// Shared by every view; zero makes armIdleRelease stop the timer rather than start it.
std::chrono::milliseconds g_idleRelease{0};

std::vector<HtmlView*>& liveViews()
{
    // The constructor adds each view and the destructor removes it, so the list holds only live
    // views.
    static std::vector<HtmlView*> views;
    return views;
}

}  // namespace

HtmlView::HtmlView(QWidget* parent) : QWebEngineView(parent)
{
    setFocusProxyClassName(this, kBrowserServerClass);
    setPage(new QuietPage(this));
    m_idle.setSingleShot(true);
    connect(&m_idle, &QTimer::timeout, this, [this] { releaseRenderer(); });
    connect(page(), &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        onLoadingChanged(info.status() == QWebEngineLoadingInfo::LoadStartedStatus);
    });
    // Whoever loads a page (setUrl included) brings a released page back to life; it is
    // shown again, as the view is, so that its timers and scripts run at full pace.
    connect(page(), &QWebEnginePage::lifecycleStateChanged, this, [this](QWebEnginePage::LifecycleState state) {
        if (state == QWebEnginePage::LifecycleState::Active && isVisible() && !page()->isVisible())
            page()->setVisible(true);
    });
    liveViews().push_back(this);
}

HtmlView::~HtmlView()
{
    std::vector<HtmlView*>& views = liveViews();
    views.erase(std::remove(views.begin(), views.end(), this), views.end());
}

void HtmlView::navigate(const std::string& ansiAddress)
{
    if (ansiAddress.empty())
        return;
    setUrl(QUrl(QString::fromStdString(ansiToUtf8(ansiAddress))));
}

void HtmlView::setUrl(const QUrl& address)
{
    // A new load cancels a release under way: with the flag off, the end of the empty page no
    // longer discards the page.
    m_emptying = false;
    if (m_loadedOnce && page()->lifecycleState() == QWebEnginePage::LifecycleState::Discarded) {
        // Bringing the page back reloads its last page, and a load asked for meanwhile would
        // merge into that one, announced under the old address: ask once it has ended.
        m_afterRevival = address;
        if (isVisible())
            page()->setVisible(true);
        else
            page()->setLifecycleState(QWebEnginePage::LifecycleState::Active);
        // Should that reload never report its end, the load goes ahead all the same.
        QTimer::singleShot(3000, this, [this, address] {
            // Loads only if no later request replaced the address and the other path has not sent
            // it; std::exchange empties the field so only one path loads it.
            if (m_afterRevival == address)
                setUrl(std::exchange(m_afterRevival, QUrl()));
        });
        return;
    }
    m_afterRevival.clear();
    QWebEngineView::setUrl(address);
}

void HtmlView::navigateAndRelease(const std::string& ansiAddress)
{
    if (ansiAddress.empty())
        return;
    m_releaseWhenLoaded = true;
    navigate(ansiAddress);
}

void HtmlView::onLoadingChanged(bool loading)
{
    m_loading = loading;
    if (loading) {
        m_loadedOnce = true;
        m_idle.stop();
        return;
    }
    // Not from inside the page's own signal.
    if (!m_afterRevival.isEmpty()) {
        QTimer::singleShot(0, this, [this] {
            if (!m_afterRevival.isEmpty() && !m_loading)
                setUrl(std::exchange(m_afterRevival, QUrl()));
        });
        return;
    }
    if (m_emptying) {
        QTimer::singleShot(0, this, [this] {
            // A load started since, or a new request that cleared the flag, keeps the page alive.
            if (!m_emptying || m_loading)
                return;
            m_emptying = false;
            // A page that is shown cannot be discarded.
            page()->setVisible(false);
            page()->setLifecycleState(QWebEnginePage::LifecycleState::Discarded);
        });
        return;
    }
    if (m_releaseWhenLoaded) {
        m_releaseWhenLoaded = false;
        QTimer::singleShot(0, this, [this] { releaseRenderer(); });
        return;
    }
    armIdleRelease();
}

void HtmlView::armIdleRelease()
{
    // Example: with a 60000 ms delay and a finished first load the timer starts; with a zero
    // delay, a load under way or a released renderer it stops.
    if (g_idleRelease.count() > 0 && m_loadedOnce && !m_loading && !rendererReleased())
        m_idle.start(g_idleRelease);
    else
        m_idle.stop();
}

void HtmlView::releaseRenderer()
{
    if (m_loading || !m_loadedOnce || m_emptying || rendererReleased())
        return;
    m_idle.stop();
    // The empty page is loaded first so that reviving the page later reloads it instead of the
    // real page; the discard follows when this load ends.
    QWebEngineView::setUrl(QUrl(QStringLiteral("about:blank")));
    m_emptying = true;
}

bool HtmlView::rendererReleased()
{
    return !m_loadedOnce || page()->lifecycleState() == QWebEnginePage::LifecycleState::Discarded;
}

WindowHandle HtmlView::documentWindow()
{
    return rf::windowHandle(focusProxy());
}

bool HtmlView::handleWindowMessage(WindowHandle window, uint32_t message, uintptr_t /*wParam*/, intptr_t /*lParam*/,
                                   int timeoutMs, intptr_t* result)
{
    // Only the registered request aimed at this view's document widget is answered; anything else
    // gives false.
    if (message != registerWindowMessage("WM_HTML_GETOBJECT") || !focusProxy() ||
        window != rf::windowHandle(focusProxy()))
        return false;
    // The bridge script stores the document in the page's table and returns its nonce and id; a
    // throw or a timeout leaves no ok, and so gives false.
    const QVariantMap answer =
        runBridgeScript(page(), QStringLiteral("return {ok: true, n: R.nonce, i: R.put(document)};"), timeoutMs)
            .toMap();
    if (!answer.value(QStringLiteral("ok")).toBool())
        return false;
    *result =
        lresultFromObject(AutomationObject::fromPage(page(), answer.value(QStringLiteral("n")).toString().toStdString(),
                                                     answer.value(QStringLiteral("i")).toLongLong()));
    return *result != 0;
}

void setHtmlViewIdleRelease(std::chrono::milliseconds delay)
{
    g_idleRelease = delay;
    for (HtmlView* view : liveViews())
        view->armIdleRelease();
}

}  // namespace rf
