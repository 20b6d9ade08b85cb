/*
 * Keeps at most one popup HtmlView, held in a function-local guarded pointer, and hands scripts an
 * AutomationObject for it. openPopup closes any earlier popup, makes a frameless Qt::Popup view
 * and waits for its blank document. It then asks the bridge script to store an object holding
 * document and isOpen, and returns that object by the nonce and id the script reports. showPopupAt
 * and closePopup find the view again only when the object's page is the current popup's page, then
 * show or close it and keep isOpen in step.
 */
#include "popup_window.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>
#include <QWebEnginePage>

#include "browser/html_view.h"
#include "browser/page_bridge.h"

namespace rf {
namespace {

constexpr const char* kPopupDocument =
    "<html><head><style>body{margin:0;overflow:hidden}</style></head><body></body></html>";

QPointer<HtmlView>& currentPopup()
{
    // QPointer becomes null once the view is destroyed, so a popup that has gone is never
    // returned.
    static QPointer<HtmlView> popup;
    return popup;
}

HtmlView* viewOf(const AutomationObject& popup)
{
    HtmlView* view = currentPopup();
    QWebEnginePage* page = popup.page();
    // Comparing pages turns away an object from an earlier popup or from another page.
    return view && page && view->page() == page ? view : nullptr;
}

// Waits (no user input) until the view has loaded its document; false after the bound.
bool loadDocument(HtmlView* view)
{
    QEventLoop loop;
    bool loaded = false;
    // Connected before setHtml so an early loadFinished is not missed. The loop is the context, so
    // the connection ends with the loop.
    QObject::connect(view, &QWebEngineView::loadFinished, &loop, [&](bool ok) {
        loaded = ok;
        loop.quit();
    });
    // Bounds the wait: when the timer quits the loop first, loaded stays false.
    QTimer::singleShot(AutomationObject::kCallTimeoutMs, &loop, &QEventLoop::quit);
    view->setHtml(QString::fromUtf8(kPopupDocument));
    // User input is held back while waiting, so a click cannot act on a half-made popup.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return loaded;
}

}  // namespace

AutomationObject openPopup(QWidget* owner)
{
    if (HtmlView* previous = currentPopup()) {
        // A popup left over from an earlier openPopup is closed before the new one replaces it in
        // currentPopup.
        previous->close();
        previous->deleteLater();
    }
    // A window of its own even with an owner: the owner only ends it.
    auto* view = new HtmlView(owner);
    view->setObjectName(QStringLiteral("popupView"));
    // A popup window closes itself on a click outside it.
    view->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    view->setAttribute(Qt::WA_DeleteOnClose);
    // Recorded before loading, so viewOf and the next openPopup see this view even while it waits.
    currentPopup() = view;
    if (!loadDocument(view)) {
        view->deleteLater();
        return {};
    }
    const QVariantMap answer = runBridgeScript(view->page(),
                                               QStringLiteral("var p = {document: document, isOpen: false};"
                                                              "return {ok: true, n: R.nonce, i: R.put(p)};"),
                                               AutomationObject::kCallTimeoutMs)
                                   .toMap();
    // A timed-out or failed script gives an empty map, whose "ok" reads false.
    if (!answer.value(QStringLiteral("ok")).toBool()) {
        view->deleteLater();
        return {};
    }
    return AutomationObject::fromPage(view->page(), answer.value(QStringLiteral("n")).toString().toStdString(),
                                      answer.value(QStringLiteral("i")).toLongLong());
}

void showPopupAt(const AutomationObject& popup, const QRect& area)
{
    HtmlView* view = viewOf(popup);
    if (!view)
        return;
    view->setGeometry(area);
    view->show();
    // Set after show, so the page's isOpen turns true only once the view is up.
    popup.setProperty("isOpen", true);
}

void closePopup(const AutomationObject& popup)
{
    HtmlView* view = viewOf(popup);
    if (!view)
        return;
    // Set first, while the view and its page are still alive.
    popup.setProperty("isOpen", false);
    view->close();
    view->deleteLater();
}

}  // namespace rf
