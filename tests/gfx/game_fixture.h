// game_fixture.h: a game from the game writer, started in this process the way the player
// starts one (window, device, data file, global code), for tests that draw and read back
// texture pages or call the graphics built-ins. Side files are written beside the game.
#pragma once

#include "../platform/builtin_call_fixture.h"
#include "../platform/capture_console.h"
#include "gamewriter/game_writer.h"
#include "gfx/frame.h"
#include "gfx/image_png.h"
#include "gfx/render_target.h"
#include "gfx/texture_page_entry.h"
#include "gfx/vertex_builder.h"
#include "platform/load_save.h"
#include "platform/memory_manager.h"
#include "runtime/command_line.h"
#include "runtime/game_file.h"
#include "runtime/main_window.h"
#include "runtime/room_flow.h"
#include "runtime/run_settings.h"
#include "runtime/run_state.h"
#include "runtime/startup.h"
#include "value/ref_array.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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

    static RValue N(double d) { return RValue_MakeReal(d); }

    // An array value of reals (the caller's argument list takes it over).
    static RValue Array(const std::vector<double>& reals)
    {
        auto* array = new RefDynamicArrayOfRValue();
        RValue v = RValue_MakeArray(array);
        array->Resize(int32_t(reals.size()));
        for (size_t i = 0; i < reals.size(); i++)
            RValue_SetReal(array->Element(int32_t(i)), reals[i]);
        return v;
    }

    static void Drop(RValue v) { RValue_Free(&v); }

    static double Real(RValue v)
    {
        const double d = RValue_ToReal(&v);
        RValue_Free(&v);
        return d;
    }

    static std::vector<double> Reals(RValue v)
    {
        std::vector<double> out;
        if (RValue_Kind(v) == VALUE_ARRAY)
            for (int32_t i = 0; i < v.arr->m_length; i++)
                out.push_back(RValue_ToReal(v.arr->Element(i)));
        RValue_Free(&v);
        return out;
    }

    // A file of the save area, whole (empty when there is none).
    static std::vector<uint8_t> SaveFile(const char* name)
    {
        char path[kMaxMappedPath];
        LoadSave_MapSavePath(path, sizeof path, name);
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    // A PNG file of the save area decoded: its RGBA pixels and size (empty when it does not
    // decode).
    static std::vector<uint8_t> SavedPng(const char* name, int* width, int* height)
    {
        const std::vector<uint8_t> file = SaveFile(name);
        PNGDecoder d;
        d.data = file.data();
        d.size = int(file.size());
        std::vector<uint8_t> pixels;
        *width = *height = 0;
        if (!file.empty() && ReadPNG(&d)) {
            *width = d.width;
            *height = d.height;
            pixels.assign(d.pixels, d.pixels + size_t(d.width) * d.height * 4);
        }
        PNGDecoder_Free(&d);
        return pixels;
    }

    // The message of the runtime error the call raises; "" when it raises none.
    static std::string ErrorOf(const char* name, std::vector<RValue> args)
    {
        try {
            Drop(CallBuiltin(name, std::move(args)));
        } catch (const KVVXLException& e) {
            return e.Message();
        }
        return "";
    }

    std::filesystem::path m_dir;
    bool m_started = false;
};
