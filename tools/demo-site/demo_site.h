#pragma once
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace rf::demo {

struct DemoSiteOptions {
    int port = 0;                 // 0: any free port
    std::string version = "1.0";  // body of /ls/ver.txt
    std::string updateAddress;    // body of /ls/dz.txt; empty: the site's own download page
    int slowAudioMs = 0;          // delay before each chunk of an audio file
    bool failAudio = false;       // audio files announce their full length, then break off halfway
    bool trouble = false;         // adds the channel of awkward sounds (see SoundTrouble)
    int catalogueStallMs = 0;     // catalogue pages wait this long before answering
    bool survival = false;        // adds the channel of passing and lasting failures (below)
    int longCategorySounds = 0;   // adds category /channel/9700 of this many plain sounds
    int busyEvery = 0;            // every n-th sound of that category answers 503 (Retry-After: 1) once
    int askADayAt = 0;            // the n-th sound of that category (from 1) always asks a day's wait (AskADay)
    bool edges = false;           // adds the channel of names and waits at the edges (below)
    int ringtoneSounds = 0;       // adds category /channel/9500 of this many sounds of 30 to 60 s
};

// How a sound of the awkward channel misbehaves.
enum class SoundTrouble {
    None,
    SlowPage,        // the sound page answers after 2.5 s
    LateAudio,       // the page's script writes the audio element 3 s after the load
    AudioMissing,    // the audio address answers 404
    SignedQuery,     // the audio address carries "?a=1&b=2"; any other query gets 403
    DropMidFile,     // the audio announces its length and breaks off halfway
    Hotlink,         // the audio needs the sound page as Referer and a tablet agent, else 403
    RelativeSource,  // the audio element's address is relative to the page
    MarkupName,      // the name in the category page carries markup and an entity
    // The channel of passing and lasting failures:
    BusyOnce,        // the audio answers 503 with "Retry-After: 1" once, then the file
    RateLimitOnce,   // the audio answers 429 with Retry-After as an HTTP date once, then the file
    OneTimeAddress,  // each page load signs a new address that works once; the first ever answers 503
    ServerError,     // the audio always answers 500
    // The channel of edges:
    PageBusyTwice,  // the sound page answers 503 twice, then the page
    AskADay,        // the audio always answers 429 with "Retry-After: 86400"
    StaysBusy,      // the audio always answers 503 with "Retry-After: 3"
};

// Names are UTF-8. `path`/`href` are the link targets exactly as the pages write them.
struct DemoSound {
    int id;
    std::string name;  // as a person reads it
    std::string href;
    SoundTrouble trouble = SoundTrouble::None;
    std::string nameHtml;  // when set, the category page writes this markup instead of the name
    double seconds = 0;    // the tone's length; 0: the short tone of most sounds
};
struct DemoCategory {
    int id;
    std::string name;
    std::vector<DemoSound> sounds;
    std::string path;
};
struct DemoChannel {
    int id;
    std::string name;
    std::vector<DemoCategory> categories;
    std::string path;
};

// A local stand-in for the sound site and the maker's site, serving both from one port.
class DemoSite {
public:
    static constexpr int kCategoriesPerPage = 8;
    static constexpr int kSoundsPerPage = 10;

    explicit DemoSite(DemoSiteOptions options = {});
    ~DemoSite();
    DemoSite(const DemoSite&) = delete;
    DemoSite& operator=(const DemoSite&) = delete;

    // Listens on 127.0.0.1 and serves on its own threads; false when the port cannot be bound.
    bool start();
    void stop();
    int port() const;
    std::string baseUrl() const;  // "http://127.0.0.1:PORT", no trailing slash

    // Request targets ("/path?query") in arrival order, and the User-Agent of each.
    std::vector<std::string> requestLog() const;
    std::vector<std::string> requestUserAgents() const;
    // The wall-clock time each logged request arrived, in the log's order.
    std::vector<std::chrono::system_clock::time_point> requestTimes() const;
    // What the server asked of each Retry-After it sent: the sound, the time it answered and
    // the earliest time it asked to be tried again.
    struct RetryAsked {
        int soundId;
        std::chrono::system_clock::time_point answered;
        std::chrono::system_clock::time_point notBefore;
    };
    std::vector<RetryAsked> retriesAsked() const;
    void clearRequestLog();

    void setVersion(std::string v);
    void setUpdateAddress(std::string a);
    // Channel, category and sound-list pages wait this long before answering (0: at once).
    void setCatalogueStallMs(int ms);
    // Audio files pause this long before each 4 KiB chunk (0: at full speed).
    void setSlowAudioMs(int ms);

    const std::vector<DemoChannel>& catalogue() const;
    // Every category in home-list order (the list "/channel" pages through).
    std::vector<const DemoCategory*> homeCategories() const;
    const DemoSound* findSound(int soundId) const;
    std::string soundPagePath(int soundId) const;  // "/sound/17100"
    std::string audioPath(int soundId) const;      // "/audio/17100.mp3"
    std::string audioBytes(int soundId) const;     // exactly what the audio path serves; empty when unknown

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace rf::demo
