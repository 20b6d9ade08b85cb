// safeFileName over arbitrary names taken from a page. Input: one options byte (unused),
// then the name in code page 936.

#include <string>
#include <string_view>

#include "batch/safe_file_name.h"
#include "fuzz_support.h"
#include "web/codepage.h"

using namespace rf;
using namespace rf::fuzz;

namespace {

// Longest name a Linux file system takes, in bytes; safeFileName promises less, leaving room
// for what the engine adds.
constexpr size_t kNameMax = 255;

bool hasSlashOrControl(std::string_view name)
{
    for (char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (b == '/' || b < 0x20 || b == 0x7F)
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FuzzInput input = splitInput(data, size, 1);
    const std::string name(input.fields[0]);

    const std::string safe = safeFileName(name);
    FUZZ_CHECK(!hasSlashOrControl(safe));
    FUZZ_CHECK(safe != "" && safe != "." && safe != "..");
    // The name as it lands on disk.
    const std::string onDisk = ansiToUtf8(safe);
    FUZZ_CHECK(!hasSlashOrControl(onDisk));
    FUZZ_CHECK(onDisk != "" && onDisk != "." && onDisk != "..");
    FUZZ_CHECK(onDisk.size() <= kSafeFileNameMax && kSafeFileNameMax < kNameMax);
    return 0;
}
