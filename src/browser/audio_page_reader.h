#pragma once
#include <chrono>
#include <functional>
#include <string>

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace rf {

class HtmlView;

// What reading a sound page gave.
struct AudioPageResult {
    bool found = false;
    std::string audioAddress;  // absolute, as the browser would fetch it (system text)
    std::string pageAddress;   // the page the address came from, for the Referer
    std::string reason;        // why nothing was found (system text for a label)
};

// Reads the audio address of one sound page at a time in a hidden view. The document is read
// only once the view has finished loading the asked-for address, then on each tick of the
// poll timer until the page's script has written the audio element or the bound has passed.
class AudioPageReader : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const AudioPageResult&)>;
    static constexpr int kPollMs = 250;
    static constexpr std::chrono::milliseconds kBound{15000};

    // `pollTimer` is the timer whose ticks call poll(); the reader starts and stops it.
    AudioPageReader(HtmlView* view, QTimer& pollTimer, QObject* parent = nullptr);

    // Loads `ansiAddress` and later calls `done` once, on the window's thread. A read under
    // way is dropped without a call.
    void read(const std::string& ansiAddress, Done done);
    void cancel();
    bool busy() const { return static_cast<bool>(m_done); }
    // One look at the page; call from the poll timer's handler (it may wait on the page).
    void poll();

private:
    void onLoadingChanged(int status, const QUrl& url, const QString& error, int errorCode);
    void finish(AudioPageResult result);

    QPointer<HtmlView> m_view;
    QTimer& m_pollTimer;
    Done m_done;
    QUrl m_asked;
    bool m_started = false;  // the view began loading the asked-for address
    bool m_loaded = false;   // ... and finished it
    std::string m_loadError;
    std::chrono::steady_clock::time_point m_deadline;
};

}  // namespace rf
