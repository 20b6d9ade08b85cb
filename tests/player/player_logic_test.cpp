#include <gtest/gtest.h>

#include "player/audio_source.h"
#include "player/playback.h"

using namespace rf;

TEST(AudioSource, CutBetweenMarkers)
{
    struct Case {
        const char* markup;
        const char* source;
    } cases[] = {
        {R"(<audio autoplay="autoplay" src="http://h/a.mp3"></audio>)", "http://h/a.mp3"},
        {R"(<audio autoplay="autoplay" src="1.mp3"><audio autoplay="autoplay" src="2.mp3">)", "1.mp3"},
        // Further attributes run into the address up to the first `">`.
        {R"(<audio autoplay="autoplay" src="a.mp3" preload="auto">)", R"(a.mp3" preload="auto)"},
        {R"(<audio src="a.mp3" autoplay="autoplay">)", ""},
        {R"(<audio AUTOPLAY="autoplay" src="a.mp3">)", ""},
        {R"(<audio autoplay="autoplay" src="a.mp3)", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cutAudioSource(c.markup), c.source) << c.markup;
}

TEST(AudioSource, AttributeValueAsTheBrowserWouldFetchIt)
{
    struct Case {
        const char* markup;
        const char* value;
    } cases[] = {
        // A serialiser writes "&" as "&amp;": a signed address keeps its query.
        {R"(<audio autoplay="autoplay" src="http://h/a.mp3?a=1&amp;b=2"></audio>)", "http://h/a.mp3?a=1&b=2"},
        // The value ends at its own closing quote, not at a later `">`.
        {R"(<audio autoplay="autoplay" src="a.mp3" preload="auto">)", "a.mp3"},
        {R"(<audio autoplay="autoplay" src="../audio/7.mp3">)", "../audio/7.mp3"},
        {R"(<audio autoplay="autoplay" src="/x?q=&lt;&quot;&gt;&#39;">)", "/x?q=<\">'"},
        {R"(<audio autoplay="autoplay" src="/x?q=a<b">)", "/x?q=a<b"},
        {R"(<audio autoplay="autoplay" src="">)", ""},
        {R"(<audio autoplay="autoplay" src="a.mp3)", ""},
        {R"(<audio src="a.mp3">)", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(audioAttributeValue(c.markup), c.value) << c.markup;
}

TEST(AudioSource, FileNameChoice)
{
    EXPECT_EQ(batchFileNameFor("tone"), "tone.mp3");
    EXPECT_EQ(batchFileNameFor(""), ".mp3");
    std::string single = "title.mp3";
    EXPECT_EQ(chooseFileName(&single, "row.mp3"), "title.mp3");
    EXPECT_TRUE(single.empty());  // used once
    EXPECT_EQ(chooseFileName(&single, "row.mp3"), "row.mp3");
    EXPECT_EQ(chooseFileName(nullptr, "row.mp3"), "row.mp3");
}

TEST(Playback, PlayerAddress)
{
    EXPECT_EQ(playerAddress("http://v", "http://h/a.mp3?x=1"),
              "http://v/ls/swf/VuriVe3Varidu.swf?file=http://h/a.mp3?x=1"
              "&autoStart=true&backColor=000000&frontColor=ffffff&songVolume=90");
    // A signed address keeps its own query inside the file parameter.
    EXPECT_EQ(playerAddress("http://v", "http://h/a b.mp3?a=1&b=2%3D#t+u"),
              "http://v/ls/swf/VuriVe3Varidu.swf?file=http://h/a%20b.mp3?a=1%26b=2%253D%23t%2Bu"
              "&autoStart=true&backColor=000000&frontColor=ffffff&songVolume=90");
    EXPECT_EQ(playerAddress("http://v", ""),
              "http://v/ls/swf/VuriVe3Varidu.swf?file="
              "&autoStart=true&backColor=000000&frontColor=ffffff&songVolume=90");
    EXPECT_EQ(barePlayerAddress("http://v"), "http://v/ls/swf/VuriVe3Varidu.swf");
}
