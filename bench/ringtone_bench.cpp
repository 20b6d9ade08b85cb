// rf_ringtone_bench FOLDER [SOUNDS] [ROUNDS]
//     writes SOUNDS (default 50) of the demo site's sounds of 30 to 60 s into FOLDER, then, in
//     ROUNDS (default 3) interleaved rounds, makes a ringtone of each with the library (in this
//     process) and with the ffmpeg program (one process a file, the same settings: AAC-LC
//     64 kbit/s a channel, 44.1 kHz, iPod MPEG-4, cut at 40 s with a fade from 39 s). Prints each
//     round's seconds of ringtone made per second of CPU time (user + system; the children's for
//     ffmpeg) and the median of both.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

#include "demo_catalogue.h"
#include "demo_site.h"
#include "ringtone/m4r_maker.h"

// Passed to posix_spawnp so each ffmpeg child inherits this process's environment.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// Adds user and system CPU time for RUSAGE_SELF or RUSAGE_CHILDREN: for example, 1 s 250000 µs
// user plus 0 s 500000 µs system gives 1.75 s.
double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Succeeds only if ffmpeg starts, exits normally and returns status 0. One process is spawned per
// file and waited for before returning.
bool runFfmpeg(const fs::path& in, const fs::path& out)
{
    const std::string input = in.string();
    const std::string output = out.string();
    // The argv array points into input and output, so those strings must outlive the spawn. The
    // array ends with nullptr, as posix_spawnp requires.
    std::vector<const char*> args = {"ffmpeg",
                                     "-nostdin",
                                     "-v",
                                     "error",
                                     "-y",
                                     "-i",
                                     input.c_str(),
                                     "-t",
                                     "40",
                                     "-af",
                                     "afade=t=out:st=39:d=1",
                                     "-ar",
                                     "44100",
                                     "-c:a",
                                     "aac",
                                     "-b:a",
                                     "64k",
                                     "-f",
                                     "ipod",
                                     output.c_str(),
                                     nullptr};
    pid_t pid = 0;
    // A nonzero result means no child was started, so there is nothing to wait for.
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, const_cast<char* const*>(args.data()), environ) != 0)
        return false;
    int status = 0;
    // Waiting for the child is what adds its CPU time to RUSAGE_CHILDREN. An unwaited child would
    // not be counted.
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Sorts its own copy of the values. For an even count it returns the upper middle value: {1,2,3,4}
// gives 3.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: rf_ringtone_bench FOLDER [SOUNDS] [ROUNDS]\n");
        return 2;
    }
    const fs::path folder = argv[1];
    // std::atoi yields 0 for text that is not a number, which means no sounds and no rounds.
    const int count = argc > 2 ? std::atoi(argv[2]) : 50;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    rf::demo::DemoSite site({.ringtoneSounds = count});
    std::vector<fs::path> sounds;
    double soundSeconds = 0;
    fs::create_directories(folder / "in");
    for (int i = 0; i < count; ++i) {
        sounds.push_back(folder / "in" / ("sound" + std::to_string(i + 1) + ".mp3"));
        // Files are named sound1.mp3 upward, and their bytes come from consecutive ids starting at
        // kFirstRingtoneSoundId.
        std::ofstream(sounds.back(), std::ios::binary) << site.audioBytes(rf::demo::kFirstRingtoneSoundId + i);
        soundSeconds += rf::demo::ringtoneSoundSeconds(i);
    }
    std::printf("%d sounds, %.0f s of sound\n", count, soundSeconds);

    std::vector<double> ours, theirs;
    for (int round = 1; round <= rounds; ++round) {
        // Each round writes to fresh folders. copy_file without options throws if the target
        // already exists, so a FOLDER left over from an earlier run fails.
        const fs::path ourFolder = folder / ("ours" + std::to_string(round));
        const fs::path theirFolder = folder / ("ffmpeg" + std::to_string(round));
        fs::create_directories(ourFolder);
        fs::create_directories(theirFolder);

        double made = 0;
        // The library's CPU time includes copying each file, because the copy happens inside the
        // timed loop.
        double start = cpuSeconds(RUSAGE_SELF);
        for (const fs::path& sound : sounds) {
            const fs::path copy = ourFolder / sound.filename();
            fs::copy_file(sound, copy);
            const rf::RingtoneResult result = rf::makeRingtone(copy.string(), copy.stem().string());
            // The first failure stops the whole benchmark, so every printed round covers all
            // sounds.
            if (!result.made) {
                std::fprintf(stderr, "%s: %s\n", copy.c_str(), result.reason.c_str());
                return 1;
            }
            // Only the library reports ringtone seconds. The same total divides ffmpeg's time too,
            // since both tools cut the same sounds with the same settings.
            made += result.seconds;
        }
        const double ourCpu = cpuSeconds(RUSAGE_SELF) - start;

        // RUSAGE_CHILDREN accumulates over all rounds, so only the difference across this loop
        // belongs to the round.
        start = cpuSeconds(RUSAGE_CHILDREN);
        for (const fs::path& sound : sounds) {
            if (!runFfmpeg(sound, theirFolder / (sound.stem().string() + ".m4r"))) {
                std::fprintf(stderr, "ffmpeg failed on %s\n", sound.c_str());
                return 1;
            }
        }
        const double theirCpu = cpuSeconds(RUSAGE_CHILDREN) - start;
        // Rate is ringtone seconds per CPU second: 2000 s made in 10 s of CPU gives 200 s/s.
        ours.push_back(made / ourCpu);
        theirs.push_back(made / theirCpu);
        std::printf("round %d: %.0f s of ringtone; library %.2f s CPU (%.1f s/s), ffmpeg %.2f s CPU (%.1f s/s)\n",
                    round, made, ourCpu, ours.back(), theirCpu, theirs.back());
    }
    // A library/ffmpeg ratio above 1 means the library made more ringtone per CPU second than
    // ffmpeg.
    const double a = median(ours), b = median(theirs);
    std::printf("median: library %.1f, ffmpeg %.1f seconds of ringtone per CPU second (library/ffmpeg %.2f)\n", a, b,
                a / b);
    return 0;
}
