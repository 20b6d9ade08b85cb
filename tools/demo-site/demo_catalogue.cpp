/*
 * Builds the demo site's fixed catalogue and its optional extra channels as plain DemoChannel
 * values. buildDemoCatalogue walks kChannels in order and hands each channel its share of a
 * running category index. Each category gets a run of consecutive sound ids from kFirstSoundId, so
 * every run gives the same ids, names and sizes. Each extra channel holds one category whose
 * sounds start at that channel's first id from the header and carry the SoundTrouble the server
 * acts on. Only the ringtone channel sets a length in seconds.
 */
#include "demo_catalogue.h"

#include <array>
#include <string>

namespace rf::demo {

namespace {

// Sound ids of the main catalogue count up from here; plainSoundName and makeSound work on the
// offset from this value.
constexpr int kFirstSoundId = 17100;

// categoryCount takes that many consecutive entries of the shared category index, so the counts
// decide which category names and ids each channel gets.
struct ChannelSeed {
    int id;
    const char* name;
    bool tagged;  // listed as "/tags?tag_id=N" rather than "/channel/N"
    int categoryCount;
};

// Channel 3's text holds markup; channel 5's text is longer than sixty characters.
constexpr std::array<ChannelSeed, 5> kChannels{{
    {2, "流行金曲", false, 10},
    {3, "<b>热门</b>推荐", true, 6},
    {4, "影视原声", true, 3},
    {5,
     "怀旧经典老歌合集怀旧经典老歌合集怀旧经典老歌合集怀旧经典老歌合集怀旧经典老歌合集怀旧经典老歌合集"
     "怀旧经典老歌合集怀旧经典老歌合集怀旧经典老歌合集",
     false, 2},
    {6, "搞笑铃声", true, 3},
}};

// Indexed by the running category index. The channel seeds ask for 10+6+3+2+3 = 24 categories, so
// the modulo in buildDemoCatalogue does not wrap for this catalogue.
constexpr std::array<const char*, 24> kCategoryNames{
    "最新铃声", "热门单曲", "华语流行", "欧美流行", "日韩流行", "摇滚乐队", "民谣吉他", "电子舞曲",
    "轻音乐",   "钢琴独奏", "热播剧集", "经典电影", "动漫主题", "游戏配乐", "网络红歌", "抖音神曲",
    "儿童歌曲", "古风雅韵", "戏曲名段", "红色经典", "短信提示", "闹钟起床", "搞笑对白", "动物叫声"};

constexpr std::array<const char*, 16> kFirstWords{"春天", "夏夜", "秋雨", "冬雪", "星空", "海边", "山谷", "城市",
                                                  "微风", "晨光", "月光", "彩虹", "远方", "故乡", "梦里", "心动"};
constexpr std::array<const char*, 12> kSecondWords{"的旋律", "小夜曲", "进行曲", "之歌", "回响", "铃声",
                                                   "序曲",   "变奏",   "物语",   "情书", "舞步", "时光"};

// Category 0 has 25 sounds and category 1 has 23. The rest get 5 to 16 from (7·index) mod 12:
// index 2 gives 5+2 = 7, and index 3 gives 5+9 = 14.
int soundCount(int categoryIndex)
{
    if (categoryIndex == 0)
        return 25;  // the default custom category: three pages
    if (categoryIndex == 1)
        return 23;
    return 5 + (categoryIndex * 7) % 12;
}

std::string plainSoundName(int soundId)
{
    // Offset n picks a first word by n mod 16 and a second by (n/16 + n) mod 12, so the two
    // choices do not repeat in step. For n = 17 that is first word 1, second word (1+17) mod 12 =
    // 6, and suffix 18.
    const int n = soundId - kFirstSoundId;
    return std::string(kFirstWords[n % kFirstWords.size()]) +
           kSecondWords[(n / kFirstWords.size() + n) % kSecondWords.size()] + std::to_string(n + 1);
}

DemoSound makeSound(int soundId)
{
    // Every sound links to its own /sound/N page unless a case below replaces the href.
    DemoSound sound{soundId, plainSoundName(soundId), "/sound/" + std::to_string(soundId), SoundTrouble::None, {}};
    // Awkward entries on the second page of the first category, so its first page stays plain.
    switch (soundId - kFirstSoundId) {
    case 11:
        sound.name = "../铃声/../夜曲";
        break;
    case 12:
        sound.name = "这是一个名字特别长的铃声用来检验名称超过六十个字符时的处理办法"
                     "这是一个名字特别长的铃声用来检验名称超过六十个字符时的处理办法";
        break;
    case 13: {
        // Its last sixty characters still form a working sound address.
        std::string tail = sound.href + "?from=list&ref=";
        // For id 17113 the tail "/sound/17113?from=list&ref=" is 27 characters, so 33 'x' pad it
        // to exactly 60 before the redirect prefix is put in front.
        tail.append(60 - tail.size(), 'x');
        sound.href = "/link/redirect?u=" + tail;
        break;
    }
    default:
        break;
    }
    return sound;
}

}  // namespace

std::vector<DemoChannel> buildDemoCatalogue()
{
    std::vector<DemoChannel> channels;
    // Runs across all channels and is never reset, so each category gets a distinct index, id and
    // name.
    int categoryIndex = 0;
    int nextSoundId = kFirstSoundId;
    for (const ChannelSeed& seed : kChannels) {
        DemoChannel channel;
        channel.id = seed.id;
        channel.name = seed.name;
        // A tagged channel's path already holds a query, which channelPage allows for when it adds
        // the page parameter.
        channel.path = seed.tagged ? "/tags?tag_id=" + std::to_string(seed.id) : "/channel/" + std::to_string(seed.id);
        for (int c = 0; c < seed.categoryCount; ++c, ++categoryIndex) {
            DemoCategory category;
            // Index 0 gets id 1 and the others get 100 + index, 101 to 123 here, so no category id
            // meets one of the channel ids 2 to 6 under /channel/N.
            category.id = categoryIndex == 0 ? 1 : 100 + categoryIndex;
            category.name = kCategoryNames[categoryIndex % kCategoryNames.size()];
            // Categories are always addressed as /channel/N, even inside a tagged channel.
            category.path = "/channel/" + std::to_string(category.id);
            for (int s = 0; s < soundCount(categoryIndex); ++s)
                category.sounds.push_back(makeSound(nextSoundId++));
            channel.categories.push_back(std::move(category));
        }
        channels.push_back(std::move(channel));
    }
    return channels;
}

// Channel 99 and category 9900 hold eleven sounds numbered from kFirstTroubleSoundId in seed
// order. The channel name carries raw markup and entities. Only the MarkupName sound gets
// nameHtml, which the category page writes as given.
DemoChannel buildTroubleChannel()
{
    struct Seed {
        const char* name;
        SoundTrouble trouble;
    };
    static constexpr std::array<Seed, 11> kSeeds{{
        {"正常铃声甲", SoundTrouble::None},
        {"慢页面", SoundTrouble::SlowPage},
        {"迟到的音频", SoundTrouble::LateAudio},
        {"失效音频", SoundTrouble::AudioMissing},
        {"签名地址", SoundTrouble::SignedQuery},
        {"断线音频", SoundTrouble::DropMidFile},
        {"防盗链", SoundTrouble::Hotlink},
        {"相对地址", SoundTrouble::RelativeSource},
        {"粗体 & 名字", SoundTrouble::MarkupName},
        {"正常铃声乙", SoundTrouble::None},
        {"正常铃声丙", SoundTrouble::None},
    }};
    DemoChannel channel;
    channel.id = 99;
    channel.name = "<i class=\"ic\"></i>疑难 &amp; 杂症";
    channel.path = "/channel/99";
    DemoCategory category;
    category.id = 9900;
    category.name = "疑难 & 杂症";
    category.path = "/channel/9900";
    int id = kFirstTroubleSoundId;
    for (const Seed& seed : kSeeds) {
        DemoSound sound{id, seed.name, "/sound/" + std::to_string(id), seed.trouble, {}};
        if (seed.trouble == SoundTrouble::MarkupName)
            sound.nameHtml = "<b>粗体</b> &amp; 名字";
        category.sounds.push_back(std::move(sound));
        ++id;
    }
    channel.categories.push_back(std::move(category));
    return channel;
}

// Channel 98 and category 9800 hold seven sounds from kFirstSurvivalSoundId in seed order. The
// second and fifth share a name but keep distinct ids and addresses.
DemoChannel buildSurvivalChannel()
{
    struct Seed {
        const char* name;
        SoundTrouble trouble;
    };
    static constexpr std::array<Seed, 7> kSeeds{{
        {"忙碌主机", SoundTrouble::BusyOnce},
        {"来电铃声", SoundTrouble::None},
        {"限流主机", SoundTrouble::RateLimitOnce},
        {"一次性地址", SoundTrouble::OneTimeAddress},
        {"来电铃声", SoundTrouble::None},
        {"一直出错", SoundTrouble::ServerError},
        {"平安无事", SoundTrouble::None},
    }};
    DemoChannel channel;
    channel.id = 98;
    channel.name = "时好时坏";
    channel.path = "/channel/98";
    DemoCategory category;
    category.id = 9800;
    category.name = "时好时坏";
    category.path = "/channel/9800";
    int id = kFirstSurvivalSoundId;
    for (const Seed& seed : kSeeds) {
        category.sounds.push_back(DemoSound{id, seed.name, "/sound/" + std::to_string(id), seed.trouble, {}});
        ++id;
    }
    channel.categories.push_back(std::move(category));
    return channel;
}

// A count of zero or less leaves the single category empty. Sound i gets id kFirstLongSoundId + i
// and a name numbered from 1.
DemoChannel buildLongChannel(int count)
{
    DemoChannel channel;
    channel.id = 97;
    channel.name = "长列表";
    channel.path = "/channel/97";
    DemoCategory category;
    category.id = 9700;
    category.name = "长列表";
    category.path = "/channel/9700";
    for (int i = 0; i < count; ++i) {
        const int id = kFirstLongSoundId + i;
        category.sounds.push_back(DemoSound{
            id, "长列表铃声" + std::to_string(i + 1), "/sound/" + std::to_string(id), SoundTrouble::None, {}});
    }
    channel.categories.push_back(std::move(category));
    return channel;
}

// Channel 96 and category 9600 hold eight sounds from kFirstEdgeSoundId in seed order. They are
// two plain names, a busy page, a day's wait, three plain sounds, and a lasting busy file last.
DemoChannel buildEdgeChannel()
{
    struct Seed {
        const char* name;
        SoundTrouble trouble;
    };
    static constexpr std::array<Seed, 8> kSeeds{{
        {"Love...", SoundTrouble::None},
        {"24/7", SoundTrouble::None},
        {"页面繁忙", SoundTrouble::PageBusyTwice},
        {"要等一天", SoundTrouble::AskADay},
        {"平安一号", SoundTrouble::None},
        {"平安二号", SoundTrouble::None},
        {"平安三号", SoundTrouble::None},
        {"一直繁忙", SoundTrouble::StaysBusy},
    }};
    DemoChannel channel;
    channel.id = 96;
    channel.name = "边边角角";
    channel.path = "/channel/96";
    DemoCategory category;
    category.id = 9600;
    category.name = "边边角角";
    category.path = "/channel/9600";
    int id = kFirstEdgeSoundId;
    for (const Seed& seed : kSeeds) {
        category.sounds.push_back(DemoSound{id, seed.name, "/sound/" + std::to_string(id), seed.trouble, {}});
        ++id;
    }
    channel.categories.push_back(std::move(category));
    return channel;
}

double ringtoneSoundSeconds(int index)
{
    // 60 s, the longest, comes first, so a test of the cut needs only one sound.
    static constexpr std::array<double, 4> kSeconds{60, 30, 45, 35};
    // The four lengths repeat: index 5 gives 5 mod 4 = 1, so 30 s.
    return kSeconds[static_cast<size_t>(index) % kSeconds.size()];
}

DemoChannel buildRingtoneChannel(int count)
{
    DemoChannel channel;
    channel.id = 95;
    channel.name = "整首铃声";
    channel.path = "/channel/95";
    DemoCategory category;
    category.id = 9500;
    category.name = "整首铃声";
    category.path = "/channel/9500";
    for (int i = 0; i < count; ++i) {
        const int id = kFirstRingtoneSoundId + i;
        DemoSound sound{id, "来电彩铃" + std::to_string(i + 1), "/sound/" + std::to_string(id), SoundTrouble::None, {}};
        // A positive length makes the server encode a tone of that length instead of the short
        // default one.
        sound.seconds = ringtoneSoundSeconds(i);
        category.sounds.push_back(std::move(sound));
    }
    channel.categories.push_back(std::move(category));
    return channel;
}

}  // namespace rf::demo
