// video.cpp: see video.h. The session's events drive the player's states as a media
// session's events would: started, paused, end of presentation, error and closed; the
// main thread's Video_Update closes a player that asked to close and releases a closed one.
// Pictures are converted with the integer formula of studio-range YUV into the byte order
// surfaces take (red, green, blue, alpha).
#include "extension/video.h"

#include "audio/mixer_interface.h"
#include "ds/ds_async_map.h"
#include "gfx/surface.h"
#include "gfx/texture.h"
#include "net/async_event.h"
#include "os/os_video.h"
#include "platform/buffer.h"
#include "platform/buffer_table.h"
#include "platform/console.h"
#include "platform/load_save.h"
#include "platform/memory_manager.h"
#include "platform/mutex.h"
#include "value/ref_array.h"
#include "value/rvalue.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

// Plays one video at a time through an operating system session and offers it to scripts as the
// video_ functions. The session calls back with events, pictures and sound: pictures are converted
// into m_frame under the mutex, and sound is queued on a mixer source whose played frames serve as
// the session's clock. Closing goes through m_state: a request is picked up by Video_Update, which
// closes the session, and once the closed event has arrived a later step releases everything and
// posts "video_end". video_draw copies the latest picture into a buffer and from there onto a
// surface. A finished player object stays allocated and is reused by the next Video_Open.
constexpr int32_t kDefaultFrameWidth = 1280;
constexpr int32_t kDefaultFrameHeight = 720;
constexpr int kPathSize = 1024;

// Created on first use and not deleted, so a session thread still running at exit finds it intact.
// It guards the picture and its dimensions, not the state or the sound.
Mutex* VideoMutex()
{
    static Mutex* mutex = new Mutex("VIDEOMutex");
    return mutex;
}

// The event's map has the single key "type". It is called from the session's callback for the
// start and from Update for the end.
void PostVideoEvent(const char* type)
{
    Async_CreateEventWithMap(DsMap_CreateFromPairs(1, "type", 0.0, type), kEventAsyncVideo);
}

// Clamping has to come before the cast: 278 would otherwise wrap to 22 and turn a bright pixel
// dark.
uint8_t Clamp(int32_t value)
{
    return uint8_t(std::clamp(value, 0, 255));
}

// Fixed-point conversion with coefficients scaled by 256; the added 128 rounds to nearest. With u
// and v at 128, luma 16 gives 0 and luma 235 gives (298 × 219 + 128) / 256 = 255. Division
// truncates negatives towards zero, which does no harm because Clamp turns them into 0 anyway.
uint32_t Pixel(int32_t luma, int32_t u, int32_t v)
{
    const int32_t l = 298 * (luma - 16);
    const uint8_t r = Clamp((l + 409 * (v - 128) + 128) / 256);
    const uint8_t g = Clamp((l - 100 * (u - 128) - 208 * (v - 128) + 128) / 256);
    const uint8_t b = Clamp((l + 516 * (u - 128) + 128) / 256);
    return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

// Writes byte by byte, so the result does not depend on the machine's byte order: 0xFF102030 is
// stored as 10 20 30 FF.
void StorePixel(uint8_t* out, uint32_t argb)
{
    out[0] = uint8_t(argb >> 16);
    out[1] = uint8_t(argb >> 8);
    out[2] = uint8_t(argb);
    out[3] = uint8_t(argb >> 24);
}

// The player's sound: buffers queued on one mixer source; the session's clock is the
// count of frames the mixer has played since the last flush. Touched by the session's
// thread, and by the main thread only for the volume and once the session has ended.
struct SVideoSound
{
    uint32_t source = 0; // 0: no sound output
    int32_t channels = 0;
    int32_t rate = 0;
    // Records what the session asked for, not what the source is doing: a source that ran out of
    // buffers has stopped while this stays true, and OnSound uses the difference to restart it.
    bool playing = false;
    float gain = 1.0f; // the volume of every channel, as last set
    int64_t playedFrames = 0;
    std::deque<std::pair<uint32_t, int32_t>> queued; // buffer id, frames

    // Takes back the buffers the mixer has finished, oldest first, in step with the queue, which
    // is where each buffer's frame count is remembered. The frames are added to the clock before
    // the entry is dropped.
    void Reclaim()
    {
        int32_t processed = 0;
        alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
        while (processed-- > 0 && !queued.empty()) {
            uint32_t id = 0;
            alSourceUnqueueBuffers(source, 1, &id);
            playedFrames += queued.front().second;
            queued.pop_front();
            alDeleteBuffers(1, &id);
        }
    }

    // Stopping a playing or paused source marks its buffers as processed, which lets Reclaim
    // collect them. The clock is zeroed last because Reclaim adds to it. The playing flag is left
    // alone, so sound queued after a seek starts again by itself.
    void Flush()
    {
        alSourceStop(source);
        Reclaim();
        playedFrames = 0;
    }

    // Buffers go before the source they are queued on. A zero source returns at once, so a second
    // call does nothing.
    void Release()
    {
        if (source == 0) return;
        Flush();
        alDeleteSources(1, &source);
        source = 0;
    }
};

// Holds one session with its picture, sound and state. The session has this object's address as
// its callback argument, so the session must be destroyed before the player is deleted.
class CVideoPlayer
{
  public:
    SOsVideoSession* m_session = nullptr;
    // Written by the session's callbacks and by the main thread, hence atomic.
    std::atomic<int32_t> m_state{VIDEO_CREATED};
    int64_t m_duration = 0; // 100-nanosecond units
    std::atomic<bool> m_loop{false};
    // The -1 differs from the requested volume of 1, so the first Update with a sound source
    // pushes the volume to the mixer.
    double m_appliedVolume = -1.0;
    double m_requestedVolume = 1.0;
    int32_t m_frameHeight = kDefaultFrameHeight;
    int32_t m_frameWidth = kDefaultFrameWidth;
    // Bytes from one source row to the next, which may exceed the bytes the pixels need.
    int32_t m_rowPitch = 0;
    bool m_hasGrabber = false;
    std::vector<uint8_t> m_frame; // width × height pixels under "VIDEOMutex"
    SVideoSound m_sound;

    bool Open(const char* url);
    void Update();
    void ReleaseSession();
    bool HasVolumeService() const { return m_session != nullptr && m_sound.source != 0; }
    void ApplyVolume(double volume)
    {
        m_appliedVolume = volume;
        m_sound.gain = float(volume);
        alSourcef(m_sound.source, AL_GAIN, m_sound.gain);
    }

    void OnEvent(EOsVideoEvent event);
    void OnFrame(const uint8_t* yuyv, int32_t size);
    void OnSound(const int16_t* samples, int32_t frames);
    void OnSoundControl(EOsVideoSound what);
    int64_t SoundPlayed();
};

CVideoPlayer* g_VideoPlayer = nullptr;

// Mostly just records the state; the closing work is left to Update on the main thread, so a
// session is not torn down from inside its own callback.
void CVideoPlayer::OnEvent(EOsVideoEvent event)
{
    switch (event) {
    case EOsVideoEvent::Started:
        m_state.exchange(VIDEO_PLAYING);
        PostVideoEvent("video_start");
        break;
    case EOsVideoEvent::Paused:
        m_state.exchange(VIDEO_PAUSED);
        break;
    case EOsVideoEvent::EndOfPresentation:
        // Position 0 restarts from the beginning; -1 would mean carrying on from where the session
        // stands, here the end.
        if (m_loop)
            OsVideo_Start(m_session, 0);
        else
            m_state.exchange(VIDEO_CLOSE_REQUESTED);
        break;
    case EOsVideoEvent::Error:
        // A failed session closes, so the player finishes and a new video may open.
        m_state.exchange(VIDEO_CLOSE_REQUESTED);
        break;
    case EOsVideoEvent::Closed:
        m_state.exchange(VIDEO_CLOSED);
        break;
    }
}

// Converts one packed picture, where 4 source bytes hold 2 pixels, into 8 output bytes. The lock
// is held for the whole conversion, so video_draw cannot copy a half-written picture.
void CVideoPlayer::OnFrame(const uint8_t* yuyv, int32_t size)
{
    MutexLock hold(VideoMutex());
    const int32_t width = m_frameWidth, height = m_frameHeight, pitch = m_rowPitch;
    const size_t bytes = size_t(width) * size_t(height) * 4;
    // Reallocates and clears when the dimensions have changed; otherwise the previous picture is
    // overwritten in place.
    if (m_frame.size() != bytes) m_frame.assign(bytes, 0);
    for (int32_t row = 0; row < height; ++row) {
        const int64_t start = int64_t(row) * pitch;
        uint8_t* out = m_frame.data() + size_t(row) * size_t(width) * 4;
        // An odd width still needs its last pair: width 5 gives pairs 0, 1 and 2, or 12 source
        // bytes, and the third pair stores just its first pixel.
        for (int32_t pair = 0; 2 * pair < width; ++pair) {
            const int64_t at = start + 4 * int64_t(pair);
            // Input that is too short ends the conversion, and the remaining pixels keep what they
            // held before.
            if (at + 4 > size) return;
            uint32_t first = 0, second = 0;
            Video_ConvertPair(yuyv + at, &first, &second);
            StorePixel(out + 8 * pair, first);
            if (2 * pair + 1 < width) StorePixel(out + 8 * pair + 4, second);
        }
    }
}

void CVideoPlayer::OnSound(const int16_t* samples, int32_t frames)
{
    if (m_sound.source == 0 || frames <= 0) return;
    // Finished buffers must go before any restart below, since playing a stopped source begins
    // again at the head of its queue and would repeat them.
    m_sound.Reclaim();
    // 16-bit samples: 1024 stereo frames take 1024 × 2 × 2 = 4096 bytes.
    const int32_t bytes = frames * m_sound.channels * int32_t(sizeof(int16_t));
    void* copy = MemoryManager::Alloc(size_t(bytes), __FILE__, __LINE__, false);
    if (copy == nullptr) return;
    std::memcpy(copy, samples, size_t(bytes));
    uint32_t id = 0;
    alGenBuffers(1, &id);
    if (id == 0) {
        MemoryManager::Free(copy);
        return;
    }
    alBufferData(id, m_sound.channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, copy, bytes,
                 m_sound.rate);
    // From here on the copy is not freed in this method; the branch above frees it because no
    // buffer exists there to take it.
    alBufferOwnData(id);
    alSourceQueueBuffers(m_sound.source, 1, &id);
    m_sound.queued.emplace_back(id, frames);
    int32_t state = 0;
    alGetSourcei(m_sound.source, AL_SOURCE_STATE, &state);
    // A source that ran dry does not resume when a buffer is queued, so it is started again,
    // unless the session has paused the sound.
    if (m_sound.playing && state != AL_PLAYING) alSourcePlay(m_sound.source);
}

void CVideoPlayer::OnSoundControl(EOsVideoSound what)
{
    if (m_sound.source == 0) return;
    switch (what) {
    case EOsVideoSound::Play:
        m_sound.playing = true;
        // With nothing queued the flag alone is set, and the next OnSound starts the source.
        if (!m_sound.queued.empty()) alSourcePlay(m_sound.source);
        break;
    case EOsVideoSound::Pause:
        m_sound.playing = false;
        alSourcePause(m_sound.source);
        break;
    case EOsVideoSound::Flush:
        m_sound.Flush();
        break;
    }
}

// Reclaims first because the sample offset counts from the head of the queue. With two buffers of
// 1000 frames and 1300 played, Reclaim moves 1000 into playedFrames and the offset reads 300.
// Without a source it returns -1 rather than 0, which would read as a clock standing still.
int64_t CVideoPlayer::SoundPlayed()
{
    if (m_sound.source == 0) return -1;
    m_sound.Reclaim();
    int32_t offset = 0;
    alGetSourcei(m_sound.source, AL_SAMPLE_OFFSET, &offset);
    return m_sound.playedFrames + offset;
}

// The lambdas capture nothing and recover the player from the user pointer, so the player must not
// move or be deleted while a session holds these callbacks.
SOsVideoCallbacks Callbacks(CVideoPlayer* player)
{
    SOsVideoCallbacks c;
    c.user = player;
    c.event = [](void* user, EOsVideoEvent e) { static_cast<CVideoPlayer*>(user)->OnEvent(e); };
    c.frame = [](void* user, const uint8_t* yuyv, int32_t size) {
        static_cast<CVideoPlayer*>(user)->OnFrame(yuyv, size);
    };
    c.sound = [](void* user, const int16_t* samples, int32_t frames) {
        static_cast<CVideoPlayer*>(user)->OnSound(samples, frames);
    };
    c.soundControl = [](void* user, EOsVideoSound what) {
        static_cast<CVideoPlayer*>(user)->OnSoundControl(what);
    };
    c.soundPlayed = [](void* user) { return static_cast<CVideoPlayer*>(user)->SoundPlayed(); };
    return c;
}

// Opens the session, copies its description into the player, sets up sound and then starts. The
// order matters: callbacks use the dimensions, channels and rate as soon as playback begins. On
// false there is no session, and Video_Open deletes the player.
bool CVideoPlayer::Open(const char* url)
{
    m_hasGrabber = true;
    SOsVideoInfo info;
    std::string error;
    m_session = OsVideo_Open(url, Callbacks(this), &info, &error);
    if (m_session == nullptr) return false;
    // Microseconds to 100-nanosecond units: one second is 1000000 × 10 = 10000000.
    m_duration = info.durationMicros * 10;
    if (info.hasVideo) {
        MutexLock hold(VideoMutex());
        m_frameWidth = info.width;
        m_frameHeight = info.height;
        m_rowPitch = info.pitch;
    }
    // Without a current audio context the source stays 0, and the sound methods then do nothing
    // while the picture plays on.
    if (info.hasSound && alcGetCurrentContext() != nullptr) {
        alGenSources(1, &m_sound.source);
        if (m_sound.source != 0) {
            m_sound.channels = info.soundChannels;
            m_sound.rate = info.soundRate;
            alSourcei(m_sound.source, AL_SOURCE_DIRECT, 1);
        }
    }
    // Starting before the session starts: its "started" may come at once from its thread.
    m_state.exchange(VIDEO_STARTING);
    OsVideo_Start(m_session, -1);
    return true;
}

// The session goes first, so that its callbacks are over before the sound and picture they write
// to are taken apart.
void CVideoPlayer::ReleaseSession()
{
    OsVideo_Destroy(m_session);
    m_session = nullptr;
    m_sound.Release();
    m_sound = SVideoSound{};
    MutexLock hold(VideoMutex());
    // Assigning an empty vector gives the memory back, which clear() would not do.
    m_frame = std::vector<uint8_t>();
    m_hasGrabber = false;
}

// Runs on the main thread and moves closing forward: CLOSE_REQUESTED to CLOSING, then CLOSED to
// FINISHED once the session has reported back.
void CVideoPlayer::Update()
{
    if (m_requestedVolume != m_appliedVolume && HasVolumeService()) ApplyVolume(m_requestedVolume);
    if (m_state == VIDEO_CLOSE_REQUESTED && m_session != nullptr) {
        // CLOSING is stored before the call, because the closed event may arrive during it and
        // must not be overwritten.
        m_state.exchange(VIDEO_CLOSING);
        OsVideo_Close(m_session);
    }
    if (m_state == VIDEO_CLOSED) {
        // The event is posted last, so a script that handles "video_end" finds the player finished
        // and may open another video.
        m_state.exchange(VIDEO_FINISHED);
        ReleaseSession();
        PostVideoEvent("video_end");
    }
}

// ---------------------------------------------------------------------------------------------
// Built-ins: each starts from the result 0 and does nothing more without a player.

void SetReal(RValue& result, double value)
{
    RValue_SetReal(&result, value);
}

// A name found in the bundle is replaced by its full path; anything else goes to the session
// unchanged. The result is 0 whether or not the video opens.
void F_VideoOpen(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, 0);
    const char* name = KVGetString(args, 0);
    if (LoadSave_BundleFileExists(name)) {
        char path[kPathSize];
        LoadSave_MapBundlePath(path, sizeof path, name);
        Video_Open(path);
        return;
    }
    Video_Open(name);
}

void F_VideoClose(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, 0);
    if (g_VideoPlayer == nullptr) return;
    int32_t playing = VIDEO_PLAYING;
    // Takes effect solely from PLAYING; in any other state the exchange fails and leaves the state
    // as it was, so a close already under way is not started over.
    g_VideoPlayer->m_state.compare_exchange_strong(playing, VIDEO_CLOSE_REQUESTED);
}

// video_draw's surface and the buffer the picture passes through; -1 while there are none.
struct SVideoDraw
{
    int32_t surface = -1;
    int32_t buffer = -1;
    int32_t width = -1;
    int32_t height = -1;

    // Both ids are checked first, since a surface may have vanished since the last call. The final
    // assignment puts every field back to -1.
    void Release()
    {
        if (Surface_Exists(surface)) Surface_Free(surface, true);
        if (buffer >= 0 && Buffer_Get(buffer) != nullptr) Buffer_Delete(buffer);
        *this = SVideoDraw{};
    }

    void Make(int32_t w, int32_t h)
    {
        // Must come before the size is stored, because Release resets width and height too.
        Release();
        width = w;
        height = h;
        // The video's surface gets a depth buffer whatever surface_depth_disable says.
        const bool depth = g_SurfaceDepthEnabled;
        g_SurfaceDepthEnabled = true;
        surface = Surface_Create(w, h, -1);
        g_SurfaceDepthEnabled = depth;
        buffer = Buffer_Create(w * h * 4, 0, 1);
    }
};
SVideoDraw g_VideoDraw;

// Fills the result with a status, a surface id and a constant -1. The old result is freed before
// being overwritten, and the array is sized before its elements are addressed.
void SetTriple(RValue& result, double status, double surface)
{
    auto* array = new RefDynamicArrayOfRValue();
    RValue_Free(&result);
    result = RValue_MakeArray(array);
    array->Resize(3);
    *array->Element(0) = RValue_MakeReal(status);
    *array->Element(1) = RValue_MakeReal(surface);
    *array->Element(2) = RValue_MakeReal(-1);
}

// The largest picture a buffer of 32-bit pixels can hold.
bool Fits(int32_t width, int32_t height)
{
    // Widened to 64 bits before multiplying, so the test itself cannot overflow: 23170 × 23170
    // needs 2147395600 bytes and fits, 23171 × 23171 needs 2147580964 and does not.
    return width > 0 && height > 0 && int64_t(width) * height * 4 <= INT32_MAX;
}

// Returns status 0 with the surface when a picture was copied, and -1 for both when there is no
// player, no usable buffer or no copy.
void F_VideoDraw(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    CVideoPlayer* p = g_VideoPlayer;
    if (p == nullptr || p->m_state == VIDEO_FINISHED) {
        g_VideoDraw.Release();
        SetTriple(result, -1, -1);
        return;
    }
    // A lost surface is first replaced by a 1 × 1 one. That also resets the remembered size, so
    // the comparison below rebuilds it at the picture's size, for example 1280 × 720.
    if (!Surface_Exists(g_VideoDraw.surface)) g_VideoDraw.Make(1, 1);
    int32_t width = 0, height = 0;
    {
        MutexLock hold(VideoMutex());
        width = p->m_frameWidth;
        height = p->m_frameHeight;
    }
    if (Fits(width, height) && (width != g_VideoDraw.width || height != g_VideoDraw.height))
        g_VideoDraw.Make(width, height);
    IBuffer* buffer = Buffer_Get(g_VideoDraw.buffer);
    // The order counts: the null test guards the size test, and the copy runs last because it
    // writes width × height × 4 bytes into the buffer.
    if (buffer == nullptr || !Surface_Exists(g_VideoDraw.surface) ||
        buffer->m_size < g_VideoDraw.width * g_VideoDraw.height * 4 ||
        !Video_CopyFrame(buffer->m_pData, g_VideoDraw.width, g_VideoDraw.height)) {
        SetTriple(result, -1, -1);
        return;
    }
    buffer->SetSurface(g_VideoDraw.surface, 0);
    SetTriple(result, 0, g_VideoDraw.surface);
}

void F_VideoPause(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, 0);
    if (g_VideoPlayer != nullptr) OsVideo_Pause(g_VideoPlayer->m_session);
}

void F_VideoResume(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, 0);
    if (g_VideoPlayer != nullptr) OsVideo_Start(g_VideoPlayer->m_session, -1);
}

void F_VideoSeekTo(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, 0);
    const double milliseconds = KVGetReal(args, 0);
    // The argument is in milliseconds and the session takes microseconds: 1500.5 becomes 1500500.
    if (g_VideoPlayer == nullptr) return;
    // A negative position plays from the start (a session reads it as "where it stands").
    OsVideo_Start(g_VideoPlayer->m_session, milliseconds > 0 ? int64_t(milliseconds * 1000.0) : 0);
}

void F_VideoEnableLoop(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, 0);
    const bool loop = KVGetReal(args, 0) > 0.5;
    if (g_VideoPlayer != nullptr) g_VideoPlayer->m_loop = loop;
}

void F_VideoIsLooping(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, g_VideoPlayer != nullptr && g_VideoPlayer->m_loop ? 1 : 0);
}

void F_VideoSetVolume(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, 0);
    const double volume = KVGetReal(args, 0);
    CVideoPlayer* p = g_VideoPlayer;
    // Compared with the applied volume kept as a double; the float gain would differ from a value
    // such as 0.3 and defeat the test.
    if (p == nullptr || volume == p->m_appliedVolume) return;
    p->m_requestedVolume = volume;
    // Without a sound source the request is just remembered, and Update applies it once there is
    // one.
    if (p->HasVolumeService()) p->ApplyVolume(volume);
}

void F_VideoGetVolume(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    CVideoPlayer* p = g_VideoPlayer;
    const bool service = p != nullptr && p->HasVolumeService() && p->m_sound.channels > 0;
    // With no sound to ask about, the answer is full volume, not the requested one. The gain is a
    // float, so 0.3 reads back slightly changed.
    SetReal(result, service ? p->m_sound.gain : 1.0);
}

void F_VideoGetDuration(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // 10000 units of 100 nanoseconds make a millisecond; the integer division drops any fraction
    // of one.
    SetReal(result, g_VideoPlayer != nullptr ? double(g_VideoPlayer->m_duration / 10000) : 0.0);
}

void F_VideoGetPosition(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    const int64_t micros = g_VideoPlayer != nullptr ? OsVideo_GetTime(g_VideoPlayer->m_session) : -1;
    // Microseconds to whole milliseconds; a negative time, such as the -1 used without a player,
    // reads as 0.
    SetReal(result, micros > 0 ? double(micros / 1000) : 0.0);
}

void F_VideoGetStatus(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    int32_t status = 0;
    if (g_VideoPlayer != nullptr) {
        switch (g_VideoPlayer->m_state.load()) {
        case VIDEO_STARTING:
            status = 1;
            break;
        case VIDEO_PLAYING:
            status = 2;
            break;
        case VIDEO_PAUSED:
            status = 3;
            break;
        // Created, closing, closed and finished players report 0, the same as having no player.
        default:
            break;
        }
    }
    SetReal(result, status);
}

void F_VideoGetFormat(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, 0);
}

} // namespace

// A pair is luma, U (blue difference), luma, V (red difference).
void Video_ConvertPair(const uint8_t bytes[4], uint32_t* first, uint32_t* second)
{
    *first = Pixel(bytes[0], bytes[1], bytes[3]);
    *second = Pixel(bytes[2], bytes[1], bytes[3]);
}

// Accepts a new video when there is no player or the last one has reached FINISHED; a video still
// closing is refused with a console message. A failed open leaves no player behind.
void Video_Open(const char* path)
{
    if (g_VideoPlayer == nullptr) {
        g_VideoPlayer = new CVideoPlayer();
    } else if (g_VideoPlayer->m_state != VIDEO_FINISHED) {
        g_DebugConsole->Output("Please close video player before attempting to play a new one\n");
        return;
    }
    // A reused player still holds the last video's volumes; these values make the new source
    // receive 1.0 at the next Update.
    g_VideoPlayer->m_appliedVolume = -1.0;
    g_VideoPlayer->m_requestedVolume = 1.0;
    if (!g_VideoPlayer->Open(path)) {
        g_DebugConsole->Output("Video player being freed\n");
        delete g_VideoPlayer;
        g_VideoPlayer = nullptr;
    }
}

void Video_Update()
{
    if (g_VideoPlayer != nullptr) g_VideoPlayer->Update();
}

// The destination must have room for width × height × 4 bytes. Rows are copied as one block, so
// the width has to match the picture's or the rows will not line up.
bool Video_CopyFrame(uint8_t* destination, int32_t width, int32_t height)
{
    if (g_VideoPlayer == nullptr || !g_VideoPlayer->m_hasGrabber || width <= 0 || height <= 0) return false;
    MutexLock hold(VideoMutex());
    // Takes the smaller of the two sizes. Before the first picture has arrived m_frame is empty,
    // so nothing is copied and the result is still true.
    const size_t bytes = std::min(size_t(width) * size_t(height) * 4, g_VideoPlayer->m_frame.size());
    if (bytes > 0) std::memcpy(destination, g_VideoPlayer->m_frame.data(), bytes);
    return true;
}

// Tears the player down at once instead of waiting for the closed event, and posts no "video_end".
void Video_Free()
{
    if (g_VideoPlayer == nullptr) return;
    g_VideoPlayer->ReleaseSession();
    delete g_VideoPlayer;
    g_VideoPlayer = nullptr;
}

// The number is the argument count and must agree with what the function reads: the four that read
// args[0] are registered with 1, the others with 0.
void Video_RegisterBuiltins()
{
    Function_Add("video_open", F_VideoOpen, 1);
    Function_Add("video_close", F_VideoClose, 0);
    Function_Add("video_draw", F_VideoDraw, 0);
    Function_Add("video_pause", F_VideoPause, 0);
    Function_Add("video_resume", F_VideoResume, 0);
    Function_Add("video_seek_to", F_VideoSeekTo, 1);
    Function_Add("video_enable_loop", F_VideoEnableLoop, 1);
    Function_Add("video_is_looping", F_VideoIsLooping, 0);
    Function_Add("video_set_volume", F_VideoSetVolume, 1);
    Function_Add("video_get_volume", F_VideoGetVolume, 0);
    Function_Add("video_get_duration", F_VideoGetDuration, 0);
    Function_Add("video_get_position", F_VideoGetPosition, 0);
    Function_Add("video_get_status", F_VideoGetStatus, 0);
    Function_Add("video_get_format", F_VideoGetFormat, 0);
}
