#include <gtest/gtest.h>

#include "browser/audio_source.h"

using namespace rf;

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
