#include "html_view.h"

#include <QUrl>
#include <QVariantMap>

#include "browser/page_bridge.h"
#include "web/codepage.h"

namespace rf {

HtmlView::HtmlView(QWidget* parent) : QWebEngineView(parent)
{
    setFocusProxyClassName(this, kBrowserServerClass);
    installPageBridge(page());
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
