#include "html_view.h"

#include <QUrl>
#include <QVariantMap>
#include <QWebEngineUrlRequestInterceptor>

#include "browser/page_bridge.h"
#include "web/codepage.h"

namespace rf {
namespace {

// These views exist to load and read pages; a sound page's audio element would otherwise
// fetch the whole file a second time beside the download engine.
class MediaBlocker : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMedia)
            info.block(true);
    }
};

}  // namespace

HtmlView::HtmlView(QWidget* parent) : QWebEngineView(parent)
{
    setFocusProxyClassName(this, kBrowserServerClass);
    installPageBridge(page());
    page()->setUrlRequestInterceptor(new MediaBlocker(this));
}

void HtmlView::navigate(const std::string& ansiAddress)
{
    if (ansiAddress.empty())
        return;
    setUrl(QUrl(QString::fromStdString(ansiToUtf8(ansiAddress))));
}

WindowHandle HtmlView::documentWindow()
{
    return rf::windowHandle(focusProxy());
}

bool HtmlView::handleWindowMessage(WindowHandle window, uint32_t message, uintptr_t /*wParam*/,
                                   intptr_t /*lParam*/, int timeoutMs, intptr_t* result)
{
    if (message != registerWindowMessage("WM_HTML_GETOBJECT") || !focusProxy()
        || window != rf::windowHandle(focusProxy()))
        return false;
    const QVariantMap answer =
        runBridgeScript(page(), QStringLiteral("return {ok: true, n: R.nonce, i: R.put(document)};"),
                        timeoutMs)
            .toMap();
    if (!answer.value(QStringLiteral("ok")).toBool())
        return false;
    *result = lresultFromObject(AutomationObject::fromPage(
        page(), answer.value(QStringLiteral("n")).toString().toStdString(),
        answer.value(QStringLiteral("i")).toLongLong()));
    return *result != 0;
}

}  // namespace rf
