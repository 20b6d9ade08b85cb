// The readers of the site's pages: the catalogue's rows, the sound page's audio address and
// names as a person reads them (markup removed, entities decoded). Input: one options byte
// (bit 0: the page is first converted from UTF-8, as fetched pages are), then the page.

#include <string>
#include <string_view>

#include "browser/audio_source.h"
#include "catalogue/catalogue_pages.h"
#include "fuzz_support.h"
#include "web/codepage.h"
#include "web/html_text.h"

using namespace rf;
using namespace rf::fuzz;

namespace {

const std::string kSiteBase = "http://127.0.0.1:18080";

// Text as a person reads it: one line, single spaces, none at either end.
void checkReadable(const std::string& text)
{
    FUZZ_CHECK(text.find_first_of("\r\n\t") == std::string::npos);
    FUZZ_CHECK(text.find("  ") == std::string::npos);
    FUZZ_CHECK(text.empty() || (text.front() != ' ' && text.back() != ' '));
    FUZZ_CHECK(text.find('\0') == std::string::npos);
}

void checkAddress(const std::string& address)
{
    FUZZ_CHECK(address.compare(0, kSiteBase.size(), kSiteBase) == 0);
    FUZZ_CHECK(address.find('\n') == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FuzzInput input = splitInput(data, size, 1);
    const std::string page = input.options & 1 ? utf8ToAnsi(input.fields[0]) : std::string(input.fields[0]);

    checkReadable(htmlToText(page));
    for (const ChannelRow& row : parseChannelRows(page, kSiteBase)) {
        checkReadable(row.name);
        checkAddress(row.address);
    }
    for (const std::string& name : parseCategoryNames(page))
        checkReadable(name);
    for (const std::string& link : parseCategoryLinks(page, kSiteBase))
        checkAddress(link);
    for (const SoundRow& row : parseSoundRows(page, kSiteBase)) {
        // A title that reads as nothing leaves the name to the address, taken as it is.
        if (row.name != lastPathSegment(row.address))
            checkReadable(row.name);
        checkAddress(row.address);
    }
    const std::string source = audioAttributeValue(page);
    FUZZ_CHECK(source.size() <= page.size());
    return 0;
}
