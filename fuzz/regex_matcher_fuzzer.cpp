// The regex matcher over random pages. Input: one options byte, then the fields pattern,
// replacement and page.
// Options bit 0 clear: the catalogue's patterns over the page, with the options the catalogue
// uses (with bit 1 the page is first converted from UTF-8, as fetched pages are); the
// pattern field is ignored. Bit 0 set: the pattern field over the page, with bits 1-4 as
// caseSensitive, multiline, global and quotePlaceholder.

#include <algorithm>
#include <string>
#include <string_view>

#include "catalogue/catalogue_patterns.h"
#include "fuzz_support.h"
#include "regex/regex_matcher.h"
#include "web/codepage.h"

using namespace rf;
using namespace rf::fuzz;

namespace {

// The catalogue's patterns (whose page readers page_reader_fuzzer runs whole), and for each
// group the most bytes it may hold: "(.{1,60}?)" is at most 60 characters of two bytes each.
constexpr size_t kUnbounded = std::string::npos;
struct CataloguePattern {
    const char* pattern;
    size_t groupMax[2];
};
constexpr CataloguePattern kCataloguePatterns[] = {
    {kChannelPattern, {kUnbounded, 120}},
    {kCategoryNamePattern, {120, 0}},
    {kCategoryLinkPattern, {120, 0}},
    {kSoundPattern, {kUnbounded, 120}},
};
// The catalogue's options: letter case ignored, multiline, every match.
constexpr uint8_t kCatalogueOptions = 4 | 8;

// Runs one search and reads everything back; returns the matcher for further checks.
RegexMatcher runPattern(std::string_view pattern, std::string_view replacement, std::string_view subject,
                        uint8_t options)
{
    RegexMatcher matcher;
    const bool ran = matcher.search(pattern, subject, options & 2, options & 4, options & 8, options & 16);
    const int count = matcher.matchCount();
    FUZZ_CHECK(count >= 0);
    if (!ran)
        FUZZ_CHECK(count == 0 && matcher.groupCount() == 0);
    if (!(options & 8))
        FUZZ_CHECK(count <= 1);

    // Positions point at the text they come with wherever the subject survives the code
    // page unchanged (no bytes replaced by "?").
    const std::string_view beforeZero = subject.substr(0, subject.find('\0'));
    const bool exact = unitsToAnsi(ansiToUnits(subject), false) == beforeZero;
    const int groups = matcher.groupCount();
    const int shown = std::min(count, 16);
    for (int i = 0; i <= shown + 1; ++i) {
        int position = 0;
        const std::string text = matcher.matchText(i, &position);
        if (i < 1 || i > count) {
            FUZZ_CHECK(text.empty() && position == -2);
            continue;
        }
        FUZZ_CHECK(position >= 0 && static_cast<size_t>(position) <= beforeZero.size());
        if (exact)
            FUZZ_CHECK(beforeZero.substr(static_cast<size_t>(position), text.size()) == text);
        for (int j = 0; j <= std::min(groups, 8) + 1; ++j) {
            const std::string group = matcher.groupText(i, j, &position);
            if (j < 1 || j > groups) {
                FUZZ_CHECK(group.empty() && position == -2);
                continue;
            }
            if (exact && position >= 0)
                FUZZ_CHECK(beforeZero.substr(static_cast<size_t>(position), group.size()) == group);
        }
    }
    const std::string replaced = matcher.replaceMatches(replacement);
    FUZZ_CHECK(replaced.find('\0') == std::string::npos);
    if (ran && count == 0 && exact)
        FUZZ_CHECK(replaced == beforeZero);

    // A copy reads the same; a new search on the copy leaves the original alone.
    RegexMatcher copy = matcher;
    FUZZ_CHECK(copy.matchCount() == count && copy.currentPattern() == matcher.currentPattern());
    copy.search("x", "xx");
    FUZZ_CHECK(matcher.matchCount() == count && copy.matchCount() == 2);
    return matcher;
}

void readCataloguePage(std::string_view page, std::string_view replacement)
{
    for (const CataloguePattern& p : kCataloguePatterns) {
        const RegexMatcher matcher = runPattern(p.pattern, replacement, page, kCatalogueOptions);
        FUZZ_CHECK(matcher.groupCount() == 0 || matcher.groupCount() == (p.groupMax[1] ? 2 : 1));
        // No group runs across a line feed ("." stops there), nor past its bound.
        for (int i = 1; i <= matcher.matchCount(); ++i) {
            for (int j = 1; j <= matcher.groupCount(); ++j) {
                const std::string group = matcher.groupText(i, j);
                FUZZ_CHECK(group.find('\n') == std::string::npos);
                FUZZ_CHECK(group.size() <= p.groupMax[j - 1]);
                if (p.groupMax[j - 1] != kUnbounded)
                    FUZZ_CHECK(!group.empty());
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FuzzInput input = splitInput(data, size, 3);
    const std::string_view page = input.fields[2];
    if (input.options & 1)
        runPattern(input.fields[0], input.fields[1], page, input.options);
    else if (input.options & 2)
        readCataloguePage(utf8ToAnsi(page), input.fields[1]);
    else
        readCataloguePage(page, input.fields[1]);
    return 0;
}
