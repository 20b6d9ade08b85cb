#include "quiet_page.h"

#include <QCoreApplication>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>

#include "browser/page_bridge.h"
#include "browser/page_compat.h"

namespace rf {
namespace {

// These pages exist to be loaded and read: what only shows costs requests and renderer
// memory for nothing, and a sound page's audio element would fetch the whole file a second
// time beside the download engine.
class ShownResourceBlocker : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        switch (info.resourceType()) {
        case QWebEngineUrlRequestInfo::ResourceTypeMedia:
        case QWebEngineUrlRequestInfo::ResourceTypeImage:
        case QWebEngineUrlRequestInfo::ResourceTypeFontResource:
        case QWebEngineUrlRequestInfo::ResourceTypeFavicon:
            info.block(true);
            break;
        default:
            break;
        }
    }
};

// The pages share the default profile, whose HTTP cache lives in memory: a batch loads each
// sound page once, so the cache would only grow with the length of the list.
QWebEngineProfile* quietProfile()
{
    QWebEngineProfile* profile = QWebEngineProfile::defaultProfile();
    if (profile->httpCacheType() != QWebEngineProfile::NoCache)
        profile->setHttpCacheType(QWebEngineProfile::NoCache);
    return profile;
}

}  // namespace

QuietPage::QuietPage(QObject* parent) : QWebEnginePage(quietProfile(), parent)
{
    installPageBridge(this);
    installPageCompat(this);
    setUrlRequestInterceptor(new ShownResourceBlocker(this));
    settings()->setAttribute(QWebEngineSettings::AutoLoadImages, false);
}

bool QuietPage::javaScriptConfirm(const QUrl&, const QString& message)
{
    // A leave-page question arrives here with the browser's own text: always let the page go.
    // A page's own question is answered as if cancelled.
    return message ==
           QCoreApplication::translate(
               "QWebEnginePage", "Are you sure you want to leave this page? Changes that you made may not be saved.");
}

}  // namespace rf
