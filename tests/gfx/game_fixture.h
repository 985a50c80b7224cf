// game_fixture.h: a game from the game writer, started in this process the way the player
// starts one (window, device, data file, global code), for tests that draw and read back
// texture pages or call the graphics built-ins. Side files are written beside the game.
#pragma once

#include "../platform/builtin_call_fixture.h"
#include "../platform/capture_console.h"
#include "gamewriter/game_writer.h"
#include "gfx/frame.h"
#include "gfx/render_target.h"
#include "gfx/texture_page_entry.h"
#include "gfx/vertex_builder.h"
#include "platform/memory_manager.h"
#include "runtime/command_line.h"
#include "runtime/game_file.h"
#include "runtime/main_window.h"
#include "runtime/room_flow.h"
#include "runtime/run_settings.h"
#include "runtime/run_state.h"
#include "runtime/startup.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

class GameTest : public ::testing::Test
{
  public:
    static constexpr int kWidth = 64, kHeight = 48;

    static TestGame SmallGame()
    {
        TestGame game;
        game.Header().windowWidth = kWidth;
        game.Header().windowHeight = kHeight;
        game.Header().displayName = "texture test";
        return game;
    }

  protected:
    // Writes the game and its side files into a fresh folder (also the save area) and
    // starts it; the first frame is open afterwards.
    void Start(const TestGame& game,
               const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files = {})
    {
        std::string pattern = "/tmp/lumeno_textures_XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        setenv("XDG_DATA_HOME", m_dir.c_str(), 1);
        for (const auto& [name, bytes] : files) {
            std::filesystem::create_directories((m_dir / name).parent_path());
            std::ofstream out(m_dir / name, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        const std::string path = game.Write((m_dir / "game.win").string());
        g_CommandLine = SCommandLine{};
        Lumeno_ParseCommandLine(("lumeno -game " + path).c_str());
        ASSERT_TRUE(Lumeno_Init());
        Lumeno_StartUp();
        ASSERT_EQ(g_RunState, 1) << "the game did not start";
        m_started = true;
    }

    void TearDown() override
    {
        if (!m_started) return;
        if (g_RunState == 0) Run_GameEnd();
        Lumeno_EndRun();
        Window_PostQuit();
        Lumeno_Shutdown();
        Run_FreeState();
        Window_PumpMessages();
        std::filesystem::remove_all(m_dir);
    }

    // Page entry i of the TPAG chunk, in place in the loaded file.
    static TexturePageEntry* PageEntry(int i)
    {
        const uint32_t offset = GameFile_U32(g_TexturePageChunk + 4 + 4 * i);
        return reinterpret_cast<TexturePageEntry*>(GameFile_Start() + offset);
    }

    static std::vector<uint8_t> ReadScreen()
    {
        VertexBuilder_Flush();
        uint8_t* p = GR_D3D_ReadScreenPixels(0, 0, kWidth, kHeight);
        if (p == nullptr) return {};
        std::vector<uint8_t> pixels(p, p + size_t(kWidth) * kHeight * 4);
        MemoryManager::Free(p);
        return pixels;
    }

    // Red, green, blue, alpha of a pixel as 0xAABBGGRR.
    static uint32_t At(const std::vector<uint8_t>& pixels, int x, int y)
    {
        const uint8_t* p = pixels.data() + (size_t(y) * kWidth + x) * 4;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }

    static RValue Text(const char* text)
    {
        RValue v = RValue_MakeUndefined();
        RValue_SetString(&v, text);
        return v;
    }

    std::filesystem::path m_dir;
    bool m_started = false;
};
