/*
 * Helpers that run ffprobe and ffmpeg through QProcess and read their standard output, either as
 * key=value pairs or as raw float samples, plus a loudness measure over those samples. A run that
 * fails or times out gives empty output, which shows up as missing keys or no samples rather than
 * as an exception.
 */
#include "ringtone_test_support.h"

#include <QProcess>
#include <QStringList>

#include <cmath>
#include <cstring>
#include <sstream>

namespace rf::test {

std::string runProgram(const std::string& program, const std::vector<std::string>& args)
{
    QStringList list;
    for (const std::string& arg : args)
        list << QString::fromStdString(arg);
    QProcess process;
    process.start(QString::fromStdString(program), list);
    // Generous: the verdict never depends on how long it takes.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput().toStdString();
}

std::map<std::string, std::string> probe(const std::string& path, const std::string& entries)
{
    std::map<std::string, std::string> values;
    std::istringstream lines(
        runProgram("ffprobe", {"-v", "error", "-show_entries", entries, "-of", "default=noprint_wrappers=1", path}));
    for (std::string line; std::getline(lines, line);) {
        // Splits at the first '=', so a value may itself contain '='; lines without one are
        // skipped.
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

std::vector<float> decodeMono(const std::string& path, int rate)
{
    const std::string raw =
        runProgram("ffmpeg", {"-v", "error", "-i", path, "-ac", "1", "-ar", std::to_string(rate), "-f", "f32le", "-"});
    // Whole 4-byte samples only; a trailing partial one is dropped.
    std::vector<float> samples(raw.size() / sizeof(float));
    std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
    return samples;
}

double level(const std::vector<float>& samples, int rate, double from, double to)
{
    // Converts seconds to sample indexes. The end is clamped to the decoded length, and an empty
    // range gives 0.
    const size_t begin = static_cast<size_t>(from * rate);
    const size_t end = std::min(samples.size(), static_cast<size_t>(to * rate));
    if (begin >= end)
        return 0;
    double sum = 0;
    for (size_t i = begin; i < end; ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(end - begin));
}

}  // namespace rf::test
