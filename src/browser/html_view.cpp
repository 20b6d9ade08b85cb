#include "html_view.h"

#include <QCoreApplication>
#include <QUrl>
#include <QVariantMap>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>

#include "browser/page_bridge.h"
#include "browser/page_compat.h"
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

// Nobody looks at these views: a page's script dialog would pop up a message box over the
// program, or block the view until someone answered it.
class SilentPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    void javaScriptAlert(const QUrl&, const QString&) override {}
    bool javaScriptConfirm(const QUrl&, const QString& message) override
    {
        // A leave-page question arrives here with the browser's own text: always let the
        // page go. A page's own question is answered as if cancelled.
        return message == leavePageQuestion();
    }
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override
    {
        return false;
    }

private:
    static QString leavePageQuestion()
    {
        return QCoreApplication::translate(
            "QWebEnginePage",
            "Are you sure you want to leave this page? Changes that you made may not be saved.");
    }
};

}  // namespace

HtmlView::HtmlView(QWidget* parent) : QWebEngineView(parent)
{
    setFocusProxyClassName(this, kBrowserServerClass);
    setPage(new SilentPage(QWebEngineProfile::defaultProfile(), this));
    installPageBridge(page());
    installPageCompat(page());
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
