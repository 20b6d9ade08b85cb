#pragma once
#include <QWebEngineView>
#include <string>

#include "browser/window_messages.h"

namespace rf {

// The HTML browser view (pageView, statsView): loads pages under the process-wide user agent
// and runs their scripts. Its document widget has the window class "Internet Explorer_Server"
// and answers the "WM_HTML_GETOBJECT" request with the view's document. Nobody watches these
// views: a page's alert, confirm, prompt or leave-page question shows nothing (confirm and
// prompt answer as if cancelled; leaving is always allowed), and media is not fetched.
class HtmlView : public QWebEngineView, public WindowMessageTarget {
    Q_OBJECT
public:
    explicit HtmlView(QWidget* parent = nullptr);

    // Loads the address (code page 936 text); an empty address changes nothing.
    void navigate(const std::string& ansiAddress);
    // The document widget's handle, 0 before the view has created one.
    WindowHandle documentWindow();

    bool handleWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam,
                             intptr_t lParam, int timeoutMs, intptr_t* result) override;
};

constexpr const char* kBrowserServerClass = "Internet Explorer_Server";

}  // namespace rf
