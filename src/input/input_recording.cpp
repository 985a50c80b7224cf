// input_recording.cpp: see input_recording.h. Both formats are little-endian 32-bit fields
// packed one after another, written and read here byte by byte, so nothing depends on the
// machine's own layout.
#include "input/input_recording.h"

#include "ds/ds_async_map.h"
#include "input/input_state.h"
#include "net/async_event.h"
#include "platform/buffer.h"
#include "platform/console.h"
#include "platform/load_save.h"
#include "platform/memory_manager.h"
#include "platform/random.h"
#include "runtime/command_line.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t kSystemEvent = 75;
constexpr uint32_t kReplacementCharacter = 0xFFFD;
constexpr uint32_t kLastCodePoint = 0x10FFFF;
// version, seed, index, 16 state words, reserved, frame count, flags: then the name.
constexpr int kPlaybackFixedHeaderBytes = 22 * 4;
constexpr int kFrameCountOffset = 20 * 4;
// A frame that starts this close to the end is not read (the format's own margin).
constexpr int kPlaybackEndMargin = 16;

// Appends little-endian values to a byte block.
struct SByteWriter
{
    std::vector<uint8_t> bytes;

    void S32(int32_t v)
    {
        const uint32_t u = uint32_t(v);
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(u >> (8 * i)));
    }
    void Flag(bool on) { bytes.push_back(on ? 1 : 0); }
};

// Reads little-endian values from a block the caller has checked is long enough.
struct SByteReader
{
    const uint8_t* at;

    int32_t S32()
    {
        const uint32_t u = uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
        at += 4;
        return int32_t(u);
    }
    uint8_t Byte() { return *at++; }
    // A boolean stored as a 32-bit value: non-zero is 1.
    uint8_t Flag32() { return S32() != 0 ? 1 : 0; }
};

// ---------------------------------------------------------------------------------------------
// The record file of "-record" and "-playback"

struct SRecordFile
{
    FILE* file = nullptr;
    bool ended = false; // "-playback" only: the last whole frame has been read
};
SRecordFile g_RecordFile;

template <size_t N> void PutFlags(SByteWriter& w, const uint8_t (&flags)[N])
{
    for (uint8_t f : flags)
        w.Flag(f != 0);
}

template <size_t N> void TakeFlags(SByteReader& r, uint8_t (&flags)[N])
{
    for (uint8_t& f : flags)
        f = r.Byte() != 0 ? 1 : 0;
}

std::vector<uint8_t> EncodeRecordFrame(const SInputCurrent& c)
{
    SByteWriter w;
    w.bytes.reserve(kInputRecordFrameBytes);
    w.S32(c.lastChar);
    for (uint32_t unit : c.text)
        w.S32(int32_t(unit));
    w.S32(c.lastKey);
    w.S32(c.key);
    PutFlags(w, c.keyDown);
    PutFlags(w, c.keyReleased);
    PutFlags(w, c.keyPressed);
    for (int32_t b : c.lastButton)
        w.S32(b);
    for (int32_t b : c.button)
        w.S32(b);
    for (const auto& device : c.mouseDown)
        PutFlags(w, device);
    for (const auto& device : c.mouseReleased)
        PutFlags(w, device);
    for (const auto& device : c.mousePressed)
        PutFlags(w, device);
    PutFlags(w, c.wheelUp);
    PutFlags(w, c.wheelDown);
    w.S32(c.cursorX);
    w.S32(c.cursorY);
    w.S32(c.mouseX);
    w.S32(c.mouseY);
    return std::move(w.bytes);
}

// The text as a frame holds it: ended by its last unit at the latest, and every unit that
// is no code point replaced.
void TakeText(SByteReader& r, uint32_t (&text)[kIOTextMax + 1])
{
    int32_t length = -1;
    for (int i = 0; i <= kIOTextMax; ++i) {
        uint32_t unit = uint32_t(r.S32());
        if (unit > kLastCodePoint) unit = kReplacementCharacter;
        text[i] = unit;
        if (unit == 0 && length < 0) length = i;
    }
    text[kIOTextMax] = 0;
    g_InputState.textLength = length >= 0 ? length : kIOTextMax;
}

void DecodeRecordFrame(const uint8_t* frame, SInputCurrent& c)
{
    SByteReader r{frame};
    c.lastChar = r.S32();
    TakeText(r, c.text);
    c.lastKey = r.S32();
    c.key = r.S32();
    TakeFlags(r, c.keyDown);
    TakeFlags(r, c.keyReleased);
    TakeFlags(r, c.keyPressed);
    for (int32_t& b : c.lastButton)
        b = r.S32();
    for (int32_t& b : c.button)
        b = r.S32();
    for (auto& device : c.mouseDown)
        TakeFlags(r, device);
    for (auto& device : c.mouseReleased)
        TakeFlags(r, device);
    for (auto& device : c.mousePressed)
        TakeFlags(r, device);
    TakeFlags(r, c.wheelUp);
    TakeFlags(r, c.wheelDown);
    // The device position table stays live: room mouse positions come from it.
    c.cursorX = r.S32();
    c.cursorY = r.S32();
    c.mouseX = r.S32();
    c.mouseY = r.S32();
}

// ---------------------------------------------------------------------------------------------
// The input-playback object

struct SInputPlayback
{
    std::string name; // carried in the data: read from a loaded file, written into a recording
    int32_t reserved = 0;
    // The object's own buffers, outside the script's buffer table: game code cannot delete
    // them, and a game restart, which empties that table, cannot leave a stale handle.
    std::unique_ptr<IBuffer> recordBuffer;
    std::unique_ptr<IBuffer> playBuffer;
    int32_t frames = 0;
    int32_t frameCountPosition = 0;
    int32_t end = 0; // bytes of the loaded data
    int32_t flags = 0;
    int32_t currentFrame = 0;
    bool playing = false;
    bool recording = false;
};
SInputPlayback g_Playback;

int DevicesOf(int32_t flags)
{
    if ((flags & kPlaybackAllDevices) != 0) return kIODeviceCount;
    return (flags & kPlaybackDevice0) != 0 ? 1 : 0;
}

int FrameBytesOf(int32_t flags)
{
    return DevicesOf(flags) * kPlaybackDeviceBlockBytes +
           ((flags & kPlaybackKeyboard) != 0 ? kPlaybackKeyboardBlockBytes : 0);
}

std::vector<uint8_t> EncodePlaybackHeader()
{
    RandomState random;
    Random_GetState(&random);
    SByteWriter w;
    w.S32(kInputPlaybackVersion);
    w.S32(int32_t(random.seed));
    w.S32(int32_t(random.index));
    for (uint32_t word : random.words)
        w.S32(int32_t(word));
    w.S32(g_Playback.reserved);
    w.S32(0); // the frame count, written when the recording is saved
    w.S32(g_Playback.flags);
    // A recording without a name still carries its terminator, so a reader finds the frames.
    w.bytes.insert(w.bytes.end(), g_Playback.name.begin(), g_Playback.name.end());
    w.bytes.push_back(0);
    return std::move(w.bytes);
}

std::vector<uint8_t> EncodePlaybackFrame(const SInputCurrent& c, int32_t flags)
{
    SByteWriter w;
    w.bytes.reserve(size_t(FrameBytesOf(flags)));
    for (int d = 0; d < DevicesOf(flags); ++d) {
        w.S32(c.deviceX[d]);
        w.S32(c.deviceY[d]);
        w.S32(c.lastButton[d]);
        w.S32(c.button[d]);
        for (int b = 0; b < kIOButtonCount; ++b) {
            w.S32(c.mouseDown[d][b] != 0);
            w.S32(c.mouseReleased[d][b] != 0);
            w.S32(c.mousePressed[d][b] != 0);
        }
        w.S32(c.wheelUp[d] != 0);
        w.S32(c.wheelDown[d] != 0);
    }
    if ((flags & kPlaybackKeyboard) != 0) {
        w.S32(c.lastKey);
        w.S32(c.key);
        for (int k = 0; k < kIOKeyCount; ++k) {
            w.S32(c.keyDown[k] != 0);
            w.S32(c.keyReleased[k] != 0);
            w.S32(c.keyPressed[k] != 0);
        }
        w.S32(c.anyPressed != 0);
        w.S32(c.anyReleased != 0);
        w.S32(c.anyHeld != 0);
    }
    return std::move(w.bytes);
}

void DecodePlaybackFrame(const uint8_t* frame, int32_t flags, SInputCurrent& c)
{
    SByteReader r{frame};
    for (int d = 0; d < DevicesOf(flags); ++d) {
        c.deviceX[d] = r.S32();
        c.deviceY[d] = r.S32();
        c.lastButton[d] = r.S32();
        c.button[d] = r.S32();
        for (int b = 0; b < kIOButtonCount; ++b) {
            c.mouseDown[d][b] = r.Flag32();
            c.mouseReleased[d][b] = r.Flag32();
            c.mousePressed[d][b] = r.Flag32();
        }
        c.wheelUp[d] = r.Flag32();
        c.wheelDown[d] = r.Flag32();
    }
    if ((flags & kPlaybackKeyboard) == 0) return;
    c.lastKey = r.S32();
    c.key = r.S32();
    for (int k = 0; k < kIOKeyCount; ++k) {
        c.keyDown[k] = r.Flag32();
        c.keyReleased[k] = r.Flag32();
        c.keyPressed[k] = r.Flag32();
    }
    c.anyPressed = r.Flag32();
    c.anyReleased = r.Flag32();
    c.anyHeld = r.Flag32();
}

// The decoded header of playback data.
struct SPlaybackHeader
{
    int32_t version;
    RandomState random;
    int32_t frames;
    int32_t flags;
    std::string name;
    int32_t size; // bytes up to the first frame
};

// False when the data ends inside the header; the version is read first, from any data
// long enough to hold it (else it reads as 0).
bool ParsePlaybackHeader(const uint8_t* data, int32_t size, SPlaybackHeader* h)
{
    SByteReader r{data};
    h->version = size >= 4 ? r.S32() : 0;
    if (size < kPlaybackFixedHeaderBytes + 1) return false;
    h->random.seed = uint32_t(r.S32());
    h->random.index = uint32_t(r.S32());
    for (uint32_t& word : h->random.words)
        word = uint32_t(r.S32());
    r.S32(); // the recording's reserved field
    h->frames = r.S32();
    h->flags = r.S32();
    const auto* name = reinterpret_cast<const char*>(r.at);
    const void* terminator = std::memchr(name, 0, size_t(size - kPlaybackFixedHeaderBytes));
    if (terminator == nullptr) return false;
    h->name.assign(name, static_cast<const char*>(terminator));
    h->size = int32_t(static_cast<const char*>(terminator) + 1 - reinterpret_cast<const char*>(data));
    return true;
}

// The loaded file inflated into a new fixed buffer; null when it does not inflate.
std::unique_ptr<IBuffer> Inflate(uint8_t* compressed, int size)
{
    Buffer_Standard packed(compressed, size, eBuffer_Fixed, 1, false);
    packed.m_usedSize = size;
    int inflatedSize = 0;
    uint8_t* inflated = packed.Decompress(&inflatedSize);
    if (inflated == nullptr) return nullptr;
    auto buffer = std::make_unique<Buffer_Standard>(inflated, inflatedSize, eBuffer_Fixed, 1, true);
    buffer->m_usedSize = inflatedSize;
    return buffer;
}

void EndPlayback()
{
    g_DebugConsole->Output("Ending playback as we have reached the end of the buffer %d\n", g_Playback.end);
    g_Playback.playing = false;
    Async_CreateEventWithMap(DsMap_CreateFromPairs(1, "type", 0.0, "ReplayPlaybackStopped"), kSystemEvent);
}

} // namespace

void IO_OpenRecordFile()
{
    IO_CloseRecordFile();
    SCommandLine& c = g_CommandLine;
    if (c.playback) c.record = false;
    if (!c.playback && !c.record) return;
    g_RecordFile.file = LoadSave_OpenFileUTF8(c.recordFile.c_str(), c.record ? "w+b" : "rb");
    if (g_RecordFile.file != nullptr) std::setvbuf(g_RecordFile.file, nullptr, _IONBF, 0);
}

void IO_CloseRecordFile()
{
    if (g_RecordFile.file != nullptr) std::fclose(g_RecordFile.file);
    g_RecordFile = SRecordFile{};
}

void IO_ReadRecordedFrame()
{
    SRecordFile& f = g_RecordFile;
    if (f.file == nullptr || f.ended) return;
    uint8_t frame[kInputRecordFrameBytes];
    if (std::fread(frame, 1, sizeof frame, f.file) != sizeof frame) {
        f.ended = true; // a cut-off last frame is not applied: the state stays as it was
        return;
    }
    DecodeRecordFrame(frame, g_InputState.current);
}

void IO_WriteRecordedFrame()
{
    if (g_RecordFile.file == nullptr) return;
    const std::vector<uint8_t> frame = EncodeRecordFrame(g_InputState.current);
    std::fwrite(frame.data(), 1, frame.size(), g_RecordFile.file);
    std::fflush(g_RecordFile.file);
}

void InputPlayback_Update()
{
    if (g_Playback.recording)
        InputPlayback_RecordFrame();
    else if (g_Playback.playing)
        InputPlayback_PlayFrame();
}

void InputPlayback_StartRecording(int32_t flags)
{
    SInputPlayback& p = g_Playback;
    if (p.playing) {
        g_DebugConsole->Output("Input already playing back, can't record\n");
        return;
    }
    if (p.recording) {
        g_DebugConsole->Output("Input already recording, can't record\n");
        return;
    }
    if (p.recordBuffer != nullptr) {
        g_DebugConsole->Output("Record buffer already set, can't record\n");
        return;
    }
    p.recordBuffer = std::make_unique<Buffer_Standard>(1024, eBuffer_Grow, 1);
    p.recording = true;
    p.flags = flags;
    p.frames = 0;
    const std::vector<uint8_t> header = EncodePlaybackHeader();
    p.frameCountPosition = kFrameCountOffset;
    p.recordBuffer->WriteBytes(header.data(), 1, int(header.size()));
    p.currentFrame = 0;
}

void InputPlayback_RecordFrame()
{
    SInputPlayback& p = g_Playback;
    if (!p.recording) {
        g_DebugConsole->Output("Not recording, can't record frame\n");
        return;
    }
    IBuffer* buffer = p.recordBuffer.get();
    if (buffer == nullptr) {
        g_DebugConsole->Output("Unable to find RecordBuffer, can't record frame\n");
        return;
    }
    p.frames++;
    p.currentFrame++;
    const std::vector<uint8_t> frame = EncodePlaybackFrame(g_InputState.current, p.flags);
    if (!frame.empty()) buffer->WriteBytes(frame.data(), 1, int(frame.size()));
}

void InputPlayback_SaveRecording(const char* name)
{
    SInputPlayback& p = g_Playback;
    p.recording = false;
    IBuffer* buffer = p.recordBuffer.get();
    if (buffer == nullptr) {
        g_DebugConsole->Output("Unable to find RecordBuffer, can't save recording\n");
        return;
    }
    const RValue frames = RValue_MakeReal(p.frames);
    buffer->Poke(p.frameCountPosition, eBuffer_S32, &frames);
    int size = 0;
    uint8_t* compressed = buffer->Compress(0, buffer->m_usedSize, &size);
    if (compressed == nullptr || size == 0) {
        MemoryManager::Free(compressed);
        g_DebugConsole->Output("Unable to Compress buffer\n");
        return;
    }
    LoadSave_WriteSaveFile(name, compressed, size);
    MemoryManager::Free(compressed);
    p.recordBuffer.reset();
}

void InputPlayback_LoadFile(const char* name)
{
    int size = 0;
    uint8_t* bytes = LoadSave_ReadBundleFile(name, &size);
    if (bytes == nullptr) bytes = LoadSave_ReadSaveFile(name, &size);
    if (bytes == nullptr) {
        g_DebugConsole->Output("Unable to load file unable to playback input %s\n", name);
        return;
    }
    std::unique_ptr<IBuffer> buffer = Inflate(bytes, size);
    MemoryManager::Free(bytes);
    if (buffer == nullptr) {
        g_DebugConsole->Output("Unable to decompress input playback %s\n", name);
        return;
    }
    SPlaybackHeader header;
    const bool whole = ParsePlaybackHeader(buffer->m_pData, buffer->m_usedSize, &header);
    if (header.version != kInputPlaybackVersion) {
        g_DebugConsole->Output("Version mismatch in input playback %d to %d \n", header.version,
                               kInputPlaybackVersion);
        return;
    }
    // The generator's index picks one of its 16 words.
    if (!whole || header.random.index >= std::size(header.random.words)) {
        g_DebugConsole->Output("Input playback %s is damaged\n", name);
        return;
    }
    SInputPlayback& p = g_Playback;
    buffer->Seek(0, header.size);
    p.end = buffer->m_usedSize;
    p.playBuffer = std::move(buffer); // the previous data goes
    Random_SetState(header.random);
    p.frames = header.frames;
    p.flags = header.flags;
    p.name = header.name;
    p.currentFrame = 0;
    g_DebugConsole->Output("Found input playback of %d frames \n", p.frames);
}

void InputPlayback_StartPlayback()
{
    SInputPlayback& p = g_Playback;
    if (p.playing) {
        g_DebugConsole->Output("Input already playing back\n");
        return;
    }
    if (p.recording) {
        g_DebugConsole->Output("Input already recording, can't playback\n");
        return;
    }
    p.playing = true;
}

void InputPlayback_PlayFrame()
{
    SInputPlayback& p = g_Playback;
    if (p.recording) {
        g_DebugConsole->Output("Recording, can't playback frame\n");
        return;
    }
    IBuffer* buffer = p.playBuffer.get();
    if (buffer == nullptr) {
        g_DebugConsole->Output("Unable to find PlayBuffer, can't playback frame\n");
        return;
    }
    const int64_t position = buffer->m_position;
    if (position >= int64_t(p.end) - kPlaybackEndMargin || position + FrameBytesOf(p.flags) > p.end) {
        EndPlayback();
        return;
    }
    p.currentFrame++;
    DecodePlaybackFrame(buffer->m_pData + position, p.flags, g_InputState.current);
    buffer->Seek(0, int(position + FrameBytesOf(p.flags)));
}

void InputPlayback_Reset()
{
    g_Playback = SInputPlayback{};
}
