/*
 * Builds small MP3 test audio in memory. encodeToneMp3 renders a sine tone with faded ends as
 * 16-bit mono samples and runs them through the LAME encoder. id3TitleTag builds a separate
 * ID3v2.4 tag with one title frame, for a caller to place in front of such frames. Any LAME
 * failure gives an empty string.
 */
#include "tone_mp3.h"

#include <lame/lame.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace rf::demo {

namespace {

constexpr int kSampleRate = 16000;
constexpr int kBitrateKbps = 32;

struct LameCloser {
    void operator()(lame_global_flags* flags) const { lame_close(flags); }
};

// Splits value into four 7-bit groups, most significant first, so every top bit stays clear: 200
// gives 00 00 01 48. Bits above the 28th are dropped.
std::string syncSafe(std::size_t value)
{
    std::string out(4, '\0');
    for (int i = 3; i >= 0; --i) {
        out[i] = static_cast<char>(value & 0x7f);
        value >>= 7;
    }
    return out;
}

}  // namespace

std::string encodeToneMp3(double frequencyHz, double seconds)
{
    std::unique_ptr<lame_global_flags, LameCloser> lame(lame_init());
    if (!lame)
        return {};
    lame_set_in_samplerate(lame.get(), kSampleRate);
    lame_set_out_samplerate(lame.get(), kSampleRate);
    lame_set_num_channels(lame.get(), 1);
    lame_set_mode(lame.get(), MONO);
    lame_set_brate(lame.get(), kBitrateKbps);
    lame_set_quality(lame.get(), 7);
    lame_set_bWriteVbrTag(lame.get(), 0);
    if (lame_init_params(lame.get()) < 0)
        return {};

    const int count = static_cast<int>(seconds * kSampleRate);
    // That is 800 samples, or 50 ms at 16 kHz. The gain ramps over that span at each end and peaks
    // at 0.4 of full scale, so i = 400 plays at 0.2.
    const int fade = kSampleRate / 20;  // avoids clicks at both ends
    std::vector<short> pcm(count);
    for (int i = 0; i < count; ++i) {
        double gain = 0.4;
        if (i < fade)
            gain *= double(i) / fade;
        if (count - i < fade)
            gain *= double(count - i) / fade;
        pcm[i] = static_cast<short>(32767 * gain * std::sin(2 * std::numbers::pi * frequencyHz * i / kSampleRate));
    }

    std::vector<unsigned char> buffer(count * 5 / 4 + 7200);
    int written =
        lame_encode_buffer(lame.get(), pcm.data(), pcm.data(), count, buffer.data(), static_cast<int>(buffer.size()));
    if (written < 0)
        return {};
    std::string mp3(reinterpret_cast<const char*>(buffer.data()), written);
    // Drains the samples LAME still holds; without it the tone's tail would be lost.
    written = lame_encode_flush(lame.get(), buffer.data(), static_cast<int>(buffer.size()));
    if (written < 0)
        return {};
    mp3.append(reinterpret_cast<const char*>(buffer.data()), written);
    return mp3;
}

std::string id3TitleTag(const std::string& utf8Title)
{
    std::string frameBody = "\x03" + utf8Title;  // 3: UTF-8
    std::string frame = "TIT2" + syncSafe(frameBody.size()) + std::string(2, '\0') + frameBody;
    // The tag size leaves out the 10-byte header: the title "Hi" gives a 3-byte body, a 13-byte
    // frame and 23 bytes in all.
    return std::string("ID3\x04\x00\x00", 6) + syncSafe(frame.size()) + frame;
}

}  // namespace rf::demo
