#include "retry_policy.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string_view>

#include "web/codepage.h"

namespace rf {
namespace {

constexpr int64_t kNoLimit = std::numeric_limits<int64_t>::max();

// A cursor over header text that reads only what it expects, so that anything else fails.
class Reader {
public:
    explicit Reader(std::string_view text) : m_text(text) { }
    bool atEnd() const { return m_pos == m_text.size(); }
    bool literal(std::string_view what)
    {
        if (m_text.substr(m_pos, what.size()) != what)
            return false;
        m_pos += what.size();
        return true;
    }
    // Exactly `count` digits (or 1 to `count` when `upTo`).
    std::optional<int> digits(size_t count, bool upTo = false)
    {
        int value = 0;
        size_t n = 0;
        while (n < count && m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9') {
            value = value * 10 + (m_text[m_pos] - '0');
            ++m_pos;
            ++n;
        }
        if (n == count || (upTo && n > 0))
            return value;
        return std::nullopt;
    }
    std::string_view letters()
    {
        const size_t start = m_pos;
        while (m_pos < m_text.size() &&
               ((m_text[m_pos] >= 'A' && m_text[m_pos] <= 'Z') || (m_text[m_pos] >= 'a' && m_text[m_pos] <= 'z')))
            ++m_pos;
        return m_text.substr(start, m_pos - start);
    }

private:
    std::string_view m_text;
    size_t m_pos = 0;
};

constexpr std::array<std::string_view, 7> kDays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> kLongDays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                       "Friday", "Saturday", "Sunday"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

template <size_t N> bool oneOf(std::string_view word, const std::array<std::string_view, N>& words)
{
    return std::find(words.begin(), words.end(), word) != words.end();
}

std::optional<int> monthOf(std::string_view word)
{
    const auto it = std::find(kMonths.begin(), kMonths.end(), word);
    if (it == kMonths.end())
        return std::nullopt;
    return static_cast<int>(it - kMonths.begin()) + 1;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

int daysInMonth(int year, int month)
{
    static constexpr int kDaysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDaysIn[month - 1];
}

struct Civil {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

bool readTime(Reader& r, Civil* c)
{
    const auto h = r.digits(2);
    if (!h || !r.literal(":"))
        return false;
    const auto m = r.digits(2);
    if (!m || !r.literal(":"))
        return false;
    const auto s = r.digits(2);
    if (!s)
        return false;
    c->hour = *h;
    c->minute = *m;
    c->second = *s;
    return true;
}

// "Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994"
std::optional<Civil> readHttpDate(std::string_view text)
{
    Reader r(text);
    Civil c;
    const std::string_view day = r.letters();
    if (oneOf(day, kDays) && r.literal(", ")) {
        const auto d = r.digits(2);
        if (!d || !r.literal(" "))
            return std::nullopt;
        const auto month = monthOf(r.letters());
        if (!month || !r.literal(" "))
            return std::nullopt;
        const auto y = r.digits(4);
        if (!y || !r.literal(" ") || !readTime(r, &c) || !r.literal(" GMT"))
            return std::nullopt;
        c.day = *d;
        c.month = *month;
        c.year = *y;
    } else if (oneOf(day, kLongDays) && r.literal(", ")) {
        const auto d = r.digits(2);
        if (!d || !r.literal("-"))
            return std::nullopt;
        const auto month = monthOf(r.letters());
        if (!month || !r.literal("-"))
            return std::nullopt;
        const auto y = r.digits(2);
        if (!y || !r.literal(" ") || !readTime(r, &c) || !r.literal(" GMT"))
            return std::nullopt;
        c.day = *d;
        c.month = *month;
        c.year = *y < 70 ? 2000 + *y : 1900 + *y;
    } else if (oneOf(day, kDays) && r.literal(" ")) {
        const auto month = monthOf(r.letters());
        if (!month || !r.literal(" "))
            return std::nullopt;
        r.literal(" ");  // a one-digit day is padded with a space
        const auto d = r.digits(2, true);
        if (!d || !r.literal(" ") || !readTime(r, &c) || !r.literal(" "))
            return std::nullopt;
        const auto y = r.digits(4);
        if (!y)
            return std::nullopt;
        c.day = *d;
        c.month = *month;
        c.year = *y;
    } else {
        return std::nullopt;
    }
    if (!r.atEnd() || c.day < 1 || c.day > daysInMonth(c.year, c.month) || c.hour > 23 || c.minute > 59 ||
        c.second > 60)
        return std::nullopt;
    return c;
}

std::string_view trimmed(std::string_view text)
{
    const auto blank = [](char ch) { return ch == ' ' || ch == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

}  // namespace

bool isTransient(RetryKind kind, int httpCode)
{
    switch (kind) {
    case RetryKind::ConnectionRefused:
    case RetryKind::ConnectionLost:
    case RetryKind::TimedOut:
    case RetryKind::TooSlow:
    // The file is whole again on the server: a fresh read of the page gets the new one.
    case RetryKind::FileChanged:
        return true;
    case RetryKind::HttpStatus:
        switch (httpCode) {
        case 408:
        case 425:
        case 429:
        case 500:
        case 502:
        case 503:
        case 504:
            return true;
        default:
            return false;
        }
    default:
        return false;
    }
}

std::optional<int64_t> parseRetryAfter(const std::string& header, std::chrono::system_clock::time_point now)
{
    const std::string_view text = trimmed(header);
    if (text.empty())
        return std::nullopt;
    if (std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
        int64_t value = 0;
        for (const char ch : text) {
            if (value > (kNoLimit - (ch - '0')) / 10)
                return kNoLimit;
            value = value * 10 + (ch - '0');
        }
        return value;
    }
    const std::optional<Civil> date = readHttpDate(text);
    if (!date)
        return std::nullopt;
    const int64_t at =
        daysFromCivil(date->year, static_cast<unsigned>(date->month), static_cast<unsigned>(date->day)) * 86400 +
        date->hour * 3600 + date->minute * 60 + date->second;
    const int64_t nowMillis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const int64_t leftMillis = at * 1000 - nowMillis;
    // Rounded up: a wait that ends a fraction early would meet the same refusal.
    return leftMillis <= 0 ? 0 : (leftMillis + 999) / 1000;
}

RetryDecision decideRetry(const RetryFailure& failure, int retriesDone, const std::function<double()>& random,
                          std::chrono::system_clock::time_point now)
{
    RetryDecision decision;
    const bool transient = isTransient(failure.kind, failure.httpCode);
    decision.slowDown = failure.kind == RetryKind::HttpStatus && (failure.httpCode == 429 || failure.httpCode == 503);
    if (failure.retryAfterSeconds)
        decision.retryAfterSeconds = std::max<int64_t>(0, *failure.retryAfterSeconds);
    else if (!trimmed(failure.retryAfterHeader).empty()) {
        decision.retryAfterSeconds = parseRetryAfter(failure.retryAfterHeader, now);
        decision.retryAfterUnreadable = !decision.retryAfterSeconds;
    }
    if (!transient) {
        decision.verdict = RetryVerdict::Final;
        return decision;
    }
    if (retriesDone >= kMaxRetries) {
        decision.verdict = RetryVerdict::TriedEnough;
        return decision;
    }
    if (decision.retryAfterSeconds && *decision.retryAfterSeconds > kMaxRetryWait.count()) {
        decision.verdict = RetryVerdict::RetryAfterTooLong;
        return decision;
    }
    // 2 s, 4 s, 8 s, each spread over ±20% so that rows failed together do not return together.
    const double r = std::clamp(random ? random() : 0.5, 0.0, 1.0);
    const double base = 2000.0 * static_cast<double>(1 << std::max(0, retriesDone));
    std::chrono::milliseconds wait{static_cast<int64_t>(base * (0.8 + 0.4 * r))};
    if (decision.retryAfterSeconds)
        wait = std::max<std::chrono::milliseconds>(wait, std::chrono::seconds(*decision.retryAfterSeconds));
    decision.wait = wait;
    decision.verdict = RetryVerdict::Retry;
    return decision;
}

int32_t slowedIntervalSeconds(int32_t intervalSeconds, std::optional<int64_t> retryAfterSeconds)
{
    constexpr int32_t kCap = 60;
    if (intervalSeconds >= kCap)
        return intervalSeconds;
    int64_t next = std::max<int64_t>(1, static_cast<int64_t>(intervalSeconds) * 2);
    if (retryAfterSeconds)
        next = std::max(next, *retryAfterSeconds);
    return static_cast<int32_t>(std::min<int64_t>(next, kCap));
}

const std::string& statusRetryWaiting()
{
    static const std::string text = utf8ToAnsi("等待重试");
    return text;
}

std::string retryWaitText(const std::string& reason, std::chrono::milliseconds wait)
{
    const int64_t seconds = (wait.count() + 999) / 1000;
    std::string text = utf8ToAnsi("下载状态：等待重试");
    if (!reason.empty())
        text += utf8ToAnsi("（") + reason + utf8ToAnsi("）");
    return text + utf8ToAnsi("，") + std::to_string(seconds) + utf8ToAnsi("秒后再试");
}

std::string retryAfterTooLongText(int64_t seconds)
{
    const std::string count = seconds == kNoLimit ? utf8ToAnsi("极长") : std::to_string(seconds) + utf8ToAnsi("秒");
    return utf8ToAnsi("服务器要求等待") + count + utf8ToAnsi("，超过5分钟");
}

}  // namespace rf
