#include "audio_page_reader.h"

#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>

#include "audio_source.h"
#include "browser_document.h"
#include "html_view.h"
#include "window_registry.h"
#include "web/codepage.h"

namespace rf {
namespace {

QUrl toUrl(const std::string& ansiAddress)
{
    return QUrl(QString::fromStdString(ansiToUtf8(ansiAddress)));
}

std::string toAnsi(const QString& text)
{
    return utf8ToAnsi(text.toStdString());
}

bool sameAddress(const QUrl& a, const QUrl& b)
{
    return a.adjusted(QUrl::NormalizePathSegments | QUrl::RemoveFragment) ==
           b.adjusted(QUrl::NormalizePathSegments | QUrl::RemoveFragment);
}

std::string pageMarkup(HtmlView* view)
{
    BrowserDocument document;
    document.attach(std::nullopt, windowHandle(view));
    std::string text = document.documentText("outerHTML");
    document.destroy();
    return text;
}

}  // namespace

AudioPageReader::AudioPageReader(HtmlView* view, QTimer& pollTimer, QObject* parent)
    : QObject(parent), m_view(view), m_pollTimer(pollTimer)
{
    connect(view->page(), &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        onLoadingChanged(int(info.status()), info.url(), info.errorString(), info.errorCode());
    });
}

void AudioPageReader::read(const std::string& ansiAddress, Done done)
{
    m_done = std::move(done);
    m_asked = toUrl(ansiAddress);
    m_started = false;
    m_loaded = false;
    m_loadError.clear();
    m_deadline = std::chrono::steady_clock::now() + kBound;
    if (!m_asked.isValid() || m_asked.isRelative() ||
        (m_asked.scheme() != QLatin1String("http") && m_asked.scheme() != QLatin1String("https"))) {
        finish({false, {}, ansiAddress, utf8ToAnsi("铃声页面地址无效")});
        return;
    }
    m_view->setUrl(m_asked);
    m_pollTimer.start(kPollMs);
}

void AudioPageReader::cancel()
{
    m_done = nullptr;
    m_pollTimer.stop();
}

void AudioPageReader::onLoadingChanged(int status, const QUrl& url, const QString& error, int errorCode)
{
    if (!m_done)
        return;
    // Signals of the load this one replaced can still arrive; only the asked-for address
    // starts ours, and only what follows that start can end it (a redirect changes the url).
    if (status == QWebEngineLoadingInfo::LoadStartedStatus) {
        if (sameAddress(url, m_asked))
            m_started = true;
        return;
    }
    if (!m_started)
        return;
    if (status == QWebEngineLoadingInfo::LoadFailedStatus) {
        m_loadError = utf8ToAnsi("页面载入失败：") + toAnsi(error.isEmpty() ? QString::number(errorCode) : error);
    }
    m_loaded = true;
}

void AudioPageReader::poll()
{
    if (!m_done) {
        m_pollTimer.stop();
        return;
    }
    const bool late = std::chrono::steady_clock::now() >= m_deadline;
    if (m_loaded && !m_loadError.empty()) {
        finish({false, {}, toAnsi(m_asked.toString()), m_loadError});
        return;
    }
    if (m_loaded && m_view) {
        const std::string value = audioAttributeValue(pageMarkup(m_view));
        if (!m_done)
            return;  // cancelled while the page was read
        if (!value.empty()) {
            const QUrl page = m_view->url();
            const QUrl audio = page.resolved(toUrl(value));
            if (audio.scheme() == QLatin1String("http") || audio.scheme() == QLatin1String("https")) {
                finish(
                    {true, toAnsi(audio.toString(QUrl::FullyEncoded)), toAnsi(page.toString(QUrl::FullyEncoded)), {}});
            } else {
                finish({false, {}, toAnsi(page.toString()), utf8ToAnsi("音频地址无效")});
            }
            return;
        }
    }
    if (late) {
        finish({false, {}, toAnsi(m_asked.toString()), utf8ToAnsi(m_loaded ? "页面中没有音频地址" : "页面载入超时")});
    }
}

void AudioPageReader::finish(AudioPageResult result)
{
    m_pollTimer.stop();
    Done done = std::move(m_done);
    m_done = nullptr;
    if (done)
        done(result);
}

}  // namespace rf
