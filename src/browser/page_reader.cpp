#include "page_reader.h"

#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <cstdlib>

#include "audio_source.h"
#include "browser/page_bridge.h"
#include "web/codepage.h"

namespace rf {
namespace {

constexpr int kMarkupTimeoutMs = 3000;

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

// The document as the page's scripts have left it; empty when the page does not answer.
std::string pageMarkup(QWebEnginePage* page)
{
    const QVariant markup = runBridgeScript(
        page, QStringLiteral("return document.documentElement ? document.documentElement.outerHTML : '';"),
        kMarkupTimeoutMs);
    return toAnsi(markup.toString());
}

AudioPageResult failed(std::string pageAddress, std::string reason, PageFailure failure, int httpCode = 0)
{
    AudioPageResult result;
    result.pageAddress = std::move(pageAddress);
    result.reason = std::move(reason);
    result.failure = failure;
    result.httpCode = httpCode;
    return result;
}

}  // namespace

PageFailure pageFailureOf(int errorDomain, int errorCode)
{
    if (errorDomain == QWebEngineLoadingInfo::HttpStatusCodeDomain)
        return PageFailure::HttpStatus;
    if (errorDomain == QWebEngineLoadingInfo::CertificateErrorDomain)
        return PageFailure::Tls;
    if (errorDomain == QWebEngineLoadingInfo::DnsErrorDomain)
        return PageFailure::HostNotFound;
    switch (std::abs(errorCode)) {
    case 7:    // TIMED_OUT
    case 118:  // CONNECTION_TIMED_OUT
        return PageFailure::TimedOut;
    case 102:  // CONNECTION_REFUSED
    case 104:  // CONNECTION_FAILED
    case 106:  // INTERNET_DISCONNECTED
    case 109:  // ADDRESS_UNREACHABLE
        return PageFailure::ConnectionRefused;
    // The way to the site broke or changed under the load: a later try takes a fresh one.
    // A generic failure too: a busy browser gives it for a load that never reached the site.
    case 2:    // FAILED
    case 12:   // INSUFFICIENT_RESOURCES
    case 15:   // SOCKET_NOT_CONNECTED
    case 21:   // NETWORK_CHANGED
    case 100:  // CONNECTION_CLOSED
    case 101:  // CONNECTION_RESET
    case 103:  // CONNECTION_ABORTED
    case 139:  // TEMPORARILY_THROTTLED
    case 176:  // NO_BUFFER_SPACE
    case 324:  // EMPTY_RESPONSE
    case 351:  // HTTP2_SERVER_REFUSED_STREAM
    case 352:  // HTTP2_PING_FAILED
    case 354:  // CONTENT_LENGTH_MISMATCH
    case 355:  // INCOMPLETE_CHUNKED_ENCODING
    case 357:  // RESPONSE_HEADERS_TRUNCATED
        return PageFailure::ConnectionLost;
    case 105:  // NAME_NOT_RESOLVED
    case 137:  // NAME_RESOLUTION_FAILED
        return PageFailure::HostNotFound;
    case 107:  // SSL_PROTOCOL_ERROR
    case 113:  // SSL_VERSION_OR_CIPHER_MISMATCH
        return PageFailure::Tls;
    default:
        return PageFailure::Other;
    }
}

PageReader::PageReader(QWebEnginePage* page, QObject* parent)
    : PageReader(
          page, [page](const QUrl& address) { page->setUrl(address); }, m_ownTimer, parent)
{
    connect(&m_ownTimer, &QTimer::timeout, this, &PageReader::poll);
}

PageReader::PageReader(QWebEnginePage* page, Loader load, QTimer& pollTimer, QObject* parent)
    : QObject(parent), m_page(page), m_load(std::move(load)), m_pollTimer(&pollTimer)
{
    connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        onLoadingChanged(int(info.status()), info.url(), int(info.errorDomain()), info.errorCode(), info.errorString());
    });
}

QWebEnginePage* PageReader::page() const
{
    return m_page;
}

void PageReader::read(const std::string& ansiAddress, Done done)
{
    m_done = std::move(done);
    ++m_serial;
    m_asked = toUrl(ansiAddress);
    m_started = false;
    m_loaded = false;
    m_loadFailure = PageFailure::None;
    m_httpCode = 0;
    m_loadError.clear();
    m_readStart = std::chrono::steady_clock::now();
    if (!m_asked.isValid() || m_asked.isRelative() ||
        (m_asked.scheme() != QLatin1String("http") && m_asked.scheme() != QLatin1String("https")) || !m_page) {
        finish(failed(ansiAddress, utf8ToAnsi("铃声页面地址无效"), PageFailure::BadAddress));
        return;
    }
    m_load(m_asked);
    m_pollTimer->start(kPollMs);
}

void PageReader::cancel()
{
    ++m_serial;
    m_done = nullptr;
    m_pollTimer->stop();
}

void PageReader::onLoadingChanged(int status, const QUrl& url, int domain, int errorCode, const QString& error)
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
    if (status == QWebEngineLoadingInfo::LoadFailedStatus && m_loadFailure == PageFailure::None) {
        m_loadFailure = pageFailureOf(domain, errorCode);
        if (m_loadFailure == PageFailure::HttpStatus) {
            m_httpCode = errorCode;
            m_loadError = utf8ToAnsi("页面载入失败：HTTP ") + std::to_string(errorCode);
        } else {
            m_loadError = utf8ToAnsi("页面载入失败：") + toAnsi(error.isEmpty() ? QString::number(errorCode) : error);
        }
    }
    m_loaded = true;
}

void PageReader::poll()
{
    if (!m_done) {
        m_pollTimer->stop();
        return;
    }
    const bool late = std::chrono::steady_clock::now() >= m_readStart + m_bound;
    if (m_loaded && m_loadFailure != PageFailure::None) {
        finish(failed(toAnsi(m_asked.toString()), m_loadError, m_loadFailure, m_httpCode));
        return;
    }
    if (m_loaded && m_page) {
        if (m_polling)
            return;
        const uint64_t serial = m_serial;
        const QPointer<PageReader> alive(this);
        m_polling = true;
        const std::string value = audioAttributeValue(pageMarkup(m_page));
        if (!alive)
            return;  // the reader went while the page was read
        m_polling = false;
        if (!m_done || !m_page || serial != m_serial)
            return;  // cancelled or replaced, or the page went, while the page was read
        if (!value.empty()) {
            const QUrl page = m_page->url();
            const QUrl audio = page.resolved(toUrl(value));
            if (audio.scheme() == QLatin1String("http") || audio.scheme() == QLatin1String("https")) {
                AudioPageResult result;
                result.found = true;
                result.audioAddress = toAnsi(audio.toString(QUrl::FullyEncoded));
                result.pageAddress = toAnsi(page.toString(QUrl::FullyEncoded));
                finish(std::move(result));
            } else {
                finish(failed(toAnsi(page.toString()), utf8ToAnsi("音频地址无效"), PageFailure::NoAudioAddress));
            }
            return;
        }
    }
    if (!late)
        return;
    if (m_loaded) {
        finish(failed(toAnsi(m_asked.toString()), utf8ToAnsi("页面中没有音频地址"), PageFailure::NoAudioAddress));
        return;
    }
    // A load that never ended must not hold a connection to the site while its row waits to
    // be tried again.
    if (m_page)
        m_page->triggerAction(QWebEnginePage::Stop);
    finish(failed(toAnsi(m_asked.toString()), utf8ToAnsi("页面载入超时"), PageFailure::TimedOut));
}

void PageReader::finish(AudioPageResult result)
{
    m_pollTimer->stop();
    Done done = std::move(m_done);
    m_done = nullptr;
    if (done)
        done(result);
}

}  // namespace rf
