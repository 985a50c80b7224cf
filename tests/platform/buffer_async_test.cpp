/*
 * Runs asynchronous buffer saves and loads through the built-ins and checks the files and
 * completion events they produce. A call only queues work and returns an id; Step then processes
 * what is pending and collects the events through Record. Work queued between a group's begin and
 * end completes as one event under the id that the end call returns. The tests also pin which
 * calls hold a reference on the buffer, and where files land: in the folder "default", or in one
 * named after the group.
 */
#include "platform/buffer_async.h"

#include "buffer_builtin_fixture.h"
#include "ds/ds_async_map.h"
#include "ds/ds_map.h"
#include "net/request_context.h"
#include "platform/buffer.h"

#include <filesystem>
#include <map>

namespace {

// One completion as the game would see it, copied out of its map so that it can be compared after
// the map is gone.
struct SEvent
{
    int32_t number;
    std::map<std::string, double> values; // the map's real values by key
};

// Event callback, with the caller's vector passed as user. It reads each key as a string and each
// value as a real without checking their kinds, then destroys the map, which nothing else here
// does. An event whose map is not found is still recorded, with no values.
void Record(int32_t number, int32_t mapIndex, void* user)
{
    SEvent event{number, {}};
    if (CDS_Map* map = DsMap_Get(mapIndex)) {
        for (CDS_Map::SNode* n = map->FirstNode(); n != nullptr; n = map->NextNode(n))
            event.values[n->pair.key.str->Text()] = n->pair.value.real;
        DsMap_Destroy(mapIndex);
    }
    static_cast<std::vector<SEvent>*>(user)->push_back(event);
}

class BufferAsync : public BufferBuiltinTest
{
  protected:
    // One async pass of the game step.
    std::vector<SEvent> Step()
    {
        std::vector<SEvent> events;
        HttpReq_ProcessPending(Record, &events);
        return events;
    }
};

constexpr double kGrow = eBuffer_Grow, kFixed = eBuffer_Fixed;

} // namespace

// The save is three-part: the call copies the bytes and returns an id, the next step writes the
// file, and one event reports it. The poke after the call would turn the file into "Wxyz" if the
// bytes were read at the step.
TEST_F(BufferAsync, SaveOutsideAGroupWritesIntoDefaultOnTheNextStep)
{
    const double b = Num("buffer_create", {N(8), N(kFixed), N(1)});
    Call("buffer_write", {N(b), N(eBuffer_Text), Str("wxyz")});
    const double id = Num("buffer_save_async", {N(b), Str("a.dat"), N(0), N(4)});
    ASSERT_GE(id, 0);
    // The bytes were copied at the call.
    Call("buffer_poke", {N(b), N(0), N(eBuffer_U8), N('W')});
    EXPECT_FALSE(std::filesystem::exists(Save("default/a.dat")));

    const std::vector<SEvent> events = Step();
    EXPECT_EQ(Read(Save("default/a.dat")), "wxyz");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].number, kEventAsyncSaveLoad);
    EXPECT_EQ(events[0].values, (std::map<std::string, double>{{"id", id}, {"status", 1}, {"error", 0}}));
    // A finished save is not reported twice.
    EXPECT_TRUE(Step().empty());
}

// The buffer has 8 bytes. From offset 6, 1000 bytes are cut to the 2 that remain; offset -50
// becomes 0 and keeps its size of 2; offset 900 leaves nothing to save.
TEST_F(BufferAsync, SaveRangeIsKeptInsideTheBuffer)
{
    const double b = Num("buffer_create", {N(8), N(kFixed), N(1)});
    Call("buffer_write", {N(b), N(eBuffer_Text), Str("abcdefgh")});
    Call("buffer_save_async", {N(b), Str("tail.dat"), N(6), N(1000)});
    Call("buffer_save_async", {N(b), Str("head.dat"), N(-50), N(2)});
    Call("buffer_save_async", {N(b), Str("none.dat"), N(900), N(4)});
    Step();
    EXPECT_EQ(Read(Save("default/tail.dat")), "gh");
    EXPECT_EQ(Read(Save("default/head.dat")), "ab");
    EXPECT_EQ(Read(Save("default/none.dat")), "");
}

TEST_F(BufferAsync, SaveCannotLeaveTheSaveArea)
{
    const double b = Num("buffer_create", {N(1), N(kFixed), N(1)});
    Call("buffer_save_async", {N(b), Str("../../escape.dat"), N(0), N(1)});
    // The refused path raises no error at the call; it surfaces as an event with status 0.
    const std::vector<SEvent> events = Step();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].values.at("status"), 0);
    EXPECT_FALSE(std::filesystem::exists(m_root / "data" / "escape.dat"));
    EXPECT_FALSE(std::filesystem::exists(m_root / "escape.dat"));
}

TEST_F(BufferAsync, LoadHoldsTheBufferUntilItCompletes)
{
    Write(Save("default/in.dat"), "12345");
    const double b = Num("buffer_create", {N(2), N(kGrow), N(1)});
    // Size -1 loads the whole file. Five bytes at offset 1 need 6, so the 2-byte buffer has to
    // grow.
    const double id = Num("buffer_load_async", {N(b), Str("in.dat"), N(1), N(-1)});
    ASSERT_GE(id, 0);
    // The pending load holds a reference on the buffer, so deleting it is an error until a step
    // completes the load.
    EXPECT_EQ(ErrorOf("buffer_delete", {N(b)}), "Cannot delete buffer, it's in use by 1 others");

    const double missing = Num("buffer_load_async", {N(b), Str("nothing.dat"), N(0), N(-1)});
    const std::vector<SEvent> events = Step();
    ASSERT_EQ(events.size(), 2u);
    // Events are matched by id, so the test does not depend on the order in which the two loads
    // finish.
    for (const SEvent& e : events)
        EXPECT_EQ(e.values.at("status"), e.values.at("id") == missing ? 0 : 1) << e.values.at("id");
    EXPECT_EQ(Text("buffer_peek", {N(b), N(1), N(eBuffer_Text)}), "12345");
    // The failed load gives its reference back as well as the successful one.
    EXPECT_EQ(Buffer_Get(int(b))->m_refCount, 0);
    Call("buffer_delete", {N(b)});
    EXPECT_EQ(Buffer_Get(int(b)), nullptr);
}

// Walks one group through its states. The refused calls in the middle leave "slot1" open, since
// the later saves still land in its folder.
TEST_F(BufferAsync, GroupsSaveTogetherAndRefuseMisuse)
{
    const double b = Num("buffer_create", {N(4), N(kFixed), N(1)});
    Call("buffer_write", {N(b), N(eBuffer_Text), Str("data")});
    EXPECT_EQ(ErrorOf("buffer_async_group_end"), "no matching buffer_group_begin");
    EXPECT_EQ(ErrorOf("buffer_async_group_begin", {Str("bad name")}),
              "Group name should not contain whitespace or slash characters.");
    EXPECT_EQ(ErrorOf("buffer_async_group_begin", {Str("a/b")}),
              "Group name should not contain whitespace or slash characters.");

    Call("buffer_async_group_begin", {Str("slot1")});
    EXPECT_EQ(ErrorOf("buffer_async_group_begin", {Str("slot2")}), "only one buffer group at a time");
    EXPECT_EQ(ErrorOf("buffer_async_group_end"), "no content in group to save");
    EXPECT_EQ(Num("buffer_async_group_option", {Str("accountindex"), N(3)}), 0);
    EXPECT_EQ(BufferAsync_Options().accountIndex, 3);
    // Inside a group a request returns -1 instead of an id; the only id comes from the end call.
    EXPECT_EQ(Num("buffer_save_async", {N(b), Str("one.dat"), N(0), N(4)}), -1);
    EXPECT_EQ(Num("buffer_save_async", {N(b), Str("two.dat"), N(0), N(2)}), -1);
    EXPECT_EQ(ErrorOf("buffer_load_async", {N(b), Str("one.dat"), N(0), N(-1)}),
              "mixing async save and loads in the same group");
    const double id = Num("buffer_async_group_end");
    ASSERT_GE(id, 0);
    // Ending the group puts the options back, so an account index set for one group does not carry
    // over to the next.
    EXPECT_EQ(BufferAsync_Options().accountIndex, -1);

    const std::vector<SEvent> events = Step();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].values.at("id"), id);
    EXPECT_EQ(Read(Save("slot1/one.dat")), "data");
    EXPECT_EQ(Read(Save("slot1/two.dat")), "da");
}

// One file exists only in the game folder and the other only in the group's save folder. Both
// loads are accepted when queued, and the mix is refused when the group ends.
TEST_F(BufferAsync, LoadGroupMayNotMixBundleAndSaveFiles)
{
    Write(Game("bundled.dat"), "b");
    Write(Save("grp/saved.dat"), "s");
    const double b = Num("buffer_create", {N(0), N(kGrow), N(1)});
    Call("buffer_async_group_begin", {Str("grp")});
    Call("buffer_load_async", {N(b), Str("saved.dat"), N(0), N(-1)});
    Call("buffer_load_async", {N(b), Str("bundled.dat"), N(1), N(-1)});
    EXPECT_EQ(ErrorOf("buffer_async_group_end"),
              "Do not mix buffer loads from bundle and savedata in one group.");
    // The refused loads hold the buffer no longer, and the group is closed.
    EXPECT_EQ(Buffer_Get(int(b))->m_refCount, 0);
    EXPECT_TRUE(Step().empty());

    // A new group under the same name works, so the refusal left no state behind.
    Call("buffer_async_group_begin", {Str("grp")});
    EXPECT_EQ(Num("buffer_load_async", {N(b), Str("saved.dat"), N(0), N(-1)}), -1);
    EXPECT_GE(Num("buffer_async_group_end"), 0);
    const std::vector<SEvent> events = Step();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].values.at("status"), 1);
    EXPECT_EQ(Text("buffer_peek", {N(b), N(0), N(eBuffer_Text)}), "s");
}

// The return value differs by option and does not tell whether the option was taken:
// "ps5_nospace_dialog" is stored and answers 0, just as an unknown name does.
TEST_F(BufferAsync, OptionsAnswerByKind)
{
    EXPECT_EQ(Num("buffer_async_group_option", {Str("subtitle"), Str("Saving")}), 1);
    EXPECT_EQ(BufferAsync_Options().subtitle, "Saving");
    EXPECT_EQ(Num("buffer_async_group_option", {Str("showdialog"), N(1)}), 1);
    EXPECT_TRUE(BufferAsync_Options().showDialog);
    EXPECT_EQ(Num("buffer_async_group_option", {Str("ps5_nospace_dialog"), N(2)}), 0);
    EXPECT_TRUE(BufferAsync_Options().ps5NoSpaceDialog);
    EXPECT_EQ(Num("buffer_async_group_option", {Str("nonsense"), N(2)}), 0);

    // "temprloc" makes a folder outside the save area writable.
    const std::string extra = (m_root / "extra").string();
    EXPECT_EQ(Num("buffer_async_group_option", {Str("temprloc"), Str(extra.c_str())}), 1);
    const double b = Num("buffer_create", {N(1), N(kFixed), N(1)});
    Call("buffer_save", {N(b), Str((extra + "/x.bin").c_str())});
    EXPECT_TRUE(std::filesystem::exists(extra + "/x.bin"));
    // The allowed list is a global that buffer cleanup in the fixture does not touch, so the test
    // empties it itself.
    LoadSave_FreePathList(&g_SaveAllowedList);
}
