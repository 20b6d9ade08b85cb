#pragma once
#include <string>

namespace rf {

// Longest file name safeFileName gives, in the bytes it takes on disk (UTF-8): the 255 a
// name may take, less what the engine adds for its hidden temporary name (15) and for a
// numbered name such as "(99)" (4).
constexpr size_t kSafeFileNameMax = 255 - 15 - 4;
constexpr char kFileNameReplacement = '_';

// Makes a file name taken from a page (code page 936) safe to join to the save directory.
// First every byte that does not start a valid code-page-936 character (a lead byte without
// a valid trail byte, 0xFF) becomes '_'; then "/" and "\", control characters (NUL too) and
// the first dot of every ".." pair become '_'; a name longer than kSafeFileNameMax bytes in
// UTF-8 is cut on a character boundary, keeping its extension; an empty name becomes "_".
// A name that needs none of this is returned as it is.
std::string safeFileName(const std::string& ansiName);

}  // namespace rf
