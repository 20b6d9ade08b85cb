#pragma once
#include <QTimer>
#include <QWebEngineView>
#include <chrono>
#include <string>

#include "browser/window_messages.h"

namespace rf {

// The HTML browser view (pageView, statsView): loads pages under the process-wide user agent
// and runs their scripts. Its document widget has the window class "Internet Explorer_Server"
// and answers the "WM_HTML_GETOBJECT" request with the view's document. Nobody watches these
// views: a page's alert, confirm, prompt or leave-page question shows nothing (confirm and
// prompt answer as if cancelled; leaving is always allowed), and images, fonts and media are
// not fetched.
//
// A page's renderer process is the larger part of a view's memory, so a view lets it go when
// it is idle (see setHtmlViewIdleRelease) and the next load brings one back.
class HtmlView : public QWebEngineView, public WindowMessageTarget {
    Q_OBJECT
public:
    explicit HtmlView(QWidget* parent = nullptr);
    ~HtmlView() override;

    // Loads the address (code page 936 text); an empty address changes nothing.
    void navigate(const std::string& ansiAddress);
    // Loads the address; on a page whose renderer was let go, once a new one is up. Hides
    // QWebEngineView::setUrl so that callers through an HtmlView get this.
    void setUrl(const QUrl& address);
    // Loads the address and lets the renderer go as soon as the load has ended: for a page
    // that is loaded for its request alone and never read.
    void navigateAndRelease(const std::string& ansiAddress);
    // Lets the page's renderer go (after an empty page, so that bringing it back reloads
    // nothing); the next load starts a renderer again. Does nothing while a load is under way
    // or before the first load.
    void releaseRenderer();
    // True while the page has no renderer of its own (released, or never loaded).
    bool rendererReleased();
    // The document widget's handle, 0 before the view has created one.
    WindowHandle documentWindow();

    bool handleWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam, int timeoutMs,
                             intptr_t* result) override;

private:
    void onLoadingChanged(bool loading);
    void armIdleRelease();

    QTimer m_idle;
    bool m_loading = false;
    bool m_loadedOnce = false;
    bool m_releaseWhenLoaded = false;
    bool m_emptying = false;  // the empty page before a release is loading
    QUrl m_afterRevival;      // asked for while the page had no renderer

    friend void setHtmlViewIdleRelease(std::chrono::milliseconds delay);
};

// How long every HTML view keeps its renderer after its last load ended; zero (the default)
// keeps it for good. Applies at once to the views that exist.
void setHtmlViewIdleRelease(std::chrono::milliseconds delay);

constexpr const char* kBrowserServerClass = "Internet Explorer_Server";

}  // namespace rf
