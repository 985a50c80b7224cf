// particle_fixture.h: what the particle tests share: empty particle tables outside layer
// mode for the tests of the engine functions, the number of random draws a piece of code
// takes, and a 200 x 150 game on black for the tests that call the built-ins and read
// pixels back.
#pragma once

#include "../platform/capture_console.h"
#include "draw/draw_lifecycle.h"
#include "draw/particle_system.h"
#include "draw_fixture.h"
#include "platform/random.h"
#include "runtime/game_step.h"
#include "runtime/gen8.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

// How many numbers of the generator `run` consumes.
inline int RandomDraws(const std::function<void()>& run)
{
    RandomState before, after;
    Random_GetState(&before);
    run();
    Random_GetState(&after);
    Random_SetState(before);
    int draws = 0;
    for (RandomState now = before;
         std::memcmp(now.words, after.words, sizeof now.words) != 0 || now.index != after.index;
         Random_GetState(&now)) {
        Random_Next();
        if (++draws > 100000) break;
    }
    Random_SetState(after);
    return draws;
}

// The engine functions on empty tables, outside layer mode and with no room.
class ParticleTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_layerMode = g_GameHeader.majorVersion2;
        g_GameHeader.majorVersion2 = false;
        Particle_Init();
        Random_SetSeed(12345);
    }
    void TearDown() override
    {
        Particle_Init();
        g_ParticleDepthChangeList.clear();
        g_GameHeader.majorVersion2 = m_layerMode;
    }

    // A system with one type whose settings `set` makes.
    int32_t NewType(const std::function<void(int32_t)>& set = nullptr)
    {
        const int32_t t = ParticleType_Create();
        if (set) set(t);
        return t;
    }

    static void Steps(int32_t system, int n)
    {
        for (int i = 0; i < n; i++)
            ParticleSystem_Update(system);
    }

    static const CParticle& Particle(int32_t system, size_t i)
    {
        return ParticleSystem_Get(system)->m_particles.at(i);
    }

  private:
    bool m_layerMode = false;
};

// A started 200 x 150 game (layer mode unless `legacy`) cleared to black.
class ParticleGameTest : public DrawTest
{
  protected:
    static constexpr int kW = 200, kH = 150;

    static TestGame ParticleGame(bool legacy = false)
    {
        TestGame game;
        game.Header().windowWidth = kW;
        game.Header().windowHeight = kH;
        if (legacy) game.Header().major = 1;
        return game;
    }

    static RValue S(const char* text)
    {
        RValue v = RValue_MakeUndefined();
        RValue_SetString(&v, text);
        return v;
    }

    // The frame cleared to black again, the drawing depth 0.
    static void Clear()
    {
        VertexBuilder_Flush();
        GR_D3D_Clear(0xFF000000u, 1.0f, 3);
    }

    // draw_getpixel's answer: the colour without alpha.
    static uint32_t Colour(int x, int y) { return Pixel(x, y) & 0xFFFFFFu; }
};
