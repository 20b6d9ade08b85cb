#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace rf {

// "dir/name.mp3" with number 3 gives "dir/name(3).mp3"; a name without extension gets the
// number at its end.
std::string numberedName(const std::string& path, int number);
// The size of the file or directory at path, nullopt when nothing is there.
std::optional<int64_t> existingSize(const std::string& path);
// Why path cannot name a file of its own in its folder (no name, or a name longer than the
// folder's file system allows, in bytes); nullopt when it can. nameMax receives the limit.
std::optional<std::string> nameProblem(const std::string& path, size_t* nameMax);
// The first of numberedName(path, 1..99) that does not exist.
std::optional<std::string> firstFreeNumberedName(const std::string& path);

}  // namespace rf
