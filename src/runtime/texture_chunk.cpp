// texture_chunk.cpp: TXTR. Textures come from the graphics core; until its texture table
// exists the chunk is only checked, so a valid file still loads.
#include "runtime/texture_chunk.h"

#include "runtime/game_file.h"

bool TXTR_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    const uint32_t count = length >= 4 ? GameFile_U32(payload) : 0;
    if (length < 4 || count > (length - 4) / 4) {
        GameFile_Malformed("TXTR", "table of %u textures does not fit in %u bytes", count, length);
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = GameFile_U32(payload + 4 + 4 * i);
        if (!GameFile_Contains(entry, 28)) {
            GameFile_Malformed("TXTR", "entry %u at offset %u lies outside the file", i, entry);
            return false;
        }
        const uint32_t data = GameFile_U32(fileStart + entry + 24);
        if (data != 0 && !GameFile_Contains(data, GameFile_U32(fileStart + entry + 8))) {
            GameFile_Malformed("TXTR", "image of entry %u lies outside the file", i);
            return false;
        }
    }
    return true;
}
