#pragma once
#include <string>

namespace rf {

// An INI file read and written as the Windows profile-string functions do: bytes in code
// page 936, CRLF lines, section and key names matched without regard to ASCII case, names
// and values trimmed of blanks, a value in matching quotes given without them, and every
// other line of the file kept as it is. `path` is UTF-8; section, key and value are system text.

// The value, or the empty text when the file, the section or the key is missing.
std::string readProfileString(const std::string& path, const std::string& section, const std::string& key);
// Replaces the key's value in the first section of that name, or adds the key at the end of
// that section, or the section at the end of the file. False when the file cannot be written.
bool writeProfileString(const std::string& path, const std::string& section, const std::string& key,
                        const std::string& value);

}  // namespace rf
