// game_file.h: the game data image (the whole data file in one block) and the FORM chunk
// container: the header pre-pass, the main chunk pass and the bounds-checked reads that
// every chunk reader uses.
// Invariant: the image is neither moved nor freed between GameFile_SetImage and
// GameFile_FreeImage, because readers keep pointers into it; every offset taken from the
// file is checked against [start, end) before it is followed.
#pragma once

#include <cstdint>

// A chunk reader: (payload, payload length, file start). Its result is not used by the
// main pass; a malformed payload is reported with GameFile_Malformed instead.
using ChunkReaderFn = bool (*)(uint8_t* payload, uint32_t length, uint8_t* fileStart);

// Takes ownership of a block from the memory manager holding the whole data file.
void GameFile_SetImage(uint8_t* image, uint32_t size);
void GameFile_FreeImage();
uint8_t* GameFile_Start();
uint32_t GameFile_Size();

// True when [offset, offset + length) lies inside the image.
bool GameFile_Contains(uint64_t offset, uint64_t length);
// True when [p, p + length) lies inside the image.
bool GameFile_ContainsPtr(const void* p, uint64_t length);
// The zero-terminated text that a string reference names. A reference of 0 gives null and
// true; a reference outside the image or without a terminator inside it gives false.
bool GameFile_String(uint32_t reference, const char** text);

// Reports a malformed chunk ("Malformed %s chunk: ...\n" on g_DebugConsole) and marks the
// load as failed; the passes stop reading and start-up ends the run with exit code 1.
void GameFile_Malformed(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Writes an already complete message on g_DebugConsole and marks the load as failed.
void GameFile_Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool GameFile_LoadFailed();
void GameFile_ClearFailure();

// Little-endian reads from a checked address.
inline uint32_t GameFile_U32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline int32_t GameFile_I32(const uint8_t* p)
{
    return static_cast<int32_t>(GameFile_U32(p));
}
inline void GameFile_PutU32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// The tag of four letters as the little-endian word the dispatch compares.
constexpr uint32_t ChunkTag(const char (&t)[5])
{
    return uint32_t(uint8_t(t[0])) | uint32_t(uint8_t(t[1])) << 8 | uint32_t(uint8_t(t[2])) << 16 |
           uint32_t(uint8_t(t[3])) << 24;
}

// The header pre-pass over strings, code, variables, extensions and the header chunk.
// A file that does not start with the FORM tag, or whose size differs from the stored FORM
// length, fails the load before any chunk is read.
void Code_Load(uint8_t* image, uint32_t size);
// Whether the last pre-pass met a header chunk; a file without one holds no game.
bool GameFile_HeaderFound();

// The main pass: resets the resource modules, makes the global object that holds the
// game's global variables (and starts the collector thread), then hands every chunk to its
// reader in file order. False when a chunk tag is unknown, a chunk is malformed or the
// image is missing.
bool Chunk_Dispatch(uint8_t* image, uint32_t size);
bool LoadGameData();

// The lists the dispatcher keeps itself (GLOB, VXEN): count and the code indices in place.
struct SCodeIndexList
{
    int32_t count = 0;
    const uint8_t* indices = nullptr; // count little-endian i32, inside the image
};
extern SCodeIndexList g_GlobalInitList;
extern SCodeIndexList g_GameEndList;

// The TPAG payload and its length, or null and 0 when the file has none.
extern uint8_t* g_TexturePageChunk;
extern uint32_t g_TexturePageChunkLength;

// Whether the FEAT chunk names the feature (exact, case-sensitive).
bool Feature_Present(const char* name);

// Starts the graphics device and binds loaded images to it; false when it cannot start.
bool Lumeno_InitGraphics();

// Prepares audio, input, scripts (running the global-init code), timelines, objects, rooms
// and sequences; false after reporting a failure.
bool PrepareGame();

// Frees paths, timelines, the data image and the debug information at shutdown.
void Lumeno_FreeGameData();
