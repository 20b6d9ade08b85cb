// The settings-file reader and writer over arbitrary file contents. Input: one options
// byte, then the fields section, key, value and the file's bytes. An empty section or key
// stands for the one the program uses ("铃声保存目录" / "link").

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "app/profile_file.h"
#include "fuzz_support.h"
#include "web/text.h"

using namespace rf;
using namespace rf::fuzz;

namespace {

// "铃声保存目录" in code page 936.
constexpr std::string_view kSaveSection = "\xC1\xE5\xC9\xF9\xB1\xA3\xB4\xE6\xC4\xBF\xC2\xBC";
constexpr std::string_view kLinkKey = "link";

// One file, rewritten for every input, in a folder removed when the run ends. Memory-backed
// where there is such a folder: rewriting a file on a disk costs milliseconds.
class ScratchFile {
public:
    ScratchFile()
    {
        const std::filesystem::path shm = "/dev/shm";
        std::error_code error;
        const bool useShm = std::filesystem::is_directory(shm, error) && access(shm.c_str(), W_OK) == 0;
        std::string dir = ((useShm ? shm : std::filesystem::temp_directory_path()) / "profile-fuzz-XXXXXX").string();
        if (!mkdtemp(dir.data()))
            std::abort();
        m_dir = dir;
        m_path = (m_dir / "Data.ini").string();
    }
    ~ScratchFile()
    {
        std::error_code error;
        std::filesystem::remove_all(m_dir, error);
    }
    const std::string& path() const { return m_path; }

private:
    std::filesystem::path m_dir;
    std::string m_path;
};

const std::string& scratchFile()
{
    static const ScratchFile file;
    return file.path();
}

void writeFile(const std::string& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// A name or value the file can hold as it is: one line, no blanks at its ends, no quotes
// around it, no character cut in half.
bool isPlain(std::string_view text)
{
    if (text.find_first_of("\r\n") != std::string_view::npos || !isWellFormedGbk(text))
        return false;
    if (!text.empty() && (isBlank(text.front()) || isBlank(text.back())))
        return false;
    return text.size() < 2 || !(text.front() == '"' || text.front() == '\'');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FuzzInput input = splitInput(data, size, 4);
    const std::string section(input.fields[0].empty() ? kSaveSection : input.fields[0]);
    const std::string key(input.fields[1].empty() ? kLinkKey : input.fields[1]);
    const std::string value(input.fields[2]);
    const std::string& path = scratchFile();

    writeFile(path, input.fields[3]);
    const std::string read = readProfileString(path, section, key);
    FUZZ_CHECK(read.find('\n') == std::string::npos);
    FUZZ_CHECK(read.size() <= input.fields[3].size());
    FUZZ_CHECK(readProfileString(path, std::string(kSaveSection), std::string(kLinkKey)).size() <=
               input.fields[3].size());

    // What is written reads back, and the other keys of the file keep their values.
    const bool plainNames = isPlain(section) && section.find(']') == std::string::npos && isPlain(key) &&
                            key.find('=') == std::string::npos && key.front() != '[';
    if (input.options & 1) {
        const std::string otherBefore = readProfileString(path, std::string(kSaveSection), std::string(kLinkKey));
        FUZZ_CHECK(writeProfileString(path, section, key, value));
        if (plainNames && isPlain(value)) {
            FUZZ_CHECK(readProfileString(path, section, key) == value);
            if (readProfileString(path, std::string(kSaveSection), std::string(kLinkKey)) != otherBefore)
                FUZZ_CHECK(toLowerAscii(section) == kSaveSection && toLowerAscii(key) == kLinkKey);
        }
    }
    return 0;
}
