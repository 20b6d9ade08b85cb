#pragma once
#include <string>

namespace rf {

// Longest file name safeFileName gives, in code page 936 bytes. A double-byte character
// becomes at most three UTF-8 bytes, so the name on disk stays below 255 bytes with room
// for the engine's temporary suffix.
constexpr size_t kSafeFileNameMax = 150;
constexpr char kFileNameReplacement = '_';

// Makes a file name taken from a page (code page 936) safe to join to the save directory:
// "/" and "\" (as single-byte characters), control characters and the first dot of every
// ".." pair become '_'; a longer name is cut to kSafeFileNameMax bytes on a character
// boundary, keeping its extension. A name that needs none of this is returned as it is.
std::string safeFileName(const std::string& ansiName);

}  // namespace rf
