// game_input.h: one frame of input, of one player or of all players side by side. Bytes
// beyond `size` are zero. A record never holds more than 30 bytes.
#pragma once

#include <cstdint>

constexpr int32_t GAMEINPUT_MAX_BYTES = 30;
// A record covers all the players it carries within GAMEINPUT_MAX_BYTES: only the product
// of the two limits is one.
constexpr int32_t GAMEINPUT_MAX_PLAYERS = 1;
constexpr int32_t kGameInputBytes = GAMEINPUT_MAX_BYTES * GAMEINPUT_MAX_PLAYERS;

struct GameInput
{
    static constexpr int32_t NullFrame = -1;

    int32_t generation = 0; // numbered by its first frame; -1 when unset
    int32_t frame = 0;
    int32_t size = 0;                   // meaningful bytes, 1 to 30 (0 only in an all-zero record)
    uint8_t bits[kGameInputBytes] = {}; // all the players the record covers, side by side

    // All zero, size 0.
    GameInput() = default;
    // Unset generation and frame; `bytes` (null: zeros) copied up to `new_size` (1 to 30).
    GameInput(const uint8_t* bytes, int32_t new_size);

    // Zeroes the bits, keeping generation, frame and size.
    void Erase();
    // Same size and first `size` bytes, and unless `bits_only` the same generation and
    // frame. Each difference is logged.
    bool Equal(const GameInput& other, bool bits_only) const;
    // "(gen: G, frame: F, size: S, bits: 10100000 ...)" (without frame "(size:S, bits: ...)"),
    // each byte's bits from the least significant; bounded by `buf_len`. Answers how many
    // characters could still be appended.
    int32_t Describe(char* buf, int32_t buf_len, bool show_frame) const;
};
