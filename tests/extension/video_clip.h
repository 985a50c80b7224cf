// video_clip.h: small video files for the video tests, written through libavformat: frames
// of one solid colour (raw YUV 4:2:0) and optionally a quiet tone (16-bit PCM), in a NUT
// container.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

// Describes a clip and writes it as a playable file. VideoClip_Write opens a picture stream and,
// if wanted, a sound stream, converts the colour to YUV once, then sends each picture followed by
// its share of the tone through encoder and muxer. At the end it drains the encoders and writes
// the trailer. A single ok flag carries the outcome, so after a failure the remaining steps are
// skipped and control still reaches the shared clean-up.
struct SVideoClip
{
    int width = 32;
    int height = 24;
    int frames = 10;
    int fps = 25;
    uint8_t red = 255, green = 0, blue = 0;
    bool sound = true;
    int rate = 8000;
};

namespace video_clip_detail {

// Only the codec context is owned here; the stream belongs to the format context and is freed with
// it. Freeing a codec that was never allocated does nothing, so the unused audio stream of a
// silent clip needs no special case.
struct SStream
{
    AVStream* stream = nullptr;
    AVCodecContext* codec = nullptr;
    ~SStream() { avcodec_free_context(&codec); }
};

// setUp runs between allocating and opening the codec, because the encoder reads size, format and
// time base when it opens. It is a plain function pointer, so the lambdas passed in can't capture
// and get the clip as an argument.
inline bool Open(AVFormatContext* format, SStream& s, const AVCodec* encoder,
                 void (*setUp)(AVCodecContext*, const SVideoClip&), const SVideoClip& clip)
{
    s.stream = avformat_new_stream(format, nullptr);
    s.codec = avcodec_alloc_context3(encoder);
    if (s.stream == nullptr || s.codec == nullptr) return false;
    setUp(s.codec, clip);
    if (avcodec_open2(s.codec, encoder, nullptr) < 0) return false;
    s.stream->time_base = s.codec->time_base;
    return avcodec_parameters_from_context(s.stream->codecpar, s.codec) >= 0;
}

// A null frame tells the encoder that no more input follows, and the loop then collects what it
// still holds. One frame may yield no packet or several, hence the loop.
inline bool Send(AVFormatContext* format, SStream& s, AVFrame* frame, AVPacket* packet)
{
    if (avcodec_send_frame(s.codec, frame) < 0) return false;
    while (avcodec_receive_packet(s.codec, packet) == 0) {
        // The muxer may replace the stream's time base when the header is written, so timestamps
        // are converted from the codec's units.
        av_packet_rescale_ts(packet, s.codec->time_base, s.stream->time_base);
        packet->stream_index = s.stream->index;
        if (av_interleaved_write_frame(format, packet) < 0) return false;
    }
    return true;
}

} // namespace video_clip_detail

// Writes the clip to `path`; false when anything failed.
inline bool VideoClip_Write(const std::string& path, const SVideoClip& clip)
{
    using namespace video_clip_detail;
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, "nut", path.c_str()) < 0) return false;
    SStream video, audio;
    bool ok = Open(
        format, video, avcodec_find_encoder(AV_CODEC_ID_RAWVIDEO),
        [](AVCodecContext* c, const SVideoClip& v) {
            c->width = v.width;
            c->height = v.height;
            c->pix_fmt = AV_PIX_FMT_YUV420P;
            c->time_base = AVRational{1, v.fps};
        },
        clip);
    if (ok && clip.sound)
        ok = Open(
            format, audio, avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE),
            [](AVCodecContext* c, const SVideoClip& v) {
                c->sample_rate = v.rate;
                c->sample_fmt = AV_SAMPLE_FMT_S16;
                av_channel_layout_default(&c->ch_layout, 1);
                c->time_base = AVRational{1, v.rate};
            },
            clip);
    AVPacket* packet = av_packet_alloc();
    AVFrame* picture = av_frame_alloc();
    AVFrame* samples = av_frame_alloc();
    ok = ok && packet != nullptr && picture != nullptr && samples != nullptr &&
         avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 &&
         avformat_write_header(format, nullptr) >= 0;
    // Studio-range BT.601 of the colour.
    const double r = clip.red, g = clip.green, b = clip.blue;
    // Pure red, for example, gives Y = 16 + 65.481 = 81, U = 128 - 37.797 = 90 and V = 128 + 112 =
    // 240.
    const uint8_t y = uint8_t(std::lround(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255));
    const uint8_t u = uint8_t(std::lround(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255));
    const uint8_t v = uint8_t(std::lround(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255));
    // 8000 / 25 gives 320 samples for each picture. The division drops any remainder, so choose a
    // rate that is a multiple of fps to keep sound and picture equally long.
    const int samplesPerFrame = clip.rate / clip.fps;
    for (int f = 0; ok && f < clip.frames; ++f) {
        // These fields are set anew for each picture because av_frame_unref resets the frame to
        // its defaults.
        picture->format = AV_PIX_FMT_YUV420P;
        picture->width = clip.width;
        picture->height = clip.height;
        ok = av_frame_get_buffer(picture, 0) >= 0;
        for (int row = 0; ok && row < clip.height; ++row) {
            std::fill_n(picture->data[0] + row * picture->linesize[0], clip.width, y);
            // The colour planes have half the columns and rows, rounded up: a 33 by 5 clip needs
            // 17 samples in each of 3 rows, written on rows 0, 2 and 4.
            if (row % 2 == 0) {
                std::fill_n(picture->data[1] + row / 2 * picture->linesize[1], (clip.width + 1) / 2, u);
                std::fill_n(picture->data[2] + row / 2 * picture->linesize[2], (clip.width + 1) / 2, v);
            }
        }
        picture->pts = f;
        ok = ok && Send(format, video, picture, packet);
        av_frame_unref(picture);
        if (!ok || !clip.sound) continue;
        samples->format = AV_SAMPLE_FMT_S16;
        samples->sample_rate = clip.rate;
        samples->nb_samples = samplesPerFrame;
        av_channel_layout_default(&samples->ch_layout, 1);
        ok = av_frame_get_buffer(samples, 0) >= 0;
        auto* pcm = reinterpret_cast<int16_t*>(samples->data[0]);
        // The phase counts samples from the start of the clip, so the tone runs on without a jump
        // between frames.
        for (int i = 0; ok && i < samplesPerFrame; ++i)
            pcm[i] = int16_t(1000 * std::sin(0.3 * (f * samplesPerFrame + i)));
        samples->pts = int64_t(f) * samplesPerFrame;
        ok = ok && Send(format, audio, samples, packet);
        av_frame_unref(samples);
    }
    ok = ok && Send(format, video, nullptr, packet) &&
         (!clip.sound || Send(format, audio, nullptr, packet)) && av_write_trailer(format) >= 0;
    av_frame_free(&picture);
    av_frame_free(&samples);
    av_packet_free(&packet);
    // The file handle hangs on the format context, so it must be closed before the context is
    // freed. It is null when the file was never opened.
    if (format->pb != nullptr) avio_closep(&format->pb);
    avformat_free_context(format);
    return ok;
}
