#pragma once
#include <string>

namespace rf {

// An iPhone ringtone: AAC-LC in an MPEG-4 audio file ("M4A " brand), 44.1 kHz, mono or
// stereo as the sound, at most kRingtoneMaxSeconds; a longer sound is cut at
// kRingtoneCutSeconds and fades out over the second after.
constexpr double kRingtoneMaxSeconds = 40.0;
constexpr double kRingtoneCutSeconds = 39.0;
// Shorter than this a ringtone is a click: refused.
constexpr double kRingtoneMinSeconds = 1.0;
constexpr int kRingtoneSampleRate = 44100;

struct RingtoneResult {
    bool made = false;
    std::string path;    // UTF-8 path of the .m4r made
    std::string reason;  // why none was made (UTF-8, for a row's tooltip)
    double seconds = 0;  // the ringtone's length
    bool cut = false;    // the sound was longer and was cut with a fade
};

// Makes "<name>.m4r" beside the sound (any audio FFmpeg reads, an MP3 from the site), titled
// `utf8Title`. It is written under a hidden temporary name and renamed when complete, so a
// failure (a full disk, bad input) leaves no .m4r, whole or partial. An existing .m4r is never
// written over: the next free "<name> (N).m4r" is taken; a name that would not fit the folder's
// limit is cut at a UTF-8 character. The sound itself is only read.
RingtoneResult makeRingtone(const std::string& utf8SoundPath, const std::string& utf8Title);

// The first name tried for the sound's ringtone: its stem + ".m4r", the stem cut at a UTF-8
// character so the name takes at most nameMax bytes; "" when nothing of the stem fits.
std::string ringtoneFileName(const std::string& utf8SoundName, size_t nameMax);

}  // namespace rf
