// Streams as scripts make them: where their files may come from, hiding a destroyed stream at
// once and reusing its slot only after the stream player let it go, and the two debug
// overlays that replace each other.
#include "audio/audio_stream.h"

#include "audio_fixture.h"
#include "runtime/debug_builtins.h"

namespace {

// The iterator range copies every byte, zeros included, so binary Ogg data reaches the file whole;
// building from a C string would end at the first zero.
std::string AsText(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

TEST_F(AudioGameTest, StreamFilesComeFromTheSaveAreaOrTheGameFolderOnly)
{
    Write(Save("music.ogg"), AsText(Ogg(2, 44100, 8820)));   // 0.2 s
    const std::string longer = AsText(Ogg(2, 44100, 22050)); // 0.5 s
    // Same name as the save area's file but longer, so the length reported below tells which of
    // the two was opened.
    Write(Game("music.ogg"), longer);
    Write(Game("theme.ogg"), longer);
    // This file does exist, so its refusal below, by either spelling of the path, comes from where
    // it lies and not from its absence.
    Write(Game("../outside.ogg"), longer);
    Load(TestGame());

    EXPECT_EQ(Real("audio_create_stream", {Str("music.ogg")}), 300000);
    EXPECT_FLOAT_EQ(float(Real("audio_sound_length", {N(300000)})), 0.2f); // the save area's
    EXPECT_EQ(Real("audio_create_stream", {Str("theme.ogg")}), 300001);
    EXPECT_FLOAT_EQ(float(Real("audio_sound_length", {N(300001)})), 0.5f);
    EXPECT_EQ(Real("audio_get_type", {N(300001)}), 1);
    for (const std::string& name :
         {std::string("missing.ogg"), Game("../outside.ogg"), std::string("../outside.ogg")}) {
        CCaptureConsole capture(g_DebugConsole);
        EXPECT_EQ(Real("audio_create_stream", {Str(name.c_str())}), -1) << name;
        // The file layer may say first why it refused the path.
        EXPECT_NE(capture.m_text.find("audio_create_stream : could not file file '" + name + "'\n"),
                  std::string::npos)
            << capture.m_text;
    }

    // The failed creations above must leave the streams made earlier playable.
    const double voice = Real("audio_play_sound", {N(300001), N(1), N(0)});
    EXPECT_EQ(Real("audio_is_playing", {N(voice)}), 1);
}

TEST_F(AudioGameTest, DestroyedStreamKeepsItsSlotUntilTheNextUpdate)
{
    Write(Game("theme.ogg"), AsText(Ogg(1, 22050, 22050)));
    Load(TestGame());
    ASSERT_EQ(Real("audio_create_stream", {Str("theme.ogg")}), 300000);
    // The last argument loops the one-second sound, so the voice cannot run out by itself and its
    // end below is due to the destroy.
    const double voice = Real("audio_play_sound", {N(300000), N(1), N(1)});
    EXPECT_EQ(Real("audio_is_playing", {N(voice)}), 1);

    // No frame runs from here until the WaitFor, so the checks between see the stream destroyed
    // but its slot still held.
    EXPECT_EQ(Real("audio_destroy_stream", {N(300000)}), 1);
    EXPECT_EQ(Real("audio_is_playing", {N(voice)}), 0);
    EXPECT_EQ(Real("audio_exists", {N(300000)}), 1); // hidden, not yet freed
    {
        CCaptureConsole capture(g_DebugConsole);
        EXPECT_EQ(Real("audio_play_sound", {N(300000), N(1), N(0)}), -1);
        EXPECT_EQ(capture.m_text, "Error: No sound found for asset index 300000\n");
    }
    // Slot 0 is still taken, so the new stream gets the next id.
    EXPECT_EQ(Real("audio_create_stream", {Str("theme.ogg")}), 300001);
    EXPECT_TRUE(WaitFor([] { return Real("audio_exists", {N(300000)}) == 0; }));
    // Once freed, the lowest slot is handed out again, although 300001 is still in use.
    EXPECT_EQ(Real("audio_create_stream", {Str("theme.ogg")}), 300000);

    struct SCase
    {
        double index;
        const char* message;
    };
    // The first two ids lie outside the stream range and are reported; 300005 is inside it but
    // names no stream, which fails without a message.
    const SCase cases[] = {
        {299999, "audio_destroy_stream : Invalid stream id: 299999\n"},
        {400000, "audio_destroy_stream : Invalid stream id: 400000\n"},
        {300005, ""},
    };
    for (const SCase& c : cases) {
        CCaptureConsole capture(g_DebugConsole);
        EXPECT_EQ(Real("audio_destroy_stream", {N(c.index)}), -1) << c.index;
        EXPECT_EQ(capture.m_text, c.message);
    }
}

TEST_F(AudioGameTest, DebugOverlaysReplaceEachOther)
{
    Load(TestGame());
    struct SCase
    {
        const char* builtin;
        double argument;
        uint32_t flags;
    };
    // The rows run in order on the same flags: the third starts from 32 and must clear it, and the
    // last two show that group 0 counts as a group while -1 turns the overlay off.
    const SCase cases[] = {
        {"audio_debug", 1, 16},
        {"audio_sync_group_debug", 2, 32},
        {"audio_debug", 0, 0},
        {"audio_sync_group_debug", 0, 32},
        {"audio_sync_group_debug", -1, 0},
    };
    // Starts with a bit neither overlay sets: the first call must give 16, where merging the bits
    // would give 18.
    g_DebugDisplayFlags = 2;
    for (const SCase& c : cases) {
        Call(c.builtin, {N(c.argument)});
        EXPECT_EQ(g_DebugDisplayFlags, c.flags) << c.builtin << "(" << c.argument << ")";
    }
}

} // namespace
