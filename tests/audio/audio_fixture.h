// audio_fixture.h: games from the writer, written into a temporary game folder (with their
// audio group files) and loaded through the normal chunk pass, with audio started as the
// game preparation starts it. Built-ins are called by name; frames are Audio_Tick calls.
#pragma once

#include "../platform/builtin_call_fixture.h"
#include "../platform/capture_console.h"
#include "../runtime/chunk_image.h"
#include "audio/audio_core.h"
#include "audio/audio_device.h"
#include "audio/audio_lifecycle.h"
#include "audio/mixer_interface.h"
#include "ds/ds_async_map.h"
#include "ds/ds_lifecycle.h"
#include "ds/ds_map.h"
#include "gamewriter/game_writer.h"
#include "net/request_context.h"
#include "platform/buffer.h"
#include "platform/buffer_table.h"
#include "platform/console.h"
#include "runtime/command_line.h"
#include "runtime/game_file.h"
#include "session_bus.h"
#include "value/gc.h"
#include "value/ref_string.h"
#include "vm/variable_access.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

struct SAsyncSeen
{
    int32_t event;
    std::string text; // the map's pairs as "key=value;" in map order
};

// A mono 16-bit WAVE file whose every sample is `value`.
inline std::vector<uint8_t> ConstantWave(int16_t value, int frames, int rate = 44100)
{
    return Wave_Pcm16(1, rate, std::vector<int16_t>(size_t(frames), value));
}

class AudioGameTest : public BuiltinCallTest
{
  protected:
    void SetUp() override
    {
        BuiltinCallTest::SetUp();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        g_CommandLine = SCommandLine{};
    }

    void TearDown() override
    {
        Audio_Shutdown();
        Buffer_DeleteAll();
        Lumeno_FreeGameData();
        Variable_SetGlobalObject(nullptr);
        GC_FreeAll();
        TakeAsyncEvents();
        DS_FreeAll();
        g_CommandLine = SCommandLine{};
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        BuiltinCallTest::TearDown();
    }

    // Writes the game as data.win in the game folder and starts it as far as audio goes:
    // the chunk pass, Audio_Init and Audio_PrepareSounds.
    void Load(TestGame game, bool audioOption = true)
    {
        if (audioOption) game.Options().flags |= kOptionAudio;
        const std::vector<uint8_t> bytes = game.Build();
        game.Write(Game("data.win"));
        GameFile_ClearFailure();
        GameFile_SetImage(ImageBlock(bytes), uint32_t(bytes.size()));
        Code_Load(GameFile_Start(), GameFile_Size());
        ASSERT_TRUE(LoadGameData());
        Audio_Init();
        Audio_PrepareSounds();
    }

    // `count` frames of the main loop, `ms` milliseconds apart.
    static void Frames(int count, int ms = 0)
    {
        for (int i = 0; i < count; ++i) {
            Audio_Tick();
            if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        }
    }

    // Frames 10 ms apart until `done` holds, at most about ten seconds (a sanitizer build on
    // a loaded machine can take seconds to reach the mixer's next update).
    template <class F> static bool WaitFor(F done)
    {
        for (int i = 0; i < 1000; ++i) {
            if (done()) return true;
            Audio_Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }

    static double Real(const char* name, std::initializer_list<RValue> args = {})
    {
        RValue r = Call(name, args);
        const double v = RValue_Kind(r) == VALUE_BOOL || RValue_Kind(r) == VALUE_REAL ? r.real : -999999;
        RValue_Free(&r);
        return v;
    }

    // The async events posted so far, delivered as the async pass would.
    static std::vector<SAsyncSeen> TakeAsyncEvents()
    {
        std::vector<SAsyncSeen> seen;
        HttpReq_ProcessPending(
            [](int32_t event, int32_t map, void* user) {
                SAsyncSeen s{event, ""};
                if (CDS_Map* m = DsMap_Get(map)) {
                    for (CDS_Map::SNode* n = m->FirstNode(); n != nullptr; n = m->NextNode(n)) {
                        s.text += n->pair.key.str->Text();
                        s.text += "=";
                        if (RValue_Kind(n->pair.value) == VALUE_STRING)
                            s.text += n->pair.value.str->Text();
                        else
                            s.text += std::to_string(int64_t(n->pair.value.real));
                        s.text += ";";
                    }
                }
                static_cast<std::vector<SAsyncSeen>*>(user)->push_back(s);
            },
            &seen);
        return seen;
    }

    // The pairs of an event's map text.
    static std::map<std::string, std::string> Pairs(const SAsyncSeen& seen)
    {
        std::map<std::string, std::string> pairs;
        size_t at = 0;
        while (at < seen.text.size()) {
            const size_t equals = seen.text.find('=', at);
            const size_t end = seen.text.find(';', equals);
            pairs[seen.text.substr(at, equals - at)] = seen.text.substr(equals + 1, end - equals - 1);
            at = end + 1;
        }
        return pairs;
    }

    // A fixed (or other type) buffer holding the samples; its index.
    static int32_t SampleBuffer(const std::vector<int16_t>& samples, int type = eBuffer_Fixed)
    {
        const int32_t index = Buffer_Create(int(samples.size() * 2), type, 1);
        Buffer_Get(index)->WriteBlock(1, samples.data(), int(samples.size() * 2));
        return index;
    }

    static std::vector<uint8_t> ReadBytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // An Ogg Vorbis file of a tone (440 Hz at half scale unless told) from the encoder program.
    std::vector<uint8_t> Ogg(int channels, int rate, long frames, double hz = 440.0, double amplitude = 0.5)
    {
        const std::string path = Game("tone.ogg");
        // The encoder's own library keeps a little memory to the end; only its output matters.
        const std::string command = "ASAN_OPTIONS=detect_leaks=0 " + std::string(LUMENO_MAKE_OGG) + " '" +
                                    path + "' " + std::to_string(channels) + " " + std::to_string(rate) +
                                    " " + std::to_string(frames) + " " + std::to_string(hz) + " " +
                                    std::to_string(amplitude);
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return ReadBytes(path);
    }

    static int32_t SourceState(const CNoise* voice)
    {
        int32_t state = 0;
        alGetSourcei(Audio_VoiceSource(voice), AL_SOURCE_STATE, &state);
        return state;
    }
};
