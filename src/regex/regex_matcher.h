#pragma once
#include <memory>
#include <string>
#include <string_view>

namespace rf {

// Runs a regular expression over code-page-936 text (PCRE2, UTF-16, JIT) and hands out
// matches and groups, numbered from 1. Failures give empty results, never exceptions.
class RegexMatcher {
public:
    RegexMatcher();
    ~RegexMatcher();
    RegexMatcher(const RegexMatcher& other);
    RegexMatcher& operator=(const RegexMatcher& other);

    bool search(std::string_view pattern, std::string_view subject, bool caseSensitive = false, bool multiline = true,
                bool global = true, bool quotePlaceholder = false);
    // The same over text already in UTF-16 (the units of code-page-936 text without a zero,
    // as ansiToUnits and utf8ToAnsiUnits give them), which the matcher keeps instead of
    // decoding a copy: a page read by several patterns is decoded once.
    bool searchUnits(std::string_view pattern, std::shared_ptr<const std::u16string> subject,
                     bool caseSensitive = false, bool multiline = true, bool global = true);
    std::string currentPattern() const;
    std::string replaceMatches(std::string_view replacement = {}) const;
    int matchCount() const;
    std::string matchText(int matchIndex, int* position = nullptr) const;
    std::string groupText(int matchIndex, int groupIndex, int* position = nullptr) const;
    int groupCount() const;

private:
    struct State;
    bool run(std::shared_ptr<State> state, bool caseSensitive, bool multiline, bool global);
    std::shared_ptr<const State> m_state;  // shared by copies: a search replaces it whole
};

}  // namespace rf
