// Recording: the device list and its information maps, starting and stopping recorders,
// and the samples of a known capture file arriving as events 73 with their buffers. SDL's
// disk driver plays the microphone: its capture side reads raw float samples from a file.
#include "audio/audio_recording.h"

#include "audio_fixture.h"

#include <cstring>

namespace {

struct SRecorded
{
    int events = 0;
    bool lengthsAgree = true; // every "data_len" even and the buffer's used size
    std::vector<int32_t> recorders;
    std::vector<int16_t> samples;
};

// Delivers the pending events as the async pass does, keeping what each event's buffer holds.
void TakeRecordings(SRecorded* out)
{
    HttpReq_ProcessPending(
        [](int32_t event, int32_t map, void* user) {
            auto* r = static_cast<SRecorded*>(user);
            if (event != 73) return;
            std::map<std::string, double> values;
            CDS_Map* m = DsMap_Get(map);
            for (CDS_Map::SNode* n = m->FirstNode(); n != nullptr; n = m->NextNode(n))
                values[n->pair.key.str->Text()] = n->pair.value.real;
            const IBuffer* buffer = Buffer_Get(int32_t(values["buffer_id"]));
            const int32_t bytes = int32_t(values["data_len"]);
            r->events++;
            r->recorders.push_back(int32_t(values["channel_index"]));
            r->lengthsAgree =
                r->lengthsAgree && buffer != nullptr && bytes % 2 == 0 && buffer->m_usedSize == bytes;
            if (buffer == nullptr) return;
            const auto* samples = reinterpret_cast<const int16_t*>(buffer->m_pData);
            r->samples.insert(r->samples.end(), samples, samples + bytes / 2);
        },
        out);
}

class RecordingTest : public AudioGameTest
{
  protected:
    // The disk driver for output and capture; the capture file holds `samples`.
    void UseDiskDriver(const std::vector<float>& samples)
    {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", Game("out.raw").c_str(), 1);
        setenv("SDL_DISKAUDIOFILEIN", Game("in.raw").c_str(), 1);
        Write(Game("in.raw"), std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 4));
    }
};

TEST_F(RecordingTest, DeviceListAndItsInformation)
{
    UseDiskDriver({});
    Load(TestGame());
    const double count = Real("audio_get_recorder_count", {});
    ASSERT_EQ(count, 1);
    const int32_t info = int32_t(Real("audio_get_recorder_info", {N(0)}));
    ASSERT_GE(info, 0);
    std::map<std::string, std::string> pairs;
    CDS_Map* map = DsMap_Get(info);
    for (CDS_Map::SNode* n = map->FirstNode(); n != nullptr; n = map->NextNode(n))
        pairs[n->pair.key.str->Text()] = RValue_Kind(n->pair.value) == VALUE_STRING
                                             ? n->pair.value.str->Text()
                                             : std::to_string(int(n->pair.value.real));
    EXPECT_FALSE(pairs["name"].empty());
    EXPECT_EQ(pairs["index"], "0");
    EXPECT_EQ(pairs["data_format"], "4");
    EXPECT_EQ(pairs["sample_rate"], "16000");
    EXPECT_EQ(pairs["channels"], "0");

    struct SCase
    {
        const char* builtin;
        double argument, result;
        const char* message;
    };
    const SCase cases[] = {
        {"audio_get_recorder_info", 1, -1, "audio_get_recorder_info: device 1 no longer attached\n"},
        {"audio_get_recorder_info", 2, -1, "audio_get_recorder_info: device 2 not available\n"},
        {"audio_get_recorder_info", -1, -1, "audio_get_recorder_info: device -1 not available\n"},
        {"audio_start_recording", 2, -1, "audio_start_recording: device 2 out of range\n"},
        {"audio_start_recording", 1, -1, "audio_start_recording: device 1 not available\n"},
        {"audio_start_recording", 0, 0, ""},
        {"audio_start_recording", 0, -1, "audio_start_recording: device 0 already recording\n"},
        {"audio_stop_recording", 0, 0, ""},
        {"audio_stop_recording", 0, -1, "audio_stop_recording : recorder 0 is not currently recording\n"},
        {"audio_stop_recording", 7, -1, "audio_stop_recording : recorder 7 is not currently recording\n"},
        {"audio_start_recording", 0, 0, ""}, // the freed recorder number is taken again
    };
    for (const SCase& c : cases) {
        CCaptureConsole capture(g_DebugConsole);
        EXPECT_EQ(Real(c.builtin, {N(c.argument)}), c.result) << c.builtin << " " << c.argument;
        EXPECT_EQ(capture.m_text, c.message) << c.builtin << " " << c.argument;
    }
}

TEST_F(RecordingTest, CapturedSamplesArriveInBuffersOfTheirEvents)
{
    std::vector<float> file(8000); // half a second at 16 kHz
    for (size_t i = 0; i < file.size(); ++i)
        file[i] = float(int(i % 200) - 100 + (i % 200 >= 100 ? 1 : 0)) / 128.0f;
    UseDiskDriver(file);
    Load(TestGame());
    ASSERT_EQ(Real("audio_get_recorder_count", {}), 1);
    ASSERT_EQ(Real("audio_start_recording", {N(0)}), 0);
    SRecorded recorded;
    for (int i = 0; i < 300 && recorded.samples.size() < file.size() + 2000; ++i) {
        Frames(1, 10);
        TakeRecordings(&recorded);
    }
    EXPECT_GE(recorded.events, 2);
    EXPECT_TRUE(recorded.lengthsAgree);
    for (int32_t r : recorded.recorders)
        EXPECT_EQ(r, 0);
    // Silence may come first, while the device opened; the file's samples follow it whole.
    size_t first = 0;
    while (first < recorded.samples.size() && recorded.samples[first] == 0)
        ++first;
    ASSERT_LE(first + file.size(), recorded.samples.size());
    for (size_t i = 0; i < file.size(); ++i)
        ASSERT_EQ(recorded.samples[first + i], int16_t(file[i] * 32767.0f)) << i;
    EXPECT_EQ(Real("audio_stop_recording", {N(0)}), 0);
}

// Without the game's audio option the frame update delivers nothing, but a recording still
// starts, and it is closed at shutdown all the same.
TEST_F(RecordingTest, InactiveAudioRecordsWithoutEvents)
{
    UseDiskDriver(std::vector<float>(4000, 0.5f));
    Load(TestGame(), /*audioOption=*/false);
    ASSERT_EQ(Real("audio_get_recorder_count", {}), 1);
    EXPECT_EQ(Real("audio_start_recording", {N(0)}), 0);
    SRecorded recorded;
    for (int i = 0; i < 30; ++i) {
        Frames(1, 10);
        TakeRecordings(&recorded);
    }
    EXPECT_EQ(recorded.events, 0);
    Audio_Shutdown();
    CCaptureConsole capture(g_DebugConsole);
    EXPECT_EQ(Audio_StopRecording(0), -1); // closed already
}

TEST_F(RecordingTest, StopRecordingAnswersUnderNoAudio)
{
    g_CommandLine.noAudio = true;
    Load(TestGame());
    CCaptureConsole capture(g_DebugConsole);
    EXPECT_EQ(Real("audio_stop_recording", {N(0)}), -1);
    EXPECT_EQ(capture.m_text, "audio_stop_recording : recorder 0 is not currently recording\n");
    RValue untouched = Call("audio_start_recording", {N(0)});
    EXPECT_EQ(RValue_Kind(untouched), VALUE_UNDEFINED);
}

} // namespace
