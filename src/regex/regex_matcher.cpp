#include "regex_matcher.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include "web/codepage.h"
#include "web/text.h"

namespace rf {

namespace {

// "#引号" in code page 936.
constexpr std::string_view kQuotePlaceholder = "#\xD2\xFD\xBA\xC5";

// Bounds on one match attempt. Hitting one ends the collection: the matches found so far
// stay, and a pathological pattern or page costs time, never the process.
constexpr uint32_t kMatchLimit = 50'000'000;
constexpr uint32_t kDepthLimit = 100'000;
constexpr uint32_t kHeapLimitKib = 256 * 1024;
constexpr size_t kJitStackStart = 32 * 1024;
constexpr size_t kJitStackMax = 8 * 1024 * 1024;

template <typename T, void (*Free)(T*)> struct Pcre2Deleter {
    void operator()(T* p) const { Free(p); }
};
using CodePtr = std::unique_ptr<pcre2_code, Pcre2Deleter<pcre2_code, pcre2_code_free>>;
using MatchDataPtr = std::unique_ptr<pcre2_match_data, Pcre2Deleter<pcre2_match_data, pcre2_match_data_free>>;
using MatchContextPtr =
    std::unique_ptr<pcre2_match_context, Pcre2Deleter<pcre2_match_context, pcre2_match_context_free>>;
using CompileContextPtr =
    std::unique_ptr<pcre2_compile_context, Pcre2Deleter<pcre2_compile_context, pcre2_compile_context_free>>;
using JitStackPtr = std::unique_ptr<pcre2_jit_stack, Pcre2Deleter<pcre2_jit_stack, pcre2_jit_stack_free>>;

// With Multiline, "^" and "$" of the scripting dialect match after and before both a line
// feed and a carriage return, while "." still matches a carriage return. PCRE2 has no
// newline convention for that, so the two anchors become lookarounds.
std::u16string withLineAnchors(std::u16string_view pattern)
{
    std::u16string out;
    out.reserve(pattern.size() + 16);
    bool inClass = false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char16_t c = pattern[i];
        if (c == u'\\') {
            out.push_back(c);
            if (i + 1 < pattern.size())
                out.push_back(pattern[++i]);
            continue;
        }
        if (inClass) {
            if (c == u']')
                inClass = false;
            out.push_back(c);
            continue;
        }
        if (c == u'[') {
            inClass = true;
            out.push_back(c);
            if (i + 1 < pattern.size() && pattern[i + 1] == u'^')
                out.push_back(pattern[++i]);
            continue;
        }
        if (c == u'^')
            out += u"(?<![^\\r\\n])";
        else if (c == u'$')
            out += u"(?![^\\r\\n])";
        else
            out.push_back(c);
    }
    return out;
}

// Compiling and JIT-compiling a pattern costs about as much as running it over a small
// page, and the catalogue runs the same few patterns again and again: each thread keeps
// its most recently used patterns compiled, with their match data.
struct CompiledPattern {
    std::string pattern;
    bool caseSensitive = false;
    bool multiline = false;
    CodePtr code;  // null when the pattern does not compile
    bool jit = false;
    uint32_t groups = 0;
    MatchDataPtr matchData;
};

class PatternCache {
public:
    // The compiled pattern, or null when it does not compile or memory runs out.
    CompiledPattern* find(const std::string& pattern, bool caseSensitive, bool multiline)
    {
        for (size_t i = 0; i < m_entries.size(); ++i) {
            CompiledPattern& e = *m_entries[i];
            if (e.caseSensitive == caseSensitive && e.multiline == multiline && e.pattern == pattern) {
                std::rotate(m_entries.begin(), m_entries.begin() + static_cast<std::ptrdiff_t>(i),
                            m_entries.begin() + static_cast<std::ptrdiff_t>(i) + 1);
                return e.code ? &e : nullptr;
            }
        }
        auto entry = compile(pattern, caseSensitive, multiline);
        if (!entry)
            return nullptr;
        if (m_entries.size() == kSize)
            m_entries.pop_back();
        m_entries.insert(m_entries.begin(), std::move(entry));
        return m_entries.front()->code ? m_entries.front().get() : nullptr;
    }

    // Limits and JIT stack for every match run on this thread; null when memory ran out.
    pcre2_match_context* matchContext()
    {
        if (!m_matchContext) {
            m_matchContext.reset(pcre2_match_context_create(nullptr));
            if (!m_matchContext)
                return nullptr;
            pcre2_set_match_limit(m_matchContext.get(), kMatchLimit);
            pcre2_set_depth_limit(m_matchContext.get(), kDepthLimit);
            pcre2_set_heap_limit(m_matchContext.get(), kHeapLimitKib);
            m_jitStack.reset(pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr));
            if (m_jitStack)
                pcre2_jit_stack_assign(m_matchContext.get(), nullptr, m_jitStack.get());
        }
        return m_matchContext.get();
    }

private:
    static constexpr size_t kSize = 8;

    static std::unique_ptr<CompiledPattern> compile(const std::string& pattern, bool caseSensitive, bool multiline)
    {
        auto entry = std::make_unique<CompiledPattern>();
        entry->pattern = pattern;
        entry->caseSensitive = caseSensitive;
        entry->multiline = multiline;
        std::u16string units = ansiToUnits(pattern);
        if (multiline)
            units = withLineAnchors(units);
        uint32_t options = PCRE2_DOLLAR_ENDONLY | PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS | PCRE2_MATCH_UNSET_BACKREF;
        if (!caseSensitive)
            options |= PCRE2_CASELESS;
        CompileContextPtr compileContext(pcre2_compile_context_create(nullptr));
        if (!compileContext)
            return nullptr;
        pcre2_set_newline(compileContext.get(), PCRE2_NEWLINE_LF);
        int errorCode = 0;
        PCRE2_SIZE errorOffset = 0;
        CodePtr code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(units.data()), units.size(), options, &errorCode,
                                   &errorOffset, compileContext.get()));
        if (!code) {
            // Out of memory is worth another try next time; a bad pattern is not.
            return errorCode == PCRE2_ERROR_HEAPLIMIT || errorCode == PCRE2_ERROR_NOMEMORY ? nullptr : std::move(entry);
        }
        MatchDataPtr matchData(pcre2_match_data_create_from_pattern(code.get(), nullptr));
        if (!matchData)
            return nullptr;
        entry->jit = pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE) == 0;
        pcre2_pattern_info(code.get(), PCRE2_INFO_CAPTURECOUNT, &entry->groups);
        entry->code = std::move(code);
        entry->matchData = std::move(matchData);
        return entry;
    }

    std::vector<std::unique_ptr<CompiledPattern>> m_entries;  // most recently used first
    MatchContextPtr m_matchContext;
    JitStackPtr m_jitStack;
};

PatternCache& patternCache()
{
    thread_local PatternCache cache;
    return cache;
}

}  // namespace

struct RegexMatcher::State {
    std::string pattern;
    bool ran = false;
    std::unique_ptr<char16_t[]> subjectUnits;
    std::shared_ptr<const std::u16string> sharedUnits;  // or the caller's units
    std::u16string_view subject;
    // Byte positions: when every unit came from one ASCII byte or one double-byte character
    // they follow from the units; otherwise from the kept text.
    bool regularWidths = true;
    mutable std::string subjectText;  // for shared units made only when a position is asked for
    uint32_t groups = 0;
    size_t matches = 0;
    std::vector<PCRE2_SIZE> spans;  // per match: start and end of the match and of each group

    mutable std::once_flag offsetsOnce;
    mutable std::vector<size_t> byteOffsets;

    const PCRE2_SIZE* span(int matchIndex, int groupIndex) const
    {
        if (matchIndex < 1 || static_cast<size_t>(matchIndex) > matches || groupIndex < 0 ||
            static_cast<uint32_t>(groupIndex) > groups)
            return nullptr;
        const PCRE2_SIZE* s = &spans[(static_cast<size_t>(matchIndex) - 1) * (groups + 1) * 2 + groupIndex * 2];
        return s[0] == PCRE2_UNSET ? nullptr : s;
    }

    int bytePosition(PCRE2_SIZE unit) const
    {
        std::call_once(offsetsOnce, [this] {
            if (!regularWidths) {
                if (sharedUnits)
                    subjectText = unitsToAnsi(subject, false);
                ansiToUnits(subjectText, &byteOffsets);
                byteOffsets.push_back(untilZero(subjectText).size());
                return;
            }
            byteOffsets.reserve(subject.size() + 1);
            size_t offset = 0;
            for (char16_t u : subject) {
                byteOffsets.push_back(offset);
                offset += u < 0x80 ? 1 : 2;
            }
            byteOffsets.push_back(offset);
        });
        return static_cast<int>(byteOffsets[std::min<size_t>(unit, byteOffsets.size() - 1)]);
    }
};

RegexMatcher::RegexMatcher() = default;
RegexMatcher::~RegexMatcher() = default;
RegexMatcher::RegexMatcher(const RegexMatcher& other) = default;
RegexMatcher& RegexMatcher::operator=(const RegexMatcher& other) = default;

bool RegexMatcher::search(std::string_view pattern, std::string_view subject, bool caseSensitive, bool multiline,
                          bool global, bool quotePlaceholder)
{
    auto state = std::make_shared<State>();
    state->pattern = quotePlaceholder ? replaceText(pattern, kQuotePlaceholder, "\"") : std::string(pattern);
    // Left uninitialised: the conversion writes every unit it reports.
    state->subjectUnits.reset(new char16_t[std::max<size_t>(subject.size(), 1)]);
    state->subject = std::u16string_view(state->subjectUnits.get(),
                                         ansiToUnitsInto(subject, state->subjectUnits.get(), &state->regularWidths));
    if (!state->regularWidths)
        state->subjectText = std::string(subject);
    return run(std::move(state), caseSensitive, multiline, global);
}

bool RegexMatcher::searchUnits(std::string_view pattern, std::shared_ptr<const std::u16string> subject,
                               bool caseSensitive, bool multiline, bool global)
{
    auto state = std::make_shared<State>();
    state->pattern = std::string(pattern);
    if (!subject)
        subject = std::make_shared<const std::u16string>();
    state->subject = *subject;
    state->sharedUnits = std::move(subject);
    // Byte positions come from the text made again from the units, if ever asked for.
    state->regularWidths = false;
    return run(std::move(state), caseSensitive, multiline, global);
}

bool RegexMatcher::run(std::shared_ptr<State> state, bool caseSensitive, bool multiline, bool global)
{
    m_state = state;

    PatternCache& cache = patternCache();
    CompiledPattern* compiled = cache.find(state->pattern, caseSensitive, multiline);
    pcre2_match_context* matchContext = cache.matchContext();
    if (!compiled || !matchContext)
        return false;
    pcre2_code* code = compiled->code.get();
    pcre2_match_data* matchData = compiled->matchData.get();

    state->groups = compiled->groups;
    const auto* subjectUnits = reinterpret_cast<PCRE2_SPTR>(state->subject.data());
    const PCRE2_SIZE length = state->subject.size();
    const size_t spanCount = (state->groups + 1) * 2;
    PCRE2_SIZE offset = 0;
    while (offset <= length) {
        const int rc = compiled->jit ? pcre2_jit_match(code, subjectUnits, length, offset, 0, matchData, matchContext)
                                     : pcre2_match(code, subjectUnits, length, offset, 0, matchData, matchContext);
        if (rc <= 0)
            break;  // no further match, or a limit was reached
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(matchData);
        // Groups beyond the highest one that took part are not reset by PCRE2.
        state->spans.insert(state->spans.end(), ovector, ovector + 2 * rc);
        state->spans.resize(state->spans.size() + spanCount - 2 * static_cast<size_t>(rc), PCRE2_UNSET);
        ++state->matches;
        if (!global)
            break;
        // After an empty match the next attempt starts one character later.
        offset = ovector[1] > ovector[0] ? ovector[1] : ovector[1] + 1;
    }
    state->ran = true;
    return true;
}

std::string RegexMatcher::currentPattern() const
{
    return m_state ? m_state->pattern : std::string();
}

std::string RegexMatcher::replaceMatches(std::string_view replacement) const
{
    if (!m_state || !m_state->ran)
        return {};
    const State& s = *m_state;
    const std::u16string r = ansiToUnits(replacement);
    std::u16string out;
    out.reserve(s.subject.size());
    PCRE2_SIZE copied = 0;
    for (size_t m = 1; m <= s.matches; ++m) {
        const PCRE2_SIZE* whole = s.span(static_cast<int>(m), 0);
        out.append(s.subject.substr(copied, whole[0] - copied));
        auto appendGroup = [&](uint32_t g) {
            if (const PCRE2_SIZE* span = s.span(static_cast<int>(m), static_cast<int>(g)))
                out.append(s.subject.substr(span[0], span[1] - span[0]));
        };
        for (size_t i = 0; i < r.size(); ++i) {
            if (r[i] != u'$' || i + 1 == r.size()) {
                out.push_back(r[i]);
                continue;
            }
            const char16_t next = r[i + 1];
            if (next == u'$') {
                out.push_back(u'$');
                ++i;
            } else if (next == u'&') {
                appendGroup(0);
                ++i;
            } else if (next == u'`') {
                out.append(s.subject.substr(0, whole[0]));
                ++i;
            } else if (next == u'\'') {
                out.append(s.subject.substr(whole[1]));
                ++i;
            } else if (next >= u'0' && next <= u'9') {
                const uint32_t one = next - u'0';
                const bool hasTwo = i + 2 < r.size() && r[i + 2] >= u'0' && r[i + 2] <= u'9';
                const uint32_t two = hasTwo ? one * 10 + (r[i + 2] - u'0') : 0;
                if (hasTwo && two >= 1 && two <= s.groups) {
                    appendGroup(two);
                    i += 2;
                } else if (one >= 1 && one <= s.groups) {
                    appendGroup(one);
                    ++i;
                } else {
                    out.push_back(u'$');
                }
            } else {
                out.push_back(u'$');
            }
        }
        copied = whole[1];
    }
    out.append(s.subject.substr(copied));
    return unitsToAnsi(out, false);
}

int RegexMatcher::matchCount() const
{
    return m_state ? static_cast<int>(m_state->matches) : 0;
}

std::string RegexMatcher::matchText(int matchIndex, int* position) const
{
    const PCRE2_SIZE* span = m_state ? m_state->span(matchIndex, 0) : nullptr;
    if (!span) {
        if (position)
            *position = -2;
        return {};
    }
    if (position)
        *position = m_state->bytePosition(span[0]);
    return unitsToAnsi(m_state->subject.substr(span[0], span[1] - span[0]), true);
}

std::string RegexMatcher::groupText(int matchIndex, int groupIndex, int* position) const
{
    const PCRE2_SIZE* span = m_state && groupIndex >= 1 ? m_state->span(matchIndex, groupIndex) : nullptr;
    if (!span) {
        if (position)
            *position = -2;
        return {};
    }
    if (position)
        *position = m_state->bytePosition(span[0]);
    return unitsToAnsi(m_state->subject.substr(span[0], span[1] - span[0]), false);
}

int RegexMatcher::groupCount() const
{
    return m_state && m_state->matches > 0 ? static_cast<int>(m_state->groups) : 0;
}

}  // namespace rf
