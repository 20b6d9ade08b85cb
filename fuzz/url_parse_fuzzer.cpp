// urlHost, urlPort and urlPath over arbitrary addresses. Input: one options byte (bit 0:
// rootDomainOnly, bit 1: keepPort, bit 2: levels given, bits 3-7: levels from -4 to 27),
// then the address.

#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "web/text.h"
#include "web/url_parse.h"

using namespace rf;
using namespace rf::fuzz;

// Options 0x2C decode to neither rootDomainOnly nor keepPort, with levels given as (0x2C >> 3) - 4
// = 5 - 4 = 1.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FuzzInput input = splitInput(data, size, 1);
    const std::string_view address = input.fields[0];
    const bool rootDomainOnly = input.options & 1;
    const bool keepPort = input.options & 2;
    const std::optional<int> levels = input.options & 4 ? std::optional<int>((input.options >> 3) - 4) : std::nullopt;

    // However it is cut, the host is never longer than the address. Without keepPort it holds no
    // colon, and without levels it holds no slash.
    const std::string host = urlHost(address, rootDomainOnly, keepPort, levels);
    FUZZ_CHECK(host.size() <= address.size());
    if (!keepPort)
        FUZZ_CHECK(findText(host, ":") < 0);
    if (!levels)
        FUZZ_CHECK(findText(host, "/") < 0);

    // The one-argument call must equal the call with rootDomainOnly and keepPort false and no
    // levels, and must give a lowercase host.
    const std::string plainHost = urlHost(address);
    FUZZ_CHECK(toLowerAscii(plainHost) == plainHost);
    FUZZ_CHECK(plainHost == urlHost(address, false, false, std::nullopt));

    FUZZ_CHECK(urlPort(address) >= 0);

    const std::string path = urlPath(address);
    // The path always starts with "/" and is either just "/" or text found in the address.
    FUZZ_CHECK(!path.empty() && path[0] == '/');
    FUZZ_CHECK(path == "/" || address.find(path) != std::string_view::npos);
    return 0;
}
