#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>

namespace rf {

// Why reading a sound page gave no audio address. The kinds a retry can mend (a refused or
// lost connection, a load that timed out, 408/425/429/5xx) are told apart from the final ones
// (the page loaded but holds no audio address, another HTTP error, a bad address).
enum class PageFailure {
    None,        // the audio address was found
    HttpStatus,  // the page answered an error status (httpCode)
    ConnectionRefused,
    ConnectionLost,  // the connection closed or reset before the page was whole
    TimedOut,        // the page did not load within the reader's bound
    HostNotFound,
    Tls,             // certificate or TLS handshake
    NoAudioAddress,  // the page loaded but gave no usable audio address
    BadAddress,      // the asked-for address is not an http(s) address
    Other,
};

// What reading a sound page gave. Qt WebEngine does not hand over a page's response headers,
// so a page's Retry-After is not known here.
struct AudioPageResult {
    bool found = false;
    std::string audioAddress;  // absolute, as the browser would fetch it (system text)
    std::string pageAddress;   // the page the address came from, for the Referer
    std::string reason;        // why nothing was found (system text for a label)
    PageFailure failure = PageFailure::None;
    int httpCode = 0;  // for PageFailure::HttpStatus
};

// Reads the audio address of one sound page at a time in a QWebEnginePage, with or without a
// view (QtWebEngineCore only). The document is read only once the page has finished loading
// the asked-for address, then on each tick of the poll timer until the page's script has
// written the audio element or the bound has passed.
class PageReader : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const AudioPageResult&)>;
    using Loader = std::function<void(const QUrl&)>;
    static constexpr int kPollMs = 250;
    static constexpr std::chrono::milliseconds kBound{15000};

    // Reads in `page` (which outlives the reader or is destroyed with it), loading with its
    // setUrl and polling on a timer of the reader's own.
    explicit PageReader(QWebEnginePage* page, QObject* parent = nullptr);

    // Loads `ansiAddress` and later calls `done` once, on the page's thread. A read under way
    // is dropped without a call.
    void read(const std::string& ansiAddress, Done done);
    void cancel();
    bool busy() const { return static_cast<bool>(m_done); }
    // One look at the page (it may wait on the page in a nested event loop). The reader's own
    // timer calls it; a reader on someone else's timer is called from that timer's handler.
    void poll();
    // How long a read may take from read() to an answer (kBound unless set); applies to the
    // read under way too.
    void setBound(std::chrono::milliseconds bound) { m_bound = bound; }
    QWebEnginePage* page() const;

protected:
    // For a page whose loads and poll ticks belong to its owner: `load` loads an address,
    // `pollTimer` is started and stopped by the reader and its ticks must reach poll().
    PageReader(QWebEnginePage* page, Loader load, QTimer& pollTimer, QObject* parent);

private:
    void onLoadingChanged(int status, const QUrl& url, int domain, int errorCode, const QString& error);
    void finish(AudioPageResult result);

    QPointer<QWebEnginePage> m_page;
    Loader m_load;
    QTimer m_ownTimer;
    QTimer* m_pollTimer;
    std::chrono::milliseconds m_bound = kBound;
    Done m_done;
    uint64_t m_serial = 0;   // counts reads, so a look at the page knows whether its read is still on
    bool m_polling = false;  // a look waits on the page; a tick meanwhile does nothing
    QUrl m_asked;
    bool m_started = false;  // the page began loading the asked-for address
    bool m_loaded = false;   // ... and finished it
    PageFailure m_loadFailure = PageFailure::None;
    int m_httpCode = 0;
    std::string m_loadError;
    std::chrono::steady_clock::time_point m_readStart;
};

// The failure a QWebEngineLoadingInfo's error domain and code stand for (network codes as
// Chromium numbers them, either sign).
PageFailure pageFailureOf(int errorDomain, int errorCode);

}  // namespace rf
