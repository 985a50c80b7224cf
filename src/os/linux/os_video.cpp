// os_video.cpp: video sessions over FFmpeg (libavformat, libavcodec, libswscale,
// libswresample). One thread per session reads packets, decodes them, converts pictures to
// YUYV 4:2:2 and sound to signed 16-bit, and hands pictures over when the clock reaches
// them. The clock follows the sound the owner has played (a picture waits for its sound);
// before any sound, without sound, or while the sound output stands still, the system
// clock carries it on.
// Invariant: only the session's thread touches the FFmpeg objects after OsVideo_Open
// returns; the owner's calls only queue commands under the lock.
#include "os/os_video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Plays a media source on one thread per session. OsVideo_Open probes the streams, sets up
// decoders and starts the thread, which sleeps until a Start command arrives. While playing, Run
// alternates between queued commands and Step, which shows a due picture, reads a packet, reports
// the end or waits briefly. Packets pass through Decode and Drain to Picture, which queues
// converted pictures, or to Samples, which hands sound straight to the owner. Clock decides when a
// picture is due, and its last value is published for OsVideo_GetTime.
constexpr size_t kMaxPictures = 16;          // decoded pictures waiting for their time
constexpr int64_t kSoundLeadMicros = 500000; // decode no further ahead of the sound output
constexpr int64_t kStallMicros = 250000;     // sound output without progress counts as stopped
constexpr int64_t kIdleWaitMicros = 10000;
constexpr int64_t kSeekTolerance = 50000; // pictures this close before a seek target still show

int64_t NowMicros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

enum class ECommand : uint8_t
{
    Start,
    Pause,
    Close,
};

struct SCommand
{
    ECommand kind;
    int64_t position; // Start: microseconds, negative for the current position
};

struct SPicture
{
    int64_t pts; // microseconds
    std::vector<uint8_t> bytes;
};

// A null context means the stream is missing or unusable, and Decode then skips it. The stream
// index stays -1 in that case, which matches no packet.
struct SCodec
{
    AVCodecContext* context = nullptr;
    int stream = -1;
    ~SCodec() { avcodec_free_context(&context); }
};

} // namespace

struct SOsVideoSession
{
    SOsVideoCallbacks callbacks;
    SOsVideoInfo info;
    AVFormatContext* format = nullptr;
    SCodec video, audio;
    SwsContext* scaler = nullptr;
    SwsContext* widener = nullptr; // odd widths: the full-chroma picture one column wider
    AVFrame* wide = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int64_t startOffset = 0; // the file's first timestamp, in microseconds

    std::thread thread;
    std::mutex lock;
    std::condition_variable wake;
    std::deque<SCommand> commands;
    std::atomic<int64_t> position{-1};

    // Owned by the session's thread.
    bool started = false;
    bool playing = false;
    bool endOfFile = false;
    int64_t seekTarget = 0;   // pictures and sound before this are dropped
    int64_t basePosition = 0; // the system clock's part: position at baseWall
    int64_t baseWall = 0;
    // A value of -1 means no sound has been submitted since the flush, and Clock then uses the
    // system clock.
    int64_t soundBase = -1; // position of the first frame submitted since the last flush
    // Counted in frames, not samples or bytes, because it is compared with the played count and
    // divided by the sound rate.
    int64_t soundSubmitted = 0;
    int64_t soundLastPlayed = 0;
    int64_t soundProgressWall = 0;
    std::deque<SPicture> pictures;
    std::vector<int16_t> soundScratch;

    // The thread must have been joined before this runs, since it uses all of these objects. The
    // codec contexts go afterwards, when the members are destroyed.
    ~SOsVideoSession()
    {
        sws_freeContext(scaler);
        sws_freeContext(widener);
        av_frame_free(&wide);
        swr_free(&resampler);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avformat_close_input(&format);
    }

    void Emit(EOsVideoEvent e) { callbacks.event(callbacks.user, e); }
    void Sound(EOsVideoSound what)
    {
        if (info.hasSound) callbacks.soundControl(callbacks.user, what);
    }

    int64_t SoundPlayed() { return info.hasSound ? callbacks.soundPlayed(callbacks.user) : -1; }

    // Session thread only, because it also updates the progress fields that SoundDrained reads.
    // With soundBase at 2000000 and 24000 frames played at 48000 Hz, the result is 2500000.
    int64_t Clock()
    {
        const int64_t now = NowMicros();
        const int64_t played = soundBase >= 0 ? SoundPlayed() : -1;
        if (played < 0) return basePosition + (now - baseWall);
        if (played != soundLastPlayed) {
            soundLastPlayed = played;
            soundProgressWall = now;
        }
        int64_t clock = soundBase + played * 1000000 / info.soundRate;
        // When the output has played everything submitted, or has stood still for over 250 ms, the
        // time since its last progress is added so that pictures keep moving.
        if (played >= soundSubmitted || now - soundProgressWall > kStallMicros)
            clock += now - soundProgressWall;
        return clock;
    }

    // Sound submitted but not yet played, in microseconds: 48000 frames submitted and 24000 played
    // at 48000 Hz give 500000. It is zero when the owner reports no played count.
    int64_t SoundAhead()
    {
        const int64_t played = SoundPlayed();
        if (played < 0) return 0;
        return (soundSubmitted - played) * 1000000 / info.soundRate;
    }

    bool SoundDrained()
    {
        const int64_t played = soundBase >= 0 ? SoundPlayed() : -1;
        return played < 0 || played >= soundSubmitted || NowMicros() - soundProgressWall > kStallMicros;
    }

    // Converts from the stream's time base and makes the file's first timestamp zero. With a time
    // base of 1/90000, timestamp 180000 is 2000000; a startOffset of 1400000 leaves 600000. A
    // missing timestamp counts as 0.
    int64_t ToMicros(int64_t timestamp, int stream) const
    {
        if (timestamp == AV_NOPTS_VALUE) return 0;
        return av_rescale_q(timestamp, format->streams[stream]->time_base, AVRational{1, 1000000}) -
               startOffset;
    }

    void Restart(int64_t position)
    {
        // The very first start takes this branch even for a negative position, which then means 0.
        // It does not seek, as reading is still at the beginning; a later target is reached by
        // dropping what comes before it.
        if (position >= 0 || !started) {
            const int64_t target = std::max<int64_t>(position, 0);
            if (started) {
                const int64_t timestamp = target + startOffset;
                // The target is also the upper limit, so the seek lands at or before it and
                // seekTarget trims the rest.
                avformat_seek_file(format, -1, INT64_MIN, timestamp, timestamp, 0);
                // Flushing discards frames from before the seek and also lets a decoder that was
                // drained at the end of the file accept packets again.
                if (video.context != nullptr) avcodec_flush_buffers(video.context);
                if (audio.context != nullptr) avcodec_flush_buffers(audio.context);
            }
            pictures.clear();
            endOfFile = false;
            seekTarget = target;
            basePosition = target;
            soundBase = -1;
            soundSubmitted = 0;
            soundLastPlayed = 0;
            Sound(EOsVideoSound::Flush);
        } else {
            basePosition = Clock();
        }
        started = true;
        playing = true;
        baseWall = NowMicros();
        // Otherwise time spent paused would look like stalled sound, and Clock would add it to the
        // position.
        soundProgressWall = baseWall;
        Sound(EOsVideoSound::Play);
        Emit(EOsVideoEvent::Started);
    }

    // False when the thread is to end.
    bool Handle(const SCommand& c)
    {
        switch (c.kind) {
        case ECommand::Start:
            Restart(c.position);
            return true;
        case ECommand::Pause:
            if (playing) basePosition = Clock();
            playing = false;
            Sound(EOsVideoSound::Pause);
            Emit(EOsVideoEvent::Paused);
            return true;
        case ECommand::Close:
            playing = false;
            Sound(EOsVideoSound::Pause);
            Emit(EOsVideoEvent::Closed);
            return false;
        }
        return true;
    }

    // A picture of odd width as full-chroma planes one column wider, the last column
    // repeated, so that its last pixel gets a whole pixel pair of its own.
    const AVFrame* Widen(const AVFrame* f)
    {
        widener = sws_getCachedContext(widener, f->width, f->height, AVPixelFormat(f->format), f->width,
                                       f->height, AV_PIX_FMT_YUV444P, SWS_POINT, nullptr, nullptr, nullptr);
        if (widener == nullptr) return nullptr;
        if (wide == nullptr || wide->width != f->width + 1 || wide->height != f->height) {
            av_frame_free(&wide);
            wide = av_frame_alloc();
            if (wide == nullptr) return nullptr;
            wide->format = AV_PIX_FMT_YUV444P;
            wide->width = f->width + 1;
            wide->height = f->height;
            if (av_frame_get_buffer(wide, 0) < 0) return nullptr;
        }
        sws_scale(widener, f->data, f->linesize, 0, f->height, wide->data, wide->linesize);
        for (int plane = 0; plane < 3; ++plane)
            for (int row = 0; row < f->height; ++row) {
                uint8_t* line = wide->data[plane] + ptrdiff_t(row) * wide->linesize[plane];
                // For width 5 the conversion filled columns 0 to 4, and column 5 now copies column
                // 4.
                line[f->width] = line[f->width - 1];
            }
        return wide;
    }

    // Converts to the size announced at open, even if the stream changes size later. With a seek
    // target of 10000000, a picture at 9960000 is kept and one at 9940000 is dropped.
    void Picture(const AVFrame* f)
    {
        const int64_t pts = ToMicros(f->best_effort_timestamp, video.stream);
        if (pts < seekTarget - kSeekTolerance) return;
        const AVFrame* source = f->width % 2 == 0 ? f : Widen(f);
        if (source == nullptr) return;
        // YUYV takes two bytes per pixel, so this is the width rounded up to even, the same as
        // that of a widened source.
        const int width = info.pitch / 2;
        scaler =
            sws_getCachedContext(scaler, source->width, source->height, AVPixelFormat(source->format), width,
                                 info.height, AV_PIX_FMT_YUYV422, SWS_POINT, nullptr, nullptr, nullptr);
        if (scaler == nullptr) return;
        SPicture picture{pts, std::vector<uint8_t>(size_t(info.pitch) * size_t(info.height))};
        uint8_t* planes[4] = {picture.bytes.data(), nullptr, nullptr, nullptr};
        int pitches[4] = {info.pitch, 0, 0, 0};
        sws_scale(scaler, source->data, source->linesize, 0, source->height, planes, pitches);
        pictures.push_back(std::move(picture));
    }

    // A block that straddles the seek target is kept whole: 1024 frames at 48000 Hz last 21333
    // microseconds, so one starting at 990000 survives a target of 1000000.
    void Samples(const AVFrame* f)
    {
        const int64_t pts = ToMicros(f->best_effort_timestamp, audio.stream);
        const int64_t end = pts + int64_t(f->nb_samples) * 1000000 / info.soundRate;
        if (end <= seekTarget) return;
        // An upper bound on the output, including anything the resampler still holds; the frame
        // count that swr_convert returns is what gets submitted.
        const int capacity = swr_get_out_samples(resampler, f->nb_samples);
        if (capacity <= 0) return;
        soundScratch.resize(size_t(capacity) * size_t(info.soundChannels));
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(soundScratch.data())};
        const int frames = swr_convert(resampler, out, capacity,
                                       const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
        if (frames <= 0) return;
        // Later timestamps do not move the base. From here on the sound position comes purely from
        // counting frames.
        if (soundBase < 0) soundBase = pts;
        callbacks.sound(callbacks.user, soundScratch.data(), frames);
        soundSubmitted += frames;
    }

    // Both codecs share one frame object, so it is released before the next receive. The loop ends
    // when the decoder wants more input or is fully drained.
    void Drain(SCodec& codec)
    {
        while (avcodec_receive_frame(codec.context, frame) == 0) {
            if (&codec == &video)
                Picture(frame);
            else
                Samples(frame);
            av_frame_unref(frame);
        }
    }

    // A null packet tells the decoder that the input has ended, and the drain then collects the
    // frames it was holding back. Emptying the decoder after each send leaves it room for the next
    // packet.
    void Decode(SCodec& codec, const AVPacket* p)
    {
        if (codec.context == nullptr) return;
        // A damaged packet only loses its own frames.
        if (avcodec_send_packet(codec.context, p) < 0 && p != nullptr) return;
        Drain(codec);
    }

    void ReadPacket()
    {
        const int rc = av_read_frame(format, packet);
        if (rc < 0) {
            endOfFile = true;
            Decode(video, nullptr);
            Decode(audio, nullptr);
            // A read error is reported only if no picture is waiting and no sound was submitted
            // since the last flush. Otherwise what was decoded plays out and the normal end event
            // follows.
            if (rc != AVERROR_EOF && pictures.empty() && soundSubmitted == 0) {
                playing = false;
                Emit(EOsVideoEvent::Error);
            }
            return;
        }
        if (packet->stream_index == video.stream)
            Decode(video, packet);
        else if (packet->stream_index == audio.stream)
            Decode(audio, packet);
        av_packet_unref(packet);
    }

    // Without a played count from the owner, two waiting pictures are enough. With one, reading
    // goes on until sound is half a second ahead, and beyond that if no picture is waiting. The
    // picture limit comes first, as it bounds memory.
    bool NeedData()
    {
        if (endOfFile || pictures.size() >= kMaxPictures) return false;
        if (!info.hasSound || SoundPlayed() < 0) return pictures.size() < 2 || !info.hasVideo;
        return SoundAhead() < kSoundLeadMicros || (info.hasVideo && pictures.empty());
    }

    // Does one thing per call, so that Run can look for commands in between. Clock has to come
    // first because SoundDrained relies on the progress time it refreshes.
    void Step()
    {
        const int64_t now = Clock();
        position = now;
        if (!pictures.empty() && pictures.front().pts <= now) {
            const SPicture& p = pictures.front();
            // The bytes belong to the queue entry and are gone after pop_front, so the owner must
            // use or copy them during the callback.
            callbacks.frame(callbacks.user, p.bytes.data(), int32_t(p.bytes.size()));
            pictures.pop_front();
            return;
        }
        if (NeedData()) {
            ReadPacket();
            return;
        }
        // The end is reported only once the last picture has been shown and the sound has played
        // out or stalled. The thread then waits, and a Start with a position can play again.
        if (endOfFile && pictures.empty() && SoundDrained()) {
            playing = false;
            Emit(EOsVideoEvent::EndOfPresentation);
            return;
        }
        int64_t wait = kIdleWaitMicros;
        // A picture due in 4000 microseconds gives a 4 ms wait, one due in 200 gives 1 ms, and one
        // due in 40000 gives 10 ms, after which the clock is read again.
        if (!pictures.empty()) wait = std::clamp<int64_t>(pictures.front().pts - now, 1000, kIdleWaitMicros);
        std::unique_lock<std::mutex> hold(lock);
        wake.wait_for(hold, std::chrono::microseconds(wait), [this] { return !commands.empty(); });
    }

    // Commands are handled after the lock is released, so a callback may queue another command
    // without deadlock. All waiting commands are taken, in order, before the next Step.
    void Run()
    {
        for (;;) {
            SCommand command{};
            bool have = false;
            {
                std::unique_lock<std::mutex> hold(lock);
                if (!playing) wake.wait(hold, [this] { return !commands.empty(); });
                if (!commands.empty()) {
                    command = commands.front();
                    commands.pop_front();
                    have = true;
                }
            }
            if (have) {
                if (!Handle(command)) return;
                continue;
            }
            Step();
        }
    }

    void Queue(ECommand kind, int64_t position)
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            commands.push_back({kind, position});
        }
        wake.notify_one();
    }
};

namespace {

// The stream index is set only on full success; on failure the context is freed and null again,
// leaving the codec as it started.
bool OpenCodec(AVFormatContext* format, AVMediaType type, SCodec* codec)
{
    const AVCodec* decoder = nullptr;
    const int stream = av_find_best_stream(format, type, -1, -1, &decoder, 0);
    if (stream < 0 || decoder == nullptr) return false;
    codec->context = avcodec_alloc_context3(decoder);
    if (codec->context == nullptr ||
        avcodec_parameters_to_context(codec->context, format->streams[stream]->codecpar) < 0 ||
        avcodec_open2(codec->context, decoder, nullptr) < 0) {
        avcodec_free_context(&codec->context);
        return false;
    }
    codec->stream = stream;
    return true;
}

bool SetUpSound(SOsVideoSession& s)
{
    AVCodecContext* c = s.audio.context;
    if (c->sample_rate <= 0 || c->ch_layout.nb_channels <= 0) return false;
    s.info.soundRate = c->sample_rate;
    // Mono stays mono and anything wider is mixed to stereo, so six channels become two. The rate
    // is left unchanged, which keeps one output frame equal to one source frame for the clock.
    s.info.soundChannels = c->ch_layout.nb_channels == 1 ? 1 : 2;
    AVChannelLayout out = {};
    av_channel_layout_default(&out, s.info.soundChannels);
    const int rc = swr_alloc_set_opts2(&s.resampler, &out, AV_SAMPLE_FMT_S16, c->sample_rate, &c->ch_layout,
                                       c->sample_fmt, c->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&out);
    return rc >= 0 && swr_init(s.resampler) >= 0;
}

void SetUpPictures(SOsVideoSession& s)
{
    AVCodecContext* c = s.video.context;
    s.info.hasVideo = c->width > 0 && c->height > 0;
    s.info.width = c->width;
    s.info.height = c->height;
    // Four bytes hold two pixels, so an odd width is rounded up: width 5 gives 12 bytes, width
    // 1280 gives 2560.
    s.info.pitch = 4 * ((c->width + 1) / 2);
    s.info.h264 = c->codec_id == AV_CODEC_ID_H264;
}

} // namespace

SOsVideoSession* OsVideo_Open(const char* url, const SOsVideoCallbacks& callbacks, SOsVideoInfo* info,
                              std::string* error)
{
    av_log_set_level(AV_LOG_ERROR);
    const std::string given = url != nullptr ? url : "";
    const bool remote = given.find("://") != std::string::npos;
    // A path is always a file; "file:" keeps FFmpeg from reading a protocol into it.
    const std::string target = remote ? given : "file:" + given;
    AVDictionary* options = nullptr;
    // FFmpeg refuses protocols outside this list, including for addresses it finds inside the
    // opened media.
    av_dict_set(&options, "protocol_whitelist", remote ? "http,https,tcp,tls" : "file", 0);
    auto session = std::make_unique<SOsVideoSession>();
    session->callbacks = callbacks;
    const int rc = avformat_open_input(&session->format, target.c_str(), nullptr, &options);
    // Opening leaves unused options in the dictionary, so it is freed on success and failure
    // alike.
    av_dict_free(&options);
    if (rc < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(rc, text, sizeof text);
        *error = text;
        return nullptr;
    }
    if (avformat_find_stream_info(session->format, nullptr) < 0) {
        *error = "no stream information";
        return nullptr;
    }
    SOsVideoSession& s = *session;
    if (OpenCodec(s.format, AVMEDIA_TYPE_VIDEO, &s.video)) SetUpPictures(s);
    if (OpenCodec(s.format, AVMEDIA_TYPE_AUDIO, &s.audio)) s.info.hasSound = SetUpSound(s);
    // OpenCodec may have succeeded while the resampler setup failed; without a context, Decode
    // ignores the sound.
    if (!s.info.hasSound) avcodec_free_context(&s.audio.context);
    if (!s.info.hasVideo && !s.info.hasSound) {
        *error = "no video or sound stream that can be decoded";
        return nullptr;
    }
    if (!s.info.hasSound) s.audio.stream = -1;
    s.packet = av_packet_alloc();
    s.frame = av_frame_alloc();
    if (s.packet == nullptr || s.frame == nullptr) {
        *error = "out of memory";
        return nullptr;
    }
    if (s.format->start_time != AV_NOPTS_VALUE) s.startOffset = s.format->start_time;
    if (s.format->duration != AV_NOPTS_VALUE && s.format->duration > 0)
        s.info.durationMicros = s.format->duration;
    *info = s.info;
    // Started last, since the thread owns the FFmpeg objects from this point. The reference stays
    // valid after release because the session remains at the same heap address.
    s.thread = std::thread([&s] { s.Run(); });
    return session.release();
}

void OsVideo_Start(SOsVideoSession* session, int64_t positionMicros)
{
    if (session != nullptr) session->Queue(ECommand::Start, positionMicros);
}

void OsVideo_Pause(SOsVideoSession* session)
{
    if (session != nullptr) session->Queue(ECommand::Pause, 0);
}

void OsVideo_Close(SOsVideoSession* session)
{
    if (session != nullptr) session->Queue(ECommand::Close, 0);
}

// Joins before deleting, and Closed may be emitted meanwhile, so the callbacks must stay valid
// until this returns. It must not be called from a callback, as the thread cannot join itself.
// After an earlier OsVideo_Close the extra command is simply never read.
void OsVideo_Destroy(SOsVideoSession* session)
{
    if (session == nullptr) return;
    if (session->thread.joinable()) {
        session->Queue(ECommand::Close, 0);
        session->thread.join();
    }
    delete session;
}

// Returns the position stored by the last Step, or -1 before the first one. It does not call
// Clock, which changes fields owned by the session's thread.
int64_t OsVideo_GetTime(SOsVideoSession* session)
{
    return session != nullptr ? session->position.load() : -1;
}
