// Names from pages, made safe and then really downloaded under that name: what lands on disk.
#include "batch/safe_file_name.h"
#include "download/download_engine.h"
#include "support/fault_http_server.h"
#include "web/codepage.h"

#include "engine_test_support.h"

#include <gtest/gtest.h>

namespace rf::test {
namespace {

// Concatenates n copies of piece; n of zero or less gives an empty string.
std::string repeat(const std::string& piece, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += piece;
    return s;
}

// One parameter row: a code page 936 name, and the exact bytes safeFileName must return, still in
// that code page.
struct NameCase {
    const char* label;
    std::string ansiName;  // as the page gave it, code page 936
    std::string safe;      // what safeFileName makes of it
};

// gtest calls this to print a failing parameter, so the report shows the label instead of raw
// bytes that are not UTF-8.
void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.label;
}

const std::string kEuro = "\x80";      // one byte in code page 936, three in UTF-8
const std::string kBell = "\xc1\xe5";  // "铃": two bytes, three in UTF-8

// A lead byte followed by a byte that cannot trail it becomes two underscores, while a real pair
// keeps its 0x5c trail byte. The cut counts UTF-8 bytes and keeps ".mp3": 77 three-byte characters
// plus the extension are 235 bytes, whether they began as one-byte euros or as two-byte pairs.
const NameCase kNameCases[] = {
    {"Unchanged", "\xc1\xe5\xc9\xf9 One.mp3", "\xc1\xe5\xc9\xf9 One.mp3"},
    {"TrailByteLikeBackslash", "\x95\x5c.mp3", "\x95\x5c.mp3"},
    {"LeadByteBeforeSlash", "\x81/x.mp3", "__x.mp3"},
    {"LeadByteBeforeControl", "a\x81\x01.mp3", "a__.mp3"},
    {"LeadByteBeforeDel", "a\x81\x7f.mp3", "a__.mp3"},
    {"LeadByteBeforeDots", "\x81../x.mp3", "__._x.mp3"},
    {"LoneLeadByteAtEnd", "x.mp3\xfe", "x.mp3_"},
    {"ByteFF", "\xff.mp3", "_.mp3"},
    {"Nul", std::string("ab\0.mp3", 7), "ab_.mp3"},
    {"LeadByteBeforeNul", std::string("ab\x81\0.mp3", 8), "ab__.mp3"},
    {"Empty", "", "_"},
    {"EurosCutToFit", repeat(kEuro, 86) + ".mp3", repeat(kEuro, 77) + ".mp3"},
    {"DoubleByteCutToFit", repeat(kBell, 120) + ".mp3", repeat(kBell, 77) + ".mp3"},
    {"AsciiAtTheLimit", std::string(kSafeFileNameMax, 'x'), std::string(kSafeFileNameMax, 'x')},
    {"AsciiOneOver", std::string(kSafeFileNameMax + 1, 'x') + ".mp3", std::string(kSafeFileNameMax - 4, 'x') + ".mp3"},
};

class SafeFileName : public ::testing::TestWithParam<NameCase> { };

TEST_P(SafeFileName, MadeSafeAndSavedUnderThatName)
{
    const NameCase& c = GetParam();
    const std::string safe = safeFileName(c.ansiName);
    EXPECT_EQ(safe, c.safe);
    // The name goes to disk in UTF-8, so the length limit and the slash check apply to the
    // converted bytes.
    const std::string onDisk = ansiToUtf8(safe);
    EXPECT_LE(onDisk.size(), kSafeFileNameMax);
    EXPECT_EQ(onDisk.find('/'), std::string::npos);

    const std::string& body = sampleBody(5000);
    // Serves a fixed 5000-byte body, sent only when the header went out.
    FaultHttpServer server([&](const FaultRequest&, FaultConnection& conn) {
        if (conn.send(faultHead("200 OK", {"Content-Length: 5000"})))
            conn.send(body);
    });
    TempDir dir;
    DownloadEngine engine;
    EventLog log;
    // The converted name is the download target. A clean run logs only the file size and task end
    // events, and the log text is printed on failure.
    EXPECT_EQ(runTask(engine, makeTask(server.url("/a.mp3"), dir.path().string() + "/" + onDisk, log), log),
              (Codes{kEventFileSize, kEventTaskEnded}))
        << log.messages();
    // Exactly one entry, named as given, shows that no partial or renamed file is left behind.
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{onDisk});
    EXPECT_TRUE(readFile(dir.path() / onDisk) == body);
}

INSTANTIATE_TEST_SUITE_P(Names, SafeFileName, ::testing::ValuesIn(kNameCases),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace rf::test
