/*
 * Serves a small HTML site on the loopback interface from an in-memory catalogue: channel,
 * category and sound pages, generated MP3 audio, and plain-text update files. The constructor
 * builds the catalogue, indexes it by id and registers one catch-all GET handler. start binds and
 * runs the listen loop on its own thread; stop wakes pending stalls, stops the loop and joins the
 * thread. Each request is logged first, then route picks an answer by path and query. Sounds with
 * a SoundTrouble answer with delays, error statuses, refusals or cut-off audio. The request log
 * and the once-only counters sit in Impl behind their own mutexes, because requests run on server
 * threads while tests read and change them.
 */
#include "demo_site.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <thread>

#include "demo_catalogue.h"
#include "roomy_server.h"
#include "tone_mp3.h"

namespace rf::demo {

namespace {

// Largest piece the content provider writes per call, so a slowAudioMs delay applies once per 4096
// bytes.
constexpr std::size_t kAudioChunk = 4096;
// Length of the default tone; sounds with seconds set use longTone instead.
constexpr double kToneSeconds = 2.5;
constexpr const char* kHtml = "text/html; charset=utf-8";

// Escapes the four characters that matter in text and in double-quoted attributes; a single quote
// passes through unchanged.
std::string escapeHtml(std::string_view text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Leading digits of `text` after `key`, anywhere in the target; `fallback` when absent.
int numberAfter(std::string_view target, std::string_view key, int fallback)
{
    // Only the first occurrence counts, so the key also matches at the end of a longer name. For
    // example, "/channel?EchoChannel_page=3" gives 3, and "EchoChannel_page=x" gives the fallback.
    const auto at = target.find(key);
    if (at == std::string_view::npos)
        return fallback;
    int value = 0;
    bool any = false;
    for (std::size_t i = at + key.size(); i < target.size() && target[i] >= '0' && target[i] <= '9'; ++i) {
        // Once the value passes 100000000 and another digit follows, the fallback is returned
        // before int could overflow.
        if (value > 100000000)
            return fallback;
        value = value * 10 + (target[i] - '0');
        any = true;
    }
    return any ? value : fallback;
}

// The id in "/prefix<digits>" followed by nothing or by `allowedAfter`; -1 otherwise.
int idAfterPrefix(std::string_view path, std::string_view prefix, std::string_view suffix = {})
{
    // Callers pass paths with the query already removed, so '&' is the only tail the no-suffix
    // form accepts. "/channel/101" and "/channel/101&x" give 101, while "/channel/101x" gives -1.
    if (path.substr(0, prefix.size()) != prefix)
        return -1;
    std::size_t i = prefix.size();
    int value = 0;
    const std::size_t digitsStart = i;
    // At most nine digits are read; a tenth stays in the tail and makes the match fail.
    while (i < path.size() && path[i] >= '0' && path[i] <= '9' && i - digitsStart < 9)
        value = value * 10 + (path[i++] - '0');
    if (i == digitsStart)
        return -1;
    std::string_view rest = path.substr(i);
    // With a suffix, the tail must equal it exactly: "/audio/17100.mp3" with ".mp3" gives 17100.
    if (!suffix.empty())
        return rest == suffix ? value : -1;
    return rest.empty() || rest.front() == '&' ? value : -1;
}

// Host header values are written into the sound page's script. Only letters, digits, dots,
// hyphens, colons and brackets pass; anything else, such as a quote, makes the caller use the
// loopback address instead.
bool isSafeHost(std::string_view host)
{
    if (host.empty() || host.size() > 255)
        return false;
    return std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
               c == ':' || c == '[' || c == ']';
    });
}

std::string pageStart(std::string_view title)
{
    // The title goes in unescaped, so callers pass constants or already escaped names.
    return "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" + std::string(title) +
           "</title>\n</head>\n<body>\n";
}

constexpr const char* kPageEnd = "</body>\n</html>\n";

}  // namespace

// Holds the catalogue, the HTTP server, and the state shared between server threads and the public
// methods; each group of changing fields has its own mutex.
struct DemoSite::Impl {
    // options.version and options.updateAddress are read and written under mutex; the other
    // options are only read after construction.
    DemoSiteOptions options;
    std::vector<DemoChannel> channels;
    // These maps and home point into channels and are filled once in the constructor after the
    // last push_back, so channels must not change afterwards.
    std::map<int, const DemoChannel*> channelById;
    std::map<int, const DemoCategory*> categoryById;
    std::map<int, const DemoSound*> soundById;
    // Categories of channels with ids under 95, in catalogue order, which homePage pages through.
    std::vector<const DemoCategory*> home;

    httplib::Server server;
    std::thread thread;
    // Set by the loop thread when listen_after_bind returns, so stop can tell a loop that has
    // ended from one that has not started.
    std::atomic<bool> loopEnded{false};
    int port = 0;
    // Touched only by start and stop, never by server threads.
    bool running = false;

    mutable std::mutex mutex;  // the log and the two published texts
    // log, agents and times are appended together per request and cleared together, so the same
    // index in all three is one request.
    std::vector<std::string> log;
    std::vector<std::string> agents;
    std::vector<std::chrono::system_clock::time_point> times;
    // The survival channel's memory: which sounds failed their once, the signed addresses
    // handed out and not yet burnt, what each Retry-After asked.
    mutable std::mutex survivalMutex;
    // Ids whose one failure has been served, shared by BusyOnce, RateLimitOnce and OneTimeAddress.
    std::set<int> failedOnce;
    std::map<int, int> pageAnswers;  // how often each busy sound page was asked for
    // Starts at 1, so a missing or unreadable t= value, read as 0, never names a live token.
    mutable int nextToken = 1;
    // Tokens minted by soundPage and not yet spent by a failing audio request.
    mutable std::set<int> liveTokens;
    // One entry per answer that named a wait: the sound id, the time of the answer, and the time
    // it named.
    std::vector<DemoSite::RetryAsked> retriesAsked;
    bool serveSurvivalTrouble(const DemoSound& sound, SoundTrouble trouble, const std::string& queryText,
                              httplib::Response& response);

    // Waits of the awkward pages end early when the server stops.
    std::mutex stallMutex;
    std::condition_variable stallEnded;
    // Set by stop under stallMutex; pause returns as soon as it is true.
    bool stopping = false;
    // Atomic because the setters may change these while server threads read them.
    std::atomic<int> catalogueStallMs{0};
    std::atomic<int> slowAudioMs{0};

    mutable std::mutex toneMutex;
    // Encoded MP3 per semitone (at most 12, from soundId % 12) and per (semitone, seconds) pair,
    // filled on first use and kept for the site's lifetime.
    mutable std::map<int, std::string> toneBySemitone;
    mutable std::map<std::pair<int, double>, std::string> longTones;

    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port); }
    std::string tone(int semitone) const;
    std::string longTone(int semitone, double seconds) const;
    std::string audio(int soundId) const;
    void route(const httplib::Request& request, httplib::Response& response);
    std::string homePage(int page) const;
    std::string channelPage(const DemoChannel& channel, int page) const;
    std::string categoryPage(const DemoCategory& category, int page) const;
    std::string soundPage(const DemoSound& sound, const std::string& host) const;
    void serveAudio(int soundId, const httplib::Request& request, httplib::Response& response);
    void pause(int ms);
};

// Waits up to ms and ends early once stopping is set. The predicate also covers spurious wakeups
// and a stop that came before the wait began.
void DemoSite::Impl::pause(int ms)
{
    if (ms <= 0)
        return;
    std::unique_lock lock(stallMutex);
    stallEnded.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
}

std::string DemoSite::Impl::tone(int semitone) const
{
    std::lock_guard lock(toneMutex);
    auto it = toneBySemitone.find(semitone);
    if (it == toneBySemitone.end())
        it =
            toneBySemitone.emplace(semitone, encodeToneMp3(330.0 * std::pow(2.0, semitone / 12.0), kToneSeconds)).first;
    return it->second;
}

std::string DemoSite::Impl::longTone(int semitone, double seconds) const
{
    std::lock_guard lock(toneMutex);
    // Keyed on the exact double, so each distinct length is encoded once per semitone.
    auto it = longTones.find({semitone, seconds});
    if (it == longTones.end())
        it = longTones
                 .emplace(std::pair(semitone, seconds), encodeToneMp3(330.0 * std::pow(2.0, semitone / 12.0), seconds))
                 .first;
    return it->second;
}

std::string DemoSite::Impl::audio(int soundId) const
{
    const auto it = soundById.find(soundId);
    if (it == soundById.end())
        return {};
    const double seconds = it->second->seconds;
    // The semitone is the id mod 12: id 17100 gives 0, so 330 Hz. A sound with seconds set gets a
    // tone of that length.
    std::string mp3 = seconds > 0 ? longTone(soundId % 12, seconds) : tone(soundId % 12);
    if (mp3.empty())
        return {};
    // An ID3 title built from the sound's name goes in front of the MP3 data.
    return id3TitleTag(it->second->name) + mp3;
}

std::string DemoSite::Impl::homePage(int page) const
{
    std::string html = pageStart("频道-echo回声");
    html += "<ul class=\"channel-nav\">\n";
    for (const DemoChannel& channel : channels)
        html += "<li class=\"\"><a href=\"" + channel.path + "\">" + channel.name + "</a></li>\n";
    html += "</ul>\n<div class=\"channel-list\">\n";
    // route passes a page of at least 1. Page 2 starts at index kCategoriesPerPage, and a page
    // past the end lists nothing.
    const std::size_t first = std::size_t(page - 1) * kCategoriesPerPage;
    for (std::size_t i = first; i < home.size() && i < first + kCategoriesPerPage; ++i)
        html += "<div class=\"channel-item\"><a class=\"\" href=\"" + home[i]->path +
                "\"><span class=\"channel-name\">" + escapeHtml(home[i]->name) + "</span></a></div>\n";
    // The next link is written on every page, the last one included, so only an empty list shows
    // the end.
    html += "</div>\n<div class=\"pager\"><a class=\"page-next\" href=\"/channel?EchoChannel_page=" +
            std::to_string(page + 1) + "\">下一页</a></div>\n";
    return html + kPageEnd;
}

std::string DemoSite::Impl::channelPage(const DemoChannel& channel, int page) const
{
    std::string html = pageStart(escapeHtml(channel.name) + "-echo回声");
    html += "<div class=\"channel-list\">\n";
    const std::size_t first = std::size_t(page - 1) * kCategoriesPerPage;
    for (std::size_t i = first; i < channel.categories.size() && i < first + kCategoriesPerPage; ++i) {
        const DemoCategory& category = channel.categories[i];
        html += "<div class=\"channel-item\"><a class=\"\" href=\"" + category.path +
                "\"><span class=\"channel-name\">" + escapeHtml(category.name) + "</span></a></div>\n";
    }
    // A tagged path such as "/tags?tag_id=3" already has a query, so its next link is
    // "/tags?tag_id=3&EchoChannel_page=2". A plain one gets "/channel/2?EchoChannel_page=2".
    const char joiner = channel.path.find('?') == std::string::npos ? '?' : '&';
    html += "</div>\n<div class=\"pager\"><a class=\"page-next\" href=\"" + channel.path + joiner +
            "EchoChannel_page=" + std::to_string(page + 1) + "\">下一页</a></div>\n";
    return html + kPageEnd;
}

std::string DemoSite::Impl::categoryPage(const DemoCategory& category, int page) const
{
    std::string html = pageStart(escapeHtml(category.name) + "-echo回声");
    html += "<ul class=\"sound-list\">\n";
    const std::size_t first = std::size_t(page - 1) * kSoundsPerPage;
    for (std::size_t i = first; i < category.sounds.size() && i < first + kSoundsPerPage; ++i) {
        const DemoSound& sound = category.sounds[i];
        // A set nameHtml is written as given; otherwise the escaped name is used. The title
        // attribute always holds the escaped plain name.
        const std::string text = sound.nameHtml.empty() ? escapeHtml(sound.name) : sound.nameHtml;
        html += "<li class=\"sound-item\"><a title=\"" + escapeHtml(sound.name) + "\" href=\"" + sound.href + "\">" +
                text + "</a></li>\n";
    }
    // Category paths hold no query, so '?' always starts the page parameter.
    html += "</ul>\n<div class=\"pager\"><a class=\"page-next\" href=\"" + category.path +
            "?EchoSound_page=" + std::to_string(page + 1) + "\">下一页</a></div>\n";
    return html + kPageEnd;
}

// The address the sound page's script gives its audio element.
static std::string audioSource(const DemoSound& sound, const std::string& host, int token)
{
    // Each kind matches what serveAudio accepts: a one-time token, the exact query "a=1&b=2", or
    // "../audio/N.mp3", which from the page /sound/N resolves to /audio/N.mp3.
    const std::string file = "/audio/" + std::to_string(sound.id) + ".mp3";
    switch (sound.trouble) {
    case SoundTrouble::OneTimeAddress:
        return "http://" + host + file + "?t=" + std::to_string(token);
    case SoundTrouble::SignedQuery:
        return "http://" + host + file + "?a=1&b=2";
    case SoundTrouble::RelativeSource:
        return "../audio/" + std::to_string(sound.id) + ".mp3";
    default:
        return "http://" + host + file;
    }
}

// The audio element is written by the page's own script, and only for a tablet's browser, so
// only a page that really ran in such a browser yields the audio address.
std::string DemoSite::Impl::soundPage(const DemoSound& sound, const std::string& host) const
{
    // A token is minted on every view of a OneTimeAddress page and stays live until a failing
    // audio request spends it.
    int token = 0;
    if (sound.trouble == SoundTrouble::OneTimeAddress) {
        std::lock_guard lock(survivalMutex);
        token = nextToken++;
        liveTokens.insert(token);
    }
    std::string html = pageStart(escapeHtml(sound.name) + "-echo回声");
    html += "<h1 class=\"sound-name\">" + escapeHtml(sound.name) + "</h1>\n<div id=\"player\"></div>\n";
    // host and the audio address go into a script string literal, which is why route passes only a
    // checked Host value.
    html += "<script>\n"
            "(function () {\n"
            "  var box = document.getElementById(\"player\");\n"
            "  if (navigator.userAgent.indexOf(\"iPad\") < 0) {\n"
            "    box.appendChild(document.createTextNode(\"请在平板电脑上试听\"));\n"
            "    return;\n"
            "  }\n"
            "  var audio = document.createElement(\"audio\");\n"
            "  audio.setAttribute(\"autoplay\", \"autoplay\");\n"
            "  audio.setAttribute(\"src\", \"" +
            audioSource(sound, host, token) + "\");\n" +
            (sound.trouble == SoundTrouble::LateAudio ? "  setTimeout(function () { box.appendChild(audio); }, 3000);\n"
                                                      : "  box.appendChild(audio);\n") +
            "})();\n"
            "</script>\n";
    return html + kPageEnd;
}

namespace {

// An HTTP date (IMF-fixdate), written without the C library's locale.
std::string httpDate(std::chrono::system_clock::time_point when)
{
    // tm_wday and tm_mon index these tables directly, with 0 meaning Sunday and January.
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday], tm.tm_mday,
                  kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

}  // namespace

// True when the sound's trouble answered the request instead of its file.
bool DemoSite::Impl::serveSurvivalTrouble(const DemoSound& sound, SoundTrouble trouble, const std::string& queryText,
                                          httplib::Response& response)
{
    using namespace std::chrono;
    // The whole decision runs under survivalMutex, so two concurrent requests for a once-only
    // sound cannot both get its one failure.
    const auto now = system_clock::now();
    std::lock_guard lock(survivalMutex);
    switch (trouble) {
    case SoundTrouble::ServerError:
        // Fails on every request and records no retry time.
        response.status = 500;
        return true;
    case SoundTrouble::AskADay:
        response.status = 429;
        response.set_header("Retry-After", "86400");
        // Every request gets the same 24-hour wait and adds an entry.
        retriesAsked.push_back({sound.id, now, now + hours(24)});
        return true;
    case SoundTrouble::StaysBusy:
        response.status = 503;
        response.set_header("Retry-After", "3");
        retriesAsked.push_back({sound.id, now, now + seconds(3)});
        return true;
    case SoundTrouble::BusyOnce:
        // insert fails for an id already present, so only the first request for the sound gets the
        // 503, and later ones fall through to the file.
        if (!failedOnce.insert(sound.id).second)
            return false;
        response.status = 503;
        response.set_header("Retry-After", "1");
        retriesAsked.push_back({sound.id, now, now + seconds(1)});
        return true;
    case SoundTrouble::RateLimitOnce: {
        if (!failedOnce.insert(sound.id).second)
            return false;
        // A whole second at least two seconds ahead: a date has no finer grain.
        const auto notBefore = time_point_cast<seconds>(now) + seconds(3);
        response.status = 429;
        response.set_header("Retry-After", httpDate(notBefore));
        retriesAsked.push_back({sound.id, now, notBefore});
        return true;
    }
    case SoundTrouble::OneTimeAddress: {
        // atoi reads the digits after "t="; any other query gives 0, which is never live.
        const int token = queryText.starts_with("t=") ? std::atoi(queryText.c_str() + 2) : 0;
        if (!liveTokens.count(token)) {
            response.status = 403;  // expired, or never signed
            return true;
        }
        // After the sound's one failure, any live token gets the file, so a client recovers by
        // loading the sound page again for a fresh address.
        if (!failedOnce.insert(sound.id).second)
            return false;
        liveTokens.erase(token);  // the address answered once and is spent
        response.status = 503;
        return true;
    }
    default:
        return false;
    }
}

// Checks run in a fixed order. No bytes or AudioMissing gives 404; then the signed-query and
// hotlink refusals give 403; then the survival troubles answer; only after all of them does the
// body stream.
void DemoSite::Impl::serveAudio(int soundId, const httplib::Request& request, httplib::Response& response)
{
    const auto found = soundById.find(soundId);
    const SoundTrouble trouble = found == soundById.end() ? SoundTrouble::None : found->second->trouble;
    // Shared because the content provider runs after this function returns and must keep the bytes
    // alive.
    auto bytes = std::make_shared<const std::string>(audio(soundId));
    if (bytes->empty() || trouble == SoundTrouble::AudioMissing) {
        response.status = 404;
        return;
    }
    const auto query = request.target.find('?');
    const std::string queryText = query == std::string::npos ? std::string() : request.target.substr(query + 1);
    // Hotlink needs a Referer equal to this site's loopback sound page, exactly as baseUrl writes
    // it, and a User-Agent holding the same token the sound page's script looks for.
    const bool refused = (trouble == SoundTrouble::SignedQuery && queryText != "a=1&b=2") ||
                         (trouble == SoundTrouble::Hotlink &&
                          (request.get_header_value("Referer") != baseUrl() + "/sound/" + std::to_string(soundId) ||
                           request.get_header_value("User-Agent").find("iPad") == std::string::npos));
    if (refused) {
        response.status = 403;
        return;
    }
    if (found != soundById.end()) {
        SoundTrouble survival = trouble;
        // Ids below kFirstLongSoundId give a negative index and are left alone. With busyEvery 3,
        // indexes 2, 5, 8 (ids 970003, 970006, 970009) become BusyOnce. askADayAt 4 makes index 3
        // (id 970004) AskADay, and that assignment wins when both match.
        const int longIndex = soundId - kFirstLongSoundId;
        if (options.busyEvery > 0 && longIndex >= 0 && longIndex % options.busyEvery == options.busyEvery - 1)
            survival = SoundTrouble::BusyOnce;
        if (options.askADayAt > 0 && longIndex == options.askADayAt - 1)
            survival = SoundTrouble::AskADay;
        if (serveSurvivalTrouble(*found->second, survival, queryText, response))
            return;
    }
    // Read once per request, so a later setSlowAudioMs affects only new requests.
    const int slowMs = slowAudioMs;
    const bool breakOff = options.failAudio || trouble == SoundTrouble::DropMidFile;
    // failAudio or DropMidFile cuts at half: a 40000-byte file stops after 20000 bytes while the
    // declared length stays 40000.
    const std::size_t stopAt = breakOff ? bytes->size() / 2 : bytes->size();
    response.set_header("Accept-Ranges", "bytes");
    response.set_content_provider(
        bytes->size(), "audio/mpeg",
        [bytes, slowMs, stopAt](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            if (slowMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(slowMs));
            if (offset >= stopAt)
                return false;  // breaks the connection off mid-body
            // Each call writes at most 4096 bytes and never past stopAt, so the delay above
            // repeats per chunk.
            const std::size_t n = std::min({length, kAudioChunk, stopAt - offset});
            return sink.write(bytes->data() + offset, n);
        });
}

void DemoSite::Impl::route(const httplib::Request& request, httplib::Response& response)
{
    const std::string& target = request.target;
    // The query is cut off for matching, while numberAfter still reads parameters from the full
    // target.
    const std::string path = target.substr(0, target.find('?'));

    auto html = [&](std::string body) { response.set_content(std::move(body), kHtml); };
    auto text = [&](std::string body) { response.set_content(std::move(body), "text/plain"); };

    if (path == "/") {
        html(pageStart("echo回声") + "<a href=\"/channel\">频道</a>\n" + kPageEnd);
        return;
    }
    // Channel, category and tag pages wait out catalogueStallMs first, ending early on stop; sound
    // and audio requests do not.
    const bool cataloguePage = path == "/channel" || path.starts_with("/channel&") || path.starts_with("/channel/") ||
                               path == "/tags" || path.starts_with("/tags&");
    if (cataloguePage)
        pause(catalogueStallMs);
    if (path == "/channel" || path.starts_with("/channel&")) {
        html(homePage(std::max(1, numberAfter(target, "EchoChannel_page=", 1))));
        return;
    }
    // A channel id is tried before a category id, and only channels listed as /channel/N match. A
    // tagged channel's id under /channel/ finds no category either and ends in 404.
    if (const int id = idAfterPrefix(path, "/channel/"); id >= 0) {
        if (const auto channel = channelById.find(id);
            channel != channelById.end() && channel->second->path.starts_with("/channel/")) {
            html(channelPage(*channel->second, std::max(1, numberAfter(target, "EchoChannel_page=", 1))));
            return;
        }
        if (const auto category = categoryById.find(id); category != categoryById.end()) {
            html(categoryPage(*category->second, std::max(1, numberAfter(target, "EchoSound_page=", 1))));
            return;
        }
    }
    if (path == "/tags" || path.starts_with("/tags&")) {
        // tag_id is read from anywhere in the target, and only channels whose own path is a /tags?
        // address answer. /tags?tag_id=2 gives 404, since channel 2 is listed under /channel/2.
        const auto channel = channelById.find(numberAfter(target, "tag_id=", -1));
        if (channel != channelById.end() && channel->second->path.starts_with("/tags?")) {
            html(channelPage(*channel->second, std::max(1, numberAfter(target, "EchoChannel_page=", 1))));
            return;
        }
    }
    // The empty suffix behaves like none, so "/sound/N&x" also matches.
    if (const int id = idAfterPrefix(path, "/sound/", ""); id >= 0) {
        if (const auto sound = soundById.find(id); sound != soundById.end()) {
            if (sound->second->trouble == SoundTrouble::SlowPage)
                pause(2500);
            if (sound->second->trouble == SoundTrouble::PageBusyTwice) {
                std::lock_guard lock(survivalMutex);
                // The count is per sound id and never reset, so the first two requests get 503 and
                // every later one gets the page.
                if (++pageAnswers[id] <= 2) {
                    response.status = 503;
                    html(pageStart("503") + "<p>服务器繁忙</p>\n" + kPageEnd);
                    return;
                }
            }
            const std::string host = request.get_header_value("Host");
            // A missing or refused Host falls back to the loopback address and the bound port.
            html(soundPage(*sound->second, isSafeHost(host) ? host : "127.0.0.1:" + std::to_string(port)));
            return;
        }
    }
    if (const int id = idAfterPrefix(path, "/audio/", ".mp3"); id >= 0) {
        serveAudio(id, request, response);
        return;
    }
    if (path == "/ls/ver.txt") {
        // Locked because setVersion and setUpdateAddress change these texts from other threads.
        std::lock_guard lock(mutex);
        text(options.version);
        return;
    }
    if (path == "/ls/dz.txt") {
        std::lock_guard lock(mutex);
        // An empty update address means this site's own download page.
        text(options.updateAddress.empty() ? baseUrl() + "/ls/download.htm" : options.updateAddress);
        return;
    }
    if (path == "/ls/tj.htm") {
        html(pageStart("统计") + "<p>访问统计</p>\n" + kPageEnd);
        return;
    }
    if (path == "/ls/download.htm") {
        html(pageStart("下载最新版本") + "<p>最新版本的下载页</p>\n" + kPageEnd);
        return;
    }
    if (path == "/ls/swf/VuriVe3Varidu.swf") {
        // Only its address matters: the program shows its own player for it.
        response.set_content(std::string("FWS\x0a\x15\x00\x00\x00", 8), "application/x-shockwave-flash");
        return;
    }
    // Any other GET, unknown ids included, gets a 404 page.
    response.status = 404;
    html(pageStart("404") + "<p>页面不存在</p>\n" + kPageEnd);
}

DemoSite::DemoSite(DemoSiteOptions options) : m_impl(std::make_unique<Impl>())
{
    m_impl->options = std::move(options);
    // Extra channels follow the main catalogue in a fixed order, so the same options give the same
    // nav order and ids.
    m_impl->channels = buildDemoCatalogue();
    if (m_impl->options.trouble)
        m_impl->channels.push_back(buildTroubleChannel());
    if (m_impl->options.survival)
        m_impl->channels.push_back(buildSurvivalChannel());
    if (m_impl->options.longCategorySounds > 0)
        m_impl->channels.push_back(buildLongChannel(m_impl->options.longCategorySounds));
    if (m_impl->options.edges)
        m_impl->channels.push_back(buildEdgeChannel());
    if (m_impl->options.ringtoneSounds > 0)
        m_impl->channels.push_back(buildRingtoneChannel(m_impl->options.ringtoneSounds));
    // Copied into the atomics the handlers read; the setters change only the atomics.
    m_impl->catalogueStallMs = m_impl->options.catalogueStallMs;
    m_impl->slowAudioMs = m_impl->options.slowAudioMs;
    // Pointers are taken only after every channel is in place, since a later push_back could move
    // them. A repeated id overwrites the earlier map entry.
    for (const DemoChannel& channel : m_impl->channels) {
        m_impl->channelById[channel.id] = &channel;
        for (const DemoCategory& category : channel.categories) {
            m_impl->categoryById[category.id] = &category;
            // The categories of the awkward, survival, long, edge and ringtone channels stay off
            // the home list, which keeps its pages.
            if (channel.id < 95)
                m_impl->home.push_back(&category);
            for (const DemoSound& sound : category.sounds)
                m_impl->soundById[sound.id] = &sound;
        }
    }
    Impl* impl = m_impl.get();
    // Every request, routed or not, is logged before routing; returning Unhandled lets the GET
    // handler still answer.
    impl->server.set_pre_routing_handler([impl](const httplib::Request& request, httplib::Response&) {
        std::lock_guard lock(impl->mutex);
        impl->log.push_back(request.target);
        impl->agents.push_back(request.get_header_value("User-Agent"));
        impl->times.push_back(std::chrono::system_clock::now());
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // A browser keeps its connections open; a short keep-alive lets stop() end within a second
    // instead of waiting out the default five.
    impl->server.set_keep_alive_timeout(1);
    // One pattern catches every GET path, and route does all the dispatch.
    impl->server.Get(
        ".*", [impl](const httplib::Request& request, httplib::Response& response) { impl->route(request, response); });
}

DemoSite::~DemoSite()
{
    stop();
}

bool DemoSite::start()
{
    // A second start while running returns true and changes nothing.
    if (m_impl->running)
        return true;
    auto& server = m_impl->server;
    const RoomyServer room(server);
    if (m_impl->options.port == 0) {
        // Port 0 in the options asks for any free loopback port; the chosen one is kept for
        // baseUrl.
        m_impl->port = server.bind_to_any_port("127.0.0.1");
        if (m_impl->port <= 0)
            return false;
    } else {
        if (!server.bind_to_port("127.0.0.1", m_impl->options.port))
            return false;
        m_impl->port = m_impl->options.port;
    }
    room.widen();
    // The socket listens from here on; requests wait in its backlog until the loop runs.
    m_impl->loopEnded = false;
    // The thread uses impl, which lives as long as the DemoSite, whose destructor stops and joins
    // the thread.
    m_impl->thread = std::thread([impl = m_impl.get()] {
        impl->server.listen_after_bind();
        impl->loopEnded = true;
    });
    m_impl->running = true;
    return true;
}

void DemoSite::stop()
{
    if (!m_impl->running)
        return;
    // A stop before the loop has started would be lost, and the loop would never end.
    while (!m_impl->server.is_running() && !m_impl->loopEnded)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
        // stopping is set under stallMutex before the notify, so a pause about to wait either sees
        // it or gets the wakeup.
        std::lock_guard lock(m_impl->stallMutex);
        m_impl->stopping = true;
    }
    m_impl->stallEnded.notify_all();
    // Ends the listen loop, which lets the join below return.
    m_impl->server.stop();
    if (m_impl->thread.joinable())
        m_impl->thread.join();
    m_impl->running = false;
    std::lock_guard lock(m_impl->stallMutex);
    // Cleared so pauses work again if the site is started once more.
    m_impl->stopping = false;
}

int DemoSite::port() const
{
    return m_impl->port;
}

std::string DemoSite::baseUrl() const
{
    return m_impl->baseUrl();
}

std::vector<std::string> DemoSite::requestLog() const
{
    // Returns a copy taken under the lock, so callers can read it while requests keep arriving.
    std::lock_guard lock(m_impl->mutex);
    return m_impl->log;
}

std::vector<std::string> DemoSite::requestUserAgents() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->agents;
}

void DemoSite::clearRequestLog()
{
    // Clears all three vectors together, keeping their indexes aligned.
    std::lock_guard lock(m_impl->mutex);
    m_impl->log.clear();
    m_impl->agents.clear();
    m_impl->times.clear();
}

std::vector<std::chrono::system_clock::time_point> DemoSite::requestTimes() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->times;
}

std::vector<DemoSite::RetryAsked> DemoSite::retriesAsked() const
{
    // retriesAsked is guarded by survivalMutex, not by the log mutex.
    std::lock_guard lock(m_impl->survivalMutex);
    return m_impl->retriesAsked;
}

void DemoSite::setVersion(std::string v)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->options.version = std::move(v);
}

void DemoSite::setCatalogueStallMs(int ms)
{
    // No lock is needed: the value is atomic and read once per catalogue request.
    m_impl->catalogueStallMs = ms;
}

void DemoSite::setSlowAudioMs(int ms)
{
    m_impl->slowAudioMs = ms;
}

void DemoSite::setUpdateAddress(std::string a)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->options.updateAddress = std::move(a);
}

const std::vector<DemoChannel>& DemoSite::catalogue() const
{
    // Fixed after construction, so the reference stays valid for the site's lifetime.
    return m_impl->channels;
}

std::vector<const DemoCategory*> DemoSite::homeCategories() const
{
    return m_impl->home;
}

const DemoSound* DemoSite::findSound(int soundId) const
{
    const auto it = m_impl->soundById.find(soundId);
    // Returns nullptr for an id in no built channel.
    return it == m_impl->soundById.end() ? nullptr : it->second;
}

std::string DemoSite::soundPagePath(int soundId) const
{
    return "/sound/" + std::to_string(soundId);
}

std::string DemoSite::audioPath(int soundId) const
{
    return "/audio/" + std::to_string(soundId) + ".mp3";
}

std::string DemoSite::audioBytes(int soundId) const
{
    // Returns the bytes the audio route would stream, complete, with no trouble of the sound
    // applied.
    return m_impl->audio(soundId);
}

}  // namespace rf::demo
