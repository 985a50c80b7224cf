// vector_sprite_fuzz.cpp: ".kvs" bytes go through the vector reader as sprite_add hands a file
// to it, in a block of exactly their size. What loads is drawn, every frame with and without
// anti-aliasing and tiled, with batches formed and dropped (no device); its frame bounds and
// masks are read. A sanitizer report or a crash is a finding; data that does not load is not.
#include "draw/sprite.h"
#include "draw/vector_sprite.h"
#include "fuzz_setup.h"
#include "gfx/texture.h"
#include "gfx/vertex_builder.h"
#include "platform/memory_manager.h"

#include <cstring>

// A bitmap may claim 16384 x 16384 pixels from a few bytes: a block above 256 MB fails as on
// a machine out of memory, so the bitmap gets no texture instead of the run outgrowing the
// fuzzer's limit. Leaks stay checked.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=256";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    auto* block = static_cast<uint8_t*>(MemoryManager::Alloc(size > 0 ? size : 1, __FILE__, __LINE__, false));
    if (block == nullptr) return 0;
    std::memcpy(block, data, size);
    {
        CSprite sprite;
        if (sprite.LoadVectorData(block, size, 1, 2)) {
            sprite.m_type = kSpriteVector;
            for (const bool antiAlias : {false, true}) {
                g_SwfAntiAlias = antiAlias;
                for (int32_t frame = -1; frame <= sprite.m_numFrames && frame < 64; frame++)
                    sprite.DrawVector(frame, 1.0f, 2.0f, 10.0f, 20.0f, 1.5f, -0.5f, 30.0f, 0xFFFFFF, 0.5f);
            }
            g_SwfAntiAlias = false;
            sprite.DrawVectorTiled(0, 3.0f, 4.0f, 1.0f, 1.0f, true, true, 0.0f, 0.0f, 64.0f, 48.0f, 0xFFFFFF, 1.0f);
            for (int32_t frame = 0; frame < sprite.m_numFrames && frame < 64; frame++)
                sprite.GetFrameBounds(frame);
            const uint8_t* mask = sprite.GetMaskData(0);
            for (int32_t y = 0; y < sprite.m_height && y < 64; y++)
                for (int32_t x = 0; x < sprite.m_width && x < 64; x++)
                    sprite.MaskPixelSet(x, y, mask);
            VertexBuilder_Flush();
        }
    }
    MemoryManager::Free(block);
    // The sprite freed its textures; their records go as at shutdown.
    Texture_ClearTable();
    FuzzSetup_ReleaseAll();
    return 0;
}
