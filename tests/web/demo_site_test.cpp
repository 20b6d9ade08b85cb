// The demo site as the program reads it: fetched with fetchPage, converted to code page 936
// and matched with the program's own patterns through RegexMatcher.
#include "demo_site.h"

#include "demo_catalogue.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "catalogue/catalogue_patterns.h"
#include "regex/regex_matcher.h"
#include "web/codepage.h"
#include "web/http_request.h"
#include "web/text_between.h"

namespace rf {
namespace {

using demo::DemoCategory;
using demo::DemoSite;
using demo::DemoSiteOptions;
using demo::DemoSound;

// Text that the audio element carries once the page's script has written it; the served source
// must never hold it.
constexpr const char* kAudioMarker = R"re(autoplay="autoplay" src=")re";
// When prefixed with "User-Agent:", the leading space becomes the header's separator, so the site
// records the agent from its second character on.
constexpr const char* kTabletAgent =
    " Mozilla/5.0 (iPad; CPU OS 4_3_5 like Mac OS X; en-us) AppleWebKit/533.17.9 (KHTML, like Gecko) "
    "Version/5.0.2 Mobile/8L1 Safari/6533.18.5";

// The last `count` characters of UTF-8 text.
std::string lastChars(const std::string& utf8, std::size_t count)
{
    // Walks back from the end one character at a time. A character starts at a byte that is not a
    // UTF-8 continuation byte (10xxxxxx).
    std::size_t pos = utf8.size();
    for (std::size_t seen = 0; pos > 0 && seen < count; ++seen) {
        --pos;
        // Skips continuation bytes so pos lands on a lead byte. For example, for "a中" with count
        // 1, pos goes 4, 3, 2, 1, and the result is "中".
        while (pos > 0 && (static_cast<unsigned char>(utf8[pos]) & 0xc0) == 0x80)
            --pos;
    }
    // With fewer than count characters the walk reaches zero and the whole text comes back.
    return utf8.substr(pos);
}

// Starts a fresh demo site for each test and reads its pages the way the program does.
class DemoSiteTest : public ::testing::Test {
protected:
    // An ASSERT in SetUp stops the test before any fetch when the site cannot start.
    void SetUp() override { ASSERT_TRUE(site.start()); }

    // Matches of `pattern` in the page at `target`, each as its groups in UTF-8.
    std::vector<std::vector<std::string>> match(const std::string& target, const char* pattern)
    {
        RegexMatcher matcher;
        // The page arrives as UTF-8 and is converted to code page 936 for the matcher. Each group
        // is converted back to UTF-8 below.
        matcher.search(pattern, utf8ToAnsi(fetchPage(site.baseUrl() + target)));
        std::vector<std::vector<std::string>> matches;
        // Matches and groups are both numbered from one.
        for (int i = 1; i <= matcher.matchCount(); ++i) {
            std::vector<std::string> groups;
            for (int g = 1; g <= matcher.groupCount(); ++g)
                groups.push_back(ansiToUtf8(matcher.groupText(i, g)));
            matches.push_back(groups);
        }
        return matches;
    }

    // The catalogue this site serves is what every page is checked against.
    DemoSite site;
};

// The channel page lists every catalogue channel in order, with its link and name as the pattern
// captures them. It then lists the first page of home categories.
TEST_F(DemoSiteTest, ChannelPageListsChannelsAndTheFirstCategories)
{
    const auto channels = match("/channel", kChannelPattern);
    ASSERT_EQ(channels.size(), site.catalogue().size());
    ASSERT_GE(channels.size(), 3u);
    bool tagged = false;
    bool untagged = false;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const auto& channel = site.catalogue()[i];
        EXPECT_EQ(channels[i][0], channel.path);
        // The pattern captures only the last 60 characters of a name, so a longer name comes back
        // cut.
        EXPECT_EQ(channels[i][1], lastChars(channel.name, 60));
        (channel.path.find("tag_id=") != std::string::npos ? tagged : untagged) = true;
    }
    // The catalogue must hold both kinds of channel path: ones with tag_id and plain ones.
    EXPECT_TRUE(tagged && untagged);
    EXPECT_EQ(channels[1][1], "<b>热门</b>推荐");  // markup in the link text comes along
    // Channel 3's name exceeds sixty characters, so its captured text is shorter than the
    // catalogue's.
    EXPECT_GT(site.catalogue()[3].name.size(), channels[3][1].size());

    const auto names = match("/channel", kCategoryNamePattern);
    const auto links = match("/channel", kCategoryLinkPattern);
    // Only one page's worth of categories shows on the channel page itself.
    ASSERT_EQ(names.size(), std::size_t(DemoSite::kCategoriesPerPage));
    ASSERT_EQ(links.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(names[i][0], site.homeCategories()[i]->name);
        EXPECT_EQ(links[i][0], site.homeCategories()[i]->path);
    }
}

// Category paging answers whether the page parameter follows "?" or "&".
TEST_F(DemoSiteTest, CategoryPagesWithBothJoiners)
{
    const auto home = site.homeCategories();
    const auto& channel2 = site.catalogue()[0].categories;
    const auto& tag3 = site.catalogue()[1].categories;
    struct Case {
        std::string target;
        std::vector<const DemoCategory*> expected;
    } cases[] = {
        {"/channel?EchoChannel_page=2", {home.begin() + 8, home.begin() + 16}},
        {"/channel&EchoChannel_page=3", {home.begin() + 16, home.begin() + 24}},
        {"/channel?EchoChannel_page=4", {}},
        {"/channel/2&EchoChannel_page=1",
         {&channel2[0], &channel2[1], &channel2[2], &channel2[3], &channel2[4], &channel2[5], &channel2[6],
          &channel2[7]}},
        {"/channel/2?EchoChannel_page=2", {&channel2[8], &channel2[9]}},
        {"/tags?tag_id=3&EchoChannel_page=1", {&tag3[0], &tag3[1], &tag3[2], &tag3[3], &tag3[4], &tag3[5]}},
        {"/tags?tag_id=3&EchoChannel_page=2", {}},
    };
    // The 24 home categories fill pages of eight, so pages 2 and 3 hold the second and third eight
    // and page 4 is empty. Channel 2 has ten categories, split eight and two, and tag 3 has six on
    // a single page.
    ASSERT_EQ(home.size(), 24u);
    for (const Case& c : cases) {
        // Labels each failure with the target that produced it.
        SCOPED_TRACE(c.target);
        const auto names = match(c.target, kCategoryNamePattern);
        const auto links = match(c.target, kCategoryLinkPattern);
        ASSERT_EQ(names.size(), c.expected.size());
        ASSERT_EQ(links.size(), c.expected.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(names[i][0], c.expected[i]->name);
            EXPECT_EQ(links[i][0], c.expected[i]->path);
        }
    }
}

// Pages through every home category's sounds until an empty page appears, checking each row
// against the catalogue in order.
TEST_F(DemoSiteTest, SoundPagesOfEveryCategory)
{
    std::size_t largest = 0;
    for (const DemoCategory* category : site.homeCategories()) {
        SCOPED_TRACE(category->path);
        EXPECT_GE(category->sounds.size(), 5u);
        largest = std::max(largest, category->sounds.size());
        std::size_t seen = 0;
        // The loop ends only on an empty page, so even a full last page is followed by one more
        // request.
        for (int page = 1;; ++page) {
            const auto rows = match(category->path + "?EchoSound_page=" + std::to_string(page), kSoundPattern);
            // No page may hold more rows than the site's page size.
            ASSERT_LE(rows.size(), std::size_t(DemoSite::kSoundsPerPage));
            for (const auto& row : rows) {
                // More rows than the category has sounds would be an error, so this stops the test
                // before indexing past the end.
                ASSERT_LT(seen, category->sounds.size());
                EXPECT_EQ(row[0], category->sounds[seen].name);
                // Links, like names, are captured as their last 60 characters.
                EXPECT_EQ(row[1], lastChars(category->sounds[seen].href, 60));
                ++seen;
            }
            if (rows.empty())
                break;
        }
        // Over all pages, every sound is seen exactly once.
        EXPECT_EQ(seen, category->sounds.size());
    }
    // At least one category holds twenty sounds or more, so paging over several pages is
    // exercised.
    EXPECT_GE(largest, 20u);
    // The program's default category and single sound.
    EXPECT_EQ(site.homeCategories()[0]->path, "/channel/1");
    // The program relies on this sound existing.
    ASSERT_NE(site.findSound(17100), nullptr);
}

// Page 2 of /channel/1 holds rows that strain the pattern: a name with path-like dots, a name over
// sixty characters, and a link longer than sixty.
TEST_F(DemoSiteTest, AwkwardSoundRows)
{
    const auto rows = match("/channel/1?EchoSound_page=2", kSoundPattern);
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows[1][0], "../铃声/../夜曲");
    EXPECT_NE(lastChars(rows[2][0], 60), rows[2][0]);  // a name over 60 characters, whole
    const DemoSound* longLink = site.findSound(17113);
    ASSERT_NE(longLink, nullptr);
    // The full link exceeds sixty characters, so the captured link is only its tail.
    EXPECT_GT(longLink->href.size(), 60u);
    // Its last sixty characters still lead to the sound's page.
    const std::string page = utf8ToAnsi(fetchPage(site.baseUrl() + rows[3][1]));
    // The title ends in "-echo回声", so the text before that suffix is the sound's name.
    EXPECT_EQ(ansiToUtf8(textBetween(page, "<title>", utf8ToAnsi("-echo回声</title>"))), longLink->name);
}

TEST_F(DemoSiteTest, SoundPageWritesTheAudioElementOnlyFromItsScript)
{
    // Each of these sounds is checked the same way.
    for (const int id : {17100, 17111, 17112}) {
        SCOPED_TRACE(id);
        const std::string url = site.baseUrl() + site.soundPagePath(id);
        // fetchPage sends the desktop agent recorded in RecordsTargetsAndAgents, not a tablet's.
        const std::string page = fetchPage(url);
        EXPECT_EQ(ansiToUtf8(textBetween(utf8ToAnsi(page), "<title>", utf8ToAnsi("-echo回声</title>"))),
                  site.findSound(id)->name);
        // The served source never holds the element; its script builds it for a tablet's agent.
        EXPECT_EQ(page.find(kAudioMarker), std::string::npos);
        EXPECT_EQ(page.find("<audio"), std::string::npos);
        // The script tests the agent for "iPad" and sets the element's attributes itself.
        EXPECT_NE(page.find(R"(navigator.userAgent.indexOf("iPad") < 0)"), std::string::npos);
        EXPECT_NE(page.find(R"(setAttribute("autoplay", "autoplay"))"), std::string::npos);
        EXPECT_NE(page.find("setAttribute(\"src\", \"" + site.baseUrl() + site.audioPath(id) + "\")"),
                  std::string::npos);
        std::string tabletHeaders = std::string("User-Agent:") + kTabletAgent;
        // A tablet agent gets byte-for-byte the same source, so the audio element comes only from
        // running the script.
        EXPECT_EQ(httpRequest(url, 0, {}, nullptr, nullptr, &tabletHeaders), page);
    }
}

TEST_F(DemoSiteTest, AudioFilesWithRanges)
{
    const std::string mp3 = site.audioBytes(17100);
    // The file starts with an ID3 tag and is larger than the range requested below.
    ASSERT_GT(mp3.size(), 4000u);
    EXPECT_EQ(mp3.substr(0, 3), "ID3");
    EXPECT_EQ(httpRequest(site.baseUrl() + site.audioPath(17100)), mp3);
    EXPECT_NE(site.audioBytes(17101), mp3);
    EXPECT_EQ(DemoSite().audioBytes(17100), mp3);  // the same bytes on every run
    // An id without a sound gives no bytes.
    EXPECT_EQ(site.audioBytes(1), "");

    httplib::Client client("127.0.0.1", site.port());
    const auto whole = client.Get(site.audioPath(17100).c_str());
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->get_header_value("Content-Type"), "audio/mpeg");
    EXPECT_EQ(whole->get_header_value("Content-Length"), std::to_string(mp3.size()));
    EXPECT_EQ(whole->get_header_value("Accept-Ranges"), "bytes");
    // The range 100-4195 is inclusive: 4096 bytes from offset 100, answered with 206 and a
    // Content-Range naming the file's total size.
    const auto part = client.Get(site.audioPath(17100).c_str(), {{"Range", "bytes=100-4195"}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->get_header_value("Content-Range"), "bytes 100-4195/" + std::to_string(mp3.size()));
    EXPECT_EQ(part->body, mp3.substr(100, 4096));
    // An id with no sound is answered with 404, not an empty file.
    const auto missing = client.Get("/audio/99.mp3");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
}

// With slowAudioMs set the body comes late but whole. With failAudio set the transfer breaks off,
// leaving a true prefix of the file.
TEST(DemoSiteOptions, SlowAndFailingAudio)
{
    DemoSiteOptions slowOptions;
    slowOptions.slowAudioMs = 20;
    DemoSite slow(slowOptions);
    ASSERT_TRUE(slow.start());
    EXPECT_EQ(httpRequest(slow.baseUrl() + slow.audioPath(17105)), slow.audioBytes(17105));

    DemoSiteOptions failOptions;
    failOptions.failAudio = true;
    DemoSite failing(failOptions);
    ASSERT_TRUE(failing.start());
    const std::string full = failing.audioBytes(17105);
    const Bytes got = httpRequest(failing.baseUrl() + failing.audioPath(17105));
    EXPECT_LT(got.size(), full.size());
    EXPECT_EQ(got, full.substr(0, got.size()));
}

TEST(DemoSiteOptions, LongCategoryBusyAndAskingADay)
{
    DemoSiteOptions options;
    options.longCategorySounds = 12;
    options.busyEvery = 10;
    options.askADayAt = 3;
    DemoSite site(options);
    ASSERT_TRUE(site.start());
    httplib::Client client("127.0.0.1", site.port());
    // Per sound (index in the category): the status and Retry-After of two requests in turn.
    struct Case {
        int index;
        int firstStatus;
        const char* firstWait;
        int secondStatus;
    };
    // The first and twelfth sounds are served both times. The third asks for a day's wait on both
    // requests. The tenth is busy once for one second, then served.
    for (const Case& c :
         {Case{0, 200, "", 200}, Case{2, 429, "86400", 429}, Case{9, 503, "1", 200}, Case{11, 200, "", 200}}) {
        const std::string path = site.audioPath(demo::kFirstLongSoundId + c.index);
        const auto first = client.Get(path.c_str());
        const auto second = client.Get(path.c_str());
        ASSERT_TRUE(first && second) << c.index;
        EXPECT_EQ(first->status, c.firstStatus) << c.index;
        EXPECT_EQ(first->get_header_value("Retry-After"), c.firstWait) << c.index;
        EXPECT_EQ(second->status, c.secondStatus) << c.index;
        // Only a successful second request has a body to compare.
        if (c.secondStatus == 200) {
            EXPECT_EQ(second->body, site.audioBytes(demo::kFirstLongSoundId + c.index)) << c.index;
        }
    }
    // Two day's waits asked, and the busy sound's one.
    EXPECT_EQ(site.retriesAsked().size(), 3u);
}

// The maker's files, version text and download address, can be replaced at runtime and are served
// back verbatim, including a trailing CRLF.
TEST_F(DemoSiteTest, MakersFiles)
{
    EXPECT_EQ(fetchPage(site.baseUrl() + "/ls/ver.txt"), "1.0");
    const std::string download = fetchPage(site.baseUrl() + "/ls/dz.txt");
    EXPECT_EQ(download, site.baseUrl() + "/ls/download.htm");
    // The download address itself answers with a page.
    EXPECT_NE(fetchPage(download), "");
    site.setVersion("1.0\r\n");
    site.setUpdateAddress("http://127.0.0.1:1/new");
    EXPECT_EQ(fetchPage(site.baseUrl() + "/ls/ver.txt"), "1.0\r\n");
    EXPECT_EQ(fetchPage(site.baseUrl() + "/ls/dz.txt"), "http://127.0.0.1:1/new");

    httplib::Client client("127.0.0.1", site.port());
    // These two files only need to exist and be non-empty.
    for (const char* path : {"/ls/tj.htm", "/ls/swf/VuriVe3Varidu.swf"}) {
        const auto response = client.Get(path);
        ASSERT_TRUE(response) << path;
        EXPECT_EQ(response->status, 200) << path;
        EXPECT_FALSE(response->body.empty()) << path;
    }
}

TEST_F(DemoSiteTest, RecordsTargetsAndAgents)
{
    std::string tablet = std::string("User-Agent:") + kTabletAgent;
    fetchPage(site.baseUrl() + "/channel/2&EchoChannel_page=1");
    httpRequest(site.baseUrl() + "/sound/17100", 0, {}, nullptr, nullptr, &tablet);
    EXPECT_EQ(site.requestLog(), (std::vector<std::string>{"/channel/2&EchoChannel_page=1", "/sound/17100"}));
    // Without headers of its own, a request sends the MSIE 9 agent. The tablet header is recorded
    // without its leading space.
    EXPECT_EQ(site.requestUserAgents(),
              (std::vector<std::string>{"Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)", kTabletAgent + 1}));
    // Clearing empties both the target log and the agent log.
    site.clearRequestLog();
    EXPECT_TRUE(site.requestLog().empty());
    EXPECT_TRUE(site.requestUserAgents().empty());
}

// Runs the standalone demo site with port 0. It checks that the program's first stdout line names
// the address it bound, and that it serves the version given by --version.
TEST(DemoSiteProgram, PrintsItsAddressAndServes)
{
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // In the child, stdout goes to the pipe. Both original ends are closed, since dup2 has
        // made its own copy.
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl(RF_DEMO_SITE_PROGRAM, RF_DEMO_SITE_PROGRAM, "--port", "0", "--version", "2.5", nullptr);
        // This is reached only if execl failed. _exit leaves without running the test process's
        // exit handlers.
        _exit(127);
    }
    // The parent closes its write end so fgets sees end of file if the child dies without
    // printing.
    close(out[1]);
    FILE* output = fdopen(out[0], "r");
    char line[256] = {};
    // Reads only the first line; the program keeps serving after it.
    const bool gotLine = fgets(line, sizeof line, output) != nullptr;
    fclose(output);
    std::string address = line;
    if (!address.empty() && address.back() == '\n')
        address.pop_back();
    EXPECT_TRUE(gotLine);
    EXPECT_TRUE(address.starts_with("listening on http://127.0.0.1:")) << address;
    const std::string base = address.substr(std::string("listening on ").size());
    EXPECT_EQ(fetchPage(base + "/ls/ver.txt"), "2.5");
    // SIGTERM should end the server cleanly, with exit status 0.
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace rf
