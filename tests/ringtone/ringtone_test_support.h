#pragma once
#include <map>
#include <string>
#include <vector>

namespace rf::test {

// Runs a program and gives what it wrote to stdout; "" when it could not run or failed.
std::string runProgram(const std::string& program, const std::vector<std::string>& args);
// ffprobe's "key=value" lines for `entries` (-show_entries) of a file, tags as "TAG:name".
std::map<std::string, std::string> probe(const std::string& path, const std::string& entries);
// The file decoded by ffmpeg to mono 32-bit float samples at `rate`.
std::vector<float> decodeMono(const std::string& path, int rate);
// Root mean square of samples [from, to) seconds.
double level(const std::vector<float>& samples, int rate, double from, double to);

}  // namespace rf::test
