/*
 * Turns a sound file into an iPhone ringtone. Decoder opens the file with FFmpeg, decodes its best
 * audio stream and resamples it into planar float Pcm at 44.1 kHz in one or two channels, stopping
 * once it holds more than a ringtone's length. makeRingtone first checks the file and the name,
 * refuses sounds under kMinFrames, and lets fitLength cut and fade a long one. Encoder then writes
 * AAC into a temporary file beside the sound, which is committed under the first free name. Every
 * failure comes back as a UTF-8 reason in RingtoneResult.
 */
#include "m4r_maker.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <vector>

#include "batch/duplicate_decision.h"
#include "download/temp_file.h"

namespace rf {
namespace {

// These are frames per channel: 40 s × 44100 = 1764000 frames, the 39 s cut is 1719900, and the 1
// s minimum is 44100.
constexpr int64_t kMaxFrames = int64_t(kRingtoneMaxSeconds * kRingtoneSampleRate);
constexpr int64_t kCutFrames = int64_t(kRingtoneCutSeconds * kRingtoneSampleRate);
constexpr int64_t kMinFrames = int64_t(kRingtoneMinSeconds * kRingtoneSampleRate);
// AAC-LC at 64 kbit/s a channel: clean for a ring, small beside the MP3.
constexpr int64_t kBitratePerChannel = 64000;
// More names than this all taken: something is wrong with the folder.
constexpr int kMaxNumberedNames = 1000;

struct FormatInputCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
// Closes the output file when it was opened, so an early return after avio_open still releases it.
struct FormatOutputCloser {
    void operator()(AVFormatContext* c) const
    {
        if (c->pb)
            avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
struct CodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketCloser {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameCloser {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct SwrCloser {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
using InputPtr = std::unique_ptr<AVFormatContext, FormatInputCloser>;
using OutputPtr = std::unique_ptr<AVFormatContext, FormatOutputCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecCloser>;
using PacketPtr = std::unique_ptr<AVPacket, PacketCloser>;
using FramePtr = std::unique_ptr<AVFrame, FrameCloser>;
using SwrPtr = std::unique_ptr<SwrContext, SwrCloser>;

// Gives av_strerror's text for an FFmpeg error code; the zeroed buffer leaves it empty if nothing
// is written.
std::string avText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

// Gives one decimal for the reasons shown, so 0.96 s reads as "1.0".
std::string secondsText(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", seconds);
    return text;
}

// The sound as planar float samples at 44.1 kHz, at most kMaxFrames + 1 per channel: one more
// than a ringtone holds says the sound is longer.
struct Pcm {
    int channels = 0;
    // Only channels 0..channels-1 are filled. frames() reads channel 0 alone, and every resize
    // below keeps all filled channels the same length.
    std::vector<float> samples[2];
    int64_t frames() const { return static_cast<int64_t>(samples[0].size()); }
};

class Decoder {
public:
    // "" when the sound was read; else why not.
    std::string read(const std::string& path, Pcm* pcm);

private:
    std::string open(const std::string& path);
    bool append(const AVFrame* frame, Pcm* pcm);
    bool flushResampler(Pcm* pcm);
    std::string damagedAt(const AVPacket* packet) const;

    InputPtr m_input;
    CodecPtr m_codec;
    SwrPtr m_swr;
    // Format, rate and channel count of the first decoded frame, which the resampler was built
    // for; they stay -1 or 0 until that frame arrives.
    int m_format = -1;
    int m_rate = 0;
    int m_channels = 0;
    // Index of the stream av_find_best_stream chose; packets of any other stream are skipped.
    int m_stream = -1;
};

// Opens the container, probes its streams and opens a decoder for the best audio stream, returning
// the reason at the first step that fails.
std::string Decoder::open(const std::string& path)
{
    AVFormatContext* input = nullptr;
    // "file:" keeps a name with a colon from being taken for a protocol.
    int rc = avformat_open_input(&input, ("file:" + path).c_str(), nullptr, nullptr);
    if (rc < 0)
        return "不是音频文件（" + avText(rc) + "）";
    m_input.reset(input);
    if ((rc = avformat_find_stream_info(input, nullptr)) < 0)
        return "不是音频文件（" + avText(rc) + "）";
    const AVCodec* codec = nullptr;
    m_stream = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (m_stream < 0 || !codec)
        return "不是音频文件（没有声音）";
    m_codec.reset(avcodec_alloc_context3(codec));
    if (!m_codec)
        return "内存不足";
    if ((rc = avcodec_parameters_to_context(m_codec.get(), input->streams[m_stream]->codecpar)) < 0 ||
        (rc = avcodec_open2(m_codec.get(), codec, nullptr)) < 0)
        return "无法解码这个声音（" + avText(rc) + "）";
    return {};
}

// Resamples one decoded frame and appends it to each filled channel of pcm. Returns false when the
// resampler can't be made or the frame no longer matches it.
bool Decoder::append(const AVFrame* frame, Pcm* pcm)
{
    if (!m_swr) {
        // Made from the first frame: its format is the decoder's real one.
        AVChannelLayout in{};
        // An unspecified or uncopyable layout falls back to the default layout for the same
        // channel count.
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_copy(&in, &frame->ch_layout) < 0)
            av_channel_layout_default(&in, frame->ch_layout.nb_channels);
        // Output keeps one or two channels: mono stays mono, and a six-channel source is mixed by
        // the resampler into stereo.
        pcm->channels = std::clamp(in.nb_channels, 1, 2);
        AVChannelLayout out{};
        av_channel_layout_default(&out, pcm->channels);
        SwrContext* swr = nullptr;
        const int rc = swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_FLTP, kRingtoneSampleRate, &in,
                                           static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&in);
        av_channel_layout_uninit(&out);
        m_swr.reset(swr);
        if (rc < 0 || swr_init(swr) < 0)
            return false;
        m_format = frame->format;
        m_rate = frame->sample_rate;
        m_channels = frame->ch_layout.nb_channels;
    }
    // The resampler was set up for the first frame's format; a stream that changes it half way
    // is taken as damaged rather than misread.
    if (frame->format != m_format || frame->sample_rate != m_rate || frame->ch_layout.nb_channels != m_channels)
        return false;
    // An upper bound on the output for this input plus what the resampler holds; for example, 1152
    // samples at 48 kHz come out as about 1058 at 44.1 kHz.
    const int room = swr_get_out_samples(m_swr.get(), frame->nb_samples);
    if (room < 0)
        return false;
    const size_t at = pcm->samples[0].size();
    uint8_t* out[2] = {};
    for (int c = 0; c < pcm->channels; ++c) {
        pcm->samples[c].resize(at + size_t(room));
        out[c] = reinterpret_cast<uint8_t*>(pcm->samples[c].data() + at);
    }
    const int n =
        swr_convert(m_swr.get(), out, room, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    if (n < 0)
        return false;
    // Buffers were grown to the bound before converting and are shrunk here to the n samples
    // really written.
    for (int c = 0; c < pcm->channels; ++c)
        pcm->samples[c].resize(at + size_t(n));
    return true;
}

// Drains the samples the resampler still holds by converting with no input until it returns none;
// the 64 spare slots leave room beyond its estimate.
bool Decoder::flushResampler(Pcm* pcm)
{
    if (!m_swr)
        return true;
    while (true) {
        const int room = std::max(swr_get_out_samples(m_swr.get(), 0), 0) + 64;
        const size_t at = pcm->samples[0].size();
        uint8_t* out[2] = {};
        for (int c = 0; c < pcm->channels; ++c) {
            pcm->samples[c].resize(at + size_t(room));
            out[c] = reinterpret_cast<uint8_t*>(pcm->samples[c].data() + at);
        }
        const int n = swr_convert(m_swr.get(), out, room, nullptr, 0);
        // Each channel is cut back to what was written before the error check, so a failure leaves
        // no unwritten tail.
        for (int c = 0; c < pcm->channels; ++c)
            pcm->samples[c].resize(at + size_t(std::max(n, 0)));
        if (n < 0)
            return false;
        if (n == 0)
            return true;
    }
}

// Points at the packet's time when it has one: pts 441000 in a 1/44100 time base reads "10.0"
// seconds.
std::string Decoder::damagedAt(const AVPacket* packet) const
{
    const AVStream* stream = m_input->streams[m_stream];
    if (packet && packet->pts != AV_NOPTS_VALUE)
        return "音频数据在 " + secondsText(double(packet->pts) * av_q2d(stream->time_base)) + " 秒处损坏";
    return "音频数据损坏";
}

// Feeds packets to the decoder and drains frames into pcm until the file ends or more than
// kMaxFrames are held. The rest of a longer sound is never read, since fitLength only needs to
// know it is longer.
std::string Decoder::read(const std::string& path, Pcm* pcm)
{
    if (std::string problem = open(path); !problem.empty())
        return problem;
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!packet || !frame)
        return "内存不足";
    bool ended = false;
    while (pcm->frames() <= kMaxFrames) {
        int rc = 0;
        if (!ended) {
            rc = av_read_frame(m_input.get(), packet.get());
            // At the end, a null packet puts the decoder into draining, and ended stops any
            // further reads.
            if (rc == AVERROR_EOF) {
                ended = true;
                rc = avcodec_send_packet(m_codec.get(), nullptr);
            } else if (rc < 0) {
                return "无法读取声音（" + avText(rc) + "）";
            } else if (packet->stream_index != m_stream) {
                av_packet_unref(packet.get());
                continue;
            } else {
                rc = avcodec_send_packet(m_codec.get(), packet.get());
            }
            // A frame the decoder refuses is damage: a ringtone with a hole in it is no good.
            if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_EOF)
                return damagedAt(packet.get());
        }
        while (true) {
            rc = avcodec_receive_frame(m_codec.get(), frame.get());
            // EAGAIN means the decoder needs the next packet.
            if (rc == AVERROR(EAGAIN))
                break;
            // EOF comes only after the null packet; the resampler's tail is then the last of the
            // sound.
            if (rc == AVERROR_EOF)
                return flushResampler(pcm) ? std::string() : "无法转换采样率";
            if (rc < 0)
                return damagedAt(packet.get());
            const bool ok = append(frame.get(), pcm);
            av_frame_unref(frame.get());
            if (!ok)
                return m_swr ? damagedAt(packet.get()) : "无法转换采样率";
        }
        av_packet_unref(packet.get());
    }
    return {};
}

// Cuts a sound longer than a ringtone at kCutFrames and fades it out to kMaxFrames.
bool fitLength(Pcm* pcm)
{
    // A sound no longer than a ringtone is left untouched, and result.cut stays false.
    if (pcm->frames() <= kMaxFrames)
        return false;
    const double fade = double(kMaxFrames - kCutFrames);
    for (int c = 0; c < pcm->channels; ++c) {
        std::vector<float>& s = pcm->samples[c];
        s.resize(kMaxFrames);
        // Linear fade over the last second: the gain is 44100/44100 = 1 at frame 1719900 and
        // 1/44100 at frame 1763999.
        for (int64_t i = kCutFrames; i < kMaxFrames; ++i)
            s[size_t(i)] *= float(double(kMaxFrames - i) / fade);
    }
    return true;
}

class Encoder {
public:
    // Writes the samples to `path` as AAC in an iPod-style MPEG-4 file; "" when it worked.
    std::string write(const std::string& path, const Pcm& pcm, const std::string& title);

private:
    std::string drain(bool flush);

    OutputPtr m_output;
    CodecPtr m_codec;
    AVStream* m_stream = nullptr;
};

// Moves each packet the encoder has ready into the file, rescaled to the stream's time base.
// EAGAIN means the encoder wants more input, and EOF is a normal end only when flushing.
std::string Encoder::drain(bool flush)
{
    PacketPtr packet(av_packet_alloc());
    if (!packet)
        return "内存不足";
    while (true) {
        int rc = avcodec_receive_packet(m_codec.get(), packet.get());
        if (rc == AVERROR(EAGAIN) || (flush && rc == AVERROR_EOF))
            return {};
        if (rc < 0)
            return "AAC 编码失败（" + avText(rc) + "）";
        av_packet_rescale_ts(packet.get(), m_codec->time_base, m_stream->time_base);
        packet->stream_index = m_stream->index;
        if ((rc = av_interleaved_write_frame(m_output.get(), packet.get())) < 0)
            return "写入铃声失败（" + avText(rc) + "）";
    }
}

std::string Encoder::write(const std::string& path, const Pcm& pcm, const std::string& title)
{
    // The "ipod" muxer writes the MPEG-4 audio container; both it and the "aac" encoder must be
    // present in the FFmpeg build.
    const AVOutputFormat* format = av_guess_format("ipod", nullptr, nullptr);
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    if (!format || !codec)
        return "缺少 AAC 编码器或 MPEG-4 封装";
    AVFormatContext* output = nullptr;
    int rc = avformat_alloc_output_context2(&output, format, nullptr, nullptr);
    if (rc < 0)
        return "无法创建铃声（" + avText(rc) + "）";
    m_output.reset(output);
    m_codec.reset(avcodec_alloc_context3(codec));
    if (!m_codec)
        return "内存不足";
    AVCodecContext* c = m_codec.get();
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = kRingtoneSampleRate;
    av_channel_layout_default(&c->ch_layout, pcm.channels);
    // 64000 bit/s per channel gives 128000 for stereo and 64000 for mono.
    c->bit_rate = kBitratePerChannel * pcm.channels;
    c->profile = FF_PROFILE_AAC_LOW;
    c->time_base = AVRational{1, kRingtoneSampleRate};
    // A container that keeps the codec setup in its header needs the encoder to put it there
    // rather than in the stream.
    if (format->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((rc = avcodec_open2(c, codec, nullptr)) < 0)
        return "无法打开 AAC 编码器（" + avText(rc) + "）";
    m_stream = avformat_new_stream(output, nullptr);
    if (!m_stream)
        return "内存不足";
    m_stream->time_base = c->time_base;
    if ((rc = avcodec_parameters_from_context(m_stream->codecpar, c)) < 0)
        return "无法创建铃声（" + avText(rc) + "）";
    if (!title.empty())
        av_dict_set(&output->metadata, "title", title.c_str(), 0);
    if ((rc = avio_open(&output->pb, ("file:" + path).c_str(), AVIO_FLAG_WRITE)) < 0)
        return "无法写入铃声（" + avText(rc) + "）";
    if ((rc = avformat_write_header(output, nullptr)) < 0)
        return "写入铃声失败（" + avText(rc) + "）";

    FramePtr frame(av_frame_alloc());
    if (!frame)
        return "内存不足";
    // Uses the encoder's frame size, or 1024 when it names none; the last chunk takes what is
    // left. For example, 1764000 frames give 1722 full chunks and one of 672.
    const int frameSize = c->frame_size > 0 ? c->frame_size : 1024;
    for (int64_t at = 0; at < pcm.frames(); at += frameSize) {
        const int n = int(std::min<int64_t>(frameSize, pcm.frames() - at));
        frame->nb_samples = n;
        frame->format = c->sample_fmt;
        frame->sample_rate = c->sample_rate;
        // Each pass gets a fresh buffer, since av_frame_unref below releases the last one along
        // with its layout.
        if ((rc = av_channel_layout_copy(&frame->ch_layout, &c->ch_layout)) < 0 ||
            (rc = av_frame_get_buffer(frame.get(), 0)) < 0)
            return "内存不足";
        for (int ch = 0; ch < pcm.channels; ++ch)
            std::copy_n(pcm.samples[ch].data() + at, n, reinterpret_cast<float*>(frame->data[ch]));
        // pts counts samples, matching the 1/44100 time base set above.
        frame->pts = at;
        rc = avcodec_send_frame(c, frame.get());
        av_frame_unref(frame.get());
        if (rc < 0)
            return "AAC 编码失败（" + avText(rc) + "）";
        if (std::string problem = drain(false); !problem.empty())
            return problem;
    }
    // A null frame flushes the encoder so that drain(true) collects its delayed packets.
    if ((rc = avcodec_send_frame(c, nullptr)) < 0)
        return "AAC 编码失败（" + avText(rc) + "）";
    if (std::string problem = drain(true); !problem.empty())
        return problem;
    if ((rc = av_write_trailer(output)) < 0)
        return "写入铃声失败（" + avText(rc) + "）";
    // Buffered bytes meet a full disk only here.
    avio_flush(output->pb);
    if (output->pb->error < 0)
        return "写入铃声失败（" + avText(output->pb->error) + "）";
    if ((rc = avio_closep(&output->pb)) < 0)
        return "写入铃声失败（" + avText(rc) + "）";
    return {};
}

// Returns the folder's file-name limit in bytes, or 255 when pathconf gives none; an empty folder
// means the current one.
size_t nameMaxOf(const std::filesystem::path& folder)
{
    const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<size_t>(limit) : 255;
}

}  // namespace

// Takes the part before the last dot as the stem. A name with no dot, or only a leading one like
// ".mp3", is kept whole, giving ".mp3.m4r".
std::string ringtoneFileName(const std::string& utf8SoundName, size_t nameMax)
{
    constexpr std::string_view kExtension = ".m4r";
    size_t dot = utf8SoundName.rfind('.');
    if (dot == std::string::npos || dot == 0)
        dot = utf8SoundName.size();
    std::string stem = utf8SoundName.substr(0, dot);
    if (nameMax <= kExtension.size())
        return {};
    const size_t room = nameMax - kExtension.size();
    if (stem.size() > room) {
        // Steps back over UTF-8 continuation bytes so the cut lands on a character's first byte:
        // with room 4 and a three-byte character at bytes 2..4, end moves from 4 to 2.
        size_t end = room;
        while (end > 0 && (static_cast<unsigned char>(stem[end]) & 0xC0) == 0x80)
            --end;
        stem.resize(end);
    }
    // The stem is empty when the name was empty or the cut went back to the start.
    if (stem.empty())
        return {};
    return stem + std::string(kExtension);
}

RingtoneResult makeRingtone(const std::string& utf8SoundPath, const std::string& utf8Title)
{
    // The reason returned says what matters; FFmpeg's chatter about each file is noise.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
    RingtoneResult result;
    std::error_code error;
    // file_size fails for a missing path or a folder, and an empty file has nothing to decode.
    const auto size = std::filesystem::file_size(utf8SoundPath, error);
    if (error) {
        result.reason = "找不到声音文件";
        return result;
    }
    if (size == 0) {
        result.reason = "声音文件是空的";
        return result;
    }
    const std::filesystem::path sound(utf8SoundPath);
    const std::filesystem::path folder = sound.parent_path();
    // The name is settled before decoding, so a name that can't fit is refused without reading the
    // sound.
    const size_t nameMax = nameMaxOf(folder);
    const std::string firstName = ringtoneFileName(sound.filename().string(), nameMax);
    if (firstName.empty()) {
        result.reason = "铃声文件名太长";
        return result;
    }

    Pcm pcm;
    {
        Decoder decoder;
        if (std::string problem = decoder.read(utf8SoundPath, &pcm); !problem.empty()) {
            result.reason = problem;
            return result;
        }
    }
    if (pcm.frames() < kMinFrames) {
        result.reason = "声音太短（" + secondsText(double(pcm.frames()) / kRingtoneSampleRate) + " 秒），铃声至少要 " +
                        secondsText(kRingtoneMinSeconds) + " 秒";
        return result;
    }
    result.cut = fitLength(&pcm);
    result.seconds = double(pcm.frames()) / kRingtoneSampleRate;

    std::string target = (folder / firstName).string();
    DownloadFailure failure;
    std::unique_ptr<TempFile> file = TempFile::createBeside(target, nameMax, &failure);
    if (!file) {
        result.reason = "无法创建铃声文件（" + failure.message + "）";
        return result;
    }
    if (std::string problem = Encoder().write(file->path(), pcm, utf8Title); !problem.empty()) {
        result.reason = problem;
        return result;  // the temporary file goes with `file`
    }
    // Only a finished file is committed, and a failure here is reported as a write failure.
    if (!file->finish(&failure)) {
        result.reason = "写入铃声失败（" + failure.message + "）";
        return result;
    }
    // Tries the plain name first; on each TargetExists the loop moves to "name (n).m4r". So
    // firstName and (2) through (1000) are tried, 1000 names in all.
    for (int n = 2; n <= kMaxNumberedNames + 1; ++n) {
        switch (file->commitAs(target, &failure)) {
        case TempFile::Commit::Done:
            result.made = true;
            result.path = target;
            return result;
        case TempFile::Commit::Failed:
            result.reason = "无法保存铃声（" + failure.message + "）";
            return result;
        case TempFile::Commit::TargetExists:
            break;
        }
        // Never over an existing ringtone: "name (2).m4r", "(3)", ... as the sounds are named.
        const std::optional<std::string> numbered = numberedFileName(firstName, n, nameMax);
        // With no numbered name to try, the result is reported as too many ringtones of that name.
        if (!numbered)
            break;
        target = (folder / *numbered).string();
    }
    result.reason = "同名铃声太多";
    return result;
}

}  // namespace rf
