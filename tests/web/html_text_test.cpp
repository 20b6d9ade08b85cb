// Names out of markup as a person reads them, in and out as code-page-936 text.
#include <gtest/gtest.h>

#include "web/codepage.h"
#include "web/html_text.h"

namespace rf {
namespace {

// Each case is written in UTF-8 and converted to code page 936 before the call, then converted
// back for comparison. The rows show that runs of spaces, tabs and line breaks (and &nbsp;) become
// one space with the ends trimmed; that br and p tags separate words while b does not; that script
// and style contents and comments vanish; and that a bare & or < that forms no entity or tag
// passes through unchanged.
TEST(HtmlToText, MarkupEntitiesAndSpaces)
{
    struct Case {
        const char* html;  // UTF-8
        const char* text;  // UTF-8
    };
    const Case cases[] = {
        {"", ""},
        {"流行金曲", "流行金曲"},
        {"<i class=\"ic\"></i>疑难 &amp; 杂症", "疑难 & 杂症"},
        {"<b>热门</b>推荐", "热门推荐"},
        {"  a \r\n\t b&nbsp;&nbsp;c  ", "a b c"},
        {"&lt;b&gt; &quot;x&quot; &#39;y&#39; &#x4E2D;&#25991; &hellip;", "<b> \"x\" 'y' 中文 …"},
        {"Tom & Jerry", "Tom & Jerry"},
        {"a < b > c", "a < b > c"},
        {"一<br>二<p>三</p>四", "一 二 三 四"},
        {"<span title=\"&amp;\">歌</span><script>alert(1)</script><style>p{}</style>名", "歌名"},
        {"<a href=\"/x\">未闭合", "未闭合"},
        {"<!-- 注释 -->名字", "名字"},
        {"1/2 ../x:y", "1/2 ../x:y"},
        {" \t 春天 的\n\n旋律 ", "春天 的 旋律"},  // plain text: only the white space changes
        {"&#x1F600;笑", "?笑"},                    // a character code page 936 lacks
        {"<b></b>  ", ""},
        {"春天 的 旋律", "春天 的 旋律"},
        {"a  b", "a b"},
        {"a b ", "a b"},
        {" a", "a"},
        {"a\tb", "a b"},
    };
    for (const Case& c : cases) {
        const std::string html = utf8ToAnsi(c.html);
        EXPECT_EQ(ansiToUtf8(htmlToText(html)), c.text) << c.html;
        // Passing a temporary as well checks that handing the string over gives the same text as
        // passing a named copy.
        EXPECT_EQ(ansiToUtf8(htmlToText(std::string(html))), c.text) << c.html << " (handed over)";
    }
}

}  // namespace
}  // namespace rf

// A zero byte or a 0x01 byte in the input must be dropped rather than copied into the text,
// whichever way the string is passed.
TEST(HtmlText, ControlBytesNeverComeThroughAsText)
{
    // The explicit length 3 is needed for "a\0b", since constructing from the bare literal would
    // stop at the zero.
    for (const std::string& input : {std::string("a\0b", 3), std::string("x\x01y"), std::string("\0")}) {
        for (const std::string& text : {rf::htmlToText(input), rf::htmlToText(std::string(input))}) {
            EXPECT_EQ(text.find('\0'), std::string::npos);
            EXPECT_EQ(text.find('\x01'), std::string::npos);
        }
    }
}
