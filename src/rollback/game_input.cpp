// game_input.cpp: see game_input.h.
#include "rollback/game_input.h"

#include "rollback/rollback_log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Bounded append at `*used`; the text stays zero terminated.
void Append(char* buf, int32_t buf_len, int32_t* used, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

void Append(char* buf, int32_t buf_len, int32_t* used, const char* format, ...)
{
    // One byte is kept back for the terminator, so a full buffer turns further calls into no-ops.
    if (*used >= buf_len - 1) return;
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(buf + *used, static_cast<size_t>(buf_len - *used), format, args);
    va_end(args);
    // vsnprintf returns the length it wanted, not what fitted: with buf_len 10, used 4 and a
    // wanted 20, the offset must stop at 9, the terminator's place. A negative result, an error,
    // leaves it alone.
    if (written > 0) *used = std::min(*used + written, buf_len - 1);
}

} // namespace

GameInput::GameInput(const uint8_t* bytes, int32_t new_size)
{
    ROLLBACK_ASSERT(new_size);
    ROLLBACK_ASSERT(new_size <= GAMEINPUT_MAX_BYTES * GAMEINPUT_MAX_PLAYERS);
    generation = -1;
    frame = NullFrame;
    size = new_size;
    // Bytes past the size keep the zeros of the member initializer; FrameAdvantageWindow compares
    // the whole array and relies on that.
    if (bytes != nullptr) std::memcpy(bits, bytes, static_cast<size_t>(size));
}

void GameInput::Erase()
{
    std::memset(bits, 0, sizeof bits);
}

bool GameInput::Equal(const GameInput& other, bool bits_only) const
{
    ROLLBACK_ASSERT(size && other.size);
    // The result is collected rather than returned at the first difference, so that one call logs
    // them all.
    bool result = true;
    if (!bits_only && generation != other.generation) {
        RollbackLog("generations don't match: %d, %d\n", generation, other.generation);
        result = false;
    }
    if (!bits_only && frame != other.frame) {
        RollbackLog("frames don't match: %d, %d\n", frame, other.frame);
        result = false;
    }
    if (size != other.size) {
        RollbackLog("sizes don't match: %d, %d\n", size, other.size);
        result = false;
    }
    // The clamp keeps the comparison inside the array even for a size out of range: 40 compares 30
    // bytes.
    const size_t compared = static_cast<size_t>(std::clamp(size, 0, static_cast<int32_t>(sizeof bits)));
    if (std::memcmp(bits, other.bits, compared) != 0) {
        RollbackLog("bits don't match\n");
        result = false;
    }
    return result;
}

int32_t GameInput::Describe(char* buf, int32_t buf_len, bool show_frame) const
{
    ROLLBACK_ASSERT(buf);
    ROLLBACK_ASSERT(size);
    if (buf_len <= 0) return 0;
    int32_t used = 0;
    // Append writes nothing when buf_len is 1, so the text must be terminated here first.
    buf[0] = '\0';
    if (show_frame)
        Append(buf, buf_len, &used, "(gen: %d, frame: %d, size: %d, bits:", generation, frame, size);
    else
        Append(buf, buf_len, &used, "(size:%d, bits:", size);
    const int32_t bytes = std::clamp(size, 0, static_cast<int32_t>(sizeof bits));
    for (int32_t i = 0; i < bytes * 8; i++) {
        if (i % 8 == 0) Append(buf, buf_len, &used, " ");
        // The least significant bit comes first, so a byte of 5 reads "10100000".
        Append(buf, buf_len, &used, "%c", (bits[i / 8] >> (i % 8)) & 1 ? '1' : '0');
    }
    Append(buf, buf_len, &used, ")");
    // The caller can get the text length back as buf_len - 1 minus this result: 512 - 1 - 451 =
    // 60. InputQueue::Dump does so to append its marks.
    return buf_len - 1 - used;
}
