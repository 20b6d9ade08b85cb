/*
 * Checks cookie merging and the small helpers around it. Each merge case gives both inputs, the
 * merged text, and what the second input holds afterwards, because mergeCookies rewrites both of
 * its arguments.
 */
#include <gtest/gtest.h>

#include "web/cookies.h"

namespace rf {
namespace {

TEST(CookieTest, Merge)
{
    const struct {
        std::string oldCookies;
        std::string newCookies;
        std::string result;
        std::string newAfter;
    } cases[] = {
        {"a=1; b=2", "b=3", "b=3; a=1", "b=3"},
        {"a=1; b=2", "a=deleted", "b=2", "a=deleted"},
        {"", "x=1; y=2", "x=1; y=2", "x=1;y=2"},
        {"a=1", "", "a=1", ""},
        {"a=1;a=2", "", "a=1", ""},
        {"", "a=1;a=2", "a=1; a=2", "a=1;a=2"},
        {"", "a=1;a=1", "a=1", "a=1;a=1"},
        {"n=a b", "", "n=ab", ""},
        {"n=a\xA1\xA1"
         "b",
         "", "n=ab", ""},
        {"SID=1", "sid=2", "sid=2; SID=1", "sid=2"},
        {"a=1;", "b=2;", "b=2; a=1", "b=2;"},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        std::string oldCookies = c.oldCookies;
        std::string newCookies = c.newCookies;
        EXPECT_EQ(mergeCookies(oldCookies, newCookies), c.result) << c.oldCookies << " + " << c.newCookies;
        // The old cookies take the merged result. A name that is set again moves to the front, and
        // a value of "deleted" drops the cookie.
        EXPECT_EQ(oldCookies, c.result);
        EXPECT_EQ(newCookies, c.newAfter);
    }
}

TEST(CookieTest, Helpers)
{
    EXPECT_EQ(cookieName(" a =1"), "a");
    EXPECT_EQ(cookieName(" flag "), "flag");
    EXPECT_EQ(cookieName("a=b=c"), "a");
    EXPECT_TRUE(hasCookie({"x=1", "SID=2"}, "SID"));
    // Names compare case-sensitively, so SID and sid are different cookies.
    EXPECT_FALSE(hasCookie({"x=1", "SID=2"}, "sid"));
    EXPECT_EQ(uniqueItems("a; b; a; c", "; "), "a; b; c");
    EXPECT_EQ(uniqueItems("", "; "), "");
    // The last match is returned: index two here, not one.
    EXPECT_EQ(indexOfItem({"a", "b", "b"}, "b"), 2);
    EXPECT_EQ(indexOfItem({"a"}, "z"), -1);
}

}  // namespace
}  // namespace rf
