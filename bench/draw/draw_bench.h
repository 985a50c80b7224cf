// draw_bench.h: what the drawing benchmarks share: the thread's processor time
// (thread_clock.h), a small sprite to draw, and a frame of work with or without a device.
#pragma once

#include "../gfx/bench_device.h"
#include "../thread_clock.h"
#include "draw/sprite.h"
#include "gfx/frame.h"
#include "gfx/texture.h"
#include "gfx/texture_page_entry.h"
#include "gfx/vertex_builder.h"

#include <vector>

// One sprite whose only frame is a 2 x 2 entry of a 64 x 64 page (made without a device when
// none exists: its record then holds the pixels, which is all drawing needs to form batches).
struct SBenchSprite
{
    SBenchSprite()
    {
        std::vector<uint8_t> pixels(64 * 64 * 4, 255);
        const int texture = Texture_CreateFromPixels(64, 64, pixels.data(), int(pixels.size()));
        entry = {0, 0, 2, 2, 0, 0, 2, 2, 2, 2, int16_t(texture)};
        sprite.m_frames.push_back(&entry);
        sprite.m_numFrames = 1;
        sprite.m_width = sprite.m_height = 2;
        sprite.SetOffset(1, 1);
        sprite.m_name = "bench";
    }
    ~SBenchSprite() { sprite.m_frames.clear(); }

    TexturePageEntry entry;
    CSprite sprite;
};

// The bare builder loop the drawing benchmarks compare with: `quads` 2 x 2 quads of six
// vertices, each reserved on its own.
inline void Bench_BareQuads(D3DTexture* texture, int quads)
{
    for (int i = 0; i < quads; i++) {
        auto* v = static_cast<SVertexTextured*>(VertexBuilder_AllocVertices(kPrimTriangleList, texture, 24, 6));
        const float x = float(i & 255), y = float((i >> 8) & 255);
        v[0] = {0, 0, 0xFFFFFFFFu, x, y, 0};
        v[1] = {1, 0, 0xFFFFFFFFu, x + 2, y, 0};
        v[2] = {1, 1, 0xFFFFFFFFu, x + 2, y + 2, 0};
        v[3] = v[2];
        v[4] = {0, 1, 0xFFFFFFFFu, x, y + 2, 0};
        v[5] = v[0];
    }
}

// A frame of work: opened and submitted on a device, formed and dropped without one.
template <class F> void Frame(bool device, F work)
{
    if (device) Start_Frame();
    work();
    if (device)
        GR_D3D_EndScene();
    else
        VertexBuilder_Flush();
}

// Quads one frame of the work asks of the vertex builder.
template <class F> int QuadsOfFrame(F work)
{
    Start_Frame();
    VertexBuilder_ResetCounters();
    work();
    const int quads = VertexBuilder_GetStats().allocCalls;
    GR_D3D_EndScene();
    return quads;
}
