// Text form: exact bytes of each kind, old versions, the legacy map text, and texts from
// outside that lie about their counts.
#include "ds/ds_text.h"

#include <gtest/gtest.h>

#include <string>

#include "ds/ds_grid.h"
#include "ds/ds_lifecycle.h"
#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "ds/ds_priority.h"
#include "ds/ds_queue.h"
#include "ds/ds_stack.h"
#include "platform/memory_manager.h"
#include "value/ref_array.h"

namespace {

template <typename T> std::string Text(const T& structure)
{
    char* text = structure.Write();
    std::string out = text != nullptr ? text : "";
    MemoryManager::Free(text);
    return out;
}

class DsTextTest : public ::testing::Test
{
  protected:
    void TearDown() override { DS_FreeAll(); }
};

TEST_F(DsTextTest, WritesTheExactBytesOfEachKind)
{
    CDS_List list;
    list.Add(RValue_MakeReal(1));
    EXPECT_EQ(Text(list), "2F0100000100000000000000000000000000F03F");
    EXPECT_EQ(Text(CDS_Map()), "9301000000000000");
    EXPECT_EQ(Text(CDS_Queue()), "CB000000000000000000000000000000");
    CDS_Stack stack;
    RValue ab = DsValue_MakeString("ab");
    stack.Push(ab);
    RValue_Free(&ab);
    EXPECT_EQ(Text(stack), "670000000100000001000000020000006162");
    EXPECT_EQ(Text(CDS_Grid(1, 1)), "5B0200000100000001000000000000000000000000000000");
}

TEST_F(DsTextTest, ReadsLowerCaseAndDropsNestingMarks)
{
    CDS_List list;
    ASSERT_TRUE(list.Read("2f0100000100000000000000000000000000f03f", false));
    ASSERT_EQ(list.Size(), 1);
    EXPECT_EQ(list.Get(0)->real, 1);

    CDS_List marked;
    RValue handle = RValue_MakeReal(4);
    handle.kind |= DS_MARK_MAP;
    marked.Add(handle);
    CDS_List back;
    ASSERT_TRUE(back.Read(Text(marked).c_str(), false));
    EXPECT_EQ(back.Get(0)->kind, VALUE_REAL);
    EXPECT_EQ(back.Get(0)->real, 4);
}

TEST_F(DsTextTest, ATextOfAnotherKindIsRefused)
{
    CDS_List list;
    list.Add(RValue_MakeReal(3));
    CDS_Map map;
    RValue k = DsValue_MakeString("k");
    map.Add(k, RValue_MakeReal(1));
    RValue_Free(&k);
    std::string listText = Text(list), mapText = Text(map);
    EXPECT_FALSE(map.Read(listText.c_str()));
    EXPECT_TRUE(map.Empty()) << "the map reader clears first";
    EXPECT_FALSE(list.Read(mapText.c_str(), false));
    EXPECT_EQ(list.Size(), 1);
}

TEST_F(DsTextTest, OldArrayLayoutsReadAsOneOrTwoDimensions)
{
    // kind 2, n = 1, m = 2, then reals 1 and 2.
    const std::string body = "01000000"
                             "02000000"
                             "01000000"
                             "02000000"
                             "00000000"
                             "000000000000F03F"
                             "00000000"
                             "0000000000000040";
    CDS_List v2, v1;
    ASSERT_TRUE(v2.Read(("2E010000" + body).c_str(), false));
    ASSERT_EQ(RValue_Kind(*v2.Get(0)), VALUE_ARRAY);
    RefDynamicArrayOfRValue* arr = v2.Get(0)->arr;
    ASSERT_EQ(arr->m_length, 2);
    EXPECT_EQ(arr->Element(1)->real, 2);
    ASSERT_TRUE(v1.Read(("2D010000" + body).c_str(), false));
    RefDynamicArrayOfRValue* rows = v1.Get(0)->arr;
    ASSERT_EQ(rows->m_length, 1);
    ASSERT_EQ(RValue_Kind(*rows->Element(0)), VALUE_ARRAY);
    EXPECT_EQ(rows->Element(0)->arr->m_length, 2);
}

TEST_F(DsTextTest, RoundTripsEveryKind)
{
    CDS_Grid grid(2, 3);
    grid.SetCell(1, 2, RValue_MakeInt64(1234567890123LL));
    CDS_Grid grid2(1, 1);
    ASSERT_TRUE(grid2.Read(Text(grid).c_str(), false));
    EXPECT_EQ(grid2.m_width, 2);
    EXPECT_EQ(grid2.Cell(1, 2)->v64, 1234567890123LL);

    CDS_Priority p, p2;
    p.Add(RValue_MakeReal(1), RValue_MakeReal(9));
    p.Add(RValue_MakeInt32(2), RValue_MakeReal(8));
    ASSERT_TRUE(p2.Read(Text(p).c_str(), false));
    EXPECT_EQ(p2.FindMax()->real, 1);
    EXPECT_EQ(Text(p2), Text(p));

    CDS_Queue q, q2;
    for (int i = 0; i < 40; ++i)
        q.Enqueue(RValue_MakeReal(i));
    for (int i = 0; i < 21; ++i)
        q.Dequeue();
    ASSERT_TRUE(q2.Read(Text(q).c_str(), false));
    EXPECT_EQ(q2.m_capacity, 48);
    EXPECT_EQ(q2.Size(), 19);
    EXPECT_EQ(q2.Head()->real, 21);
}

TEST_F(DsTextTest, LegacyColonMapText)
{
    CDS_Map map;
    ASSERT_TRUE(map.Read("1:616263:3FF0000000000000"));
    ASSERT_EQ(map.Size(), 1);
    RValue abc = DsValue_MakeString("abc");
    ASSERT_NE(map.Find(abc), nullptr);
    EXPECT_EQ(map.Find(abc)->value.real, 1);
    RValue_Free(&abc);
    ASSERT_TRUE(map.Read("3:61:62,3:61:63,0:3FF0:4000"));
    EXPECT_EQ(map.Size(), 3) << "repeated keys are both kept";
    EXPECT_FALSE(map.Read("x"));
}

TEST_F(DsTextTest, LegacyValuesBecomeTheirText)
{
    // Version 303 with the legacy flag: kind, real, then text "hi".
    CDS_List list;
    ASSERT_TRUE(list.Read("2F01000001000000"
                          "00000000"
                          "0000000000000000"
                          "02000000"
                          "6869",
                          true));
    EXPECT_STREQ(DsValue_Text(*list.Get(0)), "hi");
}

TEST_F(DsTextTest, CountsTheTextCannotHoldFailTheRead)
{
    struct SCase
    {
        const char* text;
        const char* what;
    } lists[] = {
        {"2F010000FFFFFFFF", "negative size"},
        {"2F010000FFFFFF7F", "huge size"},
        {"2F0100000100000002000000FFFFFF7F", "array longer than the text"},
        {"2F0100000100000002000000FFFFFFFF", "negative array length"},
    };
    for (const SCase& c : lists) {
        CDS_List list;
        list.Add(RValue_MakeReal(5));
        EXPECT_FALSE(list.Read(c.text, false)) << c.what;
        ASSERT_EQ(list.Size(), 1) << c.what;
        EXPECT_EQ(list.Get(0)->real, 5) << c.what;
    }
    const char* queues[] = {
        "CB000000"
        "05000000"
        "00000000"
        "02000000", // tail past the storage
        "CB000000"
        "01000000"
        "02000000"
        "02000000", // head past the tail
        "CB000000"
        "00000000"
        "FFFFFFFF"
        "00000000", // negative head
        "CB000000"
        "00000000"
        "00000000"
        "FFFFFF7F", // huge storage
    };
    for (const char* text : queues) {
        CDS_Queue q;
        EXPECT_FALSE(q.Read(text, false)) << text;
    }
    CDS_Grid grid(1, 1);
    EXPECT_FALSE(grid.Read("5B020000FFFF0000FFFF0000", false));
    EXPECT_FALSE(grid.Read("5B020000FFFFFFFF01000000", false));
    EXPECT_EQ(grid.m_width, 1);
    CDS_Map map;
    EXPECT_FALSE(map.Read("93010000FFFFFF7F"));
    CDS_Stack stack;
    EXPECT_FALSE(stack.Read("67000000FFFFFF7F", false));
    CDS_Priority prio;
    EXPECT_FALSE(prio.Read("F7010000FFFFFF7F", false));
}

// Where a text ends: a field wholly past the end reads 0 and the read goes on (the format's
// rule); a field the text holds only in part (a count, a kind, a number) refuses the text,
// the structure as it was (a map cleared, as its reader always does first).
TEST_F(DsTextTest, FieldsPastTheEndReadZeroButFieldsCutShortRefuse)
{
    struct SCase
    {
        const char* text;
        bool read;
        const char* after; // the list written back, or its old content when refused
    };
    const SCase lists[] = {
        {"2F0100000200000000000000000000000000F03F", true, "[1,0]"}, // second value past the end
        {"2F01000001000000010000000500000061", true, "[\"a\"]"},     // a string takes what is there
        {"2F010000", true, "[]"},                                    // the size itself past the end
        {"2F0100000200000000000000000000000000F0", false, "[5]"},    // a real cut inside
        {"2F010000010000000100", false, "[5]"},                      // a kind cut inside
        {"2F0100000100000001000000050000", false, "[5]"},            // a string count cut inside
        {"2F0100000100", false, "[5]"},                              // the size cut inside
    };
    for (const SCase& c : lists) {
        CDS_List list;
        list.Add(RValue_MakeReal(5));
        EXPECT_EQ(list.Read(c.text, false), c.read) << c.text;
        std::string content = "[";
        for (int32_t i = 0; i < list.Size(); ++i) {
            const RValue* v = list.Get(i);
            if (i > 0) content += ",";
            content += RValue_Kind(*v) == VALUE_STRING ? "\"" + std::string(DsValue_Text(*v)) + "\""
                                                       : std::to_string(int(v->real));
        }
        EXPECT_EQ(content + "]", c.after) << c.text;
    }
    CDS_Map map;
    map.Add(RValue_MakeReal(1), RValue_MakeReal(2));
    EXPECT_FALSE(map.Read("9301000001000000000000000000")); // its first key cut inside
    EXPECT_EQ(map.Size(), 0);
    CDS_Grid grid(3, 3);
    EXPECT_TRUE(grid.Read("5B02000002000000", false)); // height past the end: 0, no cells
    EXPECT_EQ(grid.m_width, 2);
    EXPECT_EQ(grid.m_height, 0);
    EXPECT_FALSE(grid.Read("5B020000010000000100", false)); // height cut inside
    EXPECT_EQ(grid.m_width, 2);
}

// A list of one value: `levels` arrays, each holding the next, the last holding 1.
std::string NestedArraysText(int levels)
{
    std::string text = "2F01000001000000";
    for (int i = 0; i < levels; ++i)
        text += "0200000001000000";
    return text + "00000000000000000000F03F";
}

TEST_F(DsTextTest, NestingIsReadUpToTheLimitAndRefusedBeyond)
{
    CDS_List list;
    EXPECT_TRUE(list.Read(NestedArraysText(kMaxValueNesting - 1).c_str(), false));
    EXPECT_FALSE(list.Read(NestedArraysText(kMaxValueNesting).c_str(), false));
    EXPECT_EQ(list.Size(), 1); // the refused text left the list as it was
}

} // namespace

// Texts cut short or with a count word overwritten: every reader either refuses the text or
// takes it, never reads past it, and leaves a structure that writes and frees cleanly.
TEST_F(DsTextTest, CutAndCorruptedTextsOfEveryKind)
{
    auto* arr = new RefDynamicArrayOfRValue();
    arr->Resize(2);
    *arr->Element(0) = RValue_MakeReal(1);
    *arr->Element(1) = DsValue_MakeString("in");
    RValue nested = RValue_MakeArray(arr);
    RValue word = DsValue_MakeString("word");

    CDS_List list;
    list.Add(word);
    list.Add(nested);
    list.Add(RValue_MakeInt64(-5));
    CDS_Map map;
    map.Add(word, nested);
    map.Add(RValue_MakeReal(2), RValue_MakeBool(true));
    CDS_Grid grid(2, 2);
    grid.SetCell(1, 1, word);
    CDS_Stack stack;
    stack.Push(word);
    stack.Push(RValue_MakeReal(3));
    CDS_Queue queue;
    for (int i = 0; i < 5; ++i)
        queue.Enqueue(RValue_MakeReal(i));
    queue.Dequeue();
    CDS_Priority priority;
    priority.Add(word, RValue_MakeReal(1));
    priority.Add(RValue_MakeReal(7), RValue_MakeReal(2));
    RValue_Free(&nested);
    RValue_Free(&word);

    // Reads `text` into a fresh structure of the same kind, writes it back and frees it.
    using FRead = void (*)(const std::string& text);
    testing::internal::CaptureStdout(); // the refused value kinds are reported line by line
    auto check = [](const std::string& whole, FRead read) {
        for (size_t cut = 0; cut < whole.size(); ++cut)
            read(whole.substr(0, cut));
        for (const char* bad : {"FFFFFFFF", "FFFFFF7F", "00000080", "01000080"})
            for (size_t at = 8; at + 8 <= whole.size(); at += 8)
                read(whole.substr(0, at) + bad + whole.substr(at + 8));
    };
    check(Text(list), [](const std::string& t) {
        CDS_List l;
        if (l.Read(t.c_str(), false)) MemoryManager::Free(l.Write());
    });
    check(Text(map), [](const std::string& t) {
        CDS_Map m;
        if (m.Read(t.c_str())) MemoryManager::Free(m.Write());
    });
    check(Text(grid), [](const std::string& t) {
        CDS_Grid g(1, 1);
        if (g.Read(t.c_str(), false)) MemoryManager::Free(g.Write());
    });
    check(Text(stack), [](const std::string& t) {
        CDS_Stack s;
        if (s.Read(t.c_str(), false)) MemoryManager::Free(s.Write());
    });
    check(Text(queue), [](const std::string& t) {
        CDS_Queue q;
        if (q.Read(t.c_str(), false)) MemoryManager::Free(q.Write());
    });
    check(Text(priority), [](const std::string& t) {
        CDS_Priority p;
        if (p.Read(t.c_str(), false)) MemoryManager::Free(p.Write());
    });
    testing::internal::GetCapturedStdout();
}
