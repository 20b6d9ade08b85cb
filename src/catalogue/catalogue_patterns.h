#pragma once

namespace rf {

// The patterns that read the site's catalogue pages (its markup is the interface), run with
// the matcher's default options: letter case ignored, every match. "(.{1,60}?)" takes 1 to
// 60 characters; where there are more, the match moves on.

// Channel page: group 1 the link target, group 2 the channel's name.
inline constexpr const char* kChannelPattern = R"re(<li class=""><a href="(.*?)">.*?(.{1,60}?)</a>)re";
// Category page: group 1 a category's name.
inline constexpr const char* kCategoryNamePattern = R"re(<span class="channel-name">(.{1,60}?)</span>)re";
// Category page: group 1 a category's link target, paired with the names by order.
inline constexpr const char* kCategoryLinkPattern = R"re(<a class="" href="(.{1,60}?)">)re";
// Sound page: group 1 the sound's title, group 2 (the last 60 characters of) its link target.
inline constexpr const char* kSoundPattern = R"re(title="(.*?)" href=".*?(.{1,60}?)">)re";

}  // namespace rf
